// The game's memory record: an actor's memory with the game's texts for the channels and object
// flags of its sound, alert and damage kinds, and two queries: the best remembered interesting
// point, and whether a point lies near a point already investigated.
#pragma once

#include <cstdint>

#include "AI/actors/AI_BaseMemory.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class KavrelMemory : public BaseMemory
{
public:
    // Investigated points closer than this (horizontally, while the heights differ by less than
    // the band) count as near.
    static constexpr float NEAR_DISTANCE = 40.0f;
    static constexpr float HEIGHT_BAND = 30.0f;

    KavrelMemory(StateRegCache* cache, MemoryKinds* manager) : BaseMemory(cache, manager) {}

    // The base's two text operations, replaced; they keep the base's names (GetChannelText,
    // GetFlagsText) rather than taking names of their own (DescribeChannel, DescribeFlags), so
    // that a caller holding a BaseMemory gets the game's texts. Sounds, combat sounds and alerts
    // name their channel by sound type (a type the sound type manager does not name goes by
    // number, as in the base); an interesting point names the memory kind it came from.
    BufString<64, 0> GetChannelText(uint32_t reg, int32_t channel) const override;
    BufString<64, 0> GetFlagsText(uint32_t reg, uint32_t flags) const override;

    // The position of the best remembered "interesting_point", or null.
    const Vector3* GetInterestingPoint() const;
    // Whether an "investigated_point" whose channel (its first parameter word) is one of the
    // mask's bits lies near the point. Channels of 32 and more are in no mask.
    bool IsNearInvestigatedPoint(const Vector3& point, uint32_t channelMask) const;

private:
    // The game kind id of a register's description, or -1.
    int32_t KindOf(uint32_t reg) const;
};

} // namespace Vesk::kavrel::ai
