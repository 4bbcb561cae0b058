// The cache entry of a sound, and the effect descriptor's own storage.
#include "Audio/AudioServer.h"
#include "Client/app/SoundManager.h"
#include "Core/CriticalSection.h"
#include "Core/Memory.h"

#include <new>

namespace Vesk
{

namespace
{

// The pool's slots and which are taken; the sound manager makes and releases entries on the main
// thread and on its sound thread, so the pool takes a lock.
struct SoundPool
{
    // Raw bytes, aligned for the class: building the pool runs no BaseSound constructor. operator
    // new hands out a slot's address and the new-expression constructs the entry there.
    alignas(BaseSound) unsigned char slots[BaseSound::kPoolSize][sizeof(BaseSound)];
    bool used[BaseSound::kPoolSize] = {};
    int32_t numUsed = 0;
    int32_t next = 0;
    CriticalSection lock;
};

SoundPool& Pool()
{
    // Built at the first call, so an entry allocated while other static objects are being set up
    // still finds a pool.
    static SoundPool pool;
    return pool;
}

} // namespace

void* BaseSound::operator new(size_t size, const std::nothrow_t&) noexcept
{
    // A larger derived class would inherit this operator and overrun a slot, so other sizes go to
    // the heap, as do requests that find the pool full.
    if (size == sizeof(BaseSound))
    {
        SoundPool& pool = Pool();
        CriticalSectionGuard guard(pool.lock);
        // The search starts at the slot after the last one given out and wraps round: with next at
        // kPoolSize - 1, the second slot tried is 0.
        for (int32_t n = 0; n < kPoolSize && pool.numUsed < kPoolSize; ++n)
        {
            const int32_t i = (pool.next + n) % kPoolSize;
            if (!pool.used[i])
            {
                pool.used[i] = true;
                ++pool.numUsed;
                pool.next = (i + 1) % kPoolSize;
                return pool.slots[i];
            }
        }
    }
    return ::operator new(size, std::nothrow);
}

void* BaseSound::operator new(size_t size)
{
    void* p = operator new(size, std::nothrow);
    // The last attempt uses the throwing form, so a plain new ends in std::bad_alloc, not in null.
    return p != nullptr ? p : ::operator new(size);
}

void BaseSound::operator delete(void* pointer) noexcept
{
    if (pointer == nullptr)
        return;
    // The address alone tells which allocator a block came from; a slot must not reach the global
    // delete.
    if (IsPooled(pointer))
    {
        SoundPool& pool = Pool();
        CriticalSectionGuard guard(pool.lock);
        const auto i = (static_cast<unsigned char*>(pointer) - pool.slots[0]) / sizeof(BaseSound);
        pool.used[i] = false;
        --pool.numUsed;
        return;
    }
    ::operator delete(pointer);
}

bool BaseSound::IsPooled(const void* pointer)
{
    SoundPool& pool = Pool();
    const auto* p = static_cast<const unsigned char*>(pointer);
    return p >= pool.slots[0] && p < pool.slots[0] + sizeof(pool.slots);
}

int32_t BaseSound::GetNumPooled()
{
    return Pool().numUsed;
}

BaseSound::BaseSound(IAudioServer* server) : m_Server(server)
{
    // A server that cannot make a sound leaves the entry empty; the cache refuses it.
    if (server != nullptr)
        m_pSound = server->New_Sound();
}

BaseSound::~BaseSound()
{
    // The sound goes back to the server that made it, so the server must outlive the entry.
    if (m_pSound != nullptr && m_Server != nullptr)
        m_Server->Delete_Sound(m_pSound);
    m_pSound = nullptr;
}

SM_SoundEffectDesc::~SM_SoundEffectDesc()
{
    if (AudioNames != nullptr)
        VESK_DELETE_ARRAY("Vesk::SM_SoundEffectDesc::~SM_SoundEffectDesc", AudioNames);
    AudioNames = nullptr;
}

void SM_SoundEffectDesc::SetAudioFiles(const char* const* names, int32_t count)
{
    // The old names are freed before the new ones are read, so names must not point into this
    // descriptor's own strings.
    if (AudioNames != nullptr)
        VESK_DELETE_ARRAY("Vesk::SM_SoundEffectDesc::SetAudioFiles", AudioNames);
    AudioNames = nullptr;
    AudioName = "";
    NumAudioFiles = 0;
    if (names == nullptr || count <= 0)
        return;
    // A single name is kept in AudioName without an array; GetAudioName picks the storage by the
    // same count of 1.
    if (count == 1)
    {
        AudioName = names[0] != nullptr ? names[0] : "";
        NumAudioFiles = 1;
        return;
    }
    VESK_MARK_ALLOCATION_SITE("Vesk::SM_SoundEffectDesc::SetAudioFiles");
    AudioNames = new (std::nothrow) BufString<32, 0>[size_t(count)];
    if (AudioNames == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        AudioNames[i] = names[i] != nullptr ? names[i] : "";
    // Set last: when the array cannot be allocated the count stays 0 and GetAudioName returns null
    // for every index.
    NumAudioFiles = count;
}

const char* SM_SoundEffectDesc::GetAudioName(int32_t i) const
{
    if (i < 0 || i >= NumAudioFiles)
        return nullptr;
    return NumAudioFiles == 1 ? AudioName.Get() : AudioNames[i].Get();
}

void SM_SoundEffectDesc::Finish()
{
    MaxDistanceSq = MaxDistance * MaxDistance;
    Range = MaxDistance - MinDistance;
    // Keeps Range positive: distances of 20 and 5 give -15, which becomes 0.01.
    if (!(Range >= 0.01f)) // also for distances that are not numbers
        Range = 0.01f;
    History = SoundPlayHistory{};
}

int32_t S_GetHistoryNumPlayed(int32_t mask, int32_t num)
{
    // The mask has 32 bits, and shifting a 32-bit value by 32 or more is undefined.
    if (num > 32)
        num = 32;
    int32_t n = 0;
    // Counts the set bits among the lowest num: mask 1011 in binary with num 3 gives 2, as bit 3
    // is not looked at.
    for (int32_t i = 0; i < num; ++i)
        n += (uint32_t(mask) >> i) & 1u;
    return n;
}

} // namespace Vesk
