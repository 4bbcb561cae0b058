// The smart fight ("INT_TASK_SMART_FIGHT"): an armed NPC fights the player he watches, shooting
// standing or kneeling, reloading, pausing, taking cover, manoeuvring, following and assaulting,
// and occupying fire points. The logic of the task's declaration chooses the next state over the
// actor's condition registers; the task filters its choices, keeps the registers it reads up to
// date, asks the tactical service for points to move to and sets the NPC's policies for each
// state. A job on the AI service thread (HasFirePointWorker) tells the logic whether a fire point
// is near.
#pragma once

#include <atomic>
#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/RefPointer.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class FirePoint;
class IField;
class Manager;
class Object;
class Player;
class EnemyInformation;
class StateRegCache;

// The service-thread job of the smart fight: whether a fire point usable against the actor's
// watched player lies near the NPC. It works on a copy of the NPC's position and room and of the
// watched player taken when it is made, never on the NPC that the AI thread changes; its answer
// (a BOOL Variant) goes to the actor's result receiver with the kind ASYNC_KIND and the task's
// uid as request.
class HasFirePointWorker : public IAsyncWorker
{
public:
    static constexpr uint32_t ASYNC_KIND = 0x20001;
    // The search box round the NPC: x and z, and the height in and out of a room.
    static constexpr float BOX_HALF_XZ = 200.0f;
    static constexpr float BOX_HALF_Y_OUTDOORS = 100.0f;
    static constexpr float BOX_HALF_Y_ROOM = 30.0f;
    static constexpr uint32_t SEARCH_FLAGS = 0x17;

    // A job for the actor (null without an actor), in the AI dynamic memory, held once by the
    // caller. Takes the copies of the NPC's position, room and watched player now.
    static HasFirePointWorker* New(Actor* actor, uint32_t request);

    HasFirePointWorker(Actor* actor, uint32_t request);
    ~HasFirePointWorker() override = default;

    // The job (service thread): without an actor or player, finished without a result; else the
    // search, a BOOL result, finished.
    uint32_t ServiceUpdate(utility::Variant* result) override;
    // Events 0 to 2 naming the actor (or the player) make the job forget it. Taken.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    Actor* GetActor() const { return m_Actor.load(std::memory_order_acquire); }
    Object* GetPlayer() const { return m_Player.load(std::memory_order_acquire); }
    const Vector3& GetPosition() const { return m_Position; }
    int32_t GetRoom() const { return m_Room; }

private:
    std::atomic<Actor*> m_Actor;
    std::atomic<Object*> m_Player;
    Manager* m_Manager;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    int32_t m_Room = -1;
    float m_QueuedAt = 0.0f;
};

// Fire points marked unsafe for a target for a while (a guard was killed there, or came under
// fire in cover). The marks are short-lived and shared by every guard of a level; they are not
// saved, and a clock that runs back (a new level, a loaded game) drops them. Every operation
// takes the table's lock, so the service thread may ask too.
namespace firepointsafety
{
// Marks the fire point unsafe for the target for the seconds from now; a mark that already
// lasts longer stays. A null target is the assertion "target != NULL"; seconds <= 0 mark nothing.
void MarkUnsafe(const FirePoint* point, const Object* target, float seconds);
// The seconds left of the point's mark for the target, 0 when none.
float GetUnsafeTime(const FirePoint* point, const Object* target);
bool IsUnsafe(const FirePoint* point, const Object* target);
// The same at a given AI time (the service thread asks with the time its job was queued at).
float GetUnsafeTimeAt(const FirePoint* point, const Object* target, float now);
bool IsUnsafeAt(const FirePoint* point, const Object* target, float now);
// Drops every mark (tests; a level's end).
void Clear();
} // namespace firepointsafety

class TaskSmartFight : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 16;
    // The think interval and the worker period, drawn once per task: base + spread * rand()/32767.
    static constexpr float THINK_BASE = 0.2f;
    static constexpr float THINK_SPREAD = 0.2f;
    static constexpr float WORKER_BASE = 0.5f;
    static constexpr float WORKER_SPREAD = 0.25f;
    // No worker is queued while the service thread holds this many jobs or more.
    static constexpr uint32_t MAX_QUEUED_JOBS = 4;
    static constexpr float KNEEL_HOLD_TIME = 8.0f;
    static constexpr float REENTER_TIME = 5.0f;
    static constexpr float ESCAPE_REENTER_TIME = 6.0f;
    static constexpr float FIRE_POINT_REFUSE_TIME = 5.0f;
    static constexpr float MISSED_KNOWN_TIME = 5.0f;
    static constexpr float DAMAGE_MEMORY_TIME = 10.0f;
    static constexpr float BULLET_MEMORY_TIME = 4.0f;
    // The unsafe marks: the own fire point, those round it (d < UNSAFE_NEAR_RADIUS), under fire.
    static constexpr float UNSAFE_OWN_TIME = 25.0f;
    static constexpr float UNSAFE_NEAR_TIME = 20.0f;
    static constexpr float UNSAFE_NEAR_RADIUS = 60.0f;
    static constexpr float UNSAFE_NEAR_HALF_XZ = 30.0f;
    static constexpr float UNSAFE_NEAR_HALF_Y = 10.0f;
    static constexpr uint32_t UNSAFE_NEAR_MAX = 32;
    static constexpr float UNSAFE_COVER_TIME = 5.0f;
    // The manoeuvre radius: 15 + 45 f + 10 r, f rising from 0 at MANOEUVRE_NEAR to 1 at MANOEUVRE_FAR.
    static constexpr float MANOEUVRE_NEAR = 40.0f;
    static constexpr float MANOEUVRE_FAR = 300.0f;
    static constexpr float ESCAPE_RADIUS = 30.0f;
    static constexpr int32_t VOICE_CASUAL_PAUSE = 16;

    enum State : int32_t
    {
        STATE_SHOOT = 3,
        STATE_WAIT = 4,
        STATE_KNEEL_SHOOT = 5,
        STATE_KNEEL_WAIT = 6,
        STATE_RELOAD = 7,
        STATE_KNEEL_RELOAD = 8,
        STATE_ESCAPE_MANEUVER = 9,
        STATE_TACTICAL_MANEUVER = 10,
        STATE_FOLLOW = 11,
        STATE_CASUAL_PAUSE = 12,
        STATE_FIRE_POINT = 13,
        STATE_ASSAULT = 14,
        STATE_ASSAULT_COMMAND = 15,
        STATE_ASSAULT_AROUND = 16,
        STATE_COVER = 17,
        STATE_COVER_WAIT = 18,
        STATE_COUNT = 19,
    };

    enum TaskFlag : uint32_t
    {
        F_CASUAL_PAUSE = 0x1,
        F_CASUAL_PAUSE_RUNNING = 0x2,
        F_ASSAULT_REFUSED = 0x4,
        F_FIRE_POINT_APPROACH = 0x8,
        F_HAD_LOCK_DOOR_MODE = 0x10,
    };

    // The escape query's immediate answer.
    struct EscapeAnswer
    {
        bool found = false;
        Vector3 point{0.0f, 0.0f, 0.0f};
        uint32_t move = 0x20003;   // MOVE_POLICY_RUN
        uint32_t strafe = 0x30003; // STRAFE_POLICY_IDLE
    };

    // Where the NPC last saw the player.
    struct SeenPoint
    {
        bool valid = false;
        Vector3 point{0.0f, 0.0f, 0.0f};
    };

    TaskSmartFight(Actor* parent, TaskDeclaration* declaration);
    ~TaskSmartFight() override;

    // NewTask, the creation procedure of "INT_TASK_SMART_FIGHT": a block of the pool of 16 (or of
    // the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskSmartFight)

public:
    // The declaration initialiser: the state names in id order into the declaration's state cache
    // (made when it has none), the condition word 0.
    static void InitDeclaration(RefPointer<StateRegCache>* stateCache, int32_t* conditionWord);

    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool CheckPlayerInterest(IPlayer* player, bool visible, float secondsSinceSeen) override;
    void OnQueryResult(const QueryResult* result) override;
    void OnAsyncMessage(int32_t id, const utility::Variant* value) override;
    void OnThreatStart(const ThreatInfo* threat) override;
    void OnSeeBody(Object* body) override;
    void OnDangerDirection(int32_t direction) override;
    void OnMoveStuck() override {}
    void OnCustomAnimationOver() override;
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;
    bool IsTargetActor(Actor* actor) override;
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void LeaveState(int32_t, float, bool) override {}
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    void PreSelect() override;
    const char* GetStateName(int32_t state) override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    bool Filter(int32_t state) override;

    // The manoeuvre radius for an enemy distance and a uniform draw in [0, 1]; -1 when nothing is
    // asked (distance 1e-6 or less).
    static float ManoeuvreRadius(float enemyDistance, float draw);
    // The unsafe time of a fire point at distance d from the one under fire.
    static float NearUnsafeTime(float distance);
    // The state names, 3 .. 18.
    static const char* StateName(int32_t state);

    uint32_t GetTaskFlags() const { return m_TaskFlags; }
    FirePoint* GetFirePoint() const { return m_FirePoint; }
    Player* GetTargetPlayer() const { return m_TargetPlayer; }
    HasFirePointWorker* GetWorker() const { return m_Worker; }
    IField* GetPlayerField() const { return m_PlayerField; }
    const utility::LimitedTimer& GetWorkerTimer() const { return m_WorkerTimer; }
    const SeenPoint& GetLastSeenPoint() const { return m_LastSeenPoint; }
    const utility::Timer& GetKneelTimer() const { return m_KneelTimer; }
    const utility::LimitedTimer& GetFirePointPause() const { return m_FirePointPause; }
    const utility::LimitedTimer& GetEscapePause() const { return m_EscapePause; }
    // The radius of the last manoeuvre query (-1 when none was asked).
    float GetLastManoeuvreRadius() const { return m_LastManoeuvreRadius; }

private:
    // False between the load of a saved game and the moment its AI clock is known (the loaded
    // timers wait connected): answers and notifications that would start or stop timers are
    // dropped then.
    bool ClockKnown() const { return !m_StateTimer.IsConnected(); }
    EnemyInformation* GetInformation() const;
    Player* WatchedPlayer() const;
    uint32_t GetRunPolicy() const;
    bool KnowsPlayer() const;
    void AimMoveTemplate();
    // The template's reference point at the enemy, and the move and strafe it gives for a point.
    void AimAtEnemy(const Vector3& point, uint32_t* move, uint32_t* strafe);
    bool AggressiveFire() const;
    bool UnderFire() const;
    void Stand3(uint32_t head, uint32_t body, uint32_t pitch);
    void FacePoint(const Vector3& point);

    void QueryCover();
    void QueryAssault();
    void QueryManoeuvre();
    EscapeAnswer QueryEscape();
    void EnterEscape();
    void OnFirePointAnswer(bool found, const Vector3& point);
    void RefuseFirePoint();
    void StartWorker();
    void ReleaseWorker();
    void ReleasePlayerField();
    bool MakePlayerField();

    uint32_t m_TaskFlags = 0;
    FirePoint* m_FirePoint = nullptr;
    Player* m_TargetPlayer = nullptr;
    IField* m_PlayerField = nullptr;        // counted
    HasFirePointWorker* m_Worker = nullptr; // counted
    utility::LimitedTimer m_WorkerTimer;
    SeenPoint m_LastSeenPoint;
    utility::Timer m_KneelTimer;
    utility::LimitedTimer m_FirePointPause;
    utility::LimitedTimer m_EscapePause;
    float m_LastManoeuvreRadius = -1.0f;
};

// The table's creation procedure of "INT_TASK_SMART_FIGHT" and its declaration initialiser.
IBaseTaskData* NewTaskSmartFight(Actor* actor, TaskDeclaration* declaration);
void InitTaskSmartFightDeclaration(RefPointer<StateRegCache>* stateCache, int32_t* conditionWord);

} // namespace Vesk::kavrel::ai
