// Writers of effect files (".vef"), effect libraries ("VEFL") and the animation tracks inside
// particle system data, shared by the data builder, the tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::effectwriters
{

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& out, uint32_t v);
void PutI32(Bytes& out, int32_t v);
void PutF32(Bytes& out, float v);
// The four bytes of a chunk tag as written ("PSYS" is P, S, Y, S).
void PutTag(Bytes& out, const char* tag);
void PutBytes(Bytes& out, const Bytes& bytes);

// An effect identifier: up to four characters, the first in the most significant byte, blanks
// padding a shorter name.
uint32_t EffectID(const char* name);

// Kinds of tracks (as the loader numbers them).
enum TrackKind : int32_t
{
    TRACK_SCALAR = 0,
    TRACK_COLOR = 1,
    TRACK_VECTOR = 2,
};

// One key; scalar keys use value[0] and range[0], colour keys color and colorRange.
struct TrackKey
{
    float time = 0.0f;
    uint32_t flags = 0;
    float value[3] = {0.0f, 0.0f, 0.0f};
    float range[3] = {0.0f, 0.0f, 0.0f};
    uint8_t color[4] = {0, 0, 0, 0};
    uint8_t colorRange[4] = {0, 0, 0, 0};
};

// Keys of each kind; a range with the flags 0x1 (one-sided) or 0x2 (two-sided, vectors) gives
// every particle its own part of it.
TrackKey ScalarKey(float time, float value, float range = 0.0f, uint32_t flags = 0);
TrackKey VectorKey(float time, float x, float y, float z, float rx = 0.0f, float ry = 0.0f, float rz = 0.0f,
                   uint32_t flags = 0);
TrackKey ColorKey(float time, uint8_t r, uint8_t g, uint8_t b, uint8_t a, const uint8_t range[4] = nullptr,
                  uint32_t flags = 0);

// Track data: key count, smooth flag, the packed keys (16 bytes for scalar and colour keys, 32
// for vector keys).
void AppendTrack(Bytes& out, TrackKind kind, const std::vector<TrackKey>& keys, bool smooth = false);
Bytes TrackBytes(TrackKind kind, const std::vector<TrackKey>& keys, bool smooth = false);

// One particle system chunk of a standard effect: its class identifier and its data (what
// follows the chunk's size).
struct ParticleSystemChunk
{
    uint32_t classID = 1;
    Bytes data;
};

// The standard effect's class data.
struct StdEffectDesc
{
    uint32_t version = 0x101;
    float box[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    int32_t duration = 30;
    uint32_t reserved = 1;
    uint32_t fileFlags = 0;
    float cullDistance = 40.0f;
    bool loop = false;
    std::vector<ParticleSystemChunk> systems;
    // The count written after 'PSYS'; below 0 means the number of systems.
    int32_t countOverride = -1;
};

Bytes StdEffectClassData(const StdEffectDesc& desc);

// An effect file image: "VEFF", "V001", the class and effect identifiers, the class data.
Bytes EffectFile(uint32_t classID, uint32_t id, const Bytes& classData, const char* version = "V001");
// A standard effect's file.
Bytes StdEffectFile(uint32_t id, const StdEffectDesc& desc);

// One library entry: its name and its effect file image.
struct LibraryEntry
{
    std::string name;
    Bytes image;
};

// A library: 'VEFL', the size of the rest, the entry count, then each 'VEFX' entry with its
// size (counted from the name length), the name length (with the terminating zero), the name
// and the image.
Bytes EffectLibrary(const std::vector<LibraryEntry>& entries);

} // namespace Vesk::effectwriters
