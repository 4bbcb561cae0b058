// Objects that animate through the world's controllers and objects that test their way past the
// collision cylinders of nearby nodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/NodePhysicsController.h"
#include "World/INodePhysicsController.h"
#include "World/VmfNode.h"
#include "BrushWorldFixture.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

// A scripted mover's controller whose collision object is a cylinder along y of radius 0.5 and
// length 2.
class CylinderController : public TWorldSimController
{
public:
    CylinderController()
    {
        m_ClassID = NODECTRL_CLASSID_PHYSICS_SCRIPT;
        InitCollisionGeom(&m_Geom);
        m_Geom.Radius = 0.5f;
        m_Geom.Length = 2.0f;
        m_Geom.Axis = 1;
        m_Object = CollisionObject{&m_Geom, &m_Matrix, &m_Inverse, this};
        m_Collision = &m_Object;
    }
    void MoveTo(const Vector3& p)
    {
        m_Matrix = Matrix4::IDENTITY;
        m_Matrix.SetTranslationPart(p);
        m_Inverse = Matrix4::IDENTITY;
        m_Inverse.SetTranslationPart(Vector3(-p.x, -p.y, -p.z));
    }
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
    void Enable(bool) override {}
    bool IsDisabled() const override { return false; }

    CollisionGeomCylinder m_Geom;
    CollisionObject m_Object;
    Matrix4 m_Matrix = Matrix4::IDENTITY;
    Matrix4 m_Inverse = Matrix4::IDENTITY;
};

class ObjectMotionTest : public test::BrushWorldTest
{
protected:
    void SetUp() override
    {
        test::BrushWorldTest::SetUp();
        InitCollisionTables();
        const writers::Bytes bytes = test::SlabModelFile();
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile("slab.vmf", block, int(bytes.size())));
    }
    void TearDown() override
    {
        for (auto& n : m_Nodes)
            if (n->m_World != nullptr)
            {
                n->m_PhysicsController = nullptr;
                m_World->RemoveNode(n.get());
            }
        test::BrushWorldTest::TearDown();
        VFS_RemoveMemoryFile("slab.vmf", 1);
    }
    // A slab in the hall (save id 1) and one outdoors (save id 2).
    void LoadSlabs()
    {
        BrushDesc hall = Crate(1, {5, 1, 5});
        hall.name = "slab.vmf";
        BrushDesc out = Crate(2, {60, 1, 60});
        out.name = "slab.vmf";
        ASSERT_TRUE(LoadRooms(BrushesPayload({hall, out})));
        m_World->Update(0.0f, 0.0f, 0);
        ASSERT_GT(BySaveId(1)->m_NumCollisionMeshes, 0);
    }
    WorldObject Obj(uint32_t saveId) { return m_World->GetObjectHandle(BySaveId(saveId)); }
    // A character node of the mask standing at the point.
    VmfNode& Character(const Vector3& at, uint32_t mask, CylinderController& ctrl)
    {
        m_Nodes.push_back(std::make_unique<VmfNode>());
        VmfNode& n = *m_Nodes.back();
        const Box3 box{{-0.5f, -1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}};
        n.SetLocalBox(&box);
        n.m_Position = at;
        n.UpdateLocalTransform();
        n.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n.TransformChanged(3);
        n.m_TypeMask = mask;
        ctrl.MoveTo(at);
        n.m_PhysicsController = &ctrl;
        m_World->AddNode(&n, 0);
        return n;
    }
    std::vector<std::unique_ptr<VmfNode>> m_Nodes;
};

TEST_F(ObjectMotionTest, ObjectsHitTheCylindersOfNodesOfTheirMask)
{
    LoadSlabs();
    CylinderController inside, beside;
    Character(Vector3(5, 2.2f, 5), 0x4, inside); // its cylinder dips into the slab's top
    Character(Vector3(5, 6, 5), 0x4, beside);    // well above it
    struct Case
    {
        uint32_t mask;
        bool hit;
    };
    for (const Case& c : {Case{0x4, true}, Case{0x8, false}})
        EXPECT_EQ(m_World->TestObjectCollision(Obj(1), c.mask, nullptr, 0.0f), c.hit) << c.mask;
    // The interface's slot: an empty box stands for the object's own.
    const Box3 none{{1, 1, 1}, {0, 0, 0}};
    EXPECT_TRUE(m_World->MoveObject(Obj(1), 0x4, none, 0.0f));
    inside.MoveTo(Vector3(5, 4, 5));
    EXPECT_FALSE(m_World->TestObjectCollision(Obj(1), 0x4, nullptr, 0.0f)) << "the cylinder moved off";

    // Outdoors with no node near: false.
    EXPECT_FALSE(m_World->TestObjectCollision(Obj(2), 0xFFFFFFFFu, nullptr, 0.0f));
    // An outdoor character beside the outdoor slab is found through the quad tree.
    CylinderController out;
    Character(Vector3(60, 2.2f, 60), 0x4, out);
    EXPECT_TRUE(m_World->TestObjectCollision(Obj(2), 0x4, nullptr, 0.0f));
}

TEST_F(ObjectMotionTest, AStandingCharactersCylinderWidensByTheMargin)
{
    LoadSlabs();
    // Beside the slab's edge at x = 9: a cylinder of radius 0.3 stops short of it.
    m_Nodes.push_back(std::make_unique<VmfNode>());
    VmfNode& n = *m_Nodes.back();
    const Box3 box{{-0.5f, -1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}};
    n.SetLocalBox(&box);
    n.m_Position = Vector3(9.4f, 1.0f, 5.0f);
    n.UpdateLocalTransform();
    n.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    n.TransformChanged(3);
    n.m_TypeMask = 0x4;
    NodePhysicsController std;
    std.SetSize(Vector3(0.3f, 1.0f, 0.3f), 0.3f, nullptr, true);
    std.SetNode(&n);
    n.m_PhysicsController = &std;
    m_World->AddNode(&n, 0);
    struct Case
    {
        float margin;
        bool hit;
    };
    for (const Case& c : {Case{0.0f, false}, Case{0.5f, true}})
        EXPECT_EQ(m_World->TestObjectCollision(Obj(1), 0x4, nullptr, c.margin), c.hit) << c.margin;
}

TEST_F(ObjectMotionTest, AnimationControllersAreLentAndGivenBack)
{
    LoadSlabs();
    const WorldObject o = Obj(1);
    TWorldModel* m = BySaveId(1);
    const float play[8] = {1, 0, 10, 1, 1, -1, 0, 0};
    EXPECT_TRUE(m_World->SetObjectExtra(o, play));
    ASSERT_NE(m->m_AnimationController, nullptr);
    auto* ctrl = static_cast<TWorldAnimationController*>(m->m_AnimationController);
    EXPECT_TRUE(m_World->HasWorldAnimation(o));
    EXPECT_NE(ctrl->m_Flags & TWorldAnimationController::ANIM_LOOP, 0);
    EXPECT_EQ(m->m_TMState & 0x40000u, 0x40000u);

    // Resuming at a time; pausing keeps the controller, ending gives it back.
    EXPECT_TRUE(m_World->EnableObjectAnim(o, true, -1, 0, 0, false, 4.0f, false, nullptr));
    EXPECT_EQ(m_World->GetObjectAnimationTime(o), 4.0f);
    EXPECT_TRUE(m_World->EnableObjectAnim(o, false, -1, 0, 0, false, -1, false, nullptr));
    EXPECT_EQ(m->m_AnimationController, ctrl);
    EXPECT_FALSE(m_World->HasWorldAnimation(o));
    EXPECT_TRUE(m_World->EnableObjectAnim(o, false, 0, 0, 0, false, -1, false, nullptr));
    EXPECT_EQ(m->m_AnimationController, nullptr);
    EXPECT_EQ(m_World->m_AnimControllers.m_Head, nullptr);

    // An empty pool: no animation.
    std::vector<TWorldAnimationController*> taken;
    while (TWorldAnimationController* c = m_World->m_AnimControllerPool.New())
        taken.push_back(c);
    EXPECT_EQ(taken.size(), 64u);
    test::LogLines log;
    EXPECT_FALSE(m_World->EnableObjectAnim(o, true, 0, 10, 1, false, -1, false, nullptr));
    EXPECT_TRUE(log.Contains("(ac)"));
    for (TWorldAnimationController* c : taken)
        m_World->m_AnimControllerPool.Delete(c);
}

// After each frame the playing animations pose their objects: at once without the drawn mode,
// with it only when the object was drawn in that frame; a paused one stands still.
TEST_F(ObjectMotionTest, AnimationsPoseTheirObjectsAfterTheFrame)
{
    LoadSlabs();
    const WorldObject o = Obj(1);
    TWorldModel* m = BySaveId(1);
    constexpr uint32_t kFrame = 7;
    struct Case
    {
        const char* what;
        bool whenDrawn;
        int32_t drawnFrame;
        float time; // after one step of 1 s at speed 2 from 1
    };
    const Case cases[] = {
        {"always", false, -1, 3.0f},
        {"when drawn, drawn in the frame", true, int32_t(kFrame), 3.0f},
        {"when drawn, drawn in another frame", true, int32_t(kFrame) - 1, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_World->EnableObjectAnim(o, true, 1, 10, 2, true, -1, c.whenDrawn, nullptr));
        m_World->SetObjectAnimFrame(o, 1.0f, nullptr, nullptr);
        m->SetDrawFrame(uint32_t(c.drawnFrame));
        const uint32_t placed = m_World->GetPlacementStamp();
        m_World->AdvanceWorldAnimations(1.0f, kFrame);
        EXPECT_FLOAT_EQ(m->m_AnimationTime, c.time);
        EXPECT_EQ(m_World->GetPlacementStamp(), placed + (c.time != 1.0f ? 1u : 0u))
            << "placed again when posed";
        ASSERT_TRUE(m_World->EnableObjectAnim(o, false, 0, 0, 0, false, -1, false, nullptr));
    }

    ASSERT_TRUE(m_World->EnableObjectAnim(o, true, 1, 10, 2, true, -1, false, nullptr));
    ASSERT_TRUE(m_World->EnableObjectAnim(o, false, -1, 0, 0, false, -1, false, nullptr));
    m_World->SetObjectAnimFrame(o, 1.0f, nullptr, nullptr);
    m_World->AdvanceWorldAnimations(1.0f, kFrame);
    EXPECT_FLOAT_EQ(m->m_AnimationTime, 1.0f) << "paused";
    EXPECT_NE(m->m_AnimationController, nullptr);
}

// A one-shot animation shows its last pose, drawn or not, and is switched off: its listener hears
// 'WOAS' and the controller goes back to the pool. A listener that starts the animation again
// keeps it playing.
TEST_F(ObjectMotionTest, AOneShotAnimationEndsOnItsLastPose)
{
    class Listener : public IMessageListener
    {
    public:
        void OnMessage(uint32_t message, void* sender, uint32_t) override
        {
            heard.push_back(message);
            if (restart)
                world->EnableObjectAnim(reinterpret_cast<WorldObject>(sender), true, 0, 4, 1, false, -1, true,
                                        nullptr);
        }
        TerrainWorld* world = nullptr;
        bool restart = false;
        std::vector<uint32_t> heard;
    } listener;
    listener.world = m_World;
    LoadSlabs();
    m_World->SetMessageListener(&listener);
    const WorldObject hall = Obj(1), out = Obj(2);
    ASSERT_TRUE(m_World->EnableObjectAnim(hall, true, 0, 3, 2, false, -1, true, nullptr));
    ASSERT_TRUE(m_World->EnableObjectAnim(out, true, 5, 1, 1, false, -1, true, nullptr)); // backwards

    m_World->AdvanceWorldAnimations(1.0f, 1); // neither drawn: time runs, nothing is posed
    EXPECT_EQ(BySaveId(1)->m_AnimationTime, 0.0f);
    m_World->AdvanceWorldAnimations(1.0f, 1);
    EXPECT_FLOAT_EQ(BySaveId(1)->m_AnimationTime, 3.0f) << "past its end: the end pose";
    EXPECT_EQ(BySaveId(1)->m_AnimationController, nullptr);
    EXPECT_EQ(BySaveId(1)->m_TMState & 0x40000u, 0u) << "no longer playing";
    EXPECT_EQ(listener.heard, std::vector<uint32_t>{TWorldTag("WOAS")});
    ASSERT_NE(BySaveId(2)->m_AnimationController, nullptr) << "2 s of 4 played";

    listener.restart = true;
    m_World->AdvanceWorldAnimations(2.5f, 1);
    EXPECT_FLOAT_EQ(BySaveId(2)->m_AnimationTime, 1.0f) << "backwards: ends at its start";
    EXPECT_EQ(listener.heard.size(), 2u);
    auto* again = static_cast<TWorldAnimationController*>(BySaveId(2)->m_AnimationController);
    ASSERT_NE(again, nullptr) << "started again by the listener";
    EXPECT_EQ(again->m_Active, 1);
    EXPECT_EQ(again->m_End, 4.0f);
    m_World->SetMessageListener(nullptr);
}

// Objects near the camera wake when it comes within their radius; one bound to its room only
// with the camera in that room.
TEST_F(ObjectMotionTest, RoomBoundObjectsWakeOnlyWithTheCameraInTheirRoom)
{
    LoadSlabs();
    TWorldModel* hall = BySaveId(1);
    ASSERT_NE(hall->m_VisArea, nullptr);
    hall->m_ActivationRadius = 100.0f;
    m_World->m_CameraActivation.Add(hall);
    struct Case
    {
        const char* what;
        uint32_t flags;
        Vector3 camera;
        bool woken;
    };
    const Case cases[] = {
        {"free, camera in the cellar", 0x0, {5, 1, 15}, true},
        {"bound, camera in the cellar", 0x2, {5, 1, 15}, false},
        {"bound, camera outdoors", 0x2, {40, 1, 40}, false},
        {"bound, camera in its room", 0x2, {2, 1, 2}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        hall->m_PhysicsFlags = (hall->m_PhysicsFlags & ~0x2u) | c.flags;
        hall->m_FramePhysicsFlags &= uint8_t(~INode::FRAME_PHYSICS_ACTIVATE);
        m_World->m_ViewFrames[m_World->m_RenderViewFrame].m_Camera.SetPosition(c.camera);
        m_World->WakeObjectsNearCamera();
        EXPECT_EQ((hall->m_FramePhysicsFlags & INode::FRAME_PHYSICS_ACTIVATE) != 0, c.woken);
    }
    m_World->m_CameraActivation.Clear();
}

TEST_F(ObjectMotionTest, PosingAnObjectPlacesItAsMoved)
{
    LoadSlabs();
    const uint32_t stamp = m_World->GetPlacementStamp();
    m_World->SetObjectAnimFrame(Obj(1), 2.5f, nullptr, nullptr);
    EXPECT_EQ(BySaveId(1)->m_AnimationTime, 2.5f);
    EXPECT_EQ(m_World->GetPlacementStamp(), stamp + 1);
    EXPECT_NE(BySaveId(1)->m_TMState & 0x8u, 0u) << "placed as moved";
}

} // namespace
} // namespace Vesk
