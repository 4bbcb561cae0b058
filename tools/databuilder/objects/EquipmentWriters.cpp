/*
 * Builds the demo's equipment templates, a uniform, a bottle and two mission items, in one tree
 * and returns it as a single file image. The class is set on the root first, then each template
 * gets its blocks and keys, and VScriptImage comes last because it has to see the finished tree.
 * Numbers are written as they stand, with no demo scale applied.
 */
#include "objects/EquipmentWriters.h"
#include "objects/TemplateWriters.h"
#include "mesh/MeshDemo.h"

namespace Vesk::objwriters
{

// Uses the same "Equipment" string as AddEquipmentTemplate below; the two have to agree.
// EquipmentDemoFiles calls it once on a new root, before any template is added.
void SetEquipmentTemplateClass(VScriptSave::Block& root)
{
    SetTemplateClass(root, "Equipment");
}

// The returned block is part of root's tree: callers fill it in place and do not free it.
VScriptSave::Block* AddEquipmentTemplate(VScriptSave::Block& root, const char* name)
{
    return AddTemplate(root, "Equipment", name);
}

std::vector<ObjectDemoFile> EquipmentDemoFiles()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    SetEquipmentTemplateClass(root);

    // A guard's uniform that the player can put on, drawn as the characters are.
    VScriptSave::Block* wear = AddEquipmentTemplate(root, "Wear:Guard");
    wear->NewBlock("Visual")->NewKey("model")->AddString(writers::kDemoCharacterModelPath);
    VScriptSave::Block* wearPhysics = wear->NewBlock("Physics");
    wearPhysics->NewKey("Material")->AddString("fabric");
    // The body's mass and the item's Weight under Properties are separate keys with separate
    // values, here 2 and 3. Changing one leaves the other as it was.
    wearPhysics->NewKey("Mass")->AddFloat(2.0f);
    VScriptSave::Block* wearProps = wear->NewBlock("Properties");
    wearProps->NewKey("Weight")->AddFloat(3.0f);
    wearProps->NewKey("PackOnly")->AddBool(true);
    wearProps->NewKey("CategoryId")->AddString("WEAR");
    wearProps->NewKey("PickupAnim")->AddString("pickup");
    VScriptSave::Block* wearHud = wear->NewBlock("Hud");
    wearHud->NewKey("iconId")->AddString("UNIF");
    wearHud->NewKey("name")->AddString("Guard uniform");

    // A bottle to throw: it breaks into four pieces and rings on landing.
    VScriptSave::Block* bottle = AddEquipmentTemplate(root, "Bottle");
    bottle->NewBlock("Visual")->NewKey("model")->AddString("models\\bottle.vmf");
    VScriptSave::Block* bottlePhysics = bottle->NewBlock("Physics");
    bottlePhysics->NewKey("Shape")->AddString("cylinder");
    bottlePhysics->NewKey("Material")->AddString("glass");
    bottlePhysics->NewKey("weight")->AddFloat(0.4f);
    VScriptSave::Block* bottleProps = bottle->NewBlock("Properties");
    // The four pieces the bottle breaks into, stored as an integer.
    bottleProps->NewKey("Tessellate")->AddInt(4);
    bottleProps->NewKey("ShowInHands")->AddBool(true);
    bottleProps->NewKey("Weight")->AddFloat(0.5f);
    bottleProps->NewKey("ExplodeSound")->AddString("Shot");
    bottleProps->NewKey("collidetag")->AddString("bottle");
    bottleProps->NewKey("StepSound")->AddString("Player");
    bottle->NewBlock("Hud")->NewKey("name")->AddString("Bottle");

    // A lighter the player carries for a mission, held at an angle.
    VScriptSave::Block* lighter = AddEquipmentTemplate(root, "Custom:Lighter");
    lighter->NewBlock("Visual")->NewKey("model")->AddString("models\\crate.vmf");
    VScriptSave::Block* lighterProps = lighter->NewBlock("Properties");
    lighterProps->NewKey("Weight")->AddFloat(0.1f);
    // NoDrop and PlayerThrow are two separate settings: one is set to true and the other to false
    // to keep a mission item with the player. The papers below use the same pair.
    lighterProps->NewKey("NoDrop")->AddBool(true);
    lighterProps->NewKey("PlayerThrow")->AddBool(false);
    lighterProps->NewKey("AttachSlot")->AddInt(2);
    lighterProps->NewKey("DefaultUniqueId")->AddString("LITE");
    // Three angles in one key, told apart by their order, so the zeros have to be written too.
    VScriptSave::Key* angle = lighterProps->NewKey("WorldAngle");
    angle->AddFloat(90.0f);
    angle->AddFloat(0.0f);
    angle->AddFloat(0.0f);
    VScriptSave::Block* lighterHud = lighter->NewBlock("Hud");
    lighterHud->NewKey("iconId")->AddString("LITE");
    lighterHud->NewKey("name")->AddString("Lighter");

    // The papers the demo level's mission sends the player for: a small bundle he carries away.
    VScriptSave::Block* papers = AddEquipmentTemplate(root, "Custom:Papers");
    papers->NewBlock("Visual")->NewKey("model")->AddString("models\\crate.vmf");
    VScriptSave::Block* papersProps = papers->NewBlock("Properties");
    papersProps->NewKey("Weight")->AddFloat(0.2f);
    papersProps->NewKey("NoDrop")->AddBool(true);
    papersProps->NewKey("PlayerThrow")->AddBool(false);
    // The same four letters serve as the item's default id and as its HUD icon, as they do for the
    // lighter. They are separate keys, so a change to one does not carry over.
    papersProps->NewKey("DefaultUniqueId")->AddString("PAPR");
    VScriptSave::Block* papersHud = papers->NewBlock("Hud");
    papersHud->NewKey("iconId")->AddString("PAPR");
    papersHud->NewKey("name")->AddString("Papers");

    std::vector<ObjectDemoFile> files;
    files.push_back({"Scripts\\Templates\\Equipment.veskvs", VScriptImage(root)});
    return files;
}

} // namespace Vesk::objwriters
