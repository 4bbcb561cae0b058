/*
 * Builds interleaved vertices from separate source arrays and draws them, with optional indices,
 * from the render server's pools. The format table becomes one copy routine per vertex format at
 * compile time; InterleaveVertices checks the sources and picks the routine for FillVertices and
 * for the buffer's own writes. A buffer's data comes from Upload for static pools, from Render
 * when it is missing or was discarded, or from the owner between a lock and its unlock. Flags and
 * stored start positions carry the result to Render. Sources are only pointed to, so they must
 * stay valid while Render may write again.
 */
#include "RenderSystem/RenderableBuffer.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VertexFormats.h"
#include "RenderSystem/VertexPool.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vesk
{

namespace
{

// Where an element of a vertex comes from.
enum class Src : uint8_t
{
    Position,
    Normal,
    Color,
    // Tex0 to Tex3 must stay consecutive: CopyOf adds the usage index to Tex0, and SourceOf
    // subtracts Tex0 to index the texture-coordinate sources.
    Tex0,
    Tex1,
    Tex2,
    Tex3,
    Tangent,
    Weights,        // the first floats of the weight record
    WeightIndices,  // bytes 24 to 27 of the weight record
    BlendIndices,   // the blend-index source as it is
    BlendIndexByte, // the low byte of the blend-index source, in all four bytes
};

// How one element is written: its source, its byte offset in the finished vertex and the bytes
// copied. WriteElement takes it as a template argument.
struct ElementCopy
{
    Src src;
    uint8_t dst;
    uint8_t bytes;
};

constexpr bool HasWeights(const VertexFormatInfo& f)
{
    for (uint32_t e = 0; e < f.numElements; ++e)
        if (f.elements[e].usage == D3DDECLUSAGE_BLENDWEIGHT)
            return true;
    return false;
}

// Runs at compile time for the copy routines and at run time for the source check in
// InterleaveVertices, so both agree on what an element reads.
constexpr ElementCopy CopyOf(const VertexFormatInfo& f, uint32_t e)
{
    const VertexFormatElement& el = f.elements[e];
    switch (el.usage)
    {
    case D3DDECLUSAGE_POSITION:
        return {Src::Position, el.offset, 12};
    case D3DDECLUSAGE_NORMAL:
        return {Src::Normal, el.offset, 12};
    case D3DDECLUSAGE_COLOR:
        return {Src::Color, el.offset, 4};
    case D3DDECLUSAGE_TEXCOORD:
        return {Src(uint8_t(Src::Tex0) + el.usageIndex), el.offset, 8};
    case D3DDECLUSAGE_TANGENT:
        return {Src::Tangent, el.offset, 16};
    case D3DDECLUSAGE_BLENDWEIGHT:
        // The float declaration types follow each other, so FLOAT3 gives (2 - 0 + 1) * 4 = 12
        // bytes; weights the format leaves out stay behind in the record.
        return {Src::Weights, el.offset, uint8_t((el.type - D3DDECLTYPE_FLOAT1 + 1) * 4)};
    default: // blend indices
        return {HasWeights(f) ? Src::WeightIndices
                              : (f.replicatedBlendIndex ? Src::BlendIndexByte : Src::BlendIndices),
                el.offset, 4};
    }
}

// Distance between two vertices' records in a source, which can exceed what is copied: weights and
// their indices step by the whole 28-byte record. Colours and both blend-index kinds take the
// default of 4.
constexpr uint32_t SourceStride(Src s)
{
    switch (s)
    {
    case Src::Position:
    case Src::Normal:
        return 12;
    case Src::Tex0:
    case Src::Tex1:
    case Src::Tex2:
    case Src::Tex3:
        return 8;
    case Src::Tangent:
        return 16;
    case Src::Weights:
    case Src::WeightIndices:
        return kVertexWeightRecordSize;
    default:
        return 4;
    }
}

// The packed indices lie behind 4 float weights (16 bytes) and 8 unused bytes: 16 + 8 = 24.
constexpr uint32_t SourceOffset(Src s)
{
    return s == Src::WeightIndices ? 24 : 0;
}

const uint8_t* SourceOf(const VertexSourceSet& set, Src s)
{
    const void* p = nullptr;
    switch (s)
    {
    case Src::Position:
        p = set.m_PositionSource;
        break;
    case Src::Normal:
        p = set.m_NormalsSource;
        break;
    case Src::Color:
        p = set.m_ColorSource;
        break;
    case Src::Tex0:
    case Src::Tex1:
    case Src::Tex2:
    case Src::Tex3:
        p = set.m_TexCoordSource[uint8_t(s) - uint8_t(Src::Tex0)];
        break;
    case Src::Tangent:
        p = set.m_Tangents;
        break;
    case Src::Weights:
    case Src::WeightIndices:
        p = set.m_VertexWeightsSource;
        break;
    case Src::BlendIndices:
    case Src::BlendIndexByte:
        p = set.m_BlendIndicesSource;
        break;
    }
    return static_cast<const uint8_t*>(p);
}

template <uint32_t F, uint32_t E>
inline constexpr ElementCopy kCopy = CopyOf(VertexFormatTable::kFormats[F], E);

// One element of one vertex; src points at the vertex's record in the element's source. Wide
// copies move a 12-byte element as 16 bytes: the 4 bytes beyond it are read from the next
// record of the source and land where the next element or vertex is written afterwards, so a
// wide copy is only made while another vertex follows at the format's own size.
template <ElementCopy C, bool Wide> inline void WriteElement(uint8_t* out, const uint8_t* src)
{
    if constexpr (C.src == Src::BlendIndexByte)
    {
        // Multiplying spreads the low byte over all four: 0x05 becomes 0x05050505.
        const uint32_t value = uint32_t(src[0]) * 0x01010101u;
        std::memcpy(out + C.dst, &value, 4);
    }
    else if constexpr (Wide && C.bytes == 12)
        std::memcpy(out + C.dst, src + SourceOffset(C.src), 16);
    else
        std::memcpy(out + C.dst, src + SourceOffset(C.src), C.bytes);
}

// The comma fold writes the elements from left to right. Wide copies rely on it: bytes spilled
// over the following element are replaced when that element is written, which also needs the table
// to list elements by rising offset.
template <uint32_t F, bool Wide, uint32_t... E>
inline void WriteVertex(uint8_t* out, const uint8_t* const* src, size_t v,
                        std::integer_sequence<uint32_t, E...>)
{
    (WriteElement<kCopy<F, E>, Wide>(out, src[E] + v * SourceStride(kCopy<F, E>.src)), ...);
}

// One format's interleaver: the element copies are fixed at compile time, and so is the vertex
// size when the destination packs vertices at the format's size. Four vertices per step.
template <uint32_t F, uint32_t Stride, class Seq>
inline void InterleaveAt(const uint8_t* const* srcIn, uint8_t* out, uint32_t count, uint32_t stride, Seq seq)
{
    // All eight pointers are copied, used or not, so the caller's array must have eight entries.
    const uint8_t* src[8];
    std::copy(srcIn, srcIn + 8, src);
    const size_t step = Stride != 0 ? Stride : stride;
    size_t v = 0;
    // Asking for 5 vertices keeps one behind each block of four, to overwrite the last wide copy's
    // spill. With count 9 the loop runs at v = 0 and 4 and leaves vertex 8; with count 8 it runs
    // once and leaves vertices 4 to 7 for the exact copies.
    for (; v + 5 <= count; v += 4, out += 4 * step)
    {
        WriteVertex<F, Stride != 0>(out, src, v, seq);
        WriteVertex<F, Stride != 0>(out + step, src, v + 1, seq);
        WriteVertex<F, Stride != 0>(out + 2 * step, src, v + 2, seq);
        WriteVertex<F, Stride != 0>(out + 3 * step, src, v + 3, seq);
    }
    for (; v < count; ++v, out += step)
        WriteVertex<F, false>(out, src, v, seq);
}

template <uint32_t F, class Seq>
void InterleaveFormat(const uint8_t* const* src, uint8_t* out, uint32_t count, uint32_t stride, Seq seq)
{
    constexpr uint32_t kSize = VertexFormatTable::kFormats[F].size;
    // A stride other than the format's size turns wide copies off: their spill past the last
    // element would land in the gap between vertices, where nothing is written afterwards.
    if (stride == kSize)
        InterleaveAt<F, kSize>(src, out, count, stride, seq);
    else
        InterleaveAt<F, 0>(src, out, count, stride, seq);
}

using InterleaveFn = void (*)(const uint8_t* const*, uint8_t*, uint32_t, uint32_t);

template <uint32_t F>
void Interleave(const uint8_t* const* src, uint8_t* out, uint32_t count, uint32_t stride)
{
    InterleaveFormat<F>(src, out, count, stride,
                        std::make_integer_sequence<uint32_t, VertexFormatTable::kFormats[F].numElements>());
}

// Entry F + 1 belongs to format F + 1, and entry 0 is null because format 0 gets no routine. The
// table is indexed with the format id directly, so its order must match the ids.
template <uint32_t... F> constexpr auto MakeInterleavers(std::integer_sequence<uint32_t, F...>)
{
    return std::array<InterleaveFn, VERTEXFMT_COUNT>{nullptr, Interleave<F + 1>...};
}

constexpr std::array<InterleaveFn, VERTEXFMT_COUNT> kInterleavers =
    MakeInterleavers(std::make_integer_sequence<uint32_t, VERTEXFMT_COUNT - 1>());

} // namespace

void VertexSourceSet::SetSource(uint32_t kind, const void* source)
{
    switch (kind)
    {
    case VS_RAW:
        m_RawSource = source;
        break;
    case VS_POSITION:
        m_PositionSource = source;
        break;
    case VS_NORMAL:
        m_NormalsSource = source;
        break;
    case VS_COLOR:
        m_ColorSource = source;
        break;
    case VS_WEIGHTS:
        m_VertexWeightsSource = source;
        break;
    case VS_BLENDINDICES:
        m_BlendIndicesSource = source;
        break;
    case VS_TANGENT:
        m_Tangents = source;
        break;
    default:
        if (kind >= VS_TEXCOORD0 && kind <= VS_TEXCOORD3)
            m_TexCoordSource[kind - VS_TEXCOORD0] = source;
        break;
    }
}

const char* InterleaveVertices(const VertexSourceSet& sources, uint32_t format, void* dst, uint32_t count,
                               uint32_t vertexSize)
{
    if (sources.m_RawSource != nullptr)
    {
        std::memcpy(dst, sources.m_RawSource, size_t(count) * vertexSize);
        return nullptr;
    }
    const VertexFormatInfo* info = GetVertexFormatInfo(format);
    if (info == nullptr)
        return "Not implemented";
    const uint8_t* src[8] = {};
    for (uint32_t e = 0; e < info->numElements; ++e)
    {
        src[e] = SourceOf(sources, CopyOf(*info, e).src);
        // Checked before the first byte is written, so a missing source leaves dst untouched.
        if (src[e] == nullptr)
            return info->sources;
    }
    kInterleavers[format](src, static_cast<uint8_t*>(dst), count, vertexSize);
    return nullptr;
}

// A bubble takes precedence: destination is then ignored, and the vertices are spaced by the
// bubble's vertex size instead of the format's. The count is checked before locking, so a bubble
// that is too small is not touched.
bool FillVertices(const VertexSourceSet& sources, VertexBubble* bubble, void* destination, uint32_t format,
                  uint32_t count)
{
    const VertexFormatInfo* info = GetVertexFormatInfo(format);
    uint32_t vertexSize = info != nullptr ? info->size : 0;
    void* out = destination;
    VertexPool* pool = nullptr;
    if (bubble != nullptr)
    {
        pool = bubble->GetVertexPool();
        if (pool == nullptr)
            return false;
        if (count > bubble->GetMaxNumVerts())
        {
            LogPrintf("WARNING: FillVertices() - %u vertices do not fit a bubble of %u", count,
                      bubble->GetMaxNumVerts());
            return false;
        }
        vertexSize = bubble->GetVertexSize();
        out = pool->LockBubble(bubble, false);
    }
    if (out == nullptr)
        return false;
    const char* failed = InterleaveVertices(sources, format, out, count, vertexSize);
    // Unlocked on failure too, and before the assert, so that reporting a broken rule does not
    // leave the pool locked.
    if (pool != nullptr)
        pool->UnlockBubble(bubble);
    if (failed != nullptr)
    {
        VESK_ASSERT_TEXT(false, failed);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------

RenderableBuffer::RenderableBuffer() : m_rS(g_pRenderSg)
{
    VESK_ASSERT(g_pRenderSg);
    VESK_ASSERT(m_rS);
}

// A shared bubble sits in two members and is released through both, which matches the two
// references ShareVertexBubble and ShareIndexBubble take.
RenderableBuffer::~RenderableBuffer()
{
    VESK_ASSERT(m_nRefCount == 0);
    if (m_IndexBubble != nullptr)
        m_IndexBubble->Release();
    if (m_VertexBubble != nullptr)
        m_VertexBubble->Release();
    if (m_SharedVertexBubble != nullptr)
        m_SharedVertexBubble->Release();
    if (m_SharedIndexBubble != nullptr)
        m_SharedIndexBubble->Release();
}

uint32_t RenderableBuffer::VertexSize() const
{
    return m_VertexDecl != nullptr ? m_VertexDecl->GetVertexSize() : 0;
}

// Makes the buffer draw from a bubble it does not fill: Upload and Render skip their own writes
// while m_SharedVertexBubble is set. Null drops the shared reference only and leaves
// m_VertexBubble as it is.
void RenderableBuffer::ShareVertexBubble(uint32_t startVertex, VertexBubble* bubble)
{
    if (m_SharedVertexBubble != nullptr)
        m_SharedVertexBubble->Release();
    m_SharedVertexBubble = bubble;
    if (bubble != nullptr)
    {
        VESK_ASSERT(m_VertexBubble == NULL);
        if (m_VertexBubble != nullptr)
            m_VertexBubble->Release();
        m_VertexBubble = bubble;
        bubble->m_nRefCount += 2;
    }
    m_SharedStartVertex = startVertex;
}

void RenderableBuffer::ShareIndexBubble(uint32_t startIndex, IndexBubble* bubble)
{
    if (m_SharedIndexBubble != nullptr)
        m_SharedIndexBubble->Release();
    m_SharedIndexBubble = bubble;
    if (bubble != nullptr)
    {
        VESK_ASSERT(m_IndexBubble == NULL);
        if (m_IndexBubble != nullptr)
            m_IndexBubble->Release();
        m_IndexBubble = bubble;
        bubble->m_nRefCount += 2;
    }
    m_SharedStartIndex = startIndex;
}

bool RenderableBuffer::WriteIndices()
{
    IndexPool* pool = m_IndexBubble->GetIndexPool();
    VESK_ASSERT(m_IndiciesSource);
    if (pool == nullptr || m_IndiciesSource == nullptr)
        return false;
    uint16_t* dst = pool->LockBubble(m_IndexBubble, false);
    if (dst == nullptr)
        return false;
    std::memcpy(dst, m_IndiciesSource, size_t(m_NumIndicies) * 2);
    pool->UnlockBubble(m_IndexBubble);
    m_dwFlags |= IB_INITIALIZED;
    // Read after the lock, because a lock can wrap the pool's ring and so change where the bubble
    // starts.
    m_StartIndex = int32_t(m_IndexBubble->GetStart());
    return true;
}

// Spaces vertices by the bubble's vertex size, not by the format's. VB_INITIALIZED and the start
// position are set only after a complete write, so Render tries again after a failure.
bool RenderableBuffer::WriteVertices()
{
    VertexPool* pool = m_VertexBubble->GetVertexPool();
    void* dst = pool != nullptr ? pool->LockBubble(m_VertexBubble, false) : nullptr;
    if (dst == nullptr)
        return false;
    const char* failed =
        InterleaveVertices(*this, m_FormatId, dst, m_NumVerts, m_VertexBubble->GetVertexSize());
    pool->UnlockBubble(m_VertexBubble);
    if (failed != nullptr)
    {
        // Nothing was written: the data stays uninitialised.
        VESK_ASSERT_TEXT(false, failed);
        return false;
    }
    m_dwFlags |= VB_INITIALIZED;
    m_StartVertex = int32_t(m_VertexBubble->GetFirstVertex());
    return true;
}

// Fills static bubbles once; the asserts expect data that was neither written nor locked before.
// Bubbles in other pools are skipped, since Render writes those when they are drawn. Shared
// bubbles are skipped as well.
void RenderableBuffer::Upload()
{
    if (m_NumIndicies > 0 && m_SharedIndexBubble == nullptr)
    {
        VESK_ASSERT(m_IndexBubble);
        VESK_ASSERT((m_dwFlags & IB_LOCKED) == 0);
        VESK_ASSERT((m_dwFlags & IB_INITIALIZED) == 0);
        IndexPool* pool = m_IndexBubble != nullptr ? m_IndexBubble->GetIndexPool() : nullptr;
        if (pool != nullptr && pool->GetType() == RESOURCE_TYPE_STATIC)
        {
            const bool written = WriteIndices();
            VESK_ASSERT(written);
            m_StartIndex = int32_t(m_IndexBubble->GetStart());
        }
    }
    if (m_FormatId > 0 && m_SharedVertexBubble == nullptr)
    {
        VESK_ASSERT(m_VertexBubble);
        VESK_ASSERT((m_dwFlags & VB_INITIALIZED) == 0);
        VESK_ASSERT((m_dwFlags & VB_LOCKED) == 0);
        VertexPool* pool = m_VertexBubble != nullptr ? m_VertexBubble->GetVertexPool() : nullptr;
        if (pool != nullptr && pool->GetType() == RESOURCE_TYPE_STATIC)
        {
            const bool written = WriteVertices();
            VESK_ASSERT(written);
            m_StartVertex = int32_t(m_VertexBubble->GetFirstVertex());
        }
    }
}

// Creates a dynamic bubble on first use. In a static pool an existing bubble keeps its size and
// m_NumVerts, whatever count says; otherwise the bubble is resized before the lock, so that the
// lock covers the new count.
void* RenderableBuffer::LockVertices(int32_t count)
{
    VESK_ASSERT((m_dwFlags & VB_INLOCK) == 0);
    if (m_VertexBubble == nullptr)
    {
        if (count > 0)
            m_NumVerts = uint32_t(count);
        m_VertexBubble = m_rS->NewVertexBubble(RenderServer::BUBBLE_DYNAMIC, VertexSize(), m_NumVerts);
        if (m_VertexBubble == nullptr)
            return nullptr;
    }
    VESK_ASSERT(m_VertexDecl);
    VertexPool* pool = m_VertexBubble->GetVertexPool();
    if (pool == nullptr)
        return nullptr;
    if (pool->GetType() != RESOURCE_TYPE_STATIC)
    {
        if (count > 0)
            m_NumVerts = uint32_t(count);
        m_VertexBubble->SetVertices(VertexSize(), m_NumVerts);
    }
    void* p = pool->LockBubble(m_VertexBubble, false);
    if (p == nullptr)
        return nullptr;
    // VB_INLOCK lasts until UnlockVertices, VB_LOCKED until the next Render has used the data, and
    // VB_INITIALIZED stays, which keeps Render from writing the sources over a static bubble.
    m_dwFlags |= VB_INITIALIZED | VB_LOCKED | VB_INLOCK;
    return p;
}

void RenderableBuffer::UnlockVertices()
{
    VESK_ASSERT(m_VertexBubble);
    VESK_ASSERT(m_dwFlags & VB_INLOCK);
    if (m_VertexBubble == nullptr || !(m_dwFlags & VB_INLOCK))
        return;
    if (VertexPool* pool = m_VertexBubble->GetVertexPool())
        pool->UnlockBubble(m_VertexBubble);
    m_dwFlags &= ~VB_INLOCK;
    m_StartVertex = int32_t(m_VertexBubble->GetFirstVertex());
}

uint16_t* RenderableBuffer::LockIndices(int32_t count)
{
    VESK_ASSERT((m_dwFlags & IB_INLOCK) == 0);
    if (m_IndexBubble == nullptr)
    {
        if (count > 0)
            m_NumIndicies = uint32_t(count);
        m_IndexBubble = m_rS->NewIndexBubble(RenderServer::BUBBLE_DYNAMIC, m_NumIndicies);
        if (m_IndexBubble == nullptr)
            return nullptr;
    }
    IndexPool* pool = m_IndexBubble->GetIndexPool();
    if (pool == nullptr)
        return nullptr;
    if (pool->GetType() != RESOURCE_TYPE_STATIC)
    {
        if (count > 0)
            m_NumIndicies = uint32_t(count);
        m_IndexBubble->SetBubbleSize(m_NumIndicies);
    }
    uint16_t* p = pool->LockBubble(m_IndexBubble, false);
    if (p == nullptr)
        return nullptr;
    m_dwFlags |= IB_INITIALIZED | IB_LOCKED | IB_INLOCK;
    return p;
}

IndexBubble* RenderableBuffer::UnlockIndices()
{
    VESK_ASSERT(m_IndexBubble);
    VESK_ASSERT(m_dwFlags & IB_INLOCK);
    if (m_IndexBubble == nullptr || !(m_dwFlags & IB_INLOCK))
        return m_IndexBubble;
    if (IndexPool* pool = m_IndexBubble->GetIndexPool())
        pool->UnlockBubble(m_IndexBubble);
    m_dwFlags &= ~IB_INLOCK;
    m_StartIndex = int32_t(m_IndexBubble->GetStart());
    return m_IndexBubble;
}

// Binds the indices first, then the declaration and the vertices, and draws. Each stream comes
// from a shared bubble, from data the owner locked, from a dynamic pool or from a static one,
// tested in that order. A missing pool or a failed write returns without drawing.
void RenderableBuffer::Render()
{
    if (m_NumVerts == 0)
        return;
    uint32_t startIndex = 0;
    const bool indexed = m_NumIndicies >= 1;
    if (indexed)
    {
        IndexBubble* ib = m_IndexBubble;
        VESK_ASSERT(ib);
        IndexPool* pool = ib != nullptr ? ib->GetIndexPool() : nullptr;
        if (pool == nullptr)
            return;
        m_rS->SetIndices(pool->GetIndexBuffer());
        // Read at each draw, so a shared bubble that moved is still found: one starting at 300
        // with a shared start of 12 draws from index 312.
        if (m_SharedIndexBubble != nullptr)
            startIndex = m_SharedIndexBubble->GetStart() + m_SharedStartIndex;
        else if (m_dwFlags & IB_LOCKED)
        {
            startIndex = uint32_t(m_StartIndex);
            m_dwFlags &= ~IB_LOCKED;
        }
        else if (pool->GetType() != RESOURCE_TYPE_STATIC)
        {
            ib->SetBubbleSize(m_NumIndicies);
            // A new discard generation means the pool threw away its content, and -1 that nothing
            // was written yet. Otherwise the earlier indices are still there and are drawn again
            // without a copy.
            if (pool->GetDiscardGeneration() != m_IndexGeneration || m_StartIndex == -1)
            {
                if (!WriteIndices())
                    return;
                // After the lock: a lock that wrapped the ring wrote into the new generation.
                m_IndexGeneration = pool->GetDiscardGeneration();
            }
            startIndex = uint32_t(m_StartIndex);
        }
        else
        {
            // Writes now if Upload has not filled the bubble before.
            if (!(m_dwFlags & IB_INITIALIZED) && !WriteIndices())
                return;
            startIndex = ib->GetStart();
        }
    }

    VESK_ASSERT(m_VertexDecl);
    if (m_VertexDecl == nullptr)
        return;
    m_rS->SetVertexDeclaration(m_VertexDecl);
    uint32_t base = 0;
    // With format 0 no stream is set and base stays 0; the declaration alone is bound.
    if (m_FormatId >= 1 && m_SharedVertexBubble != nullptr)
    {
        VertexPool* pool = m_SharedVertexBubble->GetVertexPool();
        if (pool == nullptr)
            return;
        // The stream offset stays 0 and base selects the vertices, so 16-bit indices count from
        // the start of this range and the pool's buffer can be larger than they reach.
        m_rS->SetStreamSource(0, pool->GetVertexBuffer(), 0, m_SharedVertexBubble->GetVertexSize());
        base = m_SharedVertexBubble->GetFirstVertex() + m_SharedStartVertex;
    }
    else if (m_FormatId >= 1)
    {
        VESK_ASSERT(m_VertexBubble);
        VertexPool* pool = m_VertexBubble != nullptr ? m_VertexBubble->GetVertexPool() : nullptr;
        if (pool == nullptr)
            return;
        if (m_dwFlags & VB_LOCKED)
        {
            base = uint32_t(m_StartVertex);
            m_dwFlags &= ~VB_LOCKED;
        }
        else if (pool->GetType() != RESOURCE_TYPE_STATIC)
        {
            m_VertexBubble->SetVertices(VertexSize(), m_NumVerts);
            if (pool->GetDiscardGeneration() != m_VertexGeneration || m_StartVertex == -1)
            {
                if (!WriteVertices())
                    return;
                // Taken after the write for the same reason as the index generation.
                m_VertexGeneration = pool->GetDiscardGeneration();
            }
            base = uint32_t(m_StartVertex);
        }
        else
        {
            if (!(m_dwFlags & VB_INITIALIZED) && !WriteVertices())
                return;
            base = m_VertexBubble->GetFirstVertex();
        }
        m_rS->SetStreamSource(0, pool->GetVertexBuffer(), 0, m_VertexBubble->GetVertexSize());
    }
    // Set just before the draw; a call that returned early leaves the values of the previous draw.
    m_LastBaseVertex = base;
    m_LastStartIndex = startIndex;
    if (indexed)
        m_rS->DrawIndexedPrimitive(m_PrimitiveType, int32_t(base), 0, m_DrawVertexCount, startIndex,
                                   m_PrimitiveCount);
    else
        m_rS->DrawPrimitive(m_PrimitiveType, base, m_PrimitiveCount);
}

} // namespace Vesk
