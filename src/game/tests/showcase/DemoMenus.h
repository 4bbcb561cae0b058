// The game's menus in the headless run, driven by scripted keys and mouse moves: the start menu
// over the menu level first (a screenshot; the options' sound page, where the master volume is
// dragged lower and applied; then new game, which loads the demo level); then the
// demo's own routines run as the stand-in it makes once the demo level is up; last the in-game
// menu (Escape; a screenshot; save into slot 0; load it back; quit to the start menu, whose exit
// ends the game). With a display the player drives the menus and only the stand-in is made.
#pragma once

#include "Client/app/MainPC.h"
#include "game/tests/showcase/DemoCoverSave.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace Vesk::hud
{
class MenuList;
class QueryHudWindow;
}

namespace Vesk::kavrel
{

class DemoMenus final : public IFrameStandIn
{
public:
    using DemoFactory = std::function<std::unique_ptr<IFrameStandIn>()>;

    // demoFrames: how long the demo's routines run before the in-game menu is scripted.
    DemoMenus(MainProcess& process, bool headless, DemoFactory makeDemo, uint32_t demoFrames);
    ~DemoMenus() override;

    void BeforeInput(float dt) override;
    void Scene(float now, float dt) override;
    void BeforeLevelRender() override;
    void AfterLevelRender() override;
    void Overlay(float uiDt) override;
    void LevelClosing() override;

    // The frames the scripted menus need besides the demo's: the frame limit adds them.
    static constexpr uint32_t kMenuFrames = 1400;

private:
    enum Step : int32_t
    {
        kStartMenu,       // wait for the start menu, a screenshot
        kOptions,         // the options menu from the start menu
        kOptionsPage,     // its sound page
        kVolume,          // the master volume dragged lower (a screenshot), Apply, Back
        kNewGame,         // new game chosen: the demo level loads
        kDemo,            // the demo's routines
        kOpenMenu,        // Escape: the in-game menu, a screenshot
        kSave,            // save into slot 0 (asks before overwriting)
        kReopenMenu,      // Escape again
        kLoad,            // load slot 0 (asks in a running game)
        kWaitForLoad,
        // The map screen, the player selection and the mission's end: the map opens (a
        // screenshot), a drag pans it, a click on its OBJECTIVES tab (a screenshot), Escape closes
        // it; the selection steps to the second character and switches to him; the gate task is
        // done and the level's end timer opens the score screen (a screenshot), whose Exit goes to
        // the start menu.
        kMapScreen,
        kMapPan,
        kMapTabs,
        kSwitchPlayer,
        kFinishMission,
        kScoreScreen,
        kQuitMenu,        // Escape, quit to the start menu (asks)
        kExit,            // the start menu's exit (asks); the game ends
        kDone,
    };

    // One scripted action a frame; false while it waits for the menus.
    void Script();
    // Points the mouse at the list's item, then presses Enter once the list has taken the focus;
    // true once Enter went down.
    bool Choose(const hud::MenuList& list, int32_t item);
    bool ChooseAnswer(const hud::QueryHudWindow& question, int32_t answer);
    // Presses and releases a key over two frames.
    void Tap(uint16_t key);
    // Moves the mouse to a point of the screen.
    void Point(float x, float y);
    // The sound page's steps: the master slider dragged lower and the page applied.
    void LowerVolume();
    void Next(Step step, const char* what);
    // The map screen, player selection and score steps; false while they wait.
    void ScriptMapAndScore();
    // Moves the mouse to the screen point.
    static void MouseTo(int32_t x, int32_t y);

    MainProcess& m_Process;
    bool m_Headless;
    DemoFactory m_MakeDemo;
    std::unique_ptr<IFrameStandIn> m_Demo;
    uint32_t m_DemoFrames;
    int32_t m_Step = kStartMenu;
    uint32_t m_Frame = 0;      // frames of the current step
    std::chrono::steady_clock::time_point m_StepStart = std::chrono::steady_clock::now();
    uint32_t m_DemoStart = 0;  // the application's frame when the demo began
    uint16_t m_Held = 0;       // the key pressed last frame, released now
    uint8_t m_SwitchKey = 0;   // the player's switch key while the step holds it down
    int32_t m_Aiming = -1;     // the item the mouse was moved to
    uint32_t m_AimFrame = 0;
    // The screenshots of the start tip and of the key hints in play, taken once each.
    bool m_TipShot = false;
    bool m_KeyHintsShot = false;
    bool m_SaveWaitLogged = false; // the menu waits until the game may be saved
    int32_t m_Sub = 0;         // the action within a step of several
    int32_t m_Volume = -1;     // the master volume row's value before the drag
    DemoCoverSave m_CoverSave; // the player saved in cover and loaded back so
};

} // namespace Vesk::kavrel
