// One drawable piece of geometry: a vertex range and an optional index range in the render
// server's pools, its vertex format, the draw parameters and the separate source arrays from
// which its interleaved vertices are built.
#pragma once

#include "Core/RefClass.h"
#include "Platform/gpu/Device3D.h"

#include <cstdint>

namespace Vesk
{

class IndexBubble;
class RenderServer;
class VertexBubble;
class VertexDeclaration;

// Source kinds of SetSource.
enum VertexSourceKind : uint32_t
{
    VS_RAW = 0,       // vertices already interleaved in the format's layout
    VS_POSITION = 1,  // 3 floats
    VS_NORMAL = 2,    // 3 floats
    VS_COLOR = 3,     // one 32-bit colour
    VS_WEIGHTS = 4,   // 28-byte record: 4 blend weights, 8 bytes unused here, 4 packed blend indices
    VS_TEXCOORD0 = 5, // 2 floats each, sets 0 to 3
    VS_TEXCOORD3 = 8,
    VS_BLENDINDICES = 9, // 4 bytes
    VS_TANGENT = 10,     // 4 floats
};

inline constexpr uint32_t kVertexWeightRecordSize = 28;

// The source arrays of one set of vertices. They are not owned.
struct VertexSourceSet
{
    const void* m_PositionSource = nullptr;
    const void* m_ColorSource = nullptr;
    const void* m_VertexWeightsSource = nullptr;
    const void* m_NormalsSource = nullptr;
    const void* m_TexCoordSource[4] = {};
    const void* m_BlendIndicesSource = nullptr;
    const void* m_Tangents = nullptr;
    const void* m_RawSource = nullptr;

    // Other kinds are ignored.
    void SetSource(uint32_t kind, const void* source);
};

// Writes count vertices of a format from the sources into dst (vertexSize bytes apart). A raw
// source wins and is copied as it is, for any format. Returns null when done, or the text of
// the rule that failed: "Not implemented" for an id that is no format, else the sources the
// format needs. The caller reports it once it has put its locks back.
const char* InterleaveVertices(const VertexSourceSet& sources, uint32_t format, void* dst, uint32_t count,
                               uint32_t vertexSize);

// Interleaves count vertices into the bubble (locked and unlocked here) or, without a bubble,
// into the destination. False when the bubble cannot be locked, without bubble and destination,
// or for a format that cannot be written.
bool FillVertices(const VertexSourceSet& sources, VertexBubble* bubble, void* destination, uint32_t format,
                  uint32_t count);

class RenderableBuffer : public RefClass, public VertexSourceSet
{
public:
    // m_dwFlags
    static constexpr uint32_t VB_INITIALIZED = 0x01;
    static constexpr uint32_t IB_INITIALIZED = 0x02;
    static constexpr uint32_t VB_LOCKED = 0x04;
    static constexpr uint32_t IB_LOCKED = 0x08;
    static constexpr uint32_t VB_INLOCK = 0x20;
    static constexpr uint32_t IB_INLOCK = 0x40;
    static constexpr uint32_t kNoFormat = 0x7FFFFFFF;

    RenderableBuffer();
    ~RenderableBuffer() override;

    void SetIndexSource(const uint16_t* source) { m_IndiciesSource = source; }
    void ShareVertexBubble(uint32_t startVertex, VertexBubble* bubble);
    void ShareIndexBubble(uint32_t startIndex, IndexBubble* bubble);
    // Writes the sources into the buffer's own static bubbles.
    void Upload();
    // Vertex memory for the owner to write (count 0 or less keeps m_NumVerts), or null.
    void* LockVertices(int32_t count);
    void UnlockVertices();
    uint16_t* LockIndices(int32_t count);
    IndexBubble* UnlockIndices();
    void Render();

    // The owner's draw parameters.
    void SetPrimitive(D3DPRIMITIVETYPE type, uint32_t count)
    {
        m_PrimitiveType = type;
        m_PrimitiveCount = count;
    }

    IndexBubble* m_IndexBubble = nullptr;
    VertexBubble* m_VertexBubble = nullptr;
    VertexBubble* m_SharedVertexBubble = nullptr;
    uint32_t m_SharedStartVertex = 0;
    IndexBubble* m_SharedIndexBubble = nullptr;
    uint32_t m_SharedStartIndex = 0;
    uint32_t m_dwFlags = 0;
    uint32_t m_FormatId = kNoFormat;
    VertexDeclaration* m_VertexDecl = nullptr;
    uint32_t m_NumIndicies = 0;
    uint32_t m_NumVerts = 0;
    uint32_t m_DrawVertexCount = 0;
    const uint16_t* m_IndiciesSource = nullptr;
    D3DPRIMITIVETYPE m_PrimitiveType = D3DPT_TRIANGLELIST;
    uint32_t m_PrimitiveCount = 0;
    uint32_t m_VertexGeneration = 0;
    int32_t m_StartVertex = -1;
    uint32_t m_IndexGeneration = 0;
    int32_t m_StartIndex = -1;
    RenderServer* m_rS;
    uint32_t m_LastBaseVertex = 0;
    uint32_t m_LastStartIndex = 0;

private:
    // Writes the sources into the locked vertex bubble; false (the rule reported, nothing marked)
    // when the bubble cannot be locked or the format cannot be written.
    bool WriteVertices();
    bool WriteIndices();
    uint32_t VertexSize() const;
};

} // namespace Vesk
