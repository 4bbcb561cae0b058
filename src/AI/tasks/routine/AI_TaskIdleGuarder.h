// The idle guarder task (INT_TASK_IDLE_GUARDER): the idle of a guard who has become watchful. He
// stands and looks at what his memory finds interesting or along the most open direction, plays
// his danger wait animation with its idle events, now and then walks to a point nearby that the
// tactical service finds (with his danger walk), turns towards noises he cannot see, and ends the
// task 20 s into a state once his attention is back to relax.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;

namespace utility
{
class SerializerEx;
}

class TaskIdleGuarder : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 32;
    static constexpr float THINK_INTERVAL = 0.25f;

    enum State : int32_t
    {
        STATE_PATROL_POINT = 3,
        NUM_GUARDER_STATES = 4,
    };

    enum Flags : uint32_t
    {
        // The next danger wait animation starts at its idle event.
        F_START_AT_IDLE_EVENT = 0x1,
    };

    // Seconds in a state at attention relax after which the task is over; the longest walk.
    static constexpr float EXIT_TIME = 20.0f;
    static constexpr float PATROL_POINT_TIME = 20.0f;
    // A noise within the first seconds of standing only turns the head.
    static constexpr float NOISE_TURN_TIME = 3.0f;
    static constexpr float HEAD_INTERVAL = 1.0f;
    // The region of the tactical field around the guard, and the field modes of the two uses.
    static constexpr float FIELD_HALF_WIDTH = 200.0f;
    static constexpr float FIELD_HALF_HEIGHT = 50.0f;
    static constexpr uint32_t PATROL_FIELD_MODE = 0x3000A0;
    static constexpr uint32_t OPEN_FIELD_MODE = 0x40000;
    // The step points searched for the most open direction, their step and radius.
    static constexpr int32_t MAX_STEP_POINTS = 128;
    static constexpr float STEP_LENGTH = 15.0f;

    TaskIdleGuarder(Actor* parent, TaskDeclaration* declaration);
    ~TaskIdleGuarder() override;

    // NewTask, the creation procedure of "INT_TASK_IDLE_GUARDER": a block of the pool of 32 (or of
    // the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskIdleGuarder)

public:
    // ---- the common operations, in slot order ----
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnQueryResult(const QueryResult* result) override;
    void OnNoise(const Vector3* position) override;
    void OnHeirSound(const SoundEvent* sound) override;

    // ---- the state operations, in slot order ----
    void UpdateState(int32_t state, float stateTime) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // The most open horizontal direction around the guard (unit length); false when none.
    bool FindOpenDirection(Vector3* out);

    float GetPatrolDelay() const { return m_fPatrolDelay; }
    uint32_t GetFlags() const { return m_Flags; }
    const utility::LimitedTimer& GetDangerTimer() const { return m_DangerTimer; }
    const utility::ParamTimer& GetHeadTimer() const { return m_HeadTimer; }

private:
    // Something worth a walk near the guard: a marked waypoint, a door or an AI object.
    bool HasReasonToWalk();
    void PlayDangerWait();
    // The guard is held by a timed wait.
    bool RunsTimedCommand() const;
    bool SaveLoad(utility::SerializerEx& pass);

    float m_fPatrolDelay = 0.0f;
    utility::LimitedTimer m_DangerTimer;
    utility::ParamTimer m_HeadTimer{HEAD_INTERVAL};
    uint32_t m_Flags = 0;
};

// The idle guarder task's creation procedure (TaskIdleGuarder::NewTask).
IBaseTaskData* NewTaskIdleGuarder(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
