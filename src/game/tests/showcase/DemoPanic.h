// The civilian who panics: civilian02 ('CIV2') stands by the hall's west wall. A shot striking
// beside him (a while after his actor starts), or the player coming near with his weapon drawn,
// makes him panic ("TASK_PANIC"): he cowers with a fear animation, runs to a safe point the
// tactical service finds, turns to the danger there and surrenders while the player aims at
// him. Each change of his panic state is logged once ("AI: actor <civilian02> panic state
// STATE_RUN_AWAY at (2.8, -1.2)"). After 90 s the step ends a panic still running.
#pragma once

#include <cstdint>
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

inline constexpr uint32_t kDemoPanicCivilianId = 0x43495632; // 'CIV2'

class DemoPanic
{
public:
    // Frames of his actor before the shot beside him; how near the armed player sets him off
    // sooner; where the shot strikes; how long the step watches his panic.
    static constexpr int32_t kShotFrames = 60;
    static constexpr float kArmedNear = 6.0f * kDemoScale;
    static constexpr float kStrikeOffset = 1.5f * kDemoScale;
    static constexpr float kWatchTime = 90.0f;

    // One frame of the active level.
    void Frame(Level* level, float dt);
    // The level goes: the actor this step made is given back.
    void Release();
    bool Done() const { return m_Done; }

private:
    void Start(Level* level);
    bool Panic(ai::Player* player, bool shot);
    void Watch(float dt);
    void Report(const char* state);
    ai::Player* FindPlayer(Level* level) const;

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    DemoStepActor m_Civilian; // the civilian's actor, given back when this step made it
    ai::Actor* m_Actor = nullptr;
    int32_t m_Frames = 0;
    float m_Time = 0.0f; // seconds of panic
    bool m_Panicking = false;
    bool m_Calmed = false; // the step ended his panic after kWatchTime
    std::string m_State;
    bool m_Done = false;
};

} // namespace Vesk::kavrel
