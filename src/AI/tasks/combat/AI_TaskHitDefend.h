// The hit-defend task ("INT_TASK_HIT_DEFEND"): the short reaction of an NPC struck in a fist
// fight. He plays a defence animation chosen by whether the player stands in front of him or
// behind, optionally cries out afterwards, and ends as soon as no custom animation plays any more.
// The task runs no think cycle: its own Update decides when it is over.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"

namespace Vesk::kavrel::ai
{

class TaskHitDefend : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 4;
    static constexpr float THINK_INTERVAL = 0.25f;
    // The state must have lasted this long before the task may end.
    static constexpr float END_DELAY = 0.1f;
    // The NPC event that turns the defence into the cry.
    static constexpr uint32_t EVENT_CRY = 0x42435259; // 'BCRY'
    // The custom animation's description flag that makes the body take the blow in place.
    static constexpr uint32_t ANIMATION_TAKES_HIT = 0x4;

    enum State : int32_t
    {
        STATE_HIT_DEFEND = 3,
        STATE_CRY = 4,
    };

    enum Options : uint32_t
    {
        OPTION_USE_CRY = 0x1,
    };

    TaskHitDefend(Actor* parent, TaskDeclaration* declaration);
    ~TaskHitDefend() override;

    // NewTask, the creation procedure of "INT_TASK_HIT_DEFEND": a block of the pool of 4 (or of
    // the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskHitDefend)

public:
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void Update() override;
    void OnCustomAnimationOver() override;
    void OnNpcEvent(uint32_t value) override;
    bool ReadParams(const utility::VariantTableParams* params) override;
    void OnRestoreParent() override;
    void EnterState(int32_t state) override;
    const char* GetStateName(int32_t state) override;

    // Whether the watched player stands in front of the NPC (beside counts as behind).
    bool IsPlayerInFront() const;

    int32_t GetPunchId() const { return m_PunchId; }
    uint32_t GetOptions() const { return m_Options; }

private:
    int32_t m_PunchId = 0;
    uint32_t m_Options = 0;
};

// The table's creation procedure of "INT_TASK_HIT_DEFEND" (TaskHitDefend::NewTask).
IBaseTaskData* NewTaskHitDefend(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
