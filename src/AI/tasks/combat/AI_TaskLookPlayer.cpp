// The look-at-player task: facing the player, the gesture after 6 s and the end rules.
#include "AI/tasks/combat/AI_TaskLookPlayer.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WayPointItem.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/manager/AI_AttributesActor.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Keeps an NPC standing and facing the player, with one possible gesture, until the player leaves
// or is lost. Init sets the facing policies, looks up nearby waypoints and starts the timer.
// Update then measures each rule against that single timer, so it ends the task if the timer is
// not running. CanBeTouched answers from what Init found and does no search of its own. The record
// carries the waypoint, the flags and the timer, which is all that Init worked out.
constexpr uint16_t DATA_VERSION = 0x1000;
// The box searched for touch waypoints around the NPC, and how many are looked at.
const Vector3 kTouchBoxHalf(10.0f, 5.0f, 10.0f);
// Only whether there is at least one matters, so a small buffer is enough.
constexpr int32_t MAX_TOUCH_WAYPOINTS = 8;
} // namespace

VESK_IMPL_TASK_CLASS(TaskLookPlayer, TaskLookPlayer::POOL_SIZE)

IBaseTaskData* NewTaskLookPlayer(Actor* actor, TaskDeclaration* declaration)
{
    return TaskLookPlayer::NewTask(actor, declaration);
}

TaskLookPlayer::TaskLookPlayer(Actor* parent, TaskDeclaration* declaration) : IDifficultTask(parent, declaration) {}

TaskLookPlayer::~TaskLookPlayer() = default;

void TaskLookPlayer::Init()
{
    if (m_Parent == nullptr)
        return;
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    auto* navigate = dynamic_cast<NavigateService*>(GetComponentAt(m_Parent->GetManager(), NavigateService::ClassId));
    // Without the navigation service both waypoint results stay empty and CanBeTouched answers no.
    if (navigate != nullptr)
    {
        const Vector3& at = m_Parent->GetPositionRef();
        const WayPoint* near[MAX_TOUCH_WAYPOINTS];
        // The box reaches 10 units to each side and 5 up and down from the NPC's position.
        if (navigate->GetWayPointsInBox(Box3{at - kTouchBoxHalf, at + kTouchBoxHalf}, near, MAX_TOUCH_WAYPOINTS,
                                        WAYPOINT_TOUCH, false, false) > 0)
            m_Flags |= F_NEAR_TOUCH_WAYPOINT;
        m_WayPoint = navigate->FindNearestReachableWayPoint(at, nullptr, nullptr);
        // A waypoint he can reach is preferred; one he can merely see is the fallback, and
        // m_WayPoint may still be null afterwards.
        if (m_WayPoint == nullptr)
            m_WayPoint = navigate->FindNearestVisibleWayPoint(at, 0);
    }
    m_Timer.Start();
}

bool TaskLookPlayer::CheckPlayerChange(IPlayer* from, IPlayer* to)
{
    return ComparePlayers(from, to, CPB_KNOW_PLAYER | CPB_GUARDER_TERRITORY | CPB_ZONE_PRIORITY, -1.0f);
}

bool TaskLookPlayer::CanBeTouched()
{
    // Either source is enough: the waypoint chosen in Init carries the flag itself, or another one
    // with the flag lay in the box.
    if (m_WayPoint != nullptr && (m_WayPoint->GetFlag() & WAYPOINT_TOUCH) != 0)
        return true;
    return (m_Flags & F_NEAR_TOUCH_WAYPOINT) != 0;
}

bool TaskLookPlayer::MayGesture() const
{
    const Player* player = m_Parent->GetEnemyPlayer();
    const int32_t formActor = m_Parent->GetForm();
    const int32_t formPlayer = player != nullptr ? player->GetZoneFormId() : -1;
    // This also keeps -1 from being used as a form in the zone lookup below.
    if (formActor == -1 || formPlayer == -1)
        return true;
    VESK_ASSERT_TEXT(formActor < ZoneManager::MAX_FORMS, "formActor < MAX_FORMS");
    VESK_ASSERT_TEXT(formPlayer < ZoneManager::MAX_FORMS, "formPlayer < MAX_FORMS");
    const auto* zones = dynamic_cast<const ZoneManager*>(GetComponentAt(m_Parent->GetManager(), ZoneManager::ClassId));
    // Without the zone configuration no form forbids anything.
    return zones == nullptr || zones->GetForm(formActor) == nullptr || zones->IsFuckAnimForm(formActor, formPlayer);
}

void TaskLookPlayer::Update()
{
    if (m_Parent == nullptr)
        return;
    Player* player = m_Parent->GetEnemyPlayer();
    // Losing the player ends the task at once, with no grace time.
    if (player == nullptr || !m_Timer.IsActive())
    {
        TaskOver();
        return;
    }
    const float elapsed = m_Timer.GetTime();
    const float stopDistance = enemyinfo::ActorSettings().LookPlayerStopDistance;
    // Both conditions are needed: a player beyond the stop distance at 1.5 s is tolerated, while
    // at 2.5 s the task ends.
    if (npcmove::AIDistance(m_Parent->GetPositionRef(), player->GetPositionRef()) > stopDistance && elapsed > WALK_OFF_GRACE)
    {
        TaskOver();
        return;
    }
    // While the forms forbid the gesture the done flag stays clear, so the question is asked again
    // on later updates and a change of player can still allow it.
    if (elapsed > GESTURE_TIME && (m_Flags & F_GESTURE_DONE) == 0 && MayGesture())
    {
        if (const char* gesture = m_Declaration != nullptr ? m_Declaration->FindCustomString("FuckAnimation") : nullptr)
            m_Parent->DoCustomAnimation(gesture);
        // The flag is set even when the declaration names no gesture, which stops the lookup from
        // being repeated.
        m_Flags |= F_GESTURE_DONE;
    }
    const EnemyInformation* info = m_Parent->GetCurrentEnemyInfo();
    // Missing information does not end the task; only information that exists and lacks the
    // position does.
    if (elapsed > KNOW_POSITION_TIME && info != nullptr && !info->HasFlag(EnemyInformation::F_KNOW_POSITION))
        TaskOver();
}

bool TaskLookPlayer::Save(ISave* stream)
{
    if (!IDifficultTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // The item holds the address of the member, so in Load the same wrapper writes the restored
    // waypoint straight into m_WayPoint.
    utility::WayPointItem waypoint{&m_WayPoint};
    pass.Save(waypoint);
    pass.Save(m_Flags);
    pass.Save(m_Timer);
    return !pass.HasError();
}

bool TaskLookPlayer::Load(ILoad* stream)
{
    if (!IDifficultTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    utility::WayPointItem waypoint{&m_WayPoint};
    // The fields must be read in the order in which Save wrote them.
    pass.Load(waypoint);
    pass.Load(m_Flags);
    pass.Load(m_Timer);
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
