// Extra parameters of entities. The block in the level file: the entry count, the size of the
// string area, the string area, then per entry its type, its name's offset in the string area, a
// third word and the type's value. Nothing in the block is trusted: every count, offset, size
// and terminator is checked against the block's bytes before it is used.
#include "Client/app/ExParameters.h"

#include <cstring>

#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

// The smallest number of bytes an entry takes in the file: type, name offset, third word.
constexpr uint64_t kFileEntryBytes = 12;

bool ReadExact(IFileStream* stream, void* out, uint32_t count)
{
    return count == 0 || stream->Read(out, count) == 1; // 1: all of it was read
}

bool ReadWord(IFileStream* stream, uint32_t& out)
{
    uint8_t b[4];
    if (!ReadExact(stream, b, 4))
        return false;
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

} // namespace

ExParameters::~ExParameters()
{
    Release();
}

void ExParameters::Clear()
{
    m_Entries = nullptr;
    m_NumParams = 0;
}

void ExParameters::Release()
{
    LoadBuffer::Free(m_Data);
    m_Data = nullptr;
    m_Capacity = 0;
    Clear();
}

bool ExParameters::Reserve(int32_t size)
{
    if (size < 1)
        return false;
    Release();
    m_Data = LoadBuffer::IsInitialized() ? static_cast<uint8_t*>(LoadBuffer::Alloc(size_t(size))) : nullptr;
    m_Capacity = m_Data != nullptr ? uint32_t(size) : 0;
    return m_Data != nullptr;
}

bool ExParameters::IsStringType(uint32_t type)
{
    switch (type)
    {
    case 4:
    case 9:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

bool ExParameters::Load(IFileStream* stream)
{
    Clear();
    if (stream == nullptr)
        return false;
    const uint32_t size = stream->GetSize();
    const uint32_t position = stream->Tell();
    const uint64_t available = position <= size ? uint64_t(size - position) : 0;

    uint32_t count = 0;
    uint32_t stringBytes = 0;
    if (!ReadWord(stream, count) || count == 0)
        return false;
    if (!ReadWord(stream, stringBytes))
        return false;

    // Every entry takes at least its three words in the file: the count and the string area
    // together cannot exceed the bytes behind the two header words.
    const uint64_t fileBytes = uint64_t(count) * kFileEntryBytes + stringBytes;
    if (fileBytes + 8 > available || fileBytes > kMaxBlockBytes)
    {
        LogWarning("WARNING: Entity parameters: %u entries and %u bytes of names do not fit the block", count,
                   stringBytes);
        return false;
    }
    const uint64_t need = uint64_t(count) * sizeof(Entry) + stringBytes;
    if (m_Capacity < need && !Reserve(int32_t(need + 16)))
        return false;

    Entry* entries = reinterpret_cast<Entry*>(m_Data);
    char* strings = reinterpret_cast<char*>(m_Data + uint64_t(count) * sizeof(Entry));
    if (!ReadExact(stream, strings, stringBytes))
        return false;

    // A text at an offset of the string area, when it begins inside it and ends there.
    auto textAt = [&](uint64_t offset) -> const char*
    {
        if (offset >= stringBytes || std::memchr(strings + offset, 0, size_t(stringBytes - offset)) == nullptr)
            return nullptr;
        return strings + offset;
    };

    for (uint32_t i = 0; i < count; ++i)
    {
        Entry& e = entries[i];
        std::memset(&e, 0, sizeof(e));
        uint32_t nameOffset = 0;
        uint32_t third = 0;
        if (!ReadWord(stream, e.Type) || !ReadWord(stream, nameOffset) || !ReadWord(stream, third))
            return false;
        e.Name = textAt(nameOffset);
        if (e.Name == nullptr)
        {
            LogWarning("WARNING: Entity parameters: the name of entry %u lies outside the block's names", i);
            return false;
        }
        bool ok = true;
        switch (e.Type)
        {
        case 1:
            ok = ReadExact(stream, &e.Float, 4);
            break;
        case 2:
        case 3:
        case 7:
        case 8:
            ok = ReadExact(stream, &e.Int, 4);
            break;
        case 5:
            ok = ReadExact(stream, e.Floats, 12);
            break;
        case 6:
            ok = ReadExact(stream, e.Floats, 16);
            break;
        default:
            break;
        }
        if (ok && IsStringType(e.Type))
        {
            if (e.Type == 11)
                ok = ReadExact(stream, &e.StringInt.Number, 4);
            // The text's offset counts from the entry's name.
            const char* text = ok ? textAt(uint64_t(nameOffset) + third) : nullptr;
            if (ok && text == nullptr)
            {
                LogWarning("WARNING: Entity parameters: the text of entry <%s> lies outside the block's names", e.Name);
                return false;
            }
            if (e.Type == 11)
                e.StringInt.Text = text;
            else
                e.String = text;
        }
        if (!ok)
            return false;
    }
    m_Entries = entries;
    m_NumParams = count;
    return true;
}

const ExParameters::Entry* ExParameters::GetEntry(uint32_t index) const
{
    VESK_ASSERT_TEXT(index < m_NumParams, "index < m_NumParams");
    return index < m_NumParams ? &m_Entries[index] : nullptr;
}

int32_t ExParameters::Find(const char* name, const Entry** entry) const
{
    if (name == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_NumParams; ++i)
        if (faststricmp(m_Entries[i].Name, name))
        {
            if (entry != nullptr)
                *entry = &m_Entries[i];
            return int32_t(i);
        }
    return -1;
}

const char* ExParameters::FindString(const char* name, int32_t* index) const
{
    const Entry* e = nullptr;
    const int32_t i = Find(name, &e);
    if (i < 0)
        return nullptr;
    if (index != nullptr)
        *index = i;
    if (!IsStringType(e->Type))
        return nullptr;
    return e->Type == 11 ? e->StringInt.Text : e->String;
}

} // namespace Vesk::kavrel
