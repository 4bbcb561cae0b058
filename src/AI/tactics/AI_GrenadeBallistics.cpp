// The grenade's geometry: the launch velocity of a vertical parabola through a pass point, and a
// coarse flight with bounces that predicts where the grenade comes to rest. Both use the main
// physics world's gravity and rate.
#include <cmath>

#include "AI/tactics/AI_GrenadeAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Smallest magnitude taken as non-zero, both for the divisors of the velocity formula and for the
// lengths that get normalised.
constexpr float EPSILON = 0.000001f;
// The console's defaults of the main physics world ("ph_gravity", "ph_fps").
constexpr float DEFAULT_GRAVITY = -98.1f;
constexpr float DEFAULT_RATE = 80.0f;

// The flight.
constexpr int32_t FLIGHT_STEPS = 100;
constexpr float FLIGHT_TIME = 4.0f;
// One flight step spans ten physics steps: at the default rate of 80 that is 10 / 80 = 0.125 s, so
// FLIGHT_TIME ends a flight after 32 steps, before FLIGHT_STEPS does.
constexpr float STEP_PHYSICS_FRAMES = 10.0f;
constexpr float GROUND_PROBE = 100.0f;
constexpr float REST_ENERGY = 10.0f;
constexpr float BOUNCE_KEEP = 0.25f;
constexpr float RAY_OFFSET = 0.7f;
constexpr float WALL_NORMAL_Y = 0.2f;
constexpr float WALL_REBOUND_SPEED = 20.0f;
constexpr uint32_t TRACE_FLAG_NEEDS_OBJECT = 0x1;

// Null when any link from manager to wrapper to world is missing, which lets the two getters below
// fall back to the defaults.
IPhysicsManager* PhysicsOf(Manager* manager)
{
    WorldWrapper* wrapper = manager != nullptr ? manager->GetComponent<WorldWrapper>() : nullptr;
    IWorld* world = wrapper != nullptr ? wrapper->GetWorld() : nullptr;
    return world != nullptr ? world->GetPhysicsManager() : nullptr;
}

float HorizontalLength(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}
} // namespace

float GrenadeAnalyzer::GetGravity() const
{
    IPhysicsManager* physics = PhysicsOf(m_Manager);
    return physics != nullptr ? physics->GetGravity(NODECTRL_CLASSID_PHYSICS_BODY).y : DEFAULT_GRAVITY;
}

float GrenadeAnalyzer::GetPhysicsRate() const
{
    IPhysicsManager* physics = PhysicsOf(m_Manager);
    return physics != nullptr ? float(physics->GetStepRate(NODECTRL_CLASSID_PHYSICS_BODY)) : DEFAULT_RATE;
}

// Fits h = a*d + b*d*d through M and T, with d the horizontal distance and h the height from S,
// and b = g / (2*vx*vx). Only M's distance and height count; the heading is taken from S to T.
// With g = -98.1, M 50 away and 25 up, T 100 away and level: r = 2500, q = 19620, root is about
// 140.07, and vx and vy are both about 70.04. On failure out is left untouched.
bool GrenadeAnalyzer::ComputeThrowVelocity(const Vector3& S, const Vector3& M, const Vector3& T, Vector3* out)
{
    const Vector3 toM = M - S;
    const Vector3 toT = T - S;
    const float d1 = HorizontalLength(toM);
    const float d2 = HorizontalLength(toT);
    const float h1 = toM.y;
    const float h2 = toT.y;
    const float r = d2 * h1 - h2 * d1;
    // Written as a negated comparison so that a NaN from bad input is refused too; the same holds
    // for the tests on q.
    if (!(std::fabs(r) >= EPSILON))
        return false; // the three points on a line
    const float g = GetGravity();
    const float q = (d2 - d1) * -2.0f * d1 * d2 * g / r;
    // q equals 4*vx*vx, so it is negative when the curve would have to bend upwards, as with M
    // nearer than T but below the straight line from S to T. The second test keeps d1, d2 and
    // their difference, all divisors below, away from zero.
    if (!(q >= 0.0f) || !(std::fabs((d2 - d1) * d1 * d2) >= EPSILON))
        return false;
    const float root = std::sqrt(q);
    const float vx = root / 2.0f;
    const float vy = (d2 * d2 * h1 - d1 * d1 * h2) * root / (d2 - d1) / d1 / d2 * 0.5f;
    if (out != nullptr)
    {
        const Vector3 along(toT.x / d2, 0.0f, toT.z / d2);
        *out = along * vx + Vector3(0.0f, vy, 0.0f);
    }
    return true;
}

// Without a world, or with a squared speed of 10 or less, no step runs and the release point is
// the rest point. A flight cut off by the step or time limit reports its last position, even in
// mid-air. Positions are appended to points, which is not cleared first.
bool GrenadeAnalyzer::SimulateFlight(const Vector3& release, const Vector3& velocity, Vector3* rest,
                                     std::vector<Vector3>* points, uint32_t* flags)
{
    const float rate = GetPhysicsRate();
    VESK_ASSERT_TEXT(rate > 0.0f, "phFps > 0.0f");
    const float dt = rate > 0.0f ? STEP_PHYSICS_FRAMES / rate : STEP_PHYSICS_FRAMES / DEFAULT_RATE;
    const float g = GetGravity();
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    Vector3 p = release;
    Vector3 v = velocity;
    if (flags != nullptr)
        *flags = 0;
    if (points != nullptr)
        points->push_back(p);
    if (v.Dot(v) > REST_ENERGY && world != nullptr)
    {
        int32_t steps = 0;
        float time = 0.0f;
        while (steps < FLIGHT_STEPS && time < FLIGHT_TIME)
        {
            const Vector3 next = p + v * dt + Vector3(0.0f, g * dt * dt / 2.0f, 0.0f);
            const float nextVy = v.y + g * dt;

            Vector3 ground;
            // Measured from the position before this step; with no ground within the probe it
            // counts as 100, which keeps the rest test from ending the flight.
            const float height =
                world->TraceRay(p, p - Vector3(0.0f, GROUND_PROBE, 0.0f), 1, nullptr, &ground) ? p.y - ground.y
                                                                                             : GROUND_PROBE;

            const Vector3 step = next - p;
            const float length = step.GetLength();
            bool hit = false;
            Vector3 normal(0.0f, 1.0f, 0.0f);
            TraceInfo info;
            if (length > EPSILON)
            {
                const Vector3 dir = step / length;
                Vector3 side(-dir.z, 0.0f, dir.x);
                const float sideLength = side.GetLength();
                // Straight up or down: any horizontal side will do.
                side = sideLength > EPSILON ? side / sideLength : Vector3(1.0f, 0.0f, 0.0f);
                const Vector3 up = side.Cross(dir);
                const Vector3 starts[5] = {p, p + side * RAY_OFFSET, p + up * RAY_OFFSET, p - side * RAY_OFFSET,
                                           p - up * RAY_OFFSET};
                for (const Vector3& start : starts)
                {
                    info = TraceInfo{};
                    info.normal = &normal;
                    if (!world->TraceWithInfo(start, dir, length, FLIGHT_TRACE_MASK, info))
                        continue;
                    // A hit that wants an object counts only with one.
                    if ((info.words[1] & TRACE_FLAG_NEEDS_OBJECT) != 0 && info.words[4] == 0)
                        continue;
                    hit = true;
                    break;
                }
            }
            if (hit)
            {
                // Mirrors the velocity at the surface and keeps a quarter of it: (40, -40, 0) on
                // level ground becomes (10, 10, 0). Gravity is not applied in a step that hits.
                v = (v - normal * (2.0f * v.Dot(normal))) * BOUNCE_KEEP;
                // Lifts the grenade off the surface so that the next step does not start on it.
                p = info.position + normal * RAY_OFFSET;
                // The speed is already damped here, so over 20 means over 80 before the bounce.
                if (flags != nullptr && std::fabs(normal.y) < WALL_NORMAL_Y && v.GetLength() > WALL_REBOUND_SPEED)
                    *flags |= FLIGHT_WALL_REBOUND;
            }
            else
            {
                p = next;
                v.y = nextVy;
            }
            if (points != nullptr)
                points->push_back(p);
            ++steps;
            time += dt;
            // Height is added so that a slow grenade high up, as at the top of its arc, keeps
            // flying: squared speed 4 stops at height 5 (9 in all) but not at height 50.
            if (v.Dot(v) + height <= REST_ENERGY)
                break;
        }
    }
    if (rest != nullptr)
        *rest = p;
    return true;
}

} // namespace Vesk::kavrel::ai
