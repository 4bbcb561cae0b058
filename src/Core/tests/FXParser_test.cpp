// The effect-definition parser: preprocessor directives and conditions, macro arithmetic, the
// statement grammar with annotations, and the error lines and ranges it reports.
#include "Core/FXParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "resvault/resvault.h"

namespace Vesk
{
namespace
{

namespace fs = std::filesystem;

// Turns a parameter list into text so that a whole reader call can be compared as one string.
// Every entry brings its own leading space, then "name=" if it has a name, then a type letter and
// the value, as in " A=i:2". An empty list therefore adds nothing, and "value float C" ends
// without a space.
std::string FormatParams(const FXParser::Param* params, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i)
    {
        const FXParser::Param& p = params[i];
        // snprintf cuts the text at 255 characters, so a longer string value is shortened in the
        // event and not written past the buffer.
        char text[256];
        switch (p.Type)
        {
        case FXParser::VP_FLOAT:
            std::snprintf(text, sizeof(text), "f:%g", double(p.ValueF));
            break;
        case FXParser::VP_INT:
            std::snprintf(text, sizeof(text), "i:%d", p.ValueI);
            break;
        case FXParser::VP_STRING:
            std::snprintf(text, sizeof(text), "s:%s", p.ValueS);
            break;
        case FXParser::VP_NAME:
            std::snprintf(text, sizeof(text), "n:%s", p.ValueS);
            break;
        // Types without a case of their own print their handle, which is how the formula result 42
        // shows up as "h:42".
        default:
            std::snprintf(text, sizeof(text), "h:%d", p.Handle);
            break;
        }
        out += " ";
        if (p.Name != nullptr)
            out += std::string(p.Name) + "=";
        out += text;
    }
    return out;
}

// Records every call as a line of text.
class Recorder : public IFXParserReader
{
public:
    // Handles count up from 100 in the order blocks open. A pass inside a technique gets 101 and
    // the technique 100, so the "end" lines show whether the parser hands each block its own
    // handle back.
    int32_t OnNewBlock(const char* type, const char* name) override
    {
        events.push_back(std::string("block ") + type + " " + (name != nullptr ? name : "<none>"));
        return nextHandle++;
    }
    void OnEndBlock(const char* type, const char* name, int32_t handle) override
    {
        events.push_back(std::string("end ") + type + " " + (name != nullptr ? name : "<none>") + " " +
                         std::to_string(handle));
    }
    void OnCommand(const char* name, const char* const* args, int32_t count) override
    {
        std::string e = std::string("cmd ") + name;
        for (int32_t i = 0; i < count; ++i)
            e += std::string(" ") + args[i];
        events.push_back(e);
    }
    // The size pointer is null for a value declared without brackets, which keeps "Scale" apart
    // from "Arr[4]". The returned handle is what the parser passes on to OnAnnotation.
    int32_t OnValue(const char* type, const char* name, const int32_t* size, const FXParser::Param* params,
                    int32_t count) override
    {
        std::string e = std::string("value ") + type + " " + name;
        if (size != nullptr)
            e += "[" + std::to_string(*size) + "]";
        events.push_back(e + FormatParams(params, count));
        return valueHandle;
    }
    void OnAnnotation(int32_t handle, const char* type, const char* name, int32_t size,
                      const FXParser::Param* params, int32_t count) override
    {
        events.push_back("annotation " + std::to_string(handle) + " " + type + " " + name + " " +
                         std::to_string(size) + FormatParams(params, count));
    }
    // Logs the tokens of an expression the parser could not work out itself. The answer becomes
    // the parameter's handle; with the default of -1 the value arrives without that parameter.
    int32_t ResolveFormula(const char* const* tokens, int32_t count) override
    {
        std::string e = "formula";
        for (int32_t i = 0; i < count; ++i)
            e += std::string(" ") + tokens[i];
        events.push_back(e);
        return formulaHandle;
    }
    void OnError(const char* message) override { errors.emplace_back(message); }
    void OnWarning(const char* message) override { warnings.emplace_back(message); }
    // The return value names the type and tells which of the two outputs was filled: f for
    // VP_FLOAT, i for VP_INT. For -1 neither is written and the name counts as unknown.
    int32_t ResolveName(const char*, const char* name, float* f, int32_t* i) override
    {
        if (std::string(name) == "LightScale")
        {
            *f = 2.5f;
            return FXParser::VP_FLOAT;
        }
        if (std::string(name) == "MaxLights")
        {
            *i = 8;
            return FXParser::VP_INT;
        }
        return -1;
    }
    bool WantsNameResolution() override { return wantsNames; }
    // The path is kept in a member because the caller gets a bare pointer; a local string would be
    // gone on return. The pointer holds until the next call replaces the text.
    const char* ResolveIncludePath(const char* name) override
    {
        resolved = includeDir.empty() ? std::string(name) : includeDir + "/" + name;
        return resolved.c_str();
    }

    std::vector<std::string> events, errors, warnings;
    int32_t nextHandle = 100;
    // -1 means "no handle" for both answers below, so a test that wants annotations or formula
    // parameters has to set another number first.
    int32_t valueHandle = -1;
    int32_t formulaHandle = -1;
    bool wantsNames = false;
    std::string includeDir;
    std::string resolved;
};

// Gives each test the file system the parser reads through, an empty directory of its own, and
// helpers that write effect text there and parse it.
class FXParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // True only if this fixture did the start itself and it succeeded. TearDown relies on
        // that, so a file system that was already running is left running.
        m_StartedVfs = VFS_IsInit() == 0 && VFS_Init() != 0;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The directory carries the test's name and is emptied first, so files from an earlier run
        // or another test cannot change a result.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "fxparser" / info->name();
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
    }
    void TearDown() override
    {
        if (m_StartedVfs)
            VFS_Shutdown();
    }
    static std::string Fixture(const char* name)
    {
        return std::string(VESK_SOURCE_DIR) + "/src/Core/tests/data/effect/" + name;
    }
    // Writes the text (lines joined with CR LF unless given otherwise) and returns its path.
    std::string Write(const char* name, const std::vector<std::string>& lines, const char* eol = "\r\n")
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + eol;
        fs::path path = m_Dir / name;
        // The stream is a temporary that closes at the end of the statement, so the whole text is
        // on disk before a parser opens the path.
        std::ofstream(path, std::ios::binary) << text;
        // The same text also goes to the fuzz seed directory, under the test name plus the file
        // name. Cases that reuse a file name within one test overwrite each other there, so the
        // last one remains.
        fs::path seeds = fs::path(VESK_FUZZ_SEED_DIR) / "effect_parser";
        fs::create_directories(seeds);
        std::ofstream(seeds / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                               "_" + name),
                      std::ios::binary)
            << text;
        return path.string();
    }
    // Uses a fresh parser per call, so no parser state carries over between cases. The file is
    // "t.fx" each time, and the temporary path string lives until Parse returns.
    bool ParseLines(const std::vector<std::string>& lines, Recorder& reader,
                    IFXParserMacros* macros = nullptr)
    {
        FXParser parser;
        return parser.Parse(Write("t.fx", lines).c_str(), &reader, macros);
    }
    bool m_StartedVfs = false;
    fs::path m_Dir;
};

TEST_F(FXParserTest, StatementsFixture)
{
    Recorder reader;
    // Any handle other than -1 will do; 5 then has to reappear in the annotation events.
    reader.valueHandle = 5;
    FXParser parser;
    ASSERT_TRUE(parser.Parse(Fixture("statements.fx").c_str(), &reader, nullptr));
    EXPECT_TRUE(reader.errors.empty());
    // The order matters as much as the content: inner blocks end before outer ones, and
    // annotations come after the value they belong to. "Blend" shows two spaces because its name
    // is empty. Arr2 has size 4 but a single parameter, so the declared size and the parameter
    // count are independent.
    std::vector<std::string> expected = {
        "value float Scale i:7",
        "value float4 Color i:1 i:2 i:3 i:4",
        "value string Label name=s:\"hello world\"",
        "block technique <none>",
        "block pass P0",
        "value Blend  i:1",
        "end pass P0 101",
        "end technique <none> 100",
        "value float Arr[4] i:1 i:2 i:3 i:4",
        "value float Arr2[4] i:5",
        "value texture Tex n:Default",
        "annotation 5 string UIName 0 s:\"Diffuse\"",
        "annotation 5 int Mip 0 i:2",
        "cmd SetFlags A B C",
    };
    EXPECT_EQ(expected, reader.events);
}

// The annotation is still parsed without an error, but a value answered with -1 gets no
// OnAnnotation call.
TEST_F(FXParserTest, AnnotationsNeedAValueHandle)
{
    Recorder reader; // OnValue answers -1
    ASSERT_TRUE(ParseLines({"texture Tex < int Mip = 2; > = Default;"}, reader));
    EXPECT_EQ((std::vector<std::string>{"value texture Tex n:Default"}), reader.events);
}

TEST_F(FXParserTest, ValueArithmetic)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    // The result type follows the operands and not the declared "int V": 2 * 3.0 arrives as a
    // float. Integer division cuts toward zero (-7 / 2 is -3), dividing by zero gives 0 in either
    // type, and "|" yields an integer even with a float operand. 10 - 2 - 3 is 5 because it groups
    // from the left; from the right it would be 11. Integer overflow wraps to the lowest value.
    const Case cases[] = {
        {"2 * 3 + 1", " i:7"},
        {"2 * 3.0", " f:6"},
        {"7 / 2", " i:3"},
        {"1 / 0", " i:0"},
        {"- 4", " i:-4"},
        {"2 * - 3", " i:-6"},
        {"5 | 2.7", " i:7"},
        {"(1 + 2) * 3", " i:9"},
        {"((2))", " i:2"},
        {"-7 / 2", " i:-3"},
        {"1.0 / 0", " f:0"},
        {"10 - 2 - 3", " i:5"},
        {"0x10 + 1", " i:17"},
        {"2 - - 3", " i:5"},
        {"1.5 + 1", " f:2.5"},
        {"(1 + 2) * (3 - 1)", " i:6"},
        {"2147483647 + 1", " i:-2147483648"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expression);
        Recorder reader;
        ASSERT_TRUE(ParseLines({std::string("int V = ") + c.expression + ";"}, reader));
        // Must be an ASSERT: it leaves the test on an empty list, before events[0] is read.
        ASSERT_EQ(1u, reader.events.size());
        EXPECT_EQ(std::string("value int V") + c.expected, reader.events[0]);
    }
}

// Covers the ways a name can end up. LightScale and MaxLights become numbers, and 8 enters the
// arithmetic to give 16. An unknown name within an expression sends all its tokens to
// ResolveFormula, before the value is reported with handle 42. An unknown name standing alone
// stays a name and asks for no formula.
TEST_F(FXParserTest, NamesResolvedByTheReaderAndFormulas)
{
    Recorder reader;
    reader.wantsNames = true;
    reader.formulaHandle = 42;
    ASSERT_TRUE(ParseLines(
        {"float A = LightScale;", "int B = MaxLights * 2;", "float C = Unknown * 2;", "float D = Unknown;"},
        reader));
    EXPECT_EQ((std::vector<std::string>{"value float A f:2.5", "value int B i:16", "formula Unknown * 2",
                                        "value float C h:42", "value float D n:Unknown"}),
              reader.events);

    // Without name resolution an unknown name in an expression still goes to the formula.
    Recorder plain;
    ASSERT_TRUE(ParseLines({"float C = Unknown * 2;"}, plain));
    // The formula handle is still -1 here, so the value is reported with no parameters at all.
    EXPECT_EQ((std::vector<std::string>{"formula Unknown * 2", "value float C"}), plain.events);
}

TEST_F(FXParserTest, PreprocessorFixture)
{
    Recorder reader;
    IFXParserMacros macros;
    FXParser parser;
    EXPECT_TRUE(parser.Parse(Fixture("preprocess.fx").c_str(), &reader, &macros));
    // Adds one failure per message, so a broken fixture shows the parser's own words and not just
    // a count.
    for (const std::string& e : reader.errors)
        ADD_FAILURE() << e;
    std::vector<std::string> expected = {
        "value int Truish i:1",      "value int NotDefined i:1",  "value int Elif i:1",
        "value float FromMacro i:8", "value float FromMacro i:8", "value Light  A=i:2 C=i:1",
        "value int Last f:0.75",
    };
    EXPECT_EQ(expected, reader.events);
    ASSERT_EQ(2u, reader.warnings.size());
    // A macro that does not exist is a warning with file and line; the parse still returns true.
    EXPECT_EQ("FXParser (" + Fixture("preprocess.fx") + ",31) failed to include macro (MISSING)..",
              reader.warnings[0]);
    EXPECT_EQ("careful", reader.warnings[1]);
    // The definitions stay in the caller's set, evaluated where they hold operators.
    EXPECT_STREQ("8", macros.GetValue("TWICE", true));
    // A computed fraction is stored as text with six decimals, unlike the shorter "0.75" that the
    // event formatter prints.
    EXPECT_STREQ("0.750000", macros.GetValue("HALF", true));
    EXPECT_STREQ("1", macros.GetValue("YP", true));
    // Text in quotes is not evaluated although it holds a plus sign, and it keeps its quotes.
    EXPECT_STREQ("\"a+b\"", macros.GetValue("QUOTED", true));
    // An empty value is an empty string, while an unknown name gives null; callers can tell the
    // two apart.
    EXPECT_STREQ("", macros.GetValue("C", true));
    EXPECT_EQ(nullptr, macros.GetValue("twice", true)); // names keep their case
}

TEST_F(FXParserTest, Conditions)
{
    struct Case
    {
        const char* condition;
        int expected; // 1 true, 0 false
    };
    // A is 1, F is 1.5 and Word is text; B, C and Z are undefined. A defined name with a text
    // value counts as true. Numbers are true above zero, so 0.5 passes and -1 does not. "true" is
    // matched by case, and the incomplete "!" and "|| A" are false without an error.
    const Case cases[] = {
        {"true", 1},
        {"TRUE", 0},
        {"-1", 0},
        {"0x10", 1},
        {"1", 1},
        {"0", 0},
        {"!", 0},
        {"(A || B) && !C", 1},
        {"|| A", 0},
        {"A == 1", 1},
        {"A != 1", 0},
        {"A > 0 && A < 2", 1},
        {"A >= 2", 0},
        {"!A", 0},
        {"!Z", 1},
        {"Word", 1},
        {"Word && Z", 0},
        {"Z || Word", 1},
        {"0.5", 1},
        {"F == 1.5", 1},
        {"A < F", 1},
        {"((A))", 1},
        {"(Z) || (A && (Word))", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.condition);
        IFXParserMacros macros;
        macros.Define("A", "1", true);
        macros.Define("Word", "text", true);
        macros.Define("F", "1.5", true);
        Recorder reader;
        // Both branches define R, so a false condition gives "i:0" and not an empty list. That
        // separates it from a block that was lost.
        ASSERT_TRUE(
            ParseLines({std::string("#if ") + c.condition, "int R = 1;", "#else", "int R = 0;", "#endif"},
                       reader, &macros));
        ASSERT_EQ(1u, reader.events.size());
        EXPECT_EQ("value int R i:" + std::to_string(c.expected), reader.events[0]);
    }
    // The same condition is true in the table above, where C is undefined. Here C is defined with
    // an empty value, which is enough to make !C false, so nothing is reported.
    IFXParserMacros withC;
    withC.Define("A", "1", true);
    withC.Define("C", "", true);
    Recorder reader;
    ASSERT_TRUE(ParseLines({"#if (A || B) && !C", "int R = 1;", "#endif"}, reader, &withC));
    EXPECT_TRUE(reader.events.empty());
}

// "#ifdef" with a number asks whether its whole part is not 0, for any size of number.
TEST_F(FXParserTest, IfdefOfANumber)
{
    // 0.5 is false here because its whole part is 0, although "#if 0.5" is true. 1e20 does not fit
    // a 32-bit integer and 9e38 is beyond the range of a float, so a plain conversion to either
    // type would not do for these.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"7", 1}, {"0.5", 0}, {"1.5", 1}, {"1e20", 1}, {"9e38", 1}};
    for (const auto& [number, expected] : cases)
    {
        SCOPED_TRACE(number);
        Recorder reader;
        ASSERT_TRUE(ParseLines({std::string("#ifdef ") + number, "int R = 1;", "#else", "int R = 0;", "#endif"},
                               reader));
        ASSERT_EQ(1u, reader.events.size());
        EXPECT_EQ("value int R i:" + std::to_string(expected), reader.events[0]);
    }
}

TEST_F(FXParserTest, PreprocessorErrorsNameTheirLine)
{
    struct Case
    {
        std::vector<std::string> lines;
        const char* message; // with "%s" for the file
    };
    // Directives are checked even inside a skipped block, as "#frobnicate" under "#if 0" shows. A
    // single "=" or "&" in a condition is taken as half of "==" or "&&", so the message asks for
    // the missing second character.
    const std::vector<Case> cases = {
        {{"int A = 1;", "#if A = 1", "#endif"}, "FXParser error at line (%s,2), expected '=' .. "},
        {{"#else"}, "FXParser error at line (%s,1), unknown symbol '#else'"},
        {{"#elif 1"}, "FXParser error at line (%s,1), unknown symbol '#elif'"},
        {{"#endif"}, "FXParser error at line (%s,1), unknown symbol '#endif'"},
        // Reported at the last line: the empty one after the final line end.
        {{"#if 1", "int A = 1;", "int B = 2;"}, "FXParser error at line (%s,4), expected '#endif' .. "},
        {{"#beginmacro M", "int A = 1;"}, "FXParser error at line (%s,3), expected '#endmacro' .. "},
        {{"#if 0", "#frobnicate", "#endif"}, "FXParser error at line (%s,2), unknown symbol '#frobnicate'"},
        {{"#if (A", "#endif"}, "FXParser error at line (%s,1), expected ')' .. "},
        {{"#if A & B", "#endif"}, "FXParser error at line (%s,1), expected '&' .. "},
        {{"#endmacro"}, "FXParser error at line (%s,1), unknown error.."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        Recorder reader;
        FXParser parser;
        std::string path = Write("e.fx", c.lines);
        EXPECT_FALSE(parser.Parse(path.c_str(), &reader, nullptr));
        ASSERT_EQ(1u, reader.errors.size());
        char expected[1024];
        // The message itself is the format string, so each must hold exactly one "%s" and no other
        // percent sign.
        std::snprintf(expected, sizeof(expected), c.message, path.c_str());
        EXPECT_EQ(expected, reader.errors[0]);
    }
}

TEST_F(FXParserTest, SyntaxErrorsAndTheirRanges)
{
    std::string file;
    // Takes the expected texts by value because it puts the file path into them. Each must contain
    // "%s": without it, find returns npos and replace throws.
    auto check = [&](const std::vector<std::string>& lines, bool result, std::vector<std::string> expected)
    {
        Recorder reader;
        FXParser parser;
        file = Write("s.fx", lines);
        EXPECT_EQ(result, parser.Parse(file.c_str(), &reader, nullptr));
        for (std::string& e : expected)
            e.replace(e.find("%s"), 2, file);
        EXPECT_EQ(expected, reader.errors);
    };
    // A missing end mark gives two errors, first the exact place and then the statement around it.
    // The quoted range joins type and name without a space, so "float X" reads "floatX".
    check({"float X = 1"}, false,
          {"FXParser syntax error (%s) in (1), expected(';')..",
           "FXParser syntax error (%s) in (floatX = ).."});
    check({"float X = { 1, 2"}, false,
          {"FXParser syntax error (%s) in (floatX = { 1), expected('}')..",
           "FXParser syntax error (%s) in (floatX = ).."});
    // An unclosed annotation list stops with one error; no second line for the whole statement
    // follows.
    check({"float X < int A"}, false, {"FXParser syntax error (%s) in (<intA), expected('>').."});
    check({"float X[4 = 1;"}, false,
          {"FXParser syntax error (%s) in (floatX[4 = 1), expected(']')..",
           "FXParser syntax error (%s) in (floatX[4 = ).."});
    check({", x;"}, false, {"FXParser syntax error (%s) in (,x).."});
    // Expression errors leave the parameter out; the parse goes on.
    check({"int E = (1 + 2;", "int F = 1 + 2);"}, true,
          {"FXParser syntax error (%s) in ((1+2), expected(')')..",
           "FXParser syntax error (%s) in (1+2)), expected('(').."});
}

TEST_F(FXParserTest, DefinitionsFollowTheirPosition)
{
    IFXParserMacros macros;
    Recorder reader;
    ASSERT_TRUE(
        ParseLines({"int A0 = N;", "#define N 4", "int A1 = N;", "#undef N", "int A2 = N;", "#define KEEP 1"},
                   reader, &macros));
    // A0 stands before the "#define" and still gets 4, so a definition also reaches earlier lines.
    // After "#undef" the name is no longer replaced, and A2 receives it as a plain name.
    EXPECT_EQ((std::vector<std::string>{"value int A0 i:4", "value int A1 i:4", "value int A2 n:N"}),
              reader.events);
    // Passing false makes Find count entries that are merely marked as undefined, so -1 proves
    // that N has really left the set.
    EXPECT_EQ(-1, macros.Find("N", false)); // undefined by the file: removed after the parse
    EXPECT_STREQ("1", macros.GetValue("KEEP", true));
}

TEST_F(FXParserTest, IncludesLineEndsAndEmptyFiles)
{
    Recorder reader;
    reader.includeDir = std::string(VESK_SOURCE_DIR) + "/src/Core/tests/data/effect";
    FXParser parser;
    ASSERT_TRUE(parser.Parse(Fixture("include_main.fx").c_str(), &reader, nullptr));
    EXPECT_EQ((std::vector<std::string>{"value int Part i:1", "value int Main i:11"}), reader.events);

    // A missing include is reported and skipped.
    Recorder missing;
    // Parse returns true although an error was recorded, so the return value alone does not tell
    // that every include was found.
    ASSERT_TRUE(ParseLines({"#include \"nothere.fx\"", "int A = 1;"}, missing));
    EXPECT_EQ((std::vector<std::string>{"value int A i:1"}), missing.events);
    ASSERT_EQ(1u, missing.errors.size());
    EXPECT_NE(std::string::npos, missing.errors[0].find("FXParser failed to include file ("));

    // Lines that end in a lone LF read as lines.
    Recorder lf;
    std::string path = Write("lf.fx", {"#define V 3", "int A = V;"}, "\n");
    ASSERT_TRUE(FXParser().Parse(path.c_str(), &lf, nullptr));
    EXPECT_EQ((std::vector<std::string>{"value int A i:3"}), lf.events);

    Recorder empty;
    // Creates a file of zero bytes. That makes Parse fail, whereas the next file, which has text
    // but no active statement, succeeds with no events.
    std::ofstream(m_Dir / "empty.fx", std::ios::binary).flush();
    EXPECT_FALSE(FXParser().Parse((m_Dir / "empty.fx").c_str(), &empty, nullptr));
    Recorder comments;
    EXPECT_TRUE(ParseLines({"// nothing", "#if 0", "int A = 1;", "#endif"}, comments));
    EXPECT_TRUE(comments.events.empty());
    EXPECT_FALSE(FXParser().Parse((m_Dir / "empty.fx").c_str(), nullptr, nullptr));
}

TEST_F(FXParserTest, IncludeAndMacroCyclesAreReported)
{
    Recorder self;
    // Includes now resolve into the test's own directory, so the file finds itself and the message
    // names the same path twice.
    self.includeDir = m_Dir.string();
    std::string path = Write("self.fx", {"int A = 1;", "#include \"self.fx\""});
    FXParser parser;
    EXPECT_FALSE(parser.Parse(path.c_str(), &self, nullptr));
    ASSERT_FALSE(self.errors.empty());
    EXPECT_EQ("FXParser failed to include file (" + path + "," + path + ")..", self.errors.front());
    // Even "int A" ahead of the include is not delivered: the failure comes before any statement
    // reaches the reader.
    EXPECT_TRUE(self.events.empty());

    Recorder loop;
    EXPECT_FALSE(ParseLines({"#beginmacro M", "#macro M", "#endmacro", "#macro M"}, loop));
    ASSERT_EQ(1u, loop.errors.size());
    EXPECT_NE(std::string::npos, loop.errors[0].find("unknown error.."));

    // Macros that play the next one twice, twenty deep: the work of one parse is bounded.
    std::vector<std::string> lines;
    // M0 plays M1 twice, M1 plays M2 twice, and so on, which would yield 2^20 = 1048576 copies of
    // "int X". No macro here plays itself, so looking for cycles alone would not stop it.
    for (int i = 0; i < 20; ++i)
    {
        lines.push_back("#beginmacro M" + std::to_string(i));
        lines.push_back("#macro M" + std::to_string(i + 1));
        lines.push_back("#macro M" + std::to_string(i + 1));
        lines.push_back("#endmacro");
    }
    lines.push_back("#beginmacro M20");
    lines.push_back("int X = 1;");
    lines.push_back("#endmacro");
    lines.push_back("#macro M0");
    Recorder wide;
    EXPECT_FALSE(ParseLines(lines, wide));
    ASSERT_EQ(1u, wide.errors.size());
    EXPECT_NE(std::string::npos, wide.errors[0].find("unknown error.."));
}

TEST_F(FXParserTest, MacroSet)
{
    IFXParserMacros macros;
    EXPECT_TRUE(macros.Define("X", "1", false));
    EXPECT_TRUE(macros.Define("X", "2", false)); // appended
    EXPECT_STREQ("1", macros.GetValue("X", true));
    EXPECT_TRUE(macros.Define("X", "3", true)); // the first rewritten in place
    EXPECT_STREQ("3", macros.GetValue("X", true));
    // TRUE and False answer without having been defined and in differing case. They are not
    // entries of the set, as the counts further down show.
    EXPECT_STREQ("1", macros.GetValue("TRUE", true));
    EXPECT_STREQ("0", macros.GetValue("False", true));
    EXPECT_EQ(nullptr, macros.GetValue("Y", true));
    // Passing true only marks the first entry. Find skips it when its flag is true and returns
    // index 1, the appended "2"; with false it still returns index 0. RemoveMarked then drops the
    // marked entry, so one is left.
    macros.Undefine("X", true);
    EXPECT_EQ(1, macros.Find("X", true));
    EXPECT_EQ(0, macros.Find("X", false));
    macros.RemoveMarked();
    EXPECT_EQ(1u, macros.GetNumMacros());
    macros.Undefine("X", false);
    EXPECT_EQ(0u, macros.GetNumMacros());
    // The set is empty, so index 7 is out of range and the call must do nothing.
    macros.Undefine(7, false);
    // The longest value accepted for this name is 508 characters; one more is refused and not
    // shortened.
    EXPECT_FALSE(macros.Define("L", std::string(509, 'v').c_str(), true));
    EXPECT_TRUE(macros.Define("L", std::string(508, 'v').c_str(), true));
}

} // namespace
} // namespace Vesk
