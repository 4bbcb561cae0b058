// The scripted-motion controller: velocities from its script, the contact check and the
// notifications, curves that stop or loop, the caps of target speeds, the pivot, and its saved
// state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Animation/AnimationTrack.h"
#include "TerrainWorld/NodePhysicsScriptController.h"
#include "UI/ConVar.h"
#include "World/INode.h"
#include "PhysicsTestSupport.h"

namespace Vesk
{
namespace
{

// Turns the callbacks into a string of words, so a test can compare which notifications came, how
// often and in what order. The other node and strength of the latest contact are kept beside it.
class Listener : public IPhysicsNotification
{
public:
    void OnPhysicsStarted(INode*, uintptr_t) override { m_Heard += "started "; }
    void OnPhysicsStopped(INode*, uintptr_t) override { m_Heard += "stopped "; }
    void OnPhysicsLocked(INode*, uintptr_t) override { m_Heard += "locked "; }
    void OnPhysicsUnlocked(INode*, uintptr_t) override { m_Heard += "unlocked "; }
    void OnPhysicsContact(INode*, uintptr_t) override { m_Heard += "contact "; }
    // Forwards to the plain contact callback, so one contact adds a single "contact " whichever of
    // the two is called.
    void OnPhysicsContactWith(INode* node, INode* other, float strength) override
    {
        m_Other = other;
        m_Strength = strength;
        OnPhysicsContact(node, 0);
    }
    INode* m_Other = nullptr;
    float m_Strength = 0.0f;
    // Hands over the words and empties the log, so each check sees only what came since the one
    // before. An empty result means nothing new was heard.
    std::string Take()
    {
        std::string s = m_Heard;
        m_Heard.clear();
        return s;
    }

private:
    std::string m_Heard;
};

// A linear track of points or rotations; each key is a time and its values.
AnimationTrack* Track(int32_t type, const std::vector<std::vector<float>>& keys)
{
    // The caller gets the reference and gives it up with Release, unless it hands the track to the
    // world's list.
    auto* t = new AnimationTrack();
    EXPECT_TRUE(t->SetInterpMode(ANIMATION_INTERP_LINEAR));
    EXPECT_TRUE(t->SetTrackType(type));
    t->SetKeyCount(int32_t(keys.size()));
    // Each row is copied as raw floats, time first, so its length must fit the track type: four
    // floats for a point, five for a rotation, whose scalar part comes last. There must be room
    // for the keys before GetKey can be written through.
    for (size_t i = 0; i < keys.size(); ++i)
        std::memcpy(t->GetKey(int32_t(i)), keys[i].data(), keys[i].size() * sizeof(float));
    t->SetNumKeys(int32_t(keys.size()));
    return t;
}

class ScriptControllerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The controllers hold plain pointers to the nodes and the listener, which are members of
        // this fixture. TearDown runs before members are destroyed, so the controllers go first.
        for (NodePhysicsScriptController* c : m_Controllers)
            test::Manager().DisposeController_Impl(c);
        test::Manager().FlushReleases();
    }
    NodePhysicsScriptController* Make(const Vector3& at)
    {
        m_Nodes.push_back(std::make_unique<INode>());
        // The pose is written before the controller gets its node, because a script starts from
        // the node's matrix.
        m_Nodes.back()->m_LocalMatrix.SetTranslationPart(at);
        auto* c = static_cast<NodePhysicsScriptController*>(
            test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_SCRIPT, 0, false));
        EXPECT_NE(c, nullptr);
        c->SetNode(m_Nodes.back().get());
        c->SetNotification(&m_Listener);
        m_Controllers.push_back(c);
        return c;
    }
    // One frame of the world's scripted-motion pass.
    static void Frame(NodePhysicsScriptController& c, float dt)
    {
        // The state is asked again before each stage, since a stage may end the script, as a
        // single curve does at its end. A stopped controller gets no Step from here, so tests that
        // want its last notification call Step themselves.
        if (!c.IsDisabled())
            c.Step(dt);
        if (!c.IsDisabled())
            c.PreStep(dt);
        if (!c.IsDisabled())
            c.BuildContacts(dt);
    }

    Listener m_Listener;
    std::vector<std::unique_ptr<INode>> m_Nodes;
    std::vector<NodePhysicsScriptController*> m_Controllers;
};

TEST_F(ScriptControllerTest, AConstantVelocityMovesTheBodyADtAStepUntilAContactFacesIt)
{
    NodePhysicsScriptController* c = Make(Vector3(0, 2, 0));
    EXPECT_EQ(c->GetClassID(), 7);
    EXPECT_TRUE(c->IsDisabled()) << "not started";
    MoveScript s{};
    s.Flags = MoveScript::F_USE_LINEAR_VELOCITY;
    s.LinearVelocity = Vector3(1, 0, 0);
    c->Start(&s);
    // Ten steps of 0.1 at 1 unit per second: x goes from 0 to 1.0, and the script's time to 1.0 as
    // well.
    for (int32_t i = 0; i < 10; ++i)
        Frame(*c, 0.1f);
    EXPECT_NEAR(c->GetPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(c->GetScriptTime(), 1.0f, 1e-5f);
    EXPECT_EQ(m_Listener.Take(), "started ");

    // A wall ahead: its normal faces the motion. The body stops, its time stands still, "locked"
    // is heard once.
    c->BeginContacts();
    // The normal (-1, 0, 0) against the velocity (1, 0, 0) gives a dot product of -1, so the
    // contact opposes the motion. It is added once and holds for all three frames, until
    // BeginContacts is called again.
    c->AddContact(Vector3(1.5f, 2, 0), Vector3(-1, 0, 0));
    for (int32_t i = 0; i < 3; ++i)
        Frame(*c, 0.1f);
    EXPECT_NEAR(c->GetPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(c->GetScriptTime(), 1.0f, 1e-5f);
    // The run time counts blocked frames too: 1.0 plus 3 x 0.1, while the script's time waits at
    // 1.0.
    EXPECT_NEAR(c->GetRunTime(), 1.3f, 1e-5f);
    Vector3 v;
    EXPECT_EQ(c->GetLinearVelocity(v).GetLength(), 0.0f);
    // Notifications are delivered by Step. One more call gives a repeated "locked" the chance to
    // appear, and none does.
    c->Step(0.1f);
    EXPECT_EQ(m_Listener.Take(), "locked ");
    // A contact beside the motion does not block; with the wall gone, "unlocked".
    c->BeginContacts();
    // This normal is at right angles to the velocity: the dot product is 0, which does not block.
    c->AddContact(Vector3(1, 1.5f, 0), Vector3(0, 1, 0));
    Frame(*c, 0.1f);
    c->Step(0.1f);
    EXPECT_EQ(m_Listener.Take(), "unlocked ");
    // One free step of 0.1 at 1 unit per second after the stop at 1.0.
    EXPECT_NEAR(c->GetPosition().x, 1.1f, 1e-5f);
    // Too short a step does nothing and keeps the notifications.
    c->Stop();
    c->Step(1e-7f);
    EXPECT_EQ(m_Listener.Take(), "");
    // The script is already stopped, yet a Step of normal length still delivers what was pending.
    c->Step(0.1f);
    EXPECT_EQ(m_Listener.Take(), "stopped ");
}

TEST_F(ScriptControllerTest, ASingleCurveStopsAtItsEndAndALoopingOneWraps)
{
    // Four units along x in one second. Both passes of the loop below use this one track.
    AnimationTrack* path = Track(ANIMTRACK_TYPE_POINT3, {{0, 0, 0, 0}, {1, 4, 0, 0}});
    for (bool loop : {false, true})
    {
        NodePhysicsScriptController* c = Make(Vector3(10, 0, 0));
        MoveScript s{};
        s.Flags = MoveScript::F_USE_POSITION_CURVE | MoveScript::F_RELATIVE_POSITION |
                  (loop ? uint32_t(MoveScript::F_LOOP_POSITION_CURVE) : 0u);
        s.PositionCurve = path;
        c->Start(&s);
        ASSERT_NE(c->GetPathOffset(), nullptr);
        EXPECT_EQ(c->GetPathOffset()[0], 10.0f) << "relative to where the body was";
        // 1.5 seconds on a curve of 1 second. The single curve ends at 10 + 4 = 14. The looping
        // one is half way through its second round, near 10 + 2 = 12, hence the limit of 13.
        for (int32_t i = 0; i < 15; ++i)
            Frame(*c, 0.1f);
        if (loop)
        {
            EXPECT_FALSE(c->IsDisabled()) << "a looping curve never stops";
            EXPECT_LT(c->GetPosition().x, 13.0f) << "it came round again";
        }
        else
        {
            EXPECT_TRUE(c->IsDisabled());
            EXPECT_NEAR(c->GetPosition().x, 14.0f, 1e-3f) << "at the curve's end";
            // Frame has skipped the controller since it stopped, so "stopped" is still pending and
            // needs this direct call.
            c->Step(0.1f);
            EXPECT_EQ(m_Listener.Take(), "started stopped ");
        }
    }
    m_Listener.Take();
    path->Release();
}

TEST_F(ScriptControllerTest, TargetSpeedsAreCapped)
{
    // A point 10 units away in a step of 0.01: 500, not 1000.
    AnimationTrack* path = Track(ANIMTRACK_TYPE_POINT3, {{0, 0, 0, 0}, {0.01f, 10, 0, 0}, {5, 10, 0, 0}});
    NodePhysicsScriptController* c = Make(Vector3(0, 0, 0));
    MoveScript s{};
    s.Flags = MoveScript::F_USE_POSITION_CURVE | MoveScript::F_RELATIVE_POSITION;
    s.PositionCurve = path;
    c->Start(&s);
    // PreStep alone works out the velocity from the curve, so the speed can be read without the
    // body having moved.
    c->PreStep(0.01f);
    Vector3 v;
    EXPECT_NEAR(c->GetLinearVelocity(v).GetLength(), 500.0f, 0.01f);

    // A quarter turn in a step of 0.005 asks for about 283 radians per second: it turns at 200.
    const float h = std::sqrt(0.5f);
    // The rotation (0, h, 0, h) is a quarter turn about y. The 283 is twice its vector part over
    // the step, 2 x 0.7071 / 0.005; the angle itself would give 314. Either is well above 200. The
    // last key repeats the turn at 5 seconds, so the curve does not end within the step.
    AnimationTrack* turn = Track(ANIMTRACK_TYPE_QUAT, {{0, 0, 0, 0, 1}, {0.005f, 0, h, 0, h}, {5, 0, h, 0, h}});
    NodePhysicsScriptController* r = Make(Vector3(0, 0, 0));
    MoveScript q{};
    q.Flags = MoveScript::F_USE_ROTATION_CURVE | MoveScript::F_RELATIVE_ROTATION;
    q.RotationCurve = turn;
    r->Start(&q);
    r->PreStep(0.005f);
    EXPECT_NEAR(r->GetAngularVelocity(v).GetLength(), 200.0f, 0.01f);
    EXPECT_GT(v.y, 0.0f) << "about the curve's axis";
    path->Release();
    turn->Release();
}

TEST_F(ScriptControllerTest, APivotStaysOnItsPointAndAnAxisKeepsTheTurn)
{
    NodePhysicsScriptController* c = Make(Vector3(3, 0, 0));
    MoveScript s{};
    s.Flags = MoveScript::F_USE_ANGULAR_VELOCITY | MoveScript::F_USE_PIVOT;
    // Turning about two axes at once moves the body along all three, so an error in any direction
    // would show.
    s.AngularVelocity = Vector3(0, 1.5f, 0.7f);
    s.Pivot = Vector3(0, 0, 0);
    c->Start(&s);
    for (int32_t i = 0; i < 50; ++i)
    {
        // 50 frames at about 1.66 radians per second make some 1.38 radians, or 79 degrees: enough
        // for a small error in each step to add up.
        Frame(*c, 1.0f / 60.0f);
        Matrix4 m;
        c->GetOrientation().ToMatrix(m);
        m.SetTranslationPart(c->GetPosition());
        // The body began 3 units along x from the pivot, so the pivot is the body's own point (-3,
        // 0, 0). Carried to the world by the current pose, that point must still be at the origin.
        EXPECT_NEAR(m.TransformPoint(Vector3(-3, 0, 0)).GetLength(), 0.0f, 1e-4f) << i;
    }
    NodePhysicsScriptController* d = Make(Vector3(0, 0, 0));
    MoveScript a{};
    a.Flags = MoveScript::F_USE_ANGULAR_VELOCITY | MoveScript::F_USE_AXIS;
    // Only the part along the axis is kept: (0.5, 2, 0) on (0, 1, 0) leaves (0, 2, 0).
    a.AngularVelocity = Vector3(0.5f, 2, 0);
    a.Axis = Vector3(0, 1, 0);
    d->Start(&a);
    d->PreStep(0.1f);
    Vector3 w;
    // The call also fills w, which the next check reads, so the order of the two matters.
    EXPECT_EQ(d->GetAngularVelocity(w).x, 0.0f);
    EXPECT_FLOAT_EQ(w.y, 2.0f);
}

TEST_F(ScriptControllerTest, EnablingRestartsAndARestoredTimeSurvivesOneStart)
{
    NodePhysicsScriptController* c = Make(Vector3(0, 0, 0));
    MoveScript s{};
    s.Flags = MoveScript::F_USE_LINEAR_VELOCITY;
    s.LinearVelocity = Vector3(0, 0, 2);
    c->Start(&s);
    Frame(*c, 0.5f);
    c->Enable(false);
    EXPECT_TRUE(c->IsDisabled()) << "paused";
    c->Enable(true);
    EXPECT_FALSE(c->IsDisabled());
    // Enabling after a pause and enabling after Stop are different things. After Stop the script
    // begins anew, which is why the node is moved first: the body has to appear at the node's new
    // place.
    c->Stop();
    m_Nodes[0]->m_LocalMatrix.SetTranslationPart(Vector3(5, 0, 0));
    c->Enable(true);
    EXPECT_EQ(c->GetPosition(), Vector3(5, 0, 0)) << "restarted from the node's pose";
    // Stop keeps the script, so Enable can start it again without being given one.
    EXPECT_EQ(c->GetScript().Flags, uint32_t(MoveScript::F_USE_LINEAR_VELOCITY));

    // Start without a script clears it.
    c->Start(nullptr);
    c->PreStep(0.1f);
    Vector3 v;
    EXPECT_EQ(c->GetLinearVelocity(v).GetLength(), 0.0f);
}

// Keeps a state that loads correctly as a seed file in a folder of its own. An existing folder is
// fine, and a file of the same name is overwritten.
void WriteScriptSeed(const std::vector<uint8_t>& blob, const char* name)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "script_state";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
}

// A registered template is used as it is and replaces an earlier private copy; any other record
// is copied. With a geometry the swept box is the geometry's bounds grown by 1.
TEST_F(ScriptControllerTest, RegisteredRecordsAreUsedOthersCopiedAndTheBoxFollowsTheGeometry)
{
    NodePhysicsScriptController* c = Make(Vector3(0, 0, 0));
    PhysicsMaterialParams material{1.0f, 0.2f, 0.3f, 1.0f, 1.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(10, 0, 0));
    TPhysicsManager::ShapeParams shape{};
    // The geometry and the template may both be null. The body stands at the matrix passed in, x
    // 10, and not at the node's place, the origin.
    ASSERT_TRUE(c->InitializeBody(&material, nullptr, nullptr, shape, at));
    Box3 box;
    c->GetSweptBox(0.0f, box);
    EXPECT_EQ(box.min, Vector3(9, -1, -1)) << "without a geometry: about the body";
    EXPECT_EQ(box.max, Vector3(11, 1, 1));

    // A registered record names its entry in the physics manager.
    TPhysicsManager::Template entry{};
    PhysicsTemplateParams registeredRecord{};
    // Owner is what tells the two records apart: this one points to an entry, while the loose one
    // below leaves it null.
    registeredRecord.Owner = &entry;
    PhysicsTemplateParams* registered = &registeredRecord;
    PhysicsTemplateParams loose{};
    CollisionGeomBox geometry;
    InitCollisionGeom(&geometry);
    shape.Size = Vector3(2, 4, 6);
    // The loose record comes first, so the controller holds a private copy when the registered one
    // arrives. That second call must drop the copy and clear its flag, or the flag would claim
    // ownership of a record belonging to someone else.
    ASSERT_TRUE(c->InitializeBody(&material, &geometry, &loose, shape, at));
    EXPECT_NE(c->GetState() & NodePhysicsScriptController::STATE_OWN_TEMPLATE, 0u);
    EXPECT_NE(c->GetTemplate(), &loose) << "a copy";
    EXPECT_NE(c->GetState() & NodePhysicsScriptController::STATE_OWN_MATERIAL, 0u);
    ASSERT_TRUE(c->InitializeBody(&material, &geometry, registered, shape, at));
    EXPECT_EQ(c->GetState() & NodePhysicsScriptController::STATE_OWN_TEMPLATE, 0u);
    EXPECT_EQ(c->GetTemplate(), registered);

    c->GetSweptBox(0.0f, box);
    Box3 bounds;
    CollisionObject* object = *c->GetCollisionSlot();
    ASSERT_NE(object, nullptr);
    // Asks the geometry directly, so the controller's box is compared with bounds it did not
    // compute itself.
    object->Geom->Ops->GetBounds(object, &bounds);
    // 12 is the body's x of 10 plus the full 2 of Size.x; the bounds must end nearer than that.
    EXPECT_LT(bounds.max.x, 12.0f) << "the geometry's bounds about the body at x 10";
    EXPECT_EQ(box.min, bounds.min - Vector3(1, 1, 1));
    EXPECT_EQ(box.max, bounds.max + Vector3(1, 1, 1));

    // The controllers' overlay is off until asked for.
    const ConVar* overlay = ConVar::Find("ph_draw_node_physics_script_controller");
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->GetBool());
}

TEST_F(ScriptControllerTest, TheSavedStateIsZeroFilledToItsSizeAndReadWithinIt)
{
    AnimationTrack* path = Track(ANIMTRACK_TYPE_POINT3, {{0, 0, 0, 0}, {4, 4, 0, 0}});
    NodePhysicsScriptController* c = Make(Vector3(1, 2, 3));
    MoveScript s{};
    // The curve is not relative to the body, so there is no path offset to save, though its room
    // in the blob remains.
    s.Flags = MoveScript::F_USE_POSITION_CURVE | MoveScript::F_USE_OCEAN;
    s.PositionCurve = path;
    c->Start(&s);
    // 72 bytes are 4 of part bits, 36 of ocean data, 4 of time and 28 for the path offset. The
    // size is the same whichever parts are present.
    EXPECT_EQ(c->GetStateSize(), 72) << "even without a path offset";
    EXPECT_EQ(c->GetPathOffset(), nullptr);
    for (int32_t i = 0; i < 5; ++i)
        Frame(*c, 0.1f);
    // Filled with a value other than zero, so a byte that SaveState leaves untouched is noticed
    // below.
    std::vector<uint8_t> blob(72, 0xCD);
    ASSERT_TRUE(c->SaveState(blob.data()));
    uint32_t bits;
    std::memcpy(&bits, blob.data(), 4);
    // Bit 1 marks the ocean data and bit 4 the time. The path offset's bit, 2, stays clear.
    EXPECT_EQ(bits, 1u | 4u);
    // Begins at byte 44, after the bits, the ocean data and the time, and runs over the 28 bytes
    // that are not used.
    for (size_t i = 4 + 36 + 4; i < blob.size(); ++i)
        EXPECT_EQ(blob[i], 0) << "byte " << i << " is not left as it was";
    WriteScriptSeed(blob, "ocean_curve");

    NodePhysicsScriptController* d = Make(Vector3(1, 2, 3));
    ASSERT_TRUE(d->LoadState(blob.data(), uint32_t(blob.size())));
    ASSERT_NE(d->GetOceanData(), nullptr);
    // The height of the first body when it started, y 2. It must come from the blob, as this
    // controller has not been started yet.
    EXPECT_EQ(d->GetOceanData()[0], 2.0f);
    d->Start(&s);
    // Five frames of 0.1 were run before saving. Start normally sets the time to 0; a restored
    // time is spared once, and the first start uses that up.
    EXPECT_NEAR(d->GetScriptTime(), 0.5f, 1e-5f) << "the restored time survives the first start";
    d->Start(&s);
    EXPECT_EQ(d->GetScriptTime(), 0.0f) << "but not a second one";

    // Parts that run past the blob, unknown parts and values that are not numbers are refused.
    NodePhysicsScriptController* e = Make(Vector3(0, 0, 0));
    // All three parts are announced in a blob of 20 bytes, but the bits and the ocean data alone
    // need 40.
    const uint32_t all = 7;
    std::vector<uint8_t> shortBlob(20, 0);
    std::memcpy(shortBlob.data(), &all, 4);
    std::vector<uint8_t> unknown(4, 0);
    // 8 lies outside the three known bits, 1, 2 and 4.
    unknown[0] = 8;
    // Four bytes of 0xFF read as a float are not a number. The length of 8 is right for the bits
    // and a time, so the value alone is the reason to refuse.
    std::vector<uint8_t> nan(8, 0xFF);
    const uint32_t timeOnly = 4;
    std::memcpy(nan.data(), &timeOnly, 4);
    for (const std::vector<uint8_t>* b : {&shortBlob, &unknown, &nan})
        EXPECT_FALSE(e->LoadState(b->data(), uint32_t(b->size())));
    // A refused blob must leave nothing behind: no ocean data and no mark that a time was
    // restored.
    EXPECT_EQ(e->GetOceanData(), nullptr);
    EXPECT_EQ(e->GetState() & NodePhysicsScriptController::STATE_TIME_RESTORED, 0u);
    m_Listener.Take();
    path->Release();
}

} // namespace
} // namespace Vesk

#include "FallingCrateFixture.h"

namespace Vesk
{
namespace
{

// Adds nothing to its base but a suite name; the loaded world and the lookup of nodes by save ID
// come from there.
class ScriptContactTest : public test::FallingCrateTest
{
};

TEST_F(ScriptContactTest, TheWorldsContactEventsReachAScriptedBodysListener)
{
    Load({Floor()});
    auto* c = static_cast<NodePhysicsScriptController*>(
        test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_SCRIPT, 0, false));
    Listener listener;
    c->SetNotification(&listener);
    INode node;
    c->SetNode(&node);
    PhysicsCollisionInfo info;
    info.Source = &node;
    info.SourceController = c;
    info.Dest = BySaveId(1);
    // Three different speeds, so the strength that arrives shows which one was used: 1.5 belongs
    // to the source side, 0.25 to the touched side.
    info.NormRelVelocity = 2.0f;
    info.SourceNormalSpeed = 1.5f;
    info.DestNormalSpeed = 0.25f;
    m_World->AddCollisionInfo(info);
    m_World->DeliverCollisionEvents();
    EXPECT_EQ(listener.Take(), "contact ");
    EXPECT_EQ(listener.m_Other, BySaveId(1)) << "the node it touched";
    EXPECT_FLOAT_EQ(listener.m_Strength, 1.5f);
    // Delivery empties the list, so a second call without a new event brings nothing.
    m_World->DeliverCollisionEvents();
    EXPECT_EQ(listener.Take(), "") << "once per event";
    // On the touched side it hears of the node that touched it, at that side's speed.
    std::swap(info.Source, info.Dest);
    // The speeds are not swapped with the nodes and controllers. The scripted body is now the
    // touched one, so it must hear 0.25 where it heard 1.5 before.
    std::swap(info.SourceController, info.DestController);
    m_World->AddCollisionInfo(info);
    m_World->DeliverCollisionEvents();
    EXPECT_EQ(listener.Take(), "contact ");
    EXPECT_EQ(listener.m_Other, BySaveId(1));
    EXPECT_FLOAT_EQ(listener.m_Strength, 0.25f);
    // The listener and the node are locals, so the controller that points to them is disposed of
    // before they go out of scope.
    test::Manager().DisposeController_Impl(c);
}

} // namespace
} // namespace Vesk

#include "TerrainWorld/TWorldModelsPhysicsInit.h"

namespace Vesk
{
namespace
{

TEST_F(ScriptContactTest, MotionRecordsBecomeScripts)
{
    Load({Floor()});
    AnimationTrack* path = Track(ANIMTRACK_TYPE_POINT3, {{0, 0, 0, 0}, {2, 0, 4, 0}});
    AnimationTrack* turn = Track(ANIMTRACK_TYPE_QUAT, {{0, 0, 0, 0, 1}, {2, 0, 0, 0, 1}});
    // The world's list takes over the references, which is why this test does not release the two
    // tracks.
    m_World->m_PhysicsAnimationTracks.Add(path);
    m_World->m_PhysicsAnimationTracks.Add(turn);
    // The tracks were added last, so they are the last two entries, whatever the world held
    // before.
    const int32_t first = m_World->m_PhysicsAnimationTracks.Size() - 2;
    struct Case
    {
        uint8_t kind;
        uint8_t trackMode;
        bool points;
        uint32_t flags; // 0: refused
    };
    // Kind 7 depends on the track mode: mode 1 gives 0x1880, mode 2 adds 0x200, and mode 3
    // together with points adds 0x40c. Kind 8 is refused.
    const Case cases[] = {
        {1, 0, false, 0x1},    {2, 0, false, 0x2},    {3, 0, false, 0x21}, {4, 0, false, 0x12},
        {5, 0, false, 0x40},   {6, 0, false, 0x7980}, {7, 2, false, 0x1a80}, {7, 3, true, 0x1c8c},
        {7, 1, false, 0x1880}, {8, 0, false, 0},
    };
    for (const Case& k : cases)
    {
        MotionPhysicsInit init;
        init.kind = k.kind;
        init.trackMode = k.trackMode;
        init.trackA = uint16_t(first);
        init.trackB = uint16_t(first + 1);
        init.valueA = 0.5f;
        init.valueB = 0.2f;
        init.hasPoints = k.points;
        init.pointB = Vector3(0, 2, 0);
        MoveScript s{};
        EXPECT_EQ(MakeMoveScript(init, *m_World, s), k.flags != 0) << int(k.kind);
        if (k.flags == 0)
            continue;
        EXPECT_EQ(s.Flags, k.flags) << int(k.kind) << " " << int(k.trackMode);
        if (k.kind == 5)
        {
            // Gains are stored as whole numbers out of 255, the fraction cut off: 0.2 x 255 = 51,
            // and 0.5 x 255 = 127.5 becomes 127. The linear gain comes from valueB, the angular
            // one from valueA.
            EXPECT_EQ(s.OceanLinearGain, 51);
            EXPECT_EQ(s.OceanAngularGain, 127);
        }
        if (k.points)
        {
            // The direction towards pointB at unit length: (0, 2, 0) becomes (0, 1, 0).
            EXPECT_EQ(s.Axis, Vector3(0, 1, 0));
        }
    }
    MotionPhysicsInit missing;
    missing.kind = 7;
    // Kind 7 was accepted above with tracks the world has, so the index is what makes this record
    // fail.
    missing.trackA = 999;
    MoveScript s{};
    EXPECT_FALSE(MakeMoveScript(missing, *m_World, s)) << "a track the world does not have";
    // The world gives its tracks back when it goes.
}

} // namespace
} // namespace Vesk

#include "TerrainWorld/TWorldOcean.h"
#include "world/BrushWriters.h"

namespace Vesk
{
namespace
{

// A scripted box on the ocean (motion kind 5, woken at load), over open water of one slow swell.
class ScriptOceanTest : public ScriptContactTest
{
protected:
    // Puts one scripted box into a world whose swell the caller chooses, and returns its
    // controller, or null when there is none. Callers must check for that.
    NodePhysicsScriptController* LoadBuoy(const worldfile::Vec3& at, float linearGain, float angularGain,
                                          const worldfile::Vec3& scale = {1, 1, 1}, float amplitude = 0.6f,
                                          float length = 40.0f)
    {
        worldfile::MotionInitDesc motion;
        motion.flags = 0x8;
        motion.kind = 5;
        // The record has the angular gain first and the linear one second, the reverse of this
        // function's parameters.
        motion.valueA = angularGain;
        motion.valueB = linearGain;
        worldfile::BrushDesc buoy = Box(2, at);
        buoy.scale = scale;
        buoy.subChunks = {worldfile::BrushScriptPhysicsSub(worldfile::MotionInitBytes(motion))};
        buoy.hasPhysics = true;
        buoy.physics.templateIndex = 1;
        Load({buoy});
        OceanParams& ocean = m_World->GetOcean();
        ocean.m_WaveAmplitude = amplitude;
        ocean.m_WaveLength = length;
        ocean.m_WaveSpeed = 1.5f;
        // Called once amplitude, length and speed are all written, and before the first frame, so
        // the body starts on the swell chosen here.
        ocean.UpdateWaves();
        Frame(0.0f); // the load's activation
        INodeController* c = BySaveId(2)->m_PhysicsCtrl;
        EXPECT_NE(c, nullptr);
        // Checked before the cast below, which does not test the type itself. EXPECT is used
        // because gtest's fatal checks cannot stand in a function that returns a value.
        EXPECT_EQ(c != nullptr ? c->GetClassID() : 0, int32_t(NODECTRL_CLASSID_PHYSICS_SCRIPT));
        return static_cast<NodePhysicsScriptController*>(c);
    }
    // Frames of the world's scripted-motion pass, the world's time running with them.
    void Run(float seconds, float dt = 1.0f / 60.0f)
    {
        // Runs at least one frame for any positive time: Run(1 / 60) with the default step is
        // exactly one, as t then equals the limit.
        for (float t = 0.0f; t < seconds; t += dt)
        {
            // The time moves on before the frame, so the waves seen in the frame and those a test
            // reads afterwards belong to the same moment.
            m_World->m_WorldTime += dt;
            Frame(dt);
        }
    }
};

TEST_F(ScriptOceanTest, AScriptedObjectTellsTheWorldsLevelListener)
{
    Listener listener;
    // Set before the load and never given to the controller by this test, so what is heard must
    // have come through the world.
    m_World->SetLevelData(static_cast<IPhysicsNotification*>(&listener));
    NodePhysicsScriptController* c = LoadBuoy({5, 3, 5}, 1.0f, 0.0f);
    ASSERT_NE(c, nullptr);
    Run(0.1f);
    // rfind with position 0 only asks whether the text begins with "started "; other words may
    // follow.
    EXPECT_EQ(listener.Take().rfind("started ", 0), 0u);
    // The listener is a local that the world and its controller outlive, so both pointers to it
    // are cleared before the test returns.
    c->SetNotification(nullptr);
    m_World->SetLevelData(nullptr);
}

TEST_F(ScriptOceanTest, AFloatingBodyRidesTheWavesHeightAndHoldsItsOwnAboveThem)
{
    NodePhysicsScriptController* c = LoadBuoy({5, 3, 5}, 1.0f, 0.0f);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->GetOceanData(), nullptr);
    // The height at which the body was placed, y 3. It is held as a distance above the waves, so
    // the body should be at 3 plus the wave's height at any time.
    const float rest = c->GetOceanData()[0];
    EXPECT_NEAR(rest, 3.0f, 1e-4f);
    const OceanParams& ocean = m_World->GetOcean();
    float lowest = 1e9f, highest = -1e9f;
    // Twelve looks half a second apart, six seconds of swell, each compared with the surface at
    // the body's present place and time.
    for (int32_t i = 0; i < 12; ++i)
    {
        Run(0.5f);
        const Vector3 p = c->GetPosition();
        const float surface = rest + ocean.GetWaterHeight(p, m_World->GetWorldTime());
        // The correction follows the surface with a lag of a fifth of a second at full gain.
        EXPECT_NEAR(p.y, surface, 0.15f) << "at " << m_World->GetWorldTime();
        lowest = std::min(lowest, p.y);
        highest = std::max(highest, p.y);
    }
    EXPECT_GT(highest - lowest, 0.5f) << "a level surface would hold the body at its height";
}

TEST_F(ScriptOceanTest, TheWavesTiltTheBodyAtAtMostHalfARadianASecond)
{
    // A wide raft on a short, high swell: its corners are lifted by several units apart.
    NodePhysicsScriptController* c = LoadBuoy({5, 3, 5}, 1.0f, 1.0f, {8, 1, 8}, 3.0f, 16.0f);
    ASSERT_NE(c, nullptr);
    float fastest = 0.0f;
    // Two seconds, read after every single frame, so a short peak in the turning speed is not
    // missed.
    for (int32_t i = 0; i < 120; ++i)
    {
        Run(1.0f / 60.0f);
        Vector3 w;
        c->GetAngularVelocity(w);
        fastest = std::max(fastest, w.GetLength());
    }
    // Guards the check after it: a raft that hardly turned would keep under the limit without ever
    // reaching it.
    EXPECT_GT(fastest, 0.45f) << "the corners are lifted unequally";
    EXPECT_LE(fastest, 0.5f + 1e-5f);
}

TEST_F(ScriptOceanTest, ABodyOnALevelSeaStaysLevelAndOnASlopeTurnsItsHigherSideUp)
{
    struct Case
    {
        const char* what;
        float amplitude;
    };
    for (const Case& k : {Case{"a level sea", 0.0f}, Case{"a swell", 3.0f}})
    {
        SCOPED_TRACE(k.what);
        // Each case loads its own box with save ID 2, so the second one must not find the first
        // one's world.
        FreshWorld();
        NodePhysicsScriptController* c = LoadBuoy({5, 3, 5}, 1.0f, 1.0f, {8, 1, 8}, k.amplitude, 40.0f);
        ASSERT_NE(c, nullptr);
        Run(0.5f);
        Vector3 w;
        c->GetAngularVelocity(w);
        if (k.amplitude == 0.0f)
        {
            EXPECT_EQ(w, Vector3(0, 0, 0)) << "every corner keeps its height above the surface";
            // A level surface has no rise to compare, and the checks for a slope below would fail
            // on it.
            continue;
        }
        // The surface's rise across the raft along x and along z now.
        const OceanParams& ocean = m_World->GetOcean();
        // The samples lie 4 units to either side of the body, half the raft's scale of 8.
        const Vector3 p = c->GetPosition();
        const float t = m_World->GetWorldTime();
        const float alongX = ocean.GetWaterHeight(p + Vector3(4, 0, 0), t) - ocean.GetWaterHeight(p - Vector3(4, 0, 0), t);
        const float alongZ = ocean.GetWaterHeight(p + Vector3(0, 0, 4), t) - ocean.GetWaterHeight(p - Vector3(0, 0, 4), t);
        // Near zero the sign of a slope says little, so both must be clear before the directions
        // are compared.
        ASSERT_GT(std::fabs(alongX), 0.1f);
        ASSERT_GT(std::fabs(alongZ), 0.1f);
        // Turning about +z lifts the +x side; turning about +x lowers the +z side.
        EXPECT_EQ(w.z > 0.0f, alongX > 0.0f) << w.z << " " << alongX;
        // The comparison is reversed against the one for x. The motion at an offset is the cross
        // product of turn and offset: +z with +x points up, while +x with +z points down. Water
        // higher on the +z side therefore calls for a negative turn about x.
        EXPECT_EQ(w.x < 0.0f, alongZ > 0.0f) << w.x << " " << alongZ;
    }
}

} // namespace
} // namespace Vesk
