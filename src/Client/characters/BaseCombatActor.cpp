// Combat characters: the weapon slots, the weapon in the hands and its raise, hide, ready, fire and
// reload state, driven through the weapon events of the character's state machine; the weapon
// events' ends and notifies, the deferred weapon actions, and the body, clothes and door actions
// that put the weapon away first.
#include "Client/characters/BaseCombatActor.h"

#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/characters/BaseDoor.h"
#include "Client/objects/ObjectClassFactories.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "MeshSystem/VmfModelRef.h"
#include "Core/Log.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/Timer.h"

namespace Vesk::kavrel
{

namespace
{

using T = BaseCombatWeaponTemplate;
using AT = BaseActorTemplate;

// An empty slot in the template's event tables. A path that finds it skips the animation and
// applies the end state directly, picks another event or refuses; FireWeaponEvent also turns it
// down.
constexpr uint8_t kNone = AT::kNone;
// Event and notify slots of the actor template that the weapon code reads.
constexpr uint32_t kEvRifleBullet = 4;
constexpr uint32_t kEvPoseChange = 23;
constexpr uint32_t kEvPoseRChange = 24;
constexpr uint32_t kEvSwitchCamera = 25;
constexpr uint32_t kNtThrowWeapon = 0;
constexpr uint32_t kNtShowHideWeapon = 1;
constexpr uint32_t kNtHideWeapon = 2;
constexpr uint32_t kNtRaiseFire = 9;
constexpr uint32_t kNtThrow = 10;
constexpr uint32_t kNtDropItem = 11;
constexpr uint32_t kNtPunch = 12;

// Classes without a lowered and a ready pose: SetWeaponReady marks them ready with no event,
// TryFireWeapon only plays their fire event and does not hold the trigger, and HideWeapon stands
// the character up when one is put away.
bool IsMeleeClass(int32_t c)
{
    return c == T::CLASS_KNIFE || c == T::CLASS_FIBERWIRE || c == T::CLASS_CHLOROFORM || c == T::CLASS_BAT;
}

// Several classes can share one slot, as the three long guns share the shoulder. A bat has no slot
// and gives -1, the same answer GetCurrentWeaponSlot gives for empty hands, so -1 alone does not
// mean that nothing is held.
int32_t SlotOfClass(int32_t c)
{
    switch (c)
    {
    case T::CLASS_PISTOL:
        return WEAPON_SLOT_PISTOL;
    case T::CLASS_RIFLE:
    case T::CLASS_MACHINEGUN:
    case T::CLASS_SNIPERRIFLE:
        return WEAPON_SLOT_SHOULDER;
    case T::CLASS_KNIFE:
        return WEAPON_SLOT_KNIFE;
    case T::CLASS_FIBERWIRE:
        return WEAPON_SLOT_FIBERWIRE;
    case T::CLASS_CHLOROFORM:
        return WEAPON_SLOT_CHLOROFORM;
    default:
        return -1;
    }
}

// Guards the static_casts to BaseCombatWeapon in this code: a carried item may be something other
// than a weapon. Null is allowed and answers false.
bool IsWeaponItem(const ObjectClass* item)
{
    return item != nullptr && item->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID;
}

} // namespace

BaseCombatActor::BaseCombatActor()
{
    m_ClassID = BASEACTOR_CLASS_ID;
}

BaseCombatActor::~BaseCombatActor() = default;

// ---- helpers ----

const uint8_t* BaseCombatActor::EventsOfClass(int32_t weaponClass) const
{
    // The result points into the template, so it is only good while the template lives. Callers
    // must expect null, both without a template and for a class that has no record.
    if (m_Template == nullptr)
        return nullptr;
    switch (weaponClass)
    {
    case T::CLASS_PISTOL:
        return m_Template->m_WeaponEvents[AT::WK_PISTOL];
    case T::CLASS_RIFLE:
    case T::CLASS_SNIPERRIFLE:
        return m_Template->m_WeaponEvents[AT::WK_RIFLE];
    case T::CLASS_MACHINEGUN:
        return m_Template->m_WeaponEvents[AT::WK_MACHINEGUN];
    // The fiberwire has no record of its own and plays the knife's events, just as the sniper
    // rifle plays the rifle's.
    case T::CLASS_KNIFE:
    case T::CLASS_FIBERWIRE:
        return m_Template->m_WeaponEvents[AT::WK_KNIFE];
    case T::CLASS_CHLOROFORM:
        return m_Template->m_WeaponEvents[AT::WK_CHLOR];
    case T::CLASS_BAT:
        return m_Template->m_WeaponEvents[AT::WK_BAT];
    default:
        return nullptr;
    }
}

// True when the weapon's node must be hidden once it is put away. False leaves it visible at its
// tag, as for a long gun on the shoulder or a bat. Pistol and knife follow the template;
// chloroform is hidden for every actor that has one.
bool BaseCombatActor::HidesInHolster(int32_t weaponClass) const
{
    if (m_Template == nullptr)
        return false;
    switch (weaponClass)
    {
    case T::CLASS_PISTOL:
        return m_Template->m_HidePistol;
    case T::CLASS_KNIFE:
    case T::CLASS_FIBERWIRE:
        return m_Template->m_HideKnife;
    case T::CLASS_CHLOROFORM:
        return true;
    default:
        return false;
    }
}

// Starts a locked event. The code given here is what OnAnimationEvent later switches on, so a new
// caller needs a matching case there. False means nothing started, and callers must then leave the
// weapon state as it was or undo it.
bool BaseCombatActor::FireWeaponEvent(uint8_t eventId, uint32_t code)
{
    if (eventId == kNone || m_AnimContext.m_StateMachine == nullptr)
        return false;
    return m_AnimContext.FireEvent(eventId, ASM_EVENT_LOCK, code);
}

void BaseCombatActor::SendMessage(uint32_t message, uintptr_t param)
{
    if (m_EventListener != nullptr)
        m_EventListener->OnActorEvent(message, this, param);
}

// Advances the character's animation in one step, so that HideWeaponNow can get past a hide event
// without waiting for frames.
void BaseCombatActor::FastForward(float seconds)
{
    m_AnimContext.m_AnimatorContext.Update(seconds);
    m_AnimContext.m_AnimatorContext.Update(0.0f);
    m_NodeAnimator.Update(seconds);
}

bool BaseCombatActor::AttachAtTag(BaseItem* item, uint32_t tag)
{
    if (item == nullptr || tag == 255 || !m_VmfNode.HasModel())
        return false;
    // Detached first, so that the item hangs from one tag only. The tag is a mesh of the
    // character's model and is enabled before the item is attached to it.
    item->m_VmfNode.DetachTagNode();
    m_VmfNode.GetModel().EnableMesh(int32_t(tag), true);
    return m_VmfNode.AttachTagNode(int32_t(tag), &item->m_VmfNode);
}

void BaseCombatActor::GetTagMatrix(uint32_t tag, Matrix4& out)
{
    // The node's own matrix is the fallback, kept when there is no model, no posed transforms or a
    // tag outside the model's meshes. The output is therefore set on every path.
    out = m_VmfNode.GetWorldMatrix();
    VmfModelContext& model = m_VmfNode.GetModel();
    // The node's own attach transform knows bones only: a tag is a mesh, posed with the model.
    if (model.GetModel() != nullptr && model.m_WorldTransforms != nullptr && tag < 255 &&
        int32_t(tag) < model.GetModel()->GetNumMeshes())
        out = model.GetWorldMatrix(int32_t(tag));
}

void BaseCombatActor::ChangeStance(int32_t type)
{
    // SetStandType may turn the change down, so the listener is told only if the character really
    // has the stance afterwards. Asking for the stance it already has sends the message too.
    SetStandType(type);
    if (m_StandType == type)
        SendMessage(ACTOR_MSG_STANCE, uintptr_t(type));
}

// ---- slots and tags ----

int32_t BaseCombatActor::GetCurrentWeaponSlot() const
{
    return m_CurrentWeapon != nullptr ? SlotOfClass(m_CurrentWeapon->GetWeaponClassID()) : -1;
}

uint32_t BaseCombatActor::GetWeaponClassTag(uint32_t weaponClass)
{
    // The tag kind of a class: the attach tag itself depends on the actor's model (GetSlotTag).
    switch (int32_t(weaponClass))
    {
    // The bat counts as a pistol-tag class although it has no slot; AttachToHolster relies on this
    // to find a place for it.
    case T::CLASS_PISTOL:
    case T::CLASS_BAT:
        return AT::TAG_PISTOL;
    case T::CLASS_RIFLE:
    case T::CLASS_MACHINEGUN:
    case T::CLASS_SNIPERRIFLE:
        return AT::TAG_SHOULDER;
    case T::CLASS_KNIFE:
    case T::CLASS_FIBERWIRE:
    case T::CLASS_CHLOROFORM:
        return AT::TAG_KNIFE;
    default:
        return 255;
    }
}

uint32_t BaseCombatActor::GetSlotTag(uint32_t slot) const
{
    // Works in two steps: the slot gives a tag kind, then the kind indexes the table of mesh
    // numbers. 255 means no tag at either step. A slot of -1 cast to unsigned is far above the
    // last slot and so ends as 255 as well.
    uint32_t kind = 255;
    if (slot == uint32_t(WEAPON_SLOT_SHOULDER))
        kind = AT::TAG_SHOULDER;
    else if (slot == uint32_t(WEAPON_SLOT_PISTOL))
        kind = AT::TAG_PISTOL;
    else if (slot >= uint32_t(WEAPON_SLOT_KNIFE) && slot <= uint32_t(WEAPON_SLOT_CHLOROFORM))
        kind = AT::TAG_KNIFE;
    if (kind == 255 || m_Template == nullptr)
        return 255;
    // The skin's own table wins over the template's, since the mesh numbers belong to the model
    // being worn. ReattachWeapons asks again through here for that reason.
    if (m_ActorSkin != nullptr)
        return static_cast<const AT::ActorSkin*>(m_ActorSkin)->m_TagMeshes[kind];
    return m_Template->m_ModelTagMeshes[kind];
}

bool BaseCombatActor::IsWeaponActionBlocked() const
{
    // COMBAT_RAISING is part of the test, so from the start of a raise event until EVENT_RASW no
    // other raise or hide can begin.
    return HasFlag(F_JUMP | F_DISABLED | F_DOWN) || HasFlag2(F2_FROZEN | F2_BLENDTRANSFORM) ||
           (m_CombatFlags & COMBAT_RAISING) != 0;
}

// ---- raise, hide, ready ----

bool BaseCombatActor::RaiseWeaponSlot(int32_t slot, int32_t position)
{
    // A pass that cannot finish sets COMBAT_RAISE_PENDING and starts over; the next pass then
    // hides the held weapon instead of swapping. Example: pistol in the hands, rifle asked for, no
    // raise event can start. Pass one tries the swap and fails, pass two hides the pistol. If that
    // hide needs no event, the same pass goes on with empty hands; otherwise the raise is queued.
    // False can therefore mean refused, while a queued raise returns what the queue answered.
    bool restartedForRight = false;
    for (int pass = 0; pass < 3; ++pass)
    {
        if (m_FirePrimary)
            return false;
        BaseCombatWeapon* weapon = nullptr;
        if (slot == WEAPON_SLOT_PICKUP)
        {
            // The weapon being picked up is not in the slot array yet, so it is taken from the
            // carried item, which must be a weapon for the cast to be valid.
            if (!IsWeaponItem(m_PickupItem))
                return false;
            weapon = static_cast<BaseCombatWeapon*>(m_PickupItem);
        }
        else if (slot >= 0 && slot < WEAPON_MAX_SLOTS)
            weapon = m_WeaponSlots[slot];
        if (weapon == nullptr || weapon->GetActorOwner() != this)
            return false;
        // Already in the hands counts as success, even if another position was asked for; the
        // position is left as it is. SetWeaponPosition changes it.
        if (weapon == m_CurrentWeapon)
            return true;
        if (IsEventRunning() || IsWeaponActionBlocked())
            return false;
        // The hands must be free of a carried item before a slot weapon comes up, so a drop that
        // is refused refuses the raise as well.
        if (m_PickupItem != nullptr && slot != WEAPON_SLOT_PICKUP)
            if (!DropPickupItemAnimated(nullptr, false, true))
                return false;
        if (m_PickupBody != nullptr && m_PickupBody->m_Ragdoll != nullptr)
            return false;

        // A swap goes from one weapon to another with a single raise event and no hide event. It
        // needs both weapons in slots 0 and 1 and an unchanged position.
        bool swap = false;
        if (m_CurrentWeapon != nullptr)
        {
            const int32_t current = GetCurrentWeaponSlot();
            // An earlier pass found that the swap does not work. The flag is used up here and swap
            // stays false, which leads into the hide below.
            if ((m_CombatFlags & COMBAT_RAISE_PENDING) != 0)
                m_CombatFlags &= ~COMBAT_RAISE_PENDING;
            else if (position == int32_t(m_WeaponPosition) && (current == 0 || current == 1) &&
                     (slot == 0 || slot == 1))
                swap = true;
            if (!swap)
            {
                // A ready weapon is lowered before it is hidden. With a lowering event
                // m_WeaponReady stays true until EVENT_DWNW, so the raise is queued and this call
                // ends. Doing it here rather than leaving it to HideWeapon matters: HideWeapon
                // would queue only the hide, and the raise would be forgotten.
                if (m_WeaponReady)
                {
                    SetWeaponReady(false);
                    if (m_WeaponReady)
                    {
                        if (IsEventRunning())
                            QueueDeferredAction(DEFERRED_RAISE, uintptr_t(slot),
                                                uintptr_t(uint32_t(position)));
                        return false;
                    }
                }
                // Between knife and chloroform the character stays crouched. Without the flag
                // HideWeapon would stand it up, only for the raise to crouch it again.
                const bool keepStance = (current == WEAPON_SLOT_KNIFE || current == WEAPON_SLOT_CHLOROFORM) &&
                                        (slot == WEAPON_SLOT_KNIFE || slot == WEAPON_SLOT_CHLOROFORM);
                if (keepStance)
                    m_CombatFlags |= COMBAT_KEEP_STANCE;
                const bool hidden = HideWeapon();
                if (hidden && IsEventRunning())
                {
                    m_CombatFlags |= COMBAT_RAISE_PENDING;
                    // HideWeapon has just cleared F_WEAPONUP. For slots 0 and 1 it is set again,
                    // so the character keeps the weapon-up state between the two weapons, except
                    // at a wall.
                    if ((slot == 0 || slot == 1) && !HasFlag2(F2_WALL))
                        SetFlag(F_WEAPONUP, true);
                    // A raise that cannot wait for the hide is lost: say so.
                    return QueueDeferredAction(DEFERRED_RAISE, uintptr_t(slot),
                                               uintptr_t(uint32_t(position)));
                }
                // Still holding something means the hide was refused. If the hide needed no event
                // the hands are empty by now, and this pass simply carries on with the raise.
                if (m_CurrentWeapon != nullptr)
                    return false;
            }
        }

        // The record and the slot's properties.
        const uint8_t* events = nullptr;
        // showFromHolster: the node is hidden while holstered and must be shown. crouch: the
        // weapon is used crouched, which also rules out the right-hand raise. autoUp: F_WEAPONUP
        // is set at the end if the record has no standby event.
        bool showFromHolster = false, crouch = false, autoUp = false;
        switch (slot)
        {
        case WEAPON_SLOT_SHOULDER:
            events = EventsOfClass(weapon->GetWeaponClassID() == T::CLASS_MACHINEGUN ? T::CLASS_MACHINEGUN
                                                                                     : T::CLASS_RIFLE);
            autoUp = true;
            break;
        case WEAPON_SLOT_PISTOL:
            events = EventsOfClass(T::CLASS_PISTOL);
            showFromHolster = m_Template != nullptr && m_Template->m_HidePistol;
            autoUp = true;
            break;
        case WEAPON_SLOT_KNIFE:
        case WEAPON_SLOT_FIBERWIRE:
            events = EventsOfClass(T::CLASS_KNIFE);
            showFromHolster = m_Template != nullptr && m_Template->m_HideKnife;
            crouch = true;
            break;
        case WEAPON_SLOT_CHLOROFORM:
            events = EventsOfClass(T::CLASS_CHLOROFORM);
            showFromHolster = true;
            crouch = true;
            break;
        case WEAPON_SLOT_PICKUP:
            events = EventsOfClass(T::CLASS_BAT);
            crouch = true;
            break;
        default:
            break;
        }
        // Covers a character without a template as well as a slot with no case above.
        if (events == nullptr)
            return false;
        // Set before the event is chosen; if the event is refused, the record is put back to match
        // what the hands hold.
        m_CurrentWeaponEvents = events;

        // The event.
        uint8_t ev = kNone;
        bool readyAtOnce = false;
        // The position picks the event: kDefaultPosition takes the plain raise or the ready pose,
        // any other non-zero value the close raise, and 0 the plain raise or its right-hand form.
        if (position == kDefaultPosition)
        {
            ev = events[AT::WA_RAISE];
            // With AF_READY_POSE the close raise already ends in the ready pose, so the weapon
            // counts as ready without a standby event. This needs a close event that differs from
            // the plain one.
            if (m_Template != nullptr && (m_Template->m_Flags & AT::AF_READY_POSE) != 0 &&
                events[AT::WA_RAISE_CLOSE] != kNone && events[AT::WA_RAISE_CLOSE] != ev)
            {
                ev = events[AT::WA_RAISE_CLOSE];
                readyAtOnce = true;
            }
        }
        else if (position != 0)
            ev = events[AT::WA_RAISE_CLOSE];
        else
        {
            ev = events[AT::WA_RAISE];
            const uint8_t right = events[AT::WA_RAISE_RIGHT];
            if ((m_CombatFlags & COMBAT_RAISE_RIGHT) != 0 && !crouch)
            {
                // Tested before it is chosen, because an event refused later would fail the whole
                // raise although the plain one might have started.
                if (right != kNone && m_AnimContext.m_StateMachine != nullptr &&
                    m_AnimContext.CanFireEvent(right))
                    ev = right;
                else if (!restartedForRight && m_CurrentWeapon != nullptr)
                {
                    // Hide what is in the hands first, then try again.
                    restartedForRight = true;
                    m_CombatFlags |= COMBAT_RAISE_PENDING;
                    continue;
                }
                // Empty hands: nothing changes on another pass, so the plain raise is taken.
            }
        }

        BaseCombatWeapon* const old = m_CurrentWeapon;
        // Without an event the weapon is in the hands at once. COMBAT_RAISING stays clear, because
        // no EVENT_RASW would come to remove it. A swap cannot be done this way, so it goes round
        // again and hides the old weapon first.
        if (ev == kNone)
        {
            if (swap)
            {
                m_CombatFlags |= COMBAT_RAISE_PENDING;
                continue;
            }
            if (m_PickupBody != nullptr)
                return false;
            m_CurrentWeapon = weapon;
            if (showFromHolster)
                weapon->m_VmfNode.SetHidden(false);
        }
        else if (FireWeaponEvent(ev, EVENT_RASW))
        {
            // Both nodes are only noted here. The show-and-hide notify changes them together
            // partway through the animation, when the hands reach the holster, so the old weapon
            // does not vanish as soon as the event starts.
            if (swap && old != nullptr && HidesInHolster(old->GetWeaponClassID()))
                m_HideWeaponNode = &old->m_VmfNode;
            m_CurrentWeapon = weapon;
            if (showFromHolster)
                m_ShowWeaponNode = &weapon->m_VmfNode;
            m_CombatFlags |= COMBAT_RAISING;
            // Raising a weapon drops a carried body. The body plays its own quick drop event on
            // its own state machine, while this character stays busy and locked until EVENT_RASW
            // sees COMBAT_RAISE_DROPS_BODY. Without a quick event there is a warning and the raise
            // still goes on.
            if (m_PickupBody != nullptr)
            {
                BaseActor* body = m_PickupBody;
                const uint8_t quick =
                    body->m_Template != nullptr ? body->m_Template->m_Events[kEventBodyDownQuick] : kNone;
                if (quick == kNone)
                    LogWarning("WARNING: BaseCombatActor: the carried body has no quick drop event "
                               "(m_PickupBody->m_Template->m_BodyDownQuickEventId)");
                else
                    body->GetAnimContext().FireEvent(quick, ASM_EVENT_LOCK, 0);
                SetFlag(F_BUSY | F_ACTIONLOCK, true);
                SetFlag2(F2_DROPFAST, true);
                m_CombatFlags |= COMBAT_RAISE_DROPS_BODY;
            }
            if (readyAtOnce)
            {
                // Ready before the raise event has ended. TryFireWeapon still refuses while the
                // event runs, unless COMBAT_FIRE_ON_RAISE has opened the way.
                if (!HasFlag2(F2_WALL))
                    SetFlag(F_WEAPONUP, true);
                m_WeaponReady = true;
            }
        }
        else
        {
            if (swap)
            {
                m_CombatFlags |= COMBAT_RAISE_PENDING;
                continue;
            }
            // Nothing was raised, so the record goes back to that of the weapon in the hands, or
            // to null for empty hands.
            m_CurrentWeaponEvents = old != nullptr ? EventsOfClass(old->GetWeaponClassID()) : nullptr;
            // A carried body may be what blocks the event: drop it and try the same raise again
            // later.
            if (m_PickupBody != nullptr && DropBody(true))
                return QueueDeferredAction(DEFERRED_RAISE, uintptr_t(slot), uintptr_t(uint32_t(position)));
            return false;
        }

        // Finish.
        if (m_Template != nullptr && m_Template->m_PlayWeaponRaise)
            PlayWeaponSound(int32_t(T::SND_RAISE));
        // With a standby event, F_WEAPONUP waits until SetWeaponReady starts that event. Without
        // one nothing else would raise the arms during the animation, so it is set here.
        if (events[AT::WA_STANDBY] == kNone && autoUp && !HasFlag2(F2_WALL))
            SetFlag(F_WEAPONUP, true);
        if (IsPlayerCharacter())
            weapon->RestartFireAnimation(true);
        if (weapon->GetWeaponClassID() == T::CLASS_CHLOROFORM && weapon->HasModel())
        {
            // The bottle is seen only during the raise; EVENT_RASW switches it off again. The pose
            // is taken from the stance before the crouch below changes it.
            weapon->m_VmfNode.GetModel().EnableMeshByName("bottle", true);
            weapon->m_VmfNode.GetModel().Animate(m_StandType == STAND_CROUCH ? 8.0f : 0.0f);
        }
        if (weapon->GetWeaponClassID() == T::CLASS_FIBERWIRE && weapon->HasModel())
            weapon->m_VmfNode.GetModel().Animate(1.0f);
        m_WeaponPosition = position == kDefaultPosition ? 0 : uint8_t(position);
        // The stance is left alone at a wall. ChangeStance also tells the listener, which a bare
        // SetStandType would not.
        if (crouch && !HasFlag2(F2_WALL) && m_StandType != STAND_CROUCH)
            ChangeStance(STAND_CROUCH);
        // A picked-up weapon is already held, so there is no raise to wait for: the raising state
        // is dropped and the weapon made ready at once.
        if (slot == WEAPON_SLOT_PICKUP)
        {
            m_CombatFlags &= ~(COMBAT_RAISING | COMBAT_FIRE_ON_RAISE);
            SetWeaponReady(true);
        }
        return true;
    }
    return false;
}

bool BaseCombatActor::HideWeapon()
{
    // Puts the weapon away, and on success the hands count as empty from that moment even if the
    // hide event is still running. Callers that need the animation to be over must test
    // IsEventRunning and queue their next step, as RaiseWeaponSlot does.
    if (m_FirePrimary || IsEventRunning() || IsWeaponActionBlocked() || m_CurrentWeapon == nullptr)
        return false;
    // If lowering takes an event, the hide is queued to follow it and the answer is still false,
    // since the weapon is in the hands for now. False thus does not always mean that nothing will
    // happen.
    if (m_WeaponReady)
    {
        SetWeaponReady(false);
        if (m_WeaponReady)
        {
            if (IsEventRunning())
                QueueDeferredAction(DEFERRED_HIDE);
            return false;
        }
    }
    BaseCombatWeapon* weapon = m_CurrentWeapon;
    const int32_t cls = weapon->GetWeaponClassID();
    const bool hides = HidesInHolster(cls);
    if (IsMeleeClass(cls))
    {
        // Used up by this one hide, so a later hide stands the character up as usual.
        if ((m_CombatFlags & COMBAT_KEEP_STANCE) != 0)
            m_CombatFlags &= ~COMBAT_KEEP_STANCE;
        else if (m_StandType != STAND_STAND)
            ChangeStance(STAND_STAND);
    }
    const uint8_t hide = m_CurrentWeaponEvents != nullptr ? m_CurrentWeaponEvents[AT::WA_HIDE] : kNone;
    if (hide != kNone)
    {
        // A refused event keeps the weapon in the hands, with its record and readiness untouched.
        if (!FireWeaponEvent(hide, EVENT_HIDW))
            return false;
        // The node outlives m_CurrentWeapon, which is cleared below, so it is kept apart for the
        // notify or EVENT_HIDW to hide. Without a hide event it is hidden on the spot.
        if (hides)
            m_HideWeaponNode = &weapon->m_VmfNode;
    }
    else if (hides)
        weapon->m_VmfNode.SetHidden(true);
    // Has to come before m_CurrentWeapon is cleared, or there would be no weapon to take the sound
    // from.
    if (m_Template != nullptr && m_Template->m_PlayWeaponRaise)
        PlayWeaponSound(int32_t(T::SND_HIDE));
    if (cls == T::CLASS_FIBERWIRE && weapon->HasModel())
        weapon->m_VmfNode.GetModel().Animate(1.0f);
    SetFlag(F_WEAPONUP, false);
    m_CurrentWeapon = nullptr;
    m_CurrentWeaponEvents = nullptr;
    return true;
}

bool BaseCombatActor::HideWeaponNow()
{
    // Empties the hands within this call, for callers that cannot wait for animations. Automatic
    // fire is released first; if the trigger is still held after that, or an event is running, it
    // refuses.
    if (m_CurrentWeapon == nullptr)
        return false;
    if (m_FirePrimary)
    {
        ReleaseTrigger();
        if (m_FirePrimary)
            return false;
    }
    if (IsEventRunning() || IsWeaponActionBlocked())
        return false;
    // A carried weapon goes through the normal hide, and its event is then skipped by advancing
    // the animation one second.
    if (m_CurrentWeapon == m_PickupItem)
    {
        const bool hidden = HideWeapon();
        if (hidden)
            FastForward(1.0f);
        return hidden;
    }
    // No lowering or hide event is played here, so everything those events would have changed is
    // set by hand: readiness, the node, F_WEAPONUP, the weapon and its record.
    m_WeaponReady = false;
    m_AnimContext.ResetCondition();
    if (HidesInHolster(m_CurrentWeapon->GetWeaponClassID()))
        m_CurrentWeapon->m_VmfNode.SetHidden(true);
    SetFlag(F_WEAPONUP, false);
    m_CurrentWeapon = nullptr;
    m_CurrentWeaponEvents = nullptr;
    return true;
}

bool BaseCombatActor::SetWeaponReady(bool ready)
{
    // Returns the state after the call, not success. With a standby event SetWeaponReady(true)
    // returns false, as the weapon is ready only at EVENT_SBYW; with a lowering event
    // SetWeaponReady(false) returns true until EVENT_DWNW. Callers tell a started event from a
    // refusal with IsEventRunning.
    if (ready == m_WeaponReady)
        return m_WeaponReady;
    if (ready)
    {
        if (m_CurrentWeapon == nullptr || HasFlag(F_JUMP))
            return false;
        if (IsMeleeClass(m_CurrentWeapon->GetWeaponClassID()))
        {
            m_WeaponReady = true;
            return true;
        }
        const uint8_t standby =
            m_CurrentWeaponEvents != nullptr ? m_CurrentWeaponEvents[AT::WA_STANDBY] : kNone;
        // No standby event: the raise already ended in the ready pose, so only the flags change.
        if (standby == kNone)
        {
            SetFlag(F_WEAPONUP, true);
            m_WeaponReady = true;
            return true;
        }
        if (IsEventRunning() || !FireWeaponEvent(standby, EVENT_SBYW))
            return false;
        SetFlag(F_WEAPONUP, true);
        return m_WeaponReady;
    }
    if (m_CurrentWeaponEvents == nullptr)
    {
        // Reached when the weapon counts as ready but has no record. Readiness is cleared all the
        // same, so that a later hide or raise does not get stuck on it.
        LogWarning("WARNING: BaseCombatActor: lowering without a weapon record (m_CurrentWeaponEvents)");
        m_WeaponReady = false;
        return false;
    }
    const uint8_t down = m_CurrentWeaponEvents[AT::WA_DOWN];
    if (down == kNone)
    {
        m_WeaponReady = false;
        return false;
    }
    if (IsEventRunning() || !FireWeaponEvent(down, EVENT_DWNW))
        return false;
    SetFlag(F_WEAPONUP, false);
    return m_WeaponReady;
}

bool BaseCombatActor::SetWeaponPosition(int32_t position, bool withEvent)
{
    if (m_FirePrimary || m_CurrentWeapon == nullptr)
        return false;
    if (position == int32_t(m_WeaponPosition))
        return true;
    // The pose change event must exist even when withEvent is false: a character without it has
    // only the position it raised the weapon in.
    if (m_Template == nullptr || m_Template->m_Events[kEvPoseChange] == kNone)
        return false;
    if (withEvent)
    {
        const uint8_t ev = (m_CombatFlags & COMBAT_RAISE_RIGHT) != 0 ? m_Template->m_Events[kEvPoseRChange]
                                                                     : m_Template->m_Events[kEvPoseChange];
        if (!FireWeaponEvent(ev, EVENT_WPOS))
            return false;
    }
    // Taken over as soon as the event starts, without waiting for its end. RaiseWeaponSlot
    // compares it with the wanted position to decide on a swap.
    m_WeaponPosition = uint8_t(position);
    return true;
}

bool BaseCombatActor::SetRaiseRight(bool on, bool withEvent)
{
    if (m_Template == nullptr || m_Template->m_Events[kEvSwitchCamera] == kNone)
        return false;
    // The event plays only for a weapon held in position 0; in the other cases just the flag
    // changes, and it picks the raise or pose event next time. It is fired directly because
    // FireWeaponEvent would lock it. If it is refused, the side stays as it was.
    if (m_CurrentWeapon != nullptr && withEvent && m_WeaponPosition == 0)
    {
        if (m_AnimContext.m_StateMachine == nullptr ||
            !m_AnimContext.FireEvent(m_Template->m_Events[kEvSwitchCamera], 0, EVENT_SWCM))
            return false;
    }
    m_CombatFlags = on ? (m_CombatFlags | COMBAT_RAISE_RIGHT) : (m_CombatFlags & ~COMBAT_RAISE_RIGHT);
    return true;
}

// ---- fire and reload ----

uint8_t BaseCombatActor::TryFireWeapon()
{
    // Returns 0 when nothing was fired, 1 when the weapon itself refused the press, and 255 when
    // the trigger is taken or already held. A melee class answers 255 once it gets as far as its
    // fire event.
    if (HasFlag(F_JUMP))
        return 0;
    if (m_FirePrimary)
        return 255;
    if (m_CurrentWeapon == nullptr || !m_WeaponReady)
        return 0;
    bool forced = false;
    // Set by a notify during the player's raise, it lets one shot through while the raise event is
    // still running. It is cleared on use, so a second shot has to wait for the end of the event.
    if ((m_CombatFlags & COMBAT_FIRE_ON_RAISE) != 0)
    {
        m_CombatFlags &= ~COMBAT_FIRE_ON_RAISE;
        forced = true;
    }
    else if (IsEventRunning())
        return 0;
    BaseCombatWeapon* weapon = m_CurrentWeapon;
    // The weapon stamps its shots with the level's clock while a level runs, the global one
    // otherwise: the idle time is measured on the same clock.
    const float now = m_Level != nullptr ? m_Level->m_Time : GlobalTimer::GetTime();
    if (weapon->IsInFireIdle(now))
        return 0;
    // The next round is not chambered yet, so pulling the trigger does nothing except click when
    // the weapon is empty. ChamberRound clears this flag.
    if ((weapon->m_Flags & BaseCombatWeapon::F_SHOW_BULLET_ON_RELOAD) != 0)
    {
        if (weapon->GetCount() <= 0)
            weapon->PlaySound(T::SND_NOAMMO, true, false);
        return 0;
    }
    const uint8_t fire = m_CurrentWeaponEvents != nullptr ? m_CurrentWeaponEvents[AT::WA_FIRE] : kNone;
    if ((weapon->m_Flags & BaseCombatWeapon::F_CANSHOOT) != 0)
    {
        // The weapon decides first, and only then come the message and the animation; a press it
        // refuses leaves the character's state alone.
        if (!weapon->UpdateFire(BaseCombatWeapon::FIRE_PRESS, 0.0f))
            return 1;
        if (IsPlayerCharacter())
            SendMessage(ACTOR_MSG_SHOT_FIRED, 0);
        // A forced shot goes through although the fire event may be unable to start over the
        // running raise.
        if (fire != kNone && !FireWeaponEvent(fire, EVENT_FIRE) && !forced)
            return 0;
    }
    else
    {
        if (fire == kNone)
            return 0;
        // Melee classes leave before m_FirePrimary is set: there is no trigger to release, and a
        // held one would block hiding and raising.
        if (IsMeleeClass(weapon->GetWeaponClassID()))
        {
            if (FireWeaponEvent(fire, EVENT_FIRE))
                weapon->PlaySound(T::SND_FIRE, true, false);
            return 255;
        }
    }
    m_AutomaticFire = (weapon->m_Flags & BaseCombatWeapon::F_AUTOMATIC) != 0;
    // From here until StopFiring, raise, hide and reload are refused. A single shot ends at
    // EVENT_FIRE, automatic fire through ReleaseTrigger. A forced shot does not hold the trigger.
    if (!forced)
        m_FirePrimary = true;
    return 255;
}

void BaseCombatActor::ReleaseTrigger()
{
    // Only automatic fire with a stop event is ended here; for a single shot the call does
    // nothing. m_StopFirePending keeps repeated calls, such as those from Update, from queueing
    // the release twice.
    if (!m_FirePrimary || !m_AutomaticFire || m_StopFirePending || m_CurrentWeapon == nullptr ||
        m_CurrentWeaponEvents == nullptr || m_CurrentWeaponEvents[AT::WA_STOP_FIRE] == kNone)
        return;
    if (IsEventRunning())
    {
        if (QueueDeferredAction(DEFERRED_RELEASE_TRIGGER))
        {
            m_StopFirePending = true;
            return;
        }
        // A full queue: the fire stops now rather than never.
        m_AnimContext.ReleaseEventLock(false);
    }
    if (m_AnimContext.m_StateMachine != nullptr)
        m_AnimContext.FireEvent(m_CurrentWeaponEvents[AT::WA_STOP_FIRE], ASM_EVENT_LOCK, 0xFFFFFFFFu);
    StopFiring();
}

void BaseCombatActor::StopFiring()
{
    // Makes a second call harmless, for instance when a release is followed by the end of the fire
    // event.
    if (!m_FirePrimary)
        return;
    // Cleared before the weapon is checked, so that the firing state ends even when there is no
    // weapon to tell.
    m_FirePrimary = false;
    m_AutomaticFire = false;
    m_StopFirePending = false;
    if (m_CurrentWeapon == nullptr)
    {
        LogWarning("WARNING: BaseCombatActor: firing without a weapon (m_CurrentWeapon)");
        return;
    }
    // The release is given the clock that TryFireWeapon uses for its idle test; mixing the two
    // clocks would make the pause after firing come out wrong.
    m_CurrentWeapon->UpdateFire(BaseCombatWeapon::FIRE_RELEASE,
                                m_Level != nullptr ? m_Level->m_Time : GlobalTimer::GetTime());
}

bool BaseCombatActor::ReloadWeapon(const int32_t* count, int32_t mode, bool notify)
{
    // The weapon must be able to reload and the trigger must be free. An event that cannot start
    // is no obstacle further down: the weapon is then reloaded without animation and the answer is
    // true.
    if (HasFlag(F_JUMP) || m_FirePrimary || m_CurrentWeapon == nullptr ||
        (m_CurrentWeapon->m_Flags & BaseCombatWeapon::F_CANRELOAD) == 0 || IsEventRunning())
        return false;
    BaseCombatWeapon* weapon = m_CurrentWeapon;
    uint8_t ev = m_CurrentWeaponEvents != nullptr ? m_CurrentWeaponEvents[AT::WA_RELOAD] : kNone;
    const BaseCombatWeaponTemplate* wt = weapon->GetWeaponTemplate();
    // A weapon may name its own reload event. The name can fill the whole field without a
    // terminator, so it is copied into a buffer one longer and already zeroed.
    if (wt != nullptr && wt->m_CustomReload[0] != '\0' && m_AnimContext.m_StateMachine != nullptr)
    {
        char name[T::kCustomAnimSize + 1] = {};
        for (uint32_t i = 0; i < T::kCustomAnimSize; ++i)
            name[i] = wt->m_CustomReload[i];
        const int32_t custom = m_AnimContext.m_StateMachine->FindEvent(name);
        // Event ids are held in a byte, so 0 to 254 fit. A name the state machine does not know
        // keeps the reload event of the record.
        if (custom >= 0 && custom < 255)
            ev = uint8_t(custom);
    }
    bool byPlayer = false;
    if (ev != kNone && FireWeaponEvent(ev, EVENT_RELD))
    {
        if (notify)
        {
            SendMessage(ACTOR_MSG_RELOAD_STARTED, reinterpret_cast<uintptr_t>(weapon));
            // The done message waits in the queue while the event runs. Its second parameter is
            // the weapon, which RestoreDeferredAction finds again by id after loading.
            QueueDeferredAction(2, ACTOR_MSG_RELOAD_DONE, reinterpret_cast<uintptr_t>(weapon));
        }
        m_CombatFlags |= COMBAT_RELOADING;
        // Stays false if no reload event started, even for the player.
        byPlayer = m_Level != nullptr && static_cast<const BaseActor*>(m_Level->GetPlayer()) == this;
    }
    // The mode says whether the weapon plays its reload sound; the player's reload animates it.
    weapon->Reload(count, mode != 0, byPlayer);
    return true;
}

void BaseCombatActor::ChamberRound()
{
    if (m_CurrentWeapon == nullptr || m_Template == nullptr)
        return;
    BaseCombatWeapon* weapon = m_CurrentWeapon;
    // Only for a weapon waiting for its next round, so a second call does nothing. EVENT_FIRE
    // calls this when rounds are left; with none left the flag stays and TryFireWeapon gives the
    // empty click.
    if ((weapon->m_Flags & BaseCombatWeapon::F_SHOW_BULLET_ON_RELOAD) == 0)
        return;
    if (m_Template->m_Events[kEvRifleBullet] != kNone)
        FireWeaponEvent(m_Template->m_Events[kEvRifleBullet], EVENT_RBLT);
    if (IsPlayerCharacter())
    {
        weapon->StartOneBulletReload();
        weapon->PlaySound(T::SND_LOADBULLET, true, false);
    }
    // Cleared whether or not the bullet event could start, otherwise the weapon could not fire
    // again.
    weapon->SetShowBulletOnReload(false);
}

// ---- slots and holsters ----

bool BaseCombatActor::SetWeaponSlot(int32_t slot, BaseCombatWeapon* weapon)
{
    if (slot < 0 || slot >= WEAPON_MAX_SLOTS)
    {
        LogWarning(
            "WARNING: BaseCombatActor::SetWeaponSlot: slot %d out of range (weaponSlot<WEAPON_MAX_SLOTS)",
            slot);
        return false;
    }
    // Also covers clearing a slot that is already empty, which is why the old weapon below is
    // known not to be null.
    if (m_WeaponSlots[slot] == weapon)
        return true;
    if (weapon == nullptr)
    {
        BaseCombatWeapon* old = m_WeaponSlots[slot];
        // The weapon in the hands cannot be taken out of its slot: it must be hidden first, or
        // m_CurrentWeapon would hold a weapon that no slot has.
        if (old == m_CurrentWeapon)
        {
            LogWarning("WARNING: BaseCombatActor::SetWeaponSlot: the slot's weapon is in the hands "
                       "(m_CurrentWeapon!=m_WeaponSlots[weaponSlot])");
            return false;
        }
        old->m_VmfNode.DetachTagNode();
        old->m_VmfNode.SetHidden(true);
        m_WeaponSlots[slot] = nullptr;
        // The slot is in the upper 16 bits with 0x100 added below: slot 2 gives 0x20100.
        SendMessage(ACTOR_MSG_WEAPONS, uintptr_t(uint32_t(slot) * 0x10000u + 0x100u));
        return true;
    }
    if (weapon->GetActorOwner() != this)
        return false;
    bool replacesHands = false;
    if (BaseCombatWeapon* old = m_WeaponSlots[slot])
    {
        // A weapon in the hands is replaced only while nothing is playing and no trigger is held,
        // since running events still refer to it. The new weapon then takes its place in the
        // hands.
        if (old == m_CurrentWeapon && slot == GetCurrentWeaponSlot())
        {
            if (IsEventRunning() || IsWeaponActionBlocked() || m_FirePrimary)
                return false;
            replacesHands = true;
        }
        // The replaced weapon is taken off the character and hidden; it is not destroyed, and its
        // owner is not changed here.
        old->m_VmfNode.DetachTagNode();
        old->m_VmfNode.SetHidden(true);
        m_WeaponSlots[slot] = nullptr;
    }
    const uint32_t tag = GetSlotTag(uint32_t(slot));
    bool hides = false;
    switch (slot)
    {
    case WEAPON_SLOT_PISTOL:
        hides = m_Template != nullptr && m_Template->m_HidePistol;
        break;
    case WEAPON_SLOT_KNIFE:
    case WEAPON_SLOT_FIBERWIRE:
        hides = m_Template != nullptr && m_Template->m_HideKnife;
        break;
    case WEAPON_SLOT_CHLOROFORM:
        hides = true;
        break;
    default:
        break;
    }
    // Order matters: it leaves the world first, then gets a model if it has none, and only then
    // can it be hung at the tag.
    if (weapon->IsWorldAttached())
        weapon->DetachFromWorld();
    if (!weapon->HasModel())
        weapon->InitFromTemplate(0, false);
    if (weapon->GetWeaponTemplate() != nullptr && !weapon->GetWeaponTemplate()->m_EffectsResolved)
        weapon->GetWeaponTemplate()->ResolveEffects();
    // Hidden if the character has no tag to show it at or if the holster conceals it. A weapon
    // that goes straight into the hands stays visible.
    if ((tag == 255 || hides) && !replacesHands)
        weapon->m_VmfNode.SetHidden(true);
    m_WeaponSlots[slot] = weapon;
    if (tag != 255)
        AttachAtTag(weapon, tag);
    if (replacesHands)
    {
        m_CurrentWeapon = weapon;
        weapon->m_VmfNode.SetHidden(false);
    }
    SendMessage(ACTOR_MSG_WEAPONS, uintptr_t(uint32_t(slot) * 0x10000u + 0x100u));
    return true;
}

bool BaseCombatActor::AttachToHolster(BaseCombatWeapon* weapon)
{
    if (weapon == nullptr || weapon->GetActorOwner() != this)
        return false;
    // Shows the weapon at its tag without giving it a slot. A class without a slot, such as the
    // bat, borrows the pistol's tag if its tag kind is the pistol's; otherwise there is nowhere to
    // hang it and the answer is false.
    const int32_t slot = SlotOfClass(weapon->GetWeaponClassID());
    const uint32_t tag = slot >= 0
                             ? GetSlotTag(uint32_t(slot))
                             : (GetWeaponClassTag(uint32_t(weapon->GetWeaponClassID())) == AT::TAG_PISTOL
                                    ? GetSlotTag(uint32_t(WEAPON_SLOT_PISTOL))
                                    : 255);
    if (tag == 255)
        return false;
    if (weapon->IsWorldAttached())
        weapon->DetachFromWorld();
    if (!weapon->HasModel())
        weapon->InitFromTemplate(0, false);
    if (weapon->GetWeaponTemplate() != nullptr && !weapon->GetWeaponTemplate()->m_EffectsResolved)
        weapon->GetWeaponTemplate()->ResolveEffects();
    weapon->m_VmfNode.SetHidden(false);
    return AttachAtTag(weapon, tag);
}

void BaseCombatActor::PlayWeaponSound(int32_t index)
{
    // Plays a sound of the weapon in the hands, so it must be called while m_CurrentWeapon is
    // still set. A negative id means the weapon lacks that sound.
    if (m_CurrentWeapon == nullptr || index < 0 || g_sgSoundMgr == nullptr)
        return;
    const int32_t id = m_CurrentWeapon->GetSoundId(uint32_t(index));
    if (id < 0)
        return;
    Vector3 at = m_VmfNode.GetWorldPosition();
    // Lifts the sound from the character's origin by the template's offset.
    at.y += m_Template != nullptr ? m_Template->m_PlayWeaponRaiseOffset : 0.0f;
    g_sgSoundMgr->PlayEffect(SoundEffectId(id), &at);
}

void BaseCombatActor::ReattachWeapons()
{
    // Looks the tags up again and hangs each slot's weapon there, as needed when a changed skin
    // has other mesh numbers. Whether a weapon is hidden is not touched. Knife, chloroform and
    // fiberwire share one tag.
    const uint32_t shoulder = GetSlotTag(WEAPON_SLOT_SHOULDER);
    const uint32_t pistol = GetSlotTag(WEAPON_SLOT_PISTOL);
    const uint32_t knife = GetSlotTag(WEAPON_SLOT_KNIFE);
    if (m_WeaponSlots[WEAPON_SLOT_SHOULDER] != nullptr)
        AttachAtTag(m_WeaponSlots[WEAPON_SLOT_SHOULDER], shoulder);
    if (m_WeaponSlots[WEAPON_SLOT_PISTOL] != nullptr)
        AttachAtTag(m_WeaponSlots[WEAPON_SLOT_PISTOL], pistol);
    if (m_WeaponSlots[WEAPON_SLOT_KNIFE] != nullptr)
        AttachAtTag(m_WeaponSlots[WEAPON_SLOT_KNIFE], knife);
    if (knife != 255)
        for (int32_t slot : {WEAPON_SLOT_CHLOROFORM, WEAPON_SLOT_FIBERWIRE})
            if (m_WeaponSlots[slot] != nullptr)
                AttachAtTag(m_WeaponSlots[slot], knife);
}

// ---- the frame ----

void BaseCombatActor::Update(float dt)
{
    // A character that is down neither goes on firing nor animates its weapon, but the base update
    // still runs.
    if (!HasFlag(F_DOWN))
    {
        if (m_FirePrimary && m_AutomaticFire && m_CurrentWeapon != nullptr)
        {
            BaseCombatWeapon* weapon = m_CurrentWeapon;
            // The counter before and after shows whether a shot left in this frame: 3 then 4 sends
            // the message, 3 then 3 does not. Holding the trigger alone is not a shot.
            const uint32_t before = weapon->m_BurstCounter;
            if (weapon->UpdateFire(BaseCombatWeapon::FIRE_HOLD, dt) && m_WeaponReady)
            {
                if (IsPlayerCharacter() && weapon->m_BurstCounter > before)
                    SendMessage(ACTOR_MSG_SHOT_FIRED, 0);
            }
            else
                ReleaseTrigger();
        }
        if (IsPlayerCharacter() && m_CurrentWeapon != nullptr && m_CurrentWeapon->m_AnimCounter != 0)
            m_CurrentWeapon->AnimateWeapon(dt);
    }
    BaseActor::Update(dt);
}

// ---- animation events and notifies ----

void BaseCombatActor::OnAnimationEvent(uint32_t code, int32_t eventId, bool stopped)
{
    // Finishes what the start of each weapon event left open. The codes are those handed to
    // FireWeaponEvent; codes not listed here belong to the base class.
    switch (code)
    {
    case EVENT_DRPI:
        if (m_PickupItem != nullptr)
            DropPickupItem(nullptr, nullptr);
        break;
    case EVENT_DROP:
    case EVENT_DOBJ:
        // The drop notify may already have put the item down and cleared m_BusyObject, so the item
        // is not dropped a second time.
        if (m_BusyObject != nullptr)
        {
            auto* item = dynamic_cast<BaseItem*>(m_BusyObject);
            if (item != nullptr && DropItemAt(item, nullptr, nullptr, true))
                SendMessage(ACTOR_MSG_ITEM_DROPPED, reinterpret_cast<uintptr_t>(item));
            if (code == EVENT_DOBJ)
                SetFlag(F_BUSY | F_ACTIONLOCK, false);
            m_BusyObject = nullptr;
        }
        break;
    case EVENT_DWNW:
        m_WeaponReady = false;
        break;
    case EVENT_SBYW:
        m_WeaponReady = true;
        break;
    case EVENT_FIRE:
        // Automatic fire goes on past the end of its event and is ended by ReleaseTrigger.
        if (!m_AutomaticFire)
            StopFiring();
        if (m_CurrentWeapon != nullptr &&
            (m_CurrentWeapon->m_Flags & BaseCombatWeapon::F_SHOW_BULLET_ON_RELOAD) != 0 &&
            m_CurrentWeapon->GetCount() > 0)
            ChamberRound();
        break;
    case EVENT_HIDW:
        m_CombatFlags &= ~(COMBAT_RAISE_PENDING | COMBAT_FIRE_ON_RAISE);
        // Hides the node at the latest when the event ends, in case the animation had no notify
        // for it. After a notify the pointer is null and nothing happens.
        if (m_HideWeaponNode != nullptr)
            m_HideWeaponNode->SetHidden(true);
        m_HideWeaponNode = nullptr;
        break;
    case EVENT_KTHR:
        m_CombatFlags &= ~COMBAT_KNIFE_THROW;
        SetFlag(F_ACTIONLOCK, false);
        break;
    case EVENT_PICK:
        // FinishPickup runs only if the notify has not done it already.
        if (m_PickupObject != nullptr)
            FinishPickup();
        SetFlag(F_ACTIONLOCK, false);
        break;
    case EVENT_RASW:
        // Clearing COMBAT_RAISING allows weapon actions again, and clearing COMBAT_FIRE_ON_RAISE
        // ends the chance of an early shot.
        m_CombatFlags &= ~(COMBAT_RAISING | COMBAT_FIRE_ON_RAISE);
        // Without a standby event the weapon is ready as soon as it is raised. With one, it waits
        // for SetWeaponReady(true) to be called. SetWeaponReady may set F_WEAPONUP, which is taken
        // back at a wall.
        if (m_CurrentWeaponEvents != nullptr && m_CurrentWeaponEvents[AT::WA_STANDBY] == kNone)
        {
            SetWeaponReady(true);
            if (HasFlag2(F2_WALL))
                SetFlag(F_WEAPONUP, false);
        }
        // Undoes the lock that RaiseWeaponSlot set when the raise dropped a carried body.
        if ((m_CombatFlags & COMBAT_RAISE_DROPS_BODY) != 0)
            SetFlag(F_BUSY | F_ACTIONLOCK, false);
        if (m_CurrentWeapon != nullptr && m_CurrentWeapon->GetWeaponClassID() == T::CLASS_CHLOROFORM &&
            m_CurrentWeapon->HasModel())
            m_CurrentWeapon->m_VmfNode.GetModel().EnableMeshByName("bottle", false);
        break;
    case EVENT_RBLT:
        if (IsPlayerCharacter() && m_CurrentWeapon != nullptr)
            m_CurrentWeapon->PlaySound(BaseCombatWeapon::SND_SHELL_DROP, true, false);
        break;
    case EVENT_RELD:
        if (IsPlayerCharacter() && m_CurrentWeapon != nullptr)
        {
            // Plays only if the weapon has this sound and its own animation is not running, and is
            // tested before the restart below changes that animation.
            if (m_CurrentWeapon->GetSoundId(T::SND_RAMA) >= 0 && m_CurrentWeapon->m_AnimCounter == 0)
                m_CurrentWeapon->PlaySound(T::SND_RAMA, true, false);
            m_CurrentWeapon->RestartFireAnimation(true);
        }
        m_CombatFlags &= ~COMBAT_RELOADING;
        break;
    default:
        BaseActor::OnAnimationEvent(code, eventId, stopped);
        break;
    }
}

void BaseCombatActor::OnAnimationNotify(int32_t notify, int32_t param, float time)
{
    // A notify equal to kNone must not reach the comparisons, since it would match every slot the
    // template leaves empty.
    if (m_Template == nullptr || notify < 0 || notify == kNone)
    {
        BaseActor::OnAnimationNotify(notify, param, time);
        return;
    }
    const uint8_t* n = m_Template->m_Notifys;
    if (notify == n[kNtThrow])
    {
        if (m_PickupObject != nullptr)
        {
            // Only a knife with a target is really thrown. The object and target are forgotten in
            // either case, so the throw cannot happen twice.
            if (m_ThrowTarget != nullptr && IsWeaponItem(m_PickupObject) &&
                static_cast<BaseCombatWeapon*>(m_PickupObject)->GetWeaponClassID() == T::CLASS_KNIFE)
                ReleaseThrownKnife();
            m_PickupObject = nullptr;
            m_ThrowTarget = nullptr;
        }
    }
    else if (notify == n[kNtThrowWeapon])
    {
        if (m_CurrentWeapon != nullptr)
            ThrowCurrentWeapon(nullptr);
    }
    else if (notify == n[kNtShowHideWeapon])
    {
        // The moment of a swap: the old weapon disappears and the new one appears together. Both
        // pointers are cleared so that later notifies do not act on them again.
        if (m_HideWeaponNode != nullptr)
            m_HideWeaponNode->SetHidden(true);
        m_HideWeaponNode = nullptr;
        if (m_ShowWeaponNode != nullptr)
            m_ShowWeaponNode->SetHidden(false);
        m_ShowWeaponNode = nullptr;
        if (m_PickupObject != nullptr)
            FinishPickup();
    }
    else if (notify == n[kNtDropItem])
    {
        // An object being put down goes before the carried item. Clearing it here keeps EVENT_DROP
        // from dropping it again.
        if (m_BusyObject != nullptr)
        {
            auto* item = dynamic_cast<BaseItem*>(m_BusyObject);
            if (item != nullptr && DropItemAt(item, nullptr, nullptr, true))
                SendMessage(ACTOR_MSG_ITEM_DROPPED, reinterpret_cast<uintptr_t>(item));
            m_BusyObject = nullptr;
        }
        else
            DropPickupItem(nullptr, nullptr);
    }
    else if (notify == n[kNtHideWeapon])
    {
        if (m_HideWeaponNode != nullptr)
            m_HideWeaponNode->SetHidden(true);
        m_HideWeaponNode = nullptr;
    }
    else if (notify == n[kNtRaiseFire])
    {
        // Counts only during a raise; EVENT_RASW removes the flag if the player has not fired by
        // then.
        if (IsPlayerCharacter() && (m_CombatFlags & COMBAT_RAISING) != 0)
            m_CombatFlags |= COMBAT_FIRE_ON_RAISE;
    }
    else if (notify == n[kNtPunch])
        SendMessage(ACTOR_MSG_PUNCH, 0);
    else
        BaseActor::OnAnimationNotify(notify, param, time);
}

// ---- deferred actions ----

void BaseCombatActor::RunDeferredAction(const DeferredAction& action)
{
    switch (action.Kind)
    {
    case DEFERRED_RAISE:
        // The position went through uint32_t when queued and comes back the same way, so a
        // negative value survives: -1 is stored as 0xFFFFFFFF and read as -1.
        RaiseWeaponSlot(int32_t(action.Param1), int32_t(uint32_t(action.Param2)));
        break;
    case DEFERRED_HIDE:
        HideWeapon();
        break;
    case DEFERRED_RELEASE_TRIGGER:
        // Must be cleared first, because ReleaseTrigger returns at once while it is set and the
        // fire would not stop.
        m_StopFirePending = false;
        ReleaseTrigger();
        break;
    case DEFERRED_DROP_WEAPON:
        DropCurrentWeapon(nullptr);
        break;
    case DEFERRED_PICKUP:
        PickUp(reinterpret_cast<BaseItem*>(action.Param1));
        break;
    default:
        LogWarning("WARNING: BaseCombatActor <%s>: deferred action of unknown kind %d", GetName(),
                   action.Kind);
        break;
    }
}

// Turns the save ids in a loaded action back into pointers. True means the action cannot be
// carried out: the kind is unknown, or the object is gone or of the wrong type, where dynamic_cast
// gives null. Actions without an object need no work and return false.
bool BaseCombatActor::RestoreDeferredAction(const DeferredAction& action)
{
    auto& a = const_cast<DeferredAction&>(action);
    switch (a.Kind)
    {
    case 2:
        if (a.Param1 != ACTOR_MSG_RELOAD_DONE)
            return true;
        a.Param2 = reinterpret_cast<uintptr_t>(
            dynamic_cast<BaseCombatWeapon*>(BaseEntity::RegisteredEntity(uint32_t(a.Param2))));
        return a.Param2 == 0;
    case DEFERRED_RAISE:
    case DEFERRED_HIDE:
    case DEFERRED_RELEASE_TRIGGER:
    case DEFERRED_DROP_WEAPON:
        return false;
    case DEFERRED_PICKUP:
        a.Param1 = reinterpret_cast<uintptr_t>(
            dynamic_cast<BaseItem*>(BaseEntity::RegisteredEntity(uint32_t(a.Param1))));
        return a.Param1 == 0;
    default:
        return true;
    }
}

// ---- body, clothes and doors with a weapon in the hands ----

bool BaseCombatActor::PickupBody(BaseActor* body)
{
    // With empty hands the base class does it all. With a weapon, the character stops, hides it
    // and queues the pickup. If the weapon must first be lowered by an event, HideWeapon returns
    // false and so does this, and the pickup has to be asked for again.
    if (m_PickupItem != nullptr)
        return false;
    if (m_CurrentWeapon == nullptr)
        return BaseActor::PickupBody(body);
    if (body == nullptr || IsEventRunning() || IsWeaponActionBlocked() || m_PickupBody != nullptr ||
        HasFlag(F_BUSY))
        return false;
    m_NextMove = MOVE_IDLE;
    SelectMoveState(MOVE_IDLE);
    if (!HideWeapon())
        return false;
    SetFlag(F_ACTIONLOCK, true);
    // Marked right away rather than at the queued pickup, so the body already counts as taken
    // while the weapon is being put away.
    if (!body->HasFlag2(F2_PICKUPMARK))
        body->MarkForPickup(true);
    QueueDeferredAction(4, reinterpret_cast<uintptr_t>(body));
    return true;
}

bool BaseCombatActor::ChangeClothes(BaseActor* actor, BaseItem* wearItem)
{
    // Follows the same steps as PickupBody, and true likewise means only that the change is queued
    // behind the hide. Both the actor and the item travel as parameters of the action.
    if (m_PickupItem != nullptr)
        return false;
    if (m_CurrentWeapon == nullptr)
        return BaseActor::ChangeClothes(actor, wearItem);
    if (IsEventRunning() || IsWeaponActionBlocked() || m_PickupBody != nullptr || HasFlag(F_BUSY))
        return false;
    m_NextMove = MOVE_IDLE;
    SelectMoveState(MOVE_IDLE);
    if (!HideWeapon())
        return false;
    SetFlag(F_ACTIONLOCK, true);
    QueueDeferredAction(5, reinterpret_cast<uintptr_t>(actor), reinterpret_cast<uintptr_t>(wearItem));
    return true;
}

bool BaseCombatActor::OpenDoor(BaseDoor* door)
{
    if (door == nullptr)
    {
        LogWarning("WARNING: BaseCombatActor::OpenDoor: no door (door)");
        return false;
    }
    // With a ready weapon the door is opened directly, leaving out the character's own door action
    // in the base class, so the weapon stays up.
    if (m_WeaponReady)
        return door->Open(this);
    return BaseActor::OpenDoor(door);
}

// ---- The factory -------------------------------------------------------------------------------

namespace
{

// The characters' factory, a global object of the program beside their code.
GlobalObjectWrapper<ActorFactory, kObjectFactoryPriority> g_ActorFactory(GlobalObjectCategory{
    "Client:ItemFactory"});

} // namespace

ObjectClass* ActorFactory::Allocate(uint16_t subClass)
{
    // Other sub classes give null. The new character is handed to the caller; the factory keeps no
    // pointer to it.
    if (subClass != BASEACTOR_SUB_CLASSID)
        return nullptr;
    return new BaseCombatActor();
}

} // namespace Vesk::kavrel
