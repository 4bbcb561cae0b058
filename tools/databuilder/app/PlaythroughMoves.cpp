// The moves playthrough ("Playthrough\moves.txt"): cover at the hall's back wall and the vault over
// the hall's box.
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

const char* const kMovesHeader = R"playthrough(# The demo's moves playthrough: the player's moves about the hall, one after another, each
# seen through in the log (what the keys offer him, and what the level's script sees of him), then
# back to the start menu through the in-game menu.
)playthrough";

// The keys are the game's defaults: W forward, E the action key (cover, the vault). Each walk starts
// with the view turned the way he goes; each move waits for the key's offer the game logs
// ("Player: the action key offers ...") and then for what the level's script sees of him.
const char* const kMoves = R"playthrough(
# Cover: he turns to the hall's back wall behind him (a little off straight, so that he always
# leaves it on the same side), walks up to it and takes cover there, his back to the wall; the
# action key lets him go again.
wait 1
mouse face 175
key W down
wait log "Player: the action key offers take cover" 20
key W up
key E tap
wait log "Player: the action key offers leave cover" 10
wait log "Level: the player stands with his back to the hall's back wall" 10
milestone "took cover at the hall's back wall"
wait 1
key E tap
wait log "Level: the player leaves the hall's back wall" 10
wait 2
milestone "left cover"

# The vault: over the box in the hall's right half, from its near side.
mouse face 39.7
key W down
wait log "Player: the action key offers vault" 20
key E tap
key W up
wait log "Level: the player is over the hall's box" 10
milestone "vaulted over the hall's box"

# Quit to the start menu.
wait 1
)playthrough";

} // namespace

const std::string& MovesPlaythrough()
{
    static const std::string text =
        std::string(kMovesHeader) + OpeningSteps() + kMoves + QuitToStartMenuSteps() + LeaveGameSteps();
    return text;
}

} // namespace Vesk::appwriters
