// The call-alert task ("INT_TASK_CALL_ALERT"): the NPC runs to an alarm point and uses it; the
// alarm point's own action raises the alarm. The actor's own alarm anchor comes first; without
// one the free alarm anchor nearest along the paths within 300 units is taken. The task ends
// when the anchor action has been carried out and fails at once when there is no alarm point.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Anchor;

class TaskCallAlert : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 4;
    static constexpr float THINK_INTERVAL = 0.25f;
    // The search box: +-300 across, +-50 in height (the anchor manager's own half height).
    static constexpr float SEARCH_RADIUS = 300.0f;
    static constexpr uint32_t MAX_CANDIDATES = 32;

    enum State : int32_t
    {
        STATE_CALL_ALERT = 3,
    };

    TaskCallAlert(Actor* parent, TaskDeclaration* declaration);
    ~TaskCallAlert() override;

    VESK_TASK_CLASS(TaskCallAlert)

public:
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    int32_t QueryCommand(const char* name, int32_t first, int32_t second) override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // The alarm anchor for the actor: his own, else the free one nearest along the paths within
    // the search box (the first found on equal or unknown distances); null when there is none.
    static Anchor* FindAlertAnchor(Actor* actor);

    Anchor* GetAlertAnchor() const { return m_Anchor; }

private:
    Anchor* m_Anchor = nullptr;
};

IBaseTaskData* NewTaskCallAlert(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
