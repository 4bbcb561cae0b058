// Binding sets: self-registering registrators of native function tables, the base of objects
// handed to scripts, and the proxy protocol of the global table "__Base_Object__".
#pragma once

#include <cstdint>

#include "Script/ScriptValue.h"
#include "Script/lua/lua.h"

namespace Vesk
{

class ScriptManager;

// One binding set. A registrator links itself into a static list when it is constructed and
// unlinks itself when it goes; the registration pass, run once right after the script host is
// created, calls Register of every linked registrator in the order of construction.
class IScriptRegistrator
{
public:
    IScriptRegistrator();
    virtual ~IScriptRegistrator();
    IScriptRegistrator(const IScriptRegistrator&) = delete;
    IScriptRegistrator& operator=(const IScriptRegistrator&) = delete;

    // A descriptive name of the set.
    virtual const char* GetName() = 0;
    // Sets the table, registers the functions (and constants), sets the current table back to null.
    virtual void Register(ScriptManager* manager) = 0;
    virtual void Unregister(ScriptManager* manager) = 0;

    IScriptRegistrator* GetNext() const { return m_Next; }
    IScriptRegistrator* GetPrev() const { return m_Prev; }

    // The registration pass: under a ScriptLock, Register of every linked registrator.
    static void RegisterAll(ScriptManager* manager);

    static IScriptRegistrator* s_ScriptReg_Start;
    static IScriptRegistrator* s_ScriptReg_End;

private:
    IScriptRegistrator* m_Next;
    IScriptRegistrator* m_Prev;
};

// The type mark of every object handed to scripts.
inline constexpr uint32_t kLuaObjectTypeMagic = 0xFA7B810Cu;

// The base of every object that scripts receive as a light userdata pointer.
class ILuaObject
{
public:
    virtual ~ILuaObject() = default;
    virtual uint32_t GetTypeMagic() { return kLuaObjectTypeMagic; }
};

// An object that scripts reach through a proxy table: a table whose metatable is the global
// "__Base_Object__" and whose raw field "__base_object__" holds the object's pointer. Live proxy
// objects are known to the host, so a handler refuses a pointer that is not one of them (or whose
// type mark is wrong) without calling into it.
class ILuaProxyObject : public ILuaObject
{
public:
    ILuaProxyObject();
    ~ILuaProxyObject() override;
    ILuaProxyObject(const ILuaProxyObject&) = delete;
    ILuaProxyObject& operator=(const ILuaProxyObject&) = delete;

    // Writes the value of the field key into out.
    virtual void LuaGet(ScriptValue& out, ScriptValue key) = 0;
    virtual void LuaSet(ScriptValue key, ScriptValue value) = 0;
    // The text that tostring shows for the proxy.
    virtual const char* LuaName() = 0;
    // The proxy is being collected.
    virtual void LuaRelease() = 0;

    // True when the pointer is a live proxy object with the right type mark.
    static bool IsProxyObject(const void* pointer);
};

// The four handlers of "__Base_Object__".
int LuaProxyIndex(lua_State* L);
int LuaProxyNewIndex(lua_State* L);
int LuaProxyGC(lua_State* L);
int LuaProxyToString(lua_State* L);

} // namespace Vesk
