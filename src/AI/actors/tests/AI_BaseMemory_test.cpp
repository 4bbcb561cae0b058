// The actor's memory: store rules, eviction, forgetting, lookups, hashes and the object pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/app/BaseEntity.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Data = BaseMemory::ObjectData;
using MObject = BaseMemory::Object;
using Dscr = MemoryManager::ObjectDscr;

// Makes the position settable from a test. Place writes m_Position directly, so an AI object can
// stand at a known point while its BaseEntity is left untouched.
class PlacedObject : public Object
{
public:
    using Object::Object;
    void Place(const Vector3& at) { m_Position = at; }
};

struct Event
{
    int32_t event;
    MObject* object;
};

// Notes each event before handing it to the optional onEvent hook, so a hook that changes the
// memory causes nested events that land in the list after the one being handled. The stored object
// pointers are not owned, and an evicted object can be reused for another description, so
// afterwards only the event numbers are dependable.
class Recorder : public IMemoryListener
{
public:
    void OnMemoryChanged(int32_t event, MemoryObject* object, utility::Variant, utility::Variant) override
    {
        events.push_back({event, object});
        if (onEvent)
            onEvent(event, object);
    }
    int Count(int32_t event) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.event == event ? 1 : 0;
        return n;
    }
    std::vector<Event> events;
    std::function<void(int32_t, MemoryObject*)> onEvent;
};

// A manager (for the AI objects), a memory manager with kinds made per test and one memory. The
// memory goes before the manager, whose end throws away the AI dynamic space.
class MemoryTest : public ::testing::Test
{
protected:
    // The clock goes back to 0 before anything reads it, so times in a test are absolute. The
    // memory is built from the register names and the kinds of the same MemoryManager, which is
    // why a register number returned by Kind is valid in it.
    MemoryTest()
    {
        SetAITime(0.0f);
        kinds = std::make_unique<MemoryManager>(&manager);
        memory = std::make_unique<BaseMemory>(kinds->GetRegs(), kinds.get());
        memory->SetListener(&recorder);
    }
    // Members would be destroyed in reverse order of declaration, which ends the recorder before
    // the memory that holds its address as listener. Resetting the memory here keeps the listener
    // alive to the end. The AI objects follow, while their entities and the manager still exist.
    ~MemoryTest() override
    {
        memory.reset();
        objects.clear();
        kinds.reset();
        SetAITime(0.0f);
    }

    // Describes a kind and makes its register in the fixture's memory at once, so the number
    // returned can go straight to Put. The defaults give a kind without a limit whose objects stay
    // until they are removed; an interval of 0.1 means a register is looked at again only after
    // more than 0.1 s.
    uint32_t Kind(const char* name, uint32_t flags, int32_t most = -1, float storeTime = -1.0f,
                  float interval = 0.1f)
    {
        Dscr d;
        d.dwFlags = flags;
        d.nMaxObjects = most;
        d.fDefaultStoreTime = storeTime;
        d.fUpdateInterval = interval;
        const Dscr* made = kinds->RegisterObjectDscr(name, d);
        EXPECT_NE(made, nullptr);
        const uint32_t reg = made->dwRegister;
        EXPECT_TRUE(memory->EnsureRegister(reg));
        return reg;
    }
    // Builds a BaseEntity and the AI object over it. The AI object is given the raw entity pointer
    // before the owner moves into the vector; moving a unique_ptr does not move what it points to.
    // For the same reason the returned pointer survives later growth of the vectors and stays
    // valid until the fixture ends.
    PlacedObject* Entity(uint32_t id)
    {
        auto entity = std::make_unique<BaseEntity>();
        entity->m_UniqueID = id;
        objects.push_back(std::make_unique<PlacedObject>(Object::OBJECT_TYPE_SCRIPT, entity.get(), &manager));
        entities.push_back(std::move(entity));
        return objects.back().get();
    }
    // An id of -1 stands for no id and a mask of 0 for no mask, so a test names only the parts it
    // is about. The entity may be null, which gives a description about no entity.
    static Data About(Object* entity, int32_t id = -1, uint32_t mask = 0)
    {
        Data d;
        d.m_EntityData = entity;
        d.m_Id = id;
        d.m_Mask = mask;
        return d;
    }
    // The description may be a temporary, as in most calls here: the tests read the stored
    // object's own m_Data afterwards. Options are STORE_ flags, and a store time not above 0 takes
    // the kind's.
    MObject* Put(uint32_t reg, const Data& d, uint32_t options = 0, float storeTime = -1.0f)
    {
        return memory->StoreInRegister(reg, &d, options, storeTime);
    }
    uint32_t Size(uint32_t reg) const { return memory->GetRegister(reg).Size(); }

    // The order of these members matters: the manager is declared first and so ends last, and
    // entities come before objects so that no AI object outlives the entity it was built on.
    Manager manager;
    std::vector<std::unique_ptr<BaseEntity>> entities;
    std::vector<std::unique_ptr<PlacedObject>> objects;
    std::unique_ptr<MemoryManager> kinds;
    std::unique_ptr<BaseMemory> memory;
    Recorder recorder;
};

TEST(BaseMemory, ANewDescriptionIsAllZero)
{
    BaseMemory::ObjectData data;
    // Looks at the raw bytes and so at any padding between members too; setting each member to
    // zero would not be enough to pass.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&data);
    for (size_t i = 0; i < sizeof(data); ++i)
        ASSERT_EQ(bytes[i], 0u) << i;
    BaseMemory::ObjectQuery query;
    EXPECT_EQ(query.m_Id, -1);
    EXPECT_EQ(query.m_Entity, nullptr);
}

TEST_F(MemoryTest, StoreRulesReuseTheObjectTheKindNames)
{
    const uint32_t single = Kind("single", MemoryManager::F_SINGLETON);
    const uint32_t perEntity =
        Kind("per_entity", MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON);
    const uint32_t plain = Kind("plain", 0);
    Object* a = Entity(1);
    Object* b = Entity(2);

    // A singleton holding three (stored with the option that keeps them all) keeps the first,
    // refreshed; the other two wait for the end of the next forgetting pass.
    const uint32_t pooled = MObject::NumPooled();
    // Nothing in the plain kind's flags asks for reuse, so these three stores make three objects
    // even though the first and the third are about the same entity.
    MObject* first = Put(plain, About(a));
    Put(plain, About(b));
    Put(plain, About(a, 7));
    ASSERT_EQ(Size(plain), 3u);
    // Puts the singleton's rules under a register that already holds three objects, a state that
    // storing through the singleton kind would not reach, since each store there leaves one.
    memory->GetRegister(plain).m_Dscr = kinds->Get(single);
    MObject* kept = Put(plain, About(b, 9));
    EXPECT_EQ(kept, first);
    EXPECT_EQ(Size(plain), 1u);
    EXPECT_EQ(kept->m_Data.m_Id, 9);
    EXPECT_EQ(memory->GetTrashSize(), 2u);
    // Dropped objects still occupy their pool places while they wait in the trash: three were
    // taken and three are still counted, although the register holds one.
    EXPECT_EQ(MObject::NumPooled(), pooled + 3);
    // The register gets its own kind back before the pass, because later steps store into it again
    // and expect the plain rules.
    memory->GetRegister(plain).m_Dscr = kinds->Get(plain);
    memory->Update();
    // Update empties the trash, so the two dropped objects return to the pool and only the kept
    // one is counted on top of the starting number.
    EXPECT_EQ(MObject::NumPooled(), pooled + 1);
    EXPECT_EQ(memory->GetTrashSize(), 0u);
    Put(single, About(a));
    EXPECT_EQ(Size(single), 1u);

    // One object per entity: a second store about a refreshes it, restarts its timers and tells
    // the listener again.
    recorder.events.clear();
    SetAITime(2.0f);
    MObject* seen = Put(perEntity, About(a, 1));
    Put(perEntity, About(b, 2));
    SetAITime(3.0f);
    MObject* again = Put(perEntity, About(a, 3));
    EXPECT_EQ(again, seen);
    EXPECT_EQ(Size(perEntity), 2u);
    EXPECT_EQ(again->m_Data.m_Id, 3);
    EXPECT_FLOAT_EQ(again->m_StoreTimer.GetStartTime(), 3.0f);
    EXPECT_FLOAT_EQ(again->m_SeenTimer.GetStartTime(), 3.0f);
    // Three stores give three events: a, b and the refresh of a. A refresh counts like a first
    // store.
    EXPECT_EQ(recorder.Count(MEMORY_EVENT_STORED), 3);

    // Keeping the timers leaves running ones alone; silence sends nothing; every store clears the
    // object's flags.
    again->m_Flags = MObject::F_SYNCHRONIZED;
    SetAITime(4.0f);
    Put(perEntity, About(a, 4), BaseMemory::STORE_KEEP_TIMERS | BaseMemory::STORE_SILENT);
    EXPECT_FLOAT_EQ(again->m_StoreTimer.GetStartTime(), 3.0f);
    EXPECT_EQ(again->m_Flags, 0u);
    EXPECT_EQ(recorder.Count(MEMORY_EVENT_STORED), 3);

    // By mask, by entity as an option, and by unique id.
    const uint32_t ids = Kind("ids", MemoryManager::F_REPLACE_UNIQUE_ID);
    // The object left in this register has mask 0, so 0x5 finds no match and makes a new object.
    // The same store repeated then finds that one.
    MObject* m1 = Put(plain, About(nullptr, -1, 0x5), BaseMemory::STORE_SAME_MASK);
    EXPECT_EQ(Put(plain, About(nullptr, -1, 0x5), BaseMemory::STORE_SAME_MASK), m1);
    EXPECT_EQ(Put(plain, About(b), BaseMemory::STORE_SAME_ENTITY), kept) << "the plain kind's object about b";
    MObject* i1 = Put(ids, About(nullptr, 11));
    EXPECT_EQ(Put(ids, About(nullptr, 11)), i1);
    // Both arguments store, in an order the language leaves open, but only their being different
    // objects matters. With the object for id 11 the register then holds three.
    EXPECT_NE(Put(ids, About(nullptr, -1)), Put(ids, About(nullptr, -1))) << "no id, no refresh";
    EXPECT_EQ(Size(ids), 3u);
}

TEST_F(MemoryTest, AFullRegisterEvictsItsOldestObject)
{
    const uint32_t two = Kind("two", 0, 2);
    SetAITime(1.0f);
    MObject* older = Put(two, About(nullptr, 1));
    SetAITime(2.0f);
    MObject* newer = Put(two, About(nullptr, 2));
    EXPECT_EQ(Size(two), 2u);
    SetAITime(3.0f);
    MObject* third = Put(two, About(nullptr, 3));
    // Pointers to stored objects do not identify a memory for good: at 3 s the object stored at 1
    // s gives up id 1 and comes back carrying id 3, so the variable older now points to the newest
    // description.
    EXPECT_EQ(third, older) << "the evicted object is reused";
    EXPECT_EQ(Size(two), 2u);
    EXPECT_EQ(memory->FindById(two, 1), nullptr);
    EXPECT_EQ(memory->FindById(two, 2), newer);

    // A register sorted by entity refreshes in place: a full one keeps its objects on a refresh
    // and gives up the oldest other one for a new entity.
    const uint32_t sorted = Kind(
        "sorted_two",
        MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON | MemoryManager::F_SORT_ENTITY, 2);
    Object* a = Entity(30);
    Object* b = Entity(10);
    SetAITime(4.0f);
    // The times decide who goes later: a is stored at 4 s and b at 5 s, but a's refresh at 6 s
    // makes b the oldest.
    MObject* oa = Put(sorted, About(a));
    SetAITime(5.0f);
    MObject* ob = Put(sorted, About(b));
    SetAITime(6.0f);
    EXPECT_EQ(Put(sorted, About(a, 1)), oa);
    EXPECT_EQ(Size(sorted), 2u);
    // Entity 10 comes before entity 30 whatever the order of storing, and a refresh changes a's
    // times without moving it.
    EXPECT_EQ(memory->GetRegister(sorted)[0], ob) << "still in entity order";
    SetAITime(7.0f);
    // The register is full with b (5 s) and a (6 s), so entity 20 pushes out b. Age decides here,
    // not the place in the sorted array.
    Put(sorted, About(Entity(20)));
    EXPECT_EQ(Size(sorted), 2u);
    EXPECT_EQ(memory->FindByEntity(sorted, b), nullptr) << "b was stored before a's refresh";
    EXPECT_EQ(memory->FindByEntity(sorted, a), oa);

    // A limit of 0 is none.
    const uint32_t unlimited = Kind("unlimited", 0, 0);
    for (int32_t i = 0; i < 3; ++i)
        Put(unlimited, About(nullptr, i));
    EXPECT_EQ(Size(unlimited), 3u);

    // One object under the limit: nothing goes.
    const uint32_t spare = Kind("spare", 0, 2);
    MObject* only = Put(spare, About(nullptr, 1));
    Put(spare, About(nullptr, 2));
    EXPECT_EQ(memory->FindById(spare, 1), only);
    EXPECT_EQ(Size(spare), 2u);
}

TEST_F(MemoryTest, ObjectsAreForgottenOnceTheirStoreTimeHasRunOut)
{
    const uint32_t timed = Kind("timed", 0, -1, -1.0f, 0.1f);
    // Traced with an interval of 0.1: at 5.0 the register is due, but an age of exactly 5 is not
    // yet over. At 5.05 the time has run out, but only 0.05 s passed since the last look. At 5.2
    // both conditions hold and the object goes.
    Put(timed, About(nullptr, 1), 0, 5.0f);
    Put(timed, About(nullptr, 2), 0, -3.0f); // not above 0: the kind's -1, kept until removed
    struct Step
    {
        float at;
        bool fiveStillThere;
    } steps[] = {{0.0f, true}, {5.0f, true}, {5.05f, true}, {5.2f, false}, {1000.0f, false}};
    for (const Step& s : steps)
    {
        SetAITime(s.at);
        memory->Update();
        EXPECT_EQ(memory->FindById(timed, 1) != nullptr, s.fiveStillThere) << s.at;
        EXPECT_NE(memory->FindById(timed, 2), nullptr) << s.at;
    }
    EXPECT_EQ(recorder.Count(MEMORY_EVENT_FORGOTTEN), 1);

    // A register is looked at on the first pass, then only once more than its interval passed.
    const uint32_t slow = Kind("slow", 0, -1, -1.0f, 0.1f);
    SetAITime(2000.0f);
    // This pass looks at the still empty register and starts its interval at 2000 s. Without it
    // the pass at 2000.08 would be the register's first, would look at once and would find the
    // object expired.
    memory->Update();
    Put(slow, About(nullptr, 3), 0, 0.05f);
    SetAITime(2000.08f);
    memory->Update();
    EXPECT_NE(memory->FindById(slow, 3), nullptr) << "expired, but the register is not due";
    SetAITime(2000.11f);
    // 0.11 s have passed since the look at 2000 s, more than the interval of 0.1, so the object
    // with a store time of 0.05 s goes now.
    memory->Update();
    EXPECT_EQ(memory->FindById(slow, 3), nullptr);
}

// A store time above 0 is the object's own; 0 and below take the kind's, on a first store and on
// the refresh in place of a register sorted by entity alike.
TEST_F(MemoryTest, AStoreTimeNotAbove0TakesTheKindsOwn)
{
    const uint32_t plain = Kind("plain", 0, -1, 7.0f);
    const uint32_t seen = Kind("seen", MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON |
                                           MemoryManager::F_SORT_ENTITY, -1, 7.0f);
    Object* e = Entity(42u);
    Put(seen, About(e), 0, 3.0f); // the first store makes the entity index
    // The value 1e-6 shows that the comparison with 0 has no tolerance: however small, a time
    // above 0 is taken as given. The checks compare floats exactly because the time must arrive
    // unchanged.
    const struct
    {
        float given;
        float kept;
    } cases[] = {{0.5f, 0.5f}, {0.0f, 7.0f}, {-1.0f, 7.0f}, {1e-6f, 1e-6f}};
    for (const auto& c : cases)
    {
        MObject* stored = Put(plain, About(nullptr, 1), BaseMemory::STORE_SINGLETON, c.given);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->m_StoreTime, c.kept) << "stored with " << c.given;
        MObject* refreshed = Put(seen, About(e), 0, c.given);
        ASSERT_NE(refreshed, nullptr);
        EXPECT_EQ(refreshed->m_StoreTime, c.kept) << "refreshed with " << c.given;
    }
    EXPECT_EQ(Size(seen), 1u);
}

TEST_F(MemoryTest, TheListenerMayStoreAndRemoveWhileObjectsAreForgotten)
{
    const uint32_t timed = Kind("timed", 0);
    const uint32_t other = Kind("other", 0);
    Put(timed, About(nullptr, 1), 0, 1.0f);
    Put(other, About(nullptr, 2));
    // Runs in the middle of the outer forgetting pass and changes another register from there, so
    // the pass must cope with registers that lose and gain objects while it walks.
    recorder.onEvent = [&](int32_t event, MemoryObject* o)
    {
        // Remove below sends the same event for the object with id 2, which brings the control
        // back here. The check on id 1 ends that nested call at once instead of removing and
        // storing again.
        if (event != MEMORY_EVENT_FORGOTTEN || o->m_Data.m_Id != 1)
            return;
        EXPECT_EQ(o->m_Data.m_Id, 1) << "still readable";
        // A query left at its defaults matches every object, so this empties the other register
        // before a new object goes in.
        BaseMemory::ObjectQuery q;
        memory->Remove(other, &q);
        Put(other, About(nullptr, 3));
        memory->Update(); // nested: refused
    };
    ::Vesk::test::LogLines log;
    SetAITime(2.0f);
    memory->Update();
    // The outer pass finishes normally after the refused one: the expired object is gone, the
    // object stored by the listener stays, and the two events are for id 1 by time and for id 2 by
    // Remove.
    EXPECT_EQ(Size(timed), 0u);
    ASSERT_EQ(Size(other), 1u);
    EXPECT_EQ(memory->GetRegister(other)[0]->m_Data.m_Id, 3);
    EXPECT_EQ(recorder.Count(MEMORY_EVENT_FORGOTTEN), 2);
    EXPECT_TRUE(log.Contains("WARNING: A memory's forgetting pass was asked for inside another"));
    // The trash is emptied by the end of the outer pass, including the object removed from inside
    // the listener.
    EXPECT_EQ(memory->GetTrashSize(), 0u);
}

TEST_F(MemoryTest, LookupsQueriesAndTheBestObject)
{
    const uint32_t plain = Kind("plain", MemoryManager::F_HASH_OBJECTS | MemoryManager::F_HASH_SORT);
    SetAITime(1.0f);
    Put(plain, About(nullptr, 5, 0x1));
    SetAITime(3.0f);
    MObject* late = Put(plain, About(nullptr, 6, 0x3));
    SetAITime(4.0f);
    // Of the objects stored at 1 s and 3 s, the later one is the best. An empty register and a
    // number without a register both answer null.
    EXPECT_EQ(memory->GetBest(plain), late);
    EXPECT_EQ(memory->GetBest(Kind("empty", 0)), nullptr);
    EXPECT_EQ(memory->GetBest(120), nullptr) << "no such register";

    // In a query the ids 0 and -1 both mean any id. A mask must be contained whole: 0x3 matches
    // only the object with mask 0x3, while 0x1 matches both. Required and forbidden bits are
    // compared with the object's flags, not its mask.
    struct Case
    {
        int32_t id;
        uint32_t mask;
        uint32_t required, forbidden;
        uint32_t matches;
    } cases[] = {
        {0, 0, 0, 0, 2},   {-1, 0, 0, 0, 2},  {6, 0, 0, 0, 1},   {7, 0, 0, 0, 0},
        {0, 0x3, 0, 0, 1}, {0, 0x1, 0, 0, 2}, {0, 0, 0x2, 0, 1}, {0, 0, 0, 0x2, 1},
    };
    // Gives one of the two objects the flag that the last two cases ask for, so requiring 0x2
    // finds this one and forbidding 0x2 finds the other.
    late->m_Flags = MObject::F_SYNCHRONIZED;
    for (const Case& c : cases)
    {
        BaseMemory::ObjectQuery q;
        q.m_Id = c.id;
        q.m_Mask = c.mask;
        q.m_RequiredFlags = c.required;
        q.m_ForbiddenFlags = c.forbidden;
        MObject* out[4] = {};
        EXPECT_EQ(memory->Select(plain, &q, out, 4), c.matches) << c.id << " " << c.mask;
    }
    BaseMemory::ObjectQuery all;
    MObject* one[1] = {};
    EXPECT_EQ(memory->Select(plain, &all, one, 1), 1u) << "at most the maximum";

    // Removal walks by query and tells the listener of each.
    BaseMemory::ObjectQuery both;
    // Only the object with mask 0x3 contains both bits; the one with mask 0x1 stays and no event
    // is sent for it.
    both.m_Mask = 0x3;
    memory->Remove(plain, &both);
    EXPECT_EQ(Size(plain), 1u);
    EXPECT_EQ(recorder.Count(MEMORY_EVENT_FORGOTTEN), 1);
}

TEST_F(MemoryTest, EntitiesOrderRegistersByTheirIdsNotTheirAddresses)
{
    const uint32_t sorted = Kind("sorted", MemoryManager::F_HASH_OBJECTS | MemoryManager::F_HAS_ENTITY |
                                               MemoryManager::F_SORT_ENTITY);
    // Made in an order whose addresses do not follow the ids.
    const uint32_t ids[] = {40, 7, 300, 12, 99};
    std::vector<Object*> made;
    for (uint32_t id : ids)
        made.push_back(Entity(id));
    for (Object* o : made)
        Put(sorted, About(o));
    const BaseMemory::ObjectArray& reg = memory->GetRegister(sorted);
    // The order must come from the ids, here 7, 12, 40, 99, 300. Addresses differ from run to run,
    // so sorting by them would make the order unrepeatable.
    for (uint32_t i = 1; i < reg.Size(); ++i)
        EXPECT_LT(reg[i - 1]->GetEntity()->GetEntityId(), reg[i]->GetEntity()->GetEntityId());
    for (Object* o : made)
        EXPECT_EQ(memory->FindByEntity(sorted, o)->GetEntity(), o);
    EXPECT_EQ(memory->FindByEntity(sorted, Entity(8)), nullptr);

    // The fingerprint is the same for a second memory that saw the same entities in another order.
    BaseMemory second(kinds->GetRegs(), kinds.get());
    ASSERT_TRUE(second.EnsureRegister(sorted));
    // The decrement sits in the condition because the index is unsigned: the body sees 4 down to
    // 0, and the loop ends without testing for a negative value.
    for (size_t i = made.size(); i-- > 0;)
    {
        Data d = About(made[i]);
        second.StoreInRegister(sorted, &d, 0, -1.0f);
    }
    // The register's fingerprint depends on what is remembered and not on the order of arrival, so
    // two memories can be compared by it.
    EXPECT_EQ(second.GetRegister(sorted).m_Hash, reg.m_Hash);
    EXPECT_NE(reg.m_Hash, 0u);

    // An AI object that leaves takes its objects along, without listener events.
    recorder.events.clear();
    // Only the event says that this AI object leaves; the fixture still owns it, so the pointer
    // stays valid for the lookup below.
    memory->OnEvent(AI_EVENT_OBJECT_DESTROYED,
                    utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, made[1]),
                    utility::Variant());
    EXPECT_EQ(Size(sorted), 4u);
    EXPECT_EQ(memory->FindByEntity(sorted, made[1]), nullptr);
    EXPECT_TRUE(recorder.events.empty());
}

// A register sorted by entity answers lookups through its entity index: every entity stays
// found, and only its own object answers, through refreshes, removals, departures, forgetting and
// evictions beside a refresh.
TEST_F(MemoryTest, ASortedRegisterFindsEveryEntityThroughItsChanges)
{
    const uint32_t seen = Kind("seen", MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON |
                                           MemoryManager::F_SORT_ENTITY);
    // Ids far apart and close together, a pair of AI objects sharing an id, and id 0 beside the
    // object about no entity (whose key is 0 too).
    std::vector<Object*> known;
    // Every third id is i shifted left by 24 bits, so i = 3 gives 50331648 and i = 0 gives id 0.
    // The others are 61 apart: i = 1 gives 5061 and i = 2 gives 5122.
    for (uint32_t i = 0; i < 37; ++i)
        known.push_back(Entity(i % 3 == 0 ? i << 24 : 5000u + i * 61u));
    known.push_back(Entity(5000u + 61u)); // the twin of known[1]
    known.push_back(nullptr);
    SetAITime(1.0f);
    // There are 39 entries, and 17 shares no factor with 39, so the step visits each entry exactly
    // once in the mixed order 0, 17, 34, 12 and so on.
    for (size_t k = 0; k < known.size(); ++k)
        ASSERT_NE(Put(seen, About(known[(k * 17) % known.size()])), nullptr);
    ASSERT_EQ(Size(seen), known.size());

    // Checks the order and every lookup after each kind of change. Known must list exactly what
    // the register should hold, so each removal has to be taken out of it first. A failed ASSERT
    // leaves only this lambda, not the test.
    auto expectFound = [&](const char* when)
    {
        const BaseMemory::ObjectArray& reg = memory->GetRegister(seen);
        // Keys may be equal, not only rising: the twins share 5061, and entity id 0 shares key 0
        // with the object about no entity.
        for (uint32_t i = 1; i < reg.Size(); ++i)
            ASSERT_LE(reg[i - 1]->m_EntityKey, reg[i]->m_EntityKey) << when;
        for (Object* e : known)
        {
            MObject* o = memory->FindByEntity(seen, e);
            ASSERT_NE(o, nullptr) << when << " " << (e != nullptr ? e->GetEntityId() : 0u);
            EXPECT_EQ(o->GetEntity(), e) << when;
        }
        // A new AI object with id 5061 has the twins' key but was never stored. Finding the key is
        // therefore not enough; the lookup has to compare the AI object itself.
        EXPECT_EQ(memory->FindByEntity(seen, Entity(5000u + 61u)), nullptr) << when << ": a third AI object";
        EXPECT_EQ(memory->FindByEntity(seen, Entity(77u << 24)), nullptr) << when;
    };
    expectFound("stored");

    // A refresh reuses the entity's own object in its place.
    for (Object* e : known)
    {
        MObject* before = memory->FindByEntity(seen, e);
        EXPECT_EQ(Put(seen, About(e, 9)), before);
    }
    EXPECT_EQ(Size(seen), known.size());
    expectFound("refreshed");

    // Takes the pointer by value because erasing shifts the vector the argument may come from, and
    // the lookup after it still needs the old pointer.
    auto forget = [&](Object* e)
    {
        known.erase(std::find(known.begin(), known.end(), e));
        EXPECT_EQ(memory->FindByEntity(seen, e), nullptr);
    };
    BaseMemory::ObjectQuery twin;
    // The query names the AI object and not its id, so the twin with the same id has to stay and
    // is looked up again in expectFound.
    twin.m_Entity = known[1];
    Object* first = known[1];
    memory->Remove(seen, &twin);
    forget(first);
    // This entity has id 0, so it shares its key with the object about no entity; only its own
    // object may go, and the null lookup must still be answered.
    memory->OnEvent(AI_EVENT_OBJECT_DESTROYED,
                    utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, known[0]),
                    utility::Variant());
    forget(known[0]);
    expectFound("removed");

    // Every other entity is forgotten after 1 s.
    const uint32_t timed = Kind("timed", MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON |
                                             MemoryManager::F_SORT_ENTITY);
    // 37 entries are left, stored while the clock still stands at 1 s. The 19 at even places get 1
    // s and are over at 3 s; the 18 at odd places get 100 s and stay, which is 37 / 2 rounded
    // down.
    for (size_t i = 0; i < known.size(); ++i)
        Put(timed, About(known[i]), 0, i % 2 == 0 ? 1.0f : 100.0f);
    SetAITime(3.0f);
    memory->Update();
    EXPECT_EQ(Size(timed), known.size() / 2);
    for (size_t i = 0; i < known.size(); ++i)
        EXPECT_EQ(memory->FindByEntity(timed, known[i]) != nullptr, i % 2 == 1) << i;

    // A register past its limit (the kind's limit lowered since) evicts its oldest other object
    // beside a refresh.
    Dscr d;
    d.dwFlags =
        MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON | MemoryManager::F_SORT_ENTITY;
    d.nMaxObjects = 3;
    MemoryManager::ObjectDscr* kind = kinds->RegisterObjectDscr("three", d);
    ASSERT_NE(kind, nullptr);
    const uint32_t three = kind->dwRegister;
    ASSERT_TRUE(memory->EnsureRegister(three));
    // The entity stored first has the highest id and so stands last in the sorted register. Its
    // eviction therefore shows that age decides and not position.
    Object* trio[] = {Entity(3u << 24), Entity(1u << 24), Entity(2u << 24)};
    for (int i = 0; i < 3; ++i)
    {
        SetAITime(10.0f + float(i));
        Put(three, About(trio[i]));
    }
    // The register reads its limit through the shared descriptor, so lowering it takes effect
    // without touching the register, which now holds three with a limit of two. Nothing is dropped
    // until the next store.
    kind->nMaxObjects = 2;
    SetAITime(20.0f);
    MObject* refreshed = memory->FindByEntity(three, trio[2]);
    // Refreshing the entity stored at 12 s drops one other object, the one from 10 s. The
    // refreshed object is no candidate itself, and the one from 11 s stays.
    EXPECT_EQ(Put(three, About(trio[2])), refreshed);
    EXPECT_EQ(Size(three), 2u);
    EXPECT_EQ(memory->FindByEntity(three, trio[0]), nullptr) << "the oldest goes";
    EXPECT_EQ(memory->FindByEntity(three, trio[1])->GetEntity(), trio[1]);
    EXPECT_EQ(memory->FindByEntity(three, trio[2]), refreshed);
}

// Enough entities that some share the first slots of the entity index and lie further down
// the probe: every refresh of a hashed sorted register is the full store's, object for object.
TEST_F(MemoryTest, ARefreshOfManyEntitiesKeepsEveryObjectItsTimersAndTheHash)
{
    const uint32_t flags = MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON |
                           MemoryManager::F_SORT_ENTITY | MemoryManager::F_HASH_OBJECTS;
    // The limit equals the number of entities, so the register is exactly full during the
    // refreshes. A refresh that made room as if for a new object would lose one.
    const uint32_t seen = Kind("seen", flags, 400);
    std::vector<Object*> many;
    // 100003 is prime and i stays below it, so the 400 ids are all different but scattered: 7,
    // 7926, 15845 and, after the first wrap at i = 13, 2951.
    for (uint32_t i = 0; i < 400; ++i)
        many.push_back(Entity(7u + (i * 7919u) % 100003u));
    SetAITime(1.0f);
    std::vector<MObject*> made;
    for (Object* e : many)
        made.push_back(Put(seen, About(e, 1)));
    ASSERT_EQ(Size(seen), many.size());

    SetAITime(2.0f);
    recorder.events.clear();
    for (size_t k = 0; k < many.size(); ++k)
    {
        // 263 and 400 share no factor, so each entity is refreshed exactly once, in an order that
        // follows neither the storing nor the ids.
        const size_t i = (k * 263) % many.size();
        const uint32_t keep = i % 2 == 0 ? BaseMemory::STORE_KEEP_TIMERS : 0u;
        ASSERT_EQ(Put(seen, About(many[i], 2), keep), made[i]) << i;
    }
    EXPECT_EQ(recorder.Count(MEMORY_EVENT_STORED), int(many.size()));
    for (size_t i = 0; i < many.size(); ++i)
    {
        ASSERT_EQ(memory->FindByEntity(seen, many[i]), made[i]) << i;
        EXPECT_EQ(made[i]->GetData().m_Id, 2);
        // Even entries were refreshed with their timers kept and still show 1 s; odd ones
        // restarted at 2 s. Both sorts sent their event, since keeping the timers does not silence
        // a store.
        EXPECT_EQ(made[i]->m_SeenTimer.GetStartTime(), i % 2 == 0 ? 1.0f : 2.0f) << i;
        EXPECT_EQ(made[i]->m_Hash, About(many[i], 2).Hash());
    }

    // The fingerprint is the one of a memory that stored the last descriptions afresh.
    BaseMemory fresh(kinds->GetRegs(), kinds.get());
    ASSERT_TRUE(fresh.EnsureRegister(seen));
    for (Object* e : many)
    {
        const Data d = About(e, 2);
        ASSERT_NE(fresh.StoreInRegister(seen, &d, 0, -1.0f), nullptr);
    }
    // The two memories agree although half of the first one's seen timers started at 1 s and all
    // of the fresh one's at 2 s, so timers are no part of the fingerprint. The old descriptions
    // with id 1 must have left no trace in it either.
    EXPECT_EQ(memory->GetRegister(seen).m_Hash, fresh.GetRegister(seen).m_Hash);
    EXPECT_NE(memory->GetRegister(seen).m_Hash, 0u);
}

// The refresh of a remembered entity in a register sorted by entity, with every option that
// changes what the refresh does.
TEST_F(MemoryTest, ARefreshInPlaceFollowsEveryStoreOption)
{
    const uint32_t seen =
        Kind("seen",
             MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON | MemoryManager::F_SORT_ENTITY,
             -1, 4.0f);
    // Each row gives the options of the refresh and the timer starts, events and positions
    // expected after it. A start of 1 means the timer ran on, a start of 3 that it was restarted.
    struct Case
    {
        const char* what;
        uint32_t options;
        bool loadedTimer; // the store timer waits for a loaded game's clock
        float storeStart;
        float seenStart;
        int stored;
        int32_t positions;
    };
    // Stored at 1 s, refreshed at 3 s.
    const Case cases[] = {
        {"plain", 0, false, 3.0f, 3.0f, 1, 0},
        {"timers kept", BaseMemory::STORE_KEEP_TIMERS, false, 1.0f, 1.0f, 1, 0},
        {"silent", BaseMemory::STORE_SILENT, false, 3.0f, 3.0f, 0, 0},
        {"position added", BaseMemory::STORE_ADD_POSITION, false, 3.0f, 3.0f, 1, 1},
        {"a loaded timer", BaseMemory::STORE_KEEP_TIMERS, true, 3.0f, 1.0f, 1, 0},
    };
    uint32_t id = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlacedObject* first = Entity(id++);
        PlacedObject* e = Entity(id++);
        e->Place(Vector3(1.0f, 2.0f, 3.0f));
        SetAITime(1.0f);
        // Storing another entity first means the register already has its index, and an object
        // beside the one under test, when the refresh comes.
        Put(seen, About(first, 1));
        MObject* o = Put(seen, About(e, 1));
        ASSERT_NE(o, nullptr);
        // Saving and loading leaves the store timer connected, waiting for a clock, while the seen
        // timer keeps running. Even with the timers kept, the refresh then starts the waiting one
        // at 3 s and leaves the seen timer at 1 s.
        if (c.loadedTimer)
        {
            test::MemorySave save;
            ASSERT_TRUE(o->m_StoreTimer.Save(&save));
            utility::Timer::ResetConnectedTimers();
            test::MemoryLoad load(save.bytes);
            ASSERT_TRUE(o->m_StoreTimer.Load(&load));
            ASSERT_TRUE(o->m_StoreTimer.IsConnected());
        }
        SetAITime(3.0f);
        recorder.events.clear();
        // The 6 s given here replace the kind's 4 s, and the id changes from 1 to 2, while the
        // object itself stays the same.
        EXPECT_EQ(Put(seen, About(e, 2), c.options, 6.0f), o);
        EXPECT_EQ(memory->FindByEntity(seen, e), o);
        EXPECT_EQ(o->GetData().m_Id, 2);
        EXPECT_EQ(o->m_StoreTime, 6.0f);
        EXPECT_EQ(o->m_EntityKey, e->GetEntityId());
        EXPECT_FALSE(o->m_StoreTimer.IsConnected());
        EXPECT_EQ(o->m_StoreTimer.GetStartTime(), c.storeStart);
        EXPECT_EQ(o->m_SeenTimer.GetStartTime(), c.seenStart);
        EXPECT_EQ(recorder.Count(MEMORY_EVENT_STORED), c.stored);
        ASSERT_EQ(o->GetData().m_Positions.Size(), c.positions);
        if (c.positions > 0)
        {
            EXPECT_EQ(o->GetData().m_Positions[0], e->GetPositionRef());
        }
        // This kind lacks F_HASH_OBJECTS, so its objects keep a hash of 0 through the refresh.
        EXPECT_EQ(o->m_Hash, 0u);
        if (c.loadedTimer)
        {
            EXPECT_EQ(utility::Timer::NumConnectedTimers(), 0u);
            utility::Timer::SyncConnectedTimers();
        }
        // Each case starts from an empty register; the entities of earlier cases live on in the
        // fixture, which is why the ids keep counting up.
        memory->Clear();
    }
}

TEST_F(MemoryTest, DescriptionsHashAndCompareByTheirMeaningOnly)
{
    // The two descriptions say the same but reach it by different steps, so their unused bytes may
    // differ. Equality and hash have to agree on what counts, or equal descriptions would give
    // different fingerprints.
    Object* e = Entity(5);
    Data a = About(e, 3, 0x10);
    a.m_Name = "abcdefgh";
    a.m_Name = "ab"; // leaves old characters behind the terminator
    a.m_Positions.PushBack(Vector3(1.0f, 2.0f, 3.0f));
    Data b = About(e, 3, 0x10);
    b.m_Name = "ab";
    b.m_Positions.PushBack(Vector3(9.0f, 9.0f, 9.0f));
    b.m_Positions.Clear(); // a stale slot past the count
    b.m_Positions.PushBack(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.Hash(), b.Hash());
    b.m_Values.PushBack(0.0f);
    EXPECT_FALSE(a == b) << "an extra value, even a zero, counts";
    EXPECT_NE(a.Hash(), b.Hash());
    EXPECT_EQ(Data().Hash(), 0u) << "the CRC of zeros from 0 without a final xor";

    // Positions enter the fingerprint of a positional kind; huge coordinates do no harm.
    const uint32_t points = Kind("points", MemoryManager::F_HASH_OBJECTS | MemoryManager::F_HAS_POSITION);
    Data p;
    p.m_Positions.PushBack(Vector3(1e30f, -1e30f, 0.5f));
    Put(points, p);
    const uint32_t h1 = memory->GetRegister(points).m_Hash;
    Data q;
    q.m_Positions.PushBack(Vector3(2.0f, 0.0f, 0.0f));
    Put(points, q);
    EXPECT_NE(memory->GetRegister(points).m_Hash, h1);
}

// A kind described again (a second configuration block, a script) changes in place: the registers
// and the objects they hold keep reading it, and a bound kind keeps its game id and game flags.
TEST_F(MemoryTest, AKindDescribedAgainChangesInPlaceUnderItsRegisters)
{
    // The 0x4000 set through the game register has to outlive the new description, while the 0x100
    // in the new flags has to be dropped. The result is the old flags with 0x4000 added.
    const uint32_t flags = MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON;
    const uint32_t reg = Kind("again", flags, 5, 4.0f);
    kinds->SetGameReg("again", 9);
    kinds->SetGameRegFlags(9, 0x4000);
    const Dscr* before = kinds->Get(reg);
    MObject* held = Put(reg, About(Entity(1)));
    ASSERT_NE(held, nullptr);

    Dscr d;
    d.dwFlags = flags | 0x100; // a game-only bit no key may set
    d.nMaxObjects = 2;
    d.fDefaultStoreTime = 7.0f;
    // The name passed in lies inside the descriptor that is being rewritten, so the call must not
    // lose the text while it replaces the rest; the check of the name below covers this.
    const Dscr* again = kinds->RegisterObjectDscr(before->Name.Get(), d);
    EXPECT_EQ(again, before);
    EXPECT_EQ(again->dwRegister, reg);
    EXPECT_STREQ(again->Name.Get(), "again");
    EXPECT_EQ(again->nMaxObjects, 2);
    EXPECT_EQ(again->dwGameReg, 9);
    EXPECT_EQ(again->dwFlags, flags | 0x4000u);
    EXPECT_EQ(memory->GetRegister(reg).m_Dscr, again);
    EXPECT_EQ(held->m_Dscr, again);
    EXPECT_EQ(held->m_Dscr->fDefaultStoreTime, 7.0f);
    EXPECT_EQ(Put(reg, About(Entity(2)))->m_Dscr, again);
    // With the limit now 2, the held object and the new one fill the register exactly and neither
    // is evicted.
    EXPECT_EQ(Size(reg), 2u);
}

TEST_F(MemoryTest, NamesAndRegistersPastTheLimitAreRefused)
{
    ::Vesk::test::LogLines log;
    Data d;
    MObject* first = memory->StoreByName("scripted_kind", &d);
    ASSERT_NE(first, nullptr) << "a new name gets a kind with default rules";
    EXPECT_EQ(memory->StoreByName("scripted_kind", &d)->m_Owner, memory.get());
    EXPECT_EQ(memory->StoreByName("", &d), nullptr);
    // A name in the shared cache that no kind describes has no register.
    const uint32_t bare = kinds->GetRegs()->GetCache().GetReg("named_only");
    EXPECT_FALSE(memory->EnsureRegister(bare));
    EXPECT_TRUE(log.Contains("WARNING: Memory register"));
    EXPECT_EQ(memory->StoreInRegister(bare, &d, 0, -1.0f), nullptr);
    // Each new name takes one register, so counting from the cache's present size up to
    // MAX_REGISTERS uses up what is left. The name in the cache without a kind takes up a register
    // too.
    for (uint32_t i = kinds->GetRegs()->GetCache().Size(); i < MemoryManager::MAX_REGISTERS; ++i)
        ASSERT_NE(memory->StoreByName(("k" + std::to_string(i)).c_str(), &d), nullptr) << i;
    EXPECT_EQ(memory->StoreByName("one_too_many", &d), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Memory kind <one_too_many> refused"));
    // Registers are numbered from 0, so 127 is the last one and 128 the first to be refused.
    EXPECT_FALSE(memory->EnsureRegister(128));
    EXPECT_FALSE(memory->EnsureRegister(VESK_INVALID));
    EXPECT_EQ(memory->StoreInRegister(200, &d, 0, -1.0f), nullptr);
    // Game kinds exist only where RegisterGameKinds was called, which this fixture never does, so
    // a store by game id finds no register and returns null.
    EXPECT_EQ(memory->Store(MEMORY_BODY, &d), nullptr) << "no game kinds in this manager";
    EXPECT_EQ(memory->FindById(500, 0), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Memory register 128 is past the 128 registers"));
}

TEST_F(MemoryTest, TheGameKindsShareTheAlertDescription)
{
    KavrelMemoryManager game(&manager);
    game.RegisterGameKinds();
    const uint32_t r10 = game.GetGameRegister(MEMORY_ALERT);
    // Two game ids lead to one register, so whatever is stored under either is found under both;
    // the shared descriptor itself carries game id 10.
    EXPECT_EQ(r10, game.GetGameRegister(MEMORY_ALERT_2));
    ASSERT_NE(game.Get(r10), nullptr);
    EXPECT_STREQ(game.Get(r10)->Name.Get(), "alert");
    EXPECT_EQ(game.Get(r10)->dwGameReg, 10);
    EXPECT_EQ(game.Get(r10)->dwFlags, 0u);
    EXPECT_EQ(game.Get(game.GetGameRegister(MEMORY_STRANGE_BODY))->dwFlags, 0xE073u);
    EXPECT_FLOAT_EQ(game.Get(game.GetGameRegister(MEMORY_BODY))->fSynchronizeSpeed, 25.0f);

    // A game memory stores by kind id.
    BaseMemory* m = game.NewMemory();
    ASSERT_NE(m, nullptr);
    Data d = About(Entity(3));
    MObject* body = m->Store(MEMORY_BODY, &d);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(m->FindByEntity(game.GetGameRegister(MEMORY_BODY), d.m_EntityData), body);
    EXPECT_NE(body->m_Hash, 0u);
    // The memory came from this manager's NewMemory and is handed back before the manager goes out
    // of scope at the end of the test. The body pointer is not used after this.
    game.ReleaseMemory(m);
}

TEST_F(MemoryTest, PastThePoolObjectsComeFromTheDynamicSpace)
{
    const uint32_t many = Kind("many", 0);
    // The pool's count is shared by all memories, so the test compares with the number at its
    // start instead of expecting 0 at the end.
    const uint32_t before = MObject::NumPooled();
    std::vector<MObject*> stored;
    // Stores 20 objects more than the pool can hold. The pool's count stops at POOL_SIZE, yet
    // every store still gives an object.
    for (int32_t i = 0; i < int32_t(BaseMemory::POOL_SIZE) + 20; ++i)
        stored.push_back(Put(many, About(nullptr, i)));
    for (MObject* o : stored)
        ASSERT_NE(o, nullptr);
    EXPECT_EQ(MObject::NumPooled(), BaseMemory::POOL_SIZE);
    // Clear gives the pooled objects back at once; unlike the objects dropped by a singleton
    // store, they need no Update before the count falls.
    memory->Clear();
    EXPECT_EQ(Size(many), 0u);
    EXPECT_EQ(MObject::NumPooled(), before);
}

TEST_F(MemoryTest, ObjectsTakeTheirEntitysPositionAndTheirTexts)
{
    const uint32_t plain = Kind("plain", 0);
    PlacedObject* e = Entity(4);
    e->Place(Vector3(5.0f, 6.0f, 7.0f));
    MObject* o = Put(plain, About(e), BaseMemory::STORE_ADD_POSITION);
    ASSERT_EQ(o->m_Data.m_Positions.Size(), 1);
    EXPECT_FLOAT_EQ(o->m_Data.m_Positions[0].z, 7.0f);
    Data withPoint = About(e);
    withPoint.m_Positions.PushBack(Vector3(1.0f, 1.0f, 1.0f));
    // The plain kind does not reuse objects per entity, so this is a second object about the same
    // entity and the first keeps its own position.
    MObject* p = Put(plain, withPoint, BaseMemory::STORE_ADD_POSITION);
    EXPECT_EQ(p->m_Data.m_Positions.Size(), 1) << "a position given stays alone";
    // The flags are written as binary digits without leading zeros, 0x5 as 101, and a value of 0
    // leaves nothing after the label. A channel is printed with its sign.
    EXPECT_STREQ(memory->GetFlagsText(plain, 0x5).Get(), "flags: 101");
    EXPECT_STREQ(memory->GetFlagsText(plain, 0).Get(), "flags: ");
    EXPECT_STREQ(memory->GetChannelText(plain, -2).Get(), "channel: -2");
}

} // namespace
} // namespace Vesk::kavrel::ai
