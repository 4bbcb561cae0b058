// The headless run's navigation step on the demo level: each second a path from the guard to the
// player (standing in for the tasks' path requests until they exist), shown by the debug overlay's
// AI view; once, an open command on the swinging door for the guard. Path lengths and the door's
// state as the AI sees it are logged.
#pragma once

#include <cstdint>

class MainProcess;

namespace Vesk::kavrel
{

class DemoNavigation
{
public:
    DemoNavigation(MainProcess& process, bool headless) : m_Process(process), m_Enabled(headless) {}
    // Once a frame, inside the frame.
    void Frame();

    static constexpr uint32_t kFramesPerStep = 30;
    static constexpr uint32_t kSteps = 5;

private:
    MainProcess& m_Process;
    bool m_Enabled;
    uint32_t m_Steps = 0;
    bool m_Commanded = false;
};

} // namespace Vesk::kavrel
