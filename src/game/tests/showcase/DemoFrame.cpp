/*
 * Draws the demo's picture each frame and keeps its clock. Process() is the standalone path, which
 * wraps the picture in input, frame begin and end, overlay and present; DrawScene() is for a
 * caller that does those itself. Both advance the time and end in the same drawing routine, which
 * clears, draws the cube, poses the figure, then draws the wire shapes, the queue and the scene or
 * the glow. Each part changes device state that the next relies on, so their order matters.
 */
#include "game/tests/showcase/DemoFrame.h"

#include "Core/Log.h"
#include "Platform/d3dx/D3DXImage.h"
#include "Platform/d3dx/D3DXMath.h"
#include "game/tests/showcase/DemoInput.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/EffectDemo.h"
#include "RenderSystem/Texture.h"
#include "game/tests/showcase/ModelDemo.h"
#include "game/tests/showcase/QueueDemo.h"
#include "resvault/resvault.h"

#include <cmath>
#include <vector>

namespace Vesk::kavrel
{

DemoProcess::DemoProcess(RenderServer& server, uint32_t frameLimit, DemoInput* input)
    : m_Server(server), m_Device(server.GetDevice()), m_FrameLimit(frameLimit), m_Input(input),
      m_Cube(server), m_Glow(server), m_Figure(server)
{
    m_Texture = server.CreateTexture("textures:demo.tga<mips=full>");
    if (m_Texture != nullptr)
        LogPrintf("Texture %s loaded, %d levels", m_Texture->GetName(),
                  int32_t(m_Texture->GetTexture()->GetLevelCount()));
    LoadDemoShaders(server, m_Shaders);
    // The animation works on the figure's context by address, and is made only when the model
    // loaded. Being declared after the figure, it is also destroyed before it.
    if (m_Figure.Context().GetModel() != nullptr)
        m_Animation = std::make_unique<FigureAnimation>(&m_Figure.Context());
}

DemoProcess::~DemoProcess()
{
    // The server's bindings are cleared first, so that it does not keep the texture or the
    // programs bound when they are released.
    m_Server.SetTexture(0, nullptr);
    m_Server.SetVertexShader(nullptr);
    m_Server.SetPixelShader(nullptr);
    ReleaseDemoShaders(m_Shaders);
    if (m_Texture != nullptr)
        m_Texture->Release();
}

void DemoProcess::SetQueue(QueueDemo* queue)
{
    m_Queue = queue;
    // The queue is given the address of the context posed here, not a copy of it. Passing null
    // detaches the queue.
    if (m_Queue != nullptr && m_Figure.Context().GetModel() != nullptr)
        m_Queue->UseFigure(&m_Figure.Context());
}

void DemoProcess::OnActivate()
{
    LogPrintf("Application activated");
}

void DemoProcess::OnDeactivate()
{
    LogPrintf("Application deactivated");
}

void DemoProcess::Process(float dt)
{
    // Read before drawing, because the cube's turn uses this frame's yaw and pitch.
    if (m_Input)
        m_Input->BeginFrame(dt);
    m_Time += dt;
    m_FrameTime = dt;
    Draw();
    ++m_Frames;
    if (m_Input)
        m_Input->EndFrame();
    // The count is already raised, so a limit of 300 stops the loop after the 300th picture.
    // DrawScene() counts frames but ignores the limit.
    if (m_FrameLimit && m_Frames >= m_FrameLimit)
        GetRootServer()->Stop();
}

void DemoProcess::DrawScene(float dt)
{
    m_Time += dt;
    m_FrameTime = dt;
    DrawContent();
    ++m_Frames;
}

void DemoProcess::Draw()
{
    m_Server.BeginFrame();
    DrawContent();
    if (m_Overlay)
        m_Overlay(m_FrameTime);
    m_Server.EndFrame();
    m_Server.Present(nullptr);
}

void DemoProcess::DrawContent()
{
    float t = m_Time;
    // Red stays within 10 to 70 and blue within 30 to 110, so neither goes negative before the
    // cast or spills out of its byte in the packed colour. At t = 0 they are 40 and 103, which
    // gives 0xFF281E67.
    uint32_t r = uint32_t(40 + 30 * std::sin(t * 0.7f)), b = uint32_t(70 + 40 * std::sin(t * 0.4f + 1.0f));
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | (r << 16) | (30u << 8) | b,
                    1.0f, 0);
    if (m_Backdrop)
        m_Backdrop(m_FrameTime);
    D3DXMATRIX world, view, proj;
    const float yaw = m_Input ? m_Input->Yaw() : 0.0f, pitch = m_Input ? m_Input->Pitch() : 0.0f;
    D3DXMatrixRotationYawPitchRoll(&world, t * 0.9f + yaw, t * 0.5f + pitch, 0.0f);
    D3DXMATRIX animated;
    if (m_Models)
        m_Models->Update(t);
    if (m_Models && m_Models->CubeWorld(animated))
    {
        // The animation file turns and lifts the cube; the input turns it further.
        D3DXMATRIX spin;
        D3DXMatrixRotationYawPitchRoll(&spin, yaw, pitch, 0.0f);
        // Direct3D matrices apply from left to right, so the input turns the cube about its own
        // centre before the animation places it. The other order would swing the lifted cube
        // around the world's origin.
        D3DXMatrixMultiply(&world, &spin, &animated);
    }
    D3DXVECTOR3 eye = {0, 1.5f * kDemoScale, -6.0f * kDemoScale}, at = {0, 0, 0}, up = {0, 1, 0};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.9f, float(m_Server.GetWidth()) / float(m_Server.GetHeight()),
                               0.5f * kDemoScale, 50.0f * kDemoScale);
    m_Server.SetTransform(D3DTS_WORLD, &world);
    m_Server.SetTransform(D3DTS_VIEW, &view);
    m_Server.SetTransform(D3DTS_PROJECTION, &proj);
    m_Server.SetLighting(false);
    m_Server.SetTexture(0, m_Texture != nullptr ? m_Texture->GetTexture() : nullptr);
    // Without a texture the stage passes on the vertex colour alone.
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, m_Texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // One of three ways to draw the cube is chosen here: the effect when ready, else the demo's
    // own programs, else the fixed stages. The effect draws the cube itself, so the plain draw
    // further down is skipped for it.
    const bool throughEffect = m_Effect != nullptr && m_Effect->Ready();
    if (throughEffect)
    {
        // The effect's passes bind their programs, states and texture; the restore pass ends it.
        D3DXMATRIX viewProj;
        D3DXMatrixMultiply(&viewProj, &view, &proj);
        m_Effect->SetTint(m_Models ? m_Models->Tint() : nullptr);
        m_Effect->Draw(m_Cube, world, viewProj);
    }
    else if (m_Shaders.Ready())
    {
        // The cube's own lit, textured programs when they compiled.
        D3DXMATRIX viewProj;
        D3DXMatrixMultiply(&viewProj, &view, &proj);
        m_Server.SetVertexShader(m_Shaders.vertex);
        m_Server.SetPixelShader(m_Shaders.pixel);
        SetDemoShaderConstants(m_Device, m_Shaders, world, viewProj, m_Models ? m_Models->Tint() : nullptr);
    }
    else if (m_Models)
    {
        // The fixed stages take the material's colour in a second stage.
        m_Device->SetRenderState(D3DRS_TEXTUREFACTOR, m_Models->TintColor());
        m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_Device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        m_Device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    }
    if (!throughEffect)
        m_Cube.Draw();
    // The same case as the fixed branch above. Stage 1 is switched off again, or the material's
    // colour would tint the wire shapes too.
    if (m_Models && !m_Shaders.Ready() && !throughEffect)
        m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // The wire shapes below use the fixed stages, which work only with no programs bound.
    m_Server.SetVertexShader(nullptr);
    m_Server.SetPixelShader(nullptr);
    // Has to come before the queue draws, or the figure would be shown in the previous frame's
    // pose.
    PoseFigure();
    // The wire shapes take their vertex colours.
    m_Server.SetTexture(0, nullptr);
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_Server.SetTransform(D3DTS_WORLD, nullptr);
    DrawDemoShapes(t);
    if (m_Models)
        m_Models->DrawBones();
    // The queue gets the view, projection and eye of the cube, so its models share the same
    // camera.
    if (m_Queue)
        m_Queue->Draw(t, view, proj, eye);
    // The scene's worlds add their own glow, from what their surfaces mark in the frame's alpha;
    // the demo's glow over the whole picture is for the frame without them.
    if (m_Scene)
        m_Scene(m_FrameTime);
    else
        m_Glow.Apply(0.6f);
}

void DemoProcess::PoseFigure()
{
    // The figure beside the cube: posed by its own curves and the animator's blend over them;
    // the queue draws it through the main render manager.
    if (m_Figure.Context().GetModel() == nullptr)
        return;
    // The curves are set from the total time and come first; the animator then advances by the
    // frame's time alone and blends over them.
    m_Figure.Update(m_Time);
    if (m_Animation)
        m_Animation->Step(m_FrameTime);
}

} // namespace Vesk::kavrel
