// The patrol task ("TASK_PATROL"): the guard walks one of the level's named paths round and round.
// A patrol may follow a commander (usually a guard on the same patrol): the follower keeps its
// place (the order, an offset in the commander's frame), catches up when it falls behind, and
// makes the commander wait for it. On the way the guard may use the anchors he passes, wait,
// look around and say the patrol phrases.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Anchor;
class IPath;

namespace utility
{
class SerializerEx;
}

class TaskPatrol : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 8;
    static constexpr float THINK_INTERVAL = 0.25f;

    enum State : int32_t
    {
        STATE_PATROL_PATH = 3,
        STATE_ARRIVE = 4,
        STATE_FOLLOW_COMMANDER = 5,
        STATE_WAIT = 6,
        STATE_USE_ANCHOR = 7,
        STATE_LOOK_AROUND = 8,
        NUM_PATROL_STATES = 9,
    };

    enum Flags : uint32_t
    {
        F_USE_WALK = 0x1,
        F_CAN_USE_ANCHORS = 0x2,
        F_CHAIN = 0x4,
        F_LIMITED_FOLLOW = 0x8,
        F_RELAX_ATTENTION = 0x10,
        F_PHRASES = 0x20,
        F_ORDER_GIVEN = 0x40,
        F_USE_CUSTOM_WALK = 0x80,
    };

    // Voices of the patrol.
    static constexpr int32_t VOICE_LOOK_AROUND = 12;
    static constexpr int32_t VOICE_PATROL_PHRASE = 42;
    static constexpr int32_t VOICE_WAIT_FOR_ME = 44;
    // The movement template bit switched on while arriving and following.
    static constexpr uint32_t MOVE_TEMPLATE_FOLLOW = 4;
    // The anchor use group of the patrols, and how many anchors one search looks at.
    static constexpr uint32_t ANCHOR_USE_MASK = 0x20;
    static constexpr uint32_t MAX_FOUND_ANCHORS = 16;
    // Seconds an anchor left is skipped, the back-off after no way was found, the least time
    // between two waits asked of a commander, and the look-around's length.
    static constexpr float ANCHOR_FORGET_TIME = 20.0f;
    static constexpr float BACK_OFF_TIME = 5.0f;
    static constexpr float COMMANDER_WAIT_INTERVAL = 1.0f;
    static constexpr float LOOK_AROUND_TIME = 3.0f;

    // The messages between a follower and its commander's patrol.
    enum CommanderMessage : int32_t
    {
        ASK_WAIT = 0,
        RELEASE_WAIT = 1,
    };

    TaskPatrol(Actor* parent, TaskDeclaration* declaration);
    ~TaskPatrol() override;

    // NewTask, the creation procedure of "INT_TASK_PATROL": a block of the pool of 8 (or of the
    // AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskPatrol)

public:
    // The patrol task an actor runs now, or null.
    static TaskPatrol* CurrentOf(Actor* actor);

    // ---- the common operations, in slot order ----
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool IsDefault() override;
    bool CanGoAside(Actor* asker) override;
    bool ReadParams(const utility::VariantTableParams* params) override;
    int32_t GetDefaultAttention() override;
    void SetParam(const char* name, const utility::Variant* value) override;
    void GetParam(utility::Variant* out, const char* name) override;

    // ---- the state operations, in slot order ----
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // A commander that leaves the AI is forgotten: the follower patrols alone.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // ---- the patrol's rules, public for the commander's follower and the tests ----
    // A commander is set, alive and runs some task.
    bool IsCommanderValid() const;
    // The commander runs the same task and stands still in it (idle, waiting or at an anchor).
    bool IsCommanderReady() const;
    // The follower asks its commander's patrol to wait (ASK_WAIT) or lets it go (RELEASE_WAIT).
    void MessageCommander(int32_t message);
    // What the commander's patrol does with a follower's message.
    void OnFollowerMessage(int32_t message);
    // The point the follower keeps to: the commander's position plus the order in his frame.
    Vector3 GetFollowPoint() const;
    // Whether the point is too far to walk to along the patrol (see the far rule in the source).
    bool IsFar(const Vector3& point, bool commanderTest) const;
    // The first free anchor of the patrols within the anchor radius, not the one left last.
    Anchor* FindAnchor() const;
    // The order taken from the commander's patrol: where this guard started, seen from where
    // the commander started.
    void OrderFromCommanderTask();

    uint32_t GetFlags() const { return m_Flags; }
    Actor* GetCommander() const { return m_Commander; }
    IPath* GetPatrolPath() const { return m_PatrolPath; }
    IPath* GetArrivePath() const { return m_ArrivePath; }
    Anchor* GetLastAnchor() const { return m_LastAnchor; }
    bool HasOrder() const { return m_OrderSet; }
    const Vector3& GetOrder() const { return m_Order; }
    float GetWaitPause() const { return m_fWaitPause; }
    float GetPhraseInterval() const { return m_fPhraseInterval; }
    int32_t GetPhraseVoice() const { return m_PhraseVoice; }
    const utility::Timer& GetAnchorTimer() const { return m_AnchorTimer; }
    const utility::Timer& GetBackOffTimer() const { return m_BackOffTimer; }
    const utility::Timer& GetCommanderWaitTimer() const { return m_CommanderWaitTimer; }
    const utility::LimitedTimer& GetPhraseTimer() const { return m_PhraseTimer; }
    const utility::LimitedTimer& GetFollowTimer() const { return m_FollowTimer; }

private:
    void SetCommander(Actor* commander);
    void SetPatrolPath(IPath* path);
    void SetArrivePath(IPath* path);
    void Stand(uint32_t bodyPolicy);
    void Move();
    uint32_t FirePolicy() const;
    uint32_t WalkPolicy() const;
    void StartFollowing();
    void PhraseTick(int32_t state);
    // The far rule of the idle and chained choices: farther than one and a half orders.
    bool IsFarFromCommander() const;
    bool IsFollowPointNearerThanCommander() const;
    bool SameTaskAsCommander() const;
    void MovePatrolToNearest();
    void ReadFlag(const utility::VariantTableParams* params, const char* key, uint32_t bit);
    bool SaveLoad(utility::SerializerEx& pass);

    uint32_t m_Flags = F_PHRASES;
    int32_t m_PhraseVoice = -1;
    IPath* m_ArrivePath = nullptr;  // counted
    IPath* m_PatrolPath = nullptr;  // counted
    Actor* m_Commander = nullptr;
    Anchor* m_LastAnchor = nullptr;
    float m_fWaitPause = 5.0f;
    float m_fAnchorRadius = 10.0f;
    float m_fPhraseInterval = 7.0f;
    float m_fPhraseProbability = 0.45f;
    bool m_OrderSet = false;
    Vector3 m_Order{0.0f, 0.0f, 0.0f};
    utility::Timer m_AnchorTimer;
    utility::Timer m_BackOffTimer;
    utility::Timer m_CommanderWaitTimer;
    utility::LimitedTimer m_PhraseTimer;
    utility::LimitedTimer m_FollowTimer;
};

// The table's creation procedure of "INT_TASK_PATROL" (TaskPatrol::NewTask).
IBaseTaskData* NewTaskPatrol(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
