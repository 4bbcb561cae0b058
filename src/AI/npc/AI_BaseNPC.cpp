// The BaseNPC object: its pooled implementation block, construction and destruction, the
// per-step read and write of the combat character, event handling, switching the NPC off and on,
// firing, and the table of live NPCs that scripts name them through.
#include "AI/actors/AI_BaseNPC.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/npc/AI_NpcSpace.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/npc/AI_WayPoint.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Platform/os/Os.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Get() is tested for null wherever the pool is used here, so an NPC can be built and destroyed
// without the pool, with its block in static memory.
GlobalObjectWrapper<BaseNPC::ImplPool, 5> g_ImplPool(GlobalObjectCategory{"AI:Actors::BaseNPC_Impl"});

// The NPCs' fire in the log: a line when an NPC's trigger is pulled, at most one a second for
// each NPC however long it holds the trigger.
class ShotLines
{
public:
    // In the unit of GetAITime, whose value TryFire passes in as now.
    static constexpr float INTERVAL = 1.0f;

    // The first call for an NPC stores its time and passes; later calls pass once INTERVAL has
    // gone by. Calls at 10.0, 10.4 and 11.0 give true, false and true, because a refused call
    // leaves the stored time alone and the gap runs from the last line logged. A time earlier than
    // the stored one also passes and becomes the new reference, so a clock that was set back
    // cannot silence an NPC.
    bool Due(const BaseNPC* npc, float now)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto [it, fresh] = m_Last.try_emplace(npc, now);
        if (!fresh && now >= it->second && now - it->second < INTERVAL)
            return false;
        it->second = now;
        return true;
    }
    // Needed because the map is keyed by address: a new NPC built at the address of a destroyed
    // one would otherwise inherit its time, and old entries would pile up.
    void Forget(const BaseNPC* npc)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Last.erase(npc);
    }

private:
    std::mutex m_Mutex;
    std::unordered_map<const BaseNPC*, float> m_Last;
};

ShotLines& ShotLog()
{
    static ShotLines lines;
    return lines;
}

// Two successive draws, each uniform in 0..1.
float DrawDifference()
{
    // The draws are separate statements so that their order is settled. The difference lies in
    // -1..1 and gathers around 0, so an interval written as base + spread * DrawDifference() stays
    // within one spread of the base, with values near the base likeliest.
    const float u1 = float(Rand()) / 32767.0f;
    const float u2 = float(Rand()) / 32767.0f;
    return u1 - u2;
}

// The live NPCs, for the script table: an NPC is named by its script-object address or by a
// handle (index and generation), and either is accepted only while that NPC lives.
class LiveNPCs
{
public:
    // A handle keeps index + 1 in its low 16 bits, so the capacity must not exceed 65535.
    static constexpr uint32_t CAPACITY = 4096;

    // Reuses the slot freed last, or grows the vector up to CAPACITY; a full table answers 0,
    // which Find and Remove treat as no NPC. The generation changes with each use of a slot, so a
    // handle from the slot's previous use no longer matches. The first NPC in slot 0 gets (1 <<
    // 16) | 1 = 0x10001, and the next one in that slot gets 0x20001.
    uint32_t Add(BaseNPC* npc)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uint32_t index = 0;
        if (!m_Free.empty())
        {
            index = m_Free.back();
            m_Free.pop_back();
        }
        else if (m_Slots.size() < CAPACITY)
        {
            index = uint32_t(m_Slots.size());
            m_Slots.push_back(Slot{});
        }
        else
            return 0;
        Slot& slot = m_Slots[index];
        slot.npc = npc;
        slot.generation = uint16_t(slot.generation + 1 == 0 ? 1 : slot.generation + 1);
        ++m_Count;
        return (uint32_t(slot.generation) << 16) | (index + 1);
    }
    // The slot must still hold this very NPC, so a second call or a handle of 0 changes nothing
    // and an index cannot enter the free list twice. The generation stays: the old handle answers
    // null because the slot's pointer is null.
    void Remove(BaseNPC* npc, uint32_t handle)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const uint32_t index = (handle & 0xFFFF) - 1;
        if (handle == 0 || index >= m_Slots.size() || m_Slots[index].npc != npc)
            return;
        m_Slots[index].npc = nullptr;
        m_Free.push_back(index);
        --m_Count;
    }
    // A low half of 0 wraps to 0xFFFFFFFF in the unsigned subtraction and then fails the range
    // test. For 0x20001 the index is 0 and the wanted generation 2.
    BaseNPC* Find(uint32_t handle) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const uint32_t index = (handle & 0xFFFF) - 1;
        if (handle == 0 || index >= m_Slots.size() || m_Slots[index].generation != (handle >> 16))
            return nullptr;
        return m_Slots[index].npc;
    }
    // Walks the slots under the lock, while the handle form goes straight to one slot. The cast
    // matters, since the script-object base may lie at another address than the NPC itself.
    BaseNPC* Find(const ::Vesk::ILuaObject* object) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (object == nullptr)
            return nullptr;
        // Compared as addresses only: a value that names no live NPC is never followed.
        for (const Slot& slot : m_Slots)
            if (slot.npc != nullptr && static_cast<const ::Vesk::ILuaObject*>(slot.npc) == object)
                return slot.npc;
        return nullptr;
    }
    uint32_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Count;
    }

private:
    struct Slot
    {
        BaseNPC* npc = nullptr;
        uint16_t generation = 0;
    };
    mutable std::mutex m_Mutex;
    std::vector<Slot> m_Slots;
    // Indices of emptied slots, used last in, first out. m_Slots never shrinks, so an index kept
    // here stays in range.
    std::vector<uint32_t> m_Free;
    uint32_t m_Count = 0;
};

LiveNPCs& Live()
{
    static LiveNPCs live;
    return live;
}

// Spins (yielding the processor) until the gate goes from 0 to 1.
void RaiseGate(std::atomic<int32_t>& gate)
{
    // A failed exchange writes the value it found into expected, so this must go back to 0 before
    // each retry; left at 1, the next exchange would match a gate that another thread holds. The
    // gate records no owner: a thread that raises it twice waits for itself.
    int32_t expected = 0;
    while (!gate.compare_exchange_weak(expected, 1, std::memory_order_acquire))
    {
        expected = 0;
        os::Sleep(0);
    }
}

// Lowers the gate on every way out of a scope.
struct GateGuard
{
    std::atomic<int32_t>& gate;
    explicit GateGuard(std::atomic<int32_t>& g) : gate(g) { RaiseGate(gate); }
    // The release store pairs with the acquire in RaiseGate, so the next holder sees what was
    // written under the gate.
    ~GateGuard() { gate.store(0, std::memory_order_release); }
    GateGuard(const GateGuard&) = delete;
    GateGuard& operator=(const GateGuard&) = delete;
};

Vector3 NodePosition(const BaseEntity* entity)
{
    // An entity that is null or has no node yields the origin, which a caller cannot tell from a
    // real position there.
    if (entity == nullptr || entity->m_Node == nullptr)
        return Vector3(0.0f, 0.0f, 0.0f);
    return entity->m_Node->GetWorldMatrix().GetTranslation();
}

} // namespace

BaseNPC::ImplPool* GetBaseNPCImplPool()
{
    return g_ImplPool.Get();
}

// ---- the implementation block ----------------------------------------------------------------

BaseNPC::Impl::Impl(BaseNPC* npc)
    : body(npc->GetManager(), npc), head(npc->GetManager(), npc), fire(npc->GetManager(), npc)
{
    StrafeTimer.interval = std::numeric_limits<float>::infinity();
    for (Vector3& sample : Velocity.samples)
        sample = Vector3(0.0f, 0.0f, 0.0f);
}

BaseNPC::Impl::~Impl() = default;

// ---- construction ----------------------------------------------------------------------------

BaseNPC::BaseNPC(Manager* manager, BaseCombatActor* actor)
    : Object(OBJECT_TYPE_NPC, actor, manager), m_Actor(actor)
{
    VESK_ASSERT(m_Actor != NULL);
    m_MoveAngle = utility::Angle(m_MoveDirection);
    // Each policy word holds its group in the high half and 1 in the low half, so group 2 starts
    // as 0x20001. The same words are copied to m_NewPolicy below, so no group starts with a
    // difference between current and requested policy.
    for (int32_t g = 0; g < LAST_POLICY; ++g)
        m_Status.dwPolicy[g] = g == 0 ? 1u : (uint32_t(g) << 16) | 1u;
    m_Status.dwStatusKind = STATUS_STAND;
    for (int32_t g = 0; g < LAST_POLICY; ++g)
        m_NewPolicy[g] = m_Status.dwPolicy[g];
    // The distance timers spread by up to 0.1 s either way, so NPCs made together do not ask
    // their sound and path queries in the same frame.
    m_SoundDistanceTimer.SetLimit(1.0f + DISTANCE_TIMER_JITTER * DrawDifference());
    m_PathDistanceTimer.SetLimit(1.5f + DISTANCE_TIMER_JITTER * DrawDifference());
    m_NearestWayPointTimer.SetLimit(1.0f);
    m_BlockCheckTimer.interval = 0.15f + 0.075f * DrawDifference();
    m_DirectWayCheckTimer.interval = 1.0f + 0.5f * DrawDifference();
    m_GaitTimer.interval = 0.1f;
    m_CustomDangerWalkAnimation = "Custom_Danger1_Walk";
    m_CustomDangerAnimation = "Custom_Danger1";
    m_HomePosition = NodePosition(actor);

    // The block comes from the pool, or from the AI static memory once all 256 slots are taken.
    ImplPool* pool = g_ImplPool.Get();
    // The block must exist before the lines below: the state's pointers aim into it and
    // ReadActorState works through it.
    m_Impl = pool != nullptr ? pool->New(this) : nullptr;
    if (m_Impl == nullptr)
        m_Impl = utility::new_static<Impl>(this);
    VESK_ASSERT(m_Impl != NULL);

    // These are pointers into the block, not copies, so they show the parts as they are now and
    // are valid only while the block lives.
    m_BaseActorState.pFire = &m_Impl->fire;
    m_BaseActorState.pHeadPosition = &m_Impl->head.m_HeadState.Position;
    m_BaseActorState.pBody = &m_Impl->body;
    m_BaseActorState.RoomId = -1;
    m_BaseActorState.CustomAnimationIndex = -1;

    // This is 0 when the table is full. Such an NPC runs as usual, but neither form of Find can
    // return it, and the destructor's Remove does nothing.
    m_ScriptHandle = Live().Add(this);
    npcmove::RegisterLockedDoorRule();
    ReadActorState();
}

BaseNPC::~BaseNPC()
{
    // Taken off the table first, so that a lookup made after this line cannot return an NPC that
    // is being taken apart.
    Live().Remove(this, m_ScriptHandle);
    ShotLog().Forget(this);
    VESK_ASSERT(m_Impl != NULL);
    ImplPool* pool = g_ImplPool.Get();
    // The block has to go back the way it came, and Contains tells a pool block from one made in
    // static memory.
    if (pool != nullptr && pool->Contains(m_Impl))
        pool->Delete(m_Impl);
    else
        utility::delete_static(m_Impl);
    m_Impl = nullptr;
    m_Status.SetPath(nullptr);
}

BaseNPC::Body& BaseNPC::GetBody() const
{
    return m_Impl->body;
}
float BaseNPC::GetBodyHeading() const
{
    return m_Impl->body.m_BodyAngle.Get();
}
BaseNPC::Head& BaseNPC::GetHead() const
{
    return m_Impl->head;
}
BaseNPC::Fire& BaseNPC::GetFire() const
{
    return m_Impl->fire;
}

// ---- the script table's view -------------------------------------------------------------------

BaseNPC* BaseNPC::FromScriptObject(const ::Vesk::ILuaObject* object)
{
    return Live().Find(object);
}

BaseNPC* BaseNPC::FromScriptHandle(uint32_t handle)
{
    return Live().Find(handle);
}

uint32_t BaseNPC::NumLiveNPCs()
{
    return Live().Count();
}

// ---- reading and writing the character ---------------------------------------------------------

void BaseNPC::ReadActorState()
{
    // The order of the reads matters: the head needs the angles the body has just read, and
    // m_SightPoint copies the position the head has just worked out. While the animation task
    // state is 2, only UpdateFromEntity runs and the rest keeps its last values. F_STATE_INVALID
    // then stays up as well, if it was set, and goes on blocking WriteActorState.
    CriticalSectionGuard guard(m_Lock);
    if ((m_ObjectFlags & OBJECT_DEAD) != 0)
        return;
    UpdateFromEntity();
    BaseCombatActor* actor = m_Actor;
    if (actor->GetAnimationTaskState() != 2)
    {
        Body& body = m_Impl->body;
        body.ReadActorState(actor, this);

        BaseActorState& state = m_BaseActorState;
        state.Position = NodePosition(actor);
        // While the position is dirty the node's place is not used: with F_DIRTY_RETURN the point
        // the NPC came from counts, otherwise the point it is going to. The box and m_Position
        // below follow this choice.
        if ((m_dwFlag & F_DIRTY_POSITION) != 0)
            state.Position = (m_dwFlag & F_DIRTY_RETURN) != 0 ? m_DirtyFromPosition : m_DirtyToPosition;
        const Vector3& p = state.Position;
        // The position is the middle of the box's base. At (10, 0, 10) the box runs from (6.85, 0,
        // 6.85) to (13.15, 18, 13.15).
        state.Box = Box3{{p.x - 3.15f, p.y, p.z - 3.15f}, {p.x + 3.15f, p.y + 18.0f, p.z + 3.15f}};
        if (actor->m_Move == MOVE_IDLE)
            state.Gait = GAIT_STANDING;
        else if (!actor->HasFlag(BaseActor::F_RUN) || actor->HasFlag(BaseActor::F_NORUN))
            state.Gait = GAIT_WALKING;
        else
            state.Gait = GAIT_RUNNING;
        state.StandType =
            actor->m_StandType >= 0 && actor->m_StandType <= 3 ? uint8_t(actor->m_StandType) : 0;

        m_Impl->head.ReadState(this, actor, body.m_BodyAngle.Get(), body.m_AimAngle.Get());
        m_Impl->fire.ReadState(actor);
        m_SightPoint = m_Impl->head.m_HeadState.Position;

        // The state word; the "Hat" bit belongs to the parameters and stays.
        uint16_t word = uint16_t(state.StateWord & AS_HAT);
        const bool custom = actor->m_CustomAnimRunning != 0;
        if (actor->IsWorldMarked())
            word |= AS_IN_WORLD;
        if (custom)
            word |= AS_CUSTOM_ANIMATION;
        if (state.StandType == 1)
            word |= AS_STAND_TYPE_1;
        // Death sticks: OnEvent sets AS_DEAD by itself, and a word rebuilt from the character's
        // flags alone could lose it.
        if (actor->HasFlag(BaseActor::F_DEAD) || (state.StateWord & AS_DEAD) != 0)
            word |= AS_DEAD;
        if (actor->m_PickupItem != nullptr)
            word |= AS_HOLDS_ITEM;
        if (actor->m_PickupBody != nullptr)
            word |= AS_CARRIES_CHILD;
        if (actor->HasFlag(BaseActor::F_BUSY))
            word |= AS_CLIENT_STATE;
        if (actor->HasFlag(BaseActor::F_ACTIONLOCK))
            word |= AS_CLIENT_FLAG;
        if (actor->IsSnapedToWall() != 0)
            word |= AS_SNAPPED_TO_WALL;
        if (actor->GetAnimationTaskState() != 0)
            word |= AS_ANIMATION_TASK;
        state.StateWord = word;
        state.CustomAnimationIndex = custom ? actor->m_CustomAnimId : -1;
        state.RoomId = m_Room;

        if (m_pEnemy != nullptr)
            UpdateEnemyDistances(3);
        SyncPendingFlags();
        // The new request id takes effect only when no policy or status change is pending. Until
        // then SendMessage goes on tagging its messages with the old id.
        if ((m_dwFlag & (F_POLICY_CHANGED | F_STATUS_CHANGED)) == 0)
        {
            m_dwRequestId = m_dwNewRequestId;
            m_Impl->NoRunTimer.Stop();
        }
        m_dwFlag &= ~F_STATE_INVALID;

        m_Velocity = Vector3(0.0f, 0.0f, 0.0f);
        m_Position = state.Position;
        m_Direction = body.m_BodyDirection;
        m_Angle = body.m_BodyAngle;
        if (state.Gait == GAIT_STANDING)
            m_ObjectFlags |= OBJECT_STILL;
        else
            m_ObjectFlags &= ~OBJECT_STILL;
    }
}

void BaseNPC::WriteActorState()
{
    if ((m_ObjectFlags & OBJECT_DEAD) != 0 || (m_dwFlag & F_SWITCHED_OFF) != 0 ||
        m_Actor->GetAnimationTaskState() == 2)
        return;
    // A character that is switching is reported and written all the same: an assertion here would
    // end the game over a state the character leaves by itself.
    if (m_Actor->HasFlag(BaseActor::F_SWITCHBUSY))
        LogWarning("WARNING: An NPC writes its character while the character is switching");
    // ReadActorState clears this flag, so a state marked invalid has to be read again before
    // anything is written from it.
    if ((m_dwFlag & F_STATE_INVALID) != 0)
        return;
    m_Impl->head.ApplyToActor(m_Actor);
    m_Impl->body.ApplyToActor(m_Actor);
    const Fire& fire = m_Impl->fire;
    // ApplyToActor must stand first in the condition: it does the writing, and behind a flag test
    // that fails it would be skipped.
    if (m_Impl->fire.ApplyToActor(m_Actor) && (fire.m_Flags & Fire::F_RELEASE) == 0 &&
        (fire.m_Flags & Fire::F_FIRING) != 0)
        OnFiresThisFrame();
    // Commands of type 0 set the running state in list order, so the last one decides. The list is
    // not emptied here.
    for (uint32_t i = 0; i < m_ActorCommands.Size(); ++i)
        if (m_ActorCommands[i].type == 0)
            m_Actor->SetRunning(m_ActorCommands[i].value != 0);
}

void BaseNPC::ApplyParameters(const utility::VariantTableParams* params)
{
    if (params != nullptr)
    {
        // Given a table, a "Hat" that is absent or not a bool clears the bit. Without a table the
        // bit and the head's parameters stay as they were.
        const utility::VariantTableParams::Node* hat = params->Find("Hat");
        const bool on =
            hat != nullptr && hat->value.Type == utility::Variant::VARIANT_TYPE_BOOL && hat->value.GetBool();
        m_BaseActorState.StateWord = on ? uint16_t(m_BaseActorState.StateWord | AS_HAT)
                                        : uint16_t(m_BaseActorState.StateWord & ~AS_HAT);
        m_Impl->head.LoadParameters(params);
    }
    ReadActorState();
}

// ---- events ----------------------------------------------------------------------------------

bool BaseNPC::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    Object::OnEvent(kind, first, second);
    const Object* named = first.Type == utility::Variant::VARIANT_TYPE_OBJECT
                              ? static_cast<const Object*>(first.GetPointer())
                              : nullptr;
    if (kind == 1 && named == this)
    {
        // AS_DEAD must be set before LeaveWorld, which reads it to decide whether the props keep
        // their physics. After that the target, path, commands, phases, events and enemy go, so
        // nothing queued before death goes on driving the character.
        m_BaseActorState.StateWord |= AS_DEAD;
        LeaveWorld();
        m_Status.pTarget = nullptr;
        m_Status.SetPath(nullptr);
        m_ActorCommands.Clear();
        m_AnimationState.AnimationQueue.Clear();
        m_ActorEvents.Clear();
        m_pEnemy = nullptr;
    }
    else if (kind == 0 && named != nullptr)
    {
        // On kind 0 the NPC drops its target and enemy pointers to the named object, so that
        // neither is followed afterwards.
        if (m_Status.pTarget == named)
            m_Status.pTarget = nullptr;
        if (m_pEnemy == named)
            m_pEnemy = nullptr;
        if (named == this)
            LeaveWorld();
    }
    m_Impl->head.OnEvent(kind, first, second);
    m_Impl->body.OnEvent(kind, first, second);
    m_Impl->fire.OnEvent(kind, first, second);
    return true;
}

void BaseNPC::SendMessage(uint32_t code, const utility::Variant& value)
{
    if (m_pMessageReceiver == nullptr)
        return;
    // The array lives on the stack, so the receiver has to use or copy the values before OnMessage
    // returns.
    utility::Variant values[2] = {utility::Variant::MakeDWORD(m_dwRequestId), value};
    m_pMessageReceiver->OnMessage(code, values);
}

// ---- switching off and on ----------------------------------------------------------------------

void BaseNPC::SetSwitchedOff(bool off)
{
    {
        // Answers at once when the NPC is already in the wanted state, without waiting for m_Lock.
        // The guard ends with this block on purpose of order: below, m_Lock is taken first and the
        // gate second, and holding the gate while waiting for m_Lock could deadlock with a caller
        // there.
        GateGuard gate(m_SwitchGate);
        if (off == IsSwitchedOff())
            return;
    }
    CriticalSectionGuard lock(m_Lock);
    GateGuard gate(m_SwitchGate);
    // Another caller may have switched the NPC while this one waited.
    if (off == IsSwitchedOff())
        return;
    if (off)
    {
        // With the flag up, WriteActorState stops writing the character. LeaveWorld gives back the
        // props, effect and light, which ResetAnimationState does not touch; the latter then
        // clears the queue, its timers and the holds on head and body.
        m_dwFlag |= F_SWITCHED_OFF;
        m_Impl->body.HoldCurrentYaw();
        m_Impl->fire.Suspend();
        LeaveWorld();
        m_DirtyReturnTimer.Stop();
        EndDirtyPosition();
        ResetAnimationState();
        SendMessage(MSG_SWITCHED_OFF, utility::Variant::MakeBool(true));
    }
    else
    {
        m_dwFlag &= ~F_SWITCHED_OFF;
        m_Impl->body.Reset();
        m_Impl->head.Resume();
        m_Impl->fire.Resume();
        // Current and requested policy are set together, so the NPC comes back standing, with no
        // body change left pending from before.
        m_Status.dwPolicy[BODY_POLICY] = BODY_POLICY_SIMPLE_STANDING;
        m_NewPolicy[BODY_POLICY] = BODY_POLICY_SIMPLE_STANDING;
    }
}

// ---- the actor's operations ---------------------------------------------------------------------

int32_t BaseNPC::SetAttentionLevel(int32_t level)
{
    if (level == m_AttentionLevel)
        return level;
    // Bit 0 makes UpdateAnimationState rebuild the queue, because a level other than relax calls
    // for fast transitions out. A level outside relax..alarm is stored but not handed to the head.
    m_AnimationState.RebuildFlags |= 1;
    m_AttentionLevel = level;
    if (level >= ATTENTION_RELAX && level <= ATTENTION_ALARM)
        m_Impl->head.SetAttention(level);
    return level;
}

void BaseNPC::SetCustomConditions(bool first, bool second, bool third)
{
    // Each call replaces all three bits: true, false, true gives 5.
    m_CustomConditions = uint8_t((first ? 0x1 : 0) | (second ? 0x2 : 0) | (third ? 0x4 : 0));
}

bool BaseNPC::TryFire()
{
    // True means that the weapon was asked to fire, whatever it answered. Due stands last in the
    // condition below, so only an answer of 255 uses up the NPC's log line for that second.
    if ((m_Impl->fire.m_Flags & Fire::F_TURN_NOT_FIRING) != 0)
        return false;
    if (m_Actor->TryFireWeapon() == 255 && ShotLog().Due(this, GetAITime()))
        LogPrintf("AI: actor <%s> fires", GetLogName());
    return true;
}

void BaseNPC::SetCustomWeapon(BaseCombatWeapon* weapon)
{
    m_Impl->fire.SetCustomWeapon(weapon);
}

void BaseNPC::ClearCustomWeapon()
{
    m_Impl->fire.ClearCustomWeapon();
}

BaseCombatWeapon* BaseNPC::GetCustomWeapon() const
{
    const Fire& fire = m_Impl->fire;
    // The stored pointer counts only while WF_CUSTOM_WEAPON is set.
    return (fire.m_WeaponFlags & Fire::WF_CUSTOM_WEAPON) != 0 ? fire.m_CustomWeapon : nullptr;
}

bool BaseNPC::HasCustomWeaponRounds() const
{
    // The rounds in the clip and the reserve the weapon carries beside it both count.
    const BaseCombatWeapon* weapon = GetCustomWeapon();
    return weapon != nullptr && (weapon->GetCount() > 0 || weapon->m_SavedOnly > 0);
}

void BaseNPC::LeaveWorld()
{
    // Each part is guarded by its own marker and resets it, so a repeated call, such as a death
    // after the NPC was switched off, finds nothing more to undo.
    if (m_pHeldWayPoint != nullptr)
    {
        m_pHeldWayPoint->m_RuntimeFlags &= uint8_t(~WayPoint::RF_HELD);
        m_pHeldWayPoint = nullptr;
    }
    if (m_SpaceId != -1)
    {
        // The cast gives null for an empty slot or a component of another kind; the id is
        // forgotten in either case.
        if (auto* space = dynamic_cast<INpcSpace*>(m_Manager->GetComponentSlot(COMPONENT_SPACE)))
            space->RemoveNpc(this, m_SpaceId);
        m_SpaceId = -1;
    }
    // The animation's props go back (their physics kept only for a dead character that was given
    // them with physics), and the world effect and light go out.
    if (m_Impl->m_NumCustomAnimationObjects > 0)
    {
        AttachCustomAnimationObjects(false);
        const bool dead = (m_BaseActorState.StateWord & AS_DEAD) != 0;
        ReleaseCustomAnimationObjects(dead && HasFlag(F_CUSTOM_OBJECTS_PHYSICS));
    }
    SwitchEffectOff();
    SwitchLightOff();
}

// ---- animation queries -------------------------------------------------------------------------

namespace
{
using AC = BaseNPC::AnimationState::AC;
const AC* FrontPhase(const BaseNPC::AnimationState& state)
{
    return state.AnimationQueue.Size() > 0 ? &state.AnimationQueue[0] : nullptr;
}
} // namespace

bool BaseNPC::IsPlayingTransition() const
{
    const AC* front = FrontPhase(m_AnimationState);
    return front != nullptr && (front->Flags & AC::F_PLAYING) != 0 &&
           (front->Flags & (AC::F_TRANSITION_IN | AC::F_TRANSITION_OUT)) != 0;
}

bool BaseNPC::IsSteady() const
{
    if (m_BaseActorState.Gait == GAIT_RUNNING)
        return false;
    const AC* front = FrontPhase(m_AnimationState);
    // Without a custom animation or without a queued phase the NPC counts as steady. With both, a
    // front phase marked as a transition in makes it unsteady, whether it has started or not.
    if ((m_BaseActorState.StateWord & AS_CUSTOM_ANIMATION) == 0 || front == nullptr)
        return true;
    return (front->Flags & AC::F_TRANSITION_IN) == 0;
}

// ---- forwarders --------------------------------------------------------------------------------

void BaseNPC::SetHeadTargetObject(Object* object)
{
    m_Impl->head.SetTargetObject(object);
}

void BaseNPC::SetHeadTargetPosition(const Vector3& position)
{
    m_Impl->head.SetTargetPosition(position);
}

void BaseNPC::SetFireCustomTarget(const Vector3& point)
{
    m_Impl->fire.SetCustomTarget(point);
}

void BaseNPC::SetHeadParameter(uint32_t swayKind)
{
    m_Impl->head.m_SwayKind = swayKind;
}

void BaseNPC::SetTurnObject(Object* object)
{
    m_Impl->body.m_TurnObject = object;
}

void BaseNPC::SetTurnSpeedFactor(float factor)
{
    m_Impl->body.m_SpeedFactor = factor;
}

void BaseNPC::SetAccuracy(float accuracy)
{
    // A value from a script or a task outside 0..1 is reported and kept within it.
    if (!(accuracy >= 0.0f && accuracy <= 1.0f))
    {
        LogWarning("WARNING: NPC accuracy %f lies outside 0..1", double(accuracy));
        // The test above is negated so that NaN, which fails both comparisons, is caught too. Here
        // 1.7 becomes 1, while -0.2 and NaN become 0.
        accuracy = accuracy > 1.0f ? 1.0f : 0.0f;
    }
    m_Impl->fire.SetAccuracy(accuracy);
}

void BaseNPC::SetManualReload(bool on)
{
    m_Impl->fire.SetManualReload(on);
}

void BaseNPC::SetVirtualReload(bool on)
{
    m_Impl->fire.SetVirtualReload(on);
}

void BaseNPC::SetCustomReadyAnimation(const char* name)
{
    m_Impl->fire.SetCustomReadyAnimation(name);
}

} // namespace Vesk::kavrel::ai
