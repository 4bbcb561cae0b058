#include "level/LevelDemo.h"

#include "support/GameChunkWriter.h"

namespace Vesk::levelwriters
{

std::vector<gamechunks::EntityRecord> DemoLevelItems()
{
    using gamechunks::Tag;
    // A bottle on the floor of the hall, a guard's uniform and a lighter beside the spawn point.
    gamechunks::EntityRecord bottle;
    bottle.classAndTemplate = "Equipment\\Bottle";
    bottle.name = "bottle01";
    bottle.position = DemoAt(1.5f, 0.2f, -5.0f);
    bottle.id = Tag("BTL1");
    bottle.extra[1] = 80.0f * kDemoScale; // its view distance

    gamechunks::EntityRecord uniform;
    uniform.classAndTemplate = "Equipment\\Wear:Guard";
    uniform.name = "uniform01";
    uniform.position = DemoAt(-1.5f, 0.0f, -5.0f);
    uniform.id = Tag("WEAR");
    // The player's own clothes of a guard: the player template's skin named after the guard.
    uniform.exParameters = gamechunks::ExTexts({{"SkinTemplate", "Guard"}});

    gamechunks::EntityRecord lighter;
    lighter.classAndTemplate = "Equipment\\Custom:Lighter";
    lighter.name = "lighter01";
    lighter.position = DemoAt(0.5f, 0.5f, -4.0f);
    // A decoy on the hall's floor: the explosive the HUD's decoy panel follows once it is set down.
    gamechunks::EntityRecord decoy;
    decoy.classAndTemplate = "Weapon\\Decoy";
    decoy.name = "decoy01";
    decoy.position = DemoAt(-0.5f, 0.2f, -4.5f);
    decoy.id = Tag("DCY1");
    // The yard's swinging door's trap: a small grenade (a blast of 6 demo units) that the door's
    // record names; the level fits it into the door, and opening the door lights it.
    gamechunks::EntityRecord trap;
    trap.classAndTemplate = "Weapon\\F1";
    trap.name = "doortrap01";
    trap.position = DemoAt(40.0f, 1.5f, 40.0f); // at the door
    trap.id = Tag("TRP1");
    // The mission's papers on the store's floor, ahead of the player as he comes through its door.
    gamechunks::EntityRecord papers;
    papers.classAndTemplate = "Equipment\\Custom:Papers";
    papers.name = "papers01";
    papers.position = DemoAt(kDemoPapersX, 0.2f, kDemoPapersZ);
    papers.id = Tag("PAPR");
    return {bottle, uniform, lighter, decoy, trap, papers};
}

} // namespace Vesk::levelwriters
