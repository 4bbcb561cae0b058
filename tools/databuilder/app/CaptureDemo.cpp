/*
 * Supplies the texts for the demo level's frame captures: an input script, the console lines that
 * bind its keys, and a list of the files they produce. The two texts work as a pair: the script
 * taps a key, the bound command captures or prints a line, and the script waits for that line in
 * the log before it goes on. A key, file name or printed text changed in one must therefore change
 * in the other, and in the list where it names the file.
 */
#include "app/CaptureDemo.h"
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

// The keys the script presses, bound by the console file: F2 to F7, F10 and Home are none of the
// game's own.
// The rain is made by a line of the level's script on the player's node, following the camera,
// with rings on the ground; the same line holds the opening cut-scene where it is, and prints the
// rain's handle so that the script can wait for it. F7 lets the cut-scene go on.
const char* const kBinds = R"binds(// The demo level's captures: the keys the capture script presses.
bind F2 command "r_capture flyover.vcap 2"
bind F3 command "$ r=Level.CreateEffect('RAIN',Level.GetPlayer()) Level.SetEffectParameter(r,'UseCamera',1) Level.SetEffectParameter(r,'DropLimit',8) CutScene.Play(demo.intro,0) print('Capture: rain '..tostring(r))"
bind F4 command "r_capture rain.vcap 2"
bind F7 command "$ CutScene.Play(demo.intro,30) print('Capture: the fly-over goes on')"
bind F5 command "r_capture hall.vcap 1"
bind F6 command "r_capture store.vcap 2"
bind F10 command "$ k='Levels\\level08.zamok\\shots.macv' Level.AddCinematicCamera(k) c=Level.NewCutScene('yard',118,298) CutScene.SetCamera(c,k) CutScene.Activate(c) CutScene.Play(c,30) print('Capture: the yard '..tostring(c))"
bind Home command "r_capture yard.vcap 2"
)binds";

// The yard's cut-scene bounds the time for its capture: F10 plays frames 118 to 298 at 30, which
// is 180 / 30 = 6 seconds, and Home is tapped after 1 of them. The rain needs no such margin,
// since F3 sets the fly-over's speed to 0 until F7 sets it back to 30. The text ends on a heading
// whose steps are appended by CapturePlaythrough.
const char* const kScript = R"playthrough(# The demo level's frame captures: the opening fly-over, the same in the rain, the hall, the yard
# from the level's shot camera and the store room with its depth of field; each waits for its file
# to be written.
# The keys F2 to F7, F10 and Home are bound by Playthrough\capture.vesk, which the run's start-up
# script reads.
wait log "Startup: done"
mouse to menu 1 30
wait 0.5
key Enter tap
wait log "Level: loading <level08.zamok>" 30
wait log "Level: the demo level begins" 120

# The fly-over of the opening cut-scene: the ground under the sky. Then rain, with the fly-over
# held where it is, and the same view again once the streaks, born high above the camera, have
# come down past it (they live 1.2 s) and the rings are on the ground; then the fly-over goes on.
wait log "Level: cut-scene notify 1" 120
key F2 tap
wait log "flyover.vcap> written" 120
milestone "captured the fly-over"
key F3 tap
wait log "Capture: rain" 10
wait 1.2
key F4 tap
wait log "rain.vcap> written" 120
milestone "captured the rain"
key F7 tap
wait log "Capture: the fly-over goes on" 10

# The hall once the tip is answered: the figure, the lamps, the door to the store.
wait log "Level: cut-scene intro ends" 120
wait log "Level: the start tip is shown" 30
wait log "HUD: the tip's buttons take their answer" 10
key Esc tap
wait log "Level: the start tip was answered" 10
wait 1
key F5 tap
wait log "hall.vcap> written" 120
milestone "captured the hall"

# The yard from the slope beside it, from the level's shot camera in a cut-scene of its own (six
# seconds, which the capture takes less than): the flag on its pole, the store from outside, the
# post and the grass, in the rain. Its end shows the start tip again.
key F10 tap
wait log "Capture: the yard" 10
wait 1
key Home tap
wait log "yard.vcap> written" 120
milestone "captured the yard"
wait log "Level: cut-scene yard ends" 30
wait log "Level: the start tip is shown" 30
wait log "HUD: the tip's buttons take their answer" 10
key Esc tap
wait log "Level: the start tip was answered" 10
wait 1

# Into the store up to the papers: the store's own colour table and depth of field.
mouse face 0
key W down
wait log "Level: the papers are within reach" 40
key W up
wait 1
key F6 tap
wait log "store.vcap> written" 120
milestone "captured the store"

# Out of the game through the in-game menu and the start menu.
)playthrough";

} // namespace

// The entries repeat what the bindings ask for, by hand: "r_capture hall.vcap 1" belongs to the
// entry with hall.vcap and 1. Their order is that of the script's captures, not that of the
// bindings, where the store comes before the yard.
const std::vector<CaptureShot>& CaptureShots()
{
    static const std::vector<CaptureShot> shots = {
        {"flyover.vcap", 2, "the opening fly-over: the ground under the sky"},
        {"rain.vcap", 2, "the fly-over held still in the rain: its streaks across the view, its rings on the ground"},
        {"hall.vcap", 1, "the hall with its figures and lamps (the rain stays outside its walls)"},
        {"yard.vcap", 2, "the yard from the slope: the flag, the store from outside, the post, the grass, in the rain"},
        {"store.vcap", 2, "the store room: its colour table and depth of field, the window ahead"},
    };
    return shots;
}

// The last shot leaves the player in the level with no menu open, which is where the quit steps
// begin with Esc; the leave steps then need the start menu those bring up. Swapping the two would
// break the way out.
const std::string& CapturePlaythrough()
{
    static const std::string text = std::string(kScript) + QuitToStartMenuSteps() + LeaveGameSteps();
    return text;
}

// The raw text needs its own binds delimiter, because commands such as the one for F3 end in a
// bracket and a quote, which would close a plain raw string early.
const std::string& CaptureBinds()
{
    static const std::string text = kBinds;
    return text;
}

} // namespace Vesk::appwriters
