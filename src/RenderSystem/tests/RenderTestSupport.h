// What the renderer's tests share: a render server on the headless software device in a
// headless window, a log capture, and small restorable resources that record their calls.
#pragma once

#include "Core/LoadBuffer.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/RestorableResource.h"
#include "UI/ConVar.h"
#include "resvault/resvault.h"
#include "support/FatalTrap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace RenderTest
{

using namespace Vesk;
using Gpu::DeviceCall;

// Collects the log lines written while it lives.
class LogLines : public OutputDevice
{
public:
    LogLines() { SetLogOutputDevice(this); }
    ~LogLines() override { ResetLogOutputDevice(); }
    void Write(const char* text) override { lines.emplace_back(text); }
    bool Has(const std::string& part) const { return Count(part) > 0; }
    int Count(const std::string& part) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }
    std::vector<std::string> lines;
};

// A restorable resource that records its calls (and the order of restores, by name).
class FakeResource : public RestorableResource
{
public:
    FakeResource(const char* name, uint32_t priority, std::vector<std::string>* order = nullptr)
        : m_Name(name), m_Priority(priority), m_Order(order)
    {
    }
    uint32_t ReleaseDeviceObjects() override
    {
        ++releases;
        return 1;
    }
    bool RestoreDeviceObjects(IDirect3DDevice9*) override
    {
        ++restores;
        if (m_Order != nullptr)
            m_Order->push_back(m_Name);
        if (failRestores > 0)
        {
            --failRestores;
            return false;
        }
        return true;
    }
    uint32_t Priority() override { return m_Priority; }
    uint32_t GetTypeTag() override { return MakeTypeTag('F', 'A', 'K', 'E'); }

    int releases = 0;
    int restores = 0;
    int failRestores = 0;

private:
    std::string m_Name;
    uint32_t m_Priority;
    std::vector<std::string>* m_Order;
};

// A render target that makes its surfaces on the device itself.
class FakeTarget : public RenderTarget
{
public:
    FakeTarget(uint32_t width, uint32_t height, bool depth, uint32_t id,
               std::vector<std::string>* order = nullptr)
        : m_Depth(depth), m_Order(order)
    {
        m_rtWidth = width;
        m_rtHeight = height;
        m_Id = id;
        RestoreDeviceObjects(g_pRenderSg->GetDevice());
    }
    ~FakeTarget() override { ReleaseDeviceObjects(); }
    uint32_t ReleaseDeviceObjects() override
    {
        if (m_pRenderSurface != nullptr)
            m_pRenderSurface->Release();
        if (m_pDepthSurface != nullptr)
            m_pDepthSurface->Release();
        m_pRenderSurface = m_pDepthSurface = nullptr;
        return 1;
    }
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override
    {
        if (m_Order != nullptr)
            m_Order->push_back("target");
        device->CreateRenderTarget(m_rtWidth, m_rtHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                   &m_pRenderSurface, nullptr);
        if (m_Depth)
            device->CreateDepthStencilSurface(m_rtWidth, m_rtHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 1,
                                              &m_pDepthSurface, nullptr);
        return m_pRenderSurface != nullptr;
    }

private:
    bool m_Depth;
    std::vector<std::string>* m_Order;
};

inline DisplayModeRequest Mode(uint32_t width, uint32_t height, uint32_t refresh = 0, uint32_t bpp = 32)
{
    return {width, height, D3DFMT_X8R8G8B8, bpp, D3DFMT_D24S8, refresh};
}

inline uint32_t Calls(DeviceCall call)
{
    return Gpu::GetDeviceCallCount(call);
}

// A render server with a window; each test starts it as it needs.
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window::RegisterClassEx("RenderTest", window::DefWindowProc);
        m_Window = window::CreateWindow("RenderTest", "render test", window::WS_CAPTION,
                                        window::CW_USEDEFAULT, window::CW_USEDEFAULT, 64, 48);
        ASSERT_NE(m_Window, nullptr);
    }
    void TearDown() override
    {
        StopServer();
        window::DestroyWindow(m_Window);
        Gpu::ClearScriptedAdapters();
        Gpu::ClearDeviceCallFailures();
    }

    // Initialises a server and sets a display mode (windowed unless the flags say otherwise).
    bool StartServer(const DisplayModeRequest& mode = Mode(64, 48),
                     uint32_t flags = RenderServer::VF_WINDOWED, VideoFilter* filter = nullptr,
                     uint32_t behaviour = 0)
    {
        m_Server = new RenderServer(m_Window);
        if (!m_Server->Initialize(filter, -1))
            return false;
        return m_Server->SetDisplayMode(&mode, m_Window, behaviour, flags);
    }
    void StopServer()
    {
        if (m_Server != nullptr)
            m_Server->Release();
        m_Server = nullptr;
    }
    IDirect3DDevice9* Device() const { return m_Server->GetDevice(); }
    // One frame: begin, draw, end, present.
    template <class Draw> void Frame(Draw draw, uint32_t clear = 0xFF202020u)
    {
        m_Server->BeginFrame();
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        draw();
        m_Server->EndFrame();
        m_Server->Present(nullptr);
    }

    window::HWND m_Window = nullptr;
    RenderServer* m_Server = nullptr;
};

// A file's bytes with one little-endian word replaced, and a broken file of a table of cases.
inline std::string WithWord(std::string bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
}
struct BrokenFile
{
    const char* what;
    std::string bytes;
};

// Writes a seed of a fuzz target (into the seed folder of the build).
inline void WriteFuzzSeed(const char* target, const std::string& name, const std::string& bytes)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A render server over a data folder of its own on disk: a root server (and so the file system
// library) with the folder as its data root, the root paths "vs" and "ps" (its "Shaders" folder),
// "textures" ("Textures") and "shadercache" ("user/", beside it), and the load buffer. The shader
// console variables start at their defaults.
class DataTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir =
            std::string(VESK_TEST_TMP_DIR) + "/render_data/" + info->test_suite_name() + "." + info->name();
        std::error_code ec;
        std::filesystem::remove_all(m_Dir, ec);
        std::filesystem::create_directories(m_Dir + "/Shaders");
        std::filesystem::create_directories(m_Dir + "/Textures");
        m_Root = new RootServer();
        VFS_AddRootPath((m_Dir + "/").c_str());
        m_Root->SetRootPath("vs", "Shaders\\");
        m_Root->SetRootPath("ps", "Shaders\\");
        m_Root->SetRootPath("textures", "Textures\\");
        m_Root->SetRootPath("shadercache", (m_Dir + "/user/").c_str());
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(1u << 22);
            m_OwnLoadBuffer = true;
        }
        SetVar("r_shadercache", false);
        SetVar("r_shaderusecache", false);
        SetVar("r_use_ps2a", true);
        SetVar("r_use3dc", false);
    }
    void TearDown() override
    {
        ServerTest::TearDown();
        delete m_Root;
        m_Root = nullptr;
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    static void SetVar(const char* name, bool value)
    {
        ConVar* v = ConVar::Find(name);
        ASSERT_NE(v, nullptr) << name;
        v->SetBool(value);
    }
    static bool GetVar(const char* name) { return ConVar::Find(name)->GetBool(); }

    // Writes a file below the data folder ('/' separated).
    void Write(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(m_Dir) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream f(std::filesystem::path(m_Dir) / relative, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    bool Exists(const std::string& relative) const
    {
        return std::filesystem::exists(std::filesystem::path(m_Dir) / relative);
    }
    // The demo's shader files, copied into the data's "Shaders" folder.
    void CopyDemoShaders()
    {
        const std::filesystem::path from =
            std::filesystem::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders";
        for (const auto& e : std::filesystem::directory_iterator(from))
            std::filesystem::copy_file(e.path(),
                                       std::filesystem::path(m_Dir) / "Shaders" / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    std::string m_Dir;
    RootServer* m_Root = nullptr;
    bool m_OwnLoadBuffer = false;
};

} // namespace RenderTest
