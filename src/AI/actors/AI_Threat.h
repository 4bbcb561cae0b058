// How threatening one player is to one actor right now, through three channels: what it saw,
// what it heard and how far it has seen through the disguise. Each value lies in 0..1 while a
// source keeps it up and decays by its own law once the source stops. The actor holds one per
// player; the code is the NPC's (AI/npc/AI_Threat.cpp).
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Timer.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class Player;

class Threat
{
public:
    enum Channel_ : uint32_t
    {
        THREAT_VISION = 0,
        THREAT_SOUND = 1,
        THREAT_DECAMOUFLAGE = 2,
        THREAT_CHANNELS = 3,
    };
    enum : uint32_t
    {
        F_THREAT_LINEAR = 0x1,
        F_THREAT_QUADRATIC = 0x2,
        F_THREAT_CUBIC = 0x4,
        F_THREAT_COUNTED = 0x8,
        F_THREAT_SLOW_LINEAR = 0x10,
        F_THREAT_SMOOTH = 0x20,
        F_THREAT_HELD = 0x2000000,
    };

    struct Channel
    {
        utility::Timer timer;
        uint32_t flags = 0;
        float value = 0.0f;
        float startValue = 0.0f;
    };

    Threat(Actor* actor, Player* player);
    Threat(const Threat&) = delete;
    Threat& operator=(const Threat&) = delete;

    Channel& GetChannel(uint32_t type);
    const Channel& GetChannel(uint32_t type) const;
    void SetThreat(uint32_t dwThreatType, float value, bool hold);
    void Update(bool release);
    float GetThreat(uint32_t channelMask) const;
    bool Save(ISave* stream);
    bool Load(ILoad* stream);

    Actor* GetActor() const { return m_Actor; }
    Player* GetPlayer() const { return m_Player; }
    float GetSpeed() const { return m_fSpeed; }
    // For the log: true (and the values noted) when a channel moved by a tenth or more since the
    // values last noted, or reached or left 0.
    bool NoteChanges();

private:
    Channel m_Channels[THREAT_CHANNELS];
    Actor* m_Actor;
    float m_fSpeed = 1.0f;
    Player* m_Player;
    float m_fNoted[THREAT_CHANNELS] = {0.0f, 0.0f, 0.0f};
};

} // namespace Vesk::kavrel::ai
