// RIFF images built in memory: the memory output's WAV files, the demo data's sounds and the test
// files of the audio code, which also take unusual chunks ("LIST"), format sizes and forms.
// Header only, so that the data builder needs no library for it.
#pragma once

#include "Platform/audio/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Vesk::audio
{

class RiffWriter
{
public:
    // The form type after the "RIFF" header ("WAVE", "XWMA", ...).
    explicit RiffWriter(const char* form = "WAVE")
    {
        Append("RIFF", 4);
        AppendLE32(0);
        Append(form, 4);
    }

    // A chunk with the identifier and the bytes (a pad byte follows an odd size when asked).
    RiffWriter& AddChunk(const char* id, const void* data, size_t size, bool pad = false)
    {
        Append(id, 4);
        AppendLE32(uint32_t(size));
        Append(data, size);
        if (pad && (size & 1))
            m_Image.push_back(0);
        return *this;
    }
    // A "fmt " chunk of chunkBytes bytes: the basic format's first bytes, then zeros (extra
    // holds what follows the 18 basic bytes, when given).
    RiffWriter& AddFormat(const WAVEFORMATEX& format, uint32_t chunkBytes = 16, const uint8_t* extra = nullptr,
                          size_t extraBytes = 0)
    {
        std::vector<uint8_t> bytes(chunkBytes > kWaveFormatExBytes ? chunkBytes : kWaveFormatExBytes, 0);
        WriteWaveFormatEx(bytes.data(), format);
        if (extra != nullptr)
            for (size_t i = 0; i < extraBytes && kWaveFormatExBytes + i < bytes.size(); ++i)
                bytes[kWaveFormatExBytes + i] = extra[i];
        return AddChunk("fmt ", bytes.data(), chunkBytes);
    }
    // The image with the RIFF size filled in.
    std::vector<uint8_t> Finish()
    {
        WriteLE32(m_Image.data() + 4, uint32_t(m_Image.size() - 8));
        return m_Image;
    }

private:
    void Append(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (size > 0)
            m_Image.insert(m_Image.end(), p, p + size);
    }
    void AppendLE32(uint32_t v)
    {
        uint8_t b[4];
        WriteLE32(b, v);
        Append(b, 4);
    }

    std::vector<uint8_t> m_Image;
};

// A plain PCM WAVE file: a 16-byte "fmt " chunk and the "data" chunk.
inline std::vector<uint8_t> MakePcmWave(const WAVEFORMATEX& format, const void* data, size_t bytes)
{
    return RiffWriter().AddFormat(format).AddChunk("data", data, bytes).Finish();
}

// 16-bit little-endian samples of floats, clamped to -1..1 and rounded to the nearest step.
inline std::vector<uint8_t> FloatsToPcm16(const float* samples, size_t count)
{
    std::vector<uint8_t> out(count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        float v = samples[i] * 32767.0f;
        v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
        const int32_t s = int32_t(v < 0.0f ? v - 0.5f : v + 0.5f);
        WriteLE16(out.data() + 2 * i, uint16_t(int16_t(s < -32768 ? -32768 : s)));
    }
    return out;
}

} // namespace Vesk::audio
