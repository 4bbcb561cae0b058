// A house for the trace tests: the hall (0..10 in x and z, 0..4 in y) with a window to the
// outdoors in its wall z = 0 and a door at z = 10 to the cellar (z 10..20), and unit boxes with a
// collision mesh placed where a test wants them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "BrushWorldFixture.h"
#include "world/BreakableWriters.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/VisPortal.h"
#include "World/INode.h"
#include "landscape/LandscapeDemo.h"

namespace Vesk::test
{

class TraceWorldTest : public BrushWorldTest
{
protected:
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        const Bytes bytes = BoxModelFile({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile("solid.vmf", block, int(bytes.size())));
    }
    void TearDown() override
    {
        // The nodes go before the world and the models they hold.
        for (TWorldNodeData* r : m_Records)
        {
            if (r->Area != nullptr)
                r->Area->m_Lists[VisibleArea::LIST_NODES].Remove(&r->AreaLink);
            delete r;
        }
        for (INode* n : m_Nodes)
            delete n;
        BrushWorldTest::TearDown();
        VFS_RemoveMemoryFile("solid.vmf", 1);
    }

    static BrushDesc Solid(uint32_t saveId, const Vec3& at)
    {
        BrushDesc b = Crate(saveId, at);
        b.name = "solid.vmf";
        return b;
    }
    bool LoadHouse(const std::vector<BrushDesc>& brushes)
    {
        WorldComposer file;
        file.AddChunk(ChunkTag("PROP"), QuadTreeProperties());
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10}),
                                                         BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20})}));
        PortalDesc window = DoorPortalDesc(2, 0, 0xFFFFFFFFu, 4.0f, 0.0f, 6.0f, 3.0f, 0.0f);
        file.AddChunk(ChunkTag("PRTL"),
                      PortalsPayload({DoorPortalDesc(1, 0, 1, 4.0f, 0.0f, 6.0f, 3.0f, 10.0f), window}));
        file.AddChunk(ChunkTag("BRSH"), BrushesPayload(brushes));
        return LoadWorld(file.Build());
    }
    VisibleArea& Hall() { return m_World->m_VisAreas[0]; }
    VisibleArea& Cellar() { return m_World->m_VisAreas[1]; }
    VisPortal& Door()
    {
        for (int32_t i = 0; i < m_World->m_NumPortals; ++i)
            if (m_World->m_Portals[i].m_ID == 1)
                return m_World->m_Portals[i];
        return m_World->m_Portals[0];
    }
    TWorldTraceCollision& Tracer(int32_t slot) { return m_World->m_Tracer[slot]; }
    // A world of the demo landscape alone under an open sky (with the quad tree); DropLandscape
    // gives its files back.
    bool LoadLandscape()
    {
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
        {
            void* block = std::malloc(f.bytes.size());
            std::memcpy(block, f.bytes.data(), f.bytes.size());
            if (VFS_AddMemoryFile(f.path.c_str(), block, int(f.bytes.size())) != 1)
                return false;
            m_LandscapeFiles.push_back(f.path);
        }
        WorldComposer file;
        file.AddChunk(ChunkTag("PROP"), QuadTreeProperties([](VScriptSave::Block& root) {
                          VScriptSave::Block* terrain = root.NewBlock("Terrain");
                          terrain->NewKey("Textures")->AddString(landscape::kDemoTextureFolder);
                          terrain->NewKey("TerrainVLD")->AddString(landscape::kDemoLandscapePath);
                      }));
        return LoadWorld(file.Build()) && m_World->GetTerrain() != nullptr;
    }
    void DropLandscape()
    {
        FreshWorld();
        for (const std::string& path : m_LandscapeFiles)
            VFS_RemoveMemoryFile(path.c_str(), 1);
        m_LandscapeFiles.clear();
    }
    std::vector<std::string> m_LandscapeFiles;
    AreaHandle Handle(VisibleArea& a) { return m_World->GetRoomHandle(&a); }

    // A scene node with a box round the point, listed in the room's node list with the mask.
    INode* AddRoomNode(VisibleArea& room, const Vector3& at, uint32_t mask)
    {
        auto* node = new INode();
        node->m_LocalMatrix.SetTranslationPart(at);
        node->m_WorldBox = Box3{at - Vector3(0.25f, 0.25f, 0.25f), at + Vector3(0.25f, 0.25f, 0.25f)};
        auto* record = new TWorldNodeData();
        record->Node = node;
        record->Area = &room;
        record->CollisionMask = mask;
        record->Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
        record->Item.m_Owner = node;
        record->Item.m_WorldAABB = &node->m_WorldBox;
        room.m_Lists[VisibleArea::LIST_NODES].AddTail(&record->AreaLink);
        m_Nodes.push_back(node);
        m_Records.push_back(record);
        return node;
    }

    // The four slots at once in a house of the solids 1 (5, 1, 5), 2 (5, 1, 15) and 3 (5, 1, -5):
    // the AI's two slots trace on threads of their own, a third thread queues `queued` traces on
    // the cull slot and fetches their answers, and the main thread runs frame (with the frame's
    // number) and a trace of its own until every answer came, a trace went wrong or maxFrames
    // passed. Whoever serves slot 1's queue is the caller's. Wrong answers and fetched ones.
    struct FourSlotCounts
    {
        int32_t wrong = 0;
        int32_t fetched = 0;
        uint32_t frames = 0;
    };
    // Runs frames until every queued trace came back, a trace was wrong, or the time limit passed:
    // a wall-clock limit, not a frame count, since a loaded machine may starve the queuing thread
    // for many of the main thread's frames.
    template <class Frame>
    FourSlotCounts RunFourSlots(int32_t queued, std::chrono::seconds limit, Frame&& frame)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::atomic<bool> stop{false};
        std::atomic<int32_t> wrong{0};
        std::atomic<int32_t> fetched{0};
        auto tracing = [&](int32_t slot, const Vector3& start, uint32_t id) {
            while (!stop.load())
            {
                TraceResult r;
                if (!Tracer(slot).TraceRay(start, {0, 0, 1}, 12, 3, r, nullptr, nullptr) || r.HitObject != BySaveId(id))
                    ++wrong;
            }
        };
        std::thread ai(tracing, 2, Vector3(5, 1, 7), 2u), service(tracing, 3, Vector3(5, 1, 1), 1u);
        std::thread queuing([&] {
            for (int32_t i = 0; i < queued && !stop.load(); ++i)
            {
                const uint32_t h = Tracer(1).QueueTrace({5, 1, -10}, {0, 0, 1}, 6, 3, 0, nullptr);
                TraceResult r;
                uint8_t hit = 0;
                while (h != VESK_INVALID && !Tracer(1).FetchQueuedTrace(h, &hit, r) && !stop.load())
                    std::this_thread::yield();
                if (h != VESK_INVALID && hit && r.HitObject == BySaveId(3))
                    ++fetched;
                else if (!stop.load())
                    ++wrong;
            }
        });
        FourSlotCounts out;
        for (; fetched.load() < queued && wrong.load() == 0 && std::chrono::steady_clock::now() < deadline;
             ++out.frames)
        {
            frame(out.frames);
            TraceResult r;
            if (!Tracer(0).TraceRay({5, 1, 1}, {0, 0, -1}, 10, 3, r, nullptr, nullptr) || r.HitObject != BySaveId(3))
                ++wrong;
        }
        stop = true;
        queuing.join();
        ai.join();
        service.join();
        out.wrong = wrong.load();
        out.fetched = fetched.load();
        return out;
    }

    std::vector<INode*> m_Nodes;
    std::vector<TWorldNodeData*> m_Records;
};

} // namespace Vesk::test
