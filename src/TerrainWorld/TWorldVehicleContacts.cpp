// The vehicles' contacts with the world. At the hand-off each active vehicle collects the world
// geometry its bodies may reach in the coming pass; before each vehicle-world step its chassis and
// wheels collide with it, and the contacts become contact joints of the vehicle world. A touched
// body of the main world is not joined (the two worlds step apart): the vehicle pushes it as its
// template says and meets it as a fixed surface.
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{

constexpr int32_t kMaxVehicleBodies = 8;

} // namespace

bool TerrainWorld::BlocksNode(const PhysicsTemplateParams* t, INode* node)
{
    const uint32_t id = node->IsClassID(NODE_CLASSID_WORLD)
                            ? GetModelTemplateID(static_cast<TWorldModel*>(node))
                            : GetNodeTemplateID(node);
    return id == 0 || (t != nullptr && (t->BlockMask & id) != 0);
}

void TerrainWorld::PrepareVehicleControllers(float h)
{
    ForEachSimController<TWorldVehicleController>(m_ControllerLists.Get(TWCL_VEHICLE),
                                                  [this, h](TWorldVehicleController& c)
                                                  {
                                                      c.GetCandidates() = CollisionCandidates{};
                                                      if (!c.IsActive())
                                                          return;
                                                      Box3 box;
                                                      if (c.GetSweptBox(h, box))
                                                          CollectCandidates(c, c.GetNode(), box);
                                                  });
}

void TerrainWorld::BuildVehicleContacts(float dMain)
{
    (void)dMain;
    physics::World* world = m_WorldODE_Vehicle;
    if (world == nullptr)
        return;
    WorldContact contacts[MAX_COLLISION_CONTACTS];
    ForEachSimController<TWorldVehicleController>(
        m_ControllerLists.Get(TWCL_VEHICLE),
        [&](TWorldVehicleController& c)
        {
            if (!c.IsActive())
                return;
            physics::Body* bodies[kMaxVehicleBodies];
            const CollisionObject* objects[kMaxVehicleBodies];
            const int32_t count = c.GetContactBodies(bodies, objects, kMaxVehicleBodies);
            const PhysicsTemplateParams* t = c.GetTemplate();
            const PhysicsMaterialParams* material = c.GetMaterial();
            int32_t made = 0;
            for (int32_t k = 0; k < count; ++k)
            {
                physics::Body* body = bodies[k];
                if (body == nullptr || objects[k] == nullptr || body->GetWorld() != world)
                    continue;
                int32_t n = CollideWithWorld(objects[k], c.GetCandidates(), contacts, MAX_COLLISION_CONTACTS,
                                             nullptr, nullptr, t != nullptr ? t->BlockMask : 0,
                                             t != nullptr ? t->MeshCollideMask : 0);
                for (int32_t i = 0; i < n; ++i)
                    contacts[i].Body1 = body;
                MergeWorldContacts(0.01f, contacts, n);
                for (int32_t i = 0; i < n; ++i)
                {
                    const WorldContact& w = contacts[i];
                    // A node collected only to be woken or pushed (a character) does not hold the car.
                    if (w.TouchedNode != nullptr && !BlocksNode(t, w.TouchedNode))
                        continue;
                    physics::ContactJoint* joint = world->NewContactJoint();
                    if (joint == nullptr)
                        break;
                    if (material != nullptr)
                        SetContactSurface(*joint, w, material, true);
                    else
                    {
                        // Without a material: rubber on the road, no bounce.
                        physics::Contact& cj = joint->contact;
                        cj = physics::Contact{};
                        cj.geom.pos = w.Position;
                        cj.geom.normal = w.Normal;
                        cj.geom.depth = w.Depth;
                        cj.surface.mu = 1.0f;
                        cj.surface.soft_erp = 0.2f;
                        cj.surface.mode = physics::CONTACT_APPROX1 | physics::CONTACT_SOFT_ERP;
                    }
                    physics::Body* source = body;
                    physics::Body* other = w.Body2;
                    if (w.TouchedNode != nullptr && t != nullptr)
                        ApplyContactTemplates(t, w.TouchedNode, &source, &other, joint, false);
                    // The touched body steps in the main world: it is met as a fixed surface.
                    if (other != nullptr && other->GetWorld() != world)
                        other = nullptr;
                    world->AttachJoint(joint, body, other);
                    ++made;
                }
            }
            c.SetNumContacts(made);
        });
}

} // namespace Vesk
