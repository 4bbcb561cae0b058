// The locks playthrough ("Playthrough\locks.txt"): out of the hall through its yard door, which he
// opens, into the yard, the pin-locked door's lock picked and the safe beside it opened.
#include "app/PlaythroughDemo.h"

#include <string>

namespace Vesk::appwriters
{

namespace
{

const char* const kLocksHeader =
    R"playthrough(# The demo's locks playthrough: the player goes out of the hall by its yard door into the yard,
# picks the lock of its pin-locked door and opens the safe beside it,
# each step seen through in the log (what the keys offer him, what the level's script hears, the
# safe's wheels as he hears them fall into place), then back to the start menu through the in-game
# menu.
)playthrough";

// The keys are the game's defaults: W forward, E the action key, Space the use key. The walks stop
// where the level says he stands (its places tell the moment he steps into them), and he stops
// before he turns. Walking along a leaf into the reach of its lock he sets to it at once, in the
// frame after the offer, before his stride takes him past (a steady tap would wait for a short frame). The mini-games'
// keys are steady taps: held over a slow frame, a tap turns the safe's dial on by more than a place.
const char* const kWalkOut = R"playthrough(
# The hall's door out into the yard is in its east wall, ahead on his right: he walks up before it
# and turns to it, steps up to its leaf until the action key offers to open it and opens it; once
# the level hears it stand open he walks out through it onto the yard's ground.
wait 1
mouse face 69.4
key W down
wait log "Level: the player stands before the hall's yard door" 20
key W up
wait 0.5
mouse face 90
key W down
wait log "Player: the action key offers open the door" 10
key W up
key E tap
wait log "Level: the hall's yard door opens" 10
milestone "opened the hall's yard door"
key W down
wait log "Level: the player goes out into the yard" 20
wait 0.5
key W up
milestone "out in the yard"
)playthrough";

// The lock has three pins. He cannot see which pin is next as a player does: he tries each place
// of the pick in turn, pushing there and turning on (right held pushes the pin under the pick, up
// turns it on to the next pin), until the lock gives.
const char* const kPick = R"playthrough(
# The pin-locked door stands a little way up the slope, east of the hall and south of his way out;
# its lock is at the east end of its leaf. He walks up before the leaf, turns to it and walks into
# it a little east of south, along it to its lock, until the use key offers to pick it, and sets to
# it.
wait 0.5
mouse face 107
key W down
wait log "Level: the player stands before the yard's locked door" 20
key W up
wait 0.5
mouse face 160
key W down
wait log "Player: the use key offers pick the lock" 10
key W up
key Space down
wait 0.01
key Space up
wait log "Player: sets to a lock of 3 pin(s)" 10
milestone "sets to the yard door's lock"
repeat until log "Player: the lock picking ends: the lock gives" 75
key Right down
wait 0.45
key Right up
key Up steady
wait 0.25
end
wait log "Level: the lock of the yard's locked door is picked" 10
milestone "picked the yard door's lock"
)playthrough";

// The safe's dial turns its last wheel, which takes the one before it along once its free play is
// used up, and that one the first. He turns it a number a tap (the right and left arrows) and
// listens: right until the first wheel falls into place, left until the second does (the last
// wheel's free play first, then the second wheel alone), right until the last one does (its free
// play leaves the others where they are); the action key opens the safe.
const char* const kSafeWalk = R"playthrough(
# East along the front of the doors, off the picked door's leaf, before the safe's; he turns to it
# and walks into it and along it until the use key offers to work its lock.
wait 1
mouse face 77
key W down
wait log "Level: the player stands before the yard's safe" 20
key W up
wait 0.5
mouse face 160
key W down
wait log "Player: the use key offers pick the lock" 10
key W up
key Space down
wait 0.01
key Space up
wait log "Player: sets to a safe of 3 wheel(s)" 10
milestone "sets to the safe"
wait 1
# Right round the free play of the last two wheels, so that the dial turns them all.
)playthrough";

const char* const kSafeTurn = R"playthrough(key Right tap
wait 0.1
)playthrough";

const char* const kSafeOpen = R"playthrough(milestone "the dial turns every wheel"
# What fell into place while the wheels were taken up is gone again: the waits look after this.
wait log "Playthrough milestone: the dial turns every wheel" 5
repeat until log "Player: the safe's wheel 1 of 3 falls into place" 60
key Right steady
wait 0.1
end
milestone "the safe's first wheel is set"
repeat until log "Player: the safe's wheel 2 of 3 falls into place" 110
key Left steady
wait 0.1
end
milestone "the safe's second wheel is set"
repeat until log "Player: the safe's wheel 3 of 3 falls into place" 60
key Right steady
wait 0.1
end
milestone "the safe's last wheel is set"
key E steady
wait log "Player: the lock picking ends: the lock gives" 10
wait log "Level: the yard's safe opens" 10
milestone "opened the safe"

# Quit to the start menu.
wait 1
)playthrough";

} // namespace

const std::string& LocksPlaythrough()
{
    static const std::string text = []
    {
        std::string t = std::string(kLocksHeader) + OpeningSteps() + kWalkOut + kPick + kSafeWalk;
        for (int i = 0; i < 100; ++i)
            t += kSafeTurn;
        return t + kSafeOpen + QuitToStartMenuSteps() + LeaveGameSteps();
    }();
    return text;
}

} // namespace Vesk::appwriters
