#include "TerrainWorld/TWorldTraceCollision.h"

namespace Vesk
{

TWorldTraceCollision::TWorldTraceCollision()
{
    for (int32_t i = 0; i < MAX_TRACE_REQUESTS; ++i)
        m_FreeRequests[i] = &m_Requests[i];
    m_NumFreeRequests = MAX_TRACE_REQUESTS;
}

TWorldTraceCollision::~TWorldTraceCollision() = default;

TraceRequest* TWorldTraceCollision::AllocRequest()
{
    CriticalSectionGuard guard(m_RequestLock);
    return m_NumFreeRequests > 0 ? m_FreeRequests[--m_NumFreeRequests] : nullptr;
}

void TWorldTraceCollision::FreeRequest(TraceRequest* request)
{
    CriticalSectionGuard guard(m_RequestLock);
    if (request != nullptr && m_NumFreeRequests < MAX_TRACE_REQUESTS)
        m_FreeRequests[m_NumFreeRequests++] = request;
}

// Queued traces are refused until the ray traces exist, so the list stays empty; what is in it is
// answered as a miss.
int32_t TWorldTraceCollision::ProcessRequests()
{
    TraceRequest* request = m_PendingRequests.exchange(nullptr);
    int32_t served = 0;
    while (request != nullptr)
    {
        TraceRequest* next = request->Next;
        request->Hit = 0;
        request->Done.store(1, std::memory_order_release);
        request = next;
        ++served;
    }
    return served;
}

} // namespace Vesk
