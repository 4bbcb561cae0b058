// The actor's save record: 'ACTR', the NPC's record, then the actor's own state in a fixed order
// with its parts (senses, view cones, threats, decamouflage states, memory, conditions, enemy
// records) writing their own records in between. Loading reads the same order into the actor the
// level made again: records it lacks are made for the player of their index, the properties are
// applied again, and every count and index is checked before it is used.
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_AnchorRegistry.h"
#include "AI/actors/AI_DecamouflageState.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/actors/AI_Threat.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
using utility::SerializerEx;

constexpr const char* INCORRECT = "Loaded object is incorrect";
constexpr uint32_t NO_ENEMY_INFO = 0xFFFFFFFFu;

// A part that writes or reads its own record in the stream runs only while the pass is sound; its
// failure stops the pass.
template <class F> void Part(SerializerEx& pass, F run)
{
    if (pass.HasError())
        return;
    if (!run())
        pass.SetError(pass.IsSaving() ? "Custom save error" : "Custom load error");
}

// Loads an item that wraps the slot it fills.
template <class Item> void LoadInto(SerializerEx& pass, Item item)
{
    pass.Load(item);
}

// A present item: true when the pointer it guards is set.
bool Present(SerializerEx& pass, const void* pointer)
{
    bool present = pointer != nullptr;
    pass.Serialize(present);
    return present && !pass.HasError();
}

// A count of entries that follow: negative counts are refused; before each entry the stream must
// still hold bytes, so a count beyond the stream ends the load at its end.
template <class F> void LoadEntries(SerializerEx& pass, ILoad* stream, F readOne)
{
    int32_t count = 0;
    pass.Load(count);
    if (pass.HasError())
        return;
    if (count < 0)
    {
        pass.SetError(INCORRECT);
        return;
    }
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        if (stream->IsChunkEnd())
        {
            pass.SetError(INCORRECT);
            return;
        }
        readOne();
    }
}

// An anchor item: the anchor's index at the level's anchor manager ('H'). The queue and the
// alert anchor hold anchors of the level only, so every one that is set has its index; one the
// manager does not know (a fire point, a place of another level) is written as none, with a
// warning, rather than as an index that would name another place.
void SaveAnchor(SerializerEx& pass, BaseAnchor* anchor, Manager* manager, const char* actorName)
{
    BaseAnchor* saved = anchor;
    const IAnchorRegistry* anchors = ComponentInSlot<IAnchorRegistry>(manager);
    if (anchor != nullptr && (anchor->IsFirePoint() || anchors == nullptr ||
                              anchors->GetAnchorIndex(static_cast<const Anchor*>(anchor)) < 0))
    {
        LogWarning("WARNING: The anchor of actor <%s> is not one of the level's anchors; it is not saved", actorName);
        saved = nullptr;
    }
    pass.Save(utility::AnchorIndexRef{&saved});
}

void LoadAnchor(SerializerEx& pass, BaseAnchor*& anchor)
{
    BaseAnchor* loaded = nullptr;
    LoadInto(pass, utility::AnchorIndexRef{&loaded});
    if (!pass.HasError())
        anchor = loaded;
}

} // namespace

bool Actor::Save(ISave* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    pass.CheckFourCC(SAVE_CHECK);
    if (pass.HasError() || !NPC::Save(stream, m_Manager))
        return false;
    ActorImpl& impl = *m_Impl.operator->();

    // The timers, the paths waiting for their tasks, the angles and the state words.
    pass.Save(impl.m_AttentionTimer);
    pass.Save(impl.m_AttentionSourceTimer);
    pass.Save(utility::LightTimerItem{&impl.m_ThinkTimer});
    pass.Save(impl.m_EnableTimer);
    pass.Save(impl.m_RoomTimer);
    pass.Save(int32_t(impl.m_FoundedPaths.Size()));
    for (uint32_t i = 0; i < impl.m_FoundedPaths.Size(); ++i)
    {
        ActorImpl::PathFindResult& entry = impl.m_FoundedPaths[i];
        pass.Save(entry.taskId);
        pass.Save(utility::PathRef{&entry.path});
    }
    pass.Save(impl.m_SavedFloats[0]);
    pass.Save(impl.m_SavedFloats[1]);
    pass.Save(impl.m_ConferenceName);
    pass.Save(impl.m_WaitTimer);
    pass.Save(impl.m_SmoothedAngle);
    pass.Save(impl.m_TargetAngle);
    pass.Save(m_AttentionSource);
    pass.Save(m_ActorFlags);

    // The senses, the view cones and the per-player records.
    Part(pass, [&] { return m_Sense.Save(stream); });
    pass.Save(uint8_t(NUM_VIEWCONES));
    for (ViewconeTransformer& cone : m_Viewcones)
        Part(pass, [&] { return cone.Save(stream); });
    pass.Save(uint8_t(MAX_PLAYERS));
    for (Threat* threat : m_Threats)
        if (Present(pass, threat))
            Part(pass, [&] { return threat->Save(stream); });
    pass.Save(uint8_t(NUM_DECAMOUFLAGE_STATES));
    for (DecamouflageState* state : m_DecamouflageStates)
        if (Present(pass, state))
            Part(pass, [&] { return state->Save(stream); });
    pass.Save(m_NumDecamouflageState);

    // The tactical data, the memory, the conditions and the task schedule write theirs.
    if (Present(pass, m_TacticalData))
        Part(pass, [&] {
            ITacticalDataKeeper* tactics = ITacticalDataKeeper::Get();
            return tactics != nullptr && tactics->Save(*m_TacticalData, stream, m_Manager);
        });
    if (Present(pass, m_Memory))
        Part(pass, [&] { return m_Memory->Save(stream, m_Manager); });
    if (Present(pass, m_Conditions))
        Part(pass, [&] { return m_Conditions->Save(stream, m_Manager); });
    if (Present(pass, m_TaskSchedule))
        Part(pass, [&] { return m_TaskSchedule->Save(stream, m_Manager, static_cast<ITaskFactory*>(this)); });

    // The properties, the enemy records and the event queue.
    pass.Save(utility::ActorPropertiesRef{&m_Properties});
    pass.Save(uint8_t(MAX_PLAYERS));
    pass.CheckPoint('e');
    uint32_t current = NO_ENEMY_INFO;
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        EnemyInformation* record = m_EnemyInfos[i];
        if (Present(pass, record))
            Part(pass, [&] { return record->Save(stream); });
        pass.CheckPoint('e');
        if (record != nullptr && record == m_CurrentEnemyInfo)
            current = i;
    }
    pass.Save(current);
    pass.CheckPoint('e');
    pass.Save(int32_t(m_Events.Size()));
    for (uint32_t i = 0; i < m_Events.Size(); ++i)
    {
        Event& event = m_Events[i];
        pass.Save(uint32_t(event.kind));
        pass.Save(event.position);
        pass.Save(uint32_t(event.value));
        pass.Save(uint32_t(event.flag));
        pass.Save(utility::ObjectItem{&event.object});
        SaveAnchor(pass, event.anchor, m_Manager, GetLogName());
        pass.Save(event.time);
    }
    pass.CheckPoint('f');

    // Forms, groups, links and the watch timers.
    pass.SaveCustom(&m_Form, utility::SaveFormRef);
    pass.SaveCustom(&m_BodyForm, utility::SaveFormRef);
    pass.Save(m_SaveReserved);
    pass.Save(m_DisableGroup);
    pass.Save(m_AlertGroup);
    pass.Save(m_IdleGroup);
    pass.Save(m_SlippingCount);
    SaveAnchor(pass, m_AlertAnchor, m_Manager, GetLogName());
    pass.Save(m_Config);
    BaseEntity* client = m_ClientActor;
    pass.Save(utility::CombatActorRef{&client});
    pass.Save(m_ApproachBox.x);
    pass.Save(m_ApproachBox.y);
    pass.Save(m_ApproachBox.z);
    pass.Save(m_SavedAngle);
    pass.Save(m_EnemyGeometry);
    pass.Save(uint32_t(m_WeaponId));
    pass.Save(m_JobName);
    pass.Save(utility::PlayerRef{&m_EnemyPlayer});
    if (Present(pass, m_EnemyMark))
    {
        pass.Save(utility::ObjectItem{&m_EnemyMark->object});
        pass.Save(utility::ActorRef{&m_EnemyMark->actor});
        pass.Save(uint32_t(m_EnemyMark->kind));
    }
    pass.Save(m_Excitement);
    pass.Save(m_Courage);
    pass.Save(utility::ActorRef{&m_WatchActor});
    pass.Save(utility::PlayerRef{&m_FriendPlayer});
    pass.Save(utility::LightTimerItem{&m_WatchRefreshTimer});
    pass.Save(m_WatchChangeTimer);
    return !pass.HasError();
}

bool Actor::Load(ILoad* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    pass.CheckFourCC(SAVE_CHECK);
    if (pass.HasError() || !NPC::Load(stream, m_Manager))
        return false;
    ActorImpl& impl = *m_Impl.operator->();

    // The timers, then the paths: those still held from before the load are given back, the
    // loaded ones replace them.
    pass.Load(impl.m_AttentionTimer);
    pass.Load(impl.m_AttentionSourceTimer);
    LoadInto(pass, utility::LightTimerItem{&impl.m_ThinkTimer});
    pass.Load(impl.m_EnableTimer);
    pass.Load(impl.m_RoomTimer);
    impl.ReleaseFoundPaths(false);
    LoadEntries(pass, stream,
                [&]
                {
                    ActorImpl::PathFindResult& entry = impl.m_FoundedPaths.PushBack(ActorImpl::PathFindResult{});
                    pass.Load(entry.taskId);
                    LoadInto(pass, utility::PathRef{&entry.path});
                });
    pass.Load(impl.m_SavedFloats[0]);
    pass.Load(impl.m_SavedFloats[1]);
    pass.Load(impl.m_ConferenceName);
    pass.Load(impl.m_WaitTimer);
    pass.Load(impl.m_SmoothedAngle);
    pass.Load(impl.m_TargetAngle);
    pass.Load(m_AttentionSource);
    pass.Load(m_ActorFlags);

    // The senses, the view cones and the per-player records.
    Part(pass, [&] { return m_Sense.Load(stream); });
    pass.Check(uint8_t(NUM_VIEWCONES));
    for (ViewconeTransformer& cone : m_Viewcones)
        Part(pass, [&] { return cone.Load(stream); });
    pass.Check(uint8_t(MAX_PLAYERS));
    for (uint32_t i = 0; i < MAX_PLAYERS && !pass.HasError(); ++i)
    {
        bool present = false;
        pass.Load(present);
        if (!present || pass.HasError())
            continue;
        if (m_Threats[i] == nullptr)
        {
            Player* player = m_Manager->GetPlayer(i);
            if (player == nullptr)
            {
                pass.SetError(INCORRECT);
                break;
            }
            m_Threats[i] = utility::new_static<Threat>(this, player);
        }
        Part(pass, [&] { return m_Threats[i]->Load(stream); });
    }
    pass.Check(uint8_t(NUM_DECAMOUFLAGE_STATES));
    // The states are kept packed from the first: a present state after an absent one, or a count
    // that differs from the present states, is not a record this program wrote.
    int32_t presentStates = 0;
    for (uint32_t i = 0; i < NUM_DECAMOUFLAGE_STATES && !pass.HasError(); ++i)
    {
        bool present = false;
        pass.Load(present);
        if (!present || pass.HasError())
            continue;
        if (int32_t(i) != presentStates++)
        {
            pass.SetError(INCORRECT);
            break;
        }
        // The states are packed in the order they were made, not by player: each record names its
        // player and is read straight into the state of its place, which takes that player.
        DecamouflageState* state = m_DecamouflageStates[i];
        const bool made = state == nullptr;
        if (made)
        {
            state = utility::new_dynamic<DecamouflageState>();
            if (state == nullptr)
            {
                pass.SetError(INCORRECT);
                break;
            }
            state->pActor = this;
        }
        Part(pass, [&] { return state->Load(stream, true); });
        for (uint32_t k = 0; k < i && !pass.HasError(); ++k)
            if (m_DecamouflageStates[k] != nullptr && m_DecamouflageStates[k]->pPlayer == state->pPlayer)
                pass.SetError(INCORRECT); // two records of one player
        if (made && pass.HasError())
        {
            utility::delete_dynamic(state);
            break;
        }
        if (made)
        {
            m_DecamouflageStates[i] = state;
            if (m_NumDecamouflageState <= int32_t(i))
                m_NumDecamouflageState = int32_t(i) + 1;
        }
    }
    int32_t numStates = 0;
    pass.Load(numStates);
    if (!pass.HasError() && numStates != presentStates)
        pass.SetError(INCORRECT);

    // The tactical data, the memory, the conditions and the task schedule.
    bool present = false;
    pass.Load(present);
    if (present && !pass.HasError())
    {
        ITacticalDataKeeper* tactics = ITacticalDataKeeper::Get();
        if (m_TacticalData == nullptr && tactics != nullptr)
            m_TacticalData = tactics->New(this);
        Part(pass, [&] {
            return m_TacticalData != nullptr && tactics != nullptr && tactics->Load(*m_TacticalData, stream, m_Manager);
        });
    }
    present = false;
    pass.Load(present);
    if (present && !pass.HasError())
    {
        if (m_Memory == nullptr)
        {
            auto* memories = dynamic_cast<MemoryKinds*>(m_Manager->GetComponentSlot(COMPONENT_MEMORY_MANAGER));
            m_Memory = memories != nullptr ? memories->NewMemory() : nullptr;
            if (m_Memory != nullptr)
            {
                m_Memory->SetDebugDraw(static_cast<IDebugDrawCheck*>(this));
                m_Memory->SetListener(static_cast<IMemoryListener*>(this));
            }
        }
        Part(pass, [&] { return m_Memory != nullptr && m_Memory->Load(stream, m_Manager); });
    }
    present = false;
    pass.Load(present);
    if (present && !pass.HasError())
    {
        if (m_Conditions == nullptr)
        {
            auto* system = dynamic_cast<ConditionsSystem*>(m_Manager->GetComponentSlot(ConditionsSystem::ClassId));
            m_Conditions = system != nullptr ? system->NewConditions(ConditionsSystem::ACTOR_CONDITIONS) : nullptr;
            if (m_Conditions != nullptr && m_MemoryConditionsMap == nullptr)
                m_MemoryConditionsMap = utility::new_static<RegsMap>(&m_Conditions->GetCache()->GetBoolCache());
        }
        Part(pass, [&] { return m_Conditions != nullptr && m_Conditions->Load(stream, m_Manager); });
    }
    present = false;
    pass.Load(present);
    if (present && !pass.HasError())
    {
        VESK_ASSERT_TEXT(m_TaskSchedule != nullptr, "m_TaskSchedule != NULL");
        if (m_TaskSchedule != nullptr)
            m_TaskSchedule->Clear();
        Part(pass, [&] {
            return m_TaskSchedule != nullptr &&
                   m_TaskSchedule->Load(stream, m_Manager, static_cast<ITaskFactory*>(this));
        });
    }

    // The properties, the enemy records and the event queue.
    const ActorProperties* properties = nullptr;
    LoadInto(pass, utility::ActorPropertiesRef{&properties});
    if (!pass.HasError() && properties != nullptr)
        SetProperties(properties);
    pass.Check(uint8_t(MAX_PLAYERS));
    pass.CheckPoint('e');
    for (uint32_t i = 0; i < MAX_PLAYERS && !pass.HasError(); ++i)
    {
        present = false;
        pass.Load(present);
        if (present && !pass.HasError())
        {
            if (m_EnemyInfos[i] == nullptr)
            {
                Player* player = m_Manager->GetPlayer(i);
                if (player == nullptr)
                {
                    pass.SetError(INCORRECT);
                    break;
                }
                m_EnemyInfos[i] = utility::new_static<EnemyInformation>(this, player);
            }
            Part(pass, [&] { return m_EnemyInfos[i]->Load(stream); });
        }
        pass.CheckPoint('e');
    }
    uint32_t current = NO_ENEMY_INFO;
    pass.Load(current);
    if (!pass.HasError())
    {
        if (current == NO_ENEMY_INFO)
            m_CurrentEnemyInfo = nullptr;
        else if (current < MAX_PLAYERS && m_EnemyInfos[current] != nullptr)
            m_CurrentEnemyInfo = m_EnemyInfos[current];
        else
            pass.SetError(INCORRECT);
    }
    pass.CheckPoint('e');
    // The queue holds the saved events alone.
    m_Events.Clear();
    LoadEntries(pass, stream,
                [&]
                {
                    Event event;
                    uint32_t kind = 0;
                    uint32_t value = 0;
                    uint32_t flag = 0;
                    pass.Load(kind);
                    pass.Load(event.position);
                    pass.Load(value);
                    pass.Load(flag);
                    LoadInto(pass, utility::ObjectItem{&event.object});
                    LoadAnchor(pass, event.anchor);
                    pass.Load(event.time);
                    event.kind = int32_t(kind);
                    event.value = int32_t(value);
                    event.flag = int32_t(flag);
                    if (!pass.HasError())
                        m_Events.PushBack(event);
                });
    pass.CheckPoint('f');

    // Forms, groups, links and the watch timers.
    pass.LoadCustom(&m_Form, utility::LoadFormRef);
    pass.LoadCustom(&m_BodyForm, utility::LoadFormRef);
    pass.Load(m_SaveReserved);
    pass.Load(m_DisableGroup);
    pass.Load(m_AlertGroup);
    pass.Load(m_IdleGroup);
    pass.Load(m_SlippingCount);
    LoadAnchor(pass, m_AlertAnchor);
    pass.Load(m_Config);
    // The character is the one the level made again for this actor; the record must name it.
    BaseEntity* client = nullptr;
    LoadInto(pass, utility::CombatActorRef{&client});
    if (!pass.HasError() && client != static_cast<BaseEntity*>(m_ClientActor))
        pass.SetError(INCORRECT);
    pass.Load(m_ApproachBox.x);
    pass.Load(m_ApproachBox.y);
    pass.Load(m_ApproachBox.z);
    pass.Load(m_SavedAngle);
    pass.Load(m_EnemyGeometry);
    uint32_t weapon = 0;
    pass.Load(weapon);
    if (!pass.HasError())
        m_WeaponId = int32_t(weapon);
    pass.Load(m_JobName);
    LoadInto(pass, utility::PlayerRef{&m_EnemyPlayer});
    present = false;
    pass.Load(present);
    if (present && !pass.HasError())
    {
        EnemyMark* mark = utility::new_dynamic<EnemyMark>();
        if (mark == nullptr)
            pass.SetError(INCORRECT);
        else
        {
            mark->kind = -1;
            FreeEnemyMark();
            m_EnemyMark = mark;
            uint32_t kind = 0;
            LoadInto(pass, utility::ObjectItem{&mark->object});
            LoadInto(pass, utility::ActorRef{&mark->actor});
            pass.Load(kind);
            if (!pass.HasError())
                mark->kind = int32_t(kind);
        }
    }
    pass.Load(m_Excitement);
    pass.Load(m_Courage);
    LoadInto(pass, utility::ActorRef{&m_WatchActor});
    LoadInto(pass, utility::PlayerRef{&m_FriendPlayer});
    LoadInto(pass, utility::LightTimerItem{&m_WatchRefreshTimer});
    pass.Load(m_WatchChangeTimer);
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
