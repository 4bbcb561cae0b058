// Shared by the effect fuzz targets: a manager of its own per input (seeded from a fixed clock),
// and a short run of every effect a definition makes, queued into a particle renderer.
#pragma once

#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/IEffect.h"
#include "EffectSystem/ParticleRender.h"

#include "../QuietLog.h"

namespace vfuzz
{

inline uint32_t FixedTick()
{
    return 1;
}

inline Vesk::EffectManager* NewManager()
{
    QuietLog();
    Vesk::SetEffectTickSource(FixedTick);
    return new Vesk::EffectManager();
}

// Makes an instance of the definition, runs it for a second with clips in place, queues it for
// drawing and gives it back.
inline void RunEffect(Vesk::EffectManager& manager, Vesk::EffectInterface* definition)
{
    static Vesk::ParticleRender* renderer = []
    {
        auto* r = new Vesk::ParticleRender();
        r->SetMaxParticleEmitters(64);
        return r;
    }();
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1}, open[3] = {1e6f, 0, 1e6f};
    manager.AddParticleClip(&manager, 1, lo, hi);
    manager.AddParticleClip(&manager, 2, open, hi);
    Vesk::Matrix4 at = Vesk::Matrix4::IDENTITY;
    Vesk::IEffect* e = definition->CreateEffect(&at, nullptr);
    if (e == nullptr)
        return;
    e->m_Flags |= Vesk::EFFECT_FLAG_CLIP_PARTICLES;
    e->SetLifeTime(0.5f);
    for (int f = 0; f < 30; ++f)
    {
        e->Update(float(f) / 30.0f);
        e->Simulate(float(f) / 30.0f);
        renderer->ResetQueues(false);
        e->Render(renderer);
    }
    e->Restart();
    e->Update(2.0f);
    e->Simulate(2.0f);
    renderer->ResetQueues(false);
    e->DeleteThis();
}

} // namespace vfuzz
