// The game's physics at start-up, until the world creator takes it over: the physics
// configuration read by the physics manager, and demo props dropped onto a ground plane in a
// physics world, stepped until each comes to rest.
#pragma once

#include <cstdint>

namespace Vesk
{
class TPhysicsManager;
}

namespace Vesk::kavrel
{

// Reads "scripts:Physics.veskvs" into the physics manager and logs what it holds; false (with
// the warning) when the file cannot be loaded.
bool LoadPhysicsConfiguration(TPhysicsManager& manager);

struct DemoPhysicsResult
{
    int32_t props = 0;
    int32_t resting = 0;
    float seconds = 0.0f; // simulated time
};

// Drops the demo props onto the ground plane and steps them at ph_fps for at most maxSeconds,
// logging when each rests.
DemoPhysicsResult DropDemoProps(TPhysicsManager& manager, float maxSeconds = 10.0f);

// Both, as the start-up runs them; prints a line of what happened.
void RunDemoPhysics();

} // namespace Vesk::kavrel
