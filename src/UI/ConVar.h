// Console variables: named, typed settings (boolean, float, string, integer) that join one global
// list when they are constructed, so that the console, the configuration's "Vars" block and
// scripts can find them by name (without regard to ASCII case).
#pragma once

#include <cstdint>

#include "Core/BufString.h"

namespace Vesk
{

class ConVar
{
public:
    enum Type : uint16_t
    {
        T_BOOL = 1,
        T_FLOAT = 2,
        T_STRING = 3,
        T_INT = 4,
    };

    ConVar(const char* name, bool value);
    ConVar(const char* name, int32_t value);
    ConVar(const char* name, float value);
    ConVar(const char* name, const char* value);
    ~ConVar();
    ConVar(const ConVar&) = delete;
    ConVar& operator=(const ConVar&) = delete;

    void InitString(const char* text);

    bool GetBool() const;
    int32_t GetInt() const;
    float GetFloat() const;
    const char* GetString() const;
    void SetBool(bool value);
    void SetInt(int32_t value);
    void SetFloat(float value);
    void SetString(const char* text);

    uint16_t GetType() const { return m_varType; }
    const char* GetName() const { return m_Name.Get(); }
    // Bytes of the owned text buffer of a string variable (0 while it has none).
    uint32_t GetStringCapacity() const { return m_StringCapacity; }
    ConVar* GetNext() const { return m_next; }

    static ConVar* Find(const char* name);
    static ConVar* GetFirst();

private:
    void Link();

    uint16_t m_varType;
    // Kept 32-bit so that a long text (from a script, say) cannot wrap the capacity.
    uint32_t m_StringCapacity = 0;
    BufString<48, 1> m_Name;
    union
    {
        bool b;
        float f;
        int32_t i;
        char* s;
    } m_Value{};
    ConVar* m_next = nullptr;
    ConVar* m_prev = nullptr;
};

extern ConVar* g_cvarListHead;
extern ConVar* g_cvarListTail;

} // namespace Vesk
