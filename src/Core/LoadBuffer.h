// The process-wide scratch heap for file loading: one space over a buffer made at start-up. It
// has no range check: when the buffer is used up, the space grows with system segments. Every
// call is serialised on the load buffer's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/SpaceAllocator.h"

namespace Vesk
{

class LoadBuffer
{
public:
    static constexpr uint32_t kDefaultSize = 8388608;

    static void Initialize(uint32_t size);
    static void Dispose();
    static void* Alloc(size_t size);
    // A null block does nothing, also before Initialize.
    static void Free(void* block);
    static bool IsInitialized();

private:
    static mspace s_BufferSpace;
    static uint8_t* s_Buffer;
};

} // namespace Vesk
