// Vertex memory in pools: large device vertex buffers cut into bubbles that start on a whole
// vertex. Static pools (managed memory) allocate by best fit; the dynamic pool (default memory)
// is a ring refilled every frame.
#pragma once

#include "RenderSystem/PoolAllocator.h"

namespace Vesk
{

class VertexPool;

class VertexBubble : public PooledBubble<VertexPool, VertexBubble>
{
public:
    using PooledBubble::PooledBubble;

    // Null once the pool was deleted while the bubble was still held.
    VertexPool* GetVertexPool() const { return m_Pool; }
    uint32_t GetMaxNumVerts() const { return m_NumVerts; }
    uint32_t GetVertexSize() const { return m_VertexSize; }
    uint32_t GetFirstVertex() const { return m_FirstVertex; }
    uint32_t GetRealStart() const { return m_RealStart; }
    // Sizes a dynamic bubble before its lock.
    void SetVertices(uint32_t vertexSize, uint32_t numVerts);

    uint32_t m_RealStart = 0;   // first byte of vertex data: the start rounded up to a whole vertex
    uint32_t m_FirstVertex = 0; // m_RealStart / vertex size (dynamic: set by each lock)
    uint32_t m_NumVerts = 0;
    uint32_t m_VertexSize = 0;
};

class VertexPool : public BubblePool<VertexBubble>
{
public:
    static constexpr uint32_t kTypeTag = MakeTypeTag('V', 'P', 'O', 'L');

    // size in bytes
    VertexPool(uint32_t type, uint32_t size, uint32_t id) : BubblePool(type, size, id) {}
    ~VertexPool() override;

    VertexBubble* NewBubble(uint32_t vertexSize, uint32_t numVerts);
    void ReleaseBubble(VertexBubble* vb);
    // Pointer to the bubble's first vertex, or null (the bubble then stays unlocked).
    void* LockBubble(VertexBubble* bubble, bool readOnly);
    HRESULT UnlockBubble(VertexBubble* bubble);

    uint32_t ReleaseDeviceObjects() override;
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override;
    uint32_t GetTypeTag() override { return kTypeTag; }

    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_lpVertexBuffer; }

    IDirect3DVertexBuffer9* m_lpVertexBuffer = nullptr;
};

} // namespace Vesk
