#include "AIFirePointDemo.h"

#include "game/DemoScale.h"

namespace Vesk::demo
{

namespace
{
// An offset, x, y and z in the demo's unit of length.
void AddVector(VScriptSave::Block* block, const char* key, float x, float y, float z)
{
    VScriptSave::Key* k = block->NewKey(key);
    k->AddFloat(x * kDemoScale);
    k->AddFloat(y * kDemoScale);
    k->AddFloat(z * kDemoScale);
}
} // namespace

void AddDemoFirePointClasses(VScriptSave::Block& root)
{
    // What every demo fire point shares: the fire point anchor class, a guard's height, a wide
    // sector and the room's distances.
    VScriptSave::Block* base = root.NewBlock("FirePoint", "Base:BASE");
    base->NewKey("AnchorId")->AddString("FIRE");
    AddVector(base, "TraceHideOffset", 0.0f, 1.5f, 0.0f);
    AddVector(base, "TraceFireOffset", 0.6f, 1.5f, 0.0f);
    base->NewKey("FireSector")->AddFloat(60.0f);
    base->NewKey("FireDistance")->AddFloat(40.0f * kDemoScale);
    base->NewKey("FireDistanceZone")->AddFloat(5.0f * kDemoScale);
    base->NewKey("MinFireDistance")->AddFloat(1.0f * kDemoScale);

    // The hall's far corner: the guard leans out past the wall, the logic chooses when.
    VScriptSave::Block* corner = root.NewBlock("FirePoint", "Corner:CORN");
    corner->NewKey("Parent")->AddString("Base:BASE");
    corner->NewKey("FirePointClassID")->AddString("BaseFirePoint");
    corner->NewKey("StandHidePolicy")->AddString("STAND_POLICY_NORMAL");
    corner->NewKey("FireFirePolicy")->AddString("FIRE_POLICY_AGGRESIVE");
    // A second or so behind the pillar, then he leans out and fires: the player is not long in
    // the hall before him.
    corner->NewKey("RandomHideInterval")->AddFloat(1.0f);
    corner->NewKey("RandomHideNoise")->AddFloat(0.25f);
    corner->NewKey("LogicFileName")->AddString("scripts:logic\\firepoint.veskvs");
    // Behind the pillar at the corner's side and back (the fire point's frame: side +x, forward
    // +z): the guard hides low behind it and leans out past its edge, where the line to a target
    // in the hall passes beside it. The checks aim 18 above the target, so the hide point must be
    // in the pillar's shadow from high above him.
    AddVector(corner, "TraceHideOffset", 0.5f, 1.5f, -1.2f);
    AddVector(corner, "TraceFireOffset", 1.0f, 1.5f, -1.0f);

    // The store's window: the guard looks out before he fires, the sector is the window's.
    VScriptSave::Block* window = root.NewBlock("FirePoint", "Window:WNDW");
    window->NewKey("Parent")->AddString("Base:BASE");
    window->NewKey("FirePointClassID")->AddString("ComplexFirePoint");
    window->NewKey("Symmetry")->AddBool(true);
    window->NewKey("FireSector")->AddFloat(35.0f);
    window->NewKey("DefFireAngleLimit")->AddFloat(15.0f);
}

void FillDemoFirePointLogic(VScriptSave::Block& root)
{
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString("firepoint");
    root.NewKey("UseRandom")->AddBool(false);
    // One step of the cycle per choice.
    root.NewKey("Recursive")->AddBool(false);
    VScriptSave::Block* cover = root.NewBlock("State", "STATE_COVER");
    cover->NewBlock("Transition", "STATE_FIRE")->NewKey("UTILITY_TIME_LIMIT")->AddBool(true);
    VScriptSave::Block* fire = root.NewBlock("State", "STATE_FIRE");
    fire->NewBlock("Transition", "STATE_COVER")->NewKey("UTILITY_TIME_LIMIT")->AddBool(true);
    root.NewBlock("State", "STATE_EXIT");
}

} // namespace Vesk::demo
