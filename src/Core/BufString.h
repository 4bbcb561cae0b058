// Strings with an inline buffer (BufString), a plain fixed character array (FixString) and the
// C-string helpers that the whole engine uses on raw 8-bit, NUL-terminated texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Log.h"

namespace Vesk
{

// --- C-string helpers ----------------------------------------------------------------------

// Copies at most count-1 characters, stops at the source terminator and always terminates
// (also at destination[count-1]).
char* SafeStrCopy(char* strDest, const char* strSource, size_t count);
// Equal character for character.
bool faststrcmp(const char* a, const char* b);
// Equal ignoring ASCII case: only 'a'..'z' fold to 'A'..'Z'; every other byte compares as is.
bool faststricmp(const char* a, const char* b);

namespace detail
{

inline constexpr uint64_t kByteOnes = 0x0101010101010101ull;
inline constexpr uint64_t kByteHighs = 0x8080808080808080ull;

// The eight bytes of a word with 'a' to 'z' made upper case and every other byte left alone.
inline uint64_t UpperCaseWord(uint64_t w)
{
    const uint64_t low = w & ~kByteHighs;                        // each byte's low seven bits
    const uint64_t atLeastA = low + (0x80 - 'a') * kByteOnes;    // high bit: low >= 'a'
    const uint64_t aboveZ = low + (0x80 - 'z' - 1) * kByteOnes;  // high bit: low > 'z'
    const uint64_t lower = atLeastA & ~aboveZ & ~w & kByteHighs; // and the byte itself below 0x80
    return w - (lower >> 2);                                     // 0x80 >> 2 is 'a' - 'A'
}

} // namespace detail

// A text folded to upper case once, eight characters to a word, to be compared with many others
// as faststricmp compares two (the lookups of a name in a list of names). Texts of more than 255
// characters, and the null text, are compared by faststricmp itself.
class CaseFoldedText
{
public:
    explicit CaseFoldedText(const char* text);

    // faststricmp(text, other).
    __attribute__((no_sanitize("address"))) bool Matches(const char* other) const
    {
        // The other text's words are read whole, past its terminator but never past the page of
        // the last one; when they would cross into the next page, the plain compare does it.
        if (m_NumWords == 0 || other == nullptr ||
            (reinterpret_cast<uintptr_t>(other) & 4095) > 4096 - 8 * m_NumWords)
            return faststricmp(m_Text, other);
        for (uint32_t i = 0; i + 1 < m_NumWords; ++i)
        {
            uint64_t w;
            std::memcpy(&w, other + 8 * i, 8);
            if (detail::UpperCaseWord(w) != m_Words[i])
                return false;
        }
        // The last word up to this text's terminator: the other ends there too when it matches.
        uint64_t w;
        std::memcpy(&w, other + 8 * (m_NumWords - 1), 8);
        return ((detail::UpperCaseWord(w) ^ m_Words[m_NumWords - 1]) & m_LastMask) == 0;
    }

    // Whether the text fit the words (it is compared word by word, and HashSum holds).
    bool Fits() const { return m_NumWords != 0; }
    // The engine's name hash sum of the text (each character folded, times its 1-based position,
    // summed), taken from the folded words; 0 for a text that does not fit.
    uint32_t HashSum() const { return m_HashSum; }

private:
    static constexpr uint32_t kMaxWords = 32;

    const char* m_Text;
    uint32_t m_NumWords; // up to the word holding the terminator; 0 when the text does not fit
    uint32_t m_HashSum;
    uint64_t m_LastMask; // the bytes of the last word up to and with the terminator
    uint64_t m_Words[kMaxWords];
};

// The first four characters as a code, first character in the highest byte; missing positions
// are blanks (0x20).
uint32_t StringToFourCC(const char* str);
// The same with missing positions 0.
uint32_t StringToFourCCZero(const char* str);
// Writes the four bytes, most significant first, and a terminator; bufSize must be at least 5.
char* FourCCToString(uint32_t code, char* buffer, size_t bufSize);

// --- The string heap -----------------------------------------------------------------------

// Blocks for the texts of growable strings, from the shared "Strings" heap; both calls are
// serialised on one process-wide lock. StringPoolAlloc returns null when the heap cannot supply
// the block.
void* StringPoolAlloc(size_t size);
void StringPoolFree(void* block);

class MSpace;

// The "Strings" heap: 524,288 bytes, held as a global object of priority 2. While one exists,
// string texts come from it; while none exists (before the global objects are built, after they
// are destroyed, in tools and tests that build none) they come from the C runtime, so strings
// work at any time of the process. Each block goes back to where it came from.
class StringHeap
{
public:
    static constexpr uint32_t kCapacity = 524288;

    StringHeap();
    ~StringHeap();
    StringHeap(const StringHeap&) = delete;
    StringHeap& operator=(const StringHeap&) = delete;

    MSpace& Space() { return *m_Space; }
    // The heap that serves StringPoolAlloc now, or null.
    static StringHeap* Current();

private:
    friend void StringPoolFree(void* block);

    MSpace* m_Space;
    // The heap that served before this one was made (heaps nest, the innermost serves).
    StringHeap* m_Previous;
};

// --- BufString -----------------------------------------------------------------------------

// A string with N inline characters (terminator included). Kind M = 0 (growable) moves a text
// that does not fit into a block of the string heap; M = 1 (fixed) never allocates and treats a
// text that does not fit as a broken invariant.
template <uint32_t N, uint32_t M> class BufString
{
    static_assert(N > 0, "the inline buffer holds at least the terminator");
    static_assert(M == 0 || M == 1, "kind 0 is growable, kind 1 fixed");

    template <uint32_t, uint32_t> friend class BufString;

public:
    BufString() : m_String(m_LocalString), m_StrLen(0) { m_LocalString[0] = '\0'; }
    BufString(const char* text) : BufString() { AssignText(text, true); }
    BufString(const char* begin, uint32_t length) : BufString() { AssignImpl(begin, length, true); }
    BufString(const BufString& other) : BufString() { AssignImpl(other.m_String, other.m_StrLen, true); }
    template <uint32_t N2, uint32_t M2> BufString(const BufString<N2, M2>& other) : BufString()
    {
        AssignImpl(other.Get(), other.Length(), true);
    }
    ~BufString() { ReleaseHeapBuffer(); }

    BufString& operator=(const BufString& other)
    {
        AssignImpl(other.m_String, other.m_StrLen, false);
        return *this;
    }
    template <uint32_t N2, uint32_t M2> BufString& operator=(const BufString<N2, M2>& other)
    {
        AssignImpl(other.Get(), other.Length(), false);
        return *this;
    }
    BufString& operator=(const char* text)
    {
        AssignText(text, false);
        return *this;
    }

    // Replaces the text with length characters starting at begin.
    void Assign(const char* begin, uint32_t length) { AssignImpl(begin, length, false); }
    void Assign(const char* text) { AssignText(text, false); }
    // Assign for a text that starts a block of at least N readable bytes (a record in a load
    // buffer): a text that fits the inline buffer, in a string that uses it, is copied as one
    // block of N bytes and terminated at its length; any other goes the way of Assign.
    void AssignFromBlock(const char* block, uint32_t length)
    {
        if (length >= N || m_String != m_LocalString ||
            (block + N > m_LocalString && block < m_LocalString + N))
        {
            AssignImpl(block, length, false);
            return;
        }
        AssignInlineBlock(block, length);
    }

    // AssignFromBlock where the caller has made sure of what it checks: the string uses its
    // inline buffer (not OnHeap), length is below N and the block lies outside the string.
    void AssignInlineBlock(const char* block, size_t length)
    {
        std::memcpy(m_LocalString, block, N);
        m_LocalString[length] = '\0';
        m_StrLen = uint32_t(length);
    }
    // The empty text, in a string that uses its inline buffer (not OnHeap).
    void ClearInline()
    {
        m_LocalString[0] = '\0';
        m_StrLen = 0;
    }

    // Makes sure that a text of n-1 characters and its terminator fit (growable kind).
    void Reserve(uint32_t n)
    {
        static_assert(M == 0, "only a growable string reserves");
        if (n < N || m_StrLen >= n)
            return;
        char* newBuffer = static_cast<char*>(StringPoolAlloc(size_t(n) + 1));
        VESK_ASSERT(newBuffer != NULL);
        if (newBuffer == nullptr)
            return;
        std::memcpy(newBuffer, m_String, size_t(m_StrLen) + 1);
        ReleaseHeapBuffer();
        m_String = newBuffer;
    }

    void Append(const char* str)
    {
        VESK_ASSERT(str != m_String);
        if (str == nullptr || str == m_String)
            return;
        AppendImpl(str, uint32_t(std::strlen(str)));
    }
    template <uint32_t N2, uint32_t M2> void Append(const BufString<N2, M2>& rhs)
    {
        VESK_ASSERT(m_String != rhs.Get());
        if (m_String == rhs.Get())
            return;
        AppendImpl(rhs.Get(), rhs.Length());
    }
    BufString& operator+=(const char* str)
    {
        Append(str);
        return *this;
    }

    // A new string: this text followed by the given one; this string is unchanged.
    BufString Concat(const char* text) const
    {
        BufString result(*this);
        result.Append(text);
        return result;
    }

    const char* Get() const { return m_String; }
    const char* c_str() const { return m_String; }
    uint32_t Length() const { return m_StrLen; }
    bool Empty() const { return m_StrLen == 0; }
    // True while the text lives in a block of the string heap.
    bool OnHeap() const { return m_String != m_LocalString; }
    static constexpr uint32_t InlineSize() { return N; }

    char operator[](uint32_t index) const
    {
        VESK_ASSERT(index < m_StrLen);
        return m_String[index];
    }
    char& operator[](uint32_t index)
    {
        VESK_ASSERT(index < m_StrLen);
        return m_String[index];
    }

    // Returns a heap block to the string heap and points at the inline buffer again; the length
    // is not touched.
    void ReleaseHeapBuffer()
    {
        if (m_String != m_LocalString)
        {
            StringPoolFree(m_String);
            m_String = m_LocalString;
        }
    }

    bool operator==(const char* text) const { return faststrcmp(m_String, text); }
    template <uint32_t N2, uint32_t M2> bool operator==(const BufString<N2, M2>& other) const
    {
        return faststrcmp(m_String, other.Get());
    }

private:
    void AssignText(const char* text, bool constructing)
    {
        if (text == nullptr)
            text = "";
        AssignImpl(text, uint32_t(std::strlen(text)), constructing);
    }

    void AssignImpl(const char* begin, uint32_t length, bool constructing)
    {
        if constexpr (M == 0)
        {
            (void)constructing;
            if (begin == m_String)
                return;
            VESK_ASSERT(begin < m_String || begin > m_String + m_StrLen);
            if (length > m_StrLen && (m_String != m_LocalString || length >= N))
            {
                // The new block is taken before the old one goes back, so a source that lies in
                // the old block beyond the current text is still readable while it is copied.
                char* newBuffer = static_cast<char*>(StringPoolAlloc(size_t(length) + 1));
                VESK_ASSERT(newBuffer != NULL);
                if (newBuffer == nullptr)
                    return;
                std::memcpy(newBuffer, begin, length);
                newBuffer[length] = '\0';
                ReleaseHeapBuffer();
                m_String = newBuffer;
                m_StrLen = length;
                return;
            }
            std::memmove(m_String, begin, length);
            m_String[length] = '\0';
            m_StrLen = length;
        }
        else
        {
            if (!constructing)
                VESK_ASSERT(m_LocalString == m_String);
            if (begin == m_LocalString)
                return;
            VESK_ASSERT(begin < m_String || begin > m_String + m_StrLen);
            const uint32_t sz = N;
            VESK_ASSERT(length < sz);
            if (length >= sz)
                length = sz - 1;
            std::memmove(m_LocalString, begin, length);
            m_LocalString[length] = '\0';
            m_String = m_LocalString;
            m_StrLen = length;
        }
    }

    void AppendImpl(const char* str, uint32_t count)
    {
        if constexpr (M == 0)
        {
            const uint32_t n = m_StrLen + count + 1;
            if (n >= N && m_StrLen < n)
            {
                // Reserve's rule (a block of n+1 bytes), but the old block goes back only after the
                // appended text was copied, since that text may be a part of this string.
                char* newBuffer = static_cast<char*>(StringPoolAlloc(size_t(n) + 1));
                VESK_ASSERT(newBuffer != NULL);
                if (newBuffer == nullptr)
                    return;
                std::memcpy(newBuffer, m_String, m_StrLen);
                std::memcpy(newBuffer + m_StrLen, str, count);
                newBuffer[m_StrLen + count] = '\0';
                ReleaseHeapBuffer();
                m_String = newBuffer;
                m_StrLen += count;
                return;
            }
        }
        else
        {
            const uint32_t sz = N;
            const uint32_t length = m_StrLen + count;
            VESK_ASSERT(length < sz);
            if (length >= sz)
                count = sz - 1 - m_StrLen;
        }
        std::memmove(m_String + m_StrLen, str, count);
        m_StrLen += count;
        m_String[m_StrLen] = '\0';
    }

    char* m_String;
    uint32_t m_StrLen;
    char m_LocalString[N];
};

// The default name type.
using NameString = BufString<32, 0>;

// --- FixString -----------------------------------------------------------------------------

// A plain array of sz+1 characters with a 16-bit length; holds at most sz characters.
template <uint32_t sz> class FixString
{
    static_assert(sz < 65536, "the length is kept in 16 bits");

public:
    FixString() : m_Length(0) { m_Text[0] = '\0'; }
    FixString(const char* s) : FixString() { *this = s; }

    FixString& operator=(const char* s)
    {
        if (s == nullptr)
            s = "";
        VESK_ASSERT(strlen(s) <= sz);
        Store(s);
        return *this;
    }
    template <uint32_t N, uint32_t M> FixString& operator=(const BufString<N, M>& s)
    {
        VESK_ASSERT(s.Length() <= sz);
        Store(s.Get());
        return *this;
    }

    const char* Get() const { return m_Text; }
    uint16_t Length() const { return m_Length; }

private:
    void Store(const char* s)
    {
        uint32_t n = 0;
        while (n < sz && s[n] != '\0')
        {
            m_Text[n] = s[n];
            ++n;
        }
        m_Text[n] = '\0';
        m_Text[sz] = '\0';
        m_Length = uint16_t(n);
    }

    char m_Text[sz + 1];
    uint16_t m_Length;
};

} // namespace Vesk
