// The cloth files' shared pieces: the physics manager's 16-byte aligned memory and the three-float
// vectors of the mesh's records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Math/Vector4.h"

namespace Vesk
{

// A block of the physics manager's aligned memory, or null (no manager, no bytes, too many).
void* ClothAlloc(uint64_t bytes);
void ClothFree(void* block);

// The ray's parameter at the triangle (p1, p2, p3), or a negative value without a hit.
float ClothRayTriangle(const Vector3& origin, const Vector3& dir, const Vector3& p1, const Vector3& p2,
                       const Vector3& p3);

// The normal pass's work block: rows of eight floats, one a vertex (the vertices rounded up to a
// group of eight) or one a triangle, whichever are more, from the first 32-byte boundary of the
// block; then four corner indices a triangle; then a word a group of eight vertices.
inline uint64_t ClothNormalRows(uint32_t n, uint32_t t)
{
    const uint64_t vertexRows = (uint64_t(n) + 7u) & ~uint64_t(7);
    return vertexRows > t ? vertexRows : t;
}
inline uint64_t ClothNormalWorkBytes(uint32_t n, uint32_t t)
{
    return 16u + ClothNormalRows(n, t) * 8u * sizeof(float) + uint64_t(t) * 4u * sizeof(uint16_t) +
           ClothNormalRows(n, 0) / 8u * sizeof(uint32_t);
}
inline float* ClothNormalRowsOf(float* block)
{
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(block) + 31u) & ~uintptr_t(31));
}
inline uint16_t* ClothNormalCornersOf(float* block, uint32_t n, uint32_t t)
{
    return reinterpret_cast<uint16_t*>(ClothNormalRowsOf(block) + size_t(ClothNormalRows(n, t)) * 8u);
}
// Summing into the vertices, per group of eight vertices: one more than the last triangle any of
// them sums (0 for none), after which the group's sums are complete.
inline uint32_t* ClothNormalReadyOf(float* block, uint32_t n, uint32_t t)
{
    return reinterpret_cast<uint32_t*>(ClothNormalCornersOf(block, n, t) + 4u * size_t(t));
}

// The normal pass runs eight lanes wide where the processor allows it, else four; both give the
// same bits. Off: always four (tests compare the two).
void ClothSetWideNormals(bool on);
bool ClothWideNormalsAvailable();

inline Vector3 ClothV3(const float* f)
{
    return Vector3(f[0], f[1], f[2]);
}
inline void ClothStore(float* f, const Vector3& v)
{
    f[0] = v.x;
    f[1] = v.y;
    f[2] = v.z;
}

} // namespace Vesk
