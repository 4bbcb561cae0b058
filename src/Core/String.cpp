// The C-string helpers and the string heap's entry points.
#include "Core/BufString.h"

#include "Core/CriticalSection.h"
#include "Core/GlobalObject.h"
#include "Core/MSpace.h"

#include <cstdlib>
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

bool faststricmp(const char* a, const char* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    for (;; ++a, ++b)
    {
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
    }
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
