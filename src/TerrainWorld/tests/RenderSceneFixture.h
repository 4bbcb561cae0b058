// A small outdoor world for the scene and decal passes: crates and point lights from the world
// file's writers, model nodes of the crate model, and one world frame on the device as the game
// draws it.
#pragma once

#include <memory>
#include <vector>

#include "RenderSystem/RenderManager.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "World/VmfNode.h"

namespace Vesk::test
{

class RenderSceneTest : public BrushWorldTest
{
protected:
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        m_Camera = At({5, 2, -5});
    }

    void TearDown() override
    {
        for (auto& n : m_Nodes)
            if (m_World != nullptr && n->m_World == m_World)
                m_World->RemoveNode(n.get());
        m_Nodes.clear();
        BrushWorldTest::TearDown();
    }

    static Camera At(const Vector3& eye)
    {
        Camera c;
        c.SetProjection(1.2f, 4.0f / 3.0f, 0.5f, 500.0f);
        c.SetPosition(eye);
        return c;
    }
    static worldfile::LightDesc PointLight(const worldfile::Vec3& at)
    {
        worldfile::LightDesc l;
        l.position = at;
        l.radius = 4.0f;
        l.boxMinOffset = {-4.0f, -4.0f, -4.0f};
        l.boxMaxOffset = {4.0f, 4.0f, 4.0f};
        return l;
    }
    bool LoadScene(const std::vector<worldfile::BrushDesc>& brushes, const std::vector<worldfile::LightDesc>& lights)
    {
        worldfile::WorldComposer file;
        file.AddChunk(worldfile::ChunkTag("PROP"), QuadTreeProperties());
        if (!lights.empty())
            file.AddChunk(worldfile::ChunkTag("LITS"), worldfile::LightsChunk(lights, 0));
        file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload(brushes));
        if (!LoadWorld(file.Build()))
            return false;
        m_World->Update(0.0f, 0.0f, 0); // the loading thread owns the world
        return true;
    }
    // A registered model node of the crate model at the point, removed with the test.
    VmfNode* ModelNode(const Vector3& at)
    {
        auto n = std::make_unique<VmfNode>();
        EXPECT_TRUE(n->LoadModel("crate.vmf", 0));
        n->m_Position = at;
        n->UpdateLocalTransform();
        n->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n->TransformChanged(3);
        m_World->AddNode(n.get(), 0);
        m_Nodes.push_back(std::move(n));
        return m_Nodes.back().get();
    }
    // One world frame on the device, with or without sun shadows (r_csmdist = m_ShadowDistance).
    void DrawFrame(Camera& camera, bool sunShadows, float time = 0.0f)
    {
        const int32_t size = r_shadowmapsize.GetInt(), splits = r_csmsplits.GetInt();
        const float distance = r_csmdist.GetFloat();
        r_shadowmapsize.SetInt(sunShadows ? 1024 : 0);
        r_csmsplits.SetInt(sunShadows ? 3 : 0);
        r_csmdist.SetFloat(m_ShadowDistance);
        m_Server->BeginFrame();
        m_World->Render(time, 0.016f, &camera, 0);
        m_Server->EndFrame();
        r_shadowmapsize.SetInt(size);
        r_csmsplits.SetInt(splits);
        r_csmdist.SetFloat(distance);
    }
    int32_t ConstantsUsed() const { return int32_t(m_World->m_ShaderConstantsPtr - m_World->m_ShaderConstants); }

    Camera m_Camera;
    std::vector<std::unique_ptr<VmfNode>> m_Nodes;
    float m_ShadowDistance = 1000.0f;
};

} // namespace Vesk::test
