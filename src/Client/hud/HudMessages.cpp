// The player message strips at the left edge (a strip rises into its scissor window while it fades
// in, fades out at the end of its time and flashes red when the player is hit), the decoy panel
// near the bottom right while the controlled character's fused explosive is out, and the
// subtitle's centred lines near the bottom of the screen.
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudPanels.h"

#include "Client/player/ActorControlHands.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/Level.h"
#include "Core/BufString.h"
#include "Input/InputServer.h"
#include "RenderSystem/RenderServer.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vesk::hud
{

namespace
{

// Draws three separate parts of the HUD from state kept outside the functions: message strips from
// the player records, the decoy panel from the game:: fields, and the subtitle from its own text
// and timer. ShowDecoy, OnDecoyCommand and SetSubtitle write that state, and the draw functions
// read it. Drawing also advances the timers by gameDt and ends what has run out, so each draw call
// should come once per frame. Strips that slide are clipped to a fixed window, and without scissor
// support they appear in place at once.
constexpr uint32_t kBlack = 0x000000u;
constexpr uint32_t kWhite = 0xFFFFFFu;

// Clamps because some callers pass values computed from timers that can leave the range: 300
// becomes 255 and -5 becomes 0. The mask keeps the colour from touching the alpha byte.
uint32_t Argb(int32_t alpha, uint32_t rgb)
{
    return uint32_t(std::clamp(alpha, 0, 255)) << 24 | (rgb & 0xFFFFFFu);
}

// A missing sprite measures 0, so layouts built on it shrink instead of reading a null pointer.
float SpriteW(const ui::Sprite* s)
{
    return s != nullptr ? float(uint32_t(s->m_Width)) : 0.0f;
}

float SpriteH(const ui::Sprite* s)
{
    return s != nullptr ? float(uint32_t(s->m_Height)) : 0.0f;
}

// An entry the table lacks is skipped without a message.
void Sprite(ui::Server* ui, int32_t index, float l, float t, float r, float b, uint32_t colour)
{
    if (const ui::Sprite* s = TableSprite(index))
        draw::Sprite(ui, *s, l, t, r, b, colour);
}


// The text scale of the 16:9 or the 4:3 layout.
float LayoutRatio()
{
    return s_WideScreen ? 720.0f : 960.0f;
}

// The icon of player i's character, looked up once per record; its row height follows it.
ui::Sprite* PlayerIcon(kavrel::Level* level, int32_t i)
{
    // The record keeps whichever icon was found, even the fallback, so the lookup and its warning
    // are not repeated each frame.
    PlayerHud& p = s_PlayerHud[i];
    if (p.icon != nullptr)
        return p.icon;
    const kavrel::BaseCombatActor* actor =
        level != nullptr && i < level->m_NumPlayers ? level->m_PlayerControls[i].GetActor() : nullptr;
    // Stays as it is when there is no actor, so the lookup still has a name to search for and the
    // warning a name to print.
    char name[8] = "????";
    if (actor != nullptr)
        FourCCToString(actor->m_UniqueID, name, sizeof(name));
    p.icon = s_HudSprites != nullptr ? s_HudSprites->FindSprite(name) : nullptr;
    if (p.icon == nullptr)
    {
        LogWarning("WARNING: Not found hud icon for %s actor..", name);
        p.icon = TableSprite(SPR_SHADOW_ICON);
    }
    return p.icon;
}

} // namespace

// ---- Shared drawing helpers of the panels ----

bool HasScissorTest()
{
    // Callers ask this before they slide a strip, because the part outside its window could not be
    // hidden without the test.
    return g_pRenderSg != nullptr && (g_pRenderSg->GetDeviceCaps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
}

void FlushBatch()
{
    draw::FlushBatch();
}

// Must be paired with EndScissor, or whatever is drawn later stays clipped to this rectangle.
void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    draw::Scissor(left, top, right, bottom);
}

void EndScissor()
{
    draw::ScissorOff();
}

void BeginAlphaShader()
{
    draw::AlphaProgram(true);
}

void EndAlphaShader()
{
    draw::AlphaProgram(false);
}

// ---- Player messages ----

void DrawPlayerMessage(int32_t player, float gameDt, float aspect, float& y)
{
    ui::Server* ui = ui::g_sgUI;
    kavrel::Level* level = GetActiveLevel();
    // A record outside the table or the level's players is reported and skipped.
    const int32_t players = level != nullptr ? std::min(level->m_NumPlayers, player::MAX_PLAYERS) : 0;
    // Returns with y unchanged, so a skipped record takes up no row.
    if (!VESK_HUD_CHECK(player >= 0 && player < players, "index < m_NumPlayers") || ui == nullptr)
        return;
    PlayerHud& p = s_PlayerHud[player];
    const ui::Sprite* icon = PlayerIcon(level, player);
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), sx = s_ScaleX, sy = s_ScaleY;
    const float R = SpriteH(icon) * 0.5f * sy;
    // 50 pixels on a 1280 wide screen.
    const float L = W * 0.0390625f;
    // Counts down even without a text and may go below zero; the flash is drawn only while it is
    // positive.
    p.flashTime -= gameDt;
    if (p.timeLeft > 0.0f && p.text[0] != '\0')
    {
        p.timeLeft -= gameDt;
        // Noted before the clamp, so the last frame is drawn with alpha 0 and the text is cleared
        // after its final use.
        const bool ends = p.timeLeft < 0.0f;
        if (ends)
            p.timeLeft = 0.0f;
        const bool scissor = HasScissorTest();
        // Rises to 1 in a sixth of a second.
        p.fade = scissor ? std::min(p.fade + 6.0f * gameDt, 1.0f) : 1.0f;
        // Fully opaque until the last second, then fading evenly: half a second left gives alpha
        // 127.
        const float a = std::min(p.timeLeft, 1.0f);
        const int32_t A = int32_t(a * 255.0f);
        SetFontScale(2, 0.8f, 0.7f, H / W * 1280.0f, aspect);
        int32_t cxi = 0, cyi = 0;
        ui->GetTextExtent(2, p.text, cxi, cyi);
        const float cx = float(cxi), cy = float(cyi);
        const float tx = L + 10.0f * sx, ty = (R - cy) * 0.5f + y;
        const float top = ty + 2.0f * sy, bh = cy + 3.0f * sy;
        // The distance the strip still has to rise. At fade 0 it lies a full height and one pixel
        // below its window, and with a height of 30 and fade 0.5 it is 15.5 pixels down.
        const float s = (1.0f - p.fade) * (bh + 1.0f);
        const bool clip = scissor && p.fade < 0.999f;
        // The window stays at the strip's final place while the strip moves through it.
        if (clip)
            SetScissor(int32_t(L), int32_t(top), int32_t(tx + cx + 60.0f * sx), int32_t(top + bh));
        Sprite(ui, SPR_XBTN_FON, L - 20.0f * sx, top + s, tx + cx + 50.0f * sx + 20.0f * sx, top + bh + s,
               Argb(A, kBlack));
        draw::Text(ui, 2, tx / W, (ty + s) / H, Argb(A, kWhite), p.text);
        // Drawn inside the same clip and with the same offset, so the red overlay slides with the
        // strip. A flash time of 1 gives alpha 191 at full opacity.
        if (p.flashTime > 0.0f)
            WithAlphaShader([&]{
                                Sprite(ui, SPR_MAP_FLOOR4, L, top + s, tx + cx + 50.0f * sx, top + bh + s,
                                       Argb(int32_t(p.flashTime * 255.0f * 0.75f * a), 0xA40000u));
                            });
        if (clip)
            EndScissor();
        if (ends)
            p.text[0] = '\0';
    }
    // Advances for a record without text too, so each player's strip keeps its own row.
    y += R * 1.3f;
}

// ---- The decoy panel ----

void ShowDecoy(kavrel::BaseItem* decoy)
{
    kavrel::BaseCombatWeapon* w = kavrel::AsWeapon(decoy);
    // Stored even when null: passing something that is not a weapon takes the panel away.
    game::Decoy = w;
    if (w == nullptr)
        return;
    game::DecoyTime = 0.0f;
    game::DecoyFlash = 1.0f;
    game::DecoyFuseEnded = false;
    // 255 stands for the lighting hint and is no index into the strings. A decoy whose fuse is
    // already spent starts with message 48, the one DrawDecoy sets when a fuse runs out.
    game::DecoyMessageId = w->GetFuseFraction() < 0.0001f ? 48 : 255;
}

void OnDecoyCommand(bool inside, bool fuseSpent)
{
    if (game::Decoy == nullptr)
        return;
    game::DecoyFlash = 1.0f;
    // Restarting the time makes message 50 slide in from the beginning.
    if (!inside)
    {
        game::DecoyMessageId = 50;
        game::DecoyTime = 0.0f;
        return;
    }
    game::DecoyMessageId = 255;
    // Lies past both display limits, 16 and 40, so the label is hidden at once while the panel
    // stays.
    game::DecoyTime = 100.0f;
    // Clearing the mark lets DrawDecoy notice the spent fuse again and bring back message 48.
    if (fuseSpent)
        game::DecoyFuseEnded = false;
}

void DrawDecoy(float gameDt)
{
    ui::Server* ui = ui::g_sgUI;
    kavrel::Level* level = GetActiveLevel();
    if (ui == nullptr || level == nullptr || game::Decoy == nullptr)
        return;
    const int32_t ci = level->m_CurrentControl;
    const kavrel::BaseCombatActor* actor =
        ci >= 0 && ci < kavrel::Level::MAX_PLAYERS ? level->m_PlayerControls[ci].GetActor() : nullptr;
    // None of the panel's timers run while it is hidden here, so the label goes on where it
    // stopped.
    if (s_TakedownActive || s_State != HUD_STATE_IDLE || HasItemSelect() || actor == nullptr ||
        (actor->m_CombatFlags & kavrel::COMBAT_HAS_ATTRACTOR) == 0)
        return;
    auto* decoy = kavrel::AsWeapon(static_cast<kavrel::BaseItem*>(game::Decoy));
    // Forgotten once it is no longer attached to the world, so later frames leave at the first
    // test.
    if (decoy == nullptr || !decoy->IsWorldAttached())
    {
        game::Decoy = nullptr;
        return;
    }
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), sx = s_ScaleX, sy = s_ScaleY;
    // A message id from outside the table is reported and shows the lighting hint.
    if (game::DecoyMessageId != 255 &&
        !VESK_HUD_CHECK(game::DecoyMessageId < HUD_NUM_STRINGS, "game::DecoyMessageId<HUD_NUM_STRINGS"))
        game::DecoyMessageId = 255;
    // Counted in quarter seconds, since the time grows by 4 a second: about 10 seconds for the
    // hint and 4 for the other messages.
    const float T = game::DecoyMessageId == 255 ? 40.0f : 16.0f;
    const kavrel::BaseCombatWeaponTemplate* tmpl = decoy->GetWeaponTemplate();
    const float radius = tmpl != nullptr ? tmpl->m_ExplosionRadius : 0.0f;
    const Vector3 apart = decoy->m_VmfNode.m_Position - actor->m_VmfNode.m_Position;
    // Compares squares, which needs no root. Without a template the radius is 0, so only the
    // decoy's exact position counts as inside.
    const bool inside = apart.Dot(apart) <= radius * radius;
    // Half opacity once the character is outside the radius and the label's time is over.
    const float d = inside || game::DecoyTime < T ? 1.0f : 0.5f;
    const int32_t I = int32_t(d * 180.0f);
    const uint32_t main = Argb(int32_t(d * 255.0f), kWhite);

    const ui::Sprite* d1 = TableSprite(SPR_DECOY_1);
    const float w1 = SpriteW(d1) * sx, h1 = SpriteH(d1) * sy;
    const float x0 = sx * (s_WideScreen ? 1080.0f : 1095.0f);
    // Reaches 1 when the weapon panel is half visible, so the decoy panel has moved up before the
    // other has fully appeared.
    const float k = s_WeaponItem != nullptr && s_WeaponPanelAlpha > 0.0f ? std::min(s_WeaponPanelAlpha * 2.0f, 1.0f)
                                                                         : 0.0f;
    const float b = s_WideScreen ? 500.0f : 520.0f, f = s_WideScreen ? 1.0f : 1.03f;
    // Moves between 610 and b. On a wide 720 high screen that is 610 without a weapon panel, 555
    // at k = 0.5 and 500 at k = 1.
    const float y0 = (610.0f + (b - 610.0f) * k) / 720.0f * H * f;

    game::DecoyTime += 4.0f * gameDt;
    const float fuse = decoy->GetFuseFraction();
    const bool lit = (decoy->m_Flags & kavrel::BaseCombatWeapon::F_FUSE_LIT) != 0;

    // The label's share in view: it enters over the first unit of time and leaves over the unit
    // after T. With T = 16, a time of 0.5 gives 0.5 and 16.25 gives 0.75.
    float t = 1.0f;
    if (game::DecoyTime < 1.0f)
        t = game::DecoyTime;
    else if (game::DecoyTime > T)
        t = 1.0f - std::min(game::DecoyTime - T, 1.0f);
    const bool slide = HasScissorTest() && t < 1.0f;
    const bool visible = t > 0.0f;

    const ui::Sprite* d4 = TableSprite(SPR_DECOY_4);
    const float w4 = SpriteW(d4) * sx, h4 = SpriteH(d4) * sy;
    const float x4 = x0 - 90.0f * sx, yb = y0 + 10.0f * sy;
    const float y4 = slide ? yb + (1.0f - t) * h4 : yb;

    char text[128];
    const bool hint = game::DecoyMessageId == 255;
    const bool pad = IsUsingPad();
    if (hint && !pad)
    {
        // The configuration keeps no key of its own for the decoy: the mouse wheel lights it.
        char key[64] = {};
        const InputServer* input = g_sgInputServer;
        // Falls back to a fixed name when there is no input server or it gives no key name.
        if (input == nullptr || !input->GetKeyName(0, key, sizeof(key)) || key[0] == '\0')
            std::snprintf(key, sizeof(key), "%s", "MOUSE WHEEL");
        std::snprintf(text, sizeof(text), "[%s] %s", key, GetHudString(49));
    }
    else
        std::snprintf(text, sizeof(text), "%s", GetHudString(hint ? 49u : game::DecoyMessageId));

    const int32_t clipL = int32_t(x4 - 1.0f), clipT = int32_t(yb), clipR = int32_t(x4 + w4 + 1.0f),
                  clipB = int32_t(yb + h4);
    if (visible)
    {
        if (slide)
            SetScissor(clipL, clipT, clipR, clipB);
        Sprite(ui, SPR_DECOY_4, x4, y4, x4 + w4, y4 + h4, main);
        if (slide)
            EndScissor();
    }
    // The text and visibility for this frame are already settled above, so the new message appears
    // from the next frame. The mark keeps this from restarting every frame.
    if (fuse < 0.001f && !game::DecoyFuseEnded)
    {
        game::DecoyTime = 0.0f;
        game::DecoyFlash = 1.0f;
        game::DecoyFuseEnded = true;
        game::DecoyMessageId = 48;
    }
    Sprite(ui, SPR_DECOY_1, x0, y0, x0 + w1, y0 + h1, Argb(I, kWhite));
    Sprite(ui, SPR_DECOY_2, x0, y0, x0 + w1, y0 + h1, main);
    if (lit)
    {
        // Runs from 0 to 2 in half a second and starts over. v rises to 1 and falls back: a pulse
        // of 1.5 gives v = 0.5, a copy 5% larger.
        game::DecoyPulse += 4.0f * gameDt;
        float v = 0.0f;
        if (game::DecoyPulse > 2.0f)
            game::DecoyPulse = 0.0f;
        else
            v = game::DecoyPulse < 1.0f ? game::DecoyPulse : 2.0f - game::DecoyPulse;
        const float cxm = x0 + w1 * 0.5f, cym = y0 + h1 * 0.5f;
        const float hw = w1 * (1.0f + 0.1f * v) * 0.5f, hh = h1 * (1.0f + 0.1f * v) * 0.5f;
        Sprite(ui, SPR_DECOY_2, cxm - hw, cym - hh, cxm + hw, cym + hh, Argb(int32_t(v * 255.0f * d), kWhite));
    }
    if (game::DecoyFlash > 0.001f)
    {
        // Fades from 1 to 0 in half a second; the overlay's alpha starts from at most 128.
        game::DecoyFlash = std::max(game::DecoyFlash - 2.0f * gameDt, 0.0f);
        WithAlphaShader([&]{ Sprite(ui, SPR_DECOY_2, x0, y0, x0 + w1, y0 + h1, Argb(int32_t(game::DecoyFlash * 128.0f), kWhite)); });
    }
    // With less than 11% of a lit fuse left, the third layer toggles about every 0.2 seconds. In
    // all other states it is shown steadily.
    if (fuse < 0.11f && lit)
    {
        if (game::DecoyBlinkTimer < 0.0f)
        {
            game::DecoyBlink = !game::DecoyBlink;
            game::DecoyBlinkTimer = 0.2f;
        }
        else
            game::DecoyBlinkTimer -= gameDt;
    }
    else
        game::DecoyBlink = true;
    if (game::DecoyBlink)
        Sprite(ui, SPR_DECOY_3, x0, y0, x0 + w1, y0 + h1, main);
    // The bar shortens with the remaining fuse, and its height is kept to at least one pixel so
    // that it cannot vanish on small screens.
    if (fuse > 0.0f)
        draw::Rect(ui, x0 + 95.0f * sx, y0 + 41.0f * sy, x0 + 95.0f * sx + 20.0f * sx * fuse,
                   y0 + 41.0f * sy + std::max(4.0f * sy, 1.0f), main);
    if (visible)
    {
        // The panel drawn in between must not be clipped, so the label's text sets the same window
        // a second time.
        if (slide)
            SetScissor(clipL, clipT, clipR, clipB);
        SetFontScale(2, 0.7f, 0.7f, LayoutRatio(), 1.0f);
        int32_t cx = 0, cy = 0;
        ui->GetTextExtent(2, text, cx, cy);
        // Aligned to the right, ending 15 scaled pixels inside the label's plate.
        const float tx = x4 + w4 - 15.0f * sx - float(cx);
        float gx = 0.0f, gy = 0.0f;
        ui->GetFontScale(2, gx, gy);
        const Font* font = ui->GetFont(2);
        float hP = 0.0f, oP = 0.0f;
        // The height of a capital P stands for the whole line, so the text sits at the same level
        // whichever letters it has. Without a font both values stay 0.
        if (font != nullptr && font->m_arChars != nullptr)
        {
            hP = float(font->m_arChars[uint8_t('P')].m_Height);
            oP = float(font->m_arChars[uint8_t('P')].m_OffsetY);
        }
        const float ty = y4 + (h4 - hP * gy) * 0.5f + oP * gy;
        draw::Text(ui, 2, tx / W, ty / H, main, text);
        if (hint && pad)
            if (const ui::Sprite* rs = TableSprite(SPR_XBTN_RS))
            {
                // Placed to the left of the text with a gap of a fifth of its width, and centred
                // on the plate's height.
                const float bw = SpriteW(rs) * 0.7f, bh = SpriteH(rs) * 0.7f;
                const float bx = tx - bw * 1.2f, by = y4 + (h4 - bh) * 0.5f;
                draw::Sprite(ui, *rs, bx, by, bx + bw, by + bh, main);
            }
        if (slide)
            EndScissor();
    }
    if (lit)
        if (const ui::Sprite* ring = TableSprite(SPR_BTN_H))
        {
            // Uses the same pulse as the glow. Halfway through, at q = 0.5, the ring has 0.7 of
            // its size and alpha 102 at full opacity; it grows from 0.2 to 1.2 while fading out.
            const float q = game::DecoyPulse * 0.5f;
            const float hw = SpriteW(ring) * sx * (q + 0.2f) * 0.5f, hh = SpriteH(ring) * sy * (q + 0.2f) * 0.5f;
            const float rx = x0 + 103.0f * sx, ry = y0 + 4.0f * sy;
            draw::Sprite(ui, *ring, rx - hw, ry - hh, rx + hw, ry + hh,
                         Argb(int32_t((1.0f - q) * 205.0f * d), kWhite));
        }
}

// ---- The subtitle ----

namespace
{

// The subtitle as it was set (the lines are broken in place in s_SubtitleText): what the save
// keeps and GetSubtitle reads.
char g_SubtitleWhole[kSubtitleSize] = {};

// Gives 1 at the layout's own shape, 16:9 or 4:3. A wide 1280 x 800 screen gives about 1.11, and
// shapes flatter than 16:9 stay at 1.
float SubtitleAspect()
{
    const float r = s_ScreenWidth > 0 ? float(s_ScreenHeight) / float(s_ScreenWidth) : 0.5625f;
    return s_WideScreen ? std::max(1.0f, r / 0.5625f) : r / 0.75f;
}

} // namespace

void SetSubtitle(const char* text, bool externalOnly, float seconds)
{
    // Without a UI server the text is kept unmeasured, on one line.
    VESK_HUD_CHECK(ui::g_sgUI != nullptr, "g_sgUI");
    // Clearing the line count is enough: nothing is drawn, and GetSubtitle returns an empty string
    // although the buffers keep the old text.
    if (text == nullptr || text[0] == '\0')
    {
        s_SubtitleLineCount = 0;
        return;
    }
    // The line width below comes from the screen width, which must therefore be known first.
    if (s_ScreenWidth < 1)
        ComputeScreenMetrics();
    // Set before wrapping because the breaks depend on the measured width. DrawSubtitle uses the
    // same 1.1 and 1.0, so lines keep close to the width they were broken for.
    SetFontScale(2, 1.1f, 1.0f, LayoutRatio(), SubtitleAspect());
    SafeStrCopy(s_SubtitleText, text, kSubtitleSize);
    SafeStrCopy(g_SubtitleWhole, text, kSubtitleSize);
    // Breaks at 65% of the screen width. The result is clamped so that later loops stay within the
    // line table.
    const int32_t n = WrapText(s_SubtitleText, 2, int32_t(float(s_ScreenWidth) * 0.65f), s_SubtitleLines,
                               kMaxSubtitleLines);
    s_SubtitleExternalOnly = externalOnly;
    s_SubtitleLineCount = std::clamp(n, 0, kMaxSubtitleLines);
    s_SubtitleTime = seconds;
}

float DrawSubtitle(float gameDt, float aspect)
{
    ui::Server* ui = ui::g_sgUI;
    VESK_HUD_CHECK(ui != nullptr, "g_sgUI");
    // Runs before the tests that hide the subtitle, so a hidden one still ends on time.
    s_SubtitleTime -= gameDt;
    if (s_SubtitleTime < 0.0f)
    {
        s_SubtitleLineCount = 0;
        return 0.88f;
    }
    if (ui == nullptr || background::FNDraw != nullptr || (s_SubtitleExternalOnly && !s_ExternalCamera) || s_ScreenWidth < 1 ||
        s_ScreenHeight < 1)
        return 0.88f;
    // Opaque until two seconds are left, then fading evenly: one second left gives 0.5.
    const float a = s_SubtitleTime > 2.0f ? 1.0f : s_SubtitleTime * 0.5f;
    const uint32_t colour = Argb(int32_t(a * 255.0f), kWhite), shadow = Argb(int32_t(a * 92.0f), kBlack);
    SetFontScale(2, 1.1f, 1.0f, LayoutRatio(), aspect);
    const Font* font = ui->GetFont(2);
    float gx = 0.0f, gy = 0.0f;
    ui->GetFontScale(2, gx, gy);
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    // Text positions are fractions of the screen, so the scaled line height, with 5% added, is
    // divided by H.
    const float step = (font != nullptr ? float(font->m_LineHeight) : 0.0f) * gy * 1.05f / H;
    float y = 0.88f;
    // Goes from the last line upwards, which keeps the bottom line at 0.88 however many lines
    // there are.
    for (int32_t i = std::min(s_SubtitleLineCount, kMaxSubtitleLines) - 1; i >= 0; --i)
    {
        const char* line = s_SubtitleLines[i] != nullptr ? s_SubtitleLines[i] : "";
        int32_t w = 0, h = 0;
        ui->GetTextExtent(2, line, w, h);
        const float x = float((s_ScreenWidth - w) / 2) / W;
        // The shadow is drawn first, one pixel to the right and down, so the white text covers it.
        draw::Text(ui, 2, x + 1.0f / W, y + 1.0f / H, shadow, line);
        draw::Text(ui, 2, x, y, colour, line);
        y -= step;
    }
    // Undoes the loop's last step to give the position of the top line. Three lines with a step of
    // 0.04 stand at 0.88, 0.84 and 0.80, and 0.80 is returned.
    return y + step;
}

const char* GetSubtitle()
{
    return s_SubtitleLineCount > 0 ? g_SubtitleWhole : "";
}

} // namespace Vesk::hud
