// The knockout playthrough ("Playthrough\knockout.txt"): the corner guard in the store taken down
// from behind with bare hands in the corner's shadow, where no other guard sees it, carried to the
// crate beside his post and hidden in it.
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

const char* const kKnockoutHeader = R"playthrough(# The demo's knockout playthrough: the player walks into
# the store, sneaks up behind the guard in its front east corner (in the shadow there no guard sees
# him), takes him down with bare hands, carries him to the crate beside his post and hides him in
# it, each step told by the level's script; then back to the start menu through the in-game menu
# and out of the game.
)playthrough";

// The keys are the game's defaults: W forward, C crouch (and up again), Tab the spy's instinct, Space
// the use list (its offer of a takedown), F the pickup list (carry the body, hide the body).
const char* const kKnockout = R"playthrough(
# Into the store through the hall's door, then to the right, up behind the corner guard.
wait 1
mouse face 0
key W down
wait log "Level: the player goes into the store" 40
mouse face 76
wait log "Level: the player is at the corner guard's back" 20
milestone "walks up behind the corner guard"

# With the instinct on (Tab) and crouched (C) he sneaks on: the use list offers the takedown once
# he is within reach, and Space takes it.
key Tab tap
key C tap
wait log "Player: the use key offers take down" 10
key W up
key Space tap
wait log "Level: the corner guard is knocked out" 15
milestone "took the corner guard down"

# Standing again (C), he turns to the body behind him and walks up to it until the pickup list
# offers it; F lifts it onto his shoulder.
wait 1
key C tap
mouse face -125
wait 0.5
key W down
wait log "Player: the pickup key offers carry the body" 5
key W up
key F tap
wait log "Level: the player carries the corner guard" 10
milestone "carries the corner guard"

# To the crate beside the post, facing it: the pickup list offers to hide the body, and F puts it in.
wait 1
mouse face 150
wait 0.3
key W down
wait log "Player: the pickup key offers hide the body" 10
key W up
key F tap
wait log "Level: the corner guard is hidden in the crate" 15
milestone "hid the corner guard in the crate"

# Quit to the start menu.
wait 1
)playthrough";

} // namespace

const std::string& KnockoutPlaythrough()
{
    static const std::string text =
        std::string(kKnockoutHeader) + OpeningSteps() + kKnockout + QuitToStartMenuSteps() + LeaveGameSteps();
    return text;
}

} // namespace Vesk::appwriters
