// The headless run's near miss: once the demo guard's actor has run a while, a shot strikes the
// ground beside him. The AI's bullet effects hand it to the guard, who reacts to it (the
// actor logs his fear and attention); the log tells what the guard's attention became.
#pragma once

#include <cstdint>
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

class Level;
namespace ai
{
class Actor;
}

class DemoNearMiss
{
public:
    explicit DemoNearMiss(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame, with the demo guard's actor (null while he has none).
    void Frame(Level* level, ai::Actor* guard);
    bool Done() const { return m_Step == kDone; }
    void Release() { m_Step = m_Step == kWatch ? kDone : m_Step; }

    // The frames the guard's actor runs before the shot, where the shot strikes beside him, and
    // the frames the log waits for his reaction.
    static constexpr int32_t kAfterFrames = 20;
    static constexpr float kStrikeOffset = 2.0f * kDemoScale;
    static constexpr int32_t kWatchFrames = 20;

private:
    enum Step : int32_t
    {
        kWait = 0,
        kWatch = 1,
        kDone = 2,
    };
    bool m_Enabled;
    Step m_Step = kWait;
    int32_t m_Frames = 0;
    int32_t m_Attention = -1;
};

} // namespace Vesk::kavrel
