// The block machines against the lane machine, bit for bit, on values where arithmetic that is
// merely close would differ: signed zeros, NaNs, infinities, denormals and huge numbers.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/ShaderProgram.h"
#include "Platform/gpu/WideShader.h"
#include "Platform/gpu/tests/VectorWidths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Vesk::Gpu;
using Vesk::Gpu::Test::VectorLimit;
using Vesk::Gpu::Test::VectorWidth;
using Vesk::Gpu::Test::VectorWidths;

// Assembles the text and decodes the tokens into the program both machines run. The assembler's
// own message goes into the failure output, so a mistyped body shows its cause. With no code it
// returns null, and the callers' ASSERT_TRUE(p) ends the test there.
std::shared_ptr<const ShaderProgram> Build(const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, 0, &code, &errors);
    EXPECT_EQ(hr, D3D_OK) << text << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors)
        errors->Release();
    if (!code)
        return nullptr;
    // GetBufferSize counts bytes and the decoder takes 32-bit tokens, hence the division by 4. The
    // tokens lie inside the buffer, so the decoding has to come before the Release.
    auto p = DecodeShader(static_cast<const uint32_t*>(code->GetBufferPointer()), code->GetBufferSize() / 4,
                          nullptr);
    code->Release();
    return p;
}

const float kEdges[] = {-0.0f,
                        0.0f,
                        std::numeric_limits<float>::quiet_NaN(),
                        -std::numeric_limits<float>::quiet_NaN(),
                        INFINITY,
                        -INFINITY,
                        std::numeric_limits<float>::denorm_min(),
                        -1.0e-40f,
                        3.0e38f,
                        -2.5f,
                        0.5f,
                        1.0f,
                        -1.0f,
                        1.0e7f,
                        8388608.5f,
                        -0.49999997f};

// Wraps round the table, so callers can form an index from any sum of non-negative strides:
// Edge(19) is entry 3, the negative NaN.
float Edge(int i)
{
    return kEdges[size_t(i) % (sizeof(kEdges) / sizeof(kEdges[0]))];
}

// Equal bit for bit, but any NaN matches any NaN: which operand's NaN an operation passes on
// is the compiler's choice, in the lane machine as much as in the block machine.
bool Same(float a, float b)
{
    // The comparison is on bit patterns because == calls 0.0 and -0.0 equal and would hide a lost
    // sign. A NaN on one side only still fails.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Fills all 256 float constants with edge values, so arithmetic on constants meets them as well as
// arithmetic on inputs: c0 gets Edge(3) to Edge(6), which are the negative NaN, both infinities
// and the smallest denormal. Every integer constant is {3, 0, 1, 0} and every boolean is false.
void PrepareEdges(ShaderEnv& env, const ShaderProgram& p)
{
    std::vector<std::array<float, 4>> floats(256);
    for (size_t i = 0; i < floats.size(); ++i)
        for (size_t k = 0; k < 4; ++k)
            floats[i][k] = Edge(int(i * 4 + k + 3));
    std::array<std::array<int32_t, 4>, 16> ints{};
    for (auto& iv : ints)
        iv = {3, 0, 1, 0};
    std::array<bool, 16> bools{};
    PrepareEnv(env, p, floats, ints, bools);
}

} // namespace

TEST(WideShader, VertexBlocksMatchTheLaneMachine)
{
    // Each body gathers operations that share a risk: source modifiers, comparisons and selection,
    // reciprocals and fractions, relative addressing, sums of products, and the functions that are
    // approximated or built from several steps. Results go to the position and texture outputs,
    // since only outputs are compared.
    const char* bodies[] = {
        "abs r0, -v0\nmov oPos, r0\nmov oT0, -v1_abs\n",
        "min r0, v0, v1\nmax r1, v0, v1\nslt r2, v0, v1\nsge r3, v1, v0\nmov oPos, r0\nmov oT0, r1\n"
        "mov oT1, r2\nmov oT2, r3\n",
        "rcp r0.x, v0.x\nrsq r0.y, v0.y\nrcp r0.z, v1.w\nrsq r0.w, v1.z\nmov oPos, r0\nfrc oT0, v1\n",
        "mova a0.x, v0.x\nmov oPos, c[a0.x + 20]\nmova a0.x, v1.y\nmov oT0, c[a0.x + 40]\n",
        "dp3 r0, v0, v1\ndp4 r1, v0, v1\nmad r2, v0, v1, c3\nlrp r3, v0, v1, c4\nmov oPos, r0\n"
        "mov oT0, r1\nmov oT1, r2\nmov oT2, r3\n",
        "exp r0, v0.x\nlog r1, v1.y\npow r2, v0.z, v1.w\nnrm r3.xyz, v1\nsincos r4.xy, v0.w, c5, c6\nmov "
        "oPos, r0\n"
        "mov oT0, r1\nmov oT1, r2\nmov oT2, r3\nmov oT3, r4\n",
    };
    for (const char* body : bodies)
    {
        auto p = Build(std::string("vs_2_0\ndcl_position v0\ndcl_texcoord v1\n") + body);
        ASSERT_TRUE(p);
        ShaderEnv env;
        PrepareEdges(env, *p);
        WidePlan plan;
        PlanWideVertices(env, plan);
        // A body the planner declined would leave the block machine nothing to run, so it counts
        // as a failure and not as a body to pass over.
        ASSERT_TRUE(plan.usable) << body;
        auto block = std::make_unique<VertexBlock>();
        block->count = kBlockPixels;
        std::array<std::array<Vec4, 16>, kBlockPixels> in{};
        for (int i = 0; i < kBlockPixels; ++i)
            for (int r = 0; r < 16; ++r)
                for (int k = 0; k < 4; ++k)
                {
                    // The same value goes into both layouts: vertex, register, component for the
                    // lane machine, and register, component, vertex for the block. Vertex 2,
                    // register 1, component 3 gets Edge(10 + 3 + 3), which wraps to entry 0, the
                    // negative zero. The stride of 5 shares no factor with the table's 16 entries,
                    // so sixteen vertices in a row give a component sixteen different edges.
                    in[size_t(i)][size_t(r)][size_t(k)] = Edge(i * 5 + r * 3 + k);
                    block->in[r][k][i] = Edge(i * 5 + r * 3 + k);
                }
        for (const VectorWidth& width : VectorWidths())
        {
            // The limit is process-wide state, so it is held by an object: its destructor lifts it
            // at the end of each pass, before the next width is set.
            VectorLimit limit(width);
            bool narrow = width.narrow;
            RunVertexBlock(env, plan, *block, narrow);
            for (int i = 0; i < kBlockPixels; ++i)
            {
                VertexOutputs out;
                // The reference takes one vertex at a time from the other layout, into outputs
                // made afresh for it.
                RunVertexProgram(env, in[size_t(i)], out);
                for (int k = 0; k < 4; ++k)
                {
                    EXPECT_TRUE(Same(out.pos[size_t(k)], block->pos[k][i]))
                        << body << " vertex " << i << " position " << k << ": " << out.pos[size_t(k)]
                        << " and " << block->pos[k][i];
                    // All ten outputs are compared, not only those the body writes, so the
                    // machines have to agree on what an unwritten output holds too.
                    for (int o = 0; o < 10; ++o)
                        EXPECT_TRUE(Same(out.o[size_t(o)][size_t(k)], block->out[o][k][i]))
                            << body << " vertex " << i << " output " << o << "." << k << ": "
                            << out.o[size_t(o)][size_t(k)] << " and " << block->out[o][k][i] << " ("
                            << width.name << ")";
                }
            }
        }
        // A short block: the lanes past its count hold what a draw left there (here infinities
        // and NaNs), and the vertices it has come out as the lane machine gives them.
        constexpr int kShort = 3;
        // The first three vertices keep the inputs set above, so the lane machine's copy of them
        // still matches. Only the lanes from 3 on are overwritten, with the value chosen by the
        // parity of lane plus component: lane 3 gets NaN in x and negative infinity in y.
        block->count = kShort;
        for (int i = kShort; i < kBlockPixels; ++i)
            for (int r = 0; r < 16; ++r)
                for (int k = 0; k < 4; ++k)
                    block->in[r][k][i] = (i + k) % 2 ? std::numeric_limits<float>::quiet_NaN()
                                                     : -std::numeric_limits<float>::infinity();
        for (const VectorWidth& width : VectorWidths())
        {
            VectorLimit limit(width);
            RunVertexBlock(env, plan, *block, width.narrow);
            // Only the vertices within the count are compared. What the block machine writes in
            // the lanes past it is left open.
            for (int i = 0; i < kShort; ++i)
            {
                VertexOutputs out;
                RunVertexProgram(env, in[size_t(i)], out);
                for (int k = 0; k < 4; ++k)
                {
                    EXPECT_TRUE(Same(out.pos[size_t(k)], block->pos[k][i])) << body << " short block " << i;
                    for (int o = 0; o < 10; ++o)
                        EXPECT_TRUE(Same(out.o[size_t(o)][size_t(k)], block->out[o][k][i]))
                            << body << " short block, vertex " << i << " output " << o << "." << k << " ("
                            << width.name << ")";
                }
            }
        }
    }
}

// Constants read through the address register: lanes that share one address read it once, and
// a block whose vertices differ only past its count counts as one of those; a block whose own
// vertices differ reads each lane's, beyond the constants too.
TEST(WideShader, VertexBlocksOfOneAddressReadItsConstants)
{
    // Three reads through the same a0.x: a plain one, one with a negated and swizzled source, and
    // one at offset 252 that can leave the 256 constants. Address 3 gives c255, the last constant,
    // and address 4 gives c256, the first one past them.
    auto p = Build("vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmova a0.x, v0.x\nmov oPos, c[a0.x + 20]\n"
                   "add oT0, -c[a0.x + 30].yxwz, v1\nmad oT1, c[a0.x + 252], v1, c[a0.x + 40]\n");
    ASSERT_TRUE(p);
    ShaderEnv env;
    PrepareEdges(env, *p);
    WidePlan plan;
    PlanWideVertices(env, plan);
    ASSERT_TRUE(plan.usable);
    struct Case
    {
        const char* name;
        int count;
        float address[kBlockPixels]; // v0.x of each lane
    };
    // The second case has its differing lanes past the count, so by its own vertices it has one
    // address; those vertices stop at c255 while the lanes beyond would read c259. The third
    // differs inside the count, at the last counted lane. In the fourth a single lane reaches c257
    // while the others read c252.
    const Case cases[] = {
        {"all lanes at 4, one read past the constants",
         kBlockPixels,
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"five lanes at 3, the rest at 7", 5, {3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"five lanes, the fifth at 1", 5, {3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"one lane past the constants", kBlockPixels, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
    };
    for (const Case& c : cases)
    {
        auto block = std::make_unique<VertexBlock>();
        block->count = c.count;
        std::array<std::array<Vec4, 16>, kBlockPixels> in{};
        for (int i = 0; i < kBlockPixels; ++i)
            for (int k = 0; k < 4; ++k)
            {
                // Only v0.x carries the address. The other components keep edge values, and the
                // chained assignments below give both layouts the same bits.
                float v0 = k == 0 ? c.address[i] : Edge(i + k);
                in[size_t(i)][0][size_t(k)] = block->in[0][k][i] = v0;
                in[size_t(i)][1][size_t(k)] = block->in[1][k][i] = Edge(i * 3 + k);
            }
        for (const VectorWidth& width : VectorWidths())
        {
            VectorLimit limit(width);
            RunVertexBlock(env, plan, *block, width.narrow);
            for (int i = 0; i < c.count; ++i)
            {
                VertexOutputs out;
                RunVertexProgram(env, in[size_t(i)], out);
                for (int k = 0; k < 4; ++k)
                {
                    EXPECT_TRUE(Same(out.pos[size_t(k)], block->pos[k][i]))
                        << c.name << ", vertex " << i << " position " << k << " (" << width.name << ")";
                    for (int o = 0; o < 4; ++o)
                        EXPECT_TRUE(Same(out.o[size_t(o)][size_t(k)], block->out[o][k][i]))
                            << c.name << ", vertex " << i << " output " << o << "." << k << " (" << width.name
                            << ")";
                }
            }
        }
    }
}

// Runs every pixel as a block of one, then gives the lane machine the varyings that the block run
// left behind. The shading is therefore compared on identical inputs; the interpolation itself is
// not checked against a second calculation.
TEST(WideShader, PixelBlocksMatchTheLaneMachine)
{
    // The results are folded into oC0, the one output compared. A NaN in an early step can
    // therefore cover later ones for a given pixel, and the spread of edges over the pixels gives
    // each step other operands.
    const char* bodies[] = {
        "abs r0, -v0\nadd r0, r0, -t0_abs\nmov oC0, r0\n",
        "min r0, t0, t1\nmax r1, t0, t1\ncmp r2, t0, t1, v0\nadd r0, r0, r1\nmul r0, r0, r2\nmov_sat oC0, "
        "r0\n",
        "rcp r0.x, t0.x\nrsq r0.y, t1.y\ndp2add r0.z, t0, t1, t0\nfrc r0.w, t1.w\nmov oC0, r0\n",
        // Normals of zero, signed-zero, infinite and denormal length, and fractions of every edge.
        "nrm r0.xyz, t0\nrsq r0.w, t1.z\nfrc r1, t1\nnrm r2.xyz, -t1\nadd r0, r0, r1\nmad oC0, r2, c0, r0\n",
    };
    for (const char* body : bodies)
    {
        auto p = Build(std::string("ps_2_0\ndcl v0\ndcl t0\ndcl t1\n") + body);
        ASSERT_TRUE(p);
        ShaderEnv env;
        PrepareEdges(env, *p);
        WidePlan plan;
        PlanWidePixels(env, plan);
        ASSERT_TRUE(plan.usable) << body;
        // Each pixel's varyings straight from its own plane value (no gradient across the block),
        // so that every pixel sees other edge values.
        std::vector<float> base(kPixelVaryings), gx(kPixelVaryings, 0.0f), gy(kPixelVaryings, 0.0f);
        // The list of live varyings names each one by its index, so all are interpolated whether
        // the body reads them or not.
        std::vector<uint8_t> live(kPixelVaryings);
        bool derivative[kPixelVaryings] = {};
        auto block = std::make_unique<PixelBlock>();
        for (int pixel = 0; pixel < kBlockPixels; ++pixel)
        {
            for (int s = 0; s < kPixelVaryings; ++s)
            {
                base[size_t(s)] = Edge(pixel * 7 + s);
                gx[size_t(s)] = Edge(pixel + s * 3) * 0.25f;
                gy[size_t(s)] = Edge(pixel * 3 + s) * 0.5f;
                live[size_t(s)] = uint8_t(s);
            }
            // With a count of 1 only lane 0 of the block has meaning, which is why every read of
            // it below uses index 0.
            block->count = 1;
            block->varyings = kPixelVaryings;
            block->planes = {
                base.data(), gx.data(), gy.data(), live.data(), derivative, uint32_t(kPixelVaryings),
                0.0f,        0.0f,      true,      1.0f,        0.0f,       0.0f};
            block->x[0] = 0.0f;
            block->y[0] = 0.0f;
            for (const VectorWidth& width : VectorWidths())
            {
                VectorLimit limit(width);
                bool narrow = width.narrow;
                RunPixelBlock(env, plan, *block, narrow);
                std::array<std::array<float, kPixelVaryings>, 4> lanes;
                // The lane machine wants a 2x2 quad, built here from the value and its two steps:
                // the pixel, its neighbour in x, its neighbour in y and the diagonal one. A value
                // of 1 with steps 0.25 and 0.5 gives 1, 1.25, 1.5 and 1.75. This has to follow
                // RunPixelBlock, which is what fills v, dx and dy.
                for (int s = 0; s < kPixelVaryings; ++s)
                {
                    float v = block->v[s][0], dx = block->dx[s][0], dy = block->dy[s][0];
                    lanes[0][size_t(s)] = v;
                    lanes[1][size_t(s)] = v + dx;
                    lanes[2][size_t(s)] = v + dy;
                    lanes[3][size_t(s)] = v + dx + dy;
                }
                PixelInputs in;
                for (size_t l = 0; l < 4; ++l)
                    in.lanes[l] = lanes[l].data();
                // Programs that need differences between neighbours run all four lanes; the others
                // run lane 0 alone. The inputs hold pointers into the lanes array, which must stay
                // alive until the program has run.
                in.laneCount = p->needsQuad ? 4 : 1;
                PixelOutputs out;
                RunPixelProgram(env, in, out);
                for (int k = 0; k < 4; ++k)
                    EXPECT_TRUE(Same(out.color[0][size_t(k)], block->color[k][0]))
                        << body << " pixel " << pixel << " channel " << k << ": " << out.color[0][size_t(k)]
                        << " and " << block->color[k][0] << " (" << width.name << ")";
            }
        }
    }
}

namespace
{
// Collects the pixels the stamp rasteriser lets through.
struct PixelSet final : StampSink
{
    // A count for each pixel of the 64x64 target rather than a flag, so a pixel stamped twice
    // shows as 2 and fails the comparison with 1.
    std::vector<uint8_t> hit = std::vector<uint8_t>(64 * 64, 0);
    void Stamp(int32_t x, int32_t y, uint32_t lanes, const float*, const uint32_t*) override
    {
        // Each turn takes the lowest set bit and clears it. Bits run eight to a row: bit 10 of a
        // stamp at (16, 8) is row 1, column 2, so pixel (18, 9). An empty mask does nothing.
        for (; lanes; lanes &= lanes - 1)
        {
            int i = std::countr_zero(lanes);
            ++hit[size_t(y + i / 8) * 64 + size_t(x + i % 8)];
        }
    }
};
} // namespace

// Triangles with steep and flat depth planes over a depth buffer whose every 8x8 block holds, and whose
// ceiling is, the least depth a covered pixel of the block gets: a less-equal test passes that
// pixel at least, so no covered block may be left out, however the plane's arithmetic rounds.
TEST(WideShader, StampsLeaveOutNoBlockWithAPassingPixel)
{
    // A fixed seed makes each run draw the same numbers, so a round named in a failure can be
    // repeated. The state is shared by all draws: adding or moving a call to next changes
    // everything drawn after it.
    uint32_t seed = 12345;
    auto next = [&](float scale)
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the fraction is evenly spaced from 0 up to just
        // below 1 before scaling.
        return float(seed >> 8) / float(1u << 24) * scale;
    };
    const double depthMax = double((1u << 24) - 1);
    // The remainder by 4 picks the size and the remainder by 2 the slope, so the rounds go evenly
    // through large and small triangles with both flat and steep planes.
    for (int round = 0; round < 400; ++round)
    {
        StampTriangle t{};
        // Large triangles, and small ones whose edge functions fit in 32 bits.
        float spread = round % 4 < 2 ? 160.0f : 40.0f, offset = round % 4 < 2 ? -48.0f : next(24.0f);
        for (int k = 0; k < 3; ++k)
        {
            // Corners are in 1/256 of a pixel, so 1.5 pixels is 384. The offset is drawn once for
            // the round and shared by the three corners.
            t.x[k] = int64_t((next(spread) + offset) * 256.0f);
            t.y[k] = int64_t((next(spread) + offset) * 256.0f);
        }
        int64_t area = (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]) - (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]);
        if (area == 0)
            continue;
        if (area < 0)
        {
            std::swap(t.x[1], t.x[2]);
            std::swap(t.y[1], t.y[2]);
        }
        for (int k = 0; k < 3; ++k)
        {
            int i = (k + 1) % 3, j = (k + 2) % 3;
            int64_t dx = t.x[j] - t.x[i], dy = t.y[j] - t.y[i];
            t.topLeft[k] = dy < 0 || (dy == 0 && dx > 0);
        }
        t.minX = t.minY = 0;
        t.maxX = t.maxY = 63;
        t.rx = next(64.0f);
        t.ry = next(64.0f);
        // Planes from steep to nearly flat, where the rounding of a pixel's depth is what decides.
        float steep = round % 2 ? 0.02f : 2.0e-6f;
        t.z0 = 0.5f + next(0.45f);
        // The slope is centred on zero. In flat rounds it is at most 1.0e-6 a pixel, about 17
        // steps of the 24-bit depth; in steep rounds it is up to 0.01, enough to reach the clamps
        // at 0 and 1 within the target.
        t.dzdx = next(steep) - steep / 2;
        t.dzdy = next(steep) - steep / 2;
        // The pixel path's coverage and quantised depth.
        std::vector<int64_t> quant(64 * 64, -1);
        std::vector<uint32_t> least(64, 0xFFFFFFFFu), depth(64 * 64);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
            {
                bool in = true;
                for (int k = 0; k < 3; ++k)
                {
                    int i = (k + 1) % 3, j = (k + 2) % 3;
                    int64_t e = (int64_t(y) * 256 - t.y[i]) * (t.x[j] - t.x[i]) -
                                (int64_t(x) * 256 - t.x[i]) * (t.y[j] - t.y[i]);
                    in &= e + (t.topLeft[k] ? 0 : -1) >= 0;
                }
                // A pixel left out keeps -1 in quant, a value no quantised depth can have.
                if (!in)
                    continue;
                float z = t.z0 + t.dzdx * (float(x) - t.rx) + t.dzdy * (float(y) - t.ry);
                z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
                // Rounds to the nearest step, in double because a float has no bits left for the
                // added half: 0.5 becomes 8388607.5 + 0.5 = 8388608, and 1.0 stays at 16777215
                // after truncation.
                uint32_t q = uint32_t(double(z) * depthMax + 0.5);
                quant[size_t(y) * 64 + size_t(x)] = q;
                // Pixel (18, 9) belongs to block 1 * 8 + 2 = 10. A block with no covered pixel
                // keeps 0xFFFFFFFF.
                uint32_t& l = least[size_t(y / 8) * 8 + size_t(x / 8)];
                l = std::min(l, q);
            }
        for (size_t i = 0; i < depth.size(); ++i)
            depth[i] = least[(i / 64 / 8) * 8 + (i % 64) / 8];
        StampDepth d;
        d.early = true;
        d.depth = d.buffer = depth.data();
        d.width = d.height = 64;
        d.depthMax = depthMax;
        d.test = true;
        d.func = D3DCMP_LESSEQUAL;
        // One ceiling for each 8x8 block, eight to a row, equal to the depth stored in all of the
        // block's pixels. This is the tightest ceiling that is still true, so skipping a block on
        // a bound rounded the wrong way would show.
        std::vector<uint32_t> ceiling = least;
        d.ceiling = ceiling.data();
        d.ceilingStride = 8;
        d.skipBlocks = true;
        for (const VectorWidth& width : VectorWidths())
        {
            VectorLimit limit(width);
            bool narrow = width.narrow;
            PixelSet got;
            RasterStamps(t, d, got, narrow);
            for (size_t i = 0; i < quant.size(); ++i)
            {
                // The sign has to be tested first: cast to unsigned, the -1 of an uncovered pixel
                // is 0xFFFFFFFF and would pass against the same value in an uncovered block.
                bool passes = quant[i] >= 0 && uint32_t(quant[i]) <= depth[i];
                ASSERT_EQ(got.hit[i], passes ? 1 : 0)
                    << width.name << " round " << round << " pixel " << i % 64 << ", " << i / 64;
            }
        }
    }
}
