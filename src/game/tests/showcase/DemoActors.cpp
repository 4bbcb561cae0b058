/*
 * Gives up to two guards of a level their AI actors and logs how their state changes. Frame
 * notices a new level, stops what belonged to the old one and starts again, then waits for the AI
 * thread and reports. Perception takes another route: the sense machine calls OnPerception, which
 * files sightings and noises under a lock, and ReportPerception prints them later. Start sets
 * m_Manager only once the near guard has an actor, so the far guard and the frame reports depend
 * on that success. DemoStepActor is a smaller holder with the same ownership rule: only an actor
 * made through it is removed.
 */
#include "game/tests/showcase/DemoActors.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AIZoneDemo.h"
#include "game/tests/showcase/DemoGuardWalk.h"

#include <strings.h>

namespace Vesk::kavrel
{

// The keys count only when a new actor is made; a guard who already has one keeps it unchanged.
ai::Actor* DemoGuardActor(ai::IManager& manager, BaseCombatActor* guard, const ai::utility::VariantTableParams& keys)
{
    if (guard == nullptr)
        return nullptr;
    // A character of the world file has his own, from the level (or a saved game brought it back).
    if (ai::Actor* own = manager.FindActor(guard))
        return own;
    // Every demo guard wears the guards' uniform: his actor registers his clothes with that form,
    // so whoever wears them later wears it too.
    ai::utility::VariantTableParams uniform(keys);
    // Works on a copy, so the caller's table stays as it was, and a form the caller chose wins
    // over the uniform.
    if (uniform.Find("AI_Form") == nullptr)
        uniform.Set("AI_Form", ai::utility::Variant::MakeString(demo::kDemoGuardForm));
    return dynamic_cast<ai::Actor*>(manager.CreateActor(guard, &uniform));
}

// The name is compared without regard to case. A null actor, no current task, a task without a
// declaration or a null name all give false.
bool RunsTask(const ai::Actor* actor, const char* task)
{
    ai::ITask* current = actor != nullptr ? actor->GetCurrentTask() : nullptr;
    const ai::TaskDeclaration* declaration = current != nullptr ? current->GetDeclaration() : nullptr;
    return declaration != nullptr && task != nullptr && strcasecmp(declaration->m_Name.Get(), task) == 0;
}

ai::Actor* DemoStepActor::Take(ai::IManager* manager, BaseCombatActor* character)
{
    // One holder keeps at most one actor, so the previous one goes first, even when the arguments
    // then turn out to be null.
    Release();
    if (manager == nullptr || character == nullptr)
        return nullptr;
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
    manager->WaitFrame();
    // Has to be asked before DemoGuardActor runs: afterwards FindActor would find the new actor
    // too, and nothing would ever count as made here.
    const bool made = manager->FindActor(character) == nullptr;
    m_Actor = DemoGuardActor(*manager, character, params);
    if (m_Actor == nullptr)
        return nullptr;
    m_Manager = manager;
    if (made)
        m_Character = character;
    return m_Actor;
}

ai::Actor* DemoStepActor::Find(ai::IManager* manager, BaseCombatActor* character)
{
    Release();
    if (manager == nullptr || character == nullptr)
        return nullptr;
    manager->WaitFrame();
    // m_Character stays null here, so Made() is false and Release forgets this actor without
    // removing it.
    m_Actor = dynamic_cast<ai::Actor*>(manager->FindActor(character));
    if (m_Actor != nullptr)
        m_Manager = manager;
    return m_Actor;
}

void DemoStepActor::Release()
{
    // Both pointers are set together only after Take made an actor. They are cleared below, so a
    // second Release does nothing.
    if (m_Manager != nullptr && m_Character != nullptr)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_Character);
    }
    m_Manager = nullptr;
    m_Character = nullptr;
    m_Actor = nullptr;
}

bool DemoActors::Start(ai::IManager* manager, BaseCombatActor* guard)
{
    if (manager == nullptr)
        return false;
    // Without a guard from the level the member m_OwnGuard stands in. It lives inside this object,
    // so Stop has to run before the object goes.
    m_Guard = guard != nullptr ? guard : &m_OwnGuard;
    // The guard's keys: the guards' properties and logic, a middling aim, and always awake.
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    params.Set("AI_FireAccurancy", ai::utility::Variant::MakeInt(2));
    params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
    // The level script hears of his alarm and his guard (the guard's keys of the level).
    params.Set("EssAttentionAlarm", ai::utility::Variant::MakeString("OnGuardAttentionAlarm"));
    params.Set("EssAttentionGuarder", ai::utility::Variant::MakeString("OnGuardAttentionGuarder"));
    manager->WaitFrame();
    // Noted before the actor is made, since afterwards the lookup would succeed either way; Stop
    // removes the actor only when this is true.
    m_GuardMade = manager->FindActor(m_Guard) == nullptr;
    m_Actor = DemoGuardActor(*manager, m_Guard, params);
    if (m_Actor == nullptr)
    {
        LogWarning("WARNING: The demo guard has no actor");
        m_Guard = nullptr;
        return false;
    }
    // Set last, after the failure return: a non-null m_Manager tells Frame and StartFarGuard that
    // the near guard has his actor. WatchPerception reads it too, so it must come before that
    // call.
    m_Manager = manager;
    WatchPerception();
    LogPrintf("AI: the demo guard has his actor (logic <%s>, %s)",
              m_Actor->GetLogic() != nullptr ? m_Actor->GetLogic()->GetName() : "none",
              m_Actor->IsDisabled() ? "disabled until the next frame" : "enabled");
    return true;
}

void DemoActors::Frame(Level* level)
{
    if (level != m_Level)
    {
        Stop();
        // Stored after Stop, which resets m_Level; the other way round each frame would look like
        // a new level and restart the guards.
        m_Level = level;
        BaseCombatActor* guard =
            level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoGuardId)) : nullptr;
        if (guard != nullptr && level->GetAI() != nullptr)
            Start(ai::IManager::Of(level->GetAI()), guard);
        // Comes after Start because it uses the manager Start stored; with no near guard the far
        // one is left alone.
        StartFarGuard(level);
    }
    if (m_Manager == nullptr)
        return;
    // Report reads actor state that the AI thread changes during its pass, so that pass must be
    // over first.
    m_Manager->WaitFrame();
    Report();
}

void DemoActors::StartFarGuard(Level* level)
{
    auto* guard = level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoFarGuardId)) : nullptr;
    if (guard == nullptr || m_Manager == nullptr)
        return;
    // AI_EnableAlways is left out on purpose of the near guard's set: this actor has to be one
    // that can be switched off.
    ai::utility::VariantTableParams params;
    params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
    m_FarMade = m_Manager->FindActor(guard) == nullptr;
    m_FarActor = DemoGuardActor(*m_Manager, guard, params);
    if (m_FarActor != nullptr)
        m_FarGuard = guard;
}

void DemoActors::Report()
{
    // m_FarDisabled starts false, so an actor that starts enabled logs nothing, and one that
    // starts disabled is logged at the first report.
    if (m_FarActor != nullptr && m_FarActor->IsDisabled() != m_FarDisabled)
    {
        m_FarDisabled = m_FarActor->IsDisabled();
        // While fewer than 55 actors stand in the level the enabling pass keeps them all running.
        LogPrintf("AI: the far guard is %s", m_FarDisabled ? "disabled" : "enabled (fewer than 55 actors run)");
    }
    DisableFarGuard();
    ReportPerception();
    if (m_Actor == nullptr)
        return;
    const int32_t attention = m_Actor->GetAttention();
    // Stop puts m_Attention back to -1 and m_Task to "?", so a new guard's first values normally
    // differ and are logged, even the task "none".
    if (attention != m_Attention)
    {
        m_Attention = attention;
        ++m_Changes;
        LogPrintf("AI: the demo guard's attention is <%s> (source <%s>)", m_Actor->GetAttentionName(),
                  m_Actor->GetSourceName());
    }
    const ai::ITask* task = m_Actor->GetCurrentTask();
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    const std::string name = declaration != nullptr ? declaration->m_Name.Get() : "none";
    if (name != m_Task)
    {
        m_Task = name;
        ++m_Changes;
        LogPrintf("AI: the demo guard's task is <%s>", name.c_str());
    }
}

void DemoActors::DisableFarGuard()
{
    // Asked once he runs: a disabled actor has nothing to hand over.
    if (m_FarDisableAsked || m_FarActor == nullptr || m_FarGuard == nullptr || m_FarActor->IsDisabled())
        return;
    // Set before the checks below, so a task system without a disable task is logged once and not
    // every frame. Stop clears it for the next level.
    m_FarDisableAsked = true;
    const ai::ITaskSystem* system = m_FarActor->GetTaskSystem();
    const ai::TaskDeclaration* disable =
        system != nullptr ? system->GetDeclaration(system->GetTaskDisableIndex()) : nullptr;
    if (disable == nullptr || disable->m_CreateTaskProc == nullptr)
    {
        LogPrintf("AI: the far guard's task system makes no disable task; he stays enabled");
        return;
    }
    m_Manager->PostMessage(ai::MSG_DISABLE_ACTOR, m_FarGuard, nullptr);
}

void DemoActors::WatchPerception()
{
    // Without a sense machine the guards still run; no observer is set and the perception log
    // stays empty.
    m_Senses = m_Manager != nullptr
                   ? dynamic_cast<ai::SenseMachine*>(m_Manager->GetComponentSlot(ai::COMPONENT_SENSE_MACHINE))
                   : nullptr;
    // The observer gets a bare pointer to this object as its context, so Stop must detach it while
    // the object still exists.
    if (m_Senses != nullptr)
        m_Senses->SetEventObserver(&DemoActors::OnPerception, this);
}

void DemoActors::OnPerception(void* context, ai::Actor* actor, int32_t kind, int32_t value, int32_t flags,
                              const ai::Object* object)
{
    auto* self = static_cast<DemoActors*>(context);
    if (kind != ai::Actor::EVENT_ENEMY_INFO && kind != ai::Actor::EVENT_SOUND)
        return;
    // The machine checks one player a frame, in turn: each guard keeps a sight record per player,
    // so two players do not read as one player seen and lost every other frame.
    const ai::Object* player = kind == ai::Actor::EVENT_ENEMY_INFO ? object : nullptr;
    // Events arrive on the AI thread while ReportPerception and Stop use the same records, so the
    // lock is held to the end of the callback.
    std::lock_guard<std::mutex> guard(self->m_PerceptionLock);
    Perception* record = nullptr;
    // A record belongs to one pair of actor and player. Noises use a null player, so they get a
    // record of their own whose seen stays -1 and never prints a sight line.
    for (Perception& p : self->m_Perception)
        if (p.actor == actor && p.player == player)
            record = &p;
    if (record == nullptr)
    {
        self->m_Perception.push_back(Perception{});
        record = &self->m_Perception.back();
        record->actor = actor;
        record->player = player;
    }
    if (kind == ai::Actor::EVENT_ENEMY_INFO)
    {
        // Only the latest result is kept: a player seen and lost again between two reports leaves
        // no line.
        record->seen = flags;
        return;
    }
    // One line per noise type and second; the player's footsteps, four a second for as long as
    // he walks, one line in five seconds.
    const uint32_t type = uint32_t(value) & 31u;
    // Counted before the time window can drop the noise, so NumHeard covers what the log leaves
    // out. Stop does not reset these counts.
    self->m_Heard[type].fetch_add(1);
    const float now = ai::GetAITime();
    const float window = type == ai::SoundTypeManager::SOUND_PLAYER_MOVEMENT ? 5.0f : 1.0f;
    // A time of 0 means not yet heard. With footsteps every 0.25 s from 10.0 on, the one at 10.0
    // is kept, those up to 14.75 are dropped, and the one at 15.0 is kept and opens a new window.
    if (record->lastNoiseTime[type] != 0.0f && now - record->lastNoiseTime[type] < window)
        return;
    record->lastNoiseTime[type] = now;
    record->noises.push_back(value);
}

void DemoActors::ReportPerception()
{
    std::lock_guard<std::mutex> guard(m_PerceptionLock);
    for (Perception& p : m_Perception)
    {
        const char* name = p.actor == m_Actor ? "the demo guard" : p.actor == m_FarActor ? "the far guard" : "a guard";
        if (p.seen >= 0 && p.seen != p.reported)
        {
            p.reported = p.seen;
            // Stays -1 when the manager no longer lists the player. That case and player 0 share
            // the wording "the player"; indexes from 1 up are printed.
            int32_t index = -1;
            for (uint32_t i = 0; m_Manager != nullptr && i < ai::MAX_PLAYERS && index < 0; ++i)
                if (const ai::Object* player = m_Manager->GetPlayer(i); player != nullptr && player == p.player)
                    index = int32_t(i);
            if (index <= 0)
                LogPrintf("AI: %s %s the player", name, p.seen != 0 ? "sees" : "does not see");
            else
                LogPrintf("AI: %s %s player %d", name, p.seen != 0 ? "sees" : "does not see", index);
        }
        // The sound type's name from the level's sound types; the other guards by their names.
        const auto* types = m_Manager != nullptr ? dynamic_cast<const ai::SoundTypeManager*>(
                                                       m_Manager->GetComponentSlot(ai::COMPONENT_SOUND_TYPE_MANAGER))
                                                 : nullptr;
        for (const int32_t type : p.noises)
        {
            const char* typeName = types != nullptr && type >= 0 && uint32_t(type) < types->NumSoundTypes()
                                       ? types->GetSoundTypeName(uint32_t(type))
                                       : "unknown";
            // Of the three possible names only "a guard" begins with 'a', so this picks the guards
            // that need their log name to be told apart.
            if (name[0] == 'a' && p.actor != nullptr)
                LogPrintf("AI: %s hears a noise of type %d <%s> (%s)", name, type, typeName, p.actor->GetLogName());
            else
                LogPrintf("AI: %s hears a noise of type %d <%s>", name, type, typeName);
        }
        p.noises.clear();
    }
}

void DemoActors::Stop()
{
    // Detached before the records are cleared; in the other order an event in between could add a
    // record for an actor of the old level.
    if (m_Senses != nullptr)
        m_Senses->SetEventObserver(nullptr, nullptr);
    m_Senses = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_PerceptionLock);
        m_Perception.clear();
    }
    // Only the actors made here go: a character's own stays his.
    if (m_Manager != nullptr && m_Actor != nullptr && m_Guard != nullptr && m_GuardMade)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_Guard);
    }
    if (m_Manager != nullptr && m_FarActor != nullptr && m_FarGuard != nullptr && m_FarMade)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_FarGuard);
    }
    m_FarActor = nullptr;
    m_FarGuard = nullptr;
    m_GuardMade = false;
    m_FarMade = false;
    m_FarDisabled = false;
    m_FarDisableAsked = false;
    m_Manager = nullptr;
    m_Actor = nullptr;
    m_Guard = nullptr;
    m_Level = nullptr;
    m_Attention = -1;
    m_Task.assign(1, '?');
}

} // namespace Vesk::kavrel
