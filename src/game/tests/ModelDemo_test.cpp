// The model layer's demo: the demo data's skeletons, animation file and material load and are
// logged; the figure walks, the cube follows its tracks and the material's colour pulses; missing
// data is warned about and draws nothing; a demo frame draws with it.
#include "game/tests/showcase/ModelDemo.h"

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "game/tests/showcase/DemoFrame.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/EffectDemo.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "DemoEffectData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace Vesk::kavrel
{
namespace
{

// The root server is made once for the suite, while each test decides for itself whether the demo
// files are there. A test that wants them adds them, builds its ModelDemo and removes them
// straight away, so nothing stays behind for the test that needs them missing.
class ModelDemoTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Root = new RootServer(); // names resolve through it; it runs the file system library
    }
    static void TearDownTestSuite()
    {
        delete s_Root;
    }
    // The demo data's model files as files of the library's memory.
    static void AddDemoFiles()
    {
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
        {
            // The registered memory is a malloc copy, so it does not depend on how long f.data
            // lives. The assertion below sits in a helper: when it fails it ends this function
            // only, and the calling test goes on.
            void* block = std::malloc(f.data.size());
            std::memcpy(block, f.data.data(), f.data.size());
            ASSERT_EQ(VFS_AddMemoryFile(f.path.c_str(), block, int(f.data.size())), 1) << f.path;
        }
    }
    static void RemoveDemoFiles()
    {
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            VFS_RemoveMemoryFile(f.path.c_str(), 1);
    }
    // Static because the suite's set-up and tear-down run without a test object.
    static RootServer* s_Root;
};

RootServer* ModelDemoTest::s_Root = nullptr;

TEST_F(ModelDemoTest, TheDemoDataLoadsAndAnimates)
{
    AddDemoFiles();
    test::LogLines log;
    // The constructor has to read all it needs, since the files are removed on the next line. The
    // log is opened first to catch the lines written while loading.
    auto models = std::make_unique<ModelDemo>();
    RemoveDemoFiles();
    ASSERT_TRUE(models->HasFigure());
    EXPECT_TRUE(models->HasCubeTracks());
    EXPECT_TRUE(models->HasMaterial());
    EXPECT_TRUE(log.Contains("Skeleton <figure>: 30 bones, 60 curves of its own"));
    EXPECT_TRUE(log.Contains("Skeleton <figure_echo>: 30 bones, 0 curves of its own, animated by <figure>"));
    EXPECT_TRUE(log.Contains("Bone parameters <models\\figure.veskvs>: 15 bones above level 0"));
    EXPECT_TRUE(log.Contains("Animation file <models\\cube.vanm>: rotation of 9 keys, position of 9 keys"));
    EXPECT_TRUE(log.Contains("Material <demo>: effect \"demo\", 5 animation instructions, texture "
                             "<textures\\demo.tga>; bound once the effects are prepared"));
    // Loading only parses the material; its effect stays null until BindMaterial runs.
    EXPECT_EQ(models->GetMaterial()->GetEffect(), nullptr);

    // A step of zero gives the pose at the start as a baseline. The next step of 0.24 is a quarter
    // of the cycle, which makes a whole cycle 0.96.
    models->Update(0.0f);
    const std::vector<Vector3> start = models->BoneOrigins();
    D3DXMATRIX cubeStart{};
    ASSERT_TRUE(models->CubeWorld(cubeStart));
    const uint32_t tintStart = models->TintColor();
    models->Update(0.24f); // a quarter of the walk cycle
    const std::vector<Vector3> later = models->BoneOrigins();
    D3DXMATRIX cubeLater{};
    ASSERT_TRUE(models->CubeWorld(cubeLater));
    // Stops the test before start[7] and start[22] are read from a list that is too short.
    ASSERT_EQ(start.size(), 30u);
    // The figure stands: the head above the feet; the left foot swings forward.
    EXPECT_GT(start[7].y, start[22].y + 1.5f * kDemoScale);
    // The absolute difference accepts a swing either way along z. The threshold is multiplied by
    // kDemoScale, as the height above is, so another demo scale needs no new numbers.
    EXPECT_GT(std::fabs(later[22].z - start[22].z), 0.1f * kDemoScale);
    // A translation is kept in the matrix's last row and would leave this element alone, so a
    // change here shows that the cube turns and does not merely move.
    EXPECT_NE(cubeLater.m[0][0], cubeStart.m[0][0]);
    EXPECT_NE(models->TintColor(), tintStart);
    for (float c : {models->Tint()[0], models->Tint()[1], models->Tint()[2]})
    {
        EXPECT_GE(c, 0.5f);
        EXPECT_LE(c, 1.0f);
    }
}

// One render server serves all the rounds below, while models and effects are made and given back
// in each round. The tear-down at the end runs the other way round: server, window, window class,
// load buffer, root path.
TEST_F(ModelDemoTest, TheMaterialIsBoundOnceTheEffectsArePreparedAndGivenBackBeforeThem)
{
    // The demo's programs and effect data in a folder of the test's own, and a render server.
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "game" / "ModelDemoBinding";
    // Leftovers of an earlier run must go first, because copy_file without options fails when its
    // target exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "data" / "Shaders");
    for (const auto& e : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
        fs::copy_file(e.path(), dir / "data" / "Shaders" / e.path().filename());
    test::WriteDemoEffectData(dir / "data");
    // The same string is handed to VFS_RemoveRootPath at the end, so that this folder does not
    // remain a root for later tests in the process.
    const std::string data = (dir / "data").string() + "/";
    VFS_AddRootPath(data.c_str());
    SetRenderRootPaths(std::string());
    // The load buffer is shared by the whole process. It is set up here, with a size of 4194304,
    // only when nobody has done so, and only then is it disposed of at the end.
    const bool ownBuffer = !LoadBuffer::IsInitialized();
    if (ownBuffer)
        LoadBuffer::Initialize(1u << 22);
    window::RegisterClassEx("ModelDemoBinding", window::DefWindowProc);
    window::HWND hwnd = window::CreateWindow("ModelDemoBinding", "demo", window::WS_CAPTION, 0, 0, 64, 48);
    RenderServer* server = StartRenderServer(hwnd, 64, 48, nullptr);
    ASSERT_NE(server, nullptr);

    // The arena flag does two jobs: it is the argument of PrepareEffects and the expected answer
    // of IsArenaEffect. In the last case nothing is prepared, so there it only says that the
    // default effect is not an arena effect.
    const struct
    {
        const char* what;
        bool prepare, arena;
        const char* alias;
        const char* bound;
    } kCases[] = {
        {"from the arena", true, true, "demo",
         "Material <demo> bound: effect \"demo\" (Shaders\\Demo.vfx, from the shader arena), texture "
         "<textures\\demo.tga>"},
        {"from the shader list", true, false, "demo",
         "Material <demo> bound: effect \"demo\" (Shaders\\Demo.vfx), texture <textures\\demo.tga>"},
        // Without prepared effects the alias is unknown: the server's default effect.
        {"without effects", false, false, "default",
         "Material <demo> bound: effect \"default\" (_defaultShader), texture <textures\\demo.tga>"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Added anew in each round, since the previous one removed the files and gave its material
        // back.
        AddDemoFiles();
        auto models = std::make_unique<ModelDemo>();
        RemoveDemoFiles();
        ASSERT_TRUE(models->HasMaterial());
        if (c.prepare)
        {
            // The returned source is compared with the one asked for, so effects that came from
            // the other source would fail here and not pass unnoticed.
            ASSERT_EQ(PrepareEffects(c.arena), c.arena ? EffectSource::Arena : EffectSource::ShaderList);
        }
        // Opened after loading and preparing, so that the line looked for is the one BindMaterial
        // writes.
        test::LogLines log;
        models->BindMaterial();
        // The failure message checks for an empty list first, because back() on an empty container
        // is undefined.
        EXPECT_TRUE(log.Contains(c.bound)) << (log.lines.empty() ? "" : log.lines.back());
        EXPECT_FALSE(log.Contains("(not loaded)"));
        const Material* material = models->GetMaterial();
        EXPECT_STREQ(material->GetEffectName(), c.alias);
        ASSERT_NE(material->GetEffect(), nullptr);
        EXPECT_EQ(material->GetEffect()->GetKey(), 0u);
        EXPECT_EQ(material->GetEffect()->IsArenaEffect(), c.arena);
        EXPECT_NE(material->GetTexture(0), nullptr);
        // A second bind keeps what is bound.
        const Shader::Effect* effect = material->GetEffect();
        models->BindMaterial();
        EXPECT_EQ(material->GetEffect(), effect);
        // Given back before the effects go (the arena frees its effects whoever holds them).
        models->ReleaseMaterial();
        EXPECT_FALSE(models->HasMaterial());
        // With the material gone the tint is opaque white, the same value as when the material was
        // never loaded.
        EXPECT_EQ(models->TintColor(), 0xFFFFFFFFu);
        // The last round counts on this: effects kept from the round before would leave the alias
        // "demo" known, and the default effect would not be chosen.
        ReleaseEffects();
    }
    StopRenderServer(server);
    window::DestroyWindow(hwnd);
    window::UnregisterClass("ModelDemoBinding");
    if (ownBuffer)
        LoadBuffer::Dispose();
    VFS_RemoveRootPath(data.c_str());
}

TEST_F(ModelDemoTest, MissingDataIsWarnedAboutAndDrawsNothing)
{
    test::LogLines log;
    // No files were added, so each of the three loads fails with its own warning and the object is
    // still constructed.
    ModelDemo models;
    EXPECT_FALSE(models.HasFigure());
    EXPECT_FALSE(models.HasCubeTracks());
    EXPECT_FALSE(models.HasMaterial());
    EXPECT_TRUE(log.Contains("WARNING: The skeleton set <models\\skeletons.veskvs> holds no skeleton <figure>"));
    EXPECT_TRUE(log.Contains("WARNING: Failed to load animation file <models\\cube.vanm>"));
    EXPECT_TRUE(log.Contains("WARNING: No material block in <materials\\demo.veskvs>"));
    models.Update(1.0f);
    D3DXMATRIX world{};
    EXPECT_FALSE(models.CubeWorld(world));
    EXPECT_EQ(models.TintColor(), 0xFFFFFFFFu);
    // Nothing is checked afterwards; the test passes if drawing without a skeleton simply returns.
    models.DrawBones();
}

TEST_F(ModelDemoTest, ADemoFrameDrawsTheFigureAndTheAnimatedCube)
{
    AddDemoFiles();
    auto models = std::make_unique<ModelDemo>();
    RemoveDemoFiles();
    window::RegisterClassEx("ModelDemoTest", window::DefWindowProc);
    window::HWND hwnd = window::CreateWindow("ModelDemoTest", "demo", window::WS_CAPTION, window::CW_USEDEFAULT,
                                             window::CW_USEDEFAULT, 160, 120);
    ASSERT_NE(hwnd, nullptr);
    // Passed to the server by address, so it is declared outside the inner block and outlives
    // StopRenderServer.
    VideoValidator filter;
    RenderServer* server = StartRenderServer(hwnd, 160, 120, &filter);
    ASSERT_NE(server, nullptr);
    {
        // The inner block destroys the demo process before the server it refers to is stopped. The
        // models are handed over as a plain pointer and stay owned by the test, which keeps them
        // until after the demo is gone.
        DemoProcess demo(*server, 0);
        demo.SetModels(models.get());
        demo.Process(0.1f);
        demo.Process(0.1f);
        EXPECT_EQ(demo.Frames(), 2u);
        EXPECT_EQ(window::PresentedFrameCount(hwnd), 2u);
    }
    StopRenderServer(server);
    window::DestroyWindow(hwnd);
    window::UnregisterClass("ModelDemoTest");
}

} // namespace
} // namespace Vesk::kavrel
