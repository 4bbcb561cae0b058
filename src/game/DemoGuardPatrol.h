// The demo guard's patrol, until the patrol task exists (not yet): a marked demo step makes, at
// level start, the request the patrol task makes. The guard's actor is given the level's closed
// path "patrol" and asked to walk it (MOVETYPE_POLICY_PATH with MOVE_POLICY_WALK), his head
// follows the player, and after 20 s his weapon is made ready (FIRE_POLICY_READY_TO_FIRE). The
// NPC's movement step walks him along it; from then on his square routine stops.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{
class Level;

namespace ai
{
class Actor;
}

class DemoGuardPatrol
{
public:
    // One frame of the active level, after its guard has his actor (nothing without one).
    void Frame(Level* level, ai::Actor* guard, float dt);
    // The level goes: the step forgets its guard.
    void Release();

    bool Started() const { return m_Started; }
    bool ReadyToFire() const { return m_ReadyToFire; }

    static constexpr const char* kPathName = "patrol";
    static constexpr float kReadyAfter = 20.0f;

private:
    const ai::Actor* m_Guard = nullptr; // compared only: the level's AI owns him
    bool m_Started = false;
    bool m_ReadyToFire = false;
    float m_Time = 0.0f;
};

} // namespace Vesk::kavrel
