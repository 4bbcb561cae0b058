// The headless run's cover and climbs: once the routine before it is over, a wall, a box, a ladder
// and a ledge of the figure's size are marked beside the player (wall-snap and geometry helpers
// added to the level), and the player takes cover at the wall, steps out with his pistol and
// back, leaves cover, vaults the box, climbs the ladder (scripted up key) out at its top, gets
// up to the ledge, hangs there and climbs up onto it. The log tells each step.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "game/tests/showcase/DemoLevelId.h"

namespace Vesk::kavrel
{

class ActorControl;
class GeomHelper;
class Level;
class WallSnapHelper;

class DemoCover
{
public:
    explicit DemoCover(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready);
    bool Done() const { return m_Step == kDone; }
    // Whether it holds the forward key down (for input that reads no keyboard device).
    bool HoldsForward() const { return m_UpHeld; }
    // Drops the level's pointers before it goes; a routine under way ends.
    void Release();

    static constexpr int32_t kStepLimit = 300;

private:
    enum Step : int32_t
    {
        kStart,
        kCover,
        kStepOut,
        kStepBack,
        kLeave,
        kVault,
        kLadder,
        kLadderUp,
        kLedge,
        kHang,
        kClimbUp,
        kDone,
    };
    bool TooLong(const char* what);
    void Next(Step step)
    {
        m_Step = step;
        m_Frames = 0;
    }
    // Stands the player at the point facing the first of four ways the helper accepts.
    bool StandFor(GeomHelper* helper, const Vector3& at);
    void HoldUp(bool down);

    bool m_Enabled;
    int32_t m_Step = kStart;
    int32_t m_Frames = 0;
    DemoLevelId m_Level;
    ActorControl* m_Control = nullptr;
    WallSnapHelper* m_Wall = nullptr;
    GeomHelper* m_Box = nullptr;
    GeomHelper* m_Ladder = nullptr;
    GeomHelper* m_Ledge = nullptr;
    Vector3 m_Origin{0.0f, 0.0f, 0.0f};
    bool m_UpHeld = false;
    float m_Ground = 0.0f; // the height a climb began at, and the highest he rose above it
    float m_Peak = 0.0f;
};

} // namespace Vesk::kavrel
