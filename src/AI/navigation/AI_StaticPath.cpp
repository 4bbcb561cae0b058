// The level's static paths: named polylines of the path chunk, kept by the path manager, and the
// paths made to walk them.
#include <cmath>
#include <cstring>

#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Little-endian reads over the chunk's bytes; a read past the end fails the whole reader.
class ChunkReader
{
public:
    // Takes no copy: the bytes have to outlive the reader.
    ChunkReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool Failed() const { return m_Failed; }
    size_t Left() const { return m_Failed ? 0 : m_Size - m_Position; }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Bytes(b, 4);
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    float F32()
    {
        const uint32_t u = U32();
        float f = 0.0f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    void Bytes(uint8_t* out, size_t count)
    {
        // m_Position never passes m_Size, so the subtraction cannot wrap; m_Position + count
        // could, for a huge count.
        if (m_Failed || count > m_Size - m_Position)
        {
            // The failure sticks: later reads hand out zeros as well, so a caller may read a run
            // of fields and ask Failed() once at the end.
            m_Failed = true;
            std::memset(out, 0, count);
            return;
        }
        std::memcpy(out, m_Data + m_Position, count);
        m_Position += count;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
    bool m_Failed = false;
};

bool Refuse(const char* why)
{
    LogWarning("WARNING: Path chunk refused: %s", why);
    return false;
}
} // namespace

void PathManager::ClearStaticPaths()
{
    m_StaticPaths.clear();
    m_StaticPaths.shrink_to_fit();
    m_StaticPathPoints.clear();
    m_StaticPathPoints.shrink_to_fit();
}

bool PathManager::LoadStaticPaths(ILoad* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    if (stream == nullptr)
        return false;
    VESK_MARK_ALLOCATION_SITE("PathManager::LoadStaticPaths");
    std::vector<uint8_t> bytes(stream->GetChunkSize());
    // An empty chunk skips the read and goes on with size 0; the first U32 then fails and the
    // chunk is refused.
    if (!bytes.empty() && !stream->ReadBytes(bytes.data(), uint32_t(bytes.size())))
        return Refuse("its bytes could not be read");
    return LoadStaticPathsFromBytes(bytes.data(), bytes.size());
}

// Layout as read: a point count, three floats for each point, a path count, then for each path a
// 32-byte name, its first point, its point count and a closed flag. Both tables are built in
// locals, so a refused chunk leaves the paths loaded before it in place.
bool PathManager::LoadStaticPathsFromBytes(const uint8_t* data, size_t size)
{
    VESK_MARK_ALLOCATION_SITE("PathManager::LoadStaticPathsFromBytes");
    ChunkReader in(data, size);
    // Dividing what is left, rather than multiplying the count, keeps the test free of overflow: a
    // 100-byte chunk has 96 bytes after the count, so at most 8 points pass.
    const uint32_t pointCount = in.U32();
    // Every count is held against the bytes that are really there before anything is sized by it.
    if (in.Failed() || pointCount > in.Left() / 12u)
        return Refuse("the point table runs past the chunk");
    std::vector<Vector3> points(pointCount);
    for (Vector3& p : points)
    {
        p.x = in.F32();
        p.y = in.F32();
        p.z = in.F32();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return Refuse("a point is not a number");
    }
    const uint32_t pathCount = in.U32();
    if (in.Failed() || pathCount > in.Left() / CHUNK_PATH_RECORD)
        return Refuse("the path table runs past the chunk");
    std::vector<StaticPath> paths(pathCount);
    for (StaticPath& path : paths)
    {
        uint8_t name[32];
        in.Bytes(name, sizeof(name));
        const void* end = std::memchr(name, 0, sizeof(name));
        if (end == nullptr)
            return Refuse("a path name has no end");
        size_t length = size_t(static_cast<const uint8_t*>(end) - name);
        if (length > StaticPath::NAME_LENGTH)
        {
            LogWarning("WARNING: Path name '%s' is longer than %u characters; it is cut",
                       reinterpret_cast<char*>(name), StaticPath::NAME_LENGTH);
            length = StaticPath::NAME_LENGTH;
        }
        std::memcpy(path.name, name, length);
        path.name[length] = 0;
        path.length = uint16_t(length);
        path.first = in.U32();
        const uint32_t count = in.U32();
        path.closed = in.U32() != 0 ? 1u : 0u;
        if (count < 2)
            return Refuse("a path has fewer than 2 points");
        // Summed in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
        if (uint64_t(path.first) + uint64_t(count) > uint64_t(pointCount))
            return Refuse("a path's points run past the point table");
        path.count = int32_t(count);
    }
    if (in.Failed())
        return Refuse("the chunk ends inside a record");
    // Replacing the vectors ends the life of the records and points in them, so a StaticPath
    // pointer must not be kept across a load or a ClearStaticPaths.
    m_StaticPathPoints = std::move(points);
    m_StaticPaths = std::move(paths);
    return true;
}

const StaticPath* PathManager::FindStaticPath(const char* name) const
{
    VESK_ASSERT_TEXT(name != nullptr, "szName != NULL");
    if (name == nullptr)
        return nullptr;
    // With two equal names, or two that became equal when cut, the first in chunk order wins. The
    // compare uses the stored name, so an overlong one is found by its cut form.
    for (const StaticPath& path : m_StaticPaths)
        if (std::strcmp(path.name, name) == 0)
            return &path;
    return nullptr;
}

// Turns the points of a record into a list of temporary waypoints and hands the list to a new
// path. Until Create succeeds the list belongs to this function, so a failure on the way releases
// it; afterwards the path's destructor does.
IPath* PathManager::CreateStaticPath(const char* name)
{
    const StaticPath* record = FindStaticPath(name);
    if (record == nullptr)
        return nullptr;
    WayPointList* list = WayPointList::Allocate();
    if (list == nullptr)
        return nullptr;
    const Vector3* points = GetStaticPathPoints(*record);
    for (int32_t i = 0; i < record->count; ++i)
    {
        WayPoint* wp = WayPoint::CreateTemporary(points[i]);
        if (wp == nullptr)
        {
            WayPointList::Release(list);
            return nullptr;
        }
        list->PushBack(wp);
    }
    IPath* path = WayPointPath::Create(list, record->closed != 0);
    // Create does not release the list when it returns null.
    if (path == nullptr)
    {
        WayPointList::Release(list);
        return nullptr;
    }
    AddPath(path);
    return path;
}

} // namespace Vesk::kavrel::ai
