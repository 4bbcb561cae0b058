// The follow-actor task ("INT_TASK_FOLLOW_ACTOR"): an actor follows a target (another actor or a
// player) at an offset in the target's frame, the order. He walks or runs to catch up, crouches
// with a crouching player, finds a path to the target when the way is not free, pauses, stands
// idle while told to, and plays a think animation while he waits for a path he finds too long.
// The task ends only through STATE_FAIL (no or dead target, wait limits) or from outside.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class TaskFollowActor : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 2;
    static constexpr float THINK_INTERVAL = 0.25f;
    // A target farther than this makes a follower with "DistanceRun" run.
    static constexpr float RUN_DISTANCE = 60.0f;
    // The follower's limit factor in the target's room (or when the target has none), and in
    // another room.
    static constexpr float SAME_ROOM_FACTOR = 2.0f;
    static constexpr float OTHER_ROOM_FACTOR = 1.3f;
    static constexpr float HEIGHT_LIMIT = 15.0f;
    static constexpr uint32_t WAY_METHOD = 63;
    static constexpr float WAIT_TIME = 2.5f;
    static constexpr float THINK_TIME = 5.0f;
    static constexpr float POLICY_INTERVAL = 1.0f;
    static constexpr float NEUTRAL_FIRE_DELAY = 1.0f;
    // The NPC state flag under which he neither runs nor crouches.
    static constexpr uint32_t NPC_HOLDS_GAIT = 0x10;

    enum State : int32_t
    {
        STATE_FOLLOW_ACTOR = 3,
        STATE_ARRIVE_ACTOR = 4,
        STATE_WAIT = 5,
        STATE_STAND_IDLE = 6,
        STATE_WAIT_THINK = 7,
    };

    enum Options : uint32_t
    {
        OPT_PARENT_POLICY = 0x1,
        OPT_DISTANCE_RUN = 0x2,
        OPT_IDLE_POLICY = 0x4,
        OPT_PAUSE = 0x8,
        OPT_CRITIC_PATH = 0x10,
        OPT_WATCH_COMMANDER = 0x20,
        OPT_TURN_COMMANDER = 0x40,
        OPT_RAISED_WEAPON = 0x80,
        OPT_WAIT_LIMIT = 0x100,
        OPT_KNEEL_STAND = 0x200,
        OPT_FIRE_NEUTRAL = 0x400,
        OPT_USE_CROUCH = 0x800,
    };

    TaskFollowActor(Actor* parent, TaskDeclaration* declaration);
    ~TaskFollowActor() override;

    // NewTask, the creation procedure of "INT_TASK_FOLLOW_ACTOR": a block of the pool of 2 (or of
    // the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskFollowActor)

public:
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool ReadParams(const utility::VariantTableParams* params) override;
    void SetParam(const char* name, const utility::Variant* value) override;
    void GetParam(utility::Variant* out, const char* name) override;
    bool IsTargetActor(Actor* actor) override;
    bool CanGoAside(Actor* asker) override;
    void OnAttentionChanged() override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // The tests that pick the gait.
    bool CrouchTest() const;
    bool RunTest() const;
    // Whether the straight way from the actor to the target is free.
    bool IsWayFree() const;
    // The distance to the target (horizontal when the heights differ by less than 30).
    float GetTargetDistance() const;

    Object* GetTarget() const { return m_Target; }
    uint32_t GetOptions() const { return m_Options; }
    uint32_t GetMovePolicy() const { return m_MovePolicy; }
    const Vector3& GetOrder() const { return m_Order; }
    float GetWaitLimit() const { return m_WaitLimit; }
    float GetCriticPathDistance() const { return m_CriticPathDistance; }
    float GetCheckDistanceCoeff() const { return m_CheckDistanceCoeff; }
    const char* GetThinkAnimation() const { return m_ThinkAnimation.Get(); }

private:
    uint32_t HeadPolicy() const;
    bool TargetIsActivePlayer() const;
    bool IsTargetDead() const;
    void Standing();
    void UpdateMovePolicy();

    uint32_t m_Options = 0;
    uint32_t m_MovePolicy;
    Object* m_Target = nullptr;
    float m_CriticPathDistance = 0.0f;
    float m_WaitLimit = 0.0f;
    float m_CheckDistanceCoeff = 1.0f;
    Vector3 m_Order{0.0f, 0.0f, -20.0f};
    utility::Timer m_WaitTimer;
    utility::LimitedTimer m_PolicyTimer;
    BufString<32, 0> m_ThinkAnimation{"Relaxed_Talk_Scratch1"};
};

// The table's creation procedure of "INT_TASK_FOLLOW_ACTOR" (TaskFollowActor::NewTask).
IBaseTaskData* NewTaskFollowActor(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
