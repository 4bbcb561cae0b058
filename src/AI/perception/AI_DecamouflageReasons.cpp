// The decamouflage reasons: when each is possible for a player, and how each fills its result
// from the actor's view of him (the generic distance rule, custom actions, the zone reasons,
// the suspect form and the bodies near him).
#include "AI/perception/AI_DecamouflageReasons.h"

#include <algorithm>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/manager/AI_Template.h"
#include "AI/actors/AI_Threat.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai::decamouflage
{

using Result = CamouflageAnalyzer::Result;
using utility::BidirectTimer;

namespace
{
// Works out which decamouflage reasons can apply to a player, and turns an actor's view of him
// into a progress, a reaction time and a verdict for one reason. CanBe is the gate over the
// player's own state, PossibleReasons gathers it into a mask, and EvaluateReason expects the gate
// to hold before it picks the rule. The rules feed a distance or another measure to
// ComputeReaction, which sets how long the timer must run. A rule that finds it does not apply
// returns without touching the result, so the caller supplies its starting values. Tuning comes
// through Settings, which an override pointer shared by all callers can replace.
const CamouflageAttributes* g_Override = nullptr;
}

// Keeps the pointer itself, so the settings must live until the next call. Null goes back to the
// template manager's set or the defaults.
void OverrideSettings(const CamouflageAttributes* settings)
{
    g_Override = settings;
}

// Looks in the order override, loaded template set, built-in defaults, so a caller gets usable
// values even before the templates exist. The reference may point into the override, so it should
// not be held across a change of it.
const CamouflageAttributes& Settings()
{
    static const CamouflageAttributes defaults;
    if (g_Override != nullptr)
        return *g_Override;
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(CamouflageAttributes::SetId))
        return defaults;
    const CamouflageAttributes* set = templates->Get<CamouflageAttributes>();
    return set != nullptr ? *set : defaults;
}

const DecamouflageMethod& Method(uint32_t reason)
{
    // A reason beyond the table falls back to entry 0 instead of reading past the array.
    return Settings().Methods[reason < CamouflageAttributes::MAX_METHODS ? reason : 0];
}

float Distance(const Vector3& a, const Vector3& b)
{
    return ActorManager::HeightRuleDistance(a, b);
}

ZoneManager* ZonesOf(const Player* player)
{
    const Manager* manager = player != nullptr ? player->GetManager() : nullptr;
    // An empty slot and a component of another type both come out as null, a value the zone rules
    // accept in the context.
    return manager != nullptr ? dynamic_cast<ZoneManager*>(manager->GetComponentSlot(COMPONENT_ZONE_MANAGER))
                              : nullptr;
}

namespace
{

// CanBe lets the zone reasons through only when a visitor exists, and ZoneTimeFactor depends on
// that when it dereferences the visitor.
bool InSomeZone(const Player* player)
{
    const IZoneVisitor* visitor = player->GetZoneVisitor();
    return visitor != nullptr && !visitor->IsInNoZone();
}

// True when any one of the bits is set. A test that needs all of them has to compare the masked
// value, as the special weapon case in CanBe does.
bool HasFlag(const Player* player, uint32_t bits)
{
    return (player->GetFlags() & bits) != 0;
}

} // namespace

// Judges the player alone, without any actor, so a true answer only means that the reason is worth
// evaluating. The player must not be null.
bool CanBe(uint32_t reason, const Player* player)
{
    const int32_t weapon = player->GetWeaponClass();
    switch (reason)
    {
    case REASON_TRANSPORTATION_BODY:
        return player->GetCarriedBody() != nullptr;
    case REASON_CHANGING_COMBAT_SUIT:
        // Stays possible after the changing flag is gone, as long as the running end timer reads
        // less than one second.
        return HasFlag(player, PLAYER_CHANGING_CLOTH) ||
               (player->GetClothEndTimer().IsActive() && player->GetClothEndTimer().GetTime() < 1.0f);
    case REASON_FIRING:
        return player->GetShotTimer().IsActive() && player->GetShotTimer().GetTime() < FIRING_TIME;
    case REASON_CUSTOM_ACTION:
        return player->HasActions();
    case REASON_READY_TO_FIRE:
        return (weapon == 1 || weapon == 2 || weapon == 3 || weapon == 6) &&
               HasFlag(player, PLAYER_ARMED | PLAYER_WALL_SNAP);
    case REASON_ZONE_STOP_MOVE:
        return InSomeZone(player) && !HasFlag(player, PLAYER_NEUTRALIZED);
    case REASON_ZONE_DECAMOUFLAGE:
    case REASON_ZONE_ALERT:
        return InSomeZone(player);
    case REASON_CROUCHING:
        return player->GetStance() == 3 || player->GetStance() == 4;
    case REASON_SUSPECT_FORM:
        // Whether the form is suspect depends on the actor's memory, which is not known here;
        // SuspectsForm decides it during the evaluation.
        return true;
    case REASON_TASK_DOWN_ACTION:
        return HasFlag(player, PLAYER_TAKEDOWN | PLAYER_HIT);
    case REASON_NOT_AGGRESSION_CAMOUFLAGE:
        return false;
    case REASON_SPECIAL_WEAPON:
        return (player->GetFlags() & (PLAYER_ARMED | PLAYER_SILENT_WEAPON)) == (PLAYER_ARMED | PLAYER_SILENT_WEAPON);
    case REASON_KNIFE:
        return weapon == 4 || weapon == 5;
    case REASON_BODY:
    {
        Object* first = nullptr;
        // Room for one body is enough, since only the presence of a body matters here; the Body
        // rule fetches the list itself.
        return player->GetNearBodies(&first, 1) > 0;
    }
    case REASON_BOXING:
        return HasFlag(player, PLAYER_FIST_FIGHT);
    default:
        return false;
    }
}

// The bit number is the reason number, so reason 2 sets the value 4. Reason numbers have to stay
// below 32 for the shift to hold.
uint32_t PossibleReasons(const Player* player)
{
    uint32_t mask = 0;
    for (uint32_t k = FIRST_REASON; k <= LAST_REASON; ++k)
        if (CanBe(k, player))
            mask |= 1u << k;
    return mask;
}

// An idle timer or one with a negative value counts as no progress; 1.5 against a reaction time of
// 6 gives 0.25. The reaction time must be above zero, so callers handle a zero time before they
// come here.
float TimerProgress(const BidirectTimer& t, float reactionTime)
{
    if (!t.IsActive())
        return 0.0f;
    const float e = t.GetValue();
    return e >= 0.0f ? std::min(e / reactionTime, 1.0f) : 0.0f;
}

// Places x between lo and hi and blends the reaction time from the minimum at lo to the maximum at
// hi. With bounds 10 and 30, x 20 and times 2 and 6 the time is 4, and a timer at 1 gives progress
// 0.25. It writes the reaction time, the progress and bActive; bDecamouflaged, bAggression and
// bCapped are left to the calling rule.
bool ComputeReaction(const Context& c, uint32_t reason, float x, float lo, float hi, Result& r, const BidirectTimer& t,
                     const float* minTime, const float* maxTime)
{
    VESK_ASSERT_TEXT(hi > lo, "fMax > fMin");
    float a = 0.0f;
    if (x > lo)
    {
        // An infinite outer bound leaves every finite value at the inner end; bounds that meet
        // (or are not numbers) count a value past the inner one as at the outer end.
        const float span = hi - lo;
        a = span > 0.0f && std::isfinite(span) ? std::min((x - lo) / span, 1.0f) : (std::isinf(hi) ? 0.0f : 1.0f);
        if (!(a >= 0.0f))
            a = 0.0f;
    }
    const DecamouflageMethod& m = Method(reason);
    const float tMin = minTime != nullptr ? *minTime : m.MinReactionTime;
    const float tMax = maxTime != nullptr ? *maxTime : m.MaxReactionTime;
    float reaction = tMax * a + tMin * (1.0f - a);
    VESK_ASSERT_TEXT(reaction >= 0.0f, "fReaction >= 0.0f");
    // The negated test also catches a value that is not a number, such as 0 times an infinite
    // maximum time gives; a plain test for below zero would let it through.
    if (!(reaction >= 0.0f))
        reaction = 0.0f;
    r.fReactionTime = reaction;
    // A zero reaction time cannot be divided by, so a running timer counts as full at once and an
    // idle one as empty.
    const float p = reaction == 0.0f ? (t.IsActive() ? 1.0f : 0.0f) : TimerProgress(t, reaction);

    if (c.info == nullptr)
    {
        r.bActive = false;
        r.fProgress = 1.0f;
        return false;
    }
    if (!c.info->HasFlag(EnemyInformation::F_SEE))
    {
        r.bActive = false;
        float v = 0.0f;
        // While he is not seen, the progress leans on the threat: the vision channel, or the sound
        // channel when vision is not above zero. No threat at all gives 0. At or inside the inner
        // bound the threat value itself is shown, further out the timer's progress.
        if (const Threat* threat = c.actor->GetThreat(c.player->GetIndex()))
        {
            v = threat->GetChannel(Threat::THREAT_VISION).value;
            if (!(v > 0.0f))
                v = threat->GetChannel(Threat::THREAT_SOUND).value;
        }
        r.fProgress = !(v > 0.0f) ? 0.0f : (a == 0.0f ? v : p);
        return false;
    }
    const bool seeNow = c.info->HasFlag(EnemyInformation::F_SEE_NOW);
    r.bActive = seeNow;
    r.fProgress = p;
    // A full timer is not enough: a player who was seen but is out of sight at this moment keeps
    // his progress and gets no verdict.
    return p >= 1.0f && seeNow;
}

namespace
{

// Recognition at once, without the timer. fReactionTime is not written and keeps what the caller
// had.
void Recognise(Result& r, bool aggression)
{
    r.bDecamouflaged = true;
    r.bAggression = aggression;
    r.bActive = true;
    r.fProgress = 1.0f;
    r.bCapped = false;
}

// F_SEE is enough here; the player need not be in sight at this very moment.
bool SeesArmed(const Context& c)
{
    return c.info != nullptr && c.info->HasFlag(EnemyInformation::F_SEE) && HasFlag(c.player, PLAYER_ARMED);
}

void Generic(uint32_t k, const Context& c, Result& r, const BidirectTimer& t)
{
    const DecamouflageMethod& m = Method(k);
    // Up to CriticRadius the minimum time applies and from PotentialRadius on the maximum. The
    // outer radius is no cut-off: a player beyond it is still recognised, only slowly.
    const bool recognised = ComputeReaction(c, k, c.distance, m.CriticRadius, m.PotentialRadius, r, t);
    r.bDecamouflaged = recognised;
    // Without recognition bAggression keeps the value the result came in with.
    if (recognised)
        r.bAggression = m.Aggression;
    r.bCapped = false;
    if (c.info == nullptr || !c.info->HasFlag(EnemyInformation::F_SEE) || !c.info->HasFlag(EnemyInformation::F_SEE_NOW))
        r.bDecamouflaged = false;
}

void CustomAction(const Context& c, Result& r, const BidirectTimer& t)
{
    const EnemyInformation* current = c.actor->GetCurrentEnemyInfo();
    if (current == nullptr || !current->HasFlag(EnemyInformation::F_SEE_NOW))
        return;
    uint32_t number = 0;
    const DC_Info* actions = c.player->GetActions(10, &number);
    VESK_ASSERT_TEXT(number != 0, "number != 0");
    if (actions == nullptr || number == 0)
        return;
    float lo = 0.0f;
    float hi = 0.0f;
    bool aggressive = false;
    // Several actions merge into one pair of radii, each the largest of its kind: actions with 5
    // to 20 and 10 to 15 give 10 to 20. One aggressive action makes the whole result aggressive.
    for (uint32_t i = 0; i < number && i < 10; ++i)
    {
        lo = std::max(lo, actions[i].fMinRadius);
        hi = std::max(hi, actions[i].fMaxRadius);
        aggressive = aggressive || (actions[i].dwFlags & DC_Info::F_AGGRESSIVE) != 0;
    }
    r.bAggression = aggressive;
    // ComputeReaction asserts that the upper bound is above the lower one, so bounds that meet or
    // cross are spread by a thousandth.
    if (!(hi > lo))
        hi = lo + 1e-3f;
    r.bDecamouflaged = ComputeReaction(c, REASON_CUSTOM_ACTION, c.distance, lo, hi, r, t);
}

const ZoneManager::ReactionType* ZoneReactionOf(const Context& c)
{
    if (c.zones == nullptr || c.info == nullptr)
        return nullptr;
    return c.zones->GetReactionType(int32_t(c.info->GetZoneReaction()));
}

// A null reaction has no flags, so the first flag test of a zone rule also ends it when
// ZoneReactionOf found nothing.
bool ReactionHas(const ZoneManager::ReactionType* reaction, uint32_t flag)
{
    return reaction != nullptr && (reaction->flags & flag) != 0;
}

// The state flags of the actor toward the player for the zone look-ups.
uint32_t PlayerStateFlags(const Context& c)
{
    return c.actor->GetPlayerStateFlags(c.player);
}

// The zone that decides the reaction for the player toward this actor, or -1.
int32_t DecidingZone(const Context& c)
{
    const IZoneVisitor* visitor = c.player->GetZoneVisitor();
    VESK_ASSERT_TEXT(visitor != nullptr, "player->GetZoneVisitor() != NULL");
    if (c.zones == nullptr || visitor == nullptr)
        return -1;
    return c.zones->FindZoneReaction(*visitor, c.actor->GetForm(), c.player->GetZoneFormId(), PlayerStateFlags(c));
}

// The zone time factor; false when the reason produces nothing.
bool ZoneTimeFactor(const Context& c, bool strictBelow, float* factor)
{
    *factor = 1.0f;
    const int32_t actorForm = c.actor->GetForm();
    const int32_t playerForm = c.player->GetZoneFormId();
    // Without zones or without a form on either side there is nothing to scale by: the reason goes
    // on with factor 1.
    if (actorForm == -1 || playerForm == -1 || c.zones == nullptr)
        return true;
    const ZoneManager::Zone* zone = c.zones->GetZone(DecidingZone(c));
    if (zone == nullptr)
        return true;
    // A zone coefficient of practically zero switches the reason off for this zone, whatever the
    // form coefficients say.
    if (zone->decamouflageTimeCoeff < 1e-6f)
        return false;
    const ZoneManager::Form* form = c.zones->GetForm(actorForm);
    const float formCoeff = form != nullptr ? form->decamouflageTimeCoeff : 1.0f;
    // A product above 1 speeds the reaction up and one below 1 does not slow it down: 2 times 2
    // gives the factor 0.25, while 0.5 still gives 1.
    const float coeff = formCoeff * c.zones->GetDecamouflageTimeCoeff(*c.player->GetZoneVisitor(), &actorForm, &playerForm);
    // The two callers differ only at exactly 1e-6, which ZoneDecamouflage accepts and ZoneStopMove
    // turns down.
    if (strictBelow ? coeff < 1e-6f : coeff <= 1e-6f)
        return false;
    *factor = coeff > 1.0f ? 1.0f / coeff : 1.0f;
    return true;
}

// The checks run from the strongest evidence to the weakest, and the first that fits returns: a
// picked lock, a drawn weapon, a stance the zone reacts to, and last the memory of a player who
// went missing.
void ZoneStopMove(const Context& c, Result& r, const BidirectTimer& t)
{
    const ZoneManager::ReactionType* reaction = ZoneReactionOf(c);
    if (c.info == nullptr || !ReactionHas(reaction, ZONE_DECAMOUFLAGING_DYNAMIC))
        return;
    float f = 1.0f;
    if (!ZoneTimeFactor(c, false, &f))
        return;
    const DecamouflageMethod& m = Method(REASON_ZONE_STOP_MOVE);
    // Both the method and the zone's reaction must allow aggression; the armed case below ignores
    // this and is aggressive regardless.
    const bool aggression = m.Aggression && ReactionHas(reaction, ZONE_AGGRESSION);
    const uint8_t stance = c.player->GetStance();
    // Stances 0 and 3 are judged by the reaction's on-stand flag, all others by its on-move flag.
    const bool stanceOk = (stance == 0 || stance == 3) ? ReactionHas(reaction, ZONE_DECAMOUFLAGE_ON_STAND)
                                                       : ReactionHas(reaction, ZONE_DECAMOUFLAGE_ON_MOVE);
    const bool sees = c.info->HasFlag(EnemyInformation::F_SEE);
    if (HasFlag(c.player, PLAYER_LOCK_PICKED) && sees)
    {
        const utility::Timer& known = c.info->GetKnowFormTimer();
        // An actor that came to know the player's form within the last 4 seconds does not
        // recognise him for the lock alone; the later checks still run.
        const bool knownLately = c.info->HasFlag(EnemyInformation::F_KNOW_FORM) && known.IsActive() && known.GetTime() <= 4.0f;
        if (!knownLately)
        {
            Recognise(r, aggression);
            return;
        }
    }
    if (sees && HasFlag(c.player, PLAYER_ARMED))
    {
        Recognise(r, true);
        return;
    }
    if (sees && stanceOk)
    {
        // The measure is the zone factor instead of a distance. With times 2 and 6, a factor of 1
        // gives 5.96 and a factor of 0.25 gives 2.99, so a strong zone coefficient pulls the time
        // toward the minimum.
        r.bDecamouflaged = ComputeReaction(c, REASON_ZONE_STOP_MOVE, 0.99f * f, 0.0f, 1.0f, r, t);
        // Set after the call on purpose of order: ComputeReaction makes the result inactive while
        // he is out of sight at this moment, and this overrides it.
        r.bActive = true;
        r.bAggression = aggression;
        r.bCapped = false;
        return;
    }
    if (c.info->HasFlag(EnemyInformation::F_MISSED | EnemyInformation::F_KNOW_POSITION) &&
        c.info->HasFlag(EnemyInformation::F_WAS_AT_GUARD_ZONE))
    {
        const utility::Timer& missed = c.info->GetMissedTimer();
        // The limit sinks from 1 to 0 over 40 seconds of being missed; after 10 seconds it is
        // 0.75. An idle missed timer leaves it at 1.
        const float g = missed.IsActive() ? 1.0f - std::min(missed.GetTime() / 40.0f, 1.0f) : 1.0f;
        const float reaction = (1.0f - f) * m.MinReactionTime + f * m.MaxReactionTime;
        r.fReactionTime = reaction;
        // TimerProgress would divide by this time, so a zero or negative one ends here with no
        // progress.
        if (reaction <= 0.0f)
        {
            r.fProgress = 0.0f;
            r.bActive = false;
            return;
        }
        const float p = TimerProgress(t, reaction);
        r.bDecamouflaged = false;
        // The result stays active while the progress is below the sinking limit, so after 40
        // seconds it is inactive whatever the timer says. The progress itself stops at 0.9, and
        // this branch never recognises him.
        r.bActive = p < std::min(g, 0.9f);
        r.fProgress = std::min(p, 0.9f);
        r.bAggression = aggression;
    }
}

void ZoneDecamouflage(const Context& c, Result& r, const BidirectTimer& t)
{
    const ZoneManager::ReactionType* reaction = ZoneReactionOf(c);
    if (c.info == nullptr || !ReactionHas(reaction, ZONE_DECAMOUFLAGING))
        return;
    // Comes before the zone factor, so an armed player is recognised even where a coefficient
    // switches the timed reaction off.
    if (SeesArmed(c))
    {
        Recognise(r, true);
        return;
    }
    float f = 1.0f;
    if (!ZoneTimeFactor(c, true, &f))
        return;
    const DecamouflageMethod& m = Method(REASON_ZONE_DECAMOUFLAGE);
    const float d = c.distance;
    // Distance fills only the upper half of the measure, so even at distance 0 the time is not the
    // minimum unless the zone factor lowers it. With PotentialRadius 40, distance 20 and factor
    // 0.5 the measure is 0.75 times 0.5, or 0.375.
    r.bDecamouflaged = ComputeReaction(c, REASON_ZONE_DECAMOUFLAGE, (d / m.PotentialRadius * 0.5f + 0.5f) * f, 0.0f,
                                       1.0f, r, t);
    r.bCapped = false;
    if (m.CriticRadius < d && d < m.PotentialRadius)
    {
        // Between the radii the progress shown has a ceiling that drops with distance, from 0.99
        // near the inner radius to about 0.25 at the outer. With radii 10 and 30 and distance 20
        // it is 0.61875. bCapped tells that the ceiling, not the timer, set the value.
        const float h = 1.0f - (d - m.CriticRadius) / (m.PotentialRadius - m.CriticRadius);
        const float limit = (0.75f * h + 0.25f) * 0.99f;
        if (r.fProgress > limit)
        {
            r.fProgress = limit;
            r.bCapped = true;
        }
    }
    if (d > m.PotentialRadius)
    {
        // Past the outer radius some progress may remain visible, but at most a quarter, and the
        // result is inactive.
        r.fProgress = std::min(r.fProgress, 0.25f);
        r.bActive = false;
    }
    r.bAggression = m.Aggression && ReactionHas(reaction, ZONE_AGGRESSION);
}

void ZoneAlert(const Context& c, Result& r, const BidirectTimer& t)
{
    const ZoneManager::ReactionType* reaction = ZoneReactionOf(c);
    if (c.info == nullptr || !ReactionHas(reaction, ZONE_ALERT))
        return;
    const DecamouflageMethod& m = Method(REASON_ZONE_ALERT);
    float lo = m.CriticRadius;
    float hi = m.PotentialRadius;
    float tMin = m.MinReactionTime;
    float tMax = m.MaxReactionTime;
    if (c.zones != nullptr)
        if (const ZoneManager::Zone* zone = c.zones->GetZone(DecidingZone(c));
            zone != nullptr && (zone->flags & ZoneManager::Zone::F_HAS_DC_INFO) != 0)
        {
            // A zone with its own values replaces both radii and both times together; only the
            // aggression setting still comes from the method.
            lo = zone->criticRadius;
            hi = zone->potentialRadius;
            tMin = zone->minReactionTime;
            tMax = zone->maxReactionTime;
        }
    r.bDecamouflaged = ComputeReaction(c, REASON_ZONE_ALERT, c.distance, lo, hi, r, t, &tMin, &tMax);
    r.bCapped = false;
    r.bAggression = m.Aggression && ReactionHas(reaction, ZONE_AGGRESSION);
}

// Whether the actor's "suspect_form" memory lets the suspect-form reason judge the player's
// form: an actor without a memory always does; otherwise the memory must hold the form (by id).
bool SuspectsForm(const Context& c)
{
    const BaseMemory* memory = c.actor->GetMemory();
    if (memory == nullptr)
        return true;
    if (!memory->HasRegister(MEMORY_SUSPECT_FORM))
        return false;
    const BaseMemory::ObjectArray& reg = memory->GetRegister(MEMORY_SUSPECT_FORM);
    for (uint32_t i = 0; i < reg.Size(); ++i)
        if (reg[i] != nullptr && reg[i]->GetData().m_Id == c.player->GetZoneFormId())
            return true;
    return false;
}

void SuspectForm(const Context& c, Result& r, const BidirectTimer& t)
{
    if (!SuspectsForm(c))
        return;
    // The form test has already passed here, so an armed player whose form is not in the actor's
    // memory gets nothing from this reason.
    if (SeesArmed(c))
    {
        Recognise(r, true);
        return;
    }
    Generic(REASON_SUSPECT_FORM, c, r, t);
}

// Bodies are matched by object identity, so a record of another body at the same place does not
// count.
bool InMemory(const BaseMemory::ObjectArray& reg, const Object* body)
{
    for (uint32_t i = 0; i < reg.Size(); ++i)
    {
        VESK_ASSERT_TEXT(reg[i] != nullptr, "o != NULL");
        if (reg[i] != nullptr && reg[i]->GetEntity() == body)
            return true;
    }
    return false;
}

// Weighs the remembered bodies near the player against the actor's comrades near him, and turns
// the balance into a reaction time. An actor that remembers no body stops at once.
void Body(const Context& c, Result& r, const BidirectTimer& t)
{
    const BaseMemory* memory = c.actor->GetMemory();
    if (memory == nullptr || !memory->HasRegister(MEMORY_BODY) || memory->GetRegister(MEMORY_BODY).Empty())
        return;
    Object* bodies[16];
    const uint32_t count = c.player->GetNearBodies(bodies, 16);
    if (count == 0 || c.info == nullptr || !c.info->HasFlag(EnemyInformation::F_SEE))
        return;
    const DecamouflageMethod& m = Method(REASON_BODY);
    const float d = c.distance;
    if (d > m.PotentialRadius)
        return;
    const float span = m.PotentialRadius - m.CriticRadius;
    // 1 inside the inner radius, falling evenly to 0 at the outer one: radii 10 and 30 with
    // distance 25 give 0.25. A span that is zero or not finite counts as close, which avoids the
    // division.
    const float closeness =
        d < m.CriticRadius ? 1.0f : (span > 0.0f && std::isfinite(span) ? 1.0f - (d - m.CriticRadius) / span : 1.0f);
    const BaseMemory::ObjectArray& known = memory->GetRegister(MEMORY_BODY);
    const Manager* manager = c.player->GetManager();
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Object* b = bodies[i];
        const DeadBodyInfo* record = b != nullptr ? b->GetDeadBodyObject() : nullptr;
        // A body counts only while its record's timer runs, for at most 180 seconds, and only if
        // this actor remembers it himself. Skipped bodies are still part of the count that
        // BodyWeight receives.
        if (record == nullptr || !record->timer.IsActive() || record->timer.GetTime() > 180.0f || !InMemory(known, b))
            continue;
        const bool noticed = manager != nullptr && manager->IsBodyNoticed(b, c.actor);
        sum += BodyWeight(Distance(b->GetPositionRef(), c.player->GetPositionRef()), record->timer.GetTime(), count,
                          noticed, b->GetRoom() == c.player->GetRoom());
    }
    if (const TacticalData* group = c.actor->GetTacticalData())
        for (int32_t i = 0; i < group->NumNeighbours(); ++i)
        {
            const Actor* member = group->GetNeighbour(i);
            if (member == nullptr)
                continue;
            // Group members close to the player make him less suspect. One in his room at 15 units
            // takes 0.75 off the sum, one in another room half of that, and from 60 units on
            // nothing.
            const float near = 1.0f - std::min(Distance(member->GetPositionRef(), c.player->GetPositionRef()) / 60.0f, 1.0f);
            sum -= near * (member->GetRoom() == c.player->GetRoom() ? 1.0f : 0.5f);
        }
    // Also stops a sum that the neighbours pushed below zero; the result stays untouched.
    if (sum < 0.1f)
        return;
    // More weight means a smaller measure and so a quicker reaction: a sum of 0.8 at closeness 0.5
    // gives 0.6. A product of 1 or more is clamped to 0, the minimum time.
    const float x = std::clamp(1.0f - sum * closeness, 0.0f, 1.0f);
    r.bDecamouflaged = ComputeReaction(c, REASON_BODY, x, 0.0f, 1.0f, r, t);
    r.bAggression = true;
    // Overrides ComputeReaction, which leaves the result inactive when he is not in sight at this
    // moment.
    r.bActive = true;
    r.bCapped = false;
}

} // namespace

// The weight drops slowly at first and then faster with distance (from 20 to 50 units) and with
// age (from 10 to the end of the window). For distance 35, age 20 and two bodies, both parts are
// 0.75, so a noticed body in the same room weighs 0.5625.
float BodyWeight(float distance, float age, uint32_t bodyCount, bool noticed, bool sameRoom)
{
    const float s = std::clamp((distance - 20.0f) / 30.0f, 0.0f, 1.0f);
    // More bodies stay suspicious longer: one gives a window of 25, three give 35. It is never
    // below 20, so the division below cannot meet zero.
    const float window = 5.0f * float(bodyCount) + 20.0f;
    const float u = std::clamp((age - 10.0f) / (window - 10.0f), 0.0f, 1.0f);
    return (noticed ? 1.0f : 0.75f) * (sameRoom ? 1.0f : 0.5f) * (1.0f - s * s) * (1.0f - u * u);
}

// The rules here only read the timer, so starting, running and stopping it is the caller's work,
// with the result's fields as input.
void EvaluateReason(uint32_t k, const Context& c, Result& r, BidirectTimer& t)
{
    VESK_ASSERT_TEXT(CanBe(k, c.player), "CanBe(player)");
    switch (k)
    {
    case REASON_CUSTOM_ACTION:
        CustomAction(c, r, t);
        break;
    case REASON_ZONE_STOP_MOVE:
        ZoneStopMove(c, r, t);
        break;
    case REASON_ZONE_DECAMOUFLAGE:
        ZoneDecamouflage(c, r, t);
        break;
    case REASON_ZONE_ALERT:
        ZoneAlert(c, r, t);
        break;
    case REASON_SUSPECT_FORM:
        SuspectForm(c, r, t);
        break;
    case REASON_BODY:
        Body(c, r, t);
        break;
    case REASON_NOT_AGGRESSION_CAMOUFLAGE:
        break;
    // Reasons without a rule of their own share the distance rule. The range test keeps other
    // numbers away from it, where Method would judge a number beyond the table by entry 0.
    default:
        if (k >= FIRST_REASON && k <= LAST_REASON)
            Generic(k, c, r, t);
        break;
    }
}

} // namespace Vesk::kavrel::ai::decamouflage
