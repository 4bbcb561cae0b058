/*
 * Leads one guard through two phases: first his script job, then stepping aside from the player.
 * Frame looks the guard up when the level changes and afterwards runs one stage a frame, Start,
 * WatchJob or WatchAside, chosen by flags that are set in that order. Progress is found by polling
 * the class and state name of the actor's current task, and a line is logged when the state
 * differs from the last one. Release gives up the actor and resets the stages for the next level.
 */
#include "game/tests/showcase/DemoScriptJob.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AIScriptJobDemo.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{
// The internal class of the actor's current task, -1 without one.
int32_t CurrentClass(ai::Actor* actor)
{
    ai::ITask* task = actor->GetCurrentTask();
    // Both the task and its declaration can be null; either way the caller gets -1.
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_InternalTask : -1;
}
} // namespace

void DemoScriptJob::Frame(Level* level, float dt)
{
    if (!(m_Level == level))
    {
        Release();
        // Stored before the guard is looked up, so a level without him is not searched again on
        // each frame.
        m_Level = level;
        m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
        auto* character =
            level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoScriptJobGuardId)) : nullptr;
        if (m_Manager != nullptr && character != nullptr)
        {
            ai::utility::VariantTableParams params;
            params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
            params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
            params.Set("AI_CanGoAside", ai::utility::Variant::MakeBool(true));
            m_Manager->WaitFrame();
            // This has to be asked before DemoGuardActor, because afterwards the answer no longer
            // tells who made the actor. Only when none existed is m_Character set, and that
            // pointer is what makes Release remove the actor.
            const bool made = m_Manager->FindActor(character) == nullptr;
            m_Actor = DemoGuardActor(*m_Manager, character, params);
            if (m_Actor != nullptr && made)
                m_Character = character;
        }
    }
    if (m_Manager == nullptr || m_Actor == nullptr)
        return;
    m_Manager->WaitFrame();
    // One stage runs per frame, so the job is first watched on the frame after Start.
    if (!m_JobStarted)
        Start();
    else if (!m_AsideAsked)
        WatchJob(dt);
    else if (!m_AsideOver)
        WatchAside();
}

void DemoScriptJob::Start()
{
    // Set before the attempt, so a job that cannot start is not tried again in this level.
    m_JobStarted = true;
    // The level's own data may have started his job already: it goes on.
    if (m_Actor->FindTask(demo::kDemoScriptJobTask) < 0 ||
        (!RunsTask(m_Actor, demo::kDemoScriptJobTask) && m_Actor->RunTask(demo::kDemoScriptJobTask, nullptr) == nullptr))
    {
        if (!m_Missing)
            LogPrintf("AI: actor <%s> has no script job <%s>", m_Actor->GetLogName(), demo::kDemoScriptJobTask);
        m_Missing = true;
        // Marking the job as over makes the next WatchJob go straight on to AskAside, so the
        // second phase still takes place without a job.
        m_JobOver = true;
        return;
    }
    LogPrintf("AI: actor <%s> runs the script job <%s>", m_Actor->GetLogName(), demo::kDemoScriptJobFile);
}

void DemoScriptJob::WatchJob(float dt)
{
    if (!m_JobOver)
    {
        m_JobTime += dt;
        // A task of another class means the job is over only if a job state was seen before. With
        // m_JobState still empty the job has not come up yet, and the wait goes on.
        if (CurrentClass(m_Actor) == ai::INT_TASK_SCRIPT)
        {
            const char* state = m_Actor->GetCurrentTask()->GetCurrentStateName();
            // Only the last state is remembered, so a state that comes back after another is
            // logged again.
            if (state != nullptr && state[0] != '\0' && m_JobState != state)
            {
                m_JobState = state;
                LogPrintf("AI: actor <%s> job state %s", m_Actor->GetLogName(), state);
            }
        }
        else if (!m_JobState.empty())
        {
            m_JobOver = true;
            LogPrintf("AI: actor <%s> job over", m_Actor->GetLogName());
        }
    }
    // The time also runs while the job has yet to show a state, so the limit ends that wait too. A
    // job still running past 8 s is not marked as over.
    if (m_JobOver || m_JobTime > kJobLimit)
        AskAside();
}

void DemoScriptJob::AskAside()
{
    m_AsideAsked = true;
    ai::Player* player = m_Manager->GetActivePlayer();
    // Without an active player the first one in the list stands in.
    if (player == nullptr)
        player = m_Manager->GetPlayer(0);
    // The player's step asks the actor in his way; a guard that does not see him refuses, so the
    // routine then gives the same request without that test.
    bool asked = m_Actor->GoAsideFrom(player);
    // The hall's free boxes are small: the nearer circles are tried after the wider one.
    constexpr float kLongestStep = 2.0f * kDemoScale;
    // Measured in kDemoScale, the radius and step pairs are 3 and 2, 2 and 2, 1.5 and 1.5: the
    // step is capped at kLongestStep and never exceeds the radius. The first accepted request ends
    // the loop.
    for (const float radius : {3.0f * kDemoScale, 2.0f * kDemoScale, 1.5f * kDemoScale})
    {
        if (asked)
            break;
        ai::utility::VariantTableParams params;
        params.Set("Source", ai::utility::Variant::MakePointer(ai::utility::Variant::VARIANT_TYPE_OBJECT, player));
        params.Set("Radius", ai::utility::Variant::MakeFloat(radius));
        params.Set("Step", ai::utility::Variant::MakeFloat(radius < kLongestStep ? radius : kLongestStep));
        asked = m_Actor->RunTask("TASK_GO_ASIDE", &params) != nullptr;
    }
    if (!asked)
    {
        // With every request refused there is nothing to watch, and Frame does no more in this
        // level.
        m_AsideOver = true;
        const Vector3& at = m_Actor->GetPositionRef();
        LogPrintf("AI: actor <%s> finds no place to step aside to at (%.2f, %.2f, %.2f)", m_Actor->GetLogName(),
                  double(at.x), double(at.y), double(at.z));
        return;
    }
    LogPrintf("AI: actor <%s> is in the player's way and steps aside", m_Actor->GetLogName());
}

void DemoScriptJob::WatchAside()
{
    if (CurrentClass(m_Actor) == ai::INT_TASK_GO_ASIDE)
    {
        // Set even when the state has no name, so a go-aside without a named state can still be
        // seen to end.
        m_AsideSeen = true;
        const char* state = m_Actor->GetCurrentTask()->GetCurrentStateName();
        if (state != nullptr && state[0] != '\0' && m_AsideState != state)
        {
            m_AsideState = state;
            LogPrintf("AI: actor <%s> go-aside state %s", m_Actor->GetLogName(), state);
        }
        return;
    }
    // The task is made at the actor's next step; once it has run and gone, the go-aside is over.
    if (m_AsideSeen)
    {
        m_AsideOver = true;
        LogPrintf("AI: actor <%s> go-aside over", m_Actor->GetLogName());
    }
}

void DemoScriptJob::Release()
{
    // Only an actor that this class made is removed; one that was there before stays with the
    // manager. The wait lets the AI's frame finish before the actor goes.
    if (m_Manager != nullptr && m_Character != nullptr)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_Character);
    }
    m_Character = nullptr;
    m_Manager = nullptr;
    m_Actor = nullptr;
    m_Level = nullptr;
    m_JobState.clear();
    m_AsideState.clear();
    m_JobTime = 0.0f;
    // m_Missing is not reset, so the message about a missing job is logged once for the object and
    // not once a level.
    m_JobStarted = m_JobOver = m_AsideAsked = m_AsideSeen = m_AsideOver = false;
}

} // namespace Vesk::kavrel
