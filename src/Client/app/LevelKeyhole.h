// The keyhole view as the level reaches it: the program's one camera for looking through a door,
// which the player's control provides (Client/player/LookDoorControl.h) and registers when a
// control is made, so that every level finds it. The level saves and restores the view with its
// own state and makes it forget a level, and the level's doors, that go.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class BaseDoor;
class CameraObject;
class Level;

class ILevelKeyhole
{
public:
    virtual ~ILevelKeyhole() = default;
    // The view as a camera object: what the level compares with its cameras, saves and loads.
    virtual CameraObject& View() = 0;
    // Drops the view's reference to the level, and to each of the doors that is its door or the
    // door it waits to resume at.
    virtual void Forget(const Level* level, BaseDoor* const* doors, int32_t numDoors) = 0;
    // Resumes a loaded view at the door it saved.
    virtual void Resume(Level* level) = 0;
};

// The registered view; null before a player's control registered it.
ILevelKeyhole* GetLevelKeyhole();
void SetLevelKeyhole(ILevelKeyhole* keyhole);

} // namespace Vesk::kavrel
