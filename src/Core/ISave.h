// Chunked binary save streams. A chunk is a four-character tag, a 32-bit size (the bytes that
// follow the size field up to the chunk's end) and a body that may hold further chunks, so a
// reader can skip what it does not know. Writers come in little-endian (kind 0) and byte-swapping
// (kind 2) kinds; they live in the load buffer and are given back with Release.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Vesk
{

class ISave
{
public:
    enum : uint32_t
    {
        KIND_DEFAULT = 0,
        KIND_ENDIAN = 2,
    };

    // A writer over a new file, or null (unknown kind, no load buffer, file not creatable). The
    // file is written beside the path and moved over it by Close (or Release) only when nothing
    // failed, so a failed save leaves the old file intact.
    static ISave* CreateInterface(uint32_t kind, const char* path);

    // Error states (GetError): a write failed, the file could not be created, a seek failed, the
    // finished file could not replace the old one (it is kept beside it under the temporary name
    // that the log's warning gives). SetError stores any other code.
    enum : uint16_t
    {
        ERROR_WRITE = 0,
        ERROR_CREATE = 1,
        ERROR_SEEK = 2,
        ERROR_NOT_IN_PLACE = 3,
    };

    virtual void BeginChunk(uint32_t tag) = 0;
    virtual void EndChunk() = 0;
    virtual bool WriteBytes(const void* buffer, uint32_t count) = 0;
    // The byte-swapping kind writes the values swapped and leaves the array as it was.
    virtual bool WriteWords(uint16_t* buffer, uint32_t count) = 0;
    virtual bool WriteInts(uint32_t* buffer, uint32_t count) = 0;
    virtual bool WriteFloats(float* buffer, uint32_t count) = 0;
    // 32-bit length (text length + 1), the text and its zero.
    virtual bool WriteString(const char* text) = 0;
    // As WriteString with zero padding so the string ends on a multiple of 4 from its length.
    virtual bool WriteAlignedString(const char* text) = 0;
    virtual bool WriteInt(int32_t value) = 0;
    virtual bool WriteDword(uint32_t value) = 0;
    virtual bool WriteShort(int16_t value) = 0;
    virtual bool WriteWord(uint16_t value) = 0;
    virtual bool WriteFloat(float value) = 0;
    virtual bool WriteChar(uint8_t value) = 0;
    virtual bool WriteBool(bool value) = 0;
    virtual void SetError(uint16_t code) = 0;
    // False while no error happened; otherwise stores the error state (when out is given).
    virtual bool GetError(uint16_t* out) = 0;
    virtual void Release() = 0;
    virtual ~ISave() = default;

    template <class T> bool WriteVector3(const T& v) { return WriteFloatsOf<3>(v); }
    template <class T> bool WriteQuaternion(const T& q) { return WriteFloatsOf<4>(q); }
    template <class T> bool WriteMatrix4(const T& m) { return WriteFloatsOf<16>(m); }
    template <class T> bool WriteBox3(const T& b) { return WriteFloatsOf<6>(b); }

    // The 32-bit id under which an object is saved: a serial this writer assigns on first sight
    // (1, 2, ...), the same for every later call with the object; 0 for null. Loaders register
    // each recreated object under the id they read (ILoad::RegisterPointer).
    virtual uint32_t GetSaveId(const void* object) = 0;

    // Finishes the file and puts it in place of the old one; true when it is there. After a
    // false result GetError tells why, until Release. Writes after Close fail. Release closes a
    // writer that was not closed (its result is then only in the log).
    virtual bool Close() { return !GetError(nullptr); }

private:
    template <int N, class T> bool WriteFloatsOf(const T& value)
    {
        static_assert(sizeof(T) >= N * sizeof(float) && std::is_trivially_copyable_v<T>);
        float f[N];
        std::memcpy(f, &value, sizeof(f));
        return WriteFloats(f, N);
    }
};

} // namespace Vesk
