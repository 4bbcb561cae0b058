// Stream decoders: a sound file turned into PCM on request. Ogg Vorbis files (extension "ogg")
// go through libvorbisfile, everything else through a small reader of uncompressed RIFF/WAVE
// files. Files are opened through the file system library.
#pragma once

#include "Platform/audio/WaveFormat.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>

class IFileStream;

namespace Vesk
{

class StreamDecoder
{
public:
    StreamDecoder() = default;
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Slots in order.
    virtual bool Open(const char* fileName) = 0;
    virtual void Close() = 0;
    // Back to the first sample.
    virtual bool Reset() = 0;
    virtual bool TimeSeek(float seconds) = 0;
    // Up to bytes bytes; read receives the count (0 at the end). A count of 0 or less succeeds
    // with 0 bytes.
    virtual bool Read(void* destination, int32_t bytes, int32_t* read) = 0;
    // Total bytes of PCM data.
    virtual uint32_t GetSize() = 0;
    virtual ~StreamDecoder() = default;

    // A new decoder (not opened) by the file name: "ogg" after the last '.' (any case) gives the
    // Ogg decoder, anything else the WAVE decoder.
    static StreamDecoder* GetDecoder(const char* fileName);

    const audio::WAVEFORMATEX& GetFormat() const { return m_Format; }

protected:
    audio::WAVEFORMATEX m_Format{};
};

class OggDecoder final : public StreamDecoder
{
public:
    OggDecoder();
    ~OggDecoder() override;

    bool Open(const char* fileName) override;
    void Close() override;
    bool Reset() override;
    bool TimeSeek(float seconds) override;
    bool Read(void* destination, int32_t bytes, int32_t* read) override;
    uint32_t GetSize() override { return m_TotalBytes; }

    // The callbacks given to the library; the data source is the file stream.
    static size_t ReadCallback(void* buffer, size_t elementSize, size_t count, void* source);
    static int SeekCallback(void* source, ogg_int64_t offset, int origin);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);

private:
    OggVorbis_File m_File;
    IFileStream* m_Stream = nullptr;
    uint32_t m_TotalBytes = 0; // clamped to 32 bits
    int m_Bitstream = 0;
};

class WavDecoder final : public StreamDecoder
{
public:
    WavDecoder() = default;
    ~WavDecoder() override;

    // Takes PCM of 8 or 16 bits in 1 or 2 channels whose block align is channels x bytes.
    bool Open(const char* fileName) override;
    void Close() override;
    bool Reset() override;
    bool TimeSeek(float seconds) override;
    bool Read(void* destination, int32_t bytes, int32_t* read) override;
    uint32_t GetSize() override { return m_DataSize; }

    uint32_t GetDataOffset() const { return m_DataOffset; }

private:
    IFileStream* m_Stream = nullptr;
    uint32_t m_DataOffset = 0;
    uint32_t m_DataSize = 0;
};

} // namespace Vesk
