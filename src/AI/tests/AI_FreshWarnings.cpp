// Every test of the binary begins on a log with no warning to hold back. The log keeps back a
// warning that repeats the last one it wrote within a second; without this, a test that expects a
// warning the test before it logged last would find nothing, depending on the order of the run.
#include <gtest/gtest.h>

#include "Core/Log.h"

namespace
{

class FreshWarnings : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        // A line of its own, written before the test's own log capture begins.
        ::Vesk::LogWarning("WARNING: test %s.%s begins", test.test_suite_name(), test.name());
    }
};

[[maybe_unused]] const bool g_FreshWarnings = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshWarnings);
    return true;
}();

} // namespace
