// FillVertices writes 65,536 vertices of formats 1, 10 and 16 from separate source arrays into a
// block of memory; the reference copies the same number of output bytes with memcpy. The
// "ratio" counter is the copy's time over the interleaver's: the fraction of memcpy speed the
// interleaver reaches (goal: 0.5 or more).
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexFormats.h"

#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using namespace Vesk;

// Sizes the source arrays and the output alike, so one count holds for the fill, the copy and the
// check.
constexpr uint32_t kVerts = 65536;

struct Sources
{
    std::vector<float> position = std::vector<float>(kVerts * 3), normal = std::vector<float>(kVerts * 3),
                       tex = std::vector<float>(kVerts * 2), tangent = std::vector<float>(kVerts * 4);
    std::vector<uint8_t> weights = std::vector<uint8_t>(kVerts * kVertexWeightRecordSize);
    VertexSourceSet set;

    Sources()
    {
        // Whole numbers up to 196,607 and their halves fit a float exactly, so the check can
        // compare with == rather than a tolerance.
        for (uint32_t i = 0; i < kVerts * 3; ++i)
            position[i] = float(i), normal[i] = -float(i);
        for (uint32_t i = 0; i < kVerts * 2; ++i)
            tex[i] = float(i) * 0.5f;
        for (uint32_t i = 0; i < kVerts * 4; ++i)
            tangent[i] = float(i) * 0.25f;
        // The cast wraps at 256: index 37 gives 259, stored as 3.
        for (size_t i = 0; i < weights.size(); ++i)
            weights[i] = uint8_t(i * 7);
        // The set is handed bare addresses, so the vectors must not be resized or reallocated from
        // here on.
        set.SetSource(VS_POSITION, position.data());
        set.SetSource(VS_NORMAL, normal.data());
        set.SetSource(VS_TEXCOORD0, tex.data());
        set.SetSource(VS_TANGENT, tangent.data());
        set.SetSource(VS_WEIGHTS, weights.data());
    }
};

Sources& S()
{
    static Sources s;
    return s;
}

// The interleaved output must hold the sources where the format puts them.
bool Check(uint32_t format, const std::vector<uint8_t>& out)
{
    const uint32_t size = GetVertexFormatInfo(format)->size;
    // The last vertex is the one checked, since a fill that stopped early would leave it at zero.
    // For it the expected values are position[196605] = 196605 and tex[131071] = 65535.5.
    const uint32_t v = kVerts - 1;
    float p[3], t[2];
    std::memcpy(p, out.data() + size_t(v) * size, 12);
    // The texture coordinates start 40 bytes into a vertex of format 16 and 24 bytes into one of
    // formats 1 and 10; another format in the benchmark's arguments needs its offset here.
    std::memcpy(t, out.data() + size_t(v) * size + (format == 16 ? 40 : 24), 8);
    return p[0] == S().position[v * 3] && t[1] == S().tex[v * 2 + 1];
}

// Gives seconds per pass: one untimed pass touches the memory first, then the fastest of five
// rounds of 20 passes counts, which keeps interruptions out of the ratio.
double Seconds(void (*pass)(uint32_t, std::vector<uint8_t>&), uint32_t format, std::vector<uint8_t>& out)
{
    pass(format, out);
    double best = 1e30;
    for (int round = 0; round < 5; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            pass(format, out);
        best = std::min(best,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 20);
    }
    return best;
}

void Fill(uint32_t format, std::vector<uint8_t>& out)
{
    FillVertices(S().set, nullptr, out.data(), format, kVerts);
    // Makes the compiler treat the written bytes as read, so that it cannot drop the writes.
    benchmark::ClobberMemory();
}

std::vector<uint8_t>& CopySource()
{
    // Room for 64 bytes a vertex, 4 MiB in all; a format with larger vertices would make the copy
    // read past the end. The fill byte is not zero, so a freshly zeroed destination cannot compare
    // equal before the copy.
    static std::vector<uint8_t> src(size_t(kVerts) * 64, 0x5A);
    return src;
}

void Copy(uint32_t format, std::vector<uint8_t>& out)
{
    std::memcpy(out.data(), CopySource().data(), size_t(kVerts) * GetVertexFormatInfo(format)->size);
    benchmark::ClobberMemory();
}

void FillVerticesFormat(benchmark::State& state)
{
    const uint32_t format = uint32_t(state.range(0));
    const size_t bytes = size_t(kVerts) * GetVertexFormatInfo(format)->size;
    std::vector<uint8_t> out(bytes);
    for (auto _ : state)
        Fill(format, out);
    // A second buffer keeps the copy from overwriting the interleaved vertices before they are
    // checked. Afterwards both timings write into it, so they share the same destination memory.
    std::vector<uint8_t> scratch(bytes);
    Copy(format, scratch);
    if (!Check(format, out) || std::memcmp(scratch.data(), CopySource().data(), bytes) != 0)
    {
        state.SkipWithError("the interleaved vertices or the copied bytes are wrong");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    // Copy time goes on top: a copy of 1 ms against a fill of 2 ms gives 0.5, which just meets the
    // goal.
    vbench::ReportGoal(state, "ratio", Seconds(Copy, format, scratch) / Seconds(Fill, format, scratch),
                       vbench::Goal::AtLeast, 0.5);
}

void MemcpyFormatBytes(benchmark::State& state)
{
    const uint32_t format = uint32_t(state.range(0));
    const size_t bytes = size_t(kVerts) * GetVertexFormatInfo(format)->size;
    std::vector<uint8_t> out(bytes);
    for (auto _ : state)
        Copy(format, out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

} // namespace

BENCHMARK(FillVerticesFormat)->Arg(1)->Arg(10)->Arg(16);
BENCHMARK(MemcpyFormatBytes)->Arg(1)->Arg(10)->Arg(16);
