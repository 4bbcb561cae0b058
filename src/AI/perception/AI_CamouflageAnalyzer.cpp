// The camouflage analyzer: once per AI frame it gathers the states of the actors near each live
// player, evaluates every possible reason of every gathered state, runs the reason timers
// forward while a reason applies and back while it does not, spreads progress inside threat
// groups and condenses each state into its progress, recognition and aggression.
#include "AI/perception/AI_CamouflageAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/perception/AI_DecamouflageReasons.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_IManager.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/perception/AI_WearFormManager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/AssertText.h"
#include "Core/ISave.h"
#include "Core/ILoad.h"

namespace Vesk::kavrel::ai
{

using utility::BidirectTimer;
using utility::SerializerEx;

namespace
{

// Keeps a list of pointers to decamouflage states that belong to the actors, and never deletes
// one. An update builds a reason mask per player, lists the states of actors nearby, evaluates
// every listed state and only then drops those with nothing left to track. Results are rebuilt on
// each evaluation, while the reason timers live on in the state and carry progress from one update
// to the next. Events, memory compaction and loading change the same list outside the update. The
// accessors at the end only read the condensed fields, together with the actor's record of the
// player.
constexpr uint32_t ALL_REASONS = 0x1FFFEu; // bits 1..16

// The reason timers' moves. Each keeps the value the timer shows at this moment.
void PauseTimer(BidirectTimer& t)
{
    // A stopped timer is left alone, so callers may pause without asking first.
    if (t.IsActive() && !t.IsPaused())
        t.SetPaused(true);
}

// Lifts the pause as well, so a timer that was stopped at its limit or frozen starts to run down.
void PlayBackTimer(BidirectTimer& t)
{
    t.SetPaused(false);
    t.SetPlayBack(true);
}

void ResumeTimer(BidirectTimer& t)
{
    t.SetPaused(false);
    t.SetPlayBack(false);
}

// A null actor or one without a task counts as not in the state, so group neighbours can be passed
// in as they come.
bool IsTaskInDcState(Actor* actor)
{
    ITask* task = actor != nullptr ? actor->GetCurrentTask() : nullptr;
    return task != nullptr && task->GetDecamouflageState() == 1;
}

// Whether the freeze of a reason applies: the actor's task (or one of its tactical group's)
// holds its decamouflage state, the progress was capped by distance, or the player is frozen.
bool IsFrozen(const DecamouflageMethod& method, const CamouflageAnalyzer::Result& r, Actor* actor, Player* player)
{
    // Both conditions gate everything below: for a method without UseTaskDcState, or an actor
    // without a task, neither the distance cap nor the player's freeze flag has any effect.
    if (!method.UseTaskDcState || actor->GetCurrentTask() == nullptr)
        return false;
    if (IsTaskInDcState(actor))
        return true;
    if (method.UseTaskDcStateTactical)
        if (const TacticalData* group = actor->GetTacticalData())
            for (int32_t i = 0; i < group->NumNeighbours(); ++i)
                if (IsTaskInDcState(group->GetNeighbour(i)))
                    return true;
    return r.bCapped || (player->GetFlags() & decamouflage::PLAYER_FREEZE) != 0;
}

// Comparing with an untyped pointer or saving an object reference needs the address of the Object
// base, which may differ from that of the Actor itself; the cast makes that adjustment.
Object* AsObject(Actor* actor)
{
    return static_cast<Object*>(actor);
}

Object* AsObject(Player* player)
{
    return static_cast<Object*>(player);
}

} // namespace

// ---- the component ----

CamouflageAnalyzer::CamouflageAnalyzer(Manager* manager) : IComponent(manager) {}

CamouflageAnalyzer::~CamouflageAnalyzer()
{
    m_PotentialStates.Clear();
}

void CamouflageAnalyzer::UpdateAsync()
{
    for (PlayerState* s : m_PotentialStates)
    {
        VESK_ASSERT_TEXT((s->UpdateState & PlayerState::STATE_POTENTIAL) != FALSE,
                         "(state->UpdateState & PlayerState::STATE_POTENTIAL) != FALSE");
        // Cleared before collecting, which marks the states in range again; whatever is still
        // unmarked after that is a candidate for dropping.
        s->UpdateState &= uint8_t(~PlayerState::STATE_TOUCHED);
    }
    IManager* manager = static_cast<IManager*>(m_Manager);
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        // Set before the checks, so a state whose player is missing or dead is evaluated with no
        // reasons and its timers run back instead of stopping where they were.
        m_PlayerMasks[i] = 0;
        Player* player = manager != nullptr ? manager->GetPlayer(i) : nullptr;
        // The manager is only used once a player was found, which a null manager can't provide.
        if (player == nullptr || player->IsDead() || i >= manager->GetNumPlayers())
            continue;
        uint32_t mask = decamouflage::PossibleReasons(player);
        ZoneManager* zones = decamouflage::ZonesOf(player);
        if (zones != nullptr)
        {
            // Filters can only take reasons away: a mask of 1110 in binary with a zone filter of
            // 0110 leaves 0110, and overlapping enabled zones all have their say. Disabled zones
            // are skipped.
            if (const IZoneVisitor* visitor = player->GetZoneVisitor())
                for (uint32_t n = 0; n < visitor->GetNumZones(); ++n)
                {
                    const ZoneManager::Zone* zone = zones->GetZone(visitor->GetZone(n));
                    if (zone != nullptr && zone->IsEnabled())
                        mask &= uint32_t(zone->dcFilter);
                }
            // A form id of -1 means no form, so no form filter applies.
            if (player->GetZoneFormId() != -1)
                if (const ZoneManager::Form* form = zones->GetForm(player->GetZoneFormId()))
                    mask &= uint32_t(form->playerDcFilter);
        }
        m_PlayerMasks[i] = mask;
        CollectPotentialStates(player, mask);
    }
    for (uint32_t n = 0; n < m_PotentialStates.Size(); ++n)
    {
        PlayerState* s = m_PotentialStates[n];
        const uint32_t index = s->pPlayer != nullptr ? s->pPlayer->GetIndex() : MAX_PLAYERS;
        // A player index out of range gets an empty mask rather than a read past the mask array.
        EvaluateState(s, index < MAX_PLAYERS ? m_PlayerMasks[index] : 0);
    }
    // Walking down from the end means an erase only disturbs places already checked, however the
    // list closes the gap.
    for (uint32_t n = m_PotentialStates.Size(); n-- > 0;)
    {
        PlayerState* s = m_PotentialStates[n];
        // Being out of range is not enough to drop a state: a held or decamouflaged one, or one
        // with a timer still active, stays until that has ended. The flags tested here come from
        // the evaluation just above.
        if ((s->UpdateState & PlayerState::STATE_TOUCHED) == 0 && !s->bHeld && !s->bDecamouflaged &&
            !s->HasActiveTimer())
            DropState(n);
    }
    if (m_PotentialStates.Empty())
        m_PotentialStates.Clear();
}

// The reset has to come before the erase, because afterwards the index no longer names this state.
void CamouflageAnalyzer::DropState(uint32_t index)
{
    m_PotentialStates[index]->Reset();
    if (m_PotentialStates.IsReserved())
        m_PotentialStates.Erase(index);
    else
        m_PotentialStates.EraseFast(index);
}

// The search radius is the largest one among the reasons still in the player's mask, and never
// less than the minimum, so even an empty mask searches a small area. Reasons already filtered out
// don't widen it.
void CamouflageAnalyzer::CollectPotentialStates(Player* player, uint32_t mask)
{
    const CamouflageAttributes& settings = decamouflage::Settings();
    float radius = decamouflage::MIN_POTENTIAL_RADIUS;
    for (uint32_t k = decamouflage::FIRST_REASON; k <= decamouflage::LAST_REASON; ++k)
        if ((mask & (1u << k)) != 0)
        {
            // An infinite (or absurd) outer distance must not make the box query unbounded.
            const float r = settings.Methods[k].PotentialRadius;
            if (r > radius)
                radius = std::isfinite(r) ? std::min(r, decamouflage::MAX_POTENTIAL_RADIUS)
                                          : decamouflage::MAX_POTENTIAL_RADIUS;
        }
    IManager* manager = static_cast<IManager*>(m_Manager);
    auto* actors = dynamic_cast<ActorManager*>(manager->GetComponentSlot(COMPONENT_ACTOR_MANAGER));
    // A slot holding a component of another class also ends up here; nothing new is gathered, but
    // states already listed are still evaluated.
    if (actors == nullptr)
        return;
    // The buffer bounds the work per player: no more than 255 actors are taken in one update.
    Actor* near[255];
    const uint32_t n = actors->FindActorsNear(player->GetPositionRef(), radius + decamouflage::COLLECT_MARGIN,
                                              decamouflage::COLLECT_HALF_HEIGHT, near, 255,
                                              ActorManager::NEAR_LIVING | ActorManager::NEAR_ENABLED, nullptr,
                                              nullptr);
    for (uint32_t i = 0; i < n; ++i)
    {
        Actor* actor = near[i];
        if (actor == nullptr)
            continue;
        PlayerState* s = actor->GetDecamouflageState(player);
        // The actor makes the state once it has learned of the player (it holds a record of him).
        if (s == nullptr && actor->GetEnemyInfo(player->GetIndex()) != nullptr)
            s = actor->AddDecamouflageState(player);
        if (s == nullptr)
            continue;
        // Marked before the check for listed states, so one that is already in the list also
        // counts as near and survives the drop pass.
        s->UpdateState |= PlayerState::STATE_TOUCHED;
        if ((s->UpdateState & PlayerState::STATE_POTENTIAL) != 0)
            continue;
        s->UpdateState |= PlayerState::STATE_POTENTIAL;
        m_PotentialStates.PushBack(s);
    }
}

// Works in three passes: evaluate the allowed reasons, share progress inside threat groups, then
// move the timers and condense the results. The order matters, because sharing needs every active
// result and the timer pass must see the timers that sharing has started.
void CamouflageAnalyzer::EvaluateState(PlayerState* s, uint32_t mask)
{
    // Only the results are wiped. A reason the mask rules out keeps a cleared result, so the timer
    // pass treats it as not applying.
    for (Result& r : s->Results)
        r.Clear();
    s->fProgress = 0.0f;
    s->bDecamouflaged = false;
    s->bAggression = false;
    s->bHeld = false;
    Actor* actor = s->pActor;
    Player* player = s->pPlayer;
    if (actor == nullptr || player == nullptr)
        return;

    decamouflage::Context c;
    c.actor = actor;
    c.player = player;
    c.distance = decamouflage::Distance(actor->GetPositionRef(), player->GetPositionRef());
    // Stays null when the player's index is out of range or the actor has no record of him.
    c.info = player->GetIndex() < MAX_PLAYERS ? actor->GetEnemyInfo(player->GetIndex()) : nullptr;
    c.zones = decamouflage::ZonesOf(player);
    if (actor->GetForm() != -1 && c.zones != nullptr)
        if (const ZoneManager::Form* form = c.zones->GetForm(actor->GetForm()))
            mask &= uint32_t(form->actorDcFilter);
    // An actor without properties puts no limit of its own on the reasons.
    const uint32_t allowed = actor->GetProperties() != nullptr ? actor->GetProperties()->m_DecamouflageMask : ALL_REASONS;
    mask &= allowed;

    // The counter is unsigned and runs down, so the loop ends only as long as FIRST_REASON is at
    // least 1.
    for (uint32_t k = decamouflage::LAST_REASON; k >= decamouflage::FIRST_REASON; --k)
    {
        if ((mask & (1u << k)) == 0)
            continue;
        if (k == decamouflage::REASON_TRANSPORTATION_BODY && player->GetCarriedBody() == nullptr)
            continue;
        if (!decamouflage::CanBe(k, player))
            continue;
        decamouflage::EvaluateReason(k, c, s->Results[k], s->ThreatTimer[k]);
    }

    const CamouflageAttributes& settings = decamouflage::Settings();
    // Groups count from 0, so a method with a negative ThreatGroup belongs to none.
    for (int32_t g = 0; g < settings.ThreatGroupCount; ++g)
    {
        float top = 0.0f;
        for (uint32_t k = decamouflage::FIRST_REASON; k <= decamouflage::LAST_REASON; ++k)
            if (settings.Methods[k].ThreatGroup == g && s->Results[k].bActive)
                top = std::max(top, s->Results[k].fProgress);
        // Without an active member that has made progress there is nothing to share, and the
        // timers of the group are left as they are.
        if (top <= 0.0f)
            continue;
        for (uint32_t k = decamouflage::FIRST_REASON; k <= decamouflage::LAST_REASON; ++k)
        {
            const DecamouflageMethod& m = settings.Methods[k];
            if (m.ThreatGroup != g || s->Results[k].bActive)
                continue;
            // Blends the two reaction times by the coefficient. With a minimum of 1, a maximum of
            // 3 and a coefficient of 0.25 this gives 0.75 * 1 + 0.25 * 3 = 1.5.
            const float reaction = (1.0f - m.ThGrReacCoeff) * m.MinReactionTime + m.ThGrReacCoeff * m.MaxReactionTime;
            VESK_ASSERT_TEXT(!s->ThreatTimer[k].IsConnected(), "Timer::IsConnected() == false");
            // The factor keeps the shared progress just below the leader's: with a top of 0.5 and
            // a reaction of 1.5 the timer is started with 0.5 * 0.95 * 1.5 = 0.7125. This repeats
            // on each evaluation while the leader is active.
            s->ThreatTimer[k].Start(top * 0.95f * reaction);
        }
    }

    for (uint32_t k = decamouflage::FIRST_REASON; k <= decamouflage::LAST_REASON; ++k)
    {
        const DecamouflageMethod& m = settings.Methods[k];
        Result& r = s->Results[k];
        BidirectTimer& t = s->ThreatTimer[k];
        if (r.bActive)
        {
            // Past the longest reaction time the timer is held where it is, so a reason that has
            // applied for long needs no longer to run back than one that has just reached the
            // limit.
            if (t.IsActive() && t.GetValue() > m.MaxReactionTime)
                PauseTimer(t);
            else if (t.IsActive())
                ResumeTimer(t);
            else
                t.Start();
            // A timer that was running back when it was paused at the limit keeps its play-back
            // mark, hence the allowance for paused ones.
            VESK_ASSERT_TEXT(!t.IsPlayBack() || t.IsPaused(),
                             "inf.ThreatTimer[j].IsPlayBack() == false || inf.ThreatTimer[j].IsPaused()");
        }
        else if (t.IsActive())
        {
            // Skipped when the timer already runs back. A paused one does get here, since a reason
            // that stops applying must be able to fade from its limit.
            if (!t.IsPlayBack() || t.IsPaused())
                PlayBackTimer(t);
            VESK_ASSERT_TEXT(t.IsPlayBack() || t.IsPaused(),
                             "inf.ThreatTimer[j].IsPlayBack() || inf.ThreatTimer[j].IsPaused()");
            // Run all the way back, the timer is stopped, which ends its part in keeping the state
            // listed.
            if (t.GetValue() < 0.0f)
                t.Stop();
        }
        // Has to follow the timer moves, which would lift the pause again, and come before the
        // result is read below. The reason's progress still counts, but it can't expose the player
        // while frozen. A reason that no longer applies is frozen too, so its countdown waits.
        if (IsFrozen(m, r, actor, player))
        {
            r.bDecamouflaged = false;
            PauseTimer(t);
        }
        s->fProgress = std::max(s->fProgress, r.fProgress);
        if (r.bDecamouflaged)
        {
            s->bDecamouflaged = true;
            s->bAggression = s->bAggression || r.bAggression;
            // The lowest numbered reason that exposes the player decides, and its aggression is
            // the one reported. Later reasons get no timer move in this evaluation and add nothing
            // to the progress.
            break;
        }
    }
}

// Drops the states of an actor or player that is gone, so the list holds no pointer to them. Actor
// events match only the actor and player events only the player, while a destroyed object may be
// either. Other events pass through, and the answer is true in each case.
bool CamouflageAnalyzer::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    const bool byActor = kind == AI_EVENT_ACTOR_KILLED || kind == AI_EVENT_ACTOR_DISABLED;
    const bool byPlayer = kind == AI_EVENT_PLAYER_REMOVED || kind == AI_EVENT_PLAYER_KILLED;
    const bool byAny = kind == AI_EVENT_OBJECT_DESTROYED;
    if (!byActor && !byPlayer && !byAny)
        return true;
    // The pointer is compared and never followed, so the object behind it need not be usable any
    // more.
    const void* object = first.GetPointer();
    if (object == nullptr)
        return true;
    for (uint32_t n = m_PotentialStates.Size(); n-- > 0;)
    {
        PlayerState* s = m_PotentialStates[n];
        const bool actorMatch = s->pActor != nullptr && AsObject(s->pActor) == object;
        const bool playerMatch = s->pPlayer != nullptr && AsObject(s->pPlayer) == object;
        if (((byActor || byAny) && actorMatch) || ((byPlayer || byAny) && playerMatch))
        {
            s->Reset();
            m_PotentialStates.Erase(n);
        }
    }
    return true;
}

// Rebuilds the list with at most INLINE_STATES entries. Bit 0 alone acts only on a list shorter
// than that and so loses nothing; bit 1 also cuts a longer list, keeping the first entries and
// resetting the rest.
void CamouflageAnalyzer::CompactMemory(int32_t flags)
{
    if ((flags & 3) == 0)
        return;
    if (m_PotentialStates.Size() >= INLINE_STATES && (flags & 2) == 0)
        return;
    const uint32_t keep = std::min(m_PotentialStates.Size(), INLINE_STATES);
    // The pointers to keep are copied out first, because the clear below empties the list they
    // come from.
    PlayerState* kept[INLINE_STATES];
    for (uint32_t n = 0; n < m_PotentialStates.Size(); ++n)
    {
        if (n < keep)
            kept[n] = m_PotentialStates[n];
        else
            m_PotentialStates[n]->Reset();
    }
    m_PotentialStates.Clear();
    for (uint32_t n = 0; n < keep; ++n)
        m_PotentialStates.PushBack(kept[n]);
}

// Writes a count and then one actor and player pair per state, as object references. Progress,
// results and timers are not part of this record.
bool CamouflageAnalyzer::Save(ISave* stream)
{
    SerializerEx pass(static_cast<IManager*>(m_Manager));
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    pass.Save(uint32_t(m_PotentialStates.Size()));
    for (PlayerState* s : m_PotentialStates)
    {
        // A missing actor or player is written as null instead of skipping the pair, so the count
        // stays true; loading passes over such pairs.
        Object* actor = s->pActor != nullptr ? AsObject(s->pActor) : nullptr;
        Object* player = s->pPlayer != nullptr ? AsObject(s->pPlayer) : nullptr;
        pass.Save(utility::ObjectItem{&actor});
        pass.Save(utility::ObjectItem{&player});
    }
    return !pass.HasError();
}

bool CamouflageAnalyzer::Load(ILoad* stream)
{
    for (PlayerState* s : m_PotentialStates)
        s->UpdateState = 0;
    // The old list goes before the stream is opened, so a failed start leaves an empty list and
    // not a stale one.
    m_PotentialStates.Clear();
    SerializerEx pass(static_cast<IManager*>(m_Manager));
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    uint32_t count = 0;
    pass.Load(count);
    // Each pair takes at least four bytes: a count past what any stream could hold stops at the
    // first missing pair.
    for (uint32_t n = 0; n < count && !pass.HasError(); ++n)
    {
        Object* actor = nullptr;
        Object* player = nullptr;
        utility::ObjectItem actorItem{&actor};
        utility::ObjectItem playerItem{&player};
        pass.Load(actorItem);
        pass.Load(playerItem);
        // The kind checks must precede the casts below, which are valid only for an NPC and a
        // player. A pair that doesn't fit is skipped without failing the load.
        if (pass.HasError() || actor == nullptr || player == nullptr || !actor->IsNpc() || !player->IsPlayer())
            continue;
        // Only looks the state up and doesn't create one, so the actor must already have it when
        // this component loads.
        PlayerState* s = static_cast<Actor*>(actor)->GetDecamouflageState(static_cast<Player*>(player));
        if (s == nullptr)
            continue;
        // A pair that occurs twice in the stream is listed once.
        bool present = false;
        for (PlayerState* other : m_PotentialStates)
            present = present || other == s;
        if (!present)
            m_PotentialStates.PushBack(s);
    }
    return !pass.HasError();
}

// ---- the accessors ----

namespace
{
EnemyInformation* InfoOf(Actor* actor, Player* player)
{
    return actor != nullptr && player != nullptr ? actor->GetEnemyInfo(player->GetIndex()) : nullptr;
}
} // namespace

// Gives 1 as soon as the actor knows the player's form, whatever the timers say, and otherwise the
// progress of the last evaluation. The returns of 0 leave aggression unwritten, so the caller
// should set it beforehand.
float CamouflageAnalyzer::GetDecamouflageProgress(Actor* actor, Player* player, bool* aggression)
{
    VESK_ASSERT_TEXT(player != nullptr, "player != NULL");
    if (player == nullptr || player->IsDead())
        return 0.0f;
    EnemyInformation* info = InfoOf(actor, player);
    if (info == nullptr)
        return 0.0f;
    PlayerState* s = actor->GetDecamouflageState(player);
    if (info->HasFlag(EnemyInformation::F_KNOW_FORM))
    {
        // Either source is enough here: the flag in the actor's record or the aggression of the
        // current state.
        if (aggression != nullptr)
            *aggression = info->HasFlag(EnemyInformation::F_AGGRESSION) || (s != nullptr && s->bAggression);
        return 1.0f;
    }
    if (s == nullptr)
        return 0.0f;
    if (aggression != nullptr)
        *aggression = s->bAggression;
    return s->fProgress;
}

// Progress and aggression are written only when the answer comes from the state. If the form is
// already known, or there is no record or state, both keep what the caller put there.
bool CamouflageAnalyzer::IsDecamouflaged(Actor* actor, Player* player, float* progress, bool* aggression)
{
    VESK_ASSERT_TEXT(player != nullptr && !player->IsDead(), "player->IsDead() == false");
    VESK_ASSERT_TEXT(actor != nullptr && !actor->IsDead(), "source->IsDead() == false");
    EnemyInformation* info = InfoOf(actor, player);
    if (info == nullptr)
        return false;
    if (info->HasFlag(EnemyInformation::F_KNOW_FORM))
        return true;
    PlayerState* s = actor->GetDecamouflageState(player);
    if (s == nullptr)
        return false;
    if (progress != nullptr)
        *progress = s->fProgress;
    if (aggression != nullptr)
        *aggression = s->bAggression;
    return s->bDecamouflaged;
}

// Needs both a known form and an aggressive state; the aggression flag in the actor's record is
// not consulted here, unlike in GetDecamouflageProgress.
bool CamouflageAnalyzer::IsAggressiveDecamouflage(Actor* actor, Player* player)
{
    VESK_ASSERT_TEXT(player != nullptr && !player->IsDead(), "player->IsDead() == false");
    EnemyInformation* info = InfoOf(actor, player);
    if (info == nullptr || !info->HasFlag(EnemyInformation::F_KNOW_FORM))
        return false;
    PlayerState* s = actor->GetDecamouflageState(player);
    return s != nullptr && s->bAggression;
}

} // namespace Vesk::kavrel::ai
