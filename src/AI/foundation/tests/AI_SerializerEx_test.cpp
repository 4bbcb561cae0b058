/*
 * Drives SerializerEx against in-memory streams and checks three things: the bytes written, the
 * values read back and the state left in the serializer. Most tests save a stream through Written
 * or a MemorySave, sometimes alter or cut the bytes, then load them through a MemoryLoad with the
 * calls in the same order. That order matters because the stream carries no item tags, so a value
 * is found only by its position after the four-byte head of version and mask. Errors are sticky:
 * after the first one, later calls neither read nor write, which many tests prove by making
 * further calls. Log device, AI clock and connected timers are global state, so tests that touch
 * them put them back or sync them before they end.
 */
#include "AI/foundation/AI_SerializerEx.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_SaveSample.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/Types.h"
#include "support/FatalTrap.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

using test::MemoryLoad;
using test::MemorySave;

// The stream written by a pass over the given body.
std::vector<uint8_t> Written(uint16_t version, uint16_t mask, const std::function<void(SerializerEx&)>& body)
{
    // The checks here are EXPECT, not ASSERT, because a fatal gtest assertion can't be used in a
    // function that returns a value. A failed body is therefore reported, but the bytes written so
    // far still reach the caller.
    MemorySave save;
    SerializerEx stream;
    EXPECT_TRUE(stream.Begin(nullptr, &save, version, mask));
    body(stream);
    EXPECT_FALSE(stream.HasError());
    return save.bytes;
}

// A record whose fields arrived in successive versions. One body serves both saving and loading,
// so the order of its calls is the stream format, and a new field belongs at the end behind its
// own SetVersion.
struct VersionedState
{
    uint32_t base = 0;
    uint32_t v4098 = 0;
    float v4099 = 0.0f;

    // SetVersion marks the items that follow it with the version that introduced them. On data of
    // version 4098, base and v4098 are read, while v4099 needs 4099 and keeps the value it had.
    void Serialize(SerializerEx& s)
    {
        s.Serialize(base);
        s.SetVersion(4098);
        s.Serialize(v4098);
        s.SetVersion(4099);
        s.Serialize(v4099);
    }
};

TEST(AISerializer, ItemsNewerThanTheDataAreSkipped)
{
    // Each row gives the version that wrote the data and which later fields a 4099 reader should
    // then find. Data of 4097 yields base alone, 4098 adds the second field, and 4099 yields all
    // three.
    const struct
    {
        uint16_t savedVersion;
        bool reads4098, reads4099;
    } cases[] = {{4097, false, false}, {4098, true, false}, {4099, true, true}};
    for (const auto& c : cases)
    {
        VersionedState saved{1, 2, 3.0f};
        MemorySave save;
        {
            SerializerEx s;
            s.Begin(nullptr, &save, c.savedVersion, 0);
            // The saving program knew only the items up to its own version.
            s.Serialize(saved.base);
            // The versioned calls have to be left out here. On a saving stream SetVersion traps
            // when given more than the version passed to Begin, so running the whole
            // VersionedState::Serialize at 4097 would stop at SetVersion(4098).
            if (c.savedVersion >= 4098)
            {
                s.SetVersion(4098);
                s.Serialize(saved.v4098);
            }
            if (c.savedVersion >= 4099)
            {
                s.SetVersion(4099);
                s.Serialize(saved.v4099);
            }
        }
        // The starting values 77 and 7.0 differ from both zero and the saved 2 and 3.0, so a
        // skipped field can be told from one that was read or cleared.
        VersionedState loaded{0, 77, 7.0f};
        MemoryLoad load(save.bytes);
        SerializerEx s(&load, 4099, 0, nullptr);
        loaded.Serialize(s);
        EXPECT_FALSE(s.HasError()) << c.savedVersion;
        EXPECT_EQ(loaded.base, 1u);
        EXPECT_EQ(loaded.v4098, c.reads4098 ? 2u : 77u) << c.savedVersion;
        EXPECT_EQ(loaded.v4099, c.reads4099 ? 3.0f : 7.0f) << c.savedVersion;
        // Skipped fields must not consume bytes, and stored ones must all be consumed. Ending
        // exactly at the last byte proves both.
        EXPECT_EQ(load.Position(), save.bytes.size());
    }
    SerializerEx s;
    MemorySave save;
    s.Begin(nullptr, &save, 4099, 0);
    // A saving stream can't claim items newer than its own head says, since a reader would have no
    // way to expect them.
    EXPECT_FATAL(s.SetVersion(4100), "dwVersion <= m_wInitDataVersion");
}

TEST(AISerializer, NewerStoreVersionIsAnError)
{
    // The head says 4100 while the reader below supports 4099, so the item behind it has an
    // unknown layout and must not be read.
    const std::vector<uint8_t> bytes = Written(4100, 0, [](SerializerEx& s) { s.Save(uint32_t(5)); });
    MemoryLoad load(bytes);
    // Built without a stream so that Begin can be called by hand and its result checked; the
    // constructor that takes a stream and a version has no return value to test.
    SerializerEx s(nullptr);
    EXPECT_FALSE(s.Begin(&load, nullptr, 4099, 0));
    EXPECT_TRUE(s.HasError());
    EXPECT_STREQ(s.GetErrorText(), "Incorrect store version");
    // The 9 must survive: a load after the failed Begin leaves its target alone instead of zeroing
    // it.
    uint32_t value = 9;
    s.Load(value);
    EXPECT_EQ(value, 9u);

    // Version zero is refused as well, although it isn't newer than 4099. The upper bound is thus
    // not the only test on the stored version.
    MemoryLoad zero(std::vector<uint8_t>{0, 0, 0, 0});
    SerializerEx z(nullptr);
    EXPECT_FALSE(z.Begin(&zero, nullptr, 4099, 0));
    EXPECT_TRUE(z.HasError());
}

TEST(AISerializer, ShortStreamFailsTheHeadSilentlyAndTheFirstItemLoudly)
{
    // One byte can't fill the two-byte version. Begin then returns false without raising the error
    // flag, so a caller that looks only at HasError right after Begin doesn't learn of the
    // failure; the return value tells it.
    MemoryLoad load(std::vector<uint8_t>{0x00});
    SerializerEx s(nullptr);
    EXPECT_FALSE(s.Begin(&load, nullptr, 4096, 0));
    EXPECT_FALSE(s.HasError());
    // A stream that holds the version but not the mask fails the head the same way.
    MemoryLoad versionOnly(std::vector<uint8_t>{0x00, 0x10});
    SerializerEx v(nullptr);
    EXPECT_FALSE(v.Begin(&versionOnly, nullptr, 4096, 0));
    EXPECT_FALSE(v.HasError());
    uint32_t value = 0;
    // The first item is where the short stream turns into an error that HasError reports.
    s.Load(value);
    EXPECT_TRUE(s.HasError());
    EXPECT_STREQ(s.GetErrorText(), "");
}

TEST(AISerializer, BlocksWithForeignMasksAreSkippedAndRestoreTheState)
{
    const std::vector<uint8_t> bytes = Written(4096, 0x1,
                                               [](SerializerEx& s)
                                               {
                                                   {
                                                       // The inner braces matter: the block ends with its
                                                       // scope, so 11 is written under mask 2 and 22 under
                                                       // the outer mask 1.
                                                       SerializerBlock block(s, 4096, 0x2);
                                                       s.Save(uint32_t(11));
                                                   }
                                                   s.Save(uint32_t(22));
                                               });
    // The reading program declares the block with mask 4: nothing in common with the stored 2.
    MemoryLoad load(bytes);
    SerializerEx s(&load, 4096, 0, nullptr);
    uint32_t inside = 0, after = 0;
    // Taken before the block so the check after it can prove that leaving the scope restores the
    // version.
    const uint16_t versionBefore = s.GetDataVersion();
    {
        // The item is skipped because 2 & 4 is 0. The stream mask reads 2 and not the declared 4,
        // which shows that a block takes its mask from the stream when loading.
        SerializerBlock block(s, 4096, 0x4);
        s.Load(inside);
        EXPECT_EQ(s.GetStreamMask(), 0x2);
    }
    EXPECT_EQ(inside, 0u);
    EXPECT_EQ(s.GetDataVersion(), versionBefore);
    EXPECT_EQ(s.GetSectionMask(), 0);
    EXPECT_EQ(s.GetStreamMask(), 0x1);
    // The skipped item did not advance the stream, so the next read takes the block's item.
    s.Load(after);
    EXPECT_EQ(after, 11u);
}

TEST(AISerializer, NestedBlocksAndBlocksAfterAnError)
{
    // Three blocks of the same version and mask are open at once, and the item lies in the
    // innermost. The loading side must open the same three, since each block takes its own data
    // from the stream.
    std::vector<uint8_t> bytes = Written(4097, 0x3,
                                         [](SerializerEx& s)
                                         {
                                             SerializerBlock a(s, 4097, 1);
                                             SerializerBlock b(s, 4097, 1);
                                             SerializerBlock c(s, 4097, 1);
                                             EXPECT_EQ(s.GetBlockDepth(), 3u);
                                             s.Save(uint16_t(7));
                                         });
    MemoryLoad load(bytes);
    SerializerEx s(&load, 4097, 0, nullptr);
    uint16_t value = 0;
    {
        SerializerBlock a(s, 4097, 1);
        SerializerBlock b(s, 4097, 1);
        SerializerBlock c(s, 4097, 1);
        s.Load(value);
    }
    EXPECT_EQ(value, 7);
    // The blocks are destroyed in reverse order of construction, each putting back what it found,
    // so the depth returns to 0 and the mask to the 3 of the head.
    EXPECT_EQ(s.GetBlockDepth(), 0u);
    EXPECT_EQ(s.GetDataVersion(), 4097);
    EXPECT_EQ(s.GetStreamMask(), 3);

    // With an error set, a block must still push and pop its state in pairs. If entering were
    // skipped but leaving were not, the depth would go out of step, so both 1 inside and 0 outside
    // are checked.
    s.SetError("stop");
    const uint16_t data = s.GetDataVersion();
    {
        SerializerBlock after(s, 4097, 8);
        EXPECT_EQ(s.GetBlockDepth(), 1u);
    }
    EXPECT_EQ(s.GetBlockDepth(), 0u);
    EXPECT_EQ(s.GetDataVersion(), data);
}

TEST(AISerializer, CheckSumCountsInMemorySizes)
{
    MemorySave save;
    SerializerEx s;
    s.Begin(nullptr, &save, 4096, 0);
    s.Save(true);
    s.Save(Vector3(1, 2, 3));
    s.Save(Angle(1.0f));
    Timer timer;
    s.Save(timer);
    BidirectTimer bidirect;
    s.Save(bidirect);
    s.CheckFourCC(MakeFourCC('A', 'I', 'M', 'G'));
    s.CheckPoint('p');
    // The sum adds the in-memory size of each item, not its contents: 1 for the bool, 12 for the
    // vector, 4 for the angle, 8 and 16 for the two timers, 41 in all. The fourCC and the check
    // point are marks and add nothing.
    EXPECT_EQ(s.GetCheckSumValue(), 1u + 12 + 4 + 8 + 16);
    s.CheckSum();
    ASSERT_FALSE(s.HasError());

    // Timers are loaded between ResetConnectedTimers and SyncConnectedTimers. A test that loads
    // timers has to keep that pair around the load.
    Timer::ResetConnectedTimers();
    MemoryLoad load(save.bytes);
    SerializerEx l(&load, 4096, 0, nullptr);
    bool flag = false;
    Vector3 v;
    Angle a;
    Timer t;
    BidirectTimer b;
    l.Load(flag);
    l.Load(v);
    l.Load(a);
    l.Load(t);
    l.Load(b);
    l.CheckFourCC(MakeFourCC('A', 'I', 'M', 'G'));
    l.CheckPoint('p');
    // Compares the sum of what this pass has loaded with the stored one, so it must stand at the
    // same place in the sequence as on the saving side.
    l.CheckSum();
    EXPECT_FALSE(l.HasError()) << l.GetErrorText();
    EXPECT_TRUE(flag);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(a.Get(), 1.0f);
    Timer::SyncConnectedTimers();
}

// Counts the log lines that contain a text.
class CountingDevice : public OutputDevice
{
public:
    explicit CountingDevice(const char* text) : m_Text(text) {}
    void Write(const char* text) override
    {
        // A substring match, so whatever the log puts before or after the text doesn't matter. A
        // line counts once even if it holds the text twice.
        if (std::string(text).find(m_Text) != std::string::npos)
            ++count;
    }
    int count = 0;

private:
    std::string m_Text;
};

TEST(AISerializer, CheckSumMismatchIsAWarningUnlessAskedToFail)
{
    // The log device is global and the counting one is a local, so the old pointer is kept to be
    // put back before the local goes away.
    OutputDevice* previous = GetLogOutputDevice();
    CountingDevice warnings("Warning. Loading: check summ warning");
    SetLogOutputDevice(&warnings);
    std::vector<uint8_t> bytes = Written(4096, 0,
                                         [](SerializerEx& s)
                                         {
                                             s.Save(uint32_t(1));
                                             s.CheckSum();
                                         });
    // The sum was written last, so it fills the final four bytes. XOR with 0xFF flips every bit of
    // one byte, which guarantees a mismatch whatever the sum was.
    bytes[bytes.size() - 4] ^= 0xFF; // corrupt the stored sum
    for (uint32_t options : {0u, uint32_t(SerializerEx::OPTION_CHECKSUM_IS_ERROR)})
    {
        // The second pass shows that a repeated mismatch is reported again and not just the first
        // time. Of the four loads, the two with options 0 account for the two warnings expected
        // below.
        for (int pass = 0; pass < 2; ++pass)
        {
            MemoryLoad load(bytes);
            SerializerEx s(&load, 4096, 0, nullptr);
            s.SetOptions(options);
            uint32_t value = 0;
            s.Load(value);
            s.CheckSum();
            // By default the load carries on after a mismatch; only the option turns it into an
            // error.
            EXPECT_EQ(s.HasError(), options != 0);
            if (options != 0)
            {
                EXPECT_STREQ(s.GetErrorText(), "Check summ error");
            }
        }
    }
    // Must be reached on every path, or the log would keep a pointer to a dead object. The checks
    // above are EXPECT for that reason: a failing ASSERT would return early.
    SetLogOutputDevice(previous);
    EXPECT_EQ(warnings.count, 2); // each load that meets the mismatch reports it
}

enum class Mode : uint32_t
{
    // Idle is what the target holds before the load, and Alert needs more than 16 bits. An
    // enumeration cut to 16 bits would come back as 2 and fail the comparison.
    Idle = 3,
    Alert = 0x10002,
};

TEST(AISerializer, RecordsBoxesAndEnumerationsRoundTrip)
{
    Box3 box{Vector3(1, 2, 3), Vector3(4, 5, 6)};
    RawRecord<16> record;
    for (uint8_t i = 0; i < 16; ++i)
        record.bytes[i] = uint8_t(i * 3);
    MemorySave save;
    SerializerEx s;
    s.Begin(nullptr, &save, 4096, 0);
    s.Save(box);
    s.Save(record);
    s.Save(Mode::Alert);
    s.Save(uint8_t(9));
    s.Save(int32_t(-4));
    s.Save(BufString<32, 0>("guard_1"));
    // The sum and the stream size part ways at the string: the sum takes the whole 40-byte object,
    // while the stream takes 2 + 8 bytes for a text of seven characters. That gives 89 for the sum
    // and 63 bytes in the stream, head included.
    EXPECT_EQ(s.GetCheckSumValue(), 24u + 16 + 4 + 1 + 4 + 40);
    EXPECT_EQ(save.bytes.size(), 4u + 24 + 16 + 4 + 1 + 4 + 2 + 8);

    MemoryLoad load(save.bytes);
    SerializerEx l(&load, 4096, 0, nullptr);
    Box3 boxBack{};
    RawRecord<16> recordBack{};
    Mode mode = Mode::Idle;
    uint8_t byte = 0;
    int32_t number = 0;
    l.Load(boxBack);
    l.Load(recordBack);
    l.Load(mode);
    l.Load(byte);
    l.Load(number);
    BufString<32, 0> name;
    l.Load(name);
    EXPECT_FALSE(l.HasError());
    EXPECT_STREQ(name.Get(), "guard_1");
    // Both directions must count alike, or CheckSum would report a mismatch on intact data.
    EXPECT_EQ(l.GetCheckSumValue(), s.GetCheckSumValue());
    EXPECT_EQ(boxBack.max.y, 5.0f);
    EXPECT_EQ(recordBack.bytes[15], 45);
    EXPECT_EQ(mode, Mode::Alert);
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(number, -4);
}

TEST(AISerializer, ChecksAndMarks)
{
    const uint32_t code = MakeFourCC('G', 'O', 'O', 'D');
    // The first code is written with a plain Save, because Check on the loading side reads an
    // ordinary value and compares it with the one expected.
    std::vector<uint8_t> bytes = Written(4096, 0,
                                         [code](SerializerEx& s)
                                         {
                                             s.Save(code);
                                             s.CheckPoint('a');
                                             s.CheckFourCC(code);
                                         });
    {
        MemoryLoad load(bytes);
        SerializerEx s(&load, 4096, 0, nullptr);
        s.Check(code);
        s.CheckPoint('a');
        s.CheckFourCC(code);
        EXPECT_FALSE(s.HasError());
    }
    // The number picks which of the three checks gets a wrong argument; the other two get the
    // right one. Every row must fail with the message of its own check.
    const struct
    {
        int which;
        const char* error;
    } failures[] = {{0, "Loaded object is incorrect"}, {1, "Check point error"}, {2, "Check fourCC error: "}};
    for (const auto& f : failures)
    {
        MemoryLoad load(bytes);
        SerializerEx s(&load, 4096, 0, nullptr);
        // For row 0 the two calls after this one still run with correct arguments, and the text of
        // the first failure must outlast them.
        s.Check(f.which == 0 ? code + 1 : code);
        s.CheckPoint(f.which == 1 ? 'b' : 'a');
        s.CheckFourCC(f.which == 2 ? code + 1 : code);
        EXPECT_TRUE(s.HasError());
        EXPECT_STREQ(s.GetErrorText(), f.error);
    }
}

TEST(AISerializer, BuffersAndFixedArrays)
{
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    FixArray<uint32_t, 3> three;
    three.PushBack(1);
    three.PushBack(2);
    three.PushBack(3);
    std::vector<uint8_t> bytes =
        Written(4096, 0,
                [&](SerializerEx& s)
                {
                    s.SaveBuffer(data, 16);
                    // The callback writes one element; SaveFixArray stores the element count ahead
                    // of them, which the loading side needs to check capacity.
                    s.SaveFixArray(three, [](SerializerEx& st, uint32_t v) { st.Save(v); });
                });
    {
        MemoryLoad load(bytes);
        SerializerEx s(&load, 4096, 0, nullptr);
        uint8_t back[16] = {};
        s.LoadBuffer(back, 16);
        FixArray<uint32_t, 3> array;
        s.LoadFixArray(array, [](SerializerEx& st, uint32_t& v) { st.Load(v); });
        EXPECT_FALSE(s.HasError());
        EXPECT_EQ(back[15], 16);
        ASSERT_EQ(array.Size(), 3);
        EXPECT_EQ(array[2], 3u);
    }
    {
        // A smaller buffer than the stored length: nothing is copied.
        MemoryLoad load(bytes);
        // The stored length is 16 and the caller offers 12. The load is refused as a whole rather
        // than cut to the first 12 bytes.
        SerializerEx s(&load, 4096, 0, nullptr);
        uint8_t small[12] = {};
        s.LoadBuffer(small, 12);
        EXPECT_STREQ(s.GetErrorText(), "Can't load buffer");
        for (uint8_t b : small)
            EXPECT_EQ(b, 0);
    }
    {
        // A stored block shorter than the one asked for, or one the stream cuts short, is refused:
        // the caller's buffer keeps what it held and nothing after it is read.
        const std::vector<uint8_t> shorter = Written(4096, 0,
                                                     [&](SerializerEx& s)
                                                     {
                                                         s.SaveBuffer(data, 12);
                                                         s.Save(uint32_t(7));
                                                     });
        // Four bytes of head, four of length and only 10 of the 16 data bytes, so the length looks
        // right but the data runs out.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 4 + 4 + 10);
        for (const std::vector<uint8_t>* stream : {&shorter, &cut})
        {
            MemoryLoad load(*stream);
            SerializerEx s(&load, 4096, 0, nullptr);
            uint8_t back[16];
            // 0xEE doesn't occur in the data, whose bytes run from 1 to 16, so even a partial copy
            // would show.
            std::memset(back, 0xEE, sizeof(back));
            s.LoadBuffer(back, 16);
            // In the shorter stream a 7 does follow the block. Staying at 0 proves that the failed
            // buffer load stopped the reading.
            uint32_t after = 0;
            s.Load(after);
            EXPECT_TRUE(s.HasError());
            EXPECT_STREQ(s.GetErrorText(), "Can't load buffer");
            EXPECT_EQ(after, 0u);
            for (uint8_t b : back)
                EXPECT_EQ(b, 0xEE);
        }
        // After an error nothing more is read, a whole block neither.
        MemoryLoad load(bytes);
        SerializerEx s(&load, 4096, 0, nullptr);
        s.SetError("earlier");
        uint8_t back[16] = {};
        s.LoadBuffer(back, 16);
        EXPECT_EQ(back[0], 0);
        EXPECT_EQ(load.Position(), 4u) << "the head only";
    }
    {
        MemoryLoad load(bytes);
        SerializerEx s(&load, 4096, 0, nullptr);
        uint8_t back[16];
        // Read only to move past the buffer, so that the array comes next in the stream.
        s.LoadBuffer(back, 16);
        // The capacity is 2 and the stored count 3, which can't fit. The 9 put in beforehand shows
        // that the failed load leaves the array empty and doesn't keep old elements.
        FixArray<uint32_t, 2> two;
        two.PushBack(9);
        s.LoadFixArray(two, [](SerializerEx& st, uint32_t& v) { st.Load(v); });
        EXPECT_STREQ(s.GetErrorText(), "Bad size of fix array. 2 < 3");
        EXPECT_EQ(two.Size(), 0);
    }
}

// Stores twice the value, so a correct stream holds only even numbers and the loader can recognise
// a bad one. Values from 0x80000000 up would wrap when doubled and not come back. The result of
// the write is passed on, as that is how a custom saver reports failure.
bool SaveTwice(ISave* save, const void* value, IManager*)
{
    return save->WriteDword(*static_cast<const uint32_t*>(value) * 2);
}

// Undoes SaveTwice. Returning false on a short read or an odd number is what makes the serializer
// raise its custom load error, and the target is written only after both tests pass.
bool LoadTwice(ILoad* load, void* value, IManager*)
{
    uint32_t raw = 0;
    if (!load->ReadDword(raw) || raw % 2 != 0)
        return false;
    *static_cast<uint32_t*>(value) = raw / 2;
    return true;
}

TEST(AISerializer, CustomItems)
{
    const uint32_t values[2] = {5, 6};
    std::vector<uint8_t> bytes = Written(4096, 0,
                                         [&](SerializerEx& s)
                                         {
                                             s.SaveCustom(&values[0], SaveTwice);
                                             s.SaveArrayCustom(values, 2, SaveTwice);
                                             // Four bytes for the single item, four for the count
                                             // that SaveArrayCustom writes, and four for each of
                                             // the two elements.
                                             EXPECT_EQ(s.GetCheckSumValue(), 4u + 4 + 4 + 4);
                                         });
    MemoryLoad load(bytes);
    SerializerEx s(&load, 4096, 0, nullptr);
    uint32_t first = 0, count = 0, a = 0, b = 0;
    s.LoadCustom(&first, LoadTwice);
    // The array is read back by hand: its count is a plain uint32_t, followed by the elements one
    // custom item at a time.
    s.Load(count);
    s.LoadCustom(&a, LoadTwice);
    s.LoadCustom(&b, LoadTwice);
    EXPECT_FALSE(s.HasError());
    EXPECT_EQ(s.GetCheckSumValue(), 4u + 4 + 4 + 4);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(b, 6u);

    // Index 4 is the first byte after the head, the low byte of the stored 10, so the loader sees
    // 3.
    bytes[4] = 3; // an odd value the loader refuses
    MemoryLoad bad(bytes);
    SerializerEx t(&bad, 4096, 0, nullptr);
    t.LoadCustom(&first, LoadTwice);
    EXPECT_STREQ(t.GetErrorText(), "Custom load error");
}

TEST(AISerializer, FailedWritesSetTheErrorAndStopTheStream)
{
    MemorySave save;
    // Room for the four-byte head and one four-byte value. The first Save fills it exactly and the
    // second one fails.
    save.failAfter = 8;
    SerializerEx s;
    ASSERT_TRUE(s.Begin(nullptr, &save, 4096, 0));
    s.Save(uint32_t(1));
    EXPECT_FALSE(s.HasError());
    s.Save(uint32_t(2));
    EXPECT_TRUE(s.HasError());
    EXPECT_STREQ(s.GetErrorText(), "");
    // The size is noted after the failure, so any byte added by the two calls below would show.
    const size_t written = save.bytes.size();
    s.CheckPoint('x');
    s.SaveBuffer(reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(save.bytes.size(), written);
}

// The array calls leave the stream, the check sum and the values as one call per value does, skip
// a section the stream lacks, and stop at the end of the bytes.
TEST(AISerializer, FloatAndIntArraysAreTheirValuesOneAfterAnother)
{
    // The values include a very small float and the lowest int32_t, so a conversion on the way
    // through would be likely to alter them.
    float floats[5] = {0.5f, -2.0f, 1e-30f, 3.25f, 7.0f};
    int32_t ints[4] = {-1, 0, 123456, int32_t(0x80000000u)};
    uint32_t sumOne = 0, sumArray = 0;
    const std::vector<uint8_t> one = Written(4096, 0,
                                             [&](SerializerEx& s)
                                             {
                                                 // The reference stream: one call per value, against
                                                 // which the array calls are compared byte for byte.
                                                 for (float& f : floats)
                                                     s.Serialize(f);
                                                 for (int32_t& i : ints)
                                                     s.Serialize(i);
                                                 s.CheckPoint('a');
                                                 sumOne = s.GetCheckSumValue();
                                             });
    const std::vector<uint8_t> array = Written(4096, 0,
                                               [&](SerializerEx& s)
                                               {
                                                   s.SerializeFloats(floats, 5);
                                                   s.SerializeInts(ints, 4);
                                                   // A count of zero must write nothing, not even a
                                                   // length; otherwise the two streams would differ.
                                                   s.SerializeFloats(floats, 0);
                                                   s.CheckPoint('a');
                                                   sumArray = s.GetCheckSumValue();
                                               });
    EXPECT_EQ(array, one);
    EXPECT_EQ(sumArray, sumOne);

    {
        MemoryLoad load(one);
        SerializerEx s(&load, 4096, 0, nullptr);
        float f[5] = {};
        int32_t i[4] = {};
        s.SerializeFloats(f, 5);
        s.SerializeInts(i, 4);
        s.CheckPoint('a');
        EXPECT_FALSE(s.HasError());
        // Compares bit patterns, which is stricter than comparing floats by value.
        EXPECT_EQ(std::memcmp(f, floats, sizeof(f)), 0);
        EXPECT_EQ(std::memcmp(i, ints, sizeof(i)), 0);
    }
    {
        // A block of another section reads nothing and leaves the values.
        MemoryLoad load(Written(4096, 0x1,
                                [&](SerializerEx& s)
                                {
                                    SerializerBlock block(s, 4096, 0x2);
                                    s.SerializeFloats(floats, 2);
                                }));
        SerializerEx s(&load, 4096, 0, nullptr);
        float f[2] = {9.0f, 9.0f};
        {
            // The stored mask 2 and the declared 4 share no bit, so the array call has to skip
            // exactly as a single Load does.
            SerializerBlock block(s, 4096, 0x4);
            s.SerializeFloats(f, 2);
        }
        EXPECT_FALSE(s.HasError());
        EXPECT_EQ(f[0], 9.0f);
        EXPECT_EQ(f[1], 9.0f);
    }
    {
        // Three ints where four are asked for: the three are read, then the pass fails.
        std::vector<uint8_t> shortBytes = one;
        // Keeps the head, all five floats and three ints, 36 bytes, and drops the last int and the
        // check point.
        shortBytes.resize(4 + 5 * 4 + 3 * 4);
        MemoryLoad load(shortBytes);
        SerializerEx s(&load, 4096, 0, nullptr);
        float f[5] = {};
        int32_t i[4] = {7, 7, 7, 7};
        s.SerializeFloats(f, 5);
        s.SerializeInts(i, 4);
        EXPECT_TRUE(s.HasError());
        EXPECT_EQ(i[0], ints[0]);
        EXPECT_EQ(i[2], ints[2]);
    }
    {
        // A failed write sets the error and the stream stops.
        MemorySave save;
        // Room for the head and two floats, so the limit falls inside the five-float array and not
        // between calls.
        save.failAfter = 4 + 8;
        SerializerEx s;
        ASSERT_TRUE(s.Begin(nullptr, &save, 4096, 0));
        s.SerializeFloats(floats, 5);
        EXPECT_TRUE(s.HasError());
        const size_t written = save.bytes.size();
        s.SerializeInts(ints, 1);
        EXPECT_EQ(save.bytes.size(), written);
    }
}

// Every kind the stream carries comes back as it was saved, to the last byte; the saved bytes seed
// the save fuzz target.
TEST(AISerializer, EveryKindRoundTrips)
{
    // The clock is global and the timers started below depend on it, so it is set first. It stays
    // at 5 through save and load, which lets the timer values be compared directly.
    SetAITime(5.0f);
    test::SaveSample saved;
    saved.dword = 0xDEADBEEF;
    saved.integer = -12;
    saved.real = 2.5f;
    saved.word = 0xFFFE;
    saved.byte = 200;
    saved.flag = true;
    saved.position = {1, 2, 3};
    saved.box = {{-1, -2, -3}, {4, 5, 6}};
    saved.heading = 1.25f;
    saved.kind = test::SampleKind::Second;
    for (uint8_t i = 0; i < 16; ++i)
        saved.record.bytes[i] = uint8_t(i * 3);
    saved.timer.Start(1.0f);
    saved.limited.SetLimit(9.0f);
    saved.param.SetParam(0.75f);
    saved.bidirect.Start();
    // The counter is a uint8_t, so the loop ends only while the buffer is no longer than 255
    // bytes.
    for (uint8_t i = 0; i < sizeof(saved.buffer); ++i)
        saved.buffer[i] = uint8_t(255 - i);
    for (uint32_t i = 0; i < 4; ++i)
        saved.list.PushBack(i * 11);
    saved.newer = 77;
    MemorySave save;
    SerializerEx out;
    ASSERT_TRUE(out.Begin(nullptr, &save, test::kSampleVersion, test::kSampleMask));
    // The same function saves and loads the sample, so the two sequences can't drift apart.
    test::SerializeSample(out, saved);
    ASSERT_FALSE(out.HasError()) << out.GetErrorText();
    // Comes after the ASSERT, so a stream that ended in an error doesn't become a seed.
    test::WriteSaveSeed(test::READER_SERIALIZER, save.bytes);

    Timer::ResetConnectedTimers();
    test::SaveSample loaded;
    MemoryLoad load(save.bytes);
    SerializerEx in(&load, test::kSampleVersion, test::kSampleMask, nullptr);
    // Set before anything after the head is read, so a check sum mismatch fails the test instead
    // of only leaving a line in the log.
    in.SetOptions(SerializerEx::OPTION_CHECKSUM_IS_ERROR);
    test::SerializeSample(in, loaded);
    EXPECT_FALSE(in.HasError()) << in.GetErrorText();
    // No stored byte may be left over, which would mean that loading took less than saving wrote.
    EXPECT_EQ(load.Position(), save.bytes.size());
    Timer::SyncConnectedTimers();
    EXPECT_EQ(loaded.dword, saved.dword);
    EXPECT_EQ(loaded.integer, saved.integer);
    EXPECT_EQ(loaded.real, saved.real);
    EXPECT_EQ(loaded.word, saved.word);
    EXPECT_EQ(loaded.byte, saved.byte);
    EXPECT_EQ(loaded.flag, saved.flag);
    EXPECT_EQ(std::memcmp(&loaded.position, &saved.position, sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(&loaded.box, &saved.box, sizeof(Box3)), 0);
    EXPECT_EQ(loaded.heading.Get(), saved.heading.Get());
    EXPECT_EQ(loaded.kind, saved.kind);
    EXPECT_EQ(std::memcmp(loaded.record.bytes, saved.record.bytes, 16), 0);
    EXPECT_TRUE(loaded.timer.IsActive());
    EXPECT_FLOAT_EQ(loaded.timer.GetTime(), saved.timer.GetTime());
    EXPECT_EQ(loaded.limited.GetLimit(), 9.0f);
    EXPECT_EQ(loaded.param.GetParam(), 0.75f);
    EXPECT_TRUE(loaded.bidirect.IsActive());
    EXPECT_EQ(std::memcmp(loaded.buffer, saved.buffer, sizeof(saved.buffer)), 0);
    ASSERT_EQ(loaded.list.Size(), 4);
    EXPECT_EQ(loaded.list[3], 33u);
    EXPECT_EQ(loaded.newer, 77u);

    // Puts the global clock back to zero so that tests run later don't start at 5.
    SetAITime(0.0f);
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
