// The load buffer.
#include "Core/LoadBuffer.h"

#include <new>

#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

// Hands out blocks from a memory space laid over one heap buffer, with one lock guarding both
// static pointers. Initialize has to come before Alloc, and Dispose ends space and buffer
// together, after which Initialize can run again.
mspace LoadBuffer::s_BufferSpace = nullptr;
uint8_t* LoadBuffer::s_Buffer = nullptr;

namespace
{

// Made on first use and never destroyed, so that loads during exit-time destruction still lock.
CriticalSection& LoadBufferLock()
{
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* lock = new (storage) CriticalSection;
    return *lock;
}

} // namespace

void LoadBuffer::Initialize(uint32_t size)
{
    CriticalSectionGuard guard(LoadBufferLock());
    VESK_ASSERT(s_BufferSpace == NULL);
    // LogError can return when exitOnError is 0, so this test still keeps a second call from
    // overwriting the live pointers.
    if (s_BufferSpace != nullptr)
        return;
    VESK_MARK_ALLOCATION_SITE("Initialize");
    s_Buffer = new uint8_t[size != 0 ? size : 1];
    s_BufferSpace = create_mspace_with_base(s_Buffer, size, 1);
}

void LoadBuffer::Dispose()
{
    CriticalSectionGuard guard(LoadBufferLock());
    VESK_ASSERT(s_BufferSpace != NULL);
    // The space goes first, because its bookkeeping lies inside the buffer deleted below.
    if (s_BufferSpace != nullptr)
        destroy_mspace(s_BufferSpace);
    // Tested apart from the space: create_mspace_with_base returns null for a capacity too small
    // for its bookkeeping, such as 0, leaving a buffer alone.
    if (s_Buffer != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("Dispose");
        delete[] s_Buffer;
    }
    s_BufferSpace = nullptr;
    s_Buffer = nullptr;
}

void* LoadBuffer::Alloc(size_t size)
{
    CriticalSectionGuard guard(LoadBufferLock());
    VESK_ASSERT(s_BufferSpace != NULL);
    return mspace_malloc(s_BufferSpace, size);
}

void LoadBuffer::Free(void* block)
{
    if (block == nullptr)
        return;
    CriticalSectionGuard guard(LoadBufferLock());
    VESK_ASSERT(s_BufferSpace != NULL);
    mspace_free(s_BufferSpace, block);
}

bool LoadBuffer::IsInitialized()
{
    CriticalSectionGuard guard(LoadBufferLock());
    return s_BufferSpace != nullptr;
}

} // namespace Vesk
