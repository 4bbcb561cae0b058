/*
 * Puts a posed model in the world and cuts a small decal out of its own skinned mesh. The
 * constructor does the work in one pass: it loads a private copy of the model with its geometry
 * kept in memory, adds the node to the world, picks the front faces, rebuilds their vertices and
 * bones under compact numbers, and hands the arrays to the world as a skinned decal. Failure at
 * any stage is logged and leaves the later ones undone. The destructor takes things down in the
 * opposite order, decal, node, then texture, and needs the world alive for it.
 */
#include "game/tests/showcase/DemoFigureMark.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/Log.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/VmfNode.h"
#include "game/DemoScale.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

using TWorldUtility::DecalSkinned;

// Where the figure stands: beside the walk in the hall, on its floor, facing the walk's start.
const Vector3 kFigurePosition = Vector3(1.4f, 0.5f, -1.5f) * kDemoScale;
// A cap of 24 faces means at most 72 indices and so at most 72 decal vertices, which keeps the new
// vertex numbers far inside uint16_t.
constexpr int32_t kMaxMarkFaces = 24;

// Passed to the world as raw bytes, so the order of the fields matters as much as the size: 12 + 8
// + 4 + 8 = 32 bytes. The assert below catches a changed size but not two swapped fields.
struct SkinVertex
{
    float position[3];
    float uv[2];
    uint8_t bones[4];
    float weights[2];
};
static_assert(sizeof(SkinVertex) == DecalSkinned::kSkinVertexSize);

// The model of the file bound to the node with its faces, positions, normals and skin kept: a
// copy of its own, not the shared one (which the characters may have loaded without them).
bool BindKept(VmfNode& node, const char* name)
{
    IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return false;
    std::vector<uint8_t> bytes(stream->GetSize());
    const bool read = bytes.empty() || stream->Read(bytes.data(), uint32_t(bytes.size())) > 0;
    // Closed before the model is parsed, so the returns below have no stream to clean up.
    VFS_CloseFile(stream);
    VmfModelRef* model =
        read ? VmfModelRef::LoadFromMemory(nullptr, bytes.data(), bytes.size(),
                                           MESHLOAD_KEEP_FACES | MESHLOAD_KEEP_POSITIONS | MESHLOAD_KEEP_NORMALS |
                                               MESHLOAD_KEEP_SKIN)
             : nullptr;
    if (model == nullptr || !node.GetModel().Bind(model, 0))
        return false;
    node.SetLocalBox(nullptr);
    return true;
}

} // namespace

DemoFigureMark::DemoFigureMark(TerrainWorld* world) : m_World(world)
{
    if (world == nullptr || g_pRenderSg == nullptr)
        return;
    m_Figure = std::make_unique<VmfNode>();
    if (!BindKept(*m_Figure, kDemoFigureMarkModel))
    {
        LogWarning("WARNING: The figure's model <%s> is not loaded: no skinned decal", kDemoFigureMarkModel);
        // With the node dropped, Figure() returns null and the destructor skips the world.
        m_Figure.reset();
        return;
    }
    m_Figure->m_Position = kFigurePosition;
    m_Figure->UpdateLocalTransform();
    m_Figure->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_Figure->TransformChanged(3);
    // The world gets a plain pointer while m_Figure keeps ownership, which is why the destructor
    // has to remove the node before freeing it.
    world->AddNode(m_Figure.get(), 0);

    // The faces of the first skinned mesh that face the walk (-z), with their vertices' skin.
    const VmfModelRef* model = m_Figure->GetModel().GetModel();
    int32_t meshIndex = -1;
    // Exactly two bones per vertex are required, because SkinVertex has room for two weights. The
    // search ends at the first mesh that fits.
    for (int32_t m = 0; m < model->GetNumMeshes() && meshIndex < 0; ++m)
        if (model->GetMesh(0, m)->m_Skeleton != nullptr && model->GetMesh(0, m)->GetBonesPerVertex() == 2)
            meshIndex = m;
    const Mesh* mesh = meshIndex >= 0 ? model->GetMesh(0, meshIndex) : nullptr;
    if (mesh == nullptr || mesh->GetKeptPositions() == nullptr || mesh->GetKeptNormals() == nullptr ||
        mesh->GetKeptSkin() == nullptr || mesh->GetFaces() == nullptr)
    {
        LogWarning("WARNING: The figure <%s> has no skinned mesh to mark", kDemoFigureMarkModel);
        return;
    }
    std::vector<float> geometry;
    std::vector<SkinVertex> skin;
    std::vector<uint16_t> indices, bones;
    // Maps a mesh vertex to its decal vertex, -1 while it has none. Faces (7, 8, 9) and (8, 9, 12)
    // become (0, 1, 2) and (1, 2, 3), with four vertices stored instead of six.
    std::vector<int32_t> taken(size_t(mesh->GetNumVertices()), -1);
    for (int32_t f = 0; f < mesh->GetNumFaces() && int32_t(indices.size()) < kMaxMarkFaces * 3; ++f)
    {
        const uint16_t* face = mesh->GetFaces() + f * 3;
        bool front = true;
        // All three corners must pass. For unit normals, z below -0.5 means less than 60 degrees
        // away from -z.
        for (int32_t k = 0; k < 3; ++k)
            front = front && mesh->GetKeptNormals()[face[k]].z < -0.5f;
        if (!front)
            continue;
        for (int32_t k = 0; k < 3; ++k)
        {
            const uint16_t v = face[k];
            if (taken[v] < 0)
            {
                taken[v] = int32_t(skin.size());
                const Vector3& p = mesh->GetKeptPositions()[v];
                // The kept skin takes 16 bytes a vertex: three float weights in bytes 0 to 11,
                // then the bone numbers from byte 12. The weights are copied out with memcpy since
                // the data is only a byte pointer.
                const uint8_t* s = mesh->GetKeptSkin() + size_t(v) * 16;
                float w[3];
                std::memcpy(w, s, sizeof w);
                SkinVertex out{{p.x, p.y, p.z},
                               {p.x * 2.0f / kDemoScale, p.y * 2.0f / kDemoScale},
                               {0, 0, 0, 0},
                               {w[0], w[1]}};
                for (int32_t b = 0; b < 2; ++b)
                {
                    // The decal has its own short bone list, and vertices store places in it. Mesh
                    // bones 14, 3, 14 give the list {14, 3} and the stored numbers 0, 1, 0.
                    const uint16_t bone = s[12 + b];
                    auto at = std::find(bones.begin(), bones.end(), bone);
                    if (at == bones.end())
                        at = bones.insert(bones.end(), bone);
                    out.bones[b] = uint8_t(at - bones.begin());
                }
                geometry.insert(geometry.end(), {p.x, p.y, p.z, out.uv[0], out.uv[1]});
                skin.push_back(out);
            }
            indices.push_back(uint16_t(taken[v]));
        }
    }
    m_Texture = g_pRenderSg->CreateTexture(kDemoFigureMarkTexture);
    // A mark that needs more bones than a skinned decal can take is not attempted; m_Mark then
    // stays null and the warning below is logged.
    if (!indices.empty() && int32_t(bones.size()) <= DecalSkinned::kMaxBones)
        m_Mark = world->AddSkinnedDecal(*m_Figure, meshIndex, m_Texture, geometry.data(), int32_t(skin.size()),
                                        indices.data(), int32_t(indices.size()), skin.data(), bones.data(),
                                        int32_t(bones.size()));
    if (m_Mark != nullptr)
        LogPrintf("Figure mark: %d faces of mesh <%s> on %d bones", int32_t(indices.size() / 3), mesh->m_Name,
                  int32_t(bones.size()));
    else
        LogWarning("WARNING: The figure's mark is not made");
}

DemoFigureMark::~DemoFigureMark()
{
    if (m_Figure != nullptr && m_World != nullptr)
    {
        // The decal hangs on the figure's model, so it is deleted here through the model and not
        // through m_Mark. The texture it draws with is released only afterwards.
        m_Figure->GetModel().GetDecals().DeleteAll();
        m_World->RemoveNode(m_Figure.get());
    }
    m_Figure.reset();
    if (m_Texture != nullptr)
        m_Texture->Release();
}

} // namespace Vesk::kavrel
