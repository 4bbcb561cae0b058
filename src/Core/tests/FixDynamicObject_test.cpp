/*
 * Checks a holder that builds one object at a time inside its own storage. A logging type writes
 * down each construction and destruction, and the tests compare that log to prove that objects are
 * destroyed once and in the right order. Access without an object must end in a fatal report.
 */
#include "Core/FixDynamicObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

// Records every construction and destruction in order.
struct Logged
{
    static std::vector<std::string> s_Events;
    std::string name;
    // Two arguments of different types show that New forwards them: ("b", 2) gives "bb".
    Logged(const std::string& n, int copies) : name(n)
    {
        for (int i = 1; i < copies; ++i)
            name += n;
        s_Events.push_back("+" + name);
    }
    ~Logged() { s_Events.push_back("-" + name); }
};
std::vector<std::string> Logged::s_Events;

TEST(FixDynamicObject, NewReplacesInPlaceAndDestructionRunsOnce)
{
    Logged::s_Events.clear();
    {
        FixDynamicObject<Logged, sizeof(Logged) + 8> holder;
        EXPECT_TRUE(holder.IsNull());
        Logged* first = holder.New("a", 1);
        EXPECT_FALSE(holder.IsNull());
        Logged* second = holder.New("b", 2);
        EXPECT_EQ(first, second); // the same storage
        EXPECT_EQ(holder->name, "bb");
        EXPECT_EQ((*holder).name, "bb");
        const auto& constHolder = holder;
        EXPECT_EQ(constHolder->name, "bb");
    }
    // "-a" comes before "+bb" because both objects use the same storage, so the old one must end
    // first.
    EXPECT_EQ(Logged::s_Events, (std::vector<std::string>{"+a", "-a", "+bb", "-bb"}));

    Logged::s_Events.clear();
    {
        FixDynamicObject<Logged, sizeof(Logged)> empty;
    }
    EXPECT_TRUE(Logged::s_Events.empty());
}

TEST(FixDynamicObject, DeleteAndAccessNeedAnObject)
{
    Logged::s_Events.clear();
    FixDynamicObject<Logged, sizeof(Logged)> holder;
    EXPECT_FATAL(holder->name, "m_Ptr != NULL");
    EXPECT_FATAL(*holder, "m_Ptr != NULL");
    holder.New("c", 1);
    holder.Delete();
    EXPECT_TRUE(holder.IsNull());
    EXPECT_FATAL(holder.Delete(), "m_Ptr != NULL");
    EXPECT_TRUE(holder.IsNull());
    // The refused second Delete adds no second "-c".
    EXPECT_EQ(Logged::s_Events, (std::vector<std::string>{"+c", "-c"}));
}

} // namespace
} // namespace Vesk
