// A running stream of particles: the particle record and the emitter interface that effects,
// the terrain world's own emitters (glass, rain, snow, flares) and the particle renderer share.
// Times are frames of 1/30 s, velocities distances per frame.
#pragma once

#include <cstdint>

#include "Math/Vector4.h"

namespace Vesk
{

class Camera;
class ParticleMaterial;
class RenderableBuffer;
class RenderServer;

// One particle. Live particles of an emitter form a list through Next and Prev; free ones wait
// in the emitter's free list through Next.
struct Particle
{
    Vector3 Pos;       // simulated position
    Vector3 BirthPos;  // where it was born (oriented emitters: its facing direction)
    Vector3 RenderPos; // position drawn
    uint8_t Color[4];  // r, g, b, a
    float Life;        // frames left
    float LifeTotal;
    float Size; // half the quad's side
    float FramePos;
    int32_t Frame; // index into the material's frames
    Particle* Next;
    Particle* Prev;
    int32_t RandRow; // 0..253, the particle's row of the random table
    float Rand1;     // each Rand()/32767 * 0.5
    float Rand2;
};

class IParticleEmitter
{
public:
    IParticleEmitter() = default;
    IParticleEmitter(const IParticleEmitter&) = delete;
    IParticleEmitter& operator=(const IParticleEmitter&) = delete;

    // Ages, moves and gives birth to particles for one frame at the effect's placement, clock
    // and step.
    virtual void Update(const Matrix4* world, float time, float step) = 0;
    // Sizes the particle memory; no particle is live afterwards.
    virtual void SetNumParticles(int32_t n) = 0;
    // Every particle dies and the parameters start again.
    virtual void Reset() = 0;
    // Gives the emitter back to its owner.
    virtual void DeleteThis() = 0;
    // How the renderer draws the emitter: billboards expanded on the GPU, quads facing the
    // particle's birth direction, or left to the emitter itself (RenderCustom, called by the world).
    virtual bool IsBillboard() const { return true; }
    virtual bool IsOriented() const { return false; }
    virtual bool HasCustomRender() const { return false; }
    virtual void RenderCustom(RenderServer* /*rs*/, Camera* /*camera*/, RenderableBuffer* /*buffer*/) {}
    virtual ~IParticleEmitter() = default;

    Particle* GetParticles() const { return m_Particles; }
    int32_t GetNumParticles() const { return m_ParticlesCount; }
    ParticleMaterial* GetMaterial() const { return m_Material; }
    float GetPower() const { return m_Power; }
    void SetPower(float power) { m_Power = power; }
    float GetEmitRate() const { return m_EmitRate; }

    Particle* m_Particles = nullptr; // first live particle
    float m_Power = 1.0f;            // strength: 0 freezes the emitter, below 1 fades its particles
    float m_EmitRate = 0.0f;         // particles per frame
    int32_t m_ParticlesCount = 0;    // live particles
    ParticleMaterial* m_Material = nullptr;
};

} // namespace Vesk
