// The world file's AI chunks handed to the level's AI manager: its readers take a load stream, so
// the chunk is given to them through a reader that never goes past the chunk's bytes.
#include <cstring>

#include "Client/app/Level.h"
#include "Core/FlatLoad.h"
#include "Core/Log.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// One chunk of the world file as a flat load stream: little-endian values, strings as a 32-bit
// length with the terminator; no nested chunks.
class WorldChunkLoad final : public FlatLoad
{
public:
    WorldChunkLoad(IFileStream* stream, uint32_t tag, uint32_t size) : m_Stream(stream), m_Tag(tag), m_Left(size)
    {
    }

    bool BeginChunk() override { return false; }
    bool EndChunk() override { return false; }
    bool IsChunkEnd() override { return m_Left == 0; }
    uint32_t GetChunkTag() override { return m_Tag; }
    uint32_t GetChunkSize() override { return m_Left; }
    bool ReadBytes(void* buffer, uint32_t count) override
    {
        // The stream reads all of it or fails: anything but its success is a failed read.
        if (m_Error || count > m_Left || (count > 0 && m_Stream->Read(buffer, count) != 1))
        {
            m_Error = true;
            return false;
        }
        m_Left -= count;
        return true;
    }
    bool ReadString(BufString<32, 0>& out) override
    {
        bool ok = false;
        out = GetString(&ok);
        return ok;
    }
    BufString<32, 0> GetString(bool* ok) override
    {
        BufString<32, 0> text;
        char buffer[512];
        const int32_t result = ReadCString(buffer, sizeof(buffer));
        if (ok != nullptr)
            *ok = result == 0;
        if (result == 0)
            text = buffer;
        return text;
    }
    int32_t ReadCString(char* buffer, uint32_t size) override
    {
        uint32_t length = 0;
        if (!ReadDword(length))
            return -1;
        if (length == 0 || length > m_Left)
        {
            m_Error = true;
            return -1;
        }
        if (length > size)
        {
            // The reader keeps its place on the length, as its callers expect.
            m_Stream->Seek(-4, 1);
            m_Left += 4;
            return int32_t(length);
        }
        if (!ReadBytes(buffer, length))
            return -1;
        buffer[length - 1] = 0;
        return 0;
    }
    bool GetError(uint32_t* out) override
    {
        if (out != nullptr)
            *out = m_Error ? 1u : 0u;
        return m_Error;
    }
    void Release() override {}

private:
    IFileStream* m_Stream;
    uint32_t m_Tag;
    uint32_t m_Left;
    bool m_Error = false;
};

} // namespace

bool Level::LoadAIChunk(IFileStream* stream, uint32_t tag, uint32_t size)
{
    if (tag == Tag("AIAN"))
    {
        if (m_Restoring || size < 8)
            return true;
        stream->GetDword();
        const uint32_t version = stream->GetDword();
        if (version < 0x200 || m_AI == nullptr)
            return true;
        WorldChunkLoad load(stream, tag, size - 8);
        if (!m_AI->LoadAnchors(&load, 0))
            LogWarning("WARNING: Can't load anchors");
        return true;
    }
    if (m_AI == nullptr)
        return true;
    WorldChunkLoad load(stream, tag, size);
    // Global data the AI refuses is reported; the world's load goes on (the chunk is the world's to
    // skip, whatever the reader took of it).
    if (tag == Tag("AI  "))
    {
        if (!m_AI->LoadGlobalData(&load, 0, m_Restoring))
            LogWarning("WARNING: Can't load global ai data");
    }
    else if (tag == Tag("ODGL"))
        return m_AI->LoadOutdoorVisionMap(&load, 0);
    else if (tag == Tag("PATH"))
        m_AI->LoadPaths(&load, &m_AILevel);
    else if (tag == Tag("WAYP"))
        return m_AI->LoadWayPoints(&load, &m_AILevel);
    return true;
}

} // namespace Vesk::kavrel
