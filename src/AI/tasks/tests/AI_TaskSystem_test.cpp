// Task declarations, task systems and their manager, the internal-task table and the pools of
// the task classes, on declaration files written with the VScript writer.
#include <gtest/gtest.h>

#include <utility>

#include <string>
#include <vector>

#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/tasks/routine/AI_TaskStateList.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/LogicTestSupport.h"
#include "AIDemoData.h"
#include "AITaskDemo.h"
#include "Core/VScriptSave.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{

// A task class of the tests with a pool of two, so the fall-back shows at the third.
class PooledTestTask : public IBaseTaskData
{
    VESK_TASK_CLASS(PooledTestTask)
public:
    PooledTestTask(Actor* actor, TaskDeclaration* declaration) : m_Actor(actor), m_Declaration(declaration)
    {
        // Counts the tasks that exist, so that a test can tell whether a task that was made and
        // then turned down has been deleted.
        ++s_Alive;
    }
    ~PooledTestTask() override { --s_Alive; }
    void Init() override {}
    void Pause() override {}
    void Resume() override {}
    void Stop() override {}
    void Fail() override {}
    // Writes nothing and still reports success, as do the other hooks here: this class is for
    // creation and memory, not for behaviour.
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }

    Actor* m_Actor;
    TaskDeclaration* m_Declaration;
    char m_Payload[40] = {};
    static int s_Alive;
};
int PooledTestTask::s_Alive = 0;
VESK_IMPL_TASK_CLASS(PooledTestTask, 2)

namespace
{

using Block = VScriptSave::Block;

// The declarations of one file: its blocks written, read back and loaded into a new system.
struct LoadedSystem
{
    // Gives the root to the tree, which provides both the byte image for the seed and the block
    // for the load. A seed is written only when a name is passed.
    explicit LoadedSystem(const Block& root, const char* seedName = nullptr) : tree(root)
    {
        if (seedName != nullptr)
            ::Vesk::test::WriteFuzzSeed("task_declarations", seedName, tree.image);
        // The result of the load is stored and not asserted, and the system is kept even when it
        // is false, so a test can look at the declarations a refused file leaves behind.
        system = TaskSystem::New();
        loaded = system->Load("test:tasks.veskvs", tree.block);
    }
    ~LoadedSystem() { TaskSystem::Delete(system); }
    // Searches in declaration order and returns null when the name is not there. The pointer
    // belongs to the system and is valid as long as this object.
    const TaskDeclaration* Find(const char* name) const
    {
        for (uint32_t i = 0; i < system->GetNumDeclarations(); ++i)
            if (system->GetDeclarationAt(i)->m_Name == name)
                return system->GetDeclarationAt(i);
        return nullptr;
    }
    // Declared first, so the tree is built before the constructor's body loads from it and is
    // destroyed after the system has been deleted.
    ai::test::LoadedTree tree;
    TaskSystem* system = nullptr;
    bool loaded = false;
};

// The default internal task is one that always loads, because a task block without that key fails
// the whole file. The returned block belongs to the root and takes further keys.
Block* AddTask(Block& root, const char* name, const char* internalTask = "&SERVICE_INT_TASK_DISABLE")
{
    Block* task = root.NewBlock("Task", name);
    task->NewKey("InternalTask")->AddString(internalTask);
    return task;
}

// An actor address for the creation procedures; the test classes never use it.
Actor* FakeActor()
{
    // The static gives the same address on every call, so a test can compare a task's actor with
    // FakeActor() again. Nothing may read through the pointer.
    static int token;
    return reinterpret_cast<Actor*>(&token);
}

// Puts the test class behind an internal task for the test's lifetime.
struct PluggedClass
{
    // The table is global, so the previous procedure is kept and the destructor puts it back. The
    // member index is declared before old and is therefore set first.
    PluggedClass(int32_t index) : index(index), old(ReplaceInternalTaskProc(index, &PooledTestTask::NewTask)) {}
    ~PluggedClass() { ReplaceInternalTaskProc(index, old); }
    int32_t index;
    TaskDeclaration::CreateTaskProc old;
};

class TaskSystemTest : public logic::testkit::LogicTest
{
protected:
    TaskSystemTest() : LogicTest("tasks") {}
    std::string Log() const { return m_Capture.log; }
};

// ---- declarations ----

TEST_F(TaskSystemTest, AFileWithoutTaskBlocksHoldsTheServiceDeclarationAlone)
{
    Block root{Block::Root{}};
    // The name and the key would do for a task, but the block is not of type Task, so it gives no
    // declaration.
    root.NewBlock("Other", "TASK_X")->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
    LoadedSystem s(root, "empty");
    ASSERT_TRUE(s.loaded);
    ASSERT_EQ(s.system->GetNumDeclarations(), 1u);
    const TaskDeclaration* service = s.system->GetDeclaration(0);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(s.system->GetTaskDisableIndex(), 0);
    EXPECT_STREQ(service->m_Name.Get(), "TASK_DISABLE");
    EXPECT_EQ(service->m_Flags, 0x10Cu);
    EXPECT_EQ(service->m_CoverPriority, 0);
    EXPECT_EQ(service->m_InternalTask, INT_TASK_DISABLE);
    // No declaration is marked as neutral or default here, and -1 says so. Register 0 could not
    // say it, since it belongs to the service declaration.
    EXPECT_EQ(s.system->GetNeutralIndex(), -1);
    EXPECT_EQ(s.system->GetDefaultIndex(), -1);
}

TEST_F(TaskSystemTest, BlocksGiveDeclarationsInOrderAndARepeatIgnoringCaseIsSkipped)
{
    Block root{Block::Root{}};
    Block* idle = AddTask(root, "TASK_IDLE");
    idle->NewKey("Root")->AddBool(true);
    idle->NewKey("LocalSinglethon")->AddBool(false);
    idle->NewKey("TaskScriptDefault")->AddBool(true);
    Block* other = AddTask(root, "TASK_OTHER");
    other->NewKey("TaskScriptNeutral")->AddBool(true);
    other->NewKey("DisableCoeff")->AddFloat(0.25f);
    other->NewKey("TacticalGroupMaxTasks")->AddInt(2);
    other->NewKey("GlobalMaxTasks")->AddInt(5);
    other->NewKey("FailedTimeInterval")->AddFloat(3.0f);
    // Differs from the first block in case only. It counts as a repeat, and its Protected key must
    // not reach the flags of the first one, which are checked below.
    AddTask(root, "task_idle")->NewKey("Protected")->AddBool(true);
    AddTask(root, ""); // no name, no register: skipped
    LoadedSystem s(root, "order");
    ASSERT_TRUE(s.loaded);
    ASSERT_EQ(s.system->GetNumDeclarations(), 3u);
    EXPECT_NE(Log().find("a task without a name, skipped"), std::string::npos);
    // Index 0 is the service declaration, so the blocks of the file start at 1.
    const TaskDeclaration* d = s.system->GetDeclarationAt(1);
    EXPECT_STREQ(d->m_Name.Get(), "TASK_IDLE");
    // A key with the value false sets no flag, and TaskScriptDefault shows in the default index
    // instead of in the flags. F_USE_COVER_PRIORITY is there without a key asking for it.
    EXPECT_EQ(d->m_Flags, uint32_t(TaskDeclaration::F_ROOT | TaskDeclaration::F_USE_COVER_PRIORITY));
    EXPECT_EQ(s.system->GetDeclaration(d->GetTaskReg()), d);
    const TaskDeclaration* o = s.system->GetDeclarationAt(2);
    EXPECT_EQ(s.system->GetNeutralIndex(), o->GetTaskReg());
    EXPECT_EQ(s.system->GetDefaultIndex(), d->GetTaskReg());
    EXPECT_FLOAT_EQ(o->m_DisableCoeff, 0.25f);
    EXPECT_EQ(o->m_TacticalGroupMaxTasks, 2);
    EXPECT_EQ(o->m_GlobalMaxTasks, 5);
    EXPECT_FLOAT_EQ(o->m_FailedTimeInterval, 3.0f);
    EXPECT_FLOAT_EQ(o->m_SuccessTimeInterval, 0.0f);
    // The look-up in the cache is exact in case, even though a repeat was recognised above without
    // regard to it.
    EXPECT_EQ(s.system->GetRegCache()->GetCache().Find("task_idle"), VESK_INVALID);
}

TEST_F(TaskSystemTest, LiveTimeCoverPriorityAndAttention)
{
    struct Case
    {
        const char* key;
        bool isFloat;
        float value;
        bool liveFlag;
        uint8_t cover;
        uint8_t attention;
    };
    // LiveTime sets its flag only when above zero. A cover priority is kept in 8 bits, so 300
    // becomes 300 - 256 = 44, and 255 is what a declaration has when the key is absent.
    const Case cases[] = {
        {"LiveTime", true, 0.5f, true, 255, 0},
        {"LiveTime", true, 0.0f, false, 255, 0},
        {"LiveTime", true, -1.0f, false, 255, 0},
        {"CoverPriority", false, 300, false, 44, 0},
        {"CoverPriority", false, 7, false, 7, 0},
        {"DefaultAttention", false, 2, false, 255, 2},
        {"CoverPriority", true, 3.0f, false, 255, 0}, // a float is not an int: absent
    };
    for (const Case& c : cases)
    {
        Block root{Block::Root{}};
        Block* t = AddTask(root, "TASK_T");
        // The kind of value written decides the outcome: the last case gives CoverPriority a
        // float, which leaves the default of 255.
        if (c.isFloat)
            t->NewKey(c.key)->AddFloat(c.value);
        else
            t->NewKey(c.key)->AddInt(int32_t(c.value));
        LoadedSystem s(root);
        ASSERT_TRUE(s.loaded);
        const TaskDeclaration* d = s.Find("TASK_T");
        ASSERT_NE(d, nullptr);
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        EXPECT_EQ(d->HasFlag(TaskDeclaration::F_LIVE_TIME), c.liveFlag);
        EXPECT_EQ(d->m_CoverPriority, c.cover);
        EXPECT_EQ(d->m_DefaultAttention, c.attention);
    }
}

TEST_F(TaskSystemTest, KeysWithTwoValuesCountAsAbsent)
{
    Block root{Block::Root{}};
    Block* t = AddTask(root, "TASK_T");
    VScriptSave::Key* key = t->NewKey("Root");
    // Both values are the same, yet the key is not read: what counts is that there are two.
    key->AddBool(true);
    key->AddBool(true);
    VScriptSave::Key* live = t->NewKey("LiveTime");
    live->AddFloat(1.0f);
    live->AddFloat(2.0f);
    LoadedSystem s(root);
    ASSERT_TRUE(s.loaded);
    EXPECT_FALSE(s.Find("TASK_T")->HasFlag(TaskDeclaration::F_ROOT));
    EXPECT_FALSE(s.Find("TASK_T")->HasFlag(TaskDeclaration::F_LIVE_TIME));
}

TEST_F(TaskSystemTest, CustomAndInputParametersByShape)
{
    Block root{Block::Root{}};
    Block* t = AddTask(root, "TASK_T");
    Block* custom = t->NewBlock("custom");
    custom->NewKey("AnimationName")->AddString("wave");
    // A repeated name is stored as well, not replaced. The look-up by name stops at the first, and
    // the total of strings below counts both.
    custom->NewKey("AnimationName")->AddString("second");
    custom->NewKey("StopOnSeePlayer")->AddBool(true);
    custom->NewKey("Radius")->AddFloat(2.5f);
    custom->NewKey("Count")->AddInt(3);
    custom->NewKey("Token")->AddToken("12");
    VScriptSave::Key* two = custom->NewKey("TwoFloats");
    two->AddFloat(1.0f);
    two->AddFloat(2.0f);
    VScriptSave::Key* mixed = custom->NewKey("Mixed");
    mixed->AddFloat(1.0f);
    mixed->AddInt(2);
    mixed->AddInt(3);
    VScriptSave::Key* vec = custom->NewKey("Offset");
    vec->AddFloat(1.0f);
    vec->AddFloat(2.0f);
    vec->AddFloat(3.0f);
    Block* input = t->NewBlock("input");
    input->NewKey("Speed")->AddFloat(4.0f);
    input->NewKey("Target")->AddString("door");
    input->NewKey("Run")->AddBool(false);
    input->NewKey("Tries")->AddInt(9);
    VScriptSave::Key* at = input->NewKey("Point");
    at->AddFloat(5.0f);
    at->AddFloat(6.0f);
    at->AddFloat(7.0f);
    LoadedSystem s(root, "custom");
    ASSERT_TRUE(s.loaded);
    const TaskDeclaration* d = s.Find("TASK_T");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->FindCustomString("AnimationName"), nullptr);
    EXPECT_STREQ(d->FindCustomString("AnimationName"), "wave") << "the first of two wins";
    EXPECT_EQ(d->FindCustomString("animationname"), nullptr) << "custom names are exact";
    ASSERT_NE(d->FindCustomBool("StopOnSeePlayer"), nullptr);
    EXPECT_TRUE(*d->FindCustomBool("StopOnSeePlayer"));
    // Custom and input parameters share one list for each type. Strings are the two AnimationName
    // values and Target; floats are Radius and Speed; ints are Count, Token and Tries.
    EXPECT_EQ(d->m_StringParams.Size(), 3u);
    EXPECT_EQ(d->m_FloatParams.Size(), 2u);
    EXPECT_EQ(d->m_IntParams.Size(), 3u);
    EXPECT_EQ(d->m_IntParams[1].value, 12) << "a token value is an int";
    ASSERT_EQ(d->m_VectorParams.Size(), 2u) << "two floats and float-int-int are skipped";
    EXPECT_EQ(d->m_VectorParams[0].name, "Offset");
    // The vector from the custom block comes first and has 0 here, the one from the input block a
    // non-zero value. FillInputParams copies only input parameters.
    EXPECT_EQ(d->m_VectorParams[0].input, 0u);
    EXPECT_NE(d->m_VectorParams[1].input, 0u);

    utility::VariantTableParams params;
    // Set beforehand to show that filling adds to the table and does not clear it.
    params.Set("Keep", utility::Variant::MakeInt(1));
    ASSERT_TRUE(d->FillInputParams(&params));
    // The parameter table finds "Speed" under "speed", unlike the custom names above, which are
    // exact.
    const utility::VariantTableParams::Node* speed = params.Find("speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_FLOAT_EQ(speed->value.GetFloat(), 4.0f);
    ASSERT_NE(params.Find("Target"), nullptr);
    EXPECT_STREQ(params.Find("Target")->value.GetString(), "door");
    ASSERT_NE(params.Find("Run"), nullptr);
    EXPECT_FALSE(params.Find("Run")->value.GetBool());
    ASSERT_NE(params.Find("Tries"), nullptr);
    EXPECT_EQ(params.Find("Tries")->value.GetInt(), 9);
    ASSERT_NE(params.Find("Point"), nullptr);
    EXPECT_FLOAT_EQ(params.Find("Point")->value.GetVector3().z, 7.0f);
    EXPECT_EQ(params.Find("Radius"), nullptr) << "custom parameters stay in the declaration";
    EXPECT_NE(params.Find("Keep"), nullptr);

    utility::VariantTableParams none;
    // The service declaration has no input parameters: the call returns false and the table stays
    // empty.
    EXPECT_FALSE(s.system->GetDeclaration(0)->FillInputParams(&none));
    EXPECT_EQ(none.Find("Speed"), nullptr);
}

TEST_F(TaskSystemTest, LogicListKeepsTheLogicKeyFirstAndTheWeaponMasks)
{
    Block root{Block::Root{}};
    Block* with = AddTask(root, "TASK_WITH");
    // The Logic key names a file without any weapon condition and is put first, so it fits all
    // four masks and the pistol logic of the block behind it is never reached.
    with->NewKey("Logic")->AddString("test:main.veskvs");
    with->NewBlock("logic", "test:pistol.veskvs")->NewKey("pistol")->AddBool(true);
    Block* only = AddTask(root, "TASK_BLOCKS");
    Block* pistol = only->NewBlock("logic", "test:pistol.veskvs");
    // A weapon key with true goes into the required mask, one with false into the excluded mask.
    pistol->NewKey("pistol")->AddBool(true);
    pistol->NewKey("mg")->AddBool(false);
    only->NewBlock("logic", "test:mg.veskvs")->NewKey("mg")->AddBool(true);
    only->NewBlock("logic", "");
    LoadedSystem s(root, "logic");
    ASSERT_TRUE(s.loaded);
    const TaskDeclaration* w = s.Find("TASK_WITH");
    ASSERT_EQ(w->m_Logics.Size(), 2u);
    for (uint32_t mask = 0; mask < 4; ++mask)
        EXPECT_EQ(*w->m_Logics.Find(mask), "test:main.veskvs") << mask;

    const TaskDeclaration* b = s.Find("TASK_BLOCKS");
    ASSERT_EQ(b->m_Logics.Size(), 2u) << "a logic block without a name is skipped";
    // The pistol is bit 1 and the mg bit 2. This logic therefore fits mask 1, but not mask 3,
    // where the excluded bit is set as well.
    EXPECT_EQ(b->m_Logics[0].required, 1u);
    EXPECT_EQ(b->m_Logics[0].excluded, 2u);
    // With no weapon bit set, neither logic has what it requires, and there is no fallback: the
    // result is null.
    EXPECT_EQ(b->m_Logics.Find(0), nullptr);
    EXPECT_EQ(*b->m_Logics.Find(1), "test:pistol.veskvs");
    EXPECT_EQ(*b->m_Logics.Find(3), "test:mg.veskvs") << "the pistol logic excludes the mg";
}

TEST_F(TaskSystemTest, InternalTasksThatCannotRunFailTheWholeFile)
{
    struct Case
    {
        const char* internalTask; // null: the key is absent
        bool loads;
        bool withoutClass = false; // the table's entry has no creation procedure
    };
    const Case cases[] = {
        {"&SERVICE_INT_TASK_DISABLE", true},
        {"&service_int_task_disable", true},
        {"SERVICE_INT_TASK_DISABLE", false}, // the whole name, "&" included
        {"INT_TASK_UNKNOWN", false},
        {"INT_TASK_PANIC", true}, // a built class
        {"INT_TASK_PANIC", false, true},
        {nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.internalTask != nullptr ? c.internalTask : "(none)");
        // Empties the table's entry for this pass and keeps the procedure. It must happen before
        // the load, which is what looks at the entry.
        const TaskDeclaration::CreateTaskProc panic =
            c.withoutClass ? ReplaceInternalTaskProc(INT_TASK_PANIC, nullptr) : nullptr;
        Block root{Block::Root{}};
        AddTask(root, "TASK_FIRST");
        Block* t = root.NewBlock("Task", "TASK_T");
        if (c.internalTask != nullptr)
            t->NewKey("InternalTask")->AddString(c.internalTask);
        AddTask(root, "TASK_AFTER");
        LoadedSystem s(root);
        // These are EXPECTs because an ASSERT would leave the test before the procedure is put
        // back, and the tests after it would see an empty entry.
        EXPECT_EQ(s.loaded, c.loads);
        // A file that loads gives the service declaration and three tasks. One that fails stops at
        // TASK_T, so the service declaration and TASK_FIRST remain and TASK_AFTER is never
        // reached.
        EXPECT_EQ(s.system->GetNumDeclarations(), c.loads ? 4u : 2u) << "blocks before the failure stay";
        if (c.withoutClass)
            ReplaceInternalTaskProc(INT_TASK_PANIC, panic);
    }
}

TEST_F(TaskSystemTest, TheInternalTaskTable)
{
    // Case does not matter in this look-up, but the name must be complete: without its "&" the
    // service task is not found.
    EXPECT_EQ(FindInternalTask("int_task_patrol"), INT_TASK_PATROL);
    EXPECT_EQ(FindInternalTask("INT_TASK_ANIMATION"), 22);
    EXPECT_EQ(FindInternalTask("SERVICE_INT_TASK_DISABLE"), -1);
    EXPECT_EQ(FindInternalTask("&SERVICE_INT_TASK_DISABLE"), 14);
    EXPECT_NE(GetInternalTaskProc(INT_TASK_DISABLE), nullptr);
    // Both 23 and -1 lie outside the table. They must give null, because the index can come from a
    // failed FindInternalTask.
    EXPECT_EQ(GetInternalTaskProc(23), nullptr);
    EXPECT_EQ(GetInternalTaskProc(-1), nullptr);
    EXPECT_EQ(GetInternalTaskName(23), nullptr);
    // Going from index to name and back also shows that no two entries share a name: the second of
    // such a pair would come back with the index of the first.
    for (int32_t i = 0; i < INT_TASK_COUNT; ++i)
        EXPECT_EQ(FindInternalTask(GetInternalTaskName(i)), i);
}

// The task folders register every class of the table (the binary registers them as the game
// does); a registration outside the table or without a procedure is refused and changes nothing.
TEST_F(TaskSystemTest, TheTaskFoldersRegisterEveryClass)
{
    for (int32_t i = 0; i < INT_TASK_COUNT; ++i)
        EXPECT_NE(GetInternalTaskProc(i), nullptr) << GetInternalTaskName(i);
    EXPECT_NE(GetInternalTaskInit(INT_TASK_SMART_FIGHT), nullptr);

    // Remembered so that the refused registrations below can be shown to have left the entry
    // alone.
    const TaskDeclaration::CreateTaskProc panic = GetInternalTaskProc(INT_TASK_PANIC);
    EXPECT_FALSE(RegisterInternalTask(INT_TASK_COUNT, &PooledTestTask::NewTask));
    EXPECT_FALSE(RegisterInternalTask(-1, &PooledTestTask::NewTask));
    EXPECT_FALSE(RegisterInternalTask(INT_TASK_PANIC, nullptr));
    EXPECT_EQ(GetInternalTaskProc(INT_TASK_PANIC), panic);

    const ScriptTaskHooks* hooks = GetScriptTaskHooks();
    ASSERT_NE(hooks, nullptr);
    // A copy, so the comparison at the end is against the values from before the attempt and not
    // against whatever the pointer shows by then.
    const ScriptTaskHooks registered = *hooks;
    ScriptTaskHooks partial = registered;
    partial.bindScript = nullptr;
    // A set with a single hook missing is refused as a whole; the hooks registered earlier stay in
    // force.
    EXPECT_FALSE(RegisterScriptTaskHooks(partial));
    EXPECT_EQ(GetScriptTaskHooks()->bindScript, registered.bindScript);
}

TEST_F(TaskSystemTest, TheHundredAndTwentyNinthRegisterIsRefused)
{
    Block root{Block::Root{}};
    // Writes TASK_0 to TASK_128. The service declaration takes register 0, so TASK_0 gets 1 and
    // TASK_126 gets 127, the last one. TASK_127 and TASK_128 find no room.
    for (int i = 0; i < 129; ++i)
        AddTask(root, ("TASK_" + std::to_string(i)).c_str());
    LoadedSystem s(root);
    // Running out of registers is not an error of the file: the tasks too many are left out with a
    // warning and the load succeeds.
    EXPECT_TRUE(s.loaded);
    ASSERT_EQ(s.system->GetNumDeclarations(), 128u) << "the service declaration and 127 of the file";
    EXPECT_EQ(s.Find("TASK_127"), nullptr);
    EXPECT_NE(s.Find("TASK_126"), nullptr);
    EXPECT_EQ(s.Find("TASK_126")->GetTaskReg(), 127);
    EXPECT_EQ(s.system->GetDeclaration(127), s.Find("TASK_126"));
    // The look-up has to stand registers on both sides of the range; 128 is the first one past the
    // end.
    for (int32_t outside : {-1, 128, 1000})
        EXPECT_EQ(s.system->GetDeclaration(outside), nullptr) << outside;
    EXPECT_NE(Log().find("WARNING: Task declarations <test:tasks.veskvs>: task <TASK_127>"), std::string::npos)
        << Log();
}

// ---- creation ----

TEST_F(TaskSystemTest, TasksAreMadeByRegisterNameAndScriptFile)
{
    // From here to the end of the test, INT_TASK_SCRIPT creates PooledTestTask objects. This is
    // what makes the static_casts below valid.
    PluggedClass plugged(INT_TASK_SCRIPT);
    Block root{Block::Root{}};
    AddTask(root, "TASK_PLAIN", "INT_TASK_SCRIPT");
    Block* own = AddTask(root, "TASK_OWN_SCRIPT", "INT_TASK_SCRIPT");
    own->NewKey("Scripted")->AddBool(true);
    own->NewKey("ScriptFileName")->AddString("test:own.lua");
    Block* scripted = AddTask(root, "TASK_SCRIPTED", "INT_TASK_SCRIPT");
    scripted->NewKey("Scripted")->AddBool(true);
    LoadedSystem s(root, "creation");
    ASSERT_TRUE(s.loaded) << Log();

    IBaseTaskData* byName = s.system->CreateTask("TASK_PLAIN", FakeActor());
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(static_cast<PooledTestTask*>(byName)->m_Declaration, s.Find("TASK_PLAIN"));
    EXPECT_EQ(static_cast<PooledTestTask*>(byName)->m_Actor, FakeActor());
    // A created task belongs to the caller and is given back through DeleteThis, which also
    // returns its pool slot.
    byName->DeleteThis();
    EXPECT_EQ(s.system->CreateTask("task_plain", FakeActor()), nullptr) << "names by exact case";
    EXPECT_EQ(s.system->CreateTask("TASK_NONE", FakeActor()), nullptr);

    // A declaration with its own script file binds it; the test's task is no script task, so none comes.
    EXPECT_EQ(s.system->CreateTask(s.Find("TASK_OWN_SCRIPT")->GetTaskReg(), FakeActor()), nullptr);
    // Null alone would not show this: the task has been made before the binding fails, so it must
    // also be destroyed again.
    EXPECT_EQ(PooledTestTask::s_Alive, 0) << "the unbound task is deleted";

    // Without a declaration name, the scripted declaration that has no file of its own is taken.
    // TASK_OWN_SCRIPT stands earlier in the file but is passed over.
    IBaseTaskData* unbound = s.system->CreateScriptTask("", FakeActor(), nullptr);
    ASSERT_NE(unbound, nullptr) << "an empty file name gives a task without script";
    EXPECT_EQ(static_cast<PooledTestTask*>(unbound)->m_Declaration, s.Find("TASK_SCRIPTED"));
    unbound->DeleteThis();
    EXPECT_EQ(s.system->CreateScriptTask("", FakeActor(), "TASK_OWN_SCRIPT"), nullptr);
    // A file name that is not empty has to be bound, and the test's class is no script task, so
    // the result is null. The count below shows that nothing was left alive.
    EXPECT_EQ(s.system->CreateScriptTask("test:job.lua", FakeActor(), nullptr), nullptr);
    EXPECT_EQ(PooledTestTask::s_Alive, 0);
}

// ---- the pools ----

TEST_F(TaskSystemTest, PoolsFallBackToDynamicMemoryAndReuseTheLastFreedSlot)
{
    using Pool = FixPool<PooledTestTask, 2>;
    // Slots lie next to each other, so a size that is a multiple of 16 keeps every slot aligned
    // once the first one is.
    static_assert(Pool::SLOT_SIZE % 16 == 0);
    TaskDeclaration* declaration = TaskDeclaration::New();
    // The pool belongs to the class and is shared by all tests, so the numbers below hold only if
    // earlier tests have given all their tasks back.
    ASSERT_EQ(PooledTestTask::GetPoolAllocated(), 0u);
    IBaseTaskData* a = PooledTestTask::NewTask(FakeActor(), declaration);
    IBaseTaskData* b = PooledTestTask::NewTask(FakeActor(), declaration);
    // The pool's two slots are taken, so this one comes from dynamic memory. The count of the pool
    // stays at 2, both now and after the task is deleted.
    IBaseTaskData* extra = PooledTestTask::NewTask(FakeActor(), declaration);
    ASSERT_NE(extra, nullptr) << "N + 1 still succeeds";
    EXPECT_EQ(PooledTestTask::GetPoolAllocated(), 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    // Slots are handed out from the lowest address up: a is in the first slot and b in the one
    // right behind it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a),
              Pool::SLOT_SIZE);
    extra->DeleteThis();
    EXPECT_EQ(PooledTestTask::GetPoolAllocated(), 2u) << "the extra one went back to the dynamic memory";

    // Freed in the order a, b. The free slots work as a stack, so the next two tasks get b's place
    // first and then a's.
    a->DeleteThis();
    b->DeleteThis();
    EXPECT_EQ(PooledTestTask::GetPoolAllocated(), 0u);
    IBaseTaskData* first = PooledTestTask::NewTask(FakeActor(), declaration);
    IBaseTaskData* second = PooledTestTask::NewTask(FakeActor(), declaration);
    EXPECT_EQ(first, b) << "last freed first";
    EXPECT_EQ(second, a);
    first->DeleteThis();
    second->DeleteThis();
    EXPECT_EQ(PooledTestTask::s_Alive, 0);
    // Destroyed last, since the tasks keep a pointer to it.
    TaskDeclaration::Destroy(declaration);
}

TEST(TaskPool, FreeListAndReport)
{
    // A pool of its own, apart from the one behind the class, so its counts do not depend on other
    // tests. Alloc hands out raw memory and no task is constructed.
    FixPool<PooledTestTask, 3> pool("ai_task::Test");
    EXPECT_EQ(pool.Report(), "ai_task::Test");
    EXPECT_EQ(pool.GetNextFree(), 0u);
    void* s0 = pool.Alloc();
    void* s1 = pool.Alloc();
    void* s2 = pool.Alloc();
    EXPECT_EQ(pool.GetNextFree(), 3u) << "N when none is free";
    // The pool itself gives null when it is full. Turning to dynamic memory is left to the class's
    // creation procedure.
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_TRUE(pool.Contains(s2));
    using Pool = FixPool<PooledTestTask, 3>;
    // One slot behind the last and one byte before the first are the nearest addresses that must
    // be recognised as foreign. This is how a task from dynamic memory is told from a pooled one.
    EXPECT_FALSE(pool.Contains(static_cast<uint8_t*>(s2) + Pool::SLOT_SIZE));
    EXPECT_FALSE(pool.Contains(static_cast<uint8_t*>(s0) - 1));
    pool.Free(s1);
    pool.Free(s0);
    EXPECT_EQ(pool.Alloc(), s0);
    EXPECT_EQ(pool.Alloc(), s1);
    // Freed in an order unlike that of the allocation, and the count still has to come back to
    // zero.
    pool.Free(s0);
    pool.Free(s1);
    pool.Free(s2);
    EXPECT_EQ(pool.GetAllocated(), 0u);
}

// ---- the state list of a script-task file ----

TEST_F(TaskSystemTest, StateListScan)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> states; // after the three fixed ones; empty: no list
    };
    // A name that is already there is not added again, so "A", "A", "C" gives A and C, and
    // STATE_IDLE in a list adds nothing beside the fixed one. The last case passes its length of
    // 29 because the text holds zeros, at which a plain string literal would end.
    const Case cases[] = {
        {"ScriptJob_States = { \"A\", \"B\" }", {"A", "B"}},
        {"-- x\nScriptJob_States={\"A\",\"A\",\"C\"} rest", {"A", "C"}},
        {"ScriptJob_States {}", {}},
        {"ScriptJob_States } {\"A\"}", {}},
        {"ScriptJob_States {\"A\", \"B", {}},
        {"ScriptJob_States {\"A}\"}", {}},
        {"ScriptJob_States {\"A}\", \"B\"} }", {}}, // a closer inside a name ends the scan, later ones too
        {"ScriptJob_States {\"A\"", {}},
        {"scriptjob_states {\"A\"}", {}},
        {"ScriptJob_State", {}},
        {"ScriptJob_States", {}},
        {"", {}},
        {"ScriptJob_States\n{\n  \"STATE_IDLE\",\n  \"GO\"\n}", {"GO"}},
        {"ScriptJob_States {\"\", \"B\"}", {"B"}},
        {"ScriptJob_States {\"\"}", {}},
        {std::string("ScriptJob_States {\"A\0x\", \"\0\"}", 29), {"A"}}, // a name ends at a zero
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ::Vesk::test::WriteFuzzSeed("task_state_list", "case" + std::to_string(n++), c.text);
        // The scan gets a pointer and a length, so the text may contain zeros and its end is set
        // by the length alone.
        StateRegCache* cache = ParseScriptStateList(c.text.data(), c.text.size());
        if (c.states.empty())
        {
            EXPECT_EQ(cache, nullptr);
            // Reached only when the expectation above has failed; the release keeps such a failure
            // from leaking the cache as well.
            if (cache != nullptr)
                cache->Release();
            continue;
        }
        ASSERT_NE(cache, nullptr);
        const RegCache& regs = cache->GetCache();
        // The three fixed states take 0 to 2 in every cache, so the states of the file start at 3
        // in the order in which they stand there.
        EXPECT_EQ(regs.Find("STATE_IDLE"), 0u);
        EXPECT_EQ(regs.Find("STATE_FAIL"), 1u);
        EXPECT_EQ(regs.Find("STATE_EXIT"), 2u);
        // Catches extra entries, which the look-ups by name below would not notice.
        ASSERT_EQ(regs.Size(), 3u + c.states.size());
        for (size_t i = 0; i < c.states.size(); ++i)
            EXPECT_EQ(regs.Find(c.states[i].c_str()), uint32_t(3 + i));
        cache->Release();
    }
}

TEST_F(TaskSystemTest, AScriptedDeclarationReadsTheStatesOfItsFile)
{
    {
        // Written and closed within its own block, so the content is on disk before the
        // declarations are loaded. The states are read during that load.
        std::FILE* fp = std::fopen((m_Dir / "guard.lua").string().c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        std::fputs("Job = {}\nScriptJob_States = { \"STATE_LOOK\", \"STATE_WAIT\" }\n", fp);
        std::fclose(fp);
    }
    Block root{Block::Root{}};
    Block* t = AddTask(root, "TASK_T");
    t->NewKey("Scripted")->AddBool(true);
    t->NewKey("ScriptFileName")->AddString("test:guard.lua");
    Block* missing = AddTask(root, "TASK_MISSING");
    missing->NewKey("Scripted")->AddBool(true);
    missing->NewKey("ScriptFileName")->AddString("test:none.lua");
    Block* outside = AddTask(root, "TASK_OUTSIDE");
    outside->NewKey("Scripted")->AddBool(true);
    // The file exists, but the ".." leads out of the data folder. The name is turned down with a
    // warning and the declaration loads without states.
    outside->NewKey("ScriptFileName")->AddString("test:../guard.lua");
    Block* plain = AddTask(root, "TASK_PLAIN");
    // Names a file that does exist and has a list, so the only thing that keeps its states from
    // being read is the absence of the Scripted key.
    plain->NewKey("ScriptFileName")->AddString("test:guard.lua");
    LoadedSystem s(root);
    ASSERT_TRUE(s.loaded) << "a script file that does not open is no error";
    StateRegCache* states = s.Find("TASK_T")->m_StateRegCache.Get();
    ASSERT_NE(states, nullptr);
    // The first state after the three fixed ones.
    EXPECT_EQ(states->GetCache().Find("STATE_LOOK"), 3u);
    EXPECT_EQ(states->GetCache().Find("STATE_WAIT"), 4u);
    EXPECT_EQ(s.Find("TASK_MISSING")->m_StateRegCache.Get(), nullptr);
    EXPECT_EQ(s.Find("TASK_OUTSIDE")->m_StateRegCache.Get(), nullptr);
    EXPECT_NE(Log().find("WARNING: ScriptFileName <test:../guard.lua> is outside the data folders"), std::string::npos);
    EXPECT_EQ(s.Find("TASK_PLAIN")->m_StateRegCache.Get(), nullptr) << "only scripted declarations read it";
}

// ---- the manager ----

TEST_F(TaskSystemTest, TheManagerLoadsParentsFirstAndRefusesCyclesAndOutsideNames)
{
    Block base{Block::Root{}};
    AddTask(base, "TASK_IDLE");
    AddTask(base, "TASK_PATROL")->NewKey("Root")->AddBool(true);
    Write("base.veskvs", base);
    Block child{Block::Root{}};
    child.NewKey("Inherits")->AddString("test:base.veskvs");
    AddTask(child, "TASK_GUARD");
    // Repeats the parent's TASK_PATROL in another case. The parent's declarations are taken first,
    // so this one is the repeat and is skipped.
    AddTask(child, "task_patrol");
    Write("child.veskvs", child);
    Block a{Block::Root{}};
    // a inherits from b and b from a, so loading either one would lead back to itself.
    a.NewKey("Inherits")->AddString("test:b.veskvs");
    Write("a.veskvs", a);
    Block b{Block::Root{}};
    b.NewKey("Inherits")->AddString("test:a.veskvs");
    Write("b.veskvs", b);
    Block outside{Block::Root{}};
    outside.NewKey("Inherits")->AddString("test:../base.veskvs");
    Write("outside.veskvs", outside);
    Block broken{Block::Root{}};
    broken.NewKey("Inherits")->AddString("test:base.veskvs");
    // Has no InternalTask key, which fails the file although its parent loads without trouble.
    broken.NewBlock("Task", "TASK_BROKEN");
    Write("broken.veskvs", broken);

    TaskSystemManager manager(nullptr);
    TaskSystem* system = manager.GetTaskSystem("test:child.veskvs");
    ASSERT_NE(system, nullptr) << Log();
    // A second request returns the system already loaded, not a new one.
    EXPECT_EQ(manager.GetTaskSystem("test:child.veskvs"), system);
    ASSERT_EQ(manager.GetNumTaskSystems(), 2u) << "the parent first, then the child";
    // The child's own service declaration comes first, then TASK_IDLE and TASK_PATROL from the
    // parent, then TASK_GUARD.
    ASSERT_EQ(system->GetNumDeclarations(), 4u);
    EXPECT_STREQ(system->GetDeclarationAt(2)->m_Name.Get(), "TASK_PATROL") << "the parent's declaration wins";
    EXPECT_TRUE(system->GetDeclarationAt(2)->HasFlag(TaskDeclaration::F_ROOT));
    EXPECT_STREQ(system->GetDeclarationAt(3)->m_Name.Get(), "TASK_GUARD");
    EXPECT_NE(system->GetDeclarationAt(0), manager.GetTaskSystem("test:base.veskvs")->GetDeclarationAt(0))
        << "each system has its own service declaration";
    // Inherited declarations are shared by pointer, not copied. The share count of 1 stands for
    // the one system that inherits it besides its owner, so a declaration must not be destroyed
    // with the first system that goes.
    EXPECT_EQ(system->GetDeclarationAt(1), manager.GetTaskSystem("test:base.veskvs")->GetDeclarationAt(1));
    EXPECT_EQ(system->GetDeclarationAt(1)->m_ShareCount, 1);

    EXPECT_EQ(manager.GetTaskSystem("test:a.veskvs"), nullptr);
    EXPECT_NE(Log().find("WARNING: Task declarations <test:a.veskvs> inherit from themselves"), std::string::npos)
        << Log();
    EXPECT_EQ(manager.GetTaskSystem("test:outside.veskvs"), nullptr);
    EXPECT_NE(Log().find("WARNING: Task declarations <test:../base.veskvs> are outside the data folders"),
              std::string::npos);
    EXPECT_EQ(manager.GetTaskSystem("/tmp/base.veskvs"), nullptr);
    EXPECT_EQ(manager.GetTaskSystem("test:missing.veskvs"), nullptr);
    EXPECT_EQ(manager.GetTaskSystem("test:broken.veskvs"), nullptr);
    // Still the base and the child: neither the two files of the cycle nor the broken child left a
    // system behind.
    EXPECT_EQ(manager.GetNumTaskSystems(), 2u) << "nothing more is kept";
}

TEST_F(TaskSystemTest, InitializeKeepsTheDefaultSystemEvenWhenItsFileFails)
{
    // The manager's default file is scripts:tasks.veskvs, so this root makes it look in the test's
    // own folder.
    m_Server->SetRootPath("scripts", (m_Dir.string() + "/").c_str());
    std::filesystem::remove(m_Dir / "tasks.veskvs"); // left by an earlier run
    {
        TaskSystemManager manager(nullptr);
        EXPECT_FALSE(manager.Initialize()) << "no file yet";
        ASSERT_EQ(manager.GetNumTaskSystems(), 1u);
        EXPECT_EQ(manager.GetDefaultTaskSystem()->GetNumDeclarations(), 1u);
        // The second call returns true because the default system exists by now, although its file
        // was never read. It does not try the file again.
        EXPECT_TRUE(manager.Initialize()) << "a second call does nothing";
    }
    Block root{Block::Root{}};
    AddTask(root, "TASK_IDLE");
    Write("tasks.veskvs", root);
    // A new manager is needed to see the file, since one that has been initialized does not load
    // it a second time.
    TaskSystemManager manager(nullptr);
    EXPECT_TRUE(manager.Initialize()) << Log();
    EXPECT_EQ(manager.GetDefaultTaskSystem()->GetNumDeclarations(), 2u);
    // Asking for the default file by name must find the system that Initialize made and not load
    // the file once more.
    EXPECT_EQ(manager.GetTaskSystem("scripts:tasks.veskvs"), manager.GetDefaultTaskSystem());
}

TEST_F(TaskSystemTest, TheDemoGuardsDeclarationsLoadOverTheDefaultFile)
{
    ASSERT_TRUE(demo::WriteAIDemoFiles(m_Dir));
    // The demo's files lie in a Scripts folder below the test's, and names that start with
    // "scripts:" have to lead there.
    m_Server->SetRootPath("scripts", (m_Dir / "Scripts/").string().c_str());
    TaskSystemManager manager(nullptr);
    EXPECT_TRUE(manager.Initialize()) << Log();
    TaskSystem* guard = manager.GetTaskSystem(demo::kDemoGuardTasks);
    ASSERT_NE(guard, nullptr) << Log();
    // The guards' system has a service declaration of its own in place of the parent's, so
    // inheriting alone would leave the number of declarations the same. The difference checked
    // below is therefore just the guards' own tasks.
    EXPECT_EQ(manager.GetNumTaskSystems(), 2u) << "the default system is the guards' parent";
    // The guards' own: the stun task, their idle at their posts, a post of one's own, their patrol,
    // guard09's round and his wave.
    EXPECT_EQ(guard->GetNumDeclarations(), manager.GetDefaultTaskSystem()->GetNumDeclarations() + 6);
    for (const auto& [name, kind] : {std::pair{demo::kDemoGuardAnchorsTask, INT_TASK_ANCHOR},
                                     std::pair{demo::kDemoGuardAnimationTask, INT_TASK_ANIMATION},
                                     std::pair{demo::kDemoGuardPostTask, INT_TASK_IDLE}})
    {
        // The cache answers VESK_INVALID for a name it lacks, so this is checked before the value
        // is used as a signed register.
        const uint32_t reg = guard->GetRegCache()->GetCache().Find(name);
        ASSERT_NE(reg, VESK_INVALID) << name;
        EXPECT_EQ(guard->GetDeclaration(int32_t(reg))->m_InternalTask, kind) << name;
    }
    const uint32_t idleReg = guard->GetRegCache()->GetCache().Find(demo::kDemoGuardIdleTask);
    ASSERT_NE(idleReg, VESK_INVALID);
    const TaskDeclaration* idle = guard->GetDeclaration(int32_t(idleReg));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->m_InternalTask, INT_TASK_IDLE);
    utility::VariantTableParams idleParams;
    EXPECT_TRUE(idle->FillInputParams(&idleParams));
    EXPECT_NE(idleParams.Find("AnchorQueue0"), nullptr);
    const uint32_t reg = guard->GetRegCache()->GetCache().Find(demo::kDemoGuardStunTask);
    ASSERT_NE(reg, VESK_INVALID);
    const TaskDeclaration* stun = guard->GetDeclaration(int32_t(reg));
    ASSERT_NE(stun, nullptr);
    EXPECT_STREQ(stun->FindCustomString("WaitAnimation"), "stand_idle");
    // The mask chooses between two logics: 1 gives the guards' own and 2 the default one.
    ASSERT_EQ(stun->m_Logics.Size(), 2u);
    EXPECT_EQ(*stun->m_Logics.Find(1), "scripts:logic\\guard.veskvs");
    EXPECT_EQ(*stun->m_Logics.Find(2), "scripts:logic\\default.veskvs");
    utility::VariantTableParams params;
    EXPECT_TRUE(stun->FillInputParams(&params));
    // Found in the filled table, so WakePoint is an input parameter of the stun task, while
    // WaitAnimation above is a custom one that stays in the declaration.
    EXPECT_NE(params.Find("WakePoint"), nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai
