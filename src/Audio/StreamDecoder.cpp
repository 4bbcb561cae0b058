// The stream decoders over the file system library's streams.
#include "Audio/StreamDecoder.h"
#include "Audio/WaveFileReader.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace Vesk
{

namespace
{

// Turns sound files into PCM through one of two decoders chosen by file extension. One hands
// libvorbisfile four callbacks that read, seek, tell and close a file system stream; the other
// parses a RIFF header itself and then serves bytes straight from the data chunk. Both start with
// Open, which closes an earlier stream first and fills the shared m_Format. Read then continues
// from the stream's current position, which Reset and TimeSeek move. A null m_Stream means closed,
// and Reset, TimeSeek and Read check it before touching the file.
constexpr uint32_t kRiff = 0x46464952; // "RIFF" read little-endian
constexpr uint32_t kWave = 0x45564157; // "WAVE"
constexpr uint32_t kFmt = 0x20746D66;  // "fmt "
constexpr uint32_t kData = 0x61746164; // "data"

bool ExtensionIsOgg(const char* fileName)
{
    // The last dot decides, so "a.ogg.wav" has the extension "wav". A name without a dot counts as
    // not Ogg.
    const char* dot = std::strrchr(fileName, '.');
    return dot != nullptr && faststricmp(dot + 1, "ogg");
}

// Moves the stream to an absolute position that may lie beyond the 31 bits of one seek.
bool SeekAbsolute(IFileStream* stream, int64_t position)
{
    // The range is checked before the casts below, so a negative or over-long offset cannot wrap
    // into a valid-looking one.
    if (position < 0 || position > int64_t(UINT32_MAX))
        return false;
    if (position <= INT32_MAX)
        return stream->Seek(int32_t(position), 0) != 0;
    // Seek takes a signed 32-bit distance, so a far target needs two steps: 3,000,000,000 becomes
    // 2,147,483,647 from the start, then 852,516,353 from there.
    return stream->Seek(INT32_MAX, 0) != 0 && stream->Seek(int32_t(position - INT32_MAX), 1) != 0;
}

} // namespace

// The caller owns the returned object. The allocation is nothrow, so the result can be null and
// has to be checked before Open.
StreamDecoder* StreamDecoder::GetDecoder(const char* fileName)
{
    if (fileName != nullptr && ExtensionIsOgg(fileName))
        return VESK_NEW("Vesk::StreamDecoder::GetDecoder") (std::nothrow) OggDecoder();
    return VESK_NEW("Vesk::StreamDecoder::GetDecoder") (std::nothrow) WavDecoder();
}

// --- OggDecoder -------------------------------------------------------------------------------

OggDecoder::OggDecoder()
{
    // OggVorbis_File is a plain C struct without a constructor, so it is cleared by hand.
    std::memset(&m_File, 0, sizeof(m_File));
}

OggDecoder::~OggDecoder()
{
    Close();
}

// Follows the fread contract that libvorbisfile expects: the return value counts elements, which
// equals bytes only because the element size is 1.
size_t OggDecoder::ReadCallback(void* buffer, size_t elementSize, size_t count, void* source)
{
    size_t bytes = elementSize * count;
    if (bytes == 0)
        return 0;
    VESK_ASSERT_TEXT(elementSize == 1, "size == 1");
    auto* stream = static_cast<IFileStream*>(source);
    const uint32_t size = stream->GetSize();
    const uint32_t position = stream->Tell();
    // The request is cut to what is left, because the stream's Read is taken as all or nothing. At
    // position 96 of a 100-byte file, a request for 8 bytes reads and reports 4.
    const size_t left = position < size ? size - position : 0;
    bytes = std::min(bytes, left);
    if (bytes == 0)
        return 0;
    return stream->Read(buffer, uint32_t(bytes)) != 0 ? bytes : 0;
}

// Returns 0 on success and -1 on failure, as fseek does. The library uses SEEK_END to find the
// file's length, so all three origins are needed.
int OggDecoder::SeekCallback(void* source, ogg_int64_t offset, int origin)
{
    auto* stream = static_cast<IFileStream*>(source);
    if (stream == nullptr)
        return -1;
    int64_t base = 0;
    if (origin == SEEK_CUR)
        base = int64_t(stream->Tell());
    else if (origin == SEEK_END)
        base = int64_t(stream->GetSize());
    else if (origin != SEEK_SET)
        return -1;
    // Whole 64-bit offsets: a position outside the stream is refused, never cut to 32 bits.
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset))
        return -1;
    return SeekAbsolute(stream, base + offset) ? 0 : -1;
}

int OggDecoder::CloseCallback(void* source)
{
    VFS_CloseFile(static_cast<IFileStream*>(source));
    return 0;
}

long OggDecoder::TellCallback(void* source)
{
    // The library keeps offsets as 64-bit values, while this callback can only answer in a long.
    auto* stream = static_cast<IFileStream*>(source);
    return stream != nullptr ? long(stream->Tell()) : -1;
}

bool OggDecoder::Open(const char* fileName)
{
    // Closing first lets one decoder be reused for another file without leaking the previous
    // stream.
    Close();
    if (fileName == nullptr)
        return false;
    m_Stream = VFS_OpenFile(fileName, VFS_OPEN_EXISTING);
    if (m_Stream == nullptr)
        return false;
    std::memset(&m_File, 0, sizeof(m_File));
    const ov_callbacks callbacks = {&OggDecoder::ReadCallback, &OggDecoder::SeekCallback, &OggDecoder::CloseCallback,
                                    &OggDecoder::TellCallback};
    if (ov_open_callbacks(m_Stream, &m_File, nullptr, 0, callbacks) < 0)
    {
        // The library leaves the source open when it fails.
        VFS_CloseFile(m_Stream);
        // Without this a later Close would run ov_clear on a file that never opened and touch the
        // closed stream again.
        m_Stream = nullptr;
        return false;
    }
    // From here the library owns the stream, so failures go through Close and not through
    // VFS_CloseFile.
    const vorbis_info* vi = ov_info(&m_File, -1);
    if (vi == nullptr || vi->channels <= 0 || vi->rate <= 0)
    {
        Close();
        return false;
    }
    // Output is fixed at 16 bits, which must agree with the word size of 2 passed to ov_read in
    // Read.
    m_Format = audio::MakePcmFormat(uint16_t(vi->channels), uint32_t(vi->rate), 16);
    const ogg_int64_t frames = ov_pcm_total(&m_File, -1);
    // ov_pcm_total counts frames, not bytes, and is negative on failure, which becomes a size of
    // 0. For example, 44,100 stereo frames at block align 4 give 176,400 bytes.
    const int64_t bytes = frames > 0 ? int64_t(frames) * m_Format.nBlockAlign : 0;
    m_TotalBytes = uint32_t(std::min<int64_t>(bytes, UINT32_MAX));
    Reset();
    return true;
}

void OggDecoder::Close()
{
    if (m_Stream == nullptr)
        return;
    // An extra VFS_CloseFile here would close the stream twice.
    ov_clear(&m_File); // closes the stream through the close callback
    m_Stream = nullptr;
    m_Bitstream = 0;
}

bool OggDecoder::Reset()
{
    // Seeks to raw byte 0 of the compressed file, not to a PCM position.
    return m_Stream != nullptr && ov_raw_seek(&m_File, 0) >= 0;
}

bool OggDecoder::TimeSeek(float seconds)
{
    return m_Stream != nullptr && ov_time_seek(&m_File, double(seconds)) >= 0;
}

bool OggDecoder::Read(void* destination, int32_t bytes, int32_t* read)
{
    if (m_Stream == nullptr)
        return false;
    if (read != nullptr)
        *read = 0;
    if (bytes <= 0)
        return true;
    // The arguments after the length ask for little-endian, 16-bit, signed samples. ov_read may
    // return far less than requested, even in the middle of a file, so a caller filling a buffer
    // must loop until read is 0.
    const long got = ov_read(&m_File, static_cast<char*>(destination), bytes, 0, 2, 1, &m_Bitstream);
    // Negative results are library errors such as a gap in the data; read has already been set to
    // 0.
    if (got < 0)
        return false;
    if (read != nullptr)
        *read = int32_t(got);
    return true;
}

// --- WavDecoder -------------------------------------------------------------------------------

WavDecoder::~WavDecoder()
{
    Close();
}

bool WavDecoder::Open(const char* strFileName)
{
    VESK_ASSERT(strFileName);
    Close();
    if (strFileName == nullptr)
        return false;
    m_Stream = VFS_OpenFile(strFileName, VFS_OPEN_EXISTING);
    if (m_Stream == nullptr)
        return false;
    // From here on the file is there: a refusal says why, so that a broken file is not taken
    // for a missing one (and nothing of it is played as noise).
    const char* name = strFileName;
    IFileStream& s = *m_Stream;
    const uint32_t fileSize = s.GetSize();
    // 20 bytes cover the RIFF header (12) plus the id and size of the format chunk (8), so the
    // five GetDword calls below stay inside the file.
    if (fileSize < 20)
        return WaveFileRefused(name, "%u bytes are too few for a WAVE header", fileSize);
    if (s.GetDword() != kRiff)
        return WaveFileRefused(name, "it does not begin with \"RIFF\"");
    s.GetDword(); // the RIFF size
    if (s.GetDword() != kWave)
        return WaveFileRefused(name, "its RIFF form is not \"WAVE\"");
    if (s.GetDword() != kFmt)
        return WaveFileRefused(name, "no \"fmt \" chunk follows the WAVE header");
    const uint32_t formatSize = s.GetDword();
    // 16 bytes is the plain PCM layout and 18 adds cbSize. The upper limit also keeps the read
    // below within the format array.
    if (formatSize < 16 || formatSize > 18)
        return WaveFileRefused(name, "a format chunk of %u bytes (16 to 18 are read)", formatSize);
    uint8_t format[audio::kWaveFormatExBytes] = {};
    if (!s.Read(format, formatSize))
        return WaveFileRefused(name, "the format chunk runs past the end of the file");
    m_Format = audio::ReadWaveFormatEx(format);
    // PCM has no extra format bytes, so whatever the file claims here is dropped.
    m_Format.cbSize = 0;
    const audio::WAVEFORMATEX& f = m_Format;
    // PCM of 8 or 16 bits in 1 or 2 channels, a block align that matches and a rate: the
    // stream's arithmetic divides by each of them.
    if (f.wFormatTag != audio::WAVE_FORMAT_PCM)
        return WaveFileRefused(name, "format tag %u is not PCM", uint32_t(f.wFormatTag));
    if (f.nChannels < 1 || f.nChannels > 2)
        return WaveFileRefused(name, "%u channels (1 or 2 are played)", uint32_t(f.nChannels));
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
        return WaveFileRefused(name, "%u bits per sample (8 or 16 are played)", uint32_t(f.wBitsPerSample));
    // For 16-bit stereo this must be 2 * 2 = 4. TimeSeek relies on it to land on whole frames.
    if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8))
        return WaveFileRefused(name, "block align %u for %u channels of %u bits", uint32_t(f.nBlockAlign),
                               uint32_t(f.nChannels), uint32_t(f.wBitsPerSample));
    if (f.nSamplesPerSec == 0)
        return WaveFileRefused(name, "a sample rate of 0");
    // The chunks up to "data"; the walk ends at the end of the file.
    for (;;)
    {
        const int64_t position = int64_t(s.Tell());
        if (position + 8 > int64_t(fileSize))
            return WaveFileRefused(name, "no \"data\" chunk before the end of the file");
        const uint32_t id = s.GetDword();
        const uint32_t size = s.GetDword();
        // Computed in 64 bits so a huge chunk size cannot wrap backwards. Since next is at least
        // position + 8, each pass moves forward and the loop ends.
        const int64_t next = position + 8 + int64_t(size);
        if (id == kData)
        {
            // A data chunk that claims more than the file holds belongs to a cut or broken
            // file: its bytes are not taken for sound.
            if (next > int64_t(fileSize))
                return WaveFileRefused(name,
                                       "its data chunk of %u bytes runs past the end of the file (%u bytes)",
                                       size, fileSize);
            // Both header fields have been read, so Tell is at the first sample. With a 16-byte
            // format chunk directly followed by "data", that is 12 + 8 + 16 + 8 = 44.
            m_DataOffset = s.Tell();
            m_DataSize = size;
            return true;
        }
        if (next > int64_t(fileSize) || !SeekAbsolute(m_Stream, next))
            return WaveFileRefused(name, "a chunk of %u bytes at offset %u runs past the end of the file",
                                   size, uint32_t(position));
    }
}

void WavDecoder::Close()
{
    if (m_Stream != nullptr)
        VFS_CloseFile(m_Stream);
    m_Stream = nullptr;
}

bool WavDecoder::Reset()
{
    return m_Stream != nullptr && m_Stream->Seek(int32_t(m_DataOffset), 0) != 0;
}

bool WavDecoder::TimeSeek(float seconds)
{
    // Written as a negated comparison so that NaN is refused along with negative times.
    if (m_Stream == nullptr || !(seconds >= 0.0f))
        return false;
    // Seconds become whole frames before the multiplication, so the offset never splits a frame.
    // Half a second at 22,050 Hz with block align 4 gives 11,025 frames, or 44,100 bytes.
    const uint64_t offset = uint64_t(m_Format.nBlockAlign) * uint64_t(seconds * float(m_Format.nSamplesPerSec));
    // An offset equal to the data size is accepted; the next Read then succeeds with 0 bytes.
    if (offset > m_DataSize)
        return false;
    return SeekAbsolute(m_Stream, int64_t(m_DataOffset) + int64_t(offset));
}

bool WavDecoder::Read(void* destination, int32_t bytes, int32_t* read)
{
    if (m_Stream == nullptr)
        return false;
    if (read != nullptr)
        *read = 0;
    if (bytes <= 0)
        return true;
    // Measured against the end of the data chunk, not of the file, so chunks stored after the
    // samples are not played. With data at 44, size 1000 and position 1004, 40 bytes remain.
    const int64_t remaining = int64_t(m_DataOffset) + int64_t(m_DataSize) - int64_t(m_Stream->Tell());
    if (remaining < 0)
        return false;
    const uint32_t n = uint32_t(std::min<int64_t>(remaining, bytes));
    if (n > 0 && !m_Stream->Read(destination, n))
        return false;
    if (read != nullptr)
        *read = int32_t(n);
    return true;
}

} // namespace Vesk
