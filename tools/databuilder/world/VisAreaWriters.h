// Writers of the world file's rooms and portals: the payloads of 'VACP' (room parameters and
// properties), 'VISA' (rooms with their plane trees) and 'PRTL' (portals). A room description
// holds every stored field with the reader's defaults, so tests change only what they probe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/WorldFields.h"

namespace Vesk::worldfile
{

// One node of a room's plane tree.
struct RoomNodeDesc
{
    uint16_t front = 0;
    uint16_t back = 0xFFFF; // 0xFFFF: behind the plane is inside
    uint16_t plane = 0;
    uint8_t frontIsOutside = 1;
    uint8_t noBox = 1;
    Vec3 boxMin{};
    Vec3 boxMax{};
};

struct RoomDesc
{
    std::string name = "room";
    uint32_t flags = 0;
    uint32_t geometryVersion = 258;
    std::vector<std::array<float, 4>> planes; // a, b, c, d
    std::vector<RoomNodeDesc> nodes;
    uint32_t sideRecords = 0; // zero-filled 28-byte records
    Vec3 boxMin{};
    Vec3 boxMax{};
    std::vector<uint32_t> linkIds;
    uint32_t ambient = 0;
    uint32_t colour2 = 0xFF808080u;
    std::vector<uint32_t> visibleRooms;
    uint32_t occlusionGroup = 0;
    float valueA = 0.0f;
    uint8_t mapZone = 0;
    uint32_t valueC = 0, valueD = 0;
    uint32_t areaId = 0xFFFFFFFFu;
    uint8_t upperMapZone = 255;
    float zoneSplitHeight = 0.0f;
    bool volumeFog = false; // writes flag byte 0 with the density and texture name
    float fogDensity = 1.0f;
    std::string volumeTexture;
    uint16_t paramFirst = 0, paramCount = 0;
    uint16_t propertyFirst = 0, propertyCount = 0;
    std::array<uint32_t, 4> valuesF{};
    uint16_t valueB = 0xFFFF;
    uint16_t areaParameter = 0;
    uint32_t valueE = 0xFFFFFFFFu;
    bool fog = false;
    float fogStart = 0.0f, fogEnd = 0.0f;
    std::array<float, 4> fogParameters{};
    std::array<float, 4> valuesG{0.0f, 1.0f, 1.0f, 0.0f};
};

// A box room: six outward planes chained so that a point behind all of them is inside; the first
// node carries the room's box.
RoomDesc BoxRoomDesc(const std::string& name, const Vec3& boxMin, const Vec3& boxMax);

// The geometry block of one room as the room's own loader reads it.
void AppendRoomGeometry(ByteWriter& out, const RoomDesc& room);
// 'VISA' payload; version 277 to 289.
Bytes VisAreasPayload(const std::vector<RoomDesc>& rooms, uint32_t version = 289);

struct PortalDesc
{
    std::string name = "portal";
    uint32_t id = 0;
    uint32_t firstArea = 0xFFFFFFFFu, secondArea = 0xFFFFFFFFu;
    uint32_t flags = 0x1;
    std::vector<Vec3> vertices;
    Vec3 normal{0.0f, 0.0f, 1.0f};
    Vec3 boxMin{}, boxMax{}; // the box of the vertices when both are left zero
    float distanceLimit = 0.0f;
    uint32_t occluderId = 0; // written when flags has 0x40000000
    uint16_t parameterValue = 0;
    Vec3 parameterVector{};
    std::array<uint8_t, 2> parameterBytes{1, 0};
};

// A rectangular opening in the plane z = z0 (normal +z) from (x0, y0) to (x1, y1), wound
// clockwise as seen from the first area.
PortalDesc DoorPortalDesc(uint32_t id, uint32_t firstArea, uint32_t secondArea, float x0, float y0, float x1,
                          float y1, float z0);
// 'PRTL' payload; version 257, 258 or 259.
Bytes PortalsPayload(const std::vector<PortalDesc>& portals, uint32_t version = 259);

struct RoomParamDesc
{
    uint32_t key = 0;
    std::string value;
};
struct RoomPropertyDesc
{
    uint32_t kind = 0;
    uint32_t value = 0; // an integer or the bits of a float, by kind
};
// 'VACP' payload (version 256 unless told otherwise).
Bytes RoomParamsPayload(const std::vector<RoomParamDesc>& params, const std::vector<RoomPropertyDesc>& properties,
                        uint32_t version = 256);

} // namespace Vesk::worldfile
