// The landscape's frame: leaf collection with its level of detail (cull thread), render nodes and
// batched groups, the per-frame vertices and indices, and the main, depth and projected passes.
//
// The drawing reads the leaf each node draws from the entries of its own frame (and the node's
// Drawn field, written here on the main thread), never the Selected field the cull thread writes
// for the next frame.
#include "Landscape/LandScape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/VertexPool.h"
#include "UI/ConVar.h"
#include "Visibility/Camera.h"

namespace Vesk
{

namespace
{

// Stands for "this pass has no such constant". VReg and PReg return it when the pass has no shader
// of that kind, and SetV and SetP do nothing for it, so calls can be chained without a test in
// between.
constexpr uint16_t kNoRegister = 0xFFFF;

uint16_t VReg(const Shader::Pass* pass, uint32_t slot)
{
    const VertexShader* vs = pass->GetVertexShader();
    return vs != nullptr ? vs->GetRegister(slot) : kNoRegister;
}

uint16_t PReg(const Shader::Pass* pass, uint32_t slot)
{
    const PixelShader* ps = pass->GetPixelShader();
    return ps != nullptr ? ps->GetRegister(slot) : kNoRegister;
}

// Uploads `count` registers of four floats, so a 4 x 4 matrix takes 4 and a single vector 1. A
// null `v` leaves the register as it was; m_Projection2 depends on this, since it is null whenever
// no second projection is set.
void SetV(IDirect3DDevice9* device, uint16_t reg, const float* v, uint32_t count)
{
    if (reg != kNoRegister && v != nullptr)
        device->SetVertexShaderConstantF(reg, v, count);
}

void SetP(IDirect3DDevice9* device, uint16_t reg, const float* v, uint32_t count)
{
    if (reg != kNoRegister && v != nullptr)
        device->SetPixelShaderConstantF(reg, v, count);
}

// Works on a copy, so the caller's matrix stays as it was. The constants are uploaded row by row,
// and after the transpose each register holds one column of the original matrix.
Matrix4 Transposed(const Matrix4& m)
{
    Matrix4 t = m;
    t.Transpose();
    return t;
}

// Applies the passes of a state around draw(pass), then its restore pass.
template <class Draw> void ForEachPass(Shader::RenderState* state, Draw draw)
{
    // A null pass is skipped without ending the loop. The restore pass runs once after the last
    // pass, even if nothing was drawn, so `draw` must not return out of the sequence by throwing
    // or the state would stay applied.
    for (int32_t p = 0; p < state->GetNumPasses(); ++p)
    {
        Shader::Pass* pass = state->GetPass(p);
        if (pass == nullptr)
            continue;
        pass->Apply();
        draw(pass);
    }
    if (Shader::Pass* restore = state->GetRestorePass())
        restore->Apply();
}

} // namespace

// Keeps the pointer and copies nothing, so the array has to outlive the drawing of the frame. It
// must also be writable: PrepareRenderNodes changes the Path of entries that exceed a limit. New
// entries make the old render nodes stale, hence Render draws nothing until Prepare has succeeded
// again.
void LandScape::SetRenderLeafs(RenderLeaf* entries, int32_t count)
{
    m_RenderLeafs = entries;
    m_NumRenderLeafs = entries != nullptr && count > 0 ? count : 0;
    m_Prepared = false;
}

// Walks the tree depth first with its own stack and returns the number of entries written. It sets
// Leaf, Node and Path of an entry; Key and User keep what the array held, and the terrain world
// fills the key later. Apart from the nodes' Selected field it changes no state of the landscape,
// which lets it run beside the drawing of the previous frame.
int32_t LandScape::CollectLeaves(Camera* camera, RenderLeaf* out)
{
    if (m_TerrainMesh == nullptr || m_TerrainMesh->IsEmpty() || camera == nullptr || out == nullptr)
        return 0;
    QuadTreeMesh::Node* root = m_TerrainMesh->GetRoot();
    if (root == nullptr)
        return 0;
    const int32_t levels = m_TerrainMesh->GetNumLODs();
    int32_t maxLevel = land_maxlod.GetInt();
    const float unit = land_loddist.GetFloat();
    if (levels <= 1)
        maxLevel = 0;
    // Keeps the level a valid index for the node's Leafs whatever the console variable says. The
    // inner max matters for a mesh reporting zero levels: std::clamp is undefined when its upper
    // bound lies below the lower one.
    maxLevel = std::clamp(maxLevel, 0, std::max(levels - 1, 0));
    const float unitSq = unit * unit;
    const Vector3 eye = camera->GetPosition();

    struct Walk
    {
        QuadTreeMesh::Node* node;
        int32_t child;
    };
    // Holds the path from the root to the current node, not the waiting siblings, because a node
    // stays on the stack with the number of its next child. The space needed is therefore the
    // depth of the tree.
    Walk stack[kCullStackSize];
    int32_t depth = 0;
    int32_t count = 0;
    bool full = false;
    auto enter = [&](QuadTreeMesh::Node* node)
    {
        const Box3 box{Vector3(node->Box[0], node->Box[1], node->Box[2]),
                       Vector3(node->Box[3], node->Box[4], node->Box[5])};
        // A hidden box ends the descent here, so nothing below it is tested. This relies on a
        // node's box enclosing the boxes of its children.
        if (!camera->IsBoxVisible(box))
            return;
        // Bit 0 of Flags marks a node that carries leaves. Other nodes are pushed with child 0
        // next and produce no entry themselves.
        if ((node->Flags & 1) == 0)
        {
            if (depth < kCullStackSize)
                stack[depth++] = {node, 0};
            return;
        }
        int32_t level = 0;
        if (maxLevel > 0)
        {
            const float dx = (node->Box[0] + node->Box[3]) * 0.5f - eye.x;
            const float dy = (node->Box[1] + node->Box[4]) * 0.5f - eye.y;
            const float dz = (node->Box[2] + node->Box[5]) * 0.5f - eye.z;
            // Compares squared distances, so no root is needed and the level rises with the square
            // of the distance. With a unit of 1000 and a top level of 3, a box centre 900 away
            // gives 0.81 and level 0, one 1500 away gives 2.25 and level 2, and from about 1732 on
            // level 3 is used. A unit of zero selects the top level instead of dividing by zero.
            const float ratio = unitSq > 0.0f ? (dx * dx + dy * dy + dz * dz) / unitSq : float(maxLevel);
            // The comparison comes before the conversion, so a very large ratio is never cast to
            // an integer it would not fit.
            level = ratio < float(maxLevel) ? int32_t(ratio) : maxLevel;
        }
        // A node need not have a mesh for the chosen level; level 0 then stands in. If that is
        // missing too, the entry carries a null leaf, which the later steps test for and skip.
        QuadTreeMesh::Leaf* leaf = node->Leafs[level] != nullptr ? node->Leafs[level] : node->Leafs[0];
        node->Selected = leaf;
        if (count >= MAX_RENDER_LEAFS)
        {
            // The flag limits the warning to one per call. The walk itself goes on after the
            // limit, so the remaining visible nodes still get their Selected leaf.
            if (!full)
                LogWarning("WARNING: Landscape draws at most %d leaves a frame; the rest are left out",
                           MAX_RENDER_LEAFS);
            full = true;
            return;
        }
        RenderLeaf& e = out[count++];
        e.Leaf = leaf;
        e.Node = node;
        e.Path = PATH_BATCHED;
    };
    enter(root);
    while (depth > 0)
    {
        // The child counter advances before `enter` can push, so when the walk comes back to this
        // node it continues with the next child. The reference stays valid across the push because
        // the stack is a fixed array.
        Walk& top = stack[depth - 1];
        if (top.child >= 4)
        {
            --depth;
            continue;
        }
        QuadTreeMesh::Node* child = top.node->Children[top.child++];
        if (child != nullptr)
            enter(child);
    }
    return count;
}

// Sorts the frame's entries into two forms: batched leaves become linked lists of groups per
// render buffer and material, the others become render nodes with their own state. On the way it
// adds up the vertices and faces from which FillDynamicVertices and FillDynamicIndices size their
// locks, so an entry must be counted here exactly when they write it.
void LandScape::PrepareRenderNodes()
{
    m_NumRenderNodes = 0;
    m_NumMatRenderNodes = 0;
    m_NumVisibleVerts = 0;
    m_NumDynamicFacesToRender = 0;
    for (MaterialBatch& b : m_Batches)
    {
        // The starting value lies above any offset in a static buffer, so the first std::min in
        // FillDynamicIndices replaces it. Mtl is left alone here, since it belongs to the batch
        // and not to the frame.
        b.LowestVertex = kNoVertex;
        b.VertexSpan = 0;
        b.StartIndex = 0;
        b.NumPrimitives = 0;
        b.Head = b.Tail = nullptr;
    }
    for (RenderBuffer& rb : m_RenderBuffers)
        rb.NumUsers = 0;
    // Sized to the limits before anything is added: the batches keep pointers into
    // m_BatchedGroups, and a reallocation during the loop would leave them dangling. The number of
    // valid elements is in the counters, not in size().
    m_RenderNodes.resize(MAX_RENDER_NODES);
    m_RenderNodeOrder.resize(MAX_RENDER_NODES);
    m_BatchedGroups.resize(MAX_RENDER_MAT_NODES);
    if (m_NumRenderLeafs == 0 || m_RenderBuffers.empty())
        return;

    bool warnedNodes = false, warnedGroups = false;
    uint32_t lastKey = 0;
    Shader::RenderState* lastState = nullptr;
    bool haveLast = false;
    for (int32_t i = 0; i < m_NumRenderLeafs; ++i)
    {
        RenderLeaf& e = m_RenderLeafs[i];
        QuadTreeMesh::Leaf* leaf = e.Leaf;
        if (e.Path == PATH_SKIP || leaf == nullptr || leaf->RenderBuffer >= m_RenderBuffers.size())
            continue;
        RenderBuffer& rb = m_RenderBuffers[leaf->RenderBuffer];
        if (e.Path == PATH_BATCHED)
        {
            // Tests the leaf as a whole, so it is taken with its full set of groups or not at all.
            // With 1020 groups queued, a leaf of 5 is refused, while a later one of 4 still fits
            // and brings the count to 1024.
            if (m_NumMatRenderNodes + leaf->NumGroups > MAX_RENDER_MAT_NODES)
            {
                if (!warnedGroups)
                    LogWarning("WARNING: Landscape batches at most %d groups a frame; the rest are left out",
                               MAX_RENDER_MAT_NODES);
                warnedGroups = true;
                // Marks the entry so that FillDynamicVertices passes over it as well. Its vertices
                // are not in m_NumVisibleVerts, and writing them would run past the locked range.
                e.Path = PATH_SKIP;
                continue;
            }
            // Counts the faces of the whole leaf even if a group is dropped below for a material
            // out of range. The lock may thus be larger than what gets written.
            m_NumDynamicFacesToRender += leaf->NumFaces;
            for (int32_t g = 0; g < leaf->NumGroups; ++g)
            {
                const QuadTreeMesh::Group& group = leaf->Groups[g];
                if (group.MtlId < 0 || group.MtlId >= m_NumMaterials)
                    continue;
                BatchedGroup& bg = m_BatchedGroups[size_t(m_NumMatRenderNodes++)];
                bg = {leaf, &group, &e, nullptr};
                MaterialBatch& batch = rb.Batches[group.MtlId];
                // Appends at the tail, which keeps the groups of a batch in the order of the
                // entries. The list ends where Next is null, as set when the group was stored.
                if (batch.Tail != nullptr)
                    batch.Tail->Next = &bg;
                else
                    batch.Head = &bg;
                batch.Tail = &bg;
            }
            ++rb.NumUsers;
        }
        else
        {
            // Looks the state up once per run of equal keys. haveLast is needed because 0 can be a
            // real key and would otherwise match the initial lastKey, leaving the state null.
            if (!haveLast || e.Key != lastKey)
            {
                lastKey = e.Key;
                lastState = FindRenderState(e.Key);
                haveLast = true;
            }
            if (m_NumRenderNodes + leaf->NumGroups > MAX_RENDER_NODES)
            {
                if (!warnedNodes)
                    LogWarning("WARNING: Landscape draws at most %d render nodes a frame; the rest are left out",
                               MAX_RENDER_NODES);
                warnedNodes = true;
                e.Path = PATH_SKIP;
                continue;
            }
            if (leaf->Indices == nullptr)
            {
                // Marks the leaf's index range as not yet written. FillDynamicIndices replaces the
                // mark at the leaf's first render node, so its other groups share that one copy.
                leaf->StartIndex = -1;
                m_NumDynamicFacesToRender += leaf->NumFaces;
            }
            for (int32_t g = 0; g < leaf->NumGroups; ++g)
            {
                const int32_t n = m_NumRenderNodes++;
                m_RenderNodes[size_t(n)] = {leaf, &leaf->Groups[g], &e, lastState, 0.0f, rb.Vertices};
                m_RenderNodeOrder[size_t(n)] = uint16_t(n);
            }
        }
        m_NumVisibleVerts += leaf->NumVerts;
        // Records on the node what this frame draws, whichever path the leaf takes.
        // RenderProjected reads it later to draw the same level of detail under a light.
        if (e.Node != nullptr)
            e.Node->Drawn = leaf;
    }
    // Sorts 16-bit positions and leaves the nodes in place. Render needs equal states side by
    // side, since it draws them as one run; buffer and material follow to save changes within the
    // run. std::less gives a total order for unrelated pointers, which the plain operator does not
    // promise.
    if (m_NumRenderNodes >= 2)
    {
        const std::vector<RenderNode>& nodes = m_RenderNodes;
        std::sort(m_RenderNodeOrder.begin(), m_RenderNodeOrder.begin() + m_NumRenderNodes,
                  [&nodes](uint16_t a, uint16_t b)
                  {
                      const RenderNode& x = nodes[a];
                      const RenderNode& y = nodes[b];
                      if (x.State != y.State)
                          return std::less<const void*>()(x.State, y.State);
                      if (x.Vertices != y.Vertices)
                          return std::less<const void*>()(x.Vertices, y.Vertices);
                      return x.Group->MtlId < y.Group->MtlId;
                  });
    }
}

// Writes the vertices of the frame's leaves one after another into the dynamic ring. Without a
// dynamic bubble, or with no visible vertices, there is nothing to write and the result is true;
// false means the frame cannot be drawn.
bool LandScape::FillDynamicVertices()
{
    VertexBubble* vb = m_DynamicVertexBubble;
    if (vb == nullptr)
        return true;
    if (m_NumVisibleVerts == 0)
        return true;
    VertexPool* pool = vb->GetVertexPool();
    const uint32_t size = GetVertexSize();
    if (pool == nullptr)
        return false;
    // Multiplied in 64 bits, so a large frame cannot wrap around and appear to fit.
    if (uint64_t(size) * uint64_t(m_NumVisibleVerts) > pool->GetSize())
    {
        LogWarning("WARNING: Landscape frame of %d vertices does not fit the dynamic vertex ring", m_NumVisibleVerts);
        return false;
    }
    vb->SetVertices(size, uint32_t(m_NumVisibleVerts));
    uint8_t* dst = static_cast<uint8_t*>(pool->LockBubble(vb, false));
    if (dst == nullptr)
        return false;
    int32_t written = 0;
    for (int32_t i = 0; i < m_NumRenderLeafs; ++i)
    {
        const RenderLeaf& e = m_RenderLeafs[i];
        if (e.Path == PATH_SKIP || e.Leaf == nullptr || e.Leaf->RenderBuffer >= m_RenderBuffers.size())
            continue;
        QuadTreeMesh::Leaf& leaf = *e.Leaf;
        // The two positions serve the two paths. BaseVertex counts from the start of the vertex
        // buffer and is passed to the draw calls of single leaves; VertexOffset counts from the
        // start of the bubble and is added into the batched indices. If the bubble starts at
        // vertex 1000 and the first leaf has 81 vertices, the second leaf gets 1081 and 81.
        leaf.BaseVertex = int32_t(vb->GetFirstVertex()) + written;
        leaf.VertexOffset = written;
        WriteVertices(leaf, m_VertexFormat, dst + size_t(written) * size);
        written += leaf.NumVerts;
    }
    pool->UnlockBubble(vb);
    return true;
}

// Writes the batches first, then one range for each sorted leaf without static indices. It must
// run after FillDynamicVertices, whose offsets go into the batched indices.
bool LandScape::FillDynamicIndices()
{
    m_IndexBufferInvalid = false;
    IndexBubble* ib = m_DynamicIndexBubble;
    if (ib == nullptr || m_NumDynamicFacesToRender == 0)
        return true;
    IndexPool* pool = ib->GetIndexPool();
    const uint64_t count = uint64_t(m_NumDynamicFacesToRender) * 3;
    if (pool == nullptr)
        return false;
    if (count > pool->GetSize())
    {
        LogWarning("WARNING: Landscape frame of %d faces does not fit the dynamic index ring",
                   m_NumDynamicFacesToRender);
        return false;
    }
    ib->SetBubbleSize(uint32_t(count));
    uint16_t* const base = pool->LockBubble(ib, false);
    if (base == nullptr)
        return false;
    // Position of the locked range within the index buffer. Start indices are stored with it
    // included, as the draw calls count from the beginning of that buffer.
    const int32_t start = int32_t(ib->GetStart());
    uint16_t* dst = base;
    if (m_NumMatRenderNodes > 0)
        for (RenderBuffer& rb : m_RenderBuffers)
        {
            if (rb.NumUsers == 0)
                continue;
            for (int32_t m = 0; m < m_NumMaterials; ++m)
            {
                MaterialBatch& batch = rb.Batches[m];
                if (batch.Head == nullptr)
                    continue;
                // The lowest vertex and the span are taken here, not while the render nodes are
                // built: a leaf written every frame gets this frame's vertex offset only in
                // FillDynamicVertices, and the offset left from the last frame may be another.
                batch.StartIndex = start + int32_t(dst - base);
                batch.NumPrimitives = 0;
                int32_t end = 0;
                for (BatchedGroup* g = batch.Head; g != nullptr; g = g->Next)
                {
                    const QuadTreeMesh::Leaf& leaf = *g->Leaf;
                    // Moves the leaf's own indices to its place in the bubble, so that several
                    // leaves can share one draw call: at offset 81, index 5 becomes 86. The
                    // results are 16 bits wide, which the limit of 65530 vertices per static
                    // buffer respects.
                    const uint16_t offset = uint16_t(leaf.VertexOffset);
                    const uint16_t* faces = leaf.Faces + size_t(g->Group->FirstFace) * 3;
                    for (int32_t f = 0; f < g->Group->NumFaces * 3; ++f)
                        *dst++ = uint16_t(faces[f] + offset);
                    batch.NumPrimitives += g->Group->NumFaces;
                    // The draw call needs one vertex range covering the whole batch, including
                    // leaves in between that do not belong to it. Two leaves of 81 vertices at
                    // offsets 0 and 162 give a lowest vertex of 0, an end of 243 and a span of
                    // 243.
                    batch.LowestVertex = std::min(batch.LowestVertex, leaf.VertexOffset);
                    end = std::max(end, leaf.VertexOffset + leaf.NumVerts);
                }
                batch.VertexSpan = end - batch.LowestVertex;
            }
        }
    for (int32_t i = 0; i < m_NumRenderNodes; ++i)
    {
        QuadTreeMesh::Leaf& leaf = *m_RenderNodes[size_t(i)].Leaf;
        // Skips leaves with a static range and leaves already copied for an earlier group. A leaf
        // with three groups is therefore written at its first node and passed over at the next
        // two.
        if (leaf.StartIndex != -1)
            continue;
        leaf.StartIndex = start + int32_t(dst - base);
        // Six bytes are one face of three 16-bit indices. They are copied unchanged because the
        // draw call adds the leaf's BaseVertex.
        std::memcpy(dst, leaf.Faces, size_t(leaf.NumFaces) * 6);
        dst += size_t(leaf.NumFaces) * 3;
    }
    // Batched groups write only their groups' faces; faces outside every group leave unused
    // space at the end of the range.
    pool->UnlockBubble(ib);
    return true;
}

// Must succeed after SetRenderLeafs and before Render. The order inside is fixed: the render nodes
// give the counts, the vertices give the offsets, and the indices use both. m_Prepared stays false
// on every early return, so a frame that was filled only in part is not drawn.
bool LandScape::Prepare(Camera* camera)
{
    (void)camera;
    m_Prepared = false;
    if (m_Shader == nullptr || m_TerrainMesh == nullptr)
        return false;
    PrepareRenderNodes();
    // Checked after PrepareRenderNodes, so that a frame without leaves still clears the nodes and
    // counters of the one before.
    if (m_NumRenderLeafs == 0)
        return false;
    if (!FillDynamicVertices() || !FillDynamicIndices())
        return false;
    m_Prepared = true;
    return true;
}

// Binds the whole vertex buffer from byte 0; the place of a bubble or leaf inside it comes from
// the base vertex of the draw call. A null argument, or a bubble without a pool, leaves the
// present binding unchanged.
void LandScape::BindBuffers(VertexBubble* vertices, IndexBubble* indices)
{
    RenderServer* rs = g_pRenderSg;
    if (vertices != nullptr && vertices->GetVertexPool() != nullptr)
        rs->SetStreamSource(0, vertices->GetVertexPool()->GetVertexBuffer(), 0, GetVertexSize());
    if (indices != nullptr && indices->GetIndexPool() != nullptr)
        rs->SetIndices(indices->GetIndexPool()->GetIndexBuffer());
}

// Expects the matrix already transposed. Registers that the pass's shaders do not use are skipped
// by SetV and SetP, so one set of calls serves different shaders.
void LandScape::SetPassConstants(Shader::Pass* pass, const float* viewProjT, const float* cameraPos)
{
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    SetV(device, VReg(pass, VertexShader::R_FOGPARAMETERS), m_FogParams, 1);
    SetV(device, VReg(pass, VertexShader::R_PROJECTMAPID1), m_Projection, 4);
    SetV(device, VReg(pass, VertexShader::R_PROJECTMAPID2), m_Projection2, 4);
    SetV(device, VReg(pass, VertexShader::R_WORLDVIEWPROJ), viewProjT, 4);
    SetV(device, VReg(pass, VertexShader::R_AMBIENTCOLOR), m_Ambient, 1);
    SetV(device, VReg(pass, VertexShader::R_CAMERAPOSITION), cameraPos, 1);
    SetP(device, PReg(pass, PixelShader::R_AMBIENTCOLOR), m_Ambient, 1);
    const uint16_t fog = PReg(pass, PixelShader::R_FOGCOLOR);
    if (fog != kNoRegister && m_FogColor == nullptr)
        LogWarning("WARNING: Landscape shader reads the fog colour, but none is set");
    SetP(device, fog, m_FogColor, 1);
}

// Hands the material to the pass in two ways: as object parameters on every call, and as a colour
// in two registers when ConstId differs from the last one. Materials with the same ConstId must
// therefore have the same colour, or the later one is drawn with the earlier one's. The caller
// keeps lastConstId for one pass and starts it at 0xFFFF.
void LandScape::ApplyMaterial(Shader::Pass* pass, const QuadTreeMesh::Material* m, const float* colorMul,
                              int32_t& lastConstId)
{
    // The material's textures and its colour and parameter are the pass's object parameters.
    float constants[Shader::OBJECT_CONSTANT_FLOATS] = {};
    std::memcpy(constants, m->Color, sizeof(m->Color));
    constants[4] = m->Param;
    Texture* textures[Shader::TEXTURE_NUMBER_IDS] = {};
    for (int32_t i = 0; i < 4; ++i)
        textures[i] = m->Maps[i];
    pass->ApplyObjectParameters(constants, textures);
    if (int32_t(m->ConstId) == lastConstId)
        return;
    lastConstId = m->ConstId;
    float color[4] = {m->Color[0], m->Color[1], m->Color[2], m->Color[3]};
    // Scales red, green and blue but not the fourth component. A colour of 0.8, 0.6, 0.4, 1 with a
    // multiplier of 0.5 each becomes 0.4, 0.3, 0.2, 1. The object parameters above keep the
    // unscaled colour.
    if (colorMul != nullptr)
        for (int32_t c = 0; c < 3; ++c)
            color[c] *= colorMul[c];
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    SetP(device, PReg(pass, PixelShader::R_MATSPECULAR), color, 1);
    SetV(device, VReg(pass, VertexShader::R_DIFFUSECOLOR), color, 1);
}

// Draws the batches with the landscape's own state, then the sorted nodes with the state found for
// their key. It uses what the last Prepare left and builds nothing itself.
void LandScape::Render(const Matrix4& viewProj, const Vector3& cameraPos)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || m_Shader == nullptr || !m_Prepared || m_NumRenderLeafs == 0 || m_NumVisibleVerts == 0 ||
        (m_DynamicIndexBubble == nullptr && (m_BufferFlags & BUFFER_STATIC_INDICES) == 0))
        return;
    // With dynamic indices, Render has to come before the frame's RenderProjected calls, or
    // Prepare has to run again in between.
    if (m_IndexBufferInvalid)
    {
        // A projected pass rewrote the dynamic indices since Prepare.
        LogWarning("WARNING: Landscape drawn without Prepare after its indices changed; nothing drawn");
        return;
    }
    IDirect3DDevice9* device = rs->GetDevice();
    rs->SetVertexDeclaration(m_VertexDecl);
    rs->SetLighting(false);
    rs->SetTransform(D3DTS_WORLD, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // No world matrix enters the product, so the vertices are taken to be in world space already.
    const Matrix4 vpT = Transposed(viewProj);
    const float eye[4] = {cameraPos.x, cameraPos.y, cameraPos.z, 1.0f};

    if (m_NumMatRenderNodes > 0 && m_RenderState != nullptr)
        ForEachPass(m_RenderState,
                    [&](Shader::Pass* pass)
                    {
                        SetPassConstants(pass, &vpT.m[0][0], eye);
                        int32_t lastConst = 0xFFFF;
                        for (RenderBuffer& rb : m_RenderBuffers)
                        {
                            if (rb.NumUsers == 0 || rb.Vertices == nullptr || rb.Indices == nullptr)
                                continue;
                            BindBuffers(rb.Vertices, rb.Indices);
                            rb.Reset = 0.0f;
                            for (int32_t m = 0; m < m_NumMaterials; ++m)
                            {
                                const MaterialBatch& batch = rb.Batches[m];
                                if (batch.Head == nullptr || batch.NumPrimitives == 0)
                                    continue;
                                ApplyMaterial(pass, batch.Mtl, nullptr, lastConst);
                                // Batched indices count from the start of the bubble, so the base
                                // is the bubble's first vertex and not that of a leaf. With a
                                // bubble at 1000, index 86 reads vertex 1086.
                                rs->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(rb.Vertices->GetFirstVertex()),
                                                         uint32_t(batch.LowestVertex), uint32_t(batch.VertexSpan),
                                                         uint32_t(batch.StartIndex), uint32_t(batch.NumPrimitives));
                            }
                        }
                    });

    int32_t i = 0;
    while (i < m_NumRenderNodes)
    {
        Shader::RenderState* state = GetRenderNode(i).State;
        int32_t end = i + 1;
        // Finds the end of the run of nodes sharing a state, so its passes are applied once for
        // the run. With states A, A, B the first run covers 0 to 1 and the second starts at 2. A
        // run whose state is null is passed over.
        while (end < m_NumRenderNodes && GetRenderNode(end).State == state)
            ++end;
        if (state != nullptr)
            ForEachPass(state,
                        [&](Shader::Pass* pass)
                        {
                            SetPassConstants(pass, &vpT.m[0][0], eye);
                            const uint16_t clip = VReg(pass, VertexShader::R_CLIPPLANE1);
                            float lastParam = -1.0f;
                            const QuadTreeMesh::Material* lastMtl = nullptr;
                            int32_t lastConst = 0xFFFF;
                            for (int32_t n = i; n < end; ++n)
                            {
                                const RenderNode& node = GetRenderNode(n);
                                IndexBubble* indices =
                                    node.Leaf->Indices != nullptr ? node.Leaf->Indices : m_DynamicIndexBubble;
                                // A negative start index means the leaf has no index range to draw
                                // from.
                                if (node.Vertices == nullptr || indices == nullptr || node.Leaf->StartIndex < 0)
                                    continue;
                                BindBuffers(node.Vertices, indices);
                                const QuadTreeMesh::Material* mtl = node.Group->Mtl;
                                // The fourth component sent to this register is the material's
                                // parameter, not m_FadeParams[3], so it has to be sent again when
                                // the parameter changes between nodes.
                                if (clip != kNoRegister && mtl->Param != lastParam)
                                {
                                    lastParam = mtl->Param;
                                    const float fade[4] = {m_FadeParams[0], m_FadeParams[1], m_FadeParams[2],
                                                           mtl->Param};
                                    device->SetVertexShaderConstantF(clip, fade, 1);
                                }
                                if (mtl != lastMtl)
                                {
                                    lastMtl = mtl;
                                    ApplyMaterial(pass, mtl, nullptr, lastConst);
                                }
                                // Here the indices count from the leaf's first vertex, so the
                                // vertex range is 0 to NumVerts and BaseVertex does the shifting.
                                // A group whose first face is 10, in a leaf starting at index 600,
                                // begins at index 630.
                                rs->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, node.Leaf->BaseVertex, 0,
                                                         uint32_t(node.Leaf->NumVerts),
                                                         uint32_t(node.Group->FirstFace * 3 + node.Leaf->StartIndex),
                                                         uint32_t(node.Group->NumFaces));
                            }
                        });
        i = end;
    }
    // The second projection is a borrowed pointer and holds for one completed Render. Left null,
    // it makes later passes keep whatever the register contains.
    m_Projection2 = nullptr;
}

// Draws the entries into a depth pass with one of the effect's special states. Batched and sorted
// entries are treated alike: both become render nodes, and no material is applied.
void LandScape::RenderDepth(const Matrix4& view, const Matrix4& viewProj, int32_t specialId)
{
    RenderServer* rs = g_pRenderSg;
    if (specialId < 0 || specialId >= Shader::MAX_NUM_SPECIAL_RSTATES)
    {
        LogWarning("WARNING: Landscape depth pass of special state %d refused", specialId);
        return;
    }
    if (rs == nullptr || m_Shader == nullptr || m_TerrainMesh == nullptr || m_RenderBuffers.empty())
        return;
    Shader::RenderState* state = m_Shader->GetSpecialRenderState(specialId);
    if (state == nullptr)
        return;
    // The depth pass replaces this frame's render nodes: the main pass needs Prepare again.
    m_Prepared = false;
    m_NumRenderNodes = 0;
    m_NumMatRenderNodes = 0;
    m_NumVisibleVerts = 0;
    m_NumDynamicFacesToRender = 0;
    for (MaterialBatch& b : m_Batches)
        b.Head = b.Tail = nullptr;
    m_RenderNodes.resize(MAX_RENDER_NODES);
    m_RenderNodeOrder.resize(MAX_RENDER_NODES);
    for (int32_t i = 0; i < m_NumRenderLeafs; ++i)
    {
        RenderLeaf& e = m_RenderLeafs[i];
        QuadTreeMesh::Leaf* leaf = e.Leaf;
        if (e.Path == PATH_SKIP || leaf == nullptr || e.Node == nullptr ||
            leaf->RenderBuffer >= m_RenderBuffers.size())
            continue;
        if (m_NumRenderNodes + leaf->NumGroups > MAX_RENDER_NODES)
        {
            LogWarning("WARNING: Landscape draws at most %d render nodes a frame; the rest are left out",
                       MAX_RENDER_NODES);
            break;
        }
        const float* b = e.Node->Box;
        // Depth of the box centre along the view axis, times two, because the corner sums are not
        // halved; the view's translation is left out. Neither changes the order. With an identity
        // view, a box from z 10 to 30 gets 40 and one from 50 to 70 gets 120, so the first is
        // drawn first.
        const float key = view.m[0][2] * (b[0] + b[3]) + view.m[1][2] * (b[1] + b[4]) + view.m[2][2] * (b[2] + b[5]);
        if (leaf->Indices == nullptr)
        {
            leaf->StartIndex = -1;
            m_NumDynamicFacesToRender += leaf->NumFaces;
        }
        for (int32_t g = 0; g < leaf->NumGroups; ++g)
        {
            const int32_t n = m_NumRenderNodes++;
            m_RenderNodes[size_t(n)] = {leaf, &leaf->Groups[g], &e, nullptr, key,
                                        m_RenderBuffers[leaf->RenderBuffer].Vertices};
            m_RenderNodeOrder[size_t(n)] = uint16_t(n);
        }
        m_NumVisibleVerts += leaf->NumVerts;
    }
    if (m_NumRenderNodes == 0)
        return;
    const uint32_t both = BUFFER_STATIC_VERTICES | BUFFER_STATIC_INDICES;
    // With both buffers static there is nothing to write. Otherwise both steps are called, and the
    // one whose data is static returns true at once.
    if ((m_BufferFlags & both) != both && (!FillDynamicVertices() || !FillDynamicIndices()))
        return;
    const std::vector<RenderNode>& nodes = m_RenderNodes;
    // Depth alone decides the order; since no material is set in this pass, grouping by material
    // would save nothing.
    std::sort(m_RenderNodeOrder.begin(), m_RenderNodeOrder.begin() + m_NumRenderNodes,
              [&nodes](uint16_t a, uint16_t b) { return nodes[a].DepthKey < nodes[b].DepthKey; });

    rs->SetVertexDeclaration(m_VertexDecl);
    rs->SetTransform(D3DTS_WORLD, nullptr);
    const Matrix4 vpT = Transposed(viewProj);
    IDirect3DDevice9* device = rs->GetDevice();
    ForEachPass(state,
                [&](Shader::Pass* pass)
                {
                    const uint16_t wvp = VReg(pass, VertexShader::R_WORLDVIEWPROJ);
                    if (wvp == kNoRegister)
                        LogWarning("WARNING: Landscape depth state has no TWorldViewProjection");
                    SetV(device, wvp, &vpT.m[0][0], 4);
                    SetV(device, VReg(pass, VertexShader::R_PROJECTMAPID1), m_Projection, 4);
                    for (int32_t n = 0; n < m_NumRenderNodes; ++n)
                    {
                        const RenderNode& node = GetRenderNode(n);
                        IndexBubble* indices = node.Leaf->Indices != nullptr ? node.Leaf->Indices : m_DynamicIndexBubble;
                        if (node.Vertices == nullptr || indices == nullptr || node.Leaf->StartIndex < 0)
                            continue;
                        BindBuffers(node.Vertices, indices);
                        rs->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, node.Leaf->BaseVertex, 0,
                                                 uint32_t(node.Leaf->NumVerts),
                                                 uint32_t(node.Group->FirstFace * 3 + node.Leaf->StartIndex),
                                                 uint32_t(node.Group->NumFaces));
                    }
                });
}

// Draws again, with the state for `key`, the leaves recorded in Drawn by the last
// PrepareRenderNodes. The vertices are taken from where they already lie; without static indices
// the faces are written anew into the dynamic ring.
void LandScape::RenderProjected(Camera* camera, uint32_t key, uint32_t stamp, QuadTreeMesh::Node* const* nodes,
                                int32_t numNodes, const Matrix4* viewProj, const float* objectConstants,
                                Texture* const* objectTextures, const float* colorMultiplier)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || numNodes <= 0 || nodes == nullptr || camera == nullptr || m_Shader == nullptr ||
        m_TerrainMesh == nullptr || m_RenderBuffers.empty())
        return;
    Shader::RenderState* state = FindRenderState(key);
    if (state == nullptr)
        return;

    m_ProjectedGroups.clear();
    int32_t faces = 0;
    std::vector<QuadTreeMesh::Leaf*> leafs;
    for (int32_t i = 0; i < numNodes; ++i)
    {
        const QuadTreeMesh::Node* node = nodes[i];
        if (node == nullptr || node->VisibleFrame != stamp || node->Drawn == nullptr)
            continue;
        QuadTreeMesh::Leaf* leaf = node->Drawn;
        if (leaf->RenderBuffer >= m_RenderBuffers.size())
            continue;
        for (int32_t g = 0; g < leaf->NumGroups; ++g)
            m_ProjectedGroups.push_back({leaf, &leaf->Groups[g]});
        leafs.push_back(leaf);
        faces += leaf->NumFaces;
    }
    // Too many groups refuse the whole pass instead of drawing a part of them. The test comes
    // before the ring is touched, so a refused pass leaves Prepare's indices usable.
    if (int32_t(m_ProjectedGroups.size()) > MAX_PROJECTED_GROUPS)
    {
        LogWarning("WARNING: Max terrain leafs per pass exceeded");
        return;
    }
    if (m_ProjectedGroups.empty() || faces == 0)
        return;

    if ((m_BufferFlags & BUFFER_STATIC_INDICES) == 0)
    {
        IndexBubble* ib = m_DynamicIndexBubble;
        IndexPool* pool = ib != nullptr ? ib->GetIndexPool() : nullptr;
        if (pool == nullptr || uint64_t(faces) * 3 > pool->GetSize())
            return;
        ib->SetBubbleSize(uint32_t(faces) * 3);
        uint16_t* const base = pool->LockBubble(ib, false);
        if (base == nullptr)
            return;
        uint16_t* dst = base;
        for (QuadTreeMesh::Leaf* leaf : leafs)
        {
            // Overwrites the start set by Prepare with the leaf's place in this pass's range. The
            // leaf is copied whole, so its groups can still be found by their first face.
            leaf->StartIndex = int32_t(ib->GetStart()) + int32_t(dst - base);
            std::memcpy(dst, leaf->Faces, size_t(leaf->NumFaces) * 6);
            dst += size_t(leaf->NumFaces) * 3;
        }
        pool->UnlockBubble(ib);
        // The ring and the start indices no longer match the render nodes and batches of Prepare.
        // FillDynamicIndices clears the flag when it writes them again.
        m_IndexBufferInvalid = true;
    }

    m_ProjectedOrder.resize(m_ProjectedGroups.size());
    for (size_t i = 0; i < m_ProjectedOrder.size(); ++i)
        m_ProjectedOrder[i] = uint16_t(i);
    const std::vector<ProjectedGroup>& groups = m_ProjectedGroups;
    // Brings groups of one material together, so that the loop below calls ApplyMaterial once per
    // run. The 16-bit positions suffice because at most 256 groups get this far.
    std::sort(m_ProjectedOrder.begin(), m_ProjectedOrder.end(),
              [&groups](uint16_t a, uint16_t b) { return groups[a].Group->MtlId < groups[b].Group->MtlId; });

    rs->SetVertexDeclaration(m_VertexDecl);
    rs->SetTransform(D3DTS_WORLD, nullptr);
    // The view, projection and position are read below, so a pending change has to be worked in
    // first.
    if (camera->IsViewDirty())
        camera->Update();
    Matrix4 vp;
    // A given matrix replaces the camera's view-projection alone; the view matrix and the eye
    // position still come from the camera.
    if (viewProj != nullptr)
        vp = *viewProj;
    else
        camera->GetView().Multiply(camera->GetProjection(), vp);
    const Matrix4 vpT = Transposed(vp);
    const Matrix4 viewT = Transposed(camera->GetView());
    const Vector3 p = camera->GetPosition();
    const float eye[4] = {p.x, p.y, p.z, 1.0f};
    IDirect3DDevice9* device = rs->GetDevice();
    ForEachPass(state,
                [&](Shader::Pass* pass)
                {
                    if (objectConstants != nullptr || objectTextures != nullptr)
                        pass->ApplyObjectParameters(objectConstants, objectTextures);
                    SetV(device, VReg(pass, VertexShader::R_FOGPARAMETERS), m_FogParams, 1);
                    SetV(device, VReg(pass, VertexShader::R_WORLDVIEWPROJ), &vpT.m[0][0], 4);
                    // Three registers are enough for a view matrix: after the transpose the fourth
                    // row is the constant 0, 0, 0, 1.
                    SetV(device, VReg(pass, VertexShader::R_WORLDVIEW), &viewT.m[0][0], 3);
                    SetV(device, VReg(pass, VertexShader::R_PROJECTMAPID1), m_Projection, 4);
                    SetV(device, VReg(pass, VertexShader::R_PROJECTMAPID2), m_Projection2, 4);
                    SetV(device, VReg(pass, VertexShader::R_CAMERAPOSITION), eye, 1);
                    SetP(device, PReg(pass, PixelShader::R_AMBIENTCOLOR), m_Ambient, 1);
                    const QuadTreeMesh::Material* lastMtl = nullptr;
                    int32_t lastConst = 0xFFFF;
                    for (uint16_t index : m_ProjectedOrder)
                    {
                        const ProjectedGroup& g = m_ProjectedGroups[index];
                        VertexBubble* vertices = m_RenderBuffers[g.Leaf->RenderBuffer].Vertices;
                        IndexBubble* indices = g.Leaf->Indices != nullptr ? g.Leaf->Indices : m_DynamicIndexBubble;
                        if (vertices == nullptr || indices == nullptr || g.Leaf->StartIndex < 0)
                            continue;
                        BindBuffers(vertices, indices);
                        if (g.Group->Mtl != lastMtl)
                        {
                            lastMtl = g.Group->Mtl;
                            // The multiplier tints the material colour for this pass, whereas
                            // Render passes null and keeps it as it is.
                            ApplyMaterial(pass, lastMtl, colorMultiplier, lastConst);
                        }
                        rs->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, g.Leaf->BaseVertex, 0, uint32_t(g.Leaf->NumVerts),
                                                 uint32_t(g.Group->FirstFace * 3 + g.Leaf->StartIndex),
                                                 uint32_t(g.Group->NumFaces));
                    }
                });
}

} // namespace Vesk
