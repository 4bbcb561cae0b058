// The "Level" table's effect, particle-clip, light, projector and post-filter functions from Lua on
// a small world, effect handles that die with their effects, the player's scripted kill and drop,
// the HUD's fade-out and message timer, and the count of the table's functions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/characters/BaseCombatActor.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/CutScene.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/tests/WorldObjectsFixture.h"
#include "Core/RootServer.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/EffectReader.h"
#include "EffectSystem/IEffect.h"
#include "Script/lua/lua.h"
#include "Script/tests/ScriptHostFixture.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TerrainEffect.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"
#include "Visibility/CinematicCamera.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

// An effect that counts its parameters and says when it is deleted.
class ProbeEffect final : public IEffect
{
public:
    // Leave the pointer null when nobody needs to hear of the deletion. A bool given here has to
    // outlive the effect, since it is written as the effect goes.
    explicit ProbeEffect(bool* deleted = nullptr) : m_Deleted(deleted) {}
    // Notes the name and the stack depth before clearing the stack, then returns a fixed 42 so
    // that a test can follow the result back to Lua. A script call with the effect, 'size', 1 and
    // 2 leaves m_Args at 4.
    int32_t SetParameter(const char* name, lua_State* L) override
    {
        m_Last = name;
        m_Args = lua_gettop(L);
        lua_settop(L, 0);
        lua_pushnumber(L, 42);
        return 1;
    }
    void DeleteThis() override
    {
        // The flag is written first because m_Deleted is itself a member and may not be read once
        // the object is gone. Deleting itself also means that a probe must come from new.
        if (m_Deleted != nullptr)
            *m_Deleted = true;
        delete this;
    }
    EffectInterface* GetDefinition() override { return nullptr; }

    bool* m_Deleted;
    std::string m_Last;
    // Stays -1 until SetParameter runs, which tells "never called" apart from a call with an empty
    // stack.
    int32_t m_Args = -1;
};

// Effects by identifier, one light 'LMP1', one projector "tv", the post-filter parameters.
class EffectWorld : public worldtest::LeafWorld
{
public:
    // Deletes the effects still in the map. Those that went through Retire have already left it,
    // so none is deleted twice. Effects in m_Added are not covered and have to be deleted by the
    // test.
    ~EffectWorld() override
    {
        for (auto& [id, e] : m_Effects)
            delete e;
    }
    // Logs the request, then makes a real RainEffect for "RAIN" and a probe for any other name.
    // The map keeps one effect per identifier and the destructor deletes through it, so a test
    // should create each name once per world.
    IEffect* CreateEffect(const char* name, const Matrix4* transform, INode* node, uint32_t flags,
                          const void*) override
    {
        // A null transform is logged as (-1, -1, -1), so placement by node can be told from
        // placement at the origin.
        m_Created.push_back(
            {name, transform != nullptr ? transform->GetTranslation() : Vector3(-1, -1, -1), node, flags});
        IEffect* e = nullptr;
        if (std::string(name) == "RAIN")
        {
            // The terrain world's own weather, which reads its values off the script stack.
            auto* rain = new RainEffect(nullptr, node);
            rain->Initialize();
            e = rain;
        }
        else
            e = new ProbeEffect();
        m_Effects[StringToFourCC(name)] = e;
        return e;
    }
    IEffect* FindEffect(uint32_t code) override
    {
        // Uses find and not operator[], because a lookup that misses must not leave a null entry
        // behind.
        auto it = m_Effects.find(code);
        return it != m_Effects.end() ? it->second : nullptr;
    }
    // The world's end of an effect: its listeners hear of it, then it goes.
    void Retire(uint32_t code)
    {
        // The code must name an effect in the map: operator[] would insert a null pointer for an
        // unknown one, and the calls below go through it. The entry is erased before the effect is
        // deleted, so FindEffect and the destructor cannot meet a freed pointer, and listeners are
        // told while the effect is still alive.
        IEffect* e = m_Effects[code];
        m_Effects.erase(code);
        e->NotifyListeners();
        e->DeleteThis();
    }
    // Keeps the pointer only. The test that plays effects deletes them and clears the list itself.
    void AddEffect(IEffect* effect, uint32_t) override { m_Added.push_back(effect); }
    // The handle 9 is arbitrary, but the light tests compare against it. Other identifiers give
    // VESK_INVALID, which is how the tests reach the "no such light" path.
    WorldHandle FindLight(uint32_t id) override { return id == StringToFourCC("LMP1") ? 9 : VESK_INVALID; }
    void UpdateLight(WorldHandle light, const WorldLightParams* p) override
    {
        // Copies the parameters, so that a test can look at them after the script call has
        // returned.
        m_LightChanges.push_back({light, *p});
    }
    // Fills in the alpha alone. A colour set from Lua carries three numbers, and the 0.25 from
    // here is what must come back as the fourth.
    void GetLightInfo(WorldHandle, WorldLightInfo* out) override { out->Diffuse.w = 0.25f; }
    WorldHandle FindProjector(const char* name) override
    {
        return std::string(name) == "tv" ? 4 : VESK_INVALID;
    }
    void SetProjectorParams(WorldHandle, const WorldProjectorParams* p) override
    {
        m_ProjectorChanges.push_back(*p);
    }
    void GetProjectorParams(WorldHandle, WorldProjectorParams* p) override
    {
        p->Color = TWorldFloat4{0.5f, 0.25f, 1.0f, 0.75f};
        // The time is answered only if the caller has set VideoCommand to VIDEO_SEEK before
        // asking; otherwise VideoTime keeps what the caller put there.
        if (p->VideoCommand == WorldProjectorParams::VIDEO_SEEK)
            p->VideoTime = 3.5f;
    }
    INode* ObjectToNode(WorldObject object) override
    {
        // Searches the map by value, since it is keyed by node. An object that no test has tied to
        // a node gives null.
        for (auto& [node, o] : m_NodeObjects)
            if (o == object)
                return node;
        return nullptr;
    }
    // Pads the single value to four floats, so that parameters set by number and by pointer are
    // compared in the same form: 1 is stored as {1, 0, 0, 0}.
    void SetParam(int32_t number, float value) override { m_Params[number] = {value, 0, 0, 0}; }
    bool SetParamPointer(int32_t number, const void* value) override
    {
        const auto* f = static_cast<const float*>(value);
        // A null pointer is stored as an empty vector, which keeps "cleared" distinct from "never
        // set", where the key is absent. Otherwise four floats are read, so the caller must supply
        // that many.
        m_Params[number] = f != nullptr ? std::vector<float>{f[0], f[1], f[2], f[3]} : std::vector<float>{};
        return true;
    }

    struct Created
    {
        std::string name;
        Vector3 at;
        INode* node;
        uint32_t flags;
    };
    std::vector<Created> m_Created;
    std::map<uint32_t, IEffect*> m_Effects;
    std::vector<std::pair<WorldHandle, WorldLightParams>> m_LightChanges;
    std::vector<WorldProjectorParams> m_ProjectorChanges;
    std::map<int32_t, std::vector<float>> m_Params;
    // Filled by the tests with the addresses of their own local nodes, which are not owned here.
    std::map<INode*, WorldObject> m_NodeObjects;
    std::vector<IEffect*> m_Added;
};

class LevelScriptEffects : public test::ScriptHostTest
{
protected:
    // The level gets its world before the library is registered, and each test starts with one
    // object, 'CRT1', for scripts to look up.
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        world = new EffectWorld();
        level->m_World = world;
        level->RegisterScriptLibrary();
        crate = world->Add(StringToFourCC("CRT1"), 300, Vector3(1.0f, 2.0f, 3.0f));
    }
    // The order matters. Unregistering takes the script handles off the effects' listener lists,
    // so it comes while the world's effects are alive. The level then lets go of the world and is
    // destroyed before it, and the script host, whose Lua state the library used, goes last.
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        level->m_World = nullptr;
        level.reset();
        delete world;
        ScriptHostTest::TearDown();
    }
    // Writes a light userdata straight into the globals, past the library, so that a script can
    // hold a pointer the library never gave out. lua_settable pops both the name and the value,
    // leaving the stack as it was.
    void SetGlobal(const char* name, void* handle)
    {
        lua_pushstring(L(), name);
        lua_pushlightuserdata(L(), handle);
        lua_settable(L(), LUA_GLOBALSINDEX);
    }

    std::unique_ptr<Level> level = std::make_unique<Level>();
    EffectWorld* world = nullptr;
    WorldObject crate = 0;
};

TEST_F(LevelScriptEffects, EffectsAreMadeFoundAndSwitched)
{
    EXPECT_EQ(RunAndGet("e = Level.CreateEffect('FIRE', 4, 5, 6); g = type(e)"), "userdata");
    ASSERT_EQ(world->m_Created.size(), 1u);
    EXPECT_EQ(world->m_Created[0].at, Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(world->m_Created[0].flags, 2u);
    // On a world object's node, as the library handed it out; anything else is no node.
    INode crateNode;
    world->m_NodeObjects[&crateNode] = crate;
    SetGlobal("stray", &crateNode);
    test::LogLines log;
    RunAndGet("Level.CreateEffect('SMOK', stray)");
    EXPECT_EQ(world->m_Created.size(), 1u);
    EXPECT_TRUE(log.Contains("needs a scene node of the level"));
    // The node is the same address that was refused as "stray". What differs is that the script
    // now got it through GetWorldObjectNode.
    RunAndGet("Level.CreateEffect('SMOK', Level.GetWorldObjectNode(Level.FindWorldObject('CRT1')))");
    ASSERT_EQ(world->m_Created.size(), 2u);
    EXPECT_EQ(world->m_Created[1].node, &crateNode);

    IEffect* fire = world->m_Effects[StringToFourCC("FIRE")];
    // FindEffect has to return a value that Lua finds equal to the one CreateEffect gave, and nil
    // for an unknown identifier.
    EXPECT_EQ(RunAndGet("g = tostring(Level.FindEffect('FIRE') == e) .. tostring(Level.FindEffect('NONE'))"),
              "truenil");
    RunAndGet("Level.EnableEffect('FIRE', false)");
    EXPECT_NE(fire->m_Flags & EFFECT_FLAG_DISABLED, 0u);
    RunAndGet("Level.EnableEffect('FIRE', true)");
    EXPECT_EQ(fire->m_Flags & EFFECT_FLAG_DISABLED, 0u);
    // The effect's own handler gets the stack as the script passed it: the effect, the name and
    // the values.
    EXPECT_EQ(RunAndGet("g = tostring(Level.SetEffectParameter(e, 'size', 1, 2))"), "42");
    EXPECT_EQ(static_cast<ProbeEffect*>(fire)->m_Last, "size");
    EXPECT_EQ(static_cast<ProbeEffect*>(fire)->m_Args, 4);
    // Stopping only marks the effect as finished. It stays in the world's map, so it may still be
    // read on the next line.
    RunAndGet("Level.StopEffect(e)");
    EXPECT_TRUE(fire->IsFinished());
}

// The rain reads its values from the third place of the stack on: a level script's settings reach
// it, the numbers and a boolean alike.
TEST_F(LevelScriptEffects, TheRainTakesTheScriptsSettings)
{
    INode node;
    world->m_NodeObjects[&node] = crate;
    // With the effect in the first place and the name in the second, the three numbers of
    // 'Velocity' sit in places 3, 4 and 5.
    RunAndGet("r = Level.CreateEffect('RAIN', Level.GetWorldObjectNode(Level.FindWorldObject('CRT1'))) "
              "Level.SetEffectParameter(r, 'UseCamera', true) Level.SetEffectParameter(r, 'DropLimit', 8) "
              "Level.SetEffectParameter(r, 'Velocity', 2, -100, 3)");
    auto* rain = dynamic_cast<RainEffect*>(world->m_Effects[StringToFourCC("RAIN")]);
    ASSERT_NE(rain, nullptr);
    EXPECT_EQ(rain->m_Node, &node);
    EXPECT_TRUE(rain->m_UseCamera);
    EXPECT_EQ(rain->m_GroundEmitter.DropLimit, 8);
    EXPECT_EQ(rain->m_RainEmitter.Velocity, Vector3(2.0f, -100.0f, 3.0f));
    EXPECT_EQ(lua_gettop(L()), 0) << "the stack is left empty";
}

TEST_F(LevelScriptEffects, AHandleDiesWithItsEffect)
{
    RunAndGet("e = Level.CreateEffect('FIRE', 0, 0, 0)");
    // The world's address is valid memory but no effect, so StopEffect has to turn it down without
    // calling through it.
    SetGlobal("forged", world);
    // Frees the effect while the script's "e" still exists. The notice to listeners is the
    // handle's chance to learn that its effect is gone.
    world->Retire(StringToFourCC("FIRE"));
    // The freed effect is not touched (the address sanitizer would see it) and answers nothing.
    EXPECT_EQ(RunAndGet("Level.StopEffect(e); Level.StopEffect(forged); g = "
                        "tostring(Level.SetEffectParameter(e, 'size', 1))"),
              "nil");
    // A handle of another world's effect is none in this one.
    RunAndGet("e3 = Level.CreateEffect('SPRK', 0, 0, 0)");
    IEffect* spark = world->m_Effects[StringToFourCC("SPRK")];
    EffectWorld other;
    // Only the level's world pointer is swapped. The spark lives on in the first world, so its
    // state can be checked after the refused stop, and the same handle must work again once the
    // pointer is put back.
    level->m_World = &other;
    RunAndGet("Level.StopEffect(e3)");
    level->m_World = world;
    EXPECT_FALSE(spark->IsFinished());
    RunAndGet("Level.StopEffect(e3)");
    EXPECT_TRUE(spark->IsFinished());
    // The handles still held go with the library, and leave the effects' listener lists empty.
    RunAndGet("e2 = Level.CreateEffect('SMOK', 0, 0, 0)");
    IEffect* smoke = world->m_Effects[StringToFourCC("SMOK")];
    EXPECT_NE(smoke->m_Listeners.m_Head, nullptr);
    // TearDown unregisters once more after this, so a second call in a row has to be harmless.
    Level::UnregisterScriptLibrary();
    EXPECT_EQ(smoke->m_Listeners.m_Head, nullptr);
}

// A definition of effect class 2 whose effects note where they were placed.
class PlacedEffects : public EffectInterface
{
public:
    // Copies the placement into the effect, which is where the test reads it back. Without a
    // transform the effect keeps its default matrix.
    IEffect* CreateEffect(const Matrix4* transform, INode*) override
    {
        auto* e = new ProbeEffect();
        if (transform != nullptr)
            e->m_Transform = *transform;
        return e;
    }
    // Returns the position it was given: this definition takes no data of its own from the buffer.
    const uint8_t* Load(const uint8_t* data, const uint8_t*) override { return data; }
};

TEST_F(LevelScriptEffects, PlayedEffectsArePlacedAndTurned)
{
    // Made only if no server exists yet. It is declared before the effect manager below, so that
    // it is destroyed after it.
    std::unique_ptr<RootServer> root;
    if (g_opServerSingleton == nullptr)
        root = std::make_unique<RootServer>();
    // The inner parentheses cut the call to exactly one result. A function that returns nothing
    // then yields nil, where tostring without an argument would raise an error.
    EXPECT_EQ(RunAndGet("g = tostring((Level.PlayEffect('spark', 1, 2, 3)))"), "nil"); // no manager
    std::unique_ptr<EffectManager> own;
    if (g_sgEffectMgr == nullptr)
        own = std::make_unique<EffectManager>();
    // The creator must be in place before LoadEffect, because the data loaded below names effect
    // class 2 and the manager needs it to build the definition.
    ASSERT_TRUE(g_sgEffectMgr->SetCreator(
        2, [](uint32_t, void*) -> EffectInterface* { return new PlacedEffects(); }, nullptr));
    // After the two tags come the effect class, 2, matching the creator above, and the identifier
    // 'SPRK', by which the definition is removed at the end.
    const uint32_t words[4] = {EffectTag("VEFF"), EffectTag("V001"), 2, StringToFourCC("SPRK")};
    ASSERT_NE(g_sgEffectMgr->LoadEffect("spark", words, sizeof(words), "spark", -1), nullptr);
    struct Case
    {
        const char* call;
        Vector3 at, forward; // the placement's third row
    };
    const Case cases[] = {
        {"Level.PlayEffect('spark', 1, 2, 3)", {1, 2, 3}, {0, 0, 1}},
        {"Level.PlayEffect('spark', 1, 2, 3, 0, 0, 0)", {1, 2, 3}, {0, 0, 1}},
        {"Level.PlayEffect('spark', 4, 5, 6, 0, 90, 0)", {4, 5, 6}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(RunAndGet((std::string("g = tostring(") + c.call + ")").c_str()), "true") << c.call;
        // The distance of c from the start of the array is its index, so the third case, index 2,
        // expects three effects in the world. Each call must add exactly one.
        ASSERT_EQ(world->m_Added.size(), size_t(&c - cases) + 1) << c.call;
        const Matrix4& m = world->m_Added.back()->m_Transform;
        EXPECT_EQ(m.GetTranslation(), c.at) << c.call;
        const Vector3 row = m.GetRow(2);
        // Absolute values are compared, so the test fixes the axis but not the direction of the
        // turn: 90 as the second angle may bring the third row to x = 1 or x = -1.
        EXPECT_NEAR(std::fabs(row.x), std::fabs(c.forward.x), 1e-5f) << c.call;
        EXPECT_NEAR(std::fabs(row.z), std::fabs(c.forward.z), 1e-5f) << c.call;
    }
    EXPECT_EQ(RunAndGet("g = tostring((Level.PlayEffect('none', 1, 2, 3)))"), "nil");
    // The fixture's world does not delete added effects, so this loop must, and the list is
    // cleared so that no freed pointers stay in it.
    for (IEffect* e : world->m_Added)
        e->DeleteThis();
    world->m_Added.clear();
    // The manager may be shared with other tests, so the creator is taken out again. The
    // definition needs removing only from a shared manager, since one made here takes it along
    // when it is destroyed.
    g_sgEffectMgr->SetCreator(2, nullptr, nullptr);
    if (own == nullptr)
        g_sgEffectMgr->RemoveDefinitionByID(StringToFourCC("SPRK"));
}

TEST_F(LevelScriptEffects, ParticleClipsBelongToTheLevel)
{
    std::unique_ptr<EffectManager> own;
    if (g_sgEffectMgr == nullptr)
        own = std::make_unique<EffectManager>();
    // A shared manager may already hold clips, so counts and indices are taken relative to this
    // number.
    const int32_t before = g_sgEffectMgr->GetNumParticleClips();
    // Both clips have the same box but for the second upper bound: 2 for 'RAIN', which comes out
    // bounded, and -1000000 for 'SKY', which does not.
    RunAndGet(
        "Level.AddParticleClip('RAIN', -1, -2, -3, 1, 2, 3); Level.AddParticleClip('SKY', -1, -2, -3, 1, "
        "-1000000, 3)");
    ASSERT_EQ(g_sgEffectMgr->GetNumParticleClips(), before + 2);
    const EffectManager::ParticleClip& rain = g_sgEffectMgr->GetParticleClip(before);
    EXPECT_EQ(rain.Owner, level.get());
    EXPECT_EQ(rain.ID, StringToFourCC("RAIN"));
    EXPECT_FLOAT_EQ(rain.Max[2], 3.0f);
    EXPECT_EQ(rain.Bounded, 1);
    EXPECT_EQ(g_sgEffectMgr->GetParticleClip(before + 1).Bounded, 0);
    RunAndGet("Level.RemoveParticleClip('RAIN')");
    ASSERT_EQ(g_sgEffectMgr->GetNumParticleClips(), before + 1);
    // Removing 'RAIN' closes the gap, so 'SKY' is now found at the index that 'RAIN' had.
    EXPECT_EQ(g_sgEffectMgr->GetParticleClip(before).ID, StringToFourCC("SKY"));
    // Takes away what is left by owner, here 'SKY', so that a shared manager keeps no clip
    // pointing to a level about to be destroyed.
    g_sgEffectMgr->RemoveParticleClips(level.get());
}

TEST_F(LevelScriptEffects, LightsAndProjectors)
{
    using LP = WorldLightParams;
    struct LightCase
    {
        const char* call;
        uint32_t flags;
        // The expected On value: 3 for a light switched on, 2 for one switched off, and 0 when the
        // call does not touch the switch.
        uint32_t on;
        // For a colour, v0 is the red and w the alpha. For a blink, w is the last of the four
        // numbers, expected in Specular.w. The switch cases do not use them.
        float v0, w;
    };
    const LightCase lights[] = {
        {"Level.EnableLight('LMP1', true)", LP::LIR_ONOFF, 3, 0, 0},
        {"Level.EnableLight('LMP1', false)", LP::LIR_ONOFF, 2, 0, 0},
        {"Level.SetLightParam('LMP1', 'enabled', false)", LP::LIR_ONOFF, 2, 0, 0},
        {"Level.SetLightParam('LMP1', 'color', 0.5, 0.25, 1)", LP::LIR_DIFFUSE, 0, 0.5f, 0.25f},
        {"Level.SetLightParam('LMP1', 'blink', 2, 3, 4, 5)", LP::LIR_BLINK, 0, 0, 5},
    };
    for (const LightCase& c : lights)
    {
        // Cleared in each round, so the size check proves that this one call made exactly one
        // change.
        world->m_LightChanges.clear();
        RunAndGet(c.call);
        ASSERT_EQ(world->m_LightChanges.size(), 1u) << c.call;
        const LP& p = world->m_LightChanges[0].second;
        EXPECT_EQ(world->m_LightChanges[0].first, 9u) << c.call;
        EXPECT_EQ(p.Flags, c.flags) << c.call;
        EXPECT_EQ(p.On, c.on) << c.call;
        if (c.flags == LP::LIR_DIFFUSE)
        {
            EXPECT_FLOAT_EQ(p.Diffuse.x, c.v0) << c.call;
            EXPECT_FLOAT_EQ(p.Diffuse.w, c.w) << c.call; // the light's own alpha stays
        }
        if (c.flags == LP::LIR_BLINK)
        {
            EXPECT_FLOAT_EQ(p.Specular.w, c.w) << c.call;
        }
    }
    world->m_LightChanges.clear();
    m_Out.m_Texts.clear();
    RunAndGet("Level.SetLightParam('tv', 'blink', 1, 2, 3, 4); Level.SetLightParam('tv', 'video.pos', 2); "
              "Level.SetLightParam('tv', 'video.stop'); Level.SetLightParam('tv', 'enabled', true)");
    EXPECT_FALSE(m_Out.Has("ScriptError")); // each parameter has its own form
    // 'Color' with a capital is not taken for 'color', and 'NONE' matches neither a light nor a
    // projector, so neither call may reach UpdateLight.
    RunAndGet("Level.SetLightParam('LMP1', 'Color', 1, 1, 1); Level.EnableLight('NONE', true)");
    EXPECT_TRUE(world->m_LightChanges.empty()); // names are exact; no such light or projector

    using PP = WorldProjectorParams;
    struct ProjectorCase
    {
        const char* call;
        uint32_t mask;
        // Compared only when the mask is PRJ_VIDEO. In the other rows VIDEO_BIND merely fills the
        // place.
        int32_t command;
    };
    // The flag of 'video.play' chooses looping: false plays once through VIDEO_PLAY, true asks for
    // VIDEO_LOOP.
    const ProjectorCase projectors[] = {
        {"Level.EnableLight('tv', true)", PP::PRJ_ON, PP::VIDEO_BIND},
        {"Level.EnableLight('tv', false)", PP::PRJ_OFF, PP::VIDEO_BIND},
        {"Level.SetLightParam('tv', 'color', 1, 0, 0)", PP::PRJ_COLOR, PP::VIDEO_BIND},
        {"Level.SetLightParam('tv', 'blink', 1, 2, 3, 4)", PP::PRJ_BLINK, PP::VIDEO_BIND},
        {"Level.SetLightParam('tv', 'video.play', false)", PP::PRJ_VIDEO, PP::VIDEO_PLAY},
        {"Level.SetLightParam('tv', 'video.play', true)", PP::PRJ_VIDEO, PP::VIDEO_LOOP},
        {"Level.SetLightParam('tv', 'video.stop')", PP::PRJ_VIDEO, PP::VIDEO_STOP},
        {"Level.SetLightParam('tv', 'video.rewind')", PP::PRJ_VIDEO, PP::VIDEO_REWIND},
        {"Level.SetLightParam('tv', 'video.pos', 7.5)", PP::PRJ_VIDEO, PP::VIDEO_SEEK},
    };
    for (const ProjectorCase& c : projectors)
    {
        world->m_ProjectorChanges.clear();
        RunAndGet(c.call);
        ASSERT_EQ(world->m_ProjectorChanges.size(), 1u) << c.call;
        EXPECT_EQ(world->m_ProjectorChanges[0].Mask, c.mask) << c.call;
        if (c.mask == PP::PRJ_VIDEO)
        {
            EXPECT_EQ(world->m_ProjectorChanges[0].VideoCommand, c.command) << c.call;
        }
    }
    // Relies on 'video.pos' being the last row of the table, since the loop clears the list at the
    // start of each round. A new row has to go above it.
    EXPECT_FLOAT_EQ(world->m_ProjectorChanges[0].VideoTime, 7.5f);
    world->m_ProjectorChanges.clear();
    RunAndGet("Level.SetLightParam('tv', 'color', 1, 0, 0)");
    EXPECT_FLOAT_EQ(world->m_ProjectorChanges[0].Color.w, 0.75f); // its own alpha stays

    // The colour and the 3.5 are what GetProjectorParams of the test world fills in. A light's
    // colour cannot be read this way, so 'LMP1' gives nil, as does an unknown parameter name.
    EXPECT_EQ(
        RunAndGet("local r, gr, b = Level.GetLightParam('tv', 'color'); g = r .. ',' .. gr .. ',' .. b .. "
                  "',' .. tostring(Level.GetLightParam('tv', 'video.bind')) .. ',' .. "
                  "tostring(Level.GetLightParam('tv', 'video.play')) .. ',' .. "
                  "Level.GetLightParam('tv', 'video.pos') .. ',' .. "
                  "tostring((Level.GetLightParam('LMP1', 'color'))) .. ',' .. "
                  "tostring((Level.GetLightParam('tv', 'other')))"),
        "0.5,0.25,1,false,true,3.5,nil,nil");
}

TEST_F(LevelScriptEffects, PostFiltersTakeTheirNumbers)
{
    RunAndGet("Level.SetDOFPostFilter(1, 100, 200, 300)");
    // The first argument goes to parameter 6 as a single number; the three distances and the
    // strength go together to parameter 7.
    EXPECT_EQ(world->m_Params[6], (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(world->m_Params[7], (std::vector<float>{100, 200, 300, 1})); // full strength
    RunAndGet("Level.SetDOFPostFilter(2, 10, 20, 30, 0.5)");
    EXPECT_EQ(world->m_Params[7], (std::vector<float>{10, 20, 30, 0.5f}));
    // Erased so that the count below shows whether the call with 0 writes the distances again. It
    // must not.
    world->m_Params.erase(7);
    RunAndGet("Level.SetDOFPostFilter(0)");
    EXPECT_EQ(world->m_Params.count(7), 0u);

    // An amount of 0 leaves the switch as it is and still sets the blend.
    RunAndGet("Level.SetTablePostFilter(0)");
    EXPECT_EQ(world->m_Params.count(3), 0u);
    EXPECT_FLOAT_EQ(world->m_Params[5][0], 0.0f);
    // Any amount above 0 would not prove the difference as well as 0.5 does: the switch, parameter
    // 3, becomes 1, while the blend, parameter 5, keeps the amount itself.
    RunAndGet("Level.SetTablePostFilter(0.5, 1, 2)");
    EXPECT_FLOAT_EQ(world->m_Params[3][0], 1.0f);
    EXPECT_FLOAT_EQ(world->m_Params[5][0], 0.5f);
    m_Out.m_Texts.clear();
    RunAndGet("Level.SetTablePostFilter(1); Level.SetTablePostFilter(1, 2, 3); Level.SetTablePostFilter(1, "
              "2, 3, '')");
    EXPECT_FALSE(m_Out.Has("ScriptError"));
    // No texture name: the table goes and nothing else changes; a texture that cannot be had warns.
    world->m_Params.clear();
    RunAndGet("Level.SetTablePostFilter(0.7, 0, 0, '')");
    // at() throws if the parameter was never set. operator[] would insert an empty vector and let
    // this check pass for nothing.
    EXPECT_TRUE(world->m_Params.at(4).empty());
    EXPECT_EQ(world->m_Params.count(5), 0u);
    test::LogLines log;
    RunAndGet("Level.SetTablePostFilter(0.7, 0, 0, 'textures:none.dds')");
    EXPECT_TRUE(log.Contains("WARNING: Failed to find filter texture: textures:none.dds"));
    EXPECT_EQ(world->m_Params.count(5), 0u);
}

TEST_F(LevelScriptEffects, ACutSceneHandsItsCameraDistancesToTheWorld)
{
    // The script's name carries a leading '@', yet the camera is looked up as "cam1". Its numbers
    // should arrive as they do from SetDOFPostFilter: 1 in parameter 6, then 50, 150, 400 and 0.8
    // in parameter 7.
    RunAndGet("Level.AddCinematicCamera('@cam1', 1, 50, 150, 400, 0.8)");
    CinematicCamera* camera = level->FindCinematicCamera("cam1");
    ASSERT_NE(camera, nullptr);
    RunAndGet("c = Level.NewCutScene('intro', 0, 10)");
    ASSERT_EQ(level->m_CutScenes.Size(), 1);
    CutScene* scene = level->m_CutScenes[0];
    scene->Activate();
    ASSERT_TRUE(scene->SetCamera("cam1")); // the active cut-scene's camera sets the world's view
    EXPECT_EQ(world->m_Params[6][0], 1.0f);
    EXPECT_EQ(world->m_Params[7], (std::vector<float>{50, 150, 400, 0.8f}));
}

TEST_F(LevelScriptEffects, ACutSceneColoursAWorldLightOpaque)
{
    // Has to run before the script, which calls functions of the "CutScene" table.
    RegisterCutSceneScript();
    RunAndGet("c = Level.NewCutScene('intro', 0, 10); CutScene.SetLightColor(c, 'LMP1', 0.5, 0.25, 1); "
              "CutScene.SetLightColor(c, 'NONE', 1, 1, 1); CutScene.SetLightColor(nil, 'LMP1', 1, 1, 1)");
    // Three calls leave one change: the unknown light and the nil cut-scene are passed over.
    ASSERT_EQ(world->m_LightChanges.size(), 1u);
    EXPECT_EQ(world->m_LightChanges[0].first, WorldHandle(9));
    const WorldLightParams& p = world->m_LightChanges[0].second;
    EXPECT_EQ(p.Flags, uint32_t(WorldLightParams::LIR_DIFFUSE));
    // The alpha is 1 here, not the 0.25 that GetLightInfo reports. Level.SetLightParam keeps the
    // light's own alpha; the cut-scene call replaces it.
    EXPECT_EQ((std::vector<float>{p.Diffuse.x, p.Diffuse.y, p.Diffuse.z, p.Diffuse.w}),
              (std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f}));
}

TEST_F(LevelScriptEffects, ThePlayerIsKilledAndDropsWhatHeHolds)
{
    struct Case
    {
        const char* call;
        bool superman;
        float red, blue;
    };
    // The last two rows make the same call and differ only in cl_superman. The second leaves the
    // tint blue, so the third passes only if red is written anew.
    const Case cases[] = {
        {"Level.KillPlayer()", false, 1, 0},
        {"Level.KillPlayer(0, 0, 1)", false, 0, 1},
        {"Level.KillPlayer(0, 0, 1)", true, 1, 0}, // the tint stays red
    };
    RunAndGet("Level.KillPlayer()"); // no player: nothing
    EXPECT_EQ(level->m_ScreenTint[0], 0.0f);
    for (const Case& c : cases)
    {
        BaseCombatActor hero;
        // The actor lives on the stack of this round, so it must leave both m_Actors and m_Player
        // before the closing brace, or the level would keep a dangling pointer.
        level->m_Actors.AddTail(&hero);
        level->m_Player = &hero;
        cl_superman.SetBool(c.superman);
        const uint8_t health = hero.m_Health;
        RunAndGet(c.call);
        EXPECT_FLOAT_EQ(level->m_ScreenTint[0], c.red) << c.call;
        EXPECT_FLOAT_EQ(level->m_ScreenTint[2], c.blue) << c.call;
        // Either sign of the kill will do: health lost or the actor disabled. The test does not
        // fix which one a given call brings about.
        EXPECT_TRUE(hero.m_Health < health || hero.HasFlag(BaseActor::F_DISABLED)) << c.call;
        // The variable is global, so it is put back for the tests that follow.
        cl_superman.SetBool(false);
        level->m_Player = nullptr;
        level->m_Actors.Remove(&hero);
    }
    // Without an item in his hands there is nothing to drop, with or without a player.
    RunAndGet("Level.DropPlayerPickupItem('x', true, 0, 0, 0)");
}

TEST_F(LevelScriptEffects, HudFadeOutAndTheMessageTimer)
{
    RunAndGet("Level.SetHudFadeOut(2)");
    EXPECT_TRUE(hud::s_Fade.fadeOut);
    EXPECT_TRUE(hud::s_Fade.hold);
    EXPECT_EQ(hud::s_Fade.colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(hud::s_Fade.duration, 2.0f);
    // The colour is packed as alpha, red, green, blue with full alpha: 0, 255, 0 gives 0xFF00FF00.
    // Without colour arguments the fade is opaque black.
    RunAndGet("Level.SetHudFadeOut(1, 0, 255, 0)");
    EXPECT_EQ(hud::s_Fade.colour, 0xFF00FF00u);
    m_Out.m_Texts.clear();
    RunAndGet("Level.SetHudFadeOut()");
    EXPECT_TRUE(
        m_Out.Has("ScriptError: Function <level.SetHudFadeOut> has inproper arguments, expected <f>"));
    // The fade is shared state of the HUD and would otherwise last into later tests.
    hud::StopFade();

    constexpr uint32_t kTimerFlag = 1u << 11;
    test::LogLines log;
    RunAndGet("Level.StartMessageTimer('run', 30)");
    EXPECT_STREQ(level->m_MessageTimerText.Get(), "run");
    EXPECT_FLOAT_EQ(level->m_MessageTimerTime, 30.0f);
    EXPECT_NE(level->m_Flags & kTimerFlag, 0u);
    EXPECT_FALSE(log.Contains("WARNING"));
    // A time this close to zero switches the timer off: the flag goes, but the earlier text "run"
    // stays.
    RunAndGet("Level.StartMessageTimer('', 0.00001)");
    EXPECT_EQ(level->m_Flags & kTimerFlag, 0u);
    EXPECT_STREQ(level->m_MessageTimerText.Get(), "run");
    // A neutralised player gets no timer.
    BaseCombatActor hero;
    hero.m_Flags |= BaseActor::F_DISABLED;
    level->m_Actors.AddTail(&hero);
    level->m_Player = &hero;
    RunAndGet("Level.StartMessageTimer('late', 10)");
    EXPECT_EQ(level->m_Flags & kTimerFlag, 0u);
    // Unlinked by hand because the level outlives this local actor and is destroyed only in
    // TearDown.
    level->m_Player = nullptr;
    level->m_Actors.Remove(&hero);
}

TEST_F(LevelScriptEffects, TheTableHoldsAllItsFunctions)
{
    // Counts just the functions, so other values in the table do not matter. Adding or removing a
    // script function means changing the expected number.
    EXPECT_EQ(RunAndGet("n = 0; for k, v in pairs(Level) do if type(v) == 'function' then n = n + 1 end end; "
                        "g = tostring(n)"),
              "179");
    // The "Level" table itself must survive this, since the next script still walks it with pairs;
    // only its functions go.
    Level::UnregisterScriptLibrary();
    EXPECT_EQ(RunAndGet("n = 0; for k, v in pairs(Level) do if type(v) == 'function' then n = n + 1 end end; "
                        "g = tostring(n)"),
              "0");
    // Puts the library back, so that TearDown finds it registered as after any other test.
    level->RegisterScriptLibrary();
}

} // namespace
} // namespace Vesk::kavrel
