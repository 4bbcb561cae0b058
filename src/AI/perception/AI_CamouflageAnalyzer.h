// Decides when an NPC sees through the player's disguise. For every pair of an NPC and a player
// close enough to matter it keeps a PlayerState: one bidirectional timer and one result per
// decamouflage reason (carrying a body, changing clothes, firing, crouching, standing in a
// guarded zone ...). Once per AI frame the component evaluates the potential states; the actor
// owns the states and feeds the results into its reactions and its decamouflage threat channel.
#pragma once

#include <cstdint>

#include "AI/actors/AI_ActorServices.h"
#include "AI/actors/AI_DecamouflageState.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufArray.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class Player;

class CamouflageAnalyzer : public IComponent, public IActorCamouflage
{
public:
    static constexpr uint32_t CLASS_ID = 4;
    static constexpr uint32_t ClassId = CLASS_ID;
    // The save pass's data version and the player state's.
    static constexpr uint16_t SAVE_VERSION = 0x1003;
    static constexpr uint16_t STATE_SAVE_VERSION = DecamouflageState::SAVE_VERSION;
    // The states kept inline before the array moves to the heap.
    static constexpr uint32_t INLINE_STATES = 256;
    static constexpr uint32_t NUM_REASONS = DecamouflageState::NUM_REASONS;
    static constexpr uint32_t NUM_DECAMOUFLAGE_STATES = 5;

    // One actor's view of one player: the record the actor keeps (AI/actors/AI_DecamouflageState.h).
    using PlayerState = DecamouflageState;
    using Result = DecamouflageState::Result;

    explicit CamouflageAnalyzer(Manager* manager);
    ~CamouflageAnalyzer() override;

    uint32_t GetClassId() const override { return CLASS_ID; }
    void UpdateAsync() override;
    const char* GetName() const override { return "global camouflage analyzer"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void CompactMemory(int32_t level) override;

    float GetDecamouflageProgress(Actor* actor, Player* player, bool* aggression = nullptr) final;
    bool IsDecamouflaged(Actor* actor, Player* player, float* progress = nullptr, bool* aggression = nullptr) final;
    bool IsAggressiveDecamouflage(Actor* actor, Player* player) final;
    const char* GetDecamouflageDescription(Actor*, Player*) const { return ""; }

    uint32_t NumPotentialStates() const { return m_PotentialStates.Size(); }
    PlayerState* GetPotentialState(uint32_t index) const { return m_PotentialStates[index]; }
    // The possible-reasons mask of each player in the last frame (0 for a skipped player).
    uint32_t GetPlayerMask(uint32_t index) const { return index < 4 ? m_PlayerMasks[index] : 0; }
    // One state's evaluation with the mask of its player (part of UpdateAsync).
    void EvaluateState(PlayerState* state, uint32_t mask);

private:
    void CollectPotentialStates(Player* player, uint32_t mask);
    void DropState(uint32_t index);

    uint32_t m_PlayerMasks[4] = {};
    BufArray<PlayerState*, 256> m_PotentialStates;
};

} // namespace Vesk::kavrel::ai
