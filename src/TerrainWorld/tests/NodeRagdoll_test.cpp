// The ragdoll base, through a ragdoll of box bones: collisions limited to the room left, the
// virtual disable's timer, water, forgetting nodes, the shared save record, and the world's
// physics pass driving the ragdoll through its pass part.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/MSpace.h"
#include "Core/RootServer.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeControllerStatics.h"
#include "TerrainWorld/NodeRagdollController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/VmfNode.h"
#include "tests/support/FatalTrap.h"
#include "tests/support/LogLines.h"
#include "ControlledNodeFixture.h"
#include "BoxRagdoll.h"

namespace Vesk
{
namespace
{

using kavrel::ai::test::MemoryLoad;
using kavrel::ai::test::MemorySave;
using test::BoxRagdoll;
using test::Slab;

// Adds nothing to the interface: the tests use a listener purely as an address to save, register
// and find again.
class Listener : public IMessageListener
{
};

// Expects the physics manager to exist already and asserts it instead of creating one. The load
// buffer is shared with whatever ran before, so the fixture creates it when it is absent and
// disposes of it only in that case.
class NodeRagdollTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before the test bodies because several of them call Collide directly, with no world
        // set up first.
        InitCollisionTables();
        ASSERT_NE(TPhysicsManager::m_Sg, nullptr);
        // The loader's table of saved ids lives in the load buffer.
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(1u << 20);
            m_OwnsLoadBuffer = true;
        }
    }
    void TearDown() override
    {
        // Must come before the Dispose below, since the table lives in that buffer. It also
        // matters when the buffer is kept: one test registers the address of a local Listener
        // under id 1, and a later lookup would otherwise find a destroyed object.
        ILoad::ClearPointers();
        if (m_OwnsLoadBuffer)
            LoadBuffer::Dispose();
    }
    // True only if SetUp created the buffer, so that TearDown leaves a buffer made elsewhere
    // alone.
    bool m_OwnsLoadBuffer = false;
};

TEST_F(NodeRagdollTest, StartsDisabledAsKindThreeWithItsOwnMaterial)
{
    BoxRagdoll r;
    EXPECT_EQ(r.GetClassID(), 3);
    EXPECT_TRUE(r.IsDisabled());
    EXPECT_FALSE(r.HasCollision());
    EXPECT_EQ(r.GetMaterial(), &r.GetOwnMaterial());
    const PhysicsMaterialParams& m = r.GetOwnMaterial();
    const float words[] = {m.Density, m.SoftErp, m.Bounce, m.Friction, m.BounceVelocity, m.Aero, m.WaterFactor,
                           m.WaterViscosity};
    // Same order as the fields listed in words; a mismatch prints the index, so 3 means Friction.
    const float expected[] = {0.48f, 0.25f, 0.1f, 2.5f, 5.0f, 0.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < std::size(words); ++i)
        EXPECT_FLOAT_EQ(words[i], expected[i]) << i;
    EXPECT_EQ(m.SoundTag, nullptr);
    EXPECT_EQ(m.Owner, nullptr);

    PhysicsMaterialParams other = m;
    other.Friction = 9.0f;
    // The values are copied into the ragdoll's own material: Friction reads 9 there, and the pass
    // part still returns that same object, not the address of the local.
    r.SetMaterial(&other);
    EXPECT_FLOAT_EQ(r.GetOwnMaterial().Friction, 9.0f);
    EXPECT_EQ(r.GetPassPart().GetMaterial(), &r.GetOwnMaterial());
    {
        // The trap is scoped to the one call expected to be fatal. The check after the block shows
        // that the null was refused before the stored material changed.
        test::FatalTrap trap;
        EXPECT_FATAL(r.SetMaterial(nullptr), "m != NULL");
    }
    EXPECT_FLOAT_EQ(r.GetOwnMaterial().Friction, 9.0f);

    EXPECT_EQ(TWorldSimController::From(&r), &r.GetPassPart());
    EXPECT_EQ(r.GetPassPart().GetClassID(), 3);
    TWorldSimController::From(&r)->ApplyExplosion(Vector3(1.0f, 0.0f, 0.0f), 4.0f, 50.0f);
    // The expected 5 matches the point's x of 1 plus the 4 passed second, so one number covers
    // both arguments; y carries the 50.
    EXPECT_FLOAT_EQ(r.m_Radial.x, 5.0f) << "the pass's explosion reaches the ragdoll";
    EXPECT_FLOAT_EQ(r.m_Radial.y, 50.0f);
}

TEST_F(NodeRagdollTest, CollideFillsTheRoomLeftBodyByBody)
{
    Slab slab;
    BoxRagdoll probe;
    probe.AddBone(Vector3(0.0f, 0.4f, 0.0f), Vector3(1.0f, 1.0f, 1.0f));
    CollisionContact scratch[16];
    // The number of contacts for one box is measured, not assumed, and the limits below are built
    // from it. The probe's bone has the same place and size as the first bone of r.
    const int32_t first = probe.Collide(&slab.object, 16, scratch);
    ASSERT_GE(first, 2) << "a resting box touches the slab at several points";

    BoxRagdoll r;
    r.AddBone(Vector3(0.0f, 0.4f, 0.0f), Vector3(1.0f, 1.0f, 1.0f));
    // Five units along x from the first bone, so a contact's x below or above 2.5 tells which body
    // made it.
    r.AddBone(Vector3(5.0f, 0.4f, 0.0f), Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(r.Collide(&slab.object, 16, scratch), 2 * first);

    // One place left: the second body gets a limit of 1.
    CollisionContact contacts[16];
    // A marker position that no real contact here can have, so a slot that Collide did not write
    // is recognisable. If first were 4, the limit would be 5: slots 0 to 3 belong to the first
    // body, slot 4 to the second, and slot 5 must still read -100.
    for (CollisionContact& c : contacts)
        c.position = Vector3(-100.0f, -100.0f, -100.0f);
    EXPECT_EQ(r.Collide(&slab.object, first + 1, contacts), first + 1);
    for (int32_t i = 0; i < first; ++i)
        EXPECT_LT(contacts[i].position.x, 2.5f) << "the first body's contacts come first";
    EXPECT_GT(contacts[first].position.x, 2.5f) << "then the second body's";
    EXPECT_FLOAT_EQ(contacts[first + 1].position.x, -100.0f) << "nothing beyond the limit";
    EXPECT_EQ(contacts[0].body1, static_cast<void*>(&slab.body));
    EXPECT_EQ(contacts[0].body2, nullptr);

    // A full buffer asks the second body for nothing; bad arguments give nothing.
    EXPECT_EQ(r.Collide(&slab.object, first, contacts), first);
    EXPECT_EQ(r.Collide(nullptr, 4, contacts), 0);
    EXPECT_EQ(r.Collide(&slab.object, 0, contacts), 0);
    // The pass part reaches the same bones, so it must give the same total as asking the ragdoll
    // itself.
    EXPECT_EQ(r.GetPassPart().Collide(&slab.object, 16, scratch), 2 * first);
}

TEST_F(NodeRagdollTest, VirtualDisableRunsOutExactlyOnTheStepThatEmptiesTheTimer)
{
    BoxRagdoll r;
    r.VirtualDisable(2.0f);
    EXPECT_FALSE(r.IsVirtuallyDisabled()) << "a disabled ragdoll is left alone";
    EXPECT_FLOAT_EQ(r.GetDisableTimer(), 0.0f);
    EXPECT_EQ(r.m_Disables, 0);

    r.Enable(true);
    r.VirtualDisable(2.0f);
    EXPECT_TRUE(r.IsVirtuallyDisabled());
    EXPECT_TRUE(r.IsDisabled());
    EXPECT_EQ(r.m_Disables, 1);
    // 2.0 - 1.5 leaves 0.5, and the next update takes exactly that, so the timer reaches zero
    // without going below it. These values are exact in binary, so rounding cannot hide an
    // off-by-one-step comparison. The enable count goes from 1, the explicit Enable, to 2 when the
    // timer empties.
    r.UpdateVirtualDisable(1.5f);
    EXPECT_TRUE(r.IsVirtuallyDisabled());
    EXPECT_EQ(r.m_Enables, 1);
    r.UpdateVirtualDisable(0.5f);
    EXPECT_FALSE(r.IsVirtuallyDisabled());
    EXPECT_FALSE(r.IsDisabled());
    EXPECT_EQ(r.m_Enables, 2);
    EXPECT_FLOAT_EQ(r.GetDisableTimer(), 0.0f);
    r.UpdateVirtualDisable(1.0f);
    EXPECT_EQ(r.m_Enables, 2) << "nothing more once it runs out";

    // Once disabled by it, a second request finds the ragdoll disabled and changes nothing...
    r.VirtualDisable(1.0f);
    r.VirtualDisable(3.0f);
    EXPECT_EQ(r.m_Disables, 2);
    EXPECT_FLOAT_EQ(r.GetDisableTimer(), 1.0f);
    // ...unless the ragdoll stays enabled while its bodies sleep: then it only restarts the timer.
    BoxRagdoll sleeper;
    // The disable is still counted, but the ragdoll goes on reporting itself enabled, so the
    // second request gets past the check that stopped it above. The timer is then replaced, giving
    // 3 and not 1 + 3, with no second disable.
    sleeper.m_DisableClearsFlag = false;
    sleeper.Enable(true);
    sleeper.VirtualDisable(1.0f);
    sleeper.VirtualDisable(3.0f);
    EXPECT_EQ(sleeper.m_Disables, 1);
    EXPECT_FLOAT_EQ(sleeper.GetDisableTimer(), 3.0f);

    // The awake time grows while enabled only; the colliders are updated either way.
    BoxRagdoll a;
    // Still disabled here, so this 0.5 is not added and the total ends at 0.25, while the collider
    // update is counted in both calls.
    a.UpdateAwakeTime(0.5f);
    a.Enable(true);
    a.UpdateAwakeTime(0.25f);
    EXPECT_FLOAT_EQ(a.GetAwakeTime(), 0.25f);
    EXPECT_EQ(a.m_ColliderUpdates, 2);
}

TEST_F(NodeRagdollTest, WaterStateKeepsItsRecordWhenTheRagdollLeavesTheWater)
{
    const MSpace* memory = TPhysicsManager::m_Sg->GetMemorySpace();
    ASSERT_NE(memory, nullptr);
    // The baseline is taken before the inner scope, whose end destroys the ragdoll; comparing
    // afterwards shows that its destructor returns the water record.
    const uint32_t before = memory->GetAllocated();
    {
        BoxRagdoll r;
        r.SetWaterState(true, 1.0f, false, 1.0f, 1.0f);
        EXPECT_GT(memory->GetAllocated(), before);
    }
    EXPECT_EQ(memory->GetAllocated(), before) << "the record goes with the ragdoll";

    BoxRagdoll r;
    // No water state has been set yet, so the update must return without passing time on.
    r.UpdateWater(1.0f);
    EXPECT_FLOAT_EQ(r.m_WaterTime, 0.0f);
    r.SetWaterState(true, 5.0f, true, 2.0f, 3.0f);
    ASSERT_NE(r.Water(), nullptr);
    EXPECT_TRUE(r.IsInWater());
    EXPECT_EQ(r.GetFlags() & NodeRagdollController::F_SPECIAL_WATER, NodeRagdollController::F_SPECIAL_WATER);
    EXPECT_FLOAT_EQ(r.Water()->SurfaceHeight, 5.0f);
    // Not one of the arguments: 0.8 is the factor a record starts with.
    EXPECT_FLOAT_EQ(r.Water()->Factor, 0.8f);
    EXPECT_FLOAT_EQ(r.Water()->VolumeFactor1, 2.0f);
    EXPECT_FLOAT_EQ(r.Water()->VolumeFactor2, 3.0f);
    r.UpdateWater(0.5f);
    EXPECT_FLOAT_EQ(r.m_WaterTime, 0.5f);

    // Moved off the starting 0.8 so that the next call shows whether it resets the factor. Staying
    // in the water keeps 0.3, yet the height and the special-water bit are still taken from the
    // new arguments.
    r.Water()->Factor = 0.3f;
    r.SetWaterState(true, 6.0f, false, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(r.Water()->Factor, 0.3f) << "a record in use keeps its factor";
    EXPECT_EQ(r.GetFlags() & NodeRagdollController::F_SPECIAL_WATER, 0u);

    // Leaving the water must keep this same record, put its factor back to 0.8 and ignore the
    // height of 0 passed in, so 6 from the previous call remains.
    const NodeRagdollController::WaterState* record = r.Water();
    r.SetWaterState(false, 0.0f, false, 1.0f, 1.0f);
    EXPECT_FALSE(r.IsInWater());
    EXPECT_EQ(r.Water(), record);
    EXPECT_FLOAT_EQ(r.Water()->Factor, 0.8f);
    EXPECT_FLOAT_EQ(r.Water()->SurfaceHeight, 6.0f);
}

TEST_F(NodeRagdollTest, TransformsAndForgottenNodes)
{
    BoxRagdoll r;
    Matrix4 m;
    Quaternion q(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    q.ToMatrix(m);
    m.SetTranslationPart(Vector3(1.0f, 2.0f, 3.0f));
    r.SetTransform(m);
    EXPECT_FLOAT_EQ(r.GetRagdollPosition().y, 2.0f);
    // Squared because q and -q are the same rotation, so the sign of y may differ after going
    // through the matrix; 0.7071 squared is 0.5.
    EXPECT_NEAR(r.GetRagdollOrientation().y * r.GetRagdollOrientation().y, 0.5f, 1e-5f);
    r.SetPosition(Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_FLOAT_EQ(r.GetRagdollTransform().GetTranslation().z, 6.0f);
    EXPECT_FLOAT_EQ(r.GetRagdollPosition().x, 4.0f);
    r.ApplyPose(m);
    EXPECT_FLOAT_EQ(r.GetRagdollPosition().x, 1.0f);

    INode controlled, other, third;
    r.SetNode(&controlled);
    EXPECT_EQ(r.GetPassPart().GetNode(), &controlled);
    RagdollNodeReferences& refs = r.GetNodeReferences();
    // The first argument picks the list. Lists 0 to 2 exist and 3 is refused, and the same node
    // may stand in more than one list.
    EXPECT_TRUE(refs.Add(0, &other));
    EXPECT_TRUE(refs.Add(0, &third));
    EXPECT_TRUE(refs.Add(2, &other));
    EXPECT_FALSE(refs.Add(3, &other));
    // A list holds eight.
    INode more[RagdollNodeReferences::LIST_SIZE];
    for (INode& n : more)
        EXPECT_TRUE(refs.Add(1, &n));
    EXPECT_FALSE(refs.Add(1, &third)) << "the ninth";
    EXPECT_EQ(refs.GetCount(1), RagdollNodeReferences::LIST_SIZE);
    // Remove takes no list index: it looks the node up itself, and list 1 is empty once all eight
    // are gone.
    for (INode& n : more)
        refs.Remove(&n);
    EXPECT_EQ(refs.GetCount(1), 0);
    // Drops the node from lists 0 and 2 together and leaves the controlled node alone. The gap in
    // list 0 is closed, so third moves to slot 0.
    r.ForgetNode(&other);
    EXPECT_EQ(r.GetNode(), &controlled);
    EXPECT_EQ(refs.GetCount(0), 1);
    EXPECT_EQ(refs.Nodes[0][0], &third);
    EXPECT_EQ(refs.GetCount(2), 0);
    // Forgetting through the pass part clears the ragdoll's own node too, so neither side keeps
    // the pointer.
    r.GetPassPart().ForgetNode(&controlled);
    EXPECT_EQ(r.GetNode(), nullptr);
    EXPECT_EQ(r.GetPassPart().GetNode(), nullptr);
}

// A ragdoll with every saved value set.
void Fill(BoxRagdoll& r, IMessageListener* listener)
{
    Matrix4 m = Matrix4::IDENTITY;
    m.SetTranslationPart(Vector3(7.0f, 8.0f, 9.0f));
    r.SetTransform(m);
    r.Enable(true);
    r.SetCollisionListener(listener, 2500.0f);
    r.AddBone(Vector3(1.0f, 2.0f, 3.0f), Vector3(1.0f, 1.0f, 1.0f));
}

TEST_F(NodeRagdollTest, SaveLoadSaveGivesTheSameBytesAndFindsTheListener)
{
    Listener listener;
    BoxRagdoll a;
    Fill(a, &listener);
    MemorySave first;
    ASSERT_TRUE(a.Save(first));
    ASSERT_EQ(first.bytes.size(), size_t(NodeRagdollController::SAVE_SIZE));
#ifdef VESK_FUZZ_SEED_DIR
    kavrel::ai::test::WriteFuzzSeed("ragdoll_state", {}, first.bytes);
#endif

    // Id 1 is what the saved listener pointer is looked up by; the next test leaves it
    // unregistered and gets the warning with 0x1.
    ILoad::RegisterPointer(&listener, 1);
    BoxRagdoll b;
    MemoryLoad load(first.bytes);
    ASSERT_TRUE(b.Load(load));
    EXPECT_EQ(b.GetCollisionListener(), &listener);
    EXPECT_FLOAT_EQ(b.GetCollisionThreshold(), 2500.0f);
    EXPECT_TRUE(b.IsLoadState());
    EXPECT_FALSE(b.IsDisabled());
    EXPECT_FLOAT_EQ(b.GetBox().max.z, 8.0f);
    EXPECT_FLOAT_EQ(b.GetRagdollPosition().y, 8.0f);

    // The loaded flag is saved too: a second round trip changes nothing more.
    MemorySave second;
    ASSERT_TRUE(b.Save(second));
    BoxRagdoll c;
    MemoryLoad again(second.bytes);
    ASSERT_TRUE(c.Load(again));
    MemorySave third;
    ASSERT_TRUE(c.Save(third));
    EXPECT_EQ(second.bytes, third.bytes);
    // Loading sets F_LOADED, so the second record differs from the first in that bit of byte 92.
    // Setting it by hand lets the whole records be compared, which proves that nothing else
    // changed.
    first.bytes[92] |= NodeRagdollController::F_LOADED;
    EXPECT_EQ(first.bytes, second.bytes);

    MemorySave failing;
    failing.failAfter = 100;
    EXPECT_FALSE(a.Save(failing));
}

TEST_F(NodeRagdollTest, AnUnknownListenerIsDroppedWithAWarning)
{
    Listener listener;
    BoxRagdoll a;
    Fill(a, &listener);
    MemorySave save;
    ASSERT_TRUE(a.Save(save));
    test::LogLines log;
    BoxRagdoll b;
    MemoryLoad load(save.bytes);
    // A listener that cannot be found is not a failed load: the call succeeds and the pointer is
    // left null.
    EXPECT_TRUE(b.Load(load));
    EXPECT_EQ(b.GetCollisionListener(), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to find ragdoll collision listener pointer (0x1)"));
}

TEST_F(NodeRagdollTest, AShortRecordChangesNothing)
{
    Listener listener;
    BoxRagdoll a;
    Fill(a, &listener);
    MemorySave save;
    ASSERT_TRUE(a.Save(save));
    // Nothing at all, a cut that stops short of the flags byte at 92, and a record missing just
    // its last byte. The last case requires Load to have the full record before it applies a
    // value, since the ragdoll must still hold its defaults.
    for (size_t cut : {size_t(0), size_t(91), save.bytes.size() - 1})
    {
        std::vector<uint8_t> bytes(save.bytes.begin(), save.bytes.begin() + std::ptrdiff_t(cut));
        BoxRagdoll b;
        MemoryLoad load(bytes);
        EXPECT_FALSE(b.Load(load)) << cut;
        EXPECT_EQ(b.GetFlags(), 0u) << cut;
        EXPECT_FLOAT_EQ(b.GetRagdollPosition().x, 0.0f) << cut;
        EXPECT_FLOAT_EQ(b.GetCollisionThreshold(), 0.0f) << cut;
    }
}

TEST(NodeControllerStatics, TheRagdollBoneCountVariableIsAnIntegerOfFour)
{
    EXPECT_EQ(ph_rdollbc.GetInt(), 4);
    EXPECT_EQ(ConVar::Find("ph_rdollbc"), &ph_rdollbc);
}

// ---- In the world's physics pass ----

class RagdollPassTest : public test::ControlledNodeTest<BoxRagdoll>
{
protected:
    // Two bones resting 0.05 deep in the floor (its top at y = 1), on a model node in the hall.
    BoxRagdoll& MakeRagdoll()
    {
        // Each box has a side of 1, so its underside is at 1.45 - 0.5 = 0.95, below the floor's
        // top. Attach takes ownership and hands back the reference the tests use.
        auto r = std::make_unique<BoxRagdoll>();
        r->AddBone(Vector3(3.0f, 1.45f, 5.0f), Vector3(1.0f, 1.0f, 1.0f));
        r->AddBone(Vector3(6.0f, 1.45f, 5.0f), Vector3(1.0f, 1.0f, 1.0f));
        r->Enable(true);
        r->UseTemplate(TPhysicsManager::m_Sg->GetTemplate(1));
        return Attach(std::move(r), Vector3(4.5f, 2.0f, 5.0f), Vector3(0.5f, 0.5f, 0.5f));
    }
    void Prepare()
    {
        // Set before SyncPhysics, so that the pass has a nonzero frame time to step with.
        m_World->m_PhysicsFrameTime = 1.0f / 60.0f;
        m_World->SyncPhysics();
    }
};

TEST_F(RagdollPassTest, ThePassStepsTheRagdollAndJointsItsBodiesToTheFloor)
{
    Load({Floor()});
    BoxRagdoll& r = MakeRagdoll();
    ASSERT_EQ(r.m_Bones[0].Body.GetWorld(), m_World->m_WorldODE_Ragdoll);
    Prepare();
    EXPECT_EQ(m_World->GetNumActiveRagdolls(), 1);
    EXPECT_EQ(r.m_PreSteps, 1);
    ASSERT_EQ(r.m_Steps.size(), 1u);
    EXPECT_GT(r.GetAwakeTime(), 0.0f);
    EXPECT_EQ(r.m_ColliderUpdates, 1);
    EXPECT_FALSE(r.IsInWater());
    EXPECT_EQ(r.GetPassPart().GetCandidates().NumStaticModels, 1) << "the floor";

    m_World->BuildRagdollContacts(1.0f / 65.0f);
    EXPECT_GT(m_World->m_WorldODE_Ragdoll->GetNumContactJoints(), 0);
    // Removes the joints just counted, so they do not carry over into the second pass below.
    m_World->m_WorldODE_Ragdoll->ReleaseContactJoints();

    // Virtually disabled, it is prepared but not stepped.
    r.VirtualDisable(5.0f);
    // Enable does not end the virtual disable, so the ragdoll is enabled with its timer still
    // running. The pass must go by the timer: the pre-step count rises to 2, but the awake time
    // stands still and no ragdoll counts as active.
    r.Enable(true); // as the human ragdoll's wake-up would
    const float awake = r.GetAwakeTime();
    Prepare();
    EXPECT_EQ(r.m_PreSteps, 2);
    EXPECT_FLOAT_EQ(r.GetAwakeTime(), awake);
    EXPECT_EQ(m_World->GetNumActiveRagdolls(), 0);
}

} // namespace
} // namespace Vesk
