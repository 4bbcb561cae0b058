// The rigid-body controller (kind 5) of world models and scene nodes, standing in for the full
// body controller until that exists: one ODE body shaped from the node's box by the physics
// manager, its collision object, its material and template, the pass's rest test and swept box,
// and the three step callbacks. It has no springs, world joints, impact queue, sweep tests,
// wind or saved state (not yet).
#pragma once

#include <cstdint>

#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

class StandInBodyController final : public TWorldBodyController
{
public:
    StandInBodyController();
    ~StandInBodyController() override;

    // Shapes the body from the node's box (BuildShapeParams) with the material's density, or the
    // given mass when it is above 0, and places it at the node. False, with a warning, without a
    // node, a material or a geometry.
    bool Initialize(PhysicsMaterialParams* material, uint32_t shapeKind, PhysicsTemplateParams* physicsTemplate,
                    float mass, INode* node);

    // ---- The controller interface ----
    Vector3& GetLinearVelocity(Vector3& out) const override;
    Vector3& GetAngularVelocity(Vector3& out) const override;
    Vector3& GetPointVelocity(const Vector3& point, Vector3& out) const override;
    void Enable(bool on) override;
    bool IsDisabled() const override;
    float GetMass() const override { return m_MassValue; }
    void SetLinearVelocity(const Vector3& v) override;
    void SetAngularVelocity(const Vector3& v) override;
    void AddForce(const Vector3& force) override;
    void AddTorque(const Vector3& torque) override;
    void ApplyImpulse(const Vector3& impulse, const Vector3& point) override;
    void ApplyExplosion(const Vector3& centre, float radius, float force) override;
    void EnterPhysicsWorld(physics::World* world) override;
    void LeavePhysicsWorld(physics::World* world) override;
    void ForgetNode(INode* node) override;
    void ReleaseCollision() override;

    // ---- The pass ----
    void UpdateRest(float h) override;
    physics::Body* GetBody() override { return &m_Body; }
    void GetSweptBox(float h, Box3& out) override;
    void RecordPose() override;
    void PushFromContact(const Vector3& velocity, const Vector3& position, const Vector3& normal, float mass,
                         bool flag) override;
    void AddContactHistory(const Vector3& position, const Vector3& normal, float otherMass) override;
    void PreStep(float time) override;
    void Step(float time) override;
    void BuildContacts(float time) override;

    const TPhysicsManager::ShapeParams& GetShape() const { return m_Shape; }
    int32_t GetNumContacts() const { return m_NumContacts; }

private:
    // The collision transform follows the body.
    void SyncCollision();

    physics::Body m_Body;
    TPhysicsManager::ShapeParams m_Shape{};
    uint32_t m_ShapeKind = 0;
    Vector3 m_MassCenter{0.0f, 0.0f, 0.0f}; // node frame
    Matrix4 m_BodyPose = Matrix4::IDENTITY;  // after the last main-world step
    Matrix4 m_CollisionTransform = Matrix4::IDENTITY;
    CollisionObject m_CollisionObject{nullptr, nullptr, nullptr, nullptr};
    CollisionGeom* m_Geom = nullptr;
    float m_MassValue = 0.0f;
    int32_t m_NumContacts = 0;
};

class TWorldModel;

// A world model's rigid body from its physics block (material, template, shape and mass indices
// and its body init record): made, initialised and attached to the model; false, with a warning,
// when it cannot be made. A record that asks for it leaves the body disabled until woken.
bool CreateWorldModelBody(TWorldModel& model, TPhysicsManager& manager);
// The model's controller detached and queued for release.
void ReleaseWorldModelBody(TWorldModel& model);

} // namespace Vesk
