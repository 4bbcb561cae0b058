// The input is the text of a room's depth-of-field parameter (up to its first zero byte), given
// to the first of two rooms of a small world file. The world always loads; the room keeps a type
// of 0 to 3 with four finite values, or none (-1) with the values untouched; the second room,
// which has no parameters, keeps none.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/RootServer.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "resvault/resvault.h"
#include "world/SmallLevelWriters.h"
#include "world/VisAreaWriters.h"
#include "world/WorldFileWriter.h"

#include "../HeadlessServer.h"
#include "../MemoryFile.h"
#include "../QuietLog.h"

namespace
{

using namespace Vesk;
using namespace Vesk::worldfile;

// A world takes the render server's main render manager; the root server comes first.
void Start()
{
    static const bool started = []
    {
        new RootServer();
        vfuzz::MakeHeadlessServer("FuzzRoomDof");
        return true;
    }();
    (void)started;
}

bool SameValues(const TWorldFloat4& a, const TWorldFloat4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    Start();
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::char_traits<char>::length(text.c_str()));

    RoomDesc hall = BoxRoomDesc("hall", {0.0f, 0.0f, 0.0f}, {10.0f, 4.0f, 10.0f});
    hall.paramFirst = 0;
    hall.paramCount = 2;
    RoomDesc cellar = BoxRoomDesc("cellar", {0.0f, 0.0f, 10.0f}, {10.0f, 4.0f, 20.0f});
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), QuadTreePropertiesChunk());
    file.AddChunk(ChunkTag("VACP"), RoomParamsPayload({{1, "stone"}, {VisibleArea::ROOM_DOF_KEY, text}}, {}));
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({hall, cellar}));
    const Bytes bytes = file.Build();
    if (!vfuzz::AddMemoryFile("room_dof.vwd", bytes.data(), bytes.size()))
        std::abort();

    const VisibleArea fresh;
    auto* world = new TerrainWorld();
    if (!world->Load("room_dof.vwd", nullptr) || world->m_NumVisAreas != 2)
        std::abort();
    const VisibleArea& room = world->m_VisAreas[0];
    if (room.m_DofType < -1 || room.m_DofType > 3)
        std::abort();
    if (room.m_DofType < 0 && !SameValues(room.m_DofValues, fresh.m_DofValues))
        std::abort();
    const TWorldFloat4& v = room.m_DofValues;
    if (room.m_DofType >= 0 &&
        !(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w)))
        std::abort();
    const VisibleArea& other = world->m_VisAreas[1];
    if (other.m_DofType != -1 || !SameValues(other.m_DofValues, fresh.m_DofValues))
        std::abort();
    world->Shutdown();
    delete world;
    VFS_RemoveMemoryFile("room_dof.vwd", 1);
    return 0;
}
