// Explosion definitions read from VScript trees built in memory and from a written file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "World/ExplosionDefines.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

namespace Vesk
{
namespace
{

// Builds explosion definitions as VScriptSave trees, turns them into bytes and parses them again
// with VScript, so that ExplosionDefines::Load gets a block that has been through both the writer
// and the reader. Image produces the bytes, Loaded parses them and keeps them beside the script,
// and BuildTwoModels supplies the tree that three of the four tests share. The last test goes
// through a file on disk instead and needs VFS running.
std::vector<uint8_t> Image(const VScriptSave::Block& root)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* fp = open_memstream(&data, &size);
    EXPECT_TRUE(root.Write(fp));
    // The stream's buffer address and size are dependable only after a flush or close, so the copy
    // waits for fclose. The buffer is the caller's to free.
    std::fclose(fp);
    std::vector<uint8_t> image(data, data + size);
    std::free(data);
    return image;
}

struct Loaded
{
    explicit Loaded(const VScriptSave::Block& root) : image(Image(root))
    {
        block = script.Load(image.data(), uint32_t(image.size()), "test");
        EXPECT_NE(block, nullptr);
    }
    // Members are built in this order and destroyed in reverse: the bytes are there before script
    // loads them and are released after it.
    std::vector<uint8_t> image;
    VScript script;
    const VScriptBlock* block = nullptr;
};

// The first part sets its own values and the second sets none, so one model shows both read values
// and defaults. The "Other" block must be passed over, and "Crate" has neither keys nor parts.
void BuildTwoModels(VScriptSave::Block& root)
{
    VScriptSave::Block* barrel = root.NewBlock("ExplosionObject", "BARREL");
    barrel->NewKey("ExplodeForce")->AddInt(40);
    barrel->NewKey("UniqueId")->AddString("brl");
    VScriptSave::Block* lid = barrel->NewBlock("Part");
    lid->NewKey("Model")->AddString("barrel_lid");
    // Physics is on by default, so this false has to clear a bit, while CastShadow has to set one.
    lid->NewKey("PhysicsEnabled")->AddBool(false);
    lid->NewKey("CastShadow")->AddBool(true);
    VScriptSave::Key* pos = lid->NewKey("Position");
    pos->AddFloat(1.0f);
    pos->AddFloat(2.0f);
    pos->AddFloat(3.0f);
    lid->NewKey("PhysicsMass")->AddFloat(7.5f);
    barrel->NewBlock("Part");
    root.NewBlock("Other", "x");
    root.NewBlock("ExplosionObject", "Crate");
}

TEST(ExplosionDefines, LoadsModelsWithTheirPartsAndDefaults)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    BuildTwoModels(root);
    Loaded tree(root);
    ExplosionDefines defs;
    ASSERT_TRUE(defs.Load(*tree.block));
    ASSERT_EQ(defs.GetNumModels(), 2);

    // The block was written as "BARREL": names match without regard to case.
    const ExplosionDefines::ExplosionModel* barrel = defs.Find("barrel");
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(barrel->m_ExplodeForce, 40);
    EXPECT_EQ(barrel->m_UniqueId, StringToFourCC("brl"));
    ASSERT_EQ(barrel->m_NumParts, 2);
    const ExplosionDefines::Part& lid = barrel->m_Parts[0];
    EXPECT_STREQ(lid.m_ModelName.Get(), "barrel_lid");
    // Compares the whole flag word, so a physics bit left over from the default would fail here.
    EXPECT_EQ(lid.m_Flags, uint32_t(ExplosionDefines::PART_CAST_SHADOW));
    EXPECT_FLOAT_EQ(lid.m_Position[2], 3.0f);
    EXPECT_FLOAT_EQ(lid.m_PhysicsMass, 7.5f);

    const ExplosionDefines::Part& plain = barrel->m_Parts[1];
    EXPECT_EQ(plain.m_Flags, uint32_t(ExplosionDefines::PART_PHYSICS_ENABLED));
    EXPECT_EQ(plain.m_DestroyForce, 65535);
    EXPECT_STREQ(plain.m_PhysicsMaterial.Get(), "Wood");
    EXPECT_STREQ(plain.m_PhysicsTemplate.Get(), "RigidBody");
    EXPECT_STREQ(plain.m_PhysicsShape.Get(), "Box");
    EXPECT_FLOAT_EQ(plain.m_PhysicsWeight, 1.0f);
    EXPECT_FLOAT_EQ(plain.m_PhysicsMass, -1.0f);
    EXPECT_FLOAT_EQ(plain.m_Rotation[3], 1.0f);
    EXPECT_EQ(plain.m_FireEffect, -1);

    const ExplosionDefines::ExplosionModel* crate = defs.Find("CRATE");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->m_NumParts, 0);
    EXPECT_EQ(crate->m_ExplodeForce, 16);
    EXPECT_EQ(crate->m_UniqueId, 0xffffffffu);
    EXPECT_EQ(defs.Find("Other"), nullptr);
}

TEST(ExplosionDefines, EmptyFileHasNoModelsAndASecondLoadReplacesTheFirst)
{
    VScriptSave::Block full{VScriptSave::Block::Root{}};
    BuildTwoModels(full);
    Loaded a(full);
    VScriptSave::Block empty{VScriptSave::Block::Root{}};
    // A key at the root but no ExplosionObject block: a valid file with zero models, not a failed
    // load.
    empty.NewKey("Version")->AddInt(1);
    Loaded b(empty);

    ExplosionDefines defs;
    ASSERT_TRUE(defs.Load(*a.block));
    ASSERT_TRUE(defs.Load(*b.block));
    EXPECT_EQ(defs.GetNumModels(), 0);
    EXPECT_EQ(defs.Find("Barrel"), nullptr);
}

TEST(ExplosionDefines, ShortOrMistypedValueListsWarnAndKeepTheDefaults)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* part = root.NewBlock("ExplosionObject", "A")->NewBlock("Part");
    // One float where three are needed: element 0 becomes 5 and the other two stay 0.
    VScriptSave::Key* force = part->NewKey("Force");
    force->AddFloat(5.0f);
    VScriptSave::Key* rot = part->NewKey("Rotation");
    rot->AddFloat(0.5f);
    // An integer among floats loses only its own element: index 1 keeps 0, while indices 2 and 3
    // are still read.
    rot->AddInt(2);
    rot->AddFloat(0.25f);
    rot->AddFloat(0.75f);
    part->NewKey("DestroyForce")->AddString("strong");
    Loaded tree(root);

    // Must exist before Load, whose warnings it collects.
    test::LogLines log;
    ExplosionDefines defs;
    ASSERT_TRUE(defs.Load(*tree.block));
    const ExplosionDefines::Part& p = defs.Find("a")->m_Parts[0];
    EXPECT_FLOAT_EQ(p.m_Force[0], 5.0f);
    EXPECT_FLOAT_EQ(p.m_Force[1], 0.0f);
    EXPECT_FLOAT_EQ(p.m_Rotation[0], 0.5f);
    EXPECT_FLOAT_EQ(p.m_Rotation[1], 0.0f);
    EXPECT_FLOAT_EQ(p.m_Rotation[3], 0.75f);
    EXPECT_EQ(p.m_DestroyForce, 65535);
    EXPECT_TRUE(log.Contains("WARNING: Explosion part key <Force> needs 3 float values"));
    EXPECT_TRUE(log.Contains("WARNING: Explosion part key <Rotation> needs 4 float values"));
}

TEST(ExplosionDefines, ReadsAWrittenFileAndRefusesAMissingOne)
{
    // True only if this test started VFS itself, so the shutdown at the end leaves an instance
    // started elsewhere running.
    const bool started = VFS_IsInit() == 0 && VFS_Init() != 0;
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "explosions";
    std::filesystem::create_directories(dir);
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    BuildTwoModels(root);
    const std::string path = (dir / "explosions.veskvs").string();
    ASSERT_TRUE(root.Save(path.c_str()));

    // The seed of the configuration reader's fuzz target.
    const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "explosion_defines";
    std::filesystem::create_directories(seeds);
    // Without overwrite_existing, copy_file would throw on a second run, when the seed is already
    // there.
    std::filesystem::copy_file(path, seeds / "two_models", std::filesystem::copy_options::overwrite_existing);

    ExplosionDefines defs;
    EXPECT_TRUE(defs.Load(path.c_str()));
    EXPECT_EQ(defs.GetNumModels(), 2);
    EXPECT_FALSE(defs.Load((dir / "missing.veskvs").string().c_str()));
    // A failed load also drops the two models of the load before it.
    EXPECT_EQ(defs.GetNumModels(), 0);
    if (started)
        VFS_Shutdown();
}

} // namespace
} // namespace Vesk
