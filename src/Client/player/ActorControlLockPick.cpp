// Picking a door's lock: the character is made ready, the HUD's lock-picking game starts with this
// control as its listener and the character stands at the lock with "Stand_Lockpick". The game's
// end (message 0xff000005) comes back here without a door and finishes the picking.
#include "Client/player/ActorControl.h"

#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"

#include <algorithm>

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kNoLockpickMessage = "I don't think i can handle this..";
constexpr float kStandOff = 4.5f; // the stand point's distance from the door plane

// Gives -1 both when the actor has no animator and when the name is unknown, so callers need only
// test the sign of the id.
int32_t FindAnim(BaseCombatActor& actor, const char* name)
{
    const VmfAnimator* animator = actor.GetAnimContext().m_AnimatorContext.GetAnimator();
    return animator != nullptr ? animator->FindAnimation(name) : -1;
}

// The character's place at the lock: 4 back from the lock along the door, 4.5 off the door plane
// on the character's own side; the point he faces is 2 back from the lock.
void LockPickPlace(const BaseDoor& door, const Vector3& at, Vector3& stand, Vector3& facePoint)
{
    // With a lock at (10, 1, 0), direction (1, 0, 0) and normal (0, 0, 1), a character in front
    // gets stand (6, 1, 4.5) and facePoint (8, 1, 0); from behind, stand is (6, 1, -4.5).
    Vector3 lock, direction;
    door.GetLockPosition(lock, direction);
    stand = lock - direction * 4.0f;
    const Vector3& n = door.m_PlaneNormal;
    const bool behind = ActorControl::ClassifyPoint(n, door.m_PlaneDistance, at) == 2;
    stand = stand + n * (behind ? -kStandOff : kStandOff);
    facePoint = lock - direction * 2.0f;
}

} // namespace

bool ActorControl::StartLockPick(BaseDoor* door)
{
    // Both 1 and -1 count as started here, since with -1 the HUD's game is already running and
    // only the animation is lacking. A null door takes the finishing branch and gives false.
    return StartLockPick(door, 0, nullptr) != 0;
}

// A null door means finishing; then finishedDoor and result say what was picked and how it ended.
// For a start, 0 is a refusal, 1 a full start, and -1 a running game without the character's
// animation or placement.
int8_t ActorControl::StartLockPick(BaseDoor* door, int32_t result, BaseDoor* finishedDoor)
{
    BaseCombatActor* self = m_ControlActor;
    if (self == nullptr)
        return 0;
    ai::ILevelAI* ai = m_Level != nullptr ? m_Level->GetAI() : nullptr;
    if (door == nullptr)
    {
        // Finishing.
        if (ai != nullptr)
            ai->PostMessage(ai::MSG_END_LOCKPICK, self, &result);
        if (m_Level != nullptr && m_Level->GetPlayer() == self)
            LogPrintf("Player: the lock picking ends: %s", result != 0 ? "the lock gives" : "the lock holds");
        if (finishedDoor == nullptr)
        {
            self->StopCustomAnimation(0.3f);
            return 0;
        }
        // With option 0 the door is not opened here; only the finishing animation is played, or
        // the standing one faded out if that cannot start.
        if (finishedDoor->m_LockPickOption == 0)
        {
            const int32_t id = FindAnim(*self, "Stand_Lockpick_Finish");
            if (id >= 0 && self->StartCustomAnimation(id, 0.2f, -1, false, 1, 0.2f, false, 0))
                m_TurnAnim = id; // the move switch ends it like a turn
            else
                self->StopCustomAnimation(0.3f);
            return 1;
        }
        self->StopCustomAnimation(0.3f);
        ClearActions();
        // The order of the tests matters: Open is tried only after a success on a door that is no
        // longer locked, and the notification is marked only if Open succeeded.
        if (result != 0 && !finishedDoor->IsLocked() && finishedDoor->Open(self) &&
            (finishedDoor->m_Flags & BaseDoor::F_NOTIFY) != 0)
            finishedDoor->MarkNotifyPending();
        return 1;
    }

    // 1.
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    // The fighting idle is let through because EndBoxing ends it further down; any other boxing
    // state refuses.
    if (command != MOVE_NONE && command != MOVE_WALK && !(command == MOVE_BOXING && (m_Flags & F_BOXINGIDLE) != 0))
        return 0;
    const BaseCombatWeapon* weapon = self->m_CurrentWeapon;
    // Raising a weapon refuses the start unless it is of the chloroform class, while reloading
    // refuses it whatever the weapon.
    if (self->HasFlag(BaseActor::F_BUSY) || (m_Flags & F_TAKEDOWNACTION) != 0 ||
        ((self->m_CombatFlags & COMBAT_RAISING) != 0 && weapon != nullptr &&
         weapon->GetWeaponClassID() != BaseCombatWeaponTemplate::CLASS_CHLOROFORM) ||
        (self->m_CombatFlags & COMBAT_RELOADING) != 0)
        return 0;
    // 2.
    if (self->m_PickupBody != nullptr && !self->DropBody(true))
        return 0;
    if ((door->m_Flags & BaseDoor::F_NOTIFYPICKLOCK) != 0 && !door->CheckPickLockScript(self))
        return 0;
    // 3.
    const BaseActorTemplate* t = self->GetActorTemplate();
    if (t != nullptr && (t->m_Flags & BaseActorTemplate::AF_NO_LOCKPICK) != 0)
    {
        const int32_t player = m_Level != nullptr ? m_Level->GetPlayerIndex(self) : -1;
        ControlHud().SetPlayerMessage(std::max(player, 0), kNoLockpickMessage, 6.0f, 100, false);
        return 0;
    }
    // 4.
    if (self->m_PickupItem != nullptr)
    {
        const int32_t pending = m_PendingWeaponSlot;
        if (!self->DropPickupItemAnimated(nullptr, false, true))
        {
            // A refused drop puts the pending weapon slot back to its value from before the call.
            m_PendingWeaponSlot = pending;
            return 0;
        }
    }
    m_CurrentItem = nullptr;
    if (self->m_CurrentWeapon != nullptr)
        HolsterWeapon();
    LeaveCover(false);
    CancelSpecialMove();
    self->StopIdle();
    if (self->m_Move != MOVE_IDLE || self->m_NextMove != MOVE_IDLE)
    {
        self->SetFlag(BaseActor::F_RESPEED, true);
        self->m_NextMove = MOVE_IDLE;
    }
    // Must come before the commands are cleared below, or the boxing state would no longer be
    // recognised and EndBoxing would be skipped.
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING)
        EndBoxing();
    if (self->m_StandType == STAND_CROUCH)
        SetCrouch(false);
    m_CurrentMoveCommand = MOVE_NONE;
    m_NextMoveCommand = MOVE_NONE;
    // 5.
    if (!ControlHud().StartLockPick(door, this))
        return 0;
    // 6.
    if (ai != nullptr)
        ai->PostMessage(ai::MSG_BEGIN_LOCKPICK, self, nullptr);
    if (m_Level != nullptr && m_Level->GetPlayer() == self)
        LogPrintf(door->m_LockPickOption != 0 ? "Player: sets to a safe of %d wheel(s)" : "Player: sets to a lock of %d pin(s)",
                  int(door->m_LockPickLevel));
    // 7.
    const int32_t id = FindAnim(*self, "Stand_Lockpick");
    if (id < 0 || !self->StartCustomAnimation(id, 0.2f, -1, false, 1, 0.2f, false, 0))
        return -1;
    // 8.
    const Vector3 at = self->GetModelNode().m_Position;
    Vector3 stand, face;
    LockPickPlace(*door, at, stand, face);
    // The height is dropped so that he turns only about the vertical axis. If both points coincide
    // in plan there is no direction to take an angle from, and 0 is used.
    const Vector3 look(face.x - stand.x, 0.0f, face.z - stand.z);
    const float turn = look.GetSquaredLength() > 0.0f ? self->GetAngleToDirection(look) : 0.0f;
    self->BlendTransform(stand, turn, 20.0f, false, false);
    return 1;
}

} // namespace Vesk::kavrel
