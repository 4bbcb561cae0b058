// The NPC's dirty position (the AI takes the NPC to stand at a declared point while the main
// thread slides its node there, and back again when the point is given up) and the four
// distances to its enemy: straight, a second straight copy, through sound and along the
// waypoint networks, each refreshed on its own schedule.
#include <cmath>
#include <limits>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/npc/AI_NpcSpace.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/characters/BaseCombatActor.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai
{

namespace
{

using npcmove::AIDistance;

constexpr float SOUND_BUDGET = 400.0f;
constexpr float BLEND_SPEED = 30.0f;
constexpr float ARRIVED_DISTANCE = 0.05f;
constexpr float RETURN_DELAY = 0.1f;

// The type check is what makes each static_cast valid. The enemy must not be null, and other kinds
// of object have no waypoint here, which ends as an infinite path distance.
const WayPoint* EnemyWayPoint(Object* enemy)
{
    if (enemy->GetType() == Object::OBJECT_TYPE_PLAYER)
        return static_cast<Player*>(enemy)->GetNearestWayPoint();
    if (enemy->GetType() == Object::OBJECT_TYPE_NPC)
        return static_cast<BaseNPC*>(enemy)->GetNearestWayPoint();
    return nullptr;
}

} // namespace

// ---- the dirty position ------------------------------------------------------------------------

void BaseNPC::SetTargetPosition(const Vector3* position, const Vector3* from)
{
    // The state's position jumps at once, while the node is left for BlendDirtyPosition to move.
    // F_DIRTY_POSITION says that a position is held, F_DIRTY_SET that the node heads for the
    // declared point, F_DIRTY_RETURN that it heads back.
    if (position != nullptr)
    {
        // The way back is recorded only when nothing is held yet. A second point declared
        // meanwhile changes the goal but keeps the first return place; otherwise the NPC would
        // return to a declared point.
        if ((m_dwFlag & F_DIRTY_POSITION) == 0)
            m_DirtyFromPosition = from != nullptr ? *from : m_BaseActorState.Position;
        m_DirtyToPosition = *position;
        m_BaseActorState.Position = *position;
        m_dwFlag &= ~F_DIRTY_RETURN;
        m_dwFlag |= F_DIRTY_POSITION | F_DIRTY_SET;
        // A new point cancels a return delay that is still running, or the blend would wait for
        // it.
        m_DirtyReturnTimer.Stop();
        return;
    }
    if ((m_dwFlag & F_DIRTY_POSITION) == 0)
        return;
    // Only the first give-up starts the delay. Repeated calls with null find F_DIRTY_RETURN set
    // and can't push the return further off.
    if ((m_dwFlag & F_DIRTY_RETURN) == 0 && !m_DirtyReturnTimer.IsActive())
        m_DirtyReturnTimer.Start();
    m_dwFlag &= ~F_DIRTY_SET;
    m_dwFlag |= F_DIRTY_RETURN;
    // F_DIRTY_POSITION stays set although the state's position is back already; it falls when the
    // node has arrived too.
    m_BaseActorState.Position = m_DirtyFromPosition;
}

void BaseNPC::SetTargetPosition(const Vector3* position)
{
    SetTargetPosition(position, nullptr);
}

void BaseNPC::EndDirtyPosition()
{
    // With nothing held, only leftover direction flags need clearing, and the state's position
    // must not be touched: m_DirtyFromPosition may be from an earlier use.
    if ((m_dwFlag & F_DIRTY_POSITION) == 0)
    {
        m_dwFlag &= ~(F_DIRTY_SET | F_DIRTY_RETURN);
        return;
    }
    // Left held, the flag would keep a standing NPC waiting for a blend that never comes; the
    // node goes back instead, at once (no return delay) and outside transitions.
    m_dwFlag &= ~F_DIRTY_SET;
    m_dwFlag |= F_DIRTY_RETURN;
    m_BaseActorState.Position = m_DirtyFromPosition;
}

void BaseNPC::BlendDirtyPosition()
{
    if ((m_dwFlag & F_DIRTY_POSITION) == 0 || (m_dwFlag & (F_DIRTY_SET | F_DIRTY_RETURN)) == 0)
        return;
    // A dead NPC gives up the held position and its node stays where it is.
    if ((m_BaseActorState.StateWord & AS_DEAD) != 0)
    {
        m_dwFlag &= ~F_DIRTY_POSITION;
        return;
    }
    if (m_DirtyReturnTimer.IsActive())
    {
        if (m_DirtyReturnTimer.GetTime() < RETURN_DELAY)
            return;
        m_DirtyReturnTimer.Stop();
    }
    // The blend pauses during a transition and keeps its flags, so a later call carries on from
    // wherever the node then stands.
    if (IsPlayingTransition())
        return;
    const bool returning = (m_dwFlag & F_DIRTY_RETURN) != 0;
    const Vector3 goal = returning ? m_DirtyFromPosition : m_DirtyToPosition;
    INode* node = m_Actor != nullptr ? m_Actor->m_Node : nullptr;
    npcmove::Check(node != nullptr, "node != NULL");
    if (node == nullptr)
        return;
    const Vector3 at = node->GetWorldPosition();
    const Vector3 d = goal - at;
    const float distance = d.GetLength();
    Vector3 next = goal;
    // A node already at the goal skips the division by its distance and takes the goal itself.
    if (distance > 1e-6f)
    {
        // The step is capped at the distance left, so the node can't overshoot. With a time step
        // of 0.1 the reach is 3: of 12 units left it covers a quarter, and 2 units left are
        // covered in full.
        const float reach = BLEND_SPEED * GetAITimeStep();
        next = at + d * ((reach < distance ? reach : distance) / distance);
    }
    // The node is shifted by the difference of two world positions; m_Position is not overwritten
    // with a world point.
    node->m_Position = node->m_Position + (next - at);
    node->UpdateLocalTransform();
    // Only the way back ends the dirty position. On the way out the flag stays after arrival, so
    // later calls keep drawing the node to the declared point.
    if (returning && AIDistance(next, goal) <= ARRIVED_DISTANCE)
        m_dwFlag &= ~F_DIRTY_POSITION;
}

// ---- the enemy ---------------------------------------------------------------------------------

void BaseNPC::SetEnemy(Object* enemy)
{
    m_pEnemy = enemy;
    m_Impl->fire.SetTargetObject(enemy);
    // All four distances are asked for, but the sound and path ones still follow their own timers.
    UpdateEnemyDistances(1 | 2 | 4 | 8);
}

void BaseNPC::UpdateEnemyDistances(uint32_t mask)
{
    // The mask picks what to refresh: 1 is m_EnemyDistance, 2 m_EnemyDistance2, 4 the sound
    // distance and 8 the path distance.
    const float infinity = std::numeric_limits<float>::infinity();
    if (m_pEnemy == nullptr)
    {
        // Without an enemy the mask doesn't matter: all four become infinite, so a test for
        // "nearer than" some limit fails.
        m_EnemyDistance = m_EnemyDistance2 = m_EnemySoundDistance = m_EnemyPathDistance = infinity;
        return;
    }
    const Vector3& position = m_BaseActorState.Position;
    const Vector3& enemyPosition = m_pEnemy->GetPositionRef();
    if ((mask & 3) != 0)
    {
        const float distance = AIDistance(position, enemyPosition);
        if ((mask & 2) != 0)
            m_EnemyDistance2 = distance;
        if ((mask & 1) != 0)
            m_EnemyDistance = distance;
    }
    if ((mask & 4) != 0)
    {
        // In the same room sound travels straight, so the stored distance is copied. The block
        // above must run first: with bit 1 in the mask the copy is then a fresh one.
        if (m_BaseActorState.RoomId == m_pEnemy->GetRoom())
            m_EnemySoundDistance = m_EnemyDistance;
        else if (!m_SoundDistanceTimer.IsActive() || m_SoundDistanceTimer.IsExpired())
        {
            // The timer starts even if there is no world to ask; the old sound distance then stays
            // until the next turn.
            m_SoundDistanceTimer.Start();
            WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
            if (world != nullptr)
            {
                m_EnemySoundDistance =
                    world->DoorDampedSoundDistance(position, enemyPosition, SOUND_BUDGET,
                                                   uint32_t(m_BaseActorState.RoomId), uint32_t(m_pEnemy->GetRoom()));
            }
        }
    }
    if ((mask & 8) != 0)
    {
        // Returning from here skips nothing else, as the path distance is the last block. A block
        // added below would need a condition instead of this return.
        if (m_PathDistanceTimer.IsActive() && !m_PathDistanceTimer.IsExpired())
            return;
        m_PathDistanceTimer.Start();
        const WayPoint* theirs = EnemyWayPoint(m_pEnemy);
        IActorPaths* paths =
            m_Manager != nullptr ? GetComponentAs<IActorPaths>(m_Manager, COMPONENT_PATH_MANAGER) : nullptr;
        if (theirs == nullptr || m_pNearestWayPoint == nullptr || paths == nullptr)
        {
            m_EnemyPathDistance = infinity;
            return;
        }
        // The waypoint route plus the walk at both ends: 40 between the waypoints, 5 from the NPC
        // to its own and 3 from the enemy to theirs make 48.
        m_EnemyPathDistance = paths->GetPathDistance(theirs, m_pNearestWayPoint) +
                              AIDistance(position, m_pNearestWayPoint->GetPosition()) +
                              AIDistance(enemyPosition, theirs->GetPosition());
    }
}

} // namespace Vesk::kavrel::ai
