// The world's work on the main thread between two renders: the level's update (the physics
// hand-off, the queued nodes re-placed, the blinking lights stepped) and light changes.
#include <cmath>

#include "Core/Log.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"

namespace Vesk
{

void TerrainWorld::Update(float time, float frameTime, uint32_t flags)
{
    if (m_BaseThreadId == 0)
        m_BaseThreadId = os::GetCurrentThreadId();
    m_WorldTime = time;

    // Flag 1: the physics hand-off. A world without its physics thread (not initialised) still
    // carries out the hand-off's own part: the queued controller changes, the queued object
    // matrices and the physics step's copy of the node velocities.
    if ((flags & 0x1) != 0)
    {
        if (m_PhysicsThread != nullptr)
            SyncPhysicsThread(frameTime);
        else
        {
            ExecuteNodeCommands();
            ApplyPendingObjectMatrices(true);
            TakeVelocitySnapshot();
        }
    }

    // Flag 2: the queued nodes, in queue order.
    if ((flags & 0x2) != 0)
        while (m_UpdateList.m_Head != nullptr)
        {
            INode* node = static_cast<INodeLink*>(m_UpdateList.m_Head)->m_Owner;
            m_UpdateList.Remove(m_UpdateList.m_Head);
            if (node->m_World == this && node->m_WorldData != nullptr)
                UpdateNodePlacement(node, false, false);
            else
                node->m_INodeFlags &= ~INode::NOTIFY_UPDATE;
        }

    if ((flags & 0x4) != 0)
        UpdateBlinkingLights(frameTime);
}

void TerrainWorld::UpdateBlinkingLights(float dt)
{
    for (int32_t i = 0; i < m_NumBlinkingLights; ++i)
    {
        TWorldLight* light = m_BlinkingLights[i];
        if (light != nullptr && light->m_Blink != nullptr)
            TWorldStepBlink(*light, *light->m_Blink, dt);
    }
}

namespace
{

void StopBlinking(TerrainWorld& w, TWorldLight& light)
{
    TWorldLight::BlinkEffect* b = light.m_Blink;
    if (b == nullptr)
        return;
    light.m_Diffuse.x = b->BaseColor.x;
    light.m_Diffuse.y = b->BaseColor.y;
    light.m_Diffuse.z = b->BaseColor.z;
    light.m_NormalizedColor = b->BaseColor * b->ColorScale;
    // Records of the world file's blink effects stay with their effects.
    if (w.m_BlinkPool.Contains(b))
        w.m_BlinkPool.Delete(b);
    light.m_Blink = nullptr;
}

bool StartBlinking(TerrainWorld& w, TWorldLight& light, const TWorldFloat4& p)
{
    if (light.m_Blink == nullptr)
    {
        TWorldLight::BlinkEffect* b = w.m_BlinkPool.New();
        TWORLD_REPORT_UNLESS(b != nullptr, "0");
        if (b == nullptr)
            return false;
        b->BaseColor = Vector3(light.m_Diffuse.x, light.m_Diffuse.y, light.m_Diffuse.z);
        const float length = b->BaseColor.GetLength();
        b->ColorScale = length > 0.0f ? light.m_Brightness / length : 0.0f;
        light.m_Blink = b;
    }
    light.m_Blink->Restart(p);
    return true;
}

void ListBlinking(TerrainWorld& w, TWorldLight& light, bool blinking)
{
    int32_t at = -1;
    for (int32_t i = 0; i < w.m_NumBlinkingLights; ++i)
        if (w.m_BlinkingLights[i] == &light)
            at = i;
    if (!blinking)
    {
        if (at >= 0)
            w.m_BlinkingLights[at] = w.m_BlinkingLights[--w.m_NumBlinkingLights];
        return;
    }
    if (at >= 0)
        return;
    TWORLD_REPORT_UNLESS(w.m_NumBlinkingLights < MAX_BLINKING_LIGHTS, "0");
    if (w.m_NumBlinkingLights < MAX_BLINKING_LIGHTS)
        w.m_BlinkingLights[w.m_NumBlinkingLights++] = &light;
}

} // namespace

void TerrainWorld::UpdateLight(WorldHandle handle, const WorldLightParams* params)
{
    if (handle == VESK_INVALID || params == nullptr)
        return;
    TWORLD_REPORT_UNLESS(handle != LIGHT_SUN, "light != LIGHT_SUN");
    if (handle == LIGHT_SUN)
        return;
    TWorldLight* light = GetLight(handle);
    TWORLD_REPORT_UNLESS(light != nullptr, "lit!=0");
    if (light == nullptr)
    {
        LogWarning("WARNING: TerrainWorld::SetLightParams() -> no light <0x%X>", unsigned(handle));
        return;
    }
    const uint32_t f = params->Flags;
    if ((f & WorldLightParams::LIR_DIFFUSE) != 0)
        light->m_Diffuse = params->Diffuse;
    if ((f & WorldLightParams::LIR_SPECULAR) != 0)
        light->m_Specular = params->Specular;
    else if ((f & WorldLightParams::LIR_BLINK) != 0)
    {
        const TWorldFloat4& p = params->Specular;
        bool blinking = false;
        if (p.x < 0.001f && p.y < 0.001f)
            StopBlinking(*this, *light);
        else
            blinking = StartBlinking(*this, *light, p);
        if ((light->m_Flags & TWorldLight::F_CASTSHADOWS) == 0)
            ListBlinking(*this, *light, blinking);
    }
    if ((f & WorldLightParams::LIR_ONOFF) != 0)
    {
        // A change relights the brushes in the light's reach.
        const uint32_t on = (params->On & 0x1) != 0 ? TWorldLight::F_ENABLED : 0u;
        const bool changed = (light->m_Flags & TWorldLight::F_ENABLED) != on;
        light->m_Flags = (light->m_Flags & ~TWorldLight::F_ENABLED) | on;
        if (changed)
            MarkLitForRelighting(light, false);
    }
    if ((f & WorldLightParams::LIR_POSITION) != 0)
    {
        const bool wasOn = (light->m_Flags & TWorldLight::F_ENABLED) != 0;
        EnableLight(handle, false);
        const Vector3 offset = params->Position - light->m_Position;
        light->m_Position = params->Position;
        light->m_Box.min = light->m_Box.min + offset;
        light->m_Box.max = light->m_Box.max + offset;
        if (light->m_QTreeData.m_Tree != nullptr)
            light->m_QTreeData.m_Tree->UpdateData(&light->m_QTreeData, true);
        if (wasOn)
            EnableLight(handle, true);
        // A shadow caster moves between rooms now; its casters are found again by the next frame
        // that draws it.
        if ((light->m_Flags & TWorldLight::F_CASTSHADOWS) != 0)
        {
            UpdateShadowLight(light, true);
            light->m_Flags |= TWorldLight::F_SETUP_DIRTY;
        }
        // A light that lights its own room only takes the room it stands in now (none outdoors).
        else if ((light->m_Flags & TWorldLight::F_PLACE_BY_POSITION) != 0)
            light->m_AreaProxy.Area = FindPointArea(light->m_Position, 96);
    }
}

} // namespace Vesk
