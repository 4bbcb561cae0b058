// Typed condition registers over a ConditionsRegCache: bool, float, int and string registers,
// with the registers that changed since the last reset and those ever assigned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/BitSet.h"
#include "Core/RefPointer.h"
#include "Script/ScriptBinding.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk
namespace Vesk::kavrel::ai
{
class IManager;
}

namespace Vesk::kavrel::ai::logic
{

// Scripts receive it as a light userdata holding the address of its ILuaObject base.
class Conditions : public ::Vesk::ILuaObject
{
public:
    enum : uint32_t
    {
        CHANGE_BOOL = 1,
        CHANGE_FLOAT = 2,
        CHANGE_STRING = 4,
        CHANGE_INT = 8,
    };
    enum RegType : uint32_t
    {
        TYPE_BOOL = 0,
        TYPE_FLOAT = 1,
        TYPE_STRING = 2,
        TYPE_INT = 3,
    };

    explicit Conditions(ConditionsRegCache* cache);
    Conditions(const Conditions&) = default;
    Conditions& operator=(const Conditions&) = default;
    ~Conditions() override;

    ConditionsRegCache* GetCache() const { return m_RegsCache.Get(); }

    // Reads by index; an index outside the stored registers reads as the type's zero.
    bool GetBool(uint32_t reg) const;
    float GetFloat(uint32_t reg) const;
    int32_t GetInt(uint32_t reg) const;
    const char* GetString(uint32_t reg) const;

    // Writes by index; false (nothing stored) for an index at or past the 128-register limit, or
    // when the logic space has no room for the value.
    bool SetBool(uint32_t reg, bool value);
    bool SetFloat(uint32_t reg, float value);
    bool SetInt(uint32_t reg, int32_t value);
    bool SetString(uint32_t reg, const char* value);
    // Writes by name: a hint of VESK_INVALID resolves the name on the cache's list of the type,
    // appending an unknown name to the shared cache.
    bool SetBool(const char* name, uint32_t hint, bool value);
    bool SetFloat(const char* name, uint32_t hint, float value);
    bool SetInt(const char* name, uint32_t hint, int32_t value);
    bool SetString(const char* name, uint32_t hint, const char* value);

    void ResetChanges();

    uint32_t GetChangeFlags() const { return m_ChangeFlags; }
    const BitSet<1>& GetChanges(RegType type) const { return m_Changes[type]; }
    const BitSet<1>& GetAssigned(RegType type) const { return m_Assigned[type]; }
    const BitSet<1>& GetBools() const { return m_Bools; }
    uint32_t NumFloats() const { return uint32_t(m_Floats.size()); }
    uint32_t NumInts() const { return uint32_t(m_Ints.size()); }
    uint32_t NumStrings() const { return uint32_t(m_Strings.size()); }

    // Through the AI save stream, one pass of data version 4096: flags, bools, floats, strings,
    // ints, then the change and assignment sets. Load refuses stored counts past the register
    // limit; false when the pass ends in error (what was read before stays).
    virtual bool Save(ISave* saver, IManager* manager);
    virtual bool Load(ILoad* loader, IManager* manager);

private:
    uint32_t Resolve(RegCache& list, const char* name, uint32_t hint) const;
    void Mark(RegType type, uint32_t flag, uint32_t reg, bool changed);

    RefPointer<ConditionsRegCache> m_RegsCache;
    uint32_t m_ChangeFlags = 0;
    BitSet<1> m_Bools;
    // The first registers inside the object, the rest in the logic space.
    LgcBufArray<float, 8> m_Floats;
    LgcBufArray<LgcString, 2> m_Strings;
    LgcBufArray<int32_t, 8> m_Ints;
    BitSet<1> m_Changes[4];
    BitSet<1> m_Assigned[4];
};

// Registers the script class "Conditions" (its ten functions) with the script host; the
// registration pass of the host does the same through the class's registrator.
void RegisterConditionsScript(ScriptManager* manager);

} // namespace Vesk::kavrel::ai::logic
