// Wave format records of the audio layer: the basic format (18 bytes in a file), the extensible
// format (40 bytes) and the XMA2 format (52 bytes). In memory they are plain records with natural
// alignment; files hold them packed and little-endian, so they are read and written field by field
// with the helpers below, never as raw memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vesk::audio
{

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_WMAUDIO2 = 0x161; // used by xWMA files
inline constexpr uint16_t WAVE_FORMAT_XMA2 = 0x166;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Bytes the records take in a file.
inline constexpr uint32_t kWaveFormatExBytes = 18;
inline constexpr uint32_t kWaveFormatExtensibleBytes = 40;
inline constexpr uint32_t kXma2WaveFormatBytes = 52;

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

struct WAVEFORMATEX
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct WAVEFORMATEXTENSIBLE
{
    WAVEFORMATEX Format;
    uint16_t wValidBitsPerSample; // also "samples per block" for compressed formats
    uint32_t dwChannelMask;
    GUID SubFormat;
};

struct XMA2WAVEFORMATEX
{
    WAVEFORMATEX wfx;
    uint16_t NumStreams;
    uint32_t ChannelMask;
    uint32_t SamplesEncoded;
    uint32_t BytesPerBlock;
    uint32_t PlayBegin;
    uint32_t PlayLength;
    uint32_t LoopBegin;
    uint32_t LoopLength;
    uint8_t LoopCount;
    uint8_t EncoderVersion;
    uint16_t BlockCount;
};

// Little-endian helpers over byte images.
inline uint16_t ReadLE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void WriteLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The basic format from the first 18 bytes of an image (which must hold at least 18 bytes;
// missing trailing bytes of shorter chunks are zero in the image the caller passes).
inline WAVEFORMATEX ReadWaveFormatEx(const uint8_t* p)
{
    WAVEFORMATEX f;
    f.wFormatTag = ReadLE16(p);
    f.nChannels = ReadLE16(p + 2);
    f.nSamplesPerSec = ReadLE32(p + 4);
    f.nAvgBytesPerSec = ReadLE32(p + 8);
    f.nBlockAlign = ReadLE16(p + 12);
    f.wBitsPerSample = ReadLE16(p + 14);
    f.cbSize = ReadLE16(p + 16);
    return f;
}
// The extensible format from a 40-byte image.
inline WAVEFORMATEXTENSIBLE ReadWaveFormatExtensible(const uint8_t* p)
{
    WAVEFORMATEXTENSIBLE f;
    f.Format = ReadWaveFormatEx(p);
    f.wValidBitsPerSample = ReadLE16(p + 18);
    f.dwChannelMask = ReadLE32(p + 20);
    f.SubFormat.Data1 = ReadLE32(p + 24);
    f.SubFormat.Data2 = ReadLE16(p + 28);
    f.SubFormat.Data3 = ReadLE16(p + 30);
    for (int i = 0; i < 8; ++i)
        f.SubFormat.Data4[i] = p[32 + i];
    return f;
}
// The XMA2 format from a 52-byte image.
inline XMA2WAVEFORMATEX ReadXma2WaveFormat(const uint8_t* p)
{
    XMA2WAVEFORMATEX f;
    f.wfx = ReadWaveFormatEx(p);
    f.NumStreams = ReadLE16(p + 18);
    f.ChannelMask = ReadLE32(p + 20);
    f.SamplesEncoded = ReadLE32(p + 24);
    f.BytesPerBlock = ReadLE32(p + 28);
    f.PlayBegin = ReadLE32(p + 32);
    f.PlayLength = ReadLE32(p + 36);
    f.LoopBegin = ReadLE32(p + 40);
    f.LoopLength = ReadLE32(p + 44);
    f.LoopCount = p[48];
    f.EncoderVersion = p[49];
    f.BlockCount = ReadLE16(p + 50);
    return f;
}
// The 18 bytes of a basic format.
inline void WriteWaveFormatEx(uint8_t* p, const WAVEFORMATEX& f)
{
    WriteLE16(p, f.wFormatTag);
    WriteLE16(p + 2, f.nChannels);
    WriteLE32(p + 4, f.nSamplesPerSec);
    WriteLE32(p + 8, f.nAvgBytesPerSec);
    WriteLE16(p + 12, f.nBlockAlign);
    WriteLE16(p + 14, f.wBitsPerSample);
    WriteLE16(p + 16, f.cbSize);
}

// A PCM format with its derived fields.
inline WAVEFORMATEX MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = uint16_t(channels * (bits / 8));
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    f.cbSize = 0;
    return f;
}

} // namespace Vesk::audio
