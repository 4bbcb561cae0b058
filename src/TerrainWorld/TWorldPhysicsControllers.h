// What the world's physics pass calls on the simulated node controllers: rigid bodies (kind 5),
// human ragdolls (3), cloths (6), vehicles (4) and scripted bodies (7). Every such controller
// derives from TWorldSimController, whose link puts it in the world's list of its kind; the
// pass walks the lists in the order of attachment. The defaults are those of a controller that
// has nothing to do at that point.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Math/Vector4.h"
#include "TerrainWorld/TWorldCollisionRecords.h"
#include "World/INodePhysicsController.h"
#include "World/IWorldPhysicsSimulatable.h"

namespace Vesk
{

namespace physics
{
class Body;
}

// The water a controller's box is in for the next pass.
struct TWorldWaterState
{
    bool InWater = false;
    float Level = 0.0f;
    bool Ocean = false;
    float DensityFactor = 1.0f;
    float Factor2 = 1.0f;
};

class TWorldSimController : public INodePhysicsController
{
public:
    // The controller of a link of the world's lists (INodeController::m_WorldLink).
    static TWorldSimController* FromLink(ListStruct* link)
    {
        return link == nullptr ? nullptr : From(static_cast<NodeControllerLink*>(link)->Owner);
    }
    // The simulated controller behind a node controller, or null for other kinds: the one its
    // world link names (the controller itself, or the part of it that the pass drives).
    static TWorldSimController* From(INodeController* controller)
    {
        if (controller == nullptr)
            return nullptr;
        switch (controller->GetClassID())
        {
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            return static_cast<TWorldSimController*>(controller->m_WorldLink.Owner);
        default:
            return nullptr;
        }
    }

    // Before each preparation and the time advance of a pass.
    virtual void PrepareFrame() {}
    virtual void AdvanceTime(float h) { (void)h; }
    // True when the controller sits out the coming pass.
    virtual bool SkipStep(float h)
    {
        (void)h;
        return false;
    }
    // The kinds of world geometry the controller collects (bit 0 landscape, bit 1 objects).
    uint32_t GetCollisionKinds() const { return uint32_t(m_Mask); }
    // The world geometry near the controller this pass (from the pass's frame pools).
    CollisionCandidates& GetCandidates() { return m_Candidates; }
    // The controller's age, read by the load shedding; 0 when it keeps none.
    virtual float GetTimeValue() const { return 0.0f; }
    // The collision shapes of the controller's bodies (at most max), which cloths collide with;
    // by default its one collision object.
    virtual int32_t GetCollisionShapes(const CollisionObject** out, int32_t max)
    {
        if (m_Collision == nullptr || max <= 0)
            return 0;
        out[0] = m_Collision;
        return 1;
    }
    // Impulse at a point and explosion, the deferred operations of a node's physics.
    virtual void ApplyImpulse(const Vector3& impulse, const Vector3& point)
    {
        (void)impulse;
        (void)point;
    }
    virtual void ApplyExplosion(const Vector3& centre, float radius, float force)
    {
        (void)centre;
        (void)radius;
        (void)force;
    }

    // The suspension timer of the load shedding: running while time is left.
    bool IsSuspended() const { return m_SuspendTime > 0.0f; }
    void AdvanceSuspension(float h)
    {
        if (m_SuspendTime > 0.0f)
            m_SuspendTime -= h;
    }
    void Suspend(float seconds) { m_SuspendTime = seconds; }
    float GetSuspendTime() const { return m_SuspendTime; }

protected:
    float m_SuspendTime = 0.0f;
    CollisionCandidates m_Candidates;
};

// Kind 5.
class TWorldBodyController : public TWorldSimController, public IWorldPhysicsSimulatable
{
public:
    enum : uint32_t
    {
        BODY_ASLEEP = 0x8,
        BODY_WIDE_MERGE = 0x80, // duplicate contacts merged within 0.5 instead of 0.1
    };

    // Changed result of the pass's pre-step query (a world model loses its physics when it
    // stays out of the pass after a change).
    virtual bool QueryPreStep(float h)
    {
        (void)h;
        return false;
    }
    // The sleep flag follows the body's rest test.
    virtual void UpdateRest(float h) { (void)h; }
    virtual physics::Body* GetBody() = 0;
    virtual CollisionObject* GetCollisionObject() { return m_Collision; }
    // The box the body sweeps in the coming pass.
    virtual void GetSweptBox(float h, Box3& out) = 0;
    virtual void SetWaterState(const TWorldWaterState& water) { (void)water; }
    // After each main-world step: the body's pose into the pose record.
    virtual void RecordPose() = 0;
    const Matrix4& GetPose() const { return m_Pose; }
    // A push by another body's contact.
    virtual void PushFromContact(const Vector3& velocity, const Vector3& position, const Vector3& normal,
                                 float mass, bool flag)
    {
        (void)velocity;
        (void)position;
        (void)normal;
        (void)mass;
        (void)flag;
    }
    // The contacts of the current step (position, normal, the other side's mass or -1).
    virtual void AddContactHistory(const Vector3& position, const Vector3& normal, float otherMass)
    {
        (void)position;
        (void)normal;
        (void)otherMass;
    }

    bool IsAsleep() const { return (m_BodyFlags & BODY_ASLEEP) != 0; }
    void Wake() { m_BodyFlags &= ~uint32_t(BODY_ASLEEP); }
    uint32_t GetBodyFlags() const { return m_BodyFlags; }

protected:
    TWorldBodyController() { m_ClassID = 5; }

    Matrix4 m_Pose = Matrix4::IDENTITY;
    uint32_t m_BodyFlags = 0;
};

// Kind 3.
class TWorldRagdollController : public TWorldSimController
{
public:
    // The two preparations of a pass (the second with the pass time) and the step preparation
    // of a ragdoll that takes part.
    virtual void PreparePass() {}
    virtual void PreparePassTime(float h) { (void)h; }
    virtual void PrepareStep(float h) { (void)h; }
    // After each ragdoll-world step, under the world lock.
    virtual void PostStep(float dRagdoll) { (void)dRagdoll; }
    // Before each ragdoll-world step, after the ragdoll's world contacts, under the world lock.
    virtual void StepBeforeWorld(float dRagdoll) { (void)dRagdoll; }
    // At the hand-off: the bones' poses into the node.
    virtual void ApplyResults() {}
    virtual bool IsActive() const { return false; }
    virtual void SetWaterState(const TWorldWaterState& water) { (void)water; }
    // The two contact counters the load shedding adds up.
    virtual int32_t GetContactCount(int32_t which) const
    {
        (void)which;
        return 0;
    }
    // The box the ragdoll's bones sweep in the coming pass; the world's candidates are collected
    // in it.
    virtual void GetBox(Box3& out) const { out = Box3{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}; }
    // An idle ragdoll builds no contacts.
    virtual bool IsIdle() const { return false; }
    // The bone bodies (at most MAX_RAGDOLL_BONES) in the ragdoll world, each with its collision
    // object.
    virtual int32_t GetNumBones() const { return 0; }
    virtual physics::Body* GetBoneBody(int32_t bone)
    {
        (void)bone;
        return nullptr;
    }
    virtual const CollisionObject* GetBoneCollision(int32_t bone)
    {
        (void)bone;
        return nullptr;
    }
    // The bones' friction factors (all 1 unless the ragdoll changes them).
    virtual void GetBoneFrictions(float factors[]) const { (void)factors; }
    // The number of world contacts a bone had in the last step.
    virtual void SetBoneContacts(int32_t bone, int32_t count)
    {
        (void)bone;
        (void)count;
    }

    static constexpr int32_t MAX_RAGDOLL_BONES = 16;

protected:
    TWorldRagdollController() { m_ClassID = 3; }
};

// Kind 6.
class TWorldClothController : public TWorldSimController
{
public:
    enum : uint32_t
    {
        CLOTH_WIND = 0x2,
        CLOTH_WORLD_TRIANGLES = 0x8, // collides with the world's triangles (and the landscape)
        CLOTH_NO_SIMULATION = 0x4000,
        CLOTH_HIDDEN = 0x20000,
    };

    // The collision preparation of a pass (on the main thread, the physics thread idle).
    // The second skip test: true when the cloth collects nothing this pass.
    virtual bool SkipCollision(float h)
    {
        (void)h;
        return false;
    }
    virtual void GetBox(Box3& out) const { out = Box3{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}; }
    // The wind: its reach around the cloth (0 everywhere), the manager's preset mode and wave.
    virtual float GetWindRadius() const { return 0.0f; }
    virtual uint32_t GetWindMode() const { return 0; }
    virtual uint32_t GetWindWave() const { return 0; }
    virtual const Vector3* GetWindDirection() const { return nullptr; }
    virtual void SetWind(const Vector3& direction, float strength)
    {
        (void)direction;
        (void)strength;
    }
    // A hidden cloth: whether a disabled one may wake when seen, the distance value its level of
    // detail follows and whether it asks to be hidden.
    virtual bool MayWake() const { return false; }
    virtual float GetDistanceValue() const { return 0.0f; }
    virtual void SetLevelOfDetail(float lod) { (void)lod; }
    virtual bool WantsHidden() const { return false; }
    // The world triangles near the cloth, given in its own frame (GetWorldToLocal).
    virtual void GetWorldToLocal(Matrix4& out) const { out = Matrix4::IDENTITY; }
    virtual void SetWorldTriangles(const ClothTriangle* triangles, int32_t count)
    {
        (void)triangles;
        (void)count;
    }
    // The cloth's spread against its rest size: above 1 it wakes what lies near.
    virtual float GetSpreadRatio() const { return 0.0f; }
    // The shapes the cloth collides with this pass.
    virtual void ClearColliders() {}
    virtual void AddCollider(const CollisionObject* shape) { (void)shape; }
    // The contacts of a body's shape with the cloth, and the cloth's vertices' motion.
    virtual int32_t CollideShape(const CollisionObject* shape, int32_t max, CollisionContact* contacts)
    {
        (void)shape;
        (void)max;
        (void)contacts;
        return 0;
    }
    virtual Vector3 GetNearestVertexVelocity(const Vector3& point) const
    {
        (void)point;
        return Vector3(0.0f, 0.0f, 0.0f);
    }
    virtual int32_t GetNumVertices() const { return 0; }
    // The last call of the preparation.
    virtual void PreparePass(float h) { (void)h; }

    virtual void Simulate(float time) { (void)time; }
    // At the end of each pass, on the physics thread.
    virtual void EndPass() {}
    // At the hand-off.
    virtual void AfterStep() {}
    // The cloth's bounds (minimum, maximum) for a world model node.
    virtual void GetBounds(float out[6]) const
    {
        for (int32_t i = 0; i < 6; ++i)
            out[i] = 0.0f;
    }
    uint32_t GetClothFlags() const { return m_ClothFlags; }
    void SetClothFlags(uint32_t flags) { m_ClothFlags = flags; }

protected:
    TWorldClothController() { m_ClassID = 6; }

    uint32_t m_ClothFlags = 0;
};

// Kind 4.
class TWorldVehicleController : public TWorldSimController
{
public:
    virtual bool IsActive() const { return false; }
    // After each main-world step, under the world lock.
    virtual void StepDynamics(float dMain) { (void)dMain; }
    virtual void StepWheels(float dMain) { (void)dMain; }
    // At the hand-off.
    virtual void ApplyResults() {}
    virtual bool HasChanged() const { return false; }
    virtual const Matrix4& GetChassisMatrix() const { return Matrix4::IDENTITY; }
    // Updates the object the vehicle carries with the time; false when it carries none.
    virtual bool UpdateAttached(float time)
    {
        (void)time;
        return false;
    }
    // The vehicle's contacts with the world. The box its bodies sweep in the coming pass (false:
    // it touches nothing), on the main thread; then, before each vehicle-world step, its bodies
    // with their collision objects placed where the bodies are (at most max; the count), and
    // the number of contacts made of them.
    virtual bool GetSweptBox(float h, Box3& out)
    {
        (void)h;
        (void)out;
        return false;
    }
    virtual int32_t GetContactBodies(physics::Body** bodies, const CollisionObject** objects, int32_t max)
    {
        (void)bodies;
        (void)objects;
        (void)max;
        return 0;
    }
    virtual void SetNumContacts(int32_t n) { (void)n; }

protected:
    TWorldVehicleController() { m_ClassID = 4; }
};

// Kind 7.
class TWorldScriptController : public TWorldSimController, public IWorldPhysicsSimulatable
{
public:
    enum : uint32_t
    {
        SCRIPT_VISIBLE = 0x20,
        SCRIPT_COLLIDES = 0x40,
    };

    // A disabled controller's wake test; true when its world model should lose its physics.
    virtual bool TestWake(float dt)
    {
        (void)dt;
        return false;
    }
    virtual void GetSweptBox(float h, Box3& out) = 0;
    // The contact phase of the hand-off's collision, and each contact with a node the template
    // blocks.
    virtual void BeginContacts() {}
    virtual void OnBlockingContact(const WorldContact& contact) { (void)contact; }
    const Matrix4& GetPose() const { return m_Pose; }
    uint32_t GetScriptFlags() const { return m_ScriptFlags; }
    void SetScriptFlags(uint32_t flags) { m_ScriptFlags = flags; }

protected:
    TWorldScriptController() { m_ClassID = 7; }

    Matrix4 m_Pose = Matrix4::IDENTITY;
    uint32_t m_ScriptFlags = 0;
};

// Calls f with each controller of a world list (of controllers of kind T), in the order of
// attachment; f may take the controller out of the list.
template <class T, class F> void ForEachSimController(ListStructContainer& list, F&& f)
{
    for (ListStruct* it = list.BeginIt; it != nullptr;)
    {
        ListStruct* next = it->NextIt;
        f(*static_cast<T*>(TWorldSimController::FromLink(it)));
        it = next;
    }
}

} // namespace Vesk
