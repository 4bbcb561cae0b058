// What the level, its script table, its cut-scenes and the application object ask of the HUD,
// which is built above them: its frame, reset and saved record, fades, messages, subtitles, tips,
// the menus and objective pop-ups, the flash list, the mini-games and the per-player panels. Each
// function calls the registered HUD (GameHud.h). Before the HUD registers, a call logs a warning
// that names it (once for each call), does nothing and answers false, null, -1 or 0.
#pragma once

#include <cstdint>

#include "Client/app/GameHud.h"

namespace Vesk::kavrel
{

namespace levelhud
{
bool Start(const char* uiFile);
void StopHeartSound();
void Shut();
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
