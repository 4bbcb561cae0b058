// The dynamics library's memory: its objects come from the engine's allocation operators, and
// the working memory of its steps from the global object "Physics", which counts every block.
#include "Physics/PhysicsInternal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"

namespace Vesk::physics
{

namespace
{

std::atomic<int64_t> s_Blocks{0};
std::atomic<int64_t> s_Bytes{0};
std::atomic<int64_t> s_Allocations{0};
std::atomic<int64_t> s_LibraryAllocations{0};
SolverMemory* s_Instance = nullptr;
std::mutex s_InitLock;
bool s_LibraryOpen = false;
thread_local bool t_ThreadPrepared = false;

void* LibraryAlloc(dsizeint size)
{
    s_LibraryAllocations.fetch_add(1, std::memory_order_relaxed);
    VESK_MARK_ALLOCATION_SITE("ODE");
    return ::operator new(size);
}

void* LibraryRealloc(void* block, dsizeint oldSize, dsizeint newSize)
{
    s_LibraryAllocations.fetch_add(1, std::memory_order_relaxed);
    VESK_MARK_ALLOCATION_SITE("ODE");
    void* moved = ::operator new(newSize);
    if (block != nullptr)
    {
        std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
        VESK_MARK_ALLOCATION_SITE("ODE");
        ::operator delete(block);
    }
    return moved;
}

void LibraryFree(void* block, dsizeint)
{
    if (block == nullptr)
        return;
    VESK_MARK_ALLOCATION_SITE("ODE");
    ::operator delete(block);
}

void* StepAlloc(dsizeint size)
{
    s_Blocks.fetch_add(1, std::memory_order_relaxed);
    s_Bytes.fetch_add(int64_t(size), std::memory_order_relaxed);
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    VESK_MARK_ALLOCATION_SITE("SolverMemory");
    return ::operator new(size);
}

// The block stays where it is; only its counted size shrinks.
void* StepShrink(void* block, dsizeint currentSize, dsizeint smallerSize)
{
    s_Bytes.fetch_sub(int64_t(currentSize - smallerSize), std::memory_order_relaxed);
    return block;
}

void StepFree(void* block, dsizeint size)
{
    if (block == nullptr)
        return;
    s_Blocks.fetch_sub(1, std::memory_order_relaxed);
    s_Bytes.fetch_sub(int64_t(size), std::memory_order_relaxed);
    VESK_MARK_ALLOCATION_SITE("SolverMemory");
    ::operator delete(block);
}

void FormatMessage(char* buffer, size_t size, const char* msg, va_list ap)
{
    std::vsnprintf(buffer, size, msg != nullptr ? msg : "", ap);
}

// The library's notes are warnings; its errors and broken invariants are the engine's errors.
void OnLibraryMessage(int errnum, const char* msg, va_list ap)
{
    char text[512];
    FormatMessage(text, sizeof(text), msg, ap);
    LogWarning("WARNING: ODE message %d: %s", errnum, text);
}

[[noreturn]] void OnLibraryError(int errnum, const char* msg, va_list ap)
{
    char text[512];
    FormatMessage(text, sizeof(text), msg, ap);
    LogError("ODE error %d: %s", errnum, text);
    std::abort();
}

void OnLibraryErrorHandler(int errnum, const char* msg, va_list ap)
{
    OnLibraryError(errnum, msg, ap);
}

GlobalObjectWrapper<SolverMemory, 3> g_SolverMemory(GlobalObjectCategory{"Physics"});

} // namespace

void OpenLibrary()
{
    std::lock_guard<std::mutex> lock(s_InitLock);
    if (s_LibraryOpen)
        return;
    dSetAllocHandler(LibraryAlloc);
    dSetReallocHandler(LibraryRealloc);
    dSetFreeHandler(LibraryFree);
    dSetMessageHandler(OnLibraryMessage);
    dSetErrorHandler(OnLibraryErrorHandler);
    dSetDebugHandler(OnLibraryErrorHandler);
    dInitODE2(0);
    s_LibraryOpen = true;
    t_ThreadPrepared = false;
}

void CloseLibrary()
{
    std::lock_guard<std::mutex> lock(s_InitLock);
    if (!s_LibraryOpen)
        return;
    dCloseODE();
    s_LibraryOpen = false;
    t_ThreadPrepared = false;
}

SolverMemory::SolverMemory()
{
    VESK_ASSERT(s_Instance == NULL);
    s_Instance = this;
    OpenLibrary();
    PrepareThread();
}

SolverMemory::~SolverMemory()
{
    // Every world gave its working memory back when it was destroyed.
    VESK_ASSERT_TEXT(s_Blocks.load() == 0, "Empty()");
    CloseLibrary();
    s_Instance = nullptr;
}

SolverMemory* SolverMemory::Get()
{
    return s_Instance;
}

int64_t SolverMemory::GetNumBlocks() const
{
    return s_Blocks.load();
}

int64_t SolverMemory::GetNumBytes() const
{
    return s_Bytes.load();
}

int64_t SolverMemory::GetNumAllocations() const
{
    return s_Allocations.load();
}

int64_t SolverMemory::GetNumLibraryAllocations()
{
    return s_LibraryAllocations.load();
}

void SolverMemory::PrepareThread()
{
    if (t_ThreadPrepared)
        return;
    OpenLibrary();
    dAllocateODEDataForThread(dAllocateMaskAll);
    t_ThreadPrepared = true;
}

void SolverMemory::Attach(dxWorld* world)
{
    const dWorldStepMemoryFunctionsInfo functions = {sizeof(dWorldStepMemoryFunctionsInfo), StepAlloc,
                                                     StepShrink, StepFree};
    dWorldSetStepMemoryManager(world, &functions);
    // The working memory only grows, with a quarter in reserve, so a steady world keeps it.
    const dWorldStepReserveInfo reserve = {sizeof(dWorldStepReserveInfo), 1.25f, 128u * 1024u};
    dWorldSetStepMemoryReservationPolicy(world, &reserve);
}

} // namespace Vesk::physics
