// The scene-graph node: the base of everything placed in a world. A node keeps its placement as
// position, scale and rotation, derives a local matrix from them and its world matrix from its
// parent. It belongs to at most one world; when its placement changes it marks itself and asks
// the world to queue it, and the world brings matrices, box and spatial place up to date once per
// frame, parents before children.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Math/Vector4.h"
#include "Script/ScriptBinding.h"
#include "World/INodeController.h"

namespace Vesk
{

class ConVar;
class IPhysicsCallback;
class IWorld;
class INode;
class ISave;
class ILoad;
struct PhysicsTemplateParams;

inline constexpr uint32_t NODE_CLASSID_VMF = 1;

// Told after every transform update (update listeners) or when the node is destroyed (delete
// listeners).
class INodeListener : public ListClass
{
public:
    virtual void OnNodeNotify(INode* node) = 0;
};

// A node's link in a list that belongs to someone else: its parent's child list (with the attach
// point it hangs at) or its world's update list.
class INodeLink : public ListClass
{
public:
    INode* m_Owner = nullptr;
    int32_t m_AttachPoint = -1;
};

// The collision filter record of a node (its category mask is the second word).
struct NodeCollisionInfo
{
    uint32_t Words[7];
};
extern NodeCollisionInfo g_DefaultNodeCollisionInfo;

class INode : public ILuaObject
{
public:
    enum : uint32_t
    {
        TRANSFORM_CHANGED = 1,
        NOTIFY_UPDATE = 2,
        HIDDEN = 4,
        MOVED = 8,
        SAVE_POINTER = 0x10,
    };
    // Flags of m_FramePhysicsFlags: on the list, physics to deactivate, physics to activate.
    enum : uint8_t
    {
        FRAME_PHYSICS_ATLIST = 1,
        FRAME_PHYSICS_DEACTIVATE = 2,
        FRAME_PHYSICS_ACTIVATE = 4,
    };
    enum : uint8_t
    {
        NODE_RECORD_VERSION = 100,
    };
    // Kinds of node listeners.
    enum : int32_t
    {
        LISTENER_UPDATE = 0,
        LISTENER_DESTROY = 1,
    };

    INode();
    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;

    virtual bool IsClassID(uint32_t id) const { return id == m_ClassID; }
    // The world calls it with 3 during its update; plain nodes do nothing.
    virtual void TransformChanged(uint32_t flags) { (void)flags; }
    virtual int32_t FindAttachPoint(const char* name)
    {
        (void)name;
        return -1;
    }
    virtual void GetAttachTransform(int32_t code, Matrix4& out)
    {
        (void)code;
        out = m_LocalMatrix;
    }
    virtual Box3* UpdateBox(const Matrix4* matrix)
    {
        (void)matrix;
        return &m_WorldBox;
    }
    // Back to the constructed state; links are cleared without unlinking, listeners are kept.
    virtual void Reset();
    virtual bool Save(ISave* save);
    virtual bool Load(ILoad* load);
    virtual void PrepareSave();
    virtual void RestoreLinks();
    ~INode() override;

    void UpdateLocalTransform();
    void UpdateLocalTransformParts(uint32_t flags);
    void NotifyUpdate(uint32_t moved);
    void SetHidden(bool hidden);
    void SetTypeMask(uint32_t mask);
    void SetController(int32_t kind, INodeController* controller, bool tellWorld);
    INodeController* GetController(int32_t kind) const;
    // The physics template the node moves and collides by, given to its movement controller.
    // False, and nothing changes, for a node without one: a body or a ragdoll takes its template
    // when it is made, and a node with no physics has nothing to keep it in.
    bool SetPhysicsTemplate(const PhysicsTemplateParams* physicsTemplate);
    // Hangs a root node under this one, keeping its world placement. A null node, a node with a
    // parent, this node or one of its ancestors is refused with a warning (false).
    bool AttachChild(INode* node, int32_t attachPoint);
    void DetachFromParent();
    void AddListener(int32_t kind, INodeListener* listener);
    void RemoveListener(int32_t kind, INodeListener* listener);
    // Tells every update listener.
    void NotifyUpdateListeners();

    uint32_t GetClassID() const { return m_ClassID; }
    INode* GetParent() const { return m_ParentNode; }
    IWorld* GetWorld() const { return m_World; }
    uint32_t GetFlags() const { return m_INodeFlags; }
    const Matrix4& GetWorldMatrix() const { return *m_WorldMatrixPtr; }
    Vector3 GetWorldPosition() const { return m_WorldMatrixPtr->GetTranslation(); }
    bool IsRoot() const { return m_WorldMatrixPtr == &m_LocalMatrix; }
    int32_t GetAttachPoint() const { return m_ChildLink.m_AttachPoint; }
    INode* GetFirstChild() const;
    INode* GetNextSibling() const;

    // True when the pointer is a live node: scripts hand nodes over as bare pointers.
    static bool IsLiveNode(const void* pointer);
    // The identifier a loaded node refers to its parent by, until RestoreLinks.
    uint32_t GetLoadedParentId() const { return m_LoadParentId; }

    uint32_t m_ClassID = 0;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Scale{1.0f, 1.0f, 1.0f};
    Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    INode* m_ParentNode = nullptr;
    INodeLink m_ChildLink;
    ListClassContainer m_Children;
    INodeLink m_UpdateLink;
    Matrix4 m_LocalMatrix = Matrix4::IDENTITY;
    Box3 m_WorldBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Matrix4 m_WorldMatrix = Matrix4::IDENTITY;
    Matrix4* m_WorldMatrixPtr = &m_LocalMatrix;
    IWorld* m_World = nullptr;
    void* m_WorldData = nullptr;
    uint32_t m_OwnerWords[2] = {0, 0};
    INodeController* m_PhysicsController = nullptr;
    INodeController* m_AnimationController = nullptr;
    INodeController* m_CollisionController = nullptr;
    void* m_ClothData = nullptr; // the trace part of an attached world cloth, set by the world
    // The owner that makes and releases the node's physics when the world wakes the node or
    // puts it to sleep (world models, items); null for a node whose physics nobody makes.
    IPhysicsCallback* m_PhysicsCallback = nullptr;
    uint32_t m_OwnerWord2 = 0;
    uint32_t m_INodeFlags = 0;
    uint32_t m_OwnerWord3 = 0;
    uint32_t m_TypeMask = 0;
    ListClassContainer m_UpdateListeners;
    ListClassContainer m_DeleteListeners;
    uint32_t m_OwnerWord4 = 0;
    NodeCollisionInfo* m_CollisionInfo = &g_DefaultNodeCollisionInfo;
    uint32_t m_OwnerWords5[2] = {0, 0};
    uint8_t m_OwnerByte = 0;
    uint8_t m_ForceSlot = 255;
    // The physics step's marks: the node's first collision event and queued explosion records
    // of the pass, its pending physics operation, its flags on the world's per-frame physics
    // list (FRAME_PHYSICS_*) and its link in that list.
    uint16_t m_CollisionInfoIndex = 0xFFFF;
    uint16_t m_ExpodeInfoIndex = 0xFFFF;
    uint16_t m_PhysicsInitIndex = 0xFFFF;
    uint8_t m_FramePhysicsFlags = 0;
    INode* m_NextFramePhysics = nullptr;
    // The colour (ARGB) the world's highlight pass redraws the node in over its own pixels; 0:
    // none.
    uint32_t m_HighlightColor = 0;

protected:
    // A saved parent's identifier, looked up by RestoreLinks.
    uint32_t m_LoadParentId = 0;

private:
    void ResetFields();
};

// The rotation of the script table's SetRotation: angles in degrees about x, y and z, the
// quaternions of the non-zero ones multiplied in the order x, y, z.
Quaternion NodeRotationFromDegrees(float x, float y, float z);

// Console settings of the node controllers, declared with the scene graph: the correction
// length of the node physics controller, the vehicle controller's shape drawing, and two that
// no code reads.
extern ConVar ph_vs_max;
extern ConVar ph_draw_vehicle_shape;
extern ConVar ph_show_velocity;
extern ConVar ph_draw_road_noise;

} // namespace Vesk
