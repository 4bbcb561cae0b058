// The loaded description of one stream of particles: its name, default particle count, flags,
// emission rate, strength and material. Running instances are its emitters.
#pragma once

#include <cstdint>

#include "EffectSystem/ParticleMaterial.h"

namespace Vesk
{

class IParticleEmitter;

class IParticleSystem
{
public:
    static constexpr uint32_t CLASSID_STANDARD = 1;
    static constexpr uint32_t kNameSize = 32;

    IParticleSystem() = default;
    IParticleSystem(const IParticleSystem&) = delete;
    IParticleSystem& operator=(const IParticleSystem&) = delete;

    // Reads the system's data from [data, end) (one particle-system chunk): the position after
    // it, or null when the data are broken; nothing is read past end.
    virtual const uint8_t* Load(const uint8_t* data, const uint8_t* end);
    // An emitter of n particles (below 1: the default count), or null.
    virtual IParticleEmitter* CreateEmitter(int32_t /*n*/) { return nullptr; }
    // Gives the emitters kept for reuse back to the pool.
    virtual void FreeCachedEmitters() {}
    virtual ~IParticleSystem() = default;

    // A new system of the class (a ParticleSystemStd for class 1), null for every other class.
    static IParticleSystem* Create(uint32_t classID);
    static void Delete(IParticleSystem* system);

    const char* GetName() const { return m_Name; }
    ParticleMaterial& GetMaterial() { return m_Material; }
    const ParticleMaterial& GetMaterial() const { return m_Material; }

    uint32_t m_ClassID = 0;
    char m_Name[kNameSize] = {};
    int32_t m_NumParticles = 0; // default particle count of an emitter
    uint32_t m_Flags = 0;       // system flags (ParticleSystemStd)
    float m_EmitRate = 0.0f;    // particles per frame
    uint32_t m_Reserved = 0;    // read and kept
    float m_Power = 1.0f;       // emitter strength
    ParticleMaterial m_Material;
};

} // namespace Vesk
