// The HUD's services for game code and its layout: fades drawn through the UI batch, the objective
// filter, the flash list's limit and pulse, the per-player message priority, the full-screen
// sprite request, the screen metrics, the text scale and the word wrapping.
#include "Client/tests/HudTestSupport.h"
#include "Client/player/ActorControl.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

namespace HudTest
{
namespace
{

// Each test gets a started HUD on a 1280 x 720 screen with its metrics computed. The HUD keeps its
// state in globals of the hud namespace, so a test that changes them also sets them back or stops
// what it started.
class HudServices : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud());
        // Without arguments the size comes from the UI renderer, so StartHud has to run first.
        hud::ComputeScreenMetrics();
    }
    // What the fade step writes into the batch: the colour and the rectangle of its quad.
    struct Drawn
    {
        bool drawn = false;
        uint32_t colour = 0;
        float top = 0.0f, bottom = 0.0f;
    };
    // Runs one whole frame around a single hud::UpdateFade call and reads back the vertices that
    // call added. A step of 0 shows the fade where it stands, without moving it on. When the fade
    // draws nothing, the result keeps drawn as false and zeros elsewhere, so tests of an alpha of
    // 0 and tests of no quad at all are different things.
    Drawn FadeStep(float dt, float letterbox)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        // A throwaway rectangle gives the batch a write position to note. The position is taken
        // after it, so its own vertices are not counted as the fade's.
        m_UI->DrawRect(0, 0, 1, 1, 0);
        const ui::UIVertex* at = m_UI->m_pLocked;
        hud::UpdateFade(dt, letterbox);
        const std::vector<ui::UIVertex> v = Written(at);
        m_UI->EndScene(false);
        m_Server->EndFrame();
        Drawn d;
        if (v.empty())
            return d;
        d.drawn = true;
        d.colour = v[0].color;
        // The batch puts vertices half a pixel up and left, on the pixel centres.
        d.top = d.bottom = v[0].y + 0.5f;
        // The extremes are taken over all the vertices, so the result does not depend on the order
        // of the quad's corners.
        for (const ui::UIVertex& x : v)
        {
            d.top = std::min(d.top, x.y + 0.5f);
            d.bottom = std::max(d.bottom, x.y + 0.5f);
        }
        return d;
    }
};

// Counts the ends of fades it hears.
class FadeListener : public IMessageListener
{
public:
    // The sender is a plain number carried in a pointer: it is stored as an integer and must not
    // be dereferenced. The fade-in below reports 1.
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        (void)value;
        if (message == hud::kMessageFadeEnded)
            ends.push_back(uintptr_t(sender));
    }
    std::vector<uintptr_t> ends;
};

// Follows one fade after another through the shared s_Fade state. Each start replaces the fade
// before it, which is why the held fade-out needs no stop of its own.
TEST_F(HudServices, FadesCoverAndClearOverTheirTime)
{
    FadeListener listener;
    hud::StartFadeIn(0x80FFFFFFu, &listener, 0.25f);
    Drawn d = FadeStep(0.0f, 0.0f);
    EXPECT_EQ(d.colour, 0x80FFFFFFu) << "full on the first frame";
    EXPECT_FLOAT_EQ(d.top, 0.0f);
    EXPECT_FLOAT_EQ(d.bottom, 720.0f);
    // Half of the 0.25 seconds is gone, so the alpha falls from 0x80 = 128 to 64. It scales the
    // alpha the colour came with, not 255.
    d = FadeStep(0.125f, 0.0f);
    EXPECT_EQ(d.colour >> 24, 64u);
    d = FadeStep(0.2f, 0.0f);
    EXPECT_EQ(d.colour >> 24, 0u) << "past its time: drawn once more, clear";
    EXPECT_FALSE(hud::s_Fade.active);
    EXPECT_EQ(listener.ends, (std::vector<uintptr_t>{1}));
    EXPECT_FALSE(FadeStep(0.1f, 0.0f).drawn);
    EXPECT_EQ(listener.ends.size(), 1u) << "told once";

    // A held fade-out stays covered until another fade starts.
    hud::StartFadeOut(true, 0xFF000000u, 0.5f, 0.0f);
    EXPECT_EQ(FadeStep(0.0f, 0.0f).colour >> 24, 0u);
    // Half way up, 255 * 0.5 = 127.5 is cut to 127, not rounded.
    EXPECT_EQ(FadeStep(0.25f, 0.0f).colour >> 24, 127u);
    EXPECT_EQ(FadeStep(1.0f, 0.0f).colour >> 24, 255u);
    // The time ran out in the step before; with hold the quad is still drawn at full alpha and the
    // fade stays active.
    EXPECT_EQ(FadeStep(1.0f, 0.0f).colour >> 24, 255u);
    EXPECT_TRUE(hud::s_Fade.active);
    hud::StartFadeIn(0xFF000000u, nullptr, 1.0f);
    EXPECT_FALSE(hud::s_Fade.fadeOut);

    // A fade-out without hold shows its full colour in its last frame, then nothing.
    hud::StartFadeOut(false, 0xFF000000u, 0.5f, 0.0f);
    // One step of 0.6 jumps over the whole 0.5 seconds. The full colour must still get its frame,
    // or a long frame would skip the covered picture.
    EXPECT_EQ(FadeStep(0.6f, 0.0f).colour >> 24, 255u);
    EXPECT_FALSE(FadeStep(0.1f, 0.0f).drawn);

    // A delay keeps it clear first.
    hud::StartFadeOut(false, 0xFF000000u, 1.0f, 2.0f);
    // The two steps of one second use up the delay of 2. Only then does the fade's own second run,
    // so another half second gives 127.
    EXPECT_EQ(FadeStep(1.0f, 0.0f).colour >> 24, 0u);
    EXPECT_EQ(FadeStep(1.0f, 0.0f).colour >> 24, 0u);
    EXPECT_EQ(FadeStep(0.5f, 0.0f).colour >> 24, 127u);

    // Letterbox bars: the fade covers what lies between them.
    hud::StartFadeIn(0xFF000000u, nullptr, 1.0f);
    // The letterbox value is the part of the screen height each bar takes: 0.1 * 720 = 72 at the
    // top, and 720 - 72 = 648 at the bottom.
    d = FadeStep(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(d.top, 72.0f);
    EXPECT_FLOAT_EQ(d.bottom, 648.0f);

    hud::StopFade();
    EXPECT_FALSE(FadeStep(0.1f, 0.0f).drawn);
    // Stopping ends the drawing but leaves the last colour in place.
    EXPECT_EQ(hud::s_Fade.colour, 0xFF000000u);
}

TEST_F(HudServices, TheObjectiveFilterShowsFullUntilItsLastSecond)
{
    // Not a real texture, only a distinct address to compare with. Nothing may read through it.
    Texture* filter = reinterpret_cast<Texture*>(uintptr_t(0x1000));
    hud::s_FilterObjective = filter;
    HudWorld& world = m_State->world;
    // A null texture falls back to s_FilterObjective. The filter runs for 2 seconds, and the 0.5
    // scales its tint.
    hud::StartScreenFilter(nullptr, 2.0f, 0.5f);
    ASSERT_TRUE(hud::s_ObjectiveFilterActive);
    EXPECT_EQ(world.textures, (std::vector<const Texture*>{filter}));
    world.params.clear();
    hud::UpdateObjectiveFilter(0.5f);
    EXPECT_EQ(world.params.back(), (std::pair<int32_t, float>{5, 1.0f}));
    // 1.5 of the 2 seconds are gone. In the last second the time left is the strength, so
    // parameter 5 gets 0.5 and the tint is 0.5 * 0.5 = 0.25.
    hud::UpdateObjectiveFilter(1.0f);
    EXPECT_EQ(world.params.back(), (std::pair<int32_t, float>{5, 0.5f}));
    EXPECT_FLOAT_EQ(world.tints.back(), 0.25f);
    // The time is now past its end: the filter takes its texture off the world again and sets
    // parameter 15 to 0, so nothing of it stays on the picture.
    hud::UpdateObjectiveFilter(1.0f);
    EXPECT_FALSE(hud::s_ObjectiveFilterActive);
    EXPECT_EQ(world.textures.back(), nullptr);
    EXPECT_EQ(world.params.back(), (std::pair<int32_t, float>{15, 0.0f}));
    hud::s_FilterObjective = nullptr;
    // Without a texture or without a level nothing starts.
    hud::StartScreenFilter(nullptr, 2.0f, 0.5f);
    EXPECT_FALSE(hud::s_ObjectiveFilterActive);
    // A texture is passed this time, so the absent level alone must stop the start.
    m_State->withLevel = false;
    hud::StartScreenFilter(filter, 2.0f, 0.5f);
    EXPECT_FALSE(hud::s_ObjectiveFilterActive);
}

TEST_F(HudServices, TheFlashListHoldsSixtyFourAndReportsWhatItRefuses)
{
    // One node more than the list holds; the last one is there to be refused.
    INode nodes[65];
    for (int i = 0; i < 64; ++i)
        hud::AddFlashObject(&nodes[i], 0xFFDEC8AAu, 0.0f);
    test::LogLines log;
    hud::AddFlashObject(&nodes[64], 0xDEC8AA, 0.0f);
    EXPECT_EQ(hud::s_NumFlashObjects, 64);
    EXPECT_TRUE(log.Contains("Assertion failed! (s_NumFlashObjects < MAX_FLASH_OBJECTS)"));
    EXPECT_EQ(hud::s_FlashObjects[0].colour, 0xDEC8AAu) << "kept to 24 bits";
    // Removal moves the last entry, index 63, into the hole at 3. An index is therefore good only
    // until the next removal and has to be looked up again by node.
    hud::RemoveFlashObject(&nodes[3]);
    EXPECT_EQ(hud::FindFlashObject(&nodes[63]), 3) << "the last takes the freed place";
    EXPECT_EQ(hud::FindFlashObject(&nodes[3]), -1);
    // This node was refused above, so removing it finds nothing and the count stays at 63.
    hud::RemoveFlashObject(&nodes[64]);
    EXPECT_EQ(hud::s_NumFlashObjects, 63);
    // With 63 entries left the highest index is 62, so 63 is just outside.
    hud::SetFlashObjectColor(63, 0x123456);
    EXPECT_TRUE(log.Contains("Assertion failed! (index >= 0 && index < s_NumFlashObjects)"));
    hud::SetFlashObjectColor(-1, 0x123456);
    hud::SetFlashObjectColor(2, 0xFF123456u);
    EXPECT_EQ(hud::s_FlashObjects[2].colour, 0x123456u);
    // Nodes that are not world objects are marked for the save to register; world objects (class
    // 2) are saved by the world's id.
    nodes[1].m_ClassID = 2;
    hud::MarkFlashObjectsForSave();
    EXPECT_NE(nodes[0].m_INodeFlags & 0x10u, 0u);
    EXPECT_EQ(nodes[1].m_INodeFlags & 0x10u, 0u);
    // The first entry goes like any other.
    hud::RemoveFlashObject(&nodes[0]);
    // Index 0 is a valid place, so a node that is not listed has to give -1 and not 0.
    EXPECT_EQ(hud::FindFlashObject(&nodes[0]), -1);
    EXPECT_EQ(hud::s_NumFlashObjects, 62);
    // Entries are found by the address of their node, and these nodes are locals, so the list is
    // emptied before they go out of scope.
    hud::ClearAll();
    EXPECT_EQ(hud::s_NumFlashObjects, 0);
}

TEST_F(HudServices, MessagePrioritiesCompareAsOneUnsignedByte)
{
    // The values from 128 up are the telling ones: as a signed byte 128 would be -128 and lose to
    // 100, but here it has to win. A new message gets in when its priority is equal or higher.
    const struct Case
    {
        const char* what;
        int32_t firstPriority, secondPriority;
        bool replaced;
    } cases[] = {
        {"lower is dropped", 100, 64, false},
        {"equal replaces", 100, 100, true},
        {"higher replaces", 64, 100, true},
        {"128 replaces 100", 100, 128, true},
        {"128 blocks 100", 128, 100, false},
        {"200 blocks 128", 200, 128, false},
    };
    for (const Case& c : cases)
    {
        // An empty slot lets the first message in whatever its priority, so each case tests only
        // the second one.
        hud::ResetPlayerMessages();
        hud::SetPlayerMessage(0, "first", 6.0f, c.firstPriority, false);
        hud::SetPlayerMessage(0, "second", 5.0f, c.secondPriority, false);
        EXPECT_STREQ(hud::s_PlayerHud[0].text, c.replaced ? "second" : "first") << c.what;
    }
    // A refresh of the same text keeps the fade and restarts the time.
    hud::ResetPlayerMessages();
    hud::SetPlayerMessage(1, "same", 6.0f, 100, true);
    // Fade and time are set by hand to values a fresh message would not have, so the next call
    // shows which of the two it touches.
    hud::s_PlayerHud[1].fade = 1.0f;
    hud::s_PlayerHud[1].timeLeft = 0.5f;
    hud::SetPlayerMessage(1, "same", 6.0f, 100, true);
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].fade, 1.0f);
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].timeLeft, 6.0f);
    hud::SetPlayerMessage(1, "same", 6.0f, 100, false);
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].fade, 0.0f) << "without refresh it fades in again";
    // Long texts are cut to 93 characters; players out of range change nothing.
    const std::string longText(120, 'a');
    hud::SetPlayerMessage(2, longText.c_str(), 6.0f, 100, false);
    EXPECT_EQ(std::strlen(hud::s_PlayerHud[2].text), 93u);
    // Valid players are 0 to 2. The priority of 255 would win in any slot, so only the index check
    // keeps these two calls out.
    hud::SetPlayerMessage(3, "none", 6.0f, 255, false);
    hud::SetPlayerMessage(-1, "none", 6.0f, 255, false);
    test::LogLines log;
    hud::ResetPlayerHud(3);
    EXPECT_TRUE(log.Contains("Assertion failed! (playerIndex >= 0 && playerIndex < player::MAX_PLAYERS)"));
    hud::ResetPlayerHud(2);
    EXPECT_STREQ(hud::s_PlayerHud[2].text, "");
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[2].flashTime, -12.0f);
}

TEST_F(HudServices, TheFullScreenSpriteIsResolvedByTheNextFrame)
{
    // The config and the sprites are written before Initialize, which loads them.
    WriteStandardConfig();
    WriteSprites();
    ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
    EXPECT_TRUE(hud::SetFullScreenSprite("locklook"));
    EXPECT_EQ(hud::s_FullScreenSprite, nullptr) << "a request waits for the frame";
    m_Server->BeginFrame();
    m_UI->BeginScene();
    // The first Process turns the pending name into a sprite and clears the request.
    hud::Process(0.016f, 0.016f);
    ASSERT_NE(hud::s_FullScreenSprite, nullptr);
    EXPECT_EQ(hud::s_PendingFullScreenSprite, nullptr);
    // Drawn with black side bars on a screen wider than its 4:3 picture.
    m_UI->DrawRect(0, 0, 1, 1, 0);
    const ui::UIVertex* at = m_UI->m_pLocked;
    // The sprite is resolved by now, so this Process draws it, and the vertices after the noted
    // position are its own.
    hud::Process(0.016f, 0.016f);
    const std::vector<ui::UIVertex> v = Written(at);
    // Three quads of six vertices each: two side bars and the picture.
    ASSERT_GE(v.size(), 18u);
    EXPECT_EQ(v[0].color, 0xFF000000u);
    EXPECT_FLOAT_EQ(v[0].x + 0.5f, 0.0f);
    float right = 0.0f;
    // The first six vertices are the left bar. The picture is 720 * 4 / 3 = 960 wide, which leaves
    // 160 on each side; the extra pixel makes the bar overlap the picture's edge.
    for (int i = 0; i < 6; ++i)
        right = std::max(right, v[size_t(i)].x + 0.5f);
    EXPECT_FLOAT_EQ(right, 161.0f) << "side = (1280 - 960) / 2, plus one";
    // Clearing is a request too and takes effect in the next Process.
    hud::SetFullScreenSprite(nullptr);
    hud::Process(0.016f, 0.016f);
    m_UI->EndScene(false);
    m_Server->EndFrame();
    EXPECT_EQ(hud::s_FullScreenSprite, nullptr);
    // A name the sprite file lacks resolves to none.
    hud::SetFullScreenSprite("nothing");
    // Handing back the pending name itself resolves it at once, without a frame, and the result
    // tells whether a sprite was found.
    EXPECT_FALSE(hud::SetFullScreenSprite(hud::s_PendingFullScreenSprite));
    EXPECT_EQ(hud::s_FullScreenSprite, nullptr);
    hud::Shut();
}

TEST_F(HudServices, SoundsAndStringsOutsideTheirTablesAreReportedAndSkipped)
{
    test::LogLines log;
    hud::PlayHudSound(4);
    EXPECT_TRUE(log.Contains("Assertion failed! (soundId < HUD_NUM_SOUNDS)"));
    hud::PlayHudSound(-1);
    hud::PlayHudSound(0); // no sound manager: nothing
    EXPECT_STREQ(hud::GetHudString(0), "") << "no table before start-up";
    hud::PlayUiSound(-1);
    // The log gathers everything since its start, so the silent -1 has to be checked before the
    // call with 3, which does report.
    EXPECT_FALSE(log.Contains("Assertion failed! (pSound)"));
    hud::PlayUiSound(3);
    EXPECT_TRUE(log.Contains("Assertion failed! (pSound)"));
}

// ---- Layout ----

TEST(HudLayout, MetricsOfTheVirtualLayout)
{
    // The expected scales fit a layout 1280 wide and 960 high, or 720 high when wide: 1280 x 1024
    // gives 1024 / 960 = 1.0667, and forced wide 1024 x 768 gives 768 / 720 = 1.0667. The 2560 x
    // 1080 row differs: its vertical scale follows the horizontal 2, where 1080 / 720 would be
    // 1.5, so the aspect stays 1.
    const struct Case
    {
        int32_t w, h, setting;
        float scaleX, scaleY, aspect;
        bool wide;
    } cases[] = {
        {1280, 720, 0, 1.0f, 1.0f, 1.0f, true},
        {1024, 768, 0, 0.8f, 0.8f, 1.0f, false},
        {1280, 1024, 0, 1.0f, 1.0666667f, 1.0666667f, false},
        {2560, 1080, 0, 2.0f, 2.0f, 1.0f, true},
        {1280, 720, 2, 1.0f, 0.75f, 0.75f, false},  // forced 4:3
        {1024, 768, 1, 0.8f, 1.0666667f, 1.3333334f, true}, // forced wide
    };
    for (const Case& c : cases)
    {
        hud::ComputeScreenMetrics(c.w, c.h, c.setting);
        EXPECT_FLOAT_EQ(hud::s_ScaleX, c.scaleX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(hud::s_ScaleY, c.scaleY) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(hud::s_AspectScale, c.aspect) << c.w << "x" << c.h;
        EXPECT_EQ(hud::s_WideScreen, c.wide) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(hud::s_ScaleY, hud::s_ScaleX * hud::s_AspectScale);
    }
    // The metrics are globals; without the reset the last forced case would carry over into later
    // tests.
    hud::ResetForTests();
}

// Makes text widths countable by hand: with 9 pixels a character, "aaa" is 27 wide and "aaa bbb"
// 63.
class HudText : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud());
        // The grid font: 9 pixels a character, the space 9.
        ASSERT_TRUE(LoadGridFont(12, 9));
        // One font pixel a screen pixel.
        m_UI->m_TextScaleX = 12.0f / 1280.0f;
        m_UI->m_TextScaleY = 12.0f / 720.0f;
    }
    // Wraps a writable copy of the text, since WrapText takes a char buffer and returns pointers
    // to its lines. They are copied into strings while the buffer still lives. The array has eight
    // places, so maxLines must not exceed 8.
    std::vector<std::string> Wrap(const char* text, int32_t width, int32_t maxLines)
    {
        std::string buffer = text;
        char* lines[8] = {};
        const int32_t n = hud::WrapText(buffer.data(), 0, width, lines, maxLines);
        std::vector<std::string> out;
        for (int32_t i = 0; i < n; ++i)
            out.emplace_back(lines[i]);
        return out;
    }
};

TEST_F(HudText, WrappingBreaksAtSpacesAndLineFeeds)
{
    using L = std::vector<std::string>;
    EXPECT_EQ(Wrap("aaa bbb ccc", 100, 4), (L{"aaa bbb ccc"}));
    // Seven characters take 63 of the 70 pixels; all eleven would take 99, which still fits in the
    // 100 of the case before.
    EXPECT_EQ(Wrap("aaa bbb ccc", 70, 4), (L{"aaa bbb", "ccc"}));
    EXPECT_EQ(Wrap("aaa bbb ccc", 30, 4), (L{"aaa", "bbb", "ccc"}));
    EXPECT_EQ(Wrap("aaaaaaaaaa b", 30, 4), (L{"aaaaaaaaaa", "b"})) << "a long word keeps its line";
    EXPECT_EQ(Wrap("aaa bbb ccc", 30, 1), (L{"aaa bbb ccc"})) << "the last line holds the rest";
    // "aa bb" would fit at 45 of 50 pixels, so the first break comes from the line feed alone.
    // After it "bb cc" fits, and "bb cc dd" with 72 does not.
    EXPECT_EQ(Wrap("aa\nbb cc dd ee", 50, 4), (L{"aa", "bb cc", "dd ee"})) << "the line ends at its line feed";
    EXPECT_EQ(Wrap("aaaaaaaaaaaa", 30, 4), (L{"aaaaaaaaaaaa"}));

    std::string text = "aa bb cc dd ee ff";
    char* lines[8] = {};
    // The first two lines are held to 30 pixels and the later ones to 60. "cc dd ee" counts as six
    // letters, 54 pixels, and "ff" would make it 72. In the same way "aa bb" counts 36 and does
    // not fit in 30.
    const hud::TextShape shape[] = {{30, 12}, {60, 100}};
    const int32_t n = hud::WrapTextInShape(text.data(), 0, shape, 2, lines, 8);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(lines[0], "aa");
    EXPECT_STREQ(lines[1], "bb");
    EXPECT_STREQ(lines[2], "cc dd ee") << "the spaces are not measured";
    EXPECT_STREQ(lines[3], "ff");
    EXPECT_EQ(hud::WrapTextInShape(text.data(), 0, shape, 0, lines, 8), 0);
}

TEST_F(HudText, TheTextScaleDerivesFromFontTwo)
{
    // Without the font the scale stays as it was (the check reports once a process, so whether
    // this call logs depends on the tests run before it).
    const float unscaledX = m_UI->m_TextScaleX, unscaledY = m_UI->m_TextScaleY;
    hud::SetFontScale(0, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(m_UI->m_TextScaleX, unscaledX);
    EXPECT_EQ(m_UI->m_TextScaleY, unscaledY);
    ASSERT_TRUE(LoadGridFont(12, 9));
    // SetUp loaded one font already, so this is the third, number 2. Its height of 24 differs from
    // the others' 12, so the results show which font was used.
    ASSERT_TRUE(LoadGridFont(24, 9));
    hud::SetFontScale(3, 640.0f, 360.0f, 720.0f / 1280.0f * 1280.0f, 1.0f);
    const float x3 = m_UI->m_TextScaleX, y3 = m_UI->m_TextScaleY;
    // Fonts 3 and 2 with the same sizes must give the same scale, as both derive from font 2.
    hud::SetFontScale(2, 640.0f, 360.0f, 720.0f, 1.0f);
    EXPECT_FLOAT_EQ(m_UI->m_TextScaleX, x3);
    EXPECT_FLOAT_EQ(m_UI->m_TextScaleY, y3);
    // 24 * 640 / 1280 = 12, and 24 * 360 / 720 = 12 for the height.
    EXPECT_FLOAT_EQ(x3, 24.0f * 640.0f / 1280.0f);
    EXPECT_FLOAT_EQ(y3, 24.0f * 360.0f / 720.0f);
}

// The level's own 2D drawing reads the metrics as they stand; only while no screen size is known
// yet are they computed first, from the UI renderer (1280 x 720 here).
TEST_F(HudText, GetHudScaleComputesTheMetricsOnlyWhileNoSizeIsKnown)
{
    // A zero in either dimension counts as no known size.
    const struct
    {
        int32_t w, h;
        float scaleX, scaleY;
        bool wide;
    } cases[] = {{1024, 768, 0.8f, 0.8f, false}, {0, 768, 1.0f, 1.0f, true}, {1024, 0, 1.0f, 1.0f, true}};
    for (const auto& c : cases)
    {
        // Starts from the metrics of 1024 x 768 and then changes only the stored size. A scale of
        // 0.8 thus shows the metrics were left alone, and 1.0 that they were computed anew from
        // the renderer.
        hud::ComputeScreenMetrics(1024, 768, 0);
        hud::s_ScreenWidth = c.w;
        hud::s_ScreenHeight = c.h;
        float x = 0.0f, y = 0.0f, aspect = 0.0f;
        // Starts as the opposite of the expected value, so an output that is never written fails
        // the test.
        bool wide = !c.wide;
        hud::GetHudScale(x, y, aspect, wide);
        EXPECT_FLOAT_EQ(x, c.scaleX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(y, c.scaleY) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(aspect, 1.0f) << c.w << "x" << c.h;
        EXPECT_EQ(wide, c.wide) << c.w << "x" << c.h;
    }
    hud::ComputeScreenMetrics();
}

TEST(HudLayoutSprites, HintAndArrowSpritesByKind)
{
    hud::ResetForTests();
    // The sprites stay blank: only their addresses matter, to tell which table place a lookup
    // returned. They are locals, so the table is reset at the end before they go.
    ui::Sprite sprites[hud::HUD_NUM_SPRITES];
    for (int32_t i = 0; i < hud::HUD_NUM_SPRITES; ++i)
        hud::s_Sprites[i] = &sprites[i];
    const struct
    {
        int32_t kind;
        const char* name;
    } cases[] = {{0, "btn_h"}, {3, "btn_h"}, {8, "btn_h"}, {9, "btn_m"}, {10, "btn_s"}, {11, "btn_sel"},
                 {12, "btn_arrow"}, {13, "xbtn_fon"}, {14, "xbtn_A"}, {15, "xbtn_B"}, {16, "xbtn_X"}, {17, "xbtn_Y"},
                 {4, nullptr}, {7, nullptr}, {18, nullptr}, {-1, nullptr}};
    test::LogLines log;
    for (const auto& c : cases)
        EXPECT_EQ(hud::GetHintSprite(c.kind), c.name != nullptr ? hud::GetSprite(c.name) : nullptr) << c.kind;
    EXPECT_EQ(hud::GetArrowSprite(0), hud::GetSprite("arrow_down"));
    EXPECT_EQ(hud::GetArrowSprite(1), hud::GetSprite("arrow_up"));
    EXPECT_EQ(hud::GetArrowSprite(2), nullptr);
    EXPECT_TRUE(log.Contains("Assertion failed! (0)"));
    hud::ResetForTests();
}

} // namespace
} // namespace HudTest
