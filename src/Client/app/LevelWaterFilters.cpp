// The level's water filters of its placed sounds.
#include "Client/app/LevelWaterFilters.h"

#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "World/INode.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

// Works out how loud a level sound is by the motion of the open water where it plays, and hands
// the result from the main thread to the sound thread. A level creates its two filters, and each
// update asks one of them for a factor per filtered sound and publishes it in a process-wide slot
// table. The sound's frame callback reads the table back under the same mutex, finding its slot by
// an integer argument. Before a level deletes its filters it orphans its slots, so that sounds
// still playing keep a valid entry.
float OceanVolumeEffect::FactorOf(float b, bool underWater)
{
    const float factor =
        underWater ? (b < 0.25f ? (b - 0.25f) / -1.25f : 0.0f) : (b > -0.25f ? (b + 0.25f) / 1.25f : 0.0f);
    return factor < 1.0f ? factor : 1.0f;
}

float OceanVolumeEffect::GetVolumeFactor(const Vector3& position)
{
    Vector3 wave(0.0f, 0.0f, 0.0f);
    // A missing clock counts as time 0; a missing world or a failed wave query leaves the sound
    // unfiltered.
    if (m_World == nullptr || !m_World->GetWaterWave(position, m_Time != nullptr ? *m_Time : 0.0f, &wave))
        return 1.0f;
    return FactorOf(wave.z, m_UnderWater);
}

SoundFilterTable& SoundFilterTable::Instance()
{
    // Never destroyed: the sound thread may still call it while the program ends.
    static SoundFilterTable* table = new SoundFilterTable;
    return *table;
}

const SoundFilterTable::Slot* SoundFilterTable::Find(int32_t argument) const
{
    // Rejected before masking, since -1 & 0xFFFF would give 65535, a real index in a full table.
    if (argument < 0)
        return nullptr;
    const int32_t index = argument & 0xFFFF;
    if (index >= int32_t(m_Slots.size()))
        return nullptr;
    const Slot& slot = m_Slots[size_t(index)];
    // The whole argument must match, generation included. Slot 3 at generation 0 gives argument 3;
    // once closed and reopened it gives 65539, so a late callback still holding 3 finds nothing.
    return slot.open && ArgumentOf(index, slot) == argument ? &slot : nullptr;
}

void SoundFilterTable::Free(int32_t index)
{
    Slot& slot = m_Slots[size_t(index)];
    slot.open = false;
    slot.orphan = false;
    slot.owner = nullptr;
    // Makes every argument handed out for the previous use stale; after 32767 it wraps to 0.
    slot.generation = uint16_t((slot.generation + 1) & 0x7FFF);
    m_Free.push_back(index);
    --m_NumOpen;
}

int32_t SoundFilterTable::Open(const void* owner, float ownVolume, float factor)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Free.empty())
    {
        if (m_Slots.size() < size_t(kMaxSlots))
        {
            m_Slots.emplace_back();
            m_Free.push_back(int32_t(m_Slots.size()) - 1);
        }
        else
        {
            // Full: the sounds of a level that is gone have long stopped.
            for (size_t i = 0; i < m_Slots.size(); ++i)
                if (m_Slots[i].orphan)
                    Free(int32_t(i));
            if (m_Free.empty())
                return -1;
        }
    }
    const int32_t index = m_Free.back();
    m_Free.pop_back();
    Slot& slot = m_Slots[size_t(index)];
    slot.owner = owner;
    slot.ownVolume = ownVolume;
    slot.factor = factor;
    slot.open = true;
    slot.orphan = false;
    ++m_NumOpen;
    return ArgumentOf(index, slot);
}

void SoundFilterTable::Publish(int32_t argument, float factor)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // An orphan keeps the factor 1 that Orphan gave it, whatever is published later.
    if (Slot* slot = Find(argument); slot != nullptr && !slot->orphan)
        slot->factor = factor;
}

void SoundFilterTable::Close(int32_t argument)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (Find(argument) != nullptr)
        Free(argument & 0xFFFF);
}

// The slots stay open and counted, so their arguments still resolve and yield the sound's own
// volume.
void SoundFilterTable::Orphan(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (Slot& slot : m_Slots)
        if (slot.open && slot.owner == owner)
        {
            slot.owner = nullptr;
            slot.orphan = true;
            slot.factor = 1.0f;
        }
}

bool SoundFilterTable::VolumeOf(int32_t argument, float* volume) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const Slot* slot = Find(argument);
    if (slot == nullptr)
        return false;
    *volume = slot->ownVolume * slot->factor;
    return true;
}

int32_t SoundFilterTable::GetNumOpen() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_NumOpen;
}

void SoundFilterTable::OnEffectFrame(float& volume, SoundEffectHandle effect, int32_t argument)
{
    (void)effect;
    (void)VolumeOf(argument, &volume);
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
        // Filters that exist already are kept, so a repeated call leaks nothing.
        if (slot == nullptr)
            slot = new OceanVolumeEffect(m_World, &m_Time, under);
    }
}

void Level::ReleaseSoundEffectsFx()
{
    // The sounds still playing lose their filter before it goes, and play at their own volume.
    SoundFilterTable::Instance().Orphan(this);
    // With -1 here UpdateSoundFilters skips these sounds and neither publishes to nor closes their
    // orphaned slots.
    for (int32_t i = 0; i < m_NumSounds; ++i)
        m_Sounds[i].filterArgument = -1;
    for (ISoundEffectFx*& filter : m_SoundEffectFx)
    {
        delete filter;
        filter = nullptr;
    }
}

// Null means no filter: none named, an index out of range, or filters not created yet.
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

void Level::UpdateSoundFilters()
{
    SoundFilterTable& table = SoundFilterTable::Instance();
    for (int32_t i = 0; i < m_NumSounds; ++i)
    {
        LevelSound& sound = m_Sounds[i];
        if (sound.filterArgument == -1)
            continue;
        ISoundEffectFx* filter = GetSoundEffectFx(int32_t(sound.effects[0]));
        // Without a playing handle or a filter the slot is given back; resetting the argument
        // keeps later updates from touching it.
        if (sound.handle == -1 || filter == nullptr)
        {
            table.Close(sound.filterArgument);
            sound.filterArgument = -1;
            continue;
        }
        // Where it plays: on its brush's node, or at its emitter.
        INode* node = g_sgSoundMgr != nullptr ? g_sgSoundMgr->GetEffectNode(uint32_t(sound.handle)) : nullptr;
        const Vector3 at = node != nullptr ? node->GetWorldPosition() : sound.position;
        table.Publish(sound.filterArgument, filter->GetVolumeFactor(at));
    }
}

} // namespace Vesk::kavrel
