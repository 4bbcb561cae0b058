// The demo level's throw: once the level runs (and its saved game has been written and read
// back), its bottle is thrown from above its place on the hall floor, flies, lands and shatters;
// the log tells when it was thrown and how many frames it flew.
#pragma once

#include <cstdint>
#include "game/tests/showcase/DemoLevelId.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

class BaseThrowable;
class Level;

class DemoThrow
{
public:
    // Once a frame with the running level (or null); ready: the level may be changed now.
    void Frame(Level* level, bool ready);
    bool Thrown() const { return m_Level != nullptr; }

    // Where the bottle starts above its place, and how it is thrown.
    static constexpr float kLift = 1.5f * kDemoScale;
    static constexpr float kSpeedX = 1.0f * kDemoScale, kSpeedY = 2.0f * kDemoScale;
    // Frames after which a bottle still flying is reported.
    static constexpr int32_t kMaxFrames = 120;

private:
    DemoLevelId m_Level; // the level whose bottle was thrown
    BaseThrowable* m_Thrown = nullptr; // used only while the level still lists it (it goes as it shatters)
    int32_t m_Frames = 0;
    bool m_Reported = false;
};

// The level's first throwable lying in its world, or null.
BaseThrowable* FindDemoThrowable(Level& level);

} // namespace Vesk::kavrel
