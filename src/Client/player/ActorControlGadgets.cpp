// The player's gadget bar: nine slots for what the character can take into his hands, kept in
// step with the inventory; a gadget choice by key, pad or script; the decoy; dropping a gadget;
// picking items up from the world, with ammunition merged into a weapon of the same kind.
#include "Client/player/ActorControl.h"
#include "Client/app/GameHud.h"

#include "Client/player/ActorControlHands.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "UI/UIServer.h"

namespace Vesk::kavrel
{

using WT = BaseCombatWeaponTemplate;

namespace
{

constexpr int32_t kNumGadgets = 8;
constexpr float kDecoySwitchPause = 0.5f;

BaseCombatWeapon* FirstOfClass(BaseCombatActor* actor, int32_t weaponClass)
{
    for (BaseItem* it = actor->m_Inventory; it != nullptr; it = it->m_NextItem)
        if (BaseCombatWeapon* w = AsWeapon(it); w != nullptr && w->GetWeaponClassID() == weaponClass)
            return w;
    return nullptr;
}

// The next weapon of the class after the given one, round the inventory; skips hidden ones.
BaseCombatWeapon* NextOfClass(BaseCombatActor* actor, BaseCombatWeapon* after, int32_t weaponClass)
{
    if (after == nullptr)
        return nullptr;
    BaseItem* it = after->m_NextItem;
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        for (; it != nullptr; it = it->m_NextItem)
        {
            if (it == after)
                return nullptr;
            BaseCombatWeapon* w = AsWeapon(it);
            if (w != nullptr && w->GetWeaponClassID() == weaponClass && w->GetWeaponTemplate() != nullptr &&
                (w->GetWeaponTemplate()->m_Flags & WT::WF_NO_SELECT) == 0)
                return w;
        }
        it = actor->m_Inventory;
    }
    return nullptr;
}

// The weapon slot of a gadget index, -1 none; the decoy is 5.
int32_t SlotOfGadget(BaseCombatActor* actor, int32_t index)
{
    switch (index)
    {
    case 0:
        return WEAPON_SLOT_PISTOL;
    case 1:
        return actor->m_WeaponSlots[WEAPON_SLOT_FIBERWIRE] != nullptr ? WEAPON_SLOT_KNIFE : -1;
    case 2:
        return actor->m_WeaponSlots[WEAPON_SLOT_FIBERWIRE] != nullptr ? WEAPON_SLOT_FIBERWIRE : WEAPON_SLOT_KNIFE;
    case 4:
        return WEAPON_SLOT_SHOULDER;
    case 6:
        return WEAPON_SLOT_CHLOROFORM;
    default:
        return -1;
    }
}

// A gun's loaded and spare rounds go to the carried weapon's spare rounds; false when that would
// pass the template's maximum (then nothing moves).
bool MergeRounds(BaseCombatWeapon* into, BaseCombatWeapon* from, bool checkMax)
{
    const int64_t sum = int64_t(into->m_SavedOnly) + from->GetCount() + from->m_SavedOnly;
    const int32_t max = into->GetWeaponTemplate() != nullptr ? into->GetWeaponTemplate()->m_MaxCarryBullets : -1;
    if (checkMax && max >= 0 && sum > max)
        return false;
    into->m_SavedOnly = sum > INT32_MAX ? INT32_MAX : int32_t(sum);
    from->SetCount(0);
    from->m_SavedOnly = 0;
    return true;
}

} // namespace

void ActorControl::UpdateGadgets(bool keepSelection)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    // A loaded pistol picked up waits to replace the empty one of the pistol slot.
    BaseCombatWeapon* choose = AsWeapon(m_ChooseGadget);
    if ((m_Flags2 & F2_CHOOSEGADGET) != 0 && choose != nullptr && choose->GetWeaponClassID() == WT::CLASS_PISTOL &&
        choose != actor->m_WeaponSlots[WEAPON_SLOT_PISTOL])
    {
        const bool inHands =
            actor->m_CurrentWeapon != nullptr && actor->m_CurrentWeapon == actor->m_WeaponSlots[WEAPON_SLOT_PISTOL];
        actor->SetWeaponSlot(WEAPON_SLOT_PISTOL, choose);
        if (inHands)
        {
            HolsterWeapon();
            m_PendingWeaponSlot = WEAPON_SLOT_PISTOL;
        }
        if (actor->m_PickupItem != nullptr)
            m_ChooseGadget = nullptr;
    }
    m_Flags2 &= ~F2_CHOOSEGADGET;
    // The nine slots.
    BaseItem* bar[NUM_GADGET_SLOTS] = {};
    const bool wire = actor->m_WeaponSlots[WEAPON_SLOT_FIBERWIRE] != nullptr;
    bar[0] = actor->m_WeaponSlots[WEAPON_SLOT_PISTOL];
    bar[1] = wire ? actor->m_WeaponSlots[WEAPON_SLOT_KNIFE] : nullptr;
    bar[2] = wire ? actor->m_WeaponSlots[WEAPON_SLOT_FIBERWIRE] : actor->m_WeaponSlots[WEAPON_SLOT_KNIFE];
    bar[4] = actor->m_WeaponSlots[WEAPON_SLOT_SHOULDER];
    bar[5] = FirstOfClass(actor, WT::CLASS_ATTRACTOR);
    bar[6] = actor->m_WeaponSlots[WEAPON_SLOT_CHLOROFORM];
    bar[8] = AsWeapon(actor->m_PickupItem);
    const bool current = m_Level != nullptr && m_Level->GetPlayer() == actor;
    if (current)
    {
        // The pistol and the knife entries show the next weapon of their class that choosing
        // them again would take; the other entries have none.
        BaseItem* next[NUM_GADGET_SLOTS] = {};
        const int32_t knifeEntry = wire ? 1 : 2;
        if (BaseCombatWeapon* pistol = actor->m_WeaponSlots[WEAPON_SLOT_PISTOL])
            next[0] = NextOfClass(actor, pistol, pistol->GetWeaponClassID());
        if (BaseCombatWeapon* knife = actor->m_WeaponSlots[WEAPON_SLOT_KNIFE])
            next[knifeEntry] = NextOfClass(actor, knife, knife->GetWeaponClassID());
        for (int32_t i = 0; i < NUM_GADGET_SLOTS; ++i)
        {
            ControlHud().SetGadgetSlot(i, bar[i]);
            ControlHud().SetGadgetAmmo(i, next[i]);
        }
    }
    // The item the quick actions raise.
    const void* selected = ControlHud().GetGadgetSlot(ControlHud().GetSelectedGadgetSlot());
    bool chosen = false;
    bool inBar = false;
    for (BaseItem* b : bar)
        inBar = inBar || (b != nullptr && b == m_ChooseGadget);
    if (m_ChooseGadget != nullptr && inBar)
    {
        m_ActiveRaiseItem = m_ChooseGadget;
        chosen = true;
    }
    // Without a chosen item the same rule holds: a raise item the HUD does not show selected is
    // forgotten unless the selection is kept.
    else if (!keepSelection && m_ActiveRaiseItem != nullptr && m_ActiveRaiseItem != selected)
        m_ActiveRaiseItem = nullptr;
    m_ChooseGadget = nullptr;
    if (m_ActiveRaiseItem == nullptr)
    {
        if (bar[8] != nullptr)
            m_ActiveRaiseItem = bar[8];
        else
            for (int32_t slot : {WEAPON_SLOT_PISTOL, WEAPON_SLOT_FIBERWIRE, WEAPON_SLOT_KNIFE, WEAPON_SLOT_SHOULDER,
                                 WEAPON_SLOT_CHLOROFORM})
                if (actor->m_WeaponSlots[slot] != nullptr)
                {
                    m_ActiveRaiseItem = actor->m_WeaponSlots[slot];
                    break;
                }
        chosen = m_ActiveRaiseItem != nullptr;
    }
    // A newly chosen raise item is selected on the bar.
    if (chosen && current)
        for (int32_t i = 0; i < NUM_GADGET_SLOTS; ++i)
            if (bar[i] == m_ActiveRaiseItem)
            {
                ControlHud().SelectGadgetSlot(i, false);
                break;
            }
}

void ActorControl::SelectGadget(int32_t index)
{
    BaseCombatActor* actor = m_ControlActor;
    // The index comes from keys, the pad and scripts: outside 0..7 it selects nothing.
    if (index < 0 || index >= kNumGadgets)
    {
        LogWarning("WARNING: ActorControl::SelectGadget: gadget %d out of range (gadgetIndex >= 0 && gadgetIndex < 8)",
                   index);
        return;
    }
    if (actor == nullptr)
        return;
    const bool cover = (m_Flags & F_WALLSNAP) != 0;
    int32_t slot = SlotOfGadget(actor, index);
    BaseItem* item = slot >= 0 ? actor->m_WeaponSlots[slot] : nullptr;
    if (index == 5)
        item = FirstOfClass(actor, WT::CLASS_ATTRACTOR);
    if (item == nullptr)
        slot = -1;
    const int32_t handSlot = actor->m_CurrentWeapon != nullptr ? actor->GetCurrentWeaponSlot() : -1;
    const bool handGun = actor->m_CurrentWeapon != nullptr && IsGunClass(actor->m_CurrentWeapon->GetWeaponClassID());
    // Choosing the open pistol or knife gadget again takes the next one of the inventory.
    bool cycled = false;
    if (item != nullptr && (slot == WEAPON_SLOT_PISTOL || slot == WEAPON_SLOT_KNIFE) &&
        ControlHud().GetGadgetSlot(ControlHud().GetSelectedGadgetSlot()) == item &&
        ControlHud().GetSelectedGadgetSlot() == index)
    {
        const int32_t cls = slot == WEAPON_SLOT_PISTOL ? WT::CLASS_PISTOL : WT::CLASS_KNIFE;
        BaseCombatWeapon* next = NextOfClass(actor, actor->m_WeaponSlots[slot], cls);
        if (next != nullptr && actor->SetWeaponSlot(slot, next))
        {
            item = next;
            cycled = true;
            if (actor->m_CurrentWeapon != nullptr)
            {
                HolsterWeapon();
                m_PendingWeaponSlot = slot;
            }
        }
    }
    // The bar shows the choice, unless it is the gun already in the hands in cover.
    if (!(cover && slot >= 0 && slot == handSlot && handGun))
        ControlHud().SelectGadgetSlot(item != nullptr ? index : -1, true);
    if (item == nullptr || m_PendingWeaponSlot >= 0)
        return;
    // The decoy.
    if (index == 5)
    {
        m_ActiveRaiseItem = item;
        if (actor->m_CurrentWeapon != nullptr)
            HolsterWeapon();
        return;
    }
    // Another slot than the one in the hands.
    if (slot != handSlot)
    {
        if (actor->m_CurrentWeapon != nullptr)
        {
            if (cover && handGun)
                HolsterWeapon();
            else
                SelectWeaponSlot(slot);
        }
        else if (!cover || slot == WEAPON_SLOT_PISTOL || slot == WEAPON_SLOT_SHOULDER)
            SelectWeaponSlot(slot);
        m_ActiveRaiseItem = item;
        return;
    }
    // The slot in the hands again: in cover a gun goes down.
    if (cover && handGun && !cycled)
        HolsterWeapon();
}

void ActorControl::RefreshGadgets(int32_t gadgetIndex, bool show)
{
    UpdateGadgets(false);
    if (GetPlayerPad() == nullptr)
        return;
    if (gadgetIndex >= 0)
        SelectGadget(gadgetIndex);
    if (show)
        ControlHud().SelectGadgetSlot(ControlHud().GetSelectedGadgetSlot(), true);
}

void ActorControl::SelectGadgetByPad()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    if (AsWeapon(actor->m_PickupItem) != nullptr)
    {
        if (!actor->DropPickupItemAnimated(nullptr, false, true))
            return;
        UpdateGadgets(false);
    }
    const uint32_t bits = ControlHud().GetGadgetPadBits();
    int32_t entry = 0;
    const bool knifeAndWire =
        actor->m_WeaponSlots[WEAPON_SLOT_KNIFE] != nullptr && actor->m_WeaponSlots[WEAPON_SLOT_FIBERWIRE] != nullptr;
    if ((bits & 0x1) != 0)
        entry = (bits & 0x8) != 0 && knifeAndWire ? 2 : 1;
    else if ((bits & 0x2) != 0)
        entry = (bits & 0x4) != 0 && FirstOfClass(actor, WT::CLASS_ATTRACTOR) != nullptr ? 6 : 5;
    else if ((bits & 0x4) != 0)
        entry = 7;
    else if ((bits & 0x8) != 0)
        entry = 3;
    if (entry > 0)
        SelectGadget(entry - 1);
    ControlHud().ClearGadgetPadBits();
}

bool ActorControl::UseDecoy()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || (m_Flags & F_TAKEDOWNACTION) != 0)
        return false;
    if (m_ControlDecoy != nullptr && (actor->m_CombatFlags & COMBAT_HAS_ATTRACTOR) == 0)
        m_ControlDecoy = nullptr;
    if (m_ControlDecoy != nullptr && !m_ControlDecoy->IsWorldAttached())
        m_ControlDecoy = nullptr;
    if (m_ControlDecoy == nullptr)
    {
        BaseCombatWeapon* decoy = FirstOfClass(actor, WT::CLASS_ATTRACTOR);
        const uint32_t command = MoveCommand(m_CurrentMoveCommand);
        if (decoy == nullptr || command == MOVE_FALLING || command == MOVE_CLIMB || command == MOVE_CUSTOMANIM ||
            (actor->m_CombatFlags & (COMBAT_RAISING | COMBAT_RELOADING)) != 0)
            return false;
        if (actor->m_PickupBody != nullptr && !actor->DropBody(true))
            return false;
        if (actor->m_PickupItem != nullptr)
        {
            BaseItem* keep = m_ActiveRaiseItem;
            if (!actor->DropPickupItemAnimated(nullptr, false, true))
            {
                m_ActiveRaiseItem = keep;
                return false;
            }
        }
        if (actor->m_CurrentWeapon != nullptr)
            actor->HideWeaponNow();
        CancelSpecialMove();
        actor->StopIdle();
        if (MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING)
            EndBoxing();
        if (!actor->DropItem(decoy, nullptr))
            return false;
        m_CurrentItem = nullptr;
        m_ControlDecoy = decoy;
        ControlHud().ShowDecoy(decoy);
        return true;
    }
    // The decoy in the world: its fuse is switched at most every half second.
    const double now = GlobalTimer::GetTime();
    if (now - s_LastDecoySwitch < kDecoySwitchPause && now >= s_LastDecoySwitch)
        return false;
    s_LastDecoySwitch = now;
    auto* decoy = AsWeapon(m_ControlDecoy);
    if (decoy == nullptr)
        return false;
    const Vector3 apart = decoy->m_VmfNode.m_Position - actor->GetModelNode().m_Position;
    const float range = decoy->GetWeaponTemplate() != nullptr ? decoy->GetWeaponTemplate()->m_EffectiveFireDist : 0.0f;
    ControlHud().SetDecoyInRange(apart.GetLength() <= range);
    // A spent fuse resets the HUD's fuse display only while it is out.
    const bool lit = (decoy->m_Flags & BaseCombatWeapon::F_FUSE_LIT) != 0;
    ControlHud().OnDecoyCommand(apart.GetLength() <= range, !lit && decoy->GetFuseFraction() < 0.0001f);
    decoy->SetFuseLit((decoy->m_Flags & BaseCombatWeapon::F_FUSE_LIT) == 0, true, 0);
    return true;
}

bool ActorControl::DropGadgetItem(BaseItem* item)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || item == nullptr || item->GetActorOwner() != actor)
        return false;
    const bool weaponInHands = actor->m_CurrentWeapon != nullptr;
    if (!actor->DropItem(item, nullptr))
        return false;
    if (weaponInHands)
    {
        actor->SetRaiseRight(false, false);
        m_Flags2 &= ~F2_COVERSTEPRIGHT;
    }
    if (m_CurrentItem == item)
        m_CurrentItem = nullptr;
    if (m_ActiveRaiseItem == item)
        m_ActiveRaiseItem = nullptr;
    UpdateGadgets(false);
    return true;
}

bool ActorControl::DropGadgetItem()
{
    return DropGadgetItem(m_ControlActor != nullptr ? m_ControlActor->m_CurrentWeapon : nullptr);
}

bool ActorControl::PickupItems(BaseItem* const* objects, int32_t count)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || objects == nullptr || count <= 0 || objects[0] == nullptr)
        return false;
    BaseCombatWeapon* first = AsWeapon(objects[0]);
    // Rounds of a gun the character already carries go into its reserve.
    if (first != nullptr && first->IsFirearm())
    {
        BaseCombatWeapon* carried = nullptr;
        for (BaseItem* it = actor->m_Inventory; it != nullptr && carried == nullptr; it = it->m_NextItem)
            if (BaseCombatWeapon* w = AsWeapon(it); w != nullptr && w->GetWeaponTemplate() == first->GetWeaponTemplate())
                carried = w;
        if (carried != nullptr)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                BaseCombatWeapon* w = AsWeapon(objects[i]);
                if (w == nullptr || w->GetWeaponTemplate() != carried->GetWeaponTemplate())
                    continue;
                if (!MergeRounds(carried, w, true))
                {
                    const char* text = ui::g_sgUI != nullptr ? ui::g_sgUI->GetLocalString(MakeFourCC('C', 'A', 'M', 'O'))
                                                             : nullptr;
                    const int32_t player = m_Level != nullptr ? m_Level->GetPlayerIndex(actor) : -1;
                    ControlHud().SetPlayerMessage(player > 0 ? player : 0, text != nullptr ? text : "CAMO",
                                                  6.0f, 100, false);
                    break;
                }
                // The emptied weapon leaves the world; the level keeps its record (the action
                // lists may still name it this frame).
                if (w->GetActorOwner() != nullptr)
                    w->GetActorOwner()->RemoveItem(w);
                if (w->IsWorldAttached())
                    w->DetachFromWorld();
            }
            return true;
        }
    }
    // He stops at once to pick it up.
    m_CurrentMoveCommand = MOVE_NONE;
    if (actor->m_Move != MOVE_IDLE || actor->m_NextMove != MOVE_IDLE)
    {
        actor->m_NextMove = MOVE_IDLE;
        actor->SelectMoveState(MOVE_IDLE);
    }
    if ((m_Flags & F_WALLSNAP) != 0 && actor->m_CurrentWeapon != nullptr &&
        actor->GetCurrentWeaponSlot() == WEAPON_SLOT_SHOULDER && first != nullptr)
    {
        const int32_t c = first->GetWeaponClassID();
        if (c == WT::CLASS_RIFLE || c == WT::CLASS_MACHINEGUN || c == WT::CLASS_SNIPERRIFLE)
            actor->HideWeaponNow();
    }
    if (!actor->PickUp(objects[0]))
        return false;
    CancelSpecialMove();
    m_Flags2 &= ~F2_CHOOSEGADGET;
    // What the new weapon becomes for the bar.
    if (first != nullptr)
    {
        if (m_ControlDecoy == first)
            m_ControlDecoy = nullptr;
        const int32_t c = first->GetWeaponClassID();
        BaseCombatWeapon* pistolSlot = actor->m_WeaponSlots[WEAPON_SLOT_PISTOL];
        // A bat needs no mark of its own: as the item to choose, the bar's next update makes it the
        // one the quick actions raise.
        if (c == WT::CLASS_BAT)
        {
            m_ActiveRaiseItem = nullptr;
            m_ChooseGadget = first;
        }
        else if (c == WT::CLASS_PISTOL && first->GetCount() > 0 && pistolSlot != nullptr && pistolSlot != first &&
                 pistolSlot->GetCount() <= 0)
        {
            m_Flags2 |= F2_CHOOSEGADGET;
            m_ChooseGadget = first;
        }
        BaseCombatWeapon* active = AsWeapon(m_ActiveRaiseItem);
        if (m_ActiveRaiseItem != nullptr && actor->m_PickupItem == nullptr && c != WT::CLASS_ATTRACTOR &&
            (active == nullptr || active->GetWeaponClassID() != c))
            m_ChooseGadget = first;
        // The grouped guns' rounds go to the new weapon.
        if (first->IsFirearm())
            for (int32_t i = 1; i < count; ++i)
                if (BaseCombatWeapon* w = AsWeapon(objects[i]);
                    w != nullptr && w->GetWeaponTemplate() == first->GetWeaponTemplate())
                    MergeRounds(first, w, false);
    }
    return true;
}

bool ActorControl::PickupItems(BaseItem* item)
{
    BaseItem* objects[1] = {item};
    return PickupItems(objects, 1);
}

} // namespace Vesk::kavrel
