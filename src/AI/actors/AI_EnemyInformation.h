// What one AI actor knows about one player: state bits (sees him, lost him, knows where he is,
// was told, knows his disguise, saw him act aggressively ...), a timer for most bits, the last
// known place, facing and room, the clothing forms known to be his disguises, the zone reaction
// that applies to him and a small reaction sub-state. The actor drives the record, ages it every
// AI step, publishes the current enemy's record into its condition registers, and exchanges
// records with its neighbours. The actors, the perception, the tactics and the tasks read it; its
// code is the NPC's (AI/npc/AI_EnemyInformation.cpp).
#pragma once

#include <cstdint>

#include "AI/actors/AI_OptionalVector3.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufArray.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

namespace utility
{
class SerializerEx;
}

class Actor;
class Player;
struct ActorProperties;

class EnemyInformation
{
public:
    enum : uint32_t
    {
        F_SEE = 0x2,
        F_MISSED = 0x4,
        F_SEE_NOW = 0x8,
        F_KNOW_POSITION = 0x10,
        F_KNOW_POSITION_THINK = 0x20,
        F_KNOW_POSITION_INFO = 0x40,
        F_MISSED_INFO = 0x80,
        F_WAS_AT_GUARD_ZONE = 0x100,
        F_KNOW_FORM = 0x200,
        F_SEE_CONTACT = 0x400,
        F_AGGRESSION = 0x800,
        F_NEUTRALIZED = 0x1000,
        F_SEARCH_MARK = 0x2000,
        F_SEARCH_MARK2 = 0x4000,
    };
    // Bits of the reaction sub-state.
    enum : uint32_t
    {
        REACTION_SEE_RUNNING = 0x1,
        REACTION_SEEING = 0x2,
        REACTION_MISSED_RUNNING = 0x4,
    };
    static constexpr int32_t MAX_MARK = 23;
    // A record knows at most as many forms as the wear form table holds.
    static constexpr int32_t MAX_KNOWN_FORMS = 32;

    // One known disguise form and the moment it was learned.
    struct KnownForm
    {
        uint32_t formId = 0;
        utility::Timer timer;
    };

    // The two records of one exchange, built on the stack.
    struct ExchangePair
    {
        EnemyInformation* info1 = nullptr;
        EnemyInformation* info2 = nullptr;
        const ActorProperties* prop1 = nullptr;
        const ActorProperties* prop2 = nullptr;
        bool force = false;
    };

    EnemyInformation(Actor* parent, Player* player);
    virtual ~EnemyInformation();
    EnemyInformation(const EnemyInformation&) = delete;
    EnemyInformation& operator=(const EnemyInformation&) = delete;

    virtual bool Save(ISave* stream);
    virtual bool Load(ILoad* stream);

    Actor* GetParent() const { return m_pParent; }
    Player* GetPlayer() const { return m_Player; }
    uint32_t GetFlags() const { return m_dwFlags; }
    bool HasFlag(uint32_t bits) const { return (m_dwFlags & bits) != 0; }
    int32_t GetMark() const;
    int32_t GetAttentionLevel() const;
    int32_t SetFlags(uint32_t bits);
    int32_t ClearFlags(uint32_t bits);
    void SetContact(bool think);
    void SetSee();
    void SetMissed();
    void SetSeeNow(bool on);
    void SetGuardTerritory(bool on);
    void SetZoneReaction(uint32_t index);
    void SetAggression(bool on);
    void SetNeutralized(bool on);
    void SetSearchMark(bool on);
    void SetSearchMark2(bool on);
    void StartWarnTimer();
    void UpdateReaction();
    void AddForm(uint32_t formId);
    void RemoveForm(uint32_t formId, bool keepCurrent);
    void AddCurrentForm();
    void UpdateFormKnowledge();
    void ResetKnowledge();
    void Forget();
    void Update();
    void PublishConditions();
    bool IsMissedEnemy() const { return HasFlag(F_MISSED); }
    bool KnowEnemyPosition() const { return HasFlag(F_KNOW_POSITION); }
    bool IsChanged() const { return m_bChanged; }

    // The exchange between two actors' records of one player; true when either record changed.
    static bool Exchange(EnemyInformation* info1, EnemyInformation* info2, bool force);
    static bool SyncForms(ExchangePair& pair);
    static bool SelectSource(const ExchangePair& pair, EnemyInformation** source, EnemyInformation** dest,
                             bool* allowed);
    static bool MergeKnowledge(ExchangePair& pair, bool force);
    static void PlayInformVoices(EnemyInformation* source, EnemyInformation* dest);

    // Read-outs for the exchange, the tactical level and the tests.
    uint32_t GetFormsCode() const { return m_dwFormsCode; }
    uint32_t GetNumKnownForms() const { return m_KnownForms.Size(); }
    uint32_t GetKnownForm(uint32_t i) const { return m_KnownForms[i].formId; }
    uint32_t GetReactionState() const { return m_dwReactionState; }
    uint32_t GetZoneReaction() const { return m_dwZoneReaction; }
    uint32_t GetContactZoneReaction() const { return m_dwContactZoneReaction; }
    const OptionalVector3& GetLastEnemyLocation() const { return m_vLastEnemyLocation; }
    uint32_t GetLastEnemyRoom() const { return m_dwLastEnemyRoom; }
    const utility::Timer& GetMissedTimer() const { return m_MissedTimer; }
    const utility::Timer& GetKnowPositionTimer() const { return m_KnowEnemyPositionTimer; }
    const utility::Timer& GetMarkTimer() const { return m_MarkTimer; }
    const utility::Timer& GetFormsTimer() const { return m_FormsTimer; }
    const utility::Timer& GetGuardTerritoryTimer() const { return m_GuardTerritoryTimer; }
    const utility::Timer& GetWarnTimer() const { return m_WarnTimer; }
    const utility::Timer& GetKnowFormTimer() const { return m_KnowFormTimer; }
    const utility::Timer& GetReactionTimer() const { return m_ReactionTimer; }

protected:
    // Both directions of the save record over one pass.
    bool Serialize(utility::SerializerEx& pass);
    // The two timer rules: F_MISSED exactly while m_MissedTimer runs, F_KNOW_POSITION exactly
    // while m_KnowEnemyPositionTimer runs.
    void AssertTimerInvariants() const;

    Actor* m_pParent;
    Player* m_Player;
    uint32_t m_dwFlags = 0;
    uint32_t m_dwFormsCode = 0;
    OptionalVector3 m_vLastEnemyLocation;
    OptionalVector3 m_vLastEnemyDirection;
    uint32_t m_dwLastEnemyRoom = 0;
    utility::Timer m_MissedTimer;
    utility::Timer m_SpareTimer;
    utility::Timer m_KnowEnemyPositionTimer;
    utility::Timer m_MarkTimer;
    utility::Timer m_FormsTimer;
    utility::Timer m_GuardTerritoryTimer;
    utility::Timer m_WarnTimer;
    utility::Timer m_LastLocationTimer;
    utility::Timer m_SeeContactTimer;
    utility::Timer m_KnowFormTimer;
    utility::Timer m_SearchTimer;
    utility::Timer m_SearchTimer2;
    bool m_bChanged = false;
    float m_fPublishedMissedTime = 0.0f;
    BufArray<KnownForm, 4> m_KnownForms;
    uint32_t m_dwReactionState = 0;
    utility::Timer m_ReactionTimer;
    utility::Timer m_ReactionDecayTimer;
    float m_fReactionElapsed = 0.0f;
    uint32_t m_dwZoneReaction = 0;
    uint32_t m_dwContactZoneReaction = 0;
};

} // namespace Vesk::kavrel::ai
