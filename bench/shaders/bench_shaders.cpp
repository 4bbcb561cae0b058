// Pixel-program instructions per second: a 20-instruction pixel program over a full
// 1024x768 frame, drawn by the software device on all cores; the frame is checked against the
// pixel-by-pixel path's, so that no work can be skipped. The reference is the same program
// written as C++ and compiled: a plain loop over the frame's pixels, its rows shared between as
// many threads as the device draws with (kept for the run, as the device keeps its own),
// interpolating the quad's colour and texture
// coordinates over its two triangles as the device does, and its frame is checked against the
// device's. The "ratio" counter is the device's time over the compiled loop's (goal: at most 2,
// an interpreted program within twice the time of the same program compiled).
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/Device3D.h"

#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

const D3DVERTEXELEMENT9 kScreenDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// 20 instructions, declarations not counted.
const char* const kProgram = R"(ps_2_0
dcl v0
dcl t0.xy
def c4, 0.5, 2.0, 0.25, 1.0
mul r0, v0, c0
mad r1, t0.xyxy, c4.y, c1
add r2, r0, r1
dp3 r3.x, r2, c2
dp4 r3.y, r2, c3
mul r4, r2, r3.x
mad r4, r4, c4.x, r0
max r5, r4, c4.z
min r5, r5, c4.w
rsq r6.x, r3.y
mul r6, r5, r6.x
add r7, r6, -r2
mad r7, r7, c4.x, r6
dp3 r8.x, r7, r7
rcp r8.y, r8.x
mul r8, r7, r8.y
lrp r9, c4.x, r8, r0
mul r9, r9, r3.y
add r10, r9, c1
mov oC0, r10
)";

constexpr uint32_t kWidth = 1024, kHeight = 768;

struct Float4
{
    float x, y, z, w;
};

inline Float4 operator*(Float4 a, Float4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
inline Float4 operator*(Float4 a, float b) { return {a.x * b, a.y * b, a.z * b, a.w * b}; }
inline Float4 operator+(Float4 a, Float4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Float4 operator-(Float4 a, Float4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline float Dp3(Float4 a, Float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Dp4(Float4 a, Float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline Float4 Max(Float4 a, float b) { return {std::max(a.x, b), std::max(a.y, b), std::max(a.z, b), std::max(a.w, b)}; }
inline Float4 Min(Float4 a, float b) { return {std::min(a.x, b), std::min(a.y, b), std::min(a.z, b), std::min(a.w, b)}; }

Float4 Colour(D3DCOLOR c)
{
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float(c >> 24) / 255.0f};
}

uint32_t Channel(float v)
{
    return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The program of kProgram in C++, for the constants c0..c3 and the quad's corners.
struct CompiledProgram
{
    Float4 c[4];
    Float4 colour[4];

    uint32_t Pixel(uint32_t px, uint32_t py) const
    {
        // Pixel centres on whole coordinates, where the device samples pretransformed vertices.
        const float s = float(px) / float(kWidth), t = float(py) / float(kHeight);
        // The strip's triangles (0, 1, 2) and (1, 2, 3), split on the diagonal from corner 1 to 2.
        const Float4 v0 = s + t <= 1.0f ? colour[0] + (colour[1] - colour[0]) * s + (colour[2] - colour[0]) * t
                                        : colour[3] + (colour[2] - colour[3]) * (1.0f - s) +
                                              (colour[1] - colour[3]) * (1.0f - t);
        const Float4 t0 = {s, t, s, t};
        const Float4 c4 = {0.5f, 2.0f, 0.25f, 1.0f};
        const Float4 r0 = v0 * c[0];
        const Float4 r1 = t0 * c4.y + c[1];
        const Float4 r2 = r0 + r1;
        const float r3x = Dp3(r2, c[2]);
        const float r3y = Dp4(r2, c[3]);
        Float4 r4 = r2 * r3x;
        r4 = r4 * c4.x + r0;
        Float4 r5 = Max(r4, c4.z);
        r5 = Min(r5, c4.w);
        const float r6x = 1.0f / std::sqrt(std::fabs(r3y));
        const Float4 r6 = r5 * r6x;
        Float4 r7 = r6 - r2;
        r7 = r7 * c4.x + r6;
        const float r8x = Dp3(r7, r7);
        const float r8y = 1.0f / r8x;
        const Float4 r8 = r7 * r8y;
        Float4 r9 = r8 * c4.x + r0 * (1.0f - c4.x);
        r9 = r9 * r3y;
        const Float4 r10 = r9 + c[1];
        return 0xFF000000u | Channel(r10.x) << 16 | Channel(r10.y) << 8 | Channel(r10.z);
    }

    // The rows of the frame from `first` on, every `step`-th.
    void Rows(std::vector<uint32_t>& target, uint32_t first, uint32_t step) const
    {
        for (uint32_t y = first; y < kHeight; y += step)
            for (uint32_t x = 0; x < kWidth; ++x)
                target[size_t(y) * kWidth + x] = Pixel(x, y);
    }
};

// Threads kept for the whole run, as the device keeps its own: each frame the calling thread and
// the workers share the rows, then the frame is handed over as Present hands its frame.
class RowWorkers
{
public:
    RowWorkers(const CompiledProgram& program, unsigned threads)
        : m_Program(program), m_Threads(std::max(1u, threads)), m_Start(std::ptrdiff_t(m_Threads)),
          m_Done(std::ptrdiff_t(m_Threads))
    {
        for (unsigned w = 1; w < m_Threads; ++w)
            m_Workers.emplace_back(
                [this, w]
                {
                    for (;;)
                    {
                        m_Start.arrive_and_wait();
                        if (m_Stop)
                            return;
                        m_Program.Rows(*m_Target, w, m_Threads);
                        m_Done.arrive_and_wait();
                    }
                });
    }
    ~RowWorkers()
    {
        m_Stop = true;
        m_Start.arrive_and_wait();
        for (std::thread& t : m_Workers)
            t.join();
    }

    void Draw(std::vector<uint32_t>& target, std::vector<uint32_t>& presented)
    {
        m_Target = &target;
        m_Start.arrive_and_wait();
        m_Program.Rows(target, 0, m_Threads);
        m_Done.arrive_and_wait();
        presented = target;
    }

private:
    const CompiledProgram& m_Program;
    const unsigned m_Threads;
    std::barrier<> m_Start, m_Done;
    std::vector<uint32_t>* m_Target = nullptr;
    bool m_Stop = false;
    std::vector<std::thread> m_Workers;
};

// Whether two frames agree within two steps of rounding in every channel.
bool Agree(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > 2)
                return false;
    return true;
}

void PixelProgram1024x768(benchmark::State& state)
{
    Vesk::Gpu::InstallShaderMachine();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1024;
    pp.BackBufferHeight = 768;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* dev = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev) != D3D_OK)
    {
        state.SkipWithError("no device");
        return;
    }
    ID3DXBuffer* code = nullptr;
    D3DXAssembleShader(kProgram, uint32_t(std::strlen(kProgram)), nullptr, nullptr, 0, &code, nullptr);
    IDirect3DPixelShader9* ps = nullptr;
    dev->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &ps);
    code->Release();
    IDirect3DVertexDeclaration9* decl = nullptr;
    dev->CreateVertexDeclaration(kScreenDecl, &decl);
    const std::vector<ScreenVertex> quad = {{0, 0, 0.5f, 1, 0xFF804020, 0, 0},
                                            {1024, 0, 0.5f, 1, 0xFF208040, 1, 0},
                                            {0, 768, 0.5f, 1, 0xFF402080, 0, 1},
                                            {1024, 768, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    dev->CreateVertexBuffer(uint32_t(quad.size() * sizeof(ScreenVertex)), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                            nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, quad.data(), quad.size() * sizeof(ScreenVertex));
    vb->Unlock();
    const float c[16] = {0.9f, 0.8f, 0.7f, 1, 0.1f, 0.2f, 0.3f, 0, 0.3f, 0.6f, 0.1f, 0, 0.25f, 0.25f, 0.25f, 0.25f};
    dev->SetPixelShaderConstantF(0, c, 4);
    dev->SetPixelShader(ps);
    dev->SetVertexDeclaration(decl);
    dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    // The frame's checksum through the pixel-by-pixel path, to check the timed frames against.
    auto checksum = [&]
    {
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        uint64_t sum = 0;
        for (uint32_t px : dev->PresentedFrame())
            sum = sum * 1099511628211ull + px;
        return sum;
    };
    dev->SetDrawPath(Vesk::Gpu::DrawPath::Scalar);
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    uint64_t want = checksum();
    dev->SetDrawPath(Vesk::Gpu::DrawPath::Fast);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    for (auto _ : state)
    {
        // The device draws the frame when it is presented, and it is waited for.
        dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        Vesk::Gpu::FinishDeferredDrawing(dev); // the frame drawn, as the reference's is when it returns
        benchmark::ClobberMemory();
    }
    if (checksum() != want)
        state.SkipWithError("the frame differs from the pixel-by-pixel path's");
    CompiledProgram compiled;
    std::memcpy(compiled.c, c, sizeof(c));
    for (size_t i = 0; i < 4; ++i)
        compiled.colour[i] = Colour(quad[i].color);
    RowWorkers workers(compiled, std::thread::hardware_concurrency());
    std::vector<uint32_t> target(size_t(kWidth) * kHeight), presented;
    workers.Draw(target, presented);
    if (!Agree(presented, dev->PresentedFrame()))
        state.SkipWithError("the compiled program's frame differs from the device's");
    const double ratio = vbench::RatioOfPasses(
        [&]
        {
            dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            dev->Present(nullptr, nullptr, nullptr, nullptr);
            Vesk::Gpu::FinishDeferredDrawing(dev);
            benchmark::ClobberMemory();
        },
        [&]
        {
            workers.Draw(target, presented);
            benchmark::ClobberMemory();
        });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 2.0);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 768 * 20);
    state.counters["pixels_per_second"] = benchmark::Counter(double(state.iterations()) * 1024 * 768,
                                                             benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetVertexDeclaration(nullptr);
    dev->SetPixelShader(nullptr);
    vb->Release();
    decl->Release();
    ps->Release();
    dev->Release();
    d3d->Release();
    Vesk::Gpu::SetShaderMachine(nullptr);
}
BENCHMARK(PixelProgram1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
