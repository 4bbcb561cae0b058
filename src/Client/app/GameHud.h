// What the game code below the HUD asks of it, in one interface: the level, its script table, its
// cut-scenes and the application object (through the functions of levelhud, LevelHud.h), and the
// player's control (through ControlHud()). The HUD is built above all of them: it implements
// IGameHud, and the program registers it (hud::RegisterServices) before it makes the application
// object, which starts and ends the HUD through it.
//
// Without a registered HUD the two kinds of caller differ. The level's calls come before the HUD
// exists (while the application starts, in tools and tests that run a level alone): each logs a
// warning that names it, once, does nothing and answers false, null, -1 or 0. The player's
// control cannot run without the HUD's answers (its mode, the action buttons, the gadget bar), so
// ControlHud() without one is a fatal error. Main thread only.
#pragma once

#include <cstdint>

namespace Vesk
{
class INode;
class IMessageListener;
class ISave;
class ILoad;
class InputXPad;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;
class BaseItem;
class Level;

// The HUD's mode as the game tells it apart: nothing full-screen open, the map screen, a
// mini-game, the player selection, or any other full-screen mode.
enum class HudScreen : int32_t
{
    Idle,
    Map,
    MiniGame,
    PlayerSelect,
    Other,
};

class IGameHud
{
public:
    virtual ~IGameHud() = default;

    // The start, from the UI configuration file (fonts, cursors) and the HUD's resources: false
    // when the file cannot be read. The heart beat's looping sound stopped, the resources let go.
    virtual bool Start(const char* uiFile) = 0;
    virtual void StopHeartSound() = 0;
    virtual void Shut() = 0;

    virtual HudScreen Screen() const = 0;
    // The in-game menu's dimmed background is up.
    virtual bool IsBackground() const = 0;

    // The frame, the reset at a level's start, the record in saved games, a new display size.
    virtual void Process(float gameDt, float uiDt) = 0;
    virtual void ClearAll() = 0;
    virtual bool SaveState(ISave* save) = 0;
    virtual bool LoadState(ILoad* load) = 0;
    virtual void OnDisplayChanged() = 0;
    virtual void SetCursorMode(bool on) = 0;
    virtual void ShowGameMenu(bool open) = 0;
    // The stamina bar's value, 0..1.
    virtual void SetStamina(float value) = 0;
    // Closes the console through the application, when it gave the HUD a way to.
    virtual void CloseConsole() = 0;

    virtual void StartFadeIn(uint32_t colour, IMessageListener* listener, float seconds) = 0;
    virtual void StartFadeOut(bool hold, uint32_t colour, float seconds, float delay) = 0;
    virtual void StopFade() = 0;
    virtual void RemoveEffects() = 0;
    // The level's screen tint alpha, which the map screen shows too.
    virtual void SetRedTint(float alpha) = 0;
    virtual bool SetFullScreenSprite(const char* name) = 0;

    virtual void SetSubtitle(const char* text, bool externalOnly, float seconds) = 0;
    virtual void SetTipMessage(const char* text, bool modal, float seconds) = 0;
    virtual void SetTipButtons(const char* text1, const char* text2, const char* text3, int32_t escapeKind,
                               const int32_t* types) = 0;
    virtual void SetTutorialHighlight(int32_t target) = 0;
    virtual void NotifyInstinctFound() = 0;
    virtual const char* GetHudString(uint32_t index) = 0;

    virtual void ShowObjectivePopup(int32_t kind, int32_t index, const char* text) = 0;
    virtual void ShowScoreMenu(bool open) = 0;
    virtual void ShowStartupMenu(bool open) = 0;
    virtual void SetExternalCameraActive(bool active) = 0;

    // The per-player panels: the message strip, its hit flash, the danger level; the steered
    // character's health panel time and damage flash.
    virtual void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority,
                                  bool refresh) = 0;
    virtual void ResetPlayerHud(int32_t player) = 0;
    virtual float GetDangerLevel(int32_t player) = 0;
    virtual void SetDangerLevel(int32_t player, float level) = 0;
    virtual void SetPlayerFlash(int32_t player, float seconds) = 0;
    virtual void SetDamagePanel(float healthShowTime, float damageFlash) = 0;

    // The flash list of highlighted nodes.
    virtual int32_t FindFlashObject(INode* node) = 0;
    virtual void AddFlashObject(INode* node, uint32_t colour, float phase) = 0;
    virtual void RemoveFlashObject(INode* node) = 0;
    virtual void SetFlashObjectColor(int32_t index, uint32_t colour) = 0;
    virtual void SetFlashObjectPhase(int32_t index, float phase) = 0;
    virtual void MarkFlashObjectsForSave() = 0;

    virtual void StartElectroGame(uint32_t id, BaseActor* player, int32_t pairs, float time, void* trigger) = 0;
    virtual void StopMiniGame() = 0;

    // The aim's crosshair and the weapon panel.
    virtual void FollowAim(bool weaponInHands, float aimBlend, bool swaying, const float* target) = 0;
    virtual void FollowWeaponInHand(BaseItem* item, float dt) = 0;

    virtual void ShowMapScreen(bool open, int32_t tab) = 0;
    virtual int32_t GetMapTab() = 0;
    virtual void SelectMapTab(int32_t tab) = 0;
    virtual bool ShowPlayerSelect(bool open, void* object) = 0;
    virtual void SelectNextTaskMarker() = 0;
    virtual void SetTaskMarkerForced(bool on) = 0;

    virtual bool SetActionButton(int32_t button, const char* const* labels, int32_t count, int32_t selected,
                                 bool keepPast) = 0;
    virtual int32_t GetActionButtonSelection(int32_t button) = 0;
    virtual bool IsActionButtonKept(int32_t button) = 0;
    virtual void ClearActionButtons() = 0;
    virtual void SetActionButtonValue(int32_t button, float value, float dial) = 0;
    virtual void SetActionButtonPad(int32_t button, char pad) = 0;

    virtual void SetWeaponHint(int32_t stringIndex) = 0;
    virtual int32_t GetWeaponHint() = 0;
    virtual void ShowWeaponChoice(const void* const* items, int32_t count, int32_t selected) = 0;
    virtual bool IsWeaponChoiceShown() = 0;
    virtual const void* GetWeaponChoiceSelected() = 0;
    virtual void WeaponChoiceStep(bool next) = 0;
    virtual void CloseWeaponChoice() = 0;
    virtual void QuickSelect(int32_t group, int32_t index, bool show) = 0;

    // The gadget bar has ActorControl::NUM_GADGET_SLOTS slots.
    virtual void SetGadgetSlot(int32_t slot, const void* item) = 0;
    virtual const void* GetGadgetSlot(int32_t slot) = 0;
    virtual int32_t GetSelectedGadgetSlot() = 0;
    virtual void SelectGadgetSlot(int32_t slot, bool show) = 0;
    virtual void SetGadgetAmmo(int32_t slot, BaseItem* item) = 0;
    virtual uint32_t GetGadgetPadBits() = 0;
    virtual void ClearGadgetPadBits() = 0;
    virtual void ShowDecoy(BaseItem* decoy) = 0;
    virtual void SetDecoyInRange(bool inRange) = 0;
    virtual void OnDecoyCommand(bool inside, bool fuseSpent) = 0;

    virtual void SetSteadyAim(bool steady) = 0;
    virtual bool IsSteadyAim() = 0;
    virtual int32_t GetScopeState() = 0;
    virtual float GetScopeZoom() = 0;
    virtual void SetScopeMarkFade(float value) = 0;

    // Starts the lock-picking game on the door for the control (an ActorControl); false when it
    // cannot start. Its end comes to the control as ActorControl::MSG_LOCKPICK_ENDED, whose object
    // ReadLockPickEnd reads: false for a null object.
    virtual bool StartLockPick(void* door, void* control) = 0;
    virtual bool ReadLockPickEnd(uintptr_t object, int32_t& result, void*& door) const = 0;
};

// What the HUD asks of the application, which fills these when it starts: the running level, its
// commands, the console, whether a game pad is the active input. Without them the HUD runs
// without a level and posts no commands.
struct HudHost
{
    Level* (*activeLevel)() = nullptr;
    int32_t (*postCommand)(uint32_t code, int32_t arg) = nullptr;
    void (*closeConsole)() = nullptr;
    bool (*usingPad)() = nullptr;
};
extern HudHost g_HudHost;

// What the menus ask of the application beyond that: the game pad in use, the folder of the save
// slots, the removal of a slot's file and the options menu's display changes. Without them the
// menus take no pad, list no saves, remove nothing and change nothing beyond the settings.
struct HudMenuHost
{
    InputXPad* (*pad)() = nullptr;
    const char* (*profilesFolder)() = nullptr;
    bool (*deleteSave)(int32_t slot) = nullptr;
    bool (*setVideoMode)(int32_t width, int32_t height, int32_t samples, bool vsync) = nullptr;
    void (*writeVideoSettings)(int32_t adapter, int32_t width, int32_t height, int32_t samples, bool vsync) = nullptr;
    void (*setAspectMode)(int32_t mode) = nullptr;
    void (*setGammaValue)(float gamma) = nullptr;
    bool (*enablePad)(bool on) = nullptr;
};
extern HudMenuHost g_HudMenuHost;

// Registers the HUD (null takes it away again).
void SetGameHud(IGameHud* hud);
// The registered HUD, or null.
IGameHud* FindGameHud();
// The registered HUD as the player's control reaches it; without one a fatal error ("the HUD has
// not registered").
IGameHud& ControlHud();

} // namespace Vesk::kavrel
