// The headless run's cameras of the player's control: once the player's scripted walk is over, a
// level script points the target camera at the guard for 3 seconds; the camera closes itself and
// the player's control has the view again. The log tells where the camera stood and when the view
// came back.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class Level;

class DemoControl
{
public:
    explicit DemoControl(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready, float dt);
    bool Done() const { return m_Step == kDone; }

    static constexpr float kTargetSeconds = 3.0f;

private:
    static constexpr int32_t kIdle = 0, kWatching = 1, kDone = 2;
    bool m_Enabled;
    int32_t m_Step = kIdle;
    float m_Time = 0.0f;
};

} // namespace Vesk::kavrel
