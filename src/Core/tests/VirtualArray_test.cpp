/*
 * Tests a bump allocator that hands out pieces of a caller-owned block, and an array that takes
 * its storage from such a block. The tests work directly on the AllocatorState: Pool marks the
 * start of the block, Pointer the next free byte and Size the limit. Allocation moves Pointer
 * forward, and setting it back to Pool is what frees memory, so containers must be emptied before
 * that. Refused requests are checked as fatal traps that carry the text of the failed condition.
 */
#include "Core/VirtualArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

// A block owned by the test, described by a state the way the owners set it up.
struct Block
{
    explicit Block(uint32_t size, uint32_t unit) : bytes(new uint8_t[size_t(size) * unit])
    {
        state.Pool = bytes;
        state.Pointer = bytes;
        // Size counts units, not bytes: Block(10, sizeof(int*)) holds ten pointers and stores 10.
        state.Size = size;
    }
    ~Block() { delete[] bytes; }
    uint8_t* bytes;
    AllocatorState state;
};

TEST(LinearAllocator, PiecesAdvanceAndMustEndBeforeTheBlockEnd)
{
    Block block(100, 1);
    allocator_linear<char> alloc(&block.state);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(alloc.allocate(40)), block.bytes);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(alloc.allocate(40)), block.bytes + 40);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(alloc.allocate(19)), block.bytes + 80); // ends at byte 99
    EXPECT_FATAL(alloc.allocate(1), "m_State->Pointer >= m_State->Pool");        // would end at byte 100
    // The refused request left the pointer where the last good piece ended.
    EXPECT_EQ(block.state.Pointer, block.bytes + 99);

    // deallocate gives nothing back; rewinding the state does.
    alloc.deallocate(reinterpret_cast<char*>(block.bytes), 40);
    EXPECT_EQ(block.state.Pointer, block.bytes + 99);
    block.state.Pointer = block.state.Pool;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(alloc.allocate(1)), block.bytes);

    // A converted allocator shares the state; pieces keep the alignment of their type.
    allocator_linear<uint64_t> wide(alloc);
    EXPECT_TRUE(wide == alloc);
    // The one-byte piece left Pointer at 1; the uint64_t rounds it up to 8 and ends at 16.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(wide.allocate(1)), block.bytes + 8);
    EXPECT_EQ(block.state.Pointer, block.bytes + 16);
}

TEST(LinearAllocator, StateMustHaveABlock)
{
    EXPECT_FATAL(allocator_linear<char>(nullptr), "state != NULL");
    AllocatorState counting;
    counting.Size = 10; // sized, but the block is not there yet
    // Construction only needs a state; the missing block is trapped at the first allocate.
    allocator_linear<char> alloc(&counting);
    EXPECT_FATAL(alloc.allocate(1), "m_State->Pointer >= m_State->Pool");
}

TEST(LinearAllocator, ServesAStandardSetUntilTheBlockIsRewound)
{
    Block block(4096, 1);
    using Set = std::set<int, std::less<int>, allocator_linear<int>>;
    for (int round = 0; round < 2; ++round)
    {
        Set set{allocator_linear<int>(&block.state)};
        // 7 and 20 share no factor, so the values 0, 7, 14, 1, 8 and so on cover 0 to 19 once
        // each, out of order.
        for (int i = 0; i < 20; ++i)
            set.insert(i * 7 % 20);
        EXPECT_EQ(set.size(), 20u);
        EXPECT_EQ(*set.begin(), 0);
        EXPECT_EQ(*set.rbegin(), 19);
        EXPECT_GT(block.state.Pointer, block.state.Pool);
        // Emptying comes before the rewind, so the set's destructor finds no elements in memory
        // already taken back.
        set.clear();
        block.state.Pointer = block.state.Pool; // drop every node at once
    }
}

TEST(VirtualArray, GrowthDrawsFreshPiecesFromTheBlock)
{
    int objects[3] = {};
    Block block(10, sizeof(int*));
    {
        VirtualArray<int*> array(&block.state);
        array.PushBack(&objects[0]);
        EXPECT_EQ(block.state.Pointer - block.state.Pool, ptrdiff_t(1 * sizeof(int*)));
        array.PushBack(&objects[1]);
        EXPECT_EQ(block.state.Pointer - block.state.Pool, ptrdiff_t(3 * sizeof(int*)));
        // The second piece starts after the one-element first piece, which is abandoned, not
        // reused.
        EXPECT_EQ(array.Begin(), reinterpret_cast<int**>(block.bytes) + 1);
        array.PushBack(&objects[2]);
        EXPECT_EQ(block.state.Pointer - block.state.Pool, ptrdiff_t(6 * sizeof(int*)));
        EXPECT_EQ(array.Capacity(), 3u);
        ASSERT_EQ(array.Size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(array[i], &objects[i]);
        array.PushBack(&objects[0]); // 6 + 4 = 10 elements: the whole block
        EXPECT_EQ(array.Capacity(), 4u);
        // A fifth element needs a new piece of 5, and 10 + 5 exceeds 10.
        EXPECT_FATAL(array.PushBack(&objects[1]), "numAllocated + size <= m_State->Size");
    }
    EXPECT_FATAL(VirtualArray<int*>(nullptr), "state != NULL");
}

} // namespace
} // namespace Vesk
