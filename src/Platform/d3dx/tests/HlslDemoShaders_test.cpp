// The demo data's shader files: every macro set their feature keys give compiles within its
// profile, and the cube and blur programs draw what checked-in images and hand-written
// assembly versions of the same programs draw.
#include "../../gpu/tests/PngImage.h"
#include "HlslDemoAssembly.h"
#include "HlslRun.h"
#include "Platform/gpu/Device3D.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
using HlslTest::Compile;
using HlslTest::Compiled;

// Reads the file in binary so the text keeps its line ends as stored. A file that cannot be opened
// gives an empty string, not an error, so a caller that cares must check for it, as the first test
// does.
std::string ShaderFile(const std::string& name)
{
    std::ifstream f(std::string(VESK_SOURCE_DIR) + "/tools/databuilder/shaders/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The target named by the "<version: ...>" token in the first 384 bytes.
std::string TargetOf(const std::string& text)
{
    std::string head = text.substr(0, 384);
    size_t a = head.find("<version:");
    // When the opening token is absent, a is npos, and a search that starts at npos also returns
    // npos, so the check below covers both cases. A closing bracket beyond byte 384 counts as
    // missing too.
    size_t b = head.find('>', a);
    if (a == std::string::npos || b == std::string::npos)
        return {};
    // 9 is the length of "<version:". For "<version: vs_2_0>" at offset 0, b is 16, so 7
    // characters are taken, " vs_2_0", and the next line strips the leading space. Spaces before
    // the bracket would stay in the name.
    std::string v = head.substr(a + 9, b - a - 9);
    v.erase(0, v.find_first_not_of(' '));
    return v;
}

// Owns the macro strings that the compiler's array points to. List() copies only the pointers, so
// the set must outlive the returned vector, and defs must not change while that vector is in use.
struct MacroSet
{
    std::vector<std::pair<std::string, std::string>> defs;
    std::vector<D3DXMACRO> List() const
    {
        std::vector<D3DXMACRO> m;
        for (const auto& d : defs)
            m.push_back({d.first.c_str(), d.second.c_str()});
        // D3DX finds the end of a macro array by this null entry; without it the compiler would
        // read past the vector.
        m.push_back({nullptr, nullptr});
        return m;
    }
};

TEST(HlslDemoShaders, EveryFileNamesItsTargetAndCompiles)
{
    const char* files[] = {"Default.vsh",     "PostProcessOffsets.vsh", "PostProcessBlur.psh",
                           "BlurGauss.vsh",   "BlurGauss.psh",          "Downsample4x.vsh",
                           "Downsample4x.psh", "Cube.vsh",              "Cube.psh"};
    for (const char* f : files)
    {
        std::string text = ShaderFile(f);
        ASSERT_FALSE(text.empty()) << f;
        std::string target = TargetOf(text);
        ASSERT_FALSE(target.empty()) << f;
        // The first letter of the target picks the entry point: "vs_2_0" compiles VS, and a target
        // that does not start with v compiles PS. No macros are passed, so this checks the files
        // with their defaults.
        Compiled c = Compile(text, target[0] == 'v' ? "VS" : "PS", target.c_str());
        EXPECT_TRUE(c.Ok()) << f << "\n" << c.errors;
        // The seed is the target on a line of its own, followed by the source. The check above is
        // an EXPECT, so this runs for a program that failed to compile as well.
        HlslTest::WriteSeed("hlsl_compile", std::string("demo_") + f, target + "\n" + text);
    }
}

TEST(HlslDemoShaders, DefaultVertexProgramCompilesForItsKeys)
{
    // The features the program reads, in every combination; the flags it does not read are
    // all set once on top.
    std::string text = ShaderFile("Default.vsh");
    const char* switches[] = {"FOG_ENABLED", "LIGHTING_ENABLED", "VERTEX_COLORS_ENABLED", "SPECULAR_ENABLED",
                              "AMBIENT_ENABLED"};
    int compiled = 0;
    size_t longest = 0;
    // Each value of bits is one subset of the five switches. With 4 skin counts and two choices
    // each for point lights, directional lights and texture coordinates, that makes 32 * 4 * 8 =
    // 1024 compiles.
    for (int bits = 0; bits < 32; ++bits)
        for (int skin = 1; skin <= 4; ++skin)
            for (int points = 0; points <= 2; points += 2)
                for (int dirs = 0; dirs <= 2; dirs += 2)
                    for (int sets = 0; sets <= 2; sets += 2)
                    {
                        MacroSet m;
                        // Zero lights leaves the macro undefined, while NUM_TEXCOORDS below is
                        // always defined, even as 0. The same holds for SKIN_BONES, which appears
                        // only from 2 upwards.
                        if (points)
                            m.defs.push_back({"NUM_POINTLIGHTS", std::to_string(points)});
                        if (dirs)
                            m.defs.push_back({"NUM_DIRLIGHTS", std::to_string(dirs)});
                        m.defs.push_back({"NUM_TEXCOORDS", std::to_string(sets)});
                        // Bit s stands for switches[s]: bits = 5 defines FOG_ENABLED and
                        // VERTEX_COLORS_ENABLED. Their value is empty, so they suit tests for
                        // being defined.
                        for (int s = 0; s < 5; ++s)
                            if (bits & (1 << s))
                                m.defs.push_back({switches[s], ""});
                        if (skin > 1)
                            m.defs.push_back({"SKIN_BONES", std::to_string(skin)});
                        // The extra flags go in only with all five switches on and four bones, so
                        // 8 of the 1024 compiles carry them.
                        if (bits == 31 && skin == 4)
                            for (const char* other : {"BATCHING_ENABLED", "INTENSITY_ENABLED", "AMBIENT_CUBE",
                                                      "SPHERICAL_HARMONICS", "DEFORM_ENABLED", "BUMP_ENABLED",
                                                      "SHADOWS_ENABLED", "PARALLAX_ENABLED"})
                                m.defs.push_back({other, ""});
                        m.defs.push_back({"BONES_PALETTE_SIZE", "26"});
                        std::vector<D3DXMACRO> list = m.List();
                        Compiled c = Compile(text, "VS", "vs_2_0", list.data());
                        // ASSERT ends the test at the first failing set, so the message names one
                        // combination instead of repeating the same error up to a thousand times.
                        ASSERT_TRUE(c.Ok()) << "bits " << bits << " skin " << skin << " lights " << points << "/"
                                            << dirs << " sets " << sets << "\n"
                                            << c.errors;
                        longest = std::max(longest, HlslTest::InstructionCount(c.tokens));
                        ++compiled;
                    }
    // Guards the loops themselves: a changed range or step that drops combinations fails here.
    // Update the product together with the loops.
    EXPECT_EQ(compiled, 32 * 4 * 8);
    // vs_2_0 allows 256 instruction slots, so the longest variant has to stay within that.
    EXPECT_LE(longest, 256u);
}

TEST(HlslDemoShaders, BlurProgramsCompileForTheirKeys)
{
    // The Gaussian programs' keys: 9 or 5 taps, horizontal or vertical.
    std::string vs = ShaderFile("BlurGauss.vsh"), ps = ShaderFile("BlurGauss.psh");
    // The keys borrow general feature names: here VERTEX_COLORS_ENABLED selects nine taps and
    // DEFORM_ENABLED the vertical direction. Neither has its usual meaning in this program.
    for (bool nine : {false, true})
        for (bool vertical : {false, true})
        {
            MacroSet m;
            m.defs.push_back({"NUM_TEXCOORDS", "1"});
            if (nine)
                m.defs.push_back({"VERTEX_COLORS_ENABLED", ""});
            if (vertical)
                m.defs.push_back({"DEFORM_ENABLED", ""});
            m.defs.push_back({"BONES_PALETTE_SIZE", "26"});
            std::vector<D3DXMACRO> list = m.List();
            Compiled c = Compile(vs, "VS", "vs_2_0", list.data());
            EXPECT_TRUE(c.Ok()) << c.errors;
        }
    // The pixel program names the vertical direction by another key, EMISSIVECOLOR_ENABLED.
    // DETAIL_ENABLED is set in all four compiles, so only direction and profile vary.
    for (bool vertical : {false, true})
        for (const char* model : {"ps_2_0", "ps_2_a"})
        {
            MacroSet m;
            m.defs.push_back({"SHADER_MODEL", "2"});
            m.defs.push_back({"DETAIL_ENABLED", ""});
            if (vertical)
                m.defs.push_back({"EMISSIVECOLOR_ENABLED", ""});
            std::vector<D3DXMACRO> list = m.List();
            Compiled c = Compile(ps, "PS", model, list.data());
            EXPECT_TRUE(c.Ok()) << c.errors;
        }
}

// ------------------------------------------------------------------------------- drawing

struct CubeVertex
{
    // The order and sizes are tied to kCubeDecl: position at byte 0, normal at 12, texture
    // coordinates at 24, 32 bytes in all. Change both together, because Draw() uses sizeof as the
    // stride.
    float x, y, z, nx, ny, nz, u, v;
};
struct QuadVertex
{
    // Matches kQuadDecl: a four-float position at byte 0 and texture coordinates at 16, with a
    // stride of 24. The position is already in clip space, so w is given explicitly.
    float x, y, z, w, u, v;
};

const D3DVERTEXELEMENT9 kCubeDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};
const D3DVERTEXELEMENT9 kQuadDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// Draws one scene with either version of a program. UseHlsl() or UseAsm() must come first: it
// binds the shaders and fills the name-to-register tables. DrawCube() or DrawGauss() then sets
// constants by name through those tables, which lets the same drawing code serve both versions
// although their registers may differ.
class DemoDraw : public ::testing::Test
{
protected:
    static constexpr uint32_t kW = 160, kH = 120;

    void SetUp() override
    {
        // Installed before the device is created and taken out in TearDown() only after the device
        // is released, so it is in place for the device's whole life.
        Vesk::Gpu::InstallShaderMachine();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kW;
        pp.BackBufferHeight = kH;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // The cube draw turns culling off and leaves hidden faces to the depth test, which
        // Direct3D 9 enables by default when the device has an automatic depth buffer.
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
        m_Texture = Checker();
    }

    void TearDown() override
    {
        // A device holds references to what is bound to it. Unbinding first lets the releases
        // below drop the last ones, so that the device's own count can reach zero.
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetVertexDeclaration(nullptr);
        m_Dev->SetVertexShader(nullptr);
        m_Dev->SetPixelShader(nullptr);
        for (auto it = m_Keep.rbegin(); it != m_Keep.rend(); ++it)
            (*it)->Release();
        // Doubles as a leak check: a resource created by a test but neither released nor put in
        // m_Keep can keep the device's count above zero.
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    // Makes a pattern with sharp edges, where errors in filtering or tap positions show. The
    // texture belongs to m_Keep; the returned pointer carries no reference of its own.
    IDirect3DTexture9* Checker()
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_Dev->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
            {
                // Columns 13 to 17 form a band that overrides the checks. Elsewhere the cells are
                // 4 texels wide: at (5, 0), 1 ^ 0 is odd and gives the light colour; at (4, 4), 1
                // ^ 1 is 0 and gives the dark one.
                bool band = x > 12 && x < 18;
                uint32_t c = band ? 0xFFF0C030u : (((x / 4) ^ (y / 4)) & 1) ? 0xFFE0E0E0u : 0xFF305090u;
                // Pitch counts bytes and may exceed 32 * 4, so the row offset comes from it and
                // not from the width.
                static_cast<uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x] = c;
            }
        t->UnlockRect(0);
        m_Keep.push_back(t);
        return t;
    }

    // Binds programs from HLSL (the demo files) or from assembly.
    void UseHlsl(const char* vsFile, const char* psFile, const D3DXMACRO* vsMacros = nullptr)
    {
        // The macros reach the vertex program only; the pixel program is always compiled with its
        // defaults here.
        Compiled vs = Compile(ShaderFile(vsFile), "VS", "vs_2_0", vsMacros);
        Compiled ps = Compile(ShaderFile(psFile), "PS", "ps_2_0");
        ASSERT_TRUE(vs.Ok()) << vs.errors;
        ASSERT_TRUE(ps.Ok()) << ps.errors;
        // The registers are read back from the compiled tokens, so the tests do not depend on
        // where the compiler places a constant.
        m_VsTable = Registers(vs.tokens);
        m_PsTable = Registers(ps.tokens);
        Bind(vs.tokens, ps.tokens);
    }

    // Assembly text brings no table of constant names, so the caller supplies the register of each
    // name. The maps must agree with the registers used in HlslDemoAssembly.h.
    void UseAsm(const char* vs, const char* ps, std::map<std::string, uint32_t> vsRegs,
                std::map<std::string, uint32_t> psRegs)
    {
        Bind(Assemble(vs), Assemble(ps));
        m_VsTable = std::move(vsRegs);
        m_PsTable = std::move(psRegs);
    }

    static std::map<std::string, uint32_t> Registers(const std::vector<uint32_t>& tokens)
    {
        std::map<std::string, uint32_t> r;
        ID3DXConstantTable* t = nullptr;
        // Tokens without a constant table give an empty map, and SetV() and SetP() then set
        // nothing.
        if (D3DXGetShaderConstantTable(tokens.data(), &t) != D3D_OK)
            return r;
        D3DXCONSTANTTABLE_DESC d{};
        t->GetDesc(&d);
        for (uint32_t i = 0; i < d.Constants; ++i)
        {
            D3DXCONSTANT_DESC cd{};
            uint32_t one = 1;
            t->GetConstantDesc(t->GetConstant(nullptr, i), &cd, &one);
            // The name belongs to the table, so it is copied into the map's key before the table
            // is released.
            r[cd.Name] = cd.RegisterIndex;
        }
        t->Release();
        return r;
    }

    static std::vector<uint32_t> Assemble(const char* text)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXAssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &code, &errors);
        // A failure is reported with the assembler's text but does not stop here: with no code
        // buffer the function returns an empty vector.
        EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        std::vector<uint32_t> t;
        if (code)
        {
            // The buffer size is in bytes and a shader token takes four.
            t.resize(code->GetBufferSize() / 4);
            std::memcpy(t.data(), code->GetBufferPointer(), t.size() * 4);
            code->Release();
        }
        if (errors)
            errors->Release();
        return t;
    }

    void Bind(const std::vector<uint32_t>& vs, const std::vector<uint32_t>& ps)
    {
        IDirect3DVertexShader9* v = nullptr;
        IDirect3DPixelShader9* p = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexShader(vs.data(), &v), D3D_OK);
        ASSERT_EQ(m_Dev->CreatePixelShader(ps.data(), &p), D3D_OK);
        // The references go to m_Keep, so a program replaced by a later Bind() stays alive until
        // TearDown().
        m_Keep.push_back(v);
        m_Keep.push_back(p);
        m_Dev->SetVertexShader(v);
        m_Dev->SetPixelShader(p);
    }

    void SetV(const char* name, const std::vector<float>& values)
    {
        auto it = m_VsTable.find(name);
        // A name absent from the table is skipped, since a compiler leaves out constants that a
        // program does not use. A register holds four floats, so the 12 values of TWorld fill
        // three registers and the length should be a multiple of 4.
        if (it != m_VsTable.end())
            m_Dev->SetVertexShaderConstantF(it->second, values.data(), uint32_t(values.size() / 4));
    }
    void SetP(const char* name, const std::vector<float>& values)
    {
        auto it = m_PsTable.find(name);
        if (it != m_PsTable.end())
            m_Dev->SetPixelShaderConstantF(it->second, values.data(), uint32_t(values.size() / 4));
    }

    // V must have the layout that declElems describes. Vertices are taken three at a time without
    // an index buffer, so the cube's 36 make 12 triangles.
    template <class V> void Draw(const D3DVERTEXELEMENT9* declElems, const std::vector<V>& verts)
    {
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(declElems, &decl), D3D_OK);
        m_Keep.push_back(decl);
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), D3DUSAGE_WRITEONLY, 0,
                                            D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        m_Keep.push_back(vb);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(V));
        vb->Unlock();
        m_Dev->SetVertexDeclaration(decl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(V));
        ASSERT_EQ(m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(verts.size() / 3)), D3D_OK);
    }

    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return m_Dev->PresentedFrame();
    }

    static int MaxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        // Images of different size start at 255, the largest possible difference, so they fail any
        // tolerance used here. Only the three low bytes are compared and alpha is ignored:
        // 0x00102030 against 0x00112230 differs by 1, 2 and 0, which gives 2.
        int worst = a.size() == b.size() ? 0 : 255;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int s : {0, 8, 16})
                worst = std::max(worst, std::abs(int((a[i] >> s) & 255) - int((b[i] >> s) & 255)));
        return worst;
    }

    // Against the checked-in image (VESK_UPDATE_HLSL_REFERENCES=1 writes it anew: look at it
    // before committing it).
    void ExpectReference(const char* name, const std::vector<uint32_t>& frame)
    {
        std::string path = std::string(VESK_SOURCE_DIR) + "/src/Platform/d3dx/tests/data/" + name + ".png";
        const char* update = std::getenv("VESK_UPDATE_HLSL_REFERENCES");
        // Only the exact value "1" writes the image. That run compares nothing, so it passes
        // whenever the file can be written.
        if (update && std::strcmp(update, "1") == 0)
        {
            ASSERT_TRUE(GpuTest::WritePng(path, frame, kW, kH)) << path;
            return;
        }
        std::vector<uint32_t> ref;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(GpuTest::ReadPng(path, ref, w, h)) << "missing reference " << path;
        // The dimensions are checked separately because a 120 by 160 image has as many pixels as a
        // 160 by 120 one and would pass the size test in MaxDifference().
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        EXPECT_LE(MaxDifference(frame, ref), 2) << name;
    }

    std::vector<uint32_t> DrawCube()
    {
        // Both draw methods start with a full clear, because with the discard swap effect the back
        // buffer's contents are undefined after a Present.
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Dev->SetTexture(0, m_Texture);
        m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        // World: a turn about y and x; view-projection: perspective 4 units away.
        float ay = 0.6f, ax = 0.45f;
        float world[4][4] = {{std::cos(ay), 0, -std::sin(ay), 0}, {0, 1, 0, 0}, {std::sin(ay), 0, std::cos(ay), 0}, {0, 0, 0, 1}};
        float rx[4][4] = {{1, 0, 0, 0}, {0, std::cos(ax), std::sin(ax), 0}, {0, -std::sin(ax), std::cos(ax), 0}, {0, 0, 0, 1}};
        // Vectors are rows here, so world * rx turns about y first and then about x. Swapping the
        // factors would change the picture.
        float w[4][4] = {};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    w[i][j] += world[i][k] * rx[k][j];
        // ys is the cotangent of half the vertical field of view, which is 1 radian. xs is scaled
        // by 120 / 160 = 0.75 so that the cube is not stretched on the wide target.
        float ys = 1.0f / std::tan(0.5f), xs = ys * float(kH) / float(kW), zn = 1, zf = 10;
        // The move by 4 along z is folded into the last row, so w = z + 4. A point at z = -3 is at
        // distance 1 and gets depth 0; one at z = 6 gets 10 / 10 = 1. The cube's corners lie
        // within 1.74 of the origin, well inside that range.
        float proj[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, 4 * zf / (zf - zn) - zn * zf / (zf - zn), 4}};
        float wvp[4][4] = {};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    wvp[i][j] += w[i][k] * proj[k][j];
        // The programs take one dot product per register, so each register must hold a column of
        // the row-vector matrix. Walking j outside and i inside writes the transpose.
        std::vector<float> cols, worldCols;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                cols.push_back(wvp[i][j]);
        // Three columns are enough: the fourth is 0, 0, 0, 1. A fourth register would also
        // overwrite c7, the light direction in the assembly version.
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                worldCols.push_back(w[i][j]);
        SetV("TWorldViewProjection", cols);
        SetV("TWorld", worldCols);
        float l[3] = {0.4f, 0.8f, -0.45f};
        // The light needs unit length, since the program uses its dot product with the unit normal
        // directly as the brightness.
        float len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        SetV("LightDirection", {l[0] / len, l[1] / len, l[2] / len, 0});
        SetV("LightColor", {0.9f, 0.85f, 0.7f, 1});
        SetV("TAmbientColor", {0.15f, 0.18f, 0.25f, 1});
        std::vector<CubeVertex> v;
        // Each face gives its normal, then the directions in which s and t grow.
        const float faces[6][3][3] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                                      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
        for (const auto& f : faces)
        {
            // The normal is also the face's centre, so the cube has a half side of 1. For the
            // first face, corner(-1, -1) is (-1, -1, -1) with u = 0 and v = 1; v falls as t rises.
            auto corner = [&](float s, float t)
            {
                return CubeVertex{f[0][0] + s * f[1][0] + t * f[2][0], f[0][1] + s * f[1][1] + t * f[2][1],
                                  f[0][2] + s * f[1][2] + t * f[2][2], f[0][0], f[0][1], f[0][2],
                                  (s + 1) * 0.5f, (1 - t) * 0.5f};
            };
            // Corners are not shared between faces, because each face needs its own normal. Six
            // vertices, with a and c repeated, make two triangles.
            CubeVertex a = corner(-1, -1), b = corner(1, -1), c = corner(1, 1), d = corner(-1, 1);
            v.insert(v.end(), {a, b, c, a, c, d});
        }
        Draw(kCubeDecl, v);
        return Frame();
    }

    std::vector<uint32_t> DrawGauss()
    {
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        m_Dev->SetTexture(0, m_Texture);
        m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        // The outer taps reach 4 texels to the side. Clamping repeats the edge texel there, where
        // wrapping would bring in colour from the opposite edge.
        m_Dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m_Dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        // The blur's constants: c0 sizes, weights of 9 taps with sigma 2.7.
        SetV("Sizes", {-1.0f / kW, 1.0f / kH, 1.0f / 32, 1.0f / 32});
        float w[5], sum = 0;
        for (int i = 0; i < 5; ++i)
        {
            w[i] = std::exp(-float(i * i) / (2 * 2.7f * 2.7f));
            // The centre counts once and each side weight twice, for left and right, so the nine
            // weights add up to 1 and brightness is kept. The sum is about 6.134, giving 0.163 for
            // the centre and 0.054 for the outermost taps.
            sum += i ? 2 * w[i] : w[i];
        }
        SetP("CentreWeight", {w[0] / sum, 0, 0, 0});
        SetP("SideWeights", {w[1] / sum, w[2] / sum, w[3] / sum, w[4] / sum});
        std::vector<QuadVertex> q = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0},   {-1, -1, 0.5f, 1, 0, 1},
                                     {1, 1, 0.5f, 1, 1, 0},  {1, -1, 0.5f, 1, 1, 1}, {-1, -1, 0.5f, 1, 0, 1}};
        Draw(kQuadDecl, q);
        return Frame();
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DTexture9* m_Texture = nullptr;
    // Holds one reference to each resource the fixture creates, in order of creation; TearDown()
    // releases them in reverse.
    std::vector<IUnknown*> m_Keep;
    std::map<std::string, uint32_t> m_VsTable, m_PsTable;
};

TEST_F(DemoDraw, CubeMatchesItsImageAndTheAssemblyVersion)
{
    UseHlsl("Cube.vsh", "Cube.psh");
    std::vector<uint32_t> compiled = DrawCube();
    ExpectReference("hlsl_cube", compiled);
    // The pixel map is empty because that program defines its constants in its own text. UseAsm()
    // replaces both tables, so no register from the compiled version carries over.
    UseAsm(HlslDemo::kCubeVsAsm, HlslDemo::kCubePsAsm,
           {{"TWorldViewProjection", 0}, {"TWorld", 4}, {"LightDirection", 7}, {"LightColor", 8}, {"TAmbientColor", 9}},
           {});
    std::vector<uint32_t> written = DrawCube();
    // The limit is tighter than the 2 allowed against the stored image, since both frames come
    // from the same device in the same run.
    EXPECT_LE(MaxDifference(compiled, written), 1);
}

TEST_F(DemoDraw, GaussianBlurMatchesItsImageAndTheAssemblyVersion)
{
    // Selects nine taps, the number the assembly version has. The vertical key is left out, as
    // that version blurs horizontally.
    const D3DXMACRO nine[] = {{"NUM_TEXCOORDS", "1"}, {"VERTEX_COLORS_ENABLED", ""}, {nullptr, nullptr}};
    UseHlsl("BlurGauss.vsh", "BlurGauss.psh", nine);
    std::vector<uint32_t> compiled = DrawGauss();
    ExpectReference("hlsl_blur_gauss", compiled);
    UseAsm(HlslDemo::kGaussVsAsm, HlslDemo::kGaussPsAsm, {{"Sizes", 0}}, {{"CentreWeight", 0}, {"SideWeights", 1}});
    std::vector<uint32_t> written = DrawGauss();
    EXPECT_LE(MaxDifference(compiled, written), 1);
}

} // namespace
