#include "WorldDemoData.h"

#include "textures/DemoTextures.h"

#include <cstdio>

#include "Core/VScriptSave.h"
#include "game/DemoScale.h"
#include "mesh/ModelWriters.h"

namespace Vesk::demo
{

std::string PlaceFigureScript()
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "-- Places the figure in front of the wall, turned toward the camera.\n"
                  "if figure then\n"
                  "    node.SetPosition(figure, 0, 0, %g)\n"
                  "    node.SetRotation(figure, 0, 180, 0)\n"
                  "    node.InvalidateTransforms(figure)\n"
                  "end\n",
                  double(2.0f * kDemoScale));
    return text;
}

namespace
{
using Corner = std::array<float, 3>;
// A corner given in the demo's unit of length.
constexpr Corner At(float x, float y, float z)
{
    return {x * kDemoScale, y * kDemoScale, z * kDemoScale};
}

// A mesh of one box from min to max, and the model's box the same.
writers::ModelMeshDesc Box(writers::ModelDesc& model, const char* name, const Corner& min, const Corner& max)
{
    model.hasBox = true;
    model.box = {min[0], min[1], min[2], max[0], max[1], max[2]};
    writers::ModelMeshDesc m;
    m.name = name;
    writers::AppendBox(m, min, max);
    m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {0.0f, 0.0f, 0.0f}});
    return m;
}

// One skin of one material of the demo effect in a colour and a picture.
writers::Bytes WithSkin(writers::ModelDesc& model, float r, float g, float b, const char* picture)
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    VScriptSave::Block* material = skins.NewBlock("skin", "default")->NewBlock("material", "surface");
    material->NewKey("ShaderFX")->AddString("demo");
    VScriptSave::Key* texture = material->NewKey("texture");
    texture->AddString("Diffuse");
    texture->AddString(textures::MaterialTextureName(picture).c_str());
    VScriptSave::Key* constant = material->NewKey("MatConstant");
    constant->AddInt(0);
    for (float f : {r, g, b, 1.0f})
        constant->AddFloat(f);
    model.config = &skins;
    return writers::ModelFile(model);
}
} // namespace

writers::Bytes DemoPropModel()
{
    // A short rod held at its middle: the grip at the model's origin.
    writers::ModelDesc model;
    model.meshes = {Box(model, "grip", At(-0.02f, -0.02f, -0.15f), At(0.02f, 0.02f, 0.15f))};
    return WithSkin(model, 0.8f, 0.7f, 0.3f, textures::kMetalTexturePath);
}

writers::Bytes DemoWallModel()
{
    // Four units wide, three high, a fifth deep, standing on the ground.
    writers::ModelDesc model;
    model.meshes = {Box(model, "wall", At(-2.0f, 0.0f, -0.1f), At(2.0f, 3.0f, 0.1f))};
    model.occluders = {writers::BoxOccluder(At(-2.0f, 0.0f, -0.1f), At(2.0f, 3.0f, 0.1f))};
    return WithSkin(model, 0.6f, 0.6f, 0.65f, textures::kConcreteTexturePath);
}

writers::Bytes DemoBlockModel()
{
    // Half a unit each way, centred on its origin.
    writers::ModelDesc model;
    model.meshes = {Box(model, "block", At(-0.25f, -0.25f, -0.25f), At(0.25f, 0.25f, 0.25f))};
    return WithSkin(model, 0.7f, 0.4f, 0.2f, textures::kWoodTexturePath);
}

writers::Bytes DemoBottleModel()
{
    // A small upright bottle of the demo texture, its base at the origin: glass breaks into
    // pieces cut from its mesh's texture.
    writers::ModelDesc model;
    model.meshes = {Box(model, "bottle", At(-0.04f, 0.0f, -0.04f), At(0.04f, 0.25f, 0.04f))};
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    VScriptSave::Block* material = skins.NewBlock("skin", "default")->NewBlock("material", "glass");
    material->NewKey("ShaderFX")->AddString("demo");
    VScriptSave::Key* texture = material->NewKey("texture");
    texture->AddString("Diffuse");
    texture->AddString("textures\\demo.tga");
    model.config = &skins;
    return writers::ModelFile(model);
}

std::vector<WorldDemoFile> MakeWorldDemoFiles()
{
    const writers::Bytes prop = DemoPropModel(), wall = DemoWallModel(), block = DemoBlockModel();
    const writers::Bytes bottle = DemoBottleModel();
    return {
        {kDemoPropModelPath, std::string(prop.begin(), prop.end())},
        {kDemoBottleModelPath, std::string(bottle.begin(), bottle.end())},
        {kDemoWallModelPath, std::string(wall.begin(), wall.end())},
        {kDemoBlockModelPath, std::string(block.begin(), block.end())},
        {kDemoPlaceScriptPath, PlaceFigureScript()},
    };
}

} // namespace Vesk::demo
