// The protective manoeuvre ("INT_TASK_PROTECTIVE_MANOEUVRE"): an NPC hit or shot at runs from the
// danger to a point the tactical service picks, takes cover there facing the danger, or cowers
// where he stands when he cannot run; after 5 s in cover without remembered damage or bullet
// effects the task is over, and it leaves both memories empty.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class TaskProtectiveManouver : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 16;
    static constexpr float THINK_INTERVAL = 0.1f;
    // Seconds in cover (or cowering) without a fresh threat before the task is over.
    static constexpr float CALM_TIME = 5.0f;
    // Seconds of running before the weapon comes up.
    static constexpr float RAISE_WEAPON_TIME = 3.0f;
    // The run-away point's search: the field's box round the NPC, its mask, and the distances.
    static constexpr float FIELD_HALF_WIDTH = 250.0f;
    static constexpr float FIELD_HALF_HEIGHT = 50.0f;
    static constexpr uint32_t FIELD_MASK = 0x44235;
    static constexpr float TRACE_HEIGHT = 15.0f;
    static constexpr float MIN_DISTANCE = 40.0f;
    static constexpr float MAX_DISTANCE = 150.0f;
    static constexpr float MIN_ROOT = 40.0f;
    static constexpr float MAX_ROOT = 200.0f;
    static constexpr uint32_t NAVIGATION_FLAGS = 0x3C0;
    static constexpr float POINT_SCATTER = 5.0f;

    enum State : int32_t
    {
        STATE_AFRAID = 3,
        STATE_RUN_AWAY = 4,
        STATE_USE_COVER = 5,
    };

    enum ThreatFlags : uint32_t
    {
        THREAT_BULLET_EFFECT = 0x2,
        THREAT_DAMAGE = 0x8,
    };

    // Where the danger comes from, when known.
    struct ThreatPoint
    {
        bool valid = false;
        Vector3 point{0.0f, 0.0f, 0.0f};
    };

    TaskProtectiveManouver(Actor* parent, TaskDeclaration* declaration);
    ~TaskProtectiveManouver() override;

    // NewTask, the creation procedure of "INT_TASK_PROTECTIVE_MANOEUVRE": a block of the pool of
    // 16 (or of the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskProtectiveManouver)

public:
    void Init() override;
    void Stop() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnQueryResult(const QueryResult* result) override;
    void OnDoorBlocked(Door* door) override;
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // Reads the threat from the actor's memory: the flags and the threat point (a remembered
    // damage point wins over a danger point).
    void ReadThreat();

    uint32_t GetThreatFlags() const { return m_ThreatFlags; }
    const ThreatPoint& GetThreatPoint() const { return m_ThreatPoint; }

private:
    void CalmStance();
    void RequestRunAwayPoint();
    const char* AfraidAnimation() const;

    uint32_t m_ThreatFlags = 0;
    ThreatPoint m_ThreatPoint;
};

// The table's creation procedure of "INT_TASK_PROTECTIVE_MANOEUVRE".
IBaseTaskData* NewTaskProtectiveManouver(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
