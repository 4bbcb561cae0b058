// Not yet: the widgets of the HUD's later parts (key hints and action buttons, the weapon choice,
// the quick-select list, the gadget bar, the sniper scope, the lock picker, the subtitle). Until
// they are built each call keeps the state it describes so that the player's control reads back
// what it set; nothing is drawn.
#include "Client/HudInternal.h"

#include "Client/ActorControl.h"
#include "Client/BaseDoor.h"

#include "Core/Log.h"
#include "Core/BufString.h"

#include <algorithm>
#include <cstring>

namespace Vesk::hud
{

namespace
{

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

struct Later
{
    ActionButton buttons[kNumActionButtons];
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

Later g_Services;

bool ValidButton(int32_t button)
{
    if (button >= 0 && button < kNumActionButtons)
        return true;
    LogWarning("WARNING: HUD action button %d does not exist", button);
    return false;
}

void* g_LockPickDoor = nullptr;
void* g_LockPickControl = nullptr;

} // namespace

// Back to the level start (tests and the HUD's reset).
void ResetLaterWidgets()
{
    g_Services = Later();
    g_LockPickDoor = nullptr;
    g_LockPickControl = nullptr;
}

bool SetActionButton(int32_t button, const char* const* labels, int32_t count, int32_t selected,
                     bool keepPast)
{
    if (!ValidButton(button))
        return false;
    ActionButton& b = g_Services.buttons[button];
    b.count = std::clamp(count, 0, kMaxButtonLabels);
    for (int32_t i = 0; i < kMaxButtonLabels; ++i)
        b.labels[i] = labels != nullptr && i < b.count ? labels[i] : nullptr;
    b.keepPast = keepPast;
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

void SetWeaponHint(int32_t stringIndex)
{
    g_Services.weaponHint = stringIndex >= 0 && uint32_t(stringIndex) < HUD_NUM_STRINGS ? stringIndex : -1;
}

int32_t GetWeaponHint()
{
    return g_Services.weaponHint;
}

void ShowWeaponChoice(const void* const* items, int32_t count, int32_t selected)
{
    g_Services.choice = items;
    g_Services.choiceCount = items != nullptr ? std::max(count, 0) : 0;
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

bool StartLockPick(void* door, void* control)
{
    if (door == nullptr || control == nullptr || g_LockPickDoor != nullptr || s_State != HUD_STATE_IDLE)
        return false;
    g_LockPickDoor = door;
    g_LockPickControl = control;
    s_State = HUD_STATE_MINIGAME;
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
    g_LockPickDoor = nullptr;
    g_LockPickControl = nullptr;
    if (s_State == HUD_STATE_MINIGAME)
        s_State = HUD_STATE_IDLE;
    if (result != 0)
        static_cast<kavrel::BaseDoor*>(end.door)->Unlock(false);
    control->OnMessage(kavrel::ActorControl::MSG_LOCKPICK_ENDED, nullptr, reinterpret_cast<uintptr_t>(&end));
    return true;
}

void* GetLockPickDoor()
{
    return g_LockPickDoor;
}

// Not yet: the subtitle is kept but not wrapped or drawn; one line while a text is set.
void SetSubtitle(const char* text, bool fromCutScene, float seconds)
{
    SafeStrCopy(s_SubtitleText, text != nullptr ? text : "", kSubtitleSize);
    s_SubtitleTime = seconds;
    s_SubtitleExternalOnly = fromCutScene;
    s_SubtitleLineCount = s_SubtitleText[0] != '\0' ? 1 : 0;
    s_SubtitleLines[0] = s_SubtitleLineCount > 0 ? s_SubtitleText : nullptr;
}

const char* GetSubtitle()
{
    return s_SubtitleText;
}

} // namespace Vesk::hud

// ---- Not yet: the widgets and screens of the HUD's later parts that the frame, the modes and the
// module's start-up call. Each says so once in the log and draws nothing. ----

namespace Vesk::hud
{

// Not yet: the key-hint records come with the key hints (their defaults are A, B, Y, X); the
// action buttons above stand in for them.
void ResetKeyHints()
{
    ClearActionButtons();
}

void InitLockPicker()
{
    NotYet("InitLockPicker");
}

void ClearLockPicker() {}

void StopMiniGame()
{
    // The stand-in game ends as aborted.
    if (s_State == HUD_STATE_MINIGAME && GetLockPickDoor() != nullptr)
        EndLockPick(0);
}

void DrawMiniGameFrame(bool wide, float dt, float k)
{
    (void)wide;
    (void)dt;
    (void)k;
    NotYet("DrawMiniGameFrame");
}

void RequestPicture(Texture* texture)
{
    (void)texture;
    s_PicturePending = false;
    s_PendingPicture = nullptr;
    s_PictureRequested = false;
}

void DrawTipWindow(float dt, float aspect, bool dialog)
{
    (void)dt;
    (void)aspect;
    (void)dialog;
    NotYet("DrawTipWindow");
}

// Not yet: the tip is kept, not drawn; a modal tip opens the dialog mode, no text closes it.
void SetTipMessage(const char* text, bool modal, float seconds)
{
    if (text == nullptr || text[0] == '\0')
    {
        if (game::TipMessage != nullptr)
            game::TipMessage[0] = '\0';
        game::TipTime = -1.0f;
        game::TipAnimation = 0.0f;
        game::TipModal = false;
        if (s_DialogMode)
            SetDialogMode(false);
        return;
    }
    const auto size = uint32_t(std::strlen(text) + 1);
    if (size > game::TipMessageCapacity)
    {
        delete[] game::TipMessage;
        game::TipMessage = new char[size];
        game::TipMessageCapacity = size;
    }
    std::memcpy(game::TipMessage, text, size);
    game::TipTime = seconds;
    game::TipModal = modal;
    if (modal)
        SetDialogMode(true);
}

} // namespace Vesk::hud
