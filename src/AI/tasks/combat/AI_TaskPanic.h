// The panic task ("INT_TASK_PANIC"): an unarmed NPC caught in danger stands cowering with a fear
// animation ("Custom_Fear1", "Custom_Fear2" or "Custom_Fear3", flinching with the animation
// events "FEAR" and "IDLE"), runs away to a safe point the tactical service picks when danger
// comes close, and surrenders (animation event "SURD") while the player aims at him. Bullets,
// combat sounds, fresh bodies and directions of danger reported by the senses drive it.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Player;

class TaskPanic : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 32;
    static constexpr float THINK_INTERVAL = 0.25f;

    enum State : int32_t
    {
        STATE_RUN_AWAY = 3,
        STATE_SURRENDER = 4,
    };

    enum Flags : uint32_t
    {
        F_USE_RUN_AWAY = 0x1,   // running away on his own is allowed ("Use run away")
        F_HAS_ANIMATION = 0x2,  // m_AnimName holds the chosen fear animation
        F_FACE_DANGER = 0x4,    // the next entry into STATE_IDLE turns to the danger
        F_DOORWAY = 0x8,        // once stood in a doorway on entering STATE_IDLE (never cleared)
    };

    // Seconds of standing before running away on his own: at construction, and the range drawn
    // on every entry into STATE_IDLE.
    static constexpr float FIRST_RUN_AWAY_TIME = 10.0f;
    static constexpr float RUN_AWAY_TIME = 20.0f;
    static constexpr float RUN_AWAY_TIME_RANGE = 10.0f;
    // The fear and idle events come every FEAR_TIME + FEAR_TIME_RANGE * r seconds; after a
    // "FEAR" event further alarms are ignored for FEAR_COOLDOWN seconds.
    static constexpr float FEAR_TIME = 4.0f;
    static constexpr float FEAR_TIME_RANGE = 4.0f;
    static constexpr float FEAR_COOLDOWN = 3.0f;
    // The idle events stop this long before the NPC runs away on his own.
    static constexpr float IDLE_EVENTS_END = 3.0f;
    // Standing without alarm ends the task after this long.
    static constexpr float EXIT_TIME = 30.0f;
    // Aimed at this long in STATE_IDLE, the NPC surrenders; the aim reaches this far, within
    // this angle both ways.
    static constexpr float SURRENDER_TIME = 2.5f;
    static constexpr float AIM_DISTANCE = 50.0f;
    static constexpr float AIM_ANGLE = 0.7853982f;
    // The surrender ends when the player has lowered his weapon this long, or goes beyond
    // SURRENDER_FAR; nearer than SURRENDER_NEAR it always holds.
    static constexpr float LOWERED_TIME = 4.0f;
    static constexpr float SURRENDER_FAR = 50.0f;
    static constexpr float SURRENDER_NEAR = 30.0f;
    // Bullets: from this long in STATE_IDLE they make him run, from FEAR_MIN_TIME flinch;
    // surrendered, from SURRENDER_BULLET_TIME they make him run.
    static constexpr float BULLET_RUN_TIME = 10.0f;
    static constexpr float FEAR_MIN_TIME = 1.0f;
    static constexpr float SURRENDER_BULLET_TIME = 2.0f;
    // Combat sounds: heard in a state this long at least; nearer than SOUND_RUN_DISTANCE with a
    // free line after SOUND_RUN_TIME in STATE_IDLE, he runs; while running, damage remembered
    // for less than DAMAGE_MEMORY_TIME keeps him going.
    static constexpr float SOUND_MIN_TIME = 2.0f;
    static constexpr float SOUND_RUN_TIME = 10.0f;
    static constexpr float SOUND_RUN_DISTANCE = 50.0f;
    static constexpr float DAMAGE_MEMORY_TIME = 10.0f;
    // A reported danger direction makes him run after this long in a state.
    static constexpr float DANGER_MIN_TIME = 2.0f;
    // A body that fell less than this long ago makes him run.
    static constexpr float FRESH_BODY_TIME = 5.0f;
    // The start: a surrender finished less than this long ago keeps him standing; the player
    // near enough for the checks, and for a free line of sight.
    static constexpr float SURRENDER_RECENT = 3.0f;
    static constexpr float PLAYER_NEAR = 140.0f;
    static constexpr float PLAYER_CLOSE = 60.0f;
    static constexpr float OPEN_SPACE = 0.8f;
    static constexpr float NARROW_SPACE = 0.35f;
    // The box round the NPC searched for doors and bodies.
    static constexpr float NEAR_HALF_WIDTH = 16.0f;
    static constexpr float NEAR_HALF_HEIGHT = 5.0f;
    // The run-away point's search.
    static constexpr float FIELD_HALF_WIDTH = 200.0f;
    static constexpr float FIELD_HALF_HEIGHT = 50.0f;
    static constexpr uint32_t FIELD_MASK = 0x744021;
    static constexpr float TRACE_SOURCE_HEIGHT = 15.0f;
    static constexpr float TRACE_SAMPLE_HEIGHT = 4.0f;
    static constexpr float SAFETY_WEIGHT = 0.3f;
    static constexpr float BAD_POINTS_WEIGHT = 0.5f;
    static constexpr float BODIES_WEIGHT = 0.75f;
    static constexpr float MIN_DISTANCE = 30.0f;
    static constexpr float MAX_DISTANCE = 200.0f;
    static constexpr float MIN_ROOT = 30.0f;
    static constexpr float MAX_ROOT = 200.0f;
    static constexpr uint32_t NAVIGATION_FLAGS = 1984;
    static constexpr float POINT_SCATTER = 10.0f;
    static constexpr int32_t VOICE_RUN_AWAY = 50;
    // The danger direction without a risk memory: the best of the step points round the NPC.
    static constexpr float DANGER_FIELD_HALF_SIZE = 50.0f;
    static constexpr float DANGER_STEP = 5.0f;
    // The waypoint flag that keeps him running, and the actor's flag (his disabled mark) under
    // which he does not turn to the danger.
    static constexpr uint8_t WAYPOINT_RUN_AWAY = 0x2;
    static constexpr uint32_t ACTOR_KEEPS_FACING = 0x1;

    TaskPanic(Actor* parent, TaskDeclaration* declaration);
    ~TaskPanic() override;

    // NewTask, the creation procedure of "INT_TASK_PANIC": a block of the pool of 32 (or of the
    // AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskPanic)

public:
    void Init() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnQueryResult(const QueryResult* result) override;
    void OnSeeBody(Object* body) override;
    void OnHeirSound(const SoundEvent* sound) override;
    void OnBulletEffect(const Vector3* point) override;
    void OnDangerDirection(int32_t direction) override;
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;
    bool CanBeTouched() override { return (m_Flags & F_DOORWAY) != 0; }
    bool ReadParams(const utility::VariantTableParams* params) override;
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // The state Init starts in.
    int32_t ChooseStartState();
    // "Custom_Fear2" for an NPC with an enemy in a narrow place, else "Custom_Fear1" or
    // "Custom_Fear3" by a draw.
    const char* ChooseFearAnimation();
    // Whether the actor's current player aims at the NPC: weapon raised, seen, within
    // AIM_DISTANCE, and the two facing each other within AIM_ANGLE.
    bool PlayerAimsAtNpc() const;
    // The horizontal unit vector towards the danger: the first remembered risk point, else the
    // best step point round the NPC. False when there is none.
    bool FindDangerDirection(Vector3* out);

    float GetRunAwayTime() const { return m_RunAwayTime; }
    uint32_t GetFlags() const { return m_Flags; }
    const utility::LimitedTimer& GetFearTimer() const { return m_FearTimer; }
    const utility::LimitedTimer& GetFearCooldown() const { return m_FearCooldown; }
    const utility::Timer& GetAimTimer() const { return m_AimTimer; }
    Object* GetPlayer() const { return m_Player; }
    const char* GetAnimationName() const { return m_AnimName.Get(); }

private:
    // The flinch: the "FEAR" event, the next event in 4-8 s, alarms ignored for 3 s.
    void FearReaction();
    // Whether a door or an unhidden body is in the box round the NPC.
    bool DoorNear() const;
    bool BodyNear() const;
    void RequestRunAwayPoint();
    void SetRunModes(bool on);
    // Seconds since the task's surrender declaration last finished; a negative value when it
    // never did (or the actor declares none).
    float SinceSurrenderFinished() const;

    float m_RunAwayTime = FIRST_RUN_AWAY_TIME;
    uint32_t m_Flags = F_USE_RUN_AWAY;
    utility::LimitedTimer m_FearTimer;
    utility::LimitedTimer m_FearCooldown;
    utility::Timer m_AimTimer;
    Object* m_Player = nullptr;
    BufString<32, 0> m_AnimName;
};

// The table's creation procedure of "INT_TASK_PANIC" (TaskPanic::NewTask).
IBaseTaskData* NewTaskPanic(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
