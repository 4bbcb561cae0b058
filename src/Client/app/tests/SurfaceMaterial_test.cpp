// Surface materials and the texture table: surface types, flags, defaults and the default
// surface, sounds by name, texture lines with options, look-ups through the collision module's
// resolvers, and what a broken or missing file leaves.
#include "Client/app/SurfaceMaterial.h"
#include "Client/tests/DemoSoundPresets.h"
#include "Collision/Collision.h"
#include "Core/BufString.h"
#include "Core/VScript.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/EffectReader.h"
#include "World/SurfacePhysics.h"

#include "objects/SurfaceWriters.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using objwriters::AddSurfaceMaterial;
using objwriters::TextureSurfaceLine;
using objwriters::VScriptImage;

// Runs the surface material and texture tables from file to look-up. Each test builds a script
// tree or table text, writes it through the fixture's file store, has SurfaceDesc load it, and
// then reads the result back by name. The tables are process-wide, so the fixture shuts
// SurfaceDesc down both before and after each test. Materials must be loaded before a texture
// table, because table lines are tied to materials while they are read, and removing the materials
// empties the table too. Sound and effect managers, where a test needs them, must exist before the
// load, since those names are resolved during it.
class SurfaceMaterials : public ::testing::Test
{
protected:
    // The file store is named after the running test, which keeps the files of different tests
    // apart. Shut clears whatever an earlier test in the same process left in the tables.
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        files = std::make_unique<test::AudioFiles>(std::string("surfaces_") + info->name());
        SurfaceDesc::Shut();
    }
    // The resolvers are global and are installed by SurfaceDesc::Initialize, which only some tests
    // call. Clearing them here for all tests keeps the collision module from reaching tables that
    // were just emptied.
    void TearDown() override
    {
        SurfaceDesc::Shut();
        SetSurfaceMaterialResolver(nullptr);
        SetTextureSurfaceResolver(nullptr);
        files.reset();
    }
    // Writes the tree as a surfaces file (and a fuzz seed) and loads it.
    SurfaceDesc::MaterialContainer* Load(const VScriptSave::Block& root, const char* name)
    {
        const std::vector<uint8_t> bytes = VScriptImage(root);
        test::WriteSeed("surfaces", std::string(name) + ".bin", bytes);
        // Gives null when the file holds no surface material, so callers assert on the result
        // before they look anything up.
        return SurfaceDesc::LoadSurfacesFile(files->Write(std::string(name) + ".veskvs", bytes).c_str());
    }
    // The bytes are the characters of the text alone, with no terminating null added. Materials
    // the lines name must already be loaded, or the lines fall to the default material or are
    // dropped.
    bool LoadTable(const std::string& text, const char* name)
    {
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        test::WriteSeed("texture_surfaces", std::string(name) + ".txt", bytes);
        return SurfaceDesc::LoadTexturesDesc(files->Write(std::string(name) + ".vesk", bytes).c_str());
    }
    std::unique_ptr<test::AudioFiles> files;
};

TEST_F(SurfaceMaterials, SurfaceTypesByNameWithoutRegardToCase)
{
    struct Case
    {
        const char* type; // null: no "SurfaceType" key
        int32_t expected;
    };
    // Type names match in any case but need the exact spelling: "Concreate" is type 7 while
    // "Concrete" is unknown and gives 0, the same as an empty or absent key. "Ice" and "snow"
    // share type 17.
    const Case cases[] = {
        {"Metal", 1},      {"wood", 2},       {"Dirt", 3},       {"Grass", 4},  {"Water", 5},      {"Marble", 6},
        {"CONCREATE", 7},  {"Stone", 8},      {"Drymud", 9},     {"Steel", 10}, {"Carpet", 11},    {"Glass", 12},
        {"Fabric", 13},    {"Asphalt", 14},   {"Sand", 15},      {"Gravel", 16}, {"Ice", 17},      {"snow", 17},
        {"Rabica", 18},    {"car", 19},       {"Invisible", 20}, {"MetalGrate", 21}, {"Concrete", 0}, {"", 0},
        {nullptr, 0},
    };
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    for (size_t i = 0; i < std::size(cases); ++i)
        AddSurfaceMaterial(root, ("m" + std::to_string(i)).c_str(), cases[i].type);
    // A block of another kind in the same file must be skipped. The count check below would be one
    // too high if it were taken as a material.
    root.NewBlock("Other", "ignored");
    SurfaceDesc::MaterialContainer* c = Load(root, "types");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->m_NumMaterials, std::size(cases));
    // Materials are written as "m0", "m1" and so on but looked up as "M0", "M1", so this also
    // covers look-up without regard to case.
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const SurfaceDesc::Material* m = SurfaceDesc::FindMaterial(("M" + std::to_string(i)).c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_SurfaceType, cases[i].expected) << (cases[i].type ? cases[i].type : "(none)");
    }
}

TEST_F(SurfaceMaterials, FlagsFromTheThroughKeys)
{
    struct Case
    {
        int shoot, vision, vehicle, script, stair; // -1 absent, 0 false, 1 true
        uint32_t flags;
    };
    // ShootThrough (0x02) brings VisionThrough (0x01) with it unless the vision key says
    // otherwise: shoot alone gives 0x03, shoot with vision false gives 0x02. Vision alone gives
    // 0x01 and never brings shoot. The other three keys each set one bit of their own.
    const Case cases[] = {
        {1, 0, -1, -1, -1, 0x02}, {1, -1, -1, -1, -1, 0x03}, {-1, 1, -1, -1, -1, 0x01}, {0, 0, 0, 0, 0, 0x00},
        {0, 1, -1, -1, -1, 0x01}, {-1, -1, 1, -1, -1, 0x04}, {-1, -1, -1, 1, -1, 0x08}, {-1, -1, -1, -1, 1, 0x10},
        {1, 1, 1, 1, 1, 0x1F},
    };
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    const char* const keys[] = {"ShootThrough", "VisionThrough", "VehicleSkip", "Script", "Stair"};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        VScriptSave::Block* b = AddSurfaceMaterial(root, ("f" + std::to_string(i)).c_str(), "Glass");
        const int values[] = {cases[i].shoot, cases[i].vision, cases[i].vehicle, cases[i].script, cases[i].stair};
        // An absent key is left out of the file instead of being written as false. That difference
        // is what separates the 0x03 case from the 0x02 case.
        for (size_t k = 0; k < std::size(keys); ++k)
            if (values[k] >= 0)
                b->NewKey(keys[k])->AddBool(values[k] == 1);
    }
    ASSERT_NE(Load(root, "flags"), nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SurfaceDesc::FindMaterial(("f" + std::to_string(i)).c_str())->m_Flags, cases[i].flags) << i;
}

TEST_F(SurfaceMaterials, ValuesAndDefaultsWithoutSoundManager)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    AddSurfaceMaterial(root, "Bare", "Stone");
    // The name has 41 characters, and its first 31 end right after "one_". The look-up further
    // down uses exactly that prefix.
    VScriptSave::Block* full = AddSurfaceMaterial(root, "a_name_of_more_than_thirty_one_characters", "Wood");
    full->NewKey("PhysicsMaterial")->AddString("oak");
    full->NewKey("BulletHitDecal")->AddString("textures\\hole.tga");
    full->NewKey("BulletHitDecalSize")->AddFloat(0.25f);
    full->NewKey("GrenadeDecal")->AddString("textures\\burn.tga");
    full->NewKey("PenetrationPower")->AddFloat(40.0f);
    full->NewKey("PenetrationDistance")->AddFloat(0.2f);
    full->NewKey("PenetrationScale")->AddFloat(0.75f);
    full->NewKey("PhysicsSlip")->AddFloat(0.1f);
    full->NewKey("PhysicsNoise")->AddFloat(2.0f);
    full->NewKey("VehicleSlippery")->AddInt(3);
    // Zero is a real value here and must stay distinct from -1, which stands for an absent key.
    full->NewKey("VehicleDrives")->AddInt(0);
    full->NewKey("PlayerStepSound")->AddString("Steps");
    full->NewKey("PhysicsSoundTag")->AddString("oak");
    // A key of the wrong type is not read.
    full->NewKey("PhysicsSlip")->AddString("slippery");
    // The expectations on sounds below hold only without a sound manager, so one left behind by
    // another test must stop this test here.
    ASSERT_EQ(g_sgSoundMgr, nullptr);
    ASSERT_NE(Load(root, "values"), nullptr);

    const SurfaceDesc::Material* bare = SurfaceDesc::FindMaterial("bare");
    ASSERT_NE(bare, nullptr);
    // The two pointer fields are null when their key is absent, while the decal names are string
    // objects and read as empty. Code that uses them has to test each in its own way.
    EXPECT_EQ(bare->m_PhysicsMaterialName, nullptr);
    EXPECT_EQ(bare->m_PhysicsSoundTag, nullptr);
    EXPECT_STREQ(bare->m_BulletHitDecal.Get(), "");
    EXPECT_EQ(bare->m_BulletHitDecalSize, 1.0f);
    // 100000000 has an exact float representation, so comparing for equality is sound. The other
    // defaults checked here, such as 0.5 and 1, are exact as well.
    EXPECT_EQ(bare->m_PenetrationPower, 100000000.0f);
    EXPECT_EQ(bare->m_PenetrationDistance, 0.0f);
    EXPECT_EQ(bare->m_PenetrationScale, 0.5f);
    EXPECT_EQ(bare->m_PhysicsSlip, 0.5f);
    EXPECT_EQ(bare->m_PhysicsNoise, 0.0f);
    EXPECT_EQ(bare->m_VehicleSlippery, -1);
    EXPECT_EQ(bare->m_VehicleDrives, -1);
    EXPECT_EQ(bare->m_Flags, 0u);
    for (SoundEffectId id : bare->m_StepSounds)
        EXPECT_EQ(id, SOUND_EFFECT_NONE);

    // The name keeps 31 characters.
    SurfaceDesc::Material* m = SurfaceDesc::FindMaterial("a_name_of_more_than_thirty_one_");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->m_PhysicsMaterialName, "oak");
    EXPECT_EQ(m->m_BulletHitDecalSize, 0.25f);
    EXPECT_EQ(m->m_PenetrationPower, 40.0f);
    EXPECT_EQ(m->m_PenetrationDistance, 0.2f);
    EXPECT_EQ(m->m_PenetrationScale, 0.75f);
    // The key was added twice, first as the float 0.1 and then as a string. The string must
    // neither replace the float nor push the value back to the default of 0.5.
    EXPECT_EQ(m->m_PhysicsSlip, 0.1f);
    EXPECT_EQ(m->m_PhysicsNoise, 2.0f);
    EXPECT_EQ(m->m_VehicleSlippery, 3);
    EXPECT_EQ(m->m_VehicleDrives, 0);
    // Without a sound manager the sound keys and the sound tag are not read.
    EXPECT_EQ(m->m_StepSounds[SurfaceDesc::WALKER_PLAYER], SOUND_EFFECT_NONE);
    EXPECT_EQ(m->m_PhysicsSoundTag, nullptr);

    // Without a render server the decals have no texture yet and keep their names for later;
    // kinds other than 0 and 1 have none.
    EXPECT_EQ(m->GetDecalTexture(0), nullptr);
    EXPECT_EQ(m->GetDecalTexture(1), nullptr);
    EXPECT_EQ(m->GetDecalTexture(2), nullptr);
    EXPECT_EQ(m->GetDecalTexture(-1), nullptr);
    // Asking for a texture without a render server does not count as a failed attempt. With a
    // server, a grenade decal that cannot be made has its name cleared; here both names must
    // survive the calls above.
    EXPECT_STREQ(m->m_BulletHitDecal.Get(), "textures\\hole.tga");
    EXPECT_STREQ(m->m_GrenadeDecal.Get(), "textures\\burn.tga");
}

TEST_F(SurfaceMaterials, SoundsByNameOnTheirChannelThenAnyChannel)
{
    // Must be created before the load, because sound names are turned into ids while the material
    // is read and are not looked up again later.
    test::DemoSoundPresets sounds(*files);

    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* b = AddSurfaceMaterial(root, "Loud", "Metal");
    // Written in lower case on purpose: the preset is found as "Steps" below, so sound names match
    // without regard to case.
    b->NewKey("Male2StepSound")->AddString("steps");
    b->NewKey("BulletHitSound")->AddString("Shot");
    b->NewKey("KnifeHitSound")->AddString("NoSuchSound");
    b->NewKey("PhysicsSoundTag")->AddString("");
    VScriptSave::Block* tagged = AddSurfaceMaterial(root, "Tagged", "Metal");
    tagged->NewKey("PhysicsSoundTag")->AddString("metal");
    ASSERT_NE(Load(root, "sounds"), nullptr);

    const SurfaceDesc::Material* m = SurfaceDesc::FindMaterial("Loud");
    EXPECT_EQ(m->m_StepSounds[SurfaceDesc::WALKER_MALE2], sounds.Find("Steps"));
    // Guards the comparison above. If neither side found the sound, both would be
    // SOUND_EFFECT_NONE and the equality would pass without proving anything.
    EXPECT_NE(m->m_StepSounds[SurfaceDesc::WALKER_MALE2], SOUND_EFFECT_NONE);
    EXPECT_EQ(m->m_StepSounds[SurfaceDesc::WALKER_PLAYER], SOUND_EFFECT_NONE);
    EXPECT_EQ(m->m_BulletHitSound, sounds.Find("Shot"));
    EXPECT_NE(m->m_BulletHitSound, SOUND_EFFECT_NONE);
    // A name that no preset has leaves the field at none, and the load as a whole still succeeds.
    EXPECT_EQ(m->m_KnifeHitSound, SOUND_EFFECT_NONE);
    // An empty tag is no tag.
    EXPECT_EQ(m->m_PhysicsSoundTag, nullptr);
    EXPECT_STREQ(SurfaceDesc::FindMaterial("Tagged")->m_PhysicsSoundTag, "metal");
}

// A definition of effect class 2 that counts how often its resources are taken.
class CountingEffect : public EffectInterface
{
public:
    // No instance is needed, as the test compares only pointers to the definition.
    IEffect* CreateEffect(const Matrix4*, INode*) override { return nullptr; }
    void AcquireResources() override { ++acquired; }
    // Hands the position back unmoved, since the file built in the test has nothing after its
    // header words.
    const uint8_t* Load(const uint8_t* data, const uint8_t*) override { return data; }
    int acquired = 0;
};

// The bullet-hit effect is the effect manager's definition of the name's code; a name it does
// not know is reported and leaves the material without one.
TEST_F(SurfaceMaterials, BulletHitEffectsComeFromTheEffectManager)
{
    // Constructing the manager also sets the global pointer through which materials find their
    // effects, as the next assertion confirms.
    EffectManager effects;
    ASSERT_EQ(g_sgEffectMgr, &effects);
    ASSERT_TRUE(effects.SetCreator(
        2, [](uint32_t, void*) -> EffectInterface* { return new CountingEffect(); }, nullptr));
    // The four header words are the file tag, the version tag, the effect class and the effect's
    // code. Class 2 selects the creator registered above, and the code is what the materials'
    // "SPRK" resolves to.
    const uint32_t words[4] = {EffectTag("VEFF"), EffectTag("V001"), 2, StringToFourCC("SPRK")};
    std::vector<uint8_t> file(sizeof(words));
    std::memcpy(file.data(), words, sizeof(words));
    // The cast holds because the creator for class 2 makes nothing but CountingEffect objects.
    auto* sparks = static_cast<CountingEffect*>(
        effects.LoadEffect("sprk", file.data(), uint32_t(file.size()), "sprk", -1));
    ASSERT_NE(sparks, nullptr);

    VScriptSave::Block root{VScriptSave::Block::Root{}};
    AddSurfaceMaterial(root, "Iron", "Metal")->NewKey("BulletHitEffect")->AddString("SPRK");
    AddSurfaceMaterial(root, "Tin", "Metal")->NewKey("BulletHitEffect")->AddString("SPRK");
    AddSurfaceMaterial(root, "Mud", "Dirt")->NewKey("BulletHitEffect")->AddString("NONE");
    AddSurfaceMaterial(root, "Bare", "Stone");
    // Has to exist before the load, since the warning checked below is written during it.
    test::LogLines log;
    ASSERT_NE(Load(root, "bullethit"), nullptr);
    EXPECT_EQ(SurfaceDesc::FindMaterial("Iron")->m_BulletHitEffect, sparks);
    EXPECT_EQ(SurfaceDesc::FindMaterial("Tin")->m_BulletHitEffect, sparks);
    // Resources are taken once for each material that uses the effect, not once for each
    // definition: Iron and Tin share one definition and give 2.
    EXPECT_EQ(sparks->acquired, 2);
    EXPECT_EQ(SurfaceDesc::FindMaterial("Mud")->m_BulletHitEffect, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to initialize bullet hit effect <NONE> for surface <Mud>"));
    EXPECT_EQ(SurfaceDesc::FindMaterial("Bare")->m_BulletHitEffect, nullptr);
    // The manager is a local and is destroyed when this body returns, which is before TearDown
    // runs its own Shut. The materials must let go of its definitions while those still exist.
    SurfaceDesc::Shut(); // before the effect manager goes
}

TEST_F(SurfaceMaterials, TheWorldPhysicsReadsTheSoundTagAndBindsTheMaterialsByName)
{
    test::DemoSoundPresets sounds(*files); // the sound tag is read with a sound manager
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* oak = AddSurfaceMaterial(root, "Oak", "Wood");
    oak->NewKey("PhysicsMaterial")->AddString("oak");
    oak->NewKey("PhysicsSoundTag")->AddString("wood");
    VScriptSave::Block* bound = AddSurfaceMaterial(root, "Bound", "Wood");
    bound->NewKey("PhysicsMaterial")->AddString("oak");
    AddSurfaceMaterial(root, "Bare", "Metal");
    ASSERT_NE(Load(root, "physics"), nullptr);
    // Installs the hooks through which the physics side reads material fields. Without them even a
    // material with a tag reports none, as the end of this test shows.
    SurfaceDesc::Initialize();

    SurfaceDesc::Material* m = SurfaceDesc::FindMaterial("Oak");
    EXPECT_STREQ(GetSurfaceSoundTag(m), "wood");
    EXPECT_EQ(GetSurfaceSoundTag(SurfaceDesc::FindMaterial("Bare")), nullptr);
    EXPECT_EQ(GetSurfacePhysicsMaterial(m), nullptr) << "not bound yet";

    // Only the addresses matter, as two distinct handles. They are static so that the binding
    // lambda can return one without capturing anything.
    static int s_Earlier, s_Oak;
    // Stands for a material bound earlier. It names "oak" too, so a bind that ignored existing
    // bindings would overwrite it with the other handle.
    SurfaceDesc::FindMaterial("Bound")->m_PhysicsMaterial = &s_Earlier;
    static std::vector<std::string> s_Asked;
    // The list is static and outlives the test body, so names from a repeated run in the same
    // process must be dropped first.
    s_Asked.clear();
    BindSurfacePhysicsMaterials([](const char* name) -> void* {
        s_Asked.emplace_back(name);
        return &s_Oak;
    });
    EXPECT_EQ(GetSurfacePhysicsMaterial(m), &s_Oak);
    EXPECT_EQ(GetSurfacePhysicsMaterial(SurfaceDesc::FindMaterial("Bound")), &s_Earlier) << "the first binding holds";
    EXPECT_EQ(GetSurfacePhysicsMaterial(SurfaceDesc::FindMaterial("Bare")), nullptr) << "names none";
    // One request in total: Oak asks, Bound already has its material and Bare names none.
    EXPECT_EQ(s_Asked, std::vector<std::string>{"oak"});
    // Empty hooks also undo what Initialize installed, so later tests do not start with them.
    SetSurfacePhysicsHooks({});
    EXPECT_EQ(GetSurfaceSoundTag(m), nullptr) << "without the hooks";
}

TEST_F(SurfaceMaterials, TheFirstMaterialOfTypeZeroIsTheDefault)
{
    VScriptSave::Block first{VScriptSave::Block::Root{}};
    AddSurfaceMaterial(first, "Iron", "Metal");
    // This one has no type key and the next has an unknown type, so both end up as type 0. The
    // earlier one becomes the default, while Iron is type 1 and does not qualify.
    AddSurfaceMaterial(first, "Plain", nullptr);
    AddSurfaceMaterial(first, "Plain2", "NoSuchType");
    ASSERT_NE(Load(first, "default1"), nullptr);
    ASSERT_NE(SurfaceDesc::GetDefaultSurface(), nullptr);
    EXPECT_STREQ(SurfaceDesc::GetDefaultSurface()->m_Name, "Plain");

    // A later file keeps the default; its names come after the first file's.
    VScriptSave::Block second{VScriptSave::Block::Root{}};
    AddSurfaceMaterial(second, "Other", nullptr);
    AddSurfaceMaterial(second, "iron", "Wood");
    ASSERT_NE(Load(second, "default2"), nullptr);
    EXPECT_STREQ(SurfaceDesc::GetDefaultSurface()->m_Name, "Plain");
    // Both files define this name. The look-up finds the first one loaded, so the type is 1 for
    // Metal and not 2 for Wood.
    EXPECT_EQ(SurfaceDesc::FindMaterial("IRON")->m_SurfaceType, 1);
    EXPECT_EQ(SurfaceDesc::FindMaterial(nullptr), nullptr);

    // Three materials from the first file and two from the second. The repeated name is kept as an
    // entry of its own although look-ups by name never reach it.
    ASSERT_EQ(SurfaceDesc::GetNumSurfaces(), 5u);
    SurfaceDesc::Material** all = SurfaceDesc::GetSurfaces();
    EXPECT_STREQ(all[0]->m_Name, "Iron");
    EXPECT_STREQ(all[3]->m_Name, "Other");
    EXPECT_STREQ(all[4]->m_Name, "iron");

    // The default is a pointer into the removed materials, so it must be cleared together with
    // them.
    SurfaceDesc::RemoveAllSurfaces();
    EXPECT_EQ(SurfaceDesc::GetDefaultSurface(), nullptr);
    EXPECT_EQ(SurfaceDesc::GetNumSurfaces(), 0u);
    EXPECT_EQ(SurfaceDesc::FindMaterial("Iron"), nullptr);
}

TEST_F(SurfaceMaterials, FilesThatLoadNothing)
{
    VScriptSave::Block none{VScriptSave::Block::Root{}};
    // The file itself is well formed but has no surface block. That counts as a failed load with a
    // null result, not as an empty container.
    none.NewBlock("Material", "NotASurface");
    EXPECT_EQ(Load(none, "no_block"), nullptr);
    EXPECT_EQ(SurfaceDesc::LoadSurfacesFile("missing.veskvs"), nullptr);
    const std::vector<uint8_t> junk = {'V', 'D', 'V', 'S', 1, 2, 3};
    EXPECT_EQ(SurfaceDesc::LoadSurfacesFile(files->Write("junk.veskvs", junk).c_str()), nullptr);
    // None of the failed loads above may leave a partial entry or a default behind.
    EXPECT_EQ(SurfaceDesc::GetNumSurfaces(), 0u);
    EXPECT_EQ(SurfaceDesc::GetDefaultSurface(), nullptr);

    EXPECT_FALSE(SurfaceDesc::LoadTexturesDesc("missing.vesk"));
    EXPECT_FALSE(LoadTable("", "empty"));
}

// Two materials (Stone of type 8, the default of type 0) for the texture tables.
class TextureSurfaces : public SurfaceMaterials
{
protected:
    // The base set-up goes first, as it creates the file store and empties the tables. A failed
    // assertion here keeps the test body from running, so bodies can rely on the materials being
    // loaded.
    void SetUp() override
    {
        SurfaceMaterials::SetUp();
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        AddSurfaceMaterial(root, "Stone", "Stone");
        AddSurfaceMaterial(root, "Default", nullptr);
        ASSERT_NE(Load(root, "table_materials"), nullptr);
        stone = SurfaceDesc::FindMaterial("Stone");
        fallback = SurfaceDesc::FindMaterial("Default");
    }
    // Both pointers refer to materials that SurfaceDesc owns. They are invalid after Shut or
    // RemoveAllSurfaces and must not be used from then on.
    SurfaceDesc::Material* stone = nullptr;
    SurfaceDesc::Material* fallback = nullptr;
};

TEST_F(TextureSurfaces, LinesOptionsAndLookUps)
{
    // The part in the middle is 302 characters long. The raypixel option stands before it, so the
    // value 7 shows that one overlong part does not spoil the rest.
    std::string long_option = "<raypixel=7, " + std::string(300, 'x') + "=1>";
    const std::string table = TextureSurfaceLine("wall.tga", "Stone", "<raypixel=3>") + //
                              "two words\n" +                                         //
                              "\n" +                                                  //
                              TextureSurfaceLine("floor.tga", "Marble") +             // unknown: the default
                              TextureSurfaceLine("spaced.tga", "stone", "<mips=2 , RayPixel = 12 ,>") +
                              TextureSurfaceLine("noopts.tga", "Stone", "raypixel=5") +
                              TextureSurfaceLine("long.tga", "Stone", long_option.c_str()) +
                              TextureSurfaceLine("late.tga", "Stone", "a>b<raypixel=2") + // no '>' after the '<'
                              TextureSurfaceLine("tight.tga", "Stone", "<a=1,raypixel=9>") +
                              "\tTabbed.TGA\t-\tStone\r\n";
    test::LogLines log;
    ASSERT_TRUE(LoadTable(table, "lines"));
    // Eight lines make entries. "two words" and the blank line are not table lines and are skipped
    // without failing the load.
    EXPECT_EQ(SurfaceDesc::GetNumTextureDesc(), 8u);
    EXPECT_TRUE(log.Contains("WARNING: Texture <long.tga>"));

    struct Case
    {
        const char* name;
        const SurfaceDesc::Material* material;
        int32_t rayPixel;
    };
    // Options on the looked-up name are cut off before the search and do not affect the result:
    // "WALL.TGA<mips=2>" still gives the 3 from the table line. A line without the angle brackets,
    // like that of noopts.tga, has no options and gives 0.
    const Case cases[] = {
        {"wall.tga", stone, 3},
        {"WALL.TGA<mips=2>", stone, 3},
        {"Wall.tga<a<b>", nullptr, 0}, // cut at the last '<': "Wall.tga<a" is no texture of the table
        {"floor.tga", fallback, 0},
        {"spaced.tga", stone, 12},
        {"noopts.tga", stone, 0},
        {"long.tga", stone, 7}, // the overlong part is ignored, the others still read
        {"late.tga", stone, 2},
        {"tight.tga", stone, 9}, // the option right after a comma
        {"tabbed.tga", stone, 0},
        {"two", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases)
    {
        // Starts at -1, a value no case expects, so that each 0 below proves the look-up wrote it,
        // also when the texture is not found.
        int32_t rayPixel = -1;
        EXPECT_EQ(SurfaceDesc::FindTextureSurface(c.name, &rayPixel), c.material) << c.name;
        EXPECT_EQ(rayPixel, c.rayPixel) << c.name;
    }

    // The collision module reaches both tables through the resolvers installed at start-up.
    SurfaceDesc::Initialize();
    int32_t rayPixel = 0;
    EXPECT_EQ(ResolveTextureSurface("Wall.tga<bit32=false>", &rayPixel), stone);
    EXPECT_EQ(rayPixel, 3);
    EXPECT_EQ(ResolveSurfaceMaterial("DEFAULT"), fallback);
    // The default material stands in only while a texture table is read. Asking for an unknown
    // material by name gives null, although the floor.tga line naming the same "Marble" got the
    // default.
    EXPECT_EQ(ResolveSurfaceMaterial("Marble"), nullptr);
}

TEST_F(TextureSurfaces, WithoutDefaultUnknownMaterialsAreDropped)
{
    // Drops the two materials of the fixture, the default among them. The members stone and
    // fallback point to nothing valid from here on, so this test looks its material up again.
    SurfaceDesc::Shut();
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    AddSurfaceMaterial(root, "Iron", "Metal");
    ASSERT_NE(Load(root, "no_default"), nullptr);
    // "Wood" is a surface type but no material of that name is loaded, and there is no default to
    // take its place, so the first line is dropped. The load still succeeds with the second.
    ASSERT_TRUE(LoadTable(TextureSurfaceLine("a.tga", "Wood") + TextureSurfaceLine("b.tga", "iron"), "no_default"));
    EXPECT_EQ(SurfaceDesc::GetNumTextureDesc(), 1u);
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("a.tga", nullptr), nullptr);
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("B.tga", nullptr), SurfaceDesc::FindMaterial("Iron"));

    // Loading again replaces the table; removing the materials empties it, as its lines point to them.
    ASSERT_TRUE(LoadTable(TextureSurfaceLine("c.tga", "Iron"), "reload"));
    EXPECT_EQ(SurfaceDesc::GetNumTextureDesc(), 1u);
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("b.tga", nullptr), nullptr);
    EXPECT_NE(SurfaceDesc::FindTextureSurface("c.tga", nullptr), nullptr);
    SurfaceDesc::RemoveAllSurfaces();
    EXPECT_EQ(SurfaceDesc::GetNumTextureDesc(), 0u);
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("c.tga", nullptr), nullptr);
}

TEST_F(TextureSurfaces, NamesThatShareABucket)
{
    // The bucket is the low 5 bits of the sum of each upper-cased character times its position.
    EXPECT_EQ(SurfaceDesc::HashTextureName("A"), 0x41u & 31);
    // Worked out: 65 + 2 * 66 = 197, and 197 & 31 = 5. Positions count from 1, so the first
    // character has weight 1.
    EXPECT_EQ(SurfaceDesc::HashTextureName("ab"), (0x41u + 2 * 0x42u) & 31);
    EXPECT_EQ(SurfaceDesc::HashTextureName("ab"), SurfaceDesc::HashTextureName("AB"));
    // 256 'a's: the sums wrap at 8 bits.
    const std::string many(256, 'a');
    uint32_t sum = 0;
    // Repeats the sum independently, cutting both product and total to 8 bits at each step. The
    // total ends at 128, whose low 5 bits are 0.
    for (uint32_t i = 1; i <= 256; ++i)
        sum = (sum + ((0x41u * i) & 0xFF)) & 0xFF;
    EXPECT_EQ(SurfaceDesc::HashTextureName(many.c_str()), sum & 31);

    // "b" (0x42) and "bp" (0x42 + 2 * 0x50) fall into the same bucket; both are found, and a name
    // given twice finds its first line.
    ASSERT_EQ(SurfaceDesc::HashTextureName("b"), SurfaceDesc::HashTextureName("bp"));
    // Both names land in bucket 2: 66 & 31 = 2 and 226 & 31 = 2. The third line repeats the first
    // name in the other case with a different material and value, so finding 4 below would mean a
    // later line had won.
    ASSERT_TRUE(LoadTable(TextureSurfaceLine("b", "Stone", "<raypixel=1>") +
                              TextureSurfaceLine("bp", "Default", "<raypixel=2>") +
                              TextureSurfaceLine("B", "Default", "<raypixel=4>"),
                          "bucket"));
    int32_t rayPixel = 0;
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("b", &rayPixel), stone);
    EXPECT_EQ(rayPixel, 1);
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("bp", &rayPixel), fallback);
    EXPECT_EQ(rayPixel, 2);
}

TEST_F(SurfaceMaterials, WalkerKinds)
{
    struct Case
    {
        const char* name;
        int32_t kind;
    };
    // A name that is not in the list, the empty one included, gives kind 2, the same as "MALE1".
    const Case cases[] = {{"Player", 0}, {"player2", 1}, {"MALE1", 2}, {"male2", 3}, {"Woman1", 4}, {"Robot", 2}, {"", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(SurfaceDesc::GetWalkerKind(c.name), c.kind) << c.name;
}

TEST_F(SurfaceMaterials, TheDemoFilesLoad)
{
    for (const objwriters::ObjectDemoFile& f : objwriters::SurfaceDemoFiles())
    {
        std::string path = f.path;
        // The files are stored under forward slashes while the loads below ask with backslashes,
        // so this also relies on the file look-up treating both alike.
        std::replace(path.begin(), path.end(), '\\', '/');
        files->Write(path, f.bytes);
    }
    // The surfaces come first, because the texture lines are bound to loaded materials as they are
    // read.
    ASSERT_NE(SurfaceDesc::LoadSurfacesFile("Scripts\\Surfaces.veskvs"), nullptr);
    ASSERT_TRUE(SurfaceDesc::LoadTexturesDesc("Scripts\\TextureSurfaces.vesk"));
    EXPECT_STREQ(SurfaceDesc::GetDefaultSurface()->m_Name, "Default");
    EXPECT_EQ(SurfaceDesc::GetNumTextureDesc(), 11u);
    // The level's pictures: its brick walls are stone, its window glass.
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("textures\\brick.dds", nullptr), SurfaceDesc::FindMaterial("Stone"));
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("textures\\glass.dds", nullptr), SurfaceDesc::FindMaterial("Glass"));
    int32_t rayPixel = 0;
    // The 3 expected for the ray pixel is the value from the table line. It is not the 3 of the
    // mips option, which is cut off with the rest of the looked-up name's options.
    EXPECT_EQ(SurfaceDesc::FindTextureSurface("textures\\block.dds<mips=3>", &rayPixel), SurfaceDesc::FindMaterial("Metal"));
    EXPECT_EQ(rayPixel, 3);
    // The comparison is exact, so the vision flag must be absent. As ShootThrough alone would
    // bring it along, the demo material has to switch VisionThrough off itself.
    EXPECT_EQ(SurfaceDesc::FindMaterial("Grate")->m_Flags, uint32_t(SurfaceDesc::SURFACE_SHOOT_THROUGH | SurfaceDesc::SURFACE_STAIR));
}

} // namespace
} // namespace Vesk::kavrel
