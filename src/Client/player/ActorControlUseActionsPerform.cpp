// Carrying out the use action the player chose: the main action, or an entry of the pickup or the
// use list, and the spatial tests the scan and the actions share (attracting a guard, the keys
// the character carries, the place at a body hiding place).
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlUseActions.h"

#include "Client/app/AIWeaponUser.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/characters/BaseDoor.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"

#include <algorithm>
#include <cmath>

namespace Vesk::kavrel
{

namespace
{

// Perform's answer to PerformAction(list, index), the one caller that acts on it. The cases that
// call ClearActions return Done, so the entry is not also shifted out by hand.
enum class Outcome : uint8_t
{
    Done,        // performed (or refused) without touching the published list
    RemoveEntry, // performed; the entry leaves its published list
};

// An item in the hands is put away before the character's hands are needed; false when that
// fails (the pending weapon is given back). An item held outside the slots (a bat, a carried
// bag) has nowhere to go but down: it is put down with its animation.
bool PutAwayHeldItem(ActorControl& c)
{
    BaseCombatActor* self = c.m_ControlActor;
    // Kept before the calls below and written back on either failure, so a refused attempt leaves
    // the pending slot as it was found.
    const int32_t pending = c.m_PendingWeaponSlot;
    if (self->m_PickupItem != nullptr && !self->DropPickupItemAnimated(nullptr, false, true))
    {
        c.m_PendingWeaponSlot = pending;
        return false;
    }
    // Looked at after the drop, so a character with both a raised item and a weapon goes on to
    // holster the weapon.
    if (self->m_CurrentWeapon == nullptr && c.m_CurrentItem == nullptr)
        return true;
    if (!c.HolsterWeapon())
    {
        c.m_PendingWeaponSlot = pending;
        return false;
    }
    return true;
}

// Carries out one action by its kind. The action is still read after calls that change the control
// (LeaveCover, for one), so it should not refer into a list those calls may rewrite;
// PerformAction(list, index) passes a local copy.
Outcome Perform(ActorControl& c, const ActorControl::UseAction& a)
{
    using C = ActorControl;
    BaseCombatActor* self = c.m_ControlActor;
    // A player action keeps a level identifier in Target instead of a pointer, so the null test
    // does not apply to it. The other kinds cast Target without testing it again.
    if (a.Target == nullptr && a.Kind != C::ACTION_PLAYERACTION)
    {
        LogWarning("WARNING: A use action of kind %u has no target", unsigned(a.Kind));
        return Outcome::Done;
    }
    switch (a.Kind)
    {
    case C::ACTION_OPENDOOR:
    {
        auto* door = static_cast<BaseDoor*>(a.Target);
        // A refused door keeps its entry, so the player can choose it again.
        if (!self->OpenDoor(door))
            return Outcome::Done;
        // The lock is opened only after OpenDoor has agreed, and only when the character carries
        // equipment of the category the door names.
        if (door->IsLocked() && c.HasEquipment(door->m_UnlockKey))
            door->Unlock(false);
        if ((door->m_Flags & BaseDoor::F_NOTIFY) != 0)
            door->MarkNotifyPending();
        return Outcome::RemoveEntry;
    }
    case C::ACTION_CLOSEDOOR:
    {
        auto* door = static_cast<BaseDoor*>(a.Target);
        if (!door->Close(self))
            return Outcome::Done;
        if ((door->m_Flags & BaseDoor::F_NOTIFY) != 0)
            door->MarkNotifyPending();
        return Outcome::RemoveEntry;
    }
    case C::ACTION_LOCKPICK:
        c.StartLockPick(static_cast<BaseDoor*>(a.Target), 0, nullptr);
        c.ClearActions();
        return Outcome::Done;
    case C::ACTION_LOOKDOOR:
        c.StartLookThroughDoor(static_cast<BaseDoor*>(a.Target));
        c.ClearActions();
        return Outcome::Done;
    case C::ACTION_CARRYBODY:
    {
        auto* body = static_cast<BaseActor*>(a.Target);
        body->m_NextMove = MOVE_IDLE;
        if (!c.CanStandUp())
            return Outcome::Done;
        // A raised or current item has to be put away first. A weapon alone is not holstered here
        // but remembered in m_ActiveRaiseItem, which becomes null when the hands are empty.
        if (self->m_PickupItem != nullptr || c.m_CurrentItem != nullptr)
        {
            if (!PutAwayHeldItem(c))
                return Outcome::Done;
        }
        else
            c.m_ActiveRaiseItem = self->m_CurrentWeapon;
        // Cover is left only once the refusals above are past, so a refused carry does not end it.
        c.LeaveCover(false);
        self->PickupBody(body);
        c.ClearActions();
        return Outcome::Done;
    }
    case C::ACTION_TAKECLOTHES:
    case C::ACTION_WEARFORM:
    {
        // Here cover is left before the hands are emptied, so it is over even when putting the
        // item away fails.
        c.LeaveCover(false);
        if (!PutAwayHeldItem(c))
            return Outcome::Done;
        // ChangeClothes gets either a body to undress or a clothes item, with null for the other.
        if (a.Kind == C::ACTION_TAKECLOTHES)
            self->ChangeClothes(static_cast<BaseActor*>(a.Target), nullptr);
        else
            self->ChangeClothes(nullptr, static_cast<BaseItem*>(a.Target));
        c.ClearActions();
        return Outcome::Done;
    }
    case C::ACTION_HIDEBODY:
    {
        auto* hide = static_cast<BaseBodyHide*>(a.Target);
        // A hiding place that refuses the body also loses its entry; the rescan PerformAction asks
        // for can offer it again.
        if (!self->HideCarriedBody(hide))
            return Outcome::RemoveEntry;
        c.PlaceAtBodyHide(hide);
        c.ClearActions();
        return Outcome::Done;
    }
    case C::ACTION_TAKEDOWN:
    {
        // Value packs the takedown code with a flag in bit 30: 0x40000003 gives needle true and
        // code 3, while plain 3 gives needle false and code 3.
        int32_t code = a.Value;
        const bool needle = (code & 0x40000000) != 0;
        if (needle)
            code &= ~0x40000000;
        else if (self->m_CurrentWeapon == nullptr)
        {
            // An unarmed takedown without the needle goes through the boxing state. It costs
            // 3333.333 energy, floored at zero: 5000 leaves 1666.667, 2000 leaves 0.
            c.m_Flags |= C::F_BOXINGIDLE | 0x2000000u;
            c.m_BoxingTime = 2.0f;
            c.m_FallDelay = 0.05f;
            c.m_InstinctEnergy = std::max(0.0f, c.m_InstinctEnergy - 3333.333f);
        }
        c.StartTakedown(static_cast<BaseActor*>(a.Target), code, needle);
        // A connected pad takes precedence over the configured action key; with neither pad nor
        // config the start key keeps its earlier value.
        if (GetPlayerPad() != nullptr)
            c.m_ActionCameraStartKey = 0x8000;
        else if (c.m_Config != nullptr)
            c.m_ActionCameraStartKey = c.m_Config->m_KeysConfig.Action;
        c.ClearActions();
        return Outcome::Done;
    }
    case C::ACTION_WALLSNAP:
    {
        // Already at the wall, the action acts as the cover input and the helper in Target is not
        // used.
        if ((c.m_Flags & C::F_WALLSNAP) != 0)
        {
            c.DispatchAction(C::INPUT_COVER);
            c.ClearActions();
            return Outcome::Done;
        }
        auto* helper = static_cast<WallSnapHelper*>(a.Target);
        bool snapped = false;
        const BaseCombatWeapon* weapon = self->m_CurrentWeapon;
        // After stepping out with a firearm the old cover is tried first. The flag is read again
        // because ReturnToCover may not get him there, in which case SetCover goes to the helper.
        if ((c.m_Flags2 & C::F2_COVERSTEPOUT) != 0 && weapon != nullptr && weapon->IsFirearm())
        {
            c.ReturnToCover();
            snapped = (c.m_Flags & C::F_WALLSNAP) != 0;
        }
        if (!snapped)
            c.SetCover(helper, true);
        // The HUD's weapon panel follows the weapon in the hands each frame: it needs no mark.
        c.ClearActions();
        return Outcome::Done;
    }
    case C::ACTION_ATTRACT:
    {
        auto* actor = static_cast<BaseActor*>(a.Target);
        // Tested again here because the entry was published earlier and either of them may have
        // moved since. The entry stays in both cases.
        if (c.CanAttractActor(actor))
            c.AttractActor(actor, true);
        return Outcome::Done;
    }
    case C::ACTION_PICKUP:
    {
        // Room for the entry's own item and a full group of MAX_ACTIONS behind it.
        BaseItem* objects[1 + C::MAX_ACTIONS] = {static_cast<BaseItem*>(a.Target)};
        const int32_t grouped = a.Value & 0xFFFF;
        // Shifted as unsigned so that a set top bit cannot make the row negative. A value of
        // 0x00020003 means row 2 with 3 grouped items, so up to 4 objects are picked up.
        const int32_t row = int32_t(uint32_t(a.Value) >> 16);
        int32_t count = 1;
        if (grouped > 0)
        {
            // Both halves index m_PickupFilter, so they are checked before the loop. An entry with
            // nothing grouped skips this, and its row is ignored.
            if (grouped > C::MAX_ACTIONS || row >= C::MAX_ACTIONS || row >= c.m_NumLastTimePickupActions)
            {
                LogWarning("WARNING: A pickup entry names items it does not have (pickNumber<=MAX_ACTIONS, "
                           "pickFilterId < m_NumLastTimePickupActions)");
                return Outcome::Done;
            }
            for (int32_t p = 0; p < grouped; ++p)
                if (BaseItem* item = C::m_PickupFilter[row][p]; item != nullptr)
                    objects[count++] = item;
        }
        c.PickupItems(objects, count);
        c.ClearActions();
        return Outcome::Done;
    }
    case C::ACTION_GEOMHELPER:
        c.UseGeomHelperClimb(static_cast<GeomHelper*>(a.Target));
        c.ClearActions();
        return Outcome::Done;
    case C::ACTION_PLAYERACTION:
    {
        Level* level = c.m_Level;
        if (level == nullptr)
            return Outcome::Done;
        // The counts are remembered because the level's action may change the lists. If either
        // differs afterwards, the index may name another entry, so nothing is removed.
        const int32_t useCount = c.m_NumLastTimeUseActions, pickupCount = c.m_NumLastTimePickupActions;
        const int32_t index = level->FindPlayerAction(uint32_t(uintptr_t(a.Target)), self);
        if (index < 0 || index >= level->m_NumPlayerActions)
        {
            LogWarning("WARNING: The level has no player action %u for the character (i >= 0 && i < "
                       "m_NumPlayerActions)",
                       unsigned(uintptr_t(a.Target)));
            return Outcome::Done;
        }
        level->ExecutePlayerAction(index, self);
        if ((c.m_Flags2 & C::F2_SNIPERMODE) != 0)
            c.SetSniperMode(false);
        if (useCount != c.m_NumLastTimeUseActions || pickupCount != c.m_NumLastTimePickupActions)
            return Outcome::Done;
        return Outcome::RemoveEntry;
    }
    default:
        LogWarning("WARNING: A use action of unknown kind %u is not performed", unsigned(a.Kind));
        return Outcome::Done;
    }
}

// Takes the entry out of a published list; later entries and their labels move up.
void RemoveEntry(ActorControl::UseAction* list, const char** labels, int32_t& count, int32_t index)
{
    // With 4 entries and index 1, entries 2 and 3 move to 1 and 2 and the count becomes 3. The
    // last slot keeps its old content, which the count now excludes. The index must lie within the
    // count; the callers check it.
    for (int32_t i = index; i + 1 < count; ++i)
    {
        list[i] = list[i + 1];
        labels[i] = labels[i + 1];
    }
    --count;
}

} // namespace

// Performs an action that need not be in a list: the outcome is dropped, so no published entry is
// removed, and neither boxing nor firing holds it back.
void ActorControl::PerformAction(const UseAction& action)
{
    if (m_ControlActor == nullptr || m_ControlActor->HasFlag(BaseActor::F_DISABLED))
        return;
    Perform(*this, action);
}

void ActorControl::PerformAction(int32_t list, int32_t index)
{
    BaseCombatActor* self = m_ControlActor;
    // A character that cannot act does nothing; a boxing stance is left first.
    if (self == nullptr || self->HasFlag(BaseActor::F_DISABLED))
        return;
    // Only the idle stance can be left; in the middle of a boxing move the request is dropped.
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING)
    {
        if ((m_Flags & F_BOXINGIDLE) == 0)
            return;
        EndBoxing();
    }
    // The entry: a published one of the list, or the main action.
    UseAction action;
    if (list == 1 || list == 2)
    {
        const int32_t count = list == 1 ? m_NumLastTimePickupActions : m_NumLastTimeUseActions;
        // Firing blocks the two lists but not the main action, which also ignores the index.
        if (index < 0 || index >= count || index >= MAX_ACTIONS || self->m_FirePrimary)
            return;
        // Copied, because Perform may clear or rebuild the list the entry came from.
        action = list == 1 ? m_LastTimePickupActions[index] : m_LastTimeUseActions[index];
    }
    else if (list == 0)
    {
        if (m_LastTimeActorActionId == 0)
            return;
        action = m_LastTimeActorAction;
    }
    else
        return;
    if (Perform(*this, action) != Outcome::RemoveEntry)
        return;
    // A rescan at the next update; the entry leaves its published list.
    m_ActionsTimer = 10000.0f;
    if (list == 0)
    {
        // An identity of 0 means no main action, which is what the test above and
        // UpdateMainActionKey rely on.
        m_LastTimeActorActionId = 0;
        m_LastTimeActorAction = UseAction{};
        ControlHud().SetActionButton(kButtonAction, nullptr, 0, -1, false);
    }
    else if (list == 1)
    {
        if (index >= m_NumLastTimePickupActions)
            return; // the action changed the list itself
        RemoveEntry(m_LastTimePickupActions, s_PickupActionLabels, m_NumLastTimePickupActions, index);
        ControlHud().SetActionButton(kButtonPickup, s_PickupActionLabels, m_NumLastTimePickupActions, 0,
                                     false);
    }
    else
    {
        if (index >= m_NumLastTimeUseActions)
            return;
        RemoveEntry(m_LastTimeUseActions, s_UseActionLabels, m_NumLastTimeUseActions, index);
        // The last entry stays selected; when the list has become empty this gives -1, no
        // selection.
        ControlHud().SetActionButton(kButtonUse, s_UseActionLabels, m_NumLastTimeUseActions,
                                     m_NumLastTimeUseActions - 1, false);
    }
}

// ---- the spatial tests of the actions ---------------------------------------------------------------

bool ActorControl::CanAttractActor(BaseActor* actor) const
{
    BaseCombatActor* self = m_ControlActor;
    // The weapon user is tested here because the last line calls it. A guard already being
    // attracted rules out a second one.
    if (self == nullptr || actor == nullptr || self->m_AIWeaponUser == nullptr || m_AttractActor != nullptr ||
        self->m_StandType != STAND_STAND || self->m_CurrentWeapon != nullptr || self->IsSnapedToWall() != WALL_NONE ||
        (m_Flags & F_TAKEDOWNACTION) != 0 || self->m_PickupBody != nullptr)
        return false;
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    if (command != MOVE_NONE && command != MOVE_WALK)
        return false;
    const Vector3 eye = self->GetModelNode().m_Position + Vector3(0.0f, 11.0f, 0.0f);
    const Matrix4& world = self->GetModelNode().GetWorldMatrix();
    const Vector3 forward(-world.m[2][0], 0.0f, -world.m[2][2]); // the third row is his backward axis
    // A point fits when it is within 10 units of eye height, in front, and less than about 12.6
    // units away on the ground (squared distance below 160). Offsets of 8 and 9 give 145 and pass;
    // 9 and 9 give 162 and fail. Only the sign of the dot product counts, so forward needs no
    // normalising.
    const auto fits = [&](const Vector3& p) {
        const Vector3 d(p.x - eye.x, 0.0f, p.z - eye.z);
        return std::fabs(p.y - eye.y) <= 10.0f && d.Dot(forward) > 0.0f && d.x * d.x + d.z * d.z < 160.0f;
    };
    Vector3 torso;
    // Without a torso bone, a point 11 units above the actor's origin stands in, the same height
    // as the eye.
    if (!actor->GetTorsoBonePosition(torso))
        torso = actor->GetModelNode().m_Position + Vector3(0.0f, 11.0f, 0.0f);
    bool near = fits(torso);
    Vector3 head;
    // The head is a second chance when the torso does not fit.
    if (!near && actor->GetHeadBonePosition(head))
        near = fits(head);
    return near && self->m_AIWeaponUser->CanAttract(actor);
}

bool ActorControl::HasEquipment(uint32_t id) const
{
    const BaseCombatActor* self = m_ControlActor;
    if (self == nullptr)
        return false;
    for (const BaseItem* it = self->m_Inventory; it != nullptr; it = it->m_NextItem)
    {
        // The class identifier sorts out other items before the cast. Categories are compared, not
        // single items, so any equipment of the wanted category will do.
        if (it->GetClassID().SuperClassID() != BASEEQUIPMENT_SUPER_CLASSID)
            continue;
        const auto* equipment = dynamic_cast<const BaseEquipment*>(it);
        const BaseEquipmentTemplate* t = equipment != nullptr ? equipment->GetEquipmentTemplate() : nullptr;
        if (t != nullptr && t->m_CategoryId == id)
            return true;
    }
    return false;
}

// ---- choosing from the lists ---------------------------------------------------------------------

namespace
{

// This and the two helpers below take every value but 1 as the use list, so callers must first
// make sure the list is 1 or 2.
const char* const* LabelsOf(int32_t list)
{
    return list == 1 ? ActorControl::s_PickupActionLabels : ActorControl::s_UseActionLabels;
}

int32_t CountOf(const ActorControl& c, int32_t list)
{
    return list == 1 ? c.m_NumLastTimePickupActions : c.m_NumLastTimeUseActions;
}

int32_t ButtonOf(int32_t list)
{
    return list == 1 ? kButtonPickup : kButtonUse;
}

// Stricter than PerformAction, which tests only the disabled flag: a busy character or a running
// event also counts as unable to act.
bool CanActNow(const ActorControl& c)
{
    const BaseCombatActor* self = c.m_ControlActor;
    return self != nullptr && !self->HasFlag(BaseActor::F_DISABLED) && !self->HasFlag(BaseActor::F_BUSY) &&
           !self->IsEventRunning();
}

} // namespace

bool OpenUseActionList(ActorControl& c, int32_t list)
{
    if ((list != 1 && list != 2) || !CanActNow(c))
        return false;
    const int32_t count = CountOf(c, list);
    if (count <= 0)
        return false;
    const int32_t selected = list == 1 ? 0 : count - 1;
    ControlHud().SetActionButton(ButtonOf(list), LabelsOf(list), count, selected, false);
    ControlHud().QuickSelect(list, selected, true);
    // StepUseActionList and CloseUseActionList work from these two fields, so they are set only
    // after the refusals above.
    c.m_QuickSelectGroup = uint8_t(list);
    c.m_QuickSelect = true;
    return true;
}

void CloseUseActionList(ActorControl& c, int32_t list)
{
    // Read before the reset below. Closing a list other than the open one still ends the choosing
    // but performs nothing.
    const bool open = c.m_QuickSelect && c.m_QuickSelectGroup == uint8_t(list);
    c.m_QuickSelect = false;
    c.m_QuickSelectGroup = ActorControl::QUICKSELECT_NONE;
    if (!open || (list != 1 && list != 2))
        return;
    const int32_t button = ButtonOf(list);
    // The selection lives in the HUD and must be fetched before SetActionButton overwrites it.
    const int32_t selected = ControlHud().GetActionButtonSelection(button);
    const int32_t count = CountOf(c, list);
    ControlHud().SetActionButton(button, LabelsOf(list), count, list == 1 ? -1 : count - 1, false);
    ControlHud().QuickSelect(list, list == 1 ? -1 : count - 1, false);
    // The list may have shrunk while it was open; a selection past its end, or none, performs
    // nothing.
    if (selected >= 0 && selected < count)
        c.PerformAction(list, selected);
}

void StepUseActionList(ActorControl& c, int32_t step)
{
    if (!c.m_QuickSelect || step == 0)
        return;
    const int32_t list = c.m_QuickSelectGroup;
    if (list != 1 && list != 2)
        return;
    const int32_t count = CountOf(c, list);
    if (count <= 0)
        return;
    const int32_t button = ButtonOf(list);
    // Any step size moves by one. With 3 entries, going down from 2 stays at 2, and going up from
    // -1 gives 0. The clamp needs a count of at least 1, which the return above ensures.
    const int32_t selected =
        std::clamp(ControlHud().GetActionButtonSelection(button) + (step < 0 ? -1 : 1), 0, count - 1);
    ControlHud().SetActionButton(button, LabelsOf(list), count, selected, false);
    ControlHud().QuickSelect(list, selected, true);
}

// m_MainActionKey holds the state of the press: 0 for a free key, -1 for a press already used up,
// otherwise the identity of the action seen at key-down.
void UpdateMainActionKey(ActorControl& c, bool down)
{
    if (down)
    {
        if (c.m_MainActionKey != 0)
            return; // this press is taken
        if (c.m_LastTimeActorActionId == 0)
        {
            // A press with nothing on offer is used up, so an action that appears while the key is
            // held does not start by itself.
            c.m_MainActionKey = -1;
            return;
        }
        if (c.m_LastTimeActorAction.Value == 0)
        {
            c.m_MainActionKey = c.m_LastTimeActorActionId;
            return;
        }
        // If he cannot act yet the state stays 0, so holding the key tries again on the next
        // frame.
        if (CanActNow(c))
        {
            c.m_MainActionKey = -1;
            c.PerformAction(0, 0);
        }
        return;
    }
    const int32_t seen = c.m_MainActionKey;
    c.m_MainActionKey = 0;
    // If the action seen at key-down was 57 and 58 is published at release, nothing happens.
    if (seen != 0 && seen != -1 && seen == c.m_LastTimeActorActionId && CanActNow(c))
        c.PerformAction(0, 0);
}

// Performs the first matching entry. True means that an entry was found, not that the body was
// hidden, since PerformAction reports nothing back.
bool HideBodyFromList(ActorControl& c)
{
    for (int32_t i = 0; i < c.m_NumLastTimePickupActions && i < ActorControl::MAX_ACTIONS; ++i)
        if (c.m_LastTimePickupActions[i].Kind == ActorControl::ACTION_HIDEBODY)
        {
            c.PerformAction(1, i);
            return true;
        }
    return false;
}

} // namespace Vesk::kavrel
