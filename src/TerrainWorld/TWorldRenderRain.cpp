// Rain: a ring of falling streaks around the viewer, and with a drop limit above 0 rings on the
// ground in front of the camera with a splash drop each.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "EffectSystem/ParticleRender.h"
#include "Script/lua/lua.h"
#include "TerrainWorld/TerrainEffect.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/Camera.h"
#include "World/ITraceCollision.h"

namespace Vesk
{

namespace
{

// Simulates rain with three particle emitters: streaks falling around a moving centre, rings on
// traced ground inside the camera's sector, and splash drops paired with the rings by list
// position. Initialize sets rates, sizes and textures and fills one table of random numbers that
// streaks and drops share. UpdateWeather then moves the centre, picks one cancel box for streaks
// and rings, and steps the emitters in that order, because a drop copies position, life and alpha
// from its ring. Rings and drops are stepped and drawn under the same test, a drop limit above 0.
constexpr float kPi = 3.14159265358979f;

float Rand01()
{
    return float(Rand()) / 32767.0f;
}

uint8_t AlphaByte(float v)
{
    // The clamp keeps the float inside what int32_t can hold, since converting a larger one is
    // undefined. The mask then keeps the low eight bits instead of saturating.
    return uint8_t(int32_t(std::clamp(v, -1.0e6f, 1.0e6f)) & 0xFF);
}

// The weather's emitters belong to no effect definition that would load their textures when it
// takes its resources: each material loads its own as the effect is made (a file that is not
// there is named in the log, and the emitter draws without a texture).
void InitMaterial(ParticleMaterial& m, const char* texture, uint32_t blend)
{
    m.SetFileName(texture, true);
    m.CreateDefaultFrame();
    m.SetBlendType(blend);
}

} // namespace

RainEffect::RainEffect(TerrainWorld* world, INode* node) : TerrainEffect(world, node)
{
    // Cancel areas are kept at 64, so the emitters' pointers into them never move.
    m_CancelAreas.reserve(MAX_CANCEL_AREAS);
    m_RainEmitter.World = m_GroundEmitter.World = m_DropEmitter.World = world;
    // Each material pointer aims at a member of the same emitter, so a copied or moved effect
    // would still point into the old one.
    m_RainEmitter.m_Material = &m_RainEmitter.Material;
    m_GroundEmitter.m_Material = &m_GroundEmitter.Material;
    m_DropEmitter.m_Material = &m_DropEmitter.Material;
    m_DropEmitter.m_ParentEmitter = &m_GroundEmitter;
}

bool RainEffect::Initialize()
{
    m_RainEmitter.m_EmitRate = 6000.0f;
    m_RainEmitter.Lifetime = 1.2f;
    m_RainEmitter.Size = 1.0f;
    // A streak starts 100 above the centre and falls at 150 for 1.2, about 180 in all, so it ends
    // near 80 below the centre. The distortion varies the speed between roughly 130 and 170.
    m_RainEmitter.Velocity = Vector3(1.0f, -150.0f, 1.0f);
    m_RainEmitter.Distortion = Vector3(0.0f, 20.0f, 0.0f);
    m_RainEmitter.Alpha = 128;
    m_RainEmitter.CullRadius = m_RainEmitter.SpawnInner + m_RainEmitter.SpawnRing + m_RainEmitter.Size;
    InitMaterial(m_RainEmitter.Material, "textures:Effects\\rain2.dds", 2);
    m_RainEmitter.SetNumParticles(30000);

    m_GroundEmitter.m_EmitRate = 100.0f;
    m_GroundEmitter.Lifetime = 0.5f;
    m_GroundEmitter.Size = 0.8f;
    m_GroundEmitter.Alpha = 160;
    m_GroundEmitter.DropLimit = 0;
    m_GroundEmitter.CullRadius = m_GroundEmitter.SpawnRadius + 0.8f;
    InitMaterial(m_GroundEmitter.Material, "textures:Effects\\waterring.dds", 2);
    m_GroundEmitter.SetNumParticles(1000);

    m_DropEmitter.m_EmitRate = 100.0f;
    InitMaterial(m_DropEmitter.Material, "textures:Effects\\waterdrop.dds", 2);
    m_DropEmitter.SetNumParticles(1000);

    // The difference of two draws lies between -1 and 1 and favours values near 0, so the noise is
    // centred and large offsets are rare.
    for (float& v : m_RandomTable)
        v = Rand01() - Rand01();
    m_RainEmitter.Random = {m_RandomTable, RANDOM_TABLE_SIZE, 0};
    m_DropEmitter.Random = {m_RandomTable, RANDOM_TABLE_SIZE, 0};
    return true;
}

bool RainEffect::SetValues(const char* name, const float* v, int32_t n)
{
    if (name == nullptr)
        return false;
    if (SetWeatherEmitterValue(m_RainEmitter, name, v, n))
        return true;
    if (std::strcmp(name, "DropLimit") == 0 && n >= 1)
        m_GroundEmitter.DropLimit = int32_t(std::clamp(v[0], -2.0e9f, 2.0e9f));
    else if (std::strcmp(name, "CancelArea") == 0 && n >= 6)
        return AddWeatherCancelArea(m_CancelAreas, v, "Rain");
    else if (std::strcmp(name, "UseCamera") == 0 && n >= 1)
        m_UseCamera = v[0] != 0.0f;
    else
        return false;
    return true;
}

int32_t RainEffect::SetParameter(const char* name, lua_State* L)
{
    return SetWeatherParameter(*this, name, L);
}

void RainEffect::Render(ParticleRender* renderer)
{
    if (renderer == nullptr)
        return;
    renderer->AddEmitter(&m_RainEmitter, false);
    if (m_GroundEmitter.DropLimit > 0)
    {
        renderer->AddEmitter(&m_GroundEmitter, false);
        renderer->AddEmitter(&m_DropEmitter, false);
    }
}

void RainEffect::UpdateWeather(const Vector3& position, float dt, Camera* camera)
{
    dt = ClampWeatherStep(dt);
    const Vector3 u = m_Centre.Step(position, dt);
    const Box3* cancel = NearestCancelArea(m_CancelAreas, u, m_RainEmitter.CullRadius);
    m_RainEmitter.Center = u;
    m_RainEmitter.CancelArea = cancel;
    m_RainEmitter.Step(dt);
    Vector3 forward(0.0f, 0.0f, 1.0f);
    float fov = 1.5707963f;
    if (camera != nullptr)
    {
        forward = camera->GetDirection();
        fov = camera->m_Fov;
    }
    if (m_GroundEmitter.DropLimit > 0)
    {
        // The sector below starts at -a - fov and spans 2 * fov, so its middle is -a. Looking
        // along (0, 0, 1), h and hp are pi and a is 0, which puts the middle at +z. Looking along
        // (1, 0, 0), h is pi/2, hp 3pi/2 and a -pi/2, so the middle is pi/2, which is +x.
        const float h = std::atan2(forward.x, -forward.z);
        const float hp = h <= 0.0f ? -h : 2.0f * kPi - h;
        float a = kPi - hp;
        while (a > kPi)
            a -= 2.0f * kPi;
        while (a < -kPi)
            a += 2.0f * kPi;
        m_GroundEmitter.Center = u;
        m_GroundEmitter.CancelArea = cancel;
        m_GroundEmitter.Step(dt, -a - fov, 2.0f * fov);
        m_DropEmitter.Step(dt);
    }
    // For a direction of length 1 the streaks are hidden when looking down more than about 44
    // degrees or up more than about 58. They are stepped all the same, so the cloud is in place
    // when the view returns.
    m_RainEmitter.Visible = forward.y >= -0.7f && forward.y <= 0.85f;
}

void RainEmitter::Step(float dt)
{
    // Each streak is moved, placed where it is drawn and culled in one pass. The random triples
    // are read from the table here as WeatherRandom::Next reads them, and a cloud that nothing
    // can hide (outdoors, no cancel area) only places its streaks.
    const HiddenTest hidden = BeginHiddenTest(CullRadius, false);
    const bool mayHide = hidden.indoors || CancelArea != nullptr;
    Random.Start();
    const float* const table = Random.Size >= 3 ? Random.Table : nullptr;
    const int32_t tableSize = Random.Size;
    int32_t index = Random.Index;
    const Vector3 centre = Center;
    for (Particle* p = m_Particles; p != nullptr;)
    {
        Particle* next = p->Next;
        p->Life -= dt;
        if (p->Life < 0.0f)
            Free(p);
        else
        {
            Vector3 r(0.0f, 0.0f, 0.0f);
            if (table != nullptr)
            {
                // A triple must fit whole: in a table of 10, index 9 goes back to 0 and the last
                // number is left out.
                if (index + 3 > tableSize)
                    index = 0;
                r = Vector3(table[index], table[index + 1], table[index + 2]);
                index += 3;
            }
            p->Pos.x += (Distortion.x * r.x + Velocity.x) * dt;
            p->Pos.y += (Distortion.y * r.y + Velocity.y) * dt;
            p->Pos.z += (Distortion.z * r.z + Velocity.z) * dt;
            // Pos is relative to the centre, so the cloud follows the viewer; RenderPos is the
            // world position.
            if (mayHide)
                Place(p, hidden);
            else
                p->RenderPos = centre + p->Pos;
        }
        p = next;
    }
    Random.Index = index;
    const int32_t n = Count(dt);
    for (int32_t i = 0; i < n; ++i)
    {
        Particle* p = Emit();
        if (p == nullptr)
            break;
        const float theta = 2.0f * kPi * Rand01();
        const float phi = (Rand01() - 0.5f) * kPi;
        const float e = std::cos(phi);
        // phi is uniform over half a turn, so its cosine lies between 0 and 1 and is at least 0.5
        // for two thirds of the streaks. They therefore gather towards the outer edge, SpawnInner
        // + SpawnRing, and none is born nearer than SpawnInner.
        const float reach = e * SpawnRing + SpawnInner;
        p->Pos = Vector3(std::sin(theta) * reach, 100.0f, std::cos(theta) * reach);
        p->Color[0] = 225, p->Color[1] = 225, p->Color[2] = 255, p->Color[3] = Alpha;
        p->Size = Size;
        p->Life = p->LifeTotal = Lifetime;
        p->FramePos = 0.0f;
        p->Frame = 0;
        Place(p, hidden);
    }
}

void RainGroundEmitter::Step(float dt, float s0, float w)
{
    for (Particle* p = m_Particles; p != nullptr;)
    {
        Particle* next = p->Next;
        p->Life -= dt;
        if (p->Life < 0.0f)
            Free(p);
        else
        {
            // t runs from 1 at birth to 0 at death. With the values from Initialize and half the
            // life left, t is 0.5, alpha 80 and size 0.4: the ring widens as it fades.
            const float t = Lifetime > 0.0f ? p->Life / Lifetime : 0.0f;
            p->Color[3] = AlphaByte(t * float(Alpha));
            p->Size = (1.0f - t) * Size;
        }
        p = next;
    }
    const int32_t n = Count(dt, DropLimit);
    ITraceCollision* trace = World != nullptr ? World->GetTraceContext(0) : nullptr;
    for (int32_t i = 0; i < n; ++i)
    {
        Particle* p = Emit();
        if (p == nullptr)
            break;
        const float alpha = s0 + w * Rand01();
        const float phi = (Rand01() - 0.5f) * kPi;
        const float e = std::cos(phi);
        p->Pos = Center + Vector3(std::sin(alpha) * SpawnRadius * e, 0.0f, std::cos(alpha) * SpawnRadius * e);
        Vector3 normal(0.0f, 1.0f, 0.0f);
        TraceResult hit;
        hit.Normal = &normal;
        const Vector3 from(p->Pos.x, p->Pos.y + 20.0f, p->Pos.z);
        // The trace writes the surface normal through hit.Normal. A y above 0.4 accepts slopes up
        // to about 66 degrees; a miss, a steeper face or an absent trace context goes to the
        // branch below.
        if (trace != nullptr &&
            trace->TraceRay(from, Vector3(0.0f, -1.0f, 0.0f), 100.0f, -1, hit, nullptr, nullptr) &&
            normal.y > 0.4f)
        {
            p->Pos.y = hit.Position.y + 0.2f;
            p->BirthPos = Vector3(-normal.x, -normal.y, -normal.z);
        }
        else
        {
            p->BirthPos = Vector3(0.0f, 1.0f, 0.0f);
            // The ring is parked far below instead of being skipped, so it keeps its place in the
            // list the drops are paired with.
            p->Pos.y = -1000000.0f; // out of sight
        }
        p->Color[0] = 225, p->Color[1] = 225, p->Color[2] = 255, p->Color[3] = Alpha;
        p->Size = 0.0f;
        p->Life = p->LifeTotal = Lifetime;
        p->FramePos = 0.0f;
        p->Frame = 0;
    }
    if (m_Particles == nullptr)
        return;
    // Ring positions are already in world space, so they stay on the ground when the viewer moves
    // on.
    for (Particle* p = m_Particles; p != nullptr; p = p->Next)
        p->RenderPos = p->Pos;
    KillHidden(CullRadius, true);
}

void RainGroundDropEmitter::Step(float dt)
{
    RainGroundEmitter* parent = m_ParentEmitter;
    for (Particle* p = m_Particles; p != nullptr;)
    {
        Particle* next = p->Next;
        p->Life -= dt;
        if (p->Life < 0.0f)
            Free(p);
        else if (p->LifeTotal > 0.0f)
            p->Size = (1.0f - p->Life / p->LifeTotal) * p->BirthPos.x;
        p = next;
    }
    const int32_t n = Count(dt, parent != nullptr ? parent->DropLimit : 0);
    for (int32_t i = 0; i < n && parent != nullptr; ++i)
    {
        Particle* p = Emit();
        if (p == nullptr)
            break;
        // BirthPos.x holds the drop's final size, between half of MaxSize and the whole: a draw of
        // 0.5 gives 0.75 * MaxSize. The growth above scales it with age.
        p->BirthPos = Vector3(0.5f * MaxSize * Rand01() + 0.5f * MaxSize, 0.0f, 0.0f);
        p->Color[0] = 225, p->Color[1] = 225, p->Color[2] = 255, p->Color[3] = parent->Alpha;
        p->Size = 0.0f;
        p->Life = p->LifeTotal = parent->Lifetime;
        p->FramePos = 0.0f;
        p->Frame = 0;
    }
    if (parent == nullptr || m_Particles == nullptr)
        return;
    // Rings and drops are born and die in step: the i-th drop sits on the i-th ring. When the
    // counts part (a full array on one side) the walk stops at the shorter list.
    if (parent->GetNumParticles() != m_ParticlesCount)
        LogWarning("WARNING: Rain drops (%d) and rings (%d) are out of step", m_ParticlesCount,
                   parent->GetNumParticles());
    Random.Start();
    Particle* ring = parent->GetParticles();
    for (Particle* p = m_Particles; p != nullptr && ring != nullptr; p = p->Next, ring = ring->Next)
    {
        const Vector3 r = Random.Next();
        p->RenderPos = ring->RenderPos + Vector3(r.x * 0.05f, r.y * 0.05f, 0.0f);
        // Taking over the ring's life keeps both counting down from the same value, so they die in
        // the same step.
        p->Life = ring->Life;
        p->Color[3] = uint8_t(ring->Color[3] / 2);
    }
}

} // namespace Vesk
