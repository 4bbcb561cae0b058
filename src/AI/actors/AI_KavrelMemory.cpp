// The game's memory record: its texts and its two point queries.
#include "AI/actors/AI_KavrelMemory.h"

#include <cmath>
#include <cstring>

#include "AI/manager/AI_SoundTypes.h"
#include "AI/foundation/AI_Component.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{

bool IsSoundKind(int32_t kind)
{
    return kind == MEMORY_SOUND || kind == MEMORY_COMBAT_SOUND || kind == MEMORY_ALERT;
}

// "A", "B" or "A; B" for the two low bits; empty for neither.
BufString<64, 0> TwoFlags(uint32_t flags, const char* first, const char* second)
{
    char text[64] = "";
    if ((flags & 0x1u) != 0)
        std::strcat(text, first);
    if ((flags & 0x2u) != 0)
    {
        if (text[0] != '\0')
            std::strcat(text, "; ");
        std::strcat(text, second);
    }
    return BufString<64, 0>(text);
}

} // namespace

int32_t KavrelMemory::KindOf(uint32_t reg) const
{
    VESK_ASSERT_TEXT(m_MemoryManager != nullptr && m_MemoryManager->Has(reg), "m_ObjectDscr.Has(reg)");
    const MemoryKinds::ObjectDscr* dscr = m_MemoryManager != nullptr ? m_MemoryManager->Get(reg) : nullptr;
    return dscr != nullptr ? dscr->dwGameReg : -1;
}

BufString<64, 0> KavrelMemory::GetChannelText(uint32_t reg, int32_t channel) const
{
    const int32_t kind = KindOf(reg);
    if (IsSoundKind(kind))
    {
        // The channel of a heard sound is its sound type.
        IComponent* c = m_MemoryManager != nullptr
                            ? GetComponentAt(m_MemoryManager->GetOwner(), COMPONENT_SOUND_TYPE_MANAGER)
                            : nullptr;
        // A factory of another kind may have filled the slot with another class.
        const auto* sounds = dynamic_cast<const ISoundTypes*>(c);
        const char* name = sounds != nullptr && channel >= 0 ? sounds->GetSoundTypeName(uint32_t(channel)) : nullptr;
        if (name != nullptr && name[0] != '\0')
            return BufString<64, 0>(name);
    }
    else if (kind == MEMORY_INTERESTING_POINT && channel >= 0 && m_MemoryManager != nullptr)
    {
        // The channel of an interesting point is the memory kind it came from.
        const uint32_t from = m_MemoryManager->GetGameRegister(uint32_t(channel));
        const MemoryKinds::ObjectDscr* dscr = m_MemoryManager->Get(from);
        if (dscr != nullptr)
            return BufString<64, 0>(dscr->Name.Get());
    }
    return BaseMemory::GetChannelText(reg, channel);
}

BufString<64, 0> KavrelMemory::GetFlagsText(uint32_t reg, uint32_t flags) const
{
    const int32_t kind = KindOf(reg);
    if (IsSoundKind(kind))
        return TwoFlags(flags, "F_SEE_SOURCE", "F_RAYTRACED");
    if (kind == MEMORY_DAMAGE)
        return TwoFlags(flags, "F_PLAYER_SHOOT", "F_LEG_SHOOT");
    return BaseMemory::GetFlagsText(reg, flags);
}

const Vector3* KavrelMemory::GetInterestingPoint() const
{
    if (m_MemoryManager == nullptr)
        return nullptr;
    const uint32_t reg = m_MemoryManager->GetGameRegister(MEMORY_INTERESTING_POINT);
    if (!HasRegister(reg))
        return nullptr;
    const Object* best = GetBest(reg);
    if (best == nullptr || best->m_Data.m_Positions.Size() == 0)
        return nullptr;
    return &best->m_Data.m_Positions[0];
}

bool KavrelMemory::IsNearInvestigatedPoint(const Vector3& point, uint32_t channelMask) const
{
    if (m_MemoryManager == nullptr)
        return false;
    const uint32_t reg = m_MemoryManager->GetGameRegister(MEMORY_INVESTIGATED_POINT);
    const ObjectArray* points = FindRegister(reg);
    if (points == nullptr || points->Empty())
        return false;
    for (uint32_t i = 0; i < points->Size(); ++i)
    {
        const Object* o = (*points)[i];
        if (o == nullptr || o->m_Data.m_Positions.Size() == 0)
            continue;
        const uint32_t channel = o->m_Data.m_Params.Size() > 0 ? o->m_Data.m_Params[0] : 0u;
        // A channel past the mask's bits is in no mask (it is never shifted into one).
        if (channel >= 32 || (channelMask & (1u << channel)) == 0)
            continue;
        Vector3 d = point - o->m_Data.m_Positions[0];
        if (std::fabs(d.y) < HEIGHT_BAND)
            d.y = 0.0f;
        if (d.GetLength() < NEAR_DISTANCE)
            return true;
    }
    return false;
}

} // namespace Vesk::kavrel::ai
