// The path's reference count: the last reference given up destroys the path.
#include "AI/actors/AI_UC_Path.h"

#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

IPath::~IPath()
{
    VESK_ASSERT_TEXT(m_nRefs.load(std::memory_order_relaxed) == 0, "m_nRefs == 0");
}

void IPath::Release(IPath* path)
{
    if (path == nullptr)
        return;
    const uint16_t before = path->m_nRefs.load(std::memory_order_acquire);
    VESK_ASSERT_TEXT(before != 0, "m_nRefs != 0");
    if (before == 0)
        return;
    if (path->m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        path->Destroy();
}

} // namespace Vesk::kavrel::ai
