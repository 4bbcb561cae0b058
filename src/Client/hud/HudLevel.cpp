// The HUD's side of what the level and the application ask of it.
#include "Client/app/LevelHud.h"
#include "Client/app/Level.h"
#include "Client/hud/Hud.h"

namespace Vesk::hud
{

// Fills one table of calls through which the level reads and drives the HUD, then passes it to
// SetLevelHud. Some entries are HUD functions taken as they are; the others are small lambdas that
// read or write the HUD's shared state directly. The lambdas that take a player or flash object
// index check it before they touch an array, and the equal player limits asserted here keep both
// sides' indices in step.
static_assert(player::MAX_PLAYERS == kavrel::Level::MAX_PLAYERS, "one panel for each of the level's players");

namespace
{

bool ValidPlayer(int32_t player)
{
    return player >= 0 && player < player::MAX_PLAYERS;
}

} // namespace

void RegisterWithLevel()
{
    kavrel::LevelHud calls;
    // The state is read when the level calls, not when the table is filled, so the answer follows
    // later state changes.
    calls.isIdle = [] { return s_State == HUD_STATE_IDLE; };
    calls.inMiniGame = [] { return s_State == HUD_STATE_MINIGAME; };
    calls.isBackground = [] { return s_State == HUD_STATE_BACKGROUND; };
    calls.process = Process;
    calls.clearAll = ClearAll;
    calls.saveState = SaveState;
    calls.loadState = LoadState;
    calls.onDisplayChanged = OnDisplayChanged;
    calls.setCursorMode = SetCursorMode;
    calls.showGameMenu = ShowGameMenu;
    calls.startFadeIn = StartFadeIn;
    calls.startFadeOut = StartFadeOut;
    calls.stopFade = StopFade;
    calls.removeEffects = RemoveEffects;
    calls.setRedTint = [](float alpha) { s_RedTint = alpha; };
    calls.setSubtitle = SetSubtitle;
    calls.setTipMessage = SetTipMessage;
    calls.setTipButtons = SetTipButtons;
    calls.setTutorialHighlight = SetTutorialHighlight;
    calls.notifyInstinctFound = NotifyInstinctFound;
    calls.getHudString = GetHudString;
    calls.showObjectivePopup = ShowObjectivePopup;
    calls.showScoreMenu = ShowScoreMenu;
    calls.showStartupMenu = ShowStartupMenu;
    calls.setExternalCameraActive = SetExternalCameraActive;
    calls.setPlayerMessage = SetPlayerMessage;
    calls.resetPlayerHud = ResetPlayerHud;
    // An invalid player reads as no danger, and the setters below ignore one, so callers need no
    // check of their own.
    calls.getDangerLevel = [](int32_t player) { return ValidPlayer(player) ? s_PlayerHud[player].dangerLevel : 0.0f; };
    calls.setDangerLevel = [](int32_t player, float level)
    {
        if (ValidPlayer(player))
            s_PlayerHud[player].dangerLevel = level;
    };
    calls.setPlayerFlash = [](int32_t player, float seconds)
    {
        if (ValidPlayer(player))
            s_PlayerHud[player].flashTime = seconds;
    };
    calls.setDamagePanel = [](float healthShowTime, float damageFlash)
    {
        s_HealthShowTime = healthShowTime;
        s_DamageFlash = damageFlash;
    };
    calls.findFlashObject = FindFlashObject;
    calls.addFlashObject = AddFlashObject;
    calls.removeFlashObject = RemoveFlashObject;
    calls.setFlashObjectColor = SetFlashObjectColor;
    calls.setFlashObjectPhase = [](int32_t index, float phase)
    {
        // The index may be -1 or past the end; such a call changes nothing.
        if (index >= 0 && index < MAX_FLASH_OBJECTS)
            s_FlashObjects[index].phase = phase;
    };
    calls.markFlashObjectsForSave = MarkFlashObjectsForSave;
    calls.startElectroGame = StartElectroGame;
    calls.stopMiniGame = StopMiniGame;
    // The table is handed over last, once its entries are set.
    kavrel::SetLevelHud(calls);
}

} // namespace Vesk::hud
