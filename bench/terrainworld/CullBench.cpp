// One collect of the cull (CullViewFrame) in a generated level against the plain way, testing every
// object's box with the camera (Camera::IsBoxVisible). The level: 64 rooms in 8 corridors of 8
// rooms joined by doors, each room with a window to the outdoors; 2,000 brushes (25 in each room,
// 400 outdoors between the corridors) and 500 nodes (6 in each room, 116 outdoors). The camera
// walks along the corridors, one corridor after another, and turns as it goes. Every frame the
// cull's set must hold only boxes the camera sees, and every box of the camera's room that the
// camera sees. The "ratio" counter is the plain way's time over the cull's (goal: at least 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../BenchTiming.h"
#include "BrushFieldWorld.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/tests/BoxRooms.h"
#include "UI/ConVar.h"
#include "Visibility/QuadTree.h"

namespace
{

using namespace Vesk;

constexpr int32_t kCorridors = 8;
constexpr int32_t kRoomsPerCorridor = 8;
constexpr int32_t kRooms = kCorridors * kRoomsPerCorridor;
constexpr int32_t kBrushesPerRoom = 25;
constexpr int32_t kOutdoorBrushes = 400;
constexpr int32_t kBrushes = kRooms * kBrushesPerRoom + kOutdoorBrushes;
constexpr int32_t kNodesPerRoom = 6;
constexpr int32_t kNodes = 500;
constexpr float kPitch = 40.0f; // corridor to corridor along x
// Rooms are half the pitch wide, so each corridor is followed by an outdoor strip 20 units wide:
// corridor 0 covers x from -160 to -140 and its strip runs on to -120.
constexpr float kRoomSize = 20.0f;
// Build gives each of the 8 corridors 32 frames, so 256 frames are exactly one walk through the
// level.
constexpr int32_t kFrames = 256;

// Ends the process, so code after a failed check can rely on the condition, as CheckCull does when
// it dereferences CameraArea.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "cull bench: %s\n", what);
    std::abort();
}

float Random01()
{
    return float(Rand()) / 32767.0f;
}

// h is half the edge length: 0.5 gives a cube one unit wide around c.
Box3 SmallBox(const Vector3& c, float h)
{
    return Box3{c - Vector3(h, h, h), c + Vector3(h, h, h)};
}

// The quad tree and the room lists keep pointers into nodes and nodeBoxes, so both vectors get
// their full size here and must not be resized after Build.
struct Level
{
    TerrainWorld* world = nullptr;
    std::vector<TWorldNodeData> nodes = std::vector<TWorldNodeData>(kNodes);
    std::vector<Box3> nodeBoxes = std::vector<Box3>(kNodes);
    std::vector<Camera> cameras = std::vector<Camera>(kFrames);
    // Index of the camera NextFrame hands out next. A full pass advances it by kFrames and so
    // brings it back to 0, which makes every pass start at the same point of the walk.
    int32_t frame = 0;

    Level()
    {
        vbench::StartHeadlessEngine("CullBench");
        world = new TerrainWorld();
        Build();
    }

    // Areas are stored corridor by corridor, so corridor 2, room 3 is area 2 * 8 + 3 = 19. Build's
    // divisions and remainders by kRoomsPerCorridor undo the same layout.
    VisibleArea& Room(int32_t c, int32_t r) { return world->m_VisAreas[c * kRoomsPerCorridor + r]; }

    void Build()
    {
        TerrainWorld& w = *world;
        // A fixed seed keeps the random positions the same from run to run, so timings compare
        // like with like.
        SeedRand(11);
        w.m_QuadTree = new QuadTree();
        if (!w.m_QuadTree->CreateTree(512.0f, 512.0f, -20.0f, 40.0f, 64))
            Fail("no quad tree");
        w.m_VisAreas = new VisibleArea[kRooms];
        w.m_NumVisAreas = kRooms;
        // Doors inside corridors and one window a room.
        const int32_t numPortals = kCorridors * (kRoomsPerCorridor - 1) + kRooms;
        // 8 * 7 doors and 64 windows make 120 portals, and the loop below must fill exactly that
        // many.
        w.m_Portals = new VisPortal[size_t(numPortals)];
        w.m_NumPortals = numPortals;
        // One row of kRooms bytes for each room. The areas' m_VisibleRow pointers point into this
        // block, and the loop below writes every byte.
        w.m_PotentialVisibleSet = new uint8_t[kRooms * kRooms];
        w.m_Brushes = new TWorldModel[kBrushes];
        w.m_NumBrushes = kBrushes;
        for (int32_t i = 0; i < kRooms; ++i)
        {
            const int32_t c = i / kRoomsPerCorridor, r = i % kRoomsPerCorridor;
            VisibleArea& a = w.m_VisAreas[i];
            // Corridor 1, room 2 starts at x = -120, z = -40. Rooms of a corridor touch along z,
            // so a door can lie in the plane two of them share.
            const float x0 = -160.0f + float(c) * kPitch, z0 = -80.0f + float(r) * kRoomSize;
            test::MakeBoxRoom(a, Box3{{x0, 0.0f, z0}, {x0 + kRoomSize, 8.0f, z0 + kRoomSize}}, i);
            // A room sees the rooms of its corridor.
            a.m_VisibleRow = w.m_PotentialVisibleSet + size_t(i) * kRooms;
            for (int32_t k = 0; k < kRooms; ++k)
                a.m_VisibleRow[k] = k / kRoomsPerCorridor == c ? 1 : 0;
        }
        int32_t p = 0;
        for (int32_t c = 0; c < kCorridors; ++c)
            for (int32_t r = 0; r < kRoomsPerCorridor; ++r)
            {
                VisibleArea& a = Room(c, r);
                // The last room of a corridor has no next room and gets no door; p moves on only
                // when a door was made, which leaves no unused portal in the array.
                if (r + 1 < kRoomsPerCorridor)
                    test::MakeSquarePortal(w.m_Portals[p], p, &a, &Room(c, r + 1), Vector3(a.m_Box.min.x + 10.0f, 4.0f, a.m_Box.max.z),
                           Vector3(0, 0, 1), 3.0f);
                if (r + 1 < kRoomsPerCorridor)
                    ++p;
                // A null second area stands for the outdoors. The window sits in the wall at
                // max.x, facing the strip where this corridor's outdoor brushes are placed.
                test::MakeSquarePortal(w.m_Portals[p], p, &a, nullptr, Vector3(a.m_Box.max.x, 4.0f, a.m_Box.min.z + 10.0f),
                       Vector3(1, 0, 0), 2.0f);
                ++p;
            }
        for (int32_t i = 0; i < kRooms; ++i)
            w.m_VisAreas[i].InsertIntoQuadTree(w.m_QuadTree);

        // Brushes: 25 in each room, the rest outdoors between the corridors.
        for (int32_t b = 0; b < kBrushes; ++b)
        {
            TWorldModel& m = w.m_Brushes[b];
            Vector3 at;
            if (b < kRooms * kBrushesPerRoom)
            {
                const Box3& box = w.m_VisAreas[b / kBrushesPerRoom].m_Box;
                // Offsets of 1 to 19 in a room 20 wide, with a half size of 0.5, keep the brush
                // clear of the walls, and its top reaches at most 7 under the ceiling at 8.
                at = Vector3(box.min.x + 1 + Random01() * 18, 0.5f + Random01() * 6, box.min.z + 1 + Random01() * 18);
            }
            else
            {
                // Random01 can reach 1, and 1 * 7.99 still truncates to 7, the last corridor.
                const int32_t c = int32_t(Random01() * (kCorridors - 0.01f));
                // Offsets of 22 to 38 keep the box between the room wall at 20 and the next
                // corridor at 40.
                at = Vector3(-160.0f + float(c) * kPitch + 22.0f + Random01() * 16.0f, 1.0f + Random01() * 4,
                             -80.0f + Random01() * 160.0f);
            }
            m.m_WorldBox = SmallBox(at, 0.5f);
            m.m_Center = at;
            // Half the diagonal of a unit cube is about 0.866, so this sphere just encloses the
            // box.
            m.m_Radius = 0.87f;
            m.m_QtreeData.m_WorldAABB = &m.m_WorldBox;
            m.m_TMFlags = TMF_NO_OUTDOOR_SHADOWS;
            // A room's brush goes into its area's links only, an outdoor one into the quad tree
            // only.
            if (b < kRooms * kBrushesPerRoom)
            {
                VisibleArea& a = w.m_VisAreas[b / kBrushesPerRoom];
                // True only for a room's first brush, before any link is stored, so nothing has to
                // be copied from the inline array.
                if (a.m_BrushLinks == a.m_BrushLinksInline)
                    a.m_BrushLinks = new TWorldModel*[kBrushesPerRoom];
                a.m_BrushLinks[a.m_NumBrushLinks++] = &m;
            }
            else if (!w.m_QuadTree->AddData(&m.m_QtreeData, 0, true))
                Fail("an outdoor brush is outside the tree");
        }
        // Nodes: 6 in each room, the rest outdoors.
        for (int32_t n = 0; n < kNodes; ++n)
        {
            TWorldNodeData& d = nodes[size_t(n)];
            Vector3 at;
            if (n < kRooms * kNodesPerRoom)
            {
                const Box3& box = w.m_VisAreas[n / kNodesPerRoom].m_Box;
                at = Vector3(box.min.x + 2 + Random01() * 16, 1.0f, box.min.z + 2 + Random01() * 16);
            }
            else
                at = Vector3(-160.0f + float(n % kCorridors) * kPitch + 30.0f, 1.0f, -80.0f + Random01() * 160.0f);
            // The position is the middle of the node's base, not its centre: the box rises 1.8
            // from there.
            nodeBoxes[size_t(n)] = Box3{at - Vector3(0.4f, 0.0f, 0.4f), at + Vector3(0.4f, 1.8f, 0.4f)};
            d.Item.m_WorldAABB = &nodeBoxes[size_t(n)];
            d.Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
            d.Item.m_VisBits = 0x2;
            if (n < kRooms * kNodesPerRoom)
                w.m_VisAreas[n / kNodesPerRoom].m_Lists[VisibleArea::LIST_NODES].AddTail(&d.AreaLink);
            else if (!w.m_QuadTree->AddData(&d.Item, 1, true))
                Fail("an outdoor node is outside the tree");
        }
        // The walk: along each corridor in turn, swaying left and right.
        for (int32_t f = 0; f < kFrames; ++f)
        {
            // Frame 40 is in corridor 1 with t = 0.25, so the eye is at x = -110, z = -39. Over a
            // corridor z runs from -78 to about 73, always inside the rooms, as CheckCull
            // requires.
            const int32_t c = (f / 32) % kCorridors;
            const float t = float(f % 32) / 32.0f;
            Camera& cam = cameras[size_t(f)];
            cam.SetProjection(1.2f, 4.0f / 3.0f, 0.1f, 300.0f);
            const Vector3 eye(-160.0f + float(c) * kPitch + 10.0f, 2.0f, -78.0f + t * 156.0f);
            cam.SetPosition(eye);
            // The target is always 10 ahead along z and up to 8 to either side, so the view turns
            // by at most about 39 degrees.
            cam.SetTarget(eye + Vector3(std::sin(float(f) * 0.2f) * 8.0f, 0.0f, 10.0f));
            cam.Update();
        }
        if (ConVar* occlusion = ConVar::Find("r_occlusion"))
            occlusion->SetBool(false); // no occluders in this level
    }

    // The next frame's camera in the buffer the cull collects next.
    ViewFrame& NextFrame()
    {
        // The camera has to be in place before CullViewFrame runs, so callers take this frame
        // first, cull, and then read the results through the same reference.
        ViewFrame& f = world->GetViewFrame(world->GetCollectViewFrame() == 0 ? 1 : 0);
        f.m_Camera = cameras[size_t(frame)];
        frame = (frame + 1) % kFrames;
        return f;
    }
};

Level& GetLevel()
{
    // Built on first use and never freed. CullViewFrameLevel gets here through CheckCull, before
    // its timed loop starts.
    static Level* level = new Level();
    return *level;
}

// One pass: every frame of the walk culled.
int64_t PassCull()
{
    Level& l = GetLevel();
    int64_t filed = 0;
    for (int32_t f = 0; f < kFrames; ++f)
    {
        ViewFrame& frame = l.NextFrame();
        l.world->CullViewFrame();
        filed += frame.m_Visible.GetCount(TERRVIS_STATIC_CHANNEL) + frame.m_Visible.GetCount(TERRVIS_NODE_CHANNEL);
    }
    return filed;
}

// Makes 256 * 2,500 = 640,000 box tests. It reads the cameras directly and leaves the level's
// frame index alone, so it can run between cull passes.
int64_t PassEveryBox()
{
    Level& l = GetLevel();
    int64_t seen = 0;
    for (int32_t f = 0; f < kFrames; ++f)
    {
        Camera& cam = l.cameras[size_t(f)];
        for (int32_t b = 0; b < kBrushes; ++b)
            seen += cam.IsBoxVisible(l.world->m_Brushes[b].m_WorldBox) ? 1 : 0;
        for (int32_t n = 0; n < kNodes; ++n)
            seen += cam.IsBoxVisible(l.nodeBoxes[size_t(n)]) ? 1 : 0;
    }
    return seen;
}

void CheckCull()
{
    Level& l = GetLevel();
    int64_t filed = 0;
    for (int32_t f = 0; f < kFrames; ++f)
    {
        ViewFrame& frame = l.NextFrame();
        l.world->CullViewFrame();
        Camera& cam = frame.m_Camera;
        if (frame.CameraArea == nullptr)
            Fail("the walk left the rooms");
        const VisibilityData& v = frame.m_Visible;
        // First direction of the check: whatever was filed, from any room or outdoors, must pass
        // the camera's own box test.
        for (int32_t channel : {int32_t(TERRVIS_STATIC_CHANNEL), int32_t(TERRVIS_NODE_CHANNEL)})
            for (int32_t i = 0; i < v.GetCount(channel); ++i)
                if (!cam.IsBoxVisible(*v.GetItems(channel)[i]->m_WorldAABB))
                    Fail("the cull filed a box the camera does not see");
        // The other direction is checked for the camera's room alone. Elsewhere a box inside the
        // view can rightly be absent, because walls hide it and the plain test knows nothing of
        // walls.
        const VisibleArea& room = *frame.CameraArea;
        for (int32_t k = 0; k < room.m_NumBrushLinks; ++k)
        {
            const TWorldModel* b = room.m_BrushLinks[k];
            bool found = false;
            // Filed items are matched by address, since the set holds pointers to the brushes' own
            // m_QtreeData.
            for (int32_t i = 0; i < v.GetCount(TERRVIS_STATIC_CHANNEL) && !found; ++i)
                found = v.GetItems(TERRVIS_STATIC_CHANNEL)[i] == &b->m_QtreeData;
            if (cam.IsBoxVisible(b->m_WorldBox) != found)
                Fail("the cull missed a brush of the camera's room");
        }
        filed += v.GetCount(TERRVIS_STATIC_CHANNEL);
    }
    // Without this, a walk on which no brush was ever filed or expected would pass the checks
    // above.
    if (filed == 0)
        Fail("nothing was filed");
}

void CullViewFrameLevel(benchmark::State& state)
{
    // Checked once outside the timed loop, so a wrong cull stops the run before any time is
    // reported.
    CheckCull();
    for (auto _ : state)
        benchmark::DoNotOptimize(PassCull());
    state.SetItemsProcessed(state.iterations() * kFrames);
    vbench::ReportGoal(state, "ratio",
                       vbench::SecondsPerPass(PassEveryBox) / vbench::SecondsPerPass(PassCull),
                       vbench::Goal::AtLeast, 1.0);
}

void EveryBoxVisibleLevel(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PassEveryBox());
    // An item is one camera frame, as in CullViewFrameLevel, so the two item rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(CullViewFrameLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(EveryBoxVisibleLevel)->Unit(benchmark::kMillisecond);

} // namespace
