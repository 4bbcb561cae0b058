// The memory kinds: descriptions registered by name and the game's kind ids bound to them.
#include "AI/actors/AI_MemoryKinds.h"

#include <new>
#include <string>

#include "AI/logic/AI_RegCash.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

MemoryKinds::MemoryKinds(IManager* owner) : m_Owner(owner)
{
    // Held by the manager alone (count 0): its Release gives it back.
    m_Regs = StateRegCache::New();
}

MemoryKinds::~MemoryKinds()
{
    for (uint32_t reg = 0; reg < m_ObjectDscr.Size(); ++reg)
        if (reg < MAX_REGISTERS && m_ObjectDscrSet.Test(reg))
            delete m_ObjectDscr[reg];
    m_ObjectDscr.Clear();
    if (m_Regs != nullptr)
        m_Regs->Release();
    m_Regs = nullptr;
}

MemoryKinds::ObjectDscr* MemoryKinds::RegisterObjectDscr(const char* name, const ObjectDscr& description)
{
    if (name == nullptr || m_Regs == nullptr)
        return nullptr;
    const uint32_t existing = m_Regs->GetCache().Find(name);
    // Scripts name memory kinds; past the 128 registers a set can address a new name is refused.
    if (existing == VESK_INVALID && m_Regs->GetCache().Size() >= MAX_REGISTERS)
    {
        LogWarning("WARNING: Memory kind <%s> refused: all %u registers are taken", name, MAX_REGISTERS);
        return nullptr;
    }
    const uint32_t reg = existing != VESK_INVALID ? existing : m_Regs->GetCache().GetReg(name);
    if (reg == VESK_INVALID || reg >= MAX_REGISTERS)
    {
        LogWarning("WARNING: Memory kind <%s> refused: no register", name);
        return nullptr;
    }
    while (m_ObjectDscr.Size() <= reg)
        m_ObjectDscr.PushBack(m_FillValue);
    if (m_ObjectDscrSet.Test(reg) && m_ObjectDscr[reg] != nullptr)
    {
        // A kind registered again is overwritten in place: the memory registers and their
        // remembered objects keep pointing at it. A configured kind that the game has bound keeps
        // its game id and the flag bits no key can set: the game's records and texts read them.
        const std::string kindName(name); // the name may be the old description's own
        ObjectDscr* dscr = m_ObjectDscr[reg];
        const int32_t gameReg = dscr->dwGameReg;
        const uint32_t gameFlags = dscr->dwFlags & GAME_ONLY_FLAGS;
        *dscr = description;
        if (gameReg != -1 && dscr->dwGameReg == -1)
        {
            dscr->dwGameReg = gameReg;
            dscr->dwFlags = (dscr->dwFlags & ~GAME_ONLY_FLAGS) | gameFlags;
        }
        dscr->dwRegister = reg;
        dscr->Name = kindName.c_str();
        return dscr;
    }
    auto* dscr = new (std::nothrow) ObjectDscr(description);
    if (dscr == nullptr)
        return nullptr;
    m_ObjectDscrSet.Set(reg, true);
    m_ObjectDscr[reg] = dscr;
    dscr->dwRegister = reg;
    dscr->Name = name;
    return dscr;
}

MemoryKinds::ObjectDscr* MemoryKinds::RegisterDefaultDscr(const char* name)
{
    return RegisterObjectDscr(name, ObjectDscr());
}

void MemoryKinds::SetGameReg(const char* name, uint32_t gameReg)
{
    VESK_ASSERT_TEXT(name != nullptr, "name != NULL");
    VESK_ASSERT_TEXT(gameReg != VESK_INVALID, "gameReg != VESK_INVALID");
    if (name == nullptr || gameReg == VESK_INVALID || m_Regs == nullptr || gameReg >= 0xFFFFu)
        return;
    uint32_t reg = m_Regs->GetCache().Find(name);
    ObjectDscr* dscr = reg != VESK_INVALID && Has(reg) ? m_ObjectDscr[reg] : nullptr;
    if (dscr == nullptr)
        dscr = RegisterDefaultDscr(name);
    if (dscr == nullptr)
        return;
    reg = dscr->dwRegister;
    while (m_GameRegs.Size() <= gameReg)
        m_GameRegs.PushBack(VESK_INVALID);
    m_GameRegs[gameReg] = reg;
    dscr->dwGameReg = int32_t(gameReg);
}

void MemoryKinds::SetGameRegFlags(uint32_t gameReg, uint32_t flags)
{
    const uint32_t reg = GetGameRegister(gameReg);
    if (Has(reg))
        m_ObjectDscr[reg]->dwFlags = flags;
}

bool MemoryKinds::Has(uint32_t reg) const
{
    return reg < MAX_REGISTERS && reg < m_ObjectDscr.Size() && m_ObjectDscrSet.Test(reg) &&
           m_ObjectDscr[reg] != nullptr;
}

const MemoryKinds::ObjectDscr* MemoryKinds::Get(uint32_t reg) const
{
    return Has(reg) ? m_ObjectDscr[reg] : nullptr;
}

uint32_t MemoryKinds::GetGameRegister(uint32_t gameReg) const
{
    return gameReg < m_GameRegs.Size() ? m_GameRegs[gameReg] : VESK_INVALID;
}

} // namespace Vesk::kavrel::ai
