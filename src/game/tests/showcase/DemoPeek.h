// The headless run's keyhole and animation task: the player is stood before one of the level's
// closed doors and looks through its keyhole (the level script is told, and called at its
// intervals); a scripted move key ends the view. Then the level script runs the figure's task
// "Sit" at the player's place and, once its loop plays, stops it through its way out. The log
// tells each step.
#pragma once

#include <cstdint>
#include "game/tests/showcase/DemoLevelId.h"

namespace Vesk::kavrel
{

class ActorControl;
class BaseDoor;
class Level;

class DemoPeek
{
public:
    explicit DemoPeek(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready);
    bool Done() const { return m_Step == kDone; }
    // Drops the level's pointers before it goes; a routine under way ends.
    void Release();

    // How far before the door the player stands (a keyhole is looked through from within 8 units
    // of the door's centre, an engine distance), the frames he looks and sits, and the frames a
    // step may take.
    static constexpr float kDoorDistance = 4.0f;
    static constexpr int32_t kLookFrames = 8;
    static constexpr int32_t kSitFrames = 20;
    static constexpr int32_t kStepLimit = 600;

private:
    enum Step : int32_t
    {
        kStart,
        kLook,
        kClose,
        kTask,
        kSit,
        kOut,
        kDone,
    };
    bool TooLong(const char* what);
    void Next(Step step)
    {
        m_Step = step;
        m_Frames = 0;
    }
    bool StandBeforeDoor();

    bool m_Enabled;
    int32_t m_Step = kStart;
    int32_t m_Frames = 0;
    DemoLevelId m_Level;
    ActorControl* m_Control = nullptr;
    BaseDoor* m_Door = nullptr;
    uint16_t m_Key = 0;
};

} // namespace Vesk::kavrel
