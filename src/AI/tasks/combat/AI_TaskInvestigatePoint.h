// The investigate-point task ("INT_TASK_INVESTIGATE_POINT"): a guard who remembers an interesting
// point walks to it and looks around there for a few seconds. A heard sound makes him walk (run
// when there is danger, a hit or an alarm) to a random spot near the point; a strange object makes
// him run to it. A noise far from the point makes him choose again. When the task stops, the
// point is kept as investigated for 20 s and the interesting points are forgotten, so the same
// point does not start the task again at once.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Object;

namespace utility
{
class SerializerEx;
}

class TaskInvestigatePoint : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 4;
    static constexpr float THINK_INTERVAL = 0.25f;
    // Seconds of looking around at the point.
    static constexpr float LOOK_TIME = 7.0f;
    // The longest paths accepted: to a strange object, and to a sound.
    static constexpr float MAX_OBJECT_PATH = 400.0f;
    static constexpr float MAX_SOUND_PATH = 250.0f;
    // The spread of the walk's end round the point: for a sound, for a strange object.
    static constexpr float SOUND_SPREAD = 10.0f;
    static constexpr float OBJECT_SPREAD = 15.0f;
    // A noise farther than this from the point makes the guard choose again.
    static constexpr float NEW_NOISE_DISTANCE = 40.0f;
    static constexpr float INVESTIGATED_KEEP_TIME = 20.0f;

    enum State : int32_t
    {
        STATE_INVESTIGATE_SOUND = 3,
        STATE_INVESTIGATE_STRANGE_OBJECT = 4,
        STATE_LOOK_AROUND = 5,
    };

    TaskInvestigatePoint(Actor* parent, TaskDeclaration* declaration);
    ~TaskInvestigatePoint() override;

    // NewTask, the creation procedure of "INT_TASK_INVESTIGATE_POINT": a block of the pool of 4
    // (or of the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskInvestigatePoint)

public:
    void Stop() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnNoise(const Vector3* position) override;
    void OnRestoreParent() override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    const Vector3& GetPoint() const { return m_Point; }
    const Vector3& GetWalkTarget() const { return m_WalkTarget; }
    Object* GetObject() const { return m_Object; }

private:
    void Stand(uint32_t bodyPolicy);
    // The walk's end: a random spot near the reachable point nearest m_Point, and the path request
    // to it; false when no point near m_Point is reachable.
    bool RequestWalk(float spread);
    bool SaveLoad(utility::SerializerEx& pass);

    Object* m_Object = nullptr;
    Vector3 m_WalkTarget{0.0f, 0.0f, 0.0f};
    Vector3 m_Point{0.0f, 0.0f, 0.0f};
    uint32_t m_Reserved = 0;
};

// The table's creation procedure of "INT_TASK_INVESTIGATE_POINT" (TaskInvestigatePoint::NewTask).
IBaseTaskData* NewTaskInvestigatePoint(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
