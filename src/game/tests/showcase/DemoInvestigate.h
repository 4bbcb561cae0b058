// The noise behind a guard: the demo's guard10 ('GRDA') stands in the hall with his back to a
// corner. A noise there makes him turn and look around ("TASK_LOOK_AROUND"). When his look ends,
// he keeps its place as investigated for a while, and a noise within 40 of it is nothing new to
// him; once he has forgotten it, a second noise at the hall's west side sends him to investigate
// it ("TASK_INVESTIGATE_POINT"): he walks there, looks around for seven seconds and goes back to
// standing. Each state of his two tasks is logged once ("AI: actor <guard10> look-around state
// STATE_TURN_ON_POSITION").
#pragma once

#include <cstdint>
#include <string>

#include "Math/Vector3.h"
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
} // namespace ai

inline constexpr uint32_t kDemoInvestigateGuardId = 0x47524441; // 'GRDA'

class DemoInvestigate
{
public:
    // Where the noises are: behind guard10 from where he stands (he faces +z), then at the hall's
    // west side (the hall spans x -5 to 5 and z -10 to 0; a point outside it is heard by nobody);
    // and how far they carry.
    static constexpr float kBehind = -2.5f * kDemoScale;
    static constexpr float kWestX = -3.0f * kDemoScale;
    static constexpr float kWestZ = -4.0f * kDemoScale;
    static constexpr float kNoiseRadius = 150.0f; // as far as the player's whistle carries

    // One frame of the active level: guard10's actor is made once; then, while the AI thread
    // waits, the noises come, his tasks run and their state changes are logged.
    void Frame(Level* level);
    // The level goes: the actor this step made is given back.
    void Release();

    bool Done() const { return m_Step == kDone; }

private:
    enum Step
    {
        kFirstNoiseStep,
        kHearing,
        kLooking,
        kForgetting,
        kHearingAgain,
        kInvestigating,
        kDone,
    };
    void Advance();
    void Report();
    void Noise(const Vector3& at, const char* what);
    // The step moves on: its clock starts again.
    void Next(Step step);
    // The AI seconds since the step began.
    float StepTime() const;

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    BaseCombatActor* m_Character = nullptr; // guard10's character, whose actor this step made
    ai::Actor* m_Actor = nullptr;
    Step m_Step = kFirstNoiseStep;
    uint32_t m_Frames = 0;      // frames in the current step
    float m_StepStart = -1.0f;  // the AI time the current step began (-1: not yet read)
    std::string m_LookState;    // the last logged look-around state
    std::string m_InvestigateState;
};

} // namespace Vesk::kavrel
