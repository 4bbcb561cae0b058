/*
 * Exercises the free helper functions for text, streams, geometry and weighted choice, mostly
 * through small tables of inputs and expected results. The text tests also fix who holds the
 * result, since a split returns pointers and its first part lives in a buffer that belongs to the
 * calling thread. Sized strings are read from an in-memory stream whose bytes SizedText lays out,
 * with one extra byte behind the text to show where the reader stopped.
 */
#include "AI/foundation/AI_Utility.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "resvault/resvault.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

// Splits and copies the tokens into plain strings, so that a whole result can be compared at once.
// A failed split is reported here, but the caller goes on with whatever the list holds.
std::vector<std::string> Tokens(const char* text, const char* separators, const char* specials)
{
    TokenList list;
    EXPECT_TRUE(SplitTokens(text, separators, specials, list));
    std::vector<std::string> out;
    for (const BufString<32, 0>& token : list)
        out.push_back(token.Get());
    return out;
}

TEST(AIUtility, SplitTokens)
{
    using V = std::vector<std::string>;
    // A special becomes a token of its own even with no separator beside it, so "a=b; c" gives
    // five tokens; separators are dropped.
    EXPECT_EQ(Tokens("a=b; c", " ", "= ; :"), (V{"a", "=", "b", ";", "c"}));
    EXPECT_EQ(Tokens("x =y", " ", "= ; :"), (V{"x", "=", "y"}));
    EXPECT_EQ(Tokens("", " ", "= ; :"), V{});
    EXPECT_EQ(Tokens("   q   ", " ", ""), V{"q"});
    EXPECT_EQ(Tokens("a:b", " ", ":"), (V{"a", ":", "b"}));
    // A special may be longer than one character and matches only as a whole: "==" is cut out,
    // while the single '=' stays part of "=c".
    EXPECT_EQ(Tokens("a==b =c", " ", "=="), (V{"a", "==", "b", "=c"}));
    EXPECT_EQ(Tokens("one,two three", ", ", ""), (V{"one", "two", "three"}));
    // Tokens beyond 32 characters are kept whole.
    const std::string long40(40, 'k');
    EXPECT_EQ(Tokens(long40.c_str(), " ", ""), V{long40});
    TokenList list;
    const std::string tooLong(300, 'z');
    // A token of 300 characters is refused, and the list comes back empty rather than partly
    // filled.
    EXPECT_FALSE(SplitTokens(tooLong.c_str(), " ", "", list));
    EXPECT_EQ(list.Size(), 0u);
}

TEST(AIUtility, SplitAtChar)
{
    auto [first, rest] = SplitAtChar("Anim:Walk", ':');
    EXPECT_STREQ(first, "Anim");
    EXPECT_STREQ(rest, "Walk");
    // With nothing before the separator, the first part is null and the second is the whole text,
    // colon included.
    auto [noFirst, whole] = SplitAtChar(":Walk", ':');
    EXPECT_EQ(noFirst, nullptr);
    EXPECT_STREQ(whole, ":Walk");
    // Without a separator the whole text is the first part and the second is null, so callers must
    // be ready for a null on either side.
    auto [only, none] = SplitAtChar("Walk", ':');
    EXPECT_STREQ(only, "Walk");
    EXPECT_EQ(none, nullptr);
    const std::string longFirst = std::string(100, 'a') + ":b";
    // A first part of 100 characters is refused by returning two nulls, not by cutting it short.
    auto [refused, refusedRest] = SplitAtChar(longFirst.c_str(), ':');
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(refusedRest, nullptr);
    // Each thread has its own split buffer.
    std::string other;
    // The text is copied into a std::string inside the thread, because the buffer it points to
    // ends with that thread.
    std::thread([&other]() { other = SplitAtChar("Left:Right", ':').first; }).join();
    EXPECT_EQ(other, "Left");
    EXPECT_STREQ(first, "Anim");
}

TEST(AIUtility, NamesPrefixesAndBinaryText)
{
    BufString<32, 0> names[3] = {"idle", "walk", "run"};
    EXPECT_EQ(FindByName(names, names + 3, "walk"), names + 1);
    // The comparison is case-sensitive, and a name that is not found yields the end of the range.
    EXPECT_EQ(FindByName(names, names + 3, "Walk"), names + 3);
    TokenList prefixes;
    prefixes.PushBack("ANIM_");
    prefixes.PushBack("@");
    EXPECT_TRUE(StartsWithAny("@stop", prefixes));
    EXPECT_TRUE(StartsWithAny("ANIM_X", prefixes));
    // The text must contain the complete prefix; "ANIM" lacks the underscore of "ANIM_".
    EXPECT_FALSE(StartsWithAny("ANIM", prefixes));
    // Leading zeros are left out, so 5 becomes "101", zero becomes an empty text and the top bit
    // needs all 32 digits.
    EXPECT_STREQ(FlagsToBinaryText(0).Get(), "");
    EXPECT_STREQ(FlagsToBinaryText(5).Get(), "101");
    EXPECT_STREQ(FlagsToBinaryText(0x80000000u).Get(), ("1" + std::string(31, '0')).c_str());
    EXPECT_NE(GetTempText(), nullptr);
}

// A stream over bytes in memory.
class BytesStream : public IFileStream
{
public:
    explicit BytesStream(std::vector<uint8_t> data) : m_Data(std::move(data)) {}
    // Reads all or nothing: when fewer than count bytes remain, it returns 0 and neither the
    // buffer nor the position changes. Success is reported as 1, not as a number of bytes.
    int Read(void* buffer, uint32_t count) override
    {
        if (m_Position + count > m_Data.size())
            return 0;
        std::memcpy(buffer, m_Data.data() + m_Position, count);
        m_Position += count;
        return 1;
    }
    int Write(const void*, uint32_t) override { return 0; }
    int Seek(int32_t offset, int origin) override
    {
        // Origin 0 counts from the start, 1 from the current position and other values from the
        // end. In ten bytes, offset -2 from the end lands on 8; the position just past the last
        // byte is allowed, and a target outside the data leaves the position alone.
        const int64_t base = origin == 0 ? 0 : (origin == 1 ? int64_t(m_Position) : int64_t(m_Data.size()));
        if (base + offset < 0 || base + offset > int64_t(m_Data.size()))
            return 0;
        m_Position = size_t(base + offset);
        return 1;
    }
    uint32_t Tell() override { return uint32_t(m_Position); }
    int SetSize(uint32_t) override { return 0; }
    uint32_t GetSize() override { return uint32_t(m_Data.size()); }
    uint8_t GetChar() override { return 0; }
    uint16_t GetWord() override { return 0; }
    uint32_t GetDword() override { return 0; }
    int PutChar(uint8_t) override { return 0; }
    int PutWord(uint16_t) override { return 0; }
    int PutDword(uint32_t) override { return 0; }
    int IsEOF() override { return m_Position >= m_Data.size(); }
    int Flush() override { return 1; }
    void* GetData() override { return m_Data.data(); }

private:
    std::vector<uint8_t> m_Data;
    size_t m_Position = 0;
};

// Lays out a 16-bit length, low byte first, then the text. The length counts the terminator when
// there is one: "short" is stored as 6, 0, five letters and a zero.
std::vector<uint8_t> SizedText(const std::string& text, bool terminated)
{
    const uint16_t length = uint16_t(text.size() + (terminated ? 1 : 0));
    std::vector<uint8_t> bytes = {uint8_t(length & 0xFF), uint8_t(length >> 8)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    bytes.push_back('N'); // the next item
    return bytes;
}

TEST(AIUtility, ReadSizedString)
{
    char buffer[128];
    {
        BytesStream stream(SizedText("short", true));
        EXPECT_TRUE(ReadSizedString(&stream, buffer, sizeof(buffer)));
        EXPECT_STREQ(buffer, "short");
        // Two length bytes and six text bytes have been consumed, so the stream stands on the 'N'.
        EXPECT_EQ(stream.Tell(), 8u);
    }
    {
        const std::string text(199, 'x');
        BytesStream stream(SizedText(text, true));
        // The 200 stored bytes do not fit into 128. The reader reports failure but keeps the first
        // 127 characters, terminated, and skips the rest, so that the next item can still be read.
        EXPECT_FALSE(ReadSizedString(&stream, buffer, sizeof(buffer)));
        EXPECT_EQ(std::strlen(buffer), 127u);
        uint8_t next = 0;
        ASSERT_EQ(stream.Read(&next, 1), 1);
        EXPECT_EQ(next, 'N');
    }
    {
        // A stored text without its terminator is terminated all the same.
        std::memset(buffer, 'q', sizeof(buffer));
        // The buffer was filled with 'q' beforehand, so a missing terminator would show as extra
        // letters after "abc".
        BytesStream stream(SizedText("abc", false));
        EXPECT_TRUE(ReadSizedString(&stream, buffer, sizeof(buffer)));
        EXPECT_STREQ(buffer, "abc");
    }
    {
        // The length promises ten bytes but one follows. The read fails and the buffer must hold
        // an empty text, not old contents.
        BytesStream stream({10, 0, 'a'});
        EXPECT_FALSE(ReadSizedString(&stream, buffer, sizeof(buffer)));
        EXPECT_STREQ(buffer, "");
    }
}

TEST(AIUtility, CurveParameter)
{
    // The outer points mirror each other about p1, so the curve comes closest to p1 halfway, at
    // 0.5, and the rate of change of the distance is zero there.
    const Vector3 p0(-1, 0, 0), p1(0, 0, 1), p2(1, 0, 0);
    EXPECT_FLOAT_EQ(FindCurveParameter(p0, p1, p2), 0.5f);
    EXPECT_NEAR(CurveRadialRate(p0, p1, p2, 0.5f), 0.0f, 1e-6f);
    // At the ends the rate is 2 (B - P1) . B': -6 |P1 - P0|^2 at t = 0, 6 |P2 - P1|^2 at t = 1.
    const Vector3 q0(0, 0, 0), q1(1, 0, 0), q2(1, 2, 0);
    EXPECT_FLOAT_EQ(CurveRadialRate(q0, q1, q2, 0.0f), -6.0f);
    EXPECT_FLOAT_EQ(CurveRadialRate(q0, q1, q2, 1.0f), 24.0f);
    // With unequal sides no exact value is expected, only that the result stays within the curve.
    const float t = FindCurveParameter(Vector3(-4, 0, 0), p1, p2);
    EXPECT_GE(t, 0.0f);
    EXPECT_LE(t, 1.0f);
}

TEST(AIUtility, PointNearSegment)
{
    // The arguments run point, one end, radius, other end. The segment lies on the x axis from 0
    // to 10.
    const Vector3 b(0, 0, 0), a(10, 0, 0);
    EXPECT_TRUE(IsPointNearSegment(Vector3(5, 0, 1), a, 1.0f, b)); // exactly at the radius
    EXPECT_FALSE(IsPointNearSegment(Vector3(5, 0, 1.5f), a, 1.0f, b));
    EXPECT_FALSE(IsPointNearSegment(Vector3(12, 0, 0), a, 1.0f, b)); // past the end
    // Half a unit past the end is still within the radius of the end point, whereas x = 12 is two
    // units away.
    EXPECT_TRUE(IsPointNearSegment(Vector3(10.5f, 0, 0), a, 1.0f, b));
    // Equal end points: the distance to that point.
    EXPECT_TRUE(IsPointNearSegment(Vector3(0.5f, 0, 0.5f), b, 1.0f, b));
    EXPECT_FALSE(IsPointNearSegment(Vector3(2, 0, 0), b, 1.0f, b));
}

TEST(AIUtility, SegmentBoxRange)
{
    const Vector3 lo(-1, -1, -1), hi(1, 1, 1);
    // The delta leads from the start to the end, and tIn and tOut are fractions of it. From x = -3
    // with a delta of 6, the faces at -1 and 1 are met at 2/6 and 4/6; a start inside the box
    // gives tIn = 0.
    struct Case
    {
        Vector3 start, delta;
        bool meets;
        float tIn, tOut;
    } const cases[] = {
        {Vector3(-3, 0, 0), Vector3(6, 0, 0), true, 1.0f / 3.0f, 2.0f / 3.0f}, // straight through
        {Vector3(0, 0, 0), Vector3(4, 0, 0), true, 0.0f, 0.25f},               // starting inside
        {Vector3(-3, 0, 0), Vector3(2, 0, 0), true, 1.0f, 1.0f},               // ending on a face
        {Vector3(-3, 0, 0), Vector3(1.9f, 0, 0), false, 0, 0},                 // short of it
        {Vector3(-3, 2, 0), Vector3(6, 0, 0), false, 0, 0},                    // parallel, outside
        {Vector3(-3, 1, 0), Vector3(6, 0, 0), true, 1.0f / 3.0f, 2.0f / 3.0f}, // parallel, along a face
        {Vector3(-3, -3, 0), Vector3(6, 6, 0), true, 1.0f / 3.0f, 2.0f / 3.0f}, // diagonal
        {Vector3(-3, 0, 0), Vector3(3, 3.1f, 0), false, 0, 0},                 // past a corner
    };
    for (const Case& c : cases)
    {
        // Both start at -1, outside the range 0 to 1, so a hit that fails to write them is
        // noticed.
        float tIn = -1.0f, tOut = -1.0f;
        EXPECT_EQ(SegmentBoxRange(c.start, c.delta, lo, hi, tIn, tOut), c.meets)
            << c.start.x << "," << c.start.y << " + " << c.delta.x << "," << c.delta.y;
        EXPECT_EQ(SegmentMeetsBox(c.start, c.delta, lo, hi), c.meets);
        // On a miss nothing is asked of the two outputs.
        if (c.meets)
        {
            EXPECT_NEAR(tIn, c.tIn, 1e-6f);
            EXPECT_NEAR(tOut, c.tOut, 1e-6f);
        }
    }
}

TEST(AIUtility, IntegersInTheCLocale)
{
    // The consumed count includes leading blanks and the sign, so " -42x" uses 4 characters.
    // Numbers out of range are clamped to the limits of int32_t but their digits are still
    // consumed, and a text without digits consumes nothing.
    struct Case
    {
        const char* text;
        int32_t value;
        size_t consumed;
    } cases[] = {
        {"19", 19, 2}, {" -42x", -42, 4}, {"+7", 7, 2}, {"abc", 0, 0}, {"99999999999", INT32_MAX, 11},
        {"-99999999999", INT32_MIN, 12},
    };
    for (const Case& c : cases)
    {
        const char* end = nullptr;
        EXPECT_EQ(ParseIntC(c.text, &end), c.value) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.consumed) << c.text;
    }
}

TEST(AIUtility, ChoiceByProbabilityAmongCandidates)
{
    const float weights[3] = {0.0f, 1.0f, 0.5f}; // a total of 1 or more: a candidate is always chosen
    const float none[2] = {0.0f, 0.0f};
    // Bit i of the mask makes entry i a candidate. Bit 2 of 0x7 lies beyond the count of two, and
    // the remaining entries have no weight, so the answer is -1.
    EXPECT_EQ(ChooseByProbability(0x7, 2, none), -1) << "no weight at all";
    EXPECT_EQ(ChooseByProbability(0x1, 3, weights), -1) << "the only candidate weighs nothing";
    EXPECT_EQ(ChooseByProbability(0x0, 3, weights), -1) << "no candidate";
    // Mask 0x4 leaves only index 2. The call is repeated because the choice is a matter of chance.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ChooseByProbability(0x4, 3, weights), 2) << "a single candidate with weight";
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
