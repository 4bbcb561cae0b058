// Combat characters: the inventory side of the weapons. Pickups with or without an animation, the
// item held in the hand, drops into the world (animated or at once), the weapon in the hands
// thrown away, knife throws at a target, the refill of a weapon slot from the inventory, the
// equipment pack and the mesh switches of the placement's extra parameters.
#include "Client/app/AIWeaponUser.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/ExParameters.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

#include <cstring>

namespace Vesk::kavrel
{

namespace
{

using T = BaseCombatWeaponTemplate;
using AT = BaseActorTemplate;

// Marks an empty entry in the template's m_Events and m_Notifys tables; it has to be tested before
// an entry is used as an event id.
constexpr uint8_t kNone = AT::kNone;
// The kEv values index the template's m_Events table, whose entries are the ids handed to
// FireWeaponEvent.
constexpr uint32_t kEvThrowWeapon = 8;
constexpr uint32_t kEvDropAnything = 15;
constexpr uint32_t kEvPickGround = 19;
constexpr uint32_t kEvPickTable = 20;
// An index into m_Notifys, a table separate from m_Events.
constexpr uint32_t kNtDropItem = 11;
// The first mask is for the downward ray that looks for the floor under a dropped item, the second
// for the sphere sweep that tests whether there is room to drop one.
constexpr int32_t kDropTraceMask = 0x5001;
constexpr int32_t kDropSweepMask = 0x1001;
// The level's statistics counter of the knives the player's character threw.
constexpr int32_t kStatKnivesThrown = 8;
// Parameters of ACTOR_MSG_WEAPONS: the first goes out for ordinary inventory changes, the second
// when a bat has just been taken into the hand.
constexpr uint32_t kWeaponsChanged = 0xFFFF0100u;
constexpr uint32_t kBatInHand = 0xFFFF0102u;
// The type of an extra parameter entry whose text is a mesh name and whose number turns that mesh
// on or off.
constexpr int32_t kMeshSwitchType = 11;

bool IsWeapon(const ObjectClass* o)
{
    return o != nullptr && o->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID;
}
bool IsEquipment(const ObjectClass* o)
{
    return o != nullptr && o->GetClassID().SuperClassID() == BASEEQUIPMENT_SUPER_CLASSID;
}
BaseCombatWeapon* AsWeapon(BaseItem* item)
{
    return IsWeapon(item) ? static_cast<BaseCombatWeapon*>(item) : nullptr;
}
const BaseEquipmentTemplate* EquipmentTemplateOf(const BaseItem* item)
{
    if (!IsEquipment(item))
        return nullptr;
    return static_cast<const BaseEquipment*>(item)->GetEquipmentTemplate();
}
// PickUp uses this to decide which weapons may stay in the hands while an item is picked up.
bool IsFirearmClass(int32_t c)
{
    return c == T::CLASS_PISTOL || c == T::CLASS_RIFLE || c == T::CLASS_MACHINEGUN ||
           c == T::CLASS_SNIPERRIFLE;
}
bool IsShoulderClass(int32_t c)
{
    return c == T::CLASS_RIFLE || c == T::CLASS_MACHINEGUN || c == T::CLASS_SNIPERRIFLE;
}
bool IsNoSelect(const BaseCombatWeapon* w)
{
    // A weapon without a template counts as selectable.
    return w->GetWeaponTemplate() != nullptr && (w->GetWeaponTemplate()->m_Flags & T::WF_NO_SELECT) != 0;
}
uint32_t WeaponIdOf(const BaseCombatWeapon* w)
{
    // Without a template the id is 0xFFFFFFFF, so a search for a real id passes such a weapon by.
    return w->GetWeaponTemplate() != nullptr ? w->GetWeaponTemplate()->m_WeaponId : 0xFFFFFFFFu;
}
bool HasRounds(const BaseCombatWeapon* w)
{
    // Either counter is enough, so a weapon whose GetCount() is 0 still counts as loaded while
    // m_SavedOnly is above zero.
    return w->GetCount() > 0 || w->m_SavedOnly > 0;
}
// The slot a picked-up weapon goes to: -1 none.
int32_t PickupSlotOf(const BaseCombatWeapon* w)
{
    switch (w->GetWeaponClassID())
    {
    case T::CLASS_PISTOL:
        return WEAPON_SLOT_PISTOL;
    case T::CLASS_RIFLE:
    case T::CLASS_MACHINEGUN:
    case T::CLASS_SNIPERRIFLE:
        return WEAPON_SLOT_SHOULDER;
    case T::CLASS_KNIFE:
        // A knife that can't be selected gets no slot, so FinishPickup puts it in the inventory
        // like a weapon without a slot.
        return IsNoSelect(w) ? -1 : WEAPON_SLOT_KNIFE;
    default:
        return -1;
    }
}
// A local vector turned by the node's orientation.
Vector3 Rotate(const Matrix4& m, const Vector3& v)
{
    // Rows 0 to 2 are the node's axes, so a local (0, 0, 2) becomes twice row 2. The translation
    // row is left out because this turns directions, not points.
    Vector3 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2);
    return r0 * v.x + r1 * v.y + r2 * v.z;
}
Quaternion RotationOf(const Matrix4& m)
{
    Quaternion q{0.0f, 0.0f, 0.0f, 1.0f};
    q.SetFromMatrix(m);
    return q;
}
float Random01()
{
    // Keeps the low 15 bits, so the result runs from 0 to 1 with both ends possible (0x7FFF gives
    // exactly 1).
    return float(Rand() & 0x7FFF) / 32767.0f;
}

} // namespace

// ---- picking up ----

bool BaseCombatActor::CanPickUp(BaseItem* item) const
{
    // A pure test that changes nothing. PickUp does not call it, so the rules on duplicates,
    // grenades, link categories and walls hold only for callers that ask here first.
    if (item == nullptr)
        return false;
    // Refuses a second copy of what the hand already holds. Both the class and the template must
    // match, so a different kind of item is not stopped here.
    if (m_PickupItem != nullptr && (IsWeapon(item) || IsEquipment(item)) &&
        m_PickupItem->GetClassID() == item->GetClassID() &&
        m_PickupItem->GetTemplate() == item->GetTemplate())
        return false;
    const BaseEquipmentTemplate* et = EquipmentTemplateOf(item);
    if (IsWeapon(item))
    {
        if (static_cast<BaseCombatWeapon*>(item)->GetWeaponClassID() == T::CLASS_GRENADE)
            return false;
    }
    else if (et == nullptr)
        return false;
    else
    {
        // Equipment with a pickup animation of its own needs the matching event in the state
        // machine. At most eight characters of the template's name are used, so the longest
        // result, "Pickup_" plus eight, fits the buffer easily.
        if (et->m_PickupAnim[0] != '\0')
        {
            char name[32];
            std::snprintf(name, sizeof(name), "Pickup_%.8s", et->m_PickupAnim);
            if (m_AnimContext.m_StateMachine == nullptr || m_AnimContext.m_StateMachine->FindEvent(name) < 0)
                return false;
        }
        // A linked item can be taken only while the hand holds equipment of the category it links
        // to. An empty hand or a held weapon has no equipment template and is refused as well.
        if (et->m_LinkCategory != 0xFFFFFFFFu)
        {
            const BaseEquipmentTemplate* held = EquipmentTemplateOf(m_PickupItem);
            if (held == nullptr || held->m_CategoryId != et->m_LinkCategory)
                return false;
        }
    }
    // At a wall only equipment with the matching flag passes. For weapons et is null, so they are
    // refused there.
    if (!HasFlag2(F2_WALL))
        return true;
    return et != nullptr && (et->m_Flags & BaseEquipmentTemplate::EQF_PICKUP_CAN_WALL) != 0;
}

// Ends in one of three ways: the item is taken at once, an animation event starts and FinishPickup
// completes the work later, or the pickup is refused. True therefore means that the pickup was
// accepted, not that the item is already in the inventory; until FinishPickup runs, the item waits
// in m_PickupObject.
bool BaseCombatActor::PickUp(BaseItem* item)
{
    if (item == nullptr || IsEventRunning() || IsWeaponActionBlocked() || m_Template == nullptr)
        return false;
    BaseCombatWeapon* weapon = AsWeapon(item);
    const BaseEquipmentTemplate* et = EquipmentTemplateOf(item);
    // Of the weapons only sub-class 0 is accepted; anything else has to be equipment.
    if ((weapon == nullptr || item->GetClassID().SubClassID() != 0) && et == nullptr)
        return false;
    // The height difference picks the animation: an item at 103 with the actor at 100 gives 3,
    // below 6, so the ground event is used. At 110 it would be the table event. Items below the
    // actor also count as on the ground.
    const float h = item->m_VmfNode.GetWorldPosition().y - m_VmfNode.GetWorldPosition().y;
    const uint8_t groundOrTable =
        h < 6.0f ? m_Template->m_Events[kEvPickGround] : m_Template->m_Events[kEvPickTable];
    const bool wall = HasFlag2(F2_WALL);
    int32_t ev = groundOrTable == kNone ? -1 : groundOrTable;
    // A firearm may stay in the hands during the animation, except at a wall. Some cases below
    // clear this again.
    bool keep = m_CurrentWeapon != nullptr && IsFirearmClass(m_CurrentWeapon->GetWeaponClassID()) && !wall;
    bool dropHeld = false, finishAtStart = false, standUp = false;
    bool instant = false;
    if (weapon != nullptr)
    {
        const int32_t cls = weapon->GetWeaponClassID();
        switch (cls)
        {
        case T::CLASS_PISTOL:
        case T::CLASS_RIFLE:
        case T::CLASS_MACHINEGUN:
        case T::CLASS_KNIFE:
        case T::CLASS_SNIPERRIFLE:
        case T::CLASS_ATTRACTOR:
            // No animation is played when there is no event for it, when the hand is full, or when
            // the weapon in the hands can't be kept, such as a knife.
            instant = ev < 0 || m_PickupItem != nullptr || (m_CurrentWeapon != nullptr && !keep);
            // This has to follow the line above. With a pistol in the hands, instant is already
            // false, so the pistol is hidden and the animation plays; clearing keep earlier would
            // turn the same pickup into an instant one.
            if (IsShoulderClass(cls))
                keep = false;
            break;
        // A bat is picked up only with its own raise event, never instantly. Whatever the hand
        // holds is dropped first, because the bat becomes the held item itself.
        case T::CLASS_BAT:
        {
            const BaseCombatWeaponTemplate* wt = weapon->GetWeaponTemplate();
            if (wt == nullptr || wt->m_CustomPickup[0] == '\0' || m_AnimContext.m_StateMachine == nullptr)
                return false;
            if (m_PickupItem != nullptr && !DropPickupItemAnimated(nullptr, false, true))
                return false;
            char name[32];
            std::snprintf(name, sizeof(name), "Raise_%.8s", wt->m_CustomPickup);
            ev = m_AnimContext.m_StateMachine->FindEvent(name);
            // FireWeaponEvent takes the id as a uint8_t, so ids of 255 and above can't be passed
            // on and count as missing.
            if (ev < 0 || ev >= 255)
                return false;
            instant = false;
            keep = false;
            break;
        }
        default:
            return false;
        }
    }
    else
    {
        instant = ev < 0 || m_PickupItem != nullptr || (m_CurrentWeapon != nullptr && !keep);
        // An animation of the item's own overrides the choice made above: the pickup is no longer
        // instant, the weapon in the hands is put away and a crouching actor stands up.
        if (et->m_PickupAnim[0] != '\0')
        {
            char name[32];
            std::snprintf(name, sizeof(name), "Pickup_%.8s", et->m_PickupAnim);
            ev = m_AnimContext.m_StateMachine != nullptr ? m_AnimContext.m_StateMachine->FindEvent(name) : -1;
            if (ev < 0 || ev >= 255)
                return false;
            instant = false;
            // An item with a link category belongs to the one already held, so that one stays in
            // the hand. Only an unlinked item pushes the held one out.
            dropHeld = et->m_LinkCategory == 0xFFFFFFFFu;
            // Without this flag the item is taken as soon as the event starts; with it the item
            // waits in m_PickupObject for a later call of FinishPickup.
            finishAtStart = (et->m_Flags & BaseEquipmentTemplate::EQF_PICKUP_HAS_ANIM) == 0;
            keep = false;
            standUp = true;
            SetRunning(false);
        }
    }

    if (instant)
    {
        // Sets up the state FinishPickup expects, which it clears again: the two flags and
        // m_PickupObject.
        SetFlag(F_BUSY | F_ACTIONLOCK, true);
        m_PickupObject = item;
        FinishPickup();
        return true;
    }
    // The weapon has to be gone before the pickup event is sent, since a running event holds the
    // event lock. Playing the animation ahead completes the hide at once.
    if (m_CurrentWeapon != nullptr && !keep)
    {
        if (!HideWeaponNow())
            return false;
        FastForward(1.0f);
    }
    if (dropHeld && m_PickupItem != nullptr && !DropPickupItemAnimated(nullptr, false, true))
        return false;
    // The stance change is played ahead for the same reason, so that the pickup event below is not
    // refused.
    if (standUp && m_StandType == STAND_CROUCH)
    {
        ChangeStance(STAND_STAND);
        FastForward(1.0f);
    }
    // While the event runs the item can't be picked up a second time and the actor is busy and
    // locked. FinishPickup undoes all of this.
    if (FireWeaponEvent(uint8_t(ev), EVENT_PICK))
    {
        m_PickupObject = item;
        item->EnablePickup(false);
        SetFlag(F_BUSY | F_ACTIONLOCK, true);
        if (finishAtStart)
            FinishPickup();
        return true;
    }
    // The event was refused. With a weapon in the hands the item is taken without an animation;
    // with empty hands the pickup fails.
    if (m_CurrentWeapon != nullptr)
    {
        SetFlag(F_BUSY | F_ACTIONLOCK, true);
        m_PickupObject = item;
        FinishPickup();
        return true;
    }
    return false;
}

// Second half of PickUp: moves the item in m_PickupObject from the world or another character into
// this actor's inventory, then into a slot, onto a tag or into the hand. The pending state is
// cleared before the first check that can fail, so a failed take does not leave the actor locked
// or the item barred from pickup.
void BaseCombatActor::FinishPickup()
{
    if (m_PickupObject == nullptr)
    {
        LogWarning("WARNING: BaseCombatActor <%s>: no pickup under way (m_PickupObject != NULL)", GetName());
        return;
    }
    BaseItem* item = m_PickupObject;
    m_PickupObject = nullptr;
    SetFlag(F_BUSY | F_ACTIONLOCK, false);
    item->EnablePickup(true);
    // A disabled actor gives up the pickup here; the item keeps its place and can be picked up
    // again.
    if (HasFlag(F_DISABLED))
        return;

    auto takeFromOwner = [this](BaseItem* it)
    {
        // True when the item is free, already this actor's, or was given up by its owner. Another
        // character can refuse, for instance when RemoveItem can't hide the weapon in its hands.
        BaseCombatActor* other = it->GetActorOwner();
        return other == nullptr || other == this || other->RemoveItem(it);
    };

    if (BaseCombatWeapon* weapon = AsWeapon(item))
    {
        const int32_t cls = weapon->GetWeaponClassID();
        const bool bat = cls == T::CLASS_BAT;
        // The hand holds one item, so a bat is refused before it is taken from its owner.
        if (bat && m_PickupItem != nullptr)
        {
            LogWarning("WARNING: BaseCombatActor <%s>: a second item in the hand (m_PickupItem==NULL)",
                       GetName());
            return;
        }
        // Has to be read before takeFromOwner, which takes the weapon off its former owner.
        const bool fromOther = weapon->GetActorOwner() != nullptr && weapon->GetActorOwner() != this;
        if (!takeFromOwner(weapon))
            return;
        const int32_t slot = PickupSlotOf(weapon);
        // A free slot is filled directly, and a full shoulder slot is swapped. A second pistol or
        // knife falls through to the plain inventory below, where FindNextWeapon can find it once
        // the slot needs a refill.
        if (slot >= 0 && (m_WeaponSlots[slot] == nullptr || slot == WEAPON_SLOT_SHOULDER))
        {
            if (slot == WEAPON_SLOT_SHOULDER && m_WeaponSlots[slot] != nullptr)
            {
                BaseCombatWeapon* old = m_WeaponSlots[slot];
                if (old == m_CurrentWeapon)
                    return; // the rifle in the hands stays; the new one is left where it is
                // The old shoulder weapon goes where the new one lay.
                Matrix4 at = weapon->m_VmfNode.GetWorldMatrix();
                // A weapon taken from another character did not lie in the world, so the old one
                // is dropped from this actor's shoulder tag instead of the new one's place.
                if (fromOther)
                {
                    const uint32_t tag = GetSlotTag(WEAPON_SLOT_SHOULDER);
                    if (tag == 255)
                        return;
                    GetTagMatrix(tag, at);
                }
                // The slot and the tag are released by hand here, so the base class's RemoveItem
                // is enough. The item is told of the drop only after it has left the inventory.
                SetWeaponSlot(slot, nullptr);
                old->m_VmfNode.DetachTagNode();
                old->m_VmfNode.SetHidden(false);
                BaseActor::RemoveItem(old);
                if (old->HasItemFlag(ITEMFLAG_NOTIFY_DROP))
                    old->NotifyDrop(this);
                if (!old->IsWorldAttached())
                {
                    const Quaternion rotation = RotationOf(at);
                    // Placed one unit above the spot with a downward speed of 10, so a weapon
                    // swapped at height 50 starts at 51 and falls into place.
                    old->AttachToWorld(at.GetTranslation() + Vector3(0.0f, 1.0f, 0.0f),
                                       Vector3(0.0f, -10.0f, 0.0f), &rotation, nullptr);
                }
            }
            if (!AddItem(weapon))
                return;
            SetWeaponSlot(slot, weapon);
            if (weapon->HasItemFlag(ITEMFLAG_NOTIFY_PICKUP))
                weapon->NotifyPickup(this);
            weapon->LockPickup(false);
            SendMessage(ACTOR_MSG_WEAPONS, kWeaponsChanged);
            SendMessage(ACTOR_MSG_ITEM_PICKED, reinterpret_cast<uintptr_t>(weapon));
            return;
        }
        if (cls == T::CLASS_GRENADE || cls == T::CLASS_EXPLOSIVE)
            LogWarning("WARNING: BaseCombatActor <%s>: a grenade or an explosive outside a pack "
                       "(pw->GetWeaponClassID()!=BaseCombatWeapon::CLASS_EXPLOSIVE && "
                       "pw->GetWeaponClassID() != BaseCombatWeapon::CLASS_GRENADE)",
                       GetName());
        // From here on the weapon goes into the inventory without a slot: bats, spare pistols and
        // knives, and classes PickupSlotOf doesn't know.
        if (!AddItem(weapon))
            return;
        weapon->LockPickup(false);
        if (weapon->HasItemFlag(ITEMFLAG_NOTIFY_PICKUP))
            weapon->NotifyPickup(this);
        if (weapon->IsWorldAttached())
            weapon->DetachFromWorld();
        if (!weapon->HasModel())
            weapon->InitFromTemplate(0, false);
        // Turns the class's tag kind into the tag of the matching slot. A bat uses the pistol tag
        // whatever its class says. Kinds outside these three leave 255, and the weapon is then
        // carried hidden.
        const uint32_t kind = bat ? uint32_t(AT::TAG_PISTOL) : GetWeaponClassTag(uint32_t(cls));
        uint32_t tag = 255;
        if (kind == AT::TAG_PISTOL)
            tag = GetSlotTag(WEAPON_SLOT_PISTOL);
        else if (kind == AT::TAG_SHOULDER)
            tag = GetSlotTag(WEAPON_SLOT_SHOULDER);
        else if (kind == AT::TAG_KNIFE)
            tag = GetSlotTag(WEAPON_SLOT_KNIFE);
        if (tag != 255)
            AttachAtTag(weapon, tag);
        else
            weapon->m_VmfNode.SetHidden(true);
        if (bat)
        {
            // Carrying a bat makes the actor crouch, except at a wall.
            if (!HasFlag2(F2_WALL) && m_StandType != STAND_CROUCH)
                ChangeStance(STAND_CROUCH);
            // The bat takes up the hand, so it is later dropped through the held item's path and
            // not through a weapon slot.
            m_PickupItem = weapon;
        }
        // A lit fuse is put out when the weapon is taken.
        if (cls == T::CLASS_ATTRACTOR && (weapon->m_Flags & BaseCombatWeapon::F_FUSE_LIT) != 0)
            weapon->SetFuseLit(false, false, 0);
        SendMessage(ACTOR_MSG_WEAPONS, bat ? kBatInHand : kWeaponsChanged);
        SendMessage(ACTOR_MSG_ITEM_PICKED, reinterpret_cast<uintptr_t>(weapon));
        return;
    }
    if (const BaseEquipmentTemplate* et = EquipmentTemplateOf(item))
    {
        if (!takeFromOwner(item) || !AddItem(item))
            return;
        item->LockPickup(false);
        if (item->HasItemFlag(ITEMFLAG_NOTIFY_PICKUP))
            item->NotifyPickup(this);
        if (item->IsWorldAttached())
            item->DetachFromWorld();
        // Only equipment with its own animation and no link category takes up the hand. Linked
        // items stay in the inventory and hang at their own tag; DropPickupItem lets them go
        // together with the held item.
        if (et->m_PickupAnim[0] != '\0' && et->m_LinkCategory == 0xFFFFFFFFu)
        {
            // With the hand already full the new item still stays in the inventory; it just does
            // not become the held one.
            if (m_PickupItem != nullptr)
                LogWarning("WARNING: BaseCombatActor <%s>: a second item in the hand (m_PickupItem==NULL)",
                           GetName());
            else
                m_PickupItem = item;
        }
        if (et->m_AttachSlot != 255)
        {
            const uint32_t tag = GetSlotTag(et->m_AttachSlot);
            if (tag != 255)
                AttachAtTag(item, tag);
        }
        // The lock was released at the top of this method, so it is set again for items that
        // freeze movement while the animation still plays.
        if ((et->m_Flags & BaseEquipmentTemplate::EQF_PICKUP_FREEZE_MOVE) != 0 && IsEventRunning())
            SetFlag(F_ACTIONLOCK, true);
        return;
    }
    LogWarning("WARNING: BaseCombatActor <%s>: picked up an item of neither kind", GetName());
}

// ---- dropping ----

bool BaseCombatActor::DropItemAt(BaseItem* item, const Vector3* velocity, const Vector3* position, bool trace)
{
    // Moves an item of this actor into the world without any animation. It starts from the given
    // position or else from the item's tag, and it refuses a slot weapon that is still in the
    // hands, which has to be hidden or thrown first.
    if (item == nullptr || item->GetActorOwner() != this)
        return false;
    uint32_t tag = 255;
    if (BaseCombatWeapon* weapon = AsWeapon(item))
    {
        // Fiberwire and chloroform have slots but are never put there by a pickup, so PickupSlotOf
        // answers -1 for them and they are added here.
        const int32_t slot =
            PickupSlotOf(weapon) >= 0 ? PickupSlotOf(weapon)
            : weapon->GetWeaponClassID() == T::CLASS_FIBERWIRE
                ? WEAPON_SLOT_FIBERWIRE
                : (weapon->GetWeaponClassID() == T::CLASS_CHLOROFORM ? WEAPON_SLOT_CHLOROFORM : -1);
        if (slot >= 0)
        {
            if (m_WeaponSlots[slot] == weapon)
            {
                if (weapon == m_CurrentWeapon)
                    return false;
                // The replacement is looked for while the weapon is still in the inventory,
                // because FindNextWeapon checks the owner and walks on from the weapon's own list
                // position.
                BaseCombatWeapon* next = FindNextWeapon(weapon);
                if (next != nullptr)
                    SetWeaponSlot(slot, next);
                else
                    SetWeaponSlot(slot, nullptr);
            }
            tag = GetSlotTag(uint32_t(slot));
        }
        else
            tag = GetSlotTag(WEAPON_SLOT_PISTOL);
    }
    else if (const BaseEquipmentTemplate* et = EquipmentTemplateOf(item))
        tag = et->m_AttachSlot != 255 ? GetSlotTag(et->m_AttachSlot) : 255;

    Matrix4 at = Matrix4::IDENTITY;
    bool rotated = false;
    if (tag != 255 && m_VmfNode.HasModel())
    {
        GetTagMatrix(tag, at);
        rotated = true;
    }
    else
    {
        // Without a usable tag the item appears 13 units above the actor's position, and no
        // rotation is passed on.
        const Vector3 p = m_VmfNode.GetWorldPosition() + Vector3(0.0f, 13.0f, 0.0f);
        at.m[3][0] = p.x;
        at.m[3][1] = p.y;
        at.m[3][2] = p.z;
    }
    Vector3 point = position != nullptr ? *position : at.GetTranslation();

    if (IsPlayerCharacter() && trace)
    {
        IWorld* world = m_VmfNode.GetWorld() != nullptr
                            ? m_VmfNode.GetWorld()
                            : (m_Level != nullptr ? m_Level->GetWorld() : nullptr);
        ITraceCollision* tracer = world != nullptr ? world->GetTraceContext(0) : nullptr;
        const Box3& box = item->m_VmfNode.m_WorldBox;
        // Keeps the player's items from being dropped into the floor. For a box 4 high, half is 3:
        // the ray starts 18 above the point and is 21 long, so it ends 3 below it. A floor 1 below
        // the point lifts the item by 2, to 3 above the floor. The point is only ever raised,
        // never lowered.
        const float half = (box.max.y - box.min.y) * 0.5f + 1.0f;
        TraceResult hit;
        if (tracer != nullptr &&
            tracer->TraceRay(point + Vector3(0.0f, 2.0f * half + 12.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f),
                             3.0f * half + 12.0f, kDropTraceMask, hit, nullptr, nullptr) &&
            hit.Position.y + half > point.y)
            point.y = hit.Position.y + half;
    }

    item->m_VmfNode.SetHidden(false);
    item->m_VmfNode.DetachTagNode();
    // Cleared before the notification, so that a listener no longer sees the item as held.
    if (item == m_PickupItem)
        m_PickupItem = nullptr;
    BaseActor::RemoveItem(item);
    if (item->HasItemFlag(ITEMFLAG_NOTIFY_DROP))
        item->NotifyDrop(this);
    // An item that is already in the world keeps its place and motion there.
    if (item->IsWorldAttached())
        return true;
    // A given velocity is local to the actor and scaled by 20, so (0, 0, 1) becomes 20 units along
    // the node's third axis. Without one the item just falls.
    const Vector3 v = velocity != nullptr ? Rotate(m_VmfNode.GetWorldMatrix(), *velocity) * 20.0f
                                          : Vector3(0.0f, -10.0f, 0.0f);
    const Quaternion rotation = RotationOf(at);
    const Vector3 spin(0.0f, 0.0f, 0.0f);
    item->AttachToWorld(point, v, rotated ? &rotation : nullptr, &spin);
    return true;
}

// Lets go of the held item at once, with everything that hangs on it. The pointer is copied first
// because DropItemAt clears m_PickupItem.
void BaseCombatActor::DropPickupItem(const Vector3* velocity, const Vector3* position)
{
    if (m_PickupItem == nullptr)
        return;
    BaseItem* held = m_PickupItem;
    m_NodeAnimator.Update(0.0f);
    if (!DropItemAt(held, velocity, position, true))
        return;
    if (const BaseEquipmentTemplate* et = EquipmentTemplateOf(held))
    {
        for (BaseItem* it = m_Inventory; it != nullptr;)
        {
            // DropItemAt takes the item out of this list, so the next one has to be read
            // beforehand.
            BaseItem* next = it->m_NextItem;
            const BaseEquipmentTemplate* linked = EquipmentTemplateOf(it);
            // Goes along only if its link category is the held item's category and it hangs at a
            // tag. If the held item has category 5, an attached item linked to 5 is dropped, while
            // one linked to 6 stays.
            if (linked != nullptr && linked->m_LinkCategory == et->m_CategoryId &&
                it->m_VmfNode.GetParentTagNode() != nullptr)
                DropItemAt(it, velocity, position, true);
            it = next;
        }
    }
    m_PickupItem = nullptr;
    SendMessage(ACTOR_MSG_WEAPONS, kWeaponsChanged);
}

// With animated set this only starts the drop event, and the item stays in m_PickupItem until the
// drop itself happens; keepAnimation false plays that event half a second ahead. Without animated
// the item is dropped before the method returns. A busy actor is refused either way.
bool BaseCombatActor::DropPickupItemAnimated(const Vector3* velocity, bool keepAnimation, bool animated)
{
    (void)velocity;
    if (m_PickupItem == nullptr || HasFlag(F_BUSY) || m_Template == nullptr)
        return false;
    if (animated && IsEventRunning())
        return false;
    if (BaseCombatWeapon* weapon = AsWeapon(m_PickupItem))
    {
        if (animated && !FireWeaponEvent(m_Template->m_Events[kEvThrowWeapon], EVENT_DRPI))
            return false;
        // A bat can be the held item and the current weapon at the same time, so the weapon state
        // is cleared here while m_PickupItem waits for the drop.
        if (weapon == m_CurrentWeapon)
        {
            m_FirePrimary = false;
            m_WeaponReady = false;
            m_CurrentWeapon = nullptr;
            m_CurrentWeaponEvents = nullptr;
        }
    }
    else if (const BaseEquipmentTemplate* et = EquipmentTemplateOf(m_PickupItem))
    {
        // The player needs free room for large items. A sphere of radius 3 is swept against the
        // node's third axis, and the drop is refused unless it gets the whole way to within 0.1:
        // with a test distance of 20 it must reach at least 19.9. A missing tracer also refuses
        // the drop.
        if (IsPlayerCharacter() && et->m_DropTestDist > 0.1f)
        {
            IWorld* world = m_VmfNode.GetWorld() != nullptr
                                ? m_VmfNode.GetWorld()
                                : (m_Level != nullptr ? m_Level->GetWorld() : nullptr);
            ITraceCollision* tracer = world != nullptr ? world->GetTraceContext(0) : nullptr;
            Vector3 start = m_VmfNode.GetWorldPosition();
            const uint32_t tag = GetSlotTag(WEAPON_SLOT_PISTOL);
            if (tag != 255 && m_VmfNode.HasModel())
            {
                // The sweep starts 2 units above the pistol tag, or 6 above the actor's position
                // when there is no tag.
                Matrix4 m;
                GetTagMatrix(tag, m);
                start.y = m.GetTranslation().y + 2.0f;
            }
            else
                start.y += 6.0f;
            Vector3 facing = m_VmfNode.GetWorldMatrix().GetRow(2);
            const float n = facing.GetLength();
            if (n > 0.0f)
                facing = facing * (1.0f / n);
            const Vector3 end = start - facing * et->m_DropTestDist;
            Vector3 reached = end;
            if (tracer == nullptr ||
                !tracer->CheckSphere(3.0f, start, end, &reached, kDropSweepMask, nullptr, nullptr) ||
                (reached - start).GetLength() < et->m_DropTestDist - 0.1f)
                return false;
        }
        if (animated && !FireWeaponEvent(m_Template->m_Events[kEvDropAnything], EVENT_DRPI))
            return false;
    }
    if (!animated)
        DropPickupItem(nullptr, nullptr);
    else if (!keepAnimation)
        FastForward(0.5f);
    return true;
}

// Sends the item down the path that fits where it is: held in the hand, in the hands as the
// current weapon, or carried.
bool BaseCombatActor::DropItem(BaseItem* item, const Vector3* velocity)
{
    if (item == nullptr || item->GetActorOwner() != this)
        return false;
    if (item == m_PickupItem)
        return DropPickupItemAnimated(velocity, true, true);
    BaseCombatWeapon* weapon = AsWeapon(item);
    if (weapon == nullptr)
        return DropItemAt(item, velocity, nullptr, true);
    if (weapon == m_CurrentWeapon)
    {
        DropCurrentWeapon(velocity);
        // The answer is whether the hands are empty now, not what the call returned. A drop that
        // was only queued returns true there but false here.
        return m_CurrentWeapon == nullptr;
    }
    if (weapon->GetWeaponClassID() == T::CLASS_ATTRACTOR && m_AnimContext.m_StateMachine != nullptr)
    {
        const int32_t ev = m_AnimContext.m_StateMachine->FindEvent("Drop_Distractor");
        if (ev >= 0 && ev < 255)
        {
            if (IsEventRunning() || IsWeaponActionBlocked() || HasFlag(F_BUSY))
                return false;
            // The actor is brought to an idle move before the drop event is sent.
            m_NextMove = MOVE_IDLE;
            SelectMoveState(MOVE_IDLE);
            if (!FireWeaponEvent(uint8_t(ev), EVENT_DOBJ))
                return false;
            // The weapon is not removed here. It hangs hidden at the pistol tag and is remembered
            // in m_ShowWeaponNode and m_BusyObject while the event runs, with the actor busy and
            // locked.
            const uint32_t tag = GetSlotTag(WEAPON_SLOT_PISTOL);
            if (tag != 255 && weapon->m_VmfNode.GetParentTagNode() == nullptr)
                AttachAtTag(weapon, tag);
            weapon->m_VmfNode.SetHidden(true);
            m_ShowWeaponNode = &weapon->m_VmfNode;
            if (m_BusyObject != nullptr)
                LogWarning("WARNING: BaseCombatActor <%s>: already dropping (m_BusyObject==NULL)", GetName());
            SetFlag(F_BUSY | F_ACTIONLOCK, true);
            m_BusyObject = weapon;
            return true;
        }
    }
    return DropItemAt(item, velocity, nullptr, false);
}

// Lowers the weapon first, then drops it with an animation if the template has one, and otherwise
// hides it and drops it at once. True can also mean that the drop is only queued or under way.
bool BaseCombatActor::DropCurrentWeapon(const Vector3* velocity)
{
    if (m_CurrentWeapon == nullptr || IsEventRunning() || IsWeaponActionBlocked())
        return false;
    if (m_CurrentWeapon == m_PickupItem)
        return DropPickupItemAnimated(velocity, true, true);
    if (m_FirePrimary)
        ReleaseTrigger();
    SetFlag(F_WEAPONUP, false);
    if (m_WeaponReady)
    {
        SetWeaponReady(false);
        // If the weapon is still ready after the call, the drop is queued as a deferred action and
        // the weapon stays in the hands for now.
        if (m_WeaponReady)
        {
            QueueDeferredAction(DEFERRED_DROP_WEAPON);
            return true;
        }
    }
    StopFiring();
    // A ragdoll plays no drop event; the weapon flies off at once with the template's velocity.
    if (m_Ragdoll != nullptr)
    {
        ThrowCurrentWeapon(nullptr);
        return true;
    }
    BaseCombatWeapon* weapon = m_CurrentWeapon;
    const uint8_t drop = m_Template != nullptr ? m_Template->m_Events[kEvDropAnything] : kNone;
    const bool hasNotify = m_Template != nullptr && m_Template->m_Notifys[kNtDropItem] != kNone;
    // The animated drop needs both the event and the notify entry. If either is missing or the
    // event is refused, the weapon is hidden and put into the world directly.
    if (drop == kNone || !hasNotify || !FireWeaponEvent(drop, EVENT_DROP))
    {
        if (!HideWeaponNow())
            return false;
        FastForward(1.0f);
        // The hands must be empty by now, since DropItemAt refuses a slot weapon that is still the
        // current one.
        if (m_CurrentWeapon != nullptr)
            return false;
        return DropItemAt(weapon, nullptr, nullptr, false);
    }
    const int32_t cls = weapon->GetWeaponClassID();
    if (cls == T::CLASS_KNIFE || cls == T::CLASS_FIBERWIRE || cls == T::CLASS_CHLOROFORM ||
        cls == T::CLASS_BAT)
    {
        // COMBAT_KEEP_STANCE works once: it is used up here and leaves the stance alone. Without
        // it the actor returns to standing.
        if ((m_CombatFlags & COMBAT_KEEP_STANCE) != 0)
            m_CombatFlags &= ~COMBAT_KEEP_STANCE;
        else if (m_StandType != STAND_STAND)
            ChangeStance(STAND_STAND);
    }
    if (HidesInHolster(cls))
        weapon->m_VmfNode.SetHidden(true);
    if (cls == T::CLASS_FIBERWIRE && weapon->HasModel())
        weapon->m_VmfNode.GetModel().Animate(1.0f);
    SetFlag(F_WEAPONUP, false);
    // The hands are free from here on, but the weapon still belongs to the actor and waits in
    // m_BusyObject.
    m_CurrentWeapon = nullptr;
    m_CurrentWeaponEvents = nullptr;
    m_BusyObject = weapon;
    return true;
}

// Throws the weapon in the hands into the world at once, without an event, and with a random spin.
// Classes without a slot, such as the bat, are left untouched with a warning.
void BaseCombatActor::ThrowCurrentWeapon(const Vector3* velocity)
{
    if (m_Template == nullptr || m_CurrentWeapon == nullptr)
        return;
    BaseCombatWeapon* weapon = m_CurrentWeapon;
    const int32_t cls = weapon->GetWeaponClassID();
    int32_t slot = -1;
    // The default for the knife, fiberwire and chloroform; pistols and shoulder weapons replace it
    // below.
    Vector3 templateVelocity = m_Template->m_DropKnifeVelocity;
    switch (cls)
    {
    case T::CLASS_PISTOL:
        slot = WEAPON_SLOT_PISTOL;
        templateVelocity = m_Template->m_DropPistolVelocity;
        break;
    case T::CLASS_RIFLE:
    case T::CLASS_MACHINEGUN:
    case T::CLASS_SNIPERRIFLE:
        slot = WEAPON_SLOT_SHOULDER;
        templateVelocity = m_Template->m_DropMgVelocity;
        break;
    case T::CLASS_KNIFE:
        slot = WEAPON_SLOT_KNIFE;
        break;
    case T::CLASS_FIBERWIRE:
        slot = WEAPON_SLOT_FIBERWIRE;
        break;
    case T::CLASS_CHLOROFORM:
        slot = WEAPON_SLOT_CHLOROFORM;
        break;
    default:
        LogWarning("WARNING: BaseCombatActor <%s>: no slot to throw a weapon of class %d from", GetName(),
                   cls);
        return;
    }
    // The slot stays empty; unlike DropItemAt, this does not look for a replacement.
    if (m_WeaponSlots[slot] == weapon)
        m_WeaponSlots[slot] = nullptr;
    const uint32_t tag = GetSlotTag(uint32_t(slot));
    if (tag == 255 || !m_VmfNode.HasModel())
        return;
    Matrix4 at;
    GetTagMatrix(tag, at);
    weapon->m_VmfNode.SetHidden(true);
    weapon->m_VmfNode.DetachTagNode();
    const Matrix4& self = m_VmfNode.GetWorldMatrix();
    // A caller's velocity is only turned, while the template's is also scaled by 20. The (0, -10,
    // 0) from DropHandItems therefore stays 10 units long.
    const Vector3 v = velocity != nullptr ? Rotate(self, *velocity) : Rotate(self, templateVelocity) * 20.0f;
    if (m_FirePrimary)
        weapon->UpdateFire(BaseCombatWeapon::FIRE_RELEASE, 0.0f);
    else
        weapon->StopReloadSound(false);
    weapon->StopMuzzleEffect(false);
    // Calls the base class directly because m_CurrentWeapon is still set: this class's own
    // RemoveItem would first try to hide the weapon.
    BaseActor::RemoveItem(weapon);
    // Keeps the AI from holding on to a weapon the actor no longer has.
    if (m_AIWeaponUser != nullptr && m_AIWeaponUser->GetWeapon() == static_cast<BaseEntity*>(weapon))
        m_AIWeaponUser->SetWeapon(nullptr);
    if (weapon->HasItemFlag(ITEMFLAG_NOTIFY_DROP))
        weapon->NotifyDrop(this);
    const float r1 = Random01(), r2 = Random01(), r3 = Random01(), r4 = Random01(), r5 = Random01();
    // The spin about x lies between -17 and 23, about y between 10 and 30, and about z between -20
    // and 20, so the weapon always turns about y.
    const Vector3 spin((r1 - r2) * 20.0f + 3.0f, r3 * 20.0f + 10.0f, (r4 - r5) * 20.0f);
    const Quaternion rotation = RotationOf(at);
    weapon->m_VmfNode.SetHidden(false);
    weapon->AttachToWorld(at.GetTranslation(), v, &rotation, &spin);
    m_FirePrimary = false;
    m_WeaponReady = false;
    m_CurrentWeapon = nullptr;
    m_CurrentWeaponEvents = nullptr;
    SendMessage(ACTOR_MSG_WEAPONS, kWeaponsChanged);
}

// A bat in the hands is not thrown by the first step, as it has no slot; being the held item too,
// it is left to the second.
void BaseCombatActor::DropHandItems()
{
    if (m_CurrentWeapon != nullptr)
    {
        const Vector3 down(0.0f, -10.0f, 0.0f);
        ThrowCurrentWeapon(&down);
    }
    if (m_PickupItem != nullptr)
        DropPickupItemAnimated(nullptr, true, true);
}

// Takes the item off the actor completely without putting it into the world. PickUp by another
// character ends up here through FinishPickup.
bool BaseCombatActor::RemoveItem(BaseItem* item)
{
    if (item == nullptr || item->GetActorOwner() != this)
        return false;
    // The weapon in the hands has to be hidden first; if that is refused, the item stays with the
    // actor and nothing has changed.
    if (item == m_CurrentWeapon && !HideWeaponNow())
        return false;
    if (item == m_PickupItem)
        m_PickupItem = nullptr;
    item->m_VmfNode.SetHidden(false);
    item->m_VmfNode.DetachTagNode();
    // Each slot that points to the item is emptied, so that none keeps a pointer to something the
    // actor no longer owns.
    for (BaseCombatWeapon*& slot : m_WeaponSlots)
        if (slot == item)
            slot = nullptr;
    return BaseActor::RemoveItem(item);
}

// ---- slot refills ----

BaseCombatWeapon* BaseCombatActor::FindNextWeapon(BaseCombatWeapon* current) const
{
    // Finds the weapon that takes over a slot when the current one leaves it. The given weapon
    // must still be in the inventory, as the search starts from its place in the list.
    if (current == nullptr || current->GetActorOwner() != this)
        return nullptr;
    // Just pistols and knives are refilled; for other classes the slot stays empty.
    const int32_t cls = current->GetWeaponClassID();
    if (cls != T::CLASS_PISTOL && cls != T::CLASS_KNIFE)
        return nullptr;
    BaseCombatWeapon* remembered = nullptr;
    auto consider = [&](BaseItem* it) -> BaseCombatWeapon*
    {
        BaseCombatWeapon* w = AsWeapon(it);
        if (w == nullptr || w == current || w->GetWeaponClassID() != cls || IsNoSelect(w))
            return nullptr;
        if (!w->IsFirearm() || HasRounds(w))
            return w;
        // An empty firearm is only a fallback, and later ones replace earlier ones. With two empty
        // pistols the second is returned, but a loaded one found anywhere in the search wins.
        remembered = w;
        return nullptr;
    };
    // Searches from behind the current weapon to the end, then from the head up to it, so calling
    // this again with each result goes round the inventory.
    for (BaseItem* it = current->m_NextItem; it != nullptr; it = it->m_NextItem)
        if (BaseCombatWeapon* w = consider(it))
            return w;
    for (BaseItem* it = m_Inventory; it != nullptr && it != current; it = it->m_NextItem)
        if (BaseCombatWeapon* w = consider(it))
            return w;
    return remembered;
}

// Finds a weapon by class and id, behind start or from the head when start is null. Passing the
// last result as start continues the search; it does not wrap round.
BaseCombatWeapon* BaseCombatActor::FindInventoryWeapon(uint32_t weaponClass, uint32_t weaponId,
                                                       BaseItem* start, bool needAmmo,
                                                       bool skipNoSelect) const
{
    if (start != nullptr && start->GetActorOwner() != this)
        return nullptr;
    for (BaseItem* it = start != nullptr ? start->m_NextItem : m_Inventory; it != nullptr;
         it = it->m_NextItem)
    {
        BaseCombatWeapon* w = AsWeapon(it);
        if (w == nullptr || uint32_t(w->GetWeaponClassID()) != weaponClass || WeaponIdOf(w) != weaponId)
            continue;
        if (skipNoSelect && IsNoSelect(w))
            continue;
        if (needAmmo && !HasRounds(w))
            continue;
        return w;
    }
    return nullptr;
}

// ---- knife throws ----

bool BaseCombatActor::StartKnifeThrow(BaseCombatWeapon* knife, BaseActor* target)
{
    // Throwing needs a knife in the hands, even when the one to be thrown is another from the
    // inventory.
    if (knife == nullptr || target == nullptr || m_CurrentWeapon == nullptr || IsEventRunning() ||
        IsWeaponActionBlocked() || m_CurrentWeapon->GetWeaponClassID() != T::CLASS_KNIFE ||
        knife->GetActorOwner() != this || m_AnimContext.m_StateMachine == nullptr)
        return false;
    // The knife in the hands and a spare one have separate throw events.
    const int32_t ev =
        m_AnimContext.m_StateMachine->FindEvent(knife == m_CurrentWeapon ? "KNIFE_Throw" : "Knife_Throw1");
    if (ev < 0 || ev >= 255)
        return false;
    m_NextMove = MOVE_IDLE;
    SelectMoveState(MOVE_IDLE);
    if (!FireWeaponEvent(uint8_t(ev), EVENT_KTHR))
        return false;
    SetFlag(F_ACTIONLOCK, true);
    if (knife != m_CurrentWeapon)
    {
        if (knife->IsWorldAttached())
            LogWarning(
                "WARNING: BaseCombatActor <%s>: the knife is in the world (usingKnife->IsWorldAttached() "
                "== false)",
                GetName());
        // A spare knife may have no model yet, so it gets one and is shown at the knife tag before
        // it flies.
        if (!knife->HasModel())
            knife->InitFromTemplate(0, false);
        AttachAtTag(knife, GetSlotTag(WEAPON_SLOT_KNIFE));
        knife->m_VmfNode.SetHidden(false);
    }
    knife->PlaySound(T::SND_FIRE, true, false);
    // COMBAT_KEEP_STANCE makes ReleaseThrownKnife leave a crouching actor down when the knife
    // leaves the hands.
    m_CombatFlags |= COMBAT_KNIFE_THROW | COMBAT_KEEP_STANCE;
    // m_PickupObject, otherwise used for pickups, carries the knife to ReleaseThrownKnife. The
    // event lock taken above keeps PickUp from overwriting it meanwhile.
    m_PickupObject = knife;
    m_ThrowTarget = target;
    return true;
}

// Second half of the throw that StartKnifeThrow began: takes the knife off the actor and sends it
// at the target. Nothing happens unless the knife, the target and the knife tag are all there.
void BaseCombatActor::ReleaseThrownKnife()
{
    BaseCombatWeapon* knife = AsWeapon(m_PickupObject);
    BaseActor* target = m_ThrowTarget;
    const uint32_t tag = GetSlotTag(WEAPON_SLOT_KNIFE);
    if (knife == nullptr || target == nullptr || tag == 255 || !m_VmfNode.HasModel())
        return;
    Matrix4 at;
    GetTagMatrix(tag, at);
    const Vector3 start = at.GetTranslation();
    Vector3 aim;
    // Without a head bone the aim is 17 units above the target's position.
    if (!target->GetHeadBonePosition(aim))
        aim = target->GetModelNode().GetWorldPosition() + Vector3(0.0f, 17.0f, 0.0f);
    Vector3 dir = aim - start;
    const float n = dir.GetLength();
    if (n >= 1e-6f)
        dir = dir * (1.0f / n);
    (void)dir; // the throw aims itself at the target
    // Remembered now because the weapon state is reset further down.
    const bool inHands = knife == m_CurrentWeapon;
    knife->m_VmfNode.DetachTagNode();
    knife->m_VmfNode.SetHidden(false);
    if (knife == m_WeaponSlots[WEAPON_SLOT_KNIFE] && !inHands)
        m_WeaponSlots[WEAPON_SLOT_KNIFE] = nullptr;
    BaseActor::RemoveItem(knife);
    // Set again after the removal: the knife is out of the inventory but still names this actor as
    // its owner while it flies.
    knife->m_ActorOwner = this;
    // It enters the world at rest; ThrowAt then sets it in motion, and it can't be picked up by
    // default from here on.
    knife->AttachToWorld(start, Vector3(0.0f, 0.0f, 0.0f), nullptr, nullptr);
    knife->EnablePickup(false);
    knife->ThrowAt(target, 0);
    if (HasFlag(F_PLAYER) && m_Level != nullptr)
        ++m_Level->GetStatistics().values[kStatKnivesThrown];
    uint32_t code = 0x20100u;
    if (inHands)
    {
        m_CurrentWeapon = nullptr;
        m_WeaponReady = false;
        m_FirePrimary = false;
        m_WeaponSlots[WEAPON_SLOT_KNIFE] = nullptr;
        m_CurrentWeaponEvents = nullptr;
        if ((m_CombatFlags & COMBAT_KEEP_STANCE) != 0)
            m_CombatFlags &= ~COMBAT_KEEP_STANCE;
        else if (m_StandType == STAND_CROUCH)
            ChangeStance(STAND_STAND);
        // The message tells the two cases apart: this code when the knife left the hands, the
        // other when a spare one was thrown.
        code = 0x20101u;
    }
    SendMessage(ACTOR_MSG_WEAPONS, code);
    SendMessage(ACTOR_MSG_KNIFE_THROWN, reinterpret_cast<uintptr_t>(knife));
}

// ---- equipment packs and the placement ----

bool BaseCombatActor::EquipPack(const EquipmentPack* pack)
{
    if (pack != nullptr && pack->GetNumPacks() > 0)
        EquipPack(&pack->GetPacks()[0]);
    return true;
}

// Creates the pack's shoulder and pistol weapons and puts them into their slots. It returns true
// even when a weapon doesn't fit; that is only logged.
bool BaseCombatActor::EquipPack(const EquipmentPack::Pack* pack)
{
    if (pack == nullptr || m_Template == nullptr || m_Level == nullptr)
        return true;
    auto make = [this](BaseCombatWeaponTemplate* wt) -> BaseCombatWeapon*
    {
        ItemInitParams params;
        // The item is made without a place in the world, since it goes straight into the
        // inventory.
        params.m_Flags = ITEMINIT_NO_WORLD;
        ObjectClass* made = m_Level->CreateItem(wt, &params);
        return IsWeapon(made) ? static_cast<BaseCombatWeapon*>(made) : nullptr;
    };
    // A character without a tag for the slot gets no weapon there, and none is created.
    if (pack->m_ShoulderWeapon != nullptr && GetSlotTag(WEAPON_SLOT_SHOULDER) != 255)
    {
        BaseCombatWeapon* w = make(pack->m_ShoulderWeapon);
        // The class is checked before AddItem, so a weapon of the wrong kind never enters the
        // inventory.
        if (w != nullptr && IsShoulderClass(w->GetWeaponClassID()) && AddItem(w))
            SetWeaponSlot(WEAPON_SLOT_SHOULDER, w);
        else
            LogWarning("WARNING: Invalid weapon for handgun slot in eqpack <%s>", pack->m_Name);
    }
    if (pack->m_PistolWeapon != nullptr && GetSlotTag(WEAPON_SLOT_PISTOL) != 255)
    {
        BaseCombatWeapon* w = make(pack->m_PistolWeapon);
        if (w != nullptr && w->GetWeaponClassID() == T::CLASS_PISTOL && AddItem(w))
            SetWeaponSlot(WEAPON_SLOT_PISTOL, w);
        else
            LogWarning("WARNING: Invalid weapon to pistol slot in eqpack <%s>", pack->m_Name);
    }
    return true;
}

// The base class comes first because the template, the model and the level used below are set up
// by then. A missing pack is only logged and doesn't make the character fail.
bool BaseCombatActor::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    if (!BaseActor::Initialize(level, params, tmpl))
        return false;
    // The attach tags of the weapons are the template's meshes found in this model.
    if (m_Template != nullptr && m_VmfNode.HasModel() && !m_Template->IsModelPrepared(nullptr))
        m_Template->PrepareModel(&m_VmfNode.GetModel());
    const ExParameters* ex = params != nullptr ? params->m_ExParameters : nullptr;
    if (ex == nullptr)
        return true;
    const char* packName = ex->FindString("EquipmentPack");
    if (packName != nullptr && packName[0] != '\0' && m_Level != nullptr)
    {
        // Has to come after the model was prepared, since EquipPack skips a slot whose tag is 255.
        if (const EquipmentPack::Pack* pack = m_Level->m_EquipmentPack.Find(packName))
            EquipPack(pack);
        else
            LogWarning("WARNING: Equipment pack <%s> not found", packName);
    }
    if (m_VmfNode.HasModel())
        for (uint32_t i = 0; i < ex->GetNumParams(); ++i)
        {
            const ExParameters::Entry* e = ex->GetEntry(i);
            // An entry with the text of a mesh name and the number 0 hides that mesh; any other
            // number shows it.
            if (e != nullptr && int32_t(e->Type) == kMeshSwitchType && e->StringInt.Text != nullptr)
                m_VmfNode.GetModel().EnableMeshByName(e->StringInt.Text, e->StringInt.Number != 0);
        }
    return true;
}

} // namespace Vesk::kavrel
