// A world model: a model node placed by the world file (a brush) or made at run time (the parts
// of a broken brush). It sits in the world quad tree and in the rooms it belongs to, casts a
// stretched shadow box, may have occluders, collision meshes, physics and an animation, and is
// what the world's object operations take as an object.
#pragma once

#include <cstdint>

#include "Core/Types.h"
#include "TerrainWorld/TWorldAreaProxy.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "Math/Vector4.h"
#include "Visibility/QuadTree.h"
#include "World/ExplosionDefines.h"
#include "World/IPhysicsCallback.h"
#include "World/VmfNode.h"

namespace Vesk
{

class INodeController;
class INodePhysicsController;
class CollisionObject;

class VisibleArea;
class TerrainWorld;
struct TWorldAreaProxy;
struct TWorldLightSwitch;
struct WaterSector;

inline constexpr uint32_t NODE_CLASSID_WORLD = 2;

// World model flags (m_TMFlags) the world reads.
enum : uint32_t
{
    TMF_HAS_OCCLUDERS = 0x1,
    TMF_NO_POSITION_PLACEMENT = 0x2,
    TMF_OUTDOOR_SUN_SHADOW = 0x8,
    TMF_NO_OUTDOOR_SHADOWS = 0x10,
    TMF_INDOOR_ONLY = 0x200,
    TMF_OCCLUDER_GROUP = 0x1000,
    TMF_NODRAW = 0x80000,
    TMF_PHYSICS = 0x100000,
    TMF_EXPLOSION = 0x800000,
    TMF_BRUSH_COLLISION = 0x4000000,
};

// World model state bits (m_TMState) the world reads.
enum : uint32_t
{
    TMS_SCALED = 0x4,
    TMS_CLOTH = 0x40,
    TMS_PHYSICS_INIT = 0x80,
    TMS_SCRIPTED = 0x200,
    TMS_ADVANCE_IN_VIEW = 0x400, // a sun caster of the frame: advances as if drawn
    TMS_LISTED = 0x800,
    TMS_OCCLUDERS_ON_HEAP = 0x1000,
    TMS_EXPLODED = 0x10000,
};

class TWorldModel : public VmfNode, public IPhysicsCallback
{
public:
    // One occluder of the model, in world space, and its index in the occlusion system this
    // frame (-1 rejected).
    struct OccluderInfo
    {
        Box3 Box;
        int32_t Index;
    };
    struct CollisionMeshRecord
    {
        const CollisionObject* Object = nullptr;
        const Matrix4* Matrix = nullptr;
        const Matrix4* Inverse = nullptr;
    };

    TWorldModel();
    ~TWorldModel() override;

    bool IsClassID(uint32_t id) const override { return id == NODE_CLASSID_WORLD || VmfNode::IsClassID(id); }
    void TransformChanged(uint32_t flags) override;
    Box3* UpdateBox(const Matrix4* matrix) override;
    // The world box becomes the local box through the world matrix, with its centre and radius.
    void SetWorldBoxFrom(const Box3& local);
    void OnAttachTag() override;
    void OnDetachTag() override;
    int32_t CollideModel(const CollisionObject* other, int32_t max, CollisionContact* contacts,
                         void** surfaces = nullptr) override;
    virtual void SetRenderListed(bool on);

    bool ActivatePhysics() override;
    void DeactivatePhysics() override;

    void SetTransform(const Vector3& position, const Vector3& scale, const Quaternion& rotation);
    bool InsertIntoQuadTree(QuadTree* tree);
    void UpdateShadowBox(const Vector3& lightDir);
    void EnableShadowData(bool on);
    void InitCollision();
    void EnableCollision(bool on);
    void InitOccluders();
    // Loads the named model in place of the current one at the matrix (the current world matrix
    // without one); the old skin is kept as far as the new model has skins. A name that does
    // not load changes nothing.
    bool Replace(const char* modelName, const Matrix4& matrix);
    bool Replace(const char* modelName);
    // Kind 0 cloth, 1 body, 2 scripted motion; false keeps the old record.
    bool SetPhysicsInit(int32_t kind, const void* record, uint32_t size);
    bool InitPhysics(uint32_t userValue);
    bool InitClothPhysics(uint32_t userValue);
    // The cloth and its collision controller leave the node and go back to the physics manager.
    void ReleaseClothPhysics();
    bool CreateScriptController(uint32_t userValue);
    // The controller's state into m_PhysicsState (grown when it is too small), or none when the
    // controller has nothing to keep.
    void KeepPhysicsState(INodePhysicsController& ctrl);
    // After a controller was made (created): the kept state is handed to it and freed; created.
    bool TakeSavedPhysicsState(bool created);
    void FreePhysicsState();

    TerrainWorld* m_TWorld = nullptr;
    QTreeData m_QtreeData;
    QTreeData m_ShadowData;
    uint32_t m_TMFlags = 0;
    uint32_t m_TMState = 0;
    uint8_t m_ViewState[2] = {0, 0};
    uint8_t m_ViewCull[2] = {0, 0};
    uint32_t m_FrustumFrame = 0;
    uint32_t m_RenderStamp = 0; // the frame that last drew it (0 after the stamps' reset)
    uint32_t m_TraceStamps[4] = {1, 1, 1, 1};
    uint32_t m_CollisionStamps[4] = {0, 0, 0, 0}; // the queries' visit marks, per thread slot
    uint32_t m_QueryStamp = 0; // the rooms' stamped brush collect (one report per stamp)
    Vector3 m_Center{0.0f, 0.0f, 0.0f};
    float m_Radius = 0.0f;
    Box3 m_ShadowBox{};
    float m_ShadowDepth = 0.0f;
    VisibleArea* m_VisArea = nullptr;
    TWorldAreaProxy m_AreaProxies[2]; // the embedded proxies of the first two rooms
    uint16_t m_VisAreaProxyStart = 0xFFFF;
    uint16_t m_VisAreaProxyCount = 0;
    uint32_t m_OccluderID = 0xFFFFFFF5u;
    uint32_t m_ForcedVisArea = 0xFFFFFFFFu; // the file's room index until the brush is placed
    uint8_t m_PhysicsStepByte = 0;            // read by the physics step
    uint8_t m_OccluderOff = 0; // set by a portal that switches this model's occluder
    OccluderInfo* m_OccludersInfo = nullptr;
    int32_t m_NumCollisionMeshes = 0;
    CollisionMeshRecord m_CollisionMeshes[3];
    Matrix4* m_InversedTransform = nullptr;
    uint32_t m_CollisionMode = 0;
    INodeController* m_PhysicsCtrl = nullptr;
    INodeController* m_CollisionCtrl = nullptr;
    uint8_t m_PhysicsMaterial = 255;
    uint8_t m_PhysicsTemplate = 255;
    uint8_t m_PhysicsShape = 255;
    uint8_t m_PhysicsFlags = 0;
    float m_PhysicsMass = 0.0f; // scales the material's density of its body (none: 0)
    // The configuration's parameters of its model file (custom box, chair, two boxes), given by
    // the loader of a physics brush or a dynamic part; its body is shaped by them.
    const TPhysicsManager::ModelParameterEx* m_ModelParameters = nullptr;
    float m_ActivationRadius = 0.0f;
    uint8_t* m_PhysicsInit = nullptr;
    uint16_t m_PhysicsInitSize = 0;
    void* m_PhysicsState = nullptr;
    uint32_t m_PhysicsStateSize = 0;
    uint32_t m_PhysicsUserParam = 0;
    // Object values (the world's object operations).
    uint32_t m_SaveID = 0;
    uint32_t m_ObjectID = 0;
    uint32_t m_UserValue = 0;
    uint32_t m_Color = 0;
    uint8_t m_HitNotify = 0;
    uint8_t m_Skin = 0;
    uint16_t m_Lightmap = 0xFFFF;
    uint16_t m_LightmapSub = 0;
    uint32_t m_EnvSampleID = VESK_INVALID;
    const ExplosionDefines::ExplosionModel* m_ExplosionModel = nullptr;
    // The damage taken so far by a breakable model.
    int32_t m_Damage = 0;
    TWorldLightSwitch* m_LightSwitch = nullptr;
    WaterSector* m_WaterSector = nullptr;
    // Kept for the world's saved state: the explosion value of an exploded model, and the time its
    // model was last posed at (SetObjectAnimFrame; saved for a model without an animation
    // controller).
    uint32_t m_ExplosionValue = 0;
    float m_AnimationTime = 0.0f;
    TWorldBrushRender m_Render; // the world renderer's lights and ambient cube
};

} // namespace Vesk
