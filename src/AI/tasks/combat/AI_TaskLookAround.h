// The look-around task ("INT_TASK_LOOK_AROUND"): a guard who remembers an interesting point turns
// on the spot to face it, looks at it (playing the declaration's animation when it names one) and
// ends after 8 +- 3 seconds. A noise from behind turns him again. With "StopOnSeePlayer" he also
// ends as soon as he sees the player by a heard footstep near the point, switches players only to
// one that ranks higher, and turns fast where the player's zone reaction is an alert. On its end
// the point is kept as investigated for 10 s and the interesting points are forgotten.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Angle.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"

namespace Vesk::kavrel::ai
{

namespace utility
{
class SerializerEx;
}

class TaskLookAround : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 16;
    static constexpr float THINK_INTERVAL = 0.25f;
    // The place is looked at this long, give or take the task's jitter.
    static constexpr float LOOK_TIME = 8.0f;
    static constexpr float JITTER_RANGE = 3.0f;
    // With StopOnSeePlayer: the earliest end by sight, and how near (squared) to the point the
    // heard footstep must be.
    static constexpr float SEE_PLAYER_DELAY = 2.0f;
    static constexpr float FOOTSTEP_NEAR_SQUARED = 1225.0f;
    // A point nearer than this needs no turn; the turn is done within FACING_TOLERANCE.
    static constexpr float NO_TURN_DISTANCE = 0.1f;
    static constexpr float FACING_TOLERANCE = 0.01f;
    // The turn factor where the player's zone reaction is an alert.
    static constexpr float ALERT_TURN_FACTOR = 1.5f;
    static constexpr float INVESTIGATED_KEEP_TIME = 10.0f;

    enum State : int32_t
    {
        STATE_TURN_ON_POSITION = 3,
        STATE_INVESTIGATE_PLACE = 4,
        STATE_CASUAL_PAUSE = 5,
    };

    enum Flags : uint32_t
    {
        F_HAS_DIRECTION = 0x1,  // the point lies in a direction to turn to
        F_PLAY_ANIMATION = 0x2, // the declaration's animation plays at the place
        F_STOP_ON_SEE_PLAYER = 0x4,
    };

    TaskLookAround(Actor* parent, TaskDeclaration* declaration);
    ~TaskLookAround() override;

    // NewTask, the creation procedure of "INT_TASK_LOOK_AROUND": a block of the pool of 16 (or of
    // the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskLookAround)

public:
    void Init() override;
    void Pause() override;
    void Stop() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnNoise(const Vector3* position) override;
    void OnCustomAnimationOver() override;
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;
    void UpdateState(int32_t state, float stateTime) override;
    void EnterState(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // Whether a noise there comes from behind the direction the guard turned to.
    bool IsNoiseFromBehind(const Vector3& position) const;

    const utility::Angle& GetLookAngle() const { return m_Angle; }
    float GetPauseTime() const { return m_PauseTime; }
    float GetTimeJitter() const { return m_TimeJitter; }
    uint32_t GetFlags() const { return m_Flags; }

private:
    void Stand();
    void ResetTurn();
    bool SeesPlayerByFootstep() const;
    bool SaveLoad(utility::SerializerEx& pass);

    utility::Angle m_Angle;
    float m_PauseTime = 0.0f;
    float m_TimeJitter = 0.0f;
    uint32_t m_Flags = F_PLAY_ANIMATION;
};

// The table's creation procedure of "INT_TASK_LOOK_AROUND" (TaskLookAround::NewTask).
IBaseTaskData* NewTaskLookAround(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
