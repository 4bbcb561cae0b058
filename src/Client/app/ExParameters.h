// The extra parameters of one entity: named, typed values that the level designer attached to it,
// read from the entity's block in the level file. Entries and the string area share one buffer
// from the load buffer, entries first. In the file an entry is three 32-bit words and its value;
// in memory it holds real pointers, so its size is what the platform makes of it. The level reads
// them for its placements, so the class is declared beside it; its code is the object model's
// (Client/objects/ExParameters.cpp).
#pragma once

#include <cstdint>

class IFileStream;

namespace Vesk::kavrel
{

class ExParameters
{
public:
    // Value types: 1 a float; 2, 3, 7 and 8 an integer; 5 a vector; 6 four floats; 4, 9, 10
    // and 13 to 16 a text; 11 a text and a number (characters: a mesh name and its shown flag);
    // 12 and every other type nothing.
    enum : uint32_t
    {
        TYPE_FLOAT = 1,
        TYPE_STRING = 4,
        TYPE_VECTOR = 5,
        TYPE_FLOAT4 = 6,
        TYPE_STRING_INT = 11,
        TYPE_NONE = 12,
    };

    struct Entry
    {
        uint32_t Type;
        const char* Name; // in the string area
        union
        {
            float Float;
            int32_t Int;
            float Floats[4];
            const char* String; // in the string area
            struct
            {
                const char* Text;
                int32_t Number;
            } StringInt;
        };
    };

    // The largest block Load accepts (entries and strings as the file stores them).
    static constexpr uint32_t kMaxBlockBytes = 1u << 24;

    ExParameters() = default;
    ~ExParameters();
    ExParameters(const ExParameters&) = delete;
    ExParameters& operator=(const ExParameters&) = delete;

    // Gives the buffer back to the load buffer; the list is empty afterwards.
    void Release();
    // A new buffer of that many bytes in place of the old one; false for a size below 1 or when
    // no buffer can be had (the capacity is then 0).
    bool Reserve(int32_t size);
    // Reads one entity's block. Every count, offset, size and terminator is checked against the
    // block's bytes; a block that breaks one is refused with a warning, and the list is empty.
    // False also for an empty list and a short read.
    bool Load(IFileStream* stream);

    // The string of the first entry of that name (ASCII case folded) when that entry holds a
    // string, else null; writes the entry's index when asked.
    const char* FindString(const char* name, int32_t* index = nullptr) const;
    // The index of the first entry of that name, or -1; its entry when asked.
    int32_t Find(const char* name, const Entry** entry = nullptr) const;
    // The entry of the index; null (and a report) beyond the list.
    const Entry* GetEntry(uint32_t index) const;

    uint32_t GetNumParams() const { return m_NumParams; }
    uint32_t GetCapacity() const { return m_Capacity; }

    // True for the types whose value is a text.
    static bool IsStringType(uint32_t type);

private:
    void Clear();

    Entry* m_Entries = nullptr;
    uint32_t m_NumParams = 0;
    uint8_t* m_Data = nullptr;
    uint32_t m_Capacity = 0;
};

} // namespace Vesk::kavrel
