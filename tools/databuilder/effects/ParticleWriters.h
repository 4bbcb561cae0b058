// Writers of the particle-system data inside standard effects (header, material, tracks,
// parameters, emit array) and the demo's particle textures, shared by the data builder, the
// effect writers and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "effects/EffectWriters.h"

namespace Vesk::effectwriters
{

// A flip-book frame: the four corners (u, v) in the quad's corner order, as the artist sees
// them (the writer stores 1 - v, which the loader flips back).
using ParticleFrameDesc = std::array<float, 8>;

struct ParticleMaterialDesc
{
    bool loop = false;
    float frameRate = 0.0f;
    uint32_t blendType = 1;
    std::vector<ParticleFrameDesc> frames;
    // Written with their terminating zero; an empty name is written as length 0.
    std::string name;
    std::string folder;
    uint32_t mips = 255; // 255 no option, 0 none, n n levels
};

// The frames of a grid of cells w wide and h high, columns first.
std::vector<ParticleFrameDesc> FrameGrid(int columns, int rows);

struct ParticleTrack
{
    std::vector<TrackKey> keys;
    bool smooth = false;
};

struct ParticleSystemDesc
{
    int32_t numParticles = 16;
    uint32_t flags = 0;
    std::string name = "particles";
    float power = 1.0f;
    float emitRate = 0.0f;
    uint32_t reserved = 0;
    ParticleMaterialDesc material;
    // Clock tracks (vector, vector, vector, scalar, scalar).
    std::optional<ParticleTrack> rotation, scale, position, strength, emit;
    float lifeBase = 30.0f, lifeRange = 0.0f;
    float attractorPos[3] = {0.0f, 0.0f, 0.0f};
    float attractorStrength[3] = {0.0f, 0.0f, 0.0f};
    float sizeBase = 0.5f, sizeRange = 0.0f;
    uint8_t color[4] = {255, 255, 255, 255};
    float jitter[3] = {0.0f, 0.0f, 0.0f};
    int32_t shape = 0, seed = 0, seedStep = 0;
    float shapeA = 0.0f, shapeB = 0.0f, shapeC = 0.0f;
    float lineVector[3] = {0.0f, 0.0f, 0.0f};
    float spawnOffset[3] = {0.0f, 0.0f, 0.0f};
    // Particle tracks (scalar, vector, vector, colour, scalar, vector, vector, vector).
    std::optional<ParticleTrack> life, attractorFactor, attractorPoint, colour, size, velocity, force, emitterPos;
    std::optional<std::vector<std::array<float, 3>>> emitArray;
};

// The data of one particle-system chunk (what follows its size).
Bytes ParticleSystemData(const ParticleSystemDesc& desc);
// The chunk of a standard system (class 1) with that data.
ParticleSystemChunk ParticleSystemChunkOf(const ParticleSystemDesc& desc);

// The demo's particle textures: archive path and TGA bytes. Materials name them with the folder
// kParticleTextureFolder and the names below.
inline constexpr const char* kParticleTextureFolder = "textures:particles\\";
inline constexpr const char* kSmokeTexture = "smoke.tga";      // a soft round puff, white, alpha falling off
inline constexpr const char* kSparkTexture = "spark.tga";      // a bright star with a hot core
inline constexpr const char* kFlipbookTexture = "flipbook.tga"; // 2 x 2 frames: a ring growing and fading
// The weather's pictures, white with the shape in alpha (the effects tint them): the rain's streak,
// its rings on the ground and their splash drops (A8R8G8B8 DDS, added to the scene). The engine names them
// "textures:Effects\..." with these names.
inline constexpr const char* kWeatherTextureFolder = "textures\\Effects\\";
inline constexpr const char* kRainStreakTexture = "rain2.dds";   // a thin upright streak, fading at both ends
inline constexpr const char* kRainRingTexture = "waterring.dds"; // a soft ring round a clear middle
inline constexpr const char* kRainDropTexture = "waterdrop.dds"; // a small round drop, bright in the middle
// The snow's, in the same folder: its flakes and its mist (4 x 4 frames of puffs).
inline constexpr const char* kSnowFlakeTexture = "snow.tga";
inline constexpr const char* kSnowMistTexture = "smokes.dds";
struct ParticleTextureFile
{
    std::string archivePath;
    std::string bytes;
};
// The demo effects' textures, then the rain's and the snow's.
std::vector<ParticleTextureFile> ParticleTextures();

} // namespace Vesk::effectwriters
