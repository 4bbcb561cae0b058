/*
 * Turns names into dense register indices and maps fixed constants onto them. An index is the
 * position of the name in an append-only list, so a lookup is a linear search. Names enter through
 * GetReg, or through GetCondReg where the index must fit a bit set, and RegsMap stores the
 * resulting index per constant. One state cache is shared by the whole process through a global
 * holder.
 */
#include "AI/logic/AI_RegCash.h"

#include <cstring>

#include "AI/foundation/AI_Alloc.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

uint32_t RegCache::GetReg(const char* name)
{
    if (name == nullptr || name[0] == '\0')
    {
        LogWarning("WARNING: empty register name");
        return VESK_INVALID;
    }
    const uint32_t found = Find(name);
    if (found != VESK_INVALID)
        return found;
    // The reserve sets the step of four; left to itself, emplace_back would choose its own growth.
    // Reallocation moves the strings, so a pointer from GetName may not outlive an append.
    if (m_Linear.size() == m_Linear.capacity())
        m_Linear.reserve(m_Linear.capacity() + 4);
    m_Linear.emplace_back(name);
    return uint32_t(m_Linear.size() - 1);
}

uint32_t RegCache::GetCondReg(const char* name)
{
    // The search comes before the size test, so a name already listed is still found when the list
    // is full.
    const uint32_t found = Find(name);
    if (found != VESK_INVALID)
        return found;
    if (Size() >= MAX_REGISTERS)
    {
        LogWarning("WARNING: register <%s> refused: the list holds %u registers already",
                   name != nullptr ? name : "", MAX_REGISTERS);
        return VESK_INVALID;
    }
    return GetReg(name);
}

uint32_t RegCache::Find(const char* name) const
{
    if (name == nullptr)
        return VESK_INVALID;
    for (size_t i = 0; i < m_Linear.size(); ++i)
        if (m_Linear[i] == name)
            return uint32_t(i);
    return VESK_INVALID;
}

const char* RegCache::NameOutside(uint32_t index) const
{
    LogWarning("WARNING: register %u outside its list of %u names", index, Size());
    return "";
}

StateRegCache* StateRegCache::New()
{
    return utility::new_static<StateRegCache>();
}
// New takes the object from the static space, so it has to go back there and not through plain
// delete.
void StateRegCache::DeleteThis()
{
    utility::delete_static(this);
}

ConditionsRegCache* ConditionsRegCache::New()
{
    return utility::new_static<ConditionsRegCache>();
}
void ConditionsRegCache::DeleteThis()
{
    utility::delete_static(this);
}

namespace
{
// Holds the one reference of the process-wide state cache.
class ProcessStateRegCache
{
public:
    ProcessStateRegCache() : m_Cache(StateRegCache::New()) {}
    ~ProcessStateRegCache()
    {
        if (m_Cache != nullptr)
            m_Cache->Release();
    }
    // A copy would release the same reference a second time.
    ProcessStateRegCache(const ProcessStateRegCache&) = delete;
    ProcessStateRegCache& operator=(const ProcessStateRegCache&) = delete;

    StateRegCache* m_Cache;
};

GlobalObjectWrapper<ProcessStateRegCache, 5> g_ProcessStateRegCache(GlobalObjectCategory{"AI"});
} // namespace

StateRegCache* GetProcessStateRegCache()
{
    // No reference is added for the caller.
    const ProcessStateRegCache* holder = g_ProcessStateRegCache.Get();
    return holder != nullptr ? holder->m_Cache : nullptr;
}

RegsMap::RegsMap(RegCache* cache) : m_Cache(cache)
{
    VESK_ASSERT_TEXT(m_Cache != nullptr, "m_Cache != NULL");
}

void RegsMap::Set(uint32_t manipulator, uint32_t reg)
{
    if (manipulator >= 0x10000)
    {
        LogWarning("WARNING: register map index %u refused", manipulator);
        return;
    }
    if (manipulator >= m_RegsBuf.size())
    {
        // Room for 32 entries first, then 64, then 32 more at a time.
        const size_t needed = size_t(manipulator) + 1;
        if (needed > m_RegsBuf.capacity())
        {
            // On an empty map, index 40 needs 41 entries: room goes from 32 to 64, and the resize
            // below fills 0 to 40 with VESK_INVALID before the entry itself is set.
            size_t room = m_RegsBuf.capacity() < 32 ? 32 : m_RegsBuf.capacity();
            while (room < needed)
                room = room < 64 ? 64 : room + 32;
            m_RegsBuf.reserve(room);
        }
        m_RegsBuf.resize(needed, VESK_INVALID);
    }
    m_RegsBuf[manipulator] = reg;
}

void RegsMap::Register(uint32_t manipulator, const char* name)
{
    if (m_Cache != nullptr)
        Set(manipulator, m_Cache->GetReg(name));
}

uint32_t RegsMap::Get(uint32_t manipulator) const
{
    return manipulator < m_RegsBuf.size() ? m_RegsBuf[manipulator] : VESK_INVALID;
}

// Gaps hold VESK_INVALID, so searching for that value finds the first gap.
int32_t RegsMap::Find(uint32_t reg) const
{
    for (size_t i = 0; i < m_RegsBuf.size(); ++i)
        if (m_RegsBuf[i] == reg)
            return int32_t(i);
    return -1;
}

} // namespace Vesk::kavrel::ai
