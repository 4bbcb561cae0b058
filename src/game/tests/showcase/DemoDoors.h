// The headless run's doors and lift on the demo level. On the level the saved game brings back,
// once the guard's shots are over, the guard is taken to the swinging door, walks up to it, opens
// it, walks through and is handed back while the door counts down to shutting by itself; the
// knock-out waits for that walk.
// Before the saved game is written the sliding door is locked and the lift is called to its upper
// floor: the level the game brings back has the door locked and the lift on its way up, where it
// arrives and is called back down; the sliding door is unlocked again for the routines that use
// it later. Their states are logged as they change, and once more after 'LOAD'. At the end of the
// run the lift carries the player's figure up and down again.
// The swinging door carries a grenade trap from the level's data, and the guard keeps off the
// door while it does. So before his walk the door is opened from afar, with nobody within the
// blast's reach; the trap lights and goes off at the door, both are logged, and the walk waits
// until the door has shut again.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "game/tests/showcase/DemoLevelId.h"
#include "game/DemoScale.h"

class MainProcess;

namespace Vesk::kavrel
{

class Level;
class BaseActor;
class BaseDoor;
class BaseLift;

class DemoDoors
{
public:
    DemoDoors(MainProcess& process, bool headless) : m_Process(process), m_Enabled(headless) {}
    // Once a frame, before the saved game's step: what the saved game is to keep.
    void BeforeSave();
    // Once a frame, inside the frame; guardFree once the other routines that drive the guard
    // before the knock-out are over with him.
    void Frame(float dt, bool guardFree);

    // While the guard walks through the door, his own walk leaves him alone.
    bool HoldsGuard() const { return m_Walk != WALK_NONE && m_Walk != WALK_DONE; }
    // The walk through the door is over, or will not happen: the guard may be taken.
    bool WalkOver() const { return !m_Enabled || m_WalkOver; }
    // The player's ride, once start is given: he is stood on the lift's platform at its lower
    // floor, calls it up, is brought down again at once, his feet logged at each floor, and is put
    // back where he stood.
    void RideFrame(Level* level, bool start);
    bool RideDone() const { return m_Ride == RIDE_DONE; }
    // Floors (bit n for floor n) the lift reached with the player's feet risen or fallen with
    // its platform.
    uint32_t RideCarried() const { return m_RideCarried; }

    static constexpr uint32_t kStartFrame = 5;
    // Frames of the level a saved game brought back before the walk starts again.
    static constexpr uint32_t kRestartFrames = 25;
    // Where the guard starts before the door, and how far past it he stops.
    // He stops where the door's rules let him open it: his box, grown by the 2 a door reaches,
    // meets a leaf.
    static constexpr float kApproach = 1.5f * kDemoScale;
    static constexpr float kReach = 0.3f * kDemoScale;
    static constexpr float kPast = 1.5f * kDemoScale;
    // Frames of the level a saved game brought back before the trap is set off.
    static constexpr uint32_t kTrapFrames = 2;
    // A stage of the walk that takes longer than this gives him back.
    static constexpr float kStageTime = 12.0f;
    // Seconds the walk waits for the trap to go off and the door to shut before it starts anyway
    // (he keeps off a door still trapped).
    static constexpr float kTrapWait = 12.0f;

private:
    enum Walk
    {
        WALK_NONE,
        WALK_UP,
        WALK_WAIT,
        WALK_THROUGH,
        WALK_DONE,
    };
    void Prepare(Level& level);
    void FollowLift(BaseLift& lift);
    void StartWalk(Level& level, BaseDoor& door);
    void StepWalk(Level& level, BaseDoor& door, float dt);
    void EndWalk(BaseActor* guard, const char* why);
    void LogDoorState(const BaseDoor& door);
    // Logs the trap's burning and its going off; when mayOpen, sets it off from afar by opening
    // the shut door when nobody is within its reach. True while the trap is still in the door.
    bool FollowTrap(Level& level, BaseDoor& door, bool mayOpen);

    MainProcess& m_Process;
    bool m_Enabled;
    DemoLevelId m_Level; // the level the demo started on
    bool m_Prepared = false;
    bool m_Started = false;
    bool m_Reported = false;
    bool m_CalledBack = false;
    int32_t m_DoorState = -1;
    int32_t m_LiftState = -1;
    int32_t m_LiftFloor = -1;
    Walk m_Walk = WALK_NONE;
    bool m_WalkOver = false;
    float m_WalkTime = 0.0f;
    float m_TrapWait = 0.0f;
    float m_Side = 1.0f;                 // the door's side he walks towards
    Vector3 m_Heading{0.0f, 0.0f, 1.0f}; // along the door's normal, towards m_Side
    bool m_WasOpened = false;
    uint32_t m_LoadedFrames = 0;
    // The trap's grenade as last seen lit: where it was, and on which level.
    bool m_TrapLit = false;
    bool m_TrapDone = false;
    const Level* m_TrapLevel = nullptr;
    Vector3 m_TrapAt{0.0f, 0.0f, 0.0f};
    float m_TrapRadius = 0.0f;
    float m_TrapLitAt = 0.0f; // the level's clock
    enum Ride
    {
        RIDE_NONE,
        RIDE_BOARD,
        RIDE_ON,
        RIDE_DONE,
    };
    Ride m_Ride = RIDE_NONE;
    Vector3 m_RideFrom{0.0f, 0.0f, 0.0f};
    float m_RideYaw = 0.0f;
    int32_t m_RideFloor = -1;
    uint32_t m_RideFrames = 0;
    // His feet and the platform's top where the leg of the ride began.
    float m_LegFeet = 0.0f;
    float m_LegTop = 0.0f;
    uint32_t m_RideCarried = 0;
    // Frames after which a ride that did not come back gives the player back.
    static constexpr uint32_t kRideFrames = 400;
    static constexpr uint32_t kBoardFrames = 10;
    // How far his feet may part from the platform's travel on a leg that carried him.
    static constexpr float kCarryTolerance = 0.1f * kDemoScale;
};

} // namespace Vesk::kavrel
