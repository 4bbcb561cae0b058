// The script table "Actor" from Lua: constants, nations and types, inventory look-ups, magazines,
// damage forms, flags, ragdoll state files under one folder, and a table of bad calls (stale and
// foreign handles, slots outside 0..4, names that leave the folder, wrong argument counts) that
// are refused without harm.
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/CombatActorScript.h"
#include "Client/app/Level.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Client/app/RagdollStateFile.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Script/tests/ScriptHostFixture.h"
#include "World/INodeRagdollController.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "fuzz/characters/ActorScriptCalls.h"
#include "support/LogLines.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

constexpr uint32_t C(const char (&s)[5])
{
    return ActorCode(s[0], s[1], s[2], s[3]);
}

std::string g_Seen;
int Seen(lua_State* L)
{
    g_Seen.clear();
    for (int i = 1; i <= lua_gettop(L); ++i)
    {
        if (i > 1)
            g_Seen += ",";
        const int t = lua_type(L, i);
        if (t == LUA_TNIL)
            g_Seen += "nil";
        else if (t == LUA_TBOOLEAN)
            g_Seen += lua_toboolean(L, i) ? "true" : "false";
        else if (t == LUA_TLIGHTUSERDATA)
            g_Seen += "handle";
        else
            g_Seen += lua_tostring(L, i) != nullptr ? lua_tostring(L, i) : "?";
    }
    if (lua_gettop(L) == 0)
        g_Seen = "none";
    lua_settop(L, 0);
    return 0;
}

// The index of the "Actor" function in the table, as the call bytes name it.
uint8_t ActorFunctionIndex(const char* name)
{
    const luaL_reg* f = GetCombatActorFunctions();
    uint8_t i = 0;
    while (f[i].name != nullptr && std::strcmp(f[i].name, name) != 0)
        ++i;
    return i;
}

void WriteFuzzSeed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed(target, name, bytes);
}

class ScriptedActor : public BaseCombatActor
{
public:
    bool Damage(uint32_t hitPart, uint32_t kind, float amount, float impulseScale, const Vector3* direction,
                const Vector3*, int32_t hitFlags) override
    {
        blows.push_back({hitPart, kind, amount, impulseScale, hitFlags, direction != nullptr});
        return true;
    }
    struct Blow
    {
        uint32_t part, kind;
        float amount, scale;
        int32_t flags;
        bool directed;
    };
    std::vector<Blow> blows;
};

// A ragdoll whose state is a few words.
class WordRagdoll : public INodeRagdollController
{
public:
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(); }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(); }
    void Enable(bool) override {}
    bool IsDisabled() const override { return false; }
    void SyncSkeleton(bool) override { ++syncs; }
    void BlendSkeleton(const Matrix4*, const Matrix4*, const Matrix4*, float) override {}
    bool Initialize(const RagdollSetup&) override { return true; }
    bool IsLoadState() const override { return false; }
    bool IsInWater() const override { return false; }
    bool GetMeshTransform(int32_t, const Vector3&, Matrix4&) override { return false; }
    const void* GetSavedState() override { return nullptr; }
    int32_t GetNumInterpolated() const override { return 0; }
    void SaveInterpolated(RagdollInterpolationSnapshot*) override {}
    void LoadInterpolated(const RagdollInterpolationSnapshot*) override {}
    bool Save(ISave& save) override
    {
        listenerAtSave = m_CollisionListener;
        return save.WriteInt(value) && save.WriteFloat(2.5f);
    }
    // Like the engine's ragdolls, the record's listener (none here) replaces the ragdoll's.
    bool Load(ILoad& load) override
    {
        int32_t v = 0;
        float f = 0.0f;
        if (!load.ReadInt(v) || !load.ReadFloat(f) || f != 2.5f)
            return false;
        value = v;
        m_CollisionListener = nullptr;
        m_CollisionThreshold = 0.0f;
        return true;
    }
    int32_t value = 0;
    IMessageListener* listenerAtSave = nullptr;
    int syncs = 0;
};

class ActorScript : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        // The save and load streams live in the load buffer.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1u << 20);
        // A folder of each test's own: the tests run side by side in processes of their own.
        m_Folder = std::filesystem::path(VESK_TEST_TMP_DIR) /
                   (std::string("actor_script_ragdolls_") +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        SetRagdollStateFolder(m_Folder.string());
        m_Level.Initialize();
        // As the registration pass does it: the functions serve the level of the "Level" table.
        RegisterCombatActorScript(&Mgr());
        levelscript::SetCutSceneLevel(&m_Level);
        m_Template.m_TypeWord = 0x20001;
        for (ScriptedActor* a : {&m_Actor, &m_Other})
        {
            a->m_Template = &m_Template;
            a->m_Level = &m_Level;
            m_Level.m_Actors.AddTail(a);
        }
        m_Stranger.m_Template = &m_Template; // a character of no level
        m_Actor.m_ActorTypeId = 0x30002;
        m_ClipTemplate.m_ClipSize = 8;
        m_ClipTemplate.m_LoudnessRadius = 0;
        m_Pistol.m_Template = &m_ClipTemplate;
        m_Pistol.m_UniqueID = C("PIST");
        m_Level.m_WeaponItems.AddTail(&m_Pistol);
        m_Knife.m_Template = &m_ClipTemplate;
        m_Knife.m_UniqueID = C("KNIF");
        m_Level.m_WeaponItems.AddTail(&m_Knife);
        ASSERT_TRUE(m_Actor.AddItem(&m_Knife));
        m_Actor.m_WeaponSlots[WEAPON_SLOT_KNIFE] = &m_Knife;
        Mgr().RegisterSingleFunction("seen", Seen);
        Mgr().SetUserData("a", &m_Actor);
        Mgr().SetUserData("b", &m_Other);
        Mgr().SetUserData("stranger", &m_Stranger);
        Mgr().SetUserData("pistol", &m_Pistol);
        Mgr().SetUserData("knife", &m_Knife);
        Mgr().SetUserData("fake", m_Bytes);
        Mgr().SetUserData("node", &m_Actor.GetModelNode());
    }
    void TearDown() override
    {
        levelscript::SetCutSceneLevel(nullptr);
        m_Actor.m_WeaponSlots[WEAPON_SLOT_KNIFE] = nullptr;
        m_Actor.m_Ragdoll = nullptr;
        for (BaseCombatWeapon* i : {&m_Knife, &m_Pistol})
        {
            if (i->m_ActorOwner != nullptr)
                static_cast<BaseActor*>(i->m_ActorOwner)->UnlinkItem(i);
            m_Level.m_WeaponItems.Remove(i);
            i->m_Template = nullptr;
        }
        while (ListStruct* l = m_Level.m_Actors.BeginIt)
            m_Level.m_Actors.Remove(l);
        SetRagdollStateFolder("");
        std::filesystem::remove_all(m_Folder);
        ScriptHostTest::TearDown();
    }
    std::string Eval(const std::string& expr)
    {
        g_Seen = "not called";
        Mgr().RunString(("seen(" + expr + ")").c_str(), false);
        return g_Seen;
    }
    void Run(const std::string& text) { Mgr().RunString(text.c_str(), false); }

    std::filesystem::path m_Folder;
    Level m_Level;
    BaseActorTemplate m_Template;
    ScriptedActor m_Actor, m_Other, m_Stranger;
    BaseCombatWeaponTemplate m_ClipTemplate;
    BaseCombatWeapon m_Pistol, m_Knife;
    uint64_t m_Bytes[32] = {};
    WordRagdoll m_Ragdoll;
};

TEST_F(ActorScript, ConstantsNationsAndTypes)
{
    EXPECT_EQ(Eval("Actor.WEAPON_SLOT_KNIFE, Actor.ACTOR_NATION_BRITISH, Actor.ACTOR_TYPE_MAJOR, "
                   "Actor.ACTOR_NATION_NEUTRAL"),
              "2,196608,3,327680");
    EXPECT_EQ(Eval("Actor.GetActorNation(a) == Actor.ACTOR_NATION_BRITISH, Actor.GetActorType(a)"), "true,2");
    Run("Actor.SetActorTypeId(a, Actor.ACTOR_NATION_GERMAN, Actor.ACTOR_TYPE_SOLDIER)");
    EXPECT_EQ(m_Actor.m_ActorTypeId, 0x20001u);
    EXPECT_EQ(Eval("Actor.IsActor(a), Actor.IsActor(knife), Actor.IsActor(fake), Actor.IsActor(nil)"),
              "true,false,false,false");
}

TEST_F(ActorScript, InventoryLookUpsMagazinesAndSlots)
{
    EXPECT_EQ(Eval("Actor.HasItem(a, 'KNIF'), Actor.HasItem(a, 'KNIFE'), Actor.HasItem(a, 'PIST')"),
              "true,true,false");
    EXPECT_EQ(Eval("Actor.FindItem(a, 'KNIF') == knife, Actor.FindItem(a, 'PIST')"), "true,nil");
    Run("Actor.PutWeaponMagz(pistol, 3)");
    EXPECT_EQ(m_Pistol.m_SavedOnly, 24);
    Run("Actor.PutWeaponMagz(pistol, -1)");
    EXPECT_EQ(m_Pistol.m_SavedOnly, 24);
    EXPECT_EQ(Eval("Actor.GetWeapon(a, Actor.WEAPON_SLOT_KNIFE) == knife, Actor.IsSuspiciousWeapon(a, 2)"),
              "true,true");

    // PutInventory takes a free item; notify tells the listener the weapons changed.
    struct Listener : IActorListener
    {
        std::vector<std::pair<uint32_t, uintptr_t>> got;
        void OnActorEvent(uint32_t m, BaseActor*, uintptr_t p) override { got.push_back({m, p}); }
    } listener;
    m_Actor.m_EventListener = &listener;
    Run("Actor.PutInventory(a, pistol, true, false)");
    EXPECT_EQ(m_Pistol.GetActorOwner(), &m_Actor);
    ASSERT_EQ(listener.got.size(), 1u);
    EXPECT_EQ(listener.got[0], std::make_pair(ACTOR_MSG_WEAPONS, uintptr_t(0xFFFF0100u)));
    EXPECT_EQ(Eval("Actor.HasItem(a, 'PIST')"), "true");
    m_Actor.m_EventListener = nullptr;
}

TEST_F(ActorScript, EachFunctionReadsItsOwnArguments)
{
    // Slots and magazines: the knife already sits in a's slot 2; b does not own it.
    EXPECT_EQ(Eval("Actor.PutWeapon(a, 2, knife), Actor.PutWeapon(b, 2, knife)"), "true,false");
    m_Pistol.m_SavedOnly = 5;
    Run("Actor.PutWeaponMagz(pistol, 0)");
    EXPECT_EQ(m_Pistol.m_SavedOnly, 0) << "no magazines is a count too";

    // The carried body, by its id or any.
    m_Other.m_UniqueID = C("BODY");
    m_Actor.m_PickupBody = &m_Other;
    EXPECT_EQ(Eval("Actor.HasPickupedActor(a), Actor.HasPickupedActor(a, 'BODY'), "
                   "Actor.HasPickupedActor(a, 'CRAT'), Actor.HasPickupedActor(b)"),
              "true,true,false,false");
    m_Actor.m_PickupBody = nullptr;

    // The held equipment, by its pickup animation in any letter case.
    BaseEquipmentTemplate boxTemplate;
    std::strcpy(boxTemplate.m_PickupAnim, "Box");
    BaseEquipment box;
    box.m_Template = &boxTemplate;
    m_Actor.m_PickupItem = &box;
    EXPECT_EQ(Eval("Actor.HasPickupItem(a), Actor.HasPickupItem(a, 'BOX'), Actor.HasPickupItem(a, 'Tray'), "
                   "Actor.HasPickupItem(b)"),
              "true,true,false,false");
    m_Actor.m_PickupItem = nullptr;

    // The placement and the facing it gives.
    Run("Actor.SetTransform(a, 1, 2, 3, 45)");
    const Vector3 at = m_Actor.GetModelNode().GetWorldPosition();
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    EXPECT_FLOAT_EQ(at.y, 2.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
    const Matrix4& m = m_Actor.GetModelNode().GetWorldMatrix();
    char expected[128];
    std::snprintf(expected, sizeof(expected), "%.4f,%.4f,%.4f", double(m.m[2][0]), double(m.m[2][1]),
                  double(m.m[2][2]));
    EXPECT_NEAR(std::fabs(m.m[2][0]), 0.7071f, 1e-3f) << "an eighth of a turn";
    EXPECT_NEAR(std::fabs(m.m[2][2]), 0.7071f, 1e-3f);
    EXPECT_EQ(Eval("string.format('%.4f,%.4f,%.4f', Actor.GetDirection(a))"), expected);
}

TEST_F(ActorScript, ABodyIsInABodyHideOnlyWhileAPlaceOfTheLevelHoldsIt)
{
    // Two places, the second holding b; a's body lies beside them.
    BaseBodyHide empty, holding;
    BaseBodyHide* places[] = {&empty, nullptr, &holding};
    EXPECT_EQ(Eval("Actor.IsInBodyHide(b)"), "false") << "a level without places";
    m_Level.m_BodyHideObjects = places;
    m_Level.m_NumBodyHideObjects = 3;
    EXPECT_EQ(Eval("Actor.IsInBodyHide(a), Actor.IsInBodyHide(b)"), "false,false");
    ASSERT_TRUE(holding.HideBody(&m_Other));
    EXPECT_EQ(Eval("Actor.IsInBodyHide(a), Actor.IsInBodyHide(b)"), "false,true");
    // Only the level's counted places are looked at, and a stranger or no handle is refused.
    m_Level.m_NumBodyHideObjects = 2;
    EXPECT_EQ(Eval("Actor.IsInBodyHide(b)"), "false");
    m_Level.m_NumBodyHideObjects = 3;
    EXPECT_EQ(Eval("Actor.IsInBodyHide(stranger)"), "none");
    EXPECT_EQ(Eval("Actor.IsInBodyHide(nil)"), "none");
    m_Level.m_BodyHideObjects = nullptr;
    m_Level.m_NumBodyHideObjects = 0;
    m_Other.GetModelNode().SetHidden(false);
    m_Other.GetAnimContext().GetAnimatorContext().SetPaused(false);
}

TEST_F(ActorScript, DamageFormsAndFlags)
{
    Run("Actor.RecieveDamage(a, 50)");
    Run("Actor.RecieveDamage(a, 50, 'VELOCITY')");
    Run("Actor.RecieveDamage(a, 30, 1, 0, 0, 2000)");
    ASSERT_EQ(m_Actor.blows.size(), 3u);
    EXPECT_EQ(m_Actor.blows[0].flags, 20);
    EXPECT_EQ(m_Actor.blows[0].part, C("HEAD"));
    EXPECT_EQ(m_Actor.blows[0].kind, 9u);
    EXPECT_FLOAT_EQ(m_Actor.blows[0].scale, 6000.0f);
    EXPECT_EQ(m_Actor.blows[1].flags, 276);
    EXPECT_EQ(m_Actor.m_DyingAnim, nullptr);
    EXPECT_EQ(m_Actor.blows[2].flags, 20);
    EXPECT_FLOAT_EQ(m_Actor.blows[2].scale, 2000.0f);
    EXPECT_TRUE(m_Actor.blows[2].directed);

    Run("Actor.MarkAsTarget(a, true) Actor.MarkAsSkipSense(a, true) Actor.CanbeKilledSilent(a, false)");
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_MARKTARGET));
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_MARKSKIPSENSE));
    EXPECT_NE(m_Actor.m_CombatFlags & COMBAT_NO_SILENT_KILL, 0u);
    Run("Actor.MarkAsTarget(a, false) Actor.CanbeKilledSilent(a, true)");
    EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_MARKTARGET));
    EXPECT_EQ(m_Actor.m_CombatFlags & COMBAT_NO_SILENT_KILL, 0u);

    m_Actor.m_Flags |= BaseActor::F_DISABLED;
    m_Actor.m_Health = 0;
    EXPECT_EQ(Eval("Actor.IsDead(a), Actor.IsHitted(a), Actor.IsNeutralized(a)"), "true,false,true");
    EXPECT_EQ(Eval("Actor.FromNode(node) == a, Actor.GetNode(a) == node"), "true,true");
    EXPECT_EQ(Eval("Actor.FromNode(fake)"), "none");
}

TEST_F(ActorScript, RagdollStatesGoToTheFolderAndComeBack)
{
    EXPECT_EQ(Eval("Actor.SerializeRagdoll(a, 'pose.rag', false)"), "false"); // no ragdoll
    m_Actor.m_Ragdoll = &m_Ragdoll;
    m_Ragdoll.value = 77;
    // The character's receiver of the ragdoll's collisions stays his: the file holds none.
    IMessageListener* const character = reinterpret_cast<IMessageListener*>(&m_Actor);
    m_Ragdoll.SetCollisionListener(character, 25.0f);
    EXPECT_EQ(Eval("Actor.SerializeRagdoll(a, 'pose.rag', false)"), "true");
    EXPECT_EQ(m_Ragdoll.syncs, 1);
    EXPECT_EQ(m_Ragdoll.listenerAtSave, nullptr);
    EXPECT_EQ(m_Ragdoll.GetCollisionListener(), character);
    std::ifstream in(m_Folder / "pose.rag", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.data(), 4), "GGAR"); // 'RAGG' little-endian
    EXPECT_EQ(uint8_t(bytes[4]), 0u);
    EXPECT_EQ(uint8_t(bytes[5]), 1u); // 256

    // Read back through the file functions (the script's load restarts the ragdoll).
    WordRagdoll copy;
    EXPECT_TRUE(LoadRagdollStateFile("pose.rag", copy));
    EXPECT_EQ(copy.value, 77);

    // A missing file is warned about; short and wrong-version files are refused.
    test::LogLines log;
    EXPECT_FALSE(LoadRagdollStateFile("missing.rag", copy));
    EXPECT_TRUE(log.Contains("WARNING: Failed to load ragdoll state <missing.rag>"));
    struct Damaged
    {
        const char* name;
        size_t keep;
        int patch; // a byte of the version changed, or -1
    } damaged[] = {{"short.rag", 6, -1}, {"body.rag", 12, -1}, {"version.rag", 16, 5}};
    for (const Damaged& d : damaged)
    {
        SCOPED_TRACE(d.name);
        std::vector<char> b(bytes.begin(), bytes.begin() + long(d.keep));
        if (d.patch >= 0)
            b[size_t(d.patch)] = 2;
        std::ofstream(m_Folder / d.name, std::ios::binary).write(b.data(), long(b.size()));
        WordRagdoll fresh;
        EXPECT_FALSE(LoadRagdollStateFile(d.name, fresh));
        EXPECT_EQ(fresh.value, 0);
    }
    // From the script, a loaded state lets the character start its ragdoll anew with the same
    // controller, which carries the state (a dropped controller would never go back to its pool).
    m_Ragdoll.value = 0;
    EXPECT_EQ(Eval("Actor.SerializeRagdoll(a, 'pose.rag', true)"), "true");
    EXPECT_EQ(m_Ragdoll.value, 77);
    EXPECT_EQ(m_Ragdoll.GetCollisionListener(), character);
    EXPECT_EQ(m_Ragdoll.GetCollisionThreshold(), 25.0f);
    EXPECT_EQ(m_Actor.m_Ragdoll, &m_Ragdoll);
    m_Actor.m_Ragdoll = nullptr;

    SetRagdollStateFolder("");
    EXPECT_FALSE(SaveRagdollStateFile("pose.rag", m_Ragdoll)); // no folder: nowhere to write
}

// The player's character raises a weapon through its control; others raise it themselves. A
// firing character refuses a raise, while its control answers first that the weapon is in hand.
TEST_F(ActorScript, ThePlayersCharacterRaisesThroughItsControl)
{
    m_Knife.m_ActorOwner = &m_Actor;
    m_Actor.m_CurrentWeapon = &m_Knife;
    m_Actor.m_FirePrimary = true;
    m_Actor.SetFlag(BaseActor::F_PLAYER, true);
    EXPECT_EQ(Eval("Actor.RaiseWeapon(a, 2)"), "false") << "no control: the character itself";
    m_Level.m_NumPlayers = 1;
    m_Level.m_PlayerControls[0].SetControlActor(&m_Actor);
    EXPECT_EQ(Eval("Actor.RaiseWeapon(a, 2)"), "true");
    m_Actor.SetFlag(BaseActor::F_PLAYER, false);
    EXPECT_EQ(Eval("Actor.RaiseWeapon(a, 2)"), "false") << "not flagged as the player's";
    m_Level.m_PlayerControls[0].SetControlActor(nullptr);
    m_Level.m_NumPlayers = 0;
    m_Actor.m_FirePrimary = false;
    m_Actor.m_CurrentWeapon = nullptr;
}

TEST_F(ActorScript, BadCallsAreRefusedWithoutHarm)
{
    m_Actor.m_Ragdoll = &m_Ragdoll;
    const std::string outside = (m_Folder.parent_path() / "escaped.rag").string();
    // Each call, and what it gives.
    struct Case
    {
        std::string call;
        const char* result;
    } cases[] = {
        {"Actor.GetActorType(stranger)", "none"}, // a character of no level
        {"Actor.GetActorType(knife)", "none"},    // an item where a character belongs
        {"Actor.GetActorType(fake)", "none"},     // a forged address
        {"Actor.HasItem(fake, 'KNIF')", "none"},
        {"Actor.GetWeapon(a, -1)", "nil"},
        {"Actor.GetWeapon(a, 5)", "nil"},
        {"Actor.IsSuspiciousWeapon(a, 5)", "false"},
        {"Actor.IsSuspiciousWeapon(a, -1)", "false"},
        {"Actor.PutWeapon(a, 5, pistol)", "false"},
        {"Actor.PutWeapon(a, -1, pistol)", "false"},
        {"Actor.PutWeapon(a, 1, fake)", "false"},
        {"Actor.RaiseWeapon(a, 5)", "false"},
        {"Actor.DropItem(a, fake)", "false"},
        {"Actor.SerializeRagdoll(a, '../escaped.rag', false)", "false"},
        {"Actor.SerializeRagdoll(a, '" + outside + "', false)", "false"},
        {"Actor.SerializeRagdoll(a, '..', true)", "false"},
        {"Actor.SerializeRagdoll(a, 'sub/x.rag', false)", "false"},
        {"Actor.SerializeRagdoll(a, '', false)", "false"},
        {"Actor.PutInventory(a)", "none"},
        {"Actor.PutInventory(a, pistol, true, true, true)", "none"},
        {"Actor.PutInventory(stranger, pistol)", "none"},
        {"Actor.PutWeaponMagz(a, 3)", "none"}, // a character where a weapon belongs
        {"Actor.IsSeePlayer(a)", "false"},     // no AI actor
        {"Actor.SetSkin(a, 3)", "false"},      // no model, no skins
        {"Actor.DropActor(a, true)", "none"},  // carries nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.result);
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "sub"));
    EXPECT_EQ(m_Pistol.GetActorOwner(), nullptr);
    EXPECT_EQ(m_Pistol.m_SavedOnly, 0);
    EXPECT_EQ(m_Actor.m_WeaponSlots[1], nullptr);
    EXPECT_TRUE(m_Out.Has("ScriptError: Function <Actor.PutInventory> has inproper arguments"));
    EXPECT_FALSE(m_Out.Has("ScriptError: Function <Actor.GetWeapon> has inproper arguments"));
}

TEST_F(ActorScript, AnyYawStillTurnsTheCharacter)
{
    // Yaws far beyond a turn, up to one that overflows to infinity: the angle to a direction
    // comes back within a half turn (a step-by-step wrap of a huge angle never ended).
    for (float yaw : {12.0f, -1e30f, 3e38f, INFINITY})
    {
        m_Actor.SetTransform(Vector3(1.0f, 0.0f, 1.0f), &yaw);
        const float angle = m_Actor.GetAngleToDirection(Vector3(0.0f, 0.0f, 1.0f));
        EXPECT_TRUE(std::isnan(angle) || std::fabs(angle) <= V3D_PI) << yaw << " gives " << angle;
    }
    // The same through the script: a huge yaw in degrees, then a blend that faces a direction.
    std::vector<uint8_t> bytes;
    vfuzz::ActorCallArg guard;
    guard.kind = vfuzz::ActorCallArg::Handle;
    auto number = [](float v)
    {
        vfuzz::ActorCallArg a;
        a.kind = vfuzz::ActorCallArg::Number;
        a.number = v;
        return a;
    };
    vfuzz::AppendActorCall(bytes, ActorFunctionIndex("SetTransform"),
                           {guard, number(1.0f), number(0.0f), number(1.0f), number(3e38f)});
    vfuzz::AppendActorCall(bytes, ActorFunctionIndex("BlendTransform"),
                           {guard, number(2.0f), number(0.0f), number(2.0f), number(0.0f), number(0.0f),
                            number(1.0f), number(0.5f)});
    WriteFuzzSeed("actor_script", "huge_yaw.bin", bytes);
    void* handles[] = {&m_Actor};
    ScriptLock lock;
    EXPECT_EQ(vfuzz::RunActorCalls(L(), bytes.data(), bytes.size(), GetCombatActorFunctions(), handles, 1), 2);
}

TEST_F(ActorScript, AnyAmountOfScriptedDamageIsTakenWithinRange)
{
    // A character with the real damage table: amounts beyond the int range, below it and not a
    // number (found by fuzzing: the table's result went to the int conversion unclamped).
    BaseCombatActor real;
    real.m_Template = &m_Template;
    real.m_Level = &m_Level;
    m_Level.m_Actors.AddTail(&real);
    Mgr().SetUserData("real", &real);
    struct Case
    {
        const char* amount;
        bool killed;
    } cases[] = {{"-2.5e11", false}, {"0/0", false}, {"2.5e11", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.amount);
        Run(std::string("Actor.RecieveDamage(real, ") + c.amount + ")");
        EXPECT_EQ(real.m_Health == 0, c.killed);
    }
    real.m_Ragdoll = nullptr;
    m_Level.m_Actors.Remove(&real);
}

TEST_F(ActorScript, AHumanRagdollsStateRoundTripsBehindItsHeader)
{
    NodeHumanRagdollCtrl ragdoll;
    ai::test::MemorySave save;
    ASSERT_TRUE(WriteRagdollState(save, ragdoll));
    WriteFuzzSeed("ragdoll_state_file", "human.bin", save.bytes);
    NodeHumanRagdollCtrl back;
    ai::test::MemoryLoad load(save.bytes);
    EXPECT_TRUE(ReadRagdollState(load, back));
    EXPECT_TRUE(back.IsLoadState());
    // Cut short anywhere, the state is refused and the ragdoll keeps its own.
    for (size_t keep : {size_t(4), size_t(8), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(keep);
        NodeHumanRagdollCtrl fresh;
        ai::test::MemoryLoad part(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(keep)));
        EXPECT_FALSE(ReadRagdollState(part, fresh));
        EXPECT_FALSE(fresh.IsLoadState());
    }
}

TEST_F(ActorScript, CallsDecodedFromBytesRunThroughTheHost)
{
    using vfuzz::ActorCallArg;
    auto handle = [](int i)
    {
        ActorCallArg a;
        a.kind = ActorCallArg::Handle;
        a.integer = i;
        return a;
    };
    auto text = [](const char* t)
    {
        ActorCallArg a;
        a.kind = ActorCallArg::Text;
        a.text = t;
        return a;
    };
    auto integer = [](int32_t v)
    {
        ActorCallArg a;
        a.kind = ActorCallArg::Int;
        a.integer = v;
        return a;
    };
    auto flag = [](bool v)
    {
        ActorCallArg a;
        a.kind = ActorCallArg::Bool;
        a.integer = v ? 1 : 0;
        return a;
    };
    auto index = ActorFunctionIndex;
    std::vector<uint8_t> bytes;
    vfuzz::AppendActorCall(bytes, index("SetActorTypeId"), {handle(1), integer(0x30000), integer(2)});
    vfuzz::AppendActorCall(bytes, index("HasItem"), {handle(0), text("KNIF")});
    vfuzz::AppendActorCall(bytes, index("GetWeapon"), {handle(0), integer(5)});
    vfuzz::AppendActorCall(bytes, index("PutWeaponMagz"), {handle(3), integer(2)});
    vfuzz::AppendActorCall(bytes, index("SerializeRagdoll"), {handle(0), text("../x.rag"), flag(false)});
    vfuzz::AppendActorCall(bytes, index("PutInventory"), {handle(0)});
    vfuzz::AppendActorCall(bytes, index("IsActor"), {handle(6)});
    WriteFuzzSeed("actor_script", "calls.bin", bytes);
    void* handles[] = {&m_Actor, &m_Other, &m_Stranger, &m_Pistol, &m_Knife, &m_Actor.GetModelNode(),
                       m_Bytes};
    ScriptLock lock;
    EXPECT_EQ(vfuzz::RunActorCalls(L(), bytes.data(), bytes.size(), GetCombatActorFunctions(), handles, 7),
              7);
    EXPECT_EQ(m_Other.m_ActorTypeId, 0x30002u);
    EXPECT_EQ(m_Pistol.m_SavedOnly, 16);
    EXPECT_EQ(m_Pistol.GetActorOwner(), nullptr);
}

} // namespace
} // namespace Vesk::kavrel
