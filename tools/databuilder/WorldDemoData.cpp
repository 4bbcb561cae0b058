#include "WorldDemoData.h"

#include "Core/VScriptSave.h"
#include "mesh/ModelWriters.h"

namespace Vesk::demo
{

const char* const kPlaceFigureScript = "-- Places the figure in front of the wall, turned toward the camera.\n"
                                       "if figure then\n"
                                       "    node.SetPosition(figure, 0, 0, 2)\n"
                                       "    node.SetRotation(figure, 0, 180, 0)\n"
                                       "    node.InvalidateTransforms(figure)\n"
                                       "end\n";

namespace
{
writers::ModelMeshDesc Box(const char* name, const std::array<float, 3>& min, const std::array<float, 3>& max)
{
    writers::ModelMeshDesc m;
    m.name = name;
    writers::AppendBox(m, min, max);
    m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {0.0f, 0.0f, 0.0f}});
    return m;
}

// One skin of one material of the demo effect in a colour.
writers::Bytes WithSkin(writers::ModelDesc& model, float r, float g, float b)
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    VScriptSave::Block* material = skins.NewBlock("skin", "default")->NewBlock("material", "surface");
    material->NewKey("ShaderFX")->AddString("demo");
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
    model.meshes = {Box("grip", {-0.02f, -0.02f, -0.15f}, {0.02f, 0.02f, 0.15f})};
    model.hasBox = true;
    model.box = {-0.02f, -0.02f, -0.15f, 0.02f, 0.02f, 0.15f};
    return WithSkin(model, 0.8f, 0.7f, 0.3f);
}

writers::Bytes DemoWallModel()
{
    // Four units wide, three high, a fifth deep, standing on the ground.
    writers::ModelDesc model;
    model.meshes = {Box("wall", {-2.0f, 0.0f, -0.1f}, {2.0f, 3.0f, 0.1f})};
    model.occluders = {writers::BoxOccluder({-2.0f, 0.0f, -0.1f}, {2.0f, 3.0f, 0.1f})};
    model.hasBox = true;
    model.box = {-2.0f, 0.0f, -0.1f, 2.0f, 3.0f, 0.1f};
    return WithSkin(model, 0.6f, 0.6f, 0.65f);
}

writers::Bytes DemoBlockModel()
{
    // Half a unit each way, centred on its origin.
    writers::ModelDesc model;
    model.meshes = {Box("block", {-0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, 0.25f})};
    model.hasBox = true;
    model.box = {-0.25f, -0.25f, -0.25f, 0.25f, 0.25f, 0.25f};
    return WithSkin(model, 0.7f, 0.4f, 0.2f);
}

writers::Bytes DemoBottleModel()
{
    // A small upright bottle of the demo texture, its base at the origin: glass breaks into
    // pieces cut from its mesh's texture.
    writers::ModelDesc model;
    model.meshes = {Box("bottle", {-0.04f, 0.0f, -0.04f}, {0.04f, 0.25f, 0.04f})};
    model.hasBox = true;
    model.box = {-0.04f, 0.0f, -0.04f, 0.04f, 0.25f, 0.04f};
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
        {kDemoPlaceScriptPath, kPlaceFigureScript},
    };
}

} // namespace Vesk::demo
