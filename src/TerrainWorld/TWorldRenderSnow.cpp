// Snow: swirling flakes and drifting mist puffs around the viewer. A parameter name carries its
// emitter before a dot ("snow.Alpha" the flakes, "mist.Alpha" the mist).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Rand.h"
#include "EffectSystem/ParticleRender.h"
#include "Script/lua/lua.h"
#include "TerrainWorld/TerrainEffect.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{

// Two emitters share one class and differ by Mode. Initialize fills their settings and the sine,
// cosine and random tables both read. UpdateWeather then centres each emitter on the smoothed
// viewer position and steps it, and Render hands it to the particle renderer. An emitter whose
// Alpha is 0 is left out of both, so its particles freeze until Alpha returns.
constexpr float kPi = 3.14159265358979f;

float Rand01()
{
    return float(Rand()) / 32767.0f;
}

} // namespace

// Each emitter points at the Material stored inside itself, so those pointers hold only while the
// effect stays at its address.
SnowEffect::SnowEffect(TerrainWorld* world, INode* node) : TerrainEffect(world, node)
{
    m_CancelAreas.reserve(RainEffect::MAX_CANCEL_AREAS);
    m_MistEmitter.World = m_FlakeEmitter.World = world;
    m_MistEmitter.m_Material = &m_MistEmitter.Material;
    m_FlakeEmitter.m_Material = &m_FlakeEmitter.Material;
}

bool SnowEffect::Initialize()
{
    SnowEmitter& f = m_FlakeEmitter;
    f.Mode = 1;
    f.m_EmitRate = 1000.0f;
    f.Lifetime = 5.0f;
    f.Size = 0.2f;
    f.Velocity = Vector3(10.0f, -25.0f, 10.0f);
    f.Distortion = Vector3(20.0f, 20.0f, 20.0f);
    f.Alpha = 64;
    // The farthest spawn distance plus one particle size, so a particle born on the outer edge
    // still lies within the radius.
    f.CullRadius = f.SpawnInner + f.SpawnRing + f.Size;
    // No effect definition loads the snow's pictures: the materials load them as the effect is made.
    f.Material.SetFileName("textures:Effects\\snow.tga", true);
    f.Material.CreateDefaultFrame();
    f.Material.SetBlendType(2);
    f.SetNumParticles(10000);

    SnowEmitter& m = m_MistEmitter;
    m.Mode = 0;
    m.m_EmitRate = 350.0f;
    m.Lifetime = 3.0f;
    m.Size = 8.5f;
    m.Velocity = Vector3(20.0f, -35.0f, 20.0f);
    m.Distortion = Vector3(20.0f, 20.0f, 20.0f);
    m.Alpha = 64;
    m.CullRadius = m.SpawnInner + m.SpawnRing + m.Size;
    m.Material.SetFileName("textures:Effects\\smokes.dds", true);
    m.Material.SetFramesGrid(0.25f, 0.25f);
    m.Material.SetBlendType(1);
    m.SetNumParticles(10000);

    float angle = 0.0f;
    for (int32_t i = 0; i < TABLE_SIZE; ++i)
    {
        SinTable[i] = std::sin(angle);
        CosTable[i] = std::cos(angle);
        // The difference of two draws lies between -1 and 1 and gathers around 0, so small pushes
        // are commoner than large ones.
        m_RandomTable[i] = Rand01() - Rand01();
        angle += 0.01f;
    }
    for (SnowEmitter* e : {&m_MistEmitter, &m_FlakeEmitter})
    {
        e->SinTable = SinTable;
        e->CosTable = CosTable;
        // Both emitters read the same random table, each through its own cursor.
        e->Random = {m_RandomTable, TABLE_SIZE, 0};
    }
    return true;
}

bool SnowEffect::SetValues(const char* name, const float* v, int32_t n)
{
    if (name == nullptr)
        return false;
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr)
        return false;
    // A leading 's' or a second letter 'S' picks the flakes; every other prefix goes to the mist.
    // For "snow.Alpha", p then points at "Alpha".
    SnowEmitter& e = (name[0] == 's' || (name[0] != '\0' && name[1] == 'S')) ? m_FlakeEmitter : m_MistEmitter;
    const char* p = dot + 1;
    if (SetWeatherEmitterValue(e, p, v, n))
        return true;
    // Cancel areas belong to the effect, so the prefix makes no difference here. Six floats are
    // needed.
    if (std::strcmp(p, "CancelArea") == 0 && n >= 6)
        return AddWeatherCancelArea(m_CancelAreas, v, "Snow");
    return false;
}

int32_t SnowEffect::SetParameter(const char* name, lua_State* L)
{
    return SetWeatherParameter(*this, name, L);
}

void SnowEffect::Render(ParticleRender* renderer)
{
    if (renderer == nullptr)
        return;
    for (SnowEmitter* e : {&m_MistEmitter, &m_FlakeEmitter})
        if (e->Alpha != 0)
            renderer->AddEmitter(e, false);
}

void SnowEffect::UpdateWeather(const Vector3& position, float dt, Camera* camera)
{
    (void)camera;
    dt = ClampWeatherStep(dt);
    const Vector3 u = m_Centre.Step(position, dt);
    const Box3* cancel = NearestCancelArea(m_CancelAreas, u, m_MistEmitter.CullRadius);
    for (SnowEmitter* e : {&m_MistEmitter, &m_FlakeEmitter})
    {
        if (e->Alpha == 0)
            continue;
        e->Center = u;
        e->Step(dt);
        e->CancelArea = cancel;
    }
}

// Ages and moves the living particles first, then emits new ones, so a newborn is placed at its
// spawn point and first moves in the next step.
void SnowEmitter::Step(float dt)
{
    // At 0.05 radians per unit of time, the shared wind direction takes about 126 units to turn
    // full circle.
    Phase += 0.05f * dt;
    const float c = std::cos(Phase), s = std::sin(Phase);
    // Each flake is moved, placed where it is drawn and culled in one pass.
    const HiddenTest hidden = BeginHiddenTest(CullRadius, false);
    Random.Start();
    int32_t k = 0;
    for (Particle* p = m_Particles; p != nullptr;)
    {
        // The link is read before Free can take the particle off the list.
        Particle* next = p->Next;
        p->Life -= dt;
        if (p->Life < 0.0f)
            Free(p);
        else
        {
            const Vector3 r = Random.Next();
            if (Mode == 1)
            {
                // k counts surviving flakes, not fixed identities, so a flake moves to another
                // table entry when one ahead of it dies. The wrap keeps k inside tables of
                // Random.Size entries.
                if (++k >= Random.Size)
                    k = 0;
                // The table term and the shared phase add up to a factor between -2 and 2: with
                // Velocity.x at 10 that is a drift of up to 20 either way, before the random push.
                p->Pos.x += (Distortion.x * r.x + (CosTable[k] + c) * Velocity.x) * dt;
                p->Pos.z += (Distortion.z * r.z + (SinTable[k] + s) * Velocity.z) * dt;
            }
            else
            {
                p->Pos.x += (Distortion.x * r.x + Velocity.x * s) * dt;
                p->Pos.z += (Distortion.z * r.z + Velocity.z * c) * dt;
            }
            p->Pos.y += (Distortion.y * r.y + Velocity.y) * dt;
            Place(p, hidden);
        }
        p = next;
    }
    const int32_t n = Count(dt);
    for (int32_t i = 0; i < n; ++i)
    {
        Particle* p = Emit();
        // With no particle to be had, the rest of this step's births are dropped.
        if (p == nullptr)
            break;
        const float theta = 2.0f * kPi * Rand01();
        const float phi = (Rand01() - 0.5f) * kPi;
        const float e = std::cos(phi);
        // phi runs from -90 to 90 degrees, so e runs from 0 to 1 and births crowd towards the
        // outer edge. A draw of 0.5 gives e = 1 and the full SpawnInner + SpawnRing; a draw of 0
        // gives SpawnInner.
        const float reach = e * SpawnRing + SpawnInner;
        // Births start at height 100. A flake falling at 25 for its 5 units of life ends near -25.
        p->Pos = Vector3(std::sin(theta) * reach, 100.0f, std::cos(theta) * reach);
        p->Color[0] = p->Color[1] = p->Color[2] = 255;
        // Alpha is copied at birth, so this step gives a changed value to new particles only.
        p->Color[3] = Alpha;
        p->Size = Size;
        p->Life = p->LifeTotal = Lifetime;
        p->FramePos = 0.0f;
        p->Frame = 0;
        Place(p, hidden);
    }
}

} // namespace Vesk
