// Three passes of the world frame that are neither scene geometry nor post effects: the effect
// pass, which advances the world's effects and hands the visible ones to the particle renderer;
// the sky behind everything; and the light flares, whose visibility comes from ray queries the
// cull thread answers, drawn through the particle renderer.
#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "EffectSystem/IEffect.h"
#include "EffectSystem/ParticleRender.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "Landscape/SkyDome.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "UI/ConVar.h"

namespace Vesk
{

namespace
{

constexpr uint32_t FLARE_STATIC = 0x1;
constexpr uint32_t FLARE_NO_DISTANCE_LIMIT = 0x2;
constexpr int32_t MAX_STATIC_FLARES = 128;
constexpr float FLARE_TEST_SPACING = 0.05f;
// Flares are hidden by the world's geometry.
constexpr int32_t FLARE_TRACE_MASK = 1;

float SquaredDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// An effect's position: the centre of its box.
Vector3 Centre(const Box3& box)
{
    return (box.min + box.max) * 0.5f;
}

} // namespace

void TerrainWorld::RetireEffect(IEffect* effect)
{
    RemoveEffect(effect);
    effect->NotifyListeners();
    effect->DeleteThis();
}

bool TerrainWorld::IsEffectVisible(IEffect& effect, Camera& camera) const
{
    const uint32_t flags = effect.m_Flags;
    if (m_HideLevelEffects != 0 && (flags & EFFECT_FLAG_WORLD_MARK) != 0)
        return false;
    if ((flags & EFFECT_FLAG_CULL_BOX) != 0 && !camera.IsBoxVisible(effect.m_WorldBox))
        return false;
    if ((flags & EFFECT_FLAG_CULL_DISTANCE) != 0 &&
        SquaredDistance(Centre(effect.m_WorldBox), camera.GetPosition()) > effect.m_CullDistanceSq)
        return false;
    return true;
}

void TerrainWorld::UpdateEffects(float time, float timeStep, Camera& camera, bool inside)
{
    (void)inside;
    TWORLD_REPORT_UNLESS(m_ParticlesRender != nullptr, "m_ParticlesRender");
    if (m_ParticlesRender == nullptr)
        return;
    m_ParticlesRender->ResetQueues(false);

    // An effect advances (Simulate) after its Update, visible or not, unless it asks to rest
    // while culled. The world's own list; the next link is taken first, since a retired effect leaves it.
    for (ListStruct* link = m_GlobalEffects.BeginIt; link != nullptr;)
    {
        ListStruct* next = link->NextIt;
        auto* record = reinterpret_cast<EffectData*>(reinterpret_cast<char*>(link) - offsetof(EffectData, AreaLink));
        IEffect* effect = record->Effect;
        link = next;
        if (effect == nullptr || (effect->m_Flags & EFFECT_FLAG_DISABLED) != 0)
            continue;
        if (!IsEffectVisible(*effect, camera))
        {
            const uint32_t untouched = EFFECT_FLAG_LOOP | EFFECT_FLAG_CULL_SIMULATE;
            if ((effect->m_Flags & untouched) == untouched)
                continue;
            effect->Update(time);
            if (effect->IsFinished())
                RetireEffect(effect);
            else if ((effect->m_Flags & EFFECT_FLAG_CULL_SIMULATE) == 0)
                effect->Simulate(timeStep);
            continue;
        }
        effect->Update(time);
        if (effect->IsFinished())
        {
            RetireEffect(effect);
            continue;
        }
        effect->Simulate(timeStep);
        effect->Render(m_ParticlesRender);
    }

    // The effects the cull found in the visible rooms and the tree.
    VisibilityData& visible = m_ViewFrames[m_RenderViewFrame].m_Visible;
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_EFFECT_CHANNEL); ++i)
    {
        QTreeData* item = visible.GetItems(TERRVIS_EFFECT_CHANNEL)[i];
        auto* effect = item != nullptr ? static_cast<IEffect*>(item->m_Owner) : nullptr;
        if (effect == nullptr || (effect->m_Flags & EFFECT_FLAG_DISABLED) != 0)
            continue;
        effect->Update(time);
        if (effect->IsFinished())
        {
            // Its entry goes with it: the list must not name a deleted effect.
            visible.RemoveAt(TERRVIS_EFFECT_CHANNEL, i--);
            RetireEffect(effect);
            continue;
        }
        const bool seen = (effect->m_Flags & EFFECT_FLAG_CULL_DISTANCE) == 0 ||
                          SquaredDistance(Centre(effect->m_WorldBox), camera.GetPosition()) <=
                              effect->m_CullDistanceSq;
        if (seen)
        {
            effect->Simulate(timeStep);
            effect->Render(m_ParticlesRender);
        }
        else if ((effect->m_Flags & EFFECT_FLAG_CULL_SIMULATE) == 0)
            effect->Simulate(timeStep);
    }
}

void TerrainWorld::RenderSky(float timeStep, RenderServer* rs, Camera& camera)
{
    TWORLD_REPORT_UNLESS(m_SkyBox != nullptr, "m_SkyBox");
    if (m_SkyBox == nullptr || rs == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    if (device != nullptr)
        device->SetRenderState(D3DRS_FOGENABLE, 0);
    // Every sky vertex ends at the far plane.
    Matrix4 projection = camera.GetProjection();
    projection.m[2][2] = 1.000004f;
    projection.m[3][2] = -1.000004f;
    const float colour[4] = {m_FogColorFloats.x, m_FogColorFloats.y, m_FogColorFloats.z, 0.0f};
    const float glow = m_Params[2].z;
    if (device != nullptr && glow < 0.99f)
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    const bool outdoors = m_ViewFrames[m_RenderViewFrame].CameraArea == nullptr;
    m_SkyBox->Render(timeStep, camera.GetView(), projection, &camera, colour, glow, outdoors);
    if (device != nullptr)
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
}

Particle* TerrainWorld::TakeFlareParticle()
{
    if (m_FlareParticles == nullptr)
        m_FlareParticles.reset(new Particle[MAX_FLARE_PARTICLES]);
    if (m_NumFlareParticles >= MAX_FLARE_PARTICLES)
        return nullptr;
    return &m_FlareParticles[m_NumFlareParticles++];
}

void TerrainWorld::QueueFlareGlow(FlareData& flare)
{
    FlareParticleEmitter* emitter = flare.Emitter;
    Particle* p = emitter != nullptr ? TakeFlareParticle() : nullptr;
    if (p == nullptr)
        return;
    *p = Particle{};
    p->Pos = p->BirthPos = p->RenderPos = flare.DrawPosition;
    for (int c = 0; c < 4; ++c)
        p->Color[c] = flare.Color[c];
    p->Life = p->LifeTotal = 1.0f;
    p->Size = flare.Size;
    // An emitter with no glow yet this pass is not in the renderer's list.
    const bool listed = emitter->GetNumParticles() > 0;
    emitter->AddParticle(p);
    if (!listed)
        m_ParticlesRender->AddEmitter(emitter, false);
}

void TerrainWorld::DrawFlareGlows(Camera& camera, bool depthTest)
{
    if (HasParticles(ParticleRender::LIST_MAIN))
    {
        RenderServer* rs = g_pRenderSg;
        if (!depthTest && rs != nullptr)
            rs->SetZEnable(false);
        RenderParticles(camera, &m_LastParticleFog, m_FogColorFloats, ParticleRender::LIST_MAIN);
        if (!depthTest && rs != nullptr)
            rs->SetZEnable(true);
    }
    for (ListClass* l = m_FlareEmitters.m_Head; l != nullptr; l = l->m_Next)
        static_cast<FlareParticleEmitter*>(l)->Reset();
    m_NumFlareParticles = 0;
}

void TerrainWorld::RenderFlares(float time, float timeStep, Camera& camera)
{
    (void)timeStep;
    // Every frame counts, with or without flares in view: a flare seen again after a frame
    // out of the visible set starts unseen.
    ++m_FlarePassStamp;
    VisibilityData& visible = m_ViewFrames[m_RenderViewFrame].m_Visible;
    const int32_t count = visible.GetCount(TERRVIS_FLARE_CHANNEL);
    if (count == 0 || !r_flares.GetBool())
        return;
    TWORLD_REPORT_UNLESS(m_ParticlesRender != nullptr, "m_ParticlesRender");
    if (m_ParticlesRender == nullptr)
        return;
    m_ParticlesRender->ResetQueues(true);
    for (ListClass* l = m_FlareEmitters.m_Head; l != nullptr; l = l->m_Next)
        static_cast<FlareParticleEmitter*>(l)->Reset();
    m_NumFlareParticles = 0;
    m_FlareQueriesStarted = 0;
    FlareData* statics[MAX_STATIC_FLARES];
    int32_t numStatics = 0;
    ITraceCollision* trace = GetTraceContext(1);
    const Vector3 eye = camera.GetPosition();

    for (int32_t i = 0; i < count; ++i)
    {
        QTreeData* item = visible.GetItems(TERRVIS_FLARE_CHANNEL)[i];
        auto* flare = item != nullptr ? static_cast<FlareData*>(item->m_Owner) : nullptr;
        if (flare == nullptr)
            continue;
        const Vector3 toEye = eye - flare->Position;
        const float d = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
        const float limit = flare->Size > 15.0f ? 1000.0f : 500.0f;
        const bool limited = (flare->Flags & FLARE_NO_DISTANCE_LIMIT) == 0;

        if ((flare->Flags & FlareData::FLARE_OFF) != 0)
        {
            // Suspended: a pending query is only collected.
            uint8_t hit = 0;
            TraceResult result;
            if (flare->PendingTest != -1 && trace != nullptr &&
                trace->FetchQueuedTrace(uint32_t(flare->PendingTest), &hit, result))
            {
                flare->PendingTest = -1;
                flare->Visibility = time;
            }
            continue;
        }
        if ((flare->Flags & FLARE_STATIC) != 0)
        {
            if (!limited || d * d <= limit * limit)
                statics[numStatics++] = flare;
            if (numStatics == MAX_STATIC_FLARES)
                break;
            continue;
        }

        // Visibility (the time of the last completed test) spaces the tests.
        if (time - flare->Visibility > FLARE_TEST_SPACING && m_FlareQueriesStarted < MAX_FLARE_QUERIES)
        {
            if (flare->PendingTest == -1)
            {
                if (limited && d > limit)
                {
                    flare->Flags &= ~uint32_t(FlareData::FLARE_TESTED_VISIBLE);
                    flare->Visibility = time;
                }
                else if (d > 0.0001f && trace != nullptr)
                {
                    const Vector3 direction = toEye * (1.0f / d);
                    const uint32_t kind = 2;
                    const uint32_t id =
                        trace->QueueTrace(flare->Position, direction, d, FLARE_TRACE_MASK, 0, &kind);
                    if (id != uint32_t(VESK_INVALID))
                    {
                        flare->PendingTest = int32_t(id);
                        ++m_FlareQueriesStarted;
                    }
                }
            }
            else
            {
                uint8_t hit = 0;
                TraceResult result;
                if (trace != nullptr && trace->FetchQueuedTrace(uint32_t(flare->PendingTest), &hit, result))
                {
                    flare->PendingTest = -1;
                    flare->Visibility = time;
                    const bool seen = hit == 0 && (!limited || d < limit);
                    if (seen)
                        flare->Flags |= FlareData::FLARE_TESTED_VISIBLE;
                    else
                        flare->Flags &= ~uint32_t(FlareData::FLARE_TESTED_VISIBLE);
                }
            }
        }
        // A flare that was out of the visible set last frame starts unseen again.
        if (uint32_t(flare->Frame) + 1 != m_FlarePassStamp)
            flare->Flags &= ~uint32_t(FlareData::FLARE_TESTED_VISIBLE);
        flare->Frame = int32_t(m_FlarePassStamp);
        if ((flare->Flags & FlareData::FLARE_TESTED_VISIBLE) != 0)
            QueueFlareGlow(*flare);
    }

    // Tested flares are drawn over the scene; static ones are hidden by nearer geometry.
    DrawFlareGlows(camera, false);
    if (numStatics > 0)
    {
        m_ParticlesRender->ResetQueues(true);
        for (int32_t i = 0; i < numStatics; ++i)
            QueueFlareGlow(*statics[i]);
        DrawFlareGlows(camera, true);
    }
}

} // namespace Vesk
