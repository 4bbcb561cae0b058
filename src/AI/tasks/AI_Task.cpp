// The common task base: the task's ties to its actor and declaration, its start parameters, uid
// and request counter, the NPC messages it dispatches, the default answers to the notifications
// and queries, the fear reaction, the comparison of two players, the head policy, the hit-defence
// animation and the base layer of every task's save record.
#include "AI/tasks/AI_Task.h"

#include <cmath>
#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorReactions.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
using npcmove::AIDistance;
using utility::SerializerEx;

// Save and Load both pass this number to Begin, so the two sides must go on sharing it.
constexpr uint16_t TASK_DATA_VERSION = 0x1000;
// A frightened NPC does not start again within this many seconds.
constexpr float FEAR_COOL_DOWN = 7.0f;
// A remembered combat sound kept this long or less holds the fear back.
constexpr float COMBAT_SOUND_KEEP = 5.0f;
// While the head timer is active, a refresh is skipped up to and including this many seconds.
constexpr float HEAD_POLICY_INTERVAL = 0.5f;
constexpr float HEAD_NEAR_DISTANCE = 20.0f;
// The angle compared with this is unsigned, so it covers 120 degrees to either side of the facing,
// 240 degrees of the circle in all.
constexpr float HEAD_NEAR_ANGLE = 2.0943952f; // 120 degrees

// The best remembered object of a game kind when its register is filled, else null.
const MemoryObject* BestOfKind(const Actor* actor, uint32_t kind)
{
    // Each step passes a missing link on as null, so an actor without memory ends up with an
    // invalid register rather than a crash. A valid register therefore proves that memory is not
    // null, which the next test relies on.
    const BaseMemory* memory = actor != nullptr ? actor->GetMemory() : nullptr;
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
    if (reg == VESK_INVALID || !memory->HasRegister(reg))
        return nullptr;
    const BaseMemory::ObjectArray& objects = memory->GetRegister(reg);
    // A null first slot counts as an empty register. The object returned further down still
    // belongs to the memory, so callers only look at it.
    if (objects.Empty() || objects[0] == nullptr)
        return nullptr;
    return objects.GetBest();
}

// A NaN or infinite coordinate would spread through every later distance, so points from
// parameters and save records pass through here before they are stored.
bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The fear step of bullets and frightening sounds: only while the NPC plays a custom animation,
// at most once in seven seconds.
void Frighten(Actor* actor, utility::Timer*& fearTimer)
{
    if (actor == nullptr || !actor->IsUsingCustomAnimation())
        return;
    // The timer arrives by reference, so the one created here lands in the task's own field and is
    // reused next time. A task that is never frightened allocates nothing, and a failed allocation
    // drops the reaction.
    if (fearTimer == nullptr)
    {
        fearTimer = utility::new_dynamic<utility::Timer>();
        if (fearTimer == nullptr)
            return;
    }
    // The limit is inclusive: 7.0 seconds after the last start the fear is still held back, at 7.1
    // it plays again.
    if (fearTimer->IsActive() && fearTimer->GetTime() <= FEAR_COOL_DOWN)
        return;
    actor->SendAnimationEvent("FEAR");
    // The timer starts only when the event is sent, so triggers refused during the cool-down do
    // not prolong it.
    fearTimer->Start();
}
} // namespace

// A task begins with its actor's current position and facing as its target, so one started without
// parameters aims at where the actor already stands. ReadParams may replace both later.
IDifficultTask::IDifficultTask(Actor* parent, TaskDeclaration* declaration)
    : m_Declaration(declaration), m_Parent(parent)
{
    VESK_ASSERT_TEXT(declaration != nullptr, "decl != NULL");
    if (parent != nullptr)
    {
        m_Position = parent->GetPosition();
        // Only x and z are tested. A facing that is not finite in them leaves the direction at its
        // default value.
        const Vector3& facing = parent->GetDirection();
        if (std::isfinite(facing.x) && std::isfinite(facing.z))
            m_Direction = utility::Angle(facing);
    }
    else
        m_Position = Vector3(0.0f, 0.0f, 0.0f);
}

// The fear timer is the only member released here. It came from new_dynamic, so it has to go back
// through delete_dynamic; the actor and the declaration are left alone.
IDifficultTask::~IDifficultTask()
{
    if (m_FearTimer != nullptr)
        utility::delete_dynamic(m_FearTimer);
    m_FearTimer = nullptr;
}

// ---- lifecycle ----

void IDifficultTask::Init()
{
    // Init, Pause and Stop all return the actor to its default policies, so settings made by one
    // task do not carry over into the next. A derived task that overrides them and still wants
    // this must call the base version.
    if (m_Parent != nullptr)
        m_Parent->SetDefaultPolicies();
}

void IDifficultTask::Pause()
{
    if (m_Parent != nullptr)
        m_Parent->SetDefaultPolicies();
}

void IDifficultTask::Stop()
{
    if (m_Parent != nullptr)
        m_Parent->SetDefaultPolicies();
}

// ---- the non-virtual operations ----

void IDifficultTask::TaskOver()
{
    // The first argument separates the two endings: 0 here for a finished task, 1 in TaskFailed.
    if (m_Parent != nullptr)
        m_Parent->EndCurrentTask(0, 0);
}

void IDifficultTask::TaskFailed()
{
    if (m_Parent != nullptr)
        m_Parent->EndCurrentTask(1, 0);
}

// The counter forms the high half of GetUid, so each new request also changes the task's uid. With
// task id 5, going from request 2 to 3 turns 0x00020005 into 0x00030005. After 65535 the counter
// wraps to 0.
int32_t IDifficultTask::NewPathRequest()
{
    m_RequestCounter = uint16_t(m_RequestCounter + 1);
    // The counter has already moved on at this point, so an override of CancelPathRequest sees the
    // new number, not that of the request it cancels.
    CancelPathRequest();
    return m_RequestCounter;
}

float IDifficultTask::GetDistanceToPosition() const
{
    // Without an actor the distance is 0, which a caller reads as having arrived; the angle below
    // behaves the same way.
    return m_Parent != nullptr ? AIDistance(m_Parent->GetPositionRef(), m_Position) : 0.0f;
}

float IDifficultTask::GetAngleToDirection() const
{
    return m_Parent != nullptr ? utility::Angle::Difference(m_Parent->GetAngle(), m_Direction.Get()) : 0.0f;
}

// ---- start parameters ----

bool IDifficultTask::ReadParams(const utility::VariantTableParams* params)
{
    // Parameters are optional: a null table, an absent entry or one of another type keeps the
    // values from the constructor. Even a rejected value only logs a warning, so the result is
    // true on every path.
    if (params == nullptr)
        return true;
    const utility::VariantTableParams::Node* position = params->Find("$Position");
    if (position != nullptr && position->value.Type == utility::Variant::VARIANT_TYPE_VECTOR3)
    {
        const Vector3 value = position->value.GetVector3();
        if (IsFinite(value))
            m_Position = value;
        else
            LogWarning("WARNING: Task parameter \"$Position\" is not a finite point");
    }
    const utility::VariantTableParams::Node* direction = params->Find("$Direction");
    if (direction != nullptr && direction->value.Type == utility::Variant::VARIANT_TYPE_VECTOR3)
    {
        const Vector3 value = direction->value.GetVector3();
        // The height is dropped before the angle is made, so only x and z have to be finite.
        if (std::isfinite(value.x) && std::isfinite(value.z))
            m_Direction = utility::Angle(Vector3(value.x, 0.0f, value.z));
        else
            LogWarning("WARNING: Task parameter \"$Direction\" is not a finite direction");
    }
    return true;
}

// ---- the plain answers ----

bool IDifficultTask::CheckPlayerInterest(IPlayer*, bool, float)
{
    return false;
}
IPath* IDifficultTask::SetPath(IPath*)
{
    return nullptr;
}
// The handlers with empty bodies let a derived task override only the notifications it reacts to.
void IDifficultTask::OnQueryResult(const QueryResult*) {}
void IDifficultTask::OnAsyncMessage(int32_t, const utility::Variant*) {}
void IDifficultTask::OnThreatStart(const ThreatInfo*) {}
void IDifficultTask::OnThreatEnd(const ThreatInfo*) {}
void IDifficultTask::OnSeeBody(Object*) {}
void IDifficultTask::OnNoise(const Vector3*) {}
void IDifficultTask::OnDangerDirection(int32_t) {}
void IDifficultTask::OnChangedWatchActor(Actor*, Actor*) {}
void IDifficultTask::OnNpcEvent(uint32_t) {}
bool IDifficultTask::CheckPlayerChange(IPlayer*, IPlayer*)
{
    // Changes of player and of watched actor are allowed unless a derived task objects, while most
    // other yes-or-no queries here default to false.
    return true;
}
bool IDifficultTask::CheckWatchActorChange(Actor*, Actor*)
{
    return true;
}
bool IDifficultTask::OnHit(const HitInfo*)
{
    return false;
}
bool IDifficultTask::IsUsingAnchor(const BaseAnchor*)
{
    return false;
}
bool IDifficultTask::IsHoldingAnchor(const BaseAnchor*)
{
    return false;
}
bool IDifficultTask::IsTargetActor(Actor*)
{
    return false;
}
bool IDifficultTask::CanGoAside(Actor*)
{
    return false;
}
bool IDifficultTask::TaskCommand(const char*, const char*, const char*)
{
    return false;
}
int32_t IDifficultTask::QueryCommand(const char*, int32_t, int32_t)
{
    return 0;
}
void IDifficultTask::SetParam(const char*, const utility::Variant*) {}
void IDifficultTask::ChangeState(const char*, float) {}
bool IDifficultTask::CanEnterStateByName(const char*)
{
    return false;
}
bool IDifficultTask::GetRiskValue(float*, int32_t)
{
    return false;
}
bool IDifficultTask::OnEvent(int32_t, utility::Variant, utility::Variant)
{
    return true;
}

void IDifficultTask::GetTaskSpeak(TaskSpeak** out)
{
    // The output is cleared even though there is nothing to give, so the caller does not read a
    // stale pointer. GetParam does the same with an empty variant.
    if (out != nullptr)
        *out = nullptr;
}

void IDifficultTask::GetParam(utility::Variant* out, const char*)
{
    if (out != nullptr)
        *out = utility::Variant();
}

bool IDifficultTask::IsImportant()
{
    return m_Declaration != nullptr && m_Declaration->HasFlag(TaskDeclaration::F_IMPORTANT);
}

int32_t IDifficultTask::GetDefaultAttention()
{
    return m_Declaration != nullptr ? int32_t(m_Declaration->m_DefaultAttention) : 0;
}

float IDifficultTask::GetActiveTime()
{
    // The time is read from the schedule's current entry, not from this object, so it describes
    // this task only while it is the one running. An empty schedule or a stopped timer gives 0
    // after the assertion.
    TaskSchedule* schedule = m_Parent != nullptr ? m_Parent->GetTaskSchedule() : nullptr;
    VESK_ASSERT_TEXT(schedule != nullptr && !schedule->IsEmpty(), "IsEmpty() == false");
    if (schedule == nullptr || schedule->IsEmpty())
        return 0.0f;
    const utility::BidirectTimer& active = schedule->GetCurrentTask().ActiveTimer;
    VESK_ASSERT_TEXT(active.IsActive(), "IsActive()");
    return active.IsActive() ? active.GetValue() : 0.0f;
}

// ---- doors ----

void IDifficultTask::OnDoorOpen(Door* door)
{
    Manager* manager = m_Parent != nullptr ? m_Parent->GetManager() : nullptr;
    auto* rooms = dynamic_cast<RoomAnalyzer*>(GetComponentAt(manager, RoomAnalyzer::ClassId));
    if (rooms != nullptr && door != nullptr)
        rooms->OpenDoor(m_Parent, door);
}

void IDifficultTask::OnDoorBlocked(Door*)
{
    // The root task ignores a blocked door and carries on. Any other task resets the policies
    // first and then fails, so EndCurrentTask is called with the defaults in place.
    if (m_Declaration != nullptr && m_Declaration->HasFlag(TaskDeclaration::F_ROOT))
        return;
    if (m_Parent != nullptr)
        m_Parent->SetDefaultPolicies();
    TaskFailed();
}

// ---- NPC messages ----

bool IDifficultTask::OnMessage(uint32_t id, const utility::Variant* values)
{
    // The body's messages come as two values: the request id, then the value carried.
    const utility::Variant* value = values != nullptr ? &values[1] : nullptr;
    // The values the body sends with its door and event messages are checked: a message without
    // the value it needs is reported and dropped.
    auto carries = [&](int32_t type, const char* what)
    {
        // A null values array leaves value null, so this one test covers both a missing value and
        // one of the wrong type. The getters below run only after it has passed.
        if (value != nullptr && value->Type == type)
            return true;
        LogWarning("WARNING: NPC message 0x%X without its %s value is dropped (task %s)", id, what,
                   m_Declaration != nullptr ? m_Declaration->m_Name.Get() : "");
        return false;
    };
    switch (id)
    {
    // The messages without a carried value skip the check and work even when values is null.
    case TASK_MSG_PATH_COMPLETE:
        OnPathComplete();
        break;
    case TASK_MSG_MOVE_BLOCKED:
        OnMoveBlocked();
        break;
    case TASK_MSG_PATH_OUTDATED:
        OnPathOutdated();
        break;
    case TASK_MSG_DOOR_BLOCKED:
        if (carries(utility::Variant::VARIANT_TYPE_DOOR, "door"))
            OnDoorBlocked(value->GetDoor());
        break;
    case TASK_MSG_MOVE_STUCK:
        OnMoveStuck();
        break;
    case TASK_MSG_DOOR_OPEN:
        if (carries(utility::Variant::VARIANT_TYPE_DOOR, "door"))
            OnDoorOpen(value->GetDoor());
        break;
    case TASK_MSG_CUSTOM_ANIMATION_OVER:
        OnCustomAnimationOver();
        break;
    case TASK_MSG_CUSTOM_ANIMATION_BREAK:
        OnCustomAnimationBreak();
        break;
    case TASK_MSG_NPC_EVENT:
        if (carries(utility::Variant::VARIANT_TYPE_DWORD, "DWORD"))
            OnNpcEvent(value->GetDWORD());
        break;
    default:
        // An unknown id is ignored, and the result is still true, as it is for a message dropped
        // by the check.
        break;
    }
    return true;
}

// ---- the fear reaction ----

void IDifficultTask::OnBulletEffect(const Vector3*)
{
    // A bullet frightens without the memory and sound type tests that OnHeirSound makes; both
    // share one timer, so either of them holds back the other.
    Frighten(m_Parent, m_FearTimer);
}

void IDifficultTask::OnHeirSound(const SoundEvent* sound)
{
    if (sound == nullptr || m_Parent == nullptr)
        return;
    // A combat sound already remembered for 5 seconds or less means this one is no surprise, so it
    // causes no fear. With no such memory, or an older one, the test goes on to the sound's type.
    const MemoryObject* combat = BestOfKind(m_Parent, MEMORY_COMBAT_SOUND);
    if (combat != nullptr && combat->m_StoreTime <= COMBAT_SOUND_KEEP)
        return;
    const auto* types = dynamic_cast<const SoundTypeManager*>(
        GetComponentAt(m_Parent->GetManager(), SoundTypeManager::ClassId));
    // The index comes with the event, so it is checked before the description is fetched by it.
    if (types == nullptr || !types->HasDescriptionByIndex(sound->soundType))
        return;
    if (types->GetDescriptionByIndex(sound->soundType).Has(SoundTypeManager::FLAG_COMBAT))
        Frighten(m_Parent, m_FearTimer);
}

// ---- the comparison of two players ----

bool IDifficultTask::ComparePlayers(IPlayer* from, IPlayer* to, uint32_t tests, float minAge)
{
    // The result is true when at least one of the chosen tests favours the change from the first
    // player to the second. The tests run in a fixed order and the first success ends the method.
    VESK_ASSERT_TEXT(from != nullptr, "src != NULL");
    VESK_ASSERT_TEXT(to != nullptr, "dst != NULL");
    auto* src = dynamic_cast<Player*>(from);
    auto* dst = dynamic_cast<Player*>(to);
    if (src == nullptr || dst == nullptr || m_Parent == nullptr)
        return false;
    // Everything is judged from what this actor knows of the two players, so a missing record for
    // either one refuses the change.
    const EnemyInformation* a = m_Parent->GetEnemyInfo(src->GetIndex());
    const EnemyInformation* b = m_Parent->GetEnemyInfo(dst->GetIndex());
    if (a == nullptr || b == nullptr)
        return false;
    // This comes before all tests: while the timer is active and younger than minAge, no test can
    // bring about a change.
    if (m_PlayerChangeTimer.IsActive() && m_PlayerChangeTimer.GetTime() < minAge)
        return false;

    if ((tests & CPB_KNOW_PLAYER) != 0)
    {
        // Knowing the second player's form wins outright if the first one's is unknown. If both
        // are known, aggression decides, and only when the second alone has it.
        const bool knowA = a->HasFlag(EnemyInformation::F_KNOW_FORM);
        const bool knowB = b->HasFlag(EnemyInformation::F_KNOW_FORM);
        if (!knowA && knowB)
            return true;
        if (knowA && knowB && !a->HasFlag(EnemyInformation::F_AGGRESSION) &&
            b->HasFlag(EnemyInformation::F_AGGRESSION))
            return true;
    }
    if ((tests & CPB_GUARDER_TERRITORY) != 0)
    {
        if (!a->HasFlag(EnemyInformation::F_WAS_AT_GUARD_ZONE) &&
            b->HasFlag(EnemyInformation::F_WAS_AT_GUARD_ZONE))
            return true;
    }
    if ((tests & CPB_ZONE_PRIORITY) != 0)
    {
        const int32_t zoneA = int32_t(a->GetZoneReaction());
        const int32_t zoneB = int32_t(b->GetZoneReaction());
        const auto* zones =
            dynamic_cast<const ZoneManager*>(GetComponentAt(m_Parent->GetManager(), ZoneManager::ClassId));
        const ZoneManager::Zone* za = zones != nullptr ? zones->GetZone(zoneA) : nullptr;
        const ZoneManager::Zone* zb = zones != nullptr ? zones->GetZone(zoneB) : nullptr;
        // Two players in the same zone, or a zone that cannot be found, leave this test without a
        // say.
        if (zoneA != zoneB && za != nullptr && zb != nullptr)
        {
            // The lower bit is tried first, and a bit held by the first zone but not the second
            // decides. With flags 0x2 and 0x1, bit 0x1 is absent from the first zone and is passed
            // over, then 0x2 gives true.
            for (uint32_t flag : {0x1u, 0x2u, 0x4u})
                if ((za->flags & flag) != 0 && (zb->flags & flag) == 0)
                    return true;
            // Bit 0x40 counts only when the loop found nothing, and the second zone's is looked at
            // first: if both have it the answer is false. This return leaves the whole method, so
            // a test added after this block would be skipped.
            if ((zb->flags & 0x40u) != 0)
                return false;
            if ((za->flags & 0x40u) != 0)
                return true;
        }
    }
    return false;
}

// ---- the head policy ----

void IDifficultTask::UpdateHeadPolicy(uint32_t dwDefaultPolicy)
{
    // The upper 16 bits of a policy name its group and the lower 16 the choice within it. The test
    // is repeated below as a condition, so a policy of another group is refused even if the
    // assertion lets execution go on.
    VESK_ASSERT_TEXT(((dwDefaultPolicy & 0xFFFF0000) >> 16) == BaseNPC::HEAD_POLICY,
                     "((dwDefaultPolicy & 0xFFFF0000) >> 16) == BaseNPC::HEAD_POLICY");
    if (m_Parent == nullptr || ((dwDefaultPolicy & 0xFFFF0000u) >> 16) != BaseNPC::HEAD_POLICY)
        return;
    if (m_HeadPolicyTimer.IsActive() && m_HeadPolicyTimer.GetTime() <= HEAD_POLICY_INTERVAL)
        return;
    const EnemyInformation* enemy = m_Parent->GetCurrentEnemyInfo();
    if (enemy == nullptr)
        return;

    // A remembered sound takes the head only if no risk point is remembered, the actor is awake
    // and neither of the two enemy policies holds the head already.
    if (BestOfKind(m_Parent, MEMORY_RISK_POINT) == nullptr &&
        (m_Parent->GetActorFlags() & Actor::F_SLEEPING) == 0 &&
        !m_Parent->IsPolicy(BaseNPC::HEAD_POLICY_FROM_ENEMY) &&
        !m_Parent->IsPolicy(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS))
    {
        const MemoryObject* sound = BestOfKind(m_Parent, MEMORY_SOUND);
        if (sound != nullptr)
        {
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
            const MemoryObjectData& data = sound->GetData();
            const Object* entity = sound->GetEntity();
            // The sound's own stored position comes first, then that of the object behind it. The
            // actor's own position is the last resort, so the head target is always set together
            // with the policy.
            const Vector3 at = data.m_Positions.Size() > 0 ? data.m_Positions[0]
                               : entity != nullptr         ? entity->GetPositionRef()
                                                           : m_Parent->GetPositionRef();
            m_Parent->SetHeadTargetPosition(at);
            return;
        }
    }

    // The position flag must be set without its THINK counterpart, and the enemy must be missed
    // without the missed info flag. All four conditions together let the head follow an enemy who
    // is not in sight.
    const uint32_t flags = enemy->GetFlags();
    const bool lostTrack = (flags & EnemyInformation::F_KNOW_POSITION) != 0 &&
                           (flags & EnemyInformation::F_KNOW_POSITION_THINK) == 0 &&
                           (flags & EnemyInformation::F_MISSED) != 0 &&
                           (flags & EnemyInformation::F_MISSED_INFO) == 0;
    Player* player = enemy->GetPlayer();
    if ((lostTrack || (flags & EnemyInformation::F_SEE) != 0) && player != nullptr)
    {
        Vector3 toEnemy = player->GetPositionRef() - m_Parent->GetPositionRef();
        // Height is removed from both vectors, so distance and angle are measured on the ground
        // plane.
        toEnemy.y = 0.0f;
        const float distance = toEnemy.GetLength();
        // An enemy on the same spot has no direction and would cause a division by zero below, so
        // the current policy is kept.
        if (distance <= 1e-6f)
            return;
        Vector3 facing = m_Parent->GetDirection();
        facing.y = 0.0f;
        const float facingLength = facing.GetLength();
        float angle = 0.0f;
        // A facing without horizontal length leaves the angle at 0, which counts as straight
        // ahead.
        if (facingLength > 1e-6f)
        {
            float cosine = (toEnemy.x * facing.x + toEnemy.z * facing.z) / (distance * facingLength);
            // Rounding can push the quotient slightly past 1 or -1, where acos returns NaN and the
            // angle test below would fail.
            cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
            angle = std::acos(cosine);
        }
        // Either condition is enough. At distance 30 an enemy directly to the side is at about
        // 1.57 radians and passes; one directly behind is at about 3.14 and gets the default
        // policy, but would pass at distance 19.
        if (distance < HEAD_NEAR_DISTANCE || angle < HEAD_NEAR_ANGLE)
        {
            Manager* manager = m_Parent->GetManager();
            // If neither branch applies, the policy stays as it was, because the return below also
            // skips the default.
            if (m_Parent->GetWatchActor() != nullptr)
                m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY_SEE_ONLY);
            else if (manager != nullptr && manager->GetActivePlayer() != nullptr &&
                     manager->GetActivePlayer() == m_Parent->GetEnemyPlayer())
                m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
            return;
        }
    }
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, dwDefaultPolicy);
}

// ---- the hit-defence animation ----

void IDifficultTask::PlayHitDefend(int32_t animId)
{
    if (m_Parent == nullptr)
        return;
    BaseNPC::EventTransition transition;
    // The animation graph's own transition is preferred; the custom animation command is the
    // fallback for a body without one.
    if (m_Parent->FindEventTransition("HTDF", &transition))
    {
        m_Parent->SendAnimationEvent("HTDF");
        return;
    }
    char command[1024];
    std::snprintf(command, sizeof(command), "ANIMATION_BOX_HITDEFEND : animId = %d", animId);
    m_Parent->DoCustomAnimation(command);
}

// ---- the save record ----

bool IDifficultTask::Save(ISave* stream)
{
    if (stream == nullptr)
        return false;
    SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, TASK_DATA_VERSION, 0))
        return false;
    // The order of the fields is the record's format: Load reads them in exactly this sequence, so
    // a field added or moved here must be matched there.
    pass.Save(m_RequestCounter);
    pass.Save(m_TaskId);
    pass.Save(m_Position);
    pass.Save(m_Direction);
    Actor* parent = m_Parent;
    pass.Save(utility::ActorRef{&parent});
    pass.Save(m_HeadPolicyTimer);
    // The fear timer exists only after a first fright, so a flag goes ahead of it and tells Load
    // whether a timer follows.
    const bool hasFear = m_FearTimer != nullptr;
    pass.Save(hasFear);
    if (hasFear)
        pass.Save(*m_FearTimer);
    pass.Save(m_PlayerChangeTimer);
    return !pass.HasError();
}

bool IDifficultTask::Load(ILoad* stream)
{
    if (stream == nullptr)
        return false;
    SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, TASK_DATA_VERSION, 0))
        return false;
    pass.Load(m_RequestCounter);
    pass.Load(m_TaskId);
    // The point is read into a local and copied only after the checks, so a failed read or a NaN
    // coordinate does not reach m_Position.
    Vector3 position = m_Position;
    pass.Load(position);
    if (!pass.HasError() && !IsFinite(position))
        pass.SetError("Loaded object is incorrect");
    if (!pass.HasError())
        m_Position = position;
    pass.Load(m_Direction);
    // The record names the actor it was saved with: a task holds only its own actor's record (one
    // naming another actor would drive him from this actor's schedule, one naming none nobody).
    Actor* parent = nullptr;
    utility::ActorRef parentItem{&parent};
    pass.Load(parentItem);
    if (!pass.HasError() && parent != m_Parent)
        pass.SetError("Loaded object is incorrect");
    pass.Load(m_HeadPolicyTimer);
    bool hasFear = false;
    pass.Load(hasFear);
    // The flag is acted on only if no error has occurred so far, and a timer the task already has
    // is reused instead of being allocated again.
    if (hasFear && !pass.HasError())
    {
        if (m_FearTimer == nullptr)
            m_FearTimer = utility::new_dynamic<utility::Timer>();
        if (m_FearTimer == nullptr)
            pass.SetError("Custom load error");
        else
            pass.Load(*m_FearTimer);
    }
    pass.Load(m_PlayerChangeTimer);
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
