// The demo figure and two crates drawn through the render server's main render manager each
// frame (the figure the one the demo frame poses, when it gives one, else a copy of its own): cleared, given the camera, fog, ambient colour and one light, the three instances
// added, the opaque pipelines sorted by state (mode 10) and the blended one back to front
// (mode 2), and drawn.
#pragma once

#include "Platform/d3dx/D3DXMath.h"
#include "RenderSystem/RenderManager.h"

#include <cstdint>
#include <memory>

namespace Vesk
{
class VmfModelContext;
}

namespace Vesk::kavrel
{

class QueueDemo
{
public:
    // Reads the figure's and the crate's model files from the data root; what is missing is
    // warned about and left out.
    QueueDemo();
    ~QueueDemo();
    QueueDemo(const QueueDemo&) = delete;
    QueueDemo& operator=(const QueueDemo&) = delete;

    int32_t NumModels() const;
    // Queues this figure, posed and placed by its owner each frame, in place of the own copy.
    void UseFigure(VmfModelContext* posed);
    // Poses and queues the models at the time in seconds and draws the main manager's pipelines.
    void Draw(float seconds, const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& eye);
    // The groups queued in the last frame, over all pipelines.
    int32_t LastGroups() const { return m_LastGroups; }

private:
    std::unique_ptr<VmfModelContext> m_Figure;
    VmfModelContext* m_Posed = nullptr;
    // Two instances of the crate: each queued instance keeps its own world matrices.
    std::unique_ptr<VmfModelContext> m_Crates[2];
    Matrix4 m_View;
    Matrix4 m_Projection;
    Vector3 m_Eye{0.0f, 0.0f, 0.0f};
    Light m_Light;
    ShaderVector m_LightColor{{1.0f, 0.95f, 0.85f, 1.0f}};
    ShaderVector m_Attenuation{{1.0f, 0.0f, 0.0f, 0.0f}};
    LightList m_Lights;
    int32_t m_LastGroups = 0;
    uint32_t m_Frames = 0;
};

} // namespace Vesk::kavrel
