#include "game/tests/showcase/DemoGlassPane.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldEffectData.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoWorldState.h"

namespace Vesk::kavrel
{

namespace
{

// A static flare: drawn within its distance and hidden by nearer geometry, never ray-tested.
constexpr uint32_t kFlareStatic = 0x1;

} // namespace

void DemoGlassPane::ShardsListener::OnEffectNotify(IEffect* effect, int32_t)
{
    if (effect != Effect)
        return;
    effect->m_Listeners.Remove(this);
    Effect = nullptr;
    LogPrintf("Glass pane: the shards are gone");
}

DemoGlassPane::DemoGlassPane(TerrainWorld* world) : m_World(world)
{
    if (m_World == nullptr)
        return;
    for (int32_t i = 0; i < m_World->m_NumBrushes && m_Pane == nullptr; ++i)
        if (m_World->m_Brushes[i].m_SaveID == kDemoPaneSaveId)
            m_Pane = &m_World->m_Brushes[i];
    if (m_Pane == nullptr)
        LogWarning("WARNING: The demo level has no glass pane");
    // A warm glow in the store room's window, over the pane.
    m_StaticFlare = m_World->CreateFlare(kDemoFlareTexture, Vector3(0.0f, 2.8f, 9.8f) * kDemoScale,
                                         0xA0FFD890u, 0.6f * kDemoScale, kFlareStatic, 0);
}

DemoGlassPane::~DemoGlassPane()
{
    if (m_Shards.Effect != nullptr)
        m_Shards.Effect->m_Listeners.Remove(&m_Shards);
    m_Shards.Effect = nullptr;
}

void DemoGlassPane::Frame(float time)
{
    if (m_Broken || m_Pane == nullptr || time < kDemoPaneBreakTime)
        return;
    m_Broken = true;
    WorldGlassParams glass;
    glass.Levels = kDemoPaneLevels;
    IEffect* shards = m_World->CreateEffect("GLAS", nullptr, m_Pane, EFFECT_GLOBAL, &glass);
    if (shards == nullptr)
    {
        LogWarning("WARNING: The glass pane <%s> could not be broken", m_Pane->GetModelName());
        return;
    }
    shards->m_Listeners.AddTail(&m_Shards);
    m_Shards.Effect = shards;
    // The pane is gone: its brush stays in the world, its mesh is no longer drawn.
    m_Pane->GetModel().EnableMesh(0, false);
    LogPrintf("Glass pane <%s> broken at %.2f s", m_Pane->GetModelName(), double(time));
}

} // namespace Vesk::kavrel
