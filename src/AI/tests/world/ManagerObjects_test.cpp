// The manager's side of objects and players: players made for player characters, objects made and
// removed by the appear and disappear messages, and the messages that act on a player.
#include <gtest/gtest.h>

#include "AIObjectFixture.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AIObjectTest;

// AddPlayer reports a refusal through a null player in the returned pair, and the number of
// players stays at one. The entity is the key for finding and removing the player.
TEST_F(AIObjectTest, PlayersAreMadeOncePerCharacterAndGoWithTheirEvents)
{
    BaseEntity* hero = Place(InHall());
    const IManager::PlayerPair pair = m_Manager->AddPlayer(hero, nullptr, false, false);
    ASSERT_NE(pair.player, nullptr);
    EXPECT_EQ(m_Manager->AddPlayer(hero, nullptr, false, false).player, nullptr) << "he has his player already";
    EXPECT_EQ(m_Manager->GetNumPlayers(), 1u);
    Player* player = m_Manager->FindPlayer(hero);
    ASSERT_EQ(static_cast<IPlayer*>(player), pair.player);
    EXPECT_EQ(player->GetIndex(), 0u);

    // A player's death reaches him through the manager's events.
    player->BeginChangeCloth();
    // Both flags are set first, so that the killed event has something to clear.
    player->MarkHit();
    // The event carries two variants: the player as an Object pointer, and a DWORD that is 0 here.
    m_Manager->OnEvent(AI_EVENT_PLAYER_KILLED,
                       utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(player)),
                       utility::Variant::MakeDWORD(0));
    EXPECT_EQ(player->GetFlags() & (Player::F_CHANGING_CLOTH | Player::F_HIT_ACTOR), 0u);
    EXPECT_TRUE(player->IsDead());

    m_Manager->RemovePlayer(hero);
    EXPECT_EQ(m_Manager->FindPlayer(hero), nullptr);
}

// PostMessage puts a message in a queue, and the player changes when DispatchMessages runs, so
// each group of posts is dispatched before its results are read.
TEST_F(AIObjectTest, MessagesActOnThePlayerTheyName)
{
    BaseEntity* hero = Place(InHall());
    m_Manager->AddPlayer(hero, nullptr, false, false);
    Player* player = m_Manager->FindPlayer(hero);
    DC_Info action;
    // The id 5 is what the finishing message below uses to name this action.
    action.dwId = 5;
    action.dwFlags = DC_Info::F_EXPIRES;
    action.fTime = 2.0f;
    ASSERT_TRUE(m_Manager->PostMessage(MSG_BEGIN_LOCKPICK, hero, nullptr));
    ASSERT_TRUE(m_Manager->PostMessage(MSG_START_DECAMOUFLAGE_ACTION, hero, &action));
    ASSERT_TRUE(m_Manager->PostMessage(MSG_BEGIN_WAIT, hero, nullptr));
    // Small numbers travel in the pointer argument. The form posted is 4 and the player's form id
    // then reads 5, one more than the payload.
    ASSERT_TRUE(m_Manager->PostMessage(MSG_PLAYER_SET_WEAR_FORM, hero, reinterpret_cast<void*>(uintptr_t(4))));
    m_Manager->DispatchMessages();
    EXPECT_NE(player->GetFlags() & Player::F_LOCKPICKING, 0u);
    EXPECT_NE(player->GetFlags() & Player::F_WAITING, 0u);
    // The single action is the script's: beginning to pick the lock adds none.
    EXPECT_EQ(player->GetNumActions(), 1);
    EXPECT_EQ(player->GetFormId(), 5u);
    ASSERT_TRUE(m_Manager->PostMessage(MSG_END_LOCKPICK, hero, reinterpret_cast<void*>(uintptr_t(1))));
    ASSERT_TRUE(m_Manager->PostMessage(MSG_FINISH_DECAMOUFLAGE_ACTION, hero, reinterpret_cast<void*>(uintptr_t(5))));
    ASSERT_TRUE(m_Manager->PostMessage(MSG_END_WAIT, hero, nullptr));
    // This message concerns no particular character, so its entity is null and the payload 1 is
    // what it carries.
    ASSERT_TRUE(m_Manager->PostMessage(MSG_HUD_SCREEN, nullptr, reinterpret_cast<void*>(uintptr_t(1))));
    m_Manager->DispatchMessages();
    EXPECT_EQ(player->GetFlags() & (Player::F_LOCKPICKING | Player::F_WAITING), 0u);
    EXPECT_NE(player->GetFlags() & (Player::F_LOCKPICKED | Player::F_SCRIPT_MARK), 0u);
    // The picked lock's action stays; the script's one went.
    uint32_t n = 0;
    // The capacity passed is one above the limit, and n receives how many actions there are.
    const DC_Info* actions = player->GetActions(MAX_DC_ACTIONS + 1, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(actions[0].dwId, Player::LOCKPICK_ACTION_ID);
}

TEST_F(AIObjectTest, EntitiesAppearAndGoThroughMessages)
{
    BaseEntity* crate = Place(InHall());
    // The object type to make travels in the pointer argument, as the numbers for players do.
    ASSERT_TRUE(m_Manager->PostMessage(MSG_APPEAR_ENTITY, crate, reinterpret_cast<void*>(uintptr_t(Object::OBJECT_TYPE_SCRIPT))));
    m_Manager->DispatchMessages();
    ASSERT_NE(Objects().FindObjectByEntity(crate), nullptr);

    ::Vesk::test::LogLines log;
    // An address that is no entity, and a type the objects manager does not make, are refused.
    int notAnEntity = 0;
    // The address of a local int stands for a stale or foreign pointer; the manager answers it
    // with a warning and makes no object.
    ASSERT_TRUE(m_Manager->PostMessage(MSG_APPEAR_ENTITY, reinterpret_cast<BaseEntity*>(&notAnEntity), nullptr));
    ASSERT_TRUE(m_Manager->PostMessage(MSG_APPEAR_ENTITY, crate, reinterpret_cast<void*>(uintptr_t(Object::OBJECT_TYPE_NPC))));
    m_Manager->DispatchMessages();
    EXPECT_TRUE(log.Contains("WARNING: AI message 17 names no entity"));
    EXPECT_TRUE(log.Contains("WARNING: AI message 17: object type <5> is not made here"));
    // The one object is the crate's from the first message. The two refused messages neither added
    // to it nor replaced it.
    EXPECT_EQ(Objects().GetNumObjects(), 1u);

    ASSERT_TRUE(m_Manager->PostMessage(MSG_DISAPPEAR_ENTITY, crate, nullptr));
    m_Manager->DispatchMessages();
    EXPECT_EQ(Objects().FindObjectByEntity(crate), nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai
