#include "Landscape/QuadTreeMesh.h"

#include "Core/DataChunk.h"
#include "Core/Log.h"

namespace Vesk
{

int32_t QuadTreeMesh::ChooseVertexFormat(int32_t channels, bool tangents)
{
    switch (channels)
    {
    case 1:
        return tangents ? 23 : 6;
    case 2:
        return tangents ? 24 : 7;
    default:
        return -1;
    }
}

bool QuadTreeMesh::Load(DataChunk& chunk, const char* textureFolder, uint32_t arrayFlags, int32_t maxLevels)
{
    (void)textureFolder;
    (void)arrayFlags;
    if (maxLevels <= 0)
        return false;
    if (m_Loaded)
    {
        LogWarning("WARNING: Terrain mesh is already loaded");
        return false;
    }
    Header h{};
    if (chunk.Read(&h, sizeof(h)) != sizeof(h))
    {
        LogWarning("WARNING: VLD header is cut short");
        return false;
    }
    if (h.Version != kVersion)
    {
        LogWarning("WARNING: Unsupported VLD file version: 0x%X", h.Version);
        return false;
    }
    if (h.NumNodes == 0)
    {
        m_Loaded = true;
        return true;
    }
    if (h.NumNodes < 0 || h.NumLeafs < 0 || h.NumLODs <= 0 || h.TotalFaces < 0 || h.TotalVerts < 0 ||
        h.TotalGroups < 0 || h.NumTextures < 0 || h.NumTexChannels < 0)
    {
        LogWarning("WARNING: VLD header holds a negative count");
        return false;
    }
    if (h.NumTexChannels > MAX_TEX_CHANNELS)
    {
        LogWarning("WARNING: Unsupported VLD texture channel count..");
        return false;
    }
    const int32_t format = ChooseVertexFormat(h.NumTexChannels, (h.Flags & 4) != 0);
    if (format < 0)
    {
        LogWarning("WARNING: QuadTreeMesh: Vertex format not found");
        return false;
    }
    LogWarning("WARNING: Terrain meshes with nodes are not read yet (%d nodes)", h.NumNodes);
    return false;
}

} // namespace Vesk
