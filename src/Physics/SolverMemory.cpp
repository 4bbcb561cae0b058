// The dynamics library's memory: its objects come from the engine's allocation operators, and
// the working memory of its steps from the global object "Physics", which counts every block.
#include "Physics/PhysicsInternal.h"

#include <atomic>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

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

// The guarded library call running on this thread: where a failed check of the library returns
// to, and the world whose working memory its blocks belong to.
thread_local std::jmp_buf* t_Guard = nullptr;
thread_local World* t_GuardWorld = nullptr;
// The working-memory blocks taken inside guarded calls, by world, so that the blocks of a call
// that a check stopped can be given back.
std::mutex s_GuardedLock;
std::unordered_map<void*, std::pair<World*, dsizeint>> s_GuardedBlocks;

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
    void* block = ::operator new(size);
    if (t_GuardWorld != nullptr)
    {
        std::lock_guard<std::mutex> lock(s_GuardedLock);
        s_GuardedBlocks[block] = {t_GuardWorld, size};
    }
    return block;
}

// The block stays where it is; only its counted size shrinks.
void* StepShrink(void* block, dsizeint currentSize, dsizeint smallerSize)
{
    s_Bytes.fetch_sub(int64_t(currentSize - smallerSize), std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(s_GuardedLock);
    if (auto found = s_GuardedBlocks.find(block); found != s_GuardedBlocks.end())
        found->second.second = smallerSize;
    return block;
}

void StepFree(void* block, dsizeint size)
{
    if (block == nullptr)
        return;
    s_Blocks.fetch_sub(1, std::memory_order_relaxed);
    s_Bytes.fetch_sub(int64_t(size), std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(s_GuardedLock);
        s_GuardedBlocks.erase(block);
    }
    VESK_MARK_ALLOCATION_SITE("SolverMemory");
    ::operator delete(block);
}

void FormatMessage(char* buffer, size_t size, const char* msg, va_list ap)
{
    std::vsnprintf(buffer, size, msg != nullptr ? msg : "", ap);
}

// The library's notes, errors and broken checks all go to the log: none of them ends the
// process. The library ends it itself when an error or check handler returns, so inside a
// guarded call the handler leaves the call instead; outside one there is nowhere to go.
void OnLibraryMessage(int errnum, const char* msg, va_list ap)
{
    char text[512];
    FormatMessage(text, sizeof(text), msg, ap);
    LogWarning("WARNING: ODE message %d: %s", errnum, text);
}

void OnLibraryErrorHandler(int errnum, const char* msg, va_list ap)
{
    char text[512];
    FormatMessage(text, sizeof(text), msg, ap);
    LogWarning("WARNING: ODE error %d: %s", errnum, text);
    if (std::jmp_buf* guard = t_Guard)
    {
        t_Guard = nullptr;
        std::longjmp(*guard, 1);
    }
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

bool GuardLibraryCall(World& world, void (*call)(void* context), void* context)
{
    SolverMemory::PrepareThread();
    std::jmp_buf guard;
    std::jmp_buf* const outer = t_Guard;
    World* const outerWorld = t_GuardWorld;
    if (setjmp(guard) != 0)
    {
        t_Guard = outer;
        t_GuardWorld = outerWorld;
        LogWarning("WARNING: Physics: a check of the dynamics library stopped the step; the world goes on "
                   "from where that step began");
        world.RecoverFromLibraryCheck();
        // The blocks the stopped call held and the library no longer knows go back.
        std::vector<std::pair<void*, dsizeint>> lost;
        {
            std::lock_guard<std::mutex> lock(s_GuardedLock);
            for (auto it = s_GuardedBlocks.begin(); it != s_GuardedBlocks.end();)
            {
                if (it->second.first == &world)
                {
                    lost.emplace_back(it->first, it->second.second);
                    it = s_GuardedBlocks.erase(it);
                }
                else
                {
                    ++it;
                }
            }
        }
        for (const auto& [block, size] : lost)
            StepFree(block, size);
        return false;
    }
    t_Guard = &guard;
    t_GuardWorld = &world;
    call(context);
    t_Guard = outer;
    t_GuardWorld = outerWorld;
    return true;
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
