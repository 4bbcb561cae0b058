// The stand-in rigid-body controller: the body sits at the shape's centre of mass, the node
// follows it, and the collision geometry is the manager's for the shape kind, sized from the
// shape parameters.
#include "TerrainWorld/StandInBodyController.h"

#include <cmath>

#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldModelsPhysicsInit.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"
#include "World/INode.h"

namespace Vesk
{

namespace
{

constexpr float kSweptBoxSkin = 0.05f;

// Sizes the manager's geometry of a shape kind from the shape parameters; false when the
// geometry is not of the class the shape needs.
bool SizeGeometry(CollisionGeom* geom, uint32_t kind, const TPhysicsManager::ShapeParams& shape)
{
    switch (kind)
    {
    case PHYSICS_SHAPE_BOX:
        if (geom->ClassID != COLOBJ_CLASSID_BOX)
            return false;
        static_cast<CollisionGeomBox*>(geom)->Size = shape.Size;
        return true;
    case PHYSICS_SHAPE_SPHERE:
        if (geom->ClassID != COLOBJ_CLASSID_SPHERE)
            return false;
        static_cast<CollisionGeomSphere*>(geom)->Radius = shape.Size.x;
        return true;
    case PHYSICS_SHAPE_CAPSULE_X:
    case PHYSICS_SHAPE_CAPSULE_Y:
    case PHYSICS_SHAPE_CAPSULE_Z:
    {
        if (geom->ClassID != COLOBJ_CLASSID_CYLINDER)
            return false;
        auto* c = static_cast<CollisionGeomCylinder*>(geom);
        c->Length = shape.Size.x;
        c->Radius = shape.Size.y;
        c->Axis = shape.Axis;
        return true;
    }
    default:
    {
        // Two parts about the centre of mass: the first (a box, or the cylinder's capsule) and the
        // second box.
        if (geom->ClassID != COLOBJ_CLASSID_COMPLEX)
            return false;
        auto* compound = static_cast<CollisionGeomComplex*>(geom);
        if (compound->Count != 2)
            return false;
        CollisionGeom* first = compound->Geoms[0];
        if (first->ClassID == COLOBJ_CLASSID_CYLINDER)
        {
            auto* c = static_cast<CollisionGeomCylinder*>(first);
            c->Length = shape.Size.x;
            c->Radius = shape.Size.y;
            c->Axis = 1;
        }
        else if (first->ClassID == COLOBJ_CLASSID_BOX)
            static_cast<CollisionGeomBox*>(first)->Size = shape.Size;
        if (compound->Geoms[1]->ClassID == COLOBJ_CLASSID_BOX)
            static_cast<CollisionGeomBox*>(compound->Geoms[1])->Size = shape.Size2;
        compound->Offsets[0] = shape.Offset1 - shape.CenterOfMass;
        compound->Offsets[1] = shape.Offset2 - shape.CenterOfMass;
        return true;
    }
    }
}

// v times the rotation part of m (row vectors).
Vector3 Rotate(const Vector3& v, const Matrix4& m)
{
    return m.TransformVector(v);
}

} // namespace

StandInBodyController::StandInBodyController()
{
    m_Body.SetOwner(this);
    m_CollisionObject.Transform = &m_CollisionTransform;
    m_CollisionObject.Body = &m_Body;
}

StandInBodyController::~StandInBodyController()
{
    if (m_Body.GetWorld() != nullptr)
        m_Body.RemoveFromWorld();
    ReleaseCollision();
}

bool StandInBodyController::Initialize(PhysicsMaterialParams* material, uint32_t shapeKind,
                                       PhysicsTemplateParams* physicsTemplate, float mass, INode* node)
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr || material == nullptr || node == nullptr)
    {
        LogWarning("WARNING: Body physics refused: no %s", manager == nullptr ? "physics manager"
                                                           : material == nullptr ? "material"
                                                                                 : "node");
        return false;
    }
    if (!manager->BuildShapeParams(*material, shapeKind, 1.0f, node, m_Shape, nullptr))
        return false;
    CollisionGeom* geom = manager->CreateComplexGeom(shapeKind, true);
    if (geom == nullptr || !SizeGeometry(geom, shapeKind, m_Shape))
    {
        if (geom != nullptr)
            manager->QueueReleaseGeom(geom);
        LogWarning("WARNING: Body physics refused: no collision geometry for shape %u", shapeKind);
        return false;
    }
    ReleaseCollision();
    m_Geom = geom;
    m_ShapeKind = shapeKind;
    m_CollisionObject.Geom = geom;
    m_Collision = &m_CollisionObject;
    m_Material = material;
    m_Template = physicsTemplate;
    SetNode(node);

    m_MassValue = mass > 0.0f ? mass : m_Shape.Mass;
    if (!(m_MassValue > 0.0f))
        m_MassValue = 1.0f;
    physics::Mass m;
    const float k = m_MassValue;
    m.SetParameters(k, 0.0f, 0.0f, 0.0f, k * m_Shape.Inertia.x, k * m_Shape.Inertia.y, k * m_Shape.Inertia.z,
                    k * m_Shape.InertiaProducts.z, k * m_Shape.InertiaProducts.y, k * m_Shape.InertiaProducts.x);
    if (!m_Body.SetMass(m))
    {
        // A degenerate inertia: a solid box of the shape's bounds instead.
        const Vector3 size = m_Shape.Bounds.max - m_Shape.Bounds.min;
        m.SetBoxTotal(m_MassValue, std::fmax(size.x, 0.01f), std::fmax(size.y, 0.01f), std::fmax(size.z, 0.01f));
        m_Body.SetMass(m);
    }

    // The body at the centre of mass, turned as the node.
    m_MassCenter = m_Shape.CenterOfMass;
    Matrix4 pose = node->GetWorldMatrix();
    for (int32_t r = 0; r < 3; ++r)
    {
        Vector3 row = pose.GetRow(r);
        const float length = row.GetLength();
        pose.SetRow(r, length > 1e-6f ? row / length : Vector3(r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f,
                                                               r == 2 ? 1.0f : 0.0f));
    }
    pose.SetTranslationPart(node->GetWorldPosition() + Rotate(m_MassCenter, pose));
    m_Body.SetTransform(pose);
    m_BodyPose = pose;
    m_Pose = node->GetWorldMatrix();
    SyncCollision();
    return true;
}

void StandInBodyController::SyncCollision()
{
    m_Body.GetTransform(m_CollisionTransform);
}

Vector3& StandInBodyController::GetLinearVelocity(Vector3& out) const
{
    out = m_Body.GetLinearVel();
    return out;
}

Vector3& StandInBodyController::GetAngularVelocity(Vector3& out) const
{
    out = m_Body.GetAngularVel();
    return out;
}

Vector3& StandInBodyController::GetPointVelocity(const Vector3& point, Vector3& out) const
{
    m_Body.GetPointVel(point, out);
    return out;
}

void StandInBodyController::Enable(bool on)
{
    if (on)
    {
        m_Body.Enable();
        Wake();
    }
    else
        m_Body.Disable();
}

bool StandInBodyController::IsDisabled() const
{
    return !m_Body.IsEnabled();
}

void StandInBodyController::SetLinearVelocity(const Vector3& v)
{
    m_Body.Enable();
    m_Body.SetLinearVel(v);
}

void StandInBodyController::SetAngularVelocity(const Vector3& v)
{
    m_Body.Enable();
    m_Body.SetAngularVel(v);
}

void StandInBodyController::AddForce(const Vector3& force)
{
    m_Body.Enable();
    m_Body.AddForce(force);
}

void StandInBodyController::AddTorque(const Vector3& torque)
{
    m_Body.Enable();
    m_Body.AddTorque(torque);
}

void StandInBodyController::ApplyImpulse(const Vector3& impulse, const Vector3& point)
{
    // A force over one main-world step gives the impulse.
    const float rate = ph_fps.GetFloat() > 0.0f ? ph_fps.GetFloat() : 80.0f;
    m_Body.Enable();
    m_Body.AddForceAtPos(impulse * rate, point);
}

void StandInBodyController::ApplyExplosion(const Vector3& centre, float radius, float force)
{
    const Vector3 d = m_Body.GetPosition() - centre;
    const float distance = d.GetLength();
    if (distance > radius || !(radius > 0.0f))
        return;
    const Vector3 u = distance > 1e-6f ? d / distance : d;
    AddForce(u * (force * std::sqrt((radius - distance) / radius)));
}

void StandInBodyController::EnterPhysicsWorld(physics::World* world)
{
    if (world != nullptr && m_Body.GetWorld() == nullptr)
        m_Body.AddToWorld(world);
}

void StandInBodyController::LeavePhysicsWorld(physics::World* world)
{
    (void)world;
    if (m_Body.GetWorld() != nullptr)
        m_Body.RemoveFromWorld();
}

void StandInBodyController::ForgetNode(INode* node)
{
    if (m_Node == node)
        m_Node = nullptr;
}

void StandInBodyController::ReleaseCollision()
{
    if (m_Geom != nullptr)
    {
        if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
            manager->QueueReleaseGeom(m_Geom);
        m_Geom = nullptr;
    }
    m_CollisionObject.Geom = nullptr;
    m_Collision = nullptr;
}

// ---- The pass ----------------------------------------------------------------------------------

void StandInBodyController::UpdateRest(float h)
{
    if (m_Body.IsAtRest(h))
    {
        m_BodyFlags |= BODY_ASLEEP;
        // A body at rest leaves the simulation until something wakes it.
        m_Body.Disable();
    }
    else
        m_BodyFlags &= ~uint32_t(BODY_ASLEEP);
}

void StandInBodyController::GetSweptBox(float h, Box3& out)
{
    // The shape's bounds about the centre of mass, turned with the body, then stretched along
    // the distance the body may cover in h.
    Matrix4 pose;
    m_Body.GetTransform(pose);
    const Vector3 half = (m_Shape.Bounds.max - m_Shape.Bounds.min) * 0.5f;
    const Vector3 centreOffset = (m_Shape.Bounds.max + m_Shape.Bounds.min) * 0.5f - m_MassCenter;
    const Vector3 centre = pose.GetTranslation() + Rotate(centreOffset, pose);
    Vector3 extent(0.0f, 0.0f, 0.0f);
    for (int32_t c = 0; c < 3; ++c)
        extent[c] = std::fabs(pose.m[0][c]) * half.x + std::fabs(pose.m[1][c]) * half.y + std::fabs(pose.m[2][c]) * half.z;
    // A skin, so that a body resting on a face keeps that face among its candidates.
    const Vector3 skin(kSweptBoxSkin, kSweptBoxSkin, kSweptBoxSkin);
    out.min = centre - extent - skin;
    out.max = centre + extent + skin;
    const Vector3 move = m_Body.GetLinearVel() * h;
    for (int32_t c = 0; c < 3; ++c)
    {
        if (move[c] < 0.0f)
            out.min[c] += move[c];
        else
            out.max[c] += move[c];
    }
}

void StandInBodyController::RecordPose()
{
    m_Body.GetTransform(m_BodyPose);
    m_CollisionTransform = m_BodyPose;
}

void StandInBodyController::PushFromContact(const Vector3& velocity, const Vector3& position, const Vector3& normal,
                                            float mass, bool flag)
{
    (void)normal;
    (void)flag;
    // The pusher's velocity is given to the point, weighted by the push factor of its mass; a
    // pusher without a mass (scripted motion) pushes fully.
    const float factor = mass > 0.0f ? PushFactor(mass, m_MassValue) : 1.0f;
    if (factor <= 0.0f)
        return;
    Vector3 own;
    m_Body.GetPointVel(position, own);
    const Vector3 change = (velocity - own) * factor;
    if (change.GetSquaredLength() > 1e-8f)
        ApplyImpulse(change * m_MassValue, position);
}

void StandInBodyController::AddContactHistory(const Vector3& position, const Vector3& normal, float otherMass)
{
    (void)position;
    (void)normal;
    (void)otherMass;
    ++m_NumContacts;
}

void StandInBodyController::PreStep(float time)
{
    (void)time;
    m_NumContacts = 0;
    SyncCollision();
}

void StandInBodyController::Step(float time)
{
    (void)time;
    // The node's pose: the body's, moved back from the centre of mass to the node's origin.
    m_Pose = m_BodyPose;
    m_Pose.SetTranslationPart(m_BodyPose.GetTranslation() - Rotate(m_MassCenter, m_BodyPose));
    m_CollisionTransform = m_BodyPose;
}

void StandInBodyController::BuildContacts(float time)
{
    // The stand-in keeps no sweep contacts or impacts of its own.
    (void)time;
}

// ---- World models ----------------------------------------------------------------------------------

bool CreateWorldModelBody(TWorldModel& model, TPhysicsManager& manager)
{
    TerrainWorld* world = model.m_TWorld;
    if (world == nullptr || model.m_World != world)
        return false;
    BodyPhysicsInit init;
    if (model.m_PhysicsInit != nullptr && !ParseBodyPhysicsInit(model.m_PhysicsInit, model.m_PhysicsInitSize, init))
        return false;
    auto* body = static_cast<StandInBodyController*>(manager.CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, true));
    if (body == nullptr)
        return false;
    const uint32_t shape = model.m_PhysicsShape < PHYSICS_NUM_SHAPES ? uint32_t(model.m_PhysicsShape) : uint32_t(PHYSICS_SHAPE_BOX);
    if (!body->Initialize(manager.GetMaterial(model.m_PhysicsMaterial), shape,
                          manager.GetTemplate(model.m_PhysicsTemplate), model.m_PhysicsMass, &model))
    {
        manager.DisposeController_Impl(body);
        return false;
    }
    // The record's joint, springs and mode come with the full body controller: not yet.
    model.m_PhysicsCtrl = body;
    world->SetNodeController_Impl(0, &model, body, nullptr);
    if ((init.flags & 0x4) != 0)
        body->Enable(false);
    return true;
}

void ReleaseWorldModelBody(TWorldModel& model)
{
    INodeController* controller = model.m_PhysicsCtrl;
    if (controller == nullptr)
        return;
    model.m_PhysicsCtrl = nullptr;
    if (model.m_TWorld != nullptr && model.m_World == model.m_TWorld)
        model.m_TWorld->SetNodeController_Impl(0, &model, nullptr, controller);
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        manager->QueueReleaseController(static_cast<INodePhysicsController*>(controller));
}

} // namespace Vesk
