// The weapon widgets: the weapon box in the lower left with its ammunition counter and, while the
// player chooses a gadget on the pad, the wheel of gadget slots with the selected item's name on a
// slanted plate; the weapon panel at the right edge with its gauge, its ammunition text and the
// action prompt; and the key cap glyph the prompt and other widgets draw.
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudKeyHints.h"
#include "Client/hud/HudPanels.h"

#include "Client/player/ActorControlHands.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BulletTypes.h"
#include "Client/app/GameConfig.h"
#include "Core/BufString.h"
#include "RenderSystem/RenderServer.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Vesk::hud
{

namespace weapon
{
// A negative id means no prompt: DrawWeaponPanel then draws the panel and returns before the
// prompt line.
int32_t TakedownStringId = -1;
// Runs from 0 to 5. With 5 the prompt shows TakedownKey on a key cap; 0 shows a pad glyph, or the
// configured action key when no pad is in use.
int32_t TakedownButton = 0;
int32_t TakedownKey = 0;
// FollowWeaponInHand refreshes this while an item is in hand, and the last value stays while the
// panel fades out. A negative value means nothing is counted and makes the panel draw at its
// smaller size.
int32_t SpareUnits = -1;
} // namespace weapon

// Shared by the weapon box and the weapon panel, so both counters blink on one phase, which
// StepCounterBlink flips.
bool s_CounterBlink = true;
// Starting below zero makes the first step flip the phase at once and begin a full 0.2 s.
float s_CounterBlinkTime = -1.0f;
// Progress of the flash over the plate when the prompt changes, from 0 to 1; 1 means no flash is
// running.
float s_PromptHighlight = 1.0f;
int32_t s_PromptHighlightId = -1;

namespace
{

constexpr float kPi = 3.14159265f;

// The clamp keeps the alpha inside the top byte: 300 would otherwise wrap to 44, and -1 would come
// out fully opaque.
uint32_t White(int32_t alpha)
{
    return uint32_t(std::clamp(alpha, 0, 255)) << 24 | 0xFFFFFFu;
}

// Zero for a missing sprite lets callers work out a whole layout without testing each sprite;
// DrawAt then skips the null one.
float SW(const ui::Sprite* s)
{
    return s != nullptr ? float(uint32_t(s->m_Width)) : 0.0f;
}

float SH(const ui::Sprite* s)
{
    return s != nullptr ? float(uint32_t(s->m_Height)) : 0.0f;
}

void DrawAt(ui::Server* ui, const ui::Sprite* s, float x, float y, float w, float h, uint32_t colour)
{
    if (s != nullptr)
        draw::Sprite(ui, *s, x, y, x + w, y + h, colour);
}

void DrawCentred(ui::Server* ui, const ui::Sprite* s, float cx, float cy, float w, float h, uint32_t colour)
{
    DrawAt(ui, s, cx - w * 0.5f, cy - h * 0.5f, w, h, colour);
}

// Callers work in pixels, while draw::Text is given fractions of the screen, hence the two
// divisions.
void Text(ui::Server* ui, float x, float y, uint32_t colour, const char* text)
{
    draw::Text(ui, 2, x / float(s_ScreenWidth), y / float(s_ScreenHeight), colour, text);
}

// Callers set the text scale for font 2 before measuring, so that the size matches the text drawn
// afterwards.
void Extent(ui::Server* ui, const char* text, float& w, float& h)
{
    int32_t wi = 0, hi = 0;
    ui->GetTextExtent(2, text, wi, hi);
    w = float(wi);
    h = float(hi);
}

// The text scale of font 2 as a fraction of its height: (height / x, height / y) with y its wide
// value on a 16:9 screen.
void CounterScale(ui::Server* ui, float x, float y, float yWide, bool wide)
{
    // Without a font the height is 0 and so are both scales. The wide divisor callers pass is
    // three quarters of the other, 1008 against 1344, which makes the vertical scale a third
    // larger on a wide screen.
    const Font* f = ui->GetFont(2);
    const float h = f != nullptr ? float(f->m_LineHeight) : 0.0f;
    ui->m_TextScaleX = h / x;
    ui->m_TextScaleY = h / (wide ? yWide : y);
}


// The item flag and the class are enough on their own, so a weapon without a template can still
// count.
bool CountsRounds(kavrel::BaseCombatWeapon& w)
{
    const kavrel::BaseCombatWeaponTemplate* t = w.GetWeaponTemplate();
    return (w.GetItemFlags() & 4u) != 0 || w.GetWeaponClassID() == kavrel::BaseCombatWeaponTemplate::CLASS_CHLOROFORM ||
           (t != nullptr && (t->m_Flags & kavrel::BaseCombatWeaponTemplate::WF_HAS_COUNT) != 0);
}

} // namespace

// ---- The counter rules ----

bool IsPooledWeapon(const kavrel::BaseCombatWeapon& weapon)
{
    // A pooled weapon shows its loaded and reserve rounds as one sum. The bullet kind alone can
    // make a weapon pooled without CountsRounds being true, which is why callers that print a
    // count test both.
    const kavrel::BaseCombatWeaponTemplate* t = weapon.GetWeaponTemplate();
    if (t == nullptr)
        return false;
    return (t->m_Flags & kavrel::BaseCombatWeaponTemplate::WF_HAS_COUNT) != 0 ||
           (t->m_BulletType != nullptr && t->m_BulletType->m_Kind == 3);
}

// The const_cast only serves AsWeapon; the item is just read here. Anything that is not a weapon,
// and a negative reserve, give 0.
int32_t ReserveRounds(const kavrel::BaseItem* item)
{
    const kavrel::BaseCombatWeapon* w = kavrel::AsWeapon(const_cast<kavrel::BaseItem*>(item));
    return w != nullptr ? std::max(w->m_SavedOnly, 0) : 0;
}

// Returns kNoCounter for no counter, -1 for the two-part "clip/reserve" text, or the single number
// to show. A weapon that is not pooled with 7 loaded gives 7 with no reserve and -1 with 21 in
// reserve; a pooled one with 3 and 4 gives 7. More than 99 also gives -1.
int32_t GadgetCounter(kavrel::BaseItem* item, int32_t spare)
{
    kavrel::BaseCombatWeapon* w = kavrel::AsWeapon(item);
    if (w == nullptr || !CountsRounds(*w))
        return kNoCounter;
    const bool pooled = IsPooledWeapon(*w);
    if (spare != 0 && !pooled)
        return -1;
    const int32_t c = w->GetCount() + (pooled ? spare : 0);
    return c > 99 ? -1 : c;
}

// The phase flips when its 0.2 s have run out, the time over carried into the next phase, so the
// counter blinks 0.2 s on and 0.2 s off whatever the frame time.
void StepCounterBlink(float dt)
{
    s_CounterBlinkTime -= dt;
    if (s_CounterBlinkTime > 0.0f)
        return;
    s_CounterBlink = !s_CounterBlink;
    s_CounterBlinkTime += 0.2f;
    // A frame longer than the phase leaves the time still negative: 0.05 s left less 0.5 s plus
    // 0.2 s is -0.25 s. Restarting at 0.2 s gives one flip for such a frame and no backlog of
    // flips.
    if (s_CounterBlinkTime <= 0.0f)
        s_CounterBlinkTime = 0.2f;
}

// ---- The weapon box and the gadget wheel ----

namespace
{

// The selected item's name plate, slanted by 15 degrees about its left middle.
void DrawNamePlate(ui::Server* ui, kavrel::BaseCombatWeapon& w, int32_t spare, float padY, uint32_t white,
                   float flash)
{
    char text[128];
    const char* name = w.GetDisplayName() != nullptr ? w.GetDisplayName() : "";
    // The pooled form is one of the counting forms: a weapon that counts nothing shows its name.
    if (CountsRounds(w) && IsPooledWeapon(w))
        std::snprintf(text, sizeof(text), "%s - [ %d ]", name, w.GetCount() + spare);
    else if (CountsRounds(w))
        std::snprintf(text, sizeof(text), "%s - [%02d/%02d]", name, w.GetCount(), spare);
    else if (w.GetWeaponClassID() == kavrel::BaseCombatWeaponTemplate::CLASS_ATTRACTOR)
        std::snprintf(text, sizeof(text), "%s - [%d%%]", name, int32_t(w.GetFuseFraction() * 100.0f));
    else
        std::snprintf(text, sizeof(text), "%s", name);
    const float sx = s_ScaleX, sy = s_ScaleY;
    const ui::Sprite* plate = TableSprite(SPR_W_PODI);
    const ui::Sprite* filler = TableSprite(SPR_W_PODIH);
    const ui::Sprite* arrow = TableSprite(SPR_BTN_ARROW);
    const float pw = SW(plate) * sx, ph = SH(plate) * sy;
    const float aw = SW(arrow) * sx * 0.8f, ah = SH(arrow) * sy * 0.8f;
    const float scale = s_ScreenWidth <= 799 ? 0.8f : 0.7f;
    SetFontScale(2, scale, scale, s_WideScreen ? 720.0f : 960.0f, 1.0f);
    float tw = 0.0f, th = 0.0f;
    Extent(ui, text, tw, th);
    // The plate begins 20 units outside the left screen edge.
    float x = -20.0f * sx;
    const float y = padY - 130.0f * sy;
    // Width left for the text once the arrow and 30 units of margin are taken off. A longer text
    // pushes the plate right by the excess and the filler covers the opening: with 250 of room and
    // a text of 290, the filler is 40 wide and the plate starts 40 farther right.
    const float room = pw - 30.0f * sx - aw;
    const float gap = tw > room ? tw - room : 0.0f;
    const float angle = -0.2618f;
    // Plate, filler, arrow and text all turn about this one point, which keeps them aligned as a
    // single slanted piece. A pivot per sprite would pull them apart.
    const float pivot[2] = {x, y + ph * 0.5f};
    const auto drawPlate = [&](uint32_t colour)
    {
        if (gap > 0.0f && filler != nullptr)
            draw::SpriteRotated(ui, *filler, x, y, x + gap, y + ph, angle, colour, pivot);
        if (plate != nullptr)
            draw::SpriteRotated(ui, *plate, x + gap, y, x + gap + pw, y + ph, angle, colour, pivot);
    };
    drawPlate(white);
    // The flash is a second pass over the same shapes, at half alpha at most for a flash of 1.
    if (flash > 0.0f)
        WithAlphaShader([&]{ drawPlate(White(int32_t(flash * 128.0f))); });
    // Sine first, then cosine, of the same angle the sprites use.
    const float sc[2] = {std::sin(angle), std::cos(angle)};
    // The arrow at the plate's left end where the screen begins, the text after it.
    const float ax = x + 20.0f * sx;
    if (arrow != nullptr)
        draw::SpriteRotated(ui, *arrow, ax, y + (ph - ah) * 0.5f, ax + aw, y + (ph + ah) * 0.5f, angle, white,
                            pivot);
    const float ty = y + (28.0f * sy - th) * 0.5f;
    draw::TextSinCos(ui, 2, ax + aw + 5.0f * sx, ty, white, text, sc, pivot, nullptr);
}

} // namespace

void DrawGadgetPanel(float gameDt, float aspect, bool wide)
{
    (void)aspect;
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || s_TakedownActive || s_State != HUD_STATE_IDLE)
        return;
    const int32_t sel = weapon::SelectedGadget;
    // The range test has to come before the index is used on the gadget arrays.
    if (sel < 0 || sel >= kNumGadgetSlots)
        return;
    kavrel::BaseItem* item = weapon::GadgetItems[sel];
    const ui::Sprite* icon = weapon::GadgetSprites[sel];
    // An item missing from the selected slot is reported through the check, while a missing icon
    // just leaves the panel undrawn.
    if (!VESK_HUD_CHECK(item != nullptr, "weapon::GadgetItems[weapon::SelectedGadget] != NULL") || icon == nullptr)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), sx = s_ScaleX, sy = s_ScaleY;
    // The box and the wheel fade against the weapon panel: at 0 they are at full strength, at 1
    // they are gone.
    const float v = s_WeaponPanelAlpha;
    const int32_t a0 = int32_t((1.0f - v) * 255.0f);
    const uint32_t white = White(a0);
    const float open = s_GadgetPanelAlpha;
    const int32_t spare = ReserveRounds(item);
    const int32_t c = GadgetCounter(item, spare);

    float x0 = 0.02734375f * W, y0 = 0.8333333f * H;
    if (!wide)
    {
        x0 *= 1.03f;
        y0 *= 1.03f;
    }
    const ui::Sprite* box = TableSprite(c == -1 ? SPR_W_PODSEL2 : SPR_W_PODSEL);
    const float bw = SW(box) * sx, bh = SH(box) * sy;
    // The box background fades as the wheel opens. With the weapon panel hidden its alpha is 180
    // when closed and 90 when half open; from 0.99 on it is not drawn.
    if (open < 0.99f)
        DrawAt(ui, box, x0, y0, bw, bh, White(int32_t((1.0f - v) * 180.0f * (1.0f - open))));
    const float iw = 0.65f * SW(icon) * sx, ih = 0.65f * SH(icon) * sy;
    const float boxIconX = x0 + bw - 32.0f * sx, boxIconY = y0 + 32.0f * sy;
    // With the wheel closed only the icon and its counter are drawn, and the function returns
    // before the wheel code.
    if (s_GadgetPanelState == 0)
    {
        DrawCentred(ui, icon, boxIconX, boxIconY, iw, ih, white);
        // This test must precede the sign test below, which tells a single number from the
        // two-part text.
        if (c != kNoCounter)
        {
            const float x1 = x0 + 105.0f * sx, y1 = y0 + 40.0f * sy;
            const ui::Sprite* cnt = TableSprite(SPR_W_CNT);
            char text[32];
            float tw = 0.0f, th = 0.0f;
            kavrel::BaseCombatWeapon* w = kavrel::AsWeapon(item);
            if (c >= 0)
            {
                // A counter with rounds shows steadily and starts its next blink shown.
                if (c >= 1)
                    s_CounterBlink = true;
                if (c >= 1 || s_CounterBlink)
                {
                    const float cw = SW(cnt) * sx, ch = SH(cnt) * sy;
                    DrawAt(ui, cnt, x1, y1, cw, ch, white);
                    const Font* f = ui->GetFont(2);
                    const float fh = f != nullptr ? float(f->m_LineHeight) : 0.0f;
                    ui->m_TextScaleX = fh / 2048.0f;
                    ui->m_TextScaleY = fh / (wide ? 1152.0f : 1536.0f);
                    std::snprintf(text, sizeof(text), "%d", c);
                    Extent(ui, text, tw, th);
                    Text(ui, x1 + cw / 2.0f - 0.55f * tw, y1 + ch / 2.0f - 0.6f * th, white, text);
                }
                // Only an empty counter advances the blink, after it has been drawn with the
                // current phase.
                if (c == 0)
                    StepCounterBlink(gameDt);
            }
            else
            {
                // The two-part form. An empty clip takes the second branch, where only the "00"
                // blinks.
                CounterScale(ui, 1792.0f, 1344.0f, 1008.0f, wide);
                const int32_t clip = w != nullptr ? w->GetCount() : 0;
                if (clip >= 1)
                {
                    std::snprintf(text, sizeof(text), "%02d/%02d", clip, spare);
                    Extent(ui, text, tw, th);
                    Text(ui, x1 + 5.0f * sx, y1 + 10.5f * sy - 0.6f * th, white, text);
                }
                else
                {
                    float zw = 0.0f;
                    // The width of "00" is measured even in the hidden phase, so the reserve after
                    // it keeps its place while the digits blink.
                    Extent(ui, "00", zw, th);
                    if (s_CounterBlink)
                        Text(ui, x1 + 5.0f * sx, y1 + 10.5f * sy - 0.6f * th, white, "00");
                    std::snprintf(text, sizeof(text), "/%02d", spare);
                    Text(ui, x1 + 5.0f * sx + zw, y1 + 10.5f * sy - 0.6f * th, white, text);
                    StepCounterBlink(gameDt);
                }
            }
        }
        return;
    }
    // The wheel.
    const int32_t i8 = int32_t((1.0f - v) * 255.0f * open) & 0xFF;
    // Full strength for the pad and arrows, 70 percent for the slots not selected, 60 percent for
    // ammunition icons: 255, 178 and 153 when fully open.
    const uint32_t A = White(i8), B = White(int32_t(0.7f * float(i8))), C = White(int32_t(0.6f * float(i8)));
    float px = 0.09375f * W, py = 0.75f * H;
    if (!wide)
    {
        px *= 1.03f;
        py *= 1.03f;
    }
    const ui::Sprite* pad = TableSprite(SPR_W_SELPAD);
    const float padW = SW(pad) * sx, padH = SH(pad) * sy;
    DrawAt(ui, pad, px, py, padW, padH, A);
    const float cx = px + padW * 0.5f, cy = py + padH * 0.5f;
    const ui::Sprite* arr = TableSprite(SPR_W_SELARR);
    const ui::Sprite* arrs = TableSprite(SPR_W_SELARRS);
    // Arrow sprites are centred on the wheel and turned about their own middle, so one picture
    // serves all eight directions.
    const auto rotated = [&](const ui::Sprite* s, float r, uint32_t colour)
    {
        if (s == nullptr)
            return;
        const float w = SW(s) * sx, h = SH(s) * sy;
        draw::SpriteTurned(ui, *s, cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f, r, colour,
                           0.5f, 0.5f, 1.0f);
    };
    for (int32_t i = 0; i < 8; ++i)
    {
        const ui::Sprite* slot = weapon::GadgetSprites[i];
        // An empty slot gets no arrow, no ammunition icon and no picture.
        if (slot == nullptr)
            continue;
        // Slots lie 45 degrees apart. Screen y grows downwards, so t = -90 degrees puts slot 0 at
        // the top and slot 2, with t = 0, to the right. The arrow's turn r is the same angle
        // counted from the top.
        const float t = -kPi / 2.0f + float(i) * kPi / 4.0f, r = float(i) * kPi / 4.0f;
        rotated(arr, r, A);
        // The slot's ammunition icon outside it, farther out for a knife's.
        if (const ui::Sprite* ammo = GetGadgetAmmoIcon(i))
        {
            const float R = IsGadgetAmmoFar(i) ? 125.0f : 110.0f;
            DrawCentred(ui, ammo, cx + R * std::cos(t) * sx, cy + R * std::sin(t) * sy,
                        0.6f * 0.65f * SW(ammo) * sx, 0.6f * 0.65f * SH(ammo) * sy, C);
        }
        const float wx = cx + 80.0f * std::cos(t) * sx, wy = cy + 80.0f * std::sin(t) * sy;
        const float sw = 0.65f * SW(slot) * sx, sh = 0.65f * SH(slot) * sy;
        if (i != sel)
        {
            DrawCentred(ui, slot, wx, wy, sw, sh, B);
            continue;
        }
        // The selected icon travels from its place in the box to its slot as the wheel opens: from
        // 100 to 300 it stands at 150 when a quarter open.
        const float mx = wx * open + boxIconX * (1.0f - open), my = wy * open + boxIconY * (1.0f - open);
        // Both ends of this blend are the weapon panel fade, so the selected icon keeps the box
        // icon's strength during the move while the other slots fade in with the wheel.
        const int32_t alpha = int32_t((255.0f * (1.0f - v) - float(a0)) * open + float(a0));
        DrawCentred(ui, slot, mx, my, sw, sh, White(alpha));
        const float flash = s_GadgetPanelFlash;
        WithAlphaShader([&]{
                            rotated(arrs, r, uint32_t(i8) << 24 | 0xC8C8C8u);
                            if (flash > 0.0f)
                            {
                                rotated(arr, r, White(int32_t(flash * 128.0f)));
                                DrawCentred(ui, slot, mx, my, sw, sh, White(int32_t(flash * 128.0f)));
                            }
                        });
    }
    // An item that is not a weapon gets the wheel but no name plate.
    if (kavrel::BaseCombatWeapon* w = kavrel::AsWeapon(item))
        DrawNamePlate(ui, *w, spare, py, A, s_GadgetPanelFlash);
}

// ---- The key cap ----

void DrawKeyCap(int32_t keyCode, float x, float y, float scale, uint32_t colour)
{
    // The given position is the centre of the cap, both for the sprite and for the name on it.
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    const float sx = s_ScaleX, sy = s_ScaleY;
    // These three codes map to consecutive sprite ids from SPR_PC_MSE0, so those ids must stay in
    // a row. They carry no text.
    if (keyCode >= 257 && keyCode <= 259)
    {
        const ui::Sprite* s = TableSprite(SPR_PC_MSE0 + (keyCode - 257));
        DrawCentred(ui, s, x, y, 0.45f * SW(s) * scale * sx, 0.45f * SH(s) * scale * sy, colour);
        return;
    }
    // The cap has a fixed size of 32 units times the scale, whatever the sprite's own size.
    DrawCentred(ui, TableSprite(SPR_PC_BTN), x, y, 32.0f * sx * scale, 32.0f * sy * scale, colour);
    // Only codes 0 to 255 are looked up; others show "?". An empty name leaves a blank cap.
    const char* name = keyCode >= 0 && keyCode <= 255 ? kavrel::Config::GetScanCodeName(uint32_t(keyCode)) : "?";
    if (name == nullptr || name[0] == '\0')
        return;
    const Font* f = ui->GetFont(2);
    const float h = f != nullptr ? float(f->m_LineHeight) : 0.0f;
    float kx = 1.35f * (h / 1664.0f) * scale, ky = 1.35f * (h / (s_WideScreen ? 936.0f : 1248.0f)) * scale;
    // Names longer than one character are squeezed, more in width than in height, to suit the
    // fixed cap.
    if (std::strlen(name) > 1)
    {
        kx *= 0.7f;
        ky *= 0.8f;
    }
    if (s_ScreenWidth < 800 && !s_WideScreen)
    {
        kx *= 1.25f;
        ky *= 1.25f;
    }
    // The scale is not restored here, so text drawn after a key cap has to set its own.
    ui->m_TextScaleX = kx;
    ui->m_TextScaleY = ky;
    float tw = 0.0f, th = 0.0f;
    Extent(ui, name, tw, th);
    Text(ui, x - tw * 0.5f, y - th * 0.5f, colour, name);
}

// ---- The weapon panel ----

namespace
{

// A one-entry cache for the icon of the weapon last drawn, keyed by the id below.
ui::Sprite* g_WeaponIcon = nullptr;
uint32_t g_WeaponIconId = 0xFFFFFFFFu;

ui::Sprite* WeaponIcon(uint32_t id)
{
    // A failed search is remembered as well: the null result stays until the id changes or
    // ForgetWeaponIcon resets the cache, so a missing icon is not searched for in each frame.
    if (id != g_WeaponIconId)
    {
        g_WeaponIconId = id;
        char code[8] = {};
        FourCCToString(id, code, sizeof(code));
        char name[16];
        std::snprintf(name, sizeof(name), "wc_%s", code);
        g_WeaponIcon = s_HudSprites != nullptr ? s_HudSprites->FindSprite(name) : nullptr;
    }
    return g_WeaponIcon;
}

} // namespace

void ForgetWeaponIcon()
{
    // Resetting the id along with the pointer is what makes the next WeaponIcon call search again;
    // clearing the pointer alone would keep returning null for the same id.
    g_WeaponIcon = nullptr;
    g_WeaponIconId = 0xFFFFFFFFu;
}

namespace
{

// The configured action key, or 0.
int32_t ActionKey()
{
    return kavrel::g_Config != nullptr ? int32_t(kavrel::g_Config->m_KeysConfig.Action) : 0;
}

} // namespace

// The order of the tests matters: the chloroform class counts only what is loaded, pooled weapons
// add their reserve, and only then are weapons that are not firearms turned away with -1. Firearms
// yield magazines, not rounds.
int32_t WeaponSpareUnits(kavrel::BaseItem* item)
{
    kavrel::BaseCombatWeapon* w = kavrel::AsWeapon(item);
    if (w == nullptr)
        return -1;
    // 64-bit values keep the sum of rounds and reserve from overflowing before it is capped at
    // INT32_MAX.
    const int64_t rounds = std::max(w->GetCount(), 0), reserve = ReserveRounds(w);
    if (w->GetWeaponClassID() == kavrel::BaseCombatWeaponTemplate::CLASS_CHLOROFORM)
        return int32_t(rounds);
    if (IsPooledWeapon(*w))
        return int32_t(std::min<int64_t>(rounds + reserve, INT32_MAX));
    if (!w->IsFirearm())
        return -1;
    const kavrel::BaseCombatWeaponTemplate* t = w->GetWeaponTemplate();
    const int64_t clip = t != nullptr ? t->m_ClipSize : 0;
    // Rounds up so that a part-filled magazine counts: 31 rounds in reserve with a clip of 15 give
    // 45 / 15 = 3. Without a clip size the reserve rounds themselves are returned, which also
    // avoids a division by zero.
    return int32_t(clip > 0 ? (reserve + clip - 1) / clip : reserve);
}

void FollowWeaponInHand(kavrel::BaseItem* item, float dt)
{
    if (item != nullptr)
    {
        // Compared before the new item is stored, so the icon cache is dropped only on a change of
        // item.
        if (item != s_WeaponItem)
            ForgetWeaponIcon();
        s_WeaponItem = item;
        weapon::SpareUnits = WeaponSpareUnits(item);
        // A rate of 4 per second takes the panel from hidden to full in a quarter of a second.
        s_WeaponPanelAlpha = std::min(s_WeaponPanelAlpha + 4.0f * dt, 1.0f);
        return;
    }
    s_WeaponPanelAlpha = std::max(s_WeaponPanelAlpha - 4.0f * dt, 0.0f);
    // The last item is held until the fade reaches zero, because DrawWeaponPanel draws nothing
    // without one and the panel would otherwise vanish at once.
    if (s_WeaponPanelAlpha <= 0.0f)
        s_WeaponItem = nullptr;
}

void DrawWeaponPanel(float dt, float aspect, bool wide)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || background::FNDraw != nullptr || s_DialogMode || s_WeaponItem == nullptr)
        return;
    kavrel::BaseCombatWeapon* w = kavrel::AsWeapon(s_WeaponItem);
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), sx = s_ScaleX, sy = s_ScaleY;
    const int32_t kind = w != nullptr ? w->GetWeaponClassID() : 0;
    const bool fused = w != nullptr && w->IsExplosiveFused();
    const int32_t spare = weapon::SpareUnits;
    // The small form shrinks the frame, plate and gauge to 0.8 and the icon to 0.9; the text keeps
    // its size.
    const bool small = spare < 0 || fused || kind == 11 || kind == 4;
    const float p = small ? 0.8f : 1.0f;
    const uint32_t colour = White(int32_t(std::clamp(s_WeaponPanelAlpha, 0.0f, 1.0f) * 255.0f));
    float y0 = H * 5.0f / 6.0f;
    if (!wide)
        y0 *= 1.03f;

    // The prompt: an id outside the table or a button past the key cap is reported and skipped.
    int32_t prompt = weapon::TakedownStringId;
    if (prompt >= 0 && !VESK_HUD_CHECK(uint32_t(prompt) < HUD_NUM_STRINGS, "weapon::TakedownStringId < HUD_NUM_STRINGS"))
        prompt = -1;
    int32_t button = weapon::TakedownButton;
    if (prompt >= 0 && !VESK_HUD_CHECK(button >= 0 && button <= 5, "weapon::TakedownButton < 5"))
        prompt = -1;

    const ui::Sprite* frame = TableSprite(SPR_W_PODSEL3);
    const float fw = SW(frame) * sx * p, fh = SH(frame) * sy * aspect * p;
    DrawAt(ui, frame, W - 30.0f * sx - fw, y0 - fh * 0.5f, fw, fh, colour);
    const ui::Sprite* plate = TableSprite(SPR_W_POD);
    const float pw = SW(plate) * sx * p, ph = SH(plate) * sy * aspect * p;
    // For prompt 47 the plate slides right by a fifth of its width, past the screen edge. The
    // ammunition text is placed from the screen edge and does not follow it sideways.
    const float plateX = W - pw + (prompt == 47 ? 0.2f * pw : 0.0f), plateY = y0 + 33.0f * sy * aspect * p;
    DrawAt(ui, plate, plateX, plateY, pw, ph, colour);

    // The ammunition line.
    CounterScale(ui, 1792.0f, 1344.0f, 1008.0f, wide);
    char text[64] = {};
    // Stays negative unless a branch below sets it, and a negative fill draws no gauge.
    float fill = -1.0f;
    int32_t gauge = SPR_W_AMMO;
    bool blinkRounds = false;
    const int32_t rounds = w != nullptr ? w->GetCount() : 0;
    const kavrel::BaseCombatWeaponTemplate* t = w != nullptr ? w->GetWeaponTemplate() : nullptr;
    const int32_t perMagazine = t != nullptr ? t->m_ClipSize : 0;
    // Fused weapons are caught here first, whatever their class, so the later class branches do
    // not see them.
    if (kind == 11 || fused)
    {
        if (spare > 0)
            std::snprintf(text, sizeof(text), "[%02d]", std::min(spare, 99));
        else
            std::snprintf(text, sizeof(text), "%s", GetHudString(41));
        // The gauge changes its full mark with the number: up to 5 it counts out of 5, from 6 to 8
        // out of 8, and from 9 it is full. So 3 gives 0.6, 5 gives 1 and 6 gives 0.75.
        fill = spare < 6 ? float(std::max(spare, 0)) / 5.0f : spare < 9 ? float(spare) / 8.0f : 1.0f;
    }
    else if (kind == 4 && spare >= 1)
        std::snprintf(text, sizeof(text), "%d", spare);
    else if (kind == 13)
    {
        const float charge = w != nullptr ? w->GetFuseFraction() : 0.0f;
        if (charge < 0.0001f)
            std::snprintf(text, sizeof(text), "%s  ", GetHudString(41));
        else
            std::snprintf(text, sizeof(text), "%d%% ", int32_t(charge * 100.0f));
        fill = charge;
    }
    else if (rounds > 0 || spare > 0)
    {
        // The second number is the spare count from WeaponSpareUnits, so for a firearm with a clip
        // size it is magazines. Both are held to two digits.
        std::snprintf(text, sizeof(text), "[%02d/%02d]", std::min(rounds, 99), std::clamp(spare, 0, 99));
        // An unknown clip size shows an empty gauge instead of dividing by zero.
        fill = perMagazine > 0 ? std::min(float(rounds) / float(perMagazine), 1.0f) : 0.0f;
        gauge = perMagazine > 5 ? SPR_W_AMMO : SPR_W_AMMO5;
        // The loaded count blinks when one round or none is left.
        blinkRounds = rounds < 2;
    }
    else
        std::snprintf(text, sizeof(text), "%s  ", GetHudString(41));

    float tw = 0.0f, th = 0.0f;
    Extent(ui, text, tw, th);
    // Right-aligned: the text ends 40 units from the screen edge and grows to the left.
    const float textX = W - 40.0f * sx - tw, textY = plateY + (ph - th) * 0.5f;
    // Drawn before the number so that it lies behind it.
    if (kind == 4 && spare >= 1)
    {
        const ui::Sprite* cnt = TableSprite(SPR_W_CNT);
        const float cw = SW(cnt) * sx, ch = SH(cnt) * sy;
        DrawAt(ui, cnt, textX + tw * 0.5f - cw * 0.5f, textY + th * 0.5f - ch * 0.5f, cw, ch, colour);
    }
    // The line is drawn in three pieces so that only the loaded count blinks. Each piece is offset
    // by the measured width of those before it, so the rest stays still in the hidden phase.
    if (blinkRounds)
    {
        char rest[16];
        std::snprintf(rest, sizeof(rest), "%02d", std::min(rounds, 99));
        float bw = 0.0f, rw = 0.0f, hh = 0.0f;
        Extent(ui, "[", bw, hh);
        Extent(ui, rest, rw, hh);
        Text(ui, textX, textY, colour, "[");
        if (s_CounterBlink)
            Text(ui, textX + bw, textY, colour, rest);
        std::snprintf(rest, sizeof(rest), "/%02d]", std::clamp(spare, 0, 99));
        Text(ui, textX + bw + rw, textY, colour, rest);
        StepCounterBlink(dt);
    }
    else
        Text(ui, textX, textY, colour, text);

    if (fill >= 0.0f)
        if (const ui::Sprite* g = TableSprite(gauge))
        {
            const float gw = SW(g) * sx * p, gh = SH(g) * sy * aspect * p;
            const float gx = textX - 8.0f * sx - gw, gy = textY + (th - gh) * 0.5f;
            const bool scissor = HasScissorTest();
            // The scissor cuts the gauge from the left and leaves its right end in place: with a
            // fill of 0.25 and a width of 80, the visible part starts 60 in. Without scissor
            // support the whole gauge is drawn.
            if (scissor)
                SetScissor(int32_t(gx + gw * (1.0f - std::clamp(fill, 0.0f, 1.0f))), int32_t(gy), int32_t(gx + gw + 1.0f),
                           int32_t(gy + gh + 1.0f));
            DrawAt(ui, g, gx, gy, gw, gh, colour);
            if (scissor)
                EndScissor();
        }

    if (w != nullptr && t != nullptr)
        if (const ui::Sprite* icon = WeaponIcon(t->m_WeaponId))
        {
            const float k = small ? 0.9f : 1.0f;
            // In the plate's frame, above the ammunition line.
            DrawCentred(ui, icon, W - 30.0f * sx - fw * 0.5f, y0, SW(icon) * sx * k, SH(icon) * sy * aspect * k,
                        colour);
        }

    // The highlight id is left alone here, so the same prompt coming back after a pause does not
    // flash again.
    if (prompt < 0)
        return;
    char line[128];
    if (prompt == 47)
        std::snprintf(line, sizeof(line), "%s [%d%%]", GetHudString(47),
                      int32_t((w != nullptr ? w->GetFuseFraction() : 0.0f) * 100.0f));
    else
        std::snprintf(line, sizeof(line), "%s", GetHudString(uint32_t(prompt)));
    // The ammunition line's scale is still set at this point, so the prompt needs its own before
    // it is measured.
    SetFontScale(2, 0.8f, 0.8f, wide ? 720.0f : 960.0f, 1.0f);
    float lw = 0.0f, lh = 0.0f;
    Extent(ui, line, lw, lh);
    const float lx = plateX - 20.0f * sx - lw, ly = plateY + ph + 8.0f * sy;
    // Without a pad, button 0 becomes a key cap. Only the local copy changes, so the key chosen
    // below can still tell this case, which shows the action key, from a real 5, which shows
    // TakedownKey.
    if (button == 0 && !IsUsingPad())
        button = 5;
    const float gx = lx - 24.0f * sx, gy = ly + lh * 0.5f;
    {
        const draw::ElementScope scope("action prompt");
        Text(ui, lx, ly, colour, line);
        if (button == 5)
            DrawKeyCap(weapon::TakedownButton == 5 ? weapon::TakedownKey : ActionKey(), gx, gy, 0.8f, colour);
        else
        {
            const int32_t glyphs[5] = {SPR_W_SLNT, SPR_XBTN_A, SPR_XBTN_B, SPR_XBTN_Y, SPR_XBTN_X};
            // The index is within 0 to 4: the earlier check limits the button to 0 to 5, and 5 has
            // gone to the key cap.
            const ui::Sprite* g = TableSprite(glyphs[button]);
            DrawCentred(ui, g, gx, gy, SW(g) * 0.55f * sx, SH(g) * 0.55f * sy, colour);
        }
    }
    if (prompt != s_PromptHighlightId)
    {
        // A new prompt restarts the flash only once the last one has finished; a change in the
        // middle lets the running flash continue.
        if (s_PromptHighlight >= 0.99f)
            s_PromptHighlight = 0.0f;
        s_PromptHighlightId = prompt;
    }
    if (s_PromptHighlight < 1.0f)
    {
        // The flash lasts half a second and fades from alpha 128 to 0; at a progress of 0.25 it is
        // 96.
        s_PromptHighlight = std::min(s_PromptHighlight + 2.0f * dt, 1.0f);
        WithAlphaShader([&]{ DrawAt(ui, plate, plateX, plateY, pw, ph, White(128 - int32_t(s_PromptHighlight * 128.0f))); });
    }
}

} // namespace Vesk::hud
