// A portal between two rooms, or between a room and the outdoors: its polygon, plane and boxes,
// its open state, the occluder it switches and the run-time values of the view walk and the
// traces.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

class VisibleArea;

struct VisPortal
{
    enum : uint32_t
    {
        F_OPEN = 0x1,
        F_NO_ENTRY_FROM_OUTSIDE = 0x4,
        F_DISTANCE_LIMIT = 0x8,
        F_OCCLUDEROFF = 0x40000000,
        F_PARALLEL = 0x80000000u,
    };

    VisPortal() = default;
    ~VisPortal()
    {
        if (m_Vertices != m_InlineVertices)
            delete[] m_Vertices;
    }
    VisPortal(const VisPortal&) = delete;
    VisPortal& operator=(const VisPortal&) = delete;

    uint32_t m_Flags = 0;
    uint32_t m_ID = 0;
    uint32_t m_AreaIndex[2] = {0xFFFFFFFFu, 0xFFFFFFFFu}; // the file's room indices (out of range: outside)
    VisibleArea* m_Areas[2] = {nullptr, nullptr};          // null for the outdoors
    int32_t m_NumVertices = 0;
    Vector3* m_Vertices = m_InlineVertices;
    Vector3 m_InlineVertices[4];
    Vector3 m_Normal{0.0f, 0.0f, 0.0f};
    Box3 m_Box{};
    Vector3 m_Center{0.0f, 0.0f, 0.0f};
    Box3 m_ExtrudedBox{};
    uint32_t m_ViewStamps[2] = {0, 0};
    const void* m_ClipPlanes = nullptr; // the first of its planes while it clips the view
    uint16_t m_ClipFirstPlane = 0;
    uint16_t m_ClipNumPlanes = 0;
    uint32_t m_CollisionStamps[4] = {0, 0, 0, 0};
    float m_DistanceLimitSq = 0.0f;
    uint32_t m_ViewValues2[2] = {0, 0};
    // The switched occluder: its id from the file, and after loading the byte the view walk sets
    // when it passes the portal.
    uint32_t m_OccluderID = 0;
    uint8_t* m_OccluderOff = nullptr;
    Vector3 m_ParamVector{0.0f, 0.0f, 0.0f};
    uint16_t m_ParamValue = 0;
    uint8_t m_ParamBytes[2] = {1, 0};
};

} // namespace Vesk
