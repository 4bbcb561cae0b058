/*
 * Holds the life cycle common to both kinds of pool: creation, resizing, returning bubbles and
 * teardown. The device work goes through the virtual RestoreDeviceObjects of the concrete pool,
 * and the list work through the PoolAllocator helpers. A static pool starts as one free bubble
 * that later requests cut up, whereas a dynamic pool has handles on the full list only.
 */
#include "RenderSystem/PoolAllocator.h"

#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VertexPool.h"

namespace Vesk
{

namespace
{
IDirect3DDevice9* ServerDevice()
{
    VESK_ASSERT(g_pRenderSg);
    return g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
}
} // namespace

template <class Bubble> bool BubblePool<Bubble>::Initialize()
{
    if (m_Size == 0)
        return false;
    if (!RestoreDeviceObjects(ServerDevice()))
        return false;
    VESK_ASSERT_TEXT(m_FullBubbles.m_Head == nullptr, "m_FullBubbles.GetHead() == NULL");
    VESK_ASSERT_TEXT(m_FreeBubbles.m_Head == nullptr, "m_FreeBubbles.GetHead() == NULL");
    if (m_rType == RESOURCE_TYPE_STATIC)
    {
        // The lists must be empty here, because this bubble claims the whole buffer from 0 to
        // m_Size.
        auto* all = new Bubble(static_cast<typename Bubble::PoolType*>(this));
        all->m_nSize = m_Size;
        m_FreeBubbles.AddTail(all);
    }
    return true;
}

template <class Bubble> bool BubblePool<Bubble>::Resize(uint32_t size)
{
    VESK_ASSERT(m_rType != RESOURCE_TYPE_STATIC);
    m_Size = size;
    const bool ok = RestoreDeviceObjects(ServerDevice());
    // Runs even when the buffer could not be made, so the old generation number no longer vouches
    // for earlier data.
    m_Ring.StartNewGeneration();
    return ok;
}

template <class Bubble> uint32_t BubblePool<Bubble>::GetFreeSize() const
{
    uint32_t total = 0;
    for (const ListClass* node = m_FreeBubbles.m_Head; node != nullptr; node = node->m_Next)
        total += static_cast<const Bubble*>(node)->m_nSize;
    return total;
}

template <class Bubble> void BubblePool<Bubble>::GiveBackBubble(Bubble* bubble)
{
    if (m_rType == RESOURCE_TYPE_STATIC)
        PoolAllocator::GiveBack(m_FreeBubbles, m_FullBubbles, bubble);
    else
    {
        m_FullBubbles.Remove(bubble);
        delete bubble;
    }
}

template <class Bubble> Bubble* BubblePool<Bubble>::NewHandle()
{
    auto* bubble = new Bubble(static_cast<typename Bubble::PoolType*>(this));
    m_FullBubbles.AddTail(bubble);
    return bubble;
}

template <class Bubble> void BubblePool<Bubble>::DestroyBubbles(const char* kind)
{
    const uint32_t held = PoolAllocator::DetachBubbles<Bubble>(m_FullBubbles, true);
    PoolAllocator::DetachBubbles<Bubble>(m_FreeBubbles, false);
    if (held != 0)
        LogPrintf("WARNING: %s pool deleted while %u bubbles are still in use", kind, held);
}

// The member bodies are visible only here, so a further bubble type needs its own instantiation
// line to link.
template class BubblePool<IndexBubble>;
template class BubblePool<VertexBubble>;

} // namespace Vesk
