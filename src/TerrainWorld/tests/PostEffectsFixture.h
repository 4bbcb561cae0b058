// The post effects' set-up on the headless device: the data builder's programs in a folder of the
// test process's own under the root server, the shared targets the application makes (the
// post-scene copy, the two bloom targets and the blur intermediate), and a server test with all of
// it, the world's globals and a world looking through a camera.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"
#include "Visibility/Camera.h"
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

// The post targets added to a server for one scope and taken away after it.
struct ScopedPostTargets
{
    explicit ScopedPostTargets(RenderServer& rs) : server(rs) { targets.Add(rs); }
    ~ScopedPostTargets() { targets.Remove(server); }
    ScopedPostTargets(const ScopedPostTargets&) = delete;
    ScopedPostTargets& operator=(const ScopedPostTargets&) = delete;

    RenderServer& server;
    PostTargets targets;
};

// A server of ServerMode()'s size with the post-process filters, the world's globals (made from
// the programs of the suite's MakeDemoShaderFolder) and the application's post targets, and a
// world whose camera is m_Camera; the frame is begun.
class PostEffectsServerTest : public RenderTest::ServerTest
{
protected:
    virtual DisplayModeRequest ServerMode() const { return RenderTest::Mode(64, 48); }
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer(ServerMode()));
        m_Server->InitPostProcessFilters();
        ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
        m_Targets.Add(*m_Server);
        m_World = new TerrainWorld();
        ASSERT_TRUE(m_World->Initialize());
        m_Camera.SetProjection(1.2f, 4.0f / 3.0f, 1.0f, 4000.0f);
        m_World->m_CurrentCamera = &m_Camera;
        m_Server->BeginFrame();
    }
    void TearDown() override
    {
        m_Server->EndFrame();
        m_World->m_CurrentCamera = nullptr;
        m_World->Shutdown();
        delete m_World;
        m_Targets.Remove(*m_Server);
        g_TerrainWorldCreator.ReleaseWorldGlobals();
        m_Server->ClearPostProcessFilters();
        ServerTest::TearDown();
    }

    TerrainWorld* m_World = nullptr;
    PostTargets m_Targets;
    Camera m_Camera;
};

} // namespace Vesk::test
