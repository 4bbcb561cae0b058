// The cloth files' shared pieces: the physics manager's 16-byte aligned memory and the three-float
// vectors of the mesh's records.
#pragma once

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
