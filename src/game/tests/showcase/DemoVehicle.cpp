// The demo's car.
#include "game/tests/showcase/DemoVehicle.h"

#include <cmath>

#include "Core/Log.h"
#include "TerrainWorld/NodeVehicleController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/ITraceCollision.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kModel = "models\\crate.vmf";
constexpr float kTwoPi = 6.2831853f;
// The car, at the world's scale of ten units to the metre: a 6.4 x 2 x 12 chassis of mass 20 on
// four wheels of radius 1.4, 8.8 apart along it and 6.4 across; the front two steer. The vehicle
// world lets contacts sink 0.2 into the ground before it pushes them out, so a wheel rolls on its
// radius less up to 0.2: a wheel much smaller than this (the 0.35 of a toy car) would roll on half
// its radius and drive at half its speed.
constexpr float kChassisHalfHeight = 1.0f;
constexpr float kWheelRadius = 1.4f;
constexpr float kWheelDrop = 1.0f; // the wheels' centres below the chassis's
// The ground under the car is looked for from this high down to as far below.
constexpr float kProbeHeight = 20.0f * kDemoScale;
// After its first circle the driver holds the car on it: the steering grows with the distance
// beyond the circle's radius and shrinks within it, by this much for a whole radius.
constexpr float kHoldGain = 2.0f;
constexpr float kLeastSteering = 0.3f;

} // namespace

NodeVehicleController::Desc DemoCarDesc()
{
    NodeVehicleController::Desc d;
    d.ChassisSize = Vector3(6.4f, 2.0f * kChassisHalfHeight, 12.0f);
    d.ChassisMass = 20.0f;
    // Room above the demo's steering for the driver to hold the car on its circle.
    d.SteerLimit = 0.6f;
    // Enough to climb the landscape's slopes.
    d.DriveForce = 2000.0f;
    d.NumWheels = 4;
    const Vector3 at[4] = {{-3.2f, -kWheelDrop, 4.4f},
                           {3.2f, -kWheelDrop, 4.4f},
                           {-3.2f, -kWheelDrop, -4.4f},
                           {3.2f, -kWheelDrop, -4.4f}};
    for (int32_t i = 0; i < 4; ++i)
        d.Wheels[i] = NodeVehicleController::WheelDesc{at[i], kWheelRadius, 2.0f, i < 2};
    return d;
}

namespace
{

float Heading(const Matrix4& m)
{
    const Vector3 f = m.TransformVector(Vector3(0.0f, 0.0f, 1.0f));
    return std::atan2(f.x, f.z);
}

// A node of the demo's at a place, its box the half size, in the world.
std::unique_ptr<VmfNode> AddNode(TerrainWorld& world, const Vector3& at, const Vector3& half)
{
    auto node = std::make_unique<VmfNode>();
    node->LoadModel(kModel, 0); // drawn as a crate when the model is there; a box either way
    const Box3 box{half * -1.0f, half};
    node->SetLocalBox(&box);
    node->m_Position = at;
    node->UpdateLocalTransform();
    node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node->TransformChanged(3);
    world.AddNode(node.get(), 0);
    return node;
}

// A node onto its body's transform, as the world's own synchronisation does it.
void Place(VmfNode& node, const Matrix4& m)
{
    node.m_LocalMatrix = m;
    node.m_Position = m.GetTranslation();
    node.m_Rotation.SetFromMatrix(m);
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node.NotifyUpdate(1);
}

} // namespace

// The car's listener: at every hand-off of the physics pass (on the main thread, while the pass
// waits) it starts the car, puts the nodes on the bodies, and keeps the log.
class DemoVehicle::Driver final : public IVehicleListener
{
public:
    explicit Driver(DemoVehicle& owner) : m_Owner(owner) {}

    void OnVehicleStep(float time) override
    {
        NodeVehicleController& car = *m_Owner.m_Car;
        if (!car.IsActive())
        {
            car.Activate(true);
            car.SetDrive(kDemoCarSpeed, kDemoCarSteering);
            m_LastHeading = Heading(car.GetChassisMatrix());
            const Vector3 at = car.GetPosition();
            m_Last = at;
            LogPrintf(
                "Vehicle: the demo car is in the vehicle world at (%.2f, %.2f, %.2f), %d wheels on hinge-2 "
                "joints; it drives a circle at %.1f, its front wheels at %.2f",
                double(at.x), double(at.y), double(at.z), car.GetNumJoints(), double(kDemoCarSpeed),
                double(kDemoCarSteering));
            PlaceNodes(car);
            return;
        }
        m_Time += time;
        const float gap = PlaceNodes(car);
        const float heading = Heading(car.GetChassisMatrix());
        float d = heading - m_LastHeading;
        if (d > kTwoPi * 0.5f)
            d -= kTwoPi;
        else if (d < -kTwoPi * 0.5f)
            d += kTwoPi;
        m_Turned += d;
        m_LastHeading = heading;
        const Vector3 at = car.GetPosition();
        if (!m_Circled)
        {
            // The first circle, sampled at every hand-off: its centre is the mean of the places,
            // its radius the way driven over the heading turned.
            m_Sum += Vector3(at.x, 0.0f, at.z);
            ++m_Samples;
            m_Path += std::hypot(at.x - m_Last.x, at.z - m_Last.z);
        }
        m_Last = at;
        if (!m_Circled && std::fabs(m_Turned) >= kTwoPi)
        {
            m_Circled = true;
            m_Centre = m_Sum * (1.0f / float(m_Samples));
            m_Radius = m_Path / std::fabs(m_Turned);
            LogPrintf("Vehicle: the demo car came round a full circle in %.2f s, at (%.2f, %.2f, %.2f)",
                      double(m_Time), double(at.x), double(at.y), double(at.z));
        }
        else if (m_Circled && m_Radius > 0.0f)
        {
            // Left to its steering alone the car's circle wanders off (its wheels slip a little
            // differently on every lap) until it meets the buildings.
            const float r = std::hypot(at.x - m_Centre.x, at.z - m_Centre.z);
            const float steering = kDemoCarSteering * (1.0f + kHoldGain * (r - m_Radius) / m_Radius);
            car.SetDrive(kDemoCarSpeed, std::fmax(kLeastSteering, steering));
        }
        if (m_Time >= m_NextLog)
        {
            m_NextLog += 1.0f;
            LogPrintf("Vehicle: the demo car after %.2f s at (%.2f, %.2f, %.2f), speed %.2f m/s (told %.1f), "
                      "turned "
                      "%.0f degrees, %d contacts; its %d wheel nodes on their bodies (within %.4f)",
                      double(m_Time), double(at.x), double(at.y), double(at.z), double(car.GetHandOffSpeed()),
                      double(car.GetCommandedSpeed()), double(m_Turned * 360.0f / kTwoPi),
                      car.GetNumContacts(), car.GetNumWheels(), double(gap));
        }
    }

    // The chassis and wheel nodes onto their bodies; the largest distance of a wheel node from its
    // body afterwards.
    float PlaceNodes(NodeVehicleController& car)
    {
        Place(*m_Owner.m_Chassis, car.GetChassisMatrix());
        float gap = 0.0f;
        for (int32_t i = 0; i < car.GetNumWheels() && i < 4; ++i)
        {
            Place(*m_Owner.m_Wheels[i], car.GetWheelPose(i));
            const Vector3 d = m_Owner.m_Wheels[i]->m_Position - car.GetWheel(i).Body.GetPosition();
            gap = std::fmax(gap, d.GetLength());
        }
        return gap;
    }

    DemoVehicle& m_Owner;
    float m_Time = 0.0f;
    float m_Turned = 0.0f;
    float m_LastHeading = 0.0f;
    float m_NextLog = 1.0f;
    bool m_Circled = false;
    // The first circle: the sum of its places and their count, the way driven, the last place;
    // then its centre and radius.
    Vector3 m_Sum{0.0f, 0.0f, 0.0f};
    int32_t m_Samples = 0;
    float m_Path = 0.0f;
    Vector3 m_Last{0.0f, 0.0f, 0.0f};
    Vector3 m_Centre{0.0f, 0.0f, 0.0f};
    float m_Radius = 0.0f;
};

DemoVehicle::DemoVehicle(TerrainWorld* world) : m_World(world)
{
    if (world == nullptr)
        return;
    ITraceCollision* trace = world->GetTraceContext(0);
    TraceResult hit;
    const Vector3 above(kDemoCarX, kProbeHeight, kDemoCarZ);
    if (trace == nullptr ||
        !trace->TraceRay(above, Vector3(0.0f, -1.0f, 0.0f), 2.0f * kProbeHeight, -1, hit, nullptr, nullptr))
    {
        LogWarning("WARNING: Vehicle demo: no ground below (%.1f, %.1f)", double(kDemoCarX),
                   double(kDemoCarZ));
        return;
    }
    m_Car = std::make_unique<NodeVehicleController>();
    if (!m_Car->Create(DemoCarDesc()))
    {
        LogWarning("WARNING: Vehicle demo: the car is not built");
        m_Car.reset();
        return;
    }
    // It blocks on the world and the dynamic brushes and pushes those, as a dynamic brush does.
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        m_Car->SetPhysicsParams(manager->FindMaterial("Rubber"), manager->FindTemplate("DynamicBrush"));
    if (m_Car->GetTemplate() == nullptr)
        LogWarning("WARNING: Vehicle demo: no \"DynamicBrush\" template; the car meets nothing of the world");
    // The highest wheel a hair above the ground under it: on a slope a wheel placed below the
    // ground would be thrown out of it.
    const NodeVehicleController::Desc desc = DemoCarDesc();
    float ground = hit.Position.y;
    for (int32_t i = 0; i < 4; ++i)
    {
        TraceResult under;
        const Vector3 from(kDemoCarX + desc.Wheels[i].Position.x, kProbeHeight,
                           kDemoCarZ + desc.Wheels[i].Position.z);
        if (trace->TraceRay(from, Vector3(0.0f, -1.0f, 0.0f), 2.0f * kProbeHeight, -1, under, nullptr,
                            nullptr))
            ground = std::fmax(ground, under.Position.y);
    }
    const Vector3 at(kDemoCarX, ground + kWheelDrop + kWheelRadius + 0.02f, kDemoCarZ);
    m_Chassis = AddNode(*world, at, Vector3(3.2f, kChassisHalfHeight, 6.0f));
    for (int32_t i = 0; i < 4; ++i)
        m_Wheels[i] =
            AddNode(*world, at + desc.Wheels[i].Position, Vector3(kWheelRadius, kWheelRadius, kWheelRadius));
    m_Driver = std::make_unique<Driver>(*this);
    m_Car->SetListener(m_Driver.get());
    // The world takes it into its vehicle world at the next hand-off; the driver starts it at the one
    // after.
    m_Chassis->SetController(0, m_Car.get(), true);
    LogPrintf("Vehicle: a demo car stands on the ground at (%.2f, %.2f, %.2f)", double(at.x),
              double(hit.Position.y), double(at.z));
}

DemoVehicle::~DemoVehicle()
{
    if (m_World == nullptr || m_Car == nullptr)
        return;
    LogPrintf("Vehicle: the demo car stops after %.2f s, %.0f degrees turned%s", double(GetDriveTime()),
              double(GetTurned() * 360.0f / kTwoPi), HasCircled() ? ", a full circle" : "");
    for (std::unique_ptr<VmfNode>& wheel : m_Wheels)
        m_World->RemoveNode(wheel.get());
    // The chassis node leaves the world with its controller: the world takes the car out of its
    // vehicle world.
    m_World->RemoveNode(m_Chassis.get());
    m_Car.reset();
}

int32_t DemoVehicle::GetNumWheelNodes() const
{
    return m_Car != nullptr ? 4 : 0;
}

const VmfNode* DemoVehicle::GetWheelNode(int32_t i) const
{
    return m_Wheels[i].get();
}

float DemoVehicle::GetDriveTime() const
{
    return m_Driver != nullptr ? m_Driver->m_Time : 0.0f;
}

float DemoVehicle::GetTurned() const
{
    return m_Driver != nullptr ? m_Driver->m_Turned : 0.0f;
}

bool DemoVehicle::HasCircled() const
{
    return m_Driver != nullptr && m_Driver->m_Circled;
}

} // namespace Vesk::kavrel
