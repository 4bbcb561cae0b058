// What the model tests share: a render server on the headless device, the load buffer, skeleton
// files in the file system library's memory, and small models from the writer.
#pragma once

#include "Animation/Skeleton.h"
#include "Animation/tests/MeshTestSupport.h"
#include "Core/LoadBuffer.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "mesh/ModelWriters.h"

#include <memory>
#include <string>
#include <vector>

namespace Vesk::test
{

using writers::ModelDesc;
using writers::ModelMeshDesc;

// A chain of bones "b0", "b1", ... each 0.1 above its parent.
inline writers::SkeletonDesc Chain(int bones)
{
    writers::SkeletonDesc s;
    for (int i = 0; i < bones; ++i)
    {
        writers::BoneDesc b;
        b.name = "b" + std::to_string(i);
        b.parent = i - 1;
        b.position = {0.0f, i == 0 ? 0.0f : 0.1f, 0.0f};
        s.bones.push_back(b);
    }
    return s;
}

// A strip of quads along y, one quad per bone: vertices of row r lean on bones r - 1 and r, so
// that neighbouring faces share bones and every bone is used.
inline ModelMeshDesc SkinnedStrip(const std::string& name, const std::string& skeleton, int bones)
{
    ModelMeshDesc m;
    m.name = name;
    m.skeleton = skeleton;
    m.bonesPerVertex = 2;
    m.channels.resize(1);
    for (int r = 0; r <= bones; ++r)
        for (int c = 0; c < 2; ++c)
        {
            m.vertices.push_back({float(c), 0.1f * float(r), 0.0f});
            m.normals.push_back({0.0f, 0.0f, 1.0f});
            m.channels[0].push_back({float(c), float(r) / float(bones)});
            const int a = std::max(r - 1, 0), b = std::min(r, bones - 1);
            m.weights.push_back({{uint16_t(a), 0.25f}, {uint16_t(b), 0.75f}});
        }
    for (int r = 0; r < bones; ++r)
    {
        const uint16_t v = uint16_t(2 * r);
        m.faces.push_back({v, uint16_t(v + 1), uint16_t(v + 3)});
        m.faces.push_back({v, uint16_t(v + 3), uint16_t(v + 2)});
    }
    m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {}});
    return m;
}

// A box mesh of one group.
inline ModelMeshDesc Box(const std::string& name, float half = 0.5f)
{
    ModelMeshDesc m;
    m.name = name;
    writers::AppendBox(m, {-half, -half, -half}, {half, half, half});
    m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {}});
    return m;
}

// A render server, the load buffer and the file system library for one test.
class ModelTest : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        StartFileSystem();
    }
    void TearDown() override
    {
        VmfModelRef::ReleaseAll();
        m_Files.clear();
        ServerTest::TearDown();
    }
    // A file of the library's memory for the rest of the test.
    void AddFile(const std::string& name, const Bytes& bytes)
    {
        m_Files.push_back(std::make_unique<MemoryFile>(name, bytes));
    }
    void AddSkeleton(const std::string& name, int bones) { AddFile(name, writers::SkeletonFile(Chain(bones))); }
    // An uncached model from the description (null when refused).
    static VmfModelRef* FromDesc(const ModelDesc& desc, uint32_t flags = 0)
    {
        const Bytes file = writers::ModelFile(desc);
        return VmfModelRef::LoadFromMemory(nullptr, file.data(), file.size(), flags);
    }

    std::vector<std::unique_ptr<MemoryFile>> m_Files;
};

// Releases a model at the end of a scope.
struct ModelHolder
{
    VmfModelRef* model;
    explicit ModelHolder(VmfModelRef* m) : model(m) {}
    ~ModelHolder()
    {
        if (model != nullptr)
            model->Release();
    }
    VmfModelRef* operator->() const { return model; }
    ModelHolder(const ModelHolder&) = delete;
    ModelHolder& operator=(const ModelHolder&) = delete;
};

} // namespace Vesk::test
