// Action texts through the shared parser: what each item puts into the record, the defaults of
// the path items, angles of directions, numbers read by their leading part in the C locale, the
// refusals with their warnings and error words, anchors found only among the level's own, and
// parses from several threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

// The data folder first: the configuration tree opens a namespace of the same name.
#include "AI/tests/AITestData.h"

#include "AI/tasks/AI_ActionTask.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tests/AIConfigTree.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace ac = anchorchunk;
using Action = ActionTask::Action;

constexpr float kPi = 3.14159265358979f;

// A level with two anchors: a bench (index 0, id "BN01") and an alarm phone (index 1, "PH01").
class ActionParserTest : public ::testing::Test
{
protected:
    // Loads the anchor classes first and then the anchors of the level. A failed ASSERT here keeps
    // the test body from running, so the tests can count on both anchors being there.
    void SetUp() override
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        demo::AddDemoAnchorClasses(root);
        test::LoadedTree tree(root);
        ASSERT_TRUE(anchors.LoadConfig(tree.block));
        // The bytes end with this function, so nothing the tests use later may still point into
        // them.
        const std::vector<uint8_t> bytes = ac::Data(ac::BenchAndPhone());
        ASSERT_TRUE(anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), false));
    }

    // Parses the text (leaving it as a seed of the fuzz target); the record is out.
    bool Parse(const std::string& text, Action* out)
    {
        ::Vesk::test::WriteFuzzSeed("ai_action_text", "text" + std::to_string(seed++), text.data(), text.size());
        // Goes through the one shared parser and gives it this fixture's manager, which is where
        // anchor items look up their anchors.
        return ActionTask::GetParser()->Parse(text.c_str(), out, &manager);
    }
    // The error word belongs to the shared parser and not to the record. It describes the last
    // parse, so read it before parsing again.
    uint32_t Error() const { return SimpleLexemParser::Instance().m_dwErrorID; }

    Manager manager;
    // Must stay below manager: members are initialised in the order they are declared, and this
    // reference is taken from the manager.
    AnchorManager& anchors = *manager.GetComponent<AnchorManager>();
    int seed = 0;
};

// The same record takes several texts in a row, and each successful parse replaces it whole: flags
// and status of the first text are gone after the second.
TEST_F(ActionParserTest, TheScriptTasksTextsFillTheirRecords)
{
    Action a;
    ASSERT_TRUE(Parse("id{ 433 }f{F_DEPENDS_PREVIOUS, F_STOP_ON_SET_DIRECTION   }; s  {  STAND } "
                      "p{STAND_POLICY_NORMAL,BODY_POLICY_SIMPLE_ROTATION}; st{1.0};tdrg{ 5 }",
                      &a));
    EXPECT_EQ(a.m_Id, 433u);
    EXPECT_EQ(a.m_dwFlags, 0x4000u | 0x40u | 0x8u | 0x2u);
    ASSERT_NE(a.m_Status, nullptr);
    EXPECT_EQ(a.m_Status->dwStatusKind, 1u);
    EXPECT_EQ(a.m_Status->dwPolicy[BaseNPC::STAND_POLICY], 0x10002u);
    EXPECT_EQ(a.m_Status->dwPolicy[BaseNPC::BODY_POLICY], 0x40006u);
    // The mask has one bit per policy group, at the position of the group's index, so a reader can
    // tell a policy the text chose from one that was merely left at its start value.
    EXPECT_EQ(a.m_Status->dwPolicyMask, (1u << BaseNPC::STAND_POLICY) | (1u << BaseNPC::BODY_POLICY))
        << "only the groups the text sets count as set";
    EXPECT_FLOAT_EQ(a.m_Time, 1.0f);
    EXPECT_EQ(a.m_Register, 5);
    EXPECT_EQ(Error(), SimpleLexemParser::ERROR_NONE);
    EXPECT_STREQ(SimpleLexemParser::Instance().GetErrorString(), "");

    // A command's parameters are its argument list, quotes keeping separators in a text.
    ASSERT_TRUE(Parse("id{12}; f{}; cmd{'compute_target', '1', '-1', 'cover: near; far'}", &a));
    // The text's f item is empty, so this bit comes from the cmd item: items add the flags they
    // need by themselves.
    EXPECT_EQ(a.m_dwFlags, uint32_t(Action::F_HAS_COMMANDS));
    ASSERT_EQ(a.m_Args.GetNumArgs(), 4u);
    EXPECT_STREQ(a.m_Args[0], "compute_target");
    EXPECT_STREQ(a.m_Args[3], "cover: near; far");
    // The status exists only once an item needs it, so code that reads a record has to test the
    // pointer first.
    EXPECT_EQ(a.m_Status, nullptr) << "no item touched the status";

    // A command keeps its first eight parameters.
    {
        ::Vesk::test::LogLines log;
        // Nine parameters with the command name included: call and a to g are kept, h is dropped,
        // and the parse still succeeds with a warning.
        ASSERT_TRUE(Parse("cmd{call, a, b, c, d, e, f, g, h}", &a));
        ASSERT_EQ(a.m_Args.GetNumArgs(), 8u);
        EXPECT_STREQ(a.m_Args[7], "g");
        EXPECT_TRUE(log.Contains("keeps its first 8 of 9 parameters"));
    }

    ASSERT_TRUE(Parse("id{1}; f{''}; a{ wave_hand }", &a));
    EXPECT_EQ(a.m_dwFlags, uint32_t(Action::F_HAS_ANIMATION)) << "an empty flag name adds nothing";
    ASSERT_EQ(a.m_Args.GetNumArgs(), 1u);
    EXPECT_STREQ(a.m_Args[0], "wave_hand");
}

// The three path items set a move status and walking policies, whether the p item stands before or
// after them.
TEST_F(ActionParserTest, PathItemsBringTheirDefaultsWhereTheTextSetsNone)
{
    struct Case
    {
        const char* text;
        uint32_t flags;
        uint32_t move;
        uint32_t body;
        Vector3 position;
        int32_t reg;
    };
    const uint32_t walk = BaseNPC::MOVE_POLICY_WALK, run = BaseNPC::MOVE_POLICY_RUN;
    const uint32_t moving = BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT, firing = BaseNPC::BODY_POLICY_MOVEMENT_FIRING;
    // A move policy from the text wins over walking in either order. For the body only a fitting
    // policy survives: MOVEMENT_FIRING is kept, while SIMPLE_ROTATION is replaced by
    // SIMPLE_MOVEMENT. With phrg the target is a register number, here 6, and the position stays
    // at zero.
    const Case cases[] = {
        {"path{1, 2, 3}", 0xE0000u, walk, moving, {1, 2, 3}, 0},
        {"pathway{1, 2, 3}", 0xE0000u, walk, moving, {1, 2, 3}, 0}, // a name counts by its first four
        {"path{1, 2, 3}; p{MOVE_POLICY_RUN}", 0xE0000u, run, moving, {1, 2, 3}, 0},
        {"p{MOVE_POLICY_RUN, BODY_POLICY_MOVEMENT_FIRING}; path{1, 2, 3}", 0xE0000u, run, firing, {1, 2, 3}, 0},
        {"p{BODY_POLICY_SIMPLE_ROTATION}; path{1, 2, 3}", 0xE0000u, walk, moving, {1, 2, 3}, 0},
        {"phrl{4, 0, -2}", 0xE0000u | Action::F_RELATIVE_TARGET, walk, moving, {4, 0, -2}, 0},
        {"phrg{6}", 0xE0000u | Action::F_USE_REG_AS_TARGET, walk, moving, {0, 0, 0}, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Action a;
        ASSERT_TRUE(Parse(c.text, &a));
        EXPECT_EQ(a.m_dwFlags, c.flags);
        ASSERT_NE(a.m_Status, nullptr);
        EXPECT_EQ(a.m_Status->dwStatusKind, 2u);
        EXPECT_EQ(a.m_Status->dwPolicy[BaseNPC::MOVETYPE_POLICY], BaseNPC::MOVETYPE_POLICY_PATH);
        EXPECT_EQ(a.m_Status->dwPolicy[BaseNPC::MOVE_POLICY], c.move);
        EXPECT_EQ(a.m_Status->dwPolicy[BaseNPC::BODY_POLICY], c.body);
        // Parsing records only the target; no path is attached to the status yet.
        EXPECT_EQ(a.m_Status->GetPath(), nullptr);
        // Exact comparison is fine because these small whole numbers have exact float values.
        EXPECT_EQ(a.GetPosition().x, c.position.x);
        EXPECT_EQ(a.GetPosition().y, c.position.y);
        EXPECT_EQ(a.GetPosition().z, c.position.z);
        EXPECT_EQ(a.m_Register, c.reg);
    }
}

TEST_F(ActionParserTest, NumbersAnglesAndRepeatedItems)
{
    struct Case
    {
        const char* text;
        float bodyAngle;
        Vector3 position;
        uint32_t id;
    };
    // Headings start at -Z and grow towards -X, so +X is 1.5 pi. Angles are brought into one turn:
    // 7 becomes about 0.717 and -1.5 about 4.783. Of two id or tp items the last one counts, and
    // an id of -1 wraps to the largest unsigned value.
    const Case cases[] = {
        {"td{1, 0, 0}", 1.5f * kPi, {0, 0, 0}, 0},
        {"td{0, 5, -3}", 0.0f, {0, 0, 0}, 0}, // only the horizontal part decides
        {"td{-1, 0, 0}", 0.5f * kPi, {0, 0, 0}, 0},
        {"ang{7}", 7.0f - 2.0f * kPi, {0, 0, 0}, 0},
        {"ang{-1.5}", 2.0f * kPi - 1.5f, {0, 0, 0}, 0},
        {"ang{ 1.25rad }", 1.25f, {0, 0, 0}, 0},
        {"ang{-1e-9}", 0.0f, {0, 0, 0}, 0}, // just below 0 rounds to 2*pi, which is 0
        {"ang{6.2831855}", 0.0f, {0, 0, 0}, 0},
        // The longest leading number counts, none reads as 0, whatever the locale.
        {"tp{1.5e1, -2.25, 3abc}", 0.0f, {15.0f, -2.25f, 3.0f}, 0},
        {"tp{x, +4, 0x10}", 0.0f, {0.0f, 4.0f, 16.0f}, 0},
        {"id{7}; id{ -1 }; tp{1, 1, 1}; tp{2, 2, 2}", 0.0f, {2, 2, 2}, 0xFFFFFFFFu},
        {"id{12abc}", 0.0f, {0, 0, 0}, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Action a;
        ASSERT_TRUE(Parse(c.text, &a));
        // Texts with only tp or id items may leave the status null, and then there is no angle to
        // check.
        if (a.m_Status != nullptr)
        {
            // The difference is not taken around the circle, so an angle left at a full turn
            // instead of 0 fails.
            EXPECT_NEAR(a.m_Status->fBodyAngle, c.bodyAngle, 1e-5f);
        }
        EXPECT_FLOAT_EQ(a.GetPosition().x, c.position.x);
        EXPECT_FLOAT_EQ(a.GetPosition().y, c.position.y);
        EXPECT_FLOAT_EQ(a.GetPosition().z, c.position.z);
        EXPECT_EQ(a.m_Id, c.id);
    }
    Action a;
    // Repeated items follow three rules: flags add up, the last state wins, and a policy replaces
    // the earlier one of its own group. RUN therefore gives way to CROUCH while the body policy
    // between them stays.
    ASSERT_TRUE(Parse("f{F_TELEPORT}; f{F_STOP_ON_PAUSE, F_HAS_TARGET_POINT}; s{MOVE}; s{STAND}; "
                      "p{MOVE_POLICY_RUN}; p{BODY_POLICY_SIMPLE_ROTATION}; p{MOVE_POLICY_CROUCH}",
                      &a));
    EXPECT_EQ(a.m_dwFlags, uint32_t(Action::F_TELEPORT | Action::F_STOP_ON_PAUSE | Action::F_HAS_TARGET_POINT));
    EXPECT_EQ(a.m_Status->dwStatusKind, 1u);
    EXPECT_EQ(a.m_Status->dwPolicy[BaseNPC::MOVE_POLICY], BaseNPC::MOVE_POLICY_CROUCH);
    EXPECT_EQ(a.m_Status->dwPolicy[BaseNPC::BODY_POLICY], BaseNPC::BODY_POLICY_SIMPLE_ROTATION)
        << "a policy word replaces only its own group";
}

// The alid item finds an anchor by its id code and auid by its index, so PH01 and index 1 lead to
// the same anchor.
TEST_F(ActionParserTest, AnchorsAreFoundAmongTheLevelsAnchorsOnly)
{
    Action a;
    ASSERT_TRUE(Parse("alid{" + std::to_string(ac::Code("PH01")) + "}", &a));
    EXPECT_EQ(a.m_pAnchor, anchors.GetAnchor(1));
    EXPECT_EQ(a.m_dwFlags, uint32_t(Action::F_USE_ANCHOR));
    ASSERT_TRUE(Parse("auid{0}", &a));
    EXPECT_EQ(a.m_pAnchor, anchors.GetAnchor(0));
    ASSERT_TRUE(Parse("auid{ 1 }", &a));
    EXPECT_EQ(a.m_pAnchor, anchors.GetAnchor(1));

    // An address written as a number is only a number: it names no anchor.
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(anchors.GetAnchor(0)));
    ::Vesk::test::LogLines log;
    // Index 2 is the first past the two anchors. Text without a number has to be refused here,
    // although tp reads it as 0, because 0 would silently name the bench.
    for (const std::string& text : {std::string("auid{2}"), std::string("auid{-1}"), std::string("auid{abc}"),
                                    "auid{" + address + "}"})
    {
        SCOPED_TRACE(text);
        // A new record for each text, so a null anchor cannot be hidden by one found earlier.
        Action untouched;
        EXPECT_FALSE(Parse(text, &untouched));
        EXPECT_EQ(untouched.m_pAnchor, nullptr);
    }
    EXPECT_TRUE(log.Contains("Action builder warning: anchor abc is not found"));
    EXPECT_FALSE(Parse("alid{12345}", &a)) << "an id no anchor has";
}

// Checks four things for each refused text: the result, the error word, the warning and the
// untouched record. It then checks that a good text parses right afterwards.
TEST_F(ActionParserTest, RefusedTextsFailWithTheirWarningAndErrorWord)
{
    struct Case
    {
        const char* text;
        uint32_t error;
        const char* warning; // null: refused without a message
    };
    constexpr uint32_t ARG = SimpleLexemParser::ERROR_INCORRECT_ARG;
    // Some texts begin with a valid item, such as id{1} before an unknown xyz. They fail as a
    // whole, so correct items do not rescue a text with one bad item.
    const Case cases[] = {
        {"id{1}; xyz{1}", SimpleLexemParser::ERROR_INCORRECT_LEXEM_ID, nullptr},
        {"id{1", SimpleLexemParser::ERROR_INVALID_FORMAT, nullptr},
        {"id{1}; a}b{2}", SimpleLexemParser::ERROR_INVALID_FORMAT, nullptr},
        {"id{1}; a'b{2}", SimpleLexemParser::ERROR_INVALID_FORMAT, nullptr},
        {"id{1}; f{f_teleport}", ARG, "Action builder warning: flag f_teleport is not avaible"},
        {"p{MOVE_POLICY_SNEAK}", ARG, "Action builder warning: policy MOVE_POLICY_SNEAK is not translated"},
        {"s{stand}", ARG, "Action builder warning: state stand is not translated"},
        {"s{STAND, MOVE}", ARG, nullptr},
        {"s{ }", ARG, nullptr},
        {"tp{1, 2}", ARG, "Action builder warning: position vector has no three components"},
        {"td{1, 0, 0, 0}", ARG, "Action builder warning: direction vector has no three components"},
        {"a{}", ARG, "Action builder warning: token has no animation name"},
        {"st{}", ARG, "Action builder warning: has no time"},
        {"alid{}", ARG, "Action builder warning: has no anchor uid"},
        {"auid{1, 2}", ARG, "Action builder warning: has no anchor name"},
        {"id{}", ARG, "Action builder warning: has no id"},
        {"ang{1, 2}", ARG, "Action builder warning: angle ust have only param"},
        // Registers outside 0..7, or none at all, and paths without three numbers.
        {"tprg{8}", ARG, "Action builder warning: register 8 is not one of 0..7"},
        {"tdrg{-1}", ARG, "Action builder warning: register -1 is not one of 0..7"},
        {"phrg{12}", ARG, "Action builder warning: register 12 is not one of 0..7"},
        {"tprg{}", ARG, "Action builder warning: has no register"},
        {"tdrg{1, 2}", ARG, "Action builder warning: has no register"},
        {"path{1, 2}", ARG, "Action builder warning: path point has no three components"},
        {"phrl{}", ARG, "Action builder warning: path point has no three components"},
        {"phrl{1, 2, 3, 4}", ARG, "Action builder warning: path point has no three components"},
        // No target, time or angle is infinite or not a number.
        {"tp{nan, 0, 0}", ARG, "Action builder warning: number nan is not finite"},
        {"st{1e40}", ARG, "Action builder warning: number 1e40 is not finite"},
        {"ang{inf}", ARG, "Action builder warning: number inf is not finite"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ::Vesk::test::LogLines log;
        Action a;
        // A marker no text contains. In id{1}; xyz{1} the first item is valid, yet 99 has to
        // survive, so nothing may reach the caller's record before the whole text has passed.
        a.m_Id = 99;
        EXPECT_FALSE(Parse(c.text, &a));
        EXPECT_EQ(Error(), c.error);
        EXPECT_STREQ(SimpleLexemParser::Instance().GetErrorString(), SimpleLexemParser::strErrors[c.error]);
        EXPECT_EQ(a.m_Id, 99u) << "a failed parse leaves the record alone";
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning));
        }
        else
        {
            // Stricter than having no expectation: a null warning demands that the builder logged
            // none.
            EXPECT_FALSE(log.Contains("Action builder warning"));
        }
        // Every parse starts from a clear error word.
        Action b;
        // Register 7 is the highest allowed, the neighbour of the refused 8.
        EXPECT_TRUE(Parse("id{1}; tprg{7}; st{0.5}", &b));
        EXPECT_EQ(Error(), SimpleLexemParser::ERROR_NONE);
    }
    // A word past the names has none.
    ::Vesk::test::LogLines log;
    // Set by hand to one past the last name. The lookup has to notice this and return an empty
    // text rather than read beyond the table.
    SimpleLexemParser::Instance().m_dwErrorID = SimpleLexemParser::NUM_ERRORS;
    EXPECT_STREQ(SimpleLexemParser::Instance().GetErrorString(), "");
    EXPECT_TRUE(log.Contains("m_dwErrorID < NUM_ERRORS"));
    // The parser is a singleton that outlives this test, so the invalid word must not be left in
    // it.
    SimpleLexemParser::Instance().m_dwErrorID = SimpleLexemParser::ERROR_NONE;
}

// Parses on several threads: each must see its own text through the one shared command parser.
TEST_F(ActionParserTest, ParsesFromSeveralThreadsDoNotMix)
{
    std::vector<std::thread> threads;
    // One counter per thread, all created before the threads start. Each thread writes only its
    // own element, so no lock is needed and the vector never moves.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // With 200 rounds a thread the ids never overlap: thread 2 uses 2000 to 2199.
                    // A value taken from another thread's text therefore shows up as wrong.
                    const uint32_t id = uint32_t(t * 1000 + i);
                    const std::string text = "id{" + std::to_string(id) + "}; tp{" + std::to_string(t) +
                                             ", 0, 0}; cmd{load, " + std::to_string(t) + ", const, 7}";
                    Action a;
                    // Calls the parser directly because the fixture's Parse also counts up the
                    // shared seed and writes a file. The order of the tests matters: the record is
                    // read only after a successful parse, and argument 1 only after the count is
                    // known to be 4.
                    if (!ActionTask::GetParser()->Parse(text.c_str(), &a, &manager) || a.m_Id != id ||
                        a.GetPosition().x != float(t) || a.m_Args.GetNumArgs() != 4 ||
                        std::string(a.m_Args[1]) != std::to_string(t))
                        ++wrong[size_t(t)];
                }
            });
    // The threads hold references to locals of this function, and the counters may be read only
    // when all of them have finished, so every join comes before the check.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
} // namespace Vesk::kavrel::ai
