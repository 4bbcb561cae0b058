// The OpenGL draw back-end against the software rasteriser: the same calls on two devices, one
// drawing through Mesa's OpenGL headless, give frames that agree within a tolerance; what the
// back-end cannot draw falls back to the rasteriser with a warning.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DrawBackend.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/PictureDifference.h"
#include "GlScene.h"
#include "ShaderAssembly.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace GpuTest;
using namespace GlTest;

using SceneFn = std::function<void(Scene&)>;

// Draws the scene on both devices and compares the presented frames. Unless `declines`, every
// draw of the OpenGL device must be its own (a draw it left to the rasteriser would agree too).
void ExpectBothAgree(const char* name, const SceneFn& draw, bool s3tc = true, bool declines = false)
{
    // `draw` is run twice, on a fresh scene each time, so it must build everything it needs from
    // the scene it is given and keep nothing between the calls. Each scene has its own block, so
    // the software device is gone before the OpenGL one is made.
    std::vector<uint32_t> soft, gl;
    {
        Scene s(false);
        draw(s);
        soft = s.Frame();
    }
    {
        Scene s(true, s3tc);
        // A failure and not a skip: the callers have already passed SKIP_WITHOUT_GL, so a missing
        // back-end here means that creating it went wrong.
        if (!s.Gl())
        {
            ADD_FAILURE() << "no OpenGL back-end: " << s.Reason();
            return;
        }
        draw(s);
        gl = s.Frame();
        // The counts are read after the frame and while the scene still lives, since they belong
        // to the back-end of its device.
        const Vesk::Gpu::Gl::BackendCounts counts = Vesk::Gpu::Gl::Counts(s.dev->DrawBackend());
        // Equal pictures alone prove little, because a declined draw is done by the very
        // rasteriser it is compared with. So a normal scene must decline nothing, and a fallback
        // scene must decline at least one draw.
        if (!declines)
            EXPECT_EQ(counts.declined, 0u) << name << ": draws left to the rasteriser";
        else
            EXPECT_GT(counts.declined, 0u) << name << ": nothing was left to the rasteriser";
    }
    // The comparison allows a tolerance; on failure the description is printed with the frame
    // width, so that positions can be told from the flat pixel lists.
    const Vesk::Gpu::Gl::PictureDifference d = Vesk::Gpu::Gl::ComparePictures(soft, gl);
    EXPECT_TRUE(d.Agree()) << name << ", software against OpenGL: "
                           << Vesk::Gpu::Gl::Describe(d, soft, gl, Scene::kW);
}

TEST(GlBackend, ScenesAgreeWithTheSoftwareDevice)
{
    SKIP_WITHOUT_GL();
    struct Case
    {
        const char* name;
        SceneFn draw;
    };
    // Each case runs on fresh scenes, so it may leave render states, textures and transforms as
    // they are when it ends.
    const Case cases[] = {
        {"clears of rectangles within the scissor",
         [](Scene& s)
         {
             // The rectangles overlap in columns 30 to 39 and rows 20 to 29. This clear comes
             // before the scissor is switched on and so is not cut by it.
             const RECT rects[2] = {{4, 4, 40, 30}, {30, 20, 90, 60}};
             s.dev->Clear(2, rects, D3DCLEAR_TARGET, 0xFFC08040, 1.0f, 0);
             const RECT scissor = {50, 0, 70, 64};
             s.dev->SetScissorRect(&scissor);
             s.dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
             // No rectangles means the whole target, which the scissor then cuts to columns 50 to
             // 69. Those cross the second rectangle, so a clear that ignored the scissor would
             // wipe both rectangles out.
             s.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF10F010, 1.0f, 0);
         }},
        {"depth-tested cube in perspective, no culling",
         [](Scene& s)
         {
             // The aspect is that of the frame, 96 / 64 = 1.5.
             const D3DMATRIX proj = Perspective(1.0f, float(Scene::kW) / float(Scene::kH), 1.0f, 20.0f);
             const D3DMATRIX world = RotationYX(0.6f, 0.5f, 5.0f);
             s.dev->SetTransform(D3DTS_PROJECTION, &proj);
             s.dev->SetTransform(D3DTS_WORLD, &world);
             // With culling off the far faces are drawn too, so only the depth test can hide them
             // behind the near ones.
             s.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
             DiffuseOnly(s);
             s.World(Cube());
         }},
        {"culled cube, each winding",
         [](Scene& s)
         {
             const D3DMATRIX proj = Perspective(1.0f, float(Scene::kW) / float(Scene::kH), 1.0f, 20.0f);
             s.dev->SetTransform(D3DTS_PROJECTION, &proj);
             DiffuseOnly(s);
             // The depth test is off so that culling alone decides which faces are seen.
             s.dev->SetRenderState(D3DRS_ZENABLE, 0);
             D3DMATRIX world = RotationYX(0.6f, 0.5f, 6.0f);
             // Row 3 holds the translation, as vectors are rows here; the two cubes go to x = -1.5
             // and x = 1.5, side by side.
             world.m[3][0] = -1.5f;
             s.dev->SetTransform(D3DTS_WORLD, &world);
             s.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
             s.World(Cube());
             world.m[3][0] = 1.5f;
             s.dev->SetTransform(D3DTS_WORLD, &world);
             // The opposite culling keeps just the faces the first cube lost, so a back-end with
             // its winding turned over would show the two cubes' faces exchanged.
             s.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
             s.World(Cube());
         }},
        {"blended quads and an alpha-tested checker",
         [](Scene& s)
         {
             DiffuseOnly(s);
             s.Screen(Quad(6, 6, 54, 54, 0xFFFF0000));
             s.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
             s.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             s.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
             // Alpha 0x80 is about 0.5, so over the red quad this gives roughly half red and half
             // green. The quads that follow lie at smaller depths (0.4, 0.3, 0.2), so the depth
             // test lets each over the ones before.
             s.Screen(Quad(30, 18, 78, 60, 0x8000FF00, 0.4f));
             s.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
             // ONE and ONE add the source to the target and clamp: over the clear colour 0x202040,
             // blue becomes 0x40 + 0xC0 = 0x100, held at 0xFF.
             s.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
             s.Screen(Quad(66, 2, 94, 30, 0xFF0000C0, 0.3f));
             s.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
             s.dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             s.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             // The checker's alphas are 0xFF and 0, well to either side of 0x80, so whole cells
             // pass or vanish. The alpha stage below selects the texture's alpha, so the diffuse
             // alpha plays no part in the test.
             s.dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
             s.dev->SetTexture(0, s.Checker(4, 0xFFFFFFFF, 0x00FFFFFF));
             Stage0(s, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                    D3DTA_DIFFUSE);
             s.Screen(Quad(4, 36, 44, 62, 0xFFFFFF00, 0.2f));
         }},
        {"textures filtered, wrapped and mirrored, with a gouraud triangle",
         [](Scene& s)
         {
             s.dev->SetTexture(0, s.Checker(4, 0xFFFFFFFF, 0xFF3060C0));
             Stage0(s, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                    D3DTA_DIFFUSE);
             // Coordinates run to 2 in both directions, so the checker repeats twice each way
             // under the default wrap addressing.
             s.Screen(Quad(2, 2, 46, 30, 0xFFFFFFFF, 0.5f, 2, 2));
             s.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
             s.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
             // Only U is mirrored, and only U runs past 1 in the next quad, so its right half is
             // the left half turned round.
             s.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
             s.Screen(Quad(50, 2, 94, 30, 0xFFFFFF80, 0.5f, 2, 1));
             // Stage 0 still names the texture as an argument while none is bound, so both devices
             // must give an unbound texture the same meaning.
             s.dev->SetTexture(0, nullptr);
             s.Screen({{10, 60, 0.5f, 1, 0xFFFF0000, 0, 0},
                       {48, 32, 0.5f, 1, 0xFF00FF00, 0, 0},
                       {90, 62, 0.5f, 1, 0xFF0000FF, 0, 0}},
                      D3DPT_TRIANGLELIST);
         }},
        {"two stages with the texture factor, temp result and specular added",
         [](Scene& s)
         {
             s.dev->SetTexture(0, s.Checker(2, 0xFF808080, 0xFFFFFFFF));
             s.dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FF4000);
             // MODULATE2X doubles the product and clamps. For the 0x80 texel and factor 0xFF4000,
             // red is about 0.5 x 1 x 2, so full, and green is about 0.5 x 0.25 x 2 = 0.25. The
             // white texel gives green 0.5 and red held at 1.
             Stage0(s, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
                    D3DTA_CURRENT);
             // Blends by the alpha stage 0 left, which is the factor's 0x80: about half the
             // current colour and half the second argument. That argument is the complement of the
             // diffuse, so 0x20A0F0 enters as 0xDF5F0F.
             s.dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
             s.dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
             s.dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE | D3DTA_COMPLEMENT);
             // The alphas add up to 0x80 + 0x40 = 0xC0.
             s.dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_ADD);
             s.dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
             s.dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE);
             s.Screen(Quad(4, 4, 92, 60, 0x4020A0F0));
         }},
        {"stencil marks a square that a later draw keeps to",
         [](Scene& s)
         {
             DiffuseOnly(s);
             s.dev->SetRenderState(D3DRS_STENCILENABLE, 1);
             s.dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
             s.dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
             s.dev->SetRenderState(D3DRS_STENCILREF, 3);
             // Colour writes are off, so the first quad leaves no visible pixels, only the value 3
             // in the stencil over columns 20 to 59 and rows 10 to 49.
             s.dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
             s.Screen(Quad(20, 10, 60, 50, 0xFFFFFFFF));
             s.dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
             // The reference is still 3, so the quad over the whole frame shows only inside the
             // marked square. Both quads lie at one depth, so the second also counts on the
             // default less-or-equal depth test.
             s.dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
             s.dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
             s.Screen(Quad(0, 0, 96, 64, 0xFF40C0FF));
         }},
        {"linear vertex fog on a cube",
         [](Scene& s)
         {
             Camera(s, 0.3f, 0.9f, 5.0f);
             s.dev->SetRenderState(D3DRS_FOGENABLE, 1);
             s.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);
             s.dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
             // Linear fog keeps (end - d) / (end - start) of the colour: at distance 5 that is (7
             // - 5) / 3, about 0.67, and nearer than 4 there is no fog.
             const float start = 4.0f, end = 7.0f;
             // Render states are 32-bit integers, so a float is passed by its bit pattern; a plain
             // conversion would hand over the integer 4 instead.
             s.dev->SetRenderState(D3DRS_FOGSTART, std::bit_cast<uint32_t>(start));
             s.dev->SetRenderState(D3DRS_FOGEND, std::bit_cast<uint32_t>(end));
             s.World(Cube());
         }},
        {"points at fractional positions, one pixel each",
         [](Scene& s)
         {
             DiffuseOnly(s);
             std::vector<ScreenVertex> points;
             // The fractions lie on both sides of one half, so the two devices must round a point
             // to the same pixel. Points start four pixels apart, which leaves gaps where a point
             // that is too large or in the wrong place would show.
             const float fractions[4] = {0.0f, 0.3f, 0.45f, 0.7f};
             for (uint32_t y = 0; y < 16; ++y)
                 for (uint32_t x = 0; x < 24; ++x)
                     points.push_back({float(x * 4) + fractions[x % 4], float(y * 4) + fractions[y % 4], 0.5f,
                                       1, 0xFF000000u | (x * 10) << 16 | (y * 15) << 8 | 0xC0, 0, 0});
             s.Screen(points, D3DPT_POINTLIST);
         }},
        {"a cube cut by two user clip planes in world space",
         [](Scene& s)
         {
             Camera(s, 0.6f, 0.5f, 5.0f);
             s.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
             // A plane keeps the points where ax + by + cz + d is at least 0: the first keeps x >=
             // -0.2 and the second y <= 0.5.
             const float keepRight[4] = {1, 0, 0, 0.2f}, keepLow[4] = {0, -1, 0, 0.5f};
             s.dev->SetClipPlane(0, keepRight);
             s.dev->SetClipPlane(2, keepLow);
             // The mask has one bit for each plane, so 1 | 4 turns on planes 0 and 2. The gap at
             // plane 1 shows a back-end that takes enabled planes for the first ones in a row.
             s.dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 1 | 4);
             s.World(Cube());
         }},
        {"lit without lights: emissive and ambient from material and vertex colour",
         [](Scene& s)
         {
             Camera(s, 0.6f, 0.5f, 5.0f);
             s.dev->SetRenderState(D3DRS_LIGHTING, 1);
             s.dev->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
             // The ambient term takes the vertex colour instead of the material's ambient. With no
             // lights the result is emissive plus ambient light times vertex colour: a full vertex
             // colour gives red 0.1 + 0.5 = 0.6 and green 0.2 + 0.5 = 0.7.
             s.dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
             D3DMATERIAL9 m{};
             m.Emissive = {0.1f, 0.2f, 0.0f, 1.0f};
             // The material's diffuse is multiplied only by light from light sources, so with none
             // it must leave no mark on the picture.
             m.Diffuse = {1, 1, 1, 1};
             s.dev->SetMaterial(&m);
             s.World(Cube());
         }},
        {"a render target drawn, stretched onto the back buffer and sampled",
         [](Scene& s)
         {
             IDirect3DTexture9* rt = nullptr;
             ASSERT_EQ(s.dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                            D3DPOOL_DEFAULT, &rt, nullptr),
                       D3D_OK);
             s.Keep(rt);
             IDirect3DSurface9* level = nullptr;
             rt->GetSurfaceLevel(0, &level);
             IDirect3DSurface9* back = nullptr;
             s.dev->GetBackBuffer(0, 0, 0, &back);
             s.dev->SetRenderTarget(0, level);
             // No depth surface is put back later in this case, so the quad drawn onto the back
             // buffer at the end is not depth tested either.
             s.dev->SetDepthStencilSurface(nullptr);
             s.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000080, 1.0f, 0);
             DiffuseOnly(s);
             // The triangle is lopsided and its corners differ in colour, so a target turned
             // upside down or mirrored on its way through OpenGL would show.
             s.Screen({{2, 2, 0.5f, 1, 0xFFFF0000, 0, 0},
                       {30, 4, 0.5f, 1, 0xFFFFFF00, 0, 0},
                       {4, 28, 0.5f, 1, 0xFF00FF00, 0, 0}},
                      D3DPT_TRIANGLELIST);
             s.dev->SetRenderTarget(0, back);
             // The destination is 32 x 32, the size of the target, so this copy does not scale;
             // the textured quad further on stretches the same pixels to 48 x 56.
             const RECT dst = {4, 4, 36, 36};
             EXPECT_EQ(s.dev->StretchRect(level, nullptr, back, &dst, D3DTEXF_POINT), D3D_OK);
             s.dev->SetTexture(0, rt);
             Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                    D3DTA_CURRENT);
             s.Screen(Quad(44, 4, 92, 60, 0xFFFFFFFF));
             // GetBackBuffer and GetSurfaceLevel each add a reference, which is given back here.
             back->Release();
             level->Release();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectBothAgree(c.name, c.draw);
    }
}

// Each texture format the back-end mirrors, sampled as it is, against the software samplers.
TEST(GlBackend, TextureFormatsAgreeWithTheSoftwareDevice)
{
    SKIP_WITHOUT_GL();
    struct Case
    {
        D3DFORMAT format;
        // The bytes of one texel. They must fit the format, since the filler below steps by them
        // along the row.
        uint32_t bytes;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_A1R5G5B5, 2},
        {D3DFMT_A4R4G4B4, 2}, {D3DFMT_L8, 1},       {D3DFMT_A8L8, 2},   {D3DFMT_A8, 1},
        {D3DFMT_G16R16, 4},   {D3DFMT_R16F, 2},     {D3DFMT_R32F, 4},   {D3DFMT_A32B32G32R32F, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format));
        ExpectBothAgree(
            "texture format",
            [&](Scene& s)
            {
                // Bytes from a fixed pattern, floats as values in [0, 1].
                auto t = s.Texture(8, 8, c.format,
                                   [&](uint32_t x, uint32_t y, uint8_t* row)
                                   {
                                       uint8_t* p = row + x * c.bytes;
                                       // Floats are written as chosen values because arbitrary
                                       // bytes could make infinities or NaNs, which have no useful
                                       // colour to compare.
                                       if (c.format == D3DFMT_R32F || c.format == D3DFMT_A32B32G32R32F)
                                           for (uint32_t k = 0; k < c.bytes / 4; ++k)
                                           {
                                               // Gives tenths from 0.0 to 1.0: x = 1, y = 1, k = 0
                                               // makes 8 % 11, so 0.8. The k * 7 makes the channels
                                               // of one texel differ.
                                               const float f = float((x * 3 + y * 5 + k * 7) % 11) / 10.0f;
                                               std::memcpy(p + 4 * k, &f, 4);
                                           }
                                       else if (c.format == D3DFMT_R16F)
                                       {
                                           // Halves of k / 8: exponent and mantissa made by hand.
                                           const uint16_t halves[4] = {0x0000, 0x3000, 0x3800, 0x3C00};
                                           std::memcpy(p, &halves[(x + y) % 4], 2);
                                       }
                                       else
                                           for (uint32_t k = 0; k < c.bytes; ++k)
                                               p[k] = uint8_t(x * 37 + y * 91 + k * 53);
                                   });
                s.dev->SetTexture(0, t);
                // Stage 0 passes the texel through unchanged, so the diffuse colour cannot hide a
                // difference between the samplers.
                Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                       D3DTA_CURRENT);
                // Alpha shown as the colour of a second quad.
                s.Screen(Quad(0, 0, 48, 64, 0xFFFFFFFF));
                // Replicates the texel's alpha into red, green and blue, so a wrong alpha shows as
                // a wrong grey in the right half of the frame. For an alpha-only format this is
                // where the content appears.
                s.dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
                s.Screen(Quad(48, 0, 96, 64, 0xFFFFFFFF));
            });
    }
}

// DXT1 blocks made by hand, sent compressed where the driver takes them and decoded by the
// device's decoder otherwise: both agree with the software samplers.
TEST(GlBackend, BlockCompressedTexturesAgreeEitherWay)
{
    SKIP_WITHOUT_GL();
    Vesk::Gpu::Gl::TextureFormat f;
    // The flag says whether compressed textures may be sent as they are: without it DXT1 is to be
    // decoded, with it DXT5 stays compressed. A paletted format is refused either way.
    ASSERT_TRUE(Vesk::Gpu::Gl::GetTextureFormat(D3DFMT_DXT1, false, &f));
    EXPECT_TRUE(f.decoded);
    ASSERT_TRUE(Vesk::Gpu::Gl::GetTextureFormat(D3DFMT_DXT5, true, &f));
    EXPECT_TRUE(f.compressed);
    EXPECT_FALSE(Vesk::Gpu::Gl::GetTextureFormat(D3DFMT_P8, true, &f));
    const SceneFn dxt = [](Scene& s)
    {
        IDirect3DTexture9* t = nullptr;
        // An 8 x 8 DXT1 texture is 2 x 2 blocks of 4 x 4 texels, at 8 bytes a block.
        ASSERT_EQ(s.dev->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        s.Keep(t);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        // Four blocks: red to blue and green to white, indices in stripes and checks.
        const uint8_t blocks[2][8] = {{0x00, 0xF8, 0x1F, 0x00, 0x1B, 0x1B, 0xE4, 0xE4},
                                      {0xE0, 0x07, 0xFF, 0xFF, 0x55, 0xAA, 0x55, 0xAA}};
        // The pitch of a compressed texture counts a row of blocks, not of texels, so block (0, 1)
        // starts one pitch down. The two blocks alternate, so a block put in the wrong place
        // shows.
        for (uint32_t by = 0; by < 2; ++by)
            for (uint32_t bx = 0; bx < 2; ++bx)
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + by * lr.Pitch + bx * 8, blocks[(bx + by) & 1],
                            8);
        t->UnlockRect(0);
        s.dev->SetTexture(0, t);
        Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
               D3DTA_CURRENT);
        s.Screen(Quad(0, 0, 96, 64, 0xFFFFFFFF));
    };
    ExpectBothAgree("DXT1 sent compressed", dxt, true);
    ExpectBothAgree("DXT1 decoded on the CPU", dxt, false);
    // Which way the blocks went: decoded only when compressed textures are off (or the driver
    // has none).
    for (bool s3tc : {true, false})
    {
        // New scenes are needed, since ExpectBothAgree does not hand out its back-end's counts.
        Scene s(true, s3tc);
        ASSERT_TRUE(s.Gl());
        dxt(s);
        s.Frame();
        // A context of its own is asked for the extension, so what is expected does not come from
        // the back-end under test.
        const bool driverHas = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, nullptr)
                                   ->HasExtension("GL_EXT_texture_compression_s3tc");
        // Levels must have been decoded in every case but one: compressed textures allowed and the
        // driver having the extension. Then the count must be 0.
        EXPECT_EQ(Vesk::Gpu::Gl::Counts(s.dev->DrawBackend()).decodedLevels > 0, !(s3tc && driverHas))
            << "s3tc " << s3tc;
    }
}

// Cube and volume textures and mip levels picked by the level of detail.
TEST(GlBackend, CubeVolumeAndMipTexturesAgreeWithTheSoftwareDevice)
{
    SKIP_WITHOUT_GL();
    // Used by all three scenes: one colour for each cube face, six colours in turn for the volume
    // texels, and the first three for the mip levels.
    const D3DCOLOR faceColors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    // A quad whose coordinates run from (-1, -1) to (1, 1): the first slice of a volume, wrapped.
    auto spread = [](float x0, float y0, float x1, float y1)
    {
        // From -1 to 1 is a span of 2, so with wrapping each texel of a slice is met twice along
        // each axis, negative coordinates included.
        return std::vector<ScreenVertex>{{x0, y0, 0.5f, 1, 0xFFFFFFFF, -1, -1},
                                         {x1, y0, 0.5f, 1, 0xFFFFFFFF, 1, -1},
                                         {x0, y1, 0.5f, 1, 0xFFFFFFFF, -1, 1},
                                         {x1, y1, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    };
    ExpectBothAgree(
        "cube",
        [&](Scene& s)
        {
            IDirect3DCubeTexture9* cube = nullptr;
            ASSERT_EQ(s.dev->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
                      D3D_OK);
            s.Keep(cube);
            for (uint32_t f = 0; f < 6; ++f)
            {
                D3DLOCKED_RECT lr;
                ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &lr, nullptr, 0), D3D_OK);
                // Each texel takes (x + 4y) * 0x0C off the whole 32-bit colour, so it can borrow
                // from higher channels: 0xFFFF0000 - 0x0C is 0xFFFEFFF4. Alpha stays 0xFF and the
                // 16 texels of a face all differ, so a turned or mirrored face is noticed.
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x)
                        static_cast<uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x] =
                            faceColors[f] - (x + 4 * y) * 0x0C;
                cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
            }
            s.dev->SetTexture(0, cube);
            Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                   D3DTA_CURRENT);
            // Directions well inside the faces +x, -x and +y (ties between faces, where the two
            // devices may each pick another, are left out).
            auto face = [](float x0, float u0, float v0, float u1, float v1)
            {
                // The vertices carry only two texture coordinates, so the third part of the
                // direction is the same all over each strip.
                return std::vector<ScreenVertex>{{x0, 0, 0.5f, 1, 0xFFFFFFFF, u0, v0},
                                                 {x0 + 32, 0, 0.5f, 1, 0xFFFFFFFF, u1, v0},
                                                 {x0, 64, 0.5f, 1, 0xFFFFFFFF, u0, v1},
                                                 {x0 + 32, 64, 0.5f, 1, 0xFFFFFFFF, u1, v1}};
            };
            // The first coordinate is held at 1 here and at -1 in the next strip, while the second
            // runs only between -0.9 and 0.9. The larger part therefore picks the face. The third
            // strip swaps the roles for +y.
            s.Screen(face(0, 1, -0.9f, 1, 0.9f));
            s.Screen(face(32, -1, 0.9f, -1, -0.9f));
            s.Screen(face(64, -0.9f, 1, 0.9f, 1));
        });
    ExpectBothAgree("volume",
                    [&](Scene& s)
                    {
                        // The colour goes by (x + y + z) % 6, so the second slice is the first
                        // moved on by one colour, and reading the wrong slice changes every texel.
                        IDirect3DVolumeTexture9* vol = s.Volume(4, 4, 2,
                                                                [&](uint32_t x, uint32_t y, uint32_t z)
                                                                { return faceColors[(x + y + z) % 6]; });
                        s.dev->SetTexture(0, vol);
                        Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                               D3DTA_TEXTURE, D3DTA_CURRENT);
                        s.Screen(spread(0, 0, 96, 64));
                    });
    ExpectBothAgree(
        "mip levels",
        [&](Scene& s)
        {
            // Each level one colour: a quad of a quarter of the texels per pixel reads level 2.
            auto t = s.Texture(
                16, 16, D3DFMT_A8R8G8B8,
                [&](uint32_t x, uint32_t, uint8_t* row) { std::memcpy(row + x * 4, &faceColors[0], 4); }, 3);
            // Levels 1 and 2 are written by hand here, the filler above having supplied the first
            // colour.
            for (uint32_t l = 1; l < 3; ++l)
            {
                D3DLOCKED_RECT lr;
                t->LockRect(l, &lr, nullptr, 0);
                // Level sizes halve: 16 >> 1 = 8 and 16 >> 2 = 4.
                const uint32_t n = 16u >> l;
                for (uint32_t y = 0; y < n; ++y)
                    for (uint32_t x = 0; x < n; ++x)
                        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &faceColors[l],
                                    4);
                t->UnlockRect(l);
            }
            s.dev->SetTexture(0, t);
            // The default mip filter is none, which reads the top level alone; the point filter
            // picks the nearest whole level and does not mix two, so each quad has one flat
            // colour.
            s.dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
            Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                   D3DTA_CURRENT);
            s.Screen(Quad(0, 0, 32, 32, 0xFFFFFFFF, 0.5f, 2, 2));  // a texel a pixel: level 1
            // The coordinates span 4 x 16 = 64 texels over 16 pixels, so 4 texels a pixel, and
            // log2(4) = 2 gives the level.
            s.Screen(Quad(40, 0, 56, 16, 0xFFFFFFFF, 0.5f, 4, 4)); // four: level 2
            s.Screen(Quad(64, 0, 96, 64, 0xFFFFFFFF, 0.5f, 1, 2)); // half: level 0
        });
}

// The CPU sees what the back-end drew: a lock of the back buffer, a copy into memory, and a CPU
// write that the next draw keeps.
TEST(GlBackend, LocksAndCopiesSeeTheDrawnPixels)
{
    SKIP_WITHOUT_GL();
    Scene s(true);
    ASSERT_TRUE(s.Gl());
    DiffuseOnly(s);
    s.Screen(Quad(0, 0, 48, 32, 0xFF112233));
    IDirect3DSurface9* rt = nullptr;
    // The second last flag, 1, asks for a lockable target, which the locks below depend on.
    ASSERT_EQ(s.dev->CreateRenderTarget(Scene::kW, Scene::kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &rt,
                                        nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    s.dev->GetBackBuffer(0, 0, 0, &back);
    // Same size and no rectangles, so a plain copy of the whole frame; the drawn quad must be in
    // it although nothing has read the back buffer before.
    EXPECT_EQ(s.dev->StretchRect(back, nullptr, rt, nullptr, D3DTEXF_POINT), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(rt->LockRect(&lr, nullptr, 0), D3D_OK);
    // `lr` is captured by reference, so after the second lock the same lambda reads the new
    // mapping. It may be called only while the surface is locked.
    auto texel = [&](uint32_t x, uint32_t y)
    { return static_cast<const uint32_t*>(lr.pBits)[size_t(y) * (uint32_t(lr.Pitch) / 4) + x]; };
    EXPECT_EQ(texel(0, 0) & 0xFFFFFF, 0x112233u);   // top left: drawn
    // The right and bottom edges of a quad are left out: one that ends at 48 and 32 has its last
    // pixel at (47, 31).
    EXPECT_EQ(texel(47, 31) & 0xFFFFFF, 0x112233u); // the quad's last pixel
    EXPECT_EQ(texel(48, 31) & 0xFFFFFF, 0x202040u); // beyond it: the clear
    EXPECT_EQ(texel(0, 63) & 0xFFFFFF, 0x202040u);  // bottom row: the clear (not turned over)
    // A CPU write in the locked target survives the next draw into it.
    static_cast<uint32_t*>(lr.pBits)[size_t(63) * (uint32_t(lr.Pitch) / 4) + 95] = 0xFFABCDEF;
    // The unlock ends the CPU write, so from here on the newest pixels of the target are those in
    // memory.
    rt->UnlockRect();
    // The next draw samples a texture: sending the written target to GL must leave the
    // texture bound to its stage.
    s.dev->SetRenderTarget(0, rt);
    // Both checker colours are the same green, so any texel read gives green, wherever the
    // coordinates fall.
    s.dev->SetTexture(0, s.Checker(1, 0xFF00FF00, 0xFF00FF00));
    Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
           D3DTA_CURRENT);
    // The diffuse colour is red but the stage selects the texture. Green at (65, 5) thus proves
    // that the quad was drawn and that its texture was still bound.
    s.Screen(Quad(60, 0, 70, 10, 0xFFFF0000));
    ASSERT_EQ(rt->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Compared with all 32 bits, alpha included, since this pixel was written by the CPU and must
    // come back exactly.
    EXPECT_EQ(texel(95, 63), 0xFFABCDEFu);
    EXPECT_EQ(texel(65, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(texel(0, 0) & 0xFFFFFF, 0x112233u);
    rt->UnlockRect();
    // The back buffer is made the target again before both references are given back.
    s.dev->SetRenderTarget(0, back);
    back->Release();
    rt->Release();
}

// A frame presented with no window brings its back buffer back alone: a target the back-end drew
// stays on its side until something reads it, and then shows what was drawn. A target given up
// before its memory is written whole keeps the memory's pixels.
TEST(GlBackend, APresentReadsBackTheBackBufferAlone)
{
    SKIP_WITHOUT_GL();
    Scene s(true);
    ASSERT_TRUE(s.Gl());
    DiffuseOnly(s);
    IDirect3DSurface9* rt = nullptr;
    ASSERT_EQ(s.dev->CreateRenderTarget(Scene::kW, Scene::kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &rt,
                                        nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    s.dev->GetBackBuffer(0, 0, 0, &back);
    s.dev->SetRenderTarget(0, rt);
    // Another colour than that of the quad on the back buffer, so pixels that end up in the wrong
    // surface can be told apart.
    s.Screen(Quad(0, 0, 16, 16, 0xFF445566));
    s.dev->SetRenderTarget(0, back);
    s.Screen(Quad(0, 0, 48, 32, 0xFF112233));
    const std::vector<uint32_t> frame = s.Frame();
    EXPECT_EQ(frame[0] & 0xFFFFFF, 0x112233u);
    // The last pixel of the frame, index 96 x 64 - 1 = 6143, lies outside the quad and must hold
    // the clear colour.
    EXPECT_EQ(frame[size_t(Scene::kW) * Scene::kH - 1] & 0xFFFFFF, 0x202040u);
    // The flag says that the newest pixels of the target are still with the back-end. The lock
    // that follows has to fetch them, and the check after it proves that it did.
    EXPECT_NE(rt->m_Waiting & IDirect3DSurface9::kBackendWrites, 0) << "the target was read back with the frame";
    D3DLOCKED_RECT lr;
    ASSERT_EQ(rt->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[0] & 0xFFFFFF, 0x445566u);
    rt->UnlockRect();
    // Drawn again, then given up before its memory is written whole (as a replayed frame's start
    // writes it): the memory's pixels stand, and the next draw there goes over them.
    s.dev->SetRenderTarget(0, rt);
    s.Screen(Quad(0, 0, 16, 16, 0xFF778899));
    s.dev->SetRenderTarget(0, back);
    // Discard drops the drawn pixels without reading them back, so the flag is clear afterwards
    // and the memory counts as the newest content.
    s.dev->DrawBackend()->Discard(rt);
    EXPECT_EQ(rt->m_Waiting & IDirect3DSurface9::kBackendWrites, 0);
    // The memory is written directly and not through a lock, so nothing is fetched first; that is
    // why the drawing had to be given up before this.
    uint8_t* bits = rt->Bits();
    // Goes row by row by the pitch, because a row in memory may be longer than its pixels.
    for (uint32_t y = 0; y < Scene::kH; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(bits + size_t(y) * uint32_t(rt->Pitch())), Scene::kW, 0xFF0000FFu);
    s.dev->SetRenderTarget(0, rt);
    // Covers only pixels 20 to 23 each way, so the rest of the target must show the memory's blue,
    // which the back-end has to take over before it draws.
    s.Screen(Quad(20, 20, 24, 24, 0xFF00FF00));
    s.dev->SetRenderTarget(0, back);
    ASSERT_EQ(rt->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto texel = [&](uint32_t x, uint32_t y)
    { return static_cast<const uint32_t*>(lr.pBits)[size_t(y) * (uint32_t(lr.Pitch) / 4) + x] & 0xFFFFFF; };
    // The corner was drawn 0x778899 before the discard. Blue means the memory won, 0x778899 that
    // the old picture came back.
    EXPECT_EQ(texel(0, 0), 0x0000FFu) << "the discarded drawing came back";
    EXPECT_EQ(texel(21, 21), 0x00FF00u);
    EXPECT_EQ(texel(40, 40), 0x0000FFu);
    rt->UnlockRect();
    back->Release();
    rt->Release();
}

// What the back-end does not draw goes to the rasteriser, between draws of its own, and the
// frame still agrees: a texture of a format it does not mirror (with a warning) and a pixel
// program, between draws of its own (among them points, and a texture transform that the fixed
// stages leave out on both devices).
TEST(GlBackend, WhatItCannotDrawIsDrawnInSoftware)
{
    SKIP_WITHOUT_GL();
    Vesk::Gpu::InstallShaderMachine();
    // The log is shared by the tests of this file, so lines of an earlier test must go before
    // warnings are looked for.
    g_Log.clear();
    Vesk::Gpu::SetLogHook(Capture);
    ExpectBothAgree(
        "fallbacks",
        [](Scene& s)
        {
            DiffuseOnly(s);
            s.Screen(Quad(0, 0, 40, 40, 0xFFFF8000));
            auto t = s.Texture(4, 4, D3DFMT_A2R10G10B10,
                               [](uint32_t x, uint32_t y, uint8_t* row)
                               {
                                   // Ten bits a channel: red from bit 20, green from bit 10, and
                                   // both alpha bits set by 0xC0000000. The largest value is 3 x
                                   // 255 = 765, under 1024, so no channel runs into the next.
                                   const uint32_t v = 0xC0000000u | ((x * 255u) << 20) | ((y * 255u) << 10);
                                   std::memcpy(row + x * 4, &v, 4);
                               });
            s.dev->SetTexture(0, t);
            Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                   D3DTA_CURRENT);
            s.Screen(Quad(20, 20, 60, 60, 0xFFFFFFFF));
            // The texture is taken off again, so the next quad is the back-end's own and has to go
            // over pixels the rasteriser has just put into the same target.
            s.dev->SetTexture(0, nullptr);
            DiffuseOnly(s);
            s.Screen(Quad(50, 10, 90, 50, 0xFF0080FF, 0.3f));
            s.dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 2);
            s.Screen(Quad(70, 40, 94, 62, 0xFFFFFFFF, 0.2f));
            s.dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
            // Two points two pixels apart, nearer than the quads before them, so the pixel between
            // them must stay as it was.
            s.Screen({{5, 60, 0.1f, 1, 0xFFFFFFFF, 0, 0}, {7, 60, 0.1f, 1, 0xFFFFFFFF, 0, 0}},
                     D3DPT_POINTLIST);
            // A pixel program over the fixed vertex stage, then the fixed stages again.
            std::string errors;
            // The program writes the constant (1, 0.5, 0.25, 1) and reads no input, so its quad
            // has one flat colour whatever the vertex stage hands over.
            const std::vector<uint32_t> tokens =
                GpuTest::AssembleTokens("ps_2_0\ndef c0, 1, 0.5, 0.25, 1\nmov oC0, c0\n", &errors);
            ASSERT_FALSE(tokens.empty()) << errors;
            IDirect3DPixelShader9* ps = nullptr;
            ASSERT_EQ(s.dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
            s.dev->SetPixelShader(ps);
            s.Screen(Quad(30, 44, 60, 62, 0xFFFFFFFF, 0.1f));
            // The program is taken off the device before the reference is released, and the last
            // quad is drawn by the fixed stages once more.
            s.dev->SetPixelShader(nullptr);
            ps->Release();
            // Depth 0.05 is the smallest in the scene, so this quad lies over the program's quad,
            // and a lost depth value between the two ways of drawing would show.
            s.Screen(Quad(40, 50, 50, 60, 0xFF00FF00, 0.05f));
        },
        true, true);
    // A target of a format kept in memory: its clears, draws and copies are done by the device.
    ExpectBothAgree(
        "a target kept in memory",
        [](Scene& s)
        {
            IDirect3DSurface9* rt = nullptr;
            // A 48 x 32 target with four bits a channel; the last 0 makes it not lockable, so its
            // content is seen only through the copy onto the back buffer.
            ASSERT_EQ(
                s.dev->CreateRenderTarget(48, 32, D3DFMT_A4R4G4B4, D3DMULTISAMPLE_NONE, 0, 0, &rt, nullptr),
                D3D_OK);
            s.Keep(rt);
            IDirect3DSurface9* back = nullptr;
            s.dev->GetBackBuffer(0, 0, 0, &back);
            s.dev->SetRenderTarget(0, rt);
            // Only the left half is cleared, so a clear that left out the rectangle would colour
            // the right half too.
            const RECT half = {0, 0, 24, 32};
            s.dev->Clear(1, &half, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8040C0, 1.0f, 0);
            DiffuseOnly(s);
            s.Screen(Quad(10, 10, 40, 28, 0xFFFFFF00));
            s.dev->SetRenderTarget(0, back);
            // The destination is also 48 x 32, so the copy moves pixels one to one and no
            // filtering can hide a difference.
            const RECT dst = {8, 8, 56, 40};
            EXPECT_EQ(s.dev->StretchRect(rt, nullptr, back, &dst, D3DTEXF_POINT), D3D_OK);
            back->Release();
        },
        true, true);
    // The hook is taken off before the log is read, so later devices and tests no longer write to
    // it.
    Vesk::Gpu::SetLogHook(nullptr);
    bool warned = false;
    for (const std::string& line : g_Log)
        warned = warned || line.find("WARNING") != std::string::npos;
    EXPECT_TRUE(warned) << "no warning for the texture format the back-end does not mirror";
}

// The back-end keeps its own copy of each vertex buffer: a buffer written again between draws
// (at any offset of the stream), or one freed and made again, is drawn as it now is.
TEST(GlBackend, VertexBuffersWrittenAgainAreDrawnAsWritten)
{
    SKIP_WITHOUT_GL();
    ExpectBothAgree(
        "buffers written between draws",
        [](Scene& s)
        {
            DiffuseOnly(s);
            IDirect3DVertexDeclaration9* decl = nullptr;
            ASSERT_EQ(s.dev->CreateVertexDeclaration(kScreenDecl, &decl), D3D_OK);
            s.Keep(decl);
            s.dev->SetVertexDeclaration(decl);
            // `at` counts bytes, not vertices. A failed ASSERT in here leaves only this lambda;
            // the drawing after it goes on.
            auto fill = [&](IDirect3DVertexBuffer9* vb, uint32_t at, const std::vector<ScreenVertex>& v)
            {
                void* p = nullptr;
                ASSERT_EQ(vb->Lock(at, uint32_t(v.size() * sizeof v[0]), &p, 0), D3D_OK);
                std::memcpy(p, v.data(), v.size() * sizeof v[0]);
                vb->Unlock();
            };
            // The second round does the same 48 pixels further right with a new buffer, so
            // vertices kept from the first one would land in the left half of the frame.
            for (int round = 0; round < 2; ++round)
            {
                IDirect3DVertexBuffer9* vb = nullptr;
                // Room for two quads of four vertices each.
                ASSERT_EQ(s.dev->CreateVertexBuffer(8 * sizeof(ScreenVertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
                          D3D_OK);
                const float x = 48.0f * float(round);
                fill(vb, 0, Quad(x + 2, 2, x + 30, 30, 0xFFFF0000));
                fill(vb, 4 * sizeof(ScreenVertex), Quad(x + 10, 34, x + 40, 60, 0xFF00FF00));
                s.dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
                EXPECT_EQ(s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
                // Start vertex 4 picks the second quad; four strip vertices make its two
                // triangles.
                EXPECT_EQ(s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
                // The second quad moved and recoloured, then both drawn again.
                fill(vb, 4 * sizeof(ScreenVertex), Quad(x + 20, 8, x + 46, 40, 0x800000FF, 0.2f));
                // Drawn with the same call as before, so only the changed bytes tell it apart. The
                // green quad of the earlier draw stays in the frame beside it.
                EXPECT_EQ(s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
                // The same four vertices are now reached by the stream offset with start vertex 0,
                // so the back-end's copy has to serve both ways of addressing it.
                s.dev->SetStreamSource(0, vb, 4 * sizeof(ScreenVertex), sizeof(ScreenVertex));
                // Written while the buffer is bound, with no stream call between the write and the
                // draw, so the back-end must notice the write itself.
                fill(vb, 4 * sizeof(ScreenVertex), Quad(x + 4, 44, x + 24, 62, 0xFFFFFF00, 0.1f));
                EXPECT_EQ(s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
                // A bound stream holds a reference, so the buffer is unbound first; otherwise the
                // release would not free it and its place could not be taken again.
                s.dev->SetStreamSource(0, nullptr, 0, 0);
                vb->Release(); // the next round's buffer may take its place
            }
        });
}

// A vertex and a pixel program from their text, set on the scene's device.
void UsePrograms(Scene& s, const char* vs, const char* ps)
{
    std::string errors;
    const std::vector<uint32_t> v = GpuTest::AssembleTokens(vs, &errors), p = GpuTest::AssembleTokens(ps, &errors);
    // A failed ASSERT returns only from this function; the caller goes on and draws without the
    // programs.
    ASSERT_FALSE(v.empty() || p.empty()) << errors;
    IDirect3DVertexShader9* vsObject = nullptr;
    IDirect3DPixelShader9* psObject = nullptr;
    ASSERT_EQ(s.dev->CreateVertexShader(v.data(), &vsObject), D3D_OK);
    ASSERT_EQ(s.dev->CreatePixelShader(p.data(), &psObject), D3D_OK);
    s.dev->SetVertexShader(vsObject);
    s.dev->SetPixelShader(psObject);
    s.Keep(vsObject);
    s.Keep(psObject);
}

// Positions in the device's clip space as they are; fog from the first coordinate.
constexpr const char* kPassVs = "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nmov oPos, v0\n"
                                "mov oD0, v1\nmov oT0, v2\nmov oFog, v2.x\n";
// Multiplies the texel by the vertex colour, alpha included, so the alpha test and blending work
// on the product of both.
constexpr const char* kTexturedPs =
    "ps_2_0\ndcl v0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n";

// Two triangles over each other in depth, their colours' alpha across them.
void ProgramTriangles(Scene& s)
{
    s.dev->SetTexture(0, s.Checker(4, 0xFFFFFFFF, 0x80C0A060));
    // Vertices hold x, y, z, colour, u and v, and the missing w reads as 1. The depths run 0.3,
    // 0.3, 0.7 and 0.5, 0.1, 0.9, so each triangle is in front somewhere.
    s.World({{-0.93f, -0.87f, 0.3f, 0xFFFF4000, 0.03f, 0.97f},
             {-0.81f, 0.91f, 0.3f, 0x20FFFF00, 0.07f, 0.02f},
             {0.89f, 0.17f, 0.7f, 0xA00040FF, 0.98f, 0.51f},
             {-0.57f, 0.61f, 0.5f, 0xC000FF80, 0.11f, 0.13f},
             {0.93f, 0.83f, 0.1f, 0x6080FF40, 0.93f, 0.07f},
             {0.41f, -0.93f, 0.9f, 0xFFFF00FF, 0.52f, 0.96f}});
}

// What the device does around the programs: the alpha test and fog after the pixel program,
// user clip planes in the vertex program's clip space, blending and the depth test, and the
// fixed pixel stages after a vertex program alone.
TEST(GlBackend, ProgramsTakeTheDeviceStates)
{
    SKIP_WITHOUT_GL();
    Vesk::Gpu::InstallShaderMachine();
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    // Each case only changes states; the programs, the texture and the triangles are the same for
    // all of them.
    const struct
    {
        const char* name;
        std::function<void(Scene&)> states;
    } kCases[] = {
        {"programs alone", [](Scene&) {}},
        {"alpha test",
         [](Scene& s)
         {
             s.dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             s.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
             // 0x70 is about 0.44. Texels of alpha 0xFF pass where the vertex alpha is at least
             // 0.44, those of 0x80 only from about 0.875 on, so the edge runs differently in the
             // two kinds of cell.
             s.dev->SetRenderState(D3DRS_ALPHAREF, 0x70);
         }},
        {"vertex fog",
         [](Scene& s)
         {
             // No fog mode is set, so the factor is what the vertex program writes to oFog, the
             // first texture coordinate: 0.98 keeps nearly all of the colour, 0.03 nearly none.
             s.dev->SetRenderState(D3DRS_FOGENABLE, 1);
             s.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF30C0F0);
         }},
        {"fog by depth",
         [&](Scene& s)
         {
             s.dev->SetRenderState(D3DRS_FOGENABLE, 1);
             s.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFF0F030);
             // A table mode works the fog out from depth and leaves oFog aside. With 0.2 and 0.8,
             // depth 0.5 keeps (0.8 - 0.5) / 0.6 = half of the colour.
             s.dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
             s.dev->SetRenderState(D3DRS_FOGSTART, f(0.2f));
             s.dev->SetRenderState(D3DRS_FOGEND, f(0.8f));
         }},
        {"clip planes",
         [](Scene& s)
         {
             // Keeps x + 0.5y + 0.1 >= 0. The corner (-0.93, -0.87) gives about -1.27 and is cut
             // off, while (0.89, 0.17) gives about 1.08 and stays.
             const float plane[4] = {1.0f, 0.5f, 0.0f, 0.1f};
             s.dev->SetClipPlane(1, plane);
             // Mask 2 is the bit of plane 1, the one set above.
             s.dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 2);
         }},
        {"a clip plane set but off",
         [](Scene& s)
         {
             const float plane[4] = {1.0f, 0.5f, 0.0f, 0.1f};
             // The plane is set but its bit is not, so the picture must be that of the programs
             // alone.
             s.dev->SetClipPlane(1, plane);
         }},
        {"a vertex program before the fixed stages",
         [](Scene& s)
         {
             // UsePrograms has set both programs; taking off the pixel program leaves the fixed
             // stages to work on the colour and coordinates the vertex program writes.
             s.dev->SetPixelShader(nullptr);
             Stage0(s, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         }},
        {"a vertex program before the fixed stages, fogged",
         [](Scene& s)
         {
             s.dev->SetPixelShader(nullptr);
             // Texture minus diffuse, held at 0 where the diffuse is the larger; the alpha is the
             // diffuse one alone.
             Stage0(s, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                    D3DTA_DIFFUSE);
             s.dev->SetRenderState(D3DRS_FOGENABLE, 1);
             s.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF30C0F0);
         }},
        {"blend over depth",
         [](Scene& s)
         {
             s.dev->SetRenderState(D3DRS_ZENABLE, 1);
             // LESS replaces the default less-or-equal. Where the triangles overlap, the second
             // blends over the first only where it is strictly nearer.
             s.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
             s.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
             s.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             s.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         }},
    };
    for (const auto& c : kCases)
        ExpectBothAgree(c.name,
                        [&](Scene& s)
                        {
                            // The programs come before the case's states, because two of the cases
                            // take the pixel program off again; the other way round it would be
                            // put back.
                            UsePrograms(s, kPassVs, kTexturedPs);
                            c.states(s);
                            ProgramTriangles(s);
                        });
    // Into a target of a format the back-end keeps in memory: the device draws it.
    ExpectBothAgree(
        "programs into a target kept in memory",
        [](Scene& s)
        {
            IDirect3DSurface9 *rt = nullptr, *back = nullptr;
            ASSERT_EQ(
                s.dev->CreateRenderTarget(48, 32, D3DFMT_A4R4G4B4, D3DMULTISAMPLE_NONE, 0, 0, &rt, nullptr),
                D3D_OK);
            s.Keep(rt);
            s.dev->GetBackBuffer(0, 0, 0, &back);
            s.dev->SetRenderTarget(0, rt);
            // Clears the whole target, so nothing in the copied picture depends on what a new
            // surface holds.
            s.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF8040C0, 1.0f, 0);
            UsePrograms(s, kPassVs, kTexturedPs);
            ProgramTriangles(s);
            s.dev->SetRenderTarget(0, back);
            const RECT dst = {8, 8, 56, 40};
            // Brings the target's 48 x 32 pixels unscaled into the frame, the only thing the two
            // devices are compared by.
            EXPECT_EQ(s.dev->StretchRect(rt, nullptr, back, &dst, D3DTEXF_POINT), D3D_OK);
            back->Release();
        },
        true, true);
}

// A program the translator cannot take is drawn by the rasteriser, with one warning however
// many draws use it; the frame agrees.
// Textures the back-end has not seen before, several on one draw: each unit reads its own (a
// new texture made while the unit before was active took that unit's place).
TEST(GlBackend, NewTexturesOnSeveralUnitsOfOneDraw)
{
    SKIP_WITHOUT_GL();
    Vesk::Gpu::InstallShaderMachine();
    // A volume with a single slice of one colour, so the coordinates do not matter and the result
    // tells only which texture was read.
    auto volume = [](Scene& s, D3DCOLOR c)
    { return s.Volume(4, 4, 1, [c](uint32_t, uint32_t, uint32_t) { return c; }); };
    // Two triangles as a list that fill clip space from -1 to 1. v is 0 at y = 1 because clip
    // space points up while texture rows run down.
    const std::vector<Vertex> quad = {{-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}, {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                                      {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},   {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1},
                                      {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},   {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}};
    const struct
    {
        const char* name;
        SceneFn draw;
    } kCases[] = {
        {"two 2D textures on the fixed stages",
         [](Scene& s)
         {
             // Unit 0 holds only reds and unit 1 only blues, so their sum must have both. If one
             // texture took the other's unit, red or blue would be missing.
             s.dev->SetTexture(0, s.Checker(4, 0xFFC00000, 0xFF800000));
             s.dev->SetTexture(1, s.Checker(4, 0xFF0000C0, 0xFF000080));
             Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                    D3DTA_CURRENT);
             // Stage 1 adds its texture to the result of stage 0, so both textures are new to the
             // back-end in the same draw.
             s.dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
             s.dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
             s.dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
             s.dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
             s.dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
             s.Screen(Quad(0, 0, float(Scene::kW), float(Scene::kH), 0xFFFFFFFF));
         }},
        {"two volumes in a pixel program",
         [&](Scene& s)
         {
             UsePrograms(s, kPassVs,
                         "ps_2_0\ndcl t0\ndcl_volume s0\ndcl_volume s1\ntexld r0, t0, s0\ntexld r1, t0, s1\n"
                         "add r0, r0, r1\nmov oC0, r0\n");
             // The sum is 0xC000C0 over the whole frame, the same red and blue check as above for
             // volumes read by a program.
             s.dev->SetTexture(0, volume(s, 0xFFC00000));
             s.dev->SetTexture(1, volume(s, 0xFF0000C0));
             s.World(quad);
         }},
    };
    for (const auto& c : kCases)
        ExpectBothAgree(c.name, c.draw);
}

TEST(GlBackend, AProgramItCannotTakeIsDrawnInSoftware)
{
    SKIP_WITHOUT_GL();
    Vesk::Gpu::InstallShaderMachine();
    g_Log.clear();
    Vesk::Gpu::SetLogHook(Capture);
    ExpectBothAgree(
        "a routine that calls itself",
        [](Scene& s)
        {
            // The routine calls itself under "if b0", and b0 is not set, so the rasteriser goes
            // through it once and returns. The outputs are written before the call, so the picture
            // is that of a plain pass-through.
            UsePrograms(s,
                        "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_position o0\ndcl_color o1\nmov o0, v0\n"
                        "mov o1, v1\ncall l1\nret\nlabel l1\nif b0\ncall l1\nendif\nret\n",
                        "ps_3_0\ndcl_color v0\nmov oC0, v0\n");
            // Drawn twice with the same program, so a back-end that warned at each draw would log
            // two lines.
            ProgramTriangles(s);
            ProgramTriangles(s);
        },
        true, true);
    Vesk::Gpu::SetLogHook(nullptr);
    size_t warnings = 0;
    // Each matching line adds 1, as the comparison gives a bool; the total must be exactly one.
    for (const std::string& line : g_Log)
        warnings += line.find("cannot take a vertex program") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
}

// Without an OpenGL driver the device stays on the software rasteriser, with the reason logged.
TEST(GlBackendDeathTest, NoDriverLeavesTheSoftwareDevice)
{
    // In this style the child process starts the test program afresh, so no EGL driver loaded by
    // an earlier test is still in place.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Points the EGL loader at a vendor file that does not exist, so it finds no driver. It is set
    // before the child starts and again as the child runs the test up to this place.
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/vendor.json", 1);
    // In the child `ok` turns true if a back-end came up, no reason was given, or the first pixel
    // is not white. Exit code 0 thus needs it to stay false, and the first log line to be the
    // warning.
    EXPECT_EXIT(
        {
            g_Log.clear();
            Vesk::Gpu::SetLogHook(Capture);
            bool ok;
            {
                Scene s(true);
                ok = s.Gl() || s.dev->DrawBackend() != nullptr || s.Reason().empty();
                DiffuseOnly(s);
                s.Screen(Quad(0, 0, 8, 8, 0xFFFFFFFF)); // still draws, in software
                ok = ok || s.Frame()[0] != 0xFFFFFFFFu;
            }
            bool warned = !g_Log.empty() && g_Log[0].find("WARNING: no OpenGL device") != std::string::npos;
            std::exit(!ok && warned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The variable was set in this process too; left in place it would keep later tests from
    // finding a driver.
    unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
}

// A texture format the driver refuses (sent as one it lacks): one warning, and the draws with it,
// at once and later, are drawn by the rasteriser, so the frame still agrees.
TEST(GlBackend, ATextureFormatTheDriverLacksIsDrawnInSoftware)
{
    SKIP_WITHOUT_GL();
    // Two plain quads with two textured ones between them, so the rasteriser has to go on from the
    // back-end's pixels and the back-end from the rasteriser's.
    auto draw = [](Scene& s)
    {
        DiffuseOnly(s);
        s.Screen(Quad(0, 0, 40, 40, 0xFF4080C0));
        s.dev->SetTexture(0, s.Checker(4, 0xFFFF0000, 0xFF00FF00));
        Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
               D3DTA_CURRENT);
        s.Screen(Quad(20, 20, 60, 60, 0xFFFFFFFF));
        s.Screen(Quad(64, 8, 90, 30, 0xFFFFFFFF));
        s.dev->SetTexture(0, nullptr);
        DiffuseOnly(s);
        s.Screen(Quad(50, 40, 80, 60, 0xFFFFFF00, 0.3f));
    };
    std::vector<uint32_t> soft;
    {
        Scene s(false);
        draw(s);
        soft = s.Frame();
    }
    std::string why;
    // The context is made by hand because the back-end needs options that the scene's own switch
    // does not offer.
    auto context = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, &why);
    ASSERT_TRUE(context) << why;
    Vesk::Gpu::Gl::BackendOptions options;
    // The format of the checker texture. The plain quads sample no texture and so are not touched
    // by the refusal.
    options.refusedFormats = {D3DFMT_A8R8G8B8};
    g_Log.clear();
    Vesk::Gpu::SetLogHook(Capture);
    {
        // Context and options are moved into the back-end, so neither may be used after this line.
        Scene s(Vesk::Gpu::Gl::CreateBackend(std::move(context), std::move(options)));
        draw(s);
        const std::vector<uint32_t> gl = s.Frame();
        const Vesk::Gpu::Gl::PictureDifference d = Vesk::Gpu::Gl::ComparePictures(soft, gl);
        EXPECT_TRUE(d.Agree()) << Vesk::Gpu::Gl::Describe(d, soft, gl, Scene::kW);
        const Vesk::Gpu::Gl::BackendCounts counts = Vesk::Gpu::Gl::Counts(s.dev->DrawBackend());
        // Four draws in all: the two with the checker are declined, the first and the last are
        // drawn by OpenGL.
        EXPECT_EQ(counts.declined, 2u); // the two textured quads
        EXPECT_EQ(counts.drawn, 2u);
    }
    Vesk::Gpu::SetLogHook(nullptr);
    size_t warnings = 0;
    // Format 21 is D3DFMT_A8R8G8B8. Two draws use the texture, yet one line is allowed, so the
    // refusal has to be remembered after the first.
    for (const std::string& line : g_Log)
        warnings += line.find("WARNING: the OpenGL driver does not take texture format 21") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
}


// A surface the driver makes no complete framebuffer of (the hook attaches it by a level it lacks):
// one warning for each kind of target, naming its size and format, and the clears, draws and
// copies with it go to the rasteriser, frame after frame, so the frames still agree; what has a
// complete framebuffer is still drawn by the driver.
TEST(GlBackend, ASurfaceWithoutACompleteFramebufferIsDrawnInSoftware)
{
    SKIP_WITHOUT_GL();
    // A 32 x 32 target (without a depth surface) cleared and drawn into, sampled and copied onto
    // the back buffer, then a quad of the back buffer's own.
    auto draw = [](Scene& s)
    {
        IDirect3DDevice9* dev = s.dev;
        IDirect3DSurface9* back = nullptr;
        dev->GetBackBuffer(0, 0, 0, &back);
        IDirect3DSurface9* depth = nullptr;
        // The getter adds a reference. It is held while the depth surface is off the device and
        // given back once the surface is set again.
        dev->GetDepthStencilSurface(&depth);
        // Without this the 32 x 32 target would be paired with the back buffer's depth surface.
        // Then the case of the depth surface would hit this target too, and the counts and
        // warnings below would differ.
        dev->SetDepthStencilSurface(nullptr);
        IDirect3DTexture9* target = nullptr;
        ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                     nullptr),
                  D3D_OK);
        s.Keep(target);
        IDirect3DSurface9* level = nullptr;
        target->GetSurfaceLevel(0, &level);
        dev->SetRenderTarget(0, level);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF800000, 1.0f, 0);
        dev->SetTexture(0, s.Checker(4, 0xFFFFFFFF, 0xFF0000FF));
        Stage0(s, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        s.Screen(Quad(4, 4, 28, 28, 0xFF80FF80, 0.5f));
        dev->SetRenderTarget(0, back);
        dev->SetDepthStencilSurface(depth);
        depth->Release();
        // Clears colour and depth of the whole back buffer. The scene is drawn twice on one
        // device, and this makes the second frame start like the first, so both can be compared
        // with one software frame.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
        dev->SetTexture(0, target);
        // Samples what was drawn into the target. If that was done in software, the back-end has
        // to fetch it from memory before this draw.
        s.Screen(Quad(40, 8, 88, 56, 0xFFFFFFFF, 0.5f));
        // Only 16 x 16, so the copy halves the 32 x 32 target and both devices must pick the same
        // pixels with the point filter.
        const RECT dst{4, 36, 20, 52};
        EXPECT_EQ(dev->StretchRect(level, nullptr, back, &dst, D3DTEXF_POINT), D3D_OK);
        dev->SetTexture(0, nullptr);
        DiffuseOnly(s);
        s.Screen(Quad(24, 30, 36, 60, 0xFFFFC000, 0.4f));
        level->Release();
        back->Release();
    };
    std::vector<uint32_t> soft;
    {
        Scene s(false);
        draw(s);
        soft = s.Frame();
    }
    const struct
    {
        const char* name;
        D3DFORMAT format;
        std::vector<const char*> warnings;
        // A frame has three draws, one into the target and two onto the back buffer, so two frames
        // make six. A bad target declines 1 x 2 and draws 2 x 2; a bad back buffer or depth
        // surface declines 2 x 2 and draws 1 x 2.
        uint64_t drawn, declined; // in two frames
    } cases[] = {
        {"the render target", D3DFMT_A8R8G8B8, {"a 32 x 32 render target of format 21 (status 0x"}, 4, 2},
        {"the back buffer", D3DFMT_X8R8G8B8,
         {"a 96 x 64 render target of format 22 with a depth surface of format 75 (status 0x"}, 2, 4},
        {"the depth surface", D3DFMT_D24S8,
         {"a 96 x 64 render target of format 22 with a depth surface of format 75 (status 0x"}, 2, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string why;
        auto context = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, &why);
        ASSERT_TRUE(context) << why;
        Vesk::Gpu::Gl::BackendOptions options;
        // Only framebuffers that hold a surface of this format become incomplete. A texture of the
        // same format, like the checker, can still be sampled by draws into other targets.
        options.incompleteFormats = {c.format};
        g_Log.clear();
        Vesk::Gpu::SetLogHook(Capture);
        {
            Scene s(Vesk::Gpu::Gl::CreateBackend(std::move(context), std::move(options)));
            // The second frame makes a new 32 x 32 texture of the same kind, so the single warning
            // expected below shows that warnings go by size and format, not by surface.
            for (int frame = 0; frame < 2; ++frame)
            {
                draw(s);
                const std::vector<uint32_t> gl = s.Frame();
                const Vesk::Gpu::Gl::PictureDifference d = Vesk::Gpu::Gl::ComparePictures(soft, gl);
                EXPECT_TRUE(d.Agree()) << "frame " << frame << ": " << Vesk::Gpu::Gl::Describe(d, soft, gl, Scene::kW);
            }
            const Vesk::Gpu::Gl::BackendCounts counts = Vesk::Gpu::Gl::Counts(s.dev->DrawBackend());
            // The clears and the StretchRect are not in these numbers; only the draw calls are.
            EXPECT_EQ(counts.drawn, c.drawn);
            EXPECT_EQ(counts.declined, c.declined);
        }
        Vesk::Gpu::SetLogHook(nullptr);
        std::vector<std::string> warned;
        for (const std::string& line : g_Log)
            if (line.find("WARNING") != std::string::npos)
                warned.push_back(line);
        // An ASSERT, because the loop below uses the same index for both lists and would run past
        // the end of the shorter one.
        ASSERT_EQ(warned.size(), c.warnings.size()) << (warned.empty() ? "" : warned[0]);
        for (size_t i = 0; i < warned.size(); ++i)
        {
            // rfind with start 0 can match only at the beginning, so this checks how the line
            // starts.
            EXPECT_EQ(warned[i].rfind("WARNING: the OpenGL driver makes no complete framebuffer of ", 0), 0u)
                << warned[i];
            // The expected text stops after "(status 0x", so the status itself, which may depend
            // on the driver, is not compared.
            EXPECT_NE(warned[i].find(c.warnings[i]), std::string::npos) << warned[i];
            EXPECT_NE(warned[i].find("; draws into it are drawn in software"), std::string::npos) << warned[i];
        }
    }
}

} // namespace
