// Shapes of nodes' bodies: the node's box about its position, a model node's model box and the
// parameters found by its model's file name, the caller's box and the model's custom box, on
// nodes with models from the model writer.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/RootServer.h"
#include "Core/Types.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "TerrainWorld/NodeBodyPhysicsControllerInternal.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/tests/PhysicsTestSupport.h"
#include "World/VmfNode.h"
#include "databuilder/PhysicsConfig.h"
#include "tests/support/LogLines.h"
#include "tests/support/RootServerEnvironment.h"

// Model names are resolved through the root server.
VESK_TEST_MAKE_ROOT_SERVER();

namespace Vesk
{
namespace
{

using namespace physicsconfig;
using test::LogLines;
using test::Manager;
using ShapeParams = TPhysicsManager::ShapeParams;

// The three models share the same mesh and the same box, so any difference between their shapes
// comes from the configuration or from the caller's box.
constexpr const char* kCrate = "models\\props\\crate.vmf"; // no parameters
constexpr const char* kTable = "models\\props\\table.vmf"; // two boxes
constexpr const char* kBlock = "models\\props\\block.vmf"; // a custom box

// SetUp gives a plain node and three model nodes the same 2 x 3 x 4 span but places them apart, so
// an expected value shows which box a shape was built from.
class PhysicsNodeShapeTest : public test::ModelTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before AddFile and torn down last, because the model files
        // are added through it.
        ModelTest::SetUp();
        // Every model's box spans (-1, 0, -2) .. (1, 3, 2): full sizes 2, 3, 4.
        for (const char* name : {kCrate, kTable, kBlock})
        {
            test::ModelDesc desc;
            desc.meshes = {test::Box("body")};
            desc.hasBox = true;
            desc.box = {-1.0f, 0.0f, -2.0f, 1.0f, 3.0f, 2.0f};
            AddFile(name, writers::ModelFile(desc));
        }
        Block root = test::NewRoot();
        // The configuration writes the name with "models:" while the node loads
        // "models\\props\\table.vmf". The table and block cases pass only if both spellings lead
        // to the same entry.
        Block* table = AddModel(root, "models:props\\table.vmf");
        SetFloats(table, "vBox1Sides", Vector3(3.0f, 0.1f, 2.0f)); // 6 x 0.5 (limited) x 4
        SetFloats(table, "vBox2Sides", Vector3(0.5f, 1.5f, 0.5f)); // 1 x 3 x 1
        SetFloats(table, "vBox1Offset", Vector3(0.0f, 1.5f, 0.0f));
        Block* block = AddModel(root, "models:props\\block.vmf");
        // Sides are half sizes: 1 each way about the offset (0, 1, 0) gives the box (-1, 0, -1) ..
        // (1, 2, 1), with full sizes of 2.
        SetFloats(block, "CustomBoxSides", Vector3(1.0f, 1.0f, 1.0f));
        SetFloats(block, "CustomBoxOffset", Vector3(0.0f, 1.0f, 0.0f));
        test::LoadConfig(root);

        // A plain node at (10, 20, 30) whose world box is the same span about it.
        m_Plain.m_Position = Vector3(10.0f, 20.0f, 30.0f);
        m_Plain.UpdateLocalTransform();
        // Less the position, this is (-1, 0, -2) .. (1, 3, 2), the span that the first case
        // expects.
        m_Plain.m_WorldBox = {{9.0f, 20.0f, 28.0f}, {11.0f, 23.0f, 32.0f}};
        const char* models[] = {kCrate, kTable, kBlock};
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(m_Models[i].LoadModel(models[i], 0));
            // Placed away from its box: the model's box counts, not the world box.
            m_Models[i].m_Position = Vector3(100.0f, 0.0f, 0.0f);
            m_Models[i].UpdateLocalTransform();
            // Relative to the node this box would be (-50, -50, -50) .. (50, 50, 50), so a shape
            // that used it by mistake would miss every expected size by far.
            m_Models[i].m_WorldBox = {{50.0f, -50.0f, -50.0f}, {150.0f, 50.0f, 50.0f}};
        }
    }
    void TearDown() override
    {
        // The nodes let go of their models before the base fixture is torn down. The configuration
        // is cleared because the manager is a global object that outlives the test.
        for (VmfNode& n : m_Models)
            n.Reset();
        Manager().ClearConfiguration();
        ModelTest::TearDown();
    }

    INode m_Plain;
    VmfNode m_Models[3]; // crate, table, block
};

// Fields other than the density stay zero, so the expected masses depend on volume, density and
// scale alone.
PhysicsMaterialParams Density(float density)
{
    PhysicsMaterialParams m{};
    m.Density = density;
    return m;
}

// Each row is built from scratch and checked in full. The density of 0.5 times the scale of 2 is
// 1, so a mass equals the volume of its shape, except for the chair, whose parts are weighted.
TEST_F(PhysicsNodeShapeTest, ShapeKindsOnNodesAgainstHandWorkedValues)
{
    INode* plain = &m_Plain;
    INode* crate = &m_Models[0];
    INode* table = &m_Models[1];
    INode* block = &m_Models[2];
    // A cube of side 4 has a mass of 64, against 24 for the model's box and 8 for the custom box,
    // so the mass alone tells which box won.
    const Box3 given{{-2.0f, -2.0f, -2.0f}, {2.0f, 2.0f, 2.0f}};
    const Box3 span{{-1.0f, 0.0f, -2.0f}, {1.0f, 3.0f, 2.0f}};
    const struct
    {
        const char* what;
        INode* node;
        // 0 is a box, 1 a ball, 2 to 4 capsules along x, y and z, 5 a chair, 6 a cylinder and 7
        // two boxes.
        uint32_t kind;
        const Box3* box;
        Box3 bounds;
        // The meaning depends on the kind: full sizes for a box, the radius for a ball, length and
        // radius for a capsule. Capsules are 1% larger than the box: along y the length is 3 *
        // 1.01 = 3.03 with its caps, and the radius is half the smaller side across, 1 * 1.01.
        // Along x the caps alone (2 * 1.515) exceed the length of 2.02, so the mass is that of a
        // ball.
        Vector3 size;
        // The second part. A chair splits the height of 3 into a seat of 1.2 and a back of 1.8,
        // and the back is 0.8 deep, a fifth of 4. For a cylinder these are the length and side of
        // its inner box, where the side is the radius times the square root of 2.
        Vector3 size2;
        // The long axis of capsules and cylinders, 0 for x, 1 for y and 2 for z. The other kinds
        // expect 0.
        int32_t axis;
        float mass; // density 0.5 at scale 2
        // Parts are weighted by mass. The table's boxes weigh 12 and 3, and the first sits at y
        // 1.5, so the centre is 12 * 1.5 / 15 = 1.2. The chair's 4.896 is 0.3 of the seat's 9.6
        // plus 0.7 of the back's 2.88. Measured from the middle of the box, z is 1.6 * 2.016 /
        // 4.896 = 0.658824.
        Vector3 centerOfMass;
    } cases[] = {
        {"plain node's box about its position",
         plain,
         0,
         nullptr,
         span,
         {2, 3, 4},
         {0, 0, 0},
         0,
         24.0f,
         {0, 1.5f, 0}},
        {"model box, not the world box",
         crate,
         1,
         nullptr,
         span,
         {1, 0, 0},
         {0, 0, 0},
         0,
         4.18879f,
         {0, 1.5f, 0}},
        {"capsule x: the ball only",
         crate,
         2,
         nullptr,
         span,
         {2.02f, 1.515f, 0},
         {0, 0, 0},
         0,
         14.56554f,
         {0, 1.5f, 0}},
        {"capsule y", crate, 3, nullptr, span, {3.03f, 1.01f, 0}, {0, 0, 0}, 1, 7.55250f, {0, 1.5f, 0}},
        {"capsule z", crate, 4, nullptr, span, {4.04f, 1.01f, 0}, {0, 0, 0}, 2, 10.78929f, {0, 1.5f, 0}},
        {"chair from the box alone",
         crate,
         5,
         nullptr,
         span,
         {2, 1.2f, 4},
         {2, 1.8f, 0.8f},
         0,
         4.896f,
         {0, -0.282353f, 0.658824f}},
        {"cylinder",
         crate,
         6,
         nullptr,
         span,
         {2.97f, 1, 1.414214f},
         {3, 1.414214f, 0},
         1,
         9.33053f,
         {0, 1.5f, 0}},
        {"box2 without parameters", crate, 7, nullptr, span, {1, 1.5f, 2}, {1, 1.5f, 2}, 0, 6.0f, {0, 0, 0}},
        {"box2 from the parameters of the model's file",
         table,
         7,
         nullptr,
         span,
         {6, 0.5f, 4},
         {1, 3, 1},
         0,
         15.0f,
         {0, 1.2f, 0}},
        {"the caller's box wins over the model's",
         crate,
         0,
         &given,
         given,
         {4, 4, 4},
         {0, 0, 0},
         0,
         64.0f,
         {0, 0, 0}},
        {"the custom box wins over the caller's",
         block,
         0,
         &given,
         {{-1, 0, -1}, {1, 2, 1}},
         {2, 2, 2},
         {0, 0, 0},
         0,
         8.0f,
         {0, 1, 0}},
    };
    for (const auto& c : cases)
    {
        ShapeParams s;
        // The record starts as junk, so a field that BuildShapeParams fails to write cannot pass
        // by happening to be zero.
        std::memset(&s, 0xAB, sizeof(s));
        ASSERT_TRUE(Manager().BuildShapeParams(Density(0.5f), c.kind, 2.0f, c.node, s, c.box)) << c.what;
        EXPECT_EQ(c.bounds.min, s.Bounds.min) << c.what;
        EXPECT_EQ(c.bounds.max, s.Bounds.max) << c.what;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(c.size[i], s.Size[i], 1e-4f) << c.what << " size " << i;
            EXPECT_NEAR(c.size2[i], s.Size2[i], 1e-4f) << c.what << " size2 " << i;
            EXPECT_NEAR(c.centerOfMass[i], s.CenterOfMass[i], 1e-4f) << c.what << " centre of mass " << i;
        }
        EXPECT_EQ(c.axis, s.Axis) << c.what;
        EXPECT_NEAR(c.mass, s.Mass, 1e-4f) << c.what;
        EXPECT_EQ(0u, s.Unused31[0]) << c.what << ": the record is cleared first";
    }
}

TEST_F(PhysicsNodeShapeTest, ACylindersInnerBoxStandsAlongItsAxisWithItsSideAcross)
{
    // The model's box is 2 x 3 x 4 at scale 2: a cylinder of radius 1 and height 3 along y.
    ShapeParams s;
    ASSERT_TRUE(
        Manager().BuildShapeParams(Density(0.5f), PHYSICS_SHAPE_CYLINDER, 2.0f, &m_Models[0], s, nullptr));
    CollisionGeom* geom = Manager().CreateComplexGeom(PHYSICS_SHAPE_CYLINDER, false);
    ASSERT_NE(geom, nullptr);
    ASSERT_TRUE(AssignShapeParameters(geom, PHYSICS_SHAPE_CYLINDER, s));
    const auto* compound = static_cast<const CollisionGeomComplex*>(geom);
    // The class is checked before the cast below, which would read another geom's memory as a box
    // without complaint.
    ASSERT_EQ(compound->Geoms[1]->ClassID, int32_t(COLOBJ_CLASSID_BOX));
    const Vector3 box = static_cast<const CollisionGeomBox*>(compound->Geoms[1])->Size;
    // The side across is 1 * 1.414214, the largest square that fits in a circle of radius 1. With
    // the axis mixed up, the 3 would turn up in x or z instead.
    EXPECT_NEAR(box.x, 1.414214f, 1e-4f);
    EXPECT_NEAR(box.y, 3.0f, 1e-4f);
    EXPECT_NEAR(box.z, 1.414214f, 1e-4f);
    // Every part gets its sweep spheres, with no warning.
    LogLines log;
    BodyRecords::SweepTest tests[BodyRecords::MAX_SWEEP_TEST];
    EXPECT_GT(MakeSweepSpheres(geom, Vector3(0.0f, 0.0f, 0.0f), 80.0f, tests, BodyRecords::MAX_SWEEP_TEST),
              1);
    EXPECT_FALSE(log.Contains("gets no sweep test"));
    // Release takes two steps: the geom is queued, then the flush works through the queue, so
    // nothing from this test is left waiting in the global manager.
    Manager().QueueReleaseGeom(geom);
    Manager().FlushReleases();
}

// Every row passes a valid box, so a refusal can only come from the node or the kind. Kind 8 is
// one past the last known kind.
TEST_F(PhysicsNodeShapeTest, MissingNodeOrShapeKindIsRefused)
{
    LogLines log;
    const Box3 given{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    const struct
    {
        INode* node;
        uint32_t kind;
        const char* warning;
    } cases[] = {
        {nullptr, 0, "WARNING: Physics shape refused: node != NULL"},
        {&m_Models[0], VESK_INVALID, "WARNING: Physics shape refused: shapeId != VESK_INVALID"},
        {&m_Models[0], 8, "WARNING: Unknown physics shape kind 8"},
    };
    for (const auto& c : cases)
    {
        ShapeParams s;
        std::memset(&s, 0xAB, sizeof(s));
        EXPECT_FALSE(Manager().BuildShapeParams(Density(1.0f), c.kind, 1.0f, c.node, s, &given)) << c.warning;
        // The record must be cleared on refusal too. The comparison is exact because the junk
        // bytes read as a float are about -1.2e-12, which a tolerance would take for zero.
        EXPECT_EQ(0.0f, s.Mass) << c.warning;
        EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), s.Size) << c.warning;
        EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
    }
}

} // namespace
} // namespace Vesk
