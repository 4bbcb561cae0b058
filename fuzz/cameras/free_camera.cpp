// Any bytes as the free camera's saved record: the class identifier, the camera object's view,
// then the view brought up to date and written again.
#include "Client/hud/HudRegistration.h"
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
    CameraFirstPerson camera;
    Vesk::kavrel::ai::test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    uint32_t classId = 0;
    if (load.ReadDword(classId) && camera.LoadState(&load))
    {
        camera.GetCamera()->Update();
        ai::test::MemorySave save;
        camera.SaveState(&save);
    }
    ILoad::ClearPointers();
    return 0;
}
