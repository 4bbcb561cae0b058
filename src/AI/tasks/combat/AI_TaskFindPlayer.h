// The find-player task ("INT_TASK_FIND_PLAYER"): a guard who has lost the player searches for
// him. He first runs to the place the player was last known to be and looks around there; then
// he searches systematically, using the search anchors near him (each at most once) and, when
// none is left, asking the tactical service for the next promising point around him, walking or
// running there and asking again. Every place searched is remembered as an investigated point so
// that the next query is steered away from it. The search ends after two minutes, when the player
// is seen again (the guard stops to think first), or when the tactical service finds no point.
#pragma once

#include <cstdint>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "Core/BufArray.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Anchor;
class EnemyInformation;
class Player;

namespace utility
{
class SerializerEx;
}

class TaskFindPlayer : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 8;
    static constexpr float THINK_INTERVAL = 0.25f;

    enum State : int32_t
    {
        STATE_FIRST_TRY = 3,
        STATE_LOOK_AROUND = 4,
        STATE_ELLIPSE_FINDING = 5,
        STATE_THINKING = 6,
        STATE_USE_ANCHOR = 7,
    };

    enum Flags : uint32_t
    {
        F_FIRST_TRY_USED = 0x1,
        F_STOP_ON_SEE_PLAYER = 0x4,
        F_USE_FIRST_TRY = 0x8,
        F_BAD_BOY = 0x10,
        F_DEFAULTS = F_STOP_ON_SEE_PLAYER | F_USE_FIRST_TRY,
    };

    // The search gives up after this long (seconds of the task's running time).
    static constexpr float SEARCH_TIME = 120.0f;
    // A known position farther than this is run to first; a nearer one is looked around from here.
    static constexpr float FIRST_TRY_DISTANCE = 10.0f;
    static constexpr float LOOK_AROUND_TIME = 8.0f;
    static constexpr float THINKING_TIME = 4.0f;
    // Search anchors are looked for within this horizontal radius.
    static constexpr float ANCHOR_RADIUS = 100.0f;
    static constexpr uint32_t MAX_ANCHORS = 16;
    // Keep times of the investigated points: a used anchor's place, an arrival point.
    static constexpr float ANCHOR_POINT_TIME = 30.0f;
    static constexpr float ARRIVAL_POINT_TIME = 20.0f;
    // Voice played when an ellipse point is reached and the search goes on.
    static constexpr int32_t VOICE_SEARCH_ON = 22;

    TaskFindPlayer(Actor* parent, TaskDeclaration* declaration);
    ~TaskFindPlayer() override;

    // NewTask, the creation procedure of "INT_TASK_FIND_PLAYER": a block of the class's pool of 8
    // (or of the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskFindPlayer)

public:
    // ---- the common operations, in slot order ----
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnQueryResult(const QueryResult* result) override;
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;

    // ---- the state operations, in slot order ----
    void OnRestoreParent() override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // The free search anchors near the actor that this task has not used yet (in the actor's room
    // when he stands in one), nearest first; at most max are written. Their number.
    uint32_t FindAnchors(Anchor** out, uint32_t max);
    bool HasAnchor();

    uint32_t GetFlags() const { return m_Flags; }
    Player* GetPlayer() const { return m_Player; }
    const OptionalVector3& GetSearchPoint() const { return m_SearchPoint; }
    uint32_t GetNumUsedAnchors() const { return m_UsedAnchors.Size(); }
    bool HasUsed(const Anchor* anchor) const;

private:
    // The actor's information on the searched player, or null.
    EnemyInformation* GetInformation() const;
    // The schedule entry's running time.
    float GetRunningTime();
    void Stand(uint32_t bodyPolicy, uint32_t headPolicy);
    void TurnBodyTo(float angle);
    void RememberInvestigated(const Vector3& point, float keepTime);
    void SortUsedAnchors();
    void EnterFirstTry();
    void EnterLookAround();
    void EnterEllipseFinding();
    void EnterThinking();
    void EnterUseAnchor();
    bool Serialize(utility::SerializerEx& pass);

    BufArray<Anchor*, 2> m_UsedAnchors;
    OptionalVector3 m_SearchPoint;
    uint32_t m_Flags = F_DEFAULTS;
    Player* m_Player = nullptr;
};

// The table's creation procedure of "INT_TASK_FIND_PLAYER" (TaskFindPlayer::NewTask).
IBaseTaskData* NewTaskFindPlayer(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
