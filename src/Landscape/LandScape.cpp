#include "Landscape/LandScape.h"

#include <cstring>
#include <new>

#include "Collision/Collision.h"
#include "Core/DataChunk.h"
#include "Core/Log.h"
#include "Core/Types.h"
#include "Core/VScript.h"
#include "Landscape/QuadTreeMesh.h"
#include "UI/ConVar.h"
#include "resvault/resvault.h"

namespace Vesk
{

ConVar land_static("land_static", true);
ConVar land_maxlod("land_maxlod", int32_t(5));
ConVar land_loddist("land_loddist", 1200.0f);
ConVar l_detailmap_optimize("l_detailmap_optimize", true);

namespace
{

constexpr uint32_t kTagTerrain = MakeFourCC('D', 'N', 'L', 'V');
constexpr uint32_t kTagHeightMap = MakeFourCC('P', 'M', 'T', 'H');
// The collision grid over the level's ground.
constexpr int32_t kGridCells = 64;
constexpr float kGridSize = 9000.0f;

// The stored 1/(end - start), with 1 in place of a zero range.
float InverseRange(float start, float end)
{
    const float range = end - start;
    return 1.0f / (range != 0.0f ? range : 1.0f);
}

} // namespace

LandScape::LandScape() = default;

LandScape::~LandScape()
{
    delete m_TerrainMesh;
}

void LandScape::SetTextureFolder(const char* folder)
{
    m_TextureFolder = folder != nullptr ? folder : "";
    const uint32_t n = m_TextureFolder.Length();
    if (n > 0 && m_TextureFolder.Get()[n - 1] != '\\')
        m_TextureFolder += "\\";
}

bool LandScape::LoadProperties(const VScriptBlock& block, uint32_t bufferFlags, uint32_t formatOverride)
{
    SetTextureFolder(block.GetString("Textures"));
    const char* file = block.GetString("TerrainVLD");
    if (file == nullptr)
    {
        LogWarning("WARNING: No terrain vld defined");
        return false;
    }
    if (!Load(file, bufferFlags, formatOverride))
    {
        LogWarning("WARNING: Failed to load terrain vld <%s>", file);
        return false;
    }
    return true;
}

bool LandScape::Load(const char* fileName, uint32_t bufferFlags, uint32_t formatOverride)
{
    if (m_TerrainMesh != nullptr)
    {
        LogWarning("WARNING: Landscape is already loaded");
        return false;
    }
    int32_t maxLevels = 5;
    uint32_t arrayFlags = 63;
    if (land_static.GetBool())
    {
        maxLevels = 1;
        arrayFlags = QuadTreeMesh::COPY_POSITIONS | QuadTreeMesh::COPY_FACES;
        bufferFlags |= BUFFER_STATIC_VERTICES | BUFFER_STATIC_INDICES;
    }
    IFileStream* stream = fileName != nullptr ? VFS_OpenFile(fileName, VFS_OPEN_EXISTING) : nullptr;
    if (stream == nullptr)
        return false;
    const uint32_t fileSize = stream->GetSize();
    uint8_t* image = nullptr;
    uint32_t pos = 0;
    while (pos < fileSize)
    {
        uint32_t head[2] = {0, 0};
        if (fileSize - pos < DataChunk::kHeaderSize || stream->Read(head, sizeof(head)) != 1)
        {
            LogWarning("WARNING: Landscape file <%s> ends inside a chunk header", fileName);
            break;
        }
        const uint32_t body = pos + DataChunk::kHeaderSize;
        if (head[1] > fileSize - body)
        {
            LogWarning("WARNING: Landscape chunk runs past the end of <%s>", fileName);
            break;
        }
        if (head[0] == kTagTerrain)
        {
            if (image == nullptr)
            {
                image = new (std::nothrow) uint8_t[fileSize];
                if (image == nullptr || stream->Seek(0, 0) != 1 || stream->Read(image, fileSize) != 1)
                {
                    delete[] image;
                    image = nullptr;
                }
            }
            if (image != nullptr && m_TerrainMesh == nullptr)
            {
                DataChunk chunk(image + pos);
                QuadTreeMesh* mesh = new (std::nothrow) QuadTreeMesh;
                if (mesh != nullptr && mesh->Load(chunk, m_TextureFolder.Get(), arrayFlags, maxLevels))
                    m_TerrainMesh = mesh;
                else
                    delete mesh;
            }
        }
        else if (head[0] == kTagHeightMap)
        {
            stream->Seek(int32_t(body), 0);
            m_HeightMap.Load(stream, head[1]);
        }
        else
        {
            char tag[5] = {};
            std::memcpy(tag, head, 4);
            LogWarning("WARNING: Unknown landscape chunk <%s> skipped", tag);
        }
        stream->Seek(int32_t(body + head[1]), 0);
        pos = body + head[1];
    }
    if (m_TerrainMesh == nullptr)
    {
        delete[] image;
        VFS_CloseFile(stream);
        return false;
    }
    m_VertexFormat = formatOverride != kNoFormatOverride ? int32_t(formatOverride) : m_TerrainMesh->GetVertexFormat();
    m_BufferFlags = bufferFlags;
    // The mesh copied every array it keeps, so nothing points into the image once it is freed.
    // Render buffers are not built yet.
    delete[] image;
    VFS_CloseFile(stream);
    if (IsCollisionBuildEnabled())
    {
        m_TerrainMesh->BuildCollisionGrid(kGridCells, kGridCells, kGridSize, kGridSize);
        const int32_t bytes = m_TerrainMesh->CreateCollisionMeshes();
        LogPrintf("Terrain collision tree created on %d bytes...", bytes);
    }
    return true;
}

void LandScape::SetRenderParam(int32_t kind, const void* value)
{
    switch (kind)
    {
    case PARAM_PROJECTION:
    {
        const float* m = static_cast<const float*>(value);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                m_Projection[c * 4 + r] = m[r * 4 + c];
        break;
    }
    case PARAM_PROJECTION2:
        m_Projection2 = static_cast<const float*>(value);
        break;
    case PARAM_AMBIENT:
        std::memcpy(m_Ambient, value, sizeof(m_Ambient));
        break;
    case PARAM_TEXTURE:
        m_Texture = value;
        break;
    default:
        break;
    }
}

void LandScape::SetFogRange(float start, float end, float factor)
{
    m_FogParams[0] = start;
    m_FogParams[1] = end;
    m_FogParams[2] = InverseRange(start, end);
    m_FogParams[3] = factor;
}

void LandScape::SetFadeRange(float start, float end)
{
    m_FadeParams[0] = start;
    m_FadeParams[1] = end;
    m_FadeParams[2] = InverseRange(start, end);
}

} // namespace Vesk
