// Weapons: the pool, initialisation from templates, the trigger and the spread of automatic fire,
// reloads, the saved record, thrown blades, attractors, lit explosives, mines and door traps.
#include "AI/manager/AI_Object.h"
#include "AI/tests/AI_TestManager.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseItemContainer.h"
#include "Client/app/ExParameters.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "Client/app/WorldObjects.h"
#include "Client/characters/BaseDoor.h"
#include "Script/ScriptManager.h"
#include "Script/tests/ScriptHostFixture.h"
#include "resvault/resvault.h"
#include "Client/tests/LevelTestSupport.h"
#include "Client/tests/TemplateFiles.h"
#include "TerrainWorld/TWorldModel.h"
#include "World/SimpleWorld.h"
#include "World/tests/WorldTestSupport.h"

#include "objects/ActorWriters.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using objwriters::AddBoolKey;
using objwriters::AddFloatKey;
using objwriters::AddIntKey;
using objwriters::AddStringKey;

// Shots the weapons hand their owner, and the blows thrown blades deal.
struct Shots
{
    // The hooks are plain function pointers with no room for an object, so what they record has to
    // be static. It outlives a test, which is why SetUp clears it.
    static inline std::vector<float> spreads;
    static inline int blows = 0;
    // The answer Blow gives to the weapon; false unless a test changes it.
    static inline bool blowTakes = false;
    static void Fire(BaseCombatActor*, float spread, const BulletType*, const BaseCombatWeaponTemplate*)
    {
        spreads.push_back(spread);
    }
    static bool Blow(BaseCombatWeapon*, BaseActor*, const Vector3&)
    {
        ++blows;
        return blowTakes;
    }
};

// SetUp swaps the two weapon hooks for the recorders in Shots and loads one set of templates; Make
// hands out weapons of them, and TearDown gives back those still in the level. Tests drive the
// clock and the updates by hand, mostly without a world.
class Weapons : public test::TemplateFiles
{
protected:
    void SetUp() override
    {
        TemplateFiles::SetUp();
        ASSERT_NE(GetWeaponTemplateManager(), nullptr);
        Shots::spreads.clear();
        Shots::blows = 0;
        Shots::blowTakes = false;
        // The real hooks are kept before they are replaced. They are static and shared with the
        // other tests, so TearDown must put them back.
        m_OldFire = BaseCombatWeapon::s_FireWeaponShot;
        m_OldBlow = BaseCombatWeapon::s_ThrowHit;
        BaseCombatWeapon::s_FireWeaponShot = Shots::Fire;
        BaseCombatWeapon::s_ThrowHit = Shots::Blow;
        // Spread for this weapon is 0.02 + n*n*n / 10000, capped at 0.1, where n counts the shots
        // of the burst so far.
        Add("mg", "MachineGun",
            [](VScriptSave::Block& p)
            {
                AddIntKey(p, "ClipSize", 30);
                AddBoolKey(p, "Automatic", true);
                AddFloatKey(p, "FireRate", {0.1f});
                AddFloatKey(p, "StartAccuracy", {0.02f});
                AddFloatKey(p, "AccuracyDivisor", {10000.0f});
                AddFloatKey(p, "MaxInaccuracy", {0.1f});
            });
        // The key sets the divisor to 0 in place of the 10000 that a machine gun gets by default,
        // which switches the growth off.
        Add("steady", "MachineGun",
            [](VScriptSave::Block& p)
            {
                AddIntKey(p, "ClipSize", 30);
                AddBoolKey(p, "Automatic", true);
                AddFloatKey(p, "StartAccuracy", {0.02f});
                AddFloatKey(p, "AccuracyDivisor", {0.0f});
            });
        Add("pistol", "Pistol",
            [](VScriptSave::Block& p)
            {
                AddIntKey(p, "ClipSize", 8);
                AddBoolKey(p, "CanReload", true);
            });
        // Same class and clip as "pistol", differing only in that it cannot reload.
        Add("stick", "Pistol",
            [](VScriptSave::Block& p)
            {
                AddIntKey(p, "ClipSize", 8);
                AddBoolKey(p, "CanReload", false);
            });
        Add("knife", "Knife", [](VScriptSave::Block&) {});
        Add("nade", "Grenade", [](VScriptSave::Block& p) { AddFloatKey(p, "ExplosionRadius", {300.0f}); });
        Add("mine", "Mine", [](VScriptSave::Block&) {});
        Add("lure", "Attractor", [](VScriptSave::Block& p) { AddFloatKey(p, "FuseTime", {10.0f}); });
        ASSERT_TRUE(Load(*root, "weapons"));
    }
    void TearDown() override
    {
        // Tests explode or delete weapons, so an entry may name one that is already gone. HasItem
        // is asked before the level is told to delete it. A pool slot used twice may stand in the
        // list twice, and the second time the level no longer has it.
        for (BaseCombatWeapon* w : m_Made)
            if (w != nullptr && level.HasItem(w))
                level.DeleteItem(w);
        BaseCombatWeapon::s_FireWeaponShot = m_OldFire;
        BaseCombatWeapon::s_ThrowHit = m_OldBlow;
        // The loaded pointers live in the load buffer the fixture gives back.
        ILoad::ClearPointers();
        TemplateFiles::TearDown();
    }
    // The class key goes in first, then the callable adds what the test weapon needs beyond it.
    template <class F> void Add(const char* name, const char* cls, F keys)
    {
        VScriptSave::Block* p = objwriters::AddTemplate(*root, "Weapon", name)->NewBlock("Properties");
        AddStringKey(*p, "class", cls);
        keys(*p);
    }
    // A weapon of the template outside the world, linked into the level.
    BaseCombatWeapon* Make(const char* name, const ExParameters* ex = nullptr)
    {
        auto* w = static_cast<BaseCombatWeapon*>(factory.Allocate(0));
        ItemInitParams params;
        // Without this flag Initialize would try to place the weapon, and most tests give the
        // level no world.
        params.m_Flags = ITEMINIT_NO_WORLD;
        params.m_ExParameters = ex;
        EXPECT_TRUE(w->Initialize(&level, &params, GetWeaponTemplateManager()->Find(name)));
        // Linked by hand, so that the level's HasItem, DeleteItem and explosive functions know the
        // weapon.
        level.m_WeaponItems.AddTail(w);
        m_Made.push_back(w);
        return w;
    }

    // An extra-parameter block holding one integer (by default "AmmoAmount"), read as the level
    // file's.
    bool AmmoParams(ExParameters& ex, int32_t amount, const std::string& name = "AmmoAmount")
    {
        std::vector<uint8_t> b;
        auto put = [&b](uint32_t v)
        {
            // Low byte first, whatever the byte order of the machine that runs the test.
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        put(1);
        // The length counts the closing zero, which is pushed after the name: 11 for "AmmoAmount".
        put(uint32_t(name.size() + 1));
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        put(2); // an integer entry: type, name offset, a spare word, the value
        put(0);
        put(0);
        // The cast keeps the bits, so -5 is written as 0xFFFFFFFB and read back as -5.
        put(uint32_t(amount));
        IFileStream* stream = VFS_OpenFile(files->Write("ammo.bin", b).c_str(), VFS_OPEN_EXISTING);
        if (stream == nullptr)
            return false;
        // The result is held until the stream is closed, so that a failed load does not leave the
        // file open.
        const bool ok = ex.Load(stream);
        VFS_CloseFile(stream);
        return ok;
    }

    std::unique_ptr<VScriptSave::Block> root = Root("Weapon");
    // Members are destroyed in reverse order. With the pool declared before the level, the level
    // goes first and the weapons' storage lasts longer than the lists that link them.
    WeaponFactory factory;
    Level level;
    BaseCombatActor owner;
    std::vector<BaseCombatWeapon*> m_Made;
    BaseCombatWeapon::FireShotFn m_OldFire = nullptr;
    bool (*m_OldBlow)(BaseCombatWeapon*, BaseActor*, const Vector3&) = nullptr;
};

TEST_F(Weapons, PoolGrowsByABlockAndTakesWeaponsBack)
{
    // Another class number is refused before any storage is taken, hence still no block.
    EXPECT_EQ(factory.Allocate(1), nullptr);
    EXPECT_EQ(factory.GetNumBlocks(), 0);
    ObjectClass* first = factory.Allocate(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetClassID().GetValue(), 0x5750u);
    EXPECT_EQ(factory.GetNumBlocks(), 1);
    // The first request brings in a whole block and hands out one weapon of it.
    EXPECT_EQ(factory.GetNumUnused(), WeaponFactory::kBlockSize - 1);
    // The weapon goes back to its pool and not to the heap; the pointer is afterwards only
    // compared with the next one handed out.
    first->DeleteThis();
    EXPECT_EQ(factory.GetNumUnused(), WeaponFactory::kBlockSize);
    // The weapon just given back is the next one handed out, reset.
    EXPECT_EQ(factory.Allocate(0), first);
    // Reset means that this single flag is set and no other, whatever the weapon did before.
    EXPECT_EQ(static_cast<BaseCombatWeapon*>(first)->m_Flags, uint32_t(BaseCombatWeapon::F_CANRELOAD));
    first->DeleteThis();
}

TEST_F(Weapons, InitializeCutsAmmoToTheClipAndRefusesOtherTemplates)
{
    // The pistol's clip holds 8: a negative amount becomes 0, 3 and 8 stay as they are, and 9 or
    // 1000 are cut to 8.
    struct Case
    {
        int32_t amount;
        int32_t cartridges;
    } cases[] = {{-5, 0}, {3, 3}, {8, 8}, {9, 8}, {1000, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.amount);
        ExParameters ex;
        ASSERT_TRUE(AmmoParams(ex, c.amount));
        BaseCombatWeapon* w = Make("pistol", &ex);
        EXPECT_EQ(w->GetCount(), c.cartridges);
        // Not placed: no model, outside the world, and still made.
        EXPECT_FALSE(w->HasModel());
        EXPECT_FALSE(w->IsWorldAttached());
    }
    // Without extra parameters the clip starts full.
    BaseCombatWeapon* plain = Make("pistol");
    EXPECT_EQ(plain->GetCount(), 8);
    EXPECT_TRUE(plain->IsFirearm());
    EXPECT_EQ(plain->GetWeaponClassID(), int32_t(BaseCombatWeaponTemplate::CLASS_PISTOL));

    test::LogLines log;
    // This template is of another object class. Initialize must notice that before it treats the
    // template as a weapon's.
    test::TestTemplate other("box", ObjectClassID(0x4551));
    auto* w = static_cast<BaseCombatWeapon*>(factory.Allocate(0));
    ItemInitParams params;
    params.m_Flags = ITEMINIT_NO_WORLD;
    EXPECT_FALSE(w->Initialize(&level, &params, &other));
    EXPECT_FALSE(w->Initialize(&level, &params, nullptr));
    // A refused weapon was never linked into the level, so the test itself returns it to the pool.
    w->DeleteThis();
}

TEST_F(Weapons, AutomaticSpreadGrowsWithTheCubeAndStaysPositive)
{
    // With a start of 0.02 and a divisor of 10000, n = 3 adds 27 / 10000 and gives 0.0227, and n =
    // 9 adds 729 / 10000 and gives 0.0929. No cap is applied at this stage; that is left to
    // UpdateFire.
    struct Case
    {
        uint32_t n;
        float spread;
    } cases[] = {{0, 0.02f}, {1, 0.0201f}, {2, 0.0208f}, {3, 0.0227f}, {4, 0.0264f}, {9, 0.0929f}};
    for (const Case& c : cases)
        EXPECT_NEAR(BaseCombatWeapon::AutomaticSpread(c.n, 0.02f, 10000.0f), c.spread, 1e-6f) << c.n;
    // In 32 bits the cube wraps negative from 1291 on.
    EXPECT_GT(BaseCombatWeapon::AutomaticSpread(1291, 0.02f, 10000.0f), 215000.0f);
    // Here the result is the bare cube, 1e15, which unsigned 32 bits could not hold either. The
    // bound lies slightly lower to leave room for float rounding.
    EXPECT_GT(BaseCombatWeapon::AutomaticSpread(100000, 0.0f, 1.0f), 9.9e14f);
}

TEST_F(Weapons, AutomaticFireShootsOncePerFrameWithGrowingSpread)
{
    BaseCombatWeapon* w = Make("mg");
    // The shot hook is handed the actor who fires, so the weapon needs an owner before the trigger
    // is pulled.
    w->m_ActorOwner = &owner;
    // The press itself fires the first shot of the burst, with n = 0 and so the start spread of
    // 0.02.
    ASSERT_TRUE(w->UpdateFire(BaseCombatWeapon::FIRE_PRESS, 0.0f));
    // Frames of 0.25 s with a fire rate of 0.1 s: one shot a frame, not two.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(w->UpdateFire(BaseCombatWeapon::FIRE_HOLD, 0.25f));
    // One shot from the press and one from each of the 12 held frames.
    ASSERT_EQ(Shots::spreads.size(), 13u);
    const float expected[] = {0.02f, 0.0201f, 0.0208f, 0.0227f, 0.0264f, 0.0325f, 0.0416f};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR(Shots::spreads[i], expected[i], 1e-6f) << i;
    EXPECT_NEAR(Shots::spreads[9], 0.0929f, 1e-6f);
    // The eleventh shot would have 0.02 + 1000 / 10000 = 0.12, and from there on the cap of 0.1
    // holds.
    EXPECT_FLOAT_EQ(Shots::spreads[10], 0.1f);
    EXPECT_FLOAT_EQ(Shots::spreads[11], 0.1f);
    EXPECT_FLOAT_EQ(Shots::spreads[12], 0.1f);
    EXPECT_EQ(w->GetCount(), 30 - 13);
    // A frame shorter than the rate waits.
    EXPECT_TRUE(w->UpdateFire(BaseCombatWeapon::FIRE_HOLD, 0.05f));
    EXPECT_EQ(Shots::spreads.size(), 13u);
    // On release the second argument is a moment on the clock, not the length of a frame: the idle
    // time counts from 7.0, still lasts at 7.2 and is over at 7.6.
    EXPECT_TRUE(w->UpdateFire(BaseCombatWeapon::FIRE_RELEASE, 7.0f));
    EXPECT_EQ(w->m_Flags & BaseCombatWeapon::F_TRIGGER_HELD, 0u);
    // With the counter back at 0, the next press starts from the narrow spread again.
    EXPECT_EQ(w->m_BurstCounter, 0u);
    EXPECT_TRUE(w->IsInFireIdle(7.2f));
    EXPECT_FALSE(w->IsInFireIdle(7.6f));

    // Without a divisor the spread stays at the start value.
    BaseCombatWeapon* steady = Make("steady");
    steady->m_ActorOwner = &owner;
    // The list still holds the 13 shots of the first weapon.
    Shots::spreads.clear();
    steady->UpdateFire(BaseCombatWeapon::FIRE_PRESS, 0.0f);
    for (int i = 0; i < 3; ++i)
        steady->UpdateFire(BaseCombatWeapon::FIRE_HOLD, 0.5f);
    ASSERT_EQ(Shots::spreads.size(), 4u);
    for (float s : Shots::spreads)
        EXPECT_FLOAT_EQ(s, 0.02f);

    // The accuracy scale counts only while its flag is set, on the first shot and the burst.
    for (const bool scaled : {true, false})
    {
        SCOPED_TRACE(scaled);
        BaseCombatWeapon* aimed = Make("mg");
        aimed->m_ActorOwner = &owner;
        // The scale is set in both passes and only the flag differs, which shows that the value
        // alone does nothing.
        aimed->m_AccuracyScale = 0.5f;
        if (scaled)
            aimed->m_Flags |= BaseCombatWeapon::F_ACCURACY_SCALE;
        Shots::spreads.clear();
        aimed->UpdateFire(BaseCombatWeapon::FIRE_PRESS, 0.0f);
        aimed->UpdateFire(BaseCombatWeapon::FIRE_HOLD, 0.25f);
        ASSERT_EQ(Shots::spreads.size(), 2u);
        // With the flag the two shots have 0.01 and 0.01005, without it 0.02 and 0.0201.
        const float k = scaled ? 0.5f : 1.0f;
        EXPECT_NEAR(Shots::spreads[0], 0.02f * k, 1e-7f);
        EXPECT_NEAR(Shots::spreads[1], 0.0201f * k, 1e-7f);
    }
}

// The reload animation runs from its start frame (plus an offset) at its rate and rests on its
// end frame; without a rate there is none.
TEST_F(Weapons, TheReloadAnimationRunsToItsEndFrameAndNeedsARate)
{
    BaseCombatWeapon* w = Make("pistol");
    // The pistol's template gives no reload rate, so the request is dropped: no counter and no
    // flag.
    w->StartReloadAnimation(2);
    EXPECT_EQ(w->m_AnimCounter, 0u);
    EXPECT_EQ(w->m_Flags & BaseCombatWeapon::F_RELOAD_ANIM, 0u);

    BaseCombatWeaponTemplate slide;
    slide.m_AnimReloadStart = 5;
    slide.m_AnimReloadEnd = 15;
    slide.m_AnimReloadFps = 10;
    // Ten times the reload rate, so that mixing up the two rates shows in the frame number.
    slide.m_AnimFireFps = 100;
    // The weapon lives until TearDown, but slide ends with this test, so the pooled weapon must
    // get its own template back before then.
    BaseCombatWeaponTemplate* own = w->m_Template;
    w->m_Template = &slide;
    w->StartReloadAnimation(2);
    EXPECT_EQ(w->m_AnimCounter, 1u);
    EXPECT_NE(w->m_Flags & BaseCombatWeapon::F_RELOAD_ANIM, 0u);
    // Start frame 5 plus the offset of 2.
    EXPECT_FLOAT_EQ(w->m_AnimFrame, 7.0f);
    w->AnimateWeapon(0.5f);
    // Half a second at 10 frames a second adds 5 to the 7. The fire cycle's 100 would have run
    // past the end and stopped at 15.
    EXPECT_FLOAT_EQ(w->m_AnimFrame, 12.0f); // at the reload's rate, not the fire cycle's
    w->AnimateWeapon(0.5f);
    // 12 + 5 = 17 lies past the end, so the frame is held at 15; counter and flag are cleared in
    // the same step.
    EXPECT_FLOAT_EQ(w->m_AnimFrame, 15.0f);
    EXPECT_EQ(w->m_AnimCounter, 0u);
    EXPECT_EQ(w->m_Flags & BaseCombatWeapon::F_RELOAD_ANIM, 0u);
    w->m_Template = own;
}

TEST_F(Weapons, EmptyClipAndSingleShotWeaponsRefuse)
{
    BaseCombatWeapon* w = Make("pistol");
    w->m_ActorOwner = &owner;
    // Not automatic: holding fires nothing.
    EXPECT_TRUE(w->UpdateFire(BaseCombatWeapon::FIRE_PRESS, 0.0f));
    EXPECT_FALSE(w->UpdateFire(BaseCombatWeapon::FIRE_HOLD, 1.0f));
    EXPECT_EQ(Shots::spreads.size(), 1u);
    w->SetCount(0);
    // An empty clip refuses the press. The count must stay at 0 and not go below, and no shot may
    // reach the owner.
    EXPECT_FALSE(w->UpdateFire(BaseCombatWeapon::FIRE_PRESS, 0.0f));
    EXPECT_EQ(w->GetCount(), 0);
    EXPECT_EQ(Shots::spreads.size(), 1u);
    // Another phase does nothing and succeeds.
    EXPECT_TRUE(w->UpdateFire(7, 0.0f));

    // A reload refills the clip, keeping the count before it; a weapon that cannot reload keeps
    // its count.
    w->SetCount(3);
    // A null count asks for a full clip. The 3 cartridges left are remembered in m_PrevCartridges.
    w->Reload(nullptr, false, false);
    EXPECT_EQ(w->GetCount(), 8);
    EXPECT_EQ(w->m_PrevCartridges, 3);
    // A count given by pointer is taken instead of the full clip.
    const int32_t two = 2;
    w->Reload(&two, false, false);
    EXPECT_EQ(w->GetCount(), 2);
    BaseCombatWeapon* stick = Make("stick");
    stick->SetCount(1);
    stick->Reload(nullptr, false, false);
    EXPECT_EQ(stick->GetCount(), 1);
}

TEST_F(Weapons, SavedRecordRoundTripsAndAThrownWeaponSavesItsTarget)
{
    // The fields below get values that a fresh weapon does not have, so a field left out of the
    // record cannot pass by chance.
    BaseCombatWeapon* w = Make("mg");
    w->SetCount(17);
    w->m_BurstCounter = 4;
    w->m_Spread = 0.05f;
    w->m_AccuracyScale = 0.5f;
    w->m_PrevCartridges = 21;
    level.m_Time = 10.0f;
    // The record holds times relative to the clock: 12.5 - 10 = 2.5 is what gets written.
    w->m_TimeB = 12.5f;
    const std::string path = test::TempPath("weapon.sav");
    // The bytes are kept because the length of the record of a thrown weapon is compared with them
    // further down.
    const std::vector<uint8_t> plain =
        test::SaveRecords(path, [&](ISave* s) { EXPECT_TRUE(w->SaveState(s)); });

    ILoad::ClearPointers();
    auto* back = static_cast<BaseCombatWeapon*>(factory.Allocate(0));
    // Initialize is not called for a weapon that is loaded, so the level is set by hand.
    back->m_Level = &level;
    ASSERT_TRUE(test::LoadRecords(path,
                                  [&](ILoad* l)
                                  {
                                      // The identifier stands ahead of the weapon's own data and
                                      // must be read first, or each later field would be read four
                                      // bytes too early.
                                      uint32_t id = 0;
                                      return l->ReadDword(id) && back->LoadState(l);
                                  }));
    // The template is found again among those loaded, so the pointer must be the same one.
    EXPECT_EQ(back->m_Template, w->m_Template);
    EXPECT_EQ(back->GetCount(), 17);
    EXPECT_EQ(back->m_BurstCounter, 4u);
    EXPECT_FLOAT_EQ(back->m_Spread, 0.05f);
    EXPECT_FLOAT_EQ(back->m_AccuracyScale, 0.5f);
    EXPECT_EQ(back->m_PrevCartridges, 21);
    EXPECT_FLOAT_EQ(back->m_TimeB, 2.5f); // the time left, until the level puts the clock back
    // This weapon was never linked into the level, so it is cut loose and returned to the pool
    // directly.
    back->m_Level = nullptr;
    back->DeleteThis();

    // Thrown: one value more, the target's save id, and the burst counter is left alone.
    BaseCombatActor target;
    // Flag and target are set by hand, which spares the test a whole throw.
    w->m_Flags |= BaseCombatWeapon::F_THROWN;
    w->m_ThrowTarget = &target;
    const std::vector<uint8_t> thrown = test::SaveRecords(test::TempPath("weapon_thrown.sav"),
                                                          [&](ISave* s) { EXPECT_TRUE(w->SaveState(s)); });
    EXPECT_EQ(thrown.size(), plain.size() + 4);
    // The target is a local that ends with this test, while the weapon lives on until TearDown; it
    // must not keep the pointer or the flag that goes with it.
    w->m_Flags &= ~BaseCombatWeapon::F_THROWN;
    w->m_ThrowTarget = nullptr;
    ILoad::ClearPointers();
}

TEST_F(Weapons, LoadingAWeaponOfAnUnknownTemplateFails)
{
    BaseCombatWeapon* w = Make("knife");
    const std::string path = test::TempPath("weapon_gone.sav");
    test::SaveRecords(path, [&](ISave* s) { EXPECT_TRUE(w->SaveState(s)); });
    // The weapon refers to its template, so it goes before the templates are removed.
    level.DeleteItem(w);
    BaseTemplateManager::RemoveAll();
    test::LogLines log;
    auto* back = static_cast<BaseCombatWeapon*>(factory.Allocate(0));
    // The record itself is sound; only the template named in it is gone, and that alone must make
    // the load fail.
    EXPECT_FALSE(test::LoadRecords(path,
                                   [&](ILoad* l)
                                   {
                                       uint32_t id = 0;
                                       return l->ReadDword(id) && back->LoadState(l);
                                   }));
    EXPECT_TRUE(log.Contains("WARNING: Failed to find template for object class <knife>"));
    EXPECT_EQ(back->m_Template, nullptr);
    // Even with no template the weapon can be given back to the pool.
    back->DeleteThis();
}

TEST_F(Weapons, FuseTimesMoveOntoTheNewClock)
{
    // Only the grenade's time is moved: -3 + 15 = 12, so 3 s of its fuse have still been used up
    // on the new clock. The mine and the knife start again from 0.
    struct Case
    {
        const char* tmpl;
        float restored;
    } cases[] = {{"nade", 12.0f}, {"mine", 0.0f}, {"knife", 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tmpl);
        BaseCombatWeapon* w = Make(c.tmpl);
        w->m_TimeB = -3.0f; // saved: lit 3 s before the save
        w->RestoreTimeBase(15.0f);
        EXPECT_FLOAT_EQ(w->m_TimeB, c.restored);
    }
    BaseCombatWeapon* w = Make("nade");
    // A fuse of 3 s lit at 12: at 15 exactly 3 s have passed, which is not yet more than the fuse,
    // and at 15.01 it is.
    w->m_TimeA = 3.0f;
    w->m_TimeB = 12.0f;
    EXPECT_FALSE(w->IsFuseBurnt(15.0f));
    EXPECT_TRUE(w->IsFuseBurnt(15.01f));
}

TEST_F(Weapons, TwoFusesRunningOutTogetherExplodeInTwoFrames)
{
    BaseCombatWeapon* a = Make("nade");
    BaseCombatWeapon* b = Make("nade");
    level.m_Time = 1.0f;
    // Both are lit at 1.0 with a delay of 2 s, so they fall due in the same frame.
    ASSERT_TRUE(level.FuseExplosive(a, 2.0f));
    ASSERT_TRUE(level.FuseExplosive(b, 2.0f));
    EXPECT_FALSE(level.FuseExplosive(a, 2.0f)); // lit already
    level.m_Time = 3.0f;
    level.UpdateExplosives();
    EXPECT_EQ(level.m_FusedExplosives.GetNumElements(), 2); // not yet: more than the delay
    // Now 2.1 s have passed for both, but one update sets off one explosive. The second goes in
    // the next call, although the clock has not moved in between.
    level.m_Time = 3.1f;
    level.UpdateExplosives();
    EXPECT_FALSE(level.HasItem(a));
    EXPECT_TRUE(level.HasItem(b));
    level.UpdateExplosives();
    EXPECT_FALSE(level.HasItem(b));
    EXPECT_EQ(level.m_FusedExplosives.GetNumElements(), 0);
}

// A fuse lit and a mine armed while the level loads, before its first frame, are timed from that
// frame: the level's clock jumps there from 0 to the global time.
TEST_F(Weapons, AFuseLitBeforeTheFirstFrameBurnsFromThatFrame)
{
    BaseCombatWeapon* nade = Make("nade");
    BaseCombatWeapon* mine = Make("mine");
    // A clock at 0 is what a level has before its first update, and the test depends on it.
    ASSERT_EQ(level.m_Time, 0.0f);
    ASSERT_TRUE(level.FuseExplosive(nade, 2.0f));
    ASSERT_TRUE(level.ArmMine(mine));
    // The clock jumps from 0 to 500. If the fuse still counted from 0, it would seem to have burnt
    // for 500 s and go off at once.
    level.Update(500.0f, 0.02f);
    EXPECT_TRUE(level.HasItem(nade)) << "not at once";
    EXPECT_FLOAT_EQ(nade->m_TimeB, 500.0f);
    EXPECT_FLOAT_EQ(mine->m_TimeB, 500.0f);
    // 1.9 s after the first frame the fuse of 2 s still burns; at 502.1 it is over.
    level.Update(501.9f, 0.02f);
    EXPECT_TRUE(level.HasItem(nade));
    level.Update(502.1f, 0.02f);
    EXPECT_FALSE(level.HasItem(nade));
}

TEST_F(Weapons, DoorTrapGoesOffThreeSecondsAfterTheDoorOpens)
{
    BaseDoor door;
    // A door that has no weapon hung on it has nothing to arm.
    EXPECT_FALSE(level.ArmDoorTrap(&door, 3.0f));
    BaseCombatWeapon* knife = Make("knife");
    door.m_Trap = knife;
    test::LogLines log;
    // The refused knife stays on the door; a failed call takes nothing away.
    EXPECT_FALSE(level.ArmDoorTrap(&door, 3.0f)); // only a grenade makes a trap
    EXPECT_EQ(door.m_Trap, knife);

    BaseCombatWeapon* nade = Make("nade");
    door.m_Trap = nade;
    level.m_Time = 5.0f;
    ASSERT_TRUE(level.ArmDoorTrap(&door, 3.0f));
    // Arming takes the grenade off the door, and from then on the level's update burns its fuse.
    EXPECT_EQ(door.m_Trap, nullptr);
    EXPECT_TRUE(nade->IsExplosiveFused());
    EXPECT_TRUE(nade->HasItemFlag(ITEMFLAG_PICKUP_DISABLED));
    // The loop ends before 7.9, at most 2.9 s after the door opened, and the grenade must be there
    // in each step. At 8.05 the 3 s are over.
    for (float t = 5.0f; t < 7.9f; t += 0.1f)
    {
        level.m_Time = t;
        level.UpdateExplosives();
        ASSERT_TRUE(level.HasItem(nade)) << t;
    }
    level.m_Time = 8.05f;
    level.UpdateExplosives();
    EXPECT_FALSE(level.HasItem(nade));
}

TEST_F(Weapons, MinesAreLookedAtTenTimesASecondAndOnlyFusedOnesDetonate)
{
    BaseCombatWeapon* mine = Make("mine");
    // Detonating a mine that is not armed must leave it in the level.
    level.DetonateMine(mine); // not armed: nothing
    EXPECT_TRUE(level.HasItem(mine));
    level.m_Time = 1.0f;
    ASSERT_TRUE(level.ArmMine(mine));
    // Only 0.05 s since the mine was armed, less than the tenth between two looks, so the time
    // kept in m_TimeB stays at 1.0.
    level.m_Time = 1.05f;
    level.UpdateExplosives();
    EXPECT_FLOAT_EQ(mine->m_TimeB, 1.0f);
    // After 0.15 s it looks again and writes down the moment, even though there is nobody to
    // sense.
    level.m_Time = 1.15f;
    level.UpdateExplosives(); // no model: it senses nobody, but it looked
    EXPECT_FLOAT_EQ(mine->m_TimeB, 1.15f);
    EXPECT_FALSE(level.IsMineTriggered(mine));
    level.DetonateMine(mine);
    EXPECT_FALSE(level.HasItem(mine));
    EXPECT_EQ(level.m_FusedMines.GetNumElements(), 0);
}

TEST_F(Weapons, ThrownKnifeReachesItsTargetInFourTenthsOfASecond)
{
    // The flight must take the same time at a low and at a high frame rate, so both are flown.
    for (float fps : {30.0f, 500.0f})
    {
        SCOPED_TRACE(fps);
        BaseCombatActor target;
        VmfNode& node = target.GetModelNode();
        node.m_Position = Vector3(100.0f, -16.0f, 0.0f);
        node.UpdateLocalTransform();
        BaseCombatWeapon* knife = Make("knife");
        knife->m_ActorOwner = &owner;
        ASSERT_TRUE(knife->ThrowAt(&target, 0));
        EXPECT_EQ(level.GetNumUpdateObjects(), 1);
        EXPECT_NE(knife->m_Flags & BaseCombatWeapon::F_THROWN, 0u);
        int frames = 0;
        // The limit stops a knife that never arrives; 0.4 s is about 12 frames at 30 a second and
        // 200 at 500.
        while (knife->GetThrowTarget() != nullptr && frames < 1000)
        {
            knife->Update(1.0f / fps);
            ++frames;
        }
        // The arrival can only be seen at the end of a frame, so a frame and a half is allowed:
        // 0.05 s at 30 and 0.003 s at 500.
        EXPECT_NEAR(float(frames) / fps, 0.4f, 1.5f / fps);
        EXPECT_EQ(Shots::blows, 1);
        EXPECT_EQ(level.GetNumUpdateObjects(), 0);
        // A knife that has landed belongs to nobody and can be picked up again.
        EXPECT_EQ(knife->m_ActorOwner, nullptr);
        EXPECT_FALSE(knife->HasItemFlag(ITEMFLAG_PICKUP_DISABLED));
        EXPECT_NEAR(knife->m_VmfNode.m_Position.x, 100.0f, 0.01f);
        // SetUp runs once for a test and not for each pass, so the count is cleared here.
        Shots::blows = 0;
    }
}

// The blade's own blow: the character it reaches takes it in the torso (a blade's blow, and one
// that throws him forward when the player threw it); a kill by the player's throw is counted by
// the player's outfit.
TEST_F(Weapons, AThrownKnifesBlowKillsAndCountsThePlayersThrow)
{
    struct Struck : BaseCombatActor
    {
        bool Damage(uint32_t hitPart, uint32_t kind, float amount, float impulseScale, const Vector3* direction,
                    const Vector3* hitPosition, int32_t hitFlags) override
        {
            blows.push_back({hitPart, kind, hitFlags});
            // The blow is noted and then passed on, so that the actor really loses health and
            // dies.
            return BaseCombatActor::Damage(hitPart, kind, amount, impulseScale, direction, hitPosition, hitFlags);
        }
        struct Blow
        {
            uint32_t part, kind;
            int32_t flags;
            // Needed to compare the whole list of blows at once, which also shows a second blow.
            bool operator==(const Blow&) const = default;
        };
        std::vector<Blow> blows;
    };
    // SetUp put the recorder in its place; this test is about the real blow, so the real function
    // goes back in.
    BaseCombatWeapon::s_ThrowHit = m_OldBlow;
    BaseCombatActor player;
    level.m_Player = &player;
    level.m_PlayerInitialForm = 0;
    // The level and its statistics last through both passes, so the order counts: the value is
    // still 0 after the first kill and 1 after the second.
    for (bool byPlayer : {false, true})
    {
        SCOPED_TRACE(byPlayer);
        Struck target;
        target.GetModelNode().m_Position = Vector3(50.0f, -16.0f, 0.0f);
        target.GetModelNode().UpdateLocalTransform();
        BaseCombatWeapon* knife = Make("knife");
        knife->m_ActorOwner = &owner;
        ASSERT_TRUE(knife->ThrowAt(&target, 0));
        // The thrower is owner and not the level's player, so the mark is set by hand once the
        // throw has begun.
        if (byPlayer)
            knife->m_Flags |= BaseCombatWeapon::F_BY_PLAYER;
        for (int frames = 0; knife->GetThrowTarget() != nullptr && frames < 100; ++frames)
            knife->Update(1.0f / 30.0f);
        // The flags differ in one bit: 0x06 for any blade, and 0x10 on top for a throw by the
        // player.
        const Struck::Blow blow{0x544F5253u /* 'TORS' */, 4, byPlayer ? 0x16 : 0x06};
        EXPECT_EQ(target.blows, std::vector<Struck::Blow>{blow});
        EXPECT_TRUE(target.HasFlag(BaseActor::F_DEAD));
        EXPECT_EQ(target.m_Health, 0);
        EXPECT_EQ(level.GetStatistics().values[20], byPlayer ? 1u : 0u) << "in the player's own outfit";
        EXPECT_EQ(level.GetStatistics().values[19], 0u);
    }
    // The player is a local, so the level must drop the pointer before it ends.
    level.m_Player = nullptr;
}

// A knife or a grenade that leaves the level leaves the AI's objects too; a pistol was never one.
TEST_F(Weapons, DeletedKnivesAndGrenadesAreToldToTheAI)
{
    struct Heard : ai::testkit::TestManager
    {
        bool PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload) override
        {
            // The pointer-sized payload carries the object type as a plain number and is never
            // followed.
            told.push_back({msgId, entity, uint32_t(reinterpret_cast<uintptr_t>(payload))});
            return true;
        }
        struct Told
        {
            uint32_t id;
            BaseEntity* entity;
            uint32_t kind;
            bool operator==(const Told&) const = default;
        };
        std::vector<Told> told;
    } ai;
    BaseCombatWeapon* knife = Make("knife");
    BaseCombatWeapon* nade = Make("nade");
    BaseCombatWeapon* pistol = Make("pistol");
    // The AI is attached only after the weapons are made, so the list holds nothing but what their
    // deletion sends.
    level.m_AI = &ai;
    for (BaseCombatWeapon* w : {knife, nade, pistol})
        level.DeleteItem(w);
    level.m_AI = nullptr;
    using Told = Heard::Told;
    // The order is checked too, and the pistol has no entry. The weapons are gone by now, and
    // their pointers are only compared.
    EXPECT_EQ(ai.told,
              (std::vector<Told>{{ai::MSG_DISAPPEAR_ENTITY, knife, ai::Object::OBJECT_TYPE_KNIFE},
                                 {ai::MSG_DISAPPEAR_ENTITY, nade, ai::Object::OBJECT_TYPE_GRENADE}}));
}

// A weapon placed with "FlashVision" other than 0, and every attractor, flash on the HUD in the
// warm white from the start; a weapon given back to the pool leaves the list, so that its node
// does not flash as the next weapon made of it.
TEST_F(Weapons, FlashVisionWeaponsAndAttractorsFlashUntilTheyGo)
{
    struct Case
    {
        const char* tmpl;
        int32_t flash; // -1: no ex-parameters
        bool flashes;
    } cases[] = {
        {"pistol", 1, true}, {"pistol", 0, false}, {"pistol", -1, false}, {"lure", -1, true}, {"lure", 5, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.tmpl) + " " + std::to_string(c.flash));
        ExParameters ex;
        // For -1 the weapon is made with no parameter block at all, which is not the same as a
        // block that says 0.
        if (c.flash >= 0)
        {
            ASSERT_TRUE(AmmoParams(ex, c.flash, "FlashVision"));
        }
        // The list belongs to the HUD and not to this test, so the checks count from what it
        // already holds.
        const int32_t before = hud::s_NumFlashObjects;
        BaseCombatWeapon* w = Make(c.tmpl, c.flash >= 0 ? &ex : nullptr);
        // The node is part of the weapon and stays in the pooled slot, so the same address turns
        // up again with the next weapon made there.
        INode* node = &w->GetModelNode();
        const int32_t at = hud::FindFlashObject(node);
        ASSERT_EQ(at >= 0, c.flashes);
        // An attractor that also carries the parameter has two reasons to flash and must still be
        // entered once.
        EXPECT_EQ(hud::s_NumFlashObjects, before + (c.flashes ? 1 : 0)) << "listed once";
        if (c.flashes)
        {
            EXPECT_EQ(hud::s_FlashObjects[at].colour, 0xDEC8AAu);
            EXPECT_EQ(hud::s_FlashObjects[at].phase, 0.0f);
            // The flash starts dark: phase 0, and no colour on the node yet.
            EXPECT_EQ(node->m_HighlightColor, 0u);
        }
        level.DeleteItem(w);
        // The address is searched for after the weapon is gone; an entry left behind would show up
        // here.
        EXPECT_LT(hud::FindFlashObject(node), 0);
        EXPECT_EQ(hud::s_NumFlashObjects, before);
    }
}

TEST_F(Weapons, AttractorBurnsItsFuseOnceAndIsNotLitAgain)
{
    BaseCombatWeapon* lure = Make("lure");
    EXPECT_FLOAT_EQ(lure->GetFuseFraction(), 1.0f);
    // The second argument marks the fuse as lit by the player.
    lure->SetFuseLit(true, true, 0);
    EXPECT_NE(lure->m_Flags & BaseCombatWeapon::F_FUSE_LIT, 0u);
    EXPECT_NE(lure->m_Flags & BaseCombatWeapon::F_BY_PLAYER, 0u);
    EXPECT_EQ(level.GetNumUpdateObjects(), 1);
    // 50 steps of 0.1 s burn 5 of the 10 s, which leaves a fraction of 0.5.
    for (int i = 0; i < 50; ++i)
        lure->Update(0.1f);
    EXPECT_NEAR(lure->GetFuseFraction(), 0.5f, 1e-4f);
    // One step more than the other half, 10.1 s in all. A fuse with exactly nothing left still
    // burns, and adding up tenths is not exact in floats.
    for (int i = 0; i < 51; ++i)
        lure->Update(0.1f);
    EXPECT_EQ(lure->m_Flags & (BaseCombatWeapon::F_FUSE_LIT | BaseCombatWeapon::F_BY_PLAYER), 0u);
    EXPECT_EQ(level.GetNumUpdateObjects(), 0);
    // The lure is burnt out, so lighting it changes no flag and does not put it back among the
    // objects to update.
    lure->SetFuseLit(true, false, 0);
    EXPECT_EQ(lure->m_Flags & BaseCombatWeapon::F_FUSE_LIT, 0u);
    EXPECT_EQ(level.GetNumUpdateObjects(), 0);

    // A fuse at exactly nothing left still burns; it goes out once below.
    BaseCombatWeapon* exact = Make("lure");
    exact->SetFuseLit(true, false, 0);
    // Two steps of 5 are exact in floats, unlike a sum of tenths, so the fuse really stands at 0
    // after them.
    exact->Update(5.0f);
    exact->Update(5.0f);
    EXPECT_NE(exact->m_Flags & BaseCombatWeapon::F_FUSE_LIT, 0u);
    exact->Update(0.001f);
    EXPECT_EQ(exact->m_Flags & BaseCombatWeapon::F_FUSE_LIT, 0u);
    EXPECT_EQ(level.GetNumUpdateObjects(), 0);
}

TEST_F(Weapons, GrenadeTouchingGlassFastMarksTheContact)
{
    constexpr uint32_t kClip = 0x434C5048u;
    // The first row meets all the conditions; each of the others misses one: too slow, not glass,
    // not a grenade.
    struct Case
    {
        const char* tmpl;
        float spread;
        uint32_t surface;
        uint32_t flags;
    } cases[] = {
        {"nade", 0.3f, 12, 0x8}, {"nade", 0.2f, 12, 0}, {"nade", 0.3f, 2, 0}, {"knife", 0.3f, 12, 0}};
    for (const Case& c : cases)
    {
        BaseCombatWeapon* w = Make(c.tmpl);
        // For a thrown grenade the test uses this field as its speed; the limit lies somewhere
        // between 0.2 and 0.3.
        w->m_Spread = c.spread;
        uint32_t flags = 0;
        // The weapon answers by setting a bit in the caller's word through the pointer, so flags
        // starts at 0 for each case.
        w->OnMessage(kClip, &flags, c.surface);
        EXPECT_EQ(flags, c.flags) << c.tmpl << " " << c.spread << " " << c.surface;
    }
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

TEST_F(Weapons, LevelItemFunctionsFromScriptsCheckTheirHandles)
{
    // Made before the library is registered, since RegisterScriptLibrary is given no script state
    // and has to find this one.
    ScriptManager scripts;
    test::CaptureDevice out;
    scripts.SetOutput(&out);
    test::LogLines log;
    level.RegisterScriptLibrary();
    // Runs a text and returns what it left in the global g. Globals last from one call to the
    // next: that is how w, set by one text, is used by later ones, and why a text that fails to
    // set g gives back the old value.
    auto run = [&](const char* text)
    {
        scripts.RunString(text, false);
        lua_State* L = scripts.GetState();
        lua_pushstring(L, "g");
        lua_gettable(L, LUA_GLOBALSINDEX);
        const char* s = lua_tostring(L, -1);
        // The string belongs to Lua and may be collected once it is off the stack, so it is copied
        // before the stack is emptied.
        std::string r = s != nullptr ? s : "nil";
        lua_settop(L, 0);
        return r;
    };
    EXPECT_EQ(run("g = type(Level) .. type(Level.CreateItem)"), "tablefunction");
    EXPECT_EQ(run("w = Level.CreateItem('pistol', 'Weapon') g = tostring(not (w == nil))"), "true");
    // On failure the script output and the log lines are printed as well, as an error in the
    // script would only show there.
    ASSERT_NE(level.m_WeaponItems.BeginIt, nullptr) << ::testing::PrintToString(log.lines) << out.All();
    // The list links the base class, so the way down to the weapon goes through ObjectClass.
    auto* w = static_cast<BaseCombatWeapon*>(static_cast<ObjectClass*>(level.m_WeaponItems.BeginIt));
    EXPECT_FALSE(w->HasModel());
    struct Ammo
    {
        // The clip holds 8, and scripts get the same cut as Initialize: 100 becomes 8 and -1
        // becomes 0.
        const char* call;
        int32_t count;
    } ammo[] = {{"Level.SetWeaponAmmo(w, 5)", 5},
                {"Level.SetWeaponAmmo(w, 100)", 8},
                {"Level.SetWeaponAmmo(w, -1)", 0}};
    for (const Ammo& a : ammo)
    {
        run(a.call);
        EXPECT_EQ(w->GetCount(), a.count) << a.call;
    }
    struct Is
    {
        // Without a class, or with -1, any weapon will do; a class number must match the weapon's
        // own. An unknown template name gives nil and no item.
        const char* call;
        const char* result;
    } is[] = {{"g = tostring(Level.IsWeaponItem(w))", "true"},
              {"g = tostring(Level.IsWeaponItem(w, -1))", "true"},
              {"g = tostring(Level.IsWeaponItem(w, Level.WEAPON_CLASS_PISTOL))", "true"},
              {"g = tostring(Level.IsWeaponItem(w, Level.WEAPON_CLASS_KNIFE))", "false"},
              {"g = tostring(Level.IsItemPickuped(w))", "false"},
              {"g = tostring(Level.CreateItem('none', 'Weapon') == nil)", "true"}};
    for (const Is& c : is)
        EXPECT_EQ(run(c.call), c.result) << c.call;
    run("Level.EnableItemPickup(w, false) Level.EnableNotifyHitBullet(w, true)");
    EXPECT_TRUE(w->HasItemFlag(ITEMFLAG_PICKUP_DISABLED));
    EXPECT_TRUE(w->HasItemFlag(ITEMFLAG_NOTIFY_HIT_BULLET));
    run("Level.EnableItemPickup(w, true)");
    EXPECT_FALSE(w->HasItemFlag(ITEMFLAG_PICKUP_DISABLED));

    // Once the item is gone its handle names nothing: the calls ignore it.
    run("Level.DeleteItem(w)");
    EXPECT_EQ(level.m_WeaponItems.BeginIt, nullptr);
    // For a handle that is gone the answer is nil and not false, so a script can tell the two
    // apart.
    EXPECT_EQ(run("g = tostring(Level.IsWeaponItem(w))"), "nil");
    run("Level.SetWeaponAmmo(w, 3) Level.DeleteItem(w) Level.Explode(w)");
    EXPECT_EQ(run("g = tostring(Level.FindContainer())"), "nil");
    // The library is registered outside this level and would otherwise outlast it.
    Level::UnregisterScriptLibrary();
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

// A world that records the pushes of explosions.
class PushWorld : public SimpleWorld
{
public:
    // What one explosion asked of the world; the override stores it and moves nothing.
    struct Push
    {
        Vector3 at;
        float radius;
        float strength;
    };
    void ApplyExplosion(const Vector3& position, float radius, float strength) override
    {
        pushes.push_back({position, radius, strength});
    }
    std::vector<Push> pushes;
};

TEST_F(Weapons, ExplosionsTakeTheTemplatesNumbersOrPushOnlyWithARadius)
{
    PushWorld world;
    level.m_World = &world;
    struct Case
    {
        // A strength or radius of -1 means not given, and the template fills it in if there is
        // one. "nade" alone gives 300 and 0.5; with 9 and 7 the given numbers win. Without a
        // template a radius of 5 pushes with a strength of 35000, and with no radius from either
        // side there is no push.
        const char* tmpl;
        float strength, radius;
        bool pushed;
        float pushedRadius, pushedStrength;
    } cases[] = {
        {nullptr, -1.0f, -1.0f, false, 0.0f, 0.0f},     {"unknown", -1.0f, -1.0f, false, 0.0f, 0.0f},
        {"unknown", -1.0f, 5.0f, true, 5.0f, 35000.0f}, {nullptr, 12.0f, 5.0f, true, 5.0f, 12.0f},
        {"nade", -1.0f, -1.0f, true, 300.0f, 0.5f}, // all from the template
        {"nade", 9.0f, 7.0f, true, 7.0f, 9.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tmpl != nullptr ? c.tmpl : "none");
        // Each case looks only at its own push, so those of the case before are dropped.
        world.pushes.clear();
        Level::ExplosionParams params;
        params.position = Vector3(1.0f, 2.0f, 3.0f);
        params.weaponTemplate = c.tmpl;
        params.impulseStrength = c.strength;
        params.impulseRadius = c.radius;
        level.CreateExplosion(params);
        ASSERT_EQ(world.pushes.size(), c.pushed ? 1u : 0u);
        if (c.pushed)
        {
            EXPECT_FLOAT_EQ(world.pushes[0].radius, c.pushedRadius);
            EXPECT_FLOAT_EQ(world.pushes[0].strength, c.pushedStrength);
            EXPECT_FLOAT_EQ(world.pushes[0].at.z, 3.0f);
        }
    }
    // A weapon going off pushes with its template's numbers where it is, and is gone.
    world.pushes.clear();
    BaseCombatWeapon* nade = Make("nade");
    // The weapon takes the same way as the calls above, here with the 300 from its own template,
    // and is deleted afterwards.
    level.ExplodeWeapon(nade);
    ASSERT_EQ(world.pushes.size(), 1u);
    EXPECT_FLOAT_EQ(world.pushes[0].radius, 300.0f);
    EXPECT_FALSE(level.HasItem(nade));
    // A remembered reload sound is forgotten when stopped.
    BaseCombatWeapon* pistol = Make("pistol");
    pistol->m_LastSoundHandle = 5;
    pistol->StopReloadSound(true);
    EXPECT_EQ(pistol->m_LastSoundHandle, -1);
    // The world is a local, and TearDown still works on the level, so the pointer has to go first.
    level.m_World = nullptr;
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

// A wall across the flight at x = wallX: the first trace crossing it hits it.
class WallTrace : public ITraceCollision
{
public:
    bool TraceRay(const Vector3& start, const Vector3& dir, float length, int32_t, TraceResult& r,
                  const TraceFilter*, INode* const*) override
    {
        ++traces;
        const float endX = start.x + dir.x * length;
        // A hit needs the start before the wall and the end on or behind it. A trace that begins
        // at the wall finds nothing, so a knife let through by glass is not stopped a second time.
        if (!(start.x < wallX && endX >= wallX))
            return false;
        // Having crossed the wall, the ray has a dir.x above 0, so the division cannot be by zero.
        const float t = (wallX - start.x) / dir.x;
        r.Position = start + dir * t;
        // The caller may leave the normal out.
        if (r.Normal != nullptr)
            *r.Normal = normal;
        r.Surface = surface;
        r.HitNode = node;
        r.HitFlags = 0;
        r.HitObject = nullptr;
        return true;
    }
    // Far beyond the targets at x = 100, so flights meet no wall until a test moves it.
    float wallX = 1000.0f;
    Vector3 normal{-1.0f, 0.0f, 0.0f};
    const void* surface = nullptr;
    INode* node = nullptr;
    int traces = 0;
};

class TraceWorld : public SimpleWorld
{
public:
    // The same trace answers for whatever context is asked, so the counter sees all traces of the
    // flight.
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    WallTrace trace;
};

TEST_F(Weapons, KnifeFlightsAreTracedAndEndOnWhatTheyHit)
{
    TraceWorld world;
    level.m_World = &world;
    // Traced once the flight since the last trace passes 2 units: every frame at 30 fps, every
    // fifth at 500; the arriving frame needs none.
    for (const auto& [fps, traces] : {std::pair{30.0f, 11}, std::pair{500.0f, 39}})
    {
        SCOPED_TRACE(fps);
        world.trace.traces = 0;
        BaseCombatActor target;
        target.GetModelNode().m_Position = Vector3(100.0f, -16.0f, 0.0f);
        target.GetModelNode().UpdateLocalTransform();
        BaseCombatWeapon* knife = Make("knife");
        knife->m_ActorOwner = &owner;
        knife->ThrowAt(&target, 0);
        for (int i = 0; i < 1000 && knife->GetThrowTarget() != nullptr; ++i)
            knife->Update(1.0f / fps);
        // About 100 units in 0.4 s are 250 a second. At 30 frames that is 8.3 units a frame: 12
        // frames, and the last is not traced. At 500 it is half a unit: four frames make 2.0,
        // which is not past 2, so the fifth traces, and 200 / 5 less the last gives 39.
        EXPECT_NEAR(float(world.trace.traces), float(traces), 1.0f);
        EXPECT_EQ(Shots::blows, 1);
        Shots::blows = 0;
    }

    // A wall halfway: wood at a steep angle holds the blade, at a grazing angle or of stone it
    // bounces off, glass lets it through to the target.
    SurfaceDesc::Material wood, stone, glass;
    // Of the material only the surface type matters here.
    wood.m_SurfaceType = 2;
    stone.m_SurfaceType = 8;
    glass.m_SurfaceType = 12;
    struct Case
    {
        // A stuck blade rests on the wall at 50, and one that bounces off half a unit before it at
        // 49.5. Through glass it flies on to 100 and strikes. The normal (0, 1, 0) stands square
        // to the flight along x, which makes the grazing hit.
        const SurfaceDesc::Material* surface;
        Vector3 normal;
        bool stuck;
        float x;
        int blows;
    } cases[] = {
        {&wood, {-1.0f, 0.0f, 0.0f}, true, 50.0f, 0},
        {&wood, {0.0f, 1.0f, 0.0f}, false, 49.5f, 0},
        {&stone, {-1.0f, 0.0f, 0.0f}, false, 49.5f, 0},
        {&glass, {-1.0f, 0.0f, 0.0f}, false, 100.0f, 1},
    };
    world.trace.wallX = 50.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.surface->m_SurfaceType);
        world.trace.surface = c.surface;
        world.trace.normal = c.normal;
        BaseCombatActor target;
        target.GetModelNode().m_Position = Vector3(100.0f, -16.0f, 0.0f);
        target.GetModelNode().UpdateLocalTransform();
        BaseCombatWeapon* knife = Make("knife");
        knife->m_ActorOwner = &owner;
        knife->ThrowAt(&target, 0);
        // The loop waits for the flag of the flight to go, which happens for a blade that sticks
        // or bounces as well as for one that strikes.
        for (int i = 0; i < 100 && (knife->m_Flags & BaseCombatWeapon::F_THROWN) != 0; ++i)
            knife->Update(1.0f / 30.0f);
        EXPECT_EQ((knife->m_Flags & BaseCombatWeapon::F_STUCK) != 0, c.stuck);
        EXPECT_NEAR(knife->m_VmfNode.m_Position.x, c.x, 0.01f);
        // At rest the blade points along its flight (+x): its forward axis is -x.
        const Quaternion& r = knife->m_VmfNode.m_Rotation;
        // This is the dot product with a quarter turn about y. It is 1 when the two rotations are
        // equal, and the absolute value is taken because a quaternion and its negative are the
        // same rotation.
        EXPECT_NEAR(std::fabs(-0.70710678f * r.y + 0.70710678f * r.w), 1.0f, 1e-4f);
        EXPECT_EQ(Shots::blows, c.blows);
        EXPECT_EQ(knife->GetThrowTarget(), nullptr);
        EXPECT_EQ(level.GetNumUpdateObjects(), 0);
        Shots::blows = 0;
    }
    // Cleared before the local world ends, since the level is still used by TearDown.
    level.m_World = nullptr;
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

// A wall that is a lit lamp: the trace names its model, the world knows it by a handle of its
// own, and only that handle switches the lamp off.
class LampTrace : public WallTrace
{
public:
    bool TraceRay(const Vector3& start, const Vector3& dir, float length, int32_t mask, TraceResult& r,
                  const TraceFilter* filter, INode* const* ignore) override
    {
        if (!WallTrace::TraceRay(start, dir, length, mask, r, filter, ignore))
            return false;
        // Set after the base has filled in the hit, because the base clears both fields.
        r.HitFlags = 0x8; // a world object
        r.HitObject = Model();
        return true;
    }
    // An invented address that is only compared and never followed.
    static TWorldModel* Model() { return reinterpret_cast<TWorldModel*>(uintptr_t(0x7000)); }
};

class LampWorld : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    // The step under test: the trace yields a model, and this turns it into the handle. Any other
    // node gives the invalid handle.
    WorldObject NodeToObject(INode* node) override
    {
        return node == static_cast<INode*>(LampTrace::Model()) ? kHandle : VESK_INVALID_PTR;
    }
    uint32_t GetObjectTag(WorldObject o) override { return o == kHandle ? tag : 0; }
    void SetObjectTag(WorldObject o, uint32_t v) override
    {
        if (o == kHandle)
            tag = v;
    }
    // Other handles get false and leave the output untouched, so a caller using the model in place
    // of the handle learns nothing about the lamp.
    bool QueryObjectState(WorldObject o, int32_t, uint32_t* out) override
    {
        if (o != kHandle)
            return false;
        *out = on;
        return true;
    }
    void SetObjectOption(WorldObject o, int32_t option, int32_t value) override
    {
        // Option 2 is the lamp's switch; other options and other handles change nothing.
        if (o == kHandle && option == 2)
            on = uint32_t(value);
    }
    static constexpr WorldObject kHandle = 7;
    LampTrace trace;
    uint32_t tag = 0x4C414D50u; // 'LAMP'
    uint32_t on = 1;
};

TEST_F(Weapons, AKnifeThatStrikesALampSwitchesItOffThroughItsWorldHandle)
{
    LampWorld world;
    world.trace.wallX = 50.0f;
    SurfaceDesc::Material stone;
    // Stone makes the blade bounce off, so the lamp is struck and the flight still ends at the
    // wall.
    stone.m_SurfaceType = 8;
    world.trace.surface = &stone;
    level.m_World = &world;
    BaseCombatActor target;
    target.GetModelNode().m_Position = Vector3(100.0f, -16.0f, 0.0f);
    target.GetModelNode().UpdateLocalTransform();
    BaseCombatWeapon* knife = Make("knife");
    knife->m_ActorOwner = &owner;
    knife->ThrowAt(&target, 0);
    for (int i = 0; i < 100 && (knife->m_Flags & BaseCombatWeapon::F_THROWN) != 0; ++i)
        knife->Update(1.0f / 30.0f);
    // The lamp must be off and its tag cleared; both values can change only through kHandle.
    EXPECT_EQ(world.on, 0u);
    EXPECT_EQ(world.tag, 0u);
    level.m_World = nullptr;
}

// "ItemPack.IsDangerItem" with real weapons in a level without its AI: only a pistol that makes no
// noise (loudness radius 0) counts as a danger.
TEST_F(Weapons, APackCallsOnlyAQuietPistolADangerWithoutTheAI)
{
    ScriptManager scripts;
    test::CaptureDevice out;
    scripts.SetOutput(&out);
    RegisterItemPackScript();
    ASSERT_EQ(level.GetAI(), nullptr);
    BaseItemContainer pack;
    pack.m_Level = &level;
    // The pack is a local and not a pooled item, so it is linked into the level by hand and taken
    // out again at the end.
    level.m_GeneralItems.AddTail(&pack);
    struct Case
    {
        const char* weapon;
        int32_t loudness;
        const char* danger;
    } cases[] = {{"pistol", 0, "true"},
                 {"pistol", 1, "false"},
                 {"pistol", 450, "false"},
                 {"mg", 0, "false"},
                 {"knife", 0, "false"}};
    for (const Case& c : cases)
    {
        BaseCombatWeapon* w = Make(c.weapon);
        ASSERT_NE(w, nullptr);
        // The template is shared by all weapons made of it. Its loudness is changed for one case
        // only and put back below, or the later cases would start from a wrong value.
        auto* tmpl = static_cast<BaseCombatWeaponTemplate*>(w->GetTemplate());
        const int32_t loudness = tmpl->m_LoudnessRadius;
        tmpl->m_LoudnessRadius = c.loudness;
        ASSERT_TRUE(pack.AddItem(w));
        lua_State* L = scripts.GetState();
        lua_pushstring(L, "pack");
        // A light userdata is a bare address without a type, so the pointer is converted to
        // BaseEntity first; with several bases the address of the pack itself could differ.
        lua_pushlightuserdata(L, static_cast<BaseEntity*>(&pack));
        lua_settable(L, LUA_GLOBALSINDEX);
        // The pack keeps the weapons of the earlier cases, so the one just added is the last, at
        // the count less one.
        const std::string text =
            "g = tostring(ItemPack.IsDangerItem(pack, " + std::to_string(pack.GetNumItems() - 1) + "))";
        scripts.RunString(text.c_str(), false);
        lua_pushstring(L, "g");
        lua_gettable(L, LUA_GLOBALSINDEX);
        const char* s = lua_tostring(L, -1);
        EXPECT_STREQ(s != nullptr ? s : "nil", c.danger)
            << c.weapon << " loudness " << c.loudness << out.All();
        // s points into Lua's own string, so the stack is emptied only after the comparison.
        lua_settop(L, 0);
        tmpl->m_LoudnessRadius = loudness;
    }
    // Both links are undone, since the pack ends here and the level lives on into TearDown.
    level.m_GeneralItems.Remove(&pack);
    pack.m_Level = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
