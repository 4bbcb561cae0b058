// Collision sounds of items: the name tried for the touched surface, then the tag's generic one,
// looked up once per surface and remembered; at most one sound in half a second of level time, none
// far from the player, and surfaces past the table that play nothing and touch nothing.
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "Client/tests/SoundEffectsFixture.h"

#include "Collision/SurfaceValues.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

class ItemSounds : public test::SoundEffects
{
protected:
    void SetUp() override
    {
        SoundEffects::SetUp();
        // The item channel's collision sounds of the tag "box": glass has its own, the rest the
        // generic one.
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* ch = root.NewBlock("channel", "item");
        for (const char* name : {"box_col_glass", "box_col_generic", "tin_col_wood"})
        {
            VScriptSave::Block* e = ch->NewBlock("effect", name);
            e->NewKey("audio")->AddString("short.wav");
        }
        ASSERT_GE(manager->LoadSoundFXPreset(WriteScript("items.veskvs", root).c_str(), S_GameSoundChannel),
                  0);

        playerNode.m_Position = Vector3(0.0f, 0.0f, 0.0f);
        playerNode.UpdateLocalTransform();
        player.m_Node = &playerNode;
        level.m_Player = &player;
        item.m_Level = &level;
        Place(10.0f);
    }
    void TearDown() override
    {
        item.m_Level = nullptr;
        level.m_Player = nullptr;
        player.m_Node = nullptr;
        SoundEffects::TearDown();
    }
    void Place(float x)
    {
        item.m_VmfNode.m_Position = Vector3(x, 0.0f, 0.0f);
        item.m_VmfNode.UpdateLocalTransform();
    }
    // One contact at the level's time; true when it played.
    bool Hit(uint32_t surface, float time, const char* tag = "box")
    {
        level.m_Time = time;
        ItemContact contact;
        contact.SurfaceIndex = surface;
        const float before = item.m_LastCollisionSoundTime;
        item.PlayCollisionSound(&contact, tag, cache, kItemChannel, 1.0f);
        return item.m_LastCollisionSoundTime != before;
    }
    SoundEffectId ItemId(const char* name) { return manager->FindEffect(name, kItemChannel, uint32_t(-1)); }

    static constexpr uint32_t kItemChannel = 4;
    Level level;
    BaseCombatActor player;
    VmfNode playerNode;
    BaseWirecut item;
    int32_t cache[kItemSoundCacheSize + 4] = {}; // the 32 a template has, and a guard past them
};

TEST_F(ItemSounds, TheSurfacesOwnSoundThenTheTagsGenericOne)
{
    ASSERT_NE(ItemId("box_col_glass"), SOUND_EFFECT_NONE);
    EXPECT_TRUE(Hit(12, 1.0f)); // glass
    EXPECT_EQ(cache[12], int32_t(ItemId("box_col_glass")));
    EXPECT_TRUE(Hit(1, 2.0f)); // metal: no sound of its own
    EXPECT_EQ(cache[1], int32_t(ItemId("box_col_generic")));
    // A tag with neither: remembered as none and never looked up again.
    EXPECT_FALSE(Hit(3, 3.0f, "nothing"));
    EXPECT_EQ(cache[3], -1);
    EXPECT_EQ(BaseItem::GetSurfaceName(7), std::string("concreate"));
    EXPECT_EQ(BaseItem::GetSurfaceName(21), std::string("metalgrate"));
    EXPECT_EQ(BaseItem::GetSurfaceName(22), nullptr);
}

TEST_F(ItemSounds, HalfASecondApartAndNearThePlayer)
{
    const struct
    {
        float time;
        float x;
        bool plays;
    } steps[] = {
        {1.0f, 10.0f, true},  {1.4f, 10.0f, false},  // within half a second of the last
        {1.5f, 10.0f, true},  {2.5f, 251.0f, false}, // too far from the player
        {3.5f, 250.0f, true},
    };
    for (const auto& s : steps)
    {
        Place(s.x);
        EXPECT_EQ(Hit(0, s.time), s.plays) << s.time;
    }
}

TEST_F(ItemSounds, SurfacesPastTheTablePlayNothing)
{
    // 22 to 31 name no surface: remembered as none.
    EXPECT_FALSE(Hit(22, 1.0f));
    EXPECT_EQ(cache[22], -1);
    EXPECT_FALSE(Hit(31, 2.0f));
    EXPECT_EQ(cache[31], -1);
    // 32 and beyond lie past the cache: nothing is written there.
    for (uint32_t index : {32u, 33u, 1000u})
        EXPECT_FALSE(Hit(index, 3.0f + float(index)));
    for (uint32_t i = kItemSoundCacheSize; i < kItemSoundCacheSize + 4; ++i)
        EXPECT_EQ(cache[i], 0) << i;
    // No contact, no tag, no player: nothing.
    level.m_Time = 100.0f;
    item.PlayCollisionSound(nullptr, "box", cache, kItemChannel, 1.0f);
    EXPECT_FALSE(Hit(0, 101.0f, ""));
    level.m_Player = nullptr;
    EXPECT_FALSE(Hit(0, 102.0f));
}

// The shell a shot drops sounds as the floor under the shooter does: only the player's, only while
// the shooter stands, and only for a template that drops shells and reloads by the clip.
TEST_F(ItemSounds, AShotDropsItsShellOnTheFloorUnderTheShooter)
{
    SurfaceDesc::Shut();
    // The surfaces and the owner's shot are put back however the test ends.
    struct Restore
    {
        BaseCombatWeapon::FireShotFn shot = BaseCombatWeapon::s_FireWeaponShot;
        ~Restore()
        {
            SurfaceDesc::Shut();
            BaseCombatWeapon::s_FireWeaponShot = shot;
        }
    } const restore;
    VScriptSave::Block surfaces{VScriptSave::Block::Root{}};
    surfaces.NewBlock("SurfaceMaterial", "floor")->NewKey("BulletDropSound")->AddString("Long");
    surfaces.NewBlock("SurfaceMaterial", "metal")->NewKey("BulletDropSound")->AddString("Shot");
    ASSERT_NE(SurfaceDesc::LoadSurfacesFile(WriteScript("surfaces.veskvs", surfaces).c_str()), nullptr);
    ASSERT_NE(SurfaceDesc::GetDefaultSurface(), nullptr);
    ASSERT_EQ(SurfaceDesc::GetDefaultSurface()->m_BulletDropSound, Id("Long"));

    BaseCombatWeaponTemplate pistol;
    for (int32_t& id : pistol.m_Sounds)
        id = -1;
    pistol.m_Sounds[BaseCombatWeaponTemplate::SND_FIRE] = int32_t(Id("Shot"));
    // The shot itself is the owner's; only its sounds are heard here.
    BaseCombatWeapon::s_FireWeaponShot = nullptr;
    BaseCombatWeapon weapon;
    weapon.m_Template = &pistol;
    weapon.m_Level = &level;
    weapon.m_ActorOwner = &player;
    BaseCombatActor guard;
    const auto shellOf = [&](SoundEffectHandle h) {
        return h != SOUND_EFFECT_NONE && manager->Resolve(h) != nullptr &&
               manager->Resolve(h)->Id == Id("Long");
    };
    const auto drop = [&]() { return weapon.PlaySound(BaseCombatWeapon::SND_SHELL_DROP, false, false); };

    const uint32_t standing = NodePhysicsFlags::StandingGround;
    player.m_MoveController.m_Flags &= ~standing;
    EXPECT_EQ(drop(), -1) << "in the air";
    player.m_MoveController.m_Flags |= standing;
    const int32_t shell = drop();
    EXPECT_TRUE(shellOf(SoundEffectHandle(shell)));
    // On the floor his collider names, its own sound; the default floor's again once it names none.
    player.m_MoveController.m_LastSurface = int32_t(SurfaceValueOf(SurfaceDesc::FindMaterial("metal")));
    const int32_t onMetal = drop();
    ASSERT_NE(onMetal, -1);
    EXPECT_EQ(manager->Resolve(SoundEffectHandle(onMetal))->Id, Id("Shot"));
    player.m_MoveController.m_LastSurface = 0;
    EXPECT_TRUE(shellOf(SoundEffectHandle(drop())));
    pistol.m_BulletDropSound = false;
    EXPECT_EQ(drop(), -1) << "a template without shells";
    pistol.m_BulletDropSound = true;

    // The player's shot: the fire sound, then the shell; a guard's: the fire sound alone.
    struct Case
    {
        BaseCombatActor* shooter;
        bool oneBulletReload;
        int sounds;
    } const cases[] = {{&player, false, 2}, {&player, true, 1}, {&guard, false, 1}};
    guard.m_MoveController.m_Flags |= standing;
    for (const Case& c : cases)
    {
        weapon.m_ActorOwner = c.shooter;
        pistol.m_OneBulletReload = c.oneBulletReload;
        weapon.m_Cartridges = 1;
        weapon.m_FireSoundHandle = -1;
        Frame(3.5f); // every earlier sound has ended, as the next pass counts
        Frame();
        ASSERT_EQ(manager->GetNumPlayingSounds(), 0);
        EXPECT_TRUE(weapon.UpdateFire(BaseCombatWeapon::FIRE_PRESS, 0.0f));
        Frame();
        EXPECT_EQ(manager->GetNumPlayingSounds(), c.sounds) << c.oneBulletReload;
        weapon.UpdateFire(BaseCombatWeapon::FIRE_RELEASE, 0.0f);
    }
    weapon.m_ActorOwner = nullptr;
    weapon.m_Template = nullptr;
    weapon.m_Level = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
