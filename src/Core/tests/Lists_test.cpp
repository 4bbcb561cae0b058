/*
 * Tests the two intrusive lists and the reference count. The links sit in the nodes themselves, so
 * the tests mostly keep nodes on the stack and the containers just join them. After a series of
 * operations the list is read from both ends and the two readings are compared, which catches a
 * link set in one direction only. Misuse is checked with EXPECT_FATAL, and destroying a linked
 * node or a held object in a child process.
 */
#include "Core/ListClass.h"
#include "Core/RefClass.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

struct Node : ListClass
{
    explicit Node(int v) : value(v) {}
    int value;
};

// The cast holds because the tests put nothing but Node objects into these lists.
std::vector<int> Forward(const ListClassContainer& list)
{
    std::vector<int> out;
    for (ListClass* n = list.m_Head; n != nullptr; n = n->m_Next)
        out.push_back(static_cast<Node*>(n)->value);
    return out;
}

// Follows m_Prev from the tail but inserts at the front, so an intact list gives the same vector
// as Forward.
std::vector<int> Backward(const ListClassContainer& list)
{
    std::vector<int> out;
    for (ListClass* n = list.m_Tail; n != nullptr; n = n->m_Prev)
        out.insert(out.begin(), static_cast<Node*>(n)->value);
    return out;
}

TEST(ListClass, LinksStayConsistentThroughEveryOperation)
{
    Node a(1), b(2), c(3), d(4), e(5);
    ListClassContainer list;
    list.AddTail(&b);
    list.AddHead(&a);
    list.AddTail(&d);
    list.InsertBefore(&d, &c);
    list.InsertBefore(&a, &e); // before the head: a new head
    EXPECT_EQ(Forward(list), (std::vector<int>{5, 1, 2, 3, 4}));
    EXPECT_EQ(Backward(list), Forward(list));

    list.Remove(&e); // head
    list.Remove(&d); // tail
    list.Remove(&b); // middle
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(Backward(list), Forward(list));
    // Cleared links are what lets a removed node be added again or destroyed without an assertion.
    EXPECT_EQ(b.m_Next, nullptr);
    EXPECT_EQ(b.m_Prev, nullptr);
    list.Remove(&a);
    list.Remove(&c); // the only node
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.m_Tail, nullptr);
}

TEST(ListClass, MisuseIsReported)
{
    Node a(1), b(2), c(3), lone(9);
    ListClassContainer list, other;
    list.AddTail(&a);
    list.AddTail(&b);
    // A node linked into a list with other nodes cannot be added again.
    EXPECT_FATAL(other.AddTail(&a), "lst->m_Next==NULL && lst->m_Prev==NULL");
    EXPECT_FATAL(list.AddHead(nullptr), "Assertion failed! (lst)");

    // Removing a foreign node from a one-node list still empties the list, then reports.
    ListClassContainer single;
    single.AddTail(&c);
    EXPECT_FATAL(single.Remove(&lone), "lst==m_Head");
    EXPECT_TRUE(single.IsEmpty());
    // As the only node, c had no neighbours, so it can go straight into the other list below.
    EXPECT_EQ(c.m_Next, nullptr);

    // A foreign node in the middle position.
    list.AddTail(&c);
    EXPECT_FATAL(list.Remove(&lone), "lst->m_Next");
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    // The nodes are destroyed at the end of the test, and their destructor asserts that both links
    // are null.
    list.Remove(&a);
    list.Remove(&b);
    list.Remove(&c);
}

TEST(ListClassDeathTest, DestroyingALinkedNodeIsAnAssertion)
{
    // Two nodes are needed: a lone node has null links even while it is in a list, and deleting it
    // would pass the assertion.
    EXPECT_EXIT(
        {
            ListClassContainer list;
            Node* a = new Node(1);
            Node* b = new Node(2);
            list.AddTail(a);
            list.AddTail(b);
            delete a;
        },
        testing::ExitedWithCode(255), "m_Next==NULL && m_Prev==NULL");
}

struct Record : ListStruct
{
    int value = 0;
};

// Also checks the back links: a mismatch between the two directions fails the calling test.
std::vector<int> Values(const ListStructContainer& list)
{
    std::vector<int> out;
    for (ListStruct* n = list.BeginIt; n != nullptr; n = n->NextIt)
        out.push_back(static_cast<Record*>(n)->value);
    std::vector<int> back;
    for (ListStruct* n = list.EndIt; n != nullptr; n = n->PrevIt)
        back.insert(back.begin(), static_cast<Record*>(n)->value);
    EXPECT_EQ(out, back);
    return out;
}

TEST(ListStruct, InsertAfterRemoveAndUnlinkAll)
{
    Record r[5];
    for (int i = 0; i < 5; ++i)
        r[i].value = i;
    ListStructContainer list;
    list.AddTail(&r[1]);
    list.AddHead(&r[0]);
    // The list goes from 0, 1 to 0, 1, 3; the next insert puts 2 between 1 and 3.
    list.InsertAfter(&r[1], &r[3]); // after the tail
    list.InsertAfter(&r[1], &r[2]);
    list.AddTail(&r[4]);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4}));
    list.Remove(&r[2]);
    list.Remove(&r[0]);
    list.Remove(&r[4]);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    // r[1] is still linked to r[3], so its NextIt is not null.
    EXPECT_FATAL(list.AddTail(&r[1]), "l->NextIt==NULL && l->PrevIt==NULL");
    list.UnlinkAll();
    EXPECT_TRUE(list.IsEmpty());
    for (const Record& x : r)
    {
        EXPECT_EQ(x.NextIt, nullptr);
        EXPECT_EQ(x.PrevIt, nullptr);
    }
    ListStructContainer single;
    single.AddTail(&r[0]);
    EXPECT_FATAL(single.Remove(&r[1]), "lst==BeginIt");
    EXPECT_TRUE(single.IsEmpty());
}

int g_Deleted = 0;
struct Counted : RefClass
{
    ~Counted() override { ++g_Deleted; }
};

TEST(RefClass, CountHoldsTheReferencesBeyondTheFirst)
{
    g_Deleted = 0;
    Counted* fresh = new Counted;
    // A new object starts at 0, so the first Release takes it to -1 and deletes it.
    EXPECT_EQ(fresh->Release(), -1);
    EXPECT_EQ(g_Deleted, 1);

    Counted* shared = new Counted;
    // One extra reference makes the count 1: the first Release gives 0 and keeps the object, the
    // second gives -1 and deletes it.
    shared->AddRef();
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_EQ(g_Deleted, 1);
    EXPECT_EQ(shared->Release(), -1);
    EXPECT_EQ(g_Deleted, 2);
}

TEST(RefClassDeathTest, DestroyingAHeldObjectIsAnAssertion)
{
    EXPECT_EXIT(
        {
            Counted* c = new Counted;
            c->AddRef();
            delete c;
        },
        testing::ExitedWithCode(255), "m_nRefCount==0");
}

} // namespace
} // namespace Vesk
