// The services around a cloth's step: sleep and the idle test, the colliders and their
// velocities, vertex attachments, the stored initial states and the blend into them, the
// neighbourhood box, ray tests, and the world's cloth pass reaching them.
#include <cmath>
#include <cstring>

#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

namespace
{

// Carries a cloth through the world's pass: SkipStep records the pass time, PreparePass drops
// stale colliders and derives collider velocities, and EndPass makes the current collider
// transforms the start of the next pass. Flags exist twice, m_Flags for the cloth and m_ClothFlags
// as the copy exchanged with the world, and the two must be synchronised in the right direction.
// Colliders sit in a dense array that is reordered on removal, so vertex attachments refer to them
// by id. Blends and ray tests work on the drawn vertex positions as well as the simulated ones.
constexpr float kEpsilon = 1e-6f;


// One scratch table of 16 records per thread slot; their content is the derived step's.
NodeClothController::ColliderScratch g_ColliderScratch[NodeClothController::NUM_THREAD_SLOTS]
                                                      [NodeClothController::MAX_COLLIDERS];

// The unit rotation of a matrix; a rotation of no length is the identity.
Quaternion UnitRotation(const Matrix4& m)
{
    Quaternion q;
    q.SetFromMatrix(m);
    const float len = std::sqrt(q.Dot(q));
    // The negated test also catches a NaN length.
    if (!(len > 0.0f))
        return Quaternion::IDENTITY;
    const float s = 1.0f / len;
    return Quaternion(q.x * s, q.y * s, q.z * s, q.w * s);
}

// The ray's parameter at a triangle, or a negative value without a hit. The sign tests look at
// the sign bit, so -0 counts as negative.
float RayTriangle(const Vector3& origin, const Vector3& dir, const Vector3& p1, const Vector3& p2,
                  const Vector3& p3)
{
    // This is the Möller-Trumbore test. For the triangle (0,0,0), (1,0,0), (0,1,0), an origin of
    // (0.25, 0.25, 1) and a direction of (0,0,-1), det is 1, u and v are 0.25 and t is 1.
    const Vector3 e1 = p2 - p1, e2 = p3 - p1;
    const Vector3 p = dir.Cross(e2);
    const float det = e1.Dot(p);
    // A determinant near zero means the ray runs parallel to the plane or the triangle has almost
    // no area. Taking the absolute value lets the ray hit from either side.
    if (std::fabs(det) < kEpsilon)
        return -1.0f;
    const Vector3 s = origin - p1;
    const float u = s.Dot(p) / det;
    if (std::signbit(u) || u > 1.0f)
        return -1.0f;
    const Vector3 q = s.Cross(e1);
    const float v = dir.Dot(q) / det;
    if (std::signbit(v) || u + v > 1.0f)
        return -1.0f;
    // t counts in lengths of dir, so it is a distance only when dir has unit length.
    const float t = e2.Dot(q) / det;
    return std::signbit(t) ? -1.0f : t;
}

// A rule game code or data broke: warned about, and the caller takes its way out.
bool WarnUnless(bool ok, const char* rule)
{
    // The condition is handed back unchanged, so a caller can warn and branch in a single if.
    if (!ok)
        LogWarning("WARNING: Cloth: the call is refused (%s)", rule);
    return ok;
}

} // namespace

// Makes the file-local test callable from other files.
float ClothRayTriangle(const Vector3& origin, const Vector3& dir, const Vector3& p1, const Vector3& p2,
                       const Vector3& p3)
{
    return RayTriangle(origin, dir, p1, p2, p3);
}

// --- Rest and sleep ------------------------------------------------------------------------------

bool NodeClothController::IsAtRest() const
{
    // A cloth of no mass has no energy to lose.
    if (m_Mass == 0.0f)
        return true;
    // Attached vertexes are counted out because the energy is averaged over the ones free to move.
    uint32_t attached = 0;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
        attached += m_Configs[i].AttachKind != ATTACH_FREE ? 1u : 0u;
    // With all but one vertex attached (or all of them) the divisor would be 0 or negative: the
    // energy is then taken over the mass once.
    const int64_t share = int64_t(m_NumVertexes) - int64_t(attached) - 1;
    // With mass 2, ten vertexes and four attached, share is 5 and the divisor 10. The subtraction
    // above is done in signed 64 bits so that it can go below zero instead of wrapping.
    const float divisor = m_Mass * float(share > 0 ? share : 1);
    return m_RestThreshold > GetKineticEnergy() / divisor;
}

// Returns true when the cloth is asleep, whether it was already or falls asleep now. Time spent at
// rest fills the timer and time in motion drains it, so a brief twitch delays sleep without
// restarting the wait.
bool NodeClothController::UpdateSleep(float dt)
{
    if ((m_Flags & FLAG_DISABLED) != 0)
        return true;
    // A forced sleep skips the checks for permission and wind and counts as rest even while the
    // cloth moves; it still has to wait out m_SleepDelay.
    const bool forced = (m_Flags & FLAG_SLEEP_FORCED) != 0;
    if (!forced)
    {
        if ((m_Flags & FLAG_VIRTUALLY_DISABLED) != 0 || (m_Flags & FLAG_MAY_SLEEP) == 0)
            return false;
        // Blowing wind keeps the cloth awake, and the timer is left as it stands.
        if ((m_Flags & FLAG_WIND) != 0 && m_WindForce.GetSquaredLength() > 0.0001f)
            return false;
    }
    if (forced || IsAtRest())
        m_SleepTimer += dt;
    else
        m_SleepTimer = std::fmax(m_SleepTimer - dt, 0.0f);
    // Cuts off the overshoot of a long dt while staying just above the delay for the test below.
    // With a delay of 2, a timer of 1.9 and dt 0.2, the 2.1 becomes about 2.000001 and the cloth
    // sleeps.
    if (m_SleepTimer > m_SleepDelay)
        m_SleepTimer = m_SleepDelay + kEpsilon;
    if (m_SleepTimer > m_SleepDelay)
    {
        Enable(false);
        return true;
    }
    return false;
}

// Counts consecutive calls made while the cloth is disabled and reports idle once the count passes
// a limit. Each call advances the counter, so an extra call shortens the wait.
bool NodeClothController::IsIdle()
{
    if ((m_Flags & FLAG_DISABLED) != 0 && (m_Flags & FLAG_VIRTUALLY_DISABLED) == 0)
    {
        // The longer limit applies only with both wind flags set; either one alone leaves it at
        // 100.
        uint32_t limit = (m_Flags & (FLAG_WIND | FLAG_WIND_ACTIVE)) == (FLAG_WIND | FLAG_WIND_ACTIVE) ? 1000u : 100u;
        // A cloth forced to sleep while still moving gets a much longer grace period.
        if ((m_Flags & FLAG_SLEEP_FORCED) != 0 && !IsAtRest())
            limit = 10000u;
        // The old count is compared and then raised: with a limit of 100, the first 101 calls
        // return false and the 102nd returns true.
        return m_IdleCounter++ > limit;
    }
    m_IdleCounter = 0;
    return false;
}

// --- Colliders -----------------------------------------------------------------------------------

bool NodeClothController::AddCollider(const CollisionObject* object, bool automatic, uint16_t userValue)
{
    if (object == nullptr)
        return false;
    // An object is listed once. Adding it again succeeds without touching its transforms, user
    // value or id.
    for (uint32_t i = 0; i < m_NumColliders; ++i)
        if (m_Colliders[i].Object == object)
        {
            // Clearing the mark is what saves an automatic collider from the next
            // RemoveMarkedColliders.
            m_Colliders[i].Flags &= uint16_t(~Collider::MARKED);
            return true;
        }
    if (m_NumColliders >= MAX_COLLIDERS)
        return false;
    Collider& c = m_Colliders[m_NumColliders++];
    std::memset(static_cast<void*>(&c), 0, sizeof(c));
    // The pointer is stored, not the object, so the object must outlive its entry in the list.
    c.Object = const_cast<CollisionObject*>(object);
    // FOLLOW makes PreStep report zero velocity until the first commit. An automatic collider
    // starts without it and has a velocity from its first step.
    c.Flags = automatic ? Collider::AUTOMATIC : Collider::FOLLOW;
    c.UserValue = userValue;
    // Ids count upwards and do not depend on the array position, which is what attachments need.
    c.Id = m_NextColliderId++;
    const Matrix4& t = object->Transform != nullptr ? *object->Transform : Matrix4::IDENTITY;
    // With equal start, previous and current transforms, the first PreStep sees only the movement
    // made since the collider was added.
    c.StartTransform = c.PrevTransform = c.CurTransform = t;
    c.StartInverse = Matrix4::IDENTITY;
    return true;
}

namespace
{

// Removes collider i: the last one takes its place. A static collider's object points at its
// collider's transforms, so it follows the move.
void RemoveAt(NodeClothController::Collider* colliders, uint32_t& count, uint32_t i)
{
    // Needs a count of at least 1. Removal takes constant time but changes the index of the last
    // collider, so indices must not be kept across it.
    const uint32_t last = count - 1;
    if (i != last)
    {
        colliders[i] = colliders[last];
        NodeClothController::Collider& moved = colliders[i];
        if ((moved.Flags & NodeClothController::Collider::STATIC) != 0 && moved.Object != nullptr)
        {
            // Without this the object would go on pointing at the vacated slot, which a later
            // collider overwrites.
            moved.Object->Transform = &moved.StartTransform;
            moved.Object->InvTransform = &moved.StartInverse;
        }
    }
    --count;
}

} // namespace

void NodeClothController::RemoveCollider(const CollisionObject* object)
{
    for (uint32_t i = 0; i < m_NumColliders; ++i)
        if (m_Colliders[i].Object == object)
        {
            // The cloth's own colliders stay until it is destroyed.
            if ((m_Colliders[i].Flags & Collider::STATIC) == 0)
                RemoveAt(m_Colliders, m_NumColliders, i);
            return;
        }
}

// First half of a mark and sweep: mark the automatic colliders, add again those still wanted, and
// PreparePass removes the rest.
void NodeClothController::MarkAutomaticColliders()
{
    for (uint32_t i = 0; i < m_NumColliders; ++i)
        if ((m_Colliders[i].Flags & Collider::AUTOMATIC) != 0)
            m_Colliders[i].Flags |= Collider::MARKED;
}

void NodeClothController::RemoveMarkedColliders()
{
    // Walking backwards is safe with RemoveAt: the collider moved into slot i comes from the end
    // and has been checked already. Removing slot 1 of 4 brings in slot 3, visited two rounds
    // earlier.
    for (uint32_t i = m_NumColliders; i-- > 0;)
        if ((m_Colliders[i].Flags & Collider::MARKED) != 0)
            RemoveAt(m_Colliders, m_NumColliders, i);
}

void NodeClothController::ResetColliders()
{
    // The flag takes effect in the next PreStep, which then treats the collider's move as a jump
    // and gives it no velocity.
    for (uint32_t i = 0; i < m_NumColliders; ++i)
        m_Colliders[i].Flags |= Collider::RESET;
}

// Builds a collider the cloth owns, geometry included. Sizes come in as half extents, and a
// cylinder uses x as its radius and y as its half length.
bool NodeClothController::AddStaticCollider(uint32_t kind, const Vector3& size, const Matrix4& transform)
{
    // Static colliders use up room in both arrays, so both limits are checked before anything is
    // created.
    if (m_NumStaticColliders >= MAX_STATIC_COLLIDERS || m_NumColliders >= MAX_COLLIDERS)
    {
        LogWarning("WARNING: Cloth: no room for another static collider (%u static, %u colliders)",
                   m_NumStaticColliders, m_NumColliders);
        return false;
    }
    if (kind != uint32_t(COLOBJ_CLASSID_SPHERE) && kind != uint32_t(COLOBJ_CLASSID_BOX) &&
        kind != uint32_t(COLOBJ_CLASSID_CYLINDER))
    {
        LogWarning("WARNING: Cloth: a static collider of kind %u is refused", kind);
        return false;
    }
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    CollisionGeom* geom = manager != nullptr ? manager->CreateCollisionGeom(kind, false) : nullptr;
    if (geom == nullptr)
        return false;
    switch (kind)
    {
    case COLOBJ_CLASSID_SPHERE:
        static_cast<CollisionGeomSphere*>(geom)->Radius = size.x;
        break;
    case COLOBJ_CLASSID_BOX:
        // Geometry stores full edge lengths: half extents of (1, 2, 3) become a box of (2, 4, 6).
        static_cast<CollisionGeomBox*>(geom)->Size = size * 2.0f;
        break;
    default:
    {
        auto* cylinder = static_cast<CollisionGeomCylinder*>(geom);
        cylinder->Radius = size.x;
        cylinder->Length = 2.0f * size.y;
        cylinder->Axis = 2;
        break;
    }
    }
    // Both slots are claimed only after the geometry exists, so every refusal above leaves the
    // counts unchanged.
    CollisionObject& object = m_StaticColliderObjects[m_NumStaticColliders++];
    Collider& c = m_Colliders[m_NumColliders++];
    std::memset(static_cast<void*>(&c), 0, sizeof(c));
    c.StartTransform = c.PrevTransform = c.CurTransform = transform;
    transform.GetInverse(c.StartInverse);
    c.Flags = Collider::OWNS_GEOMETRY | Collider::STATIC;
    c.Id = m_NextColliderId++;
    // The object points into its collider and the collider points back at the object. Any code
    // that moves the collider in the array must therefore renew these two transform pointers.
    object = CollisionObject{geom, &c.StartTransform, &c.StartInverse, nullptr};
    c.Object = &object;
    return true;
}

void NodeClothController::PreStep(float dt)
{
    for (uint32_t i = 0; i < m_NumColliders; ++i)
    {
        Collider& c = m_Colliders[i];
        // A static collider keeps the transform it was created with, and its velocities remain the
        // zeros set at creation.
        if ((c.Flags & Collider::STATIC) != 0)
            continue;
        c.StepTime = dt;
        c.StepAccum = 0.0f;
        // A collider without a transform is reported and skipped; the others are still prepared.
        if (c.Object == nullptr || c.Object->Transform == nullptr)
        {
            WarnUnless(false, "cld.Object->Transform != NULL");
            continue;
        }
        c.CurTransform = *c.Object->Transform;
        c.LinearVelocity = Vector3(0.0f, 0.0f, 0.0f);
        c.AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
        // A zero or negative step leaves both velocities at zero and avoids the division.
        if (dt > 0.0f)
        {
            // Velocity is the movement since the last commit over the step: 0.5 units in 0.1
            // seconds gives 5 units per second.
            c.LinearVelocity = (c.CurTransform.GetTranslation() - c.PrevTransform.GetTranslation()) * (1.0f / dt);
            if (dt >= kEpsilon)
            {
                const Quaternion qc = UnitRotation(c.CurTransform);
                const Quaternion qp = UnitRotation(c.PrevTransform);
                // For a unit quaternion the conjugate is the inverse, so d is the turn from the
                // previous rotation to the current one. This is why both rotations are normalised
                // first.
                const Quaternion d = qc * Quaternion(-qp.x, -qp.y, -qp.z, qp.w);
                // For a small turn the vector part is about half the angle, hence the factor 2. A
                // turn of 0.1 radians in 0.05 seconds gives a rate of about 2 radians per second.
                c.AngularVelocity = Vector3(d.x, d.y, d.z) * (-2.0f / dt);
            }
        }
        // A new or reset collider has no meaningful previous place, so its history starts here.
        // RESET is used up at once, while FOLLOW lasts until CommitColliderTransforms clears it.
        if ((c.Flags & (Collider::FOLLOW | Collider::RESET)) != 0)
        {
            c.LinearVelocity = Vector3(0.0f, 0.0f, 0.0f);
            c.AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
            c.PrevTransform = c.StartTransform = c.CurTransform;
            c.Flags &= uint16_t(~Collider::RESET);
        }
    }
}

void NodeClothController::Step(float dt)
{
    // Only advances the cloth's clock.
    m_SimulatedTime += dt;
}

void NodeClothController::PostStep(float dt)
{
    (void)dt;
    if ((m_Flags & FLAG_COMMIT_COLLIDERS) != 0)
        CommitColliderTransforms();
    // Goes through SetFlag so that m_ClothFlags loses the bit too; otherwise the next
    // TakeWorldFlags would bring it back.
    SetFlag(FLAG_LEFT_OUT, false);
}

void NodeClothController::CommitColliderTransforms()
{
    for (uint32_t i = 0; i < m_NumColliders; ++i)
    {
        Collider& c = m_Colliders[i];
        if ((c.Flags & Collider::STATIC) != 0)
            continue;
        // The transform read by the last PreStep becomes the base for the next velocity. Running
        // this twice in a row gives the same result as once, so EndPass may overlap with the
        // commit in PostStep.
        c.StartTransform = c.PrevTransform = c.CurTransform;
        c.Flags &= uint16_t(~Collider::FOLLOW);
        c.StepAccum = 0.0f;
        c.StepTime = 0.0f;
    }
}

void NodeClothController::AssignColliderScratch()
{
    // A slot number out of range falls back to slot 0. Cloths with the same slot share these
    // records, so they must not use them at the same time.
    const uint32_t slot = m_ThreadSlot < NUM_THREAD_SLOTS ? m_ThreadSlot : 0;
    for (uint32_t i = 0; i < m_NumColliders && i < MAX_COLLIDERS; ++i)
        m_Colliders[i].pScratch = &g_ColliderScratch[slot][i];
}

// --- Attachments ---------------------------------------------------------------------------------

void NodeClothController::AttachVertex(uint32_t index, uint8_t kind, uint32_t data, const Vector3& localPoint)
{
    if (!WarnUnless(index < m_NumVertexes, "index < m_NumVertexes"))
        return;
    // The values are stored as given. For ATTACH_COLLIDER, data must be a collider's id and the
    // point must already be in that collider's space.
    VertexConfig& c = *m_VertexesData[index].pConfig;
    c.AttachKind = kind;
    c.AttachData = data;
    ClothStore(c.AttachPosLS, localPoint);
}

void NodeClothController::AttachVertexToCollider(uint8_t kind, uint32_t index, uint32_t colliderIndex)
{
    if (!WarnUnless(index < m_NumVertexes, "m_VertexesData[index].pConfig != NULL"))
        return;
    VertexConfig& config = *m_VertexesData[index].pConfig;
    // Other kinds keep the number as raw data, unchecked, and leave the attachment point as it
    // was.
    if (kind != ATTACH_COLLIDER)
    {
        config.AttachKind = kind;
        config.AttachData = colliderIndex;
        return;
    }
    if (!WarnUnless(colliderIndex < m_NumColliders, "m_Colliders.Size() > userData"))
        return;
    const Collider& collider = m_Colliders[colliderIndex];
    // The vertex's current place is carried over to the collider's space, so the attachment starts
    // exactly where the vertex is.
    const Vector3 world = m_WorldTransform.TransformPoint(ClothV3(m_VertexesData[index].Position));
    Vector3 local = world;
    // The inverse the object already holds is preferred. Without one it is computed from the
    // transform, and with neither the world position is kept.
    if (collider.Object != nullptr && collider.Object->InvTransform != nullptr)
        local = collider.Object->InvTransform->TransformPoint(world);
    else if (collider.Object != nullptr && collider.Object->Transform != nullptr)
    {
        Matrix4 inverse;
        collider.Object->Transform->GetInverse(inverse);
        local = inverse.TransformPoint(world);
    }
    config.AttachKind = kind;
    // Stores the id and not the index: if a removal moves collider 5 into slot 2, its id still
    // finds it.
    config.AttachData = collider.Id;
    ClothStore(config.AttachPosLS, local);
}

const NodeClothController::Collider* NodeClothController::GetAttachCollider(const VertexConfig& config) const
{
    if (config.AttachKind != ATTACH_COLLIDER)
        return nullptr;
    // A collider that has been removed gives null. The pointer leads into the array, so it holds
    // only until the next removal.
    const int32_t i = FindColliderById(config.AttachData);
    return i >= 0 ? &m_Colliders[i] : nullptr;
}

// Returns the picked vertex, or -1 if none is in reach. A radius of zero or less means the pick
// radius of the search.
int32_t NodeClothController::AttachVertexAt(uint8_t kind, const Vector3& point, uint32_t colliderIndex, float radius)
{
    const int32_t vertex = FindNearestVertex(point, radius);
    if (vertex < 0)
        return -1;
    AttachVertexToCollider(kind, uint32_t(vertex), colliderIndex);
    return vertex;
}

NodeClothController::VertexConfig* NodeClothController::DetachVertexAt(const Vector3& point, float radius)
{
    const int32_t vertex = FindNearestVertex(point, radius);
    if (vertex < 0)
        return nullptr;
    VertexConfig* config = m_VertexesData[vertex].pConfig;
    // Resetting the kind is enough, since GetAttachCollider looks at it before using the id.
    config->AttachKind = ATTACH_FREE;
    return config;
}

// --- Initial states and the blend ----------------------------------------------------------------

bool NodeClothController::StoreInitialState(uint8_t stateId)
{
    // A bad id is warned about; a cloth without vertexes is refused silently.
    if (!WarnUnless(stateId < MAX_INITIAL_STATES, "stateId < MAX_INITIAL_STATES") || m_NumVertexes == 0)
        return false;
    // An existing buffer is reused, so storing the same id again overwrites the earlier state.
    if (m_InitState[stateId] == nullptr)
        m_InitState[stateId] = static_cast<float*>(ClothAlloc(uint64_t(m_NumVertexes) * 16));
    if (m_InitState[stateId] == nullptr)
        return false;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
        std::memcpy(m_InitState[stateId] + 4 * i, m_VertexesData[i].Position, 16);
    return true;
}

namespace
{

// The position of a vertex in the target state (TARGET_REST: its rest position).
const float* TargetPosition(const float* state, const NodeClothController::VertexData& d, uint32_t i)
{
    return state != nullptr ? state + 4 * i : d.pConfig->InitialPosLS;
}

} // namespace

// Moves the cloth to a stored state or, with TARGET_REST, to its rest shape. A time of zero or
// less jumps there at once; otherwise the blend is only set up here and BlendStep carries it out.
void NodeClothController::SetInitialState(float time, uint8_t stateId)
{
    // A null state stands for the rest shape from here on, so a stored state that is missing has
    // to be refused before it could be mistaken for it.
    const float* state = nullptr;
    if (stateId != TARGET_REST)
    {
        if (!WarnUnless(stateId < MAX_INITIAL_STATES, "stateId == 0xFF || stateId < MAX_INITIAL_STATES"))
            return;
        state = m_InitState[stateId];
        if (!WarnUnless(state != nullptr, "stateId == 0xFF || m_InitState[stateId] != NULL"))
            return;
    }
    if (m_NumVertexes == 0)
        return;
    if (time <= 0.0f)
    {
        ScopedSpinLock lock(&m_StepLock);
        for (uint32_t i = 0; i < m_NumVertexes; ++i)
        {
            VertexData& d = m_VertexesData[i];
            // Twelve bytes are x, y and z; the fourth float of the position is left alone.
            std::memcpy(d.Position, TargetPosition(state, d, i), 12);
            std::memcpy(d.pConfig->pRenderVertex->Position, d.Position, 12);
        }
        UpdateNormals();
        UpdateBoundingBox();
        // Contacts found at the old positions no longer fit once the vertexes have jumped.
        ReleaseDynamicContacts();
        return;
    }
    m_Flags |= FLAG_BLENDING;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexConfig& c = m_Configs[i];
        // The blend starts from what is drawn, so one begun in the middle of another continues
        // without a visible jump.
        std::memcpy(c.InitialBlendPosLS, c.pRenderVertex->Position, 12);
        c.InitialBlendPosLS[3] = 0.0f;
    }
    m_BlendDuration = time;
    m_BlendElapsed = 0.0f;
    // The id is kept rather than the buffer, and BlendStep looks the buffer up again on each call.
    m_TargetInitialState = stateId;
}

void NodeClothController::BlendStep(float dt)
{
    if ((m_Flags & FLAG_BLENDING) == 0)
        return;
    m_BlendElapsed += dt;
    const float* state = nullptr;
    if (m_TargetInitialState != TARGET_REST)
    {
        state = m_TargetInitialState < MAX_INITIAL_STATES ? m_InitState[m_TargetInitialState] : nullptr;
        // If the state cannot be found the blend is cancelled and the cloth stays where the last
        // step left it.
        if (!WarnUnless(state != nullptr, "m_TargetInitialState == 0xFF || m_InitState[m_TargetInitialState] != NULL"))
        {
            m_Flags &= ~uint32_t(FLAG_BLENDING);
            return;
        }
    }
    // The end is set by copying the target, which avoids rounding errors. Velocity, scratch and
    // the dynamic force are cleared so that the cloth does not start its new shape with leftover
    // motion.
    if (m_BlendElapsed >= m_BlendDuration)
    {
        for (uint32_t i = 0; i < m_NumVertexes; ++i)
        {
            VertexData& d = m_VertexesData[i];
            std::memcpy(d.Position, TargetPosition(state, d, i), 12);
            std::memcpy(d.pConfig->pRenderVertex->Position, d.Position, 12);
            std::memset(d.Velocity, 0, sizeof(d.Velocity));
            std::memset(d.Scratch, 0, sizeof(d.Scratch));
            std::memset(d.pConfig->GlobalForceDynamicLS, 0, sizeof(d.pConfig->GlobalForceDynamicLS));
        }
        ReleaseDynamicContacts();
        m_Flags &= ~uint32_t(FLAG_BLENDING);
        return;
    }
    // This is elapsed over duration: with a duration of 2 and 0.5 elapsed, c is 0.25, a quarter
    // target and three quarters start. The divisor is positive because SetInitialState handles the
    // other durations itself.
    const float c = 1.0f - (m_BlendDuration - m_BlendElapsed) / m_BlendDuration;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        const float* target = TargetPosition(state, d, i);
        const float* from = d.pConfig->InitialBlendPosLS;
        for (int32_t a = 0; a < 3; ++a)
            d.Position[a] = target[a] * c + from[a] * (1.0f - c);
        d.Position[3] = 0.0f;
        std::memcpy(d.pConfig->pRenderVertex->Position, d.Position, 12);
    }
}

// --- Boxes -----------------------------------------------------------------------------------------

void NodeClothController::ComputeNeighbourhoodBox(float dt, float box[6]) const
{
    // Starts inside out so that the first vertex sets both ends. A cloth without vertexes
    // therefore yields a box whose minimum lies above its maximum.
    float b[6] = {1e7f, 1e7f, 1e7f, -1e7f, -1e7f, -1e7f};
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        const VertexData& d = m_VertexesData[i];
        const Vector3 p = ClothV3(d.Position);
        // Each vertex counts twice, where it is now and where its velocity takes it in dt, so the
        // box covers the movement of the step.
        for (const Vector3& w : {m_WorldTransform.TransformPoint(p),
                                 m_WorldTransform.TransformPoint(p + ClothV3(d.Velocity) * dt)})
        {
            const float v[3] = {w.x, w.y, w.z};
            for (int32_t a = 0; a < 3; ++a)
            {
                b[a] = std::fmin(b[a], v[a]);
                b[3 + a] = std::fmax(b[3 + a], v[a]);
            }
        }
    }
    const float gravity[3] = {m_Gravity.x, m_Gravity.y, m_Gravity.z};
    for (int32_t a = 0; a < 3; ++a)
    {
        b[a] -= m_CollisionMargin;
        b[3 + a] += m_CollisionMargin;
        // Distance fallen from rest, g * t * t / 2: gravity of -10 over 0.1 seconds gives -0.05.
        // Only the side gravity pulls towards is extended.
        const float fall = gravity[a] * dt * dt * 0.5f;
        if (gravity[a] < 0.0f)
            b[a] += fall;
        else
            b[3 + a] += fall;
        // Half a unit of fixed slack on every side, on top of the collision margin.
        box[a] = b[a] - 0.5f;
        box[3 + a] = b[3 + a] + 0.5f;
    }
}

// --- Ray tests -------------------------------------------------------------------------------------

bool NodeClothController::TraceRay(const Vector3& origin, const Vector3& direction, float maxDistance,
                                   Vector3* hit, Vector3* normal)
{
    // The step writes the positions on the physics thread: the ray reads them between steps.
    ScopedSpinLock lock(&m_StepLock);
    const Vector3 o = m_InverseTransform.TransformPoint(origin);
    // The direction is not normalised, so best counts in lengths of d and is not itself a
    // distance.
    const Vector3 d = m_InverseTransform.TransformVector(direction);
    float best = 1e7f;
    bool found = false;
    Vector3 n(0.0f, 0.0f, 0.0f);
    // A mesh read from a chunk keeps no list of its own: its triangles are walked in order.
    const bool listed = m_TriangleListHead != nullptr;
    // The walk follows pNext or the plain array; in both cases m_NumTriangles bounds it, so even a
    // list that loops comes to an end.
    const ClothTriangle* t = listed ? m_TriangleListHead : (m_NumTriangles > 0 ? m_Triangles : nullptr);
    for (uint32_t walked = 0; t != nullptr && walked < m_NumTriangles; ++walked)
    {
        const float s = RayTriangle(o, d, ClothV3(t->P1->pRenderVertex->Position), ClothV3(t->P2->pRenderVertex->Position),
                                    ClothV3(t->P3->pRenderVertex->Position));
        if (s >= 0.0f && s < best)
        {
            best = s;
            found = true;
            n = ClothV3(t->Normal);
            // Turns the normal against the ray, so the caller gets the side that was hit.
            if (n.Dot(d) > 0.0f)
                n = n * -1.0f;
        }
        t = listed ? t->pNext : (walked + 1 < m_NumTriangles ? t + 1 : nullptr);
    }
    if (!found)
        return false;
    const Vector3 local = o + d * best;
    const Vector3 world = m_WorldTransform.TransformPoint(local);
    // The limit is checked once, in world units, on the nearest hit, since any other hit lies
    // further along the ray. A hit at exactly maxDistance is rejected, and the outputs are then
    // left untouched.
    if (!((world - origin).GetLength() < maxDistance))
        return false;
    if (hit != nullptr)
        *hit = world;
    if (normal != nullptr)
        *normal = m_WorldTransform.TransformVector(n);
    return true;
}

// --- The world's cloth pass ------------------------------------------------------------------------

void NodeClothController::SetFlag(uint32_t flag, bool on)
{
    if (on)
        m_Flags |= flag;
    else
        m_Flags &= ~flag;
    // The world's copy is renewed at every change made here. Code that writes m_Flags directly has
    // to copy it over itself.
    m_ClothFlags = m_Flags;
}

void NodeClothController::TakeWorldFlags()
{
    const uint32_t world = FLAG_LEFT_OUT | FLAG_SLEEP_FORCED;
    // Only these two bits travel from the world to the cloth; all others are the cloth's own and
    // overwrite the world's copy.
    m_Flags = (m_Flags & ~world) | (m_ClothFlags & world);
    m_ClothFlags = m_Flags;
}

bool NodeClothController::SkipStep(float h)
{
    // GetBox and EndPass use this time later, so SkipStep has to come first in a pass.
    m_PassTime = h;
    TakeWorldFlags();
    return IsIdle();
}

bool NodeClothController::SkipCollision(float h)
{
    TakeWorldFlags();
    // The world's bits are taken beforehand because UpdateSleep reads the forced-sleep bit; the
    // flags are copied back afterwards because it may disable the cloth.
    const bool asleep = UpdateSleep(h);
    m_ClothFlags = m_Flags;
    return asleep;
}

void NodeClothController::GetBox(Box3& out) const
{
    float b[6];
    ComputeNeighbourhoodBox(m_PassTime, b);
    out = Box3{{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
}

void NodeClothController::SetWorldTriangles(const Vesk::ClothTriangle* triangles, int32_t count)
{
    // A negative count is treated as none before the conversion to unsigned.
    SetNearTriangles(triangles, count > 0 ? uint32_t(count) : 0u);
}

Vector3 NodeClothController::GetNearestVertexVelocity(const Vector3& point) const
{
    const int32_t vertex = FindNearestVertex(point, 1000.0f);
    // Unlike GetPointVelocity, a miss gives zero and not the velocity of the whole cloth.
    if (vertex < 0)
        return Vector3(0.0f, 0.0f, 0.0f);
    return m_WorldTransform.TransformVector(ClothV3(m_VertexesData[vertex].Velocity));
}

void NodeClothController::PreparePass(float h)
{
    // The order matters: the flags must be current first, and marked colliders go before PreStep
    // so that no velocity is worked out from an object that is no longer wanted.
    TakeWorldFlags();
    RemoveMarkedColliders();
    PreStep(h);
}

void NodeClothController::EndPass()
{
    // The transforms are committed here whatever FLAG_COMMIT_COLLIDERS says; PostStep then mainly
    // clears the left-out flag.
    CommitColliderTransforms();
    PostStep(m_PassTime);
}

void NodeClothController::GetBounds(float out[6]) const
{
    // Copies the box as last computed; it is not brought up to date here.
    for (int32_t i = 0; i < 6; ++i)
        out[i] = m_BoundingBox[i];
}

} // namespace Vesk
