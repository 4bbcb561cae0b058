// The surrender task ("INT_TASK_SURRENDER"): the NPC plays his surrender animation (the answer to
// the animation event "SURD", or a named custom animation), stays put while the player keeps his
// weapon raised, and gives up the surrender when the player has lowered it for 4 s or gone away.
// It has no states: Update does the work, once a second.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufString.h"

namespace Vesk::kavrel::ai
{

class TaskSurrender : public IDifficultTask
{
public:
    static constexpr uint32_t POOL_SIZE = 4;
    // Seconds between two checks, and before the first one.
    static constexpr float CHECK_INTERVAL = 1.0f;
    static constexpr float FIRST_CHECK = 3.0f;
    // Seconds of a lowered weapon that end the surrender.
    static constexpr float LOWERED_TIME = 4.0f;
    // How far the player may go: while the NPC sees him, and otherwise.
    static constexpr float SEEN_DISTANCE = 100.0f;
    static constexpr float UNSEEN_DISTANCE = 40.0f;
    // The player must come closer than this to interest the NPC.
    static constexpr float INTEREST_DISTANCE = 25.0f;
    // A comrade this near who sees the NPC keeps him from waiting (squared distance).
    static constexpr float WITNESS_DISTANCE_SQ = 40000.0f;
    static constexpr int32_t VOICE_SURRENDER = 46;

    TaskSurrender(Actor* parent, TaskDeclaration* declaration);
    ~TaskSurrender() override;

    // NewTask, the creation procedure of "INT_TASK_SURRENDER": a block of the pool of 4 (or of the
    // AI dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskSurrender)

public:
    void Init() override;
    void Pause() override;
    void Stop() override;
    void Fail() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void Update() override;
    bool CheckPlayerInterest(IPlayer* player, bool visible, float secondsSinceSeen) override;
    bool CheckPlayerChange(IPlayer*, IPlayer*) override { return false; }
    bool ReadParams(const utility::VariantTableParams* params) override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // Whether a tactical neighbour within 200 sees the NPC.
    bool IsSeenByComrade() const;

    Object* GetPlayer() const { return m_Player; }
    const char* GetAnimationName() const { return m_AnimName.Get(); }
    const utility::Timer& GetLowerTimer() const { return m_LowerTimer; }

private:
    utility::LimitedTimer m_UpdateTimer;
    Object* m_Player = nullptr;
    utility::Timer m_LowerTimer;
    BufString<32, 0> m_AnimName;
};

// The table's creation procedure of "INT_TASK_SURRENDER" (TaskSurrender::NewTask).
IBaseTaskData* NewTaskSurrender(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
