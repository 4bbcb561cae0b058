// The enabling pass of the actor manager: once a frame, on the main thread, it decides which
// actors run. Actors near a player, actors that must not be disabled and the members of a disable
// group with an active member stay enabled; at least 55 are kept enabled, the nearest by weight;
// the rest go to their disable task. The pass ends with the array the AI thread steps, the
// disabled notices and the counts of the statistics line.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint32_t MIN_ENABLED_ACTORS = 55;
constexpr float NEAR_PLAYER_DISTANCE = 150.0f;
constexpr uint32_t ROOM_OBJECTS = 4;
constexpr uint32_t STACK_CANDIDATES = 512;

void MarkEnable(Actor* a)
{
    a->SetActorFlags((a->GetActorFlags() | Actor::F_MARK_MUST_BE_ENABLE) & ~Actor::F_MARK_MUST_BE_DISABLE);
}

void MarkDisable(Actor* a)
{
    a->SetActorFlags((a->GetActorFlags() | Actor::F_MARK_MUST_BE_DISABLE) & ~Actor::F_MARK_MUST_BE_ENABLE);
}

void CheckCandidate(Actor* a)
{
    VESK_ASSERT_TEXT(!a->IsEnableProtected(), "actor->IsEnableProtected() == false");
    VESK_ASSERT_TEXT(!a->IsDead(), "actor->IsDead() == false");
}

bool IsDisableTaskRunning(const Actor* a)
{
    return (a->GetActorFlags() & Actor::F_DISABLING) != 0;
}

// Whether two rooms share one of their first room objects.
bool RoomsTouch(WorldWrapper* world, int32_t a, int32_t b)
{
    if (world == nullptr)
        return false;
    void* first[ROOM_OBJECTS] = {};
    void* second[ROOM_OBJECTS] = {};
    const int32_t n1 = std::clamp(world->GetRoomObjects(a, first, int32_t(ROOM_OBJECTS), 0, 0), 0, int32_t(ROOM_OBJECTS));
    const int32_t n2 = std::clamp(world->GetRoomObjects(b, second, int32_t(ROOM_OBJECTS), 0, 0), 0, int32_t(ROOM_OBJECTS));
    for (int32_t i = 0; i < n1; ++i)
        for (int32_t j = 0; j < n2; ++j)
            if (first[i] != nullptr && first[i] == second[j])
                return true;
    return false;
}
} // namespace

uint32_t ActorManager::CountMarkedEnable(const BufArray<Actor*, POOL_SIZE>& actors)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < actors.Size(); ++i)
        if (actors[i]->IsMarkMustBeEnable())
            ++n;
    return n;
}

void ActorManager::UpdateEnabling()
{
    VESK_ASSERT_TEXT(!m_LockActorsArray, "m_LockActorsArray == false");
    const uint32_t wasActors = m_Actors.Size();

    m_CandidateActors.Clear();
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
    {
        Actor* a = m_Actors[i];
        if (!a->IsDead() && !a->IsEnableProtected())
            m_CandidateActors.PushBack(a);
    }
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        m_Actors[i]->CompleteDisable();

    MarkNearPlayers(m_CandidateActors);
    EnsureMinEnabled(m_CandidateActors, MIN_ENABLED_ACTORS);
    ApplyDisableGroups(m_CandidateActors);
    EnableMarked(m_CandidateActors);
    DisableMarked(m_CandidateActors);

    // The disabled notices go out before the array is rebuilt: a notice takes its actor out of
    // the enabled array and the queues (through the AI manager and this manager's OnEvent), and
    // an actor enabled again in this pass, a new one among them, must still be stepped.
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        m_Actors[i]->SendDisabledEvent();
    m_EnabledActors.Clear();
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
    {
        Actor* a = m_Actors[i];
        if (!a->IsDisabled() && !a->IsDead())
            m_EnabledActors.PushBack(a);
    }
    VESK_ASSERT_TEXT(wasActors == m_Actors.Size(), "wasActors == m_Actors.Size()");

    PublishCounts(m_EnabledActors.Size(), m_Actors.Size());
}

void ActorManager::MarkNearPlayers(BufArray<Actor*, POOL_SIZE>& candidates)
{
    const bool cheat = m_Manager != nullptr && m_Manager->IsCheatEnable(IManager::CHEAT_DISABLE_AI);
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    for (uint32_t i = 0; i < candidates.Size(); ++i)
    {
        Actor* c = candidates[i];
        CheckCandidate(c);
        MarkDisable(c);
        if (cheat)
            continue;
        c->UpdateEnemyDistances(3);
        const BaseCombatActor* client = c->GetClientActor();
        if ((c->GetConfig() & Actor::CONFIG_ENABLE_ALWAYS) != 0 || (client != nullptr && client->IsWorldMarked()))
        {
            MarkEnable(c);
            continue;
        }
        const BaseNPC::BaseActorState& state = c->GetBaseActorState();
        for (uint32_t p = 0; m_Manager != nullptr && p < MAX_PLAYERS; ++p)
        {
            Player* player = m_Manager->GetPlayer(p);
            if (player == nullptr)
                continue;
            const int32_t actorRoom = state.RoomId;
            const int32_t playerRoom = player->GetRoom();
            VESK_ASSERT_TEXT(actorRoom != 0, "dwActorRoomID != NULL");
            VESK_ASSERT_TEXT(playerRoom != 0, "dwPlayerRoomID != NULL");
            // Room 0 names no room: such a pair is measured like one outside the rooms.
            const bool inRooms = actorRoom != -1 && playerRoom != -1 && actorRoom != 0 && playerRoom != 0;
            if (inRooms && (actorRoom == playerRoom || RoomsTouch(world, actorRoom, playerRoom)))
            {
                MarkEnable(c);
                continue;
            }
            if (HeightRuleDistance(state.Position, player->GetPositionRef()) < NEAR_PLAYER_DISTANCE)
                MarkEnable(c);
        }
        if (!c->IsDisabled() && !c->CanBeDisabled())
            MarkEnable(c);
    }
}

void ActorManager::EnsureMinEnabled(BufArray<Actor*, POOL_SIZE>& candidates, uint32_t minEnable)
{
    const uint32_t nActiveActors = CountMarkedEnable(candidates);
    const int32_t nTempActors = int32_t(candidates.Size()) - int32_t(nActiveActors);
    VESK_ASSERT_TEXT(nTempActors >= 0, "nTempActors >= 0");
    if (nTempActors <= 0 || (m_Manager != nullptr && m_Manager->IsCheatEnable(IManager::CHEAT_DISABLE_AI)))
        return;
    uint32_t nCanEnableActors = 0;
    for (uint32_t i = 0; i < candidates.Size(); ++i)
    {
        Actor* a = candidates[i];
        if (a->IsMarkMustBeEnable())
            continue;
        CheckCandidate(a);
        ++nCanEnableActors;
    }
    if (nActiveActors >= minEnable)
        return;
    if (minEnable >= nActiveActors + nCanEnableActors)
    {
        for (uint32_t i = 0; i < candidates.Size(); ++i)
        {
            Actor* a = candidates[i];
            if (!a->IsEnableProtected() && !a->IsDead() && !a->IsMarkMustBeEnable())
                MarkEnable(a);
        }
        return;
    }

    // The work arrays: on the stack for up to 512 candidates, else from the general heap.
    struct Weighted
    {
        float weight;
        int32_t index;
    };
    Weighted stackData[STACK_CANDIDATES];
    std::unique_ptr<Weighted[]> extData;
    Weighted* weights = stackData;
    if (nCanEnableActors > STACK_CANDIDATES)
    {
        extData.reset(new (std::nothrow) Weighted[nCanEnableActors]);
        VESK_ASSERT_TEXT(extData != nullptr, "extData != NULL");
        if (extData == nullptr)
            return;
        weights = extData.get();
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < candidates.Size(); ++i)
    {
        Actor* a = candidates[i];
        if (a->IsMarkMustBeEnable())
            continue;
        const Player* enemy = a->GetEnemyPlayer();
        const float distance =
            enemy != nullptr ? HeightRuleDistance(a->GetBaseActorState().Position, enemy->GetPositionRef()) : 1.0f;
        weights[n++] = Weighted{distance * a->GetDisableCoefficient(), int32_t(i)};
    }
    VESK_ASSERT_TEXT(minEnable > nActiveActors, "minEnable > nActiveActors");
    const uint32_t addActive = minEnable - nActiveActors;
    VESK_ASSERT_TEXT(addActive < nCanEnableActors, "addActive < nCanEnableActors");
    const uint32_t take = std::min(addActive, n);
    // The smallest weights first; among equal weights the earlier candidate, so runs repeat.
    std::partial_sort(weights, weights + take, weights + n, [](const Weighted& x, const Weighted& y) {
        return x.weight < y.weight || (x.weight == y.weight && x.index < y.index);
    });
    for (uint32_t i = 0; i < take; ++i)
    {
        const int32_t index = weights[i].index;
        VESK_ASSERT_TEXT(index >= 0 && uint32_t(index) < candidates.Size(),
                         "indexes[i] < actors.Size() && indexes[i] >= 0");
        Actor* a = candidates[uint32_t(index)];
        CheckCandidate(a);
        VESK_ASSERT_TEXT(a->IsMarkMustBeDisable(), "a->IsMarkMustBeDisable()");
        VESK_ASSERT_TEXT(!a->IsMarkMustBeEnable(), "a->IsMarkMustBeEnable() == false");
        MarkEnable(a);
    }
}

void ActorManager::ApplyDisableGroups(BufArray<Actor*, POOL_SIZE>& candidates)
{
    const int32_t nTempActors = int32_t(candidates.Size()) - int32_t(CountMarkedEnable(candidates));
    VESK_ASSERT_TEXT(nTempActors >= 0, "nTempActors >= 0");
    if (nTempActors <= 0)
        return;
    uint32_t active[256] = {};
    for (uint32_t i = 0; i < candidates.Size(); ++i)
    {
        Actor* a = candidates[i];
        if (a->IsMarkMustBeDisable())
            continue;
        CheckCandidate(a);
        VESK_ASSERT_TEXT(a->GetDisableGroup() < 255, "a->GetDisableGroup() < 255");
        if (a->GetDisableGroup() != 0)
            ++active[a->GetDisableGroup()];
    }
    for (uint32_t i = 0; i < candidates.Size(); ++i)
    {
        Actor* a = candidates[i];
        if (a->IsMarkMustBeEnable())
            continue;
        CheckCandidate(a);
        VESK_ASSERT_TEXT(a->GetDisableGroup() < 255, "a->GetDisableGroup() < 255");
        if (a->GetDisableGroup() != 0 && active[a->GetDisableGroup()] > 0)
            MarkEnable(a);
    }
}

void ActorManager::EnableMarked(BufArray<Actor*, POOL_SIZE>& candidates)
{
    for (uint32_t i = 0; i < candidates.Size(); ++i)
    {
        Actor* a = candidates[i];
        if (a->IsMarkMustBeDisable())
            continue;
        CheckCandidate(a);
        if (a->IsDisabled() || IsDisableTaskRunning(a))
            a->Enable();
        VESK_ASSERT_TEXT(!a->IsDisabled(), "a->IsDisabled() == false");
    }
}

void ActorManager::DisableMarked(BufArray<Actor*, POOL_SIZE>& candidates)
{
    const bool cheat = m_Manager != nullptr && m_Manager->IsCheatEnable(IManager::CHEAT_DISABLE_AI);
    for (uint32_t i = 0; i < candidates.Size(); ++i)
    {
        Actor* a = candidates[i];
        CheckCandidate(a);
        if (a->IsDisabled() || a->IsMarkMustBeEnable())
            continue;
        VESK_ASSERT_TEXT(cheat || a->CanBeDisabled(),
                         "(m_Manager->IsCheatEnable(CHEAT_DISABLE_AI) != false) || a->CanBeDisabled()");
        if (IsDisableTaskRunning(a))
            continue;
        if (a->CanMakeDisableTask())
        {
            a->Disable(false);
            continue;
        }
        // No disable task to run: the actor is switched off now, and its notice goes out with
        // this pass.
        a->Disable(true);
        LogPrintf("AI: actor <%s> is disabled (no disable task)", a->GetLogName());
    }
}

} // namespace Vesk::kavrel::ai
