/*
 * Keeps named, typed values on one doubly linked list that runs through the variables themselves.
 * The constructors store type and value and then append through Link; the destructor unlinks, and
 * Find walks from the head. The typed getters and setters serve their own type: on another, after
 * the assert, a read gives false, zero or empty text and a write changes nothing.
 */
#include "UI/ConVar.h"

#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

// Constant-initialized, so both are null before a namespace-scope ConVar in another source file is
// constructed.
ConVar* g_cvarListHead = nullptr;
ConVar* g_cvarListTail = nullptr;

ConVar::ConVar(const char* name, bool value) : m_varType(T_BOOL), m_Name(name)
{
    VESK_ASSERT(name);
    m_Value.b = value;
    Link();
}

ConVar::ConVar(const char* name, int32_t value) : m_varType(T_INT), m_Name(name)
{
    VESK_ASSERT(name);
    m_Value.i = value;
    Link();
}

ConVar::ConVar(const char* name, float value) : m_varType(T_FLOAT), m_Name(name)
{
    VESK_ASSERT(name);
    m_Value.f = value;
    Link();
}

ConVar::ConVar(const char* name, const char* value) : m_varType(T_STRING), m_Name(name)
{
    VESK_ASSERT(name);
    // InitString tests this pointer before it frees an old buffer, so it must be null first. A
    // null value leaves it null, and GetString then returns empty text.
    m_Value.s = nullptr;
    InitString(value);
    Link();
}

void ConVar::Link()
{
    m_next = nullptr;
    m_prev = g_cvarListTail;
    if (g_cvarListTail != nullptr)
        g_cvarListTail->m_next = this;
    else
        g_cvarListHead = this;
    g_cvarListTail = this;
}

ConVar::~ConVar()
{
    VESK_ASSERT(g_cvarListHead != NULL);
    VESK_ASSERT(g_cvarListTail != NULL);
    if (g_cvarListHead == this)
        g_cvarListHead = m_next;
    else
    {
        VESK_ASSERT(m_prev != NULL);
        if (m_prev != nullptr)
            m_prev->m_next = m_next;
    }
    if (g_cvarListTail == this)
        g_cvarListTail = m_prev;
    else
    {
        VESK_ASSERT(m_next != NULL);
        if (m_next != nullptr)
            m_next->m_prev = m_prev;
    }
    m_next = m_prev = nullptr;
    // Only a string keeps a pointer in the union; for the other types the same bytes are a number
    // or a flag.
    if (m_varType == T_STRING && m_Value.s != nullptr)
        VESK_DELETE_ARRAY("~ConVar", m_Value.s);
}

void ConVar::InitString(const char* text)
{
    if (text == nullptr)
    {
        if (m_Value.s != nullptr)
            m_Value.s[0] = '\0';
        return;
    }
    const size_t length = std::strlen(text);
    // Strictly less leaves a byte for the terminator: capacity 21 takes 20 characters. Capacity 0
    // fails even for empty text, so a first text gets a buffer below. The move allows for text
    // that lies inside this same buffer.
    if (length < m_StringCapacity)
    {
        std::memmove(m_Value.s, text, length + 1);
        return;
    }
    // The text may be the variable's own: copy it before the old buffer goes.
    VESK_MARK_ALLOCATION_SITE("InitString");
    // Room for the terminator and 15 characters of growth: a 5-character text gets 21 bytes.
    char* buffer = new char[length + 16];
    std::memcpy(buffer, text, length + 1);
    if (m_Value.s != nullptr)
        VESK_DELETE_ARRAY("InitString", m_Value.s);
    m_Value.s = buffer;
    m_StringCapacity = uint32_t(length + 16);
}

bool ConVar::GetBool() const
{
    VESK_ASSERT_TEXT(m_varType == T_BOOL, "m_varType==T_BOOL");
    return m_varType == T_BOOL && m_Value.b;
}

int32_t ConVar::GetInt() const
{
    VESK_ASSERT_TEXT(m_varType == T_INT, "m_varType==T_INT");
    return m_varType == T_INT ? m_Value.i : 0;
}

float ConVar::GetFloat() const
{
    VESK_ASSERT_TEXT(m_varType == T_FLOAT, "m_varType==T_FLOAT");
    return m_varType == T_FLOAT ? m_Value.f : 0.0f;
}

const char* ConVar::GetString() const
{
    VESK_ASSERT_TEXT(m_varType == T_STRING, "m_varType==T_STRING");
    if (m_varType != T_STRING || m_Value.s == nullptr)
        return "";
    return m_Value.s;
}

void ConVar::SetBool(bool value)
{
    VESK_ASSERT_TEXT(m_varType == T_BOOL, "m_varType==T_BOOL");
    if (m_varType == T_BOOL)
        m_Value.b = value;
}

void ConVar::SetInt(int32_t value)
{
    VESK_ASSERT_TEXT(m_varType == T_INT, "m_varType==T_INT");
    if (m_varType == T_INT)
        m_Value.i = value;
}

void ConVar::SetFloat(float value)
{
    VESK_ASSERT_TEXT(m_varType == T_FLOAT, "m_varType==T_FLOAT");
    if (m_varType == T_FLOAT)
        m_Value.f = value;
}

void ConVar::SetString(const char* text)
{
    VESK_ASSERT_TEXT(m_varType == T_STRING, "m_varType==T_STRING");
    if (m_varType == T_STRING)
        InitString(text);
}

ConVar* ConVar::Find(const char* name)
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return nullptr;
    // With duplicate names the variable constructed first is the one found.
    for (ConVar* var = g_cvarListHead; var != nullptr; var = var->m_next)
        if (faststricmp(var->m_Name.Get(), name))
            return var;
    return nullptr;
}

ConVar* ConVar::GetFirst()
{
    return g_cvarListHead;
}

} // namespace Vesk
