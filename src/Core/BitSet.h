// A fixed set of 128 flags in four 32-bit words, copied by value and checked on every index.
#pragma once

#include <cstdint>

#include "Core/Log.h"

namespace Vesk
{

// Words of a flag set; every flag index and size is bounded by BASE_BITSET_SIZE * 32.
inline constexpr int BASE_BITSET_SIZE = 4;

// The template number names a family of sets; every family holds the same four words.
template <int N> class BitSet
{
public:
    BitSet() { Clear(); }

    // Takes the first four words of the array; the caller hands at least four words.
    BitSet(const uint32_t* words, int n)
    {
        VESK_ASSERT(n < 32 * BASE_BITSET_SIZE);
        for (int i = 0; i < BASE_BITSET_SIZE; ++i)
            m_Bits[i] = words[i];
    }

    BitSet(const BitSet&) = default;
    BitSet& operator=(const BitSet&) = default;

    void Clear()
    {
        for (int i = 0; i < BASE_BITSET_SIZE; ++i)
            m_Bits[i] = 0;
    }

    void Set(uint32_t index, bool value)
    {
        VESK_ASSERT(index < BASE_BITSET_SIZE * 32);
        const uint32_t mask = 1u << (index & 31);
        if (value)
            m_Bits[index >> 5] |= mask;
        else
            m_Bits[index >> 5] &= ~mask;
    }

    bool Test(uint32_t index) const
    {
        VESK_ASSERT(index < BASE_BITSET_SIZE * 32);
        return (m_Bits[index >> 5] & (1u << (index & 31))) != 0;
    }

    // The storage is fixed: this only checks that a parallel array of the size still fits.
    void Resize(uint32_t size) { VESK_ASSERT(size < BASE_BITSET_SIZE * 32); }

    BitSet operator&(const BitSet& other) const
    {
        BitSet result;
        for (int i = 0; i < BASE_BITSET_SIZE; ++i)
            result.m_Bits[i] = m_Bits[i] & other.m_Bits[i];
        return result;
    }

    bool IsEmpty() const
    {
        for (int i = 0; i < BASE_BITSET_SIZE; ++i)
            if (m_Bits[i] != 0)
                return false;
        return true;
    }

    // Some flag is set in both sets.
    bool Intersects(const BitSet& other) const
    {
        for (int i = 0; i < BASE_BITSET_SIZE; ++i)
            if ((m_Bits[i] & other.m_Bits[i]) != 0)
                return true;
        return false;
    }

    // Every flag set in the other set is set here.
    bool Includes(const BitSet& other) const
    {
        for (int i = 0; i < BASE_BITSET_SIZE; ++i)
            if ((m_Bits[i] & other.m_Bits[i]) != other.m_Bits[i])
                return false;
        return true;
    }

    // No flag set in the other set is set here.
    bool Excludes(const BitSet& other) const
    {
        for (int i = 0; i < BASE_BITSET_SIZE; ++i)
            if ((~m_Bits[i] & other.m_Bits[i]) != other.m_Bits[i])
                return false;
        return true;
    }

    // The words in order, word 0 (flags 0..31) first: the image a saved set is written from.
    const uint32_t* GetWords() const { return m_Bits; }

private:
    uint32_t m_Bits[BASE_BITSET_SIZE];
};

static_assert(sizeof(BitSet<1>) == 16, "a flag set is four words");

} // namespace Vesk
