/*
 * Builds the bytes of box models and of the definitions that break them into parts. The tinted
 * variant makes a skin tree and passes it to the plain box writer, which fits the texture
 * coordinates to the box, adds a collision mesh of the same corners and hands the description to
 * the model writer. Separately, part descriptions such as the demo crate's become a script tree
 * that refers to models by name.
 */
#include "world/BreakableWriters.h"


#include "Core/VScriptSave.h"
#include "game/DemoScale.h"
#include "PhysicsConfig.h"
#include "Math/Vector3.h"
#include "mesh/MeshDemo.h"
#include "mesh/ModelWriters.h"

namespace Vesk::worldfile
{

Bytes BoxCollisionMesh(const Vec3& lo, const Vec3& hi)
{
    std::vector<std::array<float, 3>> v;
    // Bits 0, 1 and 2 of the index choose hi over lo on x, y and z: corner 5 (binary 101) is hi x,
    // lo y, hi z. The quads below rely on this numbering.
    for (int i = 0; i < 8; ++i)
        v.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    const Vector3 centre((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    auto at = [&](uint16_t i) { return Vector3(v[i][0], v[i][1], v[i][2]); };
    const uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    std::vector<std::array<uint16_t, 3>> faces;
    for (const auto& q : quads)
        for (std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{q[0], q[1], q[2]}, {q[0], q[2], q[3]}})
        {
            // The normal has to point away from the centre, whichever way the quad lists its
            // corners. In a box from 0 to 1, triangle 0, 2, 6 has the normal (1, 0, 0) while
            // corner 0 lies at -0.5 from the centre on x: the product is -0.5, and the swap gives
            // 0, 6, 2.
            if ((at(t[1]) - at(t[0])).Cross(at(t[2]) - at(t[0])).Dot(at(t[0]) - centre) < 0.0f)
                std::swap(t[1], t[2]);
            faces.push_back(t);
        }
    return writers::CollisionMeshBytes(v, faces);
}

Bytes BoxModelFile(const Vec3& lo, const Vec3& hi, const char* name, const VScriptSave::Block* skins)
{
    writers::ModelDesc desc;
    writers::ModelMeshDesc mesh;
    mesh.name = name;
    writers::AppendBox(mesh, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
    // Faces in pairs along x, y and z; a face's u runs along the next axis, its v the one after.
    for (size_t i = 0; i < mesh.channels[0].size(); ++i)
    {
        // Relies on eight vertices, two faces, for each axis: vertex 10 gives axis 1, so its u
        // scales with z and its v with x. A side of 3 * kDemoScale multiplies the coordinate by 3.
        const size_t axis = i / 8, u = (axis + 1) % 3, v = (axis + 2) % 3;
        mesh.channels[0][i][0] *= (hi[u] - lo[u]) / kDemoScale;
        mesh.channels[0][i][1] *= (hi[v] - lo[v]) / kDemoScale;
    }
    // The group counts the finished mesh and has to be added before the mesh is copied into desc.
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
    desc.meshes = {mesh};
    desc.hasBox = true;
    desc.box = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    desc.collisionSets = {{{name, 3, BoxCollisionMesh(lo, hi)}}};
    // Only the pointer is stored here, so the caller's tree has to live until ModelFile returns.
    desc.config = skins;
    return writers::ModelFile(desc);
}

Bytes TintedBoxModelFile(const Vec3& lo, const Vec3& hi, const char* name, float r, float g, float b,
                         const char* picture)
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    writers::AddDemoSkin(skins, name, {name}, r, g, b, "world", picture);
    return BoxModelFile(lo, hi, name, &skins);
}

ExplosionModelDesc DemoBreakableCrate(const std::string& modelName)
{
    ExplosionModelDesc crate;
    crate.name = modelName;
    crate.explodeForce = 30;
    crate.uniqueId = "brk";
    ExplosionPartDesc base;
    base.model = modelName;
    base.physics = false;
    crate.parts.push_back(base);
    for (int i = 0; i < 2; ++i)
    {
        ExplosionPartDesc board;
        board.model = modelName;
        // The first board sits at -0.3 on x and the second at 0.3, each with a force towards its
        // own side and up.
        board.position = {(i == 0 ? -0.3f : 0.3f) * kDemoScale, 0.6f * kDemoScale, 0.0f};
        board.forceStrength = 2.0f * kDemoScale; // a speed along the force
        board.force = {i == 0 ? -1.0f : 1.0f, 1.0f, 0.0f};
        board.mass = 2.0f;
        board.physicsTemplate = "DynamicBrush"; // the configuration's template of loose brushes
        crate.parts.push_back(board);
    }
    return crate;
}

Bytes ExplosionDefinesFile(const std::vector<ExplosionModelDesc>& models)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    for (const ExplosionModelDesc& m : models)
    {
        VScriptSave::Block* block = root.NewBlock("ExplosionObject", m.name.c_str());
        block->NewKey("ExplodeForce")->AddInt(m.explodeForce);
        // An empty id leaves the key out instead of writing an empty string.
        if (!m.uniqueId.empty())
            block->NewKey("UniqueId")->AddString(m.uniqueId.c_str());
        for (const ExplosionPartDesc& p : m.parts)
        {
            VScriptSave::Block* part = block->NewBlock("Part");
            part->NewKey("Model")->AddString(p.model.c_str());
            part->NewKey("PhysicsEnabled")->AddBool(p.physics);
            part->NewKey("CanbeForced")->AddBool(p.canBeForced);
            VScriptSave::Key* pos = part->NewKey("Position");
            for (float f : p.position)
                pos->AddFloat(f);
            VScriptSave::Key* rot = part->NewKey("Rotation");
            for (float f : p.rotation)
                rot->AddFloat(f);
            part->NewKey("DestroyForce")->AddInt(p.destroyForce);
            part->NewKey("ForceStrength")->AddFloat(p.forceStrength);
            VScriptSave::Key* force = part->NewKey("Force");
            for (float f : p.force)
                force->AddFloat(f);
            part->NewKey("FireEffect")->AddInt(p.fireEffect);
            part->NewKey("ExplosionEffect")->AddInt(p.explosionEffect);
            part->NewKey("PhysicsMaterial")->AddString(p.material.c_str());
            part->NewKey("PhysicsTemplate")->AddString(p.physicsTemplate.c_str());
            part->NewKey("PhysicsMass")->AddFloat(p.mass);
        }
    }
    return physicsconfig::FileBytes(root);
}

} // namespace Vesk::worldfile
