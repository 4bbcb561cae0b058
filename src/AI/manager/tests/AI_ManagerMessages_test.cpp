// The manager's message handlers on a manager with two players and an actor of its own: what
// each message changes, the messages that are dropped (and why), and the records, which never
// outlive their message.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerMessages.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/tasks/routine/AI_TaskDisable.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "AI/perception/AI_WearFormManager.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/MSpace.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using utility::Variant;
using Message = IManager::Message;

// Live blocks in the dynamic space: allocations minus disposals, so a record made and given back
// cancels out. The tests compare this with a count taken earlier to see that a message left
// nothing allocated.
uint32_t DynamicBlocks()
{
    return utility::GetDynamicSpace()->GetNumAlloc() - utility::GetDynamicSpace()->GetNumDispose();
}

// The zone manager's forms and visitors, and the wear forms, as far as the messages reach them.

// The Space's box query, answering the objects a test puts in it.
class Bodies : public IComponent, public ISpaceIndex
{
public:
    // Registers as an ordinary component of the manager and starts with nothing in the world. A
    // test fills the inside list itself.
    explicit Bodies(Manager* m) : IComponent(m) {}
    uint32_t GetClassId() const override { return COMPONENT_SPACE; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    int32_t InsertObject(Object*) override { return -1; }
    int32_t UpdateObject(Object*, int32_t id) override { return id; }
    void RemoveObject(Object*, int32_t) override {}
    // The box is stored but selects nothing: each listed object that passes the accept test is
    // written out in list order, until capacity is reached. The second test and the vector are
    // ignored, so a caller that relies on them gets no filtering here.
    uint32_t FindObjectsInBox(const Box3& box, Object** out, uint32_t capacity, ObjectTest accept, ObjectTest,
                              const Vector3&) override
    {
        // Kept so that a test can check the extents the handler asked for, since they have no
        // effect on the answer.
        lastBox = box;
        uint32_t n = 0;
        for (Object* o : inside)
            if (n < capacity && (accept == nullptr || (o->*accept)()))
                out[n++] = o;
        return n;
    }
    // No NPCs: the tests' objects are plain ones.
    int32_t FindNpcsInBox(const Box3&, Object**, int32_t) override { return 0; }
    int32_t FindActorsOnSegment(const Vector3&, const Vector3&, Object**, int32_t) override { return 0; }
    std::vector<Object*> inside;
    Box3 lastBox;
};

// Swaps in Bodies for the space component alone; every other class id goes to the base factory, so
// the remaining components are the real ones.
class Factory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* manager, uint32_t classId) override
    {
        switch (classId)
        {
        case COMPONENT_SPACE:
            return new Bodies(manager);
        default:
            return ComponentFactory::CreateComponent(manager, classId);
        }
    }
};

// Stands in for a declaration's own create function. The task carries the declaration's name, so a
// test can tell which declaration was picked without running the behaviour behind it.
IBaseTaskData* MakeTask(Actor* actor, TaskDeclaration* declaration)
{
    return new testkit::RecordingTask(actor, declaration, declaration->m_Name.Get(), nullptr);
}

// Opens up the actor state that the tests must set directly: the task system and conditions, the
// dead bit and the heading.
class TestActor : public Actor
{
public:
    using Actor::Actor;
    // Both pointers are borrowed. The fixture owns the two objects and destroys them after the
    // actor.
    void Use(TaskSystem* system, logic::Conditions* conditions)
    {
        m_TaskSystem = system;
        m_Conditions = conditions;
    }
    // Sets the dead bit and nothing else: no message is sent and no event is raised, so a test
    // sees only how the handlers treat an actor who is already dead.
    void Die() { m_BaseActorState.StateWord |= AS_DEAD; }
    void SetHeading(float radians) { m_Angle = radians; }
};

// A manager that takes the test's own actor, made beside the actor manager, for one of its.
class TestManager : public Manager
{
public:
    using Manager::Manager;
    // Resolves a message value to the test's own actor by comparing addresses, without following
    // the pointer. Any other value, and every value while own is null, goes to the real lookup.
    Actor* ActorOfValue(const Variant& value) const override
    {
        // An actor-tagged value holds an Actor address, while any other tag is compared as an
        // Object address. The two can differ for one actor when Object is not at its start, so the
        // comparison has to use the address that matches the tag.
        const void* as = value.Type == Variant::VARIANT_TYPE_ACTOR ? static_cast<const void*>(own)
                                                                    : static_cast<const Object*>(own);
        return own != nullptr && value.GetPointer() == as ? own : Manager::ActorOfValue(value);
    }
    Actor* own = nullptr;
};

// Each test gets a fresh task system, manager, actor and two players. The messages are handed
// straight to the manager, except in the queue test at the end.
class MessagesTest : public ::testing::Test
{
protected:
    // Builds from the bottom up: time, task declarations, conditions, manager, actor, players. The
    // actor needs the manager when it is constructed, and the task system and conditions straight
    // after.
    MessagesTest()
    {
        SetAITime(100.0f);
        SetAITimeStep(0.1f);
        VScriptSave::Block root(VScriptSave::Block::Root{});
        // Two declarations are enough: one to idle in and one for the dart to start. They differ
        // in name and cover priority only, 255 for TASK_IDLE and 1 for TASK_DIE.
        for (const char* name : {"TASK_IDLE", "TASK_DIE"})
        {
            VScriptSave::Block* block = root.NewBlock("Task", name);
            block->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
            block->NewKey("CoverPriority")->AddInt(std::string(name) == "TASK_DIE" ? 1 : 255);
            block->NewKey("LocalSinglethon")->AddBool(false);
        }
        ai::test::LoadedTree tree(root);
        system = TaskSystem::New();
        EXPECT_TRUE(system->Load("tasks", tree.block));
        // Must follow Load, which fills the declarations. From here a started task is a recording
        // one, until a test puts a real create function back.
        for (uint32_t i = 0; i < system->GetNumDeclarations(); ++i)
            system->GetDeclarationAt(i)->m_CreateTaskProc = &MakeTask;
        // The fixture drops its own reference as soon as the conditions have been built on the
        // cache, so it has no cache to release in the destructor.
        ConditionsRegCache* cache = ConditionsRegCache::New();
        conditions = std::make_unique<logic::Conditions>(cache);
        cache->Release();
        manager = std::make_unique<TestManager>(&factory);
        guardClient.SetName("guard_1");
        actor = std::make_unique<TestActor>(manager.get(), &guardClient);
        actor->Use(system, conditions.get());
        // The actor is made beside the actor manager, not by it, so without this link messages
        // about him would find no actor.
        manager->own = actor.get();
        manager->GetComponent<EventScriptSystem>()->Initialize();
        // Each client entity becomes a player. The lookups below then give the AI side of the same
        // two heroes, in the same order.
        for (BaseCombatActor& c : heroes)
            manager->AddPlayer(&c, nullptr, false, false);
        first = manager->FindPlayer(&heroes[0]);
        second = manager->FindPlayer(&heroes[1]);
        // Taken last, so that everything the setup allocated is part of the baseline. A count
        // equal to it after a message means the message's record went back.
        blocks = DynamicBlocks();
    }
    ~MessagesTest() override
    {
        // Reverse order of construction: the actor goes first because he points at the manager,
        // the task system and the conditions. The task system goes once nothing uses it any
        // longer.
        actor.reset();
        manager.reset();
        conditions.reset();
        TaskSystem::Delete(system);
        // The AI time is global, so it is put back for tests that run later in the same process.
        SetAITime(0.0f);
    }

    // Taking an Object pointer makes the compiler convert a player or an actor to its Object base
    // before the address loses its type. Null is allowed and gives an object-tagged null, which
    // some handlers read differently from an empty value.
    static Variant Of(Object* object) { return Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, object); }
    Variant OfActor() const { return Of(actor.get()); }
    // Converts to the MsgData base before the address goes into the untyped value, for the same
    // reason as with objects.
    static Variant Record(MsgData* record) { return Variant::MakePointer(Variant::VARIANT_TYPE_MSG_DATA, record); }
    // Records must come from the dynamic space: handling a message gives them back there, and
    // DynamicBlocks counts them there.
    template <class T> static T* New() { return utility::new_dynamic<T>(); }
    static RecieveDamageInfo* Damage(uint32_t kind, const Vector3& v)
    {
        auto* r = New<RecieveDamageInfo>();
        r->kind4cc = kind;
        r->damage = v;
        return r;
    }
    // Calls the handler directly, without the queue. The record in data is used up by the call
    // whether it returns true or false, so each call needs a new one.
    bool Handle(uint32_t id, Variant subject, Variant data = Variant())
    {
        Message m;
        m.msgId = id;
        m.subject = subject;
        m.data = data;
        return manager->HandleMessage(m);
    }
    // Gives an empty string when no task runs, so a string comparison fails cleanly instead of
    // receiving null.
    const char* CurrentTask() const
    {
        ITask* t = actor->GetCurrentTask();
        return t != nullptr ? t->GetDeclaration()->m_Name.Get() : "";
    }
    // The zones "yard" and "gate", the forms "guard" and "officer".
    ZoneManager& Zones()
    {
        // The names' order gives the ids the tests expect: zone yard is 0 and gate is 1, form
        // guard is 0 and officer is 1. The tree is local, so it lives only until the zones have
        // been configured from it.
        testkit::ZoneTree config({"yard", "gate"}, {"guard", "officer"});
        return testkit::ConfigureZones(*manager, config.root);
    }
    // The cast holds because Factory creates a Bodies for this slot.
    Bodies& Space() { return *static_cast<Bodies*>(manager->GetComponentSlot(COMPONENT_SPACE)); }
    EventScriptSystem& Events()
    {
        return *static_cast<EventScriptSystem*>(manager->GetComponentSlot(COMPONENT_EVENT_SCRIPT_SYSTEM));
    }

    ::Vesk::test::LogLines m_Log;
    // Declared before the manager, which is given its address, so it is destroyed after the
    // manager.
    Factory factory;
    // A plain pointer because the task system is made by New and has to go back through Delete,
    // which the destructor does.
    TaskSystem* system = nullptr;
    std::unique_ptr<logic::Conditions> conditions;
    std::unique_ptr<TestManager> manager;
    BaseCombatActor guardClient;
    BaseCombatActor heroes[2];
    BaseEntity props[3];
    std::unique_ptr<TestActor> actor;
    Player* first = nullptr;
    Player* second = nullptr;
    uint32_t blocks = 0;
};

// Each case must return false, log its own warning and leave the player's flags as they were. The
// manager's flags and its bullet list are checked once at the end, for all cases together.
TEST_F(MessagesTest, UnknownIdsWrongTagsAndWrongRecordsWarnAndDrop)
{
    // A real object that is neither a player nor an actor, so the cases using it get past any null
    // check and fail on what the object is.
    Object plain(Object::OBJECT_TYPE_SCRIPT, &props[0], manager.get());
    struct Case
    {
        uint32_t id;
        Variant subject, data;
        const char* warning;
    } cases[] = {
        {6, Variant::MakeDWORD(1), Record(New<IManager::MsgStringData>()), "WARNING: AI message 6 has no handler; dropped"},
        {300, Variant(), Variant(), "WARNING: AI message 300 has no handler; dropped"},
        {MSG_GLOBAL_ALERT, Variant::MakeDWORD(1), Variant(), "WARNING: AI message 81 dropped: no alert state"},
        {MSG_SET_STATE, Variant::MakeDWORD(STATE_GRENADES), Variant::MakeDWORD(1),
         "WARNING: AI message 129 dropped: no state"},
        // A record of another class, or of another size, is not read as the one expected.
        {MSG_PLAYER_SET_FORM, Of(first), Record(New<HitInfo>()), "WARNING: AI message 4 dropped: no form name"},
        {MSG_BULLET_EFFECT, Variant(),
         [] {
             // The right class with a wrong size: the length is overwritten with 12 after
             // construction, so only the size check can reject it.
             auto* r = New<BulletEffectInfo>();
             r->szLength = 12;
             return Record(r);
         }(),
         "WARNING: AI message 82 dropped: no bullet"},
        // Players, actors and objects that are not there.
        {MSG_FINISH_DECAMOUFLAGE_ACTION, Of(&plain), Variant::MakeDWORD(3),
         "WARNING: AI message 66 dropped: no player"},
        {MSG_HUD_SCREEN, Of(&plain), Variant::MakeBool(true), "WARNING: AI message 67 dropped: no player"},
        {MSG_BEGIN_LOCKPICK, Variant(), Variant::MakeDWORD(0), "WARNING: AI message 273 dropped: no player"},
        {MSG_END_LOCKPICK, Of(actor.get()), Variant::MakeDWORD(1), "WARNING: AI message 274 dropped: no player"},
        {MSG_BEGIN_LOCKPICK, Of(first), Variant::MakeBool(true), "WARNING: AI message 273 dropped: no lock"},
        {MSG_RECEIVE_DAMAGE, Of(first), Record(Damage(0, {})), "WARNING: AI message 33 dropped: no actor"},
        {MSG_RECEIVE_DART, OfActor(), Record(New<IManager::MsgStringData>()), "WARNING: AI message 512 dropped: no damage"},
        {MSG_PLAYER_HIT_ACTOR, Of(first), Record(New<HitInfo>()),
         "WARNING: AI message 257 dropped: the blow hit no actor"},
        {MSG_SWITCH_LIGHT, Variant::MakeBool(false), Record(New<ZoneInfo>()),
         "WARNING: AI message 288 dropped: no light"},
    };
    // All the records were allocated when the table was built, before the first message. The block
    // count therefore matches the baseline only after the last case.
    for (Case& c : cases)
    {
        const uint32_t before = first->GetFlags();
        // From here on c.data points at a record that has been given back, so only the id and the
        // warning text are used below.
        EXPECT_FALSE(Handle(c.id, c.subject, c.data)) << c.id;
        // The log keeps the lines of earlier cases. This works because no two cases expect the
        // same text, not even the two for message 273.
        EXPECT_TRUE(m_Log.Contains(c.warning)) << c.warning;
        EXPECT_EQ(first->GetFlags(), before) << c.id;
    }
    EXPECT_EQ(manager->GetFlags(), Manager::INITIAL_FLAGS);
    EXPECT_EQ(manager->NumBulletEffects(), 0u);
    EXPECT_EQ(DynamicBlocks(), blocks) << "every record went back";
}

// Grenades and local alerts are kept as disabled flags, so false sets the bit and true clears it.
// Subordinate orders and the global alert are kept directly, so true sets the bit.
TEST_F(MessagesTest, StatesAndTheGlobalAlertSetTheManagersFlags)
{
    struct Case
    {
        uint32_t id;
        Variant subject, data;
        uint32_t set, cleared;
    } cases[] = {
        {MSG_SET_STATE, Variant::MakeDWORD(STATE_GRENADES), Variant::MakeBool(false), Manager::F_GRENADES_DISABLED, 0},
        {MSG_SET_STATE, Variant::MakeDWORD(STATE_GRENADES), Variant::MakeBool(true), 0, Manager::F_GRENADES_DISABLED},
        {MSG_SET_STATE, Variant::MakeDWORD(STATE_SUBORDINATE), Variant::MakeBool(false), 0,
         Manager::F_SUBORDINATE_ORDERS},
        {MSG_SET_STATE, Variant::MakeDWORD(STATE_SUBORDINATE), Variant::MakeBool(true), Manager::F_SUBORDINATE_ORDERS, 0},
        {MSG_SET_STATE, Variant::MakeDWORD(STATE_ALERT), Variant::MakeBool(false), Manager::F_LOCAL_ALERTS_DISABLED, 0},
        {MSG_SET_STATE, Variant::MakeDWORD(STATE_ALERT), Variant::MakeBool(true), 0, Manager::F_LOCAL_ALERTS_DISABLED},
        {MSG_GLOBAL_ALERT, Variant::MakeBool(true), Variant::MakeDWORD(0), Manager::F_GLOBAL_ALERT, 0},
        {MSG_GLOBAL_ALERT, Variant::MakeBool(false), Variant::MakeDWORD(0), 0, Manager::F_GLOBAL_ALERT},
        {MSG_SET_STATE, Variant::MakeDWORD(3), Variant::MakeBool(true), 0, 0}, // another kind: nothing
    };
    for (Case& c : cases)
    {
        // Read anew for each case, because the flags carry over from one case to the next.
        const uint32_t before = manager->GetFlags();
        EXPECT_TRUE(Handle(c.id, c.subject, c.data)) << c.id;
        // Compares the whole word, so a handler that touched an unrelated flag would fail too. For
        // grenades switched off the expectation is the old flags plus F_GRENADES_DISABLED; for the
        // unknown state 3 it is the old flags unchanged.
        EXPECT_EQ(manager->GetFlags(), (before | c.set) & ~c.cleared) << c.id << " " << c.subject.GetDWORD();
    }
}

TEST_F(MessagesTest, TheHudScreenChangesItsPlayerOrEveryPlayer)
{
    EXPECT_TRUE(Handle(MSG_HUD_SCREEN, Of(second), Variant::MakeBool(true)));
    EXPECT_EQ(first->GetFlags() & Player::F_SCRIPT_MARK, 0u);
    EXPECT_NE(second->GetFlags() & Player::F_SCRIPT_MARK, 0u);
    // An object-tagged null means every player. That differs from an object that is no player,
    // which is dropped with a warning.
    EXPECT_TRUE(Handle(MSG_HUD_SCREEN, Of(nullptr), Variant::MakeBool(true)));
    EXPECT_NE(first->GetFlags() & Player::F_SCRIPT_MARK, 0u);
    EXPECT_TRUE(Handle(MSG_HUD_SCREEN, Of(nullptr), Variant::MakeBool(false)));
    // The two flag words are joined first, so the result is zero only if the mark is gone from
    // both players.
    EXPECT_EQ((first->GetFlags() | second->GetFlags()) & Player::F_SCRIPT_MARK, 0u);
}

TEST_F(MessagesTest, DecamouflageActionsWaitForTheLoadedStateAndNeedTheirRecord)
{
    // Makes a new record on each call, since handling a message uses its record up.
    auto action = [](uint32_t id)
    {
        auto* r = New<DC_InfoMData>();
        r->info.dwId = id;
        r->info.fTime = 2.0f;
        return Record(r);
    };
    // While the game is loading, the action is refused but its record must still go back, which
    // the block count below checks.
    manager->SetFlags(manager->GetFlags() | Manager::F_LOAD_STATE);
    EXPECT_FALSE(Handle(MSG_START_DECAMOUFLAGE_ACTION, Of(first), action(7)));
    EXPECT_EQ(first->GetNumActions(), 0);
    EXPECT_EQ(DynamicBlocks(), blocks);
    EXPECT_FALSE(m_Log.Contains("WARNING")) << "a dropped action of a loading game is no fault";

    manager->SetFlags(manager->GetFlags() & ~Manager::F_LOAD_STATE);
    EXPECT_TRUE(Handle(MSG_START_DECAMOUFLAGE_ACTION, Of(first), action(7)));
    EXPECT_EQ(first->GetNumActions(), 1);
    // The invalid id is refused even though the record itself is well formed, and action 7 from
    // the line before stays the only one.
    EXPECT_FALSE(Handle(MSG_START_DECAMOUFLAGE_ACTION, Of(first), action(VESK_INVALID)));
    EXPECT_EQ(first->GetNumActions(), 1);
    // Finishing names the action by its bare id, not by a record: 7 matches the action started
    // above, so the count falls from 1 to 0.
    EXPECT_TRUE(Handle(MSG_FINISH_DECAMOUFLAGE_ACTION, Of(first), Variant::MakeDWORD(7)));
    EXPECT_EQ(first->GetNumActions(), 0);
    EXPECT_EQ(DynamicBlocks(), blocks);
}

TEST_F(MessagesTest, BodyMessagesReachOnlyBodiesWithTheirRecord)
{
    ObjectsManager& objects = *manager->GetComponent<ObjectsManager>();
    // Makes the record for this entity before its body object is fetched; the assertion below
    // checks that the object is linked to that very record.
    DeadBodyInfo& record = *objects.AddDeadBody(&props[1]);
    Object* body = objects.GetObject(Object::OBJECT_TYPE_BODY, &props[1]);
    Object* crate = objects.GetObject(Object::OBJECT_TYPE_SCRIPT, &props[0]);
    // The entity has a body object but AddDeadBody was not called for it, so there is no record
    // for the flags to go to.
    Object* bare = objects.GetObject(Object::OBJECT_TYPE_BODY, &props[2]);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->GetDeadBodyObject(), &record);

    // The same body is reached in two ways: here through its object, in the next message through
    // its client entity.
    EXPECT_TRUE(Handle(MSG_HIDE_BODY, Of(body), Variant::MakeBool(true)));
    EXPECT_TRUE(Handle(MSG_SET_BODY_NO_CLOTHES, Variant::MakePointer(Variant::VARIANT_TYPE_UNSAFE_PTR, &props[1]),
                       Variant::MakeBool(true)));
    EXPECT_EQ(record.flags, DeadBodyInfo::F_HIDDEN | DeadBodyInfo::F_NO_CLOTHES);
    // Clears the hidden bit only; the clothes bit set by the other message must survive.
    EXPECT_TRUE(Handle(MSG_HIDE_BODY, Of(body), Variant::MakeBool(false)));
    EXPECT_EQ(record.flags, DeadBodyInfo::F_NO_CLOTHES);

    // An entity the objects manager holds no body of: dropped quietly.
    EXPECT_FALSE(Handle(MSG_HIDE_BODY, Variant::MakePointer(Variant::VARIANT_TYPE_UNSAFE_PTR, &guardClient),
                        Variant::MakeBool(true)));
    // This entity has an object, but of the script type, so the search for a body finds none and
    // stays quiet. Handing over that same object directly, as is done below with crate, gives a
    // warning.
    EXPECT_FALSE(Handle(MSG_HIDE_BODY, Variant::MakePointer(Variant::VARIANT_TYPE_UNSAFE_PTR, &props[0]),
                        Variant::MakeBool(true)));
    // Has to come before the cases below, because their warnings stay in the log.
    EXPECT_FALSE(m_Log.Contains("WARNING"));
    // An object that is no body, one the objects manager does not hold, and a body without its
    // record: dropped with a warning.
    int notAnObject = 0;
    EXPECT_FALSE(Handle(MSG_HIDE_BODY, Of(crate), Variant::MakeBool(true)));
    EXPECT_TRUE(m_Log.Contains("WARNING: AI message 113 dropped: no body"));
    // The address of an int, tagged as an object. The handler must compare it with the objects it
    // knows and not read through it.
    EXPECT_FALSE(Handle(MSG_SET_BODY_NO_CLOTHES, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, &notAnObject),
                        Variant::MakeBool(true)));
    EXPECT_TRUE(m_Log.Contains("WARNING: AI message 114 dropped: no body"));
    EXPECT_FALSE(Handle(MSG_SET_BODY_NO_CLOTHES, Of(bare), Variant::MakeBool(true)));
    EXPECT_TRUE(m_Log.Contains("WARNING: AI message 114 dropped: a body without its record"));
    EXPECT_EQ(record.flags, DeadBodyInfo::F_NO_CLOTHES);
}

// The table fits the dart's heading minus the actor's, wrapped into one turn: 0 and pi/2 count as
// left, 3pi/2 and 7pi/4 as right. For an actor at heading pi, a dart towards -X gives pi/2 - pi,
// which wraps to 3pi/2, so right.
TEST(DartHitFlags, TheNeckAndTheHeadCountTheSideTheDartCameFrom)
{
    using namespace messages;
    // Heading 0 faces -Z; a dart flying towards -X has heading pi/2, towards +X 3pi/2.
    struct Case
    {
        // Only the neck and the head are given a side; any other kind, zero included, is
        // DART_ELSEWHERE whatever the direction.
        uint32_t kind;
        float heading;
        Vector3 damage;
        uint8_t flags;
    } cases[] = {
        {DART_NECK, 0.0f, {-1.0f, 0.0f, 0.0f}, DART_FROM_LEFT},
        {DART_NECK, 0.0f, {1.0f, 0.0f, 0.0f}, DART_FROM_RIGHT},
        {DART_HEAD, 0.0f, {-1.0f, 0.0f, 0.0f}, DART_FROM_LEFT},
        {DART_HEAD, 0.0f, {1.0f, 0.0f, -1.0f}, DART_FROM_RIGHT},
        {DART_HEAD, 3.1415927f, {-1.0f, 0.0f, 0.0f}, DART_FROM_RIGHT},
        {DART_HEAD, 0.0f, {0.0f, 0.0f, -1.0f}, DART_FROM_LEFT}, // straight along the heading
        {0x4C454753u /* 'LEGS' */, 0.0f, {1.0f, 0.0f, 0.0f}, DART_ELSEWHERE},
        {0u, 0.0f, {-1.0f, 0.0f, 0.0f}, DART_ELSEWHERE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DartHitFlags(c.kind, c.heading, c.damage), c.flags)
            << std::hex << c.kind << " " << c.heading << " " << c.damage.x << "," << c.damage.z;
}

TEST_F(MessagesTest, ADartPutsTheActorToSleepUnlessHeIsDyingAlready)
{
    // The side depends on the actor's heading, so it is fixed before the dart is sent.
    actor->SetHeading(0.0f);
    EXPECT_TRUE(Handle(MSG_RECEIVE_DART, OfActor(), Record(Damage(messages::DART_NECK, {1.0f, 0.0f, 0.0f}))));
    EXPECT_EQ(actor->GetDartHit(), 1u);
    EXPECT_TRUE(actor->HasFlag(BaseNPC::F_FAST_TRANSITION_OUT));
    // The message only hands the task over; the actor makes it his current one in PostStep, so the
    // name can be checked only afterwards.
    actor->PostStep();
    EXPECT_STREQ(CurrentTask(), "TASK_DIE");
    EXPECT_EQ(DynamicBlocks(), blocks);

    // A second dart while the first one's task runs changes nothing.
    actor->SetDartHit(false, false, false);
    // The hit flags were cleared just above, so if this dart were recorded they would no longer be
    // zero. The message still returns true: it was handled, though it had no effect.
    EXPECT_TRUE(Handle(MSG_RECEIVE_DART, OfActor(), Record(Damage(messages::DART_HEAD, {-1.0f, 0.0f, 0.0f}))));
    EXPECT_EQ(actor->GetDartHit(), 0u);
    EXPECT_EQ(DynamicBlocks(), blocks);
}

TEST_F(MessagesTest, DamageQueuesAHitEventForALivingEnabledActor)
{
    // The damage vector ends up as the event's position and the damage kind as its flag, while the
    // value stays at -1. The uneven numbers show that the fields are not mixed up.
    EXPECT_TRUE(Handle(MSG_RECEIVE_DAMAGE, OfActor(), Record(Damage(0x42554C4Cu, {0.0f, -2.0f, 5.0f}))));
    ASSERT_EQ(actor->NumEvents(), 1u);
    const Actor::Event& e = actor->GetEvent(0);
    EXPECT_EQ(e.kind, Actor::EVENT_HIT);
    EXPECT_EQ(e.position.z, 5.0f);
    EXPECT_EQ(e.value, -1);
    EXPECT_EQ(uint32_t(e.flag), 0x42554C4Cu);

    // Disabled and dead are tried one after the other. He is enabled again before he dies, so
    // death alone has to stop the later messages.
    actor->Disable(true);
    EXPECT_TRUE(Handle(MSG_RECEIVE_DAMAGE, OfActor(), Record(Damage(1, {}))));
    actor->Enable();
    actor->Die();
    EXPECT_TRUE(Handle(MSG_RECEIVE_DAMAGE, OfActor(), Record(Damage(1, {}))));
    EXPECT_TRUE(Handle(MSG_RECEIVE_DART, OfActor(), Record(Damage(messages::DART_NECK, {1.0f, 0.0f, 0.0f}))));
    // Still the one event from the first message: neither the blow while he was disabled nor the
    // two messages after his death added one, though all three returned true.
    EXPECT_EQ(actor->NumEvents(), 1u);
    EXPECT_EQ(actor->GetDartHit(), 0u);
    EXPECT_EQ(DynamicBlocks(), blocks);
}

// The demo's far guard: the disable message hands him the real disable task (logged); he calms
// down and is switched off when he has stood for the settle time, and the enabling pass leaves him so.
TEST_F(MessagesTest, TheDisableMessageHandsTheActorItsDisableTask)
{
    // Undoes the fixture's replacement for this one declaration, so that the message creates a
    // real TaskDisable.
    system->GetDeclaration(system->GetTaskDisableIndex())->m_CreateTaskProc = &NewTaskDisable;
    ::Vesk::test::LogLines lines;
    EXPECT_TRUE(Handle(MSG_DISABLE_ACTOR, OfActor(), Variant::MakeDWORD(0)));
    EXPECT_TRUE(lines.Contains("AI: actor <" + std::string(actor->GetLogName()) + "> runs TASK_DISABLE"));
    actor->PostStep();
    // Confirms that the real class was created, since a recording task would carry the same name.
    auto* task = dynamic_cast<TaskDisable*>(actor->GetCurrentTask());
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(CurrentTask(), "TASK_DISABLE");
    // The fixture starts the clock at 100, so 1.6 seconds have passed since the task was handed
    // over. The Update that follows sees the settle time as over.
    SetAITime(101.6f);
    task->Update();
    // The switch-off is completed by a separate call on the actor, after the task's update, so the
    // order of these two lines matters.
    actor->CompleteDisable();
    EXPECT_TRUE(actor->IsDisabled());
    EXPECT_TRUE(actor->IsEnableProtected());
    system->GetDeclaration(system->GetTaskDisableIndex())->m_CreateTaskProc = &MakeTask;
}

TEST_F(MessagesTest, ActorSwitchesAndDeathsUnderTheCreationLock)
{
    EXPECT_TRUE(Handle(MSG_DISABLE_ACTOR, OfActor(), Variant::MakeDWORD(0)));
    EXPECT_TRUE(actor->IsEnableProtected());
    // Enabling straight after disabling lifts the protection and leaves him enabled; no PostStep
    // or task update ran in between to switch him off.
    EXPECT_TRUE(Handle(MSG_ENABLE_ACTOR, OfActor(), Variant::MakeDWORD(0)));
    EXPECT_FALSE(actor->IsEnableProtected());
    EXPECT_FALSE(actor->IsDisabled());

    EXPECT_TRUE(Handle(MSG_ACTOR_KILLED, OfActor(), Variant::MakeDWORD(2)));
    // The actor manager hands the event on with the actor's own value: its object dies too.
    actor->OnEvent(AI_EVENT_ACTOR_KILLED, Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, actor.get()),
                   Variant::MakeDWORD(2));
    // The qualified call asks the Object base for its own dead state, not whatever the actor class
    // may answer under the same name.
    EXPECT_TRUE(actor->Object::IsDead());
    // The killed flag is set by hand here, and a second death message for an actor who carries it
    // is refused.
    actor->SetActorFlags(actor->GetActorFlags() | Actor::F_KILLED);
    EXPECT_FALSE(Handle(MSG_ACTOR_KILLED, OfActor(), Variant::MakeDWORD(2))) << "killed once";

    // A pointer that is none of the actor manager's is never followed.
    int notAnActor = 0;
    // The handler has only the address to go by. Neither the test manager nor the actor manager
    // knows it, so the message is refused.
    EXPECT_FALSE(Handle(MSG_ENABLE_ACTOR, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, &notAnActor)));
    EXPECT_TRUE(Handle(MSG_PLAYER_KILLED, Of(second)));
    EXPECT_TRUE(second->IsDead());
    EXPECT_FALSE(first->IsDead());
    EXPECT_TRUE(Handle(MSG_SWITCH_ACTIVE_PLAYER, Of(first)));
    EXPECT_EQ(manager->GetActivePlayer(), first);
}

TEST_F(MessagesTest, ZonesAndFormsGoThroughTheZoneManager)
{
    ZoneManager& zones = Zones();
    // Refers to the player's own visitor, so the checks below see each change without fetching it
    // again.
    const auto& visitor = static_cast<const ZoneVisitor&>(*first->GetZoneVisitor());
    auto zone = [](const char* name, int32_t value)
    {
        auto* r = New<IManager::MsgZoneInfo>();
        r->name = name;
        r->value = value;
        return Record(r);
    };
    auto text = [](const char* t)
    {
        auto* r = New<IManager::MsgStringData>();
        r->text = t;
        return Record(r);
    };
    // The value 3 identifies the trigger that reported the entry and is stored in the zone's
    // entry, here entry 1 for gate. The zone is left only when that same trigger reports it.
    EXPECT_TRUE(Handle(MSG_PLAYER_ENTER_ZONE, Of(first), zone("gate", 3)));
    ASSERT_TRUE(visitor.IsInSingleZone());
    EXPECT_EQ(visitor.GetSingleZone(), zones.GetZoneId("gate"));
    EXPECT_EQ(visitor.GetEntry(1).objects[0].id, 3u);
    EXPECT_TRUE(Handle(MSG_PLAYER_LEAVE_ZONE, Of(first), zone("gate", 4))) << "another trigger: the zone stays";
    EXPECT_TRUE(visitor.IsInSingleZone());
    EXPECT_TRUE(Handle(MSG_PLAYER_LEAVE_ZONE, Of(first), zone("gate", 3)));
    EXPECT_TRUE(visitor.IsInNoZone());

    // The clothes are set before the form, so officer is bound to wear form 2. The last lookup in
    // this test depends on this order.
    EXPECT_TRUE(Handle(MSG_PLAYER_SET_WEAR_FORM, Of(first), Variant::MakeDWORD(2)));
    EXPECT_TRUE(Handle(MSG_PLAYER_SET_FORM, Of(first), text("officer")));
    EXPECT_EQ(first->GetZoneFormId(), 1);
    // For an unknown name the two form messages answer differently: this one returns true and
    // keeps the old form, while registering a wear form below returns false and leaves it at -1.
    EXPECT_TRUE(Handle(MSG_PLAYER_SET_FORM, Of(first), text("nobody")));
    EXPECT_EQ(first->GetZoneFormId(), 1) << "an unknown form changes nothing";
    EXPECT_TRUE(Handle(MSG_REGISTER_WEAR_FORM, Variant::MakeDWORD(5), text("guard")));
    auto& wear = *static_cast<WearFormManager*>(manager->GetComponentSlot(COMPONENT_WEAR_FORM_MANAGER));
    EXPECT_EQ(wear.GetZoneFormId(5), 0);
    EXPECT_FALSE(Handle(MSG_REGISTER_WEAR_FORM, Variant::MakeDWORD(6), text("nobody")));
    EXPECT_EQ(wear.GetZoneFormId(6), -1);
    EXPECT_EQ(wear.GetZoneFormId(2), 1) << "the form set for the worn clothes sticks to them";
    EXPECT_EQ(DynamicBlocks(), blocks);
}

TEST_F(MessagesTest, PlayerStatesFollowTheirMessages)
{
    EXPECT_TRUE(Handle(MSG_BEGIN_CHANGE_CLOTH, Of(first), Variant::MakeDWORD(0)));
    // The state is a flag, not a count: two begins are undone by the single end below.
    EXPECT_TRUE(Handle(MSG_BEGIN_CHANGE_CLOTH, Of(first), Variant::MakeDWORD(0))) << "twice is no fault";
    EXPECT_NE(first->GetFlags() & Player::F_CHANGING_CLOTH, 0u);
    EXPECT_TRUE(Handle(MSG_END_CHANGE_CLOTH, Of(first), Variant::MakeDWORD(0)));
    EXPECT_EQ(first->GetFlags() & Player::F_CHANGING_CLOTH, 0u);
    EXPECT_TRUE(Handle(MSG_BEGIN_WAIT, Of(second), Variant::MakeDWORD(0)));
    EXPECT_NE(second->GetFlags() & Player::F_WAITING, 0u);
    EXPECT_TRUE(Handle(MSG_END_WAIT, Of(second), Variant::MakeDWORD(0)));
    EXPECT_EQ(second->GetFlags() & Player::F_WAITING, 0u);
    EXPECT_TRUE(Handle(MSG_BEGIN_LOCKPICK, Of(first), Variant::MakeDWORD(0)));
    EXPECT_NE(first->GetFlags() & Player::F_LOCKPICKING, 0u);
    EXPECT_TRUE(Handle(MSG_END_LOCKPICK, Of(first), Variant::MakeDWORD(1)));
    // Masks both lock bits and expects only one: ending with 1 must clear the picking bit and set
    // the picked bit.
    EXPECT_EQ(first->GetFlags() & (Player::F_LOCKPICKING | Player::F_LOCKPICKED), Player::F_LOCKPICKED);
    // A takedown of an actor without a memory: his wait and contact are all there is.
    EXPECT_TRUE(Handle(MSG_END_TAKEDOWN_BLOCK, Of(first), Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, actor.get())));
}

// The end of a takedown block and a blow: the actor knows the player who held or struck him and
// his clothes, and takes him for an enemy; the block's end also tells him where the player stands
// (no longer where he thinks). The record of the other player stays.
TEST_F(MessagesTest, ATakedownBlockOrABlowMakesThePlayerKnownToTheActor)
{
    // A blow names its victim in the record, while the takedown messages carry the actor in the
    // value itself. Each call makes a new record because handling uses it up.
    auto blow = [this]
    {
        auto* r = New<HitInfo>();
        r->pActor = actor.get();
        r->word = 1;
        return Record(r);
    };
    struct Case
    {
        const char* name;
        uint32_t id;
        // Expects form and aggression known, one more player detected and, where true, attention
        // at alarm.
        bool known;
        // Expects the flag for a merely supposed position to be gone, which happens only at the
        // end of a block.
        bool exact;
    } cases[] = {
        {"the start of a block", MSG_BEGIN_TAKEDOWN_BLOCK, false, false},
        {"the end of a block", MSG_END_TAKEDOWN_BLOCK, true, true},
        {"a blow", MSG_PLAYER_HIT_ACTOR, true, false},
    };
    constexpr uint32_t DETECTED = 2; // the statistics' counter of players detected
    constexpr uint32_t KNOWN = EnemyInformation::F_KNOW_FORM | EnemyInformation::F_AGGRESSION;
    for (const Case& c : cases)
    {
        actor->LearnOfJoiningPlayer(first);
        actor->LearnOfJoiningPlayer(second);
        EnemyInformation& info = *actor->GetEnemyInfo(first->GetIndex());
        EnemyInformation& other = *actor->GetEnemyInfo(second->GetIndex());
        // Puts the record back to the same start for each case; otherwise what one case taught the
        // actor would hide whether the next one does. The contact then gives him a position he
        // only thinks he knows.
        info.Forget();
        info.SetContact(true);
        ASSERT_TRUE(info.HasFlag(EnemyInformation::F_KNOW_POSITION_THINK));
        const uint32_t otherFlags = other.GetFlags();
        const int32_t detected = manager->GetStatistic(DETECTED);
        // Counted for each case, once the actor's records are in place and before the blow's
        // record is made, so only this message can change it.
        const uint32_t held = DynamicBlocks();
        const Variant data = c.id == MSG_PLAYER_HIT_ACTOR
                                 ? blow()
                                 : Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, actor.get());
        EXPECT_TRUE(Handle(c.id, Of(first), data)) << c.name;
        // Both bits have to be set to count as known; either one alone gives false.
        EXPECT_EQ((info.GetFlags() & KNOWN) == KNOWN, c.known) << c.name;
        EXPECT_EQ(manager->GetStatistic(DETECTED), detected + (c.known ? 1 : 0)) << c.name;
        if (c.known)
        {
            EXPECT_EQ(actor->GetAttention(), BaseNPC::ATTENTION_ALARM) << c.name;
        }
        EXPECT_TRUE(info.HasFlag(EnemyInformation::F_KNOW_POSITION)) << c.name;
        // Only a block's end replaces the supposed position with the real one. After a blow, or at
        // a block's start, the supposition remains.
        EXPECT_EQ(info.HasFlag(EnemyInformation::F_KNOW_POSITION_THINK), !c.exact) << c.name;
        EXPECT_EQ(other.GetFlags(), otherFlags) << c.name;
        EXPECT_EQ(DynamicBlocks(), held) << c.name;
        // Lifts any wait a takedown message left on the actor, so that the next case starts with
        // him free.
        actor->SetWait(false, nullptr);
    }
    // The records go with the actor's detach (the conditions are the fixture's).
    actor->Use(system, nullptr);
    actor->Detach();
}

// New clothes: every living actor's record of the player checks them against the forms it knows;
// the dead learn nothing, and another player's clothes leave the record alone.
TEST_F(MessagesTest, NewClothesAreCheckedAgainstTheFormsEveryLivingActorKnows)
{
    RootServer root;
    EXPECT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
    manager->GetComponent<TaskSystemManager>()->Initialize();
    ActorManager& actors = *manager->GetComponent<ActorManager>();
    BaseCombatActor clients[2];
    // Marked dead before his actor is created, so one of the two actors is dead from the start.
    clients[1].m_Flags |= BaseActor::F_DEAD;
    // Removes the actors even when an assertion leaves the test early. It is declared after the
    // clients and so runs before they are destroyed, while the actors still refer to them.
    struct Cleanup
    {
        ActorManager& actors;
        ~Cleanup()
        {
            // Takes the first actor until none is left, so the shrinking list cannot upset an
            // index.
            while (actors.NumActors() > 0)
                actors.RemoveActor(actors.GetActor(0)->GetClientActor());
        }
    } cleanup{actors};
    EnemyInformation* infos[2] = {};
    // Worn before the actors learn of the player, so 2 is the form that AddCurrentForm makes known
    // to both of them.
    first->SetCloth(2);
    for (int i = 0; i < 2; ++i)
    {
        Actor* made = actors.CreateActor(&clients[i], nullptr);
        ASSERT_NE(made, nullptr);
        clients[i].m_AIActor = made;
        made->LearnOfJoiningPlayer(first);
        infos[i] = made->GetEnemyInfo(first->GetIndex());
        ASSERT_NE(infos[i], nullptr);
        infos[i]->AddCurrentForm();
        ASSERT_TRUE(infos[i]->HasFlag(EnemyInformation::F_KNOW_FORM));
    }
    // Exactly one of the two must be dead; with both alive or both dead the comparison below would
    // prove nothing.
    ASSERT_TRUE(actors.GetActor(0)->IsDead() != actors.GetActor(1)->IsDead());
    EnemyInformation& living = *infos[0];
    EnemyInformation& dead = *infos[1];

    // The player changes from clothes 2 to 0. The living actor has only 2 among the forms he
    // knows, so he loses the flag; the dead one is not asked and keeps it.
    EXPECT_TRUE(Handle(MSG_PLAYER_SET_WEAR_FORM, Of(first), Variant::MakeDWORD(0)));
    EXPECT_FALSE(living.HasFlag(EnemyInformation::F_KNOW_FORM)) << "clothes he has not seen";
    EXPECT_TRUE(dead.HasFlag(EnemyInformation::F_KNOW_FORM)) << "the dead learn nothing";
    EXPECT_TRUE(Handle(MSG_PLAYER_SET_WEAR_FORM, Of(first), Variant::MakeDWORD(2)));
    EXPECT_TRUE(living.HasFlag(EnemyInformation::F_KNOW_FORM)) << "the clothes he knows";
    // The message names the second player, so the living actor's record of the first must stay
    // known even though clothes 0 made him lose it before.
    EXPECT_TRUE(Handle(MSG_PLAYER_SET_WEAR_FORM, Of(second), Variant::MakeDWORD(0)));
    EXPECT_TRUE(living.HasFlag(EnemyInformation::F_KNOW_FORM)) << "another player's clothes";
}

// An actor above the light is never reached, even in its room. Less than 30 below it only the flat
// distance counts, up to 50; from 30 down it is the full length. At 29 below and 50 across he is
// reached, though the full length is about 57.8. Being in the light's room reaches him at 150 as
// well.
TEST(LightOffReaches, NearOrInTheLightsRoomAndNotAboveIt)
{
    using messages::LightOffReaches;
    const Vector3 light{0.0f, 100.0f, 0.0f};
    struct Case
    {
        Vector3 actor;
        int32_t room;
        bool reached;
    } cases[] = {
        {{40.0f, 80.0f, 0.0f}, 2, true},     // near, in another room
        {{50.0f, 71.0f, 0.0f}, 2, true},     // 50 flat units inside the band
        {{50.1f, 100.0f, 0.0f}, 2, false},   // just past 50, another room
        {{150.0f, 80.0f, 0.0f}, 1, true},    // far, in the light's room
        {{40.0f, 60.0f, 0.0f}, 2, false},    // below the band: the full length (56.6)
        {{45.0f, 70.0f, 0.0f}, 2, false},    // on the band's edge: the full length (54.1)
        {{25.0f, 69.0f, 25.0f}, 2, true},    // below the band, 47 in all
        {{10.0f, 100.5f, 0.0f}, 1, false},   // above the light
        {{0.0f, 100.0f, 0.0f}, 2, true},     // at the light's height
    };
    // The last argument is the light's room, so room 1 in the table is the same room and 2 is
    // another.
    for (const Case& c : cases)
        EXPECT_EQ(LightOffReaches(c.actor, c.room, light, 1), c.reached) << c.actor.x << "," << c.actor.y;
}

TEST_F(MessagesTest, ALightSwitchedOnTellsTheScriptAndRelightsTheBodies)
{
    // Both script events are registered before the message, since the queue is expected to hold
    // one of each.
    Events().RegisterEventHandler("EssTurnOffLight", nullptr, nullptr);
    Events().RegisterEventHandler("EssSwitchLight", nullptr, nullptr);
    // Body and record live on the stack, outside the objects manager; only the space query can
    // lead the handler to them.
    Object body(Object::OBJECT_TYPE_BODY, &heroes[0], manager.get());
    DeadBodyInfo record(&heroes[0]);
    // Starts with two bits so the result shows that only the light bit is dropped: the body's
    // light has to be worked out again, while its hidden state is unaffected.
    record.flags = DeadBodyInfo::F_LIGHT_VALID | DeadBodyInfo::F_HIDDEN;
    body.SetDeadBodyObject(&record);
    Object crate(Object::OBJECT_TYPE_SCRIPT, &props[0], manager.get());
    // The crate comes first, so the handler has to pass over an object that is no body and still
    // reach the body behind it.
    Space().inside = {&crate, &body};

    auto* light = New<SwitchLightInfo>();
    light->lightId = 0x4C485357u;
    light->position = {10.0f, 20.0f, 30.0f};
    EXPECT_TRUE(Handle(MSG_SWITCH_LIGHT, Variant::MakeBool(true), Record(light)));
    EXPECT_EQ(record.flags, DeadBodyInfo::F_HIDDEN);
    // The search box is built around the light's position: 10 - 200 = -190 on x and 20 + 150 = 170
    // on y.
    EXPECT_EQ(Space().lastBox.min.x, -190.0f);
    EXPECT_EQ(Space().lastBox.max.y, 170.0f);
    // Switching on warns no actor, in line with the 0 in the log line below.
    EXPECT_EQ(actor->NumEvents(), 0u);
    ASSERT_EQ(Events().NumQueuedEvents(), 2u);
    EXPECT_EQ(Events().GetQueuedEvent(0).kind, uint32_t(ESS_TURN_OFF_LIGHT));
    EXPECT_EQ(Events().GetQueuedEvent(0).argument.GetDWORD(), 0x4C485357u);
    uint32_t id = 0, on = 0;
    // The switch event packs two numbers into one argument, the light's id and then 1 for on,
    // while the turn-off event carries the id alone.
    Events().GetQueuedEvent(1).argument.GetDWORD2(&id, &on);
    EXPECT_EQ(Events().GetQueuedEvent(1).kind, uint32_t(ESS_SWITCH_LIGHT));
    EXPECT_EQ(id, 0x4C485357u);
    EXPECT_EQ(on, 1u);
    EXPECT_TRUE(m_Log.Contains("AI: light <LHSW> switched on, 0 actor(s) warned"));
    EXPECT_EQ(DynamicBlocks(), blocks);
    // Unlinks the record before the body is destroyed, because the record is a local one that the
    // object must not keep.
    body.SetDeadBodyObject(nullptr);
}

TEST_F(MessagesTest, BulletsJoinTheFramesListWithOrWithoutWhoFired)
{
    auto bullet = [] { return Record(New<BulletEffectInfo>()); };
    // A null shooter is accepted; unlike many other messages, this one needs no player.
    EXPECT_TRUE(Handle(MSG_BULLET_EFFECT, Of(nullptr), bullet()));
    EXPECT_TRUE(Handle(MSG_BULLET_EFFECT, Of(first), bullet()));
    EXPECT_EQ(manager->NumBulletEffects(), 2u);
    // The list holds two effects and yet the block count is back at the baseline, so the list does
    // not hold on to the message records.
    EXPECT_EQ(DynamicBlocks(), blocks);
}

TEST_F(MessagesTest, PostedMessagesGiveTheirRecordsBackWhenDispatched)
{
    // Through the queue: posted by the game, dispatched, their records returned.
    Zones();
    // Plain game-side structures on the stack; posting wraps their contents in records, which is
    // why the block count rises before the dispatch.
    ZoneInfo zone;
    zone.pZoneName = "yard";
    zone.value = 4;
    DC_Info action;
    action.dwId = 9;
    // Posting takes the client entity, not the player. What the test finds afterwards shows that
    // it was resolved to the matching player.
    ASSERT_TRUE(manager->PostMessage(MSG_PLAYER_ENTER_ZONE, &heroes[0], &zone));
    ASSERT_TRUE(manager->PostMessage(MSG_START_DECAMOUFLAGE_ACTION, &heroes[1], &action));
    ASSERT_TRUE(manager->PostMessage(MSG_PLAYER_SET_FORM, &heroes[1], "guard"));
    ASSERT_TRUE(manager->PostMessage(MSG_REGISTER_WEAR_FORM, nullptr, "guard"));
    // This message carries the zone's name in the entity parameter, so the casts only pass the
    // text's address through. The data pointer serves as the switch: null turns the zone off, and
    // 1, as used below, turns it on.
    ASSERT_TRUE(manager->PostMessage(MSG_ENABLE_ZONE, reinterpret_cast<BaseEntity*>(const_cast<char*>("yard")), nullptr));
    // Shows that records really are waiting in the queue; without this, the equal count after the
    // dispatch could mean that none was ever made.
    EXPECT_GT(DynamicBlocks(), blocks);
    manager->DispatchMessages();
    EXPECT_EQ(DynamicBlocks(), blocks);
    EXPECT_EQ(second->GetNumActions(), 1);
    const auto& visitor = static_cast<const ZoneVisitor&>(*first->GetZoneVisitor());
    ASSERT_TRUE(visitor.IsInSingleZone());
    // The entry for yard, zone 0, holds trigger 4, so both fields of the posted structure arrived.
    EXPECT_EQ(visitor.GetSingleZone(), 0);
    EXPECT_EQ(visitor.GetEntry(0).objects[0].id, 4u);
    const auto& zones = *static_cast<ZoneManager*>(manager->GetComponentSlot(COMPONENT_ZONE_MANAGER));
    EXPECT_FALSE(zones.IsZoneEnabled("yard")) << "switched off";
    ASSERT_TRUE(manager->PostMessage(MSG_ENABLE_ZONE, reinterpret_cast<BaseEntity*>(const_cast<char*>("yard")),
                                     reinterpret_cast<void*>(uintptr_t(1))));
    // The queue is dispatched a second time, so the zone comes back on only through the message
    // posted just before.
    manager->DispatchMessages();
    EXPECT_TRUE(zones.IsZoneEnabled("yard"));
}

} // namespace
} // namespace Vesk::kavrel::ai
