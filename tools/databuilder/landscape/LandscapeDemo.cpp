#include "landscape/LandscapeDemo.h"

#include <cmath>

#include "Core/VScriptSave.h"
#include "databuilder/PhysicsConfig.h"

namespace Vesk::landscape
{

namespace
{

constexpr int32_t kLeaves = 8;
constexpr float kLeafSize = 500.0f;

LeafRecord HillLeaf(float x0, float z0, int32_t n, bool rocky)
{
    LeafRecord leaf = FlatLeaf(x0, z0, x0 + kLeafSize, z0 + kLeafSize, 0.0f, n);
    for (size_t v = 0; v + 2 < leaf.Positions.size(); v += 3)
        leaf.Positions[v + 1] = DemoHeight(leaf.Positions[v], leaf.Positions[v + 2]);
    if (rocky)
    {
        // The second half of the faces in the rock material.
        const int32_t faces = int32_t(leaf.Faces.size() / 3);
        leaf.Groups = {{0, faces / 2, 0}, {faces / 2, faces - faces / 2, 1}};
    }
    return leaf;
}

// A square of 2^k × 2^k leaves from (x0, z0) as a quad tree.
NodeDesc Tree(int32_t ix, int32_t iz, int32_t count)
{
    const float origin = -0.5f * float(kLeaves) * kLeafSize;
    if (count == 1)
    {
        const float x0 = origin + float(ix) * kLeafSize, z0 = origin + float(iz) * kLeafSize;
        const bool rocky = (ix + iz) % 3 == 0;
        return LeafNode({HillLeaf(x0, z0, 8, rocky), HillLeaf(x0, z0, 2, rocky)});
    }
    const int32_t half = count / 2;
    return InnerNode({Tree(ix, iz, half), Tree(ix + half, iz, half), Tree(ix, iz + half, half),
                      Tree(ix + half, iz + half, half)});
}

Bytes Explosions()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* crate = root.NewBlock("ExplosionObject", "Crate");
    crate->NewKey("ExplodeForce")->AddInt(24);
    crate->NewKey("UniqueId")->AddString("crat");
    for (int32_t i = 0; i < 4; ++i)
    {
        VScriptSave::Block* part = crate->NewBlock("Part");
        part->NewKey("Model")->AddString("crate_plank");
        VScriptSave::Key* pos = part->NewKey("Position");
        for (float f : {float(i % 2) - 0.5f, 0.5f, float(i / 2) - 0.5f})
            pos->AddFloat(f);
        part->NewKey("CanbeForced")->AddBool(true);
        part->NewKey("PhysicsWeight")->AddFloat(0.25f);
    }
    VScriptSave::Block* barrel = root.NewBlock("ExplosionObject", "Barrel");
    VScriptSave::Block* lid = barrel->NewBlock("Part");
    lid->NewKey("Model")->AddString("barrel_lid");
    lid->NewKey("PhysicsMaterial")->AddString("Metal");
    lid->NewKey("ExplosionEffect")->AddInt(3);
    barrel->NewBlock("Part")->NewKey("Model")->AddString("barrel_body");
    return physicsconfig::FileBytes(root);
}

} // namespace

float DemoHeight(float x, float z)
{
    return 60.0f * std::sin(x * 0.0021f) * std::cos(z * 0.0017f) + 25.0f * std::sin((x + z) * 0.0009f);
}

std::vector<DemoFile> LandscapeDemoFiles()
{
    TerrainMesh mesh;
    mesh.NumLODs = 2;
    mesh.NumTexChannels = 2;
    mesh.Textures = {"ground_grass.tga", "ground_rock.tga"};
    mesh.NormalMaps = {"", ""};
    MaterialDesc grass;
    grass.Diffuse = 0;
    grass.Rgb[0] = 200;
    grass.Rgb[1] = 220;
    grass.Rgb[2] = 180;
    MaterialDesc rock;
    rock.Diffuse = 1;
    rock.Blend = 0;
    rock.Surface = "Rock";
    rock.Param = 0.5f;
    mesh.Materials = {grass, rock};
    mesh.Root = Tree(0, 0, kLeaves);

    const float half = 0.5f * float(kLeaves) * kLeafSize;
    HeightMapData map;
    map.Width = map.Height = 65;
    map.Min[0] = map.Min[1] = -half;
    map.Max[0] = map.Max[1] = half;
    for (uint32_t z = 0; z < map.Height; ++z)
        for (uint32_t x = 0; x < map.Width; ++x)
            map.Heights.push_back(DemoHeight(-half + float(x) * 2.0f * half / 64.0f,
                                             -half + float(z) * 2.0f * half / 64.0f));
    Bytes file = TerrainChunk(mesh);
    const Bytes heights = HeightMapChunk(map);
    file.insert(file.end(), heights.begin(), heights.end());
    return {{kDemoLandscapePath, file}, {kDemoExplosionsPath, Explosions()}};
}

} // namespace Vesk::landscape
