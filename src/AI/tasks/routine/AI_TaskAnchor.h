// The anchor task ("INT_TASK_ANCHOR"): the NPC goes through a list of up to ten anchors, one after
// the other, and uses each with the anchor actions of the action task. An anchor that cannot be
// used is waited for (optionally playing an animation) and tried again, tried again at once, or
// skipped, as the parameters say; a door in the way is waited at in the same way. With
// "UseFirePoints" the names are waypoints whose fire points are listed instead.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"

namespace Vesk::kavrel::ai
{

class BaseAnchor;

class TaskAnchor : public ActionTask
{
public:
    static constexpr uint32_t POOL_SIZE = 8;
    // Anchor_11 and later are not read.
    static constexpr uint32_t MAX_ANCHORS = 10;
    static constexpr float DEFAULT_WAIT_TIME = 10.0f;
    static constexpr const char* DEFAULT_CHECK_DOOR_ANIMATION = "ANIMATION_CHECK_DOOR";

    // m_AnchorFlags.
    enum : uint32_t
    {
        AF_USE_RUN_POLICY = 0x1,
        AF_STOP_ON_PAUSE = 0x2,
        AF_BREAK_ON_CHANGE_ATTENTION = 0x4,
        AF_CAN_GO_ASIDE = 0x8,
        AF_CRITIC_ANCHORS = 0x10,
        AF_WAITING = 0x20,
        AF_USE_WAIT = 0x80,
        AF_USE_FIRE_POINTS = 0x100,
        AF_USE_CHECK_DOOR_ANIM = 0x200,
        // The flags before any parameter is read: go aside, retry, wait.
        AF_DEFAULTS = AF_CAN_GO_ASIDE | AF_CRITIC_ANCHORS | AF_USE_WAIT,
    };

    TaskAnchor(Actor* parent, TaskDeclaration* declaration);
    ~TaskAnchor() override;

    // NewTask, the creation procedure of "INT_TASK_ANCHOR": a block of the class's pool of 8 (or
    // of the AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskAnchor)

public:
    void Init() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void Update() override;
    void OnDoorBlocked(Door* door) override;
    void OnAttentionChanged() override;
    bool CanGoAside(Actor* asker) override;
    // False when an anchor name names nothing (the warning says which); the list then holds the
    // anchors before it.
    bool ReadParams(const utility::VariantTableParams* params) override;
    void OnActionOver(int32_t kind, uint32_t value, uint32_t extra) override;

    uint32_t GetAnchorFlags() const { return m_AnchorFlags; }
    bool IsWaiting() const { return (m_AnchorFlags & AF_WAITING) != 0; }
    uint32_t GetAnchorIndex() const { return m_AnchorIndex; }
    uint32_t GetNumAnchors() const { return m_Anchors.Size(); }
    BaseAnchor* GetAnchorAt(uint32_t index) const { return index < m_Anchors.Size() ? m_Anchors[index] : nullptr; }
    float GetWaitTime() const { return m_WaitTime; }
    const char* GetWaitAnimation() const { return m_WaitAnimation.Get(); }
    const char* GetCheckDoorAnimation() const { return m_CheckDoorAnimation.Get(); }
    const utility::LimitedTimer& GetWaitTimer() const { return m_WaitTimer; }

private:
    bool ReadAnchorList(const utility::VariantTableParams* params);
    void StartNext();
    // A wait of the seconds, playing the animation when one is named.
    void StartWait(const char* animation, float seconds);

    uint32_t m_AnchorFlags = 0;
    BufString<32, 0> m_WaitAnimation;
    BufString<32, 0> m_CheckDoorAnimation;
    float m_WaitTime = DEFAULT_WAIT_TIME;
    uint32_t m_AnchorIndex = 0;
    BufArray<BaseAnchor*, 4> m_Anchors;
    utility::LimitedTimer m_WaitTimer;
    // Set while Stop ends the running use: its report starts nothing.
    bool m_Stopping = false;
};

// The table's creation procedure of "INT_TASK_ANCHOR" (TaskAnchor::NewTask).
IBaseTaskData* NewTaskAnchor(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
