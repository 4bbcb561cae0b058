// Which device draws: the choice from what was asked for and what the driver says it is, the
// device the factory makes put on the OpenGL back-end or left on the rasteriser, and a context
// that cannot be made falling back with one warning.
#include "Platform/gpu/DeviceChoice.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DrawBackend.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/GlChoice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Vesk::Gpu::DeviceKind;
using namespace Vesk::Gpu::Gl;

std::vector<std::string> g_Lines;
void Keep(const char* line)
{
    g_Lines.push_back(line);
}

// Keeps the device's log lines and puts back the factory's defaults afterwards.
class Choice : public testing::Test
{
protected:
    void SetUp() override
    {
        g_Lines.clear();
        Vesk::Gpu::SetLogHook(&Keep);
    }
    void TearDown() override
    {
        Vesk::Gpu::SetLogHook(nullptr);
        Vesk::Gpu::SetBackendInstaller(nullptr);
        Vesk::Gpu::SetWantedDevice(DeviceKind::Automatic, "the default");
    }

    IDirect3DDevice9* MakeDevice()
    {
        m_Device.reset();
        m_D3D.reset(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        IDirect3DDevice9* dev = nullptr;
        EXPECT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), D3D_OK);
        m_Device.reset(dev);
        return dev;
    }

    struct Release
    {
        void operator()(IUnknown* u) const { u->Release(); }
    };
    std::unique_ptr<IDirect3D9, Release> m_D3D;
    std::unique_ptr<IDirect3DDevice9, Release> m_Device; // goes first
};

RendererInfo Named(const char* name)
{
    return DescribeRenderer("Mesa", name, "4.5 (Core Profile) Mesa 22.3.6");
}

TEST_F(Choice, DecidedFromWhatTheDriverSays)
{
    const RendererInfo cpu = Named("llvmpipe (LLVM 15.0.6, 256 bits)");
    const RendererInfo gpu = Named("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)");
    const struct
    {
        DeviceKind wanted;
        const RendererInfo* renderer; // null: no context could be made
        bool gl, warning;
        const char* says;
    } cases[] = {
        {DeviceKind::Automatic, &gpu, true, false, "the OpenGL device draws (by X): renderer \"AMD Radeon"},
        {DeviceKind::Automatic, &cpu, false, false, "the software device draws (by X): renderer \"llvmpipe"},
        {DeviceKind::Automatic, nullptr, false, true, "WARNING: no OpenGL device (no EGL); the software"},
        {DeviceKind::Gl, &cpu, true, false, "the OpenGL device draws (by X): renderer \"llvmpipe"},
        {DeviceKind::Gl, &gpu, true, false, "the OpenGL device draws (by X)"},
        {DeviceKind::Gl, nullptr, false, true, "WARNING: no OpenGL device (no EGL), asked for by by X; the software"},
        {DeviceKind::Software, &gpu, false, false, "Device: the software device draws (by X)"},
        {DeviceKind::Software, nullptr, false, false, "Device: the software device draws (by X)"},
    };
    for (const auto& c : cases)
    {
        const DeviceDecision d = DecideDevice(c.wanted, "by X", c.renderer, "no EGL");
        SCOPED_TRACE(d.line);
        EXPECT_EQ(d.gl, c.gl);
        EXPECT_EQ(d.warning, c.warning);
        EXPECT_NE(d.line.find(c.says), std::string::npos);
        EXPECT_EQ(d.line.find('\n'), std::string::npos);
    }
}

// A real headless context that says it is another renderer: the choice follows what it says.
class Posing final : public Context
{
public:
    Posing(std::unique_ptr<Context> real, const char* renderer) : m_Real(std::move(real))
    {
        m_Renderer = Named(renderer);
    }
    bool MakeCurrent() override { return m_Real->MakeCurrent(); }
    void ReleaseCurrent() override { m_Real->ReleaseCurrent(); }
    bool IsCurrent() const override { return m_Real->IsCurrent(); }

private:
    std::unique_ptr<Context> m_Real;
};

const char* g_Posed = nullptr;
int g_Made = 0;
std::unique_ptr<Context> MakePosing(std::string* error)
{
    ++g_Made;
    auto real = CreateHeadlessContext(Profile::Core33, error);
    if (!real)
        return nullptr;
    return std::make_unique<Posing>(std::move(real), g_Posed);
}

std::unique_ptr<Context> MakeNone(std::string* error)
{
    ++g_Made;
    *error = "the driver makes no OpenGL 3.3 core context";
    return nullptr;
}

TEST_F(Choice, TheDeviceIsPutOnTheBackEndItWasChosenFor)
{
    {
        std::string error;
        if (!CreateHeadlessContext(Profile::Core33, &error))
            GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << error;
    }
    const struct
    {
        DeviceKind wanted;
        const char* renderer;
        bool gl;
        int made;
    } cases[] = {
        {DeviceKind::Automatic, "NVIDIA GeForce GTX 1060/PCIe/SSE2", true, 1},
        {DeviceKind::Automatic, "llvmpipe (LLVM 15.0.6, 256 bits)", false, 1},
        {DeviceKind::Gl, "llvmpipe (LLVM 15.0.6, 256 bits)", true, 1},
        {DeviceKind::Software, "NVIDIA GeForce GTX 1060/PCIe/SSE2", false, 0}, // no context made at all
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(Vesk::Gpu::DeviceKindName(c.wanted)) + " on " + c.renderer);
        g_Made = 0;
        g_Posed = c.renderer;
        IDirect3DDevice9* dev = MakeDevice();
        g_Lines.clear();
        InstallChosenBackend(dev, c.wanted, "the test", &MakePosing);
        EXPECT_EQ(dev->DrawBackend() != nullptr, c.gl);
        EXPECT_EQ(g_Made, c.made);
        ASSERT_EQ(g_Lines.size(), 1u);
        EXPECT_EQ(g_Lines[0].rfind(c.gl ? "Device: the OpenGL device draws (the test)"
                                         : "Device: the software device draws (the test)",
                                   0),
                  0u)
            << g_Lines[0];
        if (c.gl)
        {
            // It draws: a clear and a Present go through the back-end.
            EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
            EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            const std::vector<uint32_t> frame = dev->PresentedFrame();
            ASSERT_EQ(frame.size(), 16u * 16u);
            EXPECT_EQ(frame[0] & 0xFFFFFF, 0x336699u);
            EXPECT_EQ(frame[16 * 16 - 1] & 0xFFFFFF, 0x336699u);
            // Its end says what it drew.
            m_Device.reset();
            ASSERT_EQ(g_Lines.size(), 2u);
            EXPECT_EQ(g_Lines[1], "Device: the OpenGL device drew 0 draw(s) and left 0 to the software device");
        }
    }
}

TEST_F(Choice, AContextThatCannotBeMadeLeavesTheSoftwareDeviceWithOneWarning)
{
    for (DeviceKind wanted : {DeviceKind::Gl, DeviceKind::Automatic})
    {
        g_Lines.clear();
        IDirect3DDevice9* dev = MakeDevice();
        InstallChosenBackend(dev, wanted, "the switch -device gl", &MakeNone);
        EXPECT_EQ(dev->DrawBackend(), nullptr);
        ASSERT_EQ(g_Lines.size(), 1u);
        EXPECT_EQ(g_Lines[0].rfind("WARNING: no OpenGL device (the driver makes no OpenGL 3.3 core context)", 0), 0u)
            << g_Lines[0];
        // The rasteriser draws on.
        EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
}

// The driver is asked once for the process: later automatic devices decide from its answer and
// make no context where it was no GPU (or none at all); a GPU is asked again, since it draws, and
// so is a wanted OpenGL device.
TEST_F(Choice, TheAutomaticChoiceAsksTheDriverOncePerProcess)
{
    {
        std::string error;
        if (!CreateHeadlessContext(Profile::Core33, &error))
            GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << error;
    }
    const char* cpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const char* gpu = "NVIDIA GeForce GTX 1060/PCIe/SSE2";
    const struct
    {
        const char* renderer; // null: no context can be made
        DeviceKind second;    // the wanted device of the devices after the first (automatic)
        int made;             // contexts made for the three devices
        bool gl;              // the later devices draw through OpenGL
        const char* says;     // the later devices' line
    } cases[] = {
        {cpu, DeviceKind::Automatic, 1, false, "Device: the software device draws (the test): renderer \"llvmpipe"},
        {nullptr, DeviceKind::Automatic, 1, false, "WARNING: no OpenGL device (the driver makes no OpenGL 3.3"},
        {gpu, DeviceKind::Automatic, 3, true, "Device: the OpenGL device draws (the test): renderer \"NVIDIA"},
        {cpu, DeviceKind::Gl, 3, true, "Device: the OpenGL device draws (the test): renderer \"llvmpipe"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.renderer ? c.renderer : "no context") + ", then " +
                     Vesk::Gpu::DeviceKindName(c.second));
        DriverAnswer answer;
        g_Made = 0;
        g_Posed = c.renderer;
        const ContextMaker make = c.renderer ? ContextMaker(&MakePosing) : ContextMaker(&MakeNone);
        InstallChosenBackend(MakeDevice(), DeviceKind::Automatic, "the test", make, &answer);
        EXPECT_EQ(g_Made, 1);
        for (int i = 0; i < 2; ++i)
        {
            IDirect3DDevice9* dev = MakeDevice();
            g_Lines.clear();
            InstallChosenBackend(dev, c.second, "the test", make, &answer);
            EXPECT_EQ(dev->DrawBackend() != nullptr, c.gl);
            ASSERT_EQ(g_Lines.size(), 1u);
            EXPECT_EQ(g_Lines[0].rfind(c.says, 0), 0u) << g_Lines[0];
        }
        EXPECT_EQ(g_Made, c.made);
    }
}

// The factory hands every device it makes to the installer the program registered; without one
// a device asked to be OpenGL is the software one, with a warning.
TEST_F(Choice, TheFactoryMakesTheWantedDevice)
{
    Vesk::Gpu::SetWantedDevice(DeviceKind::Gl, "the switch -device gl");
    IDirect3DDevice9* dev = MakeDevice();
    EXPECT_EQ(dev->DrawBackend(), nullptr);
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_NE(g_Lines[0].find("WARNING: this program has no OpenGL device (asked for by the switch -device gl)"),
              std::string::npos)
        << g_Lines[0];

    g_Lines.clear();
    Vesk::Gpu::SetWantedDevice(DeviceKind::Software, "the video setting Device soft");
    MakeDevice();
    EXPECT_TRUE(g_Lines.empty()); // the rasteriser is what a program without another has

    UseChosenDevices();
    g_Lines.clear();
    dev = MakeDevice();
    EXPECT_EQ(dev->DrawBackend(), nullptr);
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_EQ(g_Lines[0], "Device: the software device draws (the video setting Device soft)");

    std::string error;
    if (!CreateHeadlessContext(Profile::Core33, &error))
        GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << error;
    Vesk::Gpu::SetWantedDevice(DeviceKind::Gl, "the switch -device gl");
    g_Lines.clear();
    dev = MakeDevice();
    EXPECT_NE(dev->DrawBackend(), nullptr);
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_EQ(g_Lines[0].rfind("Device: the OpenGL device draws (the switch -device gl): renderer ", 0), 0u)
        << g_Lines[0];
    // The same line says whether the context reports driver resets.
    EXPECT_NE(g_Lines[0].find("; its context "), std::string::npos) << g_Lines[0];
}

TEST(DeviceKinds, NamesReadBack)
{
    for (DeviceKind k : {DeviceKind::Automatic, DeviceKind::Gl, DeviceKind::Software})
    {
        DeviceKind read = DeviceKind::Software;
        EXPECT_TRUE(Vesk::Gpu::ParseDeviceKind(Vesk::Gpu::DeviceKindName(k), &read));
        EXPECT_EQ(read, k);
    }
    DeviceKind read = DeviceKind::Gl;
    EXPECT_TRUE(Vesk::Gpu::ParseDeviceKind("SOFT", &read));
    EXPECT_EQ(read, DeviceKind::Software);
    for (const char* bad : {"", "g", "gl ", "opengl", "software"})
    {
        read = DeviceKind::Gl;
        EXPECT_FALSE(Vesk::Gpu::ParseDeviceKind(bad, &read)) << bad;
        EXPECT_EQ(read, DeviceKind::Gl);
    }
}

} // namespace
