/*
 * Forwards the level's requests to whichever HUD is registered at that moment, so the level does
 * not depend on a HUD being there. Each function in levelhud passes a member pointer of IGameHud,
 * a name for the log and its own arguments to the Call template. Call looks the HUD up afresh and
 * either invokes the member or hands the name to ReportMissing and returns a fallback chosen by
 * the return type. The only state kept here is the set of names already reported; requests made
 * without a HUD are neither queued nor replayed.
 */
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

// Names are compared by their text, as std::string, not by pointer. A name's first insert succeeds
// and logs; later inserts find it present and stay silent, so a call made each frame, such as
// Process, gives one line for the whole run.
void ReportMissing(const char* name)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    // Held through both the insert and the log call, so two threads reporting the same name cannot
    // both see it as new.
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(name).second)
        LogWarning("WARNING: The HUD has not registered: the level's call <%s> does nothing.", name);
}

// Calls the registered HUD, or reports the call and answers the empty value: no mode of the HUD
// that the level asks about, false, null, -1 or 0.
template <typename M, typename... A>
auto Call(M entry, const char* name, A&&... args)
{
    using R = std::invoke_result_t<M, IGameHud&, A...>;
    // Looked up on every call and not cached, so a HUD that registers later is used from the next
    // call on.
    IGameHud* hud = FindGameHud();
    if (hud == nullptr)
    {
        ReportMissing(name);
        // The branch is picked at compile time, as the returns differ in type. HudScreen needs its
        // own case because R{} would give whichever screen has the value 0. Signed integers give
        // -1, which no valid index equals, while bool, float and pointers fall through to R{}:
        // false, 0.0f and null.
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_same_v<R, HudScreen>)
            return HudScreen::Other;
        else if constexpr (std::is_integral_v<R> && std::is_signed_v<R> && !std::is_same_v<R, bool>)
            return R(-1);
        else
            return R{};
    }
    return (hud->*entry)(std::forward<A>(args)...);
}

} // namespace

namespace levelhud
{

// The member pointer fixes the type of Call's first parameter, so an overloaded IGameHud member
// would not deduce here. Default arguments do not apply through such a pointer either, so every
// argument is passed.
bool Start(const char* uiFile) { return Call(&IGameHud::Start, "Start", uiFile); }
void StopHeartSound() { Call(&IGameHud::StopHeartSound, "StopHeartSound"); }
void Shut() { Call(&IGameHud::Shut, "Shut"); }
// Asks for the same Screen member as InMiniGame but under its own name, so each is reported
// separately. Without a HUD the answer is HudScreen::Other, which makes both false.
bool IsIdle() { return Call(&IGameHud::Screen, "IsIdle") == HudScreen::Idle; }
bool InMiniGame() { return Call(&IGameHud::Screen, "InMiniGame") == HudScreen::MiniGame; }
bool IsBackground() { return Call(&IGameHud::IsBackground, "IsBackground"); }
void Process(float gameDt, float uiDt) { Call(&IGameHud::Process, "Process", gameDt, uiDt); }
void ClearAll() { Call(&IGameHud::ClearAll, "ClearAll"); }
bool SaveState(ISave* save) { return Call(&IGameHud::SaveState, "SaveState", save); }
bool LoadState(ILoad* load) { return Call(&IGameHud::LoadState, "LoadState", load); }
void OnDisplayChanged() { Call(&IGameHud::OnDisplayChanged, "OnDisplayChanged"); }
void SetCursorMode(bool on) { Call(&IGameHud::SetCursorMode, "SetCursorMode", on); }
void ShowGameMenu(bool open) { Call(&IGameHud::ShowGameMenu, "ShowGameMenu", open); }
// Without a HUD the listener is dropped and gets no message from here.
void StartFadeIn(uint32_t colour, IMessageListener* listener, float seconds)
{
    Call(&IGameHud::StartFadeIn, "StartFadeIn", colour, listener, seconds);
}
void StartFadeOut(bool hold, uint32_t colour, float seconds, float delay)
{
    Call(&IGameHud::StartFadeOut, "StartFadeOut", hold, colour, seconds, delay);
}
void StopFade() { Call(&IGameHud::StopFade, "StopFade"); }
void RemoveEffects() { Call(&IGameHud::RemoveEffects, "RemoveEffects"); }
void SetRedTint(float alpha) { Call(&IGameHud::SetRedTint, "SetRedTint", alpha); }
void SetSubtitle(const char* text, bool externalOnly, float seconds)
{
    Call(&IGameHud::SetSubtitle, "SetSubtitle", text, externalOnly, seconds);
}
void SetTipMessage(const char* text, bool modal, float seconds)
{
    Call(&IGameHud::SetTipMessage, "SetTipMessage", text, modal, seconds);
}
void SetTipButtons(const char* text1, const char* text2, const char* text3, int32_t escapeKind, const int32_t* types)
{
    Call(&IGameHud::SetTipButtons, "SetTipButtons", text1, text2, text3, escapeKind, types);
}
void SetTutorialHighlight(int32_t target) { Call(&IGameHud::SetTutorialHighlight, "SetTutorialHighlight", target); }
void NotifyInstinctFound() { Call(&IGameHud::NotifyInstinctFound, "NotifyInstinctFound"); }
// Null without a HUD, so the result needs a check before it is used as text.
const char* GetHudString(uint32_t index) { return Call(&IGameHud::GetHudString, "GetHudString", index); }
void ShowObjectivePopup(int32_t kind, int32_t index, const char* text)
{
    Call(&IGameHud::ShowObjectivePopup, "ShowObjectivePopup", kind, index, text);
}
void ShowScoreMenu(bool open) { Call(&IGameHud::ShowScoreMenu, "ShowScoreMenu", open); }
void ShowStartupMenu(bool open) { Call(&IGameHud::ShowStartupMenu, "ShowStartupMenu", open); }
void SetExternalCameraActive(bool active) { Call(&IGameHud::SetExternalCameraActive, "SetExternalCameraActive", active); }
void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority, bool refresh)
{
    Call(&IGameHud::SetPlayerMessage, "SetPlayerMessage", player, text, seconds, priority, refresh);
}
void ResetPlayerHud(int32_t player) { Call(&IGameHud::ResetPlayerHud, "ResetPlayerHud", player); }
float GetDangerLevel(int32_t player) { return Call(&IGameHud::GetDangerLevel, "GetDangerLevel", player); }
// A level set before a HUD registers is lost: GetDangerLevel still answers 0 then.
void SetDangerLevel(int32_t player, float level) { Call(&IGameHud::SetDangerLevel, "SetDangerLevel", player, level); }
void SetPlayerFlash(int32_t player, float seconds) { Call(&IGameHud::SetPlayerFlash, "SetPlayerFlash", player, seconds); }
void SetDamagePanel(float healthShowTime, float damageFlash)
{
    Call(&IGameHud::SetDamagePanel, "SetDamagePanel", healthShowTime, damageFlash);
}
int32_t FindFlashObject(INode* node) { return Call(&IGameHud::FindFlashObject, "FindFlashObject", node); }
void AddFlashObject(INode* node, uint32_t colour, float phase)
{
    Call(&IGameHud::AddFlashObject, "AddFlashObject", node, colour, phase);
}
void RemoveFlashObject(INode* node) { Call(&IGameHud::RemoveFlashObject, "RemoveFlashObject", node); }
// The index goes to the HUD unchanged, including a -1 from FindFlashObject.
void SetFlashObjectColor(int32_t index, uint32_t colour)
{
    Call(&IGameHud::SetFlashObjectColor, "SetFlashObjectColor", index, colour);
}
void SetFlashObjectPhase(int32_t index, float phase)
{
    Call(&IGameHud::SetFlashObjectPhase, "SetFlashObjectPhase", index, phase);
}
void MarkFlashObjectsForSave() { Call(&IGameHud::MarkFlashObjectsForSave, "MarkFlashObjectsForSave"); }
void StartElectroGame(uint32_t id, BaseActor* player, int32_t pairs, float time, void* trigger)
{
    Call(&IGameHud::StartElectroGame, "StartElectroGame", id, player, pairs, time, trigger);
}
void StopMiniGame() { Call(&IGameHud::StopMiniGame, "StopMiniGame"); }

} // namespace levelhud

} // namespace Vesk::kavrel
