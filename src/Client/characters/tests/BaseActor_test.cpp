// Characters on the demo figure with its state machine: made by the actor factory, initialised from
// a placement (unique ids, takedown blocks, the idle state), the placement's job read from its
// stream (names cut to 47 characters), the deferred queue, idles that never repeat, wall answers.
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/ItemInitParams.h"
#include "Client/app/Level.h"
#include "Client/objects/ObjectClassFactories.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "AI/actors/AI_PassiveActor.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_TestManager.h"
#include "MeshSystem/tests/ModelTestSupport.h"

#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"
#include "support/LogLines.h"
#include "Client/tests/WalkerTemplate.h"

#include "World/SimpleWorld.h"
#include "game/DemoScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

// Appends the low bytes of v with the least significant one first, whatever the host's byte order:
// Put(b, 0x1234, 2) adds 34 12. The shift runs up to 8 * (bytes - 1), so bytes must not exceed 4,
// the width of v.
void Put(writers::Bytes& b, uint32_t v, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// An ex-parameter block with one integer "BlockTakedown".
writers::Bytes TakedownBlock(int32_t value)
{
    // The block is a count of parameters, the byte length of the name table, the table itself and
    // then the parameter records. Here that is 4 + 4 + 14 + 16 = 38 bytes, with the value in the
    // last four.
    const std::string name = "BlockTakedown";
    writers::Bytes b;
    Put(b, 1);
    // The table's length counts the terminator: 13 letters and a zero make 14. Without the + 1 the
    // reader would take the zero for the first byte of the record that follows.
    Put(b, uint32_t(name.size() + 1));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    Put(b, 2); // an integer
    Put(b, 0); // its name's offset
    Put(b, 0);
    Put(b, uint32_t(value));
    return b;
}

// Keeps the actor's messages in the order they arrive, so that tests can check the first, the last
// or the whole sequence. The actor holds a plain pointer to it in m_EventListener.
struct Listener : IActorListener
{
    // The second half is as wide as a pointer, because parameters can exceed 32 bits; the deferred
    // queue test sends such values and would see them cut in a narrower type.
    std::vector<std::pair<uint32_t, uintptr_t>> messages;
    void OnActorEvent(uint32_t message, BaseActor*, uintptr_t param) override
    {
        messages.push_back({message, param});
    }
};

// The fixture behind the tests below: a virtual file system from ModelTest, the demo figure's
// files and one actor template bound to the figure's state machine. Tests create their actors as
// locals, so these are gone before TearDown releases the machine.
class Characters : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // A root server made elsewhere in the process is reused. m_Root then stays null and the
        // reset in TearDown does nothing, so the fixture destroys only a server it made itself.
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        // The load buffer belongs to the process: the first test to get here creates it with
        // 4194304 (1 << 22), later ones skip the call, and TearDown leaves it in place.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        test::AddDemoFigureFiles([this](const char* path, const writers::Bytes& bytes)
                                 { AddFile(path, bytes); });
        // A failed assertion here ends SetUp and GoogleTest skips the test body but still runs
        // TearDown, which is why TearDown checks the state machine for null.
        ASSERT_TRUE(test::SetUpWalkerTemplate(m_Template));
        // The id an actor falls back to when its placement gives 0xFFFFFFFF; the placement test
        // expects exactly this value in its first case.
        m_Template.m_UniqueId = 0x57414C4B; // 'WALK'
        m_Template.m_StateGroups[BaseActorTemplate::SG_BODY] = 2;
        // Only the turn slots 0 and 1 get an event. Slot 2 must stay without one: the turn test
        // uses it for a turn that is not defined.
        m_Template.m_Events[0] = 3; // "TurnLeft"
        m_Template.m_Events[1] = 4; // "TurnRight"
        m_Template.m_BlenderLegs = 0;
        m_Template.m_BlenderTorso = 1;
        // Three idles give a random pick room to avoid the last one, and bound m_IdleIndex to 0 to
        // 2. Tests that need another number change it on the template before they initialise their
        // actor.
        m_Template.m_NumIdleEvents = 3;
        for (uint8_t i = 0; i < 3; ++i)
            m_Template.m_IdleEvents[i] = i; // "Idle1" to "Idle3"
    }
    void TearDown() override
    {
        // Gives back the reference the template holds. The pointer is then cleared, because the
        // template object itself lives on until the fixture is destroyed and must not keep a
        // released machine.
        if (m_Template.m_StateMachine != nullptr)
            m_Template.m_StateMachine->Release();
        m_Template.m_StateMachine = nullptr;
        ModelTest::TearDown();
        // Last, in reverse of SetUp: the model fixture is torn down while the root server still
        // exists.
        m_Root.reset();
    }
    // Registers the bytes as a file under the given name and opens it. The caller checks the
    // result for null and closes it with VFS_CloseFile; callers in a loop number their names so
    // that each case reads its own bytes.
    IFileStream* Stream(const std::string& name, const writers::Bytes& bytes)
    {
        AddFile(name, bytes);
        return VFS_OpenFile(name.c_str(), VFS_OPEN_EXISTING);
    }

    std::unique_ptr<RootServer> m_Root;
    // Initialised actors go on reading this object, so a test can change it afterwards and see the
    // effect at once: setting m_HeadBone to -1 makes the next GetHeadBonePosition fail on an actor
    // that already exists.
    BaseActorTemplate m_Template;
};

TEST_F(Characters, TheFactoryMakesCombatCharactersOnly)
{
    ActorFactory factory;
    ObjectClass* actor = factory.Allocate(1);
    ASSERT_NE(actor, nullptr);
    // The class id is checked as well as the C++ type on the next line, since the two are
    // independent: one is a value the object reports, the other its real class.
    EXPECT_EQ(actor->GetClassID().GetValue(), 0x00014143u);
    EXPECT_NE(dynamic_cast<BaseCombatActor*>(actor), nullptr);
    // An object from the factory is given back through its own DeleteThis, not with a delete on
    // the ObjectClass pointer.
    actor->DeleteThis();
    EXPECT_EQ(factory.Allocate(0), nullptr);
    EXPECT_EQ(factory.Allocate(2), nullptr);
}

TEST_F(Characters, InitializeTakesThePlacement)
{
    // An id of 0xFFFFFFFF stands for none and gives the template's id. The takedown value works in
    // steps: 0 sets neither flag, 1 the first, 2 both, and 5 both again, so anything from 2 up is
    // expected to act like 2.
    const struct
    {
        uint32_t uid;
        int32_t block; // -1: no ex-parameters
        uint32_t expectUid;
        bool block1, block2;
    } cases[] = {
        {0xFFFFFFFFu, -1, 0x57414C4B, false, false}, {0x47524431, 0, 0x47524431, false, false},
        {0x47524431, 1, 0x47524431, true, false},    {0x47524431, 2, 0x47524431, true, true},
        {0x47524431, 5, 0x47524431, true, true},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        ItemInitParams params;
        params.m_UniqueID = c.uid;
        params.m_Angles.y = 0.5f;
        // Set in each case, and the reason F2_NOCAST is expected below whatever the takedown value
        // is.
        params.m_Flags = 0x40;
        // Declared outside the if and before the actor, because params keeps only a pointer to it:
        // it has to be alive during Initialize and outlives the actor.
        ExParameters ex;
        if (c.block >= 0)
        {
            // The counter moves only for cases that have a block, giving ex0.bin to ex3.bin for
            // the four of them.
            IFileStream* s = Stream("ex" + std::to_string(n++) + ".bin", TakedownBlock(c.block));
            ASSERT_NE(s, nullptr);
            ASSERT_TRUE(ex.Load(s));
            VFS_CloseFile(s);
            params.m_ExParameters = &ex;
        }
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, &params, &m_Template));
        EXPECT_EQ(actor.m_UniqueID, c.expectUid);
        EXPECT_EQ(actor.HasFlag(BaseActor::F_BLOCKTAKEDOWN), c.block1) << c.block;
        EXPECT_EQ(actor.HasFlag(BaseActor::F_BLOCKTAKEDOWN2), c.block2) << c.block;
        EXPECT_TRUE(actor.HasFlag2(BaseActor::F2_NOCAST));
        EXPECT_FLOAT_EQ(actor.m_Angle, 0.5f);
        EXPECT_EQ(actor.m_Health, 255);
        // Initialize alone brings the machine to the idle state; no Update has run. An idle index
        // has been chosen by then too, which the range check below covers.
        EXPECT_EQ(actor.GetAnimContext().GetStateGroupID(), 0);
        EXPECT_EQ(actor.GetAnimContext().GetStateID(), writers::kStIdle);
        EXPECT_GE(actor.m_IdleIndex, 0);
        EXPECT_LT(actor.m_IdleIndex, 3);
    }
    // Every character takes the next wear-form id, from the counter the wear forms draw from too;
    // the id that means none is passed over.
    BaseWearForm::SetFormCounter(0xFFFEu);
    // The counter is shared by the process, so the test sets it first instead of relying on what
    // earlier tests left. Traced: a takes 0xFFFE, the counter steps over 0xFFFF (none) to 0, the
    // direct call takes 0, b takes 1, and 2 is left as the next id.
    BaseCombatActor a, b;
    ASSERT_TRUE(a.Initialize(nullptr, nullptr, &m_Template));
    EXPECT_EQ(a.m_WearFormId, 0xFFFEu);
    EXPECT_EQ(BaseWearForm::NextFormId(), 0u);
    ASSERT_TRUE(b.Initialize(nullptr, nullptr, &m_Template));
    EXPECT_EQ(b.m_WearFormId, 1u);
    EXPECT_EQ(BaseWearForm::GetFormCounter(), 2u);
}

TEST_F(Characters, ThePlacementsJobIsReadAndLongNamesAreCut)
{
    // Sixty letters are well past the 47 that are kept, so the case shows both the cut and that
    // the thirteen letters dropped are still consumed from the stream.
    const std::string longName(60, 'j');
    const struct
    {
        // The third row has a good name but another magic number: loading still answers true, yet
        // no job is made. So a true result does not mean that GetLoadJob gives one.
        std::string name;
        uint32_t magic;
        bool hasJob;
        std::string expect;
    } cases[] = {
        {"Patrol", BaseActor::kJobMagic, true, "Patrol"},
        {longName, BaseActor::kJobMagic, true, std::string(47, 'j')},
        {"Patrol", 0x12345678u, false, ""},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        writers::Bytes b;
        // The record starts with a two-byte length that counts the terminator, 7 for "Patrol" and
        // 61 for the long name. The name, its zero, the four-byte magic and the parameter block
        // follow.
        Put(b, uint32_t(c.name.size() + 1), 2);
        b.insert(b.end(), c.name.begin(), c.name.end());
        b.push_back(0);
        Put(b, c.magic);
        const writers::Bytes block = TakedownBlock(1);
        b.insert(b.end(), block.begin(), block.end());
        Put(b, 0xCAFEF00Du); // what follows the job in the record
        // Uses n without advancing it; the Stream call below does that, so the seed and the stream
        // of one case carry the same number.
        test::WriteSeed("actor_job", "job" + std::to_string(n) + ".bin", b);
        IFileStream* s = Stream("job" + std::to_string(n++) + ".bin", b);
        ASSERT_NE(s, nullptr);
        BaseCombatActor actor;
        EXPECT_TRUE(actor.LoadExParameters(s));
        ASSERT_EQ(actor.GetLoadJob() != nullptr, c.hasJob);
        // The rest applies only to rows with a job. Where the magic does not match, the test makes
        // no claim about where the stream stands.
        if (c.hasJob)
        {
            EXPECT_EQ(std::string(actor.GetLoadJob()->Name), c.expect);
            EXPECT_EQ(actor.GetLoadJob()->Params.GetNumParams(), 1u);
            uint32_t rest = 0;
            // Read answers 1 here for a read of four bytes, so its result is not a byte count.
            // Reading the marker back shows that the job took exactly its own bytes, including the
            // part of a long name that was cut.
            ASSERT_EQ(s->Read(&rest, 4), 1);
            EXPECT_EQ(rest, 0xCAFEF00Du); // the stream stands behind the job
            actor.ReleaseLoadJob();
            EXPECT_EQ(actor.GetLoadJob(), nullptr);
        }
        VFS_CloseFile(s);
    }
}

// The AI manager that records the jobs it is handed.
class JobAI : public ai::testkit::TestManager
{
public:
    // Copies what it is given: the level frees the job after this call, so the name is kept as a
    // std::string and the takedown value as a number. A value of -1 in the record means no
    // parameters or none of that name. The job level stays a bare pointer, which the test only
    // compares with null.
    bool AssignJob(BaseEntity* entity, const char* job, const ai::utility::VariantTableParams* params,
                   const char* jobLevel) override
    {
        const ai::utility::VariantTableParams::Node* n =
            params != nullptr ? params->Find("BlockTakedown") : nullptr;
        seen.push_back({entity, job, n != nullptr ? int32_t(n->value.GetDWORD()) : -1, jobLevel});
        return true;
    }
    struct Job
    {
        BaseEntity* entity;
        std::string name;
        int32_t takedown;
        const char* jobLevel;
    };
    std::vector<Job> seen;
};

// A loaded level hands each character's placement job, with its ex-parameters, to the AI manager
// and frees it; a character without a job is not asked for, and without an AI manager the job stays.
TEST_F(Characters, ThePlacementsJobGoesToTheAIWithItsParameters)
{
    writers::Bytes b;
    const std::string name = "Patrol";
    Put(b, uint32_t(name.size() + 1), 2);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    Put(b, BaseActor::kJobMagic);
    // The value 7 differs from the recorder's -1 for a missing parameter, so finding it shows that
    // the block travelled with the job.
    const writers::Bytes block = TakedownBlock(7);
    b.insert(b.end(), block.begin(), block.end());
    IFileStream* s = Stream("aijob.bin", b);
    ASSERT_NE(s, nullptr);
    BaseCombatActor worker, idle;
    ASSERT_TRUE(worker.LoadExParameters(s));
    // Closed before the job is used: from here on the name and parameters have to come from what
    // the actor loaded, not from the stream.
    VFS_CloseFile(s);
    ASSERT_NE(worker.GetLoadJob(), nullptr);

    Level level;
    // The actor without a job goes in first, so the level has to pass over it to reach the worker,
    // and one recorded call in the end shows that it did.
    level.m_Actors.AddTail(&idle);
    level.m_Actors.AddTail(&worker);
    // The first pass runs with no AI manager and must leave the job untouched, so that the second
    // pass still finds it to hand over.
    level.AssignLoadJobs();
    EXPECT_NE(worker.GetLoadJob(), nullptr) << "no AI manager: kept";
    JobAI ai;
    level.m_AI = &ai;
    level.AssignLoadJobs();
    // The manager was declared after the level and is destroyed before it, so the pointer is
    // dropped here. The actors are unlinked from the level's list for a like reason: they are
    // locals that the list must not keep.
    level.m_AI = nullptr;
    level.m_Actors.Remove(&idle);
    level.m_Actors.Remove(&worker);
    ASSERT_EQ(ai.seen.size(), 1u);
    EXPECT_EQ(ai.seen[0].entity, &worker);
    EXPECT_EQ(ai.seen[0].name, "Patrol");
    EXPECT_EQ(ai.seen[0].takedown, 7);
    EXPECT_EQ(ai.seen[0].jobLevel, nullptr);
    EXPECT_EQ(worker.GetLoadJob(), nullptr);
}

// The AI manager that makes a stand-in brain for each character it is asked for, and keeps the keys.
class BrainAI : public ai::testkit::TestManager
{
public:
    // Records each request, refused ones included, so a test can tell "not asked" from "asked and
    // got nothing". The parameters may be null: keys is then false, takedown stays -1 and logic
    // stays empty.
    ai::IActor* CreateActor(BaseEntity* entity, const ai::utility::VariantTableParams* params) override
    {
        Made made{entity, params != nullptr, -1, ""};
        if (params != nullptr)
        {
            if (const auto* n = params->Find("BlockTakedown"))
                made.takedown = int32_t(n->value.GetDWORD());
            if (const auto* n = params->Find("AI_Logic"); n != nullptr && n->value.GetString() != nullptr)
                made.logic = n->value.GetString();
        }
        // The index is the number of requests so far, taken before this one is added: the first
        // gets brains[0]. From the fourth on it stays at 3, so later requests share the last brain
        // instead of running past the array. The this-> is needed because the local record hides
        // the member of the same name.
        made.brain = refuse ? nullptr : &brains[std::min<size_t>(this->made.size(), 3)];
        this->made.push_back(made);
        return made.brain;
    }
    struct Made
    {
        BaseEntity* entity;
        bool keys;
        int32_t takedown;
        std::string logic;
        ai::IActor* brain = nullptr;
    };
    std::vector<Made> made;
    // The brains belong to the manager and an actor receives a plain pointer into this array, so
    // the manager has to outlive the actors it serves.
    ai::PassiveActor brains[4];
    bool refuse = false;
};

// A character read from the world file gets his brain from the level's AI, made with his
// placement's keys; one the level made itself (a player, a script's) or one without an AI gets none.
TEST_F(Characters, AWorldFileCharacterGetsHisBrainFromTheLevelsAI)
{
    // A placement block with a text and an integer: "AI_Logic" "Guard", "BlockTakedown" 1.
    writers::Bytes block;
    {
        // The zeros are appended as characters, so the string really contains them and size()
        // counts them: 8 + 1 + 5 + 1 + 13 + 1 = 29 bytes. Joining them as C strings would lose
        // them.
        const std::string logic = "AI_Logic", guard = "Guard", takedown = "BlockTakedown";
        const std::string strings = logic + '\0' + guard + '\0' + takedown + '\0';
        Put(block, 2);
        Put(block, uint32_t(strings.size()));
        block.insert(block.end(), strings.begin(), strings.end());
        // The text record has three words: its kind, the offset of its name and where its text
        // starts. The integer record after it has four, the last being the value, so the two do
        // not have the same length.
        Put(block, ExParameters::TYPE_STRING);
        Put(block, 0);
        Put(block, uint32_t(logic.size() + 1)); // the text, counted from the name
        Put(block, 2); // an integer
        // The offset of "BlockTakedown" in the table: 8 + 5 letters and the two zeros before it
        // make 15. The text's own position above is 9, which is "AI_Logic" with its zero.
        Put(block, uint32_t(logic.size() + guard.size() + 2));
        Put(block, 0);
        Put(block, 1);
    }
    IFileStream* s = Stream("brainkeys.bin", block);
    ASSERT_NE(s, nullptr);
    // Loaded once and shared by the cases below, which pass its address or null; it outlives the
    // actors made in the loop.
    ExParameters keys;
    ASSERT_TRUE(keys.Load(s));
    VFS_CloseFile(s);

    // The cases take the conditions for a brain apart: read from the world file, a level with an
    // AI, and an AI that agrees. Keys are not among them, as the second row gets a brain without
    // any.
    const struct
    {
        uint32_t flags;
        bool withAI, withKeys, refuse, brain;
    } cases[] = {
        {ITEMINIT_FROM_WORLD, true, true, false, true},
        {ITEMINIT_FROM_WORLD | 0x40, true, false, false, true},
        {0x40, true, true, false, false},                // made by the level, not read from the file
        {ITEMINIT_FROM_WORLD, false, true, false, false}, // a level without an AI
        {ITEMINIT_FROM_WORLD, true, true, true, false},   // the AI makes none: still a character
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        Level level;
        BrainAI ai;
        ai.refuse = c.refuse;
        level.m_AI = c.withAI ? &ai : nullptr;
        ItemInitParams params;
        params.m_Flags = c.flags;
        params.m_ExParameters = c.withKeys ? &keys : nullptr;
        // Declared after the level and the manager, so it is destroyed first, while the brain it
        // may point to still exists.
        BaseCombatActor actor;
        test::LogLines log;
        // Has to succeed in every row, also where the manager refuses: a missing brain is logged,
        // and the character exists all the same.
        ASSERT_TRUE(actor.Initialize(&level, &params, &m_Template));
        level.m_AI = nullptr;
        EXPECT_EQ(actor.m_AIActor != nullptr, c.brain);
        // The manager is expected to be called when there is one and the placement came from the
        // world file. Its willingness plays no part here, so the refusing row still counts one
        // request.
        const bool asked = c.withAI && (c.flags & ITEMINIT_FROM_WORLD) != 0;
        ASSERT_EQ(ai.made.size(), asked ? 1u : 0u);
        EXPECT_EQ(log.Contains("to ai manager"), c.refuse);
        if (!asked)
            continue;
        EXPECT_EQ(ai.made[0].entity, &actor);
        EXPECT_EQ(actor.m_AIActor, ai.made[0].brain);
        EXPECT_EQ(ai.made[0].keys, c.withKeys);
        EXPECT_EQ(ai.made[0].takedown, c.withKeys ? 1 : -1);
        EXPECT_EQ(ai.made[0].logic, c.withKeys ? "Guard" : "");
        // The keys the character reads himself are still his.
        EXPECT_EQ(actor.HasFlag(BaseActor::F_BLOCKTAKEDOWN), c.withKeys);
    }
}

TEST_F(Characters, TheDeferredQueueHoldsEightAndRunsThemInOrder)
{
    BaseCombatActor actor;
    Listener listener;
    actor.m_EventListener = &listener;
    // Fills all but one of the eight places, leaving the last for the other way in,
    // PushDeferredAction. Kind 2 delivers its second argument as the message and the third as its
    // parameter; 0x100000000 + i needs 33 bits, so a queue that kept only 32 would deliver i
    // alone.
    for (int i = 0; i < BaseActor::ACTION_QUEUE_SIZE - 1; ++i)
        ASSERT_TRUE(
            actor.QueueDeferredAction(2, ACTOR_MSG_RELOAD_DONE, uintptr_t(0x100000000ull + uint64_t(i))));
    ASSERT_TRUE(actor.PushDeferredAction(0x41424344u));
    test::LogLines log;
    // With eight entries waiting, both ways in are refused. The eight messages counted below show
    // that a refused call neither replaced an entry nor added one.
    EXPECT_FALSE(actor.PushDeferredAction(1));
    EXPECT_FALSE(actor.QueueDeferredAction(3, 0));
    EXPECT_TRUE(log.Contains("deferred action queue full"));
    actor.RunDeferredActions();
    ASSERT_EQ(listener.messages.size(), 8u);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(listener.messages[size_t(i)].first, ACTOR_MSG_RELOAD_DONE);
        EXPECT_EQ(listener.messages[size_t(i)].second,
                  uintptr_t(0x100000000ull + uint64_t(i))); // pointer-wide
    }
    // An action pushed without a message of its own arrives as ACTOR_MSG_DEFERRED with the pushed
    // value as its parameter, after the seven queued before it.
    EXPECT_EQ(listener.messages[7].first, ACTOR_MSG_DEFERRED);
    EXPECT_EQ(listener.messages[7].second, 0x41424344u);
    EXPECT_EQ(actor.GetNumDeferredActions(), 0);
    // Kinds 0 and 3 change a flag instead of sending a message, and the parameter reads inverted:
    // 0 sets the flag and 1 clears it. The order of the rows matters, as each clearing row needs
    // the flag its predecessor set.
    const struct
    {
        int32_t kind;
        uintptr_t param;
        uint32_t flag;
        bool set;
    } kinds[] = {{0, 0, BaseActor::F_ACTIONLOCK, true},
                 {0, 1, BaseActor::F_ACTIONLOCK, false},
                 {3, 0, BaseActor::F_NOIDLE, true},
                 {3, 1, BaseActor::F_NOIDLE, false}};
    for (const auto& k : kinds)
    {
        ASSERT_TRUE(actor.QueueDeferredAction(k.kind, k.param));
        actor.RunDeferredActions();
        EXPECT_EQ(actor.HasFlag(k.flag), k.set) << k.kind << " " << k.param;
    }
}

TEST_F(Characters, IdlesNeverRepeatAndTheirEndFreesTheActor)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    auto& animator = actor.GetAnimContext().m_AnimatorContext;
    for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
        animator.GetBlenderContext(b).m_Active = 1;
    // The idle chosen by Initialize counts as the last one, so the very first PlayIdle already has
    // to pick another.
    int32_t last = actor.m_IdleIndex;
    for (int round = 0; round < 12; ++round)
    {
        // A negative number asks for a random pick; the twelve rounds repeat the check because a
        // single draw could differ from the last by chance.
        actor.PlayIdle(-1);
        ASSERT_NE(actor.m_EventBusy & BaseActor::EVENTBUSY_IDLE, 0) << round;
        EXPECT_NE(actor.m_IdleIndex, last) << round;
        last = actor.m_IdleIndex;
        EXPECT_FALSE(actor.IsFree());
        // Waits for the idle to finish but gives up after 80 frames of 0.05 s, four seconds, so an
        // idle that never ends fails the check below instead of hanging the test.
        for (int f = 0; f < 80 && (actor.m_EventBusy & BaseActor::EVENTBUSY_IDLE) != 0; ++f)
            actor.Update(0.05f);
        EXPECT_EQ(actor.m_EventBusy & BaseActor::EVENTBUSY_IDLE, 0) << round;
        EXPECT_TRUE(actor.IsFree());
    }
    // With F_NOIDLE set the request is dropped: no busy bit appears, although the actor is free.
    actor.SetFlag(BaseActor::F_NOIDLE, true);
    actor.PlayIdle(-1);
    EXPECT_EQ(actor.m_EventBusy, 0);

    // With one idle event it is the one played, again and again.
    m_Template.m_NumIdleEvents = 1;
    // Initialised after the template was cut to one idle. Avoiding the last pick would leave
    // nothing to choose here, so index 0 has to come back in both rounds.
    BaseCombatActor single;
    ASSERT_TRUE(single.Initialize(nullptr, nullptr, &m_Template));
    auto& other = single.GetAnimContext().m_AnimatorContext;
    for (int32_t b = 0; b < other.GetNumBlenders(); ++b)
        other.GetBlenderContext(b).m_Active = 1;
    for (int round = 0; round < 2; ++round)
    {
        single.PlayIdle(-1);
        EXPECT_EQ(single.m_IdleIndex, 0);
        EXPECT_NE(single.m_EventBusy, 0);
        for (int f = 0; f < 80 && single.m_EventBusy != 0; ++f)
            single.Update(0.05f);
    }
}

TEST_F(Characters, ACarriedBodyPlaysTheCarriersIdleOrItsOwnLast)
{
    // Set up apart from the fixture's template, so its state machine is not covered by TearDown;
    // the test releases it itself at the end.
    BaseActorTemplate bodyTemplate;
    ASSERT_TRUE(test::SetUpWalkerTemplate(bodyTemplate, "Body"));
    bodyTemplate.m_NumIdleEvents = 2;
    bodyTemplate.m_IdleEvents[0] = 0;
    bodyTemplate.m_IdleEvents[1] = 1;
    struct Case
    {
        // The body plays the idle with the carrier's number as long as it has one. It has two, so
        // carrier idle 2 falls back to the body's last, event 1.
        int32_t carrierIdle;
        int32_t bodyEvent;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}};
    for (const Case& c : cases)
    {
        BaseCombatActor carrier, body;
        ASSERT_TRUE(carrier.Initialize(nullptr, nullptr, &m_Template));
        ASSERT_TRUE(body.Initialize(nullptr, nullptr, &bodyTemplate));
        for (BaseActor* a : {static_cast<BaseActor*>(&carrier), static_cast<BaseActor*>(&body)})
        {
            auto& animator = a->GetAnimContext().m_AnimatorContext;
            for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
                animator.GetBlenderContext(b).m_Active = 1;
        }
        // The body's own last idle is not the one to play: a random pick would avoid it.
        body.m_IdleIndex = int16_t(c.bodyEvent);
        carrier.m_PickupBody = &body;
        carrier.PlayIdle(c.carrierIdle);
        EXPECT_EQ(carrier.m_IdleIndex, c.carrierIdle);
        const auto& ctx = body.GetAnimContext();
        // Exactly one running event on the body: the carrier's choice and nothing of the body's
        // own beside it.
        ASSERT_EQ(ctx.GetNumRunningEvents(), 1) << c.carrierIdle;
        EXPECT_EQ(ctx.GetRunningEvent(0)->EventID, c.bodyEvent) << c.carrierIdle;
        EXPECT_EQ(ctx.GetRunningEvent(0)->UserParam, EVENT_IDLE) << c.carrierIdle;
        // The body was declared after the carrier and is destroyed first, so the carrier must let
        // go of it before the scope ends.
        carrier.m_PickupBody = nullptr;
    }
    bodyTemplate.m_StateMachine->Release();
    bodyTemplate.m_StateMachine = nullptr;
}

TEST_F(Characters, TheAngleToAnotherCharacterIsTheTurnBetweenTheirFacings)
{
    BaseCombatActor self, other;
    ASSERT_TRUE(self.Initialize(nullptr, nullptr, &m_Template));
    ASSERT_TRUE(other.Initialize(nullptr, nullptr, &m_Template));
    // Where the other stands does not count: he is put off to one side and then the other.
    const struct
    {
        float mine, theirs;
        Vector3 at;
        float angle;
    } cases[] = {
        {0.0f, 0.0f, {50.0f, 0.0f, 0.0f}, 0.0f},
        {0.0f, 0.5f, {-50.0f, 0.0f, 10.0f}, 0.5f},
        {0.3f, -0.4f, {0.0f, 0.0f, -80.0f}, -0.7f},
        {3.0f, -3.0f, {20.0f, 0.0f, 20.0f}, 2.0f * 3.14159265f - 6.0f}, // the shorter way round
    };
    for (const auto& c : cases)
    {
        self.SetTransform(Vector3(0.0f, 0.0f, 0.0f), &c.mine);
        other.SetTransform(c.at, &c.theirs);
        EXPECT_NEAR(self.GetAngleToActor(&other), c.angle, 1e-4f) << c.mine << " " << c.theirs;
    }
    // No other character gives a turn of zero, so callers need no check of their own for null.
    EXPECT_EQ(self.GetAngleToActor(nullptr), 0.0f);
}

// The figure's movement states and a step table as the template gives them.
class Walkers : public Characters
{
protected:
    void SetUp() override
    {
        Characters::SetUp();
        using T = BaseActorTemplate;
        // Several kinds share one state of the figure: left and right walk, and the stairs, all
        // play kStWalk. The state id therefore cannot tell them apart, and the tests compare
        // m_MoveStateKind as well.
        m_Template.m_States[T::ST_WALK] = m_Template.m_States[T::ST_WALK_RIGHT] = writers::kStWalk;
        m_Template.m_States[T::ST_STAIR_UP] = m_Template.m_States[T::ST_STAIR_DOWN] = writers::kStWalk;
        m_Template.m_States[T::ST_RUN] = m_Template.m_States[T::ST_RUN_RIGHT] = writers::kStRun;
        m_Template.m_States[T::ST_STRAFE_LEFT] = m_Template.m_States[T::ST_STRAFE_LEFT_FAST] =
            writers::kStStrafeLeft;
        m_Template.m_States[T::ST_STRAFE_RIGHT] = m_Template.m_States[T::ST_STRAFE_RIGHT_FAST] =
            writers::kStStrafeRight;
        m_Template.m_States[T::ST_WALK_BACK] = writers::kStWalkBack;
        m_Template.m_BlenderLegs = 0;
        // Times are the gaps before each step and the last one repeats: {0.3, 0.5} gives steps at
        // 0.3, 0.8, 1.3 and so on. No table is filled for the crouched walk, which the stance test
        // expects to be silent.
        Steps(T::MOVE_WALK, {0.3f, 0.5f});
        Steps(T::MOVE_RUN, {0.2f});
        Steps(T::MOVE_CROUCH_RUN, {0.25f});
        Steps(T::MOVE_STRAFE_WALK, {0.4f});
    }
    // Replaces a table outright by resetting its count first, so a test can call it again after
    // SetUp. The list must fit into m_Times; nothing here checks its length.
    void Steps(int table, std::initializer_list<float> times)
    {
        BaseActorTemplate::MoveSoundTime& t = m_Template.m_MoveSoundTimes[table];
        t.m_Count = 0;
        for (float v : times)
            t.m_Times[t.m_Count++] = v;
    }
    // Steps taken at each of the times (seconds from the start of the walk).
    static std::vector<uint32_t> StepsAt(BaseActor& actor, std::initializer_list<float> times)
    {
        // The times must rise, because the walk is one continuous run and t carries over from one
        // entry to the next. The counts returned are the actor's running totals, not the steps
        // between two entries.
        std::vector<uint32_t> out;
        float t = 0.0f;
        for (float until : times)
        {
            // The half frame of slack keeps rounding in the summed floats from adding or losing a
            // frame: for 0.2 it runs exactly four frames, at t = 0, 0.05, 0.1 and 0.15.
            for (; t + 0.025f < until; t += 0.05f)
                actor.Update(0.05f);
            out.push_back(actor.m_StepsTaken);
        }
        return out;
    }
};

TEST_F(Walkers, MoveMasksChooseTheirStates)
{
    using T = BaseActorTemplate;
    // The running flag selects a faster state only where there is one: forward and strafes have
    // it, backward does not and stays ST_WALK_BACK. Bit 0x20 picks the right-hand variant of the
    // run, and bit 0x40 turns a forward walk into climbing stairs.
    const struct
    {
        uint32_t move;
        bool run;
        int32_t kind, state;
    } cases[] = {
        {MOVE_FORWARD, false, T::ST_WALK, writers::kStWalk},
        {MOVE_FORWARD, true, T::ST_RUN, writers::kStRun},
        {MOVE_FORWARD | 0x20, true, T::ST_RUN_RIGHT, writers::kStRun},
        {MOVE_FORWARD | MOVE_LEFT, false, T::ST_STRAFE_LEFT, writers::kStStrafeLeft}, // left is tested first
        {MOVE_RIGHT, true, T::ST_STRAFE_RIGHT_FAST, writers::kStStrafeRight},
        {MOVE_BACK, true, T::ST_WALK_BACK, writers::kStWalkBack}, // no run-back state
        {MOVE_FORWARD | 0x40, false, T::ST_STAIR_UP, writers::kStWalk},
    };
    for (const auto& c : cases)
    {
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        actor.SetRunning(c.run);
        // The request is only stored here; the state changes in the Update that follows. The same
        // holds for MOVE_IDLE below, which needs its own Update to bring the idle state back.
        actor.m_NextMove = c.move;
        actor.Update(0.05f);
        EXPECT_EQ(actor.m_MoveStateKind, c.kind) << c.move;
        EXPECT_EQ(actor.GetAnimContext().GetStateID(), c.state) << c.move;
        actor.m_NextMove = MOVE_IDLE;
        actor.Update(0.05f);
        EXPECT_EQ(actor.GetAnimContext().GetStateID(), writers::kStIdle);
    }
    // A diagonal moves along both axes.
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    actor.m_NextMove = MOVE_FORWARD | MOVE_LEFT;
    actor.Update(0.05f);
    // With the actor unturned, forward is negative z and left is positive x, so the diagonal has
    // to show in both components.
    const Vector3 m = actor.m_MoveController.m_Motion;
    EXPECT_LT(m.z, 0.0f);
    EXPECT_GT(m.x, 0.0f);
    EXPECT_FLOAT_EQ(m.y, 0.0f);
}

TEST_F(Walkers, StepsFollowTheTableAndALongFrameCountsAsFourTenths)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    actor.m_NextMove = MOVE_FORWARD;
    // {0.3, 0.5}: steps at 0.3, 0.8, 1.3 s.
    EXPECT_EQ(StepsAt(actor, {0.2f, 0.4f, 0.7f, 0.9f, 1.2f, 1.4f}),
              (std::vector<uint32_t>{0, 1, 1, 2, 2, 3}));
    // The start ramp is over: a frame of a second moves as far as 0.4 s at the walk's speed.
    actor.Update(1.0f);
    // m_Motion is the way covered in one frame, not a speed. The frame lasted 1.0 s but counts as
    // 0.4, so the length is the walking speed times 0.4.
    const Vector3 m = actor.m_MoveController.m_Motion;
    EXPECT_NEAR(std::sqrt(m.x * m.x + m.z * m.z), m_Template.m_Movement.m_StandWalk * 0.4f, 1e-3f);
    // Walking in water is fine, running is refused.
    actor.SetFlag(BaseActor::F_INWATER, true);
    // The flag stays clear even though running was asked for, so a caller cannot take
    // SetRunning(true) as done without looking at F_RUN.
    actor.SetRunning(true);
    EXPECT_FALSE(actor.HasFlag(BaseActor::F_RUN));
}

TEST_F(Walkers, RunningWaitsForTheGroundAndItemsInTheHandsCanForbidItOrCrouching)
{
    using T = BaseActorTemplate;
    {
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        actor.m_NextMove = MOVE_FORWARD;
        actor.Update(0.05f);
        // The state needs to be the walk before the ground flag is taken away, or the unchanged
        // state below would prove nothing.
        ASSERT_EQ(actor.m_MoveStateKind, T::ST_WALK);
        // In the air the walk goes on; the landing picks the state anew.
        actor.m_MoveController.m_Flags &= ~NodePhysicsFlags::StandingGround;
        actor.SetRunning(true);
        EXPECT_EQ(actor.m_MoveStateKind, T::ST_WALK);
        // Running was already asked for in the air, so it is taken back first; the request after
        // the landing is then a real change and selects the state anew.
        actor.SetRunning(false);
        actor.m_MoveController.m_Flags |= NodePhysicsFlags::StandingGround;
        actor.SetRunning(true);
        EXPECT_EQ(actor.m_MoveStateKind, T::ST_RUN);
    }
    // The first template keeps its default flags, which allow neither; an item must carry the two
    // permissions explicitly for its holder to run or crouch.
    BaseEquipmentTemplate forbids, allows;
    allows.m_Flags = BaseEquipmentTemplate::EQF_PICKUP_CAN_RUN | BaseEquipmentTemplate::EQF_PICKUP_CAN_CROUCH;
    const struct
    {
        BaseEquipmentTemplate* held; // null: empty hands
        bool can;
    } cases[] = {{nullptr, true}, {&forbids, false}, {&allows, true}};
    for (const auto& c : cases)
    {
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        BaseEquipment item;
        item.m_Template = c.held;
        actor.m_PickupItem = c.held != nullptr ? &item : nullptr;
        actor.SetRunning(true);
        EXPECT_EQ(actor.HasFlag(BaseActor::F_RUN), c.can) << c.can;
        actor.SetStandType(STAND_CROUCH);
        EXPECT_EQ(actor.m_StandType == STAND_CROUCH, c.can) << c.can;
        // The item was declared after the actor and is destroyed before it, so the hands are
        // emptied first.
        actor.m_PickupItem = nullptr;
    }
}

TEST_F(Walkers, StepsByStanceAndATableThatEndsInNoTime)
{
    // Which table applies depends on stance and running together, so the same forward move gives
    // three different counts.
    const struct
    {
        const char* what;
        int32_t stand;
        bool run;
        uint32_t steps; // within two seconds
    } cases[] = {
        {"standing walk", STAND_STAND, false, 4},  // 0.3, 0.8, 1.3, 1.8
        {"crouched walk", STAND_CROUCH, false, 0}, // silent
        {"crouched run", STAND_CROUCH, true, 7},   // every 0.25 s from 0.25
    };
    for (const auto& c : cases)
    {
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        actor.SetStandType(c.stand);
        actor.SetRunning(c.run);
        actor.m_NextMove = MOVE_FORWARD;
        // The clock stops at 1.9 s, clear of any step time: the fourth step of the walk falls at
        // 1.8, the seventh of the crouched run at 1.75, and its eighth would come at 2.0.
        EXPECT_EQ(StepsAt(actor, {1.9f}).back(), c.steps) << c.what;
    }
    // A table whose last time is 0 steps once and then ends (it stepped every frame for ever).
    Steps(BaseActorTemplate::MOVE_WALK, {0.3f, 0.0f});
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    actor.m_NextMove = MOVE_FORWARD;
    // One step at 0.3 s, then none up to 3 s: a gap of zero ends the sequence, so the count is the
    // same at both times.
    EXPECT_EQ(StepsAt(actor, {0.4f, 3.0f}), (std::vector<uint32_t>{1, 1}));
}

TEST_F(Characters, TurnsPlayOnceAtATimeAndQueueTheirSteps)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    auto& animator = actor.GetAnimContext().m_AnimatorContext;
    for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
        animator.GetBlenderContext(b).m_Active = 1;
    // The duration comes from the event's animation, 12 / 24 = 0.5 s. For a turn without an event
    // a fixed 0.6 s is returned, so the length alone does not tell whether a turn exists;
    // PlayTurnEvent does, by refusing it.
    EXPECT_NEAR(actor.GetTurnDuration(1), 0.5f, 1e-4f); // the turn: 12 frames at 24 a second
    EXPECT_FLOAT_EQ(actor.GetTurnDuration(2), 0.6f);    // not defined
    EXPECT_FALSE(actor.PlayTurnEvent(2, 1.0f));
    ASSERT_TRUE(actor.PlayTurnEvent(1, 2.0f));
    EXPECT_NE(actor.m_EventBusy & BaseActor::EVENTBUSY_TURN, 0);
    // The steps are queued with their times when the turn starts, and the first is due at 0.22 s.
    // Update takes them off the queue as time passes.
    EXPECT_EQ(actor.m_NumTurnSteps, 2);
    EXPECT_FLOAT_EQ(actor.m_TurnSteps[0], 0.22f);
    // Answers true although nothing new starts, so true means that a turn is playing, not that
    // this one is. The count of running events stays at 1.
    EXPECT_TRUE(actor.PlayTurnEvent(0, 1.0f)); // a turn plays: nothing more
    EXPECT_EQ(actor.GetAnimContext().GetNumRunningEvents(), 1);
    for (int f = 0; f < 40 && (actor.m_EventBusy & BaseActor::EVENTBUSY_TURN) != 0; ++f)
        actor.Update(0.05f);
    EXPECT_EQ(actor.m_EventBusy, 0);
    // The turn is over by now but a queued step can still be outstanding, so the steps must be run
    // down independently of the turn's busy bit. Twelve frames add 0.6 s, enough for the second
    // one.
    for (int f = 0; f < 12; ++f) // the second step comes at 0.5 s
        actor.Update(0.05f);
    EXPECT_EQ(actor.m_NumTurnSteps, 0);
}

TEST_F(Characters, ACustomAnimationThatDoesNotLoopStopsBeforeItsEnd)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    auto& animator = actor.GetAnimContext().m_AnimatorContext;
    for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
        animator.GetBlenderContext(b).m_Active = 1;
    actor.StopCustomAnimation(0.2f); // nothing runs: nothing changes
    EXPECT_EQ(actor.m_CustomAnimId, -1);
    ASSERT_TRUE(actor.StartCustomAnimation(writers::kFigWave, 0.1f, 0, false, 0, 0.2f, false, 0));
    // Counts the blenders that play the animation. Later tests rely on this number to tell whether
    // an ending belongs to the current animation.
    EXPECT_EQ(actor.m_CustomAnimRunning, 2); // both blenders
    EXPECT_TRUE(actor.HasFlag2(BaseActor::F2_CUSTOMANIMEND));
    EXPECT_EQ(animator.GetChannelAnimation(0, 2), writers::kFigWave);
    // The wave lasts 1.2 s; it stops itself 0.21 s before its end.
    float t = 0.0f;
    // The id returns to -1 when the animation stops. With 1.2 - 0.21 = 0.99 s, that happens in the
    // frame that reaches about 1.0 s, which the window from 0.9 to 1.1 allows for.
    for (; t < 2.0f && actor.m_CustomAnimId != -1; t += 0.05f)
        actor.Update(0.05f);
    EXPECT_GT(t, 0.9f);
    EXPECT_LT(t, 1.1f);
    EXPECT_FALSE(actor.HasFlag2(BaseActor::F2_CUSTOMANIMEND));
    // An animation number the figure does not have is refused by a false result, with nothing
    // started.
    EXPECT_FALSE(actor.StartCustomAnimation(99, 0.1f, 0, false, 0, 0.2f, false, 0));
}

// The play option the game's callers pass (1) plays a custom animation forwards from its start;
// a reversed one (the AI's reversed commands) runs backwards from its end.
TEST_F(Characters, ACustomAnimationPlaysForwardsUnlessItsOptionReversesIt)
{
    // Three values for two directions: the sign decides, so 0 plays forwards just like
    // CUSTOM_ANIM_FORWARD.
    for (const int32_t option : {BaseActor::CUSTOM_ANIM_FORWARD, 0, BaseActor::CUSTOM_ANIM_REVERSED})
    {
        SCOPED_TRACE(option);
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        auto& animator = actor.GetAnimContext().m_AnimatorContext;
        for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
            animator.GetBlenderContext(b).m_Active = 1;
        ASSERT_TRUE(actor.StartCustomAnimation(writers::kFigWave, 0.0f, -1, false, option, 0.2f, false, 0));
        const float start = animator.GetChannelPhase(0, 2, false);
        // Advances the animator directly rather than through the actor, so the phase moves by
        // playback alone and none of the actor's own handling can stop or replace the animation in
        // between.
        animator.Update(0.2f);
        const float later = animator.GetChannelPhase(0, 2, false);
        if (option < 0)
            EXPECT_LT(later, start) << "backwards";
        else
            EXPECT_GT(later, start) << "forwards";
    }
}

TEST_F(Characters, TheCustomAnimationThatWasReplacedFadingOutDoesNotEndItsSuccessor)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    auto& animator = actor.GetAnimContext().m_AnimatorContext;
    for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
        animator.GetBlenderContext(b).m_Active = 1;
    ASSERT_TRUE(actor.StartCustomAnimation(writers::kFigWave, 0.1f, 0, false, 0, 0.2f, false, 0));
    actor.Update(0.05f);
    // The looping run replaces the wave, which fades out under it and then ends.
    ASSERT_TRUE(actor.StartCustomAnimation(writers::kFigRun, 0.3f, 0, false, 0, 0.2f, false, 0));
    // Two seconds, longer than the 0.3 s cross-fade and than the whole wave, so the wave's end on
    // both blenders has certainly come while the run plays.
    for (int f = 0; f < 40; ++f)
        actor.Update(0.05f);
    EXPECT_EQ(actor.m_CustomAnimId, writers::kFigRun);
    // Still two: the ends of the replaced wave must not be counted against the run, or the run
    // would be taken for finished while it is looping.
    EXPECT_EQ(actor.m_CustomAnimRunning, 2);
    // A stop leaves nothing counted for the blenders' late ends.
    actor.StopCustomAnimation(0.2f);
    EXPECT_EQ(actor.m_CustomAnimRunning, 0);
    // Runs past the 0.2 s fade of the stop, when the blenders report their ends. The count is
    // already zero and has to stay there instead of going negative.
    for (int f = 0; f < 10; ++f)
        actor.Update(0.05f);
    EXPECT_EQ(actor.m_CustomAnimId, -1);
    EXPECT_EQ(actor.m_CustomAnimRunning, 0);
}

TEST_F(Characters, WallAnswers)
{
    // F2_WALL decides whether there is a wall at all, and F2_WALLRIGHT only names its side. The
    // right bit alone therefore gives WALL_NONE.
    const struct
    {
        uint32_t flags2;
        int32_t expect;
    } cases[] = {{0, WALL_NONE},
                 {BaseActor::F2_WALLRIGHT, WALL_NONE},
                 {BaseActor::F2_WALL, WALL_LEFT},
                 {BaseActor::F2_WALL | BaseActor::F2_WALLRIGHT, WALL_RIGHT}};
    for (const auto& c : cases)
    {
        // Needs no Initialize, since the answer is read from m_Flags2 alone.
        BaseCombatActor actor;
        actor.m_Flags2 = c.flags2;
        EXPECT_EQ(actor.IsSnapedToWall(), c.expect) << c.flags2;
    }
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

// The pose on the figure's own skeleton: its chest is the torso, its head the head.
class Poses : public Characters
{
protected:
    // Initialises an actor and enters the chest and head bones into the shared template. The order
    // matters: the indices are looked up in the actor's own skeleton, which exists only after
    // Initialize. Actors of the same template share the result.
    void Bind(BaseActor& actor)
    {
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        Skeleton* skeleton = actor.GetPoseSkeleton();
        ASSERT_NE(skeleton, nullptr);
        m_Template.m_TorsoBone = skeleton->FindBone("chest");
        m_Template.m_HeadBone = skeleton->FindBone("head");
        ASSERT_GE(m_Template.m_TorsoBone, 0);
        ASSERT_GE(m_Template.m_HeadBone, 0);
    }
};

TEST_F(Poses, TheMachinesBlendersPoseTheModel)
{
    BaseCombatActor actor;
    Bind(actor);
    auto& ac = actor.GetAnimContext().m_AnimatorContext;
    ASSERT_GT(ac.GetNumBlenders(), 0);
    for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
        EXPECT_TRUE(ac.GetBlenderContext(b).m_Blender->IsActive()) << b;
    Vector3 head, torso, neck;
    ASSERT_TRUE(actor.GetHeadBonePosition(head));
    ASSERT_TRUE(actor.GetTorsoBonePosition(torso));
    EXPECT_GT(head.y, torso.y) << "the head sits above the chest";
    EXPECT_FALSE(actor.GetNeckBonePosition(neck)) << "the figure has no bone of the neck's name";
    // A template without a head bone makes the query fail instead of returning some position, so
    // callers have to look at the result before using the vector.
    m_Template.m_HeadBone = -1;
    EXPECT_FALSE(actor.GetHeadBonePosition(head));
}

TEST_F(Poses, TheAimBlendsInAndOutAndIsActiveOnlyAtItsBounds)
{
    BaseCombatActor actor;
    Bind(actor);
    actor.m_AimYaw = 0.8f;
    Vector3 restHead, head;
    // A zero step poses the model without advancing any blend, which gives the head's place at
    // rest to compare with later.
    actor.m_NodeAnimator.Update(0.0f);
    ASSERT_TRUE(actor.GetHeadBonePosition(restHead));
    // {flag up, expected blend, expected active} after each step of 0.1 s (3 per second).
    struct Step
    {
        bool up;
        float blend;
        uint8_t active;
    };
    // Each step moves the blend by 3 * 0.1 = 0.3, cut at the bounds: 0.9 goes to 1.0, and 0.1 to
    // 0.0. m_AimActive changes only on reaching a bound, so it is 0 at 0.9 on the way up and still
    // 1 at 0.1 on the way down.
    const Step steps[] = {{true, 0.3f, 0},  {true, 0.6f, 0},  {true, 0.9f, 0},  {true, 1.0f, 1},
                          {true, 1.0f, 1},  {false, 0.7f, 1}, {false, 0.4f, 1}, {false, 0.1f, 1},
                          {false, 0.0f, 0}, {false, 0.0f, 0}};
    int i = 0;
    for (const Step& s : steps)
    {
        actor.SetFlag(BaseActor::F_WEAPONUP, s.up);
        actor.m_NodeAnimator.Update(0.1f);
        EXPECT_NEAR(actor.m_AimBlend, s.blend, 1e-5f) << i;
        EXPECT_EQ(actor.m_AimActive, s.active) << i;
        // The fifth step is the second at full blend, so the pose measured here has the whole aim
        // in it.
        if (i == 4)
        {
            // The chest turns, and the head on it moves.
            ASSERT_TRUE(actor.GetHeadBonePosition(head));
            const Vector3 d = head - restHead;
            EXPECT_GT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.05f) << "the aimed torso turns";
        }
        ++i;
    }
}

// Two characters of one model share its skeleton, which holds the pose of whichever was posed
// last; each reads its bones from its own pose (an aimed chest turns the head and the chest's
// axis, a character at rest keeps them).
TEST_F(Poses, EachCharacterReadsItsBonesInItsOwnPose)
{
    BaseCombatActor aimed, still;
    Bind(aimed);
    Bind(still);
    ASSERT_EQ(aimed.GetPoseSkeleton(), still.GetPoseSkeleton()) << "one skeleton for the model";
    aimed.m_AimYaw = 0.8f;
    aimed.SetFlag(BaseActor::F_WEAPONUP, true);
    // Five steps of 0.3 take the blend to its upper bound, which the assertion below makes sure
    // of.
    for (int f = 0; f < 5; ++f)
        aimed.m_NodeAnimator.Update(0.1f);
    ASSERT_EQ(aimed.m_AimActive, 1);
    struct Read
    {
        Vector3 head, torso, axis;
    };
    auto read = [](const BaseActor& actor)
    {
        Read r;
        EXPECT_TRUE(actor.GetHeadBonePosition(r.head));
        EXPECT_TRUE(actor.GetTorsoBonePosition(r.torso, &r.axis));
        return r;
    };
    const Read aimedOwn = read(aimed);
    // Posing the other actor overwrites the shared skeleton. Reading the aimed one again
    // afterwards must give what it gave before, which it could not if the positions came from the
    // skeleton's present state.
    still.m_NodeAnimator.Update(0.1f);
    const Read stillOwn = read(still);
    const Read aimedAfter = read(aimed);
    auto apart = [](const Vector3& a, const Vector3& b) { return std::sqrt((a - b).Dot(a - b)); };
    // The premise of the comparisons: if the two poses were alike, reading the wrong one would go
    // unnoticed.
    ASSERT_GT(apart(aimedOwn.head, stillOwn.head), 0.05f)
        << "the aim turns the head away from the still pose";
    EXPECT_LT(apart(aimedAfter.head, aimedOwn.head), 1e-4f) << "another character posed since";
    EXPECT_LT(apart(aimedAfter.torso, aimedOwn.torso), 1e-4f);
    EXPECT_LT(apart(aimedAfter.axis, aimedOwn.axis), 1e-4f);
    // The same in the other direction, now with the aimed pose as the last one written to the
    // skeleton.
    aimed.m_NodeAnimator.Update(0.1f);
    const Read stillAfter = read(still);
    EXPECT_LT(apart(stillAfter.head, stillOwn.head), 1e-4f) << "the aimed character posed since";
    EXPECT_LT(apart(stillAfter.axis, stillOwn.axis), 1e-4f);
    EXPECT_GT(apart(stillAfter.head, aimedOwn.head), 0.05f) << "the still chest is not turned";
}

TEST_F(Poses, TheHeadLooksAndKeepsItsAnimationWhenNotLooking)
{
    BaseCombatActor actor;
    Bind(actor);
    Skeleton::Bone* head = actor.GetPoseSkeleton()->GetBone(m_Template.m_HeadBone);
    actor.m_NodeAnimator.Update(0.0f);
    // A copy, since head points into the skeleton and the next update writes there again.
    // Comparing dot products shows whether a second update at rest alters the rotation, for
    // instance by applying something on top of it.
    const Quaternion animated = head->m_Rotation;
    actor.m_NodeAnimator.Update(0.0f);
    EXPECT_FLOAT_EQ(head->m_Rotation.Dot(animated), animated.Dot(animated)) << "no look, no change";

    actor.m_LookRotation.SetAxisAngle(0.7f, Vector3(0.0f, 1.0f, 0.0f));
    actor.SetFlag(BaseActor::F_LOOKAT, true);
    for (int f = 0; f < 4; ++f)
        actor.m_NodeAnimator.Update(0.1f);
    EXPECT_NEAR(actor.m_NodeAnimator.m_LookBlend, 1.0f, 1e-6f);
    actor.m_NodeAnimator.Update(0.1f);
    // At full blend the result is built from the bone's rest rotation and the look, so the
    // animated rotation no longer has a part in it. The absolute value is taken below because a
    // quaternion and its negative are the same rotation.
    const Quaternion target = head->m_RestRotation * actor.m_LookRotation;
    EXPECT_NEAR(std::fabs(head->m_Rotation.Dot(target)), 1.0f, 1e-5f) << "fully turned, the head is the look";
    actor.SetFlag(BaseActor::F_LOOKAT, false);
    actor.m_NodeAnimator.Update(0.1f);
    // One step of 0.1 s takes 0.4 off the blend, from 1.0 to 0.6, so the head turns back gradually
    // rather than at once.
    EXPECT_NEAR(actor.m_NodeAnimator.m_LookBlend, 0.6f, 1e-5f);
}

// The aim and the look leave every matrix the one a whole pass over the turned pose gives, and the
// meshes held by bones follow the turned bones.
TEST_F(Poses, AimAndLookLeaveTheMatricesOfAWholePass)
{
    // The three rounds are the aim alone (0), the look alone (1) and both together (2), following
    // the two conditions on c below.
    for (int32_t c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(c);
        BaseCombatActor actor;
        Bind(actor);
        actor.m_AimYaw = 0.6f;
        actor.m_AimPitch = 0.3f;
        actor.m_LookRotation.SetAxisAngle(0.5f, Vector3(0.0f, 1.0f, 0.0f));
        actor.SetFlag(BaseActor::F_WEAPONUP, c != 1);
        actor.SetFlag(BaseActor::F_LOOKAT, c != 0);
        VmfModelContext& model = actor.GetModelNode().GetModel();
        SkeletonContext& context = model.GetSkelContext(0);
        Skeleton* skeleton = actor.GetPoseSkeleton();
        const int32_t prop = model.GetModel()->FindMesh("prop"); // held in the right hand
        ASSERT_GE(prop, 0);
        // Three steps keep the aim below its full blend, at 0.3, 0.6 and 0.9, so the matrices are
        // compared for partly turned poses and not just for the end of the turn.
        for (int32_t f = 0; f < 3; ++f)
        {
            actor.m_NodeAnimator.Update(0.1f);
            // Copies taken before SetRestPose, which computes the matrices again from the pose in
            // the bones; with references both sides would be the same memory.
            std::vector<Matrix4> bones, skin;
            for (int32_t i = 0; i < context.GetNumMatrices(); ++i)
            {
                bones.push_back(skeleton->GetBone(i)->m_Matrix);
                skin.push_back(context.m_BonesTM[i]);
            }
            const Matrix4 held = model.GetLocalMatrix(prop);
            model.SetRestPose();
            // The bytes are compared, with no tolerance: the matrices left by the update have to
            // come out bit for bit like those of the full pass, so even a different order of the
            // same multiplications could show here.
            EXPECT_EQ(std::memcmp(&held, &model.GetLocalMatrix(prop), sizeof(Matrix4)), 0)
                << "the prop in the hand follows the turned pose, frame " << f;
            for (int32_t i = 0; i < context.GetNumMatrices(); ++i)
            {
                EXPECT_EQ(std::memcmp(&bones[size_t(i)], &skeleton->GetBone(i)->m_Matrix, sizeof(Matrix4)), 0)
                    << skeleton->GetBone(i)->m_Name << " frame " << f;
                EXPECT_EQ(std::memcmp(&skin[size_t(i)], &context.m_BonesTM[i], sizeof(Matrix4)), 0)
                    << skeleton->GetBone(i)->m_Name << " frame " << f;
            }
        }
    }
}

TEST_F(Poses, ThePlayersReferencePointsAreLeftAlone)
{
    for (bool player : {false, true})
    {
        BaseCombatActor actor;
        Bind(actor);
        actor.SetFlag(BaseActor::F_PLAYER, player);
        // Both offsets start at zero, a value the figure's head and chest do not have, so a single
        // update shows whether they were written. For the player they must still be zero
        // afterwards.
        actor.m_HeadOffset = Vector3(0.0f, 0.0f, 0.0f);
        actor.m_TorsoOffset = Vector3(0.0f, 0.0f, 0.0f);
        actor.m_NodeAnimator.Update(0.0f);
        EXPECT_EQ(actor.m_HeadOffset.y == 0.0f, player) << player;
        EXPECT_EQ(actor.m_TorsoOffset.y == 0.0f, player) << player;
        if (!player)
        {
            EXPECT_GT(actor.m_HeadOffset.y, actor.m_TorsoOffset.y);
        }
    }
}

TEST_F(Poses, AnAnimationsBoxIsComputedOnceAndCached)
{
    BaseCombatActor actor;
    Bind(actor);
    // A reference to the node's own box, so every check below reads what the latest call left
    // there.
    Box3& box = actor.GetModelNode().m_LocalBox;
    // Without an animation the box is the model's own (the figure's is 2.2 demo units tall and 1.2
    // wide), not the standard box of a figure 18.5 tall and 9.6 wide.
    actor.RecalcAnimBox(-1, true, false);
    EXPECT_FLOAT_EQ(box.min.x, -0.6f * kDemoScale);
    EXPECT_FLOAT_EQ(box.max.y, 2.2f * kDemoScale);
    const int32_t walk = actor.GetAnimContext().m_AnimatorContext.GetAnimator()->FindAnimation("walk");
    ASSERT_GE(walk, 0);
    actor.RecalcAnimBox(walk, true, true);
    EXPECT_LT(box.min.y, box.max.y);
    EXPECT_NE(box.max.y, 2.2f * kDemoScale) << "the box is the bones'";
    // A second request uses the cache: a changed cached box shows.
    auto* animator = const_cast<VmfAnimator*>(actor.GetAnimContext().m_AnimatorContext.GetAnimator());
    // A box no animation of the figure would give. It is put straight into the cache, so getting
    // it back proves that the second request did not compute the box again.
    const Box3 marked{{-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}};
    animator->SetRecalcBoxCached(walk, marked);
    actor.RecalcAnimBox(walk, true, true);
    EXPECT_FLOAT_EQ(box.min.z, -3.0f);
    // Asking for no animation goes back to the model's box even when another one was in use,
    // whatever the cache holds.
    actor.RecalcAnimBox(-1, false, false);
    EXPECT_FLOAT_EQ(box.max.x, 0.6f * kDemoScale);
}

// A custom animation asked to (or marked in the animator to) gives the node the animation's box while
// it plays; its stop gives the figure's own box back. One asked for nothing leaves the box alone.
TEST_F(Poses, ACustomAnimationCarriesItsBoxUntilItStops)
{
    BaseCombatActor actor;
    Bind(actor);
    auto& ac = actor.GetAnimContext().m_AnimatorContext;
    for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
        ac.GetBlenderContext(b).m_Active = 1;
    auto* animator = const_cast<VmfAnimator*>(ac.GetAnimator());
    const int32_t walk = animator->FindAnimation("walk");
    ASSERT_GE(walk, 0);
    const Box3 marked{{-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}};
    animator->SetRecalcBoxCached(walk, marked);
    Box3& box = actor.GetModelNode().m_LocalBox;
    const struct
    {
        // Either reason is enough: the caller asks, or the animation carries the mark. Only when
        // both are missing does the box stay as it was.
        bool ask, markAnim, boxed;
    } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ask * 2 + c.markAnim);
        // Puts the model's own box back first, so each case starts from the same state.
        actor.RecalcAnimBox(-1, false, false);
        // The flag lives in the animator, which the cases share, so each one sets or clears it
        // instead of relying on the case before.
        auto& flags = const_cast<VmfAnimator::Animation&>(animator->GetAnimation(walk)).m_Flags;
        flags = c.markAnim ? (flags | VmfAnimator::ANIM_RECALC_BOX) : (flags & ~VmfAnimator::ANIM_RECALC_BOX);
        // Cleared just before the start, so that finding it set afterwards can only come from the
        // start. The node has to be marked when its box changes, and must not be when the box
        // stays.
        actor.GetModelNode().m_INodeFlags &= ~INode::TRANSFORM_CHANGED;
        ASSERT_TRUE(actor.StartCustomAnimation(walk, 0.1f, 0, true, 0, 0.2f, c.ask, 0));
        EXPECT_EQ(actor.HasFlag2(BaseActor::F2_CUSTOMANIMBOX), c.boxed);
        EXPECT_FLOAT_EQ(box.min.x, c.boxed ? -1.0f : -0.6f * kDemoScale);
        EXPECT_EQ((actor.GetModelNode().m_INodeFlags & INode::TRANSFORM_CHANGED) != 0, c.boxed);
        // The animation was started as a looping one, so this call is what ends it, and the
        // model's box has to be back at once, without waiting for the fade.
        actor.StopCustomAnimation(0.1f);
        EXPECT_FALSE(actor.HasFlag2(BaseActor::F2_CUSTOMANIMBOX));
        EXPECT_FLOAT_EQ(box.min.x, -0.6f * kDemoScale);
        EXPECT_FLOAT_EQ(box.max.y, 2.2f * kDemoScale);
    }
}

// Skins on the figure: the walker's template knows the guard's clothes as its skin 0, the guard has
// a nude skin; every skin uses the figure's model.
class Skins : public Poses
{
protected:
    void SetUp() override
    {
        Poses::SetUp();
        // Becomes skin 0 of the walker and has the same name as the guard's template below. The
        // clothes test ends with the walker wearing this number.
        BaseActorTemplate::ActorSkin guardClothes;
        guardClothes.m_Name = "Guard";
        guardClothes.m_Model = writers::kDemoFigureModelPath;
        guardClothes.m_StepSound = 5;
        guardClothes.m_SkinRemap[0] = 0;
        guardClothes.m_SkinRemap[1] = 7; // past the model's skins: clamped to its last
        m_Template.m_Skins.push_back(guardClothes);
        // Skin 1 names a model that was not added to the file system, so choosing it fails at
        // loading, after the skin number itself has passed.
        BaseActorTemplate::ActorSkin broken;
        broken.m_Name = "Broken";
        broken.m_Model = "models\\missing.vmf";
        m_Template.m_Skins.push_back(broken);
        m_Guard.SetName("Guard");
        m_Guard.m_Model = writers::kDemoFigureModelPath;
        m_Guard.m_StateMachine = m_Template.m_StateMachine;
        // The guard's template shares the walker's machine, so a second reference is taken; each
        // template gives back its own in TearDown.
        m_Template.m_StateMachine->AddRef();
        std::memcpy(m_Guard.m_States, m_Template.m_States, sizeof(m_Guard.m_States));
        m_Guard.m_NudeSkin.m_Name = "Nude";
        m_Guard.m_NudeSkin.m_Model = writers::kDemoFigureModelPath;
        m_Guard.m_HasNudeSkin = true;
    }
    void TearDown() override
    {
        // The guard's reference goes first and the walker's after it, in the base's TearDown. The
        // check covers a SetUp that stopped before the machine was shared.
        if (m_Guard.m_StateMachine != nullptr)
            m_Guard.m_StateMachine->Release();
        m_Guard.m_StateMachine = nullptr;
        Poses::TearDown();
    }
    BaseActorTemplate m_Guard;
};

TEST_F(Skins, TheSameSkinOnlyChangesTheMeshSkinAndMask)
{
    BaseCombatActor actor;
    Bind(actor);
    VmfModelContext& model = actor.GetModelNode().m_Model;
    const VmfModelRef* before = model.GetModel();
    const int32_t last = before->GetNumSkins() - 1;
    const uint32_t none = 0;
    // Skin -1 is the template's own look, which the actor already wears. Mesh skin 99 lies past
    // the model's last and is brought down to it, and a mask of zero switches the meshes off.
    ASSERT_TRUE(actor.SetSkin(-1, 99, &none, nullptr, false));
    EXPECT_EQ(model.GetModel(), before) << "no model is loaded for the skin worn";
    EXPECT_EQ(model.m_Skin, last);
    // One bit for each mesh the model has: five meshes would give 0x1F. The form holds for fewer
    // than 32 meshes. Bits in the transformed mask are left out of the check, as those meshes are
    // not switched by the mask.
    const uint32_t meshes = (1u << uint32_t(before->GetNumMeshes())) - 1u;
    EXPECT_EQ(model.GetEnabledMask() & ~model.GetTransformedMask() & meshes, 0u)
        << "every switchable mesh is off";
    const uint32_t all = 0xFFFFFFFFu;
    ASSERT_TRUE(actor.SetSkin(-1, 0, &all, nullptr, false));
    EXPECT_EQ(model.m_Skin, 0);
    EXPECT_NE(model.GetEnabledMask(), 0u);
}

TEST_F(Skins, SkinsChangeRemapAndAreRefusedWhenUnknownOrBroken)
{
    BaseCombatActor actor;
    Bind(actor);
    VmfModelContext& model = actor.GetModelNode().m_Model;
    const int32_t last = model.GetModel()->GetNumSkins() - 1;
    // A mesh skin -n is entry n - 1 of the skin's remap table.
    ASSERT_TRUE(actor.SetSkin(0, -2, nullptr, nullptr, false));
    EXPECT_EQ(actor.GetSkinNumber(), 0);
    // Mesh skin -2 reads remap entry 1, which holds 7; the model has fewer skins, so its last is
    // used. Mesh skin -1 below reads entry 0 and gives 0.
    EXPECT_EQ(model.m_Skin, last);
    EXPECT_EQ(actor.m_StepSoundId, 5);
    EXPECT_NE(actor.GetAnimContext().m_StateMachine, nullptr) << "the machine is bound again";
    ASSERT_TRUE(actor.SetSkin(0, -1, nullptr, nullptr, false));
    EXPECT_EQ(model.m_Skin, 0);

    test::LogLines log;
    // The refusals by cause: 2 is one past the two skins, -2 asks for a nude skin the walker
    // lacks, -3 is no skin number, mesh skin -9 asks for remap entry 8, which the set-up does not
    // fill, and 1 is the skin whose model is missing.
    const struct
    {
        int32_t skin, meshSkin;
    } refused[] = {{2, 0}, {-2, 0} /* the walker has no nude skin */, {-3, 0}, {0, -9}, {1, 0}};
    for (const auto& r : refused)
    {
        EXPECT_FALSE(actor.SetSkin(r.skin, r.meshSkin, nullptr, nullptr, false))
            << r.skin << " " << r.meshSkin;
        // A refusal must change nothing. This matters most for the missing model, where the old
        // one may be let go only after the new one has loaded.
        EXPECT_EQ(actor.GetSkinNumber(), 0) << "the look worn stays";
        EXPECT_NE(model.GetModel(), nullptr);
    }
    EXPECT_TRUE(log.Contains("can't load model <models\\missing.vmf>"));
    // Back to the template's own model.
    ASSERT_TRUE(actor.SetSkin(-1, 0, nullptr, nullptr, false));
    EXPECT_EQ(actor.GetSkinNumber(), -1);
}

// The node of a loaded model is a character's: shadow (not under the placement's no-shadow flag),
// colour, distances, attached nodes by distance (not under the no-tag-draw flag), no light
// sampling, and the bones' shapes as its collision, for the template's model and a skin's.
TEST_F(Skins, TheLoadedModelsNodeIsACharactersNode)
{
    // The two placement bits are tried one at a time, and each may affect only its own property:
    // 0x40 takes the shadow away, 0x80 the drawing of attached nodes by distance.
    const struct
    {
        uint32_t placement;
        bool shadow, tagsByDistance;
    } cases[] = {{0u, true, true}, {0x40u, false, true}, {0x80u, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.placement);
        BaseCombatActor actor;
        ItemInitParams params;
        params.m_Flags = c.placement;
        ASSERT_TRUE(actor.Initialize(nullptr, &params, &m_Template));
        VmfNode& node = actor.GetModelNode();
        EXPECT_EQ(node.m_CastShadow != 0, c.shadow);
        EXPECT_EQ((node.GetVmfFlags() & VmfNode::VMFNODE_AUTO_DRAW_TAG_NODES) != 0, c.tagsByDistance);
        EXPECT_EQ(node.GetVmfFlags() & VmfNode::VMFNODE_SAMPLE_LIGHT, 0u);
        EXPECT_EQ(node.m_LightColor, 0xFFD26657u);
        EXPECT_EQ(node.m_TargetLightColor, 0xFFD26657u);
        // The node stores its distances squared, so 2000 is expected as 4000000; a plain distance
        // written here would shrink the range to its square root.
        EXPECT_FLOAT_EQ(node.m_ViewDistanceSq, 2000.0f * 2000.0f);
        EXPECT_FLOAT_EQ(node.m_LodDistanceSq, 300.0f * 300.0f);
        EXPECT_EQ(node.GetController(2), static_cast<INodeController*>(&actor.m_SkeletonCollision));
        // The collision controller has to point at this node's own model context, since it takes
        // its shapes from the pose of that model.
        EXPECT_EQ(actor.m_SkeletonCollision.m_Model, &node.m_Model);
        EXPECT_NE(actor.m_SkeletonCollision.m_Collision, nullptr);
    }
    // A mesh skin past the model's last is its last.
    {
        BaseCombatActor actor;
        ItemInitParams params;
        // The placement's m_Value is the mesh skin, and Initialize brings it into range in the
        // same way as SetSkin does.
        params.m_Value = 99;
        ASSERT_TRUE(actor.Initialize(nullptr, &params, &m_Template));
        const VmfModelContext& model = actor.GetModelNode().m_Model;
        EXPECT_EQ(model.m_Skin, model.GetModel()->GetNumSkins() - 1);
    }
    BaseCombatActor actor;
    Bind(actor);
    // A skin change loads a model again, so the controller has to be attached once more with the
    // new model's shapes.
    ASSERT_TRUE(actor.SetSkin(0, 0, nullptr, nullptr, false));
    VmfNode& node = actor.GetModelNode();
    EXPECT_EQ(node.GetController(2), static_cast<INodeController*>(&actor.m_SkeletonCollision));
    EXPECT_EQ(actor.m_SkeletonCollision.m_Collision,
              node.m_Model.GetSkelRecord(0).MeshRef->m_SkeletonCollision)
        << "the skin's model's shapes";
}

TEST_F(Skins, ClothesAreTakenFromAGuardWhoIsLeftNude)
{
    BaseCombatActor taker, guard;
    Bind(taker);
    ASSERT_TRUE(guard.Initialize(nullptr, nullptr, &m_Guard));
    // Set by hand to four different values, so that the ids found afterwards show who took what
    // from whom.
    taker.m_WearFormId = 11;
    taker.m_ActorTypeId = 1;
    guard.m_WearFormId = 22;
    guard.m_ActorTypeId = 2;
    // The guard's first switchable mesh is hidden: the taker wears it hidden too.
    VmfModelContext& worn = guard.GetModelNode().m_Model;
    int32_t hidden = -1;
    // Looks for the first mesh that can be switched and has vertices, and stops once it has one. A
    // mesh of the transformed mask would not do, as the enabled mask does not control it.
    for (int32_t i = 0; i < worn.GetModel()->GetNumMeshes() && hidden < 0; ++i)
        if ((worn.GetTransformedMask() & (1u << uint32_t(i))) == 0 &&
            worn.GetModel()->GetMesh(0, i)->GetNumVertices() > 0)
            hidden = i;
    ASSERT_GE(hidden, 0);
    worn.EnableMesh(hidden, false);
    ASSERT_TRUE(taker.CanTakeClothesFrom(&guard));
    // Neither has a level, so no AI manager: the change goes on without its lock.
    ASSERT_TRUE(taker.ApplyClothesChange(&guard, nullptr));
    EXPECT_EQ(taker.GetSkinNumber(), 0);
    EXPECT_EQ(taker.GetModelNode().m_Model.GetEnabledMask() & (1u << uint32_t(hidden)), 0u)
        << "the guard's mesh visibility is copied";
    // At least one other mesh is still on; a mask that was simply zero would pass the check above
    // as well.
    EXPECT_NE(taker.GetModelNode().m_Model.GetEnabledMask() & ~(1u << uint32_t(hidden)), 0u);
    EXPECT_EQ(guard.GetSkinNumber(), -2);
    // Along with the look the taker gets the guard's wear-form id and actor type, so later
    // questions about what he wears give the guard's answers.
    EXPECT_EQ(taker.m_WearFormId, 22);
    EXPECT_EQ(taker.m_ActorTypeId, 2u);
    EXPECT_FALSE(taker.CanTakeClothesFrom(&guard)) << "a nude guard has nothing to give";

    // A guard that cannot be left nude keeps its clothes, and the taker keeps his own.
    BaseCombatActor other, dressed;
    Bind(other);
    // Changed between two guards: the first already wears the nude skin, the second is made
    // afterwards and cannot be given one. The exchange has to be refused as a whole, with neither
    // of the two changed.
    m_Guard.m_HasNudeSkin = false;
    ASSERT_TRUE(dressed.Initialize(nullptr, nullptr, &m_Guard));
    test::LogLines log;
    EXPECT_FALSE(other.ApplyClothesChange(&dressed, nullptr));
    EXPECT_EQ(other.GetSkinNumber(), -1);
    EXPECT_EQ(dressed.GetSkinNumber(), -1);
    EXPECT_TRUE(log.Contains("can't be left in the nude skin"));
}

// A model swap waits for the world's culling and physics threads: one pause for the two models of
// a clothes change, one for a wear form, none when no model changes.
TEST_F(Skins, AModelSwapPausesTheWorldsThreads)
{
    // Writes each pause as its flags and each resume as their negative; the AI lock adds 100 and
    // -100 to the same list. One shared list is what makes the order between the world's calls and
    // the AI's visible.
    struct PausedWorld : SimpleWorld
    {
        void SuspendThreads(uint32_t flags) override { calls.push_back(int32_t(flags)); }
        void ResumeThreads(uint32_t flags) override { calls.push_back(-int32_t(flags)); }
        std::vector<int32_t> calls;
    };
    // The AI's lock is taken inside the world's pause and given back before it ends.
    struct LockingAI : ai::testkit::TestManager
    {
        void LockComponents(bool lock) override { calls->push_back(lock ? 100 : -100); }
        std::vector<int32_t>* calls = nullptr;
    } ai;
    // Allocated because the level deletes its world; a local object would be destroyed twice. The
    // manager is a local, so the level's pointer to it is cleared at the end.
    auto* world = new PausedWorld; // the level's to delete
    ai.calls = &world->calls;
    Level level;
    level.Initialize();
    level.m_World = world;
    level.m_AI = &ai;
    BaseCombatActor taker, guard;
    Bind(taker);
    ASSERT_TRUE(guard.Initialize(nullptr, nullptr, &m_Guard));
    // The actors get their level only after they are initialised, so the loading of their first
    // models does not appear in the list.
    taker.m_Level = &level;
    guard.m_Level = &level;
    // The world stops, the AI is locked, the lock is given back and the world goes on. Two models
    // change in between, the taker's and the guard's, yet the pair of calls appears once.
    const std::vector<int32_t> once = {3, 100, -100, -3};
    // The player's change is told to the level's handler of clothes changes.
    level.m_Player = &taker;
    level.m_ActionHandlerMask |= Level::HandlerMaskBit(12);
    ASSERT_TRUE(taker.ApplyClothesChange(&guard, nullptr));
    EXPECT_EQ(world->calls, once);
    world->calls.clear();
    ASSERT_EQ(level.m_HandlerNotifys.GetNumElements(), 1);
    EXPECT_EQ(level.m_HandlerNotifys[0].kind, 12u);
    EXPECT_EQ(level.m_HandlerNotifys[0].entity, static_cast<BaseEntity*>(&taker));
    // Emptied so that the count after the next change shows that change alone, made when the taker
    // is no longer the level's player.
    level.m_HandlerNotifys.Clear();
    level.m_Player = nullptr;
    BaseWearForm form;
    form.m_SourceTemplate = &m_Template;
    form.m_SourceSkin = BaseWearForm::kNoSkin;
    ASSERT_TRUE(taker.ApplyClothesChange(nullptr, &form));
    EXPECT_EQ(taker.GetSkinNumber(), -1);
    EXPECT_EQ(world->calls, once);
    world->calls.clear();
    EXPECT_EQ(level.m_HandlerNotifys.GetNumElements(), 0) << "no other character's change is told";
    // The last argument asks for a pause, but the skin is the one worn and no model is loaded, so
    // the threads keep running.
    ASSERT_TRUE(taker.SetSkin(-1, 0, nullptr, nullptr, true));
    EXPECT_TRUE(world->calls.empty()) << "the skin worn loads no model";
    ASSERT_TRUE(taker.SetSkin(0, 0, nullptr, nullptr, false));
    EXPECT_TRUE(world->calls.empty()) << "not asked to pause";
    // Neither a source nor a wear form: back to the template's model, pausing.
    ASSERT_TRUE(taker.ApplyClothesChange(nullptr, nullptr));
    EXPECT_EQ(taker.GetSkinNumber(), -1);
    EXPECT_EQ(world->calls, once);
    taker.m_Level = nullptr;
    guard.m_Level = nullptr;
    level.m_AI = nullptr;
}

TEST_F(Skins, AWearFormExchangesClothesWithTheWearer)
{
    BaseCombatActor actor;
    Bind(actor);
    actor.m_WearFormId = 11;
    actor.m_ActorTypeId = 1;
    // Taken before the change, because the form must come out of it holding exactly this mask.
    const uint32_t oldMask = actor.GetModelNode().m_Model.GetEnabledMask();
    BaseWearForm form;
    form.m_SourceTemplate = &m_Template;
    form.m_SourceSkin = 0;
    form.m_Skin = 0;
    form.m_MeshMask = 0xFFFFFFFFu;
    form.m_FormId = 77;
    form.m_ActorKind = 5;
    EXPECT_TRUE(actor.IsWearFormDifferent(&form));
    // An exchange, not a copy: the actor gets skin 0, id 77 and kind 5, and the form leaves with
    // the template's look, id 11 and kind 1. Applying the same form again therefore dresses the
    // actor as before.
    ASSERT_TRUE(actor.ApplyClothesChange(nullptr, &form));
    EXPECT_EQ(actor.GetSkinNumber(), 0);
    EXPECT_EQ(actor.m_WearFormId, 77);
    EXPECT_EQ(actor.m_ActorTypeId, 5u);
    // The form now holds what the actor wore.
    EXPECT_EQ(form.m_SourceSkin, BaseWearForm::kNoSkin);
    EXPECT_EQ(form.m_FormId, 11);
    EXPECT_EQ(form.m_ActorKind, 1);
    EXPECT_EQ(form.m_MeshMask, oldMask);
    EXPECT_TRUE(actor.IsWearFormDifferent(&form));
    // The same skin: different only in its mesh skin.
    BaseWearForm same;
    same.m_SourceTemplate = &m_Template;
    same.m_SourceSkin = 0;
    same.m_Skin = uint8_t(actor.GetModelNode().m_Model.m_Skin);
    EXPECT_FALSE(actor.IsWearFormDifferent(&same));
    // Picks 1 when the mesh skin is 0 and 0 otherwise, so the form is sure to differ whichever
    // skin the model has.
    same.m_Skin = uint8_t(actor.GetModelNode().m_Model.m_Skin == 0 ? 1 : 0);
    EXPECT_TRUE(actor.IsWearFormDifferent(&same));

    // Forms of another template, or naming a skin it lacks, are not worn.
    BaseWearForm foreign;
    // The guard's template uses the same model and machine, so only the difference of template can
    // be the reason for the refusal.
    foreign.m_SourceTemplate = &m_Guard;
    foreign.m_SourceSkin = BaseWearForm::kNoSkin;
    BaseWearForm beyond, past;
    beyond.m_SourceTemplate = &m_Template;
    beyond.m_SourceSkin = 9;
    past.m_SourceTemplate = &m_Template;
    // Two skins give index 2, the smallest number that is out of range; it catches a test with <=
    // that the 9 above would let through unseen.
    past.m_SourceSkin = uint8_t(m_Template.m_Skins.size()); // one past the last
    for (BaseWearForm* f : {&foreign, &beyond, &past})
    {
        // Answers false for a form that cannot be worn as well as for one that looks the same, so
        // true means there is something to put on.
        EXPECT_FALSE(actor.IsWearFormDifferent(f));
        EXPECT_FALSE(actor.ApplyClothesChange(nullptr, f));
        EXPECT_EQ(actor.GetSkinNumber(), 0);
    }
}

TEST_F(Skins, AClothesChangeWaitsForItsAnimationAndIsRefusedWhileBusy)
{
    BaseCombatActor actor;
    Bind(actor);
    BaseWearForm form;
    form.m_SourceTemplate = &m_Template;
    form.m_SourceSkin = 0;
    form.m_FormId = 77;
    // The first row has a flag of zero, which sets nothing, and no form: the change is refused for
    // want of a source. The others have a form and are refused for the one flag that is set.
    struct
    {
        uint32_t flag;
        bool withSource;
    } refused[] = {
        {0, false}, {BaseActor::F_BUSY, true}, {BaseActor::F_DOWN, true}, {BaseActor::F_JUMP, true}};
    for (const auto& r : refused)
    {
        actor.SetFlag(r.flag, true);
        EXPECT_FALSE(actor.ChangeClothes(nullptr, r.withSource ? &form : nullptr)) << r.flag;
        // Cleared again so that each row is refused for its own flag and not for one left by an
        // earlier row.
        actor.SetFlag(r.flag, false);
        EXPECT_EQ(actor.GetSkinNumber(), -1);
    }
    // Without a start animation the change is made at once.
    ASSERT_TRUE(actor.ChangeClothes(nullptr, &form));
    // The exchange has left the form with the template's own clothes. The second change below uses
    // the same form, and so ends at skin -1.
    EXPECT_EQ(actor.GetSkinNumber(), 0);

    // With one, the character is busy until it ends, and then wears the form; the AI hears the
    // change begin, the clothes worn and the change end.
    m_Template.m_Events[BaseActor::kEventClothStart] = 0; // "Idle1"
    Listener listener;
    actor.m_EventListener = &listener;
    struct PostedAI : ai::testkit::TestManager
    {
        // Keeps the data pointer as a number, because the wear-form message carries the id itself
        // in the pointer and not the address of something.
        bool PostMessage(uint32_t id, BaseEntity* entity, const void* data) override
        {
            posted.push_back({id, reinterpret_cast<uintptr_t>(data)});
            (void)entity;
            return true;
        }
        void LockComponents(bool) override {} // no AI thread runs here
        std::vector<std::pair<uint32_t, uintptr_t>> posted;
    } ai;
    Level level;
    level.Initialize();
    level.m_AI = &ai;
    actor.m_Level = &level;
    ASSERT_TRUE(actor.ChangeClothes(nullptr, &form));
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_CHANGINGCLOTHES));
    // At this point only the animation has started. Skin, form and ids are exchanged when it ends,
    // so both flags and the old look hold until then.
    EXPECT_EQ(actor.GetSkinNumber(), 0) << "nothing changes before the animation";
    EXPECT_FALSE(actor.ChangeClothes(nullptr, &form)) << "one change at a time";
    // At most 100 frames, five seconds; an animation that never ended would show in the checks
    // below.
    for (int f = 0; f < 100 && actor.HasFlag(BaseActor::F_CHANGINGCLOTHES); ++f)
        actor.Update(0.05f);
    EXPECT_FALSE(actor.HasFlag(BaseActor::F_CHANGINGCLOTHES));
    EXPECT_FALSE(actor.HasFlag(BaseActor::F_BUSY));
    EXPECT_EQ(actor.GetSkinNumber(), -1) << "the form gave back the template's own clothes";
    ASSERT_GE(listener.messages.size(), 2u);
    EXPECT_EQ(listener.messages.front().first, ACTOR_MSG_CLOTHES_START);
    // The parameter 1 tells a listener that the change was made.
    EXPECT_EQ(listener.messages.back(), (std::pair<uint32_t, uintptr_t>{ACTOR_MSG_CLOTHES_DONE, 1}));
    using Posted = std::vector<std::pair<uint32_t, uintptr_t>>;
    // The actor wore id 77 after the first change; the second gives him back the id he had at the
    // start, which both wear-form messages must carry. One comes between the begin and end
    // messages and one after them.
    EXPECT_EQ(ai.posted, (Posted{{ai::MSG_BEGIN_CHANGE_CLOTH, 0},
                                 {ai::MSG_PLAYER_SET_WEAR_FORM, actor.m_WearFormId},
                                 {ai::MSG_END_CHANGE_CLOTH, 0},
                                 {ai::MSG_PLAYER_SET_WEAR_FORM, actor.m_WearFormId}}));
    // The listener, the manager and the level were declared after the actor and are destroyed
    // before it, so the links to them are cut first.
    actor.m_EventListener = nullptr;
    actor.m_Level = nullptr;
    level.m_AI = nullptr;
}

// ---- the move controller, landing, notifies, wall snap ----

TEST_F(Walkers, TheMoveControllerTakesTheTemplatesPhysicsAndShapes)
{
    using T = BaseActorTemplate;
    m_Template.m_Gravity = 1.2f;
    m_Template.m_Stepness = 0.6f;
    m_Template.m_GravityMax = 7.0f;
    m_Template.m_GravityAcceleration = 3.0f;
    m_Template.m_Collision[T::SHAPE_DEFAULT].m_Radius = Vector3(0.4f, 0.9f, 0.4f);
    m_Template.m_Collision[T::SHAPE_DEFAULT].m_Offset = Vector3(0.0f, 0.9f, 0.0f);
    m_Template.m_Collision[T::SHAPE_CROUCHED].m_Radius = Vector3(0.4f, 0.6f, 0.4f);
    m_Template.m_Collision[T::SHAPE_STAIR].m_Radius = Vector3(0.3f, 0.9f, 0.3f);
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    const NodePhysicsController& c = actor.m_MoveController;
    // The template's gravity fills both the current factor and the start value, so a fall begins
    // from the template's figure.
    EXPECT_FLOAT_EQ(c.m_FallFactor, 1.2f);
    EXPECT_FLOAT_EQ(c.m_FallFactorStart, 1.2f);
    EXPECT_FLOAT_EQ(c.m_StepHeight, 0.6f);
    EXPECT_FLOAT_EQ(c.m_FallFactorMax, 7.0f);
    EXPECT_FLOAT_EQ(c.m_FallAccel, 3.0f);
    EXPECT_FLOAT_EQ(c.m_StandSlopeLimit, 0.8f);
    EXPECT_EQ(c.m_CollectMask, 0x1100Fu) << "not the level's player";
    EXPECT_EQ(c.m_NotifyClient, &actor.m_PhysicsNotify);
    EXPECT_EQ(c.GetNode(), &actor.GetModelNode());
    EXPECT_EQ(c.m_Extents, Vector3(0.4f, 0.9f, 0.4f));
    EXPECT_EQ(c.m_ShapeOffset, Vector3(0.0f, 0.9f, 0.0f));
    EXPECT_EQ(actor.GetModelNode().m_TypeMask, 4u);
    // The shapes by kind; past the last nothing changes, -1 takes the node out of the queries.
    const struct
    {
        // The stair shape, the number past the last and the default are all 0.9 high, so the
        // height alone does not show which is in use; the width checked after the loop does, 0.3
        // for the stairs and 0.4 for the default. The last row keeps the extents and clears only
        // the type mask.
        int32_t kind;
        float height;
        uint32_t typeMask;
    } shapes[] = {{1, 0.6f, 4}, {2, 0.9f, 4}, {3, 0.9f, 4}, {0, 0.9f, 4}, {-1, 0.9f, 0}};
    for (const auto& s : shapes)
    {
        actor.SetCollisionShape(s.kind);
        EXPECT_FLOAT_EQ(c.m_Extents.y, s.height) << s.kind;
        EXPECT_EQ(actor.GetModelNode().m_TypeMask, s.typeMask) << s.kind;
    }
    EXPECT_FLOAT_EQ(c.m_Extents.x, 0.4f) << "the stair shape was not kept after the default";
    // A controller asleep from standing wakes when the character walks off.
    actor.m_MoveController.m_Flags |= NodePhysicsFlags::SimulateDisabled;
    // An update without a move must not wake the controller; only the forward request after it
    // does. Both halves are needed, since a flag cleared by every update would pass the second
    // check alone.
    actor.Update(0.05f);
    EXPECT_NE(c.m_Flags & NodePhysicsFlags::SimulateDisabled, 0u) << "standing still it sleeps on";
    actor.m_NextMove = MOVE_FORWARD;
    actor.Update(0.05f);
    EXPECT_EQ(c.m_Flags & NodePhysicsFlags::SimulateDisabled, 0u);
}

// A character stood somewhere else is filed by its world at once, as a node that moved.
TEST_F(Walkers, SetTransformPlacesTheNodeAndTellsTheWorldItMoved)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    struct MovesWorld : SimpleWorld
    {
        void NodeChanged(INode* node, uint32_t kind) override
        {
            changed = node;
            changedKind = kind;
            // Copied inside the call, because the test wants the flags as the world saw them when
            // it was told; reading the node later could show something else.
            flags = node->m_INodeFlags;
        }
        INode* changed = nullptr;
        uint32_t changedKind = 0;
        uint32_t flags = 0;
    } world;
    // Attached for the one call only. The world is a local declared after the actor and destroyed
    // first, so the node has to be free of it again before the scope ends.
    actor.GetModelNode().m_World = &world;
    const float yaw = 1.5f;
    actor.SetTransform(Vector3(40.0f, 5.0f, 360.0f), &yaw);
    actor.GetModelNode().m_World = nullptr;
    EXPECT_EQ(actor.GetModelNode().m_Position, Vector3(40.0f, 5.0f, 360.0f));
    EXPECT_FLOAT_EQ(actor.m_Angle, yaw);
    EXPECT_EQ(world.changed, &actor.GetModelNode());
    EXPECT_EQ(world.changedKind, 2u);
    EXPECT_NE(world.flags & INode::MOVED, 0u);
    EXPECT_NE(world.flags & INode::TRANSFORM_CHANGED, 0u);
}

TEST_F(Walkers, TheJumpNotifyLiftsOffAndTheNextGroundContactLands)
{
    // The jump animation's "Jump" mark (notification 2, at its fourth frame) is the template's jump.
    m_Template.m_Notifys[3] = 2;
    m_Template.m_Movement.m_JumpForce = 30.0f;
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    NodePhysicsController& c = actor.m_MoveController;
    c.m_Flags |= NodePhysicsFlags::StandingGround;
    // The jump is made out of a walk, because the horizontal part of the impulse checked below
    // comes with the movement.
    actor.m_NextMove = MOVE_FORWARD;
    actor.Update(0.05f);
    ASSERT_TRUE(actor.GetAnimContext().FireEvent(9, 0, 0)); // "Jump"
    // The event only starts the animation; F_JUMP appears when playback reaches the mark. Eight
    // frames, 0.4 s, leave time for it.
    for (int f = 0; f < 8 && !actor.HasFlag(BaseActor::F_JUMP); ++f)
        actor.Update(0.05f);
    ASSERT_TRUE(actor.HasFlag(BaseActor::F_JUMP)) << "the mark reached the character";
    EXPECT_NE(c.m_Flags & NodePhysicsFlags::Impulse, 0u);
    EXPECT_FLOAT_EQ(c.m_ImpulseVelocity.y, 30.0f);
    EXPECT_NEAR(std::sqrt(c.m_ImpulseVelocity.x * c.m_ImpulseVelocity.x +
                          c.m_ImpulseVelocity.z * c.m_ImpulseVelocity.z),
                45.0f, 1e-3f);
    EXPECT_LT(c.m_ImpulseVelocity.z, 0.0f) << "forward is the node's negative third axis";
    // Still on the ground in the frame of the lift-off: no landing yet, and no motion of its own.
    actor.Update(0.05f);
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_JUMP));
    // While the jump lasts the impulse carries the character, so the walk still requested must add
    // nothing.
    EXPECT_EQ(c.m_Motion, Vector3(0.0f, 0.0f, 0.0f));
    // The ground flag is worked by hand in place of a physics step: cleared it is the flight, set
    // again it is the landing. Only contact after leaving the ground counts as one.
    c.m_Flags &= ~NodePhysicsFlags::StandingGround;
    actor.Update(0.05f);
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_JUMP));
    // Crouched in the air, so that the standing stance found after the landing is known to come
    // from the landing.
    actor.SetStandType(STAND_CROUCH);
    c.m_Flags |= NodePhysicsFlags::StandingGround;
    actor.Update(0.05f);
    EXPECT_FALSE(actor.HasFlag(BaseActor::F_JUMP));
    EXPECT_TRUE(actor.HasFlag2(BaseActor::F2_LANDED));
    EXPECT_EQ(actor.m_StandType, STAND_STAND) << "a landing stands up";
    EXPECT_EQ(c.m_Flags & NodePhysicsFlags::Impulse, 0u);
    // A jump that never leaves the ground ends once its lift has faded (it froze the character).
    // The world's listener hears of the jump.
    struct JumpListener : IMessageListener
    {
        void OnMessage(uint32_t message, void* sender, uint32_t) override
        {
            if (message == 0x4A554D50) // 'JUMP'
                jumper = sender;
        }
        void* jumper = nullptr;
    } listener;
    SimpleWorld world;
    world.SetMessageListener(&listener);
    actor.GetModelNode().m_World = &world;
    // Sends the notification straight to the actor, with the ground flag still set and never
    // cleared, which makes it a jump that does not leave the floor.
    actor.OnAnimationNotify(2, 0, 0.0f);
    actor.GetModelNode().m_World = nullptr;
    EXPECT_EQ(listener.jumper, static_cast<void*>(&actor));
    ASSERT_TRUE(actor.HasFlag(BaseActor::F_JUMP));
    // Nine frames, 0.45 s, are still part of the jump and twelve, 0.6 s, are past it, so the end
    // by time has to fall between the two.
    for (int f = 0; f < 9; ++f)
        actor.Update(0.05f);
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_JUMP)) << "before the lift has faded";
    for (int f = 0; f < 3; ++f)
        actor.Update(0.05f);
    EXPECT_FALSE(actor.HasFlag(BaseActor::F_JUMP));
}

TEST_F(Walkers, StepVolumesBySpeedAndStance)
{
    const struct
    {
        const char* what;
        int32_t stand;
        bool run, fixed;
        // A draw of 0.5 gives 0.775, which is then scaled: 0.4 for a walk (0.31), 0.2 for a
        // crouched walk (0.155), and in full for a run. The crouched run is a flat 0.1, and a
        // fixed speed takes a further 0.2 off the walk's value, leaving 0.062.
        float volume; // for the random draw 0.5
    } cases[] = {
        {"walking", STAND_STAND, false, false, 0.775f * 0.4f},
        {"walking crouched", STAND_CROUCH, false, false, 0.775f * 0.2f},
        {"running", STAND_STAND, true, false, 0.775f},
        {"running crouched", STAND_CROUCH, true, false, 0.1f},
        {"walking at a fixed speed", STAND_STAND, false, true, 0.775f * 0.2f * 0.4f},
    };
    for (const auto& c : cases)
    {
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        actor.SetStandType(c.stand);
        actor.SetRunning(c.run);
        if (c.fixed)
        {
            const float speed = 3.0f;
            actor.SetFixedSpeed(&speed, 0.5f);
        }
        actor.m_NextMove = MOVE_FORWARD;
        // One update puts the actor into its movement state, on which the volume depends along
        // with the stance and the running flag.
        actor.Update(0.05f);
        EXPECT_NEAR(actor.GetStepVolume(0.5f), c.volume, 1e-5f) << c.what;
    }
}

TEST_F(Walkers, TheWallSnapsOnAndOffAndTurnsAway)
{
    using T = BaseActorTemplate;
    m_Template.m_States[T::ST_IDLE_RIGHT] = writers::kStStrafeRight; // told apart from the idle
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    // Without wall events nothing snaps.
    std::memset(m_Template.m_WallEvents, 255, sizeof(m_Template.m_WallEvents));
    // An event number of 255 stands for none, and all of them were set to it just above. Without
    // an event the snap is refused and no wall flag may be left behind.
    EXPECT_FALSE(actor.SetWallSnap(0x2, false, 0));
    EXPECT_EQ(actor.IsSnapedToWall(), WALL_NONE);
    for (uint8_t& e : m_Template.m_WallEvents)
        e = 5; // "OpenDoor"
    actor.m_NextMove = MOVE_FORWARD;
    actor.Update(0.05f);
    // Bit 0x2 puts the wall on the right and bit 0x4 asks for the crouched form. The call plays
    // one wall event and stops the walk that was going on.
    ASSERT_TRUE(actor.SetWallSnap(0x2 | 0x4, false, 0));
    EXPECT_EQ(actor.IsSnapedToWall(), WALL_RIGHT);
    EXPECT_TRUE(actor.HasFlag2(BaseActor::F2_WALLCROUCH));
    EXPECT_EQ(actor.m_Move, MOVE_IDLE) << "the snap stops the character";
    EXPECT_EQ(actor.GetAnimContext().GetNumRunningEvents(), 1);
    // At the wall: the side follows bit 0x2 and bit 0x8 picks the side's idle.
    ASSERT_TRUE(actor.SetWallSnap(0x8, false, 0));
    // The bits describe the whole new position and are not added to the old one: 0x8 without 0x2
    // moves to the left side, and the missing 0x4 takes the crouch away.
    EXPECT_EQ(actor.IsSnapedToWall(), WALL_LEFT);
    EXPECT_FALSE(actor.HasFlag2(BaseActor::F2_WALLCROUCH));
    ASSERT_TRUE(actor.SetWallSnap(0x2 | 0x8, false, 0));
    EXPECT_EQ(actor.GetAnimContext().GetStateID(), writers::kStStrafeRight);
    // Moving along the wall does not ramp its speed up, and makes no steps.
    actor.m_NextMove = MOVE_LEFT;
    actor.Update(0.05f);
    EXPECT_FLOAT_EQ(actor.m_MoveStartBlend, 0.0f);
    const Vector3 m = actor.m_MoveController.m_Motion;
    // The full strafing speed for a frame of 0.05 s already in the first one, as there is no ramp
    // along a wall. The sign depends on the direction, so the size alone is compared.
    EXPECT_NEAR(std::fabs(m.x), m_Template.m_Movement.m_StandStrafe * 0.05f, 1e-4f);
    // Turning away: off the wall, a quarter turn the wall's way.
    const float before = actor.m_Angle;
    ASSERT_TRUE(actor.TurnAwayFromWall());
    EXPECT_EQ(actor.IsSnapedToWall(), WALL_NONE);
    // A quarter turn is added for a wall on the right. The second call finds no wall, answers true
    // and leaves the angle as it is, so repeating it does not turn the character further.
    EXPECT_NEAR(actor.m_Angle - before, 1.5707963f, 1e-5f);
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_SMOOTHSPEED));
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_RESPEED)) << "it was moving";
    EXPECT_TRUE(actor.TurnAwayFromWall()) << "not at a wall: nothing to do";
    EXPECT_NEAR(actor.m_Angle - before, 1.5707963f, 1e-5f);
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

TEST_F(Skins, TheChangeClothNotifyMakesTheChangeBeforeTheAnimationEnds)
{
    BaseCombatActor actor;
    Bind(actor);
    BaseWearForm form;
    form.m_SourceTemplate = &m_Template;
    form.m_SourceSkin = 0;
    // The jump animation (half a second) marks its fourth frame as the change.
    m_Template.m_Events[BaseActor::kEventClothStart] = 9;  // "Jump", half a second
    m_Template.m_Events[BaseActor::kEventClothFinish] = 0; // "Idle1"
    m_Template.m_Notifys[8] = 2;
    Listener listener;
    actor.m_EventListener = &listener;
    ASSERT_TRUE(actor.ChangeClothes(nullptr, &form));
    // The first 0.05 s stay short of the fourth frame; the next 0.15 s pass it and stop at 0.2 s,
    // well before the end at half a second. A change made at this point can only come from the
    // mark.
    actor.Update(0.05f);
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_CHANGINGCLOTHES));
    actor.Update(0.15f); // past the mark, before the end
    EXPECT_FALSE(actor.HasFlag(BaseActor::F_CHANGINGCLOTHES));
    EXPECT_EQ(actor.GetSkinNumber(), 0);
    // The finishing event plays as an idle, so the actor is busy with it although the change
    // itself is over and reported.
    EXPECT_NE(actor.m_EventBusy & BaseActor::EVENTBUSY_IDLE, 0) << "the dressing animation runs";
    ASSERT_FALSE(listener.messages.empty());
    EXPECT_EQ(listener.messages.back(), (std::pair<uint32_t, uintptr_t>{ACTOR_MSG_CLOTHES_DONE, 1}));
    actor.m_EventListener = nullptr;
}

TEST_F(Characters, ItemsFormAListAndMoveBetweenOwners)
{
    BaseCombatActor a, b;
    // The items are linked through their own m_NextItem, so an item can be in one list at a time,
    // and the list owns nothing: these are locals.
    BaseWearForm items[3];
    for (BaseWearForm& item : items)
        ASSERT_TRUE(a.AddItem(&item));
    auto order = [](const BaseActor& actor)
    {
        std::vector<const BaseItem*> out;
        for (const BaseItem* i = actor.m_Inventory; i != nullptr; i = i->m_NextItem)
            out.push_back(i);
        return out;
    };
    // New items go to the end, which m_InventoryLast makes possible without walking the list; both
    // ends therefore have to be kept right by every change.
    EXPECT_EQ(order(a), (std::vector<const BaseItem*>{&items[0], &items[1], &items[2]}));
    EXPECT_EQ(a.m_InventoryLast, &items[2]);
    EXPECT_EQ(items[1].GetActorOwner(), &a);
    // Another's item is refused and stays where it is.
    EXPECT_FALSE(b.RemoveItem(&items[1]));
    EXPECT_EQ(order(a).size(), 3u);
    // The middle one leaves, then the last: the ends follow.
    ASSERT_TRUE(a.RemoveItem(&items[1]));
    EXPECT_EQ(items[1].GetActorOwner(), nullptr);
    EXPECT_EQ(items[1].m_NextItem, nullptr);
    EXPECT_EQ(order(a), (std::vector<const BaseItem*>{&items[0], &items[2]}));
    ASSERT_TRUE(a.RemoveItem(&items[2]));
    // Removing the last item moves the end back to the one before it; otherwise the next AddItem
    // would hang its item on one that has left.
    EXPECT_EQ(a.m_InventoryLast, &items[0]);
    // Given to another, an item leaves its first owner's list.
    ASSERT_TRUE(b.AddItem(&items[0]));
    // Adding to b took the item out of a's list first. It was a's only one, so both ends are null.
    EXPECT_EQ(a.m_Inventory, nullptr);
    EXPECT_EQ(a.m_InventoryLast, nullptr);
    EXPECT_EQ(order(b), (std::vector<const BaseItem*>{&items[0]}));
    EXPECT_EQ(items[0].GetActorOwner(), &b);
    EXPECT_FALSE(a.AddItem(nullptr));
    // The items are destroyed before the actors, so the last one is taken out while its owner
    // still refers to it. The second call finds no owner and is refused.
    ASSERT_TRUE(b.RemoveItem(&items[0]));
    EXPECT_FALSE(b.RemoveItem(&items[0])) << "once";
}

TEST_F(Characters, NoWearFormDropsWithoutATemplatesWearFormOrALevel)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    // The two conditions are tried one after the other: first the template names no wear form,
    // then it names one but the actor has no level. Either way the result is null, which callers
    // have to expect.
    EXPECT_EQ(actor.DropWearForm(nullptr), nullptr);
    m_Template.m_Wearform = "Wear:Guard";
    EXPECT_EQ(actor.DropWearForm(nullptr), nullptr) << "no level to make it";
}

} // namespace
} // namespace Vesk::kavrel
