// Weapon magazines: the template's keys and defaults, the magazine's set-up in and out of the
// world (unique id, cartridges, skin, node identity, body), its life time running out, and its
// save record through a round trip.
#include "Client/tests/ItemTestSupport.h"

#include "Client/objects/BulletTypes.h"
#include "Client/app/ExParameters.h"
#include "resvault/resvault.h"
#include "mesh/MeshDemo.h"
#include "support/LogLines.h"

#include <cmath>

namespace Vesk::kavrel
{
namespace
{

// Makes magazines from a small template file and follows them through set-up, expiry and saving.
// SetUp writes a model with two skins and three templates: Rifle with its keys filled in, Odd with
// a bullet name the table lacks, and Bare with nothing. Template fetches one of these, and
// MakeWith has the level build a live magazine from it, steered by the flags, place and extra
// parameters in ItemInitParams. An ammo amount travels as an extra parameter, so IntParam builds
// the bytes of one and reads them back through the file system.
constexpr const char* kTwoSkinModel = "models\\clip2.vmf";

class Magazines : public test::ItemTest
{
protected:
    void SetUp() override
    {
        // Comes first: the level and the file helpers used below belong to the base fixture.
        test::ItemTest::SetUp();
        // The crate drawn in two materials, for the skin's clamp.
        VScriptSave::Block skins{VScriptSave::Block::Root{}};
        writers::AddDemoSkin(skins, "wood", {"crate"}, 0.7f, 0.5f, 0.3f);
        writers::AddDemoSkin(skins, "steel", {"crate"}, 0.5f, 0.5f, 0.5f);
        writers::ModelDesc model = writers::DemoCrateModelDesc();
        // Only the address is stored, so skins has to stay alive until ModelFile has used it.
        model.config = &skins;
        AddFile(kTwoSkinModel, writers::ModelFile(model));

        VScriptSave::Block mg{VScriptSave::Block::Root{}};
        objwriters::SetTemplateClass(mg, "WeaponMagazine");
        VScriptSave::Block* full = objwriters::AddTemplate(mg, "WeaponMagazine", "Rifle");
        VScriptSave::Block* p = full->NewBlock("Properties");
        // The same text "AB" is given as unique id and as icon id to show that they are filled up
        // differently: 0x41422020 against 0x41420000.
        p->NewKey("UniqueID")->AddString("AB");
        p->NewKey("BulletType")->AddString("7.62MM");
        p->NewKey("ClipSize")->AddInt(30);
        p->NewKey("Weight")->AddFloat(0.25f);
        p->NewKey("Capacity")->AddInt(5);
        full->NewBlock("Visual")->NewKey("Model")->AddString(kTwoSkinModel);
        VScriptSave::Block* hud = full->NewBlock("Hud");
        hud->NewKey("iconId")->AddString("AB");
        hud->NewKey("name")->AddString("Rifle clip");
        hud->NewKey("namepickup")->AddString("a rifle clip");
        objwriters::AddTemplate(mg, "WeaponMagazine", "Odd")
            ->NewBlock("Properties")
            ->NewKey("BulletType")
            ->AddString("12mm");
        // Without a model this one can be made as a held item but not placed in the world.
        objwriters::AddTemplate(mg, "WeaponMagazine", "Bare");
        LoadFile("more_magazines.veskvs", mg);
    }

    // Gives null for a name that isn't found and for a template of another type. Case doesn't
    // matter: "rifle" finds "Rifle".
    static BaseWeaponMagazineTemplate* Template(const char* name)
    {
        return dynamic_cast<BaseWeaponMagazineTemplate*>(
            BaseTemplateManager::FindByClassID(BASEMAGAZINE_CLASS_ID)
                ->FindTemplate(BASEMAGAZINE_CLASS_ID, name));
    }

    // An extra-parameter block of one integer entry, as the level file stores it.
    bool IntParam(ExParameters& ex, const std::string& name, int32_t value)
    {
        test::Bytes b;
        // Appends four bytes, lowest first: 12 becomes 0C 00 00 00, and -3, cast to unsigned,
        // becomes FD FF FF FF.
        auto put = [&b](uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        put(1);
        // The length of the name area counts the closing zero: 11 for "AmmoAmount". The names are
        // not padded, so that whole file takes 4 + 4 + 11 + 16 = 35 bytes.
        put(uint32_t(name.size() + 1));
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        put(2); // an integer: type, name offset, a spare word, the value
        put(0);
        put(0);
        put(uint32_t(value));
        // The counter gives each call a new file, since one test builds several parameter blocks.
        const std::string file = "ex" + std::to_string(m_ExFiles++) + ".bin";
        AddFile(file, b);
        IFileStream* stream = VFS_OpenFile(file.c_str(), VFS_OPEN_EXISTING);
        if (stream == nullptr)
            return false;
        // The result is kept so that the stream is closed after a failed load too.
        const bool ok = ex.Load(stream);
        VFS_CloseFile(stream);
        return ok;
    }

    // Takes params by value, so the caller's copy stays as it was, but m_ExParameters is still a
    // pointer and its block has to outlive the call. Null means that the level made nothing or
    // made something other than a magazine.
    BaseWeaponMagazine* MakeWith(const char* name, ItemInitParams params)
    {
        return dynamic_cast<BaseWeaponMagazine*>(
            level->CreateItemFromTemplate(name, "WeaponMagazine", &params));
    }

    int32_t m_ExFiles = 0;
};

TEST_F(Magazines, TheTemplateReadsItsKeysAndAbsentKeysKeepTheDefaults)
{
    const BaseWeaponMagazineTemplate* rifle = Template("rifle");
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(rifle->m_UniqueId, 0x41422020u) << "blanks fill the id";
    EXPECT_EQ(rifle->m_IconId, 0x41420000u) << "zeros fill the icon";
    // Compared by address: the template points at an entry of the bullet table and doesn't hold a
    // copy.
    EXPECT_EQ(rifle->m_BulletType, &GetBulletTypes()[1]) << "the name is read without regard to case";
    EXPECT_FLOAT_EQ(rifle->m_BulletType->m_PenetrationReach, 20.0f);
    EXPECT_FLOAT_EQ(rifle->m_BulletType->m_PenetrationFactor, 1.0f);
    EXPECT_EQ(rifle->m_ClipSize, 30);
    EXPECT_FLOAT_EQ(rifle->m_Weight, 0.25f);
    EXPECT_EQ(rifle->m_Capacity, 5);
    EXPECT_STREQ(rifle->m_Model.Get(), kTwoSkinModel);
    EXPECT_STREQ(rifle->m_DisplayName.Get(), "Rifle clip");
    EXPECT_STREQ(rifle->m_PickupName.Get(), "a rifle clip");

    EXPECT_EQ(Template("Odd")->m_BulletType, &GetBulletTypes()[0]) << "an unknown name is kind 0";

    const BaseWeaponMagazineTemplate* bare = Template("Bare");
    ASSERT_NE(bare, nullptr);
    // A missing key and an unknown name end differently: null here, the first table entry for
    // "Odd". Code that uses m_BulletType has to expect null.
    EXPECT_EQ(bare->m_BulletType, nullptr) << "no key, no bullet type";
    EXPECT_EQ(bare->m_UniqueId, 0u);
    EXPECT_EQ(bare->m_IconId, 0u);
    EXPECT_EQ(bare->m_ClipSize, 0);
    EXPECT_STREQ(bare->m_Model.Get(), "");
    EXPECT_EQ(bare->GetClassID().GetValue(), 0x00004D47u);
    EXPECT_STREQ(bare->GetClassName(), "WeaponMagazine");
    ItemInitParams held;
    // Keeps the magazine out of the world, which is why "Bare" can be set up without a model.
    held.m_Flags = ITEMINIT_NO_WORLD;
    BaseWeaponMagazine* clip = MakeWith("Bare", held);
    ASSERT_NE(clip, nullptr);
    // A missing "Capacity" gives 3, where equipment templates default to 10.
    EXPECT_EQ(clip->GetCapacity(), 3);
    EXPECT_EQ(clip->GetWeight(), 0.0f);
    EXPECT_EQ(clip->GetClassID().GetValue(), 0x00004D47u);
}

TEST_F(Magazines, TheUniqueIdComesFromTheRecordAndTheCartridgesStayWithinTheClip)
{
    const struct
    {
        uint32_t given;
        // All bits set counts as no id and is stored as 0. The template's own "AB" is never filled
        // in instead.
        uint32_t kept;
    } ids[] = {{0x4D414731u, 0x4D414731u}, {0u, 0u}, {0xFFFFFFFFu, 0u}};
    for (const auto& c : ids)
    {
        ItemInitParams params;
        params.m_Flags = ITEMINIT_NO_WORLD;
        params.m_UniqueID = c.given;
        BaseWeaponMagazine* clip = MakeWith("Rifle", params);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->m_UniqueID, c.kept) << std::hex << c.given << ": no default id from the template";
        EXPECT_EQ(clip->GetAmmo(), 30) << "a full clip without an amount";
    }
    const struct
    {
        int32_t amount;
        uint16_t kept;
    } amounts[] = {{-3, 0}, {0, 0}, {12, 12}, {30, 30}, {31, 30}};
    // Amounts are held between 0 and the clip size of 30, so -3 gives 0 and 31 gives 30. Without
    // the lower limit, -3 would wrap to 65533 in 16 bits. An explicit 0 means an empty clip,
    // whereas a missing amount means a full one.
    for (const auto& c : amounts)
    {
        ExParameters ex;
        ASSERT_TRUE(IntParam(ex, "AmmoAmount", c.amount));
        ItemInitParams params;
        params.m_Flags = ITEMINIT_NO_WORLD;
        params.m_ExParameters = &ex;
        BaseWeaponMagazine* clip = MakeWith("Rifle", params);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetAmmo(), c.kept) << c.amount;
    }
    ExParameters other;
    ASSERT_TRUE(IntParam(other, "Amount", 4));
    ItemInitParams params;
    params.m_Flags = ITEMINIT_NO_WORLD;
    params.m_ExParameters = &other;
    BaseWeaponMagazine* clip = MakeWith("Rifle", params);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetAmmo(), 30) << "another name is not the amount";
    EXPECT_STREQ(clip->GetDisplayName(), "Rifle clip");
    EXPECT_EQ(clip->GetIconId(), 0x41420000u);
    // Drops the template as well as the cartridges, so the display name, which came from the
    // template, reads as empty text.
    clip->Reset();
    EXPECT_EQ(clip->GetAmmo(), 0);
    EXPECT_EQ(clip->GetTemplate(), nullptr);
    EXPECT_STREQ(clip->GetDisplayName(), "");
}

TEST_F(Magazines, AMagazineInTheWorldStandsWhereItsRecordSaysWithItsSkinClamped)
{
    const struct
    {
        int32_t skin;
        int32_t kept;
    } skins[] = {{0, 0}, {1, 1}, {2, 1}, {9, 1}, {-4, 0}};
    for (const auto& c : skins)
    {
        ItemInitParams params;
        // For a magazine this value is the skin number. The model has skins 0 and 1, so 9 is held
        // to 1 and -4 to 0.
        params.m_Value = c.skin;
        params.m_Position = Vector3(1.0f, 2.0f, 3.0f);
        params.m_Rotation = Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
        BaseWeaponMagazine* clip = MakeWith("Rifle", params);
        ASSERT_NE(clip, nullptr);
        const VmfNode& node = clip->GetModelNode();
        EXPECT_EQ(node.m_Model.m_Skin, c.kept) << c.skin;
        EXPECT_TRUE(clip->IsWorldAttached());
        EXPECT_EQ(node.m_TypeMask, kMagazineTypeMask);
        EXPECT_EQ(clip->GetNodeCode(), 0u);
        // The node keeps the distance squared, 40000 for a view distance of 200.
        EXPECT_FLOAT_EQ(node.m_ViewDistanceSq, 200.0f * 200.0f);
        EXPECT_EQ(node.m_Position.z, 3.0f);
        EXPECT_EQ(node.m_Rotation.y, 1.0f);
        EXPECT_EQ(node.m_Scale.x, 1.0f);
        EXPECT_EQ(clip->GetModelNode().GetController(0), nullptr) << "at rest: no body";
    }
    ItemInitParams moving;
    moving.m_Flags = ITEMINIT_PHYSICS_NOW;
    BaseWeaponMagazine* thrown = MakeWith("Rifle", moving);
    ASSERT_NE(thrown, nullptr);
    EXPECT_NE(thrown->GetModelNode().GetController(0), nullptr) << "a body at once";

    // No model: the level deletes the magazine it could not set up.
    Vesk::test::LogLines log;
    // The default parameters ask for a place in the world, and that needs a model; the same
    // template succeeded above with ITEMINIT_NO_WORLD.
    EXPECT_EQ(MakeWith("Bare", ItemInitParams{}), nullptr);
}

TEST_F(Magazines, AnExpiredMagazineLeavesTheWorldAndTheLevel)
{
    BaseWeaponMagazine* clip = MakeWith("Rifle", ItemInitParams{});
    ASSERT_NE(clip, nullptr);
    // The factory that made it: the program's first factory need not be the one registered now.
    WeaponMagazineFactory* factory = clip->m_Factory;
    ASSERT_NE(factory, nullptr);
    // 0.5 less two steps of 0.25 is exactly 0 in floating point, so the limit itself can be
    // tested: the magazine goes only once its life drops below 0.
    clip->m_LifeTime = 0.5f;
    ASSERT_TRUE(level->AddUpdateObject(clip));
    // Counted after the magazine was added, so its removal has to show as one less.
    const int32_t updates = level->GetNumUpdateObjects();
    const size_t unused = factory->GetNumUnused();
    clip->Update(0.25f);
    clip->Update(0.25f);
    EXPECT_TRUE(level->HasItem(clip)) << "a life of exactly 0 has not run out";
    EXPECT_TRUE(clip->IsWorldAttached());
    clip->Update(0.01f);
    EXPECT_FALSE(level->HasItem(clip));
    // The magazine can still be asked here because it went back to the factory's pool.
    EXPECT_FALSE(clip->IsWorldAttached());
    EXPECT_EQ(level->GetNumUpdateObjects(), updates - 1);
    EXPECT_EQ(factory->GetNumUnused(), unused + 1) << "back in the pool";
}

TEST_F(Magazines, TheSaveRecordKeepsTemplateCartridgesLifeAndPlace)
{
    ItemInitParams params;
    params.m_Value = 1;
    params.m_Position = Vector3(4.0f, 5.0f, 6.0f);
    BaseWeaponMagazine* lying = MakeWith("Rifle", params);
    ASSERT_NE(lying, nullptr);
    // A magazine rebuilt from its template alone would hold 30 cartridges, so a 7 after loading
    // has to come from the record.
    lying->SetAmmo(7);
    lying->m_LifeTime = 2.5f;
    Save({lying});
    auto other = FreshLevel();
    std::vector<ObjectClass*> loaded = Load(*other);
    ASSERT_EQ(loaded.size(), 1u);
    auto* back = dynamic_cast<BaseWeaponMagazine*>(loaded[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTemplate(), Template("Rifle"));
    EXPECT_EQ(back->GetAmmo(), 7);
    EXPECT_FLOAT_EQ(back->m_LifeTime, 2.5f);
    EXPECT_TRUE(back->HasModel());
    EXPECT_TRUE(back->IsWorldAttached());
    EXPECT_EQ(back->GetModelNode().m_Model.m_Skin, 1);
    EXPECT_EQ(back->GetModelNode().m_Position.y, 5.0f);
    EXPECT_EQ(back->GetModelNode().m_TypeMask, kMagazineTypeMask);
    back->Delete();

    // A life time that is no number: the record is refused.
    lying->m_LifeTime = std::nanf("");
    Save({lying});
    EXPECT_TRUE(Load(*other).empty());
    // Back to a proper number, so that the next refusal can only be caused by the template.
    lying->m_LifeTime = 0.0f;

    // A template the program does not know: the record is refused.
    BaseWeaponMagazineTemplate ghost;
    ghost.SetName("Ghost");
    lying->m_Template = &ghost;
    Save({lying});
    // The record already names "Ghost" by now. The real template goes back because ghost is a
    // local, and the magazine must not keep its address.
    lying->m_Template = Template("Rifle");
    Vesk::test::LogLines log;
    EXPECT_TRUE(Load(*other).empty());
    EXPECT_TRUE(log.Contains("Failed to find template for object class <Ghost>"));
}

} // namespace
} // namespace Vesk::kavrel
