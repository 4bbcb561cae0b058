/*
 * Stores the values of bool, float, int and string registers, whose names a ConditionsRegCache
 * maps to numbers. Every setter ends in a numbered form that refuses numbers from MAX_REGISTERS
 * up, grows the storage if needed, and lets Mark record the write before the value is replaced.
 * Getters never grow anything: a register not stored yet reads as false, 0 or an empty string.
 * SaveImage and LoadImage carry the values and marks through a byte image whose order both must
 * share.
 */
#include "AI/AI_Conditions.h"

#include <cstring>

#include "Core/Log.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
// A cache may know more names than there can be registers; storage stops at the limit that the
// setters enforce.
uint32_t Capped(uint32_t n)
{
    return n < MAX_REGISTERS ? n : MAX_REGISTERS;
}

// Low byte first on any machine: 0x01020304 is written as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Goes bit by bit, so the image does not depend on how BitSet stores its bits. Register 5 is bit 5
// of the first word, 0x20.
void PutSet(std::vector<uint8_t>& out, const BitSet<1>& set)
{
    for (uint32_t w = 0; w < MAX_REGISTERS / 32; ++w)
    {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 32; ++b)
            if (set.Test(w * 32 + b))
                word |= 1u << b;
        PutU32(out, word);
    }
}

struct Reader
{
    const uint8_t* p;
    size_t left;
    bool U32(uint32_t& v)
    {
        // A short read fails without moving the cursor.
        if (left < 4)
            return false;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return true;
    }
    bool Set(BitSet<1>& set)
    {
        // Read into a local first, so a set that is cut off leaves the caller's one unchanged.
        BitSet<1> read;
        for (uint32_t w = 0; w < MAX_REGISTERS / 32; ++w)
        {
            uint32_t word = 0;
            if (!U32(word))
                return false;
            for (uint32_t b = 0; b < 32; ++b)
                read.Set(w * 32 + b, (word >> b) & 1u);
        }
        set = read;
        return true;
    }
};
} // namespace

Conditions::Conditions(ConditionsRegCache* cache) : m_RegsCache(cache)
{
    VESK_ASSERT_TEXT(cache != nullptr, "cash != NULL");
    if (cache == nullptr)
        return;
    // These sizes are those of the cache at this moment; registers it gains later get their
    // storage in the setters. Bools need none, as their bit set has a fixed size.
    m_Floats.assign(Capped(cache->GetFloatCache().Size()), 0.0f);
    m_Ints.assign(Capped(cache->GetIntCache().Size()), 0);
    m_Strings.assign(Capped(cache->GetStringCache().Size()), std::string());
}

bool Conditions::GetBool(uint32_t reg) const
{
    return reg < MAX_REGISTERS && m_Bools.Test(reg);
}
float Conditions::GetFloat(uint32_t reg) const
{
    return reg < m_Floats.size() ? m_Floats[reg] : 0.0f;
}
int32_t Conditions::GetInt(uint32_t reg) const
{
    return reg < m_Ints.size() ? m_Ints[reg] : 0;
}
const char* Conditions::GetString(uint32_t reg) const
{
    return reg < m_Strings.size() ? m_Strings[reg].c_str() : "";
}

// Setters call this before storing, because the comparison needs the old value. Writing 5 twice to
// an int register holding 0 marks it changed and assigned the first time; the second write only
// repeats the assigned mark.
void Conditions::Mark(RegType type, uint32_t flag, uint32_t reg, bool changed)
{
    if (changed)
    {
        m_ChangeFlags |= flag;
        m_Changes[type].Set(reg, true);
    }
    m_Assigned[type].Set(reg, true);
}

bool Conditions::SetBool(uint32_t reg, bool value)
{
    if (reg >= MAX_REGISTERS)
    {
        LogWarning("WARNING: bool register %u past the register limit", reg);
        return false;
    }
    Mark(TYPE_BOOL, CHANGE_BOOL, reg, m_Bools.Test(reg) != value);
    m_Bools.Set(reg, value);
    return true;
}

bool Conditions::SetFloat(uint32_t reg, float value)
{
    if (reg >= MAX_REGISTERS)
    {
        LogWarning("WARNING: float register %u past the register limit", reg);
        return false;
    }
    // Writing register 7 with four stored grows the list to eight. The new ones start at 0, so a
    // first write of 0 is no change.
    if (reg >= m_Floats.size())
        m_Floats.resize(size_t(reg) + 1, 0.0f);
    Mark(TYPE_FLOAT, CHANGE_FLOAT, reg, m_Floats[reg] != value);
    m_Floats[reg] = value;
    return true;
}

bool Conditions::SetInt(uint32_t reg, int32_t value)
{
    if (reg >= MAX_REGISTERS)
    {
        LogWarning("WARNING: int register %u past the register limit", reg);
        return false;
    }
    if (reg >= m_Ints.size())
        m_Ints.resize(size_t(reg) + 1, 0);
    Mark(TYPE_INT, CHANGE_INT, reg, m_Ints[reg] != value);
    m_Ints[reg] = value;
    return true;
}

bool Conditions::SetString(uint32_t reg, const char* value)
{
    if (reg >= MAX_REGISTERS)
    {
        LogWarning("WARNING: string register %u past the register limit", reg);
        return false;
    }
    // A std::string can't be compared with or assigned from null, so null is stored as an empty
    // text.
    if (value == nullptr)
        value = "";
    if (reg >= m_Strings.size())
        m_Strings.resize(size_t(reg) + 1);
    Mark(TYPE_STRING, CHANGE_STRING, reg, m_Strings[reg] != value);
    m_Strings[reg] = value;
    return true;
}

// A valid hint is used as it is, without checking it against the name; VESK_INVALID asks for the
// lookup.
uint32_t Conditions::Resolve(RegCache& list, const char* name, uint32_t hint) const
{
    return hint != VESK_INVALID ? hint : list.GetReg(name);
}

bool Conditions::SetBool(const char* name, uint32_t hint, bool value)
{
    return SetBool(Resolve(m_RegsCache->GetBoolCache(), name, hint), value);
}
bool Conditions::SetFloat(const char* name, uint32_t hint, float value)
{
    return SetFloat(Resolve(m_RegsCache->GetFloatCache(), name, hint), value);
}
bool Conditions::SetInt(const char* name, uint32_t hint, int32_t value)
{
    return SetInt(Resolve(m_RegsCache->GetIntCache(), name, hint), value);
}
bool Conditions::SetString(const char* name, uint32_t hint, const char* value)
{
    return SetString(Resolve(m_RegsCache->GetStringCache(), name, hint), value);
}

// The assigned marks are kept; only the record of what changed starts afresh.
void Conditions::ResetChanges()
{
    m_ChangeFlags = 0;
    for (auto& set : m_Changes)
        set.Clear();
}

// Strings come before ints here, and LoadImage reads in the same order; a change to one needs the
// same change in the other.
void Conditions::SaveImage(std::vector<uint8_t>& out) const
{
    PutU32(out, m_ChangeFlags);
    PutSet(out, m_Bools);
    PutU32(out, uint32_t(m_Floats.size()));
    for (float f : m_Floats)
    {
        uint32_t bits;
        // Copies the bits, so the value comes back exactly.
        std::memcpy(&bits, &f, 4);
        PutU32(out, bits);
    }
    PutU32(out, uint32_t(m_Strings.size()));
    for (const std::string& s : m_Strings)
    {
        PutU32(out, uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    PutU32(out, uint32_t(m_Ints.size()));
    for (int32_t i : m_Ints)
        PutU32(out, uint32_t(i));
    for (const auto& set : m_Changes)
        PutSet(out, set);
    for (const auto& set : m_Assigned)
        PutSet(out, set);
}

// Parts are replaced as they are read, so after a false result the registers may be a mix of old
// and loaded values. Bytes left over at the end are ignored.
bool Conditions::LoadImage(const uint8_t* data, size_t size)
{
    Reader r{data, data != nullptr ? size : 0};
    uint32_t n = 0;
    if (!r.U32(m_ChangeFlags) || !r.Set(m_Bools) || !r.U32(n))
        return false;
    // Checked before anything is allocated: 10 bytes left allow at most 2 floats. It also means
    // the reads in the loop below can't run short, so their results are not tested.
    if (n > MAX_REGISTERS || n > r.left / 4)
    {
        LogWarning("WARNING: stored float register count %u refused", n);
        return false;
    }
    m_Floats.assign(n, 0.0f);
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t bits = 0;
        r.U32(bits);
        std::memcpy(&m_Floats[i], &bits, 4);
    }
    if (!r.U32(n))
        return false;
    // Each string takes at least the four bytes of its length, so the same bound holds; the text
    // itself is checked in the loop.
    if (n > MAX_REGISTERS || n > r.left / 4)
    {
        LogWarning("WARNING: stored string register count %u refused", n);
        return false;
    }
    m_Strings.assign(n, std::string());
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t len = 0;
        if (!r.U32(len) || len > r.left)
            return false;
        m_Strings[i].assign(reinterpret_cast<const char*>(r.p), len);
        r.p += len;
        r.left -= len;
    }
    if (!r.U32(n))
        return false;
    if (n > MAX_REGISTERS || n > r.left / 4)
    {
        LogWarning("WARNING: stored int register count %u refused", n);
        return false;
    }
    m_Ints.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t v = 0;
        r.U32(v);
        m_Ints[i] = int32_t(v);
    }
    for (auto& set : m_Changes)
        if (!r.Set(set))
            return false;
    for (auto& set : m_Assigned)
        if (!r.Set(set))
            return false;
    return true;
}

} // namespace Vesk::kavrel::ai::logic
