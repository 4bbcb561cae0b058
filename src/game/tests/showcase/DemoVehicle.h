// The demo's car: a four-wheeled vehicle on the ground outside the rooms that, once the world has
// taken it into its vehicle world, drives a circle with its front wheels at full lock. A node for
// the chassis and one for each wheel follow their bodies at every hand-off of the physics pass; the
// log says where the car is, how fast it goes and when it has come round.
#pragma once

#include <cstdint>
#include <memory>

#include "Math/Vector3.h"
#include "TerrainWorld/NodeVehicleController.h"
#include "game/DemoScale.h"

namespace Vesk
{
class TerrainWorld;
class VmfNode;
} // namespace Vesk

namespace Vesk::kavrel
{

// Where the car starts (its wheels are put on the ground found below) and what it is told.
inline constexpr float kDemoCarX = 46.0f * kDemoScale;
inline constexpr float kDemoCarZ = 56.0f * kDemoScale;
inline constexpr float kDemoCarSpeed = 16.0f;
inline constexpr float kDemoCarSteering = 0.5f;

// The car's chassis and wheels.
NodeVehicleController::Desc DemoCarDesc();

class DemoVehicle
{
public:
    // world may be null: nothing is done then. Destroy it while the world still lives and its
    // physics pass is not running.
    explicit DemoVehicle(TerrainWorld* world);
    ~DemoVehicle();
    DemoVehicle(const DemoVehicle&) = delete;
    DemoVehicle& operator=(const DemoVehicle&) = delete;

    const NodeVehicleController* Car() const { return m_Car.get(); }
    int32_t GetNumWheelNodes() const;
    const VmfNode* GetWheelNode(int32_t i) const;
    const VmfNode* GetChassisNode() const { return m_Chassis.get(); }
    // Seconds driven and the heading turned (radians, signed) since the car started.
    float GetDriveTime() const;
    float GetTurned() const;
    bool HasCircled() const;

private:
    class Driver;
    TerrainWorld* m_World = nullptr;
    std::unique_ptr<VmfNode> m_Chassis;
    std::unique_ptr<VmfNode> m_Wheels[4];
    std::unique_ptr<NodeVehicleController> m_Car;
    std::unique_ptr<Driver> m_Driver;
};

} // namespace Vesk::kavrel
