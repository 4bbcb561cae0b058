// The operating-system layer: threads, events and waits, critical sections, interlocked
// operations, a lock-free stack, sleeping, clocks, message boxes, process exit and the user's
// documents folder. The calls keep the names and the behaviour the engine code was written
// against (a wait on an auto-reset event consumes it, a wait for any of several objects
// reports the lowest signalled index, critical sections are recursive), built on the
// standard library and POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace Vesk::os
{

// ---------------------------------------------------------------------------------------------
// Waitable objects: events and threads. A HANDLE is an opaque reference to one of them; it stays
// valid until CloseHandle. A null HANDLE is "no object".
struct WaitObject;
using HANDLE = WaitObject*;

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

// An unnamed event. A manual-reset event stays signalled until ResetEvent; an auto-reset event
// is reset by the one wait that it releases.
HANDLE CreateEvent(bool manualReset, bool initialState);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);

// Waits up to timeoutMs (INFINITE = no time-out; 0 = poll). Returns WAIT_OBJECT_0 when the object
// was signalled (consuming an auto-reset event), WAIT_TIMEOUT, or WAIT_FAILED for a null handle.
uint32_t WaitForSingleObject(HANDLE object, uint32_t timeoutMs);
// Wait for any (waitAll false): returns WAIT_OBJECT_0 + the lowest index that is signalled; only
// that object is consumed. Wait for all: returns WAIT_OBJECT_0 once every object is signalled at
// the same time, consuming every auto-reset event among them together.
uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* objects, bool waitAll, uint32_t timeoutMs);

// Releases the handle. A thread that still runs goes on running; its object is freed when it ends.
bool CloseHandle(HANDLE object);

// ---------------------------------------------------------------------------------------------
// Threads. The procedure's result becomes the exit code; the thread object is signalled when the
// procedure has returned (WaitForSingleObject on it joins the thread).
using ThreadProc = uint32_t (*)(void* argument);

// Starts a thread at once with the default stack size (suspended: it waits for ResumeThread).
// Returns null when the system cannot create it.
HANDLE CreateThread(ThreadProc proc, void* argument, bool suspended = false);
// Lets a suspended thread run; returns false for a thread that is not suspended.
bool ResumeThread(HANDLE thread);
// The exit code of an ended thread; false while it still runs.
bool GetExitCodeThread(HANDLE thread, uint32_t* code);

// The project's own 32-bit identifier of the calling thread: assigned on first use, never 0 and
// never 0xFFFFFFFF (the "no thread" value).
uint32_t GetCurrentThreadId();
// Names the calling thread for debuggers and system tools (cut to 15 characters).
void SetCurrentThreadName(const char* name);

// Gives up the rest of the time slice for 0 ms, else sleeps at least the given milliseconds.
void Sleep(uint32_t milliseconds);

// ---------------------------------------------------------------------------------------------
// Critical sections: recursive for the owning thread, no time-out.
struct CRITICAL_SECTION
{
    std::recursive_mutex mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
bool TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// ---------------------------------------------------------------------------------------------
// Interlocked operations on 32- and 64-bit words: sequentially consistent (full barrier).
// Increment and decrement return the new value; exchange and compare-exchange return the old one.
inline int32_t InterlockedIncrement(volatile int32_t* p)
{
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline int32_t InterlockedDecrement(volatile int32_t* p)
{
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline int32_t InterlockedExchange(volatile int32_t* p, int32_t value)
{
    return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
inline int32_t InterlockedExchangeAdd(volatile int32_t* p, int32_t value)
{
    return __atomic_fetch_add(p, value, __ATOMIC_SEQ_CST);
}
inline int32_t InterlockedCompareExchange(volatile int32_t* p, int32_t exchange, int32_t comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline int64_t InterlockedIncrement64(volatile int64_t* p)
{
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline int64_t InterlockedDecrement64(volatile int64_t* p)
{
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline int64_t InterlockedExchange64(volatile int64_t* p, int64_t value)
{
    return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
inline int64_t InterlockedCompareExchange64(volatile int64_t* p, int64_t exchange, int64_t comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
template <class T> inline T* InterlockedExchangePointer(T* volatile* p, T* value)
{
    return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
template <class T> inline T* InterlockedCompareExchangePointer(T* volatile* p, T* exchange, T* comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
// Atomic read of a word that other threads change with the operations above.
inline int32_t InterlockedRead(const volatile int32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}
inline int64_t InterlockedRead64(const volatile int64_t* p)
{
    return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}

// Lock-free stack of caller-owned entries (last pushed, first popped). Any thread may push; an
// entry must stay alive until it has been popped or flushed. The head carries a change count so
// that a pop racing with a pop and a push of the same entry cannot corrupt the list.
struct SLIST_ENTRY
{
    SLIST_ENTRY* Next;
};
struct SLIST_HEADER
{
    volatile uint64_t Value; // entry address in the low 48 bits, change count in the high 16
};
void InitializeSListHead(SLIST_HEADER* head);
// Both return the previous first entry (null when the stack was empty).
SLIST_ENTRY* InterlockedPushEntrySList(SLIST_HEADER* head, SLIST_ENTRY* entry);
SLIST_ENTRY* InterlockedPopEntrySList(SLIST_HEADER* head);
// Takes the whole stack at once and returns its first entry (linked through Next).
SLIST_ENTRY* InterlockedFlushSList(SLIST_HEADER* head);
uint32_t QueryDepthSList(SLIST_HEADER* head);

// ---------------------------------------------------------------------------------------------
// Clocks. The high-resolution counter counts nanoseconds of a monotonic clock; its frequency
// is therefore 1,000,000,000 per second. Both calls succeed on Linux.
bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);
// Milliseconds of the monotonic clock, wrapping at 2^32; callers use differences only.
uint32_t timeGetTime();
uint32_t GetTickCount();

// ---------------------------------------------------------------------------------------------
// Message boxes. Style flags and results keep the conventional values.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// True when the layer runs without a desktop: VESK_HEADLESS=1 is set, or no display is named.
bool IsHeadless();

// Shows the text with the caption and returns the button chosen. Headless, the box is one line on
// standard error ("<caption> <text>") and the answer is the first button (IDOK, or IDYES for a
// Yes/No box) unless a test has installed a hook. The owner window is not used.
int MessageBoxA(void* owner, const char* text, const char* caption, uint32_t style);
// A test's stand-in for the user: receives every message box and returns its answer. Returns the
// hook it replaces; null restores the normal behaviour.
using MessageBoxHook = int (*)(const char* text, const char* caption, uint32_t style);
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// The default beep (0xFFFFFFFF). Silent when headless.
bool MessageBeep(uint32_t type);

// ---------------------------------------------------------------------------------------------
// Process.
// Ends the process with the exit code after the exit-time handlers have run (Linux reports -1
// as 255).
[[noreturn]] void ExitProcess(int code);

// The user's documents folder: VESK_USER_DIR when set, else $XDG_DATA_HOME, else
// $HOME/.local/share. With create, missing folders are made. False when no folder is known or
// it cannot be made (without create: when it does not exist yet); the caller then falls back to
// the program folder. A known folder's name is left in folder even when false is returned.
bool GetUserDocumentsFolder(std::string& folder, bool create);

// The folder of the program's own file (read from /proc/self/exe), without a trailing separator
// ("/" for a program at the root). False, with the folder empty, when it cannot be read.
bool GetApplicationDirectory(std::string& folder);

} // namespace Vesk::os
