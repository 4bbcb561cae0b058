// Minimal PNG writing and reading for the device's reference images: 8-bit RGBA, one IDAT
// stream. The writer filters each row the way that leaves the smallest sum of its bytes taken as
// signed (none, Sub, Up, Average or Paeth); the reader undoes any of them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace GpuTest
{

// Most significant byte first, the order PNG uses for its numbers: 0x01020304 goes out as 01 02 03
// 04. GetBE32 is the inverse and needs four readable bytes.
inline void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

inline uint32_t GetBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Appends one chunk as length, type, data and CRC. The length counts the data alone, while the CRC
// covers type and data. The type must have at least four characters.
inline void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBE32(out, uint32_t(data.size()));
    // Taken after the length has been written, so that the CRC leaves the length out.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    PutBE32(out, crc);
}

// What a filter of the type predicts for a byte from the one before it in the row (a), the one
// above (b) and the one above that (c).
inline uint8_t PngPredict(uint8_t type, uint8_t a, uint8_t b, uint8_t c)
{
    switch (type)
    {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        // The sum needs more than eight bits: 255 and 254 give 509, halved and rounded down to
        // 254.
        return uint8_t((uint32_t(a) + b) / 2);
    case 4:
    {
        // Paeth picks whichever neighbour lies nearest to a + b - c. With a = 10, b = 20, c = 15,
        // p is 15, the distances are 5, 5 and 0, and c wins. Ties go to a, then b, then c; the
        // format fixes that order, so changing it would garble decoded rows.
        const int32_t p = int32_t(a) + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
                      pc = p > c ? p - c : c - p;
        return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
    }
    default:
        return 0;
    }
}

// Writes ARGB words as an RGBA PNG.
inline bool WritePng(const std::string& path, const std::vector<uint32_t>& argb, uint32_t w, uint32_t h)
{
    const size_t stride = size_t(w) * 4;
    std::vector<uint8_t> rgba(stride * h);
    for (size_t i = 0; i < size_t(w) * h; ++i)
    {
        // The caller must supply at least w * h words.
        const uint32_t c = argb[i];
        // 0x80FF4020 is stored as FF 40 20 80, alpha last.
        rgba[4 * i] = uint8_t(c >> 16);
        rgba[4 * i + 1] = uint8_t(c >> 8);
        rgba[4 * i + 2] = uint8_t(c);
        rgba[4 * i + 3] = uint8_t(c >> 24);
    }
    std::vector<uint8_t> raw;
    // Each row takes one extra byte in front for its filter type.
    raw.reserve(size_t(h) * (stride + 1));
    std::vector<uint8_t> best(stride), trial(stride);
    for (uint32_t y = 0; y < h; ++y)
    {
        const uint8_t* row = &rgba[y * stride];
        // Predictions use the unfiltered pixels above, which the reader has restored by the time
        // it needs them.
        const uint8_t* up = y > 0 ? row - stride : nullptr;
        uint64_t bestCost = ~uint64_t(0);
        uint8_t bestType = 0;
        for (uint8_t type = 0; type <= 4; ++type)
        {
            uint64_t cost = 0;
            for (size_t i = 0; i < stride; ++i)
            {
                // The difference wraps modulo 256, and the reader's addition wraps it back: 5
                // predicted as 10 is stored as 251 and costs 256 - 251 = 5.
                trial[i] = uint8_t(row[i] - PngPredict(type, i >= 4 ? row[i - 4] : 0, up ? up[i] : 0,
                                                       i >= 4 && up ? up[i - 4] : 0));
                cost += trial[i] < 128 ? trial[i] : 256 - trial[i];
            }
            // Type 0 is always accepted first, and a tie keeps the lower type.
            if (cost < bestCost)
            {
                bestCost = cost;
                bestType = type;
                // The swap saves a copy; what lands in trial is overwritten by the next pass.
                best.swap(trial);
            }
        }
        raw.push_back(bestType);
        raw.insert(raw.end(), best.begin(), best.end());
    }
    // zlen goes into compress2 as the buffer's capacity and comes back as the size used, hence the
    // resize.
    uLongf zlen = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    z.resize(zlen);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutBE32(ihdr, w);
    PutBE32(ihdr, h);
    // Bit depth 8 and colour type 6 (RGBA), then default compression and filter methods and no
    // interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write; it can itself fail
    // when flushing.
    return std::fclose(f) == 0 && ok;
}

inline bool ReadPng(const std::string& path, std::vector<uint32_t>& argb, uint32_t& w, uint32_t& h)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    if (data.size() < 8 || std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
        return false;
    // PNG lets one zlib stream span several IDAT chunks, so their bodies are joined in file order
    // before inflating.
    std::vector<uint8_t> idat;
    size_t pos = 8;
    // Zero marks a header not yet seen, which the size check after the loop rejects. The outputs
    // may already be changed when the function returns false.
    w = h = 0;
    while (pos + 12 <= data.size())
    {
        uint32_t len = GetBE32(&data[pos]);
        // The loop condition keeps this subtraction from going below zero; 12 is the length, type
        // and CRC together.
        if (len > data.size() - pos - 12)
            return false;
        const uint8_t* type = &data[pos + 4];
        const uint8_t* body = &data[pos + 8];
        if (std::memcmp(type, "IHDR", 4) == 0 && len >= 13)
        {
            w = GetBE32(body);
            h = GetBE32(body + 4);
            if (body[8] != 8 || body[9] != 6)
                return false;
        }
        else if (std::memcmp(type, "IDAT", 4) == 0)
            idat.insert(idat.end(), body, body + len);
        pos += 12 + len;
    }
    // The upper limit also keeps w * 4 + 1 below within 32 bits.
    if (w == 0 || h == 0 || w > 8192 || h > 8192)
        return false;
    std::vector<uint8_t> raw(size_t(h) * (w * 4 + 1));
    uLongf rawLen = uLongf(raw.size());
    // A stream that inflates to fewer bytes than the header implies still gives Z_OK, so the
    // length is compared too.
    if (uncompress(raw.data(), &rawLen, idat.data(), uLong(idat.size())) != Z_OK || rawLen != raw.size())
        return false;
    argb.resize(size_t(w) * h);
    const size_t stride = size_t(w) * 4;
    for (uint32_t y = 0; y < h; ++y)
    {
        uint8_t* row = &raw[size_t(y) * (stride + 1)];
        const uint8_t type = row[0];
        if (type > 4)
            return false;
        uint8_t* bytes = row + 1;
        // Steps back over this row's filter byte as well, landing on the first pixel byte of the
        // row above.
        const uint8_t* up = y > 0 ? bytes - (stride + 1) : nullptr;
        // Undone in place from left to right, because each prediction needs the already restored
        // bytes to the left and above.
        for (size_t i = 0; i < stride; ++i)
            bytes[i] = uint8_t(bytes[i] + PngPredict(type, i >= 4 ? bytes[i - 4] : 0, up ? up[i] : 0,
                                                     i >= 4 && up ? up[i - 4] : 0));
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint8_t* p = bytes + 4 * x;
            argb[size_t(y) * w + x] =
                (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    }
    return true;
}

} // namespace GpuTest
