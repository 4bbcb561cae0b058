// Guard09's round in the hall ('GRD9'): his actor runs the animation task (he turns to the hall's
// door and waves), then the anchor task through the benches of his round, one after the other.
// Each anchor he goes to, each wait and each end is logged once ("AI: actor <guard09> anchor task:
// anchor 1 of 2", "AI: actor <guard09> anchor task over").
#pragma once

#include <cstdint>
#include <string>

#include "game/tests/showcase/DemoLevelId.h"

namespace Vesk::kavrel
{
class Level;
class BaseCombatActor;

namespace ai
{
class Actor;
class IManager;
class IDifficultTask;
} // namespace ai

inline constexpr uint32_t kDemoRoundGuardId = 0x47524439; // 'GRD9'

class DemoAnchorTask
{
public:
    // One frame of the active level: the guard's actor is made and given the animation task once;
    // then, while the AI thread waits, the task's changes are logged, and when it is over the
    // anchor task follows.
    void Frame(Level* level);
    // The level goes: the actor this step made is given back.
    void Release();

    uint32_t NumChanges() const { return m_Changes; }

private:
    enum class Stage
    {
        START,
        ANCHORS,
        ANIMATION,
        DONE,
    };
    bool Run(const char* task);
    void Report(const std::string& line);
    void Watch();

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    BaseCombatActor* m_Character = nullptr; // guard09's character, whose actor this step made
    ai::Actor* m_Actor = nullptr;
    ai::IDifficultTask* m_Task = nullptr; // the task this step started, while it is current
    Stage m_Stage = Stage::START;
    std::string m_Last;
    uint32_t m_Changes = 0;
};

} // namespace Vesk::kavrel
