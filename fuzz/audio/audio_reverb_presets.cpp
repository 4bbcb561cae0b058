// Any bytes as a VScript image given to the server's preset loader: every slot it fills holds a
// record in the native ranges, whatever the keys said.
#include "Audio/AudioServer2.h"
#include "Core/VScript.h"
#include "Platform/audio/Reverb.h"

#include "../QuietLog.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    static Vesk::AudioServer2* server = new Vesk::AudioServer2(); // never started: no engine
    Vesk::VScript script;
    const Vesk::VScriptBlock* root = script.Load(data, uint32_t(size), "fuzz");
    if (root == nullptr)
        return 0;
    server->LoadReverbPresets(root);
    for (uint32_t i = 0; i < Vesk::AudioServer2::NUM_REVERB_PRESET; ++i)
        if (!Vesk::audio::IsValidReverbParameters(server->GetPreset(i)))
            __builtin_trap();
    return 0;
}
