/*
 * Turns room, portal and parameter descriptions into byte payloads, and builds two ready
 * descriptions, a box room and a door portal. Fields go out untagged in a fixed order, so the
 * order and width of the writes are the format itself, and the version decides which optional
 * fields are present. Index ranges, links and area ids are copied as given; keeping them
 * consistent between the payloads is up to the caller.
 */
#include "world/VisAreaWriters.h"

#include <algorithm>

namespace Vesk::worldfile
{

// A point is in front of a plane when a*x + b*y + c*z + d is above zero. With boxMax x = 5 the
// second plane is (1, 0, 0, -5): x = 7 gives 2, outside, and x = 4 gives -1, behind. This needs
// boxMin below boxMax on each axis.
RoomDesc BoxRoomDesc(const std::string& name, const Vec3& boxMin, const Vec3& boxMax)
{
    RoomDesc r;
    r.name = name;
    r.boxMin = boxMin;
    r.boxMax = boxMax;
    // Outward planes: a point in front of any of them is outside.
    r.planes = {{-1.0f, 0.0f, 0.0f, boxMin[0]}, {1.0f, 0.0f, 0.0f, -boxMax[0]},
                {0.0f, -1.0f, 0.0f, boxMin[1]}, {0.0f, 1.0f, 0.0f, -boxMax[1]},
                {0.0f, 0.0f, -1.0f, boxMin[2]}, {0.0f, 0.0f, 1.0f, -boxMax[2]}};
    for (uint16_t i = 0; i < 6; ++i)
    {
        RoomNodeDesc n;
        n.plane = i;
        n.front = 0;
        // Each node hands points behind its plane to the next: node 2 goes on to 3, and node 5
        // ends the chain with 0xFFFF, inside.
        n.back = i + 1 < 6 ? uint16_t(i + 1) : uint16_t(0xFFFF);
        n.frontIsOutside = 1;
        n.noBox = i == 0 ? 0 : 1;
        if (i == 0)
        {
            n.boxMin = boxMin;
            n.boxMax = boxMax;
        }
        r.nodes.push_back(n);
    }
    return r;
}

void AppendRoomGeometry(ByteWriter& out, const RoomDesc& room)
{
    out.U32(room.flags);
    out.U32(room.geometryVersion);
    // This count and the two zero counts after the planes stand for lists RoomDesc cannot
    // describe. They must still be written, or the fields after them would shift.
    out.U32(0); // vertices
    out.U32(uint32_t(room.planes.size()));
    for (const auto& p : room.planes)
        for (float f : p)
            out.F32(f);
    out.U32(0); // 2-byte records
    out.U32(0); // 16-byte records
    out.U32(uint32_t(room.nodes.size()));
    for (const RoomNodeDesc& n : room.nodes)
    {
        out.U16(n.front);
        out.U16(n.back);
        out.U16(n.plane);
        out.U8(n.frontIsOutside);
        out.U8(n.noBox);
        PutVec3(out, n.boxMin);
        PutVec3(out, n.boxMax);
    }
    out.U32(room.sideRecords);
    for (uint32_t i = 0; i < room.sideRecords * 28u; ++i)
        out.U8(0);
    PutVec3(out, room.boxMin);
    PutVec3(out, room.boxMax);
}

Bytes VisAreasPayload(const std::vector<RoomDesc>& rooms, uint32_t version)
{
    ByteWriter out;
    // An empty list is the count alone, without even the version.
    out.U32(uint32_t(rooms.size()));
    if (rooms.empty())
        return out.Get();
    out.U32(version);
    for (const RoomDesc& r : rooms)
    {
        SizedString(out, r.name);
        AppendRoomGeometry(out, r);
        out.U32(uint32_t(r.linkIds.size()));
        for (uint32_t id : r.linkIds)
            out.U32(id);
        out.U32(r.ambient);
        out.U32(r.colour2);
        out.U32(uint32_t(r.visibleRooms.size()));
        for (uint32_t v : r.visibleRooms)
            out.U32(v);
        out.U32(r.occlusionGroup);
        out.U32(0); // skipped word
        out.F32(r.valueA);
        out.U8(r.mapZone);
        out.U32(r.valueC);
        out.U32(r.valueD);
        out.U32(r.areaId);
        out.U8(r.upperMapZone);
        // The tests from 279 to 282 are cumulative, while 277 and 289 match one version exactly.
        // Version 280 thus gets areaParameter and valueE, but neither this height nor the fog
        // flag. Fields do not stand in order of version, so a new one belongs at its place in the
        // record, not at the end.
        if (version >= 282)
            out.F32(r.zoneSplitHeight);
        if (version == 277)
        {
            out.U8(0);
            for (int i = 0; i < 16; ++i)
                out.U8(0);
        }
        // The flag is inverted: 0 means the density and texture name follow, 1 means nothing does.
        // The distance fog flag further down works the same way.
        out.U8(r.volumeFog ? 0 : 1);
        if (r.volumeFog)
        {
            out.F32(r.fogDensity);
            SizedString(out, r.volumeTexture);
        }
        out.U16(r.paramFirst);
        out.U16(r.paramCount);
        out.U16(r.propertyFirst);
        out.U16(r.propertyCount);
        for (uint32_t v : r.valuesF)
            out.U32(v);
        out.U16(r.valueB);
        if (version >= 279)
            out.U16(r.areaParameter);
        if (version >= 280)
            out.U32(r.valueE);
        if (version >= 281)
        {
            out.U8(r.fog ? 0 : 1);
            if (r.fog)
            {
                out.F32(r.fogStart);
                out.F32(r.fogEnd);
                for (float f : r.fogParameters)
                    out.F32(f);
            }
        }
        if (version == 289)
            for (float f : r.valuesG)
                out.F32(f);
    }
    return out.Get();
}

// The winding holds only for x0 < x1 and y0 < y1; swapping one pair reverses it. The box stays
// zero here, so PortalsPayload derives it from the vertices.
PortalDesc DoorPortalDesc(uint32_t id, uint32_t firstArea, uint32_t secondArea, float x0, float y0, float x1,
                          float y1, float z0)
{
    PortalDesc p;
    p.id = id;
    p.firstArea = firstArea;
    p.secondArea = secondArea;
    // Clockwise seen from the first area looking along the normal, as the cull wants a portal:
    // the planes through the eye and its edges then face into the view through it.
    p.vertices = {{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}};
    p.normal = {0.0f, 0.0f, 1.0f};
    return p;
}

Bytes PortalsPayload(const std::vector<PortalDesc>& portals, uint32_t version)
{
    ByteWriter out;
    out.U32(uint32_t(portals.size()));
    if (portals.empty())
        return out.Get();
    out.U32(version);
    for (const PortalDesc& p : portals)
    {
        SizedString(out, p.name);
        out.U32(p.id);
        out.U32(p.firstArea);
        out.U32(p.secondArea);
        out.U32(p.flags);
        out.U32(uint32_t(p.vertices.size()));
        for (const Vec3& v : p.vertices)
            PutVec3(out, v);
        PutVec3(out, p.normal);
        Vec3 lo = p.boxMin, hi = p.boxMax;
        // Two zero corners mean "not given". A door from (1, 0) to (3, 2.5) at z = 4 then gets the
        // box (1, 0, 4) to (3, 2.5, 4), flat in z. Without vertices the zeros are written as they
        // are.
        if (lo == Vec3{} && hi == Vec3{} && !p.vertices.empty())
        {
            lo = hi = p.vertices[0];
            for (const Vec3& v : p.vertices)
                for (int k = 0; k < 3; ++k)
                {
                    lo[k] = std::min(lo[k], v[k]);
                    hi[k] = std::max(hi[k], v[k]);
                }
        }
        PutVec3(out, lo);
        PutVec3(out, hi);
        out.F32(p.distanceLimit);
        // This word depends on the flag bit alone, whatever the version.
        if (p.flags & 0x40000000u)
            out.U32(p.occluderId);
        // Both forms take four bytes before the vector: 258 widens the 16-bit value to a full
        // word, 259 follows it with two separate bytes. Version 257 writes neither value nor
        // vector.
        if (version == 258)
        {
            out.U32(p.parameterValue);
            PutVec3(out, p.parameterVector);
        }
        else if (version == 259)
        {
            out.U16(p.parameterValue);
            out.U8(p.parameterBytes[0]);
            out.U8(p.parameterBytes[1]);
            PutVec3(out, p.parameterVector);
        }
    }
    return out.Get();
}

Bytes RoomParamsPayload(const std::vector<RoomParamDesc>& params, const std::vector<RoomPropertyDesc>& properties,
                        uint32_t version)
{
    ByteWriter out;
    // Unlike the room and portal payloads, the version comes before the count and both counts are
    // written even when the lists are empty.
    out.U32(version);
    out.U32(uint32_t(params.size()));
    for (const RoomParamDesc& p : params)
    {
        out.U32(p.key);
        SizedString(out, p.value);
    }
    out.U32(uint32_t(properties.size()));
    for (const RoomPropertyDesc& p : properties)
    {
        out.U32(p.kind);
        out.U32(p.value);
    }
    return out.Get();
}

} // namespace Vesk::worldfile
