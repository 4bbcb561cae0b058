/*
 * Checks an intrusive list whose links, NextIt and PrevIt, live inside the elements, so the list
 * holds pointers to items the test owns. Values turns the order of the list into a vector for
 * comparison.
 */
#include "Core/PointerList.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

struct Item : ListStruct
{
    explicit Item(int v) : value(v) {}
    int value;
};

std::vector<int> Values(const PointerList<Item>& list)
{
    std::vector<int> out;
    for (Item* item : list)
        out.push_back(item->value);
    return out;
}

TEST(PointerList, AddRemoveAndIterate)
{
    Item a(1), b(2), c(3);
    PointerList<Item> list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    list.Remove(&b);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    // Remove clears the links in the element itself, so b belongs to no list when it is passed to
    // Remove again below.
    EXPECT_EQ(b.NextIt, nullptr);
    EXPECT_EQ(b.PrevIt, nullptr);

    // An element of another list, or of none, leaves this list unchanged without a report.
    PointerList<Item> other;
    Item d(4);
    other.Add(&d);
    list.Remove(&d);
    list.Remove(&b);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(Values(other), (std::vector<int>{4}));
    EXPECT_FATAL(list.Add(nullptr), "lst != NULL");
}

TEST(PointerList, DestructionUnlinksButKeepsTheElements)
{
    Item a(1), b(2);
    {
        PointerList<Item> list;
        list.Add(&a);
        list.Add(&b);
    }
    // These two links joined a and b to each other; left set, they would refer to a neighbour from
    // a list that is gone.
    EXPECT_EQ(a.NextIt, nullptr);
    EXPECT_EQ(b.PrevIt, nullptr);
    EXPECT_EQ(a.value, 1);
    PointerList<Item> again;
    again.Add(&b); // free to join another list
    EXPECT_EQ(Values(again), (std::vector<int>{2}));
}

} // namespace
} // namespace Vesk
