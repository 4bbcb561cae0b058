// The OpenGL back-end's own cost per draw call: one screen-space triangle into a 1x1 back buffer,
// so that the driver's pixel work is next to nothing and what is timed is the device and the
// back-end (state and program choice, the vertex and index upload, the GL calls). Reports
// "us_per_draw" (goal: at most 5). The software device's cost on the same draws is reported
// beside it for reference. Without an OpenGL context the GL benchmark is skipped.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "../BenchDevice.h"
#include "../BenchTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

namespace
{

struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
};

struct Tiny
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    bool ok = false;

    explicit Tiny(bool gl)
    {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        dev = CreateBenchDevice(d3d, 1, 1, true);
        if (!dev)
            return;
        if (gl && !Vesk::Gpu::Gl::UseHeadlessGl(dev))
            return;
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            D3DDECL_END,
        };
        dev->CreateVertexDeclaration(elements, &decl);
        const ScreenVertex tri[3] = {
            {0, 0, 0.5f, 1, 0xFFFF0000}, {1, 0, 0.5f, 1, 0xFF00FF00}, {0, 1, 0.5f, 1, 0xFF0000FF}};
        dev->CreateVertexBuffer(sizeof tri, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, tri, sizeof tri);
        vb->Unlock();
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetVertexDeclaration(decl);
        dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        ok = true;
    }
    ~Tiny()
    {
        if (dev)
        {
            dev->SetStreamSource(0, nullptr, 0, 0);
            dev->SetVertexDeclaration(nullptr);
        }
        if (vb)
            vb->Release();
        if (decl)
            decl->Release();
        if (dev)
            dev->Release();
        if (d3d)
            d3d->Release();
    }
};

void Draws(benchmark::State& state, bool gl)
{
    Tiny t(gl);
    if (!t.ok)
    {
        state.SkipWithError("no OpenGL device here");
        return;
    }
    constexpr int kDraws = 1000;
    // The first draw makes the program: not part of the cost per draw.
    t.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    t.dev->Present(nullptr, nullptr, nullptr, nullptr);
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        t.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        for (int i = 0; i < kDraws; ++i)
            t.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        t.dev->Present(nullptr, nullptr, nullptr, nullptr); // waits for the driver's work
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double us = seconds * 1e6 / (double(state.iterations()) * kDraws);
    if (gl)
        vbench::ReportGoal(state, "us_per_draw", us, vbench::Goal::AtMost, 5.0);
    else
        state.counters["us_per_draw"] = us;
}

} // namespace

BENCHMARK_CAPTURE(Draws, gl_1x1, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Draws, software_1x1, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
