// The AI's versioned save stream. A pass wraps the engine's chunked writer (save) or reader
// (load), already inside the caller's chunk, and adds a data version and stream mask at the
// head, nested blocks with their own version and mask, typed items written by per-type adapters,
// and integrity checks: four-character codes, one-letter check points and a running check sum of
// the items' in-memory sizes. Items that are newer than the data, or that belong to a block
// whose mask the saving program did not write, are skipped on load.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/FixArray.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{
class IManager;
}

namespace Vesk::kavrel::ai::utility
{

inline constexpr uint32_t SERIALIZER_ERROR_TEXT_SIZE = 256;

// A plain record of N bytes written raw.
template <uint32_t N> struct RawRecord
{
    uint8_t bytes[N];
};

// The adapter of a type: its check-sum size, its format mark (none for plain kinds) and its
// payload. Reference kinds, texts and Variants get their adapters with the objects they name.
template <class T, class Enable = void> struct SerializeAdapterObject;

bool ReadWordInto(ILoad* load, uint16_t& out);
bool ReadFloatsInto(ILoad* load, float* out, uint32_t count);
template <class T> bool ReadRawFloats(ILoad* load, T& value)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    float f[sizeof(T) / 4];
    if (!ReadFloatsInto(load, f, sizeof(T) / 4))
        return false;
    std::memcpy(&value, f, sizeof(T));
    return true;
}

template <class T> struct PlainAdapterBase
{
    static bool WriteFormat(ISave*, char*) { return true; }
    static bool ReadFormat(ILoad*, char*) { return true; }
};

#define VESK_AI_PLAIN_ADAPTER(Type, Size, WriteExpr, ReadExpr)                                               \
    template <> struct SerializeAdapterObject<Type> : PlainAdapterBase<Type>                                 \
    {                                                                                                        \
        static constexpr uint32_t kSize = Size;                                                              \
        static bool Write(ISave* s, char*, const Type& v, IManager*, uint32_t) { return WriteExpr; }         \
        static bool Read(ILoad* l, char*, Type& v, IManager*, uint32_t) { return ReadExpr; }                 \
    };

VESK_AI_PLAIN_ADAPTER(uint32_t, 4, s->WriteDword(v), l->ReadDword(v))
VESK_AI_PLAIN_ADAPTER(int32_t, 4, s->WriteInt(v), l->ReadInt(v))
VESK_AI_PLAIN_ADAPTER(float, 4, s->WriteFloat(v), l->ReadFloat(v))
VESK_AI_PLAIN_ADAPTER(uint16_t, 2, s->WriteWord(v), ReadWordInto(l, v))
VESK_AI_PLAIN_ADAPTER(uint8_t, 1, s->WriteChar(v), l->ReadChar(v))
VESK_AI_PLAIN_ADAPTER(bool, 1, s->WriteBool(v), l->ReadBool(v))
VESK_AI_PLAIN_ADAPTER(Vector3, 12, s->WriteVector3(v), ReadFloatsInto(l, &v.x, 3))
VESK_AI_PLAIN_ADAPTER(Box3, 24, s->WriteBox3(v), ReadRawFloats(l, v))
VESK_AI_PLAIN_ADAPTER(Timer, 8, v.Save(s), v.Load(l))
VESK_AI_PLAIN_ADAPTER(LimitedTimer, 12, v.Save(s), v.Load(l))
VESK_AI_PLAIN_ADAPTER(ParamTimer, 12, v.Save(s), v.Load(l))
VESK_AI_PLAIN_ADAPTER(BidirectTimer, 16, v.Save(s), v.Load(l))
#undef VESK_AI_PLAIN_ADAPTER

// A heading: its raw value.
template <> struct SerializeAdapterObject<Angle> : PlainAdapterBase<Angle>
{
    static constexpr uint32_t kSize = 4;
    static bool Write(ISave* s, char*, const Angle& v, IManager*, uint32_t) { return s->WriteFloat(v.Get()); }
    static bool Read(ILoad* l, char*, Angle& v, IManager*, uint32_t)
    {
        float raw = 0.0f;
        if (!l->ReadFloat(raw) || !std::isfinite(raw))
            return false;
        v = raw;
        return true;
    }
};

// 32-bit enumerations: read into a 32-bit temporary, then stored.
template <class T>
struct SerializeAdapterObject<T, std::enable_if_t<std::is_enum_v<T> && sizeof(T) == 4>> : PlainAdapterBase<T>
{
    static constexpr uint32_t kSize = 4;
    static bool Write(ISave* s, char*, const T& v, IManager*, uint32_t) { return s->WriteDword(uint32_t(v)); }
    static bool Read(ILoad* l, char*, T& v, IManager*, uint32_t)
    {
        uint32_t raw = 0;
        if (!l->ReadDword(raw))
            return false;
        v = T(raw);
        return true;
    }
};

// Reads the mark byte; false (with "Incorrect format") when it is another.
bool ReadItemMark(ILoad* load, char* errorText, uint8_t mark);
// The presence byte: false with the text when it cannot be read or is neither 0 nor 1.
bool ReadPresence(ILoad* load, char* errorText, bool& present, const char* failText);

// A name of 32 inline characters: the WORD length + 1, the text and its terminating zero.
template <> struct SerializeAdapterObject<BufString<32, 0>> : PlainAdapterBase<BufString<32, 0>>
{
    static constexpr uint32_t kSize = 32 + 8;
    static bool Write(ISave* s, char*, const BufString<32, 0>& v, IManager*, uint32_t);
    static bool Read(ILoad* l, char* e, BufString<32, 0>& v, IManager*, uint32_t);
};

// Plain records of 16, 20 and 100 bytes, raw.
template <uint32_t N> struct SerializeAdapterObject<RawRecord<N>> : PlainAdapterBase<RawRecord<N>>
{
    static_assert(N == 16 || N == 20 || N == 100, "plain records are 16, 20 or 100 bytes");
    static constexpr uint32_t kSize = N;
    static bool Write(ISave* s, char*, const RawRecord<N>& v, IManager*, uint32_t)
    {
        return s->WriteBytes(v.bytes, N);
    }
    static bool Read(ILoad* l, char*, RawRecord<N>& v, IManager*, uint32_t)
    {
        return l->ReadBytes(v.bytes, N);
    }
};

class SerializerEx
{
public:
    enum : uint32_t
    {
        OPTION_MISSING_OBJECT_IS_ERROR = 2,
        OPTION_CHECKSUM_IS_ERROR = 4,
        FLAG_ERROR = 2,
    };
    static constexpr uint16_t BASE_VERSION = 0x1000;

    explicit SerializerEx(IManager* manager = nullptr);
    // Opens a load pass: constructs and begins with the reader.
    SerializerEx(ILoad* loader, uint16_t dataVersion, uint16_t streamMask, IManager* manager);
    SerializerEx(const SerializerEx&) = delete;
    SerializerEx& operator=(const SerializerEx&) = delete;

    bool Begin(ILoad* loader, ISave* saver, uint16_t dataVersion, uint16_t streamMask);

    bool HasError() const { return (m_Flags & FLAG_ERROR) != 0; }
    bool IsLoading() const { return m_Loader != nullptr; }
    bool IsSaving() const { return m_Saver != nullptr; }

    void SetVersion(uint16_t dwVersion);
    void BeginBlock(uint16_t version, uint16_t mask);
    void EndBlock();

    template <class T> void Save(const T& value)
    {
        using A = SerializeAdapterObject<T>;
        char errorText[SERIALIZER_ERROR_TEXT_SIZE];
        errorText[0] = 0;
        VESK_ASSERT(m_wActiveVersion <= m_wDataVersion);
        if (HasError() || m_Saver == nullptr)
            return;
        if (!A::WriteFormat(m_Saver, errorText) || !A::Write(m_Saver, errorText, value, m_Manager, m_Options))
        {
            SetError(errorText);
            return;
        }
        m_CheckSum += A::kSize;
    }

    template <class T> void Load(T& value)
    {
        using A = SerializeAdapterObject<T>;
        char errorText[SERIALIZER_ERROR_TEXT_SIZE];
        errorText[0] = 0;
        if (m_Loader == nullptr || !CanRead())
            return;
        if (!A::ReadFormat(m_Loader, errorText) || !A::Read(m_Loader, errorText, value, m_Manager, m_Options))
        {
            SetError(errorText);
            return;
        }
        m_CheckSum += A::kSize;
    }

    // Both directions with one call: saves on a save pass, loads on a load pass.
    template <class T> void Serialize(T& value)
    {
        if (m_Saver != nullptr)
            Save(value);
        else
            Load(value);
    }

    // count floats or ints in both directions: the stream, the check sum and the values are as
    // count Serialize calls leave them, the save handing the values to its writer in one call.
    void SerializeFloats(float* values, uint32_t count)
    {
        if (m_Saver != nullptr)
        {
            if (count == 0 || HasError())
                return;
            if (!m_Saver->WriteFloats(values, count))
            {
                SetError("");
                return;
            }
            m_CheckSum += 4 * count;
            return;
        }
        if (count == 0 || m_Loader == nullptr || !CanRead())
            return;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!m_Loader->ReadFloat(values[i]))
            {
                SetError("");
                return;
            }
            m_CheckSum += 4;
        }
    }
    void SerializeInts(int32_t* values, uint32_t count)
    {
        if (m_Saver != nullptr)
        {
            if (count == 0 || HasError())
                return;
            // The writer takes them as 32-bit words, the same bytes.
            if (!m_Saver->WriteInts(reinterpret_cast<uint32_t*>(values), count))
            {
                SetError("");
                return;
            }
            m_CheckSum += 4 * count;
            return;
        }
        if (count == 0 || m_Loader == nullptr || !CanRead())
            return;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!m_Loader->ReadInt(values[i]))
            {
                SetError("");
                return;
            }
            m_CheckSum += 4;
        }
    }

    // Load side: loads a T and compares it with the expected value.
    template <class T> void Check(const T& expected)
    {
        if (m_Saver != nullptr)
        {
            Save(expected);
            return;
        }
        if (m_Loader == nullptr || !CanRead())
            return;
        T loaded{};
        Load(loaded);
        if (!(loaded == expected))
            SetError("Loaded object is incorrect");
    }

    using CustomSaver = bool (*)(ISave*, const void* value, IManager*);
    using CustomLoader = bool (*)(ILoad*, void* value, IManager*);
    void SaveCustom(const void* value, CustomSaver function);
    void LoadCustom(void* value, CustomLoader function);
    template <class T> void SaveArrayCustom(const T* elements, uint32_t count, CustomSaver function)
    {
        Save(count);
        for (uint32_t i = 0; i < count; ++i)
            SaveCustom(&elements[i], function);
    }

    void SaveBuffer(const uint8_t* data, uint32_t length);
    void LoadBuffer(uint8_t* data, uint32_t length);

    template <class T, int32_t N, class Saver> void SaveFixArray(const FixArray<T, N>& array, Saver saver)
    {
        Save(uint32_t(array.Size()));
        for (int32_t i = 0; i < array.Size(); ++i)
            saver(*this, array[i]);
    }
    // Reads a count and up to N elements with loader(SerializerEx&, T&); a count above N is an
    // error and leaves the array empty.
    template <class T, int32_t N, class Loader> void LoadFixArray(FixArray<T, N>& array, Loader loader)
    {
        if (m_Loader == nullptr || !CanRead())
            return;
        uint32_t count = 0;
        Load(count);
        array.Clear();
        if (count <= uint32_t(N))
        {
            for (uint32_t i = 0; i < count && !HasError(); ++i)
            {
                T element{};
                loader(*this, element);
                array.PushBack(element);
            }
        }
        else
            SetErrorFixArray(uint32_t(N), count);
        if (HasError())
            array.Clear();
    }

    void CheckFourCC(uint32_t code);
    void CheckPoint(char letter);
    void CheckSum();

    void SetError(const char* text);
    void SetErrorOnce(const char* text);

    // State, for callers and tests.
    uint16_t GetDataVersion() const { return m_wDataVersion; }
    uint16_t GetActiveVersion() const { return m_wActiveVersion; }
    uint16_t GetInitDataVersion() const { return m_wInitDataVersion; }
    uint16_t GetStreamMask() const { return m_StreamMask; }
    uint16_t GetSectionMask() const { return m_SectionMask; }
    uint32_t GetCheckSumValue() const { return m_CheckSum; }
    const char* GetErrorText() const { return m_ErrorText.Get(); }
    uint32_t GetOptions() const { return m_Options; }
    void SetOptions(uint32_t options) { m_Options = options; }
    IManager* GetManager() const { return m_Manager; }
    uint32_t GetBlockDepth() const { return m_StreamStack.Size(); }

    // The load-side skipping rules: no error, the item not newer than the data, and the section
    // (if any) written by the saving program.
    bool CanRead() const;

private:
    bool ReadHead(bool isBegin);
    void SetErrorFixArray(uint32_t capacity, uint32_t count);

    ISave* m_Saver;
    ILoad* m_Loader;
    IManager* m_Manager;
    uint16_t m_wActiveVersion;
    uint16_t m_wDataVersion;
    uint16_t m_wInitDataVersion;
    uint32_t m_Options;
    uint16_t m_SectionMask;
    uint16_t m_StreamMask;
    uint32_t m_Flags;
    BufString<32, 0> m_ErrorText;
    uint32_t m_CheckSum;
    BufArray<uint32_t, 2> m_StreamStack;
    BufArray<uint32_t, 2> m_SectionStack;
};

// Opens a block for the lifetime of the guard, so EndBlock runs on every way out.
class SerializerBlock
{
public:
    SerializerBlock(SerializerEx& stream, uint16_t version, uint16_t mask) : m_Stream(stream)
    {
        m_Stream.BeginBlock(version, mask);
    }
    ~SerializerBlock() { m_Stream.EndBlock(); }
    SerializerBlock(const SerializerBlock&) = delete;
    SerializerBlock& operator=(const SerializerBlock&) = delete;

private:
    SerializerEx& m_Stream;
};

} // namespace Vesk::kavrel::ai::utility
