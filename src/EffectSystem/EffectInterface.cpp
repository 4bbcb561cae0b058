// The definition base: its name and identifiers.
#include "EffectSystem/EffectInterface.h"

#include <cstring>

namespace Vesk
{

EffectInterface::EffectInterface()
    : m_ClassID(0), m_ID(0), m_LibraryTag(EFFECT_TAG_FILE), m_Name{}, m_NumCreatedEffects(0)
{
}

EffectInterface::~EffectInterface() = default;

void EffectInterface::SetName(const char* name)
{
    // The whole field is zeroed first, so a cut name still ends in zero: of 30 characters 23 are
    // kept and the last byte stays 0.
    std::memset(m_Name, 0, sizeof(m_Name));
    if (name != nullptr)
        std::memcpy(m_Name, name, strnlen(name, EFFECT_NAME_LENGTH));
}

} // namespace Vesk
