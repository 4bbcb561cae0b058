// The server's pools and render buffers: creation at the first request, pool choice by kind and
// id, growth, render buffers with own and shared bubbles, drawing and rebuilding, and the
// immediate primitives.
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexBuffer.h"
#include "RenderSystem/VertexPool.h"
#include "RenderTestSupport.h"

#include <cstring>

using namespace RenderTest;

namespace
{

// Drives a started render server through its own interface and checks the results in object state,
// log lines, device call counts and raw buffer bytes. Bubble requests go to the dynamic ring or
// the static pools, render buffers hold a vertex bubble and perhaps an index bubble, and drawing
// fills the dynamic ones from their sources. The fixture starts the server, but pools appear only
// with the first bubble request, so tests about pool sizes depend on what was asked before. Device
// failures are scripted just ahead of the call that is to fail. Objects taken from the server are
// given back with Release.
class BufferTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests use the server
        // through S() without checking it.
        ASSERT_TRUE(StartServer());
    }
    RenderServer& S() { return *m_Server; }

    // Four vertices of format 19 (positions only) in a dynamic or static bubble.
    RenderableBuffer* PointBuffer(uint32_t flags)
    {
        // Format 19 vertices are 12 bytes, three floats of position, so positions are the one
        // source to set. With no indices asked for, the buffer is drawn unindexed.
        RenderableBuffer* rb = S().NewRenderBuffer(flags, 19, 4, 0);
        rb->SetSource(VS_POSITION, m_Positions);
        rb->SetPrimitive(D3DPT_POINTLIST, 4);
        return rb;
    }

    // Four vertices of three floats. As a member the array stays in place for the whole test,
    // including the later draws that rebuild dynamic vertices.
    float m_Positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
};

// Walks the list from BeginIt, so a list without pools counts as 0. The pool type can't be deduced
// from the argument and has to be named in the call.
template <class Pool> uint32_t CountPools(ListStructContainer& pools)
{
    uint32_t n = 0;
    for (ListStruct* l = pools.BeginIt; l != nullptr; l = l->NextIt)
        ++n;
    return n;
}

} // namespace

// One request for dynamic indices is enough to create both rings, both first static pools and the
// quad; there is no separate step per kind. Before it the quad is null.
TEST_F(BufferTest, FirstBubbleRequestCreatesThePoolsAndTheQuad)
{
    EXPECT_EQ(S().GetQuadBuffer(), nullptr);
    LogLines log;
    IndexBubble* b = S().NewIndexBubble(RenderServer::BUBBLE_DYNAMIC, 10);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(log.Has("RenderServer: Creating dynamic vertex buffer of 1024000 bytes."));
    EXPECT_TRUE(log.Has("RenderServer: Creating dynamic index buffer of 384000 bytes."));
    EXPECT_TRUE(log.Has("RenderServer: Creating static vertex buffer of 1536000 bytes."));
    EXPECT_TRUE(log.Has("RenderServer: Creating static index buffer of 1152000 bytes."));
    EXPECT_EQ(CountPools<VertexPool>(S().GetStaticVertexPools()), 1u);
    EXPECT_EQ(CountPools<IndexPool>(S().GetStaticIndexPools()), 1u);
    EXPECT_EQ(b->GetIndexPool(), S().GetDynamicIndexPool());

    // The quad: format 15 in the static pools, two triangles.
    RenderableBuffer* quad = S().GetQuadBuffer();
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->m_FormatId, 15u);
    EXPECT_EQ(quad->m_PrimitiveCount, 2u);
    EXPECT_EQ(quad->m_DrawVertexCount, 4u);
    EXPECT_EQ(quad->m_NumIndicies, 6u);
    EXPECT_EQ(quad->m_NumVerts, 4u);
    EXPECT_EQ(quad->m_PrimitiveType, D3DPT_TRIANGLELIST);
    const IndexBubble* qi = quad->m_IndexBubble;
    const VertexBubble* qv = quad->m_VertexBubble;
    ASSERT_EQ(qi->GetIndexPool()->GetType(), uint32_t(RESOURCE_TYPE_STATIC));
    uint16_t indices[6];
    // GetStart counts indices while Data is addressed in bytes, hence the factor 2; the six 16-bit
    // indices take 12 bytes.
    std::memcpy(indices, qi->GetIndexPool()->GetIndexBuffer()->Data() + qi->GetStart() * 2, 12);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    // Four vertices of five floats. Floats 5 to 9 are the second vertex and 15 to 19 the fourth.
    // GetRealStart is used because it gives the byte where the vertex data begins, after any
    // rounding up to a whole vertex.
    float v[20];
    std::memcpy(v, qv->GetVertexPool()->GetVertexBuffer()->Data() + qv->GetRealStart(), sizeof(v));
    EXPECT_EQ(std::vector<float>(v + 5, v + 10), (std::vector<float>{1, -1, 0, 1, 1}));
    EXPECT_EQ(std::vector<float>(v + 15, v + 20), (std::vector<float>{-1, 1, 0, 0, 0}));
    b->Release();
}

// With 20,000,000 bytes of texture memory the static sizes drop from 1,536,000 to 768,000 bytes
// for vertices and from 1,152,000 to 576,000 for indices.
TEST_F(BufferTest, SmallTextureMemoryHalvesTheFirstStaticPools)
{
    // The fixture has already started a server on the default adapter. The scripted adapter has to
    // be in place before the start that is to see it.
    StopServer();
    Gpu::ScriptedAdapter small;
    small.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}};
    small.textureMemory = 20000000;
    Gpu::SetScriptedAdapters({small});
    ASSERT_TRUE(StartServer());
    LogLines log;
    // One vertex of 12 bytes is enough to trigger the creation of the pools; the bubble itself is
    // not needed and goes back at once.
    S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 12, 1)->Release();
    EXPECT_TRUE(log.Has("RenderServer: Creating static vertex buffer of 768000 bytes."));
    EXPECT_TRUE(log.Has("RenderServer: Creating static index buffer of 576000 bytes."));
}

// BUBBLE_STATIC returns null when no pool has room, while BUBBLE_STATIC_GROW adds a pool. The new
// pool has the larger of the standard size and the request, or exactly the request once exact
// sizes are switched on.
TEST_F(BufferTest, StaticRequestsGrowThePoolsOnlyWhenAsked)
{
    VertexBubble* big = S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 100, 15000); // 1,500,000 bytes
    ASSERT_NE(big, nullptr);
    // The first pool has 1,536,000 - 1,500,000 = 36,000 bytes left, and 1000 vertices of 100 bytes
    // need 100,000.
    EXPECT_EQ(S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 100, 1000), nullptr);
    struct Case
    {
        bool exact;
        uint32_t count;
        const char* logged;
    };
    // In bytes: 100,000 is below the standard size, so 1,536,000 is allocated; 2,000,000 is above
    // it and taken as it is; with exact sizes 100,000 stays 100,000.
    const Case cases[] = {
        {false, 1000, "Allocating static vertex buffer: 1536000"},
        {false, 20000, "Allocating static vertex buffer: 2000000"},
        {true, 1000, "Allocating static vertex buffer: 100000"},
    };
    std::vector<VertexBubble*> grown;
    for (const Case& c : cases)
    {
        LogLines log;
        S().SetExactStaticPoolSize(c.exact);
        // Fill what the earlier cases' pools have left, so that this request needs a new pool.
        while (VertexBubble* b = S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 100, 100))
            grown.push_back(b);
        // The loop above stopped when no pool had 10,000 bytes in one piece, so even the smallest
        // request here, 100,000 bytes, can't be met from an existing pool.
        VertexBubble* b = S().NewVertexBubble(RenderServer::BUBBLE_STATIC_GROW, 100, c.count);
        ASSERT_NE(b, nullptr) << c.logged;
        EXPECT_TRUE(log.Has(c.logged)) << log.All();
        grown.push_back(b);
    }
    S().SetExactStaticPoolSize(false);
    // Empty common pools go; the one still in use stays.
    for (VertexBubble* b : grown)
        b->Release();
    // The first pool and one for each of the three cases. Releasing the bubbles empties pools but
    // doesn't delete them; that takes the call below, which keeps the first pool because big still
    // lies in it.
    EXPECT_EQ(CountPools<VertexPool>(S().GetStaticVertexPools()), 4u);
    S().DeleteStaticVertexIndexPools();
    EXPECT_EQ(CountPools<VertexPool>(S().GetStaticVertexPools()), 1u);
    big->Release();

    // The standard index pool of 1,152,000 bytes holds 576,000 indices, and the check is a strict
    // less-than, so a request for precisely that many is already refused.
    EXPECT_FATAL(S().NewIndexBubble(RenderServer::BUBBLE_STATIC_GROW, 576000),
                 "numIndicies<m_StaticIndexBufferSize");
}

TEST_F(BufferTest, ReservedPoolAloneAnswersWhileItsIdIsCurrent)
{
    const uint32_t id = MakeTypeTag('R', 'S', 'R', 'V');
    ASSERT_NE(S().CreateVertexPool(1000, id), nullptr);
    // The size is given in bytes but the pool reports indices: 200 bytes are 100 indices.
    ASSERT_NE(S().CreateIndexPool(200, id), nullptr);
    EXPECT_EQ(S().FindStaticVertexPool(id)->GetSize(), 1000u);
    EXPECT_EQ(S().FindStaticIndexPool(id)->GetSize(), 100u);
    // From here on static requests are answered from the pool with this id alone, until the id is
    // set back. The field stays as set between requests, so whoever changes it must restore it.
    S().m_CurrentStaticPoolId = id;
    // Takes 500 of the 1000 bytes, which leaves too little for the 600 bytes asked for next.
    VertexBubble* in = S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 10, 50);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->GetVertexPool()->GetId(), id);
    EXPECT_EQ(S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 10, 60), nullptr); // the common pool has room
    EXPECT_EQ(S().NewVertexBubble(RenderServer::BUBBLE_STATIC_GROW, 10, 60), nullptr); // and nothing grows
    // VESK_INVALID opens the common pools again. They carry id 0, which is how the next check
    // tells them from the reserved one.
    S().m_CurrentStaticPoolId = VESK_INVALID;
    VertexBubble* common = S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 10, 60);
    EXPECT_EQ(common->GetVertexPool()->GetId(), 0u);
    in->Release();
    common->Release();
    // Reserved pools stay even when empty.
    S().DeleteStaticVertexIndexPools();
    EXPECT_NE(S().FindStaticVertexPool(id), nullptr);
    EXPECT_NE(S().FindStaticIndexPool(id), nullptr);
}

TEST_F(BufferTest, DynamicRequestsGrowTheRingToExactlyTheRequest)
{
    VertexBubble* small = S().NewVertexBubble(RenderServer::BUBBLE_DYNAMIC, 24, 10);
    EXPECT_EQ(S().GetDynamicVertexPool()->GetSize(), 1024000u);
    // 2,000,000 bytes don't fit the ring of 1,024,000, so the ring is resized. The bubble small
    // was made before that and can still be released afterwards.
    VertexBubble* big = S().NewVertexBubble(RenderServer::BUBBLE_DYNAMIC, 100, 20000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(S().GetDynamicVertexPool()->GetSize(), 2000000u);
    // Dynamic bubbles are handles that their users size before each lock.
    EXPECT_EQ(big->GetVertexSize(), 1u);
    EXPECT_EQ(big->GetMaxNumVerts(), 1u);
    small->Release();
    big->Release();
    // The index ring of 384,000 bytes holds 192,000 indices. Unlike the vertex request above, one
    // beyond the ring's size ends in an assertion here.
    EXPECT_FATAL(S().NewIndexBubble(RenderServer::BUBBLE_DYNAMIC, 200000), "Assertion failed! (0)");
}

TEST_F(BufferTest, NewRenderBufferPicksBubblesByFlagsAndFormat)
{
    {
        LogLines log;
        // No vertices gives null without a log line, an unknown format below the limit gives null
        // with a warning, and a format at or past the limit is an assertion.
        EXPECT_EQ(S().NewRenderBuffer(RenderServer::RB_STATIC_VERTICES, 1, 0, 6), nullptr);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(S().NewRenderBuffer(0, 0, 4, 0), nullptr);
        EXPECT_TRUE(log.Has("WARNING: NewRenderBuffer() - Failed to find vertex format 0"));
    }
    EXPECT_FATAL(S().NewRenderBuffer(0, 25, 4, 0), "format < VERTEXFMT_COUNT");

    RenderableBuffer* a =
        S().NewRenderBuffer(RenderServer::RB_STATIC_VERTICES | RenderServer::RB_STATIC_INDICES, 1, 4, 6);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_VertexBubble->GetVertexPool()->GetType(), uint32_t(RESOURCE_TYPE_STATIC));
    EXPECT_EQ(a->m_IndexBubble->GetIndexPool()->GetType(), uint32_t(RESOURCE_TYPE_STATIC));
    EXPECT_EQ(a->m_VertexDecl, S().GetVertexFormat(1));
    EXPECT_EQ(a->m_NumIndicies, 6u);
    // The bubbles are reserved but hold no data yet. The flags are set only when vertices or
    // indices have been written, by an upload, a draw or the owner.
    EXPECT_EQ(a->m_dwFlags & (RenderableBuffer::VB_INITIALIZED | RenderableBuffer::IB_INITIALIZED), 0u);

    // Static vertices that fit no pool fall back to the dynamic ring.
    VertexBubble* fill = S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 32, 47990);
    ASSERT_NE(fill, nullptr);
    RenderableBuffer* b = S().NewRenderBuffer(RenderServer::RB_STATIC_VERTICES, 1, 100, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_VertexBubble->GetVertexPool(), S().GetDynamicVertexPool());
    EXPECT_EQ(b->m_IndexBubble, nullptr);

    RenderableBuffer arr[3];
    // The third and fourth arguments are the vertices and indices of one buffer, the last is the
    // number of buffers. Zero vertices fail the whole call.
    EXPECT_FALSE(S().NewRenderBufferEx(0, 2, 0, 3, arr, 3));
    ASSERT_TRUE(S().NewRenderBufferEx(RenderServer::RB_GROW_INDICES, 2, 3, 3, arr, 3));
    EXPECT_NE(arr[0].m_VertexBubble, arr[2].m_VertexBubble);
    EXPECT_EQ(arr[2].m_IndexBubble->GetIndexPool()->GetType(), uint32_t(RESOURCE_TYPE_STATIC));
    EXPECT_EQ(arr[1].m_FormatId, 2u);
    fill->Release();
    a->Release();
    b->Release();
}

TEST_F(BufferTest, SharedBubblesDrawFromTheirStartsAndKeepTheReferenceCount)
{
    VertexBubble* mesh = S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 12, 200);
    IndexBubble* meshIndices = S().NewIndexBubble(RenderServer::BUBBLE_STATIC, 60);
    {
        RenderableBuffer groups[2];
        // After the two bubbles come first vertex, first index, vertex count and index count. This
        // group covers vertices 0 to 99 and indices 30 to 59 of the mesh; the next one covers
        // vertices 100 to 199.
        ASSERT_TRUE(S().NewRenderBufferEx(0, 19, mesh, meshIndices, 0, 30, 100, 30, groups, 1));
        ASSERT_TRUE(S().NewRenderBufferEx(0, 19, mesh, nullptr, 100, 0, 100, 30, groups + 1, 1));
        // A new bubble starts at a count of 0, so the two buffers hold two references apiece on
        // the shared vertices. A missing or extra one would show as something other than 0 once
        // the buffers are gone.
        EXPECT_EQ(mesh->GetRef(), 4);
        EXPECT_TRUE(groups[0].m_dwFlags & RenderableBuffer::IB_INITIALIZED);
        EXPECT_NE(groups[1].m_IndexBubble, meshIndices); // no shared indices: its own
        EXPECT_FALSE(groups[1].m_dwFlags & RenderableBuffer::IB_INITIALIZED);
        const uint16_t indices[30] = {};
        for (RenderableBuffer& g : groups)
        {
            g.SetIndexSource(indices);
            g.SetPrimitive(D3DPT_TRIANGLELIST, 10);
            g.m_DrawVertexCount = 100;
        }
        Frame(
            [&]
            {
                groups[0].Render();
                EXPECT_EQ(groups[0].m_LastBaseVertex, mesh->GetFirstVertex());
                // The group's own first index is added to where the shared bubble starts in its
                // pool. The same is done for vertices below, where the base moves on by 100.
                EXPECT_EQ(groups[0].m_LastStartIndex, meshIndices->GetStart() + 30);
                groups[1].Render();
                EXPECT_EQ(groups[1].m_LastBaseVertex, mesh->GetFirstVertex() + 100);
            });
        // 150 + 100 is past the 200 vertices of the shared bubble.
        EXPECT_FATAL(S().NewRenderBufferEx(0, 19, mesh, nullptr, 150, 0, 100, 0, groups, 1),
                     "(startVertex+numVerts) <= sharableVertexBuffer->GetMaxNumVerts()");
    }
    // Zero means that no extra reference is left, not that the bubble is gone. The owner's Release
    // below is what returns it to the pool.
    EXPECT_EQ(mesh->GetRef(), 0);
    EXPECT_EQ(meshIndices->GetRef(), 0);
    mesh->Release();
    meshIndices->Release();
}

// Vertices in the ring last only as long as its discard generation. A draw compares generations
// and writes the data again only if it is out of date, so counting vertex buffer locks counts
// rebuilds.
TEST_F(BufferTest, DynamicBuffersAreRebuiltOncePerRingGeneration)
{
    RenderableBuffer* rb = PointBuffer(0);
    auto locks = [] { return Calls(DeviceCall::LockVertexBuffer); };
    uint32_t before = locks();
    // Uploading leaves dynamic data to the draws, vertices and indices alike.
    rb->Upload();
    EXPECT_EQ(locks(), before);
    EXPECT_FALSE(rb->m_dwFlags & RenderableBuffer::VB_INITIALIZED);
    {
        RenderableBuffer* indexed = S().NewRenderBuffer(0, 19, 4, 6);
        ASSERT_NE(indexed, nullptr);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        indexed->SetSource(VS_POSITION, m_Positions);
        indexed->SetIndexSource(indices);
        const uint32_t indexLocks = Calls(DeviceCall::LockIndexBuffer);
        indexed->Upload();
        EXPECT_EQ(Calls(DeviceCall::LockIndexBuffer), indexLocks);
        EXPECT_FALSE(indexed->m_dwFlags & RenderableBuffer::IB_INITIALIZED);
        indexed->Release();
    }
    before = locks();
    Frame(
        [&]
        {
            rb->Render();
            rb->Render();
        });
    // The second draw finds the vertices of the first still valid. The next frame starts a new
    // generation, which costs one more lock.
    EXPECT_EQ(locks(), before + 1);
    Frame([&] { rb->Render(); });
    EXPECT_EQ(locks(), before + 2);

    // Growing the ring in the middle of a frame loses what it held: the next draw rebuilds.
    before = locks();
    Frame(
        [&]
        {
            rb->Render();
            // The request is larger than the ring, so the ring gets a new buffer. Releasing the
            // bubble at once doesn't undo that, and the second draw needs its own lock.
            S().NewVertexBubble(RenderServer::BUBBLE_DYNAMIC, 100, 20000)->Release();
            rb->Render();
        });
    EXPECT_EQ(locks(), before + 2);

    // Written by its owner: the next draw uses the written vertices; a later one rebuilds.
    float* v = static_cast<float*>(rb->LockVertices(0));
    ASSERT_NE(v, nullptr);
    std::memcpy(v, m_Positions, sizeof(m_Positions));
    rb->UnlockVertices();
    // Counted after the owner's lock, so that only locks made by the draws show up below.
    before = locks();
    Frame(
        [&]
        {
            rb->Render();
            // The owner's vertices are used although the frame has begun a new generation, because
            // a rebuild would overwrite them from the source. That holds for one draw; the next
            // one treats the buffer as ordinary dynamic data.
            EXPECT_EQ(locks(), before);
            rb->Render();
            EXPECT_EQ(locks(), before + 1);
        });
    rb->Release();
}

// A count of 0 locks the range at its present count, any other count becomes the buffer's new one.
// Here 0 keeps 6 indices and 9 raises them to 9, beyond what the buffer was created with.
TEST_F(BufferTest, OwnerLocksOfDynamicRangesKeepOrSetTheCounts)
{
    RenderableBuffer* rb = S().NewRenderBuffer(0, 19, 4, 6);
    ASSERT_NE(rb->LockIndices(0), nullptr);
    EXPECT_EQ(rb->m_IndexBubble->GetBubbleSize(), 6u);
    EXPECT_EQ(rb->UnlockIndices(), rb->m_IndexBubble);
    ASSERT_NE(rb->LockIndices(9), nullptr);
    EXPECT_EQ(rb->m_NumIndicies, 9u);
    EXPECT_EQ(rb->m_IndexBubble->GetBubbleSize(), 9u);
    rb->UnlockIndices();
    ASSERT_NE(rb->LockVertices(0), nullptr);
    EXPECT_EQ(rb->m_VertexBubble->GetMaxNumVerts(), 4u);
    // The dynamic bubble was a handle of one vertex of one byte; the lock gave it the format's 12
    // bytes and the buffer's 4 vertices.
    EXPECT_EQ(rb->m_VertexBubble->GetVertexSize(), 12u);
    EXPECT_FATAL(rb->LockVertices(2), "(m_dwFlags & VB_INLOCK) == 0");
    rb->UnlockVertices();
    // VB_INLOCK lasts only while a lock is open. The LOCKED flags stay after the unlock and mark
    // data written by the owner.
    EXPECT_EQ(rb->m_dwFlags, RenderableBuffer::VB_INITIALIZED | RenderableBuffer::IB_INITIALIZED |
                                 RenderableBuffer::VB_LOCKED | RenderableBuffer::IB_LOCKED);
    rb->Release();

    // A buffer without a vertex range takes a dynamic one at its first lock.
    RenderableBuffer* bare = new RenderableBuffer;
    // NewRenderBuffer would have filled in declaration and format. A buffer made by hand needs
    // both before its first lock, since the vertex size depends on them.
    bare->m_VertexDecl = S().GetVertexFormat(2);
    bare->m_FormatId = 2;
    ASSERT_NE(bare->LockVertices(3), nullptr);
    EXPECT_EQ(bare->m_NumVerts, 3u);
    EXPECT_EQ(bare->m_VertexBubble->GetVertexPool(), S().GetDynamicVertexPool());
    bare->UnlockVertices();
    bare->Release();
}

TEST_F(BufferTest, RenderSetsNothingWithoutVerticesAndDrawsPlainBuffersFromTheirBase)
{
    RenderableBuffer* rb = PointBuffer(RenderServer::RB_STATIC_VERTICES);
    VertexBubble* before = S().NewVertexBubble(RenderServer::BUBBLE_STATIC, 12, 1);
    rb->m_NumVerts = 0;
    // Starts the counts at zero, so the sum below covers this Render alone, and the later check
    // for one draw covers everything from here on.
    Gpu::ResetDeviceCallCounts();
    rb->Render();
    EXPECT_EQ(Calls(DeviceCall::SetStreamSource) + Calls(DeviceCall::SetVertexDeclaration) +
                  Calls(DeviceCall::DrawPrimitive),
              0u);
    rb->m_NumVerts = 4;
    rb->Upload();
    EXPECT_TRUE(rb->m_dwFlags & RenderableBuffer::VB_INITIALIZED);
    Frame([&] { rb->Render(); });
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 1u);
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(rb->m_LastBaseVertex, rb->m_VertexBubble->GetFirstVertex());
    // Upload writes static data once. Calling it for vertices already marked as initialised is an
    // error, not a rewrite.
    EXPECT_FATAL(rb->Upload(), "(m_dwFlags & VB_INITIALIZED) == 0");
    before->Release();
    rb->Release();
}

TEST_F(BufferTest, FailedLocksLeaveBuffersUnmarkedAndUndrawn)
{
    RenderableBuffer* rb = PointBuffer(0);
    Gpu::FailNextDeviceCall(DeviceCall::LockVertexBuffer, D3DERR_INVALIDCALL);
    EXPECT_EQ(rb->LockVertices(4), nullptr);
    // Neither the in-lock nor the written flag may remain, or the next lock would hit the
    // assertion against nested locks and a draw would use vertices nobody wrote.
    EXPECT_EQ(rb->m_dwFlags, 0u);
    EXPECT_FALSE(rb->m_VertexBubble->m_bLocked);
    // This failure is met by the lock that Render takes to rebuild the vertices. Without them the
    // draw is skipped, and as nothing is marked, the next frame tries again.
    Gpu::FailNextDeviceCall(DeviceCall::LockVertexBuffer, D3DERR_INVALIDCALL);
    const uint32_t draws = Calls(DeviceCall::DrawPrimitive);
    Frame([&] { rb->Render(); });
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), draws);
    Frame([&] { rb->Render(); }); // the lock works again: drawn
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), draws + 1);
    rb->Release();
}

TEST_F(BufferTest, AFormatThatCannotBeWrittenLeavesTheDataUninitialised)
{
    RenderableBuffer* rb = PointBuffer(RenderServer::RB_STATIC_VERTICES);
    rb->m_FormatId = 30;
    // The assertion comes while the vertices are being written, with the bubble locked. The way
    // out must unlock it and leave the flag clear, otherwise the upload with the right format
    // further down couldn't succeed.
    EXPECT_FATAL(rb->Upload(), "Not implemented");
    EXPECT_FALSE(rb->m_dwFlags & RenderableBuffer::VB_INITIALIZED);
    EXPECT_FALSE(rb->m_VertexBubble->m_bLocked);
    rb->m_FormatId = 19;
    rb->Upload();
    EXPECT_TRUE(rb->m_dwFlags & RenderableBuffer::VB_INITIALIZED);

    RenderableBuffer* dyn = PointBuffer(0);
    dyn->SetSource(VS_POSITION, nullptr);
    // Dynamic vertices are written during the draw, so the missing source is noticed in Render and
    // not in an upload. The frame is closed by hand after the checks.
    S().BeginFrame();
    EXPECT_FATAL(dyn->Render(), "m_PositionSource");
    EXPECT_FALSE(dyn->m_dwFlags & RenderableBuffer::VB_INITIALIZED);
    EXPECT_FALSE(dyn->m_VertexBubble->m_bLocked);
    S().EndFrame();
    rb->Release();
    dyn->Release();
}

TEST_F(BufferTest, ImmediatePrimitivesDrawWhatWasAddedWithinWhatWasReserved)
{
    RenderServer& s = S();
    EXPECT_EQ(s.AddVertex(0, 0, 0, 0, 0, 0), nullptr); // nothing open
    // Ending with nothing open is accepted and does nothing.
    s.EndPrimitive(-1);
    struct Case
    {
        D3DPRIMITIVETYPE type;
        uint32_t reserved, added;
        int32_t end;
        uint32_t batches, vertices;
    };
    // Columns are type, vertices reserved, vertices added, the count given to EndPrimitive, then
    // the expected batches and vertices. An end count of -1 draws what was added, 0 draws nothing,
    // and 3 of 4 draws the first 3.
    const Case cases[] = {
        {D3DPT_LINELIST, 2, 2, -1, 1, 2},     {D3DPT_LINELIST, 2, 2, 0, 0, 0},
        {D3DPT_TRIANGLEFAN, 5, 5, -1, 1, 5},  {D3DPT_LINESTRIP, 4, 4, 3, 1, 3},
        {D3DPT_TRIANGLELIST, 3, 3, 99, 1, 3}, // no more than were reserved
        {D3DPT_POINTLIST, 2, 3, -1, 1, 2},    // the third vertex does not fit
    };
    for (const Case& c : cases)
    {
        s.BeginFrame();
        ASSERT_NE(s.BeginPrimitive(c.type, c.reserved, false), nullptr);
        for (uint32_t i = 0; i < c.added; ++i)
        {
            void* v = s.AddVertex(float(i), 0, 0, 0xFF00FF00u, 0.5f, 0.25f);
            // AddVertex returns null once the reserved vertices are used up, and the vertex is not
            // counted.
            EXPECT_EQ(v != nullptr, i < c.reserved);
        }
        s.EndPrimitive(c.end);
        // Compared with the numbers of one case, which works because the statistics start again
        // with each frame.
        EXPECT_EQ(s.GetFrameStatistics()[RenderServer::STAT_BATCHES], c.batches) << c.type;
        EXPECT_EQ(s.GetFrameStatistics()[RenderServer::STAT_VERTICES], c.vertices) << c.type;
        s.EndFrame();
    }
    // A wire box draws nothing while a primitive is open.
    s.BeginFrame();
    s.BeginPrimitive(D3DPT_LINELIST, 2, false);
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    s.DrawWireBox(box, 0xFFFFFFFFu);
    // Drops the open primitive without drawing, so a batch counted below could only have come from
    // the box.
    s.EndPrimitive(0);
    EXPECT_EQ(s.GetFrameStatistics()[RenderServer::STAT_BATCHES], 0u);
    s.DrawWireBox(box, 0xFFFFFFFFu);
    // A box has 12 edges, drawn as separate lines of 2 vertices.
    EXPECT_EQ(s.GetFrameStatistics()[RenderServer::STAT_VERTICES], 24u);
    s.EndFrame();
}

TEST_F(BufferTest, VertexDeclarationTakesEightElementsAndLogsARefusal)
{
    VertexDeclaration decl;
    EXPECT_FALSE(decl.Create(Device()));
    // Seven elements of 8 bytes at offsets 0 to 48. The end marker with stream 0xFF takes the
    // eighth place, so the marker counts towards the limit.
    for (uint8_t i = 0; i < 7; ++i)
        decl.AddElement(0, uint8_t(i * 8), D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, i);
    decl.AddElement(0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0);
    EXPECT_EQ(decl.m_NumElements, 8u);
    EXPECT_TRUE(decl.Create(Device()));
    EXPECT_FATAL(decl.AddElement(0, 64, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 7),
                 "m_NumElements<MAX_NUM_ELEMENTS");
    EXPECT_EQ(decl.m_NumElements, 8u);

    LogLines log;
    Gpu::FailNextDeviceCall(DeviceCall::CreateVertexDeclaration, D3DERR_INVALIDCALL);
    EXPECT_FALSE(decl.Create(Device()));
    // The declaration created successfully above is not kept when a later Create fails.
    EXPECT_EQ(decl.GetDeclaration(), nullptr);
    EXPECT_TRUE(log.Has("Failed to create vertex declaration, code(0x8876086C)"));
    EXPECT_TRUE(log.Has("Vertex decl: "));
    // The seventh element: offset 6 * 8 = 48, type 1 is FLOAT2 and usage 5 is TEXCOORD. The end
    // marker is listed too, which makes eight lines.
    EXPECT_TRUE(log.Has(" stm(0),ofs(48),type(1),method(0),usage(5),idx(6)"));
    EXPECT_EQ(log.Count(" stm("), 8);
    decl.Clear();
    EXPECT_EQ(decl.m_NumElements, 0u);
}

TEST_F(BufferTest, VertexBufferSurvivesResetsAndLeavesTheListWhenDeleted)
{
    auto* vb = new VertexBuffer;
    ASSERT_TRUE(vb->Initialize(256, false));
    EXPECT_EQ(vb->GetTypeTag(), MakeTypeTag('V', 'B', 'U', 'F'));
    S().RegisterRestorableResource(vb);
    void* data = nullptr;
    vb->GetBuffer()->Lock(0, 0, &data, D3DLOCK_DISCARD);
    // The lock was taken on the device buffer directly, so the flag by which the wrapper knows of
    // it is set by hand.
    vb->m_bLocked = true;
    vb->m_WritePosition = 64;
    ASSERT_EQ(S().ResetD3DDevice(), D3D_OK); // unlocks, releases and recreates
    ASSERT_NE(vb->GetBuffer(), nullptr);
    EXPECT_FALSE(vb->m_bLocked);
    EXPECT_EQ(vb->m_WritePosition, 0u);
    // The owner's open lock is closed before the buffer goes.
    IDirect3DVertexBuffer9* held = vb->GetBuffer();
    // The extra reference keeps the device buffer alive after the wrapper lets go of it, so that
    // its lock state can still be read.
    held->AddRef();
    held->Lock(0, 0, &data, D3DLOCK_DISCARD);
    vb->m_bLocked = true;
    vb->ReleaseDeviceObjects();
    EXPECT_FALSE(held->IsLocked());
    held->Release();
    ASSERT_TRUE(vb->RestoreDeviceObjects(Device()));
    delete vb;
    // Only the pointer's value is looked up. If the entry had stayed, the reset that follows would
    // call into a deleted object.
    EXPECT_FALSE(S().IsRestorableResourceRegistered(vb));
    ASSERT_EQ(S().ResetD3DDevice(), D3D_OK);

    LogLines log;
    VertexBuffer failing;
    // Creation is tried a second time after running out of video memory, so both attempts have to
    // fail for Initialize to report it.
    Gpu::FailNextDeviceCall(DeviceCall::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    Gpu::FailNextDeviceCall(DeviceCall::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(failing.Initialize(128, true));
    EXPECT_TRUE(log.Has("Failed to restore vertex buffer, code(0x8876017C), size(128)"));
}
