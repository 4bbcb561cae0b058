// Writers of the world file's brushes: the 'BRSH' payload with its records, their sub-chunks
// ('VISA', 'LTSW', 'PLAM', 'WATR', 'ENVS', 'EXP1', 'CLTH', 'SCPH', game data) and the rigid-body
// physics block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/WorldFields.h"

namespace Vesk::worldfile
{

struct BrushSubChunk
{
    uint32_t tag = 0;
    Bytes payload;
};

BrushSubChunk BrushVisAreaSub(uint32_t areaIndex);
BrushSubChunk BrushLightSwitchSub(float radius, const std::array<uint32_t, 3>& lightIds, const Vec3& v);
BrushSubChunk BrushAnimationSub(float start, float end, float speed, uint32_t flags);
BrushSubChunk BrushEnvSampleSub(uint32_t sampleId);
BrushSubChunk BrushExplosionSub(uint32_t modelIndexPlusOne, uint32_t a, uint32_t b);
BrushSubChunk BrushClothSub(const Bytes& clothInit);
BrushSubChunk BrushScriptPhysicsSub(const Bytes& motionInit);

struct WaterDesc
{
    uint8_t version = 100;
    uint32_t flags = 0x2;
    std::array<float, 4> surface{0.0f, 0.0f, 1.0f, 0.0f};
    uint32_t value1 = 0;
    uint32_t frameCount = 0;
    std::array<float, 2> floats{};
    float extent = 2.0f;
    uint32_t value2 = 0, value3 = 0;
    std::string framePattern;
    uint8_t mode = 0;
};
BrushSubChunk BrushWaterSub(const WaterDesc& water);

// The rigid-body block of flag 0x100000.
struct BrushPhysicsDesc
{
    uint8_t a = 0, b = 0, templateIndex = 0;
    std::array<uint8_t, 4> stored{};
    Bytes data; // the body init
};

struct BrushDesc
{
    uint32_t saveId = 0;
    std::string name;
    uint32_t linkId = 0;
    uint32_t objectId = 0;
    uint32_t flags = 0; // 0x80, 0x8000 and 0x100000 follow the optional fields given below
    uint8_t skin = 0;
    Vec3 position{};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w
    uint16_t lightmap = 0xFFFF, lightmapSub = 0;
    float viewDistance = 0.0f;
    float shadowDepth = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
    float lodDistance = 0.0f;
    uint32_t occluderId = 0;
    uint32_t forcedVisArea = 0xFFFFFFFFu;
    std::array<float, 24> renderBlock{}; // flag 0x80
    std::vector<BrushSubChunk> subChunks;
    uint32_t envSampleId = 0xFFFFFFFFu; // flag 0x8000
    bool hasPhysics = false;             // sets flag 0x100000
    BrushPhysicsDesc physics;
    uint32_t userValue = 0;
};

// 'BRSH' payload; version 278, 279 or 281. switchCount is the light-switch records to allocate
// (written for versions above 279).
Bytes BrushesPayload(const std::vector<BrushDesc>& brushes, uint32_t version = 281, uint32_t switchCount = 0);

} // namespace Vesk::worldfile
