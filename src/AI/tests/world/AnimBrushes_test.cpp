// The animation configurator's brushes on a render server: level objects lent to an NPC and put
// back (or dropped with physics), model nodes made for an animation from the node pool and given
// back or left in the world as bodies, and the save of the lent objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/world/AIWorldFixture.h"
#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "databuilder/PhysicsConfig.h"
#include "UI/ConVar.h"
#include "World/SimpleWorld.h"
#include "World/VmfNode.h"
#include "mesh/ModelWriters.h"
#include "world/DemoCrates.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Block = VScriptSave::Block;
using Config = AnimationConfigurator;

constexpr const char* kBoxModel = "models\\brush_box.vmf";

// A world node of a level object.
class ObjectNode : public INode
{
public:
    ObjectNode() { m_ClassID = 2; }
};

// A world of a few level objects, each with its node, matrix and physics switches.
class ObjectWorld : public SimpleWorld
{
public:
    struct Entry
    {
        uint32_t id = 0;
        bool withNode = true;
        ObjectNode node;
        Matrix4 matrix = Matrix4::IDENTITY;
        std::string physicsTemplate;
        bool physics = false;
    };

    Entry& Add(const char* code, float x, bool withNode = true)
    {
        m_Entries.push_back(std::make_unique<Entry>());
        Entry& e = *m_Entries.back();
        e.id = StringToFourCC(code);
        e.withNode = withNode;
        e.matrix.SetTranslation(Vector3(x, 0.0f, 0.0f));
        return e;
    }
    Entry* At(WorldObject object) const
    {
        return object >= 1 && object <= m_Entries.size() ? m_Entries[object - 1].get() : nullptr;
    }
    WorldObject FindObjectByID(uint32_t id) override
    {
        for (size_t i = 0; i < m_Entries.size(); ++i)
            if (m_Entries[i]->id == id)
                return WorldObject(i + 1);
        return 0;
    }
    uint32_t GetObjectID(WorldObject object) override { return At(object) != nullptr ? At(object)->id : 0; }
    INode* ObjectToNode(WorldObject object) override
    {
        Entry* e = At(object);
        return e != nullptr && e->withNode ? &e->node : nullptr;
    }
    WorldObject NodeToObject(INode* node) override
    {
        for (size_t i = 0; i < m_Entries.size(); ++i)
            if (&m_Entries[i]->node == node)
                return WorldObject(i + 1);
        return VESK_INVALID_PTR;
    }
    void GetObjectMatrix(WorldObject object, Matrix4& out) override
    {
        if (Entry* e = At(object))
            out = e->matrix;
    }
    void SetObjectMatrix(WorldObject object, const Matrix4& matrix) override
    {
        if (Entry* e = At(object))
            e->matrix = matrix;
    }
    void SetObjectPhysicsTemplate(WorldObject object, const char* name) override
    {
        if (Entry* e = At(object))
            e->physicsTemplate = name;
    }
    void SetObjectPhysicsEnabled(WorldObject object, bool on) override
    {
        if (Entry* e = At(object))
            e->physics = on;
    }

    std::vector<std::unique_ptr<Entry>> m_Entries;
};

class AnimBrushes : public testkit::AIWorldTest
{
protected:
    void SetUp() override
    {
        AIWorldTest::SetUp();
        writers::ModelDesc desc;
        writers::ModelMeshDesc box;
        box.name = "box";
        writers::AppendBox(box, {-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f});
        box.groups.push_back({0, int32_t(box.vertices.size()), int32_t(box.faces.size()), {}});
        desc.meshes = {box};
        desc.hasBox = true;
        desc.box = {-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f};
        AddFile(kBoxModel, writers::ModelFile(desc));

        Block root(Block::Root{});
        Block* take = root.NewBlock("AnimationState", "Take");
        take->NewKey("UseBrush")->AddBool(true);
        take->NewKey("CreateBrush")->AddBool(true);
        take->NewKey("InitBrushPhysics")->AddBool(true);
        Block* brush = take->NewBlock("BrushInfo");
        brush->NewKey("LevelObjectTag")->AddString("hgbip_LeftHandItem");
        Block* object = brush->NewBlock("Object", kBoxModel);
        object->NewKey("Tag")->AddString("hand_r");
        object->NewKey("Hidden")->AddBool(true);
        brush->NewBlock("Object", kBoxModel)->NewKey("Tag")->AddString("hand_l");
        brush->NewBlock("Object", "models\\third.vmf");
        Block* plain = root.NewBlock("AnimationState", "Plain");
        plain->NewKey("UseBrush")->AddBool(true);
        Block* broken = root.NewBlock("AnimationState", "Broken");
        broken->NewKey("UseBrush")->AddBool(true);
        broken->NewKey("CreateBrush")->AddBool(true);
        Block* parts = broken->NewBlock("BrushInfo");
        parts->NewBlock("Object", kBoxModel);
        parts->NewBlock("Object", "models\\missing.vmf");
        root.NewBlock("AnimationState", "NoBrush");
        m_Log = std::make_unique<Vesk::test::LogLines>();
        m_Tree = std::make_unique<test::LoadedTree>(root);
        m_Config = std::make_unique<Config>(nullptr);
        ASSERT_TRUE(m_Config->LoadConfig(m_Tree->block));
        m_Config->SetWorldForTests(&m_Objects);
    }
    void TearDown() override
    {
        m_Config.reset(); // its nodes and models go before the world and the files
        m_Log.reset();
        AIWorldTest::TearDown();
    }
    Config::AnimCommand Command(const char* text)
    {
        Config::AnimCommand command;
        EXPECT_EQ(m_Config->ProcessCommand(text, command, nullptr), 1) << text;
        return command;
    }

    ObjectWorld m_Objects;
    std::unique_ptr<Vesk::test::LogLines> m_Log;
    std::unique_ptr<test::LoadedTree> m_Tree;
    std::unique_ptr<Config> m_Config;
};

TEST_F(AnimBrushes, ALentLevelObjectGoesBackToWhereItWasLentFirst)
{
    ObjectWorld::Entry& cup = m_Objects.Add("CUP1", 5.0f);
    Config::BrushAttachment out[Config::MAX_OBJECTS];
    // The level object wins over the record's own models.
    ASSERT_EQ(m_Config->ConnectBrushes(Command("Take : lvl_obj=CUP1"), out), 1);
    EXPECT_EQ(out[0].pNode, &cup.node);
    EXPECT_STREQ(out[0].Tag, "hgbip_LeftHandItem");
    EXPECT_EQ(m_Config->GetNumConnectedNodes(), 0u);
    // Moved by the hand and lent again: the first place is kept.
    cup.matrix.SetTranslation(Vector3(7.0f, 1.0f, 0.0f));
    ASSERT_EQ(m_Config->ConnectBrushes(Command("Plain : lvl_obj=CUP1"), out), 1);
    EXPECT_STREQ(out[0].Tag, "hgbip_Pistol");
    EXPECT_EQ(m_Config->GetNumConnectedLevelObjects(), 1u);

    INode* nodes[1] = {&cup.node};
    m_Config->ReleaseBrushes(nodes, 1, false);
    EXPECT_FLOAT_EQ(cup.matrix.GetTranslation().x, 5.0f);
    EXPECT_FLOAT_EQ(cup.matrix.GetTranslation().y, 0.0f);
    EXPECT_EQ(m_Config->GetNumConnectedLevelObjects(), 0u);
    EXPECT_FALSE(cup.physics);

    // Dropped with physics: it stays where it is and falls.
    ASSERT_EQ(m_Config->ConnectBrushes(Command("Take : lvl_obj=CUP1"), out), 1);
    cup.matrix.SetTranslation(Vector3(9.0f, 0.0f, 0.0f));
    m_Config->ReleaseBrushes(nodes, 1, true);
    EXPECT_FLOAT_EQ(cup.matrix.GetTranslation().x, 9.0f);
    EXPECT_TRUE(cup.physics);
    EXPECT_EQ(cup.physicsTemplate, "RigidBody");
}

TEST_F(AnimBrushes, NothingIsConnectedWithoutAnObjectABrushRecordOrTheSetting)
{
    m_Objects.Add("BARE", 1.0f, false);
    Config::BrushAttachment out[Config::MAX_OBJECTS];
    EXPECT_EQ(m_Config->ConnectBrushes(Command("Take : lvl_obj=NOPE"), out), 0);
    EXPECT_TRUE(m_Log->Contains("WARNING: Can't find level object <NOPE>"));
    EXPECT_EQ(m_Config->ConnectBrushes(Command("Take : lvl_obj=BARE"), out), 0);
    EXPECT_TRUE(m_Log->Contains("WARNING: Can't identify world object node <BARE>"));
    EXPECT_EQ(m_Config->ConnectBrushes(Command("NoBrush"), out), 0);
    EXPECT_EQ(m_Config->ConnectBrushes(Command("Plain"), out), 0);
    EXPECT_EQ(m_Config->ConnectBrushes(Command("Nowhere"), out), 0);

    // The AI's own setting when its module is linked in, else one of the test's.
    static ConVar standIn(
        ConVar::Find("ai_use_anim_brushes") == nullptr ? "ai_use_anim_brushes" : "ai_test_unused", true);
    ConVar* setting = ConVar::Find("ai_use_anim_brushes");
    ASSERT_NE(setting, nullptr);
    setting->SetBool(false);
    EXPECT_EQ(m_Config->ConnectBrushes(Command("Take"), out), 0);
    setting->SetBool(true);
    EXPECT_EQ(m_Config->GetNumConnectedNodes(), 0u);
    EXPECT_EQ(m_Config->GetNumConnectedLevelObjects(), 0u);
}

TEST_F(AnimBrushes, MadeModelsAreGivenBackOrDroppedAsBodiesWithAQuarterOfTheirBox)
{
    const uint32_t before = GetBrushNodesInUse();
    Config::BrushAttachment out[Config::MAX_OBJECTS];
    ASSERT_EQ(m_Config->ConnectBrushes(Command("Take"), out), 2);
    EXPECT_EQ(GetBrushNodesInUse(), before + 2);
    EXPECT_STREQ(out[0].Tag, "hand_r");
    EXPECT_STREQ(out[1].Tag, "hand_l");
    for (const Config::BrushAttachment& a : out)
    {
        EXPECT_TRUE(m_Config->IsConnectedNode(a.pNode));
        EXPECT_NE(a.pNode->GetFlags() & INode::HIDDEN, 0u);
    }
    EXPECT_EQ(m_Config->GetAnimInfoAt(0)->pBrushInfo->Hidden[0], 1);

    // The first back to the pool, the second dropped into the world.
    INode* first[1] = {out[0].pNode};
    m_Config->ReleaseBrushes(first, 1, false);
    EXPECT_EQ(GetBrushNodesInUse(), before + 1);
    EXPECT_FALSE(m_Config->IsConnectedNode(out[0].pNode));
    INode* second[1] = {out[1].pNode};
    m_Config->ReleaseBrushes(second, 1, true);
    EXPECT_FALSE(m_Config->IsConnectedNode(out[1].pNode));
    ASSERT_EQ(m_Config->GetNumDynamicNodes(), 1u);
    const Config::DynamicWorldNode* body = m_Config->GetDynamicNodeAt(0);
    EXPECT_EQ(static_cast<INode*>(body->GetNode()), out[1].pNode);
    EXPECT_FLOAT_EQ(body->GetHalfSizes()[0], 0.5f);
    EXPECT_FLOAT_EQ(body->GetHalfSizes()[1], 1.0f);
    EXPECT_FLOAT_EQ(body->GetHalfSizes()[2], 1.5f);
    EXPECT_EQ(out[1].pNode->GetWorld(), &m_Objects);
    EXPECT_EQ(out[1].pNode->GetFlags() & INode::HIDDEN, 0u);
    EXPECT_EQ(out[1].pNode->m_TypeMask, 0x40000u);
    EXPECT_EQ(out[1].pNode->m_OwnerWords[0], Config::DYNAMIC_NODE_OWNER_TAG);
    // The body stays until the configurator goes with the level.
    m_Config.reset();
    EXPECT_EQ(GetBrushNodesInUse(), before);
}

TEST_F(AnimBrushes, AnEmptyNodePoolConnectsNothing)
{
    Config::BrushAttachment out[Config::MAX_OBJECTS];
    std::vector<INode*> nodes;
    while (GetBrushNodesInUse() + 2 <= Config::NODE_POOL_SIZE)
    {
        ASSERT_EQ(m_Config->ConnectBrushes(Command("Take"), out), 2);
        nodes.push_back(out[0].pNode);
        nodes.push_back(out[1].pNode);
    }
    ASSERT_EQ(GetBrushNodesInUse(), Config::NODE_POOL_SIZE);
    EXPECT_EQ(m_Config->ConnectBrushes(Command("Take"), out), 0);
    EXPECT_TRUE(m_Log->Contains("WARNING: No brush node left for <models\\brush_box.vmf> (128 in use)"));
    m_Config->ReleaseBrushes(nodes.data(), uint32_t(nodes.size()), false);
    EXPECT_EQ(GetBrushNodesInUse(), 0u);
    EXPECT_EQ(m_Config->ConnectBrushes(Command("Take"), out), 2);
}

TEST_F(AnimBrushes, AModelThatDoesNotLoadEndsTheConnection)
{
    Config::BrushAttachment out[Config::MAX_OBJECTS];
    EXPECT_EQ(m_Config->ConnectBrushes(Command("Broken"), out), 0);
    EXPECT_TRUE(m_Log->Contains("WARNING: Can't load file <models\\missing.vmf>"));
    // The node made for the first object stays with the configurator.
    EXPECT_EQ(m_Config->GetNumConnectedNodes(), 1u);
}

TEST_F(AnimBrushes, LentObjectsAreSavedAndThoseTheWorldLostAreDroppedOnLoad)
{
    ObjectWorld::Entry& cup = m_Objects.Add("CUP1", 5.0f);
    ObjectWorld::Entry& box = m_Objects.Add("BOX2", 6.0f);
    Config::BrushAttachment out[Config::MAX_OBJECTS];
    ASSERT_EQ(m_Config->ConnectBrushes(Command("Plain : lvl_obj=CUP1"), out), 1);
    ASSERT_EQ(m_Config->ConnectBrushes(Command("Plain : lvl_obj=BOX2"), out), 1);
    cup.matrix.SetTranslation(Vector3(-1.0f, 0.0f, 0.0f));

    test::MemorySave save;
    ASSERT_TRUE(m_Config->Save(&save));
    {
        const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_anim_brush_save";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::ofstream(dir / "two", std::ios::binary)
            .write(reinterpret_cast<const char*>(save.bytes.data()), std::streamsize(save.bytes.size()));
    }

    // The same world: both come back with the places they had when they were lent.
    Config again(nullptr);
    again.SetWorldForTests(&m_Objects);
    test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(again.Load(&load));
    ASSERT_EQ(again.GetNumConnectedLevelObjects(), 2u);
    EXPECT_EQ(again.GetConnectedLevelObjectAt(0)->pNode, &cup.node);
    EXPECT_FLOAT_EQ(again.GetConnectedLevelObjectAt(0)->Matrix.GetTranslation().x, 5.0f);
    EXPECT_EQ(again.GetConnectedLevelObjectAt(1)->pNode, &box.node);
    // Saved again, the same bytes.
    test::MemorySave resaved;
    ASSERT_TRUE(again.Save(&resaved));
    EXPECT_EQ(resaved.bytes, save.bytes);
    INode* nodes[1] = {&cup.node};
    again.ReleaseBrushes(nodes, 1, false);
    EXPECT_FLOAT_EQ(cup.matrix.GetTranslation().x, 5.0f);

    // A world without the box: one entry and the message once.
    ObjectWorld smaller;
    smaller.Add("CUP1", 3.0f);
    Config lost(nullptr);
    lost.SetWorldForTests(&smaller);
    test::MemoryLoad second(save.bytes);
    ASSERT_TRUE(lost.Load(&second));
    EXPECT_EQ(lost.GetNumConnectedLevelObjects(), 1u);
    size_t lines = 0;
    for (const std::string& line : m_Log->Lines())
        lines += line.find("Can't find world brush with uniqueId BOX2") != std::string::npos;
    EXPECT_EQ(lines, 1u);

    // Cut short, the load fails and keeps what the configurator held.
    std::vector<uint8_t> cut(save.bytes.begin(), save.bytes.end() - 3);
    test::MemoryLoad shortLoad(cut);
    EXPECT_FALSE(lost.Load(&shortLoad));
    EXPECT_EQ(lost.GetNumConnectedLevelObjects(), 1u);
}

// The brushes in the demo level's world with the demo physics configuration and its rigid-body
// template: a dropped brush gets a body of the physics manager and falls.
class AnimBrushesWithPhysics : public AnimBrushes
{
protected:
    void SetUp() override
    {
        AnimBrushes::SetUp();
        InitCollisionTables(); // as the game's start-up does
        physicsconfig::Block root(physicsconfig::Block::Root{});
        physicsconfig::BuildDemoConfig(root);
        physicsconfig::Block* body = physicsconfig::AddTemplate(root, "RigidBody");
        physicsconfig::SetMask(body, "BlockMask", "Static | DynamicBrush");
        const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "brush physics");
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->LoadFromBlock(block));
        ASSERT_EQ(m_World->GetPhysicsManager(), TPhysicsManager::m_Sg);
        m_Config->SetWorldForTests(m_World);
    }
    void TearDown() override
    {
        m_Config.reset(); // the bodies leave the world before the configuration goes
        TPhysicsManager::m_Sg->FlushReleases();
        TPhysicsManager::m_Sg->ClearConfiguration();
        AnimBrushes::TearDown();
    }
    // One hand-off of the frame to the physics and the pass it prepared, on the test's thread.
    void Frame(float dt)
    {
        m_World->m_PhysicsFrameTime = dt;
        m_World->SyncPhysics();
        m_World->ProcessPhysics();
    }
};

TEST_F(AnimBrushesWithPhysics, ADroppedBrushFallsOntoTheHallFloorAndComesToRest)
{
    Config::BrushAttachment out[Config::MAX_OBJECTS];
    ASSERT_EQ(m_Config->ConnectBrushes(Command("Take"), out), 2);
    // Let go 3.5 units over the hall's floor slab, as a hand would hold it, beside the hall's pool,
    // clear of its water even while it tumbles.
    const Vector3 start(3.5f * kDemoScale, worldfile::kDemoFloorTop + 3.5f, -5.0f * kDemoScale);
    VmfNode* prop = static_cast<VmfNode*>(out[1].pNode);
    prop->m_Position = start;
    prop->UpdateLocalTransform();
    prop->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    prop->TransformChanged(3);
    INode* drop[1] = {prop};
    m_Config->ReleaseBrushes(drop, 1, true);
    ASSERT_EQ(m_Config->GetNumDynamicNodes(), 1u);
    EXPECT_EQ(prop->GetWorld(), m_World);
    auto* body = dynamic_cast<TWorldBodyController*>(prop->GetController(0));
    ASSERT_NE(body, nullptr) << "the physics manager's rigid body";
    // Its box is a quarter of the 2 x 4 x 6 model's, axis by axis (1 x 2 x 3; a box's collision
    // bounds hold half a unit more on each side), round where it was let go.
    const CollisionObject* shape = body->GetCollisionObject();
    ASSERT_TRUE(shape != nullptr && shape->Geom != nullptr && shape->Geom->Ops != nullptr);
    Box3 bounds;
    shape->Geom->Ops->GetBounds(shape, &bounds);
    const Vector3 size = bounds.max - bounds.min, centre = (bounds.max + bounds.min) * 0.5f;
    EXPECT_NEAR(size.x, 1.0f + 1.0f, 1.0e-3f);
    EXPECT_NEAR(size.y, 2.0f + 1.0f, 1.0e-3f);
    EXPECT_NEAR(size.z, 3.0f + 1.0f, 1.0e-3f);
    EXPECT_NEAR((centre - start).GetLength(), 0.0f, 1.0e-3f);

    float lowest = prop->GetWorldPosition().y;
    int32_t frames = 0;
    for (; frames < 60 * 30 && !body->IsAsleep(); ++frames)
    {
        Frame(1.0f / 60.0f);
        lowest = std::min(lowest, prop->GetWorldPosition().y);
    }
    EXPECT_TRUE(body->IsAsleep()) << "at rest after " << frames << " frames";
    const Vector3 at = prop->GetWorldPosition();
    // The body's box is half the model's: 1 unit down to its bottom.
    EXPECT_NEAR(at.y, worldfile::kDemoFloorTop + 1.0f, 0.06f) << "on the floor";
    EXPECT_GT(lowest, worldfile::kDemoFloorTop) << "never through it";
    EXPECT_NEAR(at.x, start.x, 0.2f);
    EXPECT_NEAR(at.z, start.z, 0.2f);
}

} // namespace
} // namespace Vesk::kavrel::ai
