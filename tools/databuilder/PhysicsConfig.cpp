/*
 * Builds a physics configuration as a tree of script blocks and turns the tree into bytes. The
 * setters and Add functions write into a root block the caller supplies: templates, materials and
 * model parameters each gather under one section, made on first use. BuildDemoConfig fills such a
 * root with the demo's values, and FileBytes or ImageBytes then serialise whatever the root holds.
 * Nothing is kept between calls, so the root carries all the state and must be filled before it is
 * written.
 */
#include "databuilder/PhysicsConfig.h"

#include "game/DemoScale.h"

#include <cstdio>
#include <cstdlib>

namespace Vesk::physicsconfig
{

// Finds before it creates, so repeated calls share one section; calling NewBlock each time would
// scatter the templates or materials over several blocks of the same name.
Block* Section(Block& root, const char* name)
{
    Block* block = root.FindBlock(name);
    return block != nullptr ? block : root.NewBlock(name);
}

// Unlike the section, the template is not looked up first: each call asks for a new block, and the
// order of calls sets the order of the templates.
Block* AddTemplate(Block& root, const char* name)
{
    return Section(root, "Templates")->NewBlock("Template", name);
}

// The names are stored as one string, unparsed, so "A | B" and "A|B" reach the output as written.
void SetMask(Block* block, const char* key, const char* names)
{
    block->NewKey(key)->AddString(names);
}

void SetBool(Block* block, const char* key, bool value)
{
    block->NewKey(key)->AddBool(value);
}

void SetString(Block* block, const char* key, const char* text)
{
    block->NewKey(key)->AddString(text);
}

void SetFloat(Block* block, const char* key, float value)
{
    block->NewKey(key)->AddFloat(value);
}

void SetFloats(Block* block, const char* key, const Vector3& value)
{
    VScriptSave::Key* k = block->NewKey(key);
    k->AddFloat(value.x);
    k->AddFloat(value.y);
    k->AddFloat(value.z);
}

Block* AddMaterial(Block& root, const char* id)
{
    return Section(root, "Materials")->NewBlock("Material", id);
}

namespace
{
Block* Child(Block* block, const char* name)
{
    Block* child = block->FindBlock(name);
    return child != nullptr ? child : block->NewBlock(name);
}
} // namespace

// The pair value goes into a child block that shares its name with the plain "Friction" key. Metal
// gets both: the key at 0.4 and, inside the block, "Wood" at 0.3. Only this material is changed;
// the other one gets no matching entry.
void AddFriction(Block* material, const char* other, float value)
{
    SetFloat(Child(material, "Friction"), other, value);
}

void AddBounce(Block* material, const char* other, float value)
{
    SetFloat(Child(material, "Bounce"), other, value);
}

Block* Cloth(Block* material)
{
    return Child(material, "Cloth");
}

Block* AddModel(Block& root, const char* modelName)
{
    return Section(root, "ExParameters")->NewBlock("Model", modelName);
}

void BuildDemoConfig(Block& root)
{
    // t, like m and p below, is reused: the setters act on the block most recently added, so a
    // line moved past the next Add call lands in another block.
    Block* t = AddTemplate(root, "Static");
    SetMask(t, "BlockMask", "DynamicBrush | Character");
    t = AddTemplate(root, "DynamicBrush");
    SetBool(t, "BulletDynamics", true);
    SetBool(t, "ExplosionDynamics", true);
    SetMask(t, "EnableMask", "Static | DynamicBrush | Character");
    SetMask(t, "PushMask", "DynamicBrush|Debris");
    SetMask(t, "BlockMask", "Static | DynamicBrush");
    SetMask(t, "DynamicCollideMask", "DynamicBrush | Debris");
    t = AddTemplate(root, "Character");
    SetBool(t, "StdTouchNotifyClient", true);
    SetMask(t, "BlockMask", "Static | DynamicBrush");
    SetMask(t, "CtrlCollideMask", "Character");
    t = AddTemplate(root, "Debris");
    SetBool(t, "BulletDynamics", true);
    SetBool(t, "VegetationBlock", false);
    SetString(t, "StaticBlockMask", "11110111");
    SetMask(t, "MeshCollideMask", "Static");
    // Characters' ragdolls, after the others (masks name templates by their place): their bodies
    // lie on the level's floors and crates.
    t = AddTemplate(root, "Ragdoll");
    SetMask(t, "BlockMask", "Static | DynamicBrush");

    Block* m = AddMaterial(root, "Default");
    m = AddMaterial(root, "Wood");
    SetFloat(m, "Density", DemoDensity(0.06f));
    SetFloat(m, "Friction", 0.7f);
    SetFloat(m, "Bounce", 0.2f);
    // Crates settle: a fifth of a contact's depth corrected per step, bounces off fast impacts only.
    SetFloat(m, "SoftErp", 0.2f);
    // A speed, so it scales with the demo's unit, while SoftErp above is a fraction and does not.
    SetFloat(m, "BounceVelocity", 5.0f * kDemoScale);
    SetString(m, "SoundTag", "wood");
    // The id is passed whole, colon included; nothing here splits it. Only the density is set on
    // this block.
    m = AddMaterial(root, "Oak:Wood");
    SetFloat(m, "Density", DemoDensity(0.08f));
    m = AddMaterial(root, "Metal");
    SetFloat(m, "Density", DemoDensity(0.78f));
    SetFloat(m, "Friction", 0.4f);
    SetFloat(m, "Bounce", 0.1f);
    AddFriction(m, "Wood", 0.3f);
    AddBounce(m, "Wood", 0.15f);
    m = AddMaterial(root, "Stone");
    SetFloat(m, "Density", DemoDensity(0.25f));
    SetFloat(m, "Friction", 0.8f);
    SetFloat(m, "Bounce", 0.05f);
    m = AddMaterial(root, "Ground : Stone");
    SetFloat(m, "Friction", 0.9f);
    AddBounce(m, "Rubber", 0.7f);
    m = AddMaterial(root, "Rubber");
    SetFloat(m, "Density", DemoDensity(0.11f));
    SetFloat(m, "Bounce", 0.8f);
    SetFloat(m, "Friction", 0.95f);
    m = AddMaterial(root, "Canvas");
    SetFloat(m, "Density", DemoDensity(0.02f));
    SetFloat(m, "Aero", 0.3f);
    Block* cloth = Cloth(m);
    SetFloat(cloth, "StretchFactor", 0.7f);
    SetFloat(cloth, "BendFactor", 0.1f);
    SetFloat(cloth, "WindFactor", 0.8f);
    // The cloth block has its own density, per area through DemoAreaDensity, apart from the
    // material's "Density" set through DemoDensity.
    SetFloat(cloth, "Density", DemoAreaDensity(0.01f));
    // The demo figures' ragdolls: the default drag would let a floating figure drift for good; this
    // settles it in seconds. The drag grows with the speed and the cross-section, so the figure
    // slows alike at any size of the demo's unit.
    m = AddMaterial(root, "Flesh");
    // Cross-section grows with the square of the unit, hence the division by the square: a scale
    // of 2 would give 250.
    SetFloat(m, "WaterViscosity", 1000.0f / (kDemoScale * kDemoScale));

    // The physics demo's props are built in the engine's own units (a crate 6 on a side), not the
    // demo level's.
    Block* p = AddModel(root, "models:props\\crate.vmf");
    SetString(p, "SoundTag", "wood_crate");
    // Half extents: 3 each way makes the crate 6 on a side, and the offset of 3 in y lifts the box
    // to span 0 to 6.
    SetFloats(p, "CustomBoxSides", Vector3(3.0f, 3.0f, 3.0f));
    SetFloats(p, "CustomBoxOffset", Vector3(0.0f, 3.0f, 0.0f));
    p = AddModel(root, "models:props\\barrel.vmf");
    SetString(p, "SoundTag", "metal_barrel");
    p = AddModel(root, "models:props\\chair.vmf");
    SetFloat(p, "ChairGeometryPlane", 0.45f);
    SetFloats(p, "ChairGeometryNormal", Vector3(0.0f, 0.0f, -2.0f));
    p = AddModel(root, "models:props\\table.vmf");
    SetFloats(p, "vBox1Sides", Vector3(6.0f, 0.4f, 4.0f));
    SetFloats(p, "vBox1Offset", Vector3(0.0f, 3.6f, 0.0f));
    SetFloats(p, "vBox2Sides", Vector3(0.6f, 3.6f, 0.6f));
    SetFloats(p, "vBox2Offset", Vector3(0.0f, 0.0f, 0.0f));
}

namespace
{
// Writes through an in-memory stream, with the "VDVS" tag first when magic is set. The result is
// empty if the stream cannot be opened or a write reports failure.
std::vector<uint8_t> Bytes(const Block& root, bool magic)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* fp = open_memstream(&data, &size);
    if (fp == nullptr)
        return {};
    bool ok = (!magic || std::fwrite("VDVS", 1, 4, fp) == 4) && root.Write(fp);
    // Closing flushes the stream and settles data and size, so it must come before they are read.
    std::fclose(fp);
    std::vector<uint8_t> bytes;
    if (ok)
        bytes.assign(data, data + size);
    // The buffer belongs to the caller of open_memstream and is released on failed writes too.
    std::free(data);
    return bytes;
}
} // namespace

std::vector<uint8_t> FileBytes(const Block& root)
{
    return Bytes(root, true);
}

std::vector<uint8_t> ImageBytes(const Block& root)
{
    return Bytes(root, false);
}

} // namespace Vesk::physicsconfig
