// Weapon templates: class presets and per-class defaults, the clamp of the effective distance,
// keys sharing a member, low bytes, bullet types, the class messages, sounds from the presets and
// the demo file through the "Weapon" manager.
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/tests/DemoSoundPresets.h"
#include "Client/tests/TemplateFiles.h"

#include "objects/ActorWriters.h"
#include "support/LogLines.h"
#include "game/DemoScale.h"

#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/EffectReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Vesk::kavrel
{
namespace
{

using objwriters::AddBoolKey;
using objwriters::AddFloatKey;
using objwriters::AddIntKey;
using objwriters::AddStringKey;

// Each test adds blocks under root, writes and loads them with Load, then reads the finished
// templates back through the manager. Nothing reaches the manager before Load, so every key has to
// be added first.
class WeaponTemplates : public test::TemplateFiles
{
protected:
    void SetUp() override
    {
        TemplateFiles::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so Find below may use the
        // manager without asking again.
        ASSERT_NE(GetWeaponTemplateManager(), nullptr);
    }
    // A template's "Properties" block, with its class when one is given.
    VScriptSave::Block* Properties(const char* name, const char* cls)
    {
        VScriptSave::Block* p = objwriters::AddTemplate(*root, "Weapon", name)->NewBlock("Properties");
        // A null class leaves the key out altogether. That is a different case from a class name
        // nobody knows, and the loader words its warning differently for the two.
        if (cls != nullptr)
            AddStringKey(*p, "class", cls);
        return p;
    }
    const BaseCombatWeaponTemplate* Find(const char* name) const { return GetWeaponTemplateManager()->Find(name); }

    std::unique_ptr<VScriptSave::Block> root = Root("Weapon");
};

TEST_F(WeaponTemplates, ClassPresetsAndDefaults)
{
    // One row per class. The templates carry only the class key, so whatever the checks see comes
    // from the class preset or from the default for an absent key.
    struct Case
    {
        const char* cls;
        int32_t value;
        // One column stands for three members because they agree in each class here; a class where
        // they differ would need columns of its own.
        bool canShoot; // with CanReload and BulletDropSound
        int32_t loudness;
        // The effective distance stays below the maximum: the pistol keeps 250 under its 300,
        // while the sniper rifle ends at 4000 - 1 = 3999 and the knife at 120 - 1 = 119.
        float maxFire, effective, startAccuracy, maxInaccuracy, divisor;
        bool hasBullet;
        bool shared; // DropableMag / AngularVel when absent
    };
    // "rifle" is written in lower case on purpose: the class name is matched without regard to
    // case.
    const Case cases[] = {
        {"Pistol", 1, true, 400, 300, 250, 0.01f, 0.01f, 0, true, false},
        {"rifle", 2, true, 450, 1000, 450, 0.01f, 0.01f, 0, true, false},
        {"MachineGun", 3, true, 500, 600, 300, 0.02f, 0.1f, 10000, true, false},
        {"Knife", 4, false, 450, 120, 119, 0, 0, 0, true, false},
        {"FiberWire", 5, false, 450, 200, 199, 0, 0, 0, true, false},
        {"SniperRifle", 6, true, 700, 4000, 3999, 0, 0, 0, true, false},
        {"Grenade", 7, false, 600, 200, 199, 0, 0, 0, false, true},
        {"Explosive", 8, false, 800, 200, 199, 0, 0, 0, false, false},
        {"Mine", 9, false, 600, 200, 199, 0, 0, 0, false, false},
        {"SmokeGrenade", 10, false, 450, 200, 199, 0, 0, 0, false, true},
        {"Chloroform", 11, false, 450, 200, 199, 0, 0, 0, true, false},
        {"Bat", 12, false, 450, 200, 199, 0, 0, 0, true, false},
        {"Attractor", 13, true, 450, 200, 199, 0, 0, 0, true, false},
    };
    // The class name doubles as the template name, which lets the second loop look each one up by
    // c.cls.
    for (const Case& c : cases)
        Properties(c.cls, c.cls);
    ASSERT_TRUE(Load(*root, "classes"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cls);
        const BaseCombatWeaponTemplate* t = Find(c.cls);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_Class, c.value);
        EXPECT_EQ(t->m_CanShoot, c.canShoot);
        EXPECT_EQ(t->m_CanReload, c.canShoot);
        EXPECT_EQ(t->m_BulletDropSound, c.canShoot);
        EXPECT_EQ(t->m_LoudnessRadius, c.loudness);
        EXPECT_FLOAT_EQ(t->m_MaxFireDistance, c.maxFire);
        EXPECT_FLOAT_EQ(t->m_EffectiveFireDist, c.effective);
        EXPECT_FLOAT_EQ(t->m_StartAccuracy, c.startAccuracy);
        EXPECT_FLOAT_EQ(t->m_MaxInaccuracy, c.maxInaccuracy);
        EXPECT_FLOAT_EQ(t->m_AccuracyDivisor, c.divisor);
        // Presence is compared first, as the throwables and mines have no bullet at all. Where
        // there is one, it must be the very first table entry, not merely an equal one.
        EXPECT_EQ(t->m_BulletType != nullptr, c.hasBullet);
        if (c.hasBullet)
        {
            EXPECT_EQ(t->m_BulletType, &GetBulletTypes()[0]);
        }
        EXPECT_EQ(t->m_DropableMag, c.shared);
        EXPECT_EQ(t->m_Nation, 0x10000u); // "Soviet" when absent
        EXPECT_EQ(t->m_AnimFireFps, 180);
        EXPECT_EQ(t->m_DropAnimFrame, 255);
        EXPECT_EQ(t->m_MaxCarryBullets, -1);
        // All bits set marks an identifier that was not given.
        EXPECT_EQ(t->m_WeaponId, 0xFFFFFFFFu);
    }
}

TEST_F(WeaponTemplates, KeysOverridePresetsAndShareMembers)
{
    VScriptSave::Block* mg = Properties("Mg", "MachineGun");
    AddFloatKey(*mg, "MaxFireDistance", {300.0f});
    // 500 is beyond the maximum of 300 set just above, so the distance is cut to 300 - 1 = 299.
    AddFloatKey(*mg, "EffectiveFireDist", {500.0f});
    AddFloatKey(*mg, "MaxInaccuracy", {0.5f});
    // From here on the keys come in pairs that land in one member. The checks expect the second
    // value of each pair: 300 and not 0.1, 4 and not 2, 9 and not 7.
    AddFloatKey(*mg, "FireRate", {0.1f});
    AddFloatKey(*mg, "ExplosionRadius", {300.0f});
    AddFloatKey(*mg, "FireBackDec", {2.0f});
    AddFloatKey(*mg, "FuseTime", {4.0f});
    AddFloatKey(*mg, "ExpObjRadius", {7.0f});
    AddFloatKey(*mg, "SniperFov", {9.0f});
    // 70000 does not fit 16 bits; 70000 - 65536 leaves 4464.
    AddIntKey(*mg, "MaxCarryBullets", 70000);
    // Only the low byte is kept: 300 - 256 = 44.
    AddIntKey(*mg, "AnimFireFps", 300);
    // The same two letters go into both identifiers, but the padding differs: the weapon's ends in
    // zero bytes, the magazine's in blanks (0x20). Comparing one with the other would therefore
    // fail.
    AddStringKey(*mg, "WeaponId", "MG");
    AddStringKey(*mg, "MagazineID", "MG");
    AddStringKey(*mg, "BulletType", "7.62MM");
    AddStringKey(*mg, "Nation", "german");
    // Ten characters are cut to the seven that fit, "ReloadL".
    AddStringKey(*mg, "CustomReload", "ReloadLong");
    AddBoolKey(*mg, "CanReload", false);
    AddBoolKey(*mg, "NoDrop", true);
    // A false value sets no bit. The check compares the whole flag word, so a stray bit from this
    // key would show.
    AddBoolKey(*mg, "NoSelect", false);
    VScriptSave::Block* grenade = Properties("Nade", "Grenade");
    // A grenade stays without a bullet type even when the key names a known one.
    AddStringKey(*grenade, "BulletType", "9mm");
    // The grenade preset turns this on, so false here proves that the key wins over the preset.
    AddBoolKey(*grenade, "AngularVel", false);
    AddStringKey(*Properties("Odd", "Pistol"), "BulletType", "arrow");
    ASSERT_TRUE(Load(*root, "keys"));

    // Stored as "Mg" and found as "mg": template names ignore case too.
    const BaseCombatWeaponTemplate* t = Find("mg");
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->m_EffectiveFireDist, 299.0f);
    EXPECT_FLOAT_EQ(t->m_MaxInaccuracy, 0.5f);
    EXPECT_FLOAT_EQ(t->m_AccuracyDivisor, 10000.0f);
    EXPECT_FLOAT_EQ(t->m_ExplosionRadius, 300.0f); // the later key of the pair
    EXPECT_FLOAT_EQ(t->m_FuseTime, 4.0f);
    EXPECT_FLOAT_EQ(t->m_SniperFov, 9.0f);
    EXPECT_EQ(t->m_MaxCarryBullets, int16_t(70000 & 0xFFFF));
    EXPECT_EQ(t->m_AnimFireFps, 44);
    EXPECT_EQ(t->m_WeaponId, 0x4D470000u); // zero-padded
    EXPECT_EQ(t->m_MagazineID, 0x4D472020u); // blank-padded
    EXPECT_EQ(t->m_BulletType->m_Kind, 1);
    EXPECT_EQ(t->m_Nation, 0x20000u);
    EXPECT_STREQ(t->m_CustomReload, "ReloadL");
    EXPECT_FALSE(t->m_CanReload);
    EXPECT_EQ(t->m_Flags, uint32_t(BaseCombatWeaponTemplate::WF_NO_DROP));

    const BaseCombatWeaponTemplate* nade = Find("Nade");
    ASSERT_NE(nade, nullptr);
    EXPECT_EQ(nade->m_BulletType, nullptr);
    EXPECT_FALSE(nade->m_AngularVel);
    EXPECT_EQ(Find("Odd")->m_BulletType, &GetBulletTypes()[0]);
}

TEST_F(WeaponTemplates, ClassMessagesAndMuzzleCodes)
{
    // Set up ahead of Load, because the warnings are given while the file is read.
    test::LogLines log;
    Properties("Nothing", nullptr);
    Properties("Bow", "Bow");
    // The class may be written as a bare word too.
    objwriters::AddTemplate(*root, "Weapon", "Word")->NewBlock("Properties")->NewKey("class")->AddToken("Knife");
    VScriptSave::Block* effects = objwriters::AddTemplate(*root, "Weapon", "Flash")->NewBlock("Effects");
    AddStringKey(*effects, "Muzzle", "MZ");
    ASSERT_TRUE(Load(*root, "messages"));
    EXPECT_TRUE(log.Contains("WARNING: BaseCombatWeaponTemplate <Nothing>, class not specified"));
    EXPECT_TRUE(log.Contains("WARNING: BaseCombatWeaponTemplate <Bow>, unknown class <Bow>"));
    // A template without a class is still made: class 0, loudness 450 and an effective distance of
    // 199.
    EXPECT_EQ(Find("Nothing")->m_Class, 0);
    EXPECT_EQ(Find("Word")->m_Class, BaseCombatWeaponTemplate::CLASS_KNIFE);
    EXPECT_EQ(Find("Nothing")->m_LoudnessRadius, 450);
    EXPECT_FLOAT_EQ(Find("Nothing")->m_EffectiveFireDist, 199.0f);
    const BaseCombatWeaponTemplate* flash = Find("Flash");
    // "MZ" is padded with blanks. As no "MuzzlePlayer" was given, that member takes over the same
    // code.
    EXPECT_EQ(flash->m_Muzzle, 0x4D5A2020u);
    EXPECT_EQ(flash->m_MuzzlePlayer, flash->m_Muzzle);
    EXPECT_FLOAT_EQ(flash->m_MaxFireDistance, 1000.0f); // no "Properties": the constructor's
}

// A definition of effect class 2 that counts how often its resources are taken.
class CountingEffect : public EffectInterface
{
public:
    IEffect* CreateEffect(const Matrix4*, INode*) override { return nullptr; }
    void AcquireResources() override { ++acquired; }
    // Handing the pointer back unmoved says that no body was read, which fits the files made
    // below.
    const uint8_t* Load(const uint8_t* data, const uint8_t*) override { return data; }
    int acquired = 0;
};

// An effect file of class 2 with the identifier and no body.
std::vector<uint8_t> CountingEffectFile(uint32_t id)
{
    // Two tags, the effect class and the identifier, 16 bytes in all. The class must be the 2 for
    // which the test sets a creator.
    const uint32_t words[4] = {EffectTag("VEFF"), EffectTag("V001"), 2, id};
    std::vector<uint8_t> bytes(sizeof(words));
    std::memcpy(bytes.data(), words, sizeof(words));
    return bytes;
}

TEST_F(WeaponTemplates, MuzzleEffectsResolveOnceAndShareOneDefinition)
{
    // ResolveEffects takes no manager and finds this one by itself, so it has to exist before the
    // first resolve and last until the final one.
    EffectManager effects;
    ASSERT_TRUE(effects.SetCreator(2, [](uint32_t, void*) -> EffectInterface* { return new CountingEffect(); },
                                   nullptr));
    const std::vector<uint8_t> one = CountingEffectFile(StringToFourCC("MZ"));
    const std::vector<uint8_t> two = CountingEffectFile(StringToFourCC("MZP"));
    // The downcast holds because the creator set for class 2 makes nothing but CountingEffect.
    auto* muzzle = static_cast<CountingEffect*>(effects.LoadEffect("mz", one.data(), uint32_t(one.size()), "mz", -1));
    auto* player = static_cast<CountingEffect*>(effects.LoadEffect("mzp", two.data(), uint32_t(two.size()), "mzp", -1));
    ASSERT_NE(muzzle, nullptr);
    ASSERT_NE(player, nullptr);
    // With "Muzzle" alone, both effect slots of this template must end up on one definition.
    AddStringKey(*objwriters::AddTemplate(*root, "Weapon", "Shared")->NewBlock("Effects"), "Muzzle", "MZ");
    VScriptSave::Block* both = objwriters::AddTemplate(*root, "Weapon", "Both")->NewBlock("Effects");
    AddStringKey(*both, "Muzzle", "MZ");
    AddStringKey(*both, "MuzzlePlayer", "MZP");
    // No effect has this code, and "Muzzle" is absent: the lookup finds nothing and m_Muzzle keeps
    // its all-ones value.
    AddStringKey(*objwriters::AddTemplate(*root, "Weapon", "Unknown")->NewBlock("Effects"), "MuzzlePlayer", "NONE");
    objwriters::AddTemplate(*root, "Weapon", "Bare");
    ASSERT_TRUE(Load(*root, "muzzles"));

    BaseCombatWeaponTemplate* shared = GetWeaponTemplateManager()->Find("Shared");
    shared->ResolveEffects();
    shared->ResolveEffects(); // once only
    EXPECT_EQ(shared->m_MuzzleEffect, muzzle);
    EXPECT_EQ(shared->m_MuzzlePlayerEffect, muzzle);
    // Two calls and two slots, yet one acquisition: the second call does nothing, and the slot
    // that shares the definition does not take it again.
    EXPECT_EQ(muzzle->acquired, 1);
    BaseCombatWeaponTemplate* b = GetWeaponTemplateManager()->Find("Both");
    b->ResolveEffects();
    EXPECT_EQ(b->m_MuzzleEffect, muzzle);
    EXPECT_EQ(b->m_MuzzlePlayerEffect, player);
    // Only the second definition is counted here, since the first was already taken for "Shared".
    EXPECT_EQ(player->acquired, 1);
    BaseCombatWeaponTemplate* unknown = GetWeaponTemplateManager()->Find("Unknown");
    unknown->ResolveEffects();
    EXPECT_EQ(unknown->m_Muzzle, 0xFFFFFFFFu);
    EXPECT_EQ(unknown->m_MuzzleEffect, nullptr);
    EXPECT_EQ(unknown->m_MuzzlePlayerEffect, nullptr);
    // The mark is set even though nothing was found, so a missing effect is not looked up over and
    // over.
    EXPECT_TRUE(unknown->m_EffectsResolved);
    BaseCombatWeaponTemplate* bare = GetWeaponTemplateManager()->Find("Bare");
    bare->ResolveEffects();
    EXPECT_EQ(bare->m_MuzzlePlayerEffect, nullptr);
    // No scope id: no scope texture, nothing held.
    EXPECT_FALSE(bare->LoadScopeTexture());
    EXPECT_EQ(bare->ReleaseScopeTexture(), 0);
}

TEST(BulletTypes, NamesGiveKindsAndUnknownNamesTheFirst)
{
    // Besides the known names, an unknown, an empty and a null name must all give an entry, never
    // a null pointer.
    const struct
    {
        const char* name;
        int32_t kind;
    } cases[] = {{"9mm", 2}, {"9MM", 2}, {"7.62mm", 1}, {"Dart", 3}, {"arrow", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases)
    {
        const BulletType* b = FindBulletType(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_Kind, c.kind) << (c.name != nullptr ? c.name : "null");
    }
    EXPECT_FLOAT_EQ(FindBulletType("7.62mm")->m_PenetrationReach, 20.0f);
    EXPECT_EQ(FindBulletType("arrow"), &GetBulletTypes()[0]);
}

TEST_F(WeaponTemplates, DemoFileWithSoundsFromThePresets)
{
    // The presets come before the template file, because loading a weapon turns its sound names
    // into preset numbers.
    test::DemoSoundPresets presets(*files);
    const std::vector<objwriters::ObjectDemoFile> demo = objwriters::WeaponDemoFiles();
    ASSERT_EQ(demo.size(), 1u);
    test::WriteSeed("templates", "weapons_demo.bin", demo[0].bytes);
    const std::string path = files->Write("Weapons.veskvs", demo[0].bytes);
    // This time the file goes through the general loader, which must hand the weapons to their own
    // manager.
    ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, path.c_str()));
    const BaseCombatWeaponTemplate* pistol = Find("Pistol");
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol->m_Sounds[BaseCombatWeaponTemplate::SND_FIRE], int32_t(presets.Find("Shot")));
    // Without this check the one above would also pass if the preset were missing and both sides
    // were -1.
    EXPECT_NE(pistol->m_Sounds[BaseCombatWeaponTemplate::SND_FIRE], -1);
    EXPECT_EQ(pistol->m_Sounds[BaseCombatWeaponTemplate::SND_RELOAD], -1);
    EXPECT_STREQ(pistol->m_CollideTag.Get(), "metal");
    EXPECT_FLOAT_EQ(pistol->m_ShootOfs[1], 1.0f * kDemoScale);
    EXPECT_FLOAT_EQ(pistol->m_PhysicsParams.m_Mass, 1.0f);
    EXPECT_EQ(pistol->m_BulletType->m_Kind, 2);
    ASSERT_NE(Find("Knife"), nullptr);
    EXPECT_TRUE(Find("Knife")->m_Flags & BaseCombatWeaponTemplate::WF_CAN_THROW);
    ASSERT_NE(Find("Grenade"), nullptr);
    EXPECT_FLOAT_EQ(Find("Grenade")->m_FuseTime, 3.0f);
    EXPECT_TRUE(Find("Grenade")->m_AngularVel);
    ASSERT_NE(Find("Sniper"), nullptr);
    EXPECT_EQ(Find("Sniper")->m_Class, BaseCombatWeaponTemplate::CLASS_SNIPERRIFLE);
    // All bits set would mean that no scope was given.
    EXPECT_NE(Find("Sniper")->m_SniperScoopId, 0xFFFFFFFFu) << "a scope";
}

} // namespace
} // namespace Vesk::kavrel
