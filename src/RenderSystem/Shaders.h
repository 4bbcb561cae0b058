// Vertex and pixel shader programs: shared, reference-counted device objects owned by the render
// server, found by their resolved path and a feature key. The server compiles a program once per
// path and key (from assembly for ".vsa"/".psa", from HLSL otherwise, with macros made from the
// key), or loads it from the shader cache, and records which constant register the code uses for
// each of the engine's well-known constants. How they are built: ShaderBuild.h.
#pragma once

#include "Core/BufString.h"
#include "Platform/gpu/Device3D.h"

#include <cstdint>

namespace Vesk
{

class RenderServer;

// ---- Feature keys ----

// Flag bits of the vertex key, and the macro each defines.
enum : uint32_t
{
    VSK_FOG_ENABLED = 0x1,            // FOG_ENABLED
    VSK_LIGHTING_ENABLED = 0x2,       // LIGHTING_ENABLED
    VSK_VERTEX_COLORS_ENABLED = 0x4,  // VERTEX_COLORS_ENABLED
    VSK_SPECULAR_ENABLED = 0x8,       // SPECULAR_ENABLED
    VSK_BATCHING_ENABLED = 0x10,      // BATCHING_ENABLED
    VSK_SKIN_BONES_2 = 0x20,          // SKIN_BONES "2" (the first set bit of the three wins)
    VSK_SKIN_BONES_3 = 0x40,          // SKIN_BONES "3"
    VSK_SKIN_BONES_4 = 0x80,          // SKIN_BONES "4"
    VSK_DEFORM_ENABLED = 0x100,       // DEFORM_ENABLED
    VSK_INTENSITY_ENABLED = 0x200,    // INTENSITY_ENABLED
    VSK_AMBIENT_OFF = 0x400,          // clear: AMBIENT_ENABLED
    VSK_AMBIENT_CUBE = 0x800,         // AMBIENT_CUBE
    VSK_SPHERICAL_HARMONICS = 0x1000, // SPHERICAL_HARMONICS
    VSK_BUMP_ENABLED = 0x2000,        // BUMP_ENABLED
    VSK_SHADOWS_ENABLED = 0x4000,     // SHADOWS_ENABLED
    VSK_PARALLAX_ENABLED = 0x8000,    // PARALLAX_ENABLED
};

// The vertex feature key: 12 bytes, compared as a whole.
struct VertexShaderKey
{
    uint32_t flags = 0;
    uint16_t numPointLights = 0; // NUM_POINTLIGHTS when not 0
    uint16_t numDirLights = 0;   // NUM_DIRLIGHTS when not 0
    uint8_t numTexCoords = 1;    // NUM_TEXCOORDS, always defined
    uint8_t numProjectors = 0;   // NUM_PROJECTORS when not 0
    uint8_t spare[2] = {0, 0};

    bool operator==(const VertexShaderKey&) const = default;
    // The key's last 32-bit word as it lies in records and cache names: texture sets in the low
    // byte, then the projectors and the spare bytes.
    uint32_t GetPackedWord() const
    {
        return uint32_t(numTexCoords) | (uint32_t(numProjectors) << 8) | (uint32_t(spare[0]) << 16) |
               (uint32_t(spare[1]) << 24);
    }
};
static_assert(sizeof(VertexShaderKey) == 12, "the vertex key is 12 bytes");

// The pixel feature key: a 32-bit word of these bits, the point-light count in bits 24 to 31.
using PixelShaderKey = uint32_t;
enum : uint32_t
{
    PSK_SPECULARMASK_ENABLED = 0x1,
    PSK_AMBIENT_ENABLED = 0x2,
    PSK_DIFFUSE_ENABLED = 0x4,
    PSK_SHADOWS_ENABLED = 0x8,
    PSK_LIGHTS_ENABLED = 0x10,
    PSK_DETAIL_ENABLED = 0x20,
    PSK_LIGHTMAP_ENABLED = 0x40,
    PSK_RIMLIGHT_ENABLED = 0x80,
    PSK_BUMP_ENABLED = 0x100,
    PSK_AMBIENT_CUBE = 0x200,
    PSK_SPECULAR_ENABLED = 0x400,
    PSK_PARALLAX_ENABLED = 0x800,
    PSK_NO_MACRO = 0x1000, // defines nothing and is left out of the cache file's name
    PSK_FOG_ENABLED = 0x2000,
    PSK_EMISSIVECOLOR_ENABLED = 0x4000,
    PSK_ALPHATEST_ENABLED = 0x8000,
    PSK_POINTLIGHTS_SHIFT = 24,
};

// ---- Shader objects ----

// What the two kinds share: the device program, the resolved path, the key, the register slots,
// the bucket links and the brother links of the programs that share one path. The count holds
// the references beyond the first.
template <class Self, class D3DShader, class Key, uint32_t NumRegisters> class SharedShader
{
public:
    static constexpr uint32_t NUM_REGISTERS = NumRegisters;
    static constexpr uint16_t kUnusedRegister = 0xFFFF;
    static constexpr uint16_t kNotListed = 0xFFFF;

    SharedShader()
    {
        for (uint16_t& r : m_Registers)
            r = kUnusedRegister;
    }
    ~SharedShader();
    SharedShader(const SharedShader&) = delete;
    SharedShader& operator=(const SharedShader&) = delete;

    // Gives up one reference: with extra references left the count drops and is returned;
    // otherwise the shader leaves its server's registry and is deleted (-1).
    int32_t Release();
    void AddRef() { ++m_RefCount; }
    int32_t GetRef() const { return m_RefCount; }

    D3DShader* GetShader() const { return m_pShader; }
    const char* GetName() const { return m_Name.Get(); }
    const Key& GetKey() const { return m_Key; }
    // The constant register the code uses for a slot, 0xFFFF when it uses none.
    uint16_t GetRegister(uint32_t slot) const
    {
        return slot < NumRegisters ? m_Registers[slot] : kUnusedRegister;
    }

    int32_t m_RefCount = 0;
    D3DShader* m_pShader = nullptr;
    BufString<32, 0> m_Name;
    RenderServer* m_RefServer = nullptr;
    Key m_Key{};
    uint16_t m_Registers[NumRegisters];
    // Bucket links (first brothers only) and the bucket, 0xFFFF while not listed.
    Self* m_Next = nullptr;
    Self* m_Prev = nullptr;
    uint16_t m_HashID = kNotListed;
    // The first brother holds the second (m_NextBrother) and the last; every later brother holds
    // the first and the one before it (none for the second).
    Self* m_NextBrother = nullptr;
    Self* m_PrevBrother = nullptr;
    Self* m_LastBrother = nullptr;
    Self* m_FirstBrother = nullptr;
};

class PixelShader : public SharedShader<PixelShader, IDirect3DPixelShader9, PixelShaderKey, 8>
{
public:
    enum Register : uint32_t
    {
        R_COLOR0,
        R_COLOR1,
        R_AMBIENTCOLOR,
        R_MATSPECULAR,
        R_ALPHAREF,
        R_FOGCOLOR,
        R_CHANNELMASK,
        R_CAMERAWORLDPOS,
    };
    // The constant names of the slots, in slot order.
    static const char* const s_RegisterNames[NUM_REGISTERS];
};

class VertexShader : public SharedShader<VertexShader, IDirect3DVertexShader9, VertexShaderKey, 26>
{
public:
    enum Register : uint32_t
    {
        R_BONESPALETTE,
        R_WORLDVIEWPROJ,
        R_WORLDVIEW,
        R_WORLD,
        R_WORLDINVERSE,
        R_CAMERAVIEW,
        R_INVCAMERAVIEW,
        R_CAMERAPROJ,
        R_CAMERAVIEWPROJ,
        R_CLIPPLANE1,
        R_CLIPPLANE2,
        R_CLIPPLANE3,
        R_CLIPPLANE4,
        R_CAMERAPOSITION,
        R_CAMERAWORLDPOS,
        R_NONE, // no constant: always 0xFFFF
        R_FOGPARAMETERS,
        R_BATCHEDWORLDVIEWPROJ,
        R_DIFFUSECOLOR,
        R_AMBIENTCOLOR,
        R_PROJECTION,
        R_PROJECTION2,
        R_PROJECTMAPID1,
        R_PROJECTMAPID2,
        R_DEFORMFACTOR1,
        R_AMBIENTCUBE,
    };
    // The constant names of the slots, in slot order (null for R_NONE).
    static const char* const s_RegisterNames[NUM_REGISTERS];
};

// A registry of one kind: 16 buckets of first brothers, each a list with head and tail.
template <class T> struct ShaderHashTable
{
    static constexpr int32_t kNumBuckets = 16;
    T* m_Head[kNumBuckets] = {};
    T* m_Tail[kNumBuckets] = {};
};

} // namespace Vesk
