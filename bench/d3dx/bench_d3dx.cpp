// Loading 100 DDS and TGA textures of 512x512 (32-bit) from memory into the device, against
// ImageMagick's library decoding the same bytes to 32-bit BGRA pixels in this process (one
// thread, as our loader uses). Both read the same in-memory files; the reference's pixels are
// checked against ours once, and the ratio ours / reference is reported as "ours_over_reference"
// (goal: at most 1, our loader no slower than the library's decoding).
#include "Platform/d3dx/D3DXImage.h"

#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

#if VESK_HAVE_MAGICK
#include <magick/MagickCore.h>
#endif

namespace fs = std::filesystem;

namespace
{

constexpr uint32_t kSide = 512;
constexpr int kFiles = 100;

struct Fixture
{
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<bool> isTga;
    std::vector<std::vector<uint8_t>> pixels; // what each file holds, as B, G, R, A bytes
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;

    Fixture()
    {
        const fs::path dir = fs::temp_directory_path() / ("vesk_bench_d3dx_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev);
        IDirect3DTexture9* tex = nullptr;
        dev->CreateTexture(kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        for (int i = 0; i < kFiles; ++i)
        {
            IDirect3DSurface9* s = tex->Level(0, 0);
            uint32_t* texels = reinterpret_cast<uint32_t*>(s->Bits());
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x)
                    texels[y * kSide + x] = 0xFF000000u | ((x + uint32_t(i)) & 255) << 16 | (y & 255) << 8 | ((x ^ y) & 255);
            const uint8_t* p = s->Bits();
            pixels.emplace_back(p, p + kSide * kSide * 4);
            const bool tga = i % 2 != 0;
            if (!tga)
            {
                const fs::path f = dir / "tex.dds";
                D3DXSaveTextureToFileA(f.string().c_str(), D3DXIFF_DDS, tex, nullptr);
                std::ifstream in(f, std::ios::binary);
                bytes.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
            else
            {
                // An uncompressed 32-bit TGA, top row first.
                std::vector<uint8_t> o = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 32, 0x28};
                o.insert(o.end(), p, p + kSide * kSide * 4);
                bytes.push_back(std::move(o));
            }
            isTga.push_back(tga);
        }
        tex->Release();
        fs::remove_all(dir);
#if VESK_HAVE_MAGICK
        MagickCoreGenesis("bench_d3dx", MagickFalse);
        SetMagickResourceLimit(ThreadResource, 1);
#endif
    }
    ~Fixture()
    {
        dev->Release();
        d3d->Release();
#if VESK_HAVE_MAGICK
        MagickCoreTerminus();
#endif
    }
};

Fixture& Get()
{
    static Fixture f;
    return f;
}

// Ours: a texture of the file's own size and format, no mipmaps, no filtering.
bool LoadOurs(Fixture& f, size_t i, std::vector<uint8_t>* check)
{
    IDirect3DTexture9* t = nullptr;
    D3DXCreateTextureFromFileInMemoryEx(f.dev, f.bytes[i].data(), uint32_t(f.bytes[i].size()), D3DX_DEFAULT,
                                        D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                        D3DX_DEFAULT, 0, nullptr, nullptr, &t);
    if (!t)
        return false;
    if (check)
    {
        const uint8_t* p = t->Level(0, 0)->Bits();
        check->assign(p, p + kSide * kSide * 4);
    }
    t->Release();
    return true;
}

#if VESK_HAVE_MAGICK
// The reference: ImageMagick decodes the same bytes and exports them as 32-bit BGRA.
bool LoadReference(Fixture& f, size_t i, std::vector<uint8_t>& out)
{
    ExceptionInfo* error = AcquireExceptionInfo();
    ImageInfo* info = AcquireImageInfo();
    std::strcpy(info->magick, f.isTga[i] ? "TGA" : "DDS");
    Image* image = BlobToImage(info, f.bytes[i].data(), f.bytes[i].size(), error);
    bool ok = image != nullptr && image->columns == kSide && image->rows == kSide;
    if (ok)
    {
        out.resize(kSide * kSide * 4);
        ok = ExportImagePixels(image, 0, 0, kSide, kSide, "BGRA", CharPixel, out.data(), error) == MagickTrue;
    }
    if (image)
        DestroyImage(image);
    DestroyImageInfo(info);
    DestroyExceptionInfo(error);
    return ok;
}
#endif

// Both decoders give the pixels that were written, for one file of each kind.
bool CheckOutputs(benchmark::State& state)
{
    Fixture& f = Get();
    for (size_t i : {size_t(0), size_t(1)})
    {
        std::vector<uint8_t> ours;
        if (!LoadOurs(f, i, &ours) || ours != f.pixels[i])
        {
            state.SkipWithError("our loader did not give the written pixels");
            return false;
        }
#if VESK_HAVE_MAGICK
        std::vector<uint8_t> reference;
        if (!LoadReference(f, i, reference) || reference != f.pixels[i])
        {
            state.SkipWithError("the reference did not give the written pixels");
            return false;
        }
#endif
    }
    return true;
}

void Count(benchmark::State& state)
{
    Fixture& f = Get();
    int64_t bytes = 0;
    for (const auto& b : f.bytes)
        bytes += int64_t(b.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles); // textures per second
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);   // file bytes per second
}

void BM_LoadTextures(benchmark::State& state)
{
    if (!CheckOutputs(state))
        return;
    Fixture& f = Get();
    for (auto _ : state)
        for (size_t i = 0; i < f.bytes.size(); ++i)
            if (!LoadOurs(f, i, nullptr))
                state.SkipWithError("a texture did not load");
    Count(state);
}
BENCHMARK(BM_LoadTextures)->Unit(benchmark::kMillisecond);

#if VESK_HAVE_MAGICK
void BM_ReferenceDecode(benchmark::State& state)
{
    if (!CheckOutputs(state))
        return;
    Fixture& f = Get();
    std::vector<uint8_t> out;
    for (auto _ : state)
        for (size_t i = 0; i < f.bytes.size(); ++i)
            if (!LoadReference(f, i, out))
                state.SkipWithError("the reference did not decode");
    Count(state);
}
BENCHMARK(BM_ReferenceDecode)->Unit(benchmark::kMillisecond);

// Both in one loop, file by file, so that both see the same machine state: the time of ours
// over the reference's (below 1: ours is faster).
void BM_LoadTexturesOverReference(benchmark::State& state)
{
    if (!CheckOutputs(state))
        return;
    Fixture& f = Get();
    std::vector<uint8_t> out;
    double ours = 0, reference = 0;
    for (auto _ : state)
        for (size_t i = 0; i < f.bytes.size(); ++i)
        {
            const auto t0 = std::chrono::steady_clock::now();
            LoadOurs(f, i, nullptr);
            const auto t1 = std::chrono::steady_clock::now();
            LoadReference(f, i, out);
            const auto t2 = std::chrono::steady_clock::now();
            ours += std::chrono::duration<double>(t1 - t0).count();
            reference += std::chrono::duration<double>(t2 - t1).count();
        }
    if (reference <= 0)
    {
        state.SkipWithError("the reference took no time");
        return;
    }
    vbench::ReportGoal(state, "ours_over_reference", ours / reference, vbench::Goal::AtMost, 1.0);
}
BENCHMARK(BM_LoadTexturesOverReference)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
