// Four reactions that turn perception into state: the listener of the actor's memory (condition
// registers, the alert, interesting points), the reaction to each player the actor has a record
// of (how long he must be in sight before the actor reacts, how long he may be out of sight
// before he is given up), the reaction to the sound chosen in the step, and the synchronisation
// of two actors that meet (enemy records, attention and memory).
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_SoundTypes.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ActorSoundCheck.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_Threat.h"
#include "AI/foundation/ai_common.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// The height rule's distance.

constexpr uint32_t DSCR_CONDITION = 0x4000;
// Read only inside the DSCR_CONDITION branch, so a kind carrying this flag alone gets no register
// set.
constexpr uint32_t DSCR_SYNCHRO_CONDITION = 0x8000;
// A player's state is 0 for nothing going on, or holds one of IN_VIEW and LOST; REACTED is only
// added to IN_VIEW. A full sighting runs 0, 0x01, 0x81 after the reaction, 0x04 when he leaves
// sight, and 0 when he is given up. Coming back while still 0x04 leads to 0x01 again.
constexpr uint8_t SIGHT_IN_VIEW = 0x1;
constexpr uint8_t SIGHT_LOST = 0x4;
constexpr uint8_t SIGHT_REACTED = 0x80;
constexpr uint32_t STATISTIC_SEEN = 3;
// Used when the object that gave rise to the point has no positive store time of its own.
constexpr float INTERESTING_POINT_TIME = 10.0f;
constexpr uint32_t STORE_SAME_MASK = 0x2;
constexpr float SUPPRESSING_SOUND_AGE = 5.0f;
// At most this many remembered sounds are compared with a new one; others in the register have no
// say.
constexpr uint32_t MAX_SUPPRESSING_SOUNDS = 8;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Turns a game kind into the register number of this memory. Without a memory or its manager the
// answer is VESK_INVALID, which callers test before they read a register.
uint32_t RegisterOf(const BaseMemory* memory, uint32_t kind)
{
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    return kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
}

// Null when the slot's component is of another class; callers then leave out the script event and
// carry on.
EventScriptSystem* EventsOf(Manager* manager)
{
    return dynamic_cast<EventScriptSystem*>(GetComponentAt(manager, EventScriptSystem::ClassId));
}

const ISoundTypes* SoundTypesOf(Manager* manager)
{
    return dynamic_cast<const ISoundTypes*>(GetComponentAt(manager, COMPONENT_SOUND_TYPE_MANAGER));
}

} // namespace

// ---- the memory listener ----------------------------------------------------------------------

void Actor::OnMemoryChanged(int32_t event, MemoryObject* object, utility::Variant first, utility::Variant second)
{
    // After death the memory has been given back: every use of it returns at once.
    if (IsDead() || m_Memory == nullptr || object == nullptr || object->m_Dscr == nullptr)
        return;
    const MemoryKinds::ObjectDscr* dscr = object->m_Dscr;
    // The game's number of the kind, compared with the MEMORY_ constants below. The descriptor's
    // dwRegister is a different number, the one the memory finds its arrays by.
    const int32_t g = dscr->dwGameReg;
    const char* kindName = dscr->Name.Get();

    if ((dscr->dwFlags & DSCR_CONDITION) != 0 && m_Conditions != nullptr)
    {
        const int32_t reg = GetMemoryConditionRegister(uint32_t(g), kindName, false);
        if (reg >= 0)
        {
            if (event == MEMORY_EVENT_STORED || event == MEMORY_EVENT_RECEIVED)
                m_Conditions->SetBool(uint32_t(reg), true);
            else if (event == MEMORY_EVENT_FORGOTTEN)
            {
                // The condition says that at least one object of the kind is remembered, so
                // forgetting one of two bodies leaves it true. It turns false only when the
                // register is gone, empty or starts with a null entry.
                const BaseMemory::ObjectArray* arr = m_Memory->FindRegister(dscr->dwRegister);
                if (arr == nullptr || arr->Empty() || (*arr)[0] == nullptr)
                    m_Conditions->SetBool(uint32_t(reg), false);
            }
        }
        if ((dscr->dwFlags & DSCR_SYNCHRO_CONDITION) != 0 && event == MEMORY_EVENT_RECEIVED)
        {
            // A second register, apart from the one above, tells that the knowledge was received
            // from elsewhere. This listener only sets it and does not clear it when the object is
            // forgotten.
            const int32_t synchro = GetMemoryConditionRegister(uint32_t(g), kindName, true);
            if (synchro >= 0)
                m_Conditions->SetBool(uint32_t(synchro), true);
        }
    }

    if (event == MEMORY_EVENT_STORED || event == MEMORY_EVENT_RECEIVED)
    {
        // Kinds 10 and 14 share the alert's description.
        if (g == int32_t(MEMORY_ALERT_2) || g == int32_t(MEMORY_ALERT))
            UpdateRiskPoint();
        else
        {
            // Runs for each stored or received kind except the two alert kinds, which update the
            // risk point instead of calling the alert again.
            CallAlert();
            Object* entity = object->GetEntity();
            if (g == int32_t(MEMORY_INVESTIGATED_BODY))
            {
                VESK_ASSERT_TEXT(entity != nullptr && entity->IsBody(), "body->IsBody()");
                BaseMemory::ObjectQuery query;
                query.m_Entity = entity;
                // A body that has been investigated is no longer a strange one, so the entry for
                // the same entity is taken out of the strange bodies. Without an entity nothing is
                // removed.
                if (entity != nullptr)
                    m_Memory->Remove(RegisterOf(m_Memory, MEMORY_STRANGE_BODY), &query);
            }
            else if (g == int32_t(MEMORY_BODY))
            {
                if (EventScriptSystem* events = EventsOf(m_Manager))
                    events->PostEvent(ESS_RECIEVE_BODY_INFO, this,
                                      utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, entity));
            }
        }
    }

    if (event == MEMORY_EVENT_PASSED && (g == int32_t(MEMORY_INVESTIGATED_BODY) || g == int32_t(MEMORY_STRANGE_BODY)))
    {
        // A passed event comes to the actor who gives the knowledge, and the first value names the
        // listener of the one who gets it.
        VESK_ASSERT_TEXT(first.Type == utility::Variant::VARIANT_TYPE_MEMORY_LISTENER,
                         "first.Type == Variant::VARIANT_TYPE_MEMORY_LISTENER");
        // The untyped pointer is cast back to IMemoryListener, the type it is marked with, and
        // only then to Actor by dynamic_cast. Going straight to Actor could give a wrong address,
        // since the listener is just one of the actor's bases.
        auto* listener = first.Type == utility::Variant::VARIANT_TYPE_MEMORY_LISTENER
                             ? static_cast<IMemoryListener*>(const_cast<void*>(first.GetPointer()))
                             : nullptr;
        VESK_ASSERT_TEXT(listener != nullptr, "listener != NULL");
        if (m_Conditions != nullptr)
            m_Conditions->SetBool("EVENT_SYNCHRO_BODY", VESK_INVALID, true);
        Actor* receiver = dynamic_cast<Actor*>(listener);
        VESK_ASSERT_TEXT(listener == nullptr || receiver != nullptr, "dynamic_cast<T1>(t2) != NULL");
        if (receiver != nullptr)
            StoreEnemyMark(EnemyMark{object->GetEntity(), receiver, g});
    }

    // A danger point leads to an interesting point even when another actor passed it on; the other
    // kinds do so only when this actor stored them himself.
    if (event == MEMORY_EVENT_STORED || (event == MEMORY_EVENT_RECEIVED && g == int32_t(MEMORY_DANGER_POINT)))
    {
        const auto& positions = object->m_Data.m_Positions;
        // Stays false for kinds not named below, so they leave no interesting point behind.
        bool store = false;
        Vector3 point(0.0f, 0.0f, 0.0f);
        if (g == int32_t(MEMORY_INTERESTING_POINT))
        {
            // An interesting point goes to the current task and leaves store false. That ends the
            // recursion: the Store call below can bring this listener a new event for the very
            // point it adds.
            if (event == MEMORY_EVENT_STORED)
                if (ITask* task = GetCurrentTask())
                {
                    VESK_ASSERT_TEXT(positions.Size() >= 1 && positions.Size() <= 3, "1 <= count && count <= 3");
                    if (positions.Size() >= 1)
                        task->OnInterestingPoint(&positions[0]);
                }
        }
        else if (g == int32_t(MEMORY_ENTITY) || g == int32_t(MEMORY_BODY))
        {
            if (object->GetEntity() != nullptr)
            {
                // The point is where the entity stands now, not a position kept in the memory
                // object.
                point = object->GetEntity()->GetPositionRef();
                store = true;
            }
        }
        else if (g == int32_t(MEMORY_SOUND) || g == int32_t(MEMORY_COMBAT_SOUND))
        {
            VESK_ASSERT_TEXT(positions.Size() >= 1 && positions.Size() <= 3, "1 <= count && count <= 3");
            if (positions.Size() >= 1)
            {
                point = positions[0];
                store = true;
                // A sound heard where a noise was already investigated is nothing new.
                if (g == int32_t(MEMORY_SOUND))
                    if (const auto* memory = dynamic_cast<const KavrelMemory*>(m_Memory))
                        store = !memory->IsNearInvestigatedPoint(point, 0x2u);
            }
        }
        else if (g == int32_t(MEMORY_DANGER_POINT))
        {
            // The third position is the one used, so a danger point with any other count leaves no
            // interesting point.
            VESK_ASSERT_TEXT(positions.Size() == 3, "count == 3");
            if (positions.Size() == 3)
            {
                point = positions[2];
                store = true;
            }
        }
        if (store)
        {
            // The point lives as long as the object behind it: a sound stored for 25 gives a point
            // for 25, and one with a store time of 0 gives a point for 10.
            BaseMemory::ObjectData interesting;
            interesting.m_Positions.PushBack(point);
            m_Memory->Store(MEMORY_INTERESTING_POINT, &interesting, STORE_SAME_MASK,
                            object->m_StoreTime > 0.0f ? object->m_StoreTime : INTERESTING_POINT_TIME);
        }
    }

    // The task is told last, when the conditions and the interesting points already reflect the
    // event.
    if (ITask* task = GetCurrentTask())
        task->OnMemoryChanged(event, object, first, second);
}

bool Actor::HasRiskPoint()
{
    if (IsDead() || m_Memory == nullptr)
        return false;
    // The register number is tested before the lookup, because the kind may have no register in
    // this memory. A first entry that is null counts as no risk point.
    const uint32_t reg = RegisterOf(m_Memory, MEMORY_RISK_POINT);
    const BaseMemory::ObjectArray* arr = reg != VESK_INVALID ? m_Memory->FindRegister(reg) : nullptr;
    return arr != nullptr && !arr->Empty() && (*arr)[0] != nullptr;
}

// ---- sight --------------------------------------------------------------------------------------

void Actor::ReactToPlayer(Sense::Cone& cone, EnemyInformation* record, Player* player)
{
    if (record == nullptr || IsDead())
        return;
    if (player == nullptr)
    {
        // The record of an absent player keeps nothing of a sighting.
        record->SetSeeNow(false);
        return;
    }
    // The index picks the sight state, the timer and the threat of this player, so one beyond the
    // arrays has to be turned away first.
    const uint32_t index = player->GetIndex();
    if (index >= MAX_PLAYERS)
        return;
    ActorImpl& impl = *m_Impl;
    uint8_t& state = impl.m_SightState[index];
    utility::Timer& sight = impl.m_SightTimers[index];
    // The sight update: a sighting starts the clock, its end starts the clock of the loss.
    if (record->HasFlag(EnemyInformation::F_SEE_NOW))
    {
        // The clock starts only on the change into view; starting it at every step would hold the
        // time near 0 and the reaction would not come. The assignment also wipes LOST and REACTED,
        // so each new sighting can react once.
        if ((state & SIGHT_IN_VIEW) == 0)
        {
            state = SIGHT_IN_VIEW;
            sight.Start();
        }
    }
    else if ((state & SIGHT_IN_VIEW) != 0)
    {
        // This also happens when the player was in view too briefly for a reaction, so a mere
        // glimpse still runs through the time of loss and ends in SetMissed.
        state = SIGHT_LOST;
        sight.Start();
    }
    Threat* threat = m_Threats[index];

    if ((state & SIGHT_IN_VIEW) != 0)
    {
        // The reaction time depends on the cone's field of view and on the player, and is asked
        // for again at each step, so it may change while the clock runs.
        const float r = GetSeeReactionTime(&cone.m_fFov, player);
        VESK_ASSERT_TEXT(r > 1e-6f, "fReaction > V3D_EPSILON");
        VESK_ASSERT_TEXT(sight.IsActive(), "timer.IsActive()");
        const float t = sight.IsActive() ? sight.GetTime() : 0.0f;
        // The threat grows evenly with the time in view: 0.5 of a reaction time of 2 gives 0.25.
        // The test on r keeps the division away from zero.
        if (threat != nullptr && r > 1e-6f)
            threat->SetThreat(Threat::THREAT_VISION, Clamp01(t / r), true);
        // Being an enemy takes three things: properties that call the player one, a form the actor
        // knows, and a player not neutralized.
        const bool enemy = m_Properties != nullptr && m_Properties->HasFlag(ActorProperties::F_PLAYER_IS_ENEMY) &&
                           record->HasFlag(EnemyInformation::F_KNOW_FORM) &&
                           !record->HasFlag(EnemyInformation::F_NEUTRALIZED);
        // An aggressor in sight keeps the alarm held at every step, not only at the first one.
        if (t > r && enemy && record->HasFlag(EnemyInformation::F_AGGRESSION))
            SetAttention(ATTENTION_ALARM, SOURCE_ENEMY_INFO);
        // The rest of the reaction (the count, the task, the alert, the risk point and the level
        // script's event) comes once per sighting.
        if (t > r && (state & SIGHT_REACTED) == 0)
        {
            state |= SIGHT_REACTED;
            if (threat != nullptr)
                threat->SetThreat(Threat::THREAT_VISION, 1.0f, true);
            // The count has to be decided before SetSee changes the record. It is left out for an
            // enemy already marked as seen or missed, and while the actor is switched off.
            if (enemy && !record->HasFlag(EnemyInformation::F_SEE) && !record->HasFlag(EnemyInformation::F_MISSED) &&
                !IsSwitchedOff() && m_Manager != nullptr)
                m_Manager->AddStatistic(STATISTIC_SEEN, 1);
            record->SetSee();
            record->SetContact(false);
            if (ITask* task = GetCurrentTask())
                task->OnPlayerSeen(player);
            CallAlert();
            UpdateRiskPoint();
            if (EventScriptSystem* events = EventsOf(m_Manager))
                events->PostEvent(ESS_SEE_PLAYER, this,
                                  utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT,
                                                                static_cast<Object*>(player)));
        }
        // While the player is in view, the part about the loss below must not run.
        return;
    }

    if ((state & SIGHT_LOST) != 0)
    {
        const float d = AIDistance(m_Position, player->GetPositionRef());
        // The time until a lost player is given up shrinks with distance: the full time up to 100,
        // 0.75 of it at 250, and half from 400 on. With a MissedReactionTime of 4, a player 250
        // away is given up after 3.
        const float f = 1.0f - 0.5f * Clamp01((d - 100.0f) / 300.0f);
        const float m = enemyinfo::ActorSettings().MissedReactionTime * f;
        VESK_ASSERT_TEXT(m > 0.0f, "fMissedReaction > 0.0f");
        const float t = sight.IsActive() ? sight.GetTime() : 0.0f;
        // The threat runs down evenly from 1 to 0 over that time; a quarter of the way through it
        // is 0.75.
        if (threat != nullptr && m > 0.0f)
            threat->SetThreat(Threat::THREAT_VISION, Clamp01(1.0f - t / m), true);
        if (t > m)
        {
            // With the state at 0 neither branch runs until the next sighting, so the record and
            // the task hear of the loss once.
            state = 0;
            sight.Stop();
            record->SetMissed();
            if (ITask* task = GetCurrentTask())
                task->OnPlayerLost(player);
        }
    }
}

// ---- sound --------------------------------------------------------------------------------------

void Actor::ReactToSound(const Event* sound, float)
{
    if (sound == nullptr || IsDead())
        return;
    // The event's time field is what ShouldCheck takes as the loudness, and the check is started
    // with the same value.
    if (soundcheck::ShouldCheck(this, sound->position, sound->value, sound->time))
        soundcheck::Start(this, sound->position, sound->value, sound->flag, sound->time);
}

namespace soundcheck
{

// Decides whether the actor goes to look at a sound, and on the way writes the sound threat of his
// current enemy. It is therefore no plain query: asking twice for one sound can raise the threat
// twice.
bool ShouldCheck(Actor* actor, const Vector3& position, int32_t soundType, float loudness)
{
    if (actor == nullptr || actor->IsDead())
        return false;
    const ISoundTypes* types = SoundTypesOf(actor->GetActorManagerOwner());
    VESK_ASSERT_TEXT(types != nullptr, "m_SoundTypeManager != NULL");
    if (types == nullptr)
        return false;
    const uint32_t type = uint32_t(soundType);
    VESK_ASSERT_TEXT(type != VESK_INVALID, "reg != VESK_INVALID");
    VESK_ASSERT_TEXT(types->HasDescriptionByIndex(type), "m_Descriptions.Has(reg)");
    const ISoundTypes::Description& desc = types->GetDescriptionByIndex(type);
    bool react = true;

    if (BaseMemory* memory = actor->GetMemory())
    {
        const uint32_t reg = RegisterOf(memory, MEMORY_SOUND);
        BaseMemory::Object* heard[MAX_SUPPRESSING_SOUNDS];
        // A query with nothing filled in, used to select the remembered sounds without a filter.
        const BaseMemory::ObjectQuery everything;
        const uint32_t n = reg != VESK_INVALID ? memory->Select(reg, &everything, heard, MAX_SUPPRESSING_SOUNDS) : 0u;
        for (uint32_t i = 0; i < n && react; ++i)
        {
            VESK_ASSERT_TEXT(heard[i]->m_StoreTimer.IsActive(), "m_StoreTimer.IsActive()");
            // Sounds stored 5 or longer ago, or without a running timer, no longer hold a new one
            // back.
            if (!heard[i]->m_StoreTimer.IsActive() || !(heard[i]->m_StoreTimer.GetTime() < SUPPRESSING_SOUND_AGE))
                continue;
            // The mask of a remembered sound holds its type index. Only a strictly higher priority
            // suppresses: against a new sound of priority 2, one of 3 heard 4 ago stops the
            // reaction, one of 2 does not. The loop ends at the first that does.
            if (types->GetDescriptionByIndex(heard[i]->m_Data.m_Mask).iPriority > desc.iPriority)
                react = false;
        }
    }

    // Without this flag the priorities alone decide, and the loudness plays no part.
    if (!desc.Has(ISoundTypes::FLAG_USE_THREAT))
        return react;
    // The threat is that of the current enemy player and is null without one; the two branches
    // below treat that case differently.
    Player* enemy = actor->GetEnemyPlayer();
    Threat* threat = enemy != nullptr ? actor->GetThreat(enemy->GetIndex()) : nullptr;
    if (desc.Has(ISoundTypes::FLAG_CAN_USE_ALTERNATIVE_THREAT))
    {
        // Without a threat to add to, the sound is judged by priority alone, however quiet it is.
        if (threat == nullptr)
            return react;
        Threat::Channel& channel = threat->GetChannel(Threat::THREAT_SOUND);
        // A near sound weighs more: the factor is 1.67 at the actor, 1.33 at 12.5 and 1 from 25
        // on.
        const float k = Clamp01(AIDistance(position, actor->GetPositionRef()) / 25.0f);
        const float distanceFactor = 1.6666666f - 0.6666666f * k;
        // Sounds in quick succession add less: at 0.1 on the channel's timer the new one counts
        // half, from 0.2 on in full. A timer that is not running means full weight.
        const float timeFactor = channel.timer.IsActive() ? Clamp01(channel.timer.GetTime() / 0.2f) : 1.0f;
        // The sound adds to the threat already there. A loudness of 1 at 25 or farther, with full
        // time weight, adds 0.3, so a channel at 0.5 goes to 0.8 and the next such sound takes it
        // past 1. Negative loudness is raised to 0 first, because a negative base has no real
        // power of 2.5.
        const float v =
            channel.value + std::pow(loudness > 0.0f ? loudness : 0.0f, 2.5f) * 0.3f * distanceFactor * timeFactor;
        if (v < 1.0f)
        {
            threat->SetThreat(Threat::THREAT_SOUND, v, true);
            // Below 1 the sum is only kept for the next sound, and the actor does not go to look
            // yet.
            return false;
        }
        threat->SetThreat(Threat::THREAT_SOUND, 1.0f, true);
        // A full threat alone is not enough: a more important recent sound still holds the
        // reaction back.
        return react;
    }
    // Here the loudness is itself the threat and nothing is added up: 0.6 sets 0.6 and draws no
    // check, 1 or more sets 1. The limit holds even without an enemy, when there is no threat to
    // write.
    if (loudness < 1.0f)
    {
        if (threat != nullptr)
            threat->SetThreat(Threat::THREAT_SOUND, loudness, true);
        return false;
    }
    if (threat != nullptr)
        threat->SetThreat(Threat::THREAT_SOUND, 1.0f, true);
    return react;
}

} // namespace soundcheck

// ---- synchronisation ----------------------------------------------------------------------------

void Actor::Synchronize(Actor* a1, Actor* a2, const float* distance, int32_t flags)
{
    VESK_ASSERT_TEXT(a1 != nullptr, "a1 != NULL");
    VESK_ASSERT_TEXT(a2 != nullptr, "a2 != NULL");
    VESK_ASSERT_TEXT(a1 != a2, "a1 != a2");
    if (a1 == nullptr || a2 == nullptr || a1 == a2)
        return;
    VESK_ASSERT_TEXT(!a1->IsDead(), "!a1->IsDead()");
    VESK_ASSERT_TEXT(!a2->IsDead(), "!a2->IsDead()");
    // A dead actor's memory and records are gone.
    if (a1->IsDead() || a2->IsDead() || a1->IsSleeping() || a2->IsSleeping())
        return;
    const ActorProperties* p1 = a1->m_Properties;
    const ActorProperties* p2 = a2->m_Properties;
    VESK_ASSERT_TEXT(p1 != nullptr && p2 != nullptr, "(prop1 != NULL) && (prop2 != NULL)");
    if (p1 == nullptr || p2 == nullptr)
        return;
    // Each side opens on its own: s1 when a1's synchronize mask meets a2's mask, s2 the other way
    // round. With only s1 true, a1's memory gives and a2's does not; one open side is enough to go
    // on.
    const bool s1 = (p1->m_SynchronizeMask & p2->m_Mask) != 0;
    const bool s2 = (p2->m_SynchronizeMask & p1->m_Mask) != 0;
    if (!s1 && !s2)
        return;

    // The exchange of enemy records and the passing of attention are not told which side is open,
    // so s1 and s2 shape only the memory part below.
    bool changed = enemyinfo::ExchangeInformation(a1, a2, flags != 0);
    // Called by itself and not joined to the line above with a logical or, which would skip it
    // once the records had changed.
    if (PassAttention(a1, a2, false))
        changed = true;

    BaseMemory* m1 = a1->m_Memory;
    BaseMemory* m2 = a2->m_Memory;
    if (m1 != nullptr && m2 != nullptr)
    {
        // Sets one memory up for this meeting only. A side that does not give has its bodies and
        // danger points blocked whatever its info mask says; a giving side opens just the kinds
        // its own mask names.
        auto pair = [](BaseMemory* m, bool gives, const ActorProperties* p)
        {
            m->SetSynchFlags(BaseMemory::SYNCH_F_NO_SORTED, !gives);
            const bool bodies = gives && (p->m_SynchInfoMask & ActorProperties::F_SYNCH_BODIES) != 0;
            const bool danger = gives && (p->m_SynchInfoMask & ActorProperties::F_SYNCH_DANGER_POINTS) != 0;
            for (uint32_t kind : {uint32_t(MEMORY_INVESTIGATED_BODY), uint32_t(MEMORY_STRANGE_BODY), uint32_t(MEMORY_BODY)})
            {
                // A kind may have no register in this memory, and then there is nothing to block.
                const uint32_t reg = RegisterOf(m, kind);
                if (reg != VESK_INVALID)
                    m->SetSynchBlocked(reg, 0x1, !bodies);
            }
            const uint32_t reg = RegisterOf(m, MEMORY_DANGER_POINT);
            if (reg != VESK_INVALID)
                m->SetSynchBlocked(reg, 0x1, !danger);
        };
        pair(m1, s1, p1);
        pair(m2, s2, p2);
        if (BaseMemory::Synchronize(m1, m2, distance))
            changed = true;
        // Takes back the settings made for this pair, so that they do not stay on the memories
        // after the meeting.
        m1->ResetSynch();
        m2->ResetSynch();
    }

    // One flag serves both actors, so a change on either side makes both call the alert, the one
    // who only gave included.
    if (changed)
    {
        a1->CallAlert();
        a2->CallAlert();
    }
}

} // namespace Vesk::kavrel::ai
