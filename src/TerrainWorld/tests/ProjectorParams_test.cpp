// Projectors changed and read through the world interface (camera, texture, colour, flicker,
// on/off, video), and what a projector reaches: the rooms it shines into besides its own, the
// world models it lights and the nodes inside its view, and the projectors the cull files from
// the rooms it walks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/LogLines.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "World/VmfNode.h"

namespace Vesk::test
{
namespace
{

using P = WorldProjectorParams;

// The tests drive a projector through the world's params calls and then read its own fields. Mask
// in the params picks the groups that count. ListsProjector looks from a room to the projectors
// filed in it, Lights from a projector to the models it collected, so both directions of the
// bookkeeping can be checked.
class ProjectorParamsTest : public BrushWorldTest
{
protected:
    // Two rooms (hall 0..10 in z, cellar 10..20) joined by the door at z = 10 (x 4..6, y 0..3);
    // the hall sees the cellar.
    void Load(const std::vector<BrushDesc>& brushes = {})
    {
        // The hall is described here, not taken from LoadRooms' default, so that its visible list
        // can name room 1, the cellar. Without that entry a projector in the hall gets no extra
        // room, as a later test shows.
        RoomDesc hall = BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10});
        hall.visibleRooms = {1};
        ASSERT_TRUE(LoadRooms(BrushesPayload(brushes), hall));
    }
    VisibleArea& Hall() { return m_World->m_VisAreas[0]; }
    VisibleArea& Cellar() { return m_World->m_VisAreas[1]; }
    // The handle's result is dereferenced unchecked, so pass only handles of live projectors.
    ProjectorLight& Get(WorldHandle h) { return *m_World->m_ProjectorHandles.Get(h); }
    // A projector in the hall, before the door, looking through it into the cellar.
    WorldHandle AtTheDoor(const char* name = "lamp", uint32_t flags = 0)
    {
        // The flags go in before Aim, because Aim's camera change is what works out the rooms the
        // projector shines into; F_STATIC set afterwards would come too late for that. From z = 8
        // with a range of 8 the beam ends at z = 16, well past the door at z = 10.
        const WorldHandle h = m_World->CreateProjector(name);
        Get(h).m_Flags |= flags;
        Aim(h, {5, 2, 8}, {0, 0, 1}, 8.0f);
        return h;
    }
    // All six groups go in one call, so the camera is never placed from half of them. The target
    // ends up at position + direction * range: (5, 2, 8) + 8 * (0, 0, 1) = (5, 2, 16). Fov is
    // given in degrees, while the camera keeps radians.
    void Aim(WorldHandle h, const Vector3& at, const Vector3& direction, float range)
    {
        P p;
        p.Mask = P::PRJ_POSITION | P::PRJ_DIRECTION | P::PRJ_FOV | P::PRJ_NEAR | P::PRJ_RANGE | P::PRJ_ASPECT;
        p.Position = at;
        p.Direction = direction;
        p.Fov = 60.0f;
        p.Near = 0.1f;
        p.Range = range;
        p.Aspect = 1.0f;
        m_World->SetProjectorParams(h, &p);
    }
    static bool ListsProjector(const VisibleArea& room, const ProjectorLight& p)
    {
        // Each entry is the link part of a RoomLink, which points back to its projector. Only
        // addresses are compared and nothing is read from p, which is why a test can still ask
        // about a projector it has just deleted.
        for (ListStruct* l = room.m_Lists[VisibleArea::LIST_PROJECTORS].BeginIt; l != nullptr; l = l->NextIt)
            if (static_cast<ProjectorLight::RoomLink*>(l)->Projector == &p)
                return true;
        return false;
    }
    static bool Lights(const ProjectorLight& p, const TWorldModel* m)
    {
        for (const TWorldModel* r : p.m_Recievers)
            if (r == m)
                return true;
        return false;
    }
};

TEST_F(ProjectorParamsTest, EachCameraGroupIsSetAndReadBack)
{
    Load();
    const WorldHandle h = m_World->CreateProjector("lamp");
    // Each case checks twice: check looks at the params read back, camera at the projector's
    // camera itself. A set and a get that were wrong in ways that cancel out would pass the first
    // and fail the second.
    struct Case
    {
        uint32_t mask;
        void (*fill)(P&);
        bool (*check)(const P&);
        bool (*camera)(const Camera&);
    };
    // The cases run in order on one projector and their effects add up. The position case keeps
    // the old target and so recomputes the distance to it; that is why the direction case compares
    // with m_TargetDistance and not with the 12 set by the range case. Only the field of view
    // needs a tolerance, as it is converted between degrees and radians.
    const Case cases[] = {
        {P::PRJ_ASPECT, [](P& p) { p.Aspect = 1.5f; }, [](const P& p) { return p.Aspect == 1.5f; },
         [](const Camera& c) { return c.m_Aspect == 1.5f; }},
        {P::PRJ_FOV, [](P& p) { p.Fov = 90.0f; }, [](const P& p) { return std::fabs(p.Fov - 90.0f) < 1e-4f; },
         [](const Camera& c) { return std::fabs(c.m_Fov - 1.5707963f) < 1e-6f; }},
        {P::PRJ_ROTATION, [](P& p) { p.Rotation = 0.25f; }, [](const P& p) { return p.Rotation == 0.25f; },
         [](const Camera& c) { return c.m_Angles.x == 0.0f && c.m_Angles.y == 0.0f && c.m_Angles.z == 0.25f; }},
        {P::PRJ_NEAR, [](P& p) { p.Near = 0.5f; }, [](const P& p) { return p.Near == 0.5f; },
         [](const Camera& c) { return c.m_Near == 0.5f; }},
        {P::PRJ_RANGE, [](P& p) { p.Range = 12.0f; }, [](const P& p) { return p.Range == 12.0f; },
         [](const Camera& c) { return c.m_Far == 12.0f && c.m_TargetDistance == 12.0f; }},
        // Anything but 1 is an orthographic projection, read back as 0.
        {P::PRJ_PERSPECTIVE, [](P& p) { p.Perspective = 7; }, [](const P& p) { return p.Perspective == 0u; },
         [](const Camera& c) { return c.m_ProjectionMode == 0u; }},
        {P::PRJ_POSITION, [](P& p) { p.Position = Vector3(2, 1, 3); },
         [](const P& p) { return p.Position.x == 2.0f && p.Position.z == 3.0f; },
         [](const Camera& c) { return c.m_Position.y == 1.0f; }},
        {P::PRJ_DIRECTION, [](P& p) { p.Direction = Vector3(1, 0, 0); },
         [](const P& p) { return p.Direction.x == 1.0f; },
         [](const Camera& c) { return c.m_Direction.x == 1.0f && c.m_Target.x == c.m_Position.x + c.m_TargetDistance; }},
    };
    for (const Case& c : cases)
    {
        P set;
        set.Mask = c.mask;
        c.fill(set);
        m_World->SetProjectorParams(h, &set);
        P got;
        got.Mask = c.mask;
        // Filled with values no case expects, so a check passes only if GetProjectorParams really
        // wrote the field.
        got.Aspect = got.Fov = got.Near = got.Range = got.Rotation = -1.0f;
        got.Perspective = 99;
        m_World->GetProjectorParams(h, &got);
        EXPECT_TRUE(c.check(got)) << "mask 0x" << std::hex << c.mask;
        EXPECT_TRUE(c.camera(Get(h).m_Camera)) << "mask 0x" << std::hex << c.mask;
        EXPECT_FALSE(Get(h).m_Camera.IsViewDirty()) << "the camera is rebuilt";
    }
    // Values of groups left out of the mask change nothing (each case carried the defaults).
    const Camera& c = Get(h).m_Camera;
    // These three come from early cases, and the cases after them passed other values in the same
    // fields with the mask bit clear. m_Far also stays at 12 through the later move, which changes
    // only the distance to the target.
    EXPECT_EQ(c.m_Aspect, 1.5f);
    EXPECT_EQ(c.m_Near, 0.5f);
    EXPECT_EQ(c.m_Far, 12.0f);
}

TEST_F(ProjectorParamsTest, APositionKeepsTheTargetAndMovesTheProjectorBetweenRooms)
{
    Load();
    const WorldHandle h = AtTheDoor();
    ProjectorLight& p = Get(h);
    ASSERT_EQ(p.m_Room, &Hall());
    // Taken by value, since p is the live projector and its camera changes below.
    const Vector3 target = p.m_Camera.m_Target; // (5, 2, 16)
    // Only the position is in the mask. Going from z = 8 to z = 12 with the target held at z = 16
    // shortens the distance from 8 to 4 and leaves the direction at +z.
    P move;
    move.Mask = P::PRJ_POSITION;
    move.Position = Vector3(5, 2, 12);
    m_World->SetProjectorParams(h, &move);
    EXPECT_NEAR(p.m_Camera.m_Direction.z, 1.0f, 1e-6f);
    EXPECT_NEAR(p.m_Camera.m_TargetDistance, (target - move.Position).GetLength(), 1e-5f);
    EXPECT_EQ(p.m_Room, &Cellar());
    EXPECT_TRUE(ListsProjector(Cellar(), p));
    // Fails only when the hall still lists the projector although it has no extra rooms, which
    // would be a link left behind from its former home room.
    EXPECT_FALSE(ListsProjector(Hall(), p) && p.m_NumExVisAreas == 0) << "only as an extra room, if at all";
}

TEST_F(ProjectorParamsTest, TextureColourOnOffAndTheirOrder)
{
    Load();
    const WorldHandle h = m_World->CreateProjector("lamp");
    ProjectorLight& p = Get(h);
    P set;
    // Colour and blink both take their values from Color, so one call cannot serve both. The
    // colour is applied and no blink record is taken.
    set.Mask = P::PRJ_COLOR | P::PRJ_BLINK | P::PRJ_OFF;
    set.Color = {0.25f, 0.5f, 0.75f, 1.0f};
    m_World->SetProjectorParams(h, &set);
    EXPECT_EQ(p.m_Color.y, 0.5f);
    EXPECT_EQ(p.m_Blink, nullptr) << "a colour wins over the blink parameters";
    EXPECT_NE(p.m_Flags & ProjectorLight::F_OFF, 0u);
    // Color still holds its values but its bit is gone from the mask, so the colour set above
    // stays and is read back below. With both switch bits in one call the projector ends up on.
    set.Mask = P::PRJ_OFF | P::PRJ_ON;
    m_World->SetProjectorParams(h, &set);
    EXPECT_EQ(p.m_Flags & ProjectorLight::F_OFF, 0u) << "on comes after off";

    P got;
    got.Mask = P::PRJ_COLOR | P::PRJ_TEXTURE;
    // A made-up non-null pointer that is never followed; it shows that the getter writes null when
    // there is no texture and does not leave the field alone.
    got.ProjectedTexture = reinterpret_cast<Texture*>(uintptr_t(8));
    m_World->GetProjectorParams(h, &got);
    EXPECT_EQ(got.Color.z, 0.75f);
    EXPECT_EQ(got.ProjectedTexture, nullptr);
}

TEST_F(ProjectorParamsTest, BlinkRecordsComeFromThePoolTheLightsShare)
{
    Load();
    const WorldHandle a = m_World->CreateProjector("a");
    const WorldHandle b = m_World->CreateProjector("b");
    // Later counts are compared with this one and not with zero, as the pool also serves the
    // world's lights.
    const uint32_t before = m_World->m_BlinkPool.GetAllocated();
    P blink;
    blink.Mask = P::PRJ_BLINK;
    blink.Color = {0.2f, 0.1f, 0.3f, 0.4f};
    // Sent twice on purpose: the second call has to reuse the record the first one took, so the
    // count rises by one, not two.
    m_World->SetProjectorParams(a, &blink);
    m_World->SetProjectorParams(a, &blink);
    ASSERT_NE(Get(a).m_Blink, nullptr);
    EXPECT_EQ(Get(a).m_Blink->P[3], 0.4f);
    EXPECT_EQ(m_World->m_BlinkPool.GetAllocated(), before + 1) << "one record per projector";

    // With the pool empty the projector stays steady.
    std::vector<TWorldLight::BlinkEffect*> taken;
    // New returns null once nothing is left, which ends the loop with the pool empty. Each record
    // is kept so that it can be handed back.
    while (TWorldLight::BlinkEffect* e = m_World->m_BlinkPool.New())
        taken.push_back(e);
    m_World->SetProjectorParams(b, &blink);
    EXPECT_EQ(Get(b).m_Blink, nullptr);
    // Needed for the checks that follow: with these still out, the count could not fall back to
    // its starting value and b would again find no record.
    for (auto* e : taken)
        m_World->m_BlinkPool.Delete(e);

    // p1 and p2 below 0.001 give the record back; so does deleting the projector.
    P stop;
    stop.Mask = P::PRJ_BLINK;
    // Only the first two values decide: 0.0009 and 0 are both under 0.001, so the record goes back
    // even though the other two are 5.
    stop.Color = {0.0009f, 0.0f, 5.0f, 5.0f};
    m_World->SetProjectorParams(a, &stop);
    EXPECT_EQ(Get(a).m_Blink, nullptr);
    EXPECT_EQ(m_World->m_BlinkPool.GetAllocated(), before);
    m_World->SetProjectorParams(b, &blink);
    m_World->DeleteProjector(b);
    EXPECT_EQ(m_World->m_BlinkPool.GetAllocated(), before);
}

TEST_F(ProjectorParamsTest, VideoCommandsAreAnsweredWithoutAVideoPlayer)
{
    Load();
    const WorldHandle h = m_World->CreateProjector("screen");
    // Created before the call whose message it has to catch.
    LogLines log;
    P bind;
    bind.Mask = P::PRJ_VIDEO;
    bind.VideoCommand = P::VIDEO_BIND;
    bind.VideoName = "videos:intro.vid";
    m_World->SetProjectorParams(h, &bind);
    EXPECT_TRUE(log.Contains("no video player for \"videos:intro.vid\""));
    // The command is stored on the projector although the bind before it found no player.
    bind.VideoCommand = P::VIDEO_LOOP;
    m_World->SetProjectorParams(h, &bind);
    EXPECT_EQ(Get(h).m_VideoCommand, P::VIDEO_LOOP);

    // What a query with each command leaves in the params when no video is bound. Play and loop
    // are answered with command 0 and leave the time at 7; seek keeps its command and sets the
    // time to 0; bind changes neither.
    struct Case
    {
        int32_t command;
        int32_t commandAfter;
        float timeAfter;
    };
    for (const Case& c : {Case{P::VIDEO_BIND, P::VIDEO_BIND, 7.0f}, Case{P::VIDEO_PLAY, 0, 7.0f},
                          Case{P::VIDEO_LOOP, 0, 7.0f}, Case{P::VIDEO_SEEK, P::VIDEO_SEEK, 0.0f}})
    {
        P got;
        got.Mask = P::PRJ_VIDEO;
        got.VideoCommand = c.command;
        got.VideoTime = 7.0f;
        // Any non-null address will do, as it is only compared with null. Just the bind query
        // overwrites it.
        got.Video = &got;
        m_World->GetProjectorParams(h, &got);
        EXPECT_EQ(got.VideoCommand, c.commandAfter) << c.command;
        EXPECT_EQ(got.VideoTime, c.timeAfter) << c.command;
        EXPECT_EQ(got.Video == nullptr, c.command == P::VIDEO_BIND) << "no video is bound";
    }
}

TEST_F(ProjectorParamsTest, StaleHandlesAreRefused)
{
    Load();
    const WorldHandle h = m_World->CreateProjector("gone");
    m_World->DeleteProjector(h);
    LogLines log;
    P set;
    set.Mask = P::PRJ_COLOR;
    m_World->SetProjectorParams(h, &set);
    m_World->GetProjectorParams(h, &set);
    // Handle 0 and the null params below are checked only for returning, as the log is searched
    // for one message of each kind and the deleted handle can supply both.
    m_World->SetProjectorParams(0, &set);
    m_World->SetProjectorParams(m_World->CreateProjector("here"), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: TerrainWorld::SetProjectorParams() -> no projector <0x"));
    EXPECT_TRUE(log.Contains("WARNING: TerrainWorld::GetProjectorParams() -> no projector <0x"));
}

TEST_F(ProjectorParamsTest, AProjectorShinesIntoTheRoomItSeesThroughTheDoor)
{
    Load();
    const WorldHandle h = AtTheDoor();
    ProjectorLight& p = Get(h);
    // The count covers extra rooms only. The hall lists the projector too, but as its home room,
    // and does not appear in m_ExVisAreas.
    ASSERT_EQ(p.m_NumExVisAreas, 1);
    EXPECT_EQ(p.m_ExVisAreas[0].Area, &Cellar());
    EXPECT_TRUE(ListsProjector(Cellar(), p));
    EXPECT_TRUE(ListsProjector(Hall(), p));

    // Moving within its room keeps the rooms it shines into up to date: turned away, none.
    Aim(h, {5, 2, 6}, {0, 0, -1}, 8.0f);
    // Both new positions, z = 6 and z = 7, are still in the hall. The extra rooms therefore have
    // to be rebuilt on a camera change, not just when the projector enters another room.
    EXPECT_EQ(p.m_Room, &Hall());
    EXPECT_EQ(p.m_NumExVisAreas, 0);
    EXPECT_FALSE(ListsProjector(Cellar(), p));
    Aim(h, {5, 2, 7}, {0, 0, 1}, 8.0f);
    EXPECT_EQ(p.m_NumExVisAreas, 1) << "turned back to the door within the same room";

    // A static projector has none; deleting one leaves every list.
    const WorldHandle s = AtTheDoor("fixed", ProjectorLight::F_STATIC);
    // It has the same place and aim that gave h one extra room, so the flag alone makes the
    // difference.
    EXPECT_EQ(Get(s).m_NumExVisAreas, 0);
    m_World->DeleteProjector(h);
    EXPECT_FALSE(ListsProjector(Cellar(), p));
}

TEST_F(ProjectorParamsTest, AHallThatDoesNotSeeTheCellarGetsNoExtraRoom)
{
    // Loaded with the default hall, whose list does not name the cellar. The door and the aim are
    // as before: an open portal in view is not enough without that entry.
    ASSERT_TRUE(LoadRooms(BrushesPayload({})));
    const WorldHandle h = AtTheDoor();
    EXPECT_EQ(Get(h).m_NumExVisAreas, 0);
}

// Outdoors it shines into the rooms whose outside portals it sees, then into rooms those see
// whose portals lie in its view box.
TEST_F(ProjectorParamsTest, OutdoorsItShinesThroughAWindowAndOnIntoTheRoomBehind)
{
    RoomDesc hall = BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10});
    RoomDesc cellar = BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20});
    // Visibility runs the other way here: the cellar sees the hall, because the light comes in at
    // the cellar's end.
    cellar.visibleRooms = {0};
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), QuadTreeProperties());
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({hall, cellar}));
    // The first portal is the door between rooms 0 and 1 at z = 10. The second has 0xFFFFFFFF in
    // place of a room, which makes it the cellar's opening to the outside at z = 20.
    file.AddChunk(ChunkTag("PRTL"), PortalsPayload({DoorPortalDesc(1, 0, 1, 4.0f, 0.0f, 6.0f, 3.0f, 10.0f),
                                                    DoorPortalDesc(2, 1, 0xFFFFFFFFu, 4.0f, 0.0f, 6.0f, 3.0f, 20.0f)}));
    file.AddChunk(ChunkTag("BRSH"), BrushesPayload({}));
    ASSERT_TRUE(LoadWorld(file.Build()));
    const WorldHandle h = m_World->CreateProjector("yard");
    // From z = 24 a range of 15 reaches z = 9, past the window at 20 and the door at 10. The range
    // of 6 used below stops at z = 18, inside the cellar and short of the door.
    Aim(h, {5, 2, 24}, {0, 0, -1}, 15.0f);
    ProjectorLight& p = Get(h);
    ASSERT_EQ(p.m_Room, nullptr);
    ASSERT_EQ(p.m_NumExVisAreas, 2);
    EXPECT_EQ(p.m_ExVisAreas[0].Area, &Cellar()) << "through its window";
    EXPECT_EQ(p.m_ExVisAreas[1].Area, &Hall()) << "seen from the cellar, its door in the box";
    EXPECT_TRUE(ListsProjector(Hall(), p));

    // Too short to reach the door: only the cellar.
    Aim(h, {5, 2, 24}, {0, 0, -1}, 6.0f);
    ASSERT_EQ(p.m_NumExVisAreas, 1);
    EXPECT_FALSE(ListsProjector(Hall(), p));
}

TEST_F(ProjectorParamsTest, ReceiversAreTheModelsInViewThroughOpenPortals)
{
    // One crate for each outcome: z = 14 lies in the beam beyond the door, z = 3 is behind the
    // projector at z = 8, and z = 12 is in the beam but gets the no-draw flag.
    Load({Crate(1, {5, 1, 14}), Crate(2, {5, 1, 3}), Crate(3, {5, 1, 12})});
    TWorldModel* beyond = BySaveId(1);
    TWorldModel* behind = BySaveId(2);
    TWorldModel* hidden = BySaveId(3);
    hidden->m_TMFlags |= TMF_NODRAW;
    const WorldHandle h = AtTheDoor();
    ProjectorLight& p = Get(h);
    m_World->BuildProjectorReceivers(p);
    EXPECT_TRUE(Lights(p, beyond)) << "through the open door";
    EXPECT_FALSE(Lights(p, behind)) << "behind the projector";
    EXPECT_FALSE(Lights(p, hidden)) << "not drawn";
    // The list is tagged with the world's placement stamp it was collected under, so a later
    // change of placement can be told from the difference.
    EXPECT_EQ(p.m_PlacementStamp, m_World->GetPlacementStamp());

    // A second walk finds the same models (the stamps restart per walk), even after a wrap.
    m_World->m_TraceStamps[0] = 0xFFFFFFFEu;
    // The stamp was just put two steps short of wrapping to 0. Marks left by the first walk must
    // not make the crate look already visited in this one.
    m_World->BuildProjectorReceivers(p);
    EXPECT_TRUE(Lights(p, beyond));

    // The door shut: a moving projector no longer reaches the cellar; a static one takes only
    // its own room's models.
    VisPortal& door = m_World->m_Portals[0];
    door.m_Flags &= ~uint32_t(VisPortal::F_OPEN);
    m_World->BuildProjectorReceivers(p);
    EXPECT_FALSE(Lights(p, beyond));
    // Opened again before the static projector is tried, so that its missing crate is due to
    // F_STATIC and not to the shut door.
    door.m_Flags |= VisPortal::F_OPEN;
    const WorldHandle s = AtTheDoor("fixed", ProjectorLight::F_STATIC);
    m_World->BuildProjectorReceivers(Get(s));
    EXPECT_FALSE(Lights(Get(s), beyond));

    // A change of the camera clears what was collected.
    P range;
    range.Mask = P::PRJ_RANGE;
    range.Range = 9.0f;
    m_World->SetProjectorParams(h, &range);
    // List and stamp are reset together; with the old stamp kept, the emptied list would pass for
    // a current one.
    EXPECT_TRUE(p.m_Recievers.empty());
    EXPECT_EQ(p.m_PlacementStamp, 0u);
}

TEST_F(ProjectorParamsTest, OutdoorsTheTreesWorldModelsAreLit)
{
    // At x = 50 the crates and the projectors are outside both rooms, which end at x = 10. The
    // beam runs from z = 30 to 38, so it takes in the crate at 34 and not the one at 24.
    Load({Crate(1, {50, 1, 34}), Crate(2, {50, 1, 24})});
    const WorldHandle h = m_World->CreateProjector("yard");
    Aim(h, {50, 2, 30}, {0, 0, 1}, 8.0f);
    ProjectorLight& p = Get(h);
    ASSERT_EQ(p.m_Room, nullptr);
    m_World->BuildProjectorReceivers(p);
    EXPECT_TRUE(Lights(p, BySaveId(1)));
    EXPECT_FALSE(Lights(p, BySaveId(2))) << "behind it";
    const WorldHandle s = m_World->CreateProjector("fixed yard");
    Get(s).m_Flags |= ProjectorLight::F_STATIC;
    Aim(s, {50, 2, 30}, {0, 0, 1}, 8.0f);
    m_World->BuildProjectorReceivers(Get(s));
    EXPECT_TRUE(Lights(Get(s), BySaveId(1))) << "a static one outdoors takes the tree's too";
}

TEST_F(ProjectorParamsTest, TheCullFilesRoomProjectorsOncePerCollect)
{
    Load();
    const WorldHandle h = AtTheDoor();
    // Same place and aim as the first, so being switched off is the only reason for it to be left
    // out.
    const WorldHandle off = AtTheDoor("off");
    P o;
    o.Mask = P::PRJ_OFF;
    m_World->SetProjectorParams(off, &o);
    ViewFrame frame;
    frame.m_Camera.SetPosition(Vector3(5, 2, 1));
    frame.m_Camera.SetProjection(1.2f, 1.0f, 0.1f, 100.0f);
    // The collect calls are made directly, so the test starts the new frame itself. Both calls
    // share it, and the second must recognise a projector the first has already filed.
    ++m_World->m_QTreeFrame;
    m_World->CollectAreaProjectors(Hall(), frame);
    m_World->CollectAreaProjectors(Cellar(), frame); // listed there too, as an extra room
    ASSERT_EQ(frame.m_Visible.GetCount(TERRVIS_PROJECTOR_CHANNEL), 1);
    EXPECT_EQ(frame.m_Visible.GetItems(TERRVIS_PROJECTOR_CHANNEL)[0]->m_Owner, &Get(h));
}

TEST_F(ProjectorParamsTest, NodesInsideTheViewAreCollectedOnceFromEveryRoomItShinesInto)
{
    Load();
    m_World->Update(0.0f, 0.0f, 0); // the loading thread owns the world
    std::vector<std::unique_ptr<VmfNode>> nodes;
    // Index 0 is in the cellar, 1 in the hall just before the door, and 2 behind the projector at
    // z = 8, so it must not be found.
    for (const Vector3& at : {Vector3(5, 1, 14), Vector3(5, 1, 9.5f), Vector3(5, 1, 3)})
    {
        auto n = std::make_unique<VmfNode>();
        const Box3 box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        n->SetLocalBox(&box);
        n->m_Position = at;
        n->UpdateLocalTransform();
        n->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n->TransformChanged(3);
        n->m_INodeFlags &= ~(INode::NOTIFY_UPDATE | INode::MOVED);
        m_World->AddNode(n.get(), 0);
        // Moving the pointer leaves the node where it is, so the address given to AddNode stays
        // good.
        nodes.push_back(std::move(n));
    }
    const WorldHandle h = AtTheDoor();
    INode* out[4] = {};
    // The cellar's node was added first yet comes out second: the order follows the rooms, home
    // room first, and not the order of adding.
    ASSERT_EQ(m_World->CollectProjectorNodes(Get(h), out, 4), 2);
    EXPECT_EQ(out[0], nodes[1].get()) << "its own room first";
    EXPECT_EQ(out[1], nodes[0].get()) << "then the room it shines into";
    // The return value is the number written, not the number found, which would be 2.
    EXPECT_EQ(m_World->CollectProjectorNodes(Get(h), out, 1), 1) << "up to the capacity";
    // The world was given raw pointers, so the nodes have to leave it before the vector destroys
    // them.
    for (auto& n : nodes)
        m_World->RemoveNode(n.get());
}

} // namespace
} // namespace Vesk::test
