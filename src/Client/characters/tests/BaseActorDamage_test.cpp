// Characters hurt, knocked out and killed: the damage table by kind and hit part, health kept in
// 0..255, blood decal series, the AI's messages (seen by a recording AI manager), and the physics
// messages of a ragdoll and a move controller, queued from any thread and handled in the update;
// the world's contacts that the level hands a character's ragdoll.
#include "AI/manager/AI_Manager.h"
#include "AI/tests/AI_TestManager.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/tests/AIActorDouble.h"
#include "Client/tests/StubRagdoll.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/TWorldCollisionRecords.h"
#include "TerrainWorld/TWorldDecals.h"
#include "UI/ConVar.h"
#include "World/INodeRagdollController.h"
#include "World/SimpleWorld.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace Vesk::kavrel
{
extern ConVar g_maxblood;
extern ConVar g_bloodtime;

namespace
{

constexpr uint32_t C(const char (&s)[5])
{
    return ActorCode(s[0], s[1], s[2], s[3]);
}

// What the AI hears of the characters.
class RecordingAI : public ai::testkit::TestManager
{
public:
    struct Posted
    {
        uint32_t id;
        BaseEntity* entity;
        Vector3 direction;
        uint32_t part;
    };
    struct Noise
    {
        Vector3 at;
        float radius;
        uint32_t kind;
    };
    bool PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload) override
    {
        Posted p{msgId, entity, {}, 0};
        if (msgId == 33 && payload != nullptr)
        {
            const auto* info = static_cast<const ai::RecieveDamageInfo*>(payload);
            p.direction = info->damage;
            p.part = info->kind4cc;
        }
        posted.push_back(p);
        return true;
    }
    void AddSoundEvent(const Vector3& position, float radius, uint32_t type) override
    {
        noises.push_back({position, radius, type});
    }
    void AddSoundEventEx(const Vector3& position, float radius, uint32_t type, const void* info) override
    {
        noises.push_back({position, radius, type});
        if (info != nullptr)
            infos.push_back(*static_cast<const ai::SoundEventInfo*>(info));
    }
    int Count(uint32_t id) const
    {
        int n = 0;
        for (const Posted& p : posted)
            n += p.id == id ? 1 : 0;
        return n;
    }
    std::vector<Posted> posted;
    std::vector<Noise> noises;
    std::vector<ai::SoundEventInfo> infos;
};

// A world that counts the decals asked of it; placements along a direction can be made to fail.
class DecalWorld : public SimpleWorld
{
public:
    int32_t CreateDecal(const WorldDecalParams* params, INode*) override
    {
        decals.push_back(*params);
        if (failDirected && params->Flags == 0x1C0001)
            return -1;
        return int32_t(decals.size());
    }
    std::vector<WorldDecalParams> decals;
    bool failDirected = false;
};

using test::StubRagdoll;

struct Listener : IActorListener
{
    std::vector<std::pair<uint32_t, float>> messages;
    void OnActorEvent(uint32_t message, BaseActor*, uintptr_t param) override
    {
        messages.push_back(
            {message, message == ACTOR_MSG_LANDED ? *reinterpret_cast<const float*>(param) : 0.0f});
    }
};

class Damage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Level.Initialize();
        m_Level.m_AI = &m_AI;
        m_Template.SetName("Guard");
        m_Actor = new BaseCombatActor();
        m_Actor->m_Level = &m_Level;
        m_Actor->m_Template = &m_Template;
        m_Actor->SetName("guard");
        m_Actor->m_EventListener = &m_Listener;
    }
    void TearDown() override
    {
        // The stand-in textures are not the template's to release.
        m_Template.m_Blood.m_Textures[0] = nullptr;
        m_Template.m_Blood.m_NumTextures = 0;
        m_Actor->m_Ragdoll = nullptr;
        m_Actor->GetModelNode().m_World = nullptr;
        m_Actor->DeleteThis();
        m_Level.m_AI = nullptr;
    }
    // A ragdoll as if the actor had fallen: its root at the height.
    void GiveRagdoll(float rootHeight)
    {
        m_Ragdoll.SetRoot(Vector3(0.0f, rootHeight, 0.0f));
        m_Actor->m_Ragdoll = &m_Ragdoll;
    }
    void Impact(float squaredSpeed)
    {
        RagdollCollisionEvent e{squaredSpeed, Vector3(1.0f, 2.0f, 3.0f)};
        m_Actor->OnMessage(BaseActor::MSG_RAGDOLL_COLLISION, &e, 0);
        m_Actor->UpdateRagdollState();
    }

    Level m_Level;
    RecordingAI m_AI;
    BaseActorTemplate m_Template;
    BaseCombatActor* m_Actor = nullptr;
    StubRagdoll m_Ragdoll;
    Listener m_Listener;
};

TEST_F(Damage, TheTableByKindAndPart)
{
    // r = 1 gives each range's top; health 200 unless said.
    struct Case
    {
        uint32_t part, kind;
        float amount;
        int32_t health, flags;
        float r, expect;
    } cases[] = {
        {C("HEAD"), 2, 0.0f, 200, 0, 0.0f, 100000.0f},
        {C("NECK"), 2, 0.0f, 200, 0, 0.0f, 100000.0f},
        {C("LHIP"), 2, 0.0f, 200, 0, 1.0f, 100.0f},
        {C("RHIP"), 2, 0.0f, 200, 0x8, 1.0f, 192.0f},
        {C("LCLF"), 2, 0.0f, 200, 0, 1.0f, 110.0f},
        {C("RFOT"), 2, 0.0f, 200, 0, 0.0f, 64.0f},
        {C("LHND"), 2, 0.0f, 200, 0, 1.0f, 50.0f},
        {C("LUAR"), 2, 0.0f, 200, 0, 0.0f, 150.0f},
        {C("RUAR"), 2, 0.0f, 200, 0x8, 0.0f, 10000.0f},
        {C("TORS"), 2, 0.0f, 200, 0, 1.0f, 292.0f},
        {C("XXXX"), 2, 0.0f, 200, 0x8, 0.0f, 10000.0f},
        {C("TORS"), 3, 0.0f, 65, 0x40, 0.0f, 128.0f},
        {C("TORS"), 3, 0.0f, 64, 0x40, 0.0f, 10000.0f},
        {C("TORS"), 3, 0.34f, 200, 0, 1.0f, 384.0f},
        {C("TORS"), 3, 0.35f, 200, 0, 1.0f, 10000.0f},
        {C("LHND"), 4, 0.0f, 200, 0, 0.0f, 10.0f},
        {C("RFOT"), 4, 0.0f, 5, 0, 1.0f, 2.0f}, // never the last three points
        {C("RFOT"), 4, 0.0f, 2, 0, 1.0f, 0.0f},
        {C("TORS"), 4, 0.0f, 5, 0, 0.0f, 100000.0f}, // the torso takes them
        {C("LHIP"), 4, 0.0f, 200, 0, 0.0f, 220.0f},
        {C("HEAD"), 0, 0.5f, 200, 0, 0.0f, 128.0f},
        {C("HEAD"), 9, 2.0f, 200, 0, 0.0f, 512.0f},
        {C("HEAD"), 1, 5.0f, 200, 0, 1.0f, 0.0f},
        {C("HEAD"), 12, 5.0f, 200, 0, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(BaseActor::TableDamage(c.part, c.kind, c.amount, c.health, c.flags, c.r), c.expect)
            << std::hex << c.part << std::dec << " kind " << c.kind << " health " << c.health;
}

TEST_F(Damage, HealthIsClampedAndTheResultSaysWhoWasDisabled)
{
    // A hand blow takes 10 x "DamageMul"; a foot blow leaves a 5-health actor 3; a huge multiplier
    // takes everything without wrapping the 8-bit health.
    m_Template.m_DamageMul = 1.0f;
    EXPECT_FALSE(m_Actor->Damage(C("LHND"), 4, 0.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_EQ(m_Actor->m_Health, 245);
    m_Actor->m_Health = 5;
    EXPECT_FALSE(m_Actor->Damage(C("LFOT"), 4, 0.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_EQ(m_Actor->m_Health, 3);

    m_Actor->m_Health = 255;
    m_Template.m_DamageMul = 3.0e9f;
    EXPECT_TRUE(m_Actor->Damage(C("LHND"), 4, 0.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_EQ(m_Actor->m_Health, 0);
    EXPECT_TRUE(m_Actor->HasFlag(BaseActor::F_DEAD));
    EXPECT_TRUE(m_Actor->HasFlag(BaseActor::F_DOWN));

    // A negative multiplier (a broken template) heals nobody.
    BaseCombatActor other;
    other.m_Template = &m_Template;
    m_Template.m_DamageMul = -1.0f;
    other.m_Health = 100;
    test::LogLines log;
    EXPECT_FALSE(other.Damage(C("TORS"), 0, 1.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_EQ(other.m_Health, 100);
    EXPECT_TRUE(log.Contains("WARNING: "));
}

TEST_F(Damage, KnockOutsKillsAndTheImmortal)
{
    // Kind 1 knocks out an unhurt actor and leaves his health alone.
    const Vector3 dir(1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(m_Actor->Damage(C("HEAD"), 1, 0.0f, 0.0f, &dir, nullptr, 0x10));
    EXPECT_EQ(m_Actor->m_Health, 255);
    EXPECT_TRUE(m_Actor->HasFlag(BaseActor::F_DISABLED));
    EXPECT_TRUE(m_Actor->HasFlag2(BaseActor::F2_STUNNED));
    EXPECT_TRUE(m_Actor->HasFlag(BaseActor::F_FALLFORWARD));
    EXPECT_FALSE(m_Actor->HasFlag(BaseActor::F_DEAD));
    EXPECT_EQ(m_Actor->GetModelNode().m_LightColor, 0xFF808080u);
    // The AI heard of the hit (33, with direction and part) and of the fall (17); a knock-out
    // makes no noise.
    ASSERT_EQ(m_AI.Count(33), 1);
    EXPECT_EQ(m_AI.posted[0].part, C("HEAD"));
    EXPECT_FLOAT_EQ(m_AI.posted[0].direction.x, 1.0f);
    EXPECT_EQ(m_AI.Count(17), 1);
    EXPECT_TRUE(m_AI.noises.empty());

    // A knocked-out actor shot in the head dies; a kill by a shot makes a noise at the hit.
    const Vector3 hit(4.0f, 5.0f, 6.0f);
    EXPECT_TRUE(m_Actor->Damage(C("HEAD"), 2, 0.0f, 0.0f, &dir, &hit, 0));
    EXPECT_TRUE(m_Actor->HasFlag(BaseActor::F_DEAD));
    EXPECT_EQ(m_Actor->m_Health, 0);
    EXPECT_EQ(m_Actor->GetModelNode().m_LightColor, 0u);
    ASSERT_EQ(m_AI.noises.size(), 1u);
    EXPECT_FLOAT_EQ(m_AI.noises[0].radius, 30.0f);
    EXPECT_EQ(m_AI.noises[0].kind, 2u);
    EXPECT_FLOAT_EQ(m_AI.noises[0].at.y, 5.0f);

    // Kind 8 (amount-based) knocks out, not kills, when the health runs out: at least 1 is left.
    BaseCombatActor dazed;
    dazed.m_Template = &m_Template;
    EXPECT_TRUE(dazed.Damage(C("TORS"), 8, 2.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_TRUE(dazed.HasFlag2(BaseActor::F2_STUNNED));
    EXPECT_FALSE(dazed.HasFlag(BaseActor::F_DEAD));
    EXPECT_EQ(dazed.m_Health, 1);

    // Under F2_IMMORTAL a lethal shot leaves 1 health and only hurts.
    BaseCombatActor hero;
    hero.m_Template = &m_Template;
    hero.SetFlag2(BaseActor::F2_IMMORTAL, true);
    EXPECT_FALSE(hero.Damage(C("HEAD"), 2, 0.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_EQ(hero.m_Health, 1);
    EXPECT_FALSE(hero.HasFlag(BaseActor::F_DISABLED));

    // Under F_NODAMAGE nothing is sent and nothing happens.
    const size_t before = m_AI.posted.size();
    hero.m_Level = &m_Level;
    hero.SetFlag(BaseActor::F_NODAMAGE, true);
    EXPECT_FALSE(hero.Damage(C("HEAD"), 2, 0.0f, 0.0f, &dir, &hit, 0));
    EXPECT_EQ(m_AI.posted.size(), before);
    EXPECT_EQ(hero.m_Health, 1);
}

// The player's character going down, knocked out or killed, ends the level's mission ('PLRD');
// anyone else's, or a player's hurt he survives, does not. Whoever goes down lets go of the job
// his placement named (without a leak).
TEST_F(Damage, GoingDownEndsThePlayersMissionAndDropsThePlacementsJob)
{
    struct Case
    {
        const char* what;
        bool player;
        uint32_t kind;
        float amount;
        bool ended;
    };
    const Case cases[] = {
        {"the player knocked out", true, 1, 0.0f, true}, {"the player killed", true, 9, 2.0f, true},
        {"the player hurt", true, 9, 0.1f, false},       {"a guard killed", false, 0, 1.0f, false},
        {"a guard knocked out", false, 1, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Level level;
        level.Initialize();
        BaseCombatActor actor;
        actor.m_Template = &m_Template;
        actor.m_Level = &level;
        actor.SetFlag(BaseActor::F_PLAYER, c.player);
        level.m_Player = &actor;
        actor.m_LoadJob = new ActorLoadJob();
        actor.Damage(C("TORS"), c.kind, c.amount, 0.0f, nullptr, nullptr, 0x4);
        EXPECT_EQ(level.m_MissionEnded, c.ended);
        EXPECT_EQ(level.FindTimer(C("PLRD")) != nullptr, c.ended);
        EXPECT_EQ(actor.GetLoadJob() == nullptr, actor.HasFlag(BaseActor::F_DISABLED));
        level.m_Player = nullptr;
        actor.m_Ragdoll = nullptr;
    }
}

TEST_F(Damage, ADownedActorIsPushedWhereHit)
{
    GiveRagdoll(3.0f);
    m_Actor->m_Health = 0;
    m_Actor->SetFlag(BaseActor::F_DEAD | BaseActor::F_DISABLED | BaseActor::F_DOWN, true);
    m_Ragdoll.disabled = true;
    const Vector3 dir(0.0f, 0.0f, 2.0f), hit(1.0f, 1.0f, 1.0f);
    // A torso hit pushes at the hit point; a head hit at the root. The sleeping ragdoll wakes and
    // its fall is measured from its root.
    EXPECT_TRUE(m_Actor->Damage(C("TORS"), 2, 0.0f, 10.0f, &dir, &hit, 0));
    EXPECT_FALSE(m_Ragdoll.disabled);
    EXPECT_TRUE(m_Actor->HasFlag(BaseActor::F_FALLING));
    EXPECT_FLOAT_EQ(m_Actor->m_FallStartHeight, 3.0f);
    EXPECT_TRUE(m_Actor->Damage(C("HEAD"), 2, 0.0f, 10.0f, &dir, &hit, 0));
    ASSERT_EQ(m_Ragdoll.forces.size(), 2u);
    EXPECT_EQ(m_Ragdoll.points.size(), 1u);
    EXPECT_FLOAT_EQ(m_Ragdoll.forces[0].z, 20.0f);
}

TEST_F(Damage, BloodDecalsComeInSeries)
{
    DecalWorld world;
    m_Actor->GetModelNode().m_World = &world;
    m_Template.m_Blood.m_NumTextures = 1;
    m_Template.m_Blood.m_Textures[0] = reinterpret_cast<Texture*>(uintptr_t(0x1000));
    m_Template.m_DamageMul = 0.0f;
    const Vector3 hit(0.0f, 10.0f, 0.0f), dir(1.0f, 0.0f, 0.0f);
    // Four of a series (g_maxblood 4), then none until g_bloodtime has passed.
    for (int i = 0; i < 5; ++i)
        m_Actor->Damage(C("TORS"), 2, 0.0f, 0.0f, &dir, &hit, 0x1);
    EXPECT_EQ(world.decals.size(), 4u);
    EXPECT_EQ(m_Actor->m_BloodDecals, 4);
    ASSERT_FALSE(world.decals.empty());
    EXPECT_EQ(world.decals[0].Flags, 0x1C0001u);
    EXPECT_FLOAT_EQ(world.decals[0].Position.x, 10.0f);
    EXPECT_FLOAT_EQ(world.decals[0].Direction.x, -1.0f);
    EXPECT_FLOAT_EQ(world.decals[0].Lifetime, g_bloodtime.GetFloat());
    m_Actor->m_BloodDecalTime -= g_bloodtime.GetFloat() + 1.0f;
    m_Actor->Damage(C("TORS"), 2, 0.0f, 0.0f, &dir, &hit, 0x1);
    EXPECT_EQ(world.decals.size(), 5u);
    EXPECT_EQ(m_Actor->m_BloodDecals, 1);

    // A directed placement that fails falls back to the floor below the hit; flag 0x2 or water: none.
    world.decals.clear();
    world.failDirected = true;
    m_Actor->Damage(C("TORS"), 2, 0.0f, 0.0f, &dir, &hit, 0x1);
    ASSERT_EQ(world.decals.size(), 2u);
    EXPECT_EQ(world.decals[1].Flags, 0x190001u);
    EXPECT_FLOAT_EQ(world.decals[1].Position.y, 5.0f);
    EXPECT_FLOAT_EQ(world.decals[1].Direction.y, 1.0f);
    m_Actor->Damage(C("TORS"), 2, 0.0f, 0.0f, &dir, &hit, 0x3);
    m_Actor->SetFlag(BaseActor::F_INWATER, true);
    m_Actor->Damage(C("TORS"), 2, 0.0f, 0.0f, &dir, &hit, 0x1);
    EXPECT_EQ(world.decals.size(), 2u);
}

TEST_F(Damage, FallsLandAndHurtFromTheGround)
{
    // 'PGRD' 0 starts a fall at the node's height; the landing measures it.
    struct Case
    {
        float fall;
        bool landedFlag;
        bool message;
        int32_t health;
    } cases[] = {
        {5.0f, false, false, 255}, {5.0f, true, true, 255},         {5.01f, false, true, 255},
        {40.0f, false, true, 255}, {80.0f, false, true, 255 - 128},
    };
    for (const Case& c : cases)
    {
        m_Listener.messages.clear();
        m_Actor->m_Health = 255;
        m_Actor->SetFlag2(BaseActor::F2_LANDED, c.landedFlag);
        m_Actor->GetModelNode().m_Position.y = 100.0f;
        m_Actor->m_PhysicsNotify.OnPhysicsNotify(BaseActor::MSG_GROUND, 0, nullptr);
        m_Actor->GetModelNode().m_Position.y = 100.0f - c.fall;
        m_Actor->m_PhysicsNotify.OnPhysicsNotify(BaseActor::MSG_GROUND, 1, nullptr);
        EXPECT_EQ(m_Actor->GetNumQueuedPhysicsMessages(), 2);
        EXPECT_FALSE(m_Actor->HasFlag(BaseActor::F_FALLING)); // nothing changes before the update
        m_Actor->UpdateRagdollState();
        EXPECT_FALSE(m_Actor->HasFlag(BaseActor::F_FALLING)) << c.fall;
        EXPECT_EQ(!m_Listener.messages.empty(), c.message) << c.fall;
        if (!m_Listener.messages.empty())
        {
            EXPECT_NEAR(m_Listener.messages[0].second, c.fall, 1e-4f);
        }
        EXPECT_EQ(m_Actor->m_Health, c.health) << c.fall;
        EXPECT_FALSE(m_Actor->HasFlag2(BaseActor::F2_LANDED));
    }
}

TEST_F(Damage, RagdollImpactsAreHandledInTheUpdate)
{
    DecalWorld world;
    m_Actor->GetModelNode().m_World = &world;
    m_Template.m_Blood.m_NumTextures = 1;
    m_Template.m_Blood.m_Textures[0] = reinterpret_cast<Texture*>(uintptr_t(0x1000));
    GiveRagdoll(0.0f);
    // Impacts: squared speed, whether alive, the fall before -> health, noise, blood.
    struct Case
    {
        float s;
        bool dead;
        float fall;
        int32_t health;
        bool noise, blood;
    } cases[] = {
        {625.0f, false, 0.0f, 255, true, false},
        {626.0f, false, 0.0f, 255, true, true},
        {200.0f, false, 20.0f, 255, true, false},  // soft but from high: a noise only
        {200.0f, false, 10.0f, 255, false, false}, // soft and low: nothing
        {2500.0f, false, 10.0f, 255, true, true},  // hard, but 14 or less fell: no hurt
        {2500.0f, false, 32.0f, 255 - 199, true, true},
        {2500.0f, true, 32.0f, 0, true, true}, // a dead ragdoll's impact never hurts
    };
    for (const Case& c : cases)
    {
        m_AI.noises.clear();
        world.decals.clear();
        m_Actor->m_Health = c.dead ? 0 : 255;
        m_Actor->SetFlag(BaseActor::F_DEAD, c.dead);
        m_Actor->SetFlag(BaseActor::F_FALLING, true);
        m_Actor->m_FallStartHeight = c.fall;
        Impact(c.s);
        EXPECT_EQ(m_Actor->m_Health, c.health) << c.s << " " << c.fall;
        EXPECT_EQ(!m_AI.noises.empty(), c.noise) << c.s << " " << c.fall;
        EXPECT_EQ(!world.decals.empty(), c.blood) << c.s;
        EXPECT_FLOAT_EQ(m_Actor->m_FallStartHeight, 0.0f); // measured again from the root
        // Reported once, the ragdoll tells only harder impacts.
        EXPECT_EQ(m_Ragdoll.GetCollisionListener(), static_cast<IMessageListener*>(m_Actor));
        EXPECT_FLOAT_EQ(m_Ragdoll.GetCollisionThreshold(), 2500.0f);
    }
    // A fall that takes more than the health kills through the level, not through Damage.
    m_Actor->m_Health = 10;
    m_Actor->SetFlag(BaseActor::F_DEAD, false);
    m_Actor->SetFlag(BaseActor::F_FALLING, true);
    m_Actor->m_FallStartHeight = 100.0f;
    const size_t posted = m_AI.posted.size();
    Impact(10000.0f);
    EXPECT_EQ(m_Actor->m_Health, 0);
    EXPECT_TRUE(m_Actor->HasFlag(BaseActor::F_FALLKILLED));
    EXPECT_FALSE(m_Actor->HasFlag(BaseActor::F_FALLING));
    // No damage report: only the level's word of the death.
    ASSERT_EQ(m_AI.posted.size(), posted + 1);
    EXPECT_EQ(m_AI.posted.back().id, uint32_t(ai::MSG_ACTOR_KILLED));
}

// The level hands each contact whose first node is a character's to that character before its
// impact sound: a ragdoll's impact harder than 25 is a noise for the AI at the ragdoll's
// reference point, a quiet one once at half the radius. The touched side and the nodes of
// characters of no level are not handed anything.
TEST_F(Damage, TheBlendIntoTheRagdollEndsAtOneAndLetsAHeldAnimationGo)
{
    GiveRagdoll(0.0f);
    m_Actor->m_BlendMatrix = &m_Actor->m_BlendStore;
    m_Actor->m_BlendSpeed = 1.0f;
    m_Actor->m_BlendTime = 0.5f;
    m_Actor->SetFlag2(BaseActor::F2_BLENDRAGDOLL | BaseActor::F2_BLENDTORAGDOLL, true);
    // Killed on a ladder: the climb held the animation still.
    auto& animator = m_Actor->GetAnimContext().m_AnimatorContext;
    animator.SetPaused(true);
    m_Ragdoll.disabled = true;
    m_Actor->BlendRagdollStep(0.25f);
    EXPECT_FLOAT_EQ(m_Actor->m_BlendTime, 0.75f);
    EXPECT_FALSE(m_Ragdoll.disabled) << "a sleeping ragdoll is woken";
    EXPECT_TRUE(m_Actor->HasFlag2(BaseActor::F2_BLENDRAGDOLL));
    EXPECT_TRUE(animator.IsPaused());
    m_Actor->BlendRagdollStep(0.25f);
    EXPECT_FALSE(m_Actor->HasFlag2(BaseActor::F2_BLENDRAGDOLL));
    EXPECT_FALSE(m_Actor->HasFlag2(BaseActor::F2_BLENDTORAGDOLL));
    EXPECT_FALSE(animator.IsPaused());
}

TEST_F(Damage, TheLevelHandsACharactersContactsToItsRagdoll)
{
    m_Level.m_Actors.AddTail(m_Actor);
    BaseCombatActor stranger;
    PhysicsCollisionInfo records[3];
    records[0].Source = m_Actor->m_Node;
    records[0].NormRelVelocity = 100.0f;
    records[1].Dest = m_Actor->m_Node;
    records[1].NormRelVelocity = 100.0f;
    records[2].Source = stranger.m_Node;
    records[2].NormRelVelocity = 100.0f;
    m_Level.OnCollisions(records, 3);
    EXPECT_TRUE(m_AI.noises.empty()) << "no ragdoll, no impact";

    GiveRagdoll(0.0f);
    m_Ragdoll.hasReference = true;
    m_Ragdoll.reference = Vector3(4.0f, 5.0f, 6.0f);
    struct Case
    {
        float speed;
        bool quiet;
        float radius; // 0: not heard
        bool quietAfter;
    } cases[] = {
        {25.0f, false, 0.0f, false}, {25.5f, false, 40.0f, false}, {25.0f, true, 0.0f, true},
        {30.0f, true, 20.0f, false}, {30.0f, false, 40.0f, false},
    };
    for (const Case& c : cases)
    {
        m_AI.noises.clear();
        m_AI.infos.clear();
        m_Actor->SetFlag2(BaseActor::F2_QUIETIMPACT, c.quiet);
        records[0].NormRelVelocity = c.speed;
        m_Level.OnCollisions(records, 3);
        EXPECT_EQ(m_Actor->HasFlag2(BaseActor::F2_QUIETIMPACT), c.quietAfter) << c.speed;
        if (c.radius == 0.0f)
        {
            EXPECT_TRUE(m_AI.noises.empty()) << c.speed;
            continue;
        }
        ASSERT_EQ(m_AI.noises.size(), 1u) << c.speed;
        EXPECT_EQ(m_AI.noises[0].at, m_Ragdoll.reference);
        EXPECT_FLOAT_EQ(m_AI.noises[0].radius, c.radius);
        EXPECT_EQ(m_AI.noises[0].kind, 2u);
        ASSERT_EQ(m_AI.infos.size(), 1u);
        EXPECT_EQ(m_AI.infos[0].flags, 2u);
        EXPECT_FLOAT_EQ(m_AI.infos[0].interval, 5.0f);
        EXPECT_EQ(m_AI.infos[0].cond, 0);
    }
    m_AI.noises.clear();
    m_Level.OnCollisions(nullptr, 3);
    EXPECT_TRUE(m_AI.noises.empty()) << "no records, nothing handed on";
    m_Level.m_Actors.Remove(m_Actor);
}

TEST_F(Damage, PhysicsMessagesFromAnotherThreadWaitForTheUpdate)
{
    GiveRagdoll(0.0f);
    m_Actor->m_Health = 255;
    std::thread physics(
        [&]
        {
            for (int i = 0; i < 40; ++i)
            {
                RagdollCollisionEvent e{100.0f + float(i), Vector3(0.0f, 0.0f, 0.0f)};
                m_Actor->OnMessage(BaseActor::MSG_RAGDOLL_COLLISION, &e, 0);
            }
        });
    physics.join();
    // A full queue keeps the latest impacts; none touched the character yet.
    EXPECT_EQ(m_Actor->GetNumQueuedPhysicsMessages(), BaseActor::kMaxPhysicsMessages);
    EXPECT_EQ(m_Ragdoll.GetCollisionListener(), nullptr);
    EXPECT_EQ(m_Actor->m_PhysicsMessages[BaseActor::kMaxPhysicsMessages - 1].Value, 139.0f);
    m_Actor->UpdateRagdollState();
    EXPECT_EQ(m_Actor->GetNumQueuedPhysicsMessages(), 0);
    EXPECT_EQ(m_Ragdoll.GetCollisionListener(), static_cast<IMessageListener*>(m_Actor));
    // Messages of other kinds, or without their record, are ignored.
    m_Actor->OnMessage(0x12345678, nullptr, 0);
    m_Actor->OnMessage(BaseActor::MSG_RAGDOLL_COLLISION, nullptr, 0);
    EXPECT_EQ(m_Actor->GetNumQueuedPhysicsMessages(), 0);
}

TEST_F(Damage, TouchQuestionsWithoutAnAIKeepTheSendersAnswer)
{
    VmfNode other;
    for (bool answer : {true, false})
        for (uint32_t code : {BaseActor::MSG_TOUCH, BaseActor::MSG_TOUCH_BLOCKED})
        {
            bool result = answer;
            m_Actor->m_PhysicsNotify.OnPhysicsNotify(code, reinterpret_cast<uintptr_t>(&other), &result);
            EXPECT_EQ(result, answer);
        }
    EXPECT_EQ(m_Actor->GetNumQueuedPhysicsMessages(), 0);
}

TEST_F(Damage, AnAIActorDecidesTheTouchQuestions)
{
    test::AIActorChoicesDouble ai;
    ai.allow = false;
    ai.allowBlocked = true;
    m_Actor->m_AIActor = &ai;
    VmfNode other;
    struct Case
    {
        uint32_t code;
        bool sent;
        bool answer;
    };
    for (const Case& c :
         {Case{BaseActor::MSG_TOUCH, true, false}, Case{BaseActor::MSG_TOUCH_BLOCKED, false, true}})
    {
        bool result = c.sent;
        m_Actor->m_PhysicsNotify.OnPhysicsNotify(c.code, reinterpret_cast<uintptr_t>(&other), &result);
        EXPECT_EQ(result, c.answer) << c.code;
    }
    ASSERT_EQ(ai.touches.size(), 2u);
    EXPECT_EQ(ai.touches[0].other, static_cast<INode*>(&other));
    EXPECT_FALSE(ai.touches[0].blocked);
    EXPECT_TRUE(ai.touches[0].proposed);
    EXPECT_TRUE(ai.touches[1].blocked);
    // A question without its node is not put to the AI.
    bool result = true;
    test::LogLines log;
    m_Actor->m_PhysicsNotify.OnPhysicsNotify(BaseActor::MSG_TOUCH, 0, &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(ai.touches.size(), 2u);
    EXPECT_TRUE(log.Contains("a touch question without a node"));
    m_Actor->m_AIActor = nullptr;
}

TEST_F(Damage, TheAIActorMarksTheBodyOnlyWhenItIsDisabled)
{
    test::AIActorChoicesDouble ai;
    ai.markForPickup = true;
    m_Actor->m_AIActor = &ai;
    // Hurt only: nothing is asked.
    EXPECT_FALSE(m_Actor->Damage(C("LHND"), 4, 0.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_FALSE(m_Actor->HasFlag2(BaseActor::F2_PICKUPMARK));
    EXPECT_TRUE(ai.dyingAsked.empty());
    // Knocked out: marked, and asked for a dying animation of the kind and part; an animation the
    // character has not is no choice (no virtual ragdoll).
    ai.dying = 7;
    test::LogLines log;
    EXPECT_TRUE(m_Actor->Damage(C("TORS"), 1, 0.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_TRUE(m_Actor->HasFlag2(BaseActor::F2_PICKUPMARK));
    ASSERT_EQ(ai.dyingAsked.size(), 1u);
    EXPECT_EQ(ai.dyingAsked[0], std::make_pair(1u, C("TORS")));
    EXPECT_EQ(m_Actor->m_DyingAnim, nullptr);
    EXPECT_FALSE(m_Actor->HasFlag2(BaseActor::F2_VIRTUALRAGDOLL));
    EXPECT_TRUE(log.Contains("the AI chose dying animation 7"));
    m_Actor->m_AIActor = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
