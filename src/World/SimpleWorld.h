// A small world of our own that stands in for the terrain world until that exists: it adds and
// removes scene nodes, runs the per-frame update of queued nodes, keeps the nodes in a quad tree,
// culls them against the camera and the occluders of the visible models, and draws the model nodes
// left through the render server's main render manager under a fixed ambient colour and one
// directional light. Every other slot keeps the world interface's default or a plain empty answer.
#pragma once

#include <cstdint>
#include <vector>

#include "Visibility/OcclusionSystem.h"
#include "Visibility/QuadTree.h"
#include "RenderSystem/RenderManager.h"
#include "World/IWorld.h"

namespace Vesk
{

class VmfNode;

class SimpleWorld : public IWorld
{
public:
    // What the last Render found.
    struct FrameStats
    {
        int32_t Nodes = 0;     // nodes in the world
        int32_t Visible = 0;   // in the view volume
        int32_t Culled = 0;    // outside it
        int32_t Occluded = 0;  // in it, but hidden behind an occluder
        int32_t Drawn = 0;     // model nodes left to draw
        int32_t Queued = 0;    // model nodes handed to the render manager
        int32_t Occluders = 0; // occluders of the frame
    };

    // The ground the quad tree covers (x and z), its heights and its grid.
    SimpleWorld(float width = 8192.0f, float length = 8192.0f, float minY = -1024.0f, float maxY = 1024.0f,
                int32_t grid = 32);
    ~SimpleWorld() override;

    bool Initialize() override;
    void Shutdown() override;
    void Render(float time, float frameTime, Camera* camera, uint32_t reserved) override;
    void Update(float time, float frameTime, uint32_t flags) override;
    void Unused0(uint32_t, uint32_t) override {}
    void Unused1(uint32_t) override {}
    void Unused2() override {}
    void SetCullOption(int32_t which, int32_t value) override;
    int32_t GetCullOption(int32_t which) override;
    int32_t Unsupported0(uint32_t, uint32_t) override { return -1; }
    void Unused3(uint32_t) override {}
    void UpdateLight(WorldHandle, const WorldLightParams*) override {}
    void GetLightInfo(WorldHandle, WorldLightInfo*) override {}
    void EnableLight(WorldHandle, bool) override {}
    float GetLightingAt(const Vector3&, uint32_t) override { return 0.0f; }
    WorldHandle CreateProjector(const char*) override { return VESK_INVALID; }
    WorldHandle FindProjector(const char*) override { return VESK_INVALID; }
    void DeleteProjector(WorldHandle) override {}
    void SetProjectorParams(WorldHandle, const WorldProjectorParams*) override {}
    void GetProjectorParams(WorldHandle, WorldProjectorParams*) override {}
    void AddNode(INode* node, uint32_t flags) override;
    void RemoveNode(INode* node) override;
    void NodeChanged(INode* node, uint32_t kind) override;
    bool IsPointInArea(WorldHandle, const Vector3&) override { return false; }
    ITraceCollision* GetTraceContext(uint32_t) override { return nullptr; }
    IPhysicsManager* GetPhysicsManager() override { return nullptr; }
    bool IsPortalOpen(WorldHandle) override { return false; }
    int32_t GetAreaPortals(WorldHandle, WorldHandle*, int32_t) override { return 0; }
    bool GetPortalInfo(WorldHandle, WorldPortalInfo*) override { return false; }

    const FrameStats& GetStats() const { return m_Stats; }
    QuadTree& GetTree() { return m_Tree; }
    int32_t GetNumNodes() const { return m_NumNodes; }
    // The fog of the drawn frame (distances from the camera, colour red, green, blue).
    void SetFog(float start, float end, const float* color);

private:
    struct Record
    {
        QTreeData Item;
        INode* Node;
        uint32_t Serial; // the occluder owner of the node's model
    };

    void UpdateNode(INode* node, bool forced, bool moved);
    void Place(INode* node);
    void CancelTree(INode* node);
    bool Occluded(VmfNode* node);
    void Draw(float time, Camera* camera, const std::vector<VmfNode*>& nodes);

    float m_Width, m_Length, m_MinY, m_MaxY;
    int32_t m_Grid;
    QuadTree m_Tree;
    VisibilityData m_Visible;
    OcclusionSystem m_Occlusion;
    std::vector<Box3> m_OccluderBoxes;
    std::vector<Record*> m_Records;
    int32_t m_NumNodes = 0;
    uint32_t m_NextSerial = 1;
    int32_t m_UseOcclusion = 1;
    FrameStats m_Stats;
    std::vector<VmfNode*> m_Drawn;
    float m_FogStart = 50.0f, m_FogEnd = 200.0f;
    float m_FogColor[3] = {0.1f, 0.1f, 0.15f};
    Light m_Sun;
    ShaderVector m_SunColor{{1.0f, 0.95f, 0.85f, 1.0f}};
    ShaderVector m_SunAttenuation{{1.0f, 0.0f, 0.0f, 0.0f}};
    LightList m_Lights;
    Vector3 m_Eye{0.0f, 0.0f, 0.0f};
};

} // namespace Vesk
