// The level AI's state in a saved game: the manager's chunk body. In a fixed order it holds the
// manager's pass head and code, the base part (the cheat flags), the states of the components
// and the players (each writes its own part), the active player, the actor manager and the
// camouflage analyzer with their check points, and then the manager's own values: flags, alert
// groups, bullet effects, spawn players, pending actors, the camera, the message queue, the
// body-hidden threshold (0x1002) and the statistics (0x1003). There is no end mark.
#include <cstring>

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/app/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

using utility::SerializerEx;

constexpr uint32_t CODE_MANAGER = 0x41494D47u;    // 'AIMG'
constexpr uint32_t CODE_COMPONENTS = 0x4E504D43u; // 'CMPN'
constexpr uint32_t CODE_QUEUE = 0x4D535145u;      // 'EQSM'
constexpr uint16_t VERSION_THRESHOLD = 0x1002;
constexpr uint32_t SAVED_BULLET_LENGTH = 48;
constexpr const char* INCORRECT = "Loaded object is incorrect";

// The components saved before the 'CMPN' code, in this order; the others follow by class id.
constexpr uint32_t FIRST_COMPONENTS[] = {COMPONENT_OBJECTS_MANAGER, COMPONENT_NETWORK_MANAGER,
                                         COMPONENT_ANCHOR_MANAGER, COMPONENT_PATH_MANAGER};

bool IsInOtherComponents(uint32_t id)
{
    return id != COMPONENT_CAMOUFLAGE_ANALYZER && id != COMPONENT_ANCHOR_MANAGER && id != COMPONENT_PATH_MANAGER &&
           id != COMPONENT_NETWORK_MANAGER && id != COMPONENT_ACTOR_MANAGER && id != COMPONENT_OBJECTS_MANAGER;
}

// Sets the loading flag on every component for its lifetime.
class LoadingComponents
{
public:
    LoadingComponents(IComponent* const* components, uint32_t count) : m_Components(components), m_Count(count)
    {
        Mark(true);
    }
    ~LoadingComponents() { Mark(false); }
    LoadingComponents(const LoadingComponents&) = delete;
    LoadingComponents& operator=(const LoadingComponents&) = delete;

private:
    void Mark(bool on)
    {
        for (uint32_t i = 0; i < m_Count; ++i)
            if (IComponent* c = m_Components[i])
                c->SetFlags(on ? c->GetFlags() | IComponent::F_LOADING : c->GetFlags() & ~IComponent::F_LOADING);
    }
    IComponent* const* m_Components;
    uint32_t m_Count;
};

// A stored count read into a target preset to its array's size (a skipped item keeps the full
// size); a count above the size is a broken stream.
bool LoadCount(SerializerEx& pass, uint32_t& count, uint32_t capacity)
{
    count = capacity;
    pass.Load(count);
    if (pass.HasError())
        return false;
    if (count > capacity)
    {
        pass.SetError(INCORRECT);
        return false;
    }
    return true;
}

// The timers a load connects to the new AI clock wait for the next frame's SyncTimers; a load that
// fails lets them go at once (the level that loads is dropped), so the set of connected timers
// does not outlive it.
class ConnectedTimers
{
public:
    ConnectedTimers() { utility::Timer::ResetConnectedTimers(); }
    ~ConnectedTimers()
    {
        if (!m_Kept)
            utility::Timer::SyncConnectedTimers();
    }
    ConnectedTimers(const ConnectedTimers&) = delete;
    ConnectedTimers& operator=(const ConnectedTimers&) = delete;
    void Keep() { m_Kept = true; }

private:
    bool m_Kept = false;
};

} // namespace

bool Manager::SaveComponentState(uint32_t id, ISave* stream)
{
    IComponent* component = m_Components[id];
    return component == nullptr || component->Save(stream);
}

bool Manager::LoadComponentState(uint32_t id, ILoad* stream)
{
    IComponent* component = m_Components[id];
    return component == nullptr || component->Load(stream);
}

bool Manager::Save(ISave* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    SerializerEx pass(this);
    pass.Begin(nullptr, stream, SAVE_VERSION, 0);
    pass.CheckFourCC(CODE_MANAGER);
    if (!IManager::Save(stream))
        return false;
    for (uint32_t id : FIRST_COMPONENTS)
        if (!SaveComponentState(id, stream))
            return false;
    pass.Save(CODE_COMPONENTS);
    if (pass.HasError())
        return false;
    pass.Save(uint8_t(0));
    for (uint32_t id = 0; id < NUM_COMPONENTS; ++id)
        if (IsInOtherComponents(id) && !SaveComponentState(id, stream))
            return false;
    VESK_ASSERT_TEXT((m_Flags & F_LOAD_STATE) == 0, "(m_Flags & (F_LOAD_STATE)) == FALSE");

    // The players: their characters, then their own parts.
    pass.Save(m_NumPlayers);
    for (uint32_t i = 0; i < m_NumPlayers; ++i)
    {
        BaseEntity* entity = GetPlayerEntity(m_Player[i]);
        const utility::CombatActorRef item{&entity};
        pass.Save(item);
    }
    for (uint32_t slot = 0; slot < MAX_PLAYERS; ++slot)
        if (m_Player[slot] != nullptr && !m_Player[slot]->Save(stream))
            return false;
    pass.Save(m_NumPlayers);
    Player* active = m_ActivePlayer;
    const utility::PlayerRef activeItem{&active};
    pass.Save(activeItem);
    pass.CheckPoint('p');
    if (!SaveComponentState(COMPONENT_ACTOR_MANAGER, stream))
        return false;
    pass.CheckPoint('a');
    if (!SaveComponentState(COMPONENT_CAMOUFLAGE_ANALYZER, stream))
        return false;
    pass.CheckPoint('c');

    // The manager's own values.
    pass.Save(m_Flags);
    pass.Save(MAX_ALERT_GROUPS);
    for (uint32_t i = 0; i < MAX_ALERT_GROUPS; ++i)
        pass.Save(m_AlertActive[i]);
    pass.Save(m_AlertReserved);
    pass.Save(m_AlertReservedTimer);
    pass.Save(MAX_ALERT_GROUPS);
    for (uint32_t i = 0; i < MAX_ALERT_GROUPS; ++i)
        pass.Save(m_AlertTimers[i]);
    pass.Save(MAX_ALERT_GROUPS);
    for (uint32_t i = 0; i < MAX_ALERT_GROUPS; ++i)
        pass.Save(m_AlertDurations[i]);
    pass.Save(Box3{m_BoundsMin, m_BoundsMax});
    pass.Save(int32_t(m_BulletEffects.Size()));
    for (uint32_t i = 0; i < m_BulletEffects.Size(); ++i)
    {
        const BulletEffectInfo& effect = m_BulletEffects[i];
        pass.Save(effect.end);
        pass.Save(effect.direction);
        pass.Save(effect.start);
        pass.Save(SAVED_BULLET_LENGTH);
    }
    pass.Save(uint32_t(MAX_PLAYERS));
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        Player* spawn = m_SpawnPlayer[i];
        const utility::PlayerRef item{&spawn};
        pass.Save(item);
    }
    pass.Save(m_NumSpawnPlayer);
    pass.Save(uint32_t(m_PendingActors.Size()));
    for (uint32_t i = 0; i < m_PendingActors.Size(); ++i)
    {
        Actor* actor = m_PendingActors[i];
        const utility::ActorRef item{&actor};
        pass.Save(item);
    }
    pass.Save(m_CameraPosition);
    pass.Save(m_CameraDirection);
    pass.Save(CODE_QUEUE);
    {
        ScopedSpinLock lock(m_Messages.LockWord());
        pass.Save(int32_t(m_Messages.Size()));
        for (uint32_t i = 0; i < m_Messages.Size(); ++i)
        {
            const Message& message = m_Messages[i];
            pass.Save(message.msgId);
            pass.Save(message.subject);
            pass.Save(message.data);
        }
    }
    pass.SetVersion(VERSION_THRESHOLD);
    pass.Save(m_BodyHiddenThreshold);
    pass.SetVersion(SAVE_VERSION);
    pass.Save(MAX_STATISTIC_COUNTERS);
    for (uint32_t i = 0; i < MAX_STATISTIC_COUNTERS; ++i)
        pass.Save(m_Statistics[i]);
    return !pass.HasError();
}

bool Manager::Load(ILoad* stream)
{
    // Every timer read from here on is connected to the new AI clock.
    ConnectedTimers timers;
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    SerializerEx pass(this);
    pass.Begin(stream, nullptr, SAVE_VERSION, 0);
    pass.CheckFourCC(CODE_MANAGER);
    LoadingComponents loading(m_Components, NUM_COMPONENTS);

    if (!IManager::Load(stream))
        return false;
    for (uint32_t id : FIRST_COMPONENTS)
        if (!LoadComponentState(id, stream))
            return false;
    pass.Check(CODE_COMPONENTS);
    if (pass.HasError())
        return false;
    pass.Check(uint8_t(0));
    if (pass.HasError())
        return false;
    for (uint32_t id = 0; id < NUM_COMPONENTS; ++id)
    {
        if (IsInOtherComponents(id) && !LoadComponentState(id, stream))
            return false;
    }
    VESK_ASSERT_TEXT((m_Flags & F_LOAD_STATE) == 0, "(m_Flags & (F_LOAD_STATE)) == FALSE");

    // The players: a character without an AI player gets one; one whose character no longer
    // exists is a broken stream.
    uint32_t numPlayers = 0;
    if (!LoadCount(pass, numPlayers, MAX_PLAYERS))
        return false;
    for (uint32_t i = 0; i < numPlayers && !pass.HasError(); ++i)
    {
        BaseEntity* entity = nullptr;
        utility::CombatActorRef item{&entity};
        pass.Load(item);
        if (pass.HasError())
            return false;
        if (entity == nullptr)
        {
            pass.SetError(INCORRECT);
            return false;
        }
        if (FindPlayer(entity) == nullptr)
            AddPlayer(entity, nullptr, false, false);
    }
    for (uint32_t i = 0; i < m_NumPlayers; ++i)
        VESK_ASSERT_TEXT(m_Player[i] == nullptr || m_Player[i]->GetIndex() == i, "m_Player[i]->GetIndex() == i");
    for (uint32_t slot = 0; slot < MAX_PLAYERS; ++slot)
        if (m_Player[slot] != nullptr && !m_Player[slot]->Load(stream))
            return false;
    pass.Check(m_NumPlayers);
    Player* active = m_ActivePlayer;
    utility::PlayerRef activeItem{&active};
    pass.Load(activeItem);
    if (!pass.HasError())
        m_ActivePlayer = active;
    pass.CheckPoint('p');
    if (!LoadComponentState(COMPONENT_ACTOR_MANAGER, stream))
        return false;
    pass.CheckPoint('a');
    if (!LoadComponentState(COMPONENT_CAMOUFLAGE_ANALYZER, stream))
        return false;
    pass.CheckPoint('c');

    pass.Load(m_Flags);
    uint32_t count = 0;
    if (!LoadCount(pass, count, MAX_ALERT_GROUPS))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        pass.Load(m_AlertActive[i]);
    pass.Load(m_AlertReserved);
    pass.Load(m_AlertReservedTimer);
    if (!LoadCount(pass, count, MAX_ALERT_GROUPS))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        pass.Load(m_AlertTimers[i]);
    if (!LoadCount(pass, count, MAX_ALERT_GROUPS))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        pass.Load(m_AlertDurations[i]);
    Box3 bounds{m_BoundsMin, m_BoundsMax};
    pass.Load(bounds);
    if (!pass.HasError())
    {
        m_BoundsMin = bounds.min;
        m_BoundsMax = bounds.max;
    }

    // The frame's bullet effects (a fresh level has none).
    m_BulletEffects.Clear();
    int32_t numEffects = 0;
    pass.Load(numEffects);
    if (numEffects < 0)
        pass.SetError(INCORRECT);
    for (int32_t i = 0; i < numEffects && !pass.HasError(); ++i)
    {
        BulletEffectInfo effect;
        uint32_t length = 0;
        pass.Load(effect.end);
        pass.Load(effect.direction);
        pass.Load(effect.start);
        pass.Load(length);
        if (!pass.HasError())
            m_BulletEffects.PushBack(effect);
    }

    if (!LoadCount(pass, count, MAX_PLAYERS))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        utility::PlayerRef item{&m_SpawnPlayer[i]};
        pass.Load(item);
    }
    pass.Load(m_NumSpawnPlayer);
    if (!pass.HasError() && (m_NumSpawnPlayer < 0 || m_NumSpawnPlayer > int32_t(MAX_PLAYERS)))
        pass.SetError(INCORRECT);

    // The pending actors: a count beyond the stream ends at the stream's end with the error.
    m_PendingActors.Clear();
    uint32_t numPending = 0;
    pass.Load(numPending);
    for (uint32_t i = 0; i < numPending && !pass.HasError(); ++i)
    {
        Actor* actor = nullptr;
        utility::ActorRef item{&actor};
        pass.Load(item);
        if (!pass.HasError())
            m_PendingActors.PushBack(actor);
    }
    pass.Load(m_CameraPosition);
    pass.Load(m_CameraDirection);
    pass.Check(CODE_QUEUE);
    {
        ScopedSpinLock lock(m_Messages.LockWord());
        int32_t numMessages = 0;
        pass.Load(numMessages);
        if (numMessages < 0)
            pass.SetError(INCORRECT);
        for (int32_t i = 0; i < numMessages && !pass.HasError(); ++i)
        {
            Message message;
            pass.Load(message.msgId);
            pass.Load(message.subject);
            pass.Load(message.data);
            if (pass.HasError() || !m_Messages.PushBack(message))
            {
                ReleasePayloads(message);
                message.subject.FreeString();
                message.data.FreeString();
                break;
            }
        }
    }
    pass.SetVersion(VERSION_THRESHOLD);
    pass.Load(m_BodyHiddenThreshold);
    pass.SetVersion(SAVE_VERSION);
    if (!LoadCount(pass, count, MAX_STATISTIC_COUNTERS))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        pass.Load(m_Statistics[i]);

    // The anchors went back into the Space with the anchor manager's own load (among the first
    // components).
    if (pass.HasError())
        return false;
    m_Flags |= F_LOAD_STATE;
    timers.Keep();
    return true;
}

} // namespace Vesk::kavrel::ai
