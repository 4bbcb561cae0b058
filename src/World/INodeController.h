// The root of every node controller: an object that moves a scene node (physics, animation,
// collision). It keeps its kind and the node it controls, null while detached. Its slots: bind,
// two queries that answer true, three hooks that do nothing, the destructor.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Math/Vector4.h"

namespace Vesk
{

class INode;
class INodeController;
class ISave;
class ILoad;
namespace physics
{
class World;
}

// The cloth class of cloths that belong to the world (GetClothClassID).
inline constexpr int32_t CLOTH_CLASSID_WORLD = 1;

// The link by which a controller sits in its world's list of the controllers of its kind.
struct NodeControllerLink : ListStruct
{
    INodeController* Owner = nullptr;
};

class INodeController
{
public:
    INodeController() = default;
    INodeController(const INodeController&) = delete;
    INodeController& operator=(const INodeController&) = delete;

    // Attaches the controller to a node; null detaches it.
    virtual void SetNode(INode* node) { m_Node = node; }
    virtual bool Save(ISave& save)
    {
        (void)save;
        return true;
    }
    virtual bool Load(ILoad& load)
    {
        (void)load;
        return true;
    }
    virtual void SetTransform(const Matrix4& m) { (void)m; }
    // The node goes away: the controller drops every reference to it.
    virtual void ForgetNode(INode* node) { (void)node; }
    // A new position for the node, passed on by the script table's SetPosition.
    virtual void SetPosition(const Vector3& position) { (void)position; }
    virtual ~INodeController() = default;
    // Controllers that live in a physics world (ragdolls, vehicles, rigid bodies) enter it when
    // the world attaches them to a node and leave it when it detaches them.
    virtual void EnterPhysicsWorld(physics::World* world) { (void)world; }
    virtual void LeavePhysicsWorld(physics::World* world) { (void)world; }
    // Cloth controllers: their cloth class and the part of them that a node's traces use.
    virtual int32_t GetClothClassID() const { return 0; }
    virtual void* GetClothData() { return nullptr; }

    int32_t GetClassID() const { return m_ClassID; }
    INode* GetNode() const { return m_Node; }

    // In the world's list of its kind while attached to a registered node.
    NodeControllerLink m_WorldLink{{}, this};

protected:
    int32_t m_ClassID = 0;
    INode* m_Node = nullptr;
};

// The class identifier of collision controllers (controller kind 2 of a node).
inline constexpr int32_t NODECTRL_CLASSID_COLLISION = 12;

// What a segment trace of a collision controller reports: the hit point and the bone.
struct NodeTraceResult
{
    Vector3 Point;
    int32_t BoneId;
    uint32_t Next;
};

// A controller that answers collision queries of its node.
class INodeCollisionController : public INodeController
{
public:
    INodeCollisionController() { m_ClassID = NODECTRL_CLASSID_COLLISION; }

    virtual bool TestSegment(const Vector3& from, const Vector3& to, float radius) = 0;
    virtual bool TraceSegment(const Vector3& from, const Vector3& to, float radius, NodeTraceResult& result) = 0;
    virtual bool TraceSegmentAll(const Vector3& from, const Vector3& to, float radius, NodeTraceResult& result) = 0;
    virtual bool TestVolume(const Box3& box) = 0;
    virtual bool TestPoint(const Vector3& point, const Matrix4& matrix, NodeTraceResult& out) = 0;
    virtual int32_t GetAttachCode(int32_t shape) = 0;
    virtual bool GetBoneMatrix(int32_t shape, Matrix4& out) = 0;
};

} // namespace Vesk
