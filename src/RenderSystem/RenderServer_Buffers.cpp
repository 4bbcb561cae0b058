// The render server's vertex formats, its vertex and index pools, the allocation of render
// buffers, the full-screen quad and the immediate primitives.
#include "RenderSystem/RenderServer.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexPool.h"

#include <algorithm>
#include <cstring>

namespace Vesk
{

namespace
{

// In bytes. With less texture memory than this free on the device, CreateVertexBuffers halves the
// static pools, from 1536000 to 768000 bytes of vertices and from 576000 to 288000 indices.
constexpr uint32_t kSmallTextureMemory = 32000000;

// Turns a pair of render-buffer flags into a bubble kind. The grow flag is tested first, so it
// wins when both are set; with neither set the request is dynamic.
uint32_t BubbleKind(uint32_t flags, uint32_t grow, uint32_t fixed)
{
    if (flags & grow)
        return RenderServer::BUBBLE_STATIC_GROW;
    return (flags & fixed) ? RenderServer::BUBBLE_STATIC : RenderServer::BUBBLE_DYNAMIC;
}

// A static request: the reserved pool of the current id alone answers when there is one; else
// the common pools (id 0) in list order. answered tells whether a reserved pool took the call.
template <class Pool, class Take>
auto FromStaticPools(ListStructContainer& pools, uint32_t currentId, bool& answered, Take take)
    -> decltype(take(static_cast<Pool*>(nullptr)))
{
    // When answered comes back true, a null result is final: the reserved pool was full, and the
    // caller must neither try the common pools nor add a new one. An id that no listed pool
    // carries leaves answered false and falls through to the common pools.
    answered = false;
    if (currentId != VESK_INVALID)
        for (ListStruct* l = pools.BeginIt; l != nullptr; l = l->NextIt)
            if (static_cast<Pool*>(l)->GetId() == currentId)
            {
                answered = true;
                return take(static_cast<Pool*>(l));
            }
    for (ListStruct* l = pools.BeginIt; l != nullptr; l = l->NextIt)
        if (static_cast<Pool*>(l)->GetId() == 0)
            if (auto* bubble = take(static_cast<Pool*>(l)))
                return bubble;
    return nullptr;
}

// A new static pool of the common space, listed when it could be made.
template <class Pool> Pool* AddStaticPool(ListStructContainer& pools, uint32_t size, uint32_t id)
{
    // The size is in the pool's own unit: bytes for a vertex pool, indices for an index pool. Once
    // listed, the pool belongs to the list and DeletePools deletes it; one that fails to
    // initialize is deleted here and never becomes visible to a search.
    auto* pool = new Pool(RESOURCE_TYPE_STATIC, size, id);
    if (!pool->Initialize())
    {
        delete pool;
        return nullptr;
    }
    pools.AddTail(pool);
    return pool;
}

// Returns the first pool in list order with the id. Several pools can share id 0, since growth
// adds more of them, so a search for 0 finds the oldest one still listed.
template <class Pool> Pool* FindPool(ListStructContainer& pools, uint32_t id)
{
    for (ListStruct* l = pools.BeginIt; l != nullptr; l = l->NextIt)
        if (static_cast<Pool*>(l)->GetId() == id)
            return static_cast<Pool*>(l);
    return nullptr;
}

// With emptyCommonOnly set, reserved pools (id other than 0) and pools still in use survive;
// without it the whole list goes, whether or not bubbles still live in the pools.
template <class Pool> void DeletePools(ListStructContainer& pools, bool emptyCommonOnly)
{
    for (ListStruct* l = pools.BeginIt; l != nullptr;)
    {
        // The successor is read first, because the node itself may be deleted below.
        ListStruct* next = l->NextIt;
        auto* pool = static_cast<Pool*>(l);
        if (!emptyCommonOnly || (pool->GetId() == 0 && !pool->IsInUse()))
        {
            pools.Remove(pool);
            delete pool;
        }
        l = next;
    }
}

// A dynamic pool of at least the size: made, or grown to exactly the size.
template <class Pool> bool EnsureDynamicPool(Pool*& pool, uint32_t size)
{
    if (pool != nullptr)
    {
        // A pool that is already large enough is left alone, so a smaller request never shrinks
        // it.
        if (pool->GetSize() < size)
            pool->Resize(size);
        return true;
    }
    pool = new Pool(RESOURCE_TYPE_DYNAMIC, size, 0);
    if (pool->Initialize())
        return true;
    // The pointer is the server's own member, passed by reference. Setting it back to null after a
    // failure lets a later call try again and keeps DeleteResourceBuffers from deleting the pool
    // twice.
    delete pool;
    pool = nullptr;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Vertex formats

void RenderServer::CreateVertexFormats()
{
    // Format ids start at 1; slot 0 of m_VertexFormats is never filled, and GetVertexFormat
    // refuses it.
    for (uint32_t id = 1; id < VERTEXFMT_COUNT; ++id)
    {
        const VertexFormatInfo& info = *GetVertexFormatInfo(id);
        VertexDeclaration& decl = m_VertexFormats[id];
        decl.Clear();
        for (uint32_t e = 0; e < info.numElements; ++e)
        {
            const VertexFormatElement& el = info.elements[e];
            decl.AddElement(0, el.offset, el.type, D3DDECLMETHOD_DEFAULT, el.usage, el.usageIndex);
        }
        // Direct3D needs the terminating element to find the end of a declaration, so it goes in
        // after the format's own elements and before Create.
        decl.AddElement(uint8_t(D3DDECL_END.Stream), 0, D3DDECLTYPE_UNUSED, 0, 0, 0);
        // GetVertexFormat compares this id with the slot number, so a record can be looked up only
        // once it is set.
        decl.m_FormatId = id;
        decl.m_VertexSize = info.size;
        decl.Create(m_pd3dDevice);
    }
}

VertexDeclaration* RenderServer::GetVertexFormat(uint32_t format)
{
    // The range test comes first, so that the array is not read out of bounds. The id test then
    // turns away a slot that CreateVertexFormats has not filled.
    if (format < 1 || format >= VERTEXFMT_COUNT || m_VertexFormats[format].m_FormatId != format)
        return nullptr;
    return &m_VertexFormats[format];
}

// ---------------------------------------------------------------------------------------
// Pools

bool RenderServer::CreateVertexBuffers()
{
    // Set before anything is made: CreateQuad, at the end, asks for bubbles through
    // NewVertexBubble, which would call this method again if the flag were still clear. It stays
    // set after a failure too, so bubble requests do not repeat the start-up until
    // DeleteResourceBuffers clears it.
    m_Flags |= RSF_BUFFERS_CREATED;
    if (m_pd3dDevice != nullptr && m_pd3dDevice->GetAvailableTextureMem() < kSmallTextureMemory)
    {
        // The lowered vertex size is also the minimum for static pools that NewVertexBubble adds
        // later, and the index size is what NewIndexBubble gives its added pools outside exact
        // mode.
        m_StaticVertexBufferSize = 768000;
        m_StaticIndexBufferSize = 288000;
    }
    LogPrintf("RenderServer: Creating dynamic vertex buffer of %d bytes.", m_DynamicVertexBufferSize);
    if (!EnsureDynamicPool(m_DynamicVertexPool, m_DynamicVertexBufferSize))
        return false;
    // Index sizes are kept as counts of 16-bit indices, so the log doubles them: 192000 indices
    // are reported as 384000 bytes.
    LogPrintf("RenderServer: Creating dynamic index buffer of %d bytes.", m_DynamicIndexBufferSize * 2);
    if (!EnsureDynamicPool(m_DynamicIndexPool, m_DynamicIndexBufferSize))
        return false;
    LogPrintf("RenderServer: Creating static vertex buffer of %d bytes.", m_StaticVertexBufferSize);
    if (CreateVertexPool(m_StaticVertexBufferSize, 0) == nullptr)
        return false;
    LogPrintf("RenderServer: Creating static index buffer of %d bytes.", m_StaticIndexBufferSize * 2);
    // CreateIndexPool takes bytes and halves them again: 576000 indices go in as 1152000 and the
    // pool is made for 576000.
    if (CreateIndexPool(m_StaticIndexBufferSize * 2, 0) == nullptr)
        return false;
    // The result is not part of this method's own: without the quad the pools still count as
    // created, and GetQuadBuffer returns null.
    CreateQuad();
    return true;
}

VertexPool* RenderServer::CreateVertexPool(uint32_t size, uint32_t id)
{
    return AddStaticPool<VertexPool>(m_StaticVertexPools, size, id);
}

IndexPool* RenderServer::CreateIndexPool(uint32_t size, uint32_t id)
{
    return AddStaticPool<IndexPool>(m_StaticIndexPools, size / 2, id);
}

VertexPool* RenderServer::FindStaticVertexPool(uint32_t id)
{
    return FindPool<VertexPool>(m_StaticVertexPools, id);
}

IndexPool* RenderServer::FindStaticIndexPool(uint32_t id)
{
    return FindPool<IndexPool>(m_StaticIndexPools, id);
}

// Frees the common static pools that hold nothing any more. Reserved pools stay even when empty.
void RenderServer::DeleteStaticVertexIndexPools()
{
    DeletePools<VertexPool>(m_StaticVertexPools, true);
    DeletePools<IndexPool>(m_StaticIndexPools, true);
}

void RenderServer::DeleteResourceBuffers()
{
    // The quad goes first because its bubbles come from the pools deleted below. The null pointer
    // also meets CreateQuad's precondition when the buffers are made again.
    if (m_QuadRender != nullptr)
        m_QuadRender->Release();
    m_QuadRender = nullptr;
    DeletePools<VertexPool>(m_StaticVertexPools, false);
    DeletePools<IndexPool>(m_StaticIndexPools, false);
    if (m_IndexBubble != nullptr)
    {
        // The count is expected to be 0 here, meaning that nobody beyond the server holds the
        // shared bubble. It must go before the dynamic pool it was taken from.
        VESK_ASSERT(m_IndexBubble->GetRef() == 0);
        m_IndexBubble->Release();
        m_IndexBubble = nullptr;
    }
    if (m_VertexBubble != nullptr)
    {
        VESK_ASSERT(m_VertexBubble->GetRef() == 0);
        m_VertexBubble->Release();
        m_VertexBubble = nullptr;
    }
    delete m_DynamicIndexPool;
    delete m_DynamicVertexPool;
    m_DynamicIndexPool = nullptr;
    m_DynamicVertexPool = nullptr;
    // The next bubble request sees the cleared flag and builds the pools and the quad anew.
    m_Flags &= ~RSF_BUFFERS_CREATED;
}

VertexBubble* RenderServer::NewVertexBubble(uint32_t kind, uint32_t vertexSize, uint32_t numVerts)
{
    VESK_ASSERT(vertexSize && numVerts);
    // Pools are made on the first request, so callers need no separate start-up call.
    if (!(m_Flags & RSF_BUFFERS_CREATED))
        CreateVertexBuffers();
    // Computed in 64 bits: 200000000 vertices of 24 bytes need 4800000000 bytes, which would wrap
    // to 505032704 in 32 bits and pass for a size that fits.
    const uint64_t needed = uint64_t(vertexSize) * numVerts;
    if (kind == BUBBLE_STATIC || kind == BUBBLE_STATIC_GROW)
    {
        auto take = [&](VertexPool* pool) { return pool->NewBubble(vertexSize, numVerts); };
        bool answered = false;
        VertexBubble* bubble =
            FromStaticPools<VertexPool>(m_StaticVertexPools, m_CurrentStaticPoolId, answered, take);
        // A new pool is added only for the growing kind, when no reserved pool answered and the
        // size fits 32 bits. A plain static request returns null instead, and GiveVertexBubble
        // then falls back to the dynamic pool.
        if (bubble != nullptr || answered || kind == BUBBLE_STATIC || needed > UINT32_MAX)
            return bubble;
        // With the default size of 1536000, a request for 24000 bytes adds a pool of 1536000 and
        // one for 2000000 adds a pool of 2000000; with RSF_EXACT_STATIC_POOLS the first gets just
        // 24000.
        const uint32_t size = (m_Flags & RSF_EXACT_STATIC_POOLS)
                                  ? uint32_t(needed)
                                  : std::max(m_StaticVertexBufferSize, uint32_t(needed));
        LogPrintf("Allocating static vertex buffer: %d", size);
        // Listed under id 0, so later static requests can use what is left of it.
        VertexPool* pool = CreateVertexPool(size, 0);
        return pool != nullptr ? take(pool) : nullptr;
    }
    if (needed > UINT32_MAX || !EnsureDynamicPool(m_DynamicVertexPool, uint32_t(needed)))
        return nullptr;
    // The first dynamic request also creates the server's own bubble, which BeginPrimitive relies
    // on. It is separate from the one returned, so the caller may release its bubble freely.
    if (m_VertexBubble == nullptr)
        m_VertexBubble = m_DynamicVertexPool->NewBubble(1, 1);
    // The requested size only makes sure the ring is large enough. The bubble starts as one vertex
    // of one byte, and its real extent is set afterwards, as BeginPrimitive does with SetVertices.
    return m_DynamicVertexPool->NewBubble(1, 1);
}

// The index counterpart of NewVertexBubble, counted in indices throughout instead of bytes.
IndexBubble* RenderServer::NewIndexBubble(uint32_t kind, uint32_t numIndicies)
{
    VESK_ASSERT(numIndicies);
    if (!(m_Flags & RSF_BUFFERS_CREATED))
        CreateVertexBuffers();
    if (kind == BUBBLE_STATIC || kind == BUBBLE_STATIC_GROW)
    {
        auto take = [&](IndexPool* pool) { return pool->NewBubble(numIndicies); };
        bool answered = false;
        IndexBubble* bubble =
            FromStaticPools<IndexPool>(m_StaticIndexPools, m_CurrentStaticPoolId, answered, take);
        // As for vertices, a reserved pool's refusal is final, and a plain static request leaves
        // the fallback to GiveIndexBubble.
        if (bubble != nullptr || answered || kind == BUBBLE_STATIC)
            return bubble;
        uint32_t size = numIndicies;
        if (!(m_Flags & RSF_EXACT_STATIC_POOLS))
        {
            VESK_ASSERT_TEXT(numIndicies < m_StaticIndexBufferSize, "numIndicies<m_StaticIndexBufferSize");
            size = m_StaticIndexBufferSize;
        }
        // Calls AddStaticPool directly because size is already a count of indices; CreateIndexPool
        // would halve it.
        IndexPool* pool = AddStaticPool<IndexPool>(m_StaticIndexPools, size, 0);
        return pool != nullptr ? take(pool) : nullptr;
    }
    // Unlike the vertex ring, the index ring is not expected to grow here: the assertion reports a
    // missing or too small pool before it is made or resized.
    if (m_DynamicIndexPool == nullptr || m_DynamicIndexPool->GetSize() < numIndicies)
    {
        VESK_ASSERT_TEXT(false, "0");
        if (m_DynamicIndexPool != nullptr ? !m_DynamicIndexPool->Resize(numIndicies)
                                          : !EnsureDynamicPool(m_DynamicIndexPool, numIndicies))
            return nullptr;
    }
    if (m_IndexBubble == nullptr)
        m_IndexBubble = m_DynamicIndexPool->NewBubble(1);
    return m_DynamicIndexPool->NewBubble(1);
}

// ---------------------------------------------------------------------------------------
// Render buffers

VertexDeclaration* RenderServer::FindRenderBufferFormat(uint32_t format, const char* warning)
{
    VESK_ASSERT(format < VERTEXFMT_COUNT);
    VertexDeclaration* decl = GetVertexFormat(format);
    // The warning is itself the format string and must hold exactly one integer placeholder, for
    // the format id.
    if (decl == nullptr)
        LogPrintf(warning, format);
    return decl;
}

// Needs buffer.m_VertexDecl to be set already, since the vertex size comes from it. On failure the
// buffer is left as it was.
bool RenderServer::GiveVertexBubble(RenderableBuffer& buffer, uint32_t flags, uint32_t numVerts)
{
    const uint32_t kind = BubbleKind(flags, RB_GROW_VERTICES, RB_STATIC_VERTICES);
    const uint32_t size = buffer.m_VertexDecl->GetVertexSize();
    VertexBubble* bubble = NewVertexBubble(kind, size, numVerts);
    // A static request that finds no room is served from the dynamic ring. The growing kind gets
    // no such fallback, because it has already tried a pool of its own.
    if (bubble == nullptr && kind == BUBBLE_STATIC)
        bubble = NewVertexBubble(BUBBLE_DYNAMIC, size, numVerts);
    if (bubble == nullptr)
    {
        LogPrintf("Failed to create vertex bubble, vsize(%d),num(%d)", size, numVerts);
        return false;
    }
    buffer.m_VertexBubble = bubble;
    // The new bubble has no contents yet, so the buffer must not count as filled.
    buffer.m_dwFlags &= ~RenderableBuffer::VB_INITIALIZED;
    buffer.m_NumVerts = numVerts;
    return true;
}

bool RenderServer::GiveIndexBubble(RenderableBuffer& buffer, uint32_t flags, int32_t numIndicies)
{
    // No indices is a valid request for a non-indexed buffer: it succeeds and leaves the index
    // fields untouched.
    if (numIndicies <= 0)
        return true;
    const uint32_t kind = BubbleKind(flags, RB_GROW_INDICES, RB_STATIC_INDICES);
    IndexBubble* bubble = NewIndexBubble(kind, uint32_t(numIndicies));
    if (bubble == nullptr && kind == BUBBLE_STATIC)
        bubble = NewIndexBubble(BUBBLE_DYNAMIC, uint32_t(numIndicies));
    if (bubble == nullptr)
    {
        LogPrintf("Failed to create index bubble, numIndicies(%d)", numIndicies);
        return false;
    }
    buffer.m_IndexBubble = bubble;
    buffer.m_dwFlags &= ~RenderableBuffer::IB_INITIALIZED;
    buffer.m_NumIndicies = uint32_t(numIndicies);
    return true;
}

RenderableBuffer* RenderServer::NewRenderBuffer(uint32_t flags, uint32_t format, uint32_t numVerts,
                                                int32_t numIndicies)
{
    if (numVerts == 0)
        return nullptr;
    VertexDeclaration* decl =
        FindRenderBufferFormat(format, "WARNING: NewRenderBuffer() - Failed to find vertex format %d");
    if (decl == nullptr)
        return nullptr;
    auto* buffer = new RenderableBuffer;
    buffer->m_VertexDecl = decl;
    buffer->m_FormatId = format;
    // The vertex bubble comes first and a failure there skips the index request. Either failure
    // releases the half-built buffer, so the caller gets a complete one or null.
    if (!GiveVertexBubble(*buffer, flags, numVerts) || !GiveIndexBubble(*buffer, flags, numIndicies))
    {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

bool RenderServer::NewRenderBufferEx(uint32_t flags, uint32_t format, uint32_t numVerts, int32_t numIndicies,
                                     RenderableBuffer* rArr, uint32_t numBuffers)
{
    if (numVerts == 0 || numBuffers == 0)
        return false;
    VESK_ASSERT(rArr);
    VertexDeclaration* decl =
        FindRenderBufferFormat(format, "WARNING: NewRenderBufferEx() - Failed to find vertex format %d");
    if (rArr == nullptr || decl == nullptr)
        return false;
    for (uint32_t i = 0; i < numBuffers; ++i)
    {
        RenderableBuffer& buffer = rArr[i];
        buffer.m_FormatId = format;
        buffer.m_VertexDecl = decl;
        // Stops at the first failure. Entries before it keep their bubbles, so false does not mean
        // that the array is untouched.
        if (!GiveVertexBubble(buffer, flags, numVerts) || !GiveIndexBubble(buffer, flags, numIndicies))
            return false;
    }
    return true;
}

bool RenderServer::NewRenderBufferEx(uint32_t flags, uint32_t format, VertexBubble* sharableVertexBuffer,
                                     IndexBubble* sharableIndexBuffer, uint32_t startVertex,
                                     uint32_t startIndex, uint32_t numVerts, int32_t numIndicies,
                                     RenderableBuffer* rArr, uint32_t numBuffers)
{
    if (numVerts == 0 || numBuffers == 0)
        return false;
    VESK_ASSERT_TEXT(rArr && sharableVertexBuffer, "buffer && sharableVertexBuffer");
    if (rArr == nullptr || sharableVertexBuffer == nullptr)
        return false;
    // Added in 64 bits, so that a start near the top of the 32-bit range cannot wrap round and
    // pass the check.
    VESK_ASSERT_TEXT(uint64_t(startVertex) + numVerts <= sharableVertexBuffer->GetMaxNumVerts(),
                     "(startVertex+numVerts) <= sharableVertexBuffer->GetMaxNumVerts()");
    VertexDeclaration* decl =
        FindRenderBufferFormat(format, "WARNING: NewRenderBufferEx() - Failed to find vertex format %d");
    if (decl == nullptr)
        return false;
    for (uint32_t i = 0; i < numBuffers; ++i)
    {
        RenderableBuffer& buffer = rArr[i];
        // The vertices belong to the shared bubble and are not written through this buffer, so it
        // counts as filled from the start. The same holds for shared indices below.
        buffer.m_dwFlags |= RenderableBuffer::VB_INITIALIZED;
        buffer.m_FormatId = format;
        buffer.m_VertexDecl = decl;
        buffer.m_NumVerts = numVerts;
        // Each entry gets the same startVertex and count, so the whole array views one range of
        // the bubble.
        buffer.ShareVertexBubble(startVertex, sharableVertexBuffer);
        if (numIndicies <= 0)
            continue;
        if (sharableIndexBuffer != nullptr)
        {
            buffer.ShareIndexBubble(startIndex, sharableIndexBuffer);
            buffer.m_dwFlags |= RenderableBuffer::IB_INITIALIZED;
            buffer.m_NumIndicies = uint32_t(numIndicies);
        }
        else if (!GiveIndexBubble(buffer, flags, numIndicies))
            return false;
    }
    return true;
}

// Runs from CreateVertexBuffers once the static pools exist. The quad covers clip space from -1 to
// 1 in two triangles.
bool RenderServer::CreateQuad()
{
    VESK_ASSERT(m_QuadRender == NULL);
    m_QuadRender = NewRenderBuffer(RB_STATIC_VERTICES | RB_STATIC_INDICES, 15, 4, 6);
    VESK_ASSERT(m_QuadRender);
    if (m_QuadRender == nullptr)
        return false;
    RenderableBuffer& quad = *m_QuadRender;
    quad.m_NumIndicies = 6;
    quad.m_NumVerts = 4;
    quad.SetPrimitive(D3DPT_TRIANGLELIST, 2);
    quad.m_DrawVertexCount = 4;
    // Three floats of position and two of texture coordinates, 20 bytes a vertex, which format 15
    // has to match because the table is copied in one piece. V runs against Y: the bottom left
    // corner (-1, -1) takes (0, 1), the top left (0, 0).
    static const float kVertices[4][5] = {
        {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}};
    // Both triangles run clockwise on screen: bottom left, top right, bottom right, then bottom
    // left, top left, top right. Direct3D's default culling keeps that winding.
    static const uint16_t kIndices[6] = {0, 2, 1, 0, 3, 2};
    void* v = quad.LockVertices(0);
    VESK_ASSERT(v);
    if (v != nullptr)
    {
        std::memcpy(v, kVertices, sizeof(kVertices));
        quad.UnlockVertices();
        uint16_t* i = quad.LockIndices(0);
        VESK_ASSERT(i);
        if (i != nullptr)
        {
            std::memcpy(i, kIndices, sizeof(kIndices));
            quad.UnlockIndices();
            return true;
        }
    }
    // Reached when either lock fails. An unfilled quad is dropped, so GetQuadBuffer returns a
    // filled buffer or null.
    m_QuadRender->Release();
    m_QuadRender = nullptr;
    return false;
}

// ---------------------------------------------------------------------------------------
// Immediate primitives

void* RenderServer::BeginPrimitive(D3DPRIMITIVETYPE type, uint32_t numVerts, bool keepShaders)
{
    // Opens a primitive: AddVertex fills the locked range and EndPrimitive unlocks and draws it. A
    // null result means nothing is locked, and both of those then do nothing.
    VertexDeclaration* decl = GetVertexFormat(2);
    if (decl != m_CurrentDecl)
        SetVertexDeclaration(decl);
    m_PrimDecl = decl;
    m_PrimType = type;
    m_PrimNumVerts = 0;
    if (!keepShaders)
    {
        // Without shaders the fixed-function pipeline draws the vertices; keepShaders leaves the
        // caller's own bound.
        SetPixelShader(nullptr);
        SetVertexShader(nullptr);
    }
    if (m_VertexBubble == nullptr)
    {
        // Called for its side effect: a dynamic request creates m_VertexBubble. The bubble it
        // returns is a second one, not needed here, and is released at once.
        VertexBubble* vb = NewVertexBubble(BUBBLE_DYNAMIC, kImmediateVertexSize, 1);
        if (vb != nullptr)
        {
            VESK_ASSERT(vb != m_VertexBubble);
            vb->Release();
        }
    }
    if (m_VertexBubble == nullptr || m_VertexBubble->GetVertexPool() == nullptr)
        return nullptr;
    // Gives the shared bubble its extent for this primitive before the lock: 24 vertices of 24
    // bytes make 576 bytes.
    m_VertexBubble->SetVertices(kImmediateVertexSize, numVerts);
    m_PrimVertices =
        static_cast<uint8_t*>(m_VertexBubble->GetVertexPool()->LockBubble(m_VertexBubble, false));
    // A failed lock reserves nothing, so AddVertex and EndPrimitive have no range to work on.
    m_PrimMaxVerts = m_PrimVertices != nullptr ? numVerts : 0;
    return m_PrimVertices;
}

void* RenderServer::AddVertex(float x, float y, float z, D3DCOLOR color, float u, float v)
{
    // Writing past the count BeginPrimitive reserved would leave the locked range.
    if (m_PrimVertices == nullptr || m_PrimNumVerts >= m_PrimMaxVerts)
        return nullptr;
    // Vertices are packed without gaps, so the fifth one (m_PrimNumVerts 4) starts at byte 96.
    uint8_t* p = m_PrimVertices + size_t(m_PrimNumVerts) * kImmediateVertexSize;
    const float position[3] = {x, y, z};
    const float uv[2] = {u, v};
    // The 24 bytes of format 2: position at 0, colour at 12, texture coordinates at 16.
    std::memcpy(p, position, 12);
    std::memcpy(p + 12, &color, 4);
    std::memcpy(p + 16, uv, 8);
    ++m_PrimNumVerts;
    return p;
}

// An explicit count serves callers that wrote through the pointer from BeginPrimitive, where
// m_PrimNumVerts stays 0; -1 goes by the AddVertex calls.
void RenderServer::EndPrimitive(int32_t numVerts)
{
    if (m_PrimVertices == nullptr)
        return;
    VESK_ASSERT(m_VertexBubble);
    VertexPool* pool = m_VertexBubble->GetVertexPool();
    // Direct3D does not draw from a locked vertex buffer, so the unlock comes before the draw. It
    // also happens when there is nothing to draw, so that the range is never left locked.
    pool->UnlockBubble(m_VertexBubble);
    // Marks the primitive as closed: a second EndPrimitive returns at once, and DrawWireBox may
    // open its own.
    m_PrimVertices = nullptr;
    // No more than were reserved: the rest of the ring holds no vertices of this primitive.
    const uint32_t n = numVerts == -1 ? m_PrimNumVerts : std::min(uint32_t(numVerts), m_PrimMaxVerts);
    m_PrimNumVerts = 0;
    if (n == 0)
        return;
    uint32_t count;
    switch (m_PrimType)
    {
    case D3DPT_POINTLIST:
        count = n;
        break;
    case D3DPT_LINELIST:
        // Whole lines only: 24 vertices give 12 lines, and an odd last vertex is dropped, so 5
        // give 2.
        count = n / 2;
        break;
    case D3DPT_LINESTRIP:
        count = n - 1;
        break;
    case D3DPT_TRIANGLELIST:
        // Whole triangles only: 8 vertices give 2, and the last two are left out.
        count = n / 3;
        break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        count = n - 2;
        break;
    default:
        VESK_ASSERT_TEXT(false, "Not implemented");
        return;
    }
    // The stream is bound at offset 0, so the bubble's place in the ring is passed as the first
    // vertex, counted in strides of 24 bytes.
    SetStreamSource(0, pool->GetVertexBuffer(), 0, kImmediateVertexSize);
    const HRESULT hr = DrawPrimitive(m_PrimType, m_VertexBubble->GetFirstVertex(), count);
    VESK_ASSERT(SUCCEEDED(hr));
}

// The box is one corner (box[0] to box[2]) and the opposite one (box[3] to box[5]). Its 12 edges
// are drawn as 24 line-list vertices.
void RenderServer::DrawWireBox(const float box[6], D3DCOLOR color)
{
    // Only one primitive can be open at a time; starting here would overwrite the state of the
    // caller's.
    if (m_PrimVertices != nullptr)
        return;
    if (BeginPrimitive(D3DPT_LINELIST, 24, false) == nullptr)
        return;
    const float x[2] = {box[0], box[3]}, y[2] = {box[1], box[4]}, z[2] = {box[2], box[5]};
    for (int k = 0; k < 4; ++k)
    {
        // The two bits of k pick the low or high side of the two fixed axes: k = 1 gives a = 1 and
        // b = 0, the edge at y[1], z[0]. Four steps cover the four parallel edges.
        const int a = k & 1, b = k >> 1;
        AddVertex(x[0], y[a], z[b], color, 0, 0); // along x at (y, z)
        AddVertex(x[1], y[a], z[b], color, 0, 0);
    }
    for (int k = 0; k < 4; ++k)
    {
        const int a = k & 1, b = k >> 1;
        AddVertex(x[a], y[0], z[b], color, 0, 0); // along y at (x, z)
        AddVertex(x[a], y[1], z[b], color, 0, 0);
    }
    for (int k = 0; k < 4; ++k)
    {
        // The bits are swapped compared with the loops above, which changes the order of the four
        // edges but not the set.
        const int a = k >> 1, b = k & 1;
        AddVertex(x[a], y[b], z[0], color, 0, 0); // along z at (x, y)
        AddVertex(x[a], y[b], z[1], color, 0, 0);
    }
    EndPrimitive(-1);
}

} // namespace Vesk
