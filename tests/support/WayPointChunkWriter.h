// Writes the body of a world file's waypoint chunk ('WAYP'), for the tests and the data builder.
// Either fill a Chunk record by record, or let a Graph lay out networks, waypoints, links and
// portals and give the chunk:
//
//     waypointchunk::Graph g;
//     int a = g.Add(0, {0, 0, 0});
//     int b = g.Add(0, {20, 0, 0});
//     g.Both(a, b);
//     std::vector<uint8_t> body = waypointchunk::Body(g.Build());
//
// Values are little-endian.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/AIChunkWriter.h"

namespace Vesk::waypointchunk
{

inline constexpr uint32_t TAG = 0x57415950; // 'WAYP'
inline constexpr uint32_t NETWORKS = 256;
inline constexpr uint32_t PORTAL_NETWORK = 255;
inline constexpr uint32_t NONE = 0xFFFFFFFFu;

// The AI chunk writer's points and little-endian bytes serve here too.
using Point = aichunk::Point;
using Bytes = aichunk::Bytes;

struct Network
{
    int32_t count = 0;
    Point boxMin, boxMax;
    uint32_t offset = 0;
    int32_t portals = 0;
    uint32_t portalOffset = 0;
};

struct WayPoint
{
    uint8_t flags = 0;
    uint8_t editor = 0;
    uint32_t network = 0;
    uint32_t firstLink = 0;
    uint16_t linkCount = 0;
    uint32_t uid = 0;
    uint32_t guid = 0;
    Point position, freeMin, freeMax;
    uint16_t portalNets = 0;
    uint32_t portalNetOffset = 0;
    uint32_t firePoint = NONE;
};

struct LinkData
{
    float length = 1.0f;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Point boundsMin, boundsMax, size;
};

struct Link
{
    uint32_t data = 0;
    uint32_t target = 0;
};

struct FirePoint
{
    uint32_t placement = 0;
    Point side{1, 0, 0}, forward{0, 0, 1}, position;
    uint32_t classId = 0x46502020; // 'FP  '
};

struct Chunk
{
    uint32_t version = 0x2000;
    uint32_t reserved = 0;
    Point boxMin{-5000.0f, -1000.0f, -5000.0f};
    Point boxMax{5000.0f, 1000.0f, 5000.0f};
    Network networks[NETWORKS];
    std::vector<FirePoint> firePoints;
    std::vector<uint8_t> portalConnections;
    std::vector<WayPoint> wayPoints;
    std::vector<uint32_t> connectors;
    std::vector<LinkData> linkData;
    std::vector<Link> links;
};

inline std::vector<uint8_t> Body(const Chunk& c)
{
    Bytes out;
    out.U32(c.version);
    out.U32(c.reserved);
    out.U32(uint32_t(c.wayPoints.size()));
    out.U32(uint32_t(c.linkData.size()));
    out.U32(uint32_t(c.links.size()));
    out.U32(uint32_t(c.firePoints.size()));
    out.U32(uint32_t(c.portalConnections.size()));
    out.U32(uint32_t(c.connectors.size()));
    out.P(c.boxMin);
    out.P(c.boxMax);
    out.data.push_back('n');
    for (const Network& n : c.networks)
    {
        out.U32(uint32_t(n.count));
        out.P(n.boxMin);
        out.P(n.boxMax);
        out.U32(n.offset);
        out.U32(uint32_t(n.portals));
        out.U32(n.portalOffset);
    }
    out.data.push_back('f');
    out.U32(uint32_t(c.firePoints.size() * 44));
    for (const FirePoint& f : c.firePoints)
    {
        out.U32(f.placement);
        out.P(f.side);
        out.P(f.forward);
        out.P(f.position);
        out.U32(f.classId);
    }
    out.data.push_back('i');
    for (uint8_t b : c.portalConnections)
        out.data.push_back(b);
    out.data.push_back('w');
    out.U32(uint32_t(c.wayPoints.size() * 72));
    for (const WayPoint& w : c.wayPoints)
    {
        out.data.push_back(w.flags);
        out.data.push_back(w.editor);
        out.U16(0);
        out.U32(w.network);
        out.U32(w.firstLink);
        out.U16(w.linkCount);
        out.U16(0);
        out.U32(w.uid);
        out.U32(w.guid);
        out.P(w.position);
        out.P(w.freeMin);
        out.P(w.freeMax);
        out.U16(w.portalNets);
        out.U16(0);
        out.U32(w.portalNetOffset);
        out.U32(w.firePoint);
    }
    out.data.push_back('p');
    for (uint32_t index : c.connectors)
        out.U32(index);
    out.data.push_back('d');
    out.U32(uint32_t(c.linkData.size() * 104));
    for (const LinkData& d : c.linkData)
    {
        out.F32(d.length);
        for (float f : d.matrix)
            out.F32(f);
        out.P(d.boundsMin);
        out.P(d.boundsMax);
        out.P(d.size);
    }
    out.data.push_back('l');
    out.U32(uint32_t(c.links.size() * 8));
    for (const Link& l : c.links)
    {
        out.U32(l.data);
        out.U32(l.target);
    }
    return out.data;
}

// Networks of waypoints by hand: waypoints are numbered in the order they are added (handles);
// Build lays each network's waypoints out in a run, in handle order, each waypoint's links in a
// run, and each network's portals (the portals that list it) in ascending order.
class Graph
{
public:
    struct Node
    {
        uint32_t network = 0;
        Point position;
        float room = 10.0f; // the free box's half size across the ground
        uint8_t flags = 0;
        uint32_t guid = 0;
        std::vector<uint8_t> portalNets;
        std::vector<std::pair<int, float>> links; // target handle, length
        int firePoint = -1;
    };
    std::vector<Node> nodes;
    std::vector<FirePoint> firePoints;

    // A waypoint of a network (a portal goes into network 255); its GUID is 1000 + its handle
    // unless given.
    int Add(uint32_t network, Point position, float room = 10.0f, uint8_t flags = 0, uint32_t guid = NONE)
    {
        Node n;
        n.network = network;
        n.position = position;
        n.room = room;
        n.flags = flags;
        n.guid = guid == NONE ? 1000u + uint32_t(nodes.size()) : guid;
        nodes.push_back(n);
        return int(nodes.size()) - 1;
    }
    // A portal in network 255 opening into the networks.
    int AddPortal(Point position, std::vector<uint8_t> nets, float room = 10.0f)
    {
        const int h = Add(PORTAL_NETWORK, position, room, 0x01);
        std::sort(nets.begin(), nets.end());
        nodes[size_t(h)].portalNets = nets;
        return h;
    }
    // A link from a to b; a negative length is the distance between them.
    void Link(int a, int b, float length = -1.0f)
    {
        if (length < 0.0f)
        {
            const Point& p = nodes[size_t(a)].position;
            const Point& q = nodes[size_t(b)].position;
            length = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
        }
        nodes[size_t(a)].links.push_back({b, length});
    }
    void Both(int a, int b, float length = -1.0f)
    {
        Link(a, b, length);
        Link(b, a, length);
    }

    // A square yard of n by n waypoints of network 0, `spacing` apart round the origin (waypoint
    // x * n + z at ((x - n / 2) * spacing, 0, (z - n / 2) * spacing)), each linked both ways to
    // its neighbours.
    static Graph Grid(int n, float spacing, float room)
    {
        Graph g;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
                g.Add(0, {float(x - n / 2) * spacing, 0.0f, float(z - n / 2) * spacing}, room);
        g.LinkGrid(n);
        return g;
    }
    // Links the first n by n waypoints (waypoint x * n + z in row x, column z) both ways to their
    // neighbours in the row and the column.
    void LinkGrid(int n)
    {
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                if (x + 1 < n)
                    Both(x * n + z, (x + 1) * n + z);
                if (z + 1 < n)
                    Both(x * n + z, x * n + z + 1);
            }
    }
    void AddFirePoint(int waypoint, FirePoint f = {})
    {
        f.position = nodes[size_t(waypoint)].position;
        nodes[size_t(waypoint)].flags |= 0x08;
        nodes[size_t(waypoint)].firePoint = int(firePoints.size());
        firePoints.push_back(f);
    }

    // The index of a handle's waypoint in the chunk's array, and its UID.
    uint32_t Index(int handle) const { return Layout()[size_t(handle)]; }
    uint32_t Uid(int handle) const
    {
        const Node& n = nodes[size_t(handle)];
        uint32_t i = 0;
        for (int h = 0; h < handle; ++h)
            i += nodes[size_t(h)].network == n.network ? 1 : 0;
        return (n.network << 24) | i;
    }

    Chunk Build() const
    {
        Chunk c;
        const std::vector<uint32_t> at = Layout();
        c.wayPoints.resize(nodes.size());
        c.firePoints = firePoints;
        for (uint32_t net = 0; net < NETWORKS; ++net)
        {
            Network& record = c.networks[net];
            bool first = true;
            for (size_t h = 0; h < nodes.size(); ++h)
            {
                if (nodes[h].network != net)
                    continue;
                if (first)
                    record.offset = at[h];
                first = false;
                ++record.count;
            }
        }
        for (size_t h = 0; h < nodes.size(); ++h)
        {
            const Node& n = nodes[h];
            WayPoint& w = c.wayPoints[at[h]];
            w.flags = n.flags;
            w.network = n.network;
            w.uid = Uid(int(h));
            w.guid = n.guid;
            w.position = n.position;
            w.freeMin = {n.position.x - n.room, n.position.y - 5.0f, n.position.z - n.room};
            w.freeMax = {n.position.x + n.room, n.position.y + 20.0f, n.position.z + n.room};
            w.firePoint = n.firePoint >= 0 ? uint32_t(n.firePoint) : NONE;
            if (!n.portalNets.empty())
            {
                w.portalNets = uint16_t(n.portalNets.size());
                w.portalNetOffset = uint32_t(c.portalConnections.size());
                c.portalConnections.insert(c.portalConnections.end(), n.portalNets.begin(), n.portalNets.end());
            }
        }
        // Links in array order of their waypoints.
        for (uint32_t index = 0; index < uint32_t(nodes.size()); ++index)
        {
            const size_t h = size_t(std::find(at.begin(), at.end(), index) - at.begin());
            WayPoint& w = c.wayPoints[index];
            w.firstLink = uint32_t(c.links.size());
            w.linkCount = uint16_t(nodes[h].links.size());
            for (const auto& [target, length] : nodes[h].links)
            {
                LinkData d;
                d.length = length;
                const Point& p = nodes[h].position;
                const Point& q = nodes[size_t(target)].position;
                d.boundsMin = {std::min(p.x, q.x) - 3.0f, std::min(p.y, q.y), std::min(p.z, q.z) - 3.0f};
                d.boundsMax = {std::max(p.x, q.x) + 3.0f, std::max(p.y, q.y) + 20.0f, std::max(p.z, q.z) + 3.0f};
                d.size = {d.boundsMax.x - d.boundsMin.x, 20.0f, d.boundsMax.z - d.boundsMin.z};
                d.matrix[12] = -(d.boundsMin.x + d.boundsMax.x) * 0.5f;
                d.matrix[13] = -(d.boundsMin.y + d.boundsMax.y) * 0.5f;
                d.matrix[14] = -(d.boundsMin.z + d.boundsMax.z) * 0.5f;
                c.links.push_back({uint32_t(c.linkData.size()), at[size_t(target)]});
                c.linkData.push_back(d);
            }
        }
        // Each ordinary network's portals: those listing it, ascending.
        for (uint32_t net = 0; net < PORTAL_NETWORK; ++net)
        {
            std::vector<uint32_t> portals;
            for (size_t h = 0; h < nodes.size(); ++h)
                if (std::find(nodes[h].portalNets.begin(), nodes[h].portalNets.end(), uint8_t(net)) !=
                    nodes[h].portalNets.end())
                    portals.push_back(at[h]);
            if (portals.empty())
                continue;
            std::sort(portals.begin(), portals.end());
            c.networks[net].portals = int32_t(portals.size());
            c.networks[net].portalOffset = uint32_t(c.connectors.size());
            c.connectors.insert(c.connectors.end(), portals.begin(), portals.end());
        }
        return c;
    }

private:
    // Array index of each handle: networks in ascending order, handles in order inside each.
    std::vector<uint32_t> Layout() const
    {
        std::vector<uint32_t> at(nodes.size());
        uint32_t next = 0;
        for (uint32_t net = 0; net < NETWORKS; ++net)
            for (size_t h = 0; h < nodes.size(); ++h)
                if (nodes[h].network == net)
                    at[h] = next++;
        return at;
    }
};

} // namespace Vesk::waypointchunk

// The body of a world file's path chunk ('PATH'): the point table, then one 44-byte record per
// path (a 32-byte name, the first point, the count, the closed flag).
namespace Vesk::pathchunk
{

inline constexpr uint32_t TAG = 0x50415448; // 'PATH'

struct Chunk
{
    struct Record
    {
        std::string name;
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t closed = 0;
        bool terminated = true; // false: 32 bytes of text without an end
    };
    std::vector<aichunk::Point> points;
    std::vector<Record> paths;

    // One closed square round of the given side on the ground from each corner (x and z), named
    // prefix00, prefix01, ... in their order.
    static Chunk SquareRounds(const std::vector<aichunk::Point>& corners, float side, const char* prefix)
    {
        Chunk chunk;
        for (const aichunk::Point& c : corners)
        {
            const uint32_t first = uint32_t(chunk.points.size());
            chunk.points.push_back({c.x, 0.0f, c.z});
            chunk.points.push_back({c.x + side, 0.0f, c.z});
            chunk.points.push_back({c.x + side, 0.0f, c.z + side});
            chunk.points.push_back({c.x, 0.0f, c.z + side});
            char name[32];
            std::snprintf(name, sizeof(name), "%s%02u", prefix, unsigned(chunk.paths.size()));
            chunk.paths.push_back({name, first, 4, 1});
        }
        return chunk;
    }

    std::vector<uint8_t> Body() const
    {
        aichunk::Bytes out;
        out.U32(uint32_t(points.size()));
        for (const aichunk::Point& p : points)
            out.P(p);
        out.U32(uint32_t(paths.size()));
        for (const Record& r : paths)
        {
            uint8_t name[32];
            std::memset(name, r.terminated ? 0 : 'x', sizeof(name));
            std::memcpy(name, r.name.data(), std::min<size_t>(r.name.size(), r.terminated ? 31 : 32));
            for (uint8_t b : name)
                out.data.push_back(b);
            out.U32(r.first);
            out.U32(r.count);
            out.U32(r.closed);
        }
        return out.data;
    }
};

} // namespace Vesk::pathchunk
