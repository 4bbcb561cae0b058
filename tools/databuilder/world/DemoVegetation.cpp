#include "world/DemoVegetation.h"

#include "Core/VScriptSave.h"
#include "mesh/MeshDemo.h"
#include "textures/DemoTextures.h"
#include "mesh/ModelWriters.h"
#include "world/BreakableWriters.h"
#include "world/DemoUnits.h"

namespace Vesk::worldfile
{

namespace
{

using PlantBox = std::pair<std::array<float, 3>, std::array<float, 3>>;

// Where a box's faces lie in its plant's picture: the range of u they take.
struct PictureSpan
{
    float u0 = 0.0f, u1 = 1.0f;
};

// A static model of one group made of boxes, with a skin of the plants effect in one colour and a
// picture (each box's faces across its span of the picture's width); a solid box gives it a
// collision set of that box, which what moves through the yard meets.
Bytes PlantModel(const char* name, const std::vector<PlantBox>& boxes, const std::vector<PictureSpan>& spans,
                 const char* picture, float r, float g, float b, const PlantBox* solid = nullptr)
{
    writers::ModelMeshDesc mesh;
    mesh.name = name;
    mesh.flags = 1; // static
    std::array<float, 3> lo = boxes.front().first, hi = boxes.front().second;
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const auto& [min, max] = boxes[i];
        const size_t first = mesh.vertices.size();
        writers::AppendBox(mesh, min, max);
        const PictureSpan span = i < spans.size() ? spans[i] : PictureSpan{};
        for (size_t v = first; v < mesh.vertices.size(); ++v)
            mesh.channels[0][v][0] = span.u0 + (span.u1 - span.u0) * mesh.channels[0][v][0];
        for (size_t k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], min[k]);
            hi[k] = std::max(hi[k], max[k]);
        }
    }
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {0.0f, 0.0f, 0.0f}});
    writers::ModelDesc model;
    model.meshes.push_back(mesh);
    model.hasBox = true;
    model.box = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    writers::AddDemoSkin(skins, "leaf", {name}, r, g, b, "plants", picture);
    model.config = &skins;
    if (solid != nullptr)
        model.collisionSets.push_back({{name, 3, BoxCollisionMesh(solid->first, solid->second)}});
    return writers::ModelFile(model);
}

} // namespace

vegmap::Map DemoVegetationMap()
{
    vegmap::Map m;
    m.strings = {"the demo yard"};
    vegmap::Object tree;
    tree.name = "tree";
    tree.batchSize = 12;
    tree.lod0 = kDemoTreeModelPath;
    tree.viewDistance = 20.0f * kDemoScale; // 200 units
    tree.lodDistance = 15.0f * kDemoScale;
    tree.bendScale = 0.6f;
    tree.flags = 0x1 | 0x10; // casts the sun's shadow; its trunk is solid
    m.objects.push_back(tree);
    vegmap::Object grass;
    grass.name = "grass";
    grass.batchSize = 20;
    grass.lod0 = kDemoGrassModelPath;
    grass.viewDistance = 8.0f * kDemoScale;
    grass.lodDistance = 6.0f * kDemoScale;
    grass.bendScale = 1.5f;
    m.objects.push_back(grass);
    // Trees in a loose row across the yard's far side, grass in a patch before them, both in
    // sight of the store's window.
    for (int32_t i = 0; i < 8; ++i)
        m.instances.push_back(vegmap::Place(0, (-9.1f + float(i) * 2.6f) * kDemoScale, 0.0f,
                                            (24.0f + float((i * 7) % 5)) * kDemoScale,
                                            0.8f + 0.1f * float(i % 3), uint8_t(i * 37)));
    for (int32_t i = 0; i < 30; ++i)
        m.instances.push_back(vegmap::Place(1, (-5.0f + float((i * 13) % 17) * 0.6f) * kDemoScale, 0.0f,
                                            (14.0f + float((i * 11) % 9) * 1.0f) * kDemoScale, 1.0f,
                                            uint8_t(i * 53)));
    return m;
}

void AppendDemoVegetationFiles(std::vector<WorldDemoFile>& files)
{
    const std::vector<uint8_t> map = vegmap::Write(DemoVegetationMap());
    files.push_back({kDemoVegetationPath, Bytes(map.begin(), map.end())});
    // A trunk and a crown, the trunk solid; a tuft of three thin blades.
    const PlantBox trunk = {DemoAt(-0.15f, 0.0f, -0.15f), DemoAt(0.15f, 2.0f, 0.15f)};
    files.push_back({kDemoTreeModelPath,
                     PlantModel("tree", {trunk, {DemoAt(-1.0f, 1.6f, -1.0f), DemoAt(1.0f, 3.6f, 1.0f)}},
                                {{0.0f, 0.5f}, {0.5f, 1.0f}}, textures::kTreeTexturePath, 0.25f, 0.5f, 0.2f,
                                &trunk)});
    files.push_back(
        {kDemoGrassModelPath, PlantModel("grass",
                                         {{DemoAt(-0.3f, 0.0f, -0.02f), DemoAt(-0.26f, 0.5f, 0.02f)},
                                          {DemoAt(-0.02f, 0.0f, -0.02f), DemoAt(0.02f, 0.6f, 0.02f)},
                                          {DemoAt(0.26f, 0.0f, -0.02f), DemoAt(0.3f, 0.45f, 0.02f)}},
                                         {}, textures::kGrassTexturePath, 0.4f, 0.65f, 0.25f)});
}

} // namespace Vesk::worldfile
