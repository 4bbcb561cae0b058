/*
 * Gives two guards of a level their AI actors and logs how their state changes. Frame drives it:
 * when the level pointer differs from the last one, it drops the old actors through Stop and sets
 * up new ones, the near guard first because the far guard uses the manager that Start stores. On
 * each call with a manager it then waits for the AI frame and lets Report compare the actors with
 * the values last seen. m_Manager is set only after the near guard's actor was made, so it also
 * tells whether there is anything to follow.
 */
#include "game/DemoActors.h"

#include "AI/AI_Actor.h"
#include "AI/AI_IManager.h"
#include "AI/AI_Task.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_Variant.h"
#include "Client/Level.h"
#include "Core/Log.h"
#include "game/DemoGuardWalk.h"

namespace Vesk::kavrel
{

bool DemoActors::Start(ai::IManager* manager, BaseCombatActor* guard)
{
    if (manager == nullptr)
        return false;
    // Without a guard from the caller the object's own m_OwnGuard stands in.
    m_Guard = guard != nullptr ? guard : &m_OwnGuard;
    // The guard's keys: the guards' properties and logic, a middling aim, and always awake.
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    params.Set("AI_FireAccurancy", ai::utility::Variant::MakeInt(2));
    params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
    manager->WaitFrame();
    m_Actor = dynamic_cast<ai::Actor*>(manager->CreateActor(m_Guard, &params));
    if (m_Actor == nullptr)
    {
        LogWarning("WARNING: The demo guard has no actor");
        // Cleared again so that a failed start leaves no guard behind for Stop.
        m_Guard = nullptr;
        return false;
    }
    m_Manager = manager;
    LogPrintf("AI: the demo guard has his actor (logic <%s>, %s)",
              m_Actor->GetLogic() != nullptr ? m_Actor->GetLogic()->GetName() : "none",
              m_Actor->IsDisabled() ? "disabled until the next frame" : "enabled");
    return true;
}

void DemoActors::Frame(Level* level)
{
    if (level != m_Level)
    {
        // Stop must come before the assignment, since it resets m_Level; in the other order the
        // level would look new on the next frame. Storing the level even when no guard starts
        // keeps the search from being repeated each frame.
        Stop();
        m_Level = level;
        BaseCombatActor* guard =
            level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoGuardId)) : nullptr;
        if (guard != nullptr && level->GetAI() != nullptr)
            Start(level->GetAI(), guard);
        StartFarGuard(level);
    }
    if (m_Manager == nullptr)
        return;
    m_Manager->WaitFrame();
    Report();
}

void DemoActors::StartFarGuard(Level* level)
{
    auto* guard = level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoFarGuardId)) : nullptr;
    if (guard == nullptr || m_Manager == nullptr)
        return;
    // AI_EnableAlways is left out, unlike for the near guard, so this actor's disabled state is
    // worth following in Report.
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    m_FarActor = dynamic_cast<ai::Actor*>(m_Manager->CreateActor(guard, &params));
    if (m_FarActor != nullptr)
        m_FarGuard = guard;
}

void DemoActors::Report()
{
    // m_FarDisabled starts as false, so a far guard that is enabled from the beginning logs
    // nothing until it is first disabled.
    if (m_FarActor != nullptr && m_FarActor->IsDisabled() != m_FarDisabled)
    {
        m_FarDisabled = m_FarActor->IsDisabled();
        // While fewer than 55 actors stand in the level the enabling pass keeps them all running.
        LogPrintf("AI: the far guard is %s", m_FarDisabled ? "disabled" : "enabled (fewer than 55 actors run)");
    }
    if (m_Actor == nullptr)
        return;
    const int32_t attention = m_Actor->GetAttention();
    if (attention != m_Attention)
    {
        m_Attention = attention;
        ++m_Changes;
        LogPrintf("AI: the demo guard's attention is <%s> (source <%s>)", m_Actor->GetAttentionName(),
                  m_Actor->GetSourceName());
    }
    const ai::IDifficultTask* task = m_Actor->GetCurrentTask();
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    // A missing task or declaration becomes "none", so losing a task is logged as a change as
    // well.
    const std::string name = declaration != nullptr ? declaration->m_Name.Get() : "none";
    if (name != m_Task)
    {
        m_Task = name;
        ++m_Changes;
        LogPrintf("AI: the demo guard's task is <%s>", name.c_str());
    }
}

// Can be called repeatedly: the pointers are null after the first call, so both removals are
// skipped. The removals come before the resets because they need the manager and the guards.
void DemoActors::Stop()
{
    if (m_Manager != nullptr && m_Actor != nullptr && m_Guard != nullptr)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_Guard);
    }
    if (m_Manager != nullptr && m_FarActor != nullptr && m_FarGuard != nullptr)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_FarGuard);
    }
    m_FarActor = nullptr;
    m_FarGuard = nullptr;
    m_FarDisabled = false;
    m_Manager = nullptr;
    m_Actor = nullptr;
    m_Guard = nullptr;
    m_Level = nullptr;
    // Starting values for the next guard. As "?" differs from "none", even a guard without a task
    // gets a first task line, which adds one to m_Changes; that count is not reset here.
    m_Attention = -1;
    m_Task = "?";
}

} // namespace Vesk::kavrel
