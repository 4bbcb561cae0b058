// The lift call the "Level" table's CallLift makes: what a lift in each state does with a floor
// asked for, with or without going there directly. Kept apart from the lift so that the lift's own
// class applies it to its state.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::levelscript
{

struct LiftCallState
{
    enum State : int32_t
    {
        STATE_MOVING = 0,
        STATE_IDLE = 1,
        STATE_OPENING = 2,
        STATE_CLOSING = 3,
        STATE_WAITING = 4,
    };
    int32_t state = STATE_IDLE;
    int32_t currentFloor = 0;
    int32_t targetFloor = 0;
    uint32_t requestMask = 0; // bit i: floor i asked for
    int32_t numFloors = 0;    // the lift's floors (at most 32)
    // What the call asks of the lift beyond its state.
    bool restartWait = false;
    bool closeDoors = false; // the current floor's and the cabin's doors start closing
    bool startMoving = false;
};

// The state's name ("STATE_MOVING" ...), or null for a state outside them.
const char* LiftStateName(int32_t state);
// Applies a call for the floor; false (nothing changed, warned) for a floor outside 0..31 or the
// lift's floors, or a state outside the five.
bool CallLift(LiftCallState& lift, int32_t floor, bool direct);

} // namespace Vesk::kavrel::levelscript
