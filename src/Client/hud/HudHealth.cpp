// The player's condition: the health panel in the lower left (the health ring around a heart, the
// instinct energy ring around its icon, the glowing puffs at the energy ring's end while instinct
// burns it) and the danger indicator near the top centre (a ring filled with the danger level and
// a blinking, pulsing warning sign).
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudPanels.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Rand.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>

namespace Vesk::hud
{

// Stays at 1 while energy is below full, then fades to 0 over eight seconds. It counts toward the
// box's opacity as well.
float s_EnergyPanelAlpha = 1.0f;
bool s_DangerBlink = true;
float s_DangerBlinkTime = -1.0f;
float s_DangerRingPulse = 0.0f;
// The living puffs are packed into the first s_BurnPuffCount entries; the rest is free.
BurnPuff s_BurnPuffs[kMaxBurnPuffs];
int32_t s_BurnPuffCount = 0;
float s_BurnPuffClock = 0.0f;

namespace
{

constexpr float kPi = 3.14159265f;

// Clamps before the shift, so an alpha such as 300 becomes 255 instead of losing its upper bits.
uint32_t White(int32_t alpha)
{
    return uint32_t(std::clamp(alpha, 0, 255)) << 24 | 0xFFFFFFu;
}

float Unit()
{
    return float(Rand()) / 32767.0f;
}

// Takes half sizes, not full ones, and draws nothing for a null sprite.
void DrawCentred(ui::Server* ui, const ui::Sprite* s, float cx, float cy, float hw, float hh, uint32_t colour)
{
    if (s != nullptr)
        draw::Sprite(ui, *s, cx - hw, cy - hh, cx + hw, cy + hh, colour);
}

// Adds new puffs at the given point, ages them and draws them additively, so overlapping ones glow
// brighter.
void UpdateAndDrawPuffs(ui::Server* ui, float dt, float px, float py)
{
    draw::DestBlend(D3DBLEND_ONE);
    s_BurnPuffClock += 16.0f * dt;
    // At most one puff is born per call, about sixteen a second. The fraction is kept: 0.95 plus
    // 0.256 gives 1.206, and 0.206 stays on the clock.
    if (s_BurnPuffClock > 1.0f && s_BurnPuffCount < kMaxBurnPuffs)
    {
        BurnPuff& p = s_BurnPuffs[s_BurnPuffCount++];
        p.age = 0.0f;
        p.life = 0.5f + Unit();
        p.size = 0.8f + 0.4f * Unit();
        const float u3 = Unit();
        const float u4 = Unit();
        // The difference of two random numbers centres the offset on zero and makes small offsets
        // more likely than large ones.
        p.offset = 3.0f * (u3 - u4);
        s_BurnPuffClock = std::fmod(s_BurnPuffClock, 1.0f);
    }
    const ui::Sprite* burn = TableSprite(SPR_SPY_BURN);
    // Goes backwards because a dead puff is overwritten by the last one, which this pass has
    // already aged and drawn.
    for (int32_t i = s_BurnPuffCount - 1; i >= 0; --i)
    {
        BurnPuff& p = s_BurnPuffs[i];
        p.age += 2.0f * dt;
        // A puff without a lifetime gets 2, which counts as expired and avoids a division by zero.
        const float q = p.life > 0.0f ? p.age / p.life : 2.0f;
        if (q > 1.0f)
        {
            p = s_BurnPuffs[--s_BurnPuffCount];
            continue;
        }
        const float s = 24.0f * p.size * q;
        // Brightness rises to full at half the lifetime and falls again, while the size keeps
        // growing: at q = 0.75 the alpha is 127.
        const float f = 2.0f * q > 1.0f ? 2.0f - 2.0f * q : 2.0f * q;
        DrawCentred(ui, burn, px + p.offset * s_ScaleX, py + p.offset * s_ScaleY, s * s_ScaleX * 0.5f,
                    s * s_ScaleY * 0.5f, White(int32_t(f * 255.0f)));
    }
    // Puts normal blending back; otherwise the sprites drawn afterwards would be additive too.
    draw::DestBlend(D3DBLEND_INVSRCALPHA);
}

} // namespace

// Two fades decide what is seen: health shows after being low, energy while it is not full. The
// timers stand still in frames that return early.
void DrawHealthPanel(float dt, float aspect, bool wide)
{
    ui::Server* ui = ui::g_sgUI;
    kavrel::Level* level = GetActiveLevel();
    if (s_TakedownActive || s_State != HUD_STATE_IDLE || ui == nullptr || level == nullptr)
        return;
    // Without a controlled character there is no health to show.
    const int32_t ci = level->m_CurrentControl;
    const kavrel::BaseCombatActor* actor =
        ci >= 0 && ci < kavrel::Level::MAX_PLAYERS ? level->m_PlayerControls[ci].GetActor() : nullptr;
    if (actor == nullptr)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), sx = s_ScaleX, sy = s_ScaleY;
    const bool pad = IsUsingPad();
    // On a 1280 by 720 screen this is 35, 600.
    float x0 = 0.02734375f * W, y0 = 0.8333333f * H;
    if (!wide)
    {
        x0 *= 1.03f;
        y0 *= 1.03f;
    }
    const ui::Sprite* box = TableSprite(SPR_W_PODSEL);
    const float bw = box != nullptr ? float(uint32_t(box->m_Width)) * sx : 0.0f;
    const float bh = box != nullptr ? float(uint32_t(box->m_Height)) * sy : 0.0f;
    // The box itself is not drawn with a pad, but its size still places the rings.
    if (pad)
    {
        x0 -= 0.4f * bw;
        y0 -= 0.5f * bh;
    }
    const int32_t health = actor->m_Health;
    // Health under 48 keeps the timer at 15, so the ring stays for about fifteen seconds after
    // recovery.
    if (health < 48)
        s_HealthShowTime = 15.0f;
    else
        s_HealthShowTime -= dt;
    const bool healthShown = s_HealthShowTime > 0.0f;
    bool energyShown = true;
    if (s_StaminaValue < 1.0f)
        s_EnergyPanelAlpha = 1.0f;
    else
    {
        s_EnergyPanelAlpha -= dt / 8.0f;
        if (s_EnergyPanelAlpha < 0.0f)
        {
            s_EnergyPanelAlpha = 0.0f;
            energyShown = false;
        }
    }
    float a = s_EnergyPanelAlpha;
    // The two fades are added and capped at 1, so the box disappears only when both rings have
    // gone.
    if (s_HealthShowTime > 0.0f)
        a += std::min(s_HealthShowTime, 1.0f);
    a = std::min(a, 1.0f);
    if (!pad && box != nullptr && int32_t(a * 205.0f) > 0)
        draw::Sprite(ui, *box, x0, y0, x0 + bw, y0 + bh, White(int32_t(a * 205.0f)));
    const ui::Sprite* ring = TableSprite(SPR_THREAT_P);
    const float r = ring != nullptr ? 0.35f * sx * float(uint32_t(ring->m_Width)) : 0.0f;
    if (healthShown)
    {
        const ui::Sprite* icon = TableSprite(SPR_T_HEALTH);
        const float hw = icon != nullptr ? 0.55f * sx * float(uint32_t(icon->m_Width)) : 0.0f;
        const float hh = icon != nullptr ? 0.55f * sy * float(uint32_t(icon->m_Height)) : 0.0f;
        // Alone, the health ring takes the spot where the energy ring is otherwise drawn; with
        // energy shown it moves aside.
        float fx = 0.8f, fy = 0.3f;
        if (energyShown)
        {
            fx = pad ? 0.55f : 0.4f;
            fy = pad ? 0.95f : 0.7f;
        }
        const float cx = x0 + fx * bw, cy = y0 + fy * bh;
        // Fully opaque until the last second of the show time, then fades out.
        const int32_t ta = std::min(int32_t(s_HealthShowTime * 255.0f), 255);
        uint32_t colour = White(ta);
        if (health < 128)
        {
            // Below 128 green and blue shrink together, turning white into red: health 64 gives
            // 127 for both.
            const uint32_t g = uint32_t(int32_t(float(health) / 128.0f * 255.0f)) & 0xFFu;
            colour = uint32_t(std::clamp(ta, 0, 255)) << 24 | 0xFF0000u | g << 8 | g;
        }
        // 255 health is a full circle.
        draw::PieCCW(ui, cx - 0.5f, cy - 0.5f, r, r * aspect, colour, float(health) / 255.0f * 2.0f * kPi,
                     ring);
        DrawCentred(ui, icon, cx, cy, hw * 0.5f, hh * 0.5f, colour);
    }
    if (energyShown)
    {
        const ui::Sprite* icon = TableSprite(SPR_T_STAMINA);
        const float ew = icon != nullptr ? 0.55f * sx * float(uint32_t(icon->m_Width)) : 0.0f;
        const float eh = icon != nullptr ? 0.55f * sy * float(uint32_t(icon->m_Height)) : 0.0f;
        const float ex = x0 + 0.8f * bw, ey = y0 + 0.3f * bh;
        const uint32_t colour = White(int32_t(s_EnergyPanelAlpha * 255.0f));
        draw::PieCCW(ui, ex - 0.5f, ey - 0.5f, r, r * aspect, colour, s_StaminaValue * 2.0f * kPi, ring);
        DrawCentred(ui, icon, ex, ey, ew * 0.5f, eh * 0.5f, colour);
        if (IsInstinctOn())
        {
            // Finds the open end of the energy arc, which starts at the top and runs
            // counterclockwise: at 0.25 the angle is -pi, the left side. The puffs sit at 0.77 of
            // the radius.
            const float angle = -kPi / 2.0f - s_StaminaValue * 2.0f * kPi;
            UpdateAndDrawPuffs(ui, dt, ex - 0.5f + 0.77f * r * std::cos(angle),
                               ey - 0.5f + 0.77f * r * aspect * std::sin(angle));
        }
    }
}

void DrawDangerIndicator(float dt, float aspect)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    const float d = s_DangerLevel;
    const float k = float(s_ScreenWidth) / 1280.0f;
    // Sizes scale from a 1280 wide screen and are rounded up to even numbers: there the ring
    // radius is 40 and the sign's half-width 19.
    int32_t R = int32_t(k * 47.0f * 0.87f);
    if (R % 2 != 0)
        ++R;
    int32_t m2 = int32_t(k * 38.0f);
    if (m2 % 2 != 0)
        ++m2;
    const float m = float(m2) / 2.0f, o = m * aspect;
    const float X = float(s_ScreenWidth / 2), Y = 0.13472222f * float(s_ScreenHeight);
    if (d > 0.4f)
    {
        if (s_DangerBlinkTime < 0.0f)
        {
            s_DangerBlink = !s_DangerBlink;
            // The blink gets faster with danger: 0.3 s at 0.4, 0.2 s at 0.7 and 0.1 s at 1. At 0.4
            // or less the sign stays on.
            s_DangerBlinkTime = 0.3f - (d - 0.4f) / 0.6f * 0.2f;
            s_DangerRingPulse = 0.0f;
        }
        else
            s_DangerBlinkTime -= dt;
    }
    else
        s_DangerBlink = true;
    // The ring's opacity grows with the square and is full from 0.5 on: danger 0.25 gives an alpha
    // of 50.
    const float u = std::min(2.0f * d, 1.0f);
    draw::PieCW(ui, X - 0.5f, Y - 0.5f, float(R), float(R) * aspect, White(int32_t(200.0f * u * u)),
                d * 2.0f * kPi, TableSprite(SPR_THREAT_P));
    // The ring is already drawn, so the dark half of the blink hides only the sign.
    if (!s_DangerBlink)
        return;
    const float B = std::min(d / 0.3f, 1.0f);
    const ui::Sprite* sign = TableSprite(SPR_THREAT_EXCL);
    if (d > 0.4f && d < 0.95f)
    {
        // One pulse lasts about 0.4 s at danger 0.4 and about 0.3 s near 0.95.
        s_DangerRingPulse += ((d - 0.6666666f) * 2.0f + 3.0f) * dt;
        if (s_DangerRingPulse > 1.0f)
            s_DangerRingPulse = 0.0f;
        const float c = s_DangerRingPulse;
        // A copy of the sign grows to 1.7 times its size while fading from half opacity to
        // nothing, beneath the steady sign.
        DrawCentred(ui, sign, X, Y, m + 0.7f * c * m, o + 0.7f * c * o, White(int32_t((1.0f - c) * B * 128.0f)));
    }
    DrawCentred(ui, sign, X, Y, m, o, White(int32_t(B * 255.0f)));
}

} // namespace Vesk::hud
