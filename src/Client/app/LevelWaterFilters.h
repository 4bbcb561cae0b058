// Filters of playing sounds, and the level's two water filters: how loud a sound is above and
// under the open water's surface.
#pragma once

#include "Client/app/SoundManager.h"
#include "Math/Vector3.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Vesk
{

class IWorld;

// A sound-effect filter: a volume factor 0..1 for a sound at a position.
class ISoundEffectFx
{
public:
    virtual ~ISoundEffectFx() = default;
    virtual float GetVolumeFactor(const Vector3& position) = 0;
};

namespace kavrel
{

// One of the level's water filters. It asks the world for the open water's wave at the sound's
// position and the level's time, and turns the wave's third value b (its vertical speed) into a
// factor: above the water (b + 0.25) / 1.25 while b > -0.25, under it (b - 0.25) / -1.25 while
// b < 0.25, else 0; at most 1. A world without open water changes nothing (factor 1).
class OceanVolumeEffect final : public ISoundEffectFx
{
public:
    // The world and the level's clock stay with their owner, who outlives the filter. The filter
    // is asked on the main thread only (the sound thread reads what the level publishes).
    OceanVolumeEffect(IWorld* world, const float* time, bool underWater)
        : m_World(world), m_Time(time), m_UnderWater(underWater)
    {
    }

    float GetVolumeFactor(const Vector3& position) override;
    // The factor of a wave's third value.
    static float FactorOf(float b, bool underWater);

    bool IsUnderWater() const { return m_UnderWater; }

private:
    IWorld* m_World;
    const float* m_Time;
    bool m_UnderWater;
};

// The filtered volumes of the level sounds that name a water filter, passed from the main
// thread, which works each one out from its filter every frame, to the sound thread, which
// applies it in the sound's frame callback. The sound thread never sees a filter, the world or
// the level's clock: it reads a published volume under the table's lock. The sound manager keeps
// the callback as long as the effect lives (a stop takes effect on a later pass), so the table
// lives as long as the program and every slot is checked by a generation carried in the frame
// argument: a callback of a slot that was closed and taken again changes nothing.
class SoundFilterTable final : public SoundEffectCallback
{
public:
    static SoundFilterTable& Instance();

    // A slot for a sound of `owner` whose own volume is `ownVolume` (the volume the frame
    // callback is given before any filter), filtered by `factor` until the next publish. The
    // frame argument to play with; -1 when the table is full.
    int32_t Open(const void* owner, float ownVolume, float factor);
    void Publish(int32_t argument, float factor);
    void Close(int32_t argument);
    // The owner's filters are gone: its sounds still playing keep their slots and play at their
    // own volume. Such slots are taken again only once the table has no other room.
    void Orphan(const void* owner);

    // The volume the slot gives its sound; false for an argument of no open slot.
    bool VolumeOf(int32_t argument, float* volume) const;
    int32_t GetNumOpen() const;

    // Sound thread: the published volume of the argument's slot; others are left as they are.
    void OnEffectFrame(float& volume, SoundEffectHandle effect, int32_t argument) override;

    static constexpr int32_t kMaxSlots = 1 << 16;

private:
    struct Slot
    {
        const void* owner = nullptr;
        float ownVolume = 1.0f;
        float factor = 1.0f;
        uint16_t generation = 0; // 15 bits, so the argument stays positive
        bool open = false;
        bool orphan = false;
    };
    SoundFilterTable() = default;
    // The open slot of an argument, or null (lock held).
    const Slot* Find(int32_t argument) const;
    Slot* Find(int32_t argument)
    {
        return const_cast<Slot*>(static_cast<const SoundFilterTable*>(this)->Find(argument));
    }
    static int32_t ArgumentOf(int32_t index, const Slot& slot)
    {
        return int32_t(slot.generation) << 16 | index;
    }
    void Free(int32_t index); // lock held

    mutable std::mutex m_Lock;
    std::vector<Slot> m_Slots;
    std::vector<int32_t> m_Free;
    int32_t m_NumOpen = 0;
};

} // namespace kavrel
} // namespace Vesk
