// The watch actor of a companion: among all actors the one most relevant to it (fighting it or
// its player, knowing them, armed, near and facing it), paired with it in the sense machine, kept
// at least a second, and described to its logic by the watch-actor registers.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/actors/AI_ITask.h"
#include "Client/characters/BaseCombatActor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{


namespace
{

using EI = EnemyInformation;

// Up to this many actors the choice keeps its scores on the stack.
constexpr uint32_t STACK_CANDIDATES = 255;

// The record the actor keeps about the player, found by the player's index. A null player gives
// null, so callers need to test only the record; the actor itself must not be null.
const EnemyInformation* RecordOf(const Actor* actor, const Player* player)
{
    return player != nullptr ? actor->GetEnemyInfo(player->GetIndex()) : nullptr;
}

// A weapon carried, raised or not: the fire part's current weapon.
bool HoldsWeapon(const Actor* actor)
{
    return actor->GetFire().m_ActiveWeapon != nullptr;
}

// The timer has to be running as well as younger than two seconds, so an actor whose shot timer is
// stopped does not count as having fired.
bool FiredLately(const Actor* actor)
{
    const utility::Timer& shot = actor->GetFire().m_ShotEventTimer;
    return shot.IsActive() && shot.IsEarlier(2.0f);
}

// Keeps the distance fades of the choice at 0 beyond their range. Without the lower bound a
// negative fade would turn positive when squared, and far actors would gain weight again.
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// How far the actor has seen through the player's disguise, as the analyzer reports it; 0 without
// an analyzer or a player.
float Progress(IActorCamouflage* analyzer, Actor* actor, Player* player, bool* aggression = nullptr)
{
    // Cleared before the analyzer is asked, so the caller's flag has a value even when the
    // analyzer is not called.
    if (aggression != nullptr)
        *aggression = false;
    return analyzer != nullptr && player != nullptr
               ? analyzer->GetDecamouflageProgress(actor, player, aggression)
               : 0.0f;
}

// The score of a candidate e for a companion of F whose enemy player P it knows (knowP).
int32_t ScoreCandidate(Actor* e, Player* F, Player* P, bool knowP, IActorCamouflage* analyzer)
{
    // An actor with a friend player scores 0, while any other candidate gets at least 10. A top
    // score of 0 therefore means that there is nobody to watch.
    if (e->GetFriendPlayer() != nullptr)
        return 0;
    ITask* T = e->GetCurrentTask();
    const EnemyInformation* EF = RecordOf(e, F);
    // The bonus lifts a shooter across the rules: an armed actor that sees F and has just fired
    // gets 70 + 30 = 100, ahead of one that fights F from a known position without firing (95).
    // The disguise rules and the default of 10 leave it out.
    const int32_t b = FiredLately(e) ? 30 : 0;
    const bool efSee = EF != nullptr && EF->HasFlag(EI::F_SEE);
    const bool efKnow = EF != nullptr && EF->HasFlag(EI::F_KNOW_POSITION);
    int32_t score = 0;
    if (F != nullptr && T != nullptr && T->IsDirectedAt(F))
    {
        if (!T->IsHoldingAnchor(nullptr))
            return (efSee ? 100 : efKnow ? 95 : 90) + b;
        if (efSee)
            return 90 + b;
        // Not returned yet: a later rule that matches replaces this value, even with a lower one.
        // An armed holder that knows F's form and position ends at 65 + b.
        score = 80 + b;
    }
    if (P != nullptr && knowP && T != nullptr && T->IsDirectedAt(P))
        return 80 + b;
    if (F != nullptr && F->GetAttractActorEntity() == static_cast<BaseEntity*>(e->GetClientActor()))
        return 70 + b;
    if (EF != nullptr && EF->HasFlag(EI::F_KNOW_FORM) && HoldsWeapon(e))
        return (efSee ? 70 : efKnow ? 65 : 60) + b;
    const EnemyInformation* EP = RecordOf(e, P);
    if (P != nullptr && knowP && EP != nullptr && EP->HasFlag(EI::F_KNOW_FORM) && HoldsWeapon(e))
        return (EP->HasFlag(EI::F_SEE) ? 50 : EP->HasFlag(EI::F_KNOW_POSITION) ? 45 : 40) + b;
    if (F != nullptr)
    {
        // Both limits are strict, so a progress of exactly 0.5 gives 30, and 0.05 or less goes on
        // to the rules about P. The 35 stays below the 40 of the weakest armed rule.
        const float c = Progress(analyzer, e, F);
        if (c > 0.5f)
            return 35;
        if (c > 0.05f)
            return 30;
    }
    if (P != nullptr && knowP)
    {
        const float c = Progress(analyzer, e, P);
        if (c > 0.5f)
            return 25;
        if (c > 0.05f)
            return 20;
    }
    // A held anchor's 80 stands when no later rule decided.
    return score != 0 ? score : 10;
}

} // namespace

// Works in two passes: the first scores every actor and finds the top score L, the second weighs
// only the actors at L by distance, heading, room and weapon. Weight thus decides between equals
// and never lifts a lower score. Null means nobody to watch or a disabled actor.
Actor* Actor::FindBestWatchActor()
{
    auto* actors = dynamic_cast<ActorManager*>(GetComponentAt(m_Manager, ActorManager::ClassId));
    const uint32_t n = actors != nullptr ? actors->NumActors() : 0;
    if (n == 0 || (m_ActorFlags & F_DISABLED) != 0)
        return nullptr;

    int32_t stackScores[STACK_CANDIDATES + 1];
    float stackWeights[STACK_CANDIDATES + 1];
    int32_t* scores = stackScores;
    float* weights = stackWeights;
    if (n > STACK_CANDIDATES)
    {
        scores = static_cast<int32_t*>(utility::AllocDynamic(n * sizeof(int32_t)));
        weights = static_cast<float*>(utility::AllocDynamic(n * sizeof(float)));
        if (scores == nullptr || weights == nullptr)
        {
            if (scores != nullptr)
                utility::FreeDynamic(scores);
            if (weights != nullptr)
                utility::FreeDynamic(weights);
            // With no room for the scores the present choice is kept, so a failed allocation does
            // not look like a lost watch actor.
            return m_WatchActor;
        }
    }

    IActorCamouflage* analyzer = ComponentInSlot<IActorCamouflage>(m_Manager);
    Player* F = m_FriendPlayer;
    Player* P = m_EnemyPlayer;
    const EnemyInformation* mine = RecordOf(this, P);
    const bool knowP = mine != nullptr && mine->HasFlag(EI::F_KNOW_POSITION | EI::F_SEE | EI::F_MISSED);

    int32_t L = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        scores[i] = ScoreCandidate(actors->GetActor(i), F, P, knowP, analyzer);
        L = scores[i] > L ? scores[i] : L;
    }

    const Vector3 eye = GetSightPoint();
    uint32_t best = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        Actor* g = actors->GetActor(i);
        weights[i] = 0.0f;
        if (g->GetFriendPlayer() != nullptr || scores[i] != L)
            continue;
        // An unknown enemy player counts as 500 away, which makes wP 0.5 for every candidate and
        // so leaves the ranking alone. When known, wP runs from 1 beside P through 0.625 at 250 to
        // 0.5 from 500 on.
        const float m = P != nullptr && knowP ? AIDistance(g->GetPositionRef(), P->GetPositionRef()) : 500.0f;
        const float f1 = Clamp01(1.0f - m / 500.0f);
        const float wP = f1 * f1 * 0.5f + 0.5f;
        const float d = AIDistance(g->GetPositionRef(), m_Position);
        const float i1 = Clamp01(1.0f - d / 500.0f);
        const float j1 = Clamp01(1.0f - d / 50.0f);
        const Vector3 to = g->GetPositionRef() - eye;
        // A candidate straight above or below the eye has no horizontal direction, so the angle is
        // set to 0 instead of being computed from a zero vector.
        const float a = to.x != 0.0f || to.z != 0.0f ? Object::AngleOfDirection(to) : 0.0f;
        const float z = utility::Angle::Difference(g->GetAngle(), a);
        const float room = g->GetRoom() == GetRoom() ? 1.0f : 0.0f;
        const float k = HoldsWeapon(g) ? 1.0f : 0.0f;
        const float armed = L <= 10 ? k * 0.05f + 0.95f : k * 0.15f + 0.85f;
        // The distance part has a wide fade over 500 and a near one over 50: at 25 it is 9.025 + 5
        // = 14.025, at 100 it is 6.4 + 0. Another room costs 15 percent; a missing weapon costs 15
        // percent too, but only 5 when the top score is 10 or less.
        weights[i] = (i1 * i1 * 10.0f + j1 * 10.0f) * z * (room * 0.15f + 0.85f) * armed * wP;
        // Strictly greater, so of equal weights the actor listed first wins.
        if (weights[i] > weights[best])
            best = i;
    }

    if (scores != stackScores)
    {
        if (scores != nullptr)
            utility::FreeDynamic(scores);
        if (weights != nullptr)
            utility::FreeDynamic(weights);
    }
    // When no actor could be weighed, best is still 0 and actor 0 has a friend player itself; the
    // test turns that into null.
    Actor* chosen = actors->GetActor(best);
    return chosen->GetFriendPlayer() != nullptr ? nullptr : chosen;
}

// Chooses again on each call but changes the watch actor only when the hold time and the current
// task allow it. The change then runs in a fixed order: old pair out, new actor and pair in,
// registers, task, timer.
void Actor::UpdateWatchActor()
{
    Actor* best = FindBestWatchActor();
    VESK_ASSERT_TEXT(best == nullptr || best->GetFriendPlayer() == nullptr,
                     "bestWatchActor == NULL || bestWatchActor->GetFriendPlayer() == NULL");
    Actor* old = m_WatchActor;
    if (best == old)
        return;
    // Only an existing watch actor is held, also against being dropped for null; a first one is
    // taken at once.
    if (old != nullptr && m_WatchChangeTimer.IsActive() && m_WatchChangeTimer.IsEarlier(1.0f))
        return;
    ITask* task = GetCurrentTask();
    // The task can refuse a swap between two actors, but not a first choice or a loss.
    if (task != nullptr && old != nullptr && best != nullptr && !task->CheckWatchActorChange(old, best))
        return;
    IActorSenses* senses = ComponentInSlot<IActorSenses>(m_Manager);
    if (senses != nullptr && old != nullptr)
        senses->RemoveSeeCustomActorPair(this, old);
    m_WatchActor = best;
    if (senses != nullptr && best != nullptr)
        senses->AddSeeCustomActorPair(this, best);
    if (task != nullptr)
    {
        // The registers are written before the task is told, so that its handler already reads the
        // new actor's values.
        UpdateWatchActorConditions();
        task->OnChangedWatchActor(old, best);
    }
    m_WatchChangeTimer.Start();
}

// Writes every register on each call, with false, 0 or an empty text when there is no watch actor,
// so that nothing of the previous one remains.
void Actor::UpdateWatchActorConditions()
{
    // An actor without its registers (not set up) has nothing to write.
    if (m_Conditions == nullptr)
        return;
    using namespace enemyinfo;
    Actor* W = m_WatchActor;
    Player* F = m_FriendPlayer;
    Player* P = m_EnemyPlayer;
    ITask* wt = W != nullptr ? W->GetCurrentTask() : nullptr;

    WriteBool(this, 42, "WATCH_ACTOR", W != nullptr);
    bool see = false;
    if (W != nullptr && m_Memory != nullptr)
        if (const MemoryKinds* memories = m_Memory->GetMemoryManager())
        {
            const uint32_t reg = memories->GetGameRegister(MEMORY_CUSTOM_ACTOR);
            // Seeing is read from this actor's own memory of custom actors, whereas
            // WATCH_ACTOR_SEE_ME below comes from the watch actor's record of F.
            see = reg != VESK_INVALID && m_Memory->FindByEntity(reg, W) != nullptr;
        }
    const EnemyInformation* wf = W != nullptr ? RecordOf(W, F) : nullptr;
    WriteBool(this, 43, "WATCH_ACTOR_ACTUAL_PLAYER_ME",
              W != nullptr && F != nullptr && W->GetEnemyPlayer() == F);
    WriteBool(this, 44, "WATCH_ACTOR_FIGHT_ME", wt != nullptr && F != nullptr && wt->IsDirectedAt(F));
    WriteBool(this, 45, "WATCH_ACTOR_FIGHT_PLAYER", wt != nullptr && P != nullptr && wt->IsDirectedAt(P));
    WriteBool(this, 46, "WATCH_ACTOR_SEE", see);
    WriteBool(this, 47, "WATCH_ACTOR_SEE_ME", wf != nullptr && wf->HasFlag(EI::F_SEE));
    WriteBool(this, 50, "WATCH_ACTOR_HAS_WEAPON", W != nullptr && HoldsWeapon(W));

    IActorCamouflage* analyzer = ComponentInSlot<IActorCamouflage>(m_Manager);
    bool meAggression = false;
    bool playerAggression = false;
    const float threatMe = W != nullptr ? Progress(analyzer, W, F, &meAggression) : 0.0f;
    const float threatPlayer = W != nullptr ? Progress(analyzer, W, P, &playerAggression) : 0.0f;
    WriteFloat(this, 21, "watch_actor_threat_me", threatMe);
    WriteBool(this, 48, "WATCH_ACTOR_THREAT_ME_AGGRESSION", W != nullptr && F != nullptr && meAggression);
    WriteFloat(this, 22, "watch_actor_threat_player", threatPlayer);
    WriteBool(this, 49, "WATCH_ACTOR_THREAT_PLAYER_AGGRESSION",
              W != nullptr && P != nullptr && playerAggression);
    WriteFloat(this, 24, "watch_actor_distance_player",
               W != nullptr && P != nullptr ? AIDistance(W->GetPositionRef(), P->GetPositionRef()) : 0.0f);
    // Measured from this actor itself, unlike the other registers named ME, which are about its
    // player F.
    WriteFloat(this, 23, "watch_actor_distance_me",
               W != nullptr ? AIDistance(W->GetPositionRef(), m_Position) : 0.0f);

    const TaskDeclaration* declaration = wt != nullptr ? wt->GetDeclaration() : nullptr;
    WriteString(this, 9, "WATCH_ACTOR_TASK", declaration != nullptr ? declaration->m_Name.Get() : "");
    WriteString(this, 10, "WATCH_ACTOR_TASK_STATE", wt != nullptr ? wt->GetCurrentStateName() : "");
}

} // namespace Vesk::kavrel::ai
