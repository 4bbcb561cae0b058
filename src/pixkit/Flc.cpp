// The FLI/FLC animation player: the whole file is read once, every frame's chunks are listed,
// and UpdateFrames decodes the frames that are due by the millisecond clock into the surface.
// Every read stays inside the frame data and every write inside the surface and the palettes.
#include "Internal.h"

#include "resvault/resvault.h"

#include <chrono>
#include <cstdlib>

using namespace pixkit;

namespace
{
// Used as template arguments of Put and the chunk decoders. kPalette stores the file's indexes as
// they are; the other modes store colours looked up in m_ColorCache. A 24-bit surface has no mode,
// and DecodeFrame leaves it alone.
enum Mode
{
    kPalette = 0,
    k8 = 1,
    k16 = 2,
    k32 = 3,
};

uint32_t Clock()
{
    using namespace std::chrono;
    // The steady clock is not moved by changes to the system time. Cut to 32 bits it wraps after
    // about 49.7 days, which the unsigned subtraction in UpdateFramesAt absorbs.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p)
{
    // The top byte is widened first because a byte promotes to int, where a shift by 24 could
    // reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bounded reader over one chunk's data.
struct Cursor
{
    const uint8_t* p;
    uint32_t left;
    bool Byte(uint8_t& v)
    {
        if (!left)
            return false;
        v = *p++;
        --left;
        return true;
    }
    bool Word(uint16_t& v)
    {
        if (left < 2)
            return false;
        v = U16(p);
        p += 2;
        left -= 2;
        return true;
    }
};

// Also takes frames that were only partly built: the list comes zeroed from calloc, and freeing
// null does nothing. Chunk data points into the frame's own m_Data, so it has no free of its own.
void FreeFrames(UI_FlcDecoder::stFrame* frames, uint32_t count)
{
    if (!frames)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        std::free(frames[i].m_Data);
        std::free(frames[i].m_Chunks);
    }
    std::free(frames);
}
} // namespace

UI_FlcDecoder::UI_FlcDecoder()
{
    std::memset(m_Header, 0, sizeof(m_Header));
    std::memset(m_OwnPalette, 0xFF, sizeof(m_OwnPalette));
    // Until a palette chunk has been decoded, every index maps to pixel value 0 in the 8-, 16- and
    // 32-bit modes.
    std::memset(m_ColorCache, 0, sizeof(m_ColorCache));
}

UI_FlcDecoder::~UI_FlcDecoder()
{
    Delete();
}

// Frees the frames but not the surface. Clearing the pointer and the count makes a second call
// harmless and makes UpdateFramesAt return at once.
void UI_FlcDecoder::Delete()
{
    FreeFrames(m_Frames, m_FrameCount);
    m_Frames = nullptr;
    m_FrameCount = 0;
}

tagPALETTEENTRY* UI_FlcDecoder::GetPaletteFlc()
{
    // The same choice as in ProcessFLC_COLOR256, so the caller sees the table that the palette
    // chunks fill.
    return m_Format.m_Palette ? m_Format.m_Palette : m_OwnPalette;
}

int UI_FlcDecoder::Load(const char* name, int code)
{
    IFileStream* s = VFS_OpenFile(name, VFS_OPEN_EXISTING);
    if (!s)
        return 0;
    const uint8_t* data = static_cast<const uint8_t*>(s->GetData());
    int r = data ? LoadFromMemory(data, s->GetSize(), code) : 0;
    // The stream can be closed here because LoadFromMemory copies the header and the frame data it
    // keeps.
    VFS_CloseFile(s);
    return r;
}

int UI_FlcDecoder::LoadFromMemory(const uint8_t* data, uint32_t size, int code)
{
    // A file that breaks its own counts or sizes is refused and the decoder keeps what it had.
    if (!data || size < 128)
        return 0;
    uint16_t type = U16(data + 4);
    uint32_t frames = U16(data + 6);
    uint32_t speed = U32(data + 16);
    // 64 bits wide, so adding a 32-bit frame size cannot wrap and pass the tests against size.
    uint64_t pos = U32(data + 80);
    if (pos == 0)
        pos = 128; // no first-frame offset: the frames follow the header
    // A file with zero frames gives a null list and still loads; UpdateFramesAt then has nothing
    // to do.
    stFrame* list = frames ? static_cast<stFrame*>(std::calloc(frames, sizeof(stFrame))) : nullptr;
    if (frames && !list)
        return 0;
    uint32_t loaded = 0;
    bool ok = true;
    while (loaded < frames)
    {
        if (pos + 16 > size)
        {
            ok = false;
            break;
        }
        const uint8_t* f = data + pos;
        uint32_t fsize = U32(f);
        // A size under 16 could not hold the frame header, and a size of 0 would keep the loop on
        // the same spot for ever.
        if (fsize < 16 || pos + fsize > size)
        {
            ok = false;
            break;
        }
        // Blocks of another type are stepped over without counting. A file holding fewer frames
        // than its header promises therefore runs out of data and is refused.
        if (U16(f + 4) == 0xF1FA)
        {
            stFrame& fr = list[loaded];
            fr.m_Size = fsize - 16;
            // At least one byte is requested, so a null result means failure and not an empty
            // frame.
            fr.m_Data = static_cast<uint8_t*>(std::malloc(fr.m_Size ? fr.m_Size : 1));
            uint16_t chunks = U16(f + 6);
            fr.m_Chunks = chunks ? static_cast<stChunk*>(std::calloc(chunks, sizeof(stChunk))) : nullptr;
            if (!fr.m_Data || (chunks && !fr.m_Chunks))
            {
                // Counts the half-built frame, so that FreeFrames below also releases whichever of
                // its two blocks was obtained.
                ++loaded;
                ok = false;
                break;
            }
            std::memcpy(fr.m_Data, f + 16, fr.m_Size);
            uint32_t at = 0;
            uint16_t listed = 0;
            while (listed < chunks && at + 6 <= fr.m_Size)
            {
                uint32_t csize = U32(fr.m_Data + at);
                stChunk& c = fr.m_Chunks[listed++];
                c.m_Size = csize;
                c.m_Type = U16(fr.m_Data + at + 4);
                c.m_Data = fr.m_Data + at + 6;
                uint32_t room = fr.m_Size - at - 6;
                // The size field includes its own 6-byte header. With 100 bytes of frame data and
                // a chunk at 40, room is 54: a size of 30 gives 24 data bytes, while a size of 80
                // is cut from 74 to 54 and ends the list.
                c.m_DataSize = csize < 6 ? 0 : (csize - 6 > room ? room : csize - 6);
                if (csize < 6 || csize - 6 > room)
                    break; // a chunk that overruns its frame ends the frame's list
                at += csize;
            }
            // May be lower than the count in the frame header when the list ended early.
            fr.m_ChunkCount = listed;
            ++loaded;
        }
        pos += fsize;
    }
    if (!ok)
    {
        FreeFrames(list, loaded);
        return 0;
    }
    // The surface must be possible before the old animation is given up.
    {
        UI_Surface probe;
        if (!probe.Create(code, U16(data + 8), U16(data + 10)))
        {
            FreeFrames(list, loaded);
            return 0;
        }
    }
    // From here the old animation is gone. If Create still fails, the decoder is left without
    // frames.
    Delete();
    Release();
    if (!UI_Surface::Create(code, U16(data + 8), U16(data + 10)))
    {
        FreeFrames(list, loaded);
        return 0;
    }
    std::memcpy(m_Header, data, 128);
    if (type == 0xAF11)
    {
        // For this type the speed counts ticks of 1/70 second and is turned into milliseconds: 5
        // becomes 71.4 and is stored as 71. Other types keep the header value as it is.
        float ms = static_cast<float>(speed) * 1000.0f * 0.014285714f;
        // Limited before the cast, since converting a float beyond the range of uint32_t is
        // undefined; 4294967040 is the largest float below 2^32.
        speed = ms >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(ms);
    }
    m_Frames = list;
    m_FrameCount = loaded;
    m_Delay = speed;
    m_Rate = 1.0f / static_cast<float>(m_Delay);
    return 1;
}

void UI_FlcDecoder::UpdateFrames()
{
    UpdateFramesAt(Clock());
}

// Plays by elapsed time, not by number of calls. m_Position is the place in the animation measured
// in frames, and m_FrameIndex is its whole part after an update.
void UI_FlcDecoder::UpdateFramesAt(uint32_t now)
{
    if (!m_Frames || !m_FrameCount || !m_Pixels)
        return;
    // This index marks an animation not yet started: the first call shows frame 0 and starts the
    // clock.
    if (m_FrameIndex == 0xFFFFFFFFu)
    {
        m_LastTime = now;
        m_FrameIndex = 0;
        DecodeFrame(0);
        return;
    }
    // Unsigned subtraction stays right across a clock wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // Returning early leaves m_LastTime alone, so short intervals between calls add up.
    uint32_t elapsed = now - m_LastTime;
    if (elapsed <= m_Delay)
        return;
    m_Position += static_cast<float>(elapsed) * m_Rate;
    // Written as a negated comparison so that NaN also goes to 0 before the cast to an integer
    // below.
    if (!(m_Position <= static_cast<float>(m_FrameCount)))
        m_Position = 0.0f;
    uint32_t old = m_FrameIndex;
    uint32_t now_index = static_cast<uint32_t>(m_Position);
    int64_t n = static_cast<int64_t>(now_index) - old;
    // The position has started over. With 10 frames, old index 8 and new index 0, n is -8 + 10 =
    // 2, and frames 8 and 9 are decoded.
    if (n < 0)
        n += m_FrameCount;
    m_FrameIndex = now_index;
    m_LastTime = now;
    // Frames are decoded one after another, without jumping ahead, because the LC and SS2 chunks
    // change only parts of the picture left by earlier frames.
    for (int64_t i = 0; i < n; ++i)
        DecodeFrame(static_cast<uint32_t>((old + i) % m_FrameCount));
}

void UI_FlcDecoder::DecodeFrame(uint32_t index)
{
    if (!m_Frames || !m_FrameCount || !m_Pixels)
        return;
    const stFrame& fr = m_Frames[index % m_FrameCount];
    int mode;
    // Tested before the depth, so that an 8-bit surface with a palette receives indexes and not
    // converted colours.
    if (m_Format.m_Palette)
        mode = kPalette;
    else if (m_Format.m_BitDepth == 8)
        mode = k8;
    else if (m_Format.m_BitDepth == 16)
        mode = k16;
    else if (m_Format.m_BitDepth == 32)
        mode = k32;
    else
        return;
    // Chunks run in file order, which matters: outside kPalette a pixel takes its colour from the
    // cache at the moment it is written, and a later palette chunk does not recolour it. Types
    // without a case are skipped.
    for (uint32_t i = 0; i < fr.m_ChunkCount; ++i)
    {
        const stChunk& c = fr.m_Chunks[i];
        switch (c.m_Type)
        {
        case 4:
        case 11:
            ProcessFLC_COLOR256(c.m_Data, c.m_DataSize, c.m_Type == 11);
            break;
        case 7:
            if (mode == kPalette)
                ProcessFLC_SS2_PALETTE(c.m_Data, c.m_DataSize);
            else if (mode == k8)
                ProcessFLC_SS2_8(c.m_Data, c.m_DataSize);
            else if (mode == k16)
                ProcessFLC_SS2_16(c.m_Data, c.m_DataSize);
            else
                ProcessFLC_SS2_32(c.m_Data, c.m_DataSize);
            break;
        case 12:
            if (mode == kPalette)
                ProcessFLC_LC_PALETTE(c.m_Data, c.m_DataSize);
            else if (mode == k8)
                ProcessFLC_LC_8(c.m_Data, c.m_DataSize);
            else if (mode == k16)
                ProcessFLC_LC_16(c.m_Data, c.m_DataSize);
            else
                ProcessFLC_LC_32(c.m_Data, c.m_DataSize);
            break;
        case 13:
            // Zero is index 0 with a palette, and otherwise the pixel value 0, whatever colour
            // entry 0 holds. The row padding is cleared as well.
            std::memset(m_Pixels, 0, static_cast<size_t>(m_Pitch) * m_Height);
            break;
        case 15:
            if (mode == kPalette)
                ProcessFLC_BRUN_PALETTE(c.m_Data, c.m_DataSize);
            else if (mode == k8)
                ProcessFLC_BRUN_8(c.m_Data, c.m_DataSize);
            else if (mode == k16)
                ProcessFLC_BRUN_16(c.m_Data, c.m_DataSize);
            else
                ProcessFLC_BRUN_32(c.m_Data, c.m_DataSize);
            break;
        case 16:
            if (mode == kPalette)
                CopyChunk<kPalette>(c.m_Data, c.m_DataSize);
            else if (mode == k8)
                CopyChunk<k8>(c.m_Data, c.m_DataSize);
            else if (mode == k16)
                CopyChunk<k16>(c.m_Data, c.m_DataSize);
            else
                CopyChunk<k32>(c.m_Data, c.m_DataSize);
            break;
        }
    }
}

void UI_FlcDecoder::ProcessFLC_COLOR256(const uint8_t* data, uint32_t size, int sixBit)
{
    // Null data becomes an empty cursor, so the first read fails and the chunk has no effect.
    Cursor in{data, data ? size : 0};
    uint16_t packets;
    if (!in.Word(packets))
        return;
    tagPALETTEENTRY* pal = m_Format.m_Palette ? m_Format.m_Palette : m_OwnPalette;
    const UI_PixelFormat& f = m_Format;
    uint32_t index = 0;
    for (uint32_t p = 0; p < packets; ++p)
    {
        uint8_t skip, cnt;
        if (!in.Byte(skip) || !in.Byte(cnt))
            return;
        // The index runs on from packet to packet: skip 10 with count 2 sets entries 10 and 11,
        // and a following skip of 3 starts at 15. A count byte of 0 stands for 256.
        index += skip;
        uint32_t count = cnt ? cnt : 256;
        for (uint32_t k = 0; k < count; ++k, ++index)
        {
            uint8_t rgb[3];
            if (!in.Byte(rgb[0]) || !in.Byte(rgb[1]) || !in.Byte(rgb[2]))
                return;
            if (index >= 256)
                continue; // entries past the palette are ignored
            uint32_t r = rgb[0], g = rgb[1], b = rgb[2];
            // Six-bit components are scaled by 4, so 63 becomes 252; the mask keeps larger input
            // within a byte.
            if (sixBit)
                r = (r << 2) & 0xFF, g = (g << 2) & 0xFF, b = (b << 2) & 0xFF;
            pal[index].peRed = static_cast<uint8_t>(r);
            pal[index].peGreen = static_cast<uint8_t>(g);
            pal[index].peBlue = static_cast<uint8_t>(b);
            // An entry holds the ready pixel at a fixed place for each depth: byte 0 for 8 bits,
            // bytes 2 and 3 for 16, bytes 4 to 7 for 32. Put reads the same offsets, so both must
            // change together.
            uint8_t* cache = m_ColorCache[index];
            if (f.m_BitDepth == 8)
                cache[0] = static_cast<uint8_t>((((b >> f.m_BlueLoss) & 0xFF) << f.m_BlueBase) |
                                                (((g >> f.m_GreenLoss) & 0xFF) << f.m_GreenBase) |
                                                (((r >> f.m_RedLoss) & 0xFF) << f.m_RedBase));
            uint32_t v = ((b >> f.m_BlueLoss) << f.m_BlueBase) | ((g >> f.m_GreenLoss) << f.m_GreenBase) |
                         ((r >> f.m_RedLoss) << f.m_RedBase);
            if (f.m_BitDepth == 16)
                Store16(cache + 2, v);
            else if (f.m_BitDepth == 32)
                Store32(cache + 4, v);
        }
    }
}

// The one place where the packet decoders write pixels. Its bounds test lets them follow skips and
// runs past the edges, dropping those pixels while still consuming their data.
template <int M> void UI_FlcDecoder::Put(uint32_t x, uint32_t y, uint8_t index)
{
    if (x >= m_Width || y >= m_Height)
        return;
    uint8_t* row = m_Pixels + static_cast<size_t>(y) * m_Pitch;
    switch (M)
    {
    case kPalette:
        row[x] = index;
        break;
    case k8:
        row[x] = m_ColorCache[index][0];
        break;
    case k16:
        std::memcpy(row + 2 * static_cast<size_t>(x), m_ColorCache[index] + 2, 2);
        break;
    case k32:
        std::memcpy(row + 4 * static_cast<size_t>(x), m_ColorCache[index] + 4, 4);
        break;
    }
}

template <int M> void UI_FlcDecoder::Brun(const uint8_t* data, uint32_t size)
{
    Cursor in{data, data ? size : 0};
    uint32_t width = U16(m_Header + 8), height = U16(m_Header + 10);
    for (uint32_t y = 0; y < height; ++y)
    {
        uint8_t skip;
        // This first byte of a line is read to stay in step but not used; the line ends when x
        // reaches the width.
        if (!in.Byte(skip))
            return;
        uint32_t x = 0;
        while (x < width)
        {
            uint8_t c;
            if (!in.Byte(c))
                return;
            // Negative means literal pixels and positive a run, the opposite of Lc. 0xFD is -3 and
            // copies three bytes; 5 repeats the next byte five times.
            int count = static_cast<int8_t>(c);
            if (count < 0)
            {
                for (int k = 0; k < -count; ++k, ++x)
                {
                    uint8_t v;
                    if (!in.Byte(v))
                        return;
                    Put<M>(x, y, v);
                }
            }
            else
            {
                uint8_t v;
                if (!in.Byte(v))
                    return;
                for (int k = 0; k < count; ++k, ++x)
                    Put<M>(x, y, v);
            }
        }
    }
}

template <int M> void UI_FlcDecoder::Lc(const uint8_t* data, uint32_t size)
{
    Cursor in{data, data ? size : 0};
    uint16_t first, lines;
    if (!in.Word(first) || !in.Word(lines))
        return;
    for (uint32_t i = 0; i < lines; ++i)
    {
        // Lines outside first to first + lines - 1 are not touched and keep the previous picture.
        uint32_t y = first + i;
        uint8_t packets;
        if (!in.Byte(packets))
            return;
        uint32_t x = 0;
        for (uint32_t p = 0; p < packets; ++p)
        {
            uint8_t skip, c;
            if (!in.Byte(skip) || !in.Byte(c))
                return;
            x += skip;
            // Here positive means literal and negative a run: skip 4, count 0xFE and value 9 set
            // pixels 4 and 5 to 9. A count of 0 just moves x, which allows gaps wider than 255.
            int count = static_cast<int8_t>(c);
            if (count > 0)
            {
                for (int k = 0; k < count; ++k, ++x)
                {
                    uint8_t v;
                    if (!in.Byte(v))
                        return;
                    Put<M>(x, y, v);
                }
            }
            else if (count < 0)
            {
                uint8_t v;
                if (!in.Byte(v))
                    return;
                for (int k = 0; k < -count; ++k, ++x)
                    Put<M>(x, y, v);
            }
        }
    }
}

template <int M> void UI_FlcDecoder::Ss2(const uint8_t* data, uint32_t size)
{
    Cursor in{data, data ? size : 0};
    uint16_t lines;
    if (!in.Word(lines))
        return;
    // Line skips can add up beyond 32 bits in a large chunk, so the sum is kept in 64.
    uint64_t y = 0;
    for (uint32_t i = 0; i < lines; ++i)
    {
        uint16_t op;
        bool haveLast = false;
        uint8_t last = 0;
        for (;;)
        {
            if (!in.Word(op))
                return;
            if (!(op & 0x8000))
                break;
            // Both top bits set means a line skip stored as a negative 16-bit number: 0xFFFE skips
            // 0x10000 - 0xFFFE = 2 lines. The first word without the top bit ends the loop and is
            // the packet count.
            if (op & 0x4000)
                y += 0x10000u - op;
            else
            {
                haveLast = true;
                // Held back until the packets are done. They set pixels two at a time, so an odd
                // width needs one single pixel more.
                last = static_cast<uint8_t>(op & 0xFF);
            }
        }
        // Capped rather than cut to 32 bits, which could wrap back onto a visible line; the capped
        // value fails the height test in Put.
        uint32_t yy = y > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(y);
        uint32_t x = 0;
        for (uint32_t p = 0; p < op; ++p)
        {
            uint8_t skip, c;
            if (!in.Byte(skip) || !in.Byte(c))
                return;
            x += skip;
            int count = static_cast<int8_t>(c);
            if (count > 0)
            {
                // Counts are in pairs of pixels: a count of 3 reads 6 bytes and moves x by 6.
                for (int k = 0; k < count; ++k, x += 2)
                {
                    uint8_t a, b;
                    if (!in.Byte(a) || !in.Byte(b))
                        return;
                    Put<M>(x, yy, a);
                    Put<M>(x + 1, yy, b);
                }
            }
            else if (count < 0)
            {
                uint8_t a, b;
                if (!in.Byte(a) || !in.Byte(b))
                    return;
                // A run repeats the pair, so a and b alternate along the line.
                for (int k = 0; k < -count; ++k, x += 2)
                {
                    Put<M>(x, yy, a);
                    Put<M>(x + 1, yy, b);
                }
            }
        }
        if (haveLast)
            Put<M>(x, yy, last);
        ++y;
    }
}

// Uncompressed picture, one index per pixel with no padding between rows. If the data ends early,
// the remaining pixels keep their old content.
template <int M> void UI_FlcDecoder::CopyChunk(const uint8_t* data, uint32_t size)
{
    Cursor in{data, data ? size : 0};
    uint32_t width = U16(m_Header + 8), height = U16(m_Header + 10);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t v;
            if (!in.Byte(v))
                return;
            Put<M>(x, y, v);
        }
}

// These named members bind one mode each to a shared template, so a change in Brun, Ss2 or Lc
// reaches all four surface kinds.
void UI_FlcDecoder::ProcessFLC_BRUN_8(const uint8_t* d, uint32_t n)
{
    Brun<k8>(d, n);
}
void UI_FlcDecoder::ProcessFLC_BRUN_16(const uint8_t* d, uint32_t n)
{
    Brun<k16>(d, n);
}
void UI_FlcDecoder::ProcessFLC_BRUN_32(const uint8_t* d, uint32_t n)
{
    Brun<k32>(d, n);
}
void UI_FlcDecoder::ProcessFLC_BRUN_PALETTE(const uint8_t* d, uint32_t n)
{
    Brun<kPalette>(d, n);
}
void UI_FlcDecoder::ProcessFLC_SS2_8(const uint8_t* d, uint32_t n)
{
    Ss2<k8>(d, n);
}
void UI_FlcDecoder::ProcessFLC_SS2_16(const uint8_t* d, uint32_t n)
{
    Ss2<k16>(d, n);
}
void UI_FlcDecoder::ProcessFLC_SS2_32(const uint8_t* d, uint32_t n)
{
    Ss2<k32>(d, n);
}
void UI_FlcDecoder::ProcessFLC_SS2_PALETTE(const uint8_t* d, uint32_t n)
{
    Ss2<kPalette>(d, n);
}
void UI_FlcDecoder::ProcessFLC_LC_8(const uint8_t* d, uint32_t n)
{
    Lc<k8>(d, n);
}
void UI_FlcDecoder::ProcessFLC_LC_16(const uint8_t* d, uint32_t n)
{
    Lc<k16>(d, n);
}
void UI_FlcDecoder::ProcessFLC_LC_32(const uint8_t* d, uint32_t n)
{
    Lc<k32>(d, n);
}
void UI_FlcDecoder::ProcessFLC_LC_PALETTE(const uint8_t* d, uint32_t n)
{
    Lc<kPalette>(d, n);
}
