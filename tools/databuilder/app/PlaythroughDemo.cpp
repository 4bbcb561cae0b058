#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

const std::string& DemoPlaythrough()
{
    static const std::string text = R"playthrough(# The demo's playthrough: the player's part of the demo level, played through the same input
# path real keys take. The menus are chosen as a player chooses them: the mouse to the item
# ("mouse to menu 1" waits until the menu on top shows its item 1), Enter on it.
# The keys are the game's defaults: W forward, Shift run, C crouch, Esc the in-game menu.

# The start menu over the menu level.
wait log "Startup: done"
milestone "the game has started"

# New game: the demo level loads, and its opening cut-scene plays to its end.
mouse to menu 1 30
wait 0.5
key Enter tap
wait log "Level: loading <level08.zamok>" 30
wait log "Level: the demo level begins" 120
milestone "the level is loaded"
wait log "Level: cut-scene intro ends" 120
milestone "the opening cut-scene is over"

# The player walks, turns, runs and crouches.
hold W 1.5
mouse move 300 0
wait 0.2
key Shift down
hold W 1.0
key Shift up
mouse move -150 0
key C tap
wait 1
hold W 0.5
key C tap
wait 0.5
milestone "walked, turned, ran and crouched"

# The in-game menu: Save, the first slot's row; the game says it saved.
key Esc tap
mouse to menu 1
wait 0.5
key Enter tap
mouse to slot 0
wait 0.5
key Enter tap
wait log "Save slot 00:" 30
milestone "saved into slot 0"

# The in-game menu again: Load, the same row, yes; the game loads it back.
wait 2
key Esc tap
mouse to menu 2
wait 0.5
key Enter tap
mouse to slot 0
wait 0.5
key Enter tap
mouse to answer 0
wait 0.5
key Enter tap
wait log "Load game:" 30
wait log "Loaded save!" 120
milestone "slot 0 loaded back"

# Quit to the start menu: the in-game menu's last item and yes.
wait 3
key Esc tap
mouse to menu 5
wait 0.5
key Enter tap
mouse to answer 0
wait 0.5
key Enter tap
wait log "Level: loading <gamemenu>" 30
milestone "back at the start menu"

# Leave the game: the start menu's last item and yes.
mouse to menu 5
wait 0.5
key Enter tap
mouse to answer 0
wait 0.5
milestone "leaving the game"
key Enter tap
)playthrough";
    return text;
}

} // namespace Vesk::appwriters
