/*
 * Implements timers that store a start time and are saved as elapsed time, since the clock may
 * read differently after a load. ResetConnectedTimers must run before timers are loaded, so that
 * Load has a set to register them in; SyncConnectedTimers must run after the clock is set, and it
 * rebases them and drops the set. Between the two, a loaded active timer's m_StartTime is an
 * elapsed time, not a start. The set holds plain pointers to timers owned elsewhere, so copying,
 * assigning and destroying a timer all have to keep it in step.
 */
#include "AI/foundation/AI_Timer.h"

#include <cstdint>
#include <functional>
#include <new>
#include <set>

#include "AI/foundation/AI_Alloc.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/MSpace.h"
#include "Core/SpaceAllocator.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{

// The small arena the set's nodes come from.
GlobalObjectWrapper<Arena<10240>, 3> g_TimerArena(GlobalObjectCategory{"AI"}, true);

// Set nodes from the arena; when the arena is full the nodes come from the engine heap, so the
// set grows with the number of loaded timers instead of running out.
template <class T> class TimerNodeAllocator
{
public:
    using value_type = T;

    TimerNodeAllocator() = default;
    template <class U> TimerNodeAllocator(const TimerNodeAllocator<U>&) {}

    // Tries the arena first and falls through to the global operator new, which throws when it
    // fails, so null is never returned.
    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        Arena<10240>* arena = g_TimerArena.Get();
        if (arena != nullptr && arena->GetSpace() != nullptr)
            if (void* block = mspace_malloc(arena->GetSpace(), bytes))
                return static_cast<T*>(block);
        VESK_MARK_ALLOCATION_SITE("TimerNodeAllocator::allocate");
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, size_t)
    {
        Arena<10240>* arena = g_TimerArena.Get();
        const uint8_t* address = reinterpret_cast<const uint8_t*>(p);
        // The address alone tells which heap owns the node. This holds only while the arena's
        // space stays inside its buffer, which is why ResetConnectedTimers limits its footprint.
        if (arena != nullptr && arena->GetSpace() != nullptr && address >= arena->GetBuffer() &&
            address < arena->GetBuffer() + arena->Size())
        {
            mspace_free(arena->GetSpace(), p);
            return;
        }
        ::operator delete(p);
    }
    // Allocators carry no state and deallocate decides by address, so any one of them can free
    // another's nodes.
    template <class U> bool operator==(const TimerNodeAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const TimerNodeAllocator<U>&) const { return false; }
};

using ConnectedTimerSet = std::set<Timer*, std::less<Timer*>, TimerNodeAllocator<Timer*>>;

// Null except between ResetConnectedTimers and SyncConnectedTimers. A timer is in the set exactly
// while its F_CONNECTED bit is on.
ConnectedTimerSet* s_ConnectedTimers = nullptr;

} // namespace

// The bidirectional mark is dropped because SyncConnectedTimers downcasts on it, and a plain Timer
// copied from a BidirectTimer must not be cast. A connected source makes the copy register under
// its own address.
Timer::Timer(const Timer& other)
    : m_StartTime(other.m_StartTime), m_State(other.m_State & ~uint32_t(F_BIDIRECT))
{
    if (IsConnected())
        Connect();
}

Timer& Timer::operator=(const Timer& other)
{
    if (this == &other)
        return *this;
    // Must come before m_State is overwritten: Disconnect acts on the connected bit, and losing
    // that bit first would leave a stale pointer in the set.
    Disconnect();
    m_StartTime = other.m_StartTime;
    // The mark describes the object assigned to, so it is kept from the target and not taken from
    // the source.
    m_State = (other.m_State & ~uint32_t(F_BIDIRECT)) | (m_State & F_BIDIRECT);
    if (IsConnected())
        Connect();
    return *this;
}

void Timer::Connect()
{
    VESK_ASSERT(s_ConnectedTimers != NULL);
    if (s_ConnectedTimers == nullptr)
    {
        // Without a set the bit is cleared, so that a copied state does not claim a membership
        // that does not exist.
        m_State &= ~uint32_t(F_CONNECTED);
        return;
    }
    VESK_ASSERT(s_ConnectedTimers->count(this) == 0);
    m_State |= F_CONNECTED;
    s_ConnectedTimers->insert(this);
}

// Leaves m_StartTime alone; only the membership and its bit go.
void Timer::Disconnect()
{
    if (!IsConnected())
        return;
    VESK_ASSERT(s_ConnectedTimers != NULL);
    if (s_ConnectedTimers != nullptr)
    {
        VESK_ASSERT(s_ConnectedTimers->count(this) == 1);
        s_ConnectedTimers->erase(this);
    }
    m_State &= ~uint32_t(F_CONNECTED);
}

void Timer::ResetConnectedTimers()
{
    if (s_ConnectedTimers == nullptr)
    {
        Arena<10240>* arena = g_TimerArena.Get();
        VESK_ASSERT(arena != nullptr && arena->GetSpace() != NULL);
        // The arena's space keeps to its buffer; further nodes come from the engine heap.
        if (arena != nullptr)
            mspace_set_footprint_limit(arena->GetSpace(), 0);
        s_ConnectedTimers = new_static<ConnectedTimerSet>();
        return;
    }
    // The bits go before the pointers, or a dropped timer would later try to leave a set it is no
    // longer in.
    for (Timer* timer : *s_ConnectedTimers)
        timer->m_State &= ~uint32_t(F_CONNECTED);
    s_ConnectedTimers->clear();
}

void Timer::SyncConnectedTimers()
{
    VESK_ASSERT(s_ConnectedTimers != NULL);
    if (s_ConnectedTimers == nullptr)
        return;
    // Read once, so all timers are rebased on the same instant.
    const float now = GetAITime();
    for (Timer* timer : *s_ConnectedTimers)
    {
        VESK_ASSERT((timer->m_State & F_CONNECTED) != FALSE);
        // With the clock at 100 and a stored elapsed time of 12.5, the start becomes 87.5 and
        // GetTime gives 12.5 again.
        if ((timer->m_State & F_ACTIVE) != 0)
            timer->m_StartTime = now - timer->m_StartTime;
        // Cleared directly, since Disconnect would erase from the set while the loop walks it.
        timer->m_State &= ~uint32_t(F_CONNECTED);
        // All three bits are needed: the mark makes the downcast valid, and the other two mean
        // that Load read a playback time, also as elapsed time.
        const uint32_t playing = F_BIDIRECT | F_ACTIVE | F_PLAYBACK;
        if ((timer->m_State & playing) == playing)
        {
            BidirectTimer* bidirect = static_cast<BidirectTimer*>(timer);
            bidirect->m_PlayBackTime = now - bidirect->m_PlayBackTime;
        }
        VESK_ASSERT((timer->m_State & F_CONNECTED) == FALSE);
    }
    delete_static(s_ConnectedTimers);
    s_ConnectedTimers = nullptr;
}

uint32_t Timer::NumConnectedTimers()
{
    return s_ConnectedTimers != nullptr ? uint32_t(s_ConnectedTimers->size()) : 0;
}

bool Timer::HasConnectedTimers()
{
    return s_ConnectedTimers != nullptr;
}

// While counting back, the value is that reached at the turn less the time since. Started at 10,
// turned at 16 and read at 18, it is 32 - 10 - 18 = 4. Nothing stops it at zero.
float BidirectTimer::GetValue() const
{
    if (IsPaused())
        return m_FrozenValue;
    if (IsPlayBack())
        return 2.0f * m_PlayBackTime - m_StartTime - GetAITime();
    return GetAITime() - m_StartTime;
}

void BidirectTimer::SetPlayBack(bool on)
{
    AssertNotConnected();
    if (on == IsPlayBack())
        return;
    // Taken before the flag changes, as GetValue picks its formula by that flag.
    const float value = GetValue();
    const float now = GetAITime();
    if (on)
    {
        // 2p - s - now == value at now, with p = now: s = now - value.
        m_StartTime = now - value;
        m_PlayBackTime = now;
        m_State |= F_PLAYBACK;
    }
    else
    {
        // Moves the start so that counting up resumes from the same value: 4 at time 18 gives a
        // start of 14, and 6 at time 20.
        m_StartTime = now - value;
        m_State &= ~uint32_t(F_PLAYBACK);
    }
}

void BidirectTimer::SetPaused(bool on)
{
    AssertNotConnected();
    if (on == IsPaused())
        return;
    const float now = GetAITime();
    if (on)
    {
        // Must precede setting F_PAUSED, after which GetValue would return the old frozen value.
        m_FrozenValue = GetValue();
        m_State |= F_PAUSED;
        return;
    }
    m_State &= ~uint32_t(F_PAUSED);
    if (IsPlayBack())
    {
        // Both times are moved to now, which makes the playback formula yield exactly the frozen
        // value at this moment.
        m_StartTime = now - m_FrozenValue;
        m_PlayBackTime = now;
    }
    else
        m_StartTime = now - m_FrozenValue;
}

} // namespace Vesk::kavrel::ai::utility

// --- Save forms -----------------------------------------------------------------------------

namespace Vesk::kavrel::ai::utility
{

bool Timer::Save(ISave* stream) const
{
    VESK_ASSERT(stream);
    VESK_ASSERT((m_State & F_CONNECTED) == 0);
    if (stream == nullptr)
        return false;
    // The low byte covers the active, playback and paused bits; the connected and bidirectional
    // bits lie above it and are not saved.
    if (!stream->WriteChar(uint8_t(m_State & 0xFF)))
        return false;
    if (IsActive() && !stream->WriteFloat(GetAITime() - m_StartTime))
        return false;
    return stream->WriteChar('t');
}

bool Timer::Load(ILoad* stream)
{
    VESK_ASSERT(stream);
    if (stream == nullptr)
        return false;
    // Leaves the set while the old state still says the timer is in it, so that Connect below can
    // insert it afresh.
    Disconnect();
    uint8_t state = 0;
    if (!stream->ReadChar(state))
        return false;
    // The bidirectional mark belongs to the object, not to the saved state.
    m_State = state | (m_State & F_BIDIRECT);
    if (IsActive())
    {
        float elapsed = 0.0f;
        if (!stream->ReadFloat(elapsed))
            return false;
        // Holds elapsed time for now, so GetTime is not meaningful until SyncConnectedTimers has
        // run.
        m_StartTime = elapsed;
        VESK_ASSERT((m_State & utility::Timer::F_CONNECTED) == FALSE);
        Connect();
    }
    uint8_t mark = 0;
    // A wrong mark means the stream is out of step. The timer has already been changed by then,
    // and is connected if active.
    return stream->ReadChar(mark) && mark == 't';
}

// The base record, with its own mark, comes first. Save and Load are not virtual, so they must be
// called on the actual type for the limit to be included.
bool LimitedTimer::Save(ISave* stream) const
{
    return Timer::Save(stream) && stream->WriteFloat(m_Limit) && stream->WriteChar('l');
}

bool LimitedTimer::Load(ILoad* stream)
{
    if (!Timer::Load(stream))
        return false;
    uint8_t mark = 0;
    return stream->ReadFloat(m_Limit) && stream->ReadChar(mark) && mark == 'l';
}

// Ends in the same letter as the base record, so a full record has that mark both before and after
// the parameter.
bool ParamTimer::Save(ISave* stream) const
{
    return Timer::Save(stream) && stream->WriteFloat(m_Param) && stream->WriteChar('t');
}

bool ParamTimer::Load(ILoad* stream)
{
    if (!Timer::Load(stream))
        return false;
    uint8_t mark = 0;
    return stream->ReadFloat(m_Param) && stream->ReadChar(mark) && mark == 't';
}

bool BidirectTimer::Save(ISave* stream) const
{
    if (!Timer::Save(stream))
        return false;
    if (IsActive())
    {
        if (IsPaused() && !stream->WriteFloat(m_FrozenValue))
            return false;
        // Stored as time since the turn, for the same reason as the start time.
        if (IsPlayBack() && !stream->WriteFloat(GetAITime() - m_PlayBackTime))
            return false;
    }
    return stream->WriteChar('b');
}

// The state byte just read by Timer::Load decides which fields follow, matching the choices made
// in Save. Fields absent from the stream keep their former values.
bool BidirectTimer::Load(ILoad* stream)
{
    if (!Timer::Load(stream))
        return false;
    if (IsActive())
    {
        if (IsPaused() && !stream->ReadFloat(m_FrozenValue))
            return false;
        if (IsPlayBack() && !stream->ReadFloat(m_PlayBackTime))
            return false;
    }
    uint8_t mark = 0;
    return stream->ReadChar(mark) && mark == 'b';
}

} // namespace Vesk::kavrel::ai::utility
