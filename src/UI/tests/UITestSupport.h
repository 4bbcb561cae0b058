// What the UI tests share: a render server on the headless device over a data folder that holds
// the demo shaders, an input server whose state the tests set by hand, and a UI server started
// on them; helpers to read back what the batch wrote and drew.
#pragma once

#include "Core/VScriptSave.h"
#include "Input/InputServer.h"
#include "ImageWriter.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"
#include "RenderSystem/VertexBuffer.h"
#include "ui/UIWriters.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace UITest
{

using namespace Vesk;
using namespace Vesk::ui;
using RenderTest::Calls;
using Gpu::DeviceCall;

// A data folder, a render server at the given size, an input server and a UI server.
class UIFixture : public RenderTest::DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        CopyDemoShaders();
        Write("Textures/white.tga", imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t, uint32_t)
                                                      { return 0xFFFFFFFFu; }));
        Write("Textures/checker.tga", imagewriter::Tga(64, 32, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                        { return ((x / 4 + y / 4) & 1) ? 0xFFFF0000u : 0xFF0000FFu; }));
    }
    void TearDown() override
    {
        delete m_UI;
        m_UI = nullptr;
        delete m_Input;
        m_Input = nullptr;
        DataTest::TearDown();
    }
    // Starts the three servers; false when the render server or the UI pass fails.
    bool Start(uint32_t width = 1024, uint32_t height = 768)
    {
        if (!StartServer(RenderTest::Mode(width, height)))
            return false;
        m_Input = new InputServer();
        m_Input->m_arStatusBuffer = new uint8_t[INPUT_STATUS_BUFFER_SIZE]();
        m_UI = new Server();
        return m_UI->Initialize();
    }
    // The vertices of the device buffer, from vertex first on.
    std::vector<UIVertex> Vertices(int32_t first, int32_t count) const
    {
        std::vector<UIVertex> out(static_cast<size_t>(count));
        const uint8_t* data = m_UI->m_VB->m_pVB->Data();
        std::memcpy(out.data(), data + size_t(first) * sizeof(UIVertex), sizeof(UIVertex) * size_t(count));
        return out;
    }
    // The vertices written since the given pointer (the buffer still locked).
    std::vector<UIVertex> Written(const UIVertex* from) const
    {
        return std::vector<UIVertex>(from, static_cast<const UIVertex*>(m_UI->m_pLocked));
    }
    // What drawing the window writes into the batch, inside a frame of its own.
    std::vector<UIVertex> DrawOf(Window* w)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        m_UI->DrawRect(0, 0, 1, 1, 0); // locks the buffer
        const UIVertex* at = m_UI->m_pLocked;
        w->Draw(m_UI);
        std::vector<UIVertex> v = Written(at);
        m_UI->EndScene(false);
        m_Server->EndFrame();
        return v;
    }
    // Loads "test.vfnt" as font 0: every printable character draws 8 x 10 one pixel right of the
    // pen and advances 9; the space advances spaceAdvance; lines are lineHeight apart.
    bool LoadGridFont(uint32_t lineHeight, int16_t spaceAdvance)
    {
        uiwriters::FontDesc f;
        f.lineHeight = lineHeight;
        f.baseline = 4;
        for (uiwriters::GlyphRecord& g : f.glyphs)
            g = {8, 10, 1, 12, 9, 0, 0, 1, 1};
        if (spaceAdvance != 9)
            f.glyphs[0] = {0, 0, 0, 0, spaceAdvance, 0, 0, 0, 0};
        Write("test.vfnt", uiwriters::FontFile(f));
        return m_UI->LoadFont("test.vfnt", "textures:white.tga");
    }
    // The top-left width x height pixels of a render target.
    static std::vector<uint32_t> TargetPixels(RenderTarget& target, uint32_t width, uint32_t height)
    {
        IDirect3DSurface9* surface = target.GetRenderSurface();
        std::vector<uint32_t> pixels(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * width], surface->Bits() + size_t(y) * uint32_t(surface->Pitch()),
                        size_t(width) * 4);
        return pixels;
    }
    // One frame into a width x height target cleared to the colour, with what draw puts between
    // the UI's BeginScene and EndScene; the top-left cutWidth x cutHeight pixels of it.
    std::vector<uint32_t> DrawFrameInto(uint32_t width, uint32_t height, uint32_t clear,
                                        const std::function<void()>& draw, uint32_t cutWidth, uint32_t cutHeight)
    {
        RenderTarget target;
        if (!target.Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0))
        {
            ADD_FAILURE() << "no render target";
            return {};
        }
        Frame(
            [&]
            {
                m_Server->SetRenderTarget(&target, true);
                Device()->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
                m_UI->BeginScene();
                draw();
                m_UI->EndScene(false);
                m_Server->SetRenderTarget(nullptr, false);
            });
        return TargetPixels(target, cutWidth, cutHeight);
    }
    // A font of 6 x 8 glyphs, 7 apart, lines 10 apart, cut from the 8 x 8 cells of a 128 x 128
    // picture, one cell a character from the space on; the space draws nothing.
    static uiwriters::FontDesc CellFont()
    {
        uiwriters::FontDesc f;
        f.lineHeight = 10;
        f.baseline = 8;
        for (size_t i = 0; i < f.glyphs.size(); ++i)
        {
            const uint32_t c = uint32_t(i) + 32, cx = (c % 16) * 8, cy = (c / 16) * 8;
            f.glyphs[i] = {6, 8, 0, 8, 7, float(cx) / 128.0f, float(cy) / 128.0f, float(cx + 6) / 128.0f,
                           float(cy + 8) / 128.0f};
        }
        f.glyphs[0].width = 0;
        return f;
    }
    void Press(bool left)
    {
        m_Input->m_arStatusBuffer[257] = left ? 1 : 0;
    }
    void MoveMouse(int32_t x, int32_t y)
    {
        m_Input->m_CursorX = x;
        m_Input->m_CursorY = y;
    }

    InputServer* m_Input = nullptr;
    Server* m_UI = nullptr;
};

} // namespace UITest
