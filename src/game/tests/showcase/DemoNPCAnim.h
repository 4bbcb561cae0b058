// The headless run's animation step on the demo level: the guard's chair is found in the level's
// chair table, and the guard's NPC is given the chair-sit command as a custom animation. Until the
// NPC's per-frame update runs (with the AI actors), the command waits in its event queue; what was
// found and queued is logged.
#pragma once

#include <cstdint>

class MainProcess;

namespace Vesk::kavrel
{

class DemoNPCAnim
{
public:
    DemoNPCAnim(MainProcess& process, bool headless) : m_Process(process), m_Enabled(headless) {}
    // Once a frame, inside the frame.
    void Frame();

    static constexpr uint32_t kFrame = 40;

private:
    MainProcess& m_Process;
    bool m_Enabled;
    bool m_Done = false;
};

} // namespace Vesk::kavrel
