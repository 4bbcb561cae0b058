// Bullets of combat characters, traced along a line of obstacles that a scripted trace service
// lays out at fixed distances (characters, walls, panes, lamps): passes through bodies and the
// once-per-character rule, bullet kinds, the fall-off past the effective distance, nations, dead
// bodies, glass, lamps, decals, the AI's reports and the player's statistics; and the weapon's
// trigger handing its shot to the owner.
#include "AI/tests/AI_TestManager.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BulletTypes.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Rand.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldModel.h"
#include "UI/ConVar.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace Vesk::kavrel
{
extern ConVar g_decaltime;
extern ConVar bullet_p;

namespace
{

constexpr uint32_t C(const char (&s)[5])
{
    return ActorCode(s[0], s[1], s[2], s[3]);
}

constexpr uint32_t kGerman = 0x20000;
constexpr uint32_t kBritish = 0x30000;
constexpr uint32_t kSoldier = 1;

// One thing on the line of fire, at its distance from the origin along +x.
struct Obstacle
{
    float at;
    INode* node = nullptr;                          // a character or item
    const SurfaceDesc::Material* surface = nullptr; // world geometry
    uint32_t flags = 0;                             // trace hit flags
    uintptr_t object = 0;                           // world object
    uint32_t part = C("TORS");
};

// The model the trace names for a world object: not the object's handle, as in the world, so
// that a shot must ask the world for the handle.
TWorldModel* ModelOf(uintptr_t object)
{
    return object != 0 ? reinterpret_cast<TWorldModel*>(object * 16) : nullptr;
}

// Answers each ray with the nearest obstacle in front of its start that the ignore list leaves.
class LineTrace : public ITraceCollision
{
public:
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                  TraceResult& result, const TraceFilter*, INode* const* ignore) override
    {
        ++traces;
        masks.push_back(mask);
        const Obstacle* best = nullptr;
        for (const Obstacle& o : line)
        {
            if (o.at < start.x - 1e-4f || o.at - start.x > length)
                continue;
            bool skipped = false;
            for (INode* const* i = ignore; i != nullptr && *i != nullptr; ++i)
                skipped = skipped || (o.node != nullptr && *i == o.node);
            if (!skipped && (best == nullptr || o.at < best->at))
                best = &o;
        }
        result.HitNode = nullptr;
        result.Surface = nullptr;
        if (best == nullptr)
            return false;
        lastHit = best->at;
        result.Position = start + direction * (best->at - start.x);
        result.HitNode = best->node;
        result.Surface = best->surface;
        result.HitFlags = best->flags;
        result.HitObject = ModelOf(best->object);
        result.Part = int32_t(best->part);
        if (result.Normal != nullptr)
            *result.Normal = Vector3(-1.0f, 0.0f, 0.0f);
        return true;
    }
    std::vector<Obstacle> line;
    std::vector<int32_t> masks;
    int traces = 0;
    float lastHit = -1.0f;
};

// A world of the line trace that records what shots do to its objects.
class ShotWorld : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    // The trace hands out the model it hit; its handle is the obstacle's object.
    WorldObject NodeToObject(INode* node) override
    {
        for (const Obstacle& o : trace.line)
            if (o.object != 0 && static_cast<INode*>(ModelOf(o.object)) == node)
                return o.object;
        return VESK_INVALID_PTR;
    }
    uint32_t GetObjectTag(WorldObject o) override { return tags[o]; }
    void SetObjectTag(WorldObject o, uint32_t v) override { tags[o] = v; }
    void SetObjectOption(WorldObject o, int32_t option, int32_t value) override
    {
        options[o][option] = value;
    }
    bool QueryObjectState(WorldObject o, int32_t option, uint32_t*) override
    {
        return option == 2 && options[o].count(2) == 0 ? lampsOn : options[o][option] != 0;
    }
    int32_t AdvanceObjectTimer(WorldObject o, float damage, const Vector3*) override
    {
        damages[o] += damage;
        return int32_t(breaks[o]);
    }
    int32_t CreateDecal(const WorldDecalParams* params, INode*) override
    {
        decals.push_back(*params);
        return int32_t(decals.size());
    }
    IEffect* CreateEffect(const char* name, const Matrix4*, INode*, uint32_t, const void*) override
    {
        effects.push_back(name);
        return nullptr;
    }
    LineTrace trace;
    std::map<WorldObject, uint32_t> tags;
    std::map<WorldObject, std::map<int32_t, int32_t>> options;
    std::map<WorldObject, float> damages;
    std::map<WorldObject, uint32_t> breaks;
    std::vector<WorldDecalParams> decals;
    std::vector<std::string> effects;
    bool lampsOn = true;
};

// A character that keeps the blows it takes; a blow can kill it.
class Target : public BaseCombatActor
{
public:
    struct Blow
    {
        uint32_t part, kind;
        float amount, force;
        int32_t flags;
    };
    bool Damage(uint32_t hitPart, uint32_t kind, float amount, float impulseScale, const Vector3*,
                const Vector3*, int32_t hitFlags) override
    {
        blows.push_back({hitPart, kind, amount, impulseScale, hitFlags});
        if (killedByBlow)
            m_Flags |= F_DEAD | F_DISABLED;
        return true;
    }
    std::vector<Blow> blows;
    bool killedByBlow = false;
};

class RecordingAI : public ai::testkit::TestManager
{
public:
    bool PostMessage(uint32_t id, BaseEntity* entity, const void* payload) override
    {
        Vector3 end(0.0f, 0.0f, 0.0f);
        if (id == ai::MSG_BULLET_EFFECT && payload != nullptr)
            end = static_cast<const ai::BulletEffectInfo*>(payload)->end;
        posted.push_back({id, entity, end});
        return true;
    }
    void AddSoundEvent(const Vector3&, float radius, uint32_t type) override
    {
        noises.push_back({radius, type});
    }
    void AddSoundEventEx(const Vector3&, float radius, uint32_t type, const void*) override
    {
        noises.push_back({radius, type});
    }
    struct Post
    {
        uint32_t id;
        BaseEntity* entity;
        Vector3 end;
    };
    std::vector<Post> posted;
    std::vector<std::pair<float, uint32_t>> noises;
};

class Shots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Level.Initialize();
        m_Level.m_World = &m_World;
        m_Level.m_AI = &m_AI;
        m_Shooter = Add(kBritish | kSoldier);
        m_Rifle.m_MaxFireDistance = 1000.0f;
        m_Rifle.m_EffectiveFireDist = 1000.0f;
        m_Rifle.m_HealthDamage = 40.0f;
        m_Rifle.m_PenetrationCount = 3;
        m_Rifle.m_PenetrationPower = 1.0f;
        m_Rifle.m_LoudnessRadius = 450;
        m_Rifle.m_Class = BaseCombatWeaponTemplate::CLASS_RIFLE;
        m_Concrete.m_SurfaceType = 7;
        m_Concrete.m_BulletHitDecal = "bullet_hole";
        m_Glass.m_SurfaceType = 12;
        g_decaltime.SetFloat(15.0f);
        bullet_p.SetFloat(1.0f);
    }
    void TearDown() override
    {
        m_Level.m_Player = nullptr;
        while (ListStruct* l = m_Level.m_Actors.BeginIt)
            m_Level.m_Actors.Remove(l);
        m_Level.m_World = nullptr;
        m_Level.m_AI = nullptr;
    }
    // A character of the level whose template has the type word.
    Target* Add(uint32_t typeWord)
    {
        m_Templates.push_back(std::make_unique<BaseActorTemplate>());
        m_Templates.back()->m_TypeWord = typeWord;
        m_Actors.push_back(std::make_unique<Target>());
        Target* a = m_Actors.back().get();
        a->m_Template = m_Templates.back().get();
        a->m_Level = &m_Level;
        a->GetModelNode().m_TypeMask = 4;
        m_Level.m_Actors.AddTail(a);
        return a;
    }
    void Body(Target* t, float at, uint32_t part = C("TORS"))
    {
        Obstacle o{at};
        o.node = &t->GetModelNode();
        o.part = part;
        m_World.trace.line.push_back(o);
    }
    void Wall(float at, const SurfaceDesc::Material* surface, uint32_t flags = 0, uintptr_t object = 0)
    {
        Obstacle o{at};
        o.surface = surface;
        o.flags = flags;
        o.object = object;
        m_World.trace.line.push_back(o);
    }
    void Fire(const char* bullet, const BaseCombatWeaponTemplate* weapon = nullptr)
    {
        m_Shooter->m_FireOrigin = Vector3(0.0f, 0.0f, 0.0f);
        m_Shooter->m_FireDirection = Vector3(1.0f, 0.0f, 0.0f);
        m_Shooter->FireBullet(0.0f, FindBulletType(bullet), weapon != nullptr ? weapon : &m_Rifle);
    }
    uint32_t Stat(int32_t i) const { return m_Level.m_Statistics.values[i]; }

    Level m_Level;
    ShotWorld m_World;
    RecordingAI m_AI;
    std::vector<std::unique_ptr<BaseActorTemplate>> m_Templates;
    std::vector<std::unique_ptr<Target>> m_Actors;
    Target* m_Shooter = nullptr;
    BaseCombatWeaponTemplate m_Rifle;
    SurfaceDesc::Material m_Concrete;
    SurfaceDesc::Material m_Glass;
};

TEST_F(Shots, BodiesAreHurtOnceAndPassedWhileThePassDistanceReachesThem)
{
    // Each case: the bullet, the distances of two characters (a wall stands at 40), the blows each
    // takes, and whether the wall is reached.
    struct Case
    {
        const char* bullet;
        float first, second;
        size_t blowsFirst, blowsSecond;
        bool wallReached;
    } cases[] = {
        {"7.62mm", 15.0f, 16.0f, 1, 1, false}, // 20 >= 15 passes; 15 < 16 stops
        {"7.62mm", 5.0f, 10.0f, 1, 1, true},   // 20, then 15, both reached; the third trace meets the wall
        {"7.62mm", 21.0f, 30.0f, 1, 0, false}, // beyond the pass distance: stops in the first
        {"9mm", 5.0f, 6.0f, 1, 0, false},      // no pass distance
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.bullet) + " at " + std::to_string(c.first));
        m_World.trace.line.clear();
        m_World.trace.masks.clear();
        m_World.trace.lastHit = -1.0f;
        Target* a = Add(kGerman | kSoldier);
        Target* b = Add(kGerman | kSoldier);
        Body(a, c.first);
        Body(b, c.second);
        Wall(40.0f, &m_Concrete);
        Fire(c.bullet);
        EXPECT_EQ(a->blows.size(), c.blowsFirst);
        EXPECT_EQ(b->blows.size(), c.blowsSecond);
        EXPECT_EQ(m_World.trace.lastHit == 40.0f, c.wallReached);
        for (int32_t mask : m_World.trace.masks)
            EXPECT_EQ(mask, 0x4700F);
    }
}

TEST_F(Shots, ABulletThroughABodyDoesNotMeetItAgain)
{
    // One character at 15 and nothing behind him: a trace that met him again would hurt him three
    // times (three penetrations); the bullet leaves him out and flies on into the wall.
    Target* a = Add(kGerman | kSoldier);
    Body(a, 15.0f);
    Wall(60.0f, &m_Concrete);
    Fire("7.62mm");
    ASSERT_EQ(a->blows.size(), 1u);
    EXPECT_EQ(a->blows[0].kind, 2u);
    EXPECT_FLOAT_EQ(a->blows[0].amount, 40.0f);
    EXPECT_FLOAT_EQ(a->blows[0].force, 1500.0f); // neither the player nor an AI weapon user
    EXPECT_EQ(m_World.trace.traces, 2);
    EXPECT_FLOAT_EQ(m_World.trace.lastHit, 60.0f);
    // The shooter is out of the traces while the shot runs and back afterwards.
    EXPECT_EQ(m_Shooter->GetModelNode().m_TypeMask, 4u);
}

TEST_F(Shots, NationsDecideWhoIsHurtAndTheSameNationIsPassedUnhurt)
{
    struct Case
    {
        uint32_t target;
        size_t blows;
    } cases[] = {
        {kBritish | kSoldier, 0}, // same nation, a soldier
        {kBritish | 0, 1},        // same nation, a civilian
        {kGerman | kSoldier, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        Target* t = Add(c.target);
        Target* behind = Add(kGerman | kSoldier);
        m_World.trace.line.clear();
        Body(t, 10.0f);
        Body(behind, 12.0f);
        Fire("7.62mm");
        EXPECT_EQ(t->blows.size(), c.blows);
        EXPECT_EQ(behind->blows.size(), 1u); // passed through either way
    }
}

TEST_F(Shots, ThePlayersShotsCountHitsHeadsKillsAndNotDeadBodies)
{
    m_Level.m_Player = m_Shooter;
    Target* live = Add(kGerman | kSoldier);
    live->killedByBlow = true;
    Body(live, 10.0f, C("HEAD"));
    bullet_p.SetFloat(2.0f);
    Fire("9mm");
    ASSERT_EQ(live->blows.size(), 1u);
    EXPECT_FLOAT_EQ(live->blows[0].amount, 80.0f); // "bullet_p" doubles the player's damage
    EXPECT_FLOAT_EQ(live->blows[0].force, 3000.0f);
    EXPECT_EQ(live->blows[0].flags, 0x10);
    EXPECT_EQ(Stat(5), 1u);  // fired
    EXPECT_EQ(Stat(6), 1u);  // hit
    EXPECT_EQ(Stat(7), 1u);  // head
    EXPECT_EQ(Stat(13), 1u); // killed with another weapon, in the player's own outfit

    // Now dead: hurt again with kind 2, but the shot is not counted.
    Fire("9mm");
    ASSERT_EQ(live->blows.size(), 2u);
    EXPECT_EQ(live->blows[1].kind, 2u);
    EXPECT_FLOAT_EQ(live->blows[1].force, 1500.0f);
    EXPECT_EQ(Stat(5), 1u);
    EXPECT_EQ(Stat(6), 1u);

    // The player's shots are reported to the AI where they end, once each; his shot's noise is the
    // plain report of kind 4.
    int reports = 0;
    for (const auto& p : m_AI.posted)
        reports += p.id == ai::MSG_BULLET_EFFECT ? 1 : 0;
    EXPECT_EQ(reports, 1); // the uncounted shot at the dead body reports nothing
    ASSERT_FALSE(m_AI.noises.empty());
    EXPECT_EQ(m_AI.noises[0], std::make_pair(450.0f, 4u));
}

TEST_F(Shots, ThePlayersShotStopsAtACharacterHisTemplateShieldsAndIsHeardFromRadiusOne)
{
    m_Level.m_Player = m_Shooter;
    Target* shielded = Add(kGerman | kSoldier);
    m_Templates.back()->m_Flags |= BaseActorTemplate::AF_NO_PLAYER_KILL;
    Target* behind = Add(kGerman | kSoldier);
    Body(shielded, 10.0f);
    Body(behind, 12.0f);
    Fire("7.62mm");
    EXPECT_TRUE(shielded->blows.empty());
    EXPECT_TRUE(behind->blows.empty()) << "the shot ends at him";
    // Another shooter's bullet hurts him.
    m_Level.m_Player = nullptr;
    Fire("7.62mm");
    EXPECT_EQ(shielded->blows.size(), 1u);

    // The noise of the shot: a loudness of 1 is heard, 0 is not.
    for (auto [loudness, heard] : {std::pair{1, true}, std::pair{0, false}})
    {
        m_AI.noises.clear();
        m_Rifle.m_LoudnessRadius = loudness;
        Fire("9mm");
        EXPECT_EQ(!m_AI.noises.empty(), heard) << loudness;
    }
}

TEST_F(Shots, APaneSpendsTheRangeItTakes)
{
    // Range 10: a pane at 5 leaves 4.99 for the rest, so a body at 12 is out of reach; without the
    // pane the bullet would have been stopped short of it by the range anyway.
    m_Rifle.m_MaxFireDistance = 10.0f;
    const uintptr_t pane = 0x1000;
    m_World.tags[pane] = C("GLAS");
    Target* t = Add(kGerman | kSoldier);
    Wall(5.0f, &m_Glass, 0x8, pane);
    Body(t, 12.0f);
    Fire("9mm");
    EXPECT_TRUE(t->blows.empty());
    // In reach of what is left.
    m_World.trace.line.clear();
    m_World.tags[pane] = C("GLAS");
    Target* near = Add(kGerman | kSoldier);
    Wall(5.0f, &m_Glass, 0x8, pane);
    Body(near, 9.9f);
    Fire("9mm");
    EXPECT_EQ(near->blows.size(), 1u);
}

TEST_F(Shots, ADartIsHandedToTheAIInsteadOfHurting)
{
    m_Level.m_Player = m_Shooter;
    Target* t = Add(kGerman | kSoldier);
    Body(t, 10.0f);
    Fire("dart");
    EXPECT_TRUE(t->blows.empty());
    ASSERT_FALSE(m_AI.posted.empty());
    EXPECT_EQ(m_AI.posted[0].id, uint32_t(ai::MSG_RECEIVE_DART));
    EXPECT_EQ(m_AI.posted[0].entity, t);
    EXPECT_EQ(m_AI.posted.size(), 1u); // it counts as reported
    // Shot by a guard the dart hurts with kind 8 and the dart's flags.
    m_Level.m_Player = nullptr;
    Fire("dart");
    ASSERT_EQ(t->blows.size(), 1u);
    EXPECT_EQ(t->blows[0].kind, 8u);
    EXPECT_EQ(t->blows[0].flags, 167);
}

TEST_F(Shots, PastTheEffectiveDistanceTheHitChanceFallsOff)
{
    m_Rifle.m_EffectiveFireDist = 50.0f;
    m_Rifle.m_MaxFireDistance = 100.0f;
    m_Rifle.m_PenetrationCount = 1;
    Target* atEffective = Add(kGerman | kSoldier);
    Body(atEffective, 50.0f);
    SeedRand(7);
    for (int i = 0; i < 200; ++i)
        Fire("9mm");
    EXPECT_EQ(atEffective->blows.size(), 200u); // at the effective distance the hit is certain

    m_World.trace.line.clear();
    Target* atMax = Add(kGerman | kSoldier);
    Body(atMax, 99.999f); // h = 1: e^-2, about 0.135
    const int shots = 4000;
    for (int i = 0; i < shots; ++i)
        Fire("9mm");
    const double share = double(atMax->blows.size()) / shots;
    EXPECT_NEAR(share, std::exp(-2.0), 0.03);
}

TEST_F(Shots, PanesBreakAndLetTheBulletThroughLampsGoOut)
{
    m_Level.m_Player = m_Shooter;
    const uintptr_t pane = 0x1000, lamp = 0x2000;
    m_World.tags[pane] = C("GLAS");
    m_World.tags[lamp] = C("LAMP");
    Target* t = Add(kGerman | kSoldier);
    Wall(5.0f, &m_Glass, 0x8, pane);
    Body(t, 10.0f);
    Fire("9mm");
    EXPECT_EQ(t->blows.size(), 1u);         // through the pane
    EXPECT_EQ(m_World.options[pane][3], 1); // taken out of view
    EXPECT_EQ(m_World.options[pane][5], 1);
    EXPECT_TRUE(m_World.decals.empty()); // no mark on a pane that went
    bool heard = false;
    for (const auto& n : m_AI.noises)
        heard = heard || n == std::make_pair(100.0f, 8u);
    EXPECT_TRUE(heard);

    m_World.trace.line.clear();
    Wall(20.0f, &m_Concrete, 0x8, lamp);
    Fire("9mm");
    EXPECT_EQ(m_World.options[lamp][2], 0); // switched off
    EXPECT_EQ(m_World.tags[lamp], 0u);
    ASSERT_EQ(m_World.effects.size(), 1u);
    EXPECT_EQ(m_World.effects[0], "SPRK");
    EXPECT_TRUE(m_World.decals.empty());

    // A dart does not pass a pane.
    m_World.trace.line.clear();
    m_World.tags[pane] = C("GLAS");
    Target* behind = Add(kGerman | kSoldier);
    Wall(5.0f, &m_Concrete, 0x8, pane);
    Body(behind, 10.0f);
    Fire("dart");
    EXPECT_TRUE(behind->blows.empty());
    EXPECT_EQ(m_AI.posted.back().id, uint32_t(ai::MSG_BULLET_EFFECT));
}

TEST_F(Shots, WallsTakeDecalsShootThroughFacesAndPenetrableWallsLetTheBulletOn)
{
    m_Level.m_Player = m_Shooter;
    Wall(30.0f, &m_Concrete);
    Fire("9mm");
    ASSERT_EQ(m_World.decals.size(), 1u);
    EXPECT_EQ(m_World.decals[0].Flags, 0xC90001u);
    EXPECT_FLOAT_EQ(m_World.decals[0].Lifetime, 15.0f);
    EXPECT_FLOAT_EQ(m_World.decals[0].Position.x, 30.0f);
    EXPECT_FLOAT_EQ(m_World.decals[0].PlaneValue, 0.05f);
    ASSERT_EQ(m_AI.posted.size(), 1u);
    EXPECT_FLOAT_EQ(m_AI.posted[0].end.x, 30.0f);

    g_decaltime.SetFloat(0.0f);
    Fire("9mm");
    EXPECT_EQ(m_World.decals.size(), 1u); // no decals at 0

    // A shoot-through face costs no penetration; a thin wall the bullet's budget beats is passed
    // while penetrations are left.
    g_decaltime.SetFloat(15.0f);
    SurfaceDesc::Material grate;
    grate.m_Flags = SurfaceDesc::SURFACE_SHOOT_THROUGH;
    SurfaceDesc::Material plank;
    plank.m_PenetrationPower = 0.5f;
    plank.m_PenetrationDistance = 100.0f;
    plank.m_PenetrationScale = 0.5f;
    m_World.trace.line.clear();
    m_World.decals.clear();
    Target* t = Add(kGerman | kSoldier);
    Wall(5.0f, &grate);
    Wall(8.0f, &plank);
    Body(t, 12.0f);
    m_Rifle.m_PenetrationCount = 2;
    Fire("7.62mm"); // budget 1.0 x 1.0 beats the plank's 0.5
    EXPECT_EQ(t->blows.size(), 1u);
    // The 9mm's budget is 0: the plank stops it.
    Target* u = Add(kGerman | kSoldier);
    m_World.trace.line.clear();
    Wall(8.0f, &plank);
    Body(u, 12.0f);
    Fire("9mm");
    EXPECT_TRUE(u->blows.empty());
}

TEST_F(Shots, AWeaponsTriggerHandsTheShotToItsOwner)
{
    Target* t = Add(kGerman | kSoldier);
    Body(t, 10.0f);
    BaseCombatWeapon pistol;
    BaseCombatWeaponTemplate tmpl;
    tmpl.m_HealthDamage = 25.0f;
    pistol.m_Template = &tmpl;
    pistol.m_ActorOwner = m_Shooter;
    pistol.m_Cartridges = 2;
    pistol.m_BulletType = FindBulletType("9mm");
    m_Shooter->m_FireOrigin = Vector3(0.0f, 0.0f, 0.0f);
    m_Shooter->m_FireDirection = Vector3(1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(pistol.UpdateFire(BaseCombatWeapon::FIRE_PRESS, 0.0f));
    ASSERT_EQ(t->blows.size(), 1u);
    EXPECT_FLOAT_EQ(t->blows[0].amount, 25.0f);
    EXPECT_EQ(pistol.GetCount(), 1);
    pistol.m_ActorOwner = nullptr;
    pistol.m_Template = nullptr;
}

TEST_F(Shots, NothingIsTracedWithoutABulletTypeOrAWorld)
{
    Target* t = Add(kGerman | kSoldier);
    Body(t, 10.0f);
    m_Shooter->FireBullet(0.0f, nullptr, &m_Rifle);
    EXPECT_EQ(m_World.trace.traces, 0);
    m_Level.m_World = nullptr;
    Fire("9mm");
    EXPECT_EQ(m_World.trace.traces, 0);
    EXPECT_TRUE(t->blows.empty());
}

} // namespace
} // namespace Vesk::kavrel
