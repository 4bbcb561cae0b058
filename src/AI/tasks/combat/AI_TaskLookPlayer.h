// The look-at-player task ("INT_TASK_LOOK_PLAYER"): the NPC stands and keeps its body and head
// turned to the player for a few seconds, may play a gesture at him after 6 s when its form allows
// that towards the player's form, and ends when the player walks away or when the actor no longer
// knows where he is.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"

namespace Vesk::kavrel::ai
{

class WayPoint;

class TaskLookPlayer : public IDifficultTask
{
public:
    static constexpr uint32_t POOL_SIZE = 2;

    enum Flags : uint32_t
    {
        F_NEAR_TOUCH_WAYPOINT = 0x1, // a waypoint with the touch flag lies near the NPC
        F_GESTURE_DONE = 0x2,        // the gesture was started (or was due without one to play)
    };
    // The waypoint flag that lets others touch an NPC standing by it.
    static constexpr uint8_t WAYPOINT_TOUCH = 0x2;
    // The player walking off ends the task only after this long.
    static constexpr float WALK_OFF_GRACE = 2.0f;
    // The gesture is due after this long.
    static constexpr float GESTURE_TIME = 6.0f;
    // The actor must still know the player's position after this long.
    static constexpr float KNOW_POSITION_TIME = 5.0f;

    TaskLookPlayer(Actor* parent, TaskDeclaration* declaration);
    ~TaskLookPlayer() override;

    // NewTask, the creation procedure of "INT_TASK_LOOK_PLAYER": a block of the class's pool of 2
    // (or of the AI dynamic memory when both are taken); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskLookPlayer)

public:
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void Update() override;
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;
    bool CanBeTouched() override;

    uint32_t GetFlags() const { return m_Flags; }
    const WayPoint* GetWayPoint() const { return m_WayPoint; }
    const utility::Timer& GetTimer() const { return m_Timer; }

private:
    // Whether the actor's form lets it gesture at the player's form (either unknown: yes).
    bool MayGesture() const;

    uint32_t m_Flags = 0;
    const WayPoint* m_WayPoint = nullptr;
    utility::Timer m_Timer;
};

// The look-at-player task's creation procedure (TaskLookPlayer::NewTask).
IBaseTaskData* NewTaskLookPlayer(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
