// The doors playthrough ("Playthrough\doors.txt"): the hall's side door looked through, its lock
// picked, the door opened and closed again.
#include "app/PlaythroughDemo.h"

#include <string>

namespace Vesk::appwriters
{

namespace
{

const char* const kDoorsHeader = R"playthrough(# The demo's doors playthrough: the player walks up to the hall's side door, looks through its
# keyhole into the store, picks its lock, opens the door and closes it again, each step seen
# through in the log (what the keys offer him, and what the level's script hears), then back to the
# start menu through the in-game menu.
)playthrough";

// The keys are the game's defaults: W forward, F pick up, E the action key, Space the use key. The lock picker takes the
// arrow keys: up turns the pick on to the next pin, right held pushes the pin under it.
const char* const kWalkAndLook = R"playthrough(
# He turns to the hall's side door, in the wall to the store left of the doorway, and walks up to
# it (the level tells him near it) until its lock is within his reach and its keyhole in his
# pickup list; walking on, he comes to a stop at its leaf.
wait 1
mouse face -21
key W down
wait log "Level: the player stands at the hall's side door" 20
wait log "Player: the use key offers pick the lock" 10
key W up
wait log "Player: the pickup key offers look through the keyhole" 10
wait 2
milestone "stands at the hall's side door"

# The pickup key takes the keyhole, the one entry of his pickup list there. Looking through it,
# the action key ends the view.
key F tap
wait log "Level: the player looks through the keyhole of the hall's side door" 10
milestone "looks through the keyhole"
wait 2
key E tap
wait log "Level: the player stops looking through the keyhole of the hall's side door" 10
milestone "stopped looking through the keyhole"

# The lock: the use key sets him to it.
wait 1
key Space tap
wait log "Player: sets to a lock of 2 pin(s)" 10
milestone "sets to the lock"
)playthrough";

// He cannot see which pin is next as a player does: he tries each place of the pick in turn,
// pushing there and turning on, until the lock gives; a lock of two pins needs at most fifteen
// turns for each (the pick never starts on the pin it wants), and a few pushes are lost while a pin
// sets and the next slides in.
const char* const kPick = R"playthrough(repeat until log "Player: the lock picking ends: the lock gives" 45
key Right down
wait 0.45
key Right up
key Up tap
wait 0.25
end
)playthrough";

const char* const kOpenAndClose = R"playthrough(wait log "Level: the lock of the hall's side door is picked" 10
milestone "picked the lock"

# The lock open, he steps up to the leaf again (picking, he stood back from it); the action key
# opens the door and, once it stands open, shuts it again.
wait 2
hold W 0.3
wait log "Player: the action key offers open the door" 10
key E tap
wait log "Level: the hall's side door opens" 10
milestone "opened the door"
wait 1
wait log "Player: the action key offers close the door" 10
key E tap
# The leaf swings back once he stands out of its way: he steps back from it, a short step at a
# time, until the level says it is shut (how far the leaf needs him depends on where he stopped).
repeat until log "Level: the hall's side door closes" 8
wait 0.5
key S down
wait 0.3
key S up
end
milestone "closed the door"

# Quit to the start menu.
wait 1
)playthrough";

} // namespace

const std::string& DoorsPlaythrough()
{
    static const std::string text = std::string(kDoorsHeader) + OpeningSteps() + kWalkAndLook + kPick +
                                    kOpenAndClose + QuitToStartMenuSteps() + LeaveGameSteps();
    return text;
}

} // namespace Vesk::appwriters
