/*
 * Checks that RefPointer takes one reference when it is given an object and releases it on
 * reassignment or destruction. Counted logs the calls in order, and Shared shows the same with the
 * count of RefClass, which starts at 0 rather than 1.
 */
#include "Core/RefClass.h"
#include "Core/RefPointer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

// A pointee with a count of its own that logs every AddRef and Release in order.
struct Counted
{
    static std::vector<std::string> s_Log;
    std::string name;
    // The creator's own reference. It keeps the stack objects a and b above zero, where Release
    // would delete them.
    int refs = 1;
    bool* deleted = nullptr;
    explicit Counted(const char* n, bool* d = nullptr) : name(n), deleted(d) {}
    void AddRef()
    {
        ++refs;
        s_Log.push_back("add " + name);
    }
    void Release()
    {
        // Logged before the count drops, because name is gone once the object deletes itself.
        s_Log.push_back("release " + name);
        if (--refs == 0)
        {
            // The flag lives outside the object, so the test can still read it afterwards.
            if (deleted)
                *deleted = true;
            delete this;
        }
    }
};
std::vector<std::string> Counted::s_Log;

TEST(RefPointer, TakesAndGivesBackOneReference)
{
    Counted::s_Log.clear();
    Counted a("a");
    Counted b("b");
    {
        RefPointer<Counted> p;
        EXPECT_EQ(p.Get(), nullptr);
        EXPECT_TRUE(p == nullptr);
        p = &a;
        EXPECT_EQ(a.refs, 2);
        p = &a; // the object already held: no change
        EXPECT_EQ(a.refs, 2);
        p = &b; // the first is released before the second is taken
        EXPECT_EQ(a.refs, 1);
        EXPECT_EQ(b.refs, 2);
        EXPECT_TRUE(p == &b);
        EXPECT_TRUE(p != &a);
        EXPECT_EQ(p->name, "b");
        {
            // The copy holds a reference of its own, the second "add b" in the log, and gives it
            // back at the end of its scope.
            RefPointer<Counted> copy(p);
            EXPECT_EQ(b.refs, 3);
        }
        p = nullptr;
        EXPECT_EQ(b.refs, 1);
        EXPECT_EQ(p.Get(), nullptr);
        p = &a;
    }
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(Counted::s_Log, (std::vector<std::string>{"add a", "release a", "add b", "add b", "release b",
                                                        "release b", "add a", "release a"}));
}

TEST(RefPointer, LastReferenceDestroysTheObject)
{
    bool deleted = false;
    auto* object = new Counted("c", &deleted);
    {
        RefPointer<Counted> p(object);
        object->Release(); // the creator lets go; the pointer keeps it alive
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

struct Shared : RefClass
{
    static int s_Deleted;
    ~Shared() override { ++s_Deleted; }
};
int Shared::s_Deleted = 0;

TEST(RefPointer, HoldsARefClassReference)
{
    auto* object = new Shared; // count 0: one owner
    {
        RefPointer<Shared> p;
        p = object;
        EXPECT_EQ(object->GetRefCount(), 1);
    }
    EXPECT_EQ(object->GetRefCount(), 0);
    EXPECT_EQ(Shared::s_Deleted, 0);
    // With 0 standing for one owner, the last Release takes the count to -1 and destroys the
    // object, which must not be used afterwards.
    EXPECT_EQ(object->Release(), -1);
    EXPECT_EQ(Shared::s_Deleted, 1);
}

TEST(RefPointer, MemberAccessNeedsAnObject)
{
    RefPointer<Counted> p;
    EXPECT_EQ(p.Get(), nullptr);
    EXPECT_FATAL(p->name, "m_Ref != NULL");
    EXPECT_FATAL(*p, "m_Ref != NULL");
}

} // namespace
} // namespace Vesk
