// The patrol task: its parameters, the commander and the order, the choice of the next state and
// what each state does on entering, while it lasts and on leaving; anchors on the way, phrases.
#include "AI/tasks/routine/AI_TaskPatrol.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/foundation/ai_common.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

VESK_IMPL_TASK_CLASS(TaskPatrol, TaskPatrol::POOL_SIZE)

IBaseTaskData* NewTaskPatrol(Actor* actor, TaskDeclaration* declaration)
{
    return TaskPatrol::NewTask(actor, declaration);
}

namespace
{
// The navigation test of a point to stand at and of a straight way.
constexpr uint32_t STAND_TEST = 61;
// Farther than this (in three dimensions) is always far.
constexpr float FAR_ALWAYS = 100.0f;
// Within these a point is near: with the commander test, without it.
constexpr float NEAR_COMMANDER_TEST = 100.0f;
constexpr float NEAR_PATH_TEST = 10.0f;
// A point this near but across the border of the outdoors counts as far for a follower.
constexpr float NEAR_OTHER_ROOM = 25.0f;
// A commander at an anchor this near keeps the follower idle.
constexpr float COMMANDER_ANCHOR_NEAR = 40.0f;
// A follower farther than this from its follow point asks the commander to wait.
constexpr float FOLLOW_POINT_LAG = 20.0f;
// A commander nearer than this is followed at the walk.
constexpr float COMMANDER_WALK_NEAR = 20.0f;
// An arrival longer than this is run when the guard has no commander.
constexpr float ARRIVE_RUN_LENGTH = 50.0f;
// The NPC's dead bit, which makes a commander invalid.
constexpr uint16_t COMMANDER_GONE = BaseNPC::AS_DEAD;
// The character's state bits under which the declaration's walk and wait animations are not
// handed to the NPC: a custom animation, an item or a carried body in the hands.
constexpr uint16_t CUSTOM_WALK_BLOCKED = BaseNPC::AS_CUSTOM_ANIMATION | BaseNPC::AS_HOLDS_ITEM | BaseNPC::AS_CARRIES_CHILD;
// The posture value (the gait the character mirrors) of a commander who stands still: a chained
// follower ahead of his place waits for him. It is the gait, not the character's stand type.
constexpr uint8_t POSTURE_STOPPED = BaseNPC::GAIT_STANDING;

// Scales Rand() by 32767, so a draw of 0 gives 0.0 and a draw of 32767 gives 1.0, with both ends
// included.
float Uniform()
{
    return float(Rand()) / 32767.0f;
}

// A key that is present but holds another type counts as missing, so callers never read a value
// through the wrong getter.
const utility::VariantTableParams::Node* FindTyped(const utility::VariantTableParams* params, const char* key,
                                                    int32_t type)
{
    const utility::VariantTableParams::Node* node = params->Find(key);
    return node != nullptr && node->value.Type == type ? node : nullptr;
}

// The schedule is tested for null and for emptiness before the current task is asked for. The
// result is also null when the current task is not a StateTask, so callers test it before reading
// the state.
StateTask* CurrentStateTask(Actor* actor)
{
    if (actor == nullptr || actor->GetTaskSchedule() == nullptr || actor->GetTaskSchedule()->IsEmpty())
        return nullptr;
    return dynamic_cast<StateTask*>(actor->GetCurrentTask());
}

// Looks the component up by the class id of T in the actor's manager. A null actor, or a component
// that is not a T, gives null, and the callers treat that as the service being absent.
template <class T> T* ComponentOf(Actor* actor)
{
    return actor != nullptr ? dynamic_cast<T*>(GetComponentAt(actor->GetManager(), T::ClassId)) : nullptr;
}
} // namespace

// ---- construction ----

TaskPatrol::TaskPatrol(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, true, THINK_INTERVAL)
{
    // Drawn once for each guard, between 7 and 11, so guards created together get different
    // intervals. PhraseTick spreads every single pause further around this value.
    m_fPhraseInterval = 7.0f + 4.0f * Uniform();
}

TaskPatrol::~TaskPatrol()
{
    // Gives back the references taken in SetArrivePath and SetPatrolPath. Either path may be null
    // here, so this relies on Release accepting null.
    IPath::Release(m_ArrivePath);
    m_ArrivePath = nullptr;
    IPath::Release(m_PatrolPath);
    m_PatrolPath = nullptr;
}

// Gives the actor's current task only if its declaration marks it as a patrol. CanGoAside and
// MessageCommander use it to reach the patrol of another actor, whose schedule may be empty or may
// be running something else.
TaskPatrol* TaskPatrol::CurrentOf(Actor* actor)
{
    if (actor == nullptr || actor->GetTaskSchedule() == nullptr || actor->GetTaskSchedule()->IsEmpty())
        return nullptr;
    ITask* task = actor->GetCurrentTask();
    const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    if (declaration == nullptr || declaration->m_InternalTask != INT_TASK_PATROL)
        return nullptr;
    return dynamic_cast<TaskPatrol*>(task);
}

// The commander is held as a plain pointer with no reference taken. OnEvent clears it when that
// actor is destroyed.
void TaskPatrol::SetCommander(Actor* commander)
{
    // A guard is never his own commander: he would wait for himself for ever.
    m_Commander = commander != m_Parent ? commander : nullptr;
}

void TaskPatrol::SetPatrolPath(IPath* path)
{
    // The new path gets its reference before the old one is released. If the same path is set
    // again and this task holds the last reference, the other order would destroy the path and
    // then store it.
    if (path != nullptr)
        path->AddRef();
    IPath::Release(m_PatrolPath);
    m_PatrolPath = path;
}

void TaskPatrol::SetArrivePath(IPath* path)
{
    // The same order as in SetPatrolPath, for the same reason: the path passed in may be the one
    // already held.
    if (path != nullptr)
        path->AddRef();
    IPath::Release(m_ArrivePath);
    m_ArrivePath = path;
}

// ---- parameters ----

void TaskPatrol::ReadFlag(const utility::VariantTableParams* params, const char* key, uint32_t bit)
{
    // A missing key or one of another type clears the bit, so a flag read here does not keep the
    // value it had before.
    const utility::VariantTableParams::Node* node = FindTyped(params, key, utility::Variant::VARIANT_TYPE_BOOL);
    m_Flags = node != nullptr && node->value.GetBool() ? (m_Flags | bit) : (m_Flags & ~bit);
}

// The order of reading matters. "Follow" sets the commander, and both "LevelLocation" and "Order"
// take effect only when there is one. An unknown path name or commander id ends the reading with
// false, and the parameters after it stay unread.
bool TaskPatrol::ReadParams(const utility::VariantTableParams* params)
{
    VESK_ASSERT_TEXT(params != nullptr, "params != NULL");
    if (params == nullptr || !StateTask::ReadParams(params))
        return false;

    if (const auto* node = FindTyped(params, "Path", utility::Variant::VARIANT_TYPE_STRING))
    {
        // A null string is read as an empty one, and an empty name means that no path is given,
        // which is no error.
        const char* name = node->value.GetString() != nullptr ? node->value.GetString() : "";
        if (name[0] != '\0')
        {
            auto* paths = ComponentOf<PathManager>(m_Parent);
            IPath* path = paths != nullptr ? paths->CreateStaticPath(name) : nullptr;
            if (path == nullptr)
            {
                LogPrintf("Warning: there are no paths with name %s", name);
                return false;
            }
            const utility::Variant value = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_IPATH, path);
            SetParam("Path", &value);
        }
    }
    if (const auto* node = FindTyped(params, "Follow", utility::Variant::VARIANT_TYPE_STRING))
    {
        // As with the path, an empty id means that there is no commander to follow. Only an id
        // that is given but matches no actor makes the reading fail.
        const char* id = node->value.GetString() != nullptr ? node->value.GetString() : "";
        if (id[0] != '\0')
        {
            auto* actors = ComponentOf<ActorManager>(m_Parent);
            Actor* commander = actors != nullptr ? actors->FindActorById(StringToFourCC(id)) : nullptr;
            if (commander == nullptr)
            {
                LogWarning("WARNING: There is no ai actor with unique id <%s>", id);
                return false;
            }
            const utility::Variant value = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, commander);
            SetParam("Commander", &value);
        }
    }
    // An infinite pause would never be exceeded and a NaN compares false with everything, so
    // either would break the test that ends STATE_WAIT. Such a value is dropped and the former
    // pause stays.
    if (const auto* node = FindTyped(params, "Wait pause", utility::Variant::VARIANT_TYPE_FLOAT))
        if (std::isfinite(node->value.GetFloat()))
            m_fWaitPause = node->value.GetFloat();
    // Not read through ReadFlag: when this key is missing, the bit keeps its present value instead
    // of being cleared.
    if (const auto* node = FindTyped(params, "Patrol sounds", utility::Variant::VARIANT_TYPE_BOOL))
        m_Flags = node->value.GetBool() ? (m_Flags | F_PHRASES) : (m_Flags & ~F_PHRASES);
    ReadFlag(params, "Relax attention", F_RELAX_ATTENTION);

    // The fallback place is one unit straight ahead of the commander. Going through SetParam also
    // sets m_OrderSet and F_ORDER_GIVEN, so after a full reading Init and UpdateState no longer
    // work the order out from the commander's task.
    const utility::Variant forward = utility::Variant::MakeVector3(Vector3(0.0f, 0.0f, 1.0f));
    SetParam("Order", &forward);
    const auto* level = FindTyped(params, "LevelLocation", utility::Variant::VARIANT_TYPE_BOOL);
    if (level != nullptr && level->value.GetBool() && m_Commander != nullptr)
    {
        // Where the guard starts, seen from the commander: x to his side, z ahead of him.
        const Vector3 up(0.0f, 1.0f, 0.0f);
        // Projects the guard's offset on the commander's side and forward axes; the height is
        // dropped. With d = (0, 0, 1) the cross product is (1, 0, 0), so a guard standing at (3,
        // 0, -4) from the commander gets the order (3, 0, -4): 3 to the side and 4 behind.
        const Vector3& d = m_Commander->GetDirection();
        const Vector3 from = m_Position - m_Commander->GetPositionRef();
        const utility::Variant order = utility::Variant::MakeVector3(Vector3(up.Cross(d).Dot(from), 0.0f, d.Dot(from)));
        SetParam("Order", &order);
    }
    // Read after "LevelLocation", so an explicit order replaces the one measured from the starting
    // positions.
    if (const auto* node = FindTyped(params, "Order", utility::Variant::VARIANT_TYPE_VECTOR3))
        if (m_Commander != nullptr)
            SetParam("Order", &node->value);
    ReadFlag(params, "Limited follow", F_LIMITED_FOLLOW);
    ReadFlag(params, "Use walk", F_USE_WALK);
    ReadFlag(params, "Chain", F_CHAIN);
    ReadFlag(params, "Can use anchors", F_CAN_USE_ANCHORS);
    ReadFlag(params, "Use custom walk", F_USE_CUSTOM_WALK);
    return true;
}

// Names are compared without regard to case, and an unknown name is ignored. ReadParams sends its
// own values through here too, so the checks below hold for both ways in.
void TaskPatrol::SetParam(const char* name, const utility::Variant* value)
{
    if (name == nullptr || value == nullptr)
        return;
    if (strcasecmp(name, "Commander") == 0)
    {
        // A value of any type other than the two below leaves this null and so removes the
        // commander. An object that is not an Actor has the same effect, through the dynamic_cast.
        Actor* commander = nullptr;
        if (value->Type == utility::Variant::VARIANT_TYPE_ACTOR)
            commander = static_cast<Actor*>(value->GetPointer());
        else if (value->Type == utility::Variant::VARIANT_TYPE_OBJECT)
            commander = dynamic_cast<Actor*>(static_cast<Object*>(value->GetPointer()));
        SetCommander(commander);
    }
    else if (strcasecmp(name, "Order") == 0)
    {
        VESK_ASSERT_TEXT(value->Type == utility::Variant::VARIANT_TYPE_VECTOR3, "val->Type == VARIANT_TYPE_VECTOR3");
        if (value->Type != utility::Variant::VARIANT_TYPE_VECTOR3)
            return;
        const Vector3 order = value->GetVector3();
        // A broken offset would carry the follower off to nowhere: it is not taken.
        if (!std::isfinite(order.x) || !std::isfinite(order.y) || !std::isfinite(order.z))
            return;
        // Two marks are set together: m_OrderSet is what GetParam and StartFollowing ask for
        // before they use the offset, while F_ORDER_GIVEN stops Init and UpdateState from deriving
        // another one.
        m_Order = order;
        m_OrderSet = true;
        m_Flags |= F_ORDER_GIVEN;
    }
    else if (strcasecmp(name, "Path") == 0)
    {
        VESK_ASSERT_TEXT(value->Type == utility::Variant::VARIANT_TYPE_IPATH, "val->Type == VARIANT_TYPE_IPATH");
        IPath* path = value->Type == utility::Variant::VARIANT_TYPE_IPATH ? static_cast<IPath*>(value->GetPointer()) : nullptr;
        // A bad value does not leave the old path in use: it is dropped, and SelectNextState then
        // keeps the guard in his present state until a path is set.
        if (path == nullptr)
        {
            LogPrintf("ERROR: Bad patrol path for actor %s", m_Parent != nullptr ? m_Parent->GetLogName() : "");
            SetPatrolPath(nullptr);
            return;
        }
        // An arrival path led to the old patrol path, so it is dropped with it. The new path must
        // be stored before MovePatrolToNearest, which works on m_PatrolPath.
        SetPatrolPath(path);
        SetArrivePath(nullptr);
        MovePatrolToNearest();
    }
}

// The output is emptied first, so an unknown name or an order that was never set gives an empty
// variant. A missing commander or path gives a variant of its own type with a null pointer.
void TaskPatrol::GetParam(utility::Variant* out, const char* name)
{
    if (out == nullptr)
        return;
    *out = utility::Variant();
    if (name == nullptr)
        return;
    if (strcasecmp(name, "Commander") == 0)
        *out = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, m_Commander);
    else if (strcasecmp(name, "Order") == 0)
    {
        VESK_ASSERT_TEXT(m_OrderSet, "bInit != false");
        if (m_OrderSet)
            *out = utility::Variant::MakeVector3(m_Order);
    }
    else if (strcasecmp(name, "Path") == 0)
        *out = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_IPATH, m_PatrolPath);
}

// ---- the common operations ----

void TaskPatrol::Init()
{
    // The null test has to come first, because IsCommanderValid asserts on a missing commander. An
    // order already given is left as it is.
    if (m_Commander != nullptr && IsCommanderValid() && (m_Flags & F_ORDER_GIVEN) == 0)
        OrderFromCommanderTask();
    StateTask::Init();
}

bool TaskPatrol::IsDefault()
{
    return m_Parent != nullptr && m_Parent->GetAttention() == BaseNPC::ATTENTION_GUARDER &&
           m_Parent->GetAttentionSource() == SOURCE_TASK;
}

// With relaxed attention the default level is 0, whatever the base class would choose.
int32_t TaskPatrol::GetDefaultAttention()
{
    return (m_Flags & F_RELAX_ATTENTION) != 0 ? 0 : StateTask::GetDefaultAttention();
}

// The guard refuses to step aside in three cases: for his commander while both patrol, for a
// patrol follower who has him as commander, and for anybody while he walks the path, follows or
// uses an anchor under a commander on the same task. While arriving or waiting he still yields to
// a stranger.
bool TaskPatrol::CanGoAside(Actor* asker)
{
    if (m_Parent == nullptr)
        return true;
    const bool commanderPatrols = m_Commander != nullptr && IsCommanderValid() && SameTaskAsCommander();
    if (asker != nullptr && asker == m_Commander && commanderPatrols)
        return false;
    if (asker != nullptr && asker != m_Parent)
        if (TaskPatrol* other = CurrentOf(asker))
            if (other->m_Commander == m_Parent && asker->HasSameCurrentTask(m_Parent))
                return false;
    if ((m_State == STATE_PATROL_PATH || m_State == STATE_FOLLOW_COMMANDER || m_State == STATE_USE_ANCHOR) &&
        commanderPatrols)
        return false;
    return true;
}

const char* TaskPatrol::GetStateName(int32_t state)
{
    // Indexed by the state number, so the entries must stay in the order of the enumeration. The
    // leading null entries are never returned, since numbers below STATE_FIRST go to the base
    // class.
    static const char* const names[NUM_PATROL_STATES] = {nullptr,
                                                         nullptr,
                                                         nullptr,
                                                         "STATE_PATROL_PATH",
                                                         "STATE_ARRIVE",
                                                         "STATE_FOLLOW_COMMANDER",
                                                         "STATE_WAIT",
                                                         "STATE_USE_ANCHOR",
                                                         "STATE_LOOK_AROUND"};
    if (state < STATE_FIRST)
        return StateTask::GetStateName(state);
    return state < NUM_PATROL_STATES ? names[state] : "";
}

// ---- the commander ----

bool TaskPatrol::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    // The base class sees the event first and its answer is returned unchanged; losing the
    // commander does not by itself count as handling the event.
    const bool handled = StateTask::OnEvent(kind, first, second);
    // Only addresses are compared and nothing is read from the object that is going away. Without
    // this reset, the distance tests of the next update would read through a dangling pointer.
    if (kind == AI_EVENT_OBJECT_DESTROYED && m_Commander != nullptr &&
        (first.Type == utility::Variant::VARIANT_TYPE_ACTOR || first.Type == utility::Variant::VARIANT_TYPE_OBJECT) &&
        first.GetPointer() == static_cast<const void*>(static_cast<Object*>(m_Commander)))
        m_Commander = nullptr;
    return handled;
}

// A commander who is dead or has no task is invalid, but the pointer is kept, so the answer can
// change from one update to the next. Callers test m_Commander for null first because of the
// assertion.
bool TaskPatrol::IsCommanderValid() const
{
    VESK_ASSERT_TEXT(m_Commander != nullptr, "m_Commander != NULL");
    if (m_Commander == nullptr)
        return false;
    if ((m_Commander->GetBaseActorState().StateWord & COMMANDER_GONE) != 0)
        return false;
    return m_Commander->GetTaskSchedule() != nullptr && !m_Commander->GetTaskSchedule()->IsEmpty();
}

// HasSameCurrentTask is asked only when both schedules hold a task. If either is missing or empty,
// the two count as not patrolling together.
bool TaskPatrol::SameTaskAsCommander() const
{
    if (m_Parent == nullptr || m_Commander == nullptr || m_Parent->GetTaskSchedule() == nullptr ||
        m_Parent->GetTaskSchedule()->IsEmpty() || m_Commander->GetTaskSchedule() == nullptr ||
        m_Commander->GetTaskSchedule()->IsEmpty())
        return false;
    return m_Parent->HasSameCurrentTask(m_Commander);
}

// Ready means that the commander is on the same task and is idle, waiting or at an anchor, in
// other words not on the move. Such a commander need not be asked to wait.
bool TaskPatrol::IsCommanderReady() const
{
    VESK_ASSERT_TEXT(m_Commander != nullptr && IsCommanderValid(), "IsCommanderValid()");
    if (m_Commander == nullptr || !SameTaskAsCommander())
        return false;
    const StateTask* task = CurrentStateTask(m_Commander);
    if (task == nullptr)
        return false;
    const int32_t state = task->GetState();
    return state == STATE_IDLE || state == STATE_WAIT || state == STATE_USE_ANCHOR;
}

// The message is a direct call into the commander's task, so his state may already have changed
// when this returns. It is dropped without notice when he is on another task.
void TaskPatrol::MessageCommander(int32_t message)
{
    VESK_ASSERT_TEXT(m_Commander != nullptr, "a != NULL");
    if (m_Commander == nullptr || m_Commander->GetTaskSchedule() == nullptr)
        return;
    VESK_ASSERT_TEXT(!m_Commander->GetTaskSchedule()->IsEmpty(), "!to->IsEmpty()");
    if (m_Commander->GetTaskSchedule()->IsEmpty() || !SameTaskAsCommander())
        return;
    if (TaskPatrol* patrol = CurrentOf(m_Commander))
        patrol->OnFollowerMessage(message);
}

void TaskPatrol::OnFollowerMessage(int32_t message)
{
    if (message == ASK_WAIT)
    {
        // Only a commander walking the path can be stopped; in any other state the request has no
        // effect.
        if (m_State != STATE_PATROL_PATH)
            return;
        // A follower who lags behind asks again on every update of his arrival. Requests within
        // COMMANDER_WAIT_INTERVAL of the last accepted one are ignored, so a commander who has
        // walked on is not stopped again at once.
        if (m_CommanderWaitTimer.IsActive() && m_CommanderWaitTimer.GetTime() <= COMMANDER_WAIT_INTERVAL)
            return;
        m_CommanderWaitTimer.Start();
        SetState(STATE_WAIT, true);
    }
    else if (message == RELEASE_WAIT && m_State == STATE_WAIT)
        SetState(STATE_IDLE, true);
}

// With no commander the point is the guard's own position, which gives a distance of zero.
// Otherwise it is worked out anew on each call, so it moves and turns with the commander.
Vector3 TaskPatrol::GetFollowPoint() const
{
    if (m_Commander == nullptr)
        return m_Parent != nullptr ? m_Parent->GetPositionRef() : Vector3(0.0f, 0.0f, 0.0f);
    return npcmove::FollowPoint(m_Commander->GetPositionRef(), m_Commander->GetDirection(), m_Order);
}

void TaskPatrol::OrderFromCommanderTask()
{
    if (m_Commander == nullptr || !IsCommanderValid() || !SameTaskAsCommander())
        return;
    ITask* task = m_Commander->GetCurrentTask();
    if (task == nullptr)
        return;
    // The angle is turned into a forward vector on the ground: 0 gives (0, 0, -1), and its side
    // axis is then (-1, 0, 0). A guard at (2, 0, -3) from the task's position gets the order (-2,
    // 0, 3), which is 3 ahead. The task's place and direction are used here, not those of the
    // commander himself.
    const float a = task->GetTaskDirection().Get();
    const Vector3 forward(-std::sin(a), 0.0f, -std::cos(a));
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 from = m_Position - task->GetTaskPosition();
    const utility::Variant order =
        utility::Variant::MakeVector3(Vector3(up.Cross(forward).Dot(from), 0.0f, forward.Dot(from)));
    // SetParam marks the order as given, so this derivation succeeds once and is not repeated by
    // later updates.
    SetParam("Order", &order);
}

// ---- distances ----

bool TaskPatrol::IsFar(const Vector3& point, bool commanderTest) const
{
    const Vector3& at = m_Parent->GetPositionRef();
    // This test uses the plain length in space, while those below use AIDistance. It comes first,
    // so a very distant point costs no navigation query.
    if ((point - at).GetLength() > FAR_ALWAYS)
        return true;
    const float d = npcmove::AIDistance(at, point);
    // Room -1 stands for the outdoors. With the commander outside, the guard inside and the point
    // 15 away, the point is far, although 15 would pass the limit below.
    if (commanderTest && m_Commander != nullptr && d < NEAR_OTHER_ROOM &&
        ((m_Commander->GetRoom() == -1) != (m_Parent->GetRoom() == -1)))
        return true;
    // Closer than the limit, a point is near without asking whether a straight way exists. Without
    // the commander test, a point 8 away is near at once, while one 12 away is near only if the
    // straight way is free.
    if (d < (commanderTest ? NEAR_COMMANDER_TEST : NEAR_PATH_TEST))
        return false;
    auto* navigate = ComponentOf<NavigateService>(m_Parent);
    // Copies are passed, so neither the caller's point nor the actor's position can be changed by
    // the query. With no navigation service the point counts as far.
    Vector3 from = point;
    Vector3 to = at;
    return navigate == nullptr || !navigate->IsSimpleWay(from, to, STAND_TEST, nullptr);
}

// The allowed distance grows with the order: (3, 0, -4) has length 5, so the guard is far beyond
// 7.5. The commander is not checked for null here, so callers must have done it.
bool TaskPatrol::IsFarFromCommander() const
{
    const float d = npcmove::AIDistance(m_Parent->GetPositionRef(), m_Commander->GetPositionRef());
    return d > 1.5f * m_Order.GetLength();
}

// Looser than the name suggests: the follow point may be up to twice as far as the commander. With
// the commander 5 away, a follow point at 9 passes and one at 10 does not. The commander must not
// be null.
bool TaskPatrol::IsFollowPointNearerThanCommander() const
{
    const Vector3& at = m_Parent->GetPositionRef();
    return npcmove::AIDistance(at, GetFollowPoint()) < 2.0f * npcmove::AIDistance(at, m_Commander->GetPositionRef());
}

void TaskPatrol::MovePatrolToNearest()
{
    if (m_PatrolPath == nullptr || m_Parent == nullptr)
        return;
    m_PatrolPath->RestartNear(m_Parent->GetPositionRef(), m_Parent->GetDirection());
}

// ---- anchors ----

Anchor* TaskPatrol::FindAnchor() const
{
    auto* manager = ComponentOf<AnchorManager>(m_Parent);
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    if (manager == nullptr)
        return nullptr;
    // The result is the first entry in the manager's order that is not m_LastAnchor. Leaving that
    // one out keeps the guard from turning straight back to the anchor he has just used;
    // UpdateState forgets it after ANCHOR_FORGET_TIME.
    Anchor* found[MAX_FOUND_ANCHORS] = {};
    // Free anchors only: one that another guard holds (the other of a patrol pair at the same
    // window) is none to take; it is his again once he has left it.
    const uint32_t n =
        manager->FindAnchorsInRadius(m_Parent->GetPositionRef(), ANCHOR_USE_MASK, found, MAX_FOUND_ANCHORS, m_fAnchorRadius, true);
    // Bounded by the array size as well as by the returned count, so a larger count could not lead
    // the loop past the array.
    for (uint32_t i = 0; i < n && i < MAX_FOUND_ANCHORS; ++i)
        if (found[i] != nullptr && found[i] != m_LastAnchor)
            return found[i];
    return nullptr;
}

// ---- policies ----

uint32_t TaskPatrol::FirePolicy() const
{
    return (m_Flags & F_RELAX_ATTENTION) != 0 ? BaseNPC::FIRE_POLICY_NEUTRAL : BaseNPC::FIRE_POLICY_ATTENTIVE;
}

// "Use walk" wins over "Use custom walk": the custom gait is chosen only when the first flag is
// off and the second is on.
uint32_t TaskPatrol::WalkPolicy() const
{
    if ((m_Flags & F_USE_WALK) == 0 && (m_Flags & F_USE_CUSTOM_WALK) != 0)
        return BaseNPC::MOVE_POLICY_CUSTOM;
    return BaseNPC::MOVE_POLICY_WALK;
}

// Sets the whole group of standing policies together, so nothing of a former movement or
// look-around lingers in them. Only the body policy is left to the caller.
void TaskPatrol::Stand(uint32_t bodyPolicy)
{
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, bodyPolicy);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, FirePolicy());
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
}

// Chooses no gait and no movement type: callers set MOVE_POLICY afterwards, and it is they who
// decide between following a path and following the commander.
void TaskPatrol::Move()
{
    m_Parent->SetStatusKind(BaseNPC::STATUS_MOVE);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, FirePolicy());
}

// ---- entering a state ----

void TaskPatrol::EnterState(int32_t state)
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "npc != NULL");
    VESK_ASSERT_TEXT(m_Declaration != nullptr, "decl != NULL");
    if (m_Parent == nullptr)
        return;
    Actor& npc = *m_Parent;
    npc.SetMode(BaseNPC::MODE_USE_WAIT_ON_PATH_END, true);
    // The animations are handed over only as a pair; a declaration that names just one of them
    // changes nothing.
    if (m_Declaration != nullptr && (npc.GetBaseActorState().StateWord & CUSTOM_WALK_BLOCKED) == 0)
    {
        const char* walk = m_Declaration->FindCustomString("WalkAnimation");
        const char* wait = m_Declaration->FindCustomString("WaitAnimation");
        if (walk != nullptr && wait != nullptr)
            npc.SetCustomDangerAnimations(walk, wait);
    }
    switch (state)
    {
    case STATE_IDLE:
        Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        break;
    case STATE_PATROL_PATH:
        VESK_ASSERT_TEXT(m_PatrolPath != nullptr, "m_PatrolPath != NULL");
        if (m_PatrolPath == nullptr)
            return;
        // The path is first restarted near the guard and only then given to the task and the NPC,
        // so he begins at the closest point and does not go back to the path's start.
        MovePatrolToNearest();
        IPathTask::SetPath(m_PatrolPath);
        Move();
        npc.SetPolicy(BaseNPC::MOVE_POLICY, WalkPolicy());
        npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
        npc.SetPath(m_PatrolPath);
        break;
    case STATE_ARRIVE:
    {
        VESK_ASSERT_TEXT(m_PatrolPath != nullptr, "m_PatrolPath.Get() != NULL");
        // The guard stands until a path is found; OnStateSetPath then sets him moving, or sends
        // him to wait if there is none.
        Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.ApplyMoveTemplate(NPC::TEMPLATE_RUN_FARDIST);
        if (m_Commander != nullptr && IsCommanderValid())
        {
            auto* navigate = ComponentOf<NavigateService>(m_Parent);
            Vector3 target(0.0f, 0.0f, 0.0f);
            // A target at the origin is taken as no result, and the point must also pass the
            // standing test before a path is searched for.
            const bool found = navigate != nullptr && navigate->GetReachablePoint(GetFollowPoint(), true, target) &&
                               target.GetLength() > 1e-6f && navigate->CheckPoint(target, STAND_TEST, nullptr);
            if (found)
                FindPath(target, 0, nullptr);
            else
            {
                // While this timer is active SelectNextState returns the current state, so the
                // guard stays idle for BACK_OFF_TIME. Without it he would go from idle back to
                // arriving and fail again on the next choice.
                m_BackOffTimer.Start();
                SetState(STATE_IDLE, true);
            }
        }
        else if (m_PatrolPath != nullptr)
            FindPath(m_PatrolPath->m_vPosition, 0, nullptr);
        break;
    }
    case STATE_FOLLOW_COMMANDER:
    {
        // Following starts only after a random delay, added to whatever was left of an earlier
        // one. If the limit was 2.0 and 1.5 has passed, 0.5 remains and the new limit lies between
        // 1.0 and 3.0. UpdateState calls StartFollowing once it is exceeded.
        float left = 0.0f;
        if (m_FollowTimer.IsActive() && m_FollowTimer.GetTime() < m_FollowTimer.GetLimit())
            left = m_FollowTimer.GetLimit() - m_FollowTimer.GetTime();
        m_FollowTimer.SetLimit(left + 0.5f + 2.0f * Uniform());
        m_FollowTimer.Start();
        break;
    }
    case STATE_WAIT:
        Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        // The request is sent only while the commander is on the same task and still moving; one
        // who already stands needs no message.
        if (m_Commander != nullptr && IsCommanderValid() && SameTaskAsCommander() && !IsCommanderReady())
            MessageCommander(ASK_WAIT);
        break;
    case STATE_USE_ANCHOR:
    {
        // SelectNextState only checked that an anchor exists, so it is searched for again here. It
        // may have been taken in between, and then the guard goes back to idle.
        Anchor* anchor = FindAnchor();
        if (anchor == nullptr)
        {
            SetState(STATE_IDLE, true);
            return;
        }
        const bool queued = AddAnchorActions(anchor, int32_t(BaseNPC::MOVE_POLICY_WALK), -1);
        // Remembered even when no actions could be queued, so that an anchor which failed is not
        // picked again on the next search.
        m_LastAnchor = anchor;
        m_AnchorTimer.Start();
        if (queued)
            HoldActions(false);
        else
            SetState(STATE_IDLE, true);
        break;
    }
    case STATE_LOOK_AROUND:
    {
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_READY_TO_FIRE);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetHeadParameter(0);
        const auto* memory = dynamic_cast<const KavrelMemory*>(npc.GetMemory());
        const Vector3* point = memory != nullptr ? memory->GetInterestingPoint() : nullptr;
        // The body turns only if the memory holds a point of interest; otherwise the guard looks
        // around in the direction he already faces.
        if (point != nullptr)
        {
            Vector3 to = *point - npc.GetPositionRef();
            // Dropping the height leaves a turn on the ground alone. A point right above or below
            // then has length 0, and the test below avoids dividing by it. An offset of (3, 7, 4)
            // becomes (0.6, 0, 0.8).
            to.y = 0.0f;
            const float length = to.GetLength();
            if (length > 1e-6f)
            {
                BaseNPC::PolicyStatus status;
                status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
                status.fBodyAngle = utility::Angle(to * (1.0f / length)).Get();
                npc.SetPolicyStatus(status);
            }
        }
        npc.HandleVoice(VOICE_LOOK_AROUND, nullptr, -1, false);
        break;
    }
    default:
        VESK_ASSERT_TEXT(false, "NULL");
        break;
    }
}

// ---- leaving a state ----

void TaskPatrol::LeaveState(int32_t state, float stateTime, bool flag)
{
    StateTask::LeaveState(state, stateTime, flag);
    if (m_Parent == nullptr)
        return;
    // The run template is put on in two places, on entering STATE_ARRIVE and in StartFollowing. It
    // has to come off here, or it would carry over into the next state.
    if (state == STATE_ARRIVE || state == STATE_FOLLOW_COMMANDER)
        m_Parent->RemoveMoveTemplate(NPC::TEMPLATE_RUN_FARDIST);
    // Restarted on leaving, so that the time spent at the anchor does not count towards
    // ANCHOR_FORGET_TIME from here on.
    if (state == STATE_USE_ANCHOR)
        m_AnchorTimer.Start();
}

void TaskPatrol::OnRestoreParent()
{
    if (m_Parent == nullptr)
        return;
    // Puts back what the patrol changed on the NPC, so that the task which follows does not
    // inherit the limited follow mode or the run template.
    m_Parent->SetMode(BaseNPC::MODE_USE_WAIT_ON_PATH_END, true);
    if ((m_Flags & F_LIMITED_FOLLOW) != 0)
        m_Parent->SetMode(BaseNPC::MODE_LIMITED_FOLLOW, false);
    // The voice is stopped only if the NPC is still speaking the phrase started by PhraseTick. Any
    // later line has another handle and is left to finish.
    if (m_PhraseVoice != -1 && m_Parent->GetVoiceHandle() == m_PhraseVoice)
        m_Parent->HandleVoice(-1, nullptr, -1, false);
    m_Parent->RemoveMoveTemplate(NPC::TEMPLATE_RUN_FARDIST);
}

// ---- while in a state ----

void TaskPatrol::PhraseTick(int32_t state)
{
    if ((m_Flags & F_PHRASES) == 0)
        return;
    if (m_PhraseTimer.IsActive() && !m_PhraseTimer.IsExpired())
        return;
    // The difference of two draws lies between -1 and 1 and gathers around 0, so a pause is the
    // guard's own interval give or take 3. With an interval of 7 it falls between 4 and 10.
    m_PhraseTimer.SetLimit(m_fPhraseInterval + 3.0f * (Uniform() - Uniform()));
    // Restarted before the state and the probability are tested, so a chance missed while standing
    // is gone and the guard does not speak the moment he sets off.
    m_PhraseTimer.Start();
    if (state != STATE_PATROL_PATH && state != STATE_ARRIVE && state != STATE_FOLLOW_COMMANDER)
        return;
    if (Uniform() > m_fPhraseProbability)
        return;
    TacticalData* group = m_Parent->GetTacticalData();
    VESK_ASSERT_TEXT(group != nullptr, "GetParent()->GetTacticalData() != NULL");
    bool together = false;
    // One neighbour on the same task is enough, and the loop stops there. The guard himself may be
    // in the group and is skipped, as he would always match.
    if (group != nullptr)
        for (int32_t i = 0; i < group->NumNeighbours() && !together; ++i)
        {
            Actor* other = group->GetNeighbour(i);
            together = other != nullptr && other != m_Parent && other->GetTaskSchedule() != nullptr &&
                       !other->GetTaskSchedule()->IsEmpty() && m_Parent->HasSameCurrentTask(other);
        }
    const int32_t handle = m_Parent->HandleVoice(VOICE_PATROL_PHRASE, nullptr, together ? 3 : 1, false);
    m_PhraseVoice = handle;
}

void TaskPatrol::StartFollowing()
{
    VESK_ASSERT_TEXT(m_Commander != nullptr, "m_Commander != NULL");
    VESK_ASSERT_TEXT(m_OrderSet, "bInit != false");
    // The offset is needed by SetFollowTarget below, so without an order nothing is changed and
    // the guard keeps his former policies.
    if (m_Commander == nullptr || !m_OrderSet)
        return;
    Move();
    m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, WalkPolicy());
    m_Parent->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_FOLLOW);
    // The task itself has no path while following, yet the NPC still receives the patrol path
    // along with the commander and the offset.
    IPathTask::SetPath(nullptr);
    m_Parent->SetPath(m_PatrolPath);
    m_Parent->SetFollowTarget(m_Commander, m_Order);
    m_Parent->ApplyMoveTemplate(NPC::TEMPLATE_RUN_FARDIST);
    // The mode is written in both cases, so a setting left from before is switched off when the
    // flag is not set.
    m_Parent->SetMode(BaseNPC::MODE_LIMITED_FOLLOW, (m_Flags & F_LIMITED_FOLLOW) != 0);
}

void TaskPatrol::UpdateState(int32_t state, float /*stateTime*/)
{
    if (m_Parent == nullptr)
        return;
    // Once the time is over, the last anchor may be chosen again by FindAnchor.
    if (m_AnchorTimer.IsActive() && m_AnchorTimer.GetTime() > ANCHOR_FORGET_TIME)
    {
        m_LastAnchor = nullptr;
        m_AnchorTimer.Stop();
    }
    // This is where the back-off ends. Until the timer is stopped, SelectNextState makes no choice
    // at all.
    if (m_BackOffTimer.IsActive() && m_BackOffTimer.GetTime() > BACK_OFF_TIME)
        m_BackOffTimer.Stop();
    PhraseTick(state);
    if (state != STATE_USE_ANCHOR)
        UpdateHeadPolicy(BaseNPC::HEAD_POLICY_DEFAULT);
    // Tried again on every update until it succeeds, because no order can be derived while the
    // commander is on another task.
    if (m_Commander != nullptr && (m_Flags & F_ORDER_GIVEN) == 0)
        OrderFromCommanderTask();
    if (state == STATE_ARRIVE && m_Commander != nullptr && IsCommanderValid())
    {
        // Sent on each update for as long as the gap lasts; the commander's side limits how often
        // it has an effect.
        if (npcmove::AIDistance(m_Parent->GetPositionRef(), GetFollowPoint()) > FOLLOW_POINT_LAG && SameTaskAsCommander())
        {
            MessageCommander(ASK_WAIT);
            m_Parent->HandleVoice(VOICE_WAIT_FOR_ME, nullptr, -1, false);
        }
    }
    else if (state == STATE_FOLLOW_COMMANDER)
    {
        if (m_FollowTimer.IsActive() && m_FollowTimer.GetTime() > m_FollowTimer.GetLimit())
        {
            m_FollowTimer.Stop();
            StartFollowing();
        }
        // Close to the commander the gait goes back to the walking policy, which ends a run used
        // for catching up. The policy is written only if it differs from the one already
        // requested.
        if (m_Commander != nullptr &&
            npcmove::AIDistance(m_Parent->GetPositionRef(), m_Commander->GetPositionRef()) < COMMANDER_WALK_NEAR &&
            m_Parent->GetNewPolicy(BaseNPC::MOVE_POLICY) != WalkPolicy())
            m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, WalkPolicy());
    }
}

// ---- the choice of the next state ----

int32_t TaskPatrol::SelectNextState(int32_t state, float stateTime)
{
    VESK_ASSERT_TEXT(m_PatrolPath != nullptr, "m_PatrolPath.Get() != NULL");
    // Without a patrol path no state is ever left from here, even for a follower, since the path
    // is also handed to the NPC in StartFollowing.
    if (m_PatrolPath == nullptr || m_Parent == nullptr)
        return state;
    // Tested before the pending change below, so a change asked by name also waits until the
    // back-off is over.
    if (m_BackOffTimer.IsActive())
        return state;
    // A change asked by name (a look-around) comes first.
    if (m_ChangeStateTimer.IsActive() && m_ChangeStateTimer.IsExpired())
    {
        // Stopped before returning; otherwise the expired timer would force the same state on each
        // later call.
        m_ChangeStateTimer.Stop();
        return m_PendingState;
    }
    const bool commander = m_Commander != nullptr && IsCommanderValid();
    const bool chain = (m_Flags & F_CHAIN) != 0;
    switch (state)
    {
    case STATE_IDLE:
        if (!commander)
            return IsFar(m_PatrolPath->m_vPosition, false) ? int32_t(STATE_ARRIVE) : int32_t(STATE_PATROL_PATH);
        {
            const float toCommander = npcmove::AIDistance(m_Parent->GetPositionRef(), m_Commander->GetPositionRef());
            if (!SameTaskAsCommander())
            {
                const StateTask* task = CurrentStateTask(m_Commander);
                // A commander on a different task who is at an anchor within 40 keeps the guard
                // idle, so he does not crowd in. Farther away, the usual choice below applies.
                if (task != nullptr && task->GetState() == STATE_USE_ANCHOR && toCommander < COMMANDER_ANCHOR_NEAR)
                    return state;
            }
            // With an order of length 5, a commander 6 away and a follow point 9 away, 6 is within
            // 7.5 and 9 is below 12, so the guard falls in directly. A chained guard does so along
            // the patrol path, an unchained one by following. With the commander 8 away, a chained
            // guard has to arrive first.
            const bool far = IsFarFromCommander();
            if (!far && IsFollowPointNearerThanCommander())
                return chain ? STATE_PATROL_PATH : STATE_FOLLOW_COMMANDER;
            if (chain)
                return far ? STATE_ARRIVE : STATE_PATROL_PATH;
            return IsFar(GetFollowPoint(), true) ? STATE_ARRIVE : STATE_FOLLOW_COMMANDER;
        }
    case STATE_PATROL_PATH:
        if ((m_Flags & F_CAN_USE_ANCHORS) != 0 && FindAnchor() != nullptr)
            return STATE_USE_ANCHOR;
        // A guard who has strayed from the path goes through idle, where the choice between
        // arriving and walking is made afresh.
        if (m_Path == m_PatrolPath && IsFar(m_PatrolPath->m_vPosition, false))
            return STATE_IDLE;
        if (!commander)
            return state;
        // An unchained follower does not walk the path himself: as soon as he has a valid
        // commander he leaves this state.
        if (!chain)
            return IsFar(GetFollowPoint(), true) ? STATE_ARRIVE : STATE_FOLLOW_COMMANDER;
        // Close to the commander but with his own place at least twice as far away, the chained
        // follower is out of position. He waits if the commander stands still, and otherwise walks
        // on.
        if (!IsFarFromCommander() && !IsFollowPointNearerThanCommander())
            return m_Commander->GetBaseActorState().Gait == POSTURE_STOPPED ? int32_t(STATE_WAIT) : state;
        return STATE_ARRIVE;
    // An arrival is not cut short here. It ends through OnStateMoveEnd when the way is done, or
    // through OnStateSetPath when no path was found.
    case STATE_ARRIVE:
        return state;
    case STATE_FOLLOW_COMMANDER:
        VESK_ASSERT_TEXT(m_Commander != nullptr, "m_Commander != NULL");
        if (commander)
        {
            const StateTask* task = CurrentStateTask(m_Commander);
            // The follower stops while the commander uses an anchor nearby. The idle state does
            // not hold him there when both are on the same task, since its own anchor test is for
            // differing tasks.
            if (SameTaskAsCommander() && task != nullptr && task->GetState() == STATE_USE_ANCHOR &&
                npcmove::AIDistance(m_Parent->GetPositionRef(), m_Commander->GetPositionRef()) < COMMANDER_ANCHOR_NEAR)
                return STATE_IDLE;
            if (!IsFar(GetFollowPoint(), true))
                return state;
        }
        return STATE_IDLE;
    case STATE_WAIT:
        if (stateTime > m_fWaitPause)
            return STATE_IDLE;
        // A chained follower need not sit out the whole pause: once the commander is moving again,
        // he goes back to idle and chooses anew.
        if (commander && chain && !IsCommanderReady())
            return STATE_IDLE;
        return state;
    case STATE_LOOK_AROUND:
        return stateTime > LOOK_AROUND_TIME ? int32_t(STATE_IDLE) : state;
    default:
        return state;
    }
}

// ---- paths and moves ----

void TaskPatrol::OnStateSetPath(int32_t state, IPath* path)
{
    // A path that comes in after the guard has changed to some other state is ignored, so it
    // cannot set him moving there.
    if (m_Parent == nullptr || (state != STATE_PATROL_PATH && state != STATE_ARRIVE))
        return;
    if (path == nullptr)
    {
        // A failed arrival also starts the back-off, so the wait cannot end through
        // SelectNextState before the timer is stopped. A missing path in the patrol state leads to
        // the wait without it.
        if (state == STATE_ARRIVE)
            m_BackOffTimer.Start();
        SetState(STATE_WAIT, true);
        return;
    }
    if (state == STATE_PATROL_PATH)
    {
        Move();
        m_Parent->SetPolicy(BaseNPC::MOVE_POLICY,
                            (m_Flags & F_USE_CUSTOM_WALK) != 0 ? BaseNPC::MOVE_POLICY_CUSTOM : BaseNPC::MOVE_POLICY_WALK);
        m_Parent->SetPath(path);
        return;
    }
    // The task takes its own reference before the path goes to the NPC, and the previous arrival
    // path is released.
    SetArrivePath(path);
    Move();
    // With a valid commander the guard always runs to catch up. Without one, the distance between
    // the two ends of the path decides: 60 is run, 30 is walked. If either end is missing, he
    // walks.
    if (m_Commander != nullptr && IsCommanderValid())
        m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    else
    {
        VESK_ASSERT_TEXT(path->m_vStart != nullptr, "m_vStart != NULL");
        VESK_ASSERT_TEXT(path->m_vFinish != nullptr, "m_vFinish != NULL");
        const bool longWay = path->m_vStart != nullptr && path->m_vFinish != nullptr &&
                             npcmove::AIDistance(*path->m_vStart, *path->m_vFinish) > ARRIVE_RUN_LENGTH;
        m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, longWay ? BaseNPC::MOVE_POLICY_RUN : BaseNPC::MOVE_POLICY_WALK);
    }
    m_Parent->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    // The limited mode belongs to following the commander and may still be on from there; on the
    // way to the path or the follow point it is switched off.
    if ((m_Flags & F_LIMITED_FOLLOW) != 0)
        m_Parent->SetMode(BaseNPC::MODE_LIMITED_FOLLOW, false);
    m_Parent->SetPath(path);
}

void TaskPatrol::OnStateMoveEnd(int32_t state)
{
    if (state == STATE_PATROL_PATH)
    {
        // The path is walked again from its point nearest to the guard.
        SetState(STATE_PATROL_PATH, true);
        return;
    }
    if (state != STATE_ARRIVE)
        return;
    // The patrol path is restarted near the place of arrival before the guard turns idle, because
    // the idle choice measures how far he is from the path's position.
    MovePatrolToNearest();
    SetArrivePath(nullptr);
    SetState(STATE_IDLE, true);
    // A commander who was asked to wait is let go now instead of standing out his pause. The
    // message has an effect only if he is in STATE_WAIT.
    if (m_Commander != nullptr && IsCommanderValid())
        MessageCommander(RELEASE_WAIT);
}

} // namespace Vesk::kavrel::ai
