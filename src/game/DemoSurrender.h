// The civilian who surrenders: civilian01 ('CIV1') stands in the hall. Two seconds into the
// level the player aims at him (the AI's view of the player's weapon is raised, and the
// civilian takes the player for his enemy); he surrenders ("TASK_SURRENDER") and waits with his
// hands up. Eight seconds in the player lowers his weapon, and four seconds later the civilian
// gives up. Each change is logged once ("AI: actor <civilian01> surrender state SURRENDERED").
#pragma once

#include <cstdint>
#include <string>

#include "game/DemoLevelId.h"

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

inline constexpr uint32_t kDemoCivilianId = 0x43495631; // 'CIV1'

class DemoSurrender
{
public:
    // Seconds into the level when the player aims, and when he lowers his weapon.
    static constexpr float kAimTime = 2.0f;
    static constexpr float kLowerTime = 8.0f;
    // Seconds after which the step gives up waiting for the end of the surrender.
    static constexpr float kGiveUpTime = 20.0f;

    // One frame of the active level.
    void Frame(Level* level, float dt);
    // The level goes: the actor this step made is given back.
    void Release();
    bool Done() const { return m_Done; }

private:
    void Report(const char* state);
    ai::Player* FindPlayer(Level* level) const;
    void Arm(ai::Player* player, bool raised);

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    BaseCombatActor* m_Character = nullptr; // the civilian's character, whose actor this step made
    ai::Actor* m_Actor = nullptr;
    float m_Time = 0.0f;
    int32_t m_Step = 0;
    std::string m_State;
    bool m_Done = false;
};

} // namespace Vesk::kavrel
