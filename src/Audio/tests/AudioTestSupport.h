// Fixtures of the audio tests: a log capture, sound files written into a test folder that is the
// file system library's root path, the headless stepped engine, and fuzz seeds.
#pragma once

#include "Audio/AudioServer2.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/WaveWriter.h"
#include "resvault/resvault.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace Vesk::test
{

// Collects the log's lines while it lives.
class LogCapture : public OutputDevice
{
public:
    LogCapture() : m_Previous(GetLogOutputDevice()) { SetLogOutputDevice(this); }
    ~LogCapture() override { SetLogOutputDevice(m_Previous); }
    void Write(const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.push_back(text);
    }
    bool Has(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const std::string& line : m_Lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    size_t Count(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t n = 0;
        for (const std::string& line : m_Lines)
            n += line.find(part) != std::string::npos;
        return n;
    }
    std::string All() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string s;
        for (const std::string& line : m_Lines)
            s += line + "\n";
        return s;
    }

private:
    OutputDevice* m_Previous;
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

inline std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> b(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        audio::WriteLE16(b.data() + 2 * i, uint16_t(samples[i]));
    return b;
}

// Distinct samples, so that a position in the output names its source frame.
inline std::vector<int16_t> Pattern(size_t count, uint32_t seed = 1)
{
    std::vector<int16_t> s(count);
    uint32_t x = seed;
    for (size_t i = 0; i < count; ++i)
    {
        x = x * 1103515245u + 12345u;
        s[i] = int16_t(int32_t((x >> 8) % 50000u) - 25000);
    }
    return s;
}

// Bytes that belong to no format: what a broken file holds where its chunks should be (a fixed
// sequence, so that every run sees the same).
inline std::vector<uint8_t> Garbage(size_t count, uint32_t seed)
{
    std::vector<uint8_t> g(count);
    for (uint8_t& b : g)
    {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 23);
    }
    return g;
}

inline float F(int16_t v)
{
    return float(v) * (1.0f / 32768.0f);
}

// A test folder added as the file system library's root path (the library starts with it).
class AudioFiles
{
public:
    explicit AudioFiles(const std::string& name)
    {
        m_Dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "audio" / name;
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir);
        VFS_Init();
        VFS_AddRootPath(m_Dir.string().c_str());
    }
    ~AudioFiles()
    {
        VFS_CloseAllFiles();
        VFS_RemoveRootPath(m_Dir.string().c_str());
        VFS_Shutdown();
    }
    // Writes the bytes as the file name (relative to the folder); returns the name.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::filesystem::path p = m_Dir / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return name;
    }
    std::string Pcm(const std::string& name, uint16_t channels, uint32_t rate, uint16_t bits,
                    const std::vector<uint8_t>& data) const
    {
        return Write(
            name, audio::MakePcmWave(audio::MakePcmFormat(channels, rate, bits), data.data(), data.size()));
    }
    std::string Path(const std::string& name) const { return (m_Dir / name).string(); }
    const std::filesystem::path& Dir() const { return m_Dir; }

private:
    std::filesystem::path m_Dir;
};

// The audio layer headless with the stepped clock while the fixture lives.
class SteppedAudio
{
public:
    SteppedAudio()
    {
        audio::SetForceHeadlessAudio(true);
        audio::SetHeadlessClock(audio::HeadlessClock::Stepped);
    }
    ~SteppedAudio()
    {
        audio::SetHeadlessClock(audio::HeadlessClock::RealTime);
        audio::SetForceHeadlessAudio(false);
    }
};

inline void WriteSeed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed(target, name, bytes);
}

} // namespace Vesk::test
