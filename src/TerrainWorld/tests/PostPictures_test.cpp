// Pictures of the world's post effects on the headless device with the data builder's programs,
// tables and noise tile: a test card drawn with plain clears, the effect run over it, and the
// presented frame compared with a checked-in picture. Each picture holds the card as it was
// drawn on the left and the frame after the effect on the right, so that a look shows what the
// effect did; the pictures are opaque (the frame's alpha, which only the glow reads, is not shown).
//
// The post programs move their full-screen quad half a pixel left and up, so that each pixel
// samples the texel it covers: unmoved, a pass that samples a full-size copy without filtering
// took the row above in most rows of the frame's upper part (a thin line along horizontal edges
// in the luminance and motion-blur pictures), and the ambient occlusion read its noise tile
// between texels, its rims all but gone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "ImageWriter.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/tests/PostEffectsFixture.h"
#include "world/DemoRendering.h"

namespace Vesk::test
{
namespace
{

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr const char* kPictures = "src/TerrainWorld/tests/data";
// Per channel, for the rounding of a sanitizer build against a release one.
constexpr uint32_t kTolerance = 3;

// Writes the demo data's colour tables and the ambient occlusion's noise tile under "textures"
// in the folder, as the data builder does.
void WriteDemoTextures(const std::string& dir)
{
    namespace fs = std::filesystem;
    const fs::path textures = fs::path(dir) / "Textures";
    fs::create_directories(textures);
    const auto write = [&](const std::string& name, const std::string& bytes)
    { std::ofstream(textures / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size())); };
    std::vector<worldfile::WorldDemoFile> files;
    worldfile::AppendDemoRenderingFiles(files);
    for (const auto& f : files)
        if (f.path == worldfile::kDemoWorldTablePath || f.path == worldfile::kDemoStoreTablePath)
            write(f.path.substr(f.path.find('\\') + 1), std::string(f.bytes.begin(), f.bytes.end()));
    write("ssaofilter.tga", worldfile::DemoOcclusionTile());
}

class PostPicturesTest : public PostEffectsServerTest
{
protected:
    static void SetUpTestSuite()
    {
        s_Dir = MakeDemoShaderFolder("post_pictures");
        WriteDemoTextures(s_Dir);
        const char* before = g_opServerSingleton->GetRootPath("textures");
        s_HadTextures = before != nullptr;
        s_Textures = before != nullptr ? before : "";
        g_opServerSingleton->SetRootPath("textures", "Textures\\");
    }
    static void TearDownTestSuite()
    {
        g_opServerSingleton->SetRootPath("textures", s_HadTextures ? s_Textures.c_str() : nullptr);
        RemoveFolder(s_Dir);
    }
    DisplayModeRequest ServerMode() const override { return RenderTest::Mode(kWidth, kHeight); }
    void SetUp() override
    {
        PostEffectsServerTest::SetUp();
        ASSERT_EQ(m_Server->GetWidth(), kWidth);
        ASSERT_EQ(m_Server->GetHeight(), kHeight);
    }

    // The card, moved right by dx: eight colour bars, a grey ramp and a colour ramp, and over a
    // dark ground a bright square, an orange square, a checker of 4-pixel cells and a checker
    // strip across the whole width. Alpha is 1 only in the bright square and the white bar (at
    // the top edge), the glow's two sources.
    void DrawCard(int32_t dx = 0) const
    {
        IDirect3DDevice9* d = Device();
        const auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb)
        {
            const RECT r = {x0 + dx, y0, x1 + dx, y1};
            d->Clear(1, &r, D3DCLEAR_TARGET, argb, 1.0f, 0);
        };
        const auto checker = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1)
        {
            fill(x0, y0, x1, y1, 0x00000000u);
            for (int32_t y = y0; y < y1; y += 4)
                for (int32_t x = x0 + ((y - y0) / 4 % 2) * 4; x < x1; x += 8)
                    fill(x, y, x + 4, y + 4, 0x00FFFFFFu);
        };
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00181818u, 1.0f, 0);
        const uint32_t bars[8] = {0xFFFFFFFFu, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                  0xFF00FF,    0xFF0000, 0x0000FF, 0x000000};
        for (int32_t i = 0; i < 8; ++i)
            fill(i * 20, 0, i * 20 + 20, 32, bars[i]);
        for (uint32_t i = 0; i < 16; ++i)
        {
            fill(int32_t(i) * 10, 36, int32_t(i) * 10 + 10, 46, i * 17 * 0x010101u);
            fill(int32_t(i) * 10, 46, int32_t(i) * 10 + 10, 56, ((255 - i * 17) << 16) | 0x4000u | (i * 17));
        }
        fill(16, 62, 48, 94, 0xFFFFF0C0u);
        fill(64, 62, 96, 94, 0x00E08030u);
        checker(112, 62, 144, 94);
        checker(0, 100, 160, 116);
    }
    // The frame presented after draw (which draws over the back buffer as it is); the next frame
    // is begun.
    template <class Draw> std::vector<uint32_t> Shot(Draw draw)
    {
        draw();
        m_Server->EndFrame();
        m_Server->Present(nullptr);
        m_Server->BeginFrame();
        EXPECT_EQ(Device()->PresentedWidth(), kWidth);
        return Device()->PresentedFrame();
    }
    // The card as drawn, and the card after the effect, side by side against the picture.
    template <class Effect> void ExpectPicture(const char* name, Effect effect, int32_t dx = 0)
    {
        const std::vector<uint32_t> card = Shot([&] { DrawCard(dx); });
        const std::vector<uint32_t> after = Shot(
            [&]
            {
                DrawCard(dx);
                effect();
            });
        ASSERT_EQ(card.size(), size_t(kWidth) * kHeight);
        ASSERT_EQ(after.size(), card.size());
        std::vector<uint32_t> both(size_t(kWidth) * 2 * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                both[size_t(y) * kWidth * 2 + x] = card[size_t(y) * kWidth + x] | 0xFF000000u;
                both[size_t(y) * kWidth * 2 + kWidth + x] = after[size_t(y) * kWidth + x] | 0xFF000000u;
            }
        GpuTest::ExpectFrameNearReferenceIn(kPictures, name, both, kWidth * 2, kHeight, kTolerance);
    }
    // Scene depths as fractions of the far distance, as the opaque pass leaves them: a clear and
    // rectangles of their own depth (a depth of 0.3 is the red value 77 of 255).
    struct DepthRect
    {
        RECT area;
        uint32_t depth255;
    };
    void FillDepth(uint32_t ground255, std::initializer_list<DepthRect> rects)
    {
        ASSERT_TRUE(m_World->CheckCreateDepthBuffer());
        m_Server->SetRenderTarget(m_World->m_DepthBuffer, true);
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, ground255 << 16, 1.0f, 0);
        for (const DepthRect& r : rects)
            Device()->Clear(1, &r.area, D3DCLEAR_TARGET, r.depth255 << 16, 1.0f, 0);
        m_Server->SetRenderTarget(nullptr, false);
    }
    Texture* Table(const char* name)
    {
        Texture* t = m_Server->CreateTexture((std::string(name) + "<volume=true,mips=none>").c_str());
        EXPECT_NE(dynamic_cast<TextureVolume*>(t), nullptr) << name;
        return t;
    }
    bool Filter(Texture* table, float step, bool glowReady = false)
    {
        bool dirty = false;
        return m_World->RenderTableFilter(table, 1.0f, &dirty, step, glowReady);
    }

    static inline std::string s_Dir, s_Textures;
    static inline bool s_HadTextures = false;
};

// Glow: the frame's copy blurred at a quarter size and added back by its blurred alpha, which is 1
// only in the bright square and the white bar. Plain (in the glow's own colour) and tinted
// blue-green at full strength: a soft halo spreads a few pixels around the square and below and
// beside the white bar (white-yellow plain, cyan tinted), and nothing else changes; in
// particular the bottom edge stays clear of the white bar's glow at the top edge.
TEST_F(PostPicturesTest, Glow)
{
    const struct
    {
        const char* name;
        TWorldFloat4 tint;
    } cases[] = {{"post_glow", {0.0f, 0.0f, 1.0f, 0.0f}}, {"post_glow_tinted", {0.2f, 0.8f, 1.0f, 1.0f}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_World->m_Params[16] = c.tint;
        ExpectPicture(c.name,
                      [&]
                      {
                          ASSERT_TRUE(m_World->RenderGlow());
                          bool dirty = false;
                          m_World->CompositeGlow(&dirty);
                      });
    }
}

// The colour table: the demo world's table (a slight warm grade: reds a little up, blues down,
// colours a touch more saturated) taken at once at the level's start; then half way through the
// cross-fade from it to the store room's table (a cool, greyer grade), where the bars and ramps
// are visibly paler and bluer than the card, and the black and the white stay near black and
// white.
TEST_F(PostPicturesTest, ColourTable)
{
    Texture* world = Table(worldfile::kDemoWorldTableName);
    Texture* store = Table(worldfile::kDemoStoreTableName);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(store, nullptr);
    m_World->m_RenderStamp = 1;
    ExpectPicture("post_table_world", [&] { ASSERT_TRUE(Filter(world, 1000.0f)); });
    // The table's ends are its own: white stays near white, black black (a table that wrapped
    // would mix each end with the other and turn both grey).
    const std::vector<uint32_t>& frame = Device()->PresentedFrame();
    for (const auto& [x, low, high] : {std::tuple{10u, 0xE8, 0xFF}, std::tuple{150u, 0x00, 0x08}})
        for (int32_t shift : {16, 8, 0})
        {
            const int32_t c = int32_t((frame[16 * kWidth + x] >> shift) & 0xFF);
            EXPECT_TRUE(c >= low && c <= high) << "bar at " << x << ", channel " << shift << ": " << c;
        }

    // With the glow ready the table adds it first: the world's grade with the glow's halo
    // around the bright square and the white bar (none at the bottom edge from the bar at the
    // top).
    ExpectPicture("post_table_world_glow",
                  [&]
                  {
                      ASSERT_TRUE(m_World->RenderGlow());
                      ASSERT_TRUE(Filter(world, 1000.0f, true));
                  });

    // Steps of 1/8 s move the fade by 1/4: from 1 to 0.5 in two more frames.
    m_World->m_RenderStamp = 10;
    for (int32_t i = 0; i < 2; ++i)
    {
        DrawCard();
        ASSERT_TRUE(Filter(store, 0.125f));
    }
    ExpectPicture("post_table_crossfade", [&] { ASSERT_TRUE(Filter(store, 0.125f)); });
    EXPECT_EQ(m_World->m_TablePostFade, 0.5f);
    world->Release();
    store->Release();
}

// The luminance filter at 0.5: every colour half way to its grey (0.299 R + 0.587 G + 0.114 B):
// the bars and the colour ramp are washed out, blue darkest and yellow lightest of them, the
// greys and the checkers unchanged.
TEST_F(PostPicturesTest, LuminanceAtHalf)
{
    m_World->m_Params[14].x = 0.5f;
    ExpectPicture("post_luminance_half",
                  [&]
                  {
                      bool dirty = false;
                      m_World->RenderLuminanceFilter(&dirty);
                  });
}

// The radial blur, intensity 1 at 4 degrees: the frame mixed with four copies of its quarter-size
// copy turned by -8, -4, 4 and 8 degrees about the centre. Near the centre the orange square only
// softens; further out the edges smear into arcs about the centre (the bars bend, the checkers
// streak, most at the corners), and at the corners the turned copies take the frame's own edge,
// never the far side of the frame.
TEST_F(PostPicturesTest, RadialBlur)
{
    m_World->m_Params[12].x = 1.0f;
    m_World->m_Params[13].x = 4.0f;
    ExpectPicture("post_radial_blur",
                  [&]
                  {
                      bool dirty = false;
                      m_World->RenderRadialBlur(&dirty);
                  });
}

// Ambient occlusion (radius 1.5, strength 1.2) over a ground at depth 0.29 with three kinds of
// step: the bar band and the three squares lie behind it (0.30, recesses), and a block over the
// middle of the ramps stands before it (0.28). A recess darkens along its rims, a few pixels in
// (the bars' lower edge, each square's sides); around the block the ramps darken in a ring; the
// block itself, the ground and the middle of each recess keep their colours.
TEST_F(PostPicturesTest, AmbientOcclusion)
{
    ASSERT_NE(g_TWorldGlobals.SSAOFilterTexture, nullptr) << "the noise tile";
    const bool ssao = r_ssao.GetBool();
    r_ssao.SetBool(true);
    m_Camera.SetProjection(1.2f, 4.0f / 3.0f, 1.0f, 101.0f);
    m_World->m_SSAOParams = TWorldFloat4{0.0f, 1.5f, 1.2f, 0.0f};
    FillDepth(74, {{{0, 0, 160, 32}, 77},
                   {{16, 62, 48, 94}, 77},
                   {{64, 62, 96, 94}, 77},
                   {{112, 62, 144, 94}, 77},
                   {{60, 40, 100, 52}, 71}});
    ExpectPicture("post_ambient_occlusion", [&] { EXPECT_EQ(m_World->RenderAmbientOcclusion(), 1); });
    EXPECT_TRUE(r_ssao.GetBool());
    r_ssao.SetBool(ssao);
}

// Depth of field with the focus band from 20 to 40 units (far blur full at 60; near 1, far 101)
// over three columns of depth: the left third near (5 units), the middle in focus (30), the right
// third far (80). Type 1 blurs the left and right thirds and keeps the middle sharp; type 2 (the
// far side only) blurs only the right third; type 3 (the near side only) the left third, a little
// less (its blur is 0.74 at 5 units).
TEST_F(PostPicturesTest, DepthOfFieldTypes)
{
    const bool dof = r_dof.GetBool();
    r_dof.SetBool(true);
    m_Camera.SetProjection(1.2f, 4.0f / 3.0f, 1.0f, 101.0f);
    m_World->m_Params[7] = TWorldFloat4{20.0f, 40.0f, 60.0f, 1.0f};
    FillDepth(77, {{{0, 0, 53, int32_t(kHeight)}, 13}, {{107, 0, int32_t(kWidth), int32_t(kHeight)}, 204}});
    const char* names[3] = {"post_dof_type1", "post_dof_type2_far", "post_dof_type3_near"};
    for (int32_t type = 1; type <= 3; ++type)
    {
        SCOPED_TRACE(type);
        ExpectPicture(names[type - 1], [&] { m_World->RenderDepthOfField(type); });
    }
    EXPECT_TRUE(r_dof.GetBool());
    r_dof.SetBool(dof);
}

// Motion blur at 0.5 over steps of 1/30 s: the card drawn and captured as the history, then drawn
// 10 pixels further right and the history blended over it by half: everything shows twice at
// half strength, 10 pixels apart (a half-bright band left of each bar and square, the checkers
// doubled into a pattern of greys).
TEST_F(PostPicturesTest, MotionBlur)
{
    const float amount = r_motionblur.GetFloat();
    r_motionblur.SetFloat(0.5f);
    DrawCard();
    m_World->RenderMotionBlurEffect(1.0f / 30.0f);
    ASSERT_GE(m_World->m_MotionBlurFrame, 0) << "the first frame is the history";
    const auto blend = [&] { m_World->RenderMotionBlurEffect(1.0f / 30.0f); };
    ExpectPicture("post_motion_blur", blend, 10);
    r_motionblur.SetFloat(amount);
}

} // namespace
} // namespace Vesk::test
