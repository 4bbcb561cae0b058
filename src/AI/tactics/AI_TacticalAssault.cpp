// The tactical level's group assaults: every 2.5 s the largest group of fighting guards that hear
// each other near the same enemy is looked for; when it is ready, one member commands and the
// others' combat tasks switch into the assault states, and a cool-down of at least 5 s follows.
#include <algorithm>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Picks a group of guards at intervals and hands each one a role through its task. UpdateAssault
// is the way in: it passes two timers, then lets FindAssaultGroup fill a local group and
// OrderAssault turn that group into state changes. The search narrows in stages, from all actors
// to candidates, to the candidates round one guard, to those whose path and lost contact fit.
// Between checks only the cool-down and the check timer last; the group is built anew.
constexpr float CANDIDATE_DISTANCE = 150.0f;
constexpr float GROUP_DISTANCE = 150.0f;
constexpr float GROUP_SOUND_DISTANCE = 200.0f;
constexpr float MAX_PATH_DISTANCE = 400.0f;
constexpr float MAX_STRAIGHT_DISTANCE = 250.0f;
constexpr float MAX_PATH_SPREAD = 250.0f;
constexpr float MIN_HOLD_TIME = 5.0f;
constexpr float MIN_CONTACT_AGE = 12.5f;
constexpr float MAX_CONTACT_AGE = 50.0f;
constexpr float ORDER_DELAY = 1.5f;
constexpr uint32_t GROUP_INLINE = 32;
// The state bit of a guard whose character the world animates now.
constexpr uint16_t ANIMATING_STATE = BaseNPC::AS_IN_WORLD;

const char* const STATE_ASSAULT = "STATE_ASSAULT";
const char* const STATE_ASSAULT_AROUND = "STATE_ASSAULT_AROUND";
const char* const STATE_ASSAULT_COMMAND = "STATE_ASSAULT_COMMAND";
const char* const WAITING_STATES[] = {"STATE_IDLE", "STATE_WAIT", "STATE_KNEEL_WAIT",
                                      "STATE_TACTICAL_MANEUVER", "STATE_COVER_WAIT"};

// The sort and the binary search in FindAssaultGroup must share this order. It reads both
// pointers, so null must be kept out first.
bool BySerial(const Actor* a, const Actor* b)
{
    return a->GetSerial() < b->GetSerial();
}

bool IsWaitingState(const char* state)
{
    if (state == nullptr)
        return false;
    for (const char* name : WAITING_STATES)
        if (faststricmp(state, name))
            return true;
    return false;
}

bool IsAnimating(const Actor* actor)
{
    return (actor->GetBaseActorState().StateWord & ANIMATING_STATE) != 0;
}

void RemoveMember(TacticalLevel::AssaultGroup& group, uint32_t index)
{
    if (group.Size() <= GROUP_INLINE)
        group.EraseFast(index);
    else
        group.Erase(index);
}

void RequestState(Actor* actor, const char* state, float delay)
{
    if (ITask* task = actor->GetCurrentTask())
        task->ChangeState(state, delay);
}

} // namespace

bool TacticalLevel::IsAssaultCandidate(Actor* actor)
{
    ITask* task = actor != nullptr ? actor->GetCurrentTask() : nullptr;
    if (task == nullptr || task->GetDeclaration() == nullptr ||
        !task->GetDeclaration()->HasFlag(TaskDeclaration::F_COMBAT))
        return false;
    // A guard holding an anchor is taken whatever its distance or state; FindAssaultGroup still
    // drops it beyond MAX_STRAIGHT_DISTANCE. Another guard is refused at 160 from the enemy, and
    // at 140 passes only if it waits in a listed state and its task can enter the assault.
    if (task->IsHoldingAnchor(nullptr))
        return true;
    return actor->GetEnemyDistance() <= CANDIDATE_DISTANCE && task->CanEnterStateByName(STATE_ASSAULT) &&
           IsWaitingState(task->GetCurrentStateName());
}

bool TacticalLevel::FindAssaultGroup(AssaultGroup& group)
{
    // The group means something only when the result is true: some refusals below return with
    // members still in it.
    group.Clear();
    auto* actors = dynamic_cast<ActorManager*>(GetComponentAt(m_Manager, COMPONENT_ACTOR_MANAGER));
    if (actors == nullptr || actors->NumActors() == 0)
        return false;
    AssaultGroup candidates;
    for (uint32_t i = 0; i < actors->NumActors(); ++i)
        if (Actor* actor = actors->GetActor(i); IsAssaultCandidate(actor))
            candidates.PushBack(actor);
    if (candidates.Size() < 2)
        return false;
    // By the order the actors were made, so that which of two equal groups wins does not depend
    // on where they sit in memory.
    std::sort(candidates.Begin(), candidates.End(), BySerial);

    AssaultGroup current;
    for (Actor* c : candidates)
    {
        current.Clear();
        current.PushBack(c);
        if (const TacticalData* data = c->GetTacticalData())
            for (int32_t i = 0; i < data->NumNeighbours(); ++i)
            {
                Actor* n = data->GetNeighbour(i);
                // The null test comes first because BySerial reads the serial. Distance and sound
                // are measured from c alone, so two neighbours may be further from each other than
                // GROUP_DISTANCE.
                if (n == nullptr || !std::binary_search(candidates.Begin(), candidates.End(), n, BySerial) ||
                    n->GetEnemyPlayer() != c->GetEnemyPlayer() ||
                    npcmove::AIDistance(c->GetPositionRef(), n->GetPositionRef()) > GROUP_DISTANCE ||
                    !(GetSoundDistance(c, n) <= GROUP_SOUND_DISTANCE))
                    continue;
                current.PushBack(n);
            }
        // Strictly larger, so among equal groups the one round the lowest serial stays.
        if (current.Size() > group.Size())
            group = current;
    }
    if (group.Size() <= 1)
        return false;

    float lowest = 1000.0f;
    float highest = 0.0f;
    // Walking down keeps the index inside the group after a removal.
    for (uint32_t i = group.Size(); i-- > 0;)
    {
        Actor* member = group[i];
        const float path = member->GetEnemyPathDistance();
        if (path > MAX_PATH_DISTANCE || member->GetEnemyDistance() > MAX_STRAIGHT_DISTANCE)
        {
            RemoveMember(group, i);
            continue;
        }
        // One member still short of 5 s at its anchor calls off the whole check, not just its own
        // part; a member already dropped for distance cannot do so.
        if (ITask* task = member->GetCurrentTask();
            task != nullptr && task->IsUsingAnchor(nullptr) && task->GetAnchorTime() < MIN_HOLD_TIME)
            return false;
        const EnemyInformation* info = member->GetCurrentEnemyInfo();
        // Contact lost 8 s ago cancels the whole group, 20 s ago keeps the member, and 60 s ago
        // removes that member alone.
        if (info != nullptr && info->HasFlag(EnemyInformation::F_MISSED) &&
            !info->HasFlag(EnemyInformation::F_SEE) && info->GetMissedTimer().IsActive() &&
            !info->GetMissedTimer().IsLater(MAX_CONTACT_AGE))
        {
            if (info->GetMissedTimer().IsEarlier(MIN_CONTACT_AGE))
                return false;
            lowest = std::min(lowest, path);
            highest = std::max(highest, path);
            continue;
        }
        RemoveMember(group, i);
    }
    // Paths of 120 and 340 pass with a spread of 220; 120 and 390 fail with 270.
    return group.Size() > 1 && std::fabs(highest - lowest) <= MAX_PATH_SPREAD;
}

void TacticalLevel::RestartAssaultCoolDown()
{
    // The time left is read before SetLimit replaces the old limit, and is added on top: with 2 s
    // left the new wait is ASSAULT_COOL_DOWN + 2.
    float left = 0.0f;
    if (m_AssaultCoolDown.IsActive() && !m_AssaultCoolDown.IsExpired())
        left = m_AssaultCoolDown.GetLimit() - m_AssaultCoolDown.GetTime();
    m_AssaultCoolDown.SetLimit(ASSAULT_COOL_DOWN + left);
    m_AssaultCoolDown.Start();
}

void TacticalLevel::OrderAssault(AssaultGroup& group)
{
    if (group.Size() < 2)
        return;
    if (group.Size() == 2)
    {
        RequestState(group[0], STATE_ASSAULT_AROUND, ORDER_DELAY);
        RequestState(group[1], STATE_ASSAULT, ORDER_DELAY);
        LogPrintf("AI: assault of 2 guards: %s goes round, %s attacks", group[0]->GetLogName(),
                  group[1]->GetLogName());
        RestartAssaultCoolDown();
        return;
    }
    // FindAssaultGroup admits only members with the same enemy, so the first one's stands for all.
    // The null return below starts no cool-down.
    Player* enemy = group[0]->GetEnemyPlayer();
    VESK_ASSERT_TEXT(enemy != nullptr, "bestCommander->GetPlayerEnemy() != NULL");
    if (enemy == nullptr)
        return;
    const Vector3 target = enemy->GetPositionRef();
    // The nearest of the members an animation plays, else the nearest of all.
    uint32_t commander = group.Size();
    // An index equal to the size means that no commander is chosen yet; the second pass runs only
    // then and takes any member, so the index is valid afterwards.
    for (int pass = 0; pass < 2 && commander == group.Size(); ++pass)
    {
        float best = 0.0f;
        for (uint32_t i = 0; i < group.Size(); ++i)
        {
            if (pass == 0 && !IsAnimating(group[i]))
                continue;
            const float d = (group[i]->GetPositionRef() - target).GetLength();
            if (commander == group.Size() || d < best)
            {
                commander = i;
                best = d;
            }
        }
    }
    RequestState(group[commander], STATE_ASSAULT_COMMAND, 0.0f);
    // With four guards and commander 1, guards 0 and 2 go around and guard 3 attacks.
    for (uint32_t i = 0; i < group.Size(); ++i)
        if (i != commander)
            RequestState(group[i], (i & 1) != 0 ? STATE_ASSAULT : STATE_ASSAULT_AROUND, ORDER_DELAY);
    LogPrintf("AI: assault of %u guards commanded by %s", group.Size(), group[commander]->GetLogName());
    RestartAssaultCoolDown();
}

void TacticalLevel::UpdateAssault()
{
    if (m_AssaultCoolDown.IsActive())
    {
        if (!m_AssaultCoolDown.IsExpired())
            return;
        m_AssaultCoolDown.Stop();
    }
    if (m_AssaultCheckTimer.IsActive() && m_AssaultCheckTimer.IsEarlier(m_AssaultCheckPeriod))
        return;
    // Started before the search, so a failed search also waits a full period.
    m_AssaultCheckTimer.Start();
    AssaultGroup group;
    if (FindAssaultGroup(group))
        OrderAssault(group);
}

} // namespace Vesk::kavrel::ai
