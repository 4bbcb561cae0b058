// The civilian who surrenders: civilian01 ('CIV1') stands in the hall. When the player holds a
// weapon (the AI's view of him, mirrored from his character each frame: the hands routine draws his
// pistol by its scripted keys), he is taken to aim at the civilian, who takes him for his enemy and
// surrenders ("TASK_SURRENDER"), waiting with his hands up; once the player has put the weapon away
// for 4 s (or gone away) the civilian gives up. Each change is logged once ("AI: actor <civilian01>
// surrender state SURRENDERED").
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

inline constexpr uint32_t kDemoCivilianId = 0x43495631; // 'CIV1'

class DemoSurrender
{
public:
    // Seconds of surrender after which the step stops watching.
    static constexpr float kGiveUpTime = 60.0f;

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
    DemoStepActor m_Civilian; // the civilian's actor, given back when this step made it
    ai::Actor* m_Actor = nullptr;
    float m_Time = 0.0f; // seconds of surrender
    bool m_Armed = false;
    int32_t m_Step = 0;
    std::string m_State;
    bool m_Done = false;
};

} // namespace Vesk::kavrel
