// The headless run's doors and lift on the demo level: the guard opens the swinging door, which
// shuts by itself; the sliding door is locked to be kept by the saved game; the lift is called to
// its upper floor and back. Their states are logged as they change, and once more after 'LOAD'.
#pragma once

#include <cstdint>

class MainProcess;

namespace Vesk::kavrel
{

class Level;

class DemoDoors
{
public:
    DemoDoors(MainProcess& process, bool headless) : m_Process(process), m_Enabled(headless) {}
    // Once a frame, inside the frame.
    void Frame();

    static constexpr uint32_t kStartFrame = 5;

private:
    MainProcess& m_Process;
    bool m_Enabled;
    Level* m_Level = nullptr; // the level the demo started on
    bool m_Started = false;
    bool m_Reported = false;
    bool m_CalledBack = false;
    int32_t m_DoorState = -1;
    int32_t m_LiftState = -1;
    int32_t m_LiftFloor = -1;
};

} // namespace Vesk::kavrel
