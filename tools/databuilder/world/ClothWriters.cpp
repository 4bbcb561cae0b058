#include "world/ClothWriters.h"

#include <cmath>
#include <cstring>

#include "Core/VScriptSave.h"
#include "landscape/LandscapeDemo.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "mesh/MeshDemo.h"
#include "world/BreakableWriters.h"
#include "world/BrushWriters.h"
#include "world/DemoUnits.h"
#include "world/WorldModelWriters.h"

namespace Vesk::worldfile
{

namespace
{

ClothVec3 Sub(const ClothVec3& a, const ClothVec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float Dot(const ClothVec3& a, const ClothVec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
ClothVec3 Cross(const ClothVec3& a, const ClothVec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void Put32(ClothBytes& out, uint32_t v)
{
    for (int32_t i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(ClothBytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutF(ClothBytes& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}
void Put3(ClothBytes& out, const ClothVec3& v)
{
    for (float f : v)
        PutF(out, f);
}

} // namespace

uint32_t ClothPayloadSize(uint32_t n, uint32_t t, uint32_t i)
{
    return 20 + 72 * n + 2 * i + (i & 1u) * 2 + 20 * t;
}

ClothMeshDesc ClothGrid(uint32_t columns, uint32_t rows, float width, float height, float totalMass)
{
    ClothMeshDesc mesh;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
        {
            ClothVertexDesc v;
            const float u = columns > 1 ? float(c) / float(columns - 1) : 0.0f;
            const float w = rows > 1 ? float(r) / float(rows - 1) : 0.0f;
            v.position = {u * width, -w * height, 0.0f};
            v.start = v.position;
            v.u = u;
            v.v = w;
            mesh.vertices.push_back(v);
        }
    // In the stored order (P3 - P1) x (P2 - P1) points along +z, the vertices' normal.
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < columns; ++c)
        {
            const uint16_t a = uint16_t(r * columns + c), b = uint16_t(a + 1), d = uint16_t(a + columns),
                           e = uint16_t(d + 1);
            mesh.triangles.push_back({{a, b, d}});
            mesh.triangles.push_back({{b, e, d}});
        }
    float total = 0.0f;
    for (ClothTriangleDesc& t : mesh.triangles)
    {
        const ClothVec3& p1 = mesh.vertices[t.index[0]].position;
        const ClothVec3 e1 = Sub(mesh.vertices[t.index[1]].position, p1);
        const ClothVec3 e2 = Sub(mesh.vertices[t.index[2]].position, p1);
        const ClothVec3 n = Cross(e1, e2);
        t.area = 0.5f * std::sqrt(Dot(n, n));
        total += t.area;
        // The tangent (+x) as a e1 + b e2, from the edges' Gram matrix.
        const ClothVec3 tangent{1.0f, 0.0f, 0.0f};
        const float g11 = Dot(e1, e1), g12 = Dot(e1, e2), g22 = Dot(e2, e2);
        const float det = g11 * g22 - g12 * g12;
        if (det != 0.0f)
        {
            const float r1 = Dot(e1, tangent), r2 = Dot(e2, tangent);
            t.tangentA = (g22 * r1 - g12 * r2) / det;
            t.tangentB = (g11 * r2 - g12 * r1) / det;
        }
    }
    // The adjacency in vertex order, each vertex's triangles in triangle order.
    for (uint32_t v = 0; v < mesh.vertices.size(); ++v)
    {
        ClothVertexDesc& vd = mesh.vertices[v];
        vd.firstEntry = uint32_t(mesh.adjacency.size());
        float area = 0.0f;
        for (uint32_t t = 0; t < mesh.triangles.size(); ++t)
            for (uint16_t i : mesh.triangles[t].index)
                if (i == v)
                {
                    mesh.adjacency.push_back(uint16_t(t));
                    area += mesh.triangles[t].area;
                    ++vd.numTriangles;
                }
        vd.area = area / 3.0f;
        vd.mass = total > 0.0f ? vd.area * totalMass / total : totalMass / float(mesh.vertices.size());
    }
    return mesh;
}

ClothBytes ClothChunk(const ClothMeshDesc& mesh, uint32_t extraBytes)
{
    const uint32_t n = uint32_t(mesh.vertices.size()), t = uint32_t(mesh.triangles.size()),
                   i = uint32_t(mesh.adjacency.size());
    ClothBytes out;
    Put32(out, 0x434C5448u);
    Put32(out, ClothPayloadSize(n, t, i) + extraBytes);
    Put32(out, mesh.head[0]);
    Put32(out, mesh.head[1]);
    Put32(out, n);
    Put32(out, t);
    Put32(out, i);
    for (const ClothVertexDesc& v : mesh.vertices)
        Put3(out, v.start);
    for (const ClothVertexDesc& v : mesh.vertices)
    {
        Put3(out, v.position);
        Put3(out, v.normal);
        Put3(out, v.tangent);
        PutF(out, v.u);
        PutF(out, v.v);
    }
    for (const ClothVertexDesc& v : mesh.vertices)
    {
        PutF(out, v.mass);
        PutF(out, v.area);
        Put32(out, v.numTriangles);
        Put32(out, v.firstEntry);
    }
    for (uint16_t a : mesh.adjacency)
        Put16(out, a);
    if (i & 1u)
        Put16(out, 0);
    for (const ClothTriangleDesc& tri : mesh.triangles)
    {
        for (uint16_t index : tri.index)
            Put16(out, index);
        Put16(out, 0);
        PutF(out, tri.area);
        PutF(out, tri.tangentA);
        PutF(out, tri.tangentB);
    }
    out.resize(out.size() + extraBytes, 0);
    return out;
}

namespace
{

ClothMeshDesc DemoFlagMesh()
{
    return ClothGrid(8, 5, 2.0f * kDemoScale, 1.2f * kDemoScale, 0.6f);
}

} // namespace

ClothBytes DemoFlagCloth()
{
    const ClothMeshDesc mesh = DemoFlagMesh();
    ClothBytes out = ClothChunk(mesh);
    // The springs pull by their stretch in units, not by their share of their length: the same
    // flag (the same mass, waving as fast) takes the same pull per unit at any size, so their
    // stiffness stays that of ten times the flag's mass under the engine's gravity.
    const ClothBytes springs = ClothSpringsChunk(ClothSpringsFor(mesh, 10.0f * 0.6f));
    out.insert(out.end(), springs.begin(), springs.end());
    return out;
}

ClothBytes DemoCurtainCloth()
{
    const ClothMeshDesc mesh = ClothGrid(6, 10, 1.5f * kDemoScale, 2.5f * kDemoScale, 1.5f);
    ClothBytes out = ClothChunk(mesh);
    const ClothBytes springs = ClothSpringsChunk(ClothSpringsFor(mesh, 1.5f));
    out.insert(out.end(), springs.begin(), springs.end());
    return out;
}

ClothMeshDesc DemoCoatMesh()
{
    ClothMeshDesc mesh =
        ClothGrid(writers::kCoatColumns, writers::kCoatRows, writers::kCoatWidth, writers::kCoatLength, 1.0f);
    // The grid runs from its corner at the origin along +x and -y: moved to hang from the coat's
    // top row, centred on the figure.
    for (ClothVertexDesc& v : mesh.vertices)
    {
        v.position = {v.position[0] - writers::kCoatWidth * 0.5f, v.position[1] + writers::kCoatTop,
                      writers::kCoatDepth};
        v.start = v.position;
    }
    return mesh;
}

ClothBytes DemoCoatCloth()
{
    const ClothMeshDesc mesh = DemoCoatMesh();
    ClothBytes out = ClothChunk(mesh);
    const ClothBytes springs = ClothSpringsChunk(ClothSpringsFor(mesh, 1.0f));
    out.insert(out.end(), springs.begin(), springs.end());
    return out;
}

ClothBytes ClothStateRecord(const std::vector<ClothVec3>& positions, const std::vector<ClothVec3>* rest,
                            bool enabled)
{
    ClothBytes out;
    Put16(out, 0);
    Put16(out, 0);
    for (const ClothVec3& p : positions)
        Put3(out, p);
    if (rest != nullptr)
        for (const ClothVec3& p : *rest)
            Put3(out, p);
    Put32(out, enabled ? 1u : 0u);
    if (enabled)
        out.resize(out.size() + 12 * positions.size(), 0);
    return out;
}

ClothBytes ClothStateMeta(uint32_t n, bool rest, bool enabled)
{
    ClothBytes out;
    Put32(out, 0x4D455441u); // 'META'
    Put32(out, 1);
    out.push_back('w');
    out.push_back('w');
    out.resize(out.size() + 3 * n * (rest ? 2 : 1), 'f');
    out.push_back('i');
    if (enabled)
        out.resize(out.size() + 3 * n, 'f');
    return out;
}

ClothBytes DemoFlagState()
{
    // The flag hangs from the pole along its left edge (x = 0): the farther a point, the more it
    // swings out along z.
    std::vector<ClothVec3> positions;
    for (const ClothVertexDesc& v : DemoFlagMesh().vertices)
    {
        const float u = v.position[0] / (2.0f * kDemoScale);
        positions.push_back(
            {v.position[0] * std::cos(0.4f * u), v.position[1], 0.6f * kDemoScale * u * std::sin(0.4f * u)});
    }
    return ClothStateRecord(positions, nullptr, false);
}

void AppendDemoClothBrushes(std::vector<BrushDesc>& brushes)
{
    BrushDesc pole;
    pole.saveId = kDemoFlagPoleSaveId;
    pole.name = kDemoFlagPoleModelPath;
    // Outdoors, the model's origin at the pole's top: its foot (kDemoFlagPoleLength below) stands on
    // the yard's ground.
    pole.position = {kDemoFlagPoleX,
                     landscape::DemoHeight(kDemoFlagPoleX, kDemoFlagPoleZ) + kDemoFlagPoleLength,
                     kDemoFlagPoleZ};
    ClothInitDesc flag;
    flag.flags = 0x40 | 0x2 | 0x80; // wind felt and active
    flag.name = kDemoFlagClothPath;
    flag.b = 10.0f * kDemoScale; // the activation radius
    flag.stateName = kDemoFlagStatePath;
    pole.subChunks = {BrushClothSub(ClothInitBytes(flag))};
    brushes.push_back(pole);

    BrushDesc rail;
    rail.saveId = kDemoCurtainRailSaveId;
    rail.name = kDemoCurtainRailModelPath;
    rail.position = DemoAt(0.0f, 2.7f, -6.5f); // across the hall
    ClothInitDesc curtain;
    curtain.name = kDemoCurtainClothPath;
    curtain.b = 10.0f * kDemoScale; // the activation radius
    rail.subChunks = {BrushVisAreaSub(0), BrushClothSub(ClothInitBytes(curtain))};
    brushes.push_back(rail);
}

namespace
{

// The flag's bones stand on these columns and rows of its grid; the pole edge (column 0) is held
// by "Cloth_FixedBone".
constexpr uint32_t kFlagColumns = 8;
constexpr uint32_t kFlagBoneColumns[] = {2, 4, 7};
constexpr uint32_t kFlagSkinColumns[] = {0, 2, 4, 7}; // with the pole edge
constexpr uint32_t kFlagBoneRows[] = {0, 2, 4};

std::string FlagBoneName(uint32_t column, uint32_t row)
{
    if (column == 4 && row == 2)
        return "flag_middle";
    if (column == 7 && row == 4)
        return "flag_corner";
    return "flag_" + std::to_string(column) + "_" + std::to_string(row);
}

// The skeleton's index of the bone at (column, row) of the bone grid; column 0 is the fixed bone.
uint16_t FlagBone(uint32_t columnSlot, uint32_t rowSlot)
{
    return columnSlot == 0 ? 0 : uint16_t(1 + (columnSlot - 1) * 3 + rowSlot);
}

// Where v lies between the sorted lines: the slot of the line at or below it and the share of the
// next line (0 on a line).
void Bracket(uint32_t v, const uint32_t* lines, uint32_t count, uint32_t& slot, float& t)
{
    slot = 0;
    t = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        if (lines[i] <= v)
            slot = i;
    if (slot + 1 < count && v > lines[slot])
        t = float(v - lines[slot]) / float(lines[slot + 1] - lines[slot]);
}

} // namespace

writers::SkeletonDesc DemoFlagPoleSkeleton()
{
    const ClothMeshDesc mesh = DemoFlagMesh();
    // The grid's top row lies along y = 0, its pole edge along x = 0; 8 columns, 5 rows. The pole's
    // top is the fixed bone; the others stand on vertices of the flag, three columns of three.
    auto at = [&](uint32_t column, uint32_t row)
    { return mesh.vertices[row * kFlagColumns + column].position; };
    writers::SkeletonDesc skeleton;
    skeleton.hierarchical = true;
    writers::BoneDesc fixed;
    fixed.name = "Cloth_FixedBone";
    fixed.position = at(0, 0);
    skeleton.bones.push_back(fixed);
    for (uint32_t column : kFlagBoneColumns)
        for (uint32_t row : kFlagBoneRows)
        {
            writers::BoneDesc bone;
            bone.name = FlagBoneName(column, row);
            bone.position = at(column, row);
            skeleton.bones.push_back(bone);
        }
    return skeleton;
}

writers::ModelDesc DemoFlagPoleModelDesc()
{
    writers::ModelDesc model;
    writers::ModelMeshDesc mesh;
    mesh.name = "pole";
    mesh.skeleton = kDemoFlagPoleSkeletonPath;
    mesh.bonesPerVertex = 4;
    // The pole below the flag's top corner, held by the fixed bone.
    constexpr float kPoleHalf = 0.04f * kDemoScale;
    writers::AppendBox(mesh, {-kPoleHalf, -kDemoFlagPoleLength, -kPoleHalf}, {kPoleHalf, 0.0f, kPoleHalf});
    const int32_t poleVertices = int32_t(mesh.vertices.size()), poleFaces = int32_t(mesh.faces.size());
    for (int32_t v = 0; v < poleVertices; ++v)
        mesh.weights.push_back({{0, 1.0f}, {0, 0.0f}, {0, 0.0f}, {0, 0.0f}});
    mesh.groups.push_back({0, poleVertices, poleFaces, DemoAt(0.0f, -1.5f, 0.0f)});

    // The flag: the cloth's grid, both sides, each vertex between the four bones around it.
    const ClothMeshDesc flag = DemoFlagMesh();
    const uint32_t n = uint32_t(flag.vertices.size());
    for (int32_t side = 0; side < 2; ++side)
    {
        const float sign = side == 0 ? 1.0f : -1.0f;
        for (uint32_t i = 0; i < n; ++i)
        {
            const ClothVertexDesc& v = flag.vertices[i];
            mesh.vertices.push_back(v.position);
            mesh.normals.push_back({v.normal[0] * sign, v.normal[1] * sign, v.normal[2] * sign});
            mesh.channels[0].push_back({v.u, v.v});
            uint32_t cs = 0, rs = 0;
            float ct = 0.0f, rt = 0.0f;
            Bracket(i % kFlagColumns, kFlagSkinColumns, 4, cs, ct);
            Bracket(i / kFlagColumns, kFlagBoneRows, 3, rs, rt);
            const uint32_t cn = ct > 0.0f ? cs + 1 : cs, rn = rt > 0.0f ? rs + 1 : rs;
            std::vector<std::pair<uint16_t, float>> w = {{FlagBone(cs, rs), (1.0f - ct) * (1.0f - rt)},
                                                         {FlagBone(cn, rs), ct * (1.0f - rt)},
                                                         {FlagBone(cs, rn), (1.0f - ct) * rt},
                                                         {FlagBone(cn, rn), ct * rt}};
            // The fixed bone stands for the whole pole edge: its shares come together.
            for (size_t a = 0; a < w.size(); ++a)
                for (size_t b = a + 1; b < w.size(); ++b)
                    if (w[b].first == w[a].first && w[b].second > 0.0f)
                    {
                        w[a].second += w[b].second;
                        w[b] = {0, 0.0f};
                    }
            mesh.weights.push_back(w);
        }
        for (const ClothTriangleDesc& t : flag.triangles)
        {
            // Faces count from their group's first vertex.
            const uint16_t base = uint16_t(side * int32_t(n));
            const uint16_t a = uint16_t(t.index[0] + base), b = uint16_t(t.index[1] + base),
                           c = uint16_t(t.index[2] + base);
            // The grid's triangles turn counter-clockwise seen from -z: the +z side turns them round.
            if (side == 0)
                mesh.faces.push_back({a, c, b});
            else
                mesh.faces.push_back({a, b, c});
        }
    }
    mesh.groups.push_back({1, int32_t(mesh.vertices.size()) - poleVertices,
                           int32_t(mesh.faces.size()) - poleFaces, DemoAt(1.0f, -0.6f, 0.0f)});
    model.meshes.push_back(mesh);
    model.hasBox = true;
    model.box = {-0.1f * kDemoScale, -3.0f * kDemoScale, -1.5f * kDemoScale,
                 2.1f * kDemoScale,  0.3f * kDemoScale,  1.5f * kDemoScale}; // the pole and the flag's swing
    model.collisionSets = {
        {{"pole", 3,
          BoxCollisionMesh({-kPoleHalf, -kDemoFlagPoleLength, -kPoleHalf}, {kPoleHalf, 0.0f, kPoleHalf})}}};
    return model;
}

ClothBytes DemoFlagPoleModel()
{
    // One skin: a grey pole and a red flag, both drawn by the skinning effect.
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    VScriptSave::Block* skin = skins.NewBlock("skin", "flag");
    const struct
    {
        const char* name;
        float r, g, b;
        const char* picture;
    } materials[] = {{"pole", 0.6f, 0.6f, 0.6f, textures::kMetalTexturePath},
                     {"flag", 0.8f, 0.15f, 0.1f, textures::kClothTexturePath}};
    for (const auto& m : materials)
    {
        VScriptSave::Block* material = skin->NewBlock("material", m.name);
        material->NewKey("ShaderFX")->AddString("demo");
        VScriptSave::Key* texture = material->NewKey("texture");
        texture->AddString("Diffuse");
        texture->AddString(textures::MaterialTextureName(m.picture).c_str());
        VScriptSave::Key* constant = material->NewKey("MatConstant");
        constant->AddInt(0);
        for (float f : {m.r, m.g, m.b, 1.0f})
            constant->AddFloat(f);
    }
    writers::ModelDesc model = DemoFlagPoleModelDesc();
    model.config = &skins;
    return writers::ModelFile(model);
}

std::vector<ClothDemoFile> DemoClothFiles()
{
    const uint32_t n = uint32_t(DemoFlagMesh().vertices.size());
    return {
        {kDemoFlagClothPath, DemoFlagCloth()},
        {kDemoCurtainClothPath, DemoCurtainCloth()},
        {writers::kDemoCoatClothPath, DemoCoatCloth()},
        {kDemoFlagStatePath, DemoFlagState()},
        {kDemoFlagStateMetaPath, ClothStateMeta(n, false, false)},
        {kDemoFlagPoleModelPath, DemoFlagPoleModel()},
        {kDemoCurtainRailModelPath, TintedBoxModelFile(DemoAt(-0.8f, -0.03f, -0.03f),
                                                       DemoAt(0.8f, 0.03f, 0.03f), "rail", 0.5f, 0.4f, 0.3f,
                                                       textures::kMetalTexturePath)},
        {kDemoFlagPoleSkeletonPath, writers::SkeletonFile(DemoFlagPoleSkeleton())}};
}

} // namespace Vesk::worldfile

// --- Spring cloth: the 'CLTS' chunk --------------------------------------------------------------

namespace Vesk::worldfile
{

std::vector<ClothSpringDesc> ClothSpringsFor(const ClothMeshDesc& mesh, float totalMass)
{
    std::vector<NodeClothController::RenderVertex> vertices;
    std::vector<float> masses;
    for (const ClothVertexDesc& v : mesh.vertices)
    {
        NodeClothController::RenderVertex r{};
        std::memcpy(r.Position, v.position.data(), 12);
        std::memcpy(r.Tangent, v.tangent.data(), 12);
        std::memcpy(r.Normal, v.normal.data(), 12);
        r.U = v.u;
        r.V = v.v;
        vertices.push_back(r);
        masses.push_back(v.mass);
    }
    std::vector<uint16_t> indices;
    for (const ClothTriangleDesc& t : mesh.triangles)
        indices.insert(indices.end(), t.index.begin(), t.index.end());
    ClothSpringInput in;
    in.Vertices = vertices.data();
    in.Masses = masses.data();
    in.NumVertices = uint32_t(vertices.size());
    in.Indices = indices.data();
    in.NumIndices = uint32_t(indices.size());
    std::vector<NodeSpringClothController::Connection> built;
    std::vector<ClothSpringDesc> out;
    if (!BuildClothConnections(in, built))
        return out;
    float coeff[ClothMaterial::MAX_COEFF];
    GetSpringClothDefaultCoefficients(coeff);
    for (NodeSpringClothController::Connection& c : built)
    {
        // The cloth's default gravity, 98.1.
        ApplyClothSpringCoefficients(c, coeff, totalMass, 98.1f, masses[c.Index1], masses[c.Index2]);
        out.push_back({c.Index1, c.Index2, c.Stiffness, c.Compression, c.InitialLength, c.BendFactor,
                       c.AxisAlignment, c.Damping});
    }
    return out;
}

ClothBytes ClothSpringsChunk(const std::vector<ClothSpringDesc>& springs, uint32_t extraBytes)
{
    ClothBytes out;
    Put32(out, 0x434C5453u);
    Put32(out, 12u + 28u * uint32_t(springs.size()) + extraBytes);
    Put32(out, 0); // two words the cloth never reads
    Put32(out, 0);
    Put32(out, uint32_t(springs.size()));
    for (const ClothSpringDesc& s : springs)
    {
        Put16(out, s.index1);
        Put16(out, s.index2);
        PutF(out, s.stiffness);
        PutF(out, s.compression);
        PutF(out, s.length);
        PutF(out, s.bend);
        PutF(out, s.alignment);
        PutF(out, s.damping);
    }
    out.insert(out.end(), extraBytes, uint8_t(0));
    return out;
}

} // namespace Vesk::worldfile
