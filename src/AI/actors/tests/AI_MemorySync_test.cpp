// The exchange between two memories: travel speed and radius, entity- and hash-sorted kinds,
// objects that are not passed on, singleton kinds by age, the switches and lists of any length.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/app/BaseEntity.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Data = BaseMemory::ObjectData;
using Dscr = MemoryManager::ObjectDscr;

// One notification as it arrived. The callback's second variant is dropped, and the object is a
// plain pointer this record does not own.
struct Heard
{
    int32_t event;
    MemoryObject* object;
    utility::Variant first;
};

// Keeps what a memory reports in order of arrival. Nothing empties the list between steps of a
// test, so a count covers everything heard since the fixture was built.
class Listener : public IMemoryListener
{
public:
    void OnMemoryChanged(int32_t event, MemoryObject* object, utility::Variant first, utility::Variant) override
    {
        heard.push_back({event, object, first});
    }
    int Count(int32_t event) const
    {
        int n = 0;
        for (const Heard& h : heard)
            n += h.event == event ? 1 : 0;
        return n;
    }
    std::vector<Heard> heard;
};

// Kinds whose objects are matched by their entity. They also hash their objects, which the
// entity-by-entity comparison test leaves out on purpose by building its own flags.
constexpr uint32_t ENTITY_KIND = MemoryManager::F_SYNCHRONIZE | MemoryManager::F_HAS_ENTITY |
                                 MemoryManager::F_SORT_ENTITY | MemoryManager::F_ENTITY_SINGLETON |
                                 MemoryManager::F_HASH_OBJECTS;
// Kinds without entities: two objects are the same when their hashes agree, so a test tells them
// apart by the parameter it stores.
constexpr uint32_t HASH_KIND =
    MemoryManager::F_SYNCHRONIZE | MemoryManager::F_HASH_OBJECTS | MemoryManager::F_HASH_SORT;

// Three memories share one manager of kinds, so a register number returned by Kind means the same
// in each of them. Each memory reports to the listener with its own index.
class MemorySyncTest : public ::testing::Test
{
protected:
    MemorySyncTest()
    {
        // The clock is shared by the whole process. It starts at 100 here and goes back to 0 in
        // the destructor, so the time a test advances does not leak into the next one.
        SetAITime(100.0f);
        kinds = std::make_unique<MemoryManager>(&manager);
        for (auto& m : memories)
            m = std::make_unique<BaseMemory>(kinds->GetRegs(), kinds.get());
        for (int i = 0; i < 3; ++i)
            memories[i]->SetListener(&listeners[i]);
    }
    ~MemorySyncTest() override
    {
        // Memories go first, while their listeners, the objects they point at and the kinds they
        // were built from still exist. Left to the members' own order, the listeners, declared
        // last, would be destroyed before the memories that were given their addresses.
        for (auto& m : memories)
            m.reset();
        objects.clear();
        kinds.reset();
        SetAITime(0.0f);
    }
    // Registers a kind and returns the register its objects live in. With the default speed of 10
    // and radius of 100, an object needs 10 seconds to travel as far as it may.
    uint32_t Kind(const char* name, uint32_t flags, float speed = 10.0f, float radius = 100.0f)
    {
        Dscr d;
        d.dwFlags = flags;
        d.fSynchronizeSpeed = speed;
        d.fSynchronizeRadius = radius;
        const Dscr* made = kinds->RegisterObjectDscr(name, d);
        EXPECT_NE(made, nullptr);
        return made->dwRegister;
    }
    // Gives an object with its own entity, both owned by the fixture. The vectors hold unique
    // pointers, so the returned address stays good when they grow, as they do for 300 objects in
    // the last test.
    Object* Entity(uint32_t id)
    {
        auto entity = std::make_unique<BaseEntity>();
        entity->m_UniqueID = id;
        // The object takes the entity's bare address before ownership moves into the vector.
        // Moving the unique pointer does not move the entity, so the address still holds.
        objects.push_back(std::make_unique<Object>(Object::OBJECT_TYPE_SCRIPT, entity.get(), &manager));
        entities.push_back(std::move(entity));
        return objects.back().get();
    }
    // Stores an object at the current AI time, making the register first if the memory has none.
    // Kinds without entities pass null and tell their objects apart by the parameter.
    MemoryObject* Put(int m, uint32_t reg, Object* entity, uint32_t param = 0)
    {
        EXPECT_TRUE(memories[m]->EnsureRegister(reg));
        Data d;
        d.m_EntityData = entity;
        d.m_Param = param;
        return memories[m]->StoreInRegister(reg, &d, BaseMemory::STORE_SILENT, -1.0f);
    }
    uint32_t Size(int m, uint32_t reg) const
    {
        // A memory that does not have the register counts as empty, so a size can be asked before
        // any exchange has made one.
        const auto* arr = memories[m]->FindRegister(reg);
        return arr != nullptr ? arr->Size() : 0u;
    }
    static void Advance(float seconds) { SetAITime(GetAITime() + seconds); }

    Manager manager;
    std::vector<std::unique_ptr<BaseEntity>> entities;
    std::vector<std::unique_ptr<Object>> objects;
    std::unique_ptr<MemoryManager> kinds;
    std::unique_ptr<BaseMemory> memories[3];
    Listener listeners[3];
};

TEST_F(MemorySyncTest, AnObjectTravelsAtTheKindsSpeedAndNeverBeyondItsRadius)
{
    // Speed 10, radius 100, an object stored 2 s ago: it has travelled 20 units.
    struct Case
    {
        // At 20 units travelled, 15 is reached and 25 is not. 120 fails on both counts here, since
        // it is beyond the travelled 20 and beyond the radius of 100, so the radius gets its own
        // check after the loop.
        float distance;
        bool passes;
    } cases[] = {{15.0f, true}, {25.0f, false}, {120.0f, false}};
    const uint32_t reg = Kind("bodies", ENTITY_KIND);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        memories[0]->Clear();
        memories[1]->Clear();
        // The objects vector is not emptied between cases, so the ids run 1, 2, 3 and each case
        // stores a new entity.
        Put(0, reg, Entity(uint32_t(objects.size() + 1)));
        Advance(2.0f);
        ASSERT_TRUE(memories[1]->EnsureRegister(reg));
        EXPECT_EQ(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), &c.distance), c.passes);
        EXPECT_EQ(Size(1, reg), c.passes ? 1u : 0u);
    }
    // However old the object, 120 is past the radius.
    Advance(1000.0f);
    const float far = 120.0f;
    // The last case's object is still in the giver's register, as its exchange was refused. At
    // speed 10 and an age of 1002 seconds it could have travelled 10020 units, so only the radius
    // can refuse it now.
    EXPECT_FALSE(BaseMemory::CanPassOn(memories[0]->GetRegister(reg)[0], &far));
}

TEST_F(MemorySyncTest, OnlyTheEntitiesTheOtherLacksPassAndArriveMarkedWithTheGiversSeenTime)
{
    // The first memory stores at time 100, the second at 101, and they meet at 106. The shared
    // entity thus has a different age on each side, and must still not be exchanged.
    const uint32_t reg = Kind("bodies", ENTITY_KIND);
    Object* shared = Entity(1);
    Object* onlyFirst = Entity(2);
    Object* onlySecond = Entity(3);
    Put(0, reg, shared);
    MemoryObject* given = Put(0, reg, onlyFirst);
    Advance(1.0f);
    Put(1, reg, shared);
    Put(1, reg, onlySecond);
    Advance(5.0f);

    ASSERT_TRUE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
    // One call works in both directions: each side keeps its own two and gains the one it lacked.
    EXPECT_EQ(Size(0, reg), 3u);
    EXPECT_EQ(Size(1, reg), 3u);
    MemoryObject* arrived = memories[1]->FindByEntity(reg, onlyFirst);
    ASSERT_NE(arrived, nullptr);
    EXPECT_NE(arrived->m_Flags & MemoryObject::F_SYNCHRONIZED, 0u);
    // The copy keeps the giver's start time. Were it started afresh on arrival, an old sighting
    // would look new each time it was passed on.
    EXPECT_FLOAT_EQ(arrived->m_SeenTimer.GetStartTime(), given->m_SeenTimer.GetStartTime());
    // The shared body stayed where it was: it came by no exchange.
    EXPECT_EQ(memories[1]->FindByEntity(reg, shared)->m_Flags & MemoryObject::F_SYNCHRONIZED, 0u);
    // The giver hears event 2 naming the receiver's listener, the receiver event 3, once each.
    EXPECT_EQ(listeners[0].Count(MEMORY_EVENT_PASSED), 1);
    EXPECT_EQ(listeners[1].Count(MEMORY_EVENT_RECEIVED), 1);
    for (const Heard& h : listeners[0].heard)
        if (h.event == MEMORY_EVENT_PASSED)
        {
            EXPECT_EQ(h.first.Type, utility::Variant::VARIANT_TYPE_MEMORY_LISTENER);
            // The variant holds an untyped address, so it is compared with the listener's address
            // as the interface type.
            EXPECT_EQ(h.first.GetPointer(), static_cast<IMemoryListener*>(&listeners[1]));
        }
    // Now equal: nothing more to exchange.
    EXPECT_FALSE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
}

TEST_F(MemorySyncTest, HashSortedKindsExchangeByObjectHash)
{
    // The sides hold parameters {1, 2} and {2, 3}. With no entity to compare, the common 2 is
    // recognised by its hash, and both end with {1, 2, 3}.
    const uint32_t reg = Kind("points", HASH_KIND);
    Put(0, reg, nullptr, 1);
    Put(0, reg, nullptr, 2);
    Put(1, reg, nullptr, 2);
    Put(1, reg, nullptr, 3);
    Advance(1.0f);
    ASSERT_TRUE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
    EXPECT_EQ(Size(0, reg), 3u);
    EXPECT_EQ(Size(1, reg), 3u);
    EXPECT_TRUE(BaseMemory::Equals(memories[0]->GetRegister(reg), memories[1]->GetRegister(reg)));
}

TEST_F(MemorySyncTest, AKindThatForbidsRelaysKeepsWhatArrivedFromAThirdActor)
{
    // The first exchange passes, because the giver stored the object itself. The second is
    // refused, because the middle memory only has it from an exchange.
    const uint32_t reg = Kind("strange", ENTITY_KIND | BaseMemory::DSCR_SYNCH_NOT_PASSED_ON);
    Put(0, reg, Entity(7));
    Advance(1.0f);
    ASSERT_TRUE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
    ASSERT_EQ(Size(1, reg), 1u);
    // The third memory has the register beforehand, so the zero size below means that the object
    // was refused.
    ASSERT_TRUE(memories[2]->EnsureRegister(reg));
    Advance(1.0f);
    EXPECT_FALSE(BaseMemory::Synchronize(memories[1].get(), memories[2].get(), nullptr));
    EXPECT_EQ(Size(2, reg), 0u);
}

TEST_F(MemorySyncTest, SingletonKindsPassTheYoungerObjectWhateverTheSwitches)
{
    const uint32_t reg = Kind("alert", MemoryManager::F_SYNCHRONIZE | MemoryManager::F_SINGLETON);
    struct Case
    {
        // Seconds between the two stores. Ages 0.005 apart count as equal and nothing moves; at 1
        // second apart the younger object, parameter 2, replaces parameter 1 in the first memory.
        float apart;
        bool exchanged;
    } cases[] = {{0.005f, false}, {1.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.apart);
        memories[0]->Clear();
        memories[1]->Clear();
        Put(0, reg, nullptr, 1);
        Advance(c.apart);
        Put(1, reg, nullptr, 2);
        Advance(1.0f);
        // The younger one's owner gives nothing of the sorted kinds: a singleton still passes.
        memories[1]->SetSynchFlags(BaseMemory::SYNCH_F_NO_SORTED, true);
        EXPECT_EQ(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr), c.exchanged);
        memories[1]->ResetSynch();
        EXPECT_EQ(memories[0]->GetRegister(reg)[0]->m_Data.m_Param, c.exchanged ? 2u : 1u);
    }
}

TEST_F(MemorySyncTest, RegistersWithoutFingerprintsCompareEntityByEntity)
{
    // Sorted by entity, no fingerprint: the same count with another entity still differs.
    const uint32_t reg = Kind("seen", MemoryManager::F_SYNCHRONIZE | MemoryManager::F_HAS_ENTITY |
                                          MemoryManager::F_SORT_ENTITY | MemoryManager::F_ENTITY_SINGLETON);
    Object* shared = Entity(1);
    Put(0, reg, shared);
    Put(0, reg, Entity(2));
    Put(1, reg, shared);
    Put(1, reg, Entity(3));
    EXPECT_FALSE(BaseMemory::Equals(memories[0]->GetRegister(reg), memories[1]->GetRegister(reg)));
    Advance(1.0f);
    ASSERT_TRUE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
    EXPECT_TRUE(BaseMemory::Equals(memories[0]->GetRegister(reg), memories[1]->GetRegister(reg)));
    EXPECT_EQ(Size(0, reg), 3u);
}

TEST_F(MemorySyncTest, ASingletonReachesAnEmptyRegister)
{
    const uint32_t reg = Kind("alert", MemoryManager::F_SYNCHRONIZE | MemoryManager::F_SINGLETON);
    // Only the first memory is given the register, so there is no older object on the other side
    // to compare ages with.
    Put(0, reg, nullptr, 5);
    Advance(1.0f);
    ASSERT_TRUE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
    ASSERT_EQ(Size(1, reg), 1u);
    EXPECT_EQ(memories[1]->GetRegister(reg)[0]->m_Data.m_Param, 5u);
    // Both now hold it, of the same age: nothing more.
    EXPECT_FALSE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
}

TEST_F(MemorySyncTest, TheSwitchesAndBlocksStopOneDirection)
{
    const uint32_t reg = Kind("bodies", ENTITY_KIND);
    Put(0, reg, Entity(1));
    Put(1, reg, Entity(2));
    Advance(1.0f);
    // Both settings are on the first memory and together close both directions: the switch keeps
    // it from giving its sorted kinds, the block keeps it from receiving this one.
    memories[0]->SetSynchFlags(BaseMemory::SYNCH_F_NO_SORTED, true);
    memories[0]->SetSynchBlocked(reg, 0x2, true);
    EXPECT_FALSE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
    EXPECT_EQ(Size(0, reg), 1u);
    EXPECT_EQ(Size(1, reg), 1u);
    // Lifts the switch and the block together. The same call then succeeds with nothing else
    // changed, which shows that they alone had stopped it.
    memories[0]->ResetSynch();
    EXPECT_FALSE(memories[0]->IsReceiveBlocked(reg));
    EXPECT_EQ(memories[0]->GetSynchFlags(), 0u);
    EXPECT_TRUE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
    EXPECT_EQ(Size(0, reg), 2u);
}

TEST_F(MemorySyncTest, AMemoryWithoutTheRegisterGetsOneAndListsOfAnyLengthPass)
{
    const uint32_t reg = Kind("bodies", ENTITY_KIND);
    // Far more objects than a fixed list of 127 would hold.
    for (uint32_t i = 1; i <= 300; ++i)
        Put(0, reg, Entity(i));
    Advance(1.0f);
    // The other tests often make the receiver's register themselves. Here its absence is a
    // precondition, so the exchange has to create it.
    ASSERT_FALSE(memories[1]->HasRegister(reg));
    ASSERT_TRUE(BaseMemory::Synchronize(memories[0].get(), memories[1].get(), nullptr));
    EXPECT_EQ(Size(1, reg), 300u);
    // One event for each object, not one for the whole exchange.
    EXPECT_EQ(listeners[1].Count(MEMORY_EVENT_RECEIVED), 300);
}

} // namespace
} // namespace Vesk::kavrel::ai
