// A ragdoll of box bones for the base's tests, and the slab they collide with.
#pragma once

#include <vector>

#include "Collision/Collision.h"
#include "Core/CriticalSection.h"
#include "Physics/PhysicsWorld.h"
#include "PlainRagdoll.h"

namespace Vesk::test
{

// A ragdoll of box bones; enabling and disabling set the enabled flag, as the human ragdoll's do.
class BoxRagdoll : public PlainRagdoll
{
public:
    struct Bone
    {
        physics::Body Body;
        CollisionGeomBox Geom{};
        Matrix4 Matrix = Matrix4::IDENTITY;
        CollisionObject Object{};
    };

    void AddBone(const Vector3& at, const Vector3& size)
    {
        Bone& b = m_Bones[m_NumColliders];
        InitCollisionGeom(&b.Geom);
        b.Geom.Size = size;
        b.Matrix.SetTranslationPart(at);
        b.Object = CollisionObject{&b.Geom, &b.Matrix, nullptr, &b.Body};
        ScopedSpinLock guard(&m_Busy);
        m_Colliders[m_NumColliders++] = &b.Object;
        m_Box = Box3{{at.x - 5.0f, at.y - 1.0f, at.z - 5.0f}, {at.x + 5.0f, at.y + 1.0f, at.z + 5.0f}};
    }
    // Takes the last bone out and puts it back, under the busy guard, as a concrete ragdoll does
    // while it rebuilds its colliders.
    void ToggleLastBone()
    {
        ScopedSpinLock guard(&m_Busy);
        if (m_Colliders[m_NumColliders - 1] != nullptr)
            m_Colliders[m_NumColliders - 1] = nullptr;
        else
            m_Colliders[m_NumColliders - 1] = &m_Bones[m_NumColliders - 1].Object;
    }

    void EnterPhysicsWorld(physics::World* world) override
    {
        for (int32_t i = 0; i < m_NumColliders; ++i)
        {
            Bone& b = m_Bones[i];
            world->AddBody(b.Body);
            physics::Mass mass;
            mass.SetBoxTotal(1.0f, 1.0f, 1.0f, 1.0f);
            b.Body.SetMass(mass);
            b.Body.SetTransform(b.Matrix);
            b.Body.SetOwner(&GetPassPart());
        }
    }
    void LeavePhysicsWorld(physics::World* world) override
    {
        for (int32_t i = 0; i < m_NumColliders; ++i)
            if (m_Bones[i].Body.GetWorld() == world)
                world->RemoveBody(m_Bones[i].Body);
    }

    void PreStep() override { ++m_PreSteps; }
    void Step(float dt) override { m_Steps.push_back(dt); }
    void DoEnable() override
    {
        ++m_Enables;
        m_Flags |= F_ENABLED;
    }
    void DoDisable() override
    {
        ++m_Disables;
        if (m_DisableClearsFlag)
            m_Flags &= ~F_ENABLED;
    }
    void UseTemplate(PhysicsTemplateParams* t)
    {
        m_Template = t;
        GetPassPart().Follow();
    }
    void UpdateColliders() override { ++m_ColliderUpdates; }
    void ApplyWaterForces(float dt) override { m_WaterTime += dt; }
    void AddRadialForce(const Vector3& centre, float radius, float strength) override
    {
        m_Radial = Vector3(centre.x + radius, strength, 0.0f);
    }

    WaterState* Water() { return m_WaterState; }

    Bone m_Bones[4];
    int32_t m_PreSteps = 0;
    std::vector<float> m_Steps;
    int32_t m_Enables = 0, m_Disables = 0, m_ColliderUpdates = 0;
    float m_WaterTime = 0.0f;
    Vector3 m_Radial{0.0f, 0.0f, 0.0f}; // the last radial force: centre.x + radius, strength
    // False: disabling only puts the bodies to sleep, the ragdoll still counts as enabled.
    bool m_DisableClearsFlag = true;
};

// The other object of the collisions: a slab whose top is at y = 0.
struct Slab
{
    Slab()
    {
        InitCollisionGeom(&geom);
        geom.Size = Vector3(40.0f, 2.0f, 40.0f);
        matrix.SetTranslationPart(Vector3(0.0f, -1.0f, 0.0f));
        object = CollisionObject{&geom, &matrix, nullptr, &body};
    }
    int body = 0;
    CollisionGeomBox geom{};
    Matrix4 matrix = Matrix4::IDENTITY;
    CollisionObject object{};
};

} // namespace Vesk::test
