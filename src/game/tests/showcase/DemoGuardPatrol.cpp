/*
 * Sends a guard and his follower round the demo level's patrol and logs how it goes: points
 * reached, turns, doors, and how he gets past a guard standing on his way. Frame drives it: a
 * changed level pointer runs Release and then Start, later calls start each patrol once, and Watch
 * compares the AI's state with the frame before, to log changes rather than states. Relay sits in
 * front of the lead's message receiver and leaves notes that WatchMessages takes up. WaitFrame
 * comes before the AI's data is read.
 */
#include "game/tests/showcase/DemoGuardPatrol.h"

#include "game/tests/showcase/DemoActors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CameraObject.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/Level.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "databuilder/AITaskDemo.h"

namespace Vesk::kavrel
{

namespace
{

float FloorDistance(const Vector3& a, const Vector3& b)
{
    // Height is left out, so two places compare by their distance in plan: 3 apart in x and 4 in z
    // gives 5, whatever y is.
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// A door's world id as its four letters ('DRH1'); "none" without a door object.
std::string DoorName(const ai::Door* door)
{
    const BaseDoor* object = door != nullptr ? door->m_DoorObject : nullptr;
    if (object == nullptr)
        return "none";
    const uint32_t id = uint32_t(object->m_UniqueID);
    std::string name;
    // The highest byte comes first: 0x44524831 gives 44 'D', 52 'R', 48 'H', 31 '1'. Spaces,
    // control characters and bytes from 127 up become '?', whether char is signed or not, so the
    // log line stays readable.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = char((id >> shift) & 0xFF);
        name += c > ' ' && c < 127 ? c : '?';
    }
    return name;
}

const char* DoorState(const ai::Door* door)
{
    // A state other than the two tested counts as moving. WatchDoorway compares the returned text
    // with "open", so that word can't be changed here alone.
    const BaseDoor* object = door != nullptr ? door->m_DoorObject : nullptr;
    if (object == nullptr)
        return "gone";
    if (object->m_State == BaseDoor::STATE_CLOSED)
        return "closed";
    return object->m_State == BaseDoor::STATE_OPEN ? "open" : "moving";
}

// Whether his character was drawn in the world's last pass (the movement step's own test).
bool Drawn(const ai::Actor* actor)
{
    return (actor->GetBaseActorState().StateWord & ai::BaseNPC::AS_IN_WORLD) != 0;
}

// Whether the actor's current task is a go-aside.
bool GoesAside(const ai::Actor* actor)
{
    // Each step may be null: no actor, no current task and a task without a declaration all give
    // false.
    const ai::ITask* task = actor != nullptr ? actor->GetCurrentTask() : nullptr;
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr && declaration->m_InternalTask == ai::INT_TASK_GO_ASIDE;
}

bool Stands(const ai::Actor* actor)
{
    // Either sign is enough: a standing status, or a move policy of waiting under some other
    // status. Unlike GoesAside, this needs a non-null actor.
    const ai::BaseNPC::PolicyStatus& status = actor->GetStatus();
    return status.dwStatusKind == ai::BaseNPC::STATUS_STAND ||
           status.dwPolicy[ai::BaseNPC::MOVE_POLICY] == ai::BaseNPC::MOVE_POLICY_WAIT;
}

} // namespace

ai::Actor* DemoGuardPatrol::MakeActor(ai::Manager& manager, BaseCombatActor* guard)
{
    // Null in gives null out, so Start can hand over a failed lookup and test only the result.
    if (guard == nullptr)
        return nullptr;
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
    return DemoGuardActor(manager, guard, params);
}

void DemoGuardPatrol::Frame(Level* level, ai::Actor* demoGuard, float /*dt*/, bool mayWatch)
{
    // Release comes before m_Level is set, because it clears m_Level along with the rest. Start is
    // tried once for a level: if it finds no patrol, m_Manager stays null and the patrol part
    // below is skipped until the level changes.
    if (level != m_Level)
    {
        Release();
        m_Level = level;
        if (level != nullptr)
            Start(*level);
    }
    if (demoGuard != nullptr && level != nullptr && level->GetAI() != nullptr)
    {
        // The demo guard's scenes (his shots at the window, his walk through the swinging door,
        // the knock-out) steer his character by hand, as no task of his does them: his NPC's body
        // takes the character's heading at its next read instead of writing its own, so his idle
        // task never turns him against them.
        level->GetAI()->WaitFrame();
        demoGuard->GetImpl()->body.Reset();
    }
    if (m_Manager == nullptr || m_Lead.actor == nullptr)
        return;
    m_Manager->WaitFrame();
    // The commander first: the follower's task looks him up when it starts.
    if (!m_Lead.started)
        m_Lead.started = StartPatrol(m_Lead, demo::kDemoGuardPatrolTask);
    // m_Lead.started may have turned true just above, so both can start in one frame, still in
    // this order.
    if (m_Lead.started && m_Follower.actor != nullptr && !m_Follower.started)
        m_Follower.started = StartPatrol(m_Follower, demo::kDemoGuardPatrolTask);
    Report(m_Lead);
    if (m_Follower.actor != nullptr)
        Report(m_Follower);
    // The level can't be null here: only Start sets m_Manager, and a change to no level has gone
    // through Release, which clears it.
    Watch(*level, mayWatch);
}

void DemoGuardPatrol::Start(Level& level)
{
    auto* manager = dynamic_cast<ai::Manager*>(level.GetAI());
    auto* lead = dynamic_cast<BaseCombatActor*>(level.FindActorById(kDemoPatrolGuardId));
    if (manager == nullptr || lead == nullptr)
        return; // a level without the patrol
    manager->WaitFrame();
    // Asked before MakeActor, as afterwards the actor found could be the one made here. Release
    // removes only actors with made set.
    m_Lead.made = manager->FindActor(lead) == nullptr;
    m_Lead.actor = MakeActor(*manager, lead);
    if (m_Lead.actor == nullptr)
    {
        LogWarning("WARNING: The patrol guard has no actor");
        return;
    }
    m_Lead.character = lead;
    m_Manager = manager;
    m_Relay = Relay{};
    // The present receiver is kept in next before the relay takes its place, so the messages still
    // reach the guard's own logic. The relay is a member, so Release has to take it out again
    // before this object goes.
    m_Relay.next = m_Lead.actor->GetMessageReceiver();
    m_Relay.actor = m_Lead.actor;
    m_Lead.actor->SetMessageReceiver(&m_Relay);
    m_Follower.character = dynamic_cast<BaseCombatActor*>(level.FindActorById(kDemoPatrolFollowerId));
    m_Follower.made = m_Follower.character != nullptr && manager->FindActor(m_Follower.character) == nullptr;
    m_Follower.actor = MakeActor(*manager, m_Follower.character);
    // The follower is optional: without an actor his character is dropped too, and the lead
    // patrols alone.
    if (m_Follower.actor == nullptr)
        m_Follower.character = nullptr;
    m_Stander = dynamic_cast<BaseCombatActor*>(level.FindActorById(kDemoStandingGuardId));
    m_StanderMade = m_Stander != nullptr && manager->FindActor(m_Stander) == nullptr;
    // This guard is optional as well. He gets an actor so that he can be met and recognised in
    // messages, but no patrol is started for him here.
    m_StandingActor = MakeActor(*manager, m_Stander);
    if (m_StandingActor == nullptr)
        m_Stander = nullptr;

    // The round's points, for the log of the points reached.
    auto* paths = dynamic_cast<ai::PathManager*>(ai::GetComponentAt(manager, ai::PathManager::ClassId));
    const ai::StaticPath* path = paths != nullptr ? paths->FindStaticPath(demo::kDemoPatrolPath) : nullptr;
    m_Points.clear();
    // Without the path m_Points stays empty: the patrol is still started, only no points are
    // counted.
    if (path != nullptr)
    {
        const Vector3* points = paths->GetStaticPathPoints(*path);
        for (int32_t i = 0; i < path->count; ++i)
            m_Points.push_back(points[i]);
    }
    // The hall's doorway he walks through.
    auto* rooms = dynamic_cast<ai::RoomAnalyzer*>(ai::GetComponentAt(manager, ai::RoomAnalyzer::ClassId));
    BaseDoor* hallDoor = level.FindDoorById(StringToFourCC("DRH1"));
    // The level's door is looked up as the room analyzer's own door, which carries the centre,
    // axis and box that WatchDoorway measures by. Null turns that watch off.
    m_HallDoor = rooms != nullptr && hallDoor != nullptr ? rooms->FindDoor(hallDoor) : nullptr;
    m_Started = true;
    LogPrintf("AI: the patrol guard%s patrol the %s path <%s> of %zu points", m_Follower.actor != nullptr ? " and his follower" : "",
              path != nullptr && path->closed != 0 ? "closed" : "open", demo::kDemoPatrolPath, m_Points.size());
    if (m_StandingActor != nullptr)
    {
        const Vector3& at = m_StandingActor->GetPositionRef();
        LogPrintf("AI: a second guard stands in the store at (%.1f, %.1f), on the patrol", double(at.x),
                  double(at.z));
    }
}

// Every path returns true, so started means that the attempt was made, not that he walks. A
// missing task or a refused RunTask is logged once and not tried again each frame.
bool DemoGuardPatrol::StartPatrol(Patroller& guard, const char* task)
{
    // The level's own data may have sent him on his round already: he goes on with it.
    if (RunsTask(guard.actor, task))
    {
        LogPrintf("AI: actor <%s> patrols with <%s>", guard.actor->GetLogName(), task);
        return true;
    }
    const ai::ITaskSystem* system = guard.actor->GetTaskSystem();
    const int32_t reg = guard.actor->FindTask(task);
    const ai::TaskDeclaration* declaration = system != nullptr ? system->GetDeclaration(reg) : nullptr;
    if (declaration == nullptr || declaration->m_CreateTaskProc == nullptr)
    {
        LogPrintf("AI: the guards' task system makes no patrol task <%s>; actor <%s> stands", task,
                  guard.actor->GetLogName());
        return true;
    }
    // The follower runs the same patrol, after his commander and in the place he stands in.
    ai::utility::VariantTableParams params;
    // The declaration fills the table first, so that the follower's two values are set on top of
    // it.
    declaration->FillInputParams(&params);
    // The follower is told by address, so the caller must pass the member itself and not a copy.
    if (&guard == &m_Follower)
    {
        params.Set("Follow", ai::utility::Variant::MakeString(demo::kDemoPatrolCommander));
        params.Set("LevelLocation", ai::utility::Variant::MakeBool(true));
    }
    if (guard.actor->RunTask(task, &params) == nullptr)
    {
        LogWarning("WARNING: Actor <%s> can't start his patrol <%s>", guard.actor->GetLogName(), task);
        return true;
    }
    LogPrintf("AI: actor <%s> patrols with <%s>", guard.actor->GetLogName(), task);
    return true;
}

void DemoGuardPatrol::Report(Patroller& guard)
{
    ai::ITask* task = guard.actor->GetCurrentTask();
    // Only a patrol is looked at. While another task is current, guard.state keeps its last name,
    // so going from state A to another task and back to A counts as no change.
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    if (declaration == nullptr || declaration->m_InternalTask != ai::INT_TASK_PATROL)
        return;
    const char* state = task->GetCurrentStateName();
    if (state == nullptr || state[0] == '\0' || guard.state == state)
        return;
    guard.state = state;
    ++m_Changes;
    LogPrintf("AI: actor <%s> patrol state %s", guard.actor->GetLogName(), state);
}

void DemoGuardPatrol::Watch(Level& level, bool mayWatch)
{
    const ai::BaseNPC::BaseActorState& state = m_Lead.actor->GetBaseActorState();
    ++m_Frames;
    m_DrawnFrames += Drawn(m_Lead.actor) ? 1u : 0u;
    // The points of the patrol he reaches.
    for (size_t i = 0; i < m_Points.size(); ++i)
    {
        // The point counted last is skipped, so 50 frames spent within kReach of point 2 add 1 to
        // m_Reached. Once another point has been counted, point 2 can count again on the next
        // round.
        if (int32_t(i) == m_LastPoint || FloorDistance(state.Position, m_Points[i]) > kReach)
            continue;
        m_LastPoint = int32_t(i);
        ++m_Reached;
        LogPrintf("AI: the patrol guard reaches point %zu of <%s> at (%.1f, %.1f)", i + 1, demo::kDemoPatrolPath,
                  double(m_Points[i].x), double(m_Points[i].z));
        break;
    }
    // His turns, each with its turn animation.
    const bool turning = (m_Lead.character->m_EventBusy & BaseActor::EVENTBUSY_TURN) != 0;
    // Only the start of a turn counts: a flag set from frame 10 to frame 30 is one turn, logged at
    // frame 10.
    if (turning && !m_Turning)
    {
        ++m_Turns;
        LogPrintf("AI: the patrol guard turns with his turn animation at (%.1f, %.1f)", double(state.Position.x),
                  double(state.Position.z));
    }
    m_Turning = turning;
    // The messages go first: they set m_InWay, which WatchStander reads and clears if the meeting
    // ends in this same frame.
    WatchMessages();
    WatchStander(level, mayWatch);
    WatchDoorway();
}

bool DemoGuardPatrol::Relay::OnMessage(uint32_t id, const ai::utility::Variant* values)
{
    // The wrapped receiver goes first, because its handling may queue the door command searched
    // for below. Its answer is returned unchanged on every path, so the relay listens without
    // altering what the sender sees.
    const bool answer = next != nullptr && next->OnMessage(id, values);
    if (values == nullptr || actor == nullptr)
        return answer;
    // The second value holds the door or the object ahead; its type is tested before its content
    // is used.
    const ai::utility::Variant& value = values[1];
    if (id == ai::BaseNPC::MSG_DOOR_ALARM && value.Type == ai::utility::Variant::VARIANT_TYPE_DOOR)
    {
        // His task's answer to a closed door ahead is a door command in the room analyzer's queue.
        ++doorMessages;
        auto* rooms = dynamic_cast<ai::RoomAnalyzer*>(
            ai::GetComponentAt(actor->GetManager(), ai::RoomAnalyzer::ClassId));
        const ai::Object* self = actor;
        for (uint32_t i = 0; rooms != nullptr && i < rooms->GetCommandCount(); ++i)
        {
            // The command has to be this actor's, an opening one, and for the door in the message;
            // another actor's command for the same door doesn't count.
            const ai::DoorCommand& c = rooms->GetCommand(i);
            if (c.actor == self && c.command == ai::DoorCommand::OPEN && c.pDoor == value.GetDoor())
            {
                door = c.pDoor;
                doorCommanded = true;
            }
        }
        // A commanded door stays noted until WatchMessages clears it, even if a message without a
        // command follows. Two messages between frames, the first of them commanded, add 2 to
        // doorMessages but 1 to m_DoorCommands.
        if (!doorCommanded)
            door = value.GetDoor();
    }
    else if (id == ai::BaseNPC::MSG_NPC_AHEAD && (value.Type == ai::utility::Variant::VARIANT_TYPE_OBJECT ||
                                                  value.Type == ai::utility::Variant::VARIANT_TYPE_ACTOR))
    {
        ahead = static_cast<const ai::Object*>(value.GetPointer());
        // A true answer from the receiver is taken to mean that the one ahead is asked to step
        // aside. Only the latest such message before the next WatchMessages is kept.
        asideAsked = answer;
    }
    return answer;
}

void DemoGuardPatrol::WatchMessages()
{
    const Vector3& at = m_Lead.actor->GetBaseActorState().Position;
    // A non-null door or ahead is the sign of a new note. Each is cleared once handled, so that
    // one message is not logged again in the next frame.
    if (m_Relay.door != nullptr)
    {
        const std::string name = DoorName(m_Relay.door);
        if (m_Relay.doorCommanded)
        {
            ++m_DoorCommands;
            LogPrintf(
                "AI: the patrol guard finds the door <%s> closed ahead at (%.1f, %.1f) and commands it open",
                name.c_str(), double(at.x), double(at.z));
        }
        else
            LogPrintf(
                "AI: the patrol guard finds the door <%s> closed ahead at (%.1f, %.1f); no door command",
                name.c_str(), double(at.x), double(at.z));
        m_Relay.door = nullptr;
        m_Relay.doorCommanded = false;
    }
    if (m_Relay.ahead != nullptr)
    {
        const bool stander =
            m_StandingActor != nullptr && m_Relay.ahead == static_cast<const ai::Object*>(m_StandingActor);
        if (m_Relay.asideAsked)
            ++m_Asked;
        // This holds until the meeting ends, since the message may come in an earlier frame than
        // the one that judges the meeting. Another guard in the way leaves it as it was.
        m_InWay = m_InWay || stander;
        if (stander || m_Relay.asideAsked)
            LogPrintf("AI: the patrol guard finds %s in his way at (%.1f, %.1f)%s",
                      stander ? "the standing guard" : "a guard", double(at.x), double(at.z),
                      m_Relay.asideAsked ? " and asks him to step aside" : "");
        m_Relay.ahead = nullptr;
        m_Relay.asideAsked = false;
    }
}

void DemoGuardPatrol::WatchStander(Level& level, bool mayWatch)
{
    // The standing guard on his way: he comes up to him and goes on past him.
    if (m_StandingActor == nullptr)
        return;
    const Vector3& at = m_Lead.actor->GetBaseActorState().Position;
    const Vector3& stander = m_StandingActor->GetPositionRef();
    const float distance = FloorDistance(at, stander);
    // Called ahead of the returns below, so that the camera can start or give back its view while
    // no meeting is on: its range is kWatch, not kMeet.
    WatchMeeting(level, distance, mayWatch);
    if (m_Lead.actor->HasFlag(ai::BaseNPC::F_BLOCKED_BY_NPC) && !m_Blocked)
        LogPrintf("AI: the patrol guard is held up by the standing guard at (%.1f, %.1f)", double(at.x),
                  double(at.z));
    m_Blocked = m_Lead.actor->HasFlag(ai::BaseNPC::F_BLOCKED_BY_NPC);
    // A meeting opens below kMeet and ends above it; at exactly kMeet nothing changes. The counts
    // and the closest distance start afresh here, while m_InWay is kept, as he may have been
    // reported in the way already.
    if (!m_Meeting && distance < kMeet)
    {
        m_Meeting = true;
        m_Closest = distance;
        m_MeetFrames = 0;
        m_MeetDrawn = 0;
        m_StanderStood = Stands(m_StandingActor);
        LogPrintf("AI: the patrol guard comes up to the standing guard at (%.1f, %.1f)", double(at.x),
                  double(at.z));
    }
    if (!m_Meeting)
        return;
    ++m_MeetFrames;
    m_MeetDrawn += Drawn(m_Lead.actor) ? 1u : 0u;
    const bool aside = GoesAside(m_StandingActor);
    // Logged once a meeting: m_Aside is raised just after and holds to its end, so a go-aside that
    // is over before he has passed still decides the outcome.
    if (aside && !m_Aside)
        LogPrintf("AI: the standing guard steps aside for the patrol guard at (%.1f, %.1f)",
                  double(stander.x), double(stander.z));
    m_Aside = m_Aside || aside;
    // Whether the other stood is kept for the closest frame only: with distances 3.0, 1.2 and 2.0
    // it is the answer read at 1.2.
    if (distance < m_Closest)
    {
        m_Closest = distance;
        m_StanderStood = Stands(m_StandingActor);
    }
    if (distance <= kMeet)
        return;
    // The standing guard who went aside let him by. Found in his way otherwise and never walked
    // into: stepped round; one he merely passed, or walked into, was not stepped round.
    m_Meeting = false;
    // The order matters: a guard who went aside counts there and not as stepped round as well. One
    // found in the way but passed closer than kClearance moves neither counter and is only logged.
    if (m_Aside)
    {
        ++m_StoodAside;
        LogPrintf(
            "AI: the patrol guard walks on past the standing guard, who stepped aside for him (%.1f from "
            "him at the closest), at (%.1f, %.1f); drawn in %u of the %u frames",
            double(m_Closest), double(at.x), double(at.z), m_MeetDrawn, m_MeetFrames);
    }
    else if (m_InWay && m_Closest >= kClearance)
    {
        ++m_StepsRound;
        LogPrintf("AI: the patrol guard steps round the standing guard (%.1f from him at the closest), at "
                  "(%.1f, %.1f); drawn in %u of the %u frames",
                  double(m_Closest), double(at.x), double(at.z), m_MeetDrawn, m_MeetFrames);
    }
    else
        LogPrintf(
            "AI: the patrol guard passes the standing guard (%.1f from him at the closest, who %s then), %s; "
            "drawn in %u of the %u frames",
            double(m_Closest), m_StanderStood ? "stood" : "walked",
            m_InWay ? "found in his way but not stepped round" : "not in his way", m_MeetDrawn, m_MeetFrames);
    // Both marks belong to the meeting just judged; left set, they would decide the next one too.
    m_InWay = false;
    m_Aside = false;
}

void DemoGuardPatrol::WatchMeeting(Level& level, float distance, bool mayWatch)
{
    // His first meeting, while the view is the player's to give: the level's target camera
    // watches him from behind and above until he is past the standing guard.
    CameraTargetActor& camera = level.m_TargetCamera;
    // A view under way goes on while the target camera is active, still aimed at his character,
    // and he is within kWatch of the standing guard. The first frame that fails one of these ends
    // it.
    if (m_Watching)
    {
        ++m_WatchFrames;
        m_WatchDrawn += Drawn(m_Lead.actor) ? 1u : 0u;
        const bool still = level.GetActiveCamera() == &camera && camera.GetTargetActor() == m_Lead.character;
        if (still && distance <= kWatch)
            return;
        // The view is closed only while it is still this one; if another camera has taken over,
        // there is nothing of ours to close.
        if (still)
            camera.CloseView();
        m_Watching = false;
        // A cut-scene that took the view over leaves the meeting to be watched again.
        m_Watched = still;
        if (still)
            LogPrintf(
                "AI: the level's camera gives the view back after %u frames of the patrol guard's meeting, "
                "%u of them drawing him",
                m_WatchFrames, m_WatchDrawn);
        else
            LogPrintf(
                "AI: another camera took the view from the patrol guard's meeting after %u frames, %u of "
                "them drawing him",
                m_WatchFrames, m_WatchDrawn);
        return;
    }
    // One view a level, unless it was cut short: m_Watched stays true after a view that ran to its
    // end. The script manager is needed as the camera is set through a script.
    if (!mayWatch || m_Watched || distance > kWatch || g_ScriptMgr == nullptr)
        return;
    const CameraObject* active = level.GetActiveCamera();
    if (active == nullptr || active->GetClassId() != kCameraIdControl ||
        !static_cast<const ActorControl*>(active)->CanLeaveCamera())
        return; // a cut-scene or another camera has the view: a later frame may
    {
        // Through the level script's own call, as a level would point it.
        const uint32_t id = kDemoPatrolGuardId;
        char script[192];
        // The id's bytes go in from the highest down, so the script gets the guard's id as its
        // four letters. A text longer than the buffer would be cut off, so a longer call needs a
        // larger one.
        std::snprintf(script, sizeof script,
                      "Level.SetTargetCamera(Level.FindActor('%c%c%c%c'), %g, %g, 180, %g)", char(id >> 24),
                      char(id >> 16), char(id >> 8), char(id), double(kWatchSeconds), double(kWatchDistance),
                      double(kWatchPitch));
        ScriptLock lock;
        g_ScriptMgr->RunString(script, false);
    }
    // Set before the outcome is known, so that a camera that did not take the view is not tried
    // again each frame. A view that does start sets it anew when it ends.
    m_Watched = true;
    // Success is read from the level's active camera, as no result of RunString is used.
    if (level.GetActiveCamera() != &camera)
    {
        LogPrintf("AI: the level's camera could not watch the patrol guard's meeting");
        return;
    }
    m_Watching = true;
    m_WatchFrames = 0;
    m_WatchDrawn = 0;
    const Vector3& eye = camera.GetCamera()->m_Position;
    LogPrintf(
        "AI: the level's camera watches the patrol guard come up to the standing guard, from (%.1f, %.1f, "
        "%.1f)",
        double(eye.x), double(eye.y), double(eye.z));
}

void DemoGuardPatrol::WatchDoorway()
{
    // The hall's doorway on his way: which side of the shut door's plane he is on, and his walk up
    // to it from either side.
    const ai::Door* door = m_HallDoor;
    if (door == nullptr || door->m_CentreKnown == 0)
        return;
    const Vector3& axis = door->m_ClosedAxisKnown != 0 ? door->m_ClosedAxis : door->m_Axis;
    const Vector3 to = m_Lead.actor->GetBaseActorState().Position - door->m_Centre;
    // With the axis of unit length in plan, side is his signed distance from the door's plane and
    // across his distance sideways from its centre. For axis (0, 0, 1) and an offset of 0.5 in x
    // and -2 in z, side is -2 and across 0.5.
    const float side = axis.x * to.x + axis.z * to.z;
    const float across = std::fabs(axis.z * to.x - axis.x * to.z);
    // The doorway's half width: the door's box across its plane, as it stood at its first update.
    const Box3& box = door->m_Box;
    // With the axis along z only the box's x extent counts: a width of 3 gives 1.5, so 0.5 across
    // lies in the doorway. A slanted axis mixes both extents.
    const float half =
        0.5f * (std::fabs(axis.z) * (box.max.x - box.min.x) + std::fabs(axis.x) * (box.max.z - box.min.z));
    const bool inDoorway = across <= half;
    if (inDoorway && std::fabs(side) <= kDoorApproach)
    {
        // The first frame of an approach notes the message count, so that only doors reported
        // after it count as reported on this walk.
        if (m_DoorFrames == 0)
            m_DoorReported = m_Relay.doorMessages;
        ++m_DoorFrames;
        m_DoorDrawn += Drawn(m_Lead.actor) ? 1u : 0u;
    }
    // A side of 0 in m_DoorSide means none seen yet, so his first frame is no crossing. From -0.4
    // to 0.3 the sign changes, and he has crossed.
    const bool crossed = m_DoorSide != 0.0f && (side > 0.0f) != (m_DoorSide > 0.0f);
    if (side != 0.0f)
        m_DoorSide = side;
    // Passing the plane beyond the door's half width, as on a way round through another room, is
    // no walk through this doorway.
    if (crossed && inDoorway)
    {
        const char* state = DoorState(door);
        const bool reported = m_Relay.doorMessages > m_DoorReported;
        // Made a std::string so that the text is compared, not two addresses. A moving door counts
        // here as well as a closed one.
        if (std::string(state) != "open")
            ++m_DoorwayWalks;
        LogPrintf(
            "AI: the patrol guard walks through the doorway of <%s> while it is %s, drawn in %u of his %u "
            "frames up to it; %s",
            DoorName(door).c_str(), state, m_DoorDrawn, m_DoorFrames,
            reported ? "the door was reported ahead" : "no door reported ahead");
    }
    // This comes after the log, which still needs the counts. A crossing ends the approach too, so
    // the frames on the far side begin a new one with its own message count.
    if (crossed || !inDoorway || std::fabs(side) > kDoorApproach)
    {
        m_DoorFrames = 0;
        m_DoorDrawn = 0;
    }
}

void DemoGuardPatrol::Release()
{
    if (m_Manager != nullptr)
    {
        // The manager is called from here on, so it must still be alive. The wait comes before the
        // relay is taken out and actors are removed.
        m_Manager->WaitFrame();
        if (m_Lead.actor != nullptr)
            LogPrintf(
                "AI: the patrol guard reached %u point(s), turned %u time(s), commanded %u door(s) open "
                "(%u closed door(s) reported ahead, %u walk(s) through the hall's doorway while its door was "
                "not open), asked %u guard(s) to step aside, stepped round the standing guard %u time(s), "
                "walked past him as he stepped aside %u time(s); %u patrol state change(s); drawn in %u of "
                "his %u "
                "frames",
                m_Reached, m_Turns, m_DoorCommands, m_Relay.doorMessages, m_DoorwayWalks, m_Asked,
                m_StepsRound, m_StoodAside, m_Changes, m_DrawnFrames, m_Frames);
        // The old receiver goes back only if the relay is still the one installed; one set by
        // others since then is left alone.
        if (m_Lead.actor != nullptr && m_Lead.actor->GetMessageReceiver() == &m_Relay)
            m_Lead.actor->SetMessageReceiver(m_Relay.next);
        // Only the actors made here go, the follower before his commander; the guards' own stay.
        if (m_Follower.actor != nullptr && m_Follower.made)
            m_Manager->RemoveActor(m_Follower.character);
        if (m_Lead.actor != nullptr && m_Lead.made)
            m_Manager->RemoveActor(m_Lead.character);
        if (m_StandingActor != nullptr && m_StanderMade)
            m_Manager->RemoveActor(m_Stander);
    }
    // Everything goes back to its starting value, with or without a manager, so a second call does
    // nothing more. A new count or mark needs its line here too, or it runs on into the next
    // level.
    m_Points.clear();
    m_Level = nullptr;
    m_Manager = nullptr;
    m_Lead = Patroller{};
    m_Follower = Patroller{};
    m_Stander = nullptr;
    m_StandingActor = nullptr;
    m_StanderMade = false;
    m_LastPoint = -1;
    m_Reached = 0;
    m_Turning = false;
    m_Turns = 0;
    // Cleared only now: emptied while still installed, the relay would have no next and drop the
    // guard's messages.
    m_Relay = Relay{};
    m_DoorCommands = 0;
    m_Asked = 0;
    m_HallDoor = nullptr;
    m_DoorSide = 0.0f;
    m_DoorFrames = 0;
    m_DoorDrawn = 0;
    m_DoorReported = 0;
    m_DoorwayWalks = 0;
    m_Meeting = false;
    m_MeetFrames = 0;
    m_MeetDrawn = 0;
    m_StanderStood = false;
    m_InWay = false;
    m_Blocked = false;
    m_Aside = false;
    m_Watched = false;
    m_Watching = false;
    m_WatchFrames = 0;
    m_WatchDrawn = 0;
    m_Closest = 0.0f;
    m_StepsRound = 0;
    m_StoodAside = 0;
    m_Frames = 0;
    m_DrawnFrames = 0;
    m_Changes = 0;
    m_Started = false;
}

} // namespace Vesk::kavrel
