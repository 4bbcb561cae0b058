// The ragdoll base: transform, colliders under the busy guard, water, virtual disable, the shared
// save record, and the pass part through which the world's physics pass drives the ragdoll.
#include "TerrainWorld/NodeRagdollController.h"

#include <cstring>

#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

namespace
{

// The contact parameters of a ragdoll's bodies until its owner gives others.
constexpr PhysicsMaterialParams kDefaultMaterial = {0.48f, 0.25f, 0.1f, 2.5f, 5.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
// Given to a new water record and put back whenever the ragdoll is out of water.
constexpr float kWaterFactor = 0.8f;

} // namespace

// ---- Node references ----

bool RagdollNodeReferences::Add(int32_t list, INode* node)
{
    // Duplicates are not looked for: a node added twice takes two of the eight entries, and Remove
    // clears both.
    if (list < 0 || list >= NUM_LISTS || node == nullptr || Count[list] >= LIST_SIZE)
        return false;
    Nodes[list][Count[list]++] = node;
    return true;
}

void RagdollNodeReferences::Remove(INode* node)
{
    for (int32_t list = 0; list < NUM_LISTS; ++list)
        for (int32_t i = 0; i < Count[list];)
        {
            // After a removal the index stays put, because the entry moved in from the end has not
            // been tested yet. Removing A from A, B, A first gives A, B and then B. The order of a
            // list is therefore not kept.
            if (Nodes[list][i] == node)
            {
                Nodes[list][i] = Nodes[list][--Count[list]];
                Nodes[list][Count[list]] = nullptr;
            }
            else
                ++i;
        }
}

// ---- Construction ----

NodeRagdollController::NodeRagdollController() : m_OwnMaterial(kDefaultMaterial)
{
    m_ClassID = CLASS_ID;
    // The pointer aims at the ragdoll's own copy, so SetMaterial can change the values without
    // redirecting it.
    m_Material = &m_OwnMaterial;
    // The world's lists take the pass part in the ragdoll's place.
    m_WorldLink.Owner = &m_PassPart;
    // The pass part holds copies of the ragdoll's settings, so it is refreshed once the material
    // pointer is set.
    m_PassPart.Follow();
}

NodeRagdollController::~NodeRagdollController()
{
    // The record came from the physics manager's memory and has to be returned through the same
    // manager.
    if (m_WaterState != nullptr && TPhysicsManager::m_Sg != nullptr)
        TPhysicsManager::m_Sg->FreeMemory(m_WaterState);
    m_WaterState = nullptr;
}

void NodeRagdollController::SetNode(INode* node)
{
    m_Node = node;
    // The pass part keeps its own node pointer, which would go on naming the old node without
    // this.
    m_PassPart.Follow();
}

// ---- Transform ----

void NodeRagdollController::SetTransform(const Matrix4& m)
{
    // The matrix, position and orientation are stored separately and must describe the same pose,
    // so all three are set together.
    m_RagdollTransform = m;
    m_RagdollPosition = m.GetTranslation();
    m_RagdollOrientation.SetFromMatrix(m);
}

void NodeRagdollController::SetPosition(const Vector3& position)
{
    // Only the translation changes; the rotation in the matrix and the stored orientation still
    // agree.
    m_RagdollTransform.SetTranslationPart(position);
    m_RagdollPosition = position;
}

void NodeRagdollController::ForgetNode(INode* node)
{
    if (node == m_Node)
    {
        m_Node = nullptr;
        // Clears the pass part's copy of the node pointer too, so that it does not outlive the
        // node.
        m_PassPart.Follow();
    }
    m_NodeReferences.Remove(node);
}

// ---- Enabling ----

void NodeRagdollController::Enable(bool on)
{
    if (on)
        DoEnable();
    else
        DoDisable();
}

void NodeRagdollController::VirtualDisable(float seconds)
{
    if (IsDisabled())
        return;
    // A repeated call that gets this far skips the disabling and just restarts the countdown. The
    // times do not add up: with 2 seconds left, a call with 5 leaves 5.
    if (!IsVirtuallyDisabled())
    {
        DoDisable();
        m_Flags |= F_VIRTUALLY_DISABLED;
    }
    m_DisableTimer = seconds;
}

void NodeRagdollController::UpdateVirtualDisable(float dt)
{
    if (!IsVirtuallyDisabled())
        return;
    // With 0.05 seconds left and steps of 0.02, the timer passes 0.03 and 0.01 and the third step
    // enables the ragdoll again.
    m_DisableTimer -= dt;
    if (m_DisableTimer <= 0.0f)
    {
        DoEnable();
        m_Flags &= ~F_VIRTUALLY_DISABLED;
        m_DisableTimer = 0.0f;
    }
}

void NodeRagdollController::UpdateAwakeTime(float dt)
{
    if (m_Flags & F_ENABLED)
        m_AwakeTime += dt;
    // Runs for a disabled ragdoll as well; only the awake time depends on the enabled flag.
    UpdateColliders();
}

void NodeRagdollController::UpdateWater(float dt)
{
    if (m_Flags & F_IN_WATER)
        ApplyWaterForces(dt);
}

void NodeRagdollController::SetMaterial(const PhysicsMaterialParams* m)
{
    VESK_ASSERT_TEXT(m != nullptr, "m != NULL");
    if (m == nullptr)
        return;
    // The record is copied, so the caller's need not outlive the call.
    m_OwnMaterial = *m;
    m_PassPart.Follow();
}

// ---- Collision ----

int32_t NodeRagdollController::Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts)
{
    if (other == nullptr || contacts == nullptr || maximum <= 0)
        return 0;
    // Keeps the concrete ragdoll from changing its colliders while they are being read. The guard
    // is held until the function returns.
    ScopedSpinLock guard(&m_Busy);
    int32_t total = 0;
    for (int32_t i = 0; i < m_NumColliders && total < maximum; ++i)
        if (m_Colliders[i] != nullptr)
            total += Vesk::Collide(other, m_Colliders[i], maximum - total, contacts + total, other->Body, nullptr);
    return total;
}

// ---- Water ----

void NodeRagdollController::SetWaterState(bool inWater, float surfaceHeight, bool special, float factor1,
                                          float factor2)
{
    // Cleared first so that each call decides the flag anew, including the early return below,
    // which leaves it clear.
    m_Flags &= ~F_SPECIAL_WATER;
    if (inWater)
    {
        // The record is allocated on the first entry into water and then kept for later ones until
        // the destructor frees it.
        if (m_WaterState == nullptr && TPhysicsManager::m_Sg != nullptr)
        {
            m_WaterState = static_cast<WaterState*>(TPhysicsManager::m_Sg->AllocMemory(sizeof(WaterState)));
            // The allocation is raw memory and the factor is not among the values written on each
            // call below, so it is set here.
            if (m_WaterState != nullptr)
                m_WaterState->Factor = kWaterFactor;
        }
        // Without a record the ragdoll cannot tell its water: it stays out of it.
        if (m_WaterState == nullptr)
        {
            m_Flags &= ~F_IN_WATER;
            return;
        }
        m_Flags |= F_IN_WATER;
        m_WaterState->SurfaceHeight = surfaceHeight;
        m_WaterState->VolumeFactor1 = factor1;
        m_WaterState->VolumeFactor2 = factor2;
    }
    else
    {
        m_Flags &= ~F_IN_WATER;
        // The record stays allocated outside the water; only its factor is reset.
        if (m_WaterState != nullptr)
            m_WaterState->Factor = kWaterFactor;
    }
    // Set independently of the in-water flag, so it can be on while F_IN_WATER is off.
    if (special)
        m_Flags |= F_SPECIAL_WATER;
}

// ---- Save record ----

bool NodeRagdollController::Save(ISave& save)
{
    // A pointer means nothing in a later session, so the listener is stored as an id that Load
    // turns back into a pointer.
    const uint32_t listener = save.GetSaveId(m_CollisionListener);
    // The order of these writes is the record's format and must match the reads in Load. The chain
    // stops at the first write that fails.
    return save.WriteMatrix4(m_RagdollTransform) && save.WriteQuaternion(m_RagdollOrientation) &&
           save.WriteVector3(m_RagdollPosition) && save.WriteDword(m_Flags) && save.WriteDword(listener) &&
           save.WriteFloat(m_CollisionThreshold) && save.WriteBox3(m_Box);
}

bool NodeRagdollController::Load(ILoad& load)
{
    // The whole record is read before anything changes.
    struct
    {
        float transform[16];
        float orientation[4];
        float position[3];
        uint32_t flags;
        uint32_t listener;
        float threshold;
        float box[6];
    } r;
    // The fields add up to 64 + 16 + 12 + 4 + 4 + 4 + 24 = 128 bytes. A field added here without
    // changing SAVE_SIZE, or padding between fields, stops the build.
    static_assert(sizeof(r) == SAVE_SIZE);
    if (!load.ReadBytes(r.transform, sizeof(r.transform)) || !load.ReadBytes(r.orientation, sizeof(r.orientation)) ||
        !load.ReadBytes(r.position, sizeof(r.position)) || !load.ReadDword(r.flags) || !load.ReadDword(r.listener) ||
        !load.ReadFloat(r.threshold) || !load.ReadBytes(r.box, sizeof(r.box)))
        return false;
    IMessageListener* listener = nullptr;
    // Id 0 stands for no listener. An id that is not found gives a warning and a null listener,
    // but the load still succeeds.
    if (r.listener != 0)
    {
        listener = static_cast<IMessageListener*>(ILoad::GetRegisteredPointer(r.listener));
        if (listener == nullptr)
            LogWarning("WARNING: Failed to find ragdoll collision listener pointer (0x%X)", r.listener);
    }
    std::memcpy(&m_RagdollTransform, r.transform, sizeof(r.transform));
    m_RagdollOrientation = Quaternion(r.orientation[0], r.orientation[1], r.orientation[2], r.orientation[3]);
    m_RagdollPosition = Vector3(r.position[0], r.position[1], r.position[2]);
    // The saved flags replace the current ones as a whole, and F_LOADED is added for IsLoadState
    // to report.
    m_Flags = r.flags | F_LOADED;
    m_CollisionListener = listener;
    m_CollisionThreshold = r.threshold;
    m_Box = Box3{{r.box[0], r.box[1], r.box[2]}, {r.box[3], r.box[4], r.box[5]}};
    return true;
}

// ---- Pass part ----

void RagdollPassPart::Follow()
{
    // These are copies, not live views, so this must run again after the ragdoll's node, collision
    // kinds, material pointer or template pointer changes.
    m_Node = m_Ragdoll.GetNode();
    m_Mask = m_Ragdoll.GetCollisionKindsMask();
    m_Material = m_Ragdoll.GetMaterial();
    m_Template = m_Ragdoll.GetTemplate();
}

void RagdollPassPart::PreparePass()
{
    m_Ragdoll.PreStep();
}

void RagdollPassPart::PreparePassTime(float h)
{
    m_Ragdoll.Step(h);
}

bool RagdollPassPart::SkipStep(float h)
{
    // ShouldSkipStep is asked first, so it is called even while the ragdoll is virtually disabled.
    return m_Ragdoll.ShouldSkipStep(h) || m_Ragdoll.IsVirtuallyDisabled();
}

void RagdollPassPart::PrepareStep(float h)
{
    // The colliders are updated in this call, so the water forces come after that update.
    m_Ragdoll.UpdateAwakeTime(h);
    m_Ragdoll.UpdateWater(h);
}

void RagdollPassPart::ApplyResults()
{
    m_Ragdoll.NotifyListener();
}

void RagdollPassPart::StepBeforeWorld(float dRagdoll)
{
    m_Ragdoll.StepBodies(dRagdoll);
}

void RagdollPassPart::PostStep(float dRagdoll)
{
    m_Ragdoll.AfterWorldStep(dRagdoll);
}

void RagdollPassPart::GetBoneFrictions(float factors[]) const
{
    m_Ragdoll.GetBodyFrictions(factors);
}

void RagdollPassPart::SetBoneContacts(int32_t bone, int32_t count)
{
    m_Ragdoll.SetBodyContacts(bone, count);
}

bool RagdollPassPart::IsActive() const
{
    return !m_Ragdoll.IsDisabled();
}

void RagdollPassPart::SetWaterState(const TWorldWaterState& water)
{
    // The water's ocean value is what arrives as the ragdoll's special-water flag.
    m_Ragdoll.SetWaterState(water.InWater, water.Level, water.Ocean, water.DensityFactor, water.Factor2);
}

void RagdollPassPart::GetBox(Box3& out) const
{
    out = m_Ragdoll.GetBox();
}

int32_t RagdollPassPart::GetNumBones() const
{
    const int32_t n = m_Ragdoll.GetNumColliders();
    // Capped so that bone indices stay within the pass's own limit, whatever number of colliders
    // the ragdoll has.
    return n < MAX_RAGDOLL_BONES ? n : MAX_RAGDOLL_BONES;
}

physics::Body* RagdollPassPart::GetBoneBody(int32_t bone)
{
    const CollisionObject* o = GetBoneCollision(bone);
    // Null for an index out of range as well as for an empty collider slot, so callers have to
    // test the result.
    return o != nullptr ? static_cast<physics::Body*>(o->Body) : nullptr;
}

const CollisionObject* RagdollPassPart::GetBoneCollision(int32_t bone)
{
    if (bone < 0 || bone >= GetNumBones())
        return nullptr;
    return m_Ragdoll.GetCollisionSlot()[bone];
}

int32_t RagdollPassPart::GetCollisionShapes(const CollisionObject** out, int32_t max)
{
    int32_t n = 0;
    // The shapes are packed without the empty slots, so an output index is not a bone index: slots
    // A, null, B give A, B and a count of 2.
    for (int32_t i = 0; i < m_Ragdoll.GetNumColliders() && n < max; ++i)
        if (const CollisionObject* o = m_Ragdoll.GetCollisionSlot()[i])
            out[n++] = o;
    return n;
}

void RagdollPassPart::ApplyExplosion(const Vector3& centre, float radius, float force)
{
    m_Ragdoll.AddRadialForce(centre, radius, force);
}

Vector3& RagdollPassPart::GetLinearVelocity(Vector3& out) const
{
    return m_Ragdoll.GetLinearVelocity(out);
}

Vector3& RagdollPassPart::GetAngularVelocity(Vector3& out) const
{
    return m_Ragdoll.GetAngularVelocity(out);
}

void RagdollPassPart::Enable(bool on)
{
    m_Ragdoll.Enable(on);
}

bool RagdollPassPart::IsDisabled() const
{
    return m_Ragdoll.IsDisabled();
}

int32_t RagdollPassPart::Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts)
{
    // Goes through the ragdoll so that the test runs under its busy guard.
    return m_Ragdoll.Collide(other, maximum, contacts);
}

bool RagdollPassPart::HasCollision() const
{
    return m_Ragdoll.HasCollision();
}

void RagdollPassPart::ForgetNode(INode* node)
{
    // The ragdoll calls Follow when the node is its own, which also updates this part's node
    // pointer.
    m_Ragdoll.ForgetNode(node);
}

} // namespace Vesk
