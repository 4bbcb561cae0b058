// Any bytes as the player control's saved record, in a level, with a character registered under
// the save ids the tests' records give the player (2) and the guard (3); a record that loads is
// written again.
#include "Client/hud/HudRegistration.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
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
    static BaseCombatActor* player = new BaseCombatActor();
    static BaseCombatActor* guard = new BaseCombatActor();
    static Config* config = new Config();
    ILoad::RegisterPointer(static_cast<ObjectClass*>(player), 2);
    ILoad::RegisterPointer(static_cast<ObjectClass*>(guard), 3);
    ActorControl& control = level->m_PlayerControls.As<ActorControl>(1);
    control.m_Level = level;
    control.m_Config = config;
    Vesk::kavrel::ai::test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (control.LoadState(&load))
    {
        ai::test::MemorySave save;
        control.SaveState(&save);
    }
    control.m_ControlActor = nullptr;
    ILoad::ClearPointers();
    return 0;
}
