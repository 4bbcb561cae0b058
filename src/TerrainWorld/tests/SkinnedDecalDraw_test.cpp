// A decal hung on a skinned model node of the world and drawn by the decal pass: one draw of its
// own skinned vertices, with its bones' matrices as the palette; and what the world refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/RootServer.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/VertexPool.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "TerrainWorld/tests/RenderSceneFixture.h"
#include "mesh/ModelWriters.h"
#include "mesh/MeshWriters.h"
#include "resvault/resvault.h"

namespace Vesk::test
{
namespace
{

using Gpu::DeviceCall;
using TWorldUtility::DecalSkinned;

// The skinned decal vertex: position, coordinates, four bone bytes, two weights.
struct SkinVertex
{
    float x, y, z, u, v;
    // Hang gives each vertex the bytes {0, 1, 0, 0} and the weights 0.25 and 0.75, so the first
    // two bytes name the bones that are weighted and the weights add up to 1.
    uint8_t bones[4];
    float weights[2];
};
// The fields add up to 20 + 4 + 8 = 32 bytes with no padding. The array goes to AddSkinnedDecal as
// it is and is later compared with the drawn buffer byte by byte, so the layout has to match
// exactly.
static_assert(sizeof(SkinVertex) == DecalSkinned::kSkinVertexSize);

class SkinnedDecalDrawTest : public RenderSceneTest
{
protected:
    void SetUp() override
    {
        RenderSceneTest::SetUp();
        Add("decalchain.skl", writers::SkeletonFile(Chain(3)));
        writers::ModelDesc desc;
        desc.meshes = {SkinnedStrip("strip", "decalchain.skl", 3)};
        Add("decalstrip.vmf", writers::ModelFile(desc));
        // The decal pass's shader programs, as the data builder packs them.
        ASSERT_NE(g_opServerSingleton, nullptr);
        for (const char* id : {"ps", "vs"})
        {
            // The server outlives the test, so each old root is kept for TearDown to put back. A
            // null root is stored as an empty string because std::string cannot be built from
            // null.
            const char* root = g_opServerSingleton->GetRootPath(id);
            m_Roots.emplace_back(id, root != nullptr ? root : "");
            g_opServerSingleton->SetRootPath(id, "Shaders\\");
        }
        for (const char* name : {"DecalProject.psh", "DecalProjectSkinned2.vsh"})
        {
            // Opened in binary so the text reaches the memory file unchanged; a file that cannot
            // be opened gives an empty string, which the check below catches.
            std::ifstream f(std::string(VESK_SOURCE_DIR) + "/tools/databuilder/shaders/" + name, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            ASSERT_FALSE(text.empty()) << name;
            Add((std::string("Shaders\\") + name).c_str(), Bytes(text.begin(), text.end()));
        }
        ASSERT_TRUE(LoadScene({Crate(1, {5, 2, 5})}, {}));
        // What the world's initialisation takes from the server.
        m_World->m_DeclPosColTex = m_Server->GetVertexFormat(2);
    }
    void TearDown() override
    {
        // The base is torn down first, while the root paths and memory files from SetUp are still
        // in place.
        RenderSceneTest::TearDown();
        for (const auto& [id, root] : m_Roots)
            g_opServerSingleton->SetRootPath(id.c_str(), root.c_str());
        for (const char* name :
             {"decalchain.skl", "decalstrip.vmf", "Shaders\\DecalProject.psh", "Shaders\\DecalProjectSkinned2.vsh"})
            VFS_RemoveMemoryFile(name, 1);
    }
    static void Add(const char* name, const Bytes& bytes)
    {
        // The block is handed to the memory file system and not freed here. A failed ASSERT_TRUE
        // below leaves only this function, so SetUp would carry on.
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile(name, block, int(bytes.size())));
    }
    // The node stays owned by m_Nodes; the returned pointer remains good when that vector grows,
    // since only the unique_ptr moves. The load is checked with EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    VmfNode* Strip(const Vector3& at)
    {
        auto n = std::make_unique<VmfNode>();
        EXPECT_TRUE(n->LoadModel("decalstrip.vmf", 0));
        // The transform is brought up to date before AddNode, so the world receives the node
        // already at its place.
        n->m_Position = at;
        n->UpdateLocalTransform();
        n->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n->TransformChanged(3);
        m_World->AddNode(n.get(), 0);
        m_Nodes.push_back(std::move(n));
        return m_Nodes.back().get();
    }
    // The strip's first quad (its rows 0 and 1) as the decal: four vertices on bones 0 and 1.
    DecalSkinned* Hang(VmfNode& node, int32_t mesh = 0, uint16_t lastIndex = 2)
    {
        const float geometry[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 0.1f, 0, 0, 1}, {1, 0.1f, 0, 1, 1}};
        for (int32_t i = 0; i < 4; ++i)
            m_Skin[i] = SkinVertex{geometry[i][0], geometry[i][1], geometry[i][2], geometry[i][3], geometry[i][4],
                                   {0, 1, 0, 0}, {0.25f, 0.75f}};
        // Two triangles, 0-1-3 and 0-3-2. A lastIndex of 4 equals the vertex count and is the
        // first value out of range.
        const uint16_t indices[6] = {0, 1, 3, 0, 3, lastIndex};
        const uint16_t bones[2] = {0, 1};
        return m_World->AddSkinnedDecal(node, mesh, nullptr, &geometry[0][0], 4, indices, 6, m_Skin, bones, 2);
    }

    // A member, not a local of Hang, so that a test can compare it with the vertex buffer after
    // the draw. Every Hang writes the same values, so a refused second call does not disturb the
    // comparison.
    SkinVertex m_Skin[4] = {};
    std::vector<std::pair<std::string, std::string>> m_Roots;
};

TEST_F(SkinnedDecalDrawTest, ADecalOnASkinnedNodeIsDrawnWithItsOwnVertices)
{
    VmfNode* node = Strip({5, 2, 0});
    ASSERT_GT(node->GetModel().GetNumSkelContexts(), 0);
    DecalSkinned* decal = Hang(*node);
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(node->GetModel().GetDecals().GetFirst(), decal);
    EXPECT_EQ(decal->m_Model, node);
    EXPECT_EQ(m_World->GetDecalState().Skinned().m_NumVertices, 4);
    EXPECT_EQ(Hang(*node), nullptr) << "a second decal of one texture on the mesh";

    m_World->BeginScenePasses();
    m_World->CollectNodeDecals(*node, nullptr);
    ASSERT_EQ(m_World->m_SceneLists.NumSkinnedDecals, 1) << "5 units away: in range";
    m_Server->BeginFrame();
    // Reset after BeginFrame, so that the count below covers RenderDecals alone.
    Gpu::ResetDeviceCallCounts();
    m_World->RenderDecals(0.0f, m_Camera);
    EXPECT_EQ(Gpu::GetDeviceCallCount(DeviceCall::DrawIndexedPrimitive), 1u);
    // The bubble holds the decal's skinned vertices as they are.
    VertexPool* pool = m_World->m_DecalVertices->GetVertexPool();
    // The first vertex is counted in vertices and the buffer in bytes: a first vertex of 4 would
    // start at byte 128.
    const uint8_t* drawn = pool->GetVertexBuffer()->Data() +
                           size_t(m_World->m_DecalVertices->GetFirstVertex()) * DecalSkinned::kSkinVertexSize;
    EXPECT_EQ(std::memcmp(drawn, m_Skin, sizeof m_Skin), 0);
    m_Server->EndFrame();

    // The node's model lets its decals go with it: the record goes back to the pool.
    node->GetModel().GetDecals().DeleteAll();
    EXPECT_EQ(m_World->GetDecalState().Skinned().NumInUse(), 0);
    EXPECT_EQ(m_World->GetDecalState().Skinned().m_NumVertices, 0);
}

TEST_F(SkinnedDecalDrawTest, RefusedOnAnUnskinnedNodeAWrongMeshOrAnIndexPastItsVertices)
{
    VmfNode* strip = Strip({5, 2, 0});
    EXPECT_EQ(Hang(*ModelNode({6, 2, 0})), nullptr) << "the crate has no skeleton";
    EXPECT_EQ(Hang(*strip, 1), nullptr) << "the strip has one mesh";
    EXPECT_EQ(Hang(*strip, 0, 4), nullptr) << "index 4 of four vertices";
    VmfNode outside;
    // It has the same model as the accepted strip but was never passed to AddNode.
    ASSERT_TRUE(outside.LoadModel("decalstrip.vmf", 0));
    EXPECT_EQ(Hang(outside), nullptr) << "a node of no world";
    // A refusal must not keep a record taken from the pool.
    EXPECT_EQ(m_World->GetDecalState().Skinned().NumInUse(), 0);
    // The same strip accepts a valid decal, so the refusals above came from their arguments and
    // not from the set-up.
    EXPECT_NE(Hang(*strip), nullptr);
}

} // namespace
} // namespace Vesk::test
