// Decides whether a guard throws a grenade at the player (component 2) and, if so, from where,
// at which point and with which launch velocity. Combat tasks ask it while a guard fights, carry
// out the throw it proposes and tell it when a grenade has flown, so that the global interval
// between throws holds.
//
// A throw point near the guard and a landing point near the player are looked for among the
// waypoints, through the portal between their rooms when they stand in different rooms; the
// launch velocity follows a vertical parabola through a pass point (an apex or the portal's
// centre), the landing is checked by simulating the flight with its bounces, throws that would
// hurt other guards are refused, and in open ground the speed gets some aiming noise.
#pragma once

#include <cstdint>
#include <vector>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class Object;
class Player;
class TacticalAttributes;

// A proposed throw.
struct GrenadeThrow
{
    Vector3 releasePoint; // where the grenade leaves the hand
    Vector3 throwPoint;   // where the guard stands
    Vector3 velocity;     // the launch velocity
    Vector3 targetPoint;  // where it should land
};

class GrenadeAnalyzer : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_GRENADE_ANALYZER;
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    // A room argument of FindThrow that is to be looked up from the position.
    static constexpr int32_t ROOM_LOOKUP = -2;
    // The most candidates of either side.
    static constexpr uint32_t MAX_CANDIDATES = 32;
    // The trace mask of a grenade's flight.
    static constexpr int32_t FLIGHT_TRACE_MASK = 0x5201;
    // Flight flags.
    enum : uint32_t
    {
        FLIGHT_WALL_REBOUND = 0x1,
    };
    // Check flags of IsThrowPositionValid.
    enum : uint32_t
    {
        CHECK_SIMPLE_WAY = 0x1,    // the straight way from the candidate to the origin is free
        CHECK_RAY = 0x2,           // a ray from 5 above the candidate to 10 above the origin is free
        CHECK_STAND = 0x4,         // a guard may stand at the candidate
        CHECK_PORTAL_RAY = 0x8,    // the line from 5 above the candidate to the portal centre is free
        CHECK_PORTAL_CONE = 0x10,  // in the portal's cone, on the origin's side
        CHECK_FIRST_ONLY = 0x20,   // stop at the first valid candidate
    };

    // FindThrow's result.
    struct ThrowPoints
    {
        Vector3 throwPoint;
        Vector3 targetPoint;
        Vector3 passPoint;
    };

    // The way between the two sides: their check flags and the portal, when one is used.
    struct ThrowPassage
    {
        uint32_t throwerFlags = 0;
        uint32_t targetFlags = 0;
        Vector3 portalNormal;
        Vector3 portalCenter;
        bool hasPortal = false;
    };

    explicit GrenadeAnalyzer(Manager* manager) : IComponent(manager) {}

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "grenade analyzer"; }
    bool Initialize() override { return true; }
    // Stops the throttle timer once it has run for more than a second.
    void UpdateAsync() override;
    // The throw timer, then the throttle timer.
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // The combat tasks' entry (they pass throttled false, checkInterval true).
    bool CanThrowGrenade(Player* player, Actor* guard, GrenadeThrow* out, bool throttled, bool checkInterval);
    // A guard has thrown: the global interval starts.
    void NotifyThrown(Actor* guard);
    // Whether the guard and the target share an open area (false without a target).
    bool IsInSameOpenArea(Actor* a, Object* target);

    bool TryThrowAtTarget(Player* player, Actor* guard, GrenadeThrow* out);
    bool EvaluateThrow(Player* player, Actor* actor, GrenadeThrow* output, const Vector3& target);
    bool FindThrow(const Vector3& from, const Vector3& to, ThrowPoints* output, int32_t fromRoom = ROOM_LOOKUP,
                   int32_t toRoom = ROOM_LOOKUP);
    bool FindPassage(ThrowPassage* result, const Vector3& from, const Vector3& to, int32_t roomA, int32_t roomB);
    // Valid candidates round the origin (the origin itself first), at most max (above 1).
    uint32_t FindThrowPositions(const Vector3& origin, Vector3* out, uint32_t max, uint32_t flags,
                                const Vector3* portalCenter, const Vector3* portalNormal, int32_t room);
    bool IsThrowPositionValid(const Vector3& origin, const Vector3& candidate, uint32_t flags,
                              const Vector3* portalCenter, const Vector3* portalNormal, int32_t room);
    // Both rays to the apex above the middle of a and b (a quarter of their distance up) are free.
    bool CanLob(const Vector3& a, const Vector3& b);
    // Any of three rays 10 above the points (the centre line and 5 to either side) hits.
    bool IsLineBlocked(const Vector3& a, const Vector3& b);
    bool IsNearTarget(Actor* actor, Object* enemy);

    // The flight of a grenade from the release point: where it comes to rest, the positions after
    // each step (release point first) and the flight flags, each when asked for. Always true.
    bool SimulateFlight(const Vector3& release, const Vector3& velocity, Vector3* rest,
                        std::vector<Vector3>* points, uint32_t* flags);
    // The launch velocity that carries a grenade from S through M to T on a vertical parabola;
    // false when there is none (the points on a line, M and T on one vertical, or no real speed).
    bool ComputeThrowVelocity(const Vector3& S, const Vector3& M, const Vector3& T, Vector3* out);

    // Whether two rooms form a shared open area: equal and outdoors (-1), 0, or a hall larger
    // than 250 x 80 x 250.
    bool IsOpenArea(int32_t roomA, int32_t roomB);

    // The y of the main physics world's gravity (negative) and its physics rate (steps per
    // second); the console's defaults while there is no world.
    float GetGravity() const;
    float GetPhysicsRate() const;

    // The grenade keys in use: the tactical set's, or the given ones (null: back to the set's).
    static const TacticalAttributes& Settings();
    static void OverrideSettings(const TacticalAttributes* settings);

    const utility::Timer& GetThrowTimer() const { return m_ThrowTimer; }
    const utility::Timer& GetThrottleTimer() const { return m_ThrottleTimer; }

private:
    bool Serialize(ILoad* loader, ISave* saver);

    utility::Timer m_ThrowTimer;
    utility::Timer m_ThrottleTimer;
};

} // namespace Vesk::kavrel::ai
