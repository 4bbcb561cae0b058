// The root of every node controller: an object that moves a scene node (physics, animation,
// collision). It keeps its kind and the node it controls, null while detached. Its slots: bind,
// two queries that answer true, three hooks that do nothing, the destructor.
#pragma once

#include <cstdint>

#include "Math/Vector4.h"

namespace Vesk
{

class INode;
class ISave;
class ILoad;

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

    int32_t GetClassID() const { return m_ClassID; }
    INode* GetNode() const { return m_Node; }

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
