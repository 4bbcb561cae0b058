// The level's water filters of its placed sounds.
#include "Client/LevelWaterFilters.h"

#include "Client/Level.h"
#include "Core/Log.h"
#include "Core/Log.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

float OceanVolumeEffect::FactorOf(float b, bool underWater)
{
    const float factor =
        underWater ? (b < 0.25f ? (b - 0.25f) / -1.25f : 0.0f) : (b > -0.25f ? (b + 0.25f) / 1.25f : 0.0f);
    return factor < 1.0f ? factor : 1.0f;
}

float OceanVolumeEffect::GetVolumeFactor(const Vector3& position)
{
    Vector3 wave(0.0f, 0.0f, 0.0f);
    if (m_World == nullptr || !m_World->GetWaterWave(position, m_Time != nullptr ? *m_Time : 0.0f, &wave))
        return 1.0f;
    return FactorOf(wave.z, m_UnderWater);
}

void Level::CreateSoundEffectsFx()
{
    // The loader makes them once the world is there; without one there is no water to ask.
    if (m_World == nullptr)
    {
        LogWarning("WARNING: The water filters need the level's world");
        return;
    }
    for (const bool under : {false, true})
    {
        ISoundEffectFx*& slot = m_SoundEffectFx[under ? 1 : 0];
        if (slot == nullptr)
            slot = new OceanVolumeEffect(m_World, &m_Time, under);
    }
}

void Level::ReleaseSoundEffectsFx()
{
    for (ISoundEffectFx*& filter : m_SoundEffectFx)
    {
        delete filter;
        filter = nullptr;
    }
}

ISoundEffectFx* Level::SoundEffectFxOf(const LevelSound& sound) const
{
    const uint32_t index = sound.effects[0];
    if (index == 0xFFFFFFFFu)
        return nullptr;
    // The index comes from the world file: one beyond the filters is reported, not followed.
    if (index >= uint32_t(MAX_SOUNDEFFECTFX))
    {
        LogWarning("WARNING: Level sound <%s> names sound filter %u of %d", sound.name, index,
                   MAX_SOUNDEFFECTFX);
        return nullptr;
    }
    return m_SoundEffectFx[index];
}

} // namespace Vesk::kavrel
