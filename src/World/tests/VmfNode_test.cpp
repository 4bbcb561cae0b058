// Model nodes: attach points by bone and mesh name, tag nodes (refused codes, list order, their
// placement by the parent's update), distances, light steps, contact merging, save and load with
// the parent tag link, and the small world's culling and occlusion of model nodes.
#include "World/VmfNode.h"

#include "Core/VScriptSave.h"
#include "game/DemoScale.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Visibility/Camera.h"
#include "World/NodeScript.h"
#include "World/tests/WorldTestSupport.h"
#include "databuilder/WorldDemoData.h"
#include "Script/tests/ScriptHostFixture.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk
{
namespace
{

using test::Near;
using test::Place;

// Builds small model files in memory, loads them into nodes held as locals and checks the nodes
// alone, under a parent and inside a small world. A move follows one path: Place sets the
// transform, TRANSFORM_CHANGED and NotifyUpdate queue the node, Update recomputes matrices, boxes
// and the quad tree, and Render then culls, occludes and draws. Tag nodes are not added to the
// world but hang in a linked list on their parent, whose update places them. Saved links come back
// in two steps, first loading the records and then calling RestoreLinks. Because the nodes are
// locals, the tests also mind who lets go of whom before a scope ends.
constexpr const char* kSkel = "skel\\chain6.skel";
constexpr const char* kModel = "models\\probe.vmf";
constexpr const char* kWall = "models\\testwall.vmf";

class VmfNodeTest : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        AddSkeleton(kSkel, 6);
        test::ModelDesc probe;
        // The order gives the mesh codes: body is 0, hand 1 and strip 2, so 3 is the first code
        // past the end.
        probe.meshes = {test::Box("body"), test::Box("hand", 0.25f), test::SkinnedStrip("strip", kSkel, 6)};
        probe.hasBox = true;
        // Minimum corner first, then maximum. The box is lopsided on purpose of the checks: max y
        // is 1 while min z is -0.5, so swapped corners or axes would show.
        probe.box = {-0.5f, -0.5f, -0.5f, 1.0f, 1.0f, 0.5f};
        AddFile(kModel, writers::ModelFile(probe));
        test::ModelDesc wall;
        wall.meshes = {test::Box("wall", 50.0f)};
        // The occluder fills the same cube as the wall's box, 50 units to each side of its centre.
        wall.occluders = {writers::BoxOccluder({-50, -50, -50}, {50, 50, 50})};
        wall.hasBox = true;
        wall.box = {-50, -50, -50, 50, 50, 50};
        AddFile(kWall, writers::ModelFile(wall));
    }
};

TEST_F(VmfNodeTest, AttachPointsByBoneAndMeshName)
{
    // Without a model there are neither bones nor meshes to search, so both kinds of name give -1.
    VmfNode empty;
    EXPECT_EQ(empty.FindAttachPoint("$b5"), -1);
    EXPECT_EQ(empty.FindAttachPoint("hand"), -1);
    VmfNode n;
    ASSERT_TRUE(n.LoadModel(kModel, 0));
    EXPECT_TRUE(n.IsClassID(NODE_CLASSID_VMF));
    // A leading $ asks for a bone, whose code is 0x1000000 plus its index: $b5 gives 0x1000005.
    // Other names are looked up among the meshes and give the plain mesh index.
    EXPECT_EQ(n.FindAttachPoint("$b5"), 0x1000005);
    EXPECT_EQ(n.FindAttachPoint("$nobone"), -1);
    EXPECT_EQ(n.FindAttachPoint("hand"), 1);
    EXPECT_EQ(n.FindAttachPoint("nomesh"), -1);
    EXPECT_EQ(n.m_LocalBox.max.y, 1.0f) << "the model's box";
    EXPECT_EQ(n.m_LocalBox.min.z, -0.5f);
    VmfNode failed;
    EXPECT_FALSE(failed.LoadModel("models\\missing.vmf", 0));
    EXPECT_FALSE(failed.HasModel());
}

TEST_F(VmfNodeTest, TagNodesRefusedCodesAndListOrder)
{
    VmfNode parent, a, b, c;
    // The code -2 needs no bone or mesh, yet it is refused as long as the parent has no model.
    EXPECT_FALSE(parent.AttachTagNode(-2, &a)) << "no model";
    ASSERT_TRUE(parent.LoadModel(kModel, 0));
    EXPECT_FALSE(parent.AttachTagNode(-1, &a));
    EXPECT_FALSE(parent.AttachTagNode(3, &a)) << "the mesh count";
    EXPECT_TRUE(parent.AttachTagNode(-2, &a));
    EXPECT_TRUE(parent.AttachTagNode(1, &b));
    EXPECT_TRUE(parent.AttachTagNode(0x1000002, &c));
    test::LogLines log;
    // A node hangs in one parent's list at a time, so a second attachment is refused rather than
    // moving it. The code 0 is valid in itself and cannot be the cause.
    EXPECT_FALSE(parent.AttachTagNode(0, &b)) << "already hung";
    EXPECT_FALSE(a.AttachTagNode(-2, &parent)) << "no model on a";
    b.DetachTagNode(); // the middle one
    // The list keeps the order of attaching, a, b, c. Taking b out must join a to c, and taking a
    // out must move the head to c.
    EXPECT_EQ(parent.GetFirstTagNode(), &a);
    EXPECT_EQ(a.GetNextTagNode(), &c);
    a.DetachTagNode(); // the first
    EXPECT_EQ(parent.GetFirstTagNode(), &c);
    c.DetachTagNode(); // the last and only
    EXPECT_EQ(parent.GetFirstTagNode(), nullptr);
    EXPECT_EQ(c.GetParentTagNode(), nullptr);
    {
        VmfNode doomed;
        ASSERT_TRUE(doomed.LoadModel(kModel, 0));
        // a is still hung when the scope ends, so nothing but the parent's destruction can clear
        // its link.
        doomed.AttachTagNode(-2, &a);
    }
    EXPECT_EQ(a.GetParentTagNode(), nullptr) << "a destroyed parent frees its tag nodes";
}

TEST_F(VmfNodeTest, TheWorldUpdatePlacesTagNodesAndBoxes)
{
    SimpleWorld world;
    ASSERT_TRUE(world.Initialize());
    VmfNode figure, prop, hidden;
    ASSERT_TRUE(figure.LoadModel(kModel, 0));
    ASSERT_TRUE(prop.LoadModel(kModel, 0));
    ASSERT_TRUE(figure.AttachTagNode(-2, &prop));
    ASSERT_TRUE(figure.AttachTagNode(-2, &hidden));
    hidden.SetHidden(true);
    // Just the figure joins the world; the tag nodes are reached through it.
    world.AddNode(&figure, 0);
    Place(figure, {100, 0, 50}, {0, 90, 0});
    // The flag marks the matrices as out of date and NotifyUpdate puts the node in the queue.
    // Nothing is recomputed until Update runs.
    figure.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    figure.NotifyUpdate(1);
    world.Update(0, 0, 2);
    // At code -2 a tag node takes the parent's world matrix as it is, with no bone or mesh in
    // between.
    EXPECT_TRUE(Near(prop.m_LocalMatrix, figure.GetWorldMatrix()));
    EXPECT_TRUE(Near(hidden.m_LocalMatrix, Matrix4::IDENTITY)) << "hidden tag nodes are skipped";
    Box3 expected;
    // The expected box comes from the same kind of transform applied to the local box, so the
    // corners can be compared exactly.
    TransformBox(figure.m_LocalBox, figure.GetWorldMatrix(), expected);
    EXPECT_EQ(figure.m_WorldBox.min, expected.min);
    EXPECT_EQ(figure.m_WorldBox.max, expected.max);
    QTreeData* out[4];
    EXPECT_EQ(world.GetTree().GetDataInBox(Box3{{90, -10, 40}, {110, 10, 60}}, out, 4, 0, 1), 1)
        << "re-placed in the quad tree";
    // Moved by a transform change alone, within the same cells: the tree takes the new box too.
    Place(figure, {130, 0, 50}, {0, 90, 0});
    figure.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    figure.NotifyUpdate(0);
    world.Update(0, 0, 2);
    // The figure now stands at x 130 and is about one unit across, so the old query from 90 to 110
    // must come back empty and the one from 120 to 140 must find it.
    EXPECT_EQ(world.GetTree().GetDataInBox(Box3{{90, -10, 40}, {110, 10, 60}}, out, 4, 0, 1), 0);
    EXPECT_EQ(world.GetTree().GetDataInBox(Box3{{120, -10, 40}, {140, 10, 60}}, out, 4, 0, 1), 1);
    prop.DetachTagNode();
    hidden.DetachTagNode();
    // The world is declared before the nodes and outlives them, so the figure is taken out while
    // it still exists.
    world.RemoveNode(&figure);
}

// A parent whose attach point 4 lies one unit above it.
struct RaisedGrip : INode
{
    void GetAttachTransform(int32_t code, Matrix4& out) override
    {
        out = GetWorldMatrix();
        if (code == 4)
            out.m[3][1] += 1.0f;
    }
};

TEST(VmfNodeValues, TheUpdatePlacesAChildByItsParentsAttachPoint)
{
    RaisedGrip parent;
    Place(parent, {3, 0, 0}, {0, 90, 0});
    // Point -1 uses the parent's own matrix. Point 4 uses the raised one, whose origin is (3, 1,
    // 0) instead of (3, 0, 0).
    for (int32_t point : {-1, 4})
    {
        VmfNode child;
        Place(child, {1, 2, 3}, {0, 0, 30});
        const Matrix4 before = child.GetWorldMatrix();
        // Attaching has to keep the child where it stands in the world, so its local placement is
        // rewritten relative to the attach point.
        ASSERT_TRUE(parent.AttachChild(&child, point));
        // Wipes the world matrix, so that a match below can come only from TransformChanged
        // working it out again through the parent.
        child.m_WorldMatrix = Matrix4::IDENTITY;
        child.TransformChanged(2);
        EXPECT_TRUE(Near(child.GetWorldMatrix(), before)) << "attach point " << point;
        // The child dies at the end of each pass while the parent lives on, so the link is cut
        // first.
        child.DetachFromParent();
    }
}

// Counts the world's shadow-switch notices.
struct ShadowCountingWorld : SimpleWorld
{
    int shadowChanges = 0;
    // Counts the notices of kind 256 and passes each notice on, so the world still does its own
    // work.
    void NodeChanged(INode* node, uint32_t kind) override
    {
        shadowChanges += kind == 256 ? 1 : 0;
        SimpleWorld::NodeChanged(node, kind);
    }
};

TEST(VmfNodeValues, OnlyAChangedShadowSwitchIsToldToTheWorld)
{
    ShadowCountingWorld world;
    ASSERT_TRUE(world.Initialize());
    VmfNode n;
    n.SetCastShadow(true); // outside a world: stored only
    EXPECT_EQ(n.m_CastShadow, 1);
    n.SetCastShadow(false);
    world.AddNode(&n, 0);
    const bool steps[] = {false, true, true, false};
    // Running totals after each step. The node enters the world switched off, so the first false
    // tells nothing, the first true tells once, its repeat adds nothing, and the last false makes
    // two.
    const int told[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i)
    {
        n.SetCastShadow(steps[i]);
        EXPECT_EQ(world.shadowChanges, told[i]) << i;
        EXPECT_EQ(n.m_CastShadow, steps[i] ? 1 : 0) << i;
    }
    world.RemoveNode(&n);
}

TEST(VmfNodeValues, DistancesLightStepsAndMerging)
{
    VmfNode n;
    n.SetViewDistance(10.0f);
    EXPECT_TRUE(n.GetVmfFlags() & VmfNode::VMFNODE_VIEW_DISTANCE);
    // Distances are kept squared: 10 is stored as 100.
    EXPECT_EQ(n.m_ViewDistanceSq, 100.0f);
    // A distance this close to zero counts as none and takes the flag away again.
    n.SetViewDistance(0.00005f);
    EXPECT_FALSE(n.GetVmfFlags() & VmfNode::VMFNODE_VIEW_DISTANCE);
    n.SetLodDistance(3.0f);
    EXPECT_EQ(n.m_LodDistanceSq, 9.0f);
    // Nothing here sets this flag, so a new node must already carry it.
    EXPECT_EQ(n.GetVmfFlags() & VmfNode::VMFNODE_SAMPLE_LIGHT, uint32_t(VmfNode::VMFNODE_SAMPLE_LIGHT));

    struct Step
    {
        uint32_t current, target;
        float factor;
        uint32_t expected;
    };
    // Each channel moves by its difference times the factor, plus one in the same direction, cut
    // to a whole number and stopped at the target. In the second row red goes from 0 to 128.5, cut
    // to 128 or 0x80; in the third blue falls by 64 from 255 to 191, or 0xBF. The extra one keeps
    // small differences from stalling.
    const Step steps[] = {
        {0xFF808080u, 0xFF818080u, 0.5f, 0xFF818080u}, // never past the target
        {0x11000000u, 0x22FF0000u, 0.5f, 0x11800000u}, // 255 * 0.5 + 1, alpha kept
        {0xFF0000FFu, 0xFF000000u, 0.25f, 0xFF0000BFu}, // down: -255 * 0.25 - 1 = -64
        {0xFF123456u, 0x00123456u, 0.5f, 0xFF123456u},  // equal colours: nothing
        {0xFF808080u, 0xFF818080u, 1.0f, 0xFF818080u},  // 1 * 1 + 1 would pass the target
        {0xFF000081u, 0xFF000080u, 1.0f, 0xFF000080u},  // and downward
    };
    for (const Step& s : steps)
    {
        n.m_LightColor = s.current;
        n.m_TargetLightColor = s.target;
        n.StepLightColor(s.factor);
        EXPECT_EQ(n.m_LightColor, s.expected) << std::hex << s.current;
    }

    int body1 = 0, body2 = 0, other = 0;
    CollisionContact c[6] = {};
    // Four corners of a small square, all of one pair of bodies and with the same normal, which
    // should melt into one contact.
    const Vector3 positions[4] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0.1f, 0.1f, 0}};
    for (int i = 0; i < 4; ++i)
    {
        c[i].position = positions[i];
        c[i].normal = Vector3(0, 1, 0);
        c[i].depth = float(i + 1);
        c[i].body1 = &body1;
        c[i].body2 = &body2;
    }
    c[4] = c[0];
    c[4].body2 = &other; // another pair: kept apart
    c[5] = c[0];
    c[5].position = Vector3(5, 0, 0); // far: kept apart
    // Six contacts become three, packed to the front in their old order: the merged square, the
    // other pair and the far one.
    ASSERT_EQ(MergeContacts(c, 6, 0.1f), 3);
    // Each contact is averaged with the result so far, so later ones weigh more: the position ends
    // at (0.0625, 0.075) and not at the square's centre (0.05, 0.05).
    Vector3 avg = (positions[0] + positions[1]) * 0.5f;
    avg = (avg + positions[2]) * 0.5f;
    avg = (avg + positions[3]) * 0.5f;
    EXPECT_EQ(c[0].position, avg);
    EXPECT_EQ(c[0].normal, Vector3(0, 1, 0));
    EXPECT_EQ(c[1].body2, &other);
    EXPECT_EQ(c[2].position, Vector3(5, 0, 0));
    // Opposite normals: the deeper contact's normal wins.
    CollisionContact d[2] = {c[2], c[2]};
    d[1].normal = Vector3(0, -1, 0);
    d[1].depth = 9.0f;
    ASSERT_EQ(MergeContacts(d, 2, 0.1f), 1);
    EXPECT_EQ(d[0].normal, Vector3(0, -1, 0));
    EXPECT_EQ(d[0].depth, 9.0f);
}

TEST_F(VmfNodeTest, SavedTagNodesHangAgainOnTheirParent)
{
    const std::string path = test::TempPath("vmfnodes.sav");
    VmfNode figure, prop;
    ASSERT_TRUE(figure.LoadModel(kModel, 0));
    ASSERT_TRUE(prop.LoadModel(kModel, 0));
    // The code names bone 3, so the saved link must bring back both the parent and this code.
    ASSERT_TRUE(figure.AttachTagNode(0x1000003, &prop));
    figure.SetViewDistance(20.0f);
    figure.m_LightColor = 0xFF102030u;
    // Has to run before the records are written, as the link to the parent is part of what prop
    // saves.
    prop.PrepareSave();
    const auto bytes = test::SaveRecords(path, [&](ISave* s) {
        EXPECT_TRUE(figure.Save(s));
        EXPECT_TRUE(prop.Save(s));
    });
    test::WriteWorldSeed("world_vmfnode", "figure_and_prop.bin", bytes);

    // Forgets the nodes known from earlier loads, so that a saved parent can be matched only with
    // a node of this load.
    ILoad::ClearPointers();
    VmfNode f2, p2;
    // The model is loaded ahead of the record, since a node without a model refuses tag nodes.
    ASSERT_TRUE(f2.LoadModel(kModel, 0));
    // Records are read in the order they were saved, figure first. The && stops at the first one
    // that fails.
    ASSERT_TRUE(test::LoadRecords(path, [&](ILoad* l) { return f2.Load(l) && p2.Load(l); }));
    // Links are restored once both nodes are loaded, because the child has to find its parent by
    // then.
    f2.RestoreLinks();
    p2.RestoreLinks();
    EXPECT_EQ(p2.GetParentTagNode(), &f2);
    EXPECT_EQ(p2.GetTagAttachPoint(), 0x1000003);
    // The view distance of 20 comes back in its squared form, 400.
    EXPECT_EQ(f2.m_ViewDistanceSq, 400.0f);
    EXPECT_EQ(f2.m_LightColor, 0xFF102030u);
    p2.DetachTagNode();
    prop.DetachTagNode();

    // A tag record at -1 (which no attachment makes) under a parent that is found: the node stays
    // free, so that detaching it cannot cut the parent's list.
    {
        const std::string odd = test::TempPath("vmfnodes_odd.sav");
        VmfNode extra;
        ASSERT_TRUE(figure.AttachTagNode(0x1000003, &prop));
        ASSERT_TRUE(figure.AttachTagNode(0x1000002, &extra));
        // Written straight into the field, as AttachTagNode refuses -1. The node is still in the
        // figure's list and saves a parent together with this code.
        extra.m_TagAttachPoint = -1;
        prop.PrepareSave();
        test::SaveRecords(odd, [&](ISave* s) {
            EXPECT_TRUE(figure.Save(s));
            EXPECT_TRUE(prop.Save(s));
            EXPECT_TRUE(extra.Save(s));
        });
        ILoad::ClearPointers();
        VmfNode f3, p3, e3;
        ASSERT_TRUE(f3.LoadModel(kModel, 0));
        ASSERT_TRUE(test::LoadRecords(odd, [&](ILoad* l) { return f3.Load(l) && p3.Load(l) && e3.Load(l); }));
        f3.RestoreLinks();
        p3.RestoreLinks();
        e3.RestoreLinks();
        EXPECT_EQ(e3.GetParentTagNode(), nullptr);
        e3.DetachTagNode();
        EXPECT_EQ(p3.GetParentTagNode(), &f3);
        EXPECT_EQ(f3.GetFirstTagNode(), &p3) << "the parent's list is whole";
        p3.DetachTagNode();
        extra.DetachTagNode();
        prop.DetachTagNode();
    }

    // Without its parent in the load, the tag node stays free with a warning.
    ILoad::ClearPointers();
    VmfNode lone;
    test::LogLines log;
    // The figure's record must be read to reach the prop's, which lies behind it. Clearing the
    // pointers between the two makes the saved parent unknown when lone looks for it.
    ASSERT_TRUE(test::LoadRecords(path, [&](ILoad* l) {
        VmfNode skipped;
        return skipped.Load(l) && (ILoad::ClearPointers(), lone.Load(l));
    }));
    lone.RestoreLinks();
    EXPECT_TRUE(log.Contains("WARNING: Failed to restore parenttagnode for vmfnode(null).."));
    EXPECT_EQ(lone.GetParentTagNode(), nullptr);
    // A node whose parent was not found must not keep the saved code 0x1000003, but reads -1 like
    // one that was never hung.
    EXPECT_EQ(lone.GetTagAttachPoint(), -1);
    // Drops the addresses of nodes that are about to go out of scope, so a later load cannot match
    // them.
    ILoad::ClearPointers();
}

TEST_F(VmfNodeTest, TheSmallWorldCullsAndOccludes)
{
    SimpleWorld world;
    ASSERT_TRUE(world.Initialize());
    VmfNode wall, hiddenBehind, beside, behindCamera;
    ASSERT_TRUE(wall.LoadModel(kWall, 0));
    for (VmfNode* n : {&hiddenBehind, &beside, &behindCamera})
        ASSERT_TRUE(n->LoadModel(kModel, 0));
    // The camera looks along +z from the origin. The wall's front face stands at z 250 and reaches
    // 50 to each side, so at z 600 it covers about 50 * 600 / 250 = 120 to each side: the node at
    // x 0 is hidden and the one at x 400 is clear.
    Place(wall, {0, 0, 300}, {0, 0, 0});
    Place(hiddenBehind, {0, 0, 600}, {0, 0, 0});
    Place(beside, {400, 0, 600}, {0, 0, 0});
    Place(behindCamera, {0, 0, -300}, {0, 0, 0});
    for (VmfNode* n : {&wall, &hiddenBehind, &beside, &behindCamera})
    {
        world.AddNode(n, 0);
        n->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n->NotifyUpdate(1);
    }
    world.Update(0, 0, 2);
    Camera camera;
    camera.SetPosition(Vector3(0, 0, 0));
    camera.SetProjection(1.2f, 1.0f, 1.0f, 5000.0f);
    world.Render(0, 0, &camera, 0);
    const SimpleWorld::FrameStats& s = world.GetStats();
    // The counts add up in two stages: 4 nodes are 3 visible and 1 culled by the view, and of the
    // 3 visible ones 1 is occluded and 2 are drawn. Visible therefore does not yet mean drawn.
    EXPECT_EQ(s.Nodes, 4);
    EXPECT_EQ(s.Visible, 3);
    EXPECT_EQ(s.Culled, 1);
    EXPECT_EQ(s.Occluders, 1);
    EXPECT_EQ(s.Occluded, 1);
    EXPECT_EQ(s.Drawn, 2);
    EXPECT_TRUE(wall.IsDrawnThisFrame()) << "its own occluder does not hide the wall";
    EXPECT_TRUE(beside.IsDrawnThisFrame());
    EXPECT_FALSE(hiddenBehind.IsDrawnThisFrame());
    world.SetCullOption(0, 0);
    world.Render(0, 0, &camera, 0);
    EXPECT_EQ(world.GetStats().Occluded, 0) << "occlusion switched off";
    EXPECT_TRUE(hiddenBehind.IsDrawnThisFrame());
    // The nodes are still in the world here, so it is shut down while they exist.
    world.Shutdown();
}

// The small world draws what it keeps through the main render manager: a probe in view adds its
// draws to the wall's, one behind the camera or behind the wall adds none.
TEST_F(VmfNodeTest, TheSmallWorldDrawsOnlyVisibleModelNodes)
{
    struct Case
    {
        const char* name;
        Vector3 position;
        // Fed to cull option 0; the last two rows differ in this alone.
        bool occlusion;
        bool drawn;
    };
    const Case cases[] = {
        {"beside the wall", {400, 0, 600}, true, true},
        {"behind the camera", {0, 0, -300}, true, false},
        {"behind the wall", {0, 0, 600}, true, false},
        {"behind the wall, occlusion off", {0, 0, 600}, false, true},
    };
    // The probe and the wall as single boxes of one plain material.
    constexpr const char* kSkinnedWall = "models\\drawnwall.vmf";
    constexpr const char* kSkinnedBox = "models\\drawnbox.vmf";
    // Both models share this one skin and material, so that they have something to draw with.
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    skins.NewBlock("skin", "plain")->NewBlock("material", "plain");
    test::ModelDesc box;
    box.meshes = {test::Box("body")};
    box.hasBox = true;
    box.box = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    box.config = &skins;
    AddFile(kSkinnedBox, writers::ModelFile(box));
    test::ModelDesc wallDesc;
    wallDesc.meshes = {test::Box("wall", 50.0f)};
    wallDesc.occluders = {writers::BoxOccluder({-50, -50, -50}, {50, 50, 50})};
    wallDesc.hasBox = true;
    wallDesc.box = {-50, -50, -50, 50, 50, 50};
    wallDesc.config = &skins;
    AddFile(kSkinnedWall, writers::ModelFile(wallDesc));
    Camera camera;
    camera.SetPosition(Vector3(0, 0, 0));
    camera.SetProjection(1.2f, 1.0f, 1.0f, 5000.0f);
    // The device counts are running totals over both kinds of draw call, so callers take a
    // difference.
    const auto draws = [] {
        return RenderTest::Calls(Gpu::DeviceCall::DrawIndexedPrimitive) +
               RenderTest::Calls(Gpu::DeviceCall::DrawPrimitive);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new world and new nodes for each case keep the queue counts free of the case before.
        SimpleWorld world;
        ASSERT_TRUE(world.Initialize());
        world.SetCullOption(0, c.occlusion ? 1 : 0);
        VmfNode wall, probe;
        ASSERT_TRUE(wall.LoadModel(kSkinnedWall, 0));
        ASSERT_TRUE(probe.LoadModel(kSkinnedBox, 0));
        wall.GetModel().SetSkin(0, VmfModelContext::SKIN_ACQUIRE); // a model without a skin draws nothing
        probe.GetModel().SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
        Place(wall, {0, 0, 300}, {0, 0, 0});
        Place(probe, c.position, {0, 0, 0});
        // Adds the node, runs the update and draws a frame: the draw calls the world made.
        const auto addAndDraw = [&](VmfNode& node) {
            world.AddNode(&node, 0);
            node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
            node.NotifyUpdate(1);
            world.Update(0, 0, 2);
            uint32_t made = 0;
            Frame([&] {
                // Read inside the frame, right around Render, so that draws made elsewhere in the
                // frame are not counted.
                const uint32_t before = draws();
                world.Render(0, 0, &camera, 0);
                made = draws() - before;
            });
            return made;
        };
        // The wall alone gives the number to compare with. The second frame draws the wall again
        // together with the probe, so equal counts mean the probe added nothing.
        const uint32_t wallOnly = addAndDraw(wall);
        EXPECT_GT(wallOnly, 0u) << "the wall in view draws";
        EXPECT_EQ(world.GetStats().Queued, 1);
        const uint32_t both = addAndDraw(probe);
        // A culled or occluded probe is not even queued, which leaves the wall as the single
        // entry.
        EXPECT_EQ(world.GetStats().Queued, c.drawn ? 2 : 1);
        if (c.drawn)
            EXPECT_GT(both, wallOnly);
        else
            EXPECT_EQ(both, wallOnly);
        world.Shutdown();
    }
}

} // namespace
} // namespace Vesk

namespace Vesk
{
namespace
{

// The demo data: the script places a node through the table; the wall's occluder hides a crate.
TEST_F(VmfNodeTest, TheDemoDataPlacesTheFigureAndTheWallHides)
{
    AddFile(demo::kDemoPropModelPath, demo::DemoPropModel());
    AddFile(demo::kDemoWallModelPath, demo::DemoWallModel());
    SimpleWorld world;
    ASSERT_TRUE(world.Initialize());
    VmfNode figure, prop, wall, crate;
    ASSERT_TRUE(figure.LoadModel(kModel, 0));
    ASSERT_TRUE(prop.LoadModel(demo::kDemoPropModelPath, 0));
    ASSERT_TRUE(wall.LoadModel(demo::kDemoWallModelPath, 0));
    ASSERT_TRUE(crate.LoadModel(kModel, 0));
    // The code goes in unchecked: had the bone not been found, the -1 would be refused and the
    // assertion would fail.
    ASSERT_TRUE(figure.AttachTagNode(figure.FindAttachPoint("$b2"), &prop));
    Place(wall, Vector3(0, 0, 6) * kDemoScale, {0, 0, 0});
    Place(crate, Vector3(0, 1, 9) * kDemoScale, {0, 0, 0});
    // The prop is left out, as it hangs on the figure.
    for (VmfNode* n : {&figure, &wall, &crate})
    {
        world.AddNode(n, 0);
        n->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n->NotifyUpdate(1);
    }
    {
        ScriptManager scripts;
        test::CaptureDevice out;
        scripts.SetOutput(&out);
        RegisterNodeScript(&scripts);
        // The cast hands over the address of the INode part, the type under which the table's
        // functions treat the pointer.
        scripts.SetUserData("figure", static_cast<INode*>(&figure));
        scripts.RunString(demo::PlaceFigureScript().c_str(), false);
        EXPECT_TRUE(out.m_Texts.empty()) << out.All();
    }
    // The script sets position and rotation; the world matrix checked below follows with this
    // update.
    world.Update(0, 0, 2);
    EXPECT_EQ(figure.m_Position, Vector3(0, 0, 2) * kDemoScale);
    EXPECT_EQ(figure.GetWorldMatrix().GetTranslation(), Vector3(0, 0, 2) * kDemoScale);
    // A half turn about y flips the z axis, so the figure faces -z, where the camera stands.
    EXPECT_NEAR(figure.GetWorldMatrix().m[2][2], -1.0f, 1e-5f) << "turned toward the camera";
    Camera camera;
    camera.SetPosition(Vector3(0, 1.5f, -6) * kDemoScale);
    camera.SetProjection(0.9f, 0.75f, 0.1f * kDemoScale, 200.0f * kDemoScale);
    world.Render(0, 0, &camera, 0);
    // The one occluded node is the crate at z 9 behind the wall at z 6; the figure at z 2 stands
    // in front of the wall.
    EXPECT_EQ(world.GetStats().Occluded, 1);
    EXPECT_FALSE(crate.IsDrawnThisFrame());
    EXPECT_TRUE(figure.IsDrawnThisFrame());
    prop.DetachTagNode();
    world.Shutdown();
}

} // namespace
} // namespace Vesk
