#include "Client/app/LevelHud.h"

#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

LevelHud s_Calls;

void ReportMissing(const char* name)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(name).second)
        LogWarning("WARNING: The HUD has not registered <%s>: the level's call does nothing..", name);
}

// Calls the entry, or reports it and answers the empty value.
template <typename R, typename... P, typename... A>
R Call(R (*entry)(P...), const char* name, A&&... args)
{
    if (entry == nullptr)
    {
        ReportMissing(name);
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_integral_v<R> && std::is_signed_v<R> && !std::is_same_v<R, bool>)
            return R(-1);
        else
            return R{};
    }
    return entry(std::forward<A>(args)...);
}

} // namespace

void SetLevelHud(const LevelHud& calls)
{
    s_Calls = calls;
}

const LevelHud& GetLevelHud()
{
    return s_Calls;
}

namespace levelhud
{

bool IsIdle() { return Call(s_Calls.isIdle, "isIdle"); }
bool InMiniGame() { return Call(s_Calls.inMiniGame, "inMiniGame"); }
bool IsBackground() { return Call(s_Calls.isBackground, "isBackground"); }
void Process(float gameDt, float uiDt) { Call(s_Calls.process, "process", gameDt, uiDt); }
void ClearAll() { Call(s_Calls.clearAll, "clearAll"); }
bool SaveState(ISave* save) { return Call(s_Calls.saveState, "saveState", save); }
bool LoadState(ILoad* load) { return Call(s_Calls.loadState, "loadState", load); }
void OnDisplayChanged() { Call(s_Calls.onDisplayChanged, "onDisplayChanged"); }
void SetCursorMode(bool on) { Call(s_Calls.setCursorMode, "setCursorMode", on); }
void ShowGameMenu(bool open) { Call(s_Calls.showGameMenu, "showGameMenu", open); }
void StartFadeIn(uint32_t colour, IMessageListener* listener, float seconds)
{
    Call(s_Calls.startFadeIn, "startFadeIn", colour, listener, seconds);
}
void StartFadeOut(bool hold, uint32_t colour, float seconds, float delay)
{
    Call(s_Calls.startFadeOut, "startFadeOut", hold, colour, seconds, delay);
}
void StopFade() { Call(s_Calls.stopFade, "stopFade"); }
void RemoveEffects() { Call(s_Calls.removeEffects, "removeEffects"); }
void SetRedTint(float alpha) { Call(s_Calls.setRedTint, "setRedTint", alpha); }
void SetSubtitle(const char* text, bool externalOnly, float seconds)
{
    Call(s_Calls.setSubtitle, "setSubtitle", text, externalOnly, seconds);
}
void SetTipMessage(const char* text, bool modal, float seconds)
{
    Call(s_Calls.setTipMessage, "setTipMessage", text, modal, seconds);
}
void SetTipButtons(const char* text1, const char* text2, const char* text3, int32_t escapeKind, const int32_t* types)
{
    Call(s_Calls.setTipButtons, "setTipButtons", text1, text2, text3, escapeKind, types);
}
void SetTutorialHighlight(int32_t target) { Call(s_Calls.setTutorialHighlight, "setTutorialHighlight", target); }
void NotifyInstinctFound() { Call(s_Calls.notifyInstinctFound, "notifyInstinctFound"); }
const char* GetHudString(uint32_t index) { return Call(s_Calls.getHudString, "getHudString", index); }
void ShowObjectivePopup(int32_t kind, int32_t index, const char* text)
{
    Call(s_Calls.showObjectivePopup, "showObjectivePopup", kind, index, text);
}
void ShowScoreMenu(bool open) { Call(s_Calls.showScoreMenu, "showScoreMenu", open); }
void ShowStartupMenu(bool open) { Call(s_Calls.showStartupMenu, "showStartupMenu", open); }
void SetExternalCameraActive(bool active) { Call(s_Calls.setExternalCameraActive, "setExternalCameraActive", active); }
void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority, bool refresh)
{
    Call(s_Calls.setPlayerMessage, "setPlayerMessage", player, text, seconds, priority, refresh);
}
void ResetPlayerHud(int32_t player) { Call(s_Calls.resetPlayerHud, "resetPlayerHud", player); }
float GetDangerLevel(int32_t player) { return Call(s_Calls.getDangerLevel, "getDangerLevel", player); }
void SetDangerLevel(int32_t player, float level) { Call(s_Calls.setDangerLevel, "setDangerLevel", player, level); }
void SetPlayerFlash(int32_t player, float seconds) { Call(s_Calls.setPlayerFlash, "setPlayerFlash", player, seconds); }
void SetDamagePanel(float healthShowTime, float damageFlash)
{
    Call(s_Calls.setDamagePanel, "setDamagePanel", healthShowTime, damageFlash);
}
int32_t FindFlashObject(INode* node) { return Call(s_Calls.findFlashObject, "findFlashObject", node); }
void AddFlashObject(INode* node, uint32_t colour, float phase)
{
    Call(s_Calls.addFlashObject, "addFlashObject", node, colour, phase);
}
void RemoveFlashObject(INode* node) { Call(s_Calls.removeFlashObject, "removeFlashObject", node); }
void SetFlashObjectColor(int32_t index, uint32_t colour)
{
    Call(s_Calls.setFlashObjectColor, "setFlashObjectColor", index, colour);
}
void SetFlashObjectPhase(int32_t index, float phase)
{
    Call(s_Calls.setFlashObjectPhase, "setFlashObjectPhase", index, phase);
}
void MarkFlashObjectsForSave() { Call(s_Calls.markFlashObjectsForSave, "markFlashObjectsForSave"); }
void StartElectroGame(uint32_t id, BaseActor* player, int32_t pairs, float time, void* trigger)
{
    Call(s_Calls.startElectroGame, "startElectroGame", id, player, pairs, time, trigger);
}
void StopMiniGame() { Call(s_Calls.stopMiniGame, "stopMiniGame"); }

} // namespace levelhud

} // namespace Vesk::kavrel
