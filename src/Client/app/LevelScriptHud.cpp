// The "Level" script functions of the HUD's fades, effects and subtitles, the players' message
// lines, the tips with their buttons, the tutorial highlight and notifies, and the level map's
// marks and waypoint.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "Client/app/BaseTrigger.h"
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelHud.h"
#include "Client/app/LevelMap.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "UI/UIServer.h"
#include "Core/Log.h"
#include "Script/lua/lua.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Overlays are not drawn by this HUD: the call is checked and has no effect.
int SetHudOverlay(lua_State* L)
{
    CheckArgs(L, "Level.SetHudOverlay", lua_gettop(L) >= 2 ? "ss" : "s");
    lua_settop(L, 0);
    return 0;
}

int SetHudFadeIn(lua_State* L)
{
    const int n = lua_gettop(L);
    CheckArgs(L, n >= 4 ? "Level.SetHudFadeIn" : "level.SetHudFadeIn", n >= 4 ? "fiii" : "f");
    const float time = ArgFloat(L, 1);
    const uint32_t colour = n >= 4 ? ArgColor(L, 2) : kOpaqueBlack;
    lua_settop(L, 0);
    // A negative time cancels any fade.
    if (time < 0.0f)
        levelhud::StopFade();
    else
        levelhud::StartFadeIn(colour, nullptr, time);
    return 0;
}

int SetHudFadeOut(lua_State* L)
{
    const int n = lua_gettop(L);
    CheckArgs(L, n >= 4 ? "Level.SetHudFadeOut" : "level.SetHudFadeOut", n >= 4 ? "fiii" : "f");
    const float time = ArgFloat(L, 1);
    const uint32_t colour = n >= 4 ? ArgColor(L, 2) : kOpaqueBlack;
    lua_settop(L, 0);
    // Held at the colour once it is reached, with no delay.
    levelhud::StartFadeOut(true, colour, time, 0.0f);
    return 0;
}

int SetHudEffect(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetHudEffect", "sb");
    const char* name = ArgString(L, 1);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (level == nullptr || name == nullptr)
        return 0;
    uint32_t bit = 0;
    if (strcasecmp(name, "Noise") == 0)
        bit = Level::HUD_EFFECT_NOISE;
    else if (strcasecmp(name, "Lines") == 0)
        bit = Level::HUD_EFFECT_LINES;
    else if (strcasecmp(name, "Noise_Small") == 0)
        bit = Level::HUD_EFFECT_NOISE_SMALL;
    level->m_HudEffectFlags = on ? level->m_HudEffectFlags | bit : level->m_HudEffectFlags & ~bit;
    return 0;
}

int SetSubtitle(lua_State* L)
{
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.SetSubtitle", n >= 3 ? "sfb" : (n == 2 ? "sf" : "s"));
    const char* text = ArgString(L, 1);
    const float time = n >= 2 ? ArgFloat(L, 2) : 10.0f;
    const bool flag = n >= 3 && ArgBool(L, 3);
    levelhud::SetSubtitle(text, flag, time);
    lua_settop(L, 0);
    return 0;
}

// ---- Tips, tip buttons and the tutorial highlight ----

// (time, text [, modal]); a lone time removes the tip.
int SetTipMessage(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n >= 2)
        CheckArgs(L, "Level.SetTipMessage", n >= 3 ? "fsb" : "fs");
    const float time = n >= 1 ? ArgFloat(L, 1) : -1.0f;
    const char* text = n >= 2 ? ArgString(L, 2) : nullptr;
    const bool modal = n >= 3 && ArgBool(L, 3);
    levelhud::SetTipMessage(text, modal, time);
    lua_settop(L, 0);
    return 0;
}

// A button's text: the UI's local string of the id, the id itself without one; null for nil.
const char* TipButtonText(lua_State* L, int index)
{
    const char* id = lua_isnil(L, index) ? nullptr : ArgString(L, index);
    if (id == nullptr)
        return nullptr;
    const char* text =
        ui::g_sgUI != nullptr ? ui::g_sgUI->GetLocalString(ui::Server::MakeStringId(id)) : nullptr;
    return text != nullptr && text[0] != '\0' ? text : id;
}

// (text 1, text 2, text 3, escape button [, type 1, type 2, type 3]); nil texts are left out.
int SetTipButtons(lua_State* L)
{
    const int n = lua_gettop(L);
    // A nil text leaves its button out, so the texts are taken as any value here (a string
    // check would report every call that leaves one out).
    CheckArgs(L, "Level.SetTipButtons", n >= 7 ? "...nnnn" : "...n");
    const char* texts[3] = {TipButtonText(L, 1), TipButtonText(L, 2), TipButtonText(L, 3)};
    const int32_t escape = ArgInt(L, 4);
    int32_t types[3] = {2, 0, 1};
    if (n >= 7)
        for (int i = 0; i < 3; ++i)
            types[i] = ArgInt(L, 5 + i);
    levelhud::SetTipButtons(texts[0], texts[1], texts[2], escape, types);
    lua_settop(L, 0);
    return 0;
}

// (mode): up to four characters name the highlighted element; empty, nil or none clears it.
int SetTutorialMode(lua_State* L)
{
    const char* mode = lua_gettop(L) >= 1 && lua_isstring(L, 1) ? ArgString(L, 1) : nullptr;
    const uint32_t id = mode != nullptr && mode[0] != '\0' ? ArgFourCC(L, 1) : kNone;
    lua_settop(L, 0);
    levelhud::SetTutorialHighlight(id == kNone ? -1 : int32_t(id));
    return 0;
}

int SetTutorialNotify(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetTutorialNotify", "sb");
    const char* name = ArgString(L, 1);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (level != nullptr && name != nullptr && std::strcmp(name, "TUTORIAL_WALL_WEAPON_RAISE") == 0)
        level->m_TutorialNotifyMask =
            on ? level->m_TutorialNotifyMask | 1u : level->m_TutorialNotifyMask & ~1u;
    return 0;
}

int SetPlayerMessage(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.SetPlayerMessage", n >= 4 ? "usfn" : (n == 3 ? "usf" : "us"));
    BaseActor* actor = ActorArg(L, 1, level);
    const char* text = ArgString(L, 2);
    const float time = n >= 3 ? ArgFloat(L, 3) : 6.0f;
    const int32_t priority = n >= 4 ? ArgInt(L, 4) : 100;
    const int32_t player = actor != nullptr ? level->GetPlayerIndex(actor) : -1;
    if (player >= 0)
        levelhud::SetPlayerMessage(player, text != nullptr ? text : "", time, priority, false);
    lua_settop(L, 0);
    return 0;
}

int SetMapMarker(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetMapMarker", "ifff");
    const int32_t floor = ArgInt(L, 1);
    const Vector3 position(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    lua_settop(L, 0);
    // A floor the map does not have is refused with a warning.
    if (level != nullptr && level->m_Map != nullptr)
        level->m_Map->SetTarget(position, floor);
    return 0;
}

int EnableMapMark(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableMapMark", "sb");
    const uint32_t id = ArgFourCC(L, 1);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (level != nullptr && level->m_Map != nullptr && id != kNone)
        level->m_Map->EnableMark(id, on);
    return 0;
}

int EnableSenseMark(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableSenseMark", "sb");
    const uint32_t id = ArgFourCC(L, 1);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (level != nullptr && level->m_Map != nullptr && id != kNone)
        level->m_Map->EnableSenseMark(id, on);
    return 0;
}

// The level flag of a running message timer.
constexpr uint32_t kMessageTimerFlag = 1u << 11;

int StartMessageTimer(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.StartMessageTimer", "sf");
    const char* text = ArgString(L, 1);
    const float time = ArgFloat(L, 2);
    if (level == nullptr)
        return lua_settop(L, 0), 0;
    if (time < 0.0001f)
    {
        level->m_Flags &= ~kMessageTimerFlag;
        return lua_settop(L, 0), 0;
    }
    const BaseActor* player = CharacterOf(level->GetPlayer());
    if (player == nullptr || !Characters().IsDisabled(*player))
    {
        level->m_MessageTimerText = text != nullptr ? text : "";
        level->m_MessageTimerTime = time;
        level->m_Flags |= kMessageTimerFlag;
    }
    lua_settop(L, 0);
    return 0;
}

int NotifyInstinctFound(lua_State* L)
{
    lua_settop(L, 0);
    levelhud::NotifyInstinctFound();
    return 0;
}

// ---- The HUD's mini-games: the circuit game and the stop of any mini-game ----

int StartElectroGame(lua_State* L)
{
    Level* level = LevelOf(L);
    const bool named = lua_gettop(L) >= 4;
    CheckArgs(L, "Level.StartElectroGame", named ? "sifs" : "sif");
    const uint32_t id = ArgFourCC(L, 1);
    const int32_t pairs = ArgInt(L, 2);
    const float time = std::max(ArgFloat(L, 3), 5.0f);
    const char* name = named ? ArgString(L, 4) : nullptr;
    lua_settop(L, 0);
    BaseTrigger* trigger = nullptr;
    if (level != nullptr && name != nullptr)
    {
        for (int32_t i = 0; i < level->m_NumTriggers && trigger == nullptr; ++i)
            if (level->m_Triggers[i] != nullptr && std::strcmp(level->m_Triggers[i]->m_Name, name) == 0)
                trigger = level->m_Triggers[i];
        if (trigger == nullptr)
            LogPrintf("WARNING: Failed to find trigger <%s>..", name);
    }
    BaseActor* player = level != nullptr ? CharacterOf(level->GetPlayer()) : nullptr;
    const LevelControl* control = player != nullptr ? level->GetActorControl(player) : nullptr;
    if (player == nullptr || !levelhud::IsIdle() ||
        (control != nullptr && !control->CanPerformAction(0x434F4D4Eu, trigger))) // 'COMN'
        return PushBool(L, false);
    levelhud::StartElectroGame(id, player, pairs, time, trigger);
    return PushBool(L, levelhud::InMiniGame());
}

int StopLockPicker(lua_State* L)
{
    lua_settop(L, 0);
    levelhud::StopMiniGame();
    return 0;
}

const ScriptFunctionList kHudFunctions[] = {
    {"StartElectroGame", StartElectroGame},
    {"StopLockPicker", StopLockPicker},
    {"SetHudOverlay", SetHudOverlay},
    {"SetHudFadeIn", SetHudFadeIn},
    {"SetHudEffect", SetHudEffect},
    {"SetSubtitle", SetSubtitle},
    {"SetTutorialNotify", SetTutorialNotify},
    {"SetPlayerMessage", SetPlayerMessage},
    {"SetMapMarker", SetMapMarker},
    {"EnableMapMark", EnableMapMark},
    {"EnableSenseMark", EnableSenseMark},
    // The tips, their buttons and the tutorial highlight.
    {"SetTipMessage", SetTipMessage},
    {"SetTipButtons", SetTipButtons},
    {"SetTutorialMode", SetTutorialMode},
    // Fades out, the message timer and the instinct indicator.
    {"SetHudFadeOut", SetHudFadeOut},
    {"StartMessageTimer", StartMessageTimer},
    {"NotifyInstinctFound", NotifyInstinctFound},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* HudFunctions()
{
    return kHudFunctions;
}

} // namespace Vesk::kavrel::levelscript
