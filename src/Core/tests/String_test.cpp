/*
 * Checks the storage rules of BufString, the free string helpers and FixString, mostly at the
 * exact length where behaviour changes. A BufString with 0 as its second argument moves to the
 * heap once text and terminator outgrow the inline buffer, while one with 1 stays inline and
 * reports a longer text. EXPECT_FATAL names the text of the assertion that has to fire, so
 * rewording a condition in the string code means changing it here as well. The case-insensitive
 * compares are measured against a simple character loop, also with text lying right before
 * unreadable memory.
 */
#include "Core/BufString.h"

#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

// The result is a temporary in most calls, so the pointer from c_str() is good only until the end
// of that statement. The strings under test must have copied the text by then.
std::string Text(size_t n, char c = 'x')
{
    return std::string(n, c);
}

TEST(BufStringTest, GrowableStorageFollowsTheInlineLimit)
{
    struct Case
    {
        size_t length;
        bool onHeap;
    };
    // The terminator counts: 31 characters fill the 32 bytes exactly, and 32 characters need 33
    // bytes and go to the heap.
    const Case cases[] = {{0, false}, {1, false}, {31, false}, {32, true}, {100, true}};
    for (const Case& c : cases)
    {
        const std::string t = Text(c.length);
        BufString<32, 0> s(t.c_str());
        EXPECT_EQ(c.onHeap, s.OnHeap()) << c.length;
        EXPECT_EQ(c.length, s.Length());
        EXPECT_STREQ(t.c_str(), s.Get());
    }
}

TEST(BufStringTest, ShorterTextKeepsTheHeapBlockLongerTextMoves)
{
    BufString<32, 0> s(Text(40).c_str());
    // Remembered as an address, to tell a reused block from a new one holding equal text.
    const char* block = s.Get();
    s = Text(10, 'a').c_str();
    EXPECT_EQ(block, s.Get());
    EXPECT_STREQ(Text(10, 'a').c_str(), s.Get());
    s = Text(20, 'b').c_str(); // longer than the current 10: a new block
    EXPECT_TRUE(s.OnHeap());
    EXPECT_STREQ(Text(20, 'b').c_str(), s.Get());
    // A short text never moves back inline.
    s = "z";
    EXPECT_TRUE(s.OnHeap());
    EXPECT_EQ(1u, s.Length());
}

// A text at the start of a readable block: inline when it fits, as Assign otherwise.
TEST(BufStringTest, AssignFromBlockKeepsTheStorageRulesOfAssign)
{
    // These 64 letters have no terminator, so the length argument alone says where the text ends
    // and the string has to add its own zero.
    char block[64];
    for (int i = 0; i < 64; ++i)
        block[i] = char('a' + i % 26);
    BufString<32, 0> s;
    s.AssignFromBlock(block, 5);
    EXPECT_STREQ(s.Get(), "abcde");
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_FALSE(s.OnHeap());
    s.AssignFromBlock(block, 31);
    EXPECT_EQ(s.Length(), 31u);
    EXPECT_FALSE(s.OnHeap());
    // With 31 characters the terminator lands in the last byte of the inline buffer.
    EXPECT_EQ(s.Get()[31], '\0');
    s.AssignFromBlock(block, 40); // beyond the inline buffer
    EXPECT_TRUE(s.OnHeap());
    EXPECT_EQ(std::string(s.Get()), std::string(block, 40));
    s.AssignFromBlock(block + 1, 3); // a heap block is kept for a shorter text
    EXPECT_TRUE(s.OnHeap());
    EXPECT_STREQ(s.Get(), "bcd");
}

TEST(BufStringTest, AssignOwnPointerIsANoOp)
{
    BufString<32, 0> s("0123456789");
    // The string's own start pointer makes Assign return without doing anything, so even the
    // length 3 is ignored and all ten characters stay.
    s.Assign(s.Get(), 3);
    EXPECT_STREQ("0123456789", s.Get());
    EXPECT_EQ(10u, s.Length());
    s = s;
    EXPECT_STREQ("0123456789", s.Get());
}

TEST(BufStringTest, AssignFromInsideOwnTextIsReported)
{
    BufString<32, 0> s("0123456789");
    EXPECT_FATAL(s.Assign(s.Get() + 2, 3), "begin < m_String || begin > m_String + m_StrLen");
    BufString<48, 1> f("0123456789");
    // Offset 10 is the terminator of a ten-character text. The condition asks for a pointer beyond
    // m_String + m_StrLen, so this position still counts as inside and is reported.
    EXPECT_FATAL(f.Assign(f.Get() + 10, 1), "begin < m_String || begin > m_String + m_StrLen");
}

TEST(BufStringTest, AppendGrowsAndConcatLeavesTheSourceAlone)
{
    BufString<32, 0> s(Text(30).c_str());
    // 30 + 2 characters and the terminator need 33 bytes, one more than the inline buffer has.
    s.Append("yz");
    EXPECT_TRUE(s.OnHeap());
    EXPECT_EQ(32u, s.Length());
    EXPECT_EQ(Text(30) + "yz", s.Get());

    BufString<8, 0> a("ab");
    BufString<8, 0> b("cd");
    a.Append(b);
    EXPECT_STREQ("abcd", a.Get());
    // Concat builds a new string: ten characters do not fit in 8 bytes, so the result is on the
    // heap while a keeps its text.
    const BufString<8, 0> c = a.Concat("efghij");
    EXPECT_STREQ("abcd", a.Get());
    EXPECT_STREQ("abcdefghij", c.Get());
    EXPECT_TRUE(c.OnHeap());

    // A part of the string's own text appended to it survives the move to a new block.
    BufString<8, 0> self("abcdef");
    // The source "cdef" lies in the storage being outgrown: 6 + 4 characters exceed the 7 that
    // fit. It has to be read before the old storage is given up or overwritten.
    self.Append(self.Get() + 2);
    EXPECT_STREQ("abcdefcdef", self.Get());
}

TEST(BufStringTest, AppendToItselfIsReported)
{
    BufString<32, 0> s("abc");
    // Only the exact start of the own text is refused here; a pointer further in is accepted, as
    // in the test above.
    EXPECT_FATAL(s.Append(s.Get()), "str != m_String");
    EXPECT_FATAL(s.Append(s), "m_String != rhs.Get()");
    EXPECT_STREQ("abc", s.Get());
}

TEST(BufStringTest, FixedKindLimits)
{
    BufString<48, 1> ok(Text(47).c_str());
    EXPECT_EQ(47u, ok.Length());
    EXPECT_FALSE(ok.OnHeap());
    // The extra parentheses are needed because the comma between the template arguments would
    // otherwise split the macro's arguments.
    EXPECT_FATAL((BufString<48, 1>(Text(48).c_str())), "length < sz");
    BufString<8, 1> f("abc");
    // 3 + 5 = 8 characters leave no room for the terminator in 8 bytes. The next append of four
    // must find "abc" unchanged, giving the seven that just fit.
    EXPECT_FATAL(f.Append("defgh"), "length < sz");
    f.Append("defg");
    EXPECT_STREQ("abcdefg", f.Get());
    BufString<8, 1> g;
    g = f;
    EXPECT_STREQ("abcdefg", g.Get());
}

TEST(BufStringTest, CopiesAndIndexing)
{
    BufString<16, 0> s(Text(20).c_str());
    BufString<16, 0> copy(s);
    // 20 characters are on the heap in both strings, and different addresses show that the copy
    // has a block of its own.
    EXPECT_NE(s.Get(), copy.Get());
    EXPECT_TRUE(copy == s);
    BufString<64, 1> wide(s);
    EXPECT_STREQ(s.Get(), wide.Get());
    EXPECT_EQ('x', s[19]);
    // Index 20 is the terminator's place; indexing covers the text only.
    EXPECT_FATAL(s[20], "index < m_StrLen");
}

TEST(StringHelpersTest, CaseInsensitiveCompareFoldsAsciiOnly)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
        bool sameIgnoringCase;
    };
    // '[' and '{' differ by 32, just like a letter's two cases, and so do the bytes E9 and C9. A
    // fold that flips this bit without checking for a to z would call these pairs equal.
    const Case cases[] = {
        {"Zone", "zONE", false, true}, {"Zone", "Zone", true, true}, {"Zone", "Zones", false, false},
        {"", "", true, true},          {"a[", "A{", false, false},   {"\xE9t\xE9", "\xC9t\xC9", false, false},
        {"\xE9", "\xE9", true, true},
    };
    for (const Case& c : cases)
    {
        // Both helpers return true for equal texts, the opposite of strcmp's zero.
        EXPECT_EQ(c.same, faststrcmp(c.a, c.b)) << c.a << " / " << c.b;
        EXPECT_EQ(c.sameIgnoringCase, faststricmp(c.a, c.b)) << c.a << " / " << c.b;
    }
}

// The case-insensitive compare taken one character at a time, as the answer the word-wide one must
// give.
bool CharByCharIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        int ca = static_cast<unsigned char>(*a);
        int cb = static_cast<unsigned char>(*b);
        ca = (ca >= 'a' && ca <= 'z') ? ca - 32 : ca;
        cb = (cb >= 'a' && cb <= 'z') ? cb - 32 : cb;
        if (ca != cb)
            return false;
        // Reached only when both characters are equal, so a zero here means that both texts end
        // together.
        if (ca == 0)
            return true;
    }
}

// A text folded once and compared with another, as the name lists look names up.
bool FoldedMatches(const char* a, const char* b)
{
    return CaseFoldedText(a).Matches(b);
}

// Every pair of byte values at each place of a word and past it; differences hidden behind the
// terminator; texts that end on the last byte of a page whose next page cannot be read; and texts
// longer than a folded text holds. Both the plain compare and the folded one.
TEST(StringHelpersTest, CaseInsensitiveCompareAgreesWithTheCharacterLoop)
{
    const long page = sysconf(_SC_PAGESIZE);
    char* pages = static_cast<char*>(
        mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(pages));
    // With the second page closed to reading, a compare that steps over the end of the first one
    // crashes instead of passing unnoticed.
    ASSERT_EQ(0, mprotect(pages + page, size_t(page), PROT_NONE));
    for (bool (*compare)(const char*, const char*) : {&faststricmp, &FoldedMatches})
    {
        SCOPED_TRACE(compare == &faststricmp ? "faststricmp" : "folded");
        char a[40];
        char b[40];
        for (int place = 0; place < 20; ++place)
        {
            // Zero is left out for both bytes, since it would end the text instead of being
            // compared.
            for (int x = 1; x < 256; ++x)
            {
                for (int y = 1; y < 256; ++y)
                {
                    std::memset(a, 'k', sizeof(a));
                    std::memset(b, 'K', sizeof(b));
                    a[24] = b[24] = '\0';
                    a[place] = char(x);
                    b[place] = char(y);
                    // ASSERT stops at the first mismatch; there are 20 * 255 * 255 = 1,300,500
                    // combinations for each compare function.
                    ASSERT_EQ(CharByCharIgnoringCase(a, b), compare(a, b)) << place << " " << x << " " << y;
                }
            }
        }
        std::memset(a, 'q', sizeof(a));
        std::memset(b, 'Q', sizeof(b));
        for (int end = 0; end < 20; ++end)
        {
            a[end] = b[end] = '\0';
            b[end + 1] = 'z'; // past the terminator
            EXPECT_TRUE(compare(a, b)) << end;
            b[end] = 'Q';
            EXPECT_FALSE(compare(a, b)) << end;
            EXPECT_FALSE(compare(b, a)) << end;
            a[end] = 'q';
            b[end + 1] = 'Q';
        }

        for (int length = 0; length < 20; ++length)
        {
            // Puts the terminator on the last readable byte: for length 0 the text starts at that
            // byte, for length 19 it starts 19 bytes earlier.
            char* text = pages + page - length - 1;
            std::memset(text, 'w', size_t(length));
            text[length] = '\0';
            std::string upper(size_t(length), 'W');
            EXPECT_TRUE(compare(text, upper.c_str())) << length;
            EXPECT_TRUE(compare(upper.c_str(), text)) << length;
            // One character longer than the text at the page's end, so the difference shows up
            // exactly at its terminator, where reading on is not possible.
            upper += 'W';
            EXPECT_FALSE(compare(text, upper.c_str())) << length;
            EXPECT_FALSE(compare(upper.c_str(), text)) << length;
        }

        for (const size_t length : {size_t(254), size_t(255), size_t(256), size_t(300)})
        {
            std::string lower(length, 'r');
            std::string upper(length, 'R');
            EXPECT_TRUE(compare(lower.c_str(), upper.c_str())) << length;
            // The only difference is in the last character, so a compare that looked at a
            // shortened copy would wrongly report a match.
            upper[length - 1] = 'S';
            EXPECT_FALSE(compare(lower.c_str(), upper.c_str())) << length;
            EXPECT_FALSE(compare(upper.c_str(), lower.c_str())) << length;
        }
        EXPECT_FALSE(compare(nullptr, "a"));
        EXPECT_FALSE(compare("a", nullptr));
    }
    munmap(pages, size_t(page) * 2);
}

TEST(StringHelpersTest, SafeStrCopyCutsAndTerminates)
{
    char dest[16];
    std::memset(dest, '#', sizeof(dest));
    // The count includes the terminator: 8 allows seven characters and a zero in dest[7]. The '#'
    // in dest[8] shows that nothing is written beyond it.
    SafeStrCopy(dest, "0123456789", 8);
    EXPECT_STREQ("0123456", dest);
    EXPECT_EQ('#', dest[8]);
    SafeStrCopy(dest, "ab", 8);
    EXPECT_STREQ("ab", dest);
    EXPECT_EQ('\0', dest[7]);
    EXPECT_FATAL(SafeStrCopy(dest, "ab", 0), "count > 0");
    EXPECT_FATAL(SafeStrCopy(nullptr, "ab", 4), "strDest && strSource");
}

TEST(StringHelpersTest, FourCCRoundTrip)
{
    // The first character goes into the highest byte. Missing ones are filled with spaces (0x20),
    // or with zero bytes in the Zero variant.
    EXPECT_EQ(0x41422020u, StringToFourCC("AB"));
    EXPECT_EQ(0x41420000u, StringToFourCCZero("AB"));
    // Only the first four characters count; the fifth is ignored.
    EXPECT_EQ(0x56445653u, StringToFourCC("VDVSX"));
    EXPECT_EQ(0x20202020u, StringToFourCC(""));
    // Four characters and the terminator, the least that FourCCToString accepts.
    char buffer[5];
    EXPECT_STREQ("AB  ", FourCCToString(StringToFourCC("AB"), buffer, sizeof(buffer)));
    EXPECT_STREQ("VDVS", FourCCToString(0x56445653u, buffer, sizeof(buffer)));
    EXPECT_FATAL(FourCCToString(0x41424344u, buffer, 4), "bufSize >= 5");
    EXPECT_FATAL(StringToFourCC(nullptr), "str");
}

TEST(FixStringTest, HoldsAtMostItsSize)
{
    FixString<16> f;
    f = "short";
    EXPECT_EQ(5, f.Length());
    // The size of a FixString does not count the terminator: 16 characters fit here, where a fixed
    // BufString of 16 would stop at 15.
    f = Text(16).c_str();
    EXPECT_EQ(16, f.Length());
    EXPECT_FATAL(f = Text(17).c_str(), "strlen(s) <= sz");
    BufString<32, 0> big(Text(20).c_str());
    EXPECT_FATAL(f = big, "s.Length() <= sz");
    BufString<32, 0> small("name");
    // The source's length decides, not its 32-byte buffer.
    f = small;
    EXPECT_STREQ("name", f.Get());
}

} // namespace
} // namespace Vesk
