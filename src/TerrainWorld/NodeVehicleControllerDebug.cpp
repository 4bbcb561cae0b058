// The vehicles' overlay ("ph_draw_node_vehicle_controller", off by default): while it is on, each
// attached, active vehicle writes its speed, steering, mass, inertia and energy, and with
// "ph_draw_vehicle_shape" draws its position, inertia ellipsoid, wheel directions and box.
#include <cstdio>

#include "Core/GlobalObject.h"
#include "RenderSystem/DebugDraw.h"
#include "TerrainWorld/NodeVehicleController.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"

namespace Vesk
{

// Writes one vehicle's state as text and debug shapes. The global overlay object is reached
// through GetNodeVehicleControllerOutput, and PrintDebug does the drawing for a single controller.
// It only reads the controller's bodies, joints and collision objects, so it changes nothing in
// the simulation.
GlobalObjectWrapper<TDebugOutput<NodeVehicleController>, 1> g_NodeVehicleControllerOutput(
    "ph_draw_node_vehicle_controller", false);

TDebugOutput<NodeVehicleController>* GetNodeVehicleControllerOutput()
{
    return g_NodeVehicleControllerOutput;
}

namespace
{

// The top byte is alpha, so these colours are all opaque; red, green and blue follow in that
// order, as in 0xFFFF0000 for red.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;

} // namespace

void NodeVehicleController::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    if (device == nullptr || !IsActive())
        return;
    // Read once, so that the three shape sections below agree for the whole call.
    const bool shapes = ph_draw_vehicle_shape.GetBool();
    char text[160];
    if (m_Surface != nullptr)
    {
        std::snprintf(text, sizeof(text), "Snowdrift: %f", double(m_Surface->GetSnowdrift()));
        device->AddMessage("Vehicle", text, kBlack);
    }
    if (shapes)
    {
        // A geometry without a draw operation is skipped, but Geom itself is followed untested:
        // each entry below m_NumObjects must have one.
        for (int32_t i = 0; i < m_NumObjects; ++i)
            if (m_Objects[i].Geom->Ops != nullptr && m_Objects[i].Geom->Ops->Draw != nullptr)
                m_Objects[i].Geom->Ops->Draw(&m_Objects[i], kGreen);
        DebugDraw::Sphere(m_Position, kMagenta, 1.0f);
    }

    physics::Mass mass;
    m_Chassis.GetMass(mass);
    // The measured speed comes first, the commanded one in brackets. snprintf cuts a text longer
    // than the buffer, so large values cannot write past it.
    std::snprintf(text, sizeof(text), "speed: %f(%f) m/s ", double(GetSpeed()), double(m_Speed));
    device->AddMessage("Vehicle", text, kBlue);
    std::snprintf(text, sizeof(text), "angle: %f", double(m_Steering));
    device->AddMessage("Vehicle", text, kBlue);
    std::snprintf(text, sizeof(text), "mass: %f", double(mass.mass));
    device->AddMessage("Vehicle", text, kBlue);
    // The tensor lies in rows of four floats, so the diagonal is at 0, 5 and 10. The three values
    // after it are the upper off-diagonal terms.
    std::snprintf(text, sizeof(text), "mass inertia: [%f %f %f %f %f %f]", double(mass.I[0]), double(mass.I[5]),
                  double(mass.I[10]), double(mass.I[1]), double(mass.I[2]), double(mass.I[6]));
    device->AddMessage("Vehicle", text, kBlue);

    if (shapes)
    {
        // The inertia ellipsoid: the tensor scaled by 3000 over its determinant, under the chassis.
        const float* I = mass.I;
        const float det = I[0] * (I[5] * I[10] - I[6] * I[9]) - I[1] * (I[4] * I[10] - I[6] * I[8]) +
                          I[2] * (I[4] * I[9] - I[5] * I[8]);
        // A singular tensor has no scale and gets no ellipsoid. With a diagonal of 10, 20 and 15
        // the determinant is 3000, k is 1 and the values are drawn unscaled.
        if (det != 0.0f)
        {
            const float k = 3000.0f / det;
            Matrix4 inertia = Matrix4::IDENTITY;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    inertia.m[i][j] = I[i * 4 + j] * k;
            Matrix4 chassis, world;
            m_Chassis.GetTransform(chassis);
            inertia.Multiply(chassis, world);
            DebugDraw::SphereTransformed(world, kGreen, 1.0f);
        }
    }

    std::snprintf(text, sizeof(text), "steer limit: %f", double(m_SteerLimit));
    device->AddMessage("Vehicle steer", text, kBlack);
    // Joint starts as null, so a wheel without a joint is left out instead of being asked for its
    // angle.
    for (int32_t i = 0; i < m_NumWheels; ++i)
        if ((m_Wheels[i].Flags & WHEEL_STEERABLE) && m_Wheels[i].Joint != nullptr)
        {
            std::snprintf(text, sizeof(text), "steer angle: wheel[%d] %f (%f)", int(i),
                          double(m_Wheels[i].Joint->GetAngle1()), double(m_Steering));
            device->AddMessage("Vehicle steer", text, kBlack);
        }
    if (shapes)
        for (int32_t i = 0; i < m_NumWheels; ++i)
        {
            const Vector3 at = m_Wheels[i].Body.GetPosition();
            DebugDraw::Line(at, at + m_Wheels[i].Direction * 5.0f, kBlue);
        }
    // The box is placed by translation alone, without rotation. Its size is maximum minus minimum:
    // -1 to 3 on an axis gives 4.
    Matrix4 box = Matrix4::IDENTITY;
    box.SetTranslationPart(m_BoxTranslation);
    DebugDraw::Box(box, m_BoxMax - m_BoxMin, kRed);

    // The total covers the chassis and then each wheel body, with the same three energy parts.
    float energy = GetEnergy(m_Chassis, ENERGY_KINETIC | ENERGY_ROTATIONAL | ENERGY_POTENTIAL, nullptr);
    for (int32_t i = 0; i < m_NumWheels; ++i)
        energy += GetEnergy(m_Wheels[i].Body, ENERGY_KINETIC | ENERGY_ROTATIONAL | ENERGY_POTENTIAL, nullptr);
    std::snprintf(text, sizeof(text), "energy: %f", double(energy));
    device->AddMessage("Vehicle", text, kBlack);
}

} // namespace Vesk
