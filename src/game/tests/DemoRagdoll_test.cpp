// The demo's falling figure on the demo world: it collapses into the hall's pool, floats and comes to
// rest; the exit's save keeps it as a chunk of its own, which brings it back where it lay, the same
// record again, and which is refused whole when damaged.
#include "game/tests/showcase/DemoRagdoll.h"

#include "AI/tests/AI_MemoryStreams.h"
#include "Collision/Collision.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/VScript.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "RenderSystem/ShaderEffect.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Animation/Skeleton.h"
#include "MeshSystem/VmfModelContext.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/VmfNode.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "game/tests/showcase/DemoWorldState.h"
#include "landscape/LandscapeDemo.h"
#include "mesh/MeshDemo.h"
#include "tests/support/LogLines.h"
#include "world/DemoPool.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

// Where two records part first, for the message of a failed comparison (the size when one is the
// other's start).
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

class DemoRagdollTest : public DemoLevelTest
{
protected:
    void SetUp() override
    {
        StartLevelFiles("DemoRagdollTest");
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
            Add(f.path, f.bytes);
        InitCollisionTables();
        physicsconfig::Block root(physicsconfig::Block::Root{});
        physicsconfig::BuildDemoConfig(root);
        const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "demo physics");
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->LoadFromBlock(block));
        m_Folder =
            (std::filesystem::temp_directory_path() / ("vesk_demo_ragdoll_" + std::to_string(::getpid())))
                .string();
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_Folder);
        TPhysicsManager::m_Sg->ClearConfiguration();
        Shader::ClearAll();
        StopLevelFiles();
    }

    // The figure's frames with the world's passes, until the figure rests or the time runs out; the
    // pass of the last frame has ended on return.
    static void Run(TerrainWorld& world, DemoRagdoll& figure, float& time, float seconds, bool untilRest)
    {
        const float dt = 0.04f; // the headless run's step
        for (float end = time + seconds; time < end && !(untilRest && figure.Rested());)
        {
            time += dt;
            figure.Frame(time);
            world.Update(time, dt, 1);
            world.SuspendThreads(2);
        }
    }
    // The figure's record as a world-state file holds it, read back through the game's reader.
    std::vector<uint8_t> Kept(const DemoRagdoll& figure, const std::string& name) const
    {
        const std::string path = m_Folder + "/" + name;
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        EXPECT_NE(save, nullptr);
        if (save == nullptr)
            return {};
        save->BeginChunk(TWorldTag("WRLD"));
        save->BeginChunk(kDemoRagdollChunk);
        EXPECT_TRUE(figure.Save(*save));
        save->EndChunk();
        save->EndChunk();
        EXPECT_TRUE(save->Close());
        save->Release();
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(ReadKeptFigure(path.c_str(), ILoad::KIND_FILE, bytes));
        ai::test::WriteFuzzSeed("demo_ragdoll", {}, bytes);
        return bytes;
    }
    static Vector3 Torso(const DemoRagdoll& figure)
    {
        return figure.Ragdoll()->GetBody(RAGDOLL_BODY_TORSO).GetPosition();
    }

    std::string m_Folder;
};

TEST_F(DemoRagdollTest, TheFigureFallsIntoTheHallsPoolFloatsAndComesToRest)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    DemoRagdoll figure(&world);
    ASSERT_NE(figure.Figure(), nullptr);
    // The world's water query finds the pool where the figure stands: still water on the floor.
    const Vector3 stand = figure.Figure()->GetWorldPosition();
    const TWorldWaterState pool = world.FindPhysicsWater(
        Box3{stand - Vector3(0.1f, 0.1f, 0.1f) * kDemoScale, stand + Vector3(0.1f, 0.1f, 0.1f) * kDemoScale});
    ASSERT_TRUE(pool.InWater);
    EXPECT_FALSE(pool.Ocean);
    EXPECT_EQ(pool.Level, worldfile::kDemoPoolMax[1]);
    EXPECT_EQ(pool.DensityFactor, worldfile::kDemoPoolDensity);

    float time = 0.0f;
    Run(world, figure, time, 40.0f, true);
    ASSERT_NE(figure.Ragdoll(), nullptr);
    EXPECT_TRUE(figure.MetWater());
    EXPECT_TRUE(figure.Ragdoll()->IsInWater()) << "the controller was given the pool's water";
    ASSERT_TRUE(figure.Rested()) << "still moving after " << time << " s";
    EXPECT_LT(time - kDemoRagdollStart, 30.0f) << "it rests before its AutoDisable time";
    // Afloat: the torso lies at the surface, above the floor under the pool.
    const Vector3 torso = Torso(figure);
    EXPECT_GT(torso.y, worldfile::kDemoFloorTop + 0.15f * kDemoScale) << "it floats off the floor";
    EXPECT_LT(std::fabs(torso.y - pool.Level), 0.25f * kDemoScale) << "at the surface";
    EXPECT_TRUE(log.Contains("Ragdoll: the figure falls into water"));
    EXPECT_TRUE(log.Contains("floating with its torso"));
}

// A character of the level killed on the store room's floor, away from the hall's pool: his
// ragdoll (the player template's shapes, the "Ragdoll" template and material) laid down where he
// stood comes to rest within a few seconds, every limb still, and stays where it lies.
TEST_F(DemoRagdollTest, AFigureKilledOnTheStoreRoomsFloorComesToRestAndStaysThere)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    ASSERT_GT(world.GetNumVisAreas(), 1);
    auto figure = std::make_unique<VmfNode>();
    ASSERT_TRUE(figure->LoadModel(writers::kDemoCharacterModelPath, 0));
    ASSERT_GT(figure->GetModel().GetNumSkelContexts(), 0);
    const Box3& room = world.m_VisAreas[1].m_Box;
    figure->m_Position = Vector3((room.min.x + room.max.x) * 0.5f, worldfile::kDemoFloorTop + 0.05f * kDemoScale,
                                 (room.min.z + room.max.z) * 0.5f);
    figure->UpdateLocalTransform();
    figure->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    figure->TransformChanged(3);
    world.AddNode(figure.get(), 0);
    const TWorldWaterState water = world.FindPhysicsWater(
        Box3{figure->m_Position - Vector3(1, 1, 1) * kDemoScale, figure->m_Position + Vector3(1, 1, 1) * kDemoScale});
    ASSERT_FALSE(water.InWater) << "clear of the pool";
    VmfModelContext& context = figure->GetModel();
    context.Animate(0.0f);
    Init_HumanRagdoll info{};
    Skeleton* skeleton = context.GetSkelContext(0).m_Skeleton;
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(FillDemoRagdollRecord(info, *skeleton));
    RagdollInitializeState state;
    state.Kind = RagdollInitializeState::KIND_AT_REST;
    RagdollSetup setup;
    setup.TemplateName = "Ragdoll";
    setup.MaterialName = "Ragdoll";
    setup.Node = figure.get();
    setup.World = &world;
    setup.Context = &context;
    setup.Info = &info;
    setup.InitializeState = &state;
    auto ragdoll = std::make_unique<NodeHumanRagdollCtrl>();
    ASSERT_TRUE(ragdoll->Initialize(setup));
    figure->SetController(0, ragdoll.get(), true);

    const float dt = 0.04f; // the headless run's step
    float time = 0.0f;
    std::vector<float> fastest; // each frame's fastest body
    auto frame = [&]
    {
        time += dt;
        world.Update(time, dt, 1);
        world.SuspendThreads(2);
    };
    frame(); // the hand-off takes the ragdoll into the ragdoll world
    ASSERT_NE(ragdoll->GetPhysicsWorld(), nullptr);
    while (!ragdoll->IsDisabled() && time < 40.0f)
    {
        frame();
        float most = 0.0f;
        for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
            most = std::max(most, ragdoll->GetBody(b).GetLinearVel().GetLength());
        fastest.push_back(most);
    }
    EXPECT_TRUE(ragdoll->IsDisabled()) << "still moving after " << time << " s";
    EXPECT_LT(time, 15.0f) << "well before its AutoDisable time";
    ASSERT_GT(fastest.size(), 20u);
    float mean = 0.0f;
    for (size_t f = fastest.size() - 20; f < fastest.size(); ++f)
        mean += fastest[f] / 20.0f;
    EXPECT_LT(mean, 0.1f * kDemoScale) << "its limbs were still when it stopped";
    const Vector3 torso = ragdoll->GetBody(RAGDOLL_BODY_TORSO).GetPosition();
    EXPECT_GT(torso.y, worldfile::kDemoFloorTop) << "on the floor, not through it";
    EXPECT_LT(torso.y, worldfile::kDemoFloorTop + 0.5f * kDemoScale) << "lying down";

    Vector3 lying[NodeHumanRagdollCtrl::NUM_BODIES];
    for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
        lying[b] = ragdoll->GetBody(b).GetPosition();
    for (int32_t i = 0; i < 50; ++i)
        frame();
    EXPECT_TRUE(ragdoll->IsDisabled()) << "it stays at rest";
    for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
        EXPECT_EQ(ragdoll->GetBody(b).GetPosition(), lying[b]) << "body " << b;
    EXPECT_FALSE(log.Contains("WARNING: Human ragdoll"));

    world.SetNodeController_Impl(0, figure.get(), nullptr, ragdoll.get());
    world.RemoveNode(figure.get());
    ragdoll.reset();
    figure.reset();
}

TEST_F(DemoRagdollTest, TheExitsSaveKeepsTheFigureWhichComesBackWhereItLayAndSavesTheSameRecord)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    auto figure = std::make_unique<DemoRagdoll>(&world);
    float time = 0.0f;
    {
        // Standing, the figure has nothing to keep.
        DemoWorldState state(&world, m_Folder + "/standing.sav", worldfile::kDemoWorldFilePath, nullptr);
        state.KeepFigure([&] { return figure.get(); });
        ASSERT_TRUE(state.SaveAndReadBack());
        EXPECT_FALSE(state.FigureKept());
        EXPECT_TRUE(state.KeptRecord().empty());
        std::vector<uint8_t> none;
        EXPECT_FALSE(ReadKeptFigure((m_Folder + "/standing.sav").c_str(), ILoad::KIND_FILE, none));
    }
    // Mid-fall: it comes back in the fresh world with every body where it was.
    Run(world, *figure, time, 0.6f, false);
    std::vector<uint8_t> falling;
    ASSERT_NE(figure->Ragdoll(), nullptr);
    ASSERT_FALSE(figure->Rested());
    {
        DemoWorldState state(&world, m_Folder + "/falling.sav", worldfile::kDemoWorldFilePath, nullptr);
        state.KeepFigure([&] { return figure.get(); });
        ASSERT_TRUE(state.SaveAndReadBack());
        EXPECT_TRUE(state.FigureKept());
        EXPECT_TRUE(state.FigureReadBack());
        EXPECT_TRUE(log.Contains("World state: the figure read back where it lay"));
        EXPECT_TRUE(state.SaveAtExit());
        EXPECT_FALSE(state.KeptRecord().empty()) << "the record for the next level's world";
        ASSERT_TRUE(ReadKeptFigure((m_Folder + "/falling.sav").c_str(), ILoad::KIND_FILE, falling));
        EXPECT_EQ(state.KeptRecord(), falling)
            << "first difference at byte " << FirstDifference(state.KeptRecord(), falling) << " of " << falling.size();
        log.Clear();
    }
    EXPECT_FALSE(log.Contains("World state: saved to")) << "the exit's save is done once";

    // At rest, the figure's record makes a figure that saves the same record again.
    Run(world, *figure, time, 40.0f, true);
    ASSERT_TRUE(figure->Rested());
    const Vector3 lay = Torso(*figure);
    const std::vector<uint8_t> first = Kept(*figure, "first.sav");
    ASSERT_FALSE(first.empty());
    const int32_t nodes = world.GetNumNodes();
    figure.reset();
    EXPECT_EQ(world.GetNumNodes(), nodes - 1);
    std::unique_ptr<DemoRagdoll> kept = DemoRagdoll::Restore(&world, first);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->Restored());
    EXPECT_TRUE(kept->Rested());
    EXPECT_EQ(world.GetNumNodes(), nodes);
    // Until it is in a world again, its ragdoll's state word carries the restored bit; otherwise the
    // record is the same, its rest count and times included.
    std::vector<uint8_t> expected = first;
    const size_t stateWord = 8 + (first[4] | size_t(first[5]) << 8) + 40 + 8 + 64 + 16 + 12;
    expected[stateWord] |= uint8_t(NodeRagdollController::F_LOADED);
    const std::vector<uint8_t> second = Kept(*kept, "second.sav");
    EXPECT_EQ(second, expected) << "first difference at byte " << FirstDifference(second, expected) << " of "
                                << expected.size() << " (the state word at " << stateWord << ")";
    Run(world, *kept, time, 0.2f, false); // the hand-off takes it into the ragdoll world
    ASSERT_NE(kept->Ragdoll()->GetPhysicsWorld(), nullptr);
    EXPECT_TRUE(kept->Ragdoll()->IsDisabled()) << "it still rests";
    EXPECT_FALSE(kept->Ragdoll()->GetBody(RAGDOLL_BODY_CALF_LEFT).IsEnabled()) << "its bodies too";
    EXPECT_EQ(Torso(*kept), lay);
    EXPECT_FALSE(kept->Ragdoll()->IsLoadState());
    kept.reset();

    // Mid-fall, it goes on falling from where it was, into the pool.
    kept = DemoRagdoll::Restore(&world, falling);
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->Rested());
    const float height = Torso(*kept).y;
    Run(world, *kept, time, 40.0f, true);
    EXPECT_TRUE(kept->Rested());
    EXPECT_TRUE(kept->MetWater());
    EXPECT_NE(Torso(*kept).y, height);
    EXPECT_TRUE(log.Contains("Ragdoll: the kept figure is back"));
    EXPECT_FALSE(log.Contains("WARNING: Ragdoll demo"));
    EXPECT_FALSE(log.Contains("WARNING: Human ragdoll"));
}

TEST_F(DemoRagdollTest, ADamagedKeptFigureIsRefusedWholeAndLeavesTheWorldAsItWas)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    std::vector<uint8_t> record;
    {
        DemoRagdoll figure(&world);
        float time = 0.0f;
        Run(world, figure, time, 0.6f, false);
        record = Kept(figure, "record.sav");
    }
    ASSERT_FALSE(record.empty());
    // The record: version, model name (length, text, zero), position, rotation, scale, flags, time
    // since the fall, then the ragdoll's own state.
    uint32_t nameLength = 0;
    std::memcpy(&nameLength, record.data() + 4, 4);
    const size_t name = 8;
    const size_t position = name + nameLength;
    const size_t flags = position + 12 + 16 + 12;
    const size_t ragdoll = flags + 8;
    const size_t ragdollVersion = ragdoll + NodeRagdollController::SAVE_SIZE;
    ASSERT_EQ(record[ragdollVersion], NodeHumanRagdollCtrl::STATE_VERSION) << "the layout the cases assume";
    const float nan = std::nanf("");
    uint32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
        int32_t size; // bytes written (1 or 4); 0 to cut the record there; -1 to append a byte
    };
    const Case cases[] = {
        // No two cases in a row give the same warning (a repeated warning is not logged again).
        {"an unknown version", 0, 2, 4},
        {"cut in the model name", name + 3, 0, 0},
        {"a position of no number", position, nanBits, 4},
        {"an unknown flag", flags, 0x10, 4},
        {"a negative time since the fall", flags + 4, 0xBF800000u, 4},
        {"a ragdoll orientation of no number", ragdoll + 64, nanBits, 4},
        {"cut before the ragdoll", ragdoll, 0, 0},
        {"a byte past the ragdoll", 0, 0, -1},
        {"a foreign ragdoll version", ragdollVersion, 0x65, 1},
        {"a model without a skeleton", name + 8, uint32_t('X'), 1},
        {"cut in the ragdoll's bodies", record.size() - 400, 0, 0},
    };
    const int32_t nodes = world.GetNumNodes();
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = record;
        if (c.size == 0)
            bytes.resize(c.offset);
        else if (c.size < 0)
            bytes.push_back(0);
        else
            std::memcpy(bytes.data() + c.offset, &c.value, size_t(c.size));
        test::LogLines log;
        EXPECT_EQ(DemoRagdoll::Restore(&world, bytes), nullptr) << c.what;
        EXPECT_TRUE(log.Contains("WARNING: Ragdoll demo: the kept figure is not restored")) << c.what;
        EXPECT_EQ(world.GetNumNodes(), nodes) << c.what << ": nothing is left in the world";
    }
    // The record itself comes back.
    EXPECT_NE(DemoRagdoll::Restore(&world, record), nullptr);

    // A file cut inside the figure's chunk gives no record, and says so.
    const std::string file = m_Folder + "/record.sav";
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 10);
    test::LogLines log;
    std::vector<uint8_t> cut{1, 2, 3};
    EXPECT_FALSE(ReadKeptFigure(file.c_str(), ILoad::KIND_FILE, cut));
    EXPECT_TRUE(cut.empty());
    EXPECT_TRUE(log.Contains("is damaged: no kept figure is read from it"));
}

} // namespace
} // namespace Vesk::kavrel
