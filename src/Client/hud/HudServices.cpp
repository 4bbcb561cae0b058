// The HUD's services for game code: the screen fade, the timed objective filter, the flash list of
// highlighted scene nodes, the per-player message records, the HUD strings and sounds, the window
// list, the full-screen sprite request and the small state accessors.
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudUtils.h"

#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/BufString.h"
#include "Core/RootServer.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"
#include "World/INode.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::hud
{

// There is one fade at a time; starting another overwrites it, and a listener still waiting is
// dropped without a message.
FadeState s_Fade;
// The first s_NumFlashObjects entries are in use, without gaps; RemoveFlashObject keeps it so.
FlashObject s_FlashObjects[MAX_FLASH_OBJECTS];
int32_t s_NumFlashObjects = 0;
PlayerHud s_PlayerHud[player::MAX_PLAYERS];
bool s_ObjectiveFilterActive = false;
float s_ObjectiveFilterTime = 0.0f;
// The sign matters: a positive strength drives parameter 16 and clears 15 at the end, a negative
// one clears 15 at the start.
float s_ObjectiveFilterStrength = 0.0f;
float s_InstinctFound = 0.0f;
ui::Sprite* s_FullScreenSprite = nullptr;
// A request waiting for its second call. The pointer is kept, not the text, so the name must stay
// valid until then.
const char* s_PendingFullScreenSprite = nullptr;

namespace
{
// The links are stored in the windows themselves, and the tail is the top window.
ListStructContainer g_Windows;
// Owns its effects: RemoveEffects deletes them.
ListStructContainer g_Effects;
// The empty-name marker of a request to clear the full-screen sprite.
const char kNoSprite[] = "";
} // namespace

// The host supplies these callbacks, and any may be absent; here that means no active level, and
// the world helpers below then do nothing.
kavrel::Level* GetActiveLevel()
{
    return s_Host.activeLevel != nullptr ? s_Host.activeLevel() : nullptr;
}

void PostAppCommand(uint32_t code, int32_t arg)
{
    if (s_Host.postCommand != nullptr)
        s_Host.postCommand(code, arg);
}

bool IsUsingPad()
{
    return s_Host.usingPad != nullptr && s_Host.usingPad();
}

IWorld* GetActiveWorld()
{
    kavrel::Level* level = GetActiveLevel();
    return level != nullptr ? level->GetWorld() : nullptr;
}

void SetWorldParam(int32_t number, float value)
{
    if (IWorld* world = GetActiveWorld())
        world->SetParam(number, value);
}

void SetWorldParam4(int32_t number, float a, float b, float c, float d)
{
    const float v[4] = {a, b, c, d};
    if (IWorld* world = GetActiveWorld())
        world->SetParamPointer(number, v);
}

void SetWorldTexture(int32_t number, Texture* texture)
{
    if (IWorld* world = GetActiveWorld())
        world->SetParamPointer(number, texture);
}

bool IsInstinctOn()
{
    IWorld* world = GetActiveWorld();
    if (world == nullptr)
        return false;
    uint32_t word = 0;
    // The parameter is received as raw bits in word and turned into a float by memcpy, which
    // avoids reading an integer object as a float.
    world->GetParam(17, reinterpret_cast<float*>(&word));
    float asFloat = 0.0f;
    std::memcpy(&asFloat, &word, sizeof(asFloat));
    // The world writes the switch as a float of its number.
    return asFloat != 0.0f;
}

// Resets the HUD's own state without writing any world parameter. The fade's listener gets no
// message.
void ResetServices()
{
    StopFade();
    s_ObjectiveFilterActive = false;
    s_ObjectiveFilterTime = 0.0f;
    s_NumFlashObjects = 0;
    for (FlashObject& f : s_FlashObjects)
        f = FlashObject();
    s_InstinctFound = 0.0f;
}

// ---- Fade ----

void StartFadeIn(uint32_t colour, IMessageListener* listener, float seconds)
{
    // A fade-in counts elapsed up from 0 to the duration. The cover is 1 - elapsed / duration, so
    // it starts full and thins out.
    s_Fade.elapsed = 0.0f;
    s_Fade.duration = seconds;
    s_Fade.active = true;
    s_Fade.fadeOut = false;
    s_Fade.hold = false;
    s_Fade.colour = colour;
    s_Fade.listener = listener;
}

void StartFadeOut(bool hold, uint32_t colour, float seconds, float delay)
{
    // A fade-out starts at the full duration and counts down, so the same formula in UpdateFade
    // begins at no cover and ends at full.
    s_Fade.elapsed = seconds;
    s_Fade.duration = seconds;
    s_Fade.active = true;
    s_Fade.fadeOut = true;
    s_Fade.delay = delay;
    // With hold the fade stays active after its end, and the full cover is drawn until another
    // fade or StopFade replaces it.
    s_Fade.hold = hold;
    s_Fade.colour = colour;
    s_Fade.listener = nullptr;
}

void StopFade()
{
    s_Fade = FadeState();
}

// Advances the fade and then draws its cover, so the frame in which it ends is still drawn.
void UpdateFade(float dt, float letterbox)
{
    if (!s_Fade.active)
        return;
    auto tell = [](uint32_t first)
    {
        IMessageListener* listener = s_Fade.listener;
        // Cleared before the call, so the message is sent once, and a listener that starts a new
        // fade from OnMessage does not have its new registration wiped afterwards.
        s_Fade.listener = nullptr;
        if (listener != nullptr)
            listener->OnMessage(kMessageFadeEnded, reinterpret_cast<void*>(uintptr_t(first)), 0);
    };
    if (!s_Fade.fadeOut)
    {
        s_Fade.elapsed += dt;
        if (s_Fade.elapsed > s_Fade.duration)
        {
            s_Fade.active = false;
            s_Fade.elapsed = s_Fade.duration;
            tell(1);
        }
    }
    else if (s_Fade.delay > 0.0f)
        s_Fade.delay -= dt;
    else
    {
        s_Fade.elapsed -= dt;
        if (s_Fade.elapsed < 0.0f)
        {
            // Without hold this frame draws the full cover for the last time.
            if (!s_Fade.hold)
                s_Fade.active = false;
            s_Fade.elapsed = 0.0f;
            tell(0);
        }
    }
    // A zero duration is a finished fade: nothing of it is left to cover.
    const float left = s_Fade.duration > 0.0f ? 1.0f - s_Fade.elapsed / s_Fade.duration : 0.0f;
    // The colour's own alpha is the strongest cover: at 0.5 of 2 seconds with alpha 255, 0.75 *
    // 255 gives 191.
    const auto alpha = uint32_t(std::clamp(left * float(s_Fade.colour >> 24), 0.0f, 255.0f));
    const uint32_t colour = alpha << 24 | (s_Fade.colour & 0xFFFFFFu);
    // Tested after the time has advanced, so a fade still ends and tells its listener when there
    // is no UI.
    if (ui::g_sgUI == nullptr)
        return;
    const float w = float(s_ScreenWidth), h = float(s_ScreenHeight);
    // The letterbox is the share of the height left free at the top and bottom: 0.1 on 720 lines
    // covers 72 to 648.
    if (letterbox > 0.0f)
        draw::Rect(ui::g_sgUI, 0.0f, h * letterbox, w, h * (1.0f - letterbox), colour);
    else
        draw::Rect(ui::g_sgUI, 0.0f, 0.0f, w, h, colour);
}

// ---- Objective filter ----

void StartScreenFilter(Texture* texture, float seconds, float strength)
{
    VESK_HUD_CHECK(seconds >= 0.0f, "fSeconds >= 0.0f");
    // A null texture means the default objective filter. If that is missing too, or there is no
    // world, a running filter is left untouched.
    if (texture == nullptr)
        texture = s_FilterObjective;
    if (texture == nullptr || GetActiveWorld() == nullptr)
        return;
    s_ObjectiveFilterTime = seconds;
    s_ObjectiveFilterStrength = strength;
    s_ObjectiveFilterActive = true;
    SetWorldTexture(4, texture);
    SetWorldParam(5, 1.0f);
    SetWorldParam(3, 1.0f);
    if (strength < 0.0f)
        SetWorldParam(15, 0.0f);
}

void UpdateObjectiveFilter(float dt)
{
    // Without a world the countdown waits, so the closing parameter writes are not lost.
    if (!s_ObjectiveFilterActive || GetActiveWorld() == nullptr)
        return;
    VESK_HUD_CHECK(s_FilterObjective != nullptr, "s_FilterObjective != NULL");
    s_ObjectiveFilterTime -= dt;
    if (s_ObjectiveFilterTime < 0.0f)
    {
        s_ObjectiveFilterTime = 0.0f;
        s_ObjectiveFilterActive = false;
        SetWorldParam(5, 0.0f);
        SetWorldTexture(4, nullptr);
        if (s_ObjectiveFilterStrength > 0.0f)
            SetWorldParam(15, 0.0f);
        return;
    }
    // Full strength until the last second, then a linear fade: 0.4 seconds left give 0.4.
    const float f = std::min(s_ObjectiveFilterTime, 1.0f);
    SetWorldParam(5, f);
    if (s_ObjectiveFilterStrength > 0.0f)
        SetWorldParam4(16, 1.0f, 1.0f, 1.0f, f * s_ObjectiveFilterStrength);
}

// ---- Flash list ----

void AddFlashObject(INode* node, uint32_t colour, float phase)
{
    // A full list reports and drops the request. Duplicates are not looked for, so a node added
    // twice has two entries, and RemoveFlashObject takes out one per call.
    if (!VESK_HUD_CHECK(s_NumFlashObjects < MAX_FLASH_OBJECTS, "s_NumFlashObjects < MAX_FLASH_OBJECTS"))
        return;
    FlashObject& f = s_FlashObjects[s_NumFlashObjects++];
    f.colour = colour & 0xFFFFFFu;
    f.phase = phase;
    // Not owned, and used every frame by UpdateFlashObjects, so the node must be removed from the
    // list before it is destroyed.
    f.node = node;
}

void RemoveFlashObject(INode* node)
{
    const int32_t i = FindFlashObject(node);
    if (i < 0)
        return;
    // The last entry fills the gap, which changes the order: an index obtained from
    // FindFlashObject is not valid after a removal. The freed slot is then cleared so that it
    // keeps no node pointer.
    s_FlashObjects[i] = s_FlashObjects[--s_NumFlashObjects];
    s_FlashObjects[s_NumFlashObjects] = FlashObject();
}

// Returns the first match, or -1, which SetFlashObjectColor rejects.
int32_t FindFlashObject(INode* node)
{
    for (int32_t i = 0; i < s_NumFlashObjects; ++i)
        if (s_FlashObjects[i].node == node)
            return i;
    return -1;
}

void SetFlashObjectColor(int32_t index, uint32_t colour)
{
    if (VESK_HUD_CHECK(index >= 0 && index < s_NumFlashObjects, "index >= 0 && index < s_NumFlashObjects"))
        s_FlashObjects[index].colour = colour & 0xFFFFFFu;
}

void MarkFlashObjectsForSave()
{
    for (int32_t i = 0; i < s_NumFlashObjects; ++i)
        if (INode* node = s_FlashObjects[i].node; node != nullptr && !node->IsClassID(2))
            node->m_INodeFlags |= 0x10u;
}

void UpdateFlashObjects(float dt)
{
    IWorld* world = GetActiveWorld();
    for (int32_t i = 0; i < s_NumFlashObjects; ++i)
    {
        FlashObject& f = s_FlashObjects[i];
        // The phase runs on while the node is not drawn, so its pulse does not depend on
        // visibility.
        f.phase += 3.0f * dt;
        if (world == nullptr || f.node == nullptr || !f.node->IsClassID(NODE_CLASSID_VMF) ||
            !static_cast<const VmfNode*>(f.node)->IsDrawnThisFrame())
            continue;
        // The pulse darkens the colour, while the alpha stays full: 0xFF8000 at s = 0.5 becomes
        // red 127, green 64, blue 0.
        const float s = std::fabs(std::sin(f.phase));
        const auto r = uint32_t(float((f.colour >> 16) & 0xFF) * s);
        const auto g = uint32_t(float((f.colour >> 8) & 0xFF) * s);
        const auto b = uint32_t(float(f.colour & 0xFF) * s);
        f.node->m_HighlightColor = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

// ---- The instinct-found indicator ----

namespace
{
float g_InstinctFoundPhase = 0.0f;
} // namespace

// Restarts the indicator at full strength, even if an earlier one is still fading.
void NotifyInstinctFound()
{
    s_InstinctFound = 1.0f;
    g_InstinctFoundPhase = 0.0f;
}

void UpdateInstinctFound(float dt)
{
    if (s_InstinctFound <= 0.0f)
        return;
    // Takes four seconds from 1 to 0. This runs before the UI and screen tests, so the indicator
    // also expires when it cannot be drawn.
    s_InstinctFound = std::max(0.0f, s_InstinctFound - 0.25f * dt);
    g_InstinctFoundPhase += dt;
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || s_InstinctFound <= 0.0f || s_ScreenWidth <= 0 || s_ScreenHeight <= 0)
        return;
    // Two beats a second, as strong as the indicator, in a band along the screen's four edges.
    const float beat = 0.5f + 0.5f * std::sin(g_InstinctFoundPhase * 4.0f * 3.14159265f);
    // The peak alpha is 160: a strength of 0.5 at the top of a beat gives 80.
    const auto alpha = uint32_t(std::clamp(s_InstinctFound * beat, 0.0f, 1.0f) * 160.0f);
    const uint32_t colour = alpha << 24 | 0x00C8E6FFu;
    const float w = float(s_ScreenWidth), h = float(s_ScreenHeight), band = 0.025f * h;
    ui->DrawRect(0.0f, 0.0f, w, band, colour);
    ui->DrawRect(0.0f, h - band, w, h, colour);
    // The side bands lie between the top and bottom ones, so the translucent corners are not
    // blended twice.
    ui->DrawRect(0.0f, band, band, h - band, colour);
    ui->DrawRect(w - band, band, w, h - band, colour);
}

// ---- Per-player records ----

void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority, bool refresh)
{
    // The unsigned comparison rejects negative indices as well as those that are too large.
    if (uint32_t(player) >= uint32_t(player::MAX_PLAYERS))
        return;
    if (text == nullptr)
        text = "";
    PlayerHud& p = s_PlayerHud[player];
    // The priority is one unsigned byte, stored and compared alike: 128 and above block the lower
    // ones as 100 blocks 64.
    const auto newPriority = uint8_t(priority);
    // Priorities count only while a text is standing. A lower one is refused, an equal or higher
    // one replaces it, and an empty text that gets through clears the message.
    if (p.text[0] != '\0')
    {
        if (uint8_t(p.priority) > newPriority)
            return;
        // The same text again just extends its time and takes the new priority; fade is kept, so
        // the message does not start over.
        if (refresh && std::strcmp(p.text, text) == 0)
        {
            p.priority = int8_t(newPriority);
            p.timeLeft = seconds;
            return;
        }
    }
    SafeStrCopy(p.text, text, kPlayerTextSize - 1);
    p.timeLeft = seconds;
    p.fade = 0.0f;
    p.priority = int8_t(newPriority);
}

void ResetPlayerHud(int32_t playerIndex)
{
    if (!VESK_HUD_CHECK(playerIndex >= 0 && playerIndex < player::MAX_PLAYERS,
                        "playerIndex >= 0 && playerIndex < player::MAX_PLAYERS"))
        return;
    PlayerHud& p = s_PlayerHud[playerIndex];
    p.timeLeft = 0.0f;
    p.flashTime = -12.0f;
    p.dangerLevel = 0.0f;
    // An empty text is what marks the record as free, so the old priority left in it no longer
    // blocks anything.
    p.text[0] = '\0';
}

// Goes further than ResetPlayerHud: it covers all players and also clears fade and icon.
void ResetPlayerMessages()
{
    for (PlayerHud& p : s_PlayerHud)
    {
        p.fade = 0.0f;
        p.timeLeft = 0.0f;
        p.flashTime = -12.0f;
        p.icon = nullptr;
        p.dangerLevel = 0.0f;
        p.text[0] = '\0';
    }
}

// ---- Strings and sounds ----

const char* GetHudString(uint32_t st)
{
    // Never returns null: a bad index, an absent table and an empty slot all give an empty string.
    // The index is checked first, so a bad one is reported even without a table.
    if (!VESK_HUD_CHECK(st < HUD_NUM_STRINGS, "st < HUD_NUM_STRINGS") || s_Strings == nullptr)
        return "";
    return s_Strings[st] != nullptr ? s_Strings[st] : "";
}

void PlayHudSound(int32_t soundId)
{
    // A negative id is ignored without a report, while one past the end is reported; both leave
    // before the table is read.
    if (!VESK_HUD_CHECK(soundId < HUD_NUM_SOUNDS, "soundId < HUD_NUM_SOUNDS") || soundId < 0)
        return;
    if (s_Sounds[soundId] != -1 && g_sgSoundMgr != nullptr)
        g_sgSoundMgr->PlayEffect(SoundEffectId(s_Sounds[soundId]), nullptr);
}

// Takes the effect id itself, not an index into s_Sounds as PlayHudSound does.
void PlayUiSound(int32_t effectId)
{
    if (effectId == -1)
        return;
    if (VESK_HUD_CHECK(g_sgSoundMgr != nullptr, "pSound"))
        g_sgSoundMgr->PlayEffect(SoundEffectId(effectId), nullptr);
}

void StopHeartSound()
{
    if (s_HeartSound != -1 && g_sgSoundMgr != nullptr)
        g_sgSoundMgr->StopEffect(SoundEffectHandle(s_HeartSound));
    // Forgotten even when there is no sound manager, so a second call does nothing.
    s_HeartSound = -1;
}

// ---- Windows ----

ListStructContainer& GetWindowList()
{
    return g_Windows;
}

// Adds the window on top without calling its Open. It must not be in the list already, since it
// has one pair of links.
void OpenWindow(IHudWindow* window)
{
    if (window != nullptr)
        g_Windows.AddTail(window);
}

IHudWindow* GetTopWindow()
{
    // Null when no window is open.
    return static_cast<IHudWindow*>(g_Windows.EndIt);
}

void CloseWindow(IHudWindow* window)
{
    if (window == nullptr)
        return;
    // Close is called for any window given, even one that is not in the list, and while a listed
    // one is still linked.
    window->Close();
    // Only a window of the list is unlinked; another one's links are not ours to touch.
    for (ListStruct* l = g_Windows.BeginIt; l != nullptr; l = l->NextIt)
        if (l == window)
        {
            g_Windows.Remove(window);
            // The links just cleared are the ones the loop would follow, so it returns at once.
            window->NextIt = window->PrevIt = nullptr;
            return;
        }
}

// Empties the list without closing or deleting the windows; their links are cleared so that they
// can be opened again.
void ForgetWindows()
{
    for (ListStruct* l = g_Windows.BeginIt; l != nullptr;)
    {
        ListStruct* next = l->NextIt;
        l->NextIt = l->PrevIt = nullptr;
        l = next;
    }
    g_Windows.BeginIt = g_Windows.EndIt = nullptr;
}

// ---- Other ----

bool IsCursorMode()
{
    return s_CursorMode;
}

int32_t GetMapTab()
{
    return map::Tab;
}

void SetAIAlertValue(float value)
{
    s_AIAlertValue = value;
}

// Works in two calls. The first stores the name and returns true; a second call with the same
// pointer carries the request out. Addresses are compared, not text, so an equal name at another
// address just replaces the request.
bool SetFullScreenSprite(const char* name)
{
    if (s_PendingFullScreenSprite != nullptr && name == s_PendingFullScreenSprite)
    {
        s_PendingFullScreenSprite = nullptr;
        if (name == nullptr || name[0] == '\0')
        {
            s_FullScreenSprite = nullptr;
            return true;
        }
        // The request is already used up here, and the current sprite stays in place.
        if (s_HudSprites == nullptr)
            return false;
        // A name that is not found also removes the previous sprite, and the call returns false.
        s_FullScreenSprite = s_HudSprites->FindSprite(name);
        return s_FullScreenSprite != nullptr;
    }
    // A null name is stored as the marker, because a null pointer here means that no request is
    // waiting.
    s_PendingFullScreenSprite = name != nullptr ? name : kNoSprite;
    return true;
}

// The list takes ownership, so the effect must come from new and must not be deleted by the
// caller.
void AddEffect(HudEffect* effect)
{
    if (effect != nullptr)
        g_Effects.AddTail(effect);
}

void RemoveEffects()
{
    for (ListStruct* l = g_Effects.BeginIt; l != nullptr;)
    {
        // Read before the delete, which destroys the link along with the effect.
        ListStruct* next = l->NextIt;
        delete static_cast<HudEffect*>(l);
        l = next;
    }
    g_Effects.BeginIt = g_Effects.EndIt = nullptr;
}

void SetLevelIndicator(int32_t index, bool on)
{
    (void)index;
    (void)on;
}

} // namespace Vesk::hud
