/*
 * Parses command texts under different separator settings and checks the value, arguments,
 * parameters, extra information and error texts that come out, then checks CommandArgs, which
 * packs a list of texts into one block that can be copied, saved and loaded. A parser's settings
 * are fields that must be set before Parse, and the results are read from the parser afterwards; a
 * new Parse replaces them. Most texts go through ParseSeeded, so a test case also becomes a seed
 * for the fuzz target. The pool that holds the results is either the parser's own, which may grow,
 * or a caller's buffer of fixed size.
 */
#include "AI/foundation/AI_CommandLineParser.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AI/foundation/AI_Alloc.h"
#include "AI/tests/AI_MemoryStreams.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

// Parses, and keeps the parser's settings and the text as a seed of the command fuzz target: a
// head of the nine settings bytes, then the text.
bool ParseSeeded(CommandParser& parser, const char* text)
{
    // The order of these nine bytes is the seed's format; a changed order would give the
    // separators in the seeds other roles.
    const std::vector<uint8_t> head = {uint8_t(parser.m_ArgSeparator),   uint8_t(parser.m_ParamSeparator),
                                       uint8_t(parser.m_ParamsOpener),   uint8_t(parser.m_ParamsCloser),
                                       uint8_t(parser.m_Quote),          uint8_t(parser.m_ValueSeparator),
                                       uint8_t(parser.m_ExInfoSeparator), uint8_t(parser.m_Terminator),
                                       parser.m_Flags};
    // Written before Parse, so a text that is refused, or that brings the parser down, is kept
    // too. The text goes in without its terminator.
    test::WriteFuzzSeed("ai_command", head, std::vector<uint8_t>(text, text + std::strlen(text)));
    return parser.Parse(text);
}

// Copies the parameters of one argument into strings, so that a whole list is compared by content
// in one check.
std::vector<std::string> Params(const CommandParser& parser, uint32_t arg)
{
    std::vector<std::string> out;
    for (uint32_t p = 0; p < parser.GetNumParams(arg); ++p)
        out.push_back(parser.GetParam(arg, p));
    return out;
}

TEST(AICommandParser, ValueOnlyCommands)
{
    CommandParser parser(64, MEMORY_ENGINE, true);
    // In value mode the leading word is the command's value and not an argument, which is why the
    // argument count below is 0.
    parser.m_Flags |= CommandParser::F_VALUE_MODE;
    ASSERT_TRUE(ParseSeeded(parser, "  simple_command    "));
    EXPECT_STREQ(parser.GetValue(), "simple_command");
    EXPECT_EQ(parser.GetNumArgs(), 0u);

    EXPECT_FALSE(ParseSeeded(parser, "  simple command    "));
    EXPECT_STREQ(parser.GetErrorText(), "Syntax error: waiting value separator, no symbol");
    // The position is a zero-based index into the text: two blanks, six letters and a blank put
    // the 'c' of the second word at 9.
    EXPECT_EQ(parser.GetErrorPosition(), 9);
}

TEST(AICommandParser, QuotedParametersWithEscapes)
{
    CommandParser parser(32, MEMORY_DYNAMIC, true);
    parser.m_Flags |= CommandParser::F_VALUE_MODE;
    parser.m_ArgSeparator = ',';
    parser.m_ParamSeparator = '|';
    // The number between backticks is a decimal character code. 39 is the apostrophe, the quote
    // character itself, which could not stand in the quoted text directly. The text is also longer
    // than the 32 bytes the pool starts with.
    ASSERT_TRUE(ParseSeeded(parser, "Custom_Animation : sound= 'LevelSound', parent = 'Animation_`39`Door'"))
        << parser.GetErrorText();
    EXPECT_STREQ(parser(), "Custom_Animation");
    ASSERT_EQ(parser.GetNumArgs(), 2u);
    EXPECT_STREQ(parser[0], "sound");
    EXPECT_STREQ(parser[1], "parent");
    EXPECT_EQ(Params(parser, 0), (std::vector<std::string>{"LevelSound"}));
    EXPECT_EQ(Params(parser, 1), (std::vector<std::string>{"Animation_'Door"}));
}

TEST(AICommandParser, EscapesAreDecodedInQuotedParametersOnly)
{
    // An escape that cannot be decoded is no syntax error: it stays in the parameter with its
    // backticks and the parse goes on. 65 is decimal for 'A', so the first row gives "xAy".
    struct Case
    {
        const char* command;
        const char* arg;
        const char* param;
    } cases[] = {
        {"a = 'x`65`y'", "a", "xAy"},
        {"a = 'x`9`y'", "a", "x\ty"},          // one digit
        {"a = 'x`0`yyyyy'", "a", "x`0`yyyyy"},         // code 0 would end the text: kept as written
        {"a = 'x`6a`yyyyy'", "a", "x`6a`yyyyy"},       // not digits
        {"a = 'x`12345`yyyyy'", "a", "x`12345`yyyyy"}, // no closing backtick within four characters
        {"a = 'xy`'", "a", "xy"},               // a dangling backtick at the end is dropped
        {"'p`65`q' = 1", "p`65`q", "1"},        // quoted arguments are stored as written
    };
    for (const Case& c : cases)
    {
        CommandParser parser(64, MEMORY_ENGINE, true);
        ASSERT_TRUE(ParseSeeded(parser, c.command)) << c.command << ": " << parser.GetErrorText();
        ASSERT_EQ(parser.GetNumArgs(), 1u) << c.command;
        EXPECT_STREQ(parser[0], c.arg) << c.command;
        EXPECT_EQ(Params(parser, 0), (std::vector<std::string>{c.param})) << c.command;
    }
}

TEST(AICommandParser, ArgumentsParametersAndExtraInformation)
{
    CommandParser parser(64, MEMORY_ENGINE, true);
    parser.m_Flags |= CommandParser::F_VALUE_MODE;
    // With '?' ending the value, ':' is left to introduce a parameter's extra information, as in
    // "FIELD_2  :0.8".
    parser.m_ValueSeparator = '?';
    ASSERT_TRUE(
        ParseSeeded(parser, "optimal_point ?   min_distance  =20.0; max_distance= 150.0; pos =0.4,0.23  ,  10.0  ; "
                     "field=FIELD_1, FIELD_2  :0.8, FIELD_3; text ='Hello world'"))
        << parser.GetErrorText() << " at " << parser.GetErrorPosition();
    EXPECT_STREQ(parser.GetValue(), "optimal_point");
    ASSERT_EQ(parser.GetNumArgs(), 5u);
    EXPECT_EQ(Params(parser, 0), (std::vector<std::string>{"20.0"}));
    // Blanks around separators are dropped, so "0.4,0.23  ,  10.0  " gives three parameters
    // without spaces.
    EXPECT_EQ(Params(parser, 2), (std::vector<std::string>{"0.4", "0.23", "10.0"}));
    EXPECT_EQ(Params(parser, 3), (std::vector<std::string>{"FIELD_1", "FIELD_2", "FIELD_3"}));
    // A parameter without extra information gives an empty text, while FindArgParam gives null for
    // an unknown argument, so callers have to tell the two apart.
    EXPECT_STREQ(parser.GetParamEx(3, 0), "");
    EXPECT_STREQ(parser.GetParamEx(3, 1), "0.8");
    EXPECT_STREQ(parser.GetParamEx(3, 2), "");
    EXPECT_EQ(Params(parser, 4), (std::vector<std::string>{"Hello world"}));
    EXPECT_TRUE(parser.HasArg("pos"));
    EXPECT_FALSE(parser.HasArg("POS"));
    EXPECT_STREQ(parser.FindArgParam("max_distance"), "150.0");
    EXPECT_STREQ(parser.FindArgParamNoCase("MAX_DISTANCE"), "150.0");
    EXPECT_EQ(parser.FindArgParam("none"), nullptr);
}

TEST(AICommandParser, OpenerAndCloser)
{
    CommandParser parser(32, MEMORY_STATIC, true);
    // With a closer set, an argument ends at '}' and the next may follow at once, as in "}f{"; a
    // ';' between them is accepted too.
    parser.m_ParamsOpener = '{';
    parser.m_ParamsCloser = '}';
    ASSERT_TRUE(ParseSeeded(parser, "id{ 433 }f{F_DEPENDS_PREVIOUS, F_STOP_ON_SET_DIRECTION   }; s  {  STAND } "
                             "p{STAND_POLICY_NORMAL,BODY_POLICY_SIMPLE_ROTATION}; st{1.0};tdrg{ 5 }"))
        << parser.GetErrorText() << " at " << parser.GetErrorPosition();
    EXPECT_STREQ(parser.GetValue(), "");
    ASSERT_EQ(parser.GetNumArgs(), 6u);
    const char* names[] = {"id", "f", "s", "p", "st", "tdrg"};
    const uint32_t counts[] = {1, 2, 1, 2, 1, 1};
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(parser.GetArg(i), names[i]);
        EXPECT_EQ(parser.GetNumParams(i), counts[i]) << names[i];
    }
    EXPECT_EQ(Params(parser, 1), (std::vector<std::string>{"F_DEPENDS_PREVIOUS", "F_STOP_ON_SET_DIRECTION"}));
    EXPECT_STREQ(parser.GetParam(0, 0), "433");
}

TEST(AICommandParser, QuotedArgumentsWithoutValueSeparator)
{
    CommandParser parser(32, MEMORY_ENGINE, true);
    parser.m_Flags |= CommandParser::F_VALUE_MODE;
    // With no value separator, the blank after "load" ends the value and "1" is already the first
    // argument.
    parser.m_ValueSeparator = 0;
    parser.m_Quote = '"';
    parser.m_ArgSeparator = ',';
    parser.m_ParamsOpener = '{';
    parser.m_ParamsCloser = '}';
    ASSERT_TRUE(ParseSeeded(parser, "load 1, \"pos_this\"")) << parser.GetErrorText();
    EXPECT_STREQ(parser.GetValue(), "load");
    ASSERT_EQ(parser.GetNumArgs(), 2u);
    EXPECT_STREQ(parser[0], "1");
    EXPECT_STREQ(parser[1], "pos_this");
    // The quotes are not part of the stored text, so IsArgQuoted is how a caller tells "pos_this"
    // from a bare word.
    EXPECT_FALSE(parser.IsArgQuoted(0));
    EXPECT_TRUE(parser.IsArgQuoted(1));

    // The comma has two roles here: outside the braces it separates arguments, inside them
    // parameters. So pos is the third argument and 10, 20 and 30 belong to it.
    ASSERT_TRUE(ParseSeeded(parser, "animate \"anim_name\", 3.0, pos{10, 20, 30}")) << parser.GetErrorText();
    ASSERT_EQ(parser.GetNumArgs(), 3u);
    EXPECT_EQ(Params(parser, 2), (std::vector<std::string>{"10", "20", "30"}));
}

TEST(AICommandParser, OpenerWithoutParameterSeparator)
{
    CommandParser parser(32, MEMORY_ENGINE, true);
    parser.m_Flags |= CommandParser::F_VALUE_MODE;
    parser.m_ArgSeparator = ',';
    // Even with no character to split parameters, '=' still introduces one, and "4.0" is stored
    // whole.
    parser.m_ParamSeparator = 0;
    ASSERT_TRUE(ParseSeeded(parser, "ANIMATION_LOOK_BODY : time=4.0"));
    EXPECT_STREQ(parser.GetValue(), "ANIMATION_LOOK_BODY");
    ASSERT_EQ(parser.GetNumArgs(), 1u);
    EXPECT_STREQ(parser.GetArg(0), "time");
    EXPECT_STREQ(parser.GetParam(0, 0), "4.0");
}

TEST(AICommandParser, ExtraInformationOfEveryParameter)
{
    CommandParser parser(32, MEMORY_ENGINE, true);
    parser.m_Flags |= CommandParser::F_VALUE_MODE;
    parser.m_ValueSeparator = '?';
    // The comma now separates arguments and '|' the parameters, so the four fields all belong to
    // argument 1, each with the number after its own ':'.
    parser.m_ArgSeparator = ',';
    parser.m_ParamSeparator = '|';
    ASSERT_TRUE(
        ParseSeeded(parser, "best_target_border ? radius = 9.0, field = FIELD_PLAYER_SAFETY:0.25 | "
                     "FIELD_ROOT_EMPIRIC:0.25 | FIELD_DISTANCE_EMPIRIC:0.75 | FIELD_NEAR_ACTORS:0.2"));
    ASSERT_EQ(parser.GetNumParams(1), 4u);
    const char* ex[] = {"0.25", "0.25", "0.75", "0.2"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(parser.GetParamEx(1, i), ex[i]);
    EXPECT_STREQ(parser.GetParam(1, 3), "FIELD_NEAR_ACTORS");
    EXPECT_STREQ(parser.GetParamEx(0, 0), "");
}

TEST(AICommandParser, SyntaxErrors)
{
    // The rows cover a quote inside a bare name, unclosed quotes on both sides of '=', a missing
    // name, missing parameters and misplaced extra information. Value mode is off, so the ':' that
    // opens the last row has no value to end.
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"na'me=1", "Syntax error: reading arg, string symbol"},
        {"'name=1", "Syntax error: string is not finished"},
        {"a='open", "Syntax error: string is not finished"},
        {"=1", "Syntax error: no argument for params"},
        {"a=", "Syntax error: waiting params, string over"},
        {"a=,b", "Syntax error: bad syntax"},
        {"a=:x", "Syntax error: no param for ex info"},
        {"a=b:", "Syntax error: ex param info not found"},
        {"a=b:'x'", "Syntax error: string symbol detected at ex param"},
        {"a b", "Syntax error: waiting for params, bad symbol"},
        {":a", "Syntax error: waiting for arg, bad symbol"},
    };
    // One parser serves all rows, so each failure must leave it usable and its error text must
    // give way to the next one.
    CommandParser parser(16, MEMORY_ENGINE, true);
    for (const auto& c : cases)
    {
        EXPECT_FALSE(ParseSeeded(parser, c.text)) << c.text;
        EXPECT_STREQ(parser.GetErrorText(), c.error) << c.text;
    }
}

TEST(AICommandParser, ExtraInformationPastSixteenParametersIsRefused)
{
    // Builds "a=p0,p1,...,p15,p16:x". The extra information belongs to index 16, the seventeenth
    // parameter, one past the last index that can carry any.
    std::string text = "a=";
    for (int i = 0; i < 17; ++i)
        text += "p" + std::to_string(i) + (i == 16 ? ":x" : ",");
    CommandParser parser(16, MEMORY_ENGINE, true);
    EXPECT_FALSE(ParseSeeded(parser, text.c_str()));
    EXPECT_STREQ(parser.GetErrorText(), "Syntax error: bad ex param");
    text = "a=p:1 :2"; // a second extra information for one parameter
    EXPECT_FALSE(ParseSeeded(parser, text.c_str()));
    EXPECT_STREQ(parser.GetErrorText(), "Syntax error: bad ex param");
}

TEST(AICommandParser, PoolSizes)
{
    const char* text = "alpha=1,2; beta=3";
    char buffer[32];
    // The fill pattern makes a stray write visible: the parser must find out that 32 bytes are too
    // few before it touches the caller's buffer. The failure belongs to no place in the text,
    // hence position -1.
    std::memset(buffer, 0x5A, sizeof(buffer));
    CommandParser small(buffer, sizeof(buffer));
    EXPECT_FALSE(ParseSeeded(small, text));
    EXPECT_STREQ(small.GetErrorText(), "Memory error: can't prepare parse buffers");
    EXPECT_EQ(small.GetErrorPosition(), -1);
    for (char c : buffer)
        EXPECT_EQ(c, 0x5A);

    // This pool is the parser's own but may not grow, so 8 bytes fail just as the small buffer
    // does.
    CommandParser fixed(8, MEMORY_ENGINE, false);
    EXPECT_FALSE(ParseSeeded(fixed, text));

    CommandParser growable(8, MEMORY_DYNAMIC, true);
    ASSERT_TRUE(ParseSeeded(growable, text));
    // The size depends on the separators, so they must be the ones the parser holds. A pool that
    // grows takes the needed size plus 16 bytes.
    const uint32_t needed = CommandParser::RequiredPoolSize(text, ';', ',', '=', 0, ':', ':', false);
    EXPECT_EQ(growable.GetPoolSize(), needed + 16);
    EXPECT_EQ(Params(growable, 0), (std::vector<std::string>{"1", "2"}));

    // A long text in a caller's buffer that is just large enough parses and stays inside it.
    std::string longText;
    // Indices divisible by 7 carry extra information, 49 among them, so the check on the last
    // argument also reaches the end of what was stored.
    for (int i = 0; i < 50; ++i)
        longText += "arg" + std::to_string(i) + "='v a l'" + (i % 7 == 0 ? ":x" : "") + ";";
    const uint32_t longNeeded =
        CommandParser::RequiredPoolSize(longText.c_str(), ';', ',', '=', 0, ':', ':', false);
    // The parser gets the vector from byte 8 to its very end, so a write past the computed size
    // would leave the allocation, where a memory checker can see it.
    std::vector<char> exact(longNeeded + 8);
    CommandParser exactParser(exact.data() + 8, longNeeded);
    ASSERT_TRUE(ParseSeeded(exactParser, longText.c_str())) << exactParser.GetErrorText();
    EXPECT_EQ(exactParser.GetNumArgs(), 50u);
    EXPECT_STREQ(exactParser.GetParamEx(49, 0), "x");
}

TEST(AICommandParser, GlobalParserAndCamelCase)
{
    ASSERT_NE(GetCommandParser(), nullptr);
    EXPECT_EQ(GetCommandParser()->GetPoolSize(), 1024u);
    EXPECT_TRUE(GetCommandParser()->Parse("a=1"));

    // The same buffer is used three times, so each call must replace the old text. Underscores are
    // dropped, even leading or doubled ones, and the letter after them becomes a capital, as does
    // the first: "_x__y" gives "XY".
    BufString<32, 0> out;
    NameToCamelCase("custom_animation", out);
    EXPECT_STREQ(out.Get(), "CustomAnimation");
    NameToCamelCase("", out);
    EXPECT_STREQ(out.Get(), "");
    NameToCamelCase("_x__y", out);
    EXPECT_STREQ(out.Get(), "XY");
}

TEST(AICommandArgs, PacksAndCopiesTexts)
{
    // The empty text at index 2 must keep its own place, or the texts after it would move down by
    // one.
    const char* texts[10] = {"zero", "one", "", "three", "four", "five", "six", "seven", "eight", "nine"};
    CommandArgs args(texts, 10);
    ASSERT_EQ(args.GetNumArgs(), 10u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_STREQ(args[i], texts[i]);
    CommandArgs copy(args);
    CommandArgs assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetSize(), args.GetSize());
    EXPECT_STREQ(assigned[9], "nine");
    // Compares addresses, not contents: the assigned object must own its block and not point into
    // the source's.
    EXPECT_NE(assigned[9], args[9]);
}

} // namespace
} // namespace Vesk::kavrel::ai::utility

namespace Vesk::kavrel::ai::utility
{
namespace
{

TEST(AICommandArgs, SaveAndLoadCheckTheBlock)
{
    const char* texts[3] = {"go", "to", "door"};
    CommandArgs args(texts, 3);
    test::MemorySave save;
    ASSERT_TRUE(args.Save(&save));
    // The stream is a four-byte count followed by the block, which starts with the offsets and
    // continues with the texts.
    ASSERT_EQ(save.bytes.size(), 4u + args.GetSize());
    test::WriteSaveSeed(test::READER_COMMAND_ARGS, save.bytes);
    {
        test::MemoryLoad load(save.bytes);
        CommandArgs back;
        ASSERT_TRUE(back.Load(&load));
        EXPECT_EQ(back.GetNumArgs(), 3u);
        EXPECT_EQ(back.GetSize(), args.GetSize());
        EXPECT_STREQ(back[2], "door");
    }
    const struct
    {
        size_t index;
        uint8_t value;
    } corruptions[] = {
        {4, 0xF0},                    // first offset past the block
        {4, 1},                       // first offset inside the offset table
        {save.bytes.size() - 1, 'x'}, // last text without its terminator
        {0, 4},                       // more texts than the block has offsets for
    };
    // Each round damages one byte of a fresh copy of the good stream, so a refusal comes from that
    // byte alone. A refused load must leave no texts, since offsets from a bad block would lead
    // outside it.
    for (const auto& c : corruptions)
    {
        std::vector<uint8_t> bytes = save.bytes;
        bytes[c.index] = c.value;
        test::MemoryLoad load(bytes);
        CommandArgs back;
        EXPECT_FALSE(back.Load(&load)) << c.index;
        EXPECT_EQ(back.GetNumArgs(), 0u);
    }
    // Without its last two bytes the stream ends inside "door", and Load has to report the short
    // read.
    std::vector<uint8_t> shortBytes(save.bytes.begin(), save.bytes.end() - 2);
    test::MemoryLoad shortLoad(shortBytes);
    CommandArgs back;
    EXPECT_FALSE(back.Load(&shortLoad));
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
