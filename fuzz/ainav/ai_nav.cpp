// Any bytes as one of the navigation's inputs; the first byte picks the reader:
//   0 the body of a waypoint chunk ('WAYP'): read, then every network's waypoints and links
//     walked and the lookups asked;
//   1 the networks' save record, loaded over a small chunk of two networks and a portal, then
//     saved again;
//   2 the dynamic obstacles' save record, loaded over that chunk in the Space, the waypoints
//     blocked again, then saved again;
//   3 a waypoint list's save record, loaded over a chunk of four waypoints, then saved again;
//   4 a waypoint path's save record, loaded over a path through those four, then walked and
//     saved again;
//   5 the body of a path chunk ('PATH'): read, then every static path made and walked;
//   6 the path manager's save record, loaded over the small chunk, then swept, served and saved
//     again;
//   7 the room analyzer's save record, loaded over three hand-made doors, then stepped, its
//     commands carried out and saved again.
// Seeds are written by the AI's unit tests (VESK_FUZZ_SEED_DIR/ai_nav).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "Client/characters/BaseDoor.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/GlobalObject.h"
#include "support/WayPointChunkWriter.h"

#include "../EngineGlobals.h"

namespace
{
using namespace Vesk::kavrel::ai;

// Every pointer the reader made must lie inside its arrays.
void Walk(NetworkManager& nm)
{
    const WayPoint* first = nm.GetWayPoints();
    const WayPoint* end = first + nm.GetNumWayPoints();
    for (uint32_t n = 0; n < NetworkManager::MAX_NETWORKS; ++n)
    {
        const Network* net = nm.GetNetwork(n);
        for (int32_t i = 0; i < net->m_NumWayPoints; ++i)
        {
            const WayPoint& wp = net->m_WayPoints[i];
            if (&wp < first || &wp >= end)
                __builtin_trap();
            for (uint16_t l = 0; l < wp.m_NumLinks; ++l)
                if (wp.m_Links[l].m_Target < first || wp.m_Links[l].m_Target >= end ||
                    !(wp.m_Links[l].m_Data->Length > 0.0f))
                    __builtin_trap();
            for (uint16_t p = 0; p < wp.m_NumPortalNets; ++p)
                (void)nm.GetNetwork(wp.m_PortalNets[p]);
            (void)nm.GetFromUID_Safe(wp.m_dwUID);
        }
        for (int32_t p = 0; p < net->m_NumPortals; ++p)
            if (net->m_Portals[p] < first || net->m_Portals[p] >= end)
                __builtin_trap();
    }
    (void)nm.FindWayPointByUid(1000);
}

std::vector<uint8_t> SmallChunk()
{
    Vesk::waypointchunk::Graph g;
    const int a = g.Add(1, {0, 0, 0});
    const int b = g.Add(2, {50, 0, 0});
    const int p = g.AddPortal({25, 0, 0}, {1, 2});
    g.Both(a, p);
    g.Both(p, b);
    g.AddFirePoint(b);
    return Vesk::waypointchunk::Body(g.Build());
}
// The four waypoints the list and path seeds name (the third one without a GUID).
std::vector<uint8_t> SquareChunk()
{
    Vesk::waypointchunk::Graph g;
    g.Add(0, {0, 0, 0});
    g.Add(0, {40, 0, 0});
    g.Add(0, {40, 0, 40}, 10.0f, 0, 0);
    g.Add(0, {0, 0, 40});
    return Vesk::waypointchunk::Body(g.Build());
}

void ListAndPath(Manager& manager, NetworkManager& nm, bool path, const std::vector<uint8_t>& body)
{
    static const std::vector<uint8_t> chunk = SquareChunk();
    if (!nm.LoadFromBytes(chunk.data(), chunk.size()))
        __builtin_trap();
    const uint32_t temps = WayPoint::GetTemporaryPoolUse();
    WayPointList* list = WayPointList::Allocate();
    for (uint32_t i = 0; i < nm.GetNumWayPoints(); ++i)
        list->PushBack(&nm.GetWayPoints()[i]);
    test::MemoryLoad load(body);
    test::MemorySave save;
    if (!path)
    {
        if (list->Load(&load, &manager))
        {
            if (list->Count() < 2 || !list->Save(&save, &manager))
                __builtin_trap();
        }
        else if (list->Count() != 0)
            __builtin_trap();
        WayPointList::Release(list);
    }
    else
    {
        WayPointPath* walked = WayPointPath::Create(list, (body.size() & 1) != 0);
        if (walked->Load(&load, &manager))
        {
            Vesk::Vector3 at = walked->m_vPosition;
            Vesk::Vector3 points[16];
            (void)walked->Sample(points, 16);
            (void)walked->GetCurvature();
            (void)walked->GetWayPoint();
            for (int i = 0; i < 50 && !walked->IsComplete(); ++i)
            {
                walked->Update(at, Vesk::Vector3(1, 0, 0));
                at = at + walked->m_vDirection * 3.0f;
            }
            if (!walked->Save(&save, &manager))
                __builtin_trap();
        }
        IPath::Release(walked);
    }
    if (WayPoint::GetTemporaryPoolUse() != temps)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size < 1 || size > (1 << 20))
        return 0;
    const std::vector<uint8_t> body(data + 1, data + size);
    Manager manager;
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();
    const uint8_t selector = data[0] % 8;
    if (selector == 7)
    {
        // The doors of the room analyzer's tests: handles 100, 101 (scripts only), 102 (locked).
        Vesk::kavrel::BaseDoor doors[3];
        const uint32_t flags[3] = {0, Vesk::kavrel::BaseDoor::F_SCRIPTONLY, 0x800 | Vesk::kavrel::BaseDoor::F_LOCKED};
        RoomAnalyzer& rooms = *manager.GetComponent<RoomAnalyzer>();
        for (uint32_t i = 0; i < 3; ++i)
        {
            doors[i].m_Flags = flags[i];
            doors[i].m_WorldObjectHandle = 100 + i;
            doors[i].m_LeafMatrix[0].SetTranslationPart(Vesk::Vector3(40.0f * float(i), 0.0f, 0.0f));
            doors[i].m_LocalBox = Vesk::Box3{Vesk::Vector3(-2, 0, -0.5f), Vesk::Vector3(2, 10, 0.5f)};
            rooms.RegisterDoor(&doors[i]);
        }
        rooms.UpdateAsync();
        test::MemoryLoad load(body);
        test::MemorySave save;
        if (rooms.Load(&load))
        {
            rooms.UpdateAsync();
            rooms.UpdateMain();
            if (!rooms.Save(&save))
                __builtin_trap();
        }
        return 0;
    }
    if (selector == 5)
    {
        PathManager& paths = *manager.GetComponent<PathManager>();
        if (paths.LoadStaticPathsFromBytes(body.data(), body.size()))
            for (uint32_t i = 0; i < paths.GetNumStaticPaths(); ++i)
            {
                IPath* path = paths.CreateStaticPath(paths.GetStaticPath(i).name);
                if (path == nullptr)
                    __builtin_trap();
                Vesk::Vector3 points[8];
                (void)path->Sample(points, 8);
            }
        return 0;
    }
    if (selector == 0)
    {
        if (nm.LoadFromBytes(body.data(), body.size()))
            Walk(nm);
        return 0;
    }
    if (selector >= 3)
    {
        ListAndPath(manager, nm, selector == 4, body);
        return 0;
    }
    static const std::vector<uint8_t> chunk = SmallChunk();
    test::MemoryLoad wayp(chunk);
    if (!manager.LoadWayPoints(&wayp, nullptr))
        __builtin_trap();
    test::MemoryLoad load(body);
    test::MemorySave save;
    if (selector == 6)
    {
        PathManager& paths = *manager.GetComponent<PathManager>();
        const uint32_t temps = WayPoint::GetTemporaryPoolUse();
        if (paths.Load(&load))
        {
            if (!paths.Save(&save))
                __builtin_trap();
            paths.CollectUnusedPaths();
            paths.UpdateAsync();
        }
        else if (paths.GetPathCount() != 0 || paths.GetNumStaticPaths() != 0 ||
                 WayPoint::GetTemporaryPoolUse() != temps)
            __builtin_trap();
        return 0;
    }
    if (selector == 1)
    {
        if (nm.Load(&load) && !nm.Save(&save))
            __builtin_trap();
        return 0;
    }
    DynamicObstacleManager& obstacles = *manager.GetComponent<DynamicObstacleManager>();
    if (obstacles.Load(&load))
    {
        obstacles.OnLoaded();
        if (!obstacles.Save(&save))
            __builtin_trap();
    }
    return 0;
}
