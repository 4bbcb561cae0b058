// The lock policy that classes mix in as a base: ThreadModel<0, x> is single-threaded and holds
// no lock; every other model gives the object one recursive critical section of its own. The
// second argument tells apart families of the same model and does not change the lock.
#pragma once

#include "Core/CriticalSection.h"

namespace Vesk
{

template <int Model, int Options = 0> class ThreadModel
{
public:
    static constexpr bool kLocked = true;

    void Enter() const { m_Lock.Enter(); }
    void Leave() const { m_Lock.Leave(); }
    CriticalSection& GetLock() const { return m_Lock; }

    // Holds the object's lock for its lifetime.
    class ScopedLock
    {
    public:
        explicit ScopedLock(const ThreadModel* model) : m_Model(model) { m_Model->Enter(); }
        ~ScopedLock() { m_Model->Leave(); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        const ThreadModel* m_Model;
    };

private:
    mutable CriticalSection m_Lock;
};

template <int Options> class ThreadModel<0, Options>
{
public:
    static constexpr bool kLocked = false;

    void Enter() const {}
    void Leave() const {}

    class ScopedLock
    {
    public:
        explicit ScopedLock(const ThreadModel*) {}
    };
};

} // namespace Vesk
