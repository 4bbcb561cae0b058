// CRC-32 (ISO-HDLC: reflected polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF).
#include "resvault/resvault.h"

namespace
{
struct CrcTable
{
    uint32_t v[256];
    CrcTable()
    {
        // Each entry is the effect of eight single-bit steps on one byte value. For 128, seven
        // shifts bring it down to 1, and the eighth gives the polynomial itself.
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            v[i] = c;
        }
    }
};
// Filled during static initialization and only read afterwards, so the functions below need no
// lock.
const CrcTable g_CrcTable;

inline uint32_t Step(uint32_t crc, uint8_t b)
{
    return g_CrcTable.v[(crc ^ b) & 0xFF] ^ (crc >> 8);
}
} // namespace

uint32_t VFS_GetBufferCRC(const void* buffer, uint32_t length)
{
    if (!buffer)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i)
        crc = Step(crc, p[i]);
    // With length 0 the two inversions cancel to 0, the same result as for a null buffer.
    return crc ^ 0xFFFFFFFFu;
}

uint32_t VFS_GetStringCRC(const char* text)
{
    if (!text)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (const char* p = text; *p; ++p)
        crc = Step(crc, static_cast<uint8_t>(*p));
    return crc ^ 0xFFFFFFFFu;
}

uint32_t VFS_GetStringLowerCRC(const char* text)
{
    if (!text)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (const char* p = text; *p; ++p)
    {
        uint8_t c = static_cast<uint8_t>(*p);
        // Folds ASCII letters only, regardless of locale: "Ab.TXT" and "ab.txt" agree, while bytes
        // above 127 stay as they are.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<uint8_t>(c - 'A' + 'a');
        crc = Step(crc, c);
    }
    return crc ^ 0xFFFFFFFFu;
}
