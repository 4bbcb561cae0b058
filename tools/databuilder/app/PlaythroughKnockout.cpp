// The knockout playthrough ("Playthrough\knockout.txt"): the corner guard in the store taken down
// from behind with bare hands in the corner's shadow, where no other guard sees it, carried to the
// crate on the floor beside the loading platform and hidden in it.
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

const char* const kKnockoutHeader = R"playthrough(# The demo's knockout playthrough: the player walks into
# the store, sneaks up behind the guard in its front east corner (in the shadow there no guard sees
# him), takes him down with bare hands, carries him to the crate against the store's front wall
# beside the loading platform and hides him in it, each step told by the level's script; then back
# to the start menu through the in-game menu and out of the game.
)playthrough";

// The keys are the game's defaults: W forward, C crouch (and up again), Tab the spy's instinct, Space
// the use list (its offer of a takedown), F the pickup list (carry the body, hide the body).
const char* const kKnockout = R"playthrough(
# With the instinct on (Tab) and crouched (C) he sneaks on until the use list offers the takedown
# (he is then within reach of the guard's back); he stops there and Space takes it.
key Tab tap
key C tap
key W down
wait log "Player: the use key offers take down" 15
key W up
key Space tap
wait log "Level: the corner guard is knocked out" 15
milestone "took the corner guard down"

# Standing again (C), he turns to the body behind him and walks up to it until the pickup list
# offers it; F lifts it onto his shoulder. (An offer from before he walks, when the body may be
# offered for a moment as it falls and be out of reach again, does not count.)
wait 1
key C tap
wait 0.5
mouse face -125
key W down
wait log "Player: the pickup key offers carry the body" 5
key W up
key F tap
wait log "Level: the player carries the corner guard" 10
milestone "carries the corner guard"

# To the crate beside the platform, its open side towards the store: he turns from where he lifted
# the body, in front of the platform, to the crate (ahead of him and to his right, towards the
# store's front wall) and walks up to it until the pickup list offers to hide the body; F puts it in.
wait 1.3
mouse face -155
key W down
wait log "Player: the pickup key offers hide the body" 10
key W up
key F tap
wait log "Level: the corner guard is hidden in the crate" 15
milestone "hid the corner guard in the crate"

# Quit to the start menu.
wait 1
)playthrough";

// From the start tip into the store and up behind the corner guard, who stands in its front east
// corner facing the east wall. He stops a step inside the door (where the level tells he stands, on
// the walk's own step) before he turns, so that he walks at the guard from there whatever the
// length of the frames, and stops again at the guard's back.
const char* const kCornerGuardBack = R"playthrough(
# Into the store through the hall's door; a step inside it he stops, turns right towards the
# corner guard and walks up behind him.
wait 1
mouse face 0
key W down
wait log "Level: the player stands inside the store's door" 40
key W up
mouse face 82
key W down
wait log "Level: the player is at the corner guard's back" 20
key W up
milestone "walks up behind the corner guard"
)playthrough";

} // namespace

const char* CornerGuardBackSteps()
{
    return kCornerGuardBack;
}

const std::string& KnockoutPlaythrough()
{
    static const std::string text = std::string(kKnockoutHeader) + OpeningSteps() + kCornerGuardBack +
                                    kKnockout + QuitToStartMenuSteps() + LeaveGameSteps();
    return text;
}

} // namespace Vesk::appwriters
