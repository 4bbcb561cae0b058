// The spring cloth: the cloth base's particles joined by damped springs (connections), integrated
// in sub-steps by explicit Euler, midpoint or fourth-order Runge-Kutta. Each frame's step moves the
// colliders, rebuilds the contacts, runs the pre-step (damping, speed limit, contact projection),
// the force pass (gravity, pending pushes, drag, wind), the sub-steps, the sweeps and the
// write-back into the render vertices.
//
// Springs come from Create (built from the triangles and the texture layout, BuildClothConnections)
// or from the 'CLTS' chunk that follows the cloth's 'CLTH' chunk in a cloth file.
//
// With FLAG_WORLD_TRIANGLES the particles are swept against the world's triangles near the cloth
// after the sub-steps, and with FLAG_STEP_100 rays along their motion find the cloth's own
// triangles; both leave a further contact (pStaticContact) for the next frame.
//
// Work memory: every cloth of a work slot (0 spring cloth, 1 model cloth) shares the slot's six
// state buffers, its previous-state buffer, its collider work records and its contact pool, so
// two cloths of one slot never step at once. A cloth of VERTEX_DATA_BUFFER_SIZE particles or more
// gets buffers of its own from the physics manager when it is created or loaded; the step itself
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TerrainWorld/NodeClothController.h"

class IFileStream;

namespace Vesk
{

struct CollisionContact;

class NodeSpringClothController : public NodeClothController
{
public:
    static constexpr uint32_t CLTS_TAG = 0x434C5453u; // 'CLTS', the bytes "STLC" in a file
    static constexpr uint32_t CONNECTION_RECORD_SIZE = 28;
    static constexpr uint32_t CONNECTION_COUNT_OFFSET = 8; // in the payload, after 8 bytes never read
    static constexpr uint32_t VERTEX_DATA_BUFFER_SIZE = 512;
    static constexpr uint32_t NUM_STATE_BUFFERS = 6;
    static constexpr uint32_t MAX_DYNAMIC_CONTACTS = 4;
    static constexpr float MAX_INV_INITIAL_LENGTH = 1000000.0f;

    enum : int32_t
    {
        INTEGRATE_EULER = 0,
        INTEGRATE_MIDPOINT = 1,
        INTEGRATE_RK4 = 2,
    };

    // Material coefficients of the spring cloth (ClothMaterial::Coeff).
    enum : uint32_t
    {
        COEFF_STRETCH_AXIS = 0,
        COEFF_STRETCH_DIAGONAL = 1,
        COEFF_STRETCH_BEND = 2,
        COEFF_DAMPING_AXIS = 3,
        COEFF_DAMPING_DIAGONAL = 4,
        COEFF_DAMPING_BEND = 5,
        COEFF_COMPRESSION_AXIS = 6,
        COEFF_COMPRESSION_DIAGONAL = 7,
        COEFF_COMPRESSION_BEND = 8,
        COEFF_AIR_DRAG = 9,
        COEFF_VELOCITY_DAMPING = 10,
        COEFF_WIND_FACTOR = 11,
        COEFF_TURBULENCE = 12,
        COEFF_CONSTRAINT_STIFFNESS = 13,
        COEFF_CONSTRAINT_RESTITUTION = 14,
        COEFF_CONSTRAINT_FRICTION = 15,
        COEFF_COLLIDER_STIFFNESS = 16,
        COEFF_COLLIDER_RESTITUTION = 17,
        COEFF_COLLIDER_FRICTION = 18,
        COEFF_VELOCITY_TRANSFER = 20,
    };
    // The masks of OnCoefficientsChanged that recompute the springs, and the wind factors.
    static constexpr uint32_t SPRING_COEFF_MASK = 0x801FFu;
    static constexpr uint32_t WIND_COEFF_MASK = 0x800u;

    // One spring. Its file record is 28 bytes: Index1, Index2 (uint16), then Stiffness,
    // Compression, InitialLength, BendFactor, AxisAlignment, Damping (float); InvInitialLength is
    // computed when read.
    struct Connection
    {
        uint16_t Index1 = 0;
        uint16_t Index2 = 0;
        float Stiffness = 0.0f;   // while stretched
        float Compression = 0.0f; // while shorter than its rest length
        float InitialLength = 0.0f;
        float InvInitialLength = 0.0f;
        float BendFactor = 0.0f;    // 0 edge and shear springs, at least 0.95 bend springs
        float AxisAlignment = 0.0f; // 1 along a texture axis, 0 on a diagonal
        float Damping = 0.0f;
    };

    // The particle state buffers of a work slot: six for the integrators and the previous state.
    struct SlotBuffers
    {
        VertexData* State[NUM_STATE_BUFFERS];
        VertexData* Previous;
        uint32_t Capacity; // particle states per buffer
    };

    // A collider's record for the step of the current work slot, in cloth local space.
    struct ColliderWork
    {
        Vector3 BoxMin, BoxMax; // the widened world box, then the local box enclosing it
        Matrix4 ToCollider;     // cloth local space to the collider's space
        Matrix4 FromCollider;
        Vector3 LinearVelocity;
        Vector3 AngularVelocity;
        Vector3 Centre; // the collider's translation
        Vector3 TestMin, TestMax;
        Matrix4 Current; // the collider's transform at this point of the frame, world space
        Matrix4 CurrentInverse;
    };

    // The contact fields of the spring step, kept in Contact::Data: friction, restitution,
    // stiffness and priority.
    enum : uint32_t
    {
        CONTACT_FRICTION = 0,
        CONTACT_RESTITUTION = 1,
        CONTACT_STIFFNESS = 2,
        CONTACT_PRIORITY = 3,
    };

    NodeSpringClothController();
    ~NodeSpringClothController() override;

    // --- INodePhysicsController ----------------------------------------------------------------
    // The particle nearest to the point (within the pick radius) takes the push as its velocity.
    void Push(const Vector3& direction, const Vector3& point, float strength) override;
    // The contacts of another object against the particles (positions of the last finished step).
    int32_t Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts) override;

    // --- The cloth -----------------------------------------------------------------------------
    int32_t GetClothClassID() const override { return 0; }
    // The base's mesh, then the springs built from its triangles and texture coordinates.
    bool Create(float mass, const void* vertices, uint32_t numVertexes, const uint16_t* indices,
                uint32_t numIndices) override;
    // The 'CLTH' chunk, then the 'CLTS' chunk that follows it.
    bool LoadFromBuffer(const uint8_t** buffer, size_t available) override;
    bool LoadFromStream(IFileStream* stream) override;
    float GetKineticEnergy() const override;
    void OnCoefficientsChanged(uint32_t mask) override;
    // The frame's step: colliders, contacts, forces, the sub-steps, the sweeps and the write-back.
    void Step(float dt) override;

    // The deepest contact of a sphere (world space) against the colliders; false without one.
    virtual bool TestSphere(const Vector3& centre, float radius, CollisionContact& out);
    virtual void CollideCollider(const Collider& collider);
    virtual void DebugDraw() {}
    // Gives back the dynamic contacts and makes them again: colliders, maximum distance, box.
    virtual void UpdateContacts();

    // Reads a 'CLTS' payload of size bytes; false (the springs unchanged) for a broken one.
    bool ReadConnections(const uint8_t* payload, uint32_t size);
    // The springs' constants from the material coefficients and their stored shape.
    void ApplyCoefficients(Connection& c) const;

    const Connection* GetConnections() const { return m_Connections; }
    uint32_t GetNumConnections() const { return m_NumConnections; }
    const Vector3& GetGravityLS() const { return m_GravityLS; }
    const Vector3& GetWindLS() const { return m_WindLS; }
    float GetMaxAcceleration() const { return m_MaxAcceleration; }
    // The buffers the cloth steps in: its own for a large cloth, else its work slot's.
    SlotBuffers GetWorkBuffers() const;
    static const SlotBuffers& GetSlotBuffers(uint32_t slot);

protected:
    // One sub-step of the selected integrator on the particle array.
    void Integrate(float h);
    // Accelerations of the state array x for an evaluation of step h.
    void Derivatives(VertexData* x, float h) const;
    void PreStepForces(float dt);
    void ForcePass(float dt);
    void WindOcclusion();
    void ApplyMaxDistance();
    // Carries the colliders through the frame by dt and fills their work records; then the
    // particles attached to them follow.
    void UpdateColliders(float dt);
    void MoveAttachedParticles();
    // Every free particle's velocity projected on its dynamic contacts (colliders per sub-step).
    void ProjectOnDynamicContacts();
    void ApplyLimitBox();
    // After the sub-steps: every particle that moved through one of the world's triangles near
    // the cloth is put back in front of it with a further contact; dt 0 keeps the velocities.
    void SweepStaticTriangles(float dt, const VertexData* previous);
    // Rays along every particle's motion against the cloth's other triangles (as last drawn); a
    // hit within reach gives the particle a further contact.
    void SelfCollisionRays(const VertexData* previous);
    // Replaces the springs by a copy of the given ones (physics manager memory); false when there
    // is no room, the springs unchanged.
    bool SetConnections(const Connection* connections, uint32_t count);
    void FreeConnections();
    void DropSpringsPastMesh();
    // Own state buffers for a cloth too large for the slot's; false when there is no room.
    bool PrepareWorkBuffers();

    Connection* m_Connections = nullptr;
    uint32_t m_NumConnections = 0;
    Vector3 m_GravityLS{0.0f, 0.0f, 0.0f};
    Vector3 m_WindLS{0.0f, 0.0f, 0.0f};
    float m_MaxAcceleration = 1000000.0f;
    VertexData* m_OwnBuffers = nullptr; // NUM_STATE_BUFFERS + 1 buffers of m_OwnCapacity states
    uint32_t m_OwnCapacity = 0;
};

static_assert(sizeof(NodeSpringClothController::Connection) == 32, "the in-memory spring record");

// A contact of a point against a collision geometry, in the geometry's space.
struct ClothGeomHit
{
    Vector3 Position;
    Vector3 Normal; // toward the free side
    float Depth;
};
// The cloth's own tests of a point with a radius against a sphere, box, capsule or complex
// geometry; false without a contact, and (with a warning) for another geometry.
bool ClothGeometryTest(const CollisionGeom* geom, const Vector3& p, float r, ClothGeomHit& out);
// The local box enclosing a world box (min x, y, z, max x, y, z) under the world-to-local matrix.
void SpringClothEnclosingBox(const Matrix4& toLocal, const float world[6], Vector3& outMin, Vector3& outMax);

// The texture coordinates, positions and masses a spring build reads.
struct ClothSpringInput
{
    const NodeClothController::RenderVertex* Vertices = nullptr;
    const float* Masses = nullptr; // per vertex; null: all 1 (the damping formula only)
    uint32_t NumVertices = 0;
    const uint16_t* Indices = nullptr;
    uint32_t NumIndices = 0;
};

// The springs of a triangle mesh: edges, then bend and shear springs found from pairs of edges in
// texture space; their constants are left 0 (ApplyClothSpringCoefficients). False, with a
// warning and nothing built, when an index is past the vertices.
bool BuildClothConnections(const ClothSpringInput& input, std::vector<NodeSpringClothController::Connection>& out);

// The spring's Stiffness, Compression and Damping from the coefficients (32 floats), the cloth's
// mass and gravity length and the masses of its two particles.
void ApplyClothSpringCoefficients(NodeSpringClothController::Connection& c, const float* coeff, float totalMass,
                                  float gravityLength, float mass1, float mass2);

// The coefficient defaults of the spring cloth (32 floats; entry 19 is the base's and stays 0).
void GetSpringClothDefaultCoefficients(float coeff[ClothMaterial::MAX_COEFF]);

} // namespace Vesk
