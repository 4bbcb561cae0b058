// The physics init records a world model is given by the world file: the cloth init (kind 0),
// the body init of the rigid-body block (kind 1) and the motion init of scripted movers (kind 2).
// A record is kept whole by its model; these parsers read it field by field, checking every
// name, count and size against the bytes left, and refuse a record that does not hold what it
// declares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

enum : uint32_t
{
    PHYSICS_INIT_CLOTH = 0,
    PHYSICS_INIT_BODY = 1,
    PHYSICS_INIT_MOTION = 2,
};

struct ClothPhysicsInit
{
    uint16_t version = 0;
    uint16_t word2 = 0;
    uint32_t flags = 0;
    const char* fileName = nullptr;  // inside the record, zero-terminated
    float a = 0.0f, b = 0.0f;
    int16_t c = 0, d = 0;            // versions above 4097
    Vector3 wind{0.0f, 0.0f, 1.0f};  // versions above 4097
    float e = 0.0f;
    uint32_t f = 0;
    uint32_t countA = 0;             // records of 20 bytes: u16, u16, u32, f32[3]
    const uint8_t* recordsA = nullptr;
    uint32_t countB = 0;             // records of 80 bytes: u32, f32[3], 4x4 matrix
    const uint8_t* recordsB = nullptr;
    bool hasSphereConstraint = false; // flags 0x100
    float fSphereConstraintRadius = 0.0f;
    bool hasSimulateBox = false;      // flags 0x200
    Vector3 vWorldSimulateBoxMin{0.0f, 0.0f, 0.0f};
    Vector3 vWorldSimulateBoxMax{0.0f, 0.0f, 0.0f};
    const char* stateName = nullptr; // versions above 258; null or empty for none
};

struct MotionPhysicsInit
{
    uint8_t flags = 0;
    uint8_t kind = 0; // 1..7
    Vector3 angularVel{0.0f, 0.0f, 0.0f};
    Vector3 linearVel{0.0f, 0.0f, 0.0f};
    float valueA = 0.0f, valueB = 0.0f;
    bool hasPoints = false;
    Vector3 pointA{0.0f, 0.0f, 0.0f}, pointB{0.0f, 0.0f, 0.0f};
    uint16_t trackA = 0, trackB = 0;
    uint8_t trackMode = 0;
};

struct BodyPhysicsInit
{
    static constexpr uint32_t kMaxSprings = 4;
    struct Spring
    {
        int32_t objectId = -1; // -1: to the world
        Vector3 pointA{0.0f, 0.0f, 0.0f}, pointB{0.0f, 0.0f, 0.0f};
        float a = 0.0f, b = 0.0f;
    };

    uint32_t flags = 0; // 0x1 joint, 0x2 springs, 0x4 no settle notice, 0x8 mode value
    uint32_t jointKind = 0; // flags bits 16..23: 0 ball, 1 hinge
    uint32_t modeValue = 0;
    Vector3 anchor{0.0f, 0.0f, 0.0f}, axis{0.0f, 0.0f, 0.0f};
    uint32_t numSprings = 0;
    Spring springs[kMaxSprings];
};

// Each logs a warning naming what is wrong and returns false when the record is refused.
bool ParseClothPhysicsInit(const uint8_t* data, size_t size, ClothPhysicsInit& out);
bool ParseMotionPhysicsInit(const uint8_t* data, size_t size, MotionPhysicsInit& out);
bool ParseBodyPhysicsInit(const uint8_t* data, size_t size, BodyPhysicsInit& out);
// The parser of the kind; an unknown kind is refused.
bool ValidatePhysicsInit(uint32_t kind, const uint8_t* data, size_t size);

} // namespace Vesk
