// Anchor actions of the action task: the standard sequence that makes the NPC use an anchor (walk
// to its waypoint, snap onto it, turn to its direction, use it), and everything the task does
// for an action that uses an anchor: binding it while it is queued, its per-use data, its setup
// through the anchor class, the use cycle (execute phase, notifications, the end of use) and the
// end of use. The anchor is an anchor of the level or a fire point: a fire point's kind object
// is its "FirePointAnchor" class, which hands each operation on to the fire point's own class
// (cover, fire, exit).
#include "AI/tasks/AI_ActionTask.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_Manager.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

using Action = ActionTask::Action;

// Within this of its waypoint an NPC is not walked there again.
constexpr float kNearWayPoint = 3.0f;
// The snap onto the anchor's place lasts this long.
constexpr float kSnapTime = 0.035f;

AnchorManager* AnchorsOf(const Actor* npc)
{
    Manager* manager = npc != nullptr ? npc->GetManager() : nullptr;
    return manager != nullptr ? manager->GetComponent<AnchorManager>() : nullptr;
}

const Vector3* WayPointOf(const BaseAnchor* anchor)
{
    const WayPoint* waypoint = anchor->GetBoundWayPoint();
    return waypoint != nullptr ? &waypoint->GetPosition() : nullptr;
}

template <class T> int32_t IndexOf(const VArray<T>& list, const T& item)
{
    for (uint32_t i = 0; i < list.Size(); ++i)
        if (list[i] == item)
            return int32_t(i);
    return -1;
}

} // namespace

IAnchor* ActionTask::GetAnchorKind(const BaseAnchor* anchor)
{
    if (anchor == nullptr)
        return nullptr;
    if (anchor->IsAnchor())
        return static_cast<const Anchor*>(anchor)->GetAnchorClass();
    // A fire point is used through its anchor class, and only one that forwards to the fire
    // point's class can use it; a fire point without that class has nothing to run.
    if (!anchor->IsFirePoint() || anchor->GetFirePointClass() == nullptr)
        return nullptr;
    auto* kind = dynamic_cast<IAnchor*>(anchor->GetClass());
    return kind != nullptr && kind->GetKind() == IAnchor::KIND_FIRE_POINT ? kind : nullptr;
}

bool ActionTask::AddAnchorActions(BaseAnchor* anchor, int32_t movePolicy, int32_t bodyPolicy)
{
    if (anchor == nullptr)
    {
        LogWarning("WARNING: Assertion failed! (pnt != NULL): no anchor to use");
        return false;
    }
    IAnchor* kind = GetAnchorKind(anchor);
    Actor* npc = GetParent();
    if (kind == nullptr || npc == nullptr)
        return false;

    const bool busy = m_BoundAnchors.Size() > 0;
    const Vector3* point = WayPointOf(anchor);
    const Vector3& at = npc->GetPositionRef();

    // Where the NPC stands against the anchor: too far when it is farther from the anchor than
    // the anchor's waypoint is (the default radius without one); it must turn when the class
    // wants a heading and the body is off it.
    const float radius =
        point != nullptr ? ActorManager::HeightRuleDistance(*point, anchor->GetPosition()) : IAnchor::DEFAULT_RADIUS;
    const bool tooFar = ActorManager::HeightRuleDistance(anchor->GetPosition(), at) > radius;
    const bool needTurn = (kind->GetFlags() & IAnchor::F_NEED_TURN) != 0;
    const float heading = DirectionAngle(anchor->GetDirection());
    const bool mustTurn =
        needTurn && utility::Angle::Difference(heading, utility::Angle(npc->GetAngle()).Get()) > IAnchor::HEADING_TOLERANCE;

    auto queue = [this](ActionBuilder& builder)
    {
        AddAction(builder.GetAction());
        builder.Clear();
    };
    ActionBuilder builder(npc->GetManager());
    auto snap = [&](bool turn)
    {
        builder.SetPolicyWord(turn ? BaseNPC::BODY_POLICY_SIMPLE_ROTATION : BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        if (turn)
            builder.SetDirection(anchor->GetDirection());
        builder.SetStandState(BaseNPC::STATUS_STAND);
        builder.SetPosition(anchor->GetPosition());
        builder.SetTime(kSnapTime);
        builder.AddFlags(Action::F_HAS_TARGET_POINT | Action::F_TELEPORT | Action::F_DEPENDS_PREVIOUS);
        queue(builder);
    };

    if (tooFar || mustTurn || busy)
    {
        const bool turn = mustTurn || (tooFar && needTurn) || busy;
        if (tooFar || busy)
        {
            if (point == nullptr || ActorManager::HeightRuleDistance(*point, at) >= kNearWayPoint)
            {
                builder.SetPathTarget(point != nullptr ? *point : anchor->GetPosition());
                if (movePolicy != -1)
                    builder.SetPolicyWord(uint32_t(movePolicy));
                if (bodyPolicy != -1)
                    builder.SetPolicyWord(uint32_t(bodyPolicy));
                builder.AddFlags(Action::F_WALK_ON_PATH_END |
                                 (anchor->IsFirePoint() ? uint32_t(Action::F_NO_WALK_ON_PATH_END) : 0u));
                queue(builder);
            }
            if (point != nullptr)
                snap(turn);
        }
        if (turn)
        {
            builder.SetPolicyWord(BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
            builder.AddFlags(Action::F_DEPENDS_PREVIOUS | Action::F_STOP_ON_SET_DIRECTION);
            builder.SetStandState(BaseNPC::STATUS_STAND);
            builder.SetDirection(anchor->GetDirection());
            queue(builder);
        }
    }
    else if (point != nullptr)
        snap(false);

    builder.SetPolicyWord(BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    builder.AddFlags(Action::F_STOP_ON_PAUSE | Action::F_DEPENDS_PREVIOUS);
    builder.SetAnchor(anchor);
    builder.SetStandState(BaseNPC::STATUS_STAND);
    builder.SetDirection(anchor->GetDirection());
    queue(builder);
    return true;
}

bool ActionTask::AttachAnchorData(Action& action)
{
    BaseAnchor* anchor = action.m_pAnchor;
    IAnchor* kind = GetAnchorKind(anchor);
    if (kind == nullptr || IndexOf(m_Invalid, anchor) >= 0)
    {
        action.m_pAnchor = nullptr;
        return false;
    }
    if (action.m_AnchorData != nullptr)
    {
        LogWarning("WARNING: Assertion failed! (m_AnchorData == NULL): an action's anchor data is released");
        action.ReleaseAnchorData();
    }
    // The anchor's slot holds the data of its one user. Data there on an anchor this task holds
    // is what an earlier use left; on one it does not hold, another user is at the anchor.
    if (IDynamicAnchorData* held = anchor->GetDynamicData())
    {
        if (IndexOf(m_BoundAnchors, anchor) < 0)
        {
            action.m_pAnchor = nullptr;
            return false;
        }
        anchor->SetDynamicData(nullptr);
        delete held;
    }
    action.m_AnchorData = kind->CreateDynamicData(anchor);
    anchor->SetDynamicData(action.m_AnchorData);
    return true;
}

int32_t ActionTask::SetupAnchorAction(Action& action)
{
    BaseAnchor* anchor = action.m_pAnchor;
    IAnchor* kind = GetAnchorKind(anchor);
    if (kind == nullptr || IndexOf(m_Invalid, anchor) >= 0)
        return SETUP_ANCHOR_INVALID;
    Actor* npc = GetParent();
    switch (kind->Setup(anchor, npc))
    {
    case IAnchorInterface::SETUP_OK:
        if (anchor->GetBoundWayPoint() != nullptr)
            m_dwFlags |= F_TARGET_TAKEN;
        SetUseAnchorCondition(true);
        if (anchor->IsFirePoint())
            SetUseFirePointCondition(true);
        return SETUP_OK;
    case IAnchorInterface::SETUP_COMPLETED:
        return SETUP_ANCHOR_COMPLETED;
    case IAnchorInterface::SETUP_AWAIT:
        return SETUP_ANCHOR_AWAIT;
    default:
        return SETUP_ANCHOR_REFUSED;
    }
}

bool ActionTask::StartAnchorUse()
{
    Action* action = m_ActiveAction;
    BaseAnchor* anchor = action != nullptr ? action->m_pAnchor : nullptr;
    IAnchor* kind = GetAnchorKind(anchor);
    if (kind == nullptr)
        return false;
    if (IndexOf(m_Invalid, anchor) >= 0)
        LogWarning("WARNING: Assertion failed! (m_Invalid.Find(point) == NULL): an invalid anchor is used");
    action->m_UseTimer.Start();
    if ((kind->GetFlags() & IAnchor::F_EXECUTE) != 0)
        action->m_ExecuteTimer.Start();
    if ((kind->GetFlags() & IAnchor::F_NOTIFY) != 0)
        action->m_NotifyTimer.Start();
    return true;
}

bool ActionTask::RunAnchorUse()
{
    Action* action = m_ActiveAction;
    BaseAnchor* anchor = action != nullptr ? action->m_pAnchor : nullptr;
    IAnchor* kind = GetAnchorKind(anchor);
    if (kind == nullptr)
    {
        ActionOver(FINISH_NO_ANCHOR);
        return true;
    }
    Actor* npc = GetParent();

    // The execute phase: once the class's execute time has passed, Execute is asked every step
    // until it answers true; the time it takes does not count as use.
    if ((kind->GetFlags() & IAnchor::F_EXECUTE) != 0 && action->m_ExecuteTimer.IsActive())
    {
        const float executeTime = kind->GetExecuteTimeOf(anchor, npc);
        if (executeTime > 0.0f && action->m_ExecuteTimer.IsLater(executeTime))
        {
            action->m_ExecutionTime = action->m_ExecutionTimer.IsActive() ? action->m_ExecutionTimer.GetTime() : 0.0f;
            if (kind->Execute(anchor, npc, action->m_ExecutionTime))
            {
                action->m_ExecuteTimer.Stop();
                action->m_ExecutionTimer.Stop();
            }
            else if (!action->m_ExecutionTimer.IsActive())
            {
                action->m_ExecutionTime = 0.0f;
                action->m_ExecutionTimer.Start();
            }
        }
    }

    float use = action->m_UseTimer.IsActive() ? action->m_UseTimer.GetTime() - action->m_ExecutionTime : 0.0f;
    if (use < 0.0f)
        use = 0.0f;

    if (action->m_NotifyTimer.IsActive() && kind->IsNotifyDue(anchor, npc, action->m_NotifyTimer.GetTime()))
    {
        if (!kind->Notify(anchor, npc, use))
        {
            ActionOver(FINISH_OK);
            return true;
        }
        action->m_NotifyTimer.Start();
    }
    if (!kind->CanContinueUse(anchor, npc, use))
    {
        ActionOver(FINISH_OK);
        return true;
    }
    return false;
}

void ActionTask::StopAnchorUse(Action& action)
{
    BaseAnchor* anchor = action.m_pAnchor;
    if (anchor == nullptr)
        return;
    Actor* npc = GetParent();
    if (IAnchor* kind = GetAnchorKind(anchor))
        kind->Stop(anchor, npc);
    SetUseAnchorCondition(false);
    if (anchor->IsFirePoint())
        SetUseFirePointCondition(false);
}

void ActionTask::ReleaseAnchor(Action& action)
{
    BaseAnchor* anchor = action.m_pAnchor;
    if (anchor != nullptr)
    {
        // Only an anchor this task bound is freed: one another user holds stays his.
        const int32_t bound = IndexOf(m_BoundAnchors, anchor);
        if (bound >= 0)
        {
            m_BoundAnchors.Erase(uint32_t(bound));
            BindPlace(anchor, false);
        }
    }
    if (action.m_AnchorData != nullptr)
    {
        if (anchor == nullptr || anchor->GetDynamicData() == nullptr)
            LogWarning("WARNING: Assertion failed! (point->GetData() != NULL): anchor data without its anchor");
        action.ReleaseAnchorData();
    }
}

void ActionTask::BindQueuedAnchor(BaseAnchor* anchor)
{
    if (anchor == nullptr || IndexOf(m_BoundAnchors, anchor) >= 0)
        return;
    if (anchor->IsBinded())
    {
        LogWarning("WARNING: Assertion failed! (pnt->IsBinded() == false): anchor %u is held by another user",
                   anchor->GetId());
        return;
    }
    m_BoundAnchors.PushBack(anchor);
    BindPlace(anchor, true);
}

void ActionTask::BindPlace(BaseAnchor* anchor, bool bind)
{
    if (anchor == nullptr)
        return;
    if (anchor->IsAnchor())
    {
        if (AnchorManager* anchors = AnchorsOf(GetParent()))
            anchors->BindAnchor(static_cast<Anchor*>(anchor), bind);
        return;
    }
    // A fire point is taken as an anchor is: bound, its bind protection cleared.
    const uint32_t flags = anchor->GetFlags();
    anchor->SetFlags(bind ? (flags & ~uint32_t(BaseAnchor::F_PROTECTED)) | BaseAnchor::F_BINDED
                          : flags & ~uint32_t(BaseAnchor::F_BINDED));
}

} // namespace Vesk::kavrel::ai
