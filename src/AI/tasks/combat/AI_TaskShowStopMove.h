// The show-stop-move task ("INT_TASK_SHOW_STOP_MOVE"): a guard whose zone reaction to a player
// (the trespasser) says StopMove faces him and shows him by gesture to stop, walks or runs up to
// him when he goes on or out of sight, raises the weapon while he stays suspicious, and plays the
// bad-boy reaction when a script marks the situation ("DONT_DO_IT"). The guard's warn timer runs
// while the trespasser keeps moving; with a StopMoveDynamic reaction a suspicious guard counts the
// trespasser as decamouflaged during the first 10 s of it.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class EnemyInformation;
class Player;

namespace utility
{
class SerializerEx;
}

class TaskShowStopMove : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 8;
    static constexpr float THINK_INTERVAL = 0.25f;
    // The gesture waits this long in STATE_SHOW_STOP_MOVE, and needs the guard to face the
    // trespasser within this angle.
    static constexpr float GESTURE_DELAY = 0.25f;
    static constexpr float GESTURE_ANGLE = 1.5707964f;
    // How long the cinematographic events stay armed: the gesture's and the bad boy's.
    static constexpr float GESTURE_EVENT_TIME = 3.0f;
    static constexpr float BAD_BOY_EVENT_TIME = 4.0f;
    // The approach radius each approach starts with.
    static constexpr float START_RADIUS = 50.0f;
    // Paths longer than these are run: while the trespasser is seen, and while he is not.
    static constexpr float RUN_PATH_SEEN = 80.0f;
    static constexpr float RUN_PATH_UNSEEN = 40.0f;
    // The approach stops once nearer than this share of the radius.
    static constexpr float STOP_SHARE = 0.8f;
    // A door this near keeps the approach going; an arrive point this near is no approach.
    static constexpr float DOOR_NEAR = 5.0f;
    static constexpr float ARRIVED_NEAR = 5.0f;
    // Sense levels: the warn timer's, the decamouflage's, the gesture's aggressive one, and the
    // weapon's while showing and while approaching.
    static constexpr float WARN_SENSE = 0.7f;
    static constexpr float DECAMOUFLAGE_SENSE = 0.85f;
    static constexpr float AGGRESSIVE_SENSE = 0.4f;
    static constexpr float WEAPON_SENSE_SHOW = 0.6f;
    static constexpr float WEAPON_SENSE_ARRIVE = 0.65f;
    // The warn timer's seconds in which the trespasser counts as decamouflaged.
    static constexpr float DECAMOUFLAGE_TIME = 10.0f;
    // A stuck approach ends when another actor stands this near its end point (box half-size),
    // for an end point at most STUCK_END_DISTANCE from the guard.
    static constexpr float STUCK_BOX = 10.0f;
    static constexpr float STUCK_END_DISTANCE = 40.0f;

    enum State : int32_t
    {
        STATE_SHOW_STOP_MOVE = 3,
        STATE_ARRIVE_PLAYER = 4,
        STATE_BAD_BOY = 5,
    };

    enum Flags : uint32_t
    {
        F_GESTURE_SHOWN = 0x1, // the gesture was shown in this STATE_SHOW_STOP_MOVE
        F_IN_DOORWAY = 0x2,    // the guard stands in a doorway
        F_MISSED_SEEN = 0x4,   // the trespasser was missed while the guard was arriving
    };

    TaskShowStopMove(Actor* parent, TaskDeclaration* declaration);
    ~TaskShowStopMove() override;

    // NewTask, the creation procedure of "INT_TASK_SHOW_STOP_MOVE": a block of the pool of 8 (or
    // of the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskShowStopMove)

public:
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnMoveStuck() override;
    void OnCustomAnimationOver() override;
    void OnCustomAnimationBreak() override;
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;
    int32_t GetDecamouflageState() override;
    bool CanBeTouched() override;
    bool CanGoAside(Actor* asker) override;
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // The guard's enemy information on the trespasser (null without one).
    EnemyInformation* GetInfo() const;
    // The flags of the zone reaction m_ReactionIndex (0 when there is none).
    uint32_t GetReactionFlags() const;
    // The flags of the zone the trespasser stands in for this guard (0 when none applies).
    uint32_t GetZoneFlags() const;
    // The guard's sense level (0..1) on his current player.
    float GetSenseLevel() const;
    // The point the approach walks to; false when there is none.
    bool FindArrivePoint(Vector3& out);

    uint32_t GetFlags() const { return m_Flags; }
    float GetStopDistance() const { return m_StopDistance; }
    float GetRadius() const { return m_Radius; }
    Player* GetTrespasser() const { return m_Trespasser; }
    int32_t GetReactionIndex() const { return m_ReactionIndex; }
    float GetTimeJitter() const { return m_TimeJitter; }
    int32_t GetRoom() const { return m_Room; }
    const utility::Timer& GetWarnTimer() const { return m_WarnTimer; }
    const utility::Timer& GetShowTimer() const { return m_ShowTimer; }

private:
    // The gesture (or the declaration's bad-boy animation) once the guard faces the trespasser.
    void ShowGesture();
    // STATE_ARRIVE_PLAYER's start: the arrive point, the stop distance and the path request.
    void EnterArrive();
    bool Serialize(utility::SerializerEx& pass);

    uint32_t m_Flags = 0;
    float m_StopDistance = 0.0f;
    float m_Radius = START_RADIUS;
    Player* m_Trespasser = nullptr;
    int32_t m_ReactionIndex = 0;
    float m_TimeJitter = 0.0f;
    int32_t m_Room = -1;
    utility::Timer m_WarnTimer;
    utility::Timer m_ShowTimer;
};

// The table's creation procedure of "INT_TASK_SHOW_STOP_MOVE" (TaskShowStopMove::NewTask).
IBaseTaskData* NewTaskShowStopMove(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
