// Reading the world file: a stream that is a window over one chunk's payload, so that no reader
// (nor a loader it calls) reads past the chunk it was given, and the little-endian field readers
// the chunk readers share.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "resvault/resvault.h"

namespace Vesk
{

// A tag (TWorldTag, TerrainWorld.h) as four printable characters and a zero (others shown as '?').
void TWorldTagText(uint32_t tag, char out[5]);

// A read-only window of size bytes at offset begin of the parent stream. Positions, seeks and the
// size are relative to the window; a read that would cross its end fails and reads nothing. The
// parent stays owned by the caller and must outlive the window.
class TWorldChunkStream final : public IFileStream
{
public:
    TWorldChunkStream(IFileStream* parent, uint32_t begin, uint32_t size);
    ~TWorldChunkStream() override;
    TWorldChunkStream(const TWorldChunkStream&) = delete;
    TWorldChunkStream& operator=(const TWorldChunkStream&) = delete;

    int Read(void* buffer, uint32_t count) override;
    int Write(const void*, uint32_t) override { return 0; }
    int Seek(int32_t offset, int origin) override;
    uint32_t Tell() override { return m_Position; }
    int SetSize(uint32_t) override { return 0; }
    uint32_t GetSize() override { return m_Size; }
    uint8_t GetChar() override;
    uint16_t GetWord() override;
    uint32_t GetDword() override;
    int PutChar(uint8_t) override { return 0; }
    int PutWord(uint16_t) override { return 0; }
    int PutDword(uint32_t) override { return 0; }
    int IsEOF() override { return m_Position >= m_Size; }
    int Flush() override { return 1; }
    void* GetData() override { return nullptr; }

    uint32_t Remaining() const { return m_Size - m_Position; }

private:
    IFileStream* m_Parent;
    uint32_t m_Begin;
    uint32_t m_Size;
    uint32_t m_Position = 0;
};

// Field readers: each reads one little-endian value and returns false, leaving the output as it
// was, when the stream has not enough bytes.
namespace TWorldRead
{
bool U8(IFileStream* s, uint8_t& out);
bool U16(IFileStream* s, uint16_t& out);
bool U32(IFileStream* s, uint32_t& out);
bool I32(IFileStream* s, int32_t& out);
bool Float(IFileStream* s, float& out);
bool Floats(IFileStream* s, float* out, uint32_t count);
bool Vector(IFileStream* s, Vector3& out);
// Sized string into a buffer of bufferSize bytes, always terminated: a length of bufferSize or
// more reads bufferSize bytes, zeroes the last and skips the rest.
bool SizedString(IFileStream* s, char* buffer, uint32_t bufferSize);
bool Skip(IFileStream* s, uint32_t count);
// Bytes left before the stream's end.
uint32_t Remaining(IFileStream* s);
// True when count records of at least recordBytes each can still be in the stream.
bool CountFits(IFileStream* s, uint32_t count, uint32_t recordBytes);
// The same, logging "WARNING: <chunk> chunk of <file> holds fewer bytes than its <count> <records>
// need" when they cannot.
bool CountFitsOrWarn(IFileStream* s, uint32_t count, uint32_t recordBytes, const char* chunk,
                     const char* records, const char* fileName);
} // namespace TWorldRead

} // namespace Vesk
