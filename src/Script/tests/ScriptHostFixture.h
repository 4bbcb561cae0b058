// Shared fixture of the script host tests: a fresh script manager per test whose output goes
// to a capture device, and the file system started for the tests that load files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/OutputDevice.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"
#include "support/FatalTrap.h"

namespace Vesk::test
{

class CaptureDevice : public OutputDevice
{
public:
    void Write(const char* text) override { m_Texts.push_back(text); }

    std::vector<std::string> m_Texts;

    bool Has(const std::string& part) const
    {
        for (const std::string& t : m_Texts)
        {
            if (t.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& t : m_Texts)
            all += t + "\n";
        return all;
    }
};

class ScriptHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Manager = std::make_unique<ScriptManager>();
        m_Manager->SetOutput(&m_Out);
    }
    void TearDown() override
    {
        m_Manager.reset();
        EXPECT_EQ(g_ScriptMgr, nullptr);
    }

    lua_State* L() const { return m_Manager->GetState(); }
    ScriptManager& Mgr() { return *m_Manager; }

    // Runs text and returns the global g as a string ("nil" when it is not one).
    std::string RunAndGet(const char* text, const char* global = "g")
    {
        m_Manager->RunString(text, false);
        lua_pushstring(L(), global);
        lua_gettable(L(), LUA_GLOBALSINDEX);
        const char* s = lua_tostring(L(), -1);
        std::string r = s != nullptr ? s : "nil";
        lua_pop(L(), 1);
        return r;
    }

    CaptureDevice m_Out;
    std::unique_ptr<ScriptManager> m_Manager;
};

} // namespace Vesk::test
