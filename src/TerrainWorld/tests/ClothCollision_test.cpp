// The cloths' preparation for a pass: the world triangles near each cloth in its own frame, the
// wind and its fading around the camera, cloths of models that simulate only while drawn, the
// skip test, and the shapes a cloth collides with and the bodies it pushes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/INode.h"
#include "BodyCollisionFixture.h"
#include "PhysicsPassSupport.h"

namespace Vesk
{
namespace
{

// A world cloth that keeps what its preparation gave it.
class RecordingCloth : public test::TestCloth
{
public:
    // The template is copied into the cloth and m_Template points at that copy, so the caller may
    // pass a temporary. The pointer leads into the object itself, and a copied cloth would still
    // point at the first one's template; the fixture therefore holds each cloth behind a
    // unique_ptr.
    explicit RecordingCloth(const PhysicsTemplateParams& t, const Box3& box) : m_Box(box)
    {
        m_OwnTemplate = t;
        m_Template = &m_OwnTemplate;
    }
    int32_t GetClothClassID() const override { return CLOTH_CLASSID_WORLD; }
    bool SkipStep(float) override { return m_Skip; }
    void GetBox(Box3& out) const override { out = m_Box; }
    float GetWindRadius() const override { return m_WindRadius; }
    void SetWind(const Vector3& direction, float strength) override
    {
        m_WindDirection = direction;
        m_WindStrength = strength;
        ++m_WindCalls;
    }
    bool MayWake() const override { return m_MayWake; }
    // The unseen cloths' detail is multiplied by this value: 0.25 x 2 gives the 0.5 their cases
    // expect, so changing it changes those numbers.
    float GetDistanceValue() const override { return 2.0f; }
    void SetLevelOfDetail(float lod) override { m_Lod = lod; }
    bool WantsHidden() const override { return m_WantsHidden; }
    void GetWorldToLocal(Matrix4& out) const override { out = m_ToLocal; }
    void SetWorldTriangles(const ClothTriangle* t, int32_t n) override
    {
        // The copy keeps the triangles readable after the pass. The raw address is kept beside it
        // only to be compared, which shows where in the shared array this cloth's run begins.
        m_Triangles.assign(t, t + n);
        m_TriangleStart = t;
    }
    void ClearColliders() override { m_Colliders.clear(); }
    void AddCollider(const CollisionObject* shape) override { m_Colliders.push_back(shape); }
    // Reports one fixed contact for whatever shape comes in and reads nothing of the shape, so the
    // push test depends on the template's masks and not on geometry. The caller's array must have
    // room for one contact.
    int32_t CollideShape(const CollisionObject* shape, int32_t max, CollisionContact* contacts) override
    {
        (void)max;
        contacts[0] = CollisionContact{};
        contacts[0].position = Vector3(1.0f, 2.0f, 3.0f);
        contacts[0].normal = Vector3(0.0f, 1.0f, 0.0f);
        m_Collided.push_back(shape);
        return 1;
    }
    // Together with the two vertices below and PushedBody's mass this fixes the expected push: 1 x
    // 4 / 2 = 2 along x.
    Vector3 GetNearestVertexVelocity(const Vector3&) const override { return Vector3(1.0f, 0.0f, 0.0f); }
    int32_t GetNumVertices() const override { return 2; }
    void PreparePass(float h) override { m_Passes.push_back(h); }
    uint32_t GetWindWave() const override { return m_Wave; }

    PhysicsTemplateParams m_OwnTemplate{};
    Box3 m_Box;
    Matrix4 m_ToLocal = Matrix4::IDENTITY;
    bool m_Skip = false, m_MayWake = false, m_WantsHidden = false;
    // The -1 in strength and detail means that the setter was never called, which differs from a
    // call with 0: an unseen cloth is given strength 0, a cloth without the wind flag is given
    // none.
    float m_WindRadius = 0.0f, m_WindStrength = -1.0f, m_Lod = -1.0f;
    Vector3 m_WindDirection{0.0f, 0.0f, 0.0f};
    int32_t m_WindCalls = 0;
    uint32_t m_Wave = 0;
    std::vector<ClothTriangle> m_Triangles;
    const ClothTriangle* m_TriangleStart = nullptr;
    std::vector<const CollisionObject*> m_Colliders, m_Collided;
    std::vector<float> m_Passes;
};

// A scripted body with a mass and a shape that records the pushes it gets.
class PushedBody : public test::TestScript
{
public:
    // The shape is borrowed, not owned, so it must outlive the body; the test declares its shapes
    // before its bodies for that order of destruction.
    explicit PushedBody(CollisionObject* shape) { m_Collision = shape; }
    float GetMass() const override { return 4.0f; }
    void PushAtPoint(const Vector3& velocity, const Vector3& point, float, float) override
    {
        m_Pushes.push_back(velocity);
        (void)point;
    }
    std::vector<Vector3> m_Pushes;
};

class ClothCollisionTest : public test::BodyCollisionTest
{
protected:
    // The world must drop its pointers before the things they point at go. Controllers are
    // detached first, then the nodes are taken out, and only then does the base end the world. The
    // cloths and nodes themselves are members and die after this function.
    void TearDown() override
    {
        // Holds whatever a test left attached, either because it never detaches or because an
        // ASSERT ended it early.
        for (auto& [c, node] : m_Attached)
            m_World->SetNodeController_Impl(0, node, nullptr, c);
        for (auto& node : m_Nodes)
            m_World->RemoveNode(node.get());
        // The pushed bodies live on a test's stack and are already gone here, so the brushes'
        // pointers are overwritten without being followed. The null check covers a test that ended
        // before it had a world.
        for (int32_t i = 0; m_World != nullptr && i < m_World->m_NumBrushes; ++i)
            m_World->m_Brushes[i].m_PhysicsCtrl = nullptr;
        BodyCollisionTest::TearDown();
    }
    // Each node sits behind a unique_ptr, so its address stays good for the world when the vector
    // grows. The position is written before AddNode, so the world receives the node already in
    // place.
    INode* NewNode(const Vector3& at)
    {
        m_Nodes.push_back(std::make_unique<INode>());
        INode* node = m_Nodes.back().get();
        node->m_LocalMatrix.SetTranslationPart(at);
        m_World->AddNode(node, 0);
        return node;
    }
    void Attach(INodeController& c, INode* node)
    {
        // The last two arguments are the controller to set and the one to take off; detaching
        // passes the same pair the other way round.
        m_World->SetNodeController_Impl(0, node, &c, nullptr);
        m_Attached.push_back({&c, node});
    }
    // A cloth the fixture keeps until the world has let it go.
    RecordingCloth& Cloth(const PhysicsTemplateParams& t, const Box3& box)
    {
        m_Cloths.push_back(std::make_unique<RecordingCloth>(t, box));
        return *m_Cloths.back();
    }
    // Writes into the loaded world's current render view, so it can only be called after Load.
    void SetCamera(const Vector3& p) { m_World->m_ViewFrames[m_World->m_RenderViewFrame].m_Camera.SetPosition(p); }

    // The masks are matched against model template IDs, as the last test shows; with both at 0 its
    // cloth gets neither colliders nor pushes.
    static PhysicsTemplateParams Template(uint32_t block, uint32_t push = 0)
    {
        PhysicsTemplateParams t{};
        t.BlockMask = block;
        t.PushMask = push;
        t.StaticBlock = 3;
        return t;
    }

    // A test that detaches a cloth by hand must also pop its entry here, or TearDown would detach
    // the same cloth a second time.
    std::vector<std::pair<INodeController*, INode*>> m_Attached;
    std::vector<std::unique_ptr<INode>> m_Nodes;
    std::vector<std::unique_ptr<RecordingCloth>> m_Cloths;
};

// Reaches 0.6 to each side of brush 1's centre (5, 2, 5) and lies 0.4 to 0.6 above it. The brush's
// vertices are expected within 0.51 of the centre on each axis, so this thin slab crosses its top.
const Box3 kOverBrush1{{4.4f, 2.4f, 4.4f}, {5.6f, 2.6f, 5.6f}};

TEST_F(ClothCollisionTest, TheWorldTrianglesNearEachClothAreGivenInItsOwnFrame)
{
    // The cloths hang on brushes 2 to 4, away from brush 1.
    Load({Box(1, {5, 2, 5}), Box(2, {2, 2, 2}), Box(3, {2, 2, 3}), Box(4, {2, 2, 4})});
    RecordingCloth& first = Cloth(Template(2), kOverBrush1);
    RecordingCloth& second = Cloth(Template(2), kOverBrush1);
    RecordingCloth& without = Cloth(Template(2), kOverBrush1);
    first.SetClothFlags(TWorldClothController::CLOTH_WORLD_TRIANGLES);
    second.SetClothFlags(TWorldClothController::CLOTH_WORLD_TRIANGLES);
    // Moves brush 1's centre from (5, 2, 5) to (0, -1, 0), the point the vertices are measured
    // against below. The second cloth keeps the identity, so the same triangles must come out in
    // two frames.
    first.m_ToLocal.SetTranslationPart(Vector3(-5.0f, -3.0f, -5.0f));
    Attach(first, BySaveId(2));
    Attach(second, BySaveId(3));
    Attach(without, BySaveId(4));

    m_World->PrepareClothCollision(0.05f);
    ASSERT_FALSE(first.m_Triangles.empty());
    for (const ClothTriangle& t : first.m_Triangles)
        for (const Vector3& v : t.Vertices)
        {
            EXPECT_NEAR(v.x, 0.0f, 0.51f) << "brush 1, moved into the cloth's frame";
            EXPECT_NEAR(v.y, -1.0f, 0.51f);
            EXPECT_NEAR(v.z, 0.0f, 0.51f);
        }
    EXPECT_EQ(second.m_Triangles.size(), first.m_Triangles.size());
    EXPECT_NEAR(second.m_Triangles[0].Vertices[0].x, 5.0f, 0.51f) << "the identity keeps world space";
    // Both cloths share one array, filled in the order they were attached. Their boxes are equal,
    // so their runs have the same length and the total is twice the first.
    EXPECT_EQ(second.m_TriangleStart, first.m_TriangleStart + first.m_Triangles.size()) << "one after the other";
    EXPECT_EQ(m_World->GetNumClothTriangles(), int32_t(2 * first.m_Triangles.size()));
    EXPECT_TRUE(without.m_Triangles.empty()) << "only cloths that ask for the world's triangles";
    EXPECT_EQ(without.m_TriangleStart, nullptr);

    // Preparation counts all three cloths, with or without triangles. The active count is read
    // only after StepCloths, which publishes it; a step of 0 is enough for that.
    EXPECT_EQ(m_World->GetNumPreparedCloths(), 3);
    EXPECT_EQ(first.m_Passes, std::vector<float>{0.05f});
    m_World->StepCloths(0.0f);
    EXPECT_EQ(m_World->GetNumActiveCloths(), 3) << "published by the pass";
}

TEST_F(ClothCollisionTest, AClothThatSitsOutThePassIsNotPrepared)
{
    Load({Box(1, {5, 2, 5}), Box(2, {8, 2, 5})});
    RecordingCloth& onModel = Cloth(Template(2), kOverBrush1);
    RecordingCloth& onNode = Cloth(Template(2), kOverBrush1);
    // Both cloths ask to be skipped, so what differs afterwards comes from the kind of node they
    // hang on.
    onModel.m_Skip = onNode.m_Skip = true;
    TWorldModel* model = BySaveId(2);
    Attach(onModel, model);
    Attach(onNode, NewNode({5, 3, 5}));
    m_World->PrepareClothCollision(0.05f);
    EXPECT_EQ(m_World->GetNumPreparedCloths(), 0);
    EXPECT_TRUE(onModel.m_Passes.empty());
    EXPECT_EQ(onModel.m_WindCalls, 0);
    EXPECT_EQ(model->m_FramePhysicsFlags, INode::FRAME_PHYSICS_ATLIST | INode::FRAME_PHYSICS_DEACTIVATE)
        << "a world model's physics is let go";
    // The plain node was attached last, so back() is that node; attaching in another order would
    // check the model instead.
    INode* node = m_Attached.back().second;
    EXPECT_EQ(node->m_FramePhysicsFlags, 0) << "other nodes are left alone";
}

TEST_F(ClothCollisionTest, TheWindFadesTowardsTheCloth_sRadiusAroundTheCamera)
{
    Load({Box(1, {5, 2, 5})});
    TPhysicsManager& manager = *TPhysicsManager::m_Sg;
    // A wave strong enough to blow (at most 0.1 squared is no wind).
    uint32_t wave = NUM_WIND_WAVES;
    // Looks for a wave above 0.2, twice the limit for wind, over at most 200 updates. The update
    // at the end of the body still runs once after a wave is found, so the wave has moved on from
    // the value that was tested.
    for (int32_t step = 0; step < 200 && wave == NUM_WIND_WAVES; ++step)
    {
        for (uint32_t i = 0; i < NUM_WIND_WAVES && wave == NUM_WIND_WAVES; ++i)
            if (manager.GetWindWave(i).GetSquaredLength() > 0.2f)
                wave = i;
        manager.UpdateWind(0.1f);
    }
    ASSERT_LT(wave, NUM_WIND_WAVES);
    // Read after the search for that reason. The cases below all compare with this one copy, which
    // holds as long as preparing cloths does not advance the waves.
    const Vector3 w = manager.GetWindWave(wave);
    struct Case
    {
        bool windFlag;
        float radius;
        float distance; // horizontal, from the camera
        float factor;   // of the wave's strength; -1: no wind set
    };
    // The factor is 1 - (d² / r²)⁴, never below 0. At distance 8 of radius 10 that is 1 - 0.64⁴,
    // about 0.832; at 10 it reaches 0, and at 11 it would be negative and stays 0. A radius of 0
    // means no fading, even at distance 50.
    const Case cases[] = {
        {false, 0.0f, 5.0f, -1.0f}, {true, 0.0f, 50.0f, 1.0f},  {true, 10.0f, 5.0f, 1.0f - 0.25f * 0.25f * 0.25f * 0.25f},
        {true, 10.0f, 8.0f, 1.0f - std::pow(0.64f, 4.0f)},        {true, 10.0f, 10.0f, 0.0f}, {true, 10.0f, 11.0f, 0.0f},
    };
    const Vector3 camera(3.0f, 3.5f, 2.0f); // in the hall; its height does not count
    SetCamera(camera);
    for (const Case& c : cases)
    {
        RecordingCloth& cloth = Cloth(Template(0), kOverBrush1);
        cloth.m_Wave = wave;
        cloth.m_WindRadius = c.radius;
        cloth.SetClothFlags(c.windFlag ? uint32_t(TWorldClothController::CLOTH_WIND) : 0u);
        // The offsets 0.6 and 0.8 form a unit vector, so distance 5 gives (3, 4). The node lies
        // 2.5 below the camera, which would change the faded strengths if height counted. Only the
        // node moves between cases while the cloth's box stays, so the distance is measured to the
        // node.
        Attach(cloth, NewNode({camera.x + c.distance * 0.6f, 1.0f, camera.z + c.distance * 0.8f}));
        m_World->PrepareClothCollision(0.05f);
        if (c.factor < 0.0f)
            EXPECT_EQ(cloth.m_WindCalls, 0);
        else
        {
            EXPECT_NEAR(cloth.m_WindStrength, w.GetLength() * c.factor, 1e-4f) << c.radius << " " << c.distance;
            EXPECT_NEAR(cloth.m_WindDirection.x, w.x / w.GetLength(), 1e-5f);
            EXPECT_NEAR(cloth.m_WindDirection.z, w.z / w.GetLength(), 1e-5f);
        }
        // Taken off before the next case, so that each pass prepares one cloth; the object itself
        // stays in m_Cloths.
        m_World->SetNodeController_Impl(0, m_Attached.back().second, nullptr, &cloth);
        m_Attached.pop_back();
    }

    // A model's cloth bound to its room blows only while the camera is in that room.
    TWorldModel* model = BySaveId(1);
    model->m_PhysicsFlags |= 0x2;
    // The cloth's wind radius is 0, which switches distance fading off, so the strength of 0 at
    // (50, 3.5, 50) can only come from the camera having left the room.
    for (const auto& [at, factor] : {std::pair{camera, 1.0f}, std::pair{Vector3(50.0f, 3.5f, 50.0f), 0.0f}})
    {
        SetCamera(at);
        RecordingCloth& cloth = Cloth(Template(0), kOverBrush1);
        cloth.m_Wave = wave;
        cloth.SetClothFlags(TWorldClothController::CLOTH_WIND);
        Attach(cloth, model);
        m_World->PrepareClothCollision(0.05f);
        EXPECT_NEAR(cloth.m_WindStrength, w.GetLength() * factor, 1e-5f) << at.x;
        m_World->SetNodeController_Impl(0, model, nullptr, &cloth);
        m_Attached.pop_back();
    }

    // A calm wave gives the default direction and no strength.
    uint32_t calm = NUM_WIND_WAVES;
    // Keeps the last calm wave. Which waves are calm depends on how far the search above advanced
    // the wind, so the block below runs only if there is one.
    for (uint32_t i = 0; i < NUM_WIND_WAVES; ++i)
        if (manager.GetWindWave(i).GetSquaredLength() <= 0.1f)
            calm = i;
    if (calm < NUM_WIND_WAVES)
    {
        RecordingCloth& cloth = Cloth(Template(0), kOverBrush1);
        cloth.m_Wave = calm;
        cloth.SetClothFlags(TWorldClothController::CLOTH_WIND);
        Attach(cloth, NewNode({0, 2, 0}));
        m_World->PrepareClothCollision(0.05f);
        // An exact 0 instead of the initial -1 shows that SetWind was called. The direction is a
        // fixed unit vector, because a wave this weak is not normalised.
        EXPECT_EQ(cloth.m_WindStrength, 0.0f);
        EXPECT_EQ(cloth.m_WindDirection, Vector3(1.0f, 0.0f, 0.0f));
        m_World->SetNodeController_Impl(0, m_Attached.back().second, nullptr, &cloth);
        m_Attached.pop_back();
    }
}

TEST_F(ClothCollisionTest, ClothsOfModelsThatSimulateOnlyWhileDrawn)
{
    Load({Box(1, {5, 2, 5})});
    TWorldModel* model = BySaveId(1);
    model->m_TMState |= TMS_PHYSICS_INIT;
    // A model counts as drawn when its frustum frame equals this number, so 7 below means seen in
    // this frame and 6 means last seen in the one before.
    m_World->m_QTreeFrame = 7;
    struct Case
    {
        bool drawn, disabled, mayWake, wantsHidden;
        bool hidden, enabled, simulates;
        float lod;
    };
    const Case cases[] = {
        {true, true, true, false, false, true, true, -1.0f},   // seen: woken, shown
        {true, true, false, false, false, false, true, -1.0f}, // a cloth that may not wake stays off
        {false, false, false, true, true, true, false, 0.5f},  // unseen: hidden, no simulation, detail 0.25 x 2
        {false, false, false, false, false, true, false, 0.5f},
    };
    for (const Case& c : cases)
    {
        model->m_FrustumFrame = c.drawn ? 7 : 6;
        RecordingCloth& cloth = Cloth(Template(0), kOverBrush1);
        cloth.m_Disabled = c.disabled;
        cloth.m_MayWake = c.mayWake;
        cloth.m_WantsHidden = c.wantsHidden;
        // Each cloth starts with the opposite of what its pass may have to do: a drawn one starts
        // hidden and must be shown, an unseen one starts visible and is hidden only if it wants to
        // be.
        cloth.SetClothFlags(c.drawn ? uint32_t(TWorldClothController::CLOTH_HIDDEN) : 0u);
        Attach(cloth, model);
        m_World->PrepareClothCollision(0.05f);
        EXPECT_EQ((cloth.GetClothFlags() & TWorldClothController::CLOTH_HIDDEN) != 0, c.hidden) << c.drawn;
        EXPECT_EQ(!cloth.IsDisabled(), c.enabled);
        EXPECT_EQ((cloth.GetClothFlags() & TWorldClothController::CLOTH_NO_SIMULATION) == 0, c.simulates);
        // A drawn cloth keeps the initial -1, since its detail is not set by the pass at all.
        EXPECT_EQ(cloth.m_Lod, c.lod);
        if (!c.drawn)
        {
            EXPECT_EQ(cloth.m_WindStrength, 0.0f) << "an unseen cloth gets no wind";
        }
        // Even an unseen cloth goes through PreparePass once; it is the simulation flag that holds
        // it back, not a skipped preparation.
        EXPECT_EQ(cloth.m_Passes.size(), 1u);
        m_World->SetNodeController_Impl(0, model, nullptr, &cloth);
        m_Attached.pop_back();
    }
}

TEST_F(ClothCollisionTest, TheClothCollidesWithTheBodiesItsTemplateBlocksAndPushesThem)
{
    Load({Box(1, {5, 2, 5}), Box(2, {5, 2, 7}), Box(3, {5, 2, 2})});
    // The shapes can stay zeroed because RecordingCloth only stores their addresses.
    CollisionObject shapeA{}, shapeB{};
    PushedBody a(&shapeA), b(&shapeB);
    TWorldModel* blocked = BySaveId(1);
    TWorldModel* pushed = BySaveId(2);
    // Both bodies are set up alike. Despite the names of the two models, each case's masks apply
    // to both, which is why the counts are 0 or 2 and not 1.
    for (auto [m, c] : {std::pair{blocked, &a}, std::pair{pushed, &b}})
    {
        MakeDynamic(*m);
        m->m_QtreeData.m_Category = 2;
        m->m_PhysicsCtrl = c;
    }
    const uint32_t dynamicID = TerrainWorld::GetModelTemplateID(blocked);
    // With an ID of 0 the first three cases would have the same empty masks as the last one and
    // would test nothing.
    ASSERT_NE(dynamicID, 0u);
    // Covers brushes 1 and 2 at z 5 and 7 but begins at z 4, clear of brush 3 at z 2, which
    // carries the cloth.
    const Box3 box{{4.0f, 1.0f, 4.0f}, {6.0f, 3.0f, 8.0f}};
    struct Case
    {
        uint32_t block, push;
        size_t colliders, pushes;
    };
    const Case cases[] = {
        {dynamicID, 0, 2, 0},         // blocked: both bodies' shapes
        {0, dynamicID, 0, 2},         // pushed, not blocked
        {dynamicID, dynamicID, 2, 2}, // both
        {0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // The bodies live through all cases, so their pushes are cleared each time; the colliders
        // need no clearing because each case has a new cloth.
        a.m_Pushes.clear();
        b.m_Pushes.clear();
        RecordingCloth& cloth = Cloth(Template(c.block, c.push), box);
        Attach(cloth, BySaveId(3));
        m_World->PrepareClothCollision(0.05f);
        EXPECT_EQ(cloth.m_Colliders.size(), c.colliders) << c.block << " " << c.push;
        EXPECT_EQ(a.m_Pushes.size() + b.m_Pushes.size(), c.pushes);
        for (const Vector3& v : a.m_Pushes)
            EXPECT_EQ(v, Vector3(2.0f, 0.0f, 0.0f)) << "the vertex velocity x mass 4 over 2 vertices";
        m_World->SetNodeController_Impl(0, m_Attached.back().second, nullptr, &cloth);
        m_Attached.pop_back();
    }
}

} // namespace
} // namespace Vesk
