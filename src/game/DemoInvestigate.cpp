/*
 * Stages two noises for one guard and logs how his AI answers. Frame looks up the level's AI and
 * the guard's character, takes or makes his actor, then runs Advance and Report on each call until
 * the step is done. Advance is a state machine on m_Step: a noise behind him, looking around, a
 * noise across the hall, investigating, done. m_Frames counts the frames of the current step and
 * goes back to zero when the next waiting step begins. Report reads the current task on its own
 * and logs its state changes, and Release removes an actor made here.
 */
#include "game/DemoInvestigate.h"

#include <cmath>

#include "AI/AI_Actor.h"
#include "AI/AI_IManager.h"
#include "AI/AI_Task.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskManager.h"
#include "AI/AI_TaskPointMemory.h"
#include "AI/AI_TaskSystem.h"
#include "AI/AI_Variant.h"
#include "Client/BaseCombatActor.h"
#include "Client/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/DemoActors.h"

namespace Vesk::kavrel
{

namespace
{
// Frames of 1/25 s: the first noise a second in; the second one after three seconds of looking.
constexpr uint32_t kFirstNoiseFrame = 25;
constexpr uint32_t kLookFrames = 75;
// How long the step waits for the guard to hear, and for his investigation to end.
constexpr uint32_t kHearingFrames = 100;
// At 25 frames a second, 600 frames give him 24 seconds before the step stops watching.
constexpr uint32_t kInvestigateFrames = 600;
// The type of a plain noise.
constexpr uint32_t kNoiseDefault = 0;

// A missing task or declaration gives -1, so callers can compare the result with a task kind
// without testing for null first.
int32_t InternalOf(const ai::IDifficultTask* task)
{
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_InternalTask : -1;
}

// A name found in the task system is not enough: a declaration without a create procedure also
// counts as missing, since no task could be made from it.
bool Declared(ai::Actor* actor, const char* name)
{
    const ai::TaskSystem* system = actor->GetTaskSystem();
    const ai::TaskDeclaration* declaration = system != nullptr ? system->GetDeclaration(actor->FindTask(name)) : nullptr;
    return declaration != nullptr && declaration->m_CreateTaskProc != nullptr;
}
} // namespace

void DemoInvestigate::Frame(Level* level)
{
    if (level != m_Level)
    {
        // Release works on the old manager and character, so it has to come before the new level
        // is stored; it also clears m_Level.
        Release();
        m_Level = level;
    }
    if (level == nullptr || m_Step == kDone)
        return;
    // guard10's actor, once the level has its AI and his character.
    if (m_Actor == nullptr)
    {
        m_Manager = level->GetAI();
        auto* character = dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoInvestigateGuardId));
        if (m_Manager == nullptr || character == nullptr)
        {
            // The equality test logs this once, on the 100th failed try, while the search itself
            // goes on in later frames.
            if (++m_Frames == kHearingFrames)
                LogPrintf("AI: the level has no guard10 to hear a noise");
            return;
        }
        ai::utility::VariantTableParams params;
        params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
        params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
        m_Manager->WaitFrame();
        // Asked before DemoGuardActor, because afterwards an actor exists either way. Release
        // removes the actor only if it was made here.
        const bool made = m_Manager->FindActor(character) == nullptr;
        m_Actor = DemoGuardActor(*m_Manager, character, params);
        if (m_Actor == nullptr)
            return;
        if (made)
            m_Character = character;
        // The same counter held the failed tries above; without the reset they would shorten the
        // wait before the first noise.
        m_Frames = 0;
        LogPrintf("AI: actor <%s> stands in the hall, his back to a corner", m_Actor->GetLogName());
    }
    // The wait comes before Advance and Report, which read the actor and start tasks on him;
    // Release and the set-up above keep the same order.
    m_Manager->WaitFrame();
    Advance();
    Report();
}

// Needs m_Actor and m_Manager, which Frame has set before Advance can get here. The offset is
// added to where the guard stands now, along the world's axes and not his facing.
void DemoInvestigate::Noise(const Vector3& offset, const char* what)
{
    const Vector3 at = m_Actor->GetPositionRef() + offset;
    m_Manager->AddSoundEvent(at, kNoiseRadius, kNoiseDefault);
    LogPrintf("AI: a noise %s actor <%s> at (%.1f, %.1f, %.1f)", what, m_Actor->GetLogName(), double(at.x),
              double(at.y), double(at.z));
}

void DemoInvestigate::Advance()
{
    // Counted before the switch, so a step sees 1 in its first frame and the first noise sounds on
    // the 25th call.
    ++m_Frames;
    ai::IDifficultTask* task = m_Actor->GetCurrentTask();
    switch (m_Step)
    {
    case kFirstNoiseStep:
        if (m_Frames < kFirstNoiseFrame)
            return;
        // Both tasks are checked before any noise is made, so a task system lacking either one
        // ends the demo here and not halfway through.
        if (!Declared(m_Actor, demo::kDemoLookAroundTask) || !Declared(m_Actor, demo::kDemoInvestigatePointTask))
        {
            LogPrintf("AI: the guards' task system makes no <%s> or <%s>; guard10 only stands",
                      demo::kDemoLookAroundTask, demo::kDemoInvestigatePointTask);
            m_Step = kDone;
            return;
        }
        Noise(Vector3(0.0f, 1.0f, kBehind), "behind");
        m_Step = kHearing;
        m_Frames = 0;
        return;
    // Both conditions must hold in the same frame. If the task can't be started, the next frame
    // tries again, until the 101st frame ends the step.
    case kHearing:
        // His senses keep the noise's place as an interesting point; then he looks around.
        if (ai::pointmemory::InterestingPoint(m_Actor) != nullptr &&
            m_Actor->RunTask(demo::kDemoLookAroundTask, nullptr) != nullptr)
        {
            LogPrintf("AI: actor <%s> heard the noise and looks around", m_Actor->GetLogName());
            m_Step = kLooking;
            m_Frames = 0;
        }
        else if (m_Frames > kHearingFrames)
        {
            LogPrintf("AI: actor <%s> did not hear the noise", m_Actor->GetLogName());
            m_Step = kDone;
        }
        return;
    case kLooking:
        // After three seconds of looking, a noise across the hall; he goes to see.
        if (m_Frames == kLookFrames)
            Noise(Vector3(kAcross, 1.0f, 0.0f), "across the hall from");
        // The noise is made at frame 75 and its effect is looked for from frame 76 on. The step
        // gives up at frame 176, past 75 + 100.
        if (m_Frames > kLookFrames)
        {
            const Vector3* point = ai::pointmemory::InterestingPoint(m_Actor);
            const Vector3 across = m_Actor->GetPositionRef() + Vector3(kAcross, 1.0f, 0.0f);
            // The remembered point may still be the first noise's. That one had no x offset, so
            // comparing x tells the two apart as long as kAcross is well over 2 units.
            const bool heard = point != nullptr && std::fabs(point->x - across.x) < 2.0f;
            if (heard && m_Actor->RunTask(demo::kDemoInvestigatePointTask, nullptr) != nullptr)
            {
                LogPrintf("AI: actor <%s> goes to investigate the second noise", m_Actor->GetLogName());
                m_Step = kInvestigating;
                m_Frames = 0;
            }
            else if (m_Frames > kLookFrames + kHearingFrames)
            {
                LogPrintf("AI: actor <%s> did not hear the second noise", m_Actor->GetLogName());
                m_Step = kDone;
            }
        }
        return;
    case kInvestigating:
        // The new task gets two frames to become the current one; without them the step could take
        // the task before it for the end of the investigation.
        if (m_Frames > 2 && InternalOf(task) != ai::INT_TASK_INVESTIGATE_POINT)
        {
            const ai::TaskSchedule* schedule = m_Actor->GetTaskSchedule();
            const int32_t reg = m_Actor->FindTask(demo::kDemoInvestigatePointTask);
            // The schedule is asked for the finished task by its registered index. With no record
            // at all, the log says "failed", just as for a non-zero result.
            const ai::TaskSchedule::FinishedTask* done =
                schedule != nullptr && reg >= 0 ? schedule->FindFinished(uint32_t(reg)) : nullptr;
            LogPrintf("AI: actor <%s> has investigated the noise (%s)", m_Actor->GetLogName(),
                      done != nullptr && done->Result == 0 ? "success" : "failed");
            m_Step = kDone;
        }
        else if (m_Frames > kInvestigateFrames)
        {
            LogPrintf("AI: actor <%s> still investigates", m_Actor->GetLogName());
            m_Step = kDone;
        }
        return;
    case kDone:
        return;
    }
}

void DemoInvestigate::Report()
{
    ai::IDifficultTask* task = m_Actor->GetCurrentTask();
    const int32_t kind = InternalOf(task);
    // Each of the two tasks has its own remembered state, so a state name they share is still
    // logged once for each. Other tasks give null and are passed over.
    std::string* last = kind == ai::INT_TASK_LOOK_AROUND          ? &m_LookState
                        : kind == ai::INT_TASK_INVESTIGATE_POINT ? &m_InvestigateState
                                                                  : nullptr;
    if (last == nullptr)
        return;
    // The task can be used without a test: a null one has kind -1 and has already left above.
    const char* state = task->GetCurrentStateName();
    if (state == nullptr || state[0] == '\0' || *last == state)
        return;
    *last = state;
    LogPrintf("AI: actor <%s> %s state %s", m_Actor->GetLogName(),
              kind == ai::INT_TASK_LOOK_AROUND ? "look-around" : "investigate-point", state);
}

// Can be called again without harm, as the cleared pointers make the removal a no-op. The old
// manager must still exist when it is called with an actor made here.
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
    m_LookState.clear();
    m_InvestigateState.clear();
}

} // namespace Vesk::kavrel
