// The guard who keeps the restricted zone: guard13 ('GRDS'). Once the saved-game routine is done,
// the player walks into the restricted zone, where guard13 stands a few steps ahead of him; the
// guard's reaction there is a dynamic stop sign, so he runs "TASK_SHOW_STOP_MOVE": he turns to the
// player and shows him to stop. The player goes on behind the guard's back (the guard, turned away,
// loses sight of him) and the guard walks up to where he saw him last. Each state of the task is
// logged once ("AI: actor <guard13> show stop move state STATE_SHOW_STOP_MOVE"); then the player
// leaves the zone (before the knock-out routine's saved game, which the zone would otherwise
// join). Only the guard is moved: the player's own routines go on meanwhile.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoLevelId.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{
class Level;
class BaseCombatActor;

namespace ai
{
class Actor;
class IManager;
class Player;
} // namespace ai

inline constexpr uint32_t kDemoStopGuardId = 0x47524453; // 'GRDS'

class DemoShowStop
{
public:
    // How far ahead of the player the guard stands; the seconds the guard may take to
    // react to the zone, the seconds the player stands shown to stop, the seconds the guard walks up
    // before the player leaves the zone, the seconds the gesture and the approach may take.
    static constexpr float kStandDistance = 6.0f * kDemoScale;
    static constexpr float kArmLimit = 3.0f;
    static constexpr float kShowTime = 1.5f;
    static constexpr float kArriveTime = 1.0f;
    static constexpr float kShowLimit = 10.0f;
    static constexpr float kGoOnLimit = 12.0f;

    // One frame of the active level; ready: the routines before this step are done.
    void Frame(Level* level, bool ready, float dt);
    // The level goes: the actor this step made is given back.
    void Release();
    bool Done() const { return m_Step == kDone; }

private:
    enum Step : int32_t
    {
        kWait,
        kArm,
        kShow,
        kGoOn,
        kDone,
    };
    bool Begin();
    // Stands the guard a few steps ahead of the player, facing him or turned away from him.
    void PlaceGuard(bool facingPlayer);
    // Whether the guard's zone reaction to the player says StopMove.
    bool ReactsWithStopMove() const;
    bool StartTask();
    void Zone(bool enter);
    // Logs the task's state the first time it is seen; the state, "" when the task is not current.
    std::string Report();
    void End(const char* why);

    DemoLevelId m_Level;
    Level* m_Current = nullptr; // the level of m_Level, while it is there
    ai::IManager* m_Manager = nullptr;
    DemoStepActor m_Guard; // the guard's actor, given back when this step made it
    ai::Actor* m_Actor = nullptr;
    Step m_Step = kWait;
    float m_Time = 0.0f; // seconds in the current step
    bool m_InZone = false;
    std::set<std::string> m_Logged;
};

} // namespace Vesk::kavrel
