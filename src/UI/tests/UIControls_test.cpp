// Buttons, images, progress bars and texts: their input, their drawing and their commands.
#include "UITestSupport.h"

#include "UI/UIControls.h"

using namespace UITest;

namespace
{

std::vector<uint32_t> g_Sounds;
void PlayRecorded(uint32_t sound)
{
    g_Sounds.push_back(sound);
}

class Clicks : public IWindowListener
{
public:
    bool WantsInput() override { return false; }
    bool OnInput(Window*, InputInfo*) override { return false; }
    int32_t OnEvent(WindowEvent* e) override
    {
        if (e->m_Code == BE_CLICKED)
        {
            clicked.push_back(e->m_Window);
            g_Sounds.push_back(0); // marks the click among the sounds
        }
        return 0;
    }
    std::vector<Window*> clicked;
};

class UIControlsTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        g_Sounds.clear();
        m_Parent = m_UI->NewWindowRect(0, 0, 400, 300);
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
    }
    ButtonCtrl* AddButton(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        const WindowRect place = {l, t, r, b};
        auto* button = static_cast<ButtonCtrl*>(m_Parent->AddControl("Button", &place));
        button->SetListener(&m_Clicks);
        return button;
    }
    void Input(int32_t x, int32_t y, bool left, uint16_t key = 0)
    {
        MoveMouse(x, y);
        Press(left);
        m_Input->m_nNumKeys = key != 0 ? 1 : 0;
        m_Input->m_KeyQueue[0] = key;
        m_UI->ProcessInput();
    }

    Clicks m_Clicks;
    Window* m_Parent = nullptr;
};

TEST_F(UIControlsTest, AButtonClicksOnAReleaseOverItAndThenSoundsTheClick)
{
    WindowSounds sounds = {11, 12, 13, {0, 0}, PlayRecorded};
    ButtonCtrl* b = AddButton(10, 10, 110, 40);
    b->m_Sounds = &sounds;
    Input(50, 20, false);
    EXPECT_TRUE(b->m_dwState & ButtonCtrl::STATE_HOT);
    Input(50, 20, true);
    EXPECT_TRUE(b->m_dwState & ButtonCtrl::STATE_PUSHED);
    // Off the button and released: no click, the pushed bit goes.
    Input(200, 200, true);
    Input(200, 200, false);
    EXPECT_TRUE(m_Clicks.clicked.empty());
    EXPECT_FALSE(b->m_dwState & ButtonCtrl::STATE_PUSHED);
    // Pressed and released over it: the click, then its sound.
    Input(50, 20, true);
    g_Sounds.clear();
    Input(50, 20, false);
    ASSERT_EQ(m_Clicks.clicked.size(), 1u);
    EXPECT_EQ(g_Sounds, (std::vector<uint32_t>{0, 13}));
    // Hover sounds on the hot bit's changes.
    g_Sounds.clear();
    Input(300, 200, false);
    EXPECT_EQ(g_Sounds, (std::vector<uint32_t>{12}));
}

TEST_F(UIControlsTest, EnterClicksTheHoveredButtonAndConsumesTheKey)
{
    ButtonCtrl* a = AddButton(10, 10, 110, 40);
    ButtonCtrl* b = AddButton(10, 50, 110, 80);
    a->m_dwFlags |= W_ENTERCLICK;
    b->m_dwFlags |= W_ENTERCLICK;
    // A later window still sees what is left of the key.
    struct Spy : public Window
    {
        void OnInput(InputInfo* input, Server*) override { key = input->m_Key; }
        uint16_t key = 99;
    };
    Spy* spy = new Spy();
    m_UI->m_Windows.AddTail(spy);
    Input(50, 60, false, 28);
    ASSERT_EQ(m_Clicks.clicked.size(), 1u);
    EXPECT_EQ(m_Clicks.clicked[0], b);
    EXPECT_EQ(spy->key, 0);
}

TEST_F(UIControlsTest, TheMouseTakesTheFocusFromTheKeyboardWhenItComesOrMoves)
{
    ButtonCtrl* a = AddButton(10, 10, 110, 40);
    ButtonCtrl* b = AddButton(10, 50, 110, 80);
    // The mouse comes onto a while b holds the focus: the focus goes.
    m_Parent->m_FocusedChild = b;
    Input(50, 20, false);
    EXPECT_EQ(m_Parent->m_FocusedChild, nullptr);
    EXPECT_TRUE(a->m_dwState & ButtonCtrl::STATE_HOT);
    // Resting on a, already hot: the keyboard's focus stays.
    m_Parent->m_FocusedChild = b;
    Input(50, 20, false);
    EXPECT_EQ(m_Parent->m_FocusedChild, b);
    // A move on a takes it again.
    Input(52, 20, false);
    EXPECT_EQ(m_Parent->m_FocusedChild, nullptr);
    // The toggled bit, set and read by command.
    int32_t toggled = -1;
    EXPECT_TRUE(a->Command(BC_SET_TOGGLED, 1, 0));
    EXPECT_TRUE(a->Command(BC_GET_TOGGLED, reinterpret_cast<intptr_t>(&toggled), 0));
    EXPECT_EQ(toggled, 1);
    a->Command(BC_SET_TOGGLED, 0, 0);
    a->Command(BC_GET_TOGGLED, reinterpret_cast<intptr_t>(&toggled), 0);
    EXPECT_EQ(toggled, 0);
}

TEST_F(UIControlsTest, AnOpenListTakesTheMouseFromButtons)
{
    ButtonCtrl* b = AddButton(10, 10, 110, 40);
    b->m_dwExStyles = ButtonCtrl::BS_HIGHLIGHT;
    Window other;
    m_UI->m_CaptureWindow = &other;
    Input(50, 20, false);
    EXPECT_FALSE(b->m_dwState & ButtonCtrl::STATE_HOT);
    b->m_dwState |= ButtonCtrl::STATE_HOT;
    EXPECT_TRUE(DrawOf(b).empty()); // drawn unfocused: no highlight
    m_UI->m_CaptureWindow = nullptr;
}

TEST_F(UIControlsTest, AHoveredButtonWithoutSpritesHighlightsOnePixelTaller)
{
    ButtonCtrl* b = AddButton(10, 10, 110, 40);
    b->m_dwExStyles = ButtonCtrl::BS_HIGHLIGHT;
    b->m_dwWindowColor = 0xFF112233u;
    EXPECT_TRUE(DrawOf(b).empty());
    Input(50, 20, false);
    const std::vector<UIVertex> v = DrawOf(b);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].y, 40.0f + 1.0f - 0.5f); // bottom: sy + cy + 1
    EXPECT_EQ(v[1].y, 9.5f);
    EXPECT_EQ(v[0].color, 0xFF112233u);
    int32_t toggled = -1;
    b->Command(BC_SET_TOGGLED, 1, 0);
    b->Command(BC_GET_TOGGLED, reinterpret_cast<intptr_t>(&toggled), 0);
    EXPECT_EQ(toggled, 1);
}

TEST_F(UIControlsTest, ImagesCentreTheirNaturalSizeAndTurnWhenRotated)
{
    const WindowRect place = {20, 30, 120, 130};
    auto* image = static_cast<ImageCtrl*>(m_Parent->AddControl("Image", &place));
    Sprite* sp = new Sprite();
    sp->BeginSprite(nullptr, 40, 20, 1);
    sp->SetSubSprite(0, nullptr, nullptr);
    image->m_DrawSprite = sp;
    image->m_dwExStyles = ImageCtrl::IS_CENTER | ImageCtrl::IS_NATURAL;
    std::vector<UIVertex> v = DrawOf(image);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x, 20.0f + 30.0f - 0.5f);
    EXPECT_EQ(v[1].y, 30.0f + 40.0f - 0.5f);
    EXPECT_EQ(v[2].x, 20.0f + 70.0f - 0.5f);

    const float degrees = 90.0f;
    uint32_t bits;
    std::memcpy(&bits, &degrees, 4);
    EXPECT_TRUE(image->Command(IC_SET_ROTATION, intptr_t(bits), 0));
    EXPECT_EQ(image->m_Rotation, 1.5707964f);
    v = DrawOf(image); // stretched over the control and turned about its middle
    EXPECT_NEAR(v[1].x, 119.5f, 1e-3);
    EXPECT_NEAR(v[1].y, 29.5f, 1e-3);

    // A drag picture at its natural size, centred: its corner (50, 70) from the mouse at (60, 75).
    image->m_dwExStyles |= ImageCtrl::IS_DRAG;
    int32_t dw = 0, dh = 0, offset = -1;
    EXPECT_EQ(image->GetDragSprite(60, 75, dw, dh, offset), sp);
    EXPECT_EQ(dw, 40);
    EXPECT_EQ(dh, 20);
    EXPECT_EQ(offset, int32_t((uint32_t(uint16_t(-5)) << 16) | uint16_t(-10)));

    EXPECT_FALSE(image->Command(IC_SET_SPRITE, reinterpret_cast<intptr_t>("nothing"), 0));
    EXPECT_EQ(image->m_DrawSprite, sp);
    // A name the windows do not have is looked for among the server's sprite containers.
    SpriteContainer* sprites = new SpriteContainer();
    sprites->m_Sprites = new Sprite[1];
    sprites->m_NumSprites = 1;
    sprites->m_Sprites[0].BeginSprite(nullptr, 8, 8, 1);
    sprites->m_Sprites[0].SetSubSprite(0, nullptr, nullptr);
    std::strcpy(sprites->m_Sprites[0].m_Name, "shared");
    m_UI->m_SpriteContainers.AddTail(sprites);
    sp->AddRef(); // kept for the check below
    EXPECT_TRUE(image->Command(IC_SET_SPRITE, reinterpret_cast<intptr_t>("shared"), 0));
    EXPECT_EQ(image->m_DrawSprite, &sprites->m_Sprites[0]);
    sp->Release();
    EXPECT_TRUE(image->Command(IC_SET_SPRITE, 0, 0));
    EXPECT_EQ(image->m_DrawSprite, nullptr);
}

TEST_F(UIControlsTest, ImagesReportPressesAndDoubleClicks)
{
    const WindowRect place = {20, 30, 120, 130};
    Window* image = m_Parent->AddControl("Image", &place);
    image->SetListener(&m_Clicks);
    static_cast<ImageCtrl*>(image)->m_dwExStyles = ImageCtrl::IS_CLICK | ImageCtrl::IS_DBLCLICK;
    Input(50, 50, true);
    EXPECT_EQ(m_Clicks.clicked.size(), 1u);
    Input(50, 50, false);
    Input(50, 50, true); // a double click: 2605 in place of 1001
    EXPECT_EQ(m_Clicks.clicked.size(), 1u);
}

TEST_F(UIControlsTest, AProgressBarFillsItsFractionOfTheWidth)
{
    const WindowRect place = {10, 20, 210, 40};
    auto* bar = static_cast<ProgressBarCtrl*>(m_Parent->AddControl("ProgressBar", &place));
    bar->m_Progress = 0.5f;
    bar->m_BarExtraWidth = -10;
    bar->m_BarInsetLeft = 2;
    bar->m_dwWindowColor = 0xFF00FF00u;
    std::vector<UIVertex> v = DrawOf(bar);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x, 12.0f - 0.5f);
    EXPECT_EQ(v[2].x, 10.0f + 95.0f - 0.5f);
    // A background, faded with the window.
    bar->m_dwBackColor = 0x80FF0000u;
    bar->m_Alpha = 255;
    bar->SetAlpha(128);
    v = DrawOf(bar);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].color, 0x40FF0000u);
    bar->m_Progress = 0.0f;
    bar->m_dwBackColor = 0;
    EXPECT_TRUE(DrawOf(bar).empty());
}

TEST_F(UIControlsTest, TextIsClippedAtItsControlsRightEdge)
{
    Write("test.vfnt", uiwriters::FontFile([] {
        uiwriters::FontDesc f;
        for (auto& g : f.glyphs)
            g = {8, 10, 0, 12, 9, 0, 0, 1, 1};
        return f;
    }()));
    ASSERT_TRUE(m_UI->LoadFont("test.vfnt", "textures:white.tga"));
    const WindowRect place = {10, 20, 40, 40};
    Window* text = m_Parent->AddControl("Text", &place);
    text->SetWindowTextA("abcdefgh");
    text->m_dwTextFormat = TF_RIGHT;
    // 8 glyphs (72 pixels) in 30: glyphs start at pens 9.5 .. 36.5, the one at 45.5 stops.
    const std::vector<UIVertex> v = DrawOf(text);
    EXPECT_EQ(v.size(), 4u * 6u);
    EXPECT_EQ(v[1].x, 9.5f); // no right alignment for a text that does not fit
    // Scaled with the screen: the factors follow the font and the reference size.
    text->SetFontScale(true, 800.0f, 600.0f);
    EXPECT_TRUE(text->m_dwFlags & W_FONTSCALE);
    EXPECT_FLOAT_EQ(static_cast<TextCtrl*>(text)->m_FontScaleY, 16.0f / 600.0f);
    int32_t w, h;
    text->GetTextExtent(w, h);
    EXPECT_EQ(h, int32_t(16.0f / 600.0f * 768.0f));
    // Off again, and a reference size without height is refused.
    text->SetFontScale(false, 0.0f, 0.0f);
    EXPECT_FALSE(text->m_dwFlags & W_FONTSCALE);
    RenderTest::LogLines log;
    text->SetFontScale(true, 800.0f, 0.0f);
    EXPECT_TRUE(log.Has("screenHeight>0.0f"));
    EXPECT_FALSE(text->m_dwFlags & W_FONTSCALE);
    // Owner-drawn: the listener draws it, the control draws nothing.
    struct OwnerDraw : Clicks
    {
        void OnOwnerDraw(Server*, Window*) override { ++drawn; }
        int drawn = 0;
    } owner;
    text->SetListener(&owner);
    text->m_dwFlags |= W_OWNERDRAW;
    EXPECT_TRUE(DrawOf(text).empty());
    EXPECT_EQ(owner.drawn, 1);
    text->SetListener(nullptr);
}

} // namespace
