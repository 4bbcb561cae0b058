// Registrator linking and the "__Base_Object__" proxy protocol.

#include <gtest/gtest.h>

#include <string>

#include "Script/ScriptBinding.h"
#include "Script/tests/ScriptHostFixture.h"

namespace
{

using namespace Vesk;
using Vesk::test::ScriptHostTest;

// Answers a fixed text, so a script result that holds it proves the call went through the
// registered table entry.
int NameFunction(lua_State* L)
{
    lua_pushstring(L, "name");
    return 1;
}

// Constructing one links it at the end of the global registrator list and deleting it unlinks it,
// which the tests below rely on. The name is kept as a bare pointer, so its text must outlive the
// object; the tests pass literals.
class NamedRegistrator : public IScriptRegistrator
{
public:
    explicit NamedRegistrator(const char* name) : m_Name(name) {}
    const char* GetName() override { return m_Name; }
    void Register(ScriptManager* manager) override
    {
        // The table is chosen first because the function and the integer both go into the current
        // table. Going back to nullptr afterwards keeps the next registrator from inheriting this
        // one's table.
        manager->SetCurrentTable(m_Name);
        manager->RegisterSingleFunction("Name", &NameFunction);
        manager->SetInteger("registered", 1);
        manager->SetCurrentTable(nullptr);
    }
    void Unregister(ScriptManager*) override {}

private:
    const char* m_Name;
};

TEST(ScriptRegistratorTest, LinkingAndUnlinkingKeepTheListWhole)
{
    // The list is global and may already hold entries, so the test measures against the end it
    // finds instead of assuming an empty list.
    IScriptRegistrator* const before = IScriptRegistrator::s_ScriptReg_End;
    auto* a = new NamedRegistrator("A");
    auto* b = new NamedRegistrator("B");
    auto* c = new NamedRegistrator("C");
    EXPECT_EQ(a->GetPrev(), before);
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(b->GetNext(), c);
    EXPECT_EQ(c->GetPrev(), b);
    EXPECT_EQ(IScriptRegistrator::s_ScriptReg_End, c);
    delete b; // the middle one: the first and the third are linked
    EXPECT_EQ(a->GetNext(), c);
    EXPECT_EQ(c->GetPrev(), a);
    delete c; // the end one
    EXPECT_EQ(IScriptRegistrator::s_ScriptReg_End, a);
    EXPECT_EQ(a->GetNext(), nullptr);
    delete a;
    EXPECT_EQ(IScriptRegistrator::s_ScriptReg_End, before);
    // The start pointer has a known value only when nothing was linked before; otherwise it
    // belongs to an earlier registrator and these checks are skipped.
    if (before == nullptr)
    {
        EXPECT_EQ(IScriptRegistrator::s_ScriptReg_Start, nullptr);
        // first of two, then the only one
        auto* x = new NamedRegistrator("X");
        auto* y = new NamedRegistrator("Y");
        delete x;
        EXPECT_EQ(IScriptRegistrator::s_ScriptReg_Start, y);
        EXPECT_EQ(y->GetPrev(), nullptr);
        delete y;
        EXPECT_EQ(IScriptRegistrator::s_ScriptReg_Start, nullptr);
        EXPECT_EQ(IScriptRegistrator::s_ScriptReg_End, nullptr);
    }
}

TEST_F(ScriptHostTest, TheRegistrationPassRegistersEveryLinkedSet)
{
    NamedRegistrator one("One");
    NamedRegistrator two("Two");
    IScriptRegistrator::RegisterAll(&Mgr());
    // In Lua + binds tighter than .., so 1 + 1 is added first and the sum is then joined with the
    // text: 2 .. "name" gives "2name".
    EXPECT_EQ(RunAndGet("g = One.registered + Two.registered .. One.Name()"), "2name");
    EXPECT_EQ(Mgr().GetUseCount(), 0);
}

// --- Proxy objects ------------------------------------------------------------------------

class Door : public ILuaProxyObject
{
public:
    // The type is tested before key.s is read as text. Any key other than the text "open" gives
    // m_Value, so d.count and d.other would read the same number.
    void LuaGet(ScriptValue& out, ScriptValue key) override
    {
        ++m_Gets;
        if (key.type == SVT_STRING && std::string(key.s) == "open")
            out = ScriptValue::Bool(m_Open);
        else
            out = ScriptValue::Int(m_Value);
    }
    void LuaSet(ScriptValue key, ScriptValue value) override
    {
        if (key.type == SVT_STRING && std::string(key.s) == "open")
            m_Open = value.GetBool();
        else
            m_Value = value.GetInt();
    }
    const char* LuaName() override { return "door"; }
    void LuaRelease() override { ++m_Releases; }

    bool m_Open = false;
    int32_t m_Value = 0;
    // Lets the tests prove whether a script read reached the object or was refused before it.
    int m_Gets = 0;
    int m_Releases = 0;
};

// A live proxy object whose type mark is wrong.
class WrongMark : public Door
{
public:
    uint32_t GetTypeMagic() override { return 0x12345678u; }
};

// Publishes three pointers as script globals and a helper that wraps one in a table with the
// host's metatable. TearDown destroys the manager while the members still exist, so the script
// state does not outlive the objects it points at.
class ProxyTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        Mgr().SetUserData("door", &m_Door);
        Mgr().SetUserData("forged", &m_NotAnObject);
        Mgr().SetUserData("wrongmark", &m_WrongMark);
        Mgr().RunString(
            "function proxy(p) local t = {__base_object__ = p} setmetatable(t, __Base_Object__) return t end",
            false);
    }

    Door m_Door;
    WrongMark m_WrongMark;
    int m_NotAnObject = 0;
};

TEST_F(ProxyTest, HandlersReachTheObjectBehindTheProxy)
{
    // The assignments leave no field in the table itself, so the later reads of open and count
    // miss again and go to LuaGet, which makes two gets. The key count is not "open", so 7 lands
    // in m_Value.
    EXPECT_EQ(RunAndGet("local d = proxy(door) d.open = true d.count = 7\n"
                        "g = tostring(d.open) .. d.count .. tostring(d)"),
              "true7door");
    EXPECT_TRUE(m_Door.m_Open);
    EXPECT_EQ(m_Door.m_Value, 7);
    EXPECT_EQ(m_Door.m_Gets, 2);
    // the host's table holds the four handlers
    EXPECT_EQ(RunAndGet("g = type(__Base_Object__.__index) .. type(__Base_Object__.__newindex) .. "
                        "type(__Base_Object__.__gc) .. type(__Base_Object__.__tostring)"),
              "functionfunctionfunctionfunction");
}

TEST_F(ProxyTest, ProxiesOfAnythingElseAreRefusedAsScriptErrors)
{
    struct Case
    {
        const char* script;
    };
    const Case cases[] = {
        {"local p = proxy(forged) local x = p.field"}, // a pointer that is not a proxy object
        {"local p = proxy(forged) p.field = 1"},
        {"local p = proxy(forged) local s = tostring(p)"},
        {"local p = proxy(wrongmark) local x = p.field"}, // a live object with another type mark
        {"local p = proxy(nil) local x = p.field"},       // no field: no endless return to __index
        {"local p = setmetatable({}, __Base_Object__) p.x = 1"},
    };
    for (const Case& c : cases)
    {
        // Cleared for each script, so the report of an earlier case cannot satisfy the check of a
        // later one.
        m_Out.m_Texts.clear();
        Mgr().RunString(c.script, false);
        EXPECT_TRUE(m_Out.Has("ScriptError: ")) << c.script;
        EXPECT_FALSE(m_Out.Has("C stack overflow")) << m_Out.All();
    }
    EXPECT_EQ(m_Door.m_Gets, 0);
    EXPECT_EQ(m_WrongMark.m_Gets, 0);
    EXPECT_EQ(Mgr().GetUseCount(), 0);
}

TEST_F(ProxyTest, ADestroyedObjectIsNoLongerAccepted)
{
    // P is a global, so the proxy stays reachable and still carries the old pointer after the
    // object is deleted.
    auto* door = new Door;
    Mgr().SetUserData("temp", door);
    EXPECT_EQ(RunAndGet("P = proxy(temp) g = tostring(P)"), "door");
    EXPECT_TRUE(ILuaProxyObject::IsProxyObject(door));
    delete door;
    m_Out.m_Texts.clear();
    Mgr().RunString("local s = tostring(P)", false);
    EXPECT_TRUE(m_Out.Has("not a script object")) << m_Out.All();
}

TEST_F(ProxyTest, AFieldThatIsNoUserdataIsTheBadUserDataAssertion)
{
    // A field that is present but holds a number is treated more harshly than a missing one: it is
    // fatal, where proxy(nil) is only a script error.
    EXPECT_FATAL(Mgr().RunString("local p = proxy(5) local x = p.y", false), "Bad user data convert");
}

} // namespace
