// The physics manager: the one owner of what all physics of the process shares. It reads the
// physics materials, templates and per-model parameters from the physics configuration file,
// makes and unmakes physics node controllers and collision geometries (from its pools or the
// heap), queues their releases until the physics step is idle, lends small blocks from its
// "Physics" memory space, and answers gravity, step rate and wind.
#pragma once

#include <cstdint>

#include "Collision/Collision.h"
#include "Core/Array.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/ThreadModel.h"
#include "Math/Vector4.h"
#include "World/INodePhysicsController.h"

namespace Vesk
{

class INode;
class NodePhysicsController; // the standard controller of characters
class VScriptBlock;
class MSpace;
class RenderServer;
class DebugOutputDevice;

// Physics controller class ids (the kinds of GetGravity and GetStepRate).
enum : uint32_t
{
    NODECTRL_CLASSID_PHYSICS_STD = 1,
    NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL = 3,
    NODECTRL_CLASSID_PHYSICS_VEHICLE = 4,
    NODECTRL_CLASSID_PHYSICS_BODY = 5,
    NODECTRL_CLASSID_PHYSICS_CLOTH = 6,
    NODECTRL_CLASSID_PHYSICS_SCRIPT = 7,
    NODECTRL_CLASSID_PHYSICS_VIRTUAL = 8,
    NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL = 9,
};

// Shape kinds of templates and controllers (ShapeKindByName).
enum : uint32_t
{
    PHYSICS_SHAPE_BOX = 0,
    PHYSICS_SHAPE_SPHERE = 1,
    PHYSICS_SHAPE_CAPSULE_X = 2,
    PHYSICS_SHAPE_CAPSULE_Y = 3,
    PHYSICS_SHAPE_CAPSULE_Z = 4,
    PHYSICS_SHAPE_CHAIR = 5,
    PHYSICS_SHAPE_CYLINDER = 6,
    PHYSICS_SHAPE_BOX2 = 7,
    PHYSICS_NUM_SHAPES = 8,
};

inline constexpr uint32_t NUM_WIND_WAVES = 16;

// A wind query: the wave and, for mode 1, the direction to scale.
struct WindPresetParams
{
    uint32_t dwWaveId;
    const void* pUser; // not read by the manager
    const Vector3* vDirection;
};

// A body-less controller with a velocity: it stands in where an owner needs the physics
// controller interface and a velocity but no simulation.
class NodePhysicsVirtualController : public INodePhysicsController
{
public:
    NodePhysicsVirtualController() { m_ClassID = NODECTRL_CLASSID_PHYSICS_VIRTUAL; }

    Vector3& GetLinearVelocity(Vector3& out) const override
    {
        out = m_LinearVelocity;
        return out;
    }
    Vector3& GetAngularVelocity(Vector3& out) const override
    {
        out = m_AngularVelocity;
        return out;
    }
    void SetLinearVelocity(const Vector3& v) override { m_LinearVelocity = v; }
    void SetAngularVelocity(const Vector3& v) override { m_AngularVelocity = v; }
    // Nothing to switch: a virtual controller simulates nothing.
    void Enable(bool on) override { (void)on; }
    bool IsDisabled() const override { return false; }

private:
    Vector3 m_LinearVelocity{0.0f, 0.0f, 0.0f};
    Vector3 m_AngularVelocity{0.0f, 0.0f, 0.0f};
};

class IPhysicsManager
{
public:
    IPhysicsManager() = default;
    IPhysicsManager(const IPhysicsManager&) = delete;
    IPhysicsManager& operator=(const IPhysicsManager&) = delete;

    virtual INodePhysicsController* CreateController(uint32_t classId, int32_t variant, bool fromPool) = 0;
    virtual void QueueReleaseController(INodePhysicsController* controller) = 0;
    virtual NodePhysicsController* CreateStdController(bool fromPool) = 0;
    virtual void QueueReleaseStdController(NodePhysicsController* controller) = 0;
    virtual CollisionGeom* CreateComplexGeom(uint32_t shapeKind, bool fromPool) = 0;
    virtual CollisionGeom* CreateCollisionGeomByName(const char* name, bool fromPool) = 0;
    virtual CollisionGeom* CreateCollisionGeom(uint32_t geomClassId, bool fromPool) = 0;
    virtual void QueueReleaseGeom(CollisionGeom* geom) = 0;
    virtual PhysicsMaterialParams* FindMaterial(const char* name) = 0;
    virtual PhysicsTemplateParams* FindTemplate(const char* name) = 0;
    virtual int32_t ShapeKindByName(const char* name) = 0;
    virtual PhysicsTemplateParams* GetDefaultTemplate(uint32_t which) = 0;
    virtual Vector3 GetGravity(uint32_t classId) = 0;
    virtual int32_t GetStepRate(uint32_t classId) = 0;
    virtual void GetWindPreset(uint32_t mode, const WindPresetParams& params, Vector3& out) = 0;
    virtual ~IPhysicsManager() = default;
};

class TPhysicsManager : public IPhysicsManager, public ThreadModel<2, 1>
{
public:
    // A physics template (Templates/Template in the configuration).
    struct Template : PhysicsTemplateParams
    {
        BufString<32, 0> Name;
    };

    // A physics material (Materials/Material): the parameter block, cloth and contact values,
    // and the friction and bounce against every other material.
    struct Material : PhysicsMaterialParams
    {
        float StretchFactor;
        float ShareFactor;
        float BendFactor;
        float StretchDamp;
        float ShareDamp;
        float BendDamp;
        float StretchCompressFactor;
        float ShareCompressFactor;
        float BendCompressFactor;
        float EnvorinmentViscosity;
        float GlobalDissipation;
        float WindFactor;
        float WindNoiseFactor;
        float StaticContactErp;
        float StaticContactBounce;
        float StaticContactFriction;
        float DynamicContactErp;
        float DynamicContactBounce;
        float DynamicContactFriction;
        float ClothDensity;
        float DynamicPushFactor;
        BufString<32, 0> Name;
        BufString<32, 0> SoundTagString;
        uint8_t MaterialID;
        Material* Parent;
        float* FrictionTable; // one entry per material, by MaterialID; owned
        float* BounceTable;
    };

    // The shape words of a model's parameters: the chair form or the two-box form.
    struct ChairShape
    {
        float ChairGeometryPlane;
        Vector3 ChairGeometryNormal;
        float Unused[8];
    };
    struct TwoBoxShape
    {
        Vector3 vBox1Sides;
        Vector3 vBox2Sides;
        Vector3 vBox1Offset;
        Vector3 vBox2Offset;
    };

    // Parameters of one model file (ExParameters/Model).
    struct ModelParameterEx
    {
        union
        {
            ChairShape Chair;
            TwoBoxShape Boxes;
            float Words[12];
        };
        BufString<32, 0> Name;
        BufString<32, 0> SoundTag;
        Vector3 CustomBoxSides;
        Vector3 CustomBoxOffset;
        uint32_t Flags; // bit 0: a custom box is given

        ModelParameterEx() : Words{}, CustomBoxSides{}, CustomBoxOffset{}, Flags(0) {}
    };

    // The shape of a controller's body in the node's frame, as BuildShapeParams fills it.
    struct ShapeParams
    {
        Vector3 Size;  // box: full sizes; sphere: radius; capsule and cylinder: length, radius
        Vector3 Size2; // chair and box2: the second box; cylinder: the inner box
        int32_t Axis;  // capsule: 0 x, 1 y, 2 z; cylinder: 1
        uint32_t Unused7[2];
        Vector3 Center;
        Vector3 Offset1;
        Vector3 Offset2;
        uint32_t Unused18[6];
        Box3 Bounds;
        float Mass;
        uint32_t Unused31[3];
        Vector3 CenterOfMass;
        uint32_t Unused37;
        Vector3 Inertia;         // about x, y, z
        Vector3 InertiaProducts; // yz, xz, xy
        float ShapeFactor;
    };

    static constexpr uint32_t kMemorySpaceSize = 0x80000;
    // A material id is one byte and 255 means none.
    static constexpr int32_t kMaxMaterials = 255;
    static constexpr uint32_t kMaxNameLength = 79;
    static constexpr int32_t kReleaseQueueInline = 256;

    static TPhysicsManager* m_Sg;

    TPhysicsManager();
    ~TPhysicsManager() override;

    // --- The interface -----------------------------------------------------------------------
    INodePhysicsController* CreateController(uint32_t classId, int32_t variant, bool fromPool) override;
    void QueueReleaseController(INodePhysicsController* controller) override;
    NodePhysicsController* CreateStdController(bool fromPool) override;
    void QueueReleaseStdController(NodePhysicsController* controller) override;
    CollisionGeom* CreateComplexGeom(uint32_t shapeKind, bool fromPool) override;
    CollisionGeom* CreateCollisionGeomByName(const char* name, bool fromPool) override;
    CollisionGeom* CreateCollisionGeom(uint32_t geomClassId, bool fromPool) override;
    void QueueReleaseGeom(CollisionGeom* geom) override;
    Material* FindMaterial(const char* name) override;
    Template* FindTemplate(const char* name) override;
    int32_t ShapeKindByName(const char* name) override;
    Template* GetDefaultTemplate(uint32_t which) override;
    Vector3 GetGravity(uint32_t classId) override;
    int32_t GetStepRate(uint32_t classId) override;
    void GetWindPreset(uint32_t mode, const WindPresetParams& params, Vector3& out) override;

    virtual INodePhysicsController* CreateControllerNonVirtual(uint32_t classId, int32_t variant,
                                                               bool fromPool);
    virtual void DisposeController_Impl(INodePhysicsController* controller);
    virtual void DisposeStdController(NodePhysicsController* controller);
    virtual void DisposeGeom(CollisionGeom* geom);

    // --- The configuration ---------------------------------------------------------------------
    // Reads the configuration file; false when it cannot be loaded.
    bool Load(const char* path);
    // Reads templates, materials and model parameters from the root block, in place of what an
    // earlier load read.
    bool LoadFromBlock(const VScriptBlock* root);
    bool LoadMaterials(const VScriptBlock* materials);
    // Forgets every material, template and model parameter record.
    void ClearConfiguration();
    ModelParameterEx* FindModelParameters(const char* modelName);
    Material* GetMaterial(int32_t index);
    Template* GetTemplate(int32_t index);
    int32_t GetNumMaterials() const { return m_Materials.Size(); }
    int32_t GetNumTemplates() const { return m_Templates.Size(); }
    int32_t GetNumModelParameters() const { return m_ModelParameters.Size(); }
    ModelParameterEx* GetModelParameters(int32_t index);
    float GetFriction(const PhysicsMaterialParams* source, const PhysicsMaterialParams* other) const;
    float GetBounce(const PhysicsMaterialParams* source, const PhysicsMaterialParams* other) const;
    bool IsTemplateCorrect(const void* pointer) const;
    bool IsMaterialCorrect(const void* pointer) const;
    uint32_t GetExplosionDynamicsMask() const { return m_ExplosionDynamicsMask; }
    uint32_t GetBulletDynamicsMask() const { return m_BulletDynamicsMask; }

    // The configuration's splitting of "name:parent" (separator ':'); false when it cannot
    // be read.
    static bool SplitPair(const char* text, char separator, BufString<32, 0>& first,
                          BufString<32, 0>& second);

    // --- Shapes --------------------------------------------------------------------------------
    // The shape of a node's body from the node's box in its own frame (its model's box for a model
    // node, the given box when there is one) and its model's parameters; false, with out cleared
    // and a warning, without a node or shape kind.
    bool BuildShapeParams(const PhysicsMaterialParams& material, uint32_t shapeKind, float scale, INode* node,
                          ShapeParams& out, const Box3* box);
    // The shape from its box (relative to the node position) and the model's parameters (or
    // none); false, with out cleared and a warning, for an unknown shape kind.
    bool BuildShapeParams(const PhysicsMaterialParams& material, uint32_t shapeKind, float scale,
                          const ModelParameterEx* parameters, const Box3& bounds, ShapeParams& out);
    // Per-unit-mass second moments (words 0-2) and products (3-5) of a solid box about the origin.
    static void ComputeBoxInertia(float out[6], float x0, float x1, float y0, float y1, float z0, float z1);

    // --- Memory, releases, wind ----------------------------------------------------------------
    void* AllocMemory(uint32_t size);
    void FreeMemory(void* pointer);
    void* AllocAlignedMemory(uint32_t size);
    void FreeAlignedMemory(void* pointer);
    void FlushReleases();
    void ResetMemory();
    // The "Physics" memory space (null before the global objects are built).
    const MSpace* GetMemorySpace() const;
    void UpdateWind(float timeStep);
    const Vector3& GetWindWave(uint32_t index) const;
    float GetWindTime() const { return m_WindTime; }
    const float* GetWindTable() const { return m_WindTable; }
    bool IsWindTableBuilt() const { return m_WindTableBuilt; }

    uint32_t GetNumQueuedControllers() const { return m_ReleaseControllers.Size(); }
    uint32_t GetNumQueuedStdControllers() const { return m_ReleaseStdControllers.Size(); }
    uint32_t GetNumQueuedGeoms() const { return m_ReleaseGeoms.Size(); }
    const BufArray<INodePhysicsController*, kReleaseQueueInline>& GetControllerQueue() const
    {
        return m_ReleaseControllers;
    }

    // The debug output's print: takes and leaves the manager's lock, prints nothing.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);

private:
    void LoadTemplates(const VScriptBlock* templates);
    void LoadTemplate(const VScriptBlock* block, Template& t);
    uint32_t ParseTemplateMask(const VScriptBlock* block, const char* keyName);
    void LoadMaterial(const VScriptBlock* block, Material& m);
    void InheritMaterial(Material& m);
    void LoadPairs(const VScriptBlock* block, Material& m, const char* blockName, bool friction);
    void ResolvePairs(bool friction);
    void LoadModelParameters(const VScriptBlock* block, ModelParameterEx& p);
    Material* FindMaterialExcept(const char* name, const Material* except);
    void BuildWindTable();

    Array<Material> m_Materials;
    Array<Template> m_Templates;
    Array<ModelParameterEx> m_ModelParameters;
    uint32_t m_ExplosionDynamicsMask = 0;
    uint32_t m_BulletDynamicsMask = 0;
    int32_t m_DefaultTemplate = -1;
    BufArray<INodePhysicsController*, kReleaseQueueInline> m_ReleaseControllers;
    BufArray<CollisionGeom*, kReleaseQueueInline> m_ReleaseGeoms;
    BufArray<NodePhysicsController*, kReleaseQueueInline> m_ReleaseStdControllers;
    Vector3 m_WindWaves[NUM_WIND_WAVES];
    float m_WindTime = 0.0f;
    float m_WindTable[1024];
    bool m_WindTableBuilt = false;
    volatile int32_t m_WindLock = 0;
};

// Pool occupancy, for the overlay and the tests: the geometry pools' elements in use.
struct PhysicsPoolCounts
{
    uint32_t spheres;
    uint32_t boxes;
    uint32_t cylinders;
    uint32_t compounds;
};
PhysicsPoolCounts GetPhysicsPoolCounts();
// The pools' capacities.
PhysicsPoolCounts GetPhysicsPoolCapacities();

// The physics step's rates and gravities (console variables).
class ConVar;
extern ConVar ph_fps;
extern ConVar ph_ragdoll_fps;
extern ConVar ph_gravity;
extern ConVar ph_actor_gravity;
extern ConVar ph_vehicle_gravity;

// The collision part of the body and scripted-motion controllers: three lists of the objects
// the controller touches, each an array of the controller's and a count.
class PhysicsCollisionController
{
public:
    struct TouchingList
    {
        void** objects;
        int32_t count;
    };

    // Removes every entry equal to the object from the three lists; the list's last entry
    // moves into each freed place and is tested there too. Takes no lock.
    void RemoveTouchingObject(const void* object);

    TouchingList m_Touching[3] = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}};

    // ---- The collision transform and geometry of a body (NodeBodyPhysicsController.cpp) ----
    enum : uint32_t
    {
        COLLISION_ADD_OFFSET = 0x1, // the offset is added when the transform is set
    };

    // Copies the matrix under the lock (with the offset turned by it when the flag says so).
    void SetCollisionTransform(const Matrix4& m);
    // A copy of the transform, under the lock.
    Matrix4 GetCollisionTransform() const;
    // The owned geometry goes back to the physics manager; the collision object is cleared.
    void ReleaseGeometry();

    // Written on the physics thread, read by queries of other threads under the lock.
    Matrix4 m_CollisionTransform = Matrix4::IDENTITY;
    Vector3 m_GeomOffset{0.0f, 0.0f, 0.0f}; // body space
    CollisionGeom* m_OwnGeom = nullptr;
    CollisionObject m_CollisionObject{nullptr, nullptr, nullptr, nullptr};
    uint32_t m_CollisionFlags = 0;
    mutable volatile int32_t m_CollisionLock = 0;
};

} // namespace Vesk
