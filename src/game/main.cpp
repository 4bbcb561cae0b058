// The game program's entry point: the command line's help, the AI manager's creator, then the
// application (global objects, the start-up steps, the frame loop, the shutdown steps).
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "Client/app/MainPC.h"
#include "game/CommandLine.h"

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
    std::printf("Vesk: starting the application.\n");
    const int status = WinMain(nullptr, nullptr, "", 0);
    std::printf(
        "Left out: a reload hint (no part of the HUD draws one) and the cover's exit states (no template "
        "names them). Built and shown by the demo: the level (it loads from its world "
        "file with its loading screen, spawns its player and its guard as characters posed by their state "
        "machines into its world, which draws them; demo routines steer the demo guard and the player: the "
        "guard comes equipped from his pack, draws his pistol, fires three bullets, reloads and holsters, "
        "walks up to the yard's swinging door, which opens for him, and walks through; the player picks "
        "the knife up from the table and throws it, puts on the uniform lying in the hall, knocks the "
        "guard out and carries him into the hall's crate, where a saved game keeps him; the level script "
        "asks the guard through the \"Actor\" table and gives the door its key through the \"Level\" "
        "table; the player's control steers the player through a scripted walk, run, turns and stop with "
        "its camera, and the target camera looks at the guard for 3 s; the console hands the input to the "
        "free camera and back; by keys he draws his pistol and fires, turns instinct mode on, whistles to "
        "the guards and aims through the scoped rifle; then he takes a second guard down from behind with "
        "the knife under an action camera, wins the block fight against a third guard by presses and "
        "throws three punches; the use actions offer him the yard's door, the guard's clothes, the level "
        "script's lever and the guard's body, which he lifts, carries to the hall's crate and puts down "
        "beside it, for the crate already holds a body; he looks through a keyhole, the level script "
        "starts and stops his task, and he takes cover at a wall and steps out and back; then, in the "
        "borrowed clothes, he stands before a guard, hides behind him and steps before him again while the "
        "log follows the guard's decamouflage progress to the recognition, which the guard says aloud; "
        "then he vaults a box, climbs a ladder out at its top, hangs from a ledge and climbs up onto it; a "
        "game saved in cover loads back in cover); the world renderer (the demo level's terrain world is "
        "culled on its thread and drawn by the world frame: lit rooms with the store's lamp and its "
        "crates' cube shadows, the blinking projector on the store's floor, decals, sky, flares, the "
        "post's and the trees' sun shadows on the yard, trees and grass in the yard swaying in the wind, "
        "the glass pane breaking, rain after ten seconds and snow after twenty, the ocean's waves, and the "
        "store room's own colour table and depth of field; the walker's footprints are kept in the leaves "
        "of the demo's own ground, which the demo draws without the world renderer and so without its "
        "decals); the ragdolls (a second figure collapses as a human ragdoll, a third turns into its "
        "walk's last frame as a virtual ragdoll and back), cloth and physics (the flag waves as a spring "
        "cloth held along its pole edge in the physics manager's wind and the pole's skinned model, drawn "
        "by the world, waves with it; the curtain hangs still; the physics thread steps the crates' "
        "bodies, the demo car driving its circle on the ground outside in the vehicle world, the hinged "
        "door, the lamp on its springs, the buoy on the waves and the lift along its curves; the figure "
        "walks with the standard movement); the fight at the fire points (guard12 takes the hall corner's "
        "point and its cover and, in some runs, fires from it, as the fight's logic chooses); the tasks "
        "(the task framework and schedule, the anchors and fire points, the tactical field, service and "
        "queries, group assaults, cinematographic events, conference templates and all 23 task classes are "
        "built: a demo step asks the tactical service every few seconds for a point round the player, the "
        "far guard runs the disable task, the demo guards run the idle task at their posts and talk, the "
        "patrol guard and his follower walk the closed patrol with the patrol task, guard08 runs the "
        "script job of Scripts\\Jobs\\demo_job.lua and steps aside from the player, guard09 waves with the "
        "animation task and goes through his benches with the anchor task, guard10 looks around at a noise "
        "behind him and then walks to investigate a second one, guard11 is told of the knocked-out guard's "
        "body, investigates it and calls the alarm, guard12 is told the player ran off and searches for "
        "him, the civilian surrenders to the drawn pistol and gives up when it is lowered, companion01 "
        "follows the player with the follow-player task, guard13 shows the player to stop at the "
        "restricted zone and walks up to him when he goes on, the squad of three waits at the store's door "
        "and storms it on a \"combat_command\" to investigate a fight in the store, guard12 fights the "
        "armed player with the smart fight, and the second civilian panics at a shot beside him and runs, "
        "and a demo step logs the player's risk level, the safety of the guard's spot and his grenade "
        "decision each second); and the actors steering their characters (the level's AI data, waypoints, "
        "event scripts, static paths, the actors' logic records and the guards' animation database and "
        "chairs are loaded; every character of the level's world file gets his AI actor from his record's "
        "AI keys as the level places him, and a saved game brings each one back once; the guards' AI "
        "actors, whose view cones, memory and task schedule the "
        "AI thread steps each frame, with the AI messages of the level and the characters and the actor "
        "manager's enabling pass and queues; the NPC's movement step, steering and frame update drive a "
        "character in the tests, a patrol guard walks the level's closed patrol through the door into the "
        "store and asks a standing guard in his way to step aside, and the guard's chair sit is queued for "
        "his NPC, and a demo step asks the path manager each second for a path from the guard to the "
        "player).\n");
    return status;
}
