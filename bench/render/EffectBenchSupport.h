// What the effect system's benchmarks share: a render server on the headless device with the
// effect system's global objects, and the demo effects as memory files of the file system (their
// shader programs and texture held once, so that loads measure the effect system alone).
#pragma once

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "databuilder/DemoEffects.h"
#include "databuilder/ImageWriter.h"
#include "resvault/resvault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace effectbench
{

using namespace Vesk;

inline void AddFile(const char* name, const std::string& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    if (VFS_AddMemoryFile(name, block, int(bytes.size())) != 1)
        std::free(block);
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The log goes to standard error when VESK_BENCH_LOG is set, else nowhere.
struct BenchLog : OutputDevice
{
    void Write(const char* text) override
    {
        if (std::getenv("VESK_BENCH_LOG") != nullptr)
            std::fprintf(stderr, "%s\n", text);
    }
};

// Started once for the whole program, whichever benchmark asks first (every benchmark of the
// program shares this server: the process has one root server and one render server; the first
// call's window size holds); false when no device could be had.
inline bool Start(uint32_t width = 64, uint32_t height = 64)
{
    static const bool started = [width, height]
    {
        static BenchLog log;
        SetLogOutputDevice(&log);
        setenv("VESK_HEADLESS", "1", 0);
        GlobalObjectManager::Build();
        // The root server starts the file system.
        RootServer* root = new RootServer();
        if (VFS_IsInit() == 0)
            return false;
        root->SetRootPath("vs", "Shaders\\");
        root->SetRootPath("ps", "Shaders\\");
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1u << 22);
        // The demo effects, and every program of the builder's shaders folder (the effects
        // draw with them), before the server starts: it takes the default program as it starts.
        for (const demoeffects::DemoFile& f : demoeffects::Files())
            AddFile(f.ArchivePath, demoeffects::ReadSource(f.SourceName));
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
            if (entry.is_regular_file())
                AddFile(("Shaders\\" + entry.path().filename().string()).c_str(), ReadFile(entry.path()));
        AddFile("Shaders\\shaders.veskvs", demoeffects::ShaderListBytes());
        AddFile("textures\\demo.tga", imagewriter::Tga(16, 16, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                       { return 0xFF000000u | (x << 20) | (y << 4); }));
        window::RegisterClassEx("Bench", window::DefWindowProc);
        window::HWND hwnd = window::CreateWindow("Bench", "bench", window::WS_CAPTION, window::CW_USEDEFAULT,
                                                 window::CW_USEDEFAULT, int(width), int(height));
        auto* server = new RenderServer(hwnd);
        const DisplayModeRequest mode = {width, height, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        if (!server->Initialize(nullptr, -1) || !server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED))
            return false;
        Shader::RegisterShaderCondition("SHADER_PLANTS", 0x10000);
        Shader::RegisterShaderCondition("SHADER_LOD", 0x20000);
        Shader::RegisterShaderCondition("SHADER_LIGHTMAP", 0x40000);

        // Held for the whole run: every load finds them in the caches.
        VertexShader* vs = server->GetVertexShader("vs:EffectCube.vsh", nullptr);
        PixelShader* ps = server->GetPixelShader("ps:Cube.psh", nullptr);
        Texture* texture = server->CreateTexture("textures\\demo.tga");
        return vs != nullptr && ps != nullptr && texture != nullptr;
    }();
    return started;
}

} // namespace effectbench
