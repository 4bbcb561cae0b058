// The scroll bar: where its thumb sits, what a drag, a track press, the wheel and the line
// commands make of the position, and whom they tell.
#include "UITestSupport.h"

#include "Core/Timer.h"
#include "UI/UIScrollBar.h"

using namespace UITest;

namespace
{

// Records the commands a scroll bar sends to its target.
class Target : public Window
{
public:
    bool Command(uint32_t code, intptr_t p1, intptr_t p2) override
    {
        if (code == SBE_HORIZONTAL || code == SBE_VERTICAL)
        {
            got.push_back({code, int32_t(p1)});
            (void)p2;
            return true;
        }
        return Window::Command(code, p1, p2);
    }
    std::vector<std::pair<uint32_t, int32_t>> got;
};

class Events : public IWindowListener
{
public:
    bool WantsInput() override { return false; }
    bool OnInput(Window*, InputInfo*) override { return false; }
    int32_t OnEvent(WindowEvent* e) override
    {
        codes.push_back({e->m_Code, int32_t(e->m_Param1)});
        return 0;
    }
    std::vector<std::pair<uint32_t, int32_t>> codes;
};

class UIScrollBarTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        m_Parent = m_UI->NewWindowRect(0, 0, 400, 300);
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
    }
    // A bar at (100, 50) of the given size, range 0..max, thumb 20 × 40.
    ScrollBarCtrl* AddBar(int32_t cx, int32_t cy, int32_t max, bool horizontal = false)
    {
        const WindowRect place = {100, 50, 100 + cx, 50 + cy};
        auto* bar = static_cast<ScrollBarCtrl*>(m_Parent->AddControl("ScrollBar", &place));
        EXPECT_NE(bar, nullptr);
        bar->SetHorizontal(horizontal);
        bar->SetThumbSize(horizontal ? 40 : 20, horizontal ? 20 : 40, false);
        bar->Command(SBC_SET_RANGE, 0, max);
        bar->m_pTarget = &m_Target;
        bar->SetListener(&m_Events);
        return bar;
    }
    void Input(ScrollBarCtrl* bar, int32_t x, int32_t y, bool held, uint32_t events, int32_t wheel = 0)
    {
        MoveMouse(x, y);
        Press(held);
        InputInfo in = {x, y, wheel, 0, 0, events};
        bar->OnInput(&in, m_UI);
    }

    Window* m_Parent = nullptr;
    Target m_Target;
    Events m_Events;
};

TEST_F(UIScrollBarTest, TheThumbMeasuresItsPlaceFromTheMinimum)
{
    struct Case
    {
        int32_t min, max, pos, thumbY;
    } cases[] = {
        {0, 100, 50, 80},   // (200 - 40) * 0.5
        {0, 100, 0, 0},
        {0, 100, 100, 160},
        {10, 20, 10, 0},    // the minimum sits at the near end
        {10, 20, 15, 80},
        {10, 20, 20, 160},
    };
    ScrollBarCtrl* bar = AddBar(20, 200, 100);
    for (const Case& c : cases)
    {
        bar->Command(SBC_SET_RANGE, c.min, c.max);
        bar->Command(SBC_SET_POS, c.pos, 0);
        EXPECT_EQ(bar->m_ThumbOffset.y, c.thumbY) << c.min << ".." << c.max << " at " << c.pos;
        EXPECT_EQ(bar->m_ThumbOffset.x, 0);
    }
    // Across: the thumb runs along x and is centred in the bar's height.
    ScrollBarCtrl* across = AddBar(200, 30, 100, true);
    across->Command(SBC_SET_POS, 50, 0);
    EXPECT_EQ(across->m_ThumbOffset.x, 80);
    EXPECT_EQ(across->m_ThumbOffset.y, 5);
}

TEST_F(UIScrollBarTest, DragsRoundDownTheBarAndTruncateAcrossIt)
{
    struct Case
    {
        bool horizontal;
        int32_t min, max, at, expect;
    } cases[] = {
        {false, 0, 10, 597, 6}, // 5.97 rounded
        {true, 0, 10, 597, 5},  // 5.97 truncated
        {false, 10, 20, 597, 16},
        {true, 10, 20, 597, 15},
        {false, 0, 2, 251, 1}, // 0.502 rounded up
        {false, 0, 2, 250, 0}, // 0.5 exactly stays down: no change, no report
    };
    for (const Case& c : cases)
    {
        ScrollBarCtrl* bar = AddBar(c.horizontal ? 1000 : 20, c.horizontal ? 20 : 1000, 0, c.horizontal);
        bar->Command(SBC_SET_RANGE, c.min, c.max);
        // Press on the thumb (at the near end), then move to 59.7 % of the bar.
        Input(bar, 105, 55, true, IE_LBUTTONDOWN);
        ASSERT_TRUE(bar->m_dwExStyle & ScrollBarCtrl::SBS_DRAGGING);
        m_Target.got.clear();
        if (c.horizontal)
            Input(bar, 100 + c.at, 55, true, 0);
        else
            Input(bar, 105, 50 + c.at, true, 0);
        EXPECT_EQ(bar->m_ScrollPos, c.expect) << c.horizontal << " " << c.min << " at " << c.at;
        ASSERT_EQ(m_Target.got.size(), c.expect != c.min ? 1u : 0u) << c.at;
        if (c.expect != c.min)
        {
            EXPECT_EQ(m_Target.got[0].first, c.horizontal ? uint32_t(SBE_HORIZONTAL) : uint32_t(SBE_VERTICAL));
            EXPECT_EQ(m_Target.got[0].second, c.expect);
        }
        // Above the bar: the minimum, never below it.
        Input(bar, c.horizontal ? 0 : 105, c.horizontal ? 55 : 0, true, 0);
        EXPECT_EQ(bar->m_ScrollPos, c.min);
        // Released: the drag ends.
        Input(bar, 105, 55, false, IE_LBUTTONUP);
        EXPECT_FALSE(bar->m_dwExStyle & ScrollBarCtrl::SBS_DRAGGING);
        m_Parent->RemoveChild(bar);
        delete bar;
    }
}

TEST_F(UIScrollBarTest, HoldingOnTheTrackPagesEveryTenthOfASecondUpToTheMouse)
{
    ScrollBarCtrl* bar = AddBar(20, 200, 100);
    bar->m_PageStep = 20;
    bar->m_LastPageTime = GlobalTimer::GetTime() - 1.0f;
    // Below the thumb, at 70 % of the bar: position 70 under the mouse.
    Input(bar, 110, 50 + 140, true, IE_LBUTTONDOWN);
    EXPECT_EQ(bar->m_ScrollPos, 20);
    // Within the tenth of a second: no step.
    Input(bar, 110, 50 + 140, true, 0);
    EXPECT_EQ(bar->m_ScrollPos, 20);
    std::vector<int32_t> seen;
    for (int i = 0; i < 5; ++i)
    {
        bar->m_LastPageTime = GlobalTimer::GetTime() - 0.2f;
        Input(bar, 110, 50 + 140, true, 0);
        seen.push_back(bar->m_ScrollPos);
    }
    // 40, 60, then the position under the mouse; once over the thumb, nothing more.
    EXPECT_EQ(seen, (std::vector<int32_t>{40, 60, 70, 70, 70}));
    // Held on the bar's left edge column the track still pages (its own rectangle counts it in).
    bar->m_PageStep = 5;
    bar->m_LastPageTime = GlobalTimer::GetTime() - 0.2f;
    Input(bar, 100, 50 + 190, true, 0);
    EXPECT_EQ(bar->m_ScrollPos, 75);
    bar->m_PageStep = 20;
    // Above the thumb it pages back; a release ends it.
    bar->m_LastPageTime = GlobalTimer::GetTime() - 0.2f;
    Input(bar, 110, 51, true, 0);
    EXPECT_EQ(bar->m_ScrollPos, 55);
    Input(bar, 110, 51, false, IE_LBUTTONUP);
    bar->m_LastPageTime = GlobalTimer::GetTime() - 0.2f;
    Input(bar, 110, 51, false, 0);
    EXPECT_EQ(bar->m_ScrollPos, 55);
    // At position 20 the thumb covers 82..121: a press on 122, its far edge, pages forward up
    // to the 36 under the mouse.
    bar->Command(SBC_SET_POS, 20, 0);
    bar->m_LastPageTime = GlobalTimer::GetTime() - 0.2f;
    Input(bar, 110, 122, true, IE_LBUTTONDOWN);
    EXPECT_EQ(bar->m_ScrollPos, 36);
}

TEST_F(UIScrollBarTest, LineStepsStopAtTheEndsAndNotifyOnlyChanges)
{
    ScrollBarCtrl* bar = AddBar(20, 200, 10);
    bar->Command(SBC_SET_POS, 10, 0);
    bar->Command(SBC_LINE_DOWN, 0, 0);
    EXPECT_TRUE(m_Target.got.empty());
    EXPECT_TRUE(m_Events.codes.empty());
    bar->Command(SBC_SET_POS, 9, 0);
    bar->m_LineStep = 5;
    bar->Command(SBC_LINE_DOWN, 0, 0);
    EXPECT_EQ(m_Target.got, (std::vector<std::pair<uint32_t, int32_t>>{{SBE_VERTICAL, 10}}));
    EXPECT_EQ(m_Events.codes, (std::vector<std::pair<uint32_t, int32_t>>{{SBE_VERTICAL, 10}}));
    bar->Command(SBC_SET_POS, 2, 0);
    bar->Command(SBC_LINE_UP, 0, 0);
    EXPECT_EQ(bar->m_ScrollPos, 0);
    bar->Command(SBC_LINE_UP, 0, 0);
    EXPECT_EQ(m_Target.got.size(), 2u);
    // Without a target the parent hears it.
    bar->m_pTarget = nullptr;
    Target parent;
    m_Parent->RemoveChild(bar);
    bar->m_Parent = &parent;
    bar->Command(SBC_LINE_DOWN, 0, 0);
    EXPECT_EQ(parent.got, (std::vector<std::pair<uint32_t, int32_t>>{{SBE_VERTICAL, 5}}));
    bar->m_Parent = nullptr;
    delete bar;
}

TEST_F(UIScrollBarTest, RangesDisableEqualEndsAndRefuseAMinimumAboveTheMaximum)
{
    ScrollBarCtrl* bar = AddBar(20, 200, 100);
    EXPECT_TRUE(bar->Command(SBC_SET_RANGE, 5, 5));
    int32_t pos = -1;
    EXPECT_TRUE(bar->Command(SBC_GET_POS, reinterpret_cast<intptr_t>(&pos), 0));
    EXPECT_EQ(pos, 5);
    EXPECT_TRUE(bar->m_dwFlags & W_DISABLED);
    m_Server->BeginFrame();
    m_UI->BeginScene();
    m_UI->DrawRect(0, 0, 1, 1, 0);
    const UIVertex* at = m_UI->m_pLocked;
    bar->Draw(m_UI);
    EXPECT_TRUE(Written(at).empty()); // no thumb
    bar->Command(SBC_SET_RANGE, 0, 50);
    EXPECT_FALSE(bar->m_dwFlags & W_DISABLED);
    at = m_UI->m_pLocked;
    bar->Draw(m_UI);
    EXPECT_EQ(Written(at).size(), 6u);
    m_UI->EndScene(false);
    m_Server->EndFrame();

    RenderTest::LogLines log;
    EXPECT_FALSE(bar->Command(SBC_SET_RANGE, 30, 20));
    EXPECT_TRUE(log.Has("WARNING: Scroll bar range 30..20"));
    int32_t lo = -1, hi = -1;
    bar->Command(SBC_GET_RANGE, reinterpret_cast<intptr_t>(&lo), reinterpret_cast<intptr_t>(&hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 50);
    // A scroll-info record: a range above itself is refused too; the position is clamped.
    ScrollInfo info = {sizeof(ScrollInfo), ScrollInfo::SIF_RANGE | ScrollInfo::SIF_POS | ScrollInfo::SIF_PAGE,
                       40, 10, 7, 99, 0};
    bar->Command(SBC_SET_INFO, reinterpret_cast<intptr_t>(&info), 0);
    ScrollInfo out = {};
    bar->Command(SBC_GET_INFO, reinterpret_cast<intptr_t>(&out), 0);
    EXPECT_EQ(out.nMin, 0);
    EXPECT_EQ(out.nMax, 50);
    EXPECT_EQ(out.nPos, 50);
    EXPECT_EQ(out.nPage, 7);
    EXPECT_EQ(out.nLine, 1);
    info = {0, ScrollInfo::SIF_RANGE, 10, 30, 0, 0, 0};
    bar->Command(SBC_SET_INFO, reinterpret_cast<intptr_t>(&info), 0);
    bar->Command(SBC_GET_INFO, reinterpret_cast<intptr_t>(&out), 0);
    EXPECT_EQ(out.nMin, 10);
    EXPECT_EQ(out.nPos, 50); // only the range changed
    EXPECT_FALSE(bar->m_dwFlags & W_DISABLED);
    // Equal ends through a record disable it as well; a given record is no report.
    info = {0, ScrollInfo::SIF_RANGE, 5, 5, 0, 0, 0};
    RenderTest::LogLines quiet;
    bar->Command(SBC_SET_INFO, reinterpret_cast<intptr_t>(&info), 0);
    EXPECT_TRUE(bar->m_dwFlags & W_DISABLED);
    bar->Command(SBC_GET_INFO, reinterpret_cast<intptr_t>(&out), 0);
    EXPECT_EQ(out.nMin, 5);
    EXPECT_EQ(out.nMax, 5);
    EXPECT_FALSE(quiet.Has("scInfo"));
}

TEST_F(UIScrollBarTest, TheWheelOverTheTargetStepsByTheScreenHeight)
{
    ScrollBarCtrl* bar = AddBar(20, 200, 1000);
    m_Target.m_ScreenPos = {0, 0};
    m_Target.m_Size = {300, 300};
    bar->Command(SBC_SET_POS, 100, 0);
    // 768 / 600 * 2 = 2.56 per notch and line step.
    Input(bar, 10, 10, false, 0, -2);
    EXPECT_EQ(bar->m_ScrollPos, 105);
    Input(bar, 10, 10, false, 0, 1);
    EXPECT_EQ(bar->m_ScrollPos, 102);
    EXPECT_EQ(m_Target.got.size(), 2u);
    // Off the target: nothing; with its own-wheel style, over the bar itself.
    Input(bar, 350, 10, false, 0, 1);
    EXPECT_EQ(bar->m_ScrollPos, 102);
    bar->m_dwExStyle |= ScrollBarCtrl::SBS_OWNWHEEL;
    Input(bar, 110, 100, false, 0, 100);
    EXPECT_EQ(bar->m_ScrollPos, 0);
}

} // namespace
