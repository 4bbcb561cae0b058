// The level AI's saved-game chunk: any bytes loaded by a manager with a guard's actor and two
// players, whose characters are known by the save ids 1 (the first player), 2 (the second) and 3
// (the guard). What loads must save again, and that save must load into a fresh manager.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"

#include "../QuietLog.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

// The entry point keeps one static instance, so these actors outlive both levels of an input and
// the addresses behind the save ids stay the same from one load to the next.
struct Characters
{
    BaseCombatActor heroes[2];
    BaseCombatActor guard;
    void Register() const
    {
        ILoad::ClearPointers();
        // The cast picks the IMessageListener subobject, whose address may differ from that of the
        // whole actor. CharacterSave compares against the same cast, so both sides must change
        // together.
        ILoad::RegisterPointer(static_cast<IMessageListener*>(const_cast<BaseCombatActor*>(&heroes[0])), 1);
        ILoad::RegisterPointer(static_cast<IMessageListener*>(const_cast<BaseCombatActor*>(&heroes[1])), 2);
        ILoad::RegisterPointer(static_cast<IMessageListener*>(const_cast<BaseCombatActor*>(&guard)), 3);
    }
};

class CharacterSave : public test::MemorySave
{
public:
    explicit CharacterSave(const Characters& c) : m_Characters(c) {}
    // Reverses Register: heroes[0] gives 1, heroes[1] gives 2, the guard gives 3 and any other
    // object gives 0.
    uint32_t GetSaveId(const void* object) override
    {
        for (uint32_t i = 0; i < 2; ++i)
            if (object == static_cast<const IMessageListener*>(&m_Characters.heroes[i]))
                return i + 1;
        return object == static_cast<const IMessageListener*>(&m_Characters.guard) ? 3 : 0;
    }

private:
    const Characters& m_Characters;
};

struct AILevel
{
    // Both systems are initialized before the guard's actor is created and the players are added.
    explicit AILevel(Characters& c) : client(c.guard)
    {
        manager.GetComponent<ConditionsSystem>()->Initialize();
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        c.guard.m_AIActor = actors->CreateActor(&c.guard, nullptr);
        for (BaseCombatActor& hero : c.heroes)
            manager.AddPlayer(&hero, nullptr, false, false);
    }
    ~AILevel()
    {
        // The destructor body runs while manager is still alive, so the actor can be removed
        // through it. The guard outlives the level, hence its pointer is cleared too.
        actors->RemoveActor(&client);
        client.m_AIActor = nullptr;
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        test::MemoryLoad load(bytes);
        return manager.Load(&load);
    }
    Manager manager;
    ActorManager* actors = nullptr;
    BaseCombatActor& client;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        GlobalObjectManager::Build();
        Vesk::kavrel::ai::RegisterLevelAI();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
        return true;
    }();
    (void)started;
    if (size > 65536)
        return 0;
    static std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    static Characters characters;
    characters.Register();
    SetAITime(20.0f);
    std::vector<uint8_t> again;
    {
        // This scope must close before the second level is built: both use the same guard, and a
        // later destructor would clear the actor pointer the new level has just set.
        AILevel level(characters);
        // Arbitrary bytes may be refused, so a failed first load is a normal end. After it, a
        // failed save or reload traps.
        if (!level.Load(std::vector<uint8_t>(data, data + size)))
            return 0;
        level.manager.SyncTimers();
        // Clears the one load-state bit and keeps the other flags, before the save.
        level.manager.SetFlags(level.manager.GetFlags() & ~Manager::F_LOAD_STATE);
        CharacterSave save(characters);
        if (!level.manager.Save(&save))
            __builtin_trap();
        again = save.bytes;
    }
    characters.Register();
    AILevel fresh(characters);
    if (!fresh.Load(again))
        __builtin_trap();
    fresh.manager.SyncTimers();
    return 0;
}
