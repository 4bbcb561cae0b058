// The HUD as the application and the level reach it: set-up and shutdown, the per-frame update,
// the mode, the menus and the HUD's own chunk "HUDD" of a saved game. Not yet: the HUD itself
// (its description file, fonts, sprites, menus and mini-games); until it exists these calls keep
// the little state they describe and draw nothing.
#pragma once

#include <cstdint>

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::hud
{

// The chunk tag of the HUD's part of a saved game.
inline constexpr uint32_t kHudChunk = 0x48554444u; // 'HUDD'

// The HUD's mode: 0 normal (no map screen, no mini-game, no menu); 4 refuses saving.
inline constexpr int32_t kModeNormal = 0;
inline constexpr int32_t kModeNoSave = 4;

// Reads the HUD description file; false when it cannot be read (not yet: always false, with the
// file's name in the log).
bool Initialize(const char* fileName);
void Shut();
bool IsInitialized();

void ClearAll();
void Relayout();
void Update(float dt, float uiDt);
void StopLoopSound();
// The localised HUD string id (below 67); "" until the HUD exists.
const char* GetHudString(uint32_t id);

int32_t GetMode();
void SetCursorMode(bool on);
bool GetCursorMode();
void SetExternalCameraActive(bool active);
// Opens or closes the in-game menu; opening pauses the game ('PSON').
void ShowGameMenu(bool show);
bool IsGameMenuShown();
void ShowScoreMenu(bool show);
void ShowMapScreen(int32_t a, int32_t b);

// The HUD's chunk of a saved game: written as an empty "HUDD" chunk, read back by skipping it.
bool SaveState(ISave* save);
bool LoadState(ILoad* load);

} // namespace Vesk::hud
