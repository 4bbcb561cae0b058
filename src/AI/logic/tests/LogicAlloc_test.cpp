/*
 * Checks how the logic space behaves when it runs out, and that arrays with an inline part use it
 * only past that part. The tests note LogicSpaceAllocated first and compare it after an inner
 * scope has closed, so a block left behind shows up as a difference. FullLogicSpace occupies the
 * space for as long as it lives, which makes its scope the stretch in which allocations must fail.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "AI/tests/LogicTestSupport.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;

using testkit::CaptureDevice;
using FullLogicSpace = testkit::LogicSpaceFiller;

TEST(LogicAlloc, ExhaustedSpaceGivesNullAndThrowsInContainers)
{
    const uint32_t before = LogicSpaceAllocated();
    {
        FullLogicSpace full;
        EXPECT_EQ(lgc_new(16), nullptr);
        EXPECT_EQ(lgc_strdup("text"), nullptr);
        // Creating an object reports failure as null, like the raw calls, while a container that
        // has to grow throws.
        EXPECT_EQ(lgc_create<LgcVector<int>>(), nullptr);
        LgcVector<int> numbers;
        EXPECT_THROW(numbers.push_back(1), std::bad_alloc);
        EXPECT_TRUE(numbers.empty());
        // The text has to be this long, since a short one would fit inside the string object and
        // never ask the space.
        EXPECT_THROW(LgcString("a text far longer than the inline part of a string"), std::bad_alloc);
        // A request past the whole space never reaches it.
        EXPECT_EQ(lgc_new(size_t(LOGIC_SPACE_SIZE) + 1), nullptr);
    }
    EXPECT_EQ(LogicSpaceAllocated(), before);
    void* block = lgc_new(100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsLogicPointer(block));
    int onStack = 0;
    EXPECT_FALSE(IsLogicPointer(&onStack));
    lgc_delete(block);
}

// With an inline capacity of 2, the third text moves the whole array into the space, and the two
// earlier texts must survive the move.
TEST(LogicAlloc, BufArrayKeepsSmallArraysInsideAndLargeOnesInTheSpace)
{
    const uint32_t before = LogicSpaceAllocated();
    {
        LgcBufArray<LgcString, 2> texts;
        texts.resize(2);
        texts[0] = "a";
        texts[1] = "b";
        EXPECT_EQ(LogicSpaceAllocated(), before) << "two short texts stay inside the object";
        texts.resize(3);
        EXPECT_GT(LogicSpaceAllocated(), before);
        EXPECT_TRUE(IsLogicPointer(texts.data()));
        EXPECT_EQ(texts[0], "a");
        EXPECT_EQ(texts[1], "b");
        EXPECT_EQ(texts[2], "");
        texts[2] = "c";
        // Cut to nothing and grown again, the entries come back empty.
        texts.resize(0);
        texts.resize(3);
        for (const LgcString& t : texts)
            EXPECT_EQ(t, "");

        LgcBufArray<int32_t, 8> small;
        small.resize(4);
        small[3] = 7;
        // Index 3 held 7 before the cut. Growing back to 4 must give 0 there, although the inline
        // storage never moved.
        small.resize(2);
        small.resize(4);
        EXPECT_EQ(small[3], 0);
        LgcBufArray<int32_t, 8> copy(small);
        copy[0] = 5;
        EXPECT_EQ(small[0], 0);
        EXPECT_EQ(copy.size(), 4u);

        // Growing past the inline part in a full space fails and keeps what was there.
        small[1] = 9;
        {
            FullLogicSpace full;
            // Twenty entries exceed the 8 inline ones, so this needs the space.
            EXPECT_THROW(small.resize(20), std::bad_alloc);
        }
        ASSERT_EQ(small.size(), 4u);
        EXPECT_EQ(small[1], 9);
    }
    EXPECT_EQ(LogicSpaceAllocated(), before);
}

namespace
{
struct ScratchRecord
{
    uint32_t flags = 0;
    const void* from = nullptr;
    float weight = 0.0f;
};

// A scratch array of `count` records, checked to start value-initialised, then left dirty in the
// frame so that the next call at the same depth meets those bytes again.
[[gnu::noinline]] bool FreshScratchStartsClear(size_t count)
{
    // Both arrays hold 8 entries in the frame, so counts 0, 1 and 8 stay there while 9 and 40 go
    // to the space.
    LgcScratch<ScratchRecord, 8> records(count);
    LgcScratch<float, 8> weights(count);
    bool clear = true;
    for (size_t i = 0; i < count; ++i)
    {
        const ScratchRecord& r = records.data()[i];
        clear = clear && r.flags == 0 && r.from == nullptr && r.weight == 0.0f && weights.data()[i] == 0.0f;
    }
    for (size_t i = 0; i < count; ++i)
    {
        // Each field gets a non-zero value, so stale bytes met by a later call would fail its
        // check.
        records.data()[i] = {7u, &records, 1.5f};
        weights.data()[i] = 2.5f;
    }
    return clear;
}
} // namespace

TEST(LogicAlloc, ScratchEntriesStartValueInitialisedInTheFrameAndInTheSpace)
{
    const uint32_t before = LogicSpaceAllocated();
    // Later rounds matter most, because by then earlier calls have left dirty bytes behind.
    for (int round = 0; round < 3; ++round)
        for (const size_t count : {size_t(0), size_t(1), size_t(8), size_t(9), size_t(40)})
            EXPECT_TRUE(FreshScratchStartsClear(count)) << count << " entries, round " << round;
    EXPECT_EQ(LogicSpaceAllocated(), before) << "the space's entries are given back";
}

TEST(LogicAlloc, ConditionsInAFullSpaceRefuseWritesWithAWarning)
{
    // The log device is global, so the old one is kept and put back at the end, before capture
    // goes out of scope.
    CaptureDevice capture;
    OutputDevice* previous = GetLogOutputDevice();
    SetLogOutputDevice(&capture);
    ConditionsRegCache* cache = ConditionsRegCache::New();
    {
        // The inner scope ends the filler first and then the conditions, both before the cache
        // they use is released.
        Conditions conds(cache);
        ASSERT_TRUE(conds.SetFloat(3u, 1.5f));
        ASSERT_TRUE(conds.SetString(1u, "short"));
        FullLogicSpace full;
        // Inside the inline part writes go on; past it they are refused.
        EXPECT_TRUE(conds.SetFloat(7u, 2.5f));
        EXPECT_FALSE(conds.SetFloat(40u, 1.0f));
        EXPECT_FALSE(conds.SetString(0u, "a text far longer than the inline part of a string"));
        EXPECT_NE(capture.log.find("WARNING: Out of logic memory for float register 40"), std::string::npos)
            << capture.log;
        EXPECT_NE(capture.log.find("WARNING: Out of logic memory for string register 0"), std::string::npos);
        EXPECT_FLOAT_EQ(conds.GetFloat(3u), 1.5f);
        EXPECT_FLOAT_EQ(conds.GetFloat(7u), 2.5f);
        // Register 40 was never stored, so it reads as the default 0.
        EXPECT_FLOAT_EQ(conds.GetFloat(40u), 0.0f);
        EXPECT_STREQ(conds.GetString(0u), "");
        EXPECT_STREQ(conds.GetString(1u), "short");
        // A refused write marks nothing as changed.
        EXPECT_FALSE(conds.GetChanges(Conditions::TYPE_FLOAT).Test(40));
        EXPECT_FALSE(conds.GetChanges(Conditions::TYPE_STRING).Test(0));
    }
    cache->Release();
    SetLogOutputDevice(previous);
}
