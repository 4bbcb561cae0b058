// The physics hand-off and the fixed-step pass: step counts of the catch-up loops, the branches
// of each controller kind, rates that cannot step, cloth sub-steps, the busy hand-off on the real
// thread, load shedding and the per-frame physics list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Core/Rand.h"
#include "TerrainWorld/TWorldLightmaps.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldPhysicsThread.h"
#include "UI/ConVar.h"
#include "World/INode.h"
#include "World/IPhysicsCallback.h"
#include "World/NodePhysicsController.h"
#include "BrushWorldFixture.h"
#include "PhysicsPassSupport.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

// Sets a float console variable for the scope.
class FloatSetting
{
public:
    FloatSetting(ConVar& v, float value) : m_Var(v), m_Old(v.GetFloat()) { v.SetFloat(value); }
    ~FloatSetting() { m_Var.SetFloat(m_Old); }

private:
    ConVar& m_Var;
    float m_Old;
};

class PhysicsPassTest : public test::BrushWorldTest
{
protected:
    void SetUp() override
    {
        test::BrushWorldTest::SetUp();
        ASSERT_TRUE(LoadRooms(BrushesPayload({})));
    }
    void TearDown() override
    {
        EndWorld();
        test::BrushWorldTest::TearDown();
    }
    // A plain node registered with the world.
    INode* NewNode(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        m_Owned.push_back(std::make_unique<INode>());
        INode* node = m_Owned.back().get();
        node->m_LocalMatrix.SetTranslationPart(at);
        m_World->AddNode(node, 0);
        return node;
    }
    // Attached as the node registry attaches controllers (a node of its own when none is given).
    template <class C> C& Attach(C& c, INode* node = nullptr)
    {
        if (node == nullptr)
            node = NewNode();
        m_World->SetNodeController_Impl(0, node, &c, nullptr);
        m_Attached.push_back({&c, node});
        return c;
    }
    // Controllers of the test's own scope leave before they go.
    void Leave(INodeController& c)
    {
        for (size_t i = 0; i < m_Attached.size(); ++i)
            if (m_Attached[i].first == &c)
            {
                m_World->SetNodeController_Impl(0, m_Attached[i].second, nullptr, &c);
                m_Attached.erase(m_Attached.begin() + std::ptrdiff_t(i));
                return;
            }
    }
    // Every controller leaves and every node is removed; then, with fresh, a new world.
    void EndWorld(bool fresh = false)
    {
        while (!m_Attached.empty())
            Leave(*m_Attached.back().first);
        for (auto& node : m_Owned)
            m_World->RemoveNode(node.get());
        m_Owned.clear();
        if (fresh)
        {
            FreshWorld();
            ASSERT_TRUE(LoadRooms(BrushesPayload({})));
        }
    }
    // One hand-off with the frame time, then the pass it prepared (both on this thread).
    void Frame(float dt)
    {
        m_World->m_PhysicsFrameTime = dt;
        m_World->SyncPhysics();
        m_World->ProcessPhysics();
    }

    std::vector<std::pair<INodeController*, INode*>> m_Attached;
    std::vector<std::unique_ptr<INode>> m_Owned;
    test::TestBody m_Body;
    test::TestRagdoll m_Ragdoll, m_Ragdoll2, m_Ragdoll3;
    test::TestCloth m_Cloth;
    test::TestVehicle m_Vehicle;
    test::TestScript m_Script;
};

TEST_F(PhysicsPassTest, FramesGiveTheStepsOfTheCatchUpLoops)
{
    struct Case
    {
        const char* what;
        std::vector<float> frames;
        std::vector<int32_t> main, ragdoll; // steps of each frame's pass
    };
    const Case cases[] = {
        {"a 1 s frame is cut to 0.4 s; the ragdoll keeps almost a step for the next pass",
         {1.0f, 0.001f},
         {32, 0},
         {25, 1}},
        {"5 ms frames step the main world on the third", {0.005f, 0.005f, 0.005f}, {0, 0, 1}, {0, 0, 0}},
        {"a frame of exactly one step", {0.0125f}, {1}, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EndWorld(true);
        test::TestBody body;
        test::TestRagdoll ragdoll;
        Attach(body);
        Attach(ragdoll);
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            const int32_t mainBefore = body.m_Steps, ragdollBefore = ragdoll.m_Steps;
            Frame(c.frames[i]);
            EXPECT_EQ(body.m_Steps - mainBefore, c.main[i]) << "frame " << i;
            EXPECT_EQ(ragdoll.m_Steps - ragdollBefore, c.ragdoll[i]) << "frame " << i;
        }
        if (ragdoll.m_Steps > 0)
        {
            EXPECT_FLOAT_EQ(ragdoll.m_Step, 1.0f / 65.0f);
        }
        EXPECT_EQ(body.m_ContactTimes.size(), size_t(body.m_Steps)) << "contacts are built before every main step";
        Leave(body);
        Leave(ragdoll);
    }
}

TEST_F(PhysicsPassTest, EachWorldRunsOnlyWhenItExists)
{
    // No world at all: the accumulators fill, nothing steps.
    Frame(0.4f);
    EXPECT_EQ(m_World->m_WorldODE, nullptr);
    EXPECT_EQ(m_World->m_WorldODE_Ragdoll, nullptr);

    // The first vehicle makes the main and the vehicle worlds; the main world steps on the
    // vehicle's clock, an inactive vehicle is not stepped but the worlds are.
    test::TestVehicle idle;
    idle.m_Active = false;
    Attach(m_Vehicle);
    Attach(idle);
    ASSERT_NE(m_World->m_WorldODE, nullptr);
    ASSERT_NE(m_World->m_WorldODE_Vehicle, nullptr);
    EXPECT_EQ(m_World->m_WorldODE_Ragdoll, nullptr);
    Frame(0.4f);
    EXPECT_EQ(m_Vehicle.m_Dynamics, 32);
    EXPECT_EQ(m_Vehicle.m_Wheels, 32);
    EXPECT_EQ(idle.m_Dynamics, 0);
    EXPECT_EQ(m_World->m_NumActiveVehicles, 1);
    Leave(idle);
}

TEST_F(PhysicsPassTest, ARateOfZeroOrLessStepsNothingForItsWorldAndWarns)
{
    struct Case
    {
        ConVar* rate;
        float value;
    };
    const Case cases[] = {{&ph_fps, 0.0f},          {&ph_fps, -5.0f},        {&ph_ragdoll_fps, 0.0f},
                          {&ph_ragdoll_fps, -1.0f}, {&ph_cloth_fps, 0.0f},   {&ph_cloth_fps, -70.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.rate->GetName()) + " " + std::to_string(c.value));
        EndWorld(true);
        test::TestBody body;
        test::TestRagdoll ragdoll;
        test::TestCloth cloth;
        Attach(body);
        Attach(ragdoll);
        Attach(cloth);
        {
            RenderTest::LogLines log;
            FloatSetting bad(*c.rate, c.value);
            Frame(0.4f);
            Frame(0.4f);
            EXPECT_EQ(log.Count(std::string("WARNING: ") + c.rate->GetName()), 1) << "warned once, not every pass";
            EXPECT_EQ(body.m_Steps, c.rate == &ph_fps ? 0 : 64);
            EXPECT_EQ(ragdoll.m_Steps, c.rate == &ph_ragdoll_fps ? 0 : 51);
            EXPECT_EQ(cloth.m_SubSteps.empty(), c.rate == &ph_cloth_fps);
            EXPECT_EQ(cloth.m_EndPasses, 2) << "the cloths' end of pass still runs";
        }
        // Set right again, the world steps the next pass's time only: nothing missed is caught up.
        const int32_t before = body.m_Steps;
        Frame(0.4f);
        EXPECT_EQ(body.m_Steps - before, 32);
        Leave(body);
        Leave(ragdoll);
        Leave(cloth);
    }
}

TEST_F(PhysicsPassTest, ClothsSimulateExactlyTheHandedTime)
{
    test::TestCloth off, still;
    off.m_Disabled = true;
    still.SetClothFlags(TWorldClothController::CLOTH_NO_SIMULATION);
    Attach(m_Cloth);
    Attach(off);
    Attach(still);
    Frame(0.1f);
    ASSERT_EQ(m_Cloth.m_SubSteps.size(), 7u);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(m_Cloth.m_SubSteps[size_t(i)], 1.0f / 70.0f);
    EXPECT_NEAR(m_Cloth.m_SubSteps[6], 0.1 - 6.0 / 70.0, 1e-6);
    EXPECT_EQ(m_World->m_ClothSimTime, m_World->m_ClothTime);
    EXPECT_TRUE(off.m_SubSteps.empty());
    EXPECT_EQ(off.m_EndPasses, 0) << "a disabled cloth has no end of pass";
    EXPECT_TRUE(still.m_SubSteps.empty());
    EXPECT_EQ(still.m_EndPasses, 1);

    // Switched off, cloth time still advances and the pass still ends.
    ConVar* simulate = ConVar::Find("ph_simulate_clothes");
    ASSERT_NE(simulate, nullptr);
    simulate->SetBool(false);
    Frame(0.1f);
    simulate->SetBool(true);
    EXPECT_EQ(m_Cloth.m_SubSteps.size(), 7u);
    EXPECT_EQ(m_Cloth.m_EndPasses, 2);
    EXPECT_NEAR(m_World->m_ClothSimTime, 0.2, 1e-6);

    // A time that is no whole number of steps ends on a shorter sub-step.
    Frame(0.05f);
    ASSERT_EQ(m_Cloth.m_SubSteps.size(), 11u);
    EXPECT_FLOAT_EQ(m_Cloth.m_SubSteps[9], 1.0f / 70.0f);
    EXPECT_NEAR(m_Cloth.m_SubSteps[10], 0.05 - 3.0 / 70.0, 1e-6);
    EXPECT_EQ(m_World->m_ClothSimTime, m_World->m_ClothTime);
    Leave(off);
    Leave(still);
}

TEST(CollisionCandidateOrder, TheLargerChannelFirstThenTheSmallerCategoryOrTheLowerBox)
{
    const Box3 low{{0, 0, 0}, {1, 1, 1}}, high{{0, 4, 0}, {1, 5, 1}};
    struct Case
    {
        int32_t channelA, channelB;
        uint32_t categoryA, categoryB;
        bool aLower;
        bool aFirst;
    } cases[] = {
        {1, 0, 5, 1, false, true},  // the larger channel first
        {0, 1, 1, 5, true, false},  //
        {0, 0, 1, 2, false, true},  // both 0: the smaller category first, whatever the height
        {0, 0, 2, 1, true, false},  //
        {0, 0, 2, 2, true, false},  // both 0 and equal: neither first
        {2, 2, 9, 1, true, true},   // the same other channel: the lower box first
        {2, 2, 1, 9, false, false}, //
    };
    for (const Case& c : cases)
    {
        QTreeData a, b;
        a.m_DataChannel = c.channelA;
        b.m_DataChannel = c.channelB;
        a.m_Category = c.categoryA;
        b.m_Category = c.categoryB;
        a.m_WorldAABB = c.aLower ? &low : &high;
        b.m_WorldAABB = c.aLower ? &high : &low;
        EXPECT_EQ(CompareCollisionCandidates(&a, &b), c.aFirst)
            << c.channelA << " " << c.channelB << " " << c.categoryA << " " << c.categoryB;
    }
}

// A cloth whose box after the step is fixed.
class BoxedCloth : public test::TestCloth
{
public:
    void GetBounds(float out[6]) const override
    {
        const float box[6] = {48.0f, 1.0f, 29.0f, 52.0f, 6.0f, 33.0f};
        std::copy(box, box + 6, out);
    }
};

TEST_F(PhysicsPassTest, AClothOnAWorldModelGivesItsBoxToTheModelWhichIsPlacedAsMoved)
{
    EndWorld();
    FreshWorld();
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {50, 2, 30})})));
    TWorldModel* crate = BySaveId(1);
    ASSERT_NE(crate, nullptr);
    BoxedCloth cloth;
    Attach(cloth, crate);
    constexpr uint32_t kPlacedAsMoved = 0x8; // the state bit placement gives a moved model
    Frame(0.05f);                            // the first pass
    crate->m_TMState &= ~kPlacedAsMoved;
    Frame(0.05f); // whose results this hand-off takes over
    EXPECT_GE(cloth.m_AfterSteps, 1);
    EXPECT_EQ(crate->m_WorldBox.min, Vector3(48.0f, 1.0f, 29.0f));
    EXPECT_EQ(crate->m_WorldBox.max, Vector3(52.0f, 6.0f, 33.0f));
    EXPECT_NE(crate->m_TMState & kPlacedAsMoved, 0u) << "placed again as moved";
    Leave(cloth);
}

TEST_F(PhysicsPassTest, TheHandOffTakesOverResultsAndPreparesTheNextPass)
{
    test::TestBody off;
    off.m_Disabled = true;
    INode* bodyNode = NewNode();
    INode* scriptNode = NewNode();
    Attach(m_Body, bodyNode);
    Attach(off);
    Attach(m_Script, scriptNode);
    Attach(m_Ragdoll);

    Frame(0.05f);
    const int32_t firstPass = m_Body.m_Steps;
    EXPECT_GT(firstPass, 0);
    EXPECT_TRUE(m_Body.m_ResultSteps.empty()) << "no pass had simulated time before the first hand-off";
    EXPECT_TRUE(m_Script.m_Steps.empty()) << "no earlier frame time to advance the script by";
    EXPECT_EQ(m_Body.m_PreSteps, std::vector<float>{0.05f});
    EXPECT_TRUE(off.m_PreSteps.empty());
    EXPECT_EQ(m_Script.m_PreSteps, std::vector<float>{0.05f});
    EXPECT_EQ(m_World->GetNumActiveBodies(), 1);
    EXPECT_EQ(m_World->GetNumActiveRagdolls(), 1);

    Frame(0.02f);
    EXPECT_EQ(m_Body.m_ResultSteps, std::vector<float>{0.05f}) << "results of the pass with its own time";
    EXPECT_TRUE(off.m_ResultSteps.empty());
    EXPECT_EQ(bodyNode->m_Position.x, float(firstPass)) << "the pose recorded after the pass's last step";
    EXPECT_EQ(m_Script.m_Steps, std::vector<float>{0.05f}) << "scripts advance by the previous frame's time";
    EXPECT_EQ(scriptNode->m_Position, Vector3(0.05f, 2.0f, 3.0f));
    EXPECT_EQ(m_Ragdoll.m_Results, 1);
    EXPECT_EQ(m_World->m_PhysicsStepTime, 0.02f);

    // The worlds' settings follow the console at every preparation.
    FloatSetting gravity(ph_gravity, -50.0f);
    Frame(0.02f);
    float gx, gy, gz;
    m_World->m_WorldODE->GetGravity(gx, gy, gz);
    EXPECT_EQ(gy, -50.0f);
    m_World->m_WorldODE_Ragdoll->GetGravity(gx, gy, gz);
    EXPECT_EQ(gy, -50.0f);
    EXPECT_FLOAT_EQ(m_World->m_WorldODE_Ragdoll->GetCFM(), 1.5e-5f);
    Leave(off);
}

TEST_F(PhysicsPassTest, WaterZonesGiveTheFirstOverlappingZone)
{
    PhysicsWaterZone zones[2];
    zones[0].Box = Box3{{10.0f, -5.0f, 10.0f}, {20.0f, 3.0f, 20.0f}};
    zones[1].Box = Box3{{-5.0f, -5.0f, -5.0f}, {5.0f, 0.5f, 5.0f}};
    zones[1].A = 0.7f;
    zones[1].B = 0.2f;
    zones[1].Value = 1; // an ocean: its top moved by the waves
    m_World->m_PhysicsWaterZone = zones;
    m_World->m_NumPhysicsWaterZones = 2;
    Attach(m_Body);
    Frame(0.02f);
    EXPECT_TRUE(m_Body.m_Water.InWater);
    const Vector3 centre = (m_Body.m_Box.min + m_Body.m_Box.max) * 0.5f;
    const float wave = m_World->GetOcean().GetWaterHeight(centre, m_World->GetWorldTime());
    EXPECT_NE(wave, 0.0f);
    EXPECT_EQ(m_Body.m_Water.Level, 0.5f + wave);
    EXPECT_TRUE(m_Body.m_Water.Ocean);
    EXPECT_EQ(m_Body.m_Water.DensityFactor, 0.7f);
    EXPECT_EQ(m_Body.m_Water.Factor2, 0.2f);
    m_Body.m_Box = Box3{{30.0f, 0.0f, 30.0f}, {31.0f, 1.0f, 31.0f}};
    Frame(0.02f);
    EXPECT_FALSE(m_Body.m_Water.InWater);
    EXPECT_EQ(m_Body.m_Water.DensityFactor, 1.0f);
    m_World->m_PhysicsWaterZone = nullptr;
    m_World->m_NumPhysicsWaterZones = 0;
}

// Holds the physics thread inside its pass until released.
class BlockingCloth : public test::TestCloth
{
public:
    void Simulate(float s) override
    {
        m_Inside = true;
        while (!m_Release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        test::TestCloth::Simulate(s);
    }
    std::atomic<bool> m_Inside{false};
    std::atomic<bool> m_Release{false};
};

TEST_F(PhysicsPassTest, ABusyThreadGetsNoHandOffButQueuedMatricesAreApplied)
{
    EndWorld();
    FreshWorld();
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {50, 2, 30})})));
    TWorldModel* crate = BySaveId(1);
    ASSERT_NE(crate, nullptr);
    BlockingCloth cloth;
    Attach(cloth);
    m_World->StartPhysicsThread();

    m_World->SyncPhysicsThread(0.1f);
    while (!cloth.m_Inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    Matrix4 moved = Matrix4::IDENTITY;
    moved.SetTranslationPart(Vector3(60.0f, 2.0f, 30.0f));
    m_World->SetObjectMatrix(m_World->GetObjectHandle(crate), moved);
    m_World->SyncPhysicsThread(0.05f);
    m_World->SyncPhysicsThread(0.07f);
    EXPECT_EQ(m_World->GetPhysicsBusyCount(), 2);
    EXPECT_FLOAT_EQ(m_World->GetPhysicsBusyTime(), 0.12f);
    EXPECT_EQ(crate->GetWorldPosition().x, 60.0f) << "applied while the thread is busy";
    EXPECT_EQ(m_World->GetNumQueuedMatrices(), 1) << "and kept queued";
    EXPECT_EQ(m_World->m_PhysicsStepTime, 0.1f) << "nothing handed over";

    cloth.m_Release = true;
    m_World->SuspendThreads(2);
    m_World->SyncPhysicsThread(0.02f);
    EXPECT_EQ(m_World->GetPhysicsBusyCount(), 0);
    EXPECT_EQ(m_World->GetPhysicsBusyTime(), 0.0f);
    EXPECT_EQ(m_World->GetNumQueuedMatrices(), 0);
    EXPECT_EQ(m_World->m_PhysicsStepTime, 0.02f) << "the busy frames' time is not simulated";
    m_World->SuspendThreads(2);
    Leave(cloth);
}

TEST_F(PhysicsPassTest, AThreadThatFellBehindSuspendsTheLeastVisibleRagdoll)
{
    // Not model nodes: they count as drawn, so only those 100 units away or more are scored.
    m_Ragdoll3.m_Velocity = Vector3(10.0f, 0.0f, 0.0f); // fast: scores higher though farther
    Attach(m_Ragdoll, NewNode(Vector3(50.0f, 0.0f, 0.0f)));
    Attach(m_Ragdoll2, NewNode(Vector3(300.0f, 0.0f, 0.0f)));
    Attach(m_Ragdoll3, NewNode(Vector3(0.0f, 0.0f, 400.0f)));

    m_World->m_PhysicsBusyCount = 1;
    Frame(0.05f);
    EXPECT_FALSE(m_Ragdoll2.IsSuspended()) << "one missed hand-off sheds nothing";

    SeedRand(1234);
    const float r1 = float(Rand()) / float(VESK_RAND_MAX);
    const float r2 = float(Rand()) / float(VESK_RAND_MAX);
    SeedRand(1234);
    m_World->m_PhysicsBusyCount = 2;
    Frame(0.05f);
    EXPECT_FALSE(m_Ragdoll.IsSuspended()) << "drawn and near";
    EXPECT_FALSE(m_Ragdoll3.IsSuspended());
    ASSERT_TRUE(m_Ragdoll2.IsSuspended());
    EXPECT_FLOAT_EQ(m_Ragdoll2.GetSuspendTime(), 0.4f + 0.2f * (r1 - r2));
    EXPECT_EQ(m_Ragdoll2.m_Prepared.size(), 1u) << "a suspended ragdoll is not prepared";

    const float left = m_Ragdoll2.GetSuspendTime();
    Frame(0.05f);
    EXPECT_FLOAT_EQ(m_Ragdoll2.GetSuspendTime(), left - 0.05f) << "the timer runs by the pass time";
    EXPECT_EQ(m_Ragdoll2.m_Prepared.size(), 1u);
    for (int32_t i = 0; i < 20 && m_Ragdoll2.IsSuspended(); ++i)
        Frame(0.05f);
    EXPECT_FALSE(m_Ragdoll2.IsSuspended());
    const size_t prepared = m_Ragdoll2.m_Prepared.size();
    Frame(0.05f);
    EXPECT_EQ(m_Ragdoll2.m_Prepared.size(), prepared + 1);
}

// The owner of a plain node that makes its body when the world wakes the node and lets it go
// when the world puts it to sleep, as an item does.
class BodyOwner : public IPhysicsCallback
{
public:
    bool ActivatePhysics() override
    {
        ++activations;
        node->m_PhysicsController = body;
        return true;
    }
    void DeactivatePhysics() override
    {
        ++deactivations;
        node->m_PhysicsController = nullptr;
    }
    INode* node = nullptr;
    INodeController* body = nullptr;
    int activations = 0;
    int deactivations = 0;
};

TEST_F(PhysicsPassTest, ANodeWithoutBodyIsWokenThroughItsOwnerAndGetsTheWaitingPush)
{
    test::TestBody body;
    BodyOwner owner;
    INode* item = NewNode();
    owner.node = item;
    owner.body = &body;
    item->m_PhysicsCallback = &owner;
    INode* plain = NewNode(); // nobody makes its physics: waking it does nothing

    const uint16_t push = m_World->AddNodePhysicsInit(0, Vector3(1, 2, 3), Vector3(0, 0, 0), 50.0f, 7.0f);
    m_World->MarkNodeFramePhysics(item, INode::FRAME_PHYSICS_ACTIVATE, push);
    m_World->MarkNodeFramePhysics(plain, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    Frame(0.02f);
    EXPECT_EQ(owner.activations, 1);
    EXPECT_EQ(item->m_PhysicsController, &body);
    ASSERT_EQ(body.m_Explosions.size(), 1u) << "the push waited for the body";
    EXPECT_EQ(body.m_Explosions[0], Vector3(7.0f, 50.0f, 1.0f));
    EXPECT_EQ(plain->m_PhysicsController, nullptr);

    // Woken again with its body: the body is enabled, the owner is not asked.
    body.m_Disabled = true;
    m_World->MarkNodeFramePhysics(item, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    Frame(0.02f);
    EXPECT_EQ(owner.activations, 1);
    EXPECT_FALSE(body.IsDisabled());

    // A sleeping standard controller wakes through its own callback, the owner not asked.
    NodePhysicsController std;
    std.m_Flags |= NodePhysicsFlags::SimulateDisabled;
    item->m_PhysicsController = &std;
    m_World->MarkNodeFramePhysics(item, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    Frame(0.02f);
    EXPECT_EQ(std.m_Flags & NodePhysicsFlags::SimulateDisabled, 0u);
    EXPECT_EQ(owner.activations, 1);
    item->m_PhysicsController = &body;

    m_World->MarkNodeFramePhysics(item, INode::FRAME_PHYSICS_DEACTIVATE, 0xFFFF);
    Frame(0.02f);
    EXPECT_EQ(owner.deactivations, 1);
    EXPECT_EQ(item->m_PhysicsController, nullptr);
    item->m_PhysicsCallback = nullptr;
}

// A node the last frame marked for sleep is put to sleep by the shutdown, which no hand-off
// follows.
TEST_F(PhysicsPassTest, ShutdownPutsToSleepTheNodesLeftMarkedForIt)
{
    test::TestBody body;
    BodyOwner owner;
    INode* item = NewNode();
    owner.node = item;
    owner.body = &body;
    item->m_PhysicsCallback = &owner;
    INode* waking = NewNode();
    waking->m_PhysicsCallback = &owner;
    m_World->MarkNodeFramePhysics(item, INode::FRAME_PHYSICS_DEACTIVATE, 0xFFFF);
    m_World->MarkNodeFramePhysics(waking, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    m_World->Shutdown();
    EXPECT_EQ(owner.deactivations, 1);
    EXPECT_EQ(owner.activations, 0) << "nothing is woken at the end";
    m_Owned.clear(); // let go by the shutdown
}

TEST_F(PhysicsPassTest, TheFrameListActivatesAndIsEmptiedAtTheHandOff)
{
    test::TestBody sleeping;
    sleeping.m_Disabled = true;
    INode* a = NewNode();
    INode* b = NewNode();
    Attach(sleeping, a);
    a->m_PhysicsController = &sleeping;

    m_World->MarkNodeFramePhysics(a, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    m_World->MarkNodeFramePhysics(a, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    m_World->MarkNodeFramePhysics(b, INode::FRAME_PHYSICS_DEACTIVATE, 0xFFFF);
    EXPECT_EQ(m_World->m_FramePhysicsHead, a);
    EXPECT_EQ(a->m_NextFramePhysics, b) << "listed once";
    EXPECT_EQ(m_World->m_FramePhysicsTail, b);
    EXPECT_EQ(a->m_FramePhysicsFlags, INode::FRAME_PHYSICS_ATLIST | INode::FRAME_PHYSICS_ACTIVATE);

    for (int32_t i = 0; i < TerrainWorld::MAX_NODE_PHYSICS_INIT; ++i)
        EXPECT_NE(m_World->AddNodePhysicsInit(1, Vector3(0, 0, 0), Vector3(0, 1, 0), 0.0f, 0.0f), 0xFFFF);
    EXPECT_EQ(m_World->AddNodePhysicsInit(1, Vector3(0, 0, 0), Vector3(0, 1, 0), 0.0f, 0.0f), 0xFFFF)
        << "the 65th record is not kept";

    Frame(0.02f);
    EXPECT_FALSE(sleeping.IsDisabled()) << "woken by the list";
    EXPECT_TRUE(sleeping.m_Impulses.empty()) << "a node that had its controller gets no deferred operation";
    EXPECT_EQ(m_World->m_FramePhysicsHead, nullptr);
    EXPECT_EQ(a->m_FramePhysicsFlags, 0);
    EXPECT_EQ(b->m_FramePhysicsFlags, 0);
    EXPECT_EQ(m_World->m_NumNodePhysicsInit, 0);
    a->m_PhysicsController = nullptr;
    Leave(sleeping);
}

// A body that leaves its room in a pass is in its new room when the hand-off prepares the next
// pass, which gathers its candidates from that room before the world's update places the node
// again: left in the room it left, a body out through a wall or far in one long step found none
// of the ground at its new place and fell through it.
TEST_F(PhysicsPassTest, ABodyThatLeftItsRoomGathersFromItsNewRoomInTheNextPass)
{
    class Mover : public test::TestBody
    {
    public:
        void RecordPose() override { m_Pose.SetTranslationPart(m_Target); }
        Vector3 m_Target{0.0f, 0.0f, 0.0f};
    };
    VmfNode node;
    ASSERT_TRUE(AddCrateNode(node, Vector3(5.0f, 2.0f, 5.0f)));
    const TWorldNodeData* record = m_World->GetNodeData(&node);
    ASSERT_EQ(&m_World->m_VisAreas[0], record->Area);
    Mover mover;
    Attach(mover, &node);

    struct Case
    {
        Vector3 to;
        const VisibleArea* room;
        const char* what;
    };
    const Case cases[] = {
        {{40.0f, 2.0f, 5.0f}, nullptr, "out through the hall's wall: outdoors"},
        {{5.0f, 2.0f, 15.0f}, &m_World->m_VisAreas[1], "from outdoors into the cellar"},
        {{5.0f, 2.0f, 5.0f}, &m_World->m_VisAreas[0], "through the cellar's wall into the hall"},
    };
    for (const Case& c : cases)
    {
        mover.m_Target = c.to;
        Frame(0.05f); // the pass moves the body
        Frame(0.05f); // the hand-off applies its pose and prepares the next pass
        EXPECT_EQ(c.room, record->Area) << c.what;
        EXPECT_EQ(c.to, node.m_Position) << c.what;
    }
    Leave(mover);
    m_World->RemoveNode(&node);
}

} // namespace
} // namespace Vesk
