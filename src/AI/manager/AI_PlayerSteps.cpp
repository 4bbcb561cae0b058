// The AI player over time: the main-thread frame step that copies the player character's state,
// the AI-thread step that keeps zones, bodies, vision, waypoints and decamouflage actions
// current, the actor that follows the player, the actor the player attracts, and the answers to
// object events and to the vision job.
#include <algorithm>
#include <cmath>
#include <strings.h>
#include <thread>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/manager/AI_ActorRoster.h"
#include "AI/manager/AI_ComponentInSlot.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_PlayerWays.h"
#include "AI/manager/AI_PlayerVisionJob.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai
{

namespace
{
using utility::Variant;
using utility::VariantTableParams;

constexpr const char* ATTRACT_TASK = "TASK_SCRIPT_ANIMATION_DEFAULT";
constexpr const char* BODY_ZONE = "#body";
constexpr uint32_t BODY_ZONE_KEY = 0x424F4459u; // 'BODY'
constexpr uint32_t FORM_NO_LIGHT = ZoneForm::F_NO_LIGHT;
// Player::Load refuses a saved list of more than 32 bodies, so this limit cannot be raised without
// raising that one.
constexpr uint32_t MAX_NEAR_BODIES = 32;
constexpr uint32_t MAX_BODY_CHECK = 4;
constexpr int32_t WEAPON_CLASS_PISTOL = 1;
constexpr int32_t WEAPON_CLASS_MACHINEGUN = 3;
constexpr float HIT_MEMORY = 1.5f;
constexpr float FAR_MOVE_SQ = 400.0f;
constexpr float NEUTRALIZE_BREAK_DISTANCE = 10.0f;
constexpr float WALK_BEFORE_GO_ASIDE = 0.25f;
constexpr uint32_t CLIENT_MARK_FLAG = 0x800000;
const Vector3 FOLLOW_ORDER{5.0f, 0.0f, -20.0f};

// The lock of the attraction fields: the client may ask about them from the main thread.
class AttractGuard
{
public:
    // A spin lock held for the guard's lifetime. It is not recursive: a second guard on the same
    // thread would wait for itself without end, so code that holds it must not call
    // SetAttractActor, GetAttractActorEntity or StepAttraction.
    explicit AttractGuard(volatile int32_t& lock) : m_Lock(const_cast<int32_t&>(lock))
    {
        // The exchange writes 1 and returns the value from before, so 0 means that this thread has
        // just taken the lock. Acquire here and release in the destructor make the fields written
        // by the last holder visible to the next one.
        while (__atomic_exchange_n(&m_Lock, 1, __ATOMIC_ACQUIRE) != 0)
            std::this_thread::yield();
    }
    ~AttractGuard() { __atomic_store_n(&m_Lock, 0, __ATOMIC_RELEASE); }
    AttractGuard(const AttractGuard&) = delete;
    AttractGuard& operator=(const AttractGuard&) = delete;

private:
    int32_t& m_Lock;
};

// A timer that is not running counts as due, so work that has not been timed yet runs at once. The
// limit itself is not yet due: with a limit of 0.5, a time of 0.5 waits and 0.51 passes.
bool TimerDue(const utility::LimitedTimer& timer)
{
    return !timer.IsActive() || timer.GetTime() > timer.GetLimit();
}

VariantTableParams FollowParams()
{
    VariantTableParams p;
    p.Set("ParentPolicy", Variant::MakeBool(true));
    p.Set("WatchCommander", Variant::MakeBool(true));
    p.Set("TurnCommander", Variant::MakeBool(true));
    p.Set("DistanceRun", Variant::MakeBool(true));
    p.Set("ThinkAnimationName", Variant::MakeString(""));
    p.Set("CriticPathDistance", Variant::MakeFloat(200.0f));
    p.Set("FirePolicyNeutral", Variant::MakeBool(true));
    p.Set("UseCrouch", Variant::MakeBool(true));
    return p;
}

// The comparison is by address, so the caller has to pass the Object part of what it means; a
// pointer to another base of the same object may have a different address. Null matches nothing,
// which keeps a variant without a target from matching a player without a follower.
bool Names(const Variant& value, const void* object)
{
    if (object == nullptr)
        return false;
    if (value.Type != Variant::VARIANT_TYPE_OBJECT && value.Type != Variant::VARIANT_TYPE_ACTOR)
        return false;
    return value.GetPointer() == object;
}

} // namespace

IActorRoster* Player::Actors() const
{
    return ComponentInSlot<IActorRoster>(m_Manager);
}

const Object* Player::AsObject(Actor* actor) const
{
    IActorRoster* actors = actor != nullptr ? Actors() : nullptr;
    return actors != nullptr ? actors->ObjectOf(actor) : nullptr;
}

// ---- following ------------------------------------------------------------------------------

void Player::SetFollowMode(uint32_t mode, BaseEntity* entity)
{
    m_FollowMode = mode;
    Actor* follower = m_Follower;
    IActorRoster* actors = follower != nullptr ? Actors() : nullptr;
    if (actors == nullptr)
        return;
    Player* target = nullptr;
    // Mode 1 needs a target: the player behind the given entity, or the active player when there
    // is no entity or it belongs to no player. The other modes are ordered with a null target and
    // an empty parameter table.
    if (mode == 1)
    {
        target = entity != nullptr ? m_Manager->FindPlayer(entity) : nullptr;
        if (target == nullptr)
            target = m_Manager->GetActivePlayer();
    }
    const VariantTableParams params = mode == 1 ? FollowParams() : VariantTableParams();
    actors->OrderFollower(follower, mode, target, FOLLOW_ORDER, &params);
    // Every mode but 2 also ends an attraction. SetAttractActor takes the attraction lock itself,
    // so this call must stay outside any guard.
    if (mode != 2)
        SetAttractActor(nullptr);
}

void Player::SetFollowerWeapon(BaseEntity* weapon)
{
    // Only a weapon can be handed over: anything else is refused and changes nothing.
    auto* given = dynamic_cast<BaseCombatWeapon*>(weapon);
    if (weapon != nullptr && given == nullptr)
    {
        LogWarning("WARNING: Player <%s>: the weapon for his follower is no weapon", GetLogName());
        return;
    }
    m_FollowerWeapon = weapon;
    if (IActorRoster* actors = m_Follower != nullptr ? Actors() : nullptr)
        actors->ArmFollower(m_Follower, given);
}

BaseEntity* Player::GetFollowerTarget()
{
    IActorRoster* actors = m_Follower != nullptr ? Actors() : nullptr;
    const void* target = actors != nullptr ? actors->TaskTargetOf(m_Follower) : nullptr;
    if (target == nullptr)
        return nullptr;
    // The target comes back as a bare pointer, and the cast is right only if it is the address of
    // the Object part. IsPlayer is asked before the second cast, because the target may be
    // something other than a player.
    const auto* object = static_cast<const Object*>(target);
    return object->IsPlayer() ? static_cast<const Player*>(object)->GetActorEntity() : nullptr;
}

// ---- attraction -----------------------------------------------------------------------------

bool Player::CanAttractActor(BaseEntity* entity)
{
    // Only a calm actor is taken along, and only by a form that attracts his.
    auto* character = dynamic_cast<BaseActor*>(entity);
    IActorRoster* actors = character != nullptr ? Actors() : nullptr;
    Actor* actor = actors != nullptr ? actors->ActorOfInterface(character->m_AIActor) : nullptr;
    if (actor == nullptr || !actors->IsCalm(actor) || m_ZoneFormId == -1 || actors->FormOf(actor) == -1)
        return false;
    IZones* zones = ZoneForms();
    return zones != nullptr && zones->IsAttractForm(actors->FormOf(actor), m_ZoneFormId);
}

BaseEntity* Player::GetAttractActorEntity()
{
    AttractGuard guard(m_AttractLock);
    IActorRoster* actors = m_AttractActor != nullptr ? Actors() : nullptr;
    return actors != nullptr ? actors->ClientOf(m_AttractActor) : nullptr;
}

// The call only notes what is wanted, in m_AttractActor, m_WasAttractActor and two flags;
// StepAttraction gives and removes the tasks in the next frame step. No task changes inside this
// call.
void Player::SetAttractActor(BaseEntity* actorEntity)
{
    Actor* actor = nullptr;
    if (actorEntity != nullptr)
        if (IActorRoster* actors = Actors())
            actor = actors->FindActorByEntity(actorEntity);
    AttractGuard guard(m_AttractLock);
    if (actor != nullptr)
    {
        if (actor == m_AttractActor)
            return;
        m_dwFlags |= F_START_ATTRACT_JOB;
        // With A attending, a call for B leaves a start for B and a stop for A. If C is asked for
        // before the next step, B has not been given a task yet and is simply replaced, while the
        // stop for A stays.
        if (m_AttractActor != nullptr && m_AttractActor != m_WasAttractActor)
        {
            // The actor that attends now is stopped first. With a stop already pending for
            // another actor, that actor's stop is the one kept: it has a task to lose.
            if ((m_dwFlags & F_STOP_ATTRACT_JOB) == 0 || m_WasAttractActor == nullptr)
            {
                m_dwFlags |= F_STOP_ATTRACT_JOB;
                m_WasAttractActor = m_AttractActor;
            }
        }
        m_AttractActor = actor;
        return;
    }
    // An entity that is no known actor changes nothing, and neither does a request to clear when
    // nobody attends.
    if (actorEntity != nullptr || m_AttractActor == nullptr)
        return;
    m_dwFlags = (m_dwFlags & ~F_START_ATTRACT_JOB) | F_STOP_ATTRACT_JOB;
    m_WasAttractActor = m_AttractActor;
    m_AttractActor = nullptr;
}

// ---- events and results ---------------------------------------------------------------------

bool Player::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    Object::OnEvent(kind, first, second);
    if (kind == 5 && Names(first, static_cast<Object*>(this)))
    {
        m_dwFlags &= ~(F_CHANGING_CLOTH | F_HIT_ACTOR);
        m_HitTimer.Stop();
    }
    // An object going away, an actor killed or a player leaving: no pointer of the player may
    // outlive what it names.
    if (kind == 0 || kind == 1 || kind == 4)
    {
        if (Names(first, AsObject(m_Follower)))
            m_Follower = nullptr;
        AttractGuard guard(m_AttractLock);
        if (Names(first, AsObject(m_AttractActor)))
        {
            m_AttractActor = nullptr;
            m_dwFlags &= ~F_START_ATTRACT_JOB;
        }
        if (Names(first, AsObject(m_WasAttractActor)))
        {
            m_WasAttractActor = nullptr;
            m_dwFlags &= ~F_STOP_ATTRACT_JOB;
        }
    }
    // The list is walked from the end, so erasing an entry does not shift those still to be looked
    // at.
    if (kind == 0)
        for (uint32_t i = m_NearBodies.Size(); i-- > 0;)
            if (Names(first, m_NearBodies[i]))
                m_NearBodies.Erase(i);
    return true;
}

// A result whose number is not the latest request is dropped whole: it does not answer the current
// question, and the worker held now must stay. If request 8 is out, a late answer to 7 neither
// changes m_Visibility nor releases the worker.
void Player::OnAsyncResult(uint32_t kind, uint32_t request, const utility::Variant* result)
{
    if (kind != PlayerVisionJob::JOB_KIND || request != m_VisionRequest)
        return;
    const bool isFloat = result != nullptr && result->Type == Variant::VARIANT_TYPE_FLOAT;
    VESK_ASSERT_TEXT(isFloat, "v.Type == Variant::VARIANT_TYPE_FLOAT");
    if (isFloat)
        m_Visibility = result->GetFloat();
    // The reference is given back even when the result was no float. UpdateAsync starts no new job
    // while this pointer is set, so keeping it would end the vision updates.
    if (m_VisionWorker != nullptr)
        m_VisionWorker->Release();
    m_VisionWorker = nullptr;
}

// The player owns one reference to the worker in m_VisionWorker, given back in OnAsyncResult, in
// DropVisionJob or here when a new job takes its place. The new worker is made first, so when that
// fails the old one goes on undisturbed.
void Player::StartVisionJob(uint32_t request, const Vector3& position, uint32_t mode, float first, float second)
{
    PlayerVisionJob::Probe probe;
    probe.mode = mode;
    probe.position = position;
    probe.first = first;
    probe.second = second;
    PlayerVisionJob* worker = PlayerVisionJob::New(m_Manager, static_cast<IAsyncCallback*>(this), request, probe);
    if (worker == nullptr)
        return;
    if (m_VisionWorker != nullptr)
    {
        m_VisionWorker->SetState(IAsyncWorker::STATE_FINISHED);
        m_VisionWorker->Release();
    }
    // The field is set before the service gets the worker. If the result arrived during AddWorker,
    // OnAsyncResult would clear the field, and setting it afterwards would leave a finished job
    // there that blocks the next one.
    m_VisionWorker = worker;
    if (auto* service = dynamic_cast<ServiceThread*>(m_Manager->GetComponentSlot(COMPONENT_SERVICE_THREAD)))
        service->AddWorker(worker);
}

void Player::DropVisionJob()
{
    if (m_VisionWorker == nullptr)
        return;
    m_VisionWorker->SetState(IAsyncWorker::STATE_FINISHED);
    m_VisionWorker->Release();
    m_VisionWorker = nullptr;
}

// ---- the main-thread frame step -------------------------------------------------------------

void Player::Update()
{
    VESK_ASSERT_TEXT(m_Form != nullptr, "m_Form != NULL");
    if (IsDead())
        return;
    auto* character = dynamic_cast<BaseCombatActor*>(m_Actor);

    // 1-3: the head point, the entity's state, the facing.
    Vector3 head;
    const bool hasHead = character != nullptr && character->GetHeadBonePosition(head);
    // The old answer has to be read before UpdateFromEntity; comparing the two finds the frame in
    // which a moving player came to rest.
    const bool wasStill = IsStill();
    UpdateFromEntity();
    if (!wasStill && IsStill())
        m_dwFlags |= F_STOPPED;
    if (!hasHead)
    {
        const INode* node = m_Actor != nullptr ? m_Actor->m_Node : nullptr;
        head = (node != nullptr ? node->GetWorldPosition() : m_Position) + Vector3(0.0f, 18.0f, 0.0f);
    }
    m_FrameAngle = m_Angle;
    const float a = m_Angle.Get();
    // Angle 0 gives (0, 0, -1) and a quarter turn of pi/2 gives (-1, 0, 0). The height part is
    // always 0.
    m_FlatDirection = Vector3(-std::sin(a), 0.0f, -std::cos(a));
    m_SightPoint = head;

    // 4: the weapon.
    BaseCombatWeapon* weapon = character != nullptr ? character->m_CurrentWeapon : nullptr;
    m_Weapon = weapon;
    m_WeaponClass = weapon != nullptr ? weapon->GetWeaponClassID() : 0;
    const BaseCombatWeaponTemplate* weaponTemplate = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
    if (weaponTemplate != nullptr && float(weaponTemplate->m_LoudnessRadius) <= 1e-6f)
        m_dwFlags |= F_QUIET_WEAPON;
    else
        m_dwFlags &= ~F_QUIET_WEAPON;
    CheckShot(weapon);

    // 5: the picked lock's short memory.
    if ((m_dwFlags & F_LOCKPICKED) != 0 && TimerDue(m_LockPickTimer))
    {
        m_LockPickTimer.Stop();
        m_dwFlags &= ~F_LOCKPICKED;
    }

    // 6: the raised weapon.
    const bool raised = character != nullptr && weapon != nullptr && character->HasFlag(BaseActor::F_WEAPONUP);
    m_WeaponRaised = raised ? 255 : 0;
    if (raised)
        m_WeaponRaisedTimer.Start();

    // 7: the stance.
    const bool moving = character != nullptr && character->m_Move != MOVE_IDLE;
    const bool crouched = character != nullptr && character->m_StandType == STAND_CROUCH;
    const bool runBit = character != nullptr && character->HasFlag(BaseActor::F_RUN);
    const bool running = runBit && !character->HasFlag(BaseActor::F_NORUN);
    if (!moving)
        m_Stance = crouched ? 3 : 0;
    else
    {
        // Stances are 0 for standing, 1 for walking, 2 for running and 3 for crouched, moving or
        // not. A player who moves crouched therefore gets OBJECT_STILL below like one who stands,
        // while F_WAITING is still cleared by the move.
        m_Stance = crouched ? 3 : (running ? 2 : 1);
        m_dwFlags &= ~F_WAITING;
    }
    if (m_Stance == 0 || m_Stance == 3)
        m_ObjectFlags |= OBJECT_STILL;
    else
        m_ObjectFlags &= ~OBJECT_STILL;

    // 8: the character's state in the flag word.
    const bool atWall = character != nullptr && character->IsSnapedToWall() != 0;
    const bool armed = weapon != nullptr && !atWall && m_WeaponClass != 4 && m_WeaponClass != 5 && m_WeaponClass != 11;
    const INode* node = m_Actor != nullptr ? m_Actor->m_Node : nullptr;
    const bool hidden = node != nullptr && (node->m_INodeFlags & INode::HIDDEN) != 0 &&
                        m_Manager->GetActivePlayer() != this;
    // Each call sets or clears its bit, so a state that has ended does not stay in the flag word.
    // These calls have to come before the walk timer and the neutralised check, which read
    // F_WALKING and F_ARMED of this frame.
    const auto mirror = [this](uint32_t flag, bool on) { m_dwFlags = on ? (m_dwFlags | flag) : (m_dwFlags & ~flag); };
    mirror(F_ARMED, armed);
    mirror(F_WALKING, moving && !crouched);
    mirror(F_RUNNING, moving && running);
    mirror(F_CLIENT_MARK, character != nullptr && character->HasFlag(CLIENT_MARK_FLAG));
    mirror(F_AT_WALL, atWall);
    mirror(F_CROUCHED, crouched);
    mirror(F_CROUCH_RUNNING, crouched && runBit);
    mirror(F_HIDDEN, hidden);
    // The player's control holds him in a fist fight.
    mirror(F_CONTROL_STATE, character != nullptr && character->IsBoxing());

    // 9: whether an actor sees him.
    m_dwFlags &= ~F_NOTICED;
    VESK_ASSERT_TEXT(m_Index < MAX_PLAYERS, "player->GetIndex() < IManager::MAX_PLAYERS");
    if (IActorRoster* actors = Actors(); actors != nullptr && actors->IsSeenByEnemy(m_Index))
        m_dwFlags |= F_NOTICED;

    // 10, 11: the aim and walk timers.
    if ((m_WeaponClass == WEAPON_CLASS_PISTOL || m_WeaponClass == WEAPON_CLASS_MACHINEGUN) && raised)
        m_AimTimer.Start();
    // The timer is started only when it is not running, so it counts from the first frame of the
    // walk. UpdateAsync relies on it running whenever F_WALKING is set.
    if ((m_dwFlags & F_WALKING) == 0)
        m_WalkTimer.Stop();
    else if (!m_WalkTimer.IsActive())
        m_WalkTimer.Start();

    // 12: what the character carries and holds.
    m_Child = character != nullptr ? character->m_PickupBody : nullptr;
    m_FrameWord = 0;
    m_Item = character != nullptr ? static_cast<void*>(character->m_PickupItem) : nullptr;
    for (int32_t slot = 0; slot < WEAPON_MAX_SLOTS; ++slot)
    {
        const BaseCombatWeapon* w = character != nullptr ? character->m_WeaponSlots[slot] : nullptr;
        m_WeaponSlots[slot] = w != nullptr ? w->m_UniqueID : 0;
    }

    // 13: the aim offset from the player control's target point.
    m_AimOffset = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 target;
    if (node != nullptr && m_Manager->GetLevel() != nullptr && m_Manager->GetLevel()->GetControlTarget(m_Actor, &target))
    {
        const Vector3 from = node->GetWorldPosition();
        const Vector3 d(target.x - from.x, 0.0f, target.z - from.z);
        // The part of d along the facing is taken away, which leaves the sideways miss. With d =
        // (3, 0, 4) and a facing of (0, 0, 1), along is 4 and the offset is (3, 0, 0). This needs
        // m_Direction to have length 1.
        const float along = d.x * m_Direction.x + d.y * m_Direction.y + d.z * m_Direction.z;
        m_AimOffset = d - m_Direction * along;
    }

    // 14: a neutralised player who moves away or arms himself is no longer neutralised.
    if ((m_dwFlags & F_NEUTRALIZED) != 0 &&
        (AIDistance(m_NeutralizePosition, m_Position) > NEUTRALIZE_BREAK_DISTANCE ||
         (m_dwFlags & F_ARMED) != 0))
        m_dwFlags = (m_dwFlags & ~F_NEUTRALIZED) | F_NEUTRALIZE_BROKEN;

    // 15: the bodies near him, nearest first.
    if (TimerDue(m_NearBodiesTimer))
    {
        m_NearBodiesTimer.Start();
        CollectNearBodies();
    }

    // 16: attraction.
    StepAttraction();
}

// A pistol or a machine gun has fired since the frame before when, still in hand, it counts more
// shots since its trigger was pressed (an automatic burst, or a new press) or holds fewer
// cartridges (a press and release between two frames leaves the count at 0, but the clip shows the
// shot). A weapon taken in hand is only noted; the shots of other kinds (rifles, sniper rifles)
// restart nothing.
void Player::CheckShot(const BaseCombatWeapon* weapon)
{
    const int32_t kind = weapon != nullptr ? weapon->GetWeaponClassID() : 0;
    const bool firearm = kind == WEAPON_CLASS_PISTOL || kind == WEAPON_CLASS_MACHINEGUN;
    // With 8 cartridges and a burst count of 0 in the frame before, 7 cartridges now mean a shot
    // even if the count is 0 again. A reload raises the number and so is not taken for one.
    if (firearm && weapon == m_ShotWeapon &&
        (weapon->m_BurstCounter > m_ShotBurst || weapon->m_Cartridges < m_ShotCartridges))
        NoteShot();
    m_ShotWeapon = firearm ? weapon : nullptr;
    m_ShotBurst = firearm ? weapon->m_BurstCounter : 0;
    m_ShotCartridges = firearm ? weapon->m_Cartridges : 0;
}

void Player::CollectNearBodies()
{
    auto* space = dynamic_cast<ISpaceIndex*>(m_Manager->GetComponentSlot(COMPONENT_SPACE));
    Object* found[MAX_NEAR_BODIES] = {};
    // These are half sizes: the box reaches 100 units to each side along x and z but only 30 up
    // and down. The array has 32 places, and std::min keeps the loops inside it whatever count
    // comes back.
    const Vector3 half(100.0f, 30.0f, 100.0f);
    const uint32_t n = space != nullptr ? std::min(space->FindObjectsInBox(Box3{m_Position - half, m_Position + half},
                                                                           found, MAX_NEAR_BODIES, &Object::IsBody,
                                                                           nullptr, m_Position),
                                                   MAX_NEAR_BODIES)
                                        : 0;
    const Vector3 at = m_Position;
    const auto distanceSq = [&at](const Object* o) {
        const Vector3 d = o->GetPositionRef() - at;
        return d.x * d.x + d.y * d.y + d.z * d.z;
    };
    std::stable_sort(found, found + n, [&](const Object* x, const Object* y) { return distanceSq(x) < distanceSq(y); });
    m_NearBodies.Clear();
    for (uint32_t i = 0; i < n; ++i)
        m_NearBodies.PushBack(found[i]);
}

void Player::StepAttraction()
{
    // The lock is held for the whole step, so a request from the client falls either before or
    // after it, never between reading a flag and clearing it.
    AttractGuard guard(m_AttractLock);
    IActorRoster* actors = Actors();
    // Set when a stop or a start was carried out; the check of the current task then waits for the
    // next frame instead of judging an actor whose tasks were changed a moment ago.
    bool given = false;
    // A pending stop runs before a pending start: when both name one actor, the new job is the
    // one that stays.
    if ((m_dwFlags & F_STOP_ATTRACT_JOB) != 0)
    {
        VESK_ASSERT_TEXT(m_WasAttractActor != nullptr, "m_WasAttractActor != NULL");
        if (m_WasAttractActor != nullptr && actors != nullptr)
            actors->RemoveTasksNamed(m_WasAttractActor, ATTRACT_TASK);
        m_dwFlags &= ~F_STOP_ATTRACT_JOB;
        m_WasAttractActor = nullptr;
        given = true;
    }
    if ((m_dwFlags & F_START_ATTRACT_JOB) != 0)
    {
        VESK_ASSERT_TEXT(m_AttractActor != nullptr, "m_AttractActor != NULL");
        if (m_AttractActor != nullptr && actors != nullptr)
        {
            VariantTableParams params;
            params.Set("ActualOnly", Variant::MakeBool(true));
            params.Set("CanGoAside", Variant::MakeBool(false));
            params.Set("StopOnChangeAttention", Variant::MakeBool(true));
            params.Set("StopOnFinishAnimation", Variant::MakeBool(false));
            params.Set("AnimationName", Variant::MakeString("Custom_HandChin"));
            params.Set("HeadLockEnemy", Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(this)));
            params.Set("BodyPos", Variant::MakeVector3(m_Position));
            actors->RunTask(m_AttractActor, ATTRACT_TASK, &params);
        }
        m_dwFlags &= ~F_START_ATTRACT_JOB;
        given = true;
    }
    if (given || m_AttractActor == nullptr || actors == nullptr)
        return;

    if (m_Follower != nullptr && m_Manager->GetActivePlayer() != this)
        actors->WatchSpeakers(m_Follower);
    const char* current = actors->CurrentTaskNameOf(m_AttractActor);
    // Having no current task is not read as leaving; only a task with another name is. The actor
    // is moved over to m_WasAttractActor here because that is where the top of the next step looks
    // for the one to stop.
    if (current != nullptr && strcasecmp(current, ATTRACT_TASK) != 0)
    {
        // The actor has left its attraction: it is stopped in the next step.
        VESK_ASSERT_TEXT((m_dwFlags & F_STOP_ATTRACT_JOB) == 0, "(m_dwFlags & F_STOP_ATTRACT_JOB) == FALSE");
        m_dwFlags = (m_dwFlags & ~F_START_ATTRACT_JOB) | F_STOP_ATTRACT_JOB;
        m_WasAttractActor = m_AttractActor;
        m_AttractActor = nullptr;
    }
}

// ---- the AI-thread step ---------------------------------------------------------------------

void Player::UpdateAsync()
{
    if (IsDead())
        return;

    // 1: the memory of a blow.
    if (m_HitTimer.IsActive() && m_HitTimer.GetTime() > HIT_MEMORY)
    {
        m_HitTimer.Stop();
        m_dwFlags &= ~F_HIT_ACTOR;
    }

    // 2: at most one expired decamouflage action.
    for (int32_t i = 0; i < m_ActiveActions; ++i)
    {
        const DC_Info& info = m_DC_Info[i];
        if ((info.dwFlags & DC_Info::F_EXPIRES) == 0)
            continue;
        VESK_ASSERT_TEXT(info.pTimer != nullptr, "m_DC_Info[i].pTimer != NULL");
        if (info.pTimer == nullptr)
            continue;
        VESK_ASSERT_TEXT(info.pTimer->IsActive(), "IsActive()");
        if (info.pTimer->IsActive() && info.pTimer->GetTime() > info.fTime)
        {
            // The loop ends with the removal, so it does not go on through a table that
            // RemoveAction has worked on. If two actions have expired, the second goes in the next
            // step.
            RemoveAction(info.dwId);
            break;
        }
    }

    // 3: the far-move memory.
    const Vector3 moved = m_Position - m_FarPosition;
    // A move of 15 along x and 15 along z gives 450 and counts, while exactly 20 along one axis
    // gives 400 and does not.
    if (moved.x * moved.x + moved.y * moved.y + moved.z * moved.z > FAR_MOVE_SQ)
    {
        m_FarPosition = m_Position;
        m_FarMoveTimer.Start();
    }

    // 4: rooms and their zones.
    if (m_Room != m_LastRoom)
        ChangeRoom();

    // 5: the near-body zone.
    if (TimerDue(m_BodyCheckTimer))
    {
        m_BodyCheckTimer.Start();
        CheckNearBody();
    }

    // 6: vision.
    const ZoneForm* form = CurrentZoneForm();
    const bool activePlayer = m_Manager->GetActivePlayer() == this;
    if (form != nullptr && (form->flags & FORM_NO_LIGHT) != 0)
        m_Visibility = 1.0f;
    else if (((m_dwFlags & F_STOPPED) != 0 || !IsStill()) && m_VisionWorker == nullptr && TimerDue(m_VisionTimer))
    {
        m_VisionTimer.Stop();
        // The number is raised first, so OnAsyncResult will turn away a result of any earlier job.
        ++m_VisionRequest;
        StartVisionJob(m_VisionRequest, m_Position, 1, 1.0f, 1.0f);
        m_VisionTimer.SetLimit(activePlayer ? 0.1f : 0.5f);
        m_VisionTimer.Start();
    }

    // 7: the waypoint he stands at.
    if (((m_dwFlags & F_STOPPED) != 0 || !IsStill()) && TimerDue(m_WayPointTimer))
    {
        m_WayPointTimer.Start();
        // A player who stands still keeps the waypoint found before. The flag is set even when the
        // search found none, so a still player away from all waypoints does not cause the same
        // search again and again.
        if ((m_dwFlags & F_WAYPOINT_KNOWN) == 0 || !IsStill())
        {
            const WayPoint* waypoint = nullptr;
            // The navigation service searches the Space's waypoints: none without the Space.
            auto* navigate = dynamic_cast<IPlayerWays*>(m_Manager->GetComponentSlot(IPlayerWays::ClassId));
            if (navigate != nullptr && dynamic_cast<IPlayerSpace*>(m_Manager->GetComponentSlot(IPlayerSpace::ClassId)) != nullptr)
                waypoint = navigate->FindStandingWayPoint(m_Position);
            m_WayPoint = const_cast<WayPoint*>(waypoint);
            m_dwFlags |= F_WAYPOINT_KNOWN;
        }
    }

    // 8: actors in his way step aside.
    if (m_GoAsideTimer.IsActive() && !(m_GoAsideTimer.GetTime() > m_GoAsideTimer.GetLimit()))
        return;
    if ((m_dwFlags & F_WALKING) == 0)
        return;
    VESK_ASSERT_TEXT(m_WalkTimer.IsActive(), "IsActive()");
    if (!m_WalkTimer.IsActive() || !(m_WalkTimer.GetTime() > WALK_BEFORE_GO_ASIDE))
        return;
    // Started before the search, so a search that finds nobody also waits for the limit before the
    // next one. The roster is used unchecked below, because FindActorInFront returns an actor only
    // if it had the roster.
    m_GoAsideTimer.Start();
    // The actor in his way is asked to step aside.
    if (Actor* actor = FindActorInFront())
        Actors()->GoAsideFrom(actor, this);
}

// m_LastRoom still holds the room he came from and becomes m_PrevRoom; it takes the new room only
// at the end. UpdateAsync calls this while m_Room and m_LastRoom differ, so without that last line
// the change would be repeated in every step.
void Player::ChangeRoom()
{
    m_PrevRoom = m_LastRoom;
    m_RoomTimer.Start();
    IZones* zones = ZoneForms();
    WorldWrapper* world = m_Manager->GetComponent<WorldWrapper>();
    const auto zoneOf = [world](int32_t room) -> const char* {
        if (room == -1 || room == 0 || world == nullptr)
            return nullptr;
        const char* name = world->GetRoomZoneName(room);
        return name != nullptr && name[0] != '\0' ? name : nullptr;
    };
    // The new room is entered before the old one is left. When both belong to one zone, there is
    // no moment between the calls at which he is registered there under neither room.
    if (zones != nullptr && m_ZoneVisitor != nullptr)
    {
        if (const char* zone = zoneOf(m_Room))
            m_ZoneVisitor->Enter(zone, {uint32_t(m_Room), IZoneVisitor::ZoneObject::KIND_ROOM}, zones);
        if (const char* zone = zoneOf(m_PrevRoom))
            m_ZoneVisitor->Leave(zone, {uint32_t(m_PrevRoom), IZoneVisitor::ZoneObject::KIND_ROOM}, zones);
    }
    // The visitor knows whether the player is inside the rooms at all.
    const auto isRoom = [](int32_t room) { return room != -1 && room != 0; };
    // Going from -1 to room 12 sets the flag, from 12 to 15 leaves it alone, and from 12 to 0
    // clears it.
    if (m_ZoneVisitor != nullptr && !isRoom(m_PrevRoom) && isRoom(m_Room))
        m_ZoneVisitor->SetRoomZoneFlag();
    else if (m_ZoneVisitor != nullptr && isRoom(m_PrevRoom) && !isRoom(m_Room))
        m_ZoneVisitor->ClearRoomZoneFlag();
    m_LastRoom = m_Room;
}

// F_NEAR_BODY remembers that the zone was entered, so Enter and Leave are called once per change
// and not at each check. The flag is saved in m_dwFlags beside the visitor's own record, which
// keeps the two in step after a load.
void Player::CheckNearBody()
{
    IZones* zones = ZoneForms();
    if (zones == nullptr || m_ZoneVisitor == nullptr || zones->GetZoneId(BODY_ZONE) == -1)
        return;
    auto* space = dynamic_cast<ISpaceIndex*>(m_Manager->GetComponentSlot(COMPONENT_SPACE));
    Object* found[MAX_BODY_CHECK] = {};
    const Vector3 half(10.0f, 5.0f, 10.0f);
    const uint32_t n = space != nullptr ? space->FindObjectsInBox(Box3{m_Position - half, m_Position + half}, found,
                                                                  MAX_BODY_CHECK, &Object::IsBody,
                                                                  &Object::IsBodyHidden, m_Position)
                                        : 0;
    if (n > 0 && (m_dwFlags & F_NEAR_BODY) == 0)
    {
        m_ZoneVisitor->Enter(BODY_ZONE, {BODY_ZONE_KEY, IZoneVisitor::ZoneObject::KIND_ID}, zones);
        m_dwFlags |= F_NEAR_BODY;
    }
    else if (n == 0 && (m_dwFlags & F_NEAR_BODY) != 0)
    {
        m_ZoneVisitor->Leave(BODY_ZONE, {BODY_ZONE_KEY, IZoneVisitor::ZoneObject::KIND_ID}, zones);
        m_dwFlags &= ~F_NEAR_BODY;
    }
}

Actor* Player::FindActorInFront()
{
    auto* space = dynamic_cast<IPlayerSpace*>(m_Manager->GetComponentSlot(IPlayerSpace::ClassId));
    if (space == nullptr)
        return nullptr;
    const Vector3 start = m_Position + Vector3(0.0f, 2.0f, 0.0f);
    const float length = (m_dwFlags & F_RUNNING) != 0 ? 40.0f : 15.0f;
    Object* found[1] = {space->FindNpcInWay(start, m_Direction * length)};
    if (found[0] == nullptr || !found[0]->IsNpc())
        return nullptr;
    IActorRoster* actors = Actors();
    Actor* actor = actors != nullptr ? actors->ActorOf(found[0]) : nullptr;
    if (actor == nullptr)
        return nullptr;
    const Player* friendPlayer = actors->FriendPlayerOf(actor);
    // An actor whose friend is this player is not asked to move, and one whose friend is another
    // player is asked without a further test. Anyone else is asked only when a simple way joins
    // the two positions.
    if (friendPlayer == this)
        return nullptr;
    if (friendPlayer != nullptr)
        return actor;
    auto* navigate = dynamic_cast<IPlayerWays*>(m_Manager->GetComponentSlot(IPlayerWays::ClassId));
    return navigate != nullptr && navigate->IsSimpleWayBetween(m_Position, found[0]->GetPositionRef()) ? actor : nullptr;
}

} // namespace Vesk::kavrel::ai
