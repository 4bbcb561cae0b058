#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/LogicTestSupport.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/MSpace.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;
using Vesk::kavrel::ai::test::MemoryLoad;
using Vesk::kavrel::ai::test::MemorySave;

namespace
{
RefPointer<ConditionsRegCache> NewConditionsCache()
{
    ConditionsRegCache* c = ConditionsRegCache::New();
    RefPointer<ConditionsRegCache> held(c);
    c->Release();
    return held;
}

// Offsets of every occurrence of a byte pattern.
std::vector<size_t> FindAll(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern)
{
    std::vector<size_t> found;
    for (size_t i = 0; i + pattern.size() <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, pattern.data(), pattern.size()) == 0)
            found.push_back(i);
    return found;
}

const std::vector<uint8_t> kBitsCode = {'S', 'T', 'I', 'B'};
} // namespace

// The lists, maps and record sets draw from the AI static space (the binary builds the global
// objects, so the space exists) and give it back when they go.
TEST(LogicRegisters, CachesLiveInTheStaticSpace)
{
    MSpace* space = utility::GetStaticSpace();
    ASSERT_NE(space, nullptr);
    const uint32_t before = space->GetAllocated();
    {
        RefPointer<ConditionsRegCache> cache = NewConditionsCache();
        EXPECT_TRUE(space->Contains(cache.Get()));
        const uint32_t empty = space->GetAllocated();
        const std::string longName(40, 'n');
        EXPECT_EQ(cache->GetIntCache().GetReg(longName.c_str()), 0u);
        EXPECT_EQ(cache->GetIntCache().Find(longName.c_str()), 0u);
        EXPECT_TRUE(space->Contains(cache->GetIntCache().GetName(0)));
        EXPECT_GT(space->GetAllocated(), empty);

        RegCache list;
        RegsMap map(&list);
        map.Set(40, 7);
        ConditionsSet<int32_t> set(&list);
        EXPECT_TRUE(set.Set(3, 9));
        EXPECT_TRUE(space->Contains(&set.Get(3)));
    }
    EXPECT_EQ(space->GetAllocated(), before);

    // The process-wide state cache is made at start-up, in the same space.
    StateRegCache* process = GetProcessStateRegCache();
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(space->Contains(process));
}

TEST(LogicRegisters, ListsAcceptEngineStrings)
{
    RegCache list;
    BufString<16, 0> name("ATTENTION_RELAX");
    EXPECT_EQ(list.GetReg(name), 0u);
    EXPECT_EQ(list.GetReg("ATTENTION_RELAX"), 0u);
    EXPECT_EQ(list.GetReg(BufString<16, 0>("ATTENTION_GUARDER_OF_A_LONG_NAME")), 1u);
    EXPECT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.GetReg(BufString<16, 0>()), VESK_INVALID);
}

// A name by its index, the one a step hands out with its state; an index past the list gives the
// empty text and says so.
TEST(LogicRegisters, NamesByIndex)
{
    RegCache list;
    list.GetReg("FIRST");
    list.GetReg("SECOND");
    EXPECT_STREQ(list.GetName(0), "FIRST");
    EXPECT_STREQ(list.GetName(1), "SECOND");
    testkit::CaptureDevice capture;
    OutputDevice* previous = GetLogOutputDevice();
    SetLogOutputDevice(&capture);
    EXPECT_STREQ(list.GetName(2), "");
    EXPECT_STREQ(list.GetName(VESK_INVALID), "");
    SetLogOutputDevice(previous);
    EXPECT_NE(capture.log.find("register 2 outside its list of 2 names"), std::string::npos) << capture.log;
}

// Record sets hold values below the 128 registers of their bit set; a register system finds its
// records by the fixed constants; its records may come from the dynamic space instead.
TEST(LogicRegisters, RecordSetsAndRegisterSystems)
{
    RegCache list;
    ConditionsSet<float> set(&list, -1.0f);
    EXPECT_FALSE(set.Has(0u));
    EXPECT_EQ(set.Get(5), -1.0f);
    EXPECT_TRUE(set.Set(5, 2.0f));
    EXPECT_TRUE(set.Set(1, 3.0f));
    EXPECT_FALSE(set.Set(128, 4.0f));
    EXPECT_FALSE(set.Has(128u));
    EXPECT_FALSE(set.Has(VESK_INVALID));
    EXPECT_FALSE(set.Has(2u)); // the gap holds the default but no value
    std::vector<uint32_t> order;
    set.ForEach([&](uint32_t reg, float&) { order.push_back(reg); });
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 5}));
    list.GetReg("x");
    EXPECT_FALSE(set.Has("x"));
    EXPECT_FALSE(set.Has("unknown"));

    RegsSystem<int32_t, DynamicStdAllocator<int32_t>> system;
    EXPECT_TRUE(system.Register(40, "GAME_B", 7));
    EXPECT_TRUE(system.Register(3, "GAME_A", 5));
    EXPECT_TRUE(system.Has(40));
    EXPECT_TRUE(system.Has(3));
    EXPECT_FALSE(system.Has(4));
    EXPECT_FALSE(system.Has(1000));
    EXPECT_EQ(system.Get(40), 7);
    EXPECT_EQ(system.Get(3), 5);
    EXPECT_EQ(system.GetNames().Find("GAME_A"), 1u);
    EXPECT_EQ(system.GetMap().Find(1), 3);
    EXPECT_TRUE(utility::GetDynamicSpace()->Contains(&system.Get(40)));
}

// The stream carries the sets as 'BITS' items and the texts with a WORD length and their zero;
// everything comes back, change and assignment sets included.
TEST(LogicRegisters, ConditionsSaveItemsAndLoadThemBack)
{
    RefPointer<ConditionsRegCache> cache = NewConditionsCache();
    Conditions c(cache.Get());
    c.SetBool("b0", VESK_INVALID, true);
    c.SetBool("b1", VESK_INVALID, false);
    c.SetFloat("f", VESK_INVALID, 0.5f);
    c.SetInt("i", VESK_INVALID, 3);
    c.SetString("s", VESK_INVALID, "text");
    const std::string longText(40, 'L');
    c.SetString("long", VESK_INVALID, longText.c_str());
    c.ResetChanges();
    c.SetInt("i", VESK_INVALID, 4);
    c.SetBool("b1", VESK_INVALID, false);
    c.SetBool(100u, true);
    MemorySave save;
    ASSERT_TRUE(c.Save(&save, nullptr));
    EXPECT_EQ(FindAll(save.bytes, kBitsCode).size(), 9u);
    Vesk::kavrel::ai::test::WriteSaveSeed(Vesk::kavrel::ai::test::READER_CONDITIONS, save.bytes);
    EXPECT_EQ(FindAll(save.bytes, {5, 0, 't', 'e', 'x', 't', 0}).size(), 1u);

    Conditions copy(cache.Get());
    MemoryLoad load(save.bytes);
    ASSERT_TRUE(copy.Load(&load, nullptr));
    EXPECT_EQ(copy.GetChangeFlags(), c.GetChangeFlags());
    EXPECT_EQ(copy.GetChangeFlags(), uint32_t(Conditions::CHANGE_INT | Conditions::CHANGE_BOOL));
    EXPECT_TRUE(copy.GetBool(0));
    EXPECT_TRUE(copy.GetBool(100));
    EXPECT_EQ(copy.GetFloat(0), 0.5f);
    EXPECT_EQ(copy.GetInt(0), 4);
    EXPECT_STREQ(copy.GetString(0), "text");
    EXPECT_EQ(copy.GetString(1), longText);
    for (auto type :
         {Conditions::TYPE_BOOL, Conditions::TYPE_FLOAT, Conditions::TYPE_STRING, Conditions::TYPE_INT})
        for (uint32_t reg = 0; reg < MAX_REGISTERS; ++reg)
        {
            EXPECT_EQ(copy.GetChanges(type).Test(reg), c.GetChanges(type).Test(reg)) << type << " " << reg;
            EXPECT_EQ(copy.GetAssigned(type).Test(reg), c.GetAssigned(type).Test(reg)) << type << " " << reg;
        }
    EXPECT_TRUE(copy.GetAssigned(Conditions::TYPE_BOOL).Test(1));
    EXPECT_FALSE(copy.GetChanges(Conditions::TYPE_BOOL).Test(1));
}

// Broken streams fail the load: a set without its code, a count past the register limit, a set
// that stores fewer or more than four words is read as far as it goes.
TEST(LogicRegisters, ConditionsRefuseBrokenStreams)
{
    RefPointer<ConditionsRegCache> cache = NewConditionsCache();
    Conditions c(cache.Get());
    c.SetBool("b", VESK_INVALID, true);
    c.SetFloat("f", VESK_INVALID, 1.0f);
    MemorySave save;
    ASSERT_TRUE(c.Save(&save, nullptr));
    const size_t bools = FindAll(save.bytes, kBitsCode).at(0);

    {
        std::vector<uint8_t> bytes = save.bytes;
        bytes[bools] = 'X';
        Conditions copy(cache.Get());
        MemoryLoad load(bytes);
        EXPECT_FALSE(copy.Load(&load, nullptr));
    }
    {
        // The float count follows the bool set: code, word count, four words.
        std::vector<uint8_t> bytes = save.bytes;
        const size_t count = bools + 4 + 4 + 16;
        ASSERT_EQ(bytes[count], 1u);
        bytes[count] = 200;
        Conditions copy(cache.Get());
        MemoryLoad load(bytes);
        EXPECT_FALSE(copy.Load(&load, nullptr));
        EXPECT_EQ(copy.NumFloats(), 1u);
    }
    {
        // A bool set stored with one word and one with six: the first word counts, the rest is
        // zero or dropped, and the stream stays aligned.
        for (int32_t words : {1, 6})
        {
            std::vector<uint8_t> bytes(save.bytes.begin(), save.bytes.begin() + long(bools) + 4);
            const uint8_t countBytes[4] = {uint8_t(words), 0, 0, 0};
            bytes.insert(bytes.end(), countBytes, countBytes + 4);
            for (int32_t w = 0; w < words; ++w)
            {
                const uint8_t word[4] = {uint8_t(w == 0 ? 0x05 : 0xFF), 0, 0, uint8_t(w == 0 ? 0 : 0xFF)};
                bytes.insert(bytes.end(), word, word + 4);
            }
            bytes.insert(bytes.end(), save.bytes.begin() + long(bools) + 24, save.bytes.end());
            Conditions copy(cache.Get());
            MemoryLoad load(bytes);
            EXPECT_TRUE(copy.Load(&load, nullptr)) << words;
            EXPECT_TRUE(copy.GetBool(0));
            EXPECT_FALSE(copy.GetBool(1));
            EXPECT_TRUE(copy.GetBool(2));
            EXPECT_FALSE(copy.GetBool(40)) << words;
            EXPECT_EQ(copy.GetBool(32), words == 6);
            EXPECT_EQ(copy.GetFloat(0), 1.0f);
        }
    }
}
