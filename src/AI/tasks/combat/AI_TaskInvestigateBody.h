// The investigate-body task ("INT_TASK_INVESTIGATE_BODY"): a guard who has noticed a dead or
// unconscious body runs to it, looks at it, may be frightened, may look at a comrade who examines
// it too, and looks around before the task ends. The body is stored as investigated in the
// actor's memory (or forgotten when the player has hidden it) and carries a looked-at mark, so
// that later guards only look around. With the declaration parameter "Clinic body" the guard
// stays at the body with an examination animation and raises "EssBodyClinic" after 25 s.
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

class TaskInvestigateBody : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 16;
    static constexpr float THINK_INTERVAL = 0.25f;

    enum State : int32_t
    {
        STATE_ARRIVE_BODY = 3,
        STATE_LOOK_AROUND = 4,
        STATE_LOOK_BODY = 5,
        STATE_AFRAID = 6,
        STATE_IS_DEAD = 7,
        STATE_CLINIC_BODY = 8,
    };

    // The run word.
    enum Flags : uint32_t
    {
        F_ARRIVE_TO_BODY = 0x1,    // on the way to a point at the body
        F_STRONG_VISIT = 0x2,      // Stop does not mark the body
        F_LOOK_ANIMATION = 0x4,    // the look-at-body animation has been started
        F_ON_BODY = 0x8,           // standing on the body's position, not turning
        F_BODY_EXAMINED = 0x10,    // the body carries the looked-at mark
        F_SIDE_VIEW = 0x20,        // the arrival point lies beside the body's axis
        F_CLINIC = 0x40,           // the clinic variant
        F_CLINIC_EVENT_SENT = 0x80 // "EssBodyClinic" posted for the current clinic state
    };

    // Dead-body record bits this task reads and sets.
    static constexpr uint32_t BODY_HIDDEN = 0x4;
    static constexpr uint32_t BODY_LOOKED_AT = 0x8;

    static constexpr float NEAR_BODY = 10.0f;
    static constexpr float SIDE_LOOK_RANGE = 15.1f;
    static constexpr float SEE_CLOSE_RANGE = 60.0f;
    static constexpr float COMRADE_RANGE = 80.0f;
    static constexpr float STUCK_RANGE = 30.0f;
    static constexpr float SIDE_OFFSET = 4.25f;
    static constexpr float LOOK_AROUND_TIME = 10.0f;
    static constexpr float LOOK_AROUND_ALARM_TIME = 5.0f;
    static constexpr float LOOK_BODY_TIME = 8.0f;
    static constexpr float IS_DEAD_TIME = 2.0f;
    static constexpr float CLINIC_EVENT_TIME = 25.0f;
    static constexpr int32_t VOICE_LOOK_BODY = 48;
    static constexpr int32_t VOICE_BODY_DONE = 11;

    TaskInvestigateBody(Actor* parent, TaskDeclaration* declaration);
    ~TaskInvestigateBody() override;

    VESK_TASK_CLASS(TaskInvestigateBody)

public:
    void Init() override;
    void Stop() override;
    void Fail() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnMoveStuck() override;
    void OnCustomAnimationOver() override;
    bool CanGoAside(Actor* asker) override;
    bool ReadParams(const utility::VariantTableParams* params) override;
    bool TaskCommand(const char* command, const char* first, const char* second) override;
    int32_t QueryCommand(const char* name, int32_t first, int32_t second) override;
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void OnMemoryChanged(int32_t event, MemoryObject* object, utility::Variant first,
                         utility::Variant second) override;

    // The direction a guard faces to look at the body from where he stands.
    Vector3 FacingForBody() const;
    // The point to run to for the target point at the body, and its kind: 0 the reachable point
    // itself, 1 a point chosen beside a comrade at the body, 2 a point beside the body's axis.
    bool ChooseArrivalPoint(const Vector3& target, Vector3* point, int32_t* kind);
    // Whether another guard on the same task is at the body (near it in space, or a squad
    // member on his way to it).
    bool IsBodyAttended();
    // The first squad member on the same task within 80 of the actor, or null.
    Actor* FindComrade() const;

    Object* GetBody() const { return m_Body; }
    uint32_t GetFlags() const { return m_Flags; }
    const utility::LimitedTimer& GetClinicTimer() const { return m_ClinicTimer; }
    const Vector3& GetArrivalPoint() const { return m_ArrivalPoint; }

private:
    bool IsAtBody() const;
    bool SeesBodyClose() const;
    bool IsBodyHidden() const;
    float DistanceToBody() const;
    float LookRange() const { return (m_Flags & F_SIDE_VIEW) != 0 ? SIDE_LOOK_RANGE : NEAR_BODY; }
    Vector3 BodyEnd() const;
    void MarkBody();
    void Stand();
    void FireStance();
    void TurnTo(const Vector3& direction);
    void TurnToBody();
    void PlayAnimation(const char* key);
    // A comrade's investigate-body task, when his current task really is one of this declaration.
    static TaskInvestigateBody* InvestigationOf(Actor* comrade, const TaskDeclaration* declaration);

    Object* m_Body = nullptr;
    utility::Timer m_SpareTimer;
    uint32_t m_Flags = 0;
    uint32_t m_SpareValue = 0;
    utility::LimitedTimer m_ClinicTimer;
    // The point of the last arrival request (not saved: a loaded task asks again).
    Vector3 m_ArrivalPoint{0.0f, 0.0f, 0.0f};
};

IBaseTaskData* NewTaskInvestigateBody(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
