// What the UI server draws, against a checked-in picture (looked at once when it was made): a
// window with its frame and caption, buttons (one hovered), an image, a progress bar and texts,
// then plain, scaled and rotated text, pies and gradients over it.
#include "UITestSupport.h"

#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderTarget.h"
#include "UI/UIControls.h"

using namespace UITest;
using Vesk::VScriptSave::Block;

namespace
{

// Draws one fixed scene into a 256 x 192 render target and compares its pixels with the stored
// picture "ui_window". The test makes its own font texture and builds the window's script in
// memory, loads it, then sets by hand the image's sprite and the bar's progress. The mouse is
// moved and the input processed before the frame, so the hovered button is already known when the
// windows are drawn. Any change to a position, colour or text here changes the picture too.
constexpr uint32_t kW = 256, kH = 192;

// Stores all values under a single key in the order given, so {12, 120} becomes one "position" key
// with two integers.
void Ints(Block* b, const char* key, std::initializer_list<int32_t> values)
{
    auto* k = b->NewKey(key);
    for (int32_t v : values)
        k->AddInt(v);
}

TEST_F(UIFixture, AWindowWithItsControlsTextPiesAndGradients)
{
    ASSERT_TRUE(Start(kW, kH));
    Write("Textures/font.tga", imagewriter::Tga(128, 128, [](uint32_t, uint32_t, uint32_t x, uint32_t y) {
              // c numbers the 8 x 8 cells, 16 to a row: texel 26, 17 lies in cell 2 * 16 + 3 = 35,
              // and 26 + 17 + 35 = 78 divides by 3, so it is faint. The stripes repeat alike in
              // each cell, as a step of one cell adds 9 to the right and 24 down.
              const uint32_t c = (y / 8) * 16 + x / 8;
              return ((x + y + c) % 3 == 0) ? 0x60FFFFFFu : 0xFFFFFFFFu;
          }));
    Write("font.vfnt", uiwriters::FontFile(CellFont()));
    ASSERT_TRUE(m_UI->LoadFont("font.vfnt", "textures:font.tga"));

    Sprite logo;
    logo.BeginSprite("textures:checker.tga", 32, 16, 1);
    logo.SetSubSprite(0, nullptr, nullptr);
    std::strcpy(logo.m_Name, "Logo");

    Block root{Block::Root{}};
    root.NewKey("caption")->AddString("Window");
    Block* ok = root.NewBlock("control", "Button");
    Ints(ok, "UniqueID", {1});
    Ints(ok, "position", {12, 120});
    Ints(ok, "size", {80, 20});
    Ints(ok, "ExStyles", {1 | 4});
    Ints(ok, "textFormat", {0x8 | 0x10});
    Ints(ok, "windowColor", {255, 160, 40, 200});
    ok->NewKey("caption")->AddString("OK");
    Block* cancel = root.NewBlock("control", "Button");
    Ints(cancel, "position", {100, 120});
    Ints(cancel, "size", {80, 20});
    Ints(cancel, "ExStyles", {1});
    Ints(cancel, "textFormat", {0x8 | 0x10});
    cancel->NewKey("caption")->AddString("Cancel");
    Block* image = root.NewBlock("control", "Image");
    Ints(image, "position", {12, 26});
    Ints(image, "size", {64, 32});
    Block* bar = root.NewBlock("control", "ProgressBar");
    Ints(bar, "UniqueID", {4});
    Ints(bar, "position", {12, 100});
    Ints(bar, "size", {168, 8});
    Ints(bar, "windowColor", {60, 220, 60, 255});
    Block* text = root.NewBlock("control", "Text");
    Ints(text, "position", {84, 26});
    Ints(text, "size", {100, 30});
    text->NewKey("caption")->AddString("Two lines\nof text");
    Ints(text, "textColor", {255, 255, 160, 255});
    const std::string bytes = uiwriters::VScriptBytes(root);
    VScript script;
    ASSERT_NE(script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "image"), nullptr);

    Window* w = m_UI->NewWindowRect(8, 8, 200, 150);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Load(script.GetRootBlock()));
    // The image has no id, so it is reached by its place as the third control, after the two
    // buttons. A control block put before it shifts this, which the kind check catches.
    Window* picture = Window::Next(Window::Next(w->GetFirstChild()));
    ASSERT_EQ(picture->GetClassKind(), UI_IMAGE);
    picture->m_DrawSprite = &logo;
    // The pointer was set directly, so the reference that the image later gives back has to be
    // added here. The sprite is a local object and must outlive the window's use of it.
    logo.AddRef();
    static_cast<ProgressBarCtrl*>(w->FindChildById(4))->m_Progress = 0.6f;
    MoveMouse(60, 136); // over OK
    m_UI->ProcessInput();

    RenderTarget target;
    ASSERT_TRUE(target.Create(kW, kH, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    Frame(
        [&]
        {
            m_Server->SetRenderTarget(&target, true);
            Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF182030u, 1.0f, 0);
            m_UI->BeginScene();
            m_UI->DrawWindows(0.016f);
            m_UI->DrawGradientRect(206, 8, 248, 60, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x40FFFFFFu, nullptr);
            m_UI->DrawPieCW(226, 86, 18, 18, 0xC0FFD040u, 4.0f, nullptr);
            // Angles are in radians: this one is a full turn, while the 4.0 above is about 229
            // degrees.
            m_UI->DrawPieCCW(226, 130, 18, 14, 0xFFFFFFFFu, 6.2831855f, &logo);
            m_UI->DrawText(0, 10, 156, 0xFFFFFFFFu, "Plain text");
            // Scaled text takes its size and place as fractions of the screen: 15 pixels of 256
            // across and 15 of 192 down, starting at pixel 90, 154.
            m_UI->m_TextScaleX = 1.5f * 10.0f / float(kW);
            m_UI->m_TextScaleY = 1.5f * 10.0f / float(kH);
            m_UI->DrawTextScaled(0, 90.0f / float(kW), 154.0f / float(kH), 0xFF80FFFFu, "Scaled");
            // Sine first, then cosine, of 30 degrees.
            const float sinCos[2] = {0.5f, 0.8660254f};
            m_UI->DrawTextRotated(0, 170, 168, 0xFFFF80FFu, "Turned", sinCos, nullptr, nullptr);
            m_UI->EndScene(false);
            // The scene is ended before the target is put back, so its drawing finishes while the
            // target is still set.
            m_Server->SetRenderTarget(nullptr, false);
        });
    const std::vector<uint32_t> pixels = TargetPixels(target, kW, kH);
    GpuTest::ExpectFrameMatchesReferenceIn("src/UI/tests/data", "ui_window", pixels, kW, kH);
    m_UI->CloseAllWindows(); // the image gives back its reference to the sprite
}

} // namespace
