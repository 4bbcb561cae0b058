// The demo level's machines, run at load as the level's first seconds: the door on its hinge is
// pushed once and swings, the lamp hangs on its springs, the buoy rides the ocean's waves and the
// lift runs along its curves, bumping the lamp at the top of its way; the lift's "locked" and
// "unlocked" notices are logged. The machines' saved state (their controllers' blobs) can be
// listed for the level's save and the fresh world that reads it back.
#pragma once

#include <cstdint>

#include "TerrainWorld/NodePhysicsScriptController.h"

namespace Vesk
{
class TerrainWorld;
}

namespace Vesk::kavrel
{

// The machines' save ids in the level's world file.
inline constexpr uint32_t kDemoDoorSaveId = 50;
inline constexpr uint32_t kDemoLampSaveId = 51;
inline constexpr uint32_t kDemoBuoySaveId = 52;
inline constexpr uint32_t kDemoLiftSaveId = 53;

struct DemoMachinesResult
{
    bool door = false, lamp = false, buoy = false, lift = false; // each found with its controller
    float doorTurn = 0.0f;  // the door's largest turn from closed, degrees
    float lampSway = 0.0f;  // the lamp's largest distance from where it hung
    float buoyLow = 0.0f, buoyHigh = 0.0f; // the buoy's lowest and highest
    float liftTop = 0.0f;   // the lift's highest
    int32_t locked = 0, unlocked = 0; // the lift's notices
};

// The listener of the lift's notices: logs the first few of each kind and counts them all.
class DemoLiftListener final : public IPhysicsNotification
{
public:
    void OnPhysicsStarted(INode*, uintptr_t) override {}
    void OnPhysicsStopped(INode*, uintptr_t) override {}
    void OnPhysicsLocked(INode* node, uintptr_t) override;
    void OnPhysicsUnlocked(INode* node, uintptr_t) override;
    void OnPhysicsContact(INode*, uintptr_t) override {}
    int32_t Locked() const { return m_Locked; }
    int32_t Unlocked() const { return m_Unlocked; }
    // Counts again from 0 (and logs the first few again).
    void Reset() { m_Locked = m_Unlocked = 0; }

private:
    int32_t m_Locked = 0, m_Unlocked = 0;
};

// seconds of 60 Hz frames, each waiting for the physics pass it started, so a run is the same
// every time. The lift keeps its listener (a static one) after the run.
DemoMachinesResult RunDemoMachines(TerrainWorld& world, float seconds = 6.0f);

// One line on the machines' saved state in the world: each one's blob size and what it holds.
void LogDemoMachines(TerrainWorld& world, const char* when);

} // namespace Vesk::kavrel
