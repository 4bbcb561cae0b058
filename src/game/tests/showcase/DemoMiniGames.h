// The headless run's mini-games, after the disguise: the player picks the lock of the level's
// locked door with the most pins through the HUD's lock-picking game (the pick moved and pushed by
// scripted pad or key input), cracks the level's safe (a locked door whose setting fixes its
// combination; the dial turned by its target, the safe opened by the action), and steps up to the
// electric panel, whose trigger's script starts the circuit game, and solves its two pairs by
// clicking the chips. The doors' levels, the safe's setting and the panel are the level's data. A
// screenshot is taken in each; the log tells each step.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class ActorControl;
class BaseCombatActor;
class BaseDoor;
class Level;

class DemoMiniGames
{
public:
    explicit DemoMiniGames(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame, before the HUD's; ready: the routines before it are done.
    void Frame(Level* level, bool ready);
    bool Done() const { return m_Step == kDone; }
    void Release();

    // The frames a game may take before the run gives it up.
    static constexpr int32_t kStepLimit = 600;

private:
    enum Step : int32_t
    {
        kStart,
        kLock,
        kSafeStart,
        kSafe,
        kElectroStart,
        kElectro,
        kDone,
    };
    void Next(Step step);
    void StartCircuit();
    bool PlayerStands() const;
    void DriveLock();
    void DriveSafe();
    void DriveElectro();

    bool m_Enabled;
    int32_t m_Step = kStart;
    int32_t m_Frames = 0;
    int32_t m_Stage = 0;
    bool m_Shot = false;
    Level* m_Level = nullptr;
    ActorControl* m_Control = nullptr;
    BaseCombatActor* m_Player = nullptr;
    BaseDoor* m_Door = nullptr;
};

} // namespace Vesk::kavrel
