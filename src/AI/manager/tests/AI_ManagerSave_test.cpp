// The level AI's chunk on real managers with a guard and two players: saved, loaded into a fresh
// manager and saved again to the same bytes; the values a load keeps (cheat flags) or skips
// (items newer than the stream); and the broken streams that fail the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Bytes = std::vector<uint8_t>;

// A manager of the level with the guard's actor and the two players' AI players.
struct Level
{
    explicit Level(BaseCombatActor& guard, BaseCombatActor* heroes)
    {
        EXPECT_TRUE(manager.GetComponent<ConditionsSystem>()->Initialize());
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        actor = actors->CreateActor(&guard, nullptr);
        guard.m_AIActor = actor;
        client = &guard;
        for (int i = 0; i < 2; ++i)
            manager.AddPlayer(&heroes[i], nullptr, false, false);
    }
    ~Level()
    {
        actors->RemoveActor(client);
        client->m_AIActor = nullptr;
    }
    Manager manager;
    ActorManager* actors = nullptr;
    Actor* actor = nullptr;
    BaseCombatActor* client = nullptr;
};

class ManagerSaveTest : public ::testing::Test
{
protected:
    ManagerSaveTest()
    {
        // The reader's pointer table lives in the load buffer.
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
            m_OwnLoadBuffer = true;
        }
        SetAITime(20.0f);
        guard.SetName("guard_1");
        heroes[0].SetName("hero");
        heroes[1].SetName("second");
    }
    ~ManagerSaveTest() override
    {
        ILoad::ClearPointers();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        SetAITime(0.0f);
    }

    // The chunk of a level; the characters register under the writer's ids, as their own
    // loads do before the AI reads its chunk.
    Bytes Save(Manager& manager, bool registerIds = true)
    {
        test::SerialSave save;
        // The characters' ids as the fuzz target of the chunk registers them.
        save.ids[static_cast<const IMessageListener*>(&heroes[0])] = 1;
        save.ids[static_cast<const IMessageListener*>(&heroes[1])] = 2;
        save.ids[static_cast<const IMessageListener*>(&guard)] = 3;
        EXPECT_TRUE(manager.Save(&save));
        ILoad::ClearPointers();
        if (registerIds)
            for (const auto& [object, id] : save.ids)
                ILoad::RegisterPointer(const_cast<void*>(object), id);
        return save.bytes;
    }
    static bool Load(Manager& manager, const Bytes& bytes)
    {
        test::MemoryLoad load(bytes);
        return manager.Load(&load);
    }
    static size_t Find(const Bytes& bytes, const char* code, size_t from = 0)
    {
        const auto at = std::search(bytes.begin() + long(from), bytes.end(), code, code + 4);
        return at == bytes.end() ? std::string::npos : size_t(at - bytes.begin());
    }
    static std::string Joined(const ::Vesk::test::LogLines& log)
    {
        std::string text;
        for (const std::string& line : log.Lines())
            text += line + "\n";
        return text;
    }
    static void Put(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

    bool m_OwnLoadBuffer = false;
    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    BaseCombatActor guard;
    BaseCombatActor heroes[2];
};

TEST_F(ManagerSaveTest, ALoadedChunkSavesAgainToTheSameBytes)
{
    Bytes first;
    {
        Level level(guard, heroes);
        Manager& m = level.manager;
        m.SetCheatFlags(0x5);
        m.SetAlertGroup(3, true, 30.0f);
        m.SetBodyHiddenThreshold(0.25f);
        *m.AddStatistic(2, 5) += 0;
        m.SetActivePlayer(&heroes[1]);
        // Messages with every record kind.
        SwitchLightInfo light;
        light.lightId = 77;
        light.position = Vector3(1.0f, 2.0f, 3.0f);
        EXPECT_TRUE(m.PostMessage(MSG_SWITCH_LIGHT, nullptr, &light));
        ZoneInfo zone;
        zone.pZoneName = "yard";
        zone.value = 2;
        EXPECT_TRUE(m.PostMessage(MSG_PLAYER_ENTER_ZONE, &heroes[0], &zone));
        BulletEffectInfo bullet = BulletEffectInfo::FromPoints(Vector3(0, 0, 0), Vector3(0, 0, 5));
        EXPECT_TRUE(m.PostMessage(MSG_BULLET_EFFECT, &heroes[0], &bullet));
        RecieveDamageInfo damage;
        damage.kind4cc = 0x48454144;
        EXPECT_TRUE(m.PostMessage(MSG_RECEIVE_DAMAGE, &guard, &damage));
        HitInfo hit;
        hit.pBaseActor = &guard;
        hit.word = 7;
        EXPECT_TRUE(m.PostMessage(MSG_PLAYER_HIT_ACTOR, &heroes[0], &hit));
        DC_Info action;
        action.dwId = 9;
        action.fTime = 1.5f;
        EXPECT_TRUE(m.PostMessage(MSG_START_DECAMOUFLAGE_ACTION, &heroes[0], &action));
        EXPECT_TRUE(m.PostMessage(MSG_PLAYER_SET_FORM, &heroes[0], "officer"));
        EXPECT_EQ(m.GetNumQueuedMessages(), 7u);
        first = Save(m);
    }
#ifdef VESK_FUZZ_SEED_DIR
    test::WriteFuzzSeed("ai_chunk", {}, first);
#endif

    Level fresh(guard, heroes);
    Manager& m = fresh.manager;
    EXPECT_EQ(m.GetCheatFlags(), 0u);
    ::Vesk::test::LogLines log;
    ASSERT_TRUE(Load(m, first)) << Joined(log);
    EXPECT_EQ(m.GetCheatFlags(), 0u); // a load leaves the running flags
    EXPECT_EQ(m.GetNumPlayers(), 2u); // the saved players were there: none is added twice
    EXPECT_TRUE(m.IsAlertGroupOn(3));
    EXPECT_EQ(m.GetBodyHiddenThreshold(), 0.25f);
    EXPECT_EQ(m.GetStatistic(2), 5);
    EXPECT_EQ(m.GetActivePlayer(), m.FindPlayer(&heroes[1]));
    EXPECT_EQ(m.GetNumQueuedMessages(), 7u);
    EXPECT_NE(m.GetFlags() & Manager::F_LOAD_STATE, 0u);
    // As the next frame does: the loaded timers join the running clock.
    m.SyncTimers();
    m.SetFlags(m.GetFlags() & ~Manager::F_LOAD_STATE);
    m.SetCheatFlags(0x5); // the running program's flags, which the chunk carries
    EXPECT_EQ(Save(m), first);
}

TEST_F(ManagerSaveTest, StreamsOfOtherVersionsAndBrokenCounts)
{
    Bytes saved;
    {
        Level level(guard, heroes);
        level.manager.SetBodyHiddenThreshold(0.5f);
        *level.manager.AddStatistic(1, 3) += 0;
        level.manager.SetFlags(level.manager.GetFlags() | 0x005A0000u); // marks the flags word
        saved = Save(level.manager);
    }
    const size_t eqsm = Find(saved, "EQSM");
    ASSERT_NE(eqsm, std::string::npos);
    const uint8_t flagsMark[] = {0x08, 0x00, 0x5A, 0x00};
    const auto flags = std::search(saved.begin(), saved.end(), flagsMark, flagsMark + 4);
    ASSERT_NE(flags, saved.end());
    const size_t alertCount = size_t(flags - saved.begin()) + 4;
    const size_t pendingCount = eqsm - 28;
    size_t spawnCount = pendingCount - 4;
    while (spawnCount > 0 && !(saved[spawnCount] == 4 && saved[spawnCount + 1] == 0 && saved[spawnCount + 2] == 0 &&
                               saved[spawnCount + 3] == 0 && saved[spawnCount + 4] == 'p'))
        --spawnCount;
    const size_t statisticsCount = eqsm + 4 + 4 + 4;

    // Version 0x1001: the threshold and the counters are newer than the stream and keep their values.
    {
        Bytes older = saved;
        older[0] = 0x01;
        Level level(guard, heroes);
        ASSERT_TRUE(Load(level.manager, older));
        EXPECT_FLOAT_EQ(level.manager.GetBodyHiddenThreshold(), 0.1f);
        EXPECT_EQ(level.manager.GetStatistic(1), 0);
        level.manager.SyncTimers();
    }
    struct Case
    {
        const char* name;
        size_t at;
        uint32_t value;
        const char* log;
    } cases[] = {
        {"version 0x1004", 0, 0x00001004, "Incorrect store version"},
        {"255 alert groups and one", alertCount, 256, "Loaded object is incorrect"},
        {"five spawn players", spawnCount, 5, "Loaded object is incorrect"},
        {"seventeen statistics", statisticsCount, 17, "Loaded object is incorrect"},
        {"pending actors beyond the stream", pendingCount, 0x00FFFFFF, "Incorrect format"},
        {"the queue's code", eqsm, 0x4D535146, "Loaded object is incorrect"},
    };
    for (const Case& c : cases)
    {
        Bytes broken = saved;
        if (c.at == 0)
            std::memcpy(broken.data(), &c.value, 2);
        else
            Put(broken, c.at, c.value);
        Level level(guard, heroes);
        ::Vesk::test::LogLines log;
        EXPECT_FALSE(Load(level.manager, broken)) << c.name;
        EXPECT_TRUE(log.Contains(c.log)) << c.name << "\n" << Joined(log);
        EXPECT_EQ(level.manager.GetFlags() & Manager::F_LOAD_STATE, 0u) << c.name;
    }

    // A saved player whose character did not come back.
    ILoad::ClearPointers();
    Level level(guard, heroes);
    EXPECT_FALSE(Load(level.manager, saved));
}

} // namespace
} // namespace Vesk::kavrel::ai
