// Effects and the world's areas: ambients of a room as the listener goes from room to room,
// effects heard only in their room, pause-all, synchronised loops sharing a clock, and obstacle
// paths through a small world of two rooms joined by a door.
#include "Client/tests/SoundEffectsFixture.h"
#include "World/INode.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"
#include "World/SimpleWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace Vesk
{
namespace
{

using test::LogCapture;
using test::SoundEffects;

constexpr AreaHandle WEST = 1; // x below 0
constexpr AreaHandle EAST = 2; // x from 0 to 100
constexpr float WEST_MASK = 1, EAST_MASK = 2;

// Two rooms side by side above the floor y = 0, and the outdoors beyond x = 100. The wall between
// them has a door at the origin; closed, the way goes round through a passage at (0, 0, 40).
class TwoRooms : public SimpleWorld, public ITraceCollision
{
public:
    AreaHandle GetNodeArea(INode* node) override { return GetPointArea(node->GetWorldPosition()); }
    AreaHandle GetPointArea(const Vector3& p) override
    {
        if (p.y < 0.0f || p.x >= 100.0f)
            return AREA_OUTSIDE;
        return p.x < 0.0f ? WEST : EAST;
    }
    uint32_t GetAreaWordB(AreaHandle area) override
    {
        return area == WEST ? uint32_t(WEST_MASK) : area == EAST ? uint32_t(EAST_MASK) : 0u;
    }
    bool IsPointInArea(AreaHandle area, const Vector3& p) override { return GetPointArea(p) == area; }
    ITraceCollision* GetTraceContext(uint32_t slot) override { return slot == 0 ? this : nullptr; }

    float GetAreaPathDistance(const Vector3* from, const Vector3* to, float maxDistance,
                              PortalPassCallback callback, AreaHandle fromHint, AreaHandle toHint,
                              Vector3* entry) override
    {
        maxima.push_back(maxDistance);
        hints.push_back({fromHint, toHint});
        const Vector3 portal = doorOpen ? Vector3(0.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 40.0f);
        *entry = portal;
        // The step from the source to the portal, taken from a budget at half the rate.
        budget = 30.0f;
        passed = callback(from, &portal, 0, 0.5f, &budget);
        const float length = (*from - portal).GetLength() + (portal - *to).GetLength();
        return std::min(length, maxDistance);
    }

    bool doorOpen = true;
    float budget = 0.0f;
    uint8_t passed = 0;
    std::vector<float> maxima;
    std::vector<std::pair<AreaHandle, AreaHandle>> hints;
};

class SoundAreas : public SoundEffects
{
protected:
    void SetUp() override
    {
        SoundEffects::SetUp();
        manager->SetWorld(&world);
    }
    void TearDown() override
    {
        manager->StopAllEffects();
        manager->SetWorld(nullptr);
        SoundEffects::TearDown();
    }
    // Frames until the given seconds have passed.
    void Run(float seconds, float dt = 0.05f)
    {
        for (int i = 0, n = int(std::lround(seconds / dt)); i < n; ++i)
            Frame(dt);
    }

    TwoRooms world;
};

TEST_F(SoundAreas, RoomAmbientsFollowTheListenersRoom)
{
    ListenerRoom(EAST);
    Frame();
    const Vector3 east(50.0f, 1.0f, 0.0f), west(-50.0f, 1.0f, 0.0f);
    const SoundEffectHandle here = manager->PlayEffect(Id("Room"), &east);
    const SoundEffectHandle there = manager->PlayEffect(Id("Room"), &west);
    Run(1.0f);
    EXPECT_NEAR(FadeOf(here), 0.5f, 0.03f); // in the listener's room: in over 2.0 s
    EXPECT_EQ(SoundOf(there), nullptr);     // elsewhere: silent
    EXPECT_EQ(manager->GetNumEffects(), 2);

    ListenerRoom(WEST);
    Run(0.25f);
    EXPECT_NEAR(FadeOf(there), 0.5f, 0.03f); // entered: in over 0.5 s
    const float leaving = FadeOf(here);      // left: out over 2.0 s from where it was
    EXPECT_LT(leaving, 0.55f);
    EXPECT_GT(leaving, 0.35f);
    Run(2.0f);
    EXPECT_EQ(SoundOf(here), nullptr); // faded out: its sound stopped, the effect stays
    EXPECT_TRUE(manager->IsEffectValid(here));

    // Back again while the one just left still fades out: it turns round.
    ListenerRoom(EAST);
    Run(0.1f);
    ListenerRoom(WEST);
    Run(0.1f);
    EXPECT_GT(FadeOf(there), 0.9f);

    // The level fades every room ambient out at once.
    manager->FadeAllAmbientSounds(0.5f);
    Run(0.25f);
    EXPECT_NEAR(FadeOf(there), 0.5f, 0.03f);
    Run(0.5f);
    EXPECT_EQ(SoundOf(there), nullptr);
}

TEST_F(SoundAreas, OutdoorAmbientsPlayOnlyInTheirActiveArea)
{
    struct Case
    {
        int32_t active;
        AreaHandle listener;
        bool heard;
    } cases[] = {{7, AREA_OUTSIDE, true}, {8, AREA_OUTSIDE, false}, {7, EAST, false}};
    const Vector3 outdoors(500.0f, 1.0f, 0.0f);
    for (const Case& c : cases)
    {
        ListenerRoom(WEST);
        Frame();
        manager->SetStartArea(7);
        manager->SetActiveArea(c.active);
        const SoundEffectHandle h = manager->PlayEffect(Id("Room"), &outdoors);
        ListenerRoom(c.listener);
        Run(0.5f);
        EXPECT_EQ(SoundOf(h) != nullptr, c.heard) << c.active << " " << c.listener;
        manager->StopEffect(h);
        Frame();
    }
}

TEST_F(SoundAreas, AFullListOfMixingRoomAmbientsRefusesOnlyTheUpdate)
{
    ListenerRoom(EAST);
    Frame();
    LogCapture log;
    const Vector3 east(50.0f, 1.0f, 0.0f);
    for (int i = 0; i <= SoundManager::MAX_ROOM_AMBIENT; ++i)
        ASSERT_NE(manager->PlayEffect(Id("RoomMix"), &east), SOUND_EFFECT_NONE);
    Frame();
    EXPECT_TRUE(log.Has("WARNING: 32 mixing room ambients play already, \"RoomMix\" is not updated"));
    EXPECT_EQ(manager->GetNumEffects(), SoundManager::MAX_ROOM_AMBIENT + 1);
    manager->StopAllEffects();
    EXPECT_EQ(manager->GetNumEffects(), 0);
    // Freed ones leave the list: the next play is updated again.
    LogCapture after;
    manager->PlayEffect(Id("RoomMix"), &east);
    Frame();
    EXPECT_FALSE(after.Has("not updated"));
}

// A mixing room ambient that stops leaves the per-pass update; the others of its room stay in it
// and go on to their next files.
TEST_F(SoundAreas, AStoppedMixingAmbientLeavesTheUpdateOfTheOthers)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* e = root.NewBlock("channel", "weapon")->NewBlock("effect", "RoomSeq");
    e->NewKey("audio")->AddString("long.wav");
    e->NewKey("audio")->AddString("loop.wav");
    for (const char* flag : {"Ambient", "UseRoom", "mixSounds", "Order"})
        e->NewKey(flag)->AddBool(true);
    e->NewKey("mixDuration")->AddFloat(0.5f);
    ASSERT_EQ(manager->LoadSoundFXPreset(WriteScript("seq.veskvs", root).c_str(), S_GameSoundChannel), 1);
    const SoundEffectId id = manager->FindEffect("RoomSeq", 2, 1);
    ListenerRoom(EAST);
    Frame();
    const Vector3 east(50.0f, 1.0f, 0.0f);
    const SoundEffectHandle first = manager->PlayEffect(id, &east);
    const SoundEffectHandle second = manager->PlayEffect(id, &east);
    Frame();
    const int32_t was = manager->Resolve(second)->CurrentSound;
    manager->StopEffect(first);
    Run(1.0f); // past the mix point of its one-second file
    EXPECT_NE(manager->Resolve(second)->CurrentSound, was);
}

TEST_F(SoundAreas, AnEffectOfARoomFadesOutWhenTheListenerLeavesAndComesBack)
{
    ListenerRoom(EAST);
    MoveListener(10.0f);
    Frame();
    const Vector3 at(20.0f, 1.0f, 0.0f);
    const SoundEffectHandle h = manager->PlayEffect(Id("Guard"), &at);
    Frame();
    ASSERT_NE(SoundOf(h), nullptr);
    ListenerRoom(WEST);
    Run(0.5f);
    EXPECT_NEAR(manager->Resolve(h)->FadeFactor, 0.5f, 0.06f); // out over 1.0 s
    EXPECT_NE(SoundOf(h), nullptr);
    Run(0.6f);
    EXPECT_EQ(SoundOf(h), nullptr); // then suspended
    EXPECT_TRUE(manager->IsEffectValid(h));
    ListenerRoom(EAST);
    Run(0.5f);
    ASSERT_NE(SoundOf(h), nullptr);
    EXPECT_NEAR(FadeOf(h), 0.5f, 0.06f); // in over 1.0 s

    // Played in the other room it starts suspended, unheard.
    const Vector3 inWest(-5.0f, 1.0f, 0.0f);
    const SoundEffectHandle west = manager->PlayEffect(Id("Guard"), &inWest);
    Frame();
    EXPECT_EQ(SoundOf(west), nullptr);
    EXPECT_EQ(manager->Resolve(west)->IsWaiting, 1);
}

// A paused effect waits out every room change; resumed, it is heard only where a play would be:
// an ambient of the room entered comes in softly, an effect of the room left waits suspended, and
// an effect behind the walls looks for its way again.
TEST_F(SoundAreas, PausedEffectsResumeForTheRoomTheListenerIsIn)
{
    ListenerRoom(EAST);
    MoveListener(10.0f);
    Frame();
    const Vector3 west(-50.0f, 1.0f, 0.0f), inEast(20.0f, 1.0f, 0.0f);
    const SoundEffectHandle ambient = manager->PlayEffect(Id("Room"), &west);
    const SoundEffectHandle guard = manager->PlayEffect(Id("Guard"), &inEast);
    const SoundEffectHandle behind = manager->PlayEffect(Id("Behind"), &inEast);
    Frame();
    ASSERT_EQ(SoundOf(ambient), nullptr);
    ASSERT_NE(SoundOf(guard), nullptr);
    for (SoundEffectHandle h : {ambient, guard, behind})
        manager->PauseEffect(h);
    Frame();
    ListenerRoom(WEST);
    MoveListener(-10.0f);
    Run(0.5f);
    EXPECT_EQ(SoundOf(ambient), nullptr); // not started in the room entered while paused

    world.hints.clear();
    for (SoundEffectHandle h : {ambient, guard, behind})
        manager->ResumeEffect(h);
    Run(0.5f);
    EXPECT_NEAR(FadeOf(ambient), 0.25f, 0.05f); // in over 2.0 s
    EXPECT_EQ(SoundOf(guard), nullptr);
    EXPECT_EQ(manager->Resolve(guard)->IsWaiting, 1);
    EXPECT_FALSE(world.hints.empty()); // the way from the east room to the listener's, asked again
    ASSERT_NE(SoundOf(behind), nullptr);
    EXPECT_EQ(SoundOf(behind)->m_PathFlag, 1);

    ListenerRoom(EAST);
    MoveListener(10.0f);
    Run(0.5f);
    ASSERT_NE(SoundOf(guard), nullptr);
    EXPECT_NEAR(FadeOf(guard), 0.5f, 0.06f); // back in its room: in over 1.0 s
}

// A root node's place.
void Place(INode& node, const Vector3& p)
{
    node.m_Position = p;
    node.UpdateLocalTransform();
}

float HalfWay(SoundEffectHandle, uint32_t)
{
    return 0.5f;
}

TEST_F(SoundAreas, PauseAllTwiceThenOneResumeAll)
{
    const Vector3 at(0.0f, 0.0f, 5.0f);
    const SoundEffectHandle voice = manager->PlayEffect(Id("Long"), &at);
    const SoundEffectHandle loop = manager->PlayEffect(Id("Loop"), &at);
    Run(0.5f);
    manager->PauseAll();
    manager->PauseAll();
    Run(1.0f);
    // Silent, kept, and where they were.
    EXPECT_FALSE(SoundOf(voice)->IsPlaying());
    EXPECT_FALSE(SoundOf(loop)->IsPlaying());
    EXPECT_TRUE(manager->IsEffectValid(voice));
    const size_t from = out->GetCaptured().size();
    Frame();
    EXPECT_EQ(Peak(Channel(0), from / out->GetChannels()), 0.0f);
    manager->ResumeAll();
    Frame();
    EXPECT_TRUE(SoundOf(voice)->IsPlaying());
    EXPECT_TRUE(SoundOf(loop)->IsPlaying());
    EXPECT_NEAR(manager->GetEffectPlayPosition(voice), 0.55f, 0.1f);
    Run(1.0f);
    EXPECT_TRUE(SoundOf(loop)->IsPlaying()); // a loop still loops
    // A second resume-all finds nothing paused.
    manager->ResumeAll();
    Frame();
    EXPECT_NEAR(manager->GetEffectPlayPosition(voice), 1.6f, 0.1f);

    // Positions sync to the callback of an effect that has one.
    SoundPlayParams params;
    params.PositionCallback = &HalfWay;
    const SoundEffectHandle synced = manager->PlayEffectEx(Id("Long"), &at, params);
    Run(0.5f);
    EXPECT_NEAR(manager->GetEffectPlayPosition(synced), 2.0f, 0.1f); // started at half its 3 s
    manager->SyncEffectPositions();
    Frame();
    EXPECT_NEAR(manager->GetEffectPlayPosition(synced), 1.5f, 0.06f);
    EXPECT_GT(manager->GetEffectPlayPosition(voice), 1.6f); // no callback: left alone
}

float g_Now = 10.0f;
float Now()
{
    return g_Now;
}

TEST_F(SoundAreas, SynchronisedLoopsShareAClock)
{
    SoundManager::SetClock(&Now);
    struct Case
    {
        uint32_t flags;
        float back; // where the loop is when heard again
    } cases[] = {
        {SOUNDEFF_LOOPED | SOUNDEFF_SYNCHRO, 1.0f}, // 0.5 s in, away 3.5 s: (0.5 + 3.5) mod 3
        {SOUNDEFF_LOOPED, 0.0f},                    // a loop of its own starts again
    };
    for (const Case& c : cases)
    {
        SM_SoundEffectDesc desc;
        const char* name = "long.wav";
        desc.SetAudioFiles(&name, 1);
        desc.Flags = c.flags;
        desc.MaxDistance = 50.0f;
        desc.Finish();
        MoveListener(0.0f);
        const Vector3 at(0.0f, 0.0f, 5.0f);
        const SoundEffectHandle h = manager->PlayDesc(&desc, &at, SoundPlayParams{});
        for (int i = 0; i < 10; ++i, g_Now += 0.05f)
            Frame();
        EXPECT_NEAR(manager->GetEffectPlayPosition(h), 0.5f, 0.06f);
        MoveListener(-100.0f);
        for (int i = 0; i < 70; ++i, g_Now += 0.05f)
            Frame();
        MoveListener(0.0f);
        Frame(0.01f);
        EXPECT_NEAR(manager->GetEffectPlayPosition(h), c.back, 0.08f) << c.flags;
        if ((c.flags & SOUNDEFF_SYNCHRO) != 0)
        {
            // A second play of the file joins the clock of the one heard.
            const SoundEffectHandle joined = manager->PlayDesc(&desc, &at, SoundPlayParams{});
            Frame();
            EXPECT_NEAR(manager->GetEffectPlayPosition(joined), manager->GetEffectPlayPosition(h), 0.02f);
        }
        manager->StopAllEffects();
    }
    SoundManager::SetClock(nullptr);
}

TEST_F(SoundAreas, ObstaclePathsThroughTheDoor)
{
    ListenerRoom(WEST);
    MoveListener(-10.0f);
    Frame();
    // Same room: no query, no occlusion.
    const Vector3 near(-20.0f, 1.0f, 0.0f);
    const SoundEffectHandle same = manager->PlayEffect(Id("Behind"), &near);
    // Just below the floor of the listener's room: counts as in it.
    const Vector3 floor(-20.0f, -0.5f, 0.0f);
    const SoundEffectHandle under = manager->PlayEffect(Id("Behind"), &floor);
    Run(0.2f);
    EXPECT_TRUE(world.maxima.empty());
    EXPECT_EQ(SoundOf(same)->m_PathFlag, 0);
    EXPECT_EQ(SoundOf(under)->m_PathFlag, 0);
    EXPECT_EQ(SoundOf(same)->m_PathLength, 0.0f);

    // Behind the open door: the way through it is 20, 10 more than the door is from the listener.
    const Vector3 east(10.0f, 1.0f, 0.0f);
    const SoundEffectHandle h = manager->PlayEffect(Id("Behind"), &east);
    Run(0.2f);
    ASSERT_EQ(world.hints.size(), 2u); // at its start, and at the synchronisation after its sound began
    EXPECT_EQ(world.hints[0], std::make_pair(EAST, WEST));
    EXPECT_FLOAT_EQ(world.maxima[0], 100.0f);
    ISound* s = SoundOf(h);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->m_PathLength, std::sqrt(101.0f) + 10.0f - 10.0f, 0.01f);
    EXPECT_EQ(s->m_PathFlag, 1);
    EXPECT_FLOAT_EQ(s->m_PathPoint[2], 0.0f);
    EXPECT_EQ(world.passed, 1);
    EXPECT_NEAR(world.budget, (30.0f - std::sqrt(101.0f)) * 0.5f, 1e-4f);

    // The door closes: at the next synchronisation the path grows, and the sound's extra distance
    // rises by 200 units a second until it reaches it.
    world.doorOpen = false;
    manager->InvalidateObstacles();
    const float before = s->m_PathLength;
    Frame();
    const float first = s->m_PathLength;
    EXPECT_NEAR(first - before, 10.0f, 0.01f);
    EXPECT_NEAR(s->m_PathPoint[2], 10.0f, 0.01f); // the point glides toward the new way as fast
    Frame();
    EXPECT_NEAR(s->m_PathLength - first, 10.0f, 0.01f);
    Run(0.5f);
    const Vector3 round(0.0f, 0.0f, 40.0f), listener(-10.0f, 0.0f, 0.0f);
    const float extra =
        (east - round).GetLength() + (round - listener).GetLength() - (round - listener).GetLength();
    EXPECT_NEAR(s->m_PathLength, extra, 0.01f);
    EXPECT_NEAR(s->m_PathPoint[2], 40.0f, 0.01f);

    // Farther than the reach along the way: asked again with room for the last stretch.
    world.maxima.clear();
    const Vector3 far(60.0f, 1.0f, 0.0f);
    const SoundEffectHandle cut = manager->PlayEffect(Id("Behind"), &far);
    Frame();
    ASSERT_EQ(world.maxima.size(), 2u);
    EXPECT_FLOAT_EQ(world.maxima[0], 100.0f);
    EXPECT_NEAR(world.maxima[1], 100.0f + (round - listener).GetLength(), 0.01f);
    EXPECT_NEAR(manager->Resolve(cut)->PathExtra, (far - round).GetLength(), 0.01f);
}

// Resume-all asks the way through the rooms for an effect heard around the walls, and only for it.
TEST_F(SoundAreas, ResumeAllFindsTheWayOnlyForObstacleEffects)
{
    ListenerRoom(WEST);
    MoveListener(-10.0f);
    Frame();
    const Vector3 east(10.0f, 1.0f, 0.0f);
    const SoundEffectHandle plain = manager->PlayEffect(Id("Loop"), &east);
    const SoundEffectHandle behind = manager->PlayEffect(Id("Behind"), &east);
    Run(0.5f);
    manager->PauseAll();
    world.hints.clear();
    manager->ResumeAll();
    Frame();
    ASSERT_TRUE(SoundOf(plain)->IsPlaying());
    ASSERT_TRUE(SoundOf(behind)->IsPlaying());
    EXPECT_EQ(world.hints.size(), 1u); // the obstacle effect's, at the resumption
    EXPECT_EQ(SoundOf(plain)->m_PathFlag, 0);
    EXPECT_EQ(SoundOf(behind)->m_PathFlag, 1);
}

TEST_F(SoundAreas, EffectsFollowTheirNodeUntilItIsDestroyed)
{
    auto node = std::make_unique<INode>();
    Place(*node, Vector3(0.0f, 0.0f, 5.0f));
    const SoundEffectHandle h = manager->PlayEffectOnNode(Id("Loop"), node.get(), nullptr, SoundPlayParams{});
    const SoundEffectHandle late = manager->PlayEffectOnNodeAt(Id("Long"), node.get(), 2.5f);
    const SoundEffectHandle soft = manager->PlayEffectFadeIn(Id("Loop"), node.get(), 1.0f);
    EXPECT_EQ(manager->GetEffectNode(h), node.get());
    Frame();
    EXPECT_NEAR(manager->GetEffectPlayPosition(late), 2.55f, 0.06f);
    EXPECT_TRUE(manager->IsEffectOwnedBy(soft, 0)); // a fade-in play names no effect as its owner
    Run(0.45f);
    EXPECT_NEAR(manager->Resolve(soft)->FadeFactor, 0.5f, 0.06f);

    Place(*node, Vector3(0.0f, 0.0f, 20.0f));
    Frame();
    Vector3 at;
    ASSERT_TRUE(manager->GetEffectPosition(h, &at));
    EXPECT_FLOAT_EQ(at.z, 20.0f);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    SoundOf(h)->GetPosition(&x, &y, &z);
    EXPECT_FLOAT_EQ(z, 20.0f);

    // Destroyed: the effects stay where the node was last, and end as they would.
    node.reset();
    EXPECT_EQ(manager->GetEffectNode(h), nullptr);
    Frame();
    ASSERT_TRUE(manager->GetEffectPosition(h, &at));
    EXPECT_FLOAT_EQ(at.z, 20.0f);
    EXPECT_TRUE(manager->IsEffectValid(h));
    manager->StopEffect(h);
    Run(0.6f);
    EXPECT_FALSE(manager->IsEffectValid(h));
    EXPECT_FALSE(manager->IsEffectValid(late)); // its last half second played out

    // A node that outlives its effect keeps no listener of it: destroying it later leaves the
    // next effect in that record alone.
    auto kept = std::make_unique<INode>();
    const SoundEffectHandle brief =
        manager->PlayEffectOnNode(Id("Shot"), kept.get(), nullptr, SoundPlayParams{});
    Run(0.3f);
    EXPECT_FALSE(manager->IsEffectValid(brief));
    INode other;
    const SoundEffectHandle next = manager->PlayEffectOnNode(Id("Loop"), &other, nullptr, SoundPlayParams{});
    ASSERT_EQ(next & 0xFFFF, brief & 0xFFFF);
    kept.reset();
    EXPECT_EQ(manager->GetEffectNode(next), &other);
    manager->StopEffect(next);
    Frame();
}

} // namespace
} // namespace Vesk
