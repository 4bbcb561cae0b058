// The scripted-motion controller: its construction and shaping, the control of its script, the
// velocities of each step, the contact check and integration, the published pose and the
// notifications, and its saved state.
#include "TerrainWorld/NodePhysicsScriptController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Animation/AnimationTrack.h"
#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeBodyPhysicsControllerInternal.h"
#include "TerrainWorld/TWorldOcean.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"

namespace Vesk
{

namespace
{

// Moves a body by a script of curves, callbacks, constant or periodic velocities and ocean waves.
// A step turns the script into velocities in PreStep, tests them against the gathered contacts and
// integrates the motion in BuildContacts, then publishes the pose and sends pending notifications
// in Step. The order matters, since each stage reads what the one before it left in the members.
// Start, Stop and Pause do not call the listener; what they flag is sent by a later Step. The
// script and listener are replaced under one spin lock, while a step's velocities and pose are
// published under another.
GlobalObjectWrapper<TDebugOutput<NodePhysicsScriptController>, 1>
    g_ScriptControllerOutput("ph_draw_node_physics_script_controller", false);

constexpr float kEpsilon = 1e-6f;
constexpr float kTwoPi = 6.2831855f;

// A vector of length 1e-6 or less comes back unchanged, not as a unit vector, so callers must cope
// with a near-zero result.
Vector3 NormalizedOr(const Vector3& v)
{
    const float length = v.GetLength();
    return length > kEpsilon ? v / length : v;
}

// Hamilton products of (x, y, z, w) quaternions.
Quaternion Multiply(const Quaternion& a, const Quaternion& b)
{
    const Vector3 av(a.x, a.y, a.z), bv(b.x, b.y, b.z);
    const Vector3 v = bv * a.w + av * b.w + av.Cross(bv);
    return Quaternion(v.x, v.y, v.z, a.w * b.w - av.Dot(bv));
}

Quaternion Inverse(const Quaternion& q)
{
    float n = q.Dot(q);
    if (!(n > 0.0f))
        n = 1.0f;
    return Quaternion(-q.x / n, -q.y / n, -q.z / n, q.w / n);
}

// A zero or NaN length gives the identity, so a broken orientation turns into no rotation rather
// than spreading.
Quaternion Normalized(const Quaternion& q)
{
    const float n = std::sqrt(q.Dot(q));
    if (!(n > 0.0f))
        return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    return Quaternion(q.x / n, q.y / n, q.z / n, q.w / n);
}

Matrix4 MatrixOf(const Quaternion& q, const Vector3& position)
{
    Matrix4 m;
    q.ToMatrix(m);
    m.SetTranslationPart(position);
    return m;
}

Vector3 Rotate(const Quaternion& q, const Vector3& v)
{
    return MatrixOf(q, Vector3(0.0f, 0.0f, 0.0f)).TransformVector(v);
}

void* Alloc(uint32_t size)
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    return manager != nullptr ? manager->AllocMemory(size) : nullptr;
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------------

NodePhysicsScriptController::NodePhysicsScriptController()
{
    m_ScriptFlags = STATE_COLLIDE;
    m_Material = &m_MaterialRecord;
    if (TDebugOutput<NodePhysicsScriptController>* output = g_ScriptControllerOutput)
        output->Add(this);
}

NodePhysicsScriptController::~NodePhysicsScriptController()
{
    if (TDebugOutput<NodePhysicsScriptController>* output = g_ScriptControllerOutput)
        output->Remove(this);
    // Only geometry made by Initialize is released here; an object given through SetCollision
    // remains its owner's.
    if (m_Collision != nullptr && (m_ScriptFlags & STATE_OWN_GEOMETRY) != 0)
        ReleaseGeometry();
    ReleaseCurves();
    void* ocean = m_OceanData;
    FreeBlock(ocean);
    void* offset = m_PathOffset;
    FreeBlock(offset);
    void* contacts = m_Contacts;
    FreeBlock(contacts);
}

void NodePhysicsScriptController::FreeBlock(void*& block)
{
    if (block == nullptr)
        return;
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        manager->FreeMemory(block);
    block = nullptr;
}

bool NodePhysicsScriptController::InitializeBody(PhysicsMaterialParams* material, CollisionGeom* geometry,
                                                 PhysicsTemplateParams* physicsTemplate,
                                                 const TPhysicsManager::ShapeParams& shape, const Matrix4& world)
{
    // All state bits are reset except geometry ownership, which Initialize has set just before;
    // losing it here would leave that geometry unreleased.
    m_ScriptFlags = STATE_COLLIDE | (m_ScriptFlags & STATE_OWN_GEOMETRY);
    // A registered record is used as it is; any other is copied.
    if (material != nullptr && material->Owner != nullptr)
        m_Material = material;
    else
    {
        if (material != nullptr)
            m_MaterialRecord = *material;
        m_Material = &m_MaterialRecord;
        m_ScriptFlags |= STATE_OWN_MATERIAL;
    }
    if (physicsTemplate != nullptr && physicsTemplate->Owner != nullptr)
        m_Template = physicsTemplate;
    else if (physicsTemplate != nullptr)
    {
        m_TemplateRecord = *physicsTemplate;
        m_Template = &m_TemplateRecord;
        m_ScriptFlags |= STATE_OWN_TEMPLATE;
    }
    if (geometry != nullptr)
    {
        // The shape's sizes as the body controller gives them.
        if (!AssignShapeParameters(geometry, m_ShapeKind, shape))
        {
            LogWarning("WARNING: Scripted physics refused: the geometry does not fit shape %u", m_ShapeKind);
            return false;
        }
        // Where the shape's centre lies from the centre of mass. Offsets up to 0.1 (squared 0.01)
        // are not flagged; (0, 0.2, 0) gives 0.04 and sets the flag.
        m_GeomOffset = shape.Center - shape.CenterOfMass;
        if (m_GeomOffset.GetSquaredLength() > 0.01f)
            m_CollisionFlags |= COLLISION_ADD_OFFSET;
        m_CollisionObject = CollisionObject{geometry, &m_CollisionTransform, nullptr, nullptr};
        m_Collision = &m_CollisionObject;
        SetCollisionTransform(world);
    }
    m_Pose = world;
    m_Position = world.GetTranslation();
    m_Orientation.SetFromMatrix(world);
    m_Orientation = Normalized(m_Orientation);
    return true;
}

bool NodePhysicsScriptController::Initialize(PhysicsMaterialParams* material, int32_t shapeId,
                                             PhysicsTemplateParams* physicsTemplate, float scale, INode* node,
                                             const float* shapeBox)
{
    VESK_ASSERT_TEXT(node != nullptr, "node != NULL");
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr || node == nullptr || material == nullptr || shapeId < 0 ||
        uint32_t(shapeId) >= uint32_t(PHYSICS_NUM_SHAPES))
    {
        LogWarning("WARNING: Scripted physics refused: no manager, node, material or shape");
        return false;
    }
    TPhysicsManager::ShapeParams shape{};
    Box3 box{};
    if (shapeBox != nullptr)
        box = Box3{Vector3(shapeBox[0], shapeBox[1], shapeBox[2]), Vector3(shapeBox[3], shapeBox[4], shapeBox[5])};
    if (!manager->BuildShapeParams(*material, uint32_t(shapeId), scale, node, shape, shapeBox != nullptr ? &box : nullptr))
        return false;
    CollisionGeom* geom = manager->CreateComplexGeom(uint32_t(shapeId), true);
    if (geom == nullptr)
        return false;
    m_OwnGeom = geom;
    // Set before InitializeBody, which carries this bit over. If InitializeBody fails, the
    // geometry is released and the bit cleared, so the destructor does not release it a second
    // time.
    m_ScriptFlags |= STATE_OWN_GEOMETRY;
    m_ShapeKind = uint32_t(shapeId);
    SetNode(node);
    if (!InitializeBody(material, geom, physicsTemplate, shape, node->GetWorldMatrix()))
    {
        ReleaseGeometry();
        m_Collision = nullptr;
        m_ScriptFlags &= ~uint32_t(STATE_OWN_GEOMETRY);
        return false;
    }
    return true;
}

// Passing the current object changes nothing. Geometry this controller made is released first; the
// new object is borrowed, and its Transform points into this controller, so it must not be queried
// after the controller is gone.
void NodePhysicsScriptController::SetCollision(CollisionObject* collision)
{
    if (collision == m_Collision)
        return;
    if (m_Collision != nullptr && (m_ScriptFlags & STATE_OWN_GEOMETRY) != 0)
    {
        ReleaseGeometry();
        m_ScriptFlags &= ~uint32_t(STATE_OWN_GEOMETRY);
    }
    m_Collision = collision;
    if (collision == nullptr)
        return;
    VESK_ASSERT_TEXT(collision->Geom != nullptr, "m_Collision->Geom != NULL");
    collision->Transform = &m_CollisionTransform;
    collision->InvTransform = nullptr;
    collision->Body = nullptr;
}

void NodePhysicsScriptController::SetAutoSleep(bool on)
{
    m_ScriptFlags = on ? (m_ScriptFlags | STATE_AUTO_SLEEP) : (m_ScriptFlags & ~uint32_t(STATE_AUTO_SLEEP));
}

void NodePhysicsScriptController::SetCollide(bool on)
{
    m_ScriptFlags = on ? (m_ScriptFlags | STATE_COLLIDE) : (m_ScriptFlags & ~uint32_t(STATE_COLLIDE));
}

// ---- Control -------------------------------------------------------------------------------------

void NodePhysicsScriptController::ReleaseCurves()
{
    if ((m_Script.Flags & MoveScript::F_USE_POSITION_CURVE) != 0 && m_Script.PositionCurve != nullptr)
        m_Script.PositionCurve->Release();
    if ((m_Script.Flags & MoveScript::F_USE_ROTATION_CURVE) != 0 && m_Script.RotationCurve != nullptr)
        m_Script.RotationCurve->Release();
    // Clearing the bits makes a second call release nothing; the pointers stay, and only count
    // while their bit is set.
    m_Script.Flags &= ~uint32_t(MoveScript::F_USE_POSITION_CURVE | MoveScript::F_USE_ROTATION_CURVE);
}

// Replaces the whole script: the old curves are released, the new ones referenced, and the pivot,
// axis, wave heights and path offset are measured against the body's stored pose. That pose must
// be current beforehand, which is why Start reads the node's matrix first.
void NodePhysicsScriptController::SetScript(const MoveScript& script)
{
    ScopedSpinLock lock(&m_ScriptLock);
    ReleaseCurves();
    m_Script = script;
    if ((m_Script.Flags & MoveScript::F_USE_POSITION_CURVE) != 0 && m_Script.PositionCurve != nullptr)
    {
        if (m_Script.PositionCurve->GetTrackType() != ANIMTRACK_TYPE_POINT3)
        {
            LogWarning("WARNING: Scripted physics: the position curve is not a point track; it is not used");
            // The bit stays set while the pointer is null, so the motion code tests both before it
            // uses a curve.
            m_Script.PositionCurve = nullptr;
        }
        else
            m_Script.PositionCurve->AddRef();
    }
    if ((m_Script.Flags & MoveScript::F_USE_ROTATION_CURVE) != 0 && m_Script.RotationCurve != nullptr)
    {
        if (m_Script.RotationCurve->GetTrackType() != ANIMTRACK_TYPE_QUAT)
        {
            LogWarning("WARNING: Scripted physics: the rotation curve is not a rotation track; it is not used");
            m_Script.RotationCurve = nullptr;
        }
        else
            m_Script.RotationCurve->AddRef();
    }
    // Pivot and axis in the body's frame as it is now.
    Matrix4 inverse;
    // The script gives pivot and axis in world space. In the body's frame they let BuildContacts
    // find where the body has carried them. An unrotated body at (5,0,0) with a pivot at (7,0,0)
    // gets a local pivot of (2,0,0).
    m_Pose.GetInverseRigid(inverse);
    if ((m_Script.Flags & MoveScript::F_USE_PIVOT) != 0)
        m_LocalPivot = inverse.TransformPoint(m_Script.Pivot);
    if ((m_Script.Flags & MoveScript::F_USE_AXIS) != 0)
        m_LocalAxis = inverse.TransformVector(m_Script.Axis);
    if ((m_Script.Flags & MoveScript::F_USE_OCEAN) != 0 && m_OceanData == nullptr)
    {
        // The reference heights of the body and its sample points, captured once: the body
        // keeps them above the waves.
        m_OceanData = static_cast<float*>(Alloc(9 * sizeof(float)));
        if (m_OceanData != nullptr)
        {
            std::memset(m_OceanData, 0, 9 * sizeof(float));
            m_OceanData[0] = m_Position.y;
            if (m_Collision != nullptr && m_Collision->Geom != nullptr && m_Collision->Geom->Ops != nullptr)
            {
                Vector3 points[8];
                const int32_t n = m_Collision->Geom->Ops->GetPoints(m_Collision, points, 8);
                for (int32_t i = 0; i < n && i < 8; ++i)
                    m_OceanData[1 + i] = points[i].y;
            }
        }
    }
    // A block that exists already, such as one from LoadState, is not measured again: the body may
    // be midway along the path by then, and a new offset would shift the path.
    if ((m_Script.Flags & (MoveScript::F_RELATIVE_POSITION | MoveScript::F_RELATIVE_ROTATION)) != 0 &&
        m_PathOffset == nullptr)
    {
        m_PathOffset = static_cast<float*>(Alloc(7 * sizeof(float)));
        if (m_PathOffset != nullptr)
            ComputePathOffset();
    }
}

void NodePhysicsScriptController::SetNotification(IPhysicsNotification* notification)
{
    ScopedSpinLock lock(&m_ScriptLock);
    m_Notification = notification;
}

void NodePhysicsScriptController::Start(const MoveScript* script)
{
    // The script's pivot, axis and path offset are taken against the node's present pose.
    if (m_Node != nullptr)
    {
        ScopedSpinLock lock(&m_VelocityLock);
        m_Pose = m_Node->GetWorldMatrix();
        m_Position = m_Pose.GetTranslation();
        m_Orientation.SetFromMatrix(m_Pose);
        m_Orientation = Normalized(m_Orientation);
    }
    if (script != nullptr)
        SetScript(*script);
    else
    {
        ScopedSpinLock lock(&m_ScriptLock);
        ReleaseCurves();
        m_Script = MoveScript{};
    }
    // Taken only now because SetScript takes the same lock itself.
    ScopedSpinLock lock(&m_ScriptLock);
    m_ScriptFlags &= ~uint32_t(STATE_BLOCKED);
    m_ScriptFlags |= STATE_STARTED | NOTIFY_STARTED;
    m_RunTime = 0.0f;
    // A script time that LoadState restored survives one Start; the bit is then cleared, so the
    // next Start begins at 0.
    if ((m_ScriptFlags & STATE_TIME_RESTORED) == 0)
        m_ScriptTime = 0.0f;
    m_ScriptFlags &= ~uint32_t(STATE_TIME_RESTORED);
    VESK_ASSERT_TEXT(m_Node != nullptr, "m_Node != NULL");
    if (m_Node != nullptr)
    {
        m_Pose = m_Node->GetWorldMatrix();
        m_Position = m_Pose.GetTranslation();
        m_Orientation.SetFromMatrix(m_Pose);
        m_Orientation = Normalized(m_Orientation);
    }
    m_LinearVelocity = m_AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
    m_IdleTime = 0.0f;
}

void NodePhysicsScriptController::Stop()
{
    ScopedSpinLock lock(&m_ScriptLock);
    m_ScriptFlags &= ~uint32_t(STATE_STARTED);
    m_ScriptFlags |= NOTIFY_STOPPED;
    m_LinearVelocity = m_AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
}

void NodePhysicsScriptController::Pause()
{
    ScopedSpinLock lock(&m_ScriptLock);
    m_ScriptFlags |= STATE_PAUSED;
    m_LinearVelocity = m_AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
}

void NodePhysicsScriptController::Resume()
{
    ScopedSpinLock lock(&m_ScriptLock);
    m_ScriptFlags &= ~uint32_t(STATE_PAUSED);
    m_LinearVelocity = m_AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
    m_IdleTime = 0.0f;
}

void NodePhysicsScriptController::Enable(bool on)
{
    const uint32_t state = m_ScriptFlags;
    if (on)
    {
        if ((state & STATE_STARTED) == 0)
        {
            // A copy is needed: SetScript releases the curves of m_Script, which clears their
            // bits, before it assigns the new script. Passing m_Script itself would lose the
            // curves.
            const MoveScript script = m_Script;
            Start(&script);
        }
        else if ((state & STATE_PAUSED) != 0)
            Resume();
    }
    else if ((state & STATE_STARTED) != 0 && (state & STATE_PAUSED) == 0)
        Pause();
}

bool NodePhysicsScriptController::IsDisabled() const
{
    const uint32_t state = m_ScriptFlags;
    return (state & STATE_STARTED) == 0 || ((state & STATE_PAUSED) != 0 && (state & NOTIFY_STOPPED) == 0);
}

void NodePhysicsScriptController::ForgetNode(INode* node)
{
    if (m_Node == node)
        m_Node = nullptr;
    RemoveTouchingObject(node);
}

Vector3& NodePhysicsScriptController::GetLinearVelocity(Vector3& out) const
{
    out = m_LinearVelocity;
    return out;
}

Vector3& NodePhysicsScriptController::GetAngularVelocity(Vector3& out) const
{
    out = m_AngularVelocity;
    return out;
}

Vector3& NodePhysicsScriptController::GetPointVelocity(const Vector3& point, Vector3& out) const
{
    Vector3 v, w, at;
    {
        ScopedSpinLock lock(&m_VelocityLock);
        v = m_LinearVelocity;
        w = m_AngularVelocity;
        at = m_Pose.GetTranslation();
    }
    // Velocity at a point is v + w x r. With v = 0, w = (0,2,0) and the point 1 unit along x, the
    // result is (0,0,-2).
    out = v + w.Cross(point - at);
    return out;
}

// ---- Curves and the path frame -------------------------------------------------------------------

Quaternion NodePhysicsScriptController::CurveRotation(float t) const
{
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    m_Script.RotationCurve->EvaluateQuat(t, q);
    return Normalized(q);
}

// Builds an orientation from the position curve at t: row 0 runs along the path, row 1 points to
// its upper side, row 2 completes the frame. Five samples 0.1 apart feed the derivatives. The
// caller makes sure that the curve is there.
Quaternion NodePhysicsScriptController::PathFrame(float t, bool banked) const
{
    const AnimationTrack* curve = m_Script.PositionCurve;
    const float end = curve->GetEndTime();
    Vector3 p[5];
    for (int32_t i = 0; i < 5; ++i)
        curve->EvaluateVector3(t + 0.1f * float(i - 2), p[i]);
    // Samples before the start or past the end are mirrored through the middle one, which
    // continues the path in a straight line. With p[2] = 10 and p[4] = 14 on one axis, p[0]
    // becomes 6.
    if (t - 0.2f < 0.0f)
        p[0] = p[2] * 2.0f - p[4];
    if (t - 0.1f < 0.0f)
        p[1] = p[2] * 2.0f - p[3];
    if (t + 0.1f > end)
        p[3] = p[2] * 2.0f - p[1];
    if (t + 0.2f > end)
        p[4] = p[2] * 2.0f - p[0];
    // A weighted mean of the slopes at t - 0.1, t and t + 0.1 with weights 1, 2 and 1. On a path
    // moving 3 per second p[3] - p[1] is 0.6, so the sum is 6 + 3 + 3 and the result 3.
    Vector3 tangent = ((p[3] - p[1]) * 10.0f + (p[4] - p[2]) * 5.0f + (p[2] - p[0]) * 5.0f) / 4.0f;
    tangent = NormalizedOr(tangent);
    const float k = 99.99999f;
    // The second derivative with the same weights; k is 1 over the squared spacing of 0.1.
    Vector3 curvature = ((p[3] - p[2] * 2.0f + p[1]) * (2.0f * k) + (p[4] - p[3] * 2.0f + p[2]) * k +
                         (p[2] - p[1] * 2.0f + p[0]) * k) /
                        4.0f;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    // Curvature is turned round when it would make the side vector point down; whichever way the
    // path bends, the dot product of side and up is not negative.
    if (tangent.Cross(up).Dot(curvature) > 0.0f)
        curvature = -curvature;
    Vector3 side = tangent.Cross(curvature);
    // The unbanked side is the part of up that stands across the tangent. Banking falls back to it
    // where the path is nearly straight, since the curvature then gives no usable direction.
    if (!banked || side.GetLength() <= 0.1f)
        side = tangent.Cross(up).Cross(tangent);
    else
        side = NormalizedOr(side);
    const Vector3 u = tangent.Cross(side);
    Matrix4 m = Matrix4::IDENTITY;
    m.SetRow(0, tangent);
    m.SetRow(1, side);
    m.SetRow(2, u);
    Quaternion q;
    q.SetFromMatrix(m);
    return Normalized(q);
}

void NodePhysicsScriptController::ComputePathOffset()
{
    std::memset(m_PathOffset, 0, 7 * sizeof(float));
    const bool positionCurve =
        (m_Script.Flags & MoveScript::F_USE_POSITION_CURVE) != 0 && m_Script.PositionCurve != nullptr;
    if ((m_Script.Flags & MoveScript::F_RELATIVE_POSITION) != 0 && positionCurve)
    {
        Vector3 start(0.0f, 0.0f, 0.0f);
        m_Script.PositionCurve->EvaluateVector3(0.0f, start);
        const Vector3 offset = m_Position - start;
        m_PathOffset[0] = offset.x;
        m_PathOffset[1] = offset.y;
        m_PathOffset[2] = offset.z;
    }
    if ((m_Script.Flags & MoveScript::F_RELATIVE_ROTATION) != 0)
    {
        // With no curve or alignment to compare with, c0 is the body's own orientation and the
        // offset comes out as the identity. The order of the cases matches ComputeVelocities,
        // where a rotation curve wins over alignment and plain alignment over banked.
        Quaternion c0 = m_Orientation;
        if ((m_Script.Flags & MoveScript::F_USE_ROTATION_CURVE) != 0 && m_Script.RotationCurve != nullptr)
            c0 = CurveRotation(0.0f);
        else if (positionCurve && (m_Script.Flags & MoveScript::F_ALIGN_TO_PATH) != 0)
            c0 = PathFrame(0.0f, false);
        else if (positionCurve && (m_Script.Flags & MoveScript::F_ALIGN_TO_PATH_BANKED) != 0)
            c0 = PathFrame(0.0f, true);
        // Solves c0 * r = orientation, so that applying r to the path's rotation at the start
        // gives back the body's present one.
        const Quaternion r = Multiply(Inverse(c0), m_Orientation);
        m_PathOffset[3] = r.x;
        m_PathOffset[4] = r.y;
        m_PathOffset[5] = r.z;
        m_PathOffset[6] = r.w;
    }
}

// ---- The step --------------------------------------------------------------------------------------

Vector3 NodePhysicsScriptController::FloatOnWaves(const OceanParams& ocean, float time, Vector3& v) const
{
    // The body rises and sinks with the surface under its origin, holding the height it had above
    // it when the script was set.
    const float d = m_OceanData[0] + ocean.GetWaterHeight(m_Position, time) - m_Position.y;
    // With a stored height of 10, a wave of 0.5 and the body at 10.2, d is 0.3. A gain of 255
    // makes that 1.5 units per second; the clamp allows 10 either way.
    v.y += Clamp(float(m_Script.OceanLinearGain) * 5.0f / 255.0f * d, -10.0f, 10.0f);
    if (m_Collision == nullptr || m_Collision->Geom == nullptr || m_Collision->Geom->Ops == nullptr)
        return Vector3(0.0f, 0.0f, 0.0f);
    // Each sample point that the waves lift more than the origin pushes up at its place (one
    // they lift less pulls down): the turn of those pushes tilts the body with the surface.
    Vector3 points[8];
    const int32_t n = std::min(m_Collision->Geom->Ops->GetPoints(m_Collision, points, 8), 8);
    Vector3 torque(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < n; ++i)
    {
        const Vector3& p = points[i];
        const float e = m_OceanData[1 + i] + ocean.GetWaterHeight(p, time) - p.y - d;
        const float f = Clamp(float(m_Script.OceanAngularGain) / 255.0f * e, -10.0f, 10.0f);
        // The cross product of the arm from body to point with a force (0, f, 0). It has no y
        // part, so waves tilt the body but do not turn it about the vertical. A point 2 units
        // along x pushed by f = 3 gives (0, 0, 6).
        torque += Vector3(f * (m_Position.z - p.z), 0.0f, -f * (m_Position.x - p.x));
    }
    Vector3 s = torque * 0.005f;
    const float length = s.GetLength();
    if (length > 0.5f)
        s *= 0.5f / length;
    return s;
}

// Collects the script's sources into one linear and one angular velocity. Curves and callbacks
// first settle a target pose, which becomes the speed that reaches it in dt. Velocity callbacks
// may replace that, waves and constant or periodic velocities are added, and axis and pivot
// constrain the sum last; constrained earlier, it could be broken by a later addition.
void NodePhysicsScriptController::ComputeVelocities(float dt)
{
    const MoveScript& s = m_Script;
    const MoveScriptTime time{m_ScriptTime, m_RunTime, dt};
    Vector3 target = m_Position;
    Quaternion rotation = m_Orientation;
    Vector3 v(0.0f, 0.0f, 0.0f), w(0.0f, 0.0f, 0.0f);
    const bool positionCurve = (s.Flags & MoveScript::F_USE_POSITION_CURVE) != 0 && s.PositionCurve != nullptr;
    if (positionCurve)
    {
        // The target is taken at the end of this step. With an end time of 4, script time 3.9 and
        // dt 0.2, a looping curve is read at 0.1.
        float t = m_ScriptTime + dt;
        const float end = s.PositionCurve->GetEndTime();
        if ((s.Flags & MoveScript::F_LOOP_POSITION_CURVE) != 0 && end > 0.0f)
            t = std::fmod(t, end);
        s.PositionCurve->EvaluateVector3(t, target);
        if ((s.Flags & MoveScript::F_ALIGN_TO_PATH_BANKED) != 0)
            rotation = PathFrame(t, true);
        if ((s.Flags & MoveScript::F_ALIGN_TO_PATH) != 0)
            rotation = PathFrame(t, false);
    }
    if ((s.Flags & MoveScript::F_USE_ROTATION_CURVE) != 0 && s.RotationCurve != nullptr)
    {
        float t = m_ScriptTime + dt;
        const float end = s.RotationCurve->GetEndTime();
        if ((s.Flags & MoveScript::F_LOOP_ROTATION_CURVE) != 0 && end > 0.0f)
            t = std::fmod(t, end);
        rotation = CurveRotation(t);
    }
    // The callbacks are the game's: a script that names none, or mixes them with what they
    // replace, is refused with a warning rather than called.
    const uint32_t linearConflicts = MoveScript::F_USE_POSITION_CURVE | MoveScript::F_USE_OCEAN |
                                     MoveScript::F_USE_LINEAR_PERIOD;
    const uint32_t angularConflicts = MoveScript::F_USE_ROTATION_CURVE | MoveScript::F_USE_OCEAN |
                                      MoveScript::F_USE_ANGULAR_PERIOD;
    auto usable = [&](MoveScriptCallback callback, uint32_t conflicts, const char* what) {
        if (callback != nullptr && (s.Flags & conflicts) == 0)
            return true;
        LogWarning("WARNING: Scripted physics: the %s callback is missing or conflicts with the script", what);
        return false;
    };
    if ((s.Flags & MoveScript::F_USE_POSITION_CALLBACK) != 0 &&
        usable(s.LinearCallback, linearConflicts | MoveScript::F_USE_LINEAR_VELOCITY_CALLBACK, "position"))
    {
        float p[3] = {target.x, target.y, target.z};
        s.LinearCallback(s.UserData, &time, p);
        target = Vector3(p[0], p[1], p[2]);
    }
    if ((s.Flags & MoveScript::F_USE_ROTATION_CALLBACK) != 0 &&
        usable(s.AngularCallback, angularConflicts | MoveScript::F_USE_ANGULAR_VELOCITY_CALLBACK, "rotation"))
    {
        // The callback fills three angles that start at zero, not at the present rotation.
        float e[3] = {0.0f, 0.0f, 0.0f};
        s.AngularCallback(s.UserData, &time, e);
        Matrix4 m;
        m.SetRotation(e[0], e[1], e[2]);
        rotation.SetFromMatrix(m);
        rotation = Normalized(rotation);
    }
    const Vector3 current = m_Pose.GetTranslation();
    if ((target - m_Position).GetSquaredLength() > kEpsilon)
    {
        Vector3 goal = target;
        if (m_PathOffset != nullptr)
            goal += Vector3(m_PathOffset[0], m_PathOffset[1], m_PathOffset[2]);
        // The goal is to be reached in one step: 2 units in 0.02 s is 100 per second. Above 500
        // (squared 250000) the direction is kept and the length cut, and a dt near zero gives no
        // speed instead of a division by zero.
        Vector3 u = dt > kEpsilon ? (goal - current) / dt : Vector3(0.0f, 0.0f, 0.0f);
        if (u.GetSquaredLength() > 250000.0f)
            u = NormalizedOr(u) * 500.0f;
        v += u;
    }
    const Quaternion dq(rotation.x - m_Orientation.x, rotation.y - m_Orientation.y, rotation.z - m_Orientation.z,
                        rotation.w - m_Orientation.w);
    if (dq.Dot(dq) > kEpsilon && m_PathOffset != nullptr)
    {
        const Quaternion offset(m_PathOffset[3], m_PathOffset[4], m_PathOffset[5], m_PathOffset[6]);
        const Quaternion d = Multiply(Multiply(rotation, offset), Inverse(m_Orientation));
        // d is the turn still missing, and its vector part is axis * sin(angle / 2), so twice that
        // over dt is close to the angular velocity for small angles: 0.1 rad in 0.05 s gives about
        // 2 per second.
        Vector3 u = dt > kEpsilon ? Vector3(d.x, d.y, d.z) * (2.0f / dt) : Vector3(0.0f, 0.0f, 0.0f);
        // Turning from a rotation target is capped at 200 radians per second.
        if (u.GetSquaredLength() > 40000.0f)
            u = NormalizedOr(u) * 200.0f;
        w += u;
    }
    if ((s.Flags & MoveScript::F_USE_LINEAR_VELOCITY_CALLBACK) != 0 &&
        usable(s.LinearCallback, linearConflicts | MoveScript::F_USE_POSITION_CALLBACK, "linear velocity"))
    {
        // The callback sees the velocity that the target gave, and its answer replaces it. A
        // constant script velocity is still added afterwards.
        float p[3] = {v.x, v.y, v.z};
        s.LinearCallback(s.UserData, &time, p);
        v = Vector3(p[0], p[1], p[2]);
    }
    if ((s.Flags & MoveScript::F_USE_ANGULAR_VELOCITY_CALLBACK) != 0 &&
        usable(s.AngularCallback, angularConflicts | MoveScript::F_USE_ROTATION_CALLBACK, "angular velocity"))
    {
        float p[3] = {w.x, w.y, w.z};
        s.AngularCallback(s.UserData, &time, p);
        w = Vector3(p[0], p[1], p[2]);
    }
    if ((s.Flags & MoveScript::F_USE_OCEAN) != 0 && m_OceanData != nullptr && m_Node != nullptr)
        if (const auto* world = dynamic_cast<const TerrainWorld*>(m_Node->GetWorld()))
            w += FloatOnWaves(world->GetOcean(), world->GetWorldTime(), v);
    if ((s.Flags & MoveScript::F_USE_LINEAR_VELOCITY) != 0)
    {
        if ((s.Flags & MoveScript::F_USE_LINEAR_PERIOD) != 0)
        {
            // A sine over script time swings the body back and forth: with a period of 4 the full
            // velocity comes at time 1, none at 2 and the reverse at 3. A period next to zero is
            // refused, as it would divide by zero.
            if (!positionCurve && s.LinearPeriod > kEpsilon)
                v += s.LinearVelocity * std::sin(kTwoPi * m_ScriptTime / s.LinearPeriod);
            else
                LogWarning("WARNING: Scripted physics: a linear period of %g is refused", double(s.LinearPeriod));
        }
        else
            v += s.LinearVelocity;
    }
    if ((s.Flags & MoveScript::F_USE_ANGULAR_VELOCITY) != 0)
    {
        if ((s.Flags & MoveScript::F_USE_ANGULAR_PERIOD) != 0)
        {
            if ((s.Flags & MoveScript::F_USE_ROTATION_CURVE) == 0 && s.AngularPeriod > kEpsilon)
                w += s.AngularVelocity * std::sin(kTwoPi * m_ScriptTime / s.AngularPeriod);
            else
                LogWarning("WARNING: Scripted physics: an angular period of %g is refused", double(s.AngularPeriod));
        }
        else
            w += s.AngularVelocity;
    }
    if ((s.Flags & MoveScript::F_USE_AXIS) != 0)
    {
        const Vector3 a = s.Axis;
        // Keeps just the part of w along the axis, which this product gives for an axis of unit
        // length.
        if ((s.Flags & MoveScript::F_USE_PIVOT) == 0)
            w = a * a.Dot(w);
        else
        {
            const Vector3 r = s.Pivot - current;
            const Vector3 rp = r - a * a.Dot(r);
            const Vector3 n = NormalizedOr(rp);
            const Vector3 wa = a * a.Dot(w);
            const Vector3 vp = v - n * n.Dot(v);
            // rp x wa is the speed of the body's origin circling the axis through the pivot. With
            // the pivot 2 units along x and 3 radians per second about y it is (0,0,6).
            v = vp + rp.Cross(wa);
            w = wa + r.Cross(vp);
        }
    }
    // Both values change under one lock, so GetPointVelocity does not mix a new linear with an old
    // angular velocity.
    ScopedSpinLock lock(&m_VelocityLock);
    m_LinearVelocity = v;
    m_AngularVelocity = w;
}

void NodePhysicsScriptController::PreStep(float dt)
{
    if (!IsDisabled())
        ComputeVelocities(dt);
    const MoveScript& s = m_Script;
    // A curve that does not loop ends the script once script time has reached its end. The test
    // follows ComputeVelocities, and Stop zeroes the velocities just found, so BuildContacts does
    // not move the body past the end.
    if ((s.Flags & MoveScript::F_USE_POSITION_CURVE) != 0 && s.PositionCurve != nullptr &&
        (s.Flags & MoveScript::F_LOOP_POSITION_CURVE) == 0 && !(s.PositionCurve->GetEndTime() > m_ScriptTime))
        Stop();
}

// Tests the contacts against this step's velocities and then either holds the body or moves it.
// Contacts have to be added and velocities computed beforehand; the published pose changes only in
// Step.
void NodePhysicsScriptController::BuildContacts(float dt)
{
    uint32_t state;
    {
        ScopedSpinLock lock(&m_ScriptLock);
        state = m_ScriptFlags;
    }
    if ((state & STATE_STARTED) == 0 || (state & STATE_PAUSED) != 0 || dt < kEpsilon)
        return;
    const bool wasBlocked = (state & STATE_BLOCKED) != 0;
    bool blocked = false;
    for (int32_t i = 0; i < m_NumContacts && !blocked; ++i)
    {
        const Vector3 r = m_Contacts[i].Position - m_Position;
        const Vector3 u = m_LinearVelocity + m_AngularVelocity.Cross(r);
        // A contact blocks when the body's speed at that place runs against the normal: normal
        // (0,1,0) with a speed of (0,-1,0) gives -1. Sliding along the surface or leaving it gives
        // 0 or more and lets the body go on.
        blocked = m_Contacts[i].Normal.Dot(u) < -kEpsilon;
    }
    {
        ScopedSpinLock lock(&m_ScriptLock);
        // The flags are read again under the lock, so bits that another call has set since the
        // first read are kept. Locked and unlocked are raised only on a change, not on each step
        // spent blocked.
        uint32_t flags = m_ScriptFlags & ~uint32_t(STATE_BLOCKED);
        if (blocked)
            flags |= STATE_BLOCKED | (wasBlocked ? 0u : uint32_t(NOTIFY_LOCKED));
        else if (wasBlocked)
            flags |= NOTIFY_UNLOCKED;
        m_ScriptFlags = flags;
    }
    if (blocked)
    {
        ScopedSpinLock lock(&m_VelocityLock);
        m_LinearVelocity = m_AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
    }
    else
    {
        m_Position += m_LinearVelocity * dt;
        // The orientation's rate of change is half of (w, 0) times the orientation. Such a step
        // lengthens the quaternion a little, hence the normalizing.
        const Quaternion spin(m_AngularVelocity.x, m_AngularVelocity.y, m_AngularVelocity.z, 0.0f);
        const Quaternion dq = Multiply(spin, m_Orientation);
        const float h = dt * 0.5f;
        m_Orientation = Normalized(Quaternion(m_Orientation.x + h * dq.x, m_Orientation.y + h * dq.y,
                                              m_Orientation.z + h * dq.z, m_Orientation.w + h * dq.w));
        // A pivot holds one point in place, so the position is derived from it and replaces the
        // integrated one. With the pivot at (7,0,0), a local pivot of (2,0,0) and no rotation, the
        // body stands at (5,0,0).
        const uint32_t f = m_Script.Flags;
        if ((f & MoveScript::F_USE_PIVOT) != 0 && (f & MoveScript::F_USE_AXIS) != 0)
        {
            const Quaternion before = m_Orientation;
            const Vector3 a = NormalizedOr(Rotate(before, m_LocalAxis));
            // The cross product has the sine of the axis's drift as its length and the line to
            // turn back about as its direction. Capping the sine at 1 keeps rounding from handing
            // asin a value it cannot take.
            const Vector3 c = NormalizedOr(m_Script.Axis).Cross(a);
            const float sine = std::fmin(c.GetLength(), 1.0f);
            if (sine > kEpsilon)
            {
                Quaternion back;
                back.SetAxisAngle(-std::asin(sine), NormalizedOr(c));
                m_Orientation = Normalized(Multiply(back, m_Orientation));
            }
            m_Position = m_Script.Pivot - Rotate(before, m_LocalPivot);
        }
        else if ((f & MoveScript::F_USE_PIVOT) != 0)
            m_Position = m_Script.Pivot - Rotate(m_Orientation, m_LocalPivot);
        // Script time moves only while the body does, so a blocked body takes up its path where it
        // was held; run time below counts blocked steps too.
        m_ScriptTime += dt;
    }
    m_RunTime += dt;
}

void NodePhysicsScriptController::Step(float dt)
{
    const Matrix4 m = MatrixOf(m_Orientation, m_Position);
    {
        ScopedSpinLock lock(&m_VelocityLock);
        m_Pose = m;
    }
    if (m_Collision != nullptr)
        SetCollisionTransform(m);
    // Leaving before the bits are taken keeps them pending until there is a listener and a real
    // step.
    if (dt < kEpsilon || m_Notification == nullptr)
        return;
    uint32_t pending;
    {
        ScopedSpinLock lock(&m_ScriptLock);
        pending = m_ScriptFlags & (NOTIFY_STARTED | NOTIFY_LOCKED | NOTIFY_UNLOCKED | NOTIFY_STOPPED);
        // Taken and cleared together, so a bit is sent once and one raised meanwhile waits for the
        // next step. The calls come after the lock is let go, because a listener may call Stop or
        // Pause, which take it.
        m_ScriptFlags &= ~pending;
    }
    if ((pending & NOTIFY_STARTED) != 0)
        m_Notification->OnPhysicsStarted(m_Node, 0);
    if ((pending & NOTIFY_LOCKED) != 0)
        m_Notification->OnPhysicsLocked(m_Node, 0);
    if ((pending & NOTIFY_UNLOCKED) != 0)
        m_Notification->OnPhysicsUnlocked(m_Node, 0);
    if ((pending & NOTIFY_STOPPED) != 0)
        m_Notification->OnPhysicsStopped(m_Node, 0);
}

void NodePhysicsScriptController::NotifyContact(INode* other, float strength)
{
    IPhysicsNotification* listener;
    {
        ScopedSpinLock lock(&m_ScriptLock);
        listener = m_Notification;
    }
    if (listener != nullptr)
        listener->OnPhysicsContactWith(m_Node, other, strength);
}

bool NodePhysicsScriptController::TestIdle(float dt)
{
    if ((m_ScriptFlags & STATE_AUTO_SLEEP) == 0)
        return false;
    // Seen steps restart the count. Unseen ones add up, and the limit is strict: at dt = 0.5 the
    // fourth gives 2.0 and is not idle yet, the fifth is.
    if ((m_ScriptFlags & STATE_SEEN) != 0)
        m_IdleTime = 0.0f;
    else
        m_IdleTime += dt;
    return m_IdleTime > 2.0f;
}

void NodePhysicsScriptController::GetSweptBox(float dt, Box3& out)
{
    // Without a geometry the unit box stands about the body: one about the world's origin would
    // gather the objects near the origin instead of those near the body.
    Box3 box{Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f)};
    box.min += m_Position;
    box.max += m_Position;
    if (m_Collision != nullptr && m_Collision->Geom != nullptr && m_Collision->Geom->Ops != nullptr)
    {
        ScopedSpinLock lock(&m_CollisionLock);
        m_Collision->Geom->Ops->GetBounds(m_Collision, &box);
        box.min -= Vector3(1.0f, 1.0f, 1.0f);
        box.max += Vector3(1.0f, 1.0f, 1.0f);
    }
    // The box is stretched by the velocities as they stand at this call, so those of the coming
    // step have to be computed before it.
    box = SweepBoxByMotion(box, m_AngularVelocity, m_LinearVelocity, dt);
    out = box;
}

void NodePhysicsScriptController::AddContact(const Vector3& position, const Vector3& normal)
{
    if (m_NumContacts >= MAX_CONTACTS)
        return;
    if (m_NumContacts == m_NumAllocatedContacts)
    {
        // Storage grows by four at a time. When the allocation fails the new contact is lost and
        // the old ones stay, because the old block is freed only after the copy.
        const int32_t newSize = m_NumAllocatedContacts + 4;
        auto* storage = static_cast<Contact*>(Alloc(uint32_t(newSize) * sizeof(Contact)));
        if (storage == nullptr)
            return;
        if (m_Contacts != nullptr)
        {
            std::memcpy(storage, m_Contacts, size_t(m_NumContacts) * sizeof(Contact));
            void* old = m_Contacts;
            FreeBlock(old);
        }
        m_Contacts = storage;
        m_NumAllocatedContacts = newSize;
    }
    m_Contacts[m_NumContacts++] = Contact{position, normal};
}

// ---- Saved state -----------------------------------------------------------------------------------

int32_t NodePhysicsScriptController::GetStateSize() const
{
    // Four bytes of part bits, nine floats of wave heights, then seven floats of path offset and
    // the script time: at most 4 + 36 + 32 = 72. The buffer given to SaveState has to be this
    // large.
    int32_t size = 4;
    if ((m_Script.Flags & MoveScript::F_USE_OCEAN) != 0)
        size += 36;
    if ((m_Script.Flags & MoveScript::F_USE_POSITION_CURVE) != 0)
        size += 32;
    return size;
}

bool NodePhysicsScriptController::SaveState(void* buffer)
{
    if (buffer == nullptr)
        return false;
    // Unwritten bytes of the buffer go into saves too: they are zero.
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, size_t(GetStateSize()));
    uint32_t bits = 0;
    // Parts are packed without gaps: if a block is absent, the next part moves up and the end of
    // the buffer stays zero. The bits at the front tell LoadState which parts are there.
    size_t at = 4;
    if ((m_Script.Flags & MoveScript::F_USE_OCEAN) != 0 && m_OceanData != nullptr)
    {
        bits |= 1;
        std::memcpy(out + at, m_OceanData, 36);
        at += 36;
    }
    if ((m_Script.Flags & MoveScript::F_USE_POSITION_CURVE) != 0 && m_PathOffset != nullptr)
    {
        bits |= 2;
        std::memcpy(out + at, m_PathOffset, 28);
        at += 28;
    }
    if ((m_Script.Flags & MoveScript::F_USE_POSITION_CURVE) != 0)
    {
        bits |= 4;
        std::memcpy(out + at, &m_ScriptTime, 4);
    }
    std::memcpy(out, &bits, 4);
    return true;
}

bool NodePhysicsScriptController::LoadState(const void* state, uint32_t size)
{
    const auto* in = static_cast<const uint8_t*>(state);
    auto refuse = [&](const char* why) {
        LogWarning("WARNING: Scripted physics: a saved state of %u bytes is refused: %s", size, why);
        return false;
    };
    if (in == nullptr || size < 4)
        return refuse("it is too short");
    uint32_t bits;
    std::memcpy(&bits, in, 4);
    if ((bits & ~7u) != 0)
        return refuse("unknown parts");
    const uint32_t needed = 4 + ((bits & 1) != 0 ? 36u : 0u) + ((bits & 2) != 0 ? 28u : 0u) + ((bits & 4) != 0 ? 4u : 0u);
    if (needed > size)
        return refuse("its parts run past its end");
    // The parts are made of floats, so the check walks four bytes at a time. It and the tests
    // above come before the first write, so a refused state leaves the controller as it was.
    for (uint32_t at = 4; at < needed; at += 4)
    {
        float f;
        std::memcpy(&f, in + at, 4);
        if (!std::isfinite(f))
            return refuse("it holds a value that is not a number");
    }
    uint32_t at = 4;
    if ((bits & 1) != 0)
    {
        if (m_OceanData == nullptr)
            m_OceanData = static_cast<float*>(Alloc(36));
        if (m_OceanData != nullptr)
            std::memcpy(m_OceanData, in + at, 36);
        // Advanced even when the allocation failed, so that the next part is read from its own
        // place.
        at += 36;
    }
    if ((bits & 2) != 0)
    {
        if (m_PathOffset == nullptr)
            m_PathOffset = static_cast<float*>(Alloc(28));
        if (m_PathOffset != nullptr)
            std::memcpy(m_PathOffset, in + at, 28);
        at += 28;
    }
    if ((bits & 4) != 0)
    {
        std::memcpy(&m_ScriptTime, in + at, 4);
        // Tells the next Start to keep this time instead of beginning at 0.
        m_ScriptFlags |= STATE_TIME_RESTORED;
    }
    return true;
}

// ---- The overlay ---------------------------------------------------------------------------------

void NodePhysicsScriptController::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    if (device == nullptr)
        return;
    if (m_Collision != nullptr && m_Collision->Geom != nullptr && m_Collision->Geom->Ops != nullptr)
        m_Collision->Geom->Ops->Draw(m_Collision, 0xFF00FF00u);
    // The geometry is drawn in any state; the text is for a running script only.
    if (IsDisabled())
        return;
    const float at[3] = {m_Position.x, m_Position.y, m_Position.z};
    char text[96];
    std::snprintf(text, sizeof(text), "time: %2.3f", double(m_ScriptTime));
    device->AddMessage("ScriptPhC", text, 0xFFFFFFFFu, at);
    if ((m_ScriptFlags & STATE_BLOCKED) != 0)
        device->AddMessage("ScriptPhC", "blocked", 0xFFFFFFFFu, at);
}

} // namespace Vesk
