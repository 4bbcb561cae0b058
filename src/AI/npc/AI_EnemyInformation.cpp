// The record an actor keeps of one player: its state bits and their timers, the reaction
// sub-state, the known disguise forms, the ageing step, the publication into the actor's
// condition registers and the save record.
#include "AI/actors/AI_EnemyInformation.h"

#include <algorithm>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_Template.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

constexpr uint16_t SAVE_VERSION = 0x1000;
constexpr uint32_t ROOM_TAG = 0x41565754u; // 'AVWT'
constexpr float WARN_TIME = 1.0f;
constexpr float SEARCH_MARK_TIME = 50.0f;
constexpr float SEE_CONTACT_TIME = 120.0f;
constexpr float LAST_LOCATION_TIME = 160.0f;

Manager* ManagerOf(const Actor* actor)
{
    return actor != nullptr ? actor->GetActorManagerOwner() : nullptr;
}

// A set point as its 16-byte record: the bool byte, three bytes of padding, three floats.
void SerializePoint(utility::SerializerEx& pass, OptionalVector3& point)
{
    utility::RawRecord<16> raw{};
    if (pass.IsSaving())
    {
        raw.bytes[0] = point.bInit ? 1 : 0;
        std::memcpy(raw.bytes + 4, &point.v.x, 4);
        std::memcpy(raw.bytes + 8, &point.v.y, 4);
        std::memcpy(raw.bytes + 12, &point.v.z, 4);
        pass.Save(raw);
        return;
    }
    pass.Load(raw);
    if (pass.HasError())
        return;
    // The flag byte is checked before the point is touched: a byte other than 0 or 1 is refused,
    // and the point keeps its old value.
    if (raw.bytes[0] > 1)
    {
        pass.SetError("Bad point record");
        return;
    }
    point.bInit = raw.bytes[0] != 0;
    std::memcpy(&point.v.x, raw.bytes + 4, 4);
    std::memcpy(&point.v.y, raw.bytes + 8, 4);
    std::memcpy(&point.v.z, raw.bytes + 12, 4);
}

// A room by its tag and persistent id (-1 for none).
bool SaveRoomItem(ISave* s, const void* value, IManager*)
{
    // Room 0 means none in memory but -1 in the stream: room 7 is written as 7, room 0 as -1, and
    // LoadRoomItem turns -1 back into 0.
    const uint32_t room = *static_cast<const uint32_t*>(value);
    return s->WriteDword(ROOM_TAG) && s->WriteInt(room != 0 ? int32_t(room) : -1);
}

bool LoadRoomItem(ILoad* l, void* value, IManager*)
{
    uint32_t tag = 0;
    int32_t id = -1;
    if (!l->ReadDword(tag) || tag != ROOM_TAG || !l->ReadInt(id))
        return false;
    *static_cast<uint32_t*>(value) = id == -1 ? 0u : uint32_t(id);
    return true;
}

// Sets or clears one of the record's flags.
void PutFlag(uint32_t& flags, uint32_t bit, bool on)
{
    flags = on ? flags | bit : flags & ~bit;
}

} // namespace

EnemyInformation::EnemyInformation(Actor* parent, Player* player) : m_pParent(parent), m_Player(player) {}

EnemyInformation::~EnemyInformation()
{
    m_KnownForms.Clear();
}

// Ranks what the actor knows as a base plus a step. The base is 0 for an unknown form, 8 for a
// known one and 16 for a known one with aggression; the step runs from 0 for nothing to 7 for
// seen. A known, aggressive enemy located only through F_KNOW_POSITION_INFO gives 16 + 4 = 20.
// SetFlags and ClearFlags compare the value before and after a change to see whether knowledge
// rose.
int32_t EnemyInformation::GetMark() const
{
    int32_t mark = 0;
    if (HasFlag(F_KNOW_FORM))
        mark = HasFlag(F_AGGRESSION) ? 16 : 8;
    if (HasFlag(F_SEE))
        return mark + 7;
    if (HasFlag(F_KNOW_POSITION))
    {
        const bool think = HasFlag(F_KNOW_POSITION_THINK);
        const bool info = HasFlag(F_KNOW_POSITION_INFO);
        if (think && info)
            return mark + 5;
        if (info)
            return mark + 4;
        if (think)
            return mark + 3;
        return mark + 6;
    }
    if (HasFlag(F_MISSED))
        return mark + (HasFlag(F_MISSED_INFO) ? 1 : 2);
    return mark;
}

// An unknown form relaxes the actor whatever else is set. F_NEUTRALIZED counts just for a seen or
// located enemy; one that is only missed, with aggression, gives ATTENTION_GUARDER even if
// neutralized.
int32_t EnemyInformation::GetAttentionLevel() const
{
    if (!HasFlag(F_KNOW_FORM))
        return BaseNPC::ATTENTION_RELAX;
    if (HasFlag(F_KNOW_POSITION) || HasFlag(F_SEE))
    {
        if (HasFlag(F_NEUTRALIZED))
            return BaseNPC::ATTENTION_RELAX;
        return HasFlag(F_AGGRESSION) ? BaseNPC::ATTENTION_ALARM : BaseNPC::ATTENTION_RELAX;
    }
    return HasFlag(F_MISSED) && HasFlag(F_AGGRESSION) ? BaseNPC::ATTENTION_GUARDER : BaseNPC::ATTENTION_RELAX;
}

// F_KNOW_POSITION and F_MISSED restart their timers even when already set, so a repeated call
// renews them. The mark timer starts again only when the mark rises, and m_bChanged is raised only
// when a bit really changed.
int32_t EnemyInformation::SetFlags(uint32_t bits)
{
    const int32_t before = GetMark();
    const uint32_t old = m_dwFlags;
    if ((bits & F_KNOW_POSITION) != 0)
        m_KnowEnemyPositionTimer.Start();
    if ((bits & F_MISSED) != 0)
        m_MissedTimer.Start();
    m_dwFlags |= bits;
    const int32_t after = GetMark();
    if (after > before)
        m_MarkTimer.Start();
    if (m_dwFlags != old)
        m_bChanged = true;
    return after;
}

// Clearing can raise the mark too: dropping F_KNOW_POSITION_THINK from a located, unseen enemy
// takes the step from 3 to 6, so the mark timer is handled here as in SetFlags.
int32_t EnemyInformation::ClearFlags(uint32_t bits)
{
    const int32_t before = GetMark();
    const uint32_t old = m_dwFlags;
    if ((bits & F_KNOW_POSITION) != 0 && m_KnowEnemyPositionTimer.IsActive())
        m_KnowEnemyPositionTimer.Stop();
    if ((bits & F_MISSED) != 0)
    {
        m_MissedTimer.Stop();
        // From here the contact ages by itself: Update drops F_SEE_CONTACT once SEE_CONTACT_TIME
        // has passed. The test reads the flags before the mask below, so clearing both bits in one
        // call still starts the timer.
        if (HasFlag(F_SEE_CONTACT))
            m_SeeContactTimer.Start();
    }
    m_dwFlags &= ~bits;
    const int32_t after = GetMark();
    if (after > before)
        m_MarkTimer.Start();
    if (m_dwFlags != old)
        m_bChanged = true;
    return after;
}

// The guard timer measures from the first entry: only the change from clear to set starts it, and
// a repeated true leaves it running. Entering also ends a running warning. Clearing takes the bit
// alone and leaves the timer.
void EnemyInformation::SetGuardTerritory(bool on)
{
    if (!on)
    {
        m_dwFlags &= ~F_WAS_AT_GUARD_ZONE;
        return;
    }
    if (!HasFlag(F_WAS_AT_GUARD_ZONE))
    {
        m_GuardTerritoryTimer.Start();
        m_WarnTimer.Stop();
    }
    m_dwFlags |= F_WAS_AT_GUARD_ZONE;
}

// Without think, the think and info bits go, which puts the mark's step at 6 unless the enemy is
// seen. With think, a position already held without the think bit is not weakened to a guess; the
// call just restarts its timer.
void EnemyInformation::SetContact(bool think)
{
    if (!think)
    {
        SetFlags(F_KNOW_POSITION);
        ClearFlags(F_KNOW_POSITION_THINK | F_KNOW_POSITION_INFO);
        return;
    }
    const bool assumed = !HasFlag(F_KNOW_POSITION) || HasFlag(F_KNOW_POSITION_THINK);
    if (assumed)
    {
        m_dwContactZoneReaction = m_dwZoneReaction;
        if (enemyinfo::ReactionHasGuardFlag(ManagerOf(m_pParent), m_dwContactZoneReaction))
            SetGuardTerritory(true);
        else
            m_dwFlags &= ~F_WAS_AT_GUARD_ZONE;
        SetFlags(F_KNOW_POSITION | F_KNOW_POSITION_THINK);
    }
    else
        SetFlags(F_KNOW_POSITION);
}

// Besides the bits, this takes the current zone as the contact zone and sets REACTION_SEEING
// without REACTION_SEE_RUNNING, so UpdateReaction neither starts a new sighting count nor stores
// an elapsed one when sight is lost.
void EnemyInformation::SetSee()
{
    SetFlags(F_SEE);
    ClearFlags(F_MISSED);
    if (!HasFlag(F_SEE_CONTACT))
    {
        m_dwFlags |= F_SEE_CONTACT;
        m_SeeContactTimer.Stop();
        m_bChanged = true;
    }
    m_dwReactionState = REACTION_SEEING;
    m_dwContactZoneReaction = m_dwZoneReaction;
    if (enemyinfo::ReactionHasGuardFlag(ManagerOf(m_pParent), m_dwContactZoneReaction))
        SetGuardTerritory(true);
    else
        m_dwFlags &= ~F_WAS_AT_GUARD_ZONE;
}

void EnemyInformation::SetMissed()
{
    // F_MISSED goes in before F_SEE goes out, so the mark falls straight from step 7 to a lower
    // one. The other way round, with no position known, it would drop to 0 and rise to 2, and the
    // mark timer would start as if the actor had learned something.
    SetFlags(F_MISSED);
    ClearFlags(F_SEE);
    ClearFlags(F_MISSED_INFO);
    m_dwReactionState = 0;
    m_ReactionTimer.Stop();
}

void EnemyInformation::SetSeeNow(bool on)
{
    PutFlag(m_dwFlags, F_SEE_NOW, on);
}

// The contact zone follows the player's zone only while the position is known and not just
// assumed. The guard bit is set here only for a seen enemy, and it stays when a missed, unseen
// enemy moves to a zone without the guard flag, so that memory outlasts the loss of sight.
void EnemyInformation::SetZoneReaction(uint32_t index)
{
    if (index != m_dwZoneReaction)
        m_bChanged = true;
    m_dwZoneReaction = index;
    if (!HasFlag(F_KNOW_POSITION) || HasFlag(F_KNOW_POSITION_THINK))
        return;
    m_dwContactZoneReaction = index;
    if (enemyinfo::ReactionHasGuardFlag(ManagerOf(m_pParent), index))
    {
        if (HasFlag(F_SEE))
            SetGuardTerritory(true);
    }
    else if (!HasFlag(F_MISSED) || HasFlag(F_SEE))
        m_dwFlags &= ~F_WAS_AT_GUARD_ZONE;
}

void EnemyInformation::SetAggression(bool on)
{
    if (HasFlag(F_AGGRESSION) == on)
        return;
    PutFlag(m_dwFlags, F_AGGRESSION, on);
    // Restarted on each real change, so once aggression ends, the time until Update forgets the
    // form counts from that moment and not from when the form was learned.
    m_KnowFormTimer.Start();
    m_bChanged = true;
}

void EnemyInformation::SetNeutralized(bool on)
{
    if (HasFlag(F_NEUTRALIZED) == on)
        return;
    PutFlag(m_dwFlags, F_NEUTRALIZED, on);
    m_bChanged = true;
}

void EnemyInformation::SetSearchMark(bool on)
{
    if (on)
    {
        m_dwFlags |= F_SEARCH_MARK;
        m_SearchTimer.Start();
    }
    else
        m_dwFlags &= ~F_SEARCH_MARK;
    m_bChanged = true;
}

void EnemyInformation::SetSearchMark2(bool on)
{
    if (on)
    {
        m_dwFlags |= F_SEARCH_MARK2;
        m_SearchTimer2.Start();
    }
    else
        m_dwFlags &= ~F_SEARCH_MARK2;
    m_bChanged = true;
}

void EnemyInformation::StartWarnTimer()
{
    m_WarnTimer.Start();
}

// Times sight before F_SEE is set and loss of sight after it. Sight that breaks off early is
// stored in m_fReactionElapsed and runs down while the player is out of sight: 2.0 gathered and
// 0.5 lost leave 1.5 for the next start.
void EnemyInformation::UpdateReaction()
{
    auto remainingTime = [this] {
        return m_ReactionDecayTimer.IsActive() ? m_fReactionElapsed - m_ReactionDecayTimer.GetTime() : 0.0f;
    };
    float remaining = remainingTime();
    if (remaining < 0.0f)
        m_ReactionDecayTimer.Stop();
    if ((m_dwReactionState & (REACTION_SEE_RUNNING | REACTION_SEEING)) == 0 && HasFlag(F_SEE_NOW) &&
        !HasFlag(F_SEE))
    {
        // Must be read before the stop below: once the decay timer is inactive, remainingTime
        // gives 0 and the stored sight would be lost.
        remaining = remainingTime();
        m_dwReactionState = REACTION_SEE_RUNNING | REACTION_SEEING;
        m_ReactionDecayTimer.Stop();
        m_ReactionTimer.Start(std::max(remaining, 0.0f));
    }
    if ((m_dwReactionState & REACTION_SEE_RUNNING) != 0 && !HasFlag(F_SEE_NOW))
    {
        m_dwReactionState &= ~(REACTION_SEE_RUNNING | REACTION_SEEING);
        m_fReactionElapsed = m_ReactionTimer.IsActive() ? m_ReactionTimer.GetTime() : 0.0f;
        m_ReactionDecayTimer.Start();
    }
    if (HasFlag(F_SEE) && !HasFlag(F_SEE_NOW) && (m_dwReactionState & REACTION_MISSED_RUNNING) == 0)
    {
        // The assignment replaces the whole state, REACTION_SEEING included, and the shared
        // m_ReactionTimer now measures time out of sight.
        m_dwReactionState = REACTION_MISSED_RUNNING;
        m_ReactionTimer.Start();
    }
    if ((m_dwReactionState & REACTION_MISSED_RUNNING) != 0 && HasFlag(F_SEE_NOW))
        m_dwReactionState &= ~REACTION_MISSED_RUNNING;
}

// ---- known forms -------------------------------------------------------------------------------

void EnemyInformation::AddForm(uint32_t formId)
{
    bool known = false;
    for (const KnownForm& form : m_KnownForms)
        known = known || form.formId == formId;
    if (!known)
    {
        KnownForm form;
        form.formId = formId;
        form.timer.Start();
        m_KnownForms.PushBack(form);
        // Sorted by id so that the last entry is the largest, which UpdateFormKnowledge relies on,
        // and the forms code does not depend on the order of learning.
        std::sort(m_KnownForms.begin(), m_KnownForms.end(),
                  [](const KnownForm& a, const KnownForm& b) { return a.formId < b.formId; });
    }
    UpdateFormKnowledge();
    m_FormsTimer.Start();
}

void EnemyInformation::RemoveForm(uint32_t formId, bool keepCurrent)
{
    if (keepCurrent && m_Player != nullptr && m_Player->GetFormId() == formId)
        return;
    // Runs backwards so that an erase cannot make the loop skip an entry.
    for (uint32_t i = m_KnownForms.Size(); i-- > 0;)
        if (m_KnownForms[i].formId == formId)
            m_KnownForms.Erase(i);
    UpdateFormKnowledge();
}

void EnemyInformation::AddCurrentForm()
{
    if (m_Player == nullptr)
        return;
    AddForm(m_Player->GetFormId());
    UpdateFormKnowledge();
}

// Settles F_KNOW_FORM against the player's form of the moment, so the bit goes stale if the list
// or that form changes without this call. Without a player nothing is touched, the code included.
void EnemyInformation::UpdateFormKnowledge()
{
    if (m_Player == nullptr)
        return;
    const bool knew = HasFlag(F_KNOW_FORM);
    m_dwFlags &= ~F_KNOW_FORM;
    const uint32_t current = m_Player->GetFormId();
    for (const KnownForm& form : m_KnownForms)
        if (form.formId == current)
        {
            m_dwFlags |= F_KNOW_FORM;
            // A running timer is left alone, or each repeated check would put off the forgetting
            // in Update.
            if (!m_KnowFormTimer.IsActive())
                m_KnowFormTimer.Start();
            break;
        }
    if (HasFlag(F_KNOW_FORM) != knew)
    {
        m_dwFlags &= ~F_SEE_CONTACT;
        m_bChanged = true;
    }
    // Each id is raised by its place times the largest id: forms 2 and 5 give (2 + 0) + (5 + 5) =
    // 12. An empty list gives 0.
    const uint32_t largest = m_KnownForms.Empty() ? 1u : m_KnownForms[m_KnownForms.Size() - 1].formId;
    uint32_t code = 0;
    for (uint32_t i = 0; i < m_KnownForms.Size(); ++i)
        code += m_KnownForms[i].formId + i * largest;
    m_dwFormsCode = code;
    if (!HasFlag(F_KNOW_FORM))
        m_KnowFormTimer.Stop();
}

// ---- lifecycle -----------------------------------------------------------------------------------

void EnemyInformation::ResetKnowledge()
{
    // Known forms and the aggression bit survive the reset. ClearFlags is used and not a mask,
    // because leaving the missed state also starts the contact timer when F_SEE_CONTACT is set.
    ClearFlags(F_WAS_AT_GUARD_ZONE | F_KNOW_POSITION | F_MISSED);
    m_vLastEnemyLocation = OptionalVector3();
    m_vLastEnemyDirection = OptionalVector3();
    m_dwLastEnemyRoom = 0;
    m_LastLocationTimer.Stop();
    m_MissedTimer.Stop();
    m_KnowEnemyPositionTimer.Stop();
    m_GuardTerritoryTimer.Stop();
    m_dwReactionState = 0;
    m_ReactionTimer.Stop();
    m_ReactionDecayTimer.Stop();
    m_fReactionElapsed = 0.0f;
}

void EnemyInformation::Forget()
{
    ResetKnowledge();
    m_KnowFormTimer.Stop();
    m_dwFlags = 0;
    m_KnownForms.Clear();
    m_dwFormsCode = 0;
}

void EnemyInformation::Update()
{
    const ActorAttributes& settings = enemyinfo::ActorSettings();
    if (m_WarnTimer.IsActive() && m_WarnTimer.IsLater(WARN_TIME))
        m_WarnTimer.Stop();
    if (m_SearchTimer.IsActive() && m_SearchTimer.IsLater(SEARCH_MARK_TIME))
    {
        m_dwFlags &= ~F_SEARCH_MARK;
        m_SearchTimer.Stop();
    }
    if (m_SearchTimer2.IsActive() && m_SearchTimer2.IsLater(SEARCH_MARK_TIME))
    {
        m_dwFlags &= ~F_SEARCH_MARK2;
        m_SearchTimer2.Stop();
    }
    if (HasFlag(F_KNOW_FORM) && !HasFlag(F_AGGRESSION) && m_KnowFormTimer.IsActive() &&
        !HasFlag(F_SEE | F_MISSED | F_KNOW_POSITION) &&
        m_KnowFormTimer.IsLater(settings.KnowPlayerNotAggressionForgetFormTime))
    {
        SetNeutralized(false);
        // Passes false because the form to drop is the player's current one, which true would
        // keep.
        if (m_Player != nullptr)
            RemoveForm(m_Player->GetFormId(), false);
    }
    // While F_KNOW_POSITION holds, the place is read from the player himself at each step, even
    // out of sight, so the record follows him and does not stay at the spot where he was last
    // seen.
    if (((HasFlag(F_SEE) && HasFlag(F_SEE_NOW)) || HasFlag(F_KNOW_POSITION)) && m_Player != nullptr)
    {
        m_vLastEnemyLocation.Set(m_Player->GetPositionRef());
        m_vLastEnemyDirection.Set(m_Player->GetDirection());
        m_dwLastEnemyRoom = uint32_t(m_Player->GetRoom());
        m_LastLocationTimer.Start();
    }
    // The player's neutralized state is read here only while he is seen, so a change out of sight
    // is noticed at the next sighting. If the state ended with F_NEUTRALIZE_BROKEN, the record
    // turns aggressive.
    if (HasFlag(F_SEE) && m_Player != nullptr)
    {
        const bool wasNeutralized = HasFlag(F_NEUTRALIZED);
        const uint32_t playerFlags = m_Player->GetFlags();
        const bool neutralized = (playerFlags & Player::F_NEUTRALIZED) != 0;
        PutFlag(m_dwFlags, F_NEUTRALIZED, neutralized);
        if (wasNeutralized && !neutralized && (playerFlags & Player::F_NEUTRALIZE_BROKEN) != 0)
            SetAggression(true);
    }
    if (m_SeeContactTimer.IsActive() && m_SeeContactTimer.IsLater(SEE_CONTACT_TIME))
    {
        m_dwFlags &= ~F_SEE_CONTACT;
        m_SeeContactTimer.Stop();
    }
    // The refresh above restarts this timer while the place is known, so the age counts from the
    // last step that knew it. Place, direction and timer go together, as Load refuses a running
    // timer without them.
    if (m_LastLocationTimer.IsActive() && m_LastLocationTimer.IsLater(LAST_LOCATION_TIME))
    {
        m_vLastEnemyLocation = OptionalVector3();
        m_vLastEnemyDirection = OptionalVector3();
        m_dwLastEnemyRoom = 0;
        m_LastLocationTimer.Stop();
    }
    if (!HasFlag(F_SEE) && !HasFlag(F_SEE_NOW) && m_KnowEnemyPositionTimer.IsActive() &&
        m_KnowEnemyPositionTimer.IsLater(settings.KnowPositionTime))
    {
        m_KnowEnemyPositionTimer.Stop();
        ClearFlags(F_KNOW_POSITION | F_KNOW_POSITION_THINK | F_KNOW_POSITION_INFO);
    }
    if (HasFlag(F_MISSED) && m_MissedTimer.IsActive())
    {
        const float limit = HasFlag(F_KNOW_FORM) ? settings.ForgetKnowPlayerTime : settings.ForgetCamouflageTime;
        if (m_MissedTimer.IsLater(limit))
            ResetKnowledge();
    }
    AssertTimerInvariants();
}

// F_MISSED and F_KNOW_POSITION each run with their own timer. Change these bits through SetFlags
// and ClearFlags; a plain mask on m_dwFlags would part bit and timer, trip this check and make
// Load refuse the saved record.
void EnemyInformation::AssertTimerInvariants() const
{
    VESK_ASSERT_TEXT(IsMissedEnemy() == m_MissedTimer.IsActive(),
                     "IsMissedEnemy() ? m_MissedTimer.IsActive() : !m_MissedTimer.IsActive()");
    VESK_ASSERT_TEXT(KnowEnemyPosition() == m_KnowEnemyPositionTimer.IsActive(),
                     "KnowEnemyPosition() ? m_KnowEnemyPositionTimer.IsActive() : !m_KnowEnemyPositionTimer.IsActive()");
}

void EnemyInformation::PublishConditions()
{
    VESK_ASSERT_TEXT(m_pParent != nullptr, "GetParent() != NULL");
    if (m_pParent == nullptr || m_pParent->GetConditions() == nullptr)
        return;
    const float missed = m_MissedTimer.IsActive() ? m_MissedTimer.GetTime() : 0.0f;
    const bool newSecond = missed > 0.0f && int32_t(missed) > int32_t(m_fPublishedMissedTime);
    if (!m_bChanged && !newSecond)
        return;
    Actor* a = m_pParent;
    const uint32_t f = m_dwFlags;
    // ResetKnowledge clears F_KNOW_POSITION and F_MISSED but not their think and info bits, so a
    // detail bit is published only together with the bit it describes.
    const auto both = [f](uint32_t bits) { return (f & bits) == bits; };
    enemyinfo::WriteBool(a, 0, "ENEMY_INFO_SEE", (f & F_SEE) != 0);
    enemyinfo::WriteBool(a, 1, "ENEMY_INFO_MISS", (f & F_MISSED) != 0);
    enemyinfo::WriteBool(a, 2, "ENEMY_INFO_SEE_NOW", (f & F_SEE_NOW) != 0);
    enemyinfo::WriteBool(a, 3, "ENEMY_INFO_KNOW_POSITION", (f & F_KNOW_POSITION) != 0);
    enemyinfo::WriteBool(a, 4, "ENEMY_INFO_KNOW_POSITION_THINK", both(F_KNOW_POSITION | F_KNOW_POSITION_THINK));
    enemyinfo::WriteBool(a, 5, "ENEMY_INFO_KNOW_POSITION_INFO", both(F_KNOW_POSITION | F_KNOW_POSITION_INFO));
    enemyinfo::WriteBool(a, 6, "ENEMY_INFO_MISS_INFO", both(F_MISSED | F_MISSED_INFO));
    enemyinfo::WriteBool(a, 7, "ENEMY_INFO_WAS_GUARD_TERRITORY", (f & F_WAS_AT_GUARD_ZONE) != 0);
    enemyinfo::WriteBool(a, 8, "ENEMY_INFO_KNOW_FORM", (f & F_KNOW_FORM) != 0);
    // Room 0 is no room, so an enemy without a remembered room does not count as sharing one with
    // an actor whose own room is 0.
    enemyinfo::WriteBool(a, 9, "ENEMY_INFO_AT_ONE_ROOM",
                         m_dwLastEnemyRoom != 0 && m_dwLastEnemyRoom == uint32_t(a->GetRoom()));
    enemyinfo::WriteBool(a, 38, "ENEMY_INFO_SEE_CONTACT", (f & F_SEE_CONTACT) != 0);
    enemyinfo::WriteBool(a, 12, "ENEMY_INFO_NEUTRALIZED", (f & F_NEUTRALIZED) != 0);
    enemyinfo::WriteBool(a, 11, "ENEMY_INFO_AGGRESSION", (f & F_AGGRESSION) != 0);
    enemyinfo::WriteBool(a, 13, "ENEMY_INFO_DEAD", m_Player != nullptr && m_Player->IsDead());
    Manager* manager = ManagerOf(a);
    enemyinfo::WriteString(a, 4, "ZONE_REACTION", enemyinfo::ReactionTypeName(manager, m_dwZoneReaction));
    enemyinfo::WriteString(a, 8, "ENEMY_INFO_ZONE_REACTION",
                           enemyinfo::ReactionTypeName(manager, m_dwContactZoneReaction));
    enemyinfo::WriteFloat(a, 0, "enemy_info_missed_time", missed);
    m_fPublishedMissedTime = missed;
    m_bChanged = true;
}

// ---- save record ---------------------------------------------------------------------------------

bool EnemyInformation::Serialize(utility::SerializerEx& pass)
{
    // One routine serves both saving and loading, so the order of these calls is the stream
    // format; a field added, moved or dropped here changes how existing records are read.
    pass.Serialize(m_dwFlags);
    SerializePoint(pass, m_vLastEnemyLocation);
    SerializePoint(pass, m_vLastEnemyDirection);
    if (pass.IsSaving())
        pass.SaveCustom(&m_dwLastEnemyRoom, SaveRoomItem);
    else
        pass.LoadCustom(&m_dwLastEnemyRoom, LoadRoomItem);
    // The timers are stored by their place in this array, without names, so another order would
    // load saved times into the wrong timers.
    utility::Timer* timers[] = {&m_MissedTimer,      &m_SpareTimer,      &m_KnowEnemyPositionTimer,
                                &m_MarkTimer,        &m_FormsTimer,      &m_GuardTerritoryTimer,
                                &m_WarnTimer,        &m_LastLocationTimer, &m_SeeContactTimer,
                                &m_KnowFormTimer,    &m_SearchTimer,     &m_SearchTimer2};
    for (utility::Timer* timer : timers)
        pass.Serialize(*timer);
    pass.Serialize(m_bChanged);
    pass.Serialize(m_fPublishedMissedTime);
    pass.CheckPoint('e');
    if (pass.IsSaving())
    {
        int32_t count = int32_t(m_KnownForms.Size());
        pass.Save(count);
        for (KnownForm& form : m_KnownForms)
        {
            pass.Save(form.formId);
            pass.Save(form.timer);
        }
    }
    else
    {
        int32_t count = 0;
        pass.Load(count);
        m_KnownForms.Clear();
        // There are no more forms than the wear form table holds.
        if (count < 0 || count > MAX_KNOWN_FORMS)
            pass.SetError("Bad number of known forms");
        for (int32_t i = 0; i < count && !pass.HasError(); ++i)
        {
            KnownForm form;
            pass.Load(form.formId);
            pass.Load(form.timer);
            if (!pass.HasError())
                m_KnownForms.PushBack(form);
        }
    }
    pass.BeginBlock(SAVE_VERSION, 0);
    pass.Serialize(m_dwReactionState);
    pass.Serialize(m_ReactionTimer);
    pass.Serialize(m_ReactionDecayTimer);
    pass.Serialize(m_fReactionElapsed);
    pass.EndBlock();
    pass.Serialize(m_dwZoneReaction);
    pass.Serialize(m_dwContactZoneReaction);
    pass.CheckPoint('e');
    return !pass.HasError();
}

bool EnemyInformation::Save(ISave* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(ManagerOf(m_pParent));
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    return Serialize(pass);
}

// On a false return the fields already read stay changed, so a caller cannot count on the old
// record after a failed load.
bool EnemyInformation::Load(ILoad* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(ManagerOf(m_pParent));
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    if (!Serialize(pass))
        return false;
    // The bits and their timers go together; a record where they part (or a last location timer
    // without its place) is not one this program wrote.
    const bool timersAgree = IsMissedEnemy() == m_MissedTimer.IsActive() &&
                             KnowEnemyPosition() == m_KnowEnemyPositionTimer.IsActive() &&
                             (!m_LastLocationTimer.IsActive() ||
                              (m_vLastEnemyLocation.IsSet() && m_vLastEnemyDirection.IsSet()));
    if (!timersAgree)
    {
        LogWarning("WARNING: Enemy record of <%s> refused: its state and timers disagree",
                   m_pParent != nullptr ? m_pParent->GetLogName() : "?");
        return false;
    }
    return true;
}

} // namespace Vesk::kavrel::ai
