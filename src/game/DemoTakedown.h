// The headless run's takedown and fist fight: once the camera routine is over, a second guard is
// made a few steps ahead of the player, facing away; the player holds a knife, the fire control
// finds the guard from behind and takes him down under the takedown's action camera. Then the
// player puts the knife away and throws a combination of three punches into the air, keeps the
// fighting idle and stands again. The log tells each step.
#pragma once

#include <cstdint>
#include "Math/Vector3.h"
#include "game/DemoLevelId.h"

namespace Vesk::kavrel
{

class ActorControl;
class BaseActor;
class BaseCombatWeapon;
class Level;

class DemoTakedown
{
public:
    explicit DemoTakedown(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready);
    bool Done() const { return m_Step == kDone; }
    // Drops the level's pointers before it goes; a routine under way ends.
    void Release();

    // How far ahead of the player the guard stands (within the knife's reach of a little over 12
    // units, an engine distance that does not grow with the demo), and the frames a step may take.
    static constexpr float kGuardAhead = 8.0f;
    static constexpr int32_t kStepLimit = 600;
    // The frames the fire control may wait for the scan to see the guard as its candidate.
    static constexpr int32_t kCandidateFrames = 12;

private:
    enum Step : int32_t
    {
        kStart,
        kRaise,
        kAim,
        kTakedown,
        kPunches,
        kIdle,
        kDone,
    };
    bool TooLong(const char* what);
    // Stands the player at m_From turned to direction m_Direction and the guard ahead of him.
    void PlaceForDirection();
    void Next(Step step)
    {
        m_Step = step;
        m_Frames = 0;
    }

    bool m_Enabled;
    int32_t m_Step = kStart;
    int32_t m_Frames = 0;
    int32_t m_Punches = 0;
    DemoLevelId m_Level;
    ActorControl* m_Control = nullptr;
    BaseActor* m_Guard = nullptr;
    BaseCombatWeapon* m_Knife = nullptr;
    bool m_CameraSeen = false;
    Vector3 m_From{0.0f, 0.0f, 0.0f}; // where the player strikes from
    float m_StartYaw = 0.0f;
    int32_t m_Direction = 0; // of the eight around him
    int32_t m_Waited = 0;    // the frames the knife took to be ready
};

} // namespace Vesk::kavrel
