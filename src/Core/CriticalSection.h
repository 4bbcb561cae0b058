// The engine's locks: a recursive critical section with its scope guard, and a spin lock on a
// 32-bit word for very short regions.
#pragma once

#include <cstdint>

#include "Platform/os/Os.h"

namespace Vesk
{

// Recursive for the owning thread; no time-out.
class CriticalSection
{
public:
    CriticalSection() { os::InitializeCriticalSection(&m_Section); }
    ~CriticalSection() { os::DeleteCriticalSection(&m_Section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { os::EnterCriticalSection(&m_Section); }
    bool TryEnter() { return os::TryEnterCriticalSection(&m_Section); }
    void Leave() { os::LeaveCriticalSection(&m_Section); }

    // Standard lockable names, so the section also works with std::lock_guard and friends.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

    os::CRITICAL_SECTION* Get() { return &m_Section; }

private:
    os::CRITICAL_SECTION m_Section;
};

// Enters the section for the lifetime of the guard.
class CriticalSectionGuard
{
public:
    explicit CriticalSectionGuard(CriticalSection* section) : m_Section(section) { m_Section->Enter(); }
    explicit CriticalSectionGuard(CriticalSection& section) : CriticalSectionGuard(&section) {}
    ~CriticalSectionGuard() { m_Section->Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection* m_Section;
};

// Spin lock on a word (0 = free): waits until it turns the word from 0 to 1, yielding the
// processor between attempts; the destructor gives the word back by decrementing it. Not
// recursive: a thread that takes it twice waits for itself.
class ScopedSpinLock
{
public:
    explicit ScopedSpinLock(volatile int32_t* word) : m_Word(word)
    {
        while (os::InterlockedCompareExchange(m_Word, 1, 0) != 0)
            os::Sleep(0);
    }
    ~ScopedSpinLock() { os::InterlockedDecrement(m_Word); }
    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

private:
    volatile int32_t* m_Word;
};

} // namespace Vesk
