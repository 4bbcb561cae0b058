// How lit a point is, as the AI judges how well a spot can be seen: in a room its ambient, the
// point lights that reach the point and the first projector facing it, put through the room's
// light curve; outdoors the landscape's ambient and the sun. Lights that cast shadows, projectors
// that trace and the sun count only when the caller's trace slot finds nothing between.
#include <algorithm>
#include <cmath>

#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

namespace
{

constexpr float kNearReach = 200.0f; // the box of lights and projectors looked at
constexpr int32_t kMaxNear = 256;
constexpr int32_t kMaxNearRooms = 96;
constexpr float kProjectorAngleShare = 0.6f; // of half the field of view
constexpr float kMinProjectorDistance = 0.000001f;

float Luminance(float r, float g, float b)
{
    return 0.299f * r + 0.587f * g + 0.114f * b;
}

float LuminanceOfPacked(uint32_t argb)
{
    return Luminance(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                     float(argb & 0xFF) / 255.0f);
}

// The room's light curve: below the offset 0, else ((value - offset) x scale) ^ exponent.
float ThroughCurve(float value, float offset, float scale, float exponent)
{
    if (value < offset)
        return 0.0f;
    return std::pow((value - offset) * scale, exponent);
}

// The point lights and projectors near the point: each projector once, in address order.
struct NearLights
{
    TWorldLight* Lights[kMaxNear];
    int32_t NumLights = 0;
    ProjectorLight* Projectors[kMaxNear];
    int32_t NumProjectors = 0;
};

// The queries stamp the items in the mark column of the caller's thread slot, as its traces do:
// a query of another thread in the same column would drop items of both.
void CollectLightsNear(TerrainWorld& world, const Box3& box, int32_t column, NearLights& out)
{
    QuadTree* tree = world.GetQuadTree();
    if (tree == nullptr)
        return;
    QTreeData* found[kMaxNear];
    int32_t n = tree->GetDataInBox(box, found, kMaxNearRooms, 3, column);
    for (int32_t i = 0; i < n; ++i)
    {
        auto* room = static_cast<VisibleArea*>(found[i]->m_Owner);
        if (room == nullptr)
            continue;
        for (ListStruct* l = room->m_Lists[VisibleArea::LIST_PROJECTORS].BeginIt;
             l != nullptr && out.NumProjectors < kMaxNear; l = l->NextIt)
            out.Projectors[out.NumProjectors++] = static_cast<ProjectorLight::RoomLink*>(l)->Projector;
    }
    n = tree->GetDataInBoxMasked(box, found, kMaxNear, 2, TV_MASK_PROJECTOR, column);
    for (int32_t i = 0; i < n && out.NumProjectors < kMaxNear; ++i)
        if (found[i]->m_VisChannel == TERRVIS_PROJECTOR_CHANNEL && found[i]->m_Owner != nullptr)
            out.Projectors[out.NumProjectors++] = static_cast<ProjectorLight*>(found[i]->m_Owner);
    std::sort(out.Projectors, out.Projectors + out.NumProjectors);
    out.NumProjectors =
        int32_t(std::unique(out.Projectors, out.Projectors + out.NumProjectors) - out.Projectors);
    n = tree->GetDataInBox(box, found, kMaxNear, 1, column);
    for (int32_t i = 0; i < n; ++i)
        if (found[i]->m_Owner != nullptr)
            out.Lights[out.NumLights++] = static_cast<TWorldLight*>(found[i]->m_Owner);
}

} // namespace

float TerrainWorld::GetLightingAt(const Vector3& point, uint32_t threadSlot)
{
    // The shadow traces run on the caller's own slot; a slot out of range traces nothing.
    TWorldTraceCollision* tracer =
        threadSlot < uint32_t(THREAD_NUM_SUPPORTED) ? &m_Tracer[threadSlot] : nullptr;
    VisibleArea* room = GetRoom(GetPointArea(point));
    if (room == nullptr)
    {
        const float ground = m_Terrain != nullptr ? LuminanceOfPacked(m_TerrainAmbient) : 1.0f;
        if (tracer != nullptr && tracer->IsSunHidden(point, m_SunDirection))
            return ground;
        const TWorldFloat4& sun = m_SunDiffuseCopy;
        return ThroughCurve(Luminance(sun.x, sun.y, sun.z) + ground, 0.0f, 1.0f, 1.0f);
    }

    float level = Luminance(room->m_AmbientRGBA.x, room->m_AmbientRGBA.y, room->m_AmbientRGBA.z);
    NearLights near;
    const Vector3 reach(kNearReach, kNearReach, kNearReach);
    const int32_t column = threadSlot < uint32_t(QT_MARK_COLUMNS) ? int32_t(threadSlot) : THREAD_ID_BASE;
    CollectLightsNear(*this, Box3{point - reach, point + reach}, column, near);
    for (int32_t i = 0; i < near.NumLights; ++i)
    {
        const TWorldLight& light = *near.Lights[i];
        if ((light.m_Flags & TWorldLight::F_ENABLED) == 0)
            continue;
        if ((light.m_Flags & TWorldLight::F_PLACE_BY_POSITION) && light.m_AreaProxy.Area != room)
            continue;
        const float distance = (light.m_Position - point).GetLength();
        if (distance > light.m_Radius)
            continue;
        if ((light.m_Flags & TWorldLight::F_CASTSHADOWS) && tracer != nullptr &&
            tracer->IsLightHidden(point, light.m_Position, SHADOW_TRACE_LIGHT))
            continue;
        if (light.m_Kind != TWorldLight::KIND_POINT)
            continue;
        level += Luminance(light.m_Diffuse.x, light.m_Diffuse.y, light.m_Diffuse.z) *
                 (1.0f - std::min(1.0f, light.m_InvRadius * distance)) * light.m_Intensity *
                 light.m_ShadowRange;
    }
    for (int32_t i = 0; i < near.NumProjectors; ++i)
    {
        const ProjectorLight& p = *near.Projectors[i];
        if ((p.m_Flags & ProjectorLight::F_OFF) != 0)
            continue;
        if ((p.m_Flags & ProjectorLight::F_STATIC) && p.m_Room != room)
            continue;
        const Vector3 toPoint = point - p.m_Camera.GetPosition();
        const float distance = toPoint.GetLength();
        if (distance < kMinProjectorDistance || distance > p.m_Camera.m_Far || distance < p.m_Camera.m_Near)
            continue;
        const float cosine = p.m_Camera.GetDirection().Dot(toPoint) / distance;
        const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
        if (angle > kProjectorAngleShare * 0.5f * p.m_Camera.m_Fov)
            continue;
        if ((p.m_Flags & ProjectorLight::F_SHADOW_TRACE) && tracer != nullptr &&
            tracer->IsLightHidden(point, p.m_Camera.GetPosition(), SHADOW_TRACE_PROJECTOR))
            continue;
        level += Luminance(p.m_Color.x, p.m_Color.y, p.m_Color.z);
        break;
    }
    return ThroughCurve(level, room->m_ValuesG.x, room->m_ValuesG.y, room->m_ValuesG.z);
}

} // namespace Vesk
