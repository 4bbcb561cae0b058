// The standard particle effect: a definition read from standard effect class data (up to six
// particle systems, a box, a duration, flags) and its instances, which run one emitter per
// particle system on a clock in frames of 1/30 s. Instances come from a fixed pool of 256.
#pragma once

#include <cstdint>

#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/IEffect.h"
#include "World/INode.h"

namespace Vesk
{

class IParticleSystem;
class IParticleEmitter;
class EffectStandart;

inline constexpr int32_t MAX_PARTICLE_SYSTEMS = 6;
inline constexpr int32_t EFFECT_STD_POOL_SIZE = 256;
inline constexpr uint32_t EFFECT_STD_VERSION = 0x101;
// Effect clock: frames per second, and the largest step one update simulates.
inline constexpr float EFFECT_FRAMES_PER_SECOND = 30.0f;
inline constexpr float EFFECT_MAX_STEP = 9.0f;

// File flags of the standard class data.
enum : uint32_t
{
    EFFECT_FILE_CULL_BOX = 0x1,
    EFFECT_FILE_CULL_DISTANCE = 0x2,
    EFFECT_FILE_CULL_SIMULATE = 0x4,
    EFFECT_FILE_BOX_CENTRE = 0x8,
    EFFECT_FILE_CLIP_PARTICLES = 0x10,
};

// The effect flags a definition gives its instances, from the file flags and the loop word.
uint32_t EffectFlagsFromFile(uint32_t fileFlags, bool loop);

class EffectInterfaceStd : public EffectInterface
{
public:
    EffectInterfaceStd();
    IEffect* CreateEffect(const Matrix4* transform, INode* node) override;
    void AcquireResources() override;
    void ReleaseResources() override;
    void FreeCachedEmitters() override;
    ~EffectInterfaceStd() override;
    const uint8_t* Load(const uint8_t* data, const uint8_t* end) override;

    int32_t GetNumParticleSystems() const { return m_NumParticleSystems; }
    IParticleSystem* GetParticleSystem(int32_t i) const { return m_ParticleSystems[i]; }

    Box3 m_Box;
    int32_t m_Duration;
    uint32_t m_Reserved;
    uint8_t m_Loop;
    uint8_t m_ResourcesAcquired;
    uint32_t m_Flags;
    float m_CullDistanceSq;
    IParticleSystem* m_ParticleSystems[MAX_PARTICLE_SYSTEMS];
    int32_t m_NumParticleSystems;
};

class EffectStandart : public IEffect, public INodeListener
{
public:
    EffectStandart();
    void Update(float time) override;
    void Simulate(float time) override;
    void Restart() override;
    void SetLifeTime(float seconds) override;
    void AttachToNode(INode* node) override;
    void DetachFromNode() override;
    void Render(ParticleRender* renderer) override;
    void DeleteThis() override;
    void SetTransform(const Matrix4* transform) override;
    EffectInterface* GetDefinition() override { return m_Definition; }
    ~EffectStandart() override;
    // The attached node's transform update.
    void OnNodeNotify(INode* node) override;

    // Sets up a pooled effect for the definition; false when neither a node nor a transform is
    // given.
    bool Init(EffectInterfaceStd* definition, const Matrix4* transform, INode* node);
    // The world box from the definition's local box and the transform.
    void UpdateWorldBox();
    // The point bounded particle clips test: the world box's centre (flag 0x100) or the position.
    Vector3 GetReferencePoint() const;

    int32_t GetNumEmitters() const { return m_NumEmitters; }
    IParticleEmitter* GetEmitter(int32_t i) const { return m_Emitters[i]; }
    float GetTime() const { return m_Time; }
    float GetStep() const { return m_Step; }
    float GetLifeLeft() const { return m_LifeLeft; }
    INode* GetAttachedNode() const { return m_AttachedNode; }

    IParticleEmitter* m_Emitters[MAX_PARTICLE_SYSTEMS];
    int32_t m_NumEmitters;
    float m_Time;
    float m_Step;
    float m_LifeLeft;
    float m_LifeTime;
    INode* m_AttachedNode;
    EffectInterfaceStd* m_Definition;

private:
    void ClipParticles();

    // Told when the attached node is destroyed: the effect then follows nothing.
    class NodeDestroyed : public INodeListener
    {
    public:
        void OnNodeNotify(INode* node) override;
        EffectStandart* m_Effect = nullptr;
    };
    NodeDestroyed m_NodeDestroyed;
};

// The pool of standard effects; the effect manager makes it with the first definition it loads.
bool Init_EffectStdPools();
void Remove_EffectStdPools();
// Effects of the pool not in use (0 without a pool).
int32_t EffectStdPoolUnused();

} // namespace Vesk
