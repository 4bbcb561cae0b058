/*
 * Shows that test objects enter a shared list when constructed, run through their base class, and
 * leave the list in place until the last of them is destroyed.
 */
#include "Core/UnitTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

struct Passes
{
    static bool UnitTest() { return true; }
};
struct Fails
{
    static bool UnitTest() { return false; }
};

TEST(UnitTestRegistry, TestsRegisterAndTheLastOneTakesTheListAlong)
{
    // The size and index checks below need a list that starts empty.
    ASSERT_EQ(Testing::ITest::GetCount(), 0u); // the program's own tests are not part of this binary
    auto first = std::make_unique<Testing::UnitTest<Passes>>("passes");
    auto second = std::make_unique<Testing::UnitTest<Fails>>("fails");
    const std::vector<Testing::ITest*>* registry = Testing::ITest::GetRegistry();
    ASSERT_NE(registry, nullptr);
    ASSERT_EQ(registry->size(), 2u);
    EXPECT_EQ(Testing::ITest::GetCount(), 2u);
    // The list keeps the order of construction.
    EXPECT_TRUE((*registry)[0]->Run());
    EXPECT_FALSE((*registry)[1]->Run());
    EXPECT_EQ((*registry)[1]->GetName(), "fails");

    first.reset(); // not taken out one by one
    EXPECT_EQ(Testing::ITest::GetCount(), 1u);
    // The count drops but the slot stays, so entry 0 must not be used any more.
    EXPECT_EQ(Testing::ITest::GetRegistry()->size(), 2u);
    second.reset();
    EXPECT_EQ(Testing::ITest::GetRegistry(), nullptr);

    Testing::UnitTest<Passes> again("again"); // a fresh list
    ASSERT_NE(Testing::ITest::GetRegistry(), nullptr);
    EXPECT_EQ(Testing::ITest::GetRegistry()->size(), 1u);
}

} // namespace
