/*
 * Advances the calling thread's state, then returns bits 16 to 30 of it.
 */
#include "Core/Rand.h"

namespace Vesk
{

namespace
{

thread_local uint32_t t_Seed = 1;

} // namespace

int32_t Rand()
{
    t_Seed = t_Seed * 214013u + 2531011u;
    return int32_t((t_Seed >> 16) & 0x7FFFu);
}

void SeedRand(uint32_t seed)
{
    t_Seed = seed;
}

} // namespace Vesk
