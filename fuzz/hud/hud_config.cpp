// Any bytes as the UI configuration read by the HUD's start-up: refused, or its font and cursor
// blocks read (without a UI server nothing is loaded from them) and the HUD started and shut
// (the lock picker's models, missing here, only warned about).
#include "Client/hud/Hud.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    // The start-up loads the lock picker's models, whose names resolve through the root server.
    static Vesk::RootServer* server = new Vesk::RootServer();
    (void)server;
    if (size > (1u << 20))
        return 0;
    if (!Vesk::LoadBuffer::IsInitialized())
        Vesk::LoadBuffer::Initialize(1 << 22);
    if (!pixfuzz::AddInput("fuzz.veskvs", data, size))
        return 0;
    if (Vesk::hud::Initialize("fuzz.veskvs"))
    {
        if (Vesk::hud::s_State != Vesk::hud::HUD_STATE_IDLE || Vesk::hud::s_TextBuffer == nullptr)
            __builtin_trap();
        Vesk::hud::Shut();
    }
    else if (Vesk::hud::IsInitialized())
        __builtin_trap();
    pixfuzz::RemoveInput("fuzz.veskvs");
    return 0;
}
