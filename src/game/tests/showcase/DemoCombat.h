// The demo level's combat: the guard, equipped from his pack, draws his pistol, fires three
// shots through the store room's window pane (the first breaks it), reloads and holsters it; the
// player's figure takes the knife from the hall's table and throws it onto the hall's crate. Each
// step is logged ("Combat: ..."). A routine that the level's replacement (a saved game read
// back) cut short starts again in the new level.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "Math/Vector4.h"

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
    bool PaneBroken() const { return m_PaneBroken; }
    // Both routines have come to their end (the other routines of the level may take the
    // characters then).
    bool Done() const { return m_GuardStep >= kGuardDone && m_PlayerStep >= kPlayerDone; }
    // The guard stands for his shots: his walk waits meanwhile.
    bool HoldsGuard() const { return m_GuardStep >= 1 && m_GuardStep < kGuardDone; }

    // The local velocity (in the frame of the rows of m, which may be scaled) that carries a
    // body from start to target in the flight time under gravity g along y.
    static Vector3 ThrowVelocity(const Matrix4& m, const Vector3& start, const Vector3& target, float g,
                                 float flightTime);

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
    bool m_PaneBroken = false;
    int32_t m_ClipStart = 0;      // the rounds in the clip when the shots began
    uint8_t m_LastFire = 0;       // the last answer of the fire
    int32_t m_Readied = 0;        // times his lowered pistol was readied again
    Box3 m_CrateBox{};            // where the knife was thrown
    float m_KnifeNearest = 1e30f; // the knife's nearest to the crate in its flight
};

} // namespace Vesk::kavrel
