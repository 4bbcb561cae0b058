// The NPC between BaseNPC and the AI actor: movement templates that the combat and patrol tasks
// switch on and off and that the NPC applies every AI step by requesting move and strafe policies
// (keep an eye on a reference point while walking or running; run while the goal is far), and its
// own part of the actor's save record.
#pragma once

#include <cstdint>

#include "AI/actors/AI_BaseNPC.h"
#include "Core/Queue.h"

namespace Vesk::kavrel::ai
{

class NPC : public BaseNPC
{
public:
    enum : uint32_t
    {
        TEMPLATE_MOVE_FIGHT = 0x1,
        TEMPLATE_MOVE_FIGHT_FIX = 0x2,
        TEMPLATE_RUN_FARDIST = 0x4,
        TEMPLATE_MOVE_FIGHT_WALK = 0x8,
        FIGHT_TEMPLATES = 0xB,
    };
    enum : uint32_t
    {
        FIGHT_MOVE_STARTED = 0x1,
        FIGHT_MOVE_PAIR_CHOSEN = 0x2,
    };
    static constexpr int32_t FIGHT_MOVE_HISTORY = 8;
    static constexpr uint16_t SAVE_VERSION = 0x1000;

    // One fight-movement change.
    struct FightMoveRecord
    {
        uint32_t dwKey = 0;
        utility::Timer Time;
        uint32_t dwMove = 0;
    };

    NPC(Manager* manager, BaseCombatActor* actor);
    ~NPC() override;

    using BaseNPC::Load;
    using BaseNPC::Save;
    bool Save(ISave* stream, IManager* manager) override;
    bool Load(ILoad* stream, IManager* manager) override;

    void ApplyMoveTemplate(uint32_t bits);
    void ApplyMoveTemplate(const char* templateName);
    void RemoveMoveTemplate(uint32_t bits);
    void RemoveMoveTemplate(const char* templateName);
    void ResetMoveTemplates();
    OptionalVector3 GetTemplateReferencePoint() const;
    bool ChooseTemplateMovePolicy(uint32_t* move, uint32_t* strafe);
    // The NPC's per-step work (AI thread); ends with the movement step. BaseNPC::Update is the
    // main thread's frame.
    using BaseNPC::Update;
    void Update(bool first, bool second, bool third);

    uint32_t GetMoveTemplates() const { return m_dwMoveTemplates; }

protected:
    void StartTemplateMove();
    void RecordFightMove(uint32_t move);
    bool CanChangeFightMove() const;
    void StartFightMove(bool votePermission);
    void UpdateFightMove(bool votePermission);
    // The three movement modes of a fight template, the reference point into m_MoveTemplateRef,
    // and the run-far check.
    void SetFightModes(bool on);
    void StoreTemplateReference();
    void UpdateRunFar();

    uint32_t m_dwMoveTemplates = 0;
    Queue<FightMoveRecord, FIGHT_MOVE_HISTORY> m_FightMoveHistory;
    utility::Timer m_FightMoveTimer;
    utility::Timer m_WaitTimer;
    uint32_t m_dwFightMoveState = 0;
    uint32_t m_dwDefaultFightMove = MOVE_POLICY_RUN;
    uint32_t m_dwAppliedTemplates = 0;
    uint32_t m_dwFightMovePair = 0;
    utility::LimitedTimer m_RunFarCheckTimer;
    uint32_t m_dwRunFarMovePolicy = 0;

public:
    // The combat tasks write the reference point of the fixed fight template directly.
    Vector3 m_FixPoint{0.0f, 0.0f, 0.0f};

protected:
    utility::Timer m_BackwardRunTimer;
    utility::LimitedTimer m_RunLockTimer;
    IPath* m_pReservedPath = nullptr;
};

} // namespace Vesk::kavrel::ai
