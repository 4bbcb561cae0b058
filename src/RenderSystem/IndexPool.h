// One device index buffer of 16-bit indices handed out in ranges (bubbles): static pools in
// managed memory with best fit, or one dynamic ring in default-pool memory.
#pragma once

#include "RenderSystem/PoolAllocator.h"

namespace Vesk
{

class IndexPool;

class IndexBubble : public PooledBubble<IndexPool, IndexBubble>
{
public:
    using PooledBubble::PooledBubble;

    // Null once the pool was deleted while the bubble was still held.
    IndexPool* GetIndexPool() const { return m_Pool; }
    uint32_t GetBubbleSize() const { return m_nSize; }
    // First index in the pool's buffer (set by each lock of a dynamic bubble).
    uint32_t GetStart() const { return m_nStart; }
    // Sizes a dynamic bubble before its lock.
    void SetBubbleSize(uint32_t nSize);
};

class IndexPool : public BubblePool<IndexBubble>
{
public:
    static constexpr uint32_t kTypeTag = MakeTypeTag('I', 'P', 'O', 'L');

    // size in indices
    IndexPool(uint32_t type, uint32_t size, uint32_t id) : BubblePool(type, size, id) {}
    ~IndexPool() override;

    IndexBubble* NewBubble(uint32_t count);
    void ReleaseBubble(IndexBubble* ib);
    // Pointer to the bubble's first index, or null (the bubble then stays unlocked).
    uint16_t* LockBubble(IndexBubble* bubble, bool readOnly);
    void UnlockBubble(IndexBubble* bubble);

    uint32_t ReleaseDeviceObjects() override;
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override;
    uint32_t GetTypeTag() override { return kTypeTag; }

    IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_lpIndexBuffer; }

    IDirect3DIndexBuffer9* m_lpIndexBuffer = nullptr;
};

} // namespace Vesk
