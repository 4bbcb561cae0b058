// The headless run's weapons and gadgets in the player's hands: once the cameras are done,
// scripted keys make the player draw the pistol and fire it, turn instinct mode on, whistle to
// the guards, switch to the scoped rifle, aim through its scope and put it away. The log tells what
// the control did at each step.
#pragma once

#include <cstdint>
#include "game/tests/showcase/DemoLevelId.h"

namespace Vesk::kavrel
{

class Level;
class ActorControl;

class DemoHands
{
public:
    explicit DemoHands(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready, float dt);
    bool Done() const { return m_Step >= kNumSteps; }

    static constexpr int32_t kNumSteps = 7;
    // How long the player stands after his placement before the first key.
    static constexpr float kSettleSeconds = 0.5f;

private:
    void BeginStep(ActorControl& control);
    void EndStep(ActorControl& control);
    // The weapons the demo hands the player (a loaded pistol, a knife and the scoped rifle), and
    // a spot in the open where nothing blocks them.
    void Equip(Level& level, ActorControl& control);

    bool m_Enabled;
    int32_t m_Step = -1;
    float m_Time = 0.0f;
    bool m_Begun = false; // the first step has begun (after the placement settled)
    DemoLevelId m_Level;
    int32_t m_RoundsBefore = 0;
    uint32_t m_HeldKey = 0;     // the key (below 256) or mouse button (256 + n) the step holds
    bool m_ScopeSeen = false;   // the scope showed during the aim
    float m_LodSeen = 1.0f;     // the level of detail while it showed
    float m_RimBefore = -1.0f;  // the rim light with empty hands, -1 without the parameter
    float m_RimSeen = -1.0f;    // its weakest while the scope showed
    float m_WhistleBefore = 0.0f;
};

} // namespace Vesk::kavrel
