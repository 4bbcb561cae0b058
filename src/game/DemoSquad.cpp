/*
 * Sends a squad of three guards to look into a fight they have heard, and logs their progress.
 * Frame makes the actors once the level has its AI and all three characters, and adds a doorway
 * known to the AI. After a set number of frames StartFight puts the combat sound into their
 * memories; some seconds later Order runs the task on each, and Report follows them until all are
 * over or the watch time ends. m_Fought and m_Ordered mark the phases passed, and m_Over drops
 * single members. Release removes the actors made here and sets the phases back to the start.
 */
#include "game/DemoSquad.h"

#include "AI/AI_Actor.h"
#include "AI/AI_BaseMemory.h"
#include "AI/AI_IManager.h"
#include "AI/AI_MemoryManager.h"
#include "AI/AI_NavigateService.h"
#include "AI/AI_RoomAnalyzer.h"
#include "AI/AI_TacticalLevel.h"
#include "AI/AI_Task.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskManager.h"
#include "AI/AI_Variant.h"
#include "Client/BaseCombatActor.h"
#include "Client/BaseDoor.h"
#include "Client/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/DemoActors.h"

namespace Vesk::kavrel
{

namespace
{
// Gives -1 when there is no task or no declaration, so Report can compare the result directly.
int32_t InternalOf(const ai::IDifficultTask* task)
{
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_InternalTask : -1;
}

// Looks a component up by the type's ClassId and checks its real type with the cast; callers have
// to expect null.
template <class T> T* ComponentOf(ai::IManager* manager)
{
    return dynamic_cast<T*>(ai::GetComponentAt(manager, T::ClassId));
}
} // namespace

DemoSquad::DemoSquad() = default;

DemoSquad::~DemoSquad() = default;

void DemoSquad::Frame(Level* level, float dt)
{
    if (level != m_Level)
    {
        Release();
        m_Level = level;
    }
    if (level == nullptr || m_Done)
        return;
    // The squad's actors, once the level has its AI (a loaded game's level gets it later).
    if (m_Manager == nullptr)
    {
        MakeActors(level);
        // MakeActors leaves m_Manager null while the AI or a character is missing, which makes the
        // next frame try again.
        if (m_Manager == nullptr)
            return;
    }
    // MakeActors can also give up with m_Manager set, and then the steps below must not touch the
    // missing actors.
    if (m_Done)
        return;
    m_Manager->WaitFrame();
    if (!m_Fought)
    {
        if (++m_Frames >= kFightFrame)
            StartFight();
        return;
    }
    // Runs from the frame after the sound was stored, and both the set-out time and the watch time
    // are measured on it.
    m_Time += dt;
    // They set out once the shot is no longer fresh: straight for the door, without a fright.
    if (!m_Ordered)
    {
        if (m_Time >= kSetOutTime)
            Order();
        return;
    }
    Report();
    // Stays true only if all members are over; one who still investigates, or whose task never
    // became current, keeps the watch open until kWatchTime.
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
    m_Manager = level->GetAI();
    if (m_Manager == nullptr)
        return;
    // All three ids have to be present before any actor is made, so no part of a squad is set up
    // while others are still to come.
    bool present = true;
    for (uint32_t id : kDemoSquadIds)
        present = present && level->FindActorById(id) != nullptr;
    if (!present)
    {
        // Asked again next frame; a level that never shows them has none.
        m_Manager = nullptr;
        // Counts the tries with the AI there but the characters missing; a level still without its
        // AI returned above and is not counted.
        if (++m_Frames == kFightFrame * 5)
        {
            LogPrintf("AI: the demo level has no squad of three in the hall");
            m_Done = true;
        }
        return;
    }
    // The counter held the tries until now; from here it counts the frames before the fight.
    m_Frames = 0;
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
    m_Manager->WaitFrame();
    for (int32_t i = 0; i < kMembers; ++i)
    {
        auto* character = dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoSquadIds[i]));
        if (character == nullptr)
            continue;
        // Has to be asked before DemoGuardActor, after which an actor exists in both cases.
        // Characters go into m_Characters only if their actor was made here, and Release removes
        // just those.
        m_Made[i] = m_Manager->FindActor(character) == nullptr;
        m_Actors[i] = DemoGuardActor(*m_Manager, character, params);
        if (m_Actors[i] != nullptr && m_Made[i])
            m_Characters[i] = character;
    }
    for (ai::Actor* actor : m_Actors)
        if (actor == nullptr)
        {
            LogPrintf("AI: the demo level has no squad of three in the hall");
            // m_Manager stays set here, so that Release can still remove the members that were
            // made.
            m_Done = true;
            return;
        }
    LogPrintf("AI: the squad <%s>, <%s> and <%s> stands in the hall", m_Actors[0]->GetLogName(),
              m_Actors[1]->GetLogName(), m_Actors[2]->GetLogName());
    AddDoorway();
}

void DemoSquad::AddDoorway()
{
    // Without a room analyzer no doorway is added; StartFight then finds no door and says so in
    // the log, and the squad is sent all the same.
    auto* rooms = ComponentOf<ai::RoomAnalyzer>(m_Manager);
    if (rooms == nullptr || m_DoorwayAdded)
        return;
    // An open door without a leaf in the doorway: only the AI knows of it. It lives as long as
    // the program, so that no level's room analyzer outlives it.
    static BaseDoor* const s_Doorway = new BaseDoor();
    m_Doorway = s_Doorway;
    // The doorway stands at the world's origin in x and z, at the first guard's height.
    const float floor = m_Actors[0]->GetPositionRef().y;
    const Vector3 at(0.0f, floor, 0.0f);
    m_Doorway->m_State = BaseDoor::STATE_OPEN;
    m_Doorway->m_PortalId = kDoorwayPortal;
    m_Doorway->m_Names[0] = 0x44525759; // 'DRWY'
    m_Doorway->m_LeafMatrix[0].SetTranslationPart(at);
    m_Doorway->m_LocalBox = Box3{Vector3(-1.0f, 0.0f, -0.2f), Vector3(1.0f, 2.5f, 0.2f)};
    // The world box is the local box moved by the position: from (-1, floor, -0.2) to (1, floor +
    // 2.5, 0.2).
    m_Doorway->m_DoorNode.m_WorldBox = Box3{at + m_Doorway->m_LocalBox.min, at + m_Doorway->m_LocalBox.max};
    // Registered last, once the state, portal, place and boxes are filled in. The object is reused
    // for later levels, so all of these are written anew each time.
    rooms->RegisterDoor(m_Doorway);
    m_DoorwayAdded = true;
}

void DemoSquad::StartFight()
{
    // Set before the early return, so the fight is started once whatever comes of it.
    m_Fought = true;
    // Only the first guard is asked, on behalf of all three; a negative index means that the task
    // is not registered.
    if (m_Actors[0]->FindTask(demo::kDemoInvestigateCombatTask) < 0)
    {
        LogPrintf("AI: the guards' task system makes no <%s>; the squad only stands",
                  demo::kDemoInvestigateCombatTask);
        m_Done = true;
        return;
    }
    // The doorway's record takes the portal's waypoint: the squad gathers there.
    auto* rooms = ComponentOf<ai::RoomAnalyzer>(m_Manager);
    auto* navigation = ComponentOf<ai::NavigateService>(m_Manager);
    ai::Door* doorway = rooms != nullptr && m_Doorway != nullptr ? rooms->FindDoor(m_Doorway) : nullptr;
    // A waypoint the record already has is kept; otherwise it gets the one nearest to the door's
    // position.
    if (doorway != nullptr && doorway->m_WayPoint == nullptr && navigation != nullptr)
        doorway->m_WayPoint = navigation->FindNearestWayPoint(doorway->m_Position, 0);
    LogPrintf("AI: the hall's doorway is %s to the AI",
              doorway != nullptr && doorway->m_WayPoint != nullptr ? "a door with its waypoint" : "no door");
    const Vector3 fight(kFightX, m_Actors[0]->GetPositionRef().y, kFightZ);
    for (int32_t i = 0; i < kMembers; ++i)
    {
        ai::Actor* actor = m_Actors[i];
        // Each knows the other two as his squad.
        if (ai::TacticalData* squad = actor->GetTacticalData())
            for (ai::Actor* other : m_Actors)
                if (other != actor)
                {
                    // Looks through the present neighbours first, so a member already known is not
                    // entered twice. With three actors, each ends up knowing the other two.
                    bool known = false;
                    for (int32_t k = 0; k < squad->NumNeighbours(); ++k)
                        known = known || squad->GetNeighbour(k) == other;
                    if (!known)
                        squad->AddNeighbour(other, 0.0f);
                }
        ai::BaseMemory::ObjectData shot;
        shot.m_Positions.PushBack(fight);
        // A guard without a memory, or whose memory refuses the entry, is marked over at once; he
        // gets no order and the watch does not wait for him.
        if (actor->GetMemory() == nullptr ||
            actor->GetMemory()->Store(ai::MEMORY_COMBAT_SOUND, &shot) == nullptr)
        {
            LogPrintf("AI: actor <%s> does not hear the fight", actor->GetLogName());
            m_Over[i] = true;
        }
    }
    LogPrintf("AI: a fight in the store at (%.1f, %.1f, %.1f) is heard by the squad", double(fight.x),
              double(fight.y), double(fight.z));
}

void DemoSquad::Order()
{
    m_Ordered = true;
    // The m_Over test comes first, so no task is run for a guard who did not hear the fight. One
    // whose task can't be made joins the members who are over.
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
        ai::IDifficultTask* task = actor->GetCurrentTask();
        if (InternalOf(task) == ai::INT_TASK_INVESTIGATE_COMBAT)
        {
            // Marks that the task was seen running, which is what lets its later absence count as
            // the end.
            m_Started[i] = true;
            const char* state = task->GetCurrentStateName();
            if (state != nullptr && state[0] != '\0' && m_States[i] != state)
            {
                m_States[i] = state;
                LogPrintf("AI: actor <%s> investigate combat state %s", actor->GetLogName(), state);
            }
            continue;
        }
        // The task has not been seen yet, so another current task says nothing about the result.
        if (!m_Started[i])
            continue;
        const int32_t reg = actor->FindTask(demo::kDemoInvestigateCombatTask);
        // Three outcomes: no finished record means that another task took its place, a result of 0
        // is success, and other results are failure. In each case the member is over and is not
        // looked at again, even if he resumes.
        const ai::TaskSchedule::FinishedTask* finished =
            reg >= 0 ? actor->GetTaskSchedule()->FindFinished(uint32_t(reg)) : nullptr;
        LogPrintf("AI: actor <%s> has investigated the fight (%s)", actor->GetLogName(),
                  finished == nullptr     ? "put aside"
                  : finished->Result == 0 ? "success"
                                          : "failed");
        m_Over[i] = true;
    }
}

void DemoSquad::Release()
{
    // Actors are made only with m_Manager set, so a null one means that there is nothing to
    // remove. The removal needs the manager and m_Characters, and has to come before both are
    // cleared.
    if (m_Manager != nullptr)
    {
        m_Manager->WaitFrame();
        for (BaseCombatActor* character : m_Characters)
            if (character != nullptr)
                m_Manager->RemoveActor(character);
    }
    for (int32_t i = 0; i < kMembers; ++i)
    {
        m_Characters[i] = nullptr;
        m_Actors[i] = nullptr;
        m_Made[i] = false;
        m_States[i].clear();
        m_Started[i] = false;
        m_Over[i] = false;
    }
    // The door record goes with the level's AI; the object stays for the next level's.
    m_DoorwayAdded = false;
    // A null manager is also what makes Frame build the actors again for the next level.
    m_Manager = nullptr;
    m_Level = nullptr;
    m_Frames = 0;
    m_Time = 0.0f;
    m_Fought = false;
    m_Ordered = false;
    m_Done = false;
}

} // namespace Vesk::kavrel
