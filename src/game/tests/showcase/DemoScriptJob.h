// The demo's script job and a guard stepping aside: guard08 ('GRD8') in the hall runs the demo
// job (the script task "TASK_DEMO_JOB" of "Scripts\Jobs\demo_job.lua": walks, a turn, an
// animation and a command counting his rounds); each change of his job's state is logged once
// ("AI: actor <guard08> job state STATE_ROUND"). When the job is over (or has run 8 s) the
// player comes into his way: the guard is asked to step aside from the player, as the player's
// own step asks whoever stands in front of him, and each state of the go-aside is logged once
// ("AI: actor <guard08> go-aside state STATE_AWAIT").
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
} // namespace ai

inline constexpr uint32_t kDemoScriptJobGuardId = 0x47524438; // 'GRD8'

class DemoScriptJob
{
public:
    // Seconds of the job after which the guard is asked to step aside even if it still runs.
    static constexpr float kJobLimit = 8.0f;

    // One frame of the active level (dt: the frame's seconds).
    void Frame(Level* level, float dt);
    // The level goes: the actor this step made is given back.
    void Release();

    bool JobStarted() const { return m_JobStarted; }
    bool JobOver() const { return m_JobOver; }
    bool AsideAsked() const { return m_AsideAsked; }

private:
    void Start();
    void WatchJob(float dt);
    void AskAside();
    void WatchAside();

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    BaseCombatActor* m_Character = nullptr; // guard08's character, when this step made his actor
    ai::Actor* m_Actor = nullptr;
    std::string m_JobState;
    std::string m_AsideState;
    float m_JobTime = 0.0f;
    bool m_JobStarted = false;
    bool m_JobOver = false;
    bool m_AsideAsked = false;
    bool m_AsideSeen = false;
    bool m_AsideOver = false;
    bool m_Missing = false;
};

} // namespace Vesk::kavrel
