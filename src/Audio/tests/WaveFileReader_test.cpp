// The RIFF reader of the static sounds: chunk walks, format blocks by tag, sample and packet reads,
// and the result codes of broken files.
#include "Audio/WaveFileReader.h"
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Vesk
{
namespace
{

using audio::RiffWriter;
using test::AudioFiles;

// Each byte is its index times 7 in 8 bits, so the pattern repeats only after 256 bytes and a read
// from a slightly wrong offset shows.
std::vector<uint8_t> Pcm16(uint32_t bytes)
{
    std::vector<uint8_t> d(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        d[i] = uint8_t(i * 7);
    return d;
}

// The broken-file cases patch by offset and rely on the layout with a 16-byte format block: "fmt "
// header at 12, its body at 20, "data" header at 36, samples from 44. Another fmtBytes moves
// everything after the format.
std::vector<uint8_t> PlainWave(uint32_t dataBytes, uint32_t fmtBytes = 16)
{
    const std::vector<uint8_t> data = Pcm16(dataBytes);
    return RiffWriter().AddFormat(audio::MakePcmFormat(2, 44100, 16), fmtBytes).AddChunk("data", data.data(),
                                                                                         data.size())
        .Finish();
}

std::vector<uint8_t> Xma2Wave()
{
    uint8_t block[audio::kXma2WaveFormatBytes] = {};
    audio::WAVEFORMATEX f = audio::MakePcmFormat(2, 48000, 16);
    f.wFormatTag = audio::WAVE_FORMAT_XMA2;
    f.cbSize = 34;
    audio::WriteWaveFormatEx(block, f);
    // Offset 24 follows the 18 common bytes, a 16-bit stream count and a 32-bit channel mask.
    // Fields not written here stay zero from the initializer.
    audio::WriteLE32(block + 24, 96000); // SamplesEncoded
    const uint8_t data[2048] = {};
    return RiffWriter().AddChunk("fmt ", block, sizeof(block)).AddChunk("data", data, sizeof(data)).Finish();
}

// dpdsBytes need not be a multiple of 4, so a table with a cut last entry can be built. The bytes
// count up from 1, which makes the byte order of each word visible.
std::vector<uint8_t> XwmaFile(uint32_t dpdsBytes)
{
    audio::WAVEFORMATEX f = audio::MakePcmFormat(2, 44100, 16);
    f.wFormatTag = audio::WAVE_FORMAT_WMAUDIO2;
    f.nBlockAlign = 2048;
    std::vector<uint8_t> dpds(dpdsBytes);
    for (uint32_t i = 0; i < dpdsBytes; ++i)
        dpds[i] = uint8_t(i + 1);
    const std::vector<uint8_t> data(4096, 0x55);
    return RiffWriter("XWMA")
        .AddFormat(f, 18)
        .AddChunk("dpds", dpds.data(), dpds.size())
        .AddChunk("data", data.data(), data.size())
        .Finish();
}

TEST(WaveFileReader, PcmFormatIsWidenedToFortyBytes)
{
    AudioFiles files("reader_pcm");
    const std::vector<uint8_t> image = PlainWave(4000);
    test::WriteSeed("audio_wave_reader", "pcm.wav", image);
    const std::string path = files.Path(files.Write("pcm.wav", image));
    WaveFileReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), WAVE_OK);
    audio::WAVEFORMATEXTENSIBLE format;
    // Filled with a non-zero pattern so that a field GetFormat leaves untouched can't pass for a
    // zeroed one; packets starts at 99 for the same reason.
    std::memset(&format, 0xAB, sizeof(format));
    uint32_t packets = 99;
    ASSERT_EQ(reader.GetFormat(&format, nullptr, &packets), WAVE_OK);
    EXPECT_EQ(format.Format.wFormatTag, audio::WAVE_FORMAT_PCM);
    EXPECT_EQ(format.Format.nChannels, 2);
    EXPECT_EQ(format.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.Format.nBlockAlign, 4);
    // The 24 bytes after the 16 of the chunk are zero.
    EXPECT_EQ(format.Format.cbSize, 0);
    EXPECT_EQ(format.wValidBitsPerSample, 0);
    EXPECT_EQ(format.dwChannelMask, 0u);
    EXPECT_EQ(format.SubFormat.Data1, 0u);
    EXPECT_EQ(format.SubFormat.Data4[7], 0);
    EXPECT_EQ(packets, 0u);

    std::vector<uint8_t> out(1000000);
    uint32_t read = 0;
    ASSERT_EQ(reader.ReadSample(0, out.data(), uint32_t(out.size()), &read), WAVE_OK);
    EXPECT_EQ(read, 4000u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4000, Pcm16(4000).begin()));
    // Only 10 bytes are left from 3990, though 100 are asked for. The first is 3990 * 7 = 27930,
    // which is 26 in 8 bits.
    ASSERT_EQ(reader.ReadSample(3990, out.data(), 100, &read), WAVE_OK);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(out[0], uint8_t(3990 * 7));
    // Past the chunk nothing is read, not the bytes after it.
    out[0] = 0xEE;
    ASSERT_EQ(reader.ReadSample(4000, out.data(), 100, &read), WAVE_OK);
    EXPECT_EQ(read, 0u);
    // 0xFFFFFFF0 + 100 is 84 in 32 bits, so a bounds check on the wrapped sum would take this
    // offset for one inside the chunk.
    ASSERT_EQ(reader.ReadSample(0xFFFFFFF0u, out.data(), 100, &read), WAVE_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(reader.Close(), WAVE_OK);
    EXPECT_EQ(reader.Close(), -1);
}

TEST(WaveFileReader, ChunksBeforeDataAreWalked)
{
    AudioFiles files("reader_chunks");
    const uint8_t list[12] = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 0, 0, 0, 0};
    const std::vector<uint8_t> data = Pcm16(64);
    const std::vector<uint8_t> image = RiffWriter()
                                           .AddChunk("JUNK", list, 5) // odd, without a pad byte
                                           .AddFormat(audio::MakePcmFormat(1, 22050, 8), 18)
                                           .AddChunk("LIST", list, sizeof(list))
                                           .AddChunk("data", data.data(), data.size())
                                           .Finish();
    test::WriteSeed("audio_wave_reader", "list.wav", image);
    WaveFileReader reader;
    ASSERT_EQ(reader.Open(files.Path(files.Write("list.wav", image)).c_str()), WAVE_OK);
    EXPECT_EQ(reader.GetDataSize(), 64u);
    // The sum is 79. JUNK's 5-byte body starts at 20 and "fmt " follows at once at 25; rounding
    // the odd size up would look for it at 26 and miss the chunks after it.
    EXPECT_EQ(reader.GetDataOffset(), uint64_t(12 + 8 + 5 + 8 + 18 + 8 + 12 + 8));
    audio::WAVEFORMATEXTENSIBLE format{};
    ASSERT_EQ(reader.GetFormat(&format, nullptr, nullptr), WAVE_OK);
    EXPECT_EQ(format.Format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.Format.wBitsPerSample, 8);
}

TEST(WaveFileReader, XwmaAndXma2Formats)
{
    AudioFiles files("reader_compressed");
    for (uint32_t dpds : {16u, 18u})
    {
        const std::vector<uint8_t> image = XwmaFile(dpds);
        test::WriteSeed("audio_wave_reader", "xwma" + std::to_string(dpds) + ".wav", image);
        WaveFileReader reader;
        ASSERT_EQ(reader.Open(files.Path(files.Write("x.xwma", image)).c_str()), WAVE_OK);
        EXPECT_TRUE(reader.IsXwma());
        audio::WAVEFORMATEXTENSIBLE format{};
        uint32_t packets = 0;
        ASSERT_EQ(reader.GetFormat(&format, nullptr, &packets), WAVE_OK);
        EXPECT_EQ(format.Format.wFormatTag, audio::WAVE_FORMAT_WMAUDIO2);
        // Whole packets only: 18 bytes are four packets, the two bytes after them stay unread.
        EXPECT_EQ(packets, 4u);
        // The fifth word is a guard. ReadSeekTable is given no length, so the caller must provide
        // room for the packet count from GetFormat; a write past the four entries would change the
        // guard.
        uint32_t table[5] = {0, 0, 0, 0, 0xDEADBEEF};
        ASSERT_EQ(reader.ReadSeekTable(table), WAVE_OK);
        EXPECT_EQ(table[0], 0x04030201u);
        EXPECT_EQ(table[3], 0x100F0E0Du);
        EXPECT_EQ(table[4], 0xDEADBEEFu);
    }
    const std::vector<uint8_t> xma = Xma2Wave();
    test::WriteSeed("audio_wave_reader", "xma2.wav", xma);
    WaveFileReader reader;
    ASSERT_EQ(reader.Open(files.Path(files.Write("x.xma", xma)).c_str()), WAVE_OK);
    audio::WAVEFORMATEXTENSIBLE format{};
    EXPECT_EQ(reader.GetFormat(&format, nullptr, nullptr), WAVE_E_INVALIDARG); // the block needs a place
    audio::XMA2WAVEFORMATEX block{};
    // The refusal above leaves the reader usable: the same open file answers once the block is
    // given, and the common fields land in format as well.
    ASSERT_EQ(reader.GetFormat(&format, &block, nullptr), WAVE_OK);
    EXPECT_EQ(block.wfx.wFormatTag, audio::WAVE_FORMAT_XMA2);
    EXPECT_EQ(block.SamplesEncoded, 96000u);
    EXPECT_EQ(format.Format.nSamplesPerSec, 48000u);
}

// A copy of the image with a little-endian word replaced.
std::vector<uint8_t> With32(std::vector<uint8_t> image, size_t at, uint32_t value)
{
    // The image came by value, so the caller's copy stays whole for the next case and calls can be
    // nested. The four bytes from that offset must lie inside the image; nothing here checks it.
    audio::WriteLE32(image.data() + at, value);
    return image;
}
std::vector<uint8_t> With16(std::vector<uint8_t> image, size_t at, uint16_t value)
{
    audio::WriteLE16(image.data() + at, value);
    return image;
}

TEST(WaveFileReader, BrokenFilesGiveTheirResultCodes)
{
    AudioFiles files("reader_broken");
    const std::vector<uint8_t> good = PlainWave(400);
    // Offsets in the plain image: "fmt " size at 16, tag at 20, "data" id at 36, its size at 40.
    const std::vector<uint8_t> noData = RiffWriter().AddFormat(audio::MakePcmFormat(1, 8000, 8)).Finish();
    std::vector<uint8_t> truncated = good;
    // The format body runs from 20 to 35, so a cut at 30 leaves 10 of its 16 bytes.
    truncated.resize(30);
    std::vector<uint8_t> extensibleShort =
        RiffWriter().AddFormat(audio::MakePcmFormat(2, 44100, 16), 30).AddChunk("data", "abcd", 4).Finish();
    // MakePcmFormat gives the PCM tag, so the extensible tag 0xFFFE is patched in. That format
    // takes 40 bytes, 10 more than this block has.
    extensibleShort = With16(extensibleShort, 20, 0xFFFE);
    std::vector<uint8_t> xmaWrongSize = With16(good, 20, audio::WAVE_FORMAT_XMA2);
    // The format result is compared only when open is WAVE_OK; in the other rows it is a filler.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        int32_t open;
        int32_t format;
    };
    // In "fmt of 14 bytes" the next header is due at 20 + 14 = 34, so the "data" id is written
    // there; its size then comes from bytes 38 to 41, 0x01906174, more than the file holds, and
    // Open still succeeds. In "fmt of 0xFFFFFFF8", 20 + 0xFFFFFFF8 would wrap to 12, the format's
    // own header, and the walk would never end. A RIFF size of 20 ends the chunks at 28, before
    // the "data" header at 36.
    const Case cases[] = {
        {"plain", good, WAVE_OK, WAVE_OK},
        {"no data chunk", noData, WAVE_E_FAIL, WAVE_OK},
        {"form AVI ", With32(good, 8, 0x20495641), WAVE_E_NOTFOUND, WAVE_OK},
        {"not RIFF", With32(good, 0, 0x46464952 + 1), WAVE_E_FAIL, WAVE_OK},
        {"cut in the format", truncated, WAVE_E_FAIL, WAVE_OK},
        {"fmt of 12 bytes", With32(good, 16, 12), WAVE_E_FAIL, WAVE_OK},
        {"fmt of 14 bytes", With32(With32(good, 16, 14), 34, 0x61746164), WAVE_OK, WAVE_E_INVALIDDATA},
        {"tag 2", With16(good, 20, 2), WAVE_OK, WAVE_E_NOTSUPPORTED},
        {"xma2 of 16 bytes", xmaWrongSize, WAVE_OK, WAVE_E_INVALIDDATA},
        {"extensible of 30 bytes", extensibleShort, WAVE_OK, WAVE_E_INVALIDDATA},
        // A size that goes round in 32 bits ends the walk at the end of the file.
        {"chunk of 0xFFFFFFF8", With32(good, 40, 0xFFFFFFF8u), WAVE_OK, WAVE_OK},
        {"fmt of 0xFFFFFFF8", With32(good, 16, 0xFFFFFFF8u), WAVE_E_FAIL, WAVE_OK},
        {"RIFF smaller than its chunks", With32(good, 4, 20), WAVE_E_FAIL, WAVE_OK},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        test::WriteSeed("audio_wave_reader", "broken" + std::to_string(index) + ".wav", c.image);
        const std::string path = files.Path(files.Write("case" + std::to_string(index++) + ".wav", c.image));
        WaveFileReader reader;
        EXPECT_EQ(reader.Open(path.c_str()), c.open) << c.name;
        if (c.open == WAVE_OK)
        {
            audio::WAVEFORMATEXTENSIBLE format{};
            EXPECT_EQ(reader.GetFormat(&format, nullptr, nullptr), c.format) << c.name;
        }
    }
    WaveFileReader reader;
    EXPECT_EQ(reader.Open(files.Path("missing.wav").c_str()), WAVE_E_NOTFOUND);
    EXPECT_EQ(reader.Open(files.Dir().string().c_str()), WAVE_E_NOTFOUND); // a folder is no file
    // A positive code keeps its low 16 bits under 0x80070000: 13 is 0xD and gives 0x8007000D,
    // while 0x12345 loses its top digit. The negative value is already a result code and comes
    // back unchanged.
    EXPECT_EQ(WaveResultFromError(13), int32_t(0x8007000Du));
    EXPECT_EQ(WaveResultFromError(0x12345), int32_t(0x80072345u));
    EXPECT_EQ(WaveResultFromError(int32_t(0x80004005u)), int32_t(0x80004005u));
}

TEST(WaveFileReader, ChunkPositionsBeyondFourGigabytesAreKept)
{
    // A RIFF chunk that claims almost 4 GB and a first chunk that skips most of it: the next
    // header would lie past 4 GB, beyond this file, so the walk ends instead of wrapping to 0.
    AudioFiles files("reader_far");
    std::vector<uint8_t> image = RiffWriter()
                                     .AddChunk("JUNK", "", 0)
                                     .AddFormat(audio::MakePcmFormat(1, 8000, 8))
                                     .AddChunk("data", "abcd", 4)
                                     .Finish();
    image = With32(image, 4, 0xFFFFFFF0u);
    // JUNK's body starts at 20, so the next header is looked for at 20 + 0xFFFFFFE0 = 0xFFFFFFF4.
    // The file has 56 bytes, and the format and data chunks right behind JUNK are not found. The
    // RIFF size is raised too, or its own end would stop the walk first.
    image = With32(image, 16, 0xFFFFFFE0u); // JUNK's size
    WaveFileReader reader;
    EXPECT_EQ(reader.Open(files.Path(files.Write("far.wav", image)).c_str()), WAVE_E_FAIL);
}

} // namespace
} // namespace Vesk
