// The follow-player task ("INT_TASK_FOLLOW_PLAYER"): an armed NPC runs, firing, towards the
// reachable point near where it last knew the player to be, fires from where it stands when no
// way is found, stops to wait between runs as its weapon says, and may throw a grenade through
// the combat base. It ends with success on arrival, or after 5 s of firing from where it stands.
#pragma once

#include <cstdint>

#include "AI/tasks/routine/AI_TaskCombat.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class TaskFollowPlayer : public TaskCombat
{
public:
    static constexpr uint32_t POOL_SIZE = 2;
    static constexpr uint16_t DATA_VERSION = 0x1000;
    // STATE_ONLY_FIRE and STATE_WAIT end the task after this long.
    static constexpr float FIRE_LIMIT = 5.0f;
    // A known position this far (3D) from the origin, where the NPC may stand, starts a new run.
    static constexpr float RUN_AGAIN_DISTANCE = 80.0f;
    static constexpr uint32_t RUN_AGAIN_CHECK = 0x3D;
    // The follow point: its search flags and the share of the actor's third player distance.
    static constexpr uint32_t FOLLOW_POINT_FLAGS = 0x1101081B;
    static constexpr float FOLLOW_DISTANCE_SHARE = 0.8f;
    static constexpr float ONLY_FIRE_KNEEL_CHANCE = 0.2f;
    static constexpr int32_t VOICE_FOLLOW = 20;
    // The weapon classes that set the options.
    static constexpr int32_t WEAPON_CLASS_PISTOL = 1;
    static constexpr int32_t WEAPON_CLASS_RIFLE = 2;
    static constexpr int32_t WEAPON_CLASS_HEAVY = 6;

    enum State : int32_t
    {
        STATE_FOLLOW = 10,
        STATE_ONLY_FIRE = 11,
        STATE_WAIT = 12,
        STATE_FOLLOW_LAST = STATE_WAIT,
    };

    enum Options : uint32_t
    {
        OPT_WAIT = 0x1,  // stop to wait after the follow interval
        OPT_KNEEL = 0x2, // kneel while waiting
    };

    TaskFollowPlayer(Actor* parent, TaskDeclaration* declaration);
    ~TaskFollowPlayer() override;

    // NewTask, the creation procedure of "INT_TASK_FOLLOW_PLAYER": a block of the pool of 2 (or of
    // the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskFollowPlayer)

public:
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnRoomEvent() override;
    void OnSeeBody(Object* body) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // The reachable point near the player's known position; false when there is none.
    bool FindFollowPoint(Vector3* out);
    // Whether the follow timer has run longer than the follow interval; a timer never started has
    // not.
    bool IsFollowIntervalOver() const;

    const Vector3& GetFollowOrigin() const { return m_FollowOrigin; }
    const utility::Timer& GetFollowTimer() const { return m_FollowTimer; }
    float GetWaitDuration() const { return m_WaitDuration; }
    float GetFollowInterval() const { return m_FollowInterval; }
    uint32_t GetOptions() const { return m_Options; }

private:
    // The common policies of the standing states: fire aggressively, with the given stand policy.
    void StandFiring(uint32_t standPolicy);

    Vector3 m_FollowOrigin;
    utility::Timer m_FollowTimer;
    float m_WaitDuration = 0.0f;
    float m_FollowInterval = 0.0f;
    uint32_t m_Options = 0;
    utility::Timer m_SpareTimer;
    IPath* m_StoredPath = nullptr;
};

// The table's creation procedure of "INT_TASK_FOLLOW_PLAYER" (TaskFollowPlayer::NewTask).
IBaseTaskData* NewTaskFollowPlayer(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
