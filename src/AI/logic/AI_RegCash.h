// Register name lists and the reference-counted caches built from them. A name list hands out
// dense register indices in order of first use; the index of a name never changes. Condition
// caches keep one list per register type; state caches one list of state names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "AI/foundation/AI_StdAllocator.h"
#include "Core/AIMemory.h"
#include "Core/BitSet.h"
#include "Core/BufString.h"
#include "Core/RefClass.h"
#include "Core/RefPointer.h"
#include "Core/Types.h"

namespace Vesk::kavrel::ai
{

// Registers of every typed set are addressed below this limit (the 128-bit sets).
inline constexpr uint32_t MAX_REGISTERS = 128;

// The AI static space hands out an engine-heap block when it is full (with its own report); the
// dynamic space gives null when it is exhausted, which the allocator turns into std::bad_alloc.
struct StaticSpace
{
    static void* Alloc(size_t size) { return utility::AllocStatic(size); }
    static void Free(void* ptr) { utility::FreeStatic(ptr); }
};
struct DynamicSpace
{
    static void* Alloc(size_t size) { return utility::AllocDynamic(size); }
    static void Free(void* ptr) { utility::FreeDynamic(ptr); }
};
template <class T> using StaticStdAllocator = SpaceStdAllocator<T, StaticSpace>;
template <class T> using DynamicStdAllocator = SpaceStdAllocator<T, DynamicSpace>;

template <class T> using StaticVector = std::vector<T, StaticStdAllocator<T>>;
// Names of up to 15 characters live inside the string; longer ones in the static space.
using StaticString = std::basic_string<char, std::char_traits<char>, StaticStdAllocator<char>>;

class RegCache
{
public:
    // Index of the name, appended when new. An empty name gets VESK_INVALID and a warning.
    uint32_t GetReg(const char* name);
    template <uint32_t N, uint32_t M> uint32_t GetReg(const BufString<N, M>& name)
    {
        return GetReg(name.Get());
    }
    // As GetReg for a list of condition registers: a new name is appended only while the list
    // holds fewer than the 128 registers a set can address; past that it gets VESK_INVALID and a
    // warning.
    uint32_t GetCondReg(const char* name);
    // Index of the name, or VESK_INVALID.
    uint32_t Find(const char* name) const;
    // The name of a register; an index past the list gives the empty text and a warning.
    const char* GetName(uint32_t index) const
    {
        return index < m_Linear.size() ? m_Linear[index].c_str() : NameOutside(index);
    }
    uint32_t Size() const { return uint32_t(m_Linear.size()); }

private:
    const char* NameOutside(uint32_t index) const;

    // Grows by four names at a time; a name keeps its position for ever.
    StaticVector<StaticString> m_Linear;
};

class StateRegCache : public RefClass
{
public:
    // A new empty cache held by its creator (count 0), in the AI static space.
    static StateRegCache* New();
    void DeleteThis() override;

    RegCache& GetCache() { return m_Names; }
    const RegCache& GetCache() const { return m_Names; }

private:
    RegCache m_Names;
};

class ConditionsRegCache : public RefClass
{
public:
    static ConditionsRegCache* New();
    void DeleteThis() override;

    // The bool list (the planner checks its goals against it).
    RegCache& GetCache() { return m_Bool; }
    RegCache& GetBoolCache() { return m_Bool; }
    RegCache& GetFloatCache() { return m_Float; }
    RegCache& GetIntCache() { return m_Int; }
    RegCache& GetStringCache() { return m_String; }
    const RegCache& GetBoolCache() const { return m_Bool; }
    const RegCache& GetFloatCache() const { return m_Float; }
    const RegCache& GetIntCache() const { return m_Int; }
    const RegCache& GetStringCache() const { return m_String; }

private:
    RegCache m_Bool;
    RegCache m_Float;
    RegCache m_Int;
    RegCache m_String;
};

// Fixed code-side constants ("manipulators") mapped to register indices of one list.
class RegsMap
{
public:
    explicit RegsMap(RegCache* cache);

    void Set(uint32_t manipulator, uint32_t reg);
    void Register(uint32_t manipulator, const char* name);
    // The register of a manipulator; VESK_INVALID for a gap or a manipulator past the map.
    uint32_t Get(uint32_t manipulator) const;
    // The first manipulator mapped to the register, or -1.
    int32_t Find(uint32_t reg) const;
    uint32_t Size() const { return uint32_t(m_RegsBuf.size()); }

private:
    StaticVector<uint32_t> m_RegsBuf;
    RegCache* m_Cache;
};

// Register-indexed values of type T for one list, stored through Alloc (the AI static space
// unless the owner names another).
template <class T, class Alloc = StaticStdAllocator<T>> class ConditionsSet
{
public:
    explicit ConditionsSet(RegCache* cash, const T& def = T()) : cash(cash), m_Default(def)
    {
        VESK_ASSERT_TEXT(cash != nullptr, "cash != NULL");
    }

    bool Has(uint32_t reg) const { return reg < MAX_REGISTERS && m_Has.Test(reg); }
    bool Has(const char* name) const { return Has(cash->Find(name)); }
    // The value of a register; a register without a value gives the default.
    const T& Get(uint32_t reg) const { return Has(reg) ? m_Data[reg] : m_Default; }
    T* GetPtr(uint32_t reg) { return Has(reg) ? &m_Data[reg] : nullptr; }
    // False (and nothing stored) for a register at or past the limit.
    bool Set(uint32_t reg, const T& value)
    {
        if (reg >= MAX_REGISTERS)
            return false;
        if (m_Data.size() <= reg)
            m_Data.resize(reg + 1, m_Default);
        m_Data[reg] = value;
        m_Has.Set(reg, true);
        return true;
    }
    template <class F> void ForEach(F&& f)
    {
        for (uint32_t i = 0; i < m_Data.size(); ++i)
            if (m_Has.Test(i))
                f(i, m_Data[i]);
    }
    RegCache* GetRegCache() const { return cash; }

private:
    RegCache* cash;
    BitSet<1> m_Has;
    std::vector<T, Alloc> m_Data;
    T m_Default;
};

// Game registers: a name list, the map of fixed constants onto it and a record per register.
template <class T, class Alloc = StaticStdAllocator<T>> class RegsSystem
{
public:
    RegsSystem() : m_Map(&m_Names), m_Data(&m_Names) {}
    // The map and the set point at this system's own list.
    RegsSystem(const RegsSystem&) = delete;
    RegsSystem& operator=(const RegsSystem&) = delete;

    bool Register(uint32_t gameReg, const char* name, const T& record)
    {
        m_Map.Register(gameReg, name);
        return m_Data.Set(m_Map.Get(gameReg), record);
    }
    bool Has(uint32_t gameReg) const
    {
        const uint32_t reg = m_Map.Get(gameReg);
        return reg != VESK_INVALID && m_Data.Has(reg);
    }
    const T& Get(uint32_t gameReg) const { return m_Data.Get(m_Map.Get(gameReg)); }
    RegCache& GetNames() { return m_Names; }
    RegsMap& GetMap() { return m_Map; }

private:
    RegCache m_Names;
    RegsMap m_Map;
    ConditionsSet<T, Alloc> m_Data;
};

// The process-wide state cache, made at start-up after the AI memory spaces and released at
// exit; null before the global objects are built and after they are destroyed.
StateRegCache* GetProcessStateRegCache();

} // namespace Vesk::kavrel::ai
