// The demo's input; where no application runs (the tests), the input server made before the other systems
// with the application's "default" control (Escape closes the window), the first game pad found,
// the frame's calls, the window messages that concern input, the console commands "bind" and
// "unbind", and what the demo cube takes from the keys, the mouse and the pad. Without a display a
// scripted sequence presses keys, types, moves the mouse and the pad, and the game logs what it
// read.
#pragma once

#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/window/Window.h"

#include <cstdint>
#include <memory>

namespace Vesk::kavrel
{

class DemoInput
{
public:
    static constexpr float kSensitivity = 2.5f;

    // Makes the input server, hides the system cursor and initialises the devices for the window
    // (keyboard non-exclusive, mouse exclusive); when that fails it says "Can't initialize input
    // devices" and Ready is false. Scripted: the headless sequence feeds the devices, starting
    // with a pad plugged in before the pads are looked for.
    DemoInput(window::HWND hwnd, bool scripted);
    // On the application's input server and game pad, which the application reads each frame:
    // Feed runs the scripted sequence before that read, Read takes what the cube needs after it.
    explicit DemoInput(bool scripted);
    ~DemoInput();
    DemoInput(const DemoInput&) = delete;
    DemoInput& operator=(const DemoInput&) = delete;

    bool Ready() const { return m_Ready; }
    InputServer& Server() { return *m_Server; }
    InputXPad* Pad() { return m_Pad; }

    // The first calls of a frame (the devices, the bindings, the pad) and the last one.
    void BeginFrame(float dt);
    void EndFrame();
    void Feed();
    void Read(float dt);

    // From the window procedure: a character message, and the window's activation.
    void OnChar(uint32_t character);
    void OnActivate(bool active);

    // How far keys, mouse and pad have turned the cube, in radians.
    float Yaw() const { return m_Yaw; }
    float Pitch() const { return m_Pitch; }

private:
    void RunScript();
    void ReadPad(float dt);
    void Turn(float dt);
    void LogFrame(int32_t keysBefore, int32_t charsBefore);

    std::unique_ptr<InputServer> m_OwnServer;
    std::unique_ptr<InputXPad> m_OwnPad;
    InputServer* m_Server = nullptr;
    InputXPad* m_Pad = nullptr;
    bool m_Adopted = false;
    int32_t m_KeysBefore = 0;
    bool m_Ready = false;
    bool m_Scripted;
    uint32_t m_Frame = 0;
    int32_t m_CharsBefore = 0;
    float m_Yaw = 0.0f, m_Pitch = 0.0f;
};

// The window procedure's part: characters and activation for the game's input, while it exists.
void OnInputMessage(uint32_t message, window::WPARAM wParam);

} // namespace Vesk::kavrel
