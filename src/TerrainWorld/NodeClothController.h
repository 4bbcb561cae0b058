// The base of the cloth controllers: a triangle mesh of mass points in the cloth's own frame. It
// owns the mesh (simulated vertices, their configuration, the render vertices, the triangles and
// their adjacency), the frame, the material, the forces game code applies, the colliders, the
// vertex attachments, the stored initial states, sleeping and the ray tests. Integrating the
// points, the springs and the collision response belong to the derived spring cloth.
//
// The mesh comes from a 'CLTH' chunk (LoadFromBuffer, LoadFromStream, LoadCloth) or is computed
// from a vertex array and an index list (Create). Every per-vertex array comes 16-byte aligned
// from the physics manager's memory.
//
// The world's cloth pass reaches a cloth through TWorldClothController: per pass the idle test,
// the wind, the sleep test, the neighbourhood box, the world triangles, the colliders and the
// pre-step; then the fixed steps (Simulate, the derived step) and the end of the pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/FixPool.h"
#include "Core/GlobalObject.h"
#include "Math/Vector4.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"

class IFileStream;

namespace Vesk
{

// A controller a world may switch off for a while without losing its state.
class IVirtualDisablable
{
public:
    virtual bool IsVirtuallyDisabled() const = 0;
    virtual void VirtualDisable(float time) = 0;
    virtual void UpdateVirtualDisable(float dt) = 0;

protected:
    ~IVirtualDisablable() = default;
};

// Ray queries a controller answers against its own geometry (world space).
class ICustomTrace
{
public:
    virtual bool TraceRay(const Vector3& origin, const Vector3& direction, float maxDistance, Vector3* hit,
                          Vector3* normal) = 0;
    virtual bool TraceRayPoint(const Vector3& origin, const Vector3& direction, float maxDistance,
                               Vector3& hit)
    {
        return TraceRay(origin, direction, maxDistance, &hit, nullptr);
    }

protected:
    ~ICustomTrace() = default;
};

// What a cloth hands its positions to after each step (the bone cloth transformer): four floats a
// particle, its position and 1 when it is free (0 when held). Positions the postprocessor moves
// are taken back for the free particles; the held ones stay where their hold puts them.
class IClothPostprocessor
{
public:
    virtual void Process(float* positions, uint32_t count) = 0;

protected:
    ~IClothPostprocessor() = default;
};

// A record of the physics manager's cloth material table: a header the cloth copies without
// reading, the world data (never null in a valid record) and the coefficients by type.
struct ClothMaterial
{
    static constexpr uint32_t MAX_COEFF = 32;
    enum : uint32_t
    {
        COEFF_VERTEX = 11,       // copied into every vertex configuration
        COEFF_AREA_DENSITY = 19, // mass per unit area
    };

    uint32_t Header[2] = {0, 0};
    const void* WorldData = nullptr;
    float Coeff[MAX_COEFF] = {};
};

// The cloth operations the world's physics and game code reach through a cloth.
class INodeClothController : public TWorldClothController
{
public:
    virtual void SetMaterial(const ClothMaterial* material) = 0;
    virtual void SetMaterialData(const ClothMaterial& material) = 0;
    virtual bool LoadCloth(const char* fileName, bool useCache) = 0;
    virtual bool Create(float mass, const void* vertices, uint32_t numVertexes, const uint16_t* indices,
                        uint32_t numIndices) = 0;
    virtual bool LoadFromBuffer(const uint8_t** buffer, size_t available) = 0;
    virtual bool LoadFromStream(IFileStream* stream) = 0;
    virtual float GetKineticEnergy() const { return 0.0f; }
    virtual void UpdateBoundingBox() = 0;
    // Bit k of the mask: coefficient k changed.
    virtual void OnCoefficientsChanged(uint32_t mask) = 0;
};

class NodeClothController : public INodeClothController, public IVirtualDisablable, public ICustomTrace
{
public:
    static constexpr uint32_t MAX_COLLIDERS = 16;
    static constexpr uint32_t MAX_STATIC_COLLIDERS = 8;
    static constexpr uint32_t MAX_INITIAL_STATES = 2;
    static constexpr uint32_t MAX_CONTACTS = 512;
    static constexpr uint32_t NUM_THREAD_SLOTS = 2;   // 0 free cloth, 1 model cloth
    static constexpr uint32_t CLTH_TAG = 0x434C5448u; // 'CLTH', the bytes "HTLC" in a file
    static constexpr uint8_t ATTACH_FREE = 0xFF;
    static constexpr uint8_t ATTACH_COLLIDER = 1;
    static constexpr uint8_t TARGET_REST = 0xFF; // the configurations' InitialPosLS

    enum : uint32_t
    {
        FLAG_GRAVITY = 0x1,
        FLAG_WIND = 0x2,
        FLAG_DISABLED = 0x4,
        FLAG_WORLD_TRIANGLES = 0x8,
        FLAG_STEP_10 = 0x10,
        FLAG_STEP_20 = 0x20,
        FLAG_FORCES_PER_SUBSTEP = 0x40,
        FLAG_STEP_100 = 0x100,
        FLAG_COMMIT_COLLIDERS = 0x200,
        FLAG_MAY_SLEEP = 0x400,
        FLAG_WIND_ACTIVE = 0x800,
        FLAG_SIMULATE_BOX = 0x1000,
        FLAG_SPHERE_CONSTRAINT = 0x2000,
        FLAG_LEFT_OUT = 0x4000,
        FLAG_VIRTUALLY_DISABLED = 0x8000,
        FLAG_BLENDING = 0x10000,
        FLAG_SLEEP_FORCED = 0x20000,
        INITIAL_FLAGS = 0x475,
    };

    // The mesh as drawn, local space. Memory order: position, tangent, normal, texture.
    struct RenderVertex
    {
        float Position[3];
        float Tangent[3];
        float Normal[3];
        float U, V;
    };

    struct Contact;

    struct alignas(16) VertexConfig
    {
        alignas(16) float InitialPosLS[4];
        alignas(16) float InitialBlendPosLS[4];
        alignas(16) float GlobalForceDynamicLS[4];
        alignas(16) float ExternalForceLS[4]; // force per unit mass
        float Mass;
        float InvMass;
        RenderVertex* pRenderVertex;
        float Area; // a third of the adjacent triangles' areas
        uint16_t* pTriangles;
        uint16_t NumTriangles;
        uint8_t NumDynamicContacts;
        uint8_t AttachKind;  // ATTACH_FREE, ATTACH_COLLIDER or a kind of the derived step
        uint32_t AttachData; // for ATTACH_COLLIDER the collider's id
        Contact* pStaticContact;
        float AttachPosLS[3];
        float MaterialCoeff11;
        Contact* pDynamicContact[4];
    };

    // Simulated state, local space; Scratch is a work vector of the derived integrator.
    struct alignas(16) VertexData
    {
        alignas(16) float Position[4];
        alignas(16) float Velocity[4];
        alignas(16) float Scratch[4];
        VertexConfig* pConfig;
    };

    struct ClothTriangle
    {
        VertexConfig* P1;
        VertexConfig* P2;
        VertexConfig* P3;
        float Area;
        float TangentA; // tangent = TangentA (P2 - P1) + TangentB (P3 - P1)
        float TangentB;
        float Normal[3];
        float Tangent[3];
        ClothTriangle* pNext;
        ClothTriangle* pPrev;
    };

    // A contact of a vertex, filled by the derived step; the base only hands records back.
    struct Contact
    {
        float Position[3];
        float Normal[3];
        float Depth;
        uint32_t ColliderId;
        float Data[4];
        float SurfaceVelocity[3]; // the obstacle's velocity at the point, local space
    };
    using ContactPool = FixPool<Contact, int(MAX_CONTACTS), 0>;

    struct Collider
    {
        enum : uint16_t
        {
            MARKED = 0x1,
            AUTOMATIC = 0x2,
            OWNS_GEOMETRY = 0x4,
            STATIC = 0x8,
            FOLLOW = 0x10, // takes its current transform at every pre-step until committed
            RESET = 0x20,
        };
        CollisionObject* Object;
        uint16_t Flags;
        uint16_t UserValue;
        uint32_t Id; // stable while the collider lives; attachments refer to it
        Vector3 LinearVelocity;
        Vector3 AngularVelocity;
        Matrix4 StartTransform;
        Matrix4 StartInverse;
        Matrix4 PrevTransform;
        Matrix4 CurTransform;
        float StepTime;
        uint32_t StepWords[6]; // the derived step's
        float StepAccum;
        void* pScratch;
    };

    // The state record: version and flags words, positions, rest positions with the sphere
    // constraint, the enabled word, then velocities when enabled.
    struct StateHeader
    {
        uint16_t Version;
        uint16_t Flags;
    };

    NodeClothController();
    ~NodeClothController() override;
    NodeClothController(const NodeClothController&) = delete;
    NodeClothController& operator=(const NodeClothController&) = delete;

    // --- INodePhysicsController ----------------------------------------------------------------
    void ForgetNode(INode* node) override;
    Vector3& GetLinearVelocity(Vector3& out) const override;
    Vector3& GetAngularVelocity(Vector3& out) const override;
    void Enable(bool on) override;
    bool IsDisabled() const override { return (m_Flags & FLAG_DISABLED) != 0; }
    void SetMass(float mass) override;
    float GetMass() const override { return m_Mass; }

    // --- INodeClothController ------------------------------------------------------------------
    // 0 for the spring cloth, CLOTH_CLASSID_WORLD for model cloth.
    int32_t GetClothClassID() const override = 0;
    void SetMaterial(const ClothMaterial* material) override;
    void SetMaterialData(const ClothMaterial& material) override;
    bool LoadCloth(const char* fileName, bool useCache) override;
    // Vertices in memory order (RenderVertex); T = numIndices / 3. False for bad arguments.
    bool Create(float mass, const void* vertices, uint32_t numVertexes, const uint16_t* indices,
                uint32_t numIndices) override;
    // The cursor points at a chunk header within `available` bytes. Another tag: false, the
    // cursor stays. A 'CLTH' chunk: the cursor moves past it (8 + size bytes) and the result is
    // the parse result; a chunk that does not fit in `available` is refused with the cursor kept.
    bool LoadFromBuffer(const uint8_t** buffer, size_t available) override;
    bool LoadFromStream(IFileStream* stream) override;
    void UpdateBoundingBox() override;
    void OnCoefficientsChanged(uint32_t mask) override;

    // --- IVirtualDisablable --------------------------------------------------------------------
    bool IsVirtuallyDisabled() const override { return (m_Flags & FLAG_VIRTUALLY_DISABLED) != 0; }
    void VirtualDisable(float time) override;
    void UpdateVirtualDisable(float dt) override;

    // --- ICustomTrace: the render triangles, read between steps --------------------------------
    bool TraceRay(const Vector3& origin, const Vector3& direction, float maxDistance, Vector3* hit,
                  Vector3* normal) override;

    // --- Non-virtual ---------------------------------------------------------------------------
    void SetWorldTransform(const Matrix4& transform);
    const Matrix4& GetWorldTransform() const { return m_WorldTransform; }
    // False (nothing stored) for a type of 32 or more.
    bool SetCoefficient(uint32_t type, float value);
    const ClothMaterial& GetClothMaterial() const { return m_Material; }
    void UpdateNormals();

    // Contacts from the pool of the cloth's thread slot; null when it is exhausted.
    Contact* NewContact();
    void FreeContact(Contact* contact);
    void ReleaseDynamicContacts();
    void ReleaseContacts();
    static ContactPool* GetContactPool(uint32_t threadSlot);

    // The parse of a 'CLTH' payload alone; false (the mesh unchanged) for a broken one.
    bool ParsePayload(const uint8_t* payload, uint32_t size);

    uint32_t GetNumVertexes() const { return m_NumVertexes; }
    uint32_t GetNumTriangles() const { return m_NumTriangles; }
    uint32_t GetNumTriangleIndexes() const { return m_NumTriangleIndexes; }
    uint32_t GetNumVertexDataAllocated() const { return m_NumVertexDataAllocated; }
    const VertexData* GetVertexesData() const { return m_VertexesData; }
    const VertexConfig* GetConfigs() const { return m_Configs; }
    const RenderVertex* GetRenderVertexes() const { return m_RenderVertexes; }
    const ClothTriangle* GetTriangles() const { return m_Triangles; }
    const ClothTriangle* GetTriangleListHead() const { return m_TriangleListHead; }
    const uint16_t* GetTriangleIndexes() const { return m_TriangleIndexes; }
    const float* GetBoundingBox() const { return m_BoundingBox; } // min x, y, z, max x, y, z
    uint32_t GetFlags() const { return m_Flags; }
    uint32_t GetThreadSlot() const { return m_ThreadSlot; }
    float GetSimulatedTime() const { return m_SimulatedTime; }

    // --- Forces, velocities and parameters (INodePhysicsController) ---------------------------
    Vector3& GetPointVelocity(const Vector3& point, Vector3& out) const override;
    // Moves every vertex by the offset (rotation only), under the step section.
    void Translate(const Vector3& offset) override;
    void SetLinearVelocity(const Vector3& v) override;
    void SetAngularVelocity(const Vector3& w) override;
    void AddForce(const Vector3& force) override;
    void AddForceAtPoint(const Vector3& force, const Vector3& point) override;
    void AddTorque(const Vector3& torque) override;
    // The explosion's push on the vertices within the radius.
    void AddRadialForce(const Vector3& centre, float radius, float strength) override;
    void SetOptionFlag(bool on) override { SetGravityEnabled(on); }

    // --- State record (save games and state files) --------------------------------------------
    bool SaveState(void* buffer) override;
    // Refuses (false, nothing changed) a record of another version or whose size does not match
    // this cloth's vertex count, sphere constraint and enabled word.
    bool LoadState(const void* state, uint32_t size) override;
    // The record from the cloth cache's image of the file.
    bool LoadStateFromFile(const char* name) override;
    bool BuildMetaData(void* buffer, uint32_t* size, uint32_t capacity) override;
    int32_t GetStateSize() const override;
    // The record's size for a cloth of n vertices.
    static uint32_t StateSize(uint32_t n, bool restPositions, bool enabled)
    {
        return 4u + 12u * n * (restPositions ? 2u : 1u) + 4u + (enabled ? 12u * n : 0u);
    }

    // --- The world's cloth pass (TWorldClothController) ---------------------------------------
    bool SkipStep(float h) override;
    bool SkipCollision(float h) override;
    void GetBox(Box3& out) const override;
    float GetWindRadius() const override { return m_WindFadeDistance; }
    uint32_t GetWindMode() const override { return m_WindMode; }
    uint32_t GetWindWave() const override { return m_WindWave; }
    const Vector3* GetWindDirection() const override { return &m_WindDirection; }
    void SetWind(const Vector3& direction, float strength) override { SetWindForce(direction, strength); }
    void GetWorldToLocal(Matrix4& out) const override { out = m_InverseTransform; }
    void SetWorldTriangles(const Vesk::ClothTriangle* triangles, int32_t count) override;
    void ClearColliders() override { MarkAutomaticColliders(); }
    void AddCollider(const CollisionObject* shape) override { AddCollider(shape, true, 0); }
    Vector3 GetNearestVertexVelocity(const Vector3& point) const override;
    int32_t GetNumVertices() const override { return int32_t(m_NumVertexes); }
    void PreparePass(float h) override;
    void Simulate(float time) override { Step(time); }
    void EndPass() override;
    void GetBounds(float out[6]) const override;

    // --- Cloth operations ---------------------------------------------------------------------
    virtual void PreStep(float dt);
    // Adds dt to the simulated time; the derived step integrates and calls it.
    virtual void Step(float dt);
    virtual void PostStep(float dt);
    // True when the cloth is asleep now.
    virtual bool UpdateSleep(float dt);
    virtual bool IsIdle();
    bool IsAtRest() const;
    virtual void SetInitialState(float time, uint8_t stateId);
    virtual bool StoreInitialState(uint8_t stateId);
    // False when the object is null or the 16 colliders are taken.
    virtual bool AddCollider(const CollisionObject* object, bool automatic, uint16_t userValue);
    virtual void RemoveCollider(const CollisionObject* object);
    virtual void ResetColliders();
    // Attaches the vertex nearest to the point within the radius to the collider; its index or -1.
    virtual int32_t AttachVertexAt(uint8_t kind, const Vector3& point, uint32_t colliderIndex, float radius);
    // Frees the vertex nearest to the point within the radius; its configuration or null.
    virtual VertexConfig* DetachVertexAt(const Vector3& point, float radius);
    // The parameter kinds 0 to 12; other kinds change nothing (false).
    virtual bool SetParam(uint32_t kind, int32_t intValue, float floatValue);
    virtual void SetWind(const Vector3& force) { m_WindForce = force; }
    virtual void SetGravity(const Vector3& gravity) { m_Gravity = gravity; }
    virtual void SetPostprocessor(IClothPostprocessor* postprocessor);
    virtual void SetPointVelocity(const Vector3& v, const Vector3& point);
    // A collider of the cloth's own: kind 1 sphere (radius size.x), 2 box (half extents), 6
    // capsule (radius size.x, half length size.y, along z); false for another kind or when the
    // static slots or the collider array are full. It stays until the cloth is destroyed.
    virtual bool AddStaticCollider(uint32_t kind, const Vector3& size, const Matrix4& transform);
    virtual void AttachVertex(uint32_t index, uint8_t kind, uint32_t data, const Vector3& localPoint);

    void MarkAutomaticColliders();
    void RemoveMarkedColliders();
    void CommitColliderTransforms();
    void AssignColliderScratch();
    // Kind 1 attaches to the collider of the index (its id is kept, so removing another collider
    // does not move the attachment); other kinds keep the data as given.
    void AttachVertexToCollider(uint8_t kind, uint32_t index, uint32_t colliderIndex);
    // The collider a vertex attached by kind 1 follows, or null when that collider has gone.
    const Collider* GetAttachCollider(const VertexConfig& config) const;
    void BlendStep(float dt);
    void ComputeNeighbourhoodBox(float dt, float box[6]) const;

    void SetWindForce(const Vector3& direction, float strength);
    void SetGravityEnabled(bool on) { SetFlag(FLAG_GRAVITY, on); }
    void SetWindAffects(bool on) { SetFlag(FLAG_WIND, on); }
    void SetWorldTrianglesEnabled(bool on) { SetFlag(FLAG_WORLD_TRIANGLES, on); }
    void SetStepFlag10(bool on) { SetFlag(FLAG_STEP_10, on); }
    void SetStepFlag20(bool on) { SetFlag(FLAG_STEP_20, on); }
    void SetStepFlag100(bool on) { SetFlag(FLAG_STEP_100, on); }
    void SetWindEnabled(bool on) { SetFlag(FLAG_WIND_ACTIVE, on); }
    void SetWorldSimulateBoxEnabled(bool on) { SetFlag(FLAG_SIMULATE_BOX, on); }
    void SetSphereConstraintEnabled(bool on) { SetFlag(FLAG_SPHERE_CONSTRAINT, on); }
    void SetIntegrationMethod(int32_t method) { m_IntegrationMethod = method; }
    void SetIterations(int32_t iterations) { m_Iterations = iterations; }
    void SetSphereConstraintRadius(float radius) { m_SphereConstraintRadius = radius; }
    void SetWorldSimulateBox(const float box[6]);
    // The direction stays when none is given.
    void SetWindSettings(float fadeDistance, uint16_t mode, uint16_t wave, const Vector3* direction);
    void ApplyDamping(float k);
    void SetNearTriangles(const Vesk::ClothTriangle* triangles, uint32_t count);
    // The vertex nearest to the point (world space) within the radius (the pick radius when the
    // radius is 0 or less), the first on ties; -1 when none is near or the cloth is empty.
    int32_t FindNearestVertex(const Vector3& point, float radius) const;
    void AllocatePostprocessorState();

    uint32_t GetNumColliders() const { return m_NumColliders; }
    const Collider& GetCollider(uint32_t i) const { return m_Colliders[i]; }
    uint32_t GetNumStaticColliders() const { return m_NumStaticColliders; }
    const float* GetInitialState(uint32_t id) const { return id < MAX_INITIAL_STATES ? m_InitState[id] : nullptr; }
    const Vector3& GetWindForce() const { return m_WindForce; }
    const Vector3& GetGravity() const { return m_Gravity; }
    float GetCollisionMargin() const { return m_CollisionMargin; }
    int32_t GetIntegrationMethod() const { return m_IntegrationMethod; }
    int32_t GetIterations() const { return m_Iterations; }
    float GetStepLimit() const { return m_StepLimit; }
    float GetSleepTimer() const { return m_SleepTimer; }
    IClothPostprocessor* GetPostprocessor() const { return m_Postprocessor; }
    const float* GetPostprocessorState() const { return m_PostprocessorState; }
    uint32_t GetNumNearTriangles() const { return m_NumNearTriangles; }
    void SetSleepForced(bool on) { SetFlag(FLAG_SLEEP_FORCED, on); }

    // Scratch records of a thread slot's collider table (their content is the derived step's).
    struct ColliderScratch
    {
        float Words[16];
    };

protected:
    // Gives the mesh's five arrays and both stored initial states back to the physics manager.
    void ReleaseMesh();
    // The index of the collider with the id, or -1.
    int32_t FindColliderById(uint32_t id) const;

    RenderVertex* m_RenderVertexes = nullptr;
    uint32_t m_NumVertexes = 0;
    VertexData* m_VertexesData = nullptr;
    uint32_t m_NumVertexDataAllocated = 0;
    VertexConfig* m_Configs = nullptr;
    ClothTriangle* m_Triangles = nullptr;
    uint32_t m_NumTriangles = 0;
    uint16_t* m_TriangleIndexes = nullptr;
    uint32_t m_NumTriangleIndexes = 0;
    Collider m_Colliders[MAX_COLLIDERS];
    uint32_t m_NumColliders = 0;
    uint32_t m_NextColliderId = 1;
    float m_StepLimit = 100.0f;
    float m_Mass = 1.0f;
    ClothMaterial m_Material;
    float m_CollisionMargin = 0.3f;
    uint32_t m_NumNearTriangles = 0;
    const Vesk::ClothTriangle* m_NearTriangles = nullptr; // the world's triangles near the cloth
    float m_SphereConstraintRadius = -1.0f;
    CollisionObject m_StaticColliderObjects[MAX_STATIC_COLLIDERS] = {};
    uint32_t m_NumStaticColliders = 0;
    float* m_InitState[MAX_INITIAL_STATES] = {nullptr, nullptr}; // four floats per vertex
    float m_BoundingBox[6] = {-0.3f, -0.3f, -0.3f, 0.3f, 0.3f, 0.3f};
    Matrix4 m_WorldTransform = Matrix4::IDENTITY;
    Matrix4 m_InverseTransform = Matrix4::IDENTITY;
    float m_WorldSimulateBox[6] = {};
    int32_t m_IntegrationMethod = 1;
    uint32_t m_Flags = INITIAL_FLAGS;
    Vector3 m_Gravity{-0.0f, -98.1f, -0.0f};
    Vector3 m_WindForce{0.0f, 0.0f, 0.0f};
    int32_t m_Iterations = 10;
    IClothPostprocessor* m_Postprocessor = nullptr;
    volatile int32_t m_PostprocessorLock = 0;
    float m_WindFadeDistance = -1.0f;
    uint16_t m_WindMode = 0;
    uint16_t m_WindWave = 0;
    Vector3 m_WindDirection{0.0f, 0.0f, 1.0f};
    ClothTriangle* m_TriangleListHead = nullptr;
    float m_PickRadius = 1.0f;
    uint32_t m_ThreadSlot = 0;
    float* m_PostprocessorState = nullptr;
    volatile int32_t m_ForceLock = 0;
    volatile int32_t m_StepLock = 0;
    volatile int32_t m_StepSectionLock = 0; // the step section: the derived step and AddDisplacement
    float m_RestThreshold = 0.03f;
    float m_SleepDelay = 0.5f;
    float m_SleepTimer = 0.0f;
    uint32_t m_IdleCounter = 0;
    float m_VirtualDisableTimer = 0.0f;
    float m_SimulatedTime = 0.0f;
    float m_BlendElapsed = 0.0f;
    float m_BlendDuration = 0.0f;
    uint8_t m_TargetInitialState = TARGET_REST;

    // Sets or clears a flag of the word, which the world's pass reads too.
    void SetFlag(uint32_t flag, bool on);
    // The bits the world's pass writes (left out, sleep forced) taken into the flag word.
    void TakeWorldFlags();
    // The render positions' box without the margin, and with it into m_BoundingBox.
    void RefreshShape();
    float m_PassTime = 0.0f; // the time of the world's current pass
    // The normal pass's work, allocated with the triangles: eight floats a triangle (its normal
    // times its area with the area itself, and its tangent times its area with 1), or, when the
    // vertices' lists allow it, eight a vertex summing those of its triangles; then the corners.
    float* m_FaceWeights = nullptr;
    // Four indices a triangle: its corners' vertices (the fourth 0). Set by PrepareNormalPass.
    uint16_t* m_FaceCorners = nullptr;
    // The frames are summed into the vertices in the triangle pass (see PrepareNormalPass).
    bool m_SumIntoVertices = false;
    // After a mesh is built or read: the corners, and whether the sums may go straight into the
    // vertices.
    void PrepareNormalPass();
};

static_assert(sizeof(NodeClothController::RenderVertex) == 44, "11 floats per render vertex");
static_assert(sizeof(NodeClothController::VertexData) == 64, "two records fill 128 bytes");
static_assert(offsetof(NodeClothController::VertexConfig, ExternalForceLS) % 16 == 0, "aligned force");

} // namespace Vesk
