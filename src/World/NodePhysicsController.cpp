// The std physics controller: its state, accessors, triggers, shift, push and collider.
#include "World/NodePhysicsController.h"

#include <cmath>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"

namespace Vesk
{

using F = NodePhysicsFlags;

NodePhysicsController::NodePhysicsController()
{
    // Both collision objects hold pointers to this object's own cylinder and transform. Changes to
    // size or position therefore reach Collide without refreshing them, but a memberwise copy of
    // the controller would still point at the source's members.
    m_ClassID = CLASS_ID;
    InitCollisionGeom(&m_Cylinder);
    m_Cylinder.Radius = 4.0f;
    m_Cylinder.Length = 20.0f;
    m_Cylinder.Axis = 1;
    m_DynamicCollisionObject = {&m_Cylinder, &m_DynamicTransform, nullptr, nullptr};
    m_CollisionObject2 = m_DynamicCollisionObject;
    if (TDebugOutput<NodePhysicsController>* output = GetNodePhysicsControllerOutput())
        output->Add(this);
}

NodePhysicsController::~NodePhysicsController()
{
    if (TDebugOutput<NodePhysicsController>* output = GetNodePhysicsControllerOutput())
        output->Remove(this);
}

// A null node only detaches: the last position and rotation stay, and GetNodePosition falls back
// to that position.
void NodePhysicsController::SetNode(INode* node)
{
    m_Node = node;
    if (node != nullptr)
        SetTransform(node->GetWorldMatrix());
}

void NodePhysicsController::SetTransform(const Matrix4& m)
{
    m_NewPosition = m.GetTranslation();
    m_NewRotation.SetFromMatrix(m);
    // Must follow both assignments, since it builds the collider's transform from the new position
    // and rotation.
    UpdateDynamicTransform();
    m_Flags |= F::TriggersDirty;
}

void NodePhysicsController::SetPosition(const Vector3& position)
{
    m_NewPosition = position;
    UpdateDynamicTransform();
    m_Flags |= F::TriggersDirty;
}

int32_t NodePhysicsController::Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts)
{
    if ((m_Flags & F::DisabledDynamicCollider) || other == nullptr)
        return 0;
    // Passes the other's body first and null for this side, as the controller has no body.
    return Vesk::Collide(other, &m_CollisionObject2, maximum, contacts, other->Body, nullptr);
}

bool NodePhysicsController::ActivatePhysics()
{
    m_Flags &= ~F::SimulateDisabled;
    return true;
}

// ---- Triggers ----

int32_t NodePhysicsController::ClearTriggers()
{
    // Only the count ends the list; old pointers stay in the array and must not be read past it.
    m_NumTriggers = 0;
    m_TriggerSum = 0;
    return 0;
}

bool NodePhysicsController::AddTrigger(IAreaTrigger* trigger)
{
    VESK_ASSERT_TEXT(trigger != nullptr, "trigger");
    if (trigger == nullptr)
        return false;
    // Duplicates are not looked for: a trigger added twice takes two of the eight places and
    // counts twice in the sum.
    if (m_NumTriggers >= MAX_TRIGGERS)
    {
        VESK_ASSERT_TEXT(false, "0");
        return false;
    }
    m_Triggers[m_NumTriggers++] = trigger;
    // The sum does not depend on order, and unsigned wrap-around lets RemoveTrigger subtract
    // exactly what was added here.
    m_TriggerSum += reinterpret_cast<uintptr_t>(trigger);
    return true;
}

int32_t NodePhysicsController::RemoveTrigger(int32_t index)
{
    VESK_ASSERT_TEXT(index >= 0 && index < m_NumTriggers, "index >= 0 && index < m_NumTriggers");
    VESK_ASSERT_TEXT(m_NumTriggers > 0, "m_NumTriggers>0");
    if (index < 0 || index >= m_NumTriggers)
        return 0;
    m_TriggerSum -= reinterpret_cast<uintptr_t>(m_Triggers[index]);
    // With four entries and index 1, two stand behind; they move down to 1 and 2, keeping entry
    // order. A loop that removes while walking forward must look at the same index again.
    const int32_t behind = m_NumTriggers - 1 - index;
    for (int32_t i = index; i < m_NumTriggers - 1; ++i)
        m_Triggers[i] = m_Triggers[i + 1];
    --m_NumTriggers;
    return behind;
}

// ---- Ground, shift and dynamic position ----

void NodePhysicsController::SetWasStandingGround(bool on)
{
    m_Flags = on ? (m_Flags | F::WasStandingGround) : (m_Flags & ~F::WasStandingGround);
}

void NodePhysicsController::ChangeDynamicPosition(const Vector3& delta)
{
    // The squared test drops horizontal moves shorter than 0.001, so a purely vertical delta does
    // nothing and does not wake the controller.
    if (delta.x * delta.x + delta.z * delta.z < 1e-6f)
        return;
    // m_Shift is read but not changed, so a second call in the same frame replaces the first
    // target instead of adding to it. With m_Shift 3 along x, delta 4 and limit 5, the sum 7 is
    // cut to 5 and the target lies 2 beyond the node.
    Vector3 shift = delta + m_Shift;
    const float limit = ph_vs_max.GetFloat();
    const float length = shift.GetLength();
    if (length > limit && length > 0.0f)
        shift = shift * (limit / length);
    Vector3 unshifted;
    GetUnshiftedPosition(unshifted);
    m_DynamicPosition = unshifted + shift;
    m_Flags &= ~F::SimulateDisabled;
    m_Flags |= F::ChangeDynamicPosition;
}

Vector3 NodePhysicsController::GetNodePosition() const
{
    // The node's own position wins over m_NewPosition, so boxes and shifts do not see SetPosition
    // until the node itself has moved.
    return m_Node != nullptr ? m_Node->GetWorldPosition() : m_NewPosition;
}

Box3& NodePhysicsController::GetShapeBox(Box3& out) const
{
    Vector3 half = m_Extents;
    // While a size waits, the box covers both: extents (2, 9, 2) with pending (3, 6, 3) give (3,
    // 9, 3).
    if (m_Flags & F::PendingShape)
    {
        half.x = std::fmax(half.x, m_PendingExtents.x);
        half.y = std::fmax(half.y, m_PendingExtents.y);
        half.z = std::fmax(half.z, m_PendingExtents.z);
    }
    if (m_Flags & F::PressizeTesting)
        half = half + Vector3(0.15f, 0.15f, 0.15f);
    const Vector3 centre = GetNodePosition() + m_ShapeOffset + m_CenterOffset;
    out.min = centre - half;
    out.max = centre + half;
    return out;
}

Box3& NodePhysicsController::GetBoundingBox(Box3& out) const
{
    GetShapeBox(out);
    const float move[3] = {m_Motion.x, m_Motion.y, m_Motion.z};
    float* mins[3] = {&out.min.x, &out.min.y, &out.min.z};
    float* maxs[3] = {&out.max.x, &out.max.y, &out.max.z};
    // Only the side facing the motion grows: an axis from -1 to 1 becomes -1 to 4 for motion 3,
    // and -4 to 1 for motion -3.
    for (int i = 0; i < 3; ++i)
    {
        *mins[i] = std::fmin(*mins[i], *mins[i] + move[i]);
        *maxs[i] = std::fmax(*maxs[i], *maxs[i] + move[i]);
    }
    return out;
}

void NodePhysicsController::ResetShift()
{
    m_Shift = Vector3(0.0f, 0.0f, 0.0f);
    m_DynamicPosition = GetNodePosition();
    m_Flags &= ~(F::Shifted | F::ChangeDynamicPosition);
}

Vector3 NodePhysicsController::SyncDynamicPosition()
{
    // Unlike ResetShift, this keeps m_Shift and the Shifted flag.
    m_DynamicPosition = GetNodePosition();
    m_Flags &= ~F::ChangeDynamicPosition;
    return m_DynamicPosition;
}

Vector3& NodePhysicsController::GetUnshiftedPosition(Vector3& out) const
{
    out = GetNodePosition() - m_Shift;
    return out;
}

void NodePhysicsController::SetShift(const Vector3& shift)
{
    // Horizontal shifts under 0.1 count as none, and their vertical part goes too: (0.05, 2, 0) is
    // stored as zero.
    if (shift.x * shift.x + shift.z * shift.z < 0.01f)
    {
        m_Shift = Vector3(0.0f, 0.0f, 0.0f);
        m_Flags &= ~F::Shifted;
        return;
    }
    m_Shift = shift;
    m_Flags |= F::Shifted;
}

void NodePhysicsController::AddCarryVelocity(const Vector3& v)
{
    // Taking the larger magnitude instead of adding keeps several contacts with one moving body
    // from multiplying its speed.
    if (std::fabs(v.x) > std::fabs(m_CarryVelocity.x))
        m_CarryVelocity.x = v.x;
    if (v.y >= 0.0f && std::fabs(v.y) > std::fabs(m_CarryVelocity.y))
        m_CarryVelocity.y = v.y;
    if (std::fabs(v.z) > std::fabs(m_CarryVelocity.z))
        m_CarryVelocity.z = v.z;
}

bool NodePhysicsController::IsShiftBeyondLimit() const
{
    const float limit = ph_vs_max.GetFloat();
    // The margin of 1 on the squares lets a shift cut to the limit still pass despite rounding;
    // for limit 5 the test holds from a length of about 4.9.
    return m_Shift.GetSquaredLength() > limit * limit - 1.0f;
}

// ---- Push ----

void NodePhysicsController::StartPush(const Vector3& velocity, float duration)
{
    m_ImpulseVelocity = velocity;
    m_ImpulseDuration = duration;
    m_ImpulseElapsed = 0.0f;
    m_Flags |= F::Impulse;
}

Vector3& NodePhysicsController::GetPushOffset(Vector3& out, float dt)
{
    // Each call advances the push, so call it once per step. Velocity 10, duration 1 and dt 0.25
    // give 1.875, 1.25, 0.625 and then 0, which ends the push.
    m_ImpulseElapsed += dt;
    const float d = m_ImpulseDuration;
    if (d != 0.0f)
    {
        if (m_ImpulseElapsed > d)
            m_ImpulseElapsed = d;
        const float k = 1.0f - m_ImpulseElapsed / d;
        if (k < 0.0001f)
        {
            m_Flags &= ~F::Impulse;
            out = Vector3(0.0f, 0.0f, 0.0f);
            return out;
        }
        out = m_ImpulseVelocity * (k * dt);
        return out;
    }
    // With zero duration the push runs at full speed until its velocity is set to zero.
    out = m_ImpulseVelocity * dt;
    if (m_ImpulseVelocity.x == 0.0f && m_ImpulseVelocity.y == 0.0f && m_ImpulseVelocity.z == 0.0f)
        m_Flags &= ~F::Impulse;
    return out;
}

// ---- Collider and shape ----

void NodePhysicsController::GetDynamicCollisionObject(CollisionObject& out, Matrix4& scratch) const
{
    VESK_ASSERT_TEXT(m_DynamicCollisionObject.Transform != nullptr, "m_DynamicCollisionObject.Transform != NULL");
    // The result points into the caller's scratch matrix, which must outlive it.
    scratch = m_DynamicTransform;
    scratch.SetTranslationPart(scratch.GetTranslation() + m_DynamicOffset);
    out.Geom = const_cast<CollisionGeomCylinder*>(&m_Cylinder);
    out.Transform = &scratch;
    out.InvTransform = nullptr;
    out.Body = m_DynamicCollisionObject.Body;
}

void NodePhysicsController::UpdateDynamicTransform()
{
    Matrix4 r;
    m_NewRotation.ToMatrix(r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_DynamicTransform.m[i][j] = r.m[i][j];
    m_DynamicTransform.m[0][3] = m_DynamicTransform.m[1][3] = m_DynamicTransform.m[2][3] = 0.0f;
    m_DynamicTransform.m[3][3] = 1.0f;
    // The offsets are added unrotated. The lift matches the 2.16 in ApplyPendingSize: for
    // extents.y 10 the length is 21.6, and raising the centre by 0.8 puts an upright cylinder's
    // bottom at -10, level with the box.
    m_DynamicTransform.SetTranslationPart(m_NewPosition + m_ShapeOffset + m_CenterOffset +
                                          Vector3(0.0f, 0.08f * m_Extents.y, 0.0f));
}

void NodePhysicsController::SetSize(const Vector3& extents, float radius, const Vector3* centre, bool applyNow)
{
    m_PendingExtents = extents;
    m_PendingRadius = radius;
    // Without a centre, the offset from the last SetSize that gave one is used again.
    if (centre != nullptr)
        m_PendingOffset = *centre;
    m_Flags |= F::PendingShape;
    if (applyNow)
        ApplyPendingSize();
}

void NodePhysicsController::ApplyPendingSize()
{
    if (!(m_Flags & F::PendingShape))
        return;
    m_Extents = m_PendingExtents;
    m_ShapeOffset = m_PendingOffset;
    m_Cylinder.Radius = m_PendingRadius;
    m_Cylinder.Length = m_PendingExtents.y * 2.16f;
    m_Flags &= ~F::PendingShape;
}

void NodePhysicsController::ClearBlockers(INode** nodes, int32_t count)
{
    (void)nodes;
    (void)count;
    m_NumTouched = 0;
}

void NodePhysicsController::AddBlocker(INode* node)
{
    // A fifth distinct node is dropped silently; a node already listed is not added twice.
    if (m_NumTouched >= MAX_TOUCHED)
        return;
    for (int32_t i = 0; i < m_NumTouched; ++i)
        if (m_Touched[i] == node)
            return;
    m_Touched[m_NumTouched++] = node;
}

} // namespace Vesk
