/*
 * Checks the memory layers from the bottom up: the space allocator over a caller's buffer, the
 * counting MSpace heaps on top of it, and the arenas, strings and load buffer that draw on them. A
 * space serves blocks from its buffer first and takes system segments when that is full, whereas
 * an MSpace reports an allocation that falls outside its buffer. Tests observe this through
 * counters, block sizes, addresses and formatted statistics lines. Several parts keep process-wide
 * state, such as the statistics switches, the current string heap and the load buffer, so a test
 * has to put back what it changed.
 */
#include "Core/BufString.h"
#include "Core/HeapDebugOutput.h"
#include "Core/LoadBuffer.h"
#include "Core/MSpace.h"
#include "Core/SpaceAllocator.h"
#include "Core/VeskArray.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

// A space over a buffer of its own, destroyed with the fixture.
struct SpaceFixture
{
    // The space keeps its bookkeeping inside the buffer, so the buffer has to exist before the
    // space is created.
    explicit SpaceFixture(size_t size) : buffer(new uint8_t[size]), capacity(size)
    {
        space = create_mspace_with_base(buffer.get(), size, 1);
    }
    // The destructor body runs before the members are destroyed, so the space is taken down while
    // its buffer is still allocated.
    ~SpaceFixture() { destroy_mspace(space); }
    // True for addresses from the start up to, but not including, the end. A block served from a
    // system segment gives false.
    bool InBuffer(const void* p) const
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return b >= buffer.get() && b < buffer.get() + capacity;
    }
    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity;
    mspace space;
};

TEST(SpaceAllocatorTest, TooSmallCapacityGivesNoSpace)
{
    uint8_t small[600];
    // The limit lies between 504 and 505 bytes. The array is larger than both, so only the
    // capacity passed in decides.
    EXPECT_EQ(nullptr, create_mspace_with_base(small, 504, 1));
    mspace space = create_mspace_with_base(small, 505, 1);
    ASSERT_NE(nullptr, space);
    void* p = mspace_malloc(space, 16);
    EXPECT_NE(nullptr, p);
    mspace_free(space, p);
    destroy_mspace(space);
}

// Random allocations, reallocations and releases: blocks are aligned, never overlap, keep their
// bytes, and once everything is freed the whole buffer is one block again and every system
// segment is gone. The small buffer overflows into system segments all the time.
class SpaceTrafficTest : public ::testing::TestWithParam<size_t>
{
};

TEST_P(SpaceTrafficTest, RandomTrafficKeepsBlocksIntact)
{
    SpaceFixture f(GetParam());
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    struct Block
    {
        size_t size;
        uint8_t fill;
    };
    // Sorted by address, so the neighbours of a new block can be looked up directly.
    std::map<uint8_t*, Block> live;
    auto check = [&](uint8_t* p, const Block& b)
    {
        for (size_t i = 0; i < b.size; ++i)
            if (p[i] != b.fill)
                return false;
        return true;
    };
    for (int step = 0; step < 20000; ++step)
    {
        const int op = int(rng() % 10);
        // Of ten values, 0 to 4 allocate, 5 and 6 reallocate, and 7 to 9 free. With no live block
        // the step always allocates, since there is nothing to pick below.
        if (op < 5 || live.empty())
        {
            // About a quarter of the requests reach up to 4999 bytes, the others stay below 200.
            // Zero can occur, and it too must give a block that is not null.
            const size_t size = (rng() % 4 == 0) ? rng() % 5000 : rng() % 200;
            uint8_t* p = static_cast<uint8_t*>(mspace_malloc(f.space, size));
            ASSERT_NE(nullptr, p);
            ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
            ASSERT_GE(mspace_usable_size(p), size);
            const uint8_t fill = uint8_t(rng());
            std::memset(p, fill, size);
            // The recorded blocks do not overlap each other, so comparing the new one with the
            // nearest block on either side is enough.
            auto next = live.lower_bound(p);
            if (next != live.end())
            {
                ASSERT_LE(p + size, next->first);
            }
            if (next != live.begin())
            {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.size, p);
            }
            live[p] = {size, fill};
        }
        else
        {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            // The bytes are checked before the block is changed or freed, which catches damage
            // done by earlier operations on other blocks.
            ASSERT_TRUE(check(it->first, it->second));
            if (op < 7)
            {
                const size_t size = rng() % 3000;
                uint8_t* p = static_cast<uint8_t*>(mspace_realloc(f.space, it->first, size + 1));
                ASSERT_NE(nullptr, p);
                // Copied before the erase, which makes the iterator invalid. The old address has
                // to leave the map because the block may have moved.
                const Block old = it->second;
                live.erase(it);
                // Only the smaller of the two sizes is kept by a reallocation: going from 100 to
                // 40 bytes, the first 40 are compared.
                for (size_t i = 0; i < std::min(old.size, size + 1); ++i)
                    ASSERT_EQ(old.fill, p[i]);
                // Fills the grown part as well, so later checks cover the block in its full new
                // size.
                std::memset(p, old.fill, size + 1);
                live[p] = {size + 1, old.fill};
            }
            else
            {
                mspace_free(f.space, it->first);
                live.erase(it);
            }
        }
    }
    for (auto& [p, b] : live)
    {
        ASSERT_TRUE(check(p, b));
        mspace_free(f.space, p);
    }
    EXPECT_EQ(0u, mspace_segment_count(f.space));
    EXPECT_EQ(0u, mspace_footprint(f.space));
    // A request this close to the capacity fits only if the freed blocks were merged again. For
    // the small buffer it is 16384 - 256 = 16128 bytes.
    void* whole = mspace_malloc(f.space, f.capacity - 256);
    EXPECT_TRUE(f.InBuffer(whole));
    mspace_free(f.space, whole);
}

// The large buffer is 1048576 bytes, the small one 16384.
INSTANTIATE_TEST_SUITE_P(Buffers, SpaceTrafficTest, ::testing::Values(size_t(1) << 20, size_t(16384)));

TEST(SpaceAllocatorTest, ExhaustedBufferGrowsWithSegmentsReleasedWhenEmpty)
{
    SpaceFixture f(4096);
    std::vector<void*> blocks;
    // 40 blocks of 200 bytes are 8000 bytes, about twice the buffer, so the last ones must come
    // from outside. One segment is enough for that rest.
    for (int i = 0; i < 40; ++i)
        blocks.push_back(mspace_malloc(f.space, 200));
    EXPECT_FALSE(f.InBuffer(blocks.back()));
    EXPECT_EQ(1u, mspace_segment_count(f.space));
    EXPECT_EQ(kSpaceSegmentGranularity, mspace_footprint(f.space));
    // A block of this size gets a segment to itself, which goes away as soon as the block is
    // freed, while the shared segment stays.
    void* big = mspace_malloc(f.space, kSpaceDirectThreshold);
    EXPECT_EQ(2u, mspace_segment_count(f.space));
    mspace_free(f.space, big);
    EXPECT_EQ(1u, mspace_segment_count(f.space));
    for (void* p : blocks)
        mspace_free(f.space, p);
    EXPECT_EQ(0u, mspace_segment_count(f.space));
    EXPECT_EQ(0u, mspace_footprint(f.space));
    // Segments still held at destruction are released by destroy_mspace (the leak checker of
    // the sanitizer build watches this).
    for (int i = 0; i < 40; ++i)
        mspace_malloc(f.space, 300);
    EXPECT_GE(mspace_segment_count(f.space), 1u);
}

TEST(SpaceAllocatorTest, BufferUsedUpWholeServesAgainOnceFreed)
{
    SpaceFixture f(4096);
    // 4096 bytes less the segment header and fence, less the block header: the whole buffer.
    void* all = mspace_malloc(f.space, 4096 - 64 - 16);
    ASSERT_TRUE(f.InBuffer(all));
    // Nothing is left in the buffer, so even 16 bytes need a segment.
    void* outside = mspace_malloc(f.space, 16);
    EXPECT_FALSE(f.InBuffer(outside));
    mspace_free(f.space, all);
    // The same address comes back although the outside block is still live: the buffer recovers
    // independently of the segments.
    void* again = mspace_malloc(f.space, 4096 - 64 - 16);
    EXPECT_EQ(all, again);
    mspace_free(f.space, again);
    mspace_free(f.space, outside);
    EXPECT_EQ(0u, mspace_segment_count(f.space));
}

TEST(SpaceAllocatorTest, SpaceThatCannotGrowGivesNull)
{
    SpaceFixture f(4096);
    // A limit of zero forbids system segments, so a request that the buffer cannot hold gives null
    // instead of growing.
    mspace_set_footprint_limit(f.space, 0);
    void* a = mspace_malloc(f.space, 2000);
    EXPECT_TRUE(f.InBuffer(a));
    EXPECT_EQ(nullptr, mspace_malloc(f.space, 4000));
    // 4050 is more than the 4016 bytes a buffer of 4096 can serve as one block, so no move or
    // merge could satisfy it.
    EXPECT_EQ(nullptr, mspace_realloc(f.space, a, 4050));
    EXPECT_EQ(nullptr, mspace_malloc(f.space, size_t(1) << 60));
    // The failed reallocation left the block as it was.
    std::memset(a, 1, 2000);
    void* b = mspace_realloc(f.space, a, 3000); // grows in place into the free rest
    EXPECT_EQ(a, b);
    mspace_free(f.space, b);
}

TEST(SpaceAllocatorTest, DoubleFreeIsReported)
{
    SpaceFixture f(4096);
    void* a = mspace_malloc(f.space, 64);
    void* b = mspace_malloc(f.space, 64);
    mspace_free(f.space, a);
    // The freed block is recognised when it is passed in again. The other block is freed
    // afterwards, so the space still works once the report has been trapped.
    EXPECT_FATAL(mspace_free(f.space, a), "not in use");
    mspace_free(f.space, b);
}

// --- MSpace ---------------------------------------------------------------------------------

TEST(MSpaceTest, CountersFollowEveryOperation)
{
    MSpace heap(65536, "Test");
    void* a = heap.Alloc(100);
    // A request for zero bytes still gives a real block that is counted and must be freed, with a
    // recorded size of 0.
    void* b = heap.Alloc(0);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0u, MSpace::BlockSize(b));
    EXPECT_EQ(100u, MSpace::BlockSize(a));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 16);
    EXPECT_EQ(100u, heap.GetAllocated());
    EXPECT_EQ(2u, heap.GetNumAlloc());
    // A reallocation replaces the old size in the total, 100 by 300, and raises its own counter.
    // The number of allocations stays at 2.
    a = heap.Realloc(a, 300);
    EXPECT_EQ(300u, MSpace::BlockSize(a));
    EXPECT_EQ(300u, heap.GetAllocated());
    EXPECT_EQ(1u, heap.GetNumRealloc());
    // With a null pointer this counts as an allocation, not as a reallocation. The peak becomes
    // 300 + 50 = 350.
    void* c = heap.Realloc(nullptr, 50);
    EXPECT_EQ(3u, heap.GetNumAlloc());
    EXPECT_EQ(350u, heap.GetPeak());
    heap.Free(a);
    heap.Free(b);
    heap.Free(c);
    EXPECT_EQ(0u, heap.GetAllocated());
    // Three allocations match three releases. The peak does not fall when blocks are freed.
    EXPECT_EQ(3u, heap.GetNumDispose());
    EXPECT_EQ(350u, heap.GetPeak());
}

TEST(MSpaceTest, AlignedBlocksRecordTheirOffset)
{
    MSpace heap(65536, "Aligned");
    void* aligned = heap.AllocAligned(10, 16);
    ASSERT_NE(nullptr, aligned);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(aligned) % 16);
    // The underlying block is 16-aligned, so the address moved up a whole alignment.
    EXPECT_EQ(0, static_cast<uint8_t*>(aligned)[-1]);
    // The underlying block holds the 10 bytes asked for plus the alignment, 26 in all. Its size
    // has to be asked for at its own start, not at the aligned address.
    EXPECT_EQ(26u, MSpace::BlockSize(static_cast<uint8_t*>(aligned) - 16));
    for (uint32_t align : {32u, 64u, 256u})
    {
        void* p = heap.AllocAligned(100, align);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % align) << align;
        // Frees with the alignment used for the allocation. The counters below return to zero only
        // if the underlying block was found from the aligned address.
        heap.FreeAligned(p, align);
    }
    heap.FreeAligned(aligned, 16);
    EXPECT_EQ(0u, heap.GetAllocated());
    EXPECT_EQ(heap.GetNumAlloc(), heap.GetNumDispose());
}

TEST(MSpaceTest, ResetKeepsThePeakAndStatisticsLineShowsIt)
{
    MSpace heap(10240, "Stats");
    // 1024 + 512 = 1536 bytes, which is 15 percent of 10240. The last figure of the line is the
    // capacity, 10240 / 1024 = 10 kb.
    heap.Alloc(1024);
    heap.Alloc(512);
    char line[256];
    heap.FormatStatistics(line, sizeof(line));
    EXPECT_STREQ("Stats. 1536b[max:1536b] allocated (15.000%[max:15.000%] uses) (10kb)", line);
    // Drops both blocks without freeing them one by one, so pointers handed out earlier are no
    // longer valid. The counters restart, while the maximum stays at 1536.
    heap.Reset();
    EXPECT_EQ(0u, heap.GetNumAlloc());
    heap.FormatStatistics(line, sizeof(line));
    EXPECT_STREQ("Stats. 0b[max:1536b] allocated (0.000%[max:15.000%] uses) (10kb)", line);
    // The reset heap serves its whole buffer again.
    void* p = heap.Alloc(8000);
    EXPECT_TRUE(heap.Contains(p));
    heap.Free(p);
}

TEST(MSpaceTest, NamesAreCutAndDefaulted)
{
    // A name of 100 characters is cut to its first 79, and a null name becomes "?".
    const std::string longName(100, 'n');
    MSpace named(4096, longName.c_str());
    EXPECT_EQ(std::string(79, 'n'), named.GetName());
    MSpace unnamed(4096, nullptr);
    EXPECT_STREQ("?", unnamed.GetName());
}

TEST(MSpaceTest, FullHeapAndForeignPointersAreReported)
{
    MSpace heap(4096, "Small");
    void* a = heap.Alloc(3000);
    // Two blocks of 3000 bytes do not fit into 4096. The range check on the result reports this,
    // so a heap never hands out a block from outside its own buffer.
    EXPECT_FATAL(heap.Alloc(3000), "(BYTE *)ptr >= m_Buffer && (BYTE *)ptr < (m_Buffer + m_Capacity)");
    int local[8] = {};
    // The address is 16 bytes into the array, so a look at the bytes just before it stays inside
    // the array.
    EXPECT_FATAL(heap.Free(&local[4]), "(BYTE *)ptr >= m_Buffer");
    EXPECT_FATAL(heap.Free(nullptr), "ptr != NULL");
    heap.Free(a);
}

// One allocation and no release when the scope ends: the destructor compares the two counters. The
// report ends the process, so the block runs in a child.
TEST(MSpaceDeathTest, DestroyedHeapStillHoldingBlocksIsReported)
{
    EXPECT_DEATH(
        {
            MSpace heap(4096, "Leaky");
            heap.Alloc(10);
        },
        "m_NumAlloc == m_NumDispose");
}

struct LineCollector
{
    std::vector<std::string> lines;
    // Static, because the heaps take a plain function. The collector travels through the user
    // pointer, and the tag and text are joined as "tag|text".
    static void Sink(void* user, const char* tag, const char* text, uint32_t colour)
    {
        EXPECT_EQ(0xFF000000u, colour);
        static_cast<LineCollector*>(user)->lines.push_back(std::string(tag) + "|" + text);
    }
};

TEST(MSpaceTest, StatisticsLinesOfLiveHeapsInOrderWhenSwitchedOn)
{
    // Other heaps may be alive already, so the test counts from this number. Heaps are listed in
    // the order of their creation, which puts the first new one at index before.
    const uint32_t before = MSpace::NumRegistered();
    MSpace first(2048, "First");
    MSpace second(4096, "Second");
    EXPECT_EQ(before + 2, MSpace::NumRegistered());
    LineCollector collector;
    ASSERT_FALSE(MSpace::IsDrawingStatistics());
    MSpace::DrawStatistics(&LineCollector::Sink, &collector);
    EXPECT_TRUE(collector.lines.empty());
    MSpace::SetDrawStatistics(true);
    MSpace::DrawStatistics(&LineCollector::Sink, &collector);
    // The switch belongs to the class, not to one heap, so it is turned off again before other
    // tests run.
    MSpace::SetDrawStatistics(false);
    ASSERT_EQ(before + 2, collector.lines.size());
    EXPECT_EQ("MSpace|First. 0b[max:0b] allocated (0.000%[max:0.000%] uses) (2kb)", collector.lines[before]);
    EXPECT_EQ("MSpace|Second. 0b[max:0b] allocated (0.000%[max:0.000%] uses) (4kb)",
              collector.lines[before + 1]);
}

// The heaps' outputs under the overlay: each switch shows the lines of its own kind of heap only,
// as plain list messages, and switching it off empties the list again.
TEST(HeapDebugOutputTest, EachSwitchListsTheLiveHeapsOfItsKind)
{
    ScopedDebugOutputSystem scope;
    HeapDebugOutput<MSpace> heaps("r_draw_mspace", false);
    HeapDebugOutput<MSpaceLargeAlign> aligned("r_draw_mspacela", false);
    MSpace shown(2048, "Shown");
    MSpaceLargeAlign sound(4 * 2048, 2048, "Aligned");
    // Prints through both outputs and returns only the messages added by this call. An output that
    // ignored its switch would therefore show up in the result.
    const auto lines = [&]
    {
        DebugOutputDevice& device = scope.Get()->GetDevice();
        const uint32_t before = device.GetMessages().Size();
        heaps.Print(nullptr, &device);
        aligned.Print(nullptr, &device);
        std::vector<std::string> out;
        for (uint32_t i = before; i < device.GetMessages().Size(); ++i)
        {
            const DebugOutputDevice::Message& m = device.GetMessages()[i];
            EXPECT_EQ(0xFF000000u, m.color);
            EXPECT_EQ(0u, m.flags) << "a list line, not placed in the scene";
            out.push_back(m.tag + "|" + m.text);
        }
        return out;
    };
    const auto has = [](const std::vector<std::string>& out, const char* prefix)
    {
        // True if some line starts with the prefix. The bar in "MSpace|" matters, since without it
        // the lines of "MSpaceLA|" would match too. Other live heaps may add lines of their own,
        // so the test does not compare the whole list.
        return std::any_of(out.begin(), out.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(lines().empty()) << "both switches start off";

    heaps.GetSwitch()->SetBool(true);
    std::vector<std::string> out = lines();
    // Asked after lines() has printed, so the statistics switch has had its chance to follow the
    // output's own switch.
    EXPECT_TRUE(MSpace::IsDrawingStatistics());
    EXPECT_TRUE(has(out, "MSpace|Shown. 0b[max:0b] allocated"));
    EXPECT_FALSE(has(out, "MSpaceLA|")) << "the large-alignment heaps have their own switch";

    // One kind is switched on and the other off before the next print, which shows that the two do
    // not disturb each other.
    aligned.GetSwitch()->SetBool(true);
    heaps.GetSwitch()->SetBool(false);
    out = lines();
    EXPECT_FALSE(MSpace::IsDrawingStatistics());
    EXPECT_TRUE(has(out, "MSpaceLA|Aligned. 0b[max:0b] allocated"));
    EXPECT_FALSE(has(out, "MSpace|"));

    aligned.GetSwitch()->SetBool(false);
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(MSpaceLargeAlign::IsDrawingStatistics());
}

TEST(MSpaceLargeAlignTest, BookkeepingAndStatistics)
{
    MSpaceLargeAlign sound(16 * 2048, 2048, "SoundBuffer");
    // The units are the size divided by the alignment: 16 * 2048 / 2048 = 16.
    EXPECT_EQ(16u, sound.GetNumUnits());
    char line[256];
    sound.FormatStatistics(line, sizeof(line));
    EXPECT_STREQ("SoundBuffer. 0b[max:0b] allocated (0.000%[max:0.000%] uses)", line);
    LineCollector collector;
    MSpaceLargeAlign::SetDrawStatistics(true);
    MSpaceLargeAlign::DrawStatistics(&LineCollector::Sink, &collector);
    MSpaceLargeAlign::SetDrawStatistics(false);
    // Looks at the last line, because heaps created earlier are listed first.
    ASSERT_FALSE(collector.lines.empty());
    EXPECT_EQ(0u, collector.lines.back().rfind("MSpaceLA|SoundBuffer. ", 0));
    // The size must be a multiple of the alignment: 1000 % 48 is 40. A size of zero would pass
    // that test, so it has a check of its own.
    EXPECT_FATAL(MSpaceLargeAlign(1000, 48, "Odd"), "(m_Capacity % m_Align) == 0");
    EXPECT_FATAL(MSpaceLargeAlign(0, 16, "Empty"), "size > 0");
}

TEST(ArenaTest, SpaceAllocatorArraysLiveInTheArena)
{
    // The flag decides whether a space is created inside the arena's buffer. Without it, GetSpace
    // returns null.
    Arena<10240> arena(true);
    ASSERT_NE(nullptr, arena.GetSpace());
    {
        // The inner scope destroys the array before the arena, as the array gives its memory back
        // to the arena's space.
        VArray<int, MSpaceAllocator<int>> v(4, 4, MSpaceAllocator<int>(arena.GetSpace()));
        for (int i = 0; i < 100; ++i)
            v.PushBack(i);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(v.Begin());
        EXPECT_TRUE(p >= arena.GetBuffer() && p < arena.GetBuffer() + arena.Size());
        EXPECT_EQ(99, v[99]);
    }
    Arena<10240> bare(false);
    EXPECT_EQ(nullptr, bare.GetSpace());
    // An allocator without a space may be constructed, but asking for its space is fatal.
    MSpaceAllocator<int> none;
    EXPECT_FATAL(none.GetSpace(), "m_Space != NULL");
}

// --- String heap ------------------------------------------------------------------------------

TEST(StringHeapTest, BlockSizesOfGrowableStrings)
{
    StringHeap heap;
    // A string heap makes itself the current one when it is created, and strings made from then on
    // take their blocks from it.
    ASSERT_EQ(&heap, StringHeap::Current());
    MSpace& space = heap.Space();
    EXPECT_STREQ("Strings", space.GetName());
    EXPECT_EQ(524288u, space.GetCapacity());
    {
        // 32 characters and the terminator need 33 bytes, one more than the string holds in
        // itself, so the text goes to the heap in a block of exactly that size.
        BufString<32, 0> s(std::string(32, 'a').c_str());
        ASSERT_TRUE(space.Contains(s.Get()));
        EXPECT_EQ(33u, MSpace::BlockSize(s.Get()));

        BufString<32, 0> t(std::string(40, 'b').c_str());
        const char* block = t.Get();
        // Ten characters reuse the block of 41 bytes. The twenty after them move to a new block of
        // 21, although the old one had room, so a pointer from Get() must not be kept across an
        // assignment.
        t = std::string(10, 'c').c_str();
        EXPECT_EQ(block, t.Get());
        EXPECT_EQ(41u, MSpace::BlockSize(t.Get()));
        t = std::string(20, 'd').c_str();
        EXPECT_EQ(21u, MSpace::BlockSize(t.Get()));

        // 30 characters and the terminator take 31 bytes and stay inside the string. Two more make
        // 33, and Append allocates 34.
        BufString<32, 0> u(std::string(30, 'e').c_str());
        EXPECT_FALSE(u.OnHeap());
        u.Append("ff");
        EXPECT_EQ(34u, MSpace::BlockSize(u.Get()));
        EXPECT_EQ(33u + 21u + 34u, space.GetAllocated());
    }
    EXPECT_EQ(0u, space.GetAllocated());
    EXPECT_EQ(space.GetNumAlloc(), space.GetNumDispose());
}

TEST(StringHeapTest, BlocksGoBackToWhereTheyCameFrom)
{
    BufString<8, 0> early("a text before any heap");
    ASSERT_TRUE(early.OnHeap());
    {
        StringHeap heap;
        BufString<8, 0> inner("a text in the heap");
        EXPECT_TRUE(heap.Space().Contains(inner.Get()));
        // The old block came from the C runtime and the new one comes from the heap, so the
        // release has to go by the origin of the block and not by the heap that is current.
        early = "a longer text than the one before it"; // frees a C runtime block
        EXPECT_TRUE(heap.Space().Contains(early.Get()));
        early = "short"; // keeps the heap block
        // This string outlives the heap, so its block must go back before the heap is destroyed.
        // The short text would fit inside the string but had stayed in the heap block.
        early.ReleaseHeapBuffer();
        // Takes off the block of the other string, which is still live. Nothing else may be left.
        EXPECT_EQ(0u, heap.Space().GetAllocated() - MSpace::BlockSize(inner.Get()));
    }
    EXPECT_EQ(nullptr, StringHeap::Current());
}

// --- Load buffer ------------------------------------------------------------------------------

TEST(LoadBufferTest, LifecycleAndGrowth)
{
    // The buffer is process-wide: Initialize must come first and may not be repeated before
    // Dispose. Freeing null is allowed in any state, while Alloc and Dispose are fatal without a
    // buffer.
    LoadBuffer::Free(nullptr); // before Initialize: nothing happens
    ASSERT_FALSE(LoadBuffer::IsInitialized());
    EXPECT_FATAL(LoadBuffer::Alloc(16), "s_BufferSpace != NULL");
    EXPECT_FATAL(LoadBuffer::Dispose(), "s_BufferSpace != NULL");
    LoadBuffer::Initialize(65536);
    EXPECT_FATAL(LoadBuffer::Initialize(65536), "s_BufferSpace == NULL");
    void* small = LoadBuffer::Alloc(1000);
    ASSERT_NE(nullptr, small);
    // No range check: a block larger than the buffer still comes back.
    void* large = LoadBuffer::Alloc(200000);
    ASSERT_NE(nullptr, large);
    std::memset(large, 0x5A, 200000);
    LoadBuffer::Free(large);
    LoadBuffer::Free(small);
    LoadBuffer::Free(nullptr);
    // Both blocks are freed first, and the buffer is given up at the end so that a later test can
    // initialize it again.
    LoadBuffer::Dispose();
    EXPECT_FALSE(LoadBuffer::IsInitialized());
}

} // namespace
} // namespace Vesk
