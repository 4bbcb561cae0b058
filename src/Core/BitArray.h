// A bit array over an owned block of 32-bit words.
#pragma once

#include <cstdint>

#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

// An empty array has a null block and zero bits, and the bounds checks in Set and Test keep that
// null block from being read.
class BitArray
{
public:
    BitArray() : m_Words(nullptr), m_NumBits(0) {}
    ~BitArray() { Release(); }

    // Copying is off because two arrays holding one block would both delete it.
    BitArray(const BitArray&) = delete;
    BitArray& operator=(const BitArray&) = delete;

    // Holds numBits bits, all clear; what was held before is dropped.
    void Resize(uint32_t numBits)
    {
        Release();
        if (numBits == 0)
            return;
        // Rounds up to whole words: 32 bits take one word, 33 bits take two.
        const uint32_t numWords = (numBits + 31) / 32;
        VESK_MARK_ALLOCATION_SITE("Resize");
        m_Words = new uint32_t[numWords]();
        // Set only after the allocation, so a throwing new leaves an empty array.
        m_NumBits = numBits;
    }

    void Set(uint32_t index, bool value)
    {
        VESK_ASSERT(index < m_NumBits);
        if (index >= m_NumBits)
            return;
        // Index 37 selects word 1 (37 >> 5) and bit 5 (37 & 31).
        const uint32_t mask = 1u << (index & 31);
        if (value)
            m_Words[index >> 5] |= mask;
        else
            m_Words[index >> 5] &= ~mask;
    }

    bool Test(uint32_t index) const
    {
        VESK_ASSERT(index < m_NumBits);
        return index < m_NumBits && (m_Words[index >> 5] & (1u << (index & 31))) != 0;
    }

    uint32_t GetNumBits() const { return m_NumBits; }
    // Null while empty, and no longer valid after Resize.
    const uint32_t* GetWords() const { return m_Words; }

private:
    void Release()
    {
        if (m_Words != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("~BitArray");
            delete[] m_Words;
        }
        m_Words = nullptr;
        m_NumBits = 0;
    }

    uint32_t* m_Words;
    uint32_t m_NumBits;
};

} // namespace Vesk
