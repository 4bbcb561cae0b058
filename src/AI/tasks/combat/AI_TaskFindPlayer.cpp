// The find-player task: the first try, looking around, search anchors and the tactical search.
#include "AI/tasks/combat/AI_TaskFindPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Listed in the order of the enum, which starts at STATE_FIRST_TRY = 3. GetStateName subtracts
// that start, so state 5 reads entry 2, "STATE_ELLIPSE_FINDING". A new state has to be added at
// the same place in both.
const char* const kStateNames[] = {"STATE_FIRST_TRY", "STATE_LOOK_AROUND", "STATE_ELLIPSE_FINDING",
                                   "STATE_THINKING", "STATE_USE_ANCHOR"};

const Vector3 kUp(0.0f, 1.0f, 0.0f);

// Random spots near the waypoints of the first try's target and of an ellipse point.
constexpr float FIRST_TRY_NOISE = 40.0f;
constexpr float ELLIPSE_NOISE = 20.0f;
// Walking is enough for a near first-try target when nothing is alarming.
constexpr float FIRST_TRY_RUN_DISTANCE = 60.0f;
// An alarmed guard still walks to an ellipse point nearer than this along the path.
constexpr float ELLIPSE_WALK_LENGTH = 100.0f;

// The tactical search region and its parameters.
constexpr float FIELD_HALF_SIZE = 200.0f;
// The radius and weight are given to the field twice, for the fix point and for the empiric point,
// both of which lie on the search point.
constexpr float FIX_POINT_RADIUS = 350.0f;
constexpr float FIX_POINT_WEIGHT = 0.5f;
struct QueryDistances
{
    // Two ranges handed unchanged to RequestPointQuery. Their upper ends stay below
    // FIELD_HALF_SIZE (at most 180 against 200), so the locked box around the actor covers them.
    float minDistance, maxDistance, minRoot, maxRoot;
};
constexpr QueryDistances kRoomQuery{40.0f, 80.0f, 40.0f, 100.0f};
constexpr QueryDistances kOutdoorQuery{50.0f, 160.0f, 60.0f, 180.0f};

// Anchors are searched in the box of the radius around the actor, this high.
constexpr float ANCHOR_ROOM_TEST_HEIGHT = 5.0f;

// Save and Load both pass this to Begin, and Serialize has no branches for older layouts, so a
// change of the record's layout concerns this number too.
constexpr uint16_t DATA_VERSION = 0x1000;

constexpr uint32_t FieldBit(uint32_t id)
{
    // The id has to be below 32, as a larger shift is undefined.
    return 1u << id;
}

// The point's 16-byte record: the flag byte, three bytes of padding, x, y, z.
void SerializePoint(utility::SerializerEx& pass, OptionalVector3& point)
{
    // Zeroed first, so the three padding bytes are written as zeros and equal points give equal
    // records.
    utility::RawRecord<16> raw{};
    if (pass.IsSaving())
    {
        // The flag takes byte 0 and the three floats take bytes 4 to 15, which fills the 16 bytes
        // exactly.
        raw.bytes[0] = point.bInit ? 1 : 0;
        std::memcpy(raw.bytes + 4, &point.v, 12);
        pass.Save(raw);
        return;
    }
    pass.Load(raw);
    // After a failed read the point keeps its former value.
    if (pass.HasError())
        return;
    point.bInit = raw.bytes[0] != 0;
    std::memcpy(&point.v, raw.bytes + 4, 12);
    // The coordinates are tested even when the flag says the point is unset. By then the point has
    // been overwritten, so the caller has to go by the pass's error and not by the point.
    if (!std::isfinite(point.v.x) || !std::isfinite(point.v.y) || !std::isfinite(point.v.z))
        pass.SetError("Bad search point");
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskFindPlayer, TaskFindPlayer::POOL_SIZE)

IBaseTaskData* NewTaskFindPlayer(Actor* actor, TaskDeclaration* declaration)
{
    return TaskFindPlayer::NewTask(actor, declaration);
}

TaskFindPlayer::TaskFindPlayer(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
    if (declaration == nullptr)
        return;
    // A flag the declaration does not name keeps its default. The flags start as 0x4 | 0x8 = 0xC;
    // "StopOnSeePlayer" given as false leaves 0x8.
    auto ReadFlag = [this, declaration](const char* name, uint32_t bit)
    {
        if (const bool* value = declaration->FindCustomBool(name))
            m_Flags = *value ? (m_Flags | bit) : (m_Flags & ~bit);
    };
    ReadFlag("StopOnSeePlayer", F_STOP_ON_SEE_PLAYER);
    ReadFlag("UseFirstTryFind", F_USE_FIRST_TRY);
}

TaskFindPlayer::~TaskFindPlayer() = default;

// ---- helpers ----

EnemyInformation* TaskFindPlayer::GetInformation() const
{
    // The callers take null as "nothing known about the player" and choose a state that needs no
    // last location.
    if (m_Parent == nullptr || m_Player == nullptr)
        return nullptr;
    return m_Parent->GetEnemyInfo(m_Player->GetIndex());
}

float TaskFindPlayer::GetRunningTime()
{
    // The schedule entry's time, not the state's (which the state task answers).
    return IDifficultTask::GetActiveTime();
}

void TaskFindPlayer::Stand(uint32_t bodyPolicy, uint32_t headPolicy)
{
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    // Zero means "leave this policy alone". EnterLookAround and EnterThinking pass 0 for the body
    // because they turn it themselves afterwards.
    if (bodyPolicy != 0)
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, bodyPolicy);
    if (headPolicy != 0)
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, headPolicy);
}

void TaskFindPlayer::TurnBodyTo(float angle)
{
    // Only the body's policy and angle: the stand and head policies the state set stay.
    BaseNPC::PolicyStatus status;
    status.dwStatusKind = BaseNPC::STATUS_STAND;
    status.dwPolicyMask = 0;
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    status.fBodyAngle = angle;
    m_Parent->SetPolicyStatus(status);
}

void TaskFindPlayer::RememberInvestigated(const Vector3& point, float keepTime)
{
    BaseMemory* memory = m_Parent->GetMemory();
    // Without a memory the place is simply not recorded; the search goes on.
    if (memory == nullptr)
        return;
    BaseMemory::ObjectData data;
    data.m_Positions.PushBack(point);
    memory->Store(MEMORY_INVESTIGATED_POINT, &data, BaseMemory::STORE_SILENT, keepTime);
}

void TaskFindPlayer::SortUsedAnchors()
{
    // Ordered by address. std::less gives a total order even for pointers into unrelated objects,
    // which a plain < does not promise. HasUsed must compare in the same way.
    std::sort(m_UsedAnchors.Begin(), m_UsedAnchors.Begin() + m_UsedAnchors.Size(),
              [](const Anchor* a, const Anchor* b) { return std::less<const Anchor*>()(a, b); });
}

bool TaskFindPlayer::HasUsed(const Anchor* anchor) const
{
    const Anchor* const* begin = m_UsedAnchors.Begin();
    const Anchor* const* end = begin + m_UsedAnchors.Size();
    // Correct only while the list is sorted, so every change to m_UsedAnchors has to be followed
    // by SortUsedAnchors, as EnterUseAnchor and Serialize do.
    return std::binary_search(begin, end, anchor, std::less<const Anchor*>());
}

uint32_t TaskFindPlayer::FindAnchors(Anchor** out, uint32_t max)
{
    auto* anchors = FindComponent<AnchorManager>();
    if (anchors == nullptr || m_Parent == nullptr || max == 0)
        return 0;
    const Vector3& at = m_Parent->GetPositionRef();
    Anchor* found[MAX_ANCHORS];
    // The request is capped at MAX_ANCHORS because found has just that many slots, whatever the
    // caller asks for.
    const uint32_t count =
        anchors->FindAnchorsInRadius(at, IAnchor::F_USE_IN_FIND, found, std::min(max, MAX_ANCHORS), ANCHOR_RADIUS, true);
    // Room -1 means the actor stands in no room; the room test below is then skipped and the world
    // is not looked up.
    const int32_t room = m_Parent->GetRoom();
    auto* world = room != -1 ? FindComponent<WorldWrapper>() : nullptr;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Anchor* anchor = found[i];
        if (anchor == nullptr || HasUsed(anchor))
            continue;
        // The test point is lifted 5 units above the anchor. If the actor is in a room but there
        // is no world to ask, every anchor is rejected.
        if (room != -1 && (world == nullptr || !world->IsInRoom(room, anchor->GetPosition() + kUp * ANCHOR_ROOM_TEST_HEIGHT)))
            continue;
        // The list is compacted in place. kept never passes i, so no unread entry is overwritten:
        // with {used, B, C}, B moves to slot 0 and C to slot 1, and kept ends at 2.
        found[kept++] = anchor;
    }
    // Straight-line distance, not path length. The stable sort keeps the manager's order between
    // anchors equally far away.
    std::stable_sort(found, found + kept,
                     [&at](const Anchor* a, const Anchor* b)
                     { return (a->GetPosition() - at).GetLength() < (b->GetPosition() - at).GetLength(); });
    std::copy(found, found + kept, out);
    return kept;
}

bool TaskFindPlayer::HasAnchor()
{
    Anchor* one = nullptr;
    return FindAnchors(&one, 1) > 0;
}

// ---- the common operations ----

void TaskFindPlayer::Init()
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "npc != NULL");
    if (m_Parent != nullptr)
    {
        // This marks an enemy who was in the guard zone but whose form is not known. The flag is
        // used in EnterThinking, where it picks the animation.
        const EnemyInformation* watched = m_Parent->GetCurrentEnemyInfo();
        if (watched != nullptr && watched->HasFlag(EnemyInformation::F_WAS_AT_GUARD_ZONE) &&
            !watched->HasFlag(EnemyInformation::F_KNOW_FORM))
            m_Flags |= F_BAD_BOY;
        // The searched player is taken once, here. The later states work with m_Player and do not
        // ask the actor for his enemy again.
        m_Player = m_Parent->GetEnemyPlayer();
    }
    StateTask::Init();
}

bool TaskFindPlayer::CheckPlayerChange(IPlayer* from, IPlayer* to)
{
    VESK_ASSERT_TEXT(from != nullptr, "src != NULL");
    VESK_ASSERT_TEXT(to != nullptr, "dst != NULL");
    auto* src = dynamic_cast<Player*>(from);
    auto* dst = dynamic_cast<Player*>(to);
    // Anything that is not a Player on both sides refuses the change, as does a missing record on
    // either of them below.
    if (src == nullptr || dst == nullptr || m_Parent == nullptr)
        return false;
    const EnemyInformation* a = m_Parent->GetEnemyInfo(src->GetIndex());
    const EnemyInformation* b = m_Parent->GetEnemyInfo(dst->GetIndex());
    if (a == nullptr || b == nullptr)
        return false;
    if (m_Player == nullptr)
        return true;
    // A player whose form is known takes precedence over one whose form is not, whoever is being
    // searched for at the moment.
    if (b->HasFlag(EnemyInformation::F_KNOW_FORM) && !a->HasFlag(EnemyInformation::F_KNOW_FORM))
        return true;
    if (!a->HasFlag(EnemyInformation::F_KNOW_FORM | EnemyInformation::F_WAS_AT_GUARD_ZONE) &&
        b->HasFlag(EnemyInformation::F_WAS_AT_GUARD_ZONE))
        return true;
    // With no precedence either way, the change is accepted only if it leads away from the player
    // this task is searching for. The method just answers; m_Player stays as it is.
    return src == m_Player;
}

void TaskFindPlayer::OnQueryResult(const QueryResult* result)
{
    if (result == nullptr || m_Parent == nullptr)
        return;
    // An anchor action's own query goes to the action layer.
    if (ActionsRun())
    {
        ActionTask::OnQueryResult(result);
        return;
    }
    // The task itself sends one kind of query, the point query of EnterEllipseFinding, so a result
    // that does not belong to an action is read as that query's answer.
    const auto* answer = reinterpret_cast<const TacticalService::Result*>(result);
    // No point left to search is a normal end of the task, not a failure.
    if (!answer->found)
    {
        TaskOver();
        return;
    }
    // Starts at zero so that without a navigation service the path goes to the answered point
    // itself.
    Vector3 offset(0.0f, 0.0f, 0.0f);
    if (auto* navigate = FindComponent<NavigateService>())
        navigate->GetRandomPointNearWayPoint(offset, answer->point, ELLIPSE_NOISE, nullptr);
    FindPath(answer->point + offset, 0, nullptr);
}

// ---- the states ----

const char* TaskFindPlayer::GetStateName(int32_t state)
{
    if (state >= STATE_FIRST_TRY && state <= STATE_USE_ANCHOR)
        return kStateNames[state - STATE_FIRST_TRY];
    return StateTask::GetStateName(state);
}

void TaskFindPlayer::OnRestoreParent()
{
    // Gives back the walk mode that OnStateSetPath switches off for the run of the first try.
    if (m_Parent != nullptr)
        m_Parent->SetMode(BaseNPC::MODE_WALK_ON_PATH_END, true);
}

void TaskFindPlayer::LeaveState(int32_t state, float /*stateTime*/, bool flag)
{
    // Looking around always uses up the first try, while leaving STATE_FIRST_TRY does so here only
    // when the flag is set. Once it is used up, the idle state goes to anchors or the ellipse
    // search instead.
    if ((state == STATE_FIRST_TRY && flag) || state == STATE_LOOK_AROUND)
        m_Flags |= F_FIRST_TRY_USED;
}

int32_t TaskFindPlayer::SelectNextState(int32_t state, float stateTime)
{
    const EnemyInformation* info = GetInformation();
    VESK_ASSERT_TEXT(info != nullptr || m_Player == nullptr, "info != NULL");
    const bool stopOnSight = (m_Flags & F_STOP_ON_SEE_PLAYER) != 0;
    const bool sees = info != nullptr && info->HasFlag(EnemyInformation::F_SEE);
    switch (state)
    {
    case STATE_IDLE:
    {
        // The time limit is tested in the idle state and on arrival at an ellipse point, so a walk
        // already under way is finished first.
        if (GetRunningTime() > SEARCH_TIME)
            return STATE_EXIT;
        // From idle, sight leads to thinking only while the player's form is unknown. The
        // look-around and ellipse states below do not ask about the form.
        if (stopOnSight && sees && !info->HasFlag(EnemyInformation::F_KNOW_FORM))
            return STATE_THINKING;
        const bool known = info != nullptr && info->GetLastEnemyLocation().IsSet();
        if ((m_Flags & F_FIRST_TRY_USED) != 0 || (m_Flags & F_USE_FIRST_TRY) == 0 || !known)
            return HasAnchor() ? STATE_USE_ANCHOR : STATE_ELLIPSE_FINDING;
        // info cannot be null here, since known is true only with a record. A last location 25
        // units away gives STATE_FIRST_TRY, one 6 units away gives STATE_LOOK_AROUND.
        return npcmove::AIDistance(m_Parent->GetPositionRef(), info->GetLastEnemyLocation().v) > FIRST_TRY_DISTANCE
                   ? STATE_FIRST_TRY
                   : STATE_LOOK_AROUND;
    }
    case STATE_LOOK_AROUND:
        if (stopOnSight && sees)
            return STATE_THINKING;
        return stateTime > LOOK_AROUND_TIME ? STATE_ELLIPSE_FINDING : state;
    case STATE_ELLIPSE_FINDING:
        if (stopOnSight && sees)
            return STATE_THINKING;
        // Anchors come before the tactical search, so one that becomes usable while he waits or
        // walks interrupts the ellipse state.
        if (HasAnchor())
            return STATE_USE_ANCHOR;
        // A known position sends him back to the first try even when F_FIRST_TRY_USED is set; that
        // flag is consulted in the idle state alone.
        if (info != nullptr && info->HasFlag(EnemyInformation::F_KNOW_POSITION))
            return STATE_FIRST_TRY;
        return state;
    case STATE_THINKING:
        return stateTime > THINKING_TIME ? STATE_EXIT : state;
    // The first try and the use of an anchor are not left by this choice. The first try ends
    // through its path or the end of its move.
    default:
        return state;
    }
}

void TaskFindPlayer::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    switch (state)
    {
    case STATE_IDLE:
        Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING, BaseNPC::HEAD_POLICY_DEFAULT);
        break;
    case STATE_FIRST_TRY:
        EnterFirstTry();
        break;
    case STATE_LOOK_AROUND:
        EnterLookAround();
        break;
    case STATE_ELLIPSE_FINDING:
        EnterEllipseFinding();
        break;
    case STATE_THINKING:
        EnterThinking();
        break;
    case STATE_USE_ANCHOR:
        EnterUseAnchor();
        break;
    default:
        break;
    }
}

void TaskFindPlayer::EnterFirstTry()
{
    m_Flags |= F_FIRST_TRY_USED;
    const EnemyInformation* info = GetInformation();
    if (info == nullptr)
    {
        // Return straight after the change of state, or the rest of this method would overwrite
        // the policies the new state has just set.
        SetState(STATE_ELLIPSE_FINDING, false);
        return;
    }
    // Kept as a member because EnterEllipseFinding later centres its fix and empiric points on it.
    m_SearchPoint = info->GetLastEnemyLocation();
    if (!m_SearchPoint.IsSet())
    {
        SetState(STATE_ELLIPSE_FINDING, false);
        return;
    }
    auto* navigate = FindComponent<NavigateService>();
    Vector3 reachable;
    // The last known location need not be a place he can walk to, so the path starts from the
    // reachable point given for it, shifted by the random offset.
    if (navigate != nullptr && navigate->GetReachablePoint(m_SearchPoint.v, false, reachable))
    {
        Vector3 offset(0.0f, 0.0f, 0.0f);
        navigate->GetRandomPointNearWayPoint(offset, reachable, FIRST_TRY_NOISE, nullptr);
        FindPath(reachable + offset, 0, nullptr);
    }
    else
    {
        TaskFailed();
    }
    Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING, BaseNPC::HEAD_POLICY_FROM_TARGET);
    // He looks at the remembered place, raised by 18 units, not at the shifted walking target.
    // This holds until the path arrives and OnStateSetPath changes the head policy.
    m_Parent->SetHeadTargetPosition(m_SearchPoint.v + kUp * 18.0f);
}

void TaskFindPlayer::EnterLookAround()
{
    Stand(0, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
    m_Parent->SetHeadParameter(0);
    const EnemyInformation* info = GetInformation();
    if (info == nullptr)
    {
        SetState(STATE_ELLIPSE_FINDING, false);
        return;
    }
    const OptionalVector3& last = info->GetLastEnemyLocation();
    if (!last.IsSet())
    {
        // With no last location there is nothing to turn to, so he looks around facing the way he
        // stands.
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        return;
    }
    if (info->HasFlag(EnemyInformation::F_KNOW_POSITION | EnemyInformation::F_MISSED))
        m_SearchPoint = last;
    // Without a search point taken over (the position is known but neither current nor missed)
    // the guard still turns to where the player was last seen.
    const Vector3& target = m_SearchPoint.IsSet() ? m_SearchPoint.v : last.v;
    Vector3 to = target - m_Parent->GetPositionRef();
    to.y = 0.0f;
    // The lower bound prevents a division by zero when he stands on the spot itself. An offset of
    // (3, 0, 4) has length 5 and gives the direction (0.6, 0, 0.8).
    const float length = std::max(std::sqrt(to.x * to.x + to.z * to.z), 0.000001f);
    TurnBodyTo(utility::Angle(to * (1.0f / length)).Get());
}

void TaskFindPlayer::EnterEllipseFinding()
{
    auto* field = FindComponent<TacticalField>();
    auto* service = FindComponent<TacticalService>();
    Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
    m_Parent->SetHeadParameter(0);
    // Without the field or the service he just stands here; SelectNextState can still move him on
    // to an anchor, a known position or thinking.
    if (field == nullptr || service == nullptr)
        return;
    const Vector3& at = m_Parent->GetPositionRef();
    const int32_t room = m_Parent->GetRoom();
    VESK_ASSERT_TEXT(room != 0, "roomId != 0");
    const QueryDistances& d = room == -1 ? kOutdoorQuery : kRoomQuery;
    {
        TacticalField::UnlockScope scope(field);
        uint32_t mask = FieldBit(TacticalField::FIELD_NEAR_ACTORS) | FieldBit(TacticalField::FIELD_INVESTIGATED_POINTS);
        // The empiric field is requested only with a search point, because the point it works from
        // is set under the same condition below.
        if (m_SearchPoint.IsSet())
            mask |= FieldBit(TacticalField::FIELD_DISTANCE_EMPIRIC);
        const Vector3 half(FIELD_HALF_SIZE, FIELD_HALF_SIZE, FIELD_HALF_SIZE);
        // A cube of 400 units a side centred on the actor. The points are set and the query is
        // requested between this lock and the unlock.
        field->Lock(m_Parent, Box3{at - half, at + half}, mask);
        if (m_SearchPoint.IsSet())
        {
            field->SetFixPoint(m_SearchPoint.v, FIX_POINT_RADIUS, FIX_POINT_WEIGHT);
            field->SetEmpiricPoint(m_SearchPoint.v, FIX_POINT_RADIUS, FIX_POINT_WEIGHT);
        }
        // Only a request: the answer comes to OnQueryResult, which asks for a path, and
        // OnStateSetPath then starts the walk.
        service->RequestPointQuery(m_Parent, GetUid(), at, d.minDistance, d.maxDistance, d.minRoot, d.maxRoot, field,
                                   nullptr);
        field->Unlock();
    }
}

void TaskFindPlayer::EnterThinking()
{
    Stand(0, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    if (m_Player == nullptr)
    {
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        return;
    }
    // This uses the player's actual position, not the last known one as the look-around does.
    Vector3 to = m_Player->GetPositionRef() - m_Parent->GetPositionRef();
    const float length = to.GetLength();
    // When both stand on the same spot the vector stays as it is and is not divided by zero.
    if (length > 0.000001f)
        to = to * (1.0f / length);
    TurnBodyTo(utility::Angle(to).Get());
    // Without a declaration, or without the named entry, no animation plays; the state still lasts
    // its THINKING_TIME.
    const char* animation = m_Declaration == nullptr ? nullptr
                            : (m_Flags & F_BAD_BOY) != 0
                                ? m_Declaration->FindCustomString("BadBoyAnimationName")
                                : m_Declaration->FindCustomString("ThinkAnimationName");
    if (animation != nullptr)
        m_Parent->DoCustomAnimation(animation);
}

void TaskFindPlayer::EnterUseAnchor()
{
    Anchor* found[MAX_ANCHORS];
    // The search is repeated because the choice of this state kept no anchor. If none is found
    // now, idle decides afresh.
    if (FindAnchors(found, MAX_ANCHORS) == 0)
    {
        SetState(STATE_IDLE, false);
        return;
    }
    Anchor* anchor = found[0];
    AddAnchorActions(anchor, -1, -1);
    // Marked as used on entry, not on completion, so an anchor whose use is broken off is not
    // chosen again by this task.
    m_UsedAnchors.PushBack(anchor);
    RememberInvestigated(anchor->GetPosition(), ANCHOR_POINT_TIME);
    // The new anchor was put at the end, and HasUsed needs the list in order before the next
    // search.
    SortUsedAnchors();
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
}

void TaskFindPlayer::OnStateSetPath(int32_t state, IPath* path)
{
    if (m_Parent == nullptr)
        return;
    if (state != STATE_FIRST_TRY && state != STATE_ELLIPSE_FINDING)
        return;
    if (path == nullptr)
    {
        // A first try without a path fails the whole task. An ellipse point without one only leads
        // back to idle, which checks the time and chooses again.
        if (state == STATE_FIRST_TRY)
            TaskFailed();
        else
            SetState(STATE_IDLE, false);
        return;
    }
    m_Parent->SetStatusKind(BaseNPC::STATUS_MOVE);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    m_Parent->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
    m_Parent->SetHeadParameter(0);
    if (state == STATE_FIRST_TRY)
    {
        // A path without a finish counts as distance 0, so only his attention can then make him
        // run.
        const Vector3& finish = path->m_vFinish != nullptr ? *path->m_vFinish : m_Parent->GetPositionRef();
        // Straight-line distance to the finish: 70 units makes him run, 40 lets him walk if he is
        // relaxed. In any other attention he runs at once.
        if (npcmove::AIDistance(finish, m_Parent->GetPositionRef()) > FIRST_TRY_RUN_DISTANCE ||
            m_Parent->GetAttention() != BaseNPC::ATTENTION_RELAX)
            m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
        m_Parent->SetPath(path);
        m_Parent->SetMode(BaseNPC::MODE_WALK_ON_PATH_END, false);
        return;
    }
    m_Parent->SetPath(path);
    if (m_Parent->GetAttention() == BaseNPC::ATTENTION_ALARM)
        m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    // Has to come after the alarm test, as it overrides it: an alarmed guard walks a path of 80
    // units and runs one of 150.
    if (path->m_fLength < ELLIPSE_WALK_LENGTH)
        m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
}

void TaskFindPlayer::OnStateMoveEnd(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    switch (state)
    {
    case STATE_FIRST_TRY:
        SetState(HasAnchor() ? STATE_USE_ANCHOR : STATE_LOOK_AROUND, true);
        break;
    case STATE_LOOK_AROUND:
        break;
    case STATE_ELLIPSE_FINDING:
        // Arrivals can lead from one ellipse point to the next without passing through idle, so
        // the limit is tested here as well.
        if (GetRunningTime() > SEARCH_TIME)
        {
            TaskOver();
            return;
        }
        if (HasAnchor())
        {
            SetState(STATE_USE_ANCHOR, true);
        }
        else
        {
            // The same state is entered again on purpose: entering it is what sends the next point
            // query.
            SetState(STATE_ELLIPSE_FINDING, true);
            m_Parent->HandleVoice(VOICE_SEARCH_ON, nullptr, static_cast<const char*>(nullptr), false);
        }
        break;
    default:
        return;
    }
    // Reached for the first try, the look-around and an ellipse point; the time-out and the other
    // states have returned before. The place is kept for 20 seconds.
    RememberInvestigated(m_Parent->GetPositionRef(), ARRIVAL_POINT_TIME);
}

// ---- the record ----

bool TaskFindPlayer::Serialize(utility::SerializerEx& pass)
{
    uint32_t count = m_UsedAnchors.Size();
    pass.Serialize(count);
    if (pass.IsLoading())
    {
        // Tested before the list is cleared, so an unreadable count leaves the used anchors as
        // they were.
        if (pass.HasError())
            return false;
        m_UsedAnchors.Clear();
        // Every anchor item takes at least its mark and payload: a count beyond the stream is
        // refused by the reads below, one item at a time.
        for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
        {
            BaseAnchor* base = nullptr;
            utility::AnchorIndexRef item{&base};
            pass.Load(item);
            // An item that resolves to nothing, or to something other than an anchor, is dropped,
            // so the list can end up shorter than the count.
            if (!pass.HasError() && base != nullptr && base->IsAnchor())
                m_UsedAnchors.PushBack(static_cast<Anchor*>(base));
        }
        // The order goes by address, and addresses differ between runs, so the saved order is of
        // no use.
        SortUsedAnchors();
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            BaseAnchor* base = m_UsedAnchors[i];
            utility::AnchorIndexRef item{&base};
            pass.Save(item);
        }
    }
    // From here one sequence serves both directions; the order of point, flags and player is the
    // record's layout.
    SerializePoint(pass, m_SearchPoint);
    pass.Serialize(m_Flags);
    utility::PlayerRef player{&m_Player};
    pass.Serialize(player);
    return !pass.HasError();
}

bool TaskFindPlayer::Save(ISave* stream)
{
    // The base class's record comes first in the stream, and Load reads it first for the same
    // reason.
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return Serialize(pass);
}

bool TaskFindPlayer::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    return Serialize(pass);
}

} // namespace Vesk::kavrel::ai
