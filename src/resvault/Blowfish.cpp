/*
 * Runs a 16-round Feistel cipher over pairs of 32-bit words and applies it in place to byte
 * buffers, eight bytes at a time, each block on its own. The key schedule fills the P array and
 * the S boxes, which both block directions then only read, so it has to run before either of them.
 * ResourceCipher does that in its constructor, then loads each block as two little-endian words,
 * transforms them and stores them back.
 */
#include "Blowfish.h"

#include <cstdio>
#include <cstring>

namespace resvault
{

void Blowfish::SetKey(const uint8_t* key, uint32_t length)
{
    std::memcpy(m_S, kBlowfishInitS, sizeof(m_S));
    uint32_t j = 0;
    for (int i = 0; i < 18; ++i)
    {
        uint32_t data = 0;
        for (int k = 0; k < 4; ++k)
        {
            // Key bytes are packed high byte first and the key repeats: a three-byte key a, b, c
            // gives the words abca, bcab and so on. An empty key contributes zeros.
            data = (data << 8) | (length ? key[j] : 0);
            if (length && ++j >= length)
                j = 0;
        }
        m_P[i] = kBlowfishInitP[i] ^ data;
    }
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2)
    {
        // Each pass encrypts the previous result with the entries replaced so far, so the order of
        // these loops is part of the key schedule.
        EncryptBlock(l, r);
        m_P[i] = l;
        m_P[i + 1] = r;
    }
    for (int s = 0; s < 4; ++s)
    {
        for (int i = 0; i < 256; i += 2)
        {
            EncryptBlock(l, r);
            m_S[s][i] = l;
            m_S[s][i + 1] = r;
        }
    }
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i)
    {
        l ^= m_P[i];
        r ^= F(l);
        uint32_t t = l;
        l = r;
        r = t;
    }
    // Undoes the swap of the last round, which lets decryption be the same walk with the P entries
    // reversed.
    uint32_t t = l;
    l = r;
    r = t;
    r ^= m_P[16];
    l ^= m_P[17];
    left = l;
    right = r;
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; --i)
    {
        l ^= m_P[i];
        r ^= F(l);
        uint32_t t = l;
        l = r;
        r = t;
    }
    uint32_t t = l;
    l = r;
    r = t;
    r ^= m_P[1];
    l ^= m_P[0];
    left = l;
    right = r;
}

} // namespace resvault

namespace
{
uint32_t LoadLE(const uint8_t* p)
{
    // Widening before the shift keeps a high top byte from overflowing a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void StoreLE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
} // namespace

ResourceCipher::ResourceCipher(uint32_t keyWord) : m_KeyWord(keyWord)
{
    char key[16];
    // No leading zeros are written: 0xAB gives the two key bytes "ab", and 0 gives "0", so the key
    // is never empty.
    int n = std::snprintf(key, sizeof(key), "%x", keyWord);
    m_Cipher.SetKey(reinterpret_cast<const uint8_t*>(key), static_cast<uint32_t>(n));
}

uint32_t ResourceCipher::Encrypt(uint8_t* data, uint32_t length) const
{
    if (!data || length % 8 != 0)
        return 0;
    for (uint32_t i = 0; i < length; i += 8)
    {
        uint32_t l = LoadLE(data + i), r = LoadLE(data + i + 4);
        m_Cipher.EncryptBlock(l, r);
        StoreLE(data + i, l);
        StoreLE(data + i + 4, r);
    }
    return length;
}

uint32_t ResourceCipher::Decrypt(uint8_t* data, uint32_t length) const
{
    if (!data || length % 8 != 0)
        return 0;
    for (uint32_t i = 0; i < length; i += 8)
    {
        uint32_t l = LoadLE(data + i), r = LoadLE(data + i + 4);
        m_Cipher.DecryptBlock(l, r);
        StoreLE(data + i, l);
        StoreLE(data + i + 4, r);
    }
    return length;
}

uint32_t ResourceCipher::HeadBlockLength(uint32_t storedSize)
{
    if (storedSize >= 1024)
        return 1024;
    // Picks the largest power of two that fits: 700 gives 512, 100 gives 64, 7 gives 0. Every
    // result is a multiple of 8, as Encrypt and Decrypt require.
    for (uint32_t n = 512; n >= 8; n /= 2)
    {
        if (n <= storedSize)
            return n;
    }
    return 0;
}
