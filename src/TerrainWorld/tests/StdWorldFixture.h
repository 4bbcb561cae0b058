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

namespace Vesk::test
{

// A model whose render box and collision mesh span lo..hi, faces facing out.
inline writers::Bytes BoxModelFile(const char* meshName, const std::array<float, 3>& lo, const std::array<float, 3>& hi)
{
    std::vector<std::array<float, 3>> v;
    for (int i = 0; i < 8; ++i)
        v.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    const Vector3 centre((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    auto at = [&](uint16_t i) { return Vector3(v[i][0], v[i][1], v[i][2]); };
    const uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    std::vector<std::array<uint16_t, 3>> faces;
    for (const auto& q : quads)
        for (std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{q[0], q[1], q[2]}, {q[0], q[2], q[3]}})
        {
            if ((at(t[1]) - at(t[0])).Cross(at(t[2]) - at(t[0])).Dot(at(t[0]) - centre) < 0.0f)
                std::swap(t[1], t[2]);
            faces.push_back(t);
        }
    writers::ModelDesc desc;
    writers::ModelMeshDesc mesh;
    mesh.name = meshName;
    writers::AppendBox(mesh, lo, hi);
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
    desc.meshes = {mesh};
    desc.hasBox = true;
    desc.box = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    desc.collisionSets = {{{meshName, 3, writers::CollisionMeshBytes(v, faces)}}};
    return writers::ModelFile(desc);
}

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
        AddModel("floor.vmf", BoxModelFile("floor", {-40.0f, -1.0f, -40.0f}, {40.0f, 0.0f, 40.0f}));
        AddModel("wall.vmf", BoxModelFile("wall", {-0.5f, 0.0f, -20.0f}, {0.5f, 20.0f, 20.0f}));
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
