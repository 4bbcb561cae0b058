// Around a takedown: whether the controlled character can take a given actor down now and how
// (CheckTakedown), what the fire control does with a melee or takedown weapon (UseMeleeWeapon), and
// the return to normal control when the takedown animation ends (FinishTakedown).
#include "Client/app/AI_IActor.h"
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/CameraObject.h"
#include "Client/characters/ClothAnimator.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/player/MeleeGeometry.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Vesk::kavrel
{

namespace melee
{

// Unit vector on the ground plane for a yaw in radians: yaw 0 gives +Z and a quarter turn (pi/2)
// gives +X. AngleOff measures with atan2(dx, dz) to match, so the two must keep the same argument
// order.
Vector3 Forward(float yaw) { return Vector3(std::sin(yaw), 0.0f, std::cos(yaw)); }

Vector3 TorsoPoint(const BaseActor& actor)
{
    Vector3 p;
    if (actor.GetTorsoBonePosition(p))
        return p;
    // With no torso bone, a point 11 above the model node stands in. CheckTakedown measures height
    // from the same 11, so such a target on the player's own floor has a rise of 0.
    return const_cast<BaseActor&>(actor).GetModelNode().m_Position + Vector3(0.0f, 11.0f, 0.0f);
}

// Height is ignored and the result stays squared, so limits must be squared too: CheckTakedown's
// 150 is a reach of about 12.25 units.
float HorizontalSquared(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

float AngleOff(float yaw, const Vector3& from, const Vector3& to)
{
    const float dx = to.x - from.x, dz = to.z - from.z;
    // Points with the same x and z have no direction between them and count as straight ahead.
    // Without this, atan2(0, 0) would yield 0 and the answer would depend on yaw alone.
    if (dx == 0.0f && dz == 0.0f)
        return 0.0f;
    return std::fabs(motion::WrapAngle(std::atan2(dx, dz) - yaw));
}

ITraceCollision* TraceOf(const Level* level)
{
    IWorld* world = level != nullptr ? level->GetWorld() : nullptr;
    return world != nullptr ? world->GetTraceContext(0) : nullptr;
}

// Sweeps a sphere of radius 2 from 12 above the feet to the target's x and z, 15 above the same
// feet, so the target's own height plays no part. With no trace context the way counts as clear.
bool SweepReaches(const Level* level, const Vector3& feet, const Vector3& target)
{
    ITraceCollision* trace = TraceOf(level);
    if (trace == nullptr)
        return true;
    const Vector3 start = feet + Vector3(0.0f, 12.0f, 0.0f);
    const Vector3 end(target.x, feet.y + 15.0f, target.z);
    // Preset to the end point, so a sweep that leaves it untouched reads as having gone the whole
    // way.
    Vector3 reached = end;
    if (!trace->CheckSphere(2.0f, start, end, &reached, 3, nullptr, nullptr))
        return false;
    const float full = (end - start).GetSquaredLength();
    const float gone = (reached - start).GetSquaredLength();
    // Blocked only if both tests fail: under 0.9 of the squared length covered, and more than 1.5
    // left. For a target 10 away, full is 100 + 9 = 109, about 10.44 long. Stopping 2 short gives
    // about 71 against 98 with 2 left, so it is blocked; stopping 1 short also falls under 98, but
    // the gap of 1 lets it pass.
    return !(gone < 0.9f * full && (end - reached).GetLength() > 1.5f);
}

// The owner of a node record is a character, or a character's node.
static BaseActor* ActorOfRecord(const Level& level, void* owner)
{
    if (BaseActor* actor = level.FindActor(owner))
        return actor;
    // The owner pointer was no known actor, so it is compared with the address of each actor's
    // m_Node and model node. The casts below rely on m_Actors holding nothing but BaseActor
    // objects.
    for (ListStruct* l = level.m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        if (static_cast<void*>(actor->m_Node) == owner || static_cast<void*>(&actor->GetModelNode()) == owner)
            return actor;
    }
    return nullptr;
}

// Fills out with the actors near self, nearest first, and returns how many there are. Self is left
// out, and a record whose owner matches no actor is dropped. UseMeleeWeapon relies on the order,
// since it takes the first actor that passes.
int32_t CollectActors(const Level* level, const BaseActor& self, BaseActor** out, int32_t capacity)
{
    ITraceCollision* trace = TraceOf(level);
    if (trace == nullptr || level == nullptr)
        return 0;
    const Vector3 at = const_cast<BaseActor&>(self).GetModelNode().m_Position;
    // The box reaches 8 to each side, 5 below and 20 above the model node. It only gathers
    // candidates; CheckTakedown applies the real reach and height limits.
    const Box3 box{at - Vector3(8.0f, 5.0f, 8.0f), at + Vector3(8.0f, 20.0f, 8.0f)};
    QTreeData* found[kMaxCandidates] = {};
    // The request is capped at kMaxCandidates because found has exactly that many entries,
    // whatever capacity the caller passes.
    const int32_t count = trace->CollectNodes(box, found, std::min(capacity, kMaxCandidates), 4, 0, nullptr);
    int32_t n = 0;
    for (int32_t i = 0; i < count && i < kMaxCandidates && n < capacity; ++i)
    {
        BaseActor* actor = found[i] != nullptr ? ActorOfRecord(*level, found[i]->m_Owner) : nullptr;
        if (actor != nullptr && actor != &self)
            out[n++] = actor;
    }
    // Sorted by full 3D distance, height included, unlike the horizontal reach test. Actors at
    // equal distance keep the order in which they were collected.
    if (n > 1)
        std::stable_sort(out, out + n, [&](BaseActor* a, BaseActor* b) {
            return (a->GetModelNode().m_Position - at).GetSquaredLength() <
                   (b->GetModelNode().m_Position - at).GetSquaredLength();
        });
    return n;
}

} // namespace melee

namespace
{

constexpr uint32_t kNeedleCode = 0x4E45444Cu; // 'NEDL'

// The takedown type of the weapon, -1 when it cannot take down; 3 for bare hands.
int32_t TakedownTypeOf(const BaseCombatWeapon* weapon)
{
    if (weapon == nullptr)
        return 3;
    const BaseCombatWeaponTemplate* t = weapon->GetWeaponTemplate();
    switch (weapon->GetWeaponClassID())
    {
    case BaseCombatWeaponTemplate::CLASS_KNIFE:
        // The needle shares the knife's weapon class and is told apart only by its template's id;
        // a knife without a template is type 0. The number returned also indexes m_TakedownAnims
        // and fills the upper half of CheckTakedown's code.
        return t != nullptr && t->m_WeaponId == kNeedleCode ? 5 : 0;
    case BaseCombatWeaponTemplate::CLASS_FIBERWIRE:
        return 2;
    case BaseCombatWeaponTemplate::CLASS_CHLOROFORM:
        return 1;
    case BaseCombatWeaponTemplate::CLASS_BAT:
        return 4;
    default:
        return -1;
    }
}

// After a needle takedown: the needle in the hands is put away (crouching when the hands are
// empty then). With no dose beyond the one just given it leaves the inventory, and a knife slot
// it held passes to the next knife; otherwise one dose is spent and a needle put away comes up
// again.
void SpendNeedleDose(ActorControl& control, BaseCombatActor* self, BaseCombatWeapon* needle)
{
    // Looked up before the needle is hidden or removed, because the slot is needed afterwards. A
    // needle in no slot gives the array's length, which is not a usable index.
    const int32_t slot =
        int32_t(std::find(std::begin(self->m_WeaponSlots), std::end(self->m_WeaponSlots), needle) -
                std::begin(self->m_WeaponSlots));
    bool putAway = false;
    if (self->m_CurrentWeapon == needle)
    {
        // m_CurrentWeapon is read again after the call, as hiding the needle decides whether the
        // hands are now empty.
        putAway = self->HideWeaponNow();
        if (self->m_CurrentWeapon == nullptr)
            self->SetStandType(STAND_CROUCH);
    }
    // A count of 3 becomes 2 and the needle stays; a count of 1 or less goes on to the removal
    // below.
    if (needle->GetCount() > 1)
    {
        needle->SetCount(needle->GetCount() - 1);
        if (putAway && slot < WEAPON_MAX_SLOTS)
            self->RaiseWeaponSlot(slot);
        return;
    }
    const bool knifeSlot = slot == WEAPON_SLOT_KNIFE;
    // The needle is still used after this call, so the code counts on RemoveItem leaving the
    // object alive.
    self->RemoveItem(needle);
    if (needle->IsWorldAttached())
        needle->DetachFromWorld();
    if (!knifeSlot)
    {
        control.UpdateGadgets(false);
        return;
    }
    // The first knife-class weapon in inventory order gets the slot, and that may be another
    // needle. The class test has to come before the cast, since the list also holds items that are
    // not weapons.
    for (BaseItem* it = self->m_Inventory; it != nullptr; it = it->m_NextItem)
    {
        if (it->GetClassID().SuperClassID() != BASEWEAPON_SUPER_CLASSID)
            continue;
        auto* knife = static_cast<BaseCombatWeapon*>(it);
        if (knife->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_KNIFE)
        {
            self->SetWeaponSlot(WEAPON_SLOT_KNIFE, knife);
            break;
        }
    }
    if (GetPlayerPad() != nullptr && putAway)
        control.RefreshGadgets(-1, true);
}

// A missing template reads as the flag not being set: such a target is not protected by
// AF_NO_PLAYER_KILL, and such a player has no free takedown.
bool TemplateHas(const BaseActor* actor, uint32_t flag)
{
    const BaseActorTemplate* t = actor->GetActorTemplate();
    return t != nullptr && (t->m_Flags & flag) != 0;
}

} // namespace

// Checks with whatever is in the hands and without boxing, so empty hands can pass only by the
// instinct route.
int32_t ActorControl::CheckTakedown(BaseActor* victim) const
{
    return CheckTakedown(victim, nullptr, false);
}

// Runs a chain of refusals, each returning -1, and builds a code only when all are passed. A null
// weapon means the one in the hands, and if those are empty too the check is for bare hands.
int32_t ActorControl::CheckTakedown(BaseActor* target, BaseCombatWeapon* weapon, bool boxing) const
{
    BaseCombatActor* self = m_ControlActor;
    if (self == nullptr || target == nullptr || target == self)
        return -1;
    // The target: killable by the player, driven by an AI link that allows it, not shielded.
    if (TemplateHas(target, BaseActorTemplate::AF_NO_PLAYER_KILL))
        return -1;
    ai::IActor* link = target->m_AIActor;
    if (link == nullptr || !link->IsInterruptible())
        return -1;
    // The flag exists only on combat actors, so a target of another kind passes this test.
    if (const auto* combat = dynamic_cast<const BaseCombatActor*>(target);
        combat != nullptr && (combat->m_CombatFlags & COMBAT_NO_SILENT_KILL) != 0)
        return -1;
    // What the weapon in the hands allows.
    if (weapon == nullptr)
        weapon = self->m_CurrentWeapon;
    const int32_t type = TakedownTypeOf(weapon);
    bool checkHead = false;
    switch (type)
    {
    case 0:
    case 1:
    case 2:
    case 5:
        // Both conditions are needed to refuse: the raising flag and raise time still left.
        // UseMeleeWeapon is stricter for chloroform and holds back on the flag alone.
        if ((self->m_CombatFlags & COMBAT_RAISING) != 0 && m_WeaponRaiseTime > 0.0f)
            return -1;
        break;
    case 4:
    {
        // A bat cannot take down a target that is using an object, so the chair bit at the end is
        // not set for type 4.
        if (link->GetUsedObjectId() >= 0)
            return -1;
        const BaseCombatWeaponTemplate* wt = weapon->GetWeaponTemplate();
        const TakedownAnim* bat = nullptr;
        // The first table entry with this weapon's id sets the extra conditions. A bat-class
        // weapon without an entry, or without a template, has no takedown.
        for (uint32_t i = 0; i < BaseActorTemplate::s_NumTakedownAnims && BaseActorTemplate::s_TakedownAnims != nullptr;
             ++i)
            if (wt != nullptr && BaseActorTemplate::s_TakedownAnims[i].m_WeaponId == wt->m_WeaponId)
            {
                bat = &BaseActorTemplate::s_TakedownAnims[i];
                break;
            }
        if (bat == nullptr)
            return -1;
        // For such an entry the target must be standing idle and outside any combat task.
        if ((bat->m_Flags & BaseActorTemplate::F_CHECKIDLE) != 0 && (link->IsInCombatTask() || target->m_Move != MOVE_IDLE))
            return -1;
        checkHead = (bat->m_Flags & BaseActorTemplate::F_CHECKHEAD) != 0;
        break;
    }
    case 3:
    {
        // Bare hands have two routes: the caller asks for boxing while the current move is
        // MOVE_BOXING, or the player crouches with nothing held or carried, spy instinct on and
        // enough instinct energy.
        const bool fist = boxing && MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING;
        const bool instinct = self->m_StandType == STAND_CROUCH && TemplateHas(self, BaseActorTemplate::AF_CAN_FREE_TAKEDOWN) &&
                              self->m_CurrentWeapon == nullptr && self->m_PickupItem == nullptr &&
                              self->m_PickupBody == nullptr && (m_Flags & F_SPYINSTINCT) != 0 &&
                              m_InstinctEnergy >= 3333.333f;
        if (!fist && !instinct)
            return -1;
        break;
    }
    default:
        return -1;
    }
    // Height window around the player's chest.
    const Vector3 feet = self->GetModelNode().m_Position;
    const Vector3 point = melee::TorsoPoint(*target);
    // A target on the same floor with its torso 11 up gives 0. On a ledge 8 higher it gives 8 and
    // is refused; 8 lower gives -8 and passes.
    const float rise = point.y - (feet.y + 11.0f);
    if (rise < -10.0f || rise > 7.0f)
        return -1;
    // In front of the player.
    const Vector3 forward = melee::Forward(self->m_Angle);
    // The 60-degree test below is stricter for other points, so what this adds is the refusal of a
    // torso exactly above or below the feet. There the product is 0, while AngleOff would report
    // straight ahead.
    if ((point.x - feet.x) * forward.x + (point.z - feet.z) * forward.z <= 0.0f)
        return -1;
    // Reach.
    if (melee::HorizontalSquared(point, feet) >= 150.0f)
    {
        Vector3 head;
        // The head may be in reach when the torso is not, as with a body lying towards the player:
        // a torso 13 away gives 169 and fails, but a head 11 away gives 121 and passes.
        if (!target->GetHeadBonePosition(head) || melee::HorizontalSquared(head, feet) >= 150.0f)
            return -1;
    }
    // Within 60 degrees of his facing.
    if (melee::AngleOff(self->m_Angle, feet, point) > 1.0471976f)
        return -1;
    // Side: in front of the target's own facing, or behind it.
    const TakedownInfo& info = BaseActorTemplate::m_TakedownAnims[type];
    const Vector3 victimAt = target->GetModelNode().m_Position;
    const Vector3 victimForward = melee::Forward(target->m_Angle);
    // With the target at the origin and yaw 0, a player at z = 5 gives 5 and is in front, and one
    // at z = -5 is behind. Exactly sideways gives 0 and counts as behind.
    const bool front = (feet.x - victimAt.x) * victimForward.x + (feet.z - victimAt.z) * victimForward.z > 0.0f;
    if (front ? info.m_NumFront == 0 : (info.m_NumBack == 0 && info.m_Block == nullptr))
        return -1;
    // A head-height check: the player's head at most 4 above the target's.
    if (checkHead)
    {
        Vector3 mine, theirs;
        // If either head bone cannot be read, the height comparison is skipped and the takedown
        // stays possible.
        if (self->GetHeadBonePosition(mine) && target->GetHeadBonePosition(theirs) && mine.y - theirs.y > 4.0f)
            return -1;
    }
    // A clear way from the player to the target.
    if (!melee::SweepReaches(m_Level, feet, point))
        return -1;
    // The code: the type, and the front or chair bit.
    int32_t code = type << 16;
    if (front)
        code |= 1;
    else if (link->GetUsedObjectId() >= 0)
        code |= 2;
    return code;
}

// Returns true when a takedown was started or is being held back. False covers everything else,
// including a swing passed to TryFireWeapon.
bool ActorControl::UseMeleeWeapon()
{
    BaseCombatActor* self = m_ControlActor;
    BaseCombatWeapon* weapon = self != nullptr ? self->m_CurrentWeapon : nullptr;
    if (weapon == nullptr)
        return false;
    // The stored candidate goes ahead with the code kept beside it; nothing is checked again here,
    // so the two members must be kept in step.
    if (m_TakedownCandidate != nullptr)
    {
        StartTakedown(m_TakedownCandidate, m_TakedownCandidateType, false);
        return true;
    }
    const int32_t kind = weapon->GetWeaponClassID();
    // The bat is not in this list, so here it takes down only through the stored candidate and
    // otherwise swings. A needle counts as a knife.
    const bool silent = kind == BaseCombatWeaponTemplate::CLASS_KNIFE || kind == BaseCombatWeaponTemplate::CLASS_FIBERWIRE ||
                        kind == BaseCombatWeaponTemplate::CLASS_CHLOROFORM;
    if (silent && MoveCommand(m_CurrentMoveCommand) != MOVE_FALLING)
    {
        BaseActor* found[melee::kMaxCandidates] = {};
        const int32_t n = melee::CollectActors(m_Level, *self, found, melee::kMaxCandidates);
        for (int32_t i = 0; i < n; ++i)
        {
            BaseActor* other = found[i];
            if (other->HasFlag(BaseActor::F_INUSE) || other->m_Ragdoll != nullptr || other->HasFlag(BaseActor::F_DEAD))
                continue;
            const int32_t code = CheckTakedown(other, weapon, false);
            if (code == -1)
                continue;
            // A target is there but the chloroform is still coming up: returning true without
            // starting anything skips the attack code below.
            if (kind == BaseCombatWeaponTemplate::CLASS_CHLOROFORM && (self->m_CombatFlags & COMBAT_RAISING) != 0)
                return true;
            StartTakedown(other, code, false);
            return true;
        }
    }
    const bool inCover = (m_Flags & F_WALLSNAP) != 0;
    // A knife that found nobody skips this block, so TryFireWeapon is not called for it here.
    if (kind == BaseCombatWeaponTemplate::CLASS_FIBERWIRE || kind == BaseCombatWeaponTemplate::CLASS_CHLOROFORM ||
        kind == BaseCombatWeaponTemplate::CLASS_BAT)
    {
        CancelSpecialMove();
        if (kind == BaseCombatWeaponTemplate::CLASS_BAT && inCover)
            LeaveCover(true);
        // The bat has left cover just above and swings either way. Fiberwire and chloroform stay
        // in cover and do not fire from it.
        if (kind == BaseCombatWeaponTemplate::CLASS_BAT || !inCover)
            self->TryFireWeapon();
        const bool moving = MoveCommand(m_CurrentMoveCommand) != MOVE_NONE;
        if (kind == BaseCombatWeaponTemplate::CLASS_BAT)
        {
            // A swing on the move stops the character and holds walking back for 1.0, against 0.3
            // from standing. The other two weapons get 0.2 when standing and do not interrupt a
            // move.
            if (moving)
            {
                m_CurrentMoveCommand = MOVE_NONE;
                self->m_NextMove = MOVE_IDLE;
                m_WalkStartDelay = 1.0f;
            }
            else
                m_WalkStartDelay = 0.3f;
        }
        else if (!moving)
            m_WalkStartDelay = 0.2f;
    }
    return false;
}

void ActorControl::FinishTakedown(bool placeFromAnim)
{
    BaseCombatActor* self = m_ControlActor;
    // The victim's part is not over yet.
    if (m_TakedownActor != nullptr)
    {
        // Negative is the rest value this method writes when it completes, so the time is lifted
        // just above zero while the victim remains. The method has to be called again once
        // m_TakedownActor is cleared, as none of the cleanup below has run.
        if (m_TakedownTime < 0.0f)
            m_TakedownTime = 1e-4f;
        return;
    }
    if (self == nullptr)
    {
        m_Flags &= ~(F_TAKEDOWNACTION | F_PIVOTBONE);
        m_TakedownAnimPtr = nullptr;
        m_TakedownWeapon = nullptr;
        return;
    }
    const VmfAnimator* animator = self->GetAnimContext().m_AnimatorContext.GetAnimator();
    // The fighting stance needs its idle animation.
    const bool boxing = (m_Flags & F_BOXINGIDLE) != 0;
    // -1 means not looked up yet and -2 means looked up without success, which keeps this block
    // from running again.
    if (boxing && s_PlayerBoxIdleAnimId == -1)
    {
        const int32_t id = animator != nullptr ? animator->FindAnimation("Box_Idle") : -1;
        s_PlayerBoxIdleAnimId = id >= 0 ? id : -2;
    }
    const int32_t boxIdle = boxing && animator != nullptr ? animator->FindAnimation("Box_Idle") : -1;
    if (boxing && boxIdle < 0)
        m_Flags &= ~F_BOXINGIDLE;
    // Read after the flag may have been dropped for lack of an animation, and kept in a local so
    // that later steps agree on one answer.
    const bool stance = (m_Flags & F_BOXINGIDLE) != 0;
    VmfNode& node = self->GetModelNode();
    // Placed where the animation left him, then the stance idle or no custom animation.
    if (placeFromAnim && m_TakedownAnimPtr != nullptr)
    {
        if ((m_TakedownAnimPtr->m_Flags & BaseActorTemplate::F_OFFSET) != 0)
        {
            const Vector3 o = m_TakedownAnimPtr->m_Offset;
            const float c = std::cos(self->m_Angle), s = std::sin(self->m_Angle);
            // Turns the offset from the character's axes to the world's, with local z along his
            // facing. At a yaw of pi/2 an offset of (0, 0, 4) becomes (4, 0, 0), and since it is
            // subtracted he moves 4 towards -X.
            const Vector3 turned(o.x * c + o.z * s, o.y, -o.x * s + o.z * c);
            const Vector3 before = node.m_Position;
            const Vector3 target = before - turned;
            if (ITraceCollision* trace = melee::TraceOf(m_Level))
            {
                const BaseActorTemplate* t = self->GetActorTemplate();
                const int32_t shape = self->m_StandType == STAND_CROUCH ? int32_t(BaseActorTemplate::SHAPE_CROUCHED) : 0;
                const Vector3 offset = t != nullptr ? t->m_Collision[shape].m_Offset : Vector3(0.0f, 9.0f, 0.0f);
                const float radius = t != nullptr ? t->m_Collision[shape].m_DynRadius : 5.5f;
                Vector3 reached;
                // The body's collision sphere is swept to the new spot, so he goes only as far as
                // the world allows. If the sweep fails or covers 0.3 or less, he stays where he
                // was.
                if (trace->CheckSphere(radius, before + offset, target + offset, &reached, 3, nullptr, nullptr) &&
                    (reached - (before + offset)).GetLength() > 0.3f)
                {
                    Vector3 ground;
                    // A second sweep, from 5 above to 1 below the point reached, finds the floor.
                    // If it fails, the position is not changed at all.
                    if (trace->CheckSphere(radius, reached + Vector3(0.0f, 5.0f, 0.0f),
                                           reached - Vector3(0.0f, 1.0f, 0.0f), &ground, 3, nullptr, nullptr))
                    {
                        // The sweep gives the sphere's centre, so the shape's offset is taken off
                        // again to get the node's position, with a tiny lift off the floor.
                        node.m_Position = ground - offset + Vector3(0.0f, 0.001f, 0.0f);
                        // The cloth is given old position minus new, the reverse of the
                        // character's own step; the chair case below uses the same sign.
                        if (self->m_ClothAnimator != nullptr)
                            self->m_ClothAnimator->MoveBy(before - node.m_Position);
                    }
                }
            }
        }
        if (stance)
            self->StartCustomAnimation(boxIdle, 0.0f, -1, false, 1, 0.2f, false, 0);
        else
            self->StopCustomAnimation(0.0f);
    }
    else if (!placeFromAnim)
    {
        // Blended out: the stance idle, or the custom animation fading.
        if (stance)
            self->StartCustomAnimation(boxIdle, 0.2f, -1, false, 1, 0.2f, false, 0);
        else
            self->StopCustomAnimation(0.2f);
    }
    // Back from a chair.
    if ((m_Flags2 & F2_TAKEDOWNCHAIR) != 0)
    {
        // Taken afresh, because the placement above may already have moved the node; the cloth
        // then gets only this second step. The saved start position overrides that placement.
        const Vector3 before = node.m_Position;
        node.m_Position = m_TakedownPlayerStart;
        if (self->m_ClothAnimator != nullptr)
            self->m_ClothAnimator->MoveBy(before - node.m_Position);
        self->m_MoveController.m_Flags |= 0x4u;
        m_Flags2 &= ~F2_TAKEDOWNCHAIR;
        // The saved view is put back only if an action camera was running, since otherwise the
        // saved angles do not belong to this takedown.
        if (m_ActionCameraAnim != nullptr)
        {
            m_CameraYaw = m_ActionCameraSavedYaw;
            m_CameraPitch = m_ActionCameraSavedPitch;
            m_ActionCameraAnim = nullptr;
            m_ActionCameraDistance = -1.0f;
            ControlHud().StartFadeIn(0x80FFFFFFu, nullptr, 0.25f);
        }
    }
    // The weapon animations of the takedown end.
    m_WeaponAnim[0] = m_WeaponAnim[1] = nullptr;
    // The fighting stance goes on, or ends when its end was asked for.
    if (stance)
    {
        m_CurrentMoveCommand = MOVE_BOXING;
        if ((m_Flags & 0x2000000u) != 0)
        {
            // Fades out the stance idle started earlier in this same call.
            self->StopCustomAnimation(0.3f);
            m_Flags &= ~(F_BOXINGIDLE | 0x2000000u);
            m_CurrentMoveCommand = MOVE_NONE;
        }
    }
    // Normal control again: no pivot bone, not busy, the movement controller back on.
    m_Flags &= ~(F_PIVOTBONE | F_TAKEDOWNACTION);
    self->SetFlag(BaseActor::F_BUSY, false);
    // With a holster still pending, the switch-busy flag is left set.
    if ((m_Flags & F_HOLSTERPENDING) == 0)
        self->SetFlag(BaseActor::F_SWITCHBUSY, false);
    self->m_MoveController.m_Flags |= 0x200u;
    // The needle spends its dose: the last one takes it out of the inventory, any other leaves
    // it in the hands it was in.
    BaseCombatWeapon* needle = m_TakedownWeapon;
    // The owner and type are checked again because the pointer was stored when the takedown began
    // and the needle may have changed hands since. This must come before m_TakedownWeapon is
    // cleared below.
    if ((m_Flags2 & F2_NEEDLEUSED) != 0 && needle != nullptr && needle->GetActorOwner() == self &&
        TakedownTypeOf(needle) == 5)
        SpendNeedleDose(*this, self, needle);
    // Cleared even when no dose was spent, so the mark cannot carry over to the next takedown.
    m_Flags2 &= ~F2_NEEDLEUSED;
    // Nothing of the takedown is left: its weapon, its animation, the fade and the depth of field.
    m_TakedownWeapon = nullptr;
    m_TakedownAnimPtr = nullptr;
    m_TakedownTime = -1.0f;
    ControlHud().StartFadeIn(0x80FFFFFFu, nullptr, 0.25f);
    if (IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr)
    {
        // A negative saved type means nothing was saved: parameter 6 then goes to 0 and the value
        // pointer is left alone.
        world->SetParam(6, m_SavedDofType >= 0 ? float(m_SavedDofType) : 0.0f);
        if (m_SavedDofType >= 0)
            world->SetParamPointer(7, m_SavedDofValues);
        world->SetParam(12, 0.0f);
    }
    // Marks the saved settings as used up, so a later finish without a new save does not restore
    // them again.
    m_SavedDofType = -1;
}

} // namespace Vesk::kavrel
