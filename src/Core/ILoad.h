// Chunked binary load streams: the reader of the files ISave writes. Kinds 0 and 2 read a disk
// file, kind 1 any file the file system library opens. Every size and string length read from a
// file is checked against the bytes left in the innermost open chunk (or the file).
#pragma once

#include <cstdint>

#include "Core/BufString.h"

namespace Vesk
{

class ILoad
{
public:
    enum : uint32_t
    {
        KIND_FILE = 0,
        KIND_VFS = 1,
        KIND_FILE_ENDIAN = 2, // reads little-endian like kind 0
    };
    static constexpr uint32_t kMaxChunkSize = 512000000;
    static constexpr uint32_t kMaxPointers = 8192;

    static ILoad* CreateInterface(uint32_t kind, const char* path);

    // The process-wide table of saved ids and the objects recreated for them.
    static void RegisterPointer(void* object, uint32_t savedId);
    static void* GetRegisteredPointer(uint32_t savedId);
    static void ClearPointers();

    virtual bool BeginChunk() = 0;
    virtual bool EndChunk() = 0;
    virtual bool IsChunkEnd() = 0;
    virtual uint32_t GetChunkTag() = 0;
    virtual uint32_t GetChunkSize() = 0;
    virtual bool ReadBytes(void* buffer, uint32_t count) = 0;
    // The next count bytes where the stream holds them in memory, valid until the stream is
    // released; the stream moves past them. Null, and nothing read, when the stream does not keep
    // its bytes in memory or fewer are left in the innermost open chunk (or the file): the caller
    // then reads them with ReadBytes.
    virtual const uint8_t* ReadInPlace(uint32_t count)
    {
        (void)count;
        return nullptr;
    }
    virtual bool ReadInt(int32_t& out) = 0;
    virtual int32_t GetInt(bool* ok) = 0;
    virtual bool ReadDword(uint32_t& out) = 0;
    virtual uint32_t GetDword(bool* ok) = 0;
    virtual bool ReadShort(int16_t& out) = 0;
    virtual int16_t GetShort(bool* ok) = 0;
    virtual float GetFloat(bool* ok) = 0;
    virtual bool ReadFloat(float& out) = 0;
    virtual uint8_t GetChar(bool* ok) = 0;
    virtual bool ReadChar(uint8_t& out) = 0;
    virtual bool GetBool(bool* ok) = 0;
    virtual bool ReadBool(bool& out) = 0;
    virtual bool ReadString(BufString<32, 0>& out) = 0;
    virtual BufString<32, 0> GetString(bool* ok) = 0;
    // Returns 0 when the string was read into the buffer, the stored length when the buffer is
    // too small (the reader stays on the length field), -1 on a failed read.
    virtual int32_t ReadCString(char* buffer, uint32_t size) = 0;
    virtual bool GetError(uint32_t* out) = 0;
    virtual void Release() = 0;
    virtual ~ILoad() = default;
};

} // namespace Vesk
