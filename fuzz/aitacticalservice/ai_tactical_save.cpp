// Any bytes as the tactical service's saved queue in a level of one guard known by the save id 1.
// What loads saves again to bytes that load once more and save the same; a failed load keeps the
// queue as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"
#include "Core/ILoad.h"

#include "../EngineGlobals.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

struct SaveLevel
{
    SaveLevel()
    {
        SetAITime(100.0f);
        manager = std::make_unique<Manager>();
        manager->GetComponent<ConditionsSystem>()->Initialize();
        manager->GetComponent<TaskSystemManager>()->Initialize();
        manager->GetComponent<Space>()->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
        guard = dynamic_cast<Actor*>(manager->CreateActor(&client, nullptr));
        client.m_AIActor = guard;
    }
    BaseCombatActor client;
    std::unique_ptr<Manager> manager;
    Actor* guard = nullptr;
};

// The guard's character is the save id 1.
class Save : public test::MemorySave
{
public:
    explicit Save(const SaveLevel& level) : m_Level(level) {}
    uint32_t GetSaveId(const void* object) override
    {
        return object == static_cast<const IMessageListener*>(&m_Level.client) ? 1 : 0;
    }

private:
    const SaveLevel& m_Level;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    vfuzz::StartLoadBuffer();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 16384)
        return 0;
    // The actors' logics resolve their file names through the root paths.
    static RootServer* root = new RootServer();
    (void)root;
    static SaveLevel* level = new SaveLevel();
    if (level->guard == nullptr)
        std::abort();
    ILoad::ClearPointers();
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&level->client)), 1);
    const std::vector<uint8_t> bytes(data, data + size);
    TacticalService service(level->manager.get()), again(level->manager.get());
    Save before(*level);
    if (!service.Save(&before))
        std::abort();
    test::MemoryLoad load(bytes);
    if (!service.Load(&load))
    {
        Save after(*level);
        if (!service.Save(&after) || after.bytes != before.bytes)
            std::abort(); // a failed load changes nothing
        return 0;
    }
    Save first(*level);
    if (!service.Save(&first))
        std::abort(); // what loaded must save
    test::MemoryLoad reload(first.bytes);
    if (!again.Load(&reload))
        std::abort(); // and load again
    Save second(*level);
    if (!again.Save(&second) || second.bytes != first.bytes)
        std::abort();
    service.Shutdown();
    return 0;
}
