// 500 boxes in stacks of three on a ground slab and one hanging chain of 20 ball joints,
// stepped 100 times at 80 Hz: physics::World::Step (the exact solver for the stacks, the
// iterative one for the chain) against a plain world of the dynamics library made with its own
// calls and stepped with dWorldStep. Both take the same contacts each step from the collision
// library; only the step calls are timed. The "ratio" counter of the layer's benchmark is its
// time over the plain world's, both measured in the same run, with the goal at most 1.5. Each
// side's stacks must stand and its chain swing after the steps (the two solvers do not give the
// same bits, so each side is checked against what the scene must do).
#include <benchmark/benchmark.h>

#include "../BenchTiming.h"
#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Collision/Collision.h"
#include "Core/GlobalObject.h"
#include "Physics/PhysicsWorld.h"

using namespace Vesk;

namespace
{

constexpr double kGoal = 1.5;
constexpr int kBoxes = 500;
constexpr int kStackHeight = 3;
constexpr int kChainLinks = 20;
constexpr int kSteps = 100;
constexpr float kStep = 1.0f / 80.0f;
constexpr float kGravity = -98.1f;
constexpr int kMaxPairContacts = 4;

// Where every box starts: stacks of three on a grid, each box 2 units high.
Vector3 BoxStart(int i)
{
    const int stack = i / kStackHeight, level = i % kStackHeight;
    return Vector3(float(stack % 13) * 4.0f, 1.0f + 2.0f * float(level), float(stack / 13) * 4.0f);
}

Vector3 LinkStart(int i)
{
    return Vector3(-20.0f + 1.0f * float(i + 1), 30.0f, -20.0f);
}

physics::SurfaceParameters Surface()
{
    physics::SurfaceParameters s{};
    s.mode = physics::CONTACT_APPROX1 | physics::CONTACT_BOUNCE;
    s.mu = 0.6f;
    s.bounce = 0.1f;
    s.bounce_vel = 0.1f;
    return s;
}

// The contacts of every stack: each box against the ground slab (a static box whose top is
// y = 0) or the box below it, from the collision library, handed to a sink that makes contact
// joints of one kind or the other.
struct Contacts
{
    CollisionGeomBox box;
    CollisionGeomBox slab;
    Matrix4 slabTransform = Matrix4::IDENTITY;
    Matrix4 transforms[kBoxes];

    Contacts()
    {
        InitCollisionGeom(&box);
        box.Size = Vector3(2.0f, 2.0f, 2.0f);
        InitCollisionGeom(&slab);
        slab.Size = Vector3(200.0f, 2.0f, 200.0f);
        slabTransform.SetTranslationPart(Vector3(20.0f, -1.0f, 20.0f));
    }

    // pose(i, out) gives box i's pose; sink(i, below or -1, contacts, n) makes the joints.
    template <class Pose, class Sink> void Build(Pose pose, Sink sink)
    {
        for (int i = 0; i < kBoxes; ++i)
            pose(i, transforms[i]);
        CollisionContact contacts[kMaxPairContacts];
        for (int i = 0; i < kBoxes; ++i)
        {
            const CollisionObject a{&box, &transforms[i], nullptr, nullptr};
            const bool onGround = i % kStackHeight == 0;
            const CollisionObject b = onGround ? CollisionObject{&slab, &slabTransform, nullptr, nullptr}
                                               : CollisionObject{&box, &transforms[i - 1], nullptr, nullptr};
            const int32_t n = CollideObjects(&a, &b, kMaxPairContacts, contacts);
            sink(i, onGround ? -1 : i - 1, contacts, n);
        }
    }
};

class LayerScene
{
public:
    LayerScene()
    {
        m_World.SetGravity(0.0f, kGravity, 0.0f);
        physics::Mass mass;
        mass.SetBoxTotal(1.0f, 2.0f, 2.0f, 2.0f);
        for (int i = 0; i < kBoxes; ++i)
        {
            m_Boxes.push_back(std::make_unique<physics::Body>());
            m_Boxes.back()->SetMass(mass);
            m_Boxes.back()->SetPosition(BoxStart(i));
            m_World.AddBody(*m_Boxes.back());
        }
        mass.SetSphereTotal(1.0f, 0.3f);
        for (int i = 0; i < kChainLinks; ++i)
        {
            m_Links.push_back(std::make_unique<physics::Body>());
            physics::Body& link = *m_Links.back();
            link.SetMass(mass);
            link.SetPosition(LinkStart(i));
            m_World.AddBody(link);
            m_Joints.push_back(std::make_unique<physics::BallJoint>());
            physics::BallJoint& j = *m_Joints.back();
            j.Attach(&m_World);
            m_World.AttachJoint(&j, &link, i == 0 ? nullptr : m_Links[size_t(i - 1)].get());
            j.SetAnchor(LinkStart(i - 1));
        }
    }

    double Run()
    {
        const physics::SurfaceParameters surface = Surface();
        double seconds = 0.0;
        for (int s = 0; s < kSteps; ++s)
        {
            m_Contacts.Build([&](int i, Matrix4& out) { m_Boxes[size_t(i)]->GetTransform(out); },
                             [&](int i, int below, const CollisionContact* c, int32_t n)
                             {
                                 physics::AddContactJoints(m_World, c, n, m_Boxes[size_t(i)].get(),
                                                           below < 0 ? nullptr : m_Boxes[size_t(below)].get(),
                                                           surface);
                             });
            const auto start = std::chrono::steady_clock::now();
            m_World.Step(kStep, 0);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            m_World.ReleaseContactJoints();
        }
        return seconds;
    }

    Vector3 BoxPosition(int i) const { return m_Boxes[size_t(i)]->GetPosition(); }
    Vector3 LinkPosition(int i) const { return m_Links[size_t(i)]->GetPosition(); }
    const physics::StepStats& Stats() const { return m_World.GetLastStepStats(); }

private:
    physics::World m_World;
    std::vector<std::unique_ptr<physics::Body>> m_Boxes;
    std::vector<std::unique_ptr<physics::Body>> m_Links;
    std::vector<std::unique_ptr<physics::BallJoint>> m_Joints;
    Contacts m_Contacts;
};

// The same bodies in a world made with the library's own calls and the layer's world settings.
class PlainScene
{
public:
    PlainScene()
    {
        m_World = dWorldCreate();
        dWorldSetGravity(m_World, 0.0, kGravity, 0.0);
        dWorldSetERP(m_World, 0.2);
        dWorldSetCFM(m_World, 1e-5);
        dWorldSetQuickStepNumIterations(m_World, 25);
        dWorldSetQuickStepW(m_World, 0.1);
        dWorldSetContactMaxCorrectingVel(m_World, dInfinity);
        dWorldSetContactSurfaceLayer(m_World, 0.0);
        m_Group = dJointGroupCreate(0);
        dMass mass;
        dMassSetBoxTotal(&mass, 1.0, 2.0, 2.0, 2.0);
        for (int i = 0; i < kBoxes; ++i)
        {
            dBodyID b = dBodyCreate(m_World);
            dBodySetMass(b, &mass);
            const Vector3 p = BoxStart(i);
            dBodySetPosition(b, p.x, p.y, p.z);
            m_Boxes.push_back(b);
        }
        dMassSetSphereTotal(&mass, 1.0, double(0.3f));
        for (int i = 0; i < kChainLinks; ++i)
        {
            dBodyID b = dBodyCreate(m_World);
            dBodySetMass(b, &mass);
            const Vector3 p = LinkStart(i);
            dBodySetPosition(b, p.x, p.y, p.z);
            m_Links.push_back(b);
            dJointID j = dJointCreateBall(m_World, nullptr);
            dJointAttach(j, b, i == 0 ? nullptr : m_Links[size_t(i - 1)]);
            const Vector3 a = LinkStart(i - 1);
            dJointSetBallAnchor(j, a.x, a.y, a.z);
        }
    }
    ~PlainScene()
    {
        dJointGroupDestroy(m_Group);
        dWorldDestroy(m_World);
    }

    double Run()
    {
        const physics::SurfaceParameters s = Surface();
        double seconds = 0.0;
        for (int step = 0; step < kSteps; ++step)
        {
            m_Contacts.Build(
                [&](int i, Matrix4& out)
                {
                    const dReal* p = dBodyGetPosition(m_Boxes[size_t(i)]);
                    const dReal* R = dBodyGetRotation(m_Boxes[size_t(i)]);
                    for (int r = 0; r < 3; ++r)
                    {
                        for (int c = 0; c < 3; ++c)
                            out.m[r][c] = float(R[c * 4 + r]);
                        out.m[r][3] = 0.0f;
                    }
                    out.m[3][0] = float(p[0]);
                    out.m[3][1] = float(p[1]);
                    out.m[3][2] = float(p[2]);
                    out.m[3][3] = 1.0f;
                },
                [&](int i, int below, const CollisionContact* c, int32_t n)
                {
                    for (int32_t k = 0; k < n; ++k)
                    {
                        dContact contact{};
                        contact.surface.mode = s.mode;
                        contact.surface.mu = s.mu;
                        contact.surface.bounce = s.bounce;
                        contact.surface.bounce_vel = s.bounce_vel;
                        contact.geom.pos[0] = c[k].position.x;
                        contact.geom.pos[1] = c[k].position.y;
                        contact.geom.pos[2] = c[k].position.z;
                        contact.geom.normal[0] = c[k].normal.x;
                        contact.geom.normal[1] = c[k].normal.y;
                        contact.geom.normal[2] = c[k].normal.z;
                        contact.geom.depth = c[k].depth;
                        dJointID j = dJointCreateContact(m_World, m_Group, &contact);
                        dJointAttach(j, m_Boxes[size_t(i)], below < 0 ? nullptr : m_Boxes[size_t(below)]);
                    }
                });
            const auto start = std::chrono::steady_clock::now();
            dWorldStep(m_World, kStep);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            dJointGroupEmpty(m_Group);
        }
        return seconds;
    }

    Vector3 BoxPosition(int i) const
    {
        const dReal* p = dBodyGetPosition(m_Boxes[size_t(i)]);
        return Vector3(float(p[0]), float(p[1]), float(p[2]));
    }
    Vector3 LinkPosition(int i) const
    {
        const dReal* p = dBodyGetPosition(m_Links[size_t(i)]);
        return Vector3(float(p[0]), float(p[1]), float(p[2]));
    }

private:
    dWorldID m_World;
    dJointGroupID m_Group;
    std::vector<dBodyID> m_Boxes;
    std::vector<dBodyID> m_Links;
    Contacts m_Contacts;
};

// The stacks still stand and the chain swung down: the step did its work.
template <class Scene> bool Settled(const Scene& scene)
{
    for (int i = 0; i < kBoxes; ++i)
    {
        const Vector3 p = scene.BoxPosition(i), start = BoxStart(i);
        if (std::fabs(p.y - start.y) > 0.25f || std::fabs(p.x - start.x) > 0.25f)
            return false;
    }
    return scene.LinkPosition(kChainLinks - 1).y < LinkStart(kChainLinks - 1).y - 1.0f;
}

template <class Scene> double StepSeconds()
{
    Scene scene;
    return scene.Run();
}

void LayerStep(benchmark::State& state)
{
    bool settled = true;
    physics::StepStats stats;
    for (auto _ : state)
    {
        LayerScene scene;
        state.SetIterationTime(scene.Run());
        settled = settled && Settled(scene);
        stats = scene.Stats();
    }
    if (!settled)
        state.SkipWithError("the layer's stacks fell or its chain did not swing");
    state.counters["exact_islands"] = stats.standardIslands;
    state.counters["iterative_islands"] = stats.quickIslands;
    // The layer's step time over the plain world's, in this run on the same scene; which one goes
    // first alternates from round to round.
    double ours = 0.0, plain = 0.0;
    for (int round = 0; round < 6; ++round)
    {
        if (round % 2 == 0)
        {
            ours += StepSeconds<LayerScene>();
            plain += StepSeconds<PlainScene>();
        }
        else
        {
            plain += StepSeconds<PlainScene>();
            ours += StepSeconds<LayerScene>();
        }
    }
    vbench::ReportGoal(state, "ratio", ours / plain, vbench::Goal::AtMost, kGoal);
}

void PlainStep(benchmark::State& state)
{
    bool settled = true;
    for (auto _ : state)
    {
        PlainScene scene;
        state.SetIterationTime(scene.Run());
        settled = settled && Settled(scene);
    }
    if (!settled)
        state.SkipWithError("the plain world's stacks fell or its chain did not swing");
}

} // namespace

BENCHMARK(LayerStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainStep)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    GlobalObjectManager::Build(); // the solver's memory and the library's start-up
    InitCollisionTables();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
