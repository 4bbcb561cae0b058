// What the landscape's drawing tests share: a render server on the headless device over a data
// folder that holds the demo ground's and sky's files (effect, programs, textures, blocks).
#pragma once

#include "RenderSystem/tests/RenderTestSupport.h"

#include "RenderSystem/ShaderEffect.h"
#include "Visibility/Camera.h"
#include "landscape/LandscapeDemo.h"

#include <string>

namespace LandTest
{

using namespace Vesk;

class LandData : public RenderTest::DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        ASSERT_TRUE(StartServer(RenderTest::Mode(128, 96)));
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
            Write(DiskPath(f.path), std::string(f.bytes.begin(), f.bytes.end()));
    }
    void TearDown() override
    {
        Shader::ClearAll();
        DataTest::TearDown();
    }
    // The data's path on disk ('/' separated, the textures root in its folder).
    static std::string DiskPath(std::string path)
    {
        for (char& c : path)
            if (c == '\\')
                c = '/';
        if (path.rfind("textures/", 0) == 0)
            path.replace(0, 8, "Textures");
        return path;
    }
    // A camera at `from` looking at `at`.
    static Camera Looking(const Vector3& from, const Vector3& at, float aspect = 0.75f)
    {
        Camera c;
        c.SetProjection(0.9f, aspect, 1.0f, 20000.0f);
        c.SetFreeAxes(false);
        c.SetPosition(from);
        c.SetTarget(at);
        c.Update();
        return c;
    }
    // The pixels of a render target's surface.
    static std::vector<uint32_t> Pixels(IDirect3DSurface9* s, uint32_t w, uint32_t h)
    {
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&pixels[size_t(y) * w], s->Bits() + size_t(y) * uint32_t(s->Pitch()), size_t(w) * 4);
        return pixels;
    }
};

} // namespace LandTest
