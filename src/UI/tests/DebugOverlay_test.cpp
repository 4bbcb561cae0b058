// The debug overlay on the real UI server and controls: the screen list and the placed labels as
// the batch receives them (glyphs of the block font, told apart by colour), labels hidden by
// real collision shapes between them and the camera, the modifier rows and what their controls
// write, the check-box images, the debug texture across a device reset, and a picture.
#include "ConsoleTestSupport.h"

#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "UI/DebugOutputDraw.h"
#include "UI/DebugOverlayTrace.h"
#include "UI/UIComboBox.h"
#include "UI/UIControls.h"
#include "UI/UIScrollBar.h"
#include "Visibility/Camera.h"
#include "ui/CheckBoxImages.h"

#include <algorithm>
#include <fstream>
#include <memory>

using namespace UITest;

namespace
{

using Message = DebugOutputDevice::Message;

// What the probe's print routine adds each frame.
struct Probe
{
    struct Text
    {
        std::string tag, text;
        uint32_t color;
        bool placed;
        Vector3 at;
    };
    std::vector<Text> texts;
    std::vector<std::pair<std::string, float*>> floats;
    std::vector<std::pair<std::string, bool*>> bools;
    float lo = 0.0f, hi = 1.0f;

    void PrintDebug(RenderServer*, DebugOutputDevice* device)
    {
        for (const Text& t : texts)
        {
            const float at[3] = {t.at.x, t.at.y, t.at.z};
            device->AddMessage(t.tag.c_str(), t.text.c_str(), t.color, t.placed ? at : nullptr);
        }
        for (auto& [name, value] : floats)
            device->AddFloatModifier(name.c_str(), value, lo, hi);
        for (auto& [name, value] : bools)
            device->AddBoolModifier(name.c_str(), value);
    }
};

// A glyph or rectangle of the batch.
struct QuadBox
{
    float left, top, right, bottom;
    uint32_t color;
};

class OverlayTest : public UIFixture
{
protected:
    void TearDown() override
    {
        m_Output.reset();
        m_Draw.reset();
        UIFixture::TearDown();
    }
    bool StartOverlay(uint32_t width = 640, uint32_t height = 480)
    {
        if (!Start(width, height))
            return false;
        Write("block.vfnt", BlockFontFile());
        if (!m_UI->LoadFont("block.vfnt", "textures:white.tga"))
            return false;
        m_Draw = std::make_unique<ui::DebugOutputDraw>();
        m_Output = std::make_unique<TDebugOutput<Probe>>("r_draw_overlay_test", true);
        m_Output->Add(&m_Probe);
        m_Camera.SetPosition(Vector3(0.0f, 0.0f, -10.0f));
        m_Camera.SetProjection(1.0f, float(width) / float(height), 0.1f, 100.0f);
        return true;
    }
    // One frame of the system; the quads its scene wrote.
    std::vector<QuadBox> DrawFrame(Camera* camera, ITraceCollision* trace)
    {
        m_Server->BeginFrame();
        m_UI->m_VBPos = 0;
        m_Scope.Get()->Draw(m_Server, camera, trace);
        m_Server->EndFrame();
        std::vector<QuadBox> quads;
        if (m_UI->m_VBPos < 6)
            return quads; // no scene began
        const std::vector<UIVertex> v = Vertices(0, m_UI->m_VBPos / 6 * 6);
        for (size_t i = 0; i + 6 <= v.size(); i += 6)
        {
            QuadBox q{v[i].x, v[i].y, v[i].x, v[i].y, v[i].color};
            for (size_t k = i; k < i + 6; ++k)
            {
                q.left = std::min(q.left, v[k].x);
                q.top = std::min(q.top, v[k].y);
                q.right = std::max(q.right, v[k].x);
                q.bottom = std::max(q.bottom, v[k].y);
            }
            quads.push_back(q);
        }
        return quads;
    }
    static std::vector<QuadBox> OfColor(const std::vector<QuadBox>& quads, uint32_t color)
    {
        std::vector<QuadBox> out;
        for (const QuadBox& q : quads)
            if (q.color == color)
                out.push_back(q);
        return out;
    }
    void Say(const char* tag, const char* text, uint32_t color)
    {
        m_Probe.texts.push_back({tag, text, color, false, {}});
    }
    void Place(const char* tag, const char* text, uint32_t color, const Vector3& at)
    {
        m_Probe.texts.push_back({tag, text, color, true, at});
    }
    // The "#sys modificator_changed" lines written into the log file while the call runs.
    template <class F> int ChangedLines(F call)
    {
        const std::string path = m_Dir + "/overlay" + std::to_string(++m_Logs) + ".log";
        OutputDevice* saved = GetLogOutputDevice();
        ResetLogOutputDevice();
        OpenLogFile(path.c_str());
        LogFilePrintf("-- overlay test mark --"); // what the device kept from before goes above it
        call();
        GetLogOutputDevice()->Flush();
        SetLogOutputDevice(saved);
        std::ifstream in(path);
        int count = 0;
        bool marked = false;
        for (std::string line; std::getline(in, line);)
        {
            marked = marked || line.find("-- overlay test mark --") != std::string::npos;
            count += marked && line.find("#sys modificator_changed") != std::string::npos ? 1 : 0;
        }
        return count;
    }
    const ui::DebugOutputDraw::Row& Row(int32_t i) const { return m_Draw->GetRow(i); }
    static bool Hidden(const Window* w) { return (w->m_dwFlags & W_HIDDEN) != 0; }

    ScopedDebugOutputSystem m_Scope;
    std::unique_ptr<ui::DebugOutputDraw> m_Draw;
    std::unique_ptr<TDebugOutput<Probe>> m_Output;
    Probe m_Probe;
    Camera m_Camera;
    int m_Logs = 0;
};

TEST_F(OverlayTest, TheScreenListIsSortedByTagAndPaddedBehindItsBackground)
{
    ASSERT_TRUE(StartOverlay());
    Say("b", "xx", 0xFF0000FFu);
    Say("a", "xxx", 0xFF00FF00u);
    Say("ab", "x", 0xFFFF0000u);
    const std::vector<QuadBox> quads = DrawFrame(nullptr, nullptr);

    // The background: widest text (3 glyphs) + widest tag (2 glyphs) + 19, three lines of 12.
    const std::vector<QuadBox> back = OfColor(quads, 0x7DFFFFFFu);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FLOAT_EQ(back[0].left, 9.0f - 0.5f);
    EXPECT_FLOAT_EQ(back[0].top, 9.0f - 0.5f);
    EXPECT_FLOAT_EQ(back[0].right, 21.0f + 14.0f + 19.0f - 0.5f);
    EXPECT_FLOAT_EQ(back[0].bottom, 12.0f * 3.0f + 9.0f - 0.5f);

    // Lines a, ab, b, 12 apart from y 10; the tag padded to 3 characters and one more space.
    const struct
    {
        uint32_t color;
        float top;
        std::vector<float> lefts;
    } lines[] = {
        {0xFF00FF00u, 10.0f, {10.0f, 10.0f + 7 + 3 * 4, 10.0f + 14 + 3 * 4, 10.0f + 21 + 3 * 4}}, // "a   xxx"
        {0xFFFF0000u, 22.0f, {10.0f, 17.0f, 10.0f + 14 + 2 * 4}},                            // "ab  x"
        {0xFF0000FFu, 34.0f, {10.0f, 10.0f + 7 + 3 * 4, 10.0f + 14 + 3 * 4}},                // "b   xx"
    };
    for (const auto& line : lines)
    {
        std::vector<QuadBox> glyphs = OfColor(quads, line.color);
        ASSERT_EQ(glyphs.size(), line.lefts.size()) << std::hex << line.color;
        std::sort(glyphs.begin(), glyphs.end(), [](const QuadBox& a, const QuadBox& b) { return a.left < b.left; });
        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            EXPECT_FLOAT_EQ(glyphs[i].left, line.lefts[i] - 0.5f) << std::hex << line.color << " glyph " << i;
            EXPECT_FLOAT_EQ(glyphs[i].top, line.top - 0.5f);
        }
    }
}

TEST_F(OverlayTest, LabelsAtOneSpotStackNinePixelsApart)
{
    ASSERT_TRUE(StartOverlay());
    const Vector3 spot(1.0f, 1.0f, 0.0f);
    Place("p", "1", 0xFF000001u, spot);
    Place("p", "2", 0xFF000002u, spot);
    Place("p", "3", 0xFF000003u, spot);
    Place("q", "4", 0xFF000004u, Vector3(-2.0f, 0.0f, 0.0f));
    const std::vector<QuadBox> quads = DrawFrame(&m_Camera, nullptr);
    std::vector<float> tops;
    for (uint32_t c = 1; c <= 3; ++c)
    {
        const std::vector<QuadBox> glyphs = OfColor(quads, 0xFF000000u | c);
        ASSERT_EQ(glyphs.size(), 3u) << c; // "p", ":" and the text
        tops.push_back(glyphs[0].top);
        EXPECT_FLOAT_EQ(glyphs[0].left, OfColor(quads, 0xFF000001u)[0].left);
    }
    EXPECT_FLOAT_EQ(tops[1], tops[0] + 9.0f);
    EXPECT_FLOAT_EQ(tops[2], tops[0] + 18.0f);
    // The spot lies up and to the right of the view's centre; the other label to its left.
    EXPECT_GT(OfColor(quads, 0xFF000001u)[0].left, 320.0f);
    EXPECT_LT(tops[0], 240.0f);
    ASSERT_EQ(OfColor(quads, 0xFF000004u).size(), 3u);
    EXPECT_LT(OfColor(quads, 0xFF000004u)[0].left, 320.0f);
}

TEST_F(OverlayTest, ALabelIsPlacedByItsProjectionAndStacksOnlyAtTheSameDepth)
{
    ASSERT_TRUE(StartOverlay());
    Place("c", "", 0xFF000010u, Vector3(0.0f, 0.0f, 0.0f)); // straight ahead: the screen's centre
    // On one line from the eye: the same screen spot at two depths, so no stacking.
    Place("n", "", 0xFF000020u, Vector3(1.0f, 1.0f, 0.0f));
    Place("f", "", 0xFF000030u, Vector3(2.0f, 2.0f, 10.0f));
    Place("e", "", 0xFF000040u, Vector3(0.0f, 0.0f, -10.0f)); // at the eye: no place on the screen
    const std::vector<QuadBox> quads = DrawFrame(&m_Camera, nullptr);
    const std::vector<QuadBox> centre = OfColor(quads, 0xFF000010u);
    ASSERT_EQ(centre.size(), 2u); // "c" and ":"
    EXPECT_FLOAT_EQ(centre[0].left, 320.0f - 0.5f);
    EXPECT_FLOAT_EQ(centre[0].top, 240.0f - 0.5f);
    const std::vector<QuadBox> nearer = OfColor(quads, 0xFF000020u), farther = OfColor(quads, 0xFF000030u);
    ASSERT_EQ(nearer.size(), 2u);
    ASSERT_EQ(farther.size(), 2u);
    EXPECT_NEAR(nearer[0].left, farther[0].left, 0.01f);
    EXPECT_NEAR(nearer[0].top, farther[0].top, 0.01f);
    EXPECT_TRUE(OfColor(quads, 0xFF000040u).empty());
}

TEST_F(OverlayTest, LabelsBehindGeometryAreHiddenAndNoneArePlacedWithoutACamera)
{
    ASSERT_TRUE(StartOverlay());
    // A wall between the eye (z -10) and the label at z 5, none in front of the label at z -5.
    CollisionGeomBox wall;
    InitCollisionGeom(&wall);
    wall.Size = Vector3(20.0f, 20.0f, 1.0f);
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
    ui::OverlayShapeTrace trace;
    trace.AddShape({&wall, &at, nullptr, nullptr});
    Place("far", "x", 0xFF000011u, Vector3(0.5f, 0.0f, 5.0f));
    Place("near", "x", 0xFF000022u, Vector3(0.5f, 0.0f, -5.0f));
    Say("list", "x", 0xFF000033u);

    std::vector<QuadBox> quads = DrawFrame(&m_Camera, &trace);
    EXPECT_TRUE(OfColor(quads, 0xFF000011u).empty());
    EXPECT_EQ(OfColor(quads, 0xFF000022u).size(), 6u); // "near: x"
    EXPECT_EQ(OfColor(quads, 0xFF000033u).size(), 5u);

    quads = DrawFrame(nullptr, &trace);
    EXPECT_TRUE(OfColor(quads, 0xFF000022u).empty());
    EXPECT_EQ(OfColor(quads, 0xFF000033u).size(), 5u); // the list is drawn all the same

    trace.Clear(); // nothing in the way: both are shown
    quads = DrawFrame(&m_Camera, &trace);
    EXPECT_EQ(OfColor(quads, 0xFF000011u).size(), 5u);
}

TEST_F(OverlayTest, AFloatRowShowsItsValueAndItsScrollBarWritesIt)
{
    ASSERT_TRUE(StartOverlay());
    float speed = 0.5f;
    m_Probe.floats.push_back({"speed", &speed});
    const struct
    {
        float value;
        int32_t position;
        const char* caption;
    } cases[] = {{0.5f, 50, "speed(0.50)"}, {2.0f, 100, "speed(1.00)"}, {-1.0f, 0, "speed(0.00)"}};
    for (const auto& c : cases)
    {
        speed = c.value;
        DrawFrame(nullptr, nullptr);
        EXPECT_EQ(Row(0).scroll->m_ScrollPos, c.position) << c.value;
        EXPECT_STREQ(Row(0).text->GetWindowText(), c.caption);
        EXPECT_STREQ(Row(0).scroll->GetWindowText(), "speed");
        EXPECT_EQ(speed, c.value); // the value itself stays until the bar moves
        EXPECT_FALSE(Hidden(Row(0).scroll));
        EXPECT_TRUE(Hidden(Row(0).button));
        EXPECT_TRUE(Hidden(Row(0).combo));
    }
    // The row's controls in the right-hand column, below the caption band.
    EXPECT_EQ(Row(0).scroll->m_ScreenPos.x, 640 - 200);
    EXPECT_EQ(Row(0).scroll->m_ScreenPos.y, 28);
    EXPECT_EQ(Row(1).text->m_ScreenPos.y, 48);
    EXPECT_EQ(Row(0).text->m_ScreenPos.x, 640 - 330);

    EXPECT_EQ(Row(0).text->m_Size.cx, 130);
    EXPECT_EQ(Row(0).scroll->m_Size.cx, 150);

    Row(0).scroll->Command(SBC_SET_POS, 25, 0);
    WindowEvent moved{Row(0).scroll, Row(0).scroll->m_UniqueID, SBE_HORIZONTAL, 25, 0};
    EXPECT_EQ(m_Draw->OnEvent(&moved), 1);
    EXPECT_FLOAT_EQ(speed, 0.25f);

    // Bounds away from zero: the bar shows and writes within them.
    m_Probe.lo = 1.0f;
    m_Probe.hi = 3.0f;
    speed = 2.0f;
    DrawFrame(nullptr, nullptr);
    EXPECT_EQ(Row(0).scroll->m_ScrollPos, 50);
    Row(0).scroll->Command(SBC_SET_POS, 25, 0);
    m_Draw->OnEvent(&moved);
    EXPECT_FLOAT_EQ(speed, 1.5f);
}

TEST_F(OverlayTest, FortyModificatorsUseTheThirtyTwoRowsAndChangesAreLoggedOnce)
{
    ASSERT_TRUE(StartOverlay());
    std::vector<float> values(40, 0.5f);
    for (size_t i = 0; i < values.size(); ++i)
        m_Probe.floats.push_back({"value" + std::to_string(i), &values[i]});
    EXPECT_EQ(ChangedLines([&] { DrawFrame(nullptr, nullptr); }), 1);
    EXPECT_EQ(m_Draw->GetNumShownRows(), 32);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_FALSE(Hidden(Row(i).text)) << i;
    EXPECT_STREQ(Row(31).scroll->GetWindowText(), "value31");
    EXPECT_EQ(m_UI->m_nCurCursor, -1); // no cursor loaded: none to switch on

    EXPECT_EQ(ChangedLines([&] { DrawFrame(nullptr, nullptr); }), 0); // the same forty

    m_Probe.floats.resize(3);
    EXPECT_EQ(ChangedLines([&] { DrawFrame(nullptr, nullptr); }), 1);
    for (int32_t i = 0; i < 32; ++i)
    {
        const bool shown = i < 3;
        EXPECT_EQ(Hidden(Row(i).text), !shown) << i;
        EXPECT_EQ(Hidden(Row(i).scroll), !shown) << i;
        EXPECT_TRUE(Hidden(Row(i).button)) << i;
    }

    // A renamed row is a change; its caption test ignores case.
    m_Probe.floats[0].first = "VALUE0";
    EXPECT_EQ(ChangedLines([&] { DrawFrame(nullptr, nullptr); }), 0);
    m_Probe.floats[0].first = "other";
    EXPECT_EQ(ChangedLines([&] { DrawFrame(nullptr, nullptr); }), 1);
}

TEST_F(OverlayTest, TheCursorIsOnWhileThereAreModificators)
{
    ASSERT_TRUE(StartOverlay());
    ASSERT_TRUE(m_UI->LoadCursor(0, 0, 8, 8, "textures:white.tga"));
    m_UI->SetCursor(-1);
    float value = 0.0f;
    m_Probe.floats.push_back({"value", &value});
    DrawFrame(nullptr, nullptr);
    EXPECT_EQ(m_UI->m_nCurCursor, 0);
    m_UI->SetCursor(-1); // taken away by someone else: switched on again
    DrawFrame(nullptr, nullptr);
    EXPECT_EQ(m_UI->m_nCurCursor, 0);
    m_Probe.floats.clear();
    DrawFrame(nullptr, nullptr);
    EXPECT_EQ(m_UI->m_nCurCursor, -1); // back to what it was
}

TEST_F(OverlayTest, AClickTogglesABooleanAndItsImage)
{
    ASSERT_TRUE(StartOverlay());
    for (const uiwriters::UIDemoFile& f : uiwriters::CheckBoxImages()) // the data builder's images
    {
        std::string path = f.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        Write(path, f.bytes);
    }
    bool visible = false;
    m_Probe.bools.push_back({"visible", &visible});
    Say("s", "x", 0xFF000044u); // the images come with the first render that has messages
    DrawFrame(nullptr, nullptr);
    ASSERT_NE(m_Draw->GetCheckedImage(), nullptr);
    EXPECT_NE(m_Draw->GetCheckedImage()->GetTexture(), nullptr);
    ButtonCtrl* box = Row(0).button;
    EXPECT_FALSE(Hidden(box));
    EXPECT_TRUE(Hidden(Row(0).scroll));
    EXPECT_STREQ(Row(0).text->GetWindowText(), "visible");

    // The owner-drawn box shows the image of its state over a square of its height.
    auto drawn = [&]
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        m_UI->DrawRect(0, 0, 1, 1, 0);
        const UIVertex* from = m_UI->m_pLocked;
        box->Draw(m_UI);
        const std::vector<UIVertex> v = Written(from);
        Texture* image = m_UI->m_CurTexture;
        m_UI->EndScene(false);
        m_Server->EndFrame();
        EXPECT_EQ(v.size(), 6u);
        if (!v.empty())
        {
            EXPECT_FLOAT_EQ(v[1].x, float(box->m_ScreenPos.x) - 0.5f);
            EXPECT_FLOAT_EQ(v[0].y - v[1].y, float(box->m_Size.cy));
        }
        return image;
    };
    EXPECT_EQ(drawn(), m_Draw->GetUncheckedImage());

    m_UI->m_nCurCursor = -1;
    MoveMouse(box->m_ScreenPos.x + 4, box->m_ScreenPos.y + 4);
    Press(true);
    m_UI->ProcessInput();
    Press(false);
    m_UI->ProcessInput();
    EXPECT_TRUE(visible);
    int32_t state = 0;
    box->Command(BC_GET_TOGGLED, reinterpret_cast<intptr_t>(&state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(drawn(), m_Draw->GetCheckedImage());
}

// A choice, as a class of its own may offer one: a drop-down list of its items.
class Choice final : public DebugOutputDevice::IModifier
{
public:
    int32_t GetType() override { return kCombo; }
    int32_t GetCount() override { return 3; }
    const char* GetItemText(int32_t index) override
    {
        static const char* const items[] = {"low", "mid", "high"};
        return index >= 0 && index < 3 ? items[index] : "";
    }
    int32_t GetInt() override { return m_Index; }
    void SetInt(int32_t value) override { m_Index = value; }
    int32_t m_Index = 1;
};

TEST_F(OverlayTest, AChoiceRowListsItsItemsAndItsSelectionWritesIt)
{
    ASSERT_TRUE(StartOverlay());
    Choice choice;
    VArray<DebugOutputDevice::Modificator> list(0, 4);
    list.PushBack({&choice, "render", "quality"});
    m_Draw->UpdateModifierWindow(list);
    ComboBoxCtrl* combo = Row(0).combo;
    EXPECT_FALSE(Hidden(combo));
    EXPECT_TRUE(Hidden(Row(0).scroll));
    EXPECT_TRUE(Hidden(Row(0).button));
    ASSERT_EQ(combo->GetNumItems(), 3);
    EXPECT_STREQ(combo->GetItem(2).m_Text.Get(), "high");
    EXPECT_EQ(combo->GetSelection(), 1);
    EXPECT_STREQ(Row(0).text->GetWindowText(), "render:quality");
    combo->SetSelection(2);
    WindowEvent selected{combo, combo->m_UniqueID, CBE_SELECTED, 2, 0};
    m_Draw->OnEvent(&selected);
    EXPECT_EQ(choice.m_Index, 2);
    m_Draw->ForgetModifiers(); // as the system does before it deletes them
}

TEST_F(OverlayTest, MissingImagesAreReportedOnceAndRowsForgetDeletedModifiers)
{
    ASSERT_TRUE(StartOverlay());
    bool flag = false;
    m_Probe.bools.push_back({"flag", &flag});
    Say("s", "x", 0xFF000055u);
    {
        RenderTest::LogLines log;
        DrawFrame(nullptr, nullptr);
        DrawFrame(nullptr, nullptr);
        EXPECT_EQ(log.Count("WARNING: Can't load ui\\checked.tga"), 1);
        EXPECT_EQ(log.Count("WARNING: Can't load ui\\unchecked.tga"), 1);
    }
    ASSERT_NE(Row(0).modifier, nullptr);
    // The output goes: its modifiers are deleted, the rows hidden and their clicks ignored.
    m_Output.reset();
    EXPECT_EQ(Row(0).modifier, nullptr);
    EXPECT_TRUE(Hidden(Row(0).button));
    WindowEvent click{Row(0).button, Row(0).button->m_UniqueID, BE_CLICKED, 0, 0};
    EXPECT_EQ(m_Draw->OnEvent(&click), 1);
}

TEST_F(OverlayTest, TheDebugTextureHasItsSizeAndGoesBeforeAReset)
{
    ASSERT_TRUE(StartOverlay());
    uint16_t size = 0;
    uint32_t pitch = 0;
    DebugOutputSystem* system = m_Scope.Get();
    auto* bits = static_cast<uint32_t*>(system->LockTexture(&size, &pitch));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(pitch, 16u * 4u);
    bits[0] = 0xFFFFFFFFu;
    system->UnlockTexture();
    system->SetTexture();
    EXPECT_EQ(m_Server->GetStageTexture(0), m_Draw->GetDebugTexture());

    // The reset succeeds (no default-pool texture is left) and the next lock makes it again.
    ASSERT_EQ(m_Server->ResetD3DDevice(), D3D_OK);
    EXPECT_EQ(m_Draw->GetDebugTexture(), nullptr);
    ConVar::Find("ui_debug_texture_size")->SetInt(32);
    ASSERT_NE(system->LockTexture(&size, &pitch), nullptr);
    EXPECT_EQ(size, 32);
    system->UnlockTexture();
    ASSERT_EQ(m_Server->ResetD3DDevice(), D3D_OK);

    ConVar::Find("ui_debug_texture_size")->SetInt(0);
    RenderTest::LogLines log;
    EXPECT_EQ(system->LockTexture(&size, &pitch), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Can't create debug texture code <0x"));
    ConVar::Find("ui_debug_texture_size")->SetInt(16);
}

TEST_F(OverlayTest, APictureOfTheOverlay)
{
    constexpr uint32_t kW = 400, kH = 200;
    ASSERT_TRUE(StartOverlay(kW, kH));
    Write("ui/checked.tga", imagewriter::Tga(16, 16, [](uint32_t, uint32_t, uint32_t x, uint32_t y) {
              return (x + y) % 5 == 0 || (x + 15 - y) % 5 == 0 ? 0xFF20E020u : 0xFF303030u;
          }));
    Write("ui/unchecked.tga", imagewriter::Tga(16, 16, [](uint32_t, uint32_t, uint32_t x, uint32_t y) {
              return x == 0 || y == 0 || x == 15 || y == 15 ? 0xFFE0E0E0u : 0xFF303030u;
          }));
    float speed = 0.3f;
    bool on = true, off = false;
    m_Probe.floats.push_back({"speed", &speed});
    m_Probe.bools.push_back({"on", &on});
    m_Probe.bools.push_back({"off", &off});
    Say("audio", "streams 2", 0xFF000000u);
    Say("ai", "agents 14", 0xFF800000u);
    Place("crate", "here", 0xFFFFFF00u, Vector3(0.0f, 0.0f, 0.0f));
    Place("crate", "again", 0xFFFFA000u, Vector3(0.0f, 0.0f, 0.0f));

    RenderTarget target;
    ASSERT_TRUE(target.Create(kW, kH, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    DrawFrame(&m_Camera, nullptr); // makes the rows
    Frame(
        [&]
        {
            m_Server->SetRenderTarget(&target, true);
            Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF304060u, 1.0f, 0);
            m_Scope.Get()->Draw(m_Server, &m_Camera, nullptr);
            m_UI->BeginScene();
            m_UI->DrawWindows(0.016f);
            m_UI->EndScene(false);
            m_Server->SetRenderTarget(nullptr, false);
        });
    GpuTest::ExpectFrameMatchesReferenceIn("src/UI/tests/data", "ui_debug_overlay", TargetPixels(target, kW, kH), kW, kH);
}

} // namespace
