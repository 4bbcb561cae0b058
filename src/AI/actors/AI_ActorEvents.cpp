// The actor's part of the AI-wide events: it passes each on to its NPC part, memory, tactical
// data and tasks, makes and drops its records of the players that join and leave, lets go of
// whatever names an object that leaves, and turns its own killing into a dead-body record and
// the end of its perception.
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_DecamouflageState.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/actors/AI_Threat.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// The cause of a killing that the level reports as an accident ('ACDN').
constexpr uint32_t CAUSE_ACCIDENT = 0x4143444Eu;

const Object* SubjectOf(const utility::Variant& v)
{
    if (v.Type != utility::Variant::VARIANT_TYPE_OBJECT && v.Type != utility::Variant::VARIANT_TYPE_ACTOR)
        return nullptr;
    return static_cast<const Object*>(v.GetPointer());
}

} // namespace

bool Actor::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    NPC::OnEvent(kind, first, second);
    if (m_Memory != nullptr)
        m_Memory->OnEvent(kind, first, second);
    if (m_TacticalData != nullptr)
        m_TacticalData->OnEvent(kind, first, second);
    // Every task hears the event once: the schedule's pass reaches the current task too, so it
    // is not told a second time on its own. Queued tasks hear it also while none runs yet, so
    // that no task waiting to start keeps an object that has left.
    if (m_TaskSchedule != nullptr && !m_TaskSchedule->IsChangingTasks())
        m_TaskSchedule->BroadcastEvent(kind, first, second);

    const Object* subject = SubjectOf(first);
    switch (kind)
    {
    case AI_EVENT_PLAYER_SPAWNED:
        if (Player* player = Player::GetPlayer(first))
            LearnOfJoiningPlayer(player);
        break;
    case AI_EVENT_PLAYER_REMOVED:
        if (Player* player = Player::GetPlayer(first))
        {
            VESK_ASSERT_TEXT(player->GetIndex() < MAX_PLAYERS, "index < IManager::MAX_PLAYERS");
            enemyinfo::ForgetPlayer(this, player);
            RemoveDecamouflageState(player);
            if (m_FriendPlayer == player)
                m_FriendPlayer = nullptr;
            LetGoOf(player);
        }
        break;
    case AI_EVENT_PLAYER_KILLED:
        if (Player* player = Player::GetPlayer(first))
            RemoveDecamouflageState(player);
        break;
    case AI_EVENT_ACTIVE_PLAYER:
        ChooseEnemyPlayer();
        break;
    case AI_EVENT_OBJECT_DESTROYED:
        // A subject that is neither an object nor an actor names nothing the actor holds.
        if (subject != nullptr)
        {
            for (uint32_t i = m_Events.Size(); i-- > 0;)
                if (m_Events[i].object == subject)
                    m_Events.Erase(i);
            if (m_EnemyMark != nullptr && m_EnemyMark->object == subject)
                FreeEnemyMark();
            LetGoOf(subject);
        }
        break;
    case AI_EVENT_ACTOR_KILLED:
        if (subject == static_cast<const Object*>(this))
            OnKilled(second);
        else if (subject != nullptr)
            LetGoOf(subject);
        break;
    default:
        break;
    }
    // Whatever leaves or dies is no longer the actor its enemy mark names.
    if ((kind == AI_EVENT_OBJECT_DESTROYED || kind == AI_EVENT_ACTOR_KILLED) && m_EnemyMark != nullptr &&
        subject != nullptr && static_cast<const Object*>(m_EnemyMark->actor) == subject)
        FreeEnemyMark();
    return true;
}

void Actor::LearnOfJoiningPlayer(Player* player)
{
    const uint32_t i = player->GetIndex();
    VESK_ASSERT_TEXT(i < MAX_PLAYERS, "index < IManager::MAX_PLAYERS");
    if (i >= MAX_PLAYERS)
        return;
    if (m_EnemyInfos[i] == nullptr)
        m_EnemyInfos[i] = utility::new_static<EnemyInformation>(this, player);
    if (m_Threats[i] == nullptr)
        m_Threats[i] = utility::new_static<Threat>(this, player);
    m_Viewcones[1 + i].Initialize(m_Sense.GetCone(1 + i));
    if (GetDecamouflageState(player) == nullptr && AddDecamouflageState(player) == nullptr)
        LogWarning("WARNING: Actor <%s> has no room for the decamouflage state of %s", GetLogName(),
                   player->GetLogName());
}

void Actor::RemoveDecamouflageState(Player* player)
{
    for (int32_t n = 0; n < m_NumDecamouflageState; ++n)
    {
        DecamouflageState* state = m_DecamouflageStates[n];
        if (state == nullptr || state->pPlayer != player)
            continue;
        utility::delete_dynamic(state);
        --m_NumDecamouflageState;
        m_DecamouflageStates[n] = m_DecamouflageStates[m_NumDecamouflageState];
        m_DecamouflageStates[m_NumDecamouflageState] = nullptr;
        break;
    }
    VESK_ASSERT_TEXT(GetDecamouflageState(player) == nullptr, "GetDecamouflageState(player) == NULL");
}

void Actor::LetGoOf(const Object* subject)
{
    if (m_EnemyPlayer != nullptr && static_cast<const Object*>(m_EnemyPlayer) == subject)
    {
        if (m_CurrentEnemyInfo != nullptr && m_CurrentEnemyInfo->GetPlayer() == m_EnemyPlayer)
            m_CurrentEnemyInfo = nullptr;
        m_EnemyPlayer = nullptr;
    }
    if (GetEnemy() == subject)
    {
        m_ActorFlags &= ~F_ENEMY_SET_EXPLICITLY;
        BaseNPC::SetEnemy(nullptr);
    }
    if (m_WatchActor != nullptr && static_cast<const Object*>(m_WatchActor) == subject)
    {
        if (IActorSenses* senses = ComponentInSlot<IActorSenses>(m_Manager))
            senses->RemoveSeeCustomActorPair(this, m_WatchActor);
        m_WatchActor = nullptr;
    }
}

void Actor::FreeEnemyMark()
{
    utility::delete_dynamic(m_EnemyMark);
    m_EnemyMark = nullptr;
}

void Actor::OnKilled(const utility::Variant& cause)
{
    m_ActorFlags |= F_KILLED;
    if (m_WatchActor == this)
    {
        m_WatchActor = nullptr;
        UpdateWatchActor();
    }
    if (m_TaskSchedule != nullptr && !m_TaskSchedule->IsChangingTasks())
        m_TaskSchedule->Clear();
    if (m_VoiceSound != -1 && m_VoiceOwner != VOICE_OWNER_NONE)
        HandleVoice(-1, nullptr, -1, true);

    auto* objects = dynamic_cast<ObjectsManager*>(GetComponentAt(m_Manager, ObjectsManager::ClassId));
    // The record may be there already: the body came while no actor stood for the character.
    DeadBodyInfo* body = objects != nullptr ? objects->FindDeadBody(m_ClientActor) : nullptr;
    if (body == nullptr && objects != nullptr)
        body = objects->AddDeadBody(m_ClientActor);
    if (body != nullptr)
    {
        body->position = m_Position;
        body->flags = 0;
        // The record keeps the dead actor's properties mask (read by the alert's reasons) and,
        // in its last word, the form his body wears (-1 none).
        body->word = m_Properties != nullptr ? m_Properties->m_Mask : 0u;
        body->index = m_BodyForm;
        // A cause that is no DWORD is no accident.
        if (cause.Type == utility::Variant::VARIANT_TYPE_DWORD && cause.GetDWORD() == CAUSE_ACCIDENT)
            body->flags |= 0x1;
        body->timer.Start();
        for (uint32_t i = 0; i < m_Events.Size(); ++i)
            if (m_Events[i].kind == EVENT_HIT)
                OnHit(m_Events[i].position, uint32_t(m_Events[i].flag));
        // Where the killing came from: the known enemy, else a fresh damage memory.
        if (m_CurrentEnemyInfo != nullptr && m_EnemyPlayer != nullptr &&
            m_CurrentEnemyInfo->HasFlag(EnemyInformation::F_KNOW_FORM) &&
            m_CurrentEnemyInfo->GetLastEnemyLocation().IsSet())
        {
            body->flags |= 0x2;
            body->position2 = m_EnemyPlayer->GetPositionRef();
        }
        else if (m_Memory != nullptr)
        {
            const MemoryKinds* memories = m_Memory->GetMemoryManager();
            const uint32_t reg =
                memories != nullptr ? memories->GetGameRegister(MEMORY_DAMAGE) : VESK_INVALID;
            const MemoryObject* damage = reg != VESK_INVALID ? m_Memory->GetBest(reg) : nullptr;
            if (damage != nullptr)
            {
                if (damage->m_StoreTimer.IsActive() && damage->m_StoreTimer.IsEarlier(10.0f))
                {
                    body->flags |= 0x2;
                    body->position2 = damage->GetData().m_Positions[0];
                }
            }
        }
    }

    for (EnemyInformation* record : m_EnemyInfos)
        if (record != nullptr)
            record->Forget();
    if (m_TacticalData != nullptr)
    {
        if (ITacticalDataKeeper* tactics = ITacticalDataKeeper::Get())
        {
            tactics->Clear(*m_TacticalData);
            tactics->Release(m_TacticalData);
        }
        m_TacticalData = nullptr;
    }
    // The states go and their count with them, so that the list takes players again.
    ReleaseDecamouflageStates();
    SetAttentionLevel(ATTENTION_RELAX);
    m_Impl->m_AttentionTimer.Stop();
    m_Events.Clear();
    if (m_Memory != nullptr)
    {
        m_Memory->Clear();
        if (auto* memories = dynamic_cast<MemoryKinds*>(GetComponentAt(m_Manager, COMPONENT_MEMORY_MANAGER)))
            memories->ReleaseMemory(m_Memory);
        m_Memory = nullptr;
    }
    m_Impl->ReleaseFoundPaths(true);
    if (m_EnemyMark != nullptr)
        FreeEnemyMark();
}

} // namespace Vesk::kavrel::ai
