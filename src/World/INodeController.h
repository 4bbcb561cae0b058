// The root of every node controller: an object that moves a scene node (physics, animation,
// collision). It keeps its kind and the node it controls, null while detached.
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
    virtual void SetPosition(const Vector3& position) { (void)position; }
    // The node goes away: the controller drops every reference to it.
    virtual void ForgetNode(INode* node) { (void)node; }
    virtual ~INodeController() = default;

    int32_t GetClassID() const { return m_ClassID; }
    INode* GetNode() const { return m_Node; }

protected:
    int32_t m_ClassID = 0;
    INode* m_Node = nullptr;
};

} // namespace Vesk
