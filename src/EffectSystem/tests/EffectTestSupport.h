// Shared by the effect tests: a manager made with a fixed tick count, and small effect files
// from the writers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Rand.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/StdEffect.h"
#include "effects/EffectWriters.h"
#include "effects/ParticleWriters.h"

namespace Vesk::test
{

namespace ew = effectwriters;

inline uint32_t FixedEffectTick()
{
    return 4242;
}

// A manager of its own for each test, seeded from a fixed clock.
class EffectManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousTick = SetEffectTickSource(FixedEffectTick);
        m_Manager = new EffectManager();
        ASSERT_EQ(g_sgEffectMgr, m_Manager);
    }
    void TearDown() override
    {
        delete m_Manager;
        m_Manager = nullptr;
        SetEffectTickSource(m_PreviousTick);
    }

    EffectInterfaceStd* Load(const ew::Bytes& file, const char* name = "test")
    {
        return static_cast<EffectInterfaceStd*>(
            m_Manager->LoadEffect(name, file.data(), uint32_t(file.size()), name, EFFECT_TAG_FILE));
    }

    EffectManager* m_Manager = nullptr;
    EffectTickSource m_PreviousTick = nullptr;
};

// A particle system that gives births at the emitter: rate particles per frame, of the given
// capacity, living life frames.
inline ew::ParticleSystemDesc SimpleSystem(float rate = 1.0f, int32_t capacity = 16, float life = 30.0f)
{
    ew::ParticleSystemDesc d;
    d.numParticles = capacity;
    d.emitRate = rate;
    d.lifeBase = life;
    d.sizeBase = 0.5f;
    return d;
}

// A standard effect's description with the given systems.
inline ew::StdEffectDesc StdDesc(std::vector<ew::ParticleSystemDesc> systems, int32_t duration = 30, bool loop = false)
{
    ew::StdEffectDesc d;
    d.duration = duration;
    d.loop = loop;
    for (const ew::ParticleSystemDesc& s : systems)
        d.systems.push_back(ew::ParticleSystemChunkOf(s));
    return d;
}

} // namespace Vesk::test
