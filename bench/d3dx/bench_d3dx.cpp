// Loading 100 DDS and TGA textures of 512x512 into the device, against ImageMagick's convert
// of the same files to raw pixels (one process per file, as a tool pipeline would run it).
#include "Platform/d3dx/D3DXImage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

struct Fixture
{
    fs::path dir;
    std::vector<fs::path> files;
    std::vector<std::vector<uint8_t>> bytes;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;

    Fixture()
    {
        dir = fs::temp_directory_path() / "vesk_bench_d3dx";
        fs::create_directories(dir);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev);
        IDirect3DTexture9* tex = nullptr;
        dev->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        for (int i = 0; i < 100; ++i)
        {
            IDirect3DSurface9* s = tex->Level(0, 0);
            for (uint32_t y = 0; y < 512; ++y)
                for (uint32_t x = 0; x < 512; ++x)
                    reinterpret_cast<uint32_t*>(s->Bits())[y * 512 + x] =
                        0xFF000000u | ((x + uint32_t(i)) & 255) << 16 | (y & 255) << 8 | ((x ^ y) & 255);
            fs::path f = dir / ("tex" + std::to_string(i) + (i % 2 ? ".tga" : ".dds"));
            if (i % 2 == 0)
                D3DXSaveTextureToFileA(f.string().c_str(), D3DXIFF_DDS, tex, nullptr);
            else
            {
                // An uncompressed 32-bit TGA, top row first.
                std::vector<uint8_t> o = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 32, 0x28};
                const uint8_t* p = s->Bits();
                o.insert(o.end(), p, p + 512 * 512 * 4);
                std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(o.data()), o.size());
            }
            files.push_back(f);
            std::ifstream in(f, std::ios::binary);
            bytes.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        tex->Release();
    }
    ~Fixture()
    {
        dev->Release();
        d3d->Release();
        fs::remove_all(dir);
    }
};

Fixture& Get()
{
    static Fixture f;
    return f;
}

void BM_LoadTextures(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
        for (const auto& b : f.bytes)
        {
            IDirect3DTexture9* t = nullptr;
            D3DXCreateTextureFromFileInMemoryEx(f.dev, b.data(), uint32_t(b.size()), D3DX_DEFAULT,
                                                D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
            if (t)
                t->Release();
        }
}
BENCHMARK(BM_LoadTextures)->Unit(benchmark::kMillisecond);

void BM_ImageMagickConvert(benchmark::State& state)
{
    Fixture& f = Get();
    if (std::system("convert -version >/dev/null 2>&1") != 0)
    {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    for (auto _ : state)
        for (const auto& file : f.files)
            std::system(("convert " + file.string() + " rgba:/dev/null").c_str());
}
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
