// The light-off check of an actor on the demo world, run by its job as the service thread runs
// it: a light in view, behind a wall and behind a pane the eyes cannot see through but a plain ray
// passes; and the job reads the actor as he stood when it was made.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorChecks.h"
#include "AIWorldFixture.h"
#include "Client/characters/BaseCombatActor.h"

namespace Vesk::kavrel::ai
{
namespace
{

class LookingActor : public Actor
{
public:
    using Actor::Actor;
    void Look(const Vector3& eye, float heading)
    {
        GetHead().m_HeadState.Position = eye;
        GetHead().m_HeadState.Yaw = heading;
        m_Position = eye - Vector3(0.0f, 17.0f, 0.0f);
        m_Room = -1;
    }
};

// Planes across z. A wall stops every ray; a sight pane stops only the eyes' rays (those traced
// with a surface filter), as a pane of frosted glass the plain ray of the check passes.
struct Plane
{
    float z;
    bool sightOnly;
};

class PlaneTracer : public ITraceCollision
{
public:
    bool TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t, int32_t,
                          const void** surface, Vector3* hitPoint, TraceSurfaceFilter filter,
                          const TraceFilter*) override
    {
        return Hit(start, direction, length, filter != nullptr, surface, hitPoint);
    }
    bool TraceRayFilteredInAreas(const Vector3& start, const Vector3& direction, float length, int32_t, int32_t,
                                 const void** surface, Vector3* hitPoint, TraceSurfaceFilter filter, AreaHandle,
                                 AreaHandle, const TraceFilter*) override
    {
        return Hit(start, direction, length, filter != nullptr, surface, hitPoint);
    }
    bool Hit(const Vector3& start, const Vector3& direction, float length, bool sight, const void** surface,
             Vector3* hitPoint)
    {
        for (const Plane& p : planes)
        {
            if ((p.sightOnly && !sight) || std::fabs(direction.z) < 1e-6f)
                continue;
            const float t = (p.z - start.z) / direction.z;
            if (t >= 0.0f && t < length)
            {
                if (surface != nullptr)
                    *surface = nullptr;
                if (hitPoint != nullptr)
                    *hitPoint = start + direction * t;
                return true;
            }
        }
        return false;
    }
    std::vector<Plane> planes;
};

class PlaneWorld : public TerrainWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &tracer; }
    PlaneTracer tracer;
};

class ActorChecksTest : public testkit::AIWorldTest
{
protected:
    void SetUp() override
    {
        AIWorldTest::SetUp();
        m_Planes = std::make_unique<PlaneWorld>();
        ASSERT_TRUE(m_Planes->Load(worldfile::kDemoWorldFilePath, nullptr));
        m_Level.world = m_Planes.get();
        m_Actor = std::make_unique<LookingActor>(&TheManager(), &m_Body);
        // Heading 0 faces -z.
        m_Actor->Look({0.0f, 17.0f, 0.0f}, 0.0f);
        Sense::Cone& general = m_Actor->GetSense().GetCone(0);
        general.m_fFov = 1.5707964f;
        general.m_fRange = 500.0f;
    }
    void TearDown() override
    {
        m_Actor.reset();
        m_Level.world = m_World;
        m_Planes->Shutdown();
        m_Planes.reset();
        AIWorldTest::TearDown();
    }
    // Runs the light check of a point through its job, as the service thread would.
    Actor::LightOffData Check(const Vector3& point)
    {
        Actor::LightOffData light;
        light.position = point;
        auto* job = CallbackAsyncWorker<Actor::LightOffData>::New(Actor::ASYNC_LIGHT_OFF, 0, m_Actor.get(),
                                                                  &Actor::CheckLightOff, nullptr, light);
        EXPECT_NE(job, nullptr);
        utility::Variant result;
        EXPECT_EQ(job->ServiceUpdate(&result), uint32_t(ASYNC_FINISHED));
        EXPECT_EQ(result.Type, utility::Variant::VARIANT_TYPE_MSG_DATA);
        const auto* record = actorchecks::ResultRecord<Actor::LightOffData>(&result, "size");
        EXPECT_NE(record, nullptr);
        const Actor::LightOffData out = record != nullptr ? record->data : light;
        job->Release();
        return out;
    }

    BaseCombatActor m_Body;
    std::unique_ptr<LookingActor> m_Actor;
    std::unique_ptr<PlaneWorld> m_Planes;
};

TEST_F(ActorChecksTest, ALightInViewBehindAWallAndBehindFrostedGlass)
{
    struct Case
    {
        const char* what;
        std::vector<Plane> planes;
        Vector3 light;
        bool seen;
        bool traced;
    };
    const Case cases[] = {
        {"in plain view", {}, {0.0f, 17.0f, -100.0f}, true, true},
        {"behind a wall", {{-50.0f, false}}, {0.0f, 17.0f, -100.0f}, false, false},
        {"behind frosted glass", {{-50.0f, true}}, {0.0f, 17.0f, -100.0f}, false, true},
        {"behind the actor, the line free", {}, {0.0f, 17.0f, 100.0f}, false, true},
    };
    for (const Case& c : cases)
    {
        m_Planes->tracer.planes = c.planes;
        const Actor::LightOffData out = Check(c.light);
        EXPECT_EQ(out.flags[0] != 0, c.seen) << c.what;
        EXPECT_EQ(out.flags[1] != 0, c.traced) << c.what;
        EXPECT_FLOAT_EQ(out.values[0], 100.0f) << c.what;
        // No way network reaches the place: the path distance is infinite.
        EXPECT_TRUE(std::isinf(out.values[1])) << c.what;
    }
}

TEST_F(ActorChecksTest, TheJobReadsTheActorAsHeStoodWhenItWasMade)
{
    Actor::LightOffData light;
    light.position = {0.0f, 17.0f, -100.0f};
    auto* job = CallbackAsyncWorker<Actor::LightOffData>::New(Actor::ASYNC_LIGHT_OFF, 0, m_Actor.get(),
                                                              &Actor::CheckLightOff, nullptr, light);
    ASSERT_NE(job, nullptr);
    // The AI thread steps the actor on: he turns away and walks off.
    m_Actor->Look({0.0f, 17.0f, 300.0f}, 3.14159265f);
    m_Actor->GetSense().GetCone(0).m_fRange = 1.0f;
    utility::Variant result;
    ASSERT_EQ(job->ServiceUpdate(&result), uint32_t(ASYNC_FINISHED));
    const auto* record = actorchecks::ResultRecord<Actor::LightOffData>(&result, "size");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data.flags[0], 1);
    EXPECT_FLOAT_EQ(record->data.values[0], 100.0f);
    job->Release();
}

} // namespace
} // namespace Vesk::kavrel::ai
