// The tip window: the tip's title above a growing plate and its body, with each "#XXXX" control
// code shown as the name of the key bound to it, turned slightly; in the dialog mode it stands in
// the middle with up to three answer buttons, whose activation (or Escape for the one marked for
// it) calls the level script's "OnTipButtonSignal" with the button's index.
#include "Client/hud/HudKeyHints.h"

#include "Client/app/GameConfig.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Input/InputXPad.h"
#include "Script/ScriptManager.h"
#include "Script/ScriptValue.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Vesk::hud
{

namespace
{

constexpr int32_t kMaxTipButtons = 3;
constexpr int32_t kButtonTextSize = 128;
constexpr int32_t kTitleSize = 256;
constexpr float kTurn = -0.0872665f;

struct TipButtons
{
    HintButton buttons[kMaxTipButtons];
    char texts[kMaxTipButtons][kButtonTextSize] = {};
    int32_t count = 0;
    int32_t escape = -1;
    bool answerable = false; // the log was told that the tip's buttons take their answer
};
TipButtons g_Tip;

// Appends n bytes of from at *at while room is left (one byte stays for the terminator).
void Append(char* out, int32_t size, int32_t& at, const char* from, size_t n)
{
    const size_t room = size_t(size - 1 - at);
    n = std::min(n, room);
    std::memcpy(out + at, from, n);
    at += int32_t(n);
}

uint32_t Argb(float alpha, uint32_t rgb)
{
    return uint32_t(std::clamp(int32_t(alpha), 0, 255)) << 24 | (rgb & 0xFFFFFFu);
}

void TextExtent(int32_t font, const char* text, float& w, float& h)
{
    int32_t iw = 0, ih = 0;
    if (ui::g_sgUI != nullptr && ui::g_sgUI->GetNumFonts() > font)
        ui::g_sgUI->GetTextExtent(font, text, iw, ih);
    w = float(iw);
    h = float(ih);
}

// Calls the level script's answer to a tip button, when the level's table has one.
void SignalButton(int32_t index)
{
    ScriptManager* script = g_ScriptMgr;
    if (script == nullptr)
        return;
    ScriptLock lock;
    script->SetCurrentTable("Level");
    if (script->HasFunction("OnTipButtonSignal"))
    {
        const ScriptValue arg = ScriptValue::Int(index);
        script->CallFunction("OnTipButtonSignal", &arg, 1, nullptr, 0);
    }
    script->SetCurrentTable(nullptr);
}

} // namespace

const char* GetControlKeyName(uint32_t control)
{
    kavrel::Config* config = kavrel::g_Config;
    const char* name = config != nullptr ? config->GetKeyNameById(control) : nullptr;
    return name != nullptr && name[0] != '\0' ? name : "?";
}

bool ExpandTipText(const char* text, char* title, int32_t titleSize, char* body, int32_t bodySize,
                   ControlKeyName keyName)
{
    if (title == nullptr || body == nullptr || titleSize < 1 || bodySize < 1)
        return false;
    title[0] = body[0] = '\0';
    const char* at = text != nullptr ? std::strchr(text, '@') : nullptr;
    if (at == nullptr)
        return false;
    int32_t n = 0;
    Append(title, titleSize, n, text, size_t(at - text));
    title[n] = '\0';
    n = 0;
    for (const char* p = at + 1; *p != '\0';)
    {
        // A '#' needs four characters after it to name a control; else it stays text.
        if (*p == '#' && p[1] != '\0' && p[2] != '\0' && p[3] != '\0' && p[4] != '\0')
        {
            const uint32_t code = WindowCode(p[1], p[2], p[3], p[4]);
            const char* name = keyName != nullptr ? keyName(code) : nullptr;
            if (name == nullptr || name[0] == '\0')
                name = "?";
            Append(body, bodySize, n, name, std::strlen(name));
            p += 5;
            continue;
        }
        Append(body, bodySize, n, p, 1);
        ++p;
    }
    body[n] = '\0';
    return true;
}

void ResetTipButtons()
{
    g_Tip.escape = -1;
    g_Tip.answerable = false;
}

int32_t GetTipButtonCount()
{
    return g_Tip.count;
}

int32_t GetTipEscapeButton()
{
    return g_Tip.escape;
}

HintButton* GetTipButton(int32_t index)
{
    return index >= 0 && index < g_Tip.count ? &g_Tip.buttons[index] : nullptr;
}

void SetTipButtons(const char* text1, const char* text2, const char* text3, int32_t escapeKind, const int32_t* types)
{
    const float s = s_ScreenWidth >= 800 ? 0.8f : (s_WideScreen ? 0.87f : 0.9f);
    const bool pad = menu::ActivePad() != nullptr;
    constexpr int32_t kDefaultTypes[kMaxTipButtons] = {2, 0, 1};
    if (types == nullptr)
        types = kDefaultTypes;
    const char* texts[kMaxTipButtons] = {text1, text2, text3};
    g_Tip.count = 0;
    g_Tip.escape = -1;
    g_Tip.answerable = false;
    for (int32_t p = 0; p < kMaxTipButtons; ++p)
    {
        if (texts[p] == nullptr)
            continue;
        const int32_t i = g_Tip.count++;
        if (escapeKind == p)
            g_Tip.escape = i;
        SafeStrCopy(g_Tip.texts[i], texts[p], kButtonTextSize);
        // A type the pad does not have shows the A button.
        const int32_t type = types[p] >= 0 && types[p] <= HintButton::TYPE_Y ? types[p] : 0;
        g_Tip.buttons[i].Setup(g_Tip.texts[i], uint8_t(type), 0.0f, 0.0f, s, s, 2, pad, pad);
    }
}

void DrawTipWindow(float dt, float aspect, bool dialog)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || s_State == HUD_STATE_MAP || GetActiveLevel() == nullptr || game::TipMessage == nullptr ||
        game::TipMessage[0] == '\0' || s_ScreenWidth < 1 || s_ScreenHeight < 1)
        return;
    // The title and the body with the key names.
    static std::vector<char> body;
    char title[kTitleSize];
    body.resize(std::max<size_t>(game::TipMessageCapacity, 256));
    if (!ExpandTipText(game::TipMessage, title, kTitleSize, body.data(), int32_t(body.size()), GetControlKeyName))
        return;

    const draw::ElementScope scope("tip");
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    const float sx = s_ScaleX, sy = s_ScaleY;
    const float ratio = H / W * 1280.0f;
    // The window's size: the body's, at least 350 by 100 layout units, and as wide as the dialog's
    // buttons under it (their labels never smaller than reads), 60 units apart.
    float bodyW = 0, bodyH = 0, lineW = 0, lineH = 0;
    SetFontScale(3, 0.7f, 0.7f, ratio, aspect);
    TextExtent(3, body.data(), bodyW, bodyH);
    SetFontScale(3, 0.6f, 0.6f, ratio, aspect);
    TextExtent(3, "  ", lineW, lineH);
    float buttonsW = 0.0f;
    for (int32_t i = 0; dialog && i < g_Tip.count; ++i)
    {
        float size[2] = {0.0f, 0.0f};
        g_Tip.buttons[i].Measure(size, aspect, nullptr);
        buttonsW += size[0] + (i > 0 ? 60.0f * sx : 0.0f);
    }
    const float w = std::max({float(int32_t(350.0f * sx)), bodyW, std::ceil(buttonsW)});
    const float h = std::max(float(int32_t(100.0f * sy)), bodyH + lineH);

    // The anchor: centred in the dialog, else the lower left (higher over an open gadget wheel).
    float x, y, offset = 0.0f;
    if (dialog)
    {
        x = float((s_ScreenWidth - int32_t(w)) / 2);
        y = 0.2777778f * H + h;
        offset = -50.0f * sx;
    }
    else
    {
        x = 0.01015625f * W;
        const bool overWheel =
            weapon::SelectedGadget >= 0 && s_GadgetPanelState != 0 && s_WeaponPanelAlpha < 0.99f;
        y = (overWheel ? 0.5138889f : 0.6944444f) * H;
    }
    const float L = float(int32_t(x + offset + 50.0f * sx));
    const float T = float(int32_t(y - h));
    const float R = L + w, B = T + h;
    const float cx = (L + R) * 0.5f, cy = (T + B) * 0.5f;
    // Everything turned by -5 degrees about the centre.
    const float turn[4] = {std::sin(kTurn), std::cos(kTurn), cx, cy};

    // The animation: the plate fades in first, the texts half a step later.
    game::TipAnimation = std::min(game::TipAnimation + 4.0f * dt, 2.0f);
    const float a = std::clamp(game::TipAnimation, 0.0f, 1.0f);
    const float b = std::clamp(game::TipAnimation - 0.5f, 0.0f, 1.0f);

    // The plate grows from a tenth of the window.
    if (const ui::Sprite* plate = s_Sprites[SPR_WINDOW])
    {
        const float pw = float(int32_t((0.9f * a + 0.1f) * w)), ph = float(int32_t((0.9f * a + 0.1f) * h));
        const float ex = plate->m_Width > 0 ? pw / float(plate->m_Width) * 100.0f : 0.0f;
        const float ey = plate->m_Height > 0 ? ph / float(plate->m_Height) * 63.0f : 0.0f;
        menu::DrawSprite(plate, cx - pw * 0.5f - ex, cy - ph * 0.5f - ey, cx + pw * 0.5f + ex, cy + ph * 0.5f + ey,
                         Argb(a * 255.0f, 0xFFFFFFu), turn);
    }

    // The title above the plate with its band and strip.
    const uint32_t textColour = Argb(b * 255.0f, 0xFFFFFFu);
    SetFontScale(2, 0.8f, 0.8f, ratio, aspect);
    float titleW = 0, titleH = 0;
    TextExtent(2, title, titleW, titleH);
    const float titleTop = T - 4.0f * sy - titleH;
    menu::DrawSprite(s_Sprites[SPR_MENU_OVR], L, titleTop + 0.3f * titleH, R, titleTop + 2.0f * titleH, textColour,
                     turn);
    for (int32_t i = 0; i < 2; ++i)
        menu::DrawSprite(s_Sprites[SPR_MAP_FLOOR3], L - 60.0f * sx, titleTop + titleH, R, titleTop + titleH + 14.0f * sy,
                         textColour, turn);
    menu::DrawText(2, L, titleTop, textColour, title, turn);

    // The body.
    SetFontScale(3, 0.7f, 0.7f, ratio, aspect);
    menu::DrawText(3, L + 10.0f * sx, T + 10.0f * sy, textColour, body.data(), turn);

    // The dialog's buttons, laid out from the last to the first under the window, then polled:
    // the last one ends at the window's right edge and each one before it ends 60 layout units
    // left of the next (a button's place is its label's left, its glyph in front of it).
    if (!dialog || g_Tip.count == 0)
        return;
    InputXPad* pad = menu::ActivePad();
    const float top = B + 10.0f * sy;
    float pos = R;
    float heights = 0.0f;
    for (int32_t i = g_Tip.count - 1; i >= 0; --i)
    {
        float size[2] = {0.0f, 0.0f};
        float glyphOffset = 0.0f;
        g_Tip.buttons[i].Measure(size, aspect, &glyphOffset);
        const float left = pos - size[0];
        g_Tip.buttons[i].SetPosition((left - glyphOffset) / W, top / H);
        heights = std::max(heights, size[1]);
        pos = i > 0 ? left - 60.0f * sx : left;
    }
    menu::DrawSprite(s_Sprites[SPR_MAP_FLOOR3], pos - 60.0f * sx, top, R + 60.0f * sx, top + heights,
                     Argb(b * 255.0f, 0xFFFFFFu), turn);
    const uint32_t buttonColour = pad != nullptr ? 0xFFFFFFFFu : Argb(b * 255.0f, 0xCEC091u);
    for (int32_t i = 0; i < g_Tip.count; ++i)
        g_Tip.buttons[i].Draw(dt, b, aspect, buttonColour, turn);
    // From this frame on the buttons (Escape among them) answer the tip: the log says so once a
    // tip, for whoever answers it on cue (a playthrough waits for the line before it presses).
    if (!g_Tip.answerable)
    {
        g_Tip.answerable = true;
        LogPrintf("HUD: the tip's buttons take their answer");
    }
    const bool escape = menu::LastKey() == kKeyEscape;
    for (int32_t i = 0; i < g_Tip.count; ++i)
    {
        HintButton& button = g_Tip.buttons[i];
        button.Update(dt, pad);
        if (button.IsClicked() || (escape && i == g_Tip.escape))
        {
            SignalButton(i);
            button.Consume(pad);
        }
    }
}

} // namespace Vesk::hud
