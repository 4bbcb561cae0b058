// The FLI/FLC player on files built here with every chunk kind, played frame by frame.
#include "TestUtil.h"

#include "resvault/resvault.h"

#include <gtest/gtest.h>

using namespace pixtest;

namespace
{
// The using declarations make these members public here, so a test can load from memory, pick a
// frame and pass the time itself instead of depending on files and the real clock.
struct TestFlc : UI_FlcDecoder
{
    using UI_FlcDecoder::DecodeFrame;
    using UI_FlcDecoder::LoadFromMemory;
    using UI_FlcDecoder::UpdateFramesAt;
};

void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
// Low half first, and each half low byte first: 0x00010002 is written as 02 00 01 00.
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// The size field counts its own six header bytes, so a chunk without data has size 6.
std::vector<uint8_t> Chunk(uint16_t type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> c;
    Put32(c, static_cast<uint32_t>(6 + data.size()));
    Put16(c, type);
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

// The size includes the 16-byte frame header, of which the resize zeroes the last 8 bytes. A type
// other than 0xF1FA makes a block that the player has to pass over.
std::vector<uint8_t> Frame(const std::vector<std::vector<uint8_t>>& chunks, uint16_t type = 0xF1FA)
{
    std::vector<uint8_t> body;
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> f;
    Put32(f, static_cast<uint32_t>(16 + body.size()));
    Put16(f, type);
    Put16(f, static_cast<uint16_t>(chunks.size()));
    f.resize(16, 0);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// The frame count is a separate argument and not frameList.size(), because blocks of other types
// are not counted: Animation passes 5 with six blocks.
std::vector<uint8_t> File(uint16_t type, uint16_t frames, uint16_t w, uint16_t h, uint32_t speed,
                          const std::vector<std::vector<uint8_t>>& frameList)
{
    std::vector<uint8_t> f(128, 0);
    auto at16 = [&](size_t o, uint32_t v)
    {
        f[o] = static_cast<uint8_t>(v);
        f[o + 1] = static_cast<uint8_t>(v >> 8);
    };
    at16(4, type);
    at16(6, frames);
    at16(8, w);
    at16(10, h);
    at16(12, 8);
    at16(16, speed & 0xFFFF);
    at16(18, speed >> 16);
    at16(80, 128);
    for (const auto& fr : frameList)
        f.insert(f.end(), fr.begin(), fr.end());
    // Written last, since the total size is known only once the frames have been appended.
    at16(0, static_cast<uint32_t>(f.size()) & 0xFFFF);
    at16(2, static_cast<uint32_t>(f.size()) >> 16);
    return f;
}

// The 8 x 4 animation: palette + byte run, line delta, (a skipped frame), word delta,
// 64-level palette + black, copy.
std::vector<uint8_t> Animation()
{
    std::vector<uint8_t> pal = {1, 0, 0, 0}; // one packet: skip 0, count 256
    for (int i = 0; i < 256; ++i)
        pal.insert(pal.end(),
                   {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    std::vector<uint8_t> brun;
    // Each row has two packets: 0xFD is -3, three literal bytes, and 5 repeats the next byte five
    // times, which gives 3 + 5 = 8 pixels. Row 0 becomes 0, 1, 2 and five times 50.
    for (uint8_t y = 0; y < 4; ++y)
        brun.insert(brun.end(), {2, 0xFD, y, static_cast<uint8_t>(y + 1), static_cast<uint8_t>(y + 2), 5,
                                 static_cast<uint8_t>(50 + y)});
    // Start at row 1 and cover two rows. Row 1 has two packets: skip 1 and copy 100, 101; then
    // skip 2 and, for 0xFE = -2, write 102 twice. Row 2 has no packets and stays as it was.
    std::vector<uint8_t> lc = {1, 0, 2, 0, 2, 1, 2, 100, 101, 2, 0xFE, 102, 0};
    std::vector<uint8_t> ss2;
    // Two rows are coded. 0xFFFE skips two rows, 0x8077 carries the single byte 0x77, and the
    // packet skips 2 pixels and copies the pair 120, 121. In the next row 0xFE repeats the pair
    // 130, 131 twice.
    Put16(ss2, 2);
    Put16(ss2, 0xFFFE);
    Put16(ss2, 0x8077);
    Put16(ss2, 1);
    ss2.insert(ss2.end(), {2, 1, 120, 121});
    Put16(ss2, 1);
    ss2.insert(ss2.end(), {0, 0xFE, 130, 131});
    // One packet: skip 5 entries, then set one to 63, 0, 32. These are 6-bit levels, multiplied by
    // 4 on loading, so entry 5 becomes 252, 0, 128.
    std::vector<uint8_t> c64 = {1, 0, 5, 1, 63, 0, 32};
    std::vector<uint8_t> copy;
    for (int i = 0; i < 32; ++i)
        copy.push_back(static_cast<uint8_t>(i * 7));
    // The third block has another frame type and the fourth ends with a chunk of kind 27; neither
    // may change the picture.
    return File(0xAF12, 5, 8, 4, 40,
                {Frame({Chunk(4, pal), Chunk(15, brun)}), Frame({Chunk(12, lc)}),
                 Frame({Chunk(99, {1, 2})}, 0xF100), Frame({Chunk(7, ss2), Chunk(27, {9})}),
                 Frame({Chunk(11, c64), Chunk(13, {})}), Frame({Chunk(16, copy)})});
}

using Picture = std::vector<std::vector<uint8_t>>;

// The index picture after each frame.
std::vector<Picture> ExpectedFrames()
{
    // p is carried from frame to frame, since the delta chunks change only some pixels; each
    // push_back stores a copy of the current state.
    Picture p(4, std::vector<uint8_t>(8));
    std::vector<Picture> out;
    for (int y = 0; y < 4; ++y)
        p[y] = {static_cast<uint8_t>(y),      static_cast<uint8_t>(y + 1),  static_cast<uint8_t>(y + 2),
                static_cast<uint8_t>(50 + y), static_cast<uint8_t>(50 + y), static_cast<uint8_t>(50 + y),
                static_cast<uint8_t>(50 + y), static_cast<uint8_t>(50 + y)};
    out.push_back(p);
    p[1] = {1, 100, 101, 51, 51, 102, 102, 51};
    out.push_back(p);
    p[2] = {2, 3, 120, 121, 0x77, 52, 52, 52};
    p[3] = {130, 131, 130, 131, 53, 53, 53, 53};
    out.push_back(p);
    for (auto& row : p)
        std::fill(row.begin(), row.end(), 0);
    out.push_back(p);
    for (int i = 0; i < 32; ++i)
        p[i / 8][i % 8] = static_cast<uint8_t>(i * 7);
    out.push_back(p);
    return out;
}

// Drops the low bits without rounding: pure red, 255, gives 31 << 11 = 0xF800.
uint32_t Rgb565(const tagPALETTEENTRY& e)
{
    return (e.peRed >> 3) << 11 | (e.peGreen >> 2) << 5 | (e.peBlue >> 3);
}
} // namespace

TEST(Flc, PalettisedFramesOneByOne)
{
    std::vector<uint8_t> file = Animation();
    WriteSeed("pixkit_flc", "anim.flc", file);
    TestFlc flc;
    ASSERT_EQ(flc.LoadFromMemory(file.data(), static_cast<uint32_t>(file.size()), 1), 1);
    EXPECT_EQ(flc.m_FrameCount, 5u); // the 0xF100 frame is not counted
    EXPECT_EQ(flc.m_Delay, 40u);
    std::vector<Picture> want = ExpectedFrames();
    // The order matters: frames 1 and 2 are deltas and give the expected picture only on top of
    // the frame before.
    for (uint32_t f = 0; f < 5; ++f)
    {
        flc.DecodeFrame(f);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                ASSERT_EQ(flc.GetPixel(x, y), want[f][y][x]) << "frame " << f << " at " << x << "," << y;
        if (f == 0)
        {
            EXPECT_EQ(flc.GetPaletteFlc()[200].peGreen, 55);
        }
    }
    // On an 8-bit surface the player works on the surface's own palette. On 16 bits, tested below,
    // it uses m_OwnPalette.
    EXPECT_EQ(flc.GetPaletteFlc(), flc.GetPalette());
    EXPECT_EQ(flc.GetPalette()[5].peRed, 252);
    EXPECT_EQ(flc.GetPalette()[5].peBlue, 128);
    flc.Delete();
    // Deleting twice must do no harm.
    flc.Delete();
    EXPECT_EQ(flc.m_FrameCount, 0u);
    flc.UpdateFramesAt(5); // no frames: nothing
}

TEST(Flc, ColourCacheOnSixteenBits)
{
    std::vector<uint8_t> file = Animation();
    TestFlc flc;
    ASSERT_EQ(flc.LoadFromMemory(file.data(), static_cast<uint32_t>(file.size()), 2), 1);
    std::vector<Picture> want = ExpectedFrames();
    flc.DecodeFrame(0);
    EXPECT_EQ(flc.GetPaletteFlc(), flc.m_OwnPalette);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(flc.GetPixel(x, y), Rgb565(flc.m_OwnPalette[want[0][y][x]]));
    // Jumping over frames 1 and 2 is fine here: frame 3 blackens the picture and frame 4 replaces
    // all of it.
    flc.DecodeFrame(3);
    EXPECT_EQ(flc.m_OwnPalette[5].peRed, 252);
    flc.DecodeFrame(4);
    // Pixel 1 of the copy frame is 1 x 7 = index 7, whose colour 7, 248, 3 becomes 0x07C0.
    EXPECT_EQ(flc.GetPixel(1, 0), Rgb565(flc.m_OwnPalette[7]));

    TestFlc deep; // 24 bits: nothing is decoded
    ASSERT_EQ(deep.LoadFromMemory(file.data(), static_cast<uint32_t>(file.size()), 8), 1);
    deep.Clear(0x123456);
    deep.UpdateFramesAt(0);
    EXPECT_EQ(deep.GetPixel(0, 0), 0x123456u);
}

TEST(Flc, Timing)
{
    // ten frames, frame i marks column i of row 0
    std::vector<std::vector<uint8_t>> frames;
    // Each frame sets a single pixel: row 0, skip i, one literal i + 1. The columns that are not 0
    // therefore tell exactly which frames were decoded.
    for (uint8_t i = 0; i < 10; ++i)
        frames.push_back(Frame({Chunk(12, {0, 0, 1, 0, 1, i, 1, static_cast<uint8_t>(i + 1)})}));
    std::vector<uint8_t> file = File(0xAF12, 10, 10, 1, 40, frames);
    WriteSeed("pixkit_flc", "ten.flc", file);
    TestFlc flc;
    ASSERT_EQ(flc.LoadFromMemory(file.data(), static_cast<uint32_t>(file.size()), 1), 1);
    // No frame fills the whole row, so it has to start at 0 for the checks of untouched columns.
    flc.Clear(0);
    flc.UpdateFramesAt(1000);
    EXPECT_EQ(flc.GetPixel(0, 0), 1u); // the first call decodes frame 0 at once
    flc.UpdateFramesAt(1030);
    EXPECT_EQ(flc.GetPixel(1, 0), 0u); // within the delay
    // 85 ms after the last accepted time, 1000, is 85 / 40 = 2.125 frames, so the position goes
    // from 3 to 5.125. Frames 3 and 4 are decoded and frame 5 is not. The call at 1030 did not
    // move the reference time.
    flc.m_Position = 3.0f;
    flc.m_FrameIndex = 3;
    flc.UpdateFramesAt(1085);
    EXPECT_FLOAT_EQ(flc.m_Position, 5.125f);
    EXPECT_EQ(flc.m_FrameIndex, 5u);
    EXPECT_EQ(flc.GetPixel(3, 0), 4u);
    EXPECT_EQ(flc.GetPixel(4, 0), 5u);
    EXPECT_EQ(flc.GetPixel(5, 0), 0u);
    flc.m_Position = 9.0f;
    flc.m_FrameIndex = 9;
    // Another 85 ms would lead to 11.125, past the ten frames.
    flc.UpdateFramesAt(1170); // passes the end: back to 0, frame 9 decoded
    EXPECT_EQ(flc.m_FrameIndex, 0u);
    EXPECT_EQ(flc.GetPixel(9, 0), 10u);

    // FLI: the delay is in 1/70 s; speed 0: after the first frame nothing more
    std::vector<uint8_t> fli = File(0xAF11, 10, 10, 1, 5, frames);
    TestFlc f2;
    ASSERT_EQ(f2.LoadFromMemory(fli.data(), static_cast<uint32_t>(fli.size()), 1), 1);
    // 5 / 70 s is 71.4 ms, cut to 71.
    EXPECT_EQ(f2.m_Delay, 71u);
    std::vector<uint8_t> zero = File(0xAF12, 10, 10, 1, 0, frames);
    TestFlc f3;
    ASSERT_EQ(f3.LoadFromMemory(zero.data(), static_cast<uint32_t>(zero.size()), 1), 1);
    f3.Clear(0);
    f3.UpdateFramesAt(0);
    f3.UpdateFramesAt(500);
    f3.UpdateFramesAt(900);
    EXPECT_EQ(f3.GetPixel(0, 0), 1u);
    EXPECT_EQ(f3.GetPixel(1, 0), 0u);
    // A file with a valid size but no frames loads, unlike the one with width 0 in the next test.
    std::vector<uint8_t> none = File(0xAF12, 0, 4, 4, 40, {});
    ASSERT_EQ(f3.LoadFromMemory(none.data(), static_cast<uint32_t>(none.size()), 1), 1);
    EXPECT_EQ(f3.m_FrameCount, 0u);
}

TEST(Flc, BrokenFilesAndLoadThroughTheFileSystem)
{
    std::vector<uint8_t> file = Animation();
    TestFlc flc;
    ASSERT_EQ(flc.LoadFromMemory(file.data(), static_cast<uint32_t>(file.size()), 1), 1);
    // truncated anywhere: refused, the old animation stays
    for (size_t cut = 0; cut < file.size(); cut += 7)
        EXPECT_EQ(flc.LoadFromMemory(file.data(), static_cast<uint32_t>(cut), 1), 0) << cut;
    EXPECT_EQ(flc.m_FrameCount, 5u);
    // a surface that cannot be made fails the load, and the old animation stays
    EXPECT_EQ(flc.LoadFromMemory(file.data(), static_cast<uint32_t>(file.size()), 3), 0);
    std::vector<uint8_t> flat = File(0xAF12, 0, 0, 4, 40, {});
    EXPECT_EQ(flc.LoadFromMemory(flat.data(), static_cast<uint32_t>(flat.size()), 1), 0);
    EXPECT_EQ(flc.m_FrameCount, 5u);
    EXPECT_EQ(flc.m_Width, 8u);
    // palette packets past 256 entries, counts and skips beyond the picture: no write outside
    std::vector<uint8_t> pal = {2, 0, 250, 20};
    // The first packet covers entries 250 to 269, so 14 of its 20 colours lie past the palette's
    // end.
    for (int i = 0; i < 20 * 3; ++i)
        pal.push_back(static_cast<uint8_t>(i));
    // The second packet skips 255 more, asks for 256 entries (count 0) and has no colour data.
    pal.insert(pal.end(), {255, 0});
    // The first row is 0xFFFF, far below a picture two rows high.
    std::vector<uint8_t> lc = {0xFF, 0xFF, 3, 0, 1, 250, 0x7F, 1};
    std::vector<uint8_t> big =
        File(0xAF12, 2, 4, 2, 40,
             {Frame({Chunk(4, pal), Chunk(12, lc), Chunk(15, {1, 0x7F, 3})}),
              Frame({Chunk(7, {5, 0, 0x80, 0x40, 9, 0, 0xFF, 0x7F, 1}), Chunk(16, {1, 2})})});
    WriteSeed("pixkit_flc", "edges.flc", big);
    // No pixel is compared; passing means that both decodes return for each surface format.
    for (int code : {1, 2, 32})
    {
        TestFlc t;
        ASSERT_EQ(t.LoadFromMemory(big.data(), static_cast<uint32_t>(big.size()), code), 1);
        t.DecodeFrame(0);
        t.DecodeFrame(1);
    }
    // a chunk whose size runs past its frame ends the frame's chunk list
    std::vector<uint8_t> over = Animation();
    // Offset 128 + 16 is the size field of the first chunk, after the file and frame headers. The
    // frame's own size is unchanged, so the load succeeds and DecodeFrame has to notice the 65535.
    over[128 + 16] = 0xFF;
    over[128 + 17] = 0xFF;
    TestFlc t;
    ASSERT_EQ(t.LoadFromMemory(over.data(), static_cast<uint32_t>(over.size()), 1), 1);
    t.DecodeFrame(0);

    if (!VFS_IsInit())
        VFS_Init();
    std::filesystem::path dir = ScratchDir("flc");
    WriteFile(dir / "a.flc", file);
    UI_FlcDecoder d;
    ASSERT_EQ(d.Load((dir / "a.flc").string().c_str(), 1), 1);
    // This goes by the real clock, but the first call decodes frame 0 at once, so the result does
    // not depend on timing: row 3 ends in 50 + 3 = 53.
    d.UpdateFrames();
    EXPECT_EQ(d.GetPixel(7, 3), 53u);
    EXPECT_EQ(d.Load((dir / "missing.flc").string().c_str(), 1), 0);
    EXPECT_EQ(d.m_FrameCount, 5u);
}
