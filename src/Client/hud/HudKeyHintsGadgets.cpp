// The nine gadget slots the player's control fills: their items and icons, the ammunition icon
// of each slot, the selected slot, and the open, hold and close of the gadget panel (animated by
// the frame). The control's gadget-bar calls work on the same slots.
#include "Client/hud/HudKeyHints.h"

#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseItem.h"
#include "Client/hud/HudInternal.h"
#include "Core/BufString.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cstdio>

namespace Vesk::hud
{

namespace
{

ui::Sprite* g_AmmoIcons[kNumGadgetSlots] = {};
uint32_t g_FarAmmoMask = 0;

bool ValidSlot(int32_t index)
{
    return VESK_HUD_CHECK(index >= 0 && index < kNumGadgetSlots, "index>=0 && index<9");
}

const kavrel::BaseCombatWeapon* AsWeapon(const kavrel::BaseItem* item)
{
    if (item == nullptr || item->GetClassID().SuperClassID() != kavrel::BASEWEAPON_SUPER_CLASSID)
        return nullptr;
    return static_cast<const kavrel::BaseCombatWeapon*>(item);
}

} // namespace

ui::Sprite* FindItemSprite(const char* prefix, const kavrel::BaseItem* item)
{
    if (item == nullptr || s_HudSprites == nullptr)
        return nullptr;
    char code[8];
    FourCCToString(item->GetIconId(), code, sizeof(code));
    if (code[0] == '\0')
        return nullptr;
    char name[16];
    std::snprintf(name, sizeof(name), "%s%s", prefix, code);
    return s_HudSprites->FindSprite(name);
}

ui::Sprite* GetGadgetAmmoIcon(int32_t index)
{
    return index >= 0 && index < kNumGadgetSlots ? g_AmmoIcons[index] : nullptr;
}

bool IsGadgetAmmoFar(int32_t index)
{
    return index >= 0 && index < kNumGadgetSlots && (g_FarAmmoMask & (1u << index)) != 0;
}

void OpenGadgetPanel()
{
    s_GadgetPanelHold = 2.0f;
    s_GadgetPanelState = 1;
    s_GadgetPanelAlpha = std::max(s_GadgetPanelAlpha, 0.0f);
}

void SetGadgets(kavrel::BaseItem* const* items, int32_t selected, bool open)
{
    if (selected < -1)
    {
        s_GadgetPanelHold = -1.0f;
        s_GadgetPanelState = 0;
        s_GadgetPanelAlpha = 0.0f;
    }
    if (items != nullptr)
        for (int32_t i = 0; i < kNumGadgetSlots; ++i)
        {
            // A slot without an icon counts as empty.
            ui::Sprite* icon = FindItemSprite("wc_", items[i]);
            weapon::GadgetSprites[i] = icon;
            weapon::GadgetItems[i] = icon != nullptr ? items[i] : nullptr;
            g_AmmoIcons[i] = nullptr;
        }
    // A selection past the slots keeps the old one.
    if (!VESK_HUD_CHECK(selected < kNumGadgetSlots, "selected < 9"))
        selected = -1;
    if (s_GadgetPanelFlash < 0.5f && selected >= 0)
        s_GadgetPanelFlash = 1.0f;
    if (selected >= 0)
        weapon::SelectedGadget = selected;
    if (open)
        OpenGadgetPanel();
}

int32_t GetSelectedGadget()
{
    return weapon::SelectedGadget;
}

kavrel::BaseItem* GetSelectedGadgetItem()
{
    const int32_t i = weapon::SelectedGadget;
    return i >= 0 && i < kNumGadgetSlots ? weapon::GadgetItems[i] : nullptr;
}

kavrel::BaseItem* GetGadgetItem(int32_t index)
{
    return ValidSlot(index) ? weapon::GadgetItems[index] : nullptr;
}

bool IsGadgetPanelOpen()
{
    return s_GadgetPanelState == 1 || s_GadgetPanelState == 3;
}

bool HasGadgetAmmoIcon(int32_t index)
{
    return ValidSlot(index) && g_AmmoIcons[index] != nullptr;
}

void SetGadgetAmmo(int32_t gadget, kavrel::BaseItem* item)
{
    if (!VESK_HUD_CHECK(gadget >= 0 && gadget < kNumGadgetSlots, "gadget >= 0 && gadget < 9"))
        return;
    g_AmmoIcons[gadget] = FindItemSprite("wc_", item);
    // A weapon sets its slot's placing even when its icon is missing.
    if (const kavrel::BaseCombatWeapon* w = AsWeapon(item))
    {
        const uint32_t bit = 1u << gadget;
        const bool far = w->GetWeaponClassID() == kavrel::BaseCombatWeaponTemplate::CLASS_KNIFE;
        g_FarAmmoMask = far ? g_FarAmmoMask | bit : g_FarAmmoMask & ~bit;
    }
}

// ---- The control's gadget bar: the same slots, kept as the control gives them ----

void SetGadgetSlot(int32_t slot, const void* item)
{
    if (slot < 0 || slot >= kNumGadgetSlots)
        return;
    auto* it = static_cast<kavrel::BaseItem*>(const_cast<void*>(item));
    weapon::GadgetItems[slot] = it;
    weapon::GadgetSprites[slot] = FindItemSprite("wc_", it);
    // A selected slot that the control empties (the thrown knife's) leaves nothing selected: the
    // weapon box has nothing to show for it.
    if (it == nullptr && weapon::SelectedGadget == slot)
        weapon::SelectedGadget = -1;
}

const void* GetGadgetSlot(int32_t slot)
{
    return slot >= 0 && slot < kNumGadgetSlots ? weapon::GadgetItems[slot] : nullptr;
}

int32_t GetSelectedGadgetSlot()
{
    return weapon::SelectedGadget;
}

void SelectGadgetSlot(int32_t slot, bool show)
{
    const bool valid = slot >= 0 && slot < kNumGadgetSlots;
    weapon::SelectedGadget = valid ? slot : -1;
    if (valid && s_GadgetPanelFlash < 0.5f)
        s_GadgetPanelFlash = 1.0f;
    if (show)
        OpenGadgetPanel();
}

// The ammunition icons and their placing back to none (the slots keep their items).
void ResetGadgetAmmo()
{
    std::fill(std::begin(g_AmmoIcons), std::end(g_AmmoIcons), nullptr);
    g_FarAmmoMask = 0;
}

} // namespace Vesk::hud
