/*
 * Drives one save or load pass, with a single object holding either a writer or a reader. Begin
 * sets the direction and writes or reads the head; after that, items, blocks and checks must come
 * in the same order on both sides. On load, CanRead decides from the error flag, the versions and
 * the masks whether a call touches the stream. A failure sets a flag that nothing here clears, so
 * later items do nothing and a caller can test HasError once at the end.
 */
#include "AI/foundation/AI_SerializerEx.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "AI/foundation/AI_Utility.h"

namespace Vesk::kavrel::ai::utility
{

bool ReadWordInto(ILoad* load, uint16_t& out)
{
    int16_t raw = 0;
    if (!load->ReadShort(raw))
        return false;
    // The reader returns the word as signed and the cast restores its bits: a stored 0xF000
    // arrives as -4096 and leaves as 61440.
    out = uint16_t(raw);
    return true;
}

bool ReadFloatsInto(ILoad* load, float* out, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!load->ReadFloat(out[i]))
            return false;
    return true;
}

SerializerEx::SerializerEx(IManager* manager)
    : m_Saver(nullptr), m_Loader(nullptr), m_Manager(manager), m_wActiveVersion(0), m_wDataVersion(0),
      m_wInitDataVersion(0), m_Options(0), m_SectionMask(0), m_StreamMask(0), m_Flags(1), m_CheckSum(0)
{
}

SerializerEx::SerializerEx(ILoad* loader, uint16_t dataVersion, uint16_t streamMask, IManager* manager)
    : SerializerEx(manager)
{
    Begin(loader, nullptr, dataVersion, streamMask);
}

bool SerializerEx::Begin(ILoad* loader, ISave* saver, uint16_t dataVersion, uint16_t streamMask)
{
    m_Loader = loader;
    m_Saver = saver;
    VESK_ASSERT((m_Loader != NULL || m_Saver != NULL) && !(m_Loader != NULL && m_Saver != NULL) &&
                (dataVersion != 0));
    // Equal null tests mean that both were given or neither. Dropping both pointers makes later
    // saves and loads do nothing.
    if ((loader == nullptr) == (saver == nullptr) || dataVersion == 0)
    {
        m_Loader = nullptr;
        m_Saver = nullptr;
        return false;
    }
    m_StreamMask = streamMask;
    m_wDataVersion = dataVersion;
    // ReadHead may lower the data version to the stored one, so this copy keeps the program's own
    // as the limit for SetVersion.
    m_wInitDataVersion = dataVersion;
    m_wActiveVersion = BASE_VERSION;
    m_SectionMask = 0;
    if (m_Saver != nullptr)
        return m_Saver->WriteWord(dataVersion) && m_Saver->WriteWord(streamMask);
    return ReadHead(true);
}

// On entry the data version must hold the newest version the program reads. With 0x1005 there, a
// stored 0x1003 replaces it and items under active version 0x1004 are then skipped, while a stored
// 0x1006 is an error.
bool SerializerEx::ReadHead(bool isBegin)
{
    uint16_t stored = 0;
    bool versionOk = ReadWordInto(m_Loader, stored);
    if (versionOk)
    {
        m_wActiveVersion = BASE_VERSION;
        // A zero or a newer version than this program reads cannot be followed.
        if (stored == 0 || stored > m_wDataVersion)
        {
            SetError("Incorrect store version");
            versionOk = false;
        }
        else
            m_wDataVersion = stored;
    }
    // A block goes on to its mask word, so the reader passes both words of the head even when the
    // version is refused.
    if (isBegin && !versionOk)
        return false;
    uint16_t mask = 0;
    const bool maskOk = ReadWordInto(m_Loader, mask);
    if (maskOk)
        m_StreamMask = mask;
    return versionOk && maskOk;
}

bool SerializerEx::CanRead() const
{
    if (HasError())
        return false;
    if (m_wDataVersion < m_wActiveVersion)
        return false;
    // Section mask 0 means that no block restricts the item. Section mask 4 against stream mask 3
    // shares no bit, so the item is skipped.
    return m_SectionMask == 0 || (m_SectionMask & m_StreamMask) != 0;
}

void SerializerEx::SetVersion(uint16_t dwVersion)
{
    VESK_ASSERT(dwVersion <= m_wInitDataVersion);
    m_wActiveVersion = dwVersion;
}

void SerializerEx::BeginBlock(uint16_t version, uint16_t mask)
{
    // Both stacks are pushed before any early return, so the matching EndBlock has a pair to pop.
    // The version takes the high half: 0x1003 with mask 5 is kept as 0x10030005.
    m_StreamStack.PushBack((uint32_t(m_wDataVersion) << 16) | m_StreamMask);
    m_SectionStack.PushBack((uint32_t(m_wActiveVersion) << 16) | m_SectionMask);
    if (m_Saver != nullptr)
    {
        if (HasError())
            return;
        if (!m_Saver->WriteWord(version) || !m_Saver->WriteWord(mask))
            SetError("");
        return;
    }
    if (m_Loader == nullptr || !CanRead())
        return;
    // The program's values must be in place before ReadHead, which checks against the data version
    // and then replaces it and the stream mask with the stored ones. The section mask stays as the
    // program's side of the comparison.
    m_StreamMask = mask;
    m_SectionMask = mask;
    m_wDataVersion = version;
    m_wActiveVersion = version;
    ReadHead(false);
}

// Restores the outer state without touching the stream. A block stores no length, so nothing here
// can step over items the load left unread.
void SerializerEx::EndBlock()
{
    VESK_ASSERT(m_StreamStack.Size() > 0 && m_SectionStack.Size() > 0);
    if (m_StreamStack.Size() == 0 || m_SectionStack.Size() == 0)
        return;
    const uint32_t stream = m_StreamStack.Back();
    const uint32_t section = m_SectionStack.Back();
    m_StreamStack.PopBack();
    m_SectionStack.PopBack();
    m_StreamMask = uint16_t(stream & 0xFFFF);
    m_wDataVersion = uint16_t(stream >> 16);
    m_SectionMask = uint16_t(section & 0xFFFF);
    m_wActiveVersion = uint16_t(section >> 16);
}

void SerializerEx::SaveCustom(const void* value, CustomSaver function)
{
    VESK_ASSERT(m_wActiveVersion <= m_wDataVersion);
    if (HasError() || m_Saver == nullptr)
        return;
    if (function == nullptr || !function(m_Saver, value, m_Manager))
    {
        SetError("Custom save error");
        return;
    }
    // A custom item counts as 4 however many bytes its function writes; LoadCustom must add the
    // same.
    m_CheckSum += 4;
}

void SerializerEx::LoadCustom(void* value, CustomLoader function)
{
    if (m_Loader == nullptr || !CanRead())
        return;
    if (function == nullptr || !function(m_Loader, value, m_Manager))
    {
        SetError("Custom load error");
        return;
    }
    m_CheckSum += 4;
}

void SerializerEx::SaveBuffer(const uint8_t* data, uint32_t length)
{
    if (HasError() || m_Saver == nullptr)
        return;
    // The length word is not in the check sum: a 10-byte buffer takes 14 bytes of stream and adds
    // 10.
    if (!m_Saver->WriteDword(length) || (length > 0 && !m_Saver->WriteBytes(data, length)))
    {
        SetError("Can't save buffer");
        return;
    }
    m_CheckSum += length;
}

void SerializerEx::LoadBuffer(uint8_t* data, uint32_t length)
{
    if (m_Loader == nullptr || !CanRead())
        return;
    // Both sides pass the same fixed length: a block of another length is not the one asked for,
    // and a block cut short is no block. Either way the caller's buffer is left as it was.
    uint32_t stored = 0;
    if (!m_Loader->ReadDword(stored) || stored != length)
    {
        SetError("Can't load buffer");
        return;
    }
    // The stored length equals the caller's by now, so the data cannot dictate the size of this
    // allocation.
    std::vector<uint8_t> read(stored);
    if (stored > 0 && !m_Loader->ReadBytes(read.data(), stored))
    {
        SetError("Can't load buffer");
        return;
    }
    if (stored > 0)
        std::memcpy(data, read.data(), stored);
    m_CheckSum += length;
}

void SerializerEx::CheckFourCC(uint32_t code)
{
    if (m_Saver != nullptr)
    {
        if (!HasError() && !m_Saver->WriteDword(code))
            SetError("");
        return;
    }
    if (m_Loader == nullptr || !CanRead())
        return;
    uint32_t stored = 0;
    if (!m_Loader->ReadDword(stored))
        SetError("");
    else if (stored != code)
        SetError("Check fourCC error: ");
}

void SerializerEx::CheckPoint(char letter)
{
    if (m_Saver != nullptr)
    {
        if (!HasError() && !m_Saver->WriteChar(uint8_t(letter)))
            SetError("");
        return;
    }
    if (m_Loader == nullptr || !CanRead())
        return;
    uint8_t stored = 0;
    // Both sides are compared as unsigned bytes; where char is signed, a letter 0xE9 would
    // otherwise be -23 and never equal the stored 233.
    if (!m_Loader->ReadChar(stored))
        SetError("");
    else if (stored != uint8_t(letter))
        SetError("Check point error");
}

// Compares item sizes, not contents: a uint32_t, a Vector3 and a bool give 4 + 12 + 1 = 17
// whatever their values. The sum's own word is not counted.
void SerializerEx::CheckSum()
{
    if (m_Saver != nullptr)
    {
        if (!HasError() && !m_Saver->WriteDword(m_CheckSum))
            SetError("");
        return;
    }
    if (m_Loader == nullptr || !CanRead())
        return;
    uint32_t stored = 0;
    if (!m_Loader->ReadDword(stored))
    {
        SetError("");
        return;
    }
    if (stored == m_CheckSum)
        return;
    // Every mismatch is reported; the items themselves passed their own checks, so it is an
    // error only when the caller asks for it.
    if ((m_Options & OPTION_CHECKSUM_IS_ERROR) != 0)
        SetError("Check summ error");
    else
        LogPrintf("Warning. Loading: check summ warning");
}

void SerializerEx::SetError(const char* text)
{
    // The flag marks the failure, so an empty text still stops the pass. A later call replaces the
    // text; SetErrorOnce keeps the first.
    m_Flags |= FLAG_ERROR;
    m_ErrorText = text != nullptr ? text : "";
    LogPrintf("Save load error: <%s>", m_ErrorText.Get());
}

void SerializerEx::SetErrorOnce(const char* text)
{
    if (!HasError())
        SetError(text);
}

void SerializerEx::SetErrorFixArray(uint32_t capacity, uint32_t count)
{
    char* text = GetTempText();
    std::snprintf(text, TEMP_TEXT_SIZE, "Bad size of fix array. %d < %d", int32_t(capacity), int32_t(count));
    SetError(text);
}

// ---- marks, presence bytes and names ------------------------------------------------------

bool ReadItemMark(ILoad* load, char* errorText, uint8_t mark)
{
    uint8_t read = 0;
    if (!load->ReadChar(read) || read != mark)
    {
        SafeStrCopy(errorText, "Incorrect format", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    return true;
}

bool ReadPresence(ILoad* load, char* errorText, bool& present, const char* failText)
{
    uint8_t byte = 0;
    // A byte such as 2 is refused rather than taken as true, and present is left unchanged on
    // failure.
    if (!load->ReadChar(byte) || byte > 1)
    {
        SafeStrCopy(errorText, failText, SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    present = byte == 1;
    return true;
}

bool SerializeAdapterObject<BufString<32, 0>>::Write(ISave* s, char*, const BufString<32, 0>& v, IManager*, uint32_t)
{
    const char* text = v.Get() != nullptr ? v.Get() : "";
    size_t length = std::strlen(text);
    // Longer text is cut so that length + 1 still fits the word; 0xFFFF characters would wrap it
    // to 0, which Read refuses.
    if (length > 0xFFFE)
        length = 0xFFFE;
    return s->WriteWord(uint16_t(length + 1)) && (length == 0 || s->WriteBytes(text, uint32_t(length))) &&
           s->WriteChar(0);
}

bool SerializeAdapterObject<BufString<32, 0>>::Read(ILoad* l, char* e, BufString<32, 0>& v, IManager*, uint32_t)
{
    uint16_t stored = 0;
    if (!ReadWordInto(l, stored) || stored == 0)
    {
        SafeStrCopy(e, "Incorrect format", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    std::vector<char> bytes(stored);
    if (!l->ReadBytes(bytes.data(), stored))
    {
        SafeStrCopy(e, "Incorrect format", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    size_t length = 0;
    // Stops at the first zero or at the end of the bytes, so text without a terminator stays in
    // bounds. For "wolf" the stored word is 5 and the length found is 4.
    while (length < bytes.size() && bytes[length] != '\0')
        ++length;
    v.Assign(bytes.data(), uint32_t(length));
    return true;
}

} // namespace Vesk::kavrel::ai::utility
