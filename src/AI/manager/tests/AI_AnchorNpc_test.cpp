// Anchors on real guards of a level AI: what the anchor classes ask of the NPC that uses them
// (its standing status, custom animations, its groups, the alarm of its alert group, the handles
// its scripts see) and the waypoint an anchor is bound to by its GUID.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "AI/manager/AI.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/tests/AI_BodyAlertFixture.h"
#include "AI/tests/AI_AlertLevel.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai::bodytest
{
namespace
{

namespace ac = anchorchunk;

// The manager's level, set without starting the AI.
struct LevelSlot : IManager
{
    static ILevel* IManager::*Member() { return &LevelSlot::m_Level; }
};

using testkit::AlertLevel;

class AnchorNpcTest : public BodyAlertWorld
{
protected:
    void TearDown() override
    {
        if (manager != nullptr)
            manager.get()->*LevelSlot::Member() = nullptr;
        BodyAlertWorld::TearDown();
    }

    // The demo's anchor classes and the instances of the buffer.
    void LoadAnchors(const ac::Buffer& b)
    {
        AnchorManager& anchors = *manager->GetComponent<AnchorManager>();
        LoadDemoAnchorClasses();
        const std::vector<uint8_t> bytes = ac::Data(b);
        ASSERT_TRUE(anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm));
    }
    Anchor* Find(const char* id) { return manager->GetComponent<AnchorManager>()->FindAnchor(ac::Code(id)); }

    Actor* GuardWith(const char* key, int32_t value)
    {
        Actor* guard = Guard({0, 0, 0});
        utility::VariantTableParams params;
        params.Set(key, utility::Variant::MakeInt(value));
        EXPECT_TRUE(guard->InitializeCustomParams(&params));
        return guard;
    }
    static bool AnimationAsked(const Actor* guard, const char* name)
    {
        for (uint32_t i = 0; i < guard->NumActorEvents(); ++i)
            if (std::strcmp(guard->GetActorEvent(i)->Text.Get(), name) == 0)
                return true;
        return false;
    }
};

// A window: its animation is played on the guard, who is asked to stand normally; with a
// negative use time the anchor serves as long as the guard plays it.
TEST_F(AnchorNpcTest, ACustomAnimationAnchorPlaysItsAnimationOnTheGuard)
{
    ac::Buffer b;
    b.floats = {5.0f, -1.0f};
    b.ints = {0};
    const uint32_t animation = b.AddString("look_out");
    b.AddString("left");
    ac::Record window{ac::Code("WNDW"), ac::Code("WN01")};
    window.stringIndex = animation;
    ac::Record endless = window;
    endless.id = ac::Code("WN02");
    endless.floatIndex = 1;
    b.anchors = {window, endless};
    LoadAnchors(b);
    Anchor* anchor = Find("WN01");
    ASSERT_NE(anchor, nullptr);
    IAnchor* kind = anchor->GetAnchorClass();
    ASSERT_EQ(kind->GetKind(), uint32_t(IAnchor::KIND_CUSTOM_ANIMATION));

    Actor* guard = Guard({0, 0, 0});
    guard->SetStatusKind(BaseNPC::STATUS_MOVE);
    guard->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
    guard->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    NpcEvents::PlayAll(guard);
    EXPECT_FALSE(guard->IsUsingCustomAnimation());

    EXPECT_EQ(kind->Setup(anchor, guard), int32_t(IAnchorInterface::SETUP_OK));
    EXPECT_EQ(guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_STAND));
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_NORMAL);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    EXPECT_TRUE(AnimationAsked(guard, "look_out"));
    EXPECT_TRUE(guard->IsUsingCustomAnimation());
    EXPECT_FALSE(Logged("of the NPC: no NPC layer"));

    // Use time 5: the elapsed time decides; use time -1: the animation does.
    EXPECT_TRUE(kind->CanUse(anchor, guard, 4.0f));
    EXPECT_FALSE(kind->CanUse(anchor, guard, 6.0f));
    Anchor* endlessAnchor = Find("WN02");
    ASSERT_NE(endlessAnchor, nullptr);
    EXPECT_TRUE(kind->CanUse(endlessAnchor, guard, 100.0f));
    NpcEvents::PlayAll(guard);
    EXPECT_FALSE(kind->CanUse(endlessAnchor, guard, 0.0f));
}

// A bench serves the guards of its "Use Group": a guard's group for anchors is his idle group.
TEST_F(AnchorNpcTest, AnAnchorsUseGroupIsTheGuardsIdleGroup)
{
    ac::Buffer b;
    b.floats = {2.0f, 1.0f, 8.0f};
    b.ints = {0, 2};
    const uint32_t script = b.AddString(demo::kDemoAnchorScript);
    ac::Record first{ac::Code("BNCH"), ac::Code("BN01")};
    first.stringIndex = script;
    ac::Record second = first;
    second.id = ac::Code("BN02");
    second.intIndex = 1;
    b.anchors = {first, second};
    LoadAnchors(b);
    Anchor* groupZero = Find("BN01");
    Anchor* groupTwo = Find("BN02");
    ASSERT_NE(groupZero, nullptr);
    ASSERT_NE(groupTwo, nullptr);
    IAnchor* kind = groupZero->GetAnchorClass();

    Actor* plain = Guard({0, 0, 0});
    Actor* idleTwo = GuardWith("AI_IdleGroup", 2);
    Actor* alerted = GuardWith("AI_AlertGroup", 2);
    EXPECT_TRUE(kind->IsUseGroup(groupZero, plain));
    EXPECT_FALSE(kind->IsUseGroup(groupTwo, plain));
    EXPECT_FALSE(kind->IsUseGroup(groupZero, idleTwo));
    EXPECT_TRUE(kind->IsUseGroup(groupTwo, idleTwo));
    EXPECT_FALSE(kind->IsUseGroup(groupTwo, alerted));
}

// An alarm phone: the guard plays the call and the level is asked to raise the alarm of his
// alert group, with the phone as the caller; a group already in alarm is not raised again.
TEST_F(AnchorNpcTest, ACallAlertAnchorRaisesTheGuardsAlertGroup)
{
    ac::Buffer b;
    b.floats = {3.0f};
    b.ints = {0};
    ac::Record phone{ac::Code("ALRM"), ac::Code("PH01")};
    phone.stringIndex = b.AddString("phone_call");
    phone.bools = 0x2; // "Play animation"
    ac::Record silent = phone;
    silent.id = ac::Code("PH02");
    silent.bools = 0;
    b.anchors = {phone, silent};
    LoadAnchors(b);
    AlertLevel level;
    manager.get()->*LevelSlot::Member() = &level;
    Anchor* anchor = Find("PH01");
    ASSERT_NE(anchor, nullptr);
    IAnchor* kind = anchor->GetAnchorClass();
    ASSERT_EQ(kind->GetKind(), uint32_t(IAnchor::KIND_CALL_ALERT));

    Actor* guard = GuardWith("AI_AlertGroup", 7);
    NpcEvents::PlayAll(guard);
    EXPECT_EQ(kind->Setup(anchor, guard), int32_t(IAnchorInterface::SETUP_OK));
    EXPECT_TRUE(AnimationAsked(guard, "phone_call"));
    EXPECT_EQ(guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_STAND));
    EXPECT_FLOAT_EQ(kind->GetExecuteTime(anchor, guard), 3.0f);
    EXPECT_TRUE(level.actions.empty());

    EXPECT_TRUE(kind->Execute(anchor, guard, 3.0f));
    ASSERT_EQ(level.actions.size(), 1u);
    EXPECT_EQ(level.actions[0].kind, 2);
    EXPECT_EQ(level.actions[0].group, 7u);
    EXPECT_EQ(level.actions[0].caller, ac::Code("PH01"));
    EXPECT_FALSE(Logged("of the NPC: no NPC layer"));

    // Without "Play animation" nothing is played; a group in alarm is not raised again.
    Anchor* quiet = Find("PH02");
    ASSERT_NE(quiet, nullptr);
    NpcEvents::PlayAll(guard);
    EXPECT_EQ(kind->Setup(quiet, guard), int32_t(IAnchorInterface::SETUP_OK));
    EXPECT_EQ(guard->NumActorEvents(), 0u);
    manager->SetAlertGroup(7, true, 0.0f);
    EXPECT_TRUE(kind->Execute(quiet, guard, 3.0f));
    EXPECT_EQ(level.actions.size(), 1u);
}

// The waypoint of an anchor's GUID comes from the level's networks, and is where the guard
// approaches it from; a GUID no network holds warns and leaves it unbound.
TEST_F(AnchorNpcTest, TheWaypointOfTheGuidIsTheApproachPoint)
{
    waypointchunk::Graph g;
    g.Add(0, {30.0f, 0.0f, 40.0f}, 10.0f, 0, ac::Code("WP01"));
    g.Add(0, {60.0f, 0.0f, 40.0f}, 10.0f, 0, ac::Code("WP02"));
    test::MemoryLoad stream(waypointchunk::Body(g.Build()));
    ASSERT_TRUE(manager->LoadWayPoints(&stream, nullptr));

    CustomAnimationAnchor kind(ac::Code("WNDW"));
    Anchor anchor(&kind);
    anchor.SetId(ac::Code("AN01"));
    EXPECT_EQ(kind.GetApproachPoint(&anchor), nullptr);
    anchor.SetWayPointGuid(ac::Code("WP02"));
    WayPoint* found = anchor.GetWayPoint(manager.get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(anchor.GetBoundWayPoint(), found);
    const Vector3* approach = kind.GetApproachPoint(&anchor);
    ASSERT_NE(approach, nullptr);
    EXPECT_FLOAT_EQ(approach->x, 60.0f);
    EXPECT_FLOAT_EQ(approach->z, 40.0f);

    Anchor lost(&kind);
    lost.SetId(ac::Code("AN02"));
    lost.SetWayPointGuid(ac::Code("WP09"));
    EXPECT_EQ(lost.GetWayPoint(manager.get()), nullptr);
    EXPECT_EQ(kind.GetApproachPoint(&lost), nullptr);
    EXPECT_TRUE(Logged("Warning: Waypoint with GUID: <WP09> is not founded. Anchor <AN02>"));
}

// A script anchor's functions get the instance and the guard as the handles the "AI" table
// knows them by.
TEST_F(AnchorNpcTest, AScriptAnchorsFunctionsSeeTheHandlesOfTheAnchorAndTheGuard)
{
    const bool startedVfs = !VFS_IsInit();
    if (startedVfs)
    {
        ASSERT_EQ(VFS_Init(), 1);
    }
    {
        std::error_code ec;
        std::filesystem::create_directories(m_Dir / "Scripts" / "AI", ec);
        std::ofstream file(m_Dir / "Scripts" / "AI" / "handles.lua");
        file << "Anchor = {}\n"
                "function Anchor:Setup(anchor, actor) seenAnchor = anchor; seenActor = actor; return 'ok' "
                "end\n"
                "function Anchor:OnDie(anchor, actor) diedAnchor = anchor; diedActor = actor; return true "
                "end\n"
                "function seen() return seenAnchor, seenActor, diedAnchor, diedActor end\n";
    }
    auto script = std::make_unique<ScriptManager>();
    AnchorScriptsManager::Create();
    ac::Buffer b;
    b.floats = {2.0f, 1.0f, 8.0f};
    b.ints = {0};
    ac::Record bench{ac::Code("BNCH"), ac::Code("BN01")};
    bench.stringIndex = b.AddString("Scripts\\AI\\handles.lua");
    b.anchors = {bench};
    LoadAnchors(b);
    Anchor* anchor = Find("BN01");
    ASSERT_NE(anchor, nullptr);
    Actor* guard = Guard({0, 0, 0});

    IAnchor* kind = anchor->GetAnchorClass();
    EXPECT_EQ(kind->Setup(anchor, guard), int32_t(IAnchorInterface::SETUP_OK));
    EXPECT_TRUE(kind->OnDie(anchor, guard));
    ScriptValue results[4] = {ScriptValue::OfType(SVT_USERDATA), ScriptValue::OfType(SVT_USERDATA),
                              ScriptValue::OfType(SVT_USERDATA), ScriptValue::OfType(SVT_USERDATA)};
    {
        ScriptLock lock;
        script->CallFunction("seen", nullptr, 0, results, 4);
    }
    const uint32_t anchorHandle = ManagerScript::HandleOf(manager.get(), anchor);
    const uint32_t guardHandle = ManagerScript::HandleOf(manager.get(), static_cast<Object*>(guard));
    EXPECT_NE(anchorHandle, 0u);
    EXPECT_NE(guardHandle, 0u);
    EXPECT_EQ(uintptr_t(results[0].GetUserData()), uintptr_t(anchorHandle));
    EXPECT_EQ(uintptr_t(results[1].GetUserData()), uintptr_t(guardHandle));
    // "OnDie" is given the instance alone.
    EXPECT_EQ(uintptr_t(results[2].GetUserData()), uintptr_t(anchorHandle));
    EXPECT_EQ(results[3].GetUserData(), nullptr);

    AnchorScriptsManager::Destroy();
    script.reset();
    if (startedVfs)
        VFS_Shutdown();
}

} // namespace
} // namespace Vesk::kavrel::ai::bodytest
