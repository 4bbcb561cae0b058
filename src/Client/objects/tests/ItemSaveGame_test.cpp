// Items in a real saved game of the demo level: the level makes the bottle, the uniform and the
// lighter of its world file, a pack and items of every other kind are added, the game is saved to
// a slot (and kept as a seed of the saved-game fuzz target) and loaded back, and every item comes
// back with its values, its place and its pack's list.
#include "Client/hud/Hud.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/objects/BaseItemContainer.h"
#include "Client/objects/BaseWeaponMagazine.h"
#include "Client/objects/ItemFactories.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/ScriptSave.h"
#include "Collision/Collision.h"
#include "Core/LoadBuffer.h"
#include "Core/MSpace.h"
#include "Core/RootServer.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "Script/ScriptManager.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldCollisionRecords.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"
#include "level/LevelDemo.h"
#include "mesh/MeshDemo.h"
#include "PhysicsConfig.h"
#include "objects/ActorWriters.h"
#include "game/DemoScale.h"
#include "objects/EquipmentWriters.h"
#include "objects/TemplateWriters.h"
#include "support/LogLines.h"
#include "world/DemoCrates.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include "Core/Timer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kOwner = 0x49545347; // 'ITSG'

class ItemSaveGame : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        InstallTerrainWorldCreator();
        ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
            m_OwnLoadBuffer = true;
        }
        if (g_DynamicObjectMemory == nullptr)
        {
            g_DynamicObjectMemory = new MSpace(0x40000, "DynamicObjects");
            m_OwnMemory = true;
        }
        if (ObjectClass::FindFactory(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, 0)) == nullptr)
            m_Equipment = std::make_unique<EquipmentFactory>();
        if (ObjectClass::FindFactory(BASECONTAINER_CLASS_ID) == nullptr)
            m_Containers = std::make_unique<ContainerFactory>();
        if (ObjectClass::FindFactory(BASEMAGAZINE_CLASS_ID) == nullptr)
            m_Magazines = std::make_unique<WeaponMagazineFactory>();
        m_Folder = (std::filesystem::temp_directory_path() / ("vesk-itemsaves-" + std::to_string(::getpid())))
                       .string();
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        m_Scripts = std::make_unique<ScriptManager>();
        ScriptSave::Register(m_Scripts.get());
        for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
            Add(f.path, Bytes(f.bytes.begin(), f.bytes.end()));
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            Add(f.path, Bytes(f.data.begin(), f.data.end()));
        // The props' and the bottle's models belong to the world's demo data: the crate stands in
        // for them.
        Add("models\\prop.vmf", writers::DemoCrateModel());
        Add("models\\bottle.vmf", writers::DemoCrateModel());
        for (const objwriters::ObjectDemoFile& f : objwriters::EquipmentDemoFiles())
        {
            Add(f.path, f.bytes);
            ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(kOwner, f.path.c_str()));
        }
        // The kinds the demo's file does not have: a camera, a cutter, a pointer, a gadget, a bag
        // and a clip.
        VScriptSave::Block eq{VScriptSave::Block::Root{}};
        objwriters::SetTemplateClass(eq, "Equipment");
        for (const char* name : {"Foto", "Wirecut", "Pointer", "User:Radio"})
            objwriters::AddTemplate(eq, "Equipment", name)
                ->NewBlock("Visual")
                ->NewKey("model")
                ->AddString(writers::kDemoCrateModelPath);
        LoadFile("Scripts\\Templates\\ItemTestEquipment.veskvs", eq);
        VScriptSave::Block ct{VScriptSave::Block::Root{}};
        objwriters::SetTemplateClass(ct, "Container");
        objwriters::AddTemplate(ct, "Container", "Bag")
            ->NewBlock("Visual")
            ->NewKey("model")
            ->AddString(writers::kDemoCrateModelPath);
        LoadFile("Scripts\\Templates\\ItemTestContainers.veskvs", ct);
        VScriptSave::Block mg{VScriptSave::Block::Root{}};
        objwriters::SetTemplateClass(mg, "WeaponMagazine");
        objwriters::AddTemplate(mg, "WeaponMagazine", "Clip")
            ->NewBlock("Properties")
            ->NewKey("ClipSize")
            ->AddInt(8);
        LoadFile("Scripts\\Templates\\ItemTestMagazines.veskvs", mg);
        m_Process = std::make_unique<MainProcess>();
        m_Process->SetProfilesFolder(m_Folder.c_str());
    }
    void TearDown() override
    {
        if (m_Process->GetActiveLevel() != nullptr)
            m_Process->LoadLevel("nolevel", 0);
        m_Process.reset();
        for (BaseTemplateManager* m = BaseTemplateManager::GetFirst(); m != nullptr; m = m->GetNext())
            m->RemoveTemplates(kOwner);
        m_Files.clear();
        m_Scripts.reset();
        std::filesystem::remove_all(m_Folder);
        m_Equipment.reset();
        m_Containers.reset();
        m_Magazines.reset();
        if (m_OwnMemory)
        {
            delete g_DynamicObjectMemory;
            g_DynamicObjectMemory = nullptr;
        }
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        g_TerrainWorldCreator.ReleaseWorldGlobals();
        ServerTest::TearDown();
    }
    void Add(const std::string& path, const Bytes& bytes)
    {
        m_Files.push_back(std::make_unique<test::MemoryWorldFile>(path.c_str(), bytes, false));
    }
    void LoadFile(const char* path, const VScriptSave::Block& root)
    {
        Add(path, objwriters::VScriptImage(root));
        ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(kOwner, path)) << path;
    }
    template <class T> std::vector<T*> Items(Level* level) const
    {
        std::vector<T*> out;
        for (ListStruct* l = level->m_GeneralItems.BeginIt; l != nullptr; l = l->NextIt)
            if (auto* item = dynamic_cast<T*>(static_cast<ObjectClass*>(l)))
                out.push_back(item);
        return out;
    }
    template <class T> T* Make(Level* level, const char* name, const char* keyword, uint32_t flags = 0)
    {
        ItemInitParams params;
        params.m_Flags = flags;
        params.m_Position = Vector3(0.0f, 1.0f, -6.0f) * kDemoScale;
        return dynamic_cast<T*>(level->CreateItemFromTemplate(name, keyword, &params));
    }

    // The game's physics as its start-up sets it: the collision tables, the demo configuration with
    // the level's templates and the bottle's glass, and the world's own models (its floors).
    void UseTheGamesPhysics()
    {
        InitCollisionTables();
        VScriptSave::Block config{VScriptSave::Block::Root{}};
        physicsconfig::BuildDemoConfig(config);
        levelwriters::AddLevelPhysicsTemplates(config);
        const std::vector<uint8_t> configBytes = physicsconfig::FileBytes(config);
        Add("scripts\\Physics.veskvs", Bytes(configBytes.begin(), configBytes.end()));
        ASSERT_NE(TPhysicsManager::m_Sg, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->Load("scripts\\Physics.veskvs"));
        for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
        {
            bool added = false;
            for (const auto& file : m_Files)
                added = added || std::string(file->Name()) == f.path;
            if (!added && f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".vmf") == 0)
                Add(f.path, Bytes(f.bytes.begin(), f.bytes.end()));
        }
    }
    static int32_t CountLines(const test::LogLines& log, const std::string& text)
    {
        int32_t n = 0;
        for (const std::string& line : log.lines)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    bool m_OwnLoadBuffer = false;
    bool m_OwnMemory = false;
    std::string m_Folder;
    std::unique_ptr<ScriptManager> m_Scripts;
    std::vector<std::unique_ptr<test::MemoryWorldFile>> m_Files;
    std::unique_ptr<EquipmentFactory> m_Equipment;
    std::unique_ptr<ContainerFactory> m_Containers;
    std::unique_ptr<WeaponMagazineFactory> m_Magazines;
    std::unique_ptr<MainProcess> m_Process;
};

TEST_F(ItemSaveGame, EveryKindComesBackFromASavedGameOfTheDemoLevel)
{
    RootServer root;
    Vesk::test::LogLines loading;
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(loading.Contains("equipment kind"));
    // The world file's four: the bottle, the uniform, the lighter and the mission's papers.
    ASSERT_EQ(Items<BaseThrowable>(level).size(), 1u);
    ASSERT_EQ(Items<BaseWearForm>(level).size(), 1u);
    ASSERT_EQ(Items<BaseEquipmentCustom>(level).size(), 2u);
    EXPECT_EQ(Items<BaseEquipmentCustom>(level)[1]->m_UniqueID, StringToFourCC("PAPR"));
    BaseThrowable* bottle = Items<BaseThrowable>(level)[0];
    EXPECT_TRUE(bottle->IsWorldAttached());
    EXPECT_EQ(bottle->m_ViewDistance, 80.0f * kDemoScale) << "the level's, in the demo's lengths";
    EXPECT_EQ(bottle->m_UniqueID, StringToFourCC("BTL1"));
    BaseEquipmentCustom* lighter = Items<BaseEquipmentCustom>(level)[0];
    EXPECT_EQ(lighter->m_UniqueID, StringToFourCC("LITE")) << "the template's default id";
    lighter->SetCustomWeight(0.75f);
    lighter->SetCustomIcon("FIRE");
    BaseWearForm* uniform = Items<BaseWearForm>(level)[0];
    uniform->m_FormId = 42;

    // The other kinds, a pack holding two of them and a clip made into it.
    auto* camera = Make<BaseFotoCamera>(level, "Foto", "Equipment");
    auto* cutter = Make<BaseWirecut>(level, "Wirecut", "Equipment", ITEMINIT_NO_WORLD);
    auto* pointer = Make<BaseHelpPointer>(level, "Pointer", "Equipment");
    auto* radio = Make<BaseEquipmentUser>(level, "User:Radio", "Equipment", ITEMINIT_NO_WORLD);
    auto* bag = Make<BaseItemContainer>(level, "Bag", "Container");
    auto* clip = Make<BaseWeaponMagazine>(level, "Clip", "WeaponMagazine", ITEMINIT_NO_WORLD);
    ASSERT_TRUE(camera && cutter && pointer && radio && bag && clip);
    camera->m_CameraCounter = 9;
    radio->SetCustomName("Field radio");
    pointer->Link(&lighter->GetModelNode(), 2.0f);
    clip->SetAmmo(6);
    bag->AddItem(cutter);
    bag->AddItem(radio);
    bag->AddItem(clip);

    ASSERT_EQ(m_Process->SaveSlot(0), 0);
    {
        std::ifstream in(m_Folder + "/00.vsv", std::ios::binary);
        const Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GT(saved.size(), 0u);
#ifdef VESK_FUZZ_SEED_DIR
        const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "save_files";
        std::filesystem::create_directories(dir);
        std::ofstream out(dir / "demo_level_items.vsv", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(saved.data()), std::streamsize(saved.size()));
#endif
    }
    lighter->SetCustomWeight(9.0f);

    Vesk::test::LogLines log;
    const int32_t loaded = m_Process->LoadSlot(0);
    if (loaded != 0)
        for (const std::string& line : log.lines)
            ADD_FAILURE() << line;
    ASSERT_EQ(loaded, 0);
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(log.Contains("WARNING: Failed to restore state for object"));
    ASSERT_EQ(Items<BaseThrowable>(level).size(), 1u);
    ASSERT_EQ(Items<BaseEquipmentCustom>(level).size(), 2u);
    ASSERT_EQ(Items<BaseWearForm>(level).size(), 1u);
    ASSERT_EQ(Items<BaseFotoCamera>(level).size(), 1u);
    ASSERT_EQ(Items<BaseHelpPointer>(level).size(), 1u);
    ASSERT_EQ(Items<BaseItemContainer>(level).size(), 1u);
    ASSERT_EQ(Items<BaseWeaponMagazine>(level).size(), 1u);
    EXPECT_TRUE(Items<BaseThrowable>(level)[0]->IsWorldAttached());
    EXPECT_EQ(Items<BaseThrowable>(level)[0]->m_ViewDistance, 80.0f * kDemoScale);
    BaseEquipmentCustom* l = Items<BaseEquipmentCustom>(level)[0];
    EXPECT_EQ(l->GetWeight(), 0.75f);
    EXPECT_STREQ(l->GetCustomIcon(), "FIRE");
    EXPECT_EQ(Items<BaseWearForm>(level)[0]->m_FormId, 42);
    EXPECT_EQ(Items<BaseFotoCamera>(level)[0]->m_CameraCounter, 9);
    EXPECT_EQ(Items<BaseHelpPointer>(level)[0]->m_Animator.m_LinkedNode, &l->GetModelNode());
    BaseItemContainer* b = Items<BaseItemContainer>(level)[0];
    ASSERT_EQ(b->GetNumItems(), 3);
    auto* r = dynamic_cast<BaseEquipmentUser*>(b->GetItem(1));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->GetDisplayName(), "Field radio");
    auto* c = dynamic_cast<BaseWeaponMagazine*>(b->GetItem(2));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetAmmo(), 6);
    EXPECT_FALSE(c->IsWorldAttached());
    m_Process->LoadLevel("nolevel", 0);
}

// An item highlighted through the HUD's flash list is still highlighted after the game comes
// back: the level marks the listed nodes before it saves, so that the HUD's record can name them.
TEST_F(ItemSaveGame, AFlashedItemIsFlashedAgainAfterTheLoad)
{
    RootServer root;
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    ASSERT_EQ(Items<BaseThrowable>(m_Process->GetActiveLevel()).size(), 1u);
    BaseThrowable* bottle = Items<BaseThrowable>(m_Process->GetActiveLevel())[0];
    hud::AddFlashObject(&bottle->GetModelNode(), 0x112233, 0.0f);
    ASSERT_EQ(m_Process->SaveSlot(0), 0);
    hud::RemoveFlashObject(&bottle->GetModelNode());
    ASSERT_EQ(m_Process->LoadSlot(0), 0);
    ASSERT_EQ(Items<BaseThrowable>(m_Process->GetActiveLevel()).size(), 1u);
    BaseThrowable* loaded = Items<BaseThrowable>(m_Process->GetActiveLevel())[0];
    ASSERT_EQ(hud::s_NumFlashObjects, 1);
    EXPECT_EQ(hud::s_FlashObjects[0].node, &loaded->GetModelNode());
    EXPECT_EQ(hud::s_FlashObjects[0].colour, 0x112233u);
    hud::RemoveFlashObject(&loaded->GetModelNode());
    m_Process->LoadLevel("nolevel", 0);
}

TEST_F(ItemSaveGame, TheDemoLevelsWeaponsComeBackFromASavedGame)
{
    RootServer root;
    std::unique_ptr<WeaponFactory> weapons;
    if (ObjectClass::FindFactory(BASEWEAPON_CLASS_ID) == nullptr)
        weapons = std::make_unique<WeaponFactory>();
    for (const objwriters::ObjectDemoFile& f : objwriters::WeaponDemoFiles())
    {
        Add(f.path, f.bytes);
        ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(kOwner, f.path.c_str()));
    }
    // The level goes before the pool its weapons return to.
    struct LevelGone
    {
        MainProcess& process;
        ~LevelGone() { process.LoadLevel("nolevel", 0); }
    } gone{*m_Process};
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    auto weaponsOf = [](Level* l) {
        std::vector<BaseCombatWeapon*> out;
        for (ListStruct* i = l->m_WeaponItems.BeginIt; i != nullptr; i = i->NextIt)
            out.push_back(static_cast<BaseCombatWeapon*>(static_cast<ObjectClass*>(i)));
        return out;
    };
    // The table's pistol, the knife and the grenade of the world file, the decoy on the floor,
    // the yard door's trap, and the script's pistol with five cartridges.
    ASSERT_EQ(weaponsOf(level).size(), 6u);
    EXPECT_EQ(weaponsOf(level)[5]->GetCount(), 5);
    EXPECT_FALSE(weaponsOf(level)[5]->IsWorldAttached());
    BaseCombatWeapon* pistol = weaponsOf(level)[0];
    EXPECT_EQ(pistol->m_UniqueID, StringToFourCC("PST1"));
    EXPECT_TRUE(pistol->IsWorldAttached());
    EXPECT_EQ(pistol->GetCount(), 8);
    pistol->SetCount(3);
    pistol->m_AccuracyScale = 0.5f;
    // The grenade's fuse burns across the save.
    ASSERT_TRUE(level->FuseExplosive(weaponsOf(level)[2], 60.0f));
    ASSERT_EQ(m_Process->SaveSlot(0), 0);
#ifdef VESK_FUZZ_SEED_DIR
    {
        const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "save_files";
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(m_Folder + "/00.vsv", dir / "demo_level_weapons.vsv",
                                   std::filesystem::copy_options::overwrite_existing);
    }
#endif
    pistol->SetCount(7);

    Vesk::test::LogLines log;
    // The game is loaded a quarter of an hour into the session: the saved fuse burns on from there.
    TimerTestClock clock;
    SetTimerTestClock(&clock);
    GlobalTimer::Start();
    clock.counter = 900 * clock.frequency;
    struct ClockBack
    {
        ~ClockBack()
        {
            SetTimerTestClock(nullptr);
            GlobalTimer::Start();
        }
    } clockBack;
    ASSERT_EQ(m_Process->LoadSlot(0), 0);
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(log.Contains("WARNING: Failed to restore state for object"));
    const std::vector<BaseCombatWeapon*> back = weaponsOf(level);
    ASSERT_EQ(back.size(), 6u);
    EXPECT_EQ(back[5]->GetCount(), 5);
    EXPECT_EQ(back[0]->m_UniqueID, StringToFourCC("PST1"));
    EXPECT_EQ(back[0]->GetCount(), 3);
    EXPECT_FLOAT_EQ(back[0]->m_AccuracyScale, 0.5f);
    EXPECT_EQ(back[0]->GetWeaponClassID(), int32_t(BaseCombatWeaponTemplate::CLASS_PISTOL));
    EXPECT_EQ(back[2]->GetWeaponClassID(), int32_t(BaseCombatWeaponTemplate::CLASS_GRENADE));
    ASSERT_EQ(level->m_FusedExplosives.GetNumElements(), 1);
    EXPECT_EQ(level->m_FusedExplosives[0], back[2]);
    EXPECT_EQ(level->m_FusedMines.GetNumElements(), 0);
    // The fuse was lit just before the save: after the load it starts again at the level's clock
    // and has its minute still to burn.
    EXPECT_FLOAT_EQ(level->m_Time, 900.0f);
    EXPECT_NEAR(back[2]->m_TimeB, level->m_Time, 1.0f);
    EXPECT_FALSE(back[2]->IsFuseBurnt(level->m_Time + 59.0f));
    EXPECT_TRUE(back[2]->IsFuseBurnt(level->m_Time + 61.0f));
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

// The demo level's bottle touched by the world's physics: the level hands a contact of the bottle's
// node to it as 'CLPH', and it shatters once and leaves the level; a soft touch does nothing.
TEST_F(ItemSaveGame, TheLevelHandsContactsOfAnItemsNodeToTheItem)
{
    RootServer root;
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(Items<BaseThrowable>(level).size(), 1u);
    BaseThrowable* bottle = Items<BaseThrowable>(level)[0];
    ASSERT_TRUE(bottle->CanShatter());

    Vesk::test::LogLines log;
    PhysicsCollisionInfo records[2];
    records[0].Source = &bottle->GetModelNode();
    records[0].Position = bottle->GetModelNode().GetWorldPosition();
    records[0].NormRelVelocity = 4.9f; // resting, not an impact
    level->OnCollisions(records, 1);
    EXPECT_EQ(bottle->m_Level, level);
    EXPECT_TRUE(bottle->IsWorldAttached());

    // An impact of the least strength, and the same bottle as the touched side of a second record
    // of the pass: one shatter only.
    records[0].NormRelVelocity = 5.0f;
    records[1] = records[0];
    records[1].Source = nullptr;
    records[1].Dest = &bottle->GetModelNode();
    level->OnCollisions(records, 2);
    EXPECT_EQ(bottle->m_Level, nullptr);
    EXPECT_FALSE(bottle->IsWorldAttached());
    EXPECT_TRUE(Items<BaseThrowable>(level).empty());
    int32_t shattered = 0;
    for (const std::string& line : log.lines)
        shattered += line.find("Item <bottle01>: shattered") != std::string::npos ? 1 : 0;
    EXPECT_EQ(shattered, 1);
    level->Update(1.0f, 1.0f / 30.0f); // the level deletes it
    EXPECT_EQ(level->m_ReleasedItems.BeginIt, nullptr);
}

// A thrown bottle's body is in the world's lists when the level ends: it leaves them with its node,
// before the world and the physics manager let it go.
TEST_F(ItemSaveGame, ALevelEndsWhileAThrownBottleHasItsBody)
{
    UseTheGamesPhysics();
    RootServer root;
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(Items<BaseThrowable>(level).size(), 1u);
    BaseThrowable* bottle = Items<BaseThrowable>(level)[0];
    const Vector3 start = bottle->GetModelNode().GetWorldPosition();

    test::LogLines log;
    bottle->DetachFromWorld();
    // High enough above the floor not to land in the five frames.
    const float high = 8.0f * kDemoScale;
    bottle->AttachToWorld(start + Vector3(0.0f, high, 0.0f), Vector3(0.0f, -20.0f, 0.0f) * kDemoScale,
                          nullptr, nullptr);
    ASSERT_TRUE(bottle->IsWorldAttached());
    ASSERT_NE(bottle->GetModelNode().GetController(0), nullptr) << "a moving bottle gets a body";
    // The physics thread moves the body; on a loaded machine its first steps may come a few frames
    // late, so the frames go on (with a pause) until the bottle has moved.
    for (int32_t frame = 0; frame < 120 && bottle->GetModelNode().GetWorldPosition().y >= start.y + high;
         ++frame)
    {
        level->Update(1.0f, 1.0f / 30.0f);
        if (frame >= 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(bottle->GetModelNode().GetWorldPosition().y, start.y + high) << "the body moves the bottle";
    EXPECT_GT(bottle->GetModelNode().GetWorldPosition().y, start.y + 1.0f * kDemoScale);
    EXPECT_FALSE(log.Contains("Error: Can't find material glass"));
    m_Process->LoadLevel("nolevel", 0); // the old level goes; there is no level of that name
    EXPECT_EQ(m_Process->GetActiveLevel(), nullptr);
}

// Real physics in the demo level: the bottle dropped over the hall's floor lands on it and
// shatters, once; the store's crates come to rest on their floor, the top one on the one below.
TEST_F(ItemSaveGame, ADroppedBottleShattersOnTheHallFloorAndTheCratesRestOnTheirs)
{
    UseTheGamesPhysics();
    RootServer root;
    test::LogLines log;
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(log.Contains("Failed to initialize brush model <" + std::string(worldfile::kDemoFloorModelPath)));
    ASSERT_EQ(Items<BaseThrowable>(level).size(), 1u);
    BaseThrowable* bottle = Items<BaseThrowable>(level)[0];
    const Vector3 start = bottle->GetModelNode().GetWorldPosition();
    ASSERT_LT(start.z, 0.0f) << "in the hall";
    bottle->DetachFromWorld();
    bottle->AttachToWorld(start + Vector3(0.0f, 1.5f, 0.0f) * kDemoScale,
                          Vector3(0.0f, -5.0f, 0.0f) * kDemoScale, nullptr, nullptr);
    ASSERT_NE(bottle->GetModelNode().GetController(0), nullptr);

    auto* world = static_cast<TerrainWorld*>(level->GetWorld());
    ASSERT_NE(world, nullptr);
    const float onFloor = worldfile::kDemoFloorTop + worldfile::kDemoCrateHalf;
    for (int32_t frame = 0; frame < 150; ++frame)
        level->Update(1.0f, 1.0f / 30.0f);
    EXPECT_TRUE(Items<BaseThrowable>(level).empty()) << "the bottle has left the level";
    EXPECT_EQ(CountLines(log, "Item <bottle01>: shattered at"), 1);
    for (const std::string& line : log.lines)
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (std::sscanf(line.c_str(), "Item <bottle01>: shattered at (%f, %f, %f)", &x, &y, &z) == 3)
        {
            EXPECT_NEAR(y, worldfile::kDemoFloorTop, 0.5f * kDemoScale) << "on the floor, not below it";
            EXPECT_NEAR(x, start.x, 0.5f * kDemoScale);
            EXPECT_NEAR(z, start.z, 0.5f * kDemoScale);
        }
    }

    const std::vector<worldfile::DemoCrateSpot> spots = worldfile::DemoFallingCrateSpots();
    ASSERT_EQ(spots.size(), 3u);
    std::vector<float> heights;
    for (const worldfile::DemoCrateSpot& spot : spots)
    {
        TWorldModel* crate = world->FindBrushBySaveID(spot.saveId);
        ASSERT_NE(crate, nullptr) << spot.saveId;
        heights.push_back(crate->GetWorldPosition().y);
    }
    EXPECT_NEAR(heights[0], onFloor, 0.05f * kDemoScale);
    EXPECT_NEAR(heights[1], onFloor, 0.05f * kDemoScale);
    EXPECT_NEAR(heights[2], onFloor + 2.0f * worldfile::kDemoCrateHalf, 0.08f * kDemoScale)
        << "on the second crate";
    // And they stay there.
    for (int32_t frame = 0; frame < 30; ++frame)
        level->Update(1.0f, 1.0f / 30.0f);
    EXPECT_NEAR(world->FindBrushBySaveID(spots[0].saveId)->GetWorldPosition().y, onFloor, 0.05f * kDemoScale);
}

} // namespace
} // namespace Vesk::kavrel
