// The demo frame: the demo's scenes the frame loop draws; a loaded level's world is drawn after them.
#pragma once

#include "Core/RootServer.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/window/Window.h"
#include "game/tests/showcase/DemoGlow.h"
#include "game/tests/showcase/DemoShaders.h"
#include "game/tests/showcase/FigureAnimation.h"
#include "game/tests/showcase/FigureDemo.h"
#include "game/tests/showcase/RenderDemo.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Vesk
{
class Texture;
}

namespace Vesk::kavrel
{

class DemoInput;
class EffectCube;
class ModelDemo;
class QueueDemo;

// The frame of what is built: a textured cube turning in front of a slowly changing colour,
// drawn by the render server with wire shapes around it and a blurred glow of the picture added
// over it. The cube's texture and programs come through the server's caches. A lost device (a minimised
// window) is the server's to reset. With a frame limit the loop stops after that many frames (0: until the
// window closes). With the game's input, the frame reads it first and ends it last, and the keys,
// the mouse and the pad turn the cube.
class DemoProcess final : public ServerProcess
{
public:
    DemoProcess(RenderServer& server, uint32_t frameLimit, DemoInput* input = nullptr);
    ~DemoProcess();

    uint32_t Frames() const { return m_Frames; }
    // The model layer's demo: with it the cube follows its animation file and the material's
    // colour, and the figure's bones are drawn.
    void SetModels(ModelDemo* models) { m_Models = models; }
    // The cube's effect: when it is ready the cube is drawn through its passes (the material's
    // colour tinting the effect's light) instead of the programs of its own.
    void SetEffect(EffectCube* effect) { m_Effect = effect; }
    // Drawn over each frame's picture before the frame ends, with the frame's time (the UI).
    void SetOverlay(std::function<void(float dt)> overlay) { m_Overlay = std::move(overlay); }
    // Drawn into each frame's scene after the queue's models, before the overlay, with the
    // frame's time (the worlds, which add their own glow: the demo's glow is for frames without a
    // scene).
    void SetScene(std::function<void(float dt)> scene) { m_Scene = std::move(scene); }
    // Drawn first in each frame, right after the clear, with the frame's time (the ground and sky).
    void SetBackdrop(std::function<void(float dt)> backdrop) { m_Backdrop = std::move(backdrop); }
    // Told of each footstep of the figure's walk (true for the left foot).
    void SetFootsteps(std::function<void(bool left)> footstep)
    {
        if (m_Animation)
            m_Animation->SetFootstepListener(std::move(footstep));
    }
    // The models drawn through the main render manager after the cube, the frame's posed figure
    // among them.
    void SetQueue(QueueDemo* queue);

    void Process(float dt) override;
    // Inside the application's frame: the picture without the overlay, the frame's begin and end
    // and the input (the application does those).
    void DrawScene(float dt);
    void OnFatalExit() override {}
    void OnActivate() override;
    void OnDeactivate() override;

private:
    void Draw();
    void DrawContent();
    void PoseFigure();

    RenderServer& m_Server;
    IDirect3DDevice9* m_Device;
    uint32_t m_FrameLimit;
    DemoInput* m_Input;
    ModelDemo* m_Models = nullptr;
    EffectCube* m_Effect = nullptr;
    QueueDemo* m_Queue = nullptr;
    DemoCube m_Cube;
    DemoGlow m_Glow; // after the cube, whose buffers bring the server's full-screen quad
    FigureDemo m_Figure; // posed here, drawn beside the cube by the queue
    std::unique_ptr<FigureAnimation> m_Animation; // the figure's walk and wave, when its model loads
    DemoShaders m_Shaders;
    Texture* m_Texture = nullptr;
    uint32_t m_Frames = 0;
    float m_Time = 0.0f;
    float m_FrameTime = 0.0f;
    std::function<void(float dt)> m_Overlay;
    std::function<void(float dt)> m_Scene;
    std::function<void(float dt)> m_Backdrop;
};

} // namespace Vesk::kavrel
