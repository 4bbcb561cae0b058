// Index and vertex pools: best fit, merging, the dynamic ring and its generations, failed locks
// and creations, and pools deleted under their users.
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/VertexPool.h"
#include "RenderTestSupport.h"

#include "support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();

using namespace RenderTest;

namespace
{

class PoolTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
    }
};

struct Range
{
    uint32_t start, size;
    bool operator==(const Range&) const = default;
};

template <class Pool> std::vector<Range> FreeRanges(const Pool& pool)
{
    std::vector<Range> out;
    for (const ListClass* n = pool.m_FreeBubbles.m_Head; n != nullptr; n = n->m_Next)
        out.push_back(
            {static_cast<const PoolBubble*>(n)->m_nStart, static_cast<const PoolBubble*>(n)->m_nSize});
    return out;
}

void PrintTo(const Range& r, std::ostream* os)
{
    *os << "(" << r.start << ", " << r.size << ")";
}

} // namespace

TEST_F(PoolTest, StaticIndexPoolFitsBestAndMergesWhatComesBack)
{
    IndexPool pool(RESOURCE_TYPE_STATIC, 1000, 0);
    ASSERT_TRUE(pool.Initialize());
    EXPECT_EQ(FreeRanges(pool), (std::vector<Range>{{0, 1000}}));

    IndexBubble* a = pool.NewBubble(300);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((Range{a->GetStart(), a->GetBubbleSize()}), (Range{0, 300}));
    EXPECT_EQ(FreeRanges(pool), (std::vector<Range>{{300, 700}}));

    // Free ranges of 400 and 310: a request of 300 leaves 10 (below 16) of the smaller one and
    // takes it whole; equal leftovers go to the first range in list order.
    IndexBubble* b = pool.NewBubble(90);
    IndexBubble* c = pool.NewBubble(310);
    IndexBubble* d = pool.NewBubble(300);
    pool.ReleaseBubble(a);
    pool.ReleaseBubble(c);
    EXPECT_EQ(FreeRanges(pool), (std::vector<Range>{{0, 300}, {390, 310}}));
    IndexBubble* whole = pool.NewBubble(300);
    EXPECT_EQ(whole->GetStart(), 0u); // remainder 0 beats 10
    pool.ReleaseBubble(whole);
    IndexBubble* rest = pool.NewBubble(296);
    EXPECT_EQ((Range{rest->GetStart(), rest->GetBubbleSize()}), (Range{0, 300})); // remainder 4: whole
    pool.ReleaseBubble(rest);
    IndexBubble* first = pool.NewBubble(100);
    EXPECT_EQ(first->GetStart(), 0u); // 200 left in both: the first wins
    EXPECT_EQ(FreeRanges(pool), (std::vector<Range>{{100, 200}, {390, 310}}));

    // Giving back middle, first, last leaves one free bubble over the whole pool.
    pool.ReleaseBubble(b);
    pool.ReleaseBubble(first);
    pool.ReleaseBubble(d);
    EXPECT_EQ(FreeRanges(pool), (std::vector<Range>{{0, 1000}}));
    EXPECT_FALSE(pool.IsInUse());
    EXPECT_EQ(pool.NewBubble(1001), nullptr);

    // A leftover of exactly 16 indices is split off; one of 15 goes with the bubble.
    for (const auto& [request, size] : {std::pair{984u, 984u}, std::pair{985u, 1000u}})
    {
        IndexBubble* b = pool.NewBubble(request);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetBubbleSize(), size) << request;
        pool.ReleaseBubble(b);
    }
}

TEST_F(PoolTest, StaticVertexPoolStartsBubblesOnWholeVertices)
{
    struct Case
    {
        uint32_t poolSize;
        uint32_t secondStart, secondSize, secondFirstVertex, secondVerts;
    };
    // 10 vertices of 24 bytes, then 10 of 32: the second starts its data at 256. In a pool of
    // 1000 bytes 424 would be left, less than 16 vertices of 32: the whole rest is handed out.
    for (const Case& c : {Case{2000, 240, 336, 8, 10}, Case{1000, 240, 760, 8, 23}})
    {
        VertexPool pool(RESOURCE_TYPE_STATIC, c.poolSize, 0);
        ASSERT_TRUE(pool.Initialize());
        VertexBubble* a = pool.NewBubble(24, 10);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_nStart, 0u);
        EXPECT_EQ(a->m_nSize, 240u);
        VertexBubble* b = pool.NewBubble(32, 10);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_nStart, c.secondStart);
        EXPECT_EQ(b->m_nSize, c.secondSize);
        EXPECT_EQ(b->GetRealStart(), 256u);
        EXPECT_EQ(b->GetFirstVertex(), c.secondFirstVertex);
        EXPECT_EQ(b->GetMaxNumVerts(), c.secondVerts);
        pool.ReleaseBubble(a);
        pool.ReleaseBubble(b);
        EXPECT_EQ(FreeRanges(pool), (std::vector<Range>{{0, c.poolSize}}));
        EXPECT_EQ(pool.GetFreeSize(), c.poolSize);
    }
}

TEST_F(PoolTest, DynamicRingPlacesLocksAndCountsOneGenerationPerDiscard)
{
    IndexPool pool(RESOURCE_TYPE_DYNAMIC, 1000, 0);
    ASSERT_TRUE(pool.Initialize());
    IndexBubble* bubble = pool.NewBubble(400);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(pool.NewBubble(1001), nullptr);
    EXPECT_FATAL(bubble->SetBubbleSize(1001), "nSize<=m_Pool->GetSize()");

    struct Step
    {
        uint32_t size;
        bool newFrame, readOnly;
        uint32_t start, flags, generation;
    };
    const uint32_t noOverwrite = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    const uint32_t discard = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    const Step steps[] = {
        {400, false, false, 0, discard, 0}, // a new pool discards first, counted already
        {400, false, false, 400, noOverwrite, 0},
        {400, false, false, 0, discard, 1},       // does not fit: discard, a new generation
        {400, true, false, 0, discard, 2},        // the frame's discard is counted once
        {600, false, false, 400, noOverwrite, 2}, // ends exactly at the end: no discard
        // Read-only locks never ask for no-overwrite. The device refuses to discard what it is
        // to read, and the bubble stays unlocked.
        {1, false, true, 0, discard | D3DLOCK_READONLY, 3},
        {1, false, true, 1, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY, 3},
    };
    for (const Step& s : steps)
    {
        if (s.newFrame)
            pool.StartNewGeneration();
        bubble->SetBubbleSize(s.size);
        const bool locked = pool.LockBubble(bubble, s.readOnly) != nullptr;
        EXPECT_EQ(locked, !(s.flags & D3DLOCK_DISCARD && s.readOnly)) << s.size;
        EXPECT_EQ(bubble->m_bLocked, locked);
        EXPECT_EQ(bubble->GetStart(), s.start) << s.size;
        EXPECT_EQ(Gpu::GetLastLock(DeviceCall::LockIndexBuffer).flags, s.flags) << s.size;
        EXPECT_EQ(pool.GetDiscardGeneration(), s.generation) << s.size;
        if (locked)
            pool.UnlockBubble(bubble);
    }
    pool.ReleaseBubble(bubble);
}

TEST_F(PoolTest, DynamicVertexRingRoundsTheWritePositionUpToAWholeVertex)
{
    VertexPool pool(RESOURCE_TYPE_DYNAMIC, 1000, 0);
    ASSERT_TRUE(pool.Initialize());
    VertexBubble* b = pool.NewBubble(1, 1);
    b->SetVertices(24, 3); // 72 bytes
    pool.LockBubble(b, false);
    pool.UnlockBubble(b);
    b->SetVertices(32, 2); // from 72 up to 96
    pool.LockBubble(b, false);
    EXPECT_EQ(b->GetRealStart(), 96u);
    EXPECT_EQ(b->GetFirstVertex(), 3u);
    EXPECT_EQ(Gpu::GetLastLock(DeviceCall::LockVertexBuffer).offset, 96u);
    pool.UnlockBubble(b);
    EXPECT_FATAL(b->SetVertices(32, 32), "(vertexSize*numVerts)<=m_Pool->GetSize()");
    pool.ReleaseBubble(b);
}

TEST_F(PoolTest, FailedLockLeavesTheBubbleUnlockedAndIsLogged)
{
    IndexPool indices(RESOURCE_TYPE_STATIC, 100, 0);
    VertexPool vertices(RESOURCE_TYPE_DYNAMIC, 1000, 0);
    ASSERT_TRUE(indices.Initialize());
    ASSERT_TRUE(vertices.Initialize());
    IndexBubble* ib = indices.NewBubble(10);
    VertexBubble* vb = vertices.NewBubble(1, 1);
    vb->SetVertices(20, 5);

    LogLines log;
    Gpu::FailNextDeviceCall(DeviceCall::LockIndexBuffer, D3DERR_INVALIDCALL);
    Gpu::FailNextDeviceCall(DeviceCall::LockVertexBuffer, D3DERR_INVALIDCALL);
    EXPECT_EQ(indices.LockBubble(ib, false), nullptr);
    EXPECT_EQ(vertices.LockBubble(vb, false), nullptr);
    EXPECT_FALSE(ib->m_bLocked);
    EXPECT_FALSE(vb->m_bLocked);
    EXPECT_TRUE(
        log.Has("Failed to lock index buffer, code(0x8876086C),offset(0),buffersize(200),datasize(20)"))
        << log.All();
    EXPECT_TRUE(
        log.Has("Failed to lock vertex buffer, code(0x8876086C),offset(0),buffersize(1000),datasize(100)"));

    // The next lock is a plain lock, not a second one on a locked bubble.
    EXPECT_NE(indices.LockBubble(ib, false), nullptr);
    EXPECT_FATAL(indices.LockBubble(ib, false), "bubble->m_bLocked == false");
    EXPECT_FATAL(indices.ReleaseBubble(ib), "ib->m_bLocked == false");
    indices.UnlockBubble(ib);
    EXPECT_FATAL(indices.UnlockBubble(ib), "bubble->m_bLocked != false");
    ib->AddRef();
    EXPECT_FATAL(indices.ReleaseBubble(ib), "ib->m_nRefCount == 0");
    ib->Release(); // drops the extra reference only
    EXPECT_TRUE(indices.IsInUse());
    ib->Release();
    EXPECT_FALSE(indices.IsInUse());
    vb->Release();
    EXPECT_FATAL(indices.Resize(50), "m_rType != RESOURCE_TYPE_STATIC");
}

TEST_F(PoolTest, PoolDeletedUnderItsUsersDetachesAndReportsTheirBubbles)
{
    LogLines log;
    auto* indices = new IndexPool(RESOURCE_TYPE_STATIC, 100, 0);
    auto* vertices = new VertexPool(RESOURCE_TYPE_DYNAMIC, 100, 0);
    ASSERT_TRUE(indices->Initialize());
    ASSERT_TRUE(vertices->Initialize());
    IndexBubble* a = indices->NewBubble(10);
    IndexBubble* b = indices->NewBubble(10);
    VertexBubble* v = vertices->NewBubble(1, 1);
    indices->ReleaseBubble(b);
    delete indices;
    delete vertices;
    EXPECT_TRUE(log.Has("WARNING: Index pool deleted while 1 bubbles are still in use"));
    EXPECT_TRUE(log.Has("WARNING: Vertex pool deleted while 1 bubbles are still in use"));
    EXPECT_EQ(a->GetIndexPool(), nullptr);
    EXPECT_EQ(v->GetVertexPool(), nullptr);
    a->Release(); // frees the bubble alone (the sanitizer build sees any touch of the pool)
    v->Release();
}

TEST_F(PoolTest, PoolBuffersHaveTheSizeUsageAndMemoryOfTheirType)
{
    // Index pools are sized in indices (two bytes each), vertex pools in bytes; dynamic rings live
    // in default-pool memory, static pools in managed memory.
    IndexPool staticIndices(RESOURCE_TYPE_STATIC, 100, 0), dynamicIndices(RESOURCE_TYPE_DYNAMIC, 100, 0);
    VertexPool staticVertices(RESOURCE_TYPE_STATIC, 100, 0), dynamicVertices(RESOURCE_TYPE_DYNAMIC, 100, 0);
    ASSERT_TRUE(staticIndices.Initialize() && dynamicIndices.Initialize());
    ASSERT_TRUE(staticVertices.Initialize() && dynamicVertices.Initialize());
    struct Case
    {
        const char* name;
        IDirect3DResource9* buffer;
        uint32_t bytes, expectedBytes, usage;
        D3DPOOL memory;
    };
    const uint32_t dynamic = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    const Case cases[] = {
        {"static indices", staticIndices.GetIndexBuffer(), staticIndices.GetIndexBuffer()->Length(), 200,
         D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED},
        {"dynamic indices", dynamicIndices.GetIndexBuffer(), dynamicIndices.GetIndexBuffer()->Length(), 200,
         dynamic, D3DPOOL_DEFAULT},
        {"static vertices", staticVertices.GetVertexBuffer(), staticVertices.GetVertexBuffer()->Length(), 100,
         D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED},
        {"dynamic vertices", dynamicVertices.GetVertexBuffer(), dynamicVertices.GetVertexBuffer()->Length(),
         100, dynamic, D3DPOOL_DEFAULT},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.bytes, c.expectedBytes) << c.name;
        EXPECT_EQ(c.buffer->GetUsage(), c.usage) << c.name;
        EXPECT_EQ(c.buffer->GetPool(), c.memory) << c.name;
    }
    EXPECT_EQ(staticIndices.GetIndexBuffer()->Format(), D3DFMT_INDEX16);
}

TEST_F(PoolTest, CreationRetriesOnceAfterOutOfVideoMemory)
{
    LogLines log;
    const uint32_t evictions = Calls(DeviceCall::EvictManagedResources);
    Gpu::FailNextDeviceCall(DeviceCall::CreateIndexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    IndexPool once(RESOURCE_TYPE_STATIC, 64, 0);
    EXPECT_TRUE(once.Initialize());
    EXPECT_EQ(Calls(DeviceCall::EvictManagedResources), evictions + 1);

    Gpu::FailNextDeviceCall(DeviceCall::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    Gpu::FailNextDeviceCall(DeviceCall::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    VertexPool twice(RESOURCE_TYPE_DYNAMIC, 64, 0);
    EXPECT_FALSE(twice.Initialize());
    EXPECT_TRUE(log.Has("Failed to create vertex buffer, code(0x8876017C), size(64)"));
    EXPECT_EQ(twice.NewBubble(1, 1), nullptr);

    // Another failure is not retried.
    Gpu::FailNextDeviceCall(DeviceCall::CreateIndexBuffer, E_OUTOFMEMORY);
    IndexPool other(RESOURCE_TYPE_STATIC, 32, 0);
    EXPECT_FALSE(other.Initialize());
    EXPECT_EQ(Calls(DeviceCall::EvictManagedResources), evictions + 2);
    IndexPool empty(RESOURCE_TYPE_STATIC, 0, 0);
    EXPECT_FALSE(empty.Initialize());
}

TEST_F(PoolTest, ResizingTheDynamicRingStartsANewGeneration)
{
    VertexPool pool(RESOURCE_TYPE_DYNAMIC, 100, 0);
    ASSERT_TRUE(pool.Initialize());
    VertexBubble* b = pool.NewBubble(1, 1);
    b->SetVertices(10, 2);
    pool.LockBubble(b, false);
    pool.UnlockBubble(b);
    const uint32_t generation = pool.GetDiscardGeneration();
    ASSERT_TRUE(pool.Resize(400));
    EXPECT_EQ(pool.GetDiscardGeneration(), generation + 1);
    pool.LockBubble(b, false); // the new buffer starts with a discard, already counted
    EXPECT_EQ(Gpu::GetLastLock(DeviceCall::LockVertexBuffer).flags, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    EXPECT_EQ(pool.GetDiscardGeneration(), generation + 1);
    pool.UnlockBubble(b);
    // A ring of no bytes is a success without a buffer.
    EXPECT_TRUE(pool.Resize(0));
    EXPECT_EQ(pool.GetVertexBuffer(), nullptr);
    b->Release();
}
