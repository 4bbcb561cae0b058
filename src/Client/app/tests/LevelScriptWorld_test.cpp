// The "Level" table's world-object and area functions from Lua on a small world, and the
// level's physics listener: reports queued from any thread and handed to the script in the
// level's update.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/LevelScriptPhysics.h"
#include "Client/tests/WorldObjectsFixture.h"
#include "Script/tests/ScriptHostFixture.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

// The leaf world with placements that can be set, object options, rooms and water-skip boxes.
class ObjectWorld : public worldtest::LeafWorld
{
public:
    // Looks the handle up with find, so asking about an object the world does not hold returns 0
    // and adds no entry.
    uint32_t GetObjectID(WorldObject object) override
    {
        auto it = m_Objects.find(object);
        return it != m_Objects.end() ? it->second.id : 0;
    }
    // The turn is kept in m_Rotation and not in the object's matrix, so the base class fills
    // position and scale and is handed a null rotation.
    void GetObjectPlacement(WorldObject object, Vector3* position, Vector3* scale,
                            Quaternion* rotation) override
    {
        LeafWorld::GetObjectPlacement(object, position, scale, nullptr);
        if (rotation != nullptr)
            *rotation = m_Rotation[object];
    }
    // A null pointer leaves that part as it was, and scale is ignored. The handle must be one the
    // world holds, because operator[] would add an object for any other.
    void SetObjectPlacement(WorldObject object, const Vector3* position, const Vector3* scale,
                            const Quaternion* rotation) override
    {
        (void)scale;
        if (position != nullptr)
            m_Objects[object].matrix.SetTranslationPart(*position);
        if (rotation != nullptr)
            m_Rotation[object] = *rotation;
    }
    // A stored 0 and a missing entry mean different things to the tests: switched off, and not set
    // at all.
    void SetObjectOption(WorldObject object, int32_t option, int32_t value) override
    {
        m_Options[{object, option}] = value;
    }
    // Reading adds an entry with 0 when there is none, so m_Options must be cleared after a query
    // before a test can check that nothing was set. The out parameter is left unwritten.
    bool QueryObjectState(WorldObject object, int32_t option, uint32_t*) override
    {
        return m_Options[{object, option}] != 0;
    }
    bool GetObjectStateBit(WorldObject object) override { return m_Exploded[object]; }
    void SetObjectPhysicsEnabled(WorldObject object, bool on) override { m_Physics[object] = on ? 1 : 0; }
    // Just kind 0 is taken; the result is the index of the new box, so the first box gives 0.
    int32_t AddBoxArea(int32_t kind, const Box3& box) override
    {
        if (kind != 0)
            return -1;
        m_Boxes.push_back(box);
        return int32_t(m_Boxes.size() - 1);
    }
    WorldHandle FindAreaByCode(uint32_t code) override
    {
        return code == StringToFourCC("HALL") ? 7 : VESK_INVALID;
    }
    WorldObject NodeToObject(INode* node) override { return m_NodeObjects[node]; }
    // Searches the same map backwards, so tests fill one map for both directions. When two nodes
    // share an object, the first in key order wins.
    INode* ObjectToNode(WorldObject object) override
    {
        for (auto& [node, o] : m_NodeObjects)
            if (o == object)
                return node;
        return nullptr;
    }
    // Storing the eight values is also what makes HasWorldAnimation true for the object
    // afterwards.
    bool SetObjectExtra(WorldObject object, const float values[8]) override
    {
        std::copy(values, values + 8, m_Anim[object].begin());
        return true;
    }
    bool HasWorldAnimation(WorldObject object) override { return m_Anim.count(object) != 0; }
    float GetObjectAnimationTime(WorldObject object) override { return m_Frame[object]; }
    void SetObjectAnimFrame(WorldObject object, float time, uint16_t*, uint16_t*) override
    {
        m_Frame[object] = time;
    }
    int32_t AdvanceObjectTimer(WorldObject object, float damage, const Vector3*) override
    {
        m_Damage[object] += damage;
        return 0;
    }
    void SetObjectMark(WorldObject object, uint8_t mark) override { m_Marks[object] = mark; }

    std::map<WorldObject, Quaternion> m_Rotation;
    std::map<std::pair<WorldObject, int32_t>, int32_t> m_Options;
    std::map<WorldObject, bool> m_Exploded;
    std::map<WorldObject, int32_t> m_Physics;
    std::vector<Box3> m_Boxes;
    std::map<INode*, WorldObject> m_NodeObjects;
    std::map<WorldObject, std::array<float, 8>> m_Anim;
    std::map<WorldObject, float> m_Frame, m_Damage;
    std::map<WorldObject, int32_t> m_Marks;
};

// Places the level on an ObjectWorld with two objects, CRT1 and CRT2. The tests call the script
// functions by Lua text and then read the world's public maps to see what arrived. The fixture
// owns the world and the level just points at it, so the teardown detaches the world, destroys the
// level and deletes the world after that.
class LevelScriptWorld : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        world = new ObjectWorld();
        level->m_World = world;
        level->RegisterScriptLibrary();
        crate = world->Add(StringToFourCC("CRT1"), 300, Vector3(1.0f, 2.0f, 3.0f));
        other = world->Add(StringToFourCC("CRT2"), 301, Vector3(5.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        level->m_World = nullptr;
        level.reset();
        delete world;
        ScriptHostTest::TearDown();
    }
    // Light userdata is a bare pointer with no type, so a test can pass an actor, a node or a
    // made-up number the same way.
    void SetGlobal(const char* name, void* handle)
    {
        lua_pushstring(L(), name);
        lua_pushlightuserdata(L(), handle);
        lua_settable(L(), LUA_GLOBALSINDEX);
    }
    std::string Run(const std::string& text)
    {
        return RunAndGet(("o = Level.FindWorldObject('CRT1'); " + text).c_str());
    }

    std::unique_ptr<Level> level = std::make_unique<Level>();
    ObjectWorld* world = nullptr;
    WorldObject crate = 0, other = 0;
};

TEST_F(LevelScriptWorld, ObjectsAreFoundMovedAndMeasured)
{
    EXPECT_EQ(Run("local x, y, z = Level.GetWorldObjectPos(o); g = x .. ',' .. y .. ',' .. z"), "1,2,3");
    EXPECT_EQ(RunAndGet("g = tostring(Level.FindWorldObject('NONE'))"), "nil");
    Run("Level.SetWorldObjectPos(o, 4, 5, 6)");
    EXPECT_EQ(world->m_Objects[crate].matrix.GetTranslation(), Vector3(4.0f, 5.0f, 6.0f));
    Run("Level.SetWorldObjectPosImm(o, -1, 0, 1)");
    EXPECT_EQ(world->m_Objects[crate].matrix.GetTranslation(), Vector3(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(world->m_Objects[other].matrix.GetTranslation(), Vector3(5.0f, 0.0f, 0.0f));
    // Low corner first, then high corner. The box follows the object: at (-1, 0, 1) it starts at x
    // = -6 and ends at z = 1.5.
    EXPECT_EQ(Run("local a, b, c, d, e, f = Level.GetWorldObjectAABB(o); g = a .. ',' .. b .. ',' .. f"),
              "-6,0,1.5");
    // A turn of 90 degrees about y comes back as 90 in one of the three angles.
    const std::string angles = Run("Level.SetWorldObjectRot(o, 0, 90, 0); local a, b, c = "
                                   "Level.GetWorldObjectRot(o); g = a .. ',' .. b .. "
                                   "',' .. c");
    EXPECT_NE(angles.find("90"), std::string::npos) << angles;
    Run("Level.SetWorldObjectRot(o, 0, 0, 0)");
    EXPECT_FLOAT_EQ(world->m_Rotation[crate].w, 1.0f); // no angle: no turn
}

TEST_F(LevelScriptWorld, HandlesTheWorldDoesNotKnowAreRefused)
{
    int onStack = 0;
    const WorldObject gone = world->Add(StringToFourCC("GONE"), 302, Vector3(9.0f, 9.0f, 9.0f));
    RunAndGet("gone = Level.FindWorldObject('GONE')");
    world->m_Objects.erase(gone); // the world let it go after the script took its handle
    SetGlobal("forged", reinterpret_cast<void*>(uintptr_t(77)));
    SetGlobal("wide", &onStack);
    // One handle was valid once, two are pointers the world did not give out, and the last two are
    // no userdata at all.
    for (const char* handle : {"gone", "forged", "wide", "nil", "5"})
    {
        const std::string h = handle;
        // The inner parentheses cut each call to exactly one value, so tostring gets nil even from
        // a function that returns nothing.
        EXPECT_EQ(RunAndGet(("g = tostring((Level.GetWorldObjectPos(" + h +
                             "))) .. tostring((Level.GetWorldObjectAABB(" + h +
                             "))) .. tostring((Level.IsWorldObjectExploded(" + h + ")))")
                                .c_str()),
                  "nilnilnil")
            << handle;
        RunAndGet(("Level.SetWorldObjectPos(" + h + ", 0, 0, 0); Level.SetWorldObjectState(" + h +
                   ", 'hidden', true); Level.EnableWorldObjectPhysics(" + h + ", false)")
                      .c_str());
    }
    // A query would have left an entry here too, so the world was neither asked nor told about an
    // option.
    EXPECT_TRUE(world->m_Options.empty());
    EXPECT_TRUE(world->m_Physics.empty());
    EXPECT_EQ(world->m_Objects[crate].matrix.GetTranslation(), Vector3(1.0f, 2.0f, 3.0f));
}

TEST_F(LevelScriptWorld, StatesPhysicsAreasAndRooms)
{
    struct Case
    {
        const char* script;
        int32_t option, value;
    };
    const Case cases[] = {
        {"Level.SetWorldObjectState(o, 'ambient_cube', true)", 1, 1},
        {"Level.SetWorldObjectState(o, 'light_switch', true)", 2, 1},
        {"Level.SetWorldObjectState(o, 'hidden', true)", 3, 1},
        {"Level.SetWorldObjectState(o, 'hidden', true); Level.SetWorldObjectState(o, 'hidden', false)", 3, 0},
        {"Level.SetWorldObjectState(o, 'Hidden', true)", 3, -1},     // names are exact
        {"Level.SetWorldObjectState(o, 'collision', false)", 3, -1}, // the world's own switch, no option
    };
    for (const Case& c : cases)
    {
        // Emptied for each case, or the 0 that the fourth case leaves under option 3 would be
        // found by the fifth, which expects no entry.
        world->m_Options.clear();
        Run(c.script);
        const auto it = world->m_Options.find({crate, c.option});
        EXPECT_EQ(it == world->m_Options.end() ? -1 : it->second, c.value) << c.script;
    }
    EXPECT_EQ(Run("g = tostring(Level.GetWorldObjectState(o, 'hidden')) .. "
                  "tostring(Level.GetWorldObjectState(o, 'ambient_cube')) .. "
                  "tostring((Level.GetWorldObjectState(o, 'colour'))) .. "
                  "tostring((Level.GetWorldObjectState(o, 'ai_offset')))"),
              "falsefalsenilnil");
    // A broken lamp is not lit again.
    world->m_Options.clear();
    // The map had to be emptied above because the state queries leave entries of 0 in it.
    world->m_Exploded[crate] = true;
    Run("Level.SetWorldObjectState(o, 'light_switch', true)");
    EXPECT_TRUE(world->m_Options.empty());
    EXPECT_EQ(Run("g = tostring(Level.IsWorldObjectExploded(o)) .. tostring(Level.GetWorldObjectState(o, "
                  "'exploded'))"),
              "truetrue");

    Run("Level.EnableWorldObjectPhysics(o)");
    EXPECT_EQ(world->m_Physics[crate], 1);
    Run("Level.EnableWorldObjectPhysics(o, false)");
    EXPECT_EQ(world->m_Physics[crate], 0);

    EXPECT_EQ(RunAndGet("g = tostring(Level.RegisterWorldArea('waterskip', 0, 0, 0, 1, 2, 3))"), "0");
    ASSERT_EQ(world->m_Boxes.size(), 1u);
    // Three numbers for the low corner, then three for the high one: the fifth number is max.y.
    EXPECT_FLOAT_EQ(world->m_Boxes[0].max.y, 2.0f);
    EXPECT_EQ(RunAndGet("g = tostring(Level.RegisterWorldArea('Water', 0, 0, 0, 1, 2, 3))"), "nil");

    // The room's handle from the world's table, -1 for none, nothing without a name.
    EXPECT_EQ(RunAndGet("g = tostring(Level.GetRoom('HALL')) .. tostring(Level.GetRoom('YARD')) .. "
                        "tostring((Level.GetRoom()))"),
              "7-1nil");
}

TEST_F(LevelScriptWorld, AnimationFormsPassTheirValues)
{
    using Values = std::array<float, 8>;
    struct Case
    {
        const char* call;
        Values values; // play, from, to, speed, loop, position, visible-only, notify
    };
    // The number of arguments chooses the form. With object and play alone, from is -1, loop 1,
    // position -1 and visible-only 1. The last row has four arguments, which fits no short form:
    // from and to are read as 1 and 2, and the missing rest, loop and visible-only included, comes
    // out as 0.
    const Case cases[] = {
        {"o, true", {1, -1, 0, 0, 1, -1, 1, 0}},
        {"o, true, 10, 0, 1", {1, 10, 0, 1, 1, -1, 1, 0}}, // from above to: backwards
        {"o, false, 0, 5, 2, 3", {0, 0, 5, 2, 1, 3, 1, 0}},
        {"o, true, 0, 5, 2, 3, false", {1, 0, 5, 2, 0, 3, 1, 0}},
        {"o, true, 0, 5, 2, 3, true, false", {1, 0, 5, 2, 1, 3, 0, 0}},
        {"o, true, 1, 2", {1, 1, 2, 0, 0, 0, 0, 0}}, // another count reads the long form
    };
    for (const Case& c : cases)
    {
        world->m_Anim.clear();
        Run(std::string("Level.EnableWorldObjectAnim(") + c.call + ")");
        // Stops before operator[] could add an entry of zeros for a call that did not reach the
        // world.
        ASSERT_EQ(world->m_Anim.count(crate), 1u) << c.call;
        EXPECT_EQ(world->m_Anim[crate], c.values) << c.call;
    }
    // Each form of its own is no argument error.
    m_Out.m_Texts.clear();
    Run("Level.EnableWorldObjectAnim(o, true); Level.EnableWorldObjectAnim(o, true, 1, 2, 3); "
        "Level.EnableWorldObjectAnim(o, true, 1, 2, 3, 4); Level.EnableWorldObjectAnim(o, true, 1, 2, 3, 4, "
        "true); "
        "Level.EnableWorldObjectAnim(o, true, 1, 2, 3, 4, true, true)");
    EXPECT_FALSE(m_Out.Has("ScriptError"));
    EXPECT_EQ(Run("Level.SetWorldObjectAnimFrame(o, 12.5); g = tostring(Level.IsWorldObjectAnimating(o)) .. "
                  "Level.GetWorldObjectAnimFrame(o) .. tostring(Level.IsWorldObjectAnimating(nil))"),
              "true12.5false");
}

TEST_F(LevelScriptWorld, NodesDamageHitNotifyAndFlashes)
{
    INode crateNode;
    world->m_NodeObjects[&crateNode] = crate;
    SetGlobal("crateNode", &crateNode);
    // Two light userdata are equal in Lua when their addresses are, so this compares the node
    // itself. CRT2 has no entry in m_NodeObjects and gives nil.
    EXPECT_EQ(Run("g = tostring(Level.GetWorldObjectNode(o) == crateNode) .. "
                  "tostring((Level.GetWorldObjectNode(Level.FindWorldObject('CRT2'))))"),
              "truenil");

    Run("Level.ExplodeWorldObject(o); Level.ExplodeWorldObject(nil)");
    EXPECT_EQ(world->m_Damage.size(), 1u);
    EXPECT_FLOAT_EQ(world->m_Damage[crate], 1.0f);

    Run("Level.EnableObjectHitNotify('CRT1', true)");
    EXPECT_EQ(world->m_Marks[crate], 1);
    Run("Level.EnableObjectHitNotify('CRT1', false); Level.EnableObjectHitNotify('NONE', true)");
    EXPECT_EQ(world->m_Marks[crate], 0);
    EXPECT_EQ(world->m_Marks.size(), 1u);

    // A world object flashes in the default colour or a given one, listed once.
    Run("Level.EnableWorldObjectFlash(o, true)");
    ASSERT_EQ(hud::s_NumFlashObjects, 1);
    EXPECT_EQ(hud::s_FlashObjects[0].colour, 0xDEC8AAu);
    // Set away from 0 so that the restart of the flash by the next call can be seen.
    hud::s_FlashObjects[0].phase = 2.0f;
    // The same object is listed again in place: the count stays 1, the colour becomes 255, 0, 16 =
    // 0xFF0010 and the phase goes back to 0.
    Run("Level.EnableWorldObjectFlash(o, true, 255, 0, 16)");
    ASSERT_EQ(hud::s_NumFlashObjects, 1);
    EXPECT_EQ(hud::s_FlashObjects[0].colour, 0xFF0010u);
    EXPECT_EQ(hud::s_FlashObjects[0].phase, 0.0f);
    // Planted by hand so that switching the flash off has a highlight to clear.
    crateNode.m_HighlightColor = 0xFF123456u;
    Run("Level.EnableWorldObjectFlash(o, false)");
    EXPECT_EQ(hud::s_NumFlashObjects, 0);
    EXPECT_EQ(crateNode.m_HighlightColor, 0u);

    // A character whose node is no model does not flash.
    worldtest::Figure figure(*level, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    SetGlobal("figure", &figure.actor);
    RunAndGet("Level.EnableEntityFlash(figure, true)");
    EXPECT_EQ(hud::s_NumFlashObjects, 0);
    // A character keeps the colour it was listed with.
    BaseCombatActor guard;
    level->m_Actors.AddTail(&guard);
    SetGlobal("guard", &guard);
    RunAndGet("Level.EnableEntityFlash(guard, true)");
    ASSERT_EQ(hud::s_NumFlashObjects, 1);
    EXPECT_EQ(hud::s_FlashObjects[0].node, &guard.GetModelNode());
    // Changed by hand so that a second call rewriting the colour would show; a world object, by
    // contrast, takes the new colour.
    hud::s_FlashObjects[0].colour = 0x112233u;
    RunAndGet("Level.EnableEntityFlash(guard, true); Level.EnableEntityFlash(nil, true)");
    ASSERT_EQ(hud::s_NumFlashObjects, 1);
    EXPECT_EQ(hud::s_FlashObjects[0].colour, 0x112233u);
    RunAndGet("Level.EnableEntityFlash(guard, false)");
    EXPECT_EQ(hud::s_NumFlashObjects, 0);
    level->m_Actors.Remove(&guard);

    // Pushing needs bodies this world does not have: said once per call, nothing for none.
    test::LogLines log;
    Run("Level.AddWorldObjectPhysicsForce(nil, 1, 0, 0); Level.AddWorldObjectPhysicsMoment(nil, 1, 0, 0)");
    EXPECT_FALSE(log.Contains("not yet"));
    m_Out.m_Texts.clear();
    Run("Level.AddWorldObjectPhysicsForce(o, 1, 0, 0, true); Level.AddWorldObjectPhysicsMoment(o, 1, 0, 0)");
    EXPECT_FALSE(m_Out.Has("ScriptError"));
    EXPECT_TRUE(log.Contains("Level.AddWorldObjectPhysicsForce: this world has no physics bodies"));
}

TEST_F(LevelScriptWorld, ForEachEntityVisitsTheLevelsEntitiesInTheBox)
{
    worldtest::Figure near(*level, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    worldtest::Figure far(*level, Vector3(50.0f, 0.0f, 0.0f), 0.0f);
    // An entity needs both lists: the world's characters supply what lies in the box, and the
    // level's actors decide whether the script gets it or nil.
    world->AddCharacter(&near.actor);
    world->AddCharacter(&far.actor);
    near.actor.m_UniqueID = StringToFourCC("NEAR");
    SetGlobal("nearActor", &near.actor);
    SetGlobal("farActor", &far.actor);
    // The callback is a function in the Level table and is passed by name. It compares addresses,
    // so the text shows which entity came and in what order.
    RunAndGet("seen = '' function Level.Visit(e) if e == nearActor then seen = seen .. 'near;' elseif e == "
              "farActor "
              "then seen = seen .. 'far;' else seen = seen .. tostring(e) .. ';' end end");
    // The box ends at x = 5 and the far figure stands at x = 50; with 60 as the end both are
    // inside.
    RunAndGet("Level.ForEachEntity('x', 'Visit', -5, -5, -5, 5, 5, 5)");
    EXPECT_EQ(RunAndGet("g = seen"), "near;");
    // The box's far corner is its last three numbers.
    RunAndGet("seen = '' Level.ForEachEntity('x', 'Visit', -5, -5, -5, 60, 5, 5)");
    EXPECT_EQ(RunAndGet("g = seen"), "near;far;");
    // Something in the box that is no entity of the level is handed over as nil.
    level->m_Actors.Remove(&near.actor);
    test::LogLines log;
    RunAndGet("seen = '' Level.ForEachEntity('x', 'Visit', -5, -5, -5, 5, 5, 5)");
    EXPECT_EQ(RunAndGet("g = seen"), "nil;");
    EXPECT_TRUE(log.Contains("(entity != NULL)"));
    // Puts the list back as it was; the world's characters are then emptied, because they point at
    // locals of this test and the world lives until the teardown.
    level->m_Actors.AddTail(&near.actor);
    world->m_Characters.clear();
}

TEST_F(LevelScriptWorld, PhysicsReportsWaitForTheLevelsUpdate)
{
    ScriptPhysicsNotification notify(level.get());
    INode crateNode, plainModel, nothing;
    // The class id makes this node count as a model; the node called nothing keeps its default and
    // does not.
    plainModel.m_ClassID = NODE_CLASSID_VMF;
    world->m_NodeObjects[&crateNode] = crate;
    worldtest::Figure guard(*level, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    guard.actor.m_UniqueID = StringToFourCC("GRD1");
    // All five handlers append to one text, so the check below covers the order as well as the
    // content.
    RunAndGet("heard = '' "
              "function Level.OnPhysicsStarted(id) heard = heard .. 'start ' .. id .. ';' end "
              "function Level.OnPhysicsStopped(id) heard = heard .. 'stop ' .. id .. ';' end "
              "function Level.OnPhysicsLocked(id) heard = heard .. 'lock ' .. id .. ';' end "
              "function Level.OnPhysicsUnlocked(id) heard = heard .. 'unlock ' .. id .. ';' end "
              "function Level.OnPhysicsContact(a, b, s) heard = heard .. 'touch ' .. a .. '/' .. b .. ' ' .. "
              "s .. ';' end");
    // Reported from the physics thread: nothing runs there.
    std::thread physics(
        [&]
        {
            // Nine reports go in and six are queued. Dropped are the three contacts without a
            // usable partner: the node that is no model, the 0 and the null pointer. The lock on a
            // node without a world object is kept and carries an empty identifier.
            notify.OnPhysicsStarted(&crateNode, 0);
            notify.OnPhysicsContactWith(&crateNode, &guard.actor.GetModelNode(), 2.5f);
            // This form carries the other node as an integer and no strength, so the script hears
            // 0; plainModel belongs to no world object, so its name is empty: touch CRT1/ 0.
            notify.OnPhysicsContact(&crateNode, reinterpret_cast<uintptr_t>(&plainModel));
            notify.OnPhysicsContact(&crateNode, reinterpret_cast<uintptr_t>(&nothing)); // not a model
            notify.OnPhysicsContact(&crateNode, 0);
            notify.OnPhysicsContactWith(&crateNode, nullptr, 1.0f); // the ground
            notify.OnPhysicsLocked(&nothing, 0); // no world object: no identifier
            notify.OnPhysicsUnlocked(&crateNode, 0);
            notify.OnPhysicsStopped(&crateNode, 0);
        });
    // Joined first, so the test thread reads the queue and the Lua state with no other thread at
    // work.
    physics.join();
    EXPECT_EQ(RunAndGet("g = heard"), "");
    EXPECT_EQ(notify.GetNumPending(), 6);
    // Hands the reports over on the calling thread, in the order they came in, and leaves the
    // queue empty.
    notify.Deliver();
    EXPECT_EQ(RunAndGet("g = heard"),
              "start CRT1;touch CRT1/GRD1 2.5;touch CRT1/ 0;lock ;unlock CRT1;stop CRT1;");
    EXPECT_EQ(notify.GetNumPending(), 0);

    // A flood is cut at the queue's bound, with one warning.
    test::LogLines log;
    // The queue is empty here, so kMaxPending reports fit and the last five are dropped.
    for (size_t i = 0; i < ScriptPhysicsNotification::kMaxPending + 5; ++i)
        notify.OnPhysicsStarted(&crateNode, 0);
    EXPECT_EQ(notify.GetNumPending(), int32_t(ScriptPhysicsNotification::kMaxPending));
    EXPECT_TRUE(log.Contains("physics reports in one update"));
}

} // namespace
} // namespace Vesk::kavrel
