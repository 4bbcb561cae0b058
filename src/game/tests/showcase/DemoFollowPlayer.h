// The companion who follows the player: companion01 ('CMP1') stands armed beside the spawn point.
// He is told where the player is and given "TASK_FOLLOW_PLAYER" against him, then sent after him
// (STATE_FOLLOW): he runs, firing, to the reachable point by the player, fires from where he
// stands when he finds no way, and the task ends on his arrival or after his firing. Each state
// change is logged once ("AI: actor <companion01> follow state STATE_FOLLOW"), and so is the end.
#pragma once

#include <cstdint>
#include <string>

#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoLevelId.h"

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

inline constexpr uint32_t kDemoCompanionId = 0x434D5031; // 'CMP1'

class DemoFollowPlayer
{
public:
    // Seconds of following after which the step stops watching.
    static constexpr float kGiveUpTime = 60.0f;
    // Seconds in a level before the companion is sent.
    static constexpr float kSettleTime = 0.5f;

    // One frame of the active level.
    void Frame(Level* level, float dt);
    // The level goes: the actor this step made is given back.
    void Release();
    bool Done() const { return m_Done; }

private:
    void Report(const char* state);
    ai::Player* FindPlayer(Level* level) const;

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    DemoStepActor m_Companion; // the companion's actor, given back when this step made it
    ai::Actor* m_Actor = nullptr;
    float m_Time = 0.0f; // seconds in the level, then since the task was given
    int32_t m_Step = 0;
    std::string m_State;
    bool m_Done = false;
};

} // namespace Vesk::kavrel
