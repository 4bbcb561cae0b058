// The headless run's found body: once the knock-out routine is over, guard11 ('GRDB') in the store
// comes upon the knocked-out guard's body (the body is put before his eyes: the guards' sight of
// bodies does not reach the stand-in's characters yet), investigates it, and then runs to his own
// alarm phone ('PH02', in the hall) and calls the alarm. Each state of either task is logged once
// ("AI: actor <guard11> investigate-body state STATE_LOOK_BODY").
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
class Manager;
} // namespace ai

inline constexpr uint32_t kDemoBodyFinderId = 0x47524442; // 'GRDB'
inline constexpr uint32_t kDemoBodyFinderPhone = 0x50483032; // 'PH02'
// Frames a task pushed may take to become current before it counts as ended.
inline constexpr int32_t kDemoBodyFoundStartFrames = 30;

class DemoBodyFound
{
public:
    // One frame of the active level; ready: the knock-out routine is over.
    void Frame(Level* level, bool ready);
    // The level goes: the actor this step made is given back.
    void Release();

    bool Investigated() const { return m_Step > kInvestigate; }
    bool Done() const { return m_Step == kDone; }

private:
    enum Step : int32_t
    {
        kWait,
        kInvestigate,
        kCallAlert,
        kDone,
    };
    bool Start(Level& level);
    // Logs the current task's state once per change; true while a task of the kind runs.
    bool Report(int32_t internalTask, const char* what);
    void StartAlert();

    DemoLevelId m_Level;
    ai::Manager* m_Manager = nullptr;
    BaseCombatActor* m_Character = nullptr; // guard11's character, whose actor this step made
    ai::Actor* m_Actor = nullptr;
    std::string m_State;
    int32_t m_Step = kWait;
    bool m_Seen = false; // the running task has been seen current
    int32_t m_Waited = 0; // frames the task has not been seen current yet
};

} // namespace Vesk::kavrel
