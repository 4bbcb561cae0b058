// The save records of the memory ('MEMO'), the actor ('ACTR') and the actor manager ('ACMG'):
// what loading rebuilds (object hashes, register order and fingerprints), a level saved, loaded
// into a fresh level and saved again giving the same bytes, and the records that are refused
// (unknown or repeated kinds, counts and indices out of range, counts beyond the stream, actors
// that are not the level's or are named twice).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Object.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseEntity.h"
#include "Core/LoadBuffer.h"
#include "Core/VScriptSave.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Bytes = std::vector<uint8_t>;
using utility::Timer;

// ASSERT_LE ends only this helper: when the four bytes do not fit, the test is marked failed, the
// buffer stays as it was, and the caller runs on. The value goes in with the host's byte order,
// which the literal byte tables below expect to be little-endian.
void PutInt(Bytes& bytes, size_t at, uint32_t value)
{
    ASSERT_LE(at + 4, bytes.size());
    std::memcpy(bytes.data() + at, &value, 4);
}

// Reads through memcpy because the offsets need not be aligned; the parameter count in the memory
// record, for one, stands at offset 59. A read past the end gives 0 instead of touching memory
// outside the buffer.
uint32_t GetInt(const Bytes& bytes, size_t at)
{
    uint32_t value = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The offset of the first occurrence of a pattern at or after from (npos when none).
size_t Find(const Bytes& bytes, const Bytes& pattern, size_t from = 0)
{
    // from must not exceed the size of the buffer, since it is added to begin() unchecked.
    auto it = std::search(bytes.begin() + std::ptrdiff_t(from), bytes.end(), pattern.begin(), pattern.end());
    return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin());
}

// Fuzz seeds of "ai_actor_records": a selector byte, then the record.
enum RecordReader : uint8_t
{
    // The value is the first byte of a seed and the prefix of its file name, so renumbering
    // changes what existing seeds select.
    READ_ACTOR = 0,
    READ_MEMORY = 1,
    READ_ACTOR_MANAGER = 2,
};

// The seed is named by its selector and a hash of its whole content, so the same record gives the
// same name on a rerun with the same standard library. The name takes 2 + 1 + 16 characters and
// the terminator, 20 of the 32 bytes, with a 64-bit hash.
void Seed(RecordReader reader, const Bytes& record)
{
    Bytes input{uint8_t(reader)};
    input.insert(input.end(), record.begin(), record.end());
    char name[32];
    std::snprintf(name, sizeof(name), "%02u-%016zx", unsigned(reader),
                  std::hash<std::string>{}(std::string(input.begin(), input.end())));
    ::Vesk::test::WriteFuzzSeed("ai_actor_records", name, input);
}

// ---- the memory record ----------------------------------------------------------------------

using Data = BaseMemory::ObjectData;
using Dscr = MemoryManager::ObjectDscr;

// Pairs a real Manager with a MemoryManager of its own, so that a test registers just the kinds it
// needs. Kind makes a register, Memory makes a memory over those kinds, and Save and Load turn a
// memory into bytes and back.
class MemorySaveTest : public ::testing::Test
{
protected:
    MemorySaveTest()
    {
        // The same pair of calls brackets the loads below; here it runs with no load in between,
        // before the clock is set. Starting at 100 leaves room for the earlier times, from 96 on,
        // that a test stores objects at.
        Timer::ResetConnectedTimers();
        Timer::SyncConnectedTimers();
        SetAITime(100.0f);
        kinds = std::make_unique<MemoryManager>(&manager);
    }
    ~MemorySaveTest() override
    {
        // Memories hold a pointer to the kinds, and the kinds one to the manager, so they are torn
        // down in that order, while the clock still has the test's time.
        memories.clear();
        kinds.reset();
        SetAITime(0.0f);
    }

    // Returns the register's value as the memory calls take it, or 0 when the registration failed.
    // EXPECT is used because gtest's ASSERT macros need a function returning void.
    uint32_t Kind(const char* name, uint32_t flags, int32_t most = -1)
    {
        Dscr d;
        d.dwFlags = flags;
        d.nMaxObjects = most;
        const Dscr* made = kinds->RegisterObjectDscr(name, d);
        EXPECT_NE(made, nullptr);
        return made != nullptr ? made->dwRegister : 0;
    }
    // The memories are held by pointer, so a reference handed out earlier stays good when the
    // vector grows; the tests keep one memory while they make the next.
    BaseMemory& Memory()
    {
        memories.push_back(std::make_unique<BaseMemory>(kinds->GetRegs(), kinds.get()));
        return *memories.back();
    }
    // The id set here is what the tests later find as the m_EntityKey of a stored object. The
    // entity belongs to the fixture, and the Object returned belongs to the manager's side.
    Object* Entity(uint32_t id)
    {
        entities.push_back(std::make_unique<BaseEntity>());
        entities.back()->m_UniqueID = id;
        return manager.GetComponent<ObjectsManager>()->GetObject(Object::OBJECT_TYPE_SCRIPT, entities.back().get());
    }
    Bytes Save(BaseMemory& memory)
    {
        test::MemorySave save;
        EXPECT_TRUE(memory.Save(&save, &manager));
        return save.bytes;
    }
    // The timers are reset before the load and synchronised after it, also when the load fails, so
    // a refused record does not leave the next load without its closing step.
    bool Load(BaseMemory& memory, const Bytes& bytes)
    {
        Timer::ResetConnectedTimers();
        test::MemoryLoad load(bytes);
        const bool ok = memory.Load(&load, &manager);
        Timer::SyncConnectedTimers();
        return ok;
    }

    // Declared before the manager, and so destroyed after it: the manager's objects were made from
    // pointers to these entities.
    std::vector<std::unique_ptr<BaseEntity>> entities;
    Manager manager;
    std::unique_ptr<MemoryManager> kinds;
    std::vector<std::unique_ptr<BaseMemory>> memories;
    ::Vesk::test::LogLines log;
};

TEST_F(MemorySaveTest, ALoadedMemoryRebuildsItsHashesOrderAndFingerprints)
{
    // Sorted by entity: the ids go in as 7, 3, 5, and the object with key 3 is expected first
    // after the load.
    const uint32_t seen = Kind("seen", MemoryManager::F_HAS_ENTITY | MemoryManager::F_SORT_ENTITY |
                                           MemoryManager::F_HASH_OBJECTS);
    const uint32_t points = Kind("points", MemoryManager::F_HAS_POSITION | MemoryManager::F_HASH_OBJECTS |
                                               MemoryManager::F_HASH_SORT);
    // Newest first; the hash order would put them otherwise.
    const uint32_t timeline = Kind("timeline", MemoryManager::F_TIME_OBJ_SORT | MemoryManager::F_HASH_SORT |
                                                   MemoryManager::F_HASH_OBJECTS);
    // No flags at all: the register's own hash must stay 0, while its objects still carry theirs.
    const uint32_t plain = Kind("plain", 0);
    BaseMemory& before = Memory();
    for (uint32_t reg : {seen, points, timeline, plain})
        ASSERT_TRUE(before.EnsureRegister(reg));
    for (uint32_t id : {7u, 3u, 5u})
    {
        Data d;
        d.m_EntityData = Entity(id);
        d.m_Id = int32_t(id);
        ASSERT_NE(before.StoreInRegister(seen, &d, 0, 30.0f), nullptr);
    }
    for (int i = 0; i < 3; ++i)
    {
        // One Data serves three registers, so the objects share positions, parameters, values and
        // name. The id is 10 + i in points and 20 + i in the other two.
        Data d;
        d.m_Id = 10 + i;
        d.m_Positions.PushBack(Vector3(float(i), 2.0f, 3.0f));
        d.m_Params.PushBack(uint32_t(i));
        d.m_Values.PushBack(0.5f * float(i));
        // Exactly 16 characters, the longest name an object holds; the refusal test below uses 17.
        d.m_Name = "sixteen-chars-ok";
        ASSERT_NE(before.StoreInRegister(points, &d, 0, -1.0f), nullptr);
        // The clock is moved after the store into points and before the other two. Timeline
        // therefore gets ids 20, 21 and 22 at the times 96, 97 and 98, and newest first puts 22 at
        // index 0.
        SetAITime(96.0f + float(i));
        d.m_Id = 20 + i;
        ASSERT_NE(before.StoreInRegister(timeline, &d, 0, -1.0f), nullptr);
        ASSERT_NE(before.StoreInRegister(plain, &d, 0, -1.0f), nullptr);
    }
    // Back to one common time: the save and the loads below run at 100, so the start times of the
    // seen timers can be compared directly.
    SetAITime(100.0f);
    before.SetSynchFlags(BaseMemory::SYNCH_F_RECEIVED);
    // The two mask bits are told apart by the checks below: 0x1 on points shows up as giving
    // blocked, 0x2 on timeline as receiving blocked.
    before.SetSynchBlocked(points, 0x1, true);
    before.SetSynchBlocked(timeline, 0x2, true);
    const Bytes saved = Save(before);
    Seed(READ_MEMORY, saved);

    BaseMemory& after = Memory();
    ASSERT_TRUE(Load(after, saved));
    for (uint32_t reg : {seen, points, timeline, plain})
    {
        SCOPED_TRACE(reg);
        ASSERT_TRUE(after.HasRegister(reg));
        const BaseMemory::ObjectArray& a = before.GetRegister(reg);
        const BaseMemory::ObjectArray& b = after.GetRegister(reg);
        // A fatal check, because the loop below indexes both registers by the size of the first.
        ASSERT_EQ(a.Size(), b.Size());
        EXPECT_EQ(b.m_Hash, a.m_Hash);
        // The register's hash must equal a fresh calculation, not just the value from before, so a
        // stale hash copied along would show. Of the four kinds plain alone lacks F_HASH_OBJECTS
        // and expects 0.
        EXPECT_EQ(b.m_Hash, (b.GetFlags() & MemoryManager::F_HASH_OBJECTS) != 0 ? b.CalcHash() : 0u);
        for (uint32_t i = 0; i < a.Size(); ++i)
        {
            EXPECT_TRUE(b[i]->GetData() == a[i]->GetData()) << i;
            // The object hash is made whatever the kind's flags.
            EXPECT_EQ(b[i]->m_Hash, b[i]->GetData().Hash());
            EXPECT_EQ(b[i]->m_EntityKey, a[i]->m_EntityKey);
            // The owner must be the memory that loaded the object; a pointer carried over from the
            // saved memory would name the wrong one.
            EXPECT_EQ(b[i]->m_Owner, &after);
            EXPECT_EQ(b[i]->m_Dscr, after.GetRegister(reg).m_Dscr);
            EXPECT_EQ(b[i]->m_SeenTimer.GetStartTime(), a[i]->m_SeenTimer.GetStartTime());
        }
    }
    EXPECT_EQ(after.GetRegister(seen)[0]->m_EntityKey, 3u);
    EXPECT_EQ(after.GetRegister(timeline)[0]->GetData().m_Id, 22);
    EXPECT_STREQ(after.GetRegister(points)[0]->GetData().m_Name.Get(), "sixteen-chars-ok");
    EXPECT_TRUE(after.IsGiveBlocked(points));
    EXPECT_FALSE(after.IsReceiveBlocked(points));
    EXPECT_TRUE(after.IsReceiveBlocked(timeline));
    EXPECT_EQ(after.GetSynchFlags(), uint32_t(BaseMemory::SYNCH_F_RECEIVED));
    // Saving again catches what the single checks leave out, such as the order within a register
    // or a field not compared above.
    EXPECT_EQ(Save(after), saved);

    // A load replaces what the memory knew: loading again leaves one copy of each object.
    ASSERT_TRUE(Load(after, saved));
    // Three and not six: the objects of the first load are gone before the second one's come in.
    EXPECT_EQ(after.GetRegister(seen).Size(), 3u);
    EXPECT_EQ(Save(after), saved);
}

TEST_F(MemorySaveTest, AnEmptyMemoryWritesTheCodeACountOfZeroAndTheTrailingItems)
{
    BaseMemory& memory = Memory();
    const Bytes saved = Save(memory);
    // The numbers are little-endian, so the codes read backwards: a version word of 0x1000, then
    // 'MEMO', the register count 0, the synch flags 0, and the start of the first set, 'BITS' with
    // the number 4.
    const Bytes head{0x00, 0x10, 0x00, 0x00, 'O', 'M', 'E', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 'S', 'T', 'I', 'B', 4, 0, 0, 0};
    // 66 bytes: version, code and count (12), the synch flags (4), two sets of 24 bytes, and two
    // flags of one byte.
    ASSERT_EQ(saved.size(), 12u + 4u + 2u * 24u + 2u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), saved.begin()));
    EXPECT_EQ(saved[saved.size() - 2], 0);
    EXPECT_EQ(saved[saved.size() - 1], 0);
    Seed(READ_MEMORY, saved);
    EXPECT_TRUE(Load(Memory(), saved));
}

// Takes one good record apart by its known layout and spoils a single thing in each copy, so that
// a refusal can be put down to that change. The record holds one register, "seen", with one object
// that has one parameter and a short name.
TEST_F(MemorySaveTest, BrokenRecordsAreRefused)
{
    const uint32_t seen = Kind("seen", MemoryManager::F_HASH_OBJECTS);
    BaseMemory& memory = Memory();
    ASSERT_TRUE(memory.EnsureRegister(seen));
    Data d;
    d.m_Params.PushBack(9u);
    d.m_Name = "name";
    ASSERT_NE(memory.StoreInRegister(seen, &d, 0, -1.0f), nullptr);
    const Bytes saved = Save(memory);
    // head and 'MEMO' (8), count (4), the register, then the flags, two sets and two flags (54).
    const Bytes block(saved.begin() + 12, saved.end() - 54);
    const Bytes tail(saved.end() - 54, saved.end());
    // Within the register: the name (2 + 5), the update timer (2), the object count (4), then the
    // object's words, timers and null entity (32 + 2), then its parameter count.
    const size_t params = 12 + 7 + 2 + 4 + 34;
    ASSERT_EQ(GetInt(saved, params), 1u);
    const size_t nameAt = Find(saved, Bytes{'n', 'a', 'm', 'e', 0});
    ASSERT_NE(nameAt, std::string::npos);

    struct Case
    {
        const char* what;
        Bytes record;
        const char* line;
    };
    std::vector<Case> cases;
    {
        // Count 2, the same register block twice, then the untouched tail: the stream is complete
        // and well formed, so just the repeated kind can be the reason to refuse it.
        Bytes twice(saved.begin(), saved.begin() + 12);
        PutInt(twice, 8, 2);
        twice.insert(twice.end(), block.begin(), block.end());
        twice.insert(twice.end(), block.begin(), block.end());
        twice.insert(twice.end(), tail.begin(), tail.end());
        cases.push_back({"a kind written twice", twice, "Save load error: <Loaded object is incorrect>"});
    }
    {
        Bytes three = saved;
        // An object has room for two parameters, so a count of 3 must be refused before the values
        // are read into it.
        PutInt(three, params, 3);
        cases.push_back({"three parameters", three, "Bad size of fix array. 2 < 3"});
    }
    {
        Bytes negative = saved;
        // Offset 8 is the register count, behind the version and the code. As a signed number the
        // value is -1.
        PutInt(negative, 8, 0xFFFFFFFFu);
        cases.push_back({"a negative register count", negative, "Save load error: <Loaded object is incorrect>"});
    }
    {
        // A name of 17 characters: one more than an object holds.
        Bytes longName = saved;
        // 13 letters in front of the 4 of "name" make 17. The length stored in the two bytes
        // before the text counts the terminator too, hence 18; without that change the reader
        // would stop inside the name.
        const Bytes more(13, 'x');
        longName.insert(longName.begin() + std::ptrdiff_t(nameAt), more.begin(), more.end());
        const uint16_t length = 18;
        std::memcpy(longName.data() + nameAt - 2, &length, 2);
        cases.push_back({"a name of 17 characters", longName, "Save load error: <Loaded object is incorrect>"});
    }
    // The last 20 bytes are the two flags and 18 bytes of the second set, so the registers are
    // whole and the load still has to fail in the tail. The short text accepts whatever reason the
    // log gives.
    cases.push_back({"a record cut short", Bytes(saved.begin(), saved.end() - 20), "Save load error"});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Seed(READ_MEMORY, c.record);
        // Each record goes into a new memory, so nothing left by one refused load can influence
        // the next case.
        EXPECT_FALSE(Load(Memory(), c.record));
        EXPECT_TRUE(log.Contains(c.line));
    }

    // A kind this configuration does not know stops the load at once.
    MemoryManager otherKinds(&manager);
    BaseMemory stranger(otherKinds.GetRegs(), &otherKinds);
    test::MemoryLoad load(saved);
    Timer::ResetConnectedTimers();
    EXPECT_FALSE(stranger.Load(&load, &manager));
    Timer::SyncConnectedTimers();
    EXPECT_TRUE(log.Contains("Bad memory register: seen"));
}

// A writer that fails, at its first byte or its last, makes the save fail.
TEST_F(MemorySaveTest, AWriterThatFailsMakesTheSaveFail)
{
    BaseMemory& memory = Memory();
    const size_t size = Save(memory).size();
    // size - 1 lets everything through but the final byte, so the result of the last write has to
    // reach the return value as well.
    for (size_t failAfter : {size_t(0), size - 1})
    {
        SCOPED_TRACE(failAfter);
        test::MemorySave save;
        save.failAfter = failAfter;
        EXPECT_FALSE(memory.Save(&save, &manager));
    }
}

TEST_F(MemorySaveTest, TheReentryFlagsAreNeverTakenFromTheRecord)
{
    Bytes saved = Save(Memory());
    saved[saved.size() - 2] = 1;
    saved[saved.size() - 1] = 1;
    BaseMemory& memory = Memory();
    // The load must succeed: set flags are read past and dropped, and are not a reason to refuse
    // the record.
    ASSERT_TRUE(Load(memory, saved));
    EXPECT_FALSE(memory.IsLocked());
    EXPECT_FALSE(memory.IsUpdating());
    // A memory that loaded flags set would refuse every store.
    const uint32_t kind = Kind("after", 0);
    ASSERT_TRUE(memory.EnsureRegister(kind));
    Data d;
    EXPECT_NE(memory.StoreInRegister(kind, &d, 0, -1.0f), nullptr);
}

// ---- the actor and the actor manager --------------------------------------------------------

// A level on the demo configuration: guards on their characters and one player.
struct Level
{
    // With learn, the guards know the player (his enemy records, threats and decamouflage
    // states); without, a load has to make them.
    explicit Level(int guardCount, bool learn = true, bool secondPlayer = false)
    {
        // The components and the game's memory kinds are set up before the first guard is made;
        // the tests later store under MEMORY_ENTITY through a guard's memory. The checks are
        // EXPECT because gtest's ASSERT macros cannot be used in a constructor.
        manager = std::make_unique<Manager>(&factory);
        EXPECT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        EXPECT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        // guardCount must be at most 3, the size of clients and guards; the loop does not check
        // it.
        for (int i = 0; i < guardCount; ++i)
        {
            IActor* made = manager->CreateActor(&clients[i], nullptr);
            // Links the character back to its AI actor, since CreateActor receives the character
            // and returns the actor.
            clients[i].m_AIActor = made;
            guards[i] = dynamic_cast<Actor*>(made);
            EXPECT_NE(guards[i], nullptr);
        }
        manager->AddPlayer(&playerClient, nullptr, false, false);
        player = manager->FindPlayer(&playerClient);
        EXPECT_NE(player, nullptr);
        // The second player is made after the first and is not among those the guards learn of
        // below; a test that needs a guard to have a state for him adds it itself.
        if (secondPlayer)
        {
            manager->AddPlayer(&secondPlayerClient, nullptr, false, false);
            second = manager->FindPlayer(&secondPlayerClient);
            EXPECT_NE(second, nullptr);
        }
        for (int i = 0; i < guardCount && learn; ++i)
            if (guards[i] != nullptr && player != nullptr)
            {
                guards[i]->LearnOfJoiningPlayer(player);
                enemyinfo::LearnOfPlayer(guards[i], player);
            }
    }
    ~Level()
    {
        // The array shrinks with each removal, so the loop takes index 0 until none is left. This
        // runs before the manager goes, while the components and the characters still exist.
        if (ActorManager* a = actors())
            while (a->NumActors() > 0)
                a->RemoveActor(a->GetActor(0)->GetClientActor());
        manager.reset();
    }
    ActorManager* actors() const { return manager->GetComponent<ActorManager>(); }
    // The characters of this level in a fixed order, to match those of another level.
    // (A character is known to a save by its message listener, as the game's records name it.)
    std::vector<const void*> Characters() const
    {
        // The indices are 0 to 2 for the guards' characters, 3 for the player and 4 for the second
        // player. All five are listed however many were put to use, so an index means the same in
        // a level with fewer guards.
        std::vector<const void*> all;
        for (const BaseCombatActor& c : clients)
            all.push_back(static_cast<const IMessageListener*>(&c));
        all.push_back(static_cast<const IMessageListener*>(&playerClient));
        all.push_back(static_cast<const IMessageListener*>(&secondPlayerClient));
        return all;
    }

    // The characters and the factory stand before the manager, so they are destroyed after it.
    BaseCombatActor clients[3];
    BaseCombatActor playerClient;
    BaseCombatActor secondPlayerClient; // a second player, when asked for
    ComponentFactory factory;
    std::unique_ptr<Manager> manager;
    Actor* guards[3] = {};
    Player* player = nullptr;
    Player* second = nullptr;
};

// Saves one Level and loads the bytes into another. The usual course is SaveManager, then Ids
// while the saved level still lives, then Register on the new level, then LoadManager.
class ActorSaveTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        // The reader's table of saved ids lives in the load buffer.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        // A buffer that was already there is used as it is and left in place by TearDown; just the
        // one made here is disposed of.
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        Timer::ResetConnectedTimers();
        Timer::SyncConnectedTimers();
        SetAITime(100.0f);
        SetAITimeStep(0.05f);
    }
    void TearDown() override
    {
        // The pointer table lies in the load buffer, so it is emptied before the buffer may go.
        ILoad::ClearPointers();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }
    // The ids a save gave the level's characters, by character: a level's end throws the AI's
    // dynamic space away, so only one level lives at a time and the next one is matched by index.
    using CharacterIds = std::vector<std::pair<size_t, uint32_t>>;
    static CharacterIds Ids(const test::SerialSave& save, const Level& level)
    {
        // Turns addresses, which mean nothing once the level is gone, into indices into
        // Characters(): the id given to the first player's character is kept with index 3. An
        // object outside that list fails the test and is left out.
        CharacterIds ids;
        const std::vector<const void*> characters = level.Characters();
        for (const auto& [object, id] : save.ids)
        {
            const auto it = std::find(characters.begin(), characters.end(), object);
            EXPECT_NE(it, characters.end()) << "the record names an object that is not a character";
            if (it != characters.end())
                ids.emplace_back(size_t(it - characters.begin()), id);
        }
        return ids;
    }
    // The reader knows the level's characters by those ids.
    static void Register(const CharacterIds& ids, const Level& level)
    {
        // Ids of an earlier save are dropped first, since two saves may use the same id for
        // different characters.
        ILoad::ClearPointers();
        // Tests that call Load on an actor or a group directly, without LoadManager, count on this
        // reset and add the closing synchronisation themselves.
        Timer::ResetConnectedTimers();
        const std::vector<const void*> characters = level.Characters();
        for (const auto& [index, id] : ids)
            ILoad::RegisterPointer(const_cast<void*>(characters[index]), id);
    }
    bool m_OwnLoadBuffer = false;

    // The caller passes the SerialSave in because its id table is needed after the bytes have been
    // returned.
    static Bytes SaveManager(Level& level, test::SerialSave& save)
    {
        EXPECT_TRUE(level.actors()->Save(&save));
        return save.bytes;
    }
    static bool LoadManager(Level& level, const Bytes& bytes)
    {
        Timer::ResetConnectedTimers();
        test::MemoryLoad load(bytes);
        const bool ok = level.actors()->Load(&load);
        Timer::SyncConnectedTimers();
        return ok;
    }
};

TEST_F(ActorSaveTest, ALevelSavedLoadedIntoAFreshLevelAndSavedAgainGivesTheSameBytes)
{
    // These three outlive the first level. Objects do not, so everything checked afterwards is a
    // byte, an index or a count.
    Bytes saved;
    CharacterIds ids;
    uint32_t enabled = 0;
    {
        Level first(2);
        Actor* guard = first.guards[0];
        ASSERT_NE(guard, nullptr);
        // The guard knows the player: his enemy record, threat and decamouflage state go along.
        ASSERT_EQ(guard->NumDecamouflageStates(), 1);
        ASSERT_NE(guard->GetThreat(first.player->GetIndex()), nullptr);
        // The values set from here on are meant to differ from those of a fresh guard, so that a
        // field the load skips shows up in the checks below.
        guard->SetAttention(Actor::ATTENTION_ALARM, SOURCE_ENEMY_INFO);
        guard->SetExcitement(0.75f);
        // Another record than the level gives its guards: the load applies it again.
        const ActorProperties* other =
            first.manager->GetComponent<ActorPropertiesManager>()->GetActorProperties("Player");
        ASSERT_NE(other, nullptr);
        guard->SetProperties(other);
        guard->SetJobName(BufString<32, 0>("patrol-north"));
        guard->GetImplBlock().m_SavedFloats[0] = 1.5f;
        guard->GetImplBlock().m_SavedFloats[1] = -2.25f;
        guard->SetCurrentEnemyRecord(guard->GetEnemyInfo(first.player->GetIndex()));
        Actor::Event sound;
        sound.kind = Actor::EVENT_SOUND;
        sound.position = Vector3(4.0f, 0.0f, 8.0f);
        sound.value = 3;
        sound.object = first.player;
        sound.time = 99.5f;
        // Five events: past the four the queue keeps in place.
        for (int i = 0; i < 5; ++i)
            guard->AddEvent(sound);
        guard->StoreEnemyMark(Actor::EnemyMark{first.player, first.guards[1], 2});
        BaseMemory::ObjectData seen;
        seen.m_EntityData = first.player;
        seen.m_Positions.PushBack(Vector3(1.0f, 2.0f, 3.0f));
        ASSERT_NE(guard->GetMemory()->Store(MEMORY_ENTITY, &seen), nullptr);
        first.actors()->UpdateEnabling();
        const Vector3 hit(1.0f, 1.0f, 1.0f);
        // The blow is given a delay of 2 and the clock moves on by 0.5 before the save, so it is
        // still waiting when the record is written.
        first.actors()->KillActor(first.guards[1], 50.0f, &hit, nullptr, 2.0f, ActorManager::DAMAGE_STUN);
        first.actors()->AddFirePrimary(guard);
        ASSERT_EQ(first.actors()->NumDirtyDamage(), 1u);
        enabled = first.actors()->NumEnabledActors();
        // The save runs at 100.5 and the load at 300. A running time written straight off the
        // clock would come back wrong or change the bytes of the second save.
        SetAITime(100.5f);
        test::SerialSave save;
        saved = SaveManager(first, save);
        ids = Ids(save, first);
    }
    ASSERT_FALSE(saved.empty());
    Seed(READ_ACTOR_MANAGER, saved);

    // The game goes on elsewhere: the fresh level loads at another time.
    SetAITime(300.0f);
    Level second(2, false);
    // Confirms that the fresh guard knows nothing of the player, so the enemy record found later
    // can only come from the load.
    ASSERT_EQ(second.guards[0]->GetEnemyInfo(0), nullptr);
    Register(ids, second);
    ASSERT_TRUE(LoadManager(second, saved));
    Actor* loaded = second.guards[0];
    EXPECT_EQ(loaded->NumDecamouflageStates(), 1);
    // The properties are compared with the second level's own "Player" record: the load has to
    // find the record anew and not bring a pointer of the first level.
    EXPECT_EQ(loaded->GetProperties(),
              second.manager->GetComponent<ActorPropertiesManager>()->GetActorProperties("Player"));
    // The other guard kept the level's usual properties, so the change must not have spread to
    // him.
    EXPECT_NE(loaded->GetProperties(), second.guards[1]->GetProperties());
    EXPECT_EQ(loaded->GetAttention(), int32_t(Actor::ATTENTION_ALARM));
    EXPECT_EQ(loaded->GetAttentionSource(), uint32_t(SOURCE_ENEMY_INFO));
    EXPECT_FLOAT_EQ(loaded->GetExcitement(), 0.75f);
    EXPECT_STREQ(loaded->GetJobName().Get(), "patrol-north");
    EXPECT_FLOAT_EQ(loaded->GetImplBlock().m_SavedFloats[0], 1.5f);
    EXPECT_FLOAT_EQ(loaded->GetImplBlock().m_SavedFloats[1], -2.25f);
    // Fatal, because GetEvent(4) below needs the fifth event.
    ASSERT_EQ(loaded->NumEvents(), 5u);
    EXPECT_EQ(loaded->GetEvent(4).object, static_cast<Object*>(second.player));
    EXPECT_NE(loaded->GetCurrentEnemyInfo(), nullptr);
    // The current enemy must be the guard's own record for this level's player, not a separate
    // copy with the same content.
    EXPECT_EQ(loaded->GetCurrentEnemyInfo(), loaded->GetEnemyInfo(second.player->GetIndex()));
    const auto* best = loaded->GetMemory()->GetBest(
        second.manager->GetComponent<KavrelMemoryManager>()->GetGameRegister(MEMORY_ENTITY));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->GetEntity(), static_cast<Object*>(second.player));
    EXPECT_EQ(second.actors()->NumFirePrimary(), 1u);
    EXPECT_EQ(second.actors()->NumEnabledActors(), enabled);
    // The delayed blow keeps the time it had waited.
    ASSERT_EQ(second.actors()->NumDirtyDamage(), 1u);

    test::SerialSave again;
    // Equality covers the ids inside the references too, so the second save has to give the
    // characters the same ids as the first.
    EXPECT_EQ(SaveManager(second, again), saved);
}

// The decamouflage states are kept in the order they were made, not by player: a guard who came
// to know the second player first loads each record into its own player's state.
TEST_F(ActorSaveTest, DecamouflageStatesMadeInAnotherOrderThanThePlayersComeBackToTheirPlayers)
{
    Bytes saved;
    CharacterIds ids;
    {
        Level first(1, true, true);
        Actor* guard = first.guards[0];
        ASSERT_NE(guard, nullptr);
        ASSERT_NE(first.second, nullptr);
        // Learning made the first player's state already. Removing it and adding it again after
        // the second player's gives the order second, first, the reverse of the players' own.
        guard->RemoveDecamouflageState(first.player);
        ASSERT_NE(guard->AddDecamouflageState(first.second), nullptr);
        ASSERT_NE(guard->AddDecamouflageState(first.player), nullptr);
        // Two different progress values, 0.25 and 0.75, so that states matched to players by
        // position would show up swapped.
        guard->GetDecamouflageState(first.second)->fProgress = 0.25f;
        guard->GetDecamouflageState(first.player)->fProgress = 0.75f;
        test::SerialSave save;
        saved = SaveManager(first, save);
        ids = Ids(save, first);
    }
    Level second(1, false, true);
    Register(ids, second);
    ASSERT_TRUE(LoadManager(second, saved));
    Actor* loaded = second.guards[0];
    ASSERT_EQ(loaded->NumDecamouflageStates(), 2);
    ASSERT_NE(loaded->GetDecamouflageState(second.second), nullptr);
    ASSERT_NE(loaded->GetDecamouflageState(second.player), nullptr);
    EXPECT_FLOAT_EQ(loaded->GetDecamouflageState(second.second)->fProgress, 0.25f);
    EXPECT_FLOAT_EQ(loaded->GetDecamouflageState(second.player)->fProgress, 0.75f);
    // The back pointer must name the guard of this level, as the record's own guard no longer
    // exists.
    EXPECT_EQ(loaded->GetDecamouflageState(second.player)->pActor, loaded);
    test::SerialSave again;
    EXPECT_EQ(SaveManager(second, again), saved);
}

// Two records of one player are not a record this program wrote: the load is refused.
TEST_F(ActorSaveTest, TwoDecamouflageRecordsOfOnePlayerAreRefused)
{
    Bytes saved;
    CharacterIds ids;
    {
        Level first(1, true, true);
        Actor* guard = first.guards[0];
        ASSERT_NE(guard, nullptr);
        DecamouflageState* other = guard->AddDecamouflageState(first.second);
        ASSERT_NE(other, nullptr);
        // Both states name the first player while the record is written. The pointer is put back
        // below, before the level is taken down, so the teardown finds the states as they were
        // made.
        other->pPlayer = first.player;
        test::SerialSave save;
        saved = SaveManager(first, save);
        ids = Ids(save, first);
        other->pPlayer = first.second;
    }
    Level second(1, false, true);
    Register(ids, second);
    EXPECT_FALSE(LoadManager(second, saved));
    EXPECT_TRUE(m_Log->Contains("Save load error: <Loaded object is incorrect>"));
    // The first of the two records may already have been loaded when the second is refused, so one
    // state is allowed and two are not.
    EXPECT_LE(second.guards[0]->NumDecamouflageStates(), 1);
}

TEST_F(ActorSaveTest, AnEmptyLevelWritesItsCodesAndEmptyCounts)
{
    Level level(0);
    test::SerialSave save;
    const Bytes saved = SaveManager(level, save);
    // 44 bytes: version, 'ACMG', the actor count, the counts of the actor array and of the enabled
    // actors, then 'DRPS', 'FPAR' and 'DDAR' with a zero count each.
    const Bytes expected{0x00, 0x10, 0x00, 0x00, 'G', 'M', 'C', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         'S', 'P', 'R', 'D', 0, 0, 0, 0, 'R', 'A', 'P', 'F', 0, 0, 0, 0,
                         'R', 'A', 'D', 'D', 0, 0, 0, 0};
    EXPECT_EQ(saved, expected);
    Seed(READ_ACTOR_MANAGER, saved);
    EXPECT_TRUE(LoadManager(level, saved));
}

TEST_F(ActorSaveTest, TheManagerRefusesAnotherActorCountAndAnActorNamedTwice)
{
    Bytes saved;
    CharacterIds ids;
    {
        Level first(2);
        test::SerialSave save;
        saved = SaveManager(first, save);
        ids = Ids(save, first);
    }
    {
        Level fewer(1);
        // The ids still fit, because Characters lists the unused guards' characters too; the load
        // fails on the actor count, not on an unknown reference.
        Register(ids, fewer);
        EXPECT_FALSE(LoadManager(fewer, saved));
        EXPECT_TRUE(m_Log->Contains("Save load error: <Loaded object is incorrect>"));
    }
    // The second actor's record is introduced by a reference to the first: a reference ('a',
    // presence, id) and the actor pass's head (4 bytes) stand before each 'ACTR'.
    const Bytes code{'R', 'T', 'C', 'A'};
    // 'ACTR' as it lies in the stream, low byte first. The search for the second record starts one
    // byte further on, so it does not find the first again.
    const size_t firstRecord = Find(saved, code);
    const size_t secondRecord = Find(saved, code, firstRecord + 1);
    ASSERT_NE(secondRecord, std::string::npos);
    Bytes twice = saved;
    // Copies the six bytes of the reference, from 10 to 4 before the code, and leaves the four
    // bytes of the head in place. Both records then claim the first actor.
    std::copy(saved.begin() + std::ptrdiff_t(firstRecord - 10), saved.begin() + std::ptrdiff_t(firstRecord - 4),
              twice.begin() + std::ptrdiff_t(secondRecord - 10));
    ASSERT_EQ(twice[secondRecord - 10], 'a');
    // After the head, 'ACMG' and the count: the actor array (a count and two references of 6
    // bytes), then the enabled actors' count.
    const size_t actorArray = 12;
    // 12 + 4 for the count + 2 * 6 for the references puts the enabled count at 28. The values 2
    // and 0 checked below confirm both offsets before the cases overwrite them.
    const size_t enabledArray = actorArray + 4 + 12;
    ASSERT_EQ(GetInt(saved, actorArray), 2u);
    ASSERT_EQ(GetInt(saved, enabledArray), 0u);
    const size_t positions = Find(saved, Bytes{'S', 'P', 'R', 'D'}, secondRecord) + 4;
    const size_t blows = Find(saved, Bytes{'R', 'A', 'D', 'D'}, secondRecord) + 4;
    // The blows' count is the last thing in the record, since none is waiting here.
    ASSERT_EQ(blows + 4, saved.size());

    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        size_t cut; // 0: whole record
        const char* error;
    };
    // An offset of 0 selects the record with the doubled reference. In the last case the count 2
    // is what already stands there, and the cut does the work: 8 bytes before the second 'ACTR'
    // the reference has its 'a' and presence byte but no id.
    const Case cases[] = {
        {"an actor array without every actor", actorArray, 1, 0, "Loaded object is incorrect"},
        {"more enabled actors than actors", enabledArray, 3, 0, "Loaded object is incorrect"},
        {"positions beyond the stream", positions, 5, positions + 4, "Loaded object is incorrect"},
        {"a negative count of blows", blows, 0xFFFFFFFFu, 0, "Loaded object is incorrect"},
        {"an actor named twice", 0, 0, 0, "Incorrect actor"},
        {"the stream ending inside an actor's reference", actorArray, 2, secondRecord - 8, "Can't load actor"},
    };
    // One level takes all the broken records in turn, so a refused load must leave it fit for the
    // next.
    Level level(2);
    const Actor* made[2] = {level.actors()->GetActor(0), level.actors()->GetActor(1)};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes broken = c.at == 0 ? twice : saved;
        if (c.at != 0)
            PutInt(broken, c.at, c.value);
        if (c.cut != 0)
            broken.resize(c.cut);
        Seed(READ_ACTOR_MANAGER, broken);
        m_Log->Clear();
        Register(ids, level);
        EXPECT_FALSE(LoadManager(level, broken));
        EXPECT_TRUE(m_Log->Contains(std::string("Save load error: <") + c.error + ">"));
        // Nothing the level had is lost.
        ASSERT_EQ(level.actors()->NumActors(), 2u);
        const Actor* now[2] = {level.actors()->GetActor(0), level.actors()->GetActor(1)};
        // The same two actors must still be there, but their order is left open.
        EXPECT_TRUE(std::is_permutation(made, made + 2, now));
    }
    // A record of a newer version is refused before anything is read; no stream, no save.
    Bytes newer = saved;
    // The version word 0x1000 lies as 00 10 00 00, so this makes it 0xFF00, higher than the one
    // the program writes.
    newer[1] = 0xFF;
    Register(ids, level);
    EXPECT_FALSE(LoadManager(level, newer));
    EXPECT_TRUE(m_Log->Contains("Save load error: <Incorrect store version>"));
    EXPECT_FALSE(level.actors()->Save(nullptr));
}

// An actor that was never set up: no memory, no conditions, no per-player records.
class BareActor : public Actor
{
public:
    using Actor::Actor;
    using Actor::m_Memory;
};

TEST_F(ActorSaveTest, AnActorWithoutMemoryLoadsWithoutMakingOne)
{
    Level level(1);
    // Made by its constructor and not by CreateActor, on the character that the first guard also
    // uses. It is detached by hand before its scope ends, while the level still lives.
    BareActor bare(level.manager.get(), &level.clients[0]);
    test::SerialSave save;
    ASSERT_TRUE(bare.Save(&save));
    Seed(READ_ACTOR, save.bytes);
    Register(Ids(save, level), level);
    {
        BareActor other(level.manager.get(), &level.clients[0]);
        test::MemoryLoad load(save.bytes);
        ASSERT_TRUE(other.Load(&load));
        // Register has reset the timers already, so just the closing half of the pair is needed
        // here.
        Timer::SyncConnectedTimers();
        EXPECT_EQ(other.GetMemory(), nullptr);
        EXPECT_EQ(other.GetConditions(), nullptr);
        EXPECT_EQ(other.GetCurrentEnemyInfo(), nullptr);
        test::SerialSave again;
        ASSERT_TRUE(other.Save(&again));
        EXPECT_EQ(again.bytes, save.bytes);
        other.Detach();
    }
    // A set-up guard keeps its own memory.
    BaseMemory* own = level.guards[0]->GetMemory();
    test::MemoryLoad load(save.bytes);
    Timer::ResetConnectedTimers();
    EXPECT_TRUE(level.guards[0]->Load(&load));
    Timer::SyncConnectedTimers();
    EXPECT_EQ(level.guards[0]->GetMemory(), own);
    bare.Detach();
}

// The offsets are worked out from the record itself: parts saved on their own give the sizes, and
// short byte patterns find the rest. Each is checked before use, so a changed layout stops the
// test rather than shifting what the cases spoil.
TEST_F(ActorSaveTest, CountsAndIndicesOutOfRangeAreRefused)
{
    Level level(1);
    BareActor bare(level.manager.get(), &level.clients[0]);
    test::SerialSave save;
    ASSERT_TRUE(bare.Save(&save));
    const Bytes saved = save.bytes;
    const CharacterIds ids = Ids(save, level);
    test::MemorySave npc;
    // The qualified call writes just the NPC's part, which gives its length and, in the check
    // below, its place right behind the 8 bytes of head and code.
    ASSERT_TRUE(bare.NPC::Save(&npc, level.manager.get()));
    test::MemorySave sense;
    ASSERT_TRUE(bare.GetSense().Save(&sense));
    // After the head and 'ACTR', the NPC's record, then five stopped timers (2, 2, 7, 2, 2 bytes).
    ASSERT_EQ(Bytes(saved.begin() + 8, saved.begin() + 8 + std::ptrdiff_t(npc.bytes.size())), npc.bytes);
    // The 15 is the sum of the five stopped timers, 2 + 2 + 7 + 2 + 2, and brings the offset to
    // the count of found paths.
    const size_t paths = 8 + npc.bytes.size() + 15;
    ASSERT_EQ(GetInt(saved, paths), 0u);
    const size_t senseAt = Find(saved, sense.bytes, paths);
    ASSERT_NE(senseAt, std::string::npos);
    const size_t cones = senseAt + sense.bytes.size();
    // The number of view cones is a single byte, unlike the other counts spoiled here, which is
    // why its case is marked as a byte.
    ASSERT_EQ(saved[cones], 5);
    // No threats, no decamouflage states and their count.
    const size_t states = Find(saved, Bytes{4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, cones);
    ASSERT_NE(states, std::string::npos);
    // No enemy records, the index -1 of the current one, then the event count.
    const size_t enemies = Find(saved, Bytes{4, 'e', 0, 'e', 0, 'e', 0, 'e', 0, 'e', 0xFF, 0xFF, 0xFF, 0xFF, 'e'});
    ASSERT_NE(enemies, std::string::npos);
    // The number 4 and four pairs of 'e' and 0 take 9 bytes and the next 'e' one more, so the
    // index is at 10. Its four bytes and another 'e' put the event count at 15.
    const size_t index = enemies + 10;
    const size_t events = enemies + 15;
    ASSERT_EQ(saved[events + 4], 'f');

    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        bool byte;
        size_t cut; // 0: whole record
    };
    // With four enemy slots, index 4 is the first one out of range, while index 0 is in range but
    // names an absent record. In the two cases with a cut the stream ends right behind the count,
    // so not one of the announced items is there.
    const Case cases[] = {
        {"four view cones", cones, 4, true, 0},
        {"current enemy index 4", index, 4, false, 0},
        {"current enemy index 0 without its record", index, 0, false, 0},
        {"six decamouflage states", states + 11, 6, false, 0},
        {"a negative event count", events, 0xFFFFFFFFu, false, 0},
        {"events beyond the stream", events, 3, false, events + 4},
        {"found paths beyond the stream", paths, 2, false, paths + 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes broken = saved;
        if (c.byte)
            broken[c.at] = uint8_t(c.value);
        else
            PutInt(broken, c.at, c.value);
        if (c.cut != 0)
            broken.resize(c.cut);
        Seed(READ_ACTOR, broken);
        m_Log->Clear();
        // A new actor for each case, since a refused load may have filled some of its fields.
        BareActor other(level.manager.get(), &level.clients[0]);
        test::MemoryLoad load(broken);
        Register(ids, level);
        EXPECT_FALSE(other.Load(&load));
        Timer::SyncConnectedTimers();
        EXPECT_TRUE(m_Log->Contains("Save load error: <Loaded object is incorrect>"));
        other.Detach();
    }

    // The index -1 leaves the actor without a current enemy record.
    level.guards[0]->SetCurrentEnemyRecord(level.guards[0]->GetEnemyInfo(0));
    ASSERT_NE(level.guards[0]->GetCurrentEnemyInfo(), nullptr);
    test::MemoryLoad load(saved);
    Register(ids, level);
    EXPECT_TRUE(level.guards[0]->Load(&load));
    Timer::SyncConnectedTimers();
    EXPECT_EQ(level.guards[0]->GetCurrentEnemyInfo(), nullptr);
    bare.Detach();
}

// ---- the actor's anchors and tactical group ----------------------------------------------------

// The demo's anchor classes and two of the level's anchors, a bench and an alarm phone.
void LoadTwoAnchors(Level& level)
{
    namespace ac = anchorchunk;
    AnchorManager& anchors = *level.manager->GetComponent<AnchorManager>();
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    demo::AddDemoAnchorClasses(root);
    test::LoadedTree tree(root);
    // The classes come before the anchors, which are built on them. The helper returns void so
    // that its ASSERTs compile; a failure here ends the helper and not the test that called it.
    ASSERT_TRUE(anchors.LoadConfig(tree.block));
    const std::vector<uint8_t> bytes = ac::Data(ac::BenchAndPhone());
    ASSERT_TRUE(anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), false));
}

// Looks the anchor up in the given level, so the same id yields a different object in each level
// and the tests can check that the load found the right one.
Anchor* AnchorOf(Level& level, const char* id)
{
    return level.manager->GetComponent<AnchorManager>()->FindAnchor(anchorchunk::Code(id));
}

TEST_F(ActorSaveTest, AnActorComesBackWithItsAnchorsAndItsTacticalGroup)
{
    Bytes saved;
    CharacterIds ids;
    {
        Level first(3);
        LoadTwoAnchors(first);
        Actor* guard = first.guards[0];
        guard->SetAlertAnchor(AnchorOf(first, "PH01"));
        Actor::Event seen;
        seen.kind = Actor::EVENT_SEE_ACTOR;
        seen.anchor = AnchorOf(first, "BN01");
        guard->AddEvent(seen);
        // The same event once with an anchor and once without, so both the present and the absent
        // form go through the record.
        seen.anchor = nullptr;
        guard->AddEvent(seen);
        // Neighbours in an order the actor array does not have.
        TacticalData* group = guard->GetTacticalData();
        ASSERT_NE(group, nullptr);
        group->SetGroupRadius(150.0f);
        // The third guard goes in before the second, each with a distance of its own, so a load
        // that sorted the neighbours or paired the distances wrongly would be noticed.
        group->AddNeighbour(first.guards[2], 42.5f);
        group->AddNeighbour(first.guards[1], 7.25f);
        group->m_Flags = TacticalData::F_NEIGHBOUR_KNOWS_PLAYER | TacticalData::F_NEIGHBOUR_IN_ROOM;
        test::SerialSave save;
        saved = SaveManager(first, save);
        ids = Ids(save, first);
    }
    Seed(READ_ACTOR_MANAGER, saved);

    Level second(3, false);
    // The anchors must be in place before the record is read. They are not among the characters
    // registered by id, so the load has to find them in this level.
    LoadTwoAnchors(second);
    Register(ids, second);
    ASSERT_TRUE(LoadManager(second, saved));
    const Actor* loaded = second.guards[0];
    EXPECT_EQ(loaded->GetAlertAnchor(), AnchorOf(second, "PH01"));
    ASSERT_EQ(loaded->NumEvents(), 2u);
    EXPECT_EQ(loaded->GetEvent(0).anchor, AnchorOf(second, "BN01"));
    EXPECT_EQ(loaded->GetEvent(1).anchor, nullptr);
    const TacticalData* group = loaded->GetTacticalData();
    ASSERT_NE(group, nullptr);
    EXPECT_FLOAT_EQ(group->m_GroupRadius, 150.0f);
    ASSERT_EQ(group->NumNeighbours(), 2);
    EXPECT_EQ(group->GetNeighbour(0), second.guards[2]);
    EXPECT_EQ(group->GetNeighbour(1), second.guards[1]);
    EXPECT_FLOAT_EQ(group->GetSoundDistance(0), 42.5f);
    EXPECT_FLOAT_EQ(group->GetNeighbourSoundDistance(second.guards[1]), 7.25f);
    EXPECT_EQ(group->GetFlags(), uint32_t(TacticalData::F_NEIGHBOUR_KNOWS_PLAYER | TacticalData::F_NEIGHBOUR_IN_ROOM));
    // Being someone's neighbour works one way: the second guard stands in the first one's group
    // and still has an empty group himself.
    EXPECT_EQ(second.guards[1]->GetTacticalData()->NumNeighbours(), 0);
    test::SerialSave again;
    EXPECT_EQ(SaveManager(second, again), saved);

    // An anchor that is not one of the level's is written as none, and says so.
    IAnchor* phoneClass = second.manager->GetComponent<AnchorManager>()->FindAnchorClass(anchorchunk::Code("ALRM"));
    ASSERT_NE(phoneClass, nullptr);
    // Built on one of the level's classes but not placed in the level, so the anchor manager does
    // not have it.
    Anchor stray(phoneClass);
    second.guards[1]->SetAlertAnchor(&stray);
    test::SerialSave strayed;
    ASSERT_TRUE(second.guards[1]->Save(&strayed));
    EXPECT_TRUE(m_Log->Contains("WARNING: The anchor of actor <"));
    // A real anchor replaces the stray before the load, so the null found afterwards shows that
    // the load cleared the field.
    second.guards[1]->SetAlertAnchor(AnchorOf(second, "BN01"));
    test::MemoryLoad load(strayed.bytes);
    Register(Ids(strayed, second), second);
    ASSERT_TRUE(second.guards[1]->Load(&load));
    Timer::SyncConnectedTimers();
    EXPECT_EQ(second.guards[1]->GetAlertAnchor(), nullptr);
}

TEST_F(ActorSaveTest, BrokenTacticalGroupsAreRefusedAndLeaveTheGroupEmpty)
{
    Level level(2);
    TacticalData* group = level.guards[0]->GetTacticalData();
    group->AddNeighbour(level.guards[1], 12.0f);
    test::SerialSave save;
    ASSERT_TRUE(group->Save(&save, level.manager.get()));
    const Bytes saved = save.bytes;
    const CharacterIds ids = Ids(save, level);
    // The pass's head and 'TCDT' (8), the radius, then the neighbour count, one reference of 6
    // bytes, the distance count.
    const size_t neighbours = 12;
    // 12 + 4 for the count + 6 for the one reference puts the distance count at 22. The size check
    // then leaves room for one distance and one last item of four bytes, 34 bytes in all.
    const size_t distances = neighbours + 4 + 6;
    ASSERT_EQ(GetInt(saved, neighbours), 1u);
    ASSERT_EQ(GetInt(saved, distances), 1u);
    ASSERT_EQ(saved.size(), distances + 4 + 4 + 4);

    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        int loader; // the guard that loads it
        const char* line;
    };
    // A group holds 16 neighbours, so 17 is the first count refused. Setting the distance count to
    // 0 leaves one neighbour without a distance. The last case changes no byte: the first guard's
    // record names the second, who is the one to load it.
    const Case cases[] = {
        {"17 neighbours", neighbours, 17, 0, "Bad size of fix array. 16 < 17"},
        {"17 distances", distances, 17, 0, "Bad size of fix array. 16 < 17"},
        {"a neighbour without its distance", distances, 0, 0, "Save load error: <Loaded object is incorrect>"},
        {"the actor his own neighbour", 0, 0, 1, "Save load error: <Loaded object is incorrect>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes broken = saved;
        if (c.at != 0)
            PutInt(broken, c.at, c.value);
        TacticalData* target = level.guards[c.loader]->GetTacticalData();
        target->Clear();
        // The group starts with the other guard in it, so finding it empty afterwards is the work
        // of the refused load and not just how it began.
        target->AddNeighbour(level.guards[1 - c.loader], 3.0f);
        m_Log->Clear();
        Register(ids, level);
        test::MemoryLoad load(broken);
        EXPECT_FALSE(target->Load(&load, level.manager.get()));
        Timer::SyncConnectedTimers();
        EXPECT_TRUE(m_Log->Contains(c.line));
        EXPECT_EQ(target->NumNeighbours(), 0);
        // Neighbours and distances are matched by index, so both lists have to be emptied
        // together.
        EXPECT_EQ(target->m_fSoundDistance.Size(), 0);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
