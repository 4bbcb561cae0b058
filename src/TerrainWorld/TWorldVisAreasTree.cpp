#include "TerrainWorld/TWorldVisAreasTree.h"

#include <vector>

#include "Core/Log.h"

namespace Vesk
{

namespace
{
constexpr uint16_t kVisAreaInside = 0xFFFF; // back child: behind the plane is inside
}

bool CheckRoomTree(const VisAreaNode* nodes, uint32_t numNodes, uint32_t numPlanes, const char* roomName)
{
    if (numNodes == 0)
        return true;
    // Depth-first over the children the walk can take; a child met again while it is still on
    // the path is a cycle. Nodes reached twice from different paths are fine (shared subtrees).
    enum : uint8_t
    {
        UNSEEN,
        ON_PATH,
        DONE
    };
    std::vector<uint8_t> state(numNodes, UNSEEN);
    struct Frame
    {
        uint32_t node;
        uint8_t next; // 0: front child next, 1: back child next, 2: done
    };
    std::vector<Frame> path;
    path.push_back({0, 0});
    state[0] = ON_PATH;
    while (!path.empty())
    {
        Frame& f = path.back();
        const VisAreaNode& n = nodes[f.node];
        if (f.next == 0 && n.PlaneIndex >= numPlanes)
        {
            LogWarning("WARNING: VisArea(%s): node %u names plane %u of %u", roomName, f.node, unsigned(n.PlaneIndex),
                       numPlanes);
            return false;
        }
        uint32_t child = UINT32_MAX;
        if (f.next == 0)
        {
            f.next = 1;
            if (!n.FrontIsOutside)
                child = n.FrontChild;
        }
        else if (f.next == 1)
        {
            f.next = 2;
            if (n.BackChild != kVisAreaInside)
                child = n.BackChild;
        }
        else
        {
            state[f.node] = DONE;
            path.pop_back();
            continue;
        }
        if (child == UINT32_MAX)
            continue;
        if (child >= numNodes)
        {
            LogWarning("WARNING: VisArea(%s): node %u names child %u of %u nodes", roomName, f.node, child, numNodes);
            return false;
        }
        if (state[child] == ON_PATH)
        {
            LogWarning("WARNING: VisArea(%s): node %u leads back to node %u", roomName, f.node, child);
            return false;
        }
        if (state[child] == UNSEEN)
        {
            state[child] = ON_PATH;
            path.push_back({child, 0});
        }
    }
    return true;
}

bool IsPointInRoomTree(const VisAreaNode* nodes, uint32_t numNodes, const TWorldFloat4* planes, const Vector3& p)
{
    if (numNodes == 0)
        return false;
    const VisAreaNode* n = &nodes[0];
    for (;;)
    {
        // All six sides at once: random points make the sides' outcomes hard to predict one by one.
        const bool outside = (p.x < n->BoxMin.x) | (p.x > n->BoxMax.x) | (p.y < n->BoxMin.y) | (p.y > n->BoxMax.y) |
                             (p.z < n->BoxMin.z) | (p.z > n->BoxMax.z);
        if (outside & !n->NoBox)
            return false;
        const TWorldFloat4& pl = planes[n->PlaneIndex];
        const float d = pl.x * p.x + pl.y * p.y + pl.z * p.z + pl.w;
        if (d >= 0.0f)
        {
            if (n->FrontIsOutside)
                return false;
            n = &nodes[n->FrontChild];
        }
        else
        {
            if (n->BackChild == kVisAreaInside)
                return true;
            n = &nodes[n->BackChild];
        }
    }
}

} // namespace Vesk
