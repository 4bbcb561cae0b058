// The vehicle controller over the library: the wheels' hinge-2 joints as set up and as restored
// from a save, the side of each wheel, the node synchronisation test, energy, driving, and the
// attachment through the terrain world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeVehicleController.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/VmfNode.h"
#include "ControlledNodeFixture.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

using kavrel::ai::test::MemoryLoad;
using kavrel::ai::test::MemorySave;
using physics::Hinge2Param;
using V = NodeVehicleController;

// A car of four wheels at the corners of a 4 x 8 chassis, the front two steering.
V::Desc Car()
{
    V::Desc d;
    d.NumWheels = 4;
    const float x = 2.0f, z = 3.0f;
    const Vector3 corners[4] = {{-x, -0.5f, z}, {x, -0.5f, z}, {-x, -0.5f, -z}, {x, -0.5f, -z}};
    for (int32_t i = 0; i < 4; ++i)
        d.Wheels[i] = V::WheelDesc{corners[i], 1.0f, 1.0f, i < 2};
    return d;
}

// A vehicle placed at `at` (no node: its own transform) and attached to the world.
std::unique_ptr<V> Attached(physics::World& world, const V::Desc& desc, const Vector3& at = Vector3(0, 10, 0))
{
    auto v = std::make_unique<V>();
    EXPECT_TRUE(v->Create(desc));
    Matrix4 m = Matrix4::IDENTITY;
    m.SetTranslationPart(at);
    v->SetTransform(m);
    v->AttachToWorld(world);
    return v;
}

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(NodeVehicle, FourWheelJointsReadBackTheirParametersAnchorsAndAxes)
{
    physics::World world;
    auto v = Attached(world, Car());
    ASSERT_EQ(v->GetNumJoints(), 4);
    EXPECT_EQ(world.GetNumJoints(), 4);
    EXPECT_EQ(world.GetNumBodies(), 5);
    const struct
    {
        Hinge2Param param;
        float value;
    } params[] = {
        {physics::HINGE2_SUSPENSION_ERP, 0.7f}, {physics::HINGE2_SUSPENSION_CFM, 0.0002f},
        {physics::HINGE2_STOP_CFM, 0.0007f},   {physics::HINGE2_STOP_ERP, 0.8f},
        {physics::HINGE2_CFM, 0.0009f},        {physics::HINGE2_BOUNCE, 0.15f},
        {physics::HINGE2_LO_STOP, 0.0f},       {physics::HINGE2_HI_STOP, 0.0f},
        {physics::HINGE2_FMAX, 0.0f},          {physics::HINGE2_FMAX2, 0.0f},
        {physics::HINGE2_FUDGE_FACTOR, 0.25f},
    };
    for (int32_t i = 0; i < 4; ++i)
    {
        V::Wheel& w = v->GetWheel(i);
        ASSERT_EQ(w.Joint, &v->GetJoint(i));
        for (const auto& p : params)
            EXPECT_NEAR(w.Joint->GetParam(p.param), p.value, 1e-6f) << "wheel " << i << " parameter " << p.param;
        ExpectNear(w.Joint->GetAnchor(), w.Position + Vector3(0, 10, 0));
        ExpectNear(w.Joint->GetAxis1(), Vector3(0, 1, 0));
        // Wheels left of the centre (x < 0) look along +x, the others along -x.
        const float sigma = w.Position.x < 0.0f ? 1.0f : -1.0f;
        ExpectNear(w.Joint->GetAxis2(), Vector3(sigma, 0, 0));
        EXPECT_EQ((w.Flags & V::WHEEL_NEGATIVE_SIDE) != 0, w.Position.x > 0.0f) << i;
        EXPECT_EQ(w.Flags & V::WHEEL_STEERABLE, i < 2 ? V::WHEEL_STEERABLE : 0u);
        EXPECT_FALSE(w.Body.IsEnabled()) << "every body waits disabled";
        EXPECT_TRUE(w.Body.IsGravityEnabled());
    }
    EXPECT_FALSE(v->GetChassis().IsEnabled());
    EXPECT_FALSE(v->IsActive());
    v->DetachFromWorld(world);
    EXPECT_EQ(world.GetNumJoints(), 0);
    EXPECT_EQ(world.GetNumBodies(), 0);
    EXPECT_EQ(v->GetWheel(0).Joint, nullptr);
}

TEST(NodeVehicle, AWheelOnTheCentreLineTakesTheNegativeAxleWithoutTheSideFlag)
{
    physics::World world;
    V::Desc d;
    d.NumWheels = 1;
    d.Wheels[0] = V::WheelDesc{{0.0f, -0.5f, 3.0f}, 1.0f, 1.0f, false};
    auto v = Attached(world, d);
    ExpectNear(v->GetJoint(0).GetAxis2(), Vector3(-1, 0, 0));
    EXPECT_EQ(v->GetWheel(0).Flags & V::WHEEL_NEGATIVE_SIDE, 0u);
}

TEST(NodeVehicle, ASixthWheelOrAWheelWithoutMassIsRefused)
{
    V v;
    V::Desc d = Car();
    d.NumWheels = 6;
    EXPECT_FALSE(v.Create(d));
    d.NumWheels = 4;
    d.Wheels[2].Mass = 0.0f;
    EXPECT_FALSE(v.Create(d));
    EXPECT_EQ(v.GetNumWheels(), 0);
    // Nor a number that is not finite: the bodies and joints made of it would reach the solver.
    const float nan = std::nanf(""), inf = INFINITY;
    void (*const spoil[])(V::Desc&, float) = {
        [](V::Desc& c, float x) { c.ChassisMass = x; },
        [](V::Desc& c, float x) { c.ChassisSize.y = x; },
        [](V::Desc& c, float x) { c.Side.x = x; },
        [](V::Desc& c, float x) { c.DriveForce = x; },
        [](V::Desc& c, float x) { c.Wheels[1].Mass = x; },
        [](V::Desc& c, float x) { c.Wheels[3].Radius = x; },
        [](V::Desc& c, float x) { c.Wheels[0].Position.z = x; },
    };
    for (size_t i = 0; i < sizeof(spoil) / sizeof(spoil[0]); ++i)
        for (float bad : {nan, inf})
        {
            V::Desc c = Car();
            spoil[i](c, bad);
            EXPECT_FALSE(v.Create(c)) << i << " " << bad;
        }
    EXPECT_EQ(v.GetNumWheels(), 0);
    EXPECT_TRUE(v.Create(Car()));
    EXPECT_EQ(v.GetNumWheels(), 4);
}

TEST(NodeVehicle, DetachingAVehicleThatWasNeverAttachedChangesNothing)
{
    test::LogLines log;
    physics::World world;
    V v;
    ASSERT_TRUE(v.Create(Car()));
    v.DetachFromWorld(world);
    EXPECT_FALSE(log.Contains("Assertion failed"));
    auto attached = Attached(world, Car());
    v.DetachFromWorld(world);
    EXPECT_EQ(world.GetNumBodies(), 5) << "another vehicle's bodies stay";
    EXPECT_EQ(world.GetNumJoints(), 4);
}

TEST(NodeVehicle, AnInactiveVehicleSyncsItsNodeOnce)
{
    physics::World world;
    auto v = Attached(world, Car());
    EXPECT_TRUE(v->ShouldSyncNode());
    EXPECT_FALSE(v->ShouldSyncNode());
    EXPECT_FALSE(v->HasChanged());
    v->Activate(true);
    EXPECT_TRUE(v->ShouldSyncNode());
    EXPECT_TRUE(v->ShouldSyncNode());
    v->Activate(false);
    EXPECT_TRUE(v->ShouldSyncNode());
    EXPECT_FALSE(v->ShouldSyncNode());
}

TEST(NodeVehicle, EnergyOfItsParts)
{
    physics::World world;
    physics::Body body;
    world.AddBody(body);
    physics::Mass mass;
    mass.SetBoxTotal(2.0f, 1.0f, 1.0f, 1.0f);
    body.SetMass(mass);
    V v;
    EXPECT_FLOAT_EQ(v.GetEnergy(body, V::ENERGY_POTENTIAL, nullptr), 100.0f) << "at rest at height 0";
    body.SetPosition(Vector3(0, 2, 0));
    world.SetGravity(0, -10, 0);
    EXPECT_FLOAT_EQ(v.GetEnergy(body, V::ENERGY_POTENTIAL, &world), 2.0f * 10.0f * 2.0f + 100.0f);
    EXPECT_FLOAT_EQ(v.GetEnergy(body, V::ENERGY_POTENTIAL, nullptr), 2.0f * 98.1f * 2.0f + 100.0f);
    body.SetGravityEnabled(false);
    EXPECT_FLOAT_EQ(v.GetEnergy(body, V::ENERGY_POTENTIAL, nullptr), 0.0f) << "no potential without gravity";
    body.SetLinearVel(Vector3(3, 0, 4));
    EXPECT_FLOAT_EQ(v.GetEnergy(body, V::ENERGY_KINETIC, nullptr), 0.5f * 2.0f * 25.0f);
    // A 1 x 2 x 3 box of mass 2 (I = 13/6, 10/6, 5/6) turned a quarter about x: its y axis
    // points along the world's z and its z axis against the world's y.
    mass.SetBoxTotal(2.0f, 1.0f, 2.0f, 3.0f);
    body.SetMass(mass);
    body.SetQuaternion(Quaternion(0.70710678f, 0.0f, 0.0f, 0.70710678f));
    const struct
    {
        Vector3 spin;
        float inertia;
    } spins[] = {{{0, 0, 3}, 10.0f / 6.0f}, {{0, 3, 0}, 5.0f / 6.0f}, {{3, 0, 0}, 13.0f / 6.0f}};
    for (const auto& s : spins)
    {
        body.SetAngularVel(s.spin);
        EXPECT_NEAR(v.GetEnergy(body, V::ENERGY_ROTATIONAL, nullptr), 0.5f * s.inertia * 9.0f, 1e-4f);
    }
    EXPECT_NEAR(v.GetEnergy(body, V::ENERGY_KINETIC | V::ENERGY_ROTATIONAL, nullptr), 25.0f + 0.75f * 13.0f,
                1e-3f);
    world.RemoveBody(body);
}

TEST(NodeVehicle, DrivingTurnsTheAxlesAndSteersWithinTheLimit)
{
    physics::World world;
    auto v = Attached(world, Car());
    v->Activate(true);
    EXPECT_TRUE(v->GetChassis().IsEnabled());
    v->SetDrive(10.0f, 2.0f);
    EXPECT_FLOAT_EQ(v->GetSteeringAngle(), 0.5f) << "kept within the limit";
    v->SetDrive(10.0f, 0.3f);
    for (int32_t i = 0; i < 120; ++i)
    {
        v->StepWheels(1.0f / 60.0f);
        world.StepVehicle(1.0f / 60.0f);
        v->StepDynamics(1.0f / 60.0f);
    }
    for (int32_t i = 0; i < 4; ++i)
    {
        physics::Hinge2Joint& j = v->GetJoint(i);
        if (i < 2)
        {
            EXPECT_NEAR(j.GetAngle1(), 0.3f, 0.02f) << "front wheel " << i << " steers";
            EXPECT_EQ(j.GetParam(physics::HINGE2_FMAX2), 0.0f) << "front wheel " << i << " rolls free";
        }
        else
        {
            // speed / radius, times 1 + tan(steering) / wheelbase x the wheel's side (-2 or 2, the
            // wheelbase 6): the inner wheel slower, as a differential turns them.
            const float side = v->GetWheel(i).Position.x;
            EXPECT_NEAR(std::fabs(j.GetAngle2Rate()), 10.0f * (1.0f + std::tan(0.3f) / 6.0f * side), 0.3f)
                << "rear wheel " << i;
            EXPECT_NEAR(j.GetAngle1(), 0.0f, 0.02f) << "rear wheel " << i << " does not steer";
        }
    }
    // Wheels on either side turn the same way about the world's x axis, so the car would roll
    // forward.
    const float left = v->GetJoint(2).GetAngle2Rate() * v->GetJoint(2).GetAxis2().x;
    const float right = v->GetJoint(3).GetAngle2Rate() * v->GetJoint(3).GetAxis2().x;
    EXPECT_GT(left * right, 0.0f);
}

// The byte offset of the joint count in a saved record of n wheels.
size_t JointCountOffset(int32_t wheels)
{
    return 4 + size_t(wheels + 1) * 13 * 4;
}

TEST(NodeVehicle, SavedJointsComeBackAsTheirValuesUnlessTheirCountDiffers)
{
    physics::World world;
    auto a = Attached(world, Car(), Vector3(5, 2, 1));
    a->GetJoint(1).SetParam(physics::HINGE2_SUSPENSION_ERP, 0.5f);
    MemorySave save;
    ASSERT_TRUE(a->Save(save));
    physics::Hinge2State saved;
    ASSERT_TRUE(a->GetJoint(1).GetState(saved));
    a->DetachFromWorld(world);
#ifdef VESK_FUZZ_SEED_DIR
    kavrel::ai::test::WriteFuzzSeed("vehicle_state", {}, save.bytes);
#endif

    V b;
    ASSERT_TRUE(b.Create(Car()));
    MemoryLoad load(save.bytes);
    ASSERT_TRUE(b.Load(load));
    EXPECT_TRUE(b.GetFlags() & V::F_LOAD_STATE);
    b.AttachToWorld(world);
    EXPECT_FALSE(b.GetFlags() & V::F_LOAD_STATE);
    ExpectNear(b.GetChassis().GetPosition(), Vector3(5, 2, 1));
    EXPECT_NEAR(b.GetJoint(1).GetParam(physics::HINGE2_SUSPENSION_ERP), 0.5f, 1e-6f) << "the saved joint";
    physics::Hinge2State restored;
    ASSERT_TRUE(b.GetJoint(1).GetState(restored));
    ExpectNear(restored.Anchor1, saved.Anchor1);
    ExpectNear(restored.Axis2, saved.Axis2);
    b.DetachFromWorld(world);

    // Three joints saved for four wheels: the joints are set up afresh.
    std::vector<uint8_t> three = save.bytes;
    const int32_t count = 3;
    std::memcpy(three.data() + JointCountOffset(4), &count, 4);
    three.resize(three.size() - sizeof(physics::Hinge2State));
    V c;
    ASSERT_TRUE(c.Create(Car()));
    MemoryLoad load3(three);
    ASSERT_TRUE(c.Load(load3));
    c.AttachToWorld(world);
    EXPECT_NEAR(c.GetJoint(1).GetParam(physics::HINGE2_SUSPENSION_ERP), 0.7f, 1e-6f);
    c.DetachFromWorld(world);
}

// A saved car whose bodies' rotations put the library's starting axes of a wheel joint on one
// line (an input the vehicle fuzz target found, which ended the process inside the library): its
// four wheels are jointed all the same and the car steps.
TEST(NodeVehicle, ASavedCarWhoseWheelsTurnTheLibrarysAxesOntoOneLineIsJointed)
{
    std::ifstream in(std::string(VESK_SOURCE_DIR) + "/src/TerrainWorld/tests/data/vehicle_state_axes_on_one_line.bin",
                     std::ios::binary | std::ios::ate);
    ASSERT_TRUE(in.good());
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())));
    V::Desc desc;
    desc.NumWheels = 4;
    for (int32_t i = 0; i < 4; ++i)
        desc.Wheels[i] = V::WheelDesc{{i % 2 ? 2.0f : -2.0f, -0.5f, i < 2 ? 3.0f : -3.0f}, 1.0f, 1.0f, i < 2};
    V v;
    ASSERT_TRUE(v.Create(desc));
    MemoryLoad load(bytes);
    ASSERT_TRUE(v.Load(load));
    physics::World world;
    v.AttachToWorld(world);
    EXPECT_EQ(v.GetNumJoints(), 4);
    EXPECT_EQ(world.GetNumBodies(), 5);
    for (int32_t i = 0; i < 20; ++i)
        world.StepVehicle(0.01f);
    EXPECT_TRUE(std::isfinite(v.GetChassis().GetPosition().y));
    v.DetachFromWorld(world);
}

TEST(NodeVehicle, AShortRecordOrOneOfAnotherWheelCountChangesNothing)
{
    physics::World world;
    auto a = Attached(world, Car(), Vector3(5, 2, 1));
    MemorySave save;
    ASSERT_TRUE(a->Save(save));
    a->DetachFromWorld(world);
    for (size_t cut : {size_t(3), JointCountOffset(4) - 1, save.bytes.size() - 1})
    {
        std::vector<uint8_t> bytes(save.bytes.begin(), save.bytes.begin() + std::ptrdiff_t(cut));
        V b;
        ASSERT_TRUE(b.Create(Car()));
        MemoryLoad load(bytes);
        EXPECT_FALSE(b.Load(load)) << cut;
        EXPECT_EQ(b.GetFlags(), 0u) << cut;
        EXPECT_FLOAT_EQ(b.GetChassis().GetPosition().x, 0.0f) << cut;
    }
    // A chassis turned by a quaternion of no length, or placed at NaN, is refused whole: the library
    // cannot normalise the one and would carry the other into every step.
    for (const float word : {0.0f, std::nanf("")})
    {
        std::vector<uint8_t> bytes = save.bytes;
        for (size_t k = 0; k < 4; ++k) // the chassis's quaternion, after the count and position
            std::memcpy(&bytes[4 + 12 + 4 * k], &word, 4);
        V b;
        ASSERT_TRUE(b.Create(Car()));
        MemoryLoad load(bytes);
        EXPECT_FALSE(b.Load(load)) << word;
        EXPECT_EQ(b.GetFlags(), 0u) << word;
    }
    V three;
    V::Desc d = Car();
    d.NumWheels = 3;
    ASSERT_TRUE(three.Create(d));
    MemoryLoad load(save.bytes);
    EXPECT_FALSE(three.Load(load));
    EXPECT_EQ(three.GetFlags(), 0u);
}

// ---- The overlay ----

class VehicleOverlayTest : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        m_Overlay = GetNodeVehicleControllerOutput();
        ASSERT_NE(m_Overlay, nullptr);
        m_Switch = ConVar::Find("ph_draw_node_vehicle_controller");
        ASSERT_NE(m_Switch, nullptr);
    }
    void TearDown() override
    {
        m_Switch->SetBool(false);
        ServerTest::TearDown();
    }
    // The texts of the messages of a tag.
    std::vector<std::string> Texts(const char* tag)
    {
        m_Device.Clear();
        m_Overlay->Print(g_pRenderSg, &m_Device);
        std::vector<std::string> out;
        const auto& messages = m_Device.GetMessages();
        for (uint32_t i = 0; i < messages.Size(); ++i)
            if (messages[i].tag == tag)
                out.push_back(messages[i].text);
        return out;
    }
    bool Registered(const V* v) const
    {
        for (const V* o : m_Overlay->GetObjects())
            if (o == v)
                return true;
        return false;
    }

    TDebugOutput<V>* m_Overlay = nullptr;
    ConVar* m_Switch = nullptr;
    DebugOutputDevice m_Device;
};

TEST_F(VehicleOverlayTest, AnActiveAttachedVehicleWritesItsLines)
{
    EXPECT_FALSE(m_Switch->GetBool()) << "off by default";
    physics::World world;
    auto v = Attached(world, Car());
    EXPECT_TRUE(Registered(v.get()));
    m_Switch->SetBool(true);
    EXPECT_TRUE(Texts("Vehicle").empty()) << "an inactive vehicle draws nothing";

    v->Activate(true);
    v->SetDrive(4.0f, 0.25f);
    const std::vector<std::string> lines = Texts("Vehicle");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "speed: -0.000000(4.000000) m/s ");
    EXPECT_EQ(lines[1], "angle: 0.250000");
    EXPECT_EQ(lines[2], "mass: 10.000000");
    EXPECT_EQ(lines[3].rfind("mass inertia: [", 0), 0u);
    EXPECT_EQ(lines[4].rfind("energy: ", 0), 0u);
    const std::vector<std::string> steer = Texts("Vehicle steer");
    ASSERT_EQ(steer.size(), 3u);
    EXPECT_EQ(steer[0], "steer limit: 0.500000");
    EXPECT_EQ(steer[1].rfind("steer angle: wheel[0] ", 0), 0u);
    EXPECT_NE(steer[1].find(" (0.250000)"), std::string::npos);
    EXPECT_EQ(steer[2].rfind("steer angle: wheel[1] ", 0), 0u);

    m_Switch->SetBool(false);
    EXPECT_TRUE(Texts("Vehicle").empty());
    v->DetachFromWorld(world);
    EXPECT_FALSE(Registered(v.get()));
}

// ---- Through the terrain world ----

class VehicleWorldTest : public test::ControlledNodeTest<V>
{
protected:
    void SetUp() override
    {
        ControlledNodeTest<V>::SetUp();
        // The crates' configuration and a vehicle that blocks on the world and the crates and
        // pushes the crates.
        physicsconfig::Block root = test::NewRoot();
        physicsconfig::AddTemplate(root, "Static");
        physicsconfig::Block* dyn = physicsconfig::AddTemplate(root, "Dynamic");
        physicsconfig::SetMask(dyn, "BlockMask", "Static|Dynamic");
        physicsconfig::SetMask(dyn, "PushMask", "Dynamic");
        physicsconfig::Block* vehicle = physicsconfig::AddTemplate(root, "Vehicle");
        physicsconfig::SetMask(vehicle, "BlockMask", "Static|Dynamic");
        physicsconfig::SetMask(vehicle, "PushMask", "Dynamic");
        physicsconfig::Block* wood = physicsconfig::AddMaterial(root, "Wood");
        physicsconfig::SetFloat(wood, "SoftErp", 0.2f);
        physicsconfig::Block* rubber = physicsconfig::AddMaterial(root, "Rubber");
        physicsconfig::SetFloat(rubber, "Friction", 1.0f);
        physicsconfig::SetFloat(rubber, "SoftErp", 0.2f);
        test::LoadConfig(root);
    }
    V& MakeVehicle()
    {
        auto v = std::make_unique<V>();
        EXPECT_TRUE(v->Create(Car()));
        return Attach(std::move(v), Vector3(4.5f, 20.0f, 5.0f), Vector3(2.0f, 1.0f, 4.0f));
    }
    // A car small enough to drive circles in the hall: a 0.8 x 0.3 x 1.4 chassis, wheels of
    // radius 0.25 a metre apart, the front two steering up to half a radian.
    V& MakeSmallCar(const Vector3& at, bool withPhysics)
    {
        V::Desc d;
        d.ChassisSize = Vector3(0.8f, 0.3f, 1.4f);
        d.ChassisMass = 10.0f;
        d.SteerLimit = 0.5f;
        d.NumWheels = 4;
        const Vector3 corners[4] = {
            {-0.45f, -0.15f, 0.5f}, {0.45f, -0.15f, 0.5f}, {-0.45f, -0.15f, -0.5f}, {0.45f, -0.15f, -0.5f}};
        for (int32_t i = 0; i < 4; ++i)
            d.Wheels[i] = V::WheelDesc{corners[i], 0.25f, 1.0f, i < 2};
        auto v = std::make_unique<V>();
        EXPECT_TRUE(v->Create(d));
        if (withPhysics)
            v->SetPhysicsParams(TPhysicsManager::m_Sg->FindMaterial("Rubber"),
                                TPhysicsManager::m_Sg->FindTemplate("Vehicle"));
        return Attach(std::move(v), at, Vector3(0.4f, 0.15f, 0.7f));
    }
    // The heading of the chassis's forward axis in the floor's plane.
    static float Heading(V& v)
    {
        Matrix4 m;
        v.GetChassis().GetTransform(m);
        const Vector3 f = m.TransformVector(Vector3(0, 0, 1));
        return std::atan2(f.x, f.z);
    }
};

TEST_F(VehicleWorldTest, TheWorldAttachesItToTheVehicleWorldAndThePassMovesItsNode)
{
    Load({Floor()});
    V& v = MakeVehicle();
    ASSERT_NE(m_World->m_WorldODE_Vehicle, nullptr);
    EXPECT_EQ(v.GetChassis().GetWorld(), m_World->m_WorldODE_Vehicle);
    ExpectNear(v.GetChassis().GetPosition(), Vector3(4.5f, 20.0f, 5.0f));
    ExpectNear(v.GetJoint(0).GetAnchor(), Vector3(2.5f, 19.5f, 8.0f));

    v.Activate(true);
    v.SetDrive(5.0f, 0.2f);
    for (int32_t i = 0; i < 30; ++i)
        Frame(1.0f / 30.0f);
    EXPECT_LT(v.GetChassis().GetPosition().y, 20.0f) << "it falls in the vehicle world";
    m_World->SyncPhysics(); // the hand-off of the last pass
    EXPECT_NEAR(m_Node->GetWorldPosition().y, v.GetChassis().GetPosition().y, 1e-3f) << "the node follows";

    m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, &v);
    EXPECT_EQ(v.GetChassis().GetWorld(), nullptr);
    EXPECT_EQ(m_World->m_WorldODE_Vehicle->GetNumJoints(), 0);
    m_Controller.reset();
}

// The floor's top is at y = 1: the wheels rest on it and the chassis rides above it.
TEST_F(VehicleWorldTest, TheCarStandsOnItsWheelsOnTheFloorAndDrivesACircle)
{
    Load({Floor()});
    {
        V& car = MakeSmallCar(Vector3(7.0f, 1.6f, 5.0f), true);
        car.Activate(true);
        for (int32_t i = 0; i < 45; ++i)
            Frame(1.0f / 30.0f);
        m_World->SyncPhysics();
        EXPECT_GE(car.GetNumContacts(), 4) << "each wheel touches the floor";
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(car.GetWheelPose(i).GetTranslation().y, 1.25f, 0.04f) << "wheel " << i;
        EXPECT_NEAR(car.GetChassis().GetPosition().y, 1.4f, 0.06f);
        EXPECT_NEAR(car.GetHandOffSpeed(), 0.0f, 0.01f) << "at rest";

        // Full lock at two units a second: a circle of about two units' radius.
        car.SetDrive(2.0f, 0.5f);
        float turned = 0.0f, last = Heading(car);
        Vector3 lo(1e9f, 0, 1e9f), hi(-1e9f, 0, -1e9f);
        for (int32_t i = 0; i < 150; ++i)
        {
            Frame(1.0f / 30.0f);
            const float h = Heading(car);
            float d = h - last;
            d -= d > 3.14159265f ? 6.2831853f : d < -3.14159265f ? -6.2831853f : 0.0f;
            turned += d;
            last = h;
            const Vector3 p = car.GetChassis().GetPosition();
            if (i == 5)
            {
                EXPECT_GT(p.z, 4.05f) << "it sets off forwards (+z)";
            }
            lo = Vector3(std::fmin(lo.x, p.x), 0, std::fmin(lo.z, p.z));
            hi = Vector3(std::fmax(hi.x, p.x), 0, std::fmax(hi.z, p.z));
            ASSERT_GT(p.y, 1.2f) << "frame " << i << ": the chassis stays above the floor";
        }
        m_World->SyncPhysics();
        EXPECT_GT(std::fabs(turned), 4.0f) << "most of a circle in five seconds";
        EXPECT_GT(hi.x - lo.x, 2.0f);
        EXPECT_LT(hi.x - lo.x, 6.0f);
        EXPECT_GT(hi.z - lo.z, 2.0f);
        EXPECT_LT(hi.z - lo.z, 6.0f);
        EXPECT_NEAR(std::fabs(car.GetHandOffSpeed()), 0.2f, 0.05f) << "-0.1 x the speed along its axis";
        for (int32_t i = 0; i < 4; ++i)
        {
            // The wheel nodes' places are the wheel bodies' at the hand-off.
            ExpectNear(car.GetWheelPose(i).GetTranslation(), car.GetWheel(i).Body.GetPosition(), 1e-5f);
            EXPECT_NEAR(car.GetWheelPose(i).GetTranslation().y, 1.25f, 0.06f) << "wheel " << i;
        }
    }
}

// A crate steps in the main world: the car meets it as a fixed surface and stops in front of it.
TEST_F(VehicleWorldTest, ACrateInItsWayHoldsTheCar)
{
    Load({Floor(), Crate(2, {5, 1.5f, 6.0f})});
    V& car = MakeSmallCar(Vector3(5.0f, 1.6f, 3.0f), true);
    car.Activate(true);
    for (int32_t i = 0; i < 30; ++i)
        Frame(1.0f / 30.0f);
    ASSERT_NE(BySaveId(2), nullptr);
    ASSERT_NE(BySaveId(2)->m_PhysicsCtrl, nullptr);
    physics::Body* crate = static_cast<NodeBodyPhysicsController*>(BySaveId(2)->m_PhysicsCtrl)->GetBody();
    ASSERT_NE(crate, nullptr);
    car.SetDrive(3.0f, 0.0f);
    for (int32_t i = 0; i < 90; ++i)
    {
        Frame(1.0f / 30.0f);
        // The car's front (its wheels reach 0.75 ahead of the centre) against the crate's back face.
        ASSERT_LT(car.GetChassis().GetPosition().z + 0.75f, crate->GetPosition().z - 0.5f + 0.05f)
            << "frame " << i;
    }
    m_World->SyncPhysics();
    EXPECT_GT(car.GetChassis().GetPosition().z, 4.6f) << "it drove up to the crate";
    EXPECT_GE(car.GetNumContacts(), 5) << "the floor's and the crate's";
    EXPECT_EQ(crate->GetWorld(), m_World->m_WorldODE) << "the crate stays in the main world";
    EXPECT_EQ(m_World->m_WorldODE_Vehicle->GetNumBodies(), 5);
}

// Cars of one shape at two sizes (a chassis of 1.6 x 0.5 x 3 and mass 20 on wheels of mass 2 and
// radius 0.35, 2.2 apart, times the size) on tyres of bouncy rubber, on a wide floor whose top is
// at y = 0.5, driving at full lock for 90 s.
class VehicleLongDriveTest : public VehicleWorldTest
{
protected:
    void SetUp() override
    {
        VehicleWorldTest::SetUp();
        physicsconfig::Block root = test::NewRoot();
        physicsconfig::AddTemplate(root, "Static");
        physicsconfig::Block* vehicle = physicsconfig::AddTemplate(root, "Vehicle");
        physicsconfig::SetMask(vehicle, "BlockMask", "Static");
        physicsconfig::Block* rubber = physicsconfig::AddMaterial(root, "Rubber");
        physicsconfig::SetFloat(rubber, "Friction", 0.95f);
        physicsconfig::SetFloat(rubber, "Bounce", 0.8f);
        test::LoadConfig(root);
        worldfile::BrushDesc ground = Floor();
        ground.position = {0.0f, 0.0f, 0.0f};
        ground.scale = {200.0f, 1.0f, 200.0f};
        ASSERT_TRUE(LoadRooms(worldfile::BrushesPayload({ground}),
                              worldfile::BoxRoomDesc("hall", {-100, -15, -100}, {100, 25, 10})));
    }
    V& MakeCar(float size)
    {
        V::Desc d;
        d.ChassisSize = Vector3(1.6f, 0.5f, 3.0f) * size;
        d.ChassisMass = 20.0f;
        d.SteerLimit = 0.5f;
        d.DriveForce = 500.0f * size;
        d.NumWheels = 4;
        const Vector3 at[4] = {
            {-0.8f, -0.25f, 1.1f}, {0.8f, -0.25f, 1.1f}, {-0.8f, -0.25f, -1.1f}, {0.8f, -0.25f, -1.1f}};
        for (int32_t i = 0; i < 4; ++i)
            d.Wheels[i] = V::WheelDesc{at[i] * size, 0.35f * size, 2.0f, i < 2};
        auto v = std::make_unique<V>();
        EXPECT_TRUE(v->Create(d));
        v->SetPhysicsParams(TPhysicsManager::m_Sg->FindMaterial("Rubber"),
                            TPhysicsManager::m_Sg->FindTemplate("Vehicle"));
        return Attach(std::move(v), Vector3(0.0f, 0.5f + 0.62f * size, -40.0f), d.ChassisSize * 0.5f);
    }
};

// The vehicle world lets a contact sink 0.2 into the ground before it pushes it out: a wheel
// settles that deep and rolls on its radius less 0.2. Wheels of 0.35 drive at less than half the
// speed they are told; wheels four times as large keep most of it, and their circle.
TEST_F(VehicleLongDriveTest, AWheelRollsOnItsRadiusLessTheContactsAllowedDepth)
{
    struct Case
    {
        float size, minSpeed, maxSpeed; // the mean of the last 20 s over the told speed
    };
    const Case cases[] = {{1.0f, 0.3f, 0.55f}, {4.0f, 0.8f, 1.02f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        if (m_Controller != nullptr)
        {
            m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, m_Controller.get());
            m_World->RemoveNode(m_Node.get());
            m_Controller.reset();
            m_Node.reset();
        }
        V& car = MakeCar(c.size);
        car.Activate(true);
        for (int32_t i = 0; i < 30; ++i)
            Frame(1.0f / 30.0f);
        const float speed = 8.0f * c.size;
        car.SetDrive(speed, 0.5f);
        const float wheelbase = 2.2f * c.size;
        const float radius = std::hypot(wheelbase / std::tan(0.5f), 0.5f * wheelbase);
        float turned = 0.0f, last = Heading(car), speedSum = 0.0f;
        int32_t samples = 0;
        const int32_t frames = 90 * 30, measured = 20 * 30;
        for (int32_t i = 1; i <= frames; ++i)
        {
            Frame(1.0f / 30.0f);
            const float h = Heading(car);
            float d = h - last;
            d -= d > 3.14159265f ? 6.2831853f : d < -3.14159265f ? -6.2831853f : 0.0f;
            last = h;
            if (i <= frames - measured)
                continue;
            turned += d;
            Matrix4 m;
            car.GetChassis().GetTransform(m);
            speedSum += car.GetChassis().GetLinearVel().Dot(m.TransformVector(Vector3(0, 0, 1)));
            ++samples;
        }
        m_World->SyncPhysics();
        const float mean = speedSum / float(samples);
        EXPECT_GT(mean, c.minSpeed * speed);
        EXPECT_LT(mean, c.maxSpeed * speed);
        EXPECT_NEAR(mean / (std::fabs(turned) / 20.0f), radius, 0.2f * radius)
            << "the circle its steering makes";
        for (int32_t i = 0; i < 4; ++i)
        {
            const float sunk = 0.5f + 0.35f * c.size - car.GetWheelPose(i).GetTranslation().y;
            EXPECT_GT(sunk, -0.03f) << "wheel " << i;
            EXPECT_LT(sunk, 0.23f) << "wheel " << i;
        }
    }
}

} // namespace
} // namespace Vesk
