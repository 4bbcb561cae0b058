// The headless run's use actions: once the takedown routine is over, the player's control offers
// what he can do and the routine takes it the way the keys would. He opens a door by its main
// action, takes the knocked-out guard's clothes, carries him to the hall's crate and hides him
// there (or is refused, when the crate is full), and triggers the level script's action. Then he
// starts picking a lock: the HUD's lock-picking game opens its state (the game itself is not
// played here). The log tells each step.
#pragma once

#include <cstdint>
#include "Math/Vector3.h"
#include "game/tests/showcase/DemoLevelId.h"

namespace Vesk::kavrel
{

class ActorControl;
class BaseActor;
class BaseCombatActor;
class BaseDoor;
class Level;

class DemoUse
{
public:
    explicit DemoUse(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready);
    bool Done() const { return m_Step == kDone; }
    // Drops the level's pointers before it goes; a routine under way ends.
    void Release();

    // The frames a step may wait for its action to be offered or done.
    static constexpr int32_t kStepLimit = 40;
    // The frames a step waits for the player to finish what keeps him busy.
    static constexpr int32_t kBusyLimit = 250;
    // How far from the knocked-out guard the player stands: a body is offered within 13 units
    // (an engine distance, whatever the figure's size), and whatever his facing within 5.
    static constexpr float kBodyDistance = 4.0f;
    // The frames running the player must keep his height and his box before the door to count as
    // settled there.
    static constexpr int32_t kSettleFrames = 5;

private:
    enum Step : int32_t
    {
        kStart,
        kSettle,
        kDoor,
        kClothes,
        kCarry,
        kCarried,
        kHide,
        kPutDown,
        kLevelAction,
        kLockPick,
        kDone,
    };
    // The entry of the kind in the list (0 main, 1 pickup, 2 use), or -1.
    int32_t Offered(int32_t list, uint16_t kind) const;
    // Waits for the entry and performs it; false while it waits (true when done or given up).
    bool Take(const Level& level, int32_t list, uint16_t kind, const char* what);
    void Next(Step step);
    // Logs where the guard's body lies against the player, when it is not offered.
    void TellBodyPlace() const;
    // The depth of the box across the door's plane.
    float BoxDepth(const Box3& box) const;
    // Stands the player before the door, within its reach by his box of now, his feet at the height.
    void PlaceAtDoor(float height);

    bool m_Enabled;
    int32_t m_Step = kStart;
    int32_t m_Frames = 0;
    DemoLevelId m_Level;
    ActorControl* m_Control = nullptr;
    BaseCombatActor* m_Player = nullptr;
    BaseActor* m_Guard = nullptr;
    BaseDoor* m_Door = nullptr;
    bool m_Taken = false; // the step's action was performed
    int32_t m_Busy = 0;   // the frames the step waited for the player to be free
    // His height and box depth of the frame before, and the frames running they kept, while he
    // settles before the door.
    float m_LastY = 0.0f;
    float m_LastDepth = -1.0f;
    int32_t m_Still = 0;
};

} // namespace Vesk::kavrel
