// The headless run's cameras of the player's control: once the player's scripted walk is over, a
// level script points the target camera at the guard for 3 seconds; the camera closes itself and
// the player's control has the view again. Then the console's variables route the input: with
// "cl_camplayer" off the held left mouse button flies the free camera forward and the mouse turns
// it while the player's figure stays; with "cl_freectrl" on as well the mouse turns both the free
// camera and the player's camera. Both go back to their values after. The log tells where the
// cameras stood and how far each moved and turned.
#pragma once

#include "Math/Vector3.h"

#include <cstdint>

namespace Vesk::kavrel
{

class Level;

class DemoControl
{
public:
    explicit DemoControl(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready, float dt);
    bool Done() const { return m_Step == kDone; }

    // What the routine holds this frame: the left mouse button, and the mouse's motion in counts
    // (the game's scripted input feeds both; a test without devices sets them itself).
    bool HoldsFlyButton() const { return m_Input && m_Step == kFlying; }
    int32_t MouseCounts() const { return m_Input ? kMouseCounts : 0; }

    static constexpr float kTargetSeconds = 3.0f;
    static constexpr int32_t kFlyFrames = 15;
    static constexpr int32_t kMouseCounts = 8;

private:
    static constexpr int32_t kIdle = 0, kWatching = 1, kFlying = 2, kBoth = 3, kDone = 4;
    void StartFlying(Level& level);
    void Fly(Level& level, float dt);
    // This frame's input: the mouse's motion, and the button for the free camera's flight.
    void GiveInput();
    bool m_Enabled;
    int32_t m_Step = kIdle;
    float m_Time = 0.0f;
    int32_t m_Frames = 0;                        // the frames of the step that took input
    bool m_Input = false;                        // this frame gives input
    float m_FlyTime = 0.0f;                      // the seconds the button was held
    bool m_CamPlayer = true, m_FreeCtrl = false; // the variables' values before
    Vector3 m_FreeStart, m_PlayerStart;
    float m_FreeYawStart = 0.0f, m_PlayerYawStart = 0.0f;
};

} // namespace Vesk::kavrel
