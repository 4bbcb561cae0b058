// The player's use actions on the demo figure (a node's third row is his backward axis: at yaw 0 he faces -z) with the demo's characters and weapons: the scan
// and its bounds, the lists it builds, performing their entries, the use key's tap, hold and
// wheel, and picking a lock through the HUD's lock-picking game.
#include "AI/actors/AI_PassiveActor.h"
#include "Client/app/AIWeaponUser.h"
#include "AI/tests/AI_TestManager.h"
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlUseActions.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseDoor.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GeomHelper.h"
#include "Client/hud/Hud.h"
#include "Client/objects/ItemFactories.h"
#include "Client/app/Level.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/MSpace.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "Input/InputServer.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Platform/input/InputSource.h"
#include "Platform/window/Window.h"
#include "Script/ScriptManager.h"
#include "UI/UIServer.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"
#include "support/LogLines.h"
#include "mesh/LockPickModels.h"
#include "objects/BodyHideWriters.h"
#include "objects/EquipmentWriters.h"

#include "Client/tests/PlayerFixture.h"
#include "Client/tests/WorldObjectsFixture.h"

#include "Client/tests/WalkerTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using C = ActorControl;
namespace script = input::script;

// ---- labels and signatures ----

TEST(UseActionLabels, DoorAndClothesLabelsStayWithinTheirBuffer)
{
    // At 300 characters the name is far longer than the 32-byte buffers below, so a composer that
    // trusted the length of its input would write past the end.
    const std::string longName(300, 'n');
    struct DoorCase
    {
        const char* what;
        const char* verb;
        std::string name;
        std::string label;
    };
    // The expected text of the long case fills the buffer exactly: "Close " is 6 characters, 25
    // more make 31, and the terminator takes the last of the 32 bytes.
    const DoorCase doors[] = {
        {"verb and name", "Open", "Cellar", "Open Cellar"},
        {"a name with # stands alone", "Open", "#Knock on the door", "Knock on the door"},
        {"a long name is cut to 31", "Close", longName, "Close " + std::string(25, 'n')},
        {"a missing name leaves the verb", "Open", "", "Open "},
    };
    for (const DoorCase& c : doors)
    {
        char out[32];
        // The buffer starts without a single zero byte, so a label the composer failed to
        // terminate cannot pass by luck: the string read back would carry the x's along.
        std::memset(out, 'x', sizeof(out));
        ComposeDoorLabel(out, sizeof(out), c.verb, c.name.c_str());
        EXPECT_EQ(std::string(out), c.label) << c.what;
    }
    struct ClothesCase
    {
        const char* what;
        std::string format;
        std::string name;
        std::string label;
    };
    // A cut can fall in the format or in the name. With 200 f's before the %s the name is never
    // reached and 31 f's remain; with "Wear " (5 characters) the long name keeps 26. The format is
    // data that comes from localisation, so a conversion after the first %s must stay as text and
    // not read an argument that was never passed.
    const ClothesCase clothes[] = {
        {"the name goes into the format", "Wear %s", "Guard", "Wear Guard"},
        {"a long localised format is cut", std::string(200, 'f') + " %s", "Guard", std::string(31, 'f')},
        {"a long name is cut", "Wear %s", longName, "Wear " + std::string(26, 'n')},
        {"only the first %s is filled, others stay", "%s %d %s", "Guard", "Guard %d %s"},
        {"a doubled percent is one", "100%% %s", "Guard", "100% Guard"},
        {"no conversion", "Take clothes", "Guard", "Take clothes"},
    };
    for (const ClothesCase& c : clothes)
    {
        char out[32];
        ComposeClothesLabel(out, sizeof(out), c.format.c_str(), c.name.c_str());
        EXPECT_EQ(std::string(out), c.label) << c.what;
        EXPECT_LE(std::strlen(out), 31u) << c.what;
    }
}

TEST(UseActionSignatures, TheySumStableIdentitiesOfTheTargets)
{
    // These variables serve as addresses alone; their values are never read. UseActionTargetId
    // works from the pointer, so any distinct objects will do as targets.
    int a = 0, b = 0, c = 0;
    const uint32_t ia = UseActionTargetId(&a), ib = UseActionTargetId(&b);
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(UseActionTargetId(&a), ia) << "a target keeps its identity";
    EXPECT_EQ(UseActionTargetId(nullptr), 0u);

    C::UseAction list[2] = {{&a, C::ACTION_CARRYBODY, 128, 0}, {&b, C::ACTION_PICKUP, 192, 0}};
    const uint32_t sum = UseActionSignature(list, 2, nullptr, nullptr, nullptr);
    // Each identity is multiplied by a factor that goes with the entry's kind, here 5 for the
    // carry entry and 12 for the pickup entry. The sum is unsigned 32-bit and may wrap, which is
    // harmless because it is compared for equality only. The priorities 128 and 192 have no part
    // in it, so a change of priority alone leaves the signature as it was.
    EXPECT_EQ(sum, ia * 5u + ib * 12u);
    // Another target of the same kind in the same place changes the signature.
    list[1].Target = &c;
    EXPECT_NE(UseActionSignature(list, 2, nullptr, nullptr, nullptr), sum);
    // A level action counts its identifier and the actor.
    C::UseAction level[1] = {{reinterpret_cast<void*>(uintptr_t(0x41424344u)), C::ACTION_PLAYERACTION, 128, 0}};
    EXPECT_EQ(UseActionSignature(level, 1, reinterpret_cast<BaseActor*>(&a), nullptr, nullptr),
              (0x41424344u * 2072u + ia) * 14u);
    // Items grouped behind a pickup entry count too.
    int g0 = 0;
    // The row is the index of the entry in the list and the column runs over the items grouped
    // behind it. counts gives how many columns of each row are in use, so here entry 1 has one
    // item behind it and entry 0 has none.
    BaseItem* groups[C::MAX_ACTIONS][C::MAX_ACTIONS] = {};
    groups[1][0] = reinterpret_cast<BaseItem*>(&g0);
    const int32_t counts[C::MAX_ACTIONS] = {0, 1};
    // The target goes back to b so that the sum taken above holds again and the grouped item is
    // the sole difference.
    list[1].Target = &b;
    EXPECT_EQ(UseActionSignature(list, 2, nullptr, counts, groups), sum + UseActionTargetId(&g0) * 12u);
    // The identities are kept by address, and these locals end with the test. Forgetting them
    // keeps a later object at the same address from being taken for the same target.
    for (const void* p : {static_cast<const void*>(&a), static_cast<const void*>(&b), static_cast<const void*>(&c),
                          static_cast<const void*>(&g0)})
        ForgetUseActionTarget(p);
}

// ---- the scan on the demo characters ----

// A world whose trace service reports the listed nodes inside a box and counts its queries;
// rays hit nothing unless told to.
class UseWorld : public worldtest::LeafWorld
{
public:
    // The world is its own trace service, so the scan's box queries and sight rays arrive in the
    // two methods below whichever context it asks for.
    ITraceCollision* GetTraceContext(uint32_t) override { return this; }
    // A node counts when its world position lies in the box, the faces included; its extent plays
    // no part. The mask is recorded but not applied, so nodes of unwanted kinds still reach the
    // scan, and a test that expects no entry for them also proves that the scan turns them down by
    // itself.
    int32_t CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t mask, int32_t,
                         const TraceFilter*) override
    {
        ++queries;
        lastCapacity = capacity;
        lastMask = mask;
        int32_t n = 0;
        // Nodes past the 32nd are ignored because data has one slot for each node index. Results
        // come in the order in which the nodes were added, which decides who is left out when the
        // capacity is reached.
        for (size_t i = 0; i < nodes.size() && i < 32 && n < capacity; ++i)
        {
            const Vector3 p = nodes[i]->GetWorldPosition();
            if (p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
                p.z <= box.max.z)
            {
                // The slot is chosen by the node's index and not by n, so a node keeps the same
                // QTreeData from one query to the next, and the pointers handed out stay valid as
                // long as the world does.
                data[i].m_Owner = nodes[i];
                out[n++] = &data[i];
            }
        }
        return n;
    }
    bool TraceRay(const Vector3&, const Vector3&, float, int32_t, TraceResult& result, const TraceFilter*,
                  INode* const*) override
    {
        ++rays;
        result.HitNode = nullptr;
        result.Surface = nullptr;
        // A blocked ray reports a hit without a node or surface, so it reads as something unnamed
        // in the way and cannot be mistaken for the target itself.
        return blocked;
    }
    // The nodes are borrowed. A test whose nodes belong to local objects has to clear this list
    // before those objects end.
    std::vector<INode*> nodes;
    QTreeData data[32];
    int32_t queries = 0, rays = 0, lastCapacity = 0, lastMask = 0;
    bool blocked = false;
};

// The fixture holds one player with his control, a level, the counting world and whatever guards
// and weapons a test adds. A test places its figures, calls Scan, then reads the published lists
// through UseKinds, PickupKinds and the control's main action. Those lists, the HUD and the
// character templates are shared statics, so SetUp and TearDown both put them into a known state.
class Use : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_TRUE(test::StartCharacterTest(m_Root, [this](const auto& path, const auto& bytes)
                                             { AddFile(path, bytes); }));
        m_Template = BaseActorTemplate::Find("Player");
        m_GuardTemplate = BaseActorTemplate::Find("Guard");
        ASSERT_NE(m_Template, nullptr);
        ASSERT_NE(m_GuardTemplate, nullptr);
        // Templates are shared by the characters made from them, and several tests change the
        // player's flags. TearDown writes this value back.
        m_SavedFlags = m_Template->m_Flags;
        ASSERT_TRUE(test::MakeControlledPlayer(m_Level, &m_World, &m_AI, m_Actor, m_Control, m_Template));
        m_Config = std::make_unique<Config>();
        m_Control.m_Config = m_Config.get();
        // The lock-picking game's models: without them the HUD refuses to start it.
        g_opServerSingleton->SetRootPath("models", "models\\");
        for (const writers::DemoFile& f : writers::LockPickModelFiles())
            AddFile(f.path, f.data);
        // The picker is set up after its model files have been added above; in the other order it
        // would find nothing to load.
        hud::InitLockPicker();
        // The HUD lives in globals that outlast a test. Buttons, hint and state left by an earlier
        // one would otherwise show up in this test's counts.
        hud::ClearAll();
        hud::s_State = hud::HUD_STATE_IDLE;
        hud::SetWeaponHint(-1);
        for (int32_t b = 0; b < 3; ++b)
            hud::SetActionButton(b, nullptr, 0, -1, false);
        // Clearing also sets the scan timer far past its interval, so the first update of a test
        // scans without waiting.
        m_Control.ClearActions();
        Place(m_Actor, Vector3(0.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        // The game goes first, while the door, the control and the player it refers to still
        // exist. On a test that ran no game this just returns false.
        hud::EndLockPick(0);
        hud::ClearLockPicker();
        hud::s_State = hud::HUD_STATE_IDLE;
        m_Template->m_Flags = m_SavedFlags;
        // The carried body is one of the guards or a borrowed pointer. It is dropped here so that
        // emptying the hands and destroying the player do not touch it.
        m_Actor.m_PickupBody = nullptr;
        test::EmptyHands(m_Actor, m_Level, m_Made);
        for (auto& g : m_Guards)
        {
            // The ragdoll pointer leads to a plain int. It must be null before the guard is
            // destroyed, since any call through it would run off into unrelated memory.
            g->m_Ragdoll = nullptr;
            // The level's list holds raw pointers, so each guard leaves it before m_Guards frees
            // him.
            m_Level.m_Actors.Remove(g.get());
        }
        m_Guards.clear();
        m_Level.m_NumPlayerActions = 0;
        m_Control.m_Config = nullptr;
        m_Control.m_Level = nullptr;
        // The control lets go of the player before he is destroyed below; the control itself is a
        // member and outlives him.
        m_Control.SetControlActor(nullptr);
        m_Level.m_ActiveCamera = nullptr;
        m_Level.m_Player = nullptr;
        m_Level.m_AI = nullptr;
        m_Level.m_World = nullptr;
        // The player is destroyed by hand at this point because his template and process tables
        // are released just below. m_Actor is a dangling reference from here on.
        m_ActorOwn.reset();
        hud::ClearAll();
        ILoad::ClearPointers();
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        ModelTest::TearDown();
        m_Root.reset();
    }
    // Puts a figure somewhere without running a frame. The angle and its target are set alike so
    // that no turn is left pending, and both the position field and the local matrix are written
    // so that code reading either one sees the same place.
    static void Place(BaseActor& actor, const Vector3& at, float yaw = 0.0f)
    {
        VmfNode& node = actor.GetModelNode();
        node.m_Position = at;
        actor.m_Angle = actor.m_TargetAngle = yaw;
        node.m_LocalMatrix = Matrix4::IDENTITY;
        node.m_LocalMatrix.SetRotationY(yaw);
        node.m_LocalMatrix.SetTranslationPart(at);
    }
    // A guard of the demo at the point; a body lies in a ragdoll (only its presence counts here).
    BaseCombatActor& Guard(const Vector3& at, bool body, bool knockedOut)
    {
        // Each guard has his own allocation because his address is kept in the level's list, in
        // the world's node and in the reference returned here. A vector of guards by value would
        // move them as it grew.
        m_Guards.push_back(std::make_unique<BaseCombatActor>());
        BaseCombatActor& g = *m_Guards.back();
        EXPECT_TRUE(g.Initialize(nullptr, nullptr, m_GuardTemplate));
        g.m_Level = &m_Level;
        // All guards share one passive AI object, so nothing in these tests can depend on telling
        // them apart by it.
        g.m_AIActor = &m_Link;
        // A guard starts turned by half a turn from the player's yaw of 0. A test that needs
        // another direction calls Place on him again.
        Place(g, at, 3.1415927f);
        if (body)
            g.m_Ragdoll = reinterpret_cast<INodeRagdollController*>(&m_FakeRagdoll);
        g.SetFlag(BaseActor::F_DISABLED, knockedOut);
        m_Level.m_Actors.AddTail(&g);
        m_World.nodes.push_back(&g.GetModelNode());
        return g;
    }
    // Creates a weapon from the named template and enters it in the level's weapon list. m_Made
    // remembers it so that TearDown can pass it to EmptyHands. With a null position it gets no
    // node in the test world, so the scan cannot find it; that is how weapons meant for the
    // player's hands are made.
    BaseCombatWeapon* Make(const char* name, const Vector3* at)
    {
        auto* w = static_cast<BaseCombatWeapon*>(m_Factory.Allocate(0));
        ItemInitParams params;
        params.m_Flags = ITEMINIT_NO_WORLD;
        EXPECT_TRUE(w->Initialize(&m_Level, &params, GetWeaponTemplateManager()->Find(name)));
        m_Level.m_WeaponItems.AddTail(w);
        m_Made.push_back(w);
        if (at != nullptr)
        {
            VmfNode& node = w->GetModelNode();
            node.m_Position = *at;
            node.m_LocalMatrix = Matrix4::IDENTITY;
            node.m_LocalMatrix.SetTranslationPart(*at);
            m_World.nodes.push_back(&node);
        }
        return w;
    }
    // Forces a scan by setting the timer well past the interval of 0.15 s. Unlike ClearActions it
    // keeps the lists of the previous scan, so it also shows what the control does when the new
    // lists equal the old ones.
    void Scan()
    {
        m_Control.m_ActionsTimer = 1.0f;
        m_Control.UpdateUseActions(0.0f);
    }
    std::vector<uint16_t> Kinds(const C::UseAction* list, int32_t count) const
    {
        std::vector<uint16_t> kinds;
        for (int32_t i = 0; i < count; ++i)
            kinds.push_back(list[i].Kind);
        return kinds;
    }
    // The entries sit in static arrays while their number belongs to the control. Slots past that
    // number may hold entries of an earlier scan, so they are never read here.
    std::vector<uint16_t> UseKinds() const { return Kinds(C::m_LastTimeUseActions, m_Control.m_NumLastTimeUseActions); }
    std::vector<uint16_t> PickupKinds() const
    {
        return Kinds(C::m_LastTimePickupActions, m_Control.m_NumLastTimePickupActions);
    }

    std::unique_ptr<RootServer> m_Root;
    BaseActorTemplate* m_Template = nullptr;
    BaseActorTemplate* m_GuardTemplate = nullptr;
    uint32_t m_SavedFlags = 0;
    Level m_Level;
    UseWorld m_World;
    ai::testkit::TestManager m_AI;
    ai::PassiveActor m_Link;
    WeaponFactory m_Factory;
    std::unique_ptr<Config> m_Config;
    // The player is held by pointer so that TearDown can destroy him before his templates. This
    // member has to stay above m_Actor, whose initialiser dereferences it.
    std::unique_ptr<BaseCombatActor> m_ActorOwn = std::make_unique<BaseCombatActor>();
    BaseCombatActor& m_Actor = *m_ActorOwn;
    ActorControl m_Control;
    std::vector<std::unique_ptr<BaseCombatActor>> m_Guards;
    // Raw pointers to the weapons from Make; the vector does not free them when it ends.
    std::vector<BaseCombatWeapon*> m_Made;
    // Stands for a ragdoll by its address alone, which makes a guard count as a lying body.
    int m_FakeRagdoll = 0;
};

TEST_F(Use, TheScanRunsOnceInFifteenHundredthsUnlessTheListsAreCleared)
{
    struct Step
    {
        const char* what;
        float dt;
        bool clear;
        int32_t queries; // after the step
    };
    // The expected counts fit a timer that is compared before the frame's time is added. After the
    // first scan it is 0, so the steps find 0, 0.05, 0.10 and 0.15, none of them past the
    // interval, and the sixth step finds 0.20 and scans.
    const Step steps[] = {
        {"the first frame after a clear scans", 0.05f, true, 1},
        {"0.05 s later", 0.05f, false, 1},
        {"0.10 s", 0.05f, false, 1},
        {"0.15 s is not past the interval", 0.05f, false, 1},
        {"0.20 s", 0.05f, false, 1},
        {"past 0.15 s the scan runs", 0.05f, false, 2},
        {"a clear rescans at once", 0.01f, true, 3},
        {"and then waits again", 0.01f, false, 3},
    };
    for (const Step& s : steps)
    {
        if (s.clear)
            m_Control.ClearActions();
        m_Control.UpdateUseActions(s.dt);
        EXPECT_EQ(m_World.queries, s.queries) << s.what;
    }
}

TEST_F(Use, TheScanAsksForSixteenEntitiesAndTestsAtMostFourBodiesForSight)
{
    // Bodies that cannot be carried: each one is looked at until the sight budget is spent.
    m_Template->m_Flags |= BaseActorTemplate::AF_NO_PICKUP;
    // The six bodies are added before the pistols because the world answers in that order. With 16
    // places they all get in, followed by 10 of the 14 pistols, so the sight budget and not the
    // capacity is what limits the bodies.
    for (int i = 0; i < 6; ++i)
        Guard(Vector3(float(i) - 3.0f, 0.0f, -6.0f), true, false);
    for (int i = 0; i < 14; ++i)
    {
        const Vector3 at(float(i % 7) - 3.0f, 0.0f, 3.0f + float(i / 7));
        Make("Pistol", &at);
    }
    Scan();
    EXPECT_EQ(m_World.lastCapacity, 16);
    // Six bodies lie in view but just four are tested. The running totals are 4 after the first
    // scan, 8 after the second, and 16 after the blocked one, where four tests cost two rays each.
    EXPECT_EQ(m_World.rays, 4) << "four sight tests, one ray each on a clear way";
    // A second scan has its own budget.
    Scan();
    EXPECT_EQ(m_World.rays, 8);
    // A blocked way takes two rays a test, and a hidden body gives nothing.
    m_World.blocked = true;
    Scan();
    EXPECT_EQ(m_World.rays, 16);
    // With the way blocked no body counts as seen, so not even the entry for taking clothes
    // appears.
    EXPECT_TRUE(UseKinds().empty());
}

TEST_F(Use, TheQueryMaskFollowsWhatThePlayerCarriesAndCover)
{
    // This body lies 40 units off, out of the scan's reach. It is there to give the player
    // something to carry without adding an entry of its own.
    BaseCombatActor& body = Guard(Vector3(40.0f, 0.0f, 0.0f), true, true);
    const Vector3 at(1.0f, 0.0f, 3.0f);
    Make("Pistol", &at);
    Guard(Vector3(-1.0f, 0.0f, -4.0f), true, true);
    struct Case
    {
        const char* what;
        bool carrying, cover;
        int32_t mask;
        size_t pickups; // the pistol and the body nearby
    };
    // In cover the mask loses the single bit 0x80000. Carrying a body drops 0x80000 and 0x8 and
    // adds 0x8000, so 0xA624C becomes 0x2E244. The test world does not filter by mask, so the zero
    // pickups while carrying come from the scan's own refusal and not from the query.
    const Case cases[] = {
        {"empty hands: helpers, doors, actors, items, weapons and walls", false, false, 0xA624C, 2},
        {"carrying a body: hiding places instead; no items or bodies offered", true, false, 0x2E244, 0},
        {"in cover: no walls", false, true, 0x2624C, 2},
    };
    for (const Case& c : cases)
    {
        m_Actor.m_PickupBody = c.carrying ? &body : nullptr;
        // The flags are assigned as a whole, so nothing from the case before stays set.
        m_Control.m_Flags = c.cover ? C::F_WALLSNAP : 0u;
        Scan();
        EXPECT_EQ(m_World.lastMask, c.mask) << c.what;
        EXPECT_EQ(PickupKinds().size(), c.pickups) << c.what;
    }
    m_Actor.m_PickupBody = nullptr;
    m_Control.m_Flags = 0;
}

// The demo crate, one unit before the player (at the origin, facing -z), its place on its +z face.
class CrateWorld : public SimpleWorld
{
public:
    // Object 0 means no object and has no model; any other number is a crate.
    const char* GetObjectModelName(WorldObject o) override
    {
        return o != 0 ? objwriters::kDemoCrateModel : nullptr;
    }
    // Every object gets the same matrix, so two crates made from this world stand in one spot and
    // neither is nearer than the other.
    void GetObjectMatrix(WorldObject, Matrix4& out) override
    {
        out = Matrix4::IDENTITY;
        out.SetTranslationPart(Vector3(0.0f, 0.0f, -1.0f));
    }
};

TEST_F(Use, WhileCarryingABodyTheFirstHidingPlaceIsOfferedAndNoWeaponOrGuard)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    objwriters::AddBodyHideBlock(root, objwriters::DemoCrateBodyHide());
    AddFile("hides.veskvs", objwriters::VScriptImage(root));
    ASSERT_TRUE(BaseBodyHide::LoadTemplates("hides.veskvs"));
    CrateWorld crates;
    BaseBodyHide first, second;
    ASSERT_TRUE(first.InitFromWorldObject(&m_Level, &crates, 1, 0));
    ASSERT_TRUE(second.InitFromWorldObject(&m_Level, &crates, 2, 0));
    // The level borrows this local array and the two hiding places in it. Both the pointer and the
    // count are reset at the end of the test, before the locals end.
    BaseBodyHide* hides[] = {&first, &second};
    m_Level.m_BodyHideObjects = hides;
    m_Level.m_NumBodyHideObjects = 2;
    m_World.nodes.push_back(first.m_Node);
    m_World.nodes.push_back(second.m_Node);
    // Checks the set-up: if the player did not stand where a body can be hidden, the scan's result
    // below would say nothing about which place it chose.
    ASSERT_TRUE(first.CanHideBodyFrom(&m_Actor));
    // Beside the crates a pistol, and a guard with his back to the player.
    const Vector3 at(1.0f, 0.0f, -3.0f);
    Make("Pistol", &at);
    Guard(Vector3(0.0f, 0.0f, -4.0f), false, false);
    BaseCombatActor& body = Guard(Vector3(40.0f, 0.0f, 0.0f), true, true);

    m_Actor.m_PickupBody = &body;
    Scan();
    // Two crates, a pistol and a guard are in reach, yet the list holds a single entry. The crates
    // are equally good, and the first one the query returned wins.
    ASSERT_EQ(PickupKinds(), std::vector<uint16_t>{C::ACTION_HIDEBODY});
    EXPECT_EQ(C::m_LastTimePickupActions[0].Target, &first);
    EXPECT_EQ(C::m_LastTimePickupActions[0].Priority, 64);
    EXPECT_TRUE(UseKinds().empty()) << "no takedown while carrying";
    EXPECT_EQ(m_Control.m_TakedownCandidate, nullptr);
    // The same place with his hands free: the pistol is offered again.
    m_Actor.m_PickupBody = nullptr;
    // The lists are emptied so that what follows is built from scratch for a player with free
    // hands.
    m_Control.ClearActions();
    Scan();
    const std::vector<uint16_t> free = PickupKinds();
    // Counting one kind instead of comparing the whole list leaves room for other entries near the
    // crates, which this test does not care about.
    EXPECT_EQ(std::count(free.begin(), free.end(), uint16_t(C::ACTION_PICKUP)), 1);
    // The crates' nodes belong to the local hiding places, so the world forgets them before those
    // end.
    m_World.nodes.clear();
    m_Level.m_BodyHideObjects = nullptr;
    m_Level.m_NumBodyHideObjects = 0;
    BaseBodyHide::ReleaseTemplates();
}

TEST_F(Use, AtAHidingPlaceThePlayerStandsAtItsSpotAndTheCameraTurnsToItEvenWhenHeIsThereAlready)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    objwriters::AddBodyHideBlock(root, objwriters::DemoCrateBodyHide());
    AddFile("hides.veskvs", objwriters::VScriptImage(root));
    ASSERT_TRUE(BaseBodyHide::LoadTemplates("hides.veskvs"));
    CrateWorld crates;
    BaseBodyHide hide;
    ASSERT_TRUE(hide.InitFromWorldObject(&m_Level, &crates, 1, 0));
    Vector3 spot, facing;
    hide.GetActorPlace(spot, facing);
    const BodyHidePlane& plane = hide.GetPlane();
    // The camera is set somewhere far from the crate so that the yaw it needs is one it has to
    // work out. The yaw read back just below is what PlaceAtBodyHide must reach from either start.
    m_Control.GetCamera()->SetPosition(Vector3(30.0f, 10.0f, 20.0f));
    m_Control.PlaceCameraFacing(hide.GetPlaceNode().m_Position, Vector3(plane.x, plane.y, plane.z));
    const float yaw = m_Control.m_CameraYaw;
    // The second start is the spot itself with the angle already right, so the player has nothing
    // left to move or turn. A method that returned early in that case would leave the camera where
    // it was.
    for (const Vector3& from : {Vector3(20.0f, 0.0f, 20.0f), spot})
    {
        Place(m_Actor, from);
        m_Actor.m_Angle = std::atan2(facing.x, facing.z) + (from.x == spot.x ? 0.0f : 1.0f);
        // A yaw of 123 and a pitch of 0 are values the placing would not produce here, so the
        // checks fail if the camera is left alone.
        m_Control.m_CameraYaw = 123.0f;
        m_Control.m_CameraPitch = 0.0f;
        m_Control.PlaceAtBodyHide(&hide);
        EXPECT_EQ(m_Actor.GetModelNode().m_Position, spot);
        // remainder folds the difference into half a turn either way, so an angle that is off by a
        // whole turn counts as the same direction.
        EXPECT_NEAR(std::remainder(m_Actor.m_Angle - std::atan2(facing.x, facing.z), 6.2831853f), 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(m_Control.m_CameraYaw, yaw) << from.x;
        // The pitch is 20 degrees in radians.
        EXPECT_FLOAT_EQ(m_Control.m_CameraPitch, 0.3490658f);
    }
    BaseBodyHide::ReleaseTemplates();
}

// The crates with scene nodes of their own, which the HUD's flash list holds while they are marked.
class MarkedCrateWorld : public CrateWorld
{
public:
    // Objects are numbered from 1, so object 1 has nodes[0]. Any other number gives null, and the
    // bounds test comes before the index is used.
    INode* ObjectToNode(WorldObject o) override { return o >= 1 && o <= 2 ? &nodes[o - 1] : nullptr; }
    VmfNode nodes[2];
};

TEST_F(Use, TheHidingPlacesFlashWhileABodyIsCarriedAndStopWhenItIsDropped)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    objwriters::AddBodyHideBlock(root, objwriters::DemoCrateBodyHide());
    AddFile("hides.veskvs", objwriters::VScriptImage(root));
    ASSERT_TRUE(BaseBodyHide::LoadTemplates("hides.veskvs"));
    MarkedCrateWorld crates;
    BaseBodyHide first, second;
    ASSERT_TRUE(first.InitFromWorldObject(&m_Level, &crates, 1, 0));
    ASSERT_TRUE(second.InitFromWorldObject(&m_Level, &crates, 2, 0));
    BaseBodyHide* hides[] = {&first, &second};
    m_Level.m_BodyHideObjects = hides;
    m_Level.m_NumBodyHideObjects = 2;
    BaseCombatActor& body = Guard(Vector3(40.0f, 0.0f, 0.0f), true, true);
    // The control listens to the player's events. The test sends the carry and drop messages to it
    // directly, so the marking is tested without any real carrying or animation.
    IActorListener* control = m_Actor.m_EventListener;
    ASSERT_NE(control, nullptr);

    // The carried body travels as an integer in the message's parameter, cast from its pointer.
    control->OnActorEvent(ACTOR_MSG_BODY_CARRIED, &m_Actor, reinterpret_cast<uintptr_t>(&body));
    EXPECT_EQ(hud::s_NumFlashObjects, 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_GE(hud::FindFlashObject(&crates.nodes[i]), 0) << i;
        EXPECT_NE(hides[i]->GetFlags() & BaseBodyHide::BODYHIDE_HIGHLIGHT, 0u) << i;
    }
    // A second carry message adds no second mark.
    control->OnActorEvent(ACTOR_MSG_BODY_CARRIED, &m_Actor, reinterpret_cast<uintptr_t>(&body));
    // Marking twice must not grow the list, or one drop message would no longer be enough to take
    // all the marks away.
    EXPECT_EQ(hud::s_NumFlashObjects, 2);
    control->OnActorEvent(ACTOR_MSG_BODY_DROPPED, &m_Actor, reinterpret_cast<uintptr_t>(&body));
    EXPECT_EQ(hud::s_NumFlashObjects, 0);
    EXPECT_EQ(first.GetFlags() & BaseBodyHide::BODYHIDE_HIGHLIGHT, 0u);
    EXPECT_EQ(second.GetFlags() & BaseBodyHide::BODYHIDE_HIGHLIGHT, 0u);
    m_Level.m_BodyHideObjects = nullptr;
    m_Level.m_NumBodyHideObjects = 0;
    BaseBodyHide::ReleaseTemplates();
}

TEST_F(Use, TheNearestBodyAloneGivesItsClothesAndCarryEntries)
{
    // The squared distances to the player are 25 for this body and 4 + 64 = 68 for the next one,
    // so this one is the nearer.
    BaseCombatActor& near = Guard(Vector3(0.0f, 0.0f, -5.0f), true, true);
    Guard(Vector3(2.0f, 0.0f, -8.0f), true, true);
    Scan();
    ASSERT_EQ(PickupKinds(), std::vector<uint16_t>{C::ACTION_CARRYBODY});
    EXPECT_EQ(C::m_LastTimePickupActions[0].Target, &near);
    EXPECT_EQ(C::m_LastTimePickupActions[0].Priority, 128);
    ASSERT_EQ(UseKinds(), std::vector<uint16_t>{C::ACTION_TAKECLOTHES});
    EXPECT_EQ(C::m_LastTimeUseActions[0].Target, &near);
    EXPECT_EQ(hud::GetActionButtonCount(kButtonPickup), 1);
    EXPECT_EQ(hud::GetActionButtonCount(kButtonUse), 1);
    // In an alarm the carry entry's priority rises; the same entries are not published again.
    m_Level.m_Flags |= Level::FLAG_ALARM_SOUNDS;
    Scan();
    // The lists are published only when their number or signature changes. The target and kind are
    // the same and the priority is no part of the signature, so the alarm's 200 is not seen until
    // ClearActions forces a new publication.
    EXPECT_EQ(C::m_LastTimePickupActions[0].Priority, 128) << "count and signature unchanged";
    m_Control.ClearActions();
    Scan();
    EXPECT_EQ(C::m_LastTimePickupActions[0].Priority, 200);
    m_Level.m_Flags &= ~Level::FLAG_ALARM_SOUNDS;
    // A body behind the player, beyond 5 units and with its head behind him, is not offered.
    Place(near, Vector3(0.0f, 0.0f, 6.0f));
    Scan();
    EXPECT_EQ(C::m_LastTimePickupActions[0].Target, m_Guards[1].get()) << "behind him";
    // Behind him but within a squared distance of 25 (the bound counts) it is offered.
    Place(near, Vector3(0.0f, 0.0f, 5.0f));
    Scan();
    EXPECT_EQ(C::m_LastTimePickupActions[0].Target, &near) << "5 behind him";
    // A body 12 above the player is out of reach: the next one gives the entries.
    Place(near, Vector3(0.0f, 12.0f, -3.0f));
    Scan();
    ASSERT_EQ(PickupKinds(), std::vector<uint16_t>{C::ACTION_CARRYBODY});
    EXPECT_EQ(C::m_LastTimePickupActions[0].Target, m_Guards[1].get());
}

TEST_F(Use, CarryingABodyPutsAnItemHeldInTheHandsDownFirst)
{
    // (Without a ragdoll: the test's stands for nothing the carrying could use.)
    BaseCombatActor& body = Guard(Vector3(0.0f, 0.0f, -5.0f), false, true);
    BaseEquipmentTemplate bagTemplate;
    bagTemplate.SetName("Bag");
    std::strcpy(bagTemplate.m_PickupAnim, "Bag");
    BaseEquipment bag;
    bag.m_Template = &bagTemplate;
    // The bag joins the player's inventory first and is then named as the item in his hands;
    // putting it down has to undo both, which the checks on m_PickupItem and the owner show.
    ASSERT_TRUE(m_Actor.AddItem(&bag));
    m_Actor.m_PickupItem = &bag;
    // The entry is passed in directly, so the result does not depend on what a scan would have
    // offered.
    m_Control.PerformAction(C::UseAction{&body, C::ACTION_CARRYBODY, 128, 0});
    EXPECT_EQ(m_Actor.m_PickupItem, nullptr) << "the bag is put down";
    EXPECT_EQ(bag.GetActorOwner(), nullptr);
    EXPECT_EQ(m_Actor.m_PickupBody, &body) << "and the body taken up";
    m_Actor.m_PickupBody = nullptr;
    m_Actor.m_PickupItem = nullptr;
    // Should the bag still be owned, it leaves the inventory here, since the bag is a local and
    // the player would keep a pointer to it after the test.
    if (bag.GetActorOwner() != nullptr)
        static_cast<BaseActor&>(m_Actor).RemoveItem(&bag);
    bag.DetachFromWorld();
}

TEST_F(Use, AWearFormInTheClothesOfTheBodyBesideItIsNotOfferedButOtherClothesAre)
{
    // The program's equipment factory and templates, or our own where no earlier test left them.
    std::unique_ptr<EquipmentFactory> equipment;
    // Factories, the template manager and the object memory are found through globals. The test
    // makes its own where none exists and otherwise uses what is there, so it gives the same
    // result alone or after other tests.
    if (ObjectClass::FindFactory(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, 0)) == nullptr)
        equipment = std::make_unique<EquipmentFactory>();
    std::unique_ptr<EquipmentTemplateManager> templates;
    if (GetEquipmentTemplateManager() == nullptr)
        templates = std::make_unique<EquipmentTemplateManager>(BASEEQUIPMENT_CLASS_ID, "Equipment");
    struct OwnMemory
    {
        // A destructor's body runs before its members are destroyed, so the global is reset while
        // the space still exists. The pointer is owned only if this test made the space; a memory
        // found already in place is left alone.
        ~OwnMemory()
        {
            if (space != nullptr)
                g_DynamicObjectMemory = nullptr;
        }
        std::unique_ptr<MSpace> space;
    } memory;
    if (g_DynamicObjectMemory == nullptr)
    {
        memory.space = std::make_unique<MSpace>(0x40000, "DynamicObjects");
        g_DynamicObjectMemory = memory.space.get();
    }
    for (const objwriters::ObjectDemoFile& f : objwriters::EquipmentDemoFiles())
    {
        AddFile(f.path, f.bytes);
        ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, f.path.c_str()));
    }
    BaseCombatActor& body = Guard(Vector3(0.0f, 0.0f, -2.0f), true, true);
    int32_t skin = -1, meshSkin = -1;
    // Asks which skin and mesh skin the body's clothes would give the player. The uniforms below
    // are built from these two numbers, which is what makes one of them equal to the clothes on
    // the body.
    ASSERT_TRUE(m_Actor.GetWearSkin(&body, nullptr, skin, meshSkin));
    std::vector<BaseWearForm*> forms;
    // A guard's uniform lying at the point, in the body's clothes or in others of the same skin.
    const auto wear = [&](const Vector3& at, int32_t mesh)
    {
        ItemInitParams params;
        params.m_Flags = ITEMINIT_NO_WORLD;
        auto* w =
            dynamic_cast<BaseWearForm*>(m_Level.CreateItemFromTemplate("Wear:Guard", "Equipment", &params));
        EXPECT_NE(w, nullptr);
        // The expectation above only records the failure and goes on, so the lambda has to leave
        // by itself before it uses the null pointer.
        if (w == nullptr)
            return;
        // The uniform is given the player's template as its source, which is why its label later
        // shows that name and not the guard's.
        w->m_SourceTemplate = m_Template;
        w->m_SourceSkin = uint8_t(skin);
        w->m_Skin = uint8_t(mesh);
        VmfNode& node = w->GetModelNode();
        node.m_Position = at;
        node.m_LocalMatrix = Matrix4::IDENTITY;
        node.m_LocalMatrix.SetTranslationPart(at);
        m_World.nodes.push_back(&node);
        forms.push_back(w);
    };
    // With the same mesh skin this uniform is a duplicate of what the body beside it offers.
    wear(Vector3(1.0f, 0.0f, -3.0f), meshSkin);
    // The clothes labels: the HUD's format with the name of the clothes' character template.
    std::vector<std::string> hudTexts(hud::HUD_NUM_STRINGS, "?");
    hudTexts[8] = "Wear %s";
    std::vector<const char*> hudStrings;
    // The pointers lead into hudTexts, which must not change from here on while the HUD uses them.
    for (const std::string& t : hudTexts)
        hudStrings.push_back(t.c_str());
    hud::s_Strings = hudStrings.data();
    Scan();
    EXPECT_EQ(UseKinds(), std::vector<uint16_t>{C::ACTION_TAKECLOTHES}) << "the same clothes once";
    // The name is that of the guard's template, so the label belongs to the entry for the body's
    // clothes and not to the uniform, whose source is the player's template.
    EXPECT_EQ(std::string(C::s_UseActionLabels[0]), std::string("Wear ") + m_GuardTemplate->GetName());
    // Without the body: the two uniforms of different clothes are both offered, a third like
    // one of them is not.
    Place(body, Vector3(40.0f, 0.0f, 0.0f));
    wear(Vector3(-1.0f, 0.0f, -3.0f), meshSkin + 1);
    wear(Vector3(-2.0f, 0.0f, -3.0f), meshSkin + 1);
    m_Control.ClearActions();
    Scan();
    // Three uniforms lie in reach with mesh skins m, m + 1 and m + 1. The first two make one entry
    // each, and the third repeats the second.
    EXPECT_EQ(UseKinds(), (std::vector<uint16_t>{C::ACTION_WEARFORM, C::ACTION_WEARFORM}));
    EXPECT_EQ(std::string(C::s_UseActionLabels[0]), std::string("Wear ") + m_Template->GetName());
    hud::s_Strings = nullptr;
    // The world's pointers to the uniforms' nodes go before the level deletes the uniforms.
    m_World.nodes.clear();
    for (BaseWearForm* w : forms)
        m_Level.DeleteItem(w);
}

TEST_F(Use, AGuardFromBehindIsTakenDownWithEmptyHandsAndIsTheCandidateWithAKnife)
{
    // Takedowns from behind by hand (type 3) and with the knife (type 0).
    BaseActorTemplate::TakedownInfo saved[BaseActorTemplate::ANIM_TAKEDOWN_NUM];
    for (uint32_t i = 0; i < BaseActorTemplate::ANIM_TAKEDOWN_NUM; ++i)
        saved[i] = BaseActorTemplate::m_TakedownAnims[i];
    BaseActorTemplate::TakedownAnim box, knifeBack;
    std::strncpy(box.m_Name, "Box_Takedown", sizeof(box.m_Name) - 1);
    box.Type = 3;
    std::strncpy(knifeBack.m_Name, "Knife_Back", sizeof(knifeBack.m_Name) - 1);
    knifeBack.Type = 0;
    BaseActorTemplate::TakedownAnim* boxList[] = {&box};
    BaseActorTemplate::TakedownAnim* knifeList[] = {&knifeBack};
    BaseActorTemplate::m_TakedownAnims[3].BackAnims = boxList;
    BaseActorTemplate::m_TakedownAnims[3].m_NumBack = 1;
    BaseActorTemplate::m_TakedownAnims[0].BackAnims = knifeList;
    BaseActorTemplate::m_TakedownAnims[0].m_NumBack = 1;
    // Restores the table even when a fatal check leaves the test early. The object is declared
    // after box and knifeBack and so is destroyed before them, which means the table never keeps
    // pointers to animations that are gone.
    struct Restore
    {
        BaseActorTemplate::TakedownInfo* saved;
        ~Restore()
        {
            for (uint32_t i = 0; i < BaseActorTemplate::ANIM_TAKEDOWN_NUM; ++i)
                BaseActorTemplate::m_TakedownAnims[i] = saved[i];
        }
    } restore{saved};
    BaseCombatActor& guard = Guard(Vector3(0.0f, 0.0f, 8.0f), false, false);
    Place(guard, Vector3(0.0f, 0.0f, 8.0f), 0.0f); // his back to the player
    // By hand: crouched in instinct mode, with a template that allows it.
    m_Template->m_Flags |= BaseActorTemplate::AF_CAN_FREE_TAKEDOWN;
    m_Actor.m_StandType = STAND_CROUCH;
    m_Control.m_Flags |= C::F_SPYINSTINCT;
    // CheckTakedown returns the takedown to use or -1 for none. Its answer is kept so that the
    // entry's Value can be compared with it instead of with a fixed number.
    const int32_t bare = m_Control.CheckTakedown(&guard, nullptr, false);
    ASSERT_NE(bare, -1) << "a guard is taken down from behind by hand";
    // The fire key's offers go to the log as they change: none by hand.
    const auto fireOffers = [](const test::LogLines& log, const std::string& text)
    {
        int n = 0;
        for (const std::string& line : log.Lines())
            n += line.find("Player: the fire key offers " + text) != std::string::npos;
        return n;
    };
    test::LogLines log;
    Scan();
    ASSERT_EQ(UseKinds(), std::vector<uint16_t>{C::ACTION_TAKEDOWN});
    EXPECT_EQ(C::m_LastTimeUseActions[0].Value, bare);
    EXPECT_EQ(m_Control.m_TakedownCandidate, &guard);
    EXPECT_EQ(hud::GetWeaponHint(), 18);
    // With a knife in the hands the list offers nothing, the fire control takes him down.
    BaseCombatWeapon* knife = Make("Knife", nullptr);
    m_Actor.m_CurrentWeapon = knife;
    // The expectations below follow this answer, so the scan is held to agree with CheckTakedown
    // about the knife.
    const int32_t withKnife = m_Control.CheckTakedown(&guard, knife, false);
    Scan();
    EXPECT_TRUE(UseKinds().empty());
    EXPECT_EQ(m_Control.m_TakedownCandidate, withKnife != -1 ? &guard : nullptr);
    EXPECT_EQ(m_Control.m_TakedownCandidateType, withKnife);
    // One offer in total, and it is the takedown. The earlier scan by hand, where the use key had
    // the takedown, therefore wrote no fire offer.
    EXPECT_EQ(fireOffers(log, ""), 1);
    EXPECT_EQ(fireOffers(log, "take down <" + std::string(guard.GetName()) + ">"), 1);
    m_Actor.m_CurrentWeapon = nullptr;
    // Gone, the candidate and the hint go too.
    m_World.nodes.clear();
    Scan();
    EXPECT_EQ(m_Control.m_TakedownCandidate, nullptr);
    EXPECT_EQ(hud::GetWeaponHint(), -1);
    EXPECT_EQ(fireOffers(log, "nothing"), 1);
    // Two offers over three scans: the takedown with the knife, then nothing.
    EXPECT_EQ(fireOffers(log, ""), 2);
}

// The player's AI controller as far as attracting asks it.
class Attracting : public ai::IWeaponUser
{
public:
    void SetCommand(uint32_t, BaseActor*) override {}
    // Stands for the controller's own decision; the test flips it to show that its refusal is
    // enough to stop the offer.
    bool CanAttract(BaseActor*) override { return answer; }
    BaseActor* GetCommandActor() override { return nullptr; }
    const char* GetName() override { return "player"; }
    bool answer = true;
};

TEST_F(Use, AGuardAheadCanBeAttractedOnlyByAnUprightPlayerWithFreeHands)
{
    Attracting controller;
    m_Actor.m_AIWeaponUser = &controller;
    BaseCombatActor& guard = Guard(Vector3(0.0f, 0.0f, -8.0f), false, false);
    BaseCombatWeapon* knife = Make("Knife", nullptr);
    struct Case
    {
        const char* what;
        Vector3 at;
        bool crouched, armed, attracting, controllerAgrees, noAttract;
        bool can, offered;
    };
    // The columns can and offered differ in the last row alone: CanAttractActor does not look at
    // the template's flag, the scan does. That flag is set on the player's template, not on the
    // guard's.
    const Case cases[] = {
        {"8 ahead", {0.0f, 0.0f, -8.0f}, false, false, false, true, false, true, true},
        {"the controller refuses", {0.0f, 0.0f, -8.0f}, false, false, false, false, false, false, false},
        {"behind him", {0.0f, 0.0f, 8.0f}, false, false, false, true, false, false, false},
        {"13 ahead is out of reach", {0.0f, 0.0f, -13.0f}, false, false, false, true, false, false, false},
        {"crouched", {0.0f, 0.0f, -8.0f}, true, false, false, true, false, false, false},
        {"a weapon in the hands", {0.0f, 0.0f, -8.0f}, false, true, false, true, false, false, false},
        {"already attracting one", {0.0f, 0.0f, -8.0f}, false, false, true, true, false, false, false},
        {"his template forbids attracting", {0.0f, 0.0f, -8.0f}, false, false, false, true, true, true, false},
    };
    for (const Case& c : cases)
    {
        Place(guard, c.at, 0.0f);
        m_Actor.m_StandType = c.crouched ? STAND_CROUCH : STAND_STAND;
        m_Actor.m_CurrentWeapon = c.armed ? knife : nullptr;
        m_Control.m_AttractActor = c.attracting ? &guard : nullptr;
        controller.answer = c.controllerAgrees;
        // The flags are built from the saved value in each case, so the bit does not leak into the
        // next one.
        m_Template->m_Flags = c.noAttract ? (m_SavedFlags | BaseActorTemplate::AF_NO_ATTRACT)
                                          : (m_SavedFlags & ~BaseActorTemplate::AF_NO_ATTRACT);
        EXPECT_EQ(m_Control.CanAttractActor(&guard), c.can) << c.what;
        // The lists are emptied for each case so that an entry of the case before cannot be
        // counted again.
        m_Control.ClearActions();
        Scan();
        const std::vector<uint16_t> kinds = PickupKinds();
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint16_t(C::ACTION_ATTRACT)), c.offered ? 1 : 0) << c.what;
    }
    m_Template->m_Flags = m_SavedFlags;
    m_Control.m_AttractActor = nullptr;
    m_Actor.m_StandType = STAND_STAND;
    m_Actor.m_CurrentWeapon = nullptr;
    // The controller is a local of this test, so the player lets go of it before it ends.
    m_Actor.m_AIWeaponUser = nullptr;
}

TEST_F(Use, ThreePistolsOfOneKindAreOneEntryWhosePickupMergesTheirRounds)
{
    // The carried pistol has no node in the world, so the scan cannot offer it as one lying about.
    BaseCombatWeapon* carried = Make("Pistol", nullptr);
    ASSERT_TRUE(m_Actor.AddItem(carried));
    ASSERT_TRUE(m_Actor.SetWeaponSlot(WEAPON_SLOT_PISTOL, carried));
    // A weapon's rounds are the sum of its count and m_SavedOnly. Comparing sums keeps the check
    // independent of how the merge divides the rounds between the two.
    const int32_t before = carried->GetCount() + carried->m_SavedOnly;
    int32_t onFloor = 0;
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 at(float(i) - 1.0f, 0.0f, 4.0f);
        BaseCombatWeapon* w = Make("Pistol", &at);
        w->SetCount(2);
        onFloor += w->GetCount() + w->m_SavedOnly;
    }
    Scan();
    ASSERT_EQ(PickupKinds(), std::vector<uint16_t>{C::ACTION_PICKUP});
    // The low 16 bits of Value hold the number of items grouped behind the entry: three pistols
    // make one entry with two behind it.
    EXPECT_EQ(C::m_LastTimePickupActions[0].Value & 0xFFFF, 2) << "two more pistols behind the entry";
    // The first argument picks the list, 1 being the pickup list, and the second the entry in it.
    // One call has to take the grouped pistols as well, which the sum on the next line proves.
    m_Control.PerformAction(1, 0);
    EXPECT_EQ(carried->GetCount() + carried->m_SavedOnly, before + onFloor);
    EXPECT_EQ(m_Control.m_NumLastTimePickupActions, 0) << "performing cleared the lists";
}

TEST_F(Use, InCoverTheMainActionLeavesCoverAndNoBodyIsOffered)
{
    WallSnapHelper helper;
    m_Control.m_Flags |= C::F_WALLSNAP;
    // The control borrows the helper, which is local to the test, so the pointer is taken away
    // again below.
    m_Control.m_SnapObject = &helper;
    Scan();
    EXPECT_EQ(m_Control.m_LastTimeActorAction.Kind, C::ACTION_WALLSNAP);
    EXPECT_EQ(m_Control.m_LastTimeActorAction.Target, &helper);
    // An identifier other than 0 means that a main action is on offer; 0 means there is none,
    // whatever the entry itself still holds.
    EXPECT_NE(m_Control.m_LastTimeActorActionId, 0);
    EXPECT_EQ(hud::GetActionButtonCount(kButtonAction), 1);
    // Out of cover with nothing around the main action goes.
    m_Control.m_Flags &= ~C::F_WALLSNAP;
    m_Control.m_SnapObject = nullptr;
    Scan();
    EXPECT_EQ(m_Control.m_LastTimeActorActionId, 0);
    EXPECT_EQ(hud::GetActionButtonCount(kButtonAction), 0);
}

// What the keys offer the player goes to the log once for each change, in the entries' words (a
// level's action with its button's text); another player's offers do not.
TEST_F(Use, TheOffersOfThePlayersKeysAreLoggedAsTheyChange)
{
    WallSnapHelper helper;
    // The action's kind 1 puts it into the pickup list, and its text is what the log line shows
    // between the angle brackets.
    ASSERT_NE(m_Level.AddPlayerAction(0x4C455652u, 1, "Pull the lever", "Level", &m_Actor, 0, &m_Actor, -1),
              nullptr);
    const auto count = [](const test::LogLines& log, const std::string& text)
    {
        int n = 0;
        for (const std::string& line : log.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    };
    {
        test::LogLines log;
        m_Control.m_Flags |= C::F_WALLSNAP;
        m_Control.m_SnapObject = &helper;
        // The second scan finds the same offers, so each line must still be there once.
        Scan();
        Scan();
        EXPECT_EQ(count(log, "Player: the action key offers leave cover"), 1);
        EXPECT_EQ(count(log, "Player: the pickup key offers the level's action <Pull the lever>"), 1);
        m_Control.m_Flags &= ~C::F_WALLSNAP;
        m_Control.m_SnapObject = nullptr;
        Scan();
        EXPECT_EQ(count(log, "Player: the action key offers nothing"), 1);
        // The text stops before the offer itself and so would match any line about the pickup key.
        // A single match proves that nothing was written when only the main action changed.
        EXPECT_EQ(count(log, "Player: the pickup key offers"), 1) << "the pickup list did not change";
    }
    {
        test::LogLines log;
        m_Control.ClearActions();
        // The control's figure is no longer the level's player, so the scan runs but its offers
        // concern nobody at the keys. The pointer is put back straight after.
        m_Level.m_Player = nullptr;
        Scan();
        m_Level.m_Player = &m_Actor;
        EXPECT_EQ(count(log, "Player: "), 0);
    }
}

TEST_F(Use, ALevelActionIsOfferedInTheListOfItsKindAndRemovedWhenPerformed)
{
    struct Case
    {
        uint16_t kind;
        int32_t pickup, use, main;
    };
    // The kind decides the list: 1 goes to the pickup list, 2 becomes the main action and 0 goes
    // to the use list.
    const Case cases[] = {{1, 1, 0, 0}, {2, 0, 0, 1}, {0, 0, 1, 0}};
    for (const Case& c : cases)
    {
        m_Level.m_NumPlayerActions = 0;
        ASSERT_NE(m_Level.AddPlayerAction(0x54455354u, c.kind, "Test", "Level", &m_Actor, 0, &m_Actor, -1), nullptr);
        m_Control.ClearActions();
        Scan();
        EXPECT_EQ(m_Control.m_NumLastTimePickupActions, c.pickup) << c.kind;
        EXPECT_EQ(m_Control.m_NumLastTimeUseActions, c.use) << c.kind;
        EXPECT_EQ(m_Control.m_LastTimeActorActionId != 0 ? 1 : 0, c.main) << c.kind;
        // Translates the action's kind into the list number PerformAction expects, which is 0 for
        // the main action, 1 for pickup and 2 for use.
        m_Control.PerformAction(c.kind == 1 ? 1 : c.kind == 2 ? 0 : 2, 0);
        EXPECT_EQ(m_Control.m_NumLastTimePickupActions + m_Control.m_NumLastTimeUseActions +
                      (m_Control.m_LastTimeActorActionId != 0 ? 1 : 0),
                  0)
            << "performed, the entry leaves its list " << c.kind;
        // This is the value ClearActions leaves in the timer. It lies far past the interval, so
        // the next update scans at once and the lists do not stay empty for 0.15 s.
        EXPECT_EQ(m_Control.m_ActionsTimer, 10000.0f);
    }
}

// A door of the test world across x at the origin (its plane z = 0), closed.
struct WorldDoor
{
    WorldDoor(Level& level, worldtest::LeafWorld& world, uint32_t flags)
    {
        const WorldObject leaf = world.Add(0x44523031u, 180, Vector3(0.0f, 0.0f, 0.0f));
        // The values have to follow the order and widths in which LoadParams reads them from the
        // stream.
        const Bytes record = gamechunks::Writer().U32(flags).F32(1.0f).F32(90.0f).U32(0).U32(3).U32(0).bytes;
        test::ByteStream in(record);
        // A constructor cannot use the fatal checks of the test library, so the outcome is kept in
        // ok for the test to assert.
        ok = door.LoadParams(&level, &in, leaf);
        if (ok)
            door.InitObject();
        // The level holds a raw pointer to a member of this struct, so a test removes the last
        // door from the level before the struct ends.
        level.m_Doors.Add(&door);
    }
    using Bytes = gamechunks::Bytes;
    BaseDoor door;
    bool ok = false;
};

TEST_F(Use, AClosedDoorIsOpenedByTheMainActionButNotWhenLockedOrInCover)
{
    WorldDoor d(m_Level, m_World, BaseDoor::F_POSITIVE | BaseDoor::F_SEETHROUGH);
    ASSERT_TRUE(d.ok);
    m_World.nodes.push_back(&d.door.m_DoorNode);
    // Three units in front of it, facing it.
    Place(m_Actor, Vector3(0.0f, 0.0f, 3.0f), 0.0f);
    // No frame runs that would compute the player's world box, so it is written by hand: 2 units
    // wide and deep around his place at z = 3, and 18 high.
    m_Actor.GetModelNode().m_WorldBox = Box3{Vector3(-1.0f, 0.0f, 2.0f), Vector3(1.0f, 18.0f, 4.0f)};
    struct Case
    {
        const char* what;
        bool locked;
        uint16_t main;
        std::vector<uint16_t> use, pickup;
    };
    const Case cases[] = {
        {"unlocked: open it, or look through the keyhole", false, C::ACTION_OPENDOOR, {}, {C::ACTION_LOOKDOOR}},
        // (its lock is offered only when the level script's "OnCheckDoorPickLock" agrees; none runs here)
        {"locked without the key: no open action", true, C::ACTION_NONE, {}, {C::ACTION_LOOKDOOR}},
    };
    for (const Case& c : cases)
    {
        if (c.locked)
            d.door.Lock(false);
        else
            d.door.Unlock(false);
        m_Control.ClearActions();
        Scan();
        // Without a main action the stored entry is not to be trusted, so the kind is compared
        // only when the identifier says that there is one.
        EXPECT_EQ(m_Control.m_LastTimeActorActionId != 0 ? m_Control.m_LastTimeActorAction.Kind : uint16_t(C::ACTION_NONE),
                  c.main)
            << c.what;
        EXPECT_EQ(UseKinds(), c.use) << c.what;
        EXPECT_EQ(PickupKinds(), c.pickup) << c.what;
    }
    // In cover no door entry is offered.
    d.door.Unlock(false);
    // The door is unlocked and in reach, exactly as in the first case, so cover is the one thing
    // that can suppress its entries.
    m_Control.m_Flags |= C::F_WALLSNAP;
    m_Control.ClearActions();
    Scan();
    EXPECT_EQ(m_Control.m_LastTimeActorActionId, 0);
    EXPECT_TRUE(PickupKinds().empty());
    m_Control.m_Flags &= ~C::F_WALLSNAP;
    // Out of cover the open action opens it and leaves the main action.
    m_Control.ClearActions();
    Scan();
    ASSERT_EQ(m_Control.m_LastTimeActorAction.Kind, C::ACTION_OPENDOOR);
    m_Control.PerformAction(0, 0);
    // The door counts as not closed as soon as the action has been performed; no frame has to
    // pass.
    EXPECT_FALSE(d.door.IsClosed());
    EXPECT_EQ(m_Control.m_LastTimeActorActionId, 0);
    m_Level.m_Doors.Remove(m_Level.m_Doors.Size() - 1);
}

TEST_F(Use, ADoorsLabelsComeFromItsStringsAndFallBackToTheHudsOwn)
{
    WorldDoor d(m_Level, m_World, BaseDoor::F_POSITIVE | BaseDoor::F_SEETHROUGH);
    ASSERT_TRUE(d.ok);
    m_World.nodes.push_back(&d.door.m_DoorNode);
    Place(m_Actor, Vector3(0.0f, 0.0f, 3.0f), 0.0f);
    m_Actor.GetModelNode().m_WorldBox = Box3{Vector3(-1.0f, 0.0f, 2.0f), Vector3(1.0f, 18.0f, 4.0f)};
    // The HUD's strings by index ("hud N") and two local strings of the level.
    std::vector<std::string> hudTexts;
    std::vector<const char*> hudStrings;
    for (uint32_t i = 0; i < hud::HUD_NUM_STRINGS; ++i)
        hudTexts.push_back("hud " + std::to_string(i));
    // The pointers are collected in a second pass, because a vector that grows moves its strings
    // and would leave earlier pointers dangling.
    for (const std::string& t : hudTexts)
        hudStrings.push_back(t.c_str());
    hud::s_Strings = hudStrings.data();
    const uint32_t cellar = ui::Server::MakeStringId("CELL"), knock = ui::Server::MakeStringId("KNCK"),
                   peek = ui::Server::MakeStringId("PEEK"), missing = ui::Server::MakeStringId("NONE");
    auto ui = std::make_unique<ui::Server>();
    // The array comes from new[] and is handed to the server; the test does not delete it.
    ui->m_LocalStrings = new ui::Server::LocalString[3]{{cellar, "Cellar"}, {knock, "#Knock twice"}, {peek, "Peek"}};
    ui->m_NumLocalStrings = 3;
    d.door.Unlock(false);
    struct Case
    {
        const char* what;
        uint32_t see, name;
        const char* keyhole;
        const char* open;
    };
    // An id of 0xFFFFFFFF means that the door has no string, and the label is a whole HUD text
    // ("hud 2"). With an id the label is the verb "hud 0" and the name. An id the table lacks
    // gives an empty name, so "hud 0 " ends in its blank, while the keyhole falls back to "hud 4"
    // either way.
    const Case cases[] = {
        {"no ids: the HUD's own", 0xFFFFFFFFu, 0xFFFFFFFFu, "hud 4", "hud 2"},
        {"the door's strings", peek, cellar, "Peek", "hud 0 Cellar"},
        {"a name with # stands alone", peek, knock, "Peek", "Knock twice"},
        {"strings missing from the table", missing, missing, "hud 4", "hud 0 "},
    };
    for (const Case& c : cases)
    {
        d.door.m_Names[0] = c.see;
        d.door.m_Names[1] = c.name;
        m_Control.ClearActions();
        Scan();
        EXPECT_EQ(m_Control.m_LastTimeActorAction.Kind, C::ACTION_OPENDOOR) << c.what;
        // The label belongs to the entry, so it is compared only if the right entry is there;
        // otherwise the failure above already tells what went wrong.
        if (m_Control.m_LastTimeActorAction.Kind == C::ACTION_OPENDOOR)
        {
            EXPECT_STREQ(C::s_ActorActionLabel, c.open) << c.what;
        }
        EXPECT_EQ(PickupKinds(), std::vector<uint16_t>{C::ACTION_LOOKDOOR}) << c.what;
        if (m_Control.m_NumLastTimePickupActions == 1)
        {
            EXPECT_STREQ(C::s_PickupActionLabels[0], c.keyhole) << c.what;
        }
    }
    m_Control.ClearActions();
    ui.reset();
    // The HUD's pointer leads to a local vector and is reset before that ends.
    hud::s_Strings = nullptr;
    m_Level.m_Doors.Remove(m_Level.m_Doors.Size() - 1);
}

// ---- lock picking ----

// A closed, locked door across x with its lock at (5, 0, 0) and its plane z = 0.
struct LockedDoor
{
    // The fields are set directly instead of being loaded, so this door has no object in the world
    // and is no use to a scan. It serves the calls that are given the door itself.
    LockedDoor()
    {
        door.m_Flags = BaseDoor::F_LOCKED | BaseDoor::F_POSITIVE;
        door.m_Hinge = Vector3(5.0f, 0.0f, 0.0f);
        door.m_PlaneNormal = Vector3(0.0f, 0.0f, 1.0f);
        door.m_PlaneDistance = 0.0f;
        door.m_LockPickOption = 1;
    }
    BaseDoor door;
};

TEST_F(Use, PickingALockPlacesThePlayerOnHisSideAndTheGamesEndOpensTheLock)
{
    struct Case
    {
        const char* what;
        float z;
        float standZ;
    };
    // The place to stand is 4.5 from the door's plane on the side the player came from: from z = 6
    // he goes to 4.5 and from z = -6 to -4.5. Picking a lock never takes him through the door.
    const Case cases[] = {{"in front of the plane", 6.0f, 4.5f}, {"behind it", -6.0f, -4.5f}};
    for (const Case& c : cases)
    {
        LockedDoor d;
        Place(m_Actor, Vector3(1.0f, 0.0f, c.z));
        // He was walking: he stops with a new pick of his speed.
        m_Actor.m_Move = MOVE_FORWARD;
        // The flag is cleared so that finding it set afterwards can only be the work of
        // StartLockPick.
        m_Actor.SetFlag(BaseActor::F_RESPEED, false);
        EXPECT_EQ(m_Control.StartLockPick(&d.door, 0, nullptr), 1) << c.what;
        EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_RESPEED)) << c.what;
        EXPECT_EQ(m_Actor.m_NextMove, MOVE_IDLE) << c.what;
        const VmfAnimator* animator = m_Actor.GetAnimContext().m_AnimatorContext.GetAnimator();
        ASSERT_NE(animator, nullptr);
        // The animation is looked up by name in the player's own animator, so the check does not
        // depend on the order of his animations.
        EXPECT_EQ(m_Actor.m_CustomAnimId, animator->FindAnimation("Stand_Lockpick")) << c.what;
        // No frames run that would carry out the change to idle, so the test finishes the move
        // itself.
        m_Actor.m_Move = MOVE_IDLE;
        EXPECT_EQ(hud::s_State, hud::HUD_STATE_MINIGAME) << c.what;
        EXPECT_EQ(hud::GetLockPickDoor(), &d.door);
        // The player is not moved at once: his new place is the target of a blend, and that target
        // is what is compared.
        EXPECT_NEAR(m_Actor.m_BlendTarget.x, 1.0f, 1e-4f) << c.what;
        EXPECT_NEAR(m_Actor.m_BlendTarget.z, c.standZ, 1e-4f) << c.what;
        // A second game does not start while one runs.
        LockedDoor other;
        EXPECT_FALSE(hud::StartLockPick(&other.door, &m_Control));
        // The end comes as the HUD sends it: the lock opened, the lists cleared.
        m_Control.m_ActionsTimer = 0.0f;
        EXPECT_TRUE(hud::EndLockPick(1));
        EXPECT_FALSE(d.door.IsLocked()) << c.what;
        EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
        EXPECT_EQ(m_Control.m_ActionsTimer, 10000.0f) << "a setting other than 0 ends at once";
        // EndLockPick returns true just once for a game, so a repeated end cannot open or report
        // anything again.
        EXPECT_FALSE(hud::EndLockPick(1)) << "no game runs";
        // The blend was never run to its end, so it is cancelled before the next case places the
        // player anew.
        m_Actor.CancelBlendTransform(false);
    }
}

TEST_F(Use, ACharacterWhoCannotPickLocksOnlyGetsTheMessage)
{
    LockedDoor d;
    m_Template->m_Flags |= BaseActorTemplate::AF_NO_LOCKPICK;
    EXPECT_EQ(m_Control.StartLockPick(&d.door, 0, nullptr), 0);
    EXPECT_STREQ(hud::s_PlayerHud[0].text, "I don't think i can handle this..");
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(hud::GetLockPickDoor(), nullptr);
    // Busy or falling characters are refused before anything changes.
    m_Template->m_Flags = m_SavedFlags;
    m_Control.m_CurrentMoveCommand = C::MOVE_FALLING;
    EXPECT_EQ(m_Control.StartLockPick(&d.door, 0, nullptr), 0);
    m_Control.m_CurrentMoveCommand = C::MOVE_BOXING; // fighting, not in the boxing stance
    EXPECT_EQ(m_Control.StartLockPick(&d.door, 0, nullptr), 0);
    m_Control.m_CurrentMoveCommand = C::MOVE_NONE;
    m_Actor.SetFlag(BaseActor::F_BUSY, true);
    EXPECT_EQ(m_Control.StartLockPick(&d.door, 0, nullptr), 0);
    m_Actor.SetFlag(BaseActor::F_BUSY, false);
    EXPECT_EQ(hud::GetLockPickDoor(), nullptr);
}

TEST_F(Use, ALockedDoorOffersItsLockWhenTheLevelScriptAgreesAndTheEntryStartsTheGame)
{
    ScriptManager script;
    // The script's function reads the global allow when it is called, so each case changes the
    // answer by setting that variable and need not define the function again. An existing Level
    // table is kept.
    script.RunString("Level = Level or {}\n"
                     "allow = false\n"
                     "function Level.OnCheckDoorPickLock(actor, door, object) return allow end\n",
                     false);
    WorldDoor d(m_Level, m_World, BaseDoor::F_POSITIVE | BaseDoor::F_LOCKED);
    ASSERT_TRUE(d.ok);
    d.door.m_LockPickLevel = 1;
    d.door.m_LockPickOption = 1;
    m_World.nodes.push_back(&d.door.m_DoorNode);
    Place(m_Actor, Vector3(0.0f, 0.0f, 3.0f), 0.0f);
    m_Actor.GetModelNode().m_WorldBox = Box3{Vector3(-1.0f, 0.0f, 2.0f), Vector3(1.0f, 18.0f, 4.0f)};
    struct Case
    {
        // The value is inserted into the script as it stands, so it has to be a Lua literal.
        const char* allow;
        std::vector<uint16_t> use;
    };
    const Case cases[] = {{"false", {}}, {"true", {C::ACTION_LOCKPICK}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.allow);
        script.RunString((std::string("allow = ") + c.allow).c_str(), false);
        m_Control.ClearActions();
        Scan();
        EXPECT_EQ(UseKinds(), c.use);
        EXPECT_EQ(m_Control.m_LastTimeActorActionId, 0) << "no key: no open action";
    }
    // The entry checked here is the one left by the last case, in which the script agreed.
    ASSERT_EQ(C::m_LastTimeUseActions[0].Target, &d.door);
    EXPECT_EQ(C::m_LastTimeUseActions[0].Priority, 127);
    EXPECT_EQ(hud::GetActionButtonCount(kButtonUse), 1);
    // List 2 is the use list. This takes the whole way from the entry to the running game, where
    // the next test writes the entry by hand.
    m_Control.PerformAction(2, 0);
    EXPECT_EQ(hud::GetLockPickDoor(), &d.door);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_MINIGAME);
    EXPECT_EQ(m_Control.m_NumLastTimeUseActions, 0);
    EXPECT_TRUE(hud::EndLockPick(1));
    EXPECT_FALSE(d.door.IsLocked());
    m_Actor.CancelBlendTransform(false);
    m_World.nodes.clear();
    m_Level.m_Doors.Remove(m_Level.m_Doors.Size() - 1);
}

TEST_F(Use, ALockPickEntryOfTheUseListStartsTheGame)
{
    LockedDoor d;
    Place(m_Actor, Vector3(1.0f, 0.0f, 6.0f));
    // The entry goes into the static array and the number into the control, which is together what
    // a scan would publish.
    C::m_LastTimeUseActions[0] = {&d.door, C::ACTION_LOCKPICK, 127, 0};
    m_Control.m_NumLastTimeUseActions = 1;
    m_Control.PerformAction(2, 0);
    EXPECT_EQ(hud::GetLockPickDoor(), &d.door);
    EXPECT_EQ(m_Control.m_NumLastTimeUseActions, 0);
    // An index past the list, or a held trigger, does nothing.
    hud::EndLockPick(0);
    C::m_LastTimeUseActions[0] = {&d.door, C::ACTION_LOCKPICK, 127, 0};
    m_Control.m_NumLastTimeUseActions = 1;
    // Index 1 is one past the only entry. The call after it uses the valid index 0 while the
    // trigger is held, and the one check below covers both, since either call would have started a
    // game.
    m_Control.PerformAction(2, 1);
    m_Actor.m_FirePrimary = true;
    m_Control.PerformAction(2, 0);
    m_Actor.m_FirePrimary = false;
    EXPECT_EQ(hud::GetLockPickDoor(), nullptr);
}

// ---- the use key ----

class UseKeys : public Use
{
protected:
    void SetUp() override
    {
        Use::SetUp();
        script::Reset();
        window::RegisterClassEx("UseKeysTest", window::DefWindowProc);
        m_Window = window::CreateWindow("UseKeysTest", "use", window::WS_CAPTION, 0, 0, 320, 240);
        ASSERT_NE(nullptr, m_Window);
        m_Input = std::make_unique<InputServer>();
        ASSERT_TRUE(m_Input->Initialize(nullptr, m_Window, false, true));
        // The key bindings get their values here; the tests read the use key from them and so do
        // not assume a particular one.
        m_Config->InitKeys();
    }
    void TearDown() override
    {
        // The input server was given the window, so it goes before the window is destroyed.
        // Messages still queued are then taken out so that they do not reach a later test.
        m_Input.reset();
        window::MSG m;
        while (window::PeekMessageA(&m, m_Window, 0, 0, window::PM_REMOVE))
        {
        }
        window::DestroyWindow(m_Window);
        window::UnregisterClass("UseKeysTest");
        script::Reset();
        Use::TearDown();
    }
    // One frame as the keys see it. The input has to be updated before the control reads it, the
    // wheel is handled after the keys so that it meets the list the same frame may have opened,
    // and EndFrame comes last, when both have read the frame's input.
    void KeyFrame(float dt = 0.02f)
    {
        m_Input->Update(dt);
        m_Control.ReadKeyboardMouse(m_Input.get(), dt, false);
        m_Control.ScrollQuickSelect(m_Input.get(), dt);
        m_Input->EndFrame();
    }
    // Three level actions in the use list, in order A, B, C.
    void ThreeActions()
    {
        // Kind 0 sends the actions to the use list, where they keep the order in which they were
        // added.
        for (uint32_t id : {0x41414141u, 0x42424242u, 0x43434343u})
            ASSERT_NE(m_Level.AddPlayerAction(id, 0, "Act", "Level", &m_Actor, 0, &m_Actor, -1), nullptr);
        Scan();
        ASSERT_EQ(m_Control.m_NumLastTimeUseActions, 3);
    }
    // Returns the identifiers of the entries still in the use list. A level action keeps its
    // identifier in Target, so the cast back gives the number it was added with; for other kinds
    // of entry this would be part of an address.
    std::vector<uint32_t> Left() const
    {
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < m_Control.m_NumLastTimeUseActions; ++i)
            ids.push_back(uint32_t(uintptr_t(C::m_LastTimeUseActions[i].Target)));
        return ids;
    }

    window::HWND m_Window = nullptr;
    std::unique_ptr<InputServer> m_Input;
};

TEST_F(UseKeys, ATapPerformsTheLastEntryAndAHoldOpensTheListForTheWheel)
{
    const uint8_t use = uint8_t(m_Config->m_KeysConfig.Use);
    struct Case
    {
        const char* what;
        int32_t heldFrames; // 0.02 s each
        int32_t wheel;      // turned once the list is open
        std::vector<uint32_t> left;
    };
    // At 0.02 s a frame, 3 frames are 0.06 s, a tap, and 12 are 0.24 s, past the 0.17 s that open
    // the list. The choice starts at the last entry, C. One step up chooses B, which is performed
    // and leaves A and C. Two up and one down go from C over B and A back to B, with the same
    // result.
    const Case cases[] = {
        {"a tap performs the last entry", 3, 0, {0x41414141u, 0x42424242u}},
        {"a hold past 0.17 s opens the list; its release performs the last", 12, 0, {0x41414141u, 0x42424242u}},
        {"the wheel up picks the entry before", 12, 120, {0x41414141u, 0x43434343u}},
        {"two steps up and one down", 12, 0x7FFF, {0x41414141u, 0x43434343u}},
    };
    for (const Case& c : cases)
    {
        m_Level.m_NumPlayerActions = 0;
        m_Control.ClearActions();
        ThreeActions();
        script::PressKey(use);
        bool opened = false;
        for (int32_t f = 0; f < c.heldFrames; ++f)
        {
            KeyFrame();
            // The state is gathered over the frames, so the check below also catches a list that
            // opened and closed again during the hold.
            opened = opened || m_Control.m_QuickSelect;
        }
        // Eight frames are 0.16 s and nine are 0.18 s, so 8 is the longest hold in frames that
        // stays under 0.17 s.
        EXPECT_EQ(opened, c.heldFrames > 8) << c.what;
        // 0x7FFF is no amount to turn but a mark that selects the sequence of three steps below.
        if (c.wheel == 0x7FFF)
        {
            // Each step gets a frame of its own; turned within a single frame the three could
            // arrive as one sum of 120, and the path through the list would not be tested.
            for (int32_t w : {120, 120, -120})
            {
                script::TurnWheel(w);
                KeyFrame();
            }
        }
        else if (c.wheel != 0)
        {
            script::TurnWheel(c.wheel);
            KeyFrame();
        }
        // The entry is performed on release, so a frame has to run after the key goes up before
        // the remaining list can be compared.
        script::ReleaseKey(use);
        KeyFrame();
        EXPECT_FALSE(m_Control.m_QuickSelect) << c.what;
        EXPECT_EQ(Left(), c.left) << c.what;
    }
}

} // namespace
} // namespace Vesk::kavrel
