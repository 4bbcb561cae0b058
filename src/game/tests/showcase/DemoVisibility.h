// The headless run's visibility line on the demo level: each second, how well the AI sees the
// player (his AI player's visibility from its vision jobs) and what the vision query gives at his
// feet with the light and the grass.
#pragma once

#include <cstdint>

class MainProcess;

namespace Vesk::kavrel
{

class DemoVisibility
{
public:
    DemoVisibility(MainProcess& process, bool headless) : m_Process(process), m_Enabled(headless) {}
    // Once a frame, inside the frame.
    void Frame();

    static constexpr uint32_t kFramesPerStep = 30;

private:
    MainProcess& m_Process;
    bool m_Enabled;
};

} // namespace Vesk::kavrel
