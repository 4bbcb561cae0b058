// The loading screen drawn on the headless device: its words and percentage show whether or not
// the HUD's sprites have the turning circle, stand centred at every screen size, and the level's
// pictures are drawn whole.
#include "UI/tests/UITestSupport.h"

#include "Client/app/ClientSystem.h"
#include "Client/app/Level.h"
#include "ImageWriter.h"
#include "Platform/gpu/Device3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace Vesk;

class LevelLoadingScreenDraw : public UITest::UIFixture
{
protected:
    // The lit pixels of the presented frame inside the rectangle and outside it.
    void CountLit(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, size_t& inside, size_t& outside)
    {
        inside = outside = 0;
        IDirect3DDevice9* device = Device();
        IDirect3DSurface9* back = nullptr;
        ASSERT_TRUE(SUCCEEDED(device->GetBackBuffer(0, 0, 0, &back)));
        Gpu::FinishDeferredDrawing(device);
        for (uint32_t y = 0; y < back->Height(); ++y)
            for (uint32_t x = 0; x < back->Width(); ++x)
            {
                uint32_t c = 0;
                std::memcpy(&c, back->Bits() + size_t(y) * uint32_t(back->Pitch()) + size_t(x) * 4, 4);
                if ((c & 0xFFFFFFu) == 0)
                    continue;
                if (x >= left && x < right && y >= top && y < bottom)
                    ++inside;
                else
                    ++outside;
            }
        back->Release();
    }
    // The lit pixels of the presented frame in bands of rows with unlit rows between them: the
    // first and last lit column and row of each.
    struct Band
    {
        uint32_t left = ~0u, right = 0, top = 0, bottom = 0;
    };
    std::vector<Band> LitBands()
    {
        std::vector<Band> bands;
        IDirect3DDevice9* device = Device();
        IDirect3DSurface9* back = nullptr;
        EXPECT_TRUE(SUCCEEDED(device->GetBackBuffer(0, 0, 0, &back)));
        if (back == nullptr)
            return bands;
        Gpu::FinishDeferredDrawing(device);
        bool inBand = false;
        for (uint32_t y = 0; y < back->Height(); ++y)
        {
            bool lit = false;
            for (uint32_t x = 0; x < back->Width(); ++x)
            {
                uint32_t c = 0;
                std::memcpy(&c, back->Bits() + size_t(y) * uint32_t(back->Pitch()) + size_t(x) * 4, 4);
                if ((c & 0xFFFFFFu) == 0)
                    continue;
                if (!inBand)
                {
                    bands.push_back({});
                    bands.back().top = y;
                    inBand = true;
                }
                lit = true;
                bands.back().left = std::min(bands.back().left, x);
                bands.back().right = std::max(bands.back().right, x);
                bands.back().bottom = y;
            }
            inBand = lit;
        }
        back->Release();
        return bands;
    }
};

TEST_F(LevelLoadingScreenDraw, ThePercentageShowsWithoutTheCircleSprite)
{
    ASSERT_TRUE(Start(640, 480));
    // Fonts 0 to 2; the screen's text uses font 2, whatever text scale the server holds.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(LoadGridFont(12, 9));
    m_UI->m_TextScaleX = m_UI->m_TextScaleY = 0.0f;
    kavrel::Level level;
    level.DrawLoadingScreen(40);
    EXPECT_EQ(level.m_LoadScreenPercent, 40);
    // The words stand in the bottom right quarter; nothing else is drawn.
    size_t lit = 0, litElsewhere = 0;
    CountLit(320, 240, 640, 480, lit, litElsewhere);
    EXPECT_GT(lit, 50u);
    EXPECT_EQ(litElsewhere, 0u);
    EXPECT_EQ(m_UI->m_TextScaleX, 0.0f) << "the server's own scale is given back";
}

// The words and the percentage are drawn at the size they are measured at: each line centred on
// the corner's centre, below one another, inside the screen, their size following the screen's
// width (the font's own size at 1280 pixels wide).
struct ScreenSize
{
    uint32_t width, height;
};

class LevelLoadingScreenWords : public LevelLoadingScreenDraw, public testing::WithParamInterface<ScreenSize>
{
};

TEST_P(LevelLoadingScreenWords, StandCentredAtTheSizeTheyAreMeasuredAt)
{
    const ScreenSize c = GetParam();
    ASSERT_TRUE(Start(c.width, c.height));
    // Glyphs 8 wide advancing 9, lines 20 apart.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(LoadGridFont(20, 9));
    kavrel::Level level;
    level.DrawLoadingScreen(40);
    const std::vector<Band> bands = LitBands();
    ASSERT_EQ(bands.size(), 2u) << "\"Loading...\" and \"40%\" on two lines apart";
    const float scale = float(c.width) / 1280.0f;
    const float centreX = float(c.width) * 0.95f - 60.0f * float(c.width) / 1024.0f;
    const int chars[2] = {10, 3};
    for (int i = 0; i < 2; ++i)
    {
        const Band& b = bands[size_t(i)];
        const float drawn = float(chars[i] - 1) * std::ceil(9.0f * scale) + 8.0f * scale;
        EXPECT_NEAR(float(b.right + 1 - b.left), drawn, 2.0f) << "line " << i;
        EXPECT_NEAR(float(b.left + b.right + 1) * 0.5f, centreX, 2.0f) << "line " << i;
        EXPECT_LT(b.bottom, c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, LevelLoadingScreenWords, testing::Values(ScreenSize{1280, 720}, ScreenSize{800, 600}),
                         [](const testing::TestParamInfo<ScreenSize>& info)
                         { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

// The level's three pictures are drawn whole, side by side across the top.
TEST_F(LevelLoadingScreenDraw, TheLevelsPicturesAreDrawnWhole)
{
    ASSERT_TRUE(Start(640, 480));
    const std::string dds = imagewriter::Dds(
        imagewriter::MakeDds(imagewriter::DdsKind::Texture, imagewriter::DdsFormat::A8R8G8B8, 64, 128, 1, 1),
        [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFF808080u; });
    for (int i = 1; i <= 3; ++i)
        Write("Levels/pics/loader_frame_0" + std::to_string(i) + ".dds", dds);
    kavrel::Level level;
    level.m_Name = "pics";
    level.InitLoaderBack();
    ASSERT_NE(level.GetLoaderFrame(2), nullptr);
    level.DrawLoadingScreen(100);
    // 374 x 570 at 0.8 of the 1024 x 768 layout: 187 x 285 each, from 100 x 480 / 768 down.
    size_t inside = 0, outside = 0;
    CountLit(40, 62, 600, 349, inside, outside);
    EXPECT_GT(inside, size_t(550 * 280)) << outside;
    level.ReleaseLoaderBack();
}

} // namespace
