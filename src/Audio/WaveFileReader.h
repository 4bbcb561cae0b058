// The reader of the static sounds' files: RIFF files of the form "WAVE" (PCM, the WMA v2 format of
// xWMA, XMA2, extensible) and of the form "XWMA" with their packet table, read from a disk file by
// positioned reads. Results are COM-style codes: 0 success, negative failures.
#pragma once

#include "Platform/audio/WaveFormat.h"

#include <cstdint>

namespace Vesk
{

// Result codes.
inline constexpr int32_t WAVE_OK = 0;
inline constexpr int32_t WAVE_E_FAIL = int32_t(0x80004005u);         // end of file before the chunk
inline constexpr int32_t WAVE_E_INVALIDARG = int32_t(0x80070057u);   // a needed output is missing
inline constexpr int32_t WAVE_E_INVALIDDATA = int32_t(0x8007000Du);  // a malformed format chunk
inline constexpr int32_t WAVE_E_NOTSUPPORTED = int32_t(0x80070032u); // an unknown format tag
inline constexpr int32_t WAVE_E_NOTFOUND = int32_t(0x80070002u);     // no file, or not a known form
// The code of a failed system call with the error number.
int32_t WaveResultFromError(int error);

inline constexpr int kNoFile = -1;

// Logs "WARNING: WAVE file <name> is refused: <reason>" for a sound file that exists but cannot
// be played (a broken or unsupported file); returns false for the caller to return.
bool WaveFileRefused(const char* name, const char* reason, ...) __attribute__((format(printf, 2, 3)));

class RiffChunkLocator
{
public:
    RiffChunkLocator(uint32_t id, RiffChunkLocator* parent) : m_Id(id), m_Parent(parent) {}

    // Walks the headers from the parent's data on (after the form type of "RIFF") until the
    // chunk's identifier; the walk ends at the end of the parent chunk and of the file.
    int32_t Find();
    // Reads size bytes at offset within the chunk's data.
    int32_t ReadData(uint64_t offset, void* destination, uint32_t size) const;

    bool IsFound() const { return (m_Flags & 1) != 0; }
    uint32_t GetId() const { return m_Id; }
    uint64_t GetDataOffset() const { return m_DataOffset; }
    uint32_t GetDataSize() const { return m_DataSize; }
    void SetFile(int file) { m_File = file; }
    void Reset()
    {
        m_DataOffset = 0;
        m_DataSize = 0;
        m_Flags = 0;
    }

private:
    uint32_t m_Id;
    RiffChunkLocator* m_Parent;
    int m_File = kNoFile;
    uint64_t m_DataOffset = 0; // absolute, 64-bit
    uint32_t m_DataSize = 0;
    uint32_t m_Flags = 0;
};

class WaveFileReader
{
public:
    WaveFileReader();
    ~WaveFileReader();
    WaveFileReader(const WaveFileReader&) = delete;
    WaveFileReader& operator=(const WaveFileReader&) = delete;

    // Opens the disk file (it must exist) and finds "RIFF", "fmt " and "data" ("dpds" too for
    // an xWMA file).
    int32_t Open(const char* path);
    // The format (up to 40 bytes of the chunk, the rest zero), the XMA2 block when the file is
    // XMA2 (xma2 must then be given) and the packet count of an xWMA file (whole packets).
    int32_t GetFormat(audio::WAVEFORMATEXTENSIBLE* format, audio::XMA2WAVEFORMATEX* xma2, uint32_t* packetCount);
    // Reads from the "data" chunk at offset; a request past the chunk's end is cut there and one
    // that starts past it reads nothing. read receives the bytes read.
    int32_t ReadSample(uint32_t offset, void* destination, uint32_t size, uint32_t* read);
    // Reads the whole packets of the "dpds" chunk (packet count x 4 bytes).
    int32_t ReadSeekTable(uint32_t* destination);
    // -1 when nothing was open.
    int32_t Close();

    uint32_t GetDataSize() const { return m_Data.GetDataSize(); }
    uint64_t GetDataOffset() const { return m_Data.GetDataOffset(); }
    // Bytes of the open file (-1 when none is open).
    int64_t GetFileBytes() const;
    uint32_t GetFormatSize() const { return m_Format.GetDataSize(); }
    bool IsXwma() const { return m_Xwma; }
    bool IsOpen() const { return m_File != kNoFile; }
    // The identifier of the chunk whose search made the last Open fail; 0 when none did.
    uint32_t GetFailedChunk() const { return m_FailedChunk; }

private:
    int m_File = kNoFile;
    RiffChunkLocator m_Riff;
    RiffChunkLocator m_Format;
    RiffChunkLocator m_Data;
    RiffChunkLocator m_Dpds;
    bool m_Xwma = false;
    uint32_t m_FailedChunk = 0;
};

} // namespace Vesk
