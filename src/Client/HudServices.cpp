// What the characters and the player's control ask of the HUD, kept as state until the HUD draws
// it: messages, fades, overlays, highlights, action buttons, the weapon panel, the quick-select
// list, the gadget bar and the sniper scope.
#include "Client/Hud.h"

#include "Client/ActorControl.h"
#include "Client/BaseDoor.h"

#include "Core/Log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Vesk::hud
{

namespace
{

// One button's offer. labels holds the caller's text pointers without copying them, so the texts
// must live as long as they are set here. selected is -1 for no choice and can equal count only
// when keepPast is set.
struct ActionButton
{
    const char* labels[kMaxButtonLabels] = {};
    int32_t count = 0;
    int32_t selected = -1;
    bool keepPast = false;
    float value = 0.0f;
    float dial = 0.0f;
    char pad = 0;
};

// The state shared by the functions below. Messages and the overlay name are copied into it, while
// nodes, items, labels and the choice list are bare pointers that this code never frees, so their
// owners must keep them alive or take them out first.
struct Services
{
    std::string message[4];
    uint32_t fadeColour = 0;
    std::string overlay;
    bool overlayResolved = false;
    const void* flash[kMaxFlashObjects] = {};
    int32_t numFlash = 0;
    ActionButton buttons[kNumActionButtons];
    int32_t modal = MODAL_IDLE;
    int32_t weaponHint = -1;
    const void* const* choice = nullptr;
    int32_t choiceCount = 0;
    int32_t choiceSelected = -1;
    bool choiceShown = false;
    int32_t quickIndex = 0;
    int32_t quickCount = 0;
    const void* gadgets[kNumGadgetSlots] = {};
    int32_t gadgetSelected = -1;
    uint32_t gadgetPadBits = 0;
    bool decoyInRange = false;
    bool steadyAim = false;
    float markFade = 0.0f;
};

Services g_Services;

// Logs a bad index itself, so the callers just fall back: the setters change nothing and the
// getters give -1, 0 or false.
bool ValidButton(int32_t button)
{
    if (button >= 0 && button < kNumActionButtons)
        return true;
    LogWarning("WARNING: HUD action button %d does not exist", button);
    return false;
}

} // namespace

void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority, bool flag)
{
    (void)seconds;
    (void)priority;
    (void)flag;
    if (player >= 0 && player < 4)
        g_Services.message[player] = text != nullptr ? text : "";
}

// Never gives null. The pointer leads into the stored string, so it holds only until that player's
// message is set again.
const char* GetPlayerMessage(int32_t player)
{
    return player >= 0 && player < 4 ? g_Services.message[player].c_str() : "";
}

void StartFadeIn(uint32_t colour, void* notify, float seconds)
{
    (void)notify;
    (void)seconds;
    g_Services.fadeColour = colour;
}

uint32_t GetFadeColour()
{
    return g_Services.fadeColour;
}

void SetOverlay(const char* sprite)
{
    if (sprite == nullptr || sprite[0] == '\0')
    {
        g_Services.overlay.clear();
        g_Services.overlayResolved = false;
        return;
    }
    // Compared before the name is replaced, so the flag tells a repeat from a change: asking for
    // A, A, then B gives false, true, false.
    g_Services.overlayResolved = g_Services.overlay == sprite;
    g_Services.overlay = sprite;
}

const char* GetOverlay()
{
    return g_Services.overlay.c_str();
}

bool IsOverlayResolved()
{
    return g_Services.overlayResolved;
}

bool AddFlashObject(const void* node, uint32_t colour, float intensity)
{
    (void)colour;
    (void)intensity;
    if (node == nullptr || g_Services.numFlash >= kMaxFlashObjects)
        return false;
    for (int32_t i = 0; i < g_Services.numFlash; ++i)
        if (g_Services.flash[i] == node)
            return false;
    g_Services.flash[g_Services.numFlash++] = node;
    return true;
}

void RemoveFlashObject(const void* node)
{
    for (int32_t i = 0; i < g_Services.numFlash; ++i)
        if (g_Services.flash[i] == node)
        {
            // The last entry fills the hole, so the order is not kept: taking A from A, B, C
            // leaves C, B.
            g_Services.flash[i] = g_Services.flash[--g_Services.numFlash];
            return;
        }
}

int32_t GetNumFlashObjects()
{
    return g_Services.numFlash;
}

bool SetActionButton(int32_t button, const char* const* labels, int32_t count, int32_t selected,
                     bool keepPast)
{
    if (!ValidButton(button))
        return false;
    ActionButton& b = g_Services.buttons[button];
    b.count = std::clamp(count, 0, kMaxButtonLabels);
    // Writes the whole array, not just the first count entries, so no label of an earlier, longer
    // set stays behind.
    for (int32_t i = 0; i < kMaxButtonLabels; ++i)
        b.labels[i] = labels != nullptr && i < b.count ? labels[i] : nullptr;
    b.keepPast = keepPast;
    // Any negative selection means none. With three labels a selection of 5 becomes 2, or 3 with
    // keepPast, one past the last label. With no labels and no keepPast the cap is -1, which again
    // reads as none.
    if (selected < 0)
        b.selected = -1;
    else
        b.selected = std::min(selected, keepPast ? b.count : b.count - 1);
    return true;
}

int32_t GetActionButtonSelection(int32_t button)
{
    return ValidButton(button) ? g_Services.buttons[button].selected : -1;
}

int32_t GetActionButtonCount(int32_t button)
{
    return ValidButton(button) ? g_Services.buttons[button].count : 0;
}

bool IsActionButtonKept(int32_t button)
{
    return ValidButton(button) && g_Services.buttons[button].keepPast;
}

void ClearActionButtons()
{
    // Only buttons 0 to 2 are reset, values and pad included; a button with a higher number keeps
    // its state.
    for (int32_t i = 0; i < 3; ++i)
        g_Services.buttons[i] = ActionButton{};
}

void SetActionButtonValue(int32_t button, float value, float dial)
{
    if (!ValidButton(button))
        return;
    g_Services.buttons[button].value = value;
    g_Services.buttons[button].dial = dial;
}

void SetActionButtonPad(int32_t button, char pad)
{
    if (ValidButton(button))
        g_Services.buttons[button].pad = pad;
}

int32_t GetModalState()
{
    return g_Services.modal;
}

void SetModalState(int32_t state)
{
    g_Services.modal = state;
}

void SetWeaponHint(int32_t stringIndex)
{
    g_Services.weaponHint = stringIndex >= 0 && uint32_t(stringIndex) < HUD_NUM_STRINGS ? stringIndex : -1;
}

int32_t GetWeaponHint()
{
    return g_Services.weaponHint;
}

// The list stays the caller's array and is read again by GetWeaponChoiceSelected, so it must stay
// alive until CloseWeaponChoice or until another list replaces it.
void ShowWeaponChoice(const void* const* items, int32_t count, int32_t selected)
{
    g_Services.choice = items;
    g_Services.choiceCount = items != nullptr ? std::max(count, 0) : 0;
    // A selection of 7 in a list of three becomes 2. An empty or null list still opens the panel,
    // with -1 as the selection, for which GetWeaponChoiceSelected gives null.
    g_Services.choiceSelected =
        g_Services.choiceCount > 0 ? std::clamp(selected, 0, g_Services.choiceCount - 1) : -1;
    g_Services.choiceShown = true;
}

bool IsWeaponChoiceShown()
{
    return g_Services.choiceShown;
}

const void* GetWeaponChoiceSelected()
{
    if (!g_Services.choiceShown || g_Services.choiceSelected < 0)
        return nullptr;
    return g_Services.choice[g_Services.choiceSelected];
}

void WeaponChoiceStep(bool next)
{
    const int32_t n = g_Services.choiceCount;
    if (!g_Services.choiceShown || n == 0)
        return;
    // Stepping back adds n - 1 instead of subtracting 1, which keeps the remainder from going
    // negative: with four items, back from 0 gives 3 % 4 = 3, and next from 3 gives 4 % 4 = 0.
    g_Services.choiceSelected = (g_Services.choiceSelected + (next ? 1 : n - 1)) % n;
}

void CloseWeaponChoice()
{
    g_Services.choiceShown = false;
    g_Services.choice = nullptr;
    g_Services.choiceCount = 0;
    g_Services.choiceSelected = -1;
}

int32_t GetQuickSelectIndex()
{
    return g_Services.quickIndex;
}

int32_t GetQuickSelectCount()
{
    return g_Services.quickCount;
}

void QuickSelect(int32_t group, int32_t index, bool show)
{
    (void)group;
    (void)show;
    g_Services.quickIndex = index;
}

void SetGadgetSlot(int32_t slot, const void* item)
{
    if (slot >= 0 && slot < kNumGadgetSlots)
        g_Services.gadgets[slot] = item;
}

const void* GetGadgetSlot(int32_t slot)
{
    return slot >= 0 && slot < kNumGadgetSlots ? g_Services.gadgets[slot] : nullptr;
}

int32_t GetSelectedGadgetSlot()
{
    return g_Services.gadgetSelected;
}

void SelectGadgetSlot(int32_t slot, bool show)
{
    (void)show;
    // A slot outside the bar clears the selection. An empty slot can be selected, since its item
    // is not looked at.
    g_Services.gadgetSelected = slot >= 0 && slot < kNumGadgetSlots ? slot : -1;
}

uint32_t GetGadgetPadBits()
{
    return g_Services.gadgetPadBits;
}

void ClearGadgetPadBits()
{
    g_Services.gadgetPadBits = 0;
}

void SetDecoyInRange(bool inRange)
{
    g_Services.decoyInRange = inRange;
}

bool IsDecoyInRange()
{
    return g_Services.decoyInRange;
}

void SetSteadyAim(bool steady)
{
    g_Services.steadyAim = steady;
}

bool IsSteadyAim()
{
    return g_Services.steadyAim;
}

// The scope shows while the aim through it is steady.
int32_t GetScopeState()
{
    return g_Services.steadyAim ? 1 : 0;
}

float GetScopeZoom()
{
    return 1.0f;
}

void SetScopeMarkFade(float value)
{
    g_Services.markFade = value;
}

float GetScopeMarkFade()
{
    return g_Services.markFade;
}

namespace
{
void* g_LockPickDoor = nullptr;
void* g_LockPickControl = nullptr;
} // namespace

// One lock pick runs at a time: a second start is refused until EndLockPick clears the door. The
// pointers must have been converted from BaseDoor* and ActorControl* themselves, since EndLockPick
// casts them straight back to those types.
bool StartLockPick(void* door, void* control)
{
    if (door == nullptr || control == nullptr || g_LockPickDoor != nullptr)
        return false;
    g_LockPickDoor = door;
    g_LockPickControl = control;
    g_Services.modal = MODAL_LOCKPICK;
    return true;
}

bool EndLockPick(int32_t result)
{
    if (g_LockPickDoor == nullptr)
        return false;
    LockPickEnd end;
    end.result = result;
    end.door = g_LockPickDoor;
    auto* control = static_cast<kavrel::ActorControl*>(g_LockPickControl);
    // Cleared before the door and the control are called, so a handler that starts a new lock pick
    // is not refused for this one, and a nested EndLockPick finds nothing to end.
    g_LockPickDoor = nullptr;
    g_LockPickControl = nullptr;
    // Another modal state set in the meantime is left alone.
    if (g_Services.modal == MODAL_LOCKPICK)
        g_Services.modal = MODAL_IDLE;
    if (result != 0)
        static_cast<kavrel::BaseDoor*>(end.door)->Unlock(false);
    // The end record lives on this stack frame, so its address is valid only during the call; a
    // receiver must copy what it wants to keep.
    control->OnMessage(kavrel::ActorControl::MSG_LOCKPICK_ENDED, nullptr, reinterpret_cast<uintptr_t>(&end));
    return true;
}

void* GetLockPickDoor()
{
    return g_LockPickDoor;
}

namespace
{
std::string g_Subtitle;
}

void SetSubtitle(const char* text, bool fromCutScene, float seconds)
{
    (void)fromCutScene;
    (void)seconds;
    g_Subtitle.assign(text != nullptr ? text : "");
    // Caps the stored text at 383 bytes, not counting the terminator.
    if (g_Subtitle.size() > 383)
        g_Subtitle.resize(383);
}

const char* GetSubtitle()
{
    return g_Subtitle.c_str();
}

// The HUD's full-screen modes come with the HUD's own module: not yet, it is always in its normal
// mode. (Here for the same reason as the strings.)
int32_t GetMode()
{
    return kModeNormal;
}

// The HUD's string table comes with the HUD's own module: not yet, every string is empty. (Here,
// beside the services, so that the client's use-action labels link without the application.)
const char* GetHudString(uint32_t)
{
    return "";
}

} // namespace Vesk::hud
