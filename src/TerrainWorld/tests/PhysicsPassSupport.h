// Small controllers of each simulated kind that count what the physics pass calls on them, for
// the tests of the pass and the hand-off.
#pragma once

#include <vector>

#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk::test
{

// The enable switch and velocities every test controller shares.
template <class Base> class CountingController : public Base
{
public:
    // The result is written to the caller's vector and the same vector is returned, so either can
    // be read. Tests set m_Velocity directly.
    Vector3& GetLinearVelocity(Vector3& out) const override
    {
        out = m_Velocity;
        return out;
    }
    Vector3& GetAngularVelocity(Vector3& out) const override
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return out;
    }
    // The switch is stored inverted, and a new controller starts enabled.
    void Enable(bool on) override { m_Disabled = !on; }
    bool IsDisabled() const override { return m_Disabled; }
    float GetTimeValue() const override { return m_TimeValue; }
    // Impulses are kept in call order and the point is dropped, so a test can check how many came
    // and how strong they were, but not where they struck.
    void ApplyImpulse(const Vector3& impulse, const Vector3& point) override
    {
        m_Impulses.push_back(impulse);
        (void)point;
    }
    // Three values of the call are packed into one vector to keep a single list. The y and z of
    // the centre are not kept, so tests should tell explosions apart by x.
    void ApplyExplosion(const Vector3& centre, float radius, float force) override
    {
        m_Explosions.push_back(Vector3(radius, force, centre.x));
    }

    bool m_Disabled = false;
    Vector3 m_Velocity{0.0f, 0.0f, 0.0f};
    float m_TimeValue = 0.0f;
    std::vector<Vector3> m_Impulses;
    std::vector<Vector3> m_Explosions; // radius, force, centre x
};

// Time arguments go into one list per call, so a test can check both the number of calls and the
// time each was given.
class TestBody : public CountingController<TWorldBodyController>
{
public:
    // There is no simulated body behind this controller, so code that asks for one has to cope
    // with null.
    physics::Body* GetBody() override { return nullptr; }
    // The box is the same for every step length and does not follow the pose. A test that needs
    // the body elsewhere changes m_Box.
    void GetSweptBox(float h, Box3& out) override
    {
        (void)h;
        out = m_Box;
    }
    // The pose carries the count: after the third call its x is 3, so a reader of the pose can
    // tell which recording it got.
    void RecordPose() override
    {
        ++m_Steps;
        m_Pose.SetTranslationPart(Vector3(float(m_Steps), 0.0f, 0.0f));
    }
    void PreStep(float time) override { m_PreSteps.push_back(time); }
    void Step(float time) override { m_ResultSteps.push_back(time); }
    void BuildContacts(float time) override { m_ContactTimes.push_back(time); }
    // The last state replaces the one before; calls are not counted.
    void SetWaterState(const TWorldWaterState& water) override { m_Water = water; }

    Box3 m_Box{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    int32_t m_Steps = 0;
    std::vector<float> m_PreSteps, m_ResultSteps, m_ContactTimes;
    TWorldWaterState m_Water;
};

// Counts the calls after a step and the results applied separately, so a test can tell a step that
// was taken from one whose results were also used.
class TestRagdoll : public CountingController<TWorldRagdollController>
{
public:
    void PrepareStep(float h) override { m_Prepared.push_back(h); }
    // The length of the last step alone is kept, while m_Steps counts them all.
    void PostStep(float d) override
    {
        ++m_Steps;
        m_Step = d;
    }
    void ApplyResults() override { ++m_Results; }
    bool IsActive() const override { return true; }
    // The argument indexes m_Contacts directly, so it must be 0 or 1.
    int32_t GetContactCount(int32_t which) const override { return m_Contacts[which]; }

    int32_t m_Steps = 0;
    float m_Step = 0.0f;
    int32_t m_Results = 0;
    int32_t m_Contacts[2] = {0, 0};
    std::vector<float> m_Prepared;
};

class TestCloth : public CountingController<TWorldClothController>
{
public:
    // One entry per sub-step, so a test can check how a pass was divided as well as the total.
    void Simulate(float s) override { m_SubSteps.push_back(s); }
    void EndPass() override { ++m_EndPasses; }
    void AfterStep() override { ++m_AfterSteps; }

    std::vector<float> m_SubSteps;
    int32_t m_EndPasses = 0;
    int32_t m_AfterSteps = 0;
};

class TestVehicle : public CountingController<TWorldVehicleController>
{
public:
    // Tests clear m_Active to stand for a vehicle at rest; the step counters do not look at it.
    bool IsActive() const override { return m_Active; }
    void StepDynamics(float d) override
    {
        ++m_Dynamics;
        (void)d;
    }
    void StepWheels(float d) override
    {
        ++m_Wheels;
        (void)d;
    }

    bool m_Active = true;
    int32_t m_Dynamics = 0;
    int32_t m_Wheels = 0;
};

class TestScript : public CountingController<TWorldScriptController>
{
public:
    void GetSweptBox(float h, Box3& out) override
    {
        (void)h;
        out = Box3{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    }
    void PreStep(float time) override { m_PreSteps.push_back(time); }
    // The time is written into the pose: Step(0.25f) leaves the translation at (0.25, 2, 3), which
    // shows that the pose was taken after the step.
    void Step(float time) override
    {
        m_Steps.push_back(time);
        m_Pose.SetTranslationPart(Vector3(time, 2.0f, 3.0f));
    }
    void BuildContacts(float time) override { (void)time; }

    std::vector<float> m_PreSteps, m_Steps;
};

} // namespace Vesk::test
