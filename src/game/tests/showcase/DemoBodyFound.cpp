/*
 * Takes one guard through two AI tasks in turn: Start gets his actor, puts the body into his
 * memory and runs the first task, Report follows a task until it ends, and StartAlert runs the
 * second. The actor is touched only after WaitFrame, while the AI thread waits. A change of level
 * releases what was held and begins again at kWait.
 */
#include "game/tests/showcase/DemoBodyFound.h"

#include "AI/actors/AI_Actor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Object.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/tests/showcase/DemoActors.h"

namespace Vesk::kavrel
{

namespace
{
constexpr uint32_t kKnockedOutGuardId = 0x47524431; // 'GRD1', the knock-out routine's guard
} // namespace

void DemoBodyFound::Frame(Level* level, bool ready)
{
    if (level != m_Level)
    {
        // Release leaves m_Step as it was but clears m_Manager and m_Actor, which the running
        // steps use without a check; the step therefore has to go back to kWait here.
        Release();
        m_Level = level;
        m_Step = kWait;
    }
    if (level == nullptr || m_Step == kDone)
        return;
    if (m_Step == kWait)
    {
        if (!ready)
            return;
        m_Step = Start(*level) ? kInvestigate : kDone;
        return;
    }
    m_Manager->WaitFrame();
    // The alert follows in the same frame in which the investigation ends, also when that task
    // never became current in time. Report first looks for the alert task on the next frame.
    if (m_Step == kInvestigate && !Report(ai::INT_TASK_INVESTIGATE_BODY, "investigate-body"))
        StartAlert();
    else if (m_Step == kCallAlert && !Report(ai::INT_TASK_CALL_ALERT, "call-alert"))
    {
        LogPrintf("AI: actor <%s> call-alert task over", m_Actor->GetLogName());
        m_Step = kDone;
    }
}

bool DemoBodyFound::Start(Level& level)
{
    m_Manager = dynamic_cast<ai::Manager*>(level.GetAI());
    auto* finder = dynamic_cast<BaseCombatActor*>(level.FindActorById(kDemoBodyFinderId));
    BaseEntity* knocked = level.FindActorById(kKnockedOutGuardId);
    if (m_Manager == nullptr || finder == nullptr || knocked == nullptr)
    {
        LogPrintf("AI: the level has no body finder or no knocked-out guard; nobody finds a body");
        return false;
    }
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
    m_Manager->WaitFrame();
    // Asked before DemoGuardActor, since afterwards an actor is found either way. Only one made
    // here goes into m_Character, so Release leaves alone an actor that was already there.
    const bool made = m_Manager->FindActor(finder) == nullptr;
    m_Actor = DemoGuardActor(*m_Manager, finder, params);
    if (m_Actor == nullptr)
        return false;
    if (made)
        m_Character = finder;
    // The knocked-out guard's body, as the objects manager keeps it, put before the finder's eyes:
    // what his sight would store when it met the body.
    auto* objects = m_Manager->GetComponent<ai::ObjectsManager>();
    ai::DeadBodyInfo* record = objects != nullptr ? objects->FindDeadBody(knocked) : nullptr;
    if (record == nullptr && objects != nullptr)
        record = objects->AddDeadBody(knocked);
    ai::Object* body = objects != nullptr ? objects->GetObject(ai::Object::OBJECT_TYPE_BODY, knocked) : nullptr;
    if (record == nullptr || body == nullptr || m_Actor->GetMemory() == nullptr)
    {
        LogPrintf("AI: actor <%s> finds no body to investigate", m_Actor->GetLogName());
        return false;
    }
    // A body object made before the record does not know it yet.
    if (body->GetDeadBodyObject() == nullptr)
        body->SetDeadBodyObject(record);
    // The object takes its place from the entity first; the record then copies it into both of its
    // positions, which would otherwise get an older one.
    body->UpdateFromEntity();
    record->position = body->GetPositionRef();
    record->position2 = record->position;
    ai::BaseMemory::ObjectData seen;
    seen.m_EntityData = body;
    // Stored before RunTask, so the body is already in his memory when the investigation begins.
    m_Actor->GetMemory()->Store(ai::MEMORY_STRANGE_BODY, &seen);
    if (m_Actor->RunTask(demo::kDemoInvestigateBodyTask, nullptr) == nullptr)
    {
        LogPrintf("AI: actor <%s> can't investigate the body", m_Actor->GetLogName());
        return false;
    }
    const Vector3& at = body->GetPositionRef();
    LogPrintf("AI: actor <%s> finds a body at (%.2f, %.2f, %.2f)%s", m_Actor->GetLogName(), double(at.x),
              double(at.y), double(at.z), (record->flags & 0x4u) != 0 ? ", hidden" : "");
    return true;
}

void DemoBodyFound::StartAlert()
{
    // Set first, so that a task that can't be run leaves the routine ended; kCallAlert replaces it
    // only once RunTask has given a task.
    m_Step = kDone;
    auto* anchors = m_Manager->GetComponent<ai::AnchorManager>();
    // Without the phone's anchor the task is run all the same, with his alert anchor left as it
    // was.
    if (ai::Anchor* phone = anchors != nullptr ? anchors->FindAnchor(kDemoBodyFinderPhone) : nullptr)
        m_Actor->SetAlertAnchor(phone);
    if (m_Actor->RunTask(demo::kDemoCallAlertTask, nullptr) == nullptr)
    {
        LogPrintf("AI: actor <%s> can't call the alarm", m_Actor->GetLogName());
        return;
    }
    m_Step = kCallAlert;
    // These belong to one task: if m_Seen stayed true from the investigation, the alert would
    // count as over on the first frame it was not yet current.
    m_Seen = false;
    m_Waited = 0;
    m_State.clear();
}

bool DemoBodyFound::Report(int32_t internalTask, const char* what)
{
    ai::ITask* task = m_Actor->GetCurrentTask();
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    // Another task being current counts the same as none. Once the task has been seen, its absence
    // means it is over; before that, calls 1 to 29 give true and the 30th gives false.
    if (declaration == nullptr || declaration->m_InternalTask != internalTask)
        // The task becomes current at a later step of the actor: until then it counts as running.
        return !m_Seen && ++m_Waited < kDemoBodyFoundStartFrames;
    m_Seen = true;
    const char* state = task->GetCurrentStateName();
    // Only the last state is kept, so a task that goes from one state to another and back logs the
    // first one twice.
    if (state != nullptr && state[0] != '\0' && m_State != state)
    {
        m_State = state;
        LogPrintf("AI: actor <%s> %s state %s", m_Actor->GetLogName(), what, state);
    }
    return true;
}

// Can be called again without harm, as the cleared pointers skip the removal. The wait comes first
// so that the AI thread is not at work on the actor being removed.
void DemoBodyFound::Release()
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
    m_State.clear();
    m_Seen = false;
    m_Waited = 0;
}

} // namespace Vesk::kavrel
