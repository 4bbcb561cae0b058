#include "game/tests/showcase/DemoPhysics.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "Collision/Collision.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kConfiguration = "scripts:Physics.veskvs";

// A demo prop: its model (whose parameters the configuration may hold), material, shape kind,
// box relative to its position, and where it is dropped from (both in the engine's own units, a
// crate 6 on a side, not the demo level's).
struct DemoProp
{
    const char* name;
    const char* model;
    const char* material;
    const char* shape;
    Box3 box;
    Vector3 start;
};

const DemoProp kProps[] = {
    {"crate",
     "Models\\props\\crate.vmf",
     "Oak",
     "box",
     {{-3.0f, 0.0f, -3.0f}, {3.0f, 6.0f, 3.0f}},
     {0.0f, 20.0f, 0.0f}},
    {"barrel",
     "Models\\props\\barrel.vmf",
     "Metal",
     "capsulex",
     {{-2.5f, -1.5f, -1.5f}, {2.5f, 1.5f, 1.5f}},
     {16.0f, 25.0f, 0.0f}},
    {"chair",
     "Models\\props\\chair.vmf",
     "Wood",
     "chair",
     {{-2.0f, 0.0f, -2.0f}, {2.0f, 8.0f, 2.0f}},
     {-16.0f, 18.0f, 0.0f}},
    {"table",
     "Models\\props\\table.vmf",
     "Wood",
     "box2",
     {{-6.0f, 0.0f, -4.0f}, {6.0f, 8.0f, 4.0f}},
     {0.0f, 30.0f, 20.0f}},
    {"ball",
     "Models\\props\\ball.vmf",
     "Rubber",
     "sphere",
     {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}},
     {-16.0f, 35.0f, 20.0f}},
};

// A prop in the world: its body, its collision geometry from the manager and its surface
// against the ground.
struct Prop
{
    const DemoProp* desc;
    physics::Body body;
    CollisionGeom* geom = nullptr;
    Matrix4 transform;
    physics::SurfaceParameters surface{};
    bool resting = false;
};

// Sizes the manager's geometry of the shape kind from the shape parameters. The world's body
// controllers size theirs in their own set-up; the demo's props have none, so the demo puts the
// parts around the body itself.
void SizeGeometry(CollisionGeom* geom, uint32_t kind, const TPhysicsManager::ShapeParams& s)
{
    switch (kind)
    {
    case PHYSICS_SHAPE_BOX:
        static_cast<CollisionGeomBox*>(geom)->Size = s.Size;
        break;
    case PHYSICS_SHAPE_SPHERE:
        static_cast<CollisionGeomSphere*>(geom)->Radius = s.Size.x;
        break;
    case PHYSICS_SHAPE_CAPSULE_X:
    case PHYSICS_SHAPE_CAPSULE_Y:
    case PHYSICS_SHAPE_CAPSULE_Z:
    {
        auto* capsule = static_cast<CollisionGeomCylinder*>(geom);
        capsule->Length = s.Size.x;
        capsule->Radius = s.Size.y;
        capsule->Axis = s.Axis;
        break;
    }
    case PHYSICS_SHAPE_CYLINDER:
    {
        auto* compound = static_cast<CollisionGeomComplex*>(geom);
        auto* cylinder = static_cast<CollisionGeomCylinder*>(compound->Geoms[0]);
        cylinder->Length = s.Size.x;
        cylinder->Radius = s.Size.y;
        cylinder->Axis = 1;
        static_cast<CollisionGeomBox*>(compound->Geoms[1])->Size = Vector3(s.Size.z, s.Size2.x, s.Size2.y);
        break;
    }
    default: // chair and box2: two boxes at their offsets
    {
        auto* compound = static_cast<CollisionGeomComplex*>(geom);
        static_cast<CollisionGeomBox*>(compound->Geoms[0])->Size = s.Size;
        static_cast<CollisionGeomBox*>(compound->Geoms[1])->Size = s.Size2;
        compound->Offsets[0] = s.Offset1;
        compound->Offsets[1] = s.Offset2;
        break;
    }
    }
}

// Sets up one prop; false (with a warning) when its material, shape or geometry is missing.
bool MakeProp(TPhysicsManager& manager, physics::World& world, const DemoProp& desc,
              const TPhysicsManager::Material& ground, Prop& prop)
{
    prop.desc = &desc;
    const TPhysicsManager::Material* material = manager.FindMaterial(desc.material);
    const int32_t kind = manager.ShapeKindByName(desc.shape);
    if (material == nullptr || kind < 0)
    {
        LogWarning("WARNING: Physics demo: no material <%s> or shape <%s> for the %s", desc.material,
                   desc.shape, desc.name);
        return false;
    }
    // Shape parameters straight from the prop's box and its model's parameters: the props are no
    // scene nodes, so the form of BuildShapeParams that reads a node's model does not apply.
    TPhysicsManager::ShapeParams shape;
    if (!manager.BuildShapeParams(*material, uint32_t(kind), 1.0f, manager.FindModelParameters(desc.model),
                                  desc.box, shape))
        return false;
    prop.geom = manager.CreateComplexGeom(uint32_t(kind), true);
    if (prop.geom == nullptr)
    {
        LogWarning("WARNING: Physics demo: no geometry for the %s", desc.name);
        return false;
    }
    SizeGeometry(prop.geom, uint32_t(kind), shape);
    physics::Mass mass;
    const Vector3 extent = shape.Bounds.max - shape.Bounds.min;
    if (kind == int32_t(PHYSICS_SHAPE_SPHERE))
        mass.SetSphereTotal(shape.Mass, shape.Size.x);
    else
        mass.SetBoxTotal(shape.Mass, extent.x, extent.y, extent.z);
    prop.body.SetMass(mass);
    prop.body.SetPosition(desc.start + shape.Center);
    world.AddBody(prop.body);
    prop.surface.mode = physics::CONTACT_APPROX1 | physics::CONTACT_BOUNCE;
    prop.surface.mu = manager.GetFriction(material, &ground);
    prop.surface.bounce = manager.GetBounce(material, &ground);
    prop.surface.bounce_vel = material->BounceVelocity;
    return true;
}

} // namespace

bool LoadPhysicsConfiguration(TPhysicsManager& manager)
{
    // The application sets the scripts' root when it starts its script system; run without it
    // (the tests), nothing has, so the physics file's root is set here.
    if (g_opServerSingleton != nullptr && g_opServerSingleton->GetRootPath("scripts") == nullptr)
        g_opServerSingleton->SetRootPath("scripts", "scripts\\");
    if (!manager.Load(kConfiguration))
    {
        LogWarning("WARNING: Failed to load physics.veskvs");
        return false;
    }
    LogPrintf("Physics configuration %s: %d templates, %d materials, %d model parameters", kConfiguration,
              manager.GetNumTemplates(), manager.GetNumMaterials(), manager.GetNumModelParameters());
    return true;
}

DemoPhysicsResult DropDemoProps(TPhysicsManager& manager, float maxSeconds)
{
    DemoPhysicsResult result;
    const TPhysicsManager::Material* ground = manager.FindMaterial("Ground");
    const int32_t rate = manager.GetStepRate(NODECTRL_CLASSID_PHYSICS_BODY);
    if (ground == nullptr || rate <= 0)
    {
        LogWarning("WARNING: Physics demo: no Ground material or no step rate (%d)", rate);
        return result;
    }
    InitCollisionTables();
    const float step = 1.0f / float(rate);
    physics::World world;
    const Vector3 gravity = manager.GetGravity(NODECTRL_CLASSID_PHYSICS_BODY);
    world.SetGravity(gravity.x, gravity.y, gravity.z);

    CollisionGeomPlane plane;
    InitCollisionGeom(&plane);
    plane.Normal = Vector3(0.0f, 1.0f, 0.0f);
    plane.Distance = 0.0f;
    const CollisionObject groundObject{&plane, &Matrix4::IDENTITY, nullptr, nullptr};

    std::vector<std::unique_ptr<Prop>> props;
    for (const DemoProp& desc : kProps)
    {
        auto prop = std::make_unique<Prop>();
        if (MakeProp(manager, world, desc, *ground, *prop))
            props.push_back(std::move(prop));
        else if (prop->geom != nullptr)
            manager.QueueReleaseGeom(prop->geom);
    }
    result.props = int32_t(props.size());

    const int32_t passes = int32_t(maxSeconds * float(rate));
    for (int32_t pass = 0; pass < passes && result.resting < result.props; ++pass)
    {
        for (auto& prop : props)
        {
            prop->body.GetTransform(prop->transform);
            const CollisionObject object{prop->geom, &prop->transform, nullptr, &prop->body};
            CollisionContact contacts[8];
            const int32_t n = CollideObjects(&object, &groundObject, 8, contacts);
            physics::AddContactJoints(world, contacts, n, &prop->body, nullptr, prop->surface);
        }
        world.Step(step, 0);
        world.ReleaseContactJoints();
        result.seconds = float(pass + 1) * step;
        for (auto& prop : props)
        {
            if (prop->resting || !prop->body.IsAtRest(step))
                continue;
            prop->resting = true;
            ++result.resting;
            const Vector3 p = prop->body.GetPosition();
            LogPrintf("Physics demo: the %s rests at (%.2f, %.2f, %.2f) after %.2f s", prop->desc->name,
                      double(p.x), double(p.y), double(p.z), double(result.seconds));
        }
    }
    for (auto& prop : props)
    {
        if (!prop->resting)
            LogWarning("WARNING: Physics demo: the %s did not come to rest in %.1f s", prop->desc->name,
                       double(maxSeconds));
        world.RemoveBody(prop->body);
        manager.QueueReleaseGeom(prop->geom);
    }
    manager.FlushReleases();
    return result;
}

void RunDemoPhysics()
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr || !LoadPhysicsConfiguration(*manager))
    {
        std::printf("Physics: the configuration %s could not be loaded.\n", kConfiguration);
        return;
    }
    const DemoPhysicsResult result = DropDemoProps(*manager);
    std::printf(
        "Physics: %d templates, %d materials; %d of %d demo props came to rest in %.2f s at %d steps a "
        "second.\n",
        manager->GetNumTemplates(), manager->GetNumMaterials(), result.resting, result.props,
        double(result.seconds), manager->GetStepRate(NODECTRL_CLASSID_PHYSICS_BODY));
}

} // namespace Vesk::kavrel
