// What the entry and list controls draw, against a checked-in picture (looked at once when it was
// made): an active edit line whose long text keeps its end and the caret in view, a list of
// coloured lines scrolled by pixels and cut by its scissor, a closed combo box and an open one
// whose drop-down lies over the controls after it, and scroll bars with their thumbs at known
// places, one of them in a range that does not start at 0.
#include "UITestSupport.h"

#include "Platform/gpu/tests/ReferenceImage.h"
#include "UI/UIComboBox.h"
#include "UI/UIControls.h"
#include "UI/UIEdit.h"
#include "UI/UIList.h"
#include "UI/UIScrollBar.h"

#include <string>

using namespace UITest;

namespace
{

constexpr uint32_t kW = 256, kH = 128;

// The picture of the cell font: every character has a frame with its code's low bits as columns
// inside, the underscore is a bar along the bottom, so the caret stands apart from the text.
std::string GlyphTexture()
{
    return imagewriter::Tga(128, 128,
                            [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                            {
                                const uint32_t c = (y / 8) * 16 + x / 8, lx = x % 8, ly = y % 8;
                                if (lx >= 6 || c <= ' ')
                                    return 0u;
                                if (c == '_')
                                    return ly >= 6 ? 0xFFFFFFFFu : 0u;
                                const bool frame = lx == 0 || lx == 5 || ly == 0 || ly == 7;
                                return frame || ((c >> (lx - 1)) & 1) ? 0xFFFFFFFFu : 0u;
                            });
}

class UIControlImagesTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start(kW, kH));
        Write("Textures/glyphs.tga", GlyphTexture());
        Write("glyphs.vfnt", uiwriters::FontFile(CellFont()));
        ASSERT_TRUE(m_UI->LoadFont("glyphs.vfnt", "textures:glyphs.tga"));
        m_Button = new Sprite();
        m_Button->BeginSprite("textures:checker.tga", 16, 16, 1);
        m_Button->SetSubSprite(0, nullptr, nullptr);
        m_Parent = m_UI->NewWindowRect(0, 0, int32_t(kW), int32_t(kH));
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
        m_Parent->m_dwWindowColor = 0xFF283040u;
    }
    void TearDown() override
    {
        // The combo boxes give back their references to the button before its texture goes.
        if (m_UI != nullptr)
            m_UI->CloseAllWindows();
        if (m_Button != nullptr)
            m_Button->Release();
        UIFixture::TearDown();
    }
    Window* Add(const char* kind, int32_t l, int32_t t, int32_t r, int32_t b)
    {
        const WindowRect place = {l, t, r, b};
        Window* w = m_Parent->AddControl(kind, &place);
        EXPECT_NE(w, nullptr) << kind;
        return w;
    }
    ComboBoxCtrl* AddCombo(int32_t l, int32_t t, int32_t selected)
    {
        auto* c = static_cast<ComboBoxCtrl*>(Add("ComboBox", l, t, l + 100, t + 14));
        static const char* const kItems[] = {"one", "two", "three", "four"};
        for (int32_t i = 0; i < 4; ++i)
            c->AddItem(kItems[i], i);
        c->SetSelection(selected);
        c->m_dwTextColor = 0xFFFFFFFFu;
        c->m_dwBackColor = 0xFF405878u;
        c->m_dwBorderColor = 0xFFC0C8D8u;
        c->m_dwWindowColor = 0xFF304860u; // the drop-down's ground
        c->m_dwHighlightColor = 0x80FFD040u;
        c->m_ButtonSprites[ComboBoxCtrl::BUTTON_NORMAL] = m_Button;
        m_Button->AddRef();
        c->m_ButtonSize = {12, 12};
        c->LayoutButton();
        return c;
    }
    ScrollBarCtrl* AddBar(int32_t l, int32_t t, int32_t r, int32_t b, bool horizontal, int32_t min, int32_t max,
                          int32_t pos)
    {
        auto* bar = static_cast<ScrollBarCtrl*>(Add("ScrollBar", l, t, r, b));
        bar->SetHorizontal(horizontal);
        bar->SetThumbSize(horizontal ? 10 : r - l, horizontal ? b - t : 10, false);
        bar->m_dwWindowColor = 0xFFC0C0C0u;
        EXPECT_TRUE(bar->Command(SBC_SET_RANGE, min, max));
        bar->Command(SBC_SET_POS, pos, 0);
        return bar;
    }

    Window* m_Parent = nullptr;
    Sprite* m_Button = nullptr;
};

TEST_F(UIControlImagesTest, EditListComboBoxesAndScrollBarsDrawTheirReferenceImage)
{
    // The edit: 18 characters and the caret are wider than its 112 pixels, so the start is cut.
    auto* edit = static_cast<EditCtrl*>(Add("Edit", 8, 8, 120, 22));
    edit->m_dwTextColor = 0xFFFFFF80u;
    edit->m_dwTextFormat = TF_VCENTER;
    edit->SetWindowTextA("typed at its end:");
    edit->SetActive(true);

    // The closed combo box shows its selection and its button.
    AddCombo(8, 28, 1);

    // The list: lines 10 high in 40 pixels, scrolled 14 pixels down, so the scissor cuts the first
    // line shown at the top and the last at the bottom, and the long line at the right.
    auto* list = static_cast<ListCtrl*>(Add("ListBox", 8, 50, 120, 90));
    list->m_dwTextColor = 0xFFFFFFFFu;
    const uint32_t colors[] = {0xFFFFFFFFu, 0xFFFF8080u, 0xFF80FF80u, 0xFF8080FFu};
    for (int32_t i = 0; i < 8; ++i)
        list->AddString(i == 3 ? "line 3 is longer than the list is wide" : ("line " + std::to_string(i)).c_str(),
                        colors[i % 4], m_UI);
    list->m_Scroll = 14;
    list->UpdateView();
    EXPECT_EQ(list->m_FirstLine, 1);
    EXPECT_EQ(list->m_FirstLineOffset, 4);

    // Its scroll bar in 10..20 at 15: the thumb in the middle of the track (40 - 10) / 2 down.
    ScrollBarCtrl* vbar = AddBar(122, 50, 130, 90, false, 10, 20, 15);
    EXPECT_EQ(vbar->m_ThumbOffset.y, 15);

    // The open combo box, added before the controls its drop-down lies over.
    ComboBoxCtrl* open = AddCombo(140, 8, 2);
    for (uint32_t e : {IE_LBUTTONDOWN, IE_LBUTTONUP})
    {
        m_UI->m_bClickConsumed = false;
        InputInfo in = {190, 14, 0, 0, 0, e};
        open->OnInput(&in, m_UI);
    }
    ASSERT_TRUE(open->IsDropped());
    auto* under = Add("Text", 130, 30, 250, 60);
    under->SetWindowTextA("under the drop-down");
    under->m_dwTextColor = 0xFFFF60FFu;

    // A horizontal bar in 0..100 at 80: its thumb 80 % along the 100 pixels its 10 leave.
    ScrollBarCtrl* hbar = AddBar(140, 100, 250, 108, true, 0, 100, 80);
    EXPECT_EQ(hbar->m_ThumbOffset.x, 80);

    const std::vector<uint32_t> pixels = DrawFrameInto(
        kW, kH, 0xFF101418u,
        [&]
        {
            // The caret's phase starts on and holds for a quarter second.
            edit->m_CaretTime = -1;
            m_UI->DrawWindows(0.016f);
        },
        kW, kH);
    EXPECT_TRUE(edit->m_bCaretOn);
    EXPECT_STREQ(edit->GetWindowText(), "typed at its end:");
    GpuTest::ExpectFrameMatchesReferenceIn("src/UI/tests/data", "ui_controls", pixels, kW, kH);
}

} // namespace
