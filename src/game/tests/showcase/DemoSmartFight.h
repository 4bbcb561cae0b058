// The searching guard fights ('GRDC', guard12): once his search has begun and the player has been
// seen with a weapon in his hands (the AI's view of him, mirrored from his character each frame),
// the guard takes him for his enemy and fights him with "TASK_SMART_FIGHT" from where he stands
// and from the fire points near him. Each change of the task's state is logged once ("AI: actor
// <guard12> smart fight state STATE_FIRE_POINT"), and its end; at a fire point, each state of the
// point's own cover and fire cycle ("AI: actor <guard12> at the fire point (30.0, -80.0):
// STATE_FIRE"), each shot his weapon fires there in its fire state ("AI: actor <guard12> fires
// from the fire point (30.0, -80.0): 7 round(s) left"), and why he leaves it: the task's next
// state, his time there, the point's last state and what the point was worth against the player.
#pragma once

#include <cstdint>
#include <string>

#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoLevelId.h"
#include "Math/Vector3.h"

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
    void Report(ai::Actor* actor, BaseCombatActor* character);
    // At a fire point: each change of its cover and fire cycle is logged, and the shots fired in
    // its fire state.
    void ReportFirePoint(ai::Actor* actor, BaseCombatActor* character, ai::IDifficultTask* task);
    // He has left the point he stood on: where to, and what held there when he went.
    void ReportLeftPoint(ai::Actor* actor, const char* next);

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    DemoStepActor m_Fighter; // the search guard's actor, found, never made here
    float m_Time = 0.0f;
    bool m_SeenArmed = false;
    bool m_Started = false;
    bool m_Done = false;
    std::string m_State;
    std::string m_FirePointState; // the fire point's own cover and fire cycle, while he holds one
    std::string m_Validity;       // the point's worth against the player, as the fight last read it
    bool m_OnPoint = false;       // he stands on the fire point of m_PointX, m_PointZ
    float m_PointX = 0.0f;
    float m_PointZ = 0.0f;
    float m_OnPointSince = 0.0f; // m_Time when he stepped onto it
    float m_Nearest = -1.0f;     // in the fire point state, off it: his nearest distance to it
    Vector3 m_NearestPoint;      // ... and the point
    int32_t m_Rounds = -1;       // his weapon's rounds at the last frame (-1: no weapon)
    uint32_t m_ShotsFromPoint = 0;
    uint32_t m_Changes = 0;
};

} // namespace Vesk::kavrel
