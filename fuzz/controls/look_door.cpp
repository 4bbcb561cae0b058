// Any bytes as the keyhole view's saved record, with a door registered under save id 2 (the id
// the tests' records give it); a record that loads resumes in a level without a player (which
// leaves the view idle) and is written again.
#include "Client/hud/HudRegistration.h"
#include "Client/characters/BaseDoor.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Client/player/LookDoorControl.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"

#include "../mesh/MeshFuzz.h"
#include "AI/tests/AI_MemoryStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The game code reaches the HUD's services as in the game, where the HUD registers them.
    Vesk::hud::RegisterServices();
    Vesk::kavrel::RegisterLevelControls();
    using namespace Vesk;
    using namespace Vesk::kavrel;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    static Level* level = new Level();
    static BaseDoor* door = new BaseDoor();
    ILoad::RegisterPointer(static_cast<ObjectClass*>(door), 2);
    LookDoorControl view;
    Vesk::kavrel::ai::test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (view.LoadState(&load))
    {
        view.Start(level, nullptr, false);
        view.Close();
        ai::test::MemorySave save;
        view.SaveState(&save);
    }
    ILoad::ClearPointers();
    return 0;
}
