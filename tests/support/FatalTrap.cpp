/*
 * Keeps one process-wide record of fatal reports, guarded by one mutex and shared by all live
 * traps. The outermost trap clears the record, notes its thread and installs the hook; nested
 * traps only raise the depth. The hook stores the report, then throws on the noted thread or
 * returns on another. When the depth is back at 0, the earlier hook is restored.
 */
#include "support/FatalTrap.h"

#include <mutex>
#include <thread>

#include "Core/Log.h"

namespace Vesk::test
{

namespace
{

std::mutex g_TrapLock;
int g_Count = 0;
std::string g_LastMessage;
int g_Depth = 0;
FatalExitHook g_Previous = nullptr;
std::thread::id g_TrapThread;

void ThrowingHook(const char* message)
{
    {
        std::lock_guard<std::mutex> lock(g_TrapLock);
        ++g_Count;
        g_LastMessage = message != nullptr ? message : "";
        // Only the test's own thread can catch the report; elsewhere the process ends as usual.
        if (std::this_thread::get_id() != g_TrapThread)
            return;
    }
    throw FatalReport{message != nullptr ? message : ""};
}

} // namespace

FatalTrap::FatalTrap()
{
    std::lock_guard<std::mutex> lock(g_TrapLock);
    // Only the step from 0 to 1 installs the hook, so an inner trap keeps the outer one's count
    // and message.
    if (g_Depth++ == 0)
    {
        g_Count = 0;
        g_LastMessage.clear();
        g_TrapThread = std::this_thread::get_id();
        g_Previous = SetFatalExitHook(&ThrowingHook);
    }
}

FatalTrap::~FatalTrap()
{
    std::lock_guard<std::mutex> lock(g_TrapLock);
    if (--g_Depth == 0)
        SetFatalExitHook(g_Previous);
}

int FatalTrap::Count() const
{
    std::lock_guard<std::mutex> lock(g_TrapLock);
    return g_Count;
}

std::string FatalTrap::LastMessage() const
{
    std::lock_guard<std::mutex> lock(g_TrapLock);
    // Copied under the lock, so a report from another thread cannot change the text while the
    // caller reads it.
    return g_LastMessage;
}

::testing::AssertionResult FatalMessageContains(bool reported, const std::string& message, const char* text)
{
    // The flag tells a missing report from one with an empty message.
    if (!reported)
        return ::testing::AssertionFailure()
               << "no fatal report was raised (expected one containing \"" << text << "\")";
    if (message.find(text) == std::string::npos)
        return ::testing::AssertionFailure()
               << "fatal report \"" << message << "\" does not contain \"" << text << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace Vesk::test
