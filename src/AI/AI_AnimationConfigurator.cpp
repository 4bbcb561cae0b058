// The animation configurator's shell, its database loader and the name lookups.
#include "AI/AI_AnimationConfigurator.h"

#include <cctype>
#include <cstring>

#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

// Multiplies before it mixes in each byte, which is the FNV-1 order; swapping the two steps would
// give other hashes for the same names. Null and an empty name both give the start value.
uint32_t AnimNameHash(const char* name)
{
    uint32_t h = 0x811C9DC5u;
    if (name == nullptr)
        return h;
    for (const char* p = name; *p != 0; ++p)
    {
        // Each byte as a signed character, widened as the hash always did.
        const int32_t byte = static_cast<signed char>(*p);
        // A byte of 0xE9 is -23 here and enters as 0xFFFFFFE9, so it flips the upper 24 bits too.
        h = (h * 16777619u) ^ uint32_t(byte);
    }
    return h;
}

const AnimInfo::Child* AnimInfo::FindChild(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const Child& child : Children)
        if (std::strcmp(child.Name.Get(), name) == 0)
            return &child;
    return nullptr;
}

const AnimInfo::Friend* AnimInfo::FindFriend(const char* name) const
{
    VESK_ASSERT(name != nullptr);
    if (name == nullptr)
        return nullptr;
    for (const Friend& entry : Friends)
        if (std::strcmp(entry.Name.Get(), name) == 0)
            return &entry;
    return nullptr;
}

AnimationConfigurator::AnimationConfigurator(Manager* manager) : IComponent(manager) {}

AnimationConfigurator::~AnimationConfigurator() {}

bool AnimationConfigurator::Initialize()
{
    // not yet: the database loader
    return true;
}

bool AnimationConfigurator::LoadConfig(const VScriptBlock*)
{
    // not yet: the database loader
    return true;
}

const AnimInfo* AnimationConfigurator::FindAnimInfo(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Case counts, and the first record wins when two share a name.
    for (uint32_t i = 0; i < m_Database.Size(); ++i)
        if (std::strcmp(m_Database[i].Name.Get(), name) == 0)
            return &m_Database[i];
    return nullptr;
}

// The id picks the record and the name checks it: a missing name or the record's own name accepts
// it, any other name is searched for in the whole database.
const AnimInfo* AnimationConfigurator::GetAnimInfo(uint32_t databaseId, const char* name) const
{
    // An id past the end gives null even when the name could be found.
    if (databaseId >= m_Database.Size())
        return nullptr;
    const AnimInfo& record = m_Database[databaseId];
    if (name == nullptr || name[0] == 0 || std::strcmp(record.Name.Get(), name) == 0)
        return &record;
    return FindAnimInfo(name);
}

} // namespace Vesk::kavrel::ai
