/*
 * Drives the AI manager through its component slots, script handles, message queue, frame thread
 * and service thread. Fake factories put recording or failing components into the slots, while
 * Manager subclasses override HandleMessage, PostMessage or the frame calls to capture what passes
 * through and then, where needed, forward to the base. The frame tests let a real AI thread run
 * between BeginFrame and WaitFrame. Most service thread tests call Process and UpdateAsync by hand
 * with a fake clock, so that their passes are repeatable. The tests share process-wide state:
 * g_Released, the Job clock, the random seed and the block counts of the dynamic space, which is
 * why they reset it or compare against a baseline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/MSpace.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Script/ScriptBinding.h"
#include "support/FatalTrap.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using utility::Variant;

// The level as the manager reads it.
class FakeLevel : public ILevel
{
public:
    float GetLevelTime() const override { return time; }
    const char* GetMissionName() const override { return nullptr; }
    // A plain float without a lock: the frame test writes it between WaitFrame and BeginFrame,
    // while no pass is running on the AI thread.
    float time = 0.0f;
};

// Records the order in which components go.
std::vector<uint32_t> g_Released;

// Reports whatever id it was built with, so a factory can also make it lie about its class.
class RecordingComponent : public IComponent
{
public:
    RecordingComponent(Manager* m, uint32_t id) : IComponent(m), m_Id(id) {}
    // Runs when the owner deletes the component, so g_Released can be read only after the manager
    // has been destroyed.
    ~RecordingComponent() override { g_Released.push_back(m_Id); }
    uint32_t GetClassId() const override { return m_Id; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    uint32_t m_Id;
};

// Initialize reports failure, and GetName supplies the text that the manager's warning must quote.
class FailingComponent : public RecordingComponent
{
public:
    using RecordingComponent::RecordingComponent;
    bool Initialize() override { return false; }
    const char* GetName() const override { return "failing part"; }
};

class RecordingFactory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* m, uint32_t id) override { return new RecordingComponent(m, id); }
};

// The manager is never initialized here: construction fills the slots and destruction alone gives
// the order.
TEST(AIManager, ComponentsGoByPriorityHighestIdFirst)
{
    // Every test that uses a recording component appends to this global list, so leftovers have to
    // go first.
    g_Released.clear();
    RecordingFactory factory;
    {
        Manager manager(&factory);
    }
    // All 33 ids, the highest priority number first and descending ids within a priority. 23 to 0
    // have priority 5, 30 to 8 have 4, 25 to 5 have 3, then come 31 with 2, 20 with 1, and 32 and
    // 17 with 0. A change of priority in the component table moves an id in this list.
    const std::vector<uint32_t> expected = {23, 22, 7,  4,  3,  2,  1,  0,  30, 29, 28, 27, 26, 24, 21, 16, 8,
                                            25, 19, 18, 15, 14, 13, 12, 11, 10, 9,  6,  5,  31, 20, 32, 17};
    EXPECT_EQ(g_Released, expected);
}

// Replaces slot 7 alone; the other ids get their real components from the base factory.
class FailingFactory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* m, uint32_t id) override
    {
        if (id == 7)
            return new FailingComponent(m, id);
        return ComponentFactory::CreateComponent(m, id);
    }
};

TEST(AIManager, AComponentThatFailsToInitializeIsNamedAndKept)
{
    // Components read their configuration files as they start: a file system without files.
    RootServer server;
    test::LogLines log;
    FakeLevel level;
    FailingFactory factory;
    Manager manager(&factory);
    // One failed component does not fail the manager: Initialize still returns true, and the
    // failure shows up in the log only.
    EXPECT_TRUE(manager.Initialize(&level));
    manager.Shutdown(); // the log is read once the threads have stopped
    EXPECT_TRUE(log.Contains("WARNING: Can't initialize component failing part"));
    // Without data files the components that read their configuration fail as well: only the failing
    // part's own line is counted.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l)
                            { return l.find("Can't initialize component failing part") != std::string::npos; }),
              1);
    // The failed component keeps its slot, so a lookup by id still finds an object after a failed
    // start.
    EXPECT_NE(manager.GetComponentSlot(7), nullptr);
}

TEST(AIManager, EverySlotHoldsTheClassOfItsId)
{
    Manager manager;
    // Walks past the last component up to the size of the slot array: slots from NUM_COMPONENTS on
    // must be empty.
    for (uint32_t id = 0; id < MAX_COMPONENTS; ++id)
    {
        IComponent* c = manager.GetComponentSlot(id);
        if (id >= NUM_COMPONENTS)
        {
            EXPECT_EQ(c, nullptr) << id;
            continue;
        }
        // ASSERT rather than EXPECT, because the lines below dereference the component.
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(c->GetClassId(), id);
        EXPECT_STREQ(c->GetName(), ComponentFactory::GetInfo(id).name);
        EXPECT_EQ(ComponentFactory::GetInfo(id).priority, ComponentFactory::Get()->GetPriority(id)) << id;
    }
    // An id just past the table gets a placeholder entry, so GetInfo can be used for messages
    // about bad ids.
    EXPECT_STREQ(ComponentFactory::GetInfo(NUM_COMPONENTS).name, "unknown");
    EXPECT_STREQ(manager.GetComponentSlot(16)->GetName(), "memory manager");
    EXPECT_NE(manager.GetComponent<ServiceThread>(), nullptr);
    EXPECT_NE(manager.GetComponent<ConditionsSystem>(), nullptr);
    // At least one id for each priority from 0 to 5. Ids 17 and 32 share priority 0, which is why
    // they come last in the destruction order.
    struct Case
    {
        uint32_t id, priority;
    } cases[] = {{17, 0}, {32, 0}, {20, 1}, {31, 2}, {5, 3}, {8, 4}, {23, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(ComponentFactory::Get()->GetPriority(c.id), c.priority) << c.id;
    // 33 is one past the highest component id, 32. CreateComponent raises a fatal error there,
    // unlike GetInfo, which answers with a placeholder.
    EXPECT_FATAL(ComponentFactory::Get()->CreateComponent(&manager, 33), "(NULL)");
}

// The table of the classes above the manager: an id nobody registered, an id past the table and a
// second creator for an id are assertions that name what is wrong, and change nothing.
IComponent* CreateRecordingTaskSystem(Manager* m)
{
    return new RecordingComponent(m, COMPONENT_TASK_SYSTEM_MANAGER);
}

// A second function for the same id. Only its different address matters to Register, which has to
// tell it from the first creator.
IComponent* CreateOtherRecordingTaskSystem(Manager* m)
{
    return new RecordingComponent(m, COMPONENT_ACTOR_MANAGER);
}

// Refused calls and accepted ones are interleaved, so each check also shows that the refusal
// before it left the table as it was.
TEST(AIManager, ComponentCreatorsRefuseWhatTheyCannotServe)
{
    RecordingFactory factory;
    Manager manager(&factory);
    ComponentCreators creators;
    // Two things are checked: the text of the assertion, which carries the id 25 and its name, and
    // through the inner EXPECT the null that Create returns if control comes back.
    EXPECT_FATAL(EXPECT_EQ(creators.Create(&manager, COMPONENT_TASK_SYSTEM_MANAGER), nullptr),
                 "no creator registered for component 25 (TaskSystemManager)");
    EXPECT_FATAL(EXPECT_FALSE(creators.Register(NUM_COMPONENTS, &CreateRecordingTaskSystem)),
                 "classId < NUM_COMPONENTS");
    EXPECT_FATAL(EXPECT_FALSE(creators.Register(COMPONENT_TASK_SYSTEM_MANAGER, nullptr)), "creator != NULL");
    // The null creator above was not stored, so the first real registration below still finds the
    // id free.
    EXPECT_EQ(creators.Find(COMPONENT_TASK_SYSTEM_MANAGER), nullptr);

    EXPECT_TRUE(creators.Register(COMPONENT_TASK_SYSTEM_MANAGER, &CreateRecordingTaskSystem));
    // Registering the same creator again succeeds; only a different creator for a taken id is
    // refused.
    EXPECT_TRUE(creators.Register(COMPONENT_TASK_SYSTEM_MANAGER, &CreateRecordingTaskSystem));
    EXPECT_FATAL(EXPECT_FALSE(creators.Register(COMPONENT_TASK_SYSTEM_MANAGER, &CreateOtherRecordingTaskSystem)),
                 "a second creator for component 25 (TaskSystemManager)");
    IComponent* made = creators.Create(&manager, COMPONENT_TASK_SYSTEM_MANAGER);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), COMPONENT_TASK_SYSTEM_MANAGER);
    // Create hands the component to its caller and does not put it into a slot of the manager, so
    // it has to be deleted here.
    delete made;
    EXPECT_EQ(creators.Find(COMPONENT_ACTOR_MANAGER), nullptr);
}

// A factory whose component of slot 32 answers another class id.
class WrongClassFactory : public RecordingFactory
{
public:
    IComponent* CreateComponent(Manager* m, uint32_t id) override
    {
        // 31 is a valid id of another component. The check is therefore met by a mismatch between
        // slot and class, not by an id out of range.
        return new RecordingComponent(m, id == COMPONENT_SERVICE_THREAD ? 31 : id);
    }
};

TEST(AIManager, AComponentOfAnotherClassInItsSlotIsRefused)
{
    WrongClassFactory factory;
    Manager manager(&factory);
    // Construction accepts the wrong component; the mismatch is caught on typed access, where a
    // cast to ServiceThread would otherwise yield a pointer to the wrong class.
    EXPECT_FATAL(manager.GetComponent<ServiceThread>(), "component->GetClassId() == ");
    // Destroying a null manager has to be harmless.
    IManager::Destroy(nullptr);
}

// Checks the layout of the statistics record first, then how flags map to state conditions.
TEST(AIManager, StatisticsAndStateConditions)
{
    Manager manager;
    // Statistics 0 to 4 receive 10 to 14, so each value tells which statistic it came from.
    for (uint32_t c = 0; c < 5; ++c)
        manager.AddStatistic(c, int32_t(10 + c));
    EXPECT_NE(manager.AddStatistic(15, 1), nullptr);
    // Prefilled with values that GetStatistics has to overwrite, except the 77 in front, which
    // shows that the first element is left alone.
    uint32_t record[7] = {77, 1, 1, 1, 1, 1, 1};
    manager.GetStatistics(record);
    // After the untouched first element come statistics 0, 1, 4, 3 and 2, in that order, and then
    // 0 in place of the prefilled 1. The order is not that of the ids: statistic 4 with its 14
    // sits before statistic 3 with its 13.
    const uint32_t expected[7] = {77, 10, 11, 14, 13, 12, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(record[i], expected[i]) << i;
    manager.SetFlags(Manager::F_CONDITION_0 | Manager::F_CONDITION_1 | Manager::F_CONDITION_2);
    EXPECT_TRUE(manager.GetStateCondition(0));
    EXPECT_TRUE(manager.GetStateCondition(2));
    EXPECT_FALSE(manager.GetStateCondition(3));
    // SetFlags replaces the whole set instead of adding to it, so condition 0 goes off although
    // nobody cleared it.
    manager.SetFlags(Manager::F_CONDITION_1);
    EXPECT_FALSE(manager.GetStateCondition(0));
    EXPECT_TRUE(manager.GetStateCondition(1));
}

// A handle combines a slot index and a generation. Releasing an object makes its old handle stale,
// even when the slot is used again for another object.
TEST(AIManager, ScriptHandlesOfObjectsThatWentAwayAreRefused)
{
    Manager manager;
    ScriptHandleTable& table = manager.GetScriptHandles();
    ::Vesk::ILuaObject a, b;
    const uint32_t ha = table.Acquire(&a);
    // An object that already has a handle gets the same one back, not a second slot.
    EXPECT_EQ(table.Acquire(&a), ha);
    EXPECT_EQ(table.Resolve(ha), &a);
    // Two Acquires are undone by a single Release: handles are not counted per caller.
    table.Release(&a);
    EXPECT_EQ(table.Resolve(ha), nullptr);
    const uint32_t hb = table.Acquire(&b); // the same slot, a new generation
    EXPECT_NE(hb, ha);
    EXPECT_EQ(table.Resolve(ha), nullptr);
    EXPECT_EQ(table.Resolve(hb), &b);
    // An arbitrary number and 0 both resolve to null, so a script may pass any value without
    // reaching an object.
    EXPECT_EQ(table.Resolve(0x12345678u), nullptr);
    EXPECT_EQ(table.Resolve(0), nullptr);

    // Slot 0 used and given back until its generation wraps: its handles stay real ones.
    table.Release(&b);
    // 0x10000 cycles, that is 65536, are enough to carry a 16-bit generation once around.
    for (uint32_t i = 0; i < 0x10000u; ++i)
    {
        const uint32_t h = table.Acquire(&a);
        // In slot 0 the index bits are all zero, so a generation of 0 would make the whole handle
        // 0, the value that stands for no object. The wrap must therefore skip that generation.
        ASSERT_NE(h, 0u) << "cycle " << i;
        // Proves that the released slot is taken again in each cycle; otherwise the loop would not
        // wear out a single generation.
        ASSERT_EQ(h & ScriptHandleTable::INDEX_MASK, 0u);
        ASSERT_EQ(table.Resolve(h), &a) << "cycle " << i;
        table.Release(&a);
    }
}

// The register a condition lives in is not its constant. Reordering the registrations changes
// these numbers for whatever addresses registers directly.
TEST(AIManager, TheActorConditionsFollowTheirRegistrationOrder)
{
    Manager manager;
    auto* conditions = manager.GetComponent<ConditionsSystem>();
    // The component is initialized directly, without starting the manager and its threads.
    ASSERT_TRUE(conditions->Initialize());
    // Each row maps a constant to its register: bool constant 16 lives in register 13, and float
    // constants 5 and 4 are swapped into registers 4 and 5.
    struct Case
    {
        RegsMap* map;
        uint32_t constant, reg;
    } cases[] = {
        {conditions->GetActorBoolMap(), 16, 13}, // SOUND_COMBAT
        {conditions->GetActorBoolMap(), 10, 22}, // ENEMY_INFO_READY_TO_FIRE
        {conditions->GetActorBoolMap(), 53, 53}, {conditions->GetActorFloatMap(), 5, 4},
        {conditions->GetActorFloatMap(), 4, 5},  {conditions->GetActorIntMap(), 2, 2},
        {conditions->GetActorStringMap(), 8, 5}, {conditions->GetActorStringMap(), 5, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.map->Get(c.constant), c.reg) << c.constant;
    logic::Conditions* regs = conditions->NewConditions(0);
    ASSERT_NE(regs, nullptr);
    EXPECT_EQ(regs->NumFloats(), 25u);
    EXPECT_EQ(regs->NumInts(), 3u);
    EXPECT_EQ(regs->NumStrings(), 11u);
    // Register 13 is the one bool constant 16 maps to above; a new set starts with it false.
    EXPECT_FALSE(regs->GetBool(13));
    // The destructor is called by hand and the memory then goes back through lgc_delete. A plain
    // delete would hand the block to the wrong allocator.
    regs->~Conditions();
    logic::lgc_delete(regs);
}

// ---- the queue ----------------------------------------------------------------------------

class QueueManager : public Manager
{
public:
    // Notes the id before the base class handles the message, so handled holds the order of
    // dispatch.
    bool HandleMessage(Message& message) override
    {
        handled.push_back(message.msgId);
        // Posts from inside a dispatch, which lets a test see whether the new message joins the
        // running dispatch or the next one.
        if (message.msgId == 1000)
            PostMessage(1001, nullptr, nullptr);
        return Manager::HandleMessage(message);
    }
    std::vector<uint32_t> handled;
};

// Blocks still in use: allocations made minus allocations given back. Tests compare the difference
// between two calls, not the absolute number.
uint32_t DynamicBlocks()
{
    return utility::GetDynamicSpace()->GetNumAlloc() - utility::GetDynamicSpace()->GetNumDispose();
}

TEST(AIMessages, TheSixtyFifthMessageMovesTheQueueIntoItsReserve)
{
    QueueManager manager;
    // Taken once the manager exists, so that only the queue can change the count.
    const uint32_t blocks = DynamicBlocks();
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_TRUE(manager.PostMessage(2000 + i, nullptr, nullptr));
    EXPECT_EQ(manager.GetNumQueuedMessages(), 64u);
    EXPECT_EQ(DynamicBlocks(), blocks) << "64 messages fit in the inner array";
    // Id 2064 is the 65th message, since the loop stopped at 2063. The move to the reserve costs
    // one block.
    ASSERT_TRUE(manager.PostMessage(2064, nullptr, nullptr));
    EXPECT_EQ(DynamicBlocks(), blocks + 1) << "the 65th takes the reserve";
    manager.DispatchMessages();
    ASSERT_EQ(manager.handled.size(), 65u);
    // The ids must come out as 2000 to 2064 without a gap, which shows that the move copied the
    // first 64 messages in order.
    for (uint32_t i = 0; i < 65; ++i)
        EXPECT_EQ(manager.handled[i], 2000 + i);
    EXPECT_EQ(manager.GetNumQueuedMessages(), 0u);
}

TEST(AIMessages, TheReserveGrowsPastItsFirstHundredAndTwentyEight)
{
    QueueManager manager;
    // 200 messages go past the 64 of the inner array and also past the 128 of the first reserve,
    // so the reserve must grow while it holds messages.
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_TRUE(manager.PostMessage(3000 + i, nullptr, nullptr));
    manager.DispatchMessages();
    ASSERT_EQ(manager.handled.size(), 200u);
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(manager.handled[i], 3000 + i);
}

TEST(AIMessages, APostFromAHandlerWaitsForTheNextDispatch)
{
    QueueManager manager;
    manager.PostMessage(1000, nullptr, nullptr);
    manager.DispatchMessages();
    EXPECT_EQ(manager.handled, std::vector<uint32_t>{1000});
    // Message 1001 was posted while 1000 was being handled and is still queued. This keeps a
    // handler that posts again from prolonging one dispatch without end.
    EXPECT_EQ(manager.GetNumQueuedMessages(), 1u);
    manager.DispatchMessages();
    EXPECT_EQ(manager.handled, (std::vector<uint32_t>{1000, 1001}));
}

// The messages of a departing object, through the queue's own removal.
class PurgeManager : public QueueManager
{
public:
    // Goes around PostMessage to choose the subject freely, and gives each message one allocated
    // payload, so that a payload lost or freed twice shows in the block count.
    bool Queue(uint32_t id, const void* subject)
    {
        Message m;
        m.msgId = id;
        m.subject = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, subject);
        auto* data = utility::new_dynamic<MsgStringData>();
        data->text = "x";
        m.data = Variant::MakePointer(Variant::VARIANT_TYPE_MSG_DATA, data);
        // The caller of PushBack holds the queue's lock. The payload is allocated before it is
        // taken, so the spin lock covers the push alone.
        ScopedSpinLock lock(m_Messages.LockWord());
        return m_Messages.PushBack(m);
    }
    bool UsesReserve() { return m_Messages.UsesReserve(); }
};

TEST(AIMessages, RemovalKeepsTheOrderAndReturnsToTheInnerArray)
{
    // Taken before the manager exists, because the last check compares after its destruction.
    const uint32_t before = DynamicBlocks();
    {
        PurgeManager manager;
        int gone = 0, other = 0;
        // 67 messages are three more than the inner array holds. Ids 3, 30 and 60 belong to the
        // departing object, so removal leaves exactly 64. The gaps near the start, middle and end
        // show whether the remaining messages close up in order.
        for (uint32_t i = 0; i < 67; ++i)
            ASSERT_TRUE(manager.Queue(i, (i == 3 || i == 30 || i == 60) ? &gone : &other));
        EXPECT_TRUE(manager.UsesReserve());
        // Only the address of the subject identifies the messages to remove; the object itself is
        // not looked at.
        manager.OnEvent(AI_EVENT_OBJECT_DESTROYED, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, &gone),
                        Variant::MakeDWORD(0));
        EXPECT_EQ(manager.GetNumQueuedMessages(), 64u);
        EXPECT_FALSE(manager.UsesReserve());
        // One payload block for each remaining message. The reserve block is gone, and so are the
        // payloads of the three removed messages.
        EXPECT_EQ(DynamicBlocks(), before + 64);
        manager.DispatchMessages();
        ASSERT_EQ(manager.handled.size(), 64u);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < 67; ++i)
            if (i != 3 && i != 30 && i != 60)
                expected.push_back(i);
        EXPECT_EQ(manager.handled, expected);
        // Handling the 64 messages has freed their payloads.
        EXPECT_EQ(DynamicBlocks(), before);
        // Destruction with messages still queued gives each payload back once.
        for (uint32_t i = 0; i < 70; ++i)
            manager.Queue(i, &other);
    }
    EXPECT_EQ(DynamicBlocks(), before);
}

// A manager that knows one player entity and one actor entity, and keeps what it is handed.
class LookupManager : public QueueManager
{
public:
    // Poses the address of an int as a player. It works because the overridden lookups below
    // answer by address and no player is ever read.
    LookupManager()
    {
        m_Player[0] = reinterpret_cast<Player*>(&playerRecord);
        m_NumPlayers = 1;
    }
    // Does not call the base, so the payloads stay alive in kept and have to be released by this
    // class or by the test.
    bool HandleMessage(Message& message) override
    {
        kept.push_back(message);
        return true;
    }
    ~LookupManager() override
    {
        for (Message& m : kept)
            ReleasePayloads(m);
        // The stand-in player is not one the manager made: it must not free it.
        m_Player[0] = nullptr;
        m_NumPlayers = 0;
    }

    // These ints serve only for their distinct addresses; their values do not matter.
    int playerRecord = 0, playerObject = 0, actorObject = 0, actorRecord = 0;
    int playerEntity = 0, actorEntity = 0, unknownEntity = 0;
    std::vector<Message> kept;

    BaseEntity* E(int& e) { return reinterpret_cast<BaseEntity*>(&e); }

protected:
    BaseEntity* GetPlayerEntity(const Player*) const override
    {
        return reinterpret_cast<BaseEntity*>(const_cast<int*>(&playerEntity));
    }
    Object* GetPlayerObject(Player*) const override
    {
        return reinterpret_cast<Object*>(const_cast<int*>(&playerObject));
    }
    // Fills asObject only when the entity is the known actor. For others it returns null and
    // leaves the output untouched.
    Actor* FindActorOf(BaseEntity* entity, Object** asObject) const override
    {
        if (entity != reinterpret_cast<const BaseEntity*>(&actorEntity))
            return nullptr;
        *asObject = reinterpret_cast<Object*>(const_cast<int*>(&actorObject));
        return reinterpret_cast<Actor*>(const_cast<int*>(&actorRecord));
    }
};

// Each row posts one message and checks how PostMessage turns the raw entity and payload pointers
// into typed variants, or refuses them when a needed lookup fails.
TEST(AIMessages, MessagesAreBuiltFromTheirPostersArguments)
{
    LookupManager m;
    test::LogLines log;
    constexpr int32_t OBJ = Variant::VARIANT_TYPE_OBJECT, DW = Variant::VARIANT_TYPE_DWORD,
                      MD = Variant::VARIANT_TYPE_MSG_DATA, B = Variant::VARIANT_TYPE_BOOL,
                      UP = Variant::VARIANT_TYPE_UNSAFE_PTR, ACT = Variant::VARIANT_TYPE_ACTOR;
    RecieveDamageInfo damage;
    damage.kind4cc = MakeFourCC('K', 'N', 'I', 'F');
    const BulletEffectInfo bullet = BulletEffectInfo::FromPoints(Vector3(0, 0, 0), Vector3(0, 0, 10));
    ZoneInfo zone;
    zone.pZoneName = "yard";
    zone.value = 3;
    HitInfo hit;
    // Only the entity is filled in here; the actor that belongs to it has to be looked up when the
    // message is posted.
    hit.pBaseActor = m.E(m.actorEntity);
    hit.word = 9;
    SwitchLightInfo light;
    light.lightId = 12;
    // An array that is not const, because the entity parameter is a pointer to non-const and
    // reinterpret_cast cannot remove const.
    char zoneName[] = "gate";
    struct Case
    {
        uint32_t id;
        BaseEntity* entity;
        const void* payload;
        // Expected result of PostMessage. When it is false, nothing may reach the handler and the
        // columns after it are not read.
        bool queued;
        int32_t subject, data;
        // Compared only for subjects of type OBJ and UP; rows of other subject types leave it
        // null.
        const void* subjectPointer;
    } cases[] = {
        {MSG_BEGIN_CHANGE_CLOTH, m.E(m.unknownEntity), nullptr, false, 0, 0, nullptr},
        {MSG_BEGIN_CHANGE_CLOTH, m.E(m.playerEntity), reinterpret_cast<void*>(5), true, OBJ, DW,
         &m.playerObject},
        {MSG_PLAYER_SET_FORM, m.E(m.playerEntity), "guard", true, OBJ, MD, &m.playerObject},
        {MSG_REGISTER_WEAR_FORM, reinterpret_cast<BaseEntity*>(uintptr_t(4)), "guard", true, DW, MD, nullptr},
        {MSG_APPEAR_ENTITY, m.E(m.unknownEntity), reinterpret_cast<void*>(2), true, UP, DW, &m.unknownEntity},
        {MSG_RECEIVE_DAMAGE, m.E(m.playerEntity), &damage, false, 0, 0, nullptr},
        {MSG_RECEIVE_DART, m.E(m.actorEntity), &damage, true, OBJ, MD, &m.actorObject},
        {MSG_ACTOR_KILLED, m.E(m.actorEntity), nullptr, true, OBJ, DW, &m.actorObject},
        {MSG_HUD_SCREEN, nullptr, nullptr, true, OBJ, B, nullptr},
        {MSG_HUD_SCREEN, m.E(m.unknownEntity), &zone, true, OBJ, B, nullptr},
        {MSG_GLOBAL_ALERT, m.E(m.unknownEntity), nullptr, true, B, DW, nullptr},
        {MSG_BULLET_EFFECT, nullptr, &bullet, true, OBJ, MD, nullptr},
        {MSG_BULLET_EFFECT, m.E(m.unknownEntity), &bullet, false, 0, 0, nullptr},
        {MSG_BULLET_EFFECT, m.E(m.actorEntity), &bullet, true, OBJ, MD, &m.actorObject},
        {MSG_BULLET_EFFECT, m.E(m.playerEntity), &bullet, true, OBJ, MD, &m.playerObject},
        {MSG_PLAYER_LEAVE_ZONE, m.E(m.playerEntity), &zone, true, OBJ, MD, &m.playerObject},
        {MSG_HIDE_BODY, m.E(m.unknownEntity), &zone, true, UP, B, &m.unknownEntity},
        {MSG_SET_STATE, reinterpret_cast<BaseEntity*>(uintptr_t(2)), nullptr, true, DW, B, nullptr},
        {MSG_END_TAKEDOWN_BLOCK, m.E(m.playerEntity), m.E(m.unknownEntity), false, 0, 0, nullptr},
        {MSG_BEGIN_TAKEDOWN_BLOCK, m.E(m.playerEntity), m.E(m.actorEntity), true, OBJ, ACT, &m.playerObject},
        {MSG_PLAYER_HIT_ACTOR, m.E(m.playerEntity), &hit, true, OBJ, MD, &m.playerObject},
        {MSG_END_LOCKPICK, m.E(m.unknownEntity), nullptr, false, 0, 0, nullptr},
        {MSG_SWITCH_LIGHT, nullptr, &light, true, B, MD, nullptr},
        {MSG_SWITCH_LIGHT, m.E(m.unknownEntity), &light, true, B, MD, nullptr},
        {MSG_ENABLE_ZONE, reinterpret_cast<BaseEntity*>(zoneName), reinterpret_cast<void*>(1), true, MD, DW,
         nullptr},
        {999, reinterpret_cast<BaseEntity*>(uintptr_t(7)), nullptr, true, DW, DW, nullptr},
    };
    for (const Case& c : cases)
    {
        m.kept.clear();
        EXPECT_EQ(m.PostMessage(c.id, c.entity, c.payload), c.queued) << c.id;
        m.DispatchMessages();
        // ASSERT, because kept[0] is read below.
        ASSERT_EQ(m.kept.size(), c.queued ? 1u : 0u) << c.id;
        if (!c.queued)
            continue;
        // A reference into kept, so it is valid only until the clear at the end of the loop body.
        IManager::Message& got = m.kept[0];
        EXPECT_EQ(got.subject.Type, c.subject) << c.id;
        EXPECT_EQ(got.data.Type, c.data) << c.id;
        if (c.subject == OBJ || c.subject == UP)
        {
            EXPECT_EQ(got.subject.GetPointer(), c.subjectPointer) << c.id;
        }
        if (c.id == MSG_PLAYER_SET_FORM)
        {
            EXPECT_STREQ(static_cast<IManager::MsgStringData*>(got.data.GetMsgData())->text.Get(), "guard");
        }
        if (c.id == MSG_PLAYER_LEAVE_ZONE)
        {
            auto* info = static_cast<IManager::MsgZoneInfo*>(got.data.GetMsgData());
            EXPECT_STREQ(info->name.Get(), "yard");
            EXPECT_EQ(info->value, 3);
        }
        if (c.id == MSG_PLAYER_HIT_ACTOR)
        {
            auto* info = static_cast<HitInfo*>(got.data.GetMsgData());
            // The poster gave only the entity; the queued copy carries the actor that FindActorOf
            // returned for it, beside the fields copied unchanged.
            EXPECT_EQ(static_cast<void*>(info->pActor), static_cast<void*>(&m.actorRecord));
            EXPECT_EQ(info->word, 9u);
            EXPECT_EQ(info->szLength, uint32_t(sizeof(HitInfo)));
        }
        if (c.id == MSG_BEGIN_TAKEDOWN_BLOCK)
        {
            // Here the payload was itself an entity and has been replaced by its actor record.
            EXPECT_EQ(got.data.GetPointer(), static_cast<void*>(&m.actorRecord));
        }
        if (c.id == MSG_RECEIVE_DART)
        {
            EXPECT_EQ(static_cast<RecieveDamageInfo*>(got.data.GetMsgData())->kind4cc,
                      MakeFourCC('K', 'N', 'I', 'F'));
        }
        if (c.id == MSG_BEGIN_CHANGE_CLOTH)
        {
            // The pointer value itself is the payload: the 5 cast to a pointer arrives as the
            // number 5.
            EXPECT_EQ(got.data.GetDWORD(), 5u);
        }
        if (c.id == MSG_HUD_SCREEN)
        {
            // The payload is reduced to whether it was null, so the zone passed in the second row
            // counts only as true.
            EXPECT_EQ(got.data.GetBool(), c.payload != nullptr);
        }
        if (c.id == MSG_SWITCH_LIGHT || c.id == MSG_GLOBAL_ALERT)
        {
            // For these messages the entity argument acts as a flag, and any non-null pointer
            // means true.
            EXPECT_EQ(got.subject.GetBool(), c.entity != nullptr) << c.id;
        }
        if (c.id == MSG_ENABLE_ZONE)
        {
            // The name passed in place of the entity was copied into string data, which the queue
            // owns, so the caller's buffer may go.
            EXPECT_STREQ(static_cast<IManager::MsgStringData*>(got.subject.GetMsgData())->text.Get(), "gate");
        }
        // Release comes before clear: the destructor releases whatever is left in kept, and a
        // message left there would be released twice.
        m.ReleasePayloads(got);
        m.kept.clear();
    }
    EXPECT_TRUE(log.Contains("WARNING: Lock-picking message 274 for an entity without an AI player"));
    // A hit whose entity has no actor is refused, although the posting player is known.
    HitInfo missed;
    missed.pBaseActor = m.E(m.unknownEntity);
    EXPECT_FALSE(m.PostMessage(MSG_PLAYER_HIT_ACTOR, m.E(m.playerEntity), &missed));
    // The two points differ by about 1.2e-7, too little to normalize. The direction is then the
    // plain difference, while the bullet above, 10 units long, gets a direction of length 1.
    const BulletEffectInfo close = BulletEffectInfo::FromPoints(Vector3(1, 1, 1), Vector3(1, 1, 1.0000001f));
    EXPECT_FLOAT_EQ(close.direction.z, 1.0000001f - 1.0f);
    EXPECT_FLOAT_EQ(bullet.direction.z, 1.0f);
    EXPECT_EQ(m.FindPlayer(m.E(m.playerEntity)), reinterpret_cast<Player*>(&m.playerRecord));
    EXPECT_EQ(m.FindPlayer(m.E(m.unknownEntity)), nullptr);
}

// SendMessage by name: what reaches PostMessage.
class SendManager : public QueueManager
{
public:
    // Keeps the bare pointers and does not forward to the base, so nothing is queued. The tests
    // compare the pointer values without following them.
    bool PostMessage(uint32_t id, BaseEntity* entity, const void* payload) override
    {
        posts.push_back({id, entity, payload});
        return true;
    }
    struct Post
    {
        uint32_t id;
        BaseEntity* entity;
        const void* payload;
    };
    std::vector<Post> posts;
};

// Covers the step from script arguments to the parameters of PostMessage: names match without
// regard to case, and each argument's type is checked before anything is posted.
TEST(AIMessages, ScriptsSendByNameWithoutCase)
{
    SendManager manager;
    test::LogLines log;
    int entity = 0;
    const Variant object = Variant::MakePointer(Variant::VARIANT_TYPE_LUA_OBJECT, &entity);
    const Variant none;
    struct Case
    {
        const char* name;
        Variant a, b;
        // 1 for a message that was posted, 0 for a refused one, and -1 for a state name that is
        // not known.
        int32_t result;
        // 0 marks a row after which posts must be empty.
        uint32_t id;
        uintptr_t payload;
    } cases[] = {
        {"msg_global_alert", Variant::MakeBool(true), none, 1, MSG_GLOBAL_ALERT, 0},
        {"MSG_SET_STATE", Variant::MakeString("state_grenades"), Variant::MakeBool(true), 1, MSG_SET_STATE,
         1},
        {"MSG_SET_STATE", Variant::MakeString("STATE_PANIC"), Variant::MakeBool(true), -1, 0, 0},
        {"MSG_DISAPPEAR_ENTITY", object, Variant::MakeInt(5), 1, MSG_DISAPPEAR_ENTITY, 5},
        {"MSG_APPEAR_ENTITY", object, Variant::MakeInt(2), 1, MSG_APPEAR_ENTITY, 2},
        {"Msg_Begin_Wait", object, none, 1, MSG_BEGIN_WAIT, 0},
        // A wrong argument type is refused, not read as another type.
        {"MSG_APPEAR_ENTITY", object, Variant::MakeString("2"), 0, 0, 0},
        {"MSG_HIDE_BODY", Variant::MakeInt(3), Variant::MakeBool(true), 0, 0, 0},
        {"MSG_START_DECAMOUFLAGE_ACTION", object, none, 0, 0, 0},
        {"MSG_NO_SUCH_THING", none, none, 0, 0, 0},
        {"MSG_RECEIVE_DAMAGE", Variant::MakePointer(Variant::VARIANT_TYPE_LUA_OBJECT, nullptr),
         Variant::MakeString("KNIF"), 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        manager.posts.clear();
        EXPECT_EQ(manager.SendMessage(c.name, c.a, c.b, Variant(), Variant()), c.result) << c.name;
        ASSERT_EQ(manager.posts.size(), c.id != 0 ? 1u : 0u) << c.name;
        if (c.id != 0)
        {
            EXPECT_EQ(manager.posts[0].id, c.id) << c.name;
            // Numbers and flags travel inside the pointer: the integer 5 arrives as address 5 and
            // true as 1.
            EXPECT_EQ(uintptr_t(manager.posts[0].payload), c.payload) << c.name;
        }
    }
    // Arguments are counted from 1 after the message name, so the string "2" passed as b is
    // argument 2.
    EXPECT_TRUE(log.Contains("WARNING: SendMessage <MSG_APPEAR_ENTITY>: argument 2 is not an integer"));
    EXPECT_TRUE(log.Contains("WARNING: SendMessage <MSG_HIDE_BODY>: argument 1 is not an object"));
    EXPECT_TRUE(log.Contains("WARNING: SendMessage: message <MSG_NO_SUCH_THING> can't be sent by name"));
    // That row also has a null entity, yet the missing vector is what gets reported: the argument
    // types are checked before the entity.
    EXPECT_TRUE(log.Contains("WARNING: SendMessage <MSG_RECEIVE_DAMAGE>: argument 3 is not a vector"));
    // With the vector supplied, the same call gets as far as the entity and is refused there.
    EXPECT_EQ(manager.SendMessage(
                  "MSG_RECEIVE_DAMAGE", Variant::MakePointer(Variant::VARIANT_TYPE_LUA_OBJECT, nullptr),
                  Variant::MakeString("KNIF"), Variant::MakeVector3(Vector3(1, 0, 0)), Variant()),
              0);
    EXPECT_TRUE(log.Contains("WARNING: SendMessage <MSG_RECEIVE_DAMAGE>: no entity"));
    EXPECT_EQ(manager.SendMessage("MSG_RECEIVE_DAMAGE", object, Variant::MakeString("KNIF"),
                                  Variant::MakeVector3(Vector3(1, 0, 0)), Variant()),
              1);
    EXPECT_EQ(manager.posts.back().id, uint32_t(MSG_RECEIVE_DAMAGE));
    EXPECT_EQ(manager.SendMessage("MSG_SET_STATE", Variant::MakeString("STATE_SUBORDINATE"),
                                  Variant::MakeBool(false), Variant(), Variant()),
              1);
    // The state name has become a number in the entity parameter, and false has become a null
    // payload.
    EXPECT_EQ(uintptr_t(manager.posts.back().entity), uintptr_t(STATE_SUBORDINATE));
    EXPECT_EQ(manager.posts.back().payload, nullptr);
}

// ---- the AI thread ------------------------------------------------------------------------

class FrameManager : public Manager
{
public:
    // Called by BeginFrame on the caller's own thread, which is why syncs can be a plain int.
    void Update(float dt) override
    {
        ++syncs;
        Manager::Update(dt);
    }
    // Waits for the pass in flight before raising the flag, so a pass that starts afterwards is a
    // late one and is counted as such.
    bool Shutdown() override
    {
        WaitFrame();
        shuttingDown = true;
        return Manager::Shutdown();
    }
    // Runs on the AI thread. The counters and flags that the test thread reads while a pass may be
    // running are atomic.
    void UpdateAsync(float dt) override
    {
        if (shuttingDown)
            latePasses.fetch_add(1);
        passInProgress = true;
        if (slowPass)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Script code on the AI thread asks for the wait: it must not wait for this pass.
        WaitFrame();
        passes.fetch_add(1);
        // A plain float: the test reads it after WaitFrame, when the pass that wrote it has ended.
        lastTime = GetAITime();
        passInProgress = false;
        Manager::UpdateAsync(dt);
    }
    bool HandleMessage(Message& message) override
    {
        ++handled;
        return Manager::HandleMessage(message);
    }
    std::atomic<int> passes{0};
    std::atomic<int> latePasses{0};
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> passInProgress{false};
    // Set before Initialize starts the thread, so it needs no atomic.
    bool slowPass = false;
    int syncs = 0;
    int handled = 0;
    float lastTime = 0.0f;
};

// One thread drives frames while another posts. Each BeginFrame must give one Update and one pass,
// and no accepted message may be lost.
TEST(AIFrame, AHundredFramesWhileAnotherThreadPosts)
{
    RootServer server; // the components read their files as they start
    test::LogLines log;
    FakeLevel level;
    FrameManager manager;
    ASSERT_TRUE(manager.Initialize(&level));
    manager.WaitFrame(); // the first returns at once
    EXPECT_EQ(manager.passes.load(), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    // The queue is emptied only at the end, so the poster stops at a bound the AI's dynamic
    // space holds however fast it runs against the frames.
    std::thread poster(
        [&]
        {
            while (!stop.load() && posted.load() < 2000)
            {
                // Counts only the posts that were accepted, so the total can be compared with the
                // handled messages.
                if (manager.PostMessage(4000, nullptr, nullptr))
                    posted.fetch_add(1);
                std::this_thread::yield();
            }
        });
    for (int frame = 0; frame < 100; ++frame)
    {
        // The wait has to come before the write to level.time, which the AI thread may read during
        // a pass.
        manager.WaitFrame();
        EXPECT_FALSE(manager.passInProgress.load());
        level.time = float(frame);
        manager.BeginFrame(0.033f);
    }
    stop = true;
    // Joined before the totals are compared, so that no post arrives after the count is read.
    poster.join();
    manager.WaitFrame();
    EXPECT_EQ(manager.passes.load(), 100);
    EXPECT_EQ(manager.syncs, 100);
    // The last of the 100 frames set the level time to 99, and the pass of that same frame must
    // have seen it.
    EXPECT_FLOAT_EQ(manager.lastTime, 99.0f);
    EXPECT_EQ(IManager::Get(), &manager);
    manager.BeginFrame(0.033f);
    manager.WaitFrame();
    // Dispatches on the test thread while no pass runs and the poster has ended, so handled needs
    // no lock.
    manager.DispatchMessages();
    EXPECT_EQ(manager.handled, posted.load());
    ASSERT_TRUE(manager.Shutdown());
    EXPECT_TRUE(log.Contains("AI thread started"));
    EXPECT_TRUE(log.Contains("AI thread stopped"));
    manager.WaitFrame(); // after the thread has stopped, at once
}

TEST(AIFrame, ASecondBeginFrameWaitsForThePassAndShutdownWaitsForItToo)
{
    RootServer server; // the components read their files as they start
    test::LogLines log;
    // A worker slow to start its first pass must not let the wait of the shutdown slip in
    // between that pass and the next: no pass may run once the components shut down.
    for (int round = 0; round < 10; ++round)
    {
        FakeLevel level;
        FrameManager manager;
        // Only the first round has a slow pass, which makes the second BeginFrame really block.
        // The other nine leave the timing to chance.
        manager.slowPass = round == 0;
        ASSERT_TRUE(manager.Initialize(&level));
        manager.BeginFrame(0.01f);
        manager.BeginFrame(0.01f); // blocks on the first pass
        // When the second BeginFrame returns, the first pass is over, but the second may be at any
        // point, hence at least 1.
        EXPECT_GE(manager.passes.load(), 1);
        EXPECT_EQ(manager.syncs, 2);
        ASSERT_TRUE(manager.Shutdown());
        // Exactly 2: the shutdown neither drops the pass that was started last nor lets another
        // one begin.
        EXPECT_EQ(manager.passes.load(), 2);
        EXPECT_EQ(manager.latePasses.load(), 0) << round;
    }
    EXPECT_TRUE(log.Contains("AI thread stopped"));
}

TEST(AIFrame, DestructionReleasesTheCurrentManager)
{
    RootServer server; // the components read their files as they start
    FakeLevel level;
    {
        FrameManager manager;
        manager.Initialize(&level);
        manager.BeginFrame(0.01f);
        manager.WaitFrame();
        EXPECT_EQ(IManager::Get(), &manager);
        manager.Shutdown();
    }
    // The global pointer must be cleared along with the manager, otherwise Get would return a dead
    // object.
    EXPECT_EQ(IManager::Get(), nullptr);
}

// ---- the service thread -------------------------------------------------------------------

struct Results : IAsyncCallback
{
    // Reads the result during the call and stores the integer itself, with -1 for another type, so
    // nothing depends on the variant living on.
    void OnAsyncResult(uint32_t kind, uint32_t request, const Variant* result) override
    {
        calls.push_back({kind, request, result->Type == Variant::VARIANT_TYPE_INT ? result->GetInt() : -1});
    }
    struct Call
    {
        uint32_t kind, request;
        int32_t value;
    };
    std::vector<Call> calls;
};

// A worker that finishes on a chosen step. A step count of 0 means that it never finishes, which
// keeps it in the queue for counting.
class Job : public IAsyncWorker
{
public:
    Job(uint32_t request, IAsyncCallback* cb, uint32_t stepsToFinish, uint32_t result = ASYNC_FINISHED)
        : IAsyncWorker(7, request, cb), m_Steps(stepsToFinish), m_Finish(result)
    {
    }
    uint32_t ServiceUpdate(Variant* result) override
    {
        ++runs;
        // Moves the fake clock forward inside the step, so the thread sees the step as having
        // taken that long.
        if (g_StepCost > 0.0f)
            g_Now += g_StepCost;
        // With m_Steps at 2, the first call lowers it to 1 and is unfinished, and the second
        // lowers it to 0 and finishes. The test for 0 comes first, because decrementing an
        // unsigned 0 would wrap around.
        if (m_Steps == 0 || --m_Steps > 0)
            return ASYNC_NOT_FINISHED;
        *result = Variant::MakeInt(int32_t(GetRequest()) * 10);
        return m_Finish;
    }
    // Static, because the clock callback is a lambda without captures and can reach only static
    // data.
    static float g_Now;
    static float g_StepCost;
    uint32_t runs = 0;

private:
    uint32_t m_Steps;
    uint32_t m_Finish;
};
float Job::g_Now = 0.0f;
float Job::g_StepCost = 0.0f;

class ServiceThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Job::g_Now = 0.0f;
        Job::g_StepCost = 0.0f;
        ServiceThread::SetClock([] { return Job::g_Now; });
        // The manager is built but not initialized, so no worker thread runs and the tests decide
        // when a pass happens.
        m_Manager = std::make_unique<Manager>();
        m_Thread = m_Manager->GetComponent<ServiceThread>();
    }
    // Drops the job pointers without releasing them, since each test releases its own references.
    // The manager goes while the fake clock is still installed.
    void TearDown() override
    {
        m_Jobs.clear();
        m_Manager.reset();
        ServiceThread::SetClock(nullptr);
    }
    Job* Add(uint32_t request, uint16_t priority, uint32_t steps, IAsyncCallback* cb = nullptr,
             uint32_t finish = ASYNC_FINISHED)
    {
        Job* job = utility::new_dynamic<Job>(request, cb, steps, finish);
        job->SetPriority(priority);
        // Keeps the job readable after the thread has finished or cancelled it, so runs can be
        // checked later.
        job->AddRef(); // the test's own reference
        m_Jobs.push_back(job);
        // Comes last, because a running worker may step the job as soon as it is added.
        m_Thread->AddWorker(job);
        return job;
    }
    std::unique_ptr<Manager> m_Manager;
    ServiceThread* m_Thread = nullptr;
    std::vector<Job*> m_Jobs;
};

// An urgent job in the queue makes normal jobs run only now and then, drawn from the seeded
// generator.
TEST_F(ServiceThreadTest, UrgentJobsThinTheOthersWithTheSeededGenerator)
{
    SeedRand(12345);
    Add(0, IAsyncWorker::PRIORITY_URGENT, 0);
    std::vector<Job*> normal;
    for (uint32_t i = 0; i < 20; ++i)
        normal.push_back(Add(i + 1, IAsyncWorker::PRIORITY_NORMAL, 0));
    const int passes = 200;
    for (int p = 0; p < passes; ++p)
        m_Thread->Process();
    EXPECT_EQ(m_Jobs[0]->runs, uint32_t(passes));
    uint32_t runs = 0;
    for (Job* j : normal)
        runs += j->runs;
    // One pass in twenty on average: 200 expected of 4000 chances.
    EXPECT_GT(runs, 120u);
    EXPECT_LT(runs, 300u);
    // The same seed gives the same passes.
    std::vector<uint32_t> first;
    for (Job* j : normal)
        first.push_back(j->runs);
    // Repeating the draws works only because no job here ever finishes: the queue holds the same
    // jobs in the same order in both halves.
    SeedRand(12345);
    for (Job* j : normal)
        j->runs = 0;
    m_Jobs[0]->runs = 0;
    for (int p = 0; p < passes; ++p)
        m_Thread->Process();
    for (size_t i = 0; i < normal.size(); ++i)
        EXPECT_EQ(normal[i]->runs, first[i]);
    for (Job* j : m_Jobs)
        j->Release();
}

// Without urgent jobs the normal ones run in each pass, and the low ones are thinned by the
// presence of normal ones.
TEST_F(ServiceThreadTest, NormalJobsAloneAllRunAndLowOnesLoseHalfBesideThem)
{
    SeedRand(7);
    for (uint32_t i = 0; i < 10; ++i)
        Add(i, IAsyncWorker::PRIORITY_NORMAL, 0);
    for (uint32_t i = 0; i < 10; ++i)
        Add(100 + i, IAsyncWorker::PRIORITY_LOW, 0);
    for (int p = 0; p < 100; ++p)
        m_Thread->Process();
    uint32_t low = 0;
    for (uint32_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(m_Jobs[i]->runs, 100u);
        low += m_Jobs[10 + i]->runs;
    }
    // Ten low jobs over 100 passes have 1000 chances, and about half should run; the limits leave
    // 100 on either side of 500.
    EXPECT_GT(low, 400u);
    EXPECT_LT(low, 600u);
    for (Job* j : m_Jobs)
        j->Release();
}

// Thinning depends on what else is queued, not on the low priority itself: alone, each job runs in
// all 20 passes.
TEST_F(ServiceThreadTest, LowJobsAloneAreNotThinned)
{
    SeedRand(3);
    for (uint32_t i = 0; i < 10; ++i)
        Add(i, IAsyncWorker::PRIORITY_LOW, 0);
    for (int p = 0; p < 20; ++p)
        m_Thread->Process();
    for (Job* j : m_Jobs)
        EXPECT_EQ(j->runs, 20u);
    for (Job* j : m_Jobs)
        j->Release();
}

TEST_F(ServiceThreadTest, ThePassEndsWhenAFinishedStepRunsOverBudget)
{
    Job::g_StepCost = 0.15f; // two finishing steps exceed 0.2 s
    for (uint32_t i = 0; i < 4; ++i)
        Add(i, IAsyncWorker::PRIORITY_NORMAL, 1);
    // The clock reads 0.15 after the first finished step, within 0.2, and 0.30 after the second,
    // which ends the pass with two jobs left over.
    m_Thread->Process();
    uint32_t ran = 0;
    for (Job* j : m_Jobs)
        ran += j->runs;
    EXPECT_EQ(ran, 2u);
    // Exactly at the budget is not over it.
    for (Job* j : m_Jobs)
        j->Release();
    m_Jobs.clear();
    // The new manager is built before the assignment destroys the old one. The pointer to the
    // service thread belonged to the old manager and has to be fetched again.
    m_Manager = std::make_unique<Manager>();
    m_Thread = m_Manager->GetComponent<ServiceThread>();
    Job::g_Now = 0.0f;
    Job::g_StepCost = 0.1f;
    for (uint32_t i = 0; i < 4; ++i)
        Add(i, IAsyncWorker::PRIORITY_NORMAL, 1);
    m_Thread->Process();
    ran = 0;
    for (Job* j : m_Jobs)
        ran += j->runs;
    // Steps of 0.1 reach 0.1, then 0.2, which is not over the budget, then 0.3, which is. Three
    // jobs run.
    EXPECT_EQ(ran, 3u);
    // Steps that do not finish are not measured: every one of them runs.
    Job::g_Now = 0.0f;
    for (uint32_t i = 0; i < 4; ++i)
        Add(10 + i, IAsyncWorker::PRIORITY_URGENT, 1000);
    // Four steps of 0.1 add up to 0.4, twice the budget, yet the pass goes on because none of them
    // finished.
    m_Thread->Process();
    for (uint32_t i = 4; i < 8; ++i)
        EXPECT_EQ(m_Jobs[i]->runs, 1u);
    for (Job* j : m_Jobs)
        j->Release();
}

// Follows four jobs to their ends: one with a result, one finished without a result, and two
// cancelled through their callback.
TEST_F(ServiceThreadTest, FinishedJobsAreHandedBackAndCancelledOnesDropped)
{
    Results mine, theirs;
    Add(1, IAsyncWorker::PRIORITY_NORMAL, 1, &mine);
    Add(2, IAsyncWorker::PRIORITY_NORMAL, 1, &mine, ASYNC_FINISHED_NO_RESULT);
    Add(3, IAsyncWorker::PRIORITY_NORMAL, 2, &theirs);
    Add(4, IAsyncWorker::PRIORITY_NORMAL, 1000, &theirs);
    m_Thread->Process();
    // An event about "theirs" cancels their jobs; their callback is never called.
    m_Manager->OnEvent(AI_EVENT_OBJECT_DESTROYED, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, &theirs),
                       Variant::MakeDWORD(0));
    m_Thread->Process();
    // Results are handed out here, on the calling thread, not inside Process.
    m_Thread->UpdateAsync();
    // Job 2 had the same callback but finished without a result, so it makes no call.
    ASSERT_EQ(mine.calls.size(), 1u);
    EXPECT_EQ(mine.calls[0].kind, 7u);
    EXPECT_EQ(mine.calls[0].request, 1u);
    EXPECT_EQ(mine.calls[0].value, 10);
    EXPECT_TRUE(theirs.calls.empty());
    EXPECT_EQ(m_Thread->GetNumWorkers(), 0u);
    for (Job* j : m_Jobs)
        j->Release();
}

TEST_F(ServiceThreadTest, FortyJobsUseTheReserveUntilTheyAreFewerThanThirtyThree)
{
    Results results;
    for (uint32_t i = 0; i < 40; ++i)
    {
        // The first 8 jobs finish on their first step and the other 32 never do, so the pass
        // brings the count from 40 down to 32.
        Add(i, IAsyncWorker::PRIORITY_NORMAL, i < 8 ? 1 : 0, &results);
        // The inner array holds 32 jobs: index 32, the 33rd job, is the first to need the reserve.
        EXPECT_EQ(m_Thread->QueueUsesReserve(), i >= 32) << i + 1 << " jobs";
    }
    m_Thread->Process();
    m_Thread->UpdateAsync();
    EXPECT_EQ(results.calls.size(), 8u);
    EXPECT_EQ(m_Thread->GetNumWorkers(), 32u);
    EXPECT_FALSE(m_Thread->QueueUsesReserve());
    // Past its first 64 the reserve grows and keeps every job.
    for (uint32_t i = 40; i < 100; ++i)
        Add(i, IAsyncWorker::PRIORITY_NORMAL, 0, &results);
    m_Thread->Process();
    m_Thread->UpdateAsync();
    // The 32 jobs that were left plus the 60 new ones, none of which finishes.
    EXPECT_EQ(m_Thread->GetNumWorkers(), 92u);
    for (Job* j : m_Jobs)
        j->Release();
}

TEST_F(ServiceThreadTest, TheWorkerRunsPassesAndACallbackMayBroadcast)
{
    test::LogLines log;
    // Takes the fake clock away, since here a real worker thread does the passes.
    ServiceThread::SetClock(nullptr);
    ASSERT_TRUE(m_Thread->Initialize());
    struct Broadcaster : IAsyncCallback
    {
        Manager* manager = nullptr;
        std::atomic<int> calls{0};
        void OnAsyncResult(uint32_t, uint32_t, const Variant*) override
        {
            // An event while the worker may be in a pass: no deadlock.
            manager->OnEvent(AI_EVENT_PLAYER_REMOVED, Variant(), Variant());
            // Counted after the event has returned, so a total of 50 also shows that none of the
            // broadcasts got stuck.
            calls.fetch_add(1);
        }
    } callback;
    callback.manager = m_Manager.get();
    for (uint32_t i = 0; i < 50; ++i)
        Add(i, IAsyncWorker::PRIORITY_NORMAL, 3, &callback);
    // Bounded to 2000 rounds, so a lost job fails the check below instead of hanging the run.
    for (int step = 0; step < 2000 && callback.calls.load() < 50; ++step)
    {
        m_Thread->UpdateAsync();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(callback.calls.load(), 50);
    // Stops the worker before the log is read and the jobs are released, and before the local
    // callback goes out of scope.
    m_Thread->Shutdown();
    EXPECT_TRUE(log.Contains("AI Service Thread started"));
    EXPECT_TRUE(log.Contains("AI Service Thread stopped"));
    for (Job* j : m_Jobs)
        j->Release();
}

} // namespace
} // namespace Vesk::kavrel::ai
