// The scene geometry passes: every visible brush and model node is queued into the main render
// manager with its light list (turned into shader constants), its ambient colour, its level of
// detail and, within the sun's shadow distance, as a sun-shadow receiver; the decal managers of
// what is queued are collected for the decal pass.
#include <cmath>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Landscape/LandScape.h"
#include "RenderSystem/RenderManager.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "World/INodeAnimationController.h"
#include "World/VmfNode.h"

namespace Vesk
{

// Queues the brushes and model nodes of the current view frame into the render manager.
// BeginScenePasses must run first: it resets the decal counts and refills the sun lists that the
// later calls point at. RenderBrushes and RenderEntities then take an object through the same
// path: light list recollected if marked changed, light constants, ambient, receiver test, queue
// call. Constants come from one frame buffer handed out by m_ShaderConstantsPtr, and per-light
// work is done once per m_RenderStamp. DropSunShadowReceivers can afterwards take the receiver bit
// back from what was queued.
static_assert(sizeof(TWorldFloat4) == sizeof(ShaderVector), "the frame's constants are shader vectors");

namespace
{

// Room flags the passes read.
constexpr uint32_t kAreaSunLit = 0x2;
constexpr uint32_t kAreaOwnAmbient = 0x10;
// Brush flags and state bits the passes read.
constexpr uint32_t kBrushAmbientCube = 0x80;
constexpr uint32_t kBrushNoSun = 0x100;
// The brush reaches into more than one room: lights bound to a room are compared with the rooms it
// names, and static lights stay in its list even when it has a lightmap.
constexpr uint32_t kBrushManyAreas = 0x1000000;
constexpr uint32_t kBrushNoLights = 0x2000000;
// Asks RenderBrushes to collect the brush's lights again; the bit is cleared there.
constexpr uint32_t kBrushLightsDirty = 0x2;
constexpr uint32_t kBrushLightmapped = 0x8;
constexpr uint32_t kStaticLightMark = 0x10000000;
// Lights with shadows are drawn by the shadow-light passes, not by the objects' lists.
constexpr uint32_t kLightStatic = TWorldLight::F_CASTSHADOWS;
constexpr uint32_t kLightOwnArea = TWorldLight::F_PLACE_BY_POSITION;

constexpr float kAmbientSampleTime = 0.1f;
// Size of the stack arrays that take query results, so at most 40 lights near an object are
// considered.
constexpr int32_t kLightQueryMax = 40;
constexpr int32_t kLightQueryColumn = 0;

ShaderVector ToVector(const TWorldFloat4& v)
{
    return ShaderVector{{v.x, v.y, v.z, v.w}};
}

// Packs to A, R, G, B with full alpha, cutting fractions: 0.5 becomes 127, so (0.5, 0.5, 0.5)
// gives 0xFF7F7F7F. The result serves as the key by which ApplySceneAmbient sees a change.
uint32_t PackAmbient(float r, float g, float b)
{
    auto byte = [](float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFF; };
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// The third clip-space coordinate of a point.
float ClipDepth(const Matrix4& m, const Vector3& p)
{
    // Vectors are rows here, so the third column gives z and m[3][2] the translation.
    return p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
}

} // namespace

void MarkQueued(VmfModelContext& context, uint8_t technique, uint32_t renderFlags)
{
    context.m_ChannelByte = technique;
    context.m_RenderStateKey = renderFlags;
}

bool BoxNotBehindPlane(const Box3& box, const TWorldPlane& plane)
{
    return TWorldUtility::IsBoxInPlanes(box, &plane, 1);
}

// Fills the render copy of a point light once per m_RenderStamp. A light moved or recoloured after
// its first use keeps the old values until the stamp changes.
void TerrainWorld::RefreshRenderLight(TWorldLight& light)
{
    TWorldRenderLight& r = light.m_Render;
    if (r.RefreshStamp == m_RenderStamp)
        return;
    r.RefreshStamp = m_RenderStamp;
    r.Record.Type = Light::POINT;
    r.Record.Position[0] = light.m_Position.x;
    r.Record.Position[1] = light.m_Position.y;
    r.Record.Position[2] = light.m_Position.z;
    r.Record.Specular[0] = light.m_Specular.x;
    r.Record.Specular[1] = light.m_Specular.y;
    r.Record.Specular[2] = light.m_Specular.z;
    r.Color = ToVector(light.m_Diffuse);
    r.Specular = ToVector(light.m_Specular);
    r.Second = ShaderVector{{light.m_Position.x, light.m_Position.y, light.m_Position.z, light.m_Radius}};
    r.Params = ShaderVector{{light.m_InvRadius, 0.0f, light.m_ViewDistanceSq, light.m_Radius}};
}

// Rebuilds the sun's record without a stamp test, so a call picks up the present direction and
// colours. The position fields carry a direction, as the type is DIRECTIONAL.
void TerrainWorld::RefreshSunLists()
{
    TWorldRenderLight& r = m_Sun.m_Render;
    r.Record.Type = Light::DIRECTIONAL;
    r.Record.Position[0] = m_SunDirection.x;
    r.Record.Position[1] = m_SunDirection.y;
    r.Record.Position[2] = m_SunDirection.z;
    r.Record.Specular[0] = m_SunSpecularCopy.x;
    r.Record.Specular[1] = m_SunSpecularCopy.y;
    r.Record.Specular[2] = m_SunSpecularCopy.z;
    r.Color = ToVector(m_SunDiffuseCopy);
    r.Specular = ToVector(m_SunSpecularCopy);
    r.Second = ShaderVector{{m_SunLightVector.x, m_SunLightVector.y, m_SunLightVector.z, 0.0f}};
    r.Params = ShaderVector{{0.0f, 0.0f, 0.0f, 0.0f}};
    r.RefreshStamp = m_RenderStamp;
    for (TWorldLightList* list : {&m_BrushSunList, &m_EntitySunList})
    {
        list->Lights[0] = &m_Sun;
        list->Count = 1;
        // Nodes are set up with LIGHTSETUP_SPECULAR and brushes without, so the ready-made lists
        // take the same colour vector that SetupLightConstants would choose.
        list->Colors = list == &m_EntitySunList ? &r.Specular : &r.Color;
        list->Seconds = &r.Second;
        list->Params = &r.Params;
        list->Manager.Lights[0] = &r.Record;
        list->Manager.NumLights = 1;
        list->Manager.Colors = list->Colors;
        list->Manager.Attenuation = list->Params;
    }
}

// The decal counts run on across the brush and node passes, which is why they are reset here and
// not in the passes; the receiver counts are reset by the passes themselves.
void TerrainWorld::BeginScenePasses()
{
    m_SceneLists.NumStaticDecals = 0;
    m_SceneLists.NumSkinnedDecals = 0;
    m_SceneLists.ReceiverBrushes = m_ShadowReceiverBrushes;
    RefreshSunLists();
}

// Chooses the light list for the next queue call and writes the light part of block->Mode. An
// empty list, or the sun alone, uses the shared sun list or none; one other light uses its own
// vectors; more lights take vectors from the frame's buffer. Callers must add their own mode bits
// afterwards, because First, Second and Mode are zeroed here.
void TerrainWorld::SetupLightConstants(TWorldLightList* lights, TWorldLightList* sunList,
                                       TWorldLightBlock* block, int32_t flags)
{
    VESK_ASSERT_TEXT(lights != nullptr, "lights");
    if (lights == nullptr || m_RenderManager == nullptr)
        return;
    VESK_ASSERT_TEXT(lights->Color0 == nullptr, "lights->Color0==NULL");
    block->First = block->Second = block->Mode = 0;
    const bool sun = (flags & LIGHTSETUP_SUN) != 0;
    const int32_t n = lights->Count;
    // With the sun flag set, a single entry is the sun itself, since both collectors put it first.
    if (n == 0 || (n == 1 && sun))
    {
        // Nothing but the sun (or nothing at all).
        if (sun && sunList != nullptr)
        {
            m_RenderManager->m_LightList = &sunList->Manager;
            block->Mode = LIGHTMODE_SUN;
        }
        else
            m_RenderManager->m_LightList = nullptr;
        return;
    }
    const bool specular = (flags & LIGHTSETUP_SPECULAR) != 0;
    LightList& out = lights->Manager;
    // The render manager draws at most eight of them.
    const int32_t drawn = n < LightList::MAX_LIGHTS ? n : LightList::MAX_LIGHTS;
    for (int32_t i = 0; i < drawn; ++i)
    {
        TWorldLight* light = lights->Lights[i];
        // RefreshSunLists has already filled the sun as a directional light; the point-light
        // refresh would overwrite that.
        if (light != &m_Sun)
            RefreshRenderLight(*light);
        out.Lights[i] = &light->m_Render.Record;
    }
    out.NumLights = drawn;
    if (n == 1)
    {
        // One light: its own vectors, nothing from the frame's buffer.
        TWorldRenderLight& r = lights->Lights[0]->m_Render;
        lights->Colors = specular ? &r.Specular : &r.Color;
        lights->Seconds = &r.Second;
        lights->Params = &r.Params;
        block->Mode = 1;
    }
    else
    {
        const int32_t need = 3 * drawn;
        // The comparison is strict, so a request that would end exactly at the buffer's end also
        // counts as full.
        const bool fits = m_ShaderConstantsPtr + need < m_ShaderConstants + MAX_SHADER_CONSTANTS;
        VESK_ASSERT_TEXT(
            fits, "(m_ShaderConstantsPtr+nbShaderConstants) < &m_ShaderConstants[MAX_SHADER_CONSTANTS]");
        if (!fits)
        {
            // The frame's buffer is full: the object is drawn with the sun or unlit.
            m_RenderManager->m_LightList = sun && sunList != nullptr ? &sunList->Manager : nullptr;
            block->Mode = sun ? uint32_t(LIGHTMODE_SUN) : 0u;
            return;
        }
        // TWorldFloat4 and ShaderVector have the same size, which the assertion above guarantees,
        // so the buffer can be written as shader vectors.
        auto* arrays = reinterpret_cast<ShaderVector*>(m_ShaderConstantsPtr);
        m_ShaderConstantsPtr += need;
        // The arrays lie one after another: with 4 lights the colours take slots 0 to 3, the
        // second vectors 4 to 7 and the parameters 8 to 11, 12 in all.
        for (int32_t i = 0; i < drawn; ++i)
        {
            const TWorldRenderLight& r = lights->Lights[i]->m_Render;
            arrays[i] = specular ? r.Specular : r.Color;
            arrays[drawn + i] = r.Second;
            arrays[2 * drawn + i] = r.Params;
        }
        lights->Colors = arrays;
        lights->Seconds = arrays + drawn;
        lights->Params = arrays + 2 * drawn;
        // The sun is flagged, not counted: the sun and three point lights give LIGHTMODE_SUN | 3,
        // four point lights give 4.
        block->Mode = sun ? (uint32_t(LIGHTMODE_SUN) | uint32_t(drawn - 1)) : uint32_t(drawn);
    }
    out.Colors = lights->Colors;
    out.Attenuation = lights->Params;
    m_RenderManager->m_LightList = &out;
}

int32_t TerrainWorld::QuerySceneLights(const Box3& box, TWorldLight** out)
{
    if (m_QuadTree == nullptr)
        return 0;
    QTreeData* found[kLightQueryMax];
    const int32_t n = m_QuadTree->GetDataInBox(box, found, kLightQueryMax, 1, kLightQueryColumn);
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i)
        if (found[i]->m_Owner != nullptr)
            out[count++] = static_cast<TWorldLight*>(found[i]->m_Owner);
    return count;
}

namespace
{
bool BrushIsInArea(const TWorldModel& brush, const VisibleArea* area, const Array<TWorldAreaProxy>& references)
{
    if (area == nullptr)
        return false;
    // Without room references the brush's second room; with them every room they name: the
    // first two are held by the brush itself, the others by the world's reference list.
    if (brush.m_VisAreaProxyCount == 0)
        return brush.m_AreaProxies[1].Area == area;
    for (int32_t k = 0; k < brush.m_VisAreaProxyCount; ++k)
    {
        if (k < 2)
        {
            if (brush.m_AreaProxies[k].Area == area)
                return true;
            continue;
        }
        // k is not rebased after the first two: with a start of 100 and a count of 4, the list is
        // read at 102 and 103.
        const int32_t index = int32_t(brush.m_VisAreaProxyStart) + k;
        if (index < references.Size() && references[index].Area == area)
            return true;
    }
    return false;
}
} // namespace

// Gathers the lights that may reach the brush, without regard to the camera, so the result holds
// until the brush is marked again. RenderBrushes picks those in view from the candidates for each
// frame.
void TerrainWorld::CollectBrushLights(TWorldModel* brush)
{
    TWorldBrushRender& r = brush->m_Render;
    r.List.Count = 0;
    r.NumCandidates = 0;
    r.NumSunEntries = 0;
    if ((brush->m_TMFlags & kBrushNoLights) || brush->m_Color == 0xFF000000u)
        return;
    TWorldLight* found[kLightQueryMax];
    const int32_t n = QuerySceneLights(brush->m_WorldBox, found);
    // When the query finds nothing the list stays empty; SetupLightConstants still gives a sunlit
    // brush the sun, from the shared list.
    if ((brush->m_TMFlags & kBrushNoSun) == 0 && n > 0)
    {
        r.List.Lights[r.List.Count++] = &m_Sun;
        r.NumSunEntries = 1;
    }
    const VisibleArea* area = brush->m_VisArea;
    const uint32_t areaMask = area != nullptr ? area->m_AreaMask : 0xFFFFFFFFu;
    for (int32_t i = 0; i < n && r.NumCandidates < MAX_BRUSH_LIGHTS; ++i)
    {
        TWorldLight* light = found[i];
        if ((light->m_Flags & TWorldLight::F_ENABLED) == 0)
            continue;
        bool take;
        if (light->m_Flags & kLightOwnArea)
        {
            const VisibleArea* own = light->m_AreaProxy.Area;
            take = own == area;
            if (!take && (brush->m_TMFlags & kBrushManyAreas))
                take = BrushIsInArea(*brush, own, m_VisAreaProxy);
        }
        else
            take = area == nullptr || (areaMask & light->m_Render.AreaMask) != 0;
        if (!take)
            continue;
        if (light->m_Flags & kLightStatic)
        {
            // The mark is set before the skip below, so a light that is then left out of this
            // brush still carries it.
            if (brush->m_TMState & kBrushLightmapped)
                light->m_Flags |= kStaticLightMark;
            // A lightmapped single-room brush has its static lights baked in.
            if ((brush->m_TMFlags & kBrushManyAreas) == 0 && brush->m_Lightmap != 0xFFFF)
                continue;
        }
        r.Candidates[r.NumCandidates++] = light;
    }
    // The sun shares the list with the candidates, so a full candidate array gives up its last
    // light to keep the total within MAX_BRUSH_LIGHTS.
    if (r.NumSunEntries > 0 && r.NumCandidates + 1 > MAX_BRUSH_LIGHTS)
        r.NumCandidates = MAX_BRUSH_LIGHTS - 1;
}

// Unlike the brush version, this writes straight to the drawn list: there is no later view test,
// static lights are left out, and the sun counts towards MAX_NODE_LIGHTS.
void TerrainWorld::CollectNodeLights(NodeData* data, const Box3& box, bool sun)
{
    TWorldLightList& list = data->Render.List;
    list.Count = 0;
    TWorldLight* found[kLightQueryMax];
    const int32_t n = QuerySceneLights(box, found);
    if (sun && n > 0)
        list.Lights[list.Count++] = &m_Sun;
    const VisibleArea* area = data->Area;
    const uint32_t areaMask = area != nullptr ? area->m_AreaMask : 0xFFFFFFFFu;
    for (int32_t i = 0; i < n && list.Count < MAX_NODE_LIGHTS; ++i)
    {
        TWorldLight* light = found[i];
        if ((light->m_Flags & TWorldLight::F_ENABLED) == 0 || (light->m_Flags & kLightStatic) != 0)
            continue;
        const bool take = (light->m_Flags & kLightOwnArea)
                              ? light->m_AreaProxy.Area == area
                              : area == nullptr || (areaMask & light->m_Render.AreaMask) != 0;
        if (take)
            list.Lights[list.Count++] = light;
    }
}

// Tests a light's sphere once per m_RenderStamp and remembers the answer: TestStamp says it was
// tested, VisibleStamp that it passed. The camera is not part of the memory, so calls under one
// stamp must use the same one.
bool TerrainWorld::IsLightInView(TWorldLight& light, Camera& camera)
{
    TWorldRenderLight& r = light.m_Render;
    if (r.TestStamp != m_RenderStamp)
    {
        r.TestStamp = m_RenderStamp;
        if (camera.IsSphereVisible(light.m_Position, light.m_Radius))
            r.VisibleStamp = m_RenderStamp;
    }
    return r.VisibleStamp == m_RenderStamp;
}

// Writes the ambient colour to the render manager when its packed key differs from currentKey, so
// a run of objects in one room sets it once. Without a room the sun's ambient applies.
void TerrainWorld::ApplySceneAmbient(const VisibleArea* area, uint32_t& currentKey)
{
    if (area != nullptr)
    {
        if (area->m_Ambient != currentKey)
        {
            const TWorldFloat4& c = area->m_AmbientRGBA;
            m_RenderManager->m_AmbientColor = ShaderVector{{c.x, c.y, c.z, c.w}};
            m_RenderManager->m_AmbientPacked = area->m_Ambient;
            currentKey = area->m_Ambient;
        }
        return;
    }
    const uint32_t key = PackAmbient(m_SunAmbient.x, m_SunAmbient.y, m_SunAmbient.z);
    if (key != currentKey)
    {
        m_RenderManager->m_AmbientColor =
            ShaderVector{{m_SunAmbient.x, m_SunAmbient.y, m_SunAmbient.z, 1.0f}};
        m_RenderManager->m_AmbientPacked = key;
        currentKey = key;
    }
}

// Takes one vector of the frame's buffer for the object's shadow fade and returns null when none
// is left; the object is then drawn as a plain one.
const ShaderVector* TerrainWorld::TakeReceiverFade(const Vector3& centre, const TWorldFloat4& range)
{
    const bool fits = m_ShaderConstantsPtr < m_ShaderConstants + MAX_SHADER_CONSTANTS;
    VESK_ASSERT_TEXT(fits, "m_ShaderConstantsPtr < &m_ShaderConstants[MAX_SHADER_CONSTANTS]");
    if (!fits)
        return nullptr;
    const float zc = ClipDepth(m_FrameViewProjection, centre);
    // range.x is the depth where the fade begins and range.y the inverse of its length. With 100
    // and 0.05, a depth of 110 gives 0.5, and 120 or more gives 0.
    float fade = 1.0f - (zc - range.x) * range.y;
    fade = fade < 0.0f ? 0.0f : (fade > 1.0f ? 1.0f : fade);
    auto* v = reinterpret_cast<ShaderVector*>(m_ShaderConstantsPtr++);
    *v = ShaderVector{{1.0f, fade, 0.0f, 0.0f}};
    return v;
}

// candidate may be true only when range is not null, because range is then dereferenced; both
// callers here include that in their test. The call must follow SetupLightConstants, which resets
// Mode, and come before ToRenderParams, which copies Mode and the vector. m_ReceiverMatrix keeps
// the address of world, so the matrix has to outlive the queue call.
uint8_t TerrainWorld::ApplyReceiver(TWorldLightBlock& block, const Vector3& centre, const TWorldFloat4* range,
                                    bool candidate, const Matrix4& world)
{
    const ShaderVector* fade = candidate ? TakeReceiverFade(centre, *range) : nullptr;
    if (fade == nullptr)
    {
        m_ReceiverMatrix = nullptr;
        return TECHNIQUE_PLAIN;
    }
    block.Mode |= LIGHTMODE_RECEIVER;
    block.ObjectVectors = fade;
    block.NumObjectVectors = 1;
    m_ReceiverMatrix = &world;
    return TECHNIQUE_RECEIVER;
}

ModelRenderParams TerrainWorld::ToRenderParams(const TWorldLightBlock& block)
{
    ModelRenderParams params;
    params.Tint = block.Tint;
    params.AmbientCube = block.AmbientCube;
    params.DynamicValues = block.ObjectVectors != nullptr ? block.ObjectVectors->v : nullptr;
    // The effect's render state for the object's lights, ambient cube and receiver bit.
    params.RenderStateKey = block.Mode;
    return params;
}

void TerrainWorld::RenderBrushes(const TWorldFloat4* range)
{
    if (m_RenderManager == nullptr)
        return;
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    const int32_t view = m_RenderViewFrame;
    const VisibilityData& visible = frame.m_Visible;
    const int32_t numBrushes = visible.GetCount(TERRVIS_STATIC_CHANNEL);
    if (numBrushes == 0)
        return;
    VESK_ASSERT_TEXT(numBrushes < m_NumBrushes + MAX_SUN_SHADOWRECEIVERS_ADDBRUSH,
                     "nbBrushes<(m_NumBrushes+MAX_SUN_SHADOWRECEIVERS_ADDBRUSH)");
    // Without a receiver array the room is 0, so the count test below turns every brush into a
    // non-receiver and nothing is written.
    const int32_t receiverRoom =
        m_SceneLists.ReceiverBrushes != nullptr ? m_NumBrushes + MAX_SUN_SHADOWRECEIVERS_ADDBRUSH : 0;
    uint32_t currentKey = m_RenderManager->m_AmbientPacked;
    m_SceneLists.NumReceiverBrushes = 0;
    const VisibleArea* lastArea = nullptr;
    const TWorldFloat4* areaAmbient = nullptr;
    const float lodFactor = r_lodfactor.GetFloat();
    Camera& camera = frame.m_Camera;

    for (int32_t i = 0; i < numBrushes; ++i)
    {
        auto* brush = static_cast<TWorldModel*>(visible.GetItems(TERRVIS_STATIC_CHANNEL)[i]->m_Owner);
        if (brush == nullptr)
            continue;
        const bool drawable = (brush->m_TMFlags & TMF_NODRAW) == 0;
        VESK_ASSERT_TEXT(drawable, "(tw->m_TMFlags & TWorldModel::TMF_NODRAW) == 0");
        if (!drawable || brush->m_ViewState[view] == CULL_OCCLUDED || brush->GetModel().GetModel() == nullptr)
            continue;
        // Set before the water test, so a brush of a water sector counts as reached in this frame
        // although it is not queued here.
        brush->m_RenderStamp = m_RenderStamp;
        if (brush->m_WaterSector != nullptr)
            continue;
        VisibleArea* area = brush->m_VisArea;
        if (area != lastArea)
        {
            lastArea = area;
            areaAmbient =
                area != nullptr && (area->m_Flags & kAreaOwnAmbient) ? &area->m_AmbientRGBA : nullptr;
        }
        TWorldBrushRender& r = brush->m_Render;
        for (DecalManager* m = brush->GetModel().GetDecals().GetFirst(); m != nullptr; m = m->m_Next)
            if (!m_SceneLists.AddStaticDecal(m))
                break;
        if (brush->m_TMState & kBrushLightsDirty)
        {
            CollectBrushLights(brush);
            // Cleared after the collection, which still reads the lightmapped bit.
            brush->m_TMState &= ~(kBrushLightsDirty | kBrushLightmapped);
        }
        ApplySceneAmbient(area, currentKey);

        // The list: the sun entry, then the candidates in view.
        if (r.NumCandidates > 0 || r.NumSunEntries > 0)
        {
            // The candidates stay as collected and the drawn list is rebuilt from them here,
            // because the lights in view change with the camera.
            r.List.Count = r.NumSunEntries;
            for (int32_t k = 0; k < r.NumCandidates; ++k)
                if (IsLightInView(*r.Candidates[k], camera))
                    r.List.Lights[r.List.Count++] = r.Candidates[k];
        }
        TWorldLightBlock block;
        const bool sunLit = (brush->m_TMFlags & kBrushNoSun) == 0;
        SetupLightConstants(&r.List, &m_BrushSunList, &block, sunLit ? LIGHTSETUP_SUN : 0);
        // A lightmapped brush is drawn in its effect's lightmapped render state, its page the
        // object's texture.
        Texture* const* lightmap = nullptr;
        if (brush->m_Lightmap != 0xFFFF)
        {
            block.Second = 0x40000;
            block.First |= uint32_t(brush->m_LightmapSub & 0xFF) << 24;
            // A page index past the table or an empty slot leaves the lightmap bit unset, so the
            // brush is drawn without a page.
            if (m_Lightmaps != nullptr && int32_t(brush->m_Lightmap) < m_NumLightmaps &&
                m_Lightmaps[brush->m_Lightmap] != nullptr)
            {
                block.Mode |= LIGHTMODE_LIGHTMAP;
                lightmap = &m_Lightmaps[brush->m_Lightmap];
            }
        }
        if (brush->m_TMFlags & kBrushAmbientCube)
        {
            block.Mode |= LIGHTMODE_AMBIENT_CUBE;
            block.AmbientCube = r.AmbientCube;
        }
        block.Tint = brush->m_Color;
        block.AreaAmbient = areaAmbient;
        block.ObjectPointer = &brush->GetModel().m_OwnerWords[0];

        int32_t lod = 0;
        if (brush->m_LodDistanceSq > 0.0f)
        {
            const Vector3 d = brush->m_Center - camera.GetPosition();
            // The factor scales the squared distance, so a factor of 4 halves the switching
            // distance: with m_LodDistanceSq at 10000, a brush 60 away gives 3600 * 4 = 14400 and
            // goes to level 1, though 60 is below 100.
            r.DistanceSq = (d.x * d.x + d.y * d.y + d.z * d.z) * lodFactor;
            lod = r.DistanceSq > brush->m_LodDistanceSq ? 1 : 0;
        }
        r.Lod = uint8_t(lod);

        const bool receiver = range != nullptr && (brush->m_TMFlags & TMF_NO_OUTDOOR_SHADOWS) == 0 &&
                              m_SceneLists.NumReceiverBrushes < receiverRoom &&
                              BoxNotBehindPlane(brush->m_WorldBox, m_SunLimitPlane);
        r.Technique = ApplyReceiver(block, brush->m_Center, range, receiver, brush->GetWorldMatrix());
        if (r.Technique == TECHNIQUE_RECEIVER)
            m_SceneLists.ReceiverBrushes[m_SceneLists.NumReceiverBrushes++] = brush;
        r.RenderFlags = block.Mode;
        MarkQueued(brush->GetModel(), r.Technique, block.Mode);
        ModelRenderParams params = ToRenderParams(block);
        params.DynamicTextures = lightmap;
        m_RenderManager->AddModelContext(&brush->GetModel(), params, brush->m_InversedTransform, lod);
    }
    // Puts the sun's ambient back and detaches the light list, so that later draws do not inherit
    // the last brush's state.
    ApplySceneAmbient(nullptr, currentKey);
    m_RenderManager->m_LightList = nullptr;
}

// Queues the node and its attached children down to two levels below it. They share the node's
// block, so children are lit, tinted and shadowed like their parent, and the light list set for
// the parent must still be current.
void TerrainWorld::QueueNodeModel(VmfNode& node, const TWorldLightBlock& block, uint8_t technique,
                                  int32_t lod, int32_t depth)
{
    node.SetDrawFrame(m_RenderStamp);
    MarkQueued(node.GetModel(), technique, block.Mode);
    m_RenderManager->AddModelContext(&node.GetModel(), ToRenderParams(block), nullptr, lod);
    if (depth >= 2)
        return;
    for (VmfNode* child = node.GetFirstTagNode(); child != nullptr; child = child->GetNextTagNode())
    {
        if ((child->m_INodeFlags & INode::HIDDEN) != 0 || child->GetModel().GetModel() == nullptr)
            continue;
        // The node's own decals were collected by RenderEntities before this call; here its direct
        // children are added, with a distance of their own instead of the parent's.
        if (depth == 0)
            CollectNodeDecals(*child, nullptr);
        QueueNodeModel(*child, block, technique, lod, depth + 1);
    }
}

namespace
{

// A node's model and those of its attached children, two levels deep; hidden children are passed
// over with their own children.
template <class F> void ForNodeModels(VmfNode& node, F&& f, int32_t depth = 0)
{
    f(node.GetModel());
    // The walk must keep the depth and the skip rules of QueueNodeModel, or models would be left
    // with a receiver bit that DropSunShadowReceivers meant to clear.
    if (depth >= 2)
        return;
    for (VmfNode* child = node.GetFirstTagNode(); child != nullptr; child = child->GetNextTagNode())
        if ((child->m_INodeFlags & INode::HIDDEN) == 0 && child->GetModel().GetModel() != nullptr)
            ForNodeModels(*child, f, depth + 1);
}

} // namespace

// Withdraws the receiver bit from what the passes queued, then has the render manager resolve its
// states again when there was something to clear. The lists hold plain pointers, so the brushes
// and nodes must still exist.
void TerrainWorld::DropSunShadowReceivers()
{
    auto drop = [](VmfModelContext& context) { context.m_RenderStateKey &= ~uint32_t(LIGHTMODE_RECEIVER); };
    for (int32_t i = 0; i < m_SceneLists.NumReceiverBrushes; ++i)
    {
        TWorldModel* brush = m_SceneLists.ReceiverBrushes[i];
        brush->m_Render.RenderFlags &= ~uint32_t(LIGHTMODE_RECEIVER);
        drop(brush->GetModel());
    }
    for (int32_t i = 0; i < m_SceneLists.NumReceiverEntities; ++i)
        ForNodeModels(*m_SceneLists.ReceiverEntities[i], drop);
    if (m_RenderManager != nullptr && m_SceneLists.NumReceiverBrushes + m_SceneLists.NumReceiverEntities > 0)
        m_RenderManager->ResolveRenderStates(PIPELINE_OPAQUE | PIPELINE_ALPHATEST, TECHNIQUE_RECEIVER);
    DropTerrainReceivers();
}

// Returns false once the static list is full, which also ends the collection of skinned decals.
// distance carries a result from one manager of the node to the next; a caller that passes none
// gets one for this call.
bool TerrainWorld::CollectNodeDecals(VmfNode& node, SkinnedDistance* distance)
{
    SkinnedDistance own;
    if (distance == nullptr)
        distance = &own;
    for (DecalManager* m = node.GetModel().GetDecals().GetFirst(); m != nullptr; m = m->m_Next)
    {
        if (m_SceneLists.NumStaticDecals >= MAX_STATIC_DECAL_MANAGERS)
            return false;
        if (m->m_OwnerWord == TWorldUtility::DecalSkinned::kUserId)
            CollectSkinnedDecalManager(m, &distance->Known, &distance->Squared, &node, m_DrawTime,
                                       &m_ViewFrames[m_RenderViewFrame].m_Camera.GetPosition(),
                                       r_lodfactor.GetFloat());
        else
            m_SceneLists.AddStaticDecal(m);
    }
    return true;
}

void TerrainWorld::RenderEntities(const TWorldFloat4* range, float time, float timeStep)
{
    if (m_RenderManager == nullptr)
        return;
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    const int32_t view = m_RenderViewFrame;
    const VisibilityData& visible = frame.m_Visible;
    const int32_t numNodes = visible.GetCount(TERRVIS_NODE_CHANNEL);
    if (numNodes == 0)
        return;
    m_DrawTime = time;
    m_SceneLists.NumReceiverEntities = 0;
    uint32_t currentKey = m_RenderManager->m_AmbientPacked;
    const VisibleArea* lastArea = nullptr;
    const TWorldFloat4* areaAmbient = nullptr;

    // Nodes are read under the lock their removal takes.
    CriticalSectionGuard guard(m_CullLock);
    for (int32_t i = 0; i < numNodes; ++i)
    {
        QTreeData* item = visible.GetItems(TERRVIS_NODE_CHANNEL)[i];
        // Item is embedded in NodeData, so taking its offset off the address gives the record that
        // holds it.
        auto* data = reinterpret_cast<NodeData*>(reinterpret_cast<char*>(item) - offsetof(NodeData, Item));
        auto* node = static_cast<INode*>(item->m_Owner);
        // The low byte holds the cull result and the next byte the level of detail: 0x0203 means
        // result 3 at level 2.
        const uint32_t cull = data->CullValues[NODE_CULL_VIEW + view];
        if (node == nullptr || !node->IsClassID(NODE_CLASSID_VMF) ||
            (node->m_INodeFlags & INode::HIDDEN) != 0 || (cull & 0xFF) == CULL_OCCLUDED)
            continue;
        auto* vmf = static_cast<VmfNode*>(node);
        if (vmf->GetModel().GetModel() == nullptr)
            continue;
        const int32_t lod = int32_t((cull >> 8) & 0xFF);
        vmf->SetDrawFrame(m_RenderStamp);
        // The node's animation poses it once for the frame, however often the frame reaches it.
        if (auto* animation = dynamic_cast<INodeAnimationController*>(node->m_AnimationController))
            animation->RunForFrame(m_RenderStamp, timeStep);
        VisibleArea* area = data->Area;
        if (area != lastArea)
        {
            lastArea = area;
            areaAmbient =
                area != nullptr && (area->m_Flags & kAreaOwnAmbient) ? &area->m_AmbientRGBA : nullptr;
        }
        SkinnedDistance distance;
        CollectNodeDecals(*vmf, &distance);

        // In a room the sun needs the room's flag; outdoors it needs the world to have a sun.
        const bool sunAllowed = area != nullptr ? (area->m_Flags & kAreaSunLit) != 0 : m_HasSun != 0;
        TWorldNodeRender& r = data->Render;
        if (data->State & NodeData::STATE_CHANGED)
        {
            CollectNodeLights(data, node->m_WorldBox, sunAllowed);
            data->State &= ~NodeData::STATE_CHANGED;
        }
        TWorldLightBlock block;
        SetupLightConstants(&r.List, &m_EntitySunList, &block,
                            sunAllowed ? LIGHTSETUP_SUN | LIGHTSETUP_SPECULAR : LIGHTSETUP_SPECULAR);
        UpdateNodeAmbientSample(*vmf, r, area, timeStep);
        ApplySceneAmbient(area, currentKey);
        block.Tint = kNeutralTint;
        block.AreaAmbient = areaAmbient;
        r.Tint = kNeutralTint;

        const Vector3 position = vmf->GetWorldPosition();
        // A node the sun does not light cannot receive its shadow, so sunAllowed is part of the
        // test.
        const bool receiver = range != nullptr && sunAllowed &&
                              m_SceneLists.NumReceiverEntities < MAX_SUN_SHADOWRECEIVERS_ENTITY &&
                              BoxNotBehindPlane(node->m_WorldBox, m_SunLimitPlane);
        r.Technique = ApplyReceiver(block, position, range, receiver, vmf->GetWorldMatrix());
        if (r.Technique == TECHNIQUE_RECEIVER)
            m_SceneLists.ReceiverEntities[m_SceneLists.NumReceiverEntities++] = vmf;
        r.RenderFlags = block.Mode;
        r.Lod = uint8_t(lod);
        QueueNodeModel(*vmf, block, r.Technique, lod, 0);
    }
    ApplySceneAmbient(nullptr, currentKey);
    m_RenderManager->m_LightList = nullptr;
    m_ReceiverMatrix = nullptr;
}

// Applies to nodes outside the rooms that ask for sampled light. The colour is sampled when the
// timer has passed 0.1; in between the last target is kept. With steps of 0.03, four calls bring
// the timer to 0.12 and the fifth samples.
void TerrainWorld::UpdateNodeAmbientSample(VmfNode& node, TWorldNodeRender& r, const VisibleArea* area,
                                           float timeStep)
{
    if (area != nullptr || (node.GetVmfFlags() & VmfNode::VMFNODE_SAMPLE_LIGHT) == 0)
        return;
    uint32_t colour = node.m_TargetLightColor;
    if (r.AmbientTimer > kAmbientSampleTime)
    {
        uint8_t red = 0, green = 0, blue = 0;
        // The sampled colour is halved: 255 becomes 127. The top byte comes from the present
        // colour, so alpha alone does not count as a change.
        if (GetLightColorAt(node.GetWorldPosition(), red, green, blue))
            colour = (node.m_LightColor & 0xFF000000u) | (uint32_t(red / 2) << 16) |
                     (uint32_t(green / 2) << 8) | uint32_t(blue / 2);
        else
            colour = kNeutralTint;
        r.AmbientTimer = 0.0f;
    }
    else
        r.AmbientTimer += timeStep;
    if (colour != node.m_LightColor)
    {
        node.m_TargetLightColor = colour;
        node.StepLightColor(timeStep * 2.0f);
    }
}

// On false the three outputs are left at 255. Static lights count here, unlike in
// CollectNodeLights.
bool TerrainWorld::GetLightColorAt(const Vector3& point, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    // The room's own ambient (the sun's outdoors or without one), and every enabled light whose
    // sphere holds the point, fading linearly to its radius; found when a room holds the point
    // or a light reaches it.
    red = green = blue = 255;
    const VisibleArea* area = FindPointArea(point, 8);
    bool found = area != nullptr;
    Vector3 sum = m_SunAmbient;
    if (area != nullptr && (area->m_Flags & kAreaOwnAmbient))
        sum = Vector3(area->m_AmbientRGBA.x, area->m_AmbientRGBA.y, area->m_AmbientRGBA.z);
    if (m_QuadTree != nullptr)
    {
        QTreeData* items[kLightQueryMax];
        const int32_t n = m_QuadTree->GetDataAtPoint(point, items, kLightQueryMax, 1, 0xFFFFFFFFu);
        const uint32_t areaMask = area != nullptr ? area->m_AreaMask : 0xFFFFFFFFu;
        for (int32_t i = 0; i < n; ++i)
        {
            auto* light = static_cast<TWorldLight*>(items[i]->m_Owner);
            if (light == nullptr || (light->m_Flags & TWorldLight::F_ENABLED) == 0 || light->m_Radius <= 0.0f)
                continue;
            const bool reaches = (light->m_Flags & kLightOwnArea)
                                     ? light->m_AreaProxy.Area == area
                                     : area == nullptr || (areaMask & light->m_Render.AreaMask) != 0;
            if (!reaches)
                continue;
            const Vector3 d = point - light->m_Position;
            const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (distance >= light->m_Radius)
                continue;
            // At a distance of 4 within a radius of 10 the light adds 0.6 of its diffuse colour.
            const float f = 1.0f - distance / light->m_Radius;
            sum.x += light->m_Diffuse.x * f;
            sum.y += light->m_Diffuse.y * f;
            sum.z += light->m_Diffuse.z * f;
            found = true;
        }
    }
    if (!found)
        return false;
    // Several lights can add up to more than 1, so the sum is clamped: 1.3 gives 255, 0.5 gives
    // 127.
    auto byte = [](float v) { return uint8_t(v <= 0.0f ? 0 : (v >= 1.0f ? 255 : int32_t(v * 255.0f))); };
    red = byte(sum.x);
    green = byte(sum.y);
    blue = byte(sum.z);
    return true;
}

// Zeroes the remembered stamps so that nothing counts as done for a stamp value that comes round
// again. This works as long as 0 is not used as a live stamp.
void TerrainWorld::ResetSceneStamps()
{
    // The animation controllers of the world's nodes forget the frames that ran them (those in
    // rooms too, which the tree does not hold).
    for (ListStruct* l = m_RegisteredNodes.BeginIt; l != nullptr; l = l->NextIt)
    {
        const auto* data = reinterpret_cast<const NodeData*>(reinterpret_cast<const char*>(l) -
                                                             offsetof(NodeData, RegistryLink));
        if (data->Node == nullptr)
            continue;
        if (auto* animation = dynamic_cast<INodeAnimationController*>(data->Node->m_AnimationController))
            animation->m_NoticeStamp = 0;
    }
    for (int32_t i = 0; i < m_NumLights; ++i)
    {
        TWorldRenderLight& r = m_Lights[i].m_Render;
        r.RefreshStamp = r.TestStamp = r.VisibleStamp = 0;
    }
    m_Sun.m_Render.RefreshStamp = 0;
}

void TerrainWorld::SetTerrainFog()
{
    if (m_Terrain == nullptr)
        return;
    const float farClip = r_farclip.GetFloat();
    // Start and end are fractions of the far clip distance: 0.5 with a clip distance of 1000 gives
    // 500.
    m_Terrain->SetFogRange(m_FogStart * farClip, m_FogEnd * farClip, m_FogFactor);
    m_Terrain->m_FogColor = &m_FogColorFloats.x;
}

} // namespace Vesk
