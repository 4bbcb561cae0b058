/*
 * Walks a guard along a static path, steps him round a second guard standing in the way, and logs
 * what happens. Frame releases the old level's actors and starts on the new one when the level
 * changes, then waits for the AI manager before Watch looks at the guard. NPC messages reach the
 * Messages receiver, which stores them under its lock until Watch collects them. Release still
 * uses the old level's manager, so that manager must exist when the level changes.
 */
#include "game/DemoGuardPatrol.h"

#include "game/DemoActors.h"

#include <cmath>

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_PathManager.h"
#include "AI/AI_Player.h"
#include "AI/AI_RoomAnalyzer.h"
#include "AI/AI_UC_Path.h"
#include "AI/AI_Variant.h"
#include "Client/BaseCombatActor.h"
#include "Client/Level.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

// Height is ignored: points 3 apart in x and 4 in z are 5 apart whatever their y.
float FloorDistance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

} // namespace

// The receiver that was installed before gets each message first, and only what it leaves
// unhandled is dealt with here. Returning true tells the caller that the message was handled.
bool DemoGuardPatrol::Messages::OnMessage(uint32_t id, const ai::utility::Variant* value)
{
    if (next != nullptr && next->OnMessage(id, value))
        return true;
    // The value points to an array whose second entry carries the door or NPC, so a sender of
    // those messages must pass at least two entries or null.
    const ai::utility::Variant* second = value != nullptr ? value + 1 : nullptr;
    switch (id)
    {
    case ai::BaseNPC::MSG_DOOR_ALARM:
    case ai::BaseNPC::MSG_DOOR_CLOSED:
    {
        // The door ahead is shut (0x10007) or not his to pass (0x10005): the patrol task asks the
        // room analyzer to open it, which it does once the door may move.
        auto* door = second != nullptr && second->Type == ai::utility::Variant::VARIANT_TYPE_DOOR
                         ? static_cast<ai::Door*>(second->GetPointer())
                         : nullptr;
        auto* rooms = manager != nullptr ? dynamic_cast<ai::RoomAnalyzer*>(
                                               ai::GetComponentAt(manager, ai::RoomAnalyzer::ClassId))
                                         : nullptr;
        // Without a door or an analyzer nothing is recorded, so Watch logs nothing for this
        // message.
        if (door == nullptr || rooms == nullptr)
            return false;
        // Only the alarm message asks for the door to be opened; a closed message goes straight to
        // the refused list. The analyzer is called before the lock is taken, so the lock covers
        // just the list.
        const bool given = id == ai::BaseNPC::MSG_DOOR_ALARM && rooms->OpenDoor(npc, door);
        std::lock_guard<std::mutex> hold(lock);
        (given ? doorsOpened : doorsRefused).push_back(ai::RoomAnalyzer::GetDoorHandle(door));
        return given;
    }
    case ai::BaseNPC::MSG_NPC_AHEAD:
    {
        std::lock_guard<std::mutex> hold(lock);
        // Only the latest report is kept, and one without an object clears an earlier one.
        ahead = second != nullptr && second->Type == ai::utility::Variant::VARIANT_TYPE_OBJECT
                    ? static_cast<ai::Object*>(second->GetPointer())
                    : nullptr;
        return false; // the NPC's own rule at doors still holds him
    }
    case ai::BaseNPC::MSG_ARRIVED:
    {
        // The count is not cleared when Watch reads it; StepAside sets it to zero before a new
        // arrival is awaited.
        std::lock_guard<std::mutex> hold(lock);
        ++arrived;
        return true;
    }
    default:
        return false;
    }
}

// Null in gives null out, so Start can pass a guard that the level may not have and test just the
// result.
ai::Actor* DemoGuardPatrol::MakeActor(ai::Manager& manager, BaseCombatActor* guard)
{
    if (guard == nullptr)
        return nullptr;
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
    return DemoGuardActor(manager, guard, params);
}

// A null level also counts as a change: the old patrol is released and nothing is started.
void DemoGuardPatrol::Frame(Level* level, ai::Actor* demoGuard, float dt)
{
    if (level != m_Level)
    {
        Release();
        // Must follow Release, which clears m_Level. It is set before Start, so a level where the
        // start fails is not tried again each frame.
        m_Level = level;
        if (level != nullptr)
            Start(*level);
    }
    if (demoGuard != nullptr && level != nullptr && level->GetAI() != nullptr)
    {
        // The demo routines steer the demo guard's character until his tasks exist (not yet): his
        // NPC's body takes the character's heading at its next read instead of writing its own.
        level->GetAI()->WaitFrame();
        demoGuard->GetImpl()->body.Reset();
    }
    // Start leaves these null on a level without the patrol, and such a level has nothing to
    // watch.
    if (m_Manager == nullptr || m_Actor == nullptr)
        return;
    // Watch both reads the actor and gives it new policies, so the AI's work on the frame has to
    // be finished first.
    m_Manager->WaitFrame();
    Watch(dt);
}

// Creates the actors, puts the message receiver in place and sends the guard off. Only the patrol
// guard is required; the standing guard, the path and the player may each be missing.
void DemoGuardPatrol::Start(Level& level)
{
    auto* manager = dynamic_cast<ai::Manager*>(level.GetAI());
    m_Patroller = dynamic_cast<BaseCombatActor*>(level.FindActorById(kDemoPatrolGuardId));
    if (manager == nullptr || m_Patroller == nullptr)
    {
        m_Patroller = nullptr;
        return; // a level without the patrol
    }
    // The AI must be idle before actors are added to it.
    manager->WaitFrame();
    m_Actor = MakeActor(*manager, m_Patroller);
    if (m_Actor == nullptr)
    {
        LogWarning("WARNING: The patrol guard has no actor");
        m_Patroller = nullptr;
        return;
    }
    // Set only once the patrol guard has his actor, because Release takes a non-null manager to
    // mean that there are actors to give back.
    m_Manager = manager;
    m_Stander = dynamic_cast<BaseCombatActor*>(level.FindActorById(kDemoStandingGuardId));
    // If the level has no standing guard both pointers end up null, and the patrol runs without
    // stepping aside.
    m_StandingActor = MakeActor(*manager, m_Stander);
    if (m_StandingActor == nullptr)
        m_Stander = nullptr;

    // The messages the patrol task will take (demo step until that task exists).
    m_Messages = std::make_unique<Messages>();
    // The receiver must be filled in before it is installed: messages are forwarded through next,
    // and Release puts next back.
    m_Messages->next = m_Actor->GetMessageReceiver();
    m_Messages->npc = m_Actor;
    m_Messages->manager = manager;
    m_Actor->SetMessageReceiver(m_Messages.get());

    // The request the patrol task makes (demo step until that task exists).
    m_Started = true;
    auto* paths = dynamic_cast<ai::PathManager*>(ai::GetComponentAt(manager, ai::PathManager::ClassId));
    m_Path = paths != nullptr ? paths->CreateStaticPath(kPathName) : nullptr;
    if (m_Path == nullptr)
    {
        LogWarning("WARNING: The patrol guard has no path <%s> to walk", kPathName);
        m_ReadyToFire = true; // nothing more to do on this level
        return;
    }
    m_Points.clear();
    // Watch measures against this copy of the points instead of walking the path again each frame.
    m_Path->ForEachWayPoint([this](const Vector3& p) { m_Points.push_back(p); });
    StartPatrol();

    ai::Player* player = level.GetPlayer() != nullptr ? manager->FindPlayer(level.GetPlayer()) : nullptr;
    // Used when the level has no player or the manager does not know him; if there is no active
    // player either, the head is left without a target.
    if (player == nullptr)
        player = manager->GetActivePlayer();
    if (player != nullptr)
    {
        m_Actor->SetHeadTargetObject(player);
        m_Actor->SetPolicy(ai::BaseNPC::HEAD_POLICY, ai::BaseNPC::HEAD_POLICY_FROM_TARGET);
    }
    LogPrintf("AI: the patrol guard is asked to walk the %s path <%s> of %zu points, his head on %s",
              m_Path->IsLooped() ? "closed" : "open", kPathName, m_Points.size(),
              player != nullptr ? "the player" : "nothing");
    if (m_StandingActor != nullptr)
    {
        const Vector3& at = m_StandingActor->GetPositionRef();
        LogPrintf("AI: a second guard stands in the store at (%.1f, %.1f), on the patrol", double(at.x),
                  double(at.z));
    }
}

// Used at the start and again after each step aside. The whole status is built afresh and handed
// over at once, which replaces the arrival that StepAside asked for.
void DemoGuardPatrol::StartPatrol()
{
    // The patrol goes on from the point nearest ahead of him.
    m_Path->RestartNear(m_Actor->GetBaseActorState().Position, m_Actor->GetMoveDirection());
    ai::BaseNPC::PolicyStatus status;
    status.dwStatusKind = ai::BaseNPC::STATUS_MOVE;
    status.SetPolicy(ai::BaseNPC::MOVE_POLICY, ai::BaseNPC::MOVE_POLICY_WALK);
    status.SetPolicy(ai::BaseNPC::MOVETYPE_POLICY, ai::BaseNPC::MOVETYPE_POLICY_PATH);
    status.SetPolicy(ai::BaseNPC::BODY_POLICY, ai::BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    status.SetPath(m_Path);
    m_Actor->SetPolicyStatus(status);
}

// Sends the guard to a point beside the blocker, at right angles to the line between them. With
// him at (0, 0) and the blocker at (0, 2) in x and z, across becomes (1, 0), so the target is
// (kAsideBy, 2) for left and (-kAsideBy, 2) for right.
void DemoGuardPatrol::StepAside(ai::Object* blocker)
{
    // What the go-aside will ask: an arrival beside the guard ahead, on the side the NPC chooses.
    const Vector3& position = m_Actor->GetBaseActorState().Position;
    const Vector3& at = blocker->GetPositionRef();
    Vector3 across(at.z - position.z, 0.0f, position.x - at.x); // to the left of the way to him
    const float length = std::sqrt(across.x * across.x + across.z * across.z);
    // Two guards on the same spot give no direction to step in. The negated test also catches a
    // length that is not a number, and since m_Aside is still false a later report can try again.
    if (!(length > 1e-3f))
        return;
    across = across * (1.0f / length);
    const bool right = m_Actor->ChooseStrafeSide(at) == ai::BaseNPC::STRAFE_POLICY_RIGHT;
    const Vector3 beside = at + across * (right ? -kAsideBy : kAsideBy);
    // The arrival lets the patrol go: it is held until the patrol is asked again, so that the
    // path manager does not collect it meanwhile.
    m_Path->AddRef();
    ai::BaseNPC::PolicyStatus status;
    status.dwStatusKind = ai::BaseNPC::STATUS_MOVE;
    status.SetPolicy(ai::BaseNPC::MOVE_POLICY, ai::BaseNPC::MOVE_POLICY_WALK);
    status.SetPolicy(ai::BaseNPC::MOVETYPE_POLICY, ai::BaseNPC::MOVETYPE_POLICY_ARRIVE);
    status.SetPolicy(ai::BaseNPC::BODY_POLICY, ai::BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    status.vArrivePoint.Set(beside);
    m_Actor->SetPolicyStatus(status);
    {
        // Arrivals counted earlier are dropped, or Watch would take one of them for the end of
        // this step.
        std::lock_guard<std::mutex> hold(m_Messages->lock);
        m_Messages->arrived = 0;
    }
    // While this is set, one extra reference to the path is held; Watch or Release gives it back,
    // whichever comes first.
    m_Aside = true;
    m_AsideTime = 0.0f;
    ++m_Asides;
    LogPrintf("AI: the patrol guard steps round the standing guard on his %s, to (%.1f, %.1f)",
              right ? "right" : "left", double(beside.x), double(beside.z));
}

// Runs once a frame while the AI waits: it logs progress, collects the messages, starts or ends a
// step aside, and at last readies the weapon. Without a path it does nothing.
void DemoGuardPatrol::Watch(float dt)
{
    if (m_Path == nullptr)
        return;
    const ai::BaseNPC::BaseActorState& state = m_Actor->GetBaseActorState();

    // The points of the patrol he reaches.
    for (size_t i = 0; i < m_Points.size(); ++i)
    {
        // The last point reached is skipped, so lingering there does not count it every frame; it
        // counts again after another point has been reached. Index 1 is logged as point 2.
        if (int32_t(i) == m_LastPoint || FloorDistance(state.Position, m_Points[i]) > kReach)
            continue;
        m_LastPoint = int32_t(i);
        ++m_Reached;
        LogPrintf("AI: the patrol guard reaches point %zu of <%s> at (%.1f, %.1f)", i + 1, kPathName,
                  double(m_Points[i].x), double(m_Points[i].z));
        break;
    }
    // His turns, each with its turn animation.
    const bool turning = (m_Patroller->m_EventBusy & BaseActor::EVENTBUSY_TURN) != 0;
    // Only the change from not turning to turning counts, so a turn lasting many frames is one
    // turn.
    if (turning && !m_Turning)
    {
        ++m_Turns;
        LogPrintf("AI: the patrol guard turns with his turn animation at (%.1f, %.1f)", double(state.Position.x),
                  double(state.Position.z));
    }
    m_Turning = turning;

    ai::Object* ahead = nullptr;
    uint32_t arrived = 0;
    std::vector<uint32_t> opened;
    std::vector<uint32_t> refused;
    {
        // Everything is taken out in one go and the logging is done after the lock is let go.
        // Swapping with empty vectors also clears the door lists for the next frame.
        std::lock_guard<std::mutex> hold(m_Messages->lock);
        ahead = m_Messages->ahead;
        m_Messages->ahead = nullptr;
        arrived = m_Messages->arrived;
        opened.swap(m_Messages->doorsOpened);
        refused.swap(m_Messages->doorsRefused);
    }
    for (uint32_t handle : opened)
        LogPrintf("AI: the patrol guard finds door %u shut ahead: a door command opens it for him", handle);
    for (uint32_t handle : refused)
        LogPrintf("AI: the patrol guard may not pass door %u", handle);

    // m_LastAhead keeps an NPC reported frame after frame from being logged each time. It survives
    // frames without a report, so the same NPC is logged again only after a different one.
    if (ahead != nullptr && ahead != m_LastAhead)
        LogPrintf("AI: the patrol guard's NPC reports %s ahead",
                  ahead == static_cast<ai::Object*>(m_StandingActor) ? "the standing guard" : "another NPC");
    if (ahead != nullptr)
        m_LastAhead = ahead;

    // The standing guard ahead is stepped round; then the patrol goes on from where he is.
    if (m_Aside)
    {
        m_AsideTime += dt;
        // The time limit ends the step when the arrival message does not come, for instance
        // because the spot cannot be reached.
        if (arrived > 0 || m_AsideTime > kAsideTime)
        {
            m_Aside = false;
            // The order matters: the NPC's status must hold the path again before the extra
            // reference is dropped, or the path could be collected in between.
            StartPatrol();
            ai::IPath::Release(m_Path); // the NPC's status holds it again
            LogPrintf("AI: the patrol guard %s the standing guard and walks his patrol on",
                      arrived > 0 ? "is past" : "gives up stepping round");
        }
    }
    else if (ahead != nullptr && m_StandingActor != nullptr &&
             ahead == static_cast<ai::Object*>(m_StandingActor) &&
             FloorDistance(state.Position, ahead->GetPositionRef()) <= kAsideFrom)
        StepAside(ahead);

    // Work added below this line would stop running once the weapon is ready.
    if (m_ReadyToFire)
        return;
    // Time spent stepping aside counts towards the wait as well.
    m_Time += dt;
    if (m_Time <= kReadyAfter)
        return;
    m_Actor->SetPolicy(ai::BaseNPC::FIRE_POLICY, ai::BaseNPC::FIRE_POLICY_READY_TO_FIRE);
    m_ReadyToFire = true;
    LogPrintf("AI: the patrol guard makes his weapon ready after %.0f s of his patrol", double(kReadyAfter));
}

// Can be called when nothing was started: with no manager it merely resets the fields. The
// counters are logged before they are cleared.
void DemoGuardPatrol::Release()
{
    if (m_Manager != nullptr)
    {
        m_Manager->WaitFrame();
        // The actor's own receiver goes back before m_Messages is destroyed below, or the actor
        // would keep a pointer to freed memory.
        if (m_Actor != nullptr && m_Messages != nullptr)
            m_Actor->SetMessageReceiver(m_Messages->next);
        if (m_Actor != nullptr)
        {
            LogPrintf("AI: the patrol guard reached %u point(s), turned %u time(s), stepped round %u time(s)",
                      m_Reached, m_Turns, m_Asides);
            m_Manager->RemoveActor(m_Patroller);
        }
        if (m_StandingActor != nullptr)
            m_Manager->RemoveActor(m_Stander);
        // Outside a step aside this object holds no reference of its own, so releasing then would
        // take away someone else's.
        if (m_Path != nullptr && m_Aside)
            ai::IPath::Release(m_Path); // the step aside's hold; the path manager's own reference stays
    }
    m_Path = nullptr;
    m_Messages.reset();
    m_Points.clear();
    m_Level = nullptr;
    m_Manager = nullptr;
    m_Patroller = nullptr;
    m_Stander = nullptr;
    m_Actor = nullptr;
    m_StandingActor = nullptr;
    // No index equals -1, so on the next level any point can be the first one counted.
    m_LastPoint = -1;
    m_LastAhead = nullptr;
    m_Reached = 0;
    m_Turning = false;
    m_Turns = 0;
    m_Aside = false;
    m_AsideTime = 0.0f;
    m_Asides = 0;
    m_Started = false;
    m_ReadyToFire = false;
    // The next level's patrol waits the full time again before the weapon is readied.
    m_Time = 0.0f;
}

} // namespace Vesk::kavrel
