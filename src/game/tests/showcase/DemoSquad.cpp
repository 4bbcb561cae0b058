/*
 * Drives three guards through one scripted investigation of a fight and logs how it goes. Frame()
 * is the state machine: it takes the actors, plants the combat sound in their memories, orders the
 * task after a pause and then polls the guards until each is over or the watch time runs out. The
 * flags m_Fought, m_Ordered and m_Done mark how far it has come, while m_Over drops single guards
 * who failed or finished. A change of level goes through Release(), which clears all of this so
 * that the sequence starts afresh.
 */
#include "game/tests/showcase/DemoSquad.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_IManager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/combat/AI_TaskInvestigateCombat.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/tests/showcase/DemoActors.h"

namespace Vesk::kavrel
{

namespace
{
// A door's world id as its four letters ('DRH1'); "none" without a door.
std::string DoorName(const ai::Door* door)
{
    // Two links can be missing, the AI door itself or its world object; both give "none".
    const BaseDoor* object = door != nullptr ? door->m_DoorObject : nullptr;
    if (object == nullptr)
        return "none";
    const uint32_t id = uint32_t(object->m_UniqueID);
    std::string name;
    for (int32_t k = 0; k < 4; ++k)
    {
        const char c = char(id >> (24 - 8 * k));
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return name;
}

const char* DoorStateName(const ai::Door* door)
{
    const BaseDoor* object = door != nullptr ? door->m_DoorObject : nullptr;
    if (object == nullptr)
        return "no door object";
    // The lock is asked for only on a closed door; a state that is neither closed nor open is
    // reported as moving.
    if (object->m_State == BaseDoor::STATE_CLOSED)
        return object->IsLocked() ? "closed, locked" : "closed";
    return object->m_State == BaseDoor::STATE_OPEN ? "open" : "moving";
}

int32_t InternalOf(const ai::IDifficultTask* task)
{
    // -1 stands for no task or no declaration, so Report() can compare the result without null
    // tests of its own.
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_InternalTask : -1;
}
} // namespace

DemoSquad::DemoSquad() = default;

DemoSquad::~DemoSquad() = default;

void DemoSquad::Frame(Level* level, float dt)
{
    if (level != m_Level)
    {
        // Release() must come before the assignment, since it clears m_Level too. It also clears
        // m_Done, so a new level gets its own run.
        Release();
        m_Level = level;
    }
    if (level == nullptr || m_Done)
        return;
    // The squad's actors, once the level has its AI (a loaded game's level gets it later).
    if (m_Manager == nullptr)
    {
        MakeActors(level);
        if (m_Manager == nullptr)
            return;
    }
    // MakeActors() can set m_Done and still leave m_Manager set, when an actor could not be taken;
    // the test above does not catch that case.
    if (m_Done)
        return;
    m_Manager->WaitFrame();
    if (!m_Fought)
    {
        // The frame that takes the actors already counts as 1, so with kFightFrame at 2 the fight
        // starts one frame later.
        if (++m_Frames >= kFightFrame)
            StartFight();
        return;
    }
    // The clock starts on the frame after the shot and is not reset by Order(), so kWatchTime
    // includes the wait before setting out.
    m_Time += dt;
    // They set out once the shot is no longer fresh: straight for the fight, without a fright.
    if (!m_Ordered)
    {
        if (m_Time >= kSetOutTime)
            Order();
        return;
    }
    Report();
    // A guard who could not hear the shot or make the task counts as over, so he does not hold up
    // the end.
    bool all = true;
    for (bool over : m_Over)
        all = all && over;
    if (all || m_Time >= kWatchTime)
    {
        if (!all)
            LogPrintf("AI: the squad still investigates the fight after %.0f s", double(kWatchTime));
        m_Done = true;
    }
}

void DemoSquad::MakeActors(Level* level)
{
    // Frames without an AI manager return before m_Frames is raised, so waiting for the AI uses up
    // none of the tries below.
    m_Manager = ai::IManager::Of(level->GetAI());
    if (m_Manager == nullptr)
        return;
    // All three must be there before the first is taken, so no part of a squad is held while the
    // others are still missing.
    bool present = true;
    for (uint32_t id : kDemoSquadIds)
        present = present && level->FindActorById(id) != nullptr;
    if (!present)
    {
        // Asked again next frame; a level that never shows them has none.
        m_Manager = nullptr;
        // Gives up on the tenth frame (2 * 5) with a guard missing. Until then the cleared
        // m_Manager makes Frame() call this method again.
        if (++m_Frames == kFightFrame * 5)
        {
            LogPrintf("AI: the demo level has no squad of three in the hall");
            m_Done = true;
        }
        return;
    }
    // The same counter now serves Frame() as the count up to the fight, so the tries made here
    // must not carry over.
    m_Frames = 0;
    for (int32_t i = 0; i < kMembers; ++i)
        m_Actors[i] =
            m_Members[i].Take(m_Manager, dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoSquadIds[i])));
    for (ai::Actor* actor : m_Actors)
        if (actor == nullptr)
        {
            LogPrintf("AI: the demo level has no squad of three in the hall");
            m_Done = true;
            return;
        }
    LogPrintf("AI: the squad <%s>, <%s> and <%s> stands in the hall", m_Actors[0]->GetLogName(),
              m_Actors[1]->GetLogName(), m_Actors[2]->GetLogName());
}

void DemoSquad::StartFight()
{
    // Set before the early return below, so the fight is started once per level whatever comes of
    // it.
    m_Fought = true;
    // Only the first guard is asked; his answer decides for all three.
    if (m_Actors[0]->FindTask(demo::kDemoInvestigateCombatTask) < 0)
    {
        LogPrintf("AI: the guards' task system makes no <%s>; the squad only stands",
                  demo::kDemoInvestigateCombatTask);
        m_Done = true;
        return;
    }
    // The fight's constants give only x and z; the height is taken from where the first guard
    // stands.
    const Vector3 fight(kFightX, m_Actors[0]->GetPositionRef().y, kFightZ);
    for (int32_t i = 0; i < kMembers; ++i)
    {
        ai::Actor* actor = m_Actors[i];
        // Each knows the other two as his squad.
        if (ai::TacticalData* squad = actor->GetTacticalData())
            for (ai::Actor* other : m_Actors)
                if (other != actor)
                {
                    // The neighbour list is searched first so that a guard already in it is not
                    // added a second time.
                    bool known = false;
                    for (int32_t k = 0; k < squad->NumNeighbours(); ++k)
                        known = known || squad->GetNeighbour(k) == other;
                    if (!known)
                        squad->AddNeighbour(other, 0.0f);
                }
        ai::BaseMemory::ObjectData shot;
        shot.m_Positions.PushBack(fight);
        if (actor->GetMemory() == nullptr ||
            actor->GetMemory()->Store(ai::MEMORY_COMBAT_SOUND, &shot) == nullptr)
        {
            LogPrintf("AI: actor <%s> does not hear the fight", actor->GetLogName());
            // He is left out of Order() and Report() from here on, while the others carry on.
            m_Over[i] = true;
        }
    }
    LogPrintf("AI: a fight in the store at (%.1f, %.1f, %.1f) is heard by the squad", double(fight.x),
              double(fight.y), double(fight.z));
}

void DemoSquad::Order()
{
    m_Ordered = true;
    for (int32_t i = 0; i < kMembers; ++i)
        if (!m_Over[i] && m_Actors[i]->RunTask(demo::kDemoInvestigateCombatTask, nullptr) == nullptr)
        {
            LogPrintf("AI: actor <%s> makes no <%s>", m_Actors[i]->GetLogName(),
                      demo::kDemoInvestigateCombatTask);
            m_Over[i] = true;
        }
}

void DemoSquad::Report()
{
    for (int32_t i = 0; i < kMembers; ++i)
    {
        if (m_Over[i])
            continue;
        ai::Actor* actor = m_Actors[i];
        ai::IDifficultTask* task = static_cast<ai::IDifficultTask*>(actor->GetCurrentTask());
        // The state name is asked for only once the current task is known to be the investigation.
        if (InternalOf(task) == ai::INT_TASK_INVESTIGATE_COMBAT)
        {
            m_Started[i] = true;
            const char* state = task->GetCurrentStateName();
            // A null or empty name is passed over, and a state is logged only when it differs from
            // this guard's last one. m_States keeps its own copy of the text for that comparison.
            if (state != nullptr && state[0] != '\0' && m_States[i] != state)
            {
                m_States[i] = state;
                LogPrintf("AI: actor <%s> investigate combat state %s", actor->GetLogName(), state);
                ReportSquad(actor, task, m_States[i]);
            }
            continue;
        }
        // Without m_Started a guard whose ordered task is not current yet would look like one who
        // had already finished.
        if (!m_Started[i])
            continue;
        const int32_t reg = actor->FindTask(demo::kDemoInvestigateCombatTask);
        const ai::TaskSchedule::FinishedTask* finished =
            reg >= 0 ? actor->GetTaskSchedule()->FindFinished(uint32_t(reg)) : nullptr;
        // No finished record means that something else took the task's place, logged as "put
        // aside"; otherwise a result of 0 is success and any other a failure.
        LogPrintf("AI: actor <%s> has investigated the fight (%s)", actor->GetLogName(),
                  finished == nullptr     ? "put aside"
                  : finished->Result == 0 ? "success"
                                          : "failed");
        m_Over[i] = true;
    }
}

void DemoSquad::ReportSquad(ai::Actor* actor, ai::IDifficultTask* task, const std::string& state)
{
    // What the first of them made of the fight's place: the door to enter by and the way there.
    if (!m_WayLogged)
    {
        // The flag is set at the first state change of any guard, so the later ones do not log the
        // way again.
        m_WayLogged = true;
        if (auto* investigation = dynamic_cast<ai::TaskInvestigateCombat*>(task))
        {
            const Vector3& at = actor->GetPositionRef();
            LogPrintf("AI: the squad's way to the fight is %.1f long from <%s> at (%.1f, %.1f, %.1f)%s, by the door "
                      "<%s> (%s)",
                      double(investigation->GetRouteLength()), actor->GetLogName(), double(at.x), double(at.y),
                      double(at.z), actor->GetNearestWayPoint() != nullptr ? "" : " off the waypoints",
                      DoorName(investigation->GetDoor()).c_str(), DoorStateName(investigation->GetDoor()));
        }
    }
    if (!m_WaitLogged && state == "STATE_WAIT_NEAR_DOOR")
    {
        m_WaitLogged = true;
        auto* investigation = dynamic_cast<ai::TaskInvestigateCombat*>(task);
        const ai::Door* door = investigation != nullptr ? investigation->GetDoor() : nullptr;
        LogPrintf("AI: the squad waits at the store's door <%s> (%s), <%s> first", DoorName(door).c_str(),
                  DoorStateName(door), actor->GetLogName());
        return;
    }
    // Both storm states share one flag: whichever is seen first decides whether the log tells of a
    // command, and the other is then ignored.
    if (m_StormLogged)
        return;
    if (state == "STATE_ASSAULT_ROOM_COMMAND")
    {
        m_StormLogged = true;
        LogPrintf("AI: the squad storms the store on <%s>'s command \"%s\"", actor->GetLogName(),
                  ai::TaskInvestigateCombat::COMMAND_EVENT);
    }
    else if (state == "STATE_ASSAULT_ROOM")
    {
        m_StormLogged = true;
        LogPrintf("AI: the squad storms the store without a command, <%s> first", actor->GetLogName());
    }
}

void DemoSquad::Release()
{
    for (int32_t i = 0; i < kMembers; ++i)
    {
        // The actors go back first; the raw pointers to them are cleared with them so that none
        // outlives its owner here.
        m_Members[i].Release();
        m_Actors[i] = nullptr;
        m_States[i].clear();
        m_Started[i] = false;
        m_Over[i] = false;
    }
    m_Manager = nullptr;
    m_Level = nullptr;
    m_Frames = 0;
    m_Time = 0.0f;
    m_Fought = false;
    m_Ordered = false;
    m_WayLogged = false;
    m_WaitLogged = false;
    m_StormLogged = false;
    m_Done = false;
}

} // namespace Vesk::kavrel
