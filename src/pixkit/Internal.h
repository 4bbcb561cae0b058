// Helpers shared by the pixkit sources: unaligned pixel access, the blend rules and the bounded
// surface size.
#pragma once

#include "pixkit/pixkit.h"

#include <cstring>

namespace pixkit
{

// Largest surface the library makes: each side at most 32768 pixels and the block at most 1 GiB.
constexpr uint32_t kMaxSide = 32768;
constexpr uint64_t kMaxBytes = 1ull << 30;

inline uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store16(uint8_t* p, uint32_t v)
{
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
inline void Store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
// 24-bit pixel, first byte in bits 0-7
inline uint32_t Load24(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}
inline void Store24(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
// 24-bit pixel read with the first byte as the most significant (the key test of the
// translucent, additive and colour-mix blits)
inline uint32_t Load24Reversed(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
}

inline uint32_t LoadPixel(const uint8_t* p, uint32_t bytes)
{
    switch (bytes)
    {
    case 1:
        return *p;
    case 2:
        return Load16(p);
    case 3:
        return Load24(p);
    case 4:
        return Load32(p);
    }
    return 0;
}
inline void StorePixel(uint8_t* p, uint32_t bytes, uint32_t v)
{
    switch (bytes)
    {
    case 1:
        *p = static_cast<uint8_t>(v);
        break;
    case 2:
        Store16(p, v);
        break;
    case 3:
        Store24(p, v);
        break;
    case 4:
        Store32(p, v);
        break;
    }
}

// One channel blend: d + (((s - d) x w) >> 8), the shift rounding toward minus infinity.
inline int32_t BlendValue(int32_t d, int32_t s, int32_t w)
{
    return d + (((s - d) * w) >> 8);
}

// The red, green and blue fields of a layout, for the per-pixel blend rule.
struct Fields
{
    uint32_t mask[3];
    uint32_t base[3];

    explicit Fields(const UI_PixelFormat& f)
    {
        mask[0] = f.m_RedMask;
        mask[1] = f.m_GreenMask;
        mask[2] = f.m_BlueMask;
        base[0] = f.m_RedBase;
        base[1] = f.m_GreenBase;
        base[2] = f.m_BlueBase;
    }

    // Blend of s over d with weight w per field; bits outside the fields become 0.
    uint32_t Blend(uint32_t d, uint32_t s, int32_t w) const
    {
        uint32_t r = 0;
        for (int i = 0; i < 3; ++i)
        {
            int32_t dv = static_cast<int32_t>((d & mask[i]) >> base[i]);
            int32_t sv = static_cast<int32_t>((s & mask[i]) >> base[i]);
            r |= (static_cast<uint32_t>(BlendValue(dv, sv, w)) << base[i]) & mask[i];
        }
        return r;
    }

    // Saturating per-field sum; bits outside the fields become 0.
    uint32_t Add(uint32_t d, uint32_t s) const
    {
        uint32_t r = 0;
        for (int i = 0; i < 3; ++i)
        {
            uint64_t v = static_cast<uint64_t>(d & mask[i]) + (s & mask[i]);
            r |= v > mask[i] ? mask[i] : static_cast<uint32_t>(v);
        }
        return r;
    }

    // The four-pixel lane rule: d + ((s x w) >> 8) - ((d x w) >> 8) per field, 16-bit lanes.
    uint32_t Lane(uint32_t d, uint32_t s, uint32_t w) const
    {
        uint32_t r = 0;
        for (int i = 0; i < 3; ++i)
        {
            uint32_t dv = (d & mask[i]) >> base[i];
            uint32_t sv = (s & mask[i]) >> base[i];
            uint32_t v = (dv + (((sv * w) & 0xFFFF) >> 8) - (((dv * w) & 0xFFFF) >> 8)) & 0xFFFF;
            r |= (v << base[i]) & mask[i];
        }
        return r;
    }
};

// Weights above 256 are taken as 256.
inline uint32_t ClampWeight(uint32_t w)
{
    return w > 256 ? 256 : w;
}

// Bytes of a surface block, or 0 when it is larger than the library makes.
inline uint64_t BlockBytes(uint64_t pitch, uint64_t height)
{
    if (pitch == 0 || height == 0 || height > kMaxSide || pitch > 4ull * kMaxSide + 4)
        return 0;
    uint64_t n = pitch * height;
    return n > kMaxBytes ? 0 : n;
}

} // namespace pixkit

#include <cstdio>
#include <string>

#include "resvault/AtomicFile.h"

namespace pixkit
{

// A file written beside its final name and moved over it only when every write succeeded, so a
// failed save never leaves a truncated image or font in place of the old file (the file system
// library's writer, with the little-endian puts the file formats use).
class SafeFile
{
public:
    bool Open(const char* path) { return path && *path && m_File.Open(path); }
    bool Write(const void* data, size_t n) { return m_File.Write(data, n) != 0; }
    bool Put8(uint8_t v) { return Write(&v, 1); }
    bool Put16(uint16_t v)
    {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        return Write(b, 2);
    }
    bool Put32(uint32_t v)
    {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
        return Write(b, 4);
    }
    // For encoders that write to a C file themselves; a failure there is reported with Fail.
    FILE* Handle() const { return m_File.GetFile(); }
    void Fail() { m_File.SetFailed(); }
    // Closes the file and moves it into place; false (and nothing replaced) after any failure.
    bool Commit()
    {
        if (m_File.Commit())
            return true;
        m_File.Discard();
        return false;
    }

private:
    VFS_AtomicFile m_File;
};

// Sets a surface up with a layout and a block of the given pitch (the readers pad their rows);
// false, and an empty surface, when the layout is refused or the block cannot be had.
bool MakeSurface(UI_Surface& s, uint32_t code, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                 uint32_t depth, uint32_t width, uint32_t height, uint32_t pitch);

} // namespace pixkit
