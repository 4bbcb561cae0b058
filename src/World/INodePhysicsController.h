// The interface of the simulated physics controllers of nodes (rigid bodies, scripted bodies,
// cloth, ragdolls and the body-less virtual controller), with the defaults that controllers
// inherit, and the parameter blocks of physics materials and templates that they point at.
#pragma once

#include <cstdint>

#include "Collision/Collision.h"
#include "World/INode.h"
#include "World/INodeController.h"

namespace Vesk
{

// The parameter block of a physics material: the first part of the physics manager's material
// record. A controller without a material of the manager keeps a private block whose Owner is
// null.
struct PhysicsMaterialParams
{
    float Density;
    float SoftErp;
    float Bounce;
    float Friction;
    float BounceVelocity;
    float Aero;
    const char* SoundTag;
    float WaterFactor;
    float WaterViscosity;
    PhysicsMaterialParams* Owner; // the manager's record, or null for a private block
};

// The parameter block of a physics template: how an object collides, blocks and pushes.
struct PhysicsTemplateParams
{
    uint32_t Flags;
    uint32_t TemplateMaskID;
    uint32_t EnableMask;
    uint32_t PushMask;
    uint32_t BlockMask;
    uint32_t MeshCollideMask;
    uint32_t CtrlCollideMask;
    uint32_t DynamicCollideMask;
    uint32_t StaticBlock;
    PhysicsTemplateParams* Owner; // the manager's record, or null for a private block
};

class INodePhysicsController : public INodeController
{
public:
    INodePhysicsController() = default;

    virtual Vector3& GetLinearVelocity(Vector3& out) const = 0;
    virtual Vector3& GetAngularVelocity(Vector3& out) const = 0;
    // Linear velocity + angular velocity x (point - the node's world position); a controller
    // without a node turns about the world origin.
    virtual Vector3& GetPointVelocity(const Vector3& point, Vector3& out) const
    {
        Vector3 linear, angular;
        GetLinearVelocity(linear);
        GetAngularVelocity(angular);
        const Vector3 centre = m_Node != nullptr ? m_Node->GetWorldPosition() : Vector3(0.0f, 0.0f, 0.0f);
        out = linear + angular.Cross(point - centre);
        return out;
    }
    virtual void Enable(bool on) = 0;
    virtual bool IsDisabled() const = 0;
    // Controllers queue the displacement for their next step.
    virtual void Translate(const Vector3& offset) { (void)offset; }
    virtual void SetMass(float mass) { (void)mass; }
    virtual float GetMass() const { return 0.0f; }
    virtual void SetLinearVelocity(const Vector3& v) { (void)v; }
    virtual void SetAngularVelocity(const Vector3& v) { (void)v; }
    virtual void PushAtPoint(const Vector3& direction, const Vector3& point, float value, float strength)
    {
        (void)value;
        Push(direction, point, strength);
    }
    // Sets the linear velocity to direction x the push factor of (strength, mass).
    virtual void Push(const Vector3& direction, const Vector3& point, float strength)
    {
        (void)point;
        SetLinearVelocity(direction * PushFactor(strength, GetMass()));
    }
    virtual void AddForce(const Vector3& force) { (void)force; }
    virtual void AddForceAtPoint(const Vector3& force, const Vector3& point)
    {
        (void)force;
        (void)point;
    }
    virtual void AddTorque(const Vector3& torque) { (void)torque; }
    virtual void AddRadialForce(const Vector3& centre, float radius, float strength)
    {
        (void)centre;
        (void)radius;
        (void)strength;
    }
    // Each controller keeps it as an on or off request of its own.
    virtual void SetOptionFlag(bool on) { (void)on; }
    // The contacts of the other object against the controller's collision (the other's body
    // first, none second); 0 without a collision.
    virtual int32_t Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts)
    {
        if (m_Collision == nullptr || other == nullptr)
            return 0;
        return Vesk::Collide(other, m_Collision, maximum, contacts, other->Body, nullptr);
    }
    // The same against the collision moved ahead by the linear velocity x dt.
    virtual int32_t CollideAhead(const CollisionObject* other, int32_t maximum, CollisionContact* contacts,
                                 float dt)
    {
        if (m_Collision == nullptr || other == nullptr || m_Collision->Transform == nullptr)
            return 0;
        Vector3 velocity;
        GetLinearVelocity(velocity);
        Matrix4 ahead = *m_Collision->Transform;
        ahead.SetTranslationPart(ahead.GetTranslation() + velocity * dt);
        const CollisionObject moved{m_Collision->Geom, &ahead, nullptr, m_Collision->Body};
        return Vesk::Collide(other, &moved, maximum, contacts, other->Body, nullptr);
    }
    virtual bool IsPhysicsController() const { return true; }
    virtual void ReleaseCollision() {}
    virtual bool SaveState(void* buffer)
    {
        (void)buffer;
        return true;
    }
    // Writes the state image (and, with meta, the BuildMetaData descriptor to the name with
    // ".meta" appended) beside the resolved name and renames it over; false when the name is not
    // safe, the image cannot be had or a write fails.
    virtual bool SaveStateToFile(const char* name, bool withMeta);
    virtual bool CheckState(const void* state)
    {
        (void)state;
        return true;
    }
    // The state image of `size` bytes; a controller refuses an image that does not fit it.
    virtual bool LoadState(const void* state, uint32_t size)
    {
        (void)state;
        (void)size;
        return true;
    }
    // Hands the whole file, with its size, to LoadState; false when it does not open.
    virtual bool LoadStateFromFile(const char* name);
    virtual bool BuildMetaData(void* buffer, uint32_t* size, uint32_t stateSize)
    {
        (void)buffer;
        (void)size;
        (void)stateSize;
        return false;
    }
    virtual int32_t GetStateSize() const { return 0; }
    virtual void SetCollision(CollisionObject* collision) { m_Collision = collision; }
    virtual bool HasCollision() const { return m_Collision != nullptr; }
    virtual CollisionObject** GetCollisionSlot() { return &m_Collision; }

    // The push factor of a strength against a mass: 1 without mass; else q = (s / m)^2, 1 above 1
    // and 0 below 0.01.
    static float PushFactor(float strength, float mass)
    {
        if (mass <= 0.0f)
            return 1.0f;
        const float r = strength / mass;
        const float q = r * r;
        if (q > 1.0f)
            return 1.0f;
        if (q < 0.01f)
            return 0.0f;
        return q;
    }

    PhysicsMaterialParams* GetMaterial() const { return m_Material; }
    PhysicsTemplateParams* GetTemplate() const { return m_Template; }

protected:
    int32_t m_Mask = 3;
    CollisionObject* m_Collision = nullptr;
    uint32_t m_Reserved = 0;
    PhysicsMaterialParams* m_Material = nullptr;
    PhysicsTemplateParams* m_Template = nullptr;
};

} // namespace Vesk
