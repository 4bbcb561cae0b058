// The tactical field's rebuild from the world and its value at a point.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Object.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_Potential.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Turns the choices in m_State into a set of potentials and gives their sum at a point. ValueAt is
// the way in: it has Evaluate rebuild the set when the field is marked dirty, applies the room
// limit and room penalty itself, and leaves the rest to m_Potentials. Evaluate empties the set and
// runs the blocks whose bits are in m_Fields; a block looks up its sources in the world and adds
// shapes with the weight of its kind. A block that holds both the actors lock and the space lock
// takes the actors lock first.
constexpr float V3D_EPSILON = 0.000001f;
// The most sources a block gathers.
constexpr uint32_t MAX_CONFERENCES = 8;
// Counted per conference: with at most 8 conferences the block adds no more than 40 ellipses.
constexpr int32_t MAX_CONFERENCE_MEMBERS = 5;
// This and the limits below size arrays on the stack and are passed to the searches as their
// capacity, so the array and the limit must change together.
constexpr int32_t MAX_FIRE_POSITIONS = 32;
constexpr int32_t MAX_GOASIDE_NPCS = 16;
constexpr int32_t MAX_NEAR_NPCS = 32;
constexpr int32_t MAX_BODIES = 32;
constexpr int32_t MAX_MARKED_WAYPOINTS = 32;
constexpr int32_t MAX_DOORS = 16;
constexpr uint32_t MAX_INVESTIGATED_POINTS = 32;
// Codes of a character's movement: a running player, a running and a standing NPC.
constexpr uint8_t PLAYER_RUNNING = 2;
constexpr uint8_t NPC_RUNNING = BaseNPC::GAIT_RUNNING;
constexpr uint8_t NPC_STANDING = BaseNPC::GAIT_STANDING;

// The id is a bit number and must lie in 0..31, since a shift by 32 or more is undefined for a
// 32-bit mask.
bool Has(uint32_t mask, int32_t id)
{
    return (mask & (1u << uint32_t(id))) != 0;
}

// rand() / 32767: uniform in 0..1.
float Draw()
{
    // The result can be exactly 1, which is why AddRandom multiplies by 0.9999 before it picks a
    // count or a place.
    return float(Rand()) / 32767.0f;
}

// The manager's actor lock for a block's life.
class ActorsGuard
{
public:
    // A null manager makes the guard do nothing, so a block can create it before it has checked
    // the manager.
    explicit ActorsGuard(Manager* manager) : m_Manager(manager)
    {
        if (m_Manager != nullptr)
            m_Manager->GetActorsLock().Enter();
    }
    ~ActorsGuard()
    {
        if (m_Manager != nullptr)
            m_Manager->GetActorsLock().Leave();
    }
    // A copy would leave the lock a second time in its destructor.
    ActorsGuard(const ActorsGuard&) = delete;
    ActorsGuard& operator=(const ActorsGuard&) = delete;

private:
    Manager* m_Manager;
};

// The space index's component lock around a block's queries (each query takes the tree lock).
class SpaceGuard
{
public:
    // Accepts a null space and then does nothing, as the actors guard does with its manager.
    explicit SpaceGuard(Space* space) : m_Space(space)
    {
        if (m_Space != nullptr)
            m_Space->Lock(true);
    }
    ~SpaceGuard()
    {
        if (m_Space != nullptr)
            m_Space->Lock(false);
    }
    SpaceGuard(const SpaceGuard&) = delete;
    SpaceGuard& operator=(const SpaceGuard&) = delete;

private:
    Space* m_Space;
};

// The cast is not checked at run time, so T::ClassId must be the id under which a T is registered.
// A null manager gives null.
template <class T> T* ComponentOf(Manager* manager)
{
    return manager != nullptr ? static_cast<T*>(GetComponentAt(manager, T::ClassId)) : nullptr;
}

bool IsStandingNpc(const Object* object, const void*)
{
    const auto* npc = dynamic_cast<const BaseNPC*>(object);
    return npc != nullptr && npc->GetBaseActorState().Gait == NPC_STANDING;
}

bool IsDeadNpc(const Object* object, const void*)
{
    return object->IsDead();
}

bool IsBodyObject(const Object* object, const void*)
{
    return object->IsBody();
}

// A player's horizontal facing direction from his heading angle.
Vector3 FacingOf(const Player* player)
{
    const float a = player->GetAngle();
    // A unit vector in the horizontal plane: angle 0 gives (0, 0, -1) and a quarter turn gives
    // (-1, 0, 0).
    return {-std::sin(a), 0.0f, -std::cos(a)};
}

// An actor's base engagement distance toward his enemy: 150, 60 when either is inside a room.
float BaseEngagementDistance(const Actor* actor, const Player* enemy)
{
    // Rooms -1 and 0 both count as not being inside. A missing enemy leaves the choice to the
    // actor's own room.
    const auto inside = [](int32_t room) { return room != -1 && room != 0; };
    return inside(actor->GetRoom()) || (enemy != nullptr && inside(enemy->GetRoom())) ? 60.0f : 150.0f;
}

} // namespace

// With a request actor the answer is his enemy, even when that is null: the active player is used
// only for a field without an actor. Callers must therefore handle null.
Player* TacticalField::GetTargetPlayer() const
{
    if (m_State.m_RequestActor != nullptr)
        return m_State.m_RequestActor->GetEnemyPlayer();
    return m_Manager != nullptr ? m_Manager->GetActivePlayer() : nullptr;
}

// The field must be locked by the caller. Lower cost is not judged here: the method only returns
// the sum, or INFINITY for a point the room limit rules out.
float TacticalField::ValueAt(const Vector3& point)
{
    VESK_ASSERT_TEXT((m_FieldFlags & F_LOCKED) != 0, "(m_Flags & F_LOCKED) != FALSE");
    // The rebuild waits until a value is wanted, so several changes of the state cost one
    // Evaluate, and further points reuse the same potentials until the field is dirty again.
    if ((m_FieldFlags & F_DIRTY) != 0)
        Evaluate();
    const bool penalty = Has(m_State.m_Fields, FIELD_ROOM_PENALTY) && m_State.m_PenaltyRoom != 0;
    // The world is asked only about rooms: without a limit or a penalty it is not looked up.
    WorldWrapper* world = m_State.m_RoomLimit != 0 || penalty ? ComponentOf<WorldWrapper>(m_Manager) : nullptr;
    // With a limit set, a missing world also rules the point out, since its room cannot be
    // confirmed. The penalty below is simply left out in that case.
    if (m_State.m_RoomLimit != 0 && (world == nullptr || world->GetRoomId(point) != m_State.m_RoomLimit))
        return INFINITY;
    float total = 0.0f;
    if (penalty && world != nullptr)
    {
        const bool in = world->IsInRoom(m_State.m_PenaltyRoom, point);
        // The inverse bit swaps the side that pays: normally a point in the penalty room starts at
        // 1 and one outside at 0; with the bit set, the point outside starts at 1. The weights
        // play no part in this.
        if (in != Has(m_State.m_InverseFields, FIELD_ROOM_PENALTY))
            total = 1.0f;
    }
    // The penalty is handed to Sum along with the point; without a potential set it is the whole
    // value.
    return m_Potentials != nullptr ? m_Potentials->Sum(point, total) : total;
}

void TacticalField::Evaluate()
{
    if ((m_FieldFlags & F_DIRTY) == 0)
        return;
    // The blocks use m_Potentials without testing it, so they rely on being called from inside
    // this check.
    if (m_Potentials != nullptr)
    {
        // The old shapes must go first, as the blocks only add; without this each rebuild would
        // pile a second set on the first.
        m_Potentials->Clear();
        const uint32_t fields = m_State.m_Fields;
        if (Has(fields, FIELD_CONFERENCE_GROUPS))
            AddConferenceGroups();
        if (Has(fields, FIELD_FIRE_POSITIONS))
            AddFirePositions();
        if (Has(fields, FIELD_GOASIDE))
            AddGoAside();
        if (Has(fields, FIELD_STATIC_OBSTACLES))
            AddStaticObstacles();
        if (Has(fields, FIELD_BODIES))
            AddBodies();
        if (Has(fields, FIELD_RANDOM))
            AddRandom();
        if (Has(fields, FIELD_BAD_POINTS))
            AddBadPoints();
        if (Has(fields, FIELD_FIX_POINT))
            AddFixPoint();
        if (Has(fields, FIELD_PLAYER_SAFETY))
            AddPlayerSafety();
        if (Has(fields, FIELD_PLAYER_WELL))
            AddPlayerWell();
        if (Has(fields, FIELD_NEAR_ACTORS))
            AddNearActors();
        if (Has(fields, FIELD_INVESTIGATED_POINTS))
            AddInvestigatedPoints();
        if (Has(fields, FIELD_DISTANCE_EMPIRIC))
            AddDistanceEmpiric();
        if (Has(fields, FIELD_ROOT_EMPIRIC))
            AddRootEmpiric();
        // The plain and the anti trace share a source point, so one call serves either bit or
        // both; two calls would add the pair twice. The point traces below work the same way.
        if (Has(fields, FIELD_PLAYER_RAYTRACE) || Has(fields, FIELD_PLAYER_ANTI_RAYTRACE))
            AddPlayerRayTrace();
        if (Has(fields, FIELD_POINT_RAYTRACE) || Has(fields, FIELD_POINT_ANTI_RAYTRACE))
            AddPointRayTrace();
    }
    // Cleared even when there is no potential set, so ValueAt does not come back here for each
    // point.
    m_FieldFlags &= ~F_DIRTY;
}

// ---- the blocks -----------------------------------------------------------------------------

void TacticalField::AddConferenceGroups()
{
    // This block takes neither guard and instead expects to run on the manager's own thread.
    VESK_ASSERT_TEXT(m_Manager == nullptr || m_Manager->IsThisThread(), "m_Manager->IsThisThread()");
    ConferentionAnalyzer* conferences = ComponentOf<ConferentionAnalyzer>(m_Manager);
    if (conferences == nullptr)
        return;
    ConferentionAnalyzer::Conference* found[MAX_CONFERENCES];
    // The search is limited to the field's region, but the members of a found conference are added
    // without a region test of their own.
    const uint32_t n = conferences->FindConferences(nullptr, found, MAX_CONFERENCES, &m_State.m_Region);
    for (uint32_t i = 0; i < n; ++i)
        for (int32_t m = 0; m < found[i]->Members.Size() && m < MAX_CONFERENCE_MEMBERS; ++m)
        {
            const ConferentionAnalyzer::Conference::Member& member = found[i]->Members[m];
            m_Potentials->AddEllipse(member.vPosition, m_State.m_PotentialScale, member.vDirection,
                                     m_State.m_Weights[FIELD_CONFERENCE_GROUPS]);
        }
}

void TacticalField::AddFirePositions()
{
    ActorsGuard actors(m_Manager);
    Actor* owner = m_State.m_RequestActor;
    // The fire positions are looked up against the request actor's enemy, so a field without an
    // actor, or an actor without an enemy, adds none. The active player is not used instead.
    Player* enemy = owner != nullptr ? owner->GetEnemyPlayer() : nullptr;
    FirePositionAnalyzer* analyzer = ComponentOf<FirePositionAnalyzer>(m_Manager);
    if (enemy == nullptr || analyzer == nullptr)
        return;
    FirePoint* found[MAX_FIRE_POSITIONS];
    const int32_t n = analyzer->FindFirePositions(m_State.m_Region, enemy, found, MAX_FIRE_POSITIONS, 7);
    for (int32_t i = 0; i < n; ++i)
        m_Potentials->AddInversePotential(found[i]->GetPosition(), 0.02f, m_State.m_Weights[FIELD_FIRE_POSITIONS]);
}

void TacticalField::AddGoAside()
{
    ActorsGuard actors(m_Manager);
    const float s = m_State.m_PotentialScale;
    const float w = m_State.m_Weights[FIELD_GOASIDE];
    if (m_Manager != nullptr)
        for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
        {
            Player* player = m_Manager->GetPlayer(i);
            // A player who stands still is in nobody's way and adds nothing.
            if (player == nullptr || player->IsStill())
                continue;
            const Vector3& direction = player->GetDirection();
            const float ahead = player->GetStance() == PLAYER_RUNNING ? 30.0f : 10.0f;
            // The ellipse is centred ahead of the player on his line of movement, 30 units for a
            // running one and 10 otherwise, so the cost lies where he is going rather than where
            // he is.
            m_Potentials->AddEllipse(player->GetPositionRef() + direction * ahead, 2.0f * s, direction, w);
        }
    Space* space = ComponentOf<Space>(m_Manager);
    // The players' ellipses stay in the set when there is no space to search for NPCs.
    if (space == nullptr)
        return;
    SpaceGuard guard(space);
    Object* found[MAX_GOASIDE_NPCS];
    const int32_t n = space->FindNpcsInBoxFiltered(m_State.m_Region, found, MAX_GOASIDE_NPCS, IsStandingNpc);
    for (int32_t i = 0; i < n; ++i)
    {
        auto* npc = dynamic_cast<BaseNPC*>(found[i]);
        // The request actor must not be pushed away from his own path. The cast to Object makes
        // both sides the same pointer type.
        if (npc == nullptr || found[i] == static_cast<Object*>(m_State.m_RequestActor))
            continue;
        const Vector3& direction = npc->GetMoveDirection();
        const float ahead = npc->GetBaseActorState().Gait == NPC_RUNNING ? 30.0f : 10.0f;
        // The NPCs share three quarters of the weight however many there are: with w = 1 and n = 3
        // each adds 0.25. As n also counts those skipped above, the shares may add up to less than
        // that.
        m_Potentials->AddEllipse(npc->GetPositionRef() + direction * ahead, 2.0f * s, direction,
                                 w * (1.0f / float(n)) * 0.75f);
    }
}

void TacticalField::AddStaticObstacles()
{
    // The inverse bit only picks which of the two variants the potential set builds; the scale and
    // weight are the same for both.
    const int variant = Has(m_State.m_InverseFields, FIELD_STATIC_OBSTACLES) ? 1 : 0;
    m_Potentials->AddStaticObstacles(variant, ComponentOf<NavigateService>(m_Manager), m_State.m_PotentialScale,
                                     m_State.m_Weights[FIELD_STATIC_OBSTACLES]);
}

void TacticalField::AddBodies()
{
    Space* space = ComponentOf<Space>(m_Manager);
    if (space == nullptr)
        return;
    SpaceGuard guard(space);
    Object* found[MAX_BODIES];
    const int32_t n = space->FindObjectsInBoxFiltered(m_State.m_Region, found, MAX_BODIES, IsBodyObject);
    const float now = GetAITime();
    for (int32_t i = 0; i < n; ++i)
    {
        const DeadBodyInfo* record = found[i]->GetDeadBodyObject();
        // A body counts only with a record whose lowest flag bit is set; the others are passed
        // over.
        if (record == nullptr || (record->flags & 1u) == 0)
            continue;
        const float age = now - record->timer.GetStartTime();
        // The age is clamped to 0..120, so a start time later than now is treated as a fresh body.
        const float t = age < 0.0f ? 0.0f : (age > 120.0f ? 1.0f : age / 120.0f);
        // The body's reach shrinks with its age while its weight stays: radius 65 at age 0, 35 at
        // 60, and 5 from 120 on. The fixed 5 also keeps the reciprocal below finite.
        const float radius = (1.0f - t) * 60.0f + 5.0f;
        m_Potentials->AddPotential(found[i]->GetPositionRef(), 1.0f / radius, m_State.m_Weights[FIELD_BODIES]);
    }
}

void TacticalField::AddRandom()
{
    // Gives 0 to 15: even a draw of 1 yields 15.9984, which is cut to 15. A draw under about
    // 0.0625 yields 0 and the block adds nothing.
    const int32_t n = int32_t(Draw() * 0.9999f * 16.0f);
    if (n <= 0)
        return;
    const float t = float(n) * 0.0625f;
    VESK_ASSERT_TEXT(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
    // More points get a larger scale. One point has t = 0.0625 and scale 0.025, fifteen have t =
    // 0.9375 and scale 0.095; read as a reciprocal radius, as in AddBodies, that is 40 against
    // about 10.5.
    const float scale = (1.0f - t) * 0.02f + t * 0.1f;
    const Box3& box = m_State.m_Region;
    for (int32_t i = 0; i < n; ++i)
    {
        // Only x and z are drawn; the height is set to 0. The points are new on each rebuild and
        // stay put between rebuilds.
        const float x = box.min.x + Draw() * (box.max.x - box.min.x) * 0.9999f;
        const float z = box.min.z + Draw() * (box.max.z - box.min.z) * 0.9999f;
        m_Potentials->AddPotential(Vector3(x, 0.0f, z), scale, m_State.m_Weights[FIELD_RANDOM]);
    }
}

void TacticalField::AddBadPoints()
{
    Space* space = ComponentOf<Space>(m_Manager);
    if (space == nullptr)
        return;
    const float w = m_State.m_Weights[FIELD_BAD_POINTS];
    SpaceGuard guard(space);
    const WayPoint* marked[MAX_MARKED_WAYPOINTS];
    const int32_t n = space->FindMarkedWayPointsInBox(m_State.m_Region, marked, MAX_MARKED_WAYPOINTS);
    // The scale is a reciprocal radius as in AddBodies, so a marked waypoint reaches 5 units and a
    // door below reaches 15, both with the same weight.
    for (int32_t i = 0; i < n; ++i)
        m_Potentials->AddPotential(marked[i]->GetPosition(), 0.2f, w);
    Door* doors[MAX_DOORS];
    const int32_t d = space->FindDoorsInBox(m_State.m_Region, doors, MAX_DOORS);
    for (int32_t i = 0; i < d; ++i)
    {
        // The centre is used as it stands, so it must have been worked out before the door gets
        // here.
        VESK_ASSERT_TEXT(doors[i]->m_CentreKnown != 0, "bInit != false");
        m_Potentials->AddPotential(doors[i]->m_Centre, 1.0f / 15.0f, w);
    }
}

void TacticalField::AddFixPoint()
{
    VESK_ASSERT_TEXT(m_State.m_FixPointRadius > 0.0f, "m_State.m_FixPointRadius > 0.0f");
    VESK_ASSERT_TEXT(m_State.m_FixPoint.set, "m_State.m_FixPoint.IsSet()");
    // The asserts report a badly set state; this test then makes the block add nothing. The
    // negated comparison also turns away a NaN radius before the division.
    if (!(m_State.m_FixPointRadius > 0.0f) || !m_State.m_FixPoint.set)
        return;
    m_Potentials->AddFixPoint(m_State.m_FixPoint.point, 1.0f / m_State.m_FixPointRadius,
                              m_State.m_Weights[FIELD_FIX_POINT]);
}

void TacticalField::AddPlayerSafety()
{
    ActorsGuard actors(m_Manager);
    Player* target = GetTargetPlayer();
    if (target == nullptr)
        return;
    // The facing comes from the player's heading, not from his movement, so it is also defined
    // while he stands still.
    m_Potentials->AddSafety(ComponentOf<SafetyAnalizer>(m_Manager), target->GetPositionRef(), FacingOf(target),
                            m_State.m_Weights[FIELD_PLAYER_SAFETY]);
}

void TacticalField::AddPlayerWell()
{
    ActorsGuard actors(m_Manager);
    Player* target = GetTargetPlayer();
    if (target == nullptr)
        return;
    // Used as it is only when no request actor is set; with an actor the scale is worked out from
    // the two positions and rooms.
    float scale = m_State.m_PotentialScale;
    if (const Actor* owner = m_State.m_RequestActor)
    {
        const float dy = target->GetPositionRef().y - owner->GetPositionRef().y;
        const float h = dy > 20.0f ? (dy - 20.0f) * 2.0f : 0.0f;
        // The reach is 0.8 of the engagement distance, widened when the target stands more than 20
        // above the owner. Outdoors and 50 higher, h is 60 and the reach (60 + 150) * 0.8 = 168;
        // in a room on the same level it is 60 * 0.8 = 48. A target below the owner adds nothing
        // to h.
        scale = 1.0f / ((h + BaseEngagementDistance(owner, target)) * 0.8f);
    }
    m_Potentials->AddWell(target->GetPositionRef(), scale, m_State.m_Weights[FIELD_PLAYER_WELL]);
}

void TacticalField::AddNearActors()
{
    ActorsGuard actors(m_Manager);
    Space* space = ComponentOf<Space>(m_Manager);
    if (space == nullptr)
        return;
    const float s = m_State.m_PotentialScale;
    const float w = m_State.m_Weights[FIELD_NEAR_ACTORS];
    SpaceGuard guard(space);
    Object* found[MAX_NEAR_NPCS];
    const int32_t n = space->FindNpcsInBoxFiltered(m_State.m_Region, found, MAX_NEAR_NPCS, IsDeadNpc);
    for (int32_t i = 0; i < n; ++i)
    {
        auto* a = dynamic_cast<Actor*>(found[i]);
        // The request actor must not be repelled by his own place and goal, and an NPC that is not
        // an Actor has no destination to read.
        if (a == nullptr || a == m_State.m_RequestActor)
            continue;
        VESK_ASSERT_TEXT(a->IsDead() == false, "a->IsDead() == false");
        const Vector3 position = a->GetPositionRef();
        const Vector3 destination = a->GetDestinationPoint();
        const float dx = destination.x - position.x;
        const float dz = destination.z - position.z;
        const float d2 = dx * dx + dz * dz;
        float k = 1.0f;
        float destinationWeight = 0.0f;
        // These limits are squared horizontal distances: 100 means a goal more than 10 units away,
        // and the 10 below means about 3.2 units. The two weights add up to w, so a moving actor
        // costs as much in total as one who stays, split 0.5 and 0.5 for a far goal or 0.75 and
        // 0.25 for a nearer one.
        if (d2 > 100.0f)
        {
            destinationWeight = 0.5f * w;
            k = 0.5f;
        }
        else if (d2 > 10.0f)
        {
            destinationWeight = 0.25f * w;
            k = 0.75f;
        }
        m_Potentials->AddEllipse(position, s, a->GetBody().m_BodyDirection, k * w);
        // True only for an actor with a goal far enough away to have been given a share of the
        // weight; nearer ones are covered by the first ellipse alone.
        if (k < 1.0f)
        {
            float length = std::sqrt(d2);
            if (length < 1e-6f)
                length = 1e-6f;
            // The ellipse at the goal is turned along the way from the actor to it, not along his
            // present body direction.
            m_Potentials->AddEllipse(destination, s, Vector3(dx / length, 0.0f, dz / length), destinationWeight);
        }
    }
}

void TacticalField::AddInvestigatedPoints()
{
    ActorsGuard actors(m_Manager);
    const Actor* owner = m_State.m_RequestActor;
    // The points are those the request actor himself remembers; without an actor or a memory the
    // block adds nothing.
    const BaseMemory* memory = owner != nullptr ? owner->GetMemory() : nullptr;
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    if (kinds == nullptr)
        return;
    const uint32_t reg = kinds->GetGameRegister(MEMORY_INVESTIGATED_POINT);
    const BaseMemory::ObjectQuery query;
    MemoryObject* found[MAX_INVESTIGATED_POINTS];
    const uint32_t n = memory->Select(reg, &query, found, MAX_INVESTIGATED_POINTS);
    // Only the first position of a remembered object counts, and one without positions is passed
    // over.
    for (uint32_t i = 0; i < n; ++i)
        if (found[i] != nullptr && found[i]->m_Data.m_Positions.Size() > 0)
            m_Potentials->AddPotential(found[i]->m_Data.m_Positions[0], m_State.m_PotentialScale,
                                       m_State.m_Weights[FIELD_INVESTIGATED_POINTS]);
}

void TacticalField::AddDistanceEmpiric()
{
    VESK_ASSERT_TEXT(m_State.m_DistanceEmpRadius > V3D_EPSILON, "m_State.m_DistanceEmpRadius > V3D_EPSILON");
    VESK_ASSERT_TEXT(m_State.m_DistanceEmpPoint.set, "m_State.m_DistanceEmpPoint.IsSet()");
    if (!(m_State.m_DistanceEmpRadius > V3D_EPSILON) || !m_State.m_DistanceEmpPoint.set)
        return;
    // The cone stands on the set point, not on the request actor, and its scale is the reciprocal
    // of the radius. AddRootEmpiric uses the same radius.
    m_Potentials->AddCone(m_State.m_DistanceEmpPoint.point, 1.0f / m_State.m_DistanceEmpRadius,
                          m_State.m_Weights[FIELD_DISTANCE_EMPIRIC]);
}

void TacticalField::AddRootEmpiric()
{
    VESK_ASSERT_TEXT(m_State.m_DistanceEmpRadius > V3D_EPSILON, "m_State.m_DistanceEmpRadius > V3D_EPSILON");
    if (!(m_State.m_DistanceEmpRadius > V3D_EPSILON))
        return;
    NavigateService* navigation = ComponentOf<NavigateService>(m_Manager);
    Vector3 centre;
    const WayPoint* start = nullptr;
    // With a request actor the root is his own position and waypoint, and m_DistanceEmpPoint need
    // not be set. Only a field without an actor needs that point.
    if (const Actor* owner = m_State.m_RequestActor)
    {
        centre = owner->GetPositionRef();
        start = owner->GetNearestWayPoint();
    }
    else
    {
        VESK_ASSERT_TEXT(m_State.m_DistanceEmpPoint.set, "m_State.m_DistanceEmpPoint.IsSet()");
        if (!m_State.m_DistanceEmpPoint.set)
            return;
        centre = m_State.m_DistanceEmpPoint.point;
        if (navigation != nullptr)
        {
            // Goes from the strictest search to the loosest: a reachable waypoint, then a visible
            // one, then simply the nearest. The start stays null when all three fail or there is
            // no navigation.
            start = navigation->FindNearestReachableWayPoint(centre, nullptr, nullptr);
            if (start == nullptr)
                start = navigation->FindNearestVisibleWayPoint(centre, 0);
            if (start == nullptr)
                start = navigation->FindNearestWayPoint(centre, 0);
        }
    }
    m_Potentials->AddRoot(centre, 1.0f / m_State.m_DistanceEmpRadius, start, ComponentOf<PathManager>(m_Manager),
                          navigation, m_State.m_Weights[FIELD_ROOT_EMPIRIC]);
}

void TacticalField::AddPlayerRayTrace()
{
    ActorsGuard actors(m_Manager);
    Player* target = GetTargetPlayer();
    if (target == nullptr)
        return;
    const uint32_t fields = m_State.m_Fields;
    Vector3 source = target->GetPositionRef();
    // The source is a copy, so raising it to the trace height leaves the player's position alone.
    source.y += m_State.m_TraceSourceHeight;
    // A trace whose bit is not set gets weight 0, even if m_Weights holds another value for it.
    m_Potentials->AddRayTrace(source, Has(fields, FIELD_PLAYER_RAYTRACE) ? m_State.m_Weights[FIELD_PLAYER_RAYTRACE] : 0.0f,
                              Has(fields, FIELD_PLAYER_ANTI_RAYTRACE) ? m_State.m_Weights[FIELD_PLAYER_ANTI_RAYTRACE]
                                                                      : 0.0f,
                              ComponentOf<WorldWrapper>(m_Manager), 1, m_State.m_TraceSampleHeight, 1.0f);
}

void TacticalField::AddPointRayTrace()
{
    VESK_ASSERT_TEXT(m_State.m_FixPoint.set, "m_State.m_FixPoint.IsSet()");
    // Uses the same point as AddFixPoint but not its radius, so the point must be set even when
    // the fix point field itself is off.
    if (!m_State.m_FixPoint.set)
        return;
    const uint32_t fields = m_State.m_Fields;
    Vector3 source = m_State.m_FixPoint.point;
    source.y += m_State.m_TraceSourceHeight;
    m_Potentials->AddRayTrace(source, Has(fields, FIELD_POINT_RAYTRACE) ? m_State.m_Weights[FIELD_POINT_RAYTRACE] : 0.0f,
                              Has(fields, FIELD_POINT_ANTI_RAYTRACE) ? m_State.m_Weights[FIELD_POINT_ANTI_RAYTRACE]
                                                                     : 0.0f,
                              ComponentOf<WorldWrapper>(m_Manager), 1, m_State.m_TraceSampleHeight, 1.0f);
}

} // namespace Vesk::kavrel::ai
