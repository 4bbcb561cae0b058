// The save records of the actors: any bytes after a selector byte loaded as an actor's record
// ('ACTR'), a memory's ('MEMO') or the actor manager's ('ACMG') into a level of two guards and a
// player whose characters are known by the save ids 1 to 3. What loads is saved again, and that
// record must load again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/RootServer.h"

#include "../EngineGlobals.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

// A level built anew for each input, so no record loads into what an earlier one left. The
// characters are declared before the manager and so outlive it. The constructor registers them
// under ids 1 to 3 for loading, and the nested Save gives the same ids back when writing.
struct RecordLevel
{
    RecordLevel()
    {
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(100.0f);
        manager = std::make_unique<Manager>();
        // The conditions and task systems are initialized before the first actor is created.
        manager->GetComponent<ConditionsSystem>()->Initialize();
        manager->GetComponent<TaskSystemManager>()->Initialize();
        for (int i = 0; i < 2; ++i)
        {
            IActor* made = manager->CreateActor(&clients[i], nullptr);
            clients[i].m_AIActor = made;
            // The cast gives null if the manager made something other than an Actor, and the entry
            // point stops on that before using a guard.
            guards[i] = dynamic_cast<Actor*>(made);
        }
        manager->AddPlayer(&playerClient, nullptr, false, false);
        // Ids from an earlier level are dropped first, since they would name characters that no
        // longer exist.
        ILoad::ClearPointers();
        ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&clients[0])), 1);
        ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&clients[1])), 2);
        ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&playerClient)), 3);
    }
    // Removes actors from the front until none is left, which relies on each removal lowering the
    // count. It asks the actor manager for its present actors instead of using the guards array,
    // because a loaded record may have changed the list. The manager then goes while the
    // characters still exist, and the pointers are cleared last.
    ~RecordLevel()
    {
        ActorManager* actors = manager->GetComponent<ActorManager>();
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        ILoad::ClearPointers();
    }
    // The saved ids of the characters, as the level registered them.
    class Save : public test::MemorySave
    {
    public:
        explicit Save(const RecordLevel& level) : m_Level(level) {}
        // Compares with the same IMessageListener addresses the constructor registered, so an id
        // survives the round trip: clients[1] is written as 2 and loads as clients[1]. An object
        // the level did not register gets 0.
        uint32_t GetSaveId(const void* object) override
        {
            if (object == static_cast<const IMessageListener*>(&m_Level.clients[0]))
                return 1;
            if (object == static_cast<const IMessageListener*>(&m_Level.clients[1]))
                return 2;
            if (object == static_cast<const IMessageListener*>(&m_Level.playerClient))
                return 3;
            return 0;
        }

    private:
        const RecordLevel& m_Level;
    };

    BaseCombatActor clients[2];
    BaseCombatActor playerClient;
    std::unique_ptr<Manager> manager;
    Actor* guards[2] = {};
};

// Loads the record with the reader; when it loads, saves it again and loads that as well.
template <class Load, class Store> void Exercise(RecordLevel& level, const std::vector<uint8_t>& bytes, Load load, Store store)
{
    test::MemoryLoad reader(bytes);
    utility::Timer::ResetConnectedTimers();
    const bool ok = load(&reader);
    utility::Timer::SyncConnectedTimers();
    // A refused record is a normal outcome, and so is a save that reports failure below. Only a
    // saved record that does not load again stops the run.
    if (!ok)
        return;
    RecordLevel::Save save(level);
    if (!store(&save))
        return;
    test::MemoryLoad again(save.bytes);
    utility::Timer::ResetConnectedTimers();
    // The second load goes into the same object as the first, so it must also work over state that
    // is already filled in.
    if (!load(&again))
        __builtin_trap();
    utility::Timer::SyncConnectedTimers();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    vfuzz::StartLoadBuffer();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size < 1 || size > 16384)
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    // The first byte only selects the reader. An input of one byte gives an empty record.
    const std::vector<uint8_t> bytes(data + 1, data + size);
    RecordLevel level;
    if (level.guards[0] == nullptr || level.guards[1] == nullptr)
        __builtin_trap();
    Actor* guard = level.guards[0];
    // The remainder maps each byte to one of the three readers: 6 picks the actor, 7 the memory
    // and 8 the actor manager.
    switch (data[0] % 3)
    {
    case 0:
        Exercise(level, bytes, [&](ILoad* l) { return guard->Load(l); }, [&](ISave* s) { return guard->Save(s); });
        break;
    case 1:
    {
        auto* kinds = level.manager->GetComponent<KavrelMemoryManager>();
        // The memory comes from the manager's component and is handed back to it below, before the
        // level's destructor ends that manager.
        BaseMemory* memory = kinds->NewMemory();
        if (memory == nullptr)
            __builtin_trap();
        // A memory needs the manager for both load and save, so the lambdas bind it and Exercise
        // can treat all three records alike.
        Exercise(level, bytes, [&](ILoad* l) { return memory->Load(l, level.manager.get()); },
                 [&](ISave* s) { return memory->Save(s, level.manager.get()); });
        kinds->ReleaseMemory(memory);
        break;
    }
    default:
    {
        ActorManager* actors = level.manager->GetComponent<ActorManager>();
        Exercise(level, bytes, [&](ILoad* l) { return actors->Load(l); }, [&](ISave* s) { return actors->Save(s); });
        break;
    }
    }
    return 0;
}
