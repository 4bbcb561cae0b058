// Two measures, each against its reference in the same run:
//  - RagdollCollide: a box colliding with 32 ragdolls of ten box bodies through the ragdolls'
//    Collide (busy guard, room left per body) against the collision library's Collide on the
//    same 320 objects; the contact totals must agree. Goal: ratio at most 1.1.
//  - VehicleFrame: one frame of 16 four-wheeled cars on a plane (the vehicles' wheel drive and
//    steering, the vehicle world's step, the chassis read back and the sync test) against the
//    dynamics library's own calls on 80 bodies and 64 hinge-2 joints built alike, with the same
//    wheel contacts (made, untimed, from each side's own wheel positions). Goal: ratio at most 1.5.
#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "../PairRatio.h"
#include "Collision/Collision.h"
#include "Core/GlobalObject.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeRagdollController.h"
#include "TerrainWorld/NodeVehicleController.h"
#include "TerrainWorld/tests/PlainRagdoll.h"

using namespace Vesk;

namespace
{

// ---- Ragdolls ----

class BoxRagdoll final : public test::PlainRagdoll
{
public:
    static constexpr int kBodies = 10;
    // Lays the bodies out in two rows of five: x runs from 0 to 4.8 in steps of 1.2, y is 0.4 for
    // the first row and 1.6 for the second. Body 7, for example, sits at (2.4, 1.6, 0) from the
    // given place.
    explicit BoxRagdoll(const Vector3& at)
    {
        for (int i = 0; i < kBodies; ++i)
        {
            InitCollisionGeom(&m_Geoms[i]);
            m_Geoms[i].Size = Vector3(1.0f, 1.0f, 1.0f);
            m_Matrices[i] = Matrix4::IDENTITY;
            m_Matrices[i].SetTranslationPart(at + Vector3(float(i % 5) * 1.2f, float(i / 5) * 1.2f + 0.4f, 0.0f));
            // The object holds pointers into this instance's own geometry and matrix arrays, and
            // the collider list points at the objects in turn. A ragdoll must therefore stay at
            // its address once built, which is why the benchmark keeps them behind unique_ptr
            // rather than by value in the growing vector.
            m_Objects[i] = CollisionObject{&m_Geoms[i], &m_Matrices[i], nullptr, nullptr};
            m_Colliders[i] = &m_Objects[i];
        }
        m_NumColliders = kBodies;
    }
    const CollisionObject* Object(int i) const { return &m_Objects[i]; }

private:
    CollisionGeomBox m_Geoms[kBodies]{};
    Matrix4 m_Matrices[kBodies];
    CollisionObject m_Objects[kBodies]{};
};

void RagdollCollide(benchmark::State& state)
{
    constexpr int kRagdolls = 32;
    std::vector<std::unique_ptr<BoxRagdoll>> ragdolls;
    for (int i = 0; i < kRagdolls; ++i)
        ragdolls.push_back(std::make_unique<BoxRagdoll>(Vector3(float(i % 8) * 8.0f, 0.0f, float(i / 8) * 8.0f)));
    // A slab under them all, touching every body of the lower row.
    CollisionGeomBox slab{};
    InitCollisionGeom(&slab);
    slab.Size = Vector3(200.0f, 1.0f, 200.0f);
    Matrix4 slabMatrix = Matrix4::IDENTITY;
    // With sizes read as full edge lengths, the slab's top is at y = 0.1 and the lower row's
    // underside at -0.1, so they overlap by 0.2. The upper row starts at 1.1 and stays clear.
    slabMatrix.SetTranslationPart(Vector3(30.0f, -0.4f, 30.0f));
    const CollisionObject box{&slab, &slabMatrix, nullptr, nullptr};
    // Shared by both sides and overwritten from the start for each ragdoll; only the counts are
    // kept.
    CollisionContact contacts[64];

    auto ours = [&] {
        int total = 0;
        for (auto& r : ragdolls)
            total += r->Collide(&box, 64, contacts);
        return total;
    };
    auto library = [&] {
        int total = 0;
        for (auto& r : ragdolls)
        {
            int n = 0;
            // The 64 places are for one ragdoll, not one body: after 4 contacts the next call may
            // write 60, starting at contacts + 4. The loop ends once the buffer is full, so no
            // call is made with zero room.
            for (int i = 0; i < BoxRagdoll::kBodies && n < 64; ++i)
                n += Collide(&box, r->Object(i), 64 - n, contacts + n, box.Body, nullptr);
            total += n;
        }
        return total;
    };
    // Runs both sides before any timing. Zero is refused as well, since two sides that find
    // nothing would agree while measuring no contact work.
    if (ours() != library() || ours() == 0)
    {
        state.SkipWithError("the contact totals differ");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ours());
    // The loop above times the ragdolls' side alone; the ratio comes from these separate passes
    // over both sides.
    const double ratio = vbench::RatioOfWarmPasses([&] { benchmark::DoNotOptimize(ours()); },
                                                   [&] { benchmark::DoNotOptimize(library()); });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.1);
    state.counters["contacts"] = ours();
}

// ---- Vehicles ----

constexpr int kCars = 16;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kRadius = 1.0f;

// Odd wheels are at x = 2 and even ones at -2; wheels 0 and 1 are in front at z = 3, the others
// behind at -3. Wheel 2 is thus at (-2, -0.5, -3). Both sides build from this description, and the
// library side's joint indexing relies on this order.
NodeVehicleController::Desc CarDesc()
{
    NodeVehicleController::Desc d;
    d.NumWheels = 4;
    for (int i = 0; i < 4; ++i)
        d.Wheels[i] = NodeVehicleController::WheelDesc{
            {i % 2 ? 2.0f : -2.0f, -0.5f, i < 2 ? 3.0f : -3.0f}, kRadius, 1.0f, i < 2};
    return d;
}

Vector3 CarPlace(int i)
{
    // A grid of four by four, 20 apart. Wheels start at y = 1.5 - 0.5 = 1, exactly one radius up,
    // so the first frame makes no contacts and the cars begin by falling.
    return Vector3(float(i % 4) * 20.0f, 1.5f, float(i / 4) * 20.0f);
}

// A wheel's contact with the plane y = 0, when it touches.
bool WheelContact(const Vector3& centre, CollisionContact& out)
{
    // A centre exactly one radius up counts as clear, so a contact always has a positive depth: a
    // centre at 0.9 gives 0.1.
    if (centre.y >= kRadius)
        return false;
    out.position = Vector3(centre.x, 0.0f, centre.z);
    out.normal = Vector3(0.0f, 1.0f, 0.0f);
    out.depth = kRadius - centre.y;
    out.body1 = out.body2 = nullptr;
    return true;
}

physics::SurfaceParameters Surface()
{
    // Keep mode, friction and ERP equal to those in LibraryCars::Frame, or the two solvers are
    // given different contacts.
    physics::SurfaceParameters s{};
    s.mode = physics::CONTACT_APPROX1 | physics::CONTACT_SOFT_ERP;
    s.mu = 1.0f;
    s.soft_erp = 0.2f;
    return s;
}

// The world is declared before the cars and so outlives them; the destructor detaches them while
// both still exist.
struct OurCars
{
    physics::World world;
    std::vector<std::unique_ptr<NodeVehicleController>> cars;
    double seconds = 0.0;

    OurCars()
    {
        world.SetGravity(0.0f, -98.1f, 0.0f);
        for (int i = 0; i < kCars; ++i)
        {
            auto v = std::make_unique<NodeVehicleController>();
            v->Create(CarDesc());
            Matrix4 m = Matrix4::IDENTITY;
            m.SetTranslationPart(CarPlace(i));
            v->SetTransform(m);
            v->AttachToWorld(world);
            v->Activate(true);
            // Speed 10 and steering angle 0.2, set once here. LibraryCars::Frame repeats the same
            // two numbers in its motor formulas, so change them together.
            v->SetDrive(10.0f, 0.2f);
            cars.push_back(std::move(v));
        }
    }
    ~OurCars()
    {
        for (auto& v : cars)
            v->DetachFromWorld(world);
    }
    void Frame()
    {
        const physics::SurfaceParameters surface = Surface();
        for (auto& v : cars)
            for (int w = 0; w < 4; ++w)
            {
                CollisionContact c;
                physics::Body& body = v->GetWheel(w).Body;
                if (WheelContact(body.GetPosition(), c))
                    physics::AddContactJoints(world, &c, 1, &body, nullptr, surface);
            }
        // The clock starts after the contacts are made and stops before they are released, as on
        // the library side.
        const auto start = std::chrono::steady_clock::now();
        world.StepVehicle(kStep);
        for (auto& v : cars)
        {
            v->StepDynamics(kStep);
            v->StepWheels(kStep);
            v->ApplyResults();
            benchmark::DoNotOptimize(v->HasChanged());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        world.ReleaseContactJoints();
    }
};

// Wheels and joints are stored car by car, four to a car, so joint j belongs to car j / 4 and
// wheel j % 4. Frame depends on that order.
struct LibraryCars
{
    dWorldID world;
    dJointGroupID contacts;
    std::vector<dBodyID> chassis;
    std::vector<dBodyID> wheels;
    std::vector<dJointID> joints;
    double seconds = 0.0;

    LibraryCars()
    {
        world = dWorldCreate();
        contacts = dJointGroupCreate(0);
        dWorldSetGravity(world, 0.0, -98.1, 0.0);
        const NodeVehicleController::Desc d = CarDesc();
        for (int i = 0; i < kCars; ++i)
        {
            const Vector3 at = CarPlace(i);
            dBodyID c = dBodyCreate(world);
            dMass m;
            dMassSetBoxTotal(&m, d.ChassisMass, d.ChassisSize.x, d.ChassisSize.y, d.ChassisSize.z);
            dBodySetMass(c, &m);
            dBodySetPosition(c, at.x, at.y, at.z);
            chassis.push_back(c);
            for (int w = 0; w < 4; ++w)
            {
                const Vector3 p = at + d.Wheels[w].Position;
                dBodyID b = dBodyCreate(world);
                dMassSetSphereTotal(&m, 1.0, kRadius);
                dBodySetMass(b, &m);
                dBodySetPosition(b, p.x, p.y, p.z);
                wheels.push_back(b);
                dJointID j = dJointCreateHinge2(world, nullptr);
                // The bodies are placed and attached first because the anchor and axes are given
                // in world coordinates and stored relative to the attached bodies.
                dJointAttach(j, c, b);
                dJointSetHinge2Anchor(j, p.x, p.y, p.z);
                const dReal axis1[4] = {0, 1, 0, 0};
                // The wheel axis points towards the chassis from either side, so left and right
                // wheels need opposite spin signs to roll the same way.
                const dReal axis2[4] = {d.Wheels[w].Position.x < 0.0f ? 1.0 : -1.0, 0, 0, 0};
                dJointSetHinge2Axes(j, axis1, axis2);
                dJointSetHinge2Param(j, dParamSuspensionERP, 0.7);
                dJointSetHinge2Param(j, dParamSuspensionCFM, 0.0002);
                dJointSetHinge2Param(j, dParamStopCFM, 0.0007);
                dJointSetHinge2Param(j, dParamStopERP, 0.8);
                dJointSetHinge2Param(j, dParamCFM, 0.0009);
                dJointSetHinge2Param(j, dParamBounce, 0.15);
                dJointSetHinge2Param(j, dParamFudgeFactor, 0.25);
                // Front wheels may steer 0.5 radians either way, which leaves room for the 0.2
                // target; equal stops at zero hold the rear wheels straight.
                dJointSetHinge2Param(j, dParamLoStop, w < 2 ? -0.5 : 0.0);
                dJointSetHinge2Param(j, dParamHiStop, w < 2 ? 0.5 : 0.0);
                joints.push_back(j);
            }
        }
    }
    ~LibraryCars()
    {
        dJointGroupDestroy(contacts);
        // Bodies and hinge joints are freed with the world, while the contact group has its own
        // handle and goes first.
        dWorldDestroy(world);
    }
    void Frame()
    {
        for (dBodyID b : wheels)
        {
            const dReal* p = dBodyGetPosition(b);
            CollisionContact c;
            if (!WheelContact(Vector3(float(p[0]), float(p[1]), float(p[2])), c))
                continue;
            dContact contact{};
            contact.surface.mode = dContactApprox1 | dContactSoftERP;
            contact.surface.mu = 1.0;
            contact.surface.soft_erp = 0.2;
            contact.geom.pos[0] = c.position.x, contact.geom.pos[1] = c.position.y, contact.geom.pos[2] = c.position.z;
            contact.geom.normal[1] = 1.0;
            contact.geom.depth = c.depth;
            dJointAttach(dJointCreateContact(world, contacts, &contact), b, nullptr);
        }
        const auto start = std::chrono::steady_clock::now();
        // The motor settings below come after this step, so they act in the next frame's step and
        // the first one runs undriven.
        dWorldStep(world, kStep);
        // The same drive: the rear axles towards speed / radius as a differential turns them on
        // the steering's curve (the front wheels roll free), the front wheels towards the angle.
        const double curvature = std::tan(0.2) / 6.0;
        for (size_t j = 0; j < joints.size(); ++j)
        {
            const double side = j % 2 ? 2.0 : -2.0;
            const double sign = side < 0.0 ? 1.0 : -1.0;
            // The curvature is tan(0.2) / 6, about 0.0338, with 6 the distance between axles. The
            // left wheel gets -10 * (1 - 0.0676), about -9.32, and the right one about 10.68; the
            // signs differ only because the axes do.
            dJointSetHinge2Param(joints[j], dParamVel2, -sign * 10.0 * (1.0 + curvature * side) / kRadius);
            // Zero force switches the front wheels' spin motor off, whatever velocity was set
            // above.
            dJointSetHinge2Param(joints[j], dParamFMax2, j % 4 < 2 ? 0.0 : 500.0);
            if (j % 4 < 2)
            {
                // The steering speed shrinks with the remaining angle: 2 radians per second at
                // angle 0, 1 at 0.1, and none at 0.2, so the wheel settles instead of overshooting
                // at full speed.
                dJointSetHinge2Param(joints[j], dParamVel, 10.0 * (0.2 - dJointGetHinge2Angle1(joints[j])));
                dJointSetHinge2Param(joints[j], dParamFMax, 500.0);
            }
        }
        for (dBodyID c : chassis)
        {
            benchmark::DoNotOptimize(dBodyGetPosition(c));
            benchmark::DoNotOptimize(dBodyGetRotation(c));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Contacts hold for one step only; left in the group, they would pile up on those of the
        // next frame.
        dJointGroupEmpty(contacts);
    }
};

void VehicleFrame(benchmark::State& state)
{
    OurCars ours;
    LibraryCars library;
    for (auto _ : state)
    {
        const double before = ours.seconds;
        for (int f = 0; f < 20; ++f)
        {
            // The sides alternate frame by frame, so a change in the machine's speed during the
            // run falls on both.
            ours.Frame();
            library.Frame();
        }
        // One iteration is 20 frames of our cars, so the reported time is for 20 frames, not one.
        state.SetIterationTime(ours.seconds - before);
    }
    if (ours.world.GetNumBodies() != 5 * kCars || ours.world.GetNumJoints() != 4 * kCars)
    {
        state.SkipWithError("the cars are not whole");
        return;
    }
    // Both sums cover the same number of frames, so they divide without scaling.
    vbench::ReportGoal(state, "ratio", ours.seconds / library.seconds, vbench::Goal::AtMost, 1.5);
}

} // namespace

BENCHMARK(RagdollCollide);
// Manual time keeps the contact making and the library's frames out of the reported figure.
BENCHMARK(VehicleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    // The benchmarks' ragdolls and cars are locals of their functions, so they live entirely
    // between Build and Destroy.
    GlobalObjectManager::Build();
    InitCollisionTables();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
