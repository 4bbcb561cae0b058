// The outdoor ground of a level: a quad-tree terrain mesh and a height map read from one
// landscape file (chunks "VLND" and "HTMP"), with the render parameters the terrain world hands
// it each frame.
//
// When the level asks for collision data, the mesh's collision meshes and its 64 × 64 grid over
// 9000 × 9000 units are built after loading.
//
// Not yet: the render buffers built from the leaves (static vertex and index ranges, render
// buffer records and material batches), the landscape effect with its render-state choice, the
// leaf collection and the drawing.
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Core/RefClass.h"
#include "Landscape/HeightMap.h"

namespace Vesk
{

class QuadTreeMesh;
class VScriptBlock;
class ConVar;

extern ConVar land_static;
extern ConVar land_maxlod;
extern ConVar land_loddist;
extern ConVar l_detailmap_optimize;

class LandScape : public RefClass
{
public:
    static constexpr uint32_t kNoFormatOverride = 0x7fffffff;
    // Buffer flags: the leaves live in static vertex buffers; each leaf has a static index range.
    enum : uint32_t
    {
        BUFFER_STATIC_VERTICES = 1,
        BUFFER_STATIC_INDICES = 2,
    };
    enum RenderParam : int32_t
    {
        PARAM_PROJECTION = 0,
        PARAM_PROJECTION2 = 1,
        PARAM_AMBIENT = 2,
        PARAM_TEXTURE = 3,
    };

    LandScape();
    ~LandScape() override;

    // Reads the "Terrain" block: "Textures" (the texture folder) and "TerrainVLD" (the file).
    bool LoadProperties(const VScriptBlock& block, uint32_t bufferFlags, uint32_t formatOverride);
    bool Load(const char* fileName, uint32_t bufferFlags, uint32_t formatOverride);

    void SetRenderParam(int32_t kind, const void* value);
    void SetFogRange(float start, float end, float factor);
    void SetFadeRange(float start, float end);

    const QuadTreeMesh* GetTerrainMesh() const { return m_TerrainMesh; }
    QuadTreeMesh* GetTerrainMesh() { return m_TerrainMesh; }
    const HeightMap& GetHeightMap() const { return m_HeightMap; }
    const char* GetTextureFolder() const { return m_TextureFolder.Get(); }
    uint32_t GetBufferFlags() const { return m_BufferFlags; }
    int32_t GetVertexFormat() const { return m_VertexFormat; }
    const float* GetFogParams() const { return m_FogParams; }
    const float* GetFadeParams() const { return m_FadeParams; }
    const float* GetProjection() const { return m_Projection; }
    const float* GetAmbient() const { return m_Ambient; }

    // Owned by the terrain world, written before drawing.
    const float* m_FogColor = nullptr;

private:
    void SetTextureFolder(const char* folder);

    QuadTreeMesh* m_TerrainMesh = nullptr;
    HeightMap m_HeightMap;
    BufString<32, 0> m_TextureFolder;
    float m_FogParams[4] = {1100.0f, 1500.0f, 0.0025f, 1.0f};
    float m_FadeParams[4] = {1100.0f, 1500.0f, 0.0025f, 1.0f};
    float m_Projection[16] = {};
    const float* m_Projection2 = nullptr;
    float m_Ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const void* m_Texture = nullptr;
    uint32_t m_BufferFlags = 0;
    int32_t m_VertexFormat = -1;
};

} // namespace Vesk
