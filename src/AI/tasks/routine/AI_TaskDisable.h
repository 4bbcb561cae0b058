// The service task that switches an actor off ("TASK_DISABLE", declared by every task system at
// its disable register). It calms the NPC down (standing, weapon lowered, neutral head), waits
// until the NPC really stands, and then ends the actor's current task in the disabling way.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"

namespace Vesk::kavrel::ai
{

class TaskDisable : public IDifficultTask
{
public:
    static constexpr uint32_t POOL_SIZE = 64;
    // Seconds the NPC must have been calming down before the task may finish.
    static constexpr float SETTLE_TIME = 1.5f;
    // The NPC state flag during which the task waits.
    static constexpr uint32_t NPC_HOLDS_ENABLED = 0x4000;

    TaskDisable(Actor* parent, TaskDeclaration* declaration);
    ~TaskDisable() override;

    // NewTask, the creation procedure of "&SERVICE_INT_TASK_DISABLE": a block of the class's pool
    // of 64 (or of the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskDisable)

public:

    void Init() override;
    void Pause() override;
    void Resume() override {}
    void Stop() override;
    void Fail() override {}
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void Update() override;

    const utility::Timer& GetSettleTimer() const { return m_SettleTimer; }

private:
    void CalmDown();
    void Finish();

    utility::Timer m_SettleTimer;
};

// The table's creation procedure of "&SERVICE_INT_TASK_DISABLE" (TaskDisable::NewTask).
IBaseTaskData* NewTaskDisable(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
