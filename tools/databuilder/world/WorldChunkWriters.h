// Writers of the world file's light, projector, lightmap, environment-sample, particle, occluder,
// global-physics and property chunks, from plain descriptions. Each returns the chunk's payload
// for WorldComposer::AddChunk; the store version is a parameter so that tests can write the ones
// the loader refuses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/MeshWriters.h"
#include "world/WorldFileWriter.h"

namespace Vesk::VScriptSave
{
class Block;
}

namespace Vesk::worldfile
{

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

inline constexpr uint32_t kLightsVersion = 265;
inline constexpr uint32_t kProjectorsVersion = 261;
inline constexpr uint32_t kLightmapsVersion = 0x50000;
inline constexpr uint32_t kRecordVersion = 257; // environment samples, particles, occluders
inline constexpr uint32_t kGlobalPhysicsVersion = 4097;

// One light record; the optional parts are written when their flags ask for them (0x20 box
// offsets, 0x10000 blink parameters, 0x20000 linked brush id).
struct LightDesc
{
    uint32_t classId = 1;
    std::string name = "light";
    uint32_t id = 0;
    uint32_t valueA = 0;
    uint32_t flags = 0x1;
    Vec3 position{};
    Vec4 diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Vec4 specular{1.0f, 1.0f, 1.0f, 1.0f};
    float specularMultiplier = 1.0f;
    Vec3 shadow{2.0f, 0.000015f, 0.0009f}; // slope bias, depth bias, third value
    float brightness = 1.0f;
    Vec3 boxMinOffset{}, boxMaxOffset{};
    float valueC = 1.0f;
    float radius = 5.0f;
    float intensity = 0.8f;
    float shadowRange = 0.0f;
    float viewDistance = 0.0f;
    float valueB = 0.0f;
    Vec4 blink{};
    uint32_t linkedBrushId = 0;
};
Bytes LightsChunk(const std::vector<LightDesc>& lights, uint32_t blinkRecords,
                  uint32_t version = kLightsVersion);

// A look-at camera as cameras stream it.
struct CameraDesc
{
    uint32_t projectionMode = 0;
    Vec3 position{};
    float fov = 1.0f, farPlane = 50.0f, nearPlane = 0.1f, aspect = 1.0f;
    Vec3 angles{};
    Vec3 direction{0.0f, 0.0f, 1.0f};
    Vec3 target{0.0f, 0.0f, 1.0f};
    float targetDistance = 1.0f;
};
void AppendCamera(ByteWriter& out, const CameraDesc& camera);

struct ProjectorDesc
{
    std::string name = "projector";
    uint32_t flags = 0;
    Vec3 colour{1.0f, 1.0f, 1.0f};
    Vec3 parameter{};
    float depthBias = 0.000015f, slopeBias = 1.0f, intensity = 1.0f, alpha = 1.0f;
    std::string texture;
    float viewDistance = 0.0f, secondDistance = 0.0f;
    CameraDesc camera;
    uint32_t id = 0; // version 261 only
};
Bytes ProjectorsChunk(const std::vector<ProjectorDesc>& projectors, uint32_t version = kProjectorsVersion);

// The lightmaps' base name (written with its zero; nameLength overrides the length word when not
// 0xFFFFFFFF) and their count.
Bytes LightmapsChunk(const std::string& baseName, uint32_t count, uint32_t version = kLightmapsVersion,
                     uint32_t nameLength = 0xFFFFFFFF);

struct EnvSampleDesc
{
    uint32_t id = 0;
    Vec3 position{};
    std::string name;
};
Bytes EnvSamplesChunk(const std::vector<EnvSampleDesc>& samples, uint32_t version = kRecordVersion);

struct ParticleDesc
{
    Vec3 position{};
    Vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t value = 0;
    uint32_t effectId = 0xFFFFFFFF; // create by name
    uint32_t flags = 0;
    std::string name;
};
Bytes ParticlesChunk(const std::vector<ParticleDesc>& particles, uint32_t version = kRecordVersion);

struct WorldOccluderDesc
{
    uint32_t mark = ChunkTag("OCLR");
    uint32_t id = 0;
    writers::OccluderDesc mesh;
    Vec3 vector{};
    Vec3 boxMin{}, boxMax{};
};
Bytes OccludersChunk(const std::vector<WorldOccluderDesc>& occluders, uint32_t version = kRecordVersion);

struct WaterZoneDesc
{
    uint32_t value = 0;
    Vec3 boxMin{}, boxMax{};
    float a = 0.0f, b = 0.0f;
};
Bytes GlobalPhysicsChunk(const std::vector<WaterZoneDesc>& zones,
                         const std::vector<writers::TrackRecord>& tracks,
                         uint32_t version = kGlobalPhysicsVersion);

// The properties chunk: the tree's binary image (its version word and the tree).
Bytes PropertiesChunk(const VScriptSave::Block& root);

} // namespace Vesk::worldfile
