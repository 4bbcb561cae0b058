/*
 * Holds typed register values by index, records which were changed and assigned, and moves them
 * through the AI save stream and to Lua scripts. Writes by name first turn the name into an index
 * through the shared register cache, then pass through the index setters, which check the limit,
 * grow the array if needed, mark the register and store the value. Save and load run the same
 * pass, so both directions follow one stream order. The script functions at the end unpack Lua
 * arguments and call the same getters and setters. A change mark lasts until the changes are reset
 * or a load replaces the sets.
 */
#include "AI/logic/AI_Conditions.h"

#include <cstring>

#include "AI/foundation/AI_SerializerEx.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
uint32_t Capped(uint32_t n)
{
    // The cache may list more names than there are registers, so 130 names still give 128 entries.
    return n < MAX_REGISTERS ? n : MAX_REGISTERS;
}

void OutOfLogicMemory(const char* kind, uint32_t reg)
{
    LogWarning("WARNING: Out of logic memory for %s register %u", kind, reg);
}

// Makes room for register reg of an array; false when the logic space has none.
template <class Array> bool Reach(Array& array, uint32_t reg, const char* kind)
{
    try
    {
        // The array only grows here: with 8 entries, register 9 makes it 10 long, and a lower
        // register leaves it alone. Callers check reg against MAX_REGISTERS first, which keeps the
        // arrays at 128 entries or fewer.
        if (reg >= array.size())
            array.resize(size_t(reg) + 1);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        OutOfLogicMemory(kind, reg);
        return false;
    }
}

} // namespace

Conditions::Conditions(ConditionsRegCache* cache) : m_RegsCache(cache)
{
    VESK_ASSERT_TEXT(cache != nullptr, "cash != NULL");
    if (cache == nullptr)
        return;
    // An exhausted logic space leaves the arrays short: reads past them give zero and the
    // writes try again.
    try
    {
        // Registers for the names known now are made up front. Names added to the shared cache
        // later get theirs on the first write, through Reach.
        m_Floats.resize(Capped(cache->GetFloatCache().Size()));
        m_Ints.resize(Capped(cache->GetIntCache().Size()));
        m_Strings.resize(Capped(cache->GetStringCache().Size()));
    }
    catch (const std::bad_alloc&)
    {
        LogWarning("WARNING: Out of logic memory for condition registers");
    }
}

Conditions::~Conditions()
{
    VESK_ASSERT_TEXT(m_RegsCache.Get() != nullptr, "m_RegsCache.Get() != NULL");
}

bool Conditions::GetBool(uint32_t reg) const
{
    // The bools sit in a fixed 128-bit set, so the register limit is the bound here, where the
    // other types test the current array size.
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
    // The pointer leads into the register's own text, so it must not be kept across a later write,
    // load or growth of the array.
    return reg < m_Strings.size() ? m_Strings[reg].c_str() : "";
}

// The type picks the bit set and the flag is the matching CHANGE_ bit, 1 shifted left by the type:
// TYPE_STRING is 2 and CHANGE_STRING is 4. Callers must pass a matching pair.
void Conditions::Mark(RegType type, uint32_t flag, uint32_t reg, bool changed)
{
    if (reg >= MAX_REGISTERS)
        return;
    // Marks add up until ResetChanges: a register going from 3 to 5 and back to 3 stays marked as
    // changed, since each write is compared only with the value just before it.
    if (changed)
    {
        m_ChangeFlags |= flag;
        m_Changes[type].Set(reg, true);
    }
    // Assignment is noted even when the value is the same: writing false to a bool register that
    // is still false sets its assigned bit but no change bit.
    m_Assigned[type].Set(reg, true);
}

bool Conditions::SetBool(uint32_t reg, bool value)
{
    if (reg >= MAX_REGISTERS)
    {
        LogWarning("WARNING: bool register %u past the register limit", reg);
        return false;
    }
    // The old value is compared before the next line overwrites it. With the two lines swapped, no
    // change would ever be seen.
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
    // Room comes first, because the comparison below reads m_Floats[reg]. When there is none, the
    // register gets neither a value nor a mark.
    if (!Reach(m_Floats, reg, "float"))
        return false;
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
    if (!Reach(m_Ints, reg, "int"))
        return false;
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
    if (value == nullptr)
        value = "";
    if (!Reach(m_Strings, reg, "string"))
        return false;
    // The comparison has to happen before the assignment, while the marking waits until the
    // assignment has succeeded, so a write that runs out of memory leaves no change or assigned
    // mark.
    const bool changed = m_Strings[reg] != value;
    try
    {
        m_Strings[reg] = value;
    }
    catch (const std::bad_alloc&)
    {
        OutOfLogicMemory("string", reg);
        return false;
    }
    Mark(TYPE_STRING, CHANGE_STRING, reg, changed);
    return true;
}

uint32_t Conditions::Resolve(RegCache& list, const char* name, uint32_t hint) const
{
    // A given hint is taken as the index without comparing it to the name, so it must come from
    // the list of the same type. An index past the limit is refused by the index setter the result
    // goes to.
    return hint != VESK_INVALID ? hint : list.GetCondReg(name);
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

// Only the change marks go; the values and the assigned sets stay as they are.
void Conditions::ResetChanges()
{
    m_ChangeFlags = 0;
    for (auto& set : m_Changes)
        set.Clear();
}

namespace
{
constexpr uint16_t kDataVersion = 4096;

// The stream items of a register set and of a register text (their adapters follow).
struct BitsItem
{
    // The item borrows the set by pointer, so a load fills the original even though the item
    // itself is a short-lived local.
    BitSet<1>* set;
};
struct TextItem
{
    LgcString* text;
};
} // namespace
} // namespace Vesk::kavrel::ai::logic

namespace Vesk::kavrel::ai::utility
{
// A 128-bit set: the code 'BITS', the word count 4 and the four words. A load takes the first
// four stored words; missing ones stay zero, further ones are dropped; another code fails the
// item with an empty text.
template <> struct SerializeAdapterObject<logic::BitsItem> : PlainAdapterBase<logic::BitsItem>
{
    static constexpr uint32_t kSize = 16;
    static constexpr uint32_t kCode = 0x42495453; // 'BITS'
    static constexpr uint32_t kWords = MAX_REGISTERS / 32;

    static bool Write(ISave* s, char*, const logic::BitsItem& v, IManager*, uint32_t)
    {
        if (!s->WriteDword(kCode) || !s->WriteInt(int32_t(kWords)))
            return false;
        for (uint32_t w = 0; w < kWords; ++w)
        {
            uint32_t word = 0;
            for (uint32_t b = 0; b < 32; ++b)
                if (v.set->Test(w * 32 + b))
                    word |= 1u << b;
            // Bit b of word w stands for register w * 32 + b: register 37 is bit 5 of word 1 and
            // adds 32 to that word.
            if (!s->WriteDword(word))
                return false;
        }
        return true;
    }
    static bool Read(ILoad* l, char*, logic::BitsItem& v, IManager*, uint32_t)
    {
        uint32_t code = 0;
        // The code is tested before the set is cleared, so a wrong code leaves the old bits in
        // place, while a failure further down leaves the set empty.
        if (!l->ReadDword(code) || code != kCode)
            return false;
        v.set->Clear();
        int32_t count = 0;
        if (!l->ReadInt(count) || count < 0)
            return false;
        uint32_t words[kWords] = {};
        // Words beyond the fourth are still read, since the next item starts after them. With a
        // count of 6, words 0 to 3 are kept and words 4 and 5 are read and dropped.
        for (int32_t i = 0; i < count; ++i)
        {
            uint32_t word = 0;
            if (!l->ReadDword(word))
                return false;
            if (uint32_t(i) < kWords)
                words[i] = word;
        }
        // The bits are copied only after every stored word was read, so a stream that ends early
        // never leaves a half-filled set.
        for (uint32_t w = 0; w < kWords; ++w)
            for (uint32_t b = 0; b < 32; ++b)
                v.set->Set(w * 32 + b, (words[w] >> b) & 1u);
        return true;
    }
};

// A register text as a string of 32 inline characters travels: the WORD length + 1, the text and
// its terminating zero. A load keeps the text up to its first zero.
template <> struct SerializeAdapterObject<logic::TextItem> : PlainAdapterBase<logic::TextItem>
{
    static constexpr uint32_t kSize = 32 + 8;
    static constexpr size_t kMaxLength = 0xFFFE;

    static bool Write(ISave* s, char*, const logic::TextItem& v, IManager*, uint32_t)
    {
        // The WORD length holds at most 65534 characters; a longer text is cut there.
        const size_t length = v.text->size() < kMaxLength ? v.text->size() : kMaxLength;
        // The text "abc" goes out as the WORD 4, three characters and a zero; an empty text is the
        // WORD 1 and a zero. The cut at 65534 lets length + 1 reach 65535 at most, the largest
        // value a WORD holds.
        return s->WriteWord(uint16_t(length + 1)) &&
               (length == 0 || s->WriteBytes(v.text->data(), uint32_t(length))) && s->WriteChar(0);
    }
    static bool Read(ILoad* l, char*, logic::TextItem& v, IManager*, uint32_t)
    {
        uint16_t stored = 0;
        if (!ReadWordInto(l, stored))
            return false;
        // A stored length of 0 reads no bytes and gives an empty text. The register's text is
        // replaced only once the bytes have arrived.
        std::vector<char> bytes(stored);
        if (stored > 0 && !l->ReadBytes(bytes.data(), stored))
            return false;
        size_t length = 0;
        // The scan is bounded by the byte count as well, so a stored text without a terminating
        // zero is taken whole.
        while (length < bytes.size() && bytes[length] != '\0')
            ++length;
        v.text->assign(bytes.data(), length);
        return true;
    }
};
} // namespace Vesk::kavrel::ai::utility

namespace Vesk::kavrel::ai::logic
{
namespace
{
// The stored count of one array; a count past the register limit stops the pass.
bool SerializeCount(utility::SerializerEx& s, uint32_t& count)
{
    // Saving writes the caller's count; loading overwrites it with the stored one. The limit is
    // tested before the caller resizes its array: 128 passes, 129 ends the pass.
    s.Serialize(count);
    if (s.IsLoading() && count > MAX_REGISTERS)
    {
        s.SetError("Too many condition registers");
        return false;
    }
    return !s.HasError();
}

void SerializeSet(utility::SerializerEx& s, BitSet<1>& set)
{
    BitsItem item{&set};
    s.Serialize(item);
}

// The order of the calls is the stream layout for both directions, so moving, adding or removing
// one makes existing data unreadable under the same version number.
template <class Floats, class Strings, class Ints>
bool Pass(utility::SerializerEx& s, uint32_t& flags, BitSet<1>& bools, Floats& floats, Strings& strings,
          Ints& ints, BitSet<1>* changes, BitSet<1>* assigned)
{
    s.Serialize(flags);
    SerializeSet(s, bools);
    uint32_t n = uint32_t(floats.size());
    if (!SerializeCount(s, n))
        return false;
    // When saving, n is the current size and nothing changes. When loading, the array takes the
    // stored size, which may also shorten it.
    floats.resize(n);
    s.SerializeFloats(floats.data(), n);
    n = uint32_t(strings.size());
    if (!SerializeCount(s, n))
        return false;
    strings.resize(n);
    for (LgcString& text : strings)
    {
        TextItem item{&text};
        s.Serialize(item);
    }
    n = uint32_t(ints.size());
    if (!SerializeCount(s, n))
        return false;
    ints.resize(n);
    s.SerializeInts(ints.data(), n);
    // The index follows RegType: bool, float, string, int. Renumbering that enum would change
    // which set each stored position belongs to.
    for (int t = 0; t < 4; ++t)
        SerializeSet(s, changes[t]);
    for (int t = 0; t < 4; ++t)
        SerializeSet(s, assigned[t]);
    return !s.HasError();
}
} // namespace

bool Conditions::Save(ISave* saver, IManager* manager)
{
    utility::SerializerEx s(manager);
    if (saver == nullptr || !s.Begin(nullptr, saver, kDataVersion, 0))
        return false;
    return Pass(s, m_ChangeFlags, m_Bools, m_Floats, m_Strings, m_Ints, m_Changes, m_Assigned);
}

bool Conditions::Load(ILoad* loader, IManager* manager)
{
    utility::SerializerEx s(manager);
    if (loader == nullptr || !s.Begin(loader, nullptr, kDataVersion, 0))
        return false;
    // The resizes and text assignments in the pass can run out of memory while loading; that
    // becomes a warning and a false result here.
    try
    {
        return Pass(s, m_ChangeFlags, m_Bools, m_Floats, m_Strings, m_Ints, m_Changes, m_Assigned);
    }
    catch (const std::bad_alloc&)
    {
        LogWarning("WARNING: Out of logic memory for condition registers");
        return false;
    }
}

} // namespace Vesk::kavrel::ai::logic

// --- The script class "Conditions" -------------------------------------------------------------

#include "Script/ScriptBinding.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
// The object and name of a call: null when the first argument is no object or the second no
// text; a mismatch of the whole signature is reported and the call goes on.
Conditions* Arguments(lua_State* L, const char* function, const char* signature, const char*& name)
{
    ScriptArgs::Check(L, function, signature);
    name = lua_tostring(L, 2);
    // The userdata holds the address of the ILuaObject base, so the pointer is cast to that base
    // first and then down to Conditions. A direct cast from the void pointer would skip any offset
    // between the two. A null stays null through both casts.
    auto* object = static_cast<::Vesk::ILuaObject*>(lua_touserdata(L, 1));
    auto* c = static_cast<Conditions*>(object);
    return c != nullptr && name != nullptr && name[0] != '\0' ? c : nullptr;
}

int SetBool(lua_State* L)
{
    const char* name;
    // VESK_INVALID as the hint forces the lookup by name, so a script can create a register simply
    // by writing to a new name. By Lua's rules only nil and false count as false, so the number 0
    // stores true.
    if (Conditions* c = Arguments(L, "Conditions.SetBool", "usb", name))
        c->SetBool(name, VESK_INVALID, lua_toboolean(L, 3) != 0);
    return 0;
}

int SetInt(lua_State* L)
{
    const char* name;
    // An argument that is neither a number nor numeric text arrives as 0 and is stored as such.
    if (Conditions* c = Arguments(L, "Conditions.SetInt", "usn", name))
        c->SetInt(name, VESK_INVALID, int32_t(lua_tointeger(L, 3)));
    return 0;
}

int SetString(lua_State* L)
{
    const char* name;
    if (Conditions* c = Arguments(L, "Conditions.SetString", "uss", name))
    {
        // Lua returns null for a value with no text form, such as nil or a table; the register
        // then becomes empty.
        const char* text = lua_tostring(L, 3);
        c->SetString(name, VESK_INVALID, text != nullptr ? text : "");
    }
    return 0;
}

int SetFloat(lua_State* L)
{
    const char* name;
    if (Conditions* c = Arguments(L, "Conditions.SetFloat", "usf", name))
        c->SetFloat(name, VESK_INVALID, float(lua_tonumber(L, 3)));
    return 0;
}

int Set(lua_State* L)
{
    const char* name;
    Conditions* c = Arguments(L, "Conditions.Set", "uss|usb|usn|usf", name);
    if (c == nullptr)
        return 0;
    // The Lua type of the value selects the register type, and each type has its own name list.
    // Setting "x" to true and later to "on" therefore leaves two registers named "x", one bool and
    // one string.
    switch (lua_type(L, 3))
    {
    case LUA_TBOOLEAN:
        c->SetBool(name, VESK_INVALID, lua_toboolean(L, 3) != 0);
        break;
    case LUA_TFLOAT:
        c->SetFloat(name, VESK_INVALID, float(lua_tonumber(L, 3)));
        break;
    case LUA_TSTRING:
        c->SetString(name, VESK_INVALID, lua_tostring(L, 3));
        break;
    // Everything else is stored as an int, including a missing value, which becomes 0.
    default:
        c->SetInt(name, VESK_INVALID, int32_t(lua_tointeger(L, 3)));
        break;
    }
    return 0;
}

// Getters of a name the list of the type does not hold return no value.
int GetBool(lua_State* L)
{
    const char* name;
    Conditions* c = Arguments(L, "Conditions.GetBool", "us", name);
    // Find is used rather than the setters' lookup, so asking for an unknown name does not add it
    // to the shared cache.
    const uint32_t reg = c != nullptr ? c->GetCache()->GetBoolCache().Find(name) : VESK_INVALID;
    if (reg == VESK_INVALID)
        return 0;
    lua_pushboolean(L, c->GetBool(reg) ? 1 : 0);
    return 1;
}

int GetInt(lua_State* L)
{
    const char* name;
    Conditions* c = Arguments(L, "Conditions.GetInt", "us", name);
    const uint32_t reg = c != nullptr ? c->GetCache()->GetIntCache().Find(name) : VESK_INVALID;
    if (reg == VESK_INVALID)
        return 0;
    // A name may be listed while this object has no entry for it yet, for instance index 9 with 8
    // stored ints. The script then gets 0, not an absent value.
    lua_pushinteger(L, c->GetInt(reg));
    return 1;
}

int GetFloat(lua_State* L)
{
    const char* name;
    Conditions* c = Arguments(L, "Conditions.GetFloat", "us", name);
    const uint32_t reg = c != nullptr ? c->GetCache()->GetFloatCache().Find(name) : VESK_INVALID;
    if (reg == VESK_INVALID)
        return 0;
    lua_pushnumber(L, c->GetFloat(reg));
    return 1;
}

int GetString(lua_State* L)
{
    const char* name;
    Conditions* c = Arguments(L, "Conditions.GetString", "us", name);
    const uint32_t reg = c != nullptr ? c->GetCache()->GetStringCache().Find(name) : VESK_INVALID;
    if (reg == VESK_INVALID)
        return 0;
    lua_pushstring(L, c->GetString(reg));
    return 1;
}

int Get(lua_State* L)
{
    const char* name;
    Conditions* c = Arguments(L, "Conditions.Get", "us", name);
    if (c == nullptr)
        return 0;
    ConditionsRegCache* cache = c->GetCache();
    uint32_t reg;
    // The lists are tried in the order bool, int, float, string, and the first that holds the name
    // wins. A name present as both bool and string returns the bool, even if the string was
    // written last.
    if ((reg = cache->GetBoolCache().Find(name)) != VESK_INVALID)
        lua_pushboolean(L, c->GetBool(reg) ? 1 : 0);
    else if ((reg = cache->GetIntCache().Find(name)) != VESK_INVALID)
        lua_pushinteger(L, c->GetInt(reg));
    else if ((reg = cache->GetFloatCache().Find(name)) != VESK_INVALID)
        lua_pushnumber(L, c->GetFloat(reg));
    else if ((reg = cache->GetStringCache().Find(name)) != VESK_INVALID)
        lua_pushstring(L, c->GetString(reg));
    else
        return 0;
    return 1;
}

// The list is passed without a length, so the null pair must remain the last entry. Registering
// and unregistering share it, which keeps the two in step.
const ScriptFunctionList g_ConditionsFunctions[] = {
    {"SetBool", SetBool}, {"SetInt", SetInt}, {"SetString", SetString}, {"SetFloat", SetFloat},
    {"GetBool", GetBool}, {"GetInt", GetInt}, {"GetString", GetString}, {"GetFloat", GetFloat},
    {"Set", Set},         {"Get", Get},       {nullptr, nullptr},
};

class ConditionsScript : public IScriptRegistrator
{
public:
    const char* GetName() override { return "Conditions"; }
    void Register(ScriptManager* manager) override { RegisterConditionsScript(manager); }
    void Unregister(ScriptManager* manager) override
    {
        // The table is chosen on the manager before the functions are removed, and the choice is
        // cleared afterwards, mirroring the registration.
        manager->SetCurrentTable("Conditions");
        manager->UnregisterFunctions(g_ConditionsFunctions);
        manager->SetCurrentTable(nullptr);
    }
};

// The single instance through which the host's registration pass reaches these functions. It holds
// no state of its own.
ConditionsScript g_ConditionsScript;
} // namespace

void RegisterConditionsScript(ScriptManager* manager)
{
    // Without a manager nothing is registered and no error is raised.
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("Conditions");
    manager->RegisterFunction(g_ConditionsFunctions);
    manager->SetCurrentTable(nullptr);
}

} // namespace Vesk::kavrel::ai::logic
