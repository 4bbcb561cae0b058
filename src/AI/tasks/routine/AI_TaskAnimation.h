// The animation task ("INT_TASK_ANIMATION"): the NPC stands and plays one custom animation,
// looking at and turning to actors or points first if told so. It ends when the animation ends
// or is broken off, when its time limit runs out, or when something it watches changes (the
// attention, a pause). It has no states, no actions and no path.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskPools.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class TaskAnimation : public IDifficultTask
{
public:
    static constexpr uint32_t POOL_SIZE = 4;
    // The body has turned when it is this close to the body position's direction (radians).
    static constexpr float TURN_TOLERANCE = 0.1f;
    // Below this horizontal distance the body position gives no direction.
    static constexpr float NEAR_DISTANCE = 0.01f;
    // The animation event that kills the actor ('HDIE'), and the blow it gets.
    static constexpr uint32_t EVENT_DIE = 0x48444945;
    static constexpr float DIE_DAMAGE = 1000.0f;
    static constexpr uint32_t DIE_FLAGS = 4;

    // The options word.
    enum : uint32_t
    {
        O_ACTUAL_ONLY = 0x1,
        O_CAN_GO_ASIDE = 0x2,
        O_BODY_TARGET = 0x4,
        O_BODY_POSITION = 0x8,
        O_HEAD_TARGET = 0x10,
        O_HEAD_POSITION = 0x20,
        O_STOP_ON_CHANGE_ATTENTION = 0x40,
        O_HEAD_LOCK_ENEMY = 0x80,
        O_BODY_LOCK_ENEMY = 0x100,
        O_STOP_ON_FINISH_ANIMATION = 0x200,
        O_TIME_LIMIT = 0x400,
        O_TEST_KNOW_PLAYER_POSITION = 0x800,
        O_LOCK_CHANGE_PLAYER = 0x1000,
        O_LOCK_SYNCHRONIZATION = 0x2000,
        O_ANIMATION_STARTED = 0x4000,
        O_DEFAULTS = O_STOP_ON_FINISH_ANIMATION,
    };
    // The enemy-information bits a player change needs under a lock on the enemy.
    static constexpr uint32_t ENEMY_CHANGE_BITS = 0x100 | 0x200;
    // The enemy-information bit of a known position.
    static constexpr uint32_t ENEMY_POSITION_KNOWN = 0x10;

    TaskAnimation(Actor* parent, TaskDeclaration* declaration);
    ~TaskAnimation() override;

    VESK_TASK_CLASS(TaskAnimation)

public:
    void Init() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Fail() override {}
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void Update() override;
    void OnAttentionChanged() override;
    void OnCustomAnimationOver() override;
    void OnCustomAnimationBreak() override;
    void OnNpcEvent(uint32_t value) override;
    void OnHeirSound(const SoundEvent*) override {}
    void OnBulletEffect(const Vector3*) override {}
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;
    bool CanGoAside(Actor* asker) override;
    bool ReadParams(const utility::VariantTableParams* params) override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    uint32_t GetOptions() const { return m_Options; }
    bool HasOption(uint32_t bit) const { return (m_Options & bit) != 0; }
    Object* GetHeadTarget() const { return m_HeadTarget; }
    Object* GetBodyTarget() const { return m_BodyTarget; }
    const Vector3& GetHeadPosition() const { return m_HeadPosition; }
    const Vector3& GetBodyPosition() const { return m_BodyPosition; }
    const char* GetAnimationName() const { return m_AnimationName.Get(); }
    float GetTimeLimit() const { return m_TimeLimit; }
    // The heading toward the body position (the NPC's own when the point is under it).
    float BodyAngleTo(const Vector3& point) const;

private:
    void Start();
    void StartAnimation();
    Object* FindTargetById(const char* text) const;

    Object* m_HeadTarget = nullptr;
    Object* m_BodyTarget = nullptr;
    Vector3 m_HeadPosition{0.0f, 0.0f, 0.0f};
    Vector3 m_BodyPosition{0.0f, 0.0f, 0.0f};
    uint32_t m_Options = O_DEFAULTS;
    BufString<32, 0> m_AnimationName;
    float m_TimeLimit = -1.0f;
};

// The animation task's creation procedure (TaskAnimation::NewTask).
IBaseTaskData* NewTaskAnimation(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
