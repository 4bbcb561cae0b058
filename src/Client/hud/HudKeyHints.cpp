// The four key hints: the records the player's control fills (texts, selection, menu, progress,
// the pad button), the control's older action-button calls over them, and their draw — a pad
// glyph, or with keyboard and mouse the bound key's cap or a mouse icon, beside one text or a
// short list of texts around the selection.
#include "Client/hud/HudKeyHints.h"
#include "Client/hud/HudDraw.h"

#include "Client/app/GameConfig.h"
#include "Client/hud/HudInternal.h"
#include "Input/InputServer.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cstring>

namespace Vesk::hud
{

namespace
{

// Holds four key-hint records in one array that the setters fill and the frame draws. The key-hint
// setters reach a record through Record, which reports a bad index; the action-button calls check
// the index with ValidButton and then work on the same array, so both sets of calls change the
// same state. ResetKeyHints gives the records their default keys; a record not yet reset has key
// -1. DrawKeyHints picks the place, alpha and list length for the visible records, and DrawKeyHint
// lays out one record and draws it.
constexpr float kTwoPi = 6.2831853f;
// The keys of the four records, in record order.
constexpr int32_t kDefaultKeys[kNumKeyHints] = {'A', 'B', 'Y', 'X'};

// The texts are kept as pointers and not copied, so the caller's strings must live until the
// record is filled again or cleared.
KeyHint g_KeyHints[kNumKeyHints];

// Reports an index out of range on each call and returns null, on which the callers give up or
// return a neutral value.
KeyHint* Record(int32_t buttonId)
{
    if (!VESK_HUD_CHECK(buttonId >= 0 && buttonId < kNumKeyHints, "buttonId < 4"))
        return nullptr;
    return &g_KeyHints[buttonId];
}

// Reads the sprite table at the time of the call, so the result is null while that entry is empty;
// with a pad in use DrawKeyHint then looks it up again.
const ui::Sprite* PadSprite(int32_t key)
{
    switch (key)
    {
    case 'A': return s_Sprites[SPR_XBTN_A];
    case 'B': return s_Sprites[SPR_XBTN_B];
    case 'X': return s_Sprites[SPR_XBTN_X];
    case 'Y': return s_Sprites[SPR_XBTN_Y];
    default: return nullptr;
    }
}

bool IsPadKey(int32_t key)
{
    return key == 'A' || key == 'B' || key == 'X' || key == 'Y';
}

// The keyboard key of the pad action of a key, 0xFFFF for none.
uint32_t KeyboardKey(int32_t key)
{
    const kavrel::Config* config = kavrel::g_Config;
    if (config == nullptr)
        return 0xFFFFu;
    switch (key)
    {
    case 'A': return config->m_KeysConfig.Action;
    case 'B': return config->m_KeysConfig.PickUp;
    case 'Y': return config->m_KeysConfig.Use;
    default: return 0xFFFFu;
    }
}

bool IsMouseButton(uint32_t code)
{
    return code >= DIK_MOUSEBUTT0 && code <= DIK_MOUSEBUTT0 + 2;
}

uint32_t Argb(float alpha, uint32_t rgb)
{
    // The alpha is cut to a whole number and held to 0..255, so 255 * 0.785 gives 200; without the
    // clamp a value past 255 would lose its upper bits in the shift.
    return uint32_t(std::clamp(int32_t(alpha), 0, 255)) << 24 | (rgb & 0xFFFFFFu);
}

void Sprite(ui::Server* ui, const ui::Sprite* sprite, float x1, float y1, float x2, float y2, uint32_t colour)
{
    if (sprite != nullptr)
        draw::Sprite(ui, *sprite, x1, y1, x2, y2, colour);
}

void TextAt(ui::Server* ui, float x, float y, uint32_t colour, const char* text)
{
    if (text == nullptr)
        return;
    const float w = float(ui->GetWidth()), h = float(ui->GetHeight());
    if (w > 0.0f && h > 0.0f)
        draw::Text(ui, 2, x / w, y / h, colour, text);
}

// The text of entry i, the extra entry (HUD string 6) after the last while the menu is open.
const char* EntryText(const KeyHint& r, int32_t i)
{
    if (i >= 0 && i < r.count)
        return r.texts[i];
    return r.menuOpen && i == r.count ? GetHudString(6) : nullptr;
}

} // namespace

KeyHint::KeyHint()
    : texts{}, count(0), sprite(nullptr), selected(-1), colour(0xFFFFFFu), menuOpen(false), hidden(false),
      alpha(1.0f), progress(0.0f), key(-1)
{
}

void KeyHint::UpdateSprite()
{
    if (IsPadKey(key))
        sprite = PadSprite(key);
}

const KeyHint* GetKeyHintRecord(int32_t buttonId)
{
    return buttonId >= 0 && buttonId < kNumKeyHints ? &g_KeyHints[buttonId] : nullptr;
}

void ResetKeyHints()
{
    for (int32_t i = 0; i < kNumKeyHints; ++i)
    {
        KeyHint& r = g_KeyHints[i];
        // Whether a hint is hidden outlives the reset, so the flag is saved before the record is
        // overwritten.
        const bool hidden = r.hidden;
        r = KeyHint();
        r.hidden = hidden;
        r.key = kDefaultKeys[i];
        r.UpdateSprite();
    }
}

void SetKeyHint(int32_t buttonId, const char* const* texts, int32_t n, int32_t selected, bool hidden)
{
    KeyHint* r = Record(buttonId);
    if (r == nullptr)
        return;
    r->count = texts != nullptr ? std::clamp(n, 0, kMaxKeyHintTexts) : 0;
    // Slots past the count are cleared so that no pointer from an earlier call stays behind.
    for (int32_t i = 0; i < KeyHint::kMaxTexts; ++i)
        r->texts[i] = i < r->count ? texts[i] : nullptr;
    r->hidden = hidden;
    r->selected = -1;
    // With 3 texts a selection of 5 becomes 2, or 3 with the menu open, where index 3 is the extra
    // entry. With no texts and the menu closed, 0 becomes -1, nothing selected.
    if (selected >= 0)
        r->selected = std::min(selected, r->menuOpen ? r->count : r->count - 1);
}

int32_t GetKeyHintNumItems(int32_t buttonId)
{
    const KeyHint* r = Record(buttonId);
    return r != nullptr ? r->count : 0;
}

void SetKeyHintMenu(int32_t buttonId, int32_t activeMenu, bool menuOpen)
{
    KeyHint* r = Record(buttonId);
    if (r == nullptr)
        return;
    // A selection past the extra entry is cut to it.
    if (!VESK_HUD_CHECK(activeMenu <= r->GetNumItems(), "activeMenu <= btn.GetNumItems()"))
        activeMenu = r->count;
    // The index just past the texts is let through even when menuOpen is false; DrawKeyHint clamps
    // it when it draws.
    r->selected = std::max(activeMenu, -1);
    r->menuOpen = menuOpen;
}

int32_t GetKeyHintActiveMenu(int32_t buttonId)
{
    const KeyHint* r = Record(buttonId);
    return r != nullptr ? r->selected : -1;
}

bool IsKeyHintMenuOpen(int32_t buttonId)
{
    const KeyHint* r = Record(buttonId);
    return r != nullptr && r->menuOpen;
}

void SetKeyHintProgress(int32_t buttonId, float alpha, float fraction)
{
    KeyHint* r = Record(buttonId);
    if (r == nullptr)
        return;
    r->alpha = alpha;
    // The fraction becomes an angle in radians, 0.25 giving about 1.57. It is not clamped.
    r->progress = fraction * kTwoPi;
}

void SetKeyHintSprite(int32_t buttonId, int32_t spriteId)
{
    KeyHint* r = Record(buttonId);
    if (r == nullptr)
        return;
    // Another id shows the A button and stands for it.
    if (!IsPadKey(spriteId))
    {
        // The condition cannot hold inside this branch, so the check serves just to report the id.
        VESK_HUD_CHECK(spriteId == 'A', "spriteId == 'A'");
        spriteId = 'A';
    }
    r->key = spriteId;
    r->sprite = PadSprite(spriteId);
}

// ---- The player's control's action buttons: the key-hint records ----

namespace
{

bool ValidButton(int32_t button)
{
    if (button >= 0 && button < kNumActionButtons)
        return true;
    LogWarning("WARNING: HUD action button %d does not exist", button);
    return false;
}

} // namespace

bool SetActionButton(int32_t button, const char* const* labels, int32_t count, int32_t selected, bool keepPast)
{
    if (!ValidButton(button))
        return false;
    // Must come before SetKeyHint, which reads menuOpen to find the highest selection it allows.
    // The hidden flag is passed back unchanged.
    g_KeyHints[button].menuOpen = keepPast;
    SetKeyHint(button, labels, count, selected, g_KeyHints[button].hidden);
    return true;
}

int32_t GetActionButtonSelection(int32_t button)
{
    return ValidButton(button) ? g_KeyHints[button].selected : -1;
}

int32_t GetActionButtonCount(int32_t button)
{
    return ValidButton(button) ? g_KeyHints[button].count : 0;
}

bool IsActionButtonKept(int32_t button)
{
    return ValidButton(button) && g_KeyHints[button].menuOpen;
}

// The three action buttons lose their texts; the X record and every button's pad stay.
void ClearActionButtons()
{
    for (int32_t i = 0; i < 3; ++i)
    {
        KeyHint& r = g_KeyHints[i];
        std::fill(std::begin(r.texts), std::end(r.texts), nullptr);
        r.count = 0;
        r.selected = -1;
        r.menuOpen = false;
        r.alpha = 1.0f;
        r.progress = 0.0f;
    }
}

void SetActionButtonValue(int32_t button, float value, float dial)
{
    if (ValidButton(button))
        SetKeyHintProgress(button, value, dial);
}

void SetActionButtonPad(int32_t button, char pad)
{
    if (ValidButton(button))
        SetKeyHintSprite(button, pad);
}

// ---- The draw ----

void DrawKeyHint(const KeyHint& record, ui::Server* ui, int32_t x, int32_t y, float size, float heightSize, bool wide,
                 int32_t alpha, int32_t mode)
{
    if (ui == nullptr || record.count <= 0 || alpha == 0 || ui->GetNumFonts() <= 2)
        return;
    const float W = size * 32.0f, H = heightSize * 32.0f;
    const float fx = float(x), fy = float(y);
    // With keyboard and mouse the key cap (or a mouse icon) stands for the pad button.
    const bool pad = IsUsingPad();
    const ui::Sprite* sprite = static_cast<const ui::Sprite*>(record.sprite);
    uint32_t keyCode = 0xFFFFu;
    if (!pad)
    {
        sprite = s_Sprites[SPR_PC_BTN];
        keyCode = KeyboardKey(record.key);
        // A null sprite marks a mouse button for the last part of the function, which then draws a
        // mouse icon instead of a key cap.
        if (IsMouseButton(keyCode))
            sprite = nullptr;
    }
    else if (sprite == nullptr || sprite == s_Sprites[SPR_PC_BTN])
        sprite = PadSprite(record.key);

    const Font* font = ui->GetFont(2);
    const float F = float(font->m_LineHeight);
    float tx = F / 1664.0f, ty = F / (wide ? 936.0f : 1248.0f);
    if (!wide && s_ScreenWidth < 800)
    {
        tx *= 1.25f;
        ty *= 1.25f;
    }
    ui->m_TextScaleX = tx;
    ui->m_TextScaleY = ty;

    // The index of the last entry; an open menu adds one, so 3 texts give 3 instead of 2.
    const int32_t last = record.menuOpen ? record.count : record.count - 1;
    // All entries are measured, not just those shown, so that the box keeps its width as the
    // selection moves.
    float maxW = 0.0f, maxH = 0.0f;
    for (int32_t i = 0; i <= last; ++i)
        if (const char* t = EntryText(record, i))
        {
            int32_t w = 0, h = 0;
            ui->GetTextExtent(2, t, w, h);
            maxW = std::max(maxW, float(w));
            maxH = std::max(maxH, float(h));
        }

    const float right = fx + W;
    const float top = fy + (H - maxH) * 0.5f;
    // F cancels out, so k * F is the line height in pixels: in wide mode at height 1080 and F = 26
    // it is 30, and a tallest text of 24 gives an offset of -3.
    const float k = F > 0.0f ? ty * float(ui->GetHeight()) / F : 0.0f;
    // The fonts place their glyphs from the line's top: the text is centred on the tallest text.
    const float textOffset = (maxH - k * F) * 0.5f;
    const float textX = right + size * 5.0f;
    // The strip starts under the button, at 80 % of its width, and the button is drawn later to
    // cover the overlap.
    const float stripLeft = fx + float(int32_t(W * 0.8f));
    const float U = size * 30.0f + maxW + float(int32_t(std::max(size, 1.0f)));
    const float fa = float(alpha);

    Sprite(ui, s_Sprites[SPR_MAP_FLOOR4], stripLeft, top, textX + U, top + maxH, Argb(fa * 0.785f, 0));
    if (record.progress > 0.0f && s_Sprites[SPR_BTN_PRG] != nullptr)
        draw::PieCW(ui, float(int32_t(fx + W * 0.5f)) - 0.5f, float(int32_t(fy + H * 0.5f)) - 0.5f, W * 0.87f,
                    H * 0.87f, Argb(fa * 0.8f, 0xFFFFFFu), record.progress, s_Sprites[SPR_BTN_PRG]);
    // The record's own alpha fades the button and the texts but not the strips, which use fa.
    const float a = record.alpha < 0.99f ? fa * record.alpha : fa;
    Sprite(ui, sprite, fx, fy, right, fy + H, Argb(a, record.colour));

    // The texts: the selection, and in list form its neighbours above and below.
    const int32_t j = std::clamp(record.selected, 0, std::max(last, 0));
    const uint32_t textColour = Argb(a, record.menuOpen ? 0xFFFFFFu : 0xC8C8C8u);
    if (record.count == 1 && !record.menuOpen)
        TextAt(ui, textX, top + textOffset, textColour, record.texts[0]);
    else
    {
        const uint32_t near = Argb(a * (record.menuOpen ? 0.8f : 0.6f), 0xC8C8C8u);
        // Mode is the number of neighbours on each side: with j = 3, last = 5 and mode 2 the list
        // runs from 1 to 5, with mode 1 from 2 to 4.
        const int32_t first = std::max(j - mode, 0);
        const int32_t end = std::min(j + mode, last);
        const float line = 0.8f * maxH;
        // With maxH 20 a line is 16 high, so two entries above start 32 above the selection's
        // strip.
        const float upperTop = top - line * float(j - first);
        const float lowerTop = top + maxH - 1.0f;
        if (j > first)
        {
            Sprite(ui, s_Sprites[SPR_MAP_FLOOR4], stripLeft, upperTop, textX + 0.8f * U, top + 1.0f,
                   Argb(fa * 0.392f, 0));
            // The arrow shows that entries before first are cut off.
            if (first > 0)
                Sprite(ui, s_Sprites[SPR_ARROW_UP], stripLeft - line, upperTop, stripLeft, upperTop + line,
                       Argb(a, 0xFFFFFFu));
        }
        if (end > j)
        {
            const float lowerBottom = top + maxH + line * float(end - j);
            Sprite(ui, s_Sprites[SPR_MAP_FLOOR4], stripLeft, lowerTop, textX + 0.8f * U, lowerBottom,
                   Argb(fa * 0.392f, 0));
            if (end < last)
                Sprite(ui, s_Sprites[SPR_ARROW_DOWN], stripLeft - line, lowerBottom - line, stripLeft, lowerBottom,
                       Argb(a, 0xFFFFFFu));
        }
        TextAt(ui, textX, top + textOffset, textColour, EntryText(record, j));
        ui->m_TextScaleX = 0.8f * tx;
        ui->m_TextScaleY = 0.8f * ty;
        for (int32_t i = first; i < j; ++i)
            TextAt(ui, textX, upperTop + 0.8f * textOffset + line * float(i - first), near, EntryText(record, i));
        for (int32_t i = j + 1; i <= end; ++i)
            TextAt(ui, textX, lowerTop + 0.8f * textOffset + line * float(i - j - 1), near, EntryText(record, i));
    }

    if (pad)
        return;
    // The key: a mouse icon, or the key's cap name centred on the button.
    if (sprite == nullptr)
    {
        // The sprite is also null when the key-cap sprite is missing; the key need not be a mouse
        // button then, and the index below could fall outside the mouse icons.
        if (!VESK_HUD_CHECK(IsMouseButton(keyCode), "keyId >= DIK_MOUSEBUTT0 && keyId <= DIK_MOUSEBUTT2"))
            return;
        const ui::Sprite* mouse = s_Sprites[SPR_PC_MSE0 + int32_t(keyCode - DIK_MOUSEBUTT0)];
        if (mouse != nullptr)
        {
            const float mx = fx + 12.0f * s_ScaleX;
            draw::Sprite(ui, *mouse, mx, fy, mx + float(mouse->m_Width) * 0.5f * s_ScaleX,
                         fy + float(mouse->m_Height) * 0.5f * s_ScaleY, Argb(a, 0xFFFFFFu));
        }
        return;
    }
    const char* name = kavrel::Config::GetScanCodeName(keyCode);
    const bool longName = std::strlen(name) > 1;
    // Starts again from tx and ty, since the list above may have left the scale at 0.8, and comes
    // before the measuring so that the centring fits the drawn size. Names longer than one letter
    // are set narrower than single letters.
    ui->m_TextScaleX = (longName ? 0.7f : 1.35f) * tx;
    ui->m_TextScaleY = (longName ? 0.8f : 1.0f) * ty;
    int32_t w = 0, h = 0;
    ui->GetTextExtent(2, name, w, h);
    TextAt(ui, fx + W * 0.5f - float(w) * 0.5f, fy + (H - float(h)) * 0.5f, Argb(a, 0xFFFFFFu), name);
}

void DrawKeyHints(float subtitleTop, float textScale)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    // A record whose menu is open dims the other three.
    int32_t alphas[kNumKeyHints] = {255, 255, 255, 255};
    for (int32_t i = 0; i < kNumKeyHints; ++i)
        if (g_KeyHints[i].menuOpen)
        {
            // The fill also resets an earlier record, so with two open menus the later one alone
            // stays at 255.
            std::fill(std::begin(alphas), std::end(alphas), 24);
            alphas[i] = 255;
        }
    const KeyHint& a = g_KeyHints[0];
    const KeyHint& b = g_KeyHints[1];
    float y = subtitleTop - 0.1f;
    const float f = s_WideScreen && s_ScreenWidth < 800 ? 0.8f : 1.0f;
    const float s = f * s_AspectScale;
    const float step = s * (b.count > 0 ? 0.043f : 0.05f);
    constexpr float kX[kNumKeyHints] = {0.4890625f, 0.51f, 0.4890625f, 0.4890625f};
    // While A is on show, B lists one neighbour on each side instead of two, as it stands just
    // above A.
    const int32_t modes[kNumKeyHints] = {2, a.count > 0 && !a.hidden ? 1 : 2, 2, 2};
    bool drawn = false;
    for (int32_t i = 0; i < kNumKeyHints; ++i)
    {
        const KeyHint& r = g_KeyHints[i];
        if (r.count <= 0 || r.hidden)
            continue;
        // X goes to a fixed height, 0.83 with s = 1, once another hint has been drawn; alone it
        // takes the first place above the subtitle.
        if (i == 3 && drawn)
            y = s * 0.05f + 0.78f;
        DrawKeyHint(r, ui, int32_t(kX[i] * float(s_ScreenWidth)), int32_t(float(s_ScreenHeight) * y), textScale,
                    textScale * s_AspectScale, s_WideScreen, alphas[i], modes[i]);
        drawn = true;
        // The next hint goes higher up: with s = 1 and two texts on B, A at 0.8 puts B at 0.742.
        y -= step;
        if (i == 0 && b.count >= 2)
            y -= s * 0.015f;
    }
}

} // namespace Vesk::hud
