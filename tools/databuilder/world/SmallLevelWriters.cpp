/*
 * Builds byte blocks for small levels: a properties chunk holding the quad tree, and two one-box
 * models. Each function fills a local description and hands it to a shared writer that returns the
 * finished bytes, so no state is kept between calls.
 */
#include "world/SmallLevelWriters.h"

#include "mesh/ModelWriters.h"
#include "world/WorldChunkWriters.h"

namespace Vesk::worldfile
{

Bytes QuadTreePropertiesChunk(void (*more)(VScriptSave::Block& root))
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* qt = root.NewBlock("QuadTree");
    qt->NewKey("AreaWidth")->AddFloat(256.0f);
    qt->NewKey("AreaLength")->AddFloat(256.0f);
    qt->NewKey("MinHeight")->AddFloat(-10.0f);
    qt->NewKey("MaxHeight")->AddFloat(50.0f);
    qt->NewKey("Subdiv")->AddInt(8);
    // Runs last, so the caller finds the QuadTree block already in the root and can add to it or
    // beside it; null adds nothing.
    if (more != nullptr)
        more(root);
    return PropertiesChunk(root);
}

Bytes CrateModelFile()
{
    writers::ModelDesc desc;
    writers::ModelMeshDesc mesh;
    mesh.name = "box";
    writers::AppendBox(mesh, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    // The group takes its counts from the mesh, so it must follow AppendBox; pushed earlier, it
    // would cover zero vertices and faces.
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
    desc.meshes = {mesh};
    desc.hasBox = true;
    desc.box = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    return writers::ModelFile(desc);
}

Bytes SkinnedBoxModelFile(const Vec3& lo, const Vec3& hi)
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    skins.NewBlock("skin", "plain")->NewBlock("material", "surface")->NewKey("AlphaRef")->AddInt(0);
    writers::ModelMeshDesc mesh;
    mesh.name = "box";
    writers::AppendBox(mesh, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {0.0f, 0.0f, 0.0f}});
    writers::ModelDesc model;
    model.meshes.push_back(mesh);
    model.hasBox = true;
    model.box = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    // The model holds only a pointer to skins, which must stay alive until ModelFile has run.
    model.config = &skins;
    return writers::ModelFile(model);
}

} // namespace Vesk::worldfile
