/*
 * Plays one guard through a fixed sequence of hearing and investigating, and logs how far he gets.
 * Frame finds or creates his actor, then on every frame waits for the AI, lets Advance move the
 * steps on and lets Report log the state of his task. The steps run in order: a noise behind him,
 * a look around, a wait until the place is forgotten, a second noise and a walk to investigate it.
 * Each wait has a time limit in AI time, and running out of it ends the sequence. Release resets
 * everything, so a new level starts from the first step.
 */
#include "game/tests/showcase/DemoInvestigate.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/combat/AI_TaskInvestigatePoint.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskPointMemory.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{
// AI seconds: the first noise a second in; how long the step waits for the guard to hear, to end
// his look, to forget the look's place and to end his investigation.
constexpr float kFirstNoiseTime = 1.0f;
constexpr float kHearingTime = 4.0f;
constexpr float kLookTime = 25.0f;
constexpr float kForgetTime = 20.0f;
constexpr float kInvestigateTime = 40.0f;
// Frames the step waits for guard10 to be in the level.
constexpr uint32_t kArrivalFrames = 100;
// The type of a plain noise.
constexpr uint32_t kNoiseDefault = 0;
// A look's place keeps noises this near from being anything new (their channel: a sound).
constexpr uint32_t kSoundChannelMask = 0x2;

// Gives -1 for no task or no declaration, so the steps that wait for a task to end also take a
// guard with no task as finished.
int32_t InternalOf(const ai::IDifficultTask* task)
{
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_InternalTask : -1;
}

// The result of the actor's last finished task of the declaration.
const char* FinishedResult(ai::Actor* actor, const char* name)
{
    // A task that is not registered, or of which no finished run is found, also reads as "failed".
    // The index is tested for being negative before the cast, which would turn -1 into a huge
    // unsigned number.
    const ai::TaskSchedule* schedule = actor->GetTaskSchedule();
    const int32_t reg = actor->FindTask(name);
    const ai::TaskSchedule::FinishedTask* done =
        schedule != nullptr && reg >= 0 ? schedule->FindFinished(uint32_t(reg)) : nullptr;
    return done != nullptr && done->Result == 0 ? "success" : "failed";
}

// A declaration alone is not enough: without a creation function the task could not be made.
bool Declared(ai::Actor* actor, const char* name)
{
    const ai::ITaskSystem* system = actor->GetTaskSystem();
    const ai::TaskDeclaration* declaration = system != nullptr ? system->GetDeclaration(actor->FindTask(name)) : nullptr;
    return declaration != nullptr && declaration->m_CreateTaskProc != nullptr;
}
} // namespace

void DemoInvestigate::Frame(Level* level)
{
    if (level != m_Level)
    {
        Release();
        m_Level = level;
    }
    // Once the sequence is over the frame no longer waits for the AI. The actor stays in the level
    // until Release.
    if (level == nullptr || m_Step == kDone)
        return;
    // guard10's actor, once the level has its AI and his character.
    if (m_Actor == nullptr)
    {
        m_Manager = ai::IManager::Of(level->GetAI());
        auto* character = dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoInvestigateGuardId));
        if (m_Manager == nullptr || character == nullptr)
        {
            // Tested for equality, so the line is logged once while the search goes on: a guard
            // who turns up later still plays the sequence.
            if (++m_Frames == kArrivalFrames)
                LogPrintf("AI: the level has no guard10 to hear a noise");
            return;
        }
        ai::utility::VariantTableParams params;
        params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
        params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
        m_Manager->WaitFrame();
        // Asked before the actor is made; m_Character then marks an actor created here, the one
        // kind Release may remove.
        const bool made = m_Manager->FindActor(character) == nullptr;
        m_Actor = DemoGuardActor(*m_Manager, character, params);
        if (m_Actor == nullptr)
            return;
        if (made)
            m_Character = character;
        // The counter of the search becomes the counter of the steps. A negative start time means
        // the clock has not begun; Advance sets it on its first call.
        m_Frames = 0;
        m_StepStart = -1.0f;
        LogPrintf("AI: actor <%s> stands in the hall, his back to a corner", m_Actor->GetLogName());
    }
    // Advance and Report read the actor's tasks and memory and start new tasks, so the AI's frame
    // has to be over first.
    m_Manager->WaitFrame();
    Advance();
    Report();
}

// The text goes into the middle of the log line, before the actor's name, so it must read on from
// "a noise", as "behind" does.
void DemoInvestigate::Noise(const Vector3& at, const char* what)
{
    m_Manager->AddSoundEvent(at, kNoiseRadius, kNoiseDefault);
    LogPrintf("AI: a noise %s actor <%s> at (%.1f, %.1f, %.1f)", what, m_Actor->GetLogName(), double(at.x),
              double(at.y), double(at.z));
}

// Restarts the clock, so every time limit counts from the start of its own step. Steps that end
// the sequence set m_Step directly, as no time is measured after that.
void DemoInvestigate::Next(Step step)
{
    m_Step = step;
    m_StepStart = ai::GetAITime();
}

float DemoInvestigate::StepTime() const
{
    return m_StepStart < 0.0f ? 0.0f : ai::GetAITime() - m_StepStart;
}

// Moves on by at most one step a frame. The current task is fetched once at the top, so a task
// started in this call is first looked at in the next frame.
void DemoInvestigate::Advance()
{
    ++m_Frames;
    if (m_StepStart < 0.0f)
        m_StepStart = ai::GetAITime();
    ai::IDifficultTask* task = static_cast<ai::IDifficultTask*>(m_Actor->GetCurrentTask());
    const float time = StepTime();
    // Worked out anew each frame with the guard's own height, one unit above his feet; x and z
    // stay the same.
    const Vector3 west(kWestX, m_Actor->GetPositionRef().y + 1.0f * kDemoScale, kWestZ);
    switch (m_Step)
    {
    case kFirstNoiseStep:
        if (time < kFirstNoiseTime)
            return;
        // Both tasks are checked before the first noise, so the sequence does not break off
        // halfway for want of the second one.
        if (!Declared(m_Actor, demo::kDemoLookAroundTask) || !Declared(m_Actor, demo::kDemoInvestigatePointTask))
        {
            LogPrintf("AI: the guards' task system makes no <%s> or <%s>; guard10 only stands",
                      demo::kDemoLookAroundTask, demo::kDemoInvestigatePointTask);
            m_Step = kDone;
            return;
        }
        Noise(m_Actor->GetPositionRef() + Vector3(0.0f, 1.0f * kDemoScale, kBehind), "behind");
        Next(kHearing);
        return;
    case kHearing:
        // His senses keep the noise's place as an interesting point; then he looks around.
        if (ai::pointmemory::InterestingPoint(m_Actor) != nullptr &&
            m_Actor->RunTask(demo::kDemoLookAroundTask, nullptr) != nullptr)
        {
            LogPrintf("AI: actor <%s> heard the noise and looks around", m_Actor->GetLogName());
            Next(kLooking);
        }
        else if (time > kHearingTime)
        {
            LogPrintf("AI: actor <%s> did not hear the noise", m_Actor->GetLogName());
            m_Step = kDone;
        }
        return;
    case kLooking:
        // A second noise while he looks would only be handed over with the look's place when a
        // newer task ends the look: the step waits for the look to end.
        if (time > 0.5f && InternalOf(task) != ai::INT_TASK_LOOK_AROUND)
        {
            LogPrintf("AI: actor <%s> has looked around (%s)", m_Actor->GetLogName(),
                      FinishedResult(m_Actor, demo::kDemoLookAroundTask));
            Next(kForgetting);
        }
        else if (time > kLookTime)
        {
            LogPrintf("AI: actor <%s> still looks around", m_Actor->GetLogName());
            m_Step = kDone;
        }
        return;
    case kForgetting:
    {
        // The whole hall lies within 40 of the look's place: the second noise waits until he has
        // forgotten that place.
        const auto* memory = dynamic_cast<const ai::KavrelMemory*>(m_Actor->GetMemory());
        // The second noise's own place is tested, since that is what must count as new. If the
        // memory is of another type the cast gives null, and the step runs into its time limit.
        if (memory != nullptr && !memory->IsNearInvestigatedPoint(west, kSoundChannelMask))
        {
            LogPrintf("AI: actor <%s> no longer keeps the place he looked at", m_Actor->GetLogName());
            Noise(west, "at the hall's west side, heard by");
            Next(kHearingAgain);
        }
        else if (time > kForgetTime)
        {
            LogPrintf("AI: actor <%s> still keeps the place he looked at", m_Actor->GetLogName());
            m_Step = kDone;
        }
        return;
    }
    case kHearingAgain:
    {
        const Vector3* point = ai::pointmemory::InterestingPoint(m_Actor);
        // The point may still be that of an earlier noise, so it has to lie near the second one:
        // less than 2 scaled units away in x and in z. Off by 1.5 and 1.9 it counts, off by 1.5
        // and 2.0 it does not. The height is not compared.
        const bool heard = point != nullptr && std::fabs(point->x - west.x) < 2.0f * kDemoScale &&
                           std::fabs(point->z - west.z) < 2.0f * kDemoScale;
        if (heard && m_Actor->RunTask(demo::kDemoInvestigatePointTask, nullptr) != nullptr)
        {
            LogPrintf("AI: actor <%s> goes to investigate the second noise", m_Actor->GetLogName());
            Next(kInvestigating);
        }
        else if (time > kHearingTime)
        {
            LogPrintf("AI: actor <%s> did not hear the second noise", m_Actor->GetLogName());
            m_Step = kDone;
        }
        return;
    }
    case kInvestigating:
        // Ends in the same way as the look around, with the same half second of grace; the
        // position logged shows how far he walked.
        if (time > 0.5f && InternalOf(task) != ai::INT_TASK_INVESTIGATE_POINT)
        {
            const Vector3& at = m_Actor->GetPositionRef();
            LogPrintf("AI: actor <%s> has investigated the noise (%s) and stands at (%.1f, %.1f, %.1f)",
                      m_Actor->GetLogName(), FinishedResult(m_Actor, demo::kDemoInvestigatePointTask), double(at.x),
                      double(at.y), double(at.z));
            m_Step = kDone;
        }
        else if (time > kInvestigateTime)
        {
            LogPrintf("AI: actor <%s> still investigates", m_Actor->GetLogName());
            m_Step = kDone;
        }
        return;
    case kDone:
        return;
    }
}

// Runs after Advance and fetches the task again, as Advance may just have started one. In the
// frame that ends the sequence it still runs once.
void DemoInvestigate::Report()
{
    ai::IDifficultTask* task = static_cast<ai::IDifficultTask*>(m_Actor->GetCurrentTask());
    const int32_t kind = InternalOf(task);
    // Each of the two tasks has its own last state, so the states of one do not hide those of the
    // other. Any other task is not reported.
    std::string* last = kind == ai::INT_TASK_LOOK_AROUND          ? &m_LookState
                        : kind == ai::INT_TASK_INVESTIGATE_POINT ? &m_InvestigateState
                                                                  : nullptr;
    if (last == nullptr)
        return;
    const char* state = task->GetCurrentStateName();
    // The walk target below also depends on this test: it is logged on entering the state and not
    // on every frame of the walk.
    if (state == nullptr || state[0] == '\0' || *last == state)
        return;
    *last = state;
    LogPrintf("AI: actor <%s> %s state %s", m_Actor->GetLogName(),
              kind == ai::INT_TASK_LOOK_AROUND ? "look-around" : "investigate-point", state);
    // Where the investigation walks him.
    if (const auto* investigation = dynamic_cast<const ai::TaskInvestigatePoint*>(task);
        investigation != nullptr && investigation->GetState() == ai::TaskInvestigatePoint::STATE_INVESTIGATE_SOUND)
    {
        const Vector3& to = investigation->GetWalkTarget();
        LogPrintf("AI: actor <%s> walks to (%.1f, %.1f, %.1f)", m_Actor->GetLogName(), double(to.x), double(to.y),
                  double(to.z));
    }
}

// Also called by Frame when the level changes, before the new level is stored. An actor that was
// there already is just forgotten. Clearing m_Actor makes Frame search for the guard again.
void DemoInvestigate::Release()
{
    if (m_Manager != nullptr && m_Character != nullptr)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_Character);
    }
    m_Character = nullptr;
    m_Manager = nullptr;
    m_Actor = nullptr;
    m_Level = nullptr;
    m_Step = kFirstNoiseStep;
    m_Frames = 0;
    m_StepStart = -1.0f;
    m_LookState.clear();
    m_InvestigateState.clear();
}

} // namespace Vesk::kavrel
