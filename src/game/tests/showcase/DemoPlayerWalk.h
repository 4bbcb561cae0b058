// The headless run's walk of the player: once the knock-out routine is over, a scripted key (or,
// with a pad connected, pad) sequence steers the player's figure through its control: it walks,
// runs, stops, turns a quarter and a half turn from standing, crouches, looks around and walks on
// towards a wall while the camera keeps out of it. The log tells what the control did at each step.
#pragma once

#include <cstdint>
#include "game/tests/showcase/DemoLevelId.h"

namespace Vesk::kavrel
{

class Level;
class ActorControl;

class DemoPlayerWalk
{
public:
    explicit DemoPlayerWalk(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready, float dt);
    bool Done() const { return m_Step >= kNumSteps; }

    static constexpr int32_t kNumSteps = 9;

private:
    // Presses and releases the step's keys and says what the control made of the last step.
    void BeginStep(ActorControl& control);
    void Report(ActorControl& control);

    bool m_Enabled;
    int32_t m_Step = -1;
    float m_Time = 0.0f;
    DemoLevelId m_Level;
    int32_t m_TurnsSeen = 0;
    int32_t m_MaxTurnKind = 0;
    float m_NearestCamera = 1e9f;
    bool m_Hidden = false;
    bool m_ConsoleKeyDown = false;
};

} // namespace Vesk::kavrel
