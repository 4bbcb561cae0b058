// The climb playthrough ("Playthrough\climb.txt"): up the store's ladder onto the roof and down
// again, then up to the ledge of the store's loading platform, along it and up onto the platform.
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

const char* const kClimbHeader = R"playthrough(# The demo's climb playthrough: the ladder and the ledge in the store, each move seen through
# in the log (what the keys offer him, and what the level's script sees of him), then back to the
# start menu through the in-game menu.
)playthrough";

// The keys are the game's defaults: W forward, S back, D right, E the action key (the ladder, the
// ledge). The walks stop where the level says he stands (its places in the store tell the moment
// he steps into them) and the moves wait for the key's offer the game logs ("Player: the action key
// offers ..."). He walks along the walls where he can: a wall, not the frame rate, sets where he
// ends up.
const char* const kClimb = R"playthrough(
# The ladder stands along the store's west wall. Through the hall's door, then west along the
# store's front wall into its front left corner, and north along the west wall to the ladder: the
# action key offers the climb as he walks up to it.
wait 1
mouse face 0
key W down
wait log "Level: the player stands inside the store's door" 30
mouse face -100
wait log "Level: the player stands in the store's front left corner" 20
mouse face 0
wait log "Level: the player stands at the ladder's foot" 20
wait log "Player: the action key offers climb the ladder" 10
key E tap
key W up
wait log "Level: the player is on the ladder" 10
milestone "on the ladder"

# W climbs him up through the hatch onto the store's roof; walking on towards the hall he comes to
# the ladder's top, where the action key offers the way down, and S takes him down to the floor.
key W down
wait log "Level: the player is up on the store's roof" 20
milestone "up on the store's roof"
wait log "Player: the action key offers climb the ladder" 10
key E tap
key W up
wait log "Level: the player is on the ladder" 20
key S down
wait log "Level: the player is off the ladder" 20
key S up
milestone "down the ladder"

# The ledge runs along the front of the loading platform in the store's front right corner. East
# across the store to the east wall in front of the platform, then towards it: under the ledge's
# east end he jumps up and hangs from it, moves along it to his right and climbs up onto the
# platform.
wait 1
mouse face 90
key W down
wait log "Level: the player stands in front of the ledge" 20
mouse face 180
wait log "Level: the player stands under the ledge" 20
key E tap
key W up
wait log "Level: the player hangs from the ledge" 10
milestone "hangs from the ledge"
wait 0.5
key D down
wait log "Level: the player moves along the ledge" 10
key D up
milestone "moved along the ledge"
wait 0.5
key W down
wait log "Level: the player climbs up onto the ledge" 10
key W up
milestone "climbed up onto the platform"

# Quit to the start menu.
wait 1
)playthrough";

} // namespace

const std::string& ClimbPlaythrough()
{
    static const std::string text =
        std::string(kClimbHeader) + OpeningSteps() + kClimb + QuitToStartMenuSteps() + LeaveGameSteps();
    return text;
}

} // namespace Vesk::appwriters
