// Water surfaces of brushes: the sector a 'WATR' sub-chunk describes and the animated water
// material its frames come from, shared by every sector with the same frame pattern.
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Core/RefClass.h"

class IFileStream;

namespace Vesk
{

class Texture;

class WaterMaterial : public RefClass, public ListClass
{
public:
    static constexpr uint32_t kMaxFrames = 256;

    // The shared material of the pattern with one more reference, or a new one with its frames
    // loaded (a missing frame leaves a null texture; the material is kept). Null for a pattern
    // that is not exactly one integer placeholder among plain characters, or too many frames.
    static WaterMaterial* Load(const char* pattern, uint32_t frames);
    // Whether the pattern holds exactly one integer placeholder ("%d", "%03d", ...) and no other '%'.
    static bool IsFramePattern(const char* pattern);
    // Materials alive in the shared list.
    static int32_t CountShared();

    // Releases the old frames and creates the pattern's frames 0 .. frames-1 through the render
    // server; true when every frame was created (0 frames: true).
    bool LoadFrames(const char* pattern, uint32_t frames);

    uint32_t m_NumFrames = 0;
    Texture** m_Frames = nullptr;
    BufString<32, 0> m_Pattern;

protected:
    ~WaterMaterial() override;
    void DeleteThis() override;

private:
    void ReleaseFrames();
};

struct WaterSector : public ListStruct
{
    WaterSector() = default;
    ~WaterSector();
    WaterSector(const WaterSector&) = delete;
    WaterSector& operator=(const WaterSector&) = delete;

    // One 'WATR' payload; the water material (non-null on success).
    WaterMaterial* Load(IFileStream* stream);

    uint32_t m_Flags = 0;
    float m_Surface[4] = {};
    uint32_t m_RunTime[2] = {};
    float m_Floats[2] = {};
    uint32_t m_Value1 = 0;
    uint32_t m_RunTimeWord = 0;
    float m_Extent = 0.98f; // stored halved
    uint32_t m_Value2 = 0;
    uint32_t m_Value3 = 0;
    uint8_t m_Mode = 0;
    WaterMaterial* m_Material = nullptr; // one reference held
    uint32_t m_RunTimeWord2 = 0;
};

} // namespace Vesk
