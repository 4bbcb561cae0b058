// The fights playthrough: the player's pistol drawn, fired and reloaded (a guard who sees it fails
// the mission), the level restarted from the failure's menu, his gadgets drawn and put away with the
// number keys, a fist fight (which fails it again), the level restarted once more and the corner
// guard taken down from behind with the fibre wire where the fire key offers it; the level's script
// and the player's control tell each step.
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

const char* const kFightsHeader = R"playthrough(# The demo's fights playthrough: the player's pistol
# (4) drawn and fired, the clip reloaded (R); a guard raises the alarm and the level is played
# again; his gadgets (the fibre wire on 3, the chloroform on 2) drawn and put away, then punches
# thrown with empty hands until one lands, which fails the mission again; the level played once
# more, the corner guard in the store taken down from behind with the fibre wire; back to the start
# menu and out of the game.
)playthrough";

// The keys are the game's defaults: 1 to 5 the knife, the chloroform, the fibre wire, the pistol and
// the shoulder weapon (each again puts it away), the left mouse button fires (with empty hands it
// punches), R reloads. Each draw and each putting away runs its animation before the next key.
const char* const kFights = R"playthrough(
# His pistol: drawn, one shot, the clip reloaded from a spare magazine. A guard who sees a
# stranger with a gun raises the alarm, which fails the mission (before or after the shot).
wait 1
key 4 tap
wait log "Level: the player holds the pistol" 10
milestone "drew the pistol"
wait 1.5
mouse button 0 click
wait log "Player: the Pistol fires" 10
milestone "fired the pistol"
wait 1
key R tap
wait log "Player: the Pistol reloads" 10
milestone "reloaded the pistol"

# The in-game menu the failure opens.
mouse to menu 3 30
milestone "the mission is failed"
)playthrough";

// The failure's in-game menu, its Restart level item under the mouse: yes, and the level plays
// again from its start.
const char* const kRestart = R"playthrough(wait 0.5
key Enter tap
mouse to answer 0
wait 0.5
key Enter tap
wait log "Level: the demo level begins" 120
wait log "Level: cut-scene intro ends" 120
wait log "Level: the start tip is shown" 30
wait log "HUD: the tip's buttons take their answer" 10
key Esc tap
wait log "Level: the start tip was answered" 10
milestone "the level restarts"
)playthrough";

const char* const kGadgetsAndFists = R"playthrough(
# The gadgets he comes with: the fibre wire, then the chloroform, each put away again once drawn.
wait 1
key 3 tap
wait log "Level: the player holds the fibre wire" 10
milestone "drew the fibre wire"
wait 1
key 3 tap
wait log "Level: the player's hands are empty" 10
wait 1.5
key 2 tap
wait log "Level: the player holds the chloroform" 10
milestone "drew the chloroform"
wait 1
key 2 tap
wait log "Level: the player's hands are empty" 10
milestone "put the gadgets away"

# The fist fight: with empty hands the fire button punches (a press during a punch asks for the
# next); a blow that lands is told with the one it struck. He walks ahead through the hall's door,
# past the papers, up to guard05, who keeps his place by the store's bench (the hall's guards walk
# about), stops a step before him (where the level tells he stands), short of the guards' post
# behind him, and punches him twice a second; the blow fails the mission.
wait 1
mouse face 7
key W down
wait log "Level: the papers are within reach" 40
wait log "Level: the player stands before guard05" 10
key W up
wait 0.3
# Four punches a round; where he has not reached guard05 (the guard stepped back, or the walk fell
# short) he takes a short step on towards him before the next.
repeat until log "strikes <" 6
mouse button 0 click
wait 0.5
mouse button 0 click
wait 0.5
mouse button 0 click
wait 0.5
mouse button 0 click
wait 0.5
hold W 0.2
end
milestone "a punch landed"

# The fight raises the alarm: the mission fails again, and the level is played once more.
mouse to menu 3 30
milestone "the mission is failed again"
)playthrough";

// The takedown with the fibre wire in the hands: the fire key takes down whom it offers.
const char* const kWireTakedown = R"playthrough(
# Up behind the corner guard in the store's front east corner (whom no other guard sees there),
# he crouches (C) and draws the fibre wire (3), then sneaks on until the fire key offers to take
# him down (he is then within reach of the guard's back); he stops there and the fire button takes
# it.
key C tap
key 3 tap
wait log "Level: the player holds the fibre wire" 10
key W down
wait log "Player: the fire key offers take down <guard14>" 15
key W up
mouse button 0 click
wait log "Player: the takedown <Wire_Back> leaves <guard14> dead" 15
milestone "took the corner guard down with the fibre wire"

# The wire put away again (3); then quit to the start menu.
wait 1
key 3 tap
wait log "Level: the player's hands are empty" 10
wait 1
)playthrough";

} // namespace

const std::string& FightsPlaythrough()
{
    static const std::string text = std::string(kFightsHeader) + OpeningSteps() + kFights + kRestart +
                                    kGadgetsAndFists + kRestart + CornerGuardBackSteps() + kWireTakedown +
                                    QuitToStartMenuSteps() + LeaveGameSteps();
    return text;
}

} // namespace Vesk::appwriters
