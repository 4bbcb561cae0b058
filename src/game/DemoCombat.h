// The demo level's combat: the guard, equipped from his pack, draws his pistol, fires three
// shots down the store room, reloads and holsters it; the player's figure takes the knife from
// the hall's table and throws it at the hall's crate. Each step is logged ("Combat: ...").
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel
{

class Level;

class DemoCombat
{
public:
    // One frame of both routines (nothing without a level).
    void Frame(Level* level, float dt);
    // The level goes: the routines say how far they came.
    void Release();

    int32_t GuardStep() const { return m_GuardStep; }
    int32_t PlayerStep() const { return m_PlayerStep; }
    int32_t Shots() const { return m_Shots; }

    static constexpr int32_t kShots = 3;
    static constexpr int32_t kGuardDone = 7;
    static constexpr int32_t kPlayerDone = 5;

private:
    void GuardFrame(Level& level, float dt);
    void PlayerFrame(Level& level, float dt);

    int32_t m_GuardStep = 0;
    int32_t m_PlayerStep = 0;
    int32_t m_Shots = 0;
    float m_GuardTime = 0.0f;
    float m_PlayerTime = 0.0f;
    bool m_Reported = false;
};

} // namespace Vesk::kavrel
