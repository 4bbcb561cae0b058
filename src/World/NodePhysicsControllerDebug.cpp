// The overlay of the node physics controllers ("ph_draw_node_physics_controller", off by
// default): every live controller registers with it, and while it is on each one draws its shape
// ellipsoid, its precise-test sphere, its state words, its dynamic target and unshifted position
// and, when asked, its dynamic collision cylinder; the overlay offers its switches as modifiers.
#include <algorithm>
#include <cstdio>

#include "Core/GlobalObject.h"
#include "RenderSystem/DebugDraw.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"
#include "World/NodePhysicsController.h"

namespace Vesk
{

GlobalObjectWrapper<TDebugOutput<NodePhysicsController>, 1> g_NodePhysicsControllerOutput(
    "ph_draw_node_physics_controller", false);

TDebugOutput<NodePhysicsController>* GetNodePhysicsControllerOutput()
{
    return g_NodePhysicsControllerOutput;
}

namespace
{

constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr float kMarkerRadius = 2.0f;
constexpr float kTextHeight = 5.0f;
constexpr float kMaxExTestRadius = 7.0f;

// The overlay's switches, one set for all controllers.
struct OverlayOptions
{
    bool DrawEllipsoid = true;
    bool DrawTriangles = false;
    bool DrawCylinder = false;
    bool DrawBBox = false;
    bool PressizeTesting = false;
};
OverlayOptions g_Options;

} // namespace

void NodePhysicsController::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    if (m_Node == nullptr || device == nullptr)
        return;
    OverlayOptions& o = g_Options;
    device->AddBoolModifier("DrawEllipsoid", &o.DrawEllipsoid);
    device->AddBoolModifier("DrawTriangles", &o.DrawTriangles);
    device->AddBoolModifier("DrawCylinder", &o.DrawCylinder);
    device->AddBoolModifier("DrawBBox", &o.DrawBBox);
    device->AddBoolModifier("PressizeTesting", &o.PressizeTesting);
    device->AddFloatModifier("ExTestSphereRadius", &m_ExTestSphereRadius, 0.0f, kMaxExTestRadius);

    const Vector3 position = GetNodePosition();
    if (o.DrawEllipsoid)
    {
        const float largest = std::max({m_Extents.x, m_Extents.y, m_Extents.z});
        if (largest > 0.0f)
        {
            Matrix4 world = Matrix4::IDENTITY;
            world.m[0][0] = m_Extents.x / largest;
            world.m[1][1] = m_Extents.y / largest;
            world.m[2][2] = m_Extents.z / largest;
            world.SetTranslationPart(position + m_ShapeOffset + m_CenterOffset);
            DebugDraw::SphereTransformed(world, kGreen, largest);
        }
    }
    // Only a change of the switch made through the overlay reaches the controller: switching the
    // overlay on leaves the player's precise testing as it is.
    if (o.PressizeTesting != m_OverlayPressizeSeen)
    {
        m_OverlayPressizeSeen = o.PressizeTesting;
        m_Flags = o.PressizeTesting ? (m_Flags | NodePhysicsFlags::PressizeTesting)
                                    : (m_Flags & ~NodePhysicsFlags::PressizeTesting);
    }
    if ((m_Flags & NodePhysicsFlags::PressizeTesting) != 0 && m_ExTestSphereRadius > 0.0f && o.DrawEllipsoid)
        DebugDraw::Sphere(position + Vector3(0.0f, m_ExTestSphereOffset, 0.0f), kRed, m_ExTestSphereRadius);

    const Vector3 at = position + Vector3(0.0f, kTextHeight, 0.0f);
    const float where[3] = {at.x, at.y, at.z};
    char text[64];
    std::snprintf(text, sizeof(text), "dynamic block time: %2.3f", double(m_StuckTime));
    device->AddMessage("NodePhysicsController", text, where, kWhite);
    const struct
    {
        uint32_t flag;
        const char* word;
    } words[] = {
        {NodePhysicsFlags::SimulateDisabled, "SimulateDisabled"},
        {NodePhysicsFlags::StandingGround, "StandingGround"},
        {NodePhysicsFlags::WasStandingGround, "WasStandingGround"},
        {NodePhysicsFlags::ChangeDynamicPosition, "ChangeDynamicPosition"},
        {NodePhysicsFlags::DisabledDynamicCollider, "DisabledDynamicCollider"},
    };
    for (const auto& w : words)
        if (m_Flags & w.flag)
            device->AddMessage("NodePhysicsController", w.word, where, kWhite);

    DebugDraw::Sphere(m_DynamicPosition, kBlue, kMarkerRadius);
    Vector3 unshifted;
    DebugDraw::Sphere(GetUnshiftedPosition(unshifted), kRed, kMarkerRadius);
    if (o.DrawCylinder)
    {
        CollisionObject object;
        Matrix4 scratch;
        GetDynamicCollisionObject(object, scratch);
        if (g_CylinderOps.Draw != nullptr)
            g_CylinderOps.Draw(&object, kGreen);
    }
}

} // namespace Vesk
