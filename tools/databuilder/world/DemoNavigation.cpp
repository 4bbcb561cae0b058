#include "world/DemoNavigation.h"

#include "game/DemoScale.h"
#include "support/WayPointChunkWriter.h"
#include "landscape/LandscapeDemo.h"
#include "world/DemoCrates.h"

#include <iterator>

namespace Vesk::worldfile
{

Bytes DemoWayPointChunk()
{
    namespace wc = waypointchunk;
    wc::Graph g;
    const auto at = [](float x, float y, float z) {
        return wc::Point{x * kDemoScale, y * kDemoScale, z * kDemoScale};
    };
    // The waypoints lie on the floors' top, where the characters stand: the NPCs walk up to them
    // and take their height.
    const auto onFloor = [](float x, float z) {
        return wc::Point{x * kDemoScale, kDemoFloorTop, z * kDemoScale};
    };
    // The hall (x -5..5, z -10..0).
    const int h0 = g.Add(0, onFloor(-3.0f, -8.0f), 2.0f * kDemoScale);
    const int h1 = g.Add(0, onFloor(3.0f, -8.0f), 2.0f * kDemoScale);
    const int h2 = g.Add(0, onFloor(0.0f, -4.0f), 2.0f * kDemoScale);
    // The free boxes on either side of the door reach from its plane to 1.5 either way across:
    // the patrol's line runs 0.5 off the middle, and a guard standing there in a walker's way has
    // room to step aside off it (a go-aside point must lie in a free box).
    const int h3 = g.Add(0, onFloor(0.0f, -1.5f), 1.5f * kDemoScale);
    // The store (x -5..5, z 0..10); s1 under the crate.
    const int s0 = g.Add(1, onFloor(0.0f, 1.5f), 1.5f * kDemoScale);
    const int s1 = g.Add(1, onFloor(3.0f, 2.0f), 1.0f * kDemoScale);
    const int s2 = g.Add(1, onFloor(-3.0f, 5.0f), 2.0f * kDemoScale);
    const int s3 = g.Add(1, onFloor(3.0f, 8.0f), 2.0f * kDemoScale);
    // The door at z = 0.
    const int door = g.AddPortal(onFloor(0.0f, 0.0f), {0, 1}, 1.0f * kDemoScale);
    // Fixed as well: the AI's record of the hall's door takes the nearest fixed waypoint as its own.
    g.nodes[size_t(door)].flags |= 0x02;
    g.Both(h0, h1);
    g.Both(h0, h2);
    g.Both(h1, h2);
    g.Both(h2, h3);
    g.Both(h3, door);
    g.Both(door, s0);
    g.Both(s0, s1);
    g.Both(s0, s2);
    g.Both(s1, s3);
    g.Both(s2, s3);
    // The guard's firing spots: the hall's far corner, facing the door (he hides behind the
    // corner's pillar), and the store's window corner, facing out of the window.
    waypointchunk::FirePoint corner;
    corner.classId = 0x434F524E; // 'CORN'
    g.AddFirePoint(h1, corner);
    waypointchunk::FirePoint window;
    window.classId = 0x574E4457; // 'WNDW'
    g.AddFirePoint(s3, window);
    // The way out into the yard (network 2): a hall waypoint before its door, the door, and the
    // yard's ground outside it as far as the mini-games' doors, on the landscape.
    const auto onGround = [](float x, float z) {
        return wc::Point{x * kDemoScale, landscape::DemoHeight(x * kDemoScale, z * kDemoScale), z * kDemoScale};
    };
    const int h4 = g.Add(0, onFloor(3.5f, -5.5f), 1.0f * kDemoScale);
    const int yardDoor = g.AddPortal(onFloor(5.0f, -5.5f), {0, 2}, 1.0f * kDemoScale);
    g.nodes[size_t(yardDoor)].flags |= 0x02;
    const int yard[] = {g.Add(2, onGround(7.0f, -5.5f), 1.5f * kDemoScale),
                        g.Add(2, onGround(14.0f, -7.0f), 2.0f * kDemoScale),
                        g.Add(2, onGround(20.0f, -9.0f), 2.0f * kDemoScale),
                        g.Add(2, onGround(26.0f, -9.0f), 2.0f * kDemoScale)};
    g.Both(h4, h1);
    g.Both(h4, h2);
    g.Both(h4, yardDoor);
    g.Both(yardDoor, yard[0]);
    for (size_t i = 1; i < std::size(yard); ++i)
        g.Both(yard[i - 1], yard[i]);
    wc::Chunk chunk = g.Build();
    chunk.boxMin = at(-60.0f, -20.0f, -60.0f);
    chunk.boxMax = at(60.0f, 30.0f, 60.0f);
    return wc::Body(chunk);
}

Bytes DemoPathChunk()
{
    pathchunk::Chunk chunk;
    // The guard's patrol: round the hall, through the door on its right half, round the store and
    // back through its left half. No point is visited twice, so a walker's place on the loop is
    // never in doubt.
    chunk.points = {{-3.0f, 0.0f, -8.0f}, {3.0f, 0.0f, -8.0f}, {0.5f, 0.0f, -1.5f},  {0.5f, 0.0f, 1.5f},
                    {3.0f, 0.0f, 8.0f},   {-3.0f, 0.0f, 5.0f}, {-0.5f, 0.0f, 1.5f}, {-0.5f, 0.0f, -1.5f}};
    for (aichunk::Point& p : chunk.points) // given in the demo's unit, on the floors' top
        p = {p.x * kDemoScale, kDemoFloorTop + p.y * kDemoScale, p.z * kDemoScale};
    chunk.paths = {{"patrol", 0, 8, 1}, {"to_door", 1, 2, 0}};
    return chunk.Body();
}

BrushDesc DemoCornerPillar()
{
    // The floor's model is 9.8 square and 0.5 thick: 0.4 square and 3.5 high, from the floor's
    // top (0.5) to the ceiling (4). It stands off the patrol's line along z = -8, between the
    // corner's hide point (3.5, -9.2) and the hall's middle.
    constexpr float kHalfHeight = 1.75f * kDemoScale;
    BrushDesc pillar;
    pillar.saveId = kDemoPillarSaveId;
    pillar.name = kDemoFloorModelPath;
    pillar.position = {3.25f * kDemoScale, kDemoFloorTop + kHalfHeight, -9.04f * kDemoScale};
    pillar.scale = {0.4f * kDemoScale / (9.8f * kDemoScale), kHalfHeight / (0.25f * kDemoScale),
                    0.4f * kDemoScale / (9.8f * kDemoScale)};
    pillar.colour = 0xFF6A5A48u;
    pillar.subChunks = {BrushVisAreaSub(0)};
    return pillar;
}

BrushDesc DemoLoadingPlatform()
{
    // A block of the floor's model (9.8 square, 0.5 thick) from the floor's top to the platform's.
    const float width = kDemoPlatformX1 - kDemoPlatformX0, depth = kDemoPlatformFrontZ - kDemoPlatformBackZ;
    const float halfHeight = (kDemoPlatformTop * kDemoScale - kDemoFloorTop) * 0.5f;
    BrushDesc platform;
    platform.saveId = kDemoPlatformSaveId;
    platform.name = kDemoFloorModelPath;
    platform.position = {(kDemoPlatformX0 + kDemoPlatformX1) * 0.5f * kDemoScale, kDemoFloorTop + halfHeight,
                         (kDemoPlatformFrontZ + kDemoPlatformBackZ) * 0.5f * kDemoScale};
    platform.scale = {width / 9.8f, halfHeight / (0.25f * kDemoScale), depth / 9.8f};
    platform.colour = 0xFF7A6A58u;
    platform.subChunks = {BrushVisAreaSub(1)};
    return platform;
}

void AddDemoNavigationChunks(WorldComposer& file)
{
    file.AddChunk(waypointchunk::TAG, DemoWayPointChunk());
    file.AddChunk(pathchunk::TAG, DemoPathChunk());
}

} // namespace Vesk::worldfile
