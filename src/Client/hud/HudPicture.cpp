// The examined picture: a document or photograph the player looks at, shown large in the middle
// of the screen over black surroundings with a short white flash. The player's control asks for
// it (or for none); the frame loads it into the picture sprite at the end of its next run.
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudPanels.h"

#include "RenderSystem/Texture.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>

namespace Vesk::hud
{

namespace
{

constexpr int32_t kPictureSize = 830;
ui::Sprite* g_PictureSprite = nullptr;

// Empties the sprite, its texture released.
void EmptyPicture()
{
    if (g_PictureSprite != nullptr)
        g_PictureSprite->BeginSprite(nullptr, 0, 0, 0);
}

} // namespace

ui::Sprite* GetPictureSprite()
{
    return g_PictureSprite;
}

void RequestPicture(Texture* texture)
{
    // Phase 1: the caller's request waits for the frame (a null texture is the request for none).
    if (!s_PicturePending || texture != s_PendingPicture)
    {
        s_PendingPicture = texture;
        s_PicturePending = true;
        return;
    }
    // Phase 2: the frame carries the waiting request out.
    s_PicturePending = false;
    s_PendingPicture = nullptr;
    if (texture != nullptr && texture->GetTexture() != nullptr)
    {
        if (g_PictureSprite == nullptr)
            g_PictureSprite = new ui::Sprite();
        g_PictureSprite->BeginSprite(nullptr, kPictureSize, kPictureSize, 1);
        texture->AddRef();
        g_PictureSprite->m_pTexture = texture;
        g_PictureSprite->SetSubSprite(0, nullptr, nullptr);
        s_PictureShown = g_PictureSprite->m_pTexture != nullptr;
        return;
    }
    EmptyPicture();
    SetWorldParam(15, 0.0f);
    s_PictureShown = false;
    s_PictureRequested = false;
    s_PictureFade = 0.0f;
}

void DrawPicture(float dt)
{
    ui::Server* ui = ui::g_sgUI;
    if (g_PictureSprite == nullptr || g_PictureSprite->m_pTexture == nullptr)
    {
        s_PictureShown = false;
        return;
    }
    if (ui == nullptr)
        return;
    const float old = s_PictureFade;
    s_PictureFade = std::min(old + 4.0f * dt, 1.0f);
    if (old < 1.0f)
        SetWorldParam4(16, 1.0f, 1.0f, 1.0f, (1.0f - s_PictureFade) * 5.0f);
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    const float b = s_WideScreen ? 1.0f : 1.3f;
    const float w = float(kPictureSize) * s_ScaleX * b, h = float(kPictureSize) * s_ScaleY * b;
    const float L = W / 2.0f - w / 2.0f, T = H / 2.0f - h / 2.0f;
    const float x1 = L + 160.0f * s_ScaleX * b, x2 = L + 665.0f * s_ScaleX * b;
    const float y1 = T + 160.0f * s_ScaleY * b, y2 = T + 665.0f * s_ScaleY * b;
    draw::Rect(ui, 0.0f, 0.0f, W, y1 + 1.0f, 0xFF000000u);
    draw::Rect(ui, 0.0f, y2 - 1.0f, W, H, 0xFF000000u);
    draw::Rect(ui, 0.0f, 0.0f, x1 + 1.0f, H, 0xFF000000u);
    draw::Rect(ui, x2 - 1.0f, 0.0f, W, H, 0xFF000000u);
    draw::Sprite(ui, *g_PictureSprite, L, T, L + w, T + h, 0xFFFFFFFFu);
}

// ---- The panels' level start ----

void ResetPanelWidgets(bool processStart)
{
    EmptyPicture();
    s_PictureShown = false;
    s_PictureRequested = false;
    // The weapon panel lets the last level's item go (it would point into a deleted level).
    s_WeaponItem = nullptr;
    s_WeaponPanelAlpha = 0.0f;
    s_GadgetPanelState = 0;
    s_GadgetPanelAlpha = 0.0f;
    s_GadgetPanelFlash = 0.0f;
    s_GadgetPanelHold = -1.0f;
    weapon::TakedownStringId = -1;
    weapon::TakedownButton = 0;
    weapon::TakedownKey = 0;
    weapon::SpareUnits = -1;
    s_EnergyPanelAlpha = 1.0f;
    s_DangerBlink = true;
    s_DangerBlinkTime = -1.0f;
    s_PromptHighlight = 1.0f;
    s_PromptHighlightId = -1;
    if (!processStart)
        return;
    s_CounterBlink = true;
    s_CounterBlinkTime = -1.0f;
    s_BurnPuffCount = 0;
    s_BurnPuffClock = 0.0f;
    s_DangerRingPulse = 0.0f;
    ForgetWeaponIcon();
}

} // namespace Vesk::hud
