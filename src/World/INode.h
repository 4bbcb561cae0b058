// The scene node as the systems outside the scene graph use it: its world matrix (the translation
// is its world position), the world it is placed in, and the listeners that the node tells when
// it is destroyed. The scene graph's node classes derive from it.
#pragma once

#include "Core/ListClass.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"

#include <cstdint>

namespace Vesk
{

class INode;
class IWorld;

// Told by a node's destructor that the node goes (listeners of kind 1).
class INodeListener : public ListClass
{
public:
    ~INodeListener() override = default;
    virtual void OnNodeDestroyed(INode* node) = 0;
};

class INode
{
public:
    // Kinds of node listeners.
    enum : int32_t
    {
        LISTENER_DESTROY = 1,
    };

    INode() = default;
    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;
    // Each destruction listener is unlinked, then told.
    virtual ~INode()
    {
        while (!m_DestroyListeners.IsEmpty())
        {
            auto* listener = static_cast<INodeListener*>(m_DestroyListeners.m_Head);
            m_DestroyListeners.Remove(listener);
            listener->OnNodeDestroyed(this);
        }
    }

    Vector3 GetWorldPosition() const { return m_WorldMatrix.GetTranslation(); }
    const Matrix4& GetWorldMatrix() const { return m_WorldMatrix; }
    void SetWorldMatrix(const Matrix4& m) { m_WorldMatrix = m; }
    void SetWorldPosition(const Vector3& p) { m_WorldMatrix.SetTranslationPart(p); }

    // Kinds other than LISTENER_DESTROY are not kept by this base.
    void AddListener(int32_t kind, INodeListener* listener)
    {
        if (kind == LISTENER_DESTROY && listener != nullptr)
            m_DestroyListeners.AddTail(listener);
    }
    void RemoveListener(int32_t kind, INodeListener* listener)
    {
        if (kind == LISTENER_DESTROY && listener != nullptr &&
            (listener->m_Next != nullptr || listener->m_Prev != nullptr ||
             m_DestroyListeners.m_Head == listener))
            m_DestroyListeners.Remove(listener);
    }

    IWorld* m_World = nullptr; // the world the node is placed in, null when none

protected:
    Matrix4 m_WorldMatrix = Matrix4::IDENTITY;
    ListClassContainer m_DestroyListeners;
};

} // namespace Vesk
