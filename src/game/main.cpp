// The game program's entry point. Until the application exists it runs the part of the start-up
// that is built: the global objects, the root server with the file system library, the user
// folder and the log, the data root with its archives, the window and the graphics device, and
// the frame loop drawing a textured cube from the demo data. It says plainly what is not built.
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/d3dx/D3DXImage.h"
#include "Platform/d3dx/D3DXMath.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/os/Os.h"
#include "Platform/window/Window.h"
#include "resvault/resvault.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

namespace
{

using namespace Vesk;

struct CommandLine
{
    bool log = false;
    bool logVfs = false;
    bool windowed = false;
    bool console = false;
    int width = 0;
    int height = 0;
};

bool ParseSize(const char* text, int& w, int& h)
{
    char* end = nullptr;
    long a = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    const char* second = end + 1;
    long b = std::strtol(second, &end, 10);
    if (end == second || *end || a <= 0 || b <= 0 || a > 8192 || b > 8192)
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

CommandLine Parse(int argc, char** argv)
{
    CommandLine c;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        if (!strcasecmp(a, "-log"))
            c.log = true;
        else if (!strcasecmp(a, "-logvfs"))
            c.logVfs = true;
        else if (!strcasecmp(a, "-windowed"))
            c.windowed = true;
        else if (!strcasecmp(a, "-console"))
            c.console = true;
        else if (!strcasecmp(a, "-res"))
        {
            // "-res 1024x768" or "-res 1024 768"
            bool parsed = false;
            if (i + 1 < argc && ParseSize(argv[i + 1], c.width, c.height))
            {
                parsed = true;
                i += 1;
            }
            else if (i + 2 < argc)
            {
                std::string joined = std::string(argv[i + 1]) + "x" + argv[i + 2];
                if (ParseSize(joined.c_str(), c.width, c.height))
                {
                    parsed = true;
                    i += 2;
                }
            }
            if (!parsed)
                std::printf("WARNING: -res needs a size such as 1024x768\n");
        }
        else
            std::printf("WARNING: unknown command-line switch %s\n", a);
    }
    return c;
}

// The demo data folder: beside the build tree of this executable, else where the build wrote it.
std::filesystem::path FindDataFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
    {
        std::filesystem::path candidate = exe.parent_path() / ".." / ".." / "data";
        if (std::filesystem::is_directory(candidate, ec))
            return std::filesystem::weakly_canonical(candidate, ec);
    }
#ifdef VESK_BUILD_DATA_DIR
    if (std::filesystem::is_directory(VESK_BUILD_DATA_DIR, ec))
        return VESK_BUILD_DATA_DIR;
#endif
    return {};
}

// The user folder: the documents folder, then "My Games" and the product folder, made as needed.
std::string PrepareUserFolder()
{
    std::string docs;
    if (!os::GetUserDocumentsFolder(docs, true))
        return {};
    std::filesystem::path folder = std::filesystem::path(docs) / "My Games" / "MoG3_Demo";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return ec ? std::string() : folder.string();
}

std::vector<std::string> g_Archives;
void CollectArchive(const VFS_DirEntry* e)
{
    if (e->attributes & VFS_ATTR_DIRECTORY)
        return;
    const char* dot = std::strrchr(e->name, '.');
    if (dot && !strcasecmp(dot, ".vfsr"))
        g_Archives.push_back(e->fullPath);
}

void AddDataRoot(const std::filesystem::path& data)
{
    VFS_AddRootPath(data.string().c_str());
    VFS_ScanDirectory(data.string().c_str(), CollectArchive, 0);
    for (const std::string& path : g_Archives)
    {
        if (VFS_AddResourceFile(path.c_str(), 0, 0))
            VFS_GetResourceFile(path.c_str())->BuildBinarySearchTable();
        else
            LogWarning("WARNING: the archive %s could not be opened (%s)", path.c_str(),
                       VFS_GetErrorString(VFS_GetErrorCode()));
    }
    for (uint32_t i = 0; i < VFS_GetNumResourceFiles(); ++i)
    {
        IResourceFile* a = VFS_GetResourceFile(static_cast<int>(i));
        LogPrintf("Resource archive %s (\"%s\")", a->GetName(), a->GetDesc() ? a->GetDesc() : "");
    }
}

std::vector<uint8_t> ReadFile(const char* name)
{
    std::vector<uint8_t> bytes;
    if (IFileStream* f = VFS_OpenFile(name, VFS_OPEN_EXISTING))
    {
        bytes.resize(f->GetSize());
        if (bytes.empty() || !f->Read(bytes.data(), static_cast<uint32_t>(bytes.size())))
            bytes.clear();
        VFS_CloseFile(f);
    }
    return bytes;
}

struct CubeVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

// The frame of what is built: a textured cube turning in front of a slowly changing colour.
class DemoProcess final : public ServerProcess
{
public:
    DemoProcess(IDirect3DDevice9* device, window::HWND hwnd, uint32_t width, uint32_t height,
                uint32_t frameLimit)
        : m_Device(device), m_Window(hwnd), m_Width(width), m_Height(height), m_FrameLimit(frameLimit)
    {
        const D3DVERTEXELEMENT9 decl[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
            {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END,
        };
        m_Device->CreateVertexDeclaration(decl, &m_Decl);
        std::vector<CubeVertex> v = Cube();
        m_VertexCount = static_cast<uint32_t>(v.size());
        if (SUCCEEDED(m_Device->CreateVertexBuffer(uint32_t(v.size() * sizeof(CubeVertex)),
                                                   D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &m_Buffer,
                                                   nullptr)))
        {
            void* p = nullptr;
            m_Buffer->Lock(0, 0, &p, 0);
            std::memcpy(p, v.data(), v.size() * sizeof(CubeVertex));
            m_Buffer->Unlock();
        }
        std::vector<uint8_t> tex = ReadFile("textures\\demo.tga");
        if (tex.empty() || FAILED(D3DXCreateTextureFromFileInMemoryEx(
                               m_Device, tex.data(), uint32_t(tex.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                               D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                               0, nullptr, nullptr, &m_Texture)))
            LogWarning("WARNING: Failed to load texture %s", "textures\\demo.tga");
        else
            LogPrintf("Texture textures\\demo.tga loaded");
    }

    ~DemoProcess()
    {
        m_Device->SetStreamSource(0, nullptr, 0, 0);
        m_Device->SetTexture(0, nullptr);
        m_Device->SetVertexDeclaration(nullptr);
        if (m_Texture)
            m_Texture->Release();
        if (m_Buffer)
            m_Buffer->Release();
        if (m_Decl)
            m_Decl->Release();
    }

    uint32_t Frames() const { return m_Frames; }

    void Process(float dt) override
    {
        m_Time += dt;
        HRESULT coop = m_Device->TestCooperativeLevel();
        if (coop == D3DERR_DEVICELOST)
            return;
        if (coop == D3DERR_DEVICENOTRESET)
        {
            // A resized window takes a back buffer of its new size.
            RECT client;
            if (window::GetClientRect(m_Window, &client) && client.right > 0 && client.bottom > 0)
            {
                m_Width = uint32_t(client.right);
                m_Height = uint32_t(client.bottom);
            }
            D3DPRESENT_PARAMETERS pp{};
            pp.BackBufferWidth = m_Width;
            pp.BackBufferHeight = m_Height;
            pp.BackBufferFormat = D3DFMT_X8R8G8B8;
            pp.Windowed = 1;
            pp.EnableAutoDepthStencil = 1;
            pp.AutoDepthStencilFormat = D3DFMT_D24S8;
            pp.hDeviceWindow = m_Window;
            if (FAILED(m_Device->Reset(&pp)))
                return;
            LogPrintf("Device reset to %ux%u", m_Width, m_Height);
        }
        Draw();
        ++m_Frames;
        if (m_FrameLimit && m_Frames >= m_FrameLimit)
            GetRootServer()->Stop();
    }

    void OnFatalExit() override {}
    void OnActivate() override { LogPrintf("Application activated"); }
    void OnDeactivate() override { LogPrintf("Application deactivated"); }

private:
    static std::vector<CubeVertex> Cube()
    {
        const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
        const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                 {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
        const uint32_t tint[6] = {0xFFFFFFFF, 0xFFFFD0D0, 0xFFD0FFD0, 0xFFD0D0FF, 0xFFFFFFD0, 0xFFD0FFFF};
        std::vector<CubeVertex> v;
        for (int f = 0; f < 6; ++f)
        {
            const int order[6] = {0, 1, 2, 0, 2, 3};
            const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
            for (int i : order)
            {
                const float* q = p[faces[f][i]];
                v.push_back({q[0], q[1], q[2], tint[f], uv[i][0], uv[i][1]});
            }
        }
        return v;
    }

    void Draw()
    {
        float t = m_Time;
        uint32_t r = uint32_t(40 + 30 * std::sin(t * 0.7f)),
                 b = uint32_t(70 + 40 * std::sin(t * 0.4f + 1.0f));
        m_Device->BeginScene();
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                        0xFF000000u | (r << 16) | (30u << 8) | b, 1.0f, 0);
        D3DXMATRIX world, view, proj;
        D3DXMatrixRotationYawPitchRoll(&world, t * 0.9f, t * 0.5f, 0.0f);
        D3DXVECTOR3 eye = {0, 0, -4.5f}, at = {0, 0, 0}, up = {0, 1, 0};
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, 0.9f, float(m_Width) / float(m_Height), 0.5f, 50.0f);
        m_Device->SetTransform(D3DTS_WORLD, &world);
        m_Device->SetTransform(D3DTS_VIEW, &view);
        m_Device->SetTransform(D3DTS_PROJECTION, &proj);
        m_Device->SetRenderState(D3DRS_LIGHTING, 0);
        m_Device->SetTexture(0, m_Texture);
        m_Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_Device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        m_Device->SetTextureStageState(0, D3DTSS_COLOROP, m_Texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
        m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        if (m_Buffer && m_Decl)
        {
            m_Device->SetVertexDeclaration(m_Decl);
            m_Device->SetStreamSource(0, m_Buffer, 0, sizeof(CubeVertex));
            m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_VertexCount / 3);
        }
        m_Device->EndScene();
        m_Device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    IDirect3DDevice9* m_Device;
    window::HWND m_Window;
    uint32_t m_Width, m_Height, m_FrameLimit;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
    IDirect3DVertexBuffer9* m_Buffer = nullptr;
    IDirect3DTexture9* m_Texture = nullptr;
    uint32_t m_VertexCount = 0;
    uint32_t m_Frames = 0;
    float m_Time = 0.0f;
};

window::LRESULT WindowProcedure(window::HWND hwnd, uint32_t message, window::WPARAM wParam,
                                window::LPARAM lParam)
{
    switch (message)
    {
    case window::WM_ACTIVATEAPP:
        if (RootServer* root = g_opServerSingleton)
            root->SetActive(wParam != 0);
        return 0;
    case window::WM_CLOSE:
    case window::WM_QUIT:
        if (RootServer* root = g_opServerSingleton)
            root->Stop();
        return 0;
    default:
        return window::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine cmd = Parse(argc, argv);
    RootServer::SetCommandLine(argc, argv);
    GlobalObjectManager::Build();
    LoadBuffer::Initialize(LoadBuffer::kDefaultSize); // the static load buffer of the start-up
    std::printf("Vesk: starting what is built of the game's start-up.\n");

    auto* root = new RootServer();
    VFS_SetResourceFirstSearch(true); // archives are searched before the root paths

    const std::string user = PrepareUserFolder();
    const std::string logPath = user.empty() ? std::string() : user + "/vesk.log";
    const std::string vfsLogPath = user.empty() ? std::string() : user + "/vfs.log";
    root->SetLogFile(logPath.empty() ? nullptr : logPath.c_str(),
                     cmd.logVfs && !vfsLogPath.empty() ? vfsLogPath.c_str() : nullptr);
    if (!logPath.empty())
        std::printf("Log file: %s\n", logPath.c_str());
    LogPrintf("Vesk start-up");

    int status = 0;
    const std::filesystem::path data = FindDataFolder();
    if (data.empty())
    {
        LogWarning("WARNING: the demo data folder was not found (build the project to make it)");
        std::printf("WARNING: the demo data folder was not found (build the project to make it).\n");
        status = 1;
    }
    else
    {
        AddDataRoot(data);
        std::printf("Data root: %s (%u archive(s))\n", data.string().c_str(), VFS_GetNumResourceFiles());
    }

    // The window and the graphics device, at the size asked for (windowed; full screen needs the
    // renderer's mode handling).
    const uint32_t width = cmd.width ? uint32_t(cmd.width) : 800,
                   height = cmd.height ? uint32_t(cmd.height) : 600;
    window::RegisterClassEx("Vesk", WindowProcedure);
    window::HWND hwnd = window::CreateWindow(
        "Vesk", "Vesk demo",
        window::WS_CAPTION | window::WS_SYSMENU | window::WS_MINIMIZEBOX | window::WS_VISIBLE,
        window::CW_USEDEFAULT, window::CW_USEDEFAULT, int32_t(width), int32_t(height));
    Gpu::InstallShaderMachine(); // the programmable stages of the software device
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = nullptr;
    if (!hwnd)
    {
        LogWarning("WARNING: %s", "Can't initialize video window.");
        status = 1;
    }
    else if (d3d)
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                     &device)))
            device = nullptr;
    }

    if (device)
    {
        // Headless (no display, or VESK_HEADLESS=1) the loop runs a fixed number of frames.
        const bool real = window::HasRealWindows();
        DemoProcess process(device, hwnd, width, height, real ? 0 : 120);
        root->SetProcess(&process);
        std::printf(real ? "Running the frame loop; close the window to stop.\n"
                         : "No display: running 120 frames headless.\n");
        root->Run();
        root->SetProcess(nullptr);
        std::printf("Frame loop stopped after %u frames.\n", process.Frames());
        LogPrintf("Frames drawn: %u", process.Frames());
    }
    if (device && device->Release() != 0)
        LogWarning("WARNING: the graphics device was not completly released");
    if (d3d)
        d3d->Release();
    if (hwnd)
        window::DestroyWindow(hwnd);
    window::UnregisterClass("Vesk");

    delete root; // stops the file system library
    std::printf("Not built yet: the renderer's server and effects, models, the world, physics, sound, input, "
                "scripts in the game, the UI, the AI and the game itself; no level loads.\n");
    LogPrintf("Destroy global objects...");
    ResetLogOutputDevice();
    FlushErrorDevice();
    LoadBuffer::Dispose();
    GlobalObjectManager::Destroy();
    return status;
}
