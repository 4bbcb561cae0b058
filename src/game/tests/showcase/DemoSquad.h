// The squad that investigates a fight: squad01 to squad03 ('SQD1' to 'SQD3') stand in the hall,
// next to the store. A fight in the store (the place of a shot they hear, given to each as a
// combat sound) sends the three, a second later, to investigate it as a squad
// ("TASK_INVESTIGATE_COMBAT"). The fight is in another room behind the hall's sliding door ('DRH1',
// a world door the level hands to the AI), so they kneel at that door, ready to fire, and open it;
// once all have waited, the leader gives the command ("combat_command") and they storm the store
// and look round there. Each guard's state changes are logged once ("AI: actor <squad01>
// investigate combat state STATE_WAIT_NEAR_DOOR"), and the squad's wait at the door and its storm
// once each.
#pragma once

#include <cstdint>
#include <string>

#include "Math/Vector3.h"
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
class IDifficultTask;
class IManager;
} // namespace ai

inline constexpr uint32_t kDemoSquadIds[3] = {0x53514431, 0x53514432, 0x53514433}; // 'SQD1'..'SQD3'

class DemoSquad
{
public:
    static constexpr int32_t kMembers = 3;
    // Frames of the level before the fight, and the seconds the step watches after it.
    static constexpr int32_t kFightFrame = 2;
    // Seconds between the shot heard and the squad setting out.
    static constexpr float kSetOutTime = 1.2f;
    static constexpr float kWatchTime = 90.0f;
    // The fight's place: the middle of the store, its floor at the store's (x, z).
    static constexpr float kFightX = 0.0f;
    static constexpr float kFightZ = 5.0f * kDemoScale;

    DemoSquad();
    ~DemoSquad();

    // One frame of the active level.
    void Frame(Level* level, float dt);
    // The level goes: the actors this step made are given back.
    void Release();
    bool Done() const { return m_Done; }

private:
    void MakeActors(Level* level);
    void StartFight();
    void Order();
    void Report();
    // The way the first guard's task found, then the squad's wait at the door and its storm, logged
    // once each as the first guard gets there.
    void ReportSquad(ai::Actor* actor, ai::IDifficultTask* task, const std::string& state);

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    DemoStepActor m_Members[kMembers]; // their actors, given back when this step made them
    ai::Actor* m_Actors[kMembers] = {};
    std::string m_States[kMembers];
    bool m_Started[kMembers] = {};
    bool m_Over[kMembers] = {};
    int32_t m_Frames = 0;
    float m_Time = 0.0f;
    bool m_Fought = false;
    bool m_Ordered = false;
    bool m_WayLogged = false;
    bool m_WaitLogged = false;
    bool m_StormLogged = false;
    bool m_Done = false;
};

} // namespace Vesk::kavrel
