// How an action text splits into items and parameters before the builder sees them: blanks,
// quotes and their character codes, empty lists, stray separators, line ends and the length
// budget of a text; then every flag name by its length and policy names past the size of the
// builder's cache of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/actors/AI_BaseNPC.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Action = ActionTask::Action;

class ActionTextSplitTest : public ::testing::Test
{
protected:
    bool Parse(const std::string& text, Action* out)
    {
        ::Vesk::test::WriteFuzzSeed("ai_action_text", "split" + std::to_string(seed++), text.data(), text.size());
        return ActionTask::GetParser()->Parse(text.c_str(), out, nullptr);
    }
    static uint32_t Error() { return SimpleLexemParser::Instance().m_dwErrorID; }
    // The command list of the record, each text followed by '|'.
    static std::string Args(const Action& a)
    {
        std::string joined;
        for (uint32_t i = 0; i < a.m_Args.GetNumArgs(); ++i)
            joined += std::string(a.m_Args[i]) + "|";
        return joined;
    }

    int seed = 0;
};

constexpr uint32_t OK = SimpleLexemParser::ERROR_NONE;
constexpr uint32_t FORMAT = SimpleLexemParser::ERROR_INVALID_FORMAT;
constexpr uint32_t NAME = SimpleLexemParser::ERROR_INCORRECT_LEXEM_ID;
constexpr uint32_t ARG = SimpleLexemParser::ERROR_INCORRECT_ARG;

TEST_F(ActionTextSplitTest, ItemsAndParametersSplitByTheTextsRules)
{
    struct Case
    {
        std::string text;
        uint32_t error;
        uint32_t id;      // of an accepted text
        const char* args; // of an accepted text
    };
    const std::vector<Case> cases = {
        // Blanks: around names, lists and parameters; inside a parameter what follows one is
        // passed over; a list left open after a blank ends with the text.
        {"id {4}", OK, 4, ""},
        {"cmd{ 'a' , 'b' }", OK, 0, "a|b|"},
        {"cmd{a b c, d}", OK, 0, "a|d|"},
        {"id{1 ", OK, 1, ""},
        {"id{1", FORMAT, 0, ""},
        // Stray item separators, an item right after a list, one separator closing a list.
        {";;id{3};;", OK, 3, ""},
        {"id{2} ; ; id{3}", OK, 3, ""},
        {"cmd{a}id{2}", OK, 2, "a|"},
        {"cmd{a,;id{4}", OK, 4, "a|"},
        {"cmd{;", FORMAT, 0, ""},
        {"cmd{a;b}", FORMAT, 0, ""},
        {"cmd{a}}", FORMAT, 0, ""},
        {"cmd{,a}", FORMAT, 0, ""},
        {"cmd{a,,b}", FORMAT, 0, ""},
        {"cmd{a, b}{c}", FORMAT, 0, ""},
        // Names: quoted, holding a parameter separator, or with no list at all.
        {"'id'{5}", OK, 5, ""},
        {"'cmd{a}", FORMAT, 0, ""},
        {"i,d{5}", NAME, 0, ""},
        {"id{4} x", NAME, 0, ""},
        {"cmd{a},", NAME, 0, ""},
        {"id", ARG, 0, ""},
        // Openers and quotes inside a plain parameter are part of it; quoted parameters keep
        // separators and read character codes (1 to 255; a backtick with none after it near the
        // end is dropped).
        {"cmd{x{y, z'w}", OK, 0, "x{y|z'w|"},
        {"cmd{'a, b; c', '`65``66`C', 'x`1'}", OK, 0, "a, b; c|ABC|x1|"},
        {"cmd{'`300`', '``', '`0`', '`12'}", OK, 0, "`300|`|`0|12|"},
        {"cmd{'`97`}'}", OK, 0, "a}|"},
        {"cmd{'a'b}", OK, 0, "a|"},
        {"cmd{'a' 'b'}", FORMAT, 0, ""},
        // Empty lists, blank or not; one inside a quoted parameter stays as written.
        {"f {  \t }; id{9}", OK, 9, ""},
        {"cmd{'x {} y'}; f{}", OK, 0, "x {} y|"},
        {"cmd{'`1`'}", OK, 0, ""},
        // A line end ends the text.
        {"cmd{a}\nid{7}", OK, 0, "a|"},
        {"id{1}\nf{}", OK, 1, ""},
        // The budget: a text whose split would need more than 1024 bytes is refused, however
        // much of it lies past a line end; blanks of an empty list do not count.
        {"cmd{" + std::string(931, 'a') + "}", OK, 0, nullptr},
        {"cmd{" + std::string(932, 'a') + "}", FORMAT, 0, ""},
        {"id{1}" + std::string(900, ' '), OK, 1, ""},
        {"id{1}" + std::string(1000, ' '), FORMAT, 0, ""},
        {"id{1}\n" + std::string(1100, 'x'), FORMAT, 0, ""},
        {"f{" + std::string(3000, ' ') + "}; id{3}", OK, 3, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.size() > 60 ? c.text.substr(0, 60) + "..." : c.text);
        Action a;
        a.m_Id = 99;
        EXPECT_EQ(Parse(c.text, &a), c.error == OK);
        EXPECT_EQ(Error(), c.error);
        if (c.error != OK)
        {
            EXPECT_EQ(a.m_Id, 99u);
            continue;
        }
        EXPECT_EQ(a.m_Id, c.id);
        if (c.args != nullptr)
        {
            EXPECT_EQ(Args(a), c.args);
        }
        else
        {
            EXPECT_EQ(Args(a), c.text.substr(4, c.text.size() - 5) + "|");
        }
    }
}

TEST_F(ActionTextSplitTest, FlagAndPolicyNamesReadTheirOwnWords)
{
    // Every flag name, and names one character short of or past one.
    std::string all = "f{";
    uint32_t flags = 0;
    for (const Action::FlagName& flag : Action::FLAG_NAMES)
    {
        all += std::string(flags != 0 ? ", " : "") + flag.name;
        flags |= flag.flag;
    }
    Action a;
    ASSERT_TRUE(Parse(all + "}", &a));
    EXPECT_EQ(a.m_dwFlags, flags);
    for (const char* text : {"f{F_TELEPOR}", "f{F_TELEPORTS}", "f{F_STOP_ON_PAUSF}", "f{F_}"})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Parse(text, &a));
        EXPECT_EQ(Error(), ARG);
    }

    // Every policy name, three times over: more names than the cache holds, each read as the
    // policy table reads it.
    for (int round = 0; round < 3; ++round)
        for (uint32_t i = 0; i < BaseNPC::NUM_POLICY_NAMES; ++i)
        {
            const BaseNPC::PolicyName& policy = BaseNPC::GetPolicyNameByIndex(i);
            const uint32_t group = policy.word >> 16;
            if (group == 0 || group >= uint32_t(BaseNPC::LAST_POLICY))
                continue;
            SCOPED_TRACE(policy.name);
            Action p;
            ASSERT_TRUE(Parse(std::string("p{") + policy.name + "}", &p));
            ASSERT_NE(p.m_Status, nullptr);
            EXPECT_EQ(p.m_Status->dwPolicy[group], BaseNPC::PolicyFromName(policy.name));
        }
}

} // namespace
} // namespace Vesk::kavrel::ai
