// The AI player's state: decamouflage actions and their timers, lock picking, clothing, no-light
// zones and the visibility of his zone form.
#include <gtest/gtest.h>

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/perception/AI_WearFormManager.h"
#include "AI/tests/AIConfigTree.h"
#include "AIObjectFixture.h"
#include "Animation/VmfAnimator.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/VScriptSave.h"
#include "support/FatalTrap.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AIObjectTest;
using testkit::ConfigureZones;
using testkit::ZoneTree;

// Fills in only what the tests vary or read: the id, a radius pair whose maximum is twice the
// minimum (10 gives 20), and the expiry flag with its time. pTimer is not set here; the tests
// expect AddAction to point it at one of the player's own slots.
DC_Info Action(uint32_t id, float minRadius = 10.0f)
{
    DC_Info info;
    info.dwId = id;
    info.dwFlags = DC_Info::F_EXPIRES;
    info.fMinRadius = minRadius;
    info.fMaxRadius = 2.0f * minRadius;
    info.fTime = 5.0f;
    return info;
}

// The player's stance, as his frame steps set it.
struct StanceAccess : Player
{
    // The member is named through StanceAccess because C++ lets a derived class form a pointer to
    // a protected base member only that way. The result still has type uint8_t Player::*, so it
    // applies to a plain Player without a cast.
    static uint8_t Player::*Stance() { return &StanceAccess::m_Stance; }
};

class PlayerTest : public AIObjectTest
{
protected:
    // A character standing in the hall.
    BaseCombatActor* Character()
    {
        auto character = std::make_unique<BaseCombatActor>();
        auto* node = new INode();
        // The position is written before the node is handed over, so AddNode and NodeChanged
        // already see it in the hall.
        node->m_LocalMatrix.SetTranslationPart(InHall());
        m_World->AddNode(node, 0);
        m_World->NodeChanged(node, 2);
        character->m_Node = node;
        // The raw pointer is taken before the move, which empties the unique_ptr. m_Entities then
        // owns the character, and callers must not delete what they get.
        BaseCombatActor* made = character.get();
        m_Entities.push_back(std::move(character));
        return made;
    }
    void SetUp() override
    {
        AIObjectTest::SetUp();
        // Timers are checked as differences from this start: an action added now reads 3 once the
        // clock is set to 103.
        SetAITime(100.0f);
        m_Player = std::make_unique<Player>(Place(InHall()), m_Manager, 0);
    }
    void TearDown() override
    {
        // The player goes first because he was built on the manager and an entity that the base
        // fixture provides.
        m_Player.reset();
        AIObjectTest::TearDown();
    }
    // Ids of the actions in position order, and whether each points at its own slot.
    std::vector<uint32_t> Ids()
    {
        uint32_t n = 0;
        // The limit must be strictly greater than the number of active actions or GetActions is
        // fatal. One more than the capacity therefore works even with every position filled.
        const DC_Info* a = m_Player->GetActions(MAX_DC_ACTIONS + 1, &n);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < n; ++i)
        {
            ids.push_back(a[i].dwId);
            EXPECT_EQ(a[i].pTimer, m_Player->GetActionTimerSlot(i)) << "action " << a[i].dwId;
        }
        return ids;
    }
    std::unique_ptr<Player> m_Player;
};

// Actions 5 and 7 both start at 100. Adding 5 again at 103 keeps it in position 0 but gives it the
// new radius and a timer at 0, while 7 goes on to read 3.
TEST_F(PlayerTest, AnActionWithAnIdInUseIsReplacedInPlaceAndItsTimerRestarts)
{
    m_Player->AddAction(Action(5));
    m_Player->AddAction(Action(7));
    SetAITime(103.0f);
    m_Player->AddAction(Action(5, 40.0f));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{5, 7}));
    uint32_t n = 0;
    const DC_Info* a = m_Player->GetActions(MAX_DC_ACTIONS + 1, &n);
    EXPECT_FLOAT_EQ(a[0].fMinRadius, 40.0f);
    EXPECT_FLOAT_EQ(a[0].pTimer->GetTime(), 0.0f);
    EXPECT_FLOAT_EQ(a[1].pTimer->GetTime(), 3.0f);
    EXPECT_TRUE(m_Player->HasActions());
}

TEST_F(PlayerTest, TenActionsFitAndAnEleventhIsRefusedWithAWarning)
{
    // Ids run from 1 up to the capacity, so 99 below is a new id that needs a position of its own,
    // while 3 is one already held.
    for (uint32_t id = 1; id <= MAX_DC_ACTIONS; ++id)
        m_Player->AddAction(Action(id));
    EXPECT_EQ(Ids().size(), size_t(MAX_DC_ACTIONS));
    ::Vesk::test::LogLines log;
    m_Player->AddAction(Action(99));
    EXPECT_TRUE(log.Contains("WARNING: Player <")) << "refused with a warning";
    EXPECT_EQ(m_Player->GetNumActions(), int32_t(MAX_DC_ACTIONS));
    // A known id is still replaced when every position is in use.
    m_Player->AddAction(Action(3, 1.0f));
    EXPECT_EQ(m_Player->GetNumActions(), int32_t(MAX_DC_ACTIONS));
    // With ten actions active a limit of ten fails the strict comparison, even though ten entries
    // would hold them.
    EXPECT_FATAL(m_Player->GetActions(MAX_DC_ACTIONS, nullptr), "max > m_ActiveActions");
}

TEST_F(PlayerTest, RemovingAnActionKeepsTheOrderAndEveryActionsOwnTimer)
{
    m_Player->AddAction(Action(1));
    SetAITime(101.0f);
    m_Player->AddAction(Action(2));
    SetAITime(102.0f);
    m_Player->AddAction(Action(3));
    SetAITime(110.0f);
    // The three actions started at 100, 101 and 102. At 110 the two that move down must read 110 -
    // 101 = 9 and 110 - 102 = 8, so the removal has to carry the timer values as well as the
    // records.
    m_Player->RemoveAction(1);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 3}));
    uint32_t n = 0;
    const DC_Info* a = m_Player->GetActions(MAX_DC_ACTIONS + 1, &n);
    // Each moved action took its own elapsed time along.
    EXPECT_FLOAT_EQ(a[0].pTimer->GetTime(), 9.0f);
    EXPECT_FLOAT_EQ(a[1].pTimer->GetTime(), 8.0f);
    // An action added now has a slot that no other action points to.
    m_Player->AddAction(Action(4));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 3, 4}));
    a = m_Player->GetActions(MAX_DC_ACTIONS + 1, &n);
    // Action 4 takes the third slot, which action 3 used before the removal. Had action 3 kept its
    // old pTimer, starting action 4 would have reset it to 0 instead of leaving 8.
    EXPECT_FLOAT_EQ(a[1].pTimer->GetTime(), 8.0f) << "the new action did not restart another's timer";
    EXPECT_FLOAT_EQ(a[2].pTimer->GetTime(), 0.0f);
    m_Player->RemoveAction(42); // unknown: nothing changes
    m_Player->RemoveAction(4);
    // The list is {2, 3} here, so this removes the front entry and action 3 moves down once more.
    m_Player->RemoveAction(2);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{3}));
}

TEST_F(PlayerTest, LockPickingWithAndWithoutSuccess)
{
    struct Case
    {
        uint32_t result;
        bool picked;
        int32_t actions;
    };
    const Case cases[] = {{0, false, 0}, {1, true, 1}};
    // Zone ids follow the order of this list, so "#lockpick" is zone 1 in the checks below.
    ZoneTree config({"yard", "#lockpick"}, {});
    ZoneManager& zones = ConfigureZones(*m_Manager, config.root);
    const auto& visitor = static_cast<const ZoneVisitor&>(*m_Player->GetZoneVisitor());
    for (const Case& c : cases)
    {
        // Both cases share one player, so the action and the flag of an earlier success are
        // cleared before each run.
        m_Player->RemoveAction(Player::LOCKPICK_ACTION_ID);
        m_Player->SetFlags(m_Player->GetFlags() & ~Player::F_LOCKPICKED);
        m_Player->BeginLockPick();
        EXPECT_NE(m_Player->GetFlags() & Player::F_LOCKPICKING, 0u);
        ASSERT_TRUE(visitor.IsInSingleZone()) << c.result;
        EXPECT_EQ(visitor.GetSingleZone(), 1);
        // While picking, the player's visitor stands in the lock pick zone on behalf of an object
        // identified by a fixed key rather than by a real door.
        EXPECT_EQ(visitor.GetEntry(1).objects[0].id, Player::LOCKPICK_ZONE_KEY);
        EXPECT_EQ(visitor.GetEntry(1).objects[0].kind, uint32_t(ZoneVisitor::ZoneObject::KIND_ID));
        m_Player->EndLockPick(c.result);
        EXPECT_EQ(m_Player->GetFlags() & Player::F_LOCKPICKING, 0u);
        EXPECT_EQ((m_Player->GetFlags() & Player::F_LOCKPICKED) != 0, c.picked) << c.result;
        EXPECT_EQ(m_Player->GetNumActions(), c.actions) << c.result;
        // The zone is left whatever the result; only the flag and the action depend on success.
        EXPECT_TRUE(visitor.IsInNoZone()) << c.result;
    }
    // The successful case ran last, so its action is still in position 0 and its contents can be
    // checked.
    uint32_t n = 0;
    const DC_Info* a = m_Player->GetActions(MAX_DC_ACTIONS + 1, &n);
    EXPECT_STREQ(a[0].szName, "lockpicked door");
    EXPECT_EQ(a[0].dwFlags, uint32_t(DC_Info::F_EXPIRES));
    EXPECT_FLOAT_EQ(a[0].fTime, 1.0f);
    EXPECT_FLOAT_EQ(a[0].fMinRadius, 50.0f);
    EXPECT_FLOAT_EQ(a[0].fMaxRadius, 100.0f);
    // Zones without "#lockpick": nothing is entered.
    ZoneTree plain({"yard"}, {});
    ConfigureZones(*m_Manager, plain.root);
    m_Player->BeginLockPick();
    EXPECT_TRUE(visitor.IsInNoZone());
    // Ending must also go through when the matching begin found no zone to enter.
    m_Player->EndLockPick(0);
    // The reference obtained from the first configuration reports the second one, so configuring
    // again replaces the zones in the same manager.
    EXPECT_EQ(zones.GetZoneId("#lockpick"), -1);
}

TEST_F(PlayerTest, ClothingChangesAndNeutralising)
{
    m_Player->BeginChangeCloth();
    EXPECT_NE(m_Player->GetFlags() & Player::F_CHANGING_CLOTH, 0u);
    // Begin and end must alternate. The trapped call leaves the flag set, which is why the
    // EndChangeCloth that follows is accepted.
    EXPECT_FATAL(m_Player->BeginChangeCloth(), "(m_dwFlags & F_CHANGING_CLOTH) == FALSE");
    m_Player->EndChangeCloth();
    EXPECT_EQ(m_Player->GetFlags() & Player::F_CHANGING_CLOTH, 0u);
    EXPECT_FATAL(m_Player->EndChangeCloth(), "(m_dwFlags & F_CHANGING_CLOTH) != FALSE");

    m_Player->SetFlags(m_Player->GetFlags() | Player::F_NEUTRALIZE_BROKEN);
    m_Player->SetNeutralized(true);
    // Both bits are masked together to show that neutralising sets one and clears the other in the
    // same call.
    EXPECT_EQ(m_Player->GetFlags() & (Player::F_NEUTRALIZED | Player::F_NEUTRALIZE_BROKEN),
              uint32_t(Player::F_NEUTRALIZED));
    EXPECT_NEAR(m_Player->GetNeutralizePosition().z, InHall().z, 1e-5f);
    m_Player->SetNeutralized(false);
    EXPECT_EQ(m_Player->GetFlags() & Player::F_NEUTRALIZED, 0u);

    m_Player->SetForm(2);
    // The form id is one more than the index given to SetForm, so index 2 reads back as 3.
    EXPECT_EQ(m_Player->GetFormId(), 3u);
}

TEST_F(PlayerTest, NestedNoLightZonesHideACrouchedPlayer)
{
    m_Player->SetVisionResult(0.8f);
    struct Step
    {
        int enter; // +1 enters, -1 leaves, 0 nothing
        bool crouched;
        float visibility;
    };
    // The zone count runs 1, 2, 2, 1, 0. Standing up in the third step shows the full 0.8 although
    // two zones are still held, and the fourth step stays hidden because leaving one of two nested
    // zones is not enough.
    const Step steps[] = {
        {+1, true, 0.0f}, {+1, true, 0.0f}, {0, false, 0.8f}, {-1, true, 0.0f}, {-1, true, 0.8f},
    };
    for (const Step& s : steps)
    {
        // ChangeNoLightZone takes a bool, so a step of 0 has to be skipped or it would count as
        // leaving.
        if (s.enter != 0)
            m_Player->ChangeNoLightZone(s.enter > 0);
        const uint32_t flags = m_Player->GetFlags() & ~Player::F_CROUCHED;
        m_Player->SetFlags(s.crouched ? flags | Player::F_CROUCHED : flags);
        EXPECT_FLOAT_EQ(m_Player->GetVisibility(), s.visibility) << int(m_Player->GetNoLightZones());
    }
    EXPECT_EQ(m_Player->GetNoLightZones(), 0);
}

TEST_F(PlayerTest, TheZoneFormsLightFactorAndBias)
{
    ZoneTree config({}, {"guard", "discrete", "dark"});
    // Forms 0 and 1 get the same factor and bias, so any difference between their results comes
    // from the "Discrete" key alone.
    for (int32_t i = 0; i < 2; ++i)
    {
        config.Form(i)->NewKey("VisionLightFactor")->AddFloat(0.8f);
        config.Form(i)->NewKey("VisionLightBias")->AddFloat(0.5f);
    }
    // This form has no light factor of its own; full light coming out as 1.0 below shows that a
    // missing factor scales by 1.
    config.Form(2)->NewKey("VisionLightBias")->AddFloat(1.0f);
    config.Form(1)->NewKey("Discrete")->AddBool(true);
    ConfigureZones(*m_Manager, config.root);
    EXPECT_STREQ(m_Player->GetZoneFormName(), "") << "no zone form yet";
    EXPECT_FALSE(m_Player->HasAttractForms());
    struct Case
    {
        int32_t form;
        float vision;
        float visibility;
    };
    const Case cases[] = {
        {0, 0.75f, 0.4f}, // (0.75 - 0.5) / 0.5 = 0.5, times 0.8
        {0, 0.4f, 0.0f},  // below the bias
        {0, 1.0f, 0.8f},  // past 1 - bias
        {2, 1.0f, 1.0f},  // a bias of 1 leaves no range: full light is seen
        {2, 0.9f, 0.0f},
        {1, 0.75f, 1.0f}, // discrete: 0.4 is at least 0.25
        {1, 0.6f, 0.0f},  // discrete: 0.16 is below 0.25
    };
    for (const Case& c : cases)
    {
        m_Player->SetZoneForm(c.form);
        m_Player->SetVisionResult(c.vision);
        EXPECT_NEAR(m_Player->GetVisibility(), c.visibility, 1e-6f) << c.form << " " << c.vision;
    }
    EXPECT_STREQ(m_Player->GetZoneFormName(), "discrete");
    // The wear form now counts as that zone form, and a later SetForm finds it.
    m_Player->SetForm(0);
    EXPECT_EQ(m_Player->GetZoneFormId(), 1);
    // Without a light the player is invisible unless he is the active one.
    m_Player->SetVisionResult(0.0f);
    EXPECT_TRUE(m_Player->IsInvisible());
}

// The player puts on what his character wears: the wear form and the zone form it counts as.
TEST_F(PlayerTest, APlayerStartsInTheWearFormHisCharacterHasOn)
{
    auto* wear = dynamic_cast<WearFormManager*>(m_Manager->GetComponentSlot(COMPONENT_WEAR_FORM_MANAGER));
    ASSERT_NE(wear, nullptr);
    // The mapping has to exist before the player is built, because his constructor looks up the
    // zone form for what the character wears.
    wear->SetZoneFormId(5, 2);
    BaseCombatActor* dressed = Character();
    dressed->m_WearFormId = 5;
    Player disguised(dressed, m_Manager, 1);
    EXPECT_EQ(disguised.GetFormId(), 6u);
    EXPECT_EQ(disguised.GetZoneFormId(), 2);

    BaseCombatActor* other = Character();
    other->m_WearFormId = 7;
    Player plain(other, m_Manager, 2);
    EXPECT_EQ(plain.GetFormId(), 8u);
    EXPECT_EQ(plain.GetZoneFormId(), -1) << "clothes no zone form counts for";
}

// The head point is 18 above the position, 14.5 crouched, and 14 while the character kneels
// in surrender; other custom animations and ids the animator lacks change nothing.
TEST_F(PlayerTest, TheHeadPointIsLowerWhileTheCharacterSurrenders)
{
    VmfAnimator animator;
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* list = root.NewBlock("animations");
        // Animation ids follow this order: the surrender animation is 0 and the other one is 1, so
        // the id 2 used below names nothing in the animator.
        for (const char* name : {"Custom_Fear2_Capitul", "Custom_Fear2"})
        {
            VScriptSave::Block* b = list->NewBlock("animation", name);
            b->NewKey("fps")->AddFloat(25.0f);
            b->NewKey("endFrame")->AddFloat(25.0f);
        }
        test::LoadedTree tree(root);
        ASSERT_TRUE(animator.Load(tree.block));
    }
    ASSERT_EQ(animator.FindAnimation("Custom_Fear2_Capitul"), 0);
    BaseCombatActor* character = Character();
    character->GetAnimContext().m_AnimatorContext.m_Animator = &animator;
    Player player(character, m_Manager, 1);
    struct Case
    {
        int32_t animation;
        uint8_t stance;
        float raise;
    };
    // Without a custom animation only stance 3 lowers the head, to 14.5; stance 2 stays at 18.
    // Animation 0 takes precedence over the stance, giving 14 both standing and crouched.
    const Case cases[] = {
        {-1, 0, 18.0f}, {-1, 2, 18.0f}, {-1, 3, 14.5f}, {0, 0, 14.0f},
        {0, 3, 14.0f},  {1, 0, 18.0f},  {2, 0, 18.0f},
    };
    for (const Case& c : cases)
    {
        character->m_CustomAnimId = c.animation;
        player.*StanceAccess::Stance() = c.stance;
        const Vector3 head = player.GetHeadPoint();
        // The height is taken relative to the player's position, so the result does not depend on
        // where the hall floor lies.
        EXPECT_FLOAT_EQ(head.y - player.GetPositionRef().y, c.raise) << c.animation << " " << int(c.stance);
        EXPECT_FLOAT_EQ(head.x, player.GetPositionRef().x);
    }
    character->m_CustomAnimId = -1;
    // The animator is a local of this test, while the character stays in m_Entities until
    // teardown. The pointer is cleared so that it does not outlive its target.
    character->GetAnimContext().m_AnimatorContext.m_Animator = nullptr;
}

// The player logs under his character's name; armed, he is seen at a second point too.
TEST_F(PlayerTest, TheLogNameAndTheSightPoints)
{
    BaseCombatActor* hero = Character();
    hero->SetName("hero_1");
    Player named(hero, m_Manager, 1);
    EXPECT_STREQ(named.GetLogName(), "hero_1");
    Vector3 points[2];
    // The flag is cleared explicitly, so the first count does not depend on how a new player
    // starts out.
    named.SetFlags(named.GetFlags() & ~Player::F_ARMED);
    EXPECT_EQ(named.GetSightPoints(points, 2), 1u);
    named.SetFlags(named.GetFlags() | Player::F_ARMED);
    EXPECT_EQ(named.GetSightPoints(points, 2), 2u);
    // The second point is the first one moved by the aim offset; with none set the two coincide,
    // though both are still counted.
    EXPECT_EQ(points[1], points[0]) << "no aim offset yet";
}

} // namespace
} // namespace Vesk::kavrel::ai
