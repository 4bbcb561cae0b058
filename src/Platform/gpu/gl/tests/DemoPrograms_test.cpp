// Every program of the demo data (the shader files the data builder installs, compiled as the
// render server compiles them, plainly and with every feature switch of the file on) translates
// and compiles on the OpenGL driver.
#include "Platform/gpu/gl/GlCalls.h"
#include "Platform/gpu/gl/GlslTranslator.h"
#include "MesaScene.h"
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/tests/ShaderAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

// A file that can't be opened gives an empty string instead of an error. For a .vsh or .psh file
// that shows up later as an empty profile, which ends the test at the ASSERT.
std::string ReadAll(const fs::path& p)
{
    // Binary mode keeps the bytes as they lie on disk, so the size handed to the compiler is that
    // of the file.
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The word after `key` in `text` from `from` on (letters, digits, '_'), or empty.
std::string WordAfter(const std::string& text, size_t at)
{
    // The opening bracket is skipped along with the blanks, so "defined(FOG)" and "defined FOG"
    // both give FOG.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '('))
        ++at;
    size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    // If no word character follows, `end` equals `at` and the result is empty. `at` may equal the
    // size here, which substr allows.
    return text.substr(at, end - at);
}

// The profile the render server compiles a file's "<version: ...>" with.
std::string Profile(const std::string& text)
{
    // The whole "<version:" must lie in the first 384 characters. The word after it is read from
    // the full text, and the index holds for both because the cut starts at 0.
    size_t at = text.substr(0, 384).find("<version:");
    if (at == std::string::npos)
        return {};
    std::string v = WordAfter(text, at + 9);
    // The 1.x pixel profiles are raised to ps_2_0: "<version: ps_1_1>" compiles as ps_2_0, while a
    // ps_3_0 goes through as it is.
    if (v == "ps_1_1" || v == "ps_1_3" || v == "ps_1_4")
        return "ps_2_0";
    if (v == "vs_3_2")
        return "vs_3_0";
    return v;
}

// Every switch the file tests, on: names after #ifdef and defined(), and the counts compared in
// #if lines set to 2.
std::vector<std::pair<std::string, std::string>> AllSwitches(const std::string& text)
{
    // Sets drop a switch that is tested twice and keep the names sorted, so the macro list comes
    // out the same on every run.
    std::set<std::string> names, counts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        // "#if" also begins "#ifdef" and "#ifndef", so all three pass this filter and are told
        // apart below. Blanks before the # are allowed.
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 3, "#if") != 0)
            continue;
        // A name tested only by #ifndef is not collected and so stays undefined, which leaves the
        // code under that #ifndef compiled in.
        if (line.compare(start, 6, "#ifdef") == 0)
            names.insert(WordAfter(line, start + 6));
        else if (line.compare(start, 7, "#ifndef") != 0)
        {
            bool any = false;
            // Steps on by 7, the length of "defined", so "#if defined(A) && defined(B)" yields
            // both A and B.
            for (size_t d = line.find("defined"); d != std::string::npos; d = line.find("defined", d + 7))
            {
                names.insert(WordAfter(line, d + 7));
                any = true;
            }
            // Only an #if without any defined() is taken as a comparison: "#if LIGHTS > 1" puts
            // LIGHTS among the counts.
            if (!any)
                counts.insert(WordAfter(line, start + 3));
        }
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& n : names)
        if (!n.empty())
            out.push_back({n, "1"});
    // A name found both ways keeps the value 1, so no macro is defined twice.
    for (const std::string& n : counts)
        if (!n.empty() && !names.count(n))
            out.push_back({n, "2"});
    return out;
}

// Returns the tokens, or an empty vector on failure. `errors` is written only when the compiler
// fails and leaves messages, so after a success it still holds whatever it held before.
std::vector<uint32_t> Compile(const std::string& text, bool pixel, const std::string& profile,
                              const std::vector<std::pair<std::string, std::string>>& switches,
                              std::string& errors)
{
    std::vector<D3DXMACRO> macros;
    // The macros point into the strings of `switches`, which must therefore live until the
    // compiler returns.
    for (const auto& s : switches)
        macros.push_back({s.first.c_str(), s.second.c_str()});
    // The pair of null pointers ends the list; the compiler is given no count.
    macros.push_back({nullptr, nullptr});
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    HRESULT hr = D3DXCompileShader(text.c_str(), uint32_t(text.size()), macros.data(), nullptr,
                                   pixel ? "PS" : "VS", profile.c_str(), 0, &code, &messages, nullptr);
    std::vector<uint32_t> tokens;
    if (hr == D3D_OK && code)
    {
        // The buffer size is in bytes and a token takes four.
        tokens.resize(code->GetBufferSize() / 4);
        std::memcpy(tokens.data(), code->GetBufferPointer(), tokens.size() * 4);
    }
    else if (messages)
        errors = static_cast<const char*>(messages->GetBufferPointer());
    // Both buffers are released on success and on failure alike, since a compile may fill either
    // one.
    if (code)
        code->Release();
    if (messages)
        messages->Release();
    return tokens;
}

TEST(DemoPrograms, AllTranslateAndCompileOnTheDriver)
{
    GpuOracle::MesaRenderer mesa;
    if (!mesa.Available())
        GTEST_SKIP() << "no OpenGL context through EGL here: " << mesa.Error();
    struct Program
    {
        std::string name;
        bool pixel;
        std::vector<uint32_t> tokens;
    };
    // All programs are gathered first and compiled together later, so the file and compiler checks
    // are over before any OpenGL call is made here.
    std::vector<Program> programs;
    const fs::path dir = fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders";
    const fs::path effects = fs::path(VESK_SOURCE_DIR) / "tools/databuilder/effects";
    std::vector<fs::path> files;
    for (const fs::path& d : {dir, effects})
        for (const auto& e : fs::directory_iterator(d))
            files.push_back(e.path());
    // The order of a directory listing is unspecified; sorting keeps the programs and the failure
    // report in a stable order.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files)
    {
        const std::string ext = f.extension().string(), text = ReadAll(f);
        const std::string name = f.filename().string();
        if (ext == ".vsa" || ext == ".psa")
        {
            std::string errors;
            std::vector<uint32_t> t = GpuTest::AssembleTokens(text, &errors);
            EXPECT_FALSE(t.empty()) << name << ": " << errors;
            // An empty result is still added, so the count covers it, and the driver loop then
            // skips it because its failure is already reported.
            programs.push_back({name, ext == ".psa", t});
            continue;
        }
        if (ext != ".vsh" && ext != ".psh")
            continue;
        const bool pixel = ext == ".psh";
        const std::string profile = Profile(text);
        ASSERT_FALSE(profile.empty()) << name;
        std::string errors;
        std::vector<uint32_t> plain = Compile(text, pixel, profile, {}, errors);
        EXPECT_FALSE(plain.empty()) << name << ": " << errors;
        programs.push_back({name, pixel, plain});
        auto switches = AllSwitches(text);
        if (switches.empty())
            continue;
        // Not every combination of switches is one the game asks for: one that does not compile
        // is left out.
        std::vector<uint32_t> full = Compile(text, pixel, profile, switches, errors);
        if (!full.empty())
            programs.push_back({name + " (every switch on)", pixel, full});
    }
    // Guards against a pass with nothing tested, as when the directories hold few or no shader
    // files.
    ASSERT_GT(programs.size(), 50u);
    RecordProperty("programs", int(programs.size()));

    std::vector<std::string> failures;
    // OpenGL calls need a current context, so the stages are compiled inside the callback.
    mesa.RenderWith(4, 4, 0,
                    [&]
                    {
                        for (const Program& p : programs)
                        {
                            if (p.tokens.empty())
                                continue;
                            std::string error;
                            // Decoding, translating and compiling each report their own failure
                            // and go on to the next program, so one run lists every program that
                            // fails.
                            auto decoded = Vesk::Gpu::DecodeShader(p.tokens.data(), p.tokens.size(), &error);
                            if (!decoded)
                            {
                                failures.push_back(p.name + ": does not decode: " + error);
                                continue;
                            }
                            Vesk::Gpu::GlslProgram g = Vesk::Gpu::TranslateToGlsl(*decoded);
                            if (!g.Ok())
                            {
                                failures.push_back(p.name + ": " + g.error);
                                continue;
                            }
                            std::string log;
                            GLuint s = Vesk::Gpu::Gl::CompileStage(
                                p.pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, g.text, log);
                            // Stage name 0 means the compile failed and `log` says why; any other
                            // name is deleted at once, as nothing is linked here.
                            if (!s)
                                failures.push_back(p.name + ": " + log);
                            else
                                glDeleteShader(s);
                        }
                    });
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    EXPECT_TRUE(failures.empty()) << all;
}

} // namespace
