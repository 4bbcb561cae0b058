// The demo figure as a model: the data's figure model file bound to an instance, posed every
// frame from its skeleton's curves. The demo frame hands the posed instance to the render
// manager's queue, which draws it; Draw draws it straight through the render server with the
// default vertex program, its skinned body blended from the bone palette of each group, for a
// check of the skinning on its own. The crate model is batched at start-up and its copies logged
// (the world renderer draws batches).
#pragma once

#include "MeshSystem/VmfModelContext.h"
#include "Platform/d3dx/D3DXMath.h"

#include <cstdint>

namespace Vesk
{
class BatchedVmf;
class RenderServer;
class VertexShader;
} // namespace Vesk

namespace Vesk::kavrel
{

class FigureDemo
{
public:
    // Loads the models (the root server and the render server must exist); what is missing is
    // warned about and left out.
    explicit FigureDemo(RenderServer& server);
    ~FigureDemo();
    FigureDemo(const FigureDemo&) = delete;
    FigureDemo& operator=(const FigureDemo&) = delete;

    bool Ready() const { return m_Context.GetModel() != nullptr && m_Skinned != nullptr && m_Static != nullptr; }
    int32_t BatchedCopies() const;

    // Poses the figure at the time in seconds.
    void Update(float seconds);
    // Draws every shown mesh group; the caller set the textures and the pixel stages.
    void Draw(const D3DXMATRIX& viewProj, const float* tint);
    const VmfModelContext& Context() const { return m_Context; }
    VmfModelContext& Context() { return m_Context; }

private:
    void DrawMesh(int32_t index, const D3DXMATRIX& viewProj, const float* tint);

    RenderServer& m_Server;
    VmfModelContext m_Context;
    Matrix4 m_Place;
    float m_Length = 0.0f;
    VertexShader* m_Skinned = nullptr;
    VertexShader* m_Static = nullptr;
    BatchedVmf* m_Crates = nullptr;
    float* m_Palette = nullptr;
};

} // namespace Vesk::kavrel
