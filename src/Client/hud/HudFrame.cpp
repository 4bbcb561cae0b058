// The HUD frame: once per frame, after the UI server's update and before it ends its scene. It
// recomputes the screen metrics, draws the crosshair, decides which widgets are drawn and in which
// order, runs the timers the widgets share (task marker, gadget panel, objective pop-up and filter,
// danger filter and heartbeat, flash list), calls the full-screen mode's background draw, and
// carries out the requests other code left for it.
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudRadarShared.h"
#include "Client/hud/HudKeyHints.h"
#include "Client/hud/HudPanels.h"

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "RenderSystem/Texture.h"
#include "UI/ConVar.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::hud
{

// Radians; grows by half a turn per second of game time while crosshair kind 2 is drawn and keeps
// its value between appearances.
float s_ThreatRingAngle = 0.0f;
// Negative means that no task marker is set, and UpdateTaskMarker then does nothing.
int32_t s_TaskMarkerIndex = -1;
bool s_TaskMarkerForced = false;
float s_TaskMarkerShowTime = 0.0f;
// Runs from 0 to 2, not to 1: a full rise at 8 per second takes 0.25 s, a full fall at 16 per
// second 0.125 s.
float s_TaskMarkerAlpha = 0.0f;
int32_t s_TaskMarkerStateId = -1;
// 0 is hidden, 1 fading in, 3 holding, 2 fading out. UpdateGadgetPanel moves it 1, 3, 2, 0, so the
// numbers do not follow the order in time.
int32_t s_GadgetPanelState = 0;
float s_GadgetPanelAlpha = 0.0f;
float s_GadgetPanelFlash = 0.0f;
float s_GadgetPanelHold = -1.0f;
kavrel::BaseItem* s_WeaponItem = nullptr;
float s_WeaponPanelAlpha = 0.0f;
// 0 means no pop-up. Values 4 and 5 also make Process hide most of the HUD, and 4 may run without
// text lines.
int32_t s_ObjectivePopupState = 0;
float s_ObjectivePopupTime = 0.0f;
float s_ObjectivePopupPhase = 0.0f;
int32_t s_ObjectivePopupCount = 0;
int32_t s_ObjectivePopupTextLength = 0;
char s_ObjectivePopupTitle[128] = {};
const char* s_ObjectivePopupLines[8] = {};
// -1 means not looked up yet, -2 looked up and not found, and zero or more is the effect's id.
int32_t s_HeartEffect = -1;
int32_t s_HeartSound = -1;
// What is on screen now; s_PictureRequested is what other code wants. Process brings the two
// together at the end of a frame.
bool s_PictureShown = false;
bool s_PictureRequested = false;
Texture* s_PendingPicture = nullptr;
// The flag, not the pointer, tells that a request is waiting, so a null texture can be passed on
// as well.
bool s_PicturePending = false;

namespace
{

// A missing r_hud variable counts as switched on.
bool HudEnabled()
{
    const ConVar* v = ConVar::Find("r_hud");
    return v == nullptr || v->GetBool();
}

// Moves value by at most step and stops exactly on target, so easing cannot overshoot: 0.9 toward
// 1.0 with step 0.25 gives 1.0. The step must not be negative.
float Toward(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

// Eases the size and position toward the targets that FollowAim stored, then draws the plain
// crosshair for kind 0 or the threat one for the other kinds.
void DrawCrosshair(float gameDt, bool visible, bool overlay)
{
    ui::Server* ui = ui::g_sgUI;
    // Leaving here also skips the easing below, so a hidden crosshair resumes from the size and
    // place it last had.
    if (s_CrosshairAlpha <= 0.0f || overlay || background::FNDraw != nullptr || !visible || ui == nullptr)
        return;
    // Alpha goes in the top byte above white: 0.5 gives 127, hence 0x7FFFFFFF. FollowAim keeps the
    // alpha within 0 to 1, so the shift cannot spill.
    const uint32_t colour = uint32_t(int32_t(s_CrosshairAlpha * 255.0f)) << 24 | 0xFFFFFFu;
    s_CrosshairSize = Toward(s_CrosshairSize, s_CrosshairSizeTarget, 2.0f * gameDt);
    // The resolution factor does not fall below 1, and screens wider than 1024 with a scale under
    // 1.5 get a quarter more: scale 1.0 at width 1280 gives 1.25.
    float base = std::max(1.0f, s_ScaleX);
    if (s_ScaleX < 1.5f && s_ScreenWidth > 1024)
        base += 0.25f;
    const float size = s_CrosshairSize * base;
    // Positions run from -1 to 1, so going from the centre to an edge takes one second for kind 0
    // and a third of that for the others.
    const float step = (s_CrosshairKind != 0 ? 3.0f : 1.0f) * gameDt;
    s_CrosshairX = Toward(s_CrosshairX, s_CrosshairTargetX, step);
    s_CrosshairY = Toward(s_CrosshairY, s_CrosshairTargetY, step);
    // Maps -1..1 to pixels: on a 1280 wide screen 0 lands on 640 and 0.5 on 960.
    const auto cx = int32_t((s_CrosshairX * 0.5f + 0.5f) * float(s_ScreenWidth));
    const auto cy = int32_t((s_CrosshairY * 0.5f + 0.5f) * float(s_ScreenHeight));
    // The half-size is rounded up to an even number: size 1.25 gives 13.75, cut to 13, then 14.
    int32_t half = int32_t(size * 11.0f);
    if (half % 2 != 0)
        ++half;
    const float x1 = float(cx - half), x2 = float(cx + half);
    const float y1 = float(cy) - float(half) * s_AspectScale, y2 = float(cy) + float(half) * s_AspectScale;
    if (s_CrosshairKind == 0)
    {
        // The size tested here already contains the resolution factor, so with a factor of 1.25 a
        // crosshair at rest (1.0) takes SPR_PRICEL_H.
        const ui::Sprite* sprite =
            s_Sprites[size > 1.1f ? SPR_PRICEL_H : size < 0.9f ? SPR_PRICEL_S : SPR_PRICEL_M];
        if (s_CrosshairProgress > 0.0f)
        {
            int32_t r2 = int32_t(size * 10.0f);
            if (r2 % 2 != 0)
                ++r2;
            const uint32_t ring = uint32_t(int32_t(s_CrosshairAlpha * 200.0f)) << 24 | 0xFFFFFFu;
            // Progress is a fraction of a full turn, so 0.25 fills a quarter of the ring. It is
            // drawn before the crosshair sprite, which therefore lies on top.
            draw::PieCW(ui, float(cx) - 0.5f, float(cy) - 0.5f, float(r2), float(r2) * s_AspectScale, ring,
                        s_CrosshairProgress * 6.2831853f, s_Sprites[SPR_BOT_H]);
        }
        // The sprite is laid down twice; with ordinary alpha blending two layers at half alpha
        // cover three quarters, which makes it stand out more.
        if (sprite != nullptr)
            for (int32_t i = 0; i < 2; ++i)
                draw::Sprite(ui, *sprite, x1, y1, x2, y2, colour);
        return;
    }
    const ui::Sprite* threat = s_Sprites[SPR_PRICEL_THR];
    if (threat != nullptr)
        draw::Sprite(ui, *threat, x1, y1, x2, y2, colour);
    // Kind 2 adds a second sprite that turns about the crosshair's centre, over the still one.
    if (s_CrosshairKind == 2)
    {
        s_ThreatRingAngle += 3.14159265f * gameDt;
        if (const ui::Sprite* ring = s_Sprites[SPR_PRICEL_THRA])
            draw::SpriteTurned(ui, *ring, x1, y1, x2, y2, s_ThreatRingAngle, colour, float(cx), float(cy),
                               1.0f);
    }
}

// Gives null when the control index is out of range, and passes on whatever GetActor returns, so
// callers must test the result.
kavrel::BaseCombatActor* ControlledActor(kavrel::Level* level)
{
    const int32_t i = level->m_CurrentControl;
    if (i < 0 || i >= kavrel::Level::MAX_PLAYERS)
        return nullptr;
    return level->m_PlayerControls[i].GetActor();
}

// Goes through the players in index order; the start height is lower on the screen while instinct
// is on (150 instead of 60, scaled).
void DrawPlayerMessages(kavrel::Level* level, float gameDt, bool instinct)
{
    float y = s_ScaleY * (instinct ? 150.0f : 60.0f);
    // The count comes from the level, so it is clamped to the range that s_PlayerHud is indexed
    // with.
    const int32_t players = std::clamp(level->m_NumPlayers, 0, player::MAX_PLAYERS);
    for (int32_t i = 0; i < players; ++i)
    {
        PlayerHud& p = s_PlayerHud[i];
        // The controlled player gets a row only for an actual text; the player's own danger is
        // shown by the danger indicator.
        if (i == level->m_CurrentControl && p.text[0] == '\0')
            continue;
        // Another player is left out only if all three hold: low danger, a flash timer run down to
        // -6 and no text.
        if (p.dangerLevel <= 0.2f && p.flashTime <= -6.0f && p.text[0] == '\0')
            continue;
        // The empty-text test keeps a message that is already there from being replaced by the
        // danger text.
        if (p.dangerLevel > 0.6f && p.text[0] == '\0')
            SetPlayerMessage(i, GetHudString(46), 4.0f, 64, true);
        DrawPlayerMessage(i, gameDt, s_AspectScale, y);
    }
}

// Runs the marker's show time and fade. A forced marker keeps its time and stays up; otherwise the
// time runs down as soon as the character does something else.
void UpdateTaskMarker(kavrel::Level* level, float gameDt, bool instinct)
{
    if (s_TaskMarkerIndex < 0)
        return;
    // The objective pop-up takes the card's corner of the screen: the card waits, its time held,
    // and comes up once the pop-up has gone.
    if (s_ObjectivePopupState != 0)
        return;
    if (!s_TaskMarkerForced)
    {
        // The marker holds while the character keeps the state it had when the marker was asked
        // for, runs no action and is not busy (flag 0x10 of its state flags).
        kavrel::BaseCombatActor* actor = ControlledActor(level);
        // No controlled actor counts as not held, so the marker times out then too.
        const bool held = actor != nullptr && actor->GetAnimContext().GetStateID() == s_TaskMarkerStateId &&
                          actor->GetNumDeferredActions() == 0 && (actor->m_Flags & kavrel::BaseActor::F_BUSY) == 0;
        if (!held)
            s_TaskMarkerShowTime -= gameDt;
        if (s_TaskMarkerShowTime < 0.0f)
            s_TaskMarkerShowTime = 0.0f;
    }
    // The small threshold treats a show time near zero as over, so the fade-out starts without
    // waiting for an exact zero.
    if (s_TaskMarkerForced || s_TaskMarkerShowTime >= 0.01f)
        s_TaskMarkerAlpha = std::min(s_TaskMarkerAlpha + 8.0f * gameDt, 2.0f);
    else
        s_TaskMarkerAlpha = std::max(s_TaskMarkerAlpha - 16.0f * gameDt, 0.0f);
    if (s_TaskMarkerAlpha > 0.01f)
        DrawTrackedObjective(gameDt, instinct);
}

// Process calls this only without a background mode and with the HUD visible, so a tip's time
// stands still otherwise.
void UpdateTipTime(float gameDt)
{
    if (game::TipTime <= 0.0f)
        return;
    // Drawn before the time is taken off, so the tip is still seen in the frame in which it ends.
    DrawTipWindow(gameDt, s_AspectScale, false);
    game::TipTime -= gameDt;
    if (game::TipTime < 0.0f)
    {
        // Ending the tip also lets go of the dialog mode, which Process would otherwise keep
        // reopening for a modal tip.
        game::TipTime = -1.0f;
        game::TipAnimation = 0.0f;
        if (s_DialogMode)
            SetDialogMode(false);
    }
}

void UpdateObjectivePopup(float gameDt)
{
    if (s_ObjectivePopupState == 0)
        return;
    s_ObjectivePopupTime -= gameDt;
    // A pop-up without lines ends at once, except in state 4, which lasts until its time is over.
    if (s_ObjectivePopupTime < 0.0f || (s_ObjectivePopupCount == 0 && s_ObjectivePopupState != 4))
    {
        s_ObjectivePopupTime = 0.0f;
        s_ObjectivePopupState = 0;
        s_ObjectivePopupCount = 0;
        s_ObjectivePopupTextLength = 0;
        return;
    }
    // The opening phase reaches 1 after a third of a second and turns the notice from 50 degrees
    // to -7 (the last factor is degrees to radians).
    s_ObjectivePopupPhase = std::min(s_ObjectivePopupPhase + 3.0f * gameDt, 1.0f);
    // The time left is capped at 1, so the first value stays at 1 and falls to 0 during the last
    // second. On a 1280 by 720 screen the position is 300, 80.
    DrawObjectiveNotice(std::min(s_ObjectivePopupTime, 1.0f), float(s_ScreenWidth) * 0.234375f,
                        float(s_ScreenHeight) * 0.11111111f, s_WideScreen, s_AspectScale,
                        (50.0f - s_ObjectivePopupPhase * 57.0f) * 0.017453292f, s_ObjectivePopupTitle,
                        GetObjectivePopupLines(), s_ObjectivePopupCount, s_ObjectivePopupPhase, 0.9f);
}

// Advances the panel's state machine only; DrawGadgetPanel is called separately from Process.
void UpdateGadgetPanel(float gameDt)
{
    switch (s_GadgetPanelState)
    {
    case 1:
        if (s_GadgetPanelAlpha >= 1.0f)
        {
            s_GadgetPanelState = 3;
            break;
        }
        s_GadgetPanelAlpha += 8.0f * gameDt;
        // The rise takes an eighth of a second from zero, and passing 1 starts the two-second
        // hold.
        if (s_GadgetPanelAlpha > 1.0f)
        {
            s_GadgetPanelAlpha = 1.0f;
            s_GadgetPanelHold = 2.0f;
            s_GadgetPanelState = 3;
        }
        break;
    case 2:
        s_GadgetPanelAlpha -= 8.0f * gameDt;
        if (s_GadgetPanelAlpha < 0.0f)
        {
            s_GadgetPanelAlpha = 0.0f;
            s_GadgetPanelState = 0;
        }
        break;
    case 3:
        // A hold that is already used up, such as the initial -1, goes straight to fading out.
        if (s_GadgetPanelHold <= 0.0f)
            s_GadgetPanelState = 2;
        else
        {
            s_GadgetPanelHold -= gameDt;
            if (s_GadgetPanelHold < 0.0f)
                s_GadgetPanelState = 2;
        }
        break;
    default:
        break;
    }
    // The flash fades on its own at 2 per second, whatever state the panel is in.
    if (s_GadgetPanelFlash > 0.0f)
        s_GadgetPanelFlash -= 2.0f * gameDt;
}

// Draws the sprite at a 4:3 shape, filling the sides with black on wider screens and stretching it
// over the whole screen on narrower ones.
void DrawFullScreenSprite(float gameDt)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || s_FullScreenSprite == nullptr)
        return;
    const float width = float(s_ScreenWidth), height = float(s_ScreenHeight);
    // For 1920 by 1080 and an aspect scale of 1 this gives 1440, which leaves 240 pixels on each
    // side.
    const auto w = int32_t((height / 0.75f) / s_AspectScale);
    if (s_ScreenWidth <= w)
        draw::Sprite(ui, *s_FullScreenSprite, 0.0f, 0.0f, width, height);
    else
    {
        const int32_t side = (s_ScreenWidth - w) / 2;
        if (side > 0)
        {
            // Each bar reaches one pixel under the sprite, so no gap can open at the seam; that is
            // why the bars are drawn first.
            draw::Rect(ui, 0.0f, 0.0f, float(side + 1), height, 0xFF000000u);
            draw::Rect(ui, float(s_ScreenWidth - side - 1), 0.0f, width, height, 0xFF000000u);
        }
        draw::Sprite(ui, *s_FullScreenSprite, float(side), 0.0f, float(side + w), height);
    }
    // Process has already drawn the subtitle, but the sprite now covers it, so it is drawn again.
    // The zero keeps the same frame's time from being counted twice.
    if (s_SubtitleLineCount > 0)
        DrawSubtitle(0.0f, s_AspectScale);
    (void)gameDt;
}

void StopHeartbeat()
{
    StopHeartSound();
}

// Keeps one heart sound running while danger is above 0.45 and makes it louder and faster as
// danger grows. Process has to refresh s_DangerLevel before calling it.
void UpdateHeartbeat(kavrel::Level* level)
{
    const kavrel::BaseCombatActor* actor = ControlledActor(level);
    if (!(s_DangerLevel > 0.45f && actor != nullptr && (actor->m_Flags & 0x40u) == 0))
    {
        StopHeartbeat();
        return;
    }
    // Maps danger 0.25..1 to 0..1. With the gate at 0.45 the value starts near 0.27; danger 0.7
    // gives 0.6.
    const float v = 1.0f - std::min((1.0f - s_DangerLevel) / 0.75f, 1.0f);
    SoundManager* sound = g_sgSoundMgr;
    if (sound == nullptr)
        return;
    // The name is looked up once: first with variant argument 1, then with no particular one. A
    // failure is stored as -2, so the search is not repeated in every frame.
    if (s_HeartEffect == -1)
    {
        SoundEffectId id = sound->FindEffect("heart", 1, VESK_INVALID);
        if (id == VESK_INVALID)
            id = sound->FindEffect("heart", VESK_INVALID, VESK_INVALID);
        s_HeartEffect = id == VESK_INVALID ? -2 : int32_t(id);
    }
    if (s_HeartEffect < 0)
        return;
    // A start that fails leaves -1 behind, so the next frame tries again.
    if (s_HeartSound == -1)
    {
        const SoundEffectHandle h = sound->PlayEffect(SoundEffectId(s_HeartEffect), nullptr);
        s_HeartSound = h == SOUND_EFFECT_NONE ? -1 : int32_t(h);
    }
    if (v > 0.0f && s_HeartSound != -1)
    {
        // At 0.6 the volume is 0.3 and the frequency 56100; at full danger they are 0.5 and 64100.
        sound->SetEffectVolume(SoundEffectHandle(s_HeartSound), v * 0.5f);
        sound->SetEffectFrequency(SoundEffectHandle(s_HeartSound), uint32_t(int32_t(v * 20000.0f + 44100.0f)));
    }
}

// The texture last put in world slot 4, kept so that it is set only on a change. Whoever empties
// the slot must null this too, or the next rise in danger would skip setting it.
Texture* g_DangerTexture = nullptr;

// Starts the pulsing filter above 0.5 danger but takes it away only below 0.35 or once the pulse
// has run out, so danger hovering around 0.5 does not make it flicker.
void UpdateDangerFilter(float gameDt)
{
    if (s_DangerLevel > 0.5f)
    {
        const float k = std::min((1.0f - s_DangerLevel) * 2.0f, 1.0f);
        // The pulse speeds up with danger: 8 radians per second at 0.5, about 13 at 0.75 and
        // nearly 22 at 1.
        s_DangerPulse += gameDt * 8.0f * std::exp(1.0f - k);
        if (g_DangerTexture != s_FilterLuminance)
        {
            g_DangerTexture = s_FilterLuminance;
            SetWorldTexture(4, s_FilterLuminance);
            SetWorldParam(3, 1.0f);
        }
        // Above 0.99 the parameter is held at 0 instead of swinging between -0.75 and 0.75.
        SetWorldParam(5, s_DangerLevel > 0.99f ? 0.0f : std::sin(s_DangerPulse) * 0.75f);
        return;
    }
    if (s_DangerPulse > 0.0f)
    {
        // Below the threshold the phase runs backwards at 2 radians per second, so the swing slows
        // and ends at zero instead of being cut off.
        s_DangerPulse = std::max(s_DangerPulse - 2.0f * gameDt, 0.0f);
        SetWorldParam(5, std::sin(s_DangerPulse) * 0.75f);
    }
    if (s_DangerLevel < 0.35f || s_DangerPulse < 0.01f)
    {
        s_DangerPulse = 0.0f;
        SetWorldParam(5, 0.0f);
        SetWorldTexture(4, nullptr);
        g_DangerTexture = nullptr;
    }
}

} // namespace

// Stores alpha at once but size and position only as targets, which DrawCrosshair eases toward. A
// null target means the screen centre; otherwise it must point to two floats.
void FollowAim(bool weaponInHands, float aimBlend, bool swaying, const float* target)
{
    s_CrosshairAlpha = weaponInHands ? std::clamp(aimBlend, 0.0f, 1.0f) : 0.0f;
    s_CrosshairSizeTarget = swaying ? 1.25f : 1.0f;
    s_CrosshairTargetX = target != nullptr ? std::clamp(target[0], -1.0f, 1.0f) : 0.0f;
    s_CrosshairTargetY = target != nullptr ? std::clamp(target[1], -1.0f, 1.0f) : 0.0f;
}

// The order of the calls is the drawing order, so later widgets lie over earlier ones. gameDt
// drives most timers; uiDt goes to the tutorial highlight and the background mode.
void Process(float gameDt, float uiDt)
{
    if (!HudEnabled())
        return;
    ComputeScreenMetrics();
    float textScale = s_ScaleX * 1.1f;
    // Keeps text readable on small screens, with a slightly lower limit for wide ones.
    if (!s_WideScreen && textScale < 0.7f)
        textScale = 0.7f;
    else if (s_WideScreen && textScale < 0.6f)
        textScale = 0.6f;
    // Read once per frame, before the pop-up is updated, so the HUD comes back in the frame after
    // such a pop-up ends.
    const bool hudVisible = s_ObjectivePopupState != 4 && s_ObjectivePopupState != 5 && !s_ExternalCamera;
    const bool overlay = s_FullScreenSprite != nullptr || s_PictureShown;
    const bool usingPad = IsUsingPad();
    {
        const draw::ElementScope scope("crosshair");
        DrawCrosshair(gameDt, hudVisible, overlay);
    }

    kavrel::Level* level = GetActiveLevel();
    // The crosshair has been drawn by now, but everything below needs a level, including the
    // waiting requests and the fade at the end.
    if (level == nullptr)
        return;
    // A modal tip holds the dialog mode for as long as it lives: a frame that finds the tip
    // without it (the closing of another mode took the background away) opens the dialog again,
    // so that the tip keeps the mouse and its answer keys, Escape among them. Without such a tip
    // a dialog flag left behind without its background is let go.
    if (background::FNDraw == nullptr && s_State == HUD_STATE_IDLE)
    {
        const bool modalTip = game::TipModal && game::TipTime > 0.0f;
        // The flag is dropped first, so SetDialogMode(true) opens the dialog from the closed
        // state.
        s_DialogMode = false;
        if (modalTip)
            SetDialogMode(true);
    }
    UpdateInstinctFound(gameDt);
    bool healthLater = false;
    if (background::FNDraw == nullptr)
    {
        const bool instinct = IsInstinctOn();
        {
            const draw::ElementScope scope("player message");
            DrawPlayerMessages(level, gameDt, instinct);
        }
        if (instinct)
        {
            // The flash list is brought up to date before the sense marks are drawn.
            UpdateFlashObjects(gameDt);
            const draw::ElementScope scope("sense marks");
            DrawSenseMarks(gameDt, level, s_AspectScale);
        }
        if (hudVisible)
        {
            {
                const draw::ElementScope scope("tracked objective");
                UpdateTaskMarker(level, gameDt, instinct);
            }
            if (instinct)
            {
                const draw::ElementScope scope("radar");
                DrawRadar(gameDt, s_AspectScale);
            }
            else
            {
                const draw::ElementScope scope("compass");
                DrawCompass(gameDt, s_AspectScale);
            }
            // With a pad the health panel is put off until the gadget panel's state is known,
            // since one can take the place of the other.
            if (!usingPad)
            {
                const draw::ElementScope scope("health");
                DrawHealthPanel(gameDt, s_AspectScale, s_WideScreen);
            }
            else
                healthLater = true;
            UpdateTipTime(gameDt);
        }
    }
    else if (game::TutorialHighlight != -1)
    {
        const draw::ElementScope scope("tutorial highlight");
        DrawTutorialHighlight(s_WideScreen, uiDt, s_AspectScale, textScale);
    }
    // The key hints stand above the subtitle's top (a fraction of the height).
    float subtitleTop = 0.88f;
    if (s_SubtitleLineCount > 0)
    {
        const draw::ElementScope scope("subtitle");
        subtitleTop = DrawSubtitle(gameDt, s_AspectScale);
    }
    // Only the idle state shows hints; mini-games, player selection and full-screen pictures or
    // sprites go without.
    if (!overlay && s_State == HUD_STATE_IDLE && hudVisible)
    {
        const draw::ElementScope scope("key hints");
        DrawKeyHints(subtitleTop, textScale);
    }
    if (s_PictureShown && hudVisible && background::FNDraw == nullptr)
    {
        const draw::ElementScope scope("picture");
        DrawPicture(gameDt);
    }
    {
        const draw::ElementScope scope("objective notice");
        // Called even when the HUD is hidden, because states 4 and 5 hide it themselves: their
        // time has to run down for the HUD to return.
        UpdateObjectivePopup(gameDt);
    }
    UpdateObjectiveFilter(gameDt);
    // Stays false when the danger block is skipped for any reason, and the heartbeat is then
    // stopped near the end of the function.
    bool dangerDrawn = false;
    if (background::FNDraw == nullptr && hudVisible)
    {
        if (s_FullScreenSprite == nullptr)
        {
            UpdateGadgetPanel(gameDt);
            // The weapon panel gives way to the item selection.
            if (s_WeaponItem != nullptr && s_WeaponPanelAlpha > 0.0f && !HasItemSelect())
            {
                const draw::ElementScope scope("weapon panel");
                DrawWeaponPanel(gameDt, s_AspectScale, s_WideScreen);
            }
            if (game::Decoy != nullptr)
            {
                const draw::ElementScope scope("decoy");
                DrawDecoy(gameDt);
            }
            // The item list with keyboard and mouse, the gadget wheel with a pad.
            if (!usingPad)
            {
                if (HasItemSelect())
                {
                    const draw::ElementScope scope("item list");
                    DrawItemSelect(gameDt, s_AspectScale, s_WideScreen);
                }
            }
            else
            {
                const bool gadget = weapon::SelectedGadget >= 0;
                if (gadget && s_WeaponPanelAlpha <= 0.99f)
                {
                    const draw::ElementScope scope("gadget panel");
                    DrawGadgetPanel(gameDt, s_AspectScale, s_WideScreen);
                }
                // With a gadget selected, health waits until the gadget panel is hidden or the
                // weapon panel is almost opaque. In state 3 with a weapon alpha of 0, for example,
                // only the gadget panel is drawn.
                if (healthLater && (!gadget || s_WeaponPanelAlpha >= 0.99f || s_GadgetPanelState == 0))
                {
                    const draw::ElementScope scope("health");
                    DrawHealthPanel(gameDt, s_AspectScale, s_WideScreen);
                }
            }
        }
        else
        {
            const draw::ElementScope scope("full-screen sprite");
            DrawFullScreenSprite(gameDt);
        }
        if (s_State == HUD_STATE_MINIGAME)
        {
            const draw::ElementScope scope("mini-game");
            DrawMiniGameFrame(s_WideScreen, gameDt, s_AspectScale);
        }
        else if (s_State == HUD_STATE_PLAYER_SELECT)
        {
            const draw::ElementScope scope("player selection");
            DrawPlayerSelect(gameDt, s_AspectScale);
        }
        const int32_t controlled = level->m_CurrentControl;
        // Copied from the controlled player before the indicator, heartbeat and filter, which all
        // read s_DangerLevel. An index out of range counts as no danger.
        s_DangerLevel = controlled >= 0 && controlled < player::MAX_PLAYERS ? s_PlayerHud[controlled].dangerLevel
                                                                             : 0.0f;
        if (s_DangerLevel > 0.0f)
        {
            {
                const draw::ElementScope scope("danger");
                DrawDangerIndicator(gameDt, s_AspectScale);
            }
            UpdateHeartbeat(level);
            UpdateDangerFilter(gameDt);
            dangerDrawn = true;
        }
        else if (s_DangerPulse > 0.0f)
        {
            s_DangerPulse = 0.0f;
            SetWorldParam(5, 0.0f);
            SetWorldTexture(4, nullptr);
            g_DangerTexture = nullptr;
        }
    }
    if (background::FNDraw != nullptr)
    {
        const draw::ElementScope scope("background mode");
        // Comes after the widgets, so the background mode draws over whatever they left on screen.
        background::FNDraw(s_WideScreen, gameDt, uiDt, s_AspectScale);
    }
    if (!dangerDrawn)
        StopHeartbeat();
    // Taken over after this frame's widgets are drawn, so the new sprite is first seen in the next
    // frame.
    if (s_PendingFullScreenSprite != nullptr)
        SetFullScreenSprite(s_PendingFullScreenSprite);
    if (s_PicturePending)
    {
        // Triangles still waiting in the batch are drawn before the picture request is carried
        // out.
        if (ui::g_sgUI != nullptr && ui::g_sgUI->m_NumBatchTris > 0)
            draw::Flush(ui::g_sgUI);
        RequestPicture(s_PendingPicture);
    }
    if (s_PictureShown != s_PictureRequested)
    {
        s_PictureShown = s_PictureRequested;
        // Hiding clears the world parameter and the fade, so the next picture starts its fade from
        // zero.
        if (!s_PictureShown)
        {
            SetWorldParam(15, 0.0f);
            // Without a sprite or texture the picture stays hidden, but the request stands, so the
            // next frame tries again.
            s_PictureFade = 0.0f;
        }
        else if (GetPictureSprite() == nullptr || GetPictureSprite()->m_pTexture == nullptr)
            s_PictureShown = false;
    }
    if (s_Fade.active)
        UpdateFade(gameDt, 0.0f);
}

} // namespace Vesk::hud
