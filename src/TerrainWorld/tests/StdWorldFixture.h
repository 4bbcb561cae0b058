// Worlds for the standard movement: two rooms joined by a door, with brushes of models whose
// collision meshes are boxes or one slanted plane, and std nodes stepped a frame at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "World/INode.h"
#include "World/NodePhysicsController.h"
#include "world/BreakableWriters.h"

namespace Vesk::test
{

// A plane rising along x: height = rise x (x + half) over x in -half..half, z in -half..half,
// facing up.
inline writers::Bytes RampModelFile(float half, float rise)
{
    const float top = rise * 2.0f * half;
    std::vector<std::array<float, 3>> v = {{-half, 0.0f, -half}, {half, top, -half}, {half, top, half}, {-half, 0.0f, half}};
    std::vector<std::array<uint16_t, 3>> faces = {{0, 2, 1}, {0, 3, 2}};
    const Vector3 a(v[0][0], v[0][1], v[0][2]), b(v[2][0], v[2][1], v[2][2]), c(v[1][0], v[1][1], v[1][2]);
    if ((b - a).Cross(c - a).y < 0.0f)
        faces = {{0, 1, 2}, {0, 2, 3}};
    writers::ModelDesc desc;
    writers::ModelMeshDesc mesh;
    mesh.name = "ramp";
    writers::AppendBox(mesh, {-half, 0.0f, -half}, {half, top, half});
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
    desc.meshes = {mesh};
    desc.hasBox = true;
    desc.box = {-half, 0.0f, -half, half, top, half};
    desc.collisionSets = {{{"ramp", 3, writers::CollisionMeshBytes(v, faces)}}};
    return writers::ModelFile(desc);
}

// A std node: a plain node carrying a std controller (by default a box of half sizes 1 x 2 x 1 and
// a cylinder of radius 1) on the world's list.
struct StdNode
{
    INode node;
    NodePhysicsController ctrl;
};

class StdWorldTest : public BrushWorldTest
{
protected:
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        InitCollisionTables();
        AddModel("floor.vmf", worldfile::BoxModelFile({-40.0f, -1.0f, -40.0f}, {40.0f, 0.0f, 40.0f}, "floor"));
        AddModel("wall.vmf", worldfile::BoxModelFile({-0.5f, 0.0f, -20.0f}, {0.5f, 20.0f, 20.0f}, "wall"));
        AddModel("ramp.vmf", RampModelFile(20.0f, 0.75f));
    }
    void TearDown() override
    {
        if (m_World != nullptr)
            for (auto& n : m_Nodes)
                m_World->DetachStdController(&n->ctrl);
        m_Nodes.clear();
        BrushWorldTest::TearDown();
        for (const std::string& name : m_Files)
            VFS_RemoveMemoryFile(name.c_str(), 1);
    }
    void AddModel(const char* name, const writers::Bytes& bytes)
    {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile(name, block, int(bytes.size())));
        m_Files.push_back(name);
    }
    static BrushDesc Brush(uint32_t saveId, const char* model, const Vec3& at)
    {
        BrushDesc b = Crate(saveId, at);
        b.name = model;
        return b;
    }
    // The rooms with a floor whose top is y = 0, and the brushes given.
    bool LoadFloor(std::vector<BrushDesc> more = {})
    {
        more.insert(more.begin(), Brush(1, "floor.vmf", {5.0f, 0.0f, 10.0f}));
        return LoadRooms(BrushesPayload(more));
    }
    StdNode& AddNode(const Vector3& at, const Vector3& extents = {1.0f, 2.0f, 1.0f})
    {
        m_Nodes.push_back(std::make_unique<StdNode>());
        StdNode& n = *m_Nodes.back();
        n.node.m_Position = at;
        n.node.UpdateLocalTransform();
        n.node.SetController(0, &n.ctrl, false);
        const Vector3 centre(0.0f, extents.y, 0.0f);
        n.ctrl.SetSize(extents, std::max(extents.x, extents.z), &centre, true);
        n.ctrl.SetNode(&n.node);
        m_World->AttachStdController(&n.ctrl);
        return n;
    }
    void Frame(float dt, bool busy = false)
    {
        m_World->PrepareStdPhysics(dt, busy);
        m_World->UpdateStdPhysics(dt, busy);
        m_World->ApplyStdPhysics(dt, busy);
    }
    void Frames(int n, float dt = 0.05f)
    {
        for (int i = 0; i < n; ++i)
            Frame(dt);
    }

    std::vector<std::unique_ptr<StdNode>> m_Nodes;
    std::vector<std::string> m_Files;
};

} // namespace Vesk::test
