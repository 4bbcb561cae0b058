// TGA files: colour-mapped, true-colour and grey images, raw or run-length encoded, read through
// resvault streams; uncompressed colour-mapped or true-colour files written to disk.
#include "Internal.h"

#include "resvault/resvault.h"

#include <cstdlib>
#include <vector>

using namespace pixkit;

namespace
{
// Decodes a TGA stream into a surface and writes a surface back out as an uncompressed TGA.
// Loading parses the 18-byte header, then checks type, depth, dimensions and stream length and
// reads the colour map, and only after that replaces the surface's storage. Once the storage is
// replaced, a failed read releases the surface. Raw rows are read straight into the pixels, while
// run-length packets go through a buffered byte reader. Saving first converts layouts that TGA
// can't hold to one that it can, then writes header, palette and rows from top to bottom.
struct TgaHeader
{
    uint8_t idLength, mapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapBits;
    uint16_t width, height;
    uint8_t depth, descriptor;
};

// Takes 18 readable bytes and joins the two-byte fields low byte first, so neither struct padding
// nor the host's byte order matters: 0x40, 0x01 at 12 and 13 give a width of 320. Bytes 8 to 11
// are skipped.
TgaHeader ParseHeader(const uint8_t* b)
{
    TgaHeader h;
    h.idLength = b[0];
    h.mapType = b[1];
    h.imageType = b[2];
    h.mapFirst = static_cast<uint16_t>(b[3] | b[4] << 8);
    h.mapLength = static_cast<uint16_t>(b[5] | b[6] << 8);
    h.mapBits = b[7];
    h.width = static_cast<uint16_t>(b[12] | b[13] << 8);
    h.height = static_cast<uint16_t>(b[14] | b[15] << 8);
    h.depth = b[16];
    h.descriptor = b[17];
    return h;
}

// Reads the stream through a 16384-byte buffer; a read past the end fails.
class ByteReader
{
public:
    explicit ByteReader(IFileStream* s) : m_Stream(s) {}
    bool Get(uint8_t& v)
    {
        if (m_Pos == m_Count)
        {
            // The request is cut to what the stream still holds. With 20,000 bytes left the
            // refills are 16,384 and 3,616 bytes, and the next one finds n at 0 and fails.
            uint32_t size = m_Stream->GetSize(), at = m_Stream->Tell();
            uint32_t n = at < size ? size - at : 0;
            if (n > sizeof(m_Buffer))
                n = sizeof(m_Buffer);
            if (n == 0 || !m_Stream->Read(m_Buffer, n))
                return false;
            m_Count = n;
            m_Pos = 0;
        }
        v = m_Buffer[m_Pos++];
        return true;
    }
    // On failure the bytes already fetched stay in out, so callers must drop it.
    bool Get(uint8_t* out, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            if (!Get(out[i]))
                return false;
        return true;
    }

private:
    IFileStream* m_Stream;
    uint8_t m_Buffer[16384];
    // Equal positions mean an empty buffer, which makes the first Get refill it.
    uint32_t m_Count = 0, m_Pos = 0;
};
} // namespace

int UI_Surface::LoadTGA(IFileStream* stream)
{
    if (!stream)
        return 0;
    uint8_t raw[18];
    if (!stream->Seek(0, 0) || !stream->Read(raw, 18))
        return 0;
    TgaHeader h = ParseHeader(raw);
    bool mapped = h.imageType == 1 || h.imageType == 9;
    bool truecolor = h.imageType == 2 || h.imageType == 10;
    bool grey = h.imageType == 3 || h.imageType == 11;
    // Meaningful only together with the next test, which leaves just types 1, 2, 3, 9, 10 and 11.
    bool rle = h.imageType >= 9;
    if (!mapped && !truecolor && !grey)
        return 0;
    if (h.width == 0 || h.height == 0)
        return 0;
    // Fixing the map entries at 24 bits here is what lets the map be read below as three bytes per
    // entry.
    if (mapped && (h.depth != 8 || h.mapBits != 24 || h.mapType == 0))
        return 0;
    if (grey && h.depth != 8)
        return 0;
    if (truecolor && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
        return 0;

    // 15-bit pixels occupy two bytes, so they are handled as 16-bit ones.
    uint32_t depth = h.depth == 15 ? 16 : h.depth;
    uint32_t bpp = depth / 8;
    uint32_t mapEntryBytes = h.mapBits == 15 ? 2 : (h.mapBits + 7u) / 8;
    // A true-colour or grey file may carry a colour map as well. It isn't used, but its size still
    // moves the start of the pixels.
    uint64_t mapBytes = h.mapType ? static_cast<uint64_t>(h.mapLength) * mapEntryBytes : 0;
    uint64_t dataStart = 18ull + h.idLength + mapBytes;
    uint64_t fileSize = stream->GetSize();
    // 64 bits, because 65535 x 65535 pixels at 4 bytes each would overflow 32.
    uint64_t pixels = static_cast<uint64_t>(h.width) * h.height;
    // The pixel data must be there before the surface is given up: raw images need every byte,
    // run-length images at least one packet per 128 pixels.
    uint64_t needed = rle ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp;
    // The first comparison keeps the subtraction from wrapping. For example, 300 run-length pixels
    // of 24 bits need at least 3 packets of 4 bytes, so 12 bytes.
    if (dataStart > fileSize || fileSize - dataStart < needed)
        return 0;

    // Read the colour map before the surface is touched.
    tagPALETTEENTRY palette[256];
    if (mapped)
    {
        // Entries that the file's map doesn't cover stay zero.
        std::memset(palette, 0, sizeof(palette));
        // Entries are stored blue, green, red. A map with mapFirst 16 and mapLength 4 fills
        // palette entries 16 to 19; an empty map skips the read.
        std::vector<uint8_t> map(static_cast<size_t>(h.mapLength) * 3);
        if (!stream->Seek(static_cast<int32_t>(18 + h.idLength), 0) ||
            (!map.empty() && !stream->Read(map.data(), static_cast<uint32_t>(map.size()))))
            return 0;
        // A map longer than the palette fills nothing; entries past the palette's end are dropped.
        if (h.mapLength <= 256)
            for (uint32_t i = 0; i < h.mapLength && h.mapFirst + i < 256; ++i)
                palette[h.mapFirst + i] = {map[3 * i + 2], map[3 * i + 1], map[3 * i], 255};
    }

    // Rounds a row up to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes.
    uint32_t pitch = ((depth * h.width + 31) / 32) * 4;
    bool made;
    if (mapped || grey)
        made = MakeSurface(*this, 1, 0, 0, 0, 0, 8, h.width, h.height, pitch);
    else if (depth == 16)
        made = MakeSurface(*this, 4, 0, 0, 0, 0, 16, h.width, h.height, pitch);
    else
        made = MakeSurface(*this, 0, 0xFF0000, 0xFF00, 0xFF, depth == 32 ? 0xFF000000u : 0, depth, h.width,
                           h.height, pitch);
    if (!made)
        return 0;
    if (mapped)
        std::memcpy(m_Format.m_Palette, palette, sizeof(palette));
    else if (grey)
        m_Format.CreateGrayscalePalette();

    // From here on the old picture is gone and the new one may be half filled, so a failure
    // empties the surface.
    auto fail = [this]()
    {
        Release();
        return 0;
    };
    if (!stream->Seek(static_cast<int32_t>(dataStart), 0))
        return fail();
    // With this bit clear the first stored row is the bottom one: for height 4, row 0 lands at y =
    // 3.
    bool topDown = (h.descriptor & 0x20) != 0;
    auto rowPtr = [&](uint32_t i)
    {
        uint32_t y = topDown ? i : h.height - 1 - i;
        return m_Pixels + static_cast<size_t>(y) * m_Pitch;
    };
    // Stored rows have no padding, unlike m_Pitch, hence one read per row.
    uint32_t rowBytes = h.width * bpp;
    if (!rle)
    {
        for (uint32_t i = 0; i < h.height; ++i)
            if (!stream->Read(rowPtr(i), rowBytes))
                return fail();
    }
    else
    {
        ByteReader in(stream);
        // Kept across packets, because a packet may continue into the next row.
        uint32_t row = 0, col = 0;
        uint8_t pixel[4];
        while (row < h.height)
        {
            uint8_t head;
            if (!in.Get(head))
                return fail();
            bool run = head >= 128;
            // A head of 130 means one pixel repeated 3 times; a head of 2 means 3 separate pixels
            // follow.
            uint32_t count = run ? head - 127u : head + 1u;
            if (run && !in.Get(pixel, bpp))
                return fail();
            // pixels of a packet that runs past the last row are dropped
            for (uint32_t k = 0; k < count && row < h.height; ++k)
            {
                if (!run && !in.Get(pixel, bpp))
                    return fail();
                std::memcpy(rowPtr(row) + col * bpp, pixel, bpp);
                if (++col == h.width)
                {
                    col = 0;
                    ++row;
                }
            }
        }
    }
    m_ClipView = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    return 1;
}

int UI_Surface::LoadTGA(const char* path)
{
    IFileStream* s = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (!s)
        return 0;
    int r = LoadTGA(s);
    VFS_CloseFile(s);
    return r;
}

namespace
{
// Saves a converted copy of the surface in the given layout.
int SaveConverted(UI_Surface& s, uint32_t code, uint32_t depth, uint32_t red, uint32_t green, uint32_t blue,
                  uint32_t alpha, const char* path)
{
    // A nonzero code picks a predefined layout and ignores the masks.
    UI_Surface temp;
    int made = code ? temp.Create(static_cast<int>(code), s.m_Width, s.m_Height)
                    : temp.Create(s.m_Width, s.m_Height, depth, red, green, blue, alpha);
    if (!made)
        return 0;
    // The converter reaches the pixels through the format's owner, so it has to point at this
    // surface.
    s.m_Format.m_Owner = &s;
    PXL_CONVERTOR conv = PXL_FindConvertor(&s.m_Format, &temp.m_Format);
    if (!conv)
        return 0;
    // Takes the destination first, whereas PXL_FindConvertor takes the source first.
    conv(&temp.m_Format, &s.m_Format);
    return temp.SaveTGA(path);
}
} // namespace

int UI_Surface::SaveTGA(const char* path)
{
    if (!m_Pixels || !m_Width || !m_Height)
        return 0;
    const UI_PixelFormat& f = m_Format;
    uint32_t depth = f.m_BitDepth;
    // These masks put blue, green, red in memory on a little-endian machine, the order in which
    // TGA stores them.
    bool bgr = f.m_RedMask == 0xFF0000 && f.m_GreenMask == 0xFF00 && f.m_BlueMask == 0xFF;
    if ((depth == 24 || depth == 32) && !bgr)
        return SaveConverted(*this, 0, depth, 0xFF0000, 0xFF00, 0xFF, depth == 32 ? 0xFF000000u : 0, path);
    if (depth == 16 && f.m_FormatCode != 4)
        return SaveConverted(*this, 4, 0, 0, 0, 0, 0, path);
    // Without a palette there is no colour map to write, so the pixels go out as 5-5-5.
    if (depth == 8 && !f.m_Palette)
        return SaveConverted(*this, 4, 0, 0, 0, 0, 0, path);
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return 0;
    // The header holds each dimension in 16 bits.
    if (m_Width > 0xFFFF || m_Height > 0xFFFF)
        return 0;

    SafeFile out;
    if (!out.Open(path))
        return 0;
    bool mapped = depth == 8;
    uint8_t head[18] = {0};
    head[1] = mapped ? 1 : 0;
    head[2] = mapped ? 1 : 2;
    head[5] = 0;
    head[6] = mapped ? 1 : 0; // 256 entries
    head[7] = mapped ? 24 : 0;
    head[12] = static_cast<uint8_t>(m_Width);
    head[13] = static_cast<uint8_t>(m_Width >> 8);
    head[14] = static_cast<uint8_t>(m_Height);
    head[15] = static_cast<uint8_t>(m_Height >> 8);
    head[16] = static_cast<uint8_t>(depth);
    // Bit 0x20 marks rows stored top first, matching the row loop below and the test in LoadTGA.
    head[17] = 32;
    out.Write(head, 18);
    if (mapped)
    {
        uint8_t map[768];
        for (int i = 0; i < 256; ++i)
        {
            map[3 * i] = f.m_Palette[i].peBlue;
            map[3 * i + 1] = f.m_Palette[i].peGreen;
            map[3 * i + 2] = f.m_Palette[i].peRed;
        }
        out.Write(map, sizeof(map));
    }
    // Leaves out the padding between the row's end and m_Pitch.
    size_t rowBytes = static_cast<size_t>(m_Width) * (depth / 8);
    for (uint32_t y = 0; y < m_Height; ++y)
        out.Write(m_Pixels + static_cast<size_t>(y) * m_Pitch, rowBytes);
    return out.Commit() ? 1 : 0;
}
