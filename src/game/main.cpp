// The game program's entry point: the command line's help, the AI manager's creator, the demo
// scenes that stand in for a level, then the application (global objects, the start-up steps, the
// frame loop, the shutdown steps). It says plainly what is not built.
#include "AI/AI_IManager.h"
#include "AI/AI_Manager.h"
#include "Client/MainPC.h"
#include "game/CommandLine.h"
#include "game/GameStandIn.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using namespace Vesk::kavrel;
    const CommandLine cmd = ParseCommandLine(argc, argv);
    if (cmd.help)
    {
        std::fputs(CommandLineHelp(), stdout);
        return 0;
    }
    for (const std::string& warning : cmd.warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
    SetApplicationArguments(argc, argv);
    // The level AI's manager lives above the application: its creator is registered here.
    ai::IManager::SetCreator(&ai::Manager::New);
    RegisterGameStandIn();
    std::printf("Vesk: starting the application.\n");
    const int status = WinMain(nullptr, nullptr, "", 0);
    std::printf("Not built yet: levels and saved games (no level loads; the demo scenes stand in for one), the HUD "
                "and the menus, the game objects in a level, the world renderer (the batched "
                "crates are built but not drawn; the demo figure draws through the render manager, and the small "
                "world that stands in for the terrain world culls, occludes and draws its model nodes through it "
                "inside the frame; the demo level's terrain world is culled on its thread and drawn by the world "
                "frame in its pass order, its scene queue, sky and landscape still plain: no light lists, shadows, "
                "point or projected lights, decals, effects, flares, water or post effects yet), the footprints are kept in the ground's leaves but not "
                "drawn, the terrain world's per-frame update and node registry (it loads the demo level's "
                "world file and lists it; its room queries, placement, effects and decals are built but not yet "
                "used by the game), the physics step and controllers, the game's own use of the trace service's "
                "sweeps (they are built; its rays answer one from the camera each second), scripts in the game, the AI's actors, senses "
                "and tasks.\n");
    return status;
}
