// Writers of the physics init records that brushes carry: the cloth init ('CLTH'), the motion
// init of scripted movers ('SCPH') and the body init of the rigid-body block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/WorldFields.h"

namespace Vesk::worldfile
{

struct ClothInitDesc
{
    uint16_t version = 4098;
    uint16_t word2 = 0;
    uint32_t flags = 0x40;
    std::string name = "cloth.vcl"; // written zero-padded to a multiple of 4 bytes
    float a = 0.0f, b = 10.0f;
    int16_t c = 0, d = 0;     // versions above 4097
    Vec3 wind{0.0f, 0.0f, 1.0f}; // versions above 4097
    float e = 0.0f;
    uint32_t f = 0;
    uint32_t countA = 0, countB = 0; // zero-filled records of 20 and 80 bytes
    float sphereRadius = 0.0f;       // flags 0x100
    Vec3 boxMin{}, boxMax{};         // flags 0x200
    std::string stateName;           // versions above 258; zero-padded to a multiple of 4
    // The first records of each kind (the rest of countA / countB are zero-filled).
    struct Attachment
    {
        uint16_t vertex = 0, kind = 0;
        uint32_t data = 0;
        Vec3 point{};
    };
    struct Collider
    {
        uint32_t kind = 0;
        Vec3 size{};
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };
    std::vector<Attachment> attachments;
    std::vector<Collider> colliders;
};
Bytes ClothInitBytes(const ClothInitDesc& d);

struct MotionInitDesc
{
    uint8_t flags = 0;
    uint8_t kind = 1;
    Vec3 angularVel{}, linearVel{};
    float valueA = 0.0f, valueB = 0.0f;
    bool hasPoints = false;
    Vec3 pointA{}, pointB{};
    uint16_t trackA = 0, trackB = 0;
    uint8_t trackMode = 0;
};
Bytes MotionInitBytes(const MotionInitDesc& d);

struct BodySpringDesc
{
    int32_t objectId = -1;
    Vec3 pointA{}, pointB{};
    float a = 0.0f, b = 0.0f;
};
struct BodyInitDesc
{
    uint32_t flags = 0; // 0x1 joint, 0x2 springs, 0x4 no settle notice, 0x8 mode value; bits 16..23 joint kind
    uint32_t modeValue = 0;
    Vec3 anchor{}, axis{0.0f, 1.0f, 0.0f};
    std::vector<BodySpringDesc> springs;
};
Bytes BodyInitBytes(const BodyInitDesc& d);

} // namespace Vesk::worldfile
