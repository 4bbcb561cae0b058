// Blowfish block cipher (16 rounds, ECB) and the archive cipher built on it.
#pragma once

#include <cstdint>

namespace resvault
{

extern const uint32_t kBlowfishInitP[18];
extern const uint32_t kBlowfishInitS[4][256];

class Blowfish
{
public:
    // Standard key schedule over 1..56 key bytes.
    void SetKey(const uint8_t* key, uint32_t length);
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

private:
    uint32_t F(uint32_t x) const
    {
        return ((m_S[0][x >> 24] + m_S[1][(x >> 16) & 0xFF]) ^ m_S[2][(x >> 8) & 0xFF]) + m_S[3][x & 0xFF];
    }

    uint32_t m_P[18];
    uint32_t m_S[4][256];
};

} // namespace resvault

// The archive cipher: Blowfish keyed with the key word written as lower-case hexadecimal text,
// over 8-byte blocks whose halves are little-endian 32-bit values.
class ResourceCipher
{
public:
    explicit ResourceCipher(uint32_t keyWord);
    uint32_t GetKeyWord() const { return m_KeyWord; }
    // Both return the processed length: 0 when the length is not a multiple of 8.
    uint32_t Encrypt(uint8_t* data, uint32_t length) const;
    uint32_t Decrypt(uint8_t* data, uint32_t length) const;

    // The length of the enciphered head block of a compressed entry of this stored size, or 0
    // when such an entry is never enciphered.
    static uint32_t HeadBlockLength(uint32_t storedSize);

private:
    uint32_t m_KeyWord;
    resvault::Blowfish m_Cipher;
};
