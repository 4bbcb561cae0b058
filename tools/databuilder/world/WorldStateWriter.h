// Writers of the world's part of a saved game in the core's chunk format (u32 tag value, u32 size,
// body; strings as u32 length with the zero, the characters and the zero): the 'DECL', 'LTSW',
// 'ANMC' and 'OBJT' chunks with their records. The data builder writes the demo level's state
// stream with them; the terrain world's tests and fuzz seeds write their fixtures with them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/WorldFields.h"

namespace Vesk::worldfile
{

struct SavedDecal
{
    Vec3 position{};
    Vec3 direction{0.0f, 1.0f, 0.0f};
    float planeValue = 0.0f;
    uint32_t flags = 0;
    float life = 0.0f;
    float width = 1.0f, height = 1.0f;
    std::string texture;
};

struct SavedLamp
{
    uint32_t saveId = 0;
    uint32_t userValue = 0;
};

// A brush's animation controller as it saves itself (version 256).
struct SavedAnimation
{
    uint32_t saveId = 0;
    uint16_t version = 256;
    uint16_t flags = 0x2; // looped
    float time = 0.0f, start = 0.0f, end = 1.0f, speed = 1.0f;
    std::array<int16_t, 2> values{-1, -1};
};

// A brush animated without a controller: its time.
struct SavedAnimationTime
{
    uint32_t saveId = 0;
    float time = 0.0f;
};

struct SavedObject
{
    uint32_t saveId = 0;
    uint32_t state = 0x10;
    uint32_t userValue = 0;
    // With state bit 0x10000.
    uint32_t explosionValue = 0;
    std::string explosionModel, model;
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t collisionSets = 1;
    uint32_t skin = 0;
    uint8_t mark = 'p';
    bool hasController = false;
    Bytes physicsData, physicsState;
    int32_t physicsValue = 0;
    // With a controller.
    bool enabled = true;
    Bytes controllerState;
    Bytes controllerData; // the controller's own data, written after a non-empty state
};

// The matrix of a translation.
std::array<float, 16> SavedTranslation(const Vec3& at);

void PutSavedString(ByteWriter& out, const std::string& text);
void PutSavedObject(ByteWriter& out, const SavedObject& object);
Bytes SavedChunk(uint32_t tag, const Bytes& body);
Bytes SavedDecalsChunk(const std::vector<SavedDecal>& decals);
Bytes SavedLampsChunk(const std::vector<SavedLamp>& lamps);
Bytes SavedAnimationsChunk(const std::vector<SavedAnimation>& controlled, const std::vector<SavedAnimationTime>& timed);
Bytes SavedObjectsChunk(const std::vector<SavedObject>& brushes, const std::vector<SavedObject>& dynamic = {});
// The world's chunks inside one enclosing chunk, as a saved game holds them in the level's own.
Bytes SavedWorldState(const std::vector<Bytes>& chunks, uint32_t enclosingTag = ChunkTag("WRLD"));

// The demo level's saved state: a scorch decal on the hall's floor, the lamp switched off, the
// first crate's animation running, the second crate moved.
inline constexpr const char* kDemoWorldStatePath = "levels\\demo\\demo.vws";
inline constexpr const char* kDemoDecalTexturePath = "textures\\decal_scorch.dds";
inline constexpr const char* kDemoFlareTexturePath = "textures\\flare.dds";
Bytes DemoWorldState();

} // namespace Vesk::worldfile
