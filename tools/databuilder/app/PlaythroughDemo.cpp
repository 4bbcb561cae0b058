/*
 * Builds the input scripts that play the demo level from start to exit, out of shared pieces and a
 * mission text for each. Every piece begins in the state the one before it leaves: the opening
 * ends in the level with the tip answered, the mission plays on from there, and the leave steps
 * need the start menu. Most steps hold a key or make a choice and then wait for a log line, so
 * progress follows the game's own reports more than fixed times. The shared pieces are also handed
 * out for scripts put together elsewhere, so a change to one reaches those too.
 */
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

// The start of the scripts: the start menu over the menu level, New game, the demo level and its
// opening cut-scene, the start tip answered (the mission's scripts then look at the objectives).
// The menus are chosen as a player chooses them: the mouse to the item ("mouse to menu 1" waits
// until the menu on top shows its item 1), Enter on it.
// The keys are the game's defaults: W forward, S back, F pick up, O the objectives, F1 the tracked
// objective, Esc the in-game menu (and the tip's answer).
const char* const kOpening = R"playthrough(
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

# The start tip tells the mission; Esc answers it once the tip's buttons take their answer (before
# that, Esc would open the in-game menu).
wait log "Level: the start tip is shown" 30
wait log "HUD: the tip's buttons take their answer" 10
key Esc tap
wait log "Level: the start tip was answered" 10
milestone "the start tip is answered"
)playthrough";

// The objectives looked at, after the start.
const char* const kObjectives = R"playthrough(
# The objectives: the map screen's objectives tab lists the mission's tasks (the mouse goes to its
# closing button once it is up; Esc closes it); F1 shows the tracked one.
key O tap
mouse to map 1 10
wait 1
milestone "the objectives tab is open"
key Esc tap
wait 1
key F1 tap
wait 2
milestone "the tracked objective is shown"
)playthrough";

// From the level to the start menu: the in-game menu's last item and yes.
const char* const kQuitToStartMenu = R"playthrough(key Esc tap
mouse to menu 5
wait 0.5
key Enter tap
mouse to answer 0
wait 0.5
key Enter tap
wait log "Level: loading <gamemenu>" 30
milestone "back at the start menu"
)playthrough";

// From the start menu: its last item and yes.
const char* const kLeave = R"playthrough(
# Leave the game: the start menu's last item and yes.
mouse to menu 5
wait 0.5
key Enter tap
mouse to answer 0
wait 0.5
milestone "leaving the game"
key Enter tap
)playthrough";

// A header holds only '#' lines and no steps. It ends with a line break, so the piece appended to
// it starts on a line of its own.
const char* const kDemoHeader = R"playthrough(# The demo's playthrough: the player's part of the
# demo level, played through the same input path real keys take, to the mission's end: the
# papers from the store, back to the hall's gate unseen, the score screen.
)playthrough";

// The save comes after the papers are taken, so the game loaded back from the same slot still has
// them for the gate. S is released before the menu opens and pressed anew after the load. Menu
// entries are chosen by number, here 1 for Save and 2 for Load, so a reordered menu needs these
// steps changed. The text ends at the start menu by way of the score screen.
const char* const kDemoMission = R"playthrough(

# The player walks ahead through the hall's door into the store until the papers are within reach
# (the level's script says so) and takes them; he backs out into the hall the way he came, his
# eyes on the store's guards. (He does not crouch: a guard who watches a stranger crouch before
# him soon sees through him.) The view starts up to 15 degrees off his back: he first looks
# straight at the hall's door.
mouse face 0
key W down
wait log "Level: the papers are within reach" 40
key W up
wait 1
key F tap
wait log "Level: the player has the papers" 10
milestone "took the papers in the store"
key S down
wait log "Level: the player is back in the hall" 20
key S up
wait 0.5
milestone "walked to the papers, took them and backed out"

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

# The in-game menu again: Load, the same row, yes; the game loads it back, the papers with it.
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

# He backs on to the hall's gate: the mission is won, the score screen opens; its second button
# leaves for the start menu.
wait 1
key S down
wait log "Level: the gate is reached; the mission ends" 40
key S up
milestone "reached the gate with the papers"
mouse to score 1 30
wait 1
milestone "the score screen"
mouse button 0 click
wait log "Level: loading <gamemenu>" 30
milestone "back at the start menu"
)playthrough";

// Kept apart from the mission because the shared opening and objectives go between the two.
const char* const kCaughtHeader = R"playthrough(# The demo's second playthrough: the player walks
# past the papers to the guards' post at the back of the store, where a guard sees him and raises
# the alarm; the mission fails and the in-game menu offers the level again: he restarts it, then
# quits to the start menu.
)playthrough";

// The restart runs the level from its beginning, so the opening cut-scene and the start tip come
// round again and must be waited for and answered a second time. Without that, the Esc that begins
// the quit steps would meet the tip instead of opening the in-game menu. The log texts are the
// same as in the opening, so these waits only hold the script back if they look for new lines.
const char* const kCaughtMission = R"playthrough(
# Straight ahead through the hall's door, past the papers, into the guards' post, once he looks
# straight at the door; he stops as he steps into it, where the guards see him.
wait 1
mouse face 0
key W down
wait log "Level: the player walks into the guards' post" 40
key W up
wait log "raises the alarm" 60
milestone "a guard raised the alarm"

# The mission fails: its pop-up, then the in-game menu; Restart level, yes.
mouse to menu 3 30
wait 0.5
milestone "the mission is failed"
key Enter tap
mouse to answer 0
wait 0.5
key Enter tap
wait log "Level: the demo level begins" 120
milestone "the level restarts"

# Quit to the start menu once the start tip is answered again: the in-game menu's last item and
# yes.
wait log "Level: cut-scene intro ends" 120
wait log "Level: the start tip is shown" 30
wait log "HUD: the tip's buttons take their answer" 10
key Esc tap
wait log "Level: the start tip was answered" 10
wait 1
)playthrough";

// Covers the lever, the uniform, the map screen and the change of character, none of which the
// mission scripts go through.
const char* const kRoutinesHeader = R"playthrough(# The demo's third playthrough: the player's routines
# about the hall, one after another, each seen through in the log (the level's script tells of
# what it hears), then back to the start menu through the in-game menu.
)playthrough";

// Angles count from the direction of the hall's door, with negative ones to the left: -151 turns
// him almost about, 180 - 151 = 29 degrees short of straight back, and -4 is nearly straight
// ahead. At the uniform W stays down through the whole repeat, so he keeps walking while Space is
// tapped every 0.2 seconds, and is released only after it. Both taps of G wait for the same log
// text, so the first wait has to be over before the second tap.
const char* const kRoutines = R"playthrough(
# The hall's lever is on the back wall behind him, a little left of the gate's middle: he turns to
# it and walks up to it until his pickup list offers to pull it (it does within the lever's reach,
# while the papers, which the same key takes, are not within his reach); the pickup key (F) pulls
# it.
wait 1
mouse face -151
key W down
wait log "the level's action <Pull the lever>" 20
key W up
key F tap
wait log "Level: the player action LEVR pulls the lever" 10
milestone "pulled the hall's lever"

# The guard's uniform lies on the hall's floor ahead of him, towards the store: he turns to it,
# walks up to it and puts it on with the use key (Space) as it comes within his reach, pressing it
# as he walks over it until the level tells of his change of clothes (the use list he picks from
# is renewed a few times a second).
wait 1
mouse face -4
key W down
wait log "Level: the uniform is within reach" 30
repeat until log "Level: the player changes his clothes" 10
key Space tap
wait 0.2
end
key W up
milestone "put on the guard's uniform"

# The map screen: M opens it on the map's tab; its last button closes it.
wait 1
key M tap
mouse to map 1 10
wait 0.5
milestone "the map screen is open"
mouse button 0 click

# The player key (G) tapped hands the control to the level's second character and, tapped again,
# back to the first.
wait 1
key G tap
wait log "Level: the player takes control of <" 10
milestone "switched to the second character"
wait 1
key G tap
wait log "Level: the player takes control of <" 10
milestone "switched back to the first character"

# Quit to the start menu.
wait 1
)playthrough";

} // namespace

// Returns the literal itself, valid for the whole run. A caller joining it with other literals
// needs a std::string on the left, since two char pointers cannot be added.
const char* OpeningSteps()
{
    return kOpening;
}

// The steps start with Esc at once, with no blank line or heading, so the text before them must
// end with a line break and may supply the heading. They expect the level with no tip or menu
// open, as Esc would otherwise answer or close that instead.
const char* QuitToStartMenuSteps()
{
    return kQuitToStartMenu;
}

// These steps expect the start menu on top. The milestone stands before the last Enter because
// that key confirms leaving the game, after which no further step can be counted on.
const char* LeaveGameSteps()
{
    return kLeave;
}

// The quit steps are left out on purpose: the score screen's second button has already led to the
// start menu, where kLeave begins.
const std::string& DemoPlaythrough()
{
    static const std::string text = std::string(kDemoHeader) + kOpening + kObjectives + kDemoMission + kLeave;
    return text;
}

// Here the quit steps are needed, because the restart leaves the player in the level and kLeave
// works from the start menu.
const std::string& CaughtPlaythrough()
{
    static const std::string text = std::string(kCaughtHeader) + kOpening + kObjectives + kCaughtMission + kQuitToStartMenu + kLeave;
    return text;
}

// Goes straight from the opening to the routines without the objectives piece. The text is put
// together on the first call and kept, so the returned reference stays valid.
const std::string& RoutinesPlaythrough()
{
    static const std::string text = std::string(kRoutinesHeader) + kOpening + kRoutines + kQuitToStartMenu + kLeave;
    return text;
}

} // namespace Vesk::appwriters
