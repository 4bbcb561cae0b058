// What the player's character holds and how it stands: drawing the weapon of a slot or of an
// item, putting it away, the sniper scope's mode, the stance toggle; the weapon model's own two
// blended animations, the HUD's weapon lists, the choice of the next weapon of a kind and
// reloading from the reserve.
#include "Client/player/ActorControl.h"

#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Script/ScriptManager.h"
#include "UI/ConVar.h"

#include <cmath>

namespace Vesk::kavrel
{

using WT = BaseCombatWeaponTemplate;

// Casts only after the class id confirms the weapon super class, so callers can pass any item or
// null and test just the result. The inventory walks and the HUD pick below rely on this to skip
// whatever is not a weapon.
BaseCombatWeapon* AsWeapon(BaseItem* item)
{
    return item != nullptr && item->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID
               ? static_cast<BaseCombatWeapon*>(item)
               : nullptr;
}

bool IsGunClass(int32_t c)
{
    return c == WT::CLASS_PISTOL || c == WT::CLASS_RIFLE || c == WT::CLASS_MACHINEGUN || c == WT::CLASS_SNIPERRIFLE;
}

// True for the slots whose weapon may be drawn without standing up first, which is how
// SelectWeaponSlot uses it. The answer for a numbered slot depends on the weapon it holds now, so
// an empty slot gives false.
bool IsTakedownSlot(const ActorControl& control, int32_t slot)
{
    // Tested ahead of the range check because the pickup slot is not an index into m_WeaponSlots.
    if (slot == WEAPON_SLOT_PICKUP)
        return true;
    if (slot < 0 || slot >= WEAPON_MAX_SLOTS || control.m_ControlActor == nullptr)
        return false;
    const BaseCombatWeapon* w = control.m_ControlActor->m_WeaponSlots[slot];
    if (w == nullptr)
        return false;
    const int32_t c = w->GetWeaponClassID();
    return c == WT::CLASS_KNIFE || c == WT::CLASS_FIBERWIRE || c == WT::CLASS_CHLOROFORM;
}

namespace
{

bool IsGun(const BaseCombatWeapon* w)
{
    return w != nullptr && IsGunClass(w->GetWeaponClassID());
}

// Reads through w at once, so callers must rule out null first, as both inventory loops do. A
// weapon without a template counts as selectable.
bool IsHidden(const BaseCombatWeapon* w)
{
    return w->GetWeaponTemplate() != nullptr && (w->GetWeaponTemplate()->m_Flags & WT::WF_NO_SELECT) != 0;
}

bool Moving(uint32_t command, uint32_t a, uint32_t b, uint32_t c)
{
    return command == a || command == b || command == c;
}

// The one description that the script function fills.
ActorControl::WeaponAnimDesc s_ScriptWeaponAnim{};

} // namespace

// ---- drawing and putting away

bool ActorControl::SelectWeaponSlot(int32_t slot)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return false;
    if (slot == WEAPON_SLOT_PICKUP)
    {
        if (actor->m_CurrentWeapon != nullptr && actor->m_CurrentWeapon == actor->m_PickupItem)
            return true;
    }
    else
    {
        // Scripts and keys reach here with their own numbers: a slot outside 0..4 is refused.
        if (slot < 0 || slot >= WEAPON_MAX_SLOTS)
        {
            LogWarning("WARNING: ActorControl::SelectWeaponSlot: slot %d out of range (weaponSlot<WEAPON_MAX_SLOTS)",
                       slot);
            return false;
        }
        if (actor->m_WeaponSlots[slot] == nullptr)
            return false;
        if (actor->m_WeaponSlots[slot] == actor->m_CurrentWeapon)
            return true;
    }
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    if ((m_Flags & F_TAKEDOWNACTION) != 0 || Moving(command, MOVE_FALLING, MOVE_CLIMB, MOVE_CUSTOMANIM))
        return false;
    // Boxing can only be left from its idle phase; in the middle of a punch or other boxing action
    // the request is refused instead of cutting it short.
    if (command == MOVE_BOXING)
    {
        if ((m_Flags & F_BOXINGIDLE) == 0)
            return false;
        EndBoxing();
    }
    // Taking a numbered slot gives up the item carried in the hands. For the pickup slot that item
    // is the very thing to be raised, so it stays.
    if (slot != WEAPON_SLOT_PICKUP && actor->m_PickupItem != nullptr)
        actor->DropPickupItemAnimated(nullptr, false, true);
    m_CurrentItem = nullptr;
    BaseCombatWeapon* before = actor->m_CurrentWeapon;
    if (before == nullptr)
    {
        // With empty hands and a crouched stance, anything but a takedown weapon or the pickup
        // needs the character upright. This has to happen while m_CurrentWeapon is still null,
        // since SetCrouch does nothing once a weapon is held.
        if (!IsTakedownSlot(*this, slot) && actor->m_StandType != STAND_STAND)
        {
            // Moves the last toggle far into the past so that SetCrouch's 0.65 s wait cannot
            // swallow this request. SetCrouch can still refuse, for example under a low ceiling
            // where CanStandUp fails, hence the second look at the stance.
            s_LastStanceToggle = -1000.0f;
            SetCrouch(false);
            if (actor->m_StandType != STAND_STAND)
                return false;
        }
        if (actor->HasFlag(BaseActor::F_RUN) && !actor->HasFlag(BaseActor::F_NORUN))
        {
            m_FireRunDelay = 2.0f;
            if (actor->m_Move == 0x22u)
                actor->m_NextMove = MOVE_FORWARD;
        }
        else
            m_FireRunDelay = -1.0f;
        m_ZoomDistanceScale = 1.0f;
    }
    m_Flags &= ~(F_CAMINTRO | F_TARGETHIDDEN);
    m_FireRetryDelay = -1.0f;
    m_WeaponHoldCheckTime = 0.25f;
    m_KnifeTargetCheckTime = -1.0f;
    m_HoldChangeDelay = 0.0f;
    m_TakedownCandidate = nullptr;
    m_TakedownCandidateType = -1;
    m_FireRequest = false;
    // Read into a local before CancelSpecialMove and the raise, so the later decisions all use the
    // wall state as it was on entry.
    const bool cover = (m_Flags & F_WALLSNAP) != 0;
    bool close = false;
    // Only the two gun slots ask for the close variant of the raise, used when the character is
    // against a wall or IsWeaponBlocked reports an obstruction.
    if (slot == WEAPON_SLOT_SHOULDER || slot == WEAPON_SLOT_PISTOL)
        close = cover || IsWeaponBlocked();
    CancelSpecialMove();
    m_Flags2 &= ~(F2_COVERSTEPOUT | F2_COVERSTEPCROUCH);
    const bool raised = actor->RaiseWeaponSlot(slot, close ? 1 : 0);
    m_RaiseTarget = nullptr;
    BaseCombatWeapon* wanted = slot == WEAPON_SLOT_PICKUP ? AsWeapon(actor->m_PickupItem) : actor->m_WeaponSlots[slot];
    // When one weapon replaces another and either is a knife, fiber wire or chloroform, the
    // pending raise is called off. A change from one gun to another keeps the flag.
    if ((actor->m_CombatFlags & COMBAT_RAISE_PENDING) != 0 && before != nullptr)
    {
        auto bladed = [](const BaseCombatWeapon* w)
        {
            const int32_t c = w != nullptr ? w->GetWeaponClassID() : 0;
            return c == WT::CLASS_KNIFE || c == WT::CLASS_CHLOROFORM || c == WT::CLASS_FIBERWIRE;
        };
        if (bladed(before) || bladed(wanted))
            actor->m_CombatFlags &= ~COMBAT_RAISE_PENDING;
    }
    if (raised)
    {
        // Remembers the last weapon drawn; ShowWeaponChoice marks it in the full list when the
        // hands are empty.
        if (actor->m_CurrentWeapon != nullptr)
            m_ActiveRaiseItem = actor->m_CurrentWeapon;
        // Against a wall the weapon starts lowered, and the sign of the side value follows the
        // wall: -1.5 for the left, 1.5 otherwise.
        if (cover)
        {
            actor->SetFlag(BaseActor::F_WEAPONUP, false);
            m_CoverWeaponSide = actor->IsSnapedToWall() == WALL_LEFT ? -1.5f : 1.5f;
        }
        if (slot == WEAPON_SLOT_KNIFE || slot == WEAPON_SLOT_FIBERWIRE)
            m_WeaponRaiseTime = 0.25f;
        else if (slot == WEAPON_SLOT_CHLOROFORM)
            m_WeaponRaiseTime = 0.5f;
        if (cover && (slot == WEAPON_SLOT_SHOULDER || slot == WEAPON_SLOT_PISTOL) && m_Level != nullptr &&
            m_Level->m_TutorialNotifyMask != 0 && g_ScriptMgr != nullptr)
        {
            ScriptLock lock;
            g_ScriptMgr->RunString("if Level.OnTutorialNotifyAction then Level.OnTutorialNotifyAction('WALR') end",
                                   false);
        }
    }
    // Reached whether or not the raise was accepted, so a weapon key held or counted up to now
    // does not carry over into the next request.
    s_WeaponKeySlot = -1;
    s_WeaponKeyTime = 0.0f;
    m_LowerWeaponCooldown = 0.0f;
    return raised;
}

// Maps an item to the slot for its class and leaves the drawing to SelectWeaponSlot. Only a pistol
// is put into its slot first when it is not there yet; the other classes select their slot with
// whatever it holds.
void ActorControl::SelectItemWeapon(BaseItem* item)
{
    BaseCombatActor* actor = m_ControlActor;
    BaseCombatWeapon* w = AsWeapon(item);
    if (actor == nullptr || w == nullptr || w == actor->m_CurrentWeapon)
        return;
    switch (w->GetWeaponClassID())
    {
    case WT::CLASS_PISTOL:
        if (actor->m_WeaponSlots[WEAPON_SLOT_PISTOL] == w || actor->SetWeaponSlot(WEAPON_SLOT_PISTOL, w))
            SelectWeaponSlot(WEAPON_SLOT_PISTOL);
        return;
    case WT::CLASS_RIFLE:
    case WT::CLASS_MACHINEGUN:
    case WT::CLASS_SNIPERRIFLE:
        SelectWeaponSlot(WEAPON_SLOT_SHOULDER);
        return;
    case WT::CLASS_KNIFE:
        SelectWeaponSlot(WEAPON_SLOT_KNIFE);
        return;
    case WT::CLASS_FIBERWIRE:
        SelectWeaponSlot(WEAPON_SLOT_FIBERWIRE);
        return;
    case WT::CLASS_CHLOROFORM:
        SelectWeaponSlot(WEAPON_SLOT_CHLOROFORM);
        return;
    case WT::CLASS_BAT:
        if (actor->m_PickupItem != nullptr)
            SelectWeaponSlot(WEAPON_SLOT_PICKUP);
        return;
    // This class has no slot and is not raised here: it only becomes m_CurrentItem. Since
    // SelectWeaponSlot is not called, the checks on the move, boxing and a raise in progress are
    // made on the spot.
    case WT::CLASS_ATTRACTOR:
    {
        const uint32_t command = MoveCommand(m_CurrentMoveCommand);
        if (actor->IsEventRunning() || actor->HasFlag(BaseActor::F_JUMP) ||
            actor->HasFlag2(BaseActor::F2_FROZEN | BaseActor::F2_BLENDTRANSFORM) ||
            actor->HasFlag(BaseActor::F_DISABLED | BaseActor::F_DOWN) ||
            (actor->m_CombatFlags & COMBAT_RAISING) != 0 ||
            Moving(command, MOVE_FALLING, MOVE_CLIMB, MOVE_CUSTOMANIM))
            return;
        if (command == MOVE_BOXING)
        {
            if ((m_Flags & F_BOXINGIDLE) == 0)
                return;
            EndBoxing();
        }
        m_CurrentItem = w;
        return;
    }
    default:
        return;
    }
}

// Undoes aiming, firing and cover steps before hiding the weapon, and returns what HideWeapon
// reports. m_CurrentItem is cleared even when the rest is refused, for instance during a takedown.
bool ActorControl::HolsterWeapon()
{
    BaseCombatActor* actor = m_ControlActor;
    m_CurrentItem = nullptr;
    if (actor == nullptr || (m_Flags & F_TAKEDOWNACTION) != 0)
        return false;
    m_TakedownCandidate = nullptr;
    m_TakedownCandidateType = -1;
    BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    // A chloroform still being raised is run ahead by two seconds first, so the steps below act on
    // the state that leaves and not on a half-finished raise.
    if (weapon != nullptr && weapon->GetWeaponClassID() == WT::CLASS_CHLOROFORM &&
        (actor->m_CombatFlags & COMBAT_RAISING) != 0)
    {
        actor->FastForward(2.0f);
        actor->FastForward(0.0f);
    }
    if (actor->m_FirePrimary)
        actor->ReleaseTrigger();
    m_FireRequest = false;
    // Must come before HideWeapon: it reaches the scope flag and texture through m_CurrentWeapon,
    // and would miss them if that pointer had already changed.
    SetSniperMode(false);
    m_Flags2 &= ~(F2_COVERSTEPOUT | F2_COVERSTEPRIGHT | F2_COVERSTEPCROUCH);
    m_CoverStepSign = -1.0f;
    actor->SetRaiseRight(false, false);
    // Worked out before HideWeapon, because the stance choice after it still needs to know what
    // was held.
    const bool gun = IsGun(weapon);
    // Set ahead of HideWeapon so the flag is in place while the weapon goes away. It covers a
    // crouched character who left cover to act with something other than a gun; guns are handled
    // after the hide.
    if (actor->m_StandType != STAND_STAND && m_LeftCoverForAction && !gun)
        actor->m_CombatFlags |= COMBAT_KEEP_STANCE;
    const bool hidden = actor->HideWeapon();
    // After leaving cover to use a gun, the character goes back to a crouch, unless he is at the
    // wall again or another slot is waiting to be drawn, which would need him standing.
    if (hidden && m_LeftCoverForAction && gun && (m_Flags & F_WALLSNAP) == 0 && m_PendingWeaponSlot < 0)
    {
        actor->SetStandType(STAND_CROUCH);
        // SetStandType may not give the stance asked for, so the toggle is recorded only once the
        // crouch is really there.
        if (actor->m_StandType == STAND_CROUCH)
            m_CrouchToggled = true;
    }
    return hidden;
}

void ActorControl::SetSniperMode(bool on)
{
    BaseCombatActor* actor = m_ControlActor;
    if (on)
    {
        BaseCombatWeapon* weapon = actor != nullptr ? actor->m_CurrentWeapon : nullptr;
        WT* t = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
        // Switching on is ignored when already on, when against a wall, or when the weapon has no
        // scope, which a scope id of 0xFFFFFFFF marks. The early return also keeps the texture
        // from being loaded twice.
        if ((m_Flags2 & F2_SNIPERMODE) != 0 || (m_Flags & F_WALLSNAP) != 0 || t == nullptr ||
            t->m_SniperScoopId == 0xFFFFFFFFu)
            return;
        t->LoadScopeTexture();
        m_Flags2 |= F2_SNIPERMODE;
        weapon->m_Flags |= BaseCombatWeapon::F_SNIPERSCOOP;
        // Both sway values fall between 0.5 and 1.5, so each look through the scope starts
        // differently and neither value is zero.
        ResetSniperSway(float(Rand()) / float(VESK_RAND_MAX) + 0.5f, float(Rand()) / float(VESK_RAND_MAX) + 0.5f);
        return;
    }
    if ((m_Flags2 & F2_SNIPERMODE) == 0)
        return;
    // The weapon may already be gone here. Its flag and texture are then skipped, but the
    // control's own mode, field of view and HUD state are still reset.
    BaseCombatWeapon* weapon = actor != nullptr ? actor->m_CurrentWeapon : nullptr;
    if (weapon != nullptr)
    {
        weapon->m_Flags &= ~BaseCombatWeapon::F_SNIPERSCOOP;
        if (weapon->GetWeaponTemplate() != nullptr && weapon->GetWeaponTemplate()->m_ScopeTexture != nullptr)
            weapon->GetWeaponTemplate()->ReleaseScopeTexture();
    }
    m_Flags2 &= ~F2_SNIPERMODE;
    m_CameraFov = kDefaultFov;
    ControlHud().SetSteadyAim(false);
    SetSniperBreath(false);
}

// Works as a toggle despite its bool: asking for the stance the character already has makes him
// stand. SetCrouch(true) while crouched therefore stands him up, if there is room. It does nothing
// with a weapon in hand, while carrying a body, at a wall or while a stance change is pending.
void ActorControl::SetCrouch(bool crouch)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || actor->m_PickupBody != nullptr || (m_Flags & (F_TAKEDOWNACTION | F_WALLSNAP)) != 0 ||
        actor->m_CurrentWeapon != nullptr || actor->HasFlag(BaseActor::F_BUSY) || m_PendingStandType != -1)
        return;
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING)
    {
        if ((m_Flags & F_BOXINGIDLE) == 0)
            return;
        EndBoxing();
    }
    const int32_t stance = crouch ? STAND_CROUCH : STAND_STAND;
    // A carried piece of equipment must allow crouching through its template flag; without a
    // template the crouch is refused. Standing up is not restricted by it.
    if (crouch && actor->m_PickupItem != nullptr && actor->m_PickupItem->GetClassID().SuperClassID() == ClassCode('E', 'Q'))
    {
        const auto* t = static_cast<const BaseEquipmentTemplate*>(actor->m_PickupItem->GetTemplate());
        if (t == nullptr || (t->m_Flags & BaseEquipmentTemplate::EQF_PICKUP_CAN_CROUCH) == 0)
            return;
    }
    if (stance != 0 && actor->HasFlag(BaseActor::F_INWATER))
        return;
    const float now = m_Level != nullptr ? m_Level->m_Time : 0.0f;
    // A toggle time ahead of the level's clock is another level's (the clock starts again).
    if (s_LastStanceToggle > now)
        s_LastStanceToggle = -1000.0f;
    // Toggles must lie more than 0.65 s apart. After one at 10.0 s, a request at 10.5 s is dropped
    // and one at 10.7 s goes through.
    if (!(now - s_LastStanceToggle > 0.65f))
        return;
    const int32_t before = actor->m_StandType;
    if (stance == before)
    {
        if (before == STAND_STAND || CanStandUp())
            actor->SetStandType(STAND_STAND);
        m_CrouchToggled = false;
    }
    else if (before == STAND_STAND || CanStandUp())
    {
        actor->SetStandType(stance);
        if (stance == STAND_CROUCH && actor->m_StandType == STAND_CROUCH)
            m_CrouchToggled = true;
    }
    s_LastStanceToggle = now;
    // The follow-up timers start only if the stance really changed, as SetStandType can leave it
    // as it was.
    if (actor->m_StandType != before)
    {
        m_StanceChangeTime = 0.5f;
        if (m_AimZoom > 0.0f && actor->m_Move == MOVE_IDLE)
            m_Flags |= F_STANCECHANGE;
        m_WalkStartDelay = actor->m_StandType == STAND_CROUCH ? 0.35f : -1.0f;
    }
}

// ---- the weapon model's animations

void ActorControl::SetWeaponAnim(int32_t index, const WeaponAnimDesc* anim)
{
    SetWeaponAnim(index, anim, 1.0f);
}

// Starts an animation in an entry, or removes it when anim is null. The pointer is stored as it
// is, so the description must outlive its playing. Entries in use stay packed from 0, because the
// code finds their number by counting up to the first null.
void ActorControl::SetWeaponAnim(int32_t index, const WeaponAnimDesc* anim, float weight)
{
    if (index < 0 || index >= MAX_WEAPON_ANIMS)
    {
        LogWarning("WARNING: ActorControl::SetWeaponAnim: entry %d out of range (anim >= 0 && anim < MAX_WEAPON_ANIMS)",
                   index);
        return;
    }
    if (anim != nullptr)
    {
        m_WeaponAnim[index] = anim;
        m_WeaponAnimLooping[index] = false;
        m_WeaponAnimWeight[index] = weight;
        m_WeaponAnimTime[index] = anim->StartFrame;
        return;
    }
    if (m_WeaponAnim[index] == nullptr)
        return;
    // Removal fills the gap with the last entry. With two playing, removing entry 0 copies entry 1
    // down with its time, weight and loop state, then clears entry 1, so an animation's index can
    // change under its caller.
    int32_t used = 0;
    while (used < MAX_WEAPON_ANIMS && m_WeaponAnim[used] != nullptr)
        ++used;
    const int32_t last = used - 1;
    if (index != last && last >= 0)
    {
        m_WeaponAnim[index] = m_WeaponAnim[last];
        m_WeaponAnimLooping[index] = m_WeaponAnimLooping[last];
        m_WeaponAnimTime[index] = m_WeaponAnimTime[last];
        m_WeaponAnimWeight[index] = m_WeaponAnimWeight[last];
        index = last;
    }
    m_WeaponAnim[index] = nullptr;
    m_WeaponAnimLooping[index] = false;
}

void ActorControl::UpdateWeaponAnims(float dt)
{
    int32_t used = 0;
    while (used < MAX_WEAPON_ANIMS && m_WeaponAnim[used] != nullptr)
        ++used;
    if (used == 0)
        return;
    // The weapon in hand is the one animated; the object given by StartActorWeaponAnim is used
    // only when the hands are empty and it is a weapon. With neither, the entries are dropped, as
    // there is nothing to pose.
    BaseItem* owner = m_ControlActor != nullptr && m_ControlActor->m_CurrentWeapon != nullptr
                          ? static_cast<BaseItem*>(m_ControlActor->m_CurrentWeapon)
                          : nullptr;
    if (owner == nullptr && m_WeaponAnimObject != nullptr &&
        m_WeaponAnimObject->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID)
        owner = static_cast<BaseItem*>(m_WeaponAnimObject);
    if (owner == nullptr)
    {
        for (int32_t i = 0; i < MAX_WEAPON_ANIMS; ++i)
            m_WeaponAnim[i] = nullptr;
        return;
    }
    float sample[MAX_WEAPON_ANIMS] = {};
    bool ended[MAX_WEAPON_ANIMS] = {};
    for (int32_t i = used - 1; i >= 0; --i)
    {
        const WeaponAnimDesc* d = m_WeaponAnim[i];
        // The pose uses the time from before this step, so a new animation shows its StartFrame
        // first and the advanced time is seen on the next update.
        sample[i] = m_WeaponAnimTime[i];
        float t = m_WeaponAnimTime[i] + d->Fps * dt;
        // Only a loop start above zero makes an animation loop; otherwise it plays once to
        // EndFrame. It runs to EndFrame first and then repeats the loop range, carrying the
        // overshoot along. With EndFrame 30 and a loop of 10 to 20, a time of 33 becomes 10 + 3 =
        // 13; later, 23 passes the loop end and also becomes 13.
        if (d->m_LoopStart > 0.0f)
        {
            const float span = d->m_LoopEnd - d->m_LoopStart;
            // A loop of no length holds at its start rather than wrapping by nothing.
            if (m_WeaponAnimLooping[i])
            {
                if (t > d->m_LoopEnd && span > 0.0f)
                    t = d->m_LoopStart + std::fmod(t - d->m_LoopEnd, span);
            }
            else if (t > d->EndFrame)
            {
                m_WeaponAnimLooping[i] = true;
                t = span > 0.0f ? d->m_LoopStart + std::fmod(t - d->EndFrame, span) : d->m_LoopStart;
            }
        }
        else if (t > d->EndFrame)
        {
            sample[i] = d->EndFrame;
            ended[i] = true;
        }
        m_WeaponAnimTime[i] = t;
    }
    VmfModelContext& model = owner->m_VmfNode.GetModel();
    const bool hasModel = owner->HasModel();
    // A lone animation is applied in full and its weight is not looked at; weights matter only
    // when two are mixed.
    if (used == 1)
    {
        if (hasModel)
            model.Animate(sample[0]);
    }
    else if (hasModel)
    {
        model.ResetTrackState();
        // Blended samples add up on the model's track state, which is why it is reset before the
        // loop and the pose is set after it. Weights under 0.0001 are skipped as having no visible
        // share.
        for (int32_t i = 0; i < used; ++i)
            if (m_WeaponAnimWeight[i] >= 0.0001f)
                model.AnimateBlended(sample[i], m_WeaponAnimWeight[i]);
        model.SetRestPose();
    }
    // Ended entries go after the pose, which shows them at their end: removing one moves the last
    // entry into its place, and each entry is sampled at its own time first.
    for (int32_t i = used - 1; i >= 0; --i)
        if (ended[i])
            SetWeaponAnim(i, nullptr);
    // Cross-fades from entry 0 to entry 1. With a fade time of 0.4 s and 0.1 s left, the weights
    // are 0.25 and 0.75. When time runs out they reach 0 and 1, entry 0 is removed, and entry 1
    // moves down with its full weight.
    if (used == 2 && m_WeaponAnimFade > 0.0f)
    {
        m_WeaponAnimFade -= dt;
        const float w0 = m_WeaponAnimFadeTime > 0.0f ? std::fmax(0.0f, m_WeaponAnimFade) / m_WeaponAnimFadeTime : 0.0f;
        m_WeaponAnimWeight[0] = w0;
        m_WeaponAnimWeight[1] = 1.0f - w0;
        if (m_WeaponAnimFade < 0.0f && m_WeaponAnim[0] != nullptr)
            SetWeaponAnim(0, nullptr);
    }
}

// Plays one frame range for a script. A null object only stops entry 0 and starts nothing.
void ActorControl::StartActorWeaponAnim(ObjectClass* object, float start, float end, float speed)
{
    if (m_WeaponAnim[0] != nullptr)
        SetWeaponAnim(0, nullptr);
    m_WeaponAnimObject = object;
    if (object == nullptr)
        return;
    s_ScriptWeaponAnim = WeaponAnimDesc{};
    s_ScriptWeaponAnim.StartFrame = start;
    s_ScriptWeaponAnim.EndFrame = end;
    s_ScriptWeaponAnim.Fps = speed;
    // A negative loop start makes UpdateWeaponAnims play the range once and then remove the entry.
    s_ScriptWeaponAnim.m_LoopStart = -1.0f;
    s_ScriptWeaponAnim.m_LoopEnd = -1.0f;
    SetWeaponAnim(0, &s_ScriptWeaponAnim, 1.0f);
}

// ---- the HUD's weapon lists

int32_t ActorControl::ShowWeaponChoice(int32_t kind)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return 0;
    // Static, so the array handed to the HUD stays valid after this returns. Each call reuses it,
    // so a new list replaces the contents of the last.
    static const void* s_List[32];
    int32_t count = 0, selected = 0;
    const BaseItem* mark = nullptr;
    int32_t only = 0;
    if (kind == -256)
        mark = actor->m_CurrentWeapon != nullptr ? static_cast<BaseItem*>(actor->m_CurrentWeapon) : m_ActiveRaiseItem;
    else if (kind == WEAPON_SLOT_PISTOL)
    {
        only = WT::CLASS_PISTOL;
        mark = actor->m_WeaponSlots[WEAPON_SLOT_PISTOL];
    }
    else if (kind == WEAPON_SLOT_KNIFE)
    {
        only = WT::CLASS_KNIFE;
        mark = actor->m_WeaponSlots[WEAPON_SLOT_KNIFE];
    }
    else
    {
        LogWarning("WARNING: ActorControl::ShowWeaponChoice: no list of kind %d", kind);
        return 0;
    }
    // The lists of one kind leave out the weapons that cannot be chosen, as the full list does.
    for (BaseItem* it = actor->m_Inventory; it != nullptr && count < 32; it = it->m_NextItem)
    {
        BaseCombatWeapon* w = AsWeapon(it);
        if (w == nullptr || IsHidden(w) || (only != 0 && w->GetWeaponClassID() != only))
            continue;
        // The position counts listed weapons, not inventory items. If the marked weapon is missing
        // from the list, the first entry stays selected.
        if (it == mark)
            selected = count;
        // Stored as a BaseItem pointer on purpose: TakeHudWeapon casts the void pointer back to
        // BaseItem, and the two types have to match.
        s_List[count++] = it;
    }
    if (count < 31)
        s_List[count] = nullptr;
    if (count == 0)
        return 0;
    ControlHud().ShowWeaponChoice(s_List, count, selected);
    return count;
}

// Gives the next selectable weapon of the same class in inventory order, or null when fewer than
// two exist. It changes nothing itself. At most 16 are considered.
BaseCombatWeapon* ActorControl::FindNextWeapon(BaseCombatWeapon* weapon) const
{
    if (m_ControlActor == nullptr || weapon == nullptr)
        return nullptr;
    BaseCombatWeapon* found[16];
    int32_t count = 0;
    for (BaseItem* it = m_ControlActor->m_Inventory; it != nullptr && count < 16; it = it->m_NextItem)
    {
        BaseCombatWeapon* w = AsWeapon(it);
        if (w != nullptr && !IsHidden(w) && w->GetWeaponClassID() == weapon->GetWeaponClassID())
            found[count++] = w;
    }
    if (count < 2)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (found[i] == weapon)
            return found[(i + 1) % count];
    return found[0];
}

int32_t ActorControl::TakeHudWeapon(int32_t slot)
{
    BaseCombatActor* actor = m_ControlActor;
    // The selection is read before the list is closed, since closing may clear it.
    BaseCombatWeapon* w =
        AsWeapon(static_cast<BaseItem*>(const_cast<void*>(ControlHud().GetWeaponChoiceSelected())));
    ControlHud().CloseWeaponChoice();
    // The item may have left the character while the list was open, so the owner is checked again
    // before it is put in a slot.
    if (actor == nullptr || w == nullptr || w->GetActorOwner() != actor)
        return 0;
    const int32_t c = w->GetWeaponClassID();
    // A pick from the full list names no slot, so the weapon's class decides it. Classes without a
    // slot of their own are refused.
    if (slot == -256)
    {
        switch (c)
        {
        case WT::CLASS_PISTOL:
            slot = WEAPON_SLOT_PISTOL;
            break;
        case WT::CLASS_RIFLE:
        case WT::CLASS_MACHINEGUN:
        case WT::CLASS_SNIPERRIFLE:
            slot = WEAPON_SLOT_SHOULDER;
            break;
        case WT::CLASS_KNIFE:
            slot = WEAPON_SLOT_KNIFE;
            break;
        case WT::CLASS_FIBERWIRE:
            slot = WEAPON_SLOT_FIBERWIRE;
            break;
        case WT::CLASS_CHLOROFORM:
            slot = WEAPON_SLOT_CHLOROFORM;
            break;
        default:
            return 1;
        }
    }
    if (slot < 0 || slot >= WEAPON_MAX_SLOTS)
        return 1;
    if (actor->m_WeaponSlots[slot] == w)
        return 0;
    // A slot given by the caller must still suit the weapon's class. The last branch can only be
    // the chloroform slot, as the range check and the other four cases leave nothing else.
    bool fits = false;
    if (slot == WEAPON_SLOT_PISTOL)
        fits = c == WT::CLASS_PISTOL;
    else if (slot == WEAPON_SLOT_KNIFE)
        fits = c == WT::CLASS_KNIFE;
    else if (slot == WEAPON_SLOT_SHOULDER)
        fits = c == WT::CLASS_RIFLE || c == WT::CLASS_MACHINEGUN || c == WT::CLASS_SNIPERRIFLE;
    else if (slot == WEAPON_SLOT_FIBERWIRE)
        fits = c == WT::CLASS_FIBERWIRE;
    else
        fits = c == WT::CLASS_CHLOROFORM;
    if (!fits)
        return 1;
    // 0 is taken (or nothing to do), 1 refused: a slot the character does not take is refused.
    const bool set = actor->SetWeaponSlot(slot, w);
    // If that slot is the one in hand, the swap is not drawn here but left in m_PendingWeaponSlot.
    // HolsterWeapon looks at the same field and does not drop into a crouch while it is set.
    if (actor->m_CurrentWeapon != nullptr && actor->GetCurrentWeaponSlot() == slot)
    {
        m_PendingWeaponSlot = slot;
        return 0;
    }
    return set ? 0 : 1;
}

// ---- reloading

void ActorControl::ReloadCurrentWeapon()
{
    ReloadFromReserve();
}

// Moves rounds from the weapon's reserve into its clip. Returns false, with nothing changed, when
// there is no weapon or template, nothing to add, or the actor does not accept the reload.
bool ActorControl::ReloadFromReserve()
{
    BaseCombatActor* actor = m_ControlActor;
    BaseCombatWeapon* weapon = actor != nullptr ? actor->m_CurrentWeapon : nullptr;
    const WT* t = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
    if (t == nullptr)
        return false;
    const ConVar* noAmmo = ConVar::Find("cl_noammo");
    int32_t amount = 0;
    if (noAmmo != nullptr && noAmmo->GetBool())
        amount = t->m_ClipSize;
    else
    {
        if (weapon->m_SavedOnly < 1)
            return false;
        // Takes what the clip lacks, limited by the reserve. With a clip of 30, 12 loaded and 10
        // in reserve, min(10, 18) gives 10: the clip goes to 22 and the reserve to 0. A full clip
        // gives 0 and stops at the next check.
        amount = std::min(weapon->m_SavedOnly, t->m_ClipSize - weapon->GetCount());
    }
    if (amount <= 0)
        return false;
    const int32_t rounds = weapon->GetCount() + amount;
    if (!actor->ReloadWeapon(&rounds, 1, true))
        return false;
    // The reserve is charged only after ReloadWeapon has accepted, so a refused reload costs no
    // rounds.
    weapon->m_SavedOnly = std::max(0, weapon->m_SavedOnly - amount);
    if (m_Level != nullptr && m_Level->GetPlayer() == actor)
        LogPrintf("Player: the %s reloads to %d rounds, %d in reserve", t->GetName(), rounds, weapon->m_SavedOnly);
    // Not yet: the reload hint's 8 s. No part of the HUD draws a reload hint, so there is no
    // timer for it to count down.
    return true;
}

} // namespace Vesk::kavrel
