// Registrators, the live proxy objects and the "__Base_Object__" handlers.
#include "Script/ScriptBinding.h"

#include <mutex>
#include <unordered_set>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Script/LuaTable.h"
#include "Script/ScriptManager.h"
#include "Script/lua/lauxlib.h"

namespace Vesk
{

// --- Registrators --------------------------------------------------------------------------

IScriptRegistrator* IScriptRegistrator::s_ScriptReg_Start = nullptr;
// Both ends are constant-initialized, which comes before any constructor of a static object runs,
// so static registrators in other source files can link themselves in whatever order they are
// built.
IScriptRegistrator* IScriptRegistrator::s_ScriptReg_End = nullptr;

// Appends at the tail, which is what makes the walk in RegisterAll follow the order of
// construction.
IScriptRegistrator::IScriptRegistrator() : m_Next(nullptr), m_Prev(nullptr)
{
    if (s_ScriptReg_Start == nullptr)
    {
        VESK_ASSERT_TEXT(s_ScriptReg_End == nullptr, "s_ScriptReg_End == NULL");
        s_ScriptReg_Start = this;
    }
    else
    {
        VESK_ASSERT(s_ScriptReg_End);
        if (s_ScriptReg_End != nullptr)
        {
            s_ScriptReg_End->m_Next = this;
            m_Prev = s_ScriptReg_End;
        }
    }
    s_ScriptReg_End = this;
}

IScriptRegistrator::~IScriptRegistrator()
{
    // Equal ends mean a list of one, so both ends go back to null together; the next registrator
    // then takes the empty-list branch of the constructor.
    if (s_ScriptReg_Start == s_ScriptReg_End)
    {
        VESK_ASSERT(this == s_ScriptReg_Start);
        if (this == s_ScriptReg_Start)
            s_ScriptReg_Start = s_ScriptReg_End = nullptr;
    }
    else if (this == s_ScriptReg_Start)
    {
        s_ScriptReg_Start = m_Next;
        if (m_Next != nullptr)
            m_Next->m_Prev = nullptr;
    }
    else if (this == s_ScriptReg_End)
    {
        s_ScriptReg_End = m_Prev;
        if (m_Prev != nullptr)
            m_Prev->m_Next = nullptr;
    }
    else
    {
        VESK_ASSERT(m_Next);
        VESK_ASSERT(m_Prev);
        if (m_Next != nullptr && m_Prev != nullptr)
        {
            m_Prev->m_Next = m_Next;
            m_Next->m_Prev = m_Prev;
        }
    }
    m_Next = m_Prev = nullptr;
}

void IScriptRegistrator::RegisterAll(ScriptManager* manager)
{
    VESK_ASSERT(manager);
    if (manager == nullptr)
        return;
    // Held over the whole pass. If it is the outermost lock, its end also sets the current table
    // back to null and frees the temporary tables.
    ScriptLock lock;
    for (IScriptRegistrator* r = s_ScriptReg_Start; r != nullptr; r = r->m_Next)
        r->Register(manager);
}

// --- Live proxy objects --------------------------------------------------------------------

namespace
{

struct ProxyRegistry
{
    std::mutex lock;
    std::unordered_set<const void*> objects;
};

ProxyRegistry& Proxies()
{
    // Made on first use and not destroyed, so proxy objects with static lifetime can still enter
    // and leave the set while the process starts or ends.
    static ProxyRegistry* registry = new ProxyRegistry; // lives to the end of the process
    return *registry;
}

} // namespace

ILuaProxyObject::ILuaProxyObject()
{
    ProxyRegistry& r = Proxies();
    std::lock_guard<std::mutex> guard(r.lock);
    // The address stored is that of the ILuaProxyObject part. With several base classes it can
    // differ from the address of the whole object, so the pointer given to scripts must be
    // converted to ILuaProxyObject first.
    r.objects.insert(static_cast<const void*>(this));
}

ILuaProxyObject::~ILuaProxyObject()
{
    ProxyRegistry& r = Proxies();
    std::lock_guard<std::mutex> guard(r.lock);
    r.objects.erase(static_cast<const void*>(this));
}

bool ILuaProxyObject::IsProxyObject(const void* pointer)
{
    if (pointer == nullptr)
        return false;
    {
        ProxyRegistry& r = Proxies();
        std::lock_guard<std::mutex> guard(r.lock);
        // The pointer is compared as a plain address before anything is read through it; the
        // virtual GetTypeMagic runs only for an address found in the set.
        if (r.objects.find(pointer) == r.objects.end())
            return false;
    }
    ILuaProxyObject* object = static_cast<ILuaProxyObject*>(const_cast<void*>(pointer));
    return object->GetTypeMagic() == kLuaObjectTypeMagic;
}

// --- Proxy handlers ------------------------------------------------------------------------

namespace
{

// The object behind the proxy at index 1 (its raw field "__base_object__"); raises a script
// error when the field does not hold a live proxy object, so nothing else is ever called into.
ILuaProxyObject* ProxyObject(lua_State* L)
{
    // luaL_error does not return to its caller, so the null returns after it are not reached and
    // the handlers use the result without a null test.
    if (!lua_istable(L, 1))
    {
        luaL_error(L, "proxy object expected, got %s", lua_typename(L, lua_type(L, 1)));
        return nullptr;
    }
    // A raw read: an ordinary one would come back to __index for a proxy without the field.
    lua_pushstring(L, "__base_object__");
    lua_rawget(L, 1);
    const ScriptValue field = ToScriptValue(L, -1);
    lua_pop(L, 1);
    void* pointer = field.GetUserData();
    if (!ILuaProxyObject::IsProxyObject(pointer))
    {
        luaL_error(L, "the proxy's __base_object__ is not a script object");
        return nullptr;
    }
    return static_cast<ILuaProxyObject*>(pointer);
}

ScriptManager* Manager()
{
    VESK_ASSERT(g_ScriptMgr);
    return g_ScriptMgr;
}

} // namespace

int LuaProxyIndex(lua_State* L)
{
    ScriptManager* manager = Manager();
    if (manager == nullptr)
        return 0;
    // Keeps the temporary tables of the converted key alive for the whole handler.
    ScriptLock lock;
    ILuaProxyObject* object = ProxyObject(L);
    const ScriptValue key = ToScriptValue(L, 2);
    lua_settop(L, 0);
    ScriptValue out;
    object->LuaGet(out, key);
    PushScriptValue(L, out);
    // PushScriptValue pushes nothing for a code outside the range, so nil fills in and the handler
    // still has the one result it announces.
    if (out.type < SVT_FLOAT || out.type > SVT_TABLE_NAME)
        lua_pushnil(L);
    return 1;
}

// The interpreter passes the proxy, the key and the value in slots 1 to 3, and calls this for keys
// that the proxy table does not hold itself.
int LuaProxyNewIndex(lua_State* L)
{
    ScriptManager* manager = Manager();
    if (manager == nullptr)
        return 0;
    ScriptLock lock;
    ILuaProxyObject* object = ProxyObject(L);
    const ScriptValue key = ToScriptValue(L, 2);
    const ScriptValue value = ToScriptValue(L, 3);
    lua_settop(L, 0);
    object->LuaSet(key, value);
    return 0;
}

int LuaProxyGC(lua_State* L)
{
    ScriptManager* manager = Manager();
    if (manager == nullptr)
        return 0;
    ScriptLock lock;
    ILuaProxyObject* object = ProxyObject(L);
    lua_settop(L, 0);
    // The object may end its own life in this call, so nothing here uses it afterwards.
    object->LuaRelease();
    return 0;
}

int LuaProxyToString(lua_State* L)
{
    ScriptManager* manager = Manager();
    if (manager == nullptr)
        return 0;
    ScriptLock lock;
    ILuaProxyObject* object = ProxyObject(L);
    lua_settop(L, 0);
    const char* name = object->LuaName();
    // A null name becomes an empty text because print insists that tostring gives a string.
    lua_pushstring(L, name != nullptr ? name : "");
    return 1;
}

} // namespace Vesk
