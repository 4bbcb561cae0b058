// What the player's control shows on the HUD and reads back from it: the screen fades and the
// full-screen sprite, the player's messages and the HUD's strings, the crosshair and the weapon
// panel, the map and player-selection screens, the task marker, the action buttons, the weapon
// hint and choice, the quick-select list, the gadget bar and the decoy panel, the sniper scope and
// the lock-picking game. The HUD lies above the player's folder: it implements IControlHud and
// registers it when it starts (hud::Initialize, or hud::RegisterServices where a program or a
// test runs the control without starting the HUD). A call before that is a fatal error.
// Main thread only.
#pragma once

#include <cstdint>

namespace Vesk
{
class IMessageListener;
}

namespace Vesk::kavrel
{

class BaseItem;

// The HUD's mode as the control tells it apart: nothing full-screen open, the map screen, a
// mini-game, the player selection, or any other full-screen mode.
enum class HudScreen : int32_t
{
    Idle,
    Map,
    MiniGame,
    PlayerSelect,
    Other,
};

class IControlHud
{
public:
    virtual ~IControlHud() = default;

    virtual HudScreen Screen() const = 0;
    // The stamina bar's value, 0..1.
    virtual void SetStamina(float value) = 0;
    // Closes the console through the application, when it gave the HUD a way to.
    virtual void CloseConsole() = 0;

    virtual void StartFadeIn(uint32_t colour, IMessageListener* listener, float seconds) = 0;
    virtual void StartFadeOut(bool hold, uint32_t colour, float seconds, float delay) = 0;
    virtual bool SetFullScreenSprite(const char* name) = 0;
    virtual void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority,
                                  bool refresh) = 0;
    virtual const char* GetHudString(uint32_t index) = 0;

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

// Registers the HUD's side (null takes it away again).
void SetControlHud(IControlHud* hud);
// The registered HUD; without one a fatal error ("the HUD has not registered").
IControlHud& ControlHud();

} // namespace Vesk::kavrel
