// Carrying bodies on the demo figure: the walk-up blend, a body taken at once, pickups whose attach
// fails (the body rejoins every world query), the drop, the hide in a body hiding place and the
// body thrown down by a carrier who is killed. The figure's "OpenDoor" and "Idle1" stand in for
// the carrying events.
#include "AI/tests/AI_TestManager.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseLift.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

#include "mesh/MeshDemo.h"
#include "objects/BodyHideWriters.h"
#include "mesh/StateMachineWriters.h"
#include "support/LogLines.h"
#include "Client/tests/WalkerTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

constexpr uint8_t kIdle1 = 0;
constexpr uint8_t kOpenDoor = 5;

class BodyAI : public ai::testkit::TestManager
{
public:
    // Every message is stored and reported as accepted, so Posted can count them later.
    bool PostMessage(uint32_t msgId, BaseEntity* entity, const void*) override
    {
        posted.push_back({msgId, entity});
        return true;
    }
    std::vector<std::pair<uint32_t, BaseEntity*>> posted;
};

// Stands in for the listener on the carrier and keeps the events in order, with their parameters.
struct Messages : IActorListener
{
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    void OnActorEvent(uint32_t message, BaseActor*, uintptr_t param) override
    {
        got.push_back({message, param});
    }
    // This tells whether a message ever came, not when or how often. An earlier step of the same
    // test can satisfy it too.
    bool Has(uint32_t m) const
    {
        for (auto& g : got)
            if (g.first == m)
                return true;
        return false;
    }
};

class Carrying : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // An existing server is left in charge, and m_Root then stays null.
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        // The buffer of 1 << 22 bytes, 4 MB, is set up by the first test that needs it. TearDown
        // leaves it in place, hence the check.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        test::AddDemoFigureFiles([this](const char* path, const writers::Bytes& bytes)
                                 { AddFile(path, bytes); });
        ASSERT_TRUE(test::SetUpWalkerTemplate(m_Template));
        // The three events that start an action play the figure's "OpenDoor", and the three that
        // hold a pose play "Idle1". What matters to the tests is that they exist and that the
        // first kind ends.
        m_Template.m_Events[BaseActor::kEventPickupBody] = kOpenDoor;
        m_Template.m_Events[BaseActor::kEventDropBody] = kOpenDoor;
        m_Template.m_Events[BaseActor::kEventDropBodyQuick] = kOpenDoor;
        m_Template.m_Events[BaseActor::kEventBodyUp] = kIdle1;
        m_Template.m_Events[BaseActor::kEventBodyDown] = kIdle1;
        m_Template.m_Events[BaseActor::kEventBodyDownQuick] = kIdle1;
        m_Template.m_Notifys[BaseActor::kNotifyDropBody] = 0;
        m_Template.m_BlenderLegs = 0;
        m_Template.m_BlenderTorso = 1;
        m_Level.Initialize();
        m_Level.m_AI = &m_AI;
        ASSERT_TRUE(m_Carrier.Initialize(nullptr, nullptr, &m_Template));
        ASSERT_TRUE(m_Body.Initialize(nullptr, nullptr, &m_Template));
        // The actors were initialised without a level, so it is set by hand; through it they find
        // the AI that gets their messages.
        m_Carrier.m_Level = m_Body.m_Level = &m_Level;
        m_Carrier.SetName("carrier");
        m_Body.SetName("body");
        m_Carrier.m_EventListener = &m_Messages;
        m_Body.SetFlag(BaseActor::F_DOWN | BaseActor::F_DISABLED, true);
        // The value 4 is a recognisable non-zero mask. A pickup sets it to 0, and a drop or a
        // failed pickup must bring back exactly 4.
        m_Body.GetModelNode().m_TypeMask = 4;
    }
    void TearDown() override
    {
        for (BaseActor* a : {static_cast<BaseActor*>(&m_Carrier), static_cast<BaseActor*>(&m_Body)})
        {
            // The nodes are detached and taken out of their world while both actors still exist,
            // because a body may hang on its carrier.
            a->GetModelNode().DetachFromParent();
            if (a->GetModelNode().m_World != nullptr)
                a->GetModelNode().m_World->RemoveNode(&a->GetModelNode());
            // The actors' links to each other are cut before either is destroyed, so neither
            // destructor meets a pointer to the other.
            a->m_PickupBody = nullptr;
            a->m_BusyObject = nullptr;
        }
        // m_AI is declared after m_Level and so is destroyed before it; the level must not keep
        // the pointer until then.
        m_Level.m_AI = nullptr;
        // The actors go first because they play the template's state machine, which is released
        // just below.
        m_CarrierOwn.reset();
        m_BodyOwn.reset();
        // If SetUp stopped early there may be no state machine to release.
        if (m_Template.m_StateMachine != nullptr)
            m_Template.m_StateMachine->Release();
        m_Template.m_StateMachine = nullptr;
        ModelTest::TearDown();
        m_Root.reset();
    }
    // Plays the actor's events, and the carried body's, to their ends.
    void EndEvents(BaseActor& a)
    {
        // At most 200 steps of 0.05 s, 10 seconds in all, so an event that never ends fails the
        // test's checks instead of hanging it.
        for (int i = 0; i < 200 && a.GetAnimContext().GetNumRunningEvents() > 0; ++i)
            a.GetAnimContext().m_AnimatorContext.Update(0.05f);
        // The carried body is looked up only after the loop, since the end of the carrier's drop
        // event clears it.
        if (a.m_PickupBody != nullptr)
            EndEvents(*a.m_PickupBody);
    }
    int Posted(uint32_t id) const
    {
        int n = 0;
        for (auto& p : m_AI.posted)
            n += p.first == id ? 1 : 0;
        return n;
    }

    std::unique_ptr<RootServer> m_Root;
    BaseActorTemplate m_Template;
    Level m_Level;
    BodyAI m_AI;
    Messages m_Messages;
    // The actors are held by pointers so that TearDown can destroy them at a chosen moment. The
    // references below are shorthand; they must be declared after the pointers and are not to be
    // used after the reset.
    std::unique_ptr<BaseCombatActor> m_CarrierOwn = std::make_unique<BaseCombatActor>();
    std::unique_ptr<BaseCombatActor> m_BodyOwn = std::make_unique<BaseCombatActor>();
    BaseCombatActor& m_Carrier = *m_CarrierOwn;
    BaseCombatActor& m_Body = *m_BodyOwn;
    SimpleWorld m_World;
};

TEST_F(Carrying, ABodyOutsideAWorldIsTakenAtOnce)
{
    // The body is in no world, so there is no walk-up and the carry state is complete when the
    // call returns.
    ASSERT_TRUE(m_Carrier.PickupBody(&m_Body));
    EXPECT_EQ(m_Carrier.m_PickupBody, &m_Body);
    EXPECT_TRUE(m_Carrier.HasFlag(BaseActor::F_BUSY));
    EXPECT_TRUE(m_Carrier.HasFlag(BaseActor::F_NORUN));
    EXPECT_EQ(m_Carrier.m_StandType, STAND_BODY);
    EXPECT_EQ(m_Carrier.SpeedSetCode(), 2);
    EXPECT_TRUE(m_Body.HasFlag(BaseActor::F_INUSE));
    EXPECT_EQ(m_Body.m_BusyObject, static_cast<ObjectClass*>(&m_Carrier));
    // A mask of 0 takes the body out of the world queries while it is carried.
    EXPECT_EQ(m_Body.GetModelNode().m_TypeMask, 0u);
    EXPECT_TRUE(m_Messages.Has(ACTOR_MSG_BODY_CARRIED));
    // One message goes out with the pickup, and the count of 2 further down shows that the drop
    // posts its own.
    EXPECT_EQ(Posted(113), 1);

    // Refused: a second body, a body in use, a busy carrier.
    BaseCombatActor other;
    ASSERT_TRUE(other.Initialize(nullptr, nullptr, &m_Template));
    // The carrier already has a body, so a second one is refused even though nobody else holds it.
    EXPECT_FALSE(m_Carrier.PickupBody(&other));
    BaseCombatActor free;
    ASSERT_TRUE(free.Initialize(nullptr, nullptr, &m_Template));
    // This actor is idle and empty-handed, so the refusal comes from the body being in use.
    EXPECT_FALSE(free.PickupBody(&m_Body));
    EXPECT_FALSE(free.PickupBody(nullptr));

    // The 'PCKA' event's end lets the carrier go, and the body, and tells the listener.
    EXPECT_TRUE(m_Body.HasFlag(BaseActor::F_PICKINGUP));
    // F_BUSY and F_PICKINGUP last as long as the pickup event, so they are tested once before and
    // once after it is played out.
    EndEvents(m_Carrier);
    EXPECT_FALSE(m_Carrier.HasFlag(BaseActor::F_BUSY));
    EXPECT_FALSE(m_Body.HasFlag(BaseActor::F_PICKINGUP));
    EXPECT_TRUE(m_Messages.Has(ACTOR_MSG_BODY_PICKED));

    // The drop: the body rejoins the queries and falls from the carrier's height + 18.
    m_Carrier.GetModelNode().m_Position.y = 2.0f;
    ASSERT_TRUE(m_Carrier.DropBody(false));
    EXPECT_TRUE(m_Carrier.HasFlag(BaseActor::F_BUSY));
    // The drop too is complete only when its event ends; until then the carrier is busy.
    EndEvents(m_Carrier);
    EXPECT_EQ(m_Carrier.m_PickupBody, nullptr);
    EXPECT_FALSE(m_Body.HasFlag(BaseActor::F_INUSE));
    EXPECT_EQ(m_Body.GetModelNode().m_TypeMask, 4u);
    EXPECT_TRUE(m_Body.HasFlag(BaseActor::F_FALLING));
    // The carrier stands at 2, so the fall starts at 2 + 18 = 20.
    EXPECT_FLOAT_EQ(m_Body.m_FallStartHeight, 20.0f);
    EXPECT_TRUE(m_Messages.Has(ACTOR_MSG_BODY_DROPPED));
    EXPECT_EQ(Posted(113), 2);
    EXPECT_EQ(m_Carrier.m_StandType, STAND_STAND);
}

TEST_F(Carrying, AMarkedBodyIsTakenUpFasterAndAHeldAnimationIsLetGo)
{
    // The carrier's pickup animation is his "Stand_Body_Get".
    auto* get = const_cast<VmfAnimator::Animation*>(
        m_Carrier.GetAnimContext().GetEventAnimation(kOpenDoor, m_Template.m_BlenderLegs));
    // The animation belongs to the state machine that all actors of this template share. Renaming
    // it here therefore reaches the actors created in the loop.
    ASSERT_NE(get, nullptr);
    char name[sizeof(get->m_Name)];
    // The old name is saved so that it can be put back at the end, after both rounds.
    std::memcpy(name, get->m_Name, sizeof(name));
    std::strcpy(get->m_Name, "Stand_Body_Get");
    // The length in seconds is the number of frames over the frame rate: frames 10 to 40 at 15 a
    // second last 2 s.
    const float length = (get->m_EndFrame - get->m_StartFrame) / get->m_FPS;
    for (bool marked : {false, true})
    {
        // Each round takes a fresh pair, so the mark and the played time of the first cannot leak
        // into the second.
        BaseCombatActor carrier, body;
        ASSERT_TRUE(carrier.Initialize(nullptr, nullptr, &m_Template));
        ASSERT_TRUE(body.Initialize(nullptr, nullptr, &m_Template));
        body.SetFlag(BaseActor::F_DOWN | BaseActor::F_DISABLED, true);
        body.MarkForPickup(marked);
        // Killed on a ladder: the climb held his animation still.
        body.GetAnimContext().m_AnimatorContext.SetPaused(true);
        ASSERT_TRUE(carrier.PickupBody(&body));
        EXPECT_FALSE(body.GetAnimContext().m_AnimatorContext.IsPaused()) << marked;
        float frames = 0.0f;
        const int32_t playing =
            carrier.GetAnimContext().m_AnimatorContext.GetTopAnimation(m_Template.m_BlenderLegs, frames);
        ASSERT_GE(playing, 0);
        // The frame is turned into seconds from the animation's start. An unmarked body starts at
        // 0; a marked one starts 40% in, which for a 2 s animation is 0.8 s.
        const float played = (frames - get->m_StartFrame) / get->m_FPS;
        EXPECT_NEAR(played, marked ? 0.4f * length : 0.0f, 0.05f) << marked;
        // The body is declared second and so is destroyed first. Without this the carrier would be
        // destroyed while still pointing at it.
        carrier.m_PickupBody = nullptr;
        body.m_BusyObject = nullptr;
    }
    std::memcpy(get->m_Name, name, sizeof(name));
}

TEST_F(Carrying, APickupWhoseAttachFailsLeavesTheBodyInTheWorld)
{
    // At once: the carrier's pickup event cannot fire.
    m_Template.m_Events[BaseActor::kEventPickupBody] = 200;
    // Event number 200 cannot fire, so the pickup fails inside the call and everything it had set
    // must be undone, the mask included.
    EXPECT_FALSE(m_Carrier.PickupBody(&m_Body));
    EXPECT_EQ(m_Carrier.m_PickupBody, nullptr);
    EXPECT_FALSE(m_Carrier.HasFlag(BaseActor::F_BUSY));
    EXPECT_FALSE(m_Body.HasFlag(BaseActor::F_INUSE));
    EXPECT_FALSE(m_Body.HasFlag(BaseActor::F_PICKINGUP));
    EXPECT_EQ(m_Body.GetModelNode().m_TypeMask, 4u);

    // After the walk-up: the body lies in a world, the blend runs, then the event fails.
    m_World.AddNode(&m_Body.GetModelNode(), 0);
    // With the body in a world the call only starts the walk-up and so succeeds. The same broken
    // event is met later, when the blend ends.
    ASSERT_TRUE(m_Carrier.PickupBody(&m_Body));
    // The body leaves the world queries as soon as the walk-up starts, which is why the late
    // failure has to restore the mask.
    EXPECT_EQ(m_Body.GetModelNode().m_TypeMask, 0u);
    EXPECT_EQ(m_Carrier.m_BlendAction, 3);
    EXPECT_TRUE(m_Carrier.HasFlag(BaseActor::F_BUSY));
    EXPECT_TRUE(m_Carrier.HasFlag(BaseActor::F_ACTIONLOCK)) << "the walk-up moves him, not his controls";
    // Ten steps of 0.05 s make 0.5 s, well past the end of the walk-up, so the pickup has been
    // tried and has failed.
    for (int i = 0; i < 10; ++i)
        m_Carrier.StepBlendTransform(0.05f);
    EXPECT_EQ(m_Carrier.m_PickupBody, nullptr);
    EXPECT_FALSE(m_Carrier.HasFlag(BaseActor::F_BUSY));
    EXPECT_FALSE(m_Body.HasFlag(BaseActor::F_INUSE));
    EXPECT_EQ(m_Body.GetModelNode().m_TypeMask, 4u);
}

TEST_F(Carrying, TheWalkUpAndAStopShortOfIt)
{
    // The body lies 10 ahead on x; the carrier walks to 4 short of it in 0.2 s.
    m_Body.GetModelNode().m_Position = Vector3(10.0f, 0.0f, 0.0f);
    m_Body.GetModelNode().m_LocalMatrix = Matrix4::IDENTITY;
    // The third row becomes (-1, 0, 0), so the stopping point lies from the body towards -x: 10 -
    // 4 = 6.
    m_Body.GetModelNode().m_LocalMatrix.m[2][0] = -1.0f, m_Body.GetModelNode().m_LocalMatrix.m[2][2] = 0.0f;
    m_World.AddNode(&m_Body.GetModelNode(), 0);
    ASSERT_TRUE(m_Carrier.PickupBody(&m_Body));
    EXPECT_TRUE(m_Carrier.HasFlag2(BaseActor::F2_BLENDTRANSFORM));
    EXPECT_FLOAT_EQ(m_Carrier.m_BlendTarget.x, 6.0f);
    // Half of the 0.2 s has passed, so the carrier is half way: 6 * 0.1 / 0.2 = 3.
    m_Carrier.StepBlendTransform(0.1f);
    EXPECT_NEAR(m_Carrier.GetModelNode().m_Position.x, 3.0f, 1e-4f);
    m_Carrier.StepBlendTransform(0.15f); // past the end: the step shrinks
    EXPECT_NEAR(m_Carrier.GetModelNode().m_Position.x, 6.0f, 1e-4f);
    // The carrier already stands at the target; after this further step the body must be in his
    // hands.
    m_Carrier.StepBlendTransform(0.01f);
    EXPECT_EQ(m_Carrier.m_PickupBody, &m_Body);
    EXPECT_FALSE(m_Body.HasFlag2(BaseActor::F2_PICKUPMARK)); // reached: not marked

    // A second carrier stopped at 40% of the way marks the body to be taken quickly.
    BaseCombatActor second, lying;
    ASSERT_TRUE(second.Initialize(nullptr, nullptr, &m_Template));
    ASSERT_TRUE(lying.Initialize(nullptr, nullptr, &m_Template));
    // The second body lies exactly as the first did, so the second carrier has the same 6 to walk.
    lying.GetModelNode().m_LocalMatrix = m_Body.GetModelNode().m_LocalMatrix;
    lying.GetModelNode().m_Position = Vector3(10.0f, 0.0f, 0.0f);
    m_World.AddNode(&lying.GetModelNode(), 0);
    ASSERT_TRUE(second.PickupBody(&lying));
    // The walk lasts 0.2 s, so 0.08 s is 0.08 / 0.2 = 40% of it.
    second.StepBlendTransform(0.08f);
    // With true the stopped walk still ends in the pickup, as the next check shows; the body is
    // then taken from where the carrier stands.
    second.CancelBlendTransform(true);
    EXPECT_EQ(second.m_PickupBody, &lying);
    EXPECT_TRUE(lying.HasFlag2(BaseActor::F2_PICKUPMARK));
    // Both actors are locals, while the world belongs to the fixture and lives longer, so the node
    // has to leave it here.
    m_World.RemoveNode(&lying.GetModelNode());
    second.m_PickupBody = nullptr;
    lying.m_BusyObject = nullptr;
}

TEST_F(Carrying, AKilledCarrierThrowsTheBodyDown)
{
    ASSERT_TRUE(m_Carrier.PickupBody(&m_Body));
    // The pickup is played out first, so that the carrier is holding the body and not still
    // lifting it when he is hit.
    EndEvents(m_Carrier);
    m_Carrier.GetModelNode().m_Position.y = 1.0f;
    EXPECT_TRUE(m_Carrier.Damage(ActorCode('H', 'E', 'A', 'D'), 2, 0.0f, 0.0f, nullptr, nullptr, 0));
    EXPECT_EQ(m_Carrier.m_PickupBody, nullptr);
    EXPECT_FALSE(m_Body.HasFlag(BaseActor::F_INUSE));
    EXPECT_EQ(m_Body.GetModelNode().m_TypeMask, 4u);
    EXPECT_TRUE(m_Body.HasFlag(BaseActor::F_FALLING));
    // The fall begins 18 above the carrier, who stands at 1, as in an ordinary drop: 1 + 18 = 19.
    EXPECT_FLOAT_EQ(m_Body.m_FallStartHeight, 19.0f);
    EXPECT_TRUE(m_Messages.Has(ACTOR_MSG_BODY_DROPPED));
}

// A world whose every ray is stopped, or none.
class WallWorld : public SimpleWorld
{
public:
    // Answers every ray with the same set result, counts the rays and keeps the ends of the last
    // one for the test to check.
    struct Trace : ITraceCollision
    {
        bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t, TraceResult&,
                      const TraceFilter*, INode* const*) override
        {
            ++rays;
            from = start;
            to = start + direction * length;
            return blocked;
        }
        bool blocked = false;
        int32_t rays = 0;
        Vector3 from, to;
    } trace;
    // The same trace object is given for every kind of context, so no query can miss it.
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
};

// The level script's drop point: the player's body is put there when it lies ahead of him (the
// carrier faces -z) and no ray from above his place to it is stopped; others drop where they are.
TEST_F(Carrying, ThePlayersBodyGoesToTheLevelsDropPointAheadOfHim)
{
    // The fields up to fast are what the case sets up; placed is the expected outcome, whether the
    // body ends at the level's point.
    struct Case
    {
        const char* what;
        bool player;
        bool armed;
        Vector3 point;
        bool blocked;
        bool fast;
        bool placed;
    };
    // The carrier faces -z, so the first point is almost straight ahead. The third is slightly
    // ahead too, but 6 to the side for 1 forward, which must not count as ahead.
    const Vector3 ahead(0.5f, 0.0f, -6.0f), behind(0.0f, 0.0f, 6.0f), aside(6.0f, 0.0f, -1.0f);
    // The first case meets every condition. Each later one changes a single condition, so a wrong
    // result points to the check at fault.
    const Case cases[] = {
        {"ahead", true, true, ahead, false, false, true},
        {"not armed", true, false, ahead, false, false, false},
        {"not the player", false, true, ahead, false, false, false},
        {"behind", true, true, behind, false, false, false},
        {"aside", true, true, aside, false, false, false},
        {"in the way", true, true, ahead, true, false, false},
        {"a fast drop", true, true, ahead, false, true, false},
    };
    WallWorld world;
    // The world is set directly on the node and not through AddNode. It is a local, so the pointer
    // has to be cleared before the test ends, as TearDown would otherwise use it.
    m_Carrier.GetModelNode().m_World = &world;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Carrier.SetFlag(BaseActor::F_PLAYER, c.player);
        m_Level.m_DropBodyArmed = c.armed;
        m_Level.m_DropBodyPosition = c.point;
        world.trace.blocked = c.blocked;
        // The round before may have moved the body to the drop point, so its position and matrix
        // start afresh; otherwise a body left there would pass for one placed.
        m_Body.GetModelNode().m_Position = Vector3(0.0f, 1.0f, 0.0f);
        m_Body.GetModelNode().m_LocalMatrix = Matrix4::IDENTITY;
        ASSERT_TRUE(m_Carrier.PickupBody(&m_Body));
        EndEvents(m_Carrier);
        ASSERT_TRUE(m_Carrier.DropBody(c.fast));
        EndEvents(m_Carrier);
        ASSERT_EQ(m_Carrier.m_PickupBody, nullptr);
        const Vector3 at = m_Body.GetModelNode().m_Position;
        // Height is left out of the comparison because only x and z show whether the point was
        // used. The exact match is wanted, as a placed body takes the point's own numbers.
        EXPECT_EQ(at.x == c.point.x && at.z == c.point.z, c.placed) << at.x << " " << at.z;
        // The matrix must agree with the position field, or the body would be drawn in another
        // place than it lies.
        EXPECT_EQ(m_Body.GetModelNode().m_LocalMatrix.GetTranslation().z == c.point.z, c.placed);
        // The drop leaves the body falling, so it is laid down again for the next pickup.
        m_Body.SetFlag(BaseActor::F_DOWN | BaseActor::F_DISABLED, true);
        m_Body.SetFlag(BaseActor::F_FALLING, false);
    }
    // The ray runs from above the carrier's place (10 up) to the point.
    EXPECT_GE(world.trace.rays, 2);
    // The trace keeps only its last ray, so these values come from the last case that got as far
    // as tracing one.
    EXPECT_NEAR(world.trace.from.y, m_Carrier.GetModelNode().m_Position.y + 10.0f, 1e-4f);
    EXPECT_NEAR(world.trace.to.z, ahead.z, 1e-4f);
    m_Carrier.GetModelNode().m_World = nullptr;
    m_Level.m_DropBodyArmed = false;
}

// Room for a drop: the sweeps ahead (radius 5) and aside (radius 4) stop after the given way,
// or report no position at all (-1).
class SweepWorld : public SimpleWorld
{
public:
    struct Trace : ITraceCollision
    {
        bool CheckSphere(float radius, const Vector3& start, const Vector3& end, Vector3* out, int32_t,
                         ISweepTouchCallback*, const TraceFilter*) override
        {
            // The radius tells the two sweeps apart: 5 is above 4.5 and gets the way ahead, 4 is
            // below it and gets the way aside.
            const float way = radius > 4.5f ? ahead : aside;
            // A negative way answers false and leaves out untouched, which is how a sweep reports
            // that it found no position.
            if (way < 0.0f)
                return false;
            Vector3 d = end - start;
            // The sweep's direction is brought to length 1, so that way is a distance: with way 2
            // the result lies 2 from the start. Start and end must differ.
            d = d * (1.0f / d.GetLength());
            if (out != nullptr)
                *out = start + d * way;
            return true;
        }
        // These first values leave enough room both ways, and the test overwrites them in each
        // round.
        float ahead = 12.0f, aside = 11.0f;
    } trace;
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
};

// The carrier faces -z: his side axis is +x. Short of room ahead he steps back over one second; short
// of room on his side he steps away from it; a fast drop never steps.
TEST_F(Carrying, ADropInFrontOfAWallStepsBackFirst)
{
    // Each row gives the room ahead and aside, the kind of drop, whether a step is due and its
    // offset. Room of 1 ahead asks for 5.5 back and no position at all for 6, while 2 is enough.
    // Aside, 2 asks for 3 away and no position for 5, while 3 is enough. The last row lacks room
    // both ways, but a fast drop ignores it.
    const struct
    {
        float ahead, aside;
        bool fast;
        bool steps;
        Vector3 offset;
    } cases[] = {
        {-1.0f, 11.0f, false, true, {0.0f, 0.0f, 6.0f}},
        {1.0f, 11.0f, false, true, {0.0f, 0.0f, 5.5f}},
        {2.0f, 11.0f, false, false, {}},
        {12.0f, -1.0f, false, true, {-5.0f, 0.0f, 0.0f}},
        {12.0f, 2.0f, false, true, {-3.0f, 0.0f, 0.0f}},
        {12.0f, 3.0f, false, false, {}},
        {1.0f, -1.0f, true, false, {}},
    };
    SweepWorld world;
    for (const auto& c : cases)
    {
        // The carrier is given the world only after the pickup, so the sweeps are met by the drop
        // alone.
        ASSERT_TRUE(m_Carrier.PickupBody(&m_Body)) << c.ahead << " " << c.aside;
        EndEvents(m_Carrier);
        world.trace.ahead = c.ahead;
        world.trace.aside = c.aside;
        m_Carrier.GetModelNode().m_World = &world;
        const Vector3 at = m_Carrier.GetModelNode().m_Position;
        ASSERT_TRUE(m_Carrier.DropBody(c.fast));
        // The world is needed only while DropBody decides on the step. It is taken away again at
        // once, so no failed check can leave the node pointing at a local.
        m_Carrier.GetModelNode().m_World = nullptr;
        EXPECT_EQ(m_Carrier.HasFlag2(BaseActor::F2_BLENDTRANSFORM), c.steps) << c.ahead << " " << c.aside;
        if (c.steps)
        {
            // The target is compared with the starting place plus the expected offset; the length
            // of the difference allows for rounding on all three axes together.
            const Vector3 d = m_Carrier.m_BlendTarget - (at + c.offset);
            EXPECT_LT(d.GetLength(), 1e-4f) << c.ahead << " " << c.aside;
            EXPECT_FLOAT_EQ(m_Carrier.m_BlendSpeed, 1.0f);
        }
        // The step back is cut short and the drop event played out, so each round ends with empty
        // hands whether or not there was a step.
        m_Carrier.CancelBlendTransform(false);
        EndEvents(m_Carrier);
        ASSERT_EQ(m_Carrier.m_PickupBody, nullptr);
        // The flag belongs to one drop and is cleared, so that no later round can inherit it.
        m_Carrier.SetFlag2(BaseActor::F2_DROPFAST, false);
    }
}

// The level's world after a pickup wakes the physics round the body, and a drop made on a
// travelling lift has the lift collect its riders again.
class WakeWorld : public SimpleWorld
{
public:
    struct Trace : ITraceCollision
    {
        // Finds nothing but counts the search, which is enough to show that the lift looked for
        // its riders.
        int32_t CollectNodes(const Box3&, QTreeData**, int32_t, int32_t, int32_t, const TraceFilter*) override
        {
            ++collects;
            return 0;
        }
        int32_t collects = 0;
    } trace;
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    // Keeps the arguments of the latest query and counts the calls, so the test can check both
    // that the world was asked and for which box.
    void QueryBox(const Box3& box, uint32_t kinds, uint32_t templates) override
    {
        ++queries;
        last = box;
        lastKinds = kinds;
        lastTemplates = templates;
    }
    int32_t queries = 0;
    Box3 last;
    uint32_t lastKinds = 0, lastTemplates = 0;
};

TEST_F(Carrying, APickupWakesTheWorldRoundTheBodyAndADropOnALiftCollectsItsRiders)
{
    WakeWorld world;
    // The world is given to the level and not to the actors' nodes, so the pickup is still
    // immediate, without a walk-up.
    m_Level.m_World = &world;
    auto* lift = new BaseLift();
    lift->m_Level = &m_Level;
    // Only a moving lift has riders to collect again, so the state is set by hand.
    lift->m_State = BaseLift::STATE_MOVING;
    // The lift goes into the level's list and is given up through ReleaseDoorsAndLifts at the end,
    // which is why the test has no delete for it.
    m_Level.m_Lifts.Add(lift);
    // The box has different sizes on its axes, so a query made with another box would not match
    // the two corners checked below.
    m_Body.GetModelNode().m_WorldBox = Box3(Vector3(-1.0f, 0.0f, -2.0f), Vector3(1.0f, 3.0f, 2.0f));

    for (bool onLift : {false, true})
    {
        SCOPED_TRACE(onLift ? "on a lift" : "on the ground");
        world.queries = 0;
        ASSERT_TRUE(m_Carrier.PickupBody(&m_Body));
        EXPECT_EQ(world.queries, 1);
        EXPECT_EQ(world.last.min.z, -2.0f);
        EXPECT_EQ(world.last.max.y, 3.0f);
        EXPECT_EQ(world.lastKinds, 0x5607Fu);
        EXPECT_EQ(world.lastTemplates, 0xFFFFFFFFu); // every physics template
        EndEvents(m_Carrier);
        m_Carrier.SetFlag(BaseActor::F_ONLIFT, onLift);
        // The count runs on over both rounds, so the difference is taken; the number of queries is
        // reset for each round instead.
        const int32_t before = world.trace.collects;
        ASSERT_TRUE(m_Carrier.DropBody(true));
        EndEvents(m_Carrier);
        ASSERT_EQ(m_Carrier.m_PickupBody, nullptr);
        // The flag on the carrier decides: the same drop with the same moving lift in the level
        // collects nothing when he stands on the ground.
        EXPECT_EQ(world.trace.collects - before, onLift ? 1 : 0);
        m_Body.SetFlag(BaseActor::F_DOWN | BaseActor::F_DISABLED, true);
        m_Body.SetFlag(BaseActor::F_FALLING, false);
    }
    m_Carrier.SetFlag(BaseActor::F_ONLIFT, false);
    // The lift is released before the world, a local, is taken from the level.
    m_Level.ReleaseDoorsAndLifts();
    m_Level.m_World = nullptr;
}

// One crate in the world.
class CrateWorld : public SimpleWorld
{
public:
    // Object 1 is the only one with a model; other ids get null.
    const char* GetObjectModelName(WorldObject o) override { return o == 1 ? "models\\crate.vmf" : nullptr; }
    void GetObjectMatrix(WorldObject, Matrix4& out) override { out = Matrix4::IDENTITY; }
};

TEST_F(Carrying, ABodyGoesIntoAHidingPlace)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    objwriters::BodyHideDesc crate = objwriters::DemoCrateBodyHide();
    crate.eventName = "Idle1";
    objwriters::AddBodyHideBlock(root, crate);
    // The second template copies the first and differs in name, id and event. Its event is one the
    // figure's machines do not have, for the refusal at the end.
    objwriters::BodyHideDesc other = crate;
    other.name = "barrel";
    other.eventName = "NoSuchEvent";
    other.templateId = "BARL";
    objwriters::AddBodyHideBlock(root, other);
    AddFile("hides.veskvs", objwriters::VScriptImage(root));
    ASSERT_TRUE(BaseBodyHide::LoadTemplates("hides.veskvs"));
    CrateWorld world;
    BaseBodyHide hide, missing;
    ASSERT_TRUE(hide.InitFromWorldObject(&m_Level, &world, 1, 0));
    // Both places use the same crate in the world; this one names its template by the id "BARL"
    // and so gets the unknown event.
    ASSERT_TRUE(missing.InitFromWorldObject(&m_Level, &world, 1, StringToFourCC("BARL")));

    ASSERT_TRUE(m_Carrier.PickupBody(&m_Body));
    EndEvents(m_Carrier);
    EXPECT_FALSE(m_Carrier.HideCarriedBody(nullptr));
    // The count so far includes the pickup's message. It must not have changed after the hiding,
    // though an ordinary drop would add one.
    const int bodyMessages = Posted(113);

    // The place's event, looked up in both machines and fired in both; the place is in use.
    ASSERT_TRUE(m_Carrier.HideCarriedBody(&hide));
    EXPECT_TRUE(m_Carrier.HasFlag2(BaseActor::F2_HIDEBODY));
    // While the event plays, the carrier is tied to the place and the place is marked as in use,
    // so both have to be let go at the end.
    EXPECT_EQ(m_Carrier.m_BusyObject, static_cast<ObjectClass*>(&hide));
    EXPECT_NE(hide.GetFlags() & BaseBodyHide::BODYHIDE_INUSE, 0u);
    // The drop's end puts the body in: frozen and hidden, the AI not told of a dropped body.
    EndEvents(m_Carrier);
    EXPECT_EQ(m_Carrier.m_PickupBody, nullptr);
    EXPECT_EQ(hide.GetHiddenBody(), &m_Body);
    // The place is free of its carrier again but now holds the body, so the two facts are checked
    // separately.
    EXPECT_EQ(hide.GetFlags() & BaseBodyHide::BODYHIDE_INUSE, 0u);
    EXPECT_NE(m_Body.GetModelNode().m_INodeFlags & INode::HIDDEN, 0u);
    EXPECT_EQ(m_Body.m_Ragdoll, nullptr);
    EXPECT_FALSE(m_Carrier.HasFlag2(BaseActor::F2_HIDEBODY));
    EXPECT_EQ(Posted(113), bodyMessages);

    // A place whose event the machines do not know is refused with the warning.
    BaseCombatActor second;
    ASSERT_TRUE(second.Initialize(nullptr, nullptr, &m_Template));
    BaseCombatActor lying;
    ASSERT_TRUE(lying.Initialize(nullptr, nullptr, &m_Template));
    ASSERT_TRUE(second.PickupBody(&lying));
    EndEvents(second);
    test::LogLines log;
    EXPECT_FALSE(second.HideCarriedBody(&missing));
    EXPECT_TRUE(log.Contains("WARNING: Failed to find actor event <NoSuchEvent>.."));
    // A refused hide must leave the body with its carrier, not drop it.
    EXPECT_EQ(second.m_PickupBody, &lying);
    // The two are locals and lying is destroyed first, so the links between them are cut by hand.
    second.m_PickupBody = nullptr;
    lying.m_BusyObject = nullptr;
    // The templates are held by the class and not by this test, so they are released here to keep
    // them from later tests.
    BaseBodyHide::ReleaseTemplates();
}

} // namespace
} // namespace Vesk::kavrel
