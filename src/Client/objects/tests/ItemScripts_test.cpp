// Items and the level script: the notifications of pickups, drops, pickup checks and bullet hits,
// and the "ItemPack" table on packs of the level, with handles that name no pack of the level
// refused.
#include "Client/tests/ItemTestSupport.h"

#include "Script/ScriptManager.h"
#include "Script/tests/ScriptHostFixture.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

// Runs snippets of Lua in a real ScriptManager and reads the results back from Lua globals. SetUp
// lays the script state over the item fixture, so the script works on the same level and items
// that the C++ side holds. Items cross into Lua as bare addresses: a test publishes them with
// SetGlobal, runs text that calls "ItemPack" or defines handlers in Level, and compares what Run
// or Global finds afterwards. One script state lasts for a whole test, so globals and handlers set
// by one snippet are still there for the next.
class ItemScripts : public test::ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        scripts = std::make_unique<ScriptManager>();
        scripts->SetOutput(&out);
        RegisterItemPackScript();
        // "Level or {}" keeps a Level table that is already there and makes one otherwise; the
        // handlers the tests define need it to exist.
        scripts->RunString("Level = Level or {}", false);
    }
    void TearDown() override
    {
        // The script state goes before the base fixture, since its globals still hold the
        // addresses of the fixture's items.
        scripts.reset();
        ItemTest::TearDown();
    }
    // Light userdata is a plain address to Lua: it is neither owned nor collected, so the global
    // goes on naming an item after the level has deleted it.
    void SetGlobal(const char* name, void* p)
    {
        lua_State* L = scripts->GetState();
        lua_pushstring(L, name);
        lua_pushlightuserdata(L, p);
        lua_settable(L, LUA_GLOBALSINDEX);
    }
    // Empty text just reads the global. Text that never assigns the global reports what an earlier
    // call left in it.
    std::string Run(const char* text, const char* global = "g")
    {
        scripts->RunString(text, false);
        lua_State* L = scripts->GetState();
        lua_pushstring(L, global);
        lua_gettable(L, LUA_GLOBALSINDEX);
        std::string r;
        // Userdata is sorted out before lua_tostring, which gives null for it and would make a
        // handle look like "nil".
        if (lua_type(L, -1) == LUA_TLIGHTUSERDATA)
            r = lua_touserdata(L, -1) != nullptr ? "userdata" : "null";
        else if (lua_type(L, -1) == LUA_TBOOLEAN)
            r = lua_toboolean(L, -1) ? "true" : "false";
        else
        {
            // Numbers come back as text, so a count of 1 compares as "1". The text is copied into
            // r before the pop, after which Lua may collect it.
            const char* s = lua_tostring(L, -1);
            r = s != nullptr ? s : "nil";
        }
        lua_pop(L, 1);
        return r;
    }
    void* Global(const char* name)
    {
        lua_State* L = scripts->GetState();
        lua_pushstring(L, name);
        lua_gettable(L, LUA_GLOBALSINDEX);
        void* p = lua_touserdata(L, -1);
        lua_pop(L, 1);
        return p;
    }

    // Declared before scripts and so destroyed after it: the manager was given a pointer to this
    // device.
    Vesk::test::CaptureDevice out;
    std::unique_ptr<ScriptManager> scripts;
};

TEST_F(ItemScripts, NotificationsReachTheLevelScript)
{
    auto* camera = Make<BaseFotoCamera>("Foto", "Equipment");
    ASSERT_NE(camera, nullptr);
    camera->m_UniqueID = StringToFourCC("CAM");
    // Each handler stores what it was given in a global, which is how the C++ side sees that it
    // ran.
    scripts->RunString("function Level.OnNotifyPickupItem(id, item, actor) picked = id end\n"
                       "function Level.OnNotifyDropItem(id, item, actor) dropped = id end\n"
                       "function Level.OnPickupItemCheck(actor, item, a) asked = item return answer end\n"
                       "function Level.OnHitItemBullet(item, id, x, y, z) hit = id .. ' ' .. y end",
                       false);
    camera->NotifyPickup(nullptr);
    camera->NotifyDrop(nullptr);
    // The three-letter id arrives padded with a space to four characters.
    EXPECT_EQ(Run("", "picked"), "CAM ");
    EXPECT_EQ(Run("", "dropped"), "CAM ");
    scripts->RunString("answer = true", false);
    EXPECT_TRUE(camera->CheckPickup(nullptr));
    scripts->RunString("answer = false", false);
    EXPECT_FALSE(camera->CheckPickup(nullptr));
    EXPECT_EQ(Run("", "asked"), "CAM ");
    // Bullet hits are told only when the item asks for them.
    camera->OnBulletHit(nullptr, nullptr, nullptr, Vector3(1, 0, 0), 1.0f, 0, Vector3(1, 2, 3));
    EXPECT_EQ(Run("", "hit"), "nil");
    camera->EnableNotifyHitBullet(true);
    camera->OnBulletHit(nullptr, nullptr, nullptr, Vector3(1, 0, 0), 1.0f, 0, Vector3(1, 2, 3));
    // "CAM " plus ' ' plus 2 gives two spaces. The 2 is the y of the hit position (1, 2, 3), not
    // of the direction (1, 0, 0).
    EXPECT_EQ(Run("", "hit"), "CAM  2");
}

TEST_F(ItemScripts, TheItemPackTable)
{
    auto* bag = Make<BaseItemContainer>("Bag", "Container");
    auto* camera = Make<BaseFotoCamera>("Foto", "Equipment");
    ASSERT_TRUE(bag && camera);
    camera->m_UniqueID = StringToFourCC("AB");
    SetGlobal("bag", bag);
    SetGlobal("camera", camera);
    // The nil item adds nothing, so two calls leave one entry.
    EXPECT_EQ(Run("ItemPack.AddItem(bag, camera) ItemPack.AddItem(bag, nil) g = ItemPack.GetNumItems(bag)"),
              "1");
    EXPECT_FALSE(camera->IsWorldAttached());
    EXPECT_EQ(Run("g = ItemPack.GetItem(bag, 0)"), "userdata");
    EXPECT_EQ(Global("g"), camera);
    for (const char* index : {"-1", "1"})
        EXPECT_EQ(Run((std::string("g = ItemPack.GetItem(bag, ") + index + ")").c_str()), "nil") << index;
    EXPECT_EQ(Run("g = ItemPack.HasCustomItem(bag, 'AB')"), "true");
    EXPECT_EQ(Run("g = ItemPack.HasCustomItem(bag, 'XY')"), "false");
    EXPECT_EQ(Run("g = ItemPack.FindWeapon(bag, 1)"), "-1");
    EXPECT_EQ(Run("g = ItemPack.FindWeapon(camera, 1)"), "-1") << "not a pack: none, and no harm";
    EXPECT_EQ(Run("g = ItemPack.IsDangerItem(bag, 0)"), "false") << "equipment is no danger";

    // A magazine made straight into the pack: no model, no world, an item of the level.
    EXPECT_EQ(Run("g = ItemPack.AddAmmo(bag, 'Clip')"), "userdata");
    // A void pointer carries no type, so it goes back to BaseEntity first and from there down to
    // the magazine.
    auto* clip = static_cast<BaseWeaponMagazine*>(static_cast<BaseEntity*>(Global("g")));
    EXPECT_TRUE(level->HasItem(static_cast<ObjectClass*>(clip)));
    EXPECT_FALSE(clip->HasModel());
    EXPECT_FALSE(clip->IsWorldAttached());
    EXPECT_EQ(bag->GetNumItems(), 2);
    EXPECT_EQ(Run("g = ItemPack.AddAmmo(bag, 'NoSuchClip')"), "nil");

    // ForEach visits every entry, also those the called function appends.
    scripts->RunString("visits = 0 function Level.Visit(item) visits = visits + 1 "
                       "if visits == 1 then ItemPack.AddItem(bag, camera) end end",
                       false);
    // Two entries at the start, and the first visit appends a third: the end of the list has to be
    // read anew on each step to reach 3.
    EXPECT_EQ(Run("ItemPack.ForEach(bag, 'Visit')", "visits"), "3");
}

TEST_F(ItemScripts, HandlesThatNameNoPackOfTheLevelAreRefused)
{
    auto* bag = Make<BaseItemContainer>("Bag", "Container");
    auto* camera = Make<BaseFotoCamera>("Foto", "Equipment");
    ASSERT_TRUE(bag && camera);
    // A valid address with no item behind it: the handle has to be refused by lookup, as its
    // memory holds just an int.
    int32_t notAnObject = 0;
    SetGlobal("bag", bag);
    SetGlobal("camera", camera);
    SetGlobal("forged", &notAnObject);
    Vesk::test::LogLines log;
    EXPECT_EQ(Run("g = ItemPack.GetNumItems(forged)"), "0");
    EXPECT_EQ(Run("g = ItemPack.GetNumItems(camera)"), "0");
    EXPECT_EQ(Run("ItemPack.AddItem(bag, forged) g = ItemPack.GetNumItems(bag)"), "0");
    EXPECT_TRUE(log.Contains("not an item of the pack's level"));
    // A pack given back by the level is no pack for the script any more.
    level->DeleteItem(bag);
    // The global still holds the old address of the deleted pack, so the camera is not taken and
    // stays in the world.
    EXPECT_EQ(Run("ItemPack.AddItem(bag, camera) g = ItemPack.GetNumItems(bag)"), "0");
    EXPECT_TRUE(camera->IsWorldAttached());
}

} // namespace
} // namespace Vesk::kavrel
