/*
 * Loads the figure model, builds a static and a skinned variant of one vertex program, and batches
 * the crate model. Update turns seconds into a looping frame number, poses the instance and places
 * it in the world. Draw walks the enabled meshes and DrawMesh uploads matrices, colour and bone
 * palette for each before rendering its groups, so Update has to run first for the pose to match
 * the time. A missing model or program leaves the object usable but not Ready, and Draw then
 * returns at once.
 */
#include "game/tests/showcase/FigureDemo.h"

#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "MeshSystem/BatchedVmf.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders.h"
#include "game/DemoScale.h"

#include <cmath>
#include <cstdio>

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kFigureModel = "models\\figure.vmf";
constexpr const char* kCrateModel = "models\\crate.vmf";
constexpr const char* kVertexProgram = "vs:Default.vsh";
constexpr int32_t kCrateCopies = 64;
constexpr float kAnimationFps = 25.0f;

// A row-vector matrix as the program's float4x3 (three column registers) or float4x4.
void SetMatrix(IDirect3DDevice9* device, uint16_t reg, const D3DXMATRIX& m, uint32_t rows)
{
    if (reg == VertexShader::kUnusedRegister)
        return;
    // Each register holds one column of the row-vector matrix, so the program can transform with
    // one dot product per register. The translation x in m[3][0] moves to t.m[0][3], the w of the
    // first register. With three rows the last column is left out, which for an affine matrix is
    // just 0, 0, 0, 1.
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    device->SetVertexShaderConstantF(reg, &t.m[0][0], rows);
}

D3DXMATRIX ToD3D(const Matrix4& m)
{
    D3DXMATRIX out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = m.m[i][j];
    return out;
}

// The last key of the skeletons' curves: the length of the figure's cycle.
float CycleLength(const VmfModelContext& context)
{
    // The longest position or rotation curve of any bone wins: curves ending at 20 and 30 give 30.
    // Null skeletons and null curves are passed over, and with no curves the result stays 0, which
    // Update handles.
    float length = 0.0f;
    for (int32_t c = 0; c < context.GetNumSkelContexts(); ++c)
    {
        const Skeleton* skeleton = context.GetSkelRecord(c).Context.m_Skeleton;
        for (int32_t b = 0; skeleton != nullptr && b < skeleton->GetNumBones(); ++b)
            for (const AnimCurve* curve : {skeleton->GetBone(b)->m_PositionCurve, skeleton->GetBone(b)->m_RotationCurve})
                if (curve != nullptr && curve->GetEndTime() > length)
                    length = curve->GetEndTime();
    }
    return length;
}

} // namespace

FigureDemo::FigureDemo(RenderServer& server) : m_Server(server)
{
    // The figure stands left of the cube, facing the camera.
    m_Place.SetRotationY(3.14159265f);
    m_Place.SetTranslationPart(Vector3(-3.2f, -2.0f, -0.5f) * kDemoScale);
    // Neither failure ends the constructor. The programs are still built, and the instance without
    // a model keeps Ready() false.
    if (g_opServerSingleton == nullptr)
        LogPrintf("WARNING: No root server: the figure model <%s> is not loaded", kFigureModel);
    else if (!m_Context.Load(kFigureModel, 0))
        LogPrintf("WARNING: The figure model <%s> is not drawn", kFigureModel);
    else
    {
        const VmfModelRef& model = *m_Context.GetModel();
        int32_t skinned = 0, groups = 0;
        for (int32_t i = 0; i < model.GetNumMeshes(); ++i)
        {
            skinned += model.GetMesh(0, i)->IsSkinned();
            groups += model.GetMesh(0, i)->GetNumMeshGroups();
        }
        m_Length = CycleLength(m_Context);
        // The first skin, its materials bound to their effects for the meshes' skinning.
        m_Context.PrepareSkins();
        m_Context.SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
        if (const Skin* skin = model.GetSkin(m_Context.m_Skin))
        {
            const Material* first = skin->GetMaterial(0);
            LogPrintf("Skin %d of <%s>: %d materials, the first drawn by effect \"%s\"%s", m_Context.m_Skin,
                      model.GetName(), skin->NumberOfMaterials(), first ? first->GetEffectName() : "",
                      first && first->GetEffect() ? "" : " (not found)");
        }
        LogPrintf("Model <%s>: %d meshes (%d skinned), %d groups, %d skins, %d skeletons, a cycle of %g frames",
                  model.GetName(), model.GetNumMeshes(), skinned, groups, model.GetNumSkins(),
                  m_Context.GetNumSkelContexts(), double(m_Length));
    }
    VertexShaderKey key;
    key.numTexCoords = 1;
    key.flags = VSK_AMBIENT_OFF;
    m_Static = server.GetVertexShader(kVertexProgram, &key);
    // The key is reused, so the static program must be fetched before this flag is added. The two
    // variants differ in this flag alone.
    key.flags |= VSK_SKIN_BONES_2;
    m_Skinned = server.GetVertexShader(kVertexProgram, &key);
    if (m_Static == nullptr || m_Skinned == nullptr)
        LogPrintf("WARNING: The figure's vertex programs <%s> did not build; the figure is not drawn", kVertexProgram);

    m_Palette = SkinInfo_GetTempPaletteArray(); // held while the figure draws
    // Stays null without a root server, which BatchedCopies reports as 0.
    m_Crates = g_opServerSingleton != nullptr ? BatchedVmf::Load(kCrateModel, kCrateCopies, 0) : nullptr;
    if (m_Crates != nullptr)
        LogPrintf("Batched model <%s>: %d copies of %d meshes", kCrateModel, m_Crates->GetNumBatches(),
                  m_Crates->GetNumBatchedMeshes());
    std::printf("Models: %s figure model, %d batched crates.\n", m_Context.GetModel() ? "the" : "no",
                BatchedCopies());
}

FigureDemo::~FigureDemo()
{
    if (m_Crates != nullptr)
        m_Crates->Release();
    m_Context.ClearAll();
    SkinInfo_ReleaseTempPaletteArray(m_Palette);
    // Either program may be null when it did not build, so each is checked before its reference is
    // given back.
    for (VertexShader* shader : {m_Skinned, m_Static})
        if (shader != nullptr)
            shader->Release();
}

int32_t FigureDemo::BatchedCopies() const
{
    return m_Crates != nullptr ? m_Crates->GetNumBatches() : 0;
}

void FigureDemo::Update(float seconds)
{
    if (m_Context.GetModel() == nullptr)
        return;
    // With a cycle of 40 frames, 2.5 s is frame 62.5 and wraps to 22.5. A zero length is kept away
    // from fmod, which would return NaN, and holds frame 0.
    const float frame = m_Length > 0.0f ? std::fmod(seconds * kAnimationFps, m_Length) : 0.0f;
    m_Context.Animate(frame);
    m_Context.UpdateTransforms(m_Place);
}

void FigureDemo::Draw(const D3DXMATRIX& viewProj, const float* tint)
{
    if (!Ready())
        return;
    // Bit i of the mask stands for mesh i: a mask of 5 draws meshes 0 and 2.
    for (int32_t i = 0; i < m_Context.GetModel()->GetNumMeshes(); ++i)
        if (m_Context.GetEnabledMask() & (1u << i))
            DrawMesh(i, viewProj, tint);
    // Unbinds the program so that later draws through the server do not inherit it.
    m_Server.SetVertexShader(nullptr);
}

void FigureDemo::DrawMesh(int32_t index, const D3DXMATRIX& viewProj, const float* tint)
{
    Mesh& mesh = *m_Context.GetModel()->GetMesh(0, index);
    if (mesh.GetNumMeshGroups() <= 0)
        return;
    IDirect3DDevice9* device = m_Server.GetDevice();
    SkeletonContext* bones = mesh.IsSkinned() ? m_Context.FindSkelContext(&mesh) : nullptr;
    // A skinned mesh without a skeleton context is left out instead of being drawn unposed by the
    // static program.
    if (mesh.IsSkinned() && bones == nullptr)
        return;
    VertexShader* program = bones != nullptr ? m_Skinned : m_Static;
    m_Server.SetVertexShader(program->GetShader());
    const D3DXMATRIX world = ToD3D(m_Context.GetWorldMatrix(index));
    D3DXMATRIX wvp;
    // Vectors are rows here, so the world matrix comes first and the view-projection second.
    D3DXMatrixMultiply(&wvp, &world, &viewProj);
    SetMatrix(device, program->GetRegister(VertexShader::R_WORLDVIEWPROJ), wvp, 4);
    SetMatrix(device, program->GetRegister(VertexShader::R_WORLD), world, 3);
    // Serves both as the colour of a group without a material and as the tint that changes
    // nothing.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const uint16_t diffuse = program->GetRegister(VertexShader::R_DIFFUSECOLOR);
    const Skin* skin = m_Context.GetModel()->GetSkin(m_Context.m_Skin);
    const uint16_t palette = program->GetRegister(VertexShader::R_BONESPALETTE);
    for (int32_t g = 0; g < mesh.GetNumMeshGroups(); ++g)
    {
        const Mesh::Group& group = *mesh.GetGroup(g);
        if (group.m_RenderBuffer == nullptr)
            continue;
        // The group's colour: its material's first constant in the instance's skin, scaled by
        // the tint.
        if (diffuse != VertexShader::kUnusedRegister)
        {
            const Material* material = skin != nullptr ? skin->GetMaterial(group.m_MaterialID) : nullptr;
            const float* base = material != nullptr ? material->GetConstant(0) : white;
            const float* scale = tint != nullptr ? tint : white;
            // A base of 0.5 under a tint of 0.8 gives 0.4. Only three tint components are read,
            // and alpha is 1 whatever the material says.
            const float colour[4] = {base[0] * scale[0], base[1] * scale[1], base[2] * scale[2], 1.0f};
            device->SetVertexShaderConstantF(diffuse, colour, 1);
        }
        // The group's palette: each slot the bone matrix of the bone it names.
        if (bones != nullptr && palette != VertexShader::kUnusedRegister)
            mesh.m_SkinInfo->SetBonePalette(palette, g, device, *bones);
        group.m_RenderBuffer->Render();
    }
}

} // namespace Vesk::kavrel
