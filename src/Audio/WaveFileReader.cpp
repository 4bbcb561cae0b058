// The RIFF reader of the static sounds: chunks found by walking their headers with positioned
// reads of the disk file.
#include "Audio/WaveFileReader.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vesk
{

namespace
{

// Reads wave files from disk by locating chunks first and fetching their contents later by offset.
// WaveFileReader::Open finds the RIFF chunk, then searches inside it for the format and data
// chunks, and for "dpds" when the form is XWMA. The locators hold copies of the reader's
// descriptor, and the three inner ones also point to the RIFF locator for their search bounds.
// GetFormat, ReadSample and ReadSeekTable depend on the offsets and sizes that a successful Open
// stored. Results are integer codes with WAVE_OK for success.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte, matching ids read with ReadLE32. The casts to
    // uint8_t stop a negative char from spreading its sign into the higher bytes.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

constexpr uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr uint32_t kData = FourCC('d', 'a', 't', 'a');
constexpr uint32_t kDpds = FourCC('d', 'p', 'd', 's');
constexpr uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kXwma = FourCC('X', 'W', 'M', 'A');

int64_t FileSize(int file)
{
    struct stat st;
    return ::fstat(file, &st) == 0 ? int64_t(st.st_size) : -1;
}

// Reads exactly size bytes at the position: 0, a code from the error, or WAVE_E_FAIL when the
// file ends first.
int32_t ReadAt(int file, uint64_t position, void* destination, uint32_t size)
{
    uint8_t* p = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < size)
    {
        // pread takes its own offset and leaves the descriptor's position alone, so the locators
        // can share one descriptor. It may return fewer bytes than asked, hence the loop.
        const ssize_t got = ::pread(file, p + done, size - done, off_t(position + done));
        if (got < 0)
        {
            // A signal interrupted the call before anything was read, so the same range is tried
            // again.
            if (errno == EINTR)
                continue;
            return WaveResultFromError(errno);
        }
        if (got == 0)
            return WAVE_E_FAIL;
        done += uint32_t(got);
    }
    return WAVE_OK;
}

} // namespace

// Always returns false, so a bool function can log the reason and fail in one return statement.
bool WaveFileRefused(const char* name, const char* reason, ...)
{
    // Longer reasons are cut to 255 characters by vsnprintf; a formatting error leaves the reason
    // empty.
    char text[256];
    va_list args;
    va_start(args, reason);
    if (std::vsnprintf(text, sizeof(text), reason, args) < 0)
        text[0] = '\0';
    va_end(args);
    LogPrintf("WARNING: WAVE file <%s> is refused: %s", name != nullptr ? name : "", text);
    return false;
}

int32_t WaveResultFromError(int error)
{
    // Packs a positive errno into the HRESULT layout for system errors: ENOENT (2) becomes
    // 0x80070002. Negative values pass through unchanged, and 0 becomes WAVE_E_FAIL so that a
    // failure path does not report success.
    if (error > 0)
        return int32_t(0x80070000u | (uint32_t(error) & 0xFFFFu));
    return error < 0 ? error : WAVE_E_FAIL;
}

int32_t RiffChunkLocator::Find()
{
    if (m_File == kNoFile)
        return WAVE_E_INVALIDARG;
    const int64_t fileSize = FileSize(m_File);
    if (fileSize < 0)
        return WaveResultFromError(errno);
    // Positions are 64-bit, and the walk ends at the end of the file and of the parent chunk,
    // so no size can make it go round.
    uint64_t position = 0;
    uint64_t end = uint64_t(fileSize);
    if (m_Parent != nullptr)
    {
        // A RIFF chunk's data opens with a 4-byte form type, which is not a chunk. With RIFF data
        // at offset 8, the search for children starts at 12.
        position = m_Parent->m_DataOffset + (m_Parent->m_Id == kRiff ? 4 : 0);
        // A parent that claims more than the file holds is cut to the file's end.
        end = std::min(end, m_Parent->m_DataOffset + m_Parent->m_DataSize);
    }
    for (;;)
    {
        // Fewer than 8 bytes left means no further header fits, so the chunk counts as not found.
        if (position + 8 > end)
            return WAVE_E_FAIL;
        uint8_t header[8];
        const int32_t hr = ReadAt(m_File, position, header, sizeof(header));
        if (hr != WAVE_OK)
            return hr;
        const uint32_t id = audio::ReadLE32(header);
        const uint32_t size = audio::ReadLE32(header + 4);
        // The first chunk with a matching id wins; later duplicates are not looked at.
        if (id == m_Id)
        {
            m_Flags |= 1;
            m_DataOffset = position + 8;
            // The size is kept as the header states it. A later read past the end of the file
            // comes back from ReadAt as WAVE_E_FAIL.
            m_DataSize = size;
            return WAVE_OK;
        }
        position += 8 + uint64_t(size);
    }
}

int32_t RiffChunkLocator::ReadData(uint64_t offset, void* destination, uint32_t size) const
{
    if (m_File == kNoFile || (size > 0 && destination == nullptr))
        return WAVE_E_INVALIDARG;
    // The offset is relative to the chunk's data. It is not compared with the chunk's size here,
    // so callers keep it in range, as ReadSample does.
    return ReadAt(m_File, m_DataOffset + offset, destination, size);
}

// The inner locators keep the address of m_Riff, so the reader must stay at one place in memory
// while they are in use.
WaveFileReader::WaveFileReader()
    : m_Riff(kRiff, nullptr), m_Format(kFmt, &m_Riff), m_Data(kData, &m_Riff), m_Dpds(kDpds, &m_Riff)
{
}

WaveFileReader::~WaveFileReader()
{
    Close();
}

int32_t WaveFileReader::Open(const char* path)
{
    if (m_File != kNoFile)
        Close();
    if (path == nullptr)
        return WAVE_E_INVALIDARG;
    // Only a regular file is read (a FIFO or a device could block).
    const int file = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return WaveResultFromError(errno);
    // The check runs on the open descriptor, not on the path, so it describes the very file that
    // will be read.
    struct stat st;
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(file);
        return WAVE_E_NOTFOUND;
    }
    // From here the reader owns the descriptor. The failures below return with it still open,
    // until Close, the next Open or the destructor releases it.
    m_File = file;
    m_Xwma = false;
    // Stays 0 when a failure is not about finding a chunk, such as an unknown form type.
    m_FailedChunk = 0;
    for (RiffChunkLocator* chunk : {&m_Riff, &m_Format, &m_Data, &m_Dpds})
    {
        chunk->SetFile(file);
        chunk->Reset();
    }
    int32_t hr = WAVE_OK;
    // The RIFF chunk must come first, because its offset and size bound the other two searches.
    for (RiffChunkLocator* chunk : {&m_Riff, &m_Format, &m_Data})
    {
        hr = chunk->Find();
        if (hr != WAVE_OK)
        {
            m_FailedChunk = chunk->GetId();
            return hr;
        }
    }
    uint8_t form[4];
    hr = m_Riff.ReadData(0, form, sizeof(form));
    if (hr != WAVE_OK)
        return hr;
    const uint32_t type = audio::ReadLE32(form);
    if (type == kXwma)
        m_Xwma = true;
    else if (type != kWave)
        return WAVE_E_NOTFOUND;
    // The packet table is required for XWMA only; without it Open fails, although the other chunks
    // were found.
    if (m_Xwma)
    {
        hr = m_Dpds.Find();
        if (hr != WAVE_OK)
            m_FailedChunk = kDpds;
    }
    return hr;
}

int32_t WaveFileReader::GetFormat(audio::WAVEFORMATEXTENSIBLE* pwfxFormat, audio::XMA2WAVEFORMATEX* xma2,
                                  uint32_t* packetCount)
{
    VESK_ASSERT(pwfxFormat);
    if (pwfxFormat == nullptr)
        return WAVE_E_INVALIDARG;
    const uint32_t size = m_Format.GetDataSize();
    // 14 bytes are the fields common to every wave format, before the bits per sample.
    if (size < 14)
        return WAVE_E_INVALIDDATA;
    // Zeroed first, so fields beyond a short chunk read as 0: a 16-byte PCM chunk leaves the last
    // 24 bytes empty.
    uint8_t bytes[audio::kWaveFormatExtensibleBytes] = {};
    int32_t hr = m_Format.ReadData(0, bytes, std::min<uint32_t>(size, audio::kWaveFormatExtensibleBytes));
    if (hr != WAVE_OK)
        return hr;
    switch (audio::ReadLE16(bytes))
    {
    case audio::WAVE_FORMAT_PCM:
        if (size < 16)
            return WAVE_E_INVALIDDATA;
        break;
    case audio::WAVE_FORMAT_WMAUDIO2:
        break; // a shorter chunk leaves the rest of the 40 bytes zero
    case audio::WAVE_FORMAT_XMA2:
    {
        // The layout has a fixed size, so any other length is refused. The whole block is then
        // read again, as the first read stops at 40 bytes.
        if (size != audio::kXma2WaveFormatBytes)
            return WAVE_E_INVALIDDATA;
        if (xma2 == nullptr)
            return WAVE_E_INVALIDARG;
        uint8_t block[audio::kXma2WaveFormatBytes];
        hr = m_Format.ReadData(0, block, sizeof(block));
        if (hr != WAVE_OK)
            return hr;
        *xma2 = audio::ReadXma2WaveFormat(block);
        break;
    }
    case audio::WAVE_FORMAT_EXTENSIBLE:
        if (size < audio::kWaveFormatExtensibleBytes)
            return WAVE_E_INVALIDDATA;
        break;
    default:
        return WAVE_E_NOTSUPPORTED;
    }
    *pwfxFormat = audio::ReadWaveFormatExtensible(bytes);
    // Each table entry is 4 bytes, so a 40-byte "dpds" chunk means 10 packets. Other forms report
    // 0.
    if (packetCount != nullptr)
        *packetCount = m_Xwma ? m_Dpds.GetDataSize() / 4 : 0;
    return WAVE_OK;
}

int32_t WaveFileReader::ReadSample(uint32_t offset, void* destination, uint32_t size, uint32_t* read)
{
    if (read != nullptr)
        *read = 0;
    const uint32_t available = m_Data.GetDataSize();
    // Reading at or past the end succeeds with a count of 0. It also keeps the subtraction below
    // from wrapping.
    if (offset >= available)
        return WAVE_OK; // nothing lies there
    // With 1000 bytes of data, asking for 256 at offset 900 reads 100.
    const uint32_t count = std::min(size, available - offset);
    const int32_t hr = m_Data.ReadData(offset, destination, count);
    if (hr == WAVE_OK && read != nullptr)
        *read = count;
    return hr;
}

// The destination must have room for as many entries as GetFormat reports in packetCount for an
// XWMA file.
int32_t WaveFileReader::ReadSeekTable(uint32_t* destination)
{
    const uint32_t packets = m_Dpds.GetDataSize() / 4;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(destination);
    const int32_t hr = m_Dpds.ReadData(0, bytes, packets * 4);
    if (hr != WAVE_OK)
        return hr;
    // Converts in place: each entry is read from the same 4 bytes it is written to, so no unread
    // entry is overwritten.
    for (uint32_t i = 0; i < packets; ++i)
        destination[i] = audio::ReadLE32(bytes + 4 * size_t(i));
    return WAVE_OK;
}

int64_t WaveFileReader::GetFileBytes() const
{
    return m_File == kNoFile ? -1 : FileSize(m_File);
}

int32_t WaveFileReader::Close()
{
    if (m_File == kNoFile)
        return -1;
    const int result = ::close(m_File);
    // Cleared even if close reports an error, since closing the same number again could hit a file
    // opened elsewhere in the meantime.
    m_File = kNoFile;
    // The locators' copies must go too; Find and ReadData then return WAVE_E_INVALIDARG instead of
    // using a stale descriptor.
    for (RiffChunkLocator* chunk : {&m_Riff, &m_Format, &m_Data, &m_Dpds})
        chunk->SetFile(kNoFile);
    return result == 0 ? WAVE_OK : WaveResultFromError(errno);
}

} // namespace Vesk
