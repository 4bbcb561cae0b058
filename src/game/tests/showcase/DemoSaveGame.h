// The headless run's saved game: once the demo level runs it is saved into slot 0 with 'SAVE',
// its state is changed, slot 0 is loaded back with 'LOAD' and the restored timer, task and
// script values and the slot listing are logged.
#pragma once

#include <cstdint>
#include "game/tests/showcase/DemoLevelId.h"

class MainProcess;

namespace Vesk::kavrel
{

class Level;

class DemoSaveGame
{
public:
    DemoSaveGame(MainProcess& process, bool headless) : m_Process(process), m_Enabled(headless) {}
    // Once a frame, inside the frame.
    void Frame();
    bool Done() const { return m_Step == kDone; }

    // The level AI's actors, alert groups, queued messages and players, as the log shows them.
    static void LogAI(Level& level, const char* when);

    // The frame of the demo level's run on which the slot is written.
    static constexpr uint32_t kSaveFrame = 20;

private:
    enum Step : int32_t
    {
        kWaitForLevel,
        kLoad,
        kReport,
        kDone,
    };
    void Report(Level& level);
    // The level's placed and custom sounds and its music, as the log shows them.
    static void LogSounds(Level& level);

    MainProcess& m_Process;
    bool m_Enabled;
    int32_t m_Step = kWaitForLevel;
    DemoLevelId m_Saved; // the level that was saved; the load replaces it
};

} // namespace Vesk::kavrel
