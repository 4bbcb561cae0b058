/*
 * Runs the AI allocation calls once with no hooks installed and once over a fake pair of heaps
 * reached through a hook table. The fakes keep their state in static members, because the hooks
 * are plain function pointers with no context argument. A scoped guard installs the table, resets
 * that state and puts the previous table back.
 */
#include "Core/AIMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/FatalTrap.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

// A small static space and a dynamic heap that can be made to refuse.
struct FakeHeaps
{
    alignas(16) static inline unsigned char space[256];
    static inline size_t used = 0;
    static inline bool dynamicFull = false;
    static inline int dynamicFrees = 0, staticFrees = 0;

    static void* AllocDynamic(size_t size) { return dynamicFull ? nullptr : std::malloc(size); }
    static void FreeDynamic(void* p)
    {
        ++dynamicFrees;
        std::free(p);
    }
    // Hands out pieces by advancing `used` in multiples of 16, so each piece starts aligned. After
    // 200 bytes it stands at 208; a second request for 200 would reach 408 of the 256 bytes and
    // gets null.
    static void* AllocStatic(size_t size)
    {
        if (used + size > sizeof(space))
            return nullptr;
        void* p = space + used;
        used += (size + 15) & ~size_t(15);
        return p;
    }
    static void FreeStatic(void*) { ++staticFrees; }
    static bool OwnsStatic(const void* p) { return p >= space && p < space + sizeof(space); }
};

const AIMemoryHooks kHooks = {&FakeHeaps::AllocDynamic, &FakeHeaps::FreeDynamic, &FakeHeaps::AllocStatic,
                              &FakeHeaps::FreeStatic, &FakeHeaps::OwnsStatic};

struct Installed
{
    const AIMemoryHooks* previous;
    Installed() : previous(SetAIMemoryHooks(&kHooks))
    {
        FakeHeaps::used = 0;
        FakeHeaps::dynamicFull = false;
        FakeHeaps::dynamicFrees = FakeHeaps::staticFrees = 0;
    }
    // Without this, later tests in the same process would still allocate from the fakes.
    ~Installed() { SetAIMemoryHooks(previous); }
};

TEST(AIMemory, WithoutTheAIBlocksComeFromTheEngineHeap)
{
    void* d = AllocDynamic(64);
    void* s = AllocStatic(64);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(s, nullptr);
    FreeDynamic(d);
    FreeStatic(s);
    StaticAllocator<int> alloc;
    int* ints = alloc.AllocateRaw(8);
    alloc.Construct(ints, 5);
    EXPECT_EQ(ints[0], 5);
    alloc.FreeRaw(ints, 8);
}

TEST(AIMemory, InstalledHeapsServeAndRefuseAsTheAIDoes)
{
    Installed hooks;
    void* s = AllocStatic(200);
    EXPECT_TRUE(FakeHeaps::OwnsStatic(s));
    // The static space is exhausted: reported (the engine heap would then serve the block).
    EXPECT_FATAL(AllocStatic(200), "data != NULL && \"AI Static alloc memory error\"");
    FreeStatic(s);
    EXPECT_EQ(FakeHeaps::staticFrees, 1);

    void* d = AllocDynamic(32);
    ASSERT_NE(d, nullptr);
    FreeDynamic(d);
    EXPECT_EQ(FakeHeaps::dynamicFrees, 1);
    // From here the fake heap returns null; the flag stays set until the next Installed clears it.
    FakeHeaps::dynamicFull = true;
    EXPECT_FATAL(AllocDynamic(32), "FALSE && \"AI dynamic alloc memory error\"");
    EXPECT_FATAL(FreeDynamic(nullptr), "ptr != NULL");
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
