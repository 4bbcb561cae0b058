/*
 * Checks the order in which global objects are built and destroyed, and when a holder or wrapper
 * gives access to its object. Tracked objects and the log device append to one shared event list,
 * so a test compares a whole sequence of builds, log lines and destructions at once. Most tests
 * use a local manager: holders are added, BuildAll creates the objects, and DestroyAll takes them
 * down and empties the manager. The tests of the process-wide manager run in child processes,
 * because its state would otherwise leak into other tests.
 */
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace Vesk
{
namespace
{

// Shared by the tests of this file and emptied in SetUp. A test that checks destruction apart from
// building clears it again in between.
std::vector<std::string> g_Events;

// Log lines land in the same event list as the builds, so their order can be checked.
class EventDevice : public OutputDevice
{
public:
    void Write(const char* text) override { g_Events.push_back(std::string("log:") + text); }
};

struct Tracked
{
    explicit Tracked(std::string name) : m_Name(std::move(name)) { g_Events.push_back("build:" + m_Name); }
    // Joins the arguments into one name, so the name proves that each arrived in its place: "n", 4
    // and 2.0 give "n42". It delegates to the constructor above, which records the build once.
    Tracked(const char* a, int b, double c)
        : Tracked(std::string(a) + std::to_string(b) + std::to_string(int(c)))
    {
    }
    ~Tracked() { g_Events.push_back("destroy:" + m_Name); }
    std::string m_Name;
};

struct Fixture : ::testing::Test
{
    EventDevice device;
    OutputDevice* previous = nullptr;
    void SetUp() override
    {
        g_Events.clear();
        // The earlier device is put back in TearDown, because the log would otherwise keep
        // pointing at a member of a fixture that is gone.
        previous = GetLogOutputDevice();
        SetLogOutputDevice(&device);
    }
    void TearDown() override { SetLogOutputDevice(previous); }
};

using GlobalObjects = Fixture;

// The priority is a template argument, so it is fixed per holder type. The holder comes from new,
// and the tests hand it to a manager without deleting it themselves.
template <uint32_t P> IGlobalObjectHolder* Holder(const char* name)
{
    return new TGlobalObjectHolder_1<Tracked, P, std::string>(name);
}

TEST_F(GlobalObjects, BuildByPriorityThenRegistrationOrderDestroyInReverse)
{
    GlobalObjectManager manager;
    manager.Add(Holder<1>("p1"));
    manager.Add(Holder<32>("p32"));
    manager.Add(Holder<0>("p0a"));
    manager.Add(Holder<7>("p7"));
    manager.Add(Holder<0>("p0b"));
    manager.Add(Holder<1>("p1b"));
    // Holders stay in the order of adding, so index 4 is p0b and index 5 is p1b. The registration
    // order counts from zero within one priority, not across the manager.
    EXPECT_EQ(manager.GetHolders()[4]->GetRegistrationOrder(), 1); // second holder of priority 0
    EXPECT_EQ(manager.GetHolders()[5]->GetRegistrationOrder(), 1);

    manager.BuildAll();
    // The log line comes after the objects of priority 0 and before those of priority 1, so
    // priority 0 is built before anything is logged.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"build:p0a", "build:p0b", "log:Build global objects...",
                                                  "build:p1", "build:p1b", "build:p7", "build:p32"}));
    g_Events.clear();
    manager.DestroyAll();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"destroy:p32", "destroy:p7", "destroy:p1b", "destroy:p1",
                                                  "destroy:p0b", "destroy:p0a"}));
    EXPECT_TRUE(manager.GetHolders().empty());
}

TEST_F(GlobalObjects, ArgumentsAreCopiedAtRegistrationAndPassedAtBuild)
{
    GlobalObjectManager manager;
    std::string name = "copied";
    // The argument type is std::string, so the holder keeps its own text. Changing the variable
    // before the build must not reach the object.
    auto* holder = new TGlobalObjectHolder_1<Tracked, 3, std::string>(name);
    name = "changed";
    auto* three = new TGlobalObjectHolder_3<Tracked, 3, const char*, int, double>("n", 4, 2.0);
    manager.Add(holder);
    manager.Add(three);
    EXPECT_EQ(holder->m_Object, nullptr);
    manager.BuildAll();
    ASSERT_NE(holder->m_Object, nullptr);
    EXPECT_EQ(holder->m_Object->m_Name, "copied");
    EXPECT_EQ(three->m_Object->m_Name, "n42");
    manager.DestroyAll();
}

TEST_F(GlobalObjects, NamedHolderDeletesItsObjectOnce)
{
    GlobalObjectManager manager;
    // An outer holder is wrapped around an inner one and gives the same object a category. One
    // "destroy:n" in the list shows that the two do not both delete it.
    auto* named = new TMemStats_GlobalObjectHolder<Tracked, 4>(
        new TGlobalObjectHolder_1<Tracked, 4, std::string>("n"), "AI");
    EXPECT_STREQ(named->GetCategory(), "AI");
    manager.Add(named);
    manager.BuildAll();
    ASSERT_NE(named->m_Object, nullptr);
    manager.DestroyAll();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"log:Build global objects...", "build:n", "destroy:n"}));
}

// The process-wide manager with wrappers, run in a child process so that it has Build and
// Destroy to itself. The child reports through its exit code.
int WrapperLifecycle()
{
    // Each stage sets its own bit, so the exit code names the stages that failed: 6 means the
    // checks after Build and after Destroy.
    int failures = 0;
    {
        // The wrapper with the later priority is declared first, so declaration order and build
        // order differ.
        GlobalObjectWrapper<Tracked, 5> late(std::string("late"));
        GlobalObjectWrapper<Tracked, 0> early(GlobalObjectCategory{"Core"}, std::string("early"));
        if (late.Get() != nullptr || early.Get() != nullptr)
            failures |= 1;
        GlobalObjectManager::Build();
        if (late.Get() == nullptr || early->m_Name != "early" || late->m_Name != "late")
            failures |= 2;
        GlobalObjectManager::Destroy();
        if (late.Get() != nullptr || early.Get() != nullptr || GlobalObjectManager::GetManager() != nullptr)
            failures |= 4;
    } // the wrappers unregister from a manager that is gone: nothing happens
    if (GlobalObjectManager::GetManager() != nullptr)
        failures |= 8;
    return failures;
}

TEST(GlobalObjectsDeathTest, WrappersReachTheirObjectsOnlyBetweenBuildAndDestroy)
{
    // _exit ends the child at once, without static destructors or exit handlers that could change
    // the reported code.
    EXPECT_EXIT(_exit(WrapperLifecycle()), testing::ExitedWithCode(0), "");
}

TEST(GlobalObjectsDeathTest, DestroyWithoutManagerIsAnAssertion)
{
    // The first Destroy removes a manager that may exist already. The second then certainly finds
    // none and must end the process with code 255 and the assertion text.
    EXPECT_EXIT(
        {
            if (GlobalObjectManager::GetManager() != nullptr)
                GlobalObjectManager::Destroy();
            GlobalObjectManager::Destroy();
        },
        testing::ExitedWithCode(255), "m_sgManager != NULL");
}

} // namespace
} // namespace Vesk
