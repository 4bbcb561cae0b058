// 4,000 alpha-blended textured quads of 16 to 64 pixels a frame through the UI server at
// 1024 x 768 (the frame begun, the quads drawn in one texture's batches, the frame ended on the
// software device), against pixkit's translucent blit and its alpha-mask blit of the same
// rectangles from a 64 x 64 picture onto a 32-bit surface. Counters: quads a second of each and
// ratio = pixkit's time / the UI server's (the goal is at least 0.5). Both sides are checked: the
// device drew every quad, and pixkit changed the surface.
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "ImageWriter.h"
#include "Input/InputServer.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "UI/UIServer.h"
#include "pixkit/pixkit.h"
#include "resvault/resvault.h"

#include "../BenchTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{

using namespace Vesk;

constexpr int kQuads = 4000;
// One size for the window, the display mode and pixkit's target surface, so both sides fill the
// same area.
constexpr uint32_t kWidth = 1024, kHeight = 768;

// Left and top edge, then size, in whole pixels; the exclusive right and bottom edges are x + w
// and y + h.
struct Quad
{
    int x, y, w, h;
};

// The fixed seed gives every run the same list, so both sides and both benchmarks draw identical
// rectangles.
std::vector<Quad> Quads()
{
    std::vector<Quad> q;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n)
    {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % n);
    };
    for (int i = 0; i < kQuads; ++i)
    {
        // next(49) yields 0 to 48, hence sides of 16 to 64. The position is drawn from what the
        // size leaves over: a quad 64 wide gets x from 0 to 959 and ends by 1023, so no quad
        // crosses the screen's edge and neither side has to clip.
        const int w = 16 + next(49), h = 16 + next(49);
        q.push_back({next(kWidth - uint32_t(w)), next(kHeight - uint32_t(h)), w, h});
    }
    return q;
}

// Alpha and red rise with x, green with y, and blue stays 0x40: texel (8, 8) is 0x20202040. The
// two unnamed parameters only fit the signature the TGA writer calls.
uint32_t Texel(uint32_t, uint32_t, uint32_t x, uint32_t y)
{
    return (((x * 4) & 0xFF) << 24) | ((x * 4) << 16 & 0xFF0000) | ((y * 4) << 8 & 0xFF00) | 0x40u;
}

// The UI server over a data folder of its own: the demo's UI shaders and the picture.
struct UIWorld
{
    UIWorld()
    {
        const std::filesystem::path dir = std::filesystem::path(VESK_BENCH_TMP_DIR) / "ui";
        std::filesystem::create_directories(dir / "Shaders");
        // Overwriting lets a later run reuse the folder; copy_file reports an error on an existing
        // target otherwise.
        for (const char* n : {"CopyRHW.vsh", "DiffTexture.psh", "DiffColor.psh", "DiffAlpha.psh"})
            std::filesystem::copy_file(std::filesystem::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders" / n,
                                       dir / "Shaders" / n, std::filesystem::copy_options::overwrite_existing);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // CreateTexture reads it.
        std::ofstream(dir / "picture.tga", std::ios::binary) << imagewriter::Tga(64, 64, Texel);
        root = new RootServer();
        VFS_AddRootPath((dir.string() + "/").c_str());
        root->SetRootPath("vs", "Shaders\\");
        root->SetRootPath("ps", "Shaders\\");
        // Batch builds a new UIWorld on each call, so a later one can find the buffer already set
        // up.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1u << 22);
        window::RegisterClassEx("UIBench", window::DefWindowProc);
        hwnd = window::CreateWindow("UIBench", "ui bench", window::WS_CAPTION, window::CW_USEDEFAULT,
                                    window::CW_USEDEFAULT, int32_t(kWidth), int32_t(kHeight));
        server = new RenderServer(hwnd);
        const DisplayModeRequest mode = {kWidth, kHeight, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        ok = server->Initialize(nullptr, -1) && server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED);
        // Leaves input, ui and texture null; the destructor copes with that, and Batch reads ok
        // before drawing.
        if (!ok)
            return;
        input = new InputServer();
        ui = new ui::Server();
        ok = ui->Initialize();
        texture = server->CreateTexture("picture.tga");
        ok = ok && texture != nullptr;
    }
    // Takes things down in the reverse of the order they were made: the texture goes before the
    // server that created it, and the root server last.
    ~UIWorld()
    {
        if (texture != nullptr)
            texture->Release();
        delete ui;
        delete input;
        if (server != nullptr)
            server->Release();
        window::DestroyWindow(hwnd);
        delete root;
    }
    void Frame(const std::vector<Quad>& quads)
    {
        server->BeginFrame();
        ui->BeginScene();
        // The colour's top byte, 0xC0, is 192, the same opacity Batch passes to DrawBlend.
        for (const Quad& q : quads)
            ui->DrawTexturedRect(float(q.x), float(q.y), float(q.x + q.w), float(q.y + q.h), 0xC0FFFFFFu, texture);
        ui->EndScene(false);
        server->EndFrame();
    }

    RootServer* root = nullptr;
    window::HWND hwnd = nullptr;
    RenderServer* server = nullptr;
    InputServer* input = nullptr;
    ui::Server* ui = nullptr;
    Texture* texture = nullptr;
    bool ok = false;
};

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs both sides over one quad list; alphaMask changes only pixkit's blit, the UI server's work
// being the same in both benchmarks.
void Batch(benchmark::State& state, bool alphaMask)
{
    UIWorld world;
    if (!world.ok)
    {
        state.SkipWithError("the UI server did not start");
        return;
    }
    const std::vector<Quad> quads = Quads();
    UI_Surface picture, screen;
    picture.Create(32, 64, 64);
    screen.Create(32, kWidth, kHeight);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            picture.PutPixel_32(int(x), int(y), Texel(0, 0, x, y));
    picture.CreateAlphaFromSurface();
    // The check after the loop compares against this colour, so the two must change together.
    screen.Clear(0x00202020u);
    auto pixkit = [&]
    {
        for (const Quad& q : quads)
        {
            // The source is the picture's top left corner at the quad's own size, which fits
            // because no side exceeds 64.
            tagRECT r = {0, 0, q.w, q.h};
            if (alphaMask)
                picture.DrawAlpha(&screen, q.x, q.y, r, 0);
            else
                picture.DrawBlend(&screen, q.x, q.y, r, 192);
        }
        benchmark::DoNotOptimize(screen.m_Pixels);
    };
    auto uiServer = [&] { world.Frame(quads); };
    // One pass of each before the timing: the device's shaders and first buffers, the surface's
    // first touch.
    uiServer();
    pixkit();

    double tUI = 0, tPixkit = 0;
    for (auto _ : state)
    {
        const bool uiFirst = (state.iterations() & 1) == 0;
        const auto t0 = std::chrono::steady_clock::now();
        uiFirst ? uiServer() : pixkit();
        const auto t1 = std::chrono::steady_clock::now();
        uiFirst ? pixkit() : uiServer();
        const auto t2 = std::chrono::steady_clock::now();
        // Whichever side ran first owns t1 - t0, the other t2 - t1. The library's own time covers
        // both sides together, so the separate figures come from these sums.
        tUI += Seconds(uiFirst ? t1 - t0 : t2 - t1);
        tPixkit += Seconds(uiFirst ? t2 - t1 : t1 - t0);
    }
    // Two triangles a quad make 8,000 faces for the frame.
    const uint32_t faces = world.server->GetFrameStatistics()[RenderServer::STAT_FACES];
    if (faces != 2u * kQuads)
        state.SkipWithError("the device did not draw every quad");
    // Every quad is at least 16 pixels each way, so this point lies inside the first one. It
    // receives texel (8, 8), whose red and green equal the background's 0x20; blue, 0x40 against
    // 0x20, is what shows the blit.
    if (screen.GetPixel_32(quads[0].x + 8, quads[0].y + 8) == 0x00202020u)
        state.SkipWithError("pixkit drew nothing");
    const double n = double(kQuads) * double(state.iterations());
    state.counters["ui_quads_per_s"] = n / tUI;
    state.counters["pixkit_quads_per_s"] = n / tPixkit;
    // Above 1 the UI server is the faster; 20 ms against pixkit's 10 ms gives 0.5 and just meets
    // the goal.
    vbench::ReportGoal(state, "ratio", tPixkit / tUI, vbench::Goal::AtLeast, 0.5);
}

void BM_QuadsAgainstTranslucentBlits(benchmark::State& state)
{
    Batch(state, false);
}
void BM_QuadsAgainstAlphaMaskBlits(benchmark::State& state)
{
    Batch(state, true);
}

} // namespace

BENCHMARK(BM_QuadsAgainstTranslucentBlits)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuadsAgainstAlphaMaskBlits)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    // The final 0 keeps a value already set in the environment.
    setenv("VESK_HEADLESS", "1", 0);
    // Each run creates and destroys its UIWorld inside RunSpecifiedBenchmarks, so the servers live
    // wholly between Build and Destroy.
    GlobalObjectManager::Build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
