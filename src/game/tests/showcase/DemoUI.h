// The game's UI until the menus exist: the UI server made after the renderer and the input
// server, with the demo's local strings, font, cursor and sprites ('COMN'), and one window read
// from the demo's window file; each frame it runs the UI's scene (input, windows, a line with the
// frame rate, the cursor). The window's rich-text control shows the demo's help pages, its report
// list and its combo box are filled here and its model view shows the demo figure. Without a
// display a scripted click presses the window's first button, and the game logs the button's
// event; the script also follows a help link and goes back, and the game logs the page changes;
// last it clicks into the edit line and types into it, and the game logs what the line reads.
#pragma once

#include "UI/UIServer.h"

#include <cstdint>

namespace Vesk::kavrel
{

class DemoUI : public ui::IWindowListener
{
public:
    // scripted: the headless run clicks the "Start" button.
    DemoUI(bool scripted);
    // In the application's UI server, whose scene the application opens, feeds and closes: the
    // demo's strings, font, cursor, sprites and window go into it, and Overlay draws the rest.
    DemoUI(bool scripted, ui::Server* server);
    ~DemoUI() override;
    DemoUI(const DemoUI&) = delete;
    DemoUI& operator=(const DemoUI&) = delete;

    bool Ready() const { return m_Window != nullptr; }
    // The UI's part of a frame, drawn over the frame's picture before it ends.
    void Frame(float dt);
    // Inside the application's UI scene: the scripted clicks and typing, the frame rate line.
    void Overlay(float dt);
    uint32_t Clicks() const { return m_Clicks; }

    bool WantsInput() override { return false; }
    bool OnInput(ui::Window*, ui::InputInfo*) override { return false; }
    int32_t OnEvent(ui::WindowEvent* event) override;

private:
    void RunScript();
    // The help pages in the window's rich-text control.
    void StartHelp();
    // Headless: clicks the first link of the help page, then, when the new page has faded in, its
    // "$back" link.
    void RunHelpScript();
    // The report list's columns and rows, filled in code.
    void FillReportList();
    // The demo figure in the model view, turning and under the mouse.
    void ShowFigure();
    // The combo box's items, filled in code, and its colours.
    void FillComboBox();
    // Headless: clicks into the edit line, then types one character a frame.
    void RunEditScript();

    void Start();
    // The frame's scripted input, counters and progress bar; the frame-rate line.
    void Advance(float dt);
    void DrawFps();

    bool m_Own = true;
    ui::Server* m_UI = nullptr;
    ui::Window* m_Window = nullptr;
    bool m_Scripted;
    uint32_t m_Frame = 0;
    uint32_t m_Clicks = 0;
    uint32_t m_HelpStep = 0;
    float m_Fps = 0.0f;
    float m_Time = 0.0f;
};

} // namespace Vesk::kavrel
