// What the particle tests share: the pools and the random table with a fixed tick count, and
// particle systems loaded from the writer's data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Core/Rand.h"
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "effects/ParticleWriters.h"
#include "support/FuzzSeeds.h"

namespace Vesk::test
{

namespace ew = Vesk::effectwriters;

inline uint32_t FixedTicks()
{
    return 4242u;
}

// The emitter pool, the arena and the random table for one test, with a fixed clock.
class ParticleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousTicks = SetEffectTickSource(&FixedTicks);
        EffectInitRandomTable();
        ASSERT_TRUE(Init_PSystemStdPools());
        SeedRand(1);
    }
    void TearDown() override
    {
        m_Systems.clear();
        Remove_PSystemStdPools();
        EffectCloseRandomTable();
        SetEffectTickSource(m_PreviousTicks);
    }

    // A system loaded from the writer's data; the load must use the whole chunk.
    ParticleSystemStd* Load(const ew::ParticleSystemDesc& desc)
    {
        const ew::Bytes data = ew::ParticleSystemData(desc);
        auto system = std::make_unique<ParticleSystemStd>();
        const uint8_t* end = system->Load(data.data(), data.data() + data.size());
        EXPECT_EQ(end, data.data() + data.size());
        if (end == nullptr)
            return nullptr;
        m_Systems.push_back(std::move(system));
        return m_Systems.back().get();
    }

    static EmitterStd* Emitter(ParticleSystemStd* system, int32_t n = 0)
    {
        return static_cast<EmitterStd*>(system->CreateEmitter(n));
    }

    static std::vector<Particle*> Live(const IParticleEmitter& e)
    {
        std::vector<Particle*> out;
        for (Particle* p = e.GetParticles(); p != nullptr; p = p->Next)
            out.push_back(p);
        return out;
    }

    std::vector<std::unique_ptr<ParticleSystemStd>> m_Systems;
    EffectTickSource m_PreviousTicks = nullptr;
};

using ew::ColorKey;
using ew::ScalarKey;
using ew::VectorKey;

inline void WriteParticleSeed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed(target, name, bytes);
}

} // namespace Vesk::test
