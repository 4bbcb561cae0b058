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


// ---- What the characters and the player's control ask of the HUD. Not yet: nothing is drawn;
// each call keeps the state it describes so that its callers read back what they set. ----

inline constexpr uint32_t HUD_NUM_STRINGS = 67;
inline constexpr int32_t kNumActionButtons = 4;
inline constexpr int32_t kMaxButtonLabels = 8;
inline constexpr int32_t kMaxFlashObjects = 64;
inline constexpr int32_t kNumGadgetSlots = 9;

// Modal states.
inline constexpr int32_t MODAL_IDLE = 0;
inline constexpr int32_t MODAL_MAP = 3;
inline constexpr int32_t MODAL_LOCKPICK = 4;
inline constexpr int32_t MODAL_SWITCH = 5;
inline constexpr int32_t MODAL_PAD = 6;

void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority, bool flag);
// The last message line shown for the player, or "".
const char* GetPlayerMessage(int32_t player);
void StartFadeIn(uint32_t colour, void* notify, float seconds);
uint32_t GetFadeColour();
// Requests the full-screen overlay of that name; a second request of the same name resolves it.
void SetOverlay(const char* sprite);
const char* GetOverlay();
bool IsOverlayResolved();
bool IsExternalCameraActive();
// False when the list is full (64) or the node is already in it.
bool AddFlashObject(const void* node, uint32_t colour, float intensity);
void RemoveFlashObject(const void* node);
int32_t GetNumFlashObjects();

// Action buttons 0..3. A selection below 0 is none; it is clamped to count - 1, or to count when
// the button keeps a position past its end. Ids of 4 and more are refused (false).
bool SetActionButton(int32_t button, const char* const* labels, int32_t count, int32_t selected, bool keepPast);
int32_t GetActionButtonSelection(int32_t button);
int32_t GetActionButtonCount(int32_t button);
bool IsActionButtonKept(int32_t button);
void ClearActionButtons();
void SetActionButtonValue(int32_t button, float value, float dial);
void SetActionButtonPad(int32_t button, char pad);

int32_t GetModalState();
void SetModalState(int32_t state);
void SetWeaponHint(int32_t stringIndex);
int32_t GetWeaponHint();

// The weapon choice panel.
void ShowWeaponChoice(const void* const* items, int32_t count, int32_t selected);
bool IsWeaponChoiceShown();
const void* GetWeaponChoiceSelected();
void WeaponChoiceStep(bool next);
void CloseWeaponChoice();

// The quick-select list.
int32_t GetQuickSelectIndex();
int32_t GetQuickSelectCount();
void QuickSelect(int32_t group, int32_t index, bool show);

// The gadget bar.
void SetGadgetSlot(int32_t slot, const void* item);
const void* GetGadgetSlot(int32_t slot);
int32_t GetSelectedGadgetSlot();
void SelectGadgetSlot(int32_t slot, bool show);
uint32_t GetGadgetPadBits();
void ClearGadgetPadBits();
void SetDecoyInRange(bool inRange);
bool IsDecoyInRange();

// The sniper scope.
void SetSteadyAim(bool steady);
bool IsSteadyAim();
int32_t GetScopeState();
float GetScopeZoom();
void SetScopeMarkFade(float value);
float GetScopeMarkFade();

// The lock-picking mini-game: false when it cannot start (one game at a time, a door and a
// listening control needed). Not yet: the game itself is not drawn or played; while it runs the
// modal state is MODAL_LOCKPICK.
bool StartLockPick(void* door, void* control);
// What the game's end sends to its control with message 0xff000005 (a pointer to this record).
struct LockPickEnd
{
    int32_t result = 0; // non-zero: the lock was opened
    void* door = nullptr;
};
// Ends the running game with the result: an opened lock unlocks the door, the modal state goes
// back to idle and the control hears the end. False when no game runs.
bool EndLockPick(int32_t result);
// The door of the running game, or null.
void* GetLockPickDoor();

// The subtitle line: a text (at most 383 characters kept) shown for the seconds, or none for an
// empty or null text.
void SetSubtitle(const char* text, bool fromCutScene, float seconds);
const char* GetSubtitle();

} // namespace Vesk::hud
