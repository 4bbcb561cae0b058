// The script table's functions on players, actors and objects, driven from Lua on a level manager
// of the demo configuration: finding players by nothing, slot, identifier and character, the
// player's state table, kills with and without a direction, decamouflage actions, the no-light
// counter, the attracting actor, adding and removing players, and the handles that name nothing.
#include <gtest/gtest.h>

#include <cstdio>

#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AI_ScriptTableFixture.h"

namespace Vesk::kavrel::ai
{
namespace
{

// The protected state the tests set up or read back.
struct PlayerRooms : Player
{
    // Naming the member through the derived class makes the protected access legal, yet the
    // resulting pointer belongs to the base that declares it. It can therefore be applied with ->*
    // to a plain Player, and no PlayerRooms object is ever created.
    static auto Room() { return &PlayerRooms::m_Room; }
    static auto PrevRoom() { return &PlayerRooms::m_PrevRoom; }
    static auto DefaultForm() { return &PlayerRooms::m_DefaultZoneFormId; }
};
// Reaches the protected damage queue by the same member pointer technique, applied to the
// manager's own ActorManager component.
struct DamageQueue : ActorManager
{
    static auto Queue() { return &DamageQueue::m_DirtyDamage; }
};

class ScriptPlayersTest : public testkit::ScriptTableTest
{
protected:
    // Looks into the live queue on each call and gives null past its end, so a test can prove both
    // that a blow was queued and that no further one was.
    const ActorManager::DirtyDamageInfo* Damage(uint32_t i)
    {
        const auto& queue = manager->GetComponent<ActorManager>()->*DamageQueue::Queue();
        return i < queue.Size() ? &queue[i] : nullptr;
    }
};

TEST_F(ScriptPlayersTest, FindPlayerByNothingSlotIdentifierAndCharacter)
{
    // Without players: no active player is nil; an empty slot is a null handle, which is true.
    EXPECT_EQ(Run("put(AI.FindPlayer() == nil, type(AI.FindPlayer(0)), AI.FindPlayer(0) and 'true')"),
              "true userdata true ");
    // Outside the four slots, or between two of them, there is no slot at all.
    EXPECT_EQ(Run("put(AI.FindPlayer(4) == nil, AI.FindPlayer(-1) == nil, AI.FindPlayer(0.5) == nil)"),
              "true true true ");

    // Making a player fills slot 0 but does not make him the active one, which is why the last
    // lookup of the next script still gives nil.
    Player* hero = MakePlayer(clients[0]);
    ASSERT_NE(hero, nullptr);
    hero->SetUniqueId(StringToFourCC("HERO"));
    SetGlobal("E0", static_cast<BaseEntity*>(&clients[0]));
    SetGlobal("E1", static_cast<BaseEntity*>(&clients[1]));
    // The character E0 and the identifier both lead to the handle in P, and an unknown identifier
    // is nil. Empty slot 1 and the character E1, who has no player, still give something other
    // than nil, so a script cannot take a non-nil result as proof of a player.
    EXPECT_EQ(Run("P = AI.FindPlayer(0)\n"
                  "put(who(AI.FindPlayer(E0)), who(AI.FindPlayer('HERO')), AI.FindPlayer('NONE') == nil,"
                  "    who(AI.FindPlayer(1)), AI.FindPlayer(E1) != nil, who(AI.FindPlayer()))"),
              "P P true userdata true nil ")
        << LogText();
    // From here the call without arguments finds the same player as slot 0.
    manager->SwitchActivePlayer(hero);
    EXPECT_EQ(Run("put(who(AI.FindPlayer()))"), "P ");
}

TEST_F(ScriptPlayersTest, ThePlayerStateLeavesOutWhatThePlayerHasNot)
{
    Player* hero = MakePlayer(clients[0]);
    ASSERT_NE(hero, nullptr);
    manager->SwitchActivePlayer(hero);
    // Room 4 is to be reported as it is, while -1 stands for no previous room and has to leave the
    // field out of the table, so the script reads nil and not -1.
    hero->*PlayerRooms::Room() = 4;
    hero->*PlayerRooms::PrevRoom() = -1;
    SetGlobal("E0", static_cast<BaseEntity*>(&clients[0]));
    EXPECT_EQ(Run("local s = AI.GetPlayerState()\n"
                  "put(s.room, s.prev_room, s.index, s.actor == E0, s.npc, type(s.pos), type(s.dir))"),
              "4 nil 0 true nil table table ");
    hero->*PlayerRooms::PrevRoom() = 2;
    // The same state is now asked for through a handle instead of the active player. The
    // identifier is still nil because none has been set yet.
    EXPECT_EQ(Run("local s = AI.GetPlayerState(AI.FindPlayer(0)) put(s.room, s.prev_room, s.uniqueId)"),
              "4 2 nil ");
    hero->SetUniqueId(StringToFourCC("HERO"));
    EXPECT_EQ(Run("put(AI.GetPlayerState().uniqueId)"), "HERO ");
    // A handle that names no player gives nothing.
    EXPECT_EQ(Run("put((AI.GetPlayerState(AI.FindPlayer(3))))"), "nil ");

    // While the character's controller holds a shift, the position is the one without it.
    NodePhysicsController& ctrl = clients[0].m_MoveController;
    // The shift has length 5, and the assertion below demands more than 1 between the two
    // positions. Without that gap the one-decimal comparison could pass on the wrong position.
    ctrl.SetShift(Vector3(3.0f, 0.0f, 4.0f));
    ASSERT_NE(ctrl.m_Flags & NodePhysicsFlags::Shifted, 0u);
    Vector3 unshifted;
    ctrl.GetUnshiftedPosition(unshifted);
    ASSERT_GT((unshifted - hero->GetPositionRef()).GetLength(), 1.0f);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%.1f %.1f ", double(unshifted.x), double(unshifted.z));
    EXPECT_EQ(Run("local p = AI.GetPlayerState().pos put(string.format('%.1f', p.x), string.format('%.1f', p.z))"),
              expected);
    // A zero shift brings the script's position back to the player's own, so the expected text is
    // now built from GetPositionRef.
    ctrl.SetShift(Vector3(0.0f, 0.0f, 0.0f));
    std::snprintf(expected, sizeof(expected), "%.1f %.1f ", double(hero->GetPositionRef().x),
                  double(hero->GetPositionRef().z));
    EXPECT_EQ(Run("local p = AI.GetPlayerState().pos put(string.format('%.1f', p.x), string.format('%.1f', p.z))"),
              expected);
}

TEST_F(ScriptPlayersTest, KillNPCQueuesItsBlowByArgumentCount)
{
    Actor* guard = MakeActor(clients[1], StringToFourCC("GRDA"));
    ASSERT_NE(guard, nullptr);
    // The count of arguments after the actor decides their meaning: one is a delay, two are a
    // delay and flags, four are a delay and a direction. The last call names no actor and must
    // queue nothing.
    Run("A = AI.FindNPC('GRDA')\n"
        "AI.KillNPC(A, 0)\n"
        "AI.KillNPC(A, 2.5, 0, 0, -3)\n"
        "AI.KillNPC(A, 1, 8)\n"
        "AI.KillNPC(nil, 0)\n");
    struct Expect
    {
        uint32_t flags;
        Vector3 direction;
        float delay;
    };
    // The entries follow the order of the script calls. In the second, the direction (0, 0, -3) is
    // expected as the unit vector (0, 0, -1), with the direction flag set although the script
    // passed no flags.
    const Expect expected[] = {
        {0, {0, 0, 0}, 0.0f},
        {ActorManager::DAMAGE_HAS_DIRECTION, {0, 0, -1}, 2.5f},
        {8, {0, 0, 0}, 1.0f},
    };
    for (uint32_t i = 0; i < 3; ++i)
    {
        const ActorManager::DirtyDamageInfo* d = Damage(i);
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(d->m_Actor, guard);
        EXPECT_FLOAT_EQ(d->m_Damage, 1.0f);
        EXPECT_EQ(d->m_Flags, expected[i].flags) << i;
        EXPECT_FLOAT_EQ(d->m_Direction.z, expected[i].direction.z) << i;
        EXPECT_FLOAT_EQ(d->m_Delay, expected[i].delay) << i;
        // The delay timer runs only for a positive delay, so the first blow, with delay 0, has an
        // idle one.
        EXPECT_EQ(d->m_DelayTimer.IsActive(), expected[i].delay > 0.0f) << i;
    }
    EXPECT_EQ(Damage(3), nullptr) << "nil names no actor";

    // Arguments that match no signature: the report names the function, and the blow is still
    // queued on what the reads give (a text delay reads 0; four arguments carry no direction).
    Run("AI.KillNPC(A, 'soon', 1, 2)");
    EXPECT_TRUE(Logged("Function <AI.KillNPC> has inproper arguments, expected <uffff>"));
    // Index 3 is the next free entry because the call with nil added none.
    const ActorManager::DirtyDamageInfo* late = Damage(3);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->m_Actor, guard);
    EXPECT_EQ(late->m_Flags, 0u);
    EXPECT_FLOAT_EQ(late->m_Delay, 0.0f);
}

TEST_F(ScriptPlayersTest, DecamouflageActionsCarryTheirFlagsToThePlayer)
{
    Player* hero = MakePlayer(clients[0]);
    Player* other = MakePlayer(clients[1]);
    ASSERT_NE(other, nullptr);
    manager->SwitchActivePlayer(hero);
    // The player is an optional first argument: the second call has none and goes to the active
    // player. The last two name nobody, through nil and through the handle of an empty slot, and
    // must not fall back to the active player.
    Run("AI.StartDecamouflage(AI.FindPlayer(1), 1, 2, 3, true)\n"
        "AI.StartDecamouflage(10, 20, 30, false)\n"
        "AI.StartDecamouflage(nil, 7, 8, 9, true)\n"
        "AI.StartDecamouflage(AI.FindPlayer(3), 7, 8, 9, true)\n");
    // The actions reach the players through messages, so they can be checked only after
    // dispatching; the same holds for the stop calls below.
    manager->DispatchMessages();
    uint32_t n = 0;
    const DC_Info* held = other->GetActions(MAX_DC_ACTIONS, &n);
    // One action on each player also proves that the two calls with the values 7, 8, 9 arrived
    // nowhere.
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(held[0].dwId, 5u);
    // The script's last argument shows up in the flags: true gives 3 here, false gives 1 on the
    // other action.
    EXPECT_EQ(held[0].dwFlags, 3u);
    EXPECT_FLOAT_EQ(held[0].fMinRadius, 1.0f);
    EXPECT_FLOAT_EQ(held[0].fMaxRadius, 2.0f);
    EXPECT_FLOAT_EQ(held[0].fTime, 3.0f);
    held = hero->GetActions(MAX_DC_ACTIONS, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(held[0].dwFlags, 1u);
    EXPECT_FLOAT_EQ(held[0].fTime, 30.0f);

    // Stops the active player's action by the call without arguments and the other player's by
    // handle.
    Run("AI.StopDecamouflage() AI.StopDecamouflage(AI.FindPlayer(1))");
    manager->DispatchMessages();
    EXPECT_FALSE(hero->HasActions());
    EXPECT_FALSE(other->HasActions());
}

TEST_F(ScriptPlayersTest, TheNoLightCounterCountsNestedZonesAndStopsAtItsEnds)
{
    Player* hero = MakePlayer(clients[0]);
    ASSERT_NE(hero, nullptr);
    // Two entries and one exit leave a count of 1, so the player is still inside a zone.
    Run("P = AI.FindPlayer(0) AI.SetNoLightZone(P, true) AI.SetNoLightZone(P, true) AI.SetNoLightZone(P, "
        "false)");
    EXPECT_EQ(hero->GetNoLightZones(), 1);
    // Leaving more zones than were entered does not wrap to 255 nested zones.
    Run("AI.SetNoLightZone(P, false) AI.SetNoLightZone(P, false)");
    EXPECT_EQ(hero->GetNoLightZones(), 0);
    // The count stops at 255 and the 45 entries beyond it are forgotten. The single exit that
    // follows therefore gives 254; a count that remembered all 300 would still be above the limit.
    Run("for i = 1, 300 do AI.SetNoLightZone(P, true) end");
    EXPECT_EQ(hero->GetNoLightZones(), 255);
    Run("AI.SetNoLightZone(P, false)");
    EXPECT_EQ(hero->GetNoLightZones(), 254);
}

TEST_F(ScriptPlayersTest, TheAttractingActorIsThePlayersNotTheArgument)
{
    Player* hero = MakePlayer(clients[0]);
    ASSERT_NE(MakeActor(clients[1], StringToFourCC("GRDA")), nullptr);
    ASSERT_NE(MakeActor(clients[2], StringToFourCC("GRDB")), nullptr);
    ASSERT_NE(hero, nullptr);
    // After A is set, asking with B or with A gives A both times, so the second argument does not
    // choose the answer. The extra parentheses cut a call to exactly one value, which turns an
    // empty result into a nil that put can print.
    EXPECT_EQ(Run("P = AI.FindPlayer(0) A = AI.FindNPC('GRDA') B = AI.FindNPC('GRDB')\n"
                  "put((AI.GetAttractingActor(P, B)))\n"
                  "AI.SetAttractingActor(P, A)\n"
                  "put(who(AI.GetAttractingActor(P, B)), who(AI.GetAttractingActor(P, A)), "
                  "(AI.GetAttractingActor(nil, A)))"),
              "nil A A nil ");
}

TEST_F(ScriptPlayersTest, FormsAndZonesOfThePlayer)
{
    Player* hero = MakePlayer(clients[0]);
    ASSERT_NE(hero, nullptr);
    manager->SwitchActivePlayer(hero);
    // The form is set once for the active player and once by handle. The unknown name then changes
    // nothing, as no default form exists yet, so PlayerClothes is printed twice.
    EXPECT_EQ(Run("P = AI.FindPlayer(0)\n"
                  "AI.SetPlayerForm('GuardUniform') put(AI.GetPlayerForm(), AI.GetPlayerState().form)\n"
                  "AI.SetPlayerForm(P, 'PlayerClothes') put(AI.GetPlayerForm(P))\n"
                  "AI.SetPlayerForm('Nobody') put(AI.GetPlayerForm())"),
              "GuardUniform GuardUniform PlayerClothes PlayerClothes ")
        << LogText();
    EXPECT_TRUE(Logged("WARNING: AI.SetPlayerForm: no form <Nobody> and no default form"));
    // With a default form, an unknown name falls back to it.
    ZoneManager* zones = manager->GetComponent<ZoneManager>();
    ASSERT_NE(zones, nullptr);
    // The check after this line makes sure the configuration really knows the form; with -1 the
    // fallback below would have nothing to fall back to.
    hero->*PlayerRooms::DefaultForm() = zones->GetFormId("GuardUniform");
    ASSERT_NE(hero->GetDefaultZoneFormId(), -1);
    EXPECT_EQ(Run("AI.SetPlayerForm('Nobody') put(AI.GetPlayerForm())"), "GuardUniform ") << LogText();
    // Entering the unknown zone must not displace GuardPost as the primary zone. GuardPost is
    // disabled before the player leaves it, so the exit has to work on a disabled zone too.
    EXPECT_EQ(Run("AI.PlayerEnterZone('GuardPost', 'GPST') AI.PlayerEnterZone(P, 'Nowhere', 'NOWH')\n"
                  "put(AI.GetPrimaryPlayerZone(P, nil), AI.IsZoneEnabled('GuardPost'))\n"
                  "AI.EnableZone('GuardPost', false) put(AI.IsZoneEnabled('GuardPost'))\n"
                  "AI.PlayerLeaveZone(P, 'GuardPost', 'GPST') put((AI.GetPrimaryPlayerZone(P, nil)))"),
              "GuardPost true false nil ")
        << LogText();
    // The visitor is asked directly because the script's nil came after both a disabling and an
    // exit. It also shows that the unknown zone, which was never left, was not recorded.
    EXPECT_TRUE(hero->GetZoneVisitor()->IsInNoZone());
}

TEST_F(ScriptPlayersTest, NeutralisationTheWatchedActorAndHiddenBodies)
{
    Player* hero = MakePlayer(clients[0]);
    Actor* guard = MakeActor(clients[1], StringToFourCC("GRDA"));
    ASSERT_NE(guard, nullptr);
    manager->SwitchActivePlayer(hero);
    // The first call has no player argument and so acts on the active player; the flag is later
    // cleared through a handle instead.
    Run("AI.SetPlayerNeutralized(true) AI.SetWatchActor(AI.FindNPC('GRDA'))");
    EXPECT_NE(hero->GetFlags() & Player::F_NEUTRALIZED, 0u);
    SenseMachine& senses = *manager->GetComponent<SenseMachine>();
    EXPECT_EQ(senses.GetWatchedObject(), guard);
    Run("AI.SetPlayerNeutralized(AI.FindPlayer(0), false) AI.SetWatchActor(nil)");
    EXPECT_EQ(hero->GetFlags() & Player::F_NEUTRALIZED, 0u);
    EXPECT_EQ(senses.GetWatchedObject(), nullptr);

    DeadBodyInfo* body = manager->GetComponent<ObjectsManager>()->AddDeadBody(&clients[2]);
    ASSERT_NE(body, nullptr);
    SetGlobal("BODY", static_cast<BaseEntity*>(&clients[2]));
    Run("AI.SetBodyHidden(BODY, true)");
    EXPECT_NE(body->flags & DeadBodyInfo::F_HIDDEN, 0u);
    Run("AI.SetBodyHidden(BODY, false)");
    EXPECT_EQ(body->flags & DeadBodyInfo::F_HIDDEN, 0u);
    // An address the AI does not know names no body.
    int stranger = 0;
    SetGlobal("X", &stranger);
    Run("AI.SetBodyHidden(X, true)");
    // The flag was cleared just before, so finding it still clear shows that the unknown address
    // was not applied to the one body there is.
    EXPECT_EQ(body->flags & DeadBodyInfo::F_HIDDEN, 0u);
}

TEST_F(ScriptPlayersTest, FindBodyItemSearchesTheBoxForDeadBodies)
{
    ObjectsManager& objects = *manager->GetComponent<ObjectsManager>();
    Object* corpse = objects.GetObject(Object::OBJECT_TYPE_BODY, &clients[3]);
    ASSERT_NE(corpse, nullptr);
    // The box search needs an object that carries its dead body record and has a place in the
    // Space. The update has to run before the box is read, and the assertion on the space id
    // confirms that the object was placed.
    corpse->SetDeadBodyObject(objects.AddDeadBody(&clients[3]));
    objects.UpdateAsync();
    ASSERT_NE(corpse->GetSpaceId(), -1);
    SetGlobal("CORPSE", static_cast<BaseEntity*>(&clients[3]));
    // The corpse stands where the Space keeps its box.
    const Vector3 at = (corpse->GetBox().min + corpse->GetBox().max) * 0.5f;
    // The centre is handed to Lua as source text, so the script can build its boxes around
    // wherever the corpse really stands.
    m_Script->RunString(("AT = {x = " + std::to_string(at.x) + ", y = " + std::to_string(at.y) +
                         ", z = " + std::to_string(at.z) + "}")
                            .c_str(),
                        false);
    // The first box reaches 5 units from the centre on each axis and must find the corpse, with no
    // second result. The other begins 100 units away along x and must find nothing.
    EXPECT_EQ(Run("local b = {x1 = AT.x - 5, y1 = AT.y - 5, z1 = AT.z - 5, x2 = AT.x + 5, y2 = AT.y + 5, z2 "
                  "= AT.z + 5}\n"
                  "local found, more = AI.FindBodyItem(b)\n"
                  "put(AI.GetObjectState(found).entity == CORPSE, more == nil)\n"
                  "local away = {x1 = AT.x + 100, y1 = AT.y, z1 = AT.z, x2 = AT.x + 110, y2 = AT.y + 5, z2 = "
                  "AT.z + 5}\n"
                  "put((AI.FindBodyItem(away)))"),
              "true true nil ")
        << LogText();
    // Checked before the faulty box is tried, so the later warning can only come from that one.
    EXPECT_FALSE(Logged("has no number"));
    // Every corner must be a number.
    EXPECT_EQ(Run("put((AI.FindBodyItem({x1 = 'a', y1 = 0, z1 = 0, x2 = 10, y2 = 10, z2 = 10})))"), "nil ");
    EXPECT_TRUE(Logged("WARNING: AI.FindBodyItem: the box has no number <x1>"));
}

// The threat a script reads is the risk level analyzer's smoothed level of the player's slot.
TEST_F(ScriptPlayersTest, ThePlayerThreatIsTheRiskLevelOfHisSlot)
{
    Player* hero = MakePlayer(clients[0]);
    ASSERT_NE(hero, nullptr);
    manager->SwitchActivePlayer(hero);
    RiskLevelAnalyzer* risk = manager->GetComponent<RiskLevelAnalyzer>();
    ASSERT_NE(risk, nullptr);
    EXPECT_EQ(Run("put(string.format('%.3f', AI.GetPlayerThreat()))"), "0.000 ");
    // Drives the analyzer directly instead of playing out a threat. The expected text is read back
    // from it, and the level must be above zero so that it differs from the 0.000 seen before.
    risk->SmoothTowards(hero->GetIndex(), RiskLevelAnalyzer::RiskPair{1.0f, 0.0f}, 0.5f);
    const float level = risk->GetRiskLevel(hero->GetIndex());
    ASSERT_GT(level, 0.0f);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%.3f ", double(level));
    EXPECT_EQ(Run("put(string.format('%.3f', AI.GetPlayerThreat(AI.FindPlayer(0))))"), expected);
    // A handle that names no player is not taken as the active one.
    EXPECT_EQ(Run("put((AI.GetPlayerThreat(AI.FindPlayer(3))))"), "nil ");
}

TEST_F(ScriptPlayersTest, RemovePlayerRemovesAndAddPlayerAddsOnce)
{
    // The level's player character, not yet the AI's.
    level.players.push_back(&clients[0]);
    SetGlobal("E0", static_cast<BaseEntity*>(&clients[0]));
    // The second call for the same character must find the existing player and add no other, so
    // the count stays at 1.
    Run("AI.AddPlayer(E0) AI.AddPlayer(E0)");
    ASSERT_EQ(manager->GetNumPlayers(), 1u);
    ASSERT_NE(manager->FindPlayer(&clients[0]), nullptr);
    EXPECT_EQ(manager->GetPlayerActor(0), nullptr) << "no AI actor is made for a script's player";
    Run("AI.RemovePlayer(E0)");
    EXPECT_EQ(manager->GetNumPlayers(), 0u);
    EXPECT_EQ(manager->FindPlayer(&clients[0]), nullptr);
    // An address the AI does not know is no character.
    int stranger = 0;
    SetGlobal("X", &stranger);
    Run("AI.AddPlayer(X)");
    EXPECT_EQ(manager->GetNumPlayers(), 0u);
}

TEST_F(ScriptPlayersTest, AScriptsRemovalTellsTheLevelWhileThePlayerStillLives)
{
    // Two player characters, each linked by the level to the AI player the manager gave him.
    for (int i = 0; i < 2; ++i)
    {
        level.players.push_back(&clients[i]);
        // The level's link is kept by hand here, so that the removal has something to clear.
        IPlayer* player = manager->AddPlayer(&clients[i], nullptr, false, false).player;
        ASSERT_NE(player, nullptr);
        level.links.emplace_back(&clients[i], player);
    }
    // The mode serves as a mark: the level notes it when told of the removal, and reading 2 there
    // shows that the player's state had not been torn down yet.
    manager->FindPlayer(&clients[0])->SetFollowMode(2, nullptr);
    SetGlobal("E0", static_cast<BaseEntity*>(&clients[0]));
    SetGlobal("E3", static_cast<BaseEntity*>(&clients[3]));
    Run("AI.RemovePlayer(E3)");
    EXPECT_TRUE(level.removed.empty()) << "a character without a player changes nothing";

    Run("AI.RemovePlayer(E0)");
    ASSERT_EQ(level.removed.size(), 1u);
    EXPECT_EQ(level.removed[0], &clients[0]);
    ASSERT_EQ(level.removedFollowModes.size(), 1u);
    EXPECT_EQ(level.removedFollowModes[0], 2u) << "told while the player was still whole";
    // Only the removed character's link may go; the remaining one must still point to the other
    // player, who is alive.
    ASSERT_EQ(level.links.size(), 1u);
    EXPECT_EQ(level.links[0].first, &clients[1]);
    EXPECT_EQ(level.links[0].second, static_cast<IPlayer*>(manager->FindPlayer(&clients[1])));
    EXPECT_EQ(manager->FindPlayer(&clients[0]), nullptr);
}

TEST_F(ScriptPlayersTest, ActorsObjectsAndBodiesByHandle)
{
    Actor* guard = MakeActor(clients[1], StringToFourCC("GRDA"));
    ASSERT_NE(MakeActor(clients[2], StringToFourCC("GRDB")), nullptr);
    ASSERT_NE(guard, nullptr);
    // The two lookups differ for an unknown name: FindNPC gives nil, while FindObject gives a
    // handle that names nothing, and only asking for its state yields nil.
    EXPECT_EQ(Run("A = AI.FindNPC('GRDA') B = AI.FindNPC('GRDB')\n"
                  "local t = AI.GetActors()\n"
                  "put(table.getn(t), who(t[1]), who(t[2]), AI.FindNPC('NONE'), AI.GetFriendPlayer(A))\n"
                  "local s = AI.GetObjectState(A) put(s.uniqueId, type(s.pos))\n"
                  "put(type(AI.FindObject('NONE')), (AI.GetObjectState(AI.FindObject('NONE'))))"),
              "2 A B nil nil GRDA table userdata nil ");
    Run("AI.SetHideBodyThreshold(0.25)");
    EXPECT_FLOAT_EQ(manager->GetBodyHiddenThreshold(), 0.25f);
    // A stale handle: the actor went, its handle names nothing.
    manager->GetComponent<ActorManager>()->RemoveActor(&clients[1]);
    // A was stored in Lua before the removal and is still a value there, so each call has to
    // resolve the handle anew and answer nil instead of using the actor that is gone.
    EXPECT_EQ(Run("put((AI.GetObjectState(A)), (AI.GetFriendPlayer(A)))"), "nil nil ");
}

} // namespace
} // namespace Vesk::kavrel::ai
