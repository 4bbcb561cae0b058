// The patrol pair's round: the level's patrol guard ('GRD4') and his follower ('GRD7') get their
// actors at level start and run the guards' patrol tasks on the level's closed path "patrol"; the
// follower's task names the patrol guard as his commander and keeps the place he starts in. The
// NPCs' movement steps walk them along it. Each change of a patroller's task state is logged once
// ("AI: actor <guard04> patrol state STATE_PATROL_PATH"), and so are the points of the round the
// patrol guard reaches and his turns with their turn animations. The store's standing guard
// ('GRD5') gets his actor here too; the idle step gives him his task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Math/Vector3.h"
#include "game/DemoLevelId.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{
class Level;
class BaseCombatActor;

namespace ai
{
class Actor;
class Manager;
} // namespace ai

inline constexpr uint32_t kDemoPatrolGuardId = 0x47524434;    // 'GRD4'
inline constexpr uint32_t kDemoStandingGuardId = 0x47524435;  // 'GRD5'
inline constexpr uint32_t kDemoPatrolFollowerId = 0x47524437; // 'GRD7'

class DemoGuardPatrol
{
public:
    // One frame of the active level: the patrollers get their actors and tasks once; then, while
    // the AI thread waits, what they did is logged. The demo guard's NPC (null: none), whose
    // character the other demo routines steer, leaves that character's heading to them.
    void Frame(Level* level, ai::Actor* demoGuard, float dt);
    // The level goes: the actors are given back and the step forgets its guards.
    void Release();

    bool Started() const { return m_Started; }
    uint32_t NumStateChanges() const { return m_Changes; }

    // A point of the path counts as reached within this distance (on the floor's plane).
    static constexpr float kReach = 0.8f * kDemoScale;

private:
    struct Patroller
    {
        BaseCombatActor* character = nullptr;
        ai::Actor* actor = nullptr;
        std::string state;
        bool started = false;
    };

    void Start(Level& level);
    bool StartPatrol(Patroller& guard, const char* task);
    void Report(Patroller& guard);
    void Watch();
    static ai::Actor* MakeActor(ai::Manager& manager, BaseCombatActor* guard);

    DemoLevelId m_Level;
    ai::Manager* m_Manager = nullptr;
    Patroller m_Lead;     // the patrol guard
    Patroller m_Follower; // his follower
    BaseCombatActor* m_Stander = nullptr;
    ai::Actor* m_StandingActor = nullptr;
    std::vector<Vector3> m_Points;
    int32_t m_LastPoint = -1;
    uint32_t m_Reached = 0;
    bool m_Turning = false;
    uint32_t m_Turns = 0;
    uint32_t m_Changes = 0;
    bool m_Started = false;
};

} // namespace Vesk::kavrel
