// The anchor manager on a manager of real components: the demo's anchor classes, parameter
// buffers made by the chunk writer (sound and broken), the lookups in the Space, binding to
// waypoints of a written 'WAYP' chunk, critical sections and events, the save; and the anchor
// script cache on the real script host.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The data folder first: the configuration tree opens a namespace of the same name.
#include "AI/tests/AITestData.h"

#include "AI/manager/AI.h"
#include "AI/manager/AI_AnchorScriptCache.h"
#include "AI/tactics/AI_AnchorScripts.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/navigation/AI_Space.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/VScriptSave.h"
#include "Script/ScriptManager.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace ac = anchorchunk;
using test::LoadedTree;
using test::MemoryLoad;
using test::MemorySave;

// The demo's classes: ALRM (alert: 2 bools, 1 string, 1 float), BNCH (script: 3 floats, 1 int,
// 1 string), WNDW, MEET, FIRE.
class AnchorManagerTest : public ::testing::Test
{
protected:
    // The class configuration has to be in place before a buffer is loaded, because each anchor
    // record names its class by code and a code that is not configured makes the load fail.
    void SetUp() override
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        demo::AddDemoAnchorClasses(root);
        LoadedTree tree(root);
        ::Vesk::test::WriteFuzzSeed("ai_anchors_config", "demo", tree.image);
        ASSERT_TRUE(anchors.LoadConfig(tree.block));
        ASSERT_EQ(anchors.GetNumAnchorClasses(), 6);
    }

    // These three give the number of registers a class takes from each pool. A record's index plus
    // this count must stay inside the pool, which is how the tests size their pools.
    uint32_t Floats(const char* classCode) const { return Cache(classCode).GetFloatCache().Size(); }
    uint32_t Ints(const char* classCode) const { return Cache(classCode).GetIntCache().Size(); }
    uint32_t Strings(const char* classCode) const { return Cache(classCode).GetStringCache().Size(); }
    const ConditionsRegCache& Cache(const char* classCode) const
    {
        // The found class is dereferenced at once, so the code passed in must belong to one of the
        // classes SetUp loaded.
        return *anchors.FindAnchorClass(ac::Code(classCode))->GetRegCache();
    }

    // A bench (its three floats, its int and its script) and an alarm phone that shares no pool
    // entry with it.
    ac::Buffer TwoAnchors() const
    {
        ac::Buffer b = ac::BenchAndPhone();
        b.anchors[0].position = {10.0f, 0.0f, 20.0f};
        // GUID 1001 is the second waypoint of the graph in the waypoint test, so the bench is the
        // anchor that gets bound there.
        b.anchors[0].guid = 1001;
        // Only the second bit is set. The level test reads it back as a true player animation
        // register beside a false hide weapon register, which would show swapped bits.
        b.anchors[1].bools = 0x2;
        b.anchors[1].position = {-10.0f, 0.0f, 5.0f};
        b.anchors[1].direction = {1.0f, 0.0f, 0.0f};
        return b;
    }

    bool Load(const ac::Buffer& b) { return Load(ac::Data(b), b.saveForm); }
    bool Load(const std::vector<uint8_t>& bytes, bool saveForm)
    {
        // The form is passed beside the bytes because the two forms have different record sizes:
        // the save form carries one more word for each anchor, its flags.
        return anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), saveForm);
    }
    std::vector<uint8_t> Store() const
    {
        // StoreAnchors takes a buffer of exactly GetDataSize() bytes and returns null for another
        // size. On success it returns the end of what it wrote, which is compared with the end of
        // the buffer.
        std::vector<uint8_t> out(anchors.GetDataSize());
        uint8_t* end = anchors.StoreAnchors(out.data(), uint32_t(out.size()));
        EXPECT_EQ(end, out.data() + out.size());
        return out;
    }
    std::vector<uint8_t> Save()
    {
        MemorySave save;
        EXPECT_TRUE(anchors.Save(&save));
        return save.bytes;
    }
    void ExpectEmpty() const
    {
        EXPECT_EQ(anchors.GetNumAnchors(), 0);
        // The counts are unsigned, so a sum of zero stands for four empty pools in one check.
        EXPECT_EQ(anchors.GetNumFloatParams() + anchors.GetNumIntParams() + anchors.GetNumStringParams() +
                      anchors.GetNumStringBytes(),
                  0u);
        EXPECT_EQ(anchors.GetDataSize(), 0u);
    }

    // The manager must be declared before the reference below it: members are initialised in order
    // of declaration, and the reference is to a component this manager holds.
    Manager manager;
    AnchorManager& anchors = *manager.GetComponent<AnchorManager>();
};

TEST_F(AnchorManagerTest, AZeroAnchorBufferHasNoPoolsAndIsWrittenBackInTwentyEightBytes)
{
    // Before the first load there is not even a header to store, so the data size is 0. After an
    // empty buffer is loaded below, it is 28.
    ExpectEmpty();
    // A buffer with no anchors but a pool keeps the pool.
    ac::Buffer pools;
    pools.floats = {1.0f};
    ASSERT_TRUE(Load(pools));
    // The 28 bytes of the header plus one float of 4 bytes make 32.
    EXPECT_EQ(anchors.GetDataSize(), 32u);
    const ac::Buffer empty;
    ASSERT_TRUE(Load(empty));
    EXPECT_EQ(anchors.GetNumAnchors(), 0);
    // The float of the previous buffer is gone, so a load replaces the pools and does not add to
    // them.
    EXPECT_EQ(anchors.GetNumFloatParams(), 0u);
    EXPECT_EQ(anchors.GetDataSize(), 28u);
    const std::vector<uint8_t> stored = Store();
    EXPECT_EQ(stored, ac::Data(empty));
}

TEST_F(AnchorManagerTest, ALevelBufferIsReadIntoPoolsAndWrittenBackInItsSaveForm)
{
    // The plan is to load the level form, read the values through the registers, store, and
    // compare with the save form the chunk writer builds from the same description.
    ac::Buffer level = TwoAnchors();
    // Bytes past the buffer's own are not kept.
    std::vector<uint8_t> bytes = ac::Data(level);
    // If these eight bytes were kept, the size and the stored bytes compared further down would no
    // longer match the save form.
    bytes.insert(bytes.end(), 8, 0xEE);
    ASSERT_TRUE(Load(bytes, false));
    ASSERT_EQ(anchors.GetNumAnchors(), 2);

    Anchor* bench = anchors.FindAnchor(ac::Code("BN01"));
    Anchor* phone = anchors.FindAnchor(ac::Code("PH01"));
    ASSERT_NE(bench, nullptr);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(anchors.FindAnchor(ac::Code("NONE")), nullptr);
    // The level form holds no flags, so a freshly loaded anchor starts with F_ANCHOR alone.
    EXPECT_EQ(bench->GetFlags(), uint32_t(BaseAnchor::F_ANCHOR));
    EXPECT_EQ(bench->GetWayPointGuid(), 1001u);
    EXPECT_FLOAT_EQ(bench->GetPosition().z, 20.0f);
    // The class knows which register holds which parameter and the anchor holds the values, so
    // each read below goes through both. The cast relies on BNCH being a script class.
    const auto* script = static_cast<const ScriptAnchor*>(bench->GetAnchorClass());
    EXPECT_FLOAT_EQ(bench->GetFloatRegister(script->m_ExecuteTimeRegister), 2.0f);
    EXPECT_FLOAT_EQ(bench->GetFloatRegister(script->m_UseTimeRegister), 8.0f);
    // The bench's values come from three different pools, so a wrong base index in one of them
    // shows up here as a wrong number or text.
    EXPECT_EQ(bench->GetIntRegister(script->m_UseGroupRegister), 7);
    EXPECT_STREQ(bench->GetStringRegister(script->m_ScriptRegister), "Scripts\\AI\\bench.lua");
    const auto* alert = static_cast<const CallAlertAnchor*>(phone->GetAnchorClass());
    EXPECT_FLOAT_EQ(phone->GetFloatRegister(alert->m_ExecuteTimeRegister), 3.0f);
    EXPECT_STREQ(phone->GetStringRegister(alert->m_AnimationRegister), "phone_call");
    EXPECT_TRUE(phone->GetBoolRegister(alert->m_PlayerAnimationRegister));
    EXPECT_FALSE(phone->GetBoolRegister(alert->m_HideWeaponRegister));
    // The level's texts are not replaced through an anchor.
    phone->SetStringRegister(alert->m_AnimationRegister, "other");
    EXPECT_STREQ(phone->GetStringRegister(alert->m_AnimationRegister), "phone_call");

    level.saveForm = true;
    // The same two anchors with saveForm set give the expected bytes, each record now one word
    // longer for its flags.
    const std::vector<uint8_t> saveForm = ac::Data(level);
    EXPECT_EQ(anchors.GetDataSize(), saveForm.size());
    EXPECT_EQ(Store(), saveForm);
    // A buffer of any other size is refused untouched.
    std::vector<uint8_t> small(saveForm.size() - 4, 0xAB);
    // The fill of 0xAB shows whether anything was written before the size was refused: one changed
    // byte would break the comparison that follows.
    EXPECT_EQ(anchors.StoreAnchors(small.data(), uint32_t(small.size())), nullptr);
    EXPECT_EQ(small, std::vector<uint8_t>(saveForm.size() - 4, 0xAB));

    // The save form loads back to equal anchors with the flags it holds.
    level.anchors[0].flags = BaseAnchor::F_ANCHOR | BaseAnchor::F_BINDED | BaseAnchor::F_FIRE_POINT;
    // The save form brings its own flags, but F_FIRE_POINT is dropped on the way in while F_BINDED
    // survives.
    ASSERT_TRUE(Load(level));
    EXPECT_EQ(anchors.GetAnchor(0)->GetFlags(), uint32_t(BaseAnchor::F_ANCHOR | BaseAnchor::F_BINDED))
        << "an anchor never passes for a fire point";
    // The expected description loses the fire point flag too, since Store writes the flags the
    // anchor has now and not those it was loaded with.
    level.anchors[0].flags = BaseAnchor::F_ANCHOR | BaseAnchor::F_BINDED;
    EXPECT_EQ(Store(), ac::Data(level));
    ::Vesk::test::WriteFuzzSeed("ai_anchors", "level_two", ac::Data(TwoAnchors()));
    ::Vesk::test::WriteFuzzSeed("ai_anchors", "save_two", ac::Data(level));
}

TEST_F(AnchorManagerTest, IndexZeroPointsAtTheFirstEntryAndAnEmptyPoolGivesNoRegisters)
{
    // The record leaves its float index at the default, and no ints are added at all. Index 0
    // therefore means the first entry for one pool and nothing for the other.
    ac::Buffer b;
    b.floats = {4.0f, 5.0f, 6.0f};
    ac::Record window{ac::Code("WNDW"), ac::Code("WN01")};
    window.stringIndex = b.AddString("look_out");
    b.AddString("left");
    // The float pool is cut or padded to just what the class takes, so index 0 plus the class's
    // count ends exactly at the pool's end and is still accepted.
    b.floats.resize(Floats("WNDW"));
    b.anchors = {window};
    ASSERT_TRUE(Load(b));
    const Anchor* a = anchors.GetAnchor(0);
    EXPECT_FLOAT_EQ(a->GetFloatParams()[0], 4.0f);
    // An index of 0 into an empty pool must give null and a register count of 0, not a pointer to
    // whatever follows the pool.
    EXPECT_EQ(a->GetIntParams(), nullptr);
    EXPECT_EQ(a->NumIntRegisters(), 0u);
}

TEST_F(AnchorManagerTest, BrokenBuffersFailAndLeaveNothingBehind)
{
    const ac::Buffer good = TwoAnchors();
    const std::vector<uint8_t> bytes = ac::Data(good);
    // Returns a copy of the buffer with one 32-bit word replaced, low byte first. For example
    // 0x40000000 is written as the bytes 00 00 00 40. The buffer is taken by value, so the sound
    // bytes stay usable for the next case.
    auto word = [](std::vector<uint8_t> b, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(value >> (8 * i));
        return b;
    };
    // The records come last in the buffer. In the level form each has 13 words, so two of them
    // take 104 bytes, and their start is found by counting back from the end.
    const size_t records = bytes.size() - 2 * 13 * 4;
    // The two string offsets of 4 bytes each lie directly before the records.
    const size_t offsets = records - 8;
    struct Case
    {
        // The name also labels the failed expectation and the seed file, while the warning is just
        // a piece of the expected log line.
        const char* name;
        std::vector<uint8_t> bytes;
        const char* warning;
    };
    ac::Buffer bigIndex = good;
    bigIndex.anchors[0].floatIndex = 2; // 2 + 3 floats of the bench: past the 4 of the pool
    ac::Buffer bigInt = good;
    // The bench takes one int and the pool holds one, so index 1 plus a count of 1 reaches 2, past
    // the end.
    bigInt.anchors[0].intIndex = 1;
    ac::Buffer bigString = good;
    // The pool has two strings, so index 2 is already the first one outside it.
    bigString.anchors[1].stringIndex = 2;
    ac::Buffer unknown = good;
    // The bench in front of it stays valid, so this case also checks that one good record does not
    // save a buffer with a bad one.
    unknown.anchors[1].classId = ac::Code("XXXX");
    ac::Buffer noTerminator;
    // Four bytes are a multiple of 4 and offset 0 lies inside them, so the size and offset checks
    // pass and the missing zero is the sole reason to refuse.
    noTerminator.stringBytes = {'a', 'b', 'c', 'd'};
    noTerminator.stringOffsets = {0};
    // The second string starts inside the bytes and runs off their end.
    ac::Buffer lateNoTerminator;
    lateNoTerminator.stringBytes = {'a', 0, 0, 0, 'c', 'd', 'e', 'f'};
    lateNoTerminator.stringOffsets = {0, 4};
    // The cases aim at the edges. 27 bytes are one short of the header. 0x40000000 floats of 4
    // bytes come to 2^32, which is 0 in 32 bits, so a sum in 32 bits would let them through; the
    // two counts of 0xFFFFFFFF wrap in the same way. The two texts take 21 and 11 bytes with their
    // terminators, so string offset 32 is the first one past them.
    const Case cases[] = {
        {"short_header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 27), "shorter than its header"},
        {"anchors_past_end", word(bytes, 8, 3), "needs"},
        {"floats_past_end", word(bytes, 12, 0x40000000u), "needs"},
        {"huge_counts", word(word(bytes, 20, 0xFFFFFFFFu), 24, 0xFFFFFFFFu), "needs"},
        {"odd_string_bytes", word(bytes, 16, 30), "not a multiple of 4"},
        {"truncated_record", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), "needs"},
        {"string_offset_outside", word(bytes, offsets, 1000), "leaves the"},
        {"string_offset_at_end", word(bytes, offsets + 4, 32), "leaves the"},
        {"no_terminator", ac::Data(noTerminator), "leaves the"},
        {"late_no_terminator", ac::Data(lateNoTerminator), "leaves the"},
        {"float_index_plus_count", ac::Data(bigIndex), "leave their pools"},
        {"int_index_plus_count", ac::Data(bigInt), "leave their pools"},
        {"string_index_plus_count", ac::Data(bigString), "leave their pools"},
        {"unknown_class", ac::Data(unknown), "WARNING: Can't create anchor XXXX"},
    };
    for (const Case& c : cases)
    {
        // A sound buffer is loaded before each broken one. The check for emptiness then proves
        // that a failed load also drops the anchors that were there before, not just its own.
        ASSERT_TRUE(Load(bytes, false));
        ::Vesk::test::LogLines log;
        EXPECT_FALSE(Load(c.bytes, false)) << c.name;
        EXPECT_TRUE(log.Contains(c.warning)) << c.name;
        ExpectEmpty();
        ::Vesk::test::WriteFuzzSeed("ai_anchors", c.name, c.bytes);
    }
}

TEST_F(AnchorManagerTest, ReadAnchorsTakesTheChunksSizeThenItsBytes)
{
    // After the erase the body starts with the size word, followed by the buffer itself, which is
    // where ReadAnchors expects the stream to stand.
    std::vector<uint8_t> body = ac::Body(TwoAnchors());
    body.erase(body.begin(), body.begin() + 8); // the level reads the two leading words
    MemoryLoad load(body);
    ASSERT_TRUE(anchors.ReadAnchors(&load));
    EXPECT_EQ(anchors.GetNumAnchors(), 2);
    // The size word is not part of the data, hence the minus 4. The manager counts in the save
    // form, hence one flags word of 4 bytes for each of the two anchors.
    EXPECT_EQ(anchors.GetDataSize(), body.size() - 4 + 2 * 4);
    // A size past the chunk is refused before anything is read.
    std::vector<uint8_t> lying = body;
    // This is the third byte of the little-endian size, so the size grows to over a million bytes,
    // far more than the stream holds.
    lying[2] = 0x10;
    MemoryLoad bad(lying);
    EXPECT_FALSE(anchors.ReadAnchors(&bad));
    ExpectEmpty();
    // A stream that ends inside the buffer it announced (within what the chunk could hold).
    ASSERT_TRUE(Load(TwoAnchors()));
    // The announced size is the true one here, but the last three bytes are missing, so the
    // failure comes from the read and must still clear the anchors loaded just before.
    MemoryLoad cut(std::vector<uint8_t>(body.begin(), body.end() - 3));
    EXPECT_FALSE(anchors.ReadAnchors(&cut));
    ExpectEmpty();
}

TEST_F(AnchorManagerTest, AnAnchorOutsideTheSpaceFailsTheChunk)
{
    ac::Buffer b = TwoAnchors();
    b.anchors[1].position = {9000.0f, 0.0f, 0.0f}; // past the level's box of +-5000
    std::vector<uint8_t> aian = ac::Body(b);
    // Drops the two leading words as above, since the manager's loader is also called after they
    // have been read.
    aian.erase(aian.begin(), aian.begin() + 8);
    ::Vesk::test::LogLines log;
    MemoryLoad load(aian);
    // The call goes through the manager because putting anchors into the Space is a separate step
    // after reading the buffer. The chunk reader does both and logs this warning when the second
    // one fails.
    EXPECT_FALSE(manager.LoadAnchors(&load, 0));
    EXPECT_TRUE(log.Contains("WARNING: Can't add anchors to quadtree"));
    ::Vesk::test::WriteFuzzSeed("ai_anchors", "outside_space", ac::Data(b));
}

TEST_F(AnchorManagerTest, IdsOutsideTheArraysAreRefusedWithoutTouchingThem)
{
    ASSERT_TRUE(Load(TwoAnchors()));
    Anchor* a = anchors.GetAnchor(0);
    // Valid ids run from 0 to 254. The list takes the neighbours on both sides, 256 for an id cut
    // down to a byte, and the two extremes of int for arithmetic that overflows.
    for (int32_t id : {-2, -1, 255, 256, 1000, INT_MIN, INT_MAX})
    {
        ::Vesk::test::LogLines log;
        EXPECT_FALSE(anchors.EnterAnchorCriticalSection(a, id)) << id;
        EXPECT_FALSE(anchors.CanEnterAnchorCriticalSection(a, id)) << id;
        anchors.LeaveAnchorCriticalSection(a, id);
        EXPECT_FALSE(anchors.InitAnchorEvent(a, id, 3)) << id;
        EXPECT_FALSE(anchors.IsAnchorEventDone(a, id)) << id;
        // For SetAnchorEvent -1 is no bad id but the request to leave the current event, so it is
        // left out here. The other calls do refuse it.
        if (id != -1)
        {
            EXPECT_FALSE(anchors.SetAnchorEvent(a, id)) << id;
        }
        EXPECT_TRUE(log.Contains("is outside 0..254")) << id;
        // -1 stands for no event, so a refused id must not be remembered by the anchor either.
        EXPECT_EQ(a->GetJoinedEvent(), -1);
    }
    // After all the refused calls the whole range is still untouched: no holder and no count in
    // any of the 255 entries.
    for (int32_t id = 0; id < 255; ++id)
    {
        EXPECT_EQ(anchors.GetCriticalSectionHolder(id), nullptr);
        EXPECT_EQ(anchors.GetAnchorEventCount(id), 0);
    }
    // The last id is a real one.
    EXPECT_TRUE(anchors.EnterAnchorCriticalSection(a, 254));
    // Together with the refusal of 255 above, this fixes the upper limit from both sides.
    EXPECT_EQ(anchors.GetCriticalSectionHolder(254), a);
}

TEST_F(AnchorManagerTest, CriticalSectionsAdmitTheirHolderOnly)
{
    ASSERT_TRUE(Load(TwoAnchors()));
    Anchor* a = anchors.GetAnchor(0);
    Anchor* b = anchors.GetAnchor(1);
    EXPECT_TRUE(anchors.EnterAnchorCriticalSection(a, 3));
    // Entering is not counted: the second entry by the holder succeeds, and a single leave further
    // down is enough to free the section.
    EXPECT_TRUE(anchors.EnterAnchorCriticalSection(a, 3)) << "the holder enters again";
    EXPECT_FALSE(anchors.CanEnterAnchorCriticalSection(b, 3));
    // Sections are independent, so the holder of 3 does not keep another anchor out of 4.
    EXPECT_TRUE(anchors.CanEnterAnchorCriticalSection(b, 4));
    // A leave by an anchor that is not the holder is ignored, otherwise any anchor could open a
    // section in use.
    anchors.LeaveAnchorCriticalSection(b, 3);
    EXPECT_EQ(anchors.GetCriticalSectionHolder(3), a) << "only the holder leaves";
    anchors.LeaveAnchorCriticalSection(a, 3);
    EXPECT_TRUE(anchors.CanEnterAnchorCriticalSection(b, 3));
}

// An event is a counter that starts at the number of expected members and goes down by one for
// each anchor that joins. It is done when the counter reaches 0, and each anchor remembers the one
// event it has joined.
TEST_F(AnchorManagerTest, EventsCountTheirMembersOnce)
{
    ASSERT_TRUE(Load(TwoAnchors()));
    Anchor* a = anchors.GetAnchor(0);
    Anchor* b = anchors.GetAnchor(1);
    // Joined twice, counted once; leaving gives the place back while the counter is above 0.
    ASSERT_TRUE(anchors.InitAnchorEvent(a, 7, 3));
    EXPECT_TRUE(anchors.SetAnchorEvent(a, 7));
    // Event 7 started at 3 and the first join made it 2. The anchor already belongs to it, so this
    // second call succeeds without taking another place.
    EXPECT_TRUE(anchors.SetAnchorEvent(a, 7));
    EXPECT_EQ(anchors.GetAnchorEventCount(7), 2);
    // Leaving raises the counter from 2 back to 3, since the event was not yet done.
    EXPECT_TRUE(anchors.SetAnchorEvent(a, -1));
    EXPECT_EQ(anchors.GetAnchorEventCount(7), 3);
    EXPECT_EQ(a->GetJoinedEvent(), -1);
    // A counter that is not 0 is not set again.
    anchors.InitAnchorEvent(b, 7, 9);
    EXPECT_EQ(anchors.GetAnchorEventCount(7), 3);

    // Two of two: done, and done it stays when one of them leaves.
    ASSERT_TRUE(anchors.InitAnchorEvent(a, 9, 2));
    // The first of two members brings the counter to 1, which is not yet done.
    anchors.SetAnchorEvent(a, 9);
    EXPECT_FALSE(anchors.IsAnchorEventDone(a, 9));
    // An anchor in one event does not join another.
    anchors.SetAnchorEvent(a, 7);
    EXPECT_EQ(anchors.GetAnchorEventCount(7), 3);
    EXPECT_EQ(a->GetJoinedEvent(), 9);
    anchors.SetAnchorEvent(b, 9);
    EXPECT_TRUE(anchors.IsAnchorEventDone(b, 9));
    // At 0 the place is not given back. If the counter rose to 1 again, the anchor still waiting
    // would find a finished event open once more.
    anchors.SetAnchorEvent(b, -1);
    EXPECT_EQ(anchors.GetAnchorEventCount(9), 0);
    EXPECT_TRUE(anchors.IsAnchorEventDone(a, 9));
}

TEST_F(AnchorManagerTest, TheSynchronisedClassWaitsAtTheManagersEvents)
{
    const auto* meet = static_cast<SynchroScriptAnchor*>(anchors.FindAnchorClass(ac::Code("MEET")));
    ASSERT_NE(meet, nullptr);
    // The class must share the manager's own synchronisation object; with a separate one, its
    // anchors would count down events the manager never sees. The cast merely removes the const
    // that the local variable added.
    EXPECT_EQ(const_cast<SynchroScriptAnchor*>(meet)->GetSynchro(), anchors.GetSynchro());
}

// The box round the point is a square across the ground and 50 up and down.
TEST_F(AnchorManagerTest, FindAnchorsInRadiusSearchesTheSquareBoxInTheSpace)
{
    ac::Buffer b = TwoAnchors();
    // The records are replaced but the pools stay, so the new anchors can point at the parameters
    // of the bench and the phone.
    b.anchors.clear();
    struct Place
    {
        const char* id;
        const char* classCode;
        ac::Point at;
    };
    // Round the origin with radius 1, UP40 and DN50 are within the height of 50, and UP60 is not.
    // DIAG is about 1.41 away yet inside the square, while FAR1 at 1.5 needs a larger radius. DN50
    // and DIAG lie exactly on the border, which counts as inside.
    const Place places[] = {
        {"UP40", "BNCH", {0.0f, 40.0f, 0.0f}},   {"UP60", "BNCH", {0.0f, 60.0f, 0.0f}},
        {"DIAG", "BNCH", {1.0f, 0.0f, 1.0f}},    {"FAR1", "BNCH", {1.5f, 0.0f, 0.0f}},
        {"DN50", "BNCH", {0.0f, -50.0f, 0.0f}},  {"ALRM", "ALRM", {0.0f, 0.0f, 0.5f}},
    };
    for (const Place& p : places)
    {
        ac::Record r{ac::Code(p.classCode), ac::Code(p.id)};
        // The first three floats are the bench's, so the alarm anchor takes the fourth, at index
        // 3.
        if (std::strcmp(p.classCode, "ALRM") == 0)
            r.floatIndex = 3;
        r.position = p.at;
        b.anchors.push_back(r);
    }
    ASSERT_TRUE(Load(b));
    ASSERT_TRUE(anchors.InsertAnchorsIntoSpace());
    // Joins the ids in the order they were returned, so the comparisons below check the order of
    // the search as well as its members.
    auto found = [&](uint32_t mask, float radius, bool freeOnly)
    {
        Anchor* out[16];
        const uint32_t n = anchors.FindAnchorsInRadius(Vector3(0, 0, 0), mask, out, 16, radius, freeOnly);
        std::string ids;
        // Room for the four letters of an id and the closing zero.
        char text[8];
        for (uint32_t i = 0; i < n; ++i)
            ids += std::string(FourCCToString(out[i]->GetId(), text, sizeof(text))) + " ";
        return ids;
    };
    // Breadth first: the anchors on the root's split lines (x = 0, z = 0) before the one in a child.
    EXPECT_EQ(found(0, 1.0f, false), "UP40 DN50 ALRM DIAG ");
    // A mask of 0 filters nothing, and this one removes the alarm anchor. The two lines after it
    // show that an anchor needs all the flags of the mask: the benches have the idle flag, yet
    // adding the alert flag leaves no match.
    EXPECT_EQ(found(IAnchor::F_USE_IN_IDLE, 1.0f, false), "UP40 DN50 DIAG ");
    EXPECT_EQ(found(IAnchor::F_USE_IN_IDLE | IAnchor::F_EXECUTE, 1.0f, false), "UP40 DN50 DIAG ");
    EXPECT_EQ(found(IAnchor::F_USE_IN_ALERT | IAnchor::F_USE_IN_IDLE, 1.0f, false), "");
    EXPECT_EQ(found(0, 1.6f, false), "UP40 FAR1 DN50 ALRM DIAG ");
    // Binding marks DIAG as in use. The search for free anchors then skips it, while the same
    // search without that condition still finds it.
    anchors.BindAnchor(anchors.FindAnchor(ac::Code("DIAG")), true);
    EXPECT_EQ(found(IAnchor::F_USE_IN_IDLE, 1.0f, true), "UP40 DN50 ");
    EXPECT_EQ(found(IAnchor::F_USE_IN_IDLE, 1.0f, false), "UP40 DN50 DIAG ");
}

// The search must stop writing when the caller's array is full, even with more anchors in the box,
// and must return the number written.
TEST_F(AnchorManagerTest, FindAnchorsInRadiusStopsAtTheCapacity)
{
    ac::Buffer b = TwoAnchors();
    b.anchors.resize(1);
    for (int i = 1; i < 10; ++i)
    {
        // Each copy keeps the pool indices of the bench, which is allowed: several anchors may
        // read the same parameters.
        b.anchors.push_back(b.anchors[0]);
        b.anchors.back().position = {float(i), 0.0f, 0.0f};
    }
    ASSERT_TRUE(Load(b));
    ASSERT_TRUE(anchors.InsertAnchorsIntoSpace());
    Anchor* out[10] = {};
    // All ten anchors lie within 100 of the centre, so the limit of 4 is what ends the search. The
    // next check looks at the first element past the limit, which must still be null.
    EXPECT_EQ(anchors.FindAnchorsInRadius(Vector3(5, 0, 0), 0, out, 4, 100.0f, false), 4u);
    EXPECT_EQ(out[4], nullptr);
    // A fresh buffer takes the old anchors out of the Space.
    ASSERT_TRUE(Load(ac::Buffer{}));
    // Had the Space kept the anchors of the earlier buffer, this search would run into entries
    // that no longer exist.
    EXPECT_EQ(anchors.FindAnchorsInRadius(Vector3(5, 0, 0), 0, out, 4, 100.0f, false), 0u);
}

TEST_F(AnchorManagerTest, BindingMarksUseAndIsIgnoredWhileAGameLoads)
{
    ASSERT_TRUE(Load(TwoAnchors()));
    Anchor* a = anchors.GetAnchor(0);
    // The protection is set first so that the binding has something to clear.
    anchors.SetAnchorBindProtect(a, true);
    EXPECT_EQ(a->GetFlags() & BaseAnchor::F_PROTECTED, uint32_t(BaseAnchor::F_PROTECTED));
    anchors.BindAnchor(a, true);
    EXPECT_TRUE(a->IsBinded());
    EXPECT_EQ(a->GetFlags() & BaseAnchor::F_PROTECTED, 0u) << "binding clears the protection";
    // Sets the loading flag beside the component's other flags. While it is set, neither the
    // release nor the protection below may change the anchor, which therefore keeps exactly
    // F_ANCHOR and F_BINDED.
    anchors.SetFlags(anchors.GetFlags() | IComponent::F_LOADING);
    anchors.BindAnchor(a, false);
    anchors.SetAnchorBindProtect(a, true);
    EXPECT_EQ(a->GetFlags(), uint32_t(BaseAnchor::F_ANCHOR | BaseAnchor::F_BINDED));
    // Once the flag is cleared the same release works, so it was the flag alone that blocked it.
    anchors.SetFlags(anchors.GetFlags() & ~uint32_t(IComponent::F_LOADING));
    anchors.BindAnchor(a, false);
    EXPECT_FALSE(a->IsBinded());
}

// The manager's chunk loaders bind the anchors whichever of 'WAYP' and 'AIAN' comes last.
TEST_F(AnchorManagerTest, AnchorsAreBoundToTheirWaypointsWhicheverChunkComesLast)
{
    // The bench stands at z = 20, midway between waypoints at z = 18 and z = 22. Distance cannot
    // decide between them, so a binding to 1001 must come from the GUID.
    waypointchunk::Graph g;
    g.Add(0, {10.0f, 0.0f, 18.0f}); // GUID 1000
    g.Add(0, {10.0f, 0.0f, 22.0f}); // GUID 1001
    g.Both(0, 1);
    const std::vector<uint8_t> wayp = waypointchunk::Body(g.Build());
    for (bool anchorsFirst : {true, false})
    {
        ac::Buffer b = TwoAnchors();
        b.anchors[1].guid = ac::Code(anchorsFirst ? "NOW1" : "NOW2"); // names no waypoint
        std::vector<uint8_t> aian = ac::Body(b);
        aian.erase(aian.begin(), aian.begin() + 8);
        // Each order gets a manager of its own with its own configuration, so nothing bound in the
        // first pass can help the second.
        Manager level;
        AnchorManager& am = *level.GetComponent<AnchorManager>();
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        demo::AddDemoAnchorClasses(root);
        LoadedTree tree(root);
        am.LoadConfig(tree.block);
        ::Vesk::test::LogLines log;
        MemoryLoad w(wayp), a(aian);
        if (anchorsFirst)
        {
            ASSERT_TRUE(level.LoadAnchors(&a, 0));
        }
        // With the anchors already there, reading the waypoints triggers the binding. Otherwise
        // the anchor reader finds the waypoints and binds at its own end.
        ASSERT_TRUE(level.LoadWayPoints(&w, nullptr));
        if (!anchorsFirst)
        {
            ASSERT_TRUE(level.LoadAnchors(&a, 0));
        }
        const WayPoint* bound = am.FindAnchor(ac::Code("BN01"))->GetBoundWayPoint();
        ASSERT_NE(bound, nullptr) << anchorsFirst;
        EXPECT_EQ(bound->m_dwGUID, 1001u);
        // An unknown GUID leaves this anchor unbound with a warning, but the chunk still loads and
        // the other anchor is still bound.
        EXPECT_EQ(am.FindAnchor(ac::Code("PH01"))->GetBoundWayPoint(), nullptr);
        EXPECT_TRUE(log.Contains(std::string("Warning: Waypoint with GUID: <") + (anchorsFirst ? "NOW1" : "NOW2") +
                                 "> is not founded. Anchor <PH01>"));
        // Both orders log this beginning. What follows differs: the anchor reader reports the
        // bound count itself when the waypoints are there, and otherwise the later binding step
        // logs its own line.
        EXPECT_TRUE(log.Contains("AI anchors: 2 loaded (6 classes)")) << anchorsFirst;
        EXPECT_TRUE(log.Contains(anchorsFirst ? "AI anchors: 1 of 2 bound to their waypoints"
                                              : "AI anchors: 2 loaded (6 classes), 1 bound to their waypoints"));
        Anchor* out[4];
        // Finding the bench proves that the chunk loader also put the anchors into the Space,
        // whichever order was used.
        EXPECT_EQ(am.FindAnchorsInRadius(Vector3(10, 0, 20), 0, out, 4, 1.0f, false), 1u);
    }
}

// The save stream names a level anchor by its index in the table: the second anchor travels as
// index 1 and comes back as the same anchor; an index past the table finds nothing and fails.
TEST_F(AnchorManagerTest, AnAnchorReferenceTravelsAsItsIndexInTheTable)
{
    ASSERT_TRUE(Load(TwoAnchors()));
    using A = utility::SerializeAdapterObject<utility::AnchorIndexRef>;
    const auto write = [&](BaseAnchor* anchor)
    {
        test::SerialSave save;
        char error[utility::SERIALIZER_ERROR_TEXT_SIZE] = {};
        // The reference wraps the address of a pointer, so the same type serves for writing and
        // for reading, where the pointer it names is filled in.
        EXPECT_TRUE(A::Write(&save, error, utility::AnchorIndexRef{&anchor}, &manager, 0)) << error;
        return save.bytes;
    };
    const auto read = [&](const std::vector<uint8_t>& bytes, BaseAnchor*& anchor)
    {
        MemoryLoad load(bytes);
        char error[utility::SERIALIZER_ERROR_TEXT_SIZE] = {};
        utility::AnchorIndexRef item{&anchor};
        return A::Read(&load, error, item, &manager, 0);
    };
    BaseAnchor* second = anchors.GetAnchor(1);
    const std::vector<uint8_t> bytes = write(second);
    ASSERT_EQ(bytes.size(), 5u); // present, then the index
    EXPECT_EQ(bytes[0], 1);
    // This is the low byte of the four-byte index, so the anchor is named as 1. The patch below
    // changes the same byte.
    EXPECT_EQ(bytes[1], 1);
    BaseAnchor* back = nullptr;
    ASSERT_TRUE(read(bytes, back));
    EXPECT_EQ(back, second);

    std::vector<uint8_t> past = bytes;
    past[1] = 2; // two anchors: index 2 is past the table
    EXPECT_FALSE(read(past, back));
    // The variable still pointed at the second anchor from the read before, so a failed read must
    // set it to null and not leave the old value.
    EXPECT_EQ(back, nullptr);
}

TEST_F(AnchorManagerTest, SaveLoadSaveGivesTheSameBytesAndTheRunTimeState)
{
    ASSERT_TRUE(Load(TwoAnchors()));
    Anchor* bench = anchors.GetAnchor(0);
    Anchor* phone = anchors.GetAnchor(1);
    // Each call changes a different part of the run-time state: the bound and protected flags, the
    // anchor's own notify time, a section with a holder, and an event counter that goes from 4 to
    // 3 on joining.
    anchors.BindAnchor(bench, true);
    anchors.SetAnchorBindProtect(phone, true);
    phone->SetNotifyTime(2.5f);
    anchors.EnterAnchorCriticalSection(phone, 12);
    anchors.InitAnchorEvent(bench, 200, 4);
    anchors.SetAnchorEvent(bench, 200);
    const std::vector<uint8_t> first = Save();
    ::Vesk::test::WriteFuzzSeed("ai_anchors_save", "two", first);

    Manager other;
    AnchorManager& loaded = *other.GetComponent<AnchorManager>();
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    demo::AddDemoAnchorClasses(root);
    LoadedTree tree(root);
    loaded.LoadConfig(tree.block);
    // The flag is raised round the load, as when a game loads. Calls that bind or protect anchors
    // are ignored during that time, so the saved flags come through unchanged.
    loaded.SetFlags(loaded.GetFlags() | IComponent::F_LOADING);
    MemoryLoad load(first);
    ASSERT_TRUE(loaded.Load(&load));
    loaded.SetFlags(loaded.GetFlags() & ~uint32_t(IComponent::F_LOADING));
    ASSERT_EQ(loaded.GetNumAnchors(), 2);
    EXPECT_TRUE(loaded.GetAnchor(0)->IsBinded());
    // Setting a notify time also raised F_OWN_NOTIFY_TIME, and the flag has to come back together
    // with the 2.5 it announces.
    EXPECT_EQ(loaded.GetAnchor(1)->GetFlags(),
              uint32_t(BaseAnchor::F_ANCHOR | BaseAnchor::F_PROTECTED | BaseAnchor::F_OWN_NOTIFY_TIME));
    EXPECT_FLOAT_EQ(loaded.GetAnchor(1)->GetOwnNotifyTime(), 2.5f);
    // The holder is compared with the anchor of the loaded table, so the save must name it in a
    // way that can be resolved in another manager.
    EXPECT_EQ(loaded.GetCriticalSectionHolder(12), loaded.GetAnchor(1));
    EXPECT_EQ(loaded.GetAnchorEventCount(200), 3);
    Anchor* out[2];
    EXPECT_EQ(loaded.FindAnchorsInRadius(Vector3(10, 0, 20), 0, out, 2, 1.0f, false), 1u)
        << "the loaded anchors are in the Space";
    MemorySave again;
    ASSERT_TRUE(loaded.Save(&again));
    // Equal bytes also cover state that has no check of its own above: whatever the load lost or
    // changed would show in the second save.
    EXPECT_EQ(again.bytes, first);

    // Nothing loaded: three words and the pass.
    Manager bare;
    MemorySave none;
    // This manager has no anchor classes and no buffer. The save must still be complete enough for
    // its own load to accept it.
    ASSERT_TRUE(bare.GetComponent<AnchorManager>()->Save(&none));
    MemoryLoad noneLoad(none.bytes);
    EXPECT_TRUE(bare.GetComponent<AnchorManager>()->Load(&noneLoad));
    ::Vesk::test::WriteFuzzSeed("ai_anchors_save", "none", none.bytes);
}

TEST_F(AnchorManagerTest, BrokenSavesFailTheLoad)
{
    ASSERT_TRUE(Load(TwoAnchors()));
    const std::vector<uint8_t> good = Save();
    // The save begins with three words of 4 bytes and then the anchor buffer, and the pass follows
    // it. The third word, at offset 8, is the size of that buffer.
    const size_t pass = 12 + anchors.GetDataSize();
    // The pass: version and mask (4 bytes), the count, then per anchor id, flags, 'd', presence.
    const size_t firstId = pass + 4 + 4;
    // These anchors have nothing optional set, so each takes 4 + 4 + 2 = 10 bytes in the pass. The
    // section array starts after both of them with its element count.
    const size_t sections = firstId + 2 * (4 + 4 + 2);
    auto patched = [&](size_t at, uint32_t value)
    {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(value >> (8 * i));
        return b;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // The ids and the count in the pass must agree with the anchors just loaded from the buffer.
    // The array may not exceed its 255 elements, and a holder index of 2 is past a table whose
    // last index is 1.
    const Case cases[] = {
        {"other_id", patched(firstId, ac::Code("ZZZZ")), "Loaded object is incorrect"},
        {"other_count", patched(pass + 4, 3), "Loaded object is incorrect"},
        {"sections_300", patched(sections, 300), "Bad size of fix array. 255 < 300"},
        {"holder_past_anchors", patched(sections + 4, 2), "Custom load error"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 3), ""},
        {"buffer_size_past_chunk", patched(8, 0x7FFFFFFF), ""},
    };
    for (const Case& c : cases)
    {
        // A fresh manager for each case keeps a half-finished load from influencing the next one.
        Manager other;
        AnchorManager& loaded = *other.GetComponent<AnchorManager>();
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        demo::AddDemoAnchorClasses(root);
        LoadedTree tree(root);
        loaded.LoadConfig(tree.block);
        ::Vesk::test::LogLines log;
        MemoryLoad load(c.bytes);
        EXPECT_FALSE(loaded.Load(&load)) << c.name;
        EXPECT_TRUE(log.Contains(c.error)) << c.name;
        ::Vesk::test::WriteFuzzSeed("ai_anchors_save", c.name, c.bytes);
    }
}

// The anchor script cache on the real script host, its files below "scripts:".
class AnchorScriptCacheTest : public testkit::AIDataTest
{
protected:
    // The base class comes first because the files go into its folder, and the script host must
    // exist before the cache that runs files on it.
    void SetUp() override
    {
        testkit::AIDataTest::SetUp();
        m_Script = std::make_unique<ScriptManager>();
        AnchorScriptsManager::Create();
        // The counter runs_a goes up each time the file is executed, which lets a test tell a
        // cached answer from a second run.
        File("anchor_a.lua", "Anchor = { name = 'a' }\nruns_a = (runs_a or 0) + 1\n");
        File("anchor_b.lua", "Anchor = { name = 'b' }\n");
        File("no_table.lua", "Other = {}\n");
    }
    void TearDown() override
    {
        // The cache goes before the script host: destroying it removes its tables from the host's
        // globals.
        AnchorScriptsManager::Destroy();
        m_Script.reset();
        testkit::AIDataTest::TearDown();
    }
    void File(const char* name, const char* text)
    {
        // Binary mode writes the line ends as given, and the stream closes at the end of the
        // function, so the file is complete before a script reads it.
        std::ofstream out(m_Dir / "Scripts" / name, std::ios::binary);
        out << text;
    }
    // The type of a global, and of a field of a global table.
    int Global(const char* name)
    {
        lua_State* L = m_Script->GetState();
        lua_pushstring(L, name);
        // The lookup replaces the pushed name with the value, so one pop leaves the stack as it
        // was. A global that was never set gives LUA_TNIL.
        lua_gettable(L, LUA_GLOBALSINDEX);
        const int type = lua_type(L, -1);
        lua_pop(L, 1);
        return type;
    }
    std::string Field(const char* table, const char* field)
    {
        lua_State* L = m_Script->GetState();
        lua_pushstring(L, table);
        lua_gettable(L, LUA_GLOBALSINDEX);
        lua_pushstring(L, field);
        // The table lies below the key, hence index -2. The global must really be a table, because
        // indexing nil raises a script error.
        lua_gettable(L, -2);
        // The text is copied into the string before the pop, since Lua guarantees its pointer only
        // while the value is on the stack.
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 2);
        return text;
    }
    double Number(const char* name)
    {
        lua_State* L = m_Script->GetState();
        lua_pushstring(L, name);
        lua_gettable(L, LUA_GLOBALSINDEX);
        // A missing global reads as 0, so a file that never ran cannot be mistaken for one that
        // ran once.
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::unique_ptr<ScriptManager> m_Script;
};

TEST_F(AnchorScriptCacheTest, EachFileRunsOnceAndItsTableGetsTheNextNumber)
{
    const char* a = AnchorScriptsManager::GetScriptTable("Scripts\\anchor_a.lua");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "ScriptAnchor0");
    // The file's global "Anchor" is removed once its table has a number. If it stayed, a later
    // file that defines none would seem to have brought one.
    EXPECT_EQ(Global("Anchor"), LUA_TNIL);
    EXPECT_EQ(Field("ScriptAnchor0", "name"), "a");
    // The same file under its root name and in other letters is the same entry.
    EXPECT_EQ(AnchorScriptsManager::GetScriptTable("scripts:anchor_a.lua"), a);
    EXPECT_EQ(AnchorScriptsManager::GetScriptTable("scripts:ANCHOR_A.lua"), a);
    EXPECT_EQ(Number("runs_a"), 1.0);
    EXPECT_STREQ(AnchorScriptsManager::GetScriptTable("scripts:anchor_b.lua"), "ScriptAnchor1");
    EXPECT_EQ(Field("ScriptAnchor1", "name"), "b");

    // Destroying the cache must take its numbered tables out of the script host, which lives on.
    // Otherwise the next cache, counting from 0 again, would meet the old ones.
    AnchorScriptsManager::Destroy();
    EXPECT_EQ(Global("ScriptAnchor0"), LUA_TNIL);
    EXPECT_EQ(Global("ScriptAnchor1"), LUA_TNIL);
    // A new cache on the same script host runs its files again.
    AnchorScriptsManager::Create();
    // The second file now gets number 0, since the numbers follow the order of the requests and
    // not the files.
    EXPECT_STREQ(AnchorScriptsManager::GetScriptTable("scripts:anchor_b.lua"), "ScriptAnchor0");
    EXPECT_EQ(Field("ScriptAnchor0", "name"), "b");
}

TEST_F(AnchorScriptCacheTest, FilesThatCannotServeAreNotKept)
{
    // "Scripts\" with a rest of one character stays as it is.
    ::Vesk::test::LogLines log;
    EXPECT_EQ(AnchorScriptsManager::GetScriptTable("Scripts\\a"), nullptr);
    // Both names in the warning are the same because the path was not changed to its root form.
    EXPECT_TRUE(log.Contains("WARNING: Failed to load anchor file <Scripts\\a> {<Scripts\\a>}"));
    // A file that defines no "Anchor" takes no table of its own, however often it is asked for.
    EXPECT_EQ(AnchorScriptsManager::GetScriptTable("scripts:no_table.lua"), nullptr);
    // The second request must fail like the first, so a failure is not stored as an entry that
    // would later be handed out.
    EXPECT_EQ(AnchorScriptsManager::GetScriptTable("scripts:no_table.lua"), nullptr);
    EXPECT_TRUE(log.Contains("defines no table \"Anchor\""));
    EXPECT_EQ(Global("ScriptAnchor0"), LUA_TNIL);
    // A path past 255 characters is refused before it is run.
    const std::string longName = "scripts:" + std::string(300, 'x') + ".lua";
    EXPECT_EQ(AnchorScriptsManager::GetScriptTable(longName.c_str()), nullptr);
    EXPECT_TRUE(log.Contains("the path is longer than 255 characters"));
    // A file that appears later is read then, and the numbers start at 0.
    File("late.lua", "Anchor = {}\n");
    // Number 0 also shows that none of the failed requests above used one up.
    EXPECT_STREQ(AnchorScriptsManager::GetScriptTable("scripts:late.lua"), "ScriptAnchor0");
}

// Without a cache registered the AI's calls warn and neither run a script nor give a table; the
// cache registered again serves them.
TEST(AnchorScriptCacheRegistration, WithoutTheCacheTheCallsWarnAndGiveNoTable)
{
    // Passing null takes the registered cache away. The registration is shared by the whole
    // process, so the test has to put it back before it ends.
    IAnchorScriptCache::Register(nullptr);
    ::Vesk::test::LogLines log;
    AnchorScriptsManager::Create();
    EXPECT_FALSE(AnchorScriptsManager::Exists());
    EXPECT_EQ(AnchorScriptsManager::GetScriptTable("scripts:anchor_a.lua"), nullptr);
    // Destroying must be harmless when there was no cache to create.
    AnchorScriptsManager::Destroy();
    EXPECT_TRUE(log.Contains("WARNING: No anchor script cache: the script anchors run no scripts"));
    EXPECT_TRUE(log.Contains("WARNING: No anchor script cache: no table for anchor script <scripts:anchor_a.lua>"));

    // Restores the registration for the tests that run after this one, and shows that creating and
    // destroying work again with it.
    RegisterAnchorScriptCache();
    AnchorScriptsManager::Create();
    EXPECT_TRUE(AnchorScriptsManager::Exists());
    AnchorScriptsManager::Destroy();
    EXPECT_FALSE(AnchorScriptsManager::Exists());
}

} // namespace
} // namespace Vesk::kavrel::ai
