// Equipment templates: the kind from the block's name, the flags of the "Properties" keys, the
// packed codes and converted angles, the defaults, the explode sound by name, and the demo file
// through the "Equipment" manager.
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/tests/DemoSoundPresets.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"

#include "objects/EquipmentWriters.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using objwriters::AddEquipmentTemplate;

// Builds equipment blocks in memory, turns them into template files and checks the fields the
// loader fills in. Most tests add blocks to the shared root, call Load, and then look the results
// up by name in the manager. KindsFromBlockNames skips the file and loads template objects
// directly. Blocks have to be added before Load, since it writes the root as it stands at that
// moment. SetUp borrows the global manager and load buffer where they exist and makes its own
// where they don't, and TearDown gives back just what it made.
class EquipmentTemplates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The running test's name goes into the string, as in "equipment_KindsFromBlockNames", so
        // the tests of this suite don't share one.
        files = std::make_unique<test::AudioFiles>(std::string("equipment_") + info->name());
        objwriters::SetEquipmentTemplateClass(root);
        // Template files are read into the load buffer.
        ownsLoadBuffer = !LoadBuffer::IsInitialized();
        // The buffer is created, with 1,048,576 bytes, when nobody has done so yet. The flag
        // remembers this, so TearDown never disposes a buffer that belongs to someone else.
        if (ownsLoadBuffer)
            LoadBuffer::Initialize(1u << 20);
        // The global "Equipment" manager when the global objects are built, else one of our own.
        manager = GetEquipmentTemplateManager();
        if (manager == nullptr)
        {
            own = std::make_unique<EquipmentTemplateManager>(BASEEQUIPMENT_CLASS_ID, "Equipment");
            manager = own.get();
        }
        // A global manager outlives the test, so templates left by earlier work are dropped here
        // and this test's own are dropped in TearDown.
        manager->RemoveAllTemplates();
    }
    void TearDown() override
    {
        // Has to come before own.reset(): manager may point at the object that own holds, and it
        // would dangle afterwards.
        manager->RemoveAllTemplates();
        own.reset();
        if (ownsLoadBuffer)
            LoadBuffer::Dispose();
        files.reset();
    }
    // Writes the root as a template file (and a fuzz seed of the template files) and loads it.
    bool Load(const char* name)
    {
        const std::vector<uint8_t> bytes = objwriters::VScriptImage(root);
        test::WriteSeed("templates", std::string("equipment_") + name + ".bin", bytes);
        const std::string path = files->Write(std::string(name) + ".veskvs", bytes);
        return BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, path.c_str());
    }
    // Names match without regard to case: the block "Full" is found as "FULL", and "t3" as "T3".
    const BaseEquipmentTemplate* Find(const char* name) const { return manager->Find(name); }
    // A template with only a "Properties" block.
    VScriptSave::Block* Properties(const char* name) { return AddEquipmentTemplate(root, name)->NewBlock("Properties"); }

    VScriptSave::Block root{VScriptSave::Block::Root{}};
    std::unique_ptr<test::AudioFiles> files;
    EquipmentTemplateManager* manager = nullptr;
    // Stays empty when the global manager is used; manager is the pointer to work with in both
    // cases.
    std::unique_ptr<EquipmentTemplateManager> own;
    bool ownsLoadBuffer = false;
};

TEST_F(EquipmentTemplates, KindsFromBlockNames)
{
    struct Case
    {
        const char* name;
        // The low 16 bits are 0x4551 in every row. The kind changes the high 16 bits alone, and
        // they stay 0 when the name gives no kind.
        uint32_t classID;
        const char* kindText;
        bool warned;
    };
    // A prefix before ':' picks the kind in any case of letters, and the rest becomes the kind
    // text. Without a ':' the whole name has to match, so "Foto" has a kind and "Foto2" has none.
    // "custom" works both ways, while "Wear" needs its ':'. An unknown or empty prefix warns and
    // loses its text; an unknown plain name is accepted silently.
    const Case cases[] = {
        {"Wear:Officer", 0x57464551, "Officer", false},
        {"wear:Officer", 0x57464551, "Officer", false},
        {"CUSTOM:Lamp", 0x434D4551, "Lamp", false},
        {"User:Key:Two", 0x55534551, "Key:Two", false}, // split at the first ':'
        {"Wear:", 0x57464551, "", false},
        {"Gadget:X", 0x00004551, "", true},
        {":X", 0x00004551, "", true},
        {"wirecut", 0x57434551, "", false},
        {"Foto", 0x46544551, "", false},
        {"Foto2", 0x00004551, "", false},
        {"Medikit", 0x4D544551, "", false},
        {"custom", 0x434D4551, "", false},
        {"Pointer", 0x50544551, "", false},
        {"Bottle", 0x00004551, "", false}, // a plain name: the world file's class decides
        {"Wear", 0x00004551, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BaseEquipmentTemplate t;
        // The block loaded below is an empty root, so this name is the one source the kind can
        // come from.
        t.SetName(c.name);
        test::LogLines log;
        VScriptSave::Block single{VScriptSave::Block::Root{}};
        const std::vector<uint8_t> image = objwriters::VScriptImage(single);
        VScript script;
        // Load gets the image without its first four bytes, and the length shrinks by the same
        // four; with the full size it would be told to read past the end of the vector.
        const VScriptBlock* block = script.Load(image.data() + 4, uint32_t(image.size() - 4), "kinds");
        ASSERT_NE(block, nullptr);
        t.Load(block);
        EXPECT_EQ(t.GetClassID().GetValue(), c.classID);
        EXPECT_STREQ(t.m_KindText.Get(), c.kindText);
        // Compares for equality, so a warning that appears where none is expected fails just like
        // a missing one.
        EXPECT_EQ(log.Contains("WARNING: Equipment template <" + std::string(c.name) + "> names an unknown kind"),
                  c.warned);
        EXPECT_STREQ(t.GetClassName(), "Equipment");
    }
}

TEST_F(EquipmentTemplates, FlagsOfThePropertiesKeys)
{
    struct Case
    {
        const char* key;
        int value; // -1 absent, 0 false, 1 true
        uint32_t flags;
    };
    // "Angular" and "PlayerThrow" work in reverse: an explicit false sets the flag, while true and
    // an absent key both give 0. For the other keys here true sets the flag.
    const Case cases[] = {
        {"ShowInHands", 1, 0x0001},      {"ShowInHands", 0, 0},
        {"Angular", 1, 0},               {"Angular", 0, 0x0002},        {"Angular", -1, 0},
        {"PlayerThrow", -1, 0},          {"PlayerThrow", 0, 0x0004},    {"PlayerThrow", 1, 0},
        {"PackOnly", 1, 0x0008},         {"NoDrop", 1, 0x0010},         {"NoDrop", 0, 0},
        {"PickupCanRun", 1, 0x0020},     {"PickupCanClimb", 1, 0x0040}, {"PickupCanCrouch", 1, 0x0080},
        {"PickupCanStair", 1, 0x0100},   {"PickupCanRotate", 1, 0x0200}, {"PickupCanWall", 1, 0x0400},
        {"PickupHasAnim", 1, 0x0800},    {"NoEnablePhysics", 1, 0x2000}, {"PickupFreezeMove", 1, 0x8000},
        {"PickupFreezeMove", 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // One template per row, all in one file. The row number keeps them apart although keys
        // repeat: row 3 is "Angular" set to false, is written as "t3" and has to come back with
        // 0x0002.
        VScriptSave::Block* p = Properties(("t" + std::to_string(i)).c_str());
        // For -1 the "Properties" block stays empty, which keeps "absent" distinct from "false".
        if (cases[i].value >= 0)
            p->NewKey(cases[i].key)->AddBool(cases[i].value == 1);
    }
    ASSERT_TRUE(Load("flags"));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const BaseEquipmentTemplate* t = Find(("T" + std::to_string(i)).c_str());
        ASSERT_NE(t, nullptr);
        // The whole mask is compared, so a key that also set some other flag would fail.
        EXPECT_EQ(t->m_Flags, cases[i].flags) << cases[i].key << " " << cases[i].value;
    }
}

TEST_F(EquipmentTemplates, PropertiesHudVisualAndPhysics)
{
    // Has no blocks at all, so whatever is read from it below is a default.
    AddEquipmentTemplate(root, "Plain");
    VScriptSave::Block* b = AddEquipmentTemplate(root, "Full");
    b->NewBlock("Visual")->NewKey("model")->AddString("models\\lamp.vmf");
    VScriptSave::Block* physics = b->NewBlock("Physics");
    physics->NewKey("Mass")->AddFloat(2.0f);
    // Both mass keys are present, and m_Mass ends up as this 3.0, not the 2.0 of "Mass". The
    // "Weight" in "Properties" is a separate value and goes to m_Weight.
    physics->NewKey("weight")->AddFloat(3.0f);
    VScriptSave::Block* p = b->NewBlock("Properties");
    p->NewKey("Weight")->AddFloat(1.5f);
    p->NewKey("Capacity")->AddInt(3);
    p->NewKey("CameraFov")->AddFloat(30.0f);
    p->NewKey("CameraOverlay")->AddString("overlay");
    p->NewKey("Tessellate")->AddInt(6);
    p->NewKey("ViewDist")->AddFloat(20.0f);
    p->NewKey("ShadowDist")->AddFloat(4.0f);
    p->NewKey("DropTestDist")->AddFloat(0.5f);
    p->NewKey("DropTestOverPos")->AddFloat(0.25f);
    p->NewKey("CategoryId")->AddString("AB");
    p->NewKey("LinkCategory")->AddString("ABCDE");
    p->NewKey("StepSound")->AddString("male2");
    p->NewKey("PickupAnim")->AddString("pickup_long");
    p->NewKey("AttachSlot")->AddInt(0x1FF);
    p->NewKey("DefaultUniqueId")->AddString("AB");
    p->NewKey("collidetag")->AddString("lamp");
    VScriptSave::Key* angle = p->NewKey("WorldAngle");
    angle->AddFloat(90.0f);
    angle->AddFloat(0.0f);
    angle->AddFloat(-45.0f);
    p->NewKey("ExplodeSound")->AddString("Shot"); // no sound manager: not read
    VScriptSave::Block* hud = b->NewBlock("Hud");
    hud->NewKey("iconId")->AddString("IC");
    hud->NewKey("name")->AddString("Desk lamp");
    VScriptSave::Block* robot = Properties("Robot");
    robot->NewKey("StepSound")->AddString("Robot");
    robot->NewKey("Weight")->AddString("heavy"); // of the wrong kind: warned about, the default kept

    // Opened before Load, because the warnings looked for below are written while the file is
    // read.
    test::LogLines log;
    ASSERT_TRUE(Load("properties"));
    EXPECT_TRUE(log.Contains("WARNING: Equipment template <Full>: pickup animation <pickup_long>"));

    const BaseEquipmentTemplate* plain = Find("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_Flags, 0u);
    EXPECT_EQ(plain->m_Tessellation, 0);
    // -1 stands for no sound, for an absent key and for a name that can't be found alike.
    EXPECT_EQ(plain->m_ExplodeSound, -1);
    EXPECT_EQ(plain->m_CategoryId, 0u);
    // The two category fields have different defaults: all bits set here, 0 for m_CategoryId.
    EXPECT_EQ(plain->m_LinkCategory, 0xFFFFFFFFu);
    EXPECT_STREQ(plain->m_Model.Get(), "");
    EXPECT_EQ(plain->m_Weight, 10.0f);
    EXPECT_EQ(plain->m_Capacity, 10);
    EXPECT_EQ(plain->m_PhysicsParams.m_Mass, -1.0f);
    EXPECT_EQ(plain->m_IconId, 0u);
    EXPECT_EQ(plain->m_ViewDist, 50.0f);
    EXPECT_EQ(plain->m_ShadowDist, 0.0f);
    EXPECT_STREQ(plain->m_PickupAnim, "");
    EXPECT_EQ(plain->m_AttachSlot, 255);
    EXPECT_EQ(plain->m_CameraFov, 5.0f);
    EXPECT_EQ(plain->m_StepSound, 0);
    EXPECT_EQ(plain->m_DefaultUniqueId, 0u);
    for (int32_t s : plain->m_CollisionSounds)
        EXPECT_EQ(s, 0);

    const BaseEquipmentTemplate* t = Find("FULL");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->m_Model.Get(), "models\\lamp.vmf");
    EXPECT_EQ(t->m_PhysicsParams.m_Mass, 3.0f);
    EXPECT_EQ(t->m_Weight, 1.5f);
    EXPECT_EQ(t->m_Capacity, 3);
    EXPECT_EQ(t->m_CameraFov, 30.0f);
    EXPECT_STREQ(t->m_CameraOverlay.Get(), "overlay");
    EXPECT_EQ(t->m_Tessellation, 6);
    EXPECT_EQ(t->m_ViewDist, 20.0f);
    EXPECT_EQ(t->m_ShadowDist, 4.0f);
    EXPECT_EQ(t->m_DropTestDist, 0.5f);
    EXPECT_EQ(t->m_DropTestOverPos, 0.25f);
    // The first character goes into the top byte and zeros fill the rest: 'A' is 0x41 and 'B' is
    // 0x42, giving 0x41420000.
    EXPECT_EQ(t->m_CategoryId, 0x41420000u);
    // Four characters fit, so the 'E' of "ABCDE" is dropped.
    EXPECT_EQ(t->m_LinkCategory, 0x41424344u);
    EXPECT_EQ(t->m_StepSound, 3);
    // Cut to eight characters; the warning checked above reports the full name.
    EXPECT_STREQ(t->m_PickupAnim, "pickup_l");
    // 0x1FF is 511 and comes out as 255.
    EXPECT_EQ(t->m_AttachSlot, 0xFF);
    // Unlike the categories, a unique id is filled up with blanks (0x20), so "AB" gives
    // 0x41422020.
    EXPECT_EQ(t->m_DefaultUniqueId, 0x41422020u);
    EXPECT_STREQ(t->m_CollideTag.Get(), "lamp");
    // The file holds degrees and the field radians: 90 * pi / 180 is 1.5707964, and -45 gives
    // -0.7853982.
    EXPECT_FLOAT_EQ(t->m_WorldAngle.x, 1.5707964f);
    EXPECT_EQ(t->m_WorldAngle.y, 0.0f);
    EXPECT_FLOAT_EQ(t->m_WorldAngle.z, -0.7853982f);
    // The presence of "WorldAngle" raises this flag, and none of the other keys in the block adds
    // one.
    EXPECT_EQ(t->m_Flags, uint32_t(BaseEquipmentTemplate::EQF_WORLD_ANGLE));
    EXPECT_EQ(t->m_ExplodeSound, -1);
    EXPECT_EQ(t->m_IconId, 0x49430000u);
    EXPECT_STREQ(t->m_DisplayName.Get(), "Desk lamp");
    EXPECT_EQ(Find("Robot")->m_StepSound, 2);
    EXPECT_EQ(Find("Robot")->m_Weight, 10.0f);
    EXPECT_TRUE(log.Contains("WARNING: Key <Weight> of block"));
}

TEST_F(EquipmentTemplates, ExplodeSoundOnItsChannelThenAnyChannel)
{
    // Has to exist before Load, since the sound's name is turned into a number during reading.
    // Being a local, it is also gone before TearDown releases the files it was built on.
    test::DemoSoundPresets sounds(*files);
    Properties("Loud")->NewKey("ExplodeSound")->AddString("shot");
    Properties("Silent")->NewKey("ExplodeSound")->AddString("NoSuchSound");
    ASSERT_TRUE(Load("explode"));
    EXPECT_NE(Find("Loud")->m_ExplodeSound, -1);
    // The field is signed and the lookup is compared as unsigned, where -1 would turn into
    // 0xFFFFFFFF; the line above rules that value out first.
    EXPECT_EQ(uint32_t(Find("Loud")->m_ExplodeSound), sounds.Find("Shot"));
    EXPECT_EQ(Find("Silent")->m_ExplodeSound, -1);
}

TEST_F(EquipmentTemplates, TheDemoFileThroughTheManager)
{
    for (const objwriters::ObjectDemoFile& f : objwriters::EquipmentDemoFiles())
    {
        std::string path = f.path;
        // The demo paths use backslashes, which are not separators on every platform, so they are
        // turned round before writing. The load below still asks with backslashes.
        std::replace(path.begin(), path.end(), '\\', '/');
        files->Write(path, f.bytes);
    }
    ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase,
                                                      "Scripts\\Templates\\Equipment.veskvs"));
    ObjectClassID id;
    EXPECT_EQ(BaseTemplateManager::FindClassIDByKeyword("equipment", id), manager);
    EXPECT_EQ(id.GetValue(), 0x4551u);

    struct Case
    {
        const char* name;
        uint32_t classID;
    };
    // "bottle" has a kind here, although the name "Bottle" alone gives plain 0x4551 in
    // KindsFromBlockNames. Its high half therefore comes from the file's content, not from the
    // name.
    const Case cases[] = {{"Wear:Guard", 0x57464551}, {"bottle", 0x54454551}, {"Custom:Lighter", 0x434D4551}};
    for (const Case& c : cases)
    {
        const BaseClassTemplate* t = manager->FindTemplate(BASEEQUIPMENT_CLASS_ID, c.name);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->GetClassID().GetValue(), c.classID) << c.name;
        // Only the manager's own identifier finds templates.
        EXPECT_EQ(manager->FindTemplate(t->GetClassID(), c.name), t->GetClassID() == BASEEQUIPMENT_CLASS_ID ? t : nullptr);
    }
    const BaseEquipmentTemplate* lighter = Find("Custom:Lighter");
    EXPECT_STREQ(lighter->m_KindText.Get(), "Lighter");
    // An exact match of the mask: three flags and no others.
    EXPECT_EQ(lighter->m_Flags, uint32_t(BaseEquipmentTemplate::EQF_NO_DROP | BaseEquipmentTemplate::EQF_NO_PLAYER_THROW |
                                         BaseEquipmentTemplate::EQF_WORLD_ANGLE));
    EXPECT_EQ(Find("Bottle")->m_Tessellation, 4);
    EXPECT_EQ(Find("Bottle")->m_PhysicsParams.m_Mass, 0.4f);
}

} // namespace
} // namespace Vesk::kavrel
