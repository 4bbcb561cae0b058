// HumanRagdollFrame: 32 falling human ragdolls on the demo figure's skeleton (sized to the
// template's units), one frame of the ragdoll pass each iteration (requests and their
// hand-over, the fixed-step work with self-collision, the ragdoll world's step, the read-back and
// the skeleton), against the dynamics library doing the same frame with its own calls: the same
// 320 bodies and 288 joints (masses from the template, placements, anchors, axes, stops and
// mixing as the ragdolls have them), the same body pairs collided each step by the
// library's own collision on the same shapes into contact joints of the same surface, the same
// damping, the step, and every body's placement copied out; the world settings alike.
//
// The self-collision's contacts are rows of the step for the solver; pairs that overlap where the
// joints are built are left out on both sides. A reference without them steps a
// smaller problem; that measure is kept as "ratio_joints_only" (a third world, bodies and joints
// only), beside "ratio". The contact counts of both sides are shown ("contacts",
// "library_contacts"), and the torso heights of the two sides must agree after the run.
// Goal: ratio at most 1.5.
#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Animation/Skeleton.h"
#include "Collision/Collision.h"
#include "MeshSystem/VmfModelContext.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "World/SimpleWorld.h"
#include "World/VmfNode.h"
#include "mesh/MeshDemo.h"
#include "mesh/MeshWriters.h"

using namespace Vesk;

namespace
{

constexpr int kRagdolls = 32;
constexpr float kStep = 1.0f / 65.0f;
// Given to StepQuick on one side and to dWorldSetQuickStepNumIterations on the other, so both
// solvers do the same number of sweeps per step. Changing it in one place only would make the
// ratio meaningless.
constexpr int kIterations = 25;
// The ragdolls' self-collision: its body pairs, contacts per pair ("ph_rdollbc") and damping.
constexpr const auto& kSelfPairs = NodeHumanRagdollCtrl::SELF_COLLISION_PAIRS;
// Also the size of the contact buffer in SelfCollideAndDamp, so dCollide cannot return more
// contacts than the buffer holds.
constexpr int kPairContacts = 4;
constexpr const auto& kLinearDamping = NodeHumanRagdollCtrl::LINEAR_DAMPING;
// Indexed by body in the same order as kLinearDamping. A value c scales the velocity by 1 - c *
// kStep per step: 0.75 gives 1 - 0.75 / 65, about 0.9885. Zero skips the body.
constexpr float kAngularDamping[10] = {0.0f, 1.0f, 0.75f, 0.75f, 0.75f, 0.75f, 0.0f, 0.5f, 0.0f, 0.5f};

// Builds the demo skeleton with its lengths scaled to the template. The caller owns the result and
// must call Release on it; null means the load failed.
Skeleton* FigureSkeleton()
{
    // The template's figure is about 18 tall, the demo's 1.8 demo units.
    constexpr float kToTemplate = 10.0f / kDemoScale;
    writers::SkeletonDesc desc = writers::DemoFigure();
    for (writers::BoneDesc& b : desc.bones)
    {
        for (float& v : b.position)
            v *= kToTemplate;
        // Elements from 1 on are scaled like the bone positions, and element 0 of a key keeps its
        // value. Scaling the rest positions without the keys would let the animation pull the
        // bones back to the demo's size.
        for (auto& k : b.positionKeys)
            for (size_t i = 1; i < k.size(); ++i)
                k[i] *= kToTemplate;
    }
    const writers::Bytes body = writers::SkeletonBody(desc);
    auto* skeleton = new Skeleton();
    if (!skeleton->Load(body.data(), body.size(), "bench_figure.skel"))
    {
        skeleton->Release();
        return nullptr;
    }
    return skeleton;
}

// One falling figure. The ragdoll keeps company with the node and context it was initialized from,
// so it is declared last and therefore destroyed first. Figures live on the heap because their
// members' addresses are handed out, and those must not move when the vector grows.
struct Figure
{
    VmfModelContext context;
    VmfNode node;
    NodeHumanRagdollCtrl ragdoll;
};

// The layer's side of the race. Build must succeed before Frame is called or a LibraryRagdolls is
// made from it, since the library's side copies its template, placements, joints and left-out
// pairs from here.
struct OurRagdolls
{
    SimpleWorld world;
    physics::World physicsWorld;
    Skeleton* skeleton = nullptr;
    Init_HumanRagdoll info{};
    std::vector<std::unique_ptr<Figure>> figures;
    // Running total over all frames; HumanRagdollFrame takes differences of it for its iteration
    // times and the whole of it for the ratios.
    double seconds = 0.0;
    int64_t contacts = 0;

    // Returns false at the first failure. A figure enters the vector after AddToWorld, so the
    // destructor has to undo just the figures that were fully added.
    bool Build()
    {
        skeleton = FigureSkeleton();
        if (skeleton == nullptr)
            return false;
        physicsWorld.SetGravity(0.0f, -98.1f, 0.0f);
        LoadRagdollTemplate(info.m_RagdollInfo, nullptr);
        // Bone names by link index. A null entry is a link with no bone on this skeleton and
        // becomes -1 below.
        const char* names[Init_HumanRagdoll::NUM_BONE_LINKS] = {
            "spine2", "head",   "l_upperarm", "r_upperarm", "l_forearm", "r_forearm", "l_thigh", "r_thigh",
            "l_calf", "r_calf", "pelvis",     nullptr,      nullptr,     "l_hand",    "r_hand"};
        for (int32_t i = 0; i < Init_HumanRagdoll::NUM_BONE_LINKS; ++i)
            info.BoneLinks[i] = names[i] != nullptr ? skeleton->FindBone(names[i]) : -1;
        for (int i = 0; i < kRagdolls; ++i)
        {
            auto f = std::make_unique<Figure>();
            f->context.m_NumSkelContexts = 1;
            if (!f->context.GetSkelContext(0).Initialize(skeleton))
                return false;
            f->context.GetSkelContext(0).Animate(0.0f);
            const Box3 box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
            f->node.SetLocalBox(&box);
            // A grid of eight per row, 40 units apart, all at height 100. Figure 13 stands at x =
            // 5 * 40 = 200 and z = 1 * 40 = 40.
            f->node.m_Position = Vector3(float(i % 8) * 40.0f, 100.0f, float(i / 8) * 40.0f);
            // The position was written straight into the member, so the transform is refreshed
            // before Initialize is handed the node.
            f->node.UpdateLocalTransform();
            RagdollSetup s;
            s.Node = &f->node;
            s.World = &world;
            s.Context = &f->context;
            s.Info = &info;
            if (!f->ragdoll.Initialize(s))
                return false;
            f->ragdoll.AddToWorld(&physicsWorld);
            figures.push_back(std::move(f));
        }
        return true;
    }
    ~OurRagdolls()
    {
        // Each ragdoll leaves the physics world and drops its node while both still exist. The
        // figures are then destroyed before the skeleton is released, because their contexts were
        // initialized with it.
        for (auto& f : figures)
        {
            f->ragdoll.RemoveFromWorld(&physicsWorld);
            f->ragdoll.SetNode(nullptr);
        }
        figures.clear();
        if (skeleton != nullptr)
            skeleton->Release();
    }
    // One timed frame of the whole pass. The order matters: the work on the bodies comes before
    // the world's step, the read-back after it, and the skeleton is written last from what was
    // read back.
    void Frame()
    {
        const auto start = std::chrono::steady_clock::now();
        for (auto& f : figures)
        {
            NodeHumanRagdollCtrl& r = f->ragdoll;
            r.ApplyEnableRequests();
            r.Synchronize(kStep);
            // A ragdoll that should stop skips its own fixed-step work, but the shared world step
            // and the read-back below still run for it.
            if (!r.ShouldStop(kStep))
            {
                r.UpdateAwakeTime(kStep);
                r.StepBodies(kStep);
            }
        }
        // Counted here because the contact joints exist between StepBodies and
        // ReleaseContactJoints; later the count would miss them.
        contacts += physicsWorld.GetNumContactJoints();
        physicsWorld.StepQuick(kStep, kIterations);
        for (auto& f : figures)
            f->ragdoll.AfterWorldStep(kStep);
        // This step's contacts must go before the next frame, or they would be solved again beside
        // the new ones.
        physicsWorld.ReleaseContactJoints();
        for (auto& f : figures)
            f->ragdoll.ApplyToSkeleton(false);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    float TorsoHeight(int i) const
    {
        return figures[size_t(i)]->ragdoll.GetBody(RAGDOLL_BODY_TORSO).GetPosition().y;
    }
};

// The library's own ragdolls; with selfCollide the whole frame of the pass, else only the step.
struct LibraryRagdolls
{
    dWorldID world = nullptr;
    dJointGroupID contactGroup = nullptr;
    bool selfCollide = false;
    dSurfaceParameters surface{};
    std::vector<dBodyID> bodies;
    // Filled when selfCollide is set, one entry per body in the order of bodies, so one index
    // serves both vectors.
    std::vector<dGeomID> geoms;
    // Twelve floats per body, three rows of four: a rotation row followed by one coordinate of the
    // position.
    std::vector<float> placements;
    // Per ragdoll, the self-collision pairs it leaves out (those overlapping where its joints
    // were built): the library's side leaves out the same.
    std::vector<uint32_t> leftOut;
    double seconds = 0.0;
    int64_t contacts = 0;

    // The library's geometry for one of the ragdoll's collision shapes, on its body.
    static dGeomID MakeGeom(const CollisionObject& object, dBodyID body)
    {
        // Created without a space, so nothing else frees these shapes and the destructor has to. A
        // class other than the three below gives null.
        dGeomID g = nullptr;
        const CollisionGeom* geom = object.Geom;
        if (geom->ClassID == COLOBJ_CLASSID_BOX)
        {
            const Vector3& s = static_cast<const CollisionGeomBox*>(geom)->Size;
            g = dCreateBox(nullptr, s.x, s.y, s.z);
        }
        else if (geom->ClassID == COLOBJ_CLASSID_SPHERE)
            g = dCreateSphere(nullptr, static_cast<const CollisionGeomSphere*>(geom)->Radius);
        else if (geom->ClassID == COLOBJ_CLASSID_CYLINDER)
        {
            // Ours measures tip to tip along its axis; the library's capsule its cylinder part on Z.
            const auto* c = static_cast<const CollisionGeomCylinder*>(geom);
            // The two caps are taken off the length: a length of 5 with radius 1 leaves a cylinder
            // part of 3. A shape shorter than its two caps is clamped to 0 rather than going
            // negative.
            g = dCreateCapsule(nullptr, c->Radius, std::fmax(0.0f, c->Length - 2.0f * c->Radius));
            // The body comes first because the library accepts an offset rotation only on a shape
            // that is already on a body.
            dGeomSetBody(g, body);
            dMatrix3 r;
            // A quarter turn about Y carries the capsule's Z axis onto X, and a negative quarter
            // turn about X carries it onto Y. For axis 2 the matrix stays unset, which is why the
            // offset is skipped then.
            if (c->Axis == 0)
                dRFromAxisAndAngle(r, 0.0, 1.0, 0.0, M_PI / 2.0);
            else if (c->Axis == 1)
                dRFromAxisAndAngle(r, 1.0, 0.0, 0.0, -M_PI / 2.0);
            if (c->Axis != 2)
                dGeomSetOffsetRotation(g, r);
            return g;
        }
        if (g != nullptr)
            dGeomSetBody(g, body);
        return g;
    }

    // Copies the ragdolls as they stand now, so it must run after a successful Build and before
    // the first Frame; otherwise the two sides would start from different poses.
    LibraryRagdolls(const OurRagdolls& ours, bool withSelfCollision) : selfCollide(withSelfCollision)
    {
        world = dWorldCreate();
        contactGroup = dJointGroupCreate(0);
        dWorldSetGravity(world, 0.0, -98.1, 0.0);
        dWorldSetERP(world, 0.2);
        dWorldSetCFM(world, 1e-5);
        dWorldSetQuickStepNumIterations(world, kIterations);
        dWorldSetQuickStepW(world, 0.1);
        dWorldSetContactMaxCorrectingVel(world, dInfinity);
        dWorldSetContactSurfaceLayer(world, 0.0);
        // Keeps the library from putting slow bodies to sleep, which would drop them from the step
        // and make its time look shorter.
        dWorldSetAutoDisableFlag(world, 0);
        // Bit k stands for self-collision pair k: leaving out pairs 0 and 3 gives a mask of 9. One
        // 32-bit word per ragdoll holds at most 32 pairs.
        for (const auto& f : ours.figures)
        {
            uint32_t mask = 0;
            for (int32_t k = 0; k < NodeHumanRagdollCtrl::NUM_SELF_COLLISION_PAIRS; ++k)
                if (f->ragdoll.IsSelfPairLeftOut(k))
                    mask |= 1u << k;
            leftOut.push_back(mask);
        }
        const PhysicsMaterialParams& material = ours.figures[0]->ragdoll.GetOwnMaterial();
        // The soft flags make contacts use the ERP and CFM set below in place of the world's
        // values. With no approximation flag set, the library takes mu as a limit on the friction
        // force, not as a coefficient.
        surface.mode = dContactBounce | dContactSoftERP | dContactSoftCFM;
        surface.mu = material.Friction;
        surface.bounce = material.Bounce;
        surface.bounce_vel = material.BounceVelocity;
        surface.soft_erp = 0.2;
        surface.soft_cfm = 0.0005;
        const RagdollTemplate& t = ours.info.m_RagdollInfo;
        // Limb by body index. Torso and head have no capsule and stay null, so the mass code must
        // handle them before it reads this table; limbMass below follows the same order.
        const RagdollLimbBody* limbs[NodeHumanRagdollCtrl::NUM_BODIES] = {
            nullptr,         nullptr,    &t.UpperLeftArm, &t.ForeLeftArm, &t.UpperRightArm,
            &t.ForeRightArm, &t.HipLeft, &t.CalfLeft,     &t.HipRight,    &t.CalfRight};
        const float limbMass[NodeHumanRagdollCtrl::NUM_BODIES] = {
            0,         0,          t.UpperArmMass, t.ForeArmMass, t.UpperArmMass, t.ForeArmMass,
            t.HipMass, t.CalfMass, t.HipMass,      t.CalfMass};
        for (const auto& f : ours.figures)
        {
            NodeHumanRagdollCtrl& r = f->ragdoll;
            dBodyID ids[NodeHumanRagdollCtrl::NUM_BODIES];
            for (int b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
            {
                dBodyID id = dBodyCreate(world);
                dMass m;
                if (b == RAGDOLL_BODY_TORSO)
                    dMassSetBoxTotal(&m, t.TorsoMass, t.Torso.Sides.x, t.Torso.Sides.y, t.Torso.Sides.z);
                else if (b == RAGDOLL_BODY_HEAD)
                    dMassSetSphereTotal(&m, t.HeadMass, t.Head.Radius);
                else
                {
                    // The library numbers directions from 1 and the template's axes from 0, hence
                    // the + 1: axis 2 becomes direction 3, Z. The density of 1 is provisional;
                    // dMassAdjust then scales mass and inertia to the template's mass.
                    dMassSetCapsule(&m, 1.0, int(limbs[b]->Axis) + 1, limbs[b]->Radius, limbs[b]->Length);
                    dMassAdjust(&m, limbMass[b]);
                }
                dBodySetMass(id, &m);
                const physics::Body& ob = r.GetBody(b);
                const Vector3 p = ob.GetPosition();
                const Quaternion q = ob.GetQuaternion();
                // The library's quaternions put w first.
                const dQuaternion dq = {q.w, q.x, q.y, q.z};
                dBodySetPosition(id, p.x, p.y, p.z);
                dBodySetQuaternion(id, dq);
                ids[b] = id;
                bodies.push_back(id);
                if (selfCollide)
                    geoms.push_back(MakeGeom(*r.GetCollisionSlot()[b], id));
            }
            // Copies a two-axis joint between the torso and a second body. The bodies must already
            // be placed and attached, because the library turns the world-space anchor and axes
            // into body coordinates from the poses at the time of the call.
            auto universal = [&](int joint, int second)
            {
                physics::UniversalJoint* u = r.GetUniversalJoint(joint);
                dJointID j = dJointCreateUniversal(world, nullptr);
                dJointAttach(j, ids[RAGDOLL_BODY_TORSO], ids[second]);
                const Vector3 a = u->GetAnchor(), x1 = u->GetAxis1(), x2 = u->GetAxis2();
                dJointSetUniversalAnchor(j, a.x, a.y, a.z);
                dJointSetUniversalAxis1(j, x1.x, x1.y, x1.z);
                dJointSetUniversalAxis2(j, x2.x, x2.y, x2.z);
                dJointSetUniversalParam(j, dParamLoStop, u->GetParam(physics::PARAM_LO_STOP));
                dJointSetUniversalParam(j, dParamHiStop, u->GetParam(physics::PARAM_HI_STOP));
                // The second axis has its own stops, reached by adding PARAM_GROUP2 to the
                // parameter's number.
                dJointSetUniversalParam(j, dParamLoStop2,
                                        u->GetParam(physics::PARAM_LO_STOP + physics::PARAM_GROUP2));
                dJointSetUniversalParam(j, dParamHiStop2,
                                        u->GetParam(physics::PARAM_HI_STOP + physics::PARAM_GROUP2));
                dJointSetUniversalParam(j, dParamCFM, u->GetParam(physics::PARAM_CFM));
            };
            // Copies a one-axis joint, with the same order of attach, anchor, axis and limits.
            // Both bodies are named, since elbows and knees do not touch the torso.
            auto hinge = [&](int joint, int first, int second)
            {
                physics::HingeJoint* h = r.GetHingeJoint(joint);
                dJointID j = dJointCreateHinge(world, nullptr);
                dJointAttach(j, ids[first], ids[second]);
                const Vector3 a = h->GetAnchor(), x = h->GetAxis();
                dJointSetHingeAnchor(j, a.x, a.y, a.z);
                dJointSetHingeAxis(j, x.x, x.y, x.z);
                dJointSetHingeParam(j, dParamLoStop, h->GetParam(physics::PARAM_LO_STOP));
                dJointSetHingeParam(j, dParamHiStop, h->GetParam(physics::PARAM_HI_STOP));
                dJointSetHingeParam(j, dParamCFM, h->GetParam(physics::PARAM_CFM));
            };
            // Five universal joints and four hinges tie the ten bodies together, nine joints per
            // ragdoll.
            universal(RAGDOLL_HJOINT_NECK, RAGDOLL_BODY_HEAD);
            universal(RAGDOLL_HJOINT_SHOULDER_LEFT, RAGDOLL_BODY_UPPER_LEFT_ARM);
            universal(RAGDOLL_HJOINT_SHOULDER_RIGHT, RAGDOLL_BODY_UPPER_RIGHT_ARM);
            hinge(RAGDOLL_HJOINT_ELBOW_LEFT, RAGDOLL_BODY_UPPER_LEFT_ARM, RAGDOLL_BODY_FORE_LEFT_ARM);
            hinge(RAGDOLL_HJOINT_ELBOW_RIGHT, RAGDOLL_BODY_UPPER_RIGHT_ARM, RAGDOLL_BODY_FORE_RIGHT_ARM);
            universal(RAGDOLL_HJOINT_HIP_LEFT, RAGDOLL_BODY_HIP_LEFT);
            universal(RAGDOLL_HJOINT_HIP_RIGHT, RAGDOLL_BODY_HIP_RIGHT);
            hinge(RAGDOLL_HJOINT_KNEE_LEFT, RAGDOLL_BODY_HIP_LEFT, RAGDOLL_BODY_CALF_LEFT);
            hinge(RAGDOLL_HJOINT_KNEE_RIGHT, RAGDOLL_BODY_HIP_RIGHT, RAGDOLL_BODY_CALF_RIGHT);
        }
        placements.resize(bodies.size() * 12);
    }
    // The shapes are destroyed while their bodies still exist, then the contact group, then the
    // world, which takes its bodies and remaining joints with it.
    ~LibraryRagdolls()
    {
        for (dGeomID g : geoms)
            dGeomDestroy(g);
        dJointGroupDestroy(contactGroup);
        dWorldDestroy(world);
    }
    void SelfCollideAndDamp()
    {
        constexpr int kBodies = NodeHumanRagdollCtrl::NUM_BODIES;
        dContact found[kPairContacts];
        // Walks the bodies one ragdoll at a time; first = 30 is the torso's block of ragdoll 3,
        // whose mask is leftOut[3]. Pairs are formed inside a block, so ragdolls do not collide
        // with one another.
        for (size_t first = 0; first < bodies.size(); first += kBodies)
        {
            const uint32_t skip = leftOut[first / kBodies];
            for (int32_t k = 0; k < NodeHumanRagdollCtrl::NUM_SELF_COLLISION_PAIRS; ++k)
            {
                if ((skip & (1u << k)) != 0)
                    continue;
                const auto& pair = kSelfPairs[k];
                dGeomID a = geoms[first + size_t(pair.a)], b = geoms[first + size_t(pair.b)];
                // The stride is the size of a whole dContact, so the geometry lands inside
                // successive entries. The surface is not written by this call and must be filled
                // in before the joint is made.
                const int n = dCollide(a, b, kPairContacts, &found[0].geom, sizeof(dContact));
                for (int i = 0; i < n; ++i)
                {
                    found[i].surface = surface;
                    dJointID j = dJointCreateContact(world, contactGroup, &found[i]);
                    // The contact normal points into the first shape, so its body is attached
                    // first; swapped bodies would be pulled together. The joint holds its own copy
                    // of the contact, so the buffer can be reused for the next pair.
                    dJointAttach(j, bodies[first + size_t(pair.a)], bodies[first + size_t(pair.b)]);
                }
                contacts += n;
            }
            // Damping acts on the velocities before the step, so the solver starts from the damped
            // values.
            for (int i = 0; i < kBodies; ++i)
            {
                dBodyID body = bodies[first + size_t(i)];
                if (kLinearDamping[i] > 0.0f)
                {
                    const dReal* v = dBodyGetLinearVel(body);
                    const dReal k = 1.0 - dReal(kLinearDamping[i] * kStep);
                    dBodySetLinearVel(body, v[0] * k, v[1] * k, v[2] * k);
                }
                if (kAngularDamping[i] > 0.0f)
                {
                    const dReal* w = dBodyGetAngularVel(body);
                    const dReal k = 1.0 - dReal(kAngularDamping[i] * kStep);
                    dBodySetAngularVel(body, w[0] * k, w[1] * k, w[2] * k);
                }
            }
        }
    }
    // The library's counterpart of OurRagdolls::Frame. Without selfCollide neither contacts nor
    // damping are applied, leaving the step and the read-back.
    void Frame()
    {
        const auto start = std::chrono::steady_clock::now();
        if (selfCollide)
            SelfCollideAndDamp();
        dWorldQuickStep(world, kStep);
        if (selfCollide)
            dJointGroupEmpty(contactGroup);
        // The same read-back: every body's placement copied out.
        float* out = placements.data();
        for (dBodyID b : bodies)
        {
            const dReal* p = dBodyGetPosition(b);
            const dReal* r = dBodyGetRotation(b);
            for (int k = 0; k < 3; ++k)
            {
                // The library pads each rotation row to four numbers; the fourth slot of the
                // output takes the position instead. Body 2 starts at float 24.
                out[k * 4] = float(r[k * 4]);
                out[k * 4 + 1] = float(r[k * 4 + 1]);
                out[k * 4 + 2] = float(r[k * 4 + 2]);
                out[k * 4 + 3] = float(p[k]);
            }
            out += 12;
        }
        // Nothing else reads the placements, so without this the compiler could drop the copying
        // from the timed part.
        benchmark::DoNotOptimize(placements.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    float TorsoHeight(int i) const
    {
        // Reads the first body of the ragdoll's block, so it agrees with the other side's
        // TorsoHeight as long as RAGDOLL_BODY_TORSO is 0.
        return float(dBodyGetPosition(bodies[size_t(i) * NodeHumanRagdollCtrl::NUM_BODIES])[1]);
    }
};

void HumanRagdollFrame(benchmark::State& state)
{
    OurRagdolls ours;
    if (!ours.Build())
    {
        state.SkipWithError("the figures could not be set up");
        return;
    }
    LibraryRagdolls library(ours, true);
    LibraryRagdolls jointsOnly(ours, false);
    const float startHeight = ours.TorsoHeight(0);
    int frames = 0;
    for (auto _ : state)
    {
        const double before = ours.seconds;
        // Ten frames make one iteration, and the reported time covers all ten. The three worlds
        // take turns frame by frame, so a change in the machine's speed during the run falls on
        // all of them.
        for (int f = 0; f < 10; ++f)
        {
            ours.Frame();
            library.Frame();
            jointsOnly.Frame();
            ++frames;
        }
        state.SetIterationTime(ours.seconds - before);
    }
    // A torn or partly removed ragdoll would make our step cheaper, so the run must end with 320
    // bodies and 288 joints before any ratio is reported.
    if (ours.physicsWorld.GetNumBodies() != 10 * kRagdolls ||
        ours.physicsWorld.GetNumJoints() != 9 * kRagdolls)
    {
        state.SkipWithError("the ragdolls are not whole");
        return;
    }
    // Both fell alike: within a hundredth of the fall.
    float worst = 0.0f;
    for (int i = 0; i < kRagdolls; ++i)
        worst = std::fmax(worst, std::fabs(ours.TorsoHeight(i) - library.TorsoHeight(i)));
    // Ragdoll 0's fall sets the limit for all: a fall of 400 units allows a difference of 4. The
    // negated test also fails when that limit is NaN, or negative because the ragdoll rose.
    if (!(worst <= 0.01f * (startHeight - ours.TorsoHeight(0))))
    {
        state.SkipWithError("the two sides did not fall alike");
        return;
    }
    vbench::ReportGoal(state, "ratio", ours.seconds / library.seconds, vbench::Goal::AtMost, 1.5);
    state.counters["ratio_joints_only"] = ours.seconds / jointsOnly.seconds;
    state.counters["contacts"] = double(ours.contacts) / frames;
    state.counters["library_contacts"] = double(library.contacts) / frames;
    state.counters["frames"] = frames;
    state.counters["height_diff"] = worst;
}

} // namespace

// The fixed count gives 200 frames, about 3.1 simulated seconds, so the fall and the contact
// averages do not depend on the machine's speed. Manual time is needed because the loop also runs
// the two library worlds.
BENCHMARK(HumanRagdollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
