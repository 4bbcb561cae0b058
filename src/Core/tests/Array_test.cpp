#include "Core/Array.h"
#include "Core/BufArray.h"
#include "Core/FixArray.h"
#include "Core/FrameArray.h"
#include "Core/Log.h"
#include "Core/VeskArray.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

template <class A> std::vector<int> Contents(A& a, int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(a[i]);
    return out;
}

TEST(ArrayTest, BorrowedStorageNeverGrowsOrFrees)
{
    int memory[3] = {0, 0, 0};
    Array<int> a(memory, 3);
    a.Add(1);
    a.Add(2);
    a.Add(3);
    EXPECT_EQ(1, memory[0]);
    EXPECT_FATAL(a.Add(4), "this->m_GrowSize > 0");
    a.Clear();
    EXPECT_EQ(0, a.Size());
    EXPECT_EQ(3, memory[2]); // the borrowed memory is still there, untouched
}

TEST(ArrayTest, InsertRemoveKeepOrder)
{
    Array<int> a(2);
    a.Add(10);
    a.Add(30);
    a.Insert(1, 20);
    a.Insert(3, 40); // at the count: appends
    EXPECT_EQ((std::vector<int>{10, 20, 30, 40}), Contents(a, a.Size()));
    EXPECT_EQ(4, a.Capacity());
    EXPECT_FATAL(a.Insert(5, 50), "(index <= this->m_NumElements)");
    a.Remove(0);
    EXPECT_EQ((std::vector<int>{20, 30, 40}), Contents(a, a.Size()));
    a.Remove(2);
    EXPECT_EQ((std::vector<int>{20, 30}), Contents(a, a.Size()));
    a.Add(50);
    a.RemoveFast(0);
    EXPECT_EQ((std::vector<int>{50, 30}), Contents(a, a.Size()));
    EXPECT_FATAL(a[2], "(index < this->m_NumElements)");
    EXPECT_FATAL(a.Remove(-1), "(index >= 0)");

    Array<int> copy(a);
    EXPECT_EQ((std::vector<int>{50, 30}), Contents(copy, copy.Size()));
    EXPECT_EQ(a.Capacity(), copy.Capacity());
    EXPECT_FATAL(copy.Copy(a), "0 == m_Elements");
}

TEST(VArrayTest, GrowsByItsStep)
{
    VArray<int> v(4, 4);
    for (int i = 0; i < 4; ++i)
        v.PushBack(i);
    EXPECT_EQ(4u, v.Capacity());
    v.PushBack(4);
    EXPECT_EQ(8u, v.Capacity());
    EXPECT_EQ(5u, v.Size());
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(int(i), v[i]);

    VArray<int> stuck(4, 0);
    for (int i = 0; i < 4; ++i)
        stuck.PushBack(i);
    EXPECT_FATAL(stuck.PushBack(4), "m_NumAllocated < newSize");
    EXPECT_EQ(4u, stuck.Size());
}

// Growing an array of plain values copies every element and zeroes the new slots; building one
// leaves the allocation site marked as the last slot's construction does, whichever kind it was.
TEST(VArrayTest, PlainValuesAreCopiedZeroedAndLeaveTheLastConstructMark)
{
    struct Pair
    {
        int a;
        float b;
    };
    VArray<Pair> v(3, 5);
    for (int i = 0; i < 4; ++i)
        v.PushBack(Pair{i, float(i) * 0.5f});
    ASSERT_EQ(8u, v.Capacity());
    ASSERT_EQ(4u, v.Size());
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(int(i), v[i].a);
        EXPECT_EQ(float(i) * 0.5f, v[i].b);
    }
    for (uint32_t i = 4; i < 8; ++i)
    {
        v.AdvanceEnd();
        EXPECT_EQ(0, v[i].a);
        EXPECT_EQ(0.0f, v[i].b);
    }

    BaseAllocator<Pair> allocator;
    Pair slot;
    allocator.Construct(&slot);
    const AllocationSite defaultMark = ConsumeAllocationSite();
    allocator.Construct(&slot, Pair{1, 2.0f});
    const AllocationSite copyMark = ConsumeAllocationSite();
    ASSERT_NE(defaultMark.line, copyMark.line);

    const Pair source[2] = {{7, 1.0f}, {8, 2.0f}};
    struct Case
    {
        uint32_t capacity;
        uint32_t copied;
        const AllocationSite& mark;
    };
    for (const Case& c : {Case{4, 0, defaultMark}, Case{4, 2, defaultMark}, Case{2, 2, copyMark}, Case{1, 1, copyMark}})
    {
        VArray<Pair> built(c.capacity, 1, source, c.copied);
        const AllocationSite after = ConsumeAllocationSite();
        EXPECT_STREQ(c.mark.function, after.function) << c.capacity << " " << c.copied;
        EXPECT_STREQ(c.mark.path, after.path) << c.capacity << " " << c.copied;
        EXPECT_EQ(c.mark.line, after.line) << c.capacity << " " << c.copied;
        for (uint32_t i = 0; i < c.capacity; ++i)
        {
            built.AdvanceEnd();
            EXPECT_EQ(i < c.copied ? source[i].a : 0, built[i].a);
            EXPECT_EQ(i < c.copied ? source[i].b : 0.0f, built[i].b);
        }
    }
}

TEST(VArrayTest, CapacityThatWrapsSixteenBitsIsReported)
{
    VArray<uint8_t> v(0xFFFF, 1);
    EXPECT_FATAL(v.Reserve(0x10000), "m_NumAllocated < newSize");
    EXPECT_EQ(0xFFFFu, v.Capacity());
}

// A report raised while the process is already ending comes back to its caller, and an append
// whose growth was refused must then leave the full block alone. The fatal-exit hook appends to
// the full array again, so the third report in a row is the one that returns; the hook then
// prints what the array holds.
VArray<uint8_t>* g_FullVArray = nullptr;
using PageBufArray = BufArray<uint8_t, 4096>;
PageBufArray* g_FullBufArray = nullptr;
Array<int>* g_FullArray = nullptr;

void AppendToTheFullArray(const char*)
{
    if (g_FullVArray != nullptr)
    {
        g_FullVArray->PushBack(7);
        std::fprintf(stderr, "after: size %u capacity %u\n", g_FullVArray->Size(), g_FullVArray->Capacity());
    }
    if (g_FullBufArray != nullptr)
    {
        g_FullBufArray->PushBack(7);
        std::fprintf(stderr, "after: size %u capacity %u\n", g_FullBufArray->Size(),
                     g_FullBufArray->ReservedCapacity());
    }
    if (g_FullArray != nullptr)
    {
        g_FullArray->Add(7);
        std::fprintf(stderr, "after: size %d last %d\n", g_FullArray->GetNumElements(),
                     (*g_FullArray)[g_FullArray->GetNumElements() - 1]);
    }
}

TEST(ArraysDeathTest, AnAppendWhoseGrowthIsRefusedNeverWritesPastTheBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The capacity step wraps 16 bits.
    EXPECT_EXIT(
        {
            VArray<uint8_t> full(0xFFFF, 1);
            for (uint32_t i = 0; i < 0xFFFF; ++i)
                full.PushBack(uint8_t(i));
            g_FullVArray = &full;
            SetFatalExitHook(&AppendToTheFullArray);
            full.PushBack(7);
        },
        testing::ExitedWithCode(255), "after: size 65535 capacity 65535");
    // A step of 0.
    EXPECT_EXIT(
        {
            VArray<uint8_t> stuck(4, 0);
            for (uint8_t i = 0; i < 4; ++i)
                stuck.PushBack(i);
            g_FullVArray = &stuck;
            SetFatalExitHook(&AppendToTheFullArray);
            stuck.PushBack(7);
        },
        testing::ExitedWithCode(255), "after: size 4 capacity 4");
    EXPECT_EXIT(
        {
            // The reserved block grows by 4,096 from 8,192: 61,440 is its last step within 16 bits.
            PageBufArray full;
            for (uint32_t i = 0; i < 61440; ++i)
                full.PushBack(uint8_t(i));
            g_FullBufArray = &full;
            SetFatalExitHook(&AppendToTheFullArray);
            full.PushBack(7);
        },
        testing::ExitedWithCode(255), "after: size 61440 capacity 61440");
    // Borrowed memory never grows by its own step.
    EXPECT_EXIT(
        {
            int memory[2] = {};
            Array<int> borrowed(memory, 2);
            borrowed.Add(1);
            borrowed.Add(2);
            g_FullArray = &borrowed;
            SetFatalExitHook(&AppendToTheFullArray);
            borrowed.Add(7);
        },
        testing::ExitedWithCode(255), "after: size 3 last 7");
}

TEST(VArrayTest, EraseAndCopies)
{
    VArray<std::string> v(2, 2);
    v.PushBack("a");
    v.PushBack("b");
    v.PushBack("c");
    std::string* at = v.Erase(v.Begin());
    EXPECT_EQ("b", *at);
    EXPECT_EQ(2u, v.Size());
    EXPECT_FATAL(v.Erase(v.End()), "iter != m_End");
    EXPECT_FATAL(v.Erase(5u), "index < Size()");
    EXPECT_FATAL(v[2], "index < Size()");

    VArray<std::string> copy(v);
    EXPECT_EQ(2u, copy.Capacity()); // exactly the other's size
    EXPECT_EQ("c", copy[1]);
    VArray<std::string> assigned;
    assigned = v;
    EXPECT_EQ(2u, assigned.Size());
    EXPECT_EQ("b", assigned[0]);

    v.Clear();
    EXPECT_EQ(0u, v.Size());
    EXPECT_EQ(4u, v.Capacity());
    EXPECT_FATAL(v.PopBack(), "Size() != 0");
    // Pushing one of the array's own elements while it has to grow.
    copy.PushBack(copy[0]);
    EXPECT_EQ("b", copy[2]);
}

TEST(VArrayTest, PointerElementsMoveRaw)
{
    int values[20];
    VArray<int*> v(2, 3);
    for (int i = 0; i < 20; ++i)
        v.PushBack(&values[i]);
    EXPECT_EQ(20u, v.Capacity()); // 2 + 6 steps of 3
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(&values[i], v[i]);
}

TEST(FixArrayTest, CapacityAndErase)
{
    FixArray<int, 4> f;
    for (int i = 0; i < 4; ++i)
        f.PushBack(i);
    EXPECT_FATAL(f.PushBack(4), "m_Size < sz");
    EXPECT_FATAL(f[4], "n < m_Size");
    f.Erase(1);
    EXPECT_EQ((std::vector<int>{0, 2, 3}), Contents(f, f.Size()));
    f.EraseFast(0);
    EXPECT_EQ((std::vector<int>{3, 2}), Contents(f, f.Size()));
    EXPECT_FATAL(f.Erase(2), "id < m_Size && id >= 0");
    EXPECT_FATAL(f.Resize(5), "size <= sz");
}

TEST(BufArrayTest, MovesToReservedBlockAndBack)
{
    BufArray<int, 4> b;
    for (int i = 0; i < 4; ++i)
        b.PushBack(i);
    EXPECT_FALSE(b.IsReserved());
    EXPECT_EQ(0u, b.ReservedCapacity());
    b.PushBack(4);
    EXPECT_TRUE(b.IsReserved());
    EXPECT_EQ(8u, b.ReservedCapacity());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), Contents(b, 5));
    for (int i = 5; i < 10; ++i)
        b.PushBack(i);
    EXPECT_EQ(12u, b.ReservedCapacity()); // grows by N

    BufArray<int, 4> copy(b);
    EXPECT_EQ(10u, copy.Size());
    EXPECT_EQ(9, copy[9]);

    BufArray<int, 4> c;
    for (int i = 0; i < 5; ++i)
        c.PushBack(i * 10);
    c.Erase(1u);
    EXPECT_FALSE(c.IsReserved());
    EXPECT_EQ(0u, c.ReservedCapacity()); // released
    EXPECT_EQ((std::vector<int>{0, 20, 30, 40}), Contents(c, 4));
    EXPECT_EQ(c.Begin() + 3, &c.Back());
    EXPECT_FATAL(c[4], "n < m_Size");
    c.Clear();
    EXPECT_FATAL(c.Back(), "Empty() == false");
    EXPECT_FATAL(c.PopBack(), "Empty() == false");
}

TEST(BufArrayTest, ClearKeepsReservedStorage)
{
    BufArray<std::string, 2> b;
    b.PushBack("a");
    b.PushBack("b");
    b.PushBack("c");
    b.Clear();
    EXPECT_EQ(0u, b.Size());
    EXPECT_EQ(4u, b.ReservedCapacity());
    b.PushBack("d");
    EXPECT_EQ("d", b[0]);
}

TEST(BufArrayTest, ReserveTakesTheGrownCapacityAtOnceAndSlotsAppendInPlace)
{
    // Room for 9 with steps of 4: the 12 that growing to 9 reaches, taken before any element
    // moves; later appends up to 12 keep the block where it is.
    BufArray<int, 4> b;
    b.Reserve(3);
    EXPECT_EQ(0u, b.ReservedCapacity()) << "fits inline";
    b.Reserve(9);
    EXPECT_EQ(12u, b.ReservedCapacity());
    for (int i = 0; i < 5; ++i)
        *b.AppendSlot() = i;
    const int* block = b.Begin();
    for (int i = 5; i < 12; ++i)
        *b.AppendSlot() = i;
    EXPECT_EQ(block, b.Begin());
    EXPECT_EQ(12u, b.ReservedCapacity());
    *b.AppendSlot() = 12;
    EXPECT_EQ(16u, b.ReservedCapacity());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), Contents(b, 13));
    // Reserving more while the elements are in the block keeps them, and the array follows it.
    b.Reserve(30);
    EXPECT_EQ(32u, b.ReservedCapacity());
    EXPECT_EQ(12, b[12]);
    EXPECT_EQ(b.Begin() + 12, &b.Back());
    // A slot taken again after a clear holds what was left there.
    b.Clear();
    EXPECT_EQ(0, *b.AppendSlot());
}

TEST(BufArrayTest, AppendSlotsTakesARunInPlaceOrNothing)
{
    BufArray<int, 4> b;
    EXPECT_EQ(b.End(), b.AppendSlots(0));
    int* inlineRun = b.AppendSlots(3);
    ASSERT_NE(nullptr, inlineRun);
    EXPECT_EQ(b.Begin(), inlineRun);
    EXPECT_EQ(0u, b.ReservedCapacity()) << "fits inline";
    for (int i = 0; i < 3; ++i)
        inlineRun[i] = i;
    // A run past the inline count moves the inline elements to the block, which takes the
    // capacity growing would reach; the run follows them there.
    int* run = b.AppendSlots(6);
    ASSERT_NE(nullptr, run);
    EXPECT_EQ(b.Begin() + 3, run);
    EXPECT_EQ(12u, b.ReservedCapacity());
    for (int i = 0; i < 6; ++i)
        run[i] = 3 + i;
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), Contents(b, 9));
    // More than the 16-bit block holds is refused whole.
    EXPECT_EQ(nullptr, b.AppendSlots(0xFFFF));
    EXPECT_EQ(9u, b.Size());
    // Taken back element by element, the last ones go back inline.
    for (int i = 0; i < 6; ++i)
        b.PopBack();
    EXPECT_FALSE(b.IsReserved());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Contents(b, 3));
}

TEST(FrameArrayTest, OverflowingFrameCollapsesToOneBucket)
{
    FrameArray<int> f(16);
    EXPECT_EQ(1u, f.NumBuckets());
    for (int i = 0; i < 40; ++i)
        *f.New() = i;
    EXPECT_EQ(3u, f.NumBuckets());
    EXPECT_EQ(48u, f.Total());
    f.Collapse();
    EXPECT_EQ(1u, f.NumBuckets());
    EXPECT_EQ(48u, f.CurrentCapacity());
    EXPECT_EQ(0u, f.Used());
    int* run = f.NewSize(40);
    EXPECT_NE(nullptr, run);
    EXPECT_EQ(1u, f.NumBuckets()); // fits the collapsed bucket
    f.Collapse();
    EXPECT_EQ(1u, f.NumBuckets());
}

TEST(FrameArrayTest, NewSizeLargerThanABucketIsReported)
{
    FrameArray<int> f(16);
    f.NewSize(10);
    EXPECT_FATAL(f.NewSize(16), "nbAllocated < m_BucketSize");
    int* run = f.NewSize(15);
    EXPECT_EQ(2u, f.NumBuckets());
    EXPECT_EQ(15u, f.Used());
    run[14] = 1;
}

} // namespace
} // namespace Vesk

namespace Vesk
{
namespace
{

TEST(BaseAllocatorTest, SizeBeyondThirtyTwoBitsThrowsOutOfMemory)
{
    BaseAllocator<uint64_t> allocator;
    EXPECT_THROW(allocator.AllocateRaw(size_t(1) << 29), std::bad_alloc);
    uint64_t* block = allocator.AllocateRaw(4);
    ASSERT_NE(nullptr, block);
    allocator.FreeRaw(block, 4);
}

} // namespace
} // namespace Vesk
