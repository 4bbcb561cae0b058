// The investigate-combat task ("INT_TASK_INVESTIGATE_COMBAT"): a guard who heard a fight (a combat
// sound) or knows where the watched player was goes to the place of the fight. When the place lies
// in another room he runs to the door of that room, kneels beside it ready to fire and waits for
// the comrades of his squad who run the same task; then the group storms the room together, on a
// command one leader gives with an animation or, failing that, after a fixed wait. A guard close
// to the place, or one whose way is too long or whose squad is already busy, only runs to a point
// near it or looks around where he stands. A fresh combat sound first frightens the guard, or lets
// a suitable guard give a short command.
//
// The squad coordinates only through the tasks' states: each guard reads his comrades' states and,
// to start the assault, changes them. A comrade's task is read as an investigation only when its
// declaration has this task's register and class.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "Core/BufArray.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Door;

namespace utility
{
class SerializerEx;
}

class TaskInvestigateCombat : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 16;
    static constexpr float THINK_INTERVAL = 0.25f;

    enum State : int32_t
    {
        STATE_RUN_POINT = 3,
        STATE_INVESTIGATE_ZONE = 4,
        STATE_RUN_TO_ROOM_DOOR = 5,
        STATE_WAIT_NEAR_DOOR = 6,
        STATE_ASSAULT_ROOM = 7,
        STATE_ASSAULT_ROOM_COMMAND = 8,
        STATE_AFFRAID = 9,
        STATE_RUN_POINT_COMMAND = 10,
        STATE_LAST = STATE_RUN_POINT_COMMAND,
    };

    // The actor flag of a preferred giver of the command.
    static constexpr uint32_t COMMANDER_FLAG = 0x1;
    // The door flag of the doors opened on arrival at the door.
    static constexpr uint32_t OPEN_DOOR_FLAG = 0x4;
    // The cinematographic event armed while a guard gives a command.
    static constexpr const char* COMMAND_EVENT = "combat_command";

    static constexpr float IDLE_CHOICE_TIME = 0.2f;
    static constexpr float ROUTE_FACTOR = 1.5f;
    static constexpr float FAR_ROUTE = 600.0f;
    static constexpr float FRESH_SOUND_TIME = 1.0f;
    static constexpr float NEAR_DOOR = 30.0f;
    static constexpr float NEAR_POINT = 80.0f;
    static constexpr float COMMAND_RANGE = 80.0f;
    static constexpr float INVESTIGATE_TIME = 10.0f;
    static constexpr float GROUP_WAIT = 5.0f;
    static constexpr float LONE_ASSAULT_WAIT = 15.0f;
    static constexpr float COMRADE_READY_TIME = 3.0f;
    static constexpr float ASSAULT_COMMAND_TIME = 5.0f;
    static constexpr float AFRAID_TIME = 2.5f;
    static constexpr float RUN_POINT_COMMAND_TIME = 4.5f;
    static constexpr float COMMAND_LOCK_TIME = 2.0f;
    static constexpr int32_t MAX_ACTIVE_COMRADES = 5;
    static constexpr int32_t MAX_CANDIDATE_DOORS = 32;
    static constexpr int32_t MAX_OPENED_DOORS = 4;
    static constexpr int32_t GROUP_IN_PLACE = 32;

    // The comrades ready to storm the room.
    using AssaultGroup = BufArray<Actor*, GROUP_IN_PLACE>;

    TaskInvestigateCombat(Actor* parent, TaskDeclaration* declaration);
    ~TaskInvestigateCombat() override;

    // NewTask, the creation procedure of "INT_TASK_INVESTIGATE_COMBAT": a block of the pool of 16
    // (or of the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskInvestigateCombat)

public:
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnQueryResult(const QueryResult* result) override;
    void OnMoveStuck() override {}
    void OnCustomAnimationOver() override;
    void OnRestoreParent() override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;
    bool Filter(int32_t state) override;

    // The place of the fight: the first position of the first remembered combat sound, else the
    // last known position of the watched player when the actor knows him (his form); false when
    // neither is there.
    bool GetCombatPoint(Vector3* point) const;
    // Takes the point and works out its room, the door to enter by, the room on the near side of
    // that door and the length of the way.
    void SetCombatPoint(const Vector3& point);
    // Whether this guard may give the command on hearing the fight.
    bool IsCommandCandidate();
    // The comrades waiting at the door long enough; false while one still runs there, is idle or
    // has waited under COMRADE_READY_TIME.
    bool CollectAssaultGroup(AssaultGroup* group);
    // The member of the group (and the actor) who gives the command, or null.
    Actor* ChooseLeader();
    // Whether a comrade currently runs this task.
    bool IsComrade(Actor* member) const;
    // A comrade's current task when it is an investigation of this task's register and class, else
    // null (the same register may be held by a task of another class).
    TaskInvestigateCombat* InvestigationOf(Actor* comrade) const;

    bool HasCombatPoint() const { return m_HasCombatPoint; }
    const Vector3& GetCombatPointValue() const { return m_CombatPoint; }
    int32_t GetTargetRoom() const { return m_TargetRoom; }
    Door* GetDoor() const { return m_Door; }
    int32_t GetApproachRoom() const { return m_ApproachRoom; }
    float GetRouteLength() const { return m_RouteLength; }
    bool HadLockDoorMode() const { return m_HadLockDoorMode; }
    // The centre and half width of the box the door wait point is searched in.
    void GetDoorWaitBox(Vector3* centre, float* halfWidth);

private:
    void Stand();
    void StandWatching();
    void TurnTo(const Vector3& point);
    void Run(uint32_t bodyPolicy);
    void PlayAnimation(const char* key);
    // The region of the tactical field for both point requests.
    Box3 TacticalRegion() const;
    bool ChooseRunPoint();
    bool ChooseDoorWaitPoint();
    void OpenNearDoors();
    void OrderAssault(const AssaultGroup& group);
    bool HasFreshCombatSound() const;
    bool SaveLoad(utility::SerializerEx& pass);

    bool m_HasCombatPoint = false;
    Vector3 m_CombatPoint{0.0f, 0.0f, 0.0f};
    int32_t m_TargetRoom = 0;
    Door* m_Door = nullptr;
    int32_t m_ApproachRoom = 0;
    float m_RouteLength = 0.0f;
    bool m_HadLockDoorMode = false;
};

// The table's creation procedure of "INT_TASK_INVESTIGATE_COMBAT" (TaskInvestigateCombat::NewTask).
IBaseTaskData* NewTaskInvestigateCombat(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
