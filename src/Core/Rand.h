// The engine's random generator: 15-bit results (0 to 32767) from a linear congruential
// sequence. Each thread has its own state, starting from seed 1, so a thread's seeded draws are
// reproducible whatever other threads draw.
#pragma once

#include <cstdint>

namespace Vesk
{

inline constexpr int32_t VESK_RAND_MAX = 32767;

int32_t Rand();
void SeedRand(uint32_t seed);

// A sequence of its own with Rand's results, for draws that must not depend on which thread
// makes them or on what that thread drew before (a subsystem seeds it when it loads its data).
class RandSequence
{
public:
    explicit RandSequence(uint32_t seed = 1) : m_Seed(seed) {}
    void Seed(uint32_t seed) { m_Seed = seed; }
    int32_t Next()
    {
        m_Seed = m_Seed * 214013u + 2531011u;
        return int32_t((m_Seed >> 16) & 0x7FFFu);
    }

private:
    uint32_t m_Seed;
};

} // namespace Vesk
