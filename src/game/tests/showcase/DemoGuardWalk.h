// The demo level's guard walks a square in his store room: a small routine sets his move masks
// and his heading (forward for a while, a quarter turn with his turn animation, forward again)
// while he has no AI actor: the actor the level's first frame gives him ends the walk. He walks with his
// state machine and his move controller, so his steps sound and the world's standard movement carries him.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel
{

class BaseActor;

// The guard's unique id in the demo level.
inline constexpr uint32_t kDemoGuardId = 0x47524431; // 'GRD1'
inline constexpr uint32_t kDemoFarGuardId = 0x47524432; // 'GRD2'

class DemoGuardWalk
{
public:
    // One frame: finds the active level's guard (nothing without one) and steers him.
    void Frame(float dt);
    // The level goes: the walk says what it did and forgets the guard.
    void Release();

    int32_t Legs() const { return m_Legs; }
    int32_t Turns() const { return m_Turns; }

    // Seconds of each side of the square and of the pause at its corners.
    static constexpr float kLeg = 1.2f;
    static constexpr float kCorner = 0.4f;

private:
    const BaseActor* m_Guard = nullptr; // compared only: the level owns him
    bool m_Started = false;
    bool m_Walking = false;
    float m_Time = 0.0f;
    int32_t m_Legs = 0;
    int32_t m_Turns = 0;
    uint32_t m_Steps = 0;
    Vector3 m_Start{0.0f, 0.0f, 0.0f};
    Vector3 m_Last{0.0f, 0.0f, 0.0f};
};

} // namespace Vesk::kavrel
