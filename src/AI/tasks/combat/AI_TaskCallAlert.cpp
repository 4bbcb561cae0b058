// The call-alert task: the choice of the alarm anchor, the run to it and its use, and the record.
#include "AI/tasks/combat/AI_TaskCallAlert.h"

#include <cmath>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Marks this class's own record, which follows the one StateTask writes; Save and Load both pass
// it to Begin.
constexpr uint16_t DATA_VERSION = 0x1000;

// Gives null for a null actor, an actor without a manager, an absent component or one of another
// type; dynamic_cast passes a null pointer through.
template <class T> T* ComponentOf(const Actor* actor)
{
    Manager* manager = actor != nullptr ? actor->GetManager() : nullptr;
    IComponent* component = manager != nullptr ? GetComponentAt(manager, T::ClassId) : nullptr;
    return dynamic_cast<T*>(component);
}

// The static_cast is valid only because IsAnchor has been asked first; another kind of anchor
// becomes null.
Anchor* AsAnchor(BaseAnchor* anchor)
{
    return anchor != nullptr && anchor->IsAnchor() ? static_cast<Anchor*>(anchor) : nullptr;
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskCallAlert, TaskCallAlert::POOL_SIZE)

IBaseTaskData* NewTaskCallAlert(Actor* actor, TaskDeclaration* declaration)
{
    return TaskCallAlert::NewTask(actor, declaration);
}

TaskCallAlert::TaskCallAlert(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
}

TaskCallAlert::~TaskCallAlert() = default;

// The actor's own alert anchor wins without any distance check. Otherwise the candidates within
// SEARCH_RADIUS are compared by path length, not by straight distance.
Anchor* TaskCallAlert::FindAlertAnchor(Actor* actor)
{
    if (actor == nullptr)
        return nullptr;
    if (Anchor* own = AsAnchor(actor->GetAlertAnchor()))
        return own;
    const AnchorManager* anchors = ComponentOf<AnchorManager>(actor);
    if (anchors == nullptr)
        return nullptr;
    Anchor* found[MAX_CANDIDATES];
    const Vector3 from = actor->GetPositionRef();
    const uint32_t n =
        anchors->FindAnchorsInRadius(from, IAnchor::F_USE_IN_ALERT, found, MAX_CANDIDATES, SEARCH_RADIUS, true);
    if (n == 0)
        return nullptr;
    PathManager* paths = ComponentOf<PathManager>(actor);
    // Starting from the first candidate keeps the result non-null when there is no path manager or
    // no finite path. With path distances of infinity, 12 and 9, the first is passed over and the
    // choice moves to the second, then the third.
    Anchor* best = found[0];
    float bestDistance = INFINITY;
    for (uint32_t i = 0; i < n && paths != nullptr; ++i)
    {
        const float distance = paths->GetPathDistance(from, found[i]->GetPosition());
        if (std::isfinite(distance) && distance < bestDistance)
        {
            bestDistance = distance;
            best = found[i];
        }
    }
    return best;
}

// The anchor is chosen once, before the base class starts. When none is found the task fails and
// StateTask::Init is not run.
void TaskCallAlert::Init()
{
    m_Anchor = FindAlertAnchor(m_Parent);
    if (m_Anchor == nullptr)
    {
        TaskFailed();
        return;
    }
    StateTask::Init();
}

const char* TaskCallAlert::GetStateName(int32_t state)
{
    return state == STATE_CALL_ALERT ? "STATE_CALL_ALERT" : StateTask::GetStateName(state);
}

int32_t TaskCallAlert::QueryCommand(const char* name, int32_t, int32_t)
{
    // The tactical level asks before it orders the actor to call the alarm again.
    return name != nullptr && std::strcmp(name, "CALL_ALERT") == 0 ? 1 : 0;
}

int32_t TaskCallAlert::SelectNextState(int32_t state, float)
{
    // Init does not start the states without an anchor, but Load replaces the pointer and can
    // leave it null, so it is tested again here.
    if (m_Anchor == nullptr)
        return STATE_FAIL;
    return state == STATE_IDLE ? STATE_CALL_ALERT : state;
}

void TaskCallAlert::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    // The stance is set on entry to any state, while the run to the anchor and its use are queued
    // only for STATE_CALL_ALERT.
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    if (state == STATE_CALL_ALERT && m_Anchor != nullptr)
        AddAnchorActions(m_Anchor, int32_t(BaseNPC::MOVE_POLICY_RUN), -1);
}

void TaskCallAlert::LeaveState(int32_t state, float stateTime, bool flag)
{
    StateTask::LeaveState(state, stateTime, flag);
    // A failed anchor action brings the task back to STATE_IDLE, and the next think queues it anew.
    if (state == STATE_CALL_ALERT && flag)
        TaskOver();
}

namespace
{
// One routine serves both directions. AnchorRef needs the address of a BaseAnchor pointer, so a
// local copy stands in, and only loading writes it back. A loaded reference that is not an Anchor
// becomes null.
bool SerializeAnchor(utility::SerializerEx& pass, Anchor*& anchor)
{
    BaseAnchor* base = anchor;
    utility::AnchorRef item{&base};
    pass.Serialize(item);
    if (pass.IsLoading())
        anchor = AsAnchor(base);
    return !pass.HasError();
}
} // namespace

bool TaskCallAlert::Save(ISave* stream)
{
    // The base record goes first, and Load reads in the same order; changing one side alone would
    // put the two out of step.
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return SerializeAnchor(pass, m_Anchor);
}

bool TaskCallAlert::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    return SerializeAnchor(pass, m_Anchor);
}

} // namespace Vesk::kavrel::ai
