// The standard particle system and its emitter, the flare emitter whose particles the world
// adds itself, and the pools: 256 standard emitters, an arena of 10,000 particle records, and
// a cache of 8 emitters per system that keep their particle memory for the next effect.
#pragma once

#include <cstdint>

#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/IParticleSystem.h"
#include "EffectSystem/ParticleMaterial.h"
#include "Core/ListClass.h"
#include "Math/Vector4.h"

namespace Vesk
{

class EffectAnimTrack;
class EmitterStd;

inline constexpr int32_t kMaxEmitterStd = 256;
inline constexpr int32_t kMaxCachedEmitters = 8;
inline constexpr int32_t kMaxParticlesAllocated = 10000;

// Create and destroy the emitter pool and the particle arena (the effect manager calls them).
// Init gives false when they exist already or cannot be made.
bool Init_PSystemStdPools();
void Remove_PSystemStdPools();
// Particle records taken from the arena.
int32_t GetNumParticlesAllocated();
// Emitters of the pool not in use (0 without a pool).
int32_t GetNumFreeEmitters();

class ParticleSystemStd : public IParticleSystem
{
public:
    // System flags (m_Flags, copied into each emitter).
    enum Flags : uint32_t
    {
        PSF_LOCAL_MATRIX = 0x2,
        PSF_SCALE_TRACK = 0x4,
        PSF_ROTATION_TRACK = 0x8,
        PSF_POSITION_TRACK = 0x10,
        PSF_ROTATE_X = 0x20,
        PSF_ROTATE_Y = 0x40,
        PSF_ROTATE_Z = 0x80,
        PSF_ROTATE_YAW_PITCH_ROLL = 0x100,
        PSF_WORLD_SPACE = 0x200,
        PSF_RANDOM_FRAME = 0x400,
        PSF_EMITTER_SPACE = 0x800,
        PSF_SPREAD_BIRTHS = 0x10000,
        PSF_TRACK_SHAPE_SIZE = 0x20000,
        PSF_ATTRACTOR = 0x40000,
        PSF_JITTER = 0x80000,
        PSF_ATTRACT_ALONG_LINE = 0x100000,
        PSF_NO_AGING = 0x200000,
        PSF_TRACKS_AT_CLOCK = 0x400000,
        PSF_ROTATE_VELOCITY = 0x800000,
        PSF_STATIC = 0x1000000,
        PSF_BURST = 0x2000000,
    };

    // Birth shapes.
    enum Shape : int32_t
    {
        SHAPE_LINE = 1,
        SHAPE_DISC = 2,
        SHAPE_SPHERE = 3,
        SHAPE_BOX = 4,
        SHAPE_CYLINDER = 5,
        SHAPE_RING = 6,
        SHAPE_THICK_RING = 7,
        SHAPE_EMIT_ARRAY = 8,
    };

    // Track flags of the data: the first word (clock tracks) and the second (particle tracks).
    enum TrackFlags1 : uint32_t
    {
        TF1_ROTATION = 0x2,
        TF1_SCALE = 0x4,
        TF1_POSITION = 0x8,
        TF1_POWER = 0x10,
        TF1_EMIT = 0x20,
    };
    enum TrackFlags2 : uint32_t
    {
        TF2_LIFE = 0x2,
        TF2_ATTRACTOR_FACTOR = 0x4,
        TF2_ATTRACTOR_POS = 0x8,
        TF2_COLOR = 0x10,
        TF2_SIZE = 0x20,
        TF2_VELOCITY = 0x40,
        TF2_FORCE = 0x80,
        TF2_EMITTER_POS = 0x100,
        TF2_EMIT_ARRAY = 0x200,
    };

    struct EmitterInfo
    {
        EffectAnimTrack* EmitterPosTrack = nullptr;
    };

    ParticleSystemStd();
    ~ParticleSystemStd() override;

    // The header and material, then the tracks, parameters and emit array; null with a warning
    // when a part would pass end or a track is given twice.
    const uint8_t* Load(const uint8_t* data, const uint8_t* end) override;
    IParticleEmitter* CreateEmitter(int32_t n) override;
    void FreeCachedEmitters() override;

    int32_t GetNumCachedEmitters() const { return m_NumCachedEmitters; }
    // Called by an emitter given back: true when it joined the cache.
    bool CacheEmitter(EmitterStd* emitter);

    EmitterStd* m_CachedEmitters[kMaxCachedEmitters] = {};
    int32_t m_NumCachedEmitters = 0;
    uint8_t m_Color[4] = {255, 255, 255, 255};
    int32_t m_Shape = 0;
    int32_t m_Seed = 0;
    int32_t m_SeedStep = 0;
    Vector3 m_LineVector = Vector3(0.0f, 0.0f, 0.0f);
    float m_LineLength = 1.0f;
    float m_ShapeSize[3] = {0.0f, 0.0f, 0.0f}; // A, C, B
    Vector3 m_SpawnOffset = Vector3(0.0f, 0.0f, 0.0f);
    EmitterInfo m_EmitterInfo;
    Vector3 m_Jitter = Vector3(0.0f, 0.0f, 0.0f);
    float m_LifeBase = 0.0f;
    float m_LifeRange = 0.0f;
    EffectAnimTrack* m_LifeTimeTrack = nullptr;
    float m_SizeBase = 0.0f;
    float m_SizeRange = 0.0f;
    Vector3 m_AttractorPos = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 m_AttractorStrength = Vector3(0.0f, 0.0f, 0.0f);
    EffectAnimTrack* m_MagnitePosTrack = nullptr;
    EffectAnimTrack* m_MagniteFactorTrack = nullptr;
    EffectAnimTrack* m_ColorTrack = nullptr;
    EffectAnimTrack* m_SizeTrack = nullptr;
    EffectAnimTrack* m_VelocityTrack = nullptr;
    EffectAnimTrack* m_ForceTrack = nullptr;
    EffectAnimTrack* m_EmitTrack = nullptr;
    EffectAnimTrack* m_PowerTrack = nullptr;
    EffectAnimTrack* m_RotationTrack = nullptr;
    EffectAnimTrack* m_ScaleTrack = nullptr;
    EffectAnimTrack* m_PositionTrack = nullptr;
    int32_t m_EmitArraySize = 0;
    Vector3* m_EmitArray = nullptr;

private:
    void ReleaseTracks();
};

class EmitterStd : public IParticleEmitter
{
public:
    EmitterStd() = default;
    ~EmitterStd() override;

    void Update(const Matrix4* world, float time, float step) override;
    void SetNumParticles(int32_t n) override;
    void Reset() override;
    void DeleteThis() override;

    // Takes up the system's parameters with room for n particles; false when no particle
    // memory could be had.
    bool Initialize(ParticleSystemStd* system, int32_t n);
    // Returns the particle block to the arena.
    void FreeParticles();

    int32_t GetCapacity() const { return m_Capacity; }
    ParticleSystemStd* GetSystem() const { return m_System; }
    uint32_t GetFlags() const { return m_Flags; }
    const Matrix4& GetLocalMatrix() const { return m_LocalMatrix; }

    ParticleSystemStd* m_System = nullptr;
    Particle* m_Storage = nullptr;
    int32_t m_Capacity = 0;
    Particle* m_FreeList = nullptr;
    Particle* m_Last = nullptr;
    uint8_t m_FirstUpdate = 0;
    float m_EmitFraction = 0.0f;
    uint32_t m_Flags = 0;
    Vector3 m_Position = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 m_PrevPosition = Vector3(0.0f, 0.0f, 0.0f);
    float m_LifeBase = 0.0f;
    float m_Rand1 = 0.0f;
    float m_Rand2 = 0.0f;
    int32_t m_RandRow = 0;
    int32_t m_SpawnIndex = 0;
    float m_ShapeSize[3] = {0.0f, 0.0f, 0.0f}; // A, B, C
    Vector3 m_SpawnOffset = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 m_AttractorPos = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 m_AttractorStrength = Vector3(0.0f, 0.0f, 0.0f);
    Matrix4 m_LocalMatrix = Matrix4::IDENTITY;

private:
    // Where particles of the emitter's space are drawn this frame.
    struct Placement
    {
        enum Mode
        {
            COPY,      // at their simulated position
            TRANSFORM, // (position + add) by the matrix
            ADD,       // position + add
        } mode = COPY;
        Matrix4 matrix = Matrix4::IDENTITY;
        Vector3 add = Vector3(0.0f, 0.0f, 0.0f);
        Vector3 Place(const Vector3& pos) const
        {
            return mode == COPY ? pos : (mode == ADD ? pos + add : matrix.TransformPoint(pos + add));
        }
    };
    void Emit(float step, const Matrix4& world, const Vector3& offset, const Placement* placement);
    void KillAll();
};

// An emitter whose particles the world adds itself (light flares), drawn as billboards.
class FlareParticleEmitter : public IParticleEmitter, public ListClass
{
public:
    FlareParticleEmitter();
    ~FlareParticleEmitter() override = default;

    void Update(const Matrix4* /*world*/, float /*time*/, float /*step*/) override {}
    void SetNumParticles(int32_t /*n*/) override {}
    void Reset() override;
    void DeleteThis() override {}

    // Appends a particle record (owned by the caller) at the end of the live list.
    void AddParticle(Particle* particle);
    // One default frame and additive blending when the material has no frames; then the name
    // and the texture: whether a texture was obtained.
    bool SetTexture(const char* name);

    ParticleMaterial m_OwnMaterial;
    Particle* m_LastParticle = nullptr;
};

} // namespace Vesk
