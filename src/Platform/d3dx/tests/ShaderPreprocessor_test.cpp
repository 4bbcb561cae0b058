// The preprocessor shared by the assembler and the HLSL compiler: macro expansion with
// arguments, conditions, includes and where each output line came from.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/d3dx/ShaderPreprocessor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using Vesk::D3dx::CommentStyle;
using Vesk::D3dx::ShaderPreprocessor;
using Vesk::D3dx::SourceLine;

class Files : public ID3DXInclude
{
public:
    HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void* parent, const void** data,
                 uint32_t* bytes) override
    {
        parents.push_back(parent);
        auto it = files.find(name);
        if (it == files.end())
            return E_OUTOFMEMORY;
        *data = it->second.data();
        *bytes = uint32_t(it->second.size());
        ++open;
        return D3D_OK;
    }
    HRESULT Close(const void*) override
    {
        --open;
        return D3D_OK;
    }
    std::map<std::string, std::string> files;
    std::vector<const void*> parents;
    int open = 0;
};

// The non-empty output lines joined with '|', or "error: <errors>".
std::string Expanded(const std::string& text, CommentStyle style = CommentStyle::Hlsl, Files* files = nullptr)
{
    std::string errors;
    ShaderPreprocessor pre(files, errors, style);
    pre.Define("ONE", "1");
    std::vector<SourceLine> lines;
    bool ok = pre.Run(text.data(), text.size(), lines);
    if (!ok)
        return "error: " + errors;
    std::string out;
    for (const SourceLine& l : lines)
    {
        std::string t = l.text;
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        t.erase(0, t.find_first_not_of(' '));
        if (t.empty())
            continue;
        if (!out.empty())
            out += '|';
        out += t;
    }
    return out;
}

TEST(ShaderPreprocessor, ExpandsMacros)
{
    struct Case
    {
        const char* text;
        const char* out;
    } cases[] = {
        {"#define SQ(x) ((x) * (x))\nSQ(a + 1)", "((a + 1) * (a + 1))"},
        {"#define ADD(a, b) a + b\nADD(f(1, 2), (3, 4))", "f(1, 2) + (3, 4)"},
        // Arguments expand before the macro is disabled; its own name in its body does not.
        {"#define F(x) x+1\nF(F(2))", "2+1+1"},
        {"#define G(x) G(x)\nG(1)", "G(1)"},
        {"#define A B\n#define B A\nA B", "A B"},
        {"#define PASTE(a, b) a ## b\nPASTE(TEX, COORD2)", "TEXCOORD2"},
        {"#define T(n) TEXCOORD##n\nT(ONE)", "TEXCOORDONE"},
        // A function-like macro without arguments is left as its name.
        {"#define F(x) x\nint F;", "int F;"},
        {"#define NONE() 7\nNONE()", "7"},
        // Numbers are not names: 1e5 and 2.0f keep their letters.
        {"#define e 9\n#define f 8\n1e5 + 2.0f + e", "1e5 + 2.0f + 9"},
        {"#define LONG a \\\n  b\nLONG", "a    b"},
        {"x = 1; // gone\ny = 2; /* gone\n too */ z", "x = 1;|y = 2;|z"},
        {"#if ONE + 1 == 2 && !defined(NOPE) && (3 * 4 % 5) == 2\nyes\n#else\nno\n#endif", "yes"},
        {"#if defined NOPE\na\n#elif ONE\nb\n#elif 1 / 0\nc\n#endif", "b"},
        {"#if 0\n#if 1 / 0\n#elif 1 / 0\n#endif\n#endif\nok", "ok"},
        {"#define N 3\n#if N > 2 ? 1 : 0\nthree\n#endif", "three"},
        {"#undef ONE\n#ifndef ONE\ngone\n#endif", "gone"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expanded(c.text), c.out) << c.text;

    // The assembler's comments also start at ';'.
    EXPECT_EQ(Expanded("mov r0, r1 ; move\n", CommentStyle::Assembly), "mov r0, r1");
    EXPECT_EQ(Expanded("a; b\n", CommentStyle::Hlsl), "a; b");
}

TEST(ShaderPreprocessor, ReportsBrokenDirectives)
{
    struct Case
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"#define F(x) x\nF(1, 2)", "2: error: bad macro call\n"},
        {"#define F(x) x\nF(1", "2: error: bad macro call\n"},
        {"#define F(x\n", "1: error: #define F: missing ')' after the parameters\n"},
        {"#define\n", "1: error: #define without a name\n"},
        {"#if\n#endif", "1: error: bad #if expression: number expected\n"},
        {"#if 1 +\n#endif", "1: error: bad #if expression: number expected\n"},
        {"#if (1\n#endif", "1: error: bad #if expression: missing ')'\n"},
        {"#if 1 2\n#endif", "1: error: bad #if expression: unexpected text\n"},
        {"#else\n", "1: error: #else without #if\n"},
        {"#if 1\n#else\n#else\n#endif", "3: error: #else without #if\n"},
        {"\n#ifdef X\n", "2: error: #if without #endif\n"},
        {"#error stop here", "1: error: #error stop here\n"},
        {"#include \"x.h\"", "1: error: #include \"x.h\" without an include handler\n"},
        {"#include x.h", "1: error: #include needs a name in quotes or angle brackets\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expanded(c.text), std::string("error: ") + c.error) << c.text;

    // Expansion that doubles at every level stops with an error instead of exhausting memory.
    std::string bomb = "#define A0 x x\n";
    for (int i = 1; i < 40; ++i)
        bomb += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) +
                "\n";
    bomb += "A39\n";
    EXPECT_EQ(Expanded(bomb), "error: 41: error: text too large after macro expansion\n");
}

TEST(ShaderPreprocessor, IncludesThroughTheHandler)
{
    Files files;
    files.files["light.h"] = "#define LIGHT(n) light##n\nfloat LIGHT(0);\n#include <deep.h>\n";
    files.files["deep.h"] = "\n#if\n#endif\n";
    std::string errors;
    ShaderPreprocessor pre(&files, errors, CommentStyle::Hlsl);
    const std::string text = "a\n#include \"light.h\"\nLIGHT(1)\n";
    std::vector<SourceLine> lines;
    EXPECT_FALSE(pre.Run(text.data(), text.size(), lines));
    // Errors in include text name the file; every opened file was closed.
    EXPECT_EQ(errors, "2 (deep.h): error: bad #if expression: number expected\n");
    EXPECT_EQ(files.open, 0);
    // The main text's includes have no parent; nested ones name the including file's data.
    ASSERT_EQ(files.parents.size(), 2u);
    EXPECT_EQ(files.parents[0], nullptr);
    EXPECT_EQ(files.parents[1], files.files["light.h"].data());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1].file, "light.h");
    EXPECT_EQ(lines[1].line, 2u);
    EXPECT_EQ(lines[1].text, "float light0;");
    const SourceLine& last = lines[lines.size() - 2];
    EXPECT_EQ(last.text, "light1");
    EXPECT_EQ(last.line, 3u);
    EXPECT_EQ(last.file, "");

    std::string missing;
    ShaderPreprocessor none(&files, missing, CommentStyle::Hlsl);
    const std::string text2 = "#include \"nope.h\"\n";
    EXPECT_FALSE(none.Run(text2.data(), text2.size(), lines));
    EXPECT_EQ(missing, "1: error: cannot open include file \"nope.h\"\n");

    // An include of itself stops at a depth limit.
    files.files["loop.h"] = "#include \"loop.h\"\n";
    std::string deep;
    ShaderPreprocessor loop(&files, deep, CommentStyle::Hlsl);
    const std::string text3 = "#include \"loop.h\"\n";
    EXPECT_FALSE(loop.Run(text3.data(), text3.size(), lines));
    EXPECT_NE(deep.find("1 (loop.h): error: #include nested too deeply\n"), std::string::npos) << deep;
    EXPECT_EQ(files.open, 0);
}

} // namespace
