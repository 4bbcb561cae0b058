// The vertex-format table and the interleaver that writes every format from separate sources.
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexFormats.h"
#include "RenderSystem/VertexPool.h"
#include "RenderTestSupport.h"

#include <cstring>

using namespace RenderTest;

namespace
{

// Checks the vertex-format table, the interleaver that builds vertices from separate source
// arrays, the fill helper on top of it and the declarations the server makes from the table. The
// first three tests need no device: one checks that elements lie end to end, the others compare
// interleaved bytes with bytes worked out independently by PatternSources. The fixture tests start
// a server, then write through a vertex bubble and compare declarations with the table. Loops over
// the formats start at 1, because format 0 has no entry.
uint32_t TypeBytes(uint8_t type)
{
    // The float types are numbered from 0, so FLOAT3 (2) gives (2 + 1) * 4 = 12 bytes. The formula
    // holds just for FLOAT1 to FLOAT4; the packed colour type needs its own case.
    return type == D3DDECLTYPE_D3DCOLOR ? 4 : (uint32_t(type) + 1) * 4;
}

// Source arrays whose bytes tell which source and which vertex they come from.
struct PatternSources
{
    static constexpr uint32_t kVerts = 5;
    std::vector<uint8_t> position, normal, color, weights, tex[4], blend, tangent;
    VertexSourceSet set;

    static std::vector<uint8_t> Make(uint32_t kind, uint32_t stride)
    {
        // Byte i of a source is kind * 37 + i, cut to 8 bits. Vertex 1 of the colours (kind 3,
        // stride 4) therefore starts at 111 + 4 = 115. The longest source has 140 bytes, so no
        // value repeats within one source, and two kinds always differ at the same index.
        std::vector<uint8_t> v(kVerts * stride);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = uint8_t(kind * 37 + i);
        return v;
    }
    // The set is given pointers into this object's vectors, so the vectors must not be resized
    // afterwards, and a copied PatternSources would still point at the original's data.
    PatternSources()
        : position(Make(1, 12)), normal(Make(2, 12)), color(Make(3, 4)), weights(Make(4, 28)),
          blend(Make(9, 4)), tangent(Make(10, 16))
    {
        // The texture arrays are filled before their pointers are handed over, because assigning a
        // vector replaces its storage.
        for (uint32_t t = 0; t < 4; ++t)
            tex[t] = Make(5 + t, 8);
        set.SetSource(VS_POSITION, position.data());
        set.SetSource(VS_NORMAL, normal.data());
        set.SetSource(VS_COLOR, color.data());
        set.SetSource(VS_WEIGHTS, weights.data());
        for (uint32_t t = 0; t < 4; ++t)
            set.SetSource(VS_TEXCOORD0 + t, tex[t].data());
        set.SetSource(VS_BLENDINDICES, blend.data());
        set.SetSource(VS_TANGENT, tangent.data());
    }

    // The bytes an element of vertex v must hold, by the rules of the format table.
    std::vector<uint8_t> Expected(uint32_t format, const VertexFormatElement& e, uint32_t v) const
    {
        const VertexFormatInfo& f = *GetVertexFormatInfo(format);
        auto take = [&](const std::vector<uint8_t>& src, uint32_t stride, uint32_t offset, uint32_t bytes)
        {
            return std::vector<uint8_t>(src.begin() + v * stride + offset,
                                        src.begin() + v * stride + offset + bytes);
        };
        // Where the blend indices come from depends on the whole format, not on the element alone,
        // so all elements are searched for a weight first.
        bool weighted = false;
        for (uint32_t i = 0; i < f.numElements; ++i)
            weighted |= f.elements[i].usage == D3DDECLUSAGE_BLENDWEIGHT;
        switch (e.usage)
        {
        case D3DDECLUSAGE_POSITION:
            return take(position, 12, 0, 12);
        case D3DDECLUSAGE_NORMAL:
            return take(normal, 12, 0, 12);
        case D3DDECLUSAGE_COLOR:
            return take(color, 4, 0, 4);
        case D3DDECLUSAGE_TEXCOORD:
            return take(tex[e.usageIndex], 8, 0, 8);
        case D3DDECLUSAGE_TANGENT:
            return take(tangent, 16, 0, 16);
        case D3DDECLUSAGE_BLENDWEIGHT:
            // The source stride stays 28 whatever the format uses; the element type decides how
            // many of the leading bytes are taken.
            return take(weights, 28, 0, TypeBytes(e.type));
        default:
            // In a weighted format the indices travel with the weights, as the last four bytes (24
            // to 27) of each 28-byte entry, and the separate index source is not used.
            if (weighted)
                return take(weights, 28, 24, 4);
            // Format 13 repeats the first index byte in all four places.
            if (format == 13)
                return std::vector<uint8_t>(4, blend[v * 4]);
            return take(blend, 4, 0, 4);
        }
    }
};

} // namespace

TEST(VertexFormats, ElementsTileEachVertexWithoutGaps)
{
    EXPECT_EQ(GetVertexFormatInfo(0), nullptr);
    EXPECT_EQ(GetVertexFormatInfo(VERTEXFMT_COUNT), nullptr);
    for (uint32_t id = 1; id < VERTEXFMT_COUNT; ++id)
    {
        const VertexFormatInfo& f = *GetVertexFormatInfo(id);
        uint32_t end = 0;
        for (uint32_t e = 0; e < f.numElements; ++e)
        {
            // Each offset must equal the sum of the sizes before it, so a gap and an overlap both
            // show up here.
            EXPECT_EQ(f.elements[e].offset, end) << "format " << id << " element " << e;
            end += TypeBytes(f.elements[e].type);
        }
        EXPECT_EQ(end, f.size) << "format " << id;
        EXPECT_EQ(f.elements[0].usage, uint8_t(D3DDECLUSAGE_POSITION)) << "format " << id;
    }
}

TEST(VertexFormats, EveryFormatInterleavesEachElementFromItsSource)
{
    const PatternSources src;
    for (uint32_t id = 1; id < VERTEXFMT_COUNT; ++id)
    {
        const VertexFormatInfo& f = *GetVertexFormatInfo(id);
        // One byte more than the vertices need: with a 32-byte format, bytes 0 to 159 are written
        // and byte 160 must keep its 0xEE.
        std::vector<uint8_t> out(PatternSources::kVerts * f.size + 1, 0xEE);
        // A null result means success; otherwise the interleaver returns the text of the failed
        // condition.
        ASSERT_EQ(InterleaveVertices(src.set, id, out.data(), PatternSources::kVerts, f.size), nullptr);
        for (uint32_t v = 0; v < PatternSources::kVerts; ++v)
            for (uint32_t e = 0; e < f.numElements; ++e)
            {
                const VertexFormatElement& el = f.elements[e];
                const std::vector<uint8_t> expected = src.Expected(id, el, v);
                const std::vector<uint8_t> got(out.begin() + v * f.size + el.offset,
                                               out.begin() + v * f.size + el.offset + expected.size());
                EXPECT_EQ(got, expected) << "format " << id << " vertex " << v << " element " << e;
            }
        EXPECT_EQ(out.back(), 0xEE) << "format " << id << " wrote past its vertices";
    }
    // Vertices further apart than the format's size: the bytes between them stay as they were.
    const uint32_t stride = 52;
    std::vector<uint8_t> wide(PatternSources::kVerts * stride, 0xEE);
    // Format 19 is expected to fill just the first 12 of every 52 bytes. Vertex 1 starts at byte
    // 52, so bytes 64 and 103 must still hold the fill value.
    ASSERT_EQ(InterleaveVertices(src.set, 19, wide.data(), PatternSources::kVerts, stride), nullptr);
    for (uint32_t v = 0; v < PatternSources::kVerts; ++v)
    {
        EXPECT_EQ(std::memcmp(wide.data() + v * stride, src.position.data() + v * 12, 12), 0) << v;
        EXPECT_EQ(wide[v * stride + 12], 0xEE) << v;
        EXPECT_EQ(wide[v * stride + stride - 1], 0xEE) << v;
    }
}

TEST(VertexFormats, BlendIndicesAndRawSourcesAsTheFormatsSay)
{
    // The first byte differs from the rest, so that repeating it (format 13) can be told from
    // copying all four (format 14).
    const uint8_t indices[4] = {7, 9, 9, 9};
    const float zeros[16] = {};
    VertexSourceSet set;
    set.SetSource(VS_POSITION, zeros);
    set.SetSource(VS_NORMAL, zeros);
    set.SetSource(VS_TEXCOORD0, zeros);
    set.SetSource(VS_TEXCOORD0 + 1, zeros);
    set.SetSource(VS_BLENDINDICES, indices);
    uint8_t out[44] = {};
    ASSERT_EQ(InterleaveVertices(set, 13, out, 1, 36), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out + 32, out + 36), (std::vector<uint8_t>{7, 7, 7, 7}));
    ASSERT_EQ(InterleaveVertices(set, 14, out, 1, 44), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out + 40, out + 44), (std::vector<uint8_t>{7, 9, 9, 9}));

    // A raw source is copied as it is, whatever the other sources hold.
    uint8_t raw[128], copy[129] = {};
    // The values run from 255 down to 128 and none is zero, so zeros taken from the other sources
    // would be noticed, as would a write to copy[128].
    for (int i = 0; i < 128; ++i)
        raw[i] = uint8_t(255 - i);
    set.SetSource(VS_RAW, raw);
    ASSERT_EQ(InterleaveVertices(set, 1, copy, 4, 32), nullptr);
    EXPECT_EQ(std::memcmp(copy, raw, 128), 0);
    EXPECT_EQ(copy[128], 0);
    EXPECT_EQ(InterleaveVertices(set, 99, copy, 4, 32), nullptr); // any format
    // Clearing the raw source makes the format number and the separate sources count again.
    set.SetSource(VS_RAW, nullptr);
    EXPECT_STREQ(InterleaveVertices(set, 0, copy, 1, 32), "Not implemented");
    EXPECT_STREQ(InterleaveVertices(set, 16, copy, 1, 48),
                 "m_PositionSource && m_NormalsSource && m_Tangents && m_TexCoordSource[0]");
    // Getting the same message again shows that the ignored call did not pass for the tangent
    // source.
    set.SetSource(11, zeros); // not a kind: ignored
    EXPECT_STREQ(InterleaveVertices(set, 16, copy, 1, 48),
                 "m_PositionSource && m_NormalsSource && m_Tangents && m_TexCoordSource[0]");
}

// The base set-up has to run before the server starts. A failed assertion in SetUp keeps
// GoogleTest from running the test body, so the tests can use m_Server directly.
class FillTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
    }
};

TEST_F(FillTest, FillVerticesWritesABubbleOrAMemoryBlockAndPutsTheLockBack)
{
    const PatternSources src;
    VertexBubble* bubble = m_Server->NewVertexBubble(RenderServer::BUBBLE_STATIC, 32, PatternSources::kVerts);
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(FillVertices(src.set, bubble, nullptr, 1, PatternSources::kVerts));
    EXPECT_FALSE(bubble->m_bLocked);
    // The bubble is a range inside its pool's shared buffer, so its own bytes begin at the real
    // start.
    const uint8_t* written = bubble->GetVertexPool()->GetVertexBuffer()->Data() + bubble->GetRealStart();
    std::vector<uint8_t> memory(PatternSources::kVerts * 32);
    ASSERT_TRUE(FillVertices(src.set, nullptr, memory.data(), 1, PatternSources::kVerts));
    EXPECT_EQ(std::memcmp(written, memory.data(), memory.size()), 0);
    EXPECT_FALSE(FillVertices(src.set, nullptr, nullptr, 1, 1));

    // The fatal paths must give back the lock as well, which is why the flag is checked after each
    // of them.
    EXPECT_FATAL(FillVertices(src.set, bubble, nullptr, 0, 1), "Not implemented");
    EXPECT_FALSE(bubble->m_bLocked);
    VertexSourceSet partial;
    partial.SetSource(VS_POSITION, src.position.data());
    EXPECT_FATAL(FillVertices(partial, bubble, nullptr, 16, 1), "m_PositionSource && m_NormalsSource");
    EXPECT_FALSE(bubble->m_bLocked);

    LogLines log;
    EXPECT_FALSE(FillVertices(src.set, bubble, nullptr, 1, bubble->GetMaxNumVerts() + 1));
    EXPECT_TRUE(log.Has("do not fit")) << log.All();
    // The next buffer lock is made to fail, so the fill must return false without leaving the
    // bubble marked as locked.
    Gpu::FailNextDeviceCall(DeviceCall::LockVertexBuffer, D3DERR_INVALIDCALL);
    EXPECT_FALSE(FillVertices(src.set, bubble, nullptr, 1, 1));
    EXPECT_FALSE(bubble->m_bLocked);
    bubble->Release();
}

TEST_F(FillTest, TheServersDeclarationsAreTheTablesElementsInStreamZero)
{
    EXPECT_EQ(m_Server->GetVertexFormat(0), nullptr);
    for (uint32_t id = 1; id < VERTEXFMT_COUNT; ++id)
    {
        const VertexFormatInfo& f = *GetVertexFormatInfo(id);
        VertexDeclaration* decl = m_Server->GetVertexFormat(id);
        ASSERT_NE(decl, nullptr);
        ASSERT_NE(decl->GetDeclaration(), nullptr) << id;
        EXPECT_EQ(decl->GetVertexSize(), f.size);
        // The count kept by the declaration includes the end marker, while the element list read
        // back below does not.
        EXPECT_EQ(decl->m_NumElements, f.numElements + 1); // the end marker
        const std::vector<D3DVERTEXELEMENT9>& elements = decl->GetDeclaration()->Elements();
        ASSERT_EQ(elements.size(), f.numElements) << id;
        for (uint32_t e = 0; e < f.numElements; ++e)
        {
            EXPECT_EQ(elements[e].Stream, 0);
            EXPECT_EQ(elements[e].Method, D3DDECLMETHOD_DEFAULT);
            EXPECT_EQ(elements[e].Offset, f.elements[e].offset);
            EXPECT_EQ(elements[e].Usage, f.elements[e].usage);
            EXPECT_EQ(elements[e].UsageIndex, f.elements[e].usageIndex);
            EXPECT_EQ(elements[e].Type, f.elements[e].type);
        }
    }
}
