// Weather effects of the terrain world: rain (falling streaks, rings and splashes on the ground in
// front of the camera) and snow (flakes and mist puffs), both clouds that travel with the viewer.
// The world creates them by code ('RAIN', 'SNOW'), keeps them in a list of their own and steps and
// queues them once per frame after its effect pass; scripts set their parameters by name.
// Every particle lives in a fixed array made once; a step allocates nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/ListClass.h"
#include "EffectSystem/IEffect.h"
#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/ParticleMaterial.h"
#include "Math/Vector3.h"

struct lua_State;

namespace Vesk
{

class Camera;
class TerrainWorld;

inline constexpr uint32_t WeatherCode(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
inline constexpr uint32_t WEATHER_RAIN = WeatherCode('R', 'A', 'I', 'N');
inline constexpr uint32_t WEATHER_SNOW = WeatherCode('S', 'N', 'O', 'W');

class TerrainEffect : public IEffect, public ListClass
{
public:
    TerrainEffect(TerrainWorld* world, INode* node) : m_Node(node), m_World(world) {}
    ~TerrainEffect() override = default;

    int32_t SetParameter(const char* name, lua_State* L) override;
    // Asks the world to delete it (it leaves the weather list first).
    void DeleteThis() override;
    EffectInterface* GetDefinition() override { return nullptr; }

    virtual uint32_t GetType() const = 0;
    // One simulation step around the viewer's position.
    virtual void UpdateWeather(const Vector3& position, float dt, Camera* camera)
    {
        (void)position, (void)dt, (void)camera;
    }
    virtual bool Initialize() { return true; }

    INode* m_Node = nullptr;
    bool m_UseCamera = false;
    TerrainWorld* m_World = nullptr;
};

// The particle storage and bookkeeping the weather emitters share: a fixed array, a free list and
// a live list in birth order.
class WeatherEmitter : public IParticleEmitter
{
public:
    WeatherEmitter() = default;
    ~WeatherEmitter() override;

    void Update(const Matrix4*, float, float) override {}
    void SetNumParticles(int32_t n) override;
    void Reset() override {}
    void DeleteThis() override {}

    // Takes a free particle to the tail of the live list; null when Capacity - 1 are live.
    Particle* Emit();
    // Unlinks a live particle and returns it to the free list.
    void Free(Particle* p);
    // How many to emit this step: EmitRate x dt plus the carried fraction, held at limit (when
    // not negative) before the fraction is kept.
    int32_t Count(float dt, int32_t limit = -1);
    // Kills (life 0, alpha 0) the live particles whose box (position +- size) touches a vis
    // area (when the cloud does) or overlaps the cancel area.
    void KillHidden(float cullRadius, bool cancelWithVisAreas);
    // The same test a particle at a time, for steps that place their particles in the pass that
    // moves them: whether the cloud round Center touches a vis area is found once per step.
    struct HiddenTest
    {
        bool indoors;
        bool cancelWithVisAreas;
    };
    HiddenTest BeginHiddenTest(float cullRadius, bool cancelWithVisAreas) const;
    // Puts the particle where it is drawn (Center + Pos) and kills it there when it is hidden.
    void Place(Particle* p, const HiddenTest& test) const;

    Particle* m_Storage = nullptr;
    int32_t Capacity = 0;
    Particle* FreeList = nullptr;
    Particle* Last = nullptr;
    float EmitRemainder = 0.0f;
    Vector3 Center{0.0f, 0.0f, 0.0f};
    const Box3* CancelArea = nullptr;
    TerrainWorld* World = nullptr;
    ParticleMaterial Material;
};

// The weather's random numbers: triples read from a table, restarting at 0 near the end.
struct WeatherRandom
{
    const float* Table = nullptr;
    int32_t Size = 0;
    int32_t Index = 0;
    void Start();
    Vector3 Next();
};

class RainEmitter : public WeatherEmitter
{
public:
    bool IsBillboard() const override { return Visible; }
    void Step(float dt);

    float Lifetime = 1.2f;
    float Size = 1.0f;
    Vector3 Velocity{1.0f, -150.0f, 1.0f};
    Vector3 Distortion{0.0f, 20.0f, 0.0f};
    uint8_t Alpha = 128;
    float SpawnInner = 20.0f;
    float SpawnRing = 50.0f;
    float CullRadius = 71.0f;
    bool Visible = true;
    WeatherRandom Random;
};

class RainGroundEmitter : public WeatherEmitter
{
public:
    bool IsBillboard() const override { return false; }
    bool IsOriented() const override { return true; }
    // sectorStart and sectorWidth: the ground sector in front of the camera (radians).
    void Step(float dt, float sectorStart, float sectorWidth);

    float Lifetime = 0.5f;
    float Size = 0.8f;
    uint8_t Alpha = 160;
    int32_t DropLimit = 0;
    float SpawnRadius = 100.0f;
    float CullRadius = 100.8f;
};

class RainGroundDropEmitter : public WeatherEmitter
{
public:
    void Step(float dt);

    float MaxSize = 0.5f;
    RainGroundEmitter* m_ParentEmitter = nullptr;
    WeatherRandom Random;
};

// The viewer's position eased after a move: small moves follow at once, jumps snap, moves in
// between glide over about half a second.
struct WeatherCentre
{
    Vector3 Smoothed{0.0f, 0.0f, 0.0f};
    bool HasPosition = false;
    float Blend = 0.0f;
    bool Blending = false;
    Vector3 Step(const Vector3& position, float dt);
};

// The cancel box nearest to the centre among those overlapping the cube of half-size radius.
const Box3* NearestCancelArea(const std::vector<Box3>& areas, const Vector3& centre, float radius);

class RainEffect : public TerrainEffect
{
public:
    static constexpr int32_t MAX_CANCEL_AREAS = 64;
    static constexpr int32_t RANDOM_TABLE_SIZE = 1024;

    RainEffect(TerrainWorld* world, INode* node);
    ~RainEffect() override = default;

    bool Initialize() override;
    int32_t SetParameter(const char* name, lua_State* L) override;
    // Sets a parameter from values already taken off the script stack (count of them).
    bool SetValues(const char* name, const float* values, int32_t count);
    void Render(ParticleRender* renderer) override;
    uint32_t GetType() const override { return WEATHER_RAIN; }
    void UpdateWeather(const Vector3& position, float dt, Camera* camera) override;

    WeatherCentre m_Centre;
    RainEmitter m_RainEmitter;
    RainGroundEmitter m_GroundEmitter;
    RainGroundDropEmitter m_DropEmitter;
    float m_RandomTable[RANDOM_TABLE_SIZE] = {};
    std::vector<Box3> m_CancelAreas;
};

class SnowEmitter : public WeatherEmitter
{
public:
    void Step(float dt);

    float SpawnRing = 50.0f;
    float SpawnInner = 20.0f;
    const float* SinTable = nullptr;
    const float* CosTable = nullptr;
    WeatherRandom Random;
    float Phase = 0.0f;
    float Lifetime = 5.0f;
    float Size = 0.2f;
    float CullRadius = 70.2f;
    uint8_t Alpha = 64;
    uint8_t Mode = 1; // 1 flakes, 0 mist
    Vector3 Distortion{20.0f, 20.0f, 20.0f};
    Vector3 Velocity{10.0f, -25.0f, 10.0f};
};

class SnowEffect : public TerrainEffect
{
public:
    static constexpr int32_t TABLE_SIZE = 1024;

    SnowEffect(TerrainWorld* world, INode* node);
    ~SnowEffect() override = default;

    bool Initialize() override;
    int32_t SetParameter(const char* name, lua_State* L) override;
    bool SetValues(const char* name, const float* values, int32_t count);
    void Render(ParticleRender* renderer) override;
    uint32_t GetType() const override { return WEATHER_SNOW; }
    void UpdateWeather(const Vector3& position, float dt, Camera* camera) override;

    SnowEmitter m_MistEmitter;
    SnowEmitter m_FlakeEmitter;
    WeatherCentre m_Centre;
    float SinTable[TABLE_SIZE] = {};
    float CosTable[TABLE_SIZE] = {};
    float m_RandomTable[TABLE_SIZE] = {};
    std::vector<Box3> m_CancelAreas;
};

// Takes up to count numbers from the script stack from position 3 on; how many there were.
int32_t WeatherScriptValues(lua_State* L, float* out, int32_t count);
// Empties the script stack (nothing without a state).
void ClearWeatherScriptStack(lua_State* L);

// A weather effect's SetParameter: up to six numbers from the script stack handed to its SetValues,
// the stack emptied after.
template <class Effect> int32_t SetWeatherParameter(Effect& effect, const char* name, lua_State* L)
{
    float values[6] = {};
    const int32_t n = WeatherScriptValues(L, values, 6);
    effect.SetValues(name, values, n);
    ClearWeatherScriptStack(L);
    return 0;
}

// The settings every falling-particle emitter takes by the same name: "Alpha", "Lifetime", "Size"
// (which moves the cull radius with it), "Velocity", "Distortion" and "EmitNumber". False when the
// name is none of them or too few values came.
template <class Emitter> bool SetWeatherEmitterValue(Emitter& e, const char* name, const float* v, int32_t n)
{
    if (n < 1)
        return false;
    if (std::strcmp(name, "Alpha") == 0)
        e.Alpha = uint8_t(int32_t(std::clamp(v[0], -2.0e9f, 2.0e9f)) & 0xFF);
    else if (std::strcmp(name, "Lifetime") == 0)
        e.Lifetime = v[0];
    else if (std::strcmp(name, "Size") == 0)
    {
        e.Size = v[0];
        e.CullRadius = e.Size + e.SpawnInner + e.SpawnRing;
    }
    else if (std::strcmp(name, "Velocity") == 0 && n >= 3)
        e.Velocity = Vector3(v[0], v[1], v[2]);
    else if (std::strcmp(name, "Distortion") == 0 && n >= 3)
        e.Distortion = Vector3(v[0], v[1], v[2]);
    else if (std::strcmp(name, "EmitNumber") == 0)
        e.m_EmitRate = v[0];
    else
        return false;
    return true;
}

// A "CancelArea" of six values (the box's corners) joins the effect's list; past the limit the box
// is left out with a warning naming the effect. False when it was left out.
bool AddWeatherCancelArea(std::vector<Box3>& areas, const float* v, const char* effectName);

// A weather step's time: NaN and negative steps are no time, long ones are held at a quarter second.
float ClampWeatherStep(float dt);

} // namespace Vesk
