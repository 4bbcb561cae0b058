// Triggers and helpers read from the world file.
#include "Client/WorldObjects.h"

#include <cstring>

#include "Client/LevelChunksReader.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

// Decodes triggers and two kinds of helpers from a chunk reader, field by field in stored order,
// so no read may be moved or dropped. Both helpers take their common record through this function,
// and the geometry helper then reads one more value. Success is judged by the reader's Ok() after
// a run of reads.
bool ReadHelper(ChunkReader& in, HelperRecord& r)
{
    r.position = in.Vec();
    r.rotation = in.Quat();
    r.size = in.Vec();
    r.kind = in.U16();
    r.flags = in.U16();
    r.id = in.U32();
    return in.Ok();
}

} // namespace

bool BaseTrigger::LoadFromStream(ChunkReader& in, int32_t version, const char* const* strings, int32_t numStrings)
{
    m_Flags = in.U32();
    m_Position = in.Vec();
    m_Rotation = in.Quat();
    m_BoxMin = in.Vec();
    m_BoxMax = in.Vec();
    Matrix4 rotation;
    m_Rotation.ToMatrix(rotation);
    // Row 2 of the matrix is the rotated local Z axis; an identity rotation gives (0, 0, 1).
    m_Normal = Vector3(rotation.m[2][0], rotation.m[2][1], rotation.m[2][2]);
    char text[512];
    in.Text(text, sizeof(text));
    if (std::strlen(text) > 31)
        LogWarning("WARNING: Unsupported trigger name <%s>", text);
    SafeStrCopy(m_Name, text, sizeof(m_Name));
    in.Text(text, sizeof(text));
    in.Text(text, sizeof(text));
    in.Text(text, sizeof(text)); // the script
    if (version >= 258)
    {
        const uint32_t index = in.U32();
        in.U32();
        // Widening keeps an index of 0xFFFFFFFF at 4294967295 instead of -1, so it fails the test
        // and gives null.
        m_String = int64_t(index) < numStrings && strings != nullptr ? strings[index] : nullptr;
    }
    if (!in.Ok())
        return false;
    LogPrintf("Trigger <%s>: not yet, area triggers do not work", m_Name);
    return false;
}

bool WallSnapHelper::Load(ChunkReader& in)
{
    return ReadHelper(in, m_Record);
}

bool GeomHelper::Load(ChunkReader& in)
{
    if (!ReadHelper(in, m_Record))
        return false;
    m_Value = in.U32();
    return in.Ok();
}

} // namespace Vesk::kavrel
