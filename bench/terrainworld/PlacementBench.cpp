// Re-placing what moves each frame: 500 model nodes and 100 world objects wander over a world
// quad tree. The world's way is the frame's own path: each node is moved and queued as its owner
// does, each object's new matrix goes through the matrix queue, and the world's update (the
// physics hand-off, then the queued nodes) re-places them all. The plain way is the bare work the
// same moves need: each node's and object's TransformChanged and QuadTree::UpdateData called
// directly, on a copy of the scene in a tree of its own. Both must end with the same boxes. The
// "ratio" counter is our time over the plain way's (the goal is at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../BenchTiming.h"
#include "BrushFieldWorld.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/QuadTree.h"
#include "World/VmfNode.h"

namespace
{

using namespace Vesk;

constexpr int32_t kNodes = 500;
constexpr int32_t kObjects = 100;
constexpr float kWorld = 1024.0f;

// The world needs the render server's main render manager: the engine is started headless once.
bool StartServer()
{
    static const bool started = []
    {
        setenv("VESK_HEADLESS", "1", 0);
        vbench::StartHeadlessEngine("PlacementBench");
        return true;
    }();
    return started;
}

// Where thing i is in frame f: a slow circle of its own round a point of its own.
Vector3 PathPoint(int32_t i, int32_t f)
{
    const float cx = std::fmod(float(i) * 37.0f, kWorld * 0.8f) - kWorld * 0.4f;
    const float cz = std::fmod(float(i) * 91.0f, kWorld * 0.8f) - kWorld * 0.4f;
    const float a = float(f) * 0.05f + float(i);
    return Vector3(cx + 20.0f * std::cos(a), 2.0f, cz + 20.0f * std::sin(a));
}

Matrix4 At(const Vector3& p)
{
    Matrix4 m = Matrix4::IDENTITY;
    m.SetTranslationPart(p);
    return m;
}

const Box3 kUnit{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};

struct Scene
{
    TerrainWorld* world = nullptr;
    std::vector<std::unique_ptr<VmfNode>> nodes;
    std::vector<TWorldModel*> objects;
    std::vector<WorldObject> handles;
    // The plain way's copy.
    QuadTree tree;
    std::vector<std::unique_ptr<VmfNode>> plainNodes;
    std::vector<std::unique_ptr<TWorldModel>> plainObjects;
    std::vector<QTreeData> plainItems;
    int32_t frame = 0, plainFrame = 0;

    Scene()
    {
        world = new TerrainWorld();
        world->m_QuadTree = new QuadTree();
        world->m_QuadTree->CreateTree(kWorld, kWorld, -10.0f, 50.0f, 64);
        tree.CreateTree(kWorld, kWorld, -10.0f, 50.0f, 64);
        world->Update(0.0f, 0.0f, 0);
        plainItems.resize(kNodes + kObjects);
        for (int32_t i = 0; i < kNodes; ++i)
        {
            for (int32_t copy = 0; copy < 2; ++copy)
            {
                auto n = std::make_unique<VmfNode>();
                n->SetLocalBox(&kUnit);
                n->m_Position = PathPoint(i, 0);
                n->UpdateLocalTransform();
                n->m_INodeFlags |= INode::TRANSFORM_CHANGED;
                n->TransformChanged(3);
                if (copy == 0)
                {
                    world->AddNode(n.get(), 0);
                    nodes.push_back(std::move(n));
                }
                else
                {
                    QTreeData& item = plainItems[size_t(i)];
                    item.m_Owner = n.get();
                    item.m_WorldAABB = &n->m_WorldBox;
                    tree.AddData(&item, 0, true);
                    plainNodes.push_back(std::move(n));
                }
            }
        }
        for (int32_t i = 0; i < kObjects; ++i)
        {
            const Vector3 p = PathPoint(kNodes + i, 0);
            auto* o = new TWorldModel();
            o->SetLocalBox(&kUnit);
            o->SetTransform(p, Vector3(1, 1, 1), Quaternion(0, 0, 0, 1));
            o->m_World = world;
            o->m_TWorld = world;
            world->m_WorldModels.Add(o);
            world->PlaceWorldModel(o, false);
            objects.push_back(o);
            handles.push_back(world->GetObjectHandle(o));
            auto plain = std::make_unique<TWorldModel>();
            plain->SetLocalBox(&kUnit);
            plain->SetTransform(p, Vector3(1, 1, 1), Quaternion(0, 0, 0, 1));
            QTreeData& item = plainItems[size_t(kNodes + i)];
            item.m_Owner = plain.get();
            item.m_WorldAABB = &plain->m_WorldBox;
            tree.AddData(&item, 0, true);
            plainObjects.push_back(std::move(plain));
        }
    }
};

Scene& GetScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

// One frame the world's way.
void FrameWorld()
{
    Scene& s = GetScene();
    const int32_t f = ++s.frame;
    for (int32_t i = 0; i < kNodes; ++i)
    {
        INode& n = *s.nodes[size_t(i)];
        n.m_Position = PathPoint(i, f);
        n.UpdateLocalTransform();
        n.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n.NotifyUpdate(1);
    }
    for (int32_t i = 0; i < kObjects; ++i)
        s.world->SetObjectMatrix(s.handles[size_t(i)], At(PathPoint(kNodes + i, f)));
    s.world->Update(float(f), 1.0f / 60.0f, 1 | 2);
}

// One frame the plain way.
void FramePlain()
{
    Scene& s = GetScene();
    const int32_t f = ++s.plainFrame;
    for (int32_t i = 0; i < kNodes; ++i)
    {
        INode& n = *s.plainNodes[size_t(i)];
        n.m_Position = PathPoint(i, f);
        n.UpdateLocalTransform();
        n.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n.TransformChanged(3);
        s.tree.UpdateData(&s.plainItems[size_t(i)], true);
    }
    for (int32_t i = 0; i < kObjects; ++i)
    {
        TWorldModel& o = *s.plainObjects[size_t(i)];
        o.m_LocalMatrix = At(PathPoint(kNodes + i, f));
        o.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        o.TransformChanged(3);
        s.tree.UpdateData(&s.plainItems[size_t(kNodes + i)], true);
    }
}

bool SameBox(const Box3& a, const Box3& b)
{
    return std::fabs(a.min.x - b.min.x) < 1e-3f && std::fabs(a.min.z - b.min.z) < 1e-3f &&
           std::fabs(a.max.x - b.max.x) < 1e-3f && std::fabs(a.max.z - b.max.z) < 1e-3f;
}

// After as many frames each way, every box agrees and the world's items are where the boxes are.
// Whether both ways, brought to the same frame, hold the same boxes (and the tree finds the
// nodes where they are).
bool Agree()
{
    Scene& s = GetScene();
    while (s.plainFrame < s.frame)
        FramePlain();
    while (s.frame < s.plainFrame)
        FrameWorld();
    for (int32_t i = 0; i < kNodes; ++i)
        if (!SameBox(s.nodes[size_t(i)]->m_WorldBox, s.plainNodes[size_t(i)]->m_WorldBox))
            return false;
    for (int32_t i = 0; i < kObjects; ++i)
        if (!SameBox(s.objects[size_t(i)]->m_WorldBox, s.plainObjects[size_t(i)]->m_WorldBox))
            return false;
    QTreeData* found[64];
    for (int32_t i = 0; i < kNodes; i += 50)
    {
        const Box3& b = s.nodes[size_t(i)]->m_WorldBox;
        const Vector3 c((b.min.x + b.max.x) * 0.5f, 2.0f, (b.min.z + b.max.z) * 0.5f);
        const int32_t n = s.world->GetQuadTree()->GetDataAtPoint(c, found, 64, 0, 0xFFFFFFFFu);
        bool seen = false;
        for (int32_t k = 0; k < n; ++k)
            seen = seen || found[k]->m_Owner == s.nodes[size_t(i)].get();
        if (!seen)
            return false;
    }
    return true;
}

void PlacementWorldUpdate(benchmark::State& state)
{
    if (!StartServer())
    {
        state.SkipWithError("no render device");
        return;
    }
    FrameWorld();
    if (!Agree())
    {
        state.SkipWithError("the two ways placed the scene differently");
        return;
    }
    for (auto _ : state)
        FrameWorld();
    state.SetItemsProcessed(state.iterations() * (kNodes + kObjects));
    const double ratio = vbench::SecondsPerPass(FrameWorld) / vbench::SecondsPerPass(FramePlain);
    if (!Agree())
    {
        state.SkipWithError("the two ways placed the scene differently");
        return;
    }
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 2.0);
}

void PlacementDirectCalls(benchmark::State& state)
{
    if (!StartServer())
    {
        state.SkipWithError("no render device");
        return;
    }
    for (auto _ : state)
        FramePlain();
    state.SetItemsProcessed(state.iterations() * (kNodes + kObjects));
}

BENCHMARK(PlacementWorldUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlacementDirectCalls)->Unit(benchmark::kMicrosecond);

} // namespace
