// The C-string helpers and the string heap's entry points.
#include "Core/BufString.h"

#include "Core/CriticalSection.h"
#include "Core/GlobalObject.h"
#include "Core/MSpace.h"
#include "Core/WordBytes.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Vesk
{

char* SafeStrCopy(char* strDest, const char* strSource, size_t count)
{
    VESK_ASSERT(count > 0);
    VESK_ASSERT(strDest && strSource);
    if (count == 0 || strDest == nullptr || strSource == nullptr)
        return strDest;
    size_t i = 0;
    for (; i + 1 < count && strSource[i] != '\0'; ++i)
        strDest[i] = strSource[i];
    strDest[i] = '\0';
    strDest[count - 1] = '\0';
    return strDest;
}

bool faststrcmp(const char* a, const char* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return std::strcmp(a, b) == 0;
}

namespace
{

using detail::UpperCaseWord;
using detail::ZeroBytes;

// Whether eight bytes from p stay within p's page (and so can be read wherever the text ends).
inline bool WordFitsInPage(const char* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 8;
}

} // namespace

// Eight characters at a time while both words stay within their pages. Equal words that hold the
// terminator end the texts alike; in words that differ, the texts are equal only when the first
// terminator comes before the first difference (what follows it may be anything). The words may
// take bytes past the terminator, never past its page, which is why the address checker does not
// look at this function.
__attribute__((no_sanitize("address"))) bool faststricmp(const char* a, const char* b)
{
    static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    for (;;)
    {
        if (WordFitsInPage(a) && WordFitsInPage(b))
        {
            uint64_t wa;
            uint64_t wb;
            std::memcpy(&wa, a, 8);
            std::memcpy(&wb, b, 8);
            const uint64_t zeros = ZeroBytes(wa);
            const uint64_t diff = UpperCaseWord(wa) ^ UpperCaseWord(wb);
            if (diff == 0)
            {
                if (zeros != 0)
                    return true;
                a += 8;
                b += 8;
                continue;
            }
            return zeros != 0 && std::countr_zero(zeros) < std::countr_zero(diff);
        }
        // One character where a word would reach into the next page.
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<unsigned char>(ca - ('a' - 'A'));
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<unsigned char>(cb - ('a' - 'A'));
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
        ++a;
        ++b;
    }
}

namespace
{

// The sum of byte j of a word times (first + j), for j = 0 to 7: the bytes in 16-bit lanes (the
// even ones and the odd ones), whose plain and weighted sums a multiplication gathers in the top
// lane (no lane reaches 16 bits, so none carries into the next).
inline uint32_t WordHashSum(uint64_t w, uint32_t first)
{
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
    constexpr uint64_t kSum = 0x0001000100010001ull;    // top lane: L0 + L1 + L2 + L3
    constexpr uint64_t kWeighted = 0x0000000100020003ull; // top lane: L1 + 2 L2 + 3 L3
    const uint64_t even = w & kLanes;        // bytes 0, 2, 4, 6 as lanes 0 to 3
    const uint64_t odd = (w >> 8) & kLanes;  // bytes 1, 3, 5, 7
    const uint64_t both = even + odd;
    const uint32_t sum = uint32_t((both * kSum) >> 48);
    const uint32_t oddSum = uint32_t((odd * kSum) >> 48);
    const uint32_t lanes = uint32_t((both * kWeighted) >> 48); // sum over k of k (even k + odd k)
    // Byte 2k counts 2k, byte 2k+1 counts 2k+1.
    return first * sum + 2 * lanes + oddSum;
}

} // namespace

// Eight characters at a time while the words stay within their page, as faststricmp reads them.
__attribute__((no_sanitize("address"))) CaseFoldedText::CaseFoldedText(const char* text)
    : m_Text(text), m_NumWords(0), m_HashSum(0), m_LastMask(0)
{
    if (text == nullptr)
        return;
    for (uint32_t i = 0; i < kMaxWords; ++i)
    {
        const char* p = text + 8 * i;
        uint64_t w = 0;
        if (WordFitsInPage(p))
            std::memcpy(&w, p, 8);
        else
        {
            // Byte by byte up to the terminator, the rest of the word left 0.
            for (int b = 0; b < 8; ++b)
            {
                const uint8_t c = uint8_t(p[b]);
                w |= uint64_t(c) << (8 * b);
                if (c == 0)
                    break;
            }
        }
        const uint64_t zeros = ZeroBytes(w);
        if (zeros != 0)
        {
            // Bytes up to the first zero one; what follows it is cleared.
            const int end = std::countr_zero(zeros) / 8;
            m_LastMask = end == 7 ? ~uint64_t(0) : (uint64_t(1) << (8 * (end + 1))) - 1;
            m_Words[i] = UpperCaseWord(w) & m_LastMask;
            m_NumWords = i + 1;
            uint32_t sum = 0;
            for (uint32_t k = 0; k < m_NumWords; ++k)
                sum += WordHashSum(m_Words[k], 8 * k + 1);
            m_HashSum = sum;
            return;
        }
        m_Words[i] = UpperCaseWord(w);
    }
    // Longer than the words hold: left to faststricmp.
}

namespace
{

uint32_t PackFourCC(const char* str, uint8_t filler)
{
    VESK_ASSERT(str);
    if (str == nullptr)
        return 0;
    uint32_t code = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i)
    {
        uint8_t c = filler;
        if (!ended && str[i] != '\0')
            c = static_cast<uint8_t>(str[i]);
        else
            ended = true;
        code = (code << 8) | c;
    }
    return code;
}

} // namespace

uint32_t StringToFourCC(const char* str)
{
    return PackFourCC(str, 0x20);
}

uint32_t StringToFourCCZero(const char* str)
{
    return PackFourCC(str, 0);
}

char* FourCCToString(uint32_t code, char* buffer, size_t bufSize)
{
    VESK_ASSERT(bufSize >= 5);
    if (buffer == nullptr || bufSize < 5)
        return buffer;
    buffer[0] = char((code >> 24) & 0xFF);
    buffer[1] = char((code >> 16) & 0xFF);
    buffer[2] = char((code >> 8) & 0xFF);
    buffer[3] = char(code & 0xFF);
    buffer[4] = '\0';
    return buffer;
}

namespace
{

// The string heap's lock: made on first use and never destroyed, so that strings built or
// destroyed by static constructors and destructors of any translation unit find it.
CriticalSection& StringPoolLock()
{
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* lock = new (storage) CriticalSection;
    return *lock;
}

StringHeap* g_CurrentStringHeap = nullptr;

} // namespace

// The global object that holds the string heap.
static GlobalObjectWrapper<StringHeap, 2> g_StringHeapObject;

StringHeap::StringHeap() : m_Space(nullptr), m_Previous(nullptr)
{
    VESK_MARK_ALLOCATION_SITE("StringHeap");
    m_Space = new MSpace(kCapacity, "Strings");
    CriticalSectionGuard guard(StringPoolLock());
    m_Previous = g_CurrentStringHeap;
    g_CurrentStringHeap = this;
}

StringHeap::~StringHeap()
{
    {
        CriticalSectionGuard guard(StringPoolLock());
        for (StringHeap** link = &g_CurrentStringHeap; *link != nullptr; link = &(*link)->m_Previous)
        {
            if (*link == this)
            {
                *link = m_Previous;
                break;
            }
        }
    }
    VESK_MARK_ALLOCATION_SITE("~StringHeap");
    delete m_Space;
}

StringHeap* StringHeap::Current()
{
    CriticalSectionGuard guard(StringPoolLock());
    return g_CurrentStringHeap;
}

void* StringPoolAlloc(size_t size)
{
    CriticalSectionGuard guard(StringPoolLock());
    if (g_CurrentStringHeap != nullptr)
    {
        if (size > 0xFFFFFFFFull)
            return nullptr;
        return g_CurrentStringHeap->Space().Alloc(uint32_t(size));
    }
    return std::malloc(size != 0 ? size : 1);
}

void StringPoolFree(void* block)
{
    if (block == nullptr)
        return;
    CriticalSectionGuard guard(StringPoolLock());
    for (StringHeap* heap = g_CurrentStringHeap; heap != nullptr; heap = heap->m_Previous)
    {
        if (heap->Space().Contains(block))
        {
            heap->Space().Free(block);
            return;
        }
    }
    std::free(block);
}

} // namespace Vesk
