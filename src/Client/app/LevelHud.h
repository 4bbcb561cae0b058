// What the level, its script table, its cut-scenes and the application object ask of the HUD,
// which is built above them: its frame, reset and saved record, fades, messages, subtitles, tips,
// the menus and objective pop-ups, the flash list, the mini-games and the per-player panels. The
// HUD fills the table once when the application starts (SetLevelHud) and the callers go through
// the functions of levelhud. A call through an entry that nobody filled
// logs an error that names it (once for each entry) and does nothing; what it answers then is
// false, null, -1 or 0.
#pragma once

#include <cstdint>

namespace Vesk
{
class INode;
class IMessageListener;
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;

struct LevelHud
{
    // The HUD's state: nothing full-screen open, or a mini-game running.
    bool (*isIdle)() = nullptr;
    bool (*inMiniGame)() = nullptr;
    // The in-game menu's dimmed background is up.
    bool (*isBackground)() = nullptr;

    // The frame, the reset at a level's start, the record in saved games, a new display size.
    void (*process)(float gameDt, float uiDt) = nullptr;
    void (*clearAll)() = nullptr;
    bool (*saveState)(ISave* save) = nullptr;
    bool (*loadState)(ILoad* load) = nullptr;
    void (*onDisplayChanged)() = nullptr;
    void (*setCursorMode)(bool on) = nullptr;
    void (*showGameMenu)(bool open) = nullptr;

    void (*startFadeIn)(uint32_t colour, IMessageListener* listener, float seconds) = nullptr;
    void (*startFadeOut)(bool hold, uint32_t colour, float seconds, float delay) = nullptr;
    void (*stopFade)() = nullptr;
    void (*removeEffects)() = nullptr;
    // The level's screen tint alpha, which the map screen shows too.
    void (*setRedTint)(float alpha) = nullptr;

    void (*setSubtitle)(const char* text, bool externalOnly, float seconds) = nullptr;
    void (*setTipMessage)(const char* text, bool modal, float seconds) = nullptr;
    void (*setTipButtons)(const char* text1, const char* text2, const char* text3, int32_t escapeKind,
                          const int32_t* types) = nullptr;
    void (*setTutorialHighlight)(int32_t target) = nullptr;
    void (*notifyInstinctFound)() = nullptr;
    const char* (*getHudString)(uint32_t index) = nullptr;

    void (*showObjectivePopup)(int32_t kind, int32_t index, const char* text) = nullptr;
    void (*showScoreMenu)(bool open) = nullptr;
    void (*showStartupMenu)(bool open) = nullptr;
    void (*setExternalCameraActive)(bool active) = nullptr;

    // The per-player panels: the message strip, its hit flash, the danger level; the steered
    // character's health panel time and damage flash.
    void (*setPlayerMessage)(int32_t player, const char* text, float seconds, int32_t priority, bool refresh) = nullptr;
    void (*resetPlayerHud)(int32_t player) = nullptr;
    float (*getDangerLevel)(int32_t player) = nullptr;
    void (*setDangerLevel)(int32_t player, float level) = nullptr;
    void (*setPlayerFlash)(int32_t player, float seconds) = nullptr;
    void (*setDamagePanel)(float healthShowTime, float damageFlash) = nullptr;

    // The flash list of highlighted nodes.
    int32_t (*findFlashObject)(INode* node) = nullptr;
    void (*addFlashObject)(INode* node, uint32_t colour, float phase) = nullptr;
    void (*removeFlashObject)(INode* node) = nullptr;
    void (*setFlashObjectColor)(int32_t index, uint32_t colour) = nullptr;
    void (*setFlashObjectPhase)(int32_t index, float phase) = nullptr;
    void (*markFlashObjectsForSave)() = nullptr;

    void (*startElectroGame)(uint32_t id, BaseActor* player, int32_t pairs, float time, void* trigger) = nullptr;
    void (*stopMiniGame)() = nullptr;
};

// The HUD's table replaces the one held (an empty table takes it away).
void SetLevelHud(const LevelHud& calls);
const LevelHud& GetLevelHud();

namespace levelhud
{
bool IsIdle();
bool InMiniGame();
bool IsBackground();
void Process(float gameDt, float uiDt);
void ClearAll();
bool SaveState(ISave* save);
bool LoadState(ILoad* load);
void OnDisplayChanged();
void SetCursorMode(bool on);
void ShowGameMenu(bool open);
void StartFadeIn(uint32_t colour, IMessageListener* listener, float seconds);
void StartFadeOut(bool hold, uint32_t colour, float seconds, float delay);
void StopFade();
void RemoveEffects();
void SetRedTint(float alpha);
void SetSubtitle(const char* text, bool externalOnly, float seconds);
void SetTipMessage(const char* text, bool modal, float seconds);
void SetTipButtons(const char* text1, const char* text2, const char* text3, int32_t escapeKind, const int32_t* types);
void SetTutorialHighlight(int32_t target);
void NotifyInstinctFound();
const char* GetHudString(uint32_t index);
void ShowObjectivePopup(int32_t kind, int32_t index, const char* text);
void ShowScoreMenu(bool open);
void ShowStartupMenu(bool open);
void SetExternalCameraActive(bool active);
void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority, bool refresh);
void ResetPlayerHud(int32_t player);
float GetDangerLevel(int32_t player);
void SetDangerLevel(int32_t player, float level);
void SetPlayerFlash(int32_t player, float seconds);
void SetDamagePanel(float healthShowTime, float damageFlash);
int32_t FindFlashObject(INode* node);
void AddFlashObject(INode* node, uint32_t colour, float phase);
void RemoveFlashObject(INode* node);
void SetFlashObjectColor(int32_t index, uint32_t colour);
void SetFlashObjectPhase(int32_t index, float phase);
void MarkFlashObjectsForSave();
void StartElectroGame(uint32_t id, BaseActor* player, int32_t pairs, float time, void* trigger);
void StopMiniGame();
} // namespace levelhud

} // namespace Vesk::kavrel
