// The stream decoders: choice by extension, the WAVE decoder's checks, seeks and reads, and the
// Ogg decoder against the library's own decoding (vorbis-tools where installed).
#include "Audio/StreamDecoder.h"
#include "AudioTestSupport.h"
#include "SoundWriters.h"
#include "support/FatalTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Vesk
{
namespace
{

using audio::RiffWriter;
using test::AudioFiles;
using test::Garbage;

// The tests build sound files in memory, write them out through an AudioFiles object and check
// what a decoder reports and reads back. WAVE images come from RiffWriter, so a test knows each
// byte and can spoil a chosen field; Ogg data comes from an encoder and is judged against the
// source tone or another decoder's output. A decoder must be opened before use: after Close, reads
// and resets fail until the next Open. Reads advance a position that TimeSeek and Reset move, so
// the order of calls within a test matters.
TEST(StreamDecoder, ChosenByTheExtension)
{
    struct Case
    {
        const char* name;
        bool ogg;
    };
    // What counts is the text after the last dot, whatever its case: "a.b.ogg" is Ogg, "x.ogg.wav"
    // is not. A bare "ogg" has no dot and so no extension, while ".Ogg" has one with nothing
    // before it. Names without the Ogg extension still get a decoder, just not an OggDecoder.
    for (const Case c : {Case{"music\\theme.OGG", true}, Case{"a.b.ogg", true}, Case{"noextension", false},
                         Case{"step.wav", false}, Case{"ogg", false}, Case{"x.ogg.wav", false}, Case{".Ogg", true}})
    {
        std::unique_ptr<StreamDecoder> d(StreamDecoder::GetDecoder(c.name));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dynamic_cast<OggDecoder*>(d.get()) != nullptr, c.ogg) << c.name;
    }
}

// Fills a buffer with a pattern that shows where a read began: byte 0 is 1, byte 40 is 121. As 3
// is odd, the values repeat only after 256 bytes, so a read from the wrong nearby offset gives
// different bytes.
std::vector<uint8_t> Data(uint32_t bytes)
{
    std::vector<uint8_t> d(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        d[i] = uint8_t(i * 3 + 1);
    return d;
}

TEST(WavDecoder, TakesPcmAndSkipsChunksBeforeData)
{
    AudioFiles files("wavdecoder_open");
    const std::vector<uint8_t> data = Data(400);
    const uint8_t list[10] = {'I', 'N', 'F', 'O', 'a', 'b', 'c', 'd', 'e', 'f'};
    const std::vector<uint8_t> withList = RiffWriter()
                                              .AddFormat(audio::MakePcmFormat(2, 44100, 16))
                                              .AddChunk("LIST", list, sizeof(list))
                                              .AddChunk("data", data.data(), data.size())
                                              .Finish();
    // An 18-byte format chunk has the cbSize field that the 16-byte one lacks; both are accepted.
    const std::vector<uint8_t> with18 = RiffWriter()
                                            .AddFormat(audio::MakePcmFormat(1, 11025, 8), 18)
                                            .AddChunk("data", data.data(), data.size())
                                            .Finish();
    test::WriteSeed("audio_wav_decoder", "list.wav", withList);
    test::WriteSeed("audio_wav_decoder", "fmt18.wav", with18);
    WavDecoder d;
    ASSERT_TRUE(d.Open(files.Write("list.wav", withList).c_str()));
    // The offset is that of the first sample byte, 62 here: the 12-byte RIFF header, the format's
    // 8-byte chunk header and 16 bytes, the LIST header and its 10 bytes, then the data chunk's
    // own header.
    EXPECT_EQ(d.GetDataOffset(), 12u + 8 + 16 + 8 + 10 + 8);
    EXPECT_EQ(d.GetSize(), 400u);
    EXPECT_EQ(d.GetFormat().nBlockAlign, 4);
    uint8_t out[500];
    int32_t read = 0;
    // Asking for more than is left is no failure: the read is cut to the 400 bytes there are, and
    // the count tells the caller.
    ASSERT_TRUE(d.Read(out, 500, &read));
    EXPECT_EQ(read, 400);
    EXPECT_EQ(std::memcmp(out, data.data(), 400), 0);
    // Past the end: nothing, and no failure.
    ASSERT_TRUE(d.Read(out, 100, &read));
    EXPECT_EQ(read, 0);
    ASSERT_TRUE(d.Read(out, -5, &read));
    EXPECT_EQ(read, 0);
    // Seeks: the end of the data is a position, one sample further is not.
    EXPECT_TRUE(d.TimeSeek(100.5f / 44100.0f));
    // The 400 bytes hold 100 sample frames of 4 bytes. Time 100.5 / 44100 falls in frame 100, byte
    // 400, which is the end; 101.5 gives byte 404, past it. The added half keeps float rounding
    // from dropping a time into the frame before.
    EXPECT_FALSE(d.TimeSeek(101.5f / 44100.0f));
    // Frame 10 of 4 bytes starts at byte 40 of the data, which is where the next read is compared.
    EXPECT_TRUE(d.TimeSeek(10.5f / 44100.0f));
    ASSERT_TRUE(d.Read(out, 4, &read));
    EXPECT_EQ(std::memcmp(out, data.data() + 40, 4), 0);
    // Reset goes back to the first sample byte, not to the start of the file, so the headers are
    // not read as sound.
    ASSERT_TRUE(d.Reset());
    ASSERT_TRUE(d.Read(out, 4, &read));
    EXPECT_EQ(std::memcmp(out, data.data(), 4), 0);
    // A decoder with a file open takes the next one after closing it.
    ASSERT_TRUE(d.Open(files.Write("fmt18.wav", with18).c_str()));
    EXPECT_EQ(d.GetFormat().wBitsPerSample, 8);
    EXPECT_EQ(d.GetFormat().cbSize, 0);
    d.Close();
    EXPECT_FALSE(d.Read(out, 4, &read));
    EXPECT_FALSE(d.Reset());
}

// Builds a WAVE image with 64 data bytes whose format can be wrong in a chosen way. The tag and
// the block align are altered after MakePcmFormat has filled the structure, so the other fields
// stay as computed. With a 16-byte format the data header is at offset 36, its size field at 40
// and the samples at 44, for 108 bytes in all; the edits by offset in the next test rely on this.
std::vector<uint8_t> WaveWith(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t fmtBytes,
                              int16_t blockAlignChange = 0, uint32_t rate = 44100)
{
    audio::WAVEFORMATEX f = audio::MakePcmFormat(channels, rate, bits);
    f.wFormatTag = tag;
    f.nBlockAlign = uint16_t(f.nBlockAlign + blockAlignChange);
    const std::vector<uint8_t> data = Data(64);
    return RiffWriter().AddFormat(f, fmtBytes).AddChunk("data", data.data(), data.size()).Finish();
}

// Each file that opens but cannot be streamed is refused with the reason in one warning; a
// missing file is refused without one.
TEST(WavDecoder, RefusesWhatItCannotStreamWithAWarning)
{
    AudioFiles files("wavdecoder_refused");
    std::vector<uint8_t> noWave = WaveWith(1, 2, 16, 16);
    // Bytes 8 to 11 hold the form name, after "RIFF" and the size.
    noWave[8] = 'X';
    std::vector<uint8_t> truncated = WaveWith(1, 2, 16, 16);
    truncated.resize(44 - 8); // ends where the "data" header would start
    std::vector<uint8_t> bigData = WaveWith(1, 2, 16, 16);
    // The size is still positive as a signed 32-bit number, but adding the data offset of 44 gives
    // 2147483676, above the signed maximum of 2147483647. A bounds check that adds the two in 32
    // signed bits would overflow here.
    audio::WriteLE32(bigData.data() + 40, 0x7FFFFFF0u);
    std::vector<uint8_t> oneByteShort = WaveWith(1, 2, 16, 16);
    oneByteShort.pop_back();
    const std::vector<uint8_t> header = RiffWriter().Finish(); // "RIFF", size, "WAVE"
    // Joins a valid beginning and a tail, then rewrites the RIFF size to the new length less 8.
    // The size field therefore agrees with the file, and the refusal has to come from the chunk in
    // the tail.
    auto after = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
    {
        head.insert(head.end(), tail.begin(), tail.end());
        audio::WriteLE32(head.data() + 4, uint32_t(head.size() - 8));
        return head;
    };
    // This beginning is 12 + 8 + 16 = 36 bytes long, hence the offset 36 in the expected messages.
    const std::vector<uint8_t> withFormat =
        RiffWriter().AddFormat(audio::MakePcmFormat(1, 22050, 16)).Finish();
    const std::vector<uint8_t> data = Data(64);
    std::vector<uint8_t> listPastTheEnd = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
    audio::WriteLE32(listPastTheEnd.data() + 4, 1000);
    // The chunk declares 1000 bytes but only 10 follow its header.
    listPastTheEnd.resize(8 + 10, 'x');
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        const char* reason;
    };
    // Some images break several rules, and the expected reason then fixes the order of the checks.
    // The 40-byte format also has a tag other than PCM, yet its size is reported; ten bytes of 'R'
    // do not begin with "RIFF" either, yet their length is. The size 2032171937 is read from the
    // bytes Garbage makes for seed 3, so a change to that generator changes the message.
    const Case cases[] = {
        {"format of 20 bytes", WaveWith(1, 2, 16, 20), "a format chunk of 20 bytes (16 to 18 are read)"},
        {"extensible format of 40 bytes", WaveWith(0xFFFE, 2, 16, 40),
         "a format chunk of 40 bytes (16 to 18 are read)"},
        {"format of 8 bytes", WaveWith(1, 2, 16, 8), "a format chunk of 8 bytes (16 to 18 are read)"},
        {"tag 2", WaveWith(2, 2, 16, 16), "format tag 2 is not PCM"},
        {"6 channels", WaveWith(1, 6, 16, 16), "6 channels (1 or 2 are played)"},
        {"0 channels", WaveWith(1, 0, 16, 16), "0 channels (1 or 2 are played)"},
        {"24 bits", WaveWith(1, 2, 24, 16), "24 bits per sample (8 or 16 are played)"},
        {"4 bits", WaveWith(1, 1, 4, 16, 1), "4 bits per sample (8 or 16 are played)"},
        {"block align off by one", WaveWith(1, 2, 16, 16, 1), "block align 5 for 2 channels of 16 bits"},
        {"block align 0", WaveWith(1, 2, 16, 16, -4), "block align 0 for 2 channels of 16 bits"},
        {"rate 0", WaveWith(1, 2, 16, 16, 0, 0), "a sample rate of 0"},
        {"not WAVE", noWave, "its RIFF form is not \"WAVE\""},
        {"no data before the end", truncated, "no \"data\" chunk before the end of the file"},
        {"data chunk past the end", bigData,
         "its data chunk of 2147483632 bytes runs past the end of the file"},
        {"data chunk one byte short", oneByteShort,
         "its data chunk of 64 bytes runs past the end of the file"},
        {"ten bytes", std::vector<uint8_t>(10, 'R'), "10 bytes are too few for a WAVE header"},
        {"garbage from the start", Garbage(300, 1), "it does not begin with \"RIFF\""},
        {"no format chunk", RiffWriter().AddChunk("data", data.data(), data.size()).Finish(),
         "no \"fmt \" chunk follows the WAVE header"},
        {"garbage where the format should be", after(header, Garbage(300, 2)),
         "no \"fmt \" chunk follows the WAVE header"},
        {"garbage after the format", after(withFormat, Garbage(300, 3)),
         "a chunk of 2032171937 bytes at offset 36 runs past the end of the file"},
        {"chunk before the data past the end", after(withFormat, listPastTheEnd),
         "a chunk of 1000 bytes at offset 36 runs past the end of the file"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string file = "refused" + std::to_string(index++) + ".wav";
        test::WriteSeed("audio_wav_decoder", file, c.image);
        const std::string path = files.Write(file, c.image);
        // A fresh capture for each case keeps the count of one warning from including those of
        // earlier cases.
        test::LogCapture log;
        WavDecoder d;
        EXPECT_FALSE(d.Open(path.c_str())) << c.name;
        EXPECT_TRUE(log.Has("WARNING: WAVE file <" + path + "> is refused: " + std::string(c.reason)))
            << c.name << "\n"
            << log.All();
        EXPECT_EQ(log.Count("WARNING"), 1u) << c.name << "\n" << log.All();
    }
    test::LogCapture log;
    WavDecoder d;
    EXPECT_FALSE(d.Open("missing.wav"));
    EXPECT_FALSE(log.Has("WARNING")) << log.All();
    // A data chunk that ends exactly at the end of the file is whole.
    ASSERT_TRUE(d.Open(files.Write("whole.wav", WaveWith(1, 2, 16, 16)).c_str()));
    // The file has 108 bytes, 44 before the samples and 64 of them. The same decoder object has
    // just failed to open a missing file, so a failed Open does not prevent a later one.
    EXPECT_EQ(d.GetSize(), 64u);
    EXPECT_FALSE(log.Has("WARNING")) << log.All();
}

// Reads in blocks until a read gives nothing, which marks the end; a short block is simply
// appended and reading goes on.
std::vector<uint8_t> ReadAll(StreamDecoder& d)
{
    std::vector<uint8_t> all;
    uint8_t chunk[4096];
    for (;;)
    {
        // Set to 0 on each turn so that a failed read that leaves the count alone ends the loop
        // instead of adding the last block again.
        int32_t read = 0;
        EXPECT_TRUE(d.Read(chunk, sizeof(chunk), &read));
        if (read <= 0)
            break;
        all.insert(all.end(), chunk, chunk + read);
    }
    return all;
}

TEST(OggDecoder, DecodesWhatTheEncoderWrote)
{
    AudioFiles files("oggdecoder_encoded");
    const uint32_t rate = 44100, frames = rate * 2;
    const std::vector<int16_t> tone = databuilder::MakeTone(frames, 2, rate, 440.0f, 0.5f);
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(databuilder::EncodeOggVorbis(tone.data(), frames, 2, rate, 0.4f, ogg));
    test::WriteSeed("audio_ogg_decoder", "tone.ogg", ogg);
    OggDecoder d;
    ASSERT_TRUE(d.Open(files.Write("tone.ogg", ogg).c_str()));
    EXPECT_EQ(d.GetFormat().nChannels, 2);
    EXPECT_EQ(d.GetFormat().nSamplesPerSec, rate);
    EXPECT_EQ(d.GetFormat().nBlockAlign, 4);
    EXPECT_EQ(d.GetFormat().nAvgBytesPerSec, 4 * rate);
    // The size is that of the decoded PCM, not of the Ogg file: 88200 frames of 4 bytes are 352800
    // bytes.
    EXPECT_EQ(d.GetSize(), frames * 4);
    const std::vector<uint8_t> pcm = ReadAll(d);
    ASSERT_EQ(pcm.size(), size_t(frames) * 4);
    // The decoded tone follows the original closely (a lossy code, so by correlation).
    double dot = 0, a2 = 0, b2 = 0;
    for (uint32_t i = 0; i < frames * 2; ++i)
    {
        // ReadLE16 gives the raw 16 bits; the cast restores the sign, without which negative
        // samples would count as large positive ones.
        const double a = tone[i], b = int16_t(audio::ReadLE16(pcm.data() + 2 * i));
        dot += a * b;
        a2 += a * a;
        b2 += b * b;
    }
    // The quotient is 1 for equal shapes whatever their loudness, but it falls when the sound is
    // displaced: at 440 Hz a shift of three frames would already give about 0.98.
    EXPECT_GT(dot / std::sqrt(a2 * b2), 0.99);
    // A seek lands on the sample of that time.
    ASSERT_TRUE(d.TimeSeek(1.0f));
    uint8_t after[64];
    int32_t read = 0;
    ASSERT_TRUE(d.Read(after, sizeof(after), &read));
    // A decoder may return fewer bytes than asked, so only the bytes read are compared. Without
    // this check a count of 0 would let the comparison pass on nothing.
    ASSERT_GT(read, 0);
    // One second is 44100 frames of 4 bytes, so the expected bytes start at 176400.
    EXPECT_EQ(std::memcmp(after, pcm.data() + 4 * rate, size_t(read)), 0);
    ASSERT_TRUE(d.Reset());
    // A read of no bytes (or fewer) succeeds with 0 and takes nothing from the file.
    for (int32_t none : {0, -5})
    {
        // A value that is neither expected nor left from a previous success shows that the decoder
        // itself writes the 0.
        read = 7;
        EXPECT_TRUE(d.Read(after, none, &read)) << none;
        EXPECT_EQ(read, 0) << none;
    }
    ASSERT_TRUE(d.Read(after, sizeof(after), &read));
    EXPECT_EQ(std::memcmp(after, pcm.data(), size_t(read)), 0);
    d.Close();
    EXPECT_FALSE(d.Reset());
    EXPECT_FALSE(d.TimeSeek(0.0f));
    EXPECT_FALSE(d.Read(after, 4, &read));

    OggDecoder broken;
    std::vector<uint8_t> garbage(ogg.begin(), ogg.begin() + 64);
    // An Ogg page begins with "OggS"; changing its first letter leaves no valid page at the start.
    garbage[0] = 'X';
    test::WriteSeed("audio_ogg_decoder", "broken.ogg", garbage);
    EXPECT_FALSE(broken.Open(files.Write("broken.ogg", garbage).c_str()));
    EXPECT_FALSE(broken.Open("missing.ogg"));
}

// Runs a command with its output discarded and turns its exit status into a word that ASSERT_EQ
// can compare.
std::string Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0 ? "ok" : "failed";
}

TEST(OggDecoder, DecodesAsTheVorbisToolsDo)
{
    if (std::system("command -v oggenc >/dev/null 2>&1 && command -v oggdec >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "vorbis-tools are not installed";
    AudioFiles files("oggdecoder_tools");
    const uint32_t rate = 22050, frames = rate * 3 / 2;
    const std::vector<int16_t> tone = databuilder::MakeTone(frames, 1, rate, 620.0f, 0.7f);
    const std::vector<uint8_t> pcm = test::Bytes(tone);
    files.Pcm("source.wav", 1, rate, 16, pcm);
    ASSERT_EQ(Shell("oggenc -Q -q 3 -o \"" + files.Path("tools.ogg") + "\" \"" + files.Path("source.wav") + "\""), "ok");
    // The -R option writes bare samples without a WAVE header, so the file can be compared with
    // the decoder's output from its first byte.
    ASSERT_EQ(Shell("oggdec -Q -R -o \"" + files.Path("tools.raw") + "\" \"" + files.Path("tools.ogg") + "\""), "ok");
    std::FILE* f = std::fopen(files.Path("tools.raw").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> expected;
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) > 0;)
        expected.insert(expected.end(), chunk, chunk + n);
    std::fclose(f);
    OggDecoder d;
    ASSERT_TRUE(d.Open("tools.ogg"));
    EXPECT_EQ(d.GetSize(), expected.size());
    const std::vector<uint8_t> got = ReadAll(d);
    ASSERT_EQ(got.size(), expected.size());
    // Both sides decode the same Ogg file, so the bytes must be equal, unlike the comparison with
    // an original tone, where the encoding loses detail.
    EXPECT_TRUE(got == expected);
}

TEST(OggDecoder, CallbacksOverTheFileStream)
{
    AudioFiles files("oggdecoder_callbacks");
    files.Write("bytes.bin", Data(100));
    IFileStream* s = VFS_OpenFile("bytes.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    uint8_t buffer[200];
    // Reads stop at the end of the stream.
    EXPECT_EQ(OggDecoder::ReadCallback(buffer, 1, 60, s), 60u);
    // Of the 100 bytes 60 are gone, so the second request gets the remaining 40 and the next one
    // 0, which the Vorbis library takes as the end.
    EXPECT_EQ(OggDecoder::ReadCallback(buffer, 1, 60, s), 40u);
    EXPECT_EQ(OggDecoder::ReadCallback(buffer, 1, 60, s), 0u);
    EXPECT_EQ(OggDecoder::ReadCallback(buffer, 0, 60, s), 0u);
    EXPECT_FATAL(OggDecoder::ReadCallback(buffer, 2, 5, s), "size == 1");
    struct Seek
    {
        ogg_int64_t offset;
        int origin;
        int result;
        long position;
    };
    // The seeks run in order and each starts where the one before left the stream: 5, then 5 + 10
    // = 15, then 100 - 1 = 99. The refused ones, such as 99 - 200 before the start or the unknown
    // origin 7, must leave it at 99.
    const Seek seeks[] = {
        {5, SEEK_SET, 0, 5},
        {10, SEEK_CUR, 0, 15},
        {-1, SEEK_END, 0, 99},
        {-200, SEEK_CUR, -1, 99},
        {ogg_int64_t(1) << 33, SEEK_SET, -1, 99},        // not cut to its low 32 bits (which are 0)
        {(ogg_int64_t(1) << 32) + 3, SEEK_SET, -1, 99},  // nor to 3
        {0, 7, -1, 99},
    };
    for (const Seek& k : seeks)
    {
        EXPECT_EQ(OggDecoder::SeekCallback(s, k.offset, k.origin), k.result) << k.offset;
        // The position is checked after failures too, since a seek that returns -1 but has moved
        // the stream would make the next read start at the wrong byte.
        EXPECT_EQ(OggDecoder::TellCallback(s), k.position) << k.offset;
    }
    EXPECT_EQ(OggDecoder::SeekCallback(nullptr, 0, SEEK_SET), -1);
    VFS_CloseFile(s);
}

} // namespace
} // namespace Vesk
