// The go-aside task ("INT_TASK_GO_ASIDE"): a guard who stands in somebody's way (the source: the
// player or another NPC) steps aside to a free point near him, waits there watching the source,
// turns back toward the place he left and ends once that place is free again. When no point is
// free, he turns to the source and plays his refusal animation instead.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Object;

class TaskGoAside : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 4;
    static constexpr float THINK_INTERVAL = 0.25f;
    static constexpr uint32_t DATA_VERSION = 0x1000;

    enum State : int32_t
    {
        STATE_GO_ASIDE = 3,
        STATE_AWAIT = 4,
        STATE_FUCK = 5,
    };

    // m_GoAsideFlags.
    enum Flags : uint32_t
    {
        F_NPC_FLAG_KEPT = 0x1, // the NPC's flag 0x20 was set when the task started
        F_PLAY_ANIMATIONS = 0x2,
        F_DONT_USE_STRAFE = 0x4,
        F_DONT_USE_WAIT = 0x8,
        F_DONT_WATCH_SOURCE = 0x10,
    };

    // The NPC flag the task clears while it runs.
    static constexpr uint32_t NPC_FLAG = 0x20;
    static constexpr float DEFAULT_RADIUS = 4.0f;
    // Half the side of the square the tactical field is locked over, and its height.
    static constexpr float FIELD_HALF_SIDE = 40.0f;
    static constexpr float FIELD_HALF_HEIGHT = 10.0f;
    // FIELD_NEAR_ACTORS and FIELD_GOASIDE.
    static constexpr uint32_t FIELD_MASK = 0x2020;
    static constexpr float NEAR_ACTORS_WEIGHT = 0.1f;
    // Point checks of the search and of the way back (with 0x100 / 0x10 added without an enemy).
    static constexpr uint32_t POINT_FLAGS = 0x9D;
    static constexpr uint32_t STAND_FLAGS = 0x4C1;
    static constexpr uint32_t RETURN_FLAGS = 0x1C0;
    // The source's look-ahead and the cylinder around the candidate point.
    static constexpr float LOOK_AHEAD_FAR = 40.0f;
    static constexpr float LOOK_AHEAD_NEAR = 20.0f;
    static constexpr float SOURCE_RAISE = 2.0f;
    static constexpr float CYLINDER_SCALE = 1.2f;
    // Seconds: turning back, the wait before checking the start place, the give-ups.
    static constexpr float TURN_BACK_TIME = 1.7f;
    static constexpr float AWAIT_MIN_TIME = 1.0f;
    static constexpr float SCHEDULE_MIN_TIME = 1.25f;
    static constexpr float AWAIT_PLAYER_LIMIT = 10.0f;
    static constexpr float AWAIT_LIMIT = 3.0f;
    static constexpr float GO_ASIDE_LIMIT = 10.0f;
    static constexpr float REFUSAL_MIN_TIME = 0.2f;
    // Backing up is walked forward when the body is turned away from the way by more than this.
    static constexpr float BACKWARD_TOLERANCE = 0.17453292f;

    struct Target
    {
        bool valid = false;
        Vector3 point{0.0f, 0.0f, 0.0f};
    };

    TaskGoAside(Actor* parent, TaskDeclaration* declaration);
    ~TaskGoAside() override;

    // NewTask, the creation procedure of "INT_TASK_GO_ASIDE": a block of the pool of 4 (or of the
    // AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskGoAside)

public:
    void Init() override;
    void Pause() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool PrepareStart() override;
    void OnDoorOpen(Door* door) override;
    void OnDoorBlocked(Door* door) override;
    bool ReadParams(const utility::VariantTableParams* params) override;
    void SetParam(const char* name, const utility::Variant* value) override;
    void GetParam(utility::Variant* out, const char* name) override;
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void EnterState(int32_t state) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // Finds the aside point around the actor (the tactical field, the stand check and the
    // source's way) into m_Target; whether one was found.
    bool FindAsidePoint();

    const Target& GetTarget() const { return m_Target; }
    const Vector3& GetStartPosition() const { return m_StartPosition; }
    Object* GetSource() const { return m_Source; }
    uint32_t GetGoAsideFlags() const { return m_GoAsideFlags; }
    float GetRadius() const { return m_Radius; }
    float GetStep() const { return m_Step; }
    const utility::Timer& GetAwaitTimer() const { return m_AwaitTimer; }

private:
    // Head toward the source (or the default head policy with "DontWatchSource").
    void WatchSource();
    // The custom animation of the declaration's string, when it has one and animations play.
    void PlayCustom(const char* key);
    // The source's position and the way it is heading (false when it has none).
    bool SourceLookAhead(Vector3* lookAhead) const;

    Target m_Target;
    utility::Timer m_AwaitTimer;
    Vector3 m_StartPosition{0.0f, 0.0f, 0.0f};
    Object* m_Source = nullptr;
    uint32_t m_GoAsideFlags = F_PLAY_ANIMATIONS;
    float m_Radius = DEFAULT_RADIUS;
    float m_Step = DEFAULT_RADIUS;
};

// The table's creation procedure of "INT_TASK_GO_ASIDE" (TaskGoAside::NewTask).
IBaseTaskData* NewTaskGoAside(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
