// The fixed table of vertex formats every vertex buffer of the renderer uses. Format ids are
// indices 1 to 24 (0 is never a format). Every element is in stream 0 with the default method.
// The render server builds the declarations from this table, and the interleaver writes the
// vertices of each format from separate source arrays by the same table.
#pragma once

#include "Platform/gpu/GpuTypes.h"

#include <array>
#include <cstdint>

namespace Vesk
{

inline constexpr uint32_t VERTEXFMT_COUNT = 25;

struct VertexFormatElement
{
    uint8_t offset;
    uint8_t usage;
    uint8_t usageIndex;
    uint8_t type;
};

struct VertexFormatInfo
{
    uint32_t size;
    uint32_t numElements; // without the end marker
    std::array<VertexFormatElement, 7> elements;
    // The sources the format needs, as the assertion names them.
    const char* sources;
    // Blend indices come from the low byte of the blend-index source, repeated into all four
    // bytes (else from the weight record, or copied from the blend-index source).
    bool replicatedBlendIndex;
};

namespace VertexFormatTable
{
constexpr VertexFormatElement P(uint8_t o)
{
    return {o, D3DDECLUSAGE_POSITION, 0, D3DDECLTYPE_FLOAT3};
}
constexpr VertexFormatElement N(uint8_t o)
{
    return {o, D3DDECLUSAGE_NORMAL, 0, D3DDECLTYPE_FLOAT3};
}
constexpr VertexFormatElement C(uint8_t o)
{
    return {o, D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR};
}
constexpr VertexFormatElement T(uint8_t o, uint8_t n)
{
    return {o, D3DDECLUSAGE_TEXCOORD, n, D3DDECLTYPE_FLOAT2};
}
constexpr VertexFormatElement TG(uint8_t o)
{
    return {o, D3DDECLUSAGE_TANGENT, 0, D3DDECLTYPE_FLOAT4};
}
constexpr VertexFormatElement BI(uint8_t o)
{
    return {o, D3DDECLUSAGE_BLENDINDICES, 0, D3DDECLTYPE_D3DCOLOR};
}
// Blend weights of 2, 3 or 4 floats.
constexpr VertexFormatElement BW(uint8_t o, uint8_t floats)
{
    return {o, D3DDECLUSAGE_BLENDWEIGHT, 0, uint8_t(D3DDECLTYPE_FLOAT1 + floats - 1)};
}

constexpr VertexFormatInfo F(uint32_t size, std::array<VertexFormatElement, 7> e, uint32_t n,
                             const char* sources, bool replicated = false)
{
    return {size, n, e, sources, replicated};
}

#define VESK_PN "m_PositionSource && m_NormalsSource"
inline constexpr VertexFormatInfo kFormats[VERTEXFMT_COUNT] = {
    {0, 0, {}, "", false},
    F(32, {P(0), N(12), T(24, 0)}, 3, VESK_PN " && m_TexCoordSource[0]"),
    F(24, {P(0), C(12), T(16, 0)}, 3, "m_PositionSource && m_ColorSource && m_TexCoordSource[0]"),
    F(40, {P(0), N(12), T(24, 0), T(32, 1)}, 4, VESK_PN " && m_TexCoordSource[0] && m_TexCoordSource[1]"),
    F(48, {P(0), N(12), T(24, 0), T(32, 1), T(40, 2)}, 5,
      VESK_PN " && m_TexCoordSource[0] && m_TexCoordSource[1] && m_TexCoordSource[2]"),
    F(32, {P(0), C(12), T(16, 0), T(24, 1)}, 4,
      "m_PositionSource && m_ColorSource && m_TexCoordSource[0] && m_TexCoordSource[1]"),
    F(36, {P(0), N(12), C(24), T(28, 0)}, 4, VESK_PN " && m_ColorSource && m_TexCoordSource[0]"),
    F(44, {P(0), N(12), C(24), T(28, 0), T(36, 1)}, 5,
      VESK_PN " && m_ColorSource && m_TexCoordSource[0] && m_TexCoordSource[1]"),
    F(52, {P(0), N(12), C(24), T(28, 0), T(36, 1), T(44, 2)}, 6,
      VESK_PN " && m_ColorSource && m_TexCoordSource[0] && m_TexCoordSource[1] && m_TexCoordSource[2]"),
    F(16, {P(0), C(12)}, 2, "m_PositionSource && m_ColorSource"),
    F(52, {P(0), N(12), T(24, 0), BI(32), BW(36, 4)}, 5,
      VESK_PN " && m_TexCoordSource[0] && m_VertexWeightsSource"),
    F(48, {P(0), N(12), T(24, 0), BI(32), BW(36, 3)}, 5,
      VESK_PN " && m_TexCoordSource[0] && m_VertexWeightsSource"),
    F(44, {P(0), N(12), T(24, 0), BI(32), BW(36, 2)}, 5,
      VESK_PN " && m_TexCoordSource[0] && m_VertexWeightsSource"),
    F(36, {P(0), N(12), T(24, 0), BI(32)}, 4, VESK_PN " && m_TexCoordSource[0] && m_BlendIndicesSource",
      true),
    F(44, {P(0), N(12), T(24, 0), T(32, 1), BI(40)}, 5,
      VESK_PN " && m_TexCoordSource[0] && m_TexCoordSource[1] && m_BlendIndicesSource"),
    F(20, {P(0), T(12, 0)}, 2, "m_PositionSource && m_TexCoordSource[0]"),
    F(48, {P(0), N(12), TG(24), T(40, 0)}, 4, VESK_PN " && m_Tangents && m_TexCoordSource[0]"),
    F(56, {P(0), N(12), TG(24), T(40, 0), T(48, 1)}, 5,
      VESK_PN " && m_Tangents && m_TexCoordSource[0] && m_TexCoordSource[1]"),
    F(60, {P(0), N(12), TG(24), T(40, 0), BI(48), BW(52, 2)}, 6,
      VESK_PN " && m_Tangents && m_TexCoordSource[0] && m_VertexWeightsSource"),
    F(12, {P(0)}, 1, "m_PositionSource"),
    F(64, {P(0), N(12), TG(24), T(40, 0), BI(48), BW(52, 3)}, 6,
      VESK_PN " && m_Tangents && m_TexCoordSource[0] && m_VertexWeightsSource"),
    F(32, {P(0), T(12, 0), BI(20), BW(24, 2)}, 4,
      "m_PositionSource && m_TexCoordSource[0] && m_VertexWeightsSource"),
    F(36, {P(0), T(12, 0), BI(20), BW(24, 3)}, 4,
      "m_PositionSource && m_TexCoordSource[0] && m_VertexWeightsSource"),
    F(52, {P(0), N(12), C(24), TG(28), T(44, 0)}, 5,
      "m_PositionSource && m_TexCoordSource[0] && m_ColorSource && m_Tangents && m_NormalsSource"),
    F(60, {P(0), N(12), C(24), TG(28), T(44, 0), T(52, 1)}, 6,
      VESK_PN " && m_ColorSource && m_Tangents && m_TexCoordSource[0] && m_TexCoordSource[1]"),
};
#undef VESK_PN
} // namespace VertexFormatTable

// The table entry of a format id, or null for an id that is no format.
inline const VertexFormatInfo* GetVertexFormatInfo(uint32_t format)
{
    return format >= 1 && format < VERTEXFMT_COUNT ? &VertexFormatTable::kFormats[format] : nullptr;
}

} // namespace Vesk
