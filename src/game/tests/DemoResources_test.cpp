// The render server's resources in the game: the shader cache trusted only for the adapter that
// made it, the textures of the data's list, and a frame with its glow whose programs come from
// the cache on the second start.
#include "game/tests/showcase/DemoFrame.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/tests/showcase/RenderDemo.h"

#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "UI/ConVar.h"
#include "databuilder/ImageWriter.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Vesk;
using namespace Vesk::kavrel;

namespace
{

// A data folder and a user folder of the test's own, with a root server over them.
class ResourcesTest : public ::testing::Test
{
protected:
    // The folder is named after the running test, so tests of this fixture never share files, and
    // each test sees only what it wrote itself.
    void SetUp() override
    {
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "game" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A Cache folder left by an earlier run would hold an identity file, and the first start
        // in the shader cache test would no longer be a first one.
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "data");
        fs::create_directories(m_Dir / "user");
        m_Root = new RootServer();
        VFS_AddRootPath((m_Dir / "data").string().append("/").c_str());
        LoadBuffer::Initialize(1u << 22);
        SetRenderRootPaths((m_Dir / "user").string());
    }
    void TearDown() override
    {
        delete m_Root;
        LoadBuffer::Dispose();
        // The variables belong to the process, not to the fixture. Switching them off here keeps
        // one test's settings from reaching the next.
        for (const char* v : {"r_shadercache", "r_shaderusecache", "r_use3dc"})
            ConVar::Find(v)->SetBool(false);
    }
    // The path is relative to the test's folder, so it begins with "data/" or "user/". Binary mode
    // keeps the bytes exact, and the temporary stream closes within the statement, so the file is
    // complete on return.
    void Write(const std::string& relative, const std::string& bytes)
    {
        fs::create_directories((m_Dir / relative).parent_path());
        std::ofstream(m_Dir / relative, std::ios::binary) << bytes;
    }
    static bool Var(const char* name) { return ConVar::Find(name)->GetBool(); }

    fs::path m_Dir;
    RootServer* m_Root = nullptr;
};

// A file that can't be opened gives an empty string, so callers check the size before they index
// into the bytes.
std::string FileText(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

TEST_F(ResourcesTest, TheShaderCacheIsTrustedOnlyForTheAdapterThatMadeIt)
{
    // SetUp names neither variable, so their values here come from defaults or from the calls it
    // makes.
    EXPECT_TRUE(Var("r_shadercache"));
    EXPECT_TRUE(Var("r_shaderusecache"));
    D3DADAPTER_IDENTIFIER9 id{};
    id.DriverVersionHighPart = 0x00060001;
    id.DriverVersionLowPart = 7;
    // The sixteen bytes run 0, 11, 22 up to 165, all different, so a shifted or shortened copy in
    // the file would show.
    for (int i = 0; i < 16; ++i)
        id.DeviceIdentifier[i] = uint8_t(i * 11);
    // A first start: no identity file yet.
    EXPECT_FALSE(CheckShaderCacheDevice(id));
    // The failed check switches off the reading of cached programs and also writes the identity
    // file, which is what lets a later start match.
    EXPECT_FALSE(Var("r_shaderusecache"));
    const fs::path file = m_Dir / "user" / "Cache" / "device.id";
    const std::string written = FileText(file);
    // The size is 4 + 4 + 16 bytes: the two driver version parts, then the device identifier. It
    // is asserted because the lines below index into the string.
    ASSERT_EQ(written.size(), 24u);
    // The high part 0x00060001 is stored low byte first as 01 00 06 00, hence 0x01 at offset 0 and
    // 0x06 at offset 2. The low part starts at offset 4, and the identifier's last byte is at 23.
    EXPECT_EQ(uint8_t(written[0]), 0x01);
    EXPECT_EQ(uint8_t(written[2]), 0x06);
    EXPECT_EQ(uint8_t(written[4]), 7);
    EXPECT_EQ(uint8_t(written[23]), 15 * 11);
    // The next start with the same driver leaves the setting as configured.
    ConVar::Find("r_shaderusecache")->SetBool(true);
    EXPECT_TRUE(CheckShaderCacheDevice(id));
    EXPECT_TRUE(Var("r_shaderusecache"));
    // A driver update disables the cache once.
    id.DriverVersionLowPart = 8;
    EXPECT_FALSE(CheckShaderCacheDevice(id));
    EXPECT_FALSE(Var("r_shaderusecache"));
    // The failed check has replaced the stored identity with the new one, which is why the same id
    // passes two lines further on.
    EXPECT_EQ(uint8_t(FileText(file)[4]), 8);
    ConVar::Find("r_shaderusecache")->SetBool(true);
    EXPECT_TRUE(CheckShaderCacheDevice(id));
    // A file of another size is another identity.
    Write("user/Cache/device.id", written + "x");
    EXPECT_FALSE(CheckShaderCacheDevice(id));
    // Without a root path for the cache there is no identity to compare with, and the check must
    // answer false rather than trust the cache.
    m_Root->SetRootPath("shadercache", nullptr);
    EXPECT_FALSE(CheckShaderCacheDevice(id));
}

TEST_F(ResourcesTest, TheListedTexturesLoadThroughTheCache)
{
    // Bit 1 of x ^ y changes every two pixels, which gives squares of 2 x 2: (0,0) is dark, (2,0)
    // is white and (2,2) is dark again.
    auto checker = [](uint32_t, uint32_t, uint32_t x, uint32_t y)
    { return ((x ^ y) & 2) ? 0xFFFFFFFFu : 0xFF204060u; };
    Write("data/textures/a.tga", imagewriter::Tga(8, 8, checker));
    Write("data/textures/b0.tga", imagewriter::Tga(4, 4, checker));
    Write("data/textures/b1.tga", imagewriter::Tga(4, 4, checker));
    // The list mixes both line endings and has a blank line. The "b%d" entry covers b0.tga and
    // b1.tga as one texture, and none.tga is never written, so three entries give a count of 2.
    Write("data/textures/list.txt",
          "textures:a.tga<mips=full>\r\n\ntextures:b%d.tga<frames=2>\ntextures:none.tga\n");
    window::RegisterClassEx("ResourcesTest", window::DefWindowProc);
    window::HWND hwnd = window::CreateWindow("ResourcesTest", "demo", window::WS_CAPTION, 0, 0, 64, 48);
    RenderServer* server = StartRenderServer(hwnd, 64, 48, nullptr);
    ASSERT_NE(server, nullptr);
    {
        test::LogLines log;
        EXPECT_EQ(LoadListedTextures(*server), 2);
        EXPECT_TRUE(log.Contains("Texture textures:a.tga<mips=full>: kind 1, 8 x 8, format 21, 4 levels"));
        EXPECT_TRUE(log.Contains("Texture textures:b%d.tga<frames=2>: kind 6, 4 x 4"));
        EXPECT_TRUE(log.Contains("WARNING: Texture textures:none.tga did not load"));
    }
    // They were given back.
    EXPECT_EQ(server->FindTexture("textures\\a.tga"), nullptr);
    // Starting from 0 makes the check fail if the call leaves the variable untouched.
    uint32_t levels = 0;
    server->GetTextureOption(RenderServer::TO_MIP_LEVELS, &levels);
    EXPECT_EQ(levels, 4u);
    StopRenderServer(server);
    window::DestroyWindow(hwnd);
}

TEST_F(ResourcesTest, TheFrameAddsItsGlowAndASecondStartTakesThePrograms)
{
    fs::create_directories(m_Dir / "data" / "Shaders");
    for (const auto& e : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
        fs::copy_file(e.path(), m_Dir / "data" / "Shaders" / e.path().filename(),
                      fs::copy_options::overwrite_existing);
    window::RegisterClassEx("ResourcesTest", window::DefWindowProc);
    window::HWND hwnd = window::CreateWindow("ResourcesTest", "demo", window::WS_CAPTION, 0, 0, 160, 120);
    // Both starts share the user folder, so the second finds what the first one cached.
    for (int start = 0; start < 2; ++start)
    {
        // Each start has its own log, so a message of the first can't satisfy a check of the
        // second.
        test::LogLines log;
        SetRenderRootPaths((m_Dir / "user").string());
        VideoValidator filter;
        RenderServer* server = StartRenderServer(hwnd, 160, 120, &filter, true);
        ASSERT_NE(server, nullptr);
        {
            // The demo refers to the server, so this inner scope destroys it before the server is
            // stopped.
            DemoProcess demo(*server, 0);
            // The device's call counter keeps running, so the checks compare against a value read
            // just before the frame.
            const uint32_t draws = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
            demo.Process(0.1f);
            // The cube, then the glow: downsampling, two Gaussian passes and the composite.
            EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), draws + 5);
            // A frame with a scene (the worlds, which add their own glow) gets no glow of the demo's.
            bool drawn = false;
            demo.SetScene([&drawn](float) { drawn = true; });
            const uint32_t before = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
            demo.Process(0.1f);
            EXPECT_TRUE(drawn);
            // The scene's callback only sets a flag and draws nothing, so the one call counted is
            // the cube's.
            EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), before + 1)
                << "the cube alone";
        }
        // A quarter of the 160 x 120 window each way.
        EXPECT_TRUE(log.Contains("Glow: the scene blurred at 40 x 30")) << start;
        EXPECT_TRUE(log.Contains(start == 0
                                     ? "Shaders vs:Cube.vsh and ps:Cube.psh compiled"
                                     : "Shaders vs:Cube.vsh and ps:Cube.psh taken from the shader cache"))
            << start;
        StopRenderServer(server);
        // Stopping also clears the caller's pointer.
        EXPECT_EQ(server, nullptr);
    }
    EXPECT_FALSE(fs::exists(m_Dir / "user" / "Cache" / "Glow.vsa.#0_0_0_1")); // assembled: never cached
    EXPECT_TRUE(fs::exists(m_Dir / "user" / "Cache" / "Cube.vsh.#0_0_0_1"));
    window::DestroyWindow(hwnd);
}
