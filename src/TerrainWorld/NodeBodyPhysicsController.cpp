// The rigid-body controller: construction, shaping from a node, the game's operations (which
// mostly record requests for the pre-step pass), the physics world and the collision part.
#include "TerrainWorld/NodeBodyPhysicsController.h"

#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeBodyPhysicsControllerInternal.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldModelsPhysicsInit.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"

namespace Vesk
{

using namespace BodyRecords;

namespace
{

// Shapes one physics body from a node, a material and a shape kind, then takes the game's orders
// for it. Two poses run side by side: m_Transform and the solver's body sit at the mass centre,
// while m_Pose is the node's own matrix, so m_MassCenter is added whenever a node position comes
// in. Setters store a value and raise a bit in m_Requests, and ApplyRequests and
// ApplyEnableRequests carry it to the body later. Shaping writes to the body directly and clears
// the requests. FLAG_OWN_GEOMETRY decides whether the collision geometry is given back on release.
GlobalObjectWrapper<TDebugOutput<NodeBodyPhysicsController>, 1>
    g_BodyControllerOutput("ph_draw_node_body_physics_controller", false);

// The unit rows of a node's matrix (scale removed), with its translation.
Matrix4 RigidOf(const Matrix4& m)
{
    Matrix4 out = m;
    for (int32_t r = 0; r < 3; ++r)
    {
        const Vector3 row = m.GetRow(r);
        const float length = row.GetLength();
        // A row scaled to nothing cannot be normalised, and dividing by its length would put
        // non-finite numbers into the pose, so the matching identity row stands in. A row (0, 2,
        // 0) becomes (0, 1, 0); a zero second row also becomes (0, 1, 0).
        out.SetRow(r, length > 1e-6f
                          ? row / length
                          : Vector3(r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f));
    }
    return out;
}

} // namespace

// Copies the computed sizes into a geometry that already exists. The kind says which class the
// geometry must have, and a mismatch returns false before the downcast, which would otherwise
// write through the wrong type. InitializeBody relies on that false to refuse the body.
bool AssignShapeParameters(CollisionGeom* geom, uint32_t kind, const TPhysicsManager::ShapeParams& shape)
{
    VESK_ASSERT_TEXT(geom != nullptr, "geom != NULL");
    if (geom == nullptr)
        return false;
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
        // A sphere has a single size, carried in the x component.
        static_cast<CollisionGeomSphere*>(geom)->Radius = shape.Size.x;
        return true;
    case PHYSICS_SHAPE_CAPSULE_X:
    case PHYSICS_SHAPE_CAPSULE_Y:
    case PHYSICS_SHAPE_CAPSULE_Z:
    {
        if (geom->ClassID != COLOBJ_CLASSID_CYLINDER)
            return false;
        auto* c = static_cast<CollisionGeomCylinder*>(geom);
        // For a capsule the Size vector is not a box: x is the length, y the radius, and the axis
        // travels separately in shape.Axis.
        c->Length = shape.Size.x;
        c->Radius = shape.Size.y;
        c->Axis = shape.Axis;
        return true;
    }
    default:
    {
        // Two parts about the mass centre: the first (a box, or the cylinder's capsule) and the
        // second box.
        if (geom->ClassID != COLOBJ_CLASSID_COMPLEX)
            return false;
        auto* compound = static_cast<CollisionGeomComplex*>(geom);
        if (compound->Count != 2)
            return false;
        CollisionGeom* first = compound->Geoms[0];
        // The class of the first part decides how Size and Size2 are read for both parts. With a
        // cylinder, a Size2 of x = 2 and y = 0.5 becomes a second box of (0.5, 2, 0.5); with a box
        // first, Size2 is used unchanged.
        const bool cylinder = first->ClassID == COLOBJ_CLASSID_CYLINDER;
        if (cylinder)
        {
            auto* c = static_cast<CollisionGeomCylinder*>(first);
            c->Length = shape.Size.x;
            c->Radius = shape.Size.y;
            c->Axis = 1;
        }
        else if (first->ClassID == COLOBJ_CLASSID_BOX)
            static_cast<CollisionGeomBox*>(first)->Size = shape.Size;
        // A cylinder's record holds its inner box as its height and its other side: the box
        // stands along the cylinder's axis (y) with that side across both other axes.
        if (compound->Geoms[1]->ClassID == COLOBJ_CLASSID_BOX)
            static_cast<CollisionGeomBox*>(compound->Geoms[1])->Size =
                cylinder ? Vector3(shape.Size2.y, shape.Size2.x, shape.Size2.y) : shape.Size2;
        // Part offsets are stored relative to the mass centre because the body's origin lies
        // there. A part at (0, 0, 0) with the mass centre at (0, 0.5, 0) gets the offset (0, -0.5,
        // 0).
        compound->Offsets[0] = shape.Offset1 - shape.CenterOfMass;
        compound->Offsets[1] = shape.Offset2 - shape.CenterOfMass;
        return true;
    }
    }
}

// The result can be null, which is why the constructor and destructor test the same pointer before
// they use it.
TDebugOutput<NodeBodyPhysicsController>* GetBodyControllerDebugOutput()
{
    return g_BodyControllerOutput;
}

// ---- The collision part --------------------------------------------------------------------------

void PhysicsCollisionController::SetCollisionTransform(const Matrix4& m)
{
    // The matrix is copied and then shifted in two steps, so the lock keeps GetCollisionTransform
    // and Collide from seeing it before the offset is added.
    ScopedSpinLock lock(&m_CollisionLock);
    m_CollisionTransform = m;
    // m_GeomOffset is in body space, so it is rotated by the new matrix before being added to the
    // translation. InitializeBody must set the offset and the flag before it calls this method.
    if ((m_CollisionFlags & COLLISION_ADD_OFFSET) != 0)
        m_CollisionTransform.SetTranslationPart(m.GetTranslation() + m.TransformVector(m_GeomOffset));
}

Matrix4 PhysicsCollisionController::GetCollisionTransform() const
{
    // The matrix is returned by value, so the caller's copy stays whole after the lock is
    // released.
    ScopedSpinLock lock(&m_CollisionLock);
    return m_CollisionTransform;
}

// Hands the geometry to the manager's release queue instead of deleting it here, then clears the
// collision object's pointers so that nothing reaches the geometry through them. It leaves
// m_Collision and FLAG_OWN_GEOMETRY alone; both callers reset those themselves.
void PhysicsCollisionController::ReleaseGeometry()
{
    if (m_OwnGeom != nullptr)
        if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
            manager->QueueReleaseGeom(m_OwnGeom);
    m_OwnGeom = nullptr;
    m_CollisionObject.Geom = nullptr;
    m_CollisionObject.Transform = nullptr;
    m_CollisionObject.InvTransform = nullptr;
}

// ---- Construction ------------------------------------------------------------------------------------

NodeBodyPhysicsController::NodeBodyPhysicsController()
{
    m_Body.SetOwner(this);
    // The material pointer aims at the controller's own record, which has default values, so it is
    // valid even before the body is shaped.
    m_Material = &m_MaterialRecord;
    if (TDebugOutput<NodeBodyPhysicsController>* output = g_BodyControllerOutput)
        output->Add(this);
}

// The order matters: the overlay forgets the controller first, then the geometry and the world
// joint go while the body still exists, and the body leaves its world last.
NodeBodyPhysicsController::~NodeBodyPhysicsController()
{
    if (TDebugOutput<NodeBodyPhysicsController>* output = g_BodyControllerOutput)
        output->Remove(this);
    if (m_Collision != nullptr)
        ReleaseCollisionObject();
    if (m_WorldJointType != WORLD_JOINT_NONE)
        RemoveWorldJoint();
    // FreeBlock takes a reference to a void pointer, which a typed member cannot bind to. A local
    // copy is passed instead, and the member has to be cleared by hand afterwards.
    void* springs = m_Springs;
    FreeBlock(springs);
    m_Springs = nullptr;
    void* water = m_WaterState;
    FreeBlock(water);
    m_WaterState = nullptr;
    FreeBlock(m_SavedJointState);
    m_SavedJointStateSize = 0;
    void* forces = m_PointForces;
    FreeBlock(forces);
    m_PointForces = nullptr;
    void* contacts = m_Contacts;
    FreeBlock(contacts);
    m_Contacts = nullptr;
    if (m_Body.GetWorld() != nullptr)
        m_Body.RemoveFromWorld();
}

void NodeBodyPhysicsController::FreeBlock(void*& block)
{
    if (block == nullptr)
        return;
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        manager->FreeMemory(block);
    block = nullptr;
}

// Builds the shape description and the geometry before giving up the old geometry, so a refusal in
// either step leaves the current collision in place. The material record is replaced earlier than
// that and stays replaced.
bool NodeBodyPhysicsController::Initialize(PhysicsMaterialParams* material, int32_t shapeId,
                                           PhysicsTemplateParams* physicsTemplate, float massFactor,
                                           INode* node, const float* shapeBox,
                                           TPhysicsManager::ShapeParams* shapeOut)
{
    VESK_ASSERT_TEXT(shapeId != int32_t(VESK_INVALID), "shapeId != VESK_INVALID");
    VESK_ASSERT_TEXT(node != nullptr, "node != NULL");
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr || material == nullptr || node == nullptr || shapeId < 0 ||
        uint32_t(shapeId) >= uint32_t(PHYSICS_NUM_SHAPES))
    {
        LogWarning("WARNING: Body physics refused: %s", manager == nullptr    ? "no physics manager"
                                                        : material == nullptr ? "no material"
                                                        : node == nullptr     ? "no node"
                                                                              : "no such shape");
        return false;
    }
    // The record is copied, so the body does not depend on the caller's struct staying alive; any
    // pointers inside it are still shared.
    m_MaterialRecord = *material;
    m_Material = &m_MaterialRecord;
    TPhysicsManager::ShapeParams shape{};
    Box3 box{};
    if (shapeBox != nullptr)
    {
        // The box arrives as six floats, the minimum corner first: {-1, 0, -1, 1, 2, 1} spans from
        // (-1, 0, -1) to (1, 2, 1).
        box.min = Vector3(shapeBox[0], shapeBox[1], shapeBox[2]);
        box.max = Vector3(shapeBox[3], shapeBox[4], shapeBox[5]);
    }
    if (!manager->BuildShapeParams(*material, uint32_t(shapeId), massFactor, node, shape,
                                   shapeBox != nullptr ? &box : nullptr))
        return false;
    CollisionGeom* geom = manager->CreateComplexGeom(uint32_t(shapeId), true);
    if (geom == nullptr)
    {
        LogWarning("WARNING: Body physics refused: no collision geometry for shape %d", shapeId);
        return false;
    }
    if (m_Collision != nullptr)
        ReleaseCollisionObject();
    m_OwnGeom = geom;
    m_BodyFlags |= FLAG_OWN_GEOMETRY;
    // InitializeBody checks the geometry against m_ShapeKind, so the kind has to be stored before
    // that call.
    m_ShapeKind = uint32_t(shapeId);
    SetNode(node);
    if (!InitializeBody(material, geom, physicsTemplate, shape, node->GetWorldMatrix()))
    {
        // Undoes the ownership taken above: the geometry is queued for release, and both the
        // pointer and the flag are cleared so that the destructor does not release it a second
        // time.
        ReleaseGeometry();
        m_Collision = nullptr;
        m_BodyFlags &= ~uint32_t(FLAG_OWN_GEOMETRY);
        return false;
    }
    if (shapeOut != nullptr)
        *shapeOut = shape;
    return true;
}

// Every refusal comes before the body's pose, collision object and mass are touched. The material
// and template records, however, are already overwritten by then. Unlike the game's setters, this
// writes straight into the solver's body, so it needs no later pass to take effect.
bool NodeBodyPhysicsController::InitializeBody(PhysicsMaterialParams* material, CollisionGeom* geometry,
                                               PhysicsTemplateParams* physicsTemplate,
                                               const TPhysicsManager::ShapeParams& shape,
                                               const Matrix4& world)
{
    if (material != nullptr)
        m_MaterialRecord = *material;
    m_Material = &m_MaterialRecord;
    if (physicsTemplate != nullptr)
    {
        m_TemplateRecord = *physicsTemplate;
        m_Template = &m_TemplateRecord;
    }
    char owner[128];
    physics::World::NameOwner(this, owner, sizeof(owner));
    // A node whose world matrix is not finite (a world file's rotation or place that is not a
    // number) has no pose for a body.
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            if (!std::isfinite(world.m[i][j]))
            {
                LogWarning("WARNING: Body physics refused: <%s> has a place or rotation that is not finite",
                           owner);
                return false;
            }

    if (!AssignShapeParameters(geometry, m_ShapeKind, shape))
    {
        LogWarning("WARNING: Body physics refused: the geometry does not fit shape %u", m_ShapeKind);
        return false;
    }
    // A world file's shape with no mass or a degenerate inertia is refused rather than handed to
    // the solver.
    if (!(shape.Mass > 0.0f) || !std::isfinite(shape.Mass))
    {
        LogWarning("WARNING: Body physics refused: <%s> has a mass of %g", owner, double(shape.Mass));
        return false;
    }

    m_MassCenter = shape.CenterOfMass;
    // The scale is stripped before the mass centre is rotated into the world, so the body gets a
    // pure rotation. For an unrotated node at (5, 0, 0) with its mass centre at (0, 1, 0), the
    // body is placed at (5, 1, 0).
    Matrix4 body = RigidOf(world);
    body.SetTranslationPart(world.GetTranslation() + body.TransformVector(m_MassCenter));
    m_Body.SetTransform(body);

    m_GeomOffset = shape.Center - m_MassCenter;
    // The comparison is on the squared length, so the limit is a distance of 0.1. An offset of 0.2
    // gives 0.04 and is applied; one of 0.05 gives 0.0025 and is dropped from the collision
    // transform.
    if (m_GeomOffset.GetSquaredLength() > 0.01f)
        m_CollisionFlags |= COLLISION_ADD_OFFSET;
    else
        m_CollisionFlags &= ~uint32_t(COLLISION_ADD_OFFSET);
    if (m_ShapeKind >= PHYSICS_SHAPE_CAPSULE_Z + 1)
        m_CollisionFlags &= ~uint32_t(COLLISION_ADD_OFFSET); // compounds carry their offsets in the parts
    m_CollisionObject.Geom = geometry;
    // The collision object points at the member matrix instead of holding a copy, so each
    // SetCollisionTransform call moves the geometry without touching the object again.
    m_CollisionObject.Transform = &m_CollisionTransform;
    m_CollisionObject.InvTransform = nullptr;
    m_CollisionObject.Body = &m_Body;
    m_Collision = &m_CollisionObject;
    SetCollisionTransform(body);

    physics::Mass mass;
    mass.SetZero();
    // The shape's inertia is per unit of mass, so each term is multiplied by the mass here. The
    // centre passed is zero because the body's origin is already the mass centre.
    const float m = shape.Mass;
    mass.SetParameters(m, 0.0f, 0.0f, 0.0f, m * shape.Inertia.x, m * shape.Inertia.y, m * shape.Inertia.z,
                       m * shape.InertiaProducts.z, m * shape.InertiaProducts.y, m * shape.InertiaProducts.x);
    if (!m_Body.SetMass(mass))
    {
        // A degenerate inertia: a solid box of the shape's bounds instead, with a warning.
        LogWarning("WARNING: Body physics: the shape's inertia is not positive definite; a box of its bounds "
                   "is used");
        // The box takes its size from the bounds, with each side at least 0.01, so a flat shape
        // still yields an inertia above zero on all axes.
        const Vector3 size = shape.Bounds.max - shape.Bounds.min;
        mass.SetBoxTotal(m, std::fmax(size.x, 0.01f), std::fmax(size.y, 0.01f), std::fmax(size.z, 0.01f));
        m_Body.SetMass(mass);
    }

    // The sweep spheres receive the full offset even when it was too small to set
    // COLLISION_ADD_OFFSET.
    CreateSweepTests(geometry, m_GeomOffset, BodyStepRate());
    m_Force = m_Torque = m_LinearVelocity = m_AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
    m_Transform = body;
    m_Pose = world;
    // The mass is read back from the body so that GetMass reports what the solver holds, whichever
    // of the two mass descriptions was accepted.
    physics::Mass given;
    m_Body.GetMass(given);
    m_Mass = given.mass;
    // Requests recorded before shaping are dropped; otherwise the next pass would apply them over
    // the pose and mass just set.
    m_Requests = 0;
    return true;
}

void NodeBodyPhysicsController::CreateSweepTests(CollisionGeom* geometry, const Vector3& offset,
                                                 int32_t stepsPerSecond)
{
    m_NumSweepTest = MakeSweepSpheres(geometry, offset, float(stepsPerSecond), m_SweepTests, MAX_SWEEP_TEST);
    VESK_ASSERT_TEXT(m_NumSweepTest <= MAX_SWEEP_TEST, "m_NumSweepTest <= MAX_SWEEP_TEST");
    // The flag follows the count in both directions, so reshaping to a geometry without sweep
    // spheres also switches the tests off.
    if (m_NumSweepTest > 0)
        m_BodyFlags |= FLAG_SWEEP_TESTS;
    else
        m_BodyFlags &= ~uint32_t(FLAG_SWEEP_TESTS);
}

// Option 1 is the only one known; other numbers are ignored without a warning, including those
// from a model's init record.
void NodeBodyPhysicsController::SetOption(int32_t which, bool on)
{
    if (which != 1)
        return;
    if (on)
        m_BodyFlags |= FLAG_WIDE_MERGE;
    else
        m_BodyFlags &= ~uint32_t(FLAG_WIDE_MERGE);
}

// Parameter 0 is the wind factor, and other numbers are ignored. The value is taken as given, with
// no range check.
void NodeBodyPhysicsController::SetParameter(int32_t which, float value)
{
    if (which == 0)
        m_WindFactor = value;
}

// ---- The game's operations -----------------------------------------------------------------------

void NodeBodyPhysicsController::SetTransform(const Matrix4& world)
{
    m_Transform = world;
    m_Transform.SetTranslationPart(world.GetTranslation() + world.TransformVector(m_MassCenter));
    m_Requests |= REQ_TRANSFORM;
}

void NodeBodyPhysicsController::SetPosition(const Vector3& position)
{
    // The rotation already held in m_Transform is kept and used to turn the mass centre, so a
    // position set after SetTransform combines with the new rotation even before either request is
    // applied.
    m_Transform.SetTranslationPart(position + m_Transform.TransformVector(m_MassCenter));
    m_Requests |= REQ_POSITION;
}

// Must reach the controller before the node dies, since m_Node and the springs hold plain pointers
// to it.
void NodeBodyPhysicsController::ForgetNode(INode* node)
{
    if (m_Node == node)
        m_Node = nullptr;
    RemoveTouchingObject(node);
    for (int32_t i = 0; i < m_NumSprings; ++i)
        if (m_Springs[i].Other == node)
        {
            // The spring keeps the other end where it was last seen.
            m_Springs[i].Other = nullptr;
            m_Springs[i].OtherAnchor = m_Springs[i].OtherWorld;
        }
}

Vector3& NodeBodyPhysicsController::GetLinearVelocity(Vector3& out) const
{
    out = m_LinearVelocity;
    return out;
}

Vector3& NodeBodyPhysicsController::GetAngularVelocity(Vector3& out) const
{
    out = m_AngularVelocity;
    return out;
}

Vector3& NodeBodyPhysicsController::GetPointVelocity(const Vector3& point, Vector3& out) const
{
    // Adds the spin's share, the cross product of the angular velocity and the arm from the mass
    // centre. A body at rest but spinning at (0, 0, 1) gives (0, 1, 0) for a point one unit along
    // x. The values are the controller's stored ones, so a velocity just set shows before the
    // solver has it.
    out = m_LinearVelocity + m_AngularVelocity.Cross(point - m_Transform.GetTranslation());
    return out;
}

void NodeBodyPhysicsController::Enable(bool on)
{
    if (on)
    {
        // Each request removes its opposite, so the two bits are not pending together and the last
        // call wins.
        m_Requests |= REQ_ENABLE;
        m_Requests &= ~uint32_t(REQ_DISABLE);
    }
    else
    {
        m_Requests |= REQ_DISABLE;
        m_Requests &= ~uint32_t(REQ_ENABLE);
    }
}

bool NodeBodyPhysicsController::IsDisabled() const
{
    // Asks the body, not the pending requests: right after Enable(true) this may still return
    // true, until ApplyEnableRequests has run.
    return !m_Body.IsEnabled();
}

void NodeBodyPhysicsController::Translate(const Vector3& offset)
{
    // Offsets add up until they are applied: two calls with (1, 0, 0) ask for a move of (2, 0, 0).
    m_Displacement += offset;
    m_Requests |= REQ_DISPLACEMENT;
}

void NodeBodyPhysicsController::SetMass(float mass)
{
    if (!(mass > 0.0f) || !std::isfinite(mass))
    {
        LogWarning("WARNING: Body physics: a mass of %g is refused", double(mass));
        return;
    }
    // GetMass returns the new value at once, while the solver's mass changes only when the request
    // is applied.
    m_Mass = mass;
    m_Requests |= REQ_MASS;
}

void NodeBodyPhysicsController::SetLinearVelocity(const Vector3& v)
{
    // The threshold is on the squared length, so a speed above 0.001 wakes a sleeping body.
    // Setting a zero velocity is still recorded but does not wake it.
    if (v.GetSquaredLength() > 1e-6f && IsDisabled())
        Enable(true);
    m_LinearVelocity = v;
    m_Requests |= REQ_LINEAR_VELOCITY;
}

void NodeBodyPhysicsController::SetAngularVelocity(const Vector3& w)
{
    if (w.GetSquaredLength() > 1e-6f && IsDisabled())
        Enable(true);
    m_AngularVelocity = w;
    m_Requests |= REQ_ANGULAR_VELOCITY;
}

void NodeBodyPhysicsController::PushAtPoint(const Vector3& velocity, const Vector3& point, float normalValue,
                                            float pusherMass)
{
    (void)normalValue;
    Push(velocity, point, pusherMass);
}

void NodeBodyPhysicsController::PushOnSurface(const Vector3& velocity, const Vector3& point,
                                              const Vector3& normal, float pusherMass)
{
    // The impact lasts until the next Step, whereas PushFromContact uses the flag that drops it
    // once a physics step has applied it.
    AddImpact(velocity, point, normal, pusherMass, IMPACT_ONE_PASS);
}

void NodeBodyPhysicsController::Push(const Vector3& velocity, const Vector3& point, float pusherMass)
{
    AddPush(velocity, point, pusherMass, IMPACT_ONE_PASS);
}

void NodeBodyPhysicsController::PushFromContact(const Vector3& velocity, const Vector3& position,
                                                const Vector3& normal, float mass, bool flag)
{
    (void)flag;
    AddImpact(velocity, position, normal, mass, IMPACT_ONE_STEP);
}

void NodeBodyPhysicsController::AddForce(const Vector3& force)
{
    if (force.GetSquaredLength() > 1e-6f && IsDisabled())
        Enable(true);
    // Forces accumulate instead of replacing one another, and they need no request bit.
    m_Force += force;
}

void NodeBodyPhysicsController::AddForceAtPoint(const Vector3& force, const Vector3& point)
{
    if (force.GetSquaredLength() > 1e-6f && IsDisabled())
        Enable(true);
    // The lock covers both the growth and the append, since another thread holding the old array
    // pointer would use freed memory.
    ScopedSpinLock lock(&m_PointForceLock);
    if (m_NumPointForces == m_NumAllocatedPointForces)
    {
        TPhysicsManager* manager = TPhysicsManager::m_Sg;
        const int32_t grown = m_NumAllocatedPointForces + 1;
        auto* storage =
            manager != nullptr
                ? static_cast<PointForce*>(manager->AllocMemory(uint32_t(grown) * sizeof(PointForce)))
                : nullptr;
        // Without memory the force is dropped and the existing list stays as it was, but the wake
        // request made above remains.
        if (storage == nullptr)
            return;
        if (m_PointForces != nullptr)
        {
            // The entries must be copied before the old block is freed. The first growth has
            // nothing to copy, as the pointer is still null.
            std::memcpy(storage, m_PointForces, size_t(m_NumPointForces) * sizeof(PointForce));
            manager->FreeMemory(m_PointForces);
        }
        m_PointForces = storage;
        m_NumAllocatedPointForces = grown;
    }
    m_PointForces[m_NumPointForces++] = PointForce{point, force};
}

void NodeBodyPhysicsController::AddTorque(const Vector3& torque)
{
    if (torque.GetSquaredLength() > 1e-6f && IsDisabled())
        Enable(true);
    m_Torque += torque;
}

// The push falls off with the square root of the remaining distance. With radius 10 and strength
// 100, a body 7.5 away gets 100 * sqrt(0.25) = 50, and one at the rim gets 0. It goes through
// AddForce, so it adds no torque.
void NodeBodyPhysicsController::AddRadialForce(const Vector3& centre, float radius, float strength)
{
    const Vector3 d = m_Transform.GetTranslation() - centre;
    const float distance = d.GetLength();
    // The radius test also protects the division below from a zero or NaN radius.
    if (distance > radius || !(radius > 0.0f))
        return;
    // At the very centre there is no direction to push in. The tiny vector is left as it is, so
    // the force comes out close to zero instead of dividing by zero.
    const Vector3 u = distance > 1e-6f ? d / distance : d;
    AddForce(u * (strength * std::sqrt((radius - distance) / radius)));
}

void NodeBodyPhysicsController::ApplyImpulse(const Vector3& impulse, const Vector3& point)
{
    // The force of one fixed step at the point gives the impulse.
    AddForceAtPoint(impulse, point);
}

void NodeBodyPhysicsController::ApplyExplosion(const Vector3& centre, float radius, float force)
{
    AddRadialForce(centre, radius, force);
}

void NodeBodyPhysicsController::SetGravityEnabled(bool on)
{
    if (on)
    {
        // As in Enable, each bit clears its opposite, so the last call before the pass decides.
        m_Requests |= REQ_GRAVITY_ON;
        m_Requests &= ~uint32_t(REQ_GRAVITY_OFF);
    }
    else
    {
        m_Requests |= REQ_GRAVITY_OFF;
        m_Requests &= ~uint32_t(REQ_GRAVITY_ON);
    }
}

int32_t NodeBodyPhysicsController::Collide(const CollisionObject* other, int32_t maximum,
                                           CollisionContact* contacts)
{
    if (m_Collision == nullptr || other == nullptr)
        return 0;
    if (m_Collision != &m_CollisionObject)
        return Vesk::Collide(other, m_Collision, maximum, contacts, other->Body, &m_Body);
    // The lock is held for the whole test because the object refers to m_CollisionTransform
    // itself, which SetCollisionTransform may rewrite meanwhile.
    ScopedSpinLock lock(&m_CollisionLock);
    return Vesk::Collide(other, m_Collision, maximum, contacts, other->Body, &m_Body);
}

void NodeBodyPhysicsController::ReleaseCollisionObject()
{
    // A collision object set from outside is left attached here, with m_Collision unchanged;
    // SetCollision(nullptr) is the call that lets go of it.
    if ((m_BodyFlags & FLAG_OWN_GEOMETRY) == 0)
        return;
    ReleaseGeometry();
    m_BodyFlags &= ~uint32_t(FLAG_OWN_GEOMETRY);
    m_Collision = nullptr;
}

void NodeBodyPhysicsController::ReleaseCollision()
{
    if (m_Collision != nullptr)
        ReleaseCollisionObject();
}

// Takes a borrowed object: only the pointer is kept, and its transform and body fields are
// redirected into this controller. The object must therefore outlive its use here, and its fields
// must not be followed once the controller is gone.
void NodeBodyPhysicsController::SetCollision(CollisionObject* collision)
{
    if (collision == m_Collision)
        return;
    // This gives back an owned geometry and clears the ownership flag, so the borrowed object is
    // not later released as if it were owned.
    ReleaseCollisionObject();
    m_Collision = collision;
    if (collision == nullptr)
        return;
    VESK_ASSERT_TEXT(collision->Geom != nullptr, "m_Collision->Geom != NULL");
    collision->Transform = &m_CollisionTransform;
    collision->InvTransform = nullptr;
    collision->Body = &m_Body;
}

bool NodeBodyPhysicsController::CountPass(float dt)
{
    (void)dt;
    if ((m_BodyFlags & FLAG_COUNT_PASSES) == 0)
        return false;
    // The first 100 counted calls return false and the 101st returns true. It keeps returning true
    // after that until the counter is reset, which this method does not do.
    return ++m_PassCounter > 100;
}

bool NodeBodyPhysicsController::DisableIfReady(float dt)
{
    (void)dt;
    if ((m_BodyFlags & FLAG_READY_TO_SLEEP) == 0)
        return false;
    // Enable(false) also cancels a pending wake request. The requests are applied at once, so the
    // body is already disabled when the caller is told to skip the step.
    Enable(false);
    ApplyEnableRequests();
    return true;
}

// ---- The physics world ---------------------------------------------------------------------------

void NodeBodyPhysicsController::AttachToWorld(physics::World* world)
{
    VESK_ASSERT_TEXT(world != nullptr, "w != NULL");
    VESK_ASSERT_TEXT(m_WorldODE == nullptr, "m_WorldODE == NULL");
    // A controller belongs to one world at a time; a second attach is ignored until
    // DetachFromWorld clears m_WorldODE.
    if (world == nullptr || m_WorldODE != nullptr)
        return;
    m_WorldODE = world;
    if (m_Body.GetWorld() == nullptr)
        m_Body.AddToWorld(world);
    // A joint can be configured before there is a world to hold it, so its solver part is made
    // here, after the body has been added.
    if (m_WorldJointType != WORLD_JOINT_NONE)
        CreateWorldJointInWorld();
}

void NodeBodyPhysicsController::DetachFromWorld()
{
    VESK_ASSERT_TEXT(m_Body.GetWorld() == m_WorldODE, "body.m_Body.world==&m_World");
    // The joint is detached while the body it holds is still in the world. The joint type is kept,
    // so a later AttachToWorld builds the constraint again.
    if (m_WorldJoint != nullptr && m_WorldJoint->GetWorld() != nullptr)
        m_WorldJoint->Detach();
    if (m_Body.GetWorld() != nullptr)
        m_Body.RemoveFromWorld();
    m_WorldODE = nullptr;
}

void NodeBodyPhysicsController::LeavePhysicsWorld(physics::World* world)
{
    (void)world;
    // Makes leaving twice harmless: a controller that is in no world skips the detach.
    if (m_WorldODE != nullptr || m_Body.GetWorld() != nullptr)
        DetachFromWorld();
}

void NodeBodyPhysicsController::SetWaterState(const TWorldWaterState& water)
{
    SetWaterState(water.InWater, water.Level, water.DensityFactor, water.Factor2);
}

void NodeBodyPhysicsController::SetWaterState(bool inWater, float level, float density, float viscosity)
{
    if (!inWater)
    {
        // Only the flag is cleared; the block stays allocated for the next time the body enters
        // water.
        m_BodyFlags &= ~uint32_t(FLAG_IN_WATER);
        return;
    }
    m_BodyFlags |= FLAG_IN_WATER;
    if (m_WaterState == nullptr)
        if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
            m_WaterState = static_cast<float*>(manager->AllocMemory(3 * sizeof(float)));
    // FLAG_IN_WATER is already set at this point, so a reader of m_WaterState has to check the
    // pointer as well as the flag.
    if (m_WaterState == nullptr)
        return;
    m_WaterState[0] = level;
    m_WaterState[1] = density;
    m_WaterState[2] = viscosity;
}

void NodeBodyPhysicsController::SetSettleNotify(bool on)
{
    // This flag is what lets CountPass count. Switching it does not reset the count already
    // reached.
    if (on)
        m_BodyFlags |= FLAG_COUNT_PASSES;
    else
        m_BodyFlags &= ~uint32_t(FLAG_COUNT_PASSES);
}

void NodeBodyPhysicsController::SetWindAffected(bool on)
{
    if (on)
        m_BodyFlags |= FLAG_WIND;
    else
        m_BodyFlags &= ~uint32_t(FLAG_WIND);
}

// ---- World models ----------------------------------------------------------------------------------

bool CreateWorldModelBody(TWorldModel& model, TPhysicsManager& manager)
{
    TerrainWorld* world = model.m_TWorld;
    if (world == nullptr || model.m_World != world)
        return false;
    BodyPhysicsInit init;
    // A model without an init record is accepted and uses the default init values; a record that
    // fails to parse refuses the body.
    if (model.m_PhysicsInit != nullptr &&
        !ParseBodyPhysicsInit(model.m_PhysicsInit, model.m_PhysicsInitSize, init))
        return false;
    auto* body = static_cast<NodeBodyPhysicsController*>(
        manager.CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, true));
    if (body == nullptr)
        return false;
    // A shape index outside the table falls back to a box instead of refusing the model.
    const int32_t shape = model.m_PhysicsShape < PHYSICS_NUM_SHAPES ? int32_t(model.m_PhysicsShape)
                                                                    : int32_t(PHYSICS_SHAPE_BOX);
    // The model's mass factor scales its material's density; a model that gives none (0) keeps
    // the density as it is.
    const float massFactor = model.m_PhysicsMass > 0.0f ? model.m_PhysicsMass : 1.0f;
    if (!body->Initialize(manager.GetMaterial(model.m_PhysicsMaterial), shape,
                          manager.GetTemplate(model.m_PhysicsTemplate), massFactor, &model))
    {
        // Nothing else refers to the controller yet, so it is disposed of directly instead of
        // going through the release queue that ReleaseWorldModelBody uses.
        manager.DisposeController_Impl(body);
        return false;
    }
    model.m_PhysicsCtrl = body;
    world->SetNodeController_Impl(0, &model, body, nullptr);
    body->SetSettleNotify(true);
    // Flag 0x4: no settle notice, so the model keeps its body however long it sleeps.
    if ((init.flags & 0x4) != 0)
        body->SetSettleNotify(false);
    // Flag 0x8: the record's value names an option of the body to switch on.
    if ((init.flags & 0x8u) != 0)
        body->SetOption(int32_t(init.modeValue), true);
    // A joint kind of 1 makes a hinge and any other value makes a ball joint.
    if ((init.flags & 0x1u) != 0)
        body->SetWorldJoint(init.jointKind == 1 ? NodeBodyPhysicsController::WORLD_JOINT_HINGE
                                                : NodeBodyPhysicsController::WORLD_JOINT_BALL,
                            init.anchor, init.axis);
    for (uint32_t i = 0; i < init.numSprings; ++i)
    {
        const BodyPhysicsInit::Spring& s = init.springs[i];
        INode* other = nullptr;
        // A negative id means the spring has no partner object. In that case, or when the object
        // is not found, AddSpring receives null and pointB is the fixed far end.
        if (s.objectId >= 0)
        {
            other = world->FindBrushBySaveID(uint32_t(s.objectId));
            if (other == nullptr)
                LogWarning(
                    "WARNING: Body physics: the spring's object %d is not in the world; it holds to a point",
                    s.objectId);
        }
        body->AddSpring(other, s.pointB, s.pointA, s.a, s.b);
    }
    return true;
}

void ReleaseWorldModelBody(TWorldModel& model)
{
    INodeController* controller = model.m_PhysicsCtrl;
    if (controller == nullptr)
        return;
    // The pointer is cleared first, so a repeated call returns early and cannot queue the same
    // controller twice.
    model.m_PhysicsCtrl = nullptr;
    // The world drops its link to the controller before the release is queued, so it no longer
    // reaches a controller that is waiting to be destroyed.
    if (model.m_TWorld != nullptr && model.m_World == model.m_TWorld)
        model.m_TWorld->SetNodeController_Impl(0, &model, nullptr, controller);
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        manager->QueueReleaseController(static_cast<INodePhysicsController*>(controller));
}

} // namespace Vesk
