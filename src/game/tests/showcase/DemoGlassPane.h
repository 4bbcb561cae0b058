// The demo level's glass pane in the store room's window: two seconds into the level it breaks into
// shards (the world's 'GLAS' effect of the pane's mesh, two levels of splitting) and the pane itself
// is no longer drawn. The store room's static flare, a glow over the window that is never tested
// against the world, is placed with it.
#pragma once

#include <cstdint>

#include "EffectSystem/IEffect.h"

namespace Vesk
{
class TerrainWorld;
class TWorldModel;
} // namespace Vesk

namespace Vesk::kavrel
{

// The pane's brush as the data builder writes it.
inline constexpr uint32_t kDemoPaneSaveId = 42;
inline constexpr float kDemoPaneBreakTime = 2.0f;
inline constexpr int32_t kDemoPaneLevels = 2;

class DemoGlassPane
{
public:
    // world may be null (no level): nothing is done then. Destroy it while the world still lives.
    explicit DemoGlassPane(TerrainWorld* world);
    ~DemoGlassPane();
    DemoGlassPane(const DemoGlassPane&) = delete;
    DemoGlassPane& operator=(const DemoGlassPane&) = delete;

    // At the level's time: breaks the pane once that time reaches kDemoPaneBreakTime.
    void Frame(float time);
    bool HasPane() const { return m_Pane != nullptr; }
    bool Broken() const { return m_Broken; }
    // The shards' effect, while the world holds it (null before the break and once it ended).
    IEffect* Shards() const { return m_Shards.Effect; }
    bool StaticFlarePlaced() const { return m_StaticFlare != 0 && m_StaticFlare != 0xFFFFFFFFu; }

private:
    TerrainWorld* m_World;
    TWorldModel* m_Pane = nullptr;
    // Told by the world when it removes the shards' effect.
    struct ShardsListener final : IEffectListener
    {
        void OnEffectNotify(IEffect* effect, int32_t code) override;
        IEffect* Effect = nullptr;
    } m_Shards;
    bool m_Broken = false;
    uint32_t m_StaticFlare = 0;
};

} // namespace Vesk::kavrel
