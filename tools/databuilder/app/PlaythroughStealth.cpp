// The stealth playthrough: the player takes the knife from the hall's table and throws it at a
// guard; the level's script tells each step.
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

// Every line in this text starts with #, so it only describes the run, and the player's steps
// begin with what OpeningSteps() adds after it. The literal ends in a line break, which keeps the
// first of those steps off the last # line.
const char* const kStealthHeader = R"playthrough(# The demo's stealth playthrough: the knife taken
# from the hall's table and thrown at a guard, each step told by the level's script; the alarm
# his body raises fails the mission, and the in-game menu leads back to the start menu and out of
# the game.
)playthrough";

// Ends on the milestone "back at the start menu", the state LeaveGameSteps() starts from, so a
// change to the failure menu's steps must still finish there. The throw waits for the log to tell
// the knife is held, since a click before that would come with the knife not yet in his hands.
const char* const kStealth = R"playthrough(
# The knife on the hall's table: he walks up to it until his pickup list offers it (its one
# entry there) and the pickup key takes it. Standing at the table, the offer comes and goes from
# one scan of his list to the next: he presses the key again until he has it.
wait 1
mouse face -80
key W down
wait log "Player: the pickup key offers pick up <Knife>" 40
wait 0.5
key W up
wait 0.5
repeat until log "Level: the player takes the knife" 10
key F tap
wait 0.5
end
milestone "took the knife from the hall's table"

# He turns to guard05, who sits on the store's bench far ahead through the store's open door: the
# guards about the hall walk their rounds and come to look at a stranger, and he keeps his place
# and sits in sight. Then the knife in his hands (1), and once it is drawn the fire button throws
# it (the knife flies at whom the view holds). The knife is out no longer than it must be: a guard
# who watches him hold it soon sees through him.
mouse face 21
wait 0.3
key 1 tap
wait log "Level: the player holds the knife" 10
wait 0.5
mouse button 0 click
wait log "Level: the player no longer carries the knife" 10
milestone "threw the knife"

# The knife kills guard05 on his bench: the guard beside him or one of the hall's finds his body
# and raises the alarm, the mission fails and the in-game menu comes up; its last item and yes
# leave for the start menu.
wait log "raises the alarm" 30
mouse to menu 5 30
wait 0.5
milestone "the mission is failed"
key Enter tap
mouse to answer 0
wait 0.5
key Enter tap
wait log "Level: loading <gamemenu>" 30
milestone "back at the start menu"
)playthrough";

} // namespace

const std::string& StealthPlaythrough()
{
    // QuitToStartMenuSteps() is left out because kStealth already leaves through the failure's
    // menu. The first piece is made a std::string because two plain character pointers cannot be
    // joined with +.
    static const std::string text =
        std::string(kStealthHeader) + OpeningSteps() + kStealth + LeaveGameSteps();
    return text;
}

} // namespace Vesk::appwriters
