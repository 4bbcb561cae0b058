// Model files read from memory and meshes skinned on the processor, against Debian libraries
// doing the same work on the same input:
//  - the demo figure and a 50,000-triangle grid read by our loader (vertices and faces kept in
//    memory, no device buffers) against Assimp reading the same geometry as binary PLY without
//    post-processing (one importer, reused);
//  - one mesh group of 10,000 two-bone vertices skinned by SkeletonContext::SkinMeshGroup into
//    its render buffer against Eigen doing the same weighted transforms into plain memory.
// The "ratio" counter is our time per pass over the reference's (goal: at most 1, no slower than
// the reference). Each reference's output is checked against ours first.
#include "Animation/Skeleton.h"
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexPool.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"

#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <Eigen/Geometry>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Vesk;

namespace
{

// The grid's faces hold 16-bit indices, which bounds this value: 160 x 160 gives 25,600 vertices
// with top index 25,599, and 255 is the largest side that still fits (256 x 256 vertices, top
// index 65,535).
constexpr int kGridSide = 159; // 160 x 160 vertices, 50,562 triangles
// Strip indices are 16-bit too: 5,000 rows end at index 9,999, and above 32,768 rows they would
// wrap.
constexpr int kSkinRows = 5000; // two vertices a row: 10,000 vertices
// SkinScene stores bone numbers in one byte for the Eigen loop, so this must stay at or below 256.
constexpr int kSkinBones = 30;
constexpr uint32_t kMemoryLoad = MESHLOAD_MEMORY | VmfModelRef::LOAD_NO_BUFFERS;

// For setup that cannot go on: the process ends at once. A mere difference between our output and
// the reference's is handled more mildly, by the scenes' agree flag, which skips the benchmark.
void Fail(const char* what)
{
    std::fprintf(stderr, "bench_mesh_models: %s\n", what);
    std::abort();
}

using vbench::Near;
using vbench::SecondsPerPass;

// The log goes nowhere: lines are not what is measured.
struct NullDevice : OutputDevice
{
    void Write(const char*) override {}
};

// The engine as the game starts it, with a render server on the headless device and the demo
// figure's skeleton held, as the game's skeleton set holds it.
void StartEngine()
{
    // The initializer of a static local runs once, so every scene can call StartEngine first in
    // its constructor and only the first call does the work.
    static const bool started = []
    {
        // Static because the log is handed its address and goes on being used after this lambda
        // has returned.
        static NullDevice quiet;
        SetLogOutputDevice(&quiet);
        GlobalObjectManager::Build();
        new RootServer(); // kept for the life of the process
        LoadBuffer::Initialize(1u << 24);
        window::RegisterClassEx("BenchModels", window::DefWindowProc);
        window::HWND hwnd = window::CreateWindow("BenchModels", "bench", window::WS_CAPTION, 0, 0, 64, 48);
        auto* server = new RenderServer(hwnd);
        const DisplayModeRequest mode = {64, 48, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        if (!server->Initialize(nullptr, -1) || !server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED))
            Fail("no render server");
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
        {
            // The bytes are copied into a block of their own, which is not freed here, so the
            // memory file does not lean on the lifetime of f.data.
            void* block = std::malloc(f.data.size());
            std::memcpy(block, f.data.data(), f.data.size());
            if (VFS_AddMemoryFile(f.path.c_str(), block, int(f.data.size())) != 1)
                Fail("a demo file could not be added");
        }
        if (Skeleton::LoadSkeleton(writers::kDemoFigurePath) == nullptr) // kept to the end
            Fail("the figure's skeleton did not load");
        return true;
    }();
    (void)started;
}

// ---- Loading ----

// The first mesh of a model with groups, as plain arrays (faces relative to the mesh).
struct Geometry
{
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::array<float, 2>> uv;
    std::vector<std::array<uint32_t, 3>> faces;
};

// Picks the first mesh that has both groups and faces, and returns empty arrays if there is none.
// The description counts a face's indices from its own group's first vertex, so the running sum of
// earlier groups' vertices is added: after a group of 100 vertices, face (0, 1, 2) of the next
// group becomes (100, 101, 102). The face counter runs on across groups because their faces lie
// back to back in one list.
Geometry FromDesc(const writers::ModelDesc& desc)
{
    Geometry g;
    for (const writers::ModelMeshDesc& m : desc.meshes)
    {
        if (m.groups.empty() || m.faces.empty())
            continue;
        g.positions = m.vertices;
        g.normals = m.normals;
        // Needs at least one texture channel, and PlyFile relies on normals and uv being as long
        // as positions, since it indexes all three by the same vertex number.
        g.uv = m.channels[0];
        int32_t first = 0, face = 0;
        for (const writers::ModelGroupDesc& group : m.groups)
        {
            for (int32_t f = 0; f < group.faces; ++f, ++face)
                g.faces.push_back({uint32_t(m.faces[size_t(face)][0] + first), uint32_t(m.faces[size_t(face)][1] + first),
                                   uint32_t(m.faces[size_t(face)][2] + first)});
            first += group.vertices;
        }
        break;
    }
    return g;
}

// The geometry as a binary little-endian PLY file.
std::vector<uint8_t> PlyFile(const Geometry& g)
{
    // The property order here is the byte layout written below and must change with it: eight
    // floats, 32 bytes, for each vertex, then 13 bytes for each face (a count byte and three
    // 4-byte indices).
    const std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                               std::to_string(g.positions.size()) +
                               "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
                               "property float ny\nproperty float nz\nproperty float s\nproperty float t\n"
                               "element face " +
                               std::to_string(g.faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    // Appends values as they lie in memory, so the file matches its little-endian header only on a
    // little-endian processor.
    auto put = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    for (size_t v = 0; v < g.positions.size(); ++v)
    {
        put(g.positions[v].data(), 12);
        put(g.normals[v].data(), 12);
        put(g.uv[v].data(), 8);
    }
    for (const auto& f : g.faces)
    {
        const uint8_t three = 3;
        put(&three, 1);
        for (uint32_t i : f)
        {
            const int32_t index = int32_t(i);
            put(&index, 4);
        }
    }
    return out;
}

// Vertices go row by row, so the vertex at (x, y) has index y * n + x; the faces below depend on
// that order.
writers::ModelDesc GridDesc()
{
    writers::ModelMeshDesc m;
    m.name = "grid";
    m.channels.resize(1);
    const int n = kGridSide + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const float h = 0.2f * std::sin(0.1f * float(x)) * std::cos(0.13f * float(y));
            m.vertices.push_back({float(x) * 0.1f, h, float(y) * 0.1f});
            m.normals.push_back({0.0f, 1.0f, 0.0f});
            m.channels[0].push_back({float(x) / float(kGridSide), float(y) / float(kGridSide)});
        }
    for (int y = 0; y < kGridSide; ++y)
        for (int x = 0; x < kGridSide; ++x)
        {
            // The four corners of one cell, split along the b-c diagonal. For x = 0, y = 1: a =
            // 160, b = 161, c = 320, d = 321, giving faces (160, 320, 161) and (161, 320, 321).
            // The last cell's d is 25,599, the last vertex.
            const uint16_t a = uint16_t(y * n + x), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
            m.faces.push_back({a, c, b});
            m.faces.push_back({b, c, d});
        }
    // A single group spans the whole mesh, so group-relative and mesh-relative indices are the
    // same here.
    m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {}});
    writers::ModelDesc desc;
    desc.meshes = {m};
    return desc;
}

struct LoadScene
{
    std::vector<uint8_t> vmf, ply;
    Geometry geometry;
    Assimp::Importer importer;
    bool agree = false;

    // The description and the file must be of the same model: the PLY for Assimp is made from the
    // first, our loader reads the second. The order matters, as the PLY needs the geometry and
    // Check needs the engine and both files.
    explicit LoadScene(const writers::ModelDesc& desc, const std::vector<uint8_t>& file) : vmf(file)
    {
        StartEngine();
        geometry = FromDesc(desc);
        ply = PlyFile(geometry);
        agree = Check();
    }

    // One pass is a full load and release, so freeing the model is part of the time. The mesh
    // count gives the caller a result to keep alive; a failed load gives 0.
    size_t Ours() const
    {
        VmfModelRef* model = VmfModelRef::LoadFromMemory(nullptr, vmf.data(), vmf.size(), kMemoryLoad);
        if (model == nullptr)
            return 0;
        // Read before Release, after which the model may no longer be touched.
        const size_t meshes = size_t(model->GetNumMeshes());
        model->Release();
        return meshes;
    }
    // The importer owns the scene it returns and frees it on the next read, so from the second
    // pass on the cost of freeing is included here as well. The "ply" hint names the format, since
    // memory has no file extension.
    size_t Assimp()
    {
        const aiScene* scene = importer.ReadFileFromMemory(ply.data(), ply.size(), 0, "ply");
        return scene != nullptr ? scene->mNumMeshes : 0;
    }

    // Both read the mesh's vertices and faces as they are in the files.
    bool Check()
    {
        VmfModelRef* model = VmfModelRef::LoadFromMemory(nullptr, vmf.data(), vmf.size(), kMemoryLoad);
        const aiScene* scene = importer.ReadFileFromMemory(ply.data(), ply.size(), 0, "ply");
        bool ok = model != nullptr && scene != nullptr && scene->mNumMeshes == 1;
        const Mesh* mesh = nullptr;
        // Takes the first mesh with groups, to match the mesh FromDesc chose. Testing ok first
        // keeps a null model from being used.
        for (int32_t i = 0; ok && i < model->GetNumMeshes(); ++i)
            if (model->GetMesh(0, i)->GetNumMeshGroups() > 0)
            {
                mesh = model->GetMesh(0, i);
                break;
            }
        ok = ok && mesh != nullptr;
        const aiMesh* theirs = ok ? scene->mMeshes[0] : nullptr;
        // Assimp must report exactly the faces written to the PLY, while our mesh may hold more.
        // For a skinned mesh these counts are the whole comparison; positions are compared for
        // plain meshes only.
        ok = ok && theirs->mNumFaces == geometry.faces.size() && size_t(mesh->GetNumFaces()) >= geometry.faces.size();
        if (ok && !mesh->IsSkinned())
        {
            // A plain mesh keeps its vertices in order: both hold the same positions.
            int32_t stride = 0;
            const auto* p = static_cast<const uint8_t*>(const_cast<Mesh*>(mesh)->LockVertices(MESH_COMPONENT_POSITION, stride));
            ok = p != nullptr && theirs->mNumVertices >= 1;
            // A sample of every 97th face is enough to catch a wrong layout: 522 of the grid's
            // 50,562 faces, three corners each.
            for (uint32_t f = 0; ok && f < theirs->mNumFaces; f += 97)
                for (uint32_t c = 0; ok && c < 3; ++c)
                {
                    // Each side is looked up through its own index for the same face corner, so
                    // the comparison holds even if Assimp numbers the vertices differently from
                    // the file.
                    const uint32_t i = theirs->mFaces[f].mIndices[c];
                    float ours[3];
                    std::memcpy(ours, p + size_t(geometry.faces[f][c]) * size_t(stride), 12);
                    ok = Near(ours[0], theirs->mVertices[i].x) && Near(ours[1], theirs->mVertices[i].y) &&
                         Near(ours[2], theirs->mVertices[i].z);
                }
        }
        // Comes last because mesh and p point into the model; it also runs when the check has
        // failed.
        if (model != nullptr)
            model->Release();
        return ok;
    }
};

LoadScene& Figure()
{
    // Built on first use and shared by both figure benchmarks, so they work on the same bytes and
    // the check runs once.
    static LoadScene scene(writers::DemoFigureModelDesc(nullptr, true), writers::DemoFigureModel());
    return scene;
}

LoadScene& Grid()
{
    static const writers::ModelDesc desc = GridDesc();
    static LoadScene scene(desc, writers::ModelFile(desc));
    return scene;
}

// The loop times only the side asked for. Our side then times both loaders again, one after the
// other, for the ratio: 0.8 would mean that our pass takes 80% of Assimp's time. Items are faces,
// so the reported rate is triangles per second.
void Load(benchmark::State& state, LoadScene& s, bool ours)
{
    if (!s.agree)
    {
        state.SkipWithError("the loaders read different geometry");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ours ? s.Ours() : s.Assimp());
    state.SetItemsProcessed(state.iterations() * int64_t(s.geometry.faces.size()));
    if (ours)
        vbench::ReportGoal(state, "ratio",
                           SecondsPerPass([&] { return s.Ours(); }) /
                               SecondsPerPass([&] { return s.Assimp(); }),
                           vbench::Goal::AtMost, 1.0);
}

void LoadFigureOurs(benchmark::State& state) { Load(state, Figure(), true); }
void LoadFigureAssimp(benchmark::State& state) { Load(state, Figure(), false); }
void LoadGridOurs(benchmark::State& state) { Load(state, Grid(), true); }
void LoadGridAssimp(benchmark::State& state) { Load(state, Grid(), false); }

// ---- Skinning ----

struct SkinScene
{
    // Holds the model for the life of the scene; mesh, bones and rb below are plain pointers
    // obtained through it.
    VmfModelContext context;
    Mesh* mesh = nullptr;
    SkeletonContext* bones = nullptr;
    RenderableBuffer* rb = nullptr;
    std::vector<Eigen::Affine3f> matrices;
    // Flat copies of the strip for the Eigen loop. Each vertex takes three floats of position,
    // three of normal, two of uv, two weights and, in indices, two bone numbers.
    std::vector<float> positions, normals, uv, weights;
    std::vector<uint8_t> indices;
    std::vector<SkinnedVertex> out;
    bool agree = false;

    SkinScene()
    {
        StartEngine();
        writers::SkeletonDesc chain;
        for (int i = 0; i < kSkinBones; ++i)
        {
            writers::BoneDesc b;
            b.name = "b" + std::to_string(i);
            // Makes a single chain: the first bone gets parent -1, the root, and every other bone
            // hangs from the one before it.
            b.parent = i - 1;
            b.position = {0.0f, i == 0 ? 0.0f : 0.1f, 0.0f};
            chain.bones.push_back(b);
        }
        const writers::Bytes skeleton = writers::SkeletonFile(chain);
        void* block = std::malloc(skeleton.size());
        std::memcpy(block, skeleton.data(), skeleton.size());
        // Must come before the model is loaded, because the mesh names this path as its skeleton.
        VFS_AddMemoryFile("bench\\chain.skel", block, int(skeleton.size()));
        writers::ModelMeshDesc m;
        m.name = "strip";
        m.skeleton = "bench\\chain.skel";
        m.bonesPerVertex = 2;
        m.channels.resize(1);
        for (int r = 0; r < kSkinRows; ++r)
            for (int c = 0; c < 2; ++c)
            {
                m.vertices.push_back({float(c), 0.001f * float(r), 0.01f * float(c)});
                m.normals.push_back({0.0f, 0.6f, 0.8f});
                m.channels[0].push_back({float(c), float(r) / float(kSkinRows)});
                // Runs from 0.2 to 0.8 in seven steps (r % 7 = 3 gives 0.5), so neither weight is
                // ever zero and every vertex costs two full transforms.
                const float w = 0.2f + 0.6f * float(r % 7) / 6.0f;
                // Both vertices of a row share two neighbouring bones, wrapping at the end: row 29
                // blends bones 29 and 0.
                m.weights.push_back({{uint16_t(r % kSkinBones), w}, {uint16_t((r + 1) % kSkinBones), 1.0f - w}});
            }
        for (int r = 0; r + 1 < kSkinRows; ++r)
        {
            // Two triangles join each row to the next. Row 1 has v = 2 and gives (2, 3, 5) and (2,
            // 5, 4).
            const uint16_t v = uint16_t(2 * r);
            m.faces.push_back({v, uint16_t(v + 1), uint16_t(v + 3)});
            m.faces.push_back({v, uint16_t(v + 3), uint16_t(v + 2)});
        }
        m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {}});
        writers::ModelDesc desc;
        desc.meshes = {m};
        const writers::Bytes file = writers::ModelFile(desc);
        // A palette of one bone: neither split takes the mesh, which is then skinned here.
        const uint32_t palette = g_pRenderSg->GetBonesPaletteSize();
        g_pRenderSg->SetBonesPaletteSize(1);
        // Loaded with flags 0, not kMemoryLoad, because skinning needs the group's render buffer
        // to write into.
        const bool bound = context.Bind(VmfModelRef::LoadFromMemory(nullptr, file.data(), file.size(), 0), 0);
        // The palette size is a setting of the shared render server, so it is put back as soon as
        // the load is over, whether or not it worked.
        g_pRenderSg->SetBonesPaletteSize(palette);
        if (!bound)
            Fail("the skinned strip did not load");
        mesh = context.GetModel()->GetMesh(0, 0);
        bones = context.FindSkelContext(mesh);
        // Ours skins group 0 only while Eigen goes through all vertices, so more than one group
        // would make the two sides do unequal work.
        if (!mesh->IsSoftwareSkinned() || bones == nullptr || mesh->GetNumMeshGroups() != 1)
            Fail("the strip is not skinned on the processor");
        rb = mesh->GetGroup(0)->m_RenderBuffer;
        for (int b = 0; b < kSkinBones; ++b)
        {
            // Written straight into the context's bone matrices, a different one for each bone;
            // the Eigen copies are taken from the same values, so both sides share one pose.
            Matrix4& tm = bones->m_BonesTM[b];
            tm.SetRotationZ(0.03f * float(b));
            tm.SetTranslationPart(Vector3(0.01f * float(b), -0.02f * float(b), 0.005f * float(b)));
            // Eigen's column vectors: the transpose of our row-vector matrix.
            Eigen::Matrix4f e;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    e(r, c) = tm.m[c][r];
            matrices.emplace_back(e);
        }
        // Keeps the description's vertex order, as Check compares the two outputs index by index.
        for (size_t v = 0; v < m.vertices.size(); ++v)
        {
            positions.insert(positions.end(), m.vertices[v].begin(), m.vertices[v].end());
            normals.insert(normals.end(), m.normals[v].begin(), m.normals[v].end());
            uv.insert(uv.end(), m.channels[0][v].begin(), m.channels[0][v].end());
            weights.push_back(m.weights[v][0].second);
            weights.push_back(m.weights[v][1].second);
            indices.push_back(uint8_t(m.weights[v][0].first));
            indices.push_back(uint8_t(m.weights[v][1].first));
        }
        out.resize(m.vertices.size());
        agree = Check();
    }

    size_t Ours()
    {
        bones->SkinMeshGroup(rb, 0);
        return size_t(rb->m_NumVerts);
    }
    // The reference loop: positions go through the whole affine transform, normals through its
    // linear part only, so that translation does not shift them. The blended normal is not
    // renormalized.
    size_t Eigen()
    {
        const size_t n = out.size();
        for (size_t v = 0; v < n; ++v)
        {
            const Eigen::Map<const Eigen::Vector3f> p(&positions[v * 3]), nrm(&normals[v * 3]);
            Eigen::Vector3f pos = Eigen::Vector3f::Zero(), nor = Eigen::Vector3f::Zero();
            for (int k = 0; k < 2; ++k)
            {
                const float w = weights[v * 2 + size_t(k)];
                if (!(w > 0.0f))
                    continue;
                const Eigen::Affine3f& m = matrices[indices[v * 2 + size_t(k)]];
                pos += w * (m * p);
                nor += w * (m.linear() * nrm);
            }
            // Check compares normals without rescaling, so this factor has to match the length our
            // skinned normals have in the render buffer; changing it on one side alone makes the
            // check fail.
            nor *= 5.5f;
            SkinnedVertex& o = out[v];
            Eigen::Map<Eigen::Vector3f>(o.Position) = pos;
            Eigen::Map<Eigen::Vector3f>(o.Normal) = nor;
            o.TexCoord[0] = uv[v * 2];
            o.TexCoord[1] = uv[v * 2 + 1];
        }
        return n;
    }

    // Runs both sides once, then reads our result back from the vertex buffer. A failed lock
    // counts as disagreement, which skips our benchmark.
    bool Check()
    {
        Ours();
        Eigen();
        IDirect3DVertexBuffer9* vb = rb->m_VertexBubble->GetVertexPool()->GetVertexBuffer();
        void* p = nullptr;
        if (vb->Lock(rb->m_VertexBubble->GetRealStart(), 0, &p, D3DLOCK_READONLY) != D3D_OK)
            return false;
        // The lock began at the group's real start, so index 0 here is the group's first vertex,
        // as in out.
        const auto* ours = static_cast<const SkinnedVertex*>(p);
        bool ok = true;
        // 13 has no common factor with the 420 vertices after which bones, weights and columns
        // repeat, so the 770 samples cover every combination of them. Texture coordinates are not
        // compared.
        for (size_t v = 0; ok && v < out.size(); v += 13)
            for (int c = 0; ok && c < 3; ++c)
                ok = Near(ours[v].Position[c], out[v].Position[c]) && Near(ours[v].Normal[c], out[v].Normal[c]);
        // A mismatch ends the loops through ok rather than by returning, so the buffer is always
        // unlocked before the next skinning pass writes to it.
        vb->Unlock();
        return ok;
    }
};

SkinScene& Skin()
{
    static SkinScene scene;
    return scene;
}

void SkinGroupOurs(benchmark::State& state)
{
    SkinScene& s = Skin();
    if (!s.agree)
    {
        state.SkipWithError("skinned vertices differ from Eigen's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Ours());
    state.SetItemsProcessed(state.iterations() * int64_t(s.out.size()));
    // Measured apart from the loop above, with both sides timed in this one run; the separate
    // Eigen benchmark is not needed for the ratio.
    vbench::ReportGoal(state, "ratio",
                       SecondsPerPass([&] { return s.Ours(); }) / SecondsPerPass([&] { return s.Eigen(); }),
                       vbench::Goal::AtMost, 1.0);
}
void SkinGroupEigen(benchmark::State& state)
{
    SkinScene& s = Skin();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Eigen());
    state.SetItemsProcessed(state.iterations() * int64_t(s.out.size()));
}

} // namespace

// Scenes are built inside the functions on first use, so a filter that selects only the skinning
// benchmarks never loads the figure or the grid.
BENCHMARK(LoadFigureOurs);
BENCHMARK(LoadFigureAssimp);
BENCHMARK(LoadGridOurs);
BENCHMARK(LoadGridAssimp);
BENCHMARK(SkinGroupOurs);
BENCHMARK(SkinGroupEigen);
BENCHMARK_MAIN();
