/*
 * Reads a brush's water record into its sector and shares the animated surface textures between
 * sectors. A sector asks for a material by its frame name pattern; a list holds the loaded
 * materials, so equal patterns share one set of textures. Materials are reference counted: each
 * sector holds one reference and returns it when destroyed, and a material leaves the list when it
 * is deleted.
 */
#include "TerrainWorld/TWorldBrushesWater.h"

#include <cstdio>

#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{

constexpr uint8_t kWaterVersion = 100;

// The list holds no references of its own; DeleteThis unlinks a material, so no entry outlives its
// object.
ListClassContainer& SharedMaterials()
{
    static ListClassContainer list;
    return list;
}

} // namespace

// The pattern comes from the world file and becomes a snprintf format with one int argument, so
// anything else must be refused. "w%03d" passes; "w%d_%d" has two placeholders, and "%s", "%ld"
// and "%%" fail at the character after the percent sign.
bool WaterMaterial::IsFramePattern(const char* pattern)
{
    if (pattern == nullptr)
        return false;
    int placeholders = 0;
    for (const char* p = pattern; *p != 0; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        while (*p == '0' || *p == '-' || *p == '+' || *p == ' ')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        // Also ends the scan when the string stops after a percent sign, before the loop could
        // step past its terminator.
        if (*p != 'd' && *p != 'i' && *p != 'u')
            return false;
        ++placeholders;
    }
    return placeholders == 1;
}

int32_t WaterMaterial::CountShared()
{
    int32_t n = 0;
    for (ListClass* l = SharedMaterials().m_Head; l != nullptr; l = l->m_Next)
        ++n;
    return n;
}

// Returns a reference that the caller must release, or null for a refused pattern or count. A
// material already in the list is returned with the frames it has.
WaterMaterial* WaterMaterial::Load(const char* pattern, uint32_t frames)
{
    if (!IsFramePattern(pattern))
    {
        LogWarning("WARNING: Water frame pattern <%s> needs exactly one integer placeholder", pattern ? pattern : "");
        return nullptr;
    }
    if (frames > kMaxFrames)
    {
        LogWarning("WARNING: Water frame pattern <%s>: %u frames, at most %u", pattern, frames, kMaxFrames);
        return nullptr;
    }
    for (ListClass* l = SharedMaterials().m_Head; l != nullptr; l = l->m_Next)
    {
        auto* m = static_cast<WaterMaterial*>(l);
        if (faststricmp(m->m_Pattern.c_str(), pattern))
        {
            m->AddRef();
            return m;
        }
    }
    auto* m = new WaterMaterial();
    m->LoadFrames(pattern, frames);
    SharedMaterials().AddTail(m);
    return m;
}

bool WaterMaterial::LoadFrames(const char* pattern, uint32_t frames)
{
    ReleaseFrames();
    m_Pattern = pattern;
    if (frames == 0)
        return true;
    m_Frames = new Texture*[frames]();
    m_NumFrames = frames;
    bool all = true;
    for (uint32_t i = 0; i < frames; ++i)
    {
        char name[600];
        // The pattern was checked: one integer placeholder and no other conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(name, sizeof(name), pattern, int(i));
#pragma GCC diagnostic pop
        // A texture that cannot be created leaves a null entry; the remaining frames are still
        // loaded.
        m_Frames[i] = g_pRenderSg != nullptr ? g_pRenderSg->CreateTexture(name) : nullptr;
        all = all && m_Frames[i] != nullptr;
    }
    return all;
}

void WaterMaterial::ReleaseFrames()
{
    for (uint32_t i = 0; i < m_NumFrames; ++i)
        if (m_Frames[i] != nullptr)
            m_Frames[i]->Release();
    delete[] m_Frames;
    m_Frames = nullptr;
    m_NumFrames = 0;
}

WaterMaterial::~WaterMaterial()
{
    ReleaseFrames();
}

void WaterMaterial::DeleteThis()
{
    // A sole list entry has neither neighbour, so the head is compared as well.
    if (m_Next != nullptr || m_Prev != nullptr || SharedMaterials().m_Head == this)
        SharedMaterials().Remove(this);
    delete this;
}

WaterSector::~WaterSector()
{
    if (m_Material != nullptr)
        m_Material->Release();
}

WaterMaterial* WaterSector::Load(IFileStream* s)
{
    uint8_t version = 0;
    if (!TWorldRead::U8(s, version) || version != kWaterVersion)
    {
        LogWarning("WARNING: Invalid store version for water sector: %d", int(version));
        return nullptr;
    }
    uint32_t frames = 0;
    char pattern[512];
    if (!TWorldRead::U32(s, m_Flags) || !TWorldRead::Floats(s, m_Surface, 4) || !TWorldRead::U32(s, m_Value1) ||
        !TWorldRead::U32(s, frames) || !TWorldRead::Floats(s, m_Floats, 2) || !TWorldRead::Float(s, m_Extent) ||
        !TWorldRead::U32(s, m_Value2) || !TWorldRead::U32(s, m_Value3) ||
        !TWorldRead::SizedString(s, pattern, sizeof(pattern)) || !TWorldRead::U8(s, m_Mode))
    {
        LogWarning("WARNING: Water sector runs past its record");
        return nullptr;
    }
    // The model works with half the stored extent: 10 becomes 5.
    m_Extent *= 0.5f;
    if (m_Surface[2] < 0.01f)
    {
        m_Flags &= ~0x2u;
        m_Flags |= 0x1000000u;
    }
    WaterMaterial* material = WaterMaterial::Load(pattern, frames);
    if (material == nullptr)
        return nullptr;
    // The new reference is taken before the old one is released, so reloading the same material
    // does not delete it in between.
    if (m_Material != nullptr)
        m_Material->Release();
    m_Material = material;
    return material;
}

void TerrainWorld::FreeWaterSectors()
{
    while (ListStruct* l = m_WaterSectors.BeginIt)
    {
        m_WaterSectors.Remove(l);
        delete static_cast<WaterSector*>(l);
    }
}

} // namespace Vesk
