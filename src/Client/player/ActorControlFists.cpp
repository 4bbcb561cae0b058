// The fist fight: without a weapon in the hands the fire action throws a punch; further presses
// chain up to three different punches, each lunging towards the opponent and striking on a fixed
// frame; a weak enough opponent may be taken down instead. After the last punch the character
// keeps a fighting idle for two seconds.
//
// The punch table keeps its stored values; which punches a character can throw, and their times,
// are worked out from the character's own animator at each punch, so characters of other models
// never share ids.
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/CameraObject.h"
#include "Client/app/Level.h"
#include "Client/player/MeleeGeometry.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Core/Rand.h"

#include <algorithm>
#include <cmath>

namespace Vesk::kavrel
{

namespace
{

// Counted down in m_BoxingTime by UpdateBoxing; a move command ends the fighting idle sooner.
constexpr float kIdleSeconds = 2.0f;
// Seconds between two presses. Punch goes on with the next punch up to this gap and starts again
// at the first one beyond it.
constexpr float kChainWindow = 1.0f;
// The level's statistics: blows by hand of its own player character, and of the others. They are
// the fifth of the six counter pairs from 9 (counted from 0): the first three count kills by
// weapon kind, the fourth (15, 16) takedowns, the sixth (19, 20) kills by thrown weapons.
constexpr int32_t kStatBlowsByHand = 17;
constexpr int32_t kStatBlowsByHandOthers = 18;
// The opponent's re-search timer, for every character alike.
float s_BoxingSearchTime = 0.0f;

// One punch as this character throws it.
struct PunchRun
{
    // Kept because gaps close up when an animation is missing: the position in the resolved list
    // need not be the position in the table.
    int32_t table = 0; // the entry of s_PunchInfo
    int32_t animId = -1;
    // Seconds of the whole animation. m_BoxingTime starts here and runs down, so the two times
    // below are compared as time left, not time elapsed.
    float length = 0.0f;
    float chainTime = 0.0f; // seconds left of the animation below which the next punch starts
    float hitTime = 0.0f;   // seconds left at the strike
    float lungeSeconds = 0.0f;
};

// The usable punches: an entry the character lacks is replaced by the last one, and the count drops.
int32_t ResolvePunches(BaseActor* actor, PunchRun out[3])
{
    // Without an actor or an animator each lookup gives -1, the list shrinks to nothing and the
    // result is 0. Callers must test for that before they take an index modulo the count.
    const VmfAnimator* animator = actor != nullptr ? actor->GetAnimContext().m_AnimatorContext.GetAnimator() : nullptr;
    int32_t table[3] = {0, 1, 2};
    int32_t count = 3;
    int32_t n = 0;
    for (int32_t i = 0; i < count;)
    {
        const ActorControl::PunchInfo& info = ActorControl::s_PunchInfo[table[i]];
        const int32_t id = animator != nullptr ? animator->FindAnimation(info.AnimName) : -1;
        if (id < 0)
        {
            // The index stays where it is, so the entry moved in is looked up next. With the first
            // animation missing, {0, 1, 2} becomes {2, 1} and the character throws punch 2, then
            // punch 1.
            table[i] = table[count - 1];
            --count;
            continue;
        }
        const VmfAnimator::Animation& a = animator->GetAnimation(id);
        // A rate of zero or less would break the divisions below, so 25 frames a second stands in.
        const float fps = a.m_FPS > 0.0f ? a.m_FPS : 25.0f;
        PunchRun& p = out[n++];
        p.table = table[i];
        p.animId = id;
        p.length = (a.m_EndFrame - a.m_StartFrame) / fps;
        // ChainTime is in seconds, while HitTime and LungeFrames are in frames and need the
        // division. For 30 frames at 25 a second the length is 1.2; a HitTime of 10 gives 1.2 -
        // 0.4 = 0.8 left at the strike, and a ChainTime of 0.5 gives 0.7 left.
        p.chainTime = p.length - info.ChainTime;
        p.hitTime = p.length - info.HitTime / fps;
        p.lungeSeconds = info.LungeFrames / fps;
        ++i;
    }
    // Shared by all controls: it holds the count of whichever character was resolved last, so code
    // here uses the returned value instead.
    ActorControl::s_NumPunches = n;
    return n;
}

// What a blow by hand leaves: the target template's hit effect at its head and one more blow in the
// level's statistics, counted apart for the level's own player character and for the others.
void LandBlow(const ActorControl& c, BaseActor& target, const Vector3& head)
{
    target.StartHitEffect(head);
    if (c.m_Level != nullptr)
    {
        const bool levelPlayer = c.m_Level->GetPlayer() == c.m_ControlActor;
        ++c.m_Level->m_Statistics.values[levelPlayer ? kStatBlowsByHand : kStatBlowsByHandOthers];
    }
}

void PlaySwing(const ActorControl::PunchInfo& info, const Vector3& at)
{
    if (g_sgSoundMgr == nullptr)
        return;
    // Two lookups that differ in the last argument: the second runs only when the first finds
    // nothing, and a sound missing from both leaves the punch silent.
    SoundEffectId id = g_sgSoundMgr->FindEffect(info.SoundName, uint32_t(-1), 2);
    if (id == VESK_INVALID)
        id = g_sgSoundMgr->FindEffect(info.SoundName, uint32_t(-1), uint32_t(-1));
    if (id != VESK_INVALID)
        g_sgSoundMgr->PlayEffect(id, &at);
}

// The lunge: forward by the punch's distance, kept 7 units from the opponent.
void Lunge(BaseCombatActor* self, BaseActor* opponent, const ActorControl::PunchInfo& info, float seconds,
           float threshold)
{
    // The opening punch passes 0.001 and a chained one 0.01; a punch whose distance is not above
    // that stays on the spot.
    if (info.LungeDistance <= threshold)
        return;
    const Vector3 at = self->GetModelNode().m_Position;
    Vector3 target = at + melee::Forward(self->m_Angle) * info.LungeDistance;
    if (opponent != nullptr)
    {
        // Torso and model position can lie apart, as when the opponent leans, so both are kept
        // clear. The second pass works on the target the first one moved, so the model position
        // has the last word.
        for (const Vector3& keep : {melee::TorsoPoint(*opponent), opponent->GetModelNode().m_Position})
        {
            Vector3 d(target.x - keep.x, 0.0f, target.z - keep.z);
            const float len = d.GetLength();
            if (len < 7.0f)
            {
                // With the target almost on the kept point there is no direction to normalise;
                // backing off against the facing avoids a division by zero.
                const Vector3 away = len > 1e-4f ? d * (1.0f / len) : melee::Forward(self->m_Angle) * -1.0f;
                target = Vector3(keep.x + away.x * 7.0f, target.y, keep.z + away.z * 7.0f);
            }
        }
    }
    // The blend takes a rate, not a duration: 0.2 seconds become 5. A lunge without frames uses
    // 100 and so is over in about a hundredth of a second.
    self->BlendTransform(target, 0.0f, seconds > 0.0f ? 1.0f / seconds : 100.0f, false, false);
}

} // namespace

// A knockout outside the health sum of Strike: effects, sounds and statistics are the same, but
// the target's health is neither read nor written here, and the result is left to Damage.
void melee::KnockOutByPunch(ActorControl& c, BaseActor* target)
{
    BaseCombatActor* self = c.m_ControlActor;
    if (self == nullptr || target == nullptr)
        return;
    c.Vibrate(0.2f, 0.25f, 0.2f);
    Vector3 head;
    // A model without a head bone gets a point 18 units above its origin, so that the sounds and
    // the hit effect still have a place.
    if (!target->GetHeadBonePosition(head))
        head = target->GetModelNode().m_Position + Vector3(0.0f, 18.0f, 0.0f);
    const Vector3 at = self->GetModelNode().m_Position;
    if (ai::ILevelAI* ai = c.m_Level != nullptr ? c.m_Level->GetAI() : nullptr)
        ai->AddSoundEvent(at + Vector3(0.0f, 15.0f, 0.0f), 50.0f, 3);
    target->PlayTemplateSound(BaseActorTemplate::ASND_HIT_HAND, head);
    target->PlayTemplateSound(BaseActorTemplate::ASND_DAMAGE, head);
    LandBlow(c, *target, head);
    // The blow comes from the side: the direction to the torso, 4 units down, turned by -20 degrees.
    const Vector3 torso = TorsoPoint(*target);
    Vector3 d(torso.x - at.x, 4.0f, torso.z - at.z);
    // Adds -20 degrees to the heading and leaves the height alone. A torso 10 units straight along
    // z, (0, 10) in x and z, turns into about (-3.4, 9.4).
    const float c20 = std::cos(-20.0f * motion::kRadians), s20 = std::sin(-20.0f * motion::kRadians);
    d = Vector3(d.x * c20 + d.z * s20, d.y, -d.x * s20 + d.z * c20);
    const float len = d.GetLength();
    if (len > 1e-6f)
        d = d * (1.0f / len);
    target->Damage(ActorCode('H', 'E', 'A', 'D'), 1, 1.0f, 3600.0002f, &d, &torso, 53);
}

// Undoes the swap of the two bits that Punch makes when a punch starts. The end of the fighting
// idle and a takedown that really began both call it; a new way out of the fight has to do so too,
// or the fight's bits stay set on the controller.
void ActorControl::RestoreMoveControllerFlags()
{
    if (m_ControlActor == nullptr)
        return;
    m_ControlActor->m_MoveController.m_Flags |= 0x200u;
    m_ControlActor->m_MoveController.m_Flags &= ~0x10000u;
}

// Changes only the visibility of the weapon's node. The weapon stays m_CurrentWeapon, and with
// empty hands nothing happens.
void ActorControl::ShowHeldWeapon(bool show)
{
    BaseCombatWeapon* weapon = m_ControlActor != nullptr ? m_ControlActor->m_CurrentWeapon : nullptr;
    if (weapon == nullptr || weapon->m_Node == nullptr)
        return;
    if (show)
        weapon->m_Node->m_INodeFlags &= ~INode::HIDDEN;
    else
        weapon->m_Node->m_INodeFlags |= INode::HIDDEN;
}

// Puts a weapon in the hands away for the fight.
static void PutWeaponAway(ActorControl& c)
{
    // Callers have checked the control's actor. UpdateBoxing calls this again on each update for
    // as long as a weapon is still current, so it has to bear repetition.
    BaseCombatActor* self = c.m_ControlActor;
    BaseCombatWeapon* weapon = self->m_CurrentWeapon;
    if (weapon == nullptr)
        return;
    const int32_t kind = weapon->GetWeaponClassID();
    const bool long_ = kind == BaseCombatWeaponTemplate::CLASS_RIFLE || kind == BaseCombatWeaponTemplate::CLASS_MACHINEGUN ||
                       kind == BaseCombatWeaponTemplate::CLASS_SNIPERRIFLE;
    // The three long classes keep their node visible here and go only through HideWeapon; other
    // weapons vanish at once.
    if (!long_)
        c.ShowHeldWeapon(false);
    self->ReleaseTrigger();
    self->HideWeapon();
}

// Returns the first candidate that passes the tests, not the nearest or the best, so the order in
// which CollectActors delivers them decides between two opponents. With strike set it asks who can
// be hit now, otherwise who is worth turning and lunging to.
BaseActor* ActorControl::SearchMeleeTarget(bool strike)
{
    BaseCombatActor* self = m_ControlActor;
    if (self == nullptr)
        return nullptr;
    // 1. The held move keys turn the search.
    const float yaw = self->m_Angle;
    float facing = yaw;
    // A strike goes where the body faces, whatever keys are held. Otherwise the search follows the
    // move direction once that is more than 0.087 radians, 5 degrees, off the facing.
    if (!strike && m_NextMoveCommand != MOVE_NONE)
    {
        const float wanted = m_CameraYaw + m_MoveAngle;
        if (std::fabs(motion::WrapAngle(wanted - yaw)) > 0.08726646f)
            facing = wanted;
    }
    // 2.
    BaseActor* found[melee::kMaxCandidates] = {};
    const int32_t n = melee::CollectActors(m_Level, *self, found, melee::kMaxCandidates);
    const Vector3 at = self->GetModelNode().m_Position;
    const Vector3 chest = at + Vector3(0.0f, 11.0f, 0.0f);
    const Vector3 forward = melee::Forward(facing);
    for (int32_t i = 0; i < n; ++i)
    {
        BaseActor* other = found[i];
        // 3.
        if (other->HasFlag(BaseActor::F_INUSE) || other->HasFlag(BaseActor::F_PLAYER) || other->m_Ragdoll != nullptr)
            continue;
        const BaseActorTemplate* t = other->GetActorTemplate();
        if (t != nullptr && (t->m_Flags & BaseActorTemplate::AF_NO_PLAYER_KILL) != 0)
            continue;
        if (const auto* combat = dynamic_cast<const BaseCombatActor*>(other);
            combat != nullptr && (combat->m_CombatFlags & COMBAT_NO_SILENT_KILL) != 0)
            continue;
        // Its height must lie between 12 units below and 9 above the chest point. With the
        // character's origin at height 0 the chest is at 11, so torsos from -1 to 20 pass, which
        // leaves out people on another floor.
        const Vector3 torso = melee::TorsoPoint(*other);
        // 4.
        if (torso.y - chest.y > 9.0f || chest.y - torso.y > 12.0f)
            continue;
        // A dot product of zero or less means beside or behind the searched direction.
        if ((torso.x - at.x) * forward.x + (torso.z - at.z) * forward.z <= 0.0f)
            continue;
        // 5. Reach.
        Vector3 head;
        const bool hasHead = other->GetHeadBonePosition(head);
        const float d2 = melee::HorizontalSquared(torso, at);
        // Squared distances: a strike reaches 10 units, a search about 14.1. Torso or head may
        // satisfy it, so an opponent bending towards the character counts although his torso is
        // farther off.
        const bool reach = strike ? (d2 <= 100.0f || (hasHead && melee::HorizontalSquared(head, at) <= 100.0f))
                                  : (d2 < 200.0f || (hasHead && melee::HorizontalSquared(head, at) < 200.0f));
        if (!reach)
            continue;
        // 6.
        if (melee::AngleOff(facing, at, torso) > 60.0f * motion::kRadians)
            continue;
        // 7.
        if (!melee::SweepReaches(m_Level, at, torso))
            continue;
        // The sweep through the level came last, so it ran only for candidates that had passed the
        // other tests.
        return other;
    }
    return nullptr;
}

// Only answers the question; the control's current opponent is not changed.
bool ActorControl::FindMeleeTarget(bool strike)
{
    return SearchMeleeTarget(strike) != nullptr;
}

// One press of the fire action. During a running punch it only leaves a mark for UpdateBoxing;
// otherwise it clears the hands, picks the punch and sets up the state that UpdateBoxing then runs
// down.
void ActorControl::Punch()
{
    BaseCombatActor* self = m_ControlActor;
    if (self == nullptr)
        return;
    const float now = m_Level != nullptr ? m_Level->m_Time : 0.0f;
    // 1. A press during the punches queues the next.
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING && (m_Flags & F_BOXINGIDLE) == 0)
    {
        // A flag, not a counter: several presses within one punch ask for a single further punch.
        // The press time still moves on, which keeps the chain window open.
        m_Flags |= F_PUNCHQUEUED;
        s_LastPunchTime = now;
        return;
    }
    // 2.
    if ((m_Flags & F_WALLSNAP) != 0)
        LeaveCover(false);
    // Read after cover has been left, because ExitCover changes the command. An exit that plays
    // its animation leaves MOVE_CLIMB, which is not in the list below, so that press throws no
    // punch.
    const uint32_t move = MoveCommand(m_CurrentMoveCommand);
    // MOVE_BOXING gets this far only in the fighting idle, since a running punch has returned
    // above.
    const bool allowed = move == MOVE_NONE || move == MOVE_WALK || move == MOVE_BOXING ||
                         (move == MOVE_CUSTOMANIM && m_AnimationTask != nullptr);
    if (!allowed || self->HasFlag(BaseActor::F_BUSY) || (m_Flags & F_TAKEDOWNACTION) != 0 ||
        (m_Flags2 & F2_INPUTLOCKED) != 0)
        return;
    if ((self->m_CombatFlags & COMBAT_RAISING) != 0 && self->m_CurrentWeapon != nullptr &&
        self->m_CurrentWeapon->GetWeaponClassID() != BaseCombatWeaponTemplate::CLASS_CHLOROFORM)
        return;
    // A body or an item must leave the hands first; when the drop is refused, so is the punch.
    if (self->m_PickupBody != nullptr && !self->DropBody(true))
        return;
    if (self->m_PickupItem != nullptr && !self->DropPickupItemAnimated(nullptr, false, true))
        return;
    // 3.
    PunchRun punches[3];
    const int32_t count = ResolvePunches(self, punches);
    if (count == 0)
        return;
    // 4.
    if (m_AnimationTask != nullptr)
        FinishAnimationTask(true);
    // Taken before the time is overwritten. With three punches and the last one being index 2, a
    // press 0.6 seconds later gives (2 + 1) % 3 = 0, and from index 0 it gives 1; after 1.5
    // seconds it is 0 in either case.
    const float dt = now - s_LastPunchTime;
    s_LastPunchTime = now;
    m_Flags &= ~(F_PUNCHQUEUED | F_BOXINGIDLE);
    m_Flags2 &= ~F2_COVERSTEPOUT;
    CancelSpecialMove();
    // 5.
    if (dt > kChainWindow)
        m_BoxingCurrentPunch = 0;
    else
        m_BoxingCurrentPunch = uint8_t((m_BoxingCurrentPunch + 1) % count);
    if (m_BoxingCurrentPunch >= count)
        m_BoxingCurrentPunch = 0;
    const PunchRun& p = punches[m_BoxingCurrentPunch];
    // A failed start returns before the weapon, the move command and the controller bits are
    // touched, so the character is not left in MOVE_BOXING without an animation.
    if (!self->StartCustomAnimation(p.animId, 0.1f, -1, false, 1, 0.2f, false, 0))
        return;
    // 6.
    const PunchInfo& info = s_PunchInfo[p.table];
    const Vector3 at = self->GetModelNode().m_Position;
    PlaySwing(info, at + Vector3(0.0f, 18.0f, 0.0f));
    self->StopIdle();
    if (self->m_Move != MOVE_IDLE)
    {
        self->m_NextMove = MOVE_IDLE;
        self->SetFlag(BaseActor::F_RESPEED, true);
    }
    // 7.
    m_BoxingWeapon = self->m_CurrentWeapon;
    // m_BoxingWeapon must be noted before the weapon is put away: a control without a pad finds
    // the slot to select again through it.
    if (m_BoxingWeapon != nullptr)
    {
        self->m_CombatFlags &= ~COMBAT_RELOADING;
        PutWeaponAway(*this);
    }
    // 8.
    m_InPlaceTurn = 0.0f;
    // The time the character may be off the ground before UpdateBoxing ends the fight.
    m_FallDelay = 0.05f;
    m_CurrentItem = nullptr;
    m_CurrentMoveCommand = MOVE_BOXING;
    m_NextMoveCommand = MOVE_NONE;
    m_LastActorMove = MOVE_IDLE;
    m_BoxingTime = p.length;
    m_BoxingHitDone = false;
    // m_NextMoveCommand has just been cleared, so this search looks along the character's own
    // facing. It may find nobody; the punch then swings freely and UpdateBoxing goes on looking.
    m_BoxingActor = SearchMeleeTarget(false);
    s_BoxingSearchTime = 0.1f;
    ClearActions();
    if (m_Level != nullptr && m_Level->GetPlayer() == self)
        LogPrintf("Player: punch %d swings at <%s>", int32_t(m_BoxingCurrentPunch) + 1,
                  m_BoxingActor != nullptr ? m_BoxingActor->GetName() : "nobody");
    // 9.
    Lunge(self, m_BoxingActor, info, p.lungeSeconds, 0.001f);
    // 10.
    self->m_MoveController.m_Flags &= ~0x200u;
    self->m_MoveController.m_Flags |= 0x10000u;
}

// The strike of the current punch on the opponent.
static void Strike(ActorControl& c, BaseActor* opponent, int32_t punchIndex, float strikeAngle)
{
    BaseCombatActor* self = c.m_ControlActor;
    // Gives 43 to 67 points, or 21 to 33 after the halving for a character with
    // AF_NO_BOX_TAKEDOWN.
    int32_t damage = Rand() % 25 + 43;
    const BaseActorTemplate* mine = self->GetActorTemplate();
    const bool weakFists = mine != nullptr && (mine->m_Flags & BaseActorTemplate::AF_NO_BOX_TAKEDOWN) != 0;
    if (weakFists)
        damage /= 2;
    const int32_t before = opponent->m_Health;
    // May fall below zero. With 50 points and a damage of 60 the sum is -10: an unqueued first or
    // third punch leaves 49, a queued or second one 0. An exact 0 is not raised, and an opponent
    // with 1 point left goes down either way.
    int32_t health = before - damage;
    // A blow that would leave nothing lets the opponent keep one point less, unless the next punch
    // is already asked for or this is the second punch: those knock it out.
    if (health < 0 && (c.m_Flags & ActorControl::F_PUNCHQUEUED) == 0 && punchIndex != 1)
        health = std::max(before - 1, before >= 2 ? 1 : 0);
    // m_Health is written back as a uint8_t, so a negative value would wrap round to a high one.
    health = std::clamp(health, 0, 255);
    if (c.m_Level != nullptr && c.m_Level->GetPlayer() == self)
        LogPrintf("Player: punch %d strikes <%s>, health %d to %d", punchIndex + 1, opponent->GetName(), before,
                  health);
    // From the first to the third punch the first value rises 0.1, 0.2, 0.3 while the second falls
    // 0.3, 0.25, 0.2.
    c.Vibrate(0.1f * float(punchIndex) + 0.1f, 0.3f - 0.05f * float(punchIndex), 0.2f);
    Vector3 head;
    if (!opponent->GetHeadBonePosition(head))
        head = opponent->GetModelNode().m_Position + Vector3(0.0f, 18.0f, 0.0f);
    opponent->PlayTemplateSound(BaseActorTemplate::ASND_HIT_HAND, head);
    opponent->PlayTemplateSound(BaseActorTemplate::ASND_DAMAGE, head);
    LandBlow(c, *opponent, head);
    ai::ILevelAI* ai = c.m_Level != nullptr ? c.m_Level->GetAI() : nullptr;
    if (health < 1)
    {
        const Vector3 torso = melee::TorsoPoint(*opponent);
        const Vector3 from = self->GetModelNode().m_Position;
        // The heading runs from the attacker to the torso, turned by the punch's own angle, so a
        // hook throws the body sideways and not straight back.
        const float yaw = std::atan2(torso.x - from.x, torso.z - from.z) + strikeAngle;
        const Vector3 direction = melee::Forward(yaw);
        opponent->Damage(ActorCode('T', 'O', 'R', 'S'), 1, 1.0f, 3000.0f, &direction, &torso, 53);
        // Dropped at once, so that turning, lunging and the takedown check no longer aim at
        // someone already knocked out.
        c.m_BoxingActor = nullptr;
    }
    else
    {
        if (ai != nullptr)
        {
            ai::HitInfo hit;
            hit.pBaseActor = opponent;
            hit.word = uint32_t(punchIndex);
            ai->PostMessage(ai::MSG_PLAYER_HIT_ACTOR, self, &hit);
            ai->AddSoundEvent(self->GetModelNode().m_Position + Vector3(0.0f, 15.0f, 0.0f), 100.0f, 3);
        }
        // A survivor's health is set directly; Damage is called only for the knockout.
        opponent->m_Health = uint8_t(health);
    }
    c.m_BoxingHitDone = true;
}

// Runs one step of the fight: first the fall check, then either the fighting idle or the running
// punch with its search, turn, strike and chain. The strike comes before the chain because Strike
// reads F_PUNCHQUEUED and the chain clears it.
void ActorControl::UpdateBoxing(float dt)
{
    BaseCombatActor* self = m_ControlActor;
    if (self == nullptr || self->HasFlag(BaseActor::F_DISABLED))
        return;
    // 1. Losing the ground ends the fight.
    if (self->HasFlag(BaseActor::F_FALLING))
    {
        // Short losses of ground are forgiven. At 0.02 seconds an update the delay goes 0.03,
        // 0.01, -0.01, so the third falling update in a row ends the fight; touching the ground
        // refills it.
        m_FallDelay -= dt;
        if (m_FallDelay < 0.0f)
        {
            EndBoxing();
            return;
        }
    }
    else
        m_FallDelay = 0.05f;
    // 2.
    if (self->m_CurrentWeapon != nullptr)
        PutWeaponAway(*this);
    // 3. The fighting idle.
    if ((m_Flags & F_BOXINGIDLE) != 0)
    {
        // Time is tested before it is reduced below, so the idle ends on the update after it has
        // run out.
        if (m_NextMoveCommand != MOVE_NONE || m_BoxingTime < 0.0f)
        {
            // PutWeaponAway may have hidden the node; a weapon still current would otherwise stay
            // invisible after the fight.
            ShowHeldWeapon(true);
            if (GetPlayerPad() == nullptr && m_BoxingWeapon != nullptr)
                for (int32_t slot = 0; slot < WEAPON_MAX_SLOTS; ++slot)
                    if (self->m_WeaponSlots[slot] == m_BoxingWeapon)
                    {
                        SelectWeaponSlot(slot);
                        break;
                    }
            const VmfAnimator* animator = self->GetAnimContext().m_AnimatorContext.GetAnimator();
            // Played only when no move is asked for and no weapon is in the hands. Otherwise, or
            // when it is missing or cannot start, the fight's animation is blended out: over 0.1
            // with a weapon, 0.2 for a move, 0.3 in its place.
            const int32_t toStand = animator != nullptr ? animator->FindAnimation("Box_To_Stand") : -1;
            if (m_NextMoveCommand != MOVE_NONE || self->m_CurrentWeapon != nullptr)
                self->StopCustomAnimation(self->m_CurrentWeapon != nullptr ? 0.1f : 0.2f);
            else if (toStand < 0 || !self->StartCustomAnimation(toStand, 0.1f, -1, false, 1, 0.2f, false, 0))
                self->StopCustomAnimation(0.3f);
            m_Flags &= ~F_BOXINGIDLE;
            m_CurrentMoveCommand = MOVE_NONE;
            m_NextMoveCommand = MOVE_NONE;
            m_BoxingActor = nullptr;
            RestoreMoveControllerFlags();
        }
        m_BoxingTime -= dt;
        return;
    }
    // 4. A punch runs.
    PunchRun punches[3];
    const int32_t count = ResolvePunches(self, punches);
    if (count == 0)
    {
        EndBoxing();
        return;
    }
    // The list is resolved anew on each update, so an index from an earlier, longer list is
    // brought back into range before it is used.
    if (m_BoxingCurrentPunch >= count)
        m_BoxingCurrentPunch = 0;
    const PunchRun& p = punches[m_BoxingCurrentPunch];
    const Vector3 at = self->GetModelNode().m_Position;
    bool searched = false;
    s_BoxingSearchTime -= dt;
    // The timer searches only while there is no opponent; a move command searches on each update,
    // so the player can switch opponents in mid-punch. An empty result keeps the one he had.
    if ((s_BoxingSearchTime < 0.0f && m_BoxingActor == nullptr) || m_NextMoveCommand != MOVE_NONE)
    {
        s_BoxingSearchTime = 0.1f;
        if (BaseActor* found = SearchMeleeTarget(false))
            m_BoxingActor = found;
        searched = true;
    }
    if (m_BoxingActor != nullptr)
    {
        Vector3 mine;
        if (!self->GetTorsoBonePosition(mine))
            mine = at + Vector3(0.0f, 11.0f, 0.0f);
        // 144 is 12 squared, measured between the torsos with height included: an opponent who
        // gets farther away is let go.
        if ((melee::TorsoPoint(*m_BoxingActor) - mine).GetSquaredLength() > 144.0f)
            m_BoxingActor = nullptr;
    }
    // Turning towards the opponent.
    if (m_BoxingActor != nullptr)
    {
        const Vector3 torso = melee::TorsoPoint(*m_BoxingActor);
        const float angle = motion::WrapAngle(std::atan2(torso.x - at.x, torso.z - at.z) - self->m_Angle);
        const float a = std::fabs(angle);
        const float sixty = 60.0f * motion::kRadians;
        // Two turns a second up to 60 degrees, then rising with the square to four at 180. At 120
        // degrees k is 0.5, which gives 2.5 turns. Both formulas agree at 60 degrees, so the speed
        // does not jump.
        float rate = 4.0f * motion::kPi;
        if (a > sixty)
        {
            const float k = (a - sixty) / (120.0f * motion::kRadians);
            rate = (k * k * 2.0f + 2.0f) * motion::kTwoPi;
        }
        // Capped at the remaining angle, so a long update cannot swing past the opponent.
        const float step = std::min(a, rate * dt);
        self->m_Angle += angle < 0.0f ? -step : step;
        self->m_TargetAngle = self->m_Angle;
        // The new angle is written into the model's matrix at once; only rows 0 to 2 are replaced
        // and row 3 keeps its values.
        Matrix4 rotation;
        rotation.SetRotationY(self->m_Angle);
        for (int r = 0; r < 3; ++r)
            self->GetModelNode().m_LocalMatrix.SetRow(r, rotation.GetRow(r));
    }
    // The strike.
    const PunchInfo& info = s_PunchInfo[p.table];
    // m_BoxingTime runs down, so the strike falls on the first update below hitTime, and the flag
    // keeps later updates from striking again.
    if (!m_BoxingHitDone && m_BoxingTime < p.hitTime)
    {
        if (!searched)
        {
            // More than 10 units away is out of a strike's reach, so someone closer is looked for,
            // and with nobody there the blow hits air. After a search in this same update the
            // opponent is taken as he is.
            const bool far = m_BoxingActor == nullptr ||
                             melee::HorizontalSquared(melee::TorsoPoint(*m_BoxingActor), at) > 100.0f;
            if (far)
                m_BoxingActor = SearchMeleeTarget(true);
        }
        if (m_BoxingActor != nullptr)
            Strike(*this, m_BoxingActor, m_BoxingCurrentPunch, info.StrikeAngle);
        // Set on a miss as well: a punch gets one chance to hit.
        m_BoxingHitDone = true;
    }
    // The chain.
    if (m_BoxingTime < p.chainTime && (m_Flags & F_PUNCHQUEUED) != 0)
    {
        m_BoxingCurrentPunch = uint8_t((m_BoxingCurrentPunch + 1) % count);
        const PunchRun& next = punches[m_BoxingCurrentPunch];
        // -1 stands for no takedown, and the next punch follows. CheckTakedown is asked only for
        // an opponent below 72 points, and not when the attacker has AF_NO_BOX_TAKEDOWN.
        int32_t code = -1;
        const BaseActorTemplate* mine = self->GetActorTemplate();
        const bool weakFists = mine != nullptr && (mine->m_Flags & BaseActorTemplate::AF_NO_BOX_TAKEDOWN) != 0;
        if (m_BoxingActor != nullptr && m_BoxingActor->m_Health < 72 && !weakFists)
            code = CheckTakedown(m_BoxingActor, nullptr, true);
        m_Flags &= ~F_PUNCHQUEUED;
        m_BoxingHitDone = false;
        m_BoxingTime = next.length;
        if (code == -1)
        {
            Lunge(self, m_BoxingActor, s_PunchInfo[next.table], next.lungeSeconds, 0.01f);
            // When the animation does not start, the time of -1 leads straight into the fighting
            // idle below, since the queue flag is already cleared.
            if (self->StartCustomAnimation(next.animId, 0.1f, -1, false, 1, 0.2f, false, 0))
                PlaySwing(s_PunchInfo[next.table], at + Vector3(0.0f, 18.0f, 0.0f));
            else
                m_BoxingTime = -1.0f;
        }
        else
        {
            // The fighting idle is set up before the takedown is tried. If StartTakedown does not
            // set F_TAKEDOWNACTION, the fight simply rests in that idle, which later restores the
            // controller bits itself.
            m_Flags |= F_BOXINGIDLE;
            m_BoxingTime = dt + kIdleSeconds;
            m_FallDelay = 0.05f;
            self->SetFlag(BaseActor::F_BUSY, false);
            StartTakedown(m_BoxingActor, code, false);
            if ((m_Flags & F_TAKEDOWNACTION) != 0)
                RestoreMoveControllerFlags();
            return;
        }
    }
    m_BoxingTime -= dt;
    // The fighting idle after the last punch.
    if (m_BoxingTime < 0.0f && (m_Flags & F_PUNCHQUEUED) == 0)
    {
        m_Flags |= F_BOXINGIDLE;
        m_BoxingTime = kIdleSeconds;
        const VmfAnimator* animator = self->GetAnimContext().m_AnimatorContext.GetAnimator();
        const int32_t idle = animator != nullptr ? animator->FindAnimation("Box_Idle") : -1;
        // Filled once, by the first character to get here: -1 means not looked up yet, -2 looked
        // up and not found. The animation played below is always the character's own.
        if (s_PlayerBoxIdleAnimId == -1)
            s_PlayerBoxIdleAnimId = idle >= 0 ? idle : -2;
        // With a move command waiting no idle animation is started, because the next update ends
        // the fighting idle anyway.
        if (idle >= 0 && m_NextMoveCommand == MOVE_NONE)
            self->StartCustomAnimation(idle, 0.2f, -1, false, 1, 0.2f, false, 0);
    }
}

} // namespace Vesk::kavrel
