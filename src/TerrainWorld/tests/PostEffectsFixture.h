// The post effects' set-up on the headless device: the data builder's programs in a folder of the
// test process's own under the root server, and the shared targets the application makes (the
// post-scene copy, the two bloom targets and the blur intermediate).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"
#include "resvault/resvault.h"

namespace Vesk::test
{

// Copies tools/databuilder/shaders into <tmp>/<name>_<pid>/Shaders and points "vs" and "ps" there;
// the folder.
inline std::string MakeDemoShaderFolder(const char* name)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / (std::string(name) + "_" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "Shaders");
    for (const auto& e : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
        fs::copy_file(e.path(), dir / "Shaders" / e.path().filename(), fs::copy_options::overwrite_existing);
    VFS_AddRootPath((dir.string() + "/").c_str());
    g_opServerSingleton->SetRootPath("vs", "Shaders\\");
    g_opServerSingleton->SetRootPath("ps", "Shaders\\");
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 22);
    for (const char* var : {"r_shadercache", "r_shaderusecache"})
        if (ConVar* v = ConVar::Find(var))
            v->SetBool(false);
    return dir.string();
}

inline void RemoveFolder(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The application's shared post targets for a server of width x height.
struct PostTargets
{
    RenderTarget* Post = nullptr;
    RenderTarget* Bloom[2] = {};
    RenderTarget* Simple = nullptr;

    void Add(RenderServer& rs)
    {
        const uint32_t w = rs.GetWidth(), h = rs.GetHeight();
        Post = Make(rs, TWorldTag("POST"), w, h);
        Bloom[0] = Make(rs, TWorldTag("BLM1"), w / 4, h / 4);
        Bloom[1] = Make(rs, TWorldTag("BLM2"), w / 4, h / 4);
        Simple = Make(rs, TWorldTag("SIMP"), w / 2, h / 2);
    }
    void Remove(RenderServer& rs)
    {
        for (RenderTarget* t : {Post, Bloom[0], Bloom[1], Simple})
            if (t != nullptr)
            {
                rs.RemoveRenderTarget(t);
                t->Release();
            }
        Post = Bloom[0] = Bloom[1] = Simple = nullptr;
    }
    static RenderTarget* Make(RenderServer& rs, uint32_t tag, uint32_t w, uint32_t h)
    {
        auto* t = new RenderTarget();
        EXPECT_TRUE(t->Create(w, h, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, tag));
        rs.AddRenderTarget(t);
        return t;
    }
};

} // namespace Vesk::test
