// The headless run's takedowns and fist fight: once the camera routine is over, a second guard is
// made a few steps ahead of the player, facing away; the player holds a knife, the fire control
// finds the guard from behind and takes him down under the takedown's action camera. Then, at the
// hall's south end, a third guard who resists takedowns (his placement's rule: he always blocks)
// gets his AI actor and is taken down from behind too: he blocks, and the player wins the block
// fight by pressing the action key ten times a second. Then the player puts the knife away and
// throws a combination of three punches into the air, keeps the fighting idle and stands again.
// The log tells each step, and what the fight really counted.
#pragma once

#include <cstdint>
#include "Math/Vector3.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoLevelId.h"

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
    // The frames the fire control may wait, in each direction, for the scan to offer the guard as
    // its candidate.
    static constexpr int32_t kCandidateFrames = 12;
    // The block fight's presses: one each 0.1 s of the level's time (a press that soon after the
    // last counts in full), as many at once as the time since the last ones holds, at most
    // kMaxTapsPerFrame (the input server's key buffer holds 32 key events a frame).
    static constexpr float kPressInterval = 0.1f;
    static constexpr int32_t kMaxTapsPerFrame = 30;

    // The taps of the action key sent this frame (the tests run no keyboard device: they put them
    // into the key buffer as the device would).
    int32_t TapsThisFrame() const { return m_Taps; }
    // Whether the player presses in the block fight (without, the fight drifts to a loss).
    void SetPressing(bool on) { m_Pressing = on; }

private:
    enum Step : int32_t
    {
        kStart,
        kRaise,
        kAim,
        kTakedown,
        kBlockGuard, // the resisting guard is made and the player stands behind him
        kBlockFight, // the block runs until the fight begins, then the presses decide it
        kBlockOver,  // the result pair plays out
        kPunches,
        kIdle,
        kDone,
    };
    bool TooLong(const char* what);
    // Stands the player at m_From turned to direction m_Direction and the victim ahead of him.
    void PlaceForDirection();
    void MakeBlockGuard(Level* level);
    // One frame of the block fight: counts what the last update took, then presses.
    void FightFrame();
    void ReportFight();
    void ReportBlockEnd();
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
    Level* m_Current = nullptr; // the level of this frame
    ActorControl* m_Control = nullptr;
    BaseActor* m_Guard = nullptr;
    BaseActor* m_Victim = nullptr; // the guard of the takedown under way
    int32_t m_Round = 0;           // 0 the knife's takedown, 1 the blocked one
    BaseCombatWeapon* m_Knife = nullptr;
    bool m_CameraSeen = false;
    Vector3 m_From{0.0f, 0.0f, 0.0f}; // where the player strikes from
    float m_StartYaw = 0.0f;
    int32_t m_Direction = 0; // of the eight around him
    int32_t m_Waited = 0;    // the frames the knife took to be ready
    // The block fight.
    BaseCombatActor* m_BlockGuard = nullptr;
    DemoStepActor m_BlockActor; // his AI actor, made here and given back with the routine
    bool m_Pressing = true;
    bool m_Fighting = false;
    bool m_InFlight = false; // keys sent last frame, read by the game in this one
    int32_t m_Taps = 0;    // sent this frame
    int32_t m_Sent = 0;    // sent in the fight
    int32_t m_Counted = 0; // frames in which the fight's balance rose (a press was taken)
    float m_LastBalance = 0.0f;
    float m_NextPress = 0.0f; // level time of the next press
    float m_FightStart = 0.0f;
    float m_BestBalance = 0.0f;
    bool m_SeenDisabled = false; // the AI took the seizing (his actor switched off)
    bool m_SeenWaiting = false;  // the AI took the fight's start (his actor waits)
};

} // namespace Vesk::kavrel
