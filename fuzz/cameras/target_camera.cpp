// Any bytes as the target camera's saved record, with a character registered under save id 1 for
// the record's target; a loaded camera is placed and written again.
#include "Client/hud/HudRegistration.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CameraObject.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"

#include "../mesh/MeshFuzz.h"
#include "AI/tests/AI_MemoryStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The game code reaches the HUD's services as in the game, where the HUD registers them.
    Vesk::hud::RegisterServices();
    using namespace Vesk;
    using namespace Vesk::kavrel;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    static BaseCombatActor* target = new BaseCombatActor();
    ILoad::RegisterPointer(static_cast<ObjectClass*>(target), 1);
    CameraTargetActor camera;
    Vesk::kavrel::ai::test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (camera.LoadState(&load))
    {
        camera.Update(0.016f); // without a level no world is swept
        ai::test::MemorySave save;
        camera.SaveState(&save);
    }
    ILoad::ClearPointers();
    return 0;
}
