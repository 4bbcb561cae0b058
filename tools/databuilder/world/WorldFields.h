// Field helpers of the brush, room and world-model writers on top of the composer's: vectors
// from arrays and the sub-chunks inside brush records.
#pragma once

#include <array>
#include <cstdint>

#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

using Vec3 = std::array<float, 3>;

inline void PutVec3(ByteWriter& out, const Vec3& v)
{
    Vector(out, v[0], v[1], v[2]);
}

// A sub-chunk in the world file's form: u32 tag value, u32 size, payload.
inline void PutSubChunk(ByteWriter& out, uint32_t tag, const Bytes& payload)
{
    out.U32(tag);
    out.U32(uint32_t(payload.size()));
    out.Append(payload);
}

} // namespace Vesk::worldfile
