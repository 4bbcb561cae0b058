// The player control's fist fight, takedowns and their checks, action cameras and state queries,
// on the demo figure: two characters of the figure's model, a world that reports them near each
// other, and a recording AI manager.
#include "Client/app/AIWeaponUser.h"
#include "Client/player/ActorControl.h"
#include "Client/player/MeleeGeometry.h"
#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/BaseTrigger.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudKeyHints.h"
#include "Client/app/Level.h"
#include "Client/app/AI_IActor.h"
#include "AI/actors/AI_PassiveActor.h"
#include "AI/tests/AI_TestManager.h"
#include "Animation/Skeleton.h"
#include "Client/tests/WalkerTemplate.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/IEffect.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Platform/input/InputSource.h"
#include "RenderSystem/ShaderParameters.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using TakedownAnim = BaseActorTemplate::TakedownAnim;
using TakedownInfo = BaseActorTemplate::TakedownInfo;

// Converts to the radians that actor angles and camera yaws are kept in, so that the case tables
// below can be written in degrees.
float Deg(float d) { return d * motion::kRadians; }

// What the AI is told.
class RecordingAI : public ai::testkit::TestManager
{
public:
    // One message as it arrived. The pointers are kept for comparison only and are not followed
    // here, so an entry stays usable after its subject has changed state.
    struct Posted
    {
        uint32_t id;
        BaseEntity* entity;
        const void* payload;
        uint32_t word;
    };
    bool PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload) override
    {
        uint32_t word = 0;
        const void* subject = payload;
        // A hit arrives as a HitInfo struct, so its fields are copied out during the call and
        // nothing depends on how long the struct lives. A third punch on the guard is recorded as
        // payload == &m_Guard and word == 2, while other messages keep their raw payload and a
        // word of 0.
        if (msgId == ai::MSG_PLAYER_HIT_ACTOR && payload != nullptr)
        {
            const auto* hit = static_cast<const ai::HitInfo*>(payload);
            word = hit->word;
            subject = hit->pBaseActor;
        }
        posted.push_back({msgId, entity, subject, word});
        return true;
    }
    // Kept in a list apart from the posted messages, so a test can tell a flag call from a message
    // about the same character.
    void SetActorFlagOn(BaseEntity* e) override { locked.push_back(e); }
    void SetActorFlagOff(BaseEntity* e) override { unlocked.push_back(e); }
    void AddSoundEvent(const Vector3& at, float radius, uint32_t kind) override
    {
        // Packs two values into one float: a radius of 30 with kind 2 becomes 2030. The two can be
        // told apart as long as the radius stays below 1000.
        noises.push_back(radius + float(kind) * 1000.0f);
        (void)at;
    }
    // The order of arrival is kept, so comparing the whole list checks the sequence of the
    // messages as well as their presence.
    std::vector<uint32_t> Ids() const
    {
        std::vector<uint32_t> ids;
        for (const Posted& p : posted)
            ids.push_back(p.id);
        return ids;
    }
    std::vector<Posted> posted;
    std::vector<BaseEntity*> locked, unlocked;
    std::vector<float> noises;
};

// An AI link that may be taken down, optionally sitting on a chair.
using Link = ai::PassiveActor;

// The player's AI controller: it records the commands and reports an attended actor and a name.
class Controller : public ai::IWeaponUser
{
public:
    // Commands are only logged; nothing acts on them. Tests read the list to see what the control
    // sent and in which order.
    void SetCommand(uint32_t command, BaseActor* actor) override { commands.push_back({command, actor}); }
    bool CanAttract(BaseActor*) override { return false; }
    BaseActor* GetCommandActor() override { return attended; }
    const char* GetName() override { return name; }
    std::vector<std::pair<uint32_t, BaseActor*>> commands;
    // Set by the test to choose whom the controller claims to be attending, which decides whether
    // a pushed command is restored.
    BaseActor* attended = nullptr;
    const char* name = nullptr;
};

// A world that reports its characters to a box query and lets spheres pass; a wall at z = m_Wall
// stops them.
class MeleeWorld : public SimpleWorld, public ITraceCollision
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return this; }
    // The lower bound is loosened by 18 because m_Position is the character's origin at its feet
    // while the box may be placed at chest height: a box starting at y = 11 still finds a
    // character standing at y = -7. The returned pointers lead into the data member, so they
    // belong to this world and a later query writes the same entries again.
    int32_t CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t, int32_t,
                         const TraceFilter*) override
    {
        int32_t n = 0;
        // The limit of 8 is the length of data. The caller's capacity is tested before each write
        // to out, so a capacity of 0 yields no entries.
        for (size_t i = 0; i < characters.size() && n < capacity && i < 8; ++i)
        {
            const Vector3 p = characters[i]->GetModelNode().m_Position;
            if (p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y - 18.0f && p.y <= box.max.y &&
                p.z >= box.min.z && p.z <= box.max.z)
            {
                data[i].m_Owner = characters[i];
                out[n++] = &data[i];
            }
        }
        return n;
    }
    // Returns true whether or not the wall was met; the difference shows only in *out. With the
    // wall at 4 and a sweep from z = 0 to z = 8 the fraction is 4 / 8, so *out ends at z = 4, and
    // a free sweep gives back its end point.
    bool CheckSphere(float, const Vector3& start, const Vector3& end, Vector3* out, int32_t, ISweepTouchCallback*,
                     const TraceFilter*) override
    {
        *out = end;
        // Only a sweep crossing from the near side to the far side is stopped. The two conditions
        // also make end.z greater than start.z, so the division below cannot be by zero.
        if (end.z > wall && start.z < wall)
        {
            *out = start + (end - start) * ((wall - start.z) / (end.z - start.z));
            return true;
        }
        return true;
    }
    // Indices outside the 16 stored parameters are dropped without a report, so a test reading
    // params sees only what fits the array.
    void SetParam(int32_t n, float value) override
    {
        if (n >= 0 && n < 16)
            params[n] = value;
    }
    // Parameter 7 is the one that fills four floats, so a caller asking for it must pass room for
    // all four; the others write a single float.
    void GetParam(int32_t n, float* out) override
    {
        if (n == 7)
            std::memcpy(out, dof, sizeof(dof));
        else if (n >= 0 && n < 16)
            out[0] = params[n];
    }
    // The four floats are copied, so the caller's array may go away after the call. Other indices
    // are refused with false and leave the stored values alone.
    bool SetParamPointer(int32_t n, const void* value) override
    {
        if (n != 7)
            return false;
        std::memcpy(dof, value, sizeof(dof));
        return true;
    }
    // Effects are kept as the places they were put.
    void AddEffect(IEffect* effect, uint32_t) override
    {
        // The position has to be read before DeleteThis, because the effect frees itself there.
        // The test then compares plain points and holds no pointer to an effect.
        effects.push_back(effect->GetPosition());
        effect->DeleteThis();
    }
    // Borrowed pointers, since the fixture owns the characters. The order here is the order in
    // which a query reports them.
    std::vector<BaseActor*> characters;
    QTreeData data[8];
    // Far beyond every position used in these tests, so sweeps run free until a test moves the
    // wall closer.
    float wall = 1e9f;
    float params[16] = {};
    float dof[4] = {}; // the depth of field's distances and strength (parameter 7)
    std::vector<Vector3> effects;
};

// A hit effect that makes plain placed instances.
class PlacedHit : public IEffect
{
public:
    // Pairs with the new in HitDefinition::CreateEffect. After this call the object is gone, so
    // the caller must not touch it again.
    void DeleteThis() override { delete this; }
    EffectInterface* GetDefinition() override { return nullptr; }
};
class HitDefinition : public EffectInterface
{
public:
    // Gives the new effect the transform and nothing else. That is enough for the tests, because
    // the world reads back only the position. Ownership passes to the caller, which ends it
    // through DeleteThis.
    IEffect* CreateEffect(const Matrix4* transform, INode*) override
    {
        auto* effect = new PlacedHit();
        effect->SetTransform(transform);
        return effect;
    }
};

// Common ground for the tests: a player at the origin facing +z, a guard the test places, and a
// control wired to both through the level. The world, AI, weapons and templates are members, so a
// test can set any state by hand and read the result straight from the objects. Since both
// characters share m_Template, a flag set on it applies to the player and the guard alike.
class Melee : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Created only when no root server exists yet. Otherwise m_Root stays empty, and TearDown
        // leaves alone a server that this fixture did not make.
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        // The buffer is global and outlives a single test, so only the first test to get here sets
        // it up, with 1 << 22 bytes, which is 4 MB.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
        AddFile(writers::kDemoFigureModelPath, writers::DemoFigureModel());
        writers::StateMachineDesc machine = writers::DemoFigureMachineDesc();
        // The chair victim's dying animation is added to the figure's machine before the file is
        // written, because the characters initialised below get their animations from that file.
        // Without it the chair case of TakedownEnd would have no clip to find.
        machine.animator.animations.push_back({"Crouch_Strangle_Chair_Frame_Bot", 0, 12, 0, 0, 24});
        AddFile(writers::kDemoFigureMachinePath, writers::StateMachineFile(machine));
        SetUpTemplate(m_Template);
        // The files must be in place and the template filled before this point, as the characters
        // are built from both.
        ASSERT_TRUE(m_Player.Initialize(nullptr, nullptr, &m_Template));
        ASSERT_TRUE(m_Guard.Initialize(nullptr, nullptr, &m_Template));
        m_Config = std::make_unique<Config>();
        m_Control.m_Config = m_Config.get();
        m_Control.SetControlActor(&m_Player);
        m_Control.m_Level = &m_Level;
        m_Level.m_World = &m_World;
        m_Level.m_AI = &m_AI;
        // The guard is registered twice: in the level's actor list and in the world's character
        // list. The second is the one the world's box query reads.
        m_Level.m_Actors.AddTail(&m_Guard);
        m_World.characters.push_back(&m_Guard);
        m_Guard.m_AIActor = &m_Link;
        m_Guard.m_Level = &m_Level;
        m_Player.m_Level = &m_Level;
        m_Player.SetFlag(BaseActor::F_PLAYER, true);
        // The takedown table is static and shared by all tests. It is saved and then emptied, so
        // that a test sees only the records it installs itself; TearDown puts the saved entries
        // back.
        for (uint32_t i = 0; i < BaseActorTemplate::ANIM_TAKEDOWN_NUM; ++i)
        {
            m_SavedInfo[i] = BaseActorTemplate::m_TakedownAnims[i];
            BaseActorTemplate::m_TakedownAnims[i] = TakedownInfo{};
        }
        // These counters are static too and would otherwise carry over from an earlier test and
        // change which tries are blocked.
        ActorControl::s_BlocksInRow = ActorControl::s_NoBlocksInRow = 0;
        // The level's clock starts near zero, so a last punch at -10 lies well over a second back
        // and the first Punch of a test starts with punch 0.
        ActorControl::s_LastPunchTime = -10.0f;
        // A fixed seed makes the random choices, such as the blocks and the weighted picks, repeat
        // from run to run.
        SeedRand(7);
        Place(m_Player, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    }
    void TearDown() override
    {
        // The table goes back first, since its entries point into m_Lists and m_FrontLists and at
        // records that were local to the finished test.
        for (uint32_t i = 0; i < BaseActorTemplate::ANIM_TAKEDOWN_NUM; ++i)
            BaseActorTemplate::m_TakedownAnims[i] = m_SavedInfo[i];
        SetPlayerPad(nullptr);
        // The control, the level and the characters point at one another, so the links are cut
        // before anything is freed. The guard must leave the level's list and the control must let
        // go of the player while both characters still exist.
        m_Level.m_Actors.Remove(&m_Guard);
        m_Level.m_AI = nullptr;
        m_Level.m_World = nullptr;
        m_Control.m_Level = nullptr;
        m_Control.SetControlActor(nullptr);
        // The characters go before the state machine and before ModelTest::TearDown, because they
        // still use the machine and the models.
        m_PlayerOwn.reset();
        m_GuardOwn.reset();
        if (m_Template.m_StateMachine != nullptr)
            m_Template.m_StateMachine->Release();
        m_Template.m_StateMachine = nullptr;
        ModelTest::TearDown();
        // Last of all, so that the root server is still there while the base fixture tears down.
        m_Root.reset();
    }
    static void SetUpTemplate(BaseActorTemplate& t)
    {
        ASSERT_TRUE(test::SetUpWalkerTemplate(t));
        // The body is driven by two blenders, legs at 0 and torso at 1, so the group count has to
        // cover both indices.
        t.m_StateGroups[BaseActorTemplate::SG_BODY] = 2;
        t.m_BlenderLegs = 0;
        t.m_BlenderTorso = 1;
    }
    static void Place(BaseActor& a, const Vector3& at, float yaw)
    {
        a.GetModelNode().m_Position = at;
        // The target angle is set along with the angle, so no turn towards an older heading is
        // left over to move the character during the next frames.
        a.m_Angle = a.m_TargetAngle = yaw;
    }
    // The guard at the distance and bearing (degrees off the player's facing), facing the yaw.
    void PutGuard(float distance, float bearing, float height = 0.0f, float yaw = 0.0f)
    {
        // Bearing 0 lies along +z, straight ahead of the player at the origin. A distance of 11 at
        // 50 degrees gives x = 8.43 and z = 7.07. The yaw is the guard's own facing: with 0 he
        // looks the same way as the player and so shows his back, with 180 he faces him.
        Place(m_Guard, Vector3(distance * std::sin(Deg(bearing)), height, distance * std::cos(Deg(bearing))), Deg(yaw));
    }
    // Puts the weapon straight into the hands without touching the inventory or the slots. The
    // single m_Weapon is reused, so a second call changes the class of the weapon already held.
    void HoldWeapon(int32_t kind)
    {
        m_Weapon.m_WeaponClass = kind;
        m_Weapon.m_Template = &m_WeaponTemplate;
        m_Player.m_CurrentWeapon = &m_Weapon;
    }
    // Returns the record by value; the caller's local must outlive its use, because the table
    // stores only its address. The name is the player's clip, and the victim plays the clip of the
    // same name with _Bot added.
    TakedownAnim Record(const char* name, uint16_t type, uint16_t flags = 0)
    {
        TakedownAnim a;
        std::strncpy(a.m_Name, name, sizeof(a.m_Name) - 1);
        a.Type = type;
        a.m_Flags = flags;
        return a;
    }
    void SetBack(uint32_t type, std::vector<TakedownAnim*> list)
    {
        // The table holds a raw pointer to the array, so the list is first stored in a member that
        // lives as long as the fixture. Pointing the table at the parameter's own data would leave
        // it dangling on return. A second call for the same type replaces the earlier list.
        m_Lists[type] = list;
        BaseActorTemplate::m_TakedownAnims[type].BackAnims = m_Lists[type].data();
        BaseActorTemplate::m_TakedownAnims[type].m_NumBack = uint32_t(list.size());
    }
    void SetFront(uint32_t type, std::vector<TakedownAnim*> list)
    {
        // Works like SetBack for the records used when the victim faces the player. The two lists
        // of a type are independent, so a test may install one and leave the other empty.
        m_FrontLists[type] = list;
        BaseActorTemplate::m_TakedownAnims[type].FrontAnims = m_FrontLists[type].data();
        BaseActorTemplate::m_TakedownAnims[type].m_NumFront = uint32_t(list.size());
    }
    std::string CustomAnim(BaseActor& a)
    {
        // An empty string stands for no custom animation, which lets tests compare names without a
        // separate check. The running test comes first because an id alone does not show that the
        // clip is still playing.
        if (a.m_CustomAnimRunning <= 0 || a.m_CustomAnimId < 0)
            return "";
        return a.GetAnimContext().m_AnimatorContext.GetAnimationInfo(a.m_CustomAnimId)->m_Name;
    }
    void Frames(int count, float dt)
    {
        // Time is advanced before the two calls, so a frame already sees its own end time. Input
        // is processed ahead of the update, and 200 steps of 0.01 make two seconds.
        for (int i = 0; i < count; ++i)
        {
            m_Level.m_Time += dt;
            m_Control.ProcessInput(nullptr, dt);
            m_Control.UpdateControl(dt);
        }
    }

    std::unique_ptr<RootServer> m_Root;
    std::unique_ptr<Config> m_Config;
    BaseActorTemplate m_Template;
    // Released before the models they use.
    std::unique_ptr<BaseCombatActor> m_PlayerOwn = std::make_unique<BaseCombatActor>();
    std::unique_ptr<BaseCombatActor> m_GuardOwn = std::make_unique<BaseCombatActor>();
    // Bound to the objects held by the two pointers above, so these references must not be used
    // after TearDown has reset those pointers.
    BaseCombatActor& m_Player = *m_PlayerOwn;
    BaseCombatActor& m_Guard = *m_GuardOwn;
    BaseCombatWeapon m_Weapon;
    BaseCombatWeaponTemplate m_WeaponTemplate;
    BaseCombatWeapon m_Spare; // a second weapon for the inventory
    BaseCombatWeaponTemplate m_SpareTemplate;
    Level m_Level;
    MeleeWorld m_World;
    RecordingAI m_AI;
    Link m_Link;
    ActorControl m_Control;
    // The shared table as it was before the test. TearDown writes it back entry by entry.
    TakedownInfo m_SavedInfo[BaseActorTemplate::ANIM_TAKEDOWN_NUM];
    std::vector<TakedownAnim*> m_Lists[BaseActorTemplate::ANIM_TAKEDOWN_NUM];
    std::vector<TakedownAnim*> m_FrontLists[BaseActorTemplate::ANIM_TAKEDOWN_NUM];
};

// ---- takedown checks ----

TEST_F(Melee, TheTakedownCheckTakesAGuardWithinReachAheadAtChestHeight)
{
    // The result of CheckTakedown packs two things: the takedown type in the upper 16 bits and the
    // way of approach in the lower ones, 0 from behind, 1 from the front and 2 for a chair. A
    // refusal is -1, which cannot be mistaken for type 0 from behind.
    TakedownAnim knife = Record("Knife_Back", 0);
    TakedownAnim front = Record("Knife_Front", 0, BaseActorTemplate::F_FRONTFACE);
    SetBack(0, {&knife});
    SetFront(0, {&front});
    HoldWeapon(BaseCombatWeaponTemplate::CLASS_KNIFE);
    struct Case
    {
        const char* what;
        float distance, bearing, height, guardYaw;
        int32_t code;
    };
    // Each limit is bracketed from both sides: reach between 11 and 13 units, bearing between 50
    // and 61 degrees, height between 7 and 8. In the bearing rows the guard's yaw equals his
    // bearing, so he shows the player his back and only the angle decides.
    const Case cases[] = {
        {"11 units at 50 degrees, from behind", 11.0f, 50.0f, 0.0f, 50.0f, 0 << 16},
        {"11 units at 61 degrees", 11.0f, 61.0f, 0.0f, 61.0f, -1},
        {"a floor 8 above", 8.0f, 0.0f, 8.0f, 0.0f, -1},
        {"7 above is still in the window", 8.0f, 0.0f, 7.0f, 0.0f, 0 << 16},
        {"13 units away", 13.0f, 0.0f, 0.0f, 0.0f, -1},
        {"facing the player", 8.0f, 0.0f, 0.0f, 180.0f, (0 << 16) | 1},
        {"behind the player", 8.0f, 180.0f, 0.0f, 0.0f, -1},
    };
    for (const Case& c : cases)
    {
        PutGuard(c.distance, c.bearing, c.height, c.guardYaw);
        EXPECT_EQ(c.code, m_Control.CheckTakedown(&m_Guard, nullptr, false)) << c.what;
    }
    // Refusals of the target: no AI link, a busy link, a template that forbids it.
    PutGuard(8.0f, 0.0f);
    // The guard stands where the check has just been shown to succeed, so a -1 here can come only
    // from the one condition changed. Each condition is undone before the next is tried.
    m_Link.interruptible = false;
    EXPECT_EQ(-1, m_Control.CheckTakedown(&m_Guard, nullptr, false));
    m_Link.interruptible = true;
    m_Guard.m_CombatFlags |= COMBAT_NO_SILENT_KILL;
    EXPECT_EQ(-1, m_Control.CheckTakedown(&m_Guard, nullptr, false));
    m_Guard.m_CombatFlags = 0;
    // A gun cannot take down.
    m_Weapon.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_PISTOL;
    EXPECT_EQ(-1, m_Control.CheckTakedown(&m_Guard, nullptr, false));
}

// Covers the two ways in which empty hands pass the check. Crouching in instinct mode needs enough
// energy, while the fist fight needs both the boxing command and the caller's third argument.
TEST_F(Melee, BareHandsTakeDownOnlyCrouchedInInstinctModeWithEnergyOrDuringAFistFight)
{
    TakedownAnim box = Record("Box_Takedown", 3);
    SetBack(3, {&box});
    PutGuard(8.0f, 0.0f);
    EXPECT_EQ(-1, m_Control.CheckTakedown(&m_Guard, nullptr, false));
    // Set on the shared template, so it holds for both characters; from here on only stance,
    // energy and move command vary. The first check above was refused without it.
    m_Template.m_Flags |= BaseActorTemplate::AF_CAN_FREE_TAKEDOWN;
    m_Player.m_StandType = STAND_CROUCH;
    m_Control.m_Flags |= ActorControl::F_SPYINSTINCT;
    m_Control.m_InstinctEnergy = 3333.333f;
    EXPECT_EQ(3 << 16, m_Control.CheckTakedown(&m_Guard, nullptr, false));
    // Brackets the energy needed: 3333.333 passes and 3333.0 does not. The energy then stays at
    // the lower value, so the success further down cannot come from instinct mode.
    m_Control.m_InstinctEnergy = 3333.0f;
    EXPECT_EQ(-1, m_Control.CheckTakedown(&m_Guard, nullptr, false));
    // The fist fight allows it standing, with the boxing flag only.
    m_Player.m_StandType = STAND_STAND;
    m_Control.m_CurrentMoveCommand = ActorControl::MOVE_BOXING;
    // Being in the boxing move is not enough by itself; the same call with true as its last
    // argument gives type 3, which is 3 << 16 or 196608.
    EXPECT_EQ(-1, m_Control.CheckTakedown(&m_Guard, nullptr, false));
    EXPECT_EQ(3 << 16, m_Control.CheckTakedown(&m_Guard, nullptr, true));
    m_Template.m_Flags &= ~uint32_t(BaseActorTemplate::AF_CAN_FREE_TAKEDOWN);
}

// Type 2 with the chair code gives (2 << 16) | 2, which is 131074. The chair number is put back to
// -1 before the wall is tried, so the second refusal comes from the sweep alone.
TEST_F(Melee, AChairSitterFromBehindGivesTheChairCodeAndAWallInTheWayRefuses)
{
    TakedownAnim wire = Record("Wire_Back", 2);
    SetBack(2, {&wire});
    HoldWeapon(BaseCombatWeaponTemplate::CLASS_FIBERWIRE);
    PutGuard(8.0f, 0.0f);
    m_Link.chair = 5;
    EXPECT_EQ((2 << 16) | 2, m_Control.CheckTakedown(&m_Guard, nullptr, false));
    m_Link.chair = -1;
    m_World.wall = 4.0f; // the sweep stops half-way
    EXPECT_EQ(-1, m_Control.CheckTakedown(&m_Guard, nullptr, false));
}

// ---- takedowns ----

TEST_F(Melee, AKnifeTakedownSeizesTheVictimTakesItDownAndReturnsControl)
{
    // Follows one takedown from start to end through the real entry point, FireWeapon. It ends in
    // two stages: the victim is let go first, and the player's own part runs on until his
    // animation is finished.
    TakedownAnim knife = Record("Knife_Back", 0);
    SetBack(0, {&knife});
    HoldWeapon(BaseCombatWeaponTemplate::CLASS_KNIFE);
    PutGuard(8.0f, 0.0f);
    // Values unlike the ones the takedown sets, so that both the change at the start and the
    // return at the end can be seen.
    m_World.params[6] = 2.0f;
    const float before[4] = {1.0f, 2.0f, 3.0f, 0.5f};
    std::memcpy(m_World.dof, before, sizeof(before));
    // The level's player: the takedown's end goes to the log.
    m_Level.m_Player = &m_Player;
    test::LogLines log;
    // The fire control with the knife finds the guard and starts.
    m_Control.FireWeapon();
    // An ASSERT, because every later check presumes a running takedown and would otherwise fail
    // with misleading results.
    ASSERT_NE(m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION, 0u);
    EXPECT_EQ(&m_Guard, m_Control.m_TakedownActor);
    EXPECT_EQ("Knife_Back", CustomAnim(m_Player));
    EXPECT_EQ("Knife_Back_Bot", CustomAnim(m_Guard));
    // While the pair is locked together, the victim is marked in use and the player cannot die.
    // Both marks must be gone once the victim is released, which the checks after the 200 frames
    // confirm.
    EXPECT_TRUE(m_Guard.HasFlag(BaseActor::F_INUSE | BaseActor::F_NODAMAGE));
    EXPECT_TRUE(m_Player.HasFlag2(BaseActor::F2_IMMORTAL));
    EXPECT_FALSE(m_Control.AllowsSaving());
    EXPECT_TRUE(m_Control.IsTakedownLocked());
    EXPECT_FALSE(m_Control.CanSwitchPlayer());
    EXPECT_EQ(std::vector<uint32_t>{ai::MSG_DISABLE_ACTOR}, m_AI.Ids());
    ASSERT_EQ(1u, m_AI.locked.size());
    EXPECT_FLOAT_EQ(0.5f, m_World.params[12]);
    // Depth of field during the takedown: parameter 6 is switched from the test's 2 to 1 and the
    // four values of parameter 7 are replaced. The control has to remember the earlier ones in
    // order to put them back.
    EXPECT_FLOAT_EQ(1.0f, m_World.params[6]);
    EXPECT_EQ(std::vector<float>(m_World.dof, m_World.dof + 4),
              (std::vector<float>{0.0f, 40.0f, 60.0f, 1.0f}));
    // The blend ends with the victim's animation: it is taken down, the rest of the player's runs out.
    Frames(200, 0.01f);
    EXPECT_EQ(nullptr, m_Control.m_TakedownActor);
    EXPECT_FALSE(m_Guard.HasFlag(BaseActor::F_INUSE));
    EXPECT_FALSE(m_Player.HasFlag2(BaseActor::F2_IMMORTAL));
    // The takedown is counted once, when the victim is released and not when it starts.
    EXPECT_EQ(1u, m_Level.m_Statistics.values[15]);
    EXPECT_TRUE(log.Contains("Player: the takedown <Knife_Back> leaves <" + std::string(m_Guard.GetName()) +
                             "> dead (health 0)"));
    m_Level.m_Player = nullptr;
    // Half a second more lets the rest of the player's animation run out. Only then does the
    // takedown flag clear, saving become possible again and the view return to its earlier depth
    // of field.
    Frames(50, 0.01f);
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION);
    EXPECT_TRUE(m_Control.AllowsSaving());
    EXPECT_FLOAT_EQ(0.0f, m_World.params[12]);
    // The depth of field from before comes back.
    EXPECT_FLOAT_EQ(2.0f, m_World.params[6]);
    EXPECT_EQ(std::vector<float>(m_World.dof, m_World.dof + 4), std::vector<float>(before, before + 4));
}

TEST_F(Melee, WhereThePairMeetsComesFromTheVictimsOwnPoseNotFromTheLastCharacterPosed)
{
    TakedownAnim knife = Record("Knife_Back", 0);
    SetBack(0, {&knife});
    HoldWeapon(BaseCombatWeaponTemplate::CLASS_KNIFE);
    PutGuard(8.0f, 0.0f);
    Frames(1, 0.01f);
    // The skeleton is the model's, shared by every character of it: its bones hold the pose of
    // whoever was posed last, here a guard far away.
    Skeleton* shared = m_Guard.GetPoseSkeleton();
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared, m_Player.GetPoseSkeleton());
    // The guard's own pose has its root a little aside.
    SkeletonContext& pose = m_Guard.GetModelNode().GetModel().GetSkelContext(0);
    ASSERT_NE(pose.m_BonesTM, nullptr);
    // Row 3 of the matrix is the translation, so this moves the guard's root by 2 in x and 1 in z
    // in his own pose only. The offset is what later tells his own pose from the shared skeleton.
    pose.m_BonesTM[0].m[3][0] += 2.0f;
    pose.m_BonesTM[0].m[3][2] += 1.0f;
    Matrix4 own;
    ASSERT_TRUE(m_Guard.GetOwnBoneMatrix(0, own));
    ASSERT_GT(std::fabs(own.GetTranslation().x) + std::fabs(own.GetTranslation().z), 1.0f);
    // Leaves the shared bones as if a character far away had been posed last. An offset taken from
    // them would be about 41 units long, where the guard's own pose gives only a few.
    shared->GetBone(0)->m_Matrix.SetTranslationPart(Vector3(10.0f, 0.0f, -40.0f));
    m_Control.FireWeapon();
    ASSERT_NE(m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION, 0u);
    const Vector3 t = own.GetTranslation();
    // Height plays no part: the stored offset has the length of the horizontal part of the root's
    // translation. The next check ties the end of the player's blend to within 3 units of where
    // the guard stands.
    EXPECT_NEAR(m_Control.m_TakedownOffset.GetLength(), std::sqrt(t.x * t.x + t.z * t.z), 1e-4f);
    EXPECT_LT((m_Control.m_ClimbBlend.Keys[0].End - m_Guard.GetModelNode().m_Position).GetLength(), 3.0f)
        << "the player meets the guard where he stands";
}

// How a takedown ends by what the player holds, wears and where the victim sits: the cloth's
// charges, the level's two takedown counters and the chair's dying animation.
struct EndCase
{
    const char* what;
    uint16_t type;
    int32_t held;
    int32_t charges;
    int32_t initialForm; // the clothes the player started the level in, -1 none known
    uint16_t wearForm;
    bool chair;
    int32_t chargesAfter;
    int32_t counter; // the statistics counter that counts the takedown
};

// GoogleTest finds this overload by argument lookup and uses it in failure messages. Without it a
// parameter would be printed as raw bytes.
void PrintTo(const EndCase& k, std::ostream* os) { *os << k.what; }

class TakedownEnd : public Melee, public testing::WithParamInterface<EndCase>
{
};

TEST_P(TakedownEnd, SpendsTheClothCountsByTheClothesAndDiesInTheChair)
{
    const EndCase& k = GetParam();
    // The clip is the same for every case. Only the type differs, and it selects the list the
    // record goes into and thereby which weapon must be held.
    TakedownAnim a = Record("Knife_Back", k.type);
    SetBack(k.type, {&a});
    HoldWeapon(k.held);
    m_Weapon.SetCount(k.charges);
    m_Level.m_PlayerInitialForm = k.initialForm;
    m_Player.m_WearFormId = k.wearForm;
    PutGuard(8.0f, 0.0f);
    m_Control.FireWeapon();
    ASSERT_NE(m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION, 0u);
    // The charge is taken when the takedown starts, before any frame has run: 3 becomes 2, and a
    // cloth at 0 still works and stays at 0.
    EXPECT_EQ(m_Weapon.GetCount(), k.chargesAfter);
    // The mark is set by hand after the start, as the guard's link reports no chair in this test.
    // It has to be there before the frames run, because the end of the takedown reads it to choose
    // the dying animation.
    if (k.chair)
        m_Control.m_Flags2 |= ActorControl::F2_TAKEDOWNCHAIR; // as the victim's chair was found
    Frames(200, 0.01f);
    // The worn form is compared with the form the level was started in. Forms 3 and 3 count as his
    // own clothes in counter 16, 4 against 3 counts as disguised in 15, and an unknown start of -1
    // also goes to 15.
    ASSERT_EQ(nullptr, m_Control.m_TakedownActor);
    // The score screen's fourth pair: disguised, then in his own clothes.
    EXPECT_EQ(m_Level.m_Statistics.values[15], k.counter == 15 ? 1u : 0u);
    EXPECT_EQ(m_Level.m_Statistics.values[16], k.counter == 16 ? 1u : 0u);
    EXPECT_STREQ(m_Guard.m_DyingAnim != nullptr ? m_Guard.m_DyingAnim->m_Name : "",
                 k.chair ? "Crouch_Strangle_Chair_Frame_Bot" : "");
    // The chair victim keeps a pose from an animation, so this flag goes together with the dying
    // animation and is absent in all other cases.
    EXPECT_EQ(m_Guard.HasFlag2(BaseActor::F2_VIRTUALRAGDOLL), k.chair);
    Frames(50, 0.01f);
}

constexpr int32_t kKnife = BaseCombatWeaponTemplate::CLASS_KNIFE;
constexpr int32_t kChlor = BaseCombatWeaponTemplate::CLASS_CHLOROFORM;
// The values follow the order of the fields in EndCase. The name of each case becomes part of the
// test's name, so it may hold only letters, digits and underscores, which is why these are written
// without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, TakedownEnd,
                         testing::Values(EndCase{"OtherClothes", 0, kKnife, 0, 3, 4, false, 0, 15},
                                         EndCase{"OwnClothes", 0, kKnife, 0, 3, 3, false, 0, 16},
                                         EndCase{"NoClothesKnown", 0, kKnife, 0, -1, 0, false, 0, 15},
                                         EndCase{"ClothWithCharges", 1, kChlor, 3, -1, 0, false, 2, 15},
                                         EndCase{"SpentCloth", 1, kChlor, 0, -1, 0, false, 0, 15},
                                         EndCase{"Chair", 0, kKnife, 0, -1, 0, true, 0, 15}),
                         [](const testing::TestParamInfo<EndCase>& info)
                         { return std::string(info.param.what); });

// The needle gives one dose a takedown: from the hands it is put away and comes up again while
// doses are left; the last one takes it out of the inventory and hands its knife slot to the next
// knife. With empty hands it comes from the inventory a third of the way into the takedown.
// The end of a takedown: while the victim is still held only its time is kept running; then the
// player's part ends by the case: back to his start after a chair (the action camera handing back
// the view it took), switch-busy kept for a weapon still to be put away, the fighting stance
// going on in its idle or ending when its end was asked for.
TEST_F(Melee, TheTakedownEndsOnlyOnceTheVictimIsFreeAndHandsBackTheChairPlaceAndTheStance)
{
    // The state is built by hand and FinishTakedown called directly, so no frame code runs between
    // the setup and the checks.
    m_Control.m_TakedownActor = &m_Guard;
    m_Control.m_TakedownTime = -1.0f;
    m_Control.m_Flags |= ActorControl::F_TAKEDOWNACTION;
    m_Control.FinishTakedown(false);
    // With the victim still held, a time that has run out is lifted just above zero, so the
    // takedown counts as running for another frame. A time of 0.5 that is still positive is left
    // as it is.
    EXPECT_FLOAT_EQ(m_Control.m_TakedownTime, 1e-4f);
    EXPECT_NE(m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION, 0u);
    m_Control.m_TakedownTime = 0.5f;
    m_Control.FinishTakedown(false);
    EXPECT_FLOAT_EQ(m_Control.m_TakedownTime, 0.5f);
    m_Control.m_TakedownActor = nullptr;

    ActorControl::ActionCameraKey keys[1] = {};
    const ActorControl::ActionCameraAnim camera{keys, 1};
    struct Case
    {
        const char* name;
        // The starting state of a case; switchBusy, command and playing below are what must be
        // found afterwards.
        bool chair, holsterPending, stance, stanceEnd;
        bool switchBusy;
        uint32_t command;
        const char* playing;
    };
    const Case cases[] = {
        {"plain", false, false, false, false, false, ActorControl::MOVE_NONE, ""},
        {"chair", true, false, false, false, false, ActorControl::MOVE_NONE, ""},
        {"holster pending", false, true, false, false, true, ActorControl::MOVE_NONE, ""},
        {"stance", false, false, true, false, false, ActorControl::MOVE_BOXING, "Box_Idle"},
        {"stance ends", false, false, true, true, false, ActorControl::MOVE_NONE, ""},
    };
    for (const Case& k : cases)
    {
        // The player is put away from his recorded start of (1, 0, 2), so a return to it is
        // visible. Every piece of state the call may change is set again for each case, because
        // one case would otherwise inherit from the last.
        Place(m_Player, Vector3(5.0f, 0.0f, 5.0f), 0.0f);
        m_Player.StopCustomAnimation(0.0f);
        m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
        m_Control.m_Flags = ActorControl::F_TAKEDOWNACTION | ActorControl::F_PIVOTBONE;
        m_Control.m_Flags2 = 0;
        if (k.chair)
            m_Control.m_Flags2 |= ActorControl::F2_TAKEDOWNCHAIR;
        if (k.holsterPending)
            m_Control.m_Flags |= ActorControl::F_HOLSTERPENDING;
        // The raw bit is what separates the two stance cases: without it the fight goes on in its
        // idle, with it the idle flag and the boxing command are cleared.
        if (k.stance)
            m_Control.m_Flags |= ActorControl::F_BOXINGIDLE | (k.stanceEnd ? 0x2000000u : 0u);
        m_Control.m_TakedownPlayerStart = Vector3(1.0f, 0.0f, 2.0f);
        m_Control.m_ActionCameraAnim = &camera;
        m_Control.m_ActionCameraSavedYaw = 0.75f;
        m_Control.m_ActionCameraSavedPitch = 0.25f;
        // A view unlike the saved one, so that it shows which of the two is in force afterwards:
        // 0.75 and 0.25 if handed back, 2 if left alone.
        m_Control.m_CameraYaw = m_Control.m_CameraPitch = 2.0f;
        // Cleared so that the bits 0x200 and 0x4 checked below can only have been set by
        // FinishTakedown.
        m_Player.m_MoveController.m_Flags = 0;
        m_Player.SetFlag(BaseActor::F_BUSY, true);
        m_Player.SetFlag(BaseActor::F_SWITCHBUSY, true);
        m_Control.m_TakedownTime = 0.3f;
        // The depth of field saved at the start comes back, a saved type 0 with its values.
        const bool savedDof = k.chair || std::strcmp(k.name, "plain") == 0;
        // A saved type of -1 means that nothing was saved, whereas 0 is a real type and must be
        // restored together with its four values. The two must not be confused by testing for
        // zero.
        m_Control.m_SavedDofType = savedDof ? 0 : -1;
        const float saved[4] = {4.0f, 3.0f, 2.0f, 1.0f};
        std::memcpy(m_Control.m_SavedDofValues, saved, sizeof(saved));
        std::fill(std::begin(m_World.dof), std::end(m_World.dof), 9.0f);
        m_World.params[6] = m_World.params[12] = 5.0f;
        m_Control.FinishTakedown(false);
        EXPECT_FLOAT_EQ(m_World.params[6], 0.0f) << k.name;
        EXPECT_FLOAT_EQ(m_World.params[12], 0.0f) << k.name;
        // With something saved the first value returns to 4. With nothing saved the world keeps
        // its 9, although parameters 6 and 12 are set to 0 in both situations.
        EXPECT_FLOAT_EQ(m_World.dof[0], savedDof ? 4.0f : 9.0f) << k.name;
        // The saved state is used up, so a later finish does not restore it a second time.
        EXPECT_EQ(m_Control.m_SavedDofType, -1) << k.name;
        EXPECT_EQ(m_Control.m_Flags & (ActorControl::F_TAKEDOWNACTION | ActorControl::F_PIVOTBONE), 0u) << k.name;
        EXPECT_FALSE(m_Player.HasFlag(BaseActor::F_BUSY)) << k.name;
        EXPECT_EQ(m_Player.HasFlag(BaseActor::F_SWITCHBUSY), k.switchBusy) << k.name;
        EXPECT_NE(m_Player.m_MoveController.m_Flags & 0x200u, 0u) << k.name;
        EXPECT_EQ(m_Control.m_CurrentMoveCommand, k.command) << k.name;
        EXPECT_EQ(CustomAnim(m_Player), k.playing) << k.name;
        EXPECT_EQ((m_Control.m_Flags & ActorControl::F_BOXINGIDLE) != 0, k.stance && !k.stanceEnd) << k.name;
        EXPECT_EQ(m_Control.m_TakedownAnimPtr, nullptr);
        EXPECT_FLOAT_EQ(m_Control.m_TakedownTime, -1.0f);
        const Vector3 at = m_Player.GetModelNode().m_Position;
        EXPECT_FLOAT_EQ(at.x, k.chair ? 1.0f : 5.0f) << k.name;
        EXPECT_FLOAT_EQ(at.z, k.chair ? 2.0f : 5.0f) << k.name;
        EXPECT_EQ(m_Control.m_Flags2 & ActorControl::F2_TAKEDOWNCHAIR, 0u) << k.name;
        EXPECT_EQ((m_Player.m_MoveController.m_Flags & 0x4u) != 0, k.chair) << k.name;
        // Only the chair case ends the action camera here and hands back the yaw and pitch it
        // took. In the other cases the camera stays in place and runs on by its own clock.
        EXPECT_EQ(m_Control.m_ActionCameraAnim != nullptr, !k.chair) << k.name;
        EXPECT_FLOAT_EQ(m_Control.m_CameraYaw, k.chair ? 0.75f : 2.0f) << k.name;
        EXPECT_FLOAT_EQ(m_Control.m_CameraPitch, k.chair ? 0.25f : 2.0f) << k.name;
    }
    // The camera and its key are locals of this test, so the control must drop its pointer before
    // they go out of scope.
    m_Control.m_ActionCameraAnim = nullptr;
    m_Player.StopCustomAnimation(0.0f);
    m_Control.m_Flags = 0;
}

TEST_F(Melee, TheNeedleSpendsADoseAndItsLastLeavesTheInventoryAndItsSlot)
{
    constexpr uint32_t kNeedle = 0x4E45444Cu; // 'NEDL'
    TakedownAnim a = Record("Knife_Back", 5);
    SetBack(5, {&a});
    const struct
    {
        int32_t doses;
        bool inHands;
        int32_t dosesAfter;
        // Traced: three doses in the hands become 2 and the needle is kept. With a single dose the
        // count stays at 1, but the needle leaves the inventory. Two doses in the pocket become 1
        // and the needle is hidden again.
        bool kept;
    } cases[] = {{3, true, 2, true}, {1, true, 1, false}, {2, false, 1, true}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.doses << " doses, in the hands " << k.inHands);
        // The needle is of the knife class like the spare weapon, so only this id on its template
        // tells the two apart.
        m_WeaponTemplate.m_WeaponId = kNeedle;
        m_Weapon.m_WeaponClass = m_Spare.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_KNIFE;
        m_Weapon.m_Template = &m_WeaponTemplate;
        m_Spare.m_Template = &m_SpareTemplate;
        m_Weapon.SetCount(k.doses);
        ASSERT_TRUE(m_Player.AddItem(&m_Weapon));
        ASSERT_TRUE(m_Player.AddItem(&m_Spare));
        if (k.inHands)
        {
            m_Player.m_WeaponSlots[WEAPON_SLOT_KNIFE] = &m_Weapon;
            m_Player.m_CurrentWeapon = &m_Weapon;
        }
        // The takedown of the previous case has left the guard dead and disabled, so he is revived
        // before each start.
        m_Guard.SetFlag(BaseActor::F_DISABLED | BaseActor::F_DEAD, false);
        m_Guard.m_Health = 255;
        PutGuard(8.0f, 0.0f);
        ASSERT_TRUE(m_Control.StartTakedown(&m_Guard, 5 << 16));
        EXPECT_EQ(m_Control.m_TakedownWeapon, &m_Weapon);
        EXPECT_EQ((m_Control.m_Flags2 & ActorControl::F2_NEEDLEPENDING) != 0, !k.inHands);
        if (!k.inHands)
        {
            // A needle brought from the inventory appears after 0.3 of the takedown's time; a
            // takedown of 2 s would show it after 0.6 s.
            EXPECT_NEAR(m_Control.m_WeaponAnimFade, m_Control.m_TakedownTime * 0.3f, 1e-5f);
        }
        Frames(250, 0.01f);
        ASSERT_EQ(0u, m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION);
        EXPECT_EQ(m_Weapon.GetCount(), k.dosesAfter);
        EXPECT_EQ(m_Weapon.GetActorOwner() == &m_Player, k.kept);
        if (k.inHands)
        {
            // When the last dose is gone the knife slot must not keep pointing at a weapon the
            // player no longer owns, so the remaining knife moves up into it.
            EXPECT_EQ(m_Player.m_WeaponSlots[WEAPON_SLOT_KNIFE], k.kept ? &m_Weapon : &m_Spare);
        }
        else
        {
            EXPECT_NE(m_Weapon.m_VmfNode.m_INodeFlags & INode::HIDDEN, 0u) << "shown for the takedown only";
        }
        // The hands and the slots are emptied before the items are removed, so that neither still
        // points at a weapon outside the inventory when the next case adds both again.
        m_Player.m_CurrentWeapon = nullptr;
        for (BaseCombatWeapon*& slot : m_Player.m_WeaponSlots)
            slot = nullptr;
        m_Player.RemoveItem(&m_Weapon);
        m_Player.RemoveItem(&m_Spare);
    }
}

TEST_F(Melee, TheTakedownsWeaponAnimationFadesInFromTheWeaponHeldStill)
{
    // Attached to the record through WeaponAnim, so it must live as long as the takedown uses it.
    // The test therefore runs the takedown out before it returns.
    BaseActorTemplate::TakedownWeaponAnim swing{0.0f, 10.0f, 30.0f, -1.0f, -1.0f, 0x4B4E4631u};
    TakedownAnim knife = Record("Knife_Back", 0);
    knife.WeaponAnim = &swing;
    SetBack(0, {&knife});
    HoldWeapon(BaseCombatWeaponTemplate::CLASS_KNIFE);
    PutGuard(8.0f, 0.0f);
    m_Control.FireWeapon();
    ASSERT_NE(m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION, 0u);
    // The hold pose first at full weight, the takedown's from its start at none.
    ASSERT_EQ(m_Control.m_WeaponAnim[0], TakedownHoldWeaponAnim());
    ASSERT_EQ(m_Control.m_WeaponAnim[1], &swing);
    EXPECT_FLOAT_EQ(m_Control.m_WeaponAnimWeight[0], 1.0f);
    EXPECT_FLOAT_EQ(m_Control.m_WeaponAnimWeight[1], 0.0f);
    EXPECT_FLOAT_EQ(m_Control.m_WeaponAnimTime[1], 0.0f);
    // A tenth of a second later the hold is gone and the takedown's own animation runs.
    Frames(12, 0.01f);
    EXPECT_EQ(m_Control.m_WeaponAnim[0], &swing);
    EXPECT_EQ(m_Control.m_WeaponAnim[1], nullptr);
    EXPECT_GT(m_Control.m_WeaponAnimTime[0], 0.0f);
    Frames(250, 0.01f);
}

TEST_F(Melee, AKnifeWithNobodyNearDoesNothingAndTheBatStrikesAndBlocksWalking)
{
    HoldWeapon(BaseCombatWeaponTemplate::CLASS_KNIFE);
    // Far beyond the 12 units or so of takedown reach, so the search comes back empty.
    PutGuard(40.0f, 0.0f);
    const float delay = m_Control.m_WalkStartDelay;
    EXPECT_FALSE(m_Control.UseMeleeWeapon());
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION);
    // A knife without a victim leaves even the walk delay alone, so the player can go on walking.
    EXPECT_EQ(delay, m_Control.m_WalkStartDelay);
    m_Weapon.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_BAT;
    // The first strike comes out of a walk: the walk is stopped and the delay set to 1. The second
    // comes while standing and sets only 0.3. The return value is false both times, as it reports
    // a takedown and not a strike.
    m_Control.m_CurrentMoveCommand = ActorControl::WalkCommand(2);
    EXPECT_FALSE(m_Control.UseMeleeWeapon());
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand);
    EXPECT_EQ(1.0f, m_Control.m_WalkStartDelay);
    EXPECT_FALSE(m_Control.UseMeleeWeapon());
    EXPECT_EQ(0.3f, m_Control.m_WalkStartDelay);
}

TEST_F(Melee, ARecordTheCharactersLackIsSkippedAndStaysInTheSharedTable)
{
    TakedownAnim missing = Record("Knife_Nowhere", 0);
    SetBack(0, {&missing});
    HoldWeapon(BaseCombatWeaponTemplate::CLASS_KNIFE);
    PutGuard(8.0f, 0.0f);
    test::LogLines log;
    // The record is passed over for this attempt only. The table is shared by all characters, so
    // the entry and the count must stay as they are for others that do have the clip.
    EXPECT_FALSE(m_Control.StartTakedown(&m_Guard, 0, false));
    EXPECT_TRUE(log.Contains("WARNING: Failed to find takedown anim for player or bot <Knife_Nowhere>.."));
    EXPECT_EQ(1u, BaseActorTemplate::m_TakedownAnims[0].m_NumBack);
    EXPECT_EQ(&missing, BaseActorTemplate::m_TakedownAnims[0].BackAnims[0]);
    // A failed start leaves no trace: neither the action flag on the control nor the in-use mark
    // on the guard.
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION);
    EXPECT_FALSE(m_Guard.HasFlag(BaseActor::F_INUSE));
}

TEST_F(Melee, TheWeightedChoiceHonoursMaxRepeatsAndTakesTheLastWhenAllAreSpent)
{
    TakedownAnim a = Record("Knife_Back", 0), b = Record("Knife_Back", 0);
    // With a limit of 1 a record may be picked once and must then give way to another.
    a.m_MaxRepeats = 1;
    b.m_MaxRepeats = 1;
    SetBack(0, {&a, &b});
    PutGuard(8.0f, 0.0f);
    ASSERT_TRUE(m_Control.StartTakedown(&m_Guard, 0, false));
    TakedownAnim* first = m_Control.m_TakedownAnimPtr;
    TakedownAnim* other = first == &a ? &b : &a;
    EXPECT_EQ(1, first->m_Repeats);
    // The first is spent: the other one comes next.
    m_Control.m_Flags &= ~ActorControl::F_TAKEDOWNACTION;
    m_Control.m_TakedownActor = nullptr;
    ASSERT_TRUE(m_Control.StartTakedown(&m_Guard, 0, false));
    EXPECT_EQ(other, m_Control.m_TakedownAnimPtr);
    // Picking the other record sets the first one's count back to 0, so the limit concerns repeats
    // in a row and not the total.
    EXPECT_EQ(0, first->m_Repeats);
    // Both spent: the last candidate.
    first->m_Repeats = 1;
    m_Control.m_TakedownActor = nullptr;
    ASSERT_TRUE(m_Control.StartTakedown(&m_Guard, 0, false));
    EXPECT_EQ(&b, m_Control.m_TakedownAnimPtr);
}

// ---- the block fight ----

class BlockFight : public Melee
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because it empties the takedown table that is filled
        // here.
        Melee::SetUp();
        block = Record("Knife_Block", 0, BaseActorTemplate::F_BLOCK);
        // For a block record this is the share of the animation played before the fight begins:
        // 0.5 of a clip of two seconds gives the 1 s that StartFight checks.
        block.m_Probability = 0.5f;
        win = Record("Knife_BlockWin", 0, BaseActorTemplate::F_BLOCKWIN);
        lose = Record("Knife_BlockLoose", 0, BaseActorTemplate::F_BLOCKLOOSE);
        back = Record("Knife_Back", 0);
        SetBack(0, {&back});
        TakedownInfo& info = BaseActorTemplate::m_TakedownAnims[0];
        // The three records of the fight sit beside the ordinary list: the block itself and the
        // two outcomes, one of which replaces it when the balance is decided.
        info.m_Block = &block;
        info.BlockWin = &win;
        info.BlockLoose = &lose;
        HoldWeapon(BaseCombatWeaponTemplate::CLASS_KNIFE);
        PutGuard(8.0f, 0.0f);
        m_Input = std::make_unique<InputServer>();
        // The control reads its keys through this global, so the tests fill the queue of the
        // server it points at.
        g_sgInputServer = m_Input.get();
    }
    void TearDown() override
    {
        // The global is cleared before the server is freed, so nothing reached during the rest of
        // the teardown can follow a stale pointer.
        g_sgInputServer = nullptr;
        m_Input.reset();
        Melee::TearDown();
    }
    // Starts the fight: the block's share of its animation runs out.
    void StartFight()
    {
        // The flag makes the guard answer the takedown with a block, so StartTakedown picks the
        // block record over the plain one.
        m_Guard.SetFlag(BaseActor::F_BLOCKTAKEDOWN, true);
        ASSERT_TRUE(m_Control.StartTakedown(&m_Guard, 0, false));
        ASSERT_EQ(&block, m_Control.m_TakedownAnimPtr);
        ASSERT_NEAR(1.0f, m_Control.m_TakedownTime, 1e-5f); // half of two seconds
        // One second of block animation needs 101 frames of 0.01 s, the last of which takes the
        // time below zero. That crossing is what opens the fight.
        Frames(101, 0.01f);
        ASSERT_LT(m_Control.m_TakedownTime, 0.0f);
        ASSERT_NE(0u, m_Control.m_Flags & ActorControl::F_BLOCKFIGHT);
    }
    void Press(uint16_t key)
    {
        // Appends to the queue that the fight reads in the same frame. FightFrame empties it
        // afterwards, so a key counts for a single frame.
        m_Input->m_KeyQueue[m_Input->m_nNumKeys++] = key;
    }
    // One frame of the fight with the keys pressed in it.
    void FightFrame(float dt, std::vector<uint16_t> keys)
    {
        for (uint16_t k : keys)
            Press(k);
        m_Level.m_Time += dt;
        // Only the fight is updated, not the whole control. Frames as long as 0.8 s can thus be
        // tried without the animation and the other clocks moving on.
        m_Control.UpdateBlockFight(dt);
        m_Input->m_nNumKeys = 0;
    }
    std::unique_ptr<InputServer> m_Input;
    TakedownAnim block, win, lose, back;
};

TEST_F(BlockFight, ABlockingGuardBlocksByTheFourthTryAndNeverFiveTimesInARow)
{
    // With this second flag set, the random block is also limited by the two static run counters,
    // and this test checks those limits.
    m_Guard.SetFlag(BaseActor::F_BLOCKTAKEDOWN2, true);
    std::string history;
    for (int i = 0; i < 40; ++i)
    {
        // The flag is set again and the victim let go before each try, so that all 40 tries start
        // from the same state and only the counters and the random numbers carry over.
        m_Guard.SetFlag(BaseActor::F_BLOCKTAKEDOWN, true);
        m_Control.m_TakedownActor = nullptr;
        m_Control.m_Flags2 &= ~ActorControl::F2_TAKEDOWNCHAIR;
        ASSERT_TRUE(m_Control.StartTakedown(&m_Guard, 0, false));
        history += m_Control.m_TakedownBlock != nullptr ? 'B' : '-';
    }
    // Four misses in a row must not occur, so a block comes by the fourth try at the latest, and
    // no run of blocks reaches five. The last two checks make sure that both outcomes occur at
    // all.
    EXPECT_EQ(std::string::npos, history.find("----")) << history;
    EXPECT_EQ(std::string::npos, history.find("BBBBB")) << history;
    EXPECT_NE(std::string::npos, history.find('B')) << history;
    EXPECT_NE(std::string::npos, history.find('-')) << history;
}

// A view found blocked when the takedown began starts the fight on the block's last camera (the
// one made for tight places), and the mark is used up.
TEST_F(BlockFight, ABlockedViewStartsTheFightOnTheLastCamera)
{
    BaseActorTemplate::CameraKey keys[2][1];
    for (uint32_t i = 0; i < 2; ++i)
    {
        keys[i][0].m_Time = 0.0f;
        keys[i][0].m_Distance = 20.0f;
        block.m_Cameras[i].m_Keys = keys[i];
        block.m_Cameras[i].NumKeys = 1;
    }
    block.m_NumCameras = 2;
    m_Guard.SetFlag(BaseActor::F_BLOCKTAKEDOWN, true);
    ASSERT_TRUE(m_Control.StartTakedown(&m_Guard, 0, false));
    // Set by hand after the start, in place of a view that was really found blocked, and read when
    // the fight begins.
    m_Control.m_Flags |= ActorControl::F_TAKEDOWNCAMBLOCKED;
    Frames(101, 0.01f);
    ASSERT_NE(0u, m_Control.m_Flags & ActorControl::F_BLOCKFIGHT);
    // Index 1 is the last of the two cameras. With a clear view this choice would not be forced,
    // so the mark is what is being tested.
    EXPECT_EQ(m_Control.m_ActionCameraAnim, &block.m_Cameras[1]);
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_TAKEDOWNCAMBLOCKED);
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_ACTIONCAMHOLD) << "held for the fight";
    // The keys are local arrays, so the record must stop offering its cameras before they go out
    // of scope.
    block.m_NumCameras = 0;
}

TEST_F(BlockFight, QuickPressesOfTheActionKeyWinAndTheVictimIsTakenDown)
{
    StartFight();
    // The order matters: the guard is disabled when the takedown starts, and the block is
    // announced only once the fight begins. The second message comes from the player and carries
    // the guard as its subject.
    EXPECT_EQ((std::vector<uint32_t>{ai::MSG_DISABLE_ACTOR, ai::MSG_BEGIN_TAKEDOWN_BLOCK}), m_AI.Ids());
    EXPECT_EQ(&m_Player, m_AI.posted[1].entity);
    EXPECT_EQ(&m_Guard, m_AI.posted[1].payload);
    const uint16_t action = m_Config->m_KeysConfig.Action;
    // The first press sets the clock; presses 0.1 s apart add 0.1 each, without the decay.
    FightFrame(0.1f, {action});
    const float start = m_Control.m_BlockFightBalance;
    FightFrame(0.1f, {action});
    EXPECT_NEAR(start + 0.1f, m_Control.m_BlockFightBalance, 1e-4f);
    // Presses 0.4 s apart add nothing: the frame only loses no balance.
    FightFrame(0.4f, {action});
    EXPECT_NEAR(start + 0.1f, m_Control.m_BlockFightBalance, 1e-4f);
    // A frame without a press loses dt / 6.
    FightFrame(0.06f, {});
    EXPECT_NEAR(start + 0.09f, m_Control.m_BlockFightBalance, 1e-4f);
    // Twelve presses could gain up to 1.2, more than is needed. The loop stops as soon as the
    // record changes, so that no press reaches the winning animation.
    for (int i = 0; i < 12 && m_Control.m_TakedownAnimPtr == &block; ++i)
        FightFrame(0.1f, {action});
    ASSERT_EQ(&win, m_Control.m_TakedownAnimPtr);
    EXPECT_EQ("Knife_BlockWin", CustomAnim(m_Player));
    EXPECT_EQ("Knife_BlockWin_Bot", CustomAnim(m_Guard));
    EXPECT_EQ(nullptr, m_Control.m_TakedownBlock);
    // The key that won is remembered as the one that started the camera, so the press still in the
    // queue does not skip the winning view at once.
    EXPECT_EQ(action, m_Control.m_ActionCameraStartKey);
    // Three seconds carry the winning animation to its end: the victim is released as taken down,
    // counted once, and the end of the block is the last message sent.
    Frames(300, 0.01f);
    EXPECT_EQ(nullptr, m_Control.m_TakedownActor);
    EXPECT_EQ(1u, m_Level.m_Statistics.values[15]);
    EXPECT_EQ(ai::MSG_END_TAKEDOWN_BLOCK, m_AI.Ids().back());
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_BLOCKFIGHT);
}

TEST_F(BlockFight, PressesTakenInOneFrameCountAtTheirOwnPace)
{
    StartFight();
    const uint16_t action = m_Config->m_KeysConfig.Action;
    FightFrame(0.1f, {action}); // the first press sets the clock
    const struct
    {
        float frame;
        int presses;
        float gain;
    } cases[] = {
        {0.1f, 1, 0.1f},   // one press 0.1 s after the last
        {0.2f, 2, 0.2f},   // two in a frame of 0.2 s: 0.1 s apart
        {0.4f, 4, 0.4f},   // four in a frame of 0.4 s: still 0.1 s apart
        {0.8f, 2, 0.0f},   // two in a frame of 0.8 s: 0.4 s apart, nothing
        {0.25f, 1, 0.05f}, // one 0.25 s after the last: half
    };
    // The time since the last press is divided among the presses of the frame: two in 0.2 s count
    // as 0.1 s apart, two in 0.8 s as 0.4 s apart. A slow frame rate thus neither costs the player
    // his presses nor adds to them. The gains sum to 0.75.
    for (const auto& c : cases)
    {
        const float before = m_Control.m_BlockFightBalance;
        FightFrame(c.frame, std::vector<uint16_t>(size_t(c.presses), action));
        EXPECT_NEAR(before + c.gain, m_Control.m_BlockFightBalance, 1e-4f)
            << c.presses << " in " << c.frame << " s";
    }
    EXPECT_EQ(&block, m_Control.m_TakedownAnimPtr) << "0.75 gained: undecided";
}

TEST_F(BlockFight, TheReboundActionKeyCountsAndTheOldEKeyDoesNot)
{
    // The default binding is replaced, so the test fails if the fight looks for a fixed key
    // instead of the configured one.
    m_Config->m_KeysConfig.Action = DIK_F;
    StartFight();
    FightFrame(0.1f, {DIK_F});
    const float start = m_Control.m_BlockFightBalance;
    FightFrame(0.1f, {DIK_E});
    // The unbound key counts as no press at all: the balance drops by 0.1 / 6, about 0.017, and
    // the time of the last real press stays where it was.
    EXPECT_NEAR(start - 0.1f / 6.0f, m_Control.m_BlockFightBalance, 1e-4f);
    // This press comes 0.2 s after the last F, still quick enough to gain more than the frame
    // between them lost.
    FightFrame(0.1f, {DIK_F});
    EXPECT_GT(m_Control.m_BlockFightBalance, start);
}

TEST_F(BlockFight, WrongPressesEscapeOrLostHealthLoseAndTheVictimIsReleased)
{
    struct Case
    {
        const char* what;
        int pickPresses;
        bool escape;
        int healthLost;
    };
    // Four misses lose the fight, and Escape costs two of them, so it has to be pressed twice. For
    // health the limit is bracketed: falling from 200 to 184 holds, 183 loses.
    const Case cases[] = {
        {"four wrong presses", 4, false, 0},
        {"16 health lost holds", 0, false, 16},
        {"17 health lost", 0, false, 17},
        {"Escape twice after a second", 0, true, 0},
    };
    for (const Case& c : cases)
    {
        // Each case starts a new fight, so the victim and all flags of the previous one are
        // cleared. The guard returns to his place because the last fight may have moved him.
        m_Control.m_TakedownActor = nullptr;
        m_Control.m_Flags = 0;
        m_Control.m_Flags2 = 0;
        m_Player.m_Health = 200;
        m_Guard.GetModelNode().m_Position = Vector3(0.0f, 0.0f, 8.0f);
        StartFight();
        const Vector3 stood = m_Control.m_TakedownVictimStart;
        // The prompts are the HUD's localised strings 20 and 21 (the second with a miss).
        std::vector<const char*> strings(hud::HUD_NUM_STRINGS, "");
        strings[20] = "Press";
        strings[21] = "Missed";
        // The HUD reads its strings through this pointer into a local vector. It is set back to
        // null below, before the vector goes out of scope.
        hud::s_Strings = strings.data();
        for (int i = 0; i < c.pickPresses; ++i)
        {
            FightFrame(0.01f, {m_Config->m_KeysConfig.PickUp});
            if (i == 0)
            {
                EXPECT_EQ(1, ActorControl::s_BlockFightMisses);
                EXPECT_STREQ(hud::GetKeyHintRecord(0)->texts[0], "Press");
                EXPECT_STREQ(hud::GetKeyHintRecord(1)->texts[0], "Missed");
            }
        }
        hud::s_Strings = nullptr;
        if (c.escape)
        {
            // An Escape counts only once the fight has lasted a second, so an empty frame starts
            // the clock and the next frame is 1.1 s long.
            FightFrame(0.01f, {}); // the fight's clock starts
            FightFrame(1.1f, {DIK_ESCAPE});
            EXPECT_EQ(2, ActorControl::s_BlockFightMisses);
            FightFrame(0.01f, {DIK_ESCAPE});
        }
        m_Player.m_Health = uint8_t(200 - c.healthLost);
        // A frame without keys, in which the misses or the lost health of the case are judged.
        FightFrame(0.01f, {});
        const bool lost = c.healthLost != 16;
        EXPECT_EQ(lost, m_Control.m_TakedownAnimPtr == &lose) << c.what;
        // The case that holds has no losing animation to follow. It leaves the fight open, which
        // the resets at the top of the loop clean up.
        if (!lost)
            continue;
        EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_TAKEDOWNRELEASE) << c.what;
        Frames(300, 0.01f);
        EXPECT_EQ(nullptr, m_Control.m_TakedownActor) << c.what;
        EXPECT_FALSE(m_Guard.HasFlag(BaseActor::F_INUSE)) << c.what;
        // A released victim must stand exactly where the fight found him, since the animations of
        // the pair may have shifted him in between.
        EXPECT_EQ(stood.x, m_Guard.GetModelNode().m_Position.x) << c.what;
        EXPECT_EQ(stood.z, m_Guard.GetModelNode().m_Position.z) << c.what;
        // The victim gets his AI back before the end of the block is announced, and no takedown is
        // counted.
        EXPECT_EQ(ai::MSG_ENABLE_ACTOR, m_AI.Ids()[m_AI.Ids().size() - 2]) << c.what;
        EXPECT_EQ(ai::MSG_END_TAKEDOWN_BLOCK, m_AI.Ids().back()) << c.what;
        EXPECT_EQ(0u, m_Level.m_Statistics.values[15]) << c.what;
    }
}

// The rim light's index is looked up once, in the renderer's table of the time; a later table
// (another renderer's) may be smaller: the fight's rim light then leaves it alone.
TEST_F(BlockFight, ARimLightIndexTheTableNoLongerHoldsIsLeftAlone)
{
    Shader::Parameters parameters;
    const int32_t index = parameters.AddFloat("RimLightPower", 0.5f);
    Shader::Parameters* previous = Shader::g_pShaderParameters;
    const int32_t previousIndex = ActorControl::s_RimLightParam;
    Shader::g_pShaderParameters = &parameters;
    // Forty past the only entry of this small table, as if the index had been looked up in a
    // larger one.
    ActorControl::s_RimLightParam = index + 40;
    StartFight();
    // The entry that does exist keeps its 0.5, which shows that the index was not applied to some
    // other parameter either.
    EXPECT_EQ(parameters.GetFloat(uint32_t(index)).Value, 0.5f);
    // The table is local, so the global must leave it before the test returns. The index is
    // restored as well, because it is static and shared with later tests.
    Shader::g_pShaderParameters = previous;
    ActorControl::s_RimLightParam = previousIndex;
}

TEST_F(BlockFight, AVictimOnALiftIsKeptOnThePlayer)
{
    StartFight();
    m_Guard.SetFlag(BaseActor::F_ONLIFT, true);
    // On a lift the victim follows the player in x and z but keeps his own height, so (3, 4, 2)
    // becomes (1, 4, 1). The remembered starting height follows too, so that a later release uses
    // the lift's present level.
    m_Guard.GetModelNode().m_Position = Vector3(3.0f, 4.0f, 2.0f);
    m_Player.GetModelNode().m_Position = Vector3(1.0f, 0.0f, 1.0f);
    FightFrame(0.01f, {});
    EXPECT_EQ(Vector3(1.0f, 4.0f, 1.0f), m_Guard.GetModelNode().m_Position);
    EXPECT_EQ(m_Player.m_Angle, m_Guard.m_Angle);
    EXPECT_EQ(4.0f, m_Control.m_TakedownVictimStart.y);
}

// ---- fist fights ----

TEST_F(Melee, ThreeQuickPressesChainThreePunchesAndALatePressStartsAgain)
{
    PutGuard(40.0f, 0.0f); // nobody in reach: punches into the air
    m_Control.Punch();
    ASSERT_EQ(ActorControl::MOVE_BOXING, m_Control.m_CurrentMoveCommand);
    EXPECT_EQ(0, m_Control.m_BoxingCurrentPunch);
    EXPECT_EQ("Box_Fight1", CustomAnim(m_Player));
    // A press during a running punch does not start one. It sets a flag that is used when the
    // first punch reaches its chaining point.
    m_Control.Punch(); // queued
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_PUNCHQUEUED);
    Frames(30, 0.01f); // 0.26 s of the first punch: the chain
    EXPECT_EQ(1, m_Control.m_BoxingCurrentPunch);
    EXPECT_EQ("Box_Fight2", CustomAnim(m_Player));
    m_Control.Punch();
    Frames(40, 0.01f);
    EXPECT_EQ(2, m_Control.m_BoxingCurrentPunch);
    EXPECT_EQ("Box_Fight3", CustomAnim(m_Player));
    // Without another press the punch runs out into the fighting idle, 2 s long.
    Frames(130, 0.01f);
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_BOXINGIDLE);
    EXPECT_EQ("Box_Idle", CustomAnim(m_Player));
    Frames(150, 0.01f);
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_BOXINGIDLE);
    Frames(60, 0.01f);
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_BOXINGIDLE);
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand);
    // A press more than a second after the last starts with punch 0 again.
    m_Control.Punch();
    EXPECT_EQ(0, m_Control.m_BoxingCurrentPunch);
}

TEST_F(Melee, WalkingInTheFightingIdleReturnsToStandingAtOnce)
{
    PutGuard(40.0f, 0.0f);
    m_Control.Punch();
    // 1.1 s are enough for a single punch to run out into the idle without a second press.
    Frames(110, 0.01f);
    ASSERT_NE(0u, m_Control.m_Flags & ActorControl::F_BOXINGIDLE);
    // The wish to walk is placed directly as the next move, and a single boxing update must act on
    // it without waiting for the rest of the idle.
    m_Control.m_NextMoveCommand = ActorControl::WalkCommand(2);
    m_Control.UpdateBoxing(0.01f);
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_BOXINGIDLE);
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand);
}

// The fists' target stands ahead at chest height: from 9 above to 12 below the player's chest.
TEST_F(Melee, TheFistsTargetStandsAheadWithinItsHeightWindow)
{
    struct Case
    {
        const char* what;
        float distance, bearing, height;
        bool found;
    };
    const Case cases[] = {
        {"level ahead", 6.0f, 0.0f, 0.0f, true},     {"9 above", 6.0f, 0.0f, 9.0f, true},
        {"9.5 above", 6.0f, 0.0f, 9.5f, false},      {"12 below", 6.0f, 0.0f, -12.0f, true},
        {"12.5 below", 6.0f, 0.0f, -12.5f, false},   {"behind", 6.0f, 180.0f, 0.0f, false},
    };
    // Both torso points lie 11 above their character's origin. The height column of the table is
    // therefore directly the difference between the two chests, and the limits of 9 and -12 can be
    // read from it.
    const Vector3 torso = melee::TorsoPoint(m_Guard) - m_Guard.GetModelNode().m_Position;
    const Vector3 chest = melee::TorsoPoint(m_Player) - m_Player.GetModelNode().m_Position;
    ASSERT_FLOAT_EQ(11.0f, torso.y);
    ASSERT_FLOAT_EQ(11.0f, chest.y);
    for (const Case& c : cases)
    {
        PutGuard(c.distance, c.bearing, c.height);
        EXPECT_EQ(c.found ? &m_Guard : nullptr, m_Control.SearchMeleeTarget(false)) << c.what;
    }
}

TEST_F(Melee, ABlowThatWouldKillLeavesOnePointExceptOnTheSecondPunchWhichKnocksOut)
{
    struct Case
    {
        const char* what;
        int32_t punch;
        bool queued;
        uint8_t before;
        int32_t after; // -1: knocked out
    };
    // A blow that would have killed takes a single point, so 10 becomes 9. On the second punch, or
    // on a first punch with the next one queued, the same blow knocks out and the opponent is
    // dropped. The -2 marks an opponent strong enough to take the full blow and go on.
    const Case cases[] = {
        {"first punch", 0, false, 10, 9},
        {"third punch", 2, false, 10, 9},
        {"second punch", 1, false, 10, -1},
        {"first punch with the next queued", 0, true, 10, -1},
        {"strong opponent", 0, false, 200, -2},
    };
    for (const Case& c : cases)
    {
        m_Control.SetControlActor(&m_Player);
        m_AI.posted.clear();
        PutGuard(8.0f, 0.0f);
        m_Guard.m_Health = c.before;
        m_Guard.SetFlag(BaseActor::F_DEAD | BaseActor::F_DOWN, false);
        m_Control.Punch();
        ASSERT_EQ(&m_Guard, m_Control.m_BoxingActor) << c.what;
        // The punch's number and the queue flag are forced after a normal start, so each punch can
        // be tried alone without playing the chain that leads to it.
        m_Control.m_BoxingCurrentPunch = uint8_t(c.punch);
        m_Control.m_Flags = (m_Control.m_Flags & ~ActorControl::F_PUNCHQUEUED) | (c.queued ? ActorControl::F_PUNCHQUEUED : 0u);
        m_Control.m_BoxingTime = 0.01f; // past the strike frame
        m_Control.UpdateBoxing(0.001f);
        // A queued punch follows at once (its own strike is still to come).
        EXPECT_NE(c.queued, m_Control.m_BoxingHitDone) << c.what;
        if (c.after >= 0)
        {
            EXPECT_EQ(c.after, m_Guard.m_Health) << c.what;
            ASSERT_FALSE(m_AI.posted.empty()) << c.what;
            EXPECT_EQ(ai::MSG_PLAYER_HIT_ACTOR, m_AI.posted[0].id) << c.what;
            EXPECT_EQ(&m_Guard, m_AI.posted[0].payload) << c.what;
            EXPECT_EQ(uint32_t(c.punch), m_AI.posted[0].word) << c.what;
        }
        else if (c.after == -1)
            EXPECT_EQ(nullptr, m_Control.m_BoxingActor) << c.what;
        else
            EXPECT_GT(m_Guard.m_Health, 200 - 68) << c.what;
        m_Control.EndBoxing();
        // Five seconds between the cases make the next Punch start a new series.
        m_Level.m_Time += 5.0f;
    }
}

TEST_F(Melee, EveryBlowByHandShowsTheHitEffectAtTheHeadAndCountsForWhoeverStruckIt)
{
    HitDefinition hit;
    // Set on the template, which the struck guard shares. The definition is a local, so the
    // pointer is cleared again at the end.
    m_Template.m_Blood.m_Effect = &hit;
    struct Case
    {
        const char* what;
        bool armed; // the armed punch's knock-out, else a fist fight's strike
        bool levelPlayer;
        uint32_t counter;
    };
    const Case cases[] = {
        {"the level's player strikes", false, true, 17},
        {"another player character strikes", false, false, 18},
        {"the level's player knocks out with an armed punch", true, true, 17},
        {"another player character's armed punch", true, false, 18},
    };
    for (const Case& c : cases)
    {
        m_Control.SetControlActor(&m_Player);
        // The control's character is the same in every case; whether he is also the level's player
        // decides which counter is used, 17 if he is and 18 if not.
        m_Level.m_Player = c.levelPlayer ? &m_Player : nullptr;
        m_Level.m_Statistics = Level::Statistics{};
        m_World.effects.clear();
        PutGuard(8.0f, 0.0f);
        m_Guard.m_Health = 200;
        m_Guard.SetFlag(BaseActor::F_DEAD | BaseActor::F_DOWN, false);
        if (c.armed)
        {
            HoldWeapon(1);
            // The armed punch arrives as an animation message, not through Punch. It strikes at
            // once and needs no boxing state.
            m_Control.OnMessage(ACTOR_MSG_PUNCH, &m_Player, 0);
            m_Player.m_CurrentWeapon = nullptr;
            EXPECT_TRUE(m_Guard.HasFlag(BaseActor::F_DOWN)) << c.what;
        }
        else
        {
            m_Control.Punch();
            ASSERT_EQ(&m_Guard, m_Control.m_BoxingActor) << c.what;
            m_Control.m_BoxingTime = 0.01f; // past the strike frame
            m_Control.UpdateBoxing(0.001f);
            ASSERT_TRUE(m_Control.m_BoxingHitDone) << c.what;
        }
        Vector3 head;
        // The effect belongs at the head bone. For a model without one the expected place is 18
        // above the origin, so the test holds for either kind of figure.
        if (!m_Guard.GetHeadBonePosition(head))
            head = m_Guard.GetModelNode().m_Position + Vector3(0.0f, 18.0f, 0.0f);
        ASSERT_EQ(m_World.effects.size(), 1u) << c.what;
        EXPECT_LT((m_World.effects[0] - head).GetLength(), 1e-4f) << c.what;
        // Both counters are checked each time, so a blow counted for both or for the wrong one is
        // caught.
        for (uint32_t i = 17; i <= 18; ++i)
            EXPECT_EQ(m_Level.m_Statistics.values[i], i == c.counter ? 1u : 0u) << c.what << " " << i;
        m_Control.EndBoxing();
        m_Level.m_Time += 5.0f;
    }
    m_Level.m_Player = nullptr;
    m_Template.m_Blood.m_Effect = nullptr;
}

TEST_F(Melee, AnOpponentBelow72IsTakenDownInsteadOfPunchedAndOneFarAwayIsDropped)
{
    TakedownAnim box = Record("Box_Takedown", 3);
    SetBack(3, {&box});
    PutGuard(8.0f, 0.0f);
    // One below the limit of 72 named in the test. The second press queues a punch, and when it
    // falls due the takedown of type 3 is taken instead.
    m_Guard.m_Health = 71;
    m_Control.Punch();
    m_Control.Punch();
    ASSERT_EQ(&m_Guard, m_Control.m_BoxingActor);
    Frames(30, 0.01f);
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_TAKEDOWNACTION);
    EXPECT_EQ(&box, m_Control.m_TakedownAnimPtr);
    // The stance stays marked during the takedown, which lets the end of it return the player to
    // the fighting idle.
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_BOXINGIDLE);

    // A second fight: the opponent walks off past 12 units and is dropped.
    m_Control.m_Flags = 0;
    m_Control.m_TakedownActor = nullptr;
    m_Control.m_BoxingActor = nullptr;
    m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
    m_Player.SetFlag(BaseActor::F_BUSY | BaseActor::F_SWITCHBUSY | BaseActor::F_PERFORMINGTAKEDOWN, false);
    m_Guard.SetFlag(BaseActor::F_INUSE, false);
    m_Level.m_Time += 5.0f;
    m_Control.Punch();
    ASSERT_EQ(ActorControl::MOVE_BOXING, m_Control.m_CurrentMoveCommand);
    ASSERT_EQ(&m_Guard, m_Control.m_BoxingActor);
    PutGuard(30.0f, 0.0f);
    m_Control.UpdateBoxing(0.01f);
    EXPECT_EQ(nullptr, m_Control.m_BoxingActor);

    // Nobody to fight: a character whose template forbids the player to kill him, and no punch at
    // all while falling.
    m_Control.EndBoxing();
    m_Level.m_Time += 5.0f;
    PutGuard(8.0f, 0.0f);
    // The flag sits on the shared template, but it is the guard's side that matters here: the
    // player still boxes, only without an opponent.
    m_Template.m_Flags |= BaseActorTemplate::AF_NO_PLAYER_KILL;
    m_Control.Punch();
    EXPECT_EQ(ActorControl::MOVE_BOXING, m_Control.m_CurrentMoveCommand);
    EXPECT_EQ(nullptr, m_Control.m_BoxingActor);
    m_Template.m_Flags &= ~uint32_t(BaseActorTemplate::AF_NO_PLAYER_KILL);
    m_Control.EndBoxing();
    m_Control.m_CurrentMoveCommand = ActorControl::MOVE_FALLING;
    m_Control.Punch();
    EXPECT_EQ(ActorControl::MOVE_FALLING, m_Control.m_CurrentMoveCommand);
}

// ---- action cameras ----

TEST_F(Melee, ANonSmoothKeyHoldsThePreviousViewAndCutsAtItsTime)
{
    // Key times are fractions of the camera's duration. With a duration of 2 s the second key at
    // 0.5 is due after one second.
    m_Control.CreateScriptCamera(2);
    ActorControl::ActionCameraKey k0, k1;
    k0.m_Yaw = Deg(30.0f);
    k0.m_Pitch = 0.2f;
    k0.m_Distance = 20.0f;
    k0.m_Time = 0.0f;
    k1.m_Yaw = Deg(90.0f);
    k1.m_Pitch = 0.4f;
    k1.m_Distance = 40.0f;
    k1.m_Time = 0.5f;
    k1.m_Blend = 0;
    m_Control.SetScriptCameraKey(0, k0);
    m_Control.SetScriptCameraKey(1, k1);
    // A known view from before the camera, so that its return at the end can be checked.
    m_Control.m_CameraYaw = 1.0f;
    m_Control.StartScriptCamera(2.0f, false);
    ASSERT_NE(nullptr, m_Control.m_ActionCameraAnim);
    m_Control.UpdateActionCamera(0.5f); // u = 0.25
    EXPECT_FLOAT_EQ(Deg(30.0f), m_Control.m_CameraYaw);
    EXPECT_FLOAT_EQ(20.0f, m_Control.m_ActionCameraDistance);
    // 1.1 s of 2 s is a fraction of 0.55, past the key at 0.5, so the view jumps to 90 degrees in
    // one step. Up to then it stood at 30 without any easing.
    m_Control.UpdateActionCamera(0.6f); // past the second key's time
    EXPECT_FLOAT_EQ(Deg(90.0f), m_Control.m_CameraYaw);
    EXPECT_FLOAT_EQ(0.4f, m_Control.m_CameraPitch);
    // At the duration it ends and gives the view back.
    m_Control.UpdateActionCamera(1.0f);
    EXPECT_EQ(nullptr, m_Control.m_ActionCameraAnim);
    EXPECT_FLOAT_EQ(1.0f, m_Control.m_CameraYaw);
    // A distance of -1 means that no action camera sets one.
    EXPECT_FLOAT_EQ(-1.0f, m_Control.m_ActionCameraDistance);
}

// A smooth key is eased into (the square of the segment's fraction; a negative distance counts as
// 30), the time line passes keys one by one, entering a segment towards a key that is not smooth
// cuts with a fade, and a key with a negative yaw ends the camera on the view before it.
TEST_F(Melee, TheViewEasesAlongTheKeysCutsAtAHardKeyAndEndsAtANegativeYaw)
{
    static ActorControl::ActionCameraKey keys[4];
    // The values are yaw, pitch, distance, time as a fraction, and whether the key is eased into.
    // The -1 as a distance stands for the default, while the -1 as a yaw in the last key marks the
    // end.
    keys[0] = {0.2f, 0.1f, -1.0f, 0.0f, 0};
    keys[1] = {0.6f, 0.3f, 40.0f, 0.4f, 1};
    keys[2] = {1.0f, 0.5f, 20.0f, 0.6f, 0};
    keys[3] = {-1.0f, 0.0f, 0.0f, 0.8f, 1};
    ActorControl::ActionCameraAnim anim{keys, 4};
    // Key yaws are relative to the character, so his angle of 0.5 is added to the camera's yaw but
    // not to the stored action camera yaw. The steps check both.
    m_Player.m_Angle = 0.5f;
    m_Control.m_CameraYaw = 2.0f;
    m_Control.m_CameraPitch = 0.05f;
    m_Control.StartActionCamera(&anim, 10.0f, false);
    struct Step
    {
        float dt;
        float yaw, pitch, distance; // relative to the character
        bool fade, running;
    };
    const Step steps[] = {
        {2.0f, 0.2f + 0.4f * 0.25f, 0.1f + 0.2f * 0.25f, 30.0f + 10.0f * 0.25f, false, true}, // u 0.2
        {3.0f, 0.6f, 0.3f, 40.0f, true, true},                                              // u 0.5: the cut
        {1.5f, 1.0f - 2.0f * 0.0625f, 0.5f - 0.5f * 0.0625f, 20.0f - 20.0f * 0.0625f, false, true}, // u 0.65
    };
    for (const Step& k : steps)
    {
        // Cleared before each step, so a fade seen afterwards was started by that step.
        hud::s_Fade.active = false;
        m_Control.UpdateActionCamera(k.dt);
        ASSERT_EQ(k.running, m_Control.m_ActionCameraAnim != nullptr) << k.dt;
        EXPECT_NEAR(0.5f + k.yaw, m_Control.m_CameraYaw, 1e-5f) << m_Control.m_ActionCameraTime;
        EXPECT_NEAR(k.yaw, m_Control.m_ActionCameraYaw, 1e-5f) << m_Control.m_ActionCameraTime;
        EXPECT_NEAR(k.pitch, m_Control.m_CameraPitch, 1e-5f) << m_Control.m_ActionCameraTime;
        EXPECT_NEAR(k.distance, m_Control.m_ActionCameraDistance, 1e-4f) << m_Control.m_ActionCameraTime;
        EXPECT_EQ(k.fade, hud::s_Fade.active) << m_Control.m_ActionCameraTime;
    }
    // u 0.8: the last key's negative yaw ends it before the duration, with the fade.
    hud::s_Fade.active = false;
    // Eight of ten seconds have passed, so it is the end key and not the duration that ends the
    // camera. The view from before the start comes back.
    m_Control.UpdateActionCamera(1.5f);
    EXPECT_EQ(nullptr, m_Control.m_ActionCameraAnim);
    EXPECT_FLOAT_EQ(2.0f, m_Control.m_CameraYaw);
    EXPECT_FLOAT_EQ(0.05f, m_Control.m_CameraPitch);
    EXPECT_FLOAT_EQ(-1.0f, m_Control.m_ActionCameraDistance);
    EXPECT_FLOAT_EQ(1.0f, m_Control.m_ActionCameraYaw) << "the view before the end key";
    EXPECT_TRUE(hud::s_Fade.active);
    EXPECT_EQ(0x80FFFFFFu, hud::s_Fade.colour);
    EXPECT_FLOAT_EQ(0.25f, hud::s_Fade.duration);
    m_Player.m_Angle = 0.0f;
}

TEST_F(Melee, TheScriptCameraRefusesBadKeysAndStartsAndWritesPastTheCountIntoTheLastKey)
{
    test::LogLines log;
    ActorControl::ActionCameraKey k;
    k.m_Yaw = 0.5f;
    // No keys yet: refused.
    m_Control.m_ScriptCamera.NumKeys = 0;
    m_Control.SetScriptCameraKey(0, k);
    m_Control.StartScriptCamera(1.0f, false);
    EXPECT_EQ(nullptr, m_Control.m_ActionCameraAnim);
    m_Control.CreateScriptCamera(3);
    m_Control.SetScriptCameraKey(-1, k);
    // Only three keys exist, so an index of 7 writes into the last one, number 2. A negative index
    // is ignored, and key 0 keeps its zero yaw.
    m_Control.SetScriptCameraKey(7, k);
    EXPECT_EQ(0.5f, m_Control.m_ScriptCamera.Storage[2].m_Yaw);
    EXPECT_EQ(0.0f, m_Control.m_ScriptCamera.Storage[0].m_Yaw);
    // A duration of 0 is refused, since key times are fractions of the duration and could not be
    // worked out.
    m_Control.StartScriptCamera(0.0f, false);
    EXPECT_EQ(nullptr, m_Control.m_ActionCameraAnim);
    // A count above the storage is cut down to the maximum and not refused, so the camera can
    // still be started.
    m_Control.CreateScriptCamera(12);
    EXPECT_EQ(ActorControl::MAX_SCRIPT_CAMERA_KEYS, m_Control.m_ScriptCamera.NumKeys);
    m_Control.StartScriptCamera(1.0f, true);
    EXPECT_NE(nullptr, m_Control.m_ActionCameraAnim);
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_ACTIONCAMHOLD);
    // Held: it keeps its last view past the duration.
    m_Control.UpdateActionCamera(5.0f);
    EXPECT_NE(nullptr, m_Control.m_ActionCameraAnim);
}

TEST_F(Melee, TheKeyThatStartedACameraDoesNotSkipItAnotherActionKeyDoes)
{
    // Keys skip a camera only while the control is the level's active camera, so this has to be
    // set for the test to mean anything.
    m_Level.SetActiveCamera(&m_Control);
    auto input = std::make_unique<InputServer>();
    g_sgInputServer = input.get();
    static ActorControl::ActionCameraKey keys[2];
    keys[0].m_Time = 0.0f;
    keys[1].m_Time = 1.0f;
    keys[1].m_Blend = 1;
    ActorControl::ActionCameraAnim anim{keys, 2};
    const Config::KeysConfig& bound = m_Config->m_KeysConfig;
    // The third argument is the key that started the camera. Where other tests pass false it
    // converts to 0, meaning no key.
    m_Control.StartActionCamera(&anim, 10.0f, uint32_t(bound.Action));
    input->m_KeyQueue[0] = bound.Action;
    input->m_nNumKeys = 1;
    m_Control.UpdateActionCamera(0.1f);
    EXPECT_NE(nullptr, m_Control.m_ActionCameraAnim);
    // The count of keys is still 1, so only the key itself changes between the two updates.
    input->m_KeyQueue[0] = bound.Use;
    m_Control.UpdateActionCamera(0.1f);
    EXPECT_EQ(nullptr, m_Control.m_ActionCameraAnim);
    // The server is owned by this test, so the global must be cleared before it is freed.
    g_sgInputServer = nullptr;
    m_Level.SetActiveCamera(nullptr);
}

// On a pad A, B and Y skip, and X unless in the fighting idle, but not the button that started the
// camera; without a pad the right mouse button skips unless in the fighting idle. Only the level's
// active camera is skipped.
TEST_F(Melee, PadButtonsAndTheRightMouseButtonSkipTheCamera)
{
    auto input = std::make_unique<InputServer>();
    g_sgInputServer = input.get();
    InputXPad pad(0);
    static ActorControl::ActionCameraKey keys[2];
    keys[0].m_Time = 0.0f;
    keys[1].m_Time = 1.0f;
    keys[1].m_Blend = 1;
    ActorControl::ActionCameraAnim anim{keys, 2};
    struct Case
    {
        const char* what;
        bool usePad;
        uint16_t buttons;
        uint8_t rightMouse;
        uint32_t startKey;
        bool boxingIdle, active, skips;
    };
    const Case cases[] = {
        {"pad A", true, InputXPad::BUTTON_A, 0, 0, false, true, true},
        {"pad B", true, InputXPad::BUTTON_B, 0, 0, false, true, true},
        {"pad Y", true, InputXPad::BUTTON_Y, 0, 0, false, true, true},
        {"pad X", true, InputXPad::BUTTON_X, 0, 0, false, true, true},
        {"pad X in the fighting idle", true, InputXPad::BUTTON_X, 0, 0, true, true, false},
        {"pad Y in the fighting idle", true, InputXPad::BUTTON_Y, 0, 0, true, true, true},
        {"pad A that started it", true, InputXPad::BUTTON_A, 0, InputXPad::BUTTON_A, false, true, false},
        {"pad, nothing held", true, 0, 0, 0, false, true, false},
        {"pad A, not the active camera", true, InputXPad::BUTTON_A, 0, 0, false, false, false},
        {"right mouse button", false, 0, 1, 0, false, true, true},
        {"right mouse button in the fighting idle", false, 0, 1, 0, true, true, false},
        {"no mouse button", false, 0, 0, 0, false, true, false},
    };
    for (const Case& k : cases)
    {
        SetPlayerPad(k.usePad ? &pad : nullptr);
        // The buttons are written straight into the pad's state, so no device is needed.
        pad.m_State.Gamepad.wButtons = k.buttons;
        input->m_bMouseButton1 = k.rightMouse;
        input->m_nNumKeys = 0;
        m_Level.SetActiveCamera(k.active ? &m_Control : nullptr);
        m_Control.StartActionCamera(&anim, 10.0f, false);
        // Set after the start, because StartActionCamera stores its own third argument there. Only
        // the row where A started the camera uses a button other than 0.
        m_Control.m_ActionCameraStartKey = k.startKey;
        // The idle flag is set or cleared in each case while the other flags stay, so a case does
        // not depend on the one before it.
        m_Control.m_Flags = k.boxingIdle ? (m_Control.m_Flags | ActorControl::F_BOXINGIDLE)
                                         : (m_Control.m_Flags & ~ActorControl::F_BOXINGIDLE);
        m_Control.UpdateActionCamera(0.1f);
        EXPECT_EQ(k.skips, m_Control.m_ActionCameraAnim == nullptr) << k.what;
    }
    m_Control.m_Flags &= ~ActorControl::F_BOXINGIDLE;
    m_Control.m_ActionCameraAnim = nullptr;
    SetPlayerPad(nullptr);
    g_sgInputServer = nullptr;
    m_Level.SetActiveCamera(nullptr);
}

// ---- state queries and AI commands ----

TEST_F(Melee, AnAnimationTriggerAdmitsListedCharactersAndReadsMissingParametersAsEmpty)
{
    // The trigger names characters by these four-letter codes, so both need one for the lists
    // below to match.
    m_Player.m_UniqueID = ActorCode('P', 'L', 'A', 'Y');
    m_Guard.m_UniqueID = ActorCode('G', 'R', 'D', '1');
    constexpr uint32_t kAnimation = ActorCode('A', 'N', 'M', 'T');
    BaseTrigger trigger;
    struct Case
    {
        const char* what;
        std::vector<const char*> params;
        bool allowed;
    };
    // Parameter 0 lists the codes that are admitted, 1 the controller names, and 5 a character
    // that must not be alive. An empty text sets no condition, and a list shorter than six is read
    // as if the rest were empty. The names are compared without regard to case, so ghost admits
    // GHOST.
    const Case cases[] = {
        {"no parameters", {}, true},
        {"listed second", {"OTHR;PLAY;", "", "", "", "", ""}, true},
        {"not listed", {"OTHR;GRD1;", "", "", "", "", ""}, false},
        {"a living blocker", {"", "", "", "", "", "GRD1"}, false},
        {"an unknown blocker", {"", "", "", "", "", "NONE"}, true},
        {"two parameters only", {"PLAY;", ""}, true},
        {"one parameter, not listed", {"OTHR;"}, false},
        {"a name list without the controller's name", {"", "Agent;Boss"}, false},
        {"a name list with it, in other case", {"", "Agent;ghost"}, true},
    };
    Controller controller;
    controller.name = "GHOST";
    m_Player.m_AIWeaponUser = &controller;
    for (const Case& c : cases)
    {
        // A trigger without parameters has a null pointer and a count of 0, and must admit
        // everyone.
        trigger.m_Params = c.params.empty() ? nullptr : c.params.data();
        trigger.m_NumParams = uint32_t(c.params.size());
        EXPECT_EQ(c.allowed, m_Control.CanPerformAction(kAnimation, &trigger)) << c.what;
    }
    trigger.m_Params = nullptr;
    trigger.m_NumParams = 0;
    // Carrying a body refuses the action even at a trigger that sets no conditions.
    m_Player.m_PickupBody = &m_Guard;
    EXPECT_FALSE(m_Control.CanPerformAction(kAnimation, &trigger));
    m_Player.m_PickupBody = nullptr;
    m_Player.m_AIWeaponUser = nullptr;
    // The common actions: refused while falling or in a takedown.
    constexpr uint32_t kCommon = ActorCode('C', 'O', 'M', 'N');
    EXPECT_TRUE(m_Control.CanPerformAction(kCommon, nullptr));
    m_Control.m_CurrentMoveCommand = ActorControl::MOVE_FALLING;
    EXPECT_FALSE(m_Control.CanPerformAction(kCommon, nullptr));
    m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
    m_Control.m_Flags |= ActorControl::F_TAKEDOWNACTION;
    EXPECT_FALSE(m_Control.CanPerformAction(kCommon, nullptr));
    // Saving is refused in any takedown, the game menu only while a victim is held.
    EXPECT_FALSE(m_Control.AllowsSaving());
    // The action flag alone is not enough for the lock. This is the stage after the victim has
    // been released, when the player's own animation is still running out.
    EXPECT_FALSE(m_Control.IsTakedownLocked());
    m_Control.m_TakedownActor = &m_Guard;
    EXPECT_TRUE(m_Control.IsTakedownLocked());
    EXPECT_FALSE(m_Control.CanLeaveCamera());
    m_Control.m_TakedownActor = nullptr;
    m_Control.m_Flags = 0;
    EXPECT_TRUE(m_Control.CanLeaveCamera());
}

TEST_F(Melee, SwitchingPlayersAndGivingTheCameraAwayFollowTheHudClothesAndCustomAnimations)
{
    using C = ActorControl;
    // Only its address matters here: the control tests whether a task is set.
    const C::AnimationTask task{};
    struct Case
    {
        const char* what;
        int32_t hud;
        uint32_t command;
        const C::AnimationTask* task;
        uint32_t flags2;
        BaseActor* attract;
        bool clothes;
        bool switches, leaves;
    };
    // Leaving the camera is refused only by the background screen, the pad screen and a change of
    // clothes. Switching players is also refused on the map, in the lock picker and during a
    // custom animation, unless that one is an attraction or a task in its loop, without the flags
    // of the way in or out.
    const Case cases[] = {
        {"idle", hud::HUD_STATE_IDLE, C::MOVE_NONE, nullptr, 0, nullptr, false, true, true},
        {"background screen", hud::HUD_STATE_BACKGROUND, C::MOVE_NONE, nullptr, 0, nullptr, false, false, false},
        {"map", hud::HUD_STATE_MAP, C::MOVE_NONE, nullptr, 0, nullptr, false, false, true},
        {"lock picker", hud::HUD_STATE_MINIGAME, C::MOVE_NONE, nullptr, 0, nullptr, false, false, true},
        {"player select", hud::HUD_STATE_PLAYER_SELECT, C::MOVE_NONE, nullptr, 0, nullptr, false, true, true},
        {"pad screen", hud::HUD_STATE_PAD, C::MOVE_NONE, nullptr, 0, nullptr, false, false, false},
        {"custom animation", hud::HUD_STATE_IDLE, C::MOVE_CUSTOMANIM, nullptr, 0, nullptr, false, false, true},
        {"attracting", hud::HUD_STATE_IDLE, C::MOVE_CUSTOMANIM, nullptr, 0, &m_Guard, false, true, true},
        {"a task's loop", hud::HUD_STATE_IDLE, C::MOVE_CUSTOMANIM, &task, 0, nullptr, false, true, true},
        {"a task's way in", hud::HUD_STATE_IDLE, C::MOVE_CUSTOMANIM, &task, C::F2_CATRANSITION_IN, nullptr, false, false,
         true},
        {"a task's way out", hud::HUD_STATE_IDLE, C::MOVE_CUSTOMANIM, &task, C::F2_CATRANSITION_OUT, nullptr, false,
         false, true},
        {"changing clothes", hud::HUD_STATE_IDLE, C::MOVE_NONE, nullptr, 0, nullptr, true, false, false},
    };
    for (const Case& c : cases)
    {
        hud::s_State = c.hud;
        m_Control.m_CurrentMoveCommand = c.command;
        m_Control.m_AnimationTask = c.task;
        m_Control.m_Flags2 = c.flags2;
        m_Control.m_AttractActor = c.attract;
        m_Player.SetFlag(BaseActor::F_CHANGINGCLOTHES, c.clothes);
        EXPECT_EQ(c.switches, m_Control.CanSwitchPlayer()) << c.what;
        EXPECT_EQ(c.leaves, m_Control.CanLeaveCamera()) << c.what;
    }
    // The HUD's state is global, so it is put back for the tests that follow.
    hud::s_State = hud::HUD_STATE_IDLE;
    m_Control.m_CurrentMoveCommand = C::MOVE_NONE;
    m_Control.m_AnimationTask = nullptr;
    m_Control.m_AttractActor = nullptr;
    m_Player.SetFlag(BaseActor::F_CHANGINGCLOTHES, false);
    // The control's own clothes change refuses saving.
    m_Control.m_Flags2 = C::F2_CHANGINGCLOTHES;
    EXPECT_FALSE(m_Control.AllowsSaving());
    m_Control.m_Flags2 = 0;
    EXPECT_TRUE(m_Control.AllowsSaving());
}

TEST_F(Melee, TheTakedownSlotsHoldABladeAWireOrChloroformOrAreTheHand)
{
    using T = BaseCombatWeaponTemplate;
    // Slot and class must fit together: a bat in the knife slot does not count, nor does a pistol
    // in its own. The pickup slot stands for the hand and counts with class 0. Slots 5 and -1 are
    // refused even though the weapon is a knife.
    const struct
    {
        int32_t slot, kind;
        bool takedown;
    } cases[] = {{WEAPON_SLOT_KNIFE, T::CLASS_KNIFE, true},        {WEAPON_SLOT_FIBERWIRE, T::CLASS_FIBERWIRE, true},
                 {WEAPON_SLOT_CHLOROFORM, T::CLASS_CHLOROFORM, true}, {WEAPON_SLOT_PISTOL, T::CLASS_PISTOL, false},
                 {WEAPON_SLOT_KNIFE, T::CLASS_BAT, false},           {WEAPON_SLOT_PICKUP, 0, true},
                 {5, T::CLASS_KNIFE, false},                        {-1, T::CLASS_KNIFE, false}};
    for (const auto& k : cases)
    {
        for (BaseCombatWeapon*& slot : m_Player.m_WeaponSlots)
            slot = nullptr;
        m_Spare.m_WeaponClass = k.kind;
        // The case table holds slot numbers outside the array on purpose, so the write is guarded
        // while the query still receives the number unchanged.
        if (k.slot >= 0 && k.slot < WEAPON_MAX_SLOTS)
            m_Player.m_WeaponSlots[k.slot] = &m_Spare;
        EXPECT_EQ(k.takedown, m_Control.IsTakedownWeaponSlot(k.slot)) << k.slot << " " << k.kind;
    }
    // A slot that held a suitable weapon before must not count once it is empty.
    m_Player.m_WeaponSlots[WEAPON_SLOT_CHLOROFORM] = nullptr;
    EXPECT_FALSE(m_Control.IsTakedownWeaponSlot(WEAPON_SLOT_CHLOROFORM)) << "an empty slot";
    for (BaseCombatWeapon*& slot : m_Player.m_WeaponSlots)
        slot = nullptr;
}

TEST_F(Melee, EndingAFistFightGivesTheMoveControllerBackAndOutsideOneTouchesNothing)
{
    using C = ActorControl;
    const struct
    {
        uint32_t command;
        // Leaving a fist fight replaces the controller's flags: 0x10000 goes and 0x200 remains.
        // When the player is walking instead, 0x10000 stays untouched.
        uint32_t controllerAfter;
    } cases[] = {{C::MOVE_BOXING, 0x200u}, {C::MOVE_WALK, 0x10000u}};
    for (const auto& k : cases)
    {
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = k.command;
        m_Control.m_Flags |= C::F_BOXINGIDLE | C::F_PUNCHQUEUED;
        m_Player.m_MoveController.m_Flags = 0x10000u;
        m_Control.EndBoxing();
        EXPECT_EQ(m_Player.m_MoveController.m_Flags, k.controllerAfter) << k.command;
        // The idle and queue flags are cleared in both cases, even outside a fist fight; only the
        // move command and the controller depend on it.
        EXPECT_EQ(m_Control.m_Flags & (C::F_BOXINGIDLE | C::F_PUNCHQUEUED), 0u);
        EXPECT_EQ(m_Control.m_CurrentMoveCommand, k.command == C::MOVE_BOXING ? C::MOVE_NONE : k.command);
    }
    m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = C::MOVE_NONE;
}

TEST_F(Melee, APushedCommandIsRestoredOnceTheControllerAttendsAnotherActor)
{
    Controller controller;
    m_Player.m_AIWeaponUser = &controller;
    constexpr uint32_t kFollow = ActorCode('F', 'O', 'L', 'W');
    m_Control.SetAICommand(kFollow, &m_Guard);
    // The push sends command 2 without an actor and keeps the earlier command together with its
    // actor for later. The character given here is the one whose attention ends the push.
    m_Control.SetAICommand(ActorCode('P', 'S', 'H', 'A'), &m_Player);
    ASSERT_EQ(2u, controller.commands.size());
    EXPECT_EQ(2u, controller.commands[1].first);
    EXPECT_EQ(nullptr, controller.commands[1].second);
    // While the controller attends the character of the push, nothing is restored and the list
    // stays at two commands.
    controller.attended = &m_Player;
    m_Control.RestorePushedAICommand();
    EXPECT_EQ(2u, controller.commands.size());
    // As soon as someone else is attended, the kept command is sent again with its first actor,
    // and the stored push is cleared so that this happens once.
    controller.attended = &m_Guard;
    m_Control.RestorePushedAICommand();
    ASSERT_EQ(3u, controller.commands.size());
    EXPECT_EQ(kFollow, controller.commands[2].first);
    EXPECT_EQ(&m_Guard, controller.commands[2].second);
    EXPECT_EQ(nullptr, m_Control.m_CommandAIPushed);
    // The controller is a local, so the player must let go of it before the test ends.
    m_Player.m_AIWeaponUser = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
