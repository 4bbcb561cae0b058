// The searching guard fights ('GRDC', guard12): once his search has begun and the player has been
// seen with a weapon in his hands (the AI's view of him, mirrored from his character each frame),
// the guard takes him for his enemy and fights him with "TASK_SMART_FIGHT" from where he stands
// and from the fire points near him. Each change of the task's state is logged once ("AI: actor
// <guard12> smart fight state STATE_FIRE_POINT"), and its end; at a fire point, each state of the
// point's own cover and fire cycle ("AI: actor <guard12> at the fire point (30.0, -80.0):
// STATE_FIRE").
#pragma once

#include <cstdint>
#include <string>

#include "game/DemoActors.h"
#include "game/DemoLevelId.h"

namespace Vesk::kavrel
{
class Level;

namespace ai
{
class Actor;
class IDifficultTask;
class IManager;
} // namespace ai

class DemoSmartFight
{
public:
    // Seconds of fighting after which the step stops watching.
    static constexpr float kWatchTime = 40.0f;

    // One frame of the active level; searching: the guard's search has begun.
    void Frame(Level* level, bool searching, float dt);
    // The level goes (the guard's actor is the search step's: nothing to give back).
    void Release();
    bool Done() const { return m_Done; }
    uint32_t NumStateChanges() const { return m_Changes; }

private:
    bool Start(ai::Actor* actor);
    void Report(ai::Actor* actor);
    // At a fire point: each change of its cover and fire cycle is logged.
    void ReportFirePoint(ai::Actor* actor, ai::IDifficultTask* task);

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    DemoStepActor m_Fighter; // the search guard's actor, found, never made here
    float m_Time = 0.0f;
    bool m_SeenArmed = false;
    bool m_Started = false;
    bool m_Done = false;
    std::string m_State;
    std::string m_FirePointState; // the fire point's own cover and fire cycle, while he holds one
    uint32_t m_Changes = 0;
};

} // namespace Vesk::kavrel
