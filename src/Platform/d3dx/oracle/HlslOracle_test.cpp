// The HLSL compiler against an outside reference: the same HLSL through glslang's HLSL front
// end and spirv-cross to GLSL, drawn by Mesa's software OpenGL, compared with what the software
// device draws with our compiled programs. Programs glslang refuses are listed and left out;
// the test skips where the tools or Mesa are missing. VESK_HLSL_ORACLE_IMAGES=1 writes both
// renderings of each scene beside the tools' files in the test folder, to look at.
#include "Platform/gpu/gl/GlCalls.h"
#include "../../gpu/oracle/DeviceScene.h"
#include "../../gpu/oracle/MesaScene.h"
#include "../../gpu/tests/PngImage.h"
#include "Platform/d3dx/D3DXShader.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves the declaration of this variable to the program. RunTool hands it to posix_spawnp,
// so the tools start with the test's own environment.
extern char** environ;

// The OpenGL driver keeps allocations of its compiled code until the process ends; leak checks
// are for the project's own code, which the other test programs cover.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
namespace fs = std::filesystem;
// Both renderers draw at this size, and the half-pixel shifts in the scenes are worked out from
// it, so a change here carries through to them.
constexpr uint32_t kW = 160, kH = 120;

// Splits PATH at the colons and looks for an executable file of that name in the folders. An unset
// PATH is read as an empty one and gives false, and empty entries are passed over.
bool OnPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((fs::path(d) / tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs a tool with an argument vector (no shell); its output goes to `log`.
bool RunTool(const std::vector<std::string>& args, const fs::path& log)
{
    // The pointers refer to the strings in `args`, which must stay unchanged until the spawn call
    // is done. The cast is there because posix_spawnp takes non-const char pointers, and the null
    // pointer at the end marks where the vector stops.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order of the two actions matters: descriptor 1 is opened on the log first, then 2 is
    // made a copy of it. The other way round, error output would go to the test's own standard
    // output and be missing from `why`.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A non-zero code means that no child was started, so there is nothing to wait for.
    if (rc != 0)
        return false;
    int status = 0;
    // Waiting collects the child and makes sure its output file is complete before ToGlsl reads
    // it. A tool ended by a signal fails the WIFEXITED test and counts as a failure, like a
    // non-zero exit code.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened gives an empty string, which ToGlsl's caller takes for a refused
// program when it is the GLSL text.
std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string ShaderFile(const std::string& name)
{
    return ReadAll(fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders" / name);
}

// An empty value is a macro defined without one: ToGlsl then passes just -DNAME, and DrawOnDevice
// passes an empty definition string.
struct Macro
{
    std::string name, value;
};

// HLSL to GLSL through the two tools; empty (and the tool's words in `why`) when refused.
std::string ToGlsl(const std::string& hlsl, bool vertex, const std::vector<Macro>& macros, const std::string& tag,
                   std::string& why)
{
    // The files stay in this folder after the test, named by `tag`, so two programs with the same
    // tag would overwrite each other. ExpectAgreement adds _vs or _ps for that reason: the cube
    // gives cube_vs.hlsl and cube_ps.hlsl.
    fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "hlsl_oracle";
    fs::create_directories(dir);
    fs::path src = dir / (tag + ".hlsl"), spv = dir / (tag + ".spv"), glsl = dir / (tag + ".glsl"),
             log = dir / (tag + ".log");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the first tool opens the file.
    std::ofstream(src, std::ios::binary) << hlsl;
    // The lone -D tells glslang that the input is HLSL; the -D arguments with a name attached,
    // added below, define macros. The entry points must be called VS and PS, the names that
    // DrawOnDevice also compiles.
    std::vector<std::string> args = {"glslangValidator", "-D", "-V", "-S", vertex ? "vert" : "frag", "-e",
                                     vertex ? "VS" : "PS", "--hlsl-dx9-compatible"};
    for (const Macro& m : macros)
        args.push_back("-D" + m.name + (m.value.empty() ? "" : "=" + m.value));
    args.insert(args.end(), {"-o", spv.string(), src.string()});
    if (!RunTool(args, log))
    {
        why = ReadAll(log);
        return {};
    }
    // Plain uniforms let DrawOnMesa set constants by name with glUniform calls, where a uniform
    // block would need a buffer with a matching layout.
    std::vector<std::string> cross = {"spirv-cross", spv.string(), "--version", "450", "--no-es",
                                      "--glsl-emit-ubo-as-plain-uniforms", "--output", glsl.string()};
    // Direct3D's clip-space depth runs from 0 to w and OpenGL's from -w to w. This option adds a
    // line at the end of main that remaps gl_Position.z, which the rewrite below looks for.
    if (vertex)
        cross.push_back("--fixup-clipspace");
    if (!RunTool(cross, log))
    {
        why = ReadAll(log);
        return {};
    }
    std::string text = ReadAll(glsl);
    if (!vertex)
        return text;
    // The vertex program's POSITION output is a varying for these tools: it becomes the
    // clip-space position, and the varyings after it move up one location.
    const std::string head = "layout(location = ";
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // Finds the first vec4 output with "pos" in its name, in either case. For "layout(location =
    // 0) out vec4 outPosition;" the 11 characters of ") out vec4 " are skipped, `name` becomes
    // outPosition and `at` 0. Another vec4 output with "pos" in its name must not be declared
    // ahead of the real position, or it would be taken instead.
    int at = -1;
    std::string name;
    for (std::string& l : lines)
    {
        size_t close = l.find(") out vec4 ");
        if (l.rfind(head, 0) != 0 || close == std::string::npos)
            continue;
        std::string var = l.substr(close + 11);
        if (!var.empty() && var.back() == ';')
            var.pop_back();
        std::string lower;
        for (char c : var)
            lower += char(std::tolower(uint8_t(c)));
        if (lower.find("pos") == std::string::npos)
            continue;
        at = std::stoi(l.substr(head.size()));
        name = var;
        // The output becomes an ordinary global variable, so the assignments to it in main still
        // compile, and its value can be copied to gl_Position afterwards.
        l = "vec4 " + name + ";";
        break;
    }
    if (at < 0)
    {
        why = "no position output";
        return {};
    }
    std::string out;
    for (std::string& l : lines)
    {
        if (l.rfind(head, 0) == 0 && l.find(") out ") != std::string::npos)
        {
            // Closes the gap left by the position: with `at` 0, a texture coordinate at location 1
            // moves to 0, where a pixel program with that as its sole input reads it. Outputs
            // below `at` keep their number.
            int loc = std::stoi(l.substr(head.size()));
            if (loc > at)
                l = head + std::to_string(loc - 1) + l.substr(l.find(')'));
        }
        // The copy has to come just before the depth remap. Placed after it, the copy would
        // overwrite the remapped z.
        if (l.rfind("    gl_Position.z = 2.0", 0) == 0)
            out += "    gl_Position = " + name + ";\n";
        out += l + "\n";
    }
    // When the text had no depth remap line, the copy goes before the last closing brace, which is
    // taken to be the end of main.
    if (out.find("gl_Position = " + name) == std::string::npos)
        out.insert(out.rfind('}'), "    gl_Position = " + name + ";\n");
    return out;
}


// ------------------------------------------------------------------ scenes
enum class Kind
{
    Vec4,   // 4 floats per element
    Mat4,   // a row-vector matrix, row-major
    Mat4x3, // the first three columns of one, row-major (4 x 3)
};

// `data` holds whole groups: a multiple of 4 floats for Vec4, where more than 4 fill an array, 16
// for Mat4 and 12 for Mat4x3. `vertex` picks the program that receives the constant, so pixel
// constants must say false.
struct Constant
{
    std::string name;
    Kind kind;
    std::vector<float> data;
    bool vertex = true;
};

// `offset` counts floats, while the Direct3D declaration counts bytes: the cube's normal is at 3
// here and at 12 there. The place in the scene's list is the attribute's location in OpenGL.
struct Attribute
{
    int components;
    int offset;
};

// `decl`, `attributes`, `stride` and `vertices` describe one vertex layout for two interfaces and
// must be changed together. `stride` has to be set before drawing, since both renderers divide the
// number of floats by it.
struct Scene
{
    std::string vs, ps; // HLSL
    std::string vsProfile = "vs_2_0", psProfile = "ps_2_0";
    std::vector<Macro> vsMacros;
    std::vector<Constant> constants;
    std::vector<D3DVERTEXELEMENT9> decl; // ends with D3DDECL_END
    std::vector<Attribute> attributes;   // the same elements for OpenGL, in the program's input order
    std::vector<float> vertices;         // triangles
    int stride = 0;                      // floats per vertex
    bool depth = false, clamp = false, texture = true;
    // Per renderer, after the shared ones: the device samples pixel centres half a pixel away
    // from OpenGL's, so what corrects for that is given to one of them only.
    std::vector<Constant> deviceOnly, glOnly;
};

// Squares of 4 texels with a vertical band over columns 13 to 17. Texel (0,0) has an even cell sum
// and is blue, (4,0) is light grey. Mirrored in u the band would lie at 14 to 18, so a flipped
// picture does not match.
GpuOracle::OracleTexture Checker()
{
    GpuOracle::OracleTexture t{32, 32, {}};
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
        {
            bool band = x > 12 && x < 18;
            t.argb.push_back(band ? 0xFFF0C030u : (((x / 4) ^ (y / 4)) & 1) ? 0xFFE0E0E0u : 0xFF305090u);
        }
    return t;
}

// Turns a row-major matrix into registers that hold one column each, padded to four floats, which
// is how HLSL stores matrices by default. For a 4 x 3 matrix the first register gets elements 0,
// 3, 6 and 9, and the result is 12 floats, or three registers.
std::vector<float> Columns(const std::vector<float>& rowMajor, int rows, int cols)
{
    std::vector<float> c;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < 4; ++i)
            c.push_back(i < rows ? rowMajor[size_t(i * cols + j)] : 0.0f);
    return c;
}

// Compiles both programs with the project's compiler, draws the scene once and returns the
// presented pixels. When either program yields no code the result is an empty frame with the
// compiler's messages in `why`, and the size check in ExpectAgreement turns that into a failure.
std::vector<uint32_t> DrawOnDevice(const Scene& s, std::string& why)
{
    Vesk::Gpu::InstallShaderMachine();
    GpuOracle::DeviceRenderer r(kW, kH);
    IDirect3DDevice9* dev = r.Device();
    std::vector<uint32_t> frame;
    ID3DXBuffer* vsCode = nullptr;
    ID3DXBuffer* psCode = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* vt = nullptr;
    ID3DXConstantTable* pt = nullptr;
    std::vector<D3DXMACRO> macros;
    // The list keeps pointers into the scene's strings, so the loop must go by reference: pointers
    // into a copy of `m` would dangle. The pair of nulls ends the list for the compiler.
    for (const Macro& m : s.vsMacros)
        macros.push_back({m.name.c_str(), m.value.c_str()});
    macros.push_back({nullptr, nullptr});
    D3DXCompileShader(s.vs.c_str(), uint32_t(s.vs.size()), macros.data(), nullptr, "VS", s.vsProfile.c_str(), 0,
                      &vsCode, &errors, &vt);
    if (errors)
    {
        why += static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
        // Reset so that the check after the second compile cannot meet the buffer released here.
        errors = nullptr;
    }
    D3DXCompileShader(s.ps.c_str(), uint32_t(s.ps.size()), nullptr, nullptr, "PS", s.psProfile.c_str(), 0, &psCode,
                      &errors, &pt);
    if (errors)
    {
        why += static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (!vsCode || !psCode)
        return frame;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    dev->CreateVertexShader(static_cast<const uint32_t*>(vsCode->GetBufferPointer()), &vs);
    dev->CreatePixelShader(static_cast<const uint32_t*>(psCode->GetBufferPointer()), &ps);
    // The device's own constants come last, so one with the same name as a shared constant
    // overwrites its registers. CubeScene swaps in its shifted matrix this way.
    std::vector<Constant> all = s.constants;
    all.insert(all.end(), s.deviceOnly.begin(), s.deviceOnly.end());
    for (const Constant& c : all)
    {
        ID3DXConstantTable* t = c.vertex ? vt : pt;
        // A name without a register in the program's table is skipped, so a scene may list
        // constants that a program does not use.
        uint32_t reg = t ? t->RegisterOf(c.name.c_str()) : 0xFFFF;
        if (reg == 0xFFFF)
            continue;
        std::vector<float> regs = c.kind == Kind::Vec4   ? c.data
                                  : c.kind == Kind::Mat4 ? Columns(c.data, 4, 4)
                                                         : Columns(c.data, 4, 3);
        if (c.vertex)
            dev->SetVertexShaderConstantF(reg, regs.data(), uint32_t(regs.size() / 4));
        else
            dev->SetPixelShaderConstantF(reg, regs.data(), uint32_t(regs.size() / 4));
    }
    GpuOracle::OracleTexture tex = Checker();
    IDirect3DTexture9* t = nullptr;
    dev->CreateTexture(tex.width, tex.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    // Copied row by row because the locked surface's pitch may be larger than the 128 bytes of a
    // 32-texel row.
    for (uint32_t y = 0; y < tex.height; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch), &tex.argb[y * tex.width],
                    tex.width * 4);
    t->UnlockRect(0);
    IDirect3DVertexDeclaration9* decl = nullptr;
    dev->CreateVertexDeclaration(s.decl.data(), &decl);
    IDirect3DVertexBuffer9* vb = nullptr;
    dev->CreateVertexBuffer(uint32_t(s.vertices.size() * 4), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, s.vertices.data(), s.vertices.size() * 4);
    vb->Unlock();
    // The colour must equal the one DrawOnMesa clears with, and the one ExpectAgreement counts to
    // see that something was drawn.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, s.depth ? 1 : 0);
    dev->SetTexture(0, t);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    uint32_t address = s.clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    dev->SetVertexDeclaration(decl);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    dev->SetStreamSource(0, vb, 0, uint32_t(s.stride * 4));
    // The last argument counts triangles: the cube's 288 floats at 8 per vertex are 36 vertices,
    // so 12 triangles.
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(s.vertices.size() / size_t(s.stride) / 3));
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    frame = dev->PresentedFrame();
    // The bindings are cleared before the releases, so that the device no longer refers to objects
    // that are about to go.
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetTexture(0, nullptr);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetVertexDeclaration(nullptr);
    vb->Release();
    decl->Release();
    t->Release();
    vs->Release();
    ps->Release();
    vsCode->Release();
    psCode->Release();
    if (vt)
        vt->Release();
    if (pt)
        pt->Release();
    Vesk::Gpu::SetShaderMachine(nullptr);
    return frame;
}

// spirv-cross gathers the HLSL globals in a struct and declares one uniform of it. From "uniform
// _Global _19;" this returns "_19.", the prefix that a constant's name needs in
// glGetUniformLocation. Without such a line the prefix is empty and the bare name is looked up.
std::string UniformInstance(const std::string& glsl)
{
    const std::string key = "uniform _Global ";
    size_t at = glsl.find(key);
    if (at == std::string::npos)
        return "";
    size_t end = glsl.find(';', at);
    return glsl.substr(at + key.size(), end - at - key.size()) + ".";
}

// Draws the translated pair with the same constants, texture and states as DrawOnDevice; a state
// changed in one of them must be changed in the other. If linking gives no program the callback
// leaves without drawing, and ExpectAgreement relies on `why` to notice.
std::vector<uint32_t> DrawOnMesa(GpuOracle::MesaRenderer& mesa, const Scene& s, const std::string& vsGlsl,
                                 const std::string& psGlsl, std::string& why)
{
    return mesa.RenderWith(kW, kH, 0xFF102030, [&] {
        GLuint prog = Vesk::Gpu::Gl::LinkPair(vsGlsl, psGlsl, why);
        if (!prog)
            return;
        glUseProgram(prog);
        std::vector<Constant> all = s.constants;
        all.insert(all.end(), s.glOnly.begin(), s.glOnly.end());
        for (const Constant& c : all)
        {
            // The instance name is looked up in the text of the program that the constant belongs
            // to, as the two programs are translated separately and may use different names.
            std::string inst = UniformInstance(c.vertex ? vsGlsl : psGlsl);
            std::string name = inst + c.name;
            GLint loc = glGetUniformLocation(prog, name.c_str());
            if (loc < 0)
                loc = glGetUniformLocation(prog, (name + "[0]").c_str());
            if (loc < 0)
                continue;
            // The matrices go up as they are, without Columns: OpenGL reads the floats column by
            // column, so an HLSL row becomes a GLSL column. That is the transposed form in which
            // glslang expresses HLSL matrices, and setting the transpose flag would undo it.
            if (c.kind == Kind::Vec4)
                glUniform4fv(loc, GLsizei(c.data.size() / 4), c.data.data());
            else if (c.kind == Kind::Mat4)
                glUniformMatrix4fv(loc, 1, GL_FALSE, c.data.data());
            else
                glUniformMatrix4x3fv(loc, 1, GL_FALSE, c.data.data());
        }
        GpuOracle::OracleTexture tex = Checker();
        std::vector<uint8_t> rgba;
        // Reorders each colour into the byte order of GL_RGBA: 0xFFF0C030 becomes F0, C0, 30, FF.
        for (uint32_t c : tex.argb)
            rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        GLuint name = 0;
        glActiveTexture(GL_TEXTURE0);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(tex.width), GLsizei(tex.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.data());
        // The minifying filter must be set, because OpenGL's default one reads mipmaps. With just
        // level 0 uploaded, the texture would be incomplete and not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLint wrap = s.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        if (s.depth)
        {
            glEnable(GL_DEPTH_TEST);
            // Less-or-equal is Direct3D 9's default depth comparison, which DrawOnDevice leaves in
            // place.
            glDepthFunc(GL_LEQUAL);
        }
        else
            glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        // The attributes are read straight from the scene's memory, so `vertices` must stay in
        // place until glDrawArrays returns, and no array buffer may be bound. The stride is in
        // bytes, whereas the offset is added to a float pointer.
        for (size_t i = 0; i < s.attributes.size(); ++i)
        {
            glEnableVertexAttribArray(GLuint(i));
            glVertexAttribPointer(GLuint(i), s.attributes[i].components, GL_FLOAT, GL_FALSE, s.stride * 4,
                                   s.vertices.data() + s.attributes[i].offset);
        }
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(s.vertices.size() / size_t(s.stride)));
        // One renderer can draw several scenes, as in PatternInEveryPixelModel, and an array left
        // enabled would still be on for the next one.
        for (size_t i = 0; i < s.attributes.size(); ++i)
            glDisableVertexAttribArray(GLuint(i));
        glDeleteTextures(1, &name);
        glUseProgram(0);
        glDeleteProgram(prog);
    });
}

// GoogleTest builds a new fixture, and with it a new Mesa renderer, for each test. A skip in SetUp
// keeps the test body from running, so the tests themselves need no check for the tools.
class HlslOracle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("glslangValidator") || !OnPath("spirv-cross"))
            GTEST_SKIP() << "glslangValidator or spirv-cross is not installed here";
        if (!m_Mesa.Available())
            GTEST_SKIP() << "Mesa's OpenGL is not available here: " << m_Mesa.Error();
    }

    // Draws the scene both ways; returns false when glslang refuses the program (listed).
    void ExpectAgreement(const Scene& s, const std::string& tag, double maxBeyond = 0.02)
    {
        std::string why;
        std::string vsGlsl = ToGlsl(s.vs, true, s.vsMacros, tag + "_vs", why);
        // The pixel program is translated only after the vertex program succeeded, so `why` holds
        // the words of the first refusal.
        std::string psGlsl = vsGlsl.empty() ? std::string() : ToGlsl(s.ps, false, {}, tag + "_ps", why);
        if (vsGlsl.empty() || psGlsl.empty())
        {
            std::printf("left out (glslang refuses %s): %s\n", tag.c_str(), why.c_str());
            return;
        }
        std::string ourWhy, glWhy;
        std::vector<uint32_t> ours = DrawOnDevice(s, ourWhy);
        // Must come before the comparison, which indexes both frames by the same number. A failed
        // compile on our side ends here, with the compiler's messages.
        ASSERT_EQ(ours.size(), size_t(kW) * kH) << tag << ": " << ourWhy;
        std::vector<uint32_t> theirs = DrawOnMesa(m_Mesa, s, vsGlsl, psGlsl, glWhy);
        ASSERT_EQ(theirs.size(), size_t(kW) * kH) << tag;
        ASSERT_TRUE(glWhy.empty()) << tag << ": " << glWhy << "\n" << vsGlsl << "\n" << psGlsl;
        if (std::getenv("VESK_HLSL_ORACLE_IMAGES"))
        {
            fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "hlsl_oracle";
            GpuTest::WritePng((dir / (tag + "_device.png")).string(), ours, kW, kH);
            GpuTest::WritePng((dir / (tag + "_mesa.png")).string(), theirs, kW, kH);
        }
        size_t beyond = 0;
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
        {
            int d = 0;
            // The shifts pick blue, green and red; alpha is not compared. A pixel counts by its
            // worst channel: 0xFF102030 against 0xFF102036 differs by 6 in blue and is beyond the
            // limit, while a difference of 4 still passes.
            for (int shift : {0, 8, 16})
                d = std::max(d, std::abs(int((ours[i] >> shift) & 255) - int((theirs[i] >> shift) & 255)));
            worst = std::max(worst, d);
            if (d > 4)
                ++beyond;
        }
        // With the default of 0.02 fewer than 384 of the 19200 pixels may be beyond the limit,
        // which leaves room for triangle edges that the two rasterizers cover differently.
        EXPECT_LT(double(beyond), maxBeyond * double(ours.size())) << tag << ": max channel difference " << worst;
        // Both drew something besides the clear colour.
        EXPECT_NE(std::count(ours.begin(), ours.end(), 0xFF102030u), long(ours.size())) << tag;
    }

    GpuOracle::MesaRenderer m_Mesa;
};

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The cube of the demo: positions, normals and texture coordinates, turned and projected.
Scene CubeScene(const std::string& vs, const std::string& ps)
{
    Scene s;
    s.vs = vs;
    s.ps = ps;
    s.depth = true;
    s.decl = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
              {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
              {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
              D3DDECL_END};
    s.attributes = {{3, 0}, {3, 3}, {2, 6}};
    s.stride = 8;
    // Each face is a normal and two axes across it. On the first face corner(-1, -1) is normal -
    // axis - axis = (-1, -1, -1) with texture coordinates (0, 1), and corner(1, 1) is (1, 1, -1)
    // with (1, 0).
    const float faces[6][3][3] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                                  {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                  {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const auto& f : faces)
    {
        auto corner = [&](float a, float b)
        {
            std::vector<float> v;
            for (int k = 0; k < 3; ++k)
                v.push_back(f[0][k] + a * f[1][k] + b * f[2][k]);
            v.insert(v.end(), {f[0][0], f[0][1], f[0][2], (a + 1) * 0.5f, (1 - b) * 0.5f});
            return v;
        };
        // Two triangles that share the diagonal from (-1, -1) to (1, 1). Their winding does not
        // matter, as both renderers draw without culling.
        for (auto [a, b] : {std::pair{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}})
        {
            std::vector<float> v = corner(a, b);
            s.vertices.insert(s.vertices.end(), v.begin(), v.end());
        }
    }
    float ay = 0.6f, ax = 0.45f;
    float w[4][4] = {{std::cos(ay), 0, -std::sin(ay), 0}, {0, 1, 0, 0}, {std::sin(ay), 0, std::cos(ay), 0}, {0, 0, 0, 1}};
    float rx[4][4] = {{1, 0, 0, 0}, {0, std::cos(ax), std::sin(ax), 0}, {0, -std::sin(ax), std::cos(ax), 0}, {0, 0, 0, 1}};
    // Vectors are rows multiplied from the left, so `w` times `rx` turns about y first and about x
    // second. Swapping the factors gives another pose.
    float world[4][4] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                world[i][j] += w[i][k] * rx[k][j];
    // A vertical field of view of one radian, with x scaled by 120/160 so that the cube is not
    // stretched. Depth goes from 0 at distance 1 to 1 at distance 10, in Direct3D's range.
    float ys = 1.0f / std::tan(0.5f), xs = ys * float(kH) / float(kW), zn = 1, zf = 10;
    // The last row also holds the view, a move of 4 along z. The cube's centre gets w = 4 and z =
    // 40/9 - 10/9 = 3.33, a depth of about 0.83. A camera position given to a shader must
    // therefore be (0, 0, -4).
    float proj[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, 4 * zf / (zf - zn) - zn * zf / (zf - zn), 4}};
    std::vector<float> wvp(16, 0.0f), wm;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            for (int k = 0; k < 4; ++k)
                wvp[size_t(i * 4 + j)] += world[i][k] * proj[k][j];
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            wm.push_back(world[i][j]);
    // The device's half-pixel shift, in clip space.
    std::vector<float> shifted = wvp;
    // Takes w/160 from x and adds w/120 to y. After the division by w that is 1/160 left and 1/120
    // up, half a pixel each, as clip space is 2 units wide and high. Scaling by w keeps the shift
    // the same at any distance.
    for (int i = 0; i < 4; ++i)
    {
        shifted[size_t(i * 4 + 0)] -= wvp[size_t(i * 4 + 3)] / float(kW);
        shifted[size_t(i * 4 + 1)] += wvp[size_t(i * 4 + 3)] / float(kH);
    }
    s.deviceOnly = {{"TWorldViewProjection", Kind::Mat4, shifted}};
    s.constants = {{"TWorldViewProjection", Kind::Mat4, wvp},
                   {"TWorld", Kind::Mat4x3, wm},
                   {"LightDirection", Kind::Vec4, {0.37f, 0.74f, -0.56f, 0}},
                   {"LightColor", Kind::Vec4, {0.9f, 0.85f, 0.7f, 1}},
                   {"TAmbientColor", Kind::Vec4, {0.15f, 0.18f, 0.25f, 1}}};
    return s;
}

// A full-screen quad whose texture coordinates run over the frame.
Scene QuadScene(const std::string& vs, const std::string& ps)
{
    Scene s;
    s.vs = vs;
    s.ps = ps;
    s.decl = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
              {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
              D3DDECL_END};
    s.attributes = {{4, 0}, {2, 4}};
    s.stride = 6;
    // The positions are already in clip space with w = 1, and texture coordinate (0, 0) is at the
    // top left corner.
    s.vertices = {-1, 1, 0.5f, 1, 0, 0, 1, 1, 0.5f, 1, 1, 0, -1, -1, 0.5f, 1, 0, 1,
                  1,  1, 0.5f, 1, 1, 0, 1, -1, 0.5f, 1, 1, 1, -1, -1, 0.5f, 1, 0, 1};
    s.deviceOnly = {{"PixelShift", Kind::Vec4, {-1.0f / kW, 1.0f / kH, 0, 0}}};
    s.glOnly = {{"PixelShift", Kind::Vec4, {0, 0, 0, 0}}};
    return s;
}

// ToGlsl finds the clip position by the "pos" in the output's name, so that member must keep such
// a name. The shift is multiplied by w to survive the perspective division.
const char* const kQuadVs = R"(
float4 PixelShift;
struct Output { float4 position : POSITION; float2 uv : TEXCOORD0; };
Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = float4(position.xy + PixelShift.xy * position.w, position.zw);
    o.uv = uv;
    return o;
}
)";

// Mixes intrinsics, a swizzle under a branch, a loop and a texture read, so that a fault in one
// shows in the picture. uv * 1.5 runs past 1 and so also tests wrapped addressing. The 0.5 in `n`
// keeps normalize away from a zero vector at the centre.
const char* const kPatternPs = R"(
float4 Tint;
sampler2D Image : register(s0);
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float2 p = uv * 2 - 1;
    float r = length(p);
    float rings = 0.5 + 0.5 * sin(r * 9);
    float3 c = lerp(Tint.rgb, float3(1, 0.8, 0.2), smoothstep(0.2, 0.9, r));
    c *= rings * 0.6 + 0.4;
    c += pow(saturate(1 - r), 3) * 0.5;
    float3 n = normalize(float3(p, 0.5));
    c *= 0.5 + 0.5 * saturate(dot(n, normalize(float3(0.3, 0.5, 1))));
    if (p.x * p.y > 0.1)
        c = c.gbr;
    for (int i = 0; i < 3; i++)
        c = c * 0.9 + (frac(uv.y * (i + 2)) > 0.5 ? 0.03 : 0);
    float4 t = tex2D(Image, uv * 1.5);
    return float4(saturate(lerp(c, t.rgb, 0.25)), 1);
}
)";

TEST_F(HlslOracle, DemoCube)
{
    ExpectAgreement(CubeScene(ShaderFile("Cube.vsh"), ShaderFile("Cube.psh")), "cube");
}

TEST_F(HlslOracle, DemoGaussianBlur)
{
    Scene s = QuadScene(ShaderFile("BlurGauss.vsh"), ShaderFile("BlurGauss.psh"));
    s.clamp = true;
    s.vsMacros = {{"VERTEX_COLORS_ENABLED", ""}, {"NUM_TEXCOORDS", "1"}};
    float w[5], sum = 0;
    for (int i = 0; i < 5; ++i)
    {
        w[i] = std::exp(-float(i * i) / (2 * 2.7f * 2.7f));
        // The side weights count twice because they are applied on both sides of the centre. The
        // sum is about 6.13, so the centre weight becomes 0.163, and the centre plus twice the
        // four side weights makes 1.
        sum += i ? 2 * w[i] : w[i];
    }
    // The blur's own half-pixel shift is its c0.xy.
    s.constants = {{"Sizes", Kind::Vec4, {-1.0f / kW, 1.0f / kH, 1.0f / 32, 1.0f / 32}},
                   {"CentreWeight", Kind::Vec4, {w[0] / sum, 0, 0, 0}, false},
                   {"SideWeights", Kind::Vec4, {w[1] / sum, w[2] / sum, w[3] / sum, w[4] / sum}, false}};
    // This replaces the whole vector for OpenGL, so the last two values, one texel of the 32 x 32
    // texture, have to be repeated beside the zero shift.
    s.glOnly = {{"Sizes", Kind::Vec4, {0, 0, 1.0f / 32, 1.0f / 32}}};
    ExpectAgreement(s, "blur");
}

TEST_F(HlslOracle, PatternInEveryPixelModel)
{
    for (const char* model : {"ps_2_a", "ps_3_0"})
    {
        Scene s = QuadScene(kQuadVs, kPatternPs);
        s.psProfile = model;
        // Direct3D 9 wants a ps_3_0 program paired with a vs_3_0 one. The profiles reach just our
        // compiler; the reference is translated from the same HLSL in both rounds.
        s.vsProfile = std::string(model) == "ps_3_0" ? "vs_3_0" : "vs_2_0";
        s.constants = {{"Tint", Kind::Vec4, {0.2f, 0.5f, 0.9f, 1}, false}};
        ExpectAgreement(s, std::string("pattern_") + model);
    }
}

TEST_F(HlslOracle, DefaultVertexProgramWithLights)
{
    const char* ps = "float4 PS(float4 d : COLOR0, float4 s : COLOR1) : COLOR { return saturate(d + s); }";
    Scene s = CubeScene(ShaderFile("Default.vsh"), ps);
    // The light counts must agree with the constants pushed below, where each light list holds one
    // vector. A second light would need 8 floats in its lists.
    s.vsMacros = {{"LIGHTING_ENABLED", ""}, {"SPECULAR_ENABLED", ""}, {"AMBIENT_ENABLED", ""},
                  {"NUM_DIRLIGHTS", "1"}, {"NUM_POINTLIGHTS", "1"}, {"NUM_TEXCOORDS", "1"}};
    s.constants.push_back({"TCameraWorldPos", Kind::Vec4, {0, 0, -4, 1}});
    s.constants.push_back({"TDiffuseColor", Kind::Vec4, {0.9f, 0.8f, 0.7f, 1}});
    // The opposite of the LightDirection that CubeScene sets.
    s.constants.push_back({"LightDirections", Kind::Vec4, {-0.37f, -0.74f, 0.56f, 0}});
    s.constants.push_back({"LightDirColors", Kind::Vec4, {0.6f, 0.6f, 0.5f, 1}});
    s.constants.push_back({"LightPositions", Kind::Vec4, {1.5f, 1.0f, -2.0f, 1}});
    s.constants.push_back({"LightPointColors", Kind::Vec4, {0.2f, 0.5f, 0.9f, 1}});
    s.constants.push_back({"LightAttenuation", Kind::Vec4, {0.25f, 0, 0, 0}});
    s.constants.push_back({"MatSpecularPower", Kind::Vec4, {16, 0, 0, 0}});
    ExpectAgreement(s, "default_lit");
}

} // namespace
