// The world file's composer.
#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

void SizedString(ByteWriter& out, const std::string& text)
{
    // The zero is part of the length, so "cab" is stored as 4. The length must fit 16 bits, which
    // limits a text to 65534 characters.
    out.U16(uint16_t(text.size() + 1));
    out.Text(text);
}

void Vector(ByteWriter& out, float x, float y, float z)
{
    out.F32(x);
    out.F32(y);
    out.F32(z);
}

void WorldComposer::AddChunk(uint32_t tag, const Bytes& payload)
{
    AddChunk(tag, payload, uint32_t(payload.size()));
}

void WorldComposer::AddChunk(uint32_t tag, const Bytes& payload, uint32_t declaredSize)
{
    m_Body.U32(tag);
    // The size counts the payload alone, without the 8 bytes of tag and size before it.
    m_Body.U32(declaredSize);
    m_Body.Append(payload);
}

void WorldComposer::AddRaw(const Bytes& bytes)
{
    m_Body.Append(bytes);
}

Bytes WorldComposer::Build() const
{
    // Works on a fresh writer and leaves m_Body as it was, so more chunks can be added and the
    // file built again.
    ByteWriter out;
    out.Tag("KVWD");
    out.U32(m_Header);
    out.Append(m_Body.Get());
    return out.Get();
}

} // namespace Vesk::worldfile
