// The world file's composer: the magic "KVWD", a header word and a flat list of tagged chunks.
// Chunk writers append their payloads with the shared little-endian writer; the composer adds the
// tag and size of each. The data builder writes the demo level with it; the tests write their
// fixtures with it (well formed or deliberately broken).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/MeshWriters.h"

namespace Vesk::worldfile
{

using Bytes = std::vector<uint8_t>;
using writers::ByteWriter;

// A four-character code as one 32-bit value, first character in the top byte: written as a u32,
// its bytes appear reversed in the file ("BRSH" reads "HSRB").
constexpr uint32_t ChunkTag(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// A sized string: u16 length including the terminating zero, then the characters and the zero.
void SizedString(ByteWriter& out, const std::string& text);
void Vector(ByteWriter& out, float x, float y, float z);

class WorldComposer
{
public:
    explicit WorldComposer(uint32_t header = 0) : m_Header(header) {}

    // A chunk whose size field is the payload's size.
    void AddChunk(uint32_t tag, const Bytes& payload);
    // A chunk whose size field says declaredSize whatever the payload holds (broken files).
    void AddChunk(uint32_t tag, const Bytes& payload, uint32_t declaredSize);
    // Raw bytes after the chunks so far (a torn chunk header, trailing garbage).
    void AddRaw(const Bytes& bytes);

    Bytes Build() const;

private:
    uint32_t m_Header;
    ByteWriter m_Body;
};

} // namespace Vesk::worldfile
