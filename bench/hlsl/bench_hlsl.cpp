// The HLSL compiler's speed, as ratios measured in the same run:
// - compiling the demo shaders (every file, the default vertex program with a full feature
//   set) against glslang compiling the same sources from HLSL to SPIR-V ("ratio" below 1:
//   faster than glslang);
// - the compiled cube and blur programs drawing a 640x480 frame on the software device
//   against hand-written assembly of the same programs ("ratio": compiled time over
//   hand-written time; the goal is at most 1.2). Every pass draws a whole frame: the scene, its
//   end and Present, which carries the device's deferred draws out; both programs' frames must
//   agree.
#include "../BenchTiming.h"
#include "HlslDemoAssembly.h"
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/Device3D.h"
#include "../BenchDevice.h"

#include <benchmark/benchmark.h>

#if VESK_HAVE_GLSLANG
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The strings are owned here because D3DXMACRO holds bare pointers: CompileOurs points into them,
// so a Source has to stay alive and unchanged for the length of a compile.
struct Source
{
    std::string file, text, entry, profile;
    std::vector<std::pair<std::string, std::string>> macros;
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, so callers learn of it only through the programs they build from the text.
std::string Read(const std::string& name)
{
    std::ifstream f(std::string(VESK_SOURCE_DIR) + "/tools/databuilder/shaders/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<Source> DemoSources()
{
    std::vector<Source> s;
    for (const char* f : {"PostProcessOffsets.vsh", "PostProcessBlur.psh", "BlurGauss.vsh", "BlurGauss.psh",
                          "Downsample4x.vsh", "Downsample4x.psh", "Cube.vsh", "Cube.psh", "Default.vsh"})
    {
        std::string name = f;
        // The extension picks the stage, the entry point and the profile: "Cube.psh" has no ".vsh"
        // in it, so it compiles PS as ps_2_0.
        bool vertex = name.find(".vsh") != std::string::npos;
        s.push_back({name, Read(name), vertex ? "VS" : "PS", vertex ? "vs_2_0" : "ps_2_0", {}});
    }
    // Default.vsh goes in a second time, now with its features on, which makes ten sources from
    // nine files. The first field is a label here, so the text is read under the real file name.
    s.push_back({"Default.vsh (lit, skinned)", Read("Default.vsh"), "VS", "vs_2_0",
                 {{"NUM_POINTLIGHTS", "2"}, {"NUM_DIRLIGHTS", "2"}, {"NUM_TEXCOORDS", "2"}, {"FOG_ENABLED", ""},
                  {"LIGHTING_ENABLED", ""}, {"SPECULAR_ENABLED", ""}, {"AMBIENT_ENABLED", ""},
                  {"VERTEX_COLORS_ENABLED", ""}, {"SKIN_BONES", "4"}, {"BONES_PALETTE_SIZE", "26"}}});
    return s;
}

// Returns the total bytecode size, which gives the timing loops a result to keep alive. A source
// that fails adds nothing and the loop goes on, so a caller that needs all of them must compare
// the count in compiled with the number of sources.
size_t CompileOurs(const std::vector<Source>& sources, size_t* compiled = nullptr)
{
    size_t bytes = 0;
    for (const Source& s : sources)
    {
        std::vector<D3DXMACRO> m;
        for (const auto& d : s.macros)
            m.push_back({d.first.c_str(), d.second.c_str()});
        // The macro list has no length, only this null pair at its end. A source without macros
        // still passes an array holding just the terminator.
        m.push_back({nullptr, nullptr});
        // Success is judged by whether a buffer came back, so this must start as null on each turn
        // of the loop.
        ID3DXBuffer* code = nullptr;
        D3DXCompileShader(s.text.c_str(), uint32_t(s.text.size()), m.data(), nullptr, s.entry.c_str(),
                          s.profile.c_str(), 0, &code, nullptr, nullptr);
        if (code)
        {
            bytes += code->GetBufferSize();
            code->Release();
            if (compiled != nullptr)
                ++*compiled;
        }
    }
    return bytes;
}

#if VESK_HAVE_GLSLANG
// The glslang counterpart of CompileOurs, with the same rule for failures. It returns 32-bit
// SPIR-V words where the other returns bytes, so the two sums cannot be compared; only the counts
// and the times can. The caller must have run glslang::InitializeProcess first.
size_t CompileGlslang(const std::vector<Source>& sources, size_t* compiled = nullptr)
{
    size_t words = 0;
    for (const Source& s : sources)
    {
        EShLanguage stage = s.entry == "VS" ? EShLangVertex : EShLangFragment;
        glslang::TShader shader(stage);
        const char* text = s.text.c_str();
        shader.setStrings(&text, 1);
        // Macros reach glslang as text put before the source: {"SKIN_BONES", "4"} becomes "#define
        // SKIN_BONES 4". An empty value still defines the name, which is enough for an #ifdef.
        std::string preamble;
        for (const auto& d : s.macros)
            preamble += "#define " + d.first + " " + d.second + "\n";
        shader.setPreamble(preamble.c_str());
        // One call names the entry point in the SPIR-V, the next the function to look for in the
        // HLSL. Both get the same name, so nothing is renamed.
        shader.setEntryPoint(s.entry.c_str());
        shader.setSourceEntryPoint(s.entry.c_str());
        shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        // The HLSL flag selects the front end, and the DX9 flag lets it accept the older syntax
        // that shaders of the 2_0 profiles use.
        EShMessages msgs = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible);
        if (!shader.parse(GetDefaultResources(), 100, false, msgs))
            continue;
        // Declared after the shader so that it is destroyed first: the program keeps a pointer to
        // the shader added to it.
        glslang::TProgram program;
        program.addShader(&shader);
        if (!program.link(msgs))
            continue;
        std::vector<unsigned> spirv;
        // The intermediate form for a stage exists only once the program has linked, so this has
        // to follow the check above.
        glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);
        words += spirv.size();
        if (compiled != nullptr && !spirv.empty())
            ++*compiled;
    }
    return words;
}
#endif

// Both compilers first run once outside the timing, and each must manage every source. A compiler
// that gave up early on a shader would otherwise look fast, and the ratio would compare unequal
// work.
void CompileDemoShaders(benchmark::State& state)
{
    std::vector<Source> sources = DemoSources();
    size_t ours = 0;
    CompileOurs(sources, &ours);
    if (ours != sources.size())
    {
        state.SkipWithError("not every demo shader compiled");
        return;
    }
#if VESK_HAVE_GLSLANG
    // Paired with FinalizeProcess on both ways out below, the early return as well as the normal
    // end. The glslang passes in the ratio need it to be still in force.
    glslang::InitializeProcess();
    size_t theirs = 0;
    CompileGlslang(sources, &theirs);
    if (theirs != sources.size())
    {
        glslang::FinalizeProcess();
        state.SkipWithError("glslang did not compile every demo shader");
        return;
    }
    // Only our compiler runs in the reported time. The ratio is measured afterwards in passes of
    // its own, where both compilers take part.
    for (auto _ : state)
        benchmark::DoNotOptimize(CompileOurs(sources));
    // An item is one shader, so the rate reads as shaders per second, with ten items per
    // iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(sources.size()));
    const double ratio = vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(CompileOurs(sources)); },
                                               [&] { benchmark::DoNotOptimize(CompileGlslang(sources)); });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.0);
    glslang::FinalizeProcess();
#else
    // Without glslang the benchmark still checks that our compiler handles all the sources, then
    // reports itself as skipped, since the goal is a ratio.
    state.SkipWithError("glslang-dev is not installed: no reference to compare with");
#endif
}

#if VESK_HAVE_GLSLANG
// Gives the absolute time behind the ratio in CompileDemoShaders, over the same list of sources.
void GlslangDemoShaders(benchmark::State& state)
{
    std::vector<Source> sources = DemoSources();
    glslang::InitializeProcess();
    for (auto _ : state)
        benchmark::DoNotOptimize(CompileGlslang(sources));
    state.SetItemsProcessed(state.iterations() * int64_t(sources.size()));
    glslang::FinalizeProcess();
}
BENCHMARK(GlslangDemoShaders)->Unit(benchmark::kMillisecond);
#endif

// ------------------------------------------------------------------ drawing

struct QuadVertex
{
    // The quad declaration in Scene describes this layout by byte offset: position at 0, texture
    // coordinate at 16, 24 bytes in all. Change the two together.
    float x, y, z, w, u, v;
};
struct CubeVertex
{
    // Matched by the cube declaration in Scene: position at 0, normal at 12, texture coordinate at
    // 24, 32 bytes in all.
    float x, y, z, nx, ny, nz, u, v;
};

// Owns the device and all that is drawn with it. The shader machine is set without naming a device
// and is cleared by the destructor, so keep one Scene alive at a time.
class Scene
{
public:
    Scene()
    {
        Vesk::Gpu::InstallShaderMachine();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        m_Dev = CreateBenchDevice(m_D3D, 640, 480, true);
        m_Dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Tex, nullptr);
        D3DLOCKED_RECT lr;
        m_Tex->LockRect(0, &lr, nullptr, 0);
        // A checkerboard of 8-texel squares: texel (8, 0) gives 1 ^ 0 = 1 and is light, (8, 8)
        // gives 1 ^ 1 = 0 and is dark. Pitch counts bytes, hence the division by 4 to step in
        // texels.
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                static_cast<uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x] =
                    (((x / 8) ^ (y / 8)) & 1) ? 0xFFE0E0E0u : 0xFF305090u;
        m_Tex->UnlockRect(0);
        const D3DVERTEXELEMENT9 quad[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END};
        const D3DVERTEXELEMENT9 cube[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END};
        m_Dev->CreateVertexDeclaration(quad, &m_QuadDecl);
        m_Dev->CreateVertexDeclaration(cube, &m_CubeDecl);
    }
    ~Scene()
    {
        // Unbind first, so that the device no longer holds references to the objects released
        // below. The device goes after its resources, and the shader machine is removed only when
        // the device has been released.
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetVertexDeclaration(nullptr);
        m_Dev->SetVertexShader(nullptr);
        m_Dev->SetPixelShader(nullptr);
        for (IUnknown* u : m_Keep)
            u->Release();
        m_QuadDecl->Release();
        m_CubeDecl->Release();
        m_Tex->Release();
        m_Dev->Release();
        m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    // A vertex and pixel shader pair with the register of each named constant. The pointers are
    // borrowed from the Scene, which releases them through m_Keep, so copies are cheap but must
    // not be used after the Scene is gone. A null vs tells the caller that the build failed.
    struct Programs
    {
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        // Two lists, because vertex and pixel constants live in separate register files: in the
        // hand-written blur, Sizes and CentreWeight are both register 0.
        std::vector<std::pair<std::string, uint32_t>> vsRegs, psRegs;
    };

    // Builds both shaders from HLSL and reads the constant registers from the compiler's own
    // tables, so Set works wherever the compiler placed them. vsMacros must end with a null pair,
    // as only its data pointer is passed on; the pixel shader gets no macros.
    Programs Compiled(const char* vsFile, const char* psFile, const std::vector<D3DXMACRO>& vsMacros)
    {
        Programs p;
        std::string vs = Read(vsFile), ps = Read(psFile);
        ID3DXBuffer* v = nullptr;
        ID3DXBuffer* f = nullptr;
        ID3DXConstantTable* vt = nullptr;
        ID3DXConstantTable* pt = nullptr;
        D3DXCompileShader(vs.c_str(), uint32_t(vs.size()), vsMacros.data(), nullptr, "VS", "vs_2_0", 0, &v, nullptr, &vt);
        D3DXCompileShader(ps.c_str(), uint32_t(ps.size()), nullptr, nullptr, "PS", "ps_2_0", 0, &f, nullptr, &pt);
        if (!v || !f)
            return p;
        m_Dev->CreateVertexShader(static_cast<const uint32_t*>(v->GetBufferPointer()), &p.vs);
        m_Dev->CreatePixelShader(static_cast<const uint32_t*>(f->GetBufferPointer()), &p.ps);
        for (ID3DXConstantTable* t : {vt, pt})
        {
            D3DXCONSTANTTABLE_DESC d{};
            t->GetDesc(&d);
            for (uint32_t i = 0; i < d.Constants; ++i)
            {
                D3DXCONSTANT_DESC cd{};
                // Goes in as the room available in cd, one description, and comes back as the
                // number written.
                uint32_t one = 1;
                t->GetConstantDesc(t->GetConstant(nullptr, i), &cd, &one);
                (t == vt ? p.vsRegs : p.psRegs).push_back({cd.Name, cd.RegisterIndex});
            }
            // The names were copied into strings above because cd.Name points into the table,
            // which may go away here.
            t->Release();
        }
        v->Release();
        f->Release();
        m_Keep.push_back(p.vs);
        m_Keep.push_back(p.ps);
        return p;
    }

    // Assembly text brings no constant table, so the caller supplies the registers. They must
    // agree with the c registers used in the text, or Set writes values where the program does not
    // look for them.
    Programs Assembled(const char* vsText, const char* psText, std::vector<std::pair<std::string, uint32_t>> vsRegs,
                       std::vector<std::pair<std::string, uint32_t>> psRegs)
    {
        Programs p;
        ID3DXBuffer* v = nullptr;
        ID3DXBuffer* f = nullptr;
        D3DXAssembleShader(vsText, uint32_t(std::strlen(vsText)), nullptr, nullptr, 0, &v, nullptr);
        D3DXAssembleShader(psText, uint32_t(std::strlen(psText)), nullptr, nullptr, 0, &f, nullptr);
        if (!v || !f)
            return p;
        m_Dev->CreateVertexShader(static_cast<const uint32_t*>(v->GetBufferPointer()), &p.vs);
        m_Dev->CreatePixelShader(static_cast<const uint32_t*>(f->GetBufferPointer()), &p.ps);
        v->Release();
        f->Release();
        p.vsRegs = std::move(vsRegs);
        p.psRegs = std::move(psRegs);
        m_Keep.push_back(p.vs);
        m_Keep.push_back(p.ps);
        return p;
    }

    // Writes a constant by name. A name the program does not list is passed over silently, so the
    // same calls serve both the compiled and the hand-written version. Registers hold four floats:
    // 16 values fill four registers, 12 fill three, and a remainder below four would be dropped.
    static void Set(IDirect3DDevice9* dev, const Programs& p, bool vertex, const char* name, const std::vector<float>& v)
    {
        for (const auto& r : vertex ? p.vsRegs : p.psRegs)
            if (r.first == name)
            {
                if (vertex)
                    dev->SetVertexShaderConstantF(r.second, v.data(), uint32_t(v.size() / 4));
                else
                    dev->SetPixelShaderConstantF(r.second, v.data(), uint32_t(v.size() / 4));
            }
    }

    // A full-screen Gaussian pass.
    int Gauss(const Programs& p)
    {
        // All the state is set again in each pass, because passes with the compiled and the
        // hand-written program alternate on one device.
        m_Dev->SetVertexShader(p.vs);
        m_Dev->SetPixelShader(p.ps);
        m_Dev->SetTexture(0, m_Tex);
        m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        // With depth testing off, the Clear below can leave the depth buffer alone.
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Clip space is 2 wide, so 1/640 is half a pixel across and 1/480 half a pixel down; 1/64
        // is one texel of the texture.
        Set(m_Dev, p, true, "Sizes", {-1.0f / 640, 1.0f / 480, 1.0f / 64, 1.0f / 64});
        Set(m_Dev, p, false, "CentreWeight", {0.2f, 0, 0, 0});
        // With the centre taken once and each side weight twice, the sum is 0.2 + 2 * (0.15 + 0.12
        // + 0.08 + 0.05) = 1, which keeps the brightness.
        Set(m_Dev, p, false, "SideWeights", {0.15f, 0.12f, 0.08f, 0.05f});
        // Two triangles cover the whole of clip space. Texture v runs downwards, so y = 1 goes
        // with v = 0.
        const QuadVertex q[] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0},   {-1, -1, 0.5f, 1, 0, 1},
                                {1, 1, 0.5f, 1, 1, 0},  {1, -1, 0.5f, 1, 1, 1}, {-1, -1, 0.5f, 1, 0, 1}};
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        m_Dev->BeginScene();
        Draw(m_QuadDecl, q, sizeof(q), sizeof(QuadVertex));
        m_Dev->EndScene();
        PresentDrawn(m_Dev);
        return 1;
    }

    // The lit cube, close enough to fill much of the frame.
    int Cube(const Programs& p)
    {
        m_Dev->SetVertexShader(p.vs);
        m_Dev->SetPixelShader(p.ps);
        m_Dev->SetTexture(0, m_Tex);
        // Culling is off, so the depth test alone decides which faces are seen. That is why this
        // pass clears the depth buffer too.
        m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // In the matrix below each group of four is one register, dotted with (x, y, z, 1). The
        // cube's centre gets w = 3, its distance, and the 0.75 is 480/640, which keeps the cube
        // from being stretched sideways.
        float c = std::cos(0.6f), s = std::sin(0.6f);
        // Column-major: world turned about y, then a projection that puts the cube 3 units away.
        Set(m_Dev, p, true, "TWorldViewProjection",
            {c * 0.75f, 0, s * 0.75f, 0, 0, 1, 0, 0, -s * 1.1f, 0, c * 1.1f, 3.0f, -s, 0, c, 3.0f});
        // Three registers only. In the hand-written program they are 4 to 6, and a fourth would
        // reach register 7, where LightDirection lives.
        Set(m_Dev, p, true, "TWorld", {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0});
        Set(m_Dev, p, true, "LightDirection", {0.4f, 0.8f, -0.45f, 0});
        Set(m_Dev, p, true, "LightColor", {0.9f, 0.85f, 0.7f, 1});
        Set(m_Dev, p, true, "TAmbientColor", {0.15f, 0.18f, 0.25f, 1});
        std::vector<CubeVertex> v;
        // For each face, its outward normal and then the two axes that span it.
        const float faces[6][3][3] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                                      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
        for (const auto& f : faces)
        {
            // A corner is normal + a * first axis + b * second axis, with a and b at -1 or 1. On
            // the first face corner(-1, -1) is (-1, -1, -1) with texture coordinate (0, 1).
            auto corner = [&](float a, float b)
            {
                return CubeVertex{f[0][0] + a * f[1][0] + b * f[2][0], f[0][1] + a * f[1][1] + b * f[2][1],
                                  f[0][2] + a * f[1][2] + b * f[2][2], f[0][0], f[0][1], f[0][2], (a + 1) * 0.5f,
                                  (1 - b) * 0.5f};
            };
            CubeVertex a = corner(-1, -1), b = corner(1, -1), cc = corner(1, 1), d = corner(-1, 1);
            // Two triangles sharing the diagonal from a to cc: six vertices a face, 36 for the
            // cube.
            v.insert(v.end(), {a, b, cc, a, cc, d});
        }
        // CubeFrame passes this same colour to Agree. If they differed, the background would be
        // counted as drawn pixels.
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        m_Dev->BeginScene();
        Draw(m_CubeDecl, v.data(), v.size() * sizeof(CubeVertex), sizeof(CubeVertex));
        m_Dev->EndScene();
        PresentDrawn(m_Dev);
        return 1;
    }

    // The last frame Present showed.
    std::vector<uint32_t> Frame() const { return m_Dev->PresentedFrame(); }

    // Whether two frames agree within a step of rounding in every channel, and how many pixels
    // differ from the clear colour (a frame that drew nothing is not a frame).
    static bool Agree(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t clear, size_t& drawn)
    {
        // Reset before any return. When the frames disagree the count stops at the first bad
        // pixel, so it means something only if the result is true.
        drawn = 0;
        if (a.size() != b.size() || a.empty())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            // The shifts 0, 8 and 16 cover the three colour channels; alpha is left out, here and
            // in the count below.
            for (int shift = 0; shift < 24; shift += 8)
            {
                const int ca = int((a[i] >> shift) & 0xFF), cb = int((b[i] >> shift) & 0xFF);
                // The tolerance is two levels of 255: 100 against 102 agrees, 100 against 103 does
                // not.
                if (std::abs(ca - cb) > 2)
                    return false;
            }
            drawn += (a[i] & 0xFFFFFFu) != (clear & 0xFFFFFFu);
        }
        return true;
    }

private:
    // Uploads the vertices into a new buffer on each call, so both programs carry the same cost in
    // the ratio. The count of triangles comes from the sizes: 144 / 24 / 3 = 2 for the quad, 1152
    // / 32 / 3 = 12 for the cube.
    void Draw(IDirect3DVertexDeclaration9* decl, const void* data, size_t bytes, uint32_t stride)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        m_Dev->CreateVertexBuffer(uint32_t(bytes), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, data, bytes);
        vb->Unlock();
        m_Dev->SetVertexDeclaration(decl);
        m_Dev->SetStreamSource(0, vb, 0, stride);
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(bytes / stride / 3));
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DTexture9* m_Tex = nullptr;
    IDirect3DVertexDeclaration9* m_QuadDecl = nullptr;
    IDirect3DVertexDeclaration9* m_CubeDecl = nullptr;
    // Holds the one reference to each shader that Compiled and Assembled create, until the
    // destructor releases them.
    std::vector<IUnknown*> m_Keep;
};

// The frames draw on every core of a shared machine: the median of three ratios.
template <class A, class B> double MedianRatio(A ours, B base)
{
    // Sorting puts the median in the middle, so a single disturbed measurement has no effect:
    // 1.10, 1.90 and 1.12 give 1.12.
    double r[3];
    for (double& x : r)
        x = vbench::RatioOfPasses(ours, base);
    std::sort(r, r + 3);
    return r[1];
}

void GaussPass(benchmark::State& state)
{
    Scene scene;
    std::vector<D3DXMACRO> nine = {{"NUM_TEXCOORDS", "1"}, {"VERTEX_COLORS_ENABLED", ""}, {nullptr, nullptr}};
    Scene::Programs compiled = scene.Compiled("BlurGauss.vsh", "BlurGauss.psh", nine);
    Scene::Programs written = scene.Assembled(HlslDemo::kGaussVsAsm, HlslDemo::kGaussPsAsm, {{"Sizes", 0}},
                                              {{"CentreWeight", 0}, {"SideWeights", 1}});
    if (!compiled.vs || !written.vs)
    {
        state.SkipWithError("programs missing");
        return;
    }
    scene.Gauss(written);
    // A copy, taken before the next pass presents another frame in its place.
    const std::vector<uint32_t> handFrame = scene.Frame();
    scene.Gauss(compiled);
    size_t drawn = 0;
    // Agree runs first and fills in drawn, which the second test relies on. Two blank frames would
    // agree with each other, so at least 1000 of the 307200 pixels must differ from the clear
    // colour.
    if (!Scene::Agree(scene.Frame(), handFrame, 0xFF000000u, drawn) || drawn < 1000)
    {
        state.SkipWithError("the compiled and hand-written programs draw other frames, or nothing");
        return;
    }
    for (auto _ : state)
        scene.Gauss(compiled);
    state.counters["pixels_drawn"] = double(drawn);
    const double ratio = MedianRatio([&] { scene.Gauss(compiled); }, [&] { scene.Gauss(written); });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.2);
}

void CubeFrame(benchmark::State& state)
{
    Scene scene;
    // No macros, but the list still needs its terminator.
    Scene::Programs compiled = scene.Compiled("Cube.vsh", "Cube.psh", {{nullptr, nullptr}});
    // The registers follow from the sizes: the full matrix takes 0 to 3, TWorld 4 to 6, and the
    // light and ambient values one each from 7. The pixel program has no constants to set.
    Scene::Programs written = scene.Assembled(HlslDemo::kCubeVsAsm, HlslDemo::kCubePsAsm,
                                              {{"TWorldViewProjection", 0},
                                               {"TWorld", 4},
                                               {"LightDirection", 7},
                                               {"LightColor", 8},
                                               {"TAmbientColor", 9}},
                                              {});
    if (!compiled.vs || !written.vs)
    {
        state.SkipWithError("programs missing");
        return;
    }
    scene.Cube(written);
    const std::vector<uint32_t> handFrame = scene.Frame();
    scene.Cube(compiled);
    size_t drawn = 0;
    if (!Scene::Agree(scene.Frame(), handFrame, 0xFF102030u, drawn) || drawn < 1000)
    {
        state.SkipWithError("the compiled and hand-written programs draw other frames, or nothing");
        return;
    }
    for (auto _ : state)
        scene.Cube(compiled);
    state.counters["pixels_drawn"] = double(drawn);
    const double ratio = MedianRatio([&] { scene.Cube(compiled); }, [&] { scene.Cube(written); });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.2);
}

} // namespace

BENCHMARK(CompileDemoShaders)->Unit(benchmark::kMillisecond);
BENCHMARK(GaussPass)->Unit(benchmark::kMillisecond);
BENCHMARK(CubeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
