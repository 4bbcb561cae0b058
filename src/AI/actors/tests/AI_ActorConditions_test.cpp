// The conditions update: the sampled registers (distances and times, the enemy's threat, stance
// and lock picking, the fear, the character's bits, the strange body) and the watch registers
// only for actors that watch.
#include <gtest/gtest.h>

#include <cmath>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/tests/AI_RelationsFixture.h"
#include "Client/objects/BaseCombatWeapon.h"

namespace Vesk::kavrel::ai
{
namespace
{

using EI = EnemyInformation;
constexpr float PI = 3.14159265f;

// Holds a guard that already runs a task, since the task-time register is fed from that task.
// guards is filled by the base SetUp, so guard can only be taken after it has run.
class ConditionsTest : public testkit::RelationsTest
{
protected:
    void SetUp() override
    {
        RelationsTest::SetUp();
        guard = guards[0];
        ASSERT_NE(guard->GetConditions(), nullptr);
        ASSERT_NE(guard->GetMemory(), nullptr);
        task = StartTask(guard);
    }
    // The character's state as the game copies it.
    void SetState(const Vector3& at, uint16_t bits)
    {
        // State() yields a pointer to member, so this is a reference into the guard itself and the
        // writes land there. Place is given the same position, which keeps the placed object and
        // the copied state in agreement.
        auto& state = guard->*testkit::ActorReach::State();
        state.Position = at;
        state.StateWord = bits;
        Place(guard, at, -1);
    }
    // A dead body the actor finds strange, at a place; shotFrom when the shot's origin is known.
    Object* StrangeBody(const Vector3& at, const Vector3* shotFrom)
    {
        auto* objects = manager->GetComponent<ObjectsManager>();
        DeadBodyInfo* record = objects->AddDeadBody(&bodyClient);
        EXPECT_NE(record, nullptr);
        // The last test reads these 4 seconds back from float register 10. It doesn't advance the
        // clock between this start and the update, so nothing has run off.
        record->timer.Start(4.0f);
        if (shotFrom != nullptr)
        {
            // Bit 0x2 and position2 go together: the bit tells that the shot's origin is known.
            // Without it the test expects 10000 in float register 13.
            record->flags |= 0x2;
            record->position2 = *shotFrom;
        }
        Object* body = objects->GetObject(Object::OBJECT_TYPE_BODY, &bodyClient);
        EXPECT_NE(body, nullptr);
        Place(body, at, -1);
        BaseMemory::ObjectData data;
        data.m_EntityData = body;
        EXPECT_NE(guard->GetMemory()->Store(MEMORY_STRANGE_BODY, &data), nullptr);
        return body;
    }

    // Serves as the key for both the dead-body record and the body object. It is a member so that
    // it outlives the call to StrangeBody, and it is used again for each case of a test.
    BaseCombatActor bodyClient;
    Actor* guard = nullptr;
    testkit::HookTask* task = nullptr;
};

TEST_F(ConditionsTest, EveryRegisterSamplesItsFact)
{
    // These two bits make bools 51 and 53 true and leave 52 false. The second half of the test
    // swaps them for AS_CLIENT_STATE alone, which turns 52 on and 51 off.
    SetState(Vector3(0.0f, 0.0f, 0.0f), BaseNPC::AS_CARRIES_CHILD | BaseNPC::AS_HOLDS_ITEM);
    Place(player, Vector3(0.0f, 0.0f, -80.0f), -1);
    records[0]->SetFlags(EI::F_KNOW_POSITION);
    guard->ChooseEnemyPlayer();
    ASSERT_EQ(guard->GetEnemyPlayer(), player);
    Threat* threat = guard->GetThreat(0);
    ASSERT_NE(threat, nullptr);
    // The three channels get different values, so a register filled from the wrong channel would
    // show.
    threat->SetThreat(Threat::THREAT_SOUND, 0.25f, true);
    threat->SetThreat(Threat::THREAT_VISION, 0.5f, true);
    threat->SetThreat(Threat::THREAT_DECAMOUFLAGE, 0.75f, true);
    guard->SetExcitement(2.5f);
    player->SetFlags(Player::F_ARMED | Player::F_LOCKPICKING);
    // The player at -80 on z faces +z, toward the guard.
    Face(player, Object::AngleOfDirection(Vector3(0.0f, 0.0f, 1.0f)));
    task->stateTime = 3.0f;
    // Register 9 is expected at this half second. Register 8 must still read 3.0, because the
    // task's time is taken from stateTime as set above and not from the clock.
    Advance(0.5f);
    guard->UpdateConditions();

    // The threat rows are built after the update and read the channels as they stand then, not the
    // 0.25, 0.5 and 0.75 set above. The check that register 16 is above zero keeps that comparison
    // from passing on zeros.
    struct FloatCase
    {
        uint32_t id;
        float value;
    } floats[] = {{3, 80.0f},
                  {5, 0.0f},
                  {8, 3.0f},
                  {9, 0.5f},
                  {15, threat->GetChannel(Threat::THREAT_SOUND).value},
                  {16, threat->GetChannel(Threat::THREAT_VISION).value},
                  {17, threat->GetChannel(Threat::THREAT_DECAMOUFLAGE).value},
                  {18, 2.5f}};
    for (const FloatCase& f : floats)
        EXPECT_NEAR(RelationsTest::Float(guard, f.id), f.value, 0.001f) << "float " << f.id;
    EXPECT_EQ(RelationsTest::Float(guard, 4), guard->GetEnemyPathDistance());
    EXPECT_GT(RelationsTest::Float(guard, 16), 0.0f);
    struct BoolCase
    {
        uint32_t id;
        bool value;
    } bools[] = {{10, true}, {39, true}, {51, true}, {52, false}, {53, true}, {26, false}};
    for (const BoolCase& b : bools)
        EXPECT_EQ(RelationsTest::Bool(guard, b.id), b.value) << "bool " << b.id;

    // Facing away, disarmed, no task time; the watch registers stay untouched without watching.
    Face(player, Object::AngleOfDirection(Vector3(0.0f, 0.0f, -1.0f)));
    player->SetFlags(0);
    SetState(Vector3(0.0f, 0.0f, 0.0f), BaseNPC::AS_CLIENT_STATE);
    // Set by hand before the update. The guard watches nobody, so an update that wrote the watch
    // registers anyway would lose this true.
    enemyinfo::WriteBool(guard, 42, "WATCH_ACTOR", true);
    guard->UpdateConditions();
    // The player at z -80 now looks along -z while the guard lies along +z, so the angle is half a
    // turn. Facing the guard it was 0.
    EXPECT_NEAR(RelationsTest::Float(guard, 5), PI, 0.001f);
    EXPECT_FALSE(RelationsTest::Bool(guard, 10));
    EXPECT_FALSE(RelationsTest::Bool(guard, 39));
    EXPECT_TRUE(RelationsTest::Bool(guard, 52));
    EXPECT_FALSE(RelationsTest::Bool(guard, 51));
    EXPECT_TRUE(RelationsTest::Bool(guard, 42)) << "no watching: the watch registers keep their values";
}

TEST_F(ConditionsTest, ThePreferredWeaponIsTheCurrentOneWithRoundsRaisedOrNot)
{
    BaseCombatWeapon empty;
    empty.SetCount(0);
    BaseCombatWeapon loaded;
    loaded.SetCount(3);
    BaseNPC::Fire& fire = guard->GetFire();
    struct Case
    {
        const char* what;
        BaseCombatWeapon* raised;
        BaseCombatWeapon* current;
        bool preferred;
    } cases[] = {
        {"loaded in the hands", &loaded, &loaded, true},
        {"loaded on the shoulder", nullptr, &loaded, true},
        {"empty in the hands", &empty, &empty, false},
        {"none", nullptr, nullptr, false},
    };
    for (const Case& c : cases)
    {
        // The two pointers differ only for the shouldered weapon: nothing is raised, yet the
        // loaded current weapon still counts. What rules a weapon out here is its count of 0.
        fire.m_Weapon = c.raised;
        fire.m_ActiveWeapon = c.current;
        guard->UpdateConditions();
        EXPECT_EQ(RelationsTest::Bool(guard, 26), c.preferred) << c.what;
    }
    // Both weapons are locals of this test and the guard outlives them, so its pointers are
    // cleared before they go.
    fire.m_Weapon = fire.m_ActiveWeapon = nullptr;
}

TEST_F(ConditionsTest, TheStrangeBodysDistancesFollowTheHeightRule)
{
    SetState(Vector3(0.0f, 0.0f, 0.0f), 0);
    // The guard stands at the origin. At 20 up the height is left out: the full distance would be
    // about 53.9, but 50 is expected. At 40 up it counts: the square root of 900 + 1600 is 50,
    // where the flat distance would be 30.
    struct Case
    {
        Vector3 at;
        bool shotKnown;
        float balance;
        float sniper;
    } cases[] = {
        {{50.0f, 20.0f, 0.0f}, false, 50.0f, 10000.0f},
        {{30.0f, 40.0f, 0.0f}, false, 50.0f, 10000.0f}, // 40 above: the full distance
        {{50.0f, 0.0f, 0.0f}, true, 50.0f, 50.0f},
    };
    for (const Case& c : cases)
    {
        const Vector3 shot(0.0f, 0.0f, 0.0f);
        // The same client is used for each case, so the earlier body has to go first, or its
        // record would carry over into the next case. On the first pass there is nothing to remove
        // yet.
        manager->GetComponent<ObjectsManager>()->RemoveObject(&bodyClient);
        Object* body = StrangeBody(c.at, c.shotKnown ? &shot : nullptr);
        guard->UpdateConditions();
        EXPECT_NEAR(RelationsTest::Float(guard, 12), c.balance, 0.01f) << c.at.y;
        EXPECT_NEAR(RelationsTest::Float(guard, 13), c.sniper, 0.01f) << c.at.y;
        EXPECT_NEAR(RelationsTest::Float(guard, 10), 4.0f, 0.01f);
        EXPECT_EQ(RelationsTest::Bool(guard, 23), manager->IsBodyNoticed(body, guard));
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
