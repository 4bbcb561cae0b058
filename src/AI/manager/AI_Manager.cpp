#include "AI/manager/AI_Manager.h"

#include <cstdio>
#include <new>

#include "AI/manager/AI_ActorRoster.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_Logic.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_Profiler.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "Script/ScriptBinding.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

// ---- script handles -----------------------------------------------------------------------

ScriptHandleTable::ScriptHandleTable() : m_FirstFree(0), m_Used(0)
{
    for (uint32_t i = 0; i < CAPACITY; ++i)
        m_Slots[i] = {nullptr, 1, uint16_t(i + 1)};
}

uint32_t ScriptHandleTable::Acquire(::Vesk::ILuaObject* object)
{
    if (object == nullptr)
        return 0;
    for (uint32_t i = 0; i < CAPACITY; ++i)
        if (m_Slots[i].object == object)
            return uint32_t(m_Slots[i].generation) << INDEX_BITS | i;
    if (m_FirstFree >= CAPACITY)
        return 0;
    const uint32_t index = m_FirstFree;
    Slot& slot = m_Slots[index];
    m_FirstFree = slot.nextFree;
    slot.object = object;
    ++m_Used;
    return uint32_t(slot.generation) << INDEX_BITS | index;
}

::Vesk::ILuaObject* ScriptHandleTable::Resolve(uint32_t handle) const
{
    const uint32_t index = handle & INDEX_MASK;
    if (handle == 0 || index >= CAPACITY)
        return nullptr;
    const Slot& slot = m_Slots[index];
    return slot.object != nullptr && slot.generation == (handle >> INDEX_BITS) ? slot.object : nullptr;
}

void ScriptHandleTable::Release(::Vesk::ILuaObject* object)
{
    for (uint32_t i = 0; object != nullptr && i < CAPACITY; ++i)
        if (m_Slots[i].object == object)
        {
            Slot& slot = m_Slots[i];
            slot.object = nullptr;
            // The generation skips 0 when it wraps: generation 0 at index 0 would be handle 0,
            // which stands for no object.
            slot.generation = slot.generation == 0xFFFFu ? uint16_t(1) : uint16_t(slot.generation + 1);
            slot.nextFree = uint16_t(m_FirstFree);
            m_FirstFree = i;
            --m_Used;
            return;
        }
}

// ---- life ---------------------------------------------------------------------------------

IManager* Manager::New()
{
    VESK_MARK_ALLOCATION_SITE("Manager::New");
    return new (std::nothrow) Manager();
}

Manager::Manager(ComponentFactory* factory)
    : m_Factory(factory != nullptr ? factory : ComponentFactory::Get())
{
    VESK_ASSERT_TEXT(m_Factory != nullptr, "factory != NULL");
    for (uint32_t id = 0; m_Factory != nullptr && id < NUM_COMPONENTS; ++id)
        m_Components[id] = m_Factory->CreateComponent(this, id);
}

void Manager::ReleaseComponents()
{
    for (int32_t priority = 16; priority >= 0; --priority)
        for (int32_t id = int32_t(NUM_COMPONENTS) - 1; id >= 0; --id)
            if (m_Components[id] != nullptr && m_Factory->GetPriority(uint32_t(id)) == uint32_t(priority))
            {
                m_Components[id]->Release();
                m_Components[id] = nullptr;
            }
}

Manager::~Manager()
{
    // The level's AI objects go first, while the memory they live in is still there: the
    // thread, the players, the components, the logic cache, then the queued messages' payloads;
    // only then is the dynamic space thrown away. The players go before the components: a
    // player lets go of what it holds in them (its zone visitor, its vision job), and with the
    // components released first the next level's manager fails to load a saved game (the save
    // tests of the actors and the manager show it).
    if (m_Thread.IsRunning())
        m_Thread.Stop();
    ReleasePlayers();
    ReleaseComponents();
    m_NumPlayers = 0;
    m_ActivePlayer = nullptr;
    logic::LogicManager::GetSg().Clear();
    ReleaseQueue();
    m_BulletEffects.Clear();
    m_PendingActors.Clear();
    utility::ResetDynamic();
}

bool Manager::Initialize(ILevel* level)
{
    IManager::Initialize(level);
    ManagerScript::Register(this);
    for (uint32_t id = 0; id < NUM_COMPONENTS; ++id)
        if (IComponent* component = m_Components[id]; component != nullptr && !component->Initialize())
            LogWarning("WARNING: Can't initialize component %s", component->GetName());
    LoadJobs();
    return true;
}

bool Manager::Shutdown()
{
    WaitFrame();
    // A level that ends before its first frame after a load still holds the loaded timers
    // connected to the clock they wait for: they let go before their owners stop them.
    if ((m_Flags & F_LOAD_STATE) != 0)
    {
        utility::Timer::SyncConnectedTimers();
        m_Flags &= ~F_LOAD_STATE;
    }
    // The service thread's passes read the actors, their memories and the queues: it stops
    // before any component lets go of what a pass in flight may be reading.
    if (m_Components[COMPONENT_SERVICE_THREAD] != nullptr)
        m_Components[COMPONENT_SERVICE_THREAD]->Shutdown();
    for (uint32_t id = 0; id < NUM_COMPONENTS; ++id)
        if (m_Components[id] != nullptr && id != COMPONENT_SERVICE_THREAD)
            m_Components[id]->Shutdown();
    ManagerScript::Unregister(this);
    return IManager::Shutdown();
}

// ---- frames -------------------------------------------------------------------------------

void Manager::Update(float timeStep)
{
    UpdateProfiler();
    if (GetLevel() != nullptr)
        GetLevel()->GetCamera(&m_CameraPosition, &m_CameraDirection);
    if ((m_Flags & F_LOAD_STATE) != 0)
    {
        SyncTimers();
        m_Flags &= ~F_LOAD_STATE;
    }
    for (int32_t i = 0; i < m_NumSpawnPlayer; ++i)
        OnEvent(AI_EVENT_PLAYER_SPAWNED,
                Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, GetPlayerObject(m_SpawnPlayer[i])),
                Variant::MakeDWORD(0));
    m_NumSpawnPlayer = 0;
    // The players' frame steps: each copies his character's state for the actors.
    for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr)
            m_Player[i]->Update();
    UpdatePendingActors();
    // The actors' main-thread step and the queues they fill, before the components' own.
    if (auto* actors = dynamic_cast<IActorRoster*>(m_Components[COMPONENT_ACTOR_MANAGER]))
    {
        actors->StepMain(timeStep);
        actors->FlushQueues();
    }
    for (uint32_t id = 0; id < NUM_COMPONENTS; ++id)
        if (m_Components[id] != nullptr)
            m_Components[id]->UpdateMain();
    ExpireAlertGroups();
    // The HUD's form indicator shows how well the controlled player is hidden: 1 minus his
    // visibility, kept within 0..1.
    if (m_ActivePlayer != nullptr && GetLevel() != nullptr)
    {
        const float hidden = 1.0f - m_ActivePlayer->GetVisibility();
        GetLevel()->SetFormIndicator(hidden < 0.0f ? 0.0f : (hidden > 1.0f ? 1.0f : hidden));
    }
}

void Manager::UpdateAsync(float timeStep)
{
    // Each step takes the actors lock for itself alone, so the service thread's jobs can run
    // between them. The frame's shots are looked at once the components (the space index among
    // them) have their new state, and before the actors' step reads the events they queue.
    auto* actors = dynamic_cast<IActorRoster*>(m_Components[COMPONENT_ACTOR_MANAGER]);
    {
        CriticalSectionGuard actorsLock(m_ActorsLock);
        for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
            if (m_Player[i] != nullptr)
                m_Player[i]->UpdateAsync();
    }
    if (actors != nullptr)
    {
        CriticalSectionGuard actorsLock(m_ActorsLock);
        actors->PreStepActors(timeStep);
    }
    {
        CriticalSectionGuard actorsLock(m_ActorsLock);
        CriticalSectionGuard components(m_ComponentsLock);
        for (uint32_t id = 0; id < NUM_COMPONENTS; ++id)
            if (m_Components[id] != nullptr)
                m_Components[id]->UpdateAsync();
    }
    ProcessBulletEffects(); // takes the actors lock itself
    if (actors != nullptr)
    {
        {
            CriticalSectionGuard actorsLock(m_ActorsLock);
            actors->StepActors(timeStep);
        }
        CriticalSectionGuard actorsLock(m_ActorsLock);
        actors->PostStepActors(timeStep);
    }
    CriticalSectionGuard actorsLock(m_ActorsLock);
    UpdateRiskTable();
}

void Manager::UpdateRiskTable()
{
    ILevel* level = GetLevel();
    const auto* risk = dynamic_cast<const IRiskSource*>(m_Components[COMPONENT_RISK_LEVEL_ANALYZER]);
    if (level == nullptr || risk == nullptr)
        return;
    // Each of the level's player entities that is an AI player, at the level's own index.
    uint32_t found = 0;
    for (uint32_t i = 0; i < level->GetNumPlayerEntities() && found < MAX_PLAYERS; ++i)
    {
        const BaseEntity* entity = level->GetPlayerEntity(i);
        for (uint32_t slot = 0; entity != nullptr && slot < m_NumPlayers && slot < MAX_PLAYERS; ++slot)
            if (m_Player[slot] != nullptr && GetPlayerEntity(m_Player[slot]) == entity)
            {
                level->SetRiskValue(i, risk->GetRiskLevel(m_Player[slot]->GetIndex()));
                ++found;
                break;
            }
    }
}

bool Manager::OnEvent(int32_t kind, Variant first, Variant second)
{
    for (uint32_t id = 0; id < MAX_COMPONENTS; ++id)
        if (m_Components[id] != nullptr && id != COMPONENT_ACTOR_MANAGER)
            m_Components[id]->OnEvent(kind, first, second);
    if (m_Components[COMPONENT_ACTOR_MANAGER] != nullptr)
        m_Components[COMPONENT_ACTOR_MANAGER]->OnEvent(kind, first, second);
    for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr)
            m_Player[i]->OnEvent(kind, first, second);
    if (kind == AI_EVENT_OBJECT_DESTROYED && first.Type == Variant::VARIANT_TYPE_OBJECT)
        RemoveMessagesOf(first.GetPointer());
    return true;
}

// ---- statistics and state -----------------------------------------------------------------

void Manager::GetStatistics(uint32_t* record)
{
    if (record == nullptr)
        return;
    record[1] = uint32_t(m_Statistics[0]);
    record[2] = uint32_t(m_Statistics[1]);
    record[3] = uint32_t(m_Statistics[4]);
    record[4] = uint32_t(m_Statistics[3]);
    record[5] = uint32_t(m_Statistics[2]);
    record[6] = 0;
}

int32_t* Manager::AddStatistic(uint32_t counter, int32_t amount)
{
    VESK_ASSERT_TEXT(counter < statistic::COUNTER_LAST, "c < statistic::COUNTER_LAST");
    if (counter >= statistic::COUNTER_LAST)
        return nullptr;
    m_Statistics[counter] += amount;
    return &m_Statistics[counter];
}

bool Manager::GetStateCondition(uint32_t kind) const
{
    return kind < 3 && (m_Flags & (F_CONDITION_0 << kind)) != 0;
}

void Manager::LockActors(bool lock)
{
    if (lock)
        m_CreationLock.Enter();
    else
        m_CreationLock.Leave();
}

} // namespace Vesk::kavrel::ai
