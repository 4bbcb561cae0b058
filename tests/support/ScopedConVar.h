// Sets a console variable of any kind but text for one test (or one scope) and gives its value
// back after.
#pragma once

#include "UI/ConVar.h"

#include <cstdint>

namespace Vesk::test
{

class ScopedVar
{
public:
    ScopedVar(ConVar& var, float value) : m_Var(var)
    {
        if (var.GetType() == ConVar::T_FLOAT)
            m_Old = var.GetFloat(), var.SetFloat(value);
        else if (var.GetType() == ConVar::T_INT)
            m_Old = float(var.GetInt()), var.SetInt(int32_t(value));
        else
            m_Old = var.GetBool() ? 1.0f : 0.0f, var.SetBool(value != 0.0f);
    }
    ~ScopedVar()
    {
        if (m_Var.GetType() == ConVar::T_FLOAT)
            m_Var.SetFloat(m_Old);
        else if (m_Var.GetType() == ConVar::T_INT)
            m_Var.SetInt(int32_t(m_Old));
        else
            m_Var.SetBool(m_Old != 0.0f);
    }
    ScopedVar(const ScopedVar&) = delete;
    ScopedVar& operator=(const ScopedVar&) = delete;

private:
    ConVar& m_Var;
    float m_Old = 0.0f;
};

} // namespace Vesk::test
