// The actor's relations to the players: the choice of its enemy player from its enemy records,
// the state mask of the zone reactions, the contacts it keeps with players it does not see, the
// approach values toward the enemy, the enemy mark and the IActor read-outs per player.
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/actors/AI_ITask.h"
#include "Client/characters/BaseCombatActor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/actors/AI_EnemyChoice.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/actors/AI_Threat.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{


namespace
{

using EI = EnemyInformation;

// True only when all the given bits are set: Has(0x5, 0x3) is false because just one of the two
// bits is there.
bool Has(uint32_t f, uint32_t bits)
{
    return (f & bits) == bits;
}

// The ladder shared by the known-form and the guarded-zone scores: the six values from the best
// (the active player whose position is known) down to the weakest (missed, with the news of it).
int32_t Ladder(uint32_t f, bool active, const int32_t (&v)[6])
{
    // The first matching rung wins, so the order of the tests is the ranking. Being the active
    // player matters on this rung only.
    if (active && Has(f, EI::F_KNOW_POSITION))
        return v[0];
    if (Has(f, EI::F_SEE))
        return v[1];
    // Knowing the position ranks higher without F_KNOW_POSITION_THINK; with that flag the next
    // rung applies.
    if (Has(f, EI::F_KNOW_POSITION) && !Has(f, EI::F_KNOW_POSITION_THINK))
        return v[2];
    if (Has(f, EI::F_KNOW_POSITION))
        return v[3];
    if (Has(f, EI::F_MISSED) && !Has(f, EI::F_MISSED_INFO))
        return v[4];
    if (Has(f, EI::F_MISSED))
        return v[5];
    return 0;
}

// Both -1 and 0 stand for no room. The approach box takes any other number as being inside.
bool ValidRoom(int32_t room)
{
    return room != -1 && room != 0;
}

} // namespace

namespace enemychoice
{

// Mirrors the order of the branches in Score: a known form that is not neutralized is scored
// before progress is looked at, and an unseen player never gets that far. The caller passes 0 for
// progress when this is false, so a change to those branches in Score has to be matched here.
bool NeedsProgress(uint32_t f)
{
    return Has(f, EI::F_SEE) && !(Has(f, EI::F_KNOW_FORM) && !Has(f, EI::F_NEUTRALIZED));
}

int32_t Score(uint32_t f, bool active, bool dead, float progress)
{
    // A dead player can still be chosen, but only if nobody scores more; the lowest score above
    // zero for a living one is 5.
    if (dead)
        return 2;
    // The two tables do not overlap, so the weakest aggressive rung (70) beats the best calm one
    // (60). A seen, calm player who is not active gets 58.
    if (Has(f, EI::F_KNOW_FORM) && !Has(f, EI::F_NEUTRALIZED))
    {
        static constexpr int32_t aggressive[6] = {80, 78, 75, 73, 71, 70};
        static constexpr int32_t calm[6] = {60, 58, 55, 53, 51, 50};
        return Ladder(f, active, Has(f, EI::F_AGGRESSION) ? aggressive : calm);
    }
    // A disguise seen through: progress 1 and more is no score at all.
    if (Has(f, EI::F_SEE) && progress > 0.1f)
        return progress < 0.25f   ? 42
               : progress < 0.5f  ? 43
               : progress < 0.75f ? 44
               : progress < 1.0f  ? 45
                                  : 0;
    // Reached by seen players with progress of 0.1 or less and by unseen ones. The range 30 to 40
    // lies below the disguise scores 42 to 45, which in turn lie below the calm table.
    if (Has(f, EI::F_WAS_AT_GUARD_ZONE))
    {
        static constexpr int32_t guarded[6] = {40, 38, 35, 33, 31, 30};
        return Ladder(f, active, guarded);
    }
    if (active && Has(f, EI::F_KNOW_POSITION))
        return 20;
    if (active && Has(f, EI::F_SEE))
        return 18;
    // The active player's top cases have returned 20 or 18 above, so the ladder is called with
    // active = false and the first entry is never used.
    static constexpr int32_t open[6] = {0, 16, 15, 13, 11, 10};
    const int32_t score = Ladder(f, false, open);
    // An active player about whom nothing is known still gets 5, which makes him eligible when no
    // other player scores higher.
    return score == 0 && active ? 5 : score;
}

} // namespace enemychoice

void Actor::ChooseEnemyPlayer()
{
    IActorCamouflage* analyzer = ComponentInSlot<IActorCamouflage>(m_Manager);
    Player* active = m_Manager->GetActivePlayer();
    Player* best = nullptr;
    int32_t bestScore = 0;
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        Player* player = m_Manager->GetPlayer(i);
        if (player == nullptr || player->GetIndex() >= MAX_PLAYERS)
            continue;
        // Records are indexed by the player's own index, not by the loop's slot.
        const EnemyInformation* record = m_EnemyInfos[player->GetIndex()];
        // Skips players without a record, and the player whose entity is this actor's own
        // character, so the actor cannot pick itself.
        if (record == nullptr || player->GetActorEntity() == static_cast<BaseEntity*>(m_ClientActor))
            continue;
        const uint32_t f = record->GetFlags();
        // The analyzer is asked only when the score depends on its answer.
        const float progress = enemychoice::NeedsProgress(f) && analyzer != nullptr
                                   ? analyzer->GetDecamouflageProgress(this, player, nullptr)
                                   : 0.0f;
        const int32_t score = enemychoice::Score(f, player == active, player->IsDead(), progress);
        // Starting from 0 with a strict comparison means a score of 0 is never chosen and a tie
        // goes to the lower slot.
        if (score > bestScore)
        {
            bestScore = score;
            best = player;
        }
    }
    // A null choice keeps the enemy player.
    if (best == nullptr || best == m_EnemyPlayer)
        return;
    // The current task may refuse a change from one enemy to another, which leaves everything as
    // it was. A first enemy is taken without asking.
    if (m_EnemyPlayer != nullptr)
        if (ITask* task = GetCurrentTask();
            task != nullptr && !task->CheckPlayerChange(m_EnemyPlayer, best))
            return;
    m_EnemyPlayer = best;
    // An explicitly set target stays on the NPC, while the actor's own enemy player and record
    // still follow the choice.
    if ((m_ActorFlags & F_ENEMY_SET_EXPLICITLY) == 0)
        BaseNPC::SetEnemy(best);
    m_CurrentEnemyInfo = m_EnemyInfos[best->GetIndex()];
}

// The NPC's target and m_EnemyPlayer are separate. A non-null player pins the target until null is
// passed; null hands it back to the automatic choice, and the target becomes the present
// m_EnemyPlayer, which may itself be null.
void Actor::SetEnemy(Player* player)
{
    if (player != nullptr)
    {
        m_ActorFlags |= F_ENEMY_SET_EXPLICITLY;
        BaseNPC::SetEnemy(player);
    }
    else
    {
        m_ActorFlags &= ~F_ENEMY_SET_EXPLICITLY;
        BaseNPC::SetEnemy(m_EnemyPlayer);
    }
}

uint32_t Actor::GetPlayerStateFlags(Player* player)
{
    VESK_ASSERT_TEXT(player != nullptr, "player != NULL");
    if (player == nullptr)
        return 0;
    VESK_ASSERT_TEXT(player->GetIndex() < MAX_PLAYERS, "player->GetIndex() < MAX_PLAYERS");
    const EnemyInformation* record =
        player->GetIndex() < MAX_PLAYERS ? m_EnemyInfos[player->GetIndex()] : nullptr;
    // Without a record the whole mask is 0, including the waiting bit and the manager's bits,
    // which do not come from the record.
    if (record == nullptr)
        return 0;
    uint32_t mask = 0;
    if (record->HasFlag(EI::F_KNOW_FORM))
        mask |= IZones::STATE_KNOW_PLAYER;
    if (record->HasFlag(EI::F_SEARCH_MARK))
        mask |= IZones::STATE_SEARCHED;
    if (record->HasFlag(EI::F_SEARCH_MARK2))
        mask |= IZones::STATE_SEARCHING;
    if ((player->GetFlags() & Player::F_WAITING) != 0)
        mask |= IZones::STATE_WAIT;
    // The manager's three condition bits are the last three bits of the mask.
    if (const auto* manager = dynamic_cast<const Manager*>(m_Manager))
        mask |=
            manager->GetFlags() & (Manager::F_CONDITION_0 | Manager::F_CONDITION_1 | Manager::F_CONDITION_2);
    return mask;
}

void Actor::UpdateZoneReactions()
{
    auto* zones = dynamic_cast<IZones*>(GetComponentAt(m_Manager, IZones::ClassId));
    // Without the zone manager the records keep their reactions.
    if (zones == nullptr)
        return;
    for (EnemyInformation* record : m_EnemyInfos)
    {
        if (record == nullptr)
            continue;
        Player* player = record->GetPlayer();
        VESK_ASSERT_TEXT(player != nullptr, "player != NULL");
        // A player without a zone visitor keeps the reaction from an earlier update.
        if (player == nullptr || player->GetZoneVisitor() == nullptr)
            continue;
        const int32_t reaction = zones->GetReaction(*player->GetZoneVisitor(), m_Form,
                                                    player->GetZoneFormId(), GetPlayerStateFlags(player));
        // A negative reaction turns into a very large number here, which is why RelationOf tests
        // for a value below 16 before looking up its type.
        record->SetZoneReaction(uint32_t(reaction));
    }
}

void Actor::UpdateEnemyContacts()
{
    ITask* task = GetCurrentTask();
    Player* active = m_Manager->GetActivePlayer();
    for (EnemyInformation* record : m_EnemyInfos)
    {
        if (record == nullptr)
            continue;
        Player* p = record->GetPlayer();
        const uint32_t f = record->GetFlags();
        // Seeing the player is a contact on its own, and the task is not asked about him.
        bool contact = Has(f, EI::F_SEE);
        bool longContact = false;
        if (!contact && task != nullptr && p != nullptr)
        {
            const utility::Timer& missed = record->GetMissedTimer();
            // A timer that is not running counts as an age of 1000, so such a player is treated as
            // missed long ago. If the task is interested, that makes a long contact, while an age
            // of 3 makes a short one.
            const float age = missed.IsActive() ? missed.GetTime() : 1000.0f;
            if (task->CheckPlayerInterest(p, false, age))
            {
                contact = true;
                longContact = age > 5.0f;
            }
        }
        // With a friend player set, nearness and shared rooms add contacts the task did not ask
        // for. They leave longContact as the task's answer set it.
        if (m_FriendPlayer != nullptr && p != nullptr)
        {
            const float d = AIDistance(m_Position, p->GetPositionRef());
            if (d < 100.0f && Has(f, EI::F_MISSED))
                contact = true;
            const int32_t room = GetRoom();
            // Sharing a real room number is enough. When both have the same "no room" number they
            // must also be closer than 150: at 120 apart it is a contact, at 200 it is not.
            if (p->GetRoom() == room && (ValidRoom(room) || d < 150.0f))
                contact = true;
            if ((m_BaseActorState.StateWord & AS_IN_WORLD) != 0 && p == active)
                contact = true;
        }
        if (contact)
            record->SetContact(longContact);
    }
}

void Actor::UpdateEnemyApproach()
{
    Fire& fire = GetFire();
    m_WeaponId = fire.m_WeaponClass;
    // The weapon in the hands, not one carried on the shoulder.
    const bool raisedEmpty = fire.m_Weapon != nullptr && fire.m_Weapon->GetCount() == 0;
    // In m_EnemyGeometry, 0x1 means the raised weapon is empty, 0x2 that the enemy is being
    // approached and 0x4 that the actor is firing. With no raised weapon 0x1 is cleared.
    m_EnemyGeometry = raisedEmpty ? (m_EnemyGeometry | 0x1u) : (m_EnemyGeometry & ~0x1u);
    m_EnemyGeometry =
        (fire.m_Flags & Fire::F_FIRING) != 0 ? (m_EnemyGeometry | 0x4u) : (m_EnemyGeometry & ~0x4u);
    Player* p = m_EnemyPlayer;
    const EnemyInformation* record =
        p != nullptr && p->GetIndex() < MAX_PLAYERS ? m_EnemyInfos[p->GetIndex()] : nullptr;
    // Without an enemy record the empty-weapon bit set just above is cleared again together with
    // the approach bit; only the firing bit survives. The box falls back to the plain indoor size.
    if (record == nullptr)
    {
        m_EnemyGeometry &= ~0x3u;
        m_ApproachBox = Vector3(60.0f, 200.0f, 60.0f);
        return;
    }
    bool approach = false;
    const OptionalVector3& last = record->GetLastEnemyLocation();
    // The limit is the y of the box left by the previous update, as the new box is computed last.
    // The distance is taken to the player's real position, but the direction below goes to his
    // last known location.
    if (last.IsSet() && AIDistance(m_Position, p->GetPositionRef()) < m_ApproachBox.y &&
        (m_EnemyGeometry & 0x1u) == 0)
    {
        const Vector3 to = last.Get() - m_Position;
        // A location straight above or below has no horizontal direction, so the approach stays
        // false. The limit 0.8726646 is 50 degrees in radians.
        if (to.x != 0.0f || to.z != 0.0f)
            approach = utility::Angle::Difference(Object::AngleOfDirection(to), m_Angle.Get()) < 0.8726646f;
    }
    m_EnemyGeometry = approach ? (m_EnemyGeometry | 0x2u) : (m_EnemyGeometry & ~0x2u);
    ComputeApproachBox(&m_ApproachBox, p);
}

// Builds the box from a base size and adds to it for combat, for a held anchor and for a higher
// player. UpdateEnemyApproach reads y back as a distance limit; z always keeps the base size when
// a player is given.
void Actor::ComputeApproachBox(Vector3* box, Player* player)
{
    if (box == nullptr)
        return;
    if (player == nullptr)
    {
        *box = Vector3(150.0f, 350.0f, 150.0f);
        return;
    }
    // One of the two being in a room is enough for the smaller indoor size.
    const bool inside = ValidRoom(GetRoom()) || ValidRoom(player->GetRoom());
    const float side = inside ? 60.0f : 150.0f;
    Vector3 result(side, inside ? 200.0f : 350.0f, side);
    if (ITask* task = GetCurrentTask())
    {
        const TaskDeclaration* declaration = task->GetDeclaration();
        if (declaration != nullptr && declaration->HasFlag(TaskDeclaration::F_COMBAT))
        {
            // Indoors the box grows from (60, 200, 60) to (120, 260, 60) in a combat task, and to
            // (180, 320, 60) when the task also holds an anchor.
            result.y += 60.0f;
            result.x = side + 60.0f;
            if (task->IsHoldingAnchor(nullptr))
            {
                result.x += 60.0f;
                result.y += 60.0f;
            }
        }
    }
    const float above = player->GetPositionRef().y - m_Position.y;
    // Each unit above the first 20 adds two. A player 50 higher adds 60 to x and y; one lower than
    // the actor changes nothing.
    if (above > 20.0f)
    {
        result.x += (above - 20.0f) * 2.0f;
        result.y += (above - 20.0f) * 2.0f;
    }
    *box = result;
}

void Actor::StoreEnemyMark(const EnemyMark& mark)
{
    // The mark is allocated on first use and overwritten afterwards. If the allocation fails, the
    // new mark is dropped.
    if (m_EnemyMark == nullptr)
    {
        m_EnemyMark = utility::new_dynamic<EnemyMark>();
        if (m_EnemyMark == nullptr)
            return;
        m_EnemyMark->kind = -1;
    }
    *m_EnemyMark = mark;
}

void Actor::SetForm(int32_t formId)
{
    // Zone reactions already stored in the records keep the old form until UpdateZoneReactions
    // runs again.
    m_Form = formId;
}

// ---- the IActor read-outs per player ------------------------------------------------------------

bool Actor::IsAwareOf(BaseEntity* entity)
{
    // An entity that is no player is nobody the actor is aware of.
    Player* player = entity != nullptr ? m_Manager->FindPlayer(entity) : nullptr;
    if (player == nullptr || player->GetIndex() >= MAX_PLAYERS)
        return false;
    const EnemyInformation* record = m_EnemyInfos[player->GetIndex()];
    if (record == nullptr)
        return false;
    // Just after the player is missed, the actor still counts as aware of him for 0.3, provided
    // F_SEE is set: 0.2 after the miss the answer can be true, at 0.5 it is false. A missed flag
    // without a running timer means not aware.
    if (record->HasFlag(EI::F_MISSED))
    {
        const utility::Timer& missed = record->GetMissedTimer();
        if (!missed.IsActive() || missed.IsLater(0.3f))
            return false;
    }
    return record->HasFlag(EI::F_SEE);
}

// The player of a client entity, with the actor's record of him and the flags of that record's
// zone reaction type (0 for a reaction outside the zone manager's first 16 types).
namespace
{
// A null player means the entity is no player. A player can be set while the record is null, so
// users test the two separately.
struct PlayerRelation
{
    Player* player = nullptr;
    EnemyInformation* record = nullptr;
    uint32_t reaction = 0;
};

PlayerRelation RelationOf(Manager* manager, EnemyInformation* const (&records)[Actor::MAX_PLAYERS],
                          BaseEntity* entity)
{
    PlayerRelation r;
    r.player = entity != nullptr ? manager->FindPlayer(entity) : nullptr;
    if (r.player == nullptr || r.player->GetIndex() >= Actor::MAX_PLAYERS)
        return r;
    r.record = records[r.player->GetIndex()];
    const auto* zones = dynamic_cast<IZones*>(GetComponentAt(manager, IZones::ClassId));
    if (r.record != nullptr && zones != nullptr && r.record->GetZoneReaction() < 16)
        if (const ZoneReactionType* type =
                zones->GetReactionType(int32_t(r.record->GetZoneReaction())))
            r.reaction = type->flags;
    return r;
}
} // namespace

uint32_t Actor::GetRelationFlags(BaseEntity* entity)
{
    const PlayerRelation r = RelationOf(m_Manager, m_EnemyInfos, entity);
    // Bit 0x1 is returned only here, for an entity that is no player; the flags built below never
    // include it.
    if (r.player == nullptr)
        return 1;
    using RT = ZoneReactionType;
    uint32_t flags = 0;
    IActorCamouflage* analyzer = ComponentInSlot<IActorCamouflage>(m_Manager);
    if (analyzer != nullptr && analyzer->GetDecamouflageProgress(this, r.player, nullptr) > 0.000001f)
        flags |= 0x2;
    if ((r.reaction &
         (RT::F_GUARD_TERRITORY | RT::F_DECAMOUFLAGING | RT::F_DECAMOUFLAGING_DYNAMIC | 0x200u)) != 0)
        flags |= 0x4;
    // The NPC's target stands for the body's second object: the character has someone to face.
    if ((r.reaction & RT::F_ALERT) != 0 ||
        (r.record != nullptr && r.record->HasFlag(EI::F_KNOW_FORM) && GetEnemy() != nullptr))
        flags |= 0x8;
    // Bits 0x10 and 0x20 describe the threat from the actor's enemy player, who may be someone
    // other than the player asked about.
    if (m_EnemyPlayer != nullptr && m_EnemyPlayer->GetIndex() < MAX_PLAYERS)
        if (const Threat* threat = m_Threats[m_EnemyPlayer->GetIndex()])
        {
            if (threat->GetChannel(Threat::THREAT_SOUND).value > 0.1f)
                flags |= 0x10;
            if (threat->GetChannel(Threat::THREAT_VISION).value > 0.1f)
                flags |= 0x20;
        }
    return flags;
}

int32_t Actor::GetAlertLevel(BaseEntity* entity)
{
    const PlayerRelation r = RelationOf(m_Manager, m_EnemyInfos, entity);
    if (r.player == nullptr)
        return 1;
    const bool facing = GetEnemy() != nullptr;
    // The top case for a known, aggressive player is settled first, before zone reaction or
    // distance is considered.
    if (r.record != nullptr && r.record->HasFlag(EI::F_KNOW_FORM) && r.record->HasFlag(EI::F_AGGRESSION) &&
        facing)
        return 2;
    // Without an alert reaction the level comes from the relation flags alone. Since F_ALERT is
    // not set in this branch, 0x8 can only mean a known form with a target to face; together with
    // decamouflage progress (0xA) it gives 3, alone 2.
    if ((r.reaction & (ZoneReactionType::F_ALERT | 0x200u)) == 0)
    {
        const uint32_t f = GetRelationFlags(entity);
        if ((f & 0xA) == 0xA)
            return 3;
        if ((f & 0x8) != 0)
            return 2;
        return facing || (f & 0x4) != 0 ? 1 : 0;
    }
    const float d = AIDistance(m_Position, r.player->GetPositionRef());
    // Cone 0 is the general one, and each player has his own at 1 plus his index.
    const float range = m_Sense.GetCone(1 + r.player->GetIndex()).m_fRange;
    // Out of the cone's range the level is 1. The same holds for a nearly invisible player more
    // than 20 away, unless the actor is already in alarm.
    if (d > range ||
        (r.player->GetVisibility() < 0.01f && d > 20.0f && GetAttentionLevel() != ATTENTION_ALARM))
        return 1;
    const Threat* threat = m_EnemyPlayer != nullptr && m_EnemyPlayer->GetIndex() < MAX_PLAYERS
                               ? m_Threats[m_EnemyPlayer->GetIndex()]
                               : nullptr;
    // Without an enemy player's threat the guard is taken as watchful.
    if (threat == nullptr)
        return 2;
    // Either channel reaching 0.1 raises the level to 3; with both below it the level is 2.
    if (threat->GetChannel(Threat::THREAT_SOUND).value >= 0.1f)
        return 3;
    return threat->GetChannel(Threat::THREAT_VISION).value < 0.1f ? 2 : 3;
}

float Actor::GetAngle(BaseEntity*)
{
    // The entity is ignored, so every player is given the same angle.
    return m_Impl->m_SmoothedAngle;
}

Vector3 Actor::GetDirection(BaseEntity*)
{
    return m_Direction;
}

float Actor::GetSenseValue(BaseEntity*)
{
    Player* active = m_Manager->GetActivePlayer();
    // The field of view comes from the active player's own cone, not from the entity passed in;
    // without an active player the general cone answers.
    if (active == nullptr)
        return m_Sense.GetCone(0).m_fFov;
    VESK_ASSERT_TEXT(active->GetIndex() < MAX_PLAYERS, "index < MAX_PLAYERS");
    return m_Sense.GetCone(active->GetIndex() < MAX_PLAYERS ? 1 + active->GetIndex() : 0).m_fFov;
}

int32_t Actor::GetFormId(BaseEntity*)
{
    return m_Form;
}

} // namespace Vesk::kavrel::ai
