// The stack of clip planes that the portal walk of the cull builds: the planes of each portal
// passed are pushed on top and dropped again when the walk comes back through it.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

// Four floats: a colour (red, green, blue, alpha), a plane (a, b, c, d) or four parameters.
struct TWorldFloat4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// A plane: unit normal and distance; a point p is behind it when normal . p + distance < 0.
struct TWorldPlane
{
    Vector3 Normal{0.0f, 0.0f, 0.0f};
    float Distance = 0.0f;
};

class PlanesStack
{
public:
    static constexpr int32_t kDefaultSize = 384;

    PlanesStack() = default;
    ~PlanesStack() { delete[] m_Planes; }
    PlanesStack(const PlanesStack&) = delete;
    PlanesStack& operator=(const PlanesStack&) = delete;

    // Makes room for size planes (the world's constructor asks for 384); count 0.
    void Allocate(int32_t size)
    {
        delete[] m_Planes;
        m_Planes = new TWorldPlane[size];
        m_StackSize = size;
        m_Count = 0;
    }
    // Drops the planes above nb.
    void SetSize(int32_t nb);
    int32_t GetSize() const { return m_Count; }
    int32_t GetCapacity() const { return m_StackSize; }
    TWorldPlane* GetPlanes() { return m_Planes; }

    // One plane per edge through the eye, facing into the portal (first area to second), or the
    // other way; the first plane pushed, or null when the stack has no room.
    TWorldPlane* PushPortalPlanes(const Vector3* polygon, int32_t numVerts, const Vector3& eye);
    TWorldPlane* PushPortalPlanesReversed(const Vector3* polygon, int32_t numVerts, const Vector3& eye);

private:
    TWorldPlane* m_Planes = nullptr;
    int32_t m_StackSize = 0;
    int32_t m_Count = 0;
};

} // namespace Vesk
