// Each second of the demo level the log tells the player's risk level, how exposed the demo
// guard's spot is to the player, and whether the guard would throw a grenade at him and where
// (the throw itself belongs to the guard's combat tasks).
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class Level;
namespace ai
{
class Actor;
}

class DemoRisk
{
public:
    // Once a frame with the frame's step; guard: the demo guard's actor or null.
    void Frame(Level* level, ai::Actor* guard, float dt);
    // Drops the level's pointers before it goes.
    void Release();
    // The reports logged so far.
    int32_t Reports() const { return m_Reports; }

    static constexpr float kInterval = 1.0f;

private:
    void Report(Level* level, ai::Actor* guard);

    Level* m_Level = nullptr;
    float m_Elapsed = 0.0f;
    int32_t m_Reports = 0;
};

} // namespace Vesk::kavrel
