// Field encodings shared by the writers of the world file's chunks: four-character tags as one
// 32-bit value whose most significant byte is the first character (so a little-endian file shows
// them reversed), sized strings with their terminating zero, vectors and boxes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "mesh/MeshWriters.h"

namespace Vesk::writers
{

using Vec3 = std::array<float, 3>;

constexpr uint32_t WorldTag(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

// u16 length (the terminating zero included), then the characters and the zero.
inline void PutSizedString(ByteWriter& out, const std::string& s)
{
    out.U16(uint16_t(s.size() + 1));
    out.Text(s);
}

inline void PutVec3(ByteWriter& out, const Vec3& v)
{
    out.F32(v[0]);
    out.F32(v[1]);
    out.F32(v[2]);
}

// A sub-chunk or chunk in the world file's form: u32 tag value, u32 size, payload.
inline void PutWorldChunk(ByteWriter& out, uint32_t tag, const Bytes& payload)
{
    out.U32(tag);
    out.U32(uint32_t(payload.size()));
    out.Append(payload);
}

} // namespace Vesk::writers
