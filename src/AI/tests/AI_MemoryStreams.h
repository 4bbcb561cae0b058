// In-memory writer and reader with the engine's stream interfaces, for the save-stream tests:
// little-endian bytes in a vector, chunks ignored, a reader that fails at the end of its bytes
// (and stays failed, as the engine's reader does).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <map>
#include <vector>

#include "Core/FlatLoad.h"
#include "Core/ISave.h"

namespace Vesk::kavrel::ai::test
{

class MemorySave : public ISave
{
public:
    std::vector<uint8_t> bytes;
    size_t failAfter = SIZE_MAX; // bytes after which every write fails

    void BeginChunk(uint32_t) override {}
    void EndChunk() override {}
    bool WriteBytes(const void* buffer, uint32_t count) override
    {
        if (m_Failed || bytes.size() + count > failAfter)
        {
            m_Failed = true;
            return false;
        }
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        return true;
    }
    bool WriteWords(uint16_t* buffer, uint32_t count) override { return WriteBytes(buffer, count * 2); }
    bool WriteInts(uint32_t* buffer, uint32_t count) override { return WriteBytes(buffer, count * 4); }
    bool WriteFloats(float* buffer, uint32_t count) override { return WriteBytes(buffer, count * 4); }
    bool WriteString(const char* text) override
    {
        if (text == nullptr)
            return false;
        const uint32_t length = uint32_t(std::strlen(text)) + 1;
        return WriteDword(length) && WriteBytes(text, length);
    }
    bool WriteAlignedString(const char* text) override { return WriteString(text); }
    bool WriteInt(int32_t value) override { return WriteBytes(&value, 4); }
    bool WriteDword(uint32_t value) override { return WriteBytes(&value, 4); }
    bool WriteShort(int16_t value) override { return WriteBytes(&value, 2); }
    bool WriteWord(uint16_t value) override { return WriteBytes(&value, 2); }
    bool WriteFloat(float value) override { return WriteBytes(&value, 4); }
    bool WriteChar(uint8_t value) override { return WriteBytes(&value, 1); }
    bool WriteBool(bool value) override { return WriteChar(value ? 1 : 0); }
    void SetError(uint16_t) override { m_Failed = true; }
    bool GetError(uint16_t*) override { return m_Failed; }
    void Release() override {}
    uint32_t GetSaveId(const void* object) override { return object != nullptr ? 1 : 0; }

private:
    bool m_Failed = false;
};

// Gives every object the next id the first time it is saved, so records that name objects repeat.
class SerialSave : public MemorySave
{
public:
    uint32_t GetSaveId(const void* object) override
    {
        if (object == nullptr)
            return 0;
        return ids.try_emplace(object, uint32_t(ids.size() + 1)).first->second;
    }
    std::map<const void*, uint32_t> ids;
};

class MemoryLoad : public FlatLoad
{
public:
    explicit MemoryLoad(std::vector<uint8_t> data) : m_Data(std::move(data)) {}

    size_t Position() const { return m_Position; }

    bool BeginChunk() override { return false; }
    bool EndChunk() override { return false; }
    bool IsChunkEnd() override { return m_Position >= m_Data.size(); }
    uint32_t GetChunkTag() override { return 0; }
    uint32_t GetChunkSize() override { return uint32_t(m_Data.size()); }
    bool ReadBytes(void* buffer, uint32_t count) override
    {
        if (m_Failed || m_Position + count > m_Data.size())
        {
            m_Failed = true;
            return false;
        }
        if (count > 0)
            std::memcpy(buffer, m_Data.data() + m_Position, count);
        m_Position += count;
        return true;
    }
    // The form MemorySave writes: a DWORD length (terminator included), then the bytes.
    bool ReadString(BufString<32, 0>& out) override
    {
        uint32_t length = 0;
        if (!ReadDword(length) || length == 0 || length > m_Data.size() - m_Position)
        {
            m_Failed = true;
            return false;
        }
        const char* text = reinterpret_cast<const char*>(m_Data.data() + m_Position);
        m_Position += length;
        out.Assign(text, uint32_t(strnlen(text, length)));
        return true;
    }
    BufString<32, 0> GetString(bool* ok) override
    {
        if (ok != nullptr)
            *ok = false;
        return BufString<32, 0>();
    }
    // The same form: 0 when it fitted, the length needed when the buffer is too small, -1 past the end.
    int32_t ReadCString(char* buffer, uint32_t size) override
    {
        uint32_t length = 0;
        if (!ReadDword(length))
            return -1;
        if (length == 0 || length > size)
            return int32_t(length);
        if (!ReadBytes(buffer, length))
            return -1;
        buffer[length - 1] = '\0';
        return 0;
    }
    bool GetError(uint32_t*) override { return m_Failed; }
    void Release() override {}

private:
    std::vector<uint8_t> m_Data;
    size_t m_Position = 0;
    bool m_Failed = false;
};

// The readers of the save fuzz target "ai_save", by the first byte of its input.
enum SaveReader : uint8_t
{
    READER_SERIALIZER = 0, // the serializer's sample (AI_SaveSample.h)
    READER_TIMER = 1,
    READER_LIMITED_TIMER = 2,
    READER_PARAM_TIMER = 3,
    READER_BIDIRECT_TIMER = 4,
    READER_CONDITIONS = 5,
    READER_COMMAND_ARGS = 6,
};

#ifdef VESK_FUZZ_SEED_DIR
// Leaves bytes a test wrote as a seed of a fuzz target, behind the given head; the file is
// named after its contents, so the same seed is kept once.
inline void WriteFuzzSeed(const char* target, const std::vector<uint8_t>& head,
                          const std::vector<uint8_t>& bytes)
{
    std::string data(head.begin(), head.end());
    data.append(bytes.begin(), bytes.end());
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    char name[32];
    std::snprintf(name, sizeof(name), "%016zx", std::hash<std::string>{}(data));
    std::ofstream(dir / name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

inline void WriteSaveSeed(SaveReader reader, const std::vector<uint8_t>& bytes)
{
    WriteFuzzSeed("ai_save", {uint8_t(reader)}, bytes);
}
#endif

} // namespace Vesk::kavrel::ai::test
