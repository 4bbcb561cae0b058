// The HUD's state for the weapon hint, the weapon choice, the quick-select index, the gadget
// bar's pad bits, the decoy indicator and the sniper scope. The player's control sets and reads
// these back; the HUD has no widget of its own that draws them (the weapon choice is shown
// through the item list).
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudKeyHints.h"

#include "Core/Log.h"
#include "Core/BufString.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vesk::hud
{

namespace
{

struct Later
{
    int32_t weaponHint = -1;
    const void* const* choice = nullptr;
    int32_t choiceCount = 0;
    int32_t choiceSelected = -1;
    bool choiceShown = false;
    int32_t quickIndex = 0;
    int32_t quickCount = 0;
    uint32_t gadgetPadBits = 0;
    bool decoyInRange = false;
    bool steadyAim = false;
    float markFade = 0.0f;
};

Later g_Services;

} // namespace

// Back to the level start (tests and the HUD's reset).
void ResetLaterWidgets()
{
    g_Services = Later();
    ResetGadgetAmmo();
    ResetItemSelect();
    ResetTipButtons();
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
    // With keyboard and mouse the item list shows the choice.
    std::vector<kavrel::BaseItem*> list(size_t(g_Services.choiceCount));
    for (int32_t i = 0; i < g_Services.choiceCount; ++i)
        list[size_t(i)] = static_cast<kavrel::BaseItem*>(const_cast<void*>(items[i]));
    if (list.empty())
        SetItemSelect(nullptr, 0, 0xFFFFFFFFu);
    else
        SetItemSelect(list.data(), g_Services.choiceCount, uint32_t(std::max(g_Services.choiceSelected, 0)));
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
    SetItemSelect(nullptr, 0, 0xFF0000u | (next ? 205u : 203u));
}

void CloseWeaponChoice()
{
    g_Services.choiceShown = false;
    g_Services.choice = nullptr;
    g_Services.choiceCount = 0;
    g_Services.choiceSelected = -1;
    SetItemSelect(nullptr, 0, 0xFFFFFFFFu);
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

} // namespace Vesk::hud
