// Impact sounds of the physics contacts: one per distinct place and moment, at most 14 within
// 0.8 s, louder with the strength of the impact.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Client/Level.h"
#include "Client/SoundManager.h"
#include "TerrainWorld/TWorldCollisionRecords.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kMinImpactStrength = 5.0f;
constexpr float kSlotLifetime = 0.8f;  // a slot is free again after this
constexpr float kSameImpactTime = 0.15f; // a sound this young ...
constexpr float kSameImpactDistanceSq = 0.01f; // ... this near makes a contact the same impact
constexpr uint32_t kSoundGroupItem = 4;

} // namespace

float Level::ImpactSoundVolume(float strength)
{
    if (strength <= kMinImpactStrength)
        return 0.0f;
    const float volume = std::pow((strength - kMinImpactStrength) / 45.0f, 1.3f);
    return (volume < 1.0f ? volume : 1.0f) * 0.5f;
}

bool Level::TakeImpactSlot(float time, const Vector3& position)
{
    for (int32_t i = 0; i < MAX_PHYSICS_SOUND_EFFECTS; ++i)
    {
        const float age = time - m_PhysicsSoundTimes[i];
        if (m_PhysicsSoundTimes[i] > 0.0f && age < kSameImpactTime)
        {
            const Vector3 d = m_PhysicsSoundPositions[i] - position;
            if (d.x * d.x + d.y * d.y + d.z * d.z < kSameImpactDistanceSq)
                return false;
        }
    }
    for (int32_t i = 0; i < MAX_PHYSICS_SOUND_EFFECTS; ++i)
    {
        if (m_PhysicsSoundTimes[i] > 0.0f && time - m_PhysicsSoundTimes[i] > kSlotLifetime)
            m_PhysicsSoundTimes[i] = -1.0f;
        if (m_PhysicsSoundTimes[i] <= 0.0f)
        {
            m_PhysicsSoundTimes[i] = time;
            m_PhysicsSoundPositions[i] = position;
            return true;
        }
    }
    return false; // all 14 busy
}

uint32_t Level::FindImpactSound(const char* first, const char* second)
{
    if (g_sgSoundMgr == nullptr || first == nullptr || *first == 0)
        return SOUND_EFFECT_NONE;
    // Not yet: the surfaces' description names and the objects' material names; the contact's
    // sound tags stand for both surfaces.
    const char* const others[] = {second, "ground"};
    for (const char* other : others)
    {
        if (other == nullptr || *other == 0)
            continue;
        char name[160];
        std::snprintf(name, sizeof(name), "%s_impact_%s", first, other);
        if (m_LastImpactSoundName == name)
            return uint32_t(m_LastImpactSoundId);
        const SoundEffectId id = g_sgSoundMgr->FindEffect(name, kSoundGroupItem, uint32_t(-1));
        if (id != SOUND_EFFECT_NONE)
        {
            m_LastImpactSoundName = name;
            m_LastImpactSoundId = int32_t(id);
            return id;
        }
    }
    return SOUND_EFFECT_NONE;
}

void Level::OnCollisions(const PhysicsCollisionInfo* records, int32_t count)
{
    // Not yet: contacts of characters go to the characters first.
    if (records == nullptr || g_sgSoundMgr == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const PhysicsCollisionInfo& contact = records[i];
        if (contact.NormRelVelocity < kMinImpactStrength)
            continue;
        const uint32_t sound = FindImpactSound(contact.SourceSoundTag, contact.DestSoundTag);
        if (sound == SOUND_EFFECT_NONE || !TakeImpactSlot(m_Time, contact.Position))
            continue;
        SoundPlayParams params;
        params.Volume = ImpactSoundVolume(contact.NormRelVelocity);
        g_sgSoundMgr->PlayEffectEx(sound, &contact.Position, params);
    }
}

} // namespace Vesk::kavrel
