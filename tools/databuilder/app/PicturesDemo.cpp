#include "app/PicturesDemo.h"
#include "app/PlaythroughDemo.h"

namespace Vesk::appwriters
{

namespace
{

// The keys the script presses besides F11, bound by the console file: F2 to F5 are none of the
// game's own. The store and the yard are seen from the level's shot camera, held on one of its
// frames in a cut-scene that plays at no speed (the view stands still whatever the frame rate,
// and the in-game menu and the score screen are seen over the still yard); F4 ends the mission as
// its gate does, which opens the score screen; F5 shows the start tip again once the view is
// turned (the tip stops the game, but it does not wait for a slow turn of the view). The console
// takes lines of up to 255 characters: CutScene goes by a shorter name.
const char* const kBinds = R"binds(// The reference pictures: the keys the pictures' script presses.
bind F2 command "$ k='Levels\\level08.zamok\\shots.macv' Level.AddCinematicCamera(k) S=CutScene c=Level.NewCutScene('store',57,61) S.SetCamera(c,k) S.Activate(c) S.SetCurrentFrame(c,60) S.Play(c,0) print('Pictures: the store')"
bind F3 command "$ S.Stop(c) c=Level.NewCutScene('yard',117,121) S.SetCamera(c,k) S.Activate(c) S.SetCurrentFrame(c,120) S.Play(c,0) print('Pictures: the yard')"
bind F4 command "$ Level.FinishDemo()"
bind F5 command "$ Level.OnStartTip()"
)binds";

const char* const kScript = R"playthrough(# The reference pictures: the start menu, the options' video page, the loading screen, the hall
# under the start tip, the map screen, the store and the yard from the level's shot camera, the
# in-game menu and the score screen over the yard, each taken with the game's own screenshot key
# (F11) once what it shows stands still; each waits for its file to be written.
# The keys F2 to F5 are bound by Playthrough\pictures.vesk, which the run's start-up script reads.
wait log "Startup: done"

# The start menu once it has faded in, the mouse on its first item.
mouse to menu 1 30
wait 3
key F11 tap
wait log "Screen shot" 30
milestone "pictured the start menu"

# The options' video page: Options, then its first page.
mouse to menu 3
wait 0.5
key Enter tap
mouse to menu 0 10
wait 0.5
key Enter tap
wait 2
key F11 tap
wait log "Screen shot" 30
milestone "pictured the options' video page"
key Esc tap
mouse to menu 5 10
wait 0.5
key Enter tap

# New game: the loading screen once the level's figures load (the playthrough plays on through
# the load, and the screen's percentage is the load's stage, whatever the time it takes); the
# opening cut-scene and the start tip, answered; the view turned straight at the hall's door, the
# start tip again (F5), which stops the game over the hall.
mouse to menu 1 30
wait 0.5
key Enter tap
wait log "Level: loading <level08.zamok>" 30
wait log "character.vmf" 60
key F11 tap
wait log "Screen shot" 30
milestone "pictured the loading screen"
wait log "Level: the demo level begins" 120
wait log "Level: cut-scene intro ends" 120
wait log "Level: the start tip is shown" 30
wait log "HUD: the tip's buttons take their answer" 10
key Esc tap
wait log "Level: the start tip was answered" 10
mouse face 0
wait 1
key F5 tap
wait log "Level: the start tip is shown" 10
wait log "HUD: the tip's buttons take their answer" 10
wait 1
key F11 tap
wait log "Screen shot" 30
milestone "pictured the hall"
key Esc tap
wait log "Level: the start tip was answered" 10
wait 1

# The map screen on its map's tab, the mouse on its closing button.
key M tap
mouse to map 1 10
wait 1
key F11 tap
wait log "Screen shot" 30
milestone "pictured the map screen"
mouse button 0 click
wait 1

# The store and the yard from the level's shot camera; the yard's view stays.
key F2 tap
wait log "Pictures: the store" 10
wait 2
key F11 tap
wait log "Screen shot" 30
milestone "pictured the store"
key F3 tap
wait log "Pictures: the yard" 10
wait 2
key F11 tap
wait log "Screen shot" 30
milestone "pictured the yard"

# The in-game menu over the yard, the mouse on its first item, which closes it.
key Esc tap
mouse to menu 0 10
wait 1
key F11 tap
wait log "Screen shot" 30
milestone "pictured the in-game menu"
key Enter tap
wait 1

# The score screen, the mouse on its second button, which leaves for the start menu.
key F4 tap
wait log "Level: the gate is reached; the mission ends" 10
mouse to score 1 30
wait 1
key F11 tap
wait log "Screen shot" 30
milestone "pictured the score screen"
mouse button 0 click
wait log "Level: loading <gamemenu>" 30
milestone "back at the start menu"
)playthrough";

} // namespace

const std::vector<PictureShot>& PictureShots()
{
    static const std::vector<PictureShot> shots = {
        {"start_menu", "the start menu over the menu level, the mouse on New game"},
        {"options_video", "the options' video page"},
        {"loading", "the loading screen of the demo level at 75%, its three pictures fading in"},
        {"hall", "the hall under the start tip, which stops the game"},
        {"map", "the map screen on its map's tab"},
        {"store", "the store room from the level's shot camera"},
        {"yard", "the yard from the level's shot camera"},
        {"game_menu", "the in-game menu over the yard"},
        {"score", "the score screen of the won mission over the yard"},
    };
    return shots;
}

const std::string& PicturesPlaythrough()
{
    static const std::string text = std::string(kScript) + LeaveGameSteps();
    return text;
}

const std::string& PicturesBinds()
{
    static const std::string text = kBinds;
    return text;
}

} // namespace Vesk::appwriters
