// Takedowns: the player's character and its victim play a pair of matching animations, the
// victim is brought onto the player's animation origin, and at the end it is killed or stunned. A
// victim may block: a button-mashing fight then decides whether the player wins (the block-win
// pair takes it down) or loses (it is released where it stood).
//
// The animation ids of a record are looked up in the animators of the two characters at hand each
// time: characters of other models number their animations differently, and a record that one
// character lacks stays usable by the others.
#include "Client/app/AI_IActor.h"
#include "Client/app/AIWeaponUser.h"
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/player/MeleeGeometry.h"
#include "Client/app/SoundManager.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "RenderSystem/ShaderParameters.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace Vesk::kavrel
{

namespace
{

using TakedownAnim = BaseActorTemplate::TakedownAnim;
using TakedownInfo = BaseActorTemplate::TakedownInfo;

constexpr uint32_t kFadeColour = 0x80FFFFFFu;
// Size of the arrays that gather a side's drawable records: once 16 have matched, StartTakedown
// stops collecting and later ones in the list cannot be drawn.
constexpr int32_t kMaxChoice = 16;
constexpr uint32_t kHudStringBlockFightPress = 20;  // the prompt to press
constexpr uint32_t kHudStringBlockFightMissed = 21; // shown with the misses
constexpr uint32_t kNeedleCode = 0x4E45444Cu;       // 'NEDL'
// Looked up in the victim's own animator when a chair takedown ends. A model that lacks it gets a
// null dying animation.
constexpr const char* kChairDyingAnim = "Crouch_Strangle_Chair_Frame_Bot";
// The level's takedown counters, the score screen's fourth pair: in other clothes, and in the
// player's own.
constexpr int32_t kStatTakedowns = 15;
constexpr int32_t kStatTakedownsOwnForm = 16;

const VmfAnimator* AnimatorOf(BaseActor* actor)
{
    return actor != nullptr ? actor->GetAnimContext().m_AnimatorContext.GetAnimator() : nullptr;
}

// Gives -1 for a null actor or one without an animator as well as for an unknown name, so callers
// need a single test for "not available".
int32_t FindIn(BaseActor* actor, const char* name)
{
    const VmfAnimator* animator = AnimatorOf(actor);
    return animator != nullptr ? animator->FindAnimation(name) : -1;
}

// Seconds from the frame range and rate: frames 0 to 45 at 30 FPS give 1.5. An invalid id, an
// actor without an animator or a rate of zero gives 0, so callers that divide by a length must
// handle 0 themselves.
float LengthOf(BaseActor* actor, int32_t id)
{
    const VmfAnimator* animator = AnimatorOf(actor);
    if (animator == nullptr || id < 0 || id >= animator->GetNumAnims())
        return 0.0f;
    const VmfAnimator::Animation& a = animator->GetAnimation(id);
    return a.m_FPS > 0.0f ? (a.m_EndFrame - a.m_StartFrame) / a.m_FPS : 0.0f;
}

// The record's ids in the player's and the victim's animators; false (with the warning) when
// either lacks its animation.
bool ResolvePair(BaseActor* player, BaseActor* victim, const TakedownAnim* a, int32_t& playerId, int32_t& botId)
{
    // The victim's half is found by naming convention: a record "X" plays "X" on the player and
    // "X_Bot" on the victim.
    char bot[sizeof(a->m_Name) + 8];
    std::snprintf(bot, sizeof(bot), "%s_Bot", a->m_Name);
    playerId = FindIn(player, a->m_Name);
    botId = FindIn(victim, bot);
    if (playerId >= 0 && botId >= 0)
        return true;
    LogWarning("WARNING: Failed to find takedown anim for player or bot <%s>..", a->m_Name);
    return false;
}

// The flag must equal the request, so the two groups exclude each other: a near-attract start sees
// flagged records alone, and an ordinary start sees the unflagged ones alone.
bool AttractMatches(const TakedownAnim* a, bool attractNear)
{
    return ((a->m_Flags & BaseActorTemplate::F_ATTRACTNEAR) != 0) == attractNear;
}

ai::ILevelAI* AIOf(const Level* level)
{
    return level != nullptr ? level->GetAI() : nullptr;
}

void PlayAt(const char* name, const Vector3& at, int32_t* handle)
{
    // Cleared before the early returns below, so a sound that did not start leaves -1.
    // PlayBlockResult relies on that when it tests the handle for >= 0 before stopping the effect.
    if (handle != nullptr)
        *handle = -1;
    if (g_sgSoundMgr == nullptr || name == nullptr)
        return;
    const SoundEffectId id = g_sgSoundMgr->FindEffect(name, uint32_t(-1), uint32_t(-1));
    if (id == VESK_INVALID)
        return;
    const SoundEffectHandle h = g_sgSoundMgr->PlayEffect(id, &at);
    if (handle != nullptr)
        *handle = h == VESK_INVALID ? -1 : int32_t(h);
}

void PlayEffectId(int32_t id, const Vector3& at)
{
    // A negative id in a record means that it has no sound for that sex.
    if (g_sgSoundMgr != nullptr && id >= 0)
        g_sgSoundMgr->PlayEffect(SoundEffectId(id), &at);
}

void SetWorldParam(const Level* level, int32_t n, float value)
{
    if (IWorld* world = level != nullptr ? level->GetWorld() : nullptr)
        world->SetParam(n, value);
}

// Whether the ray from the victim's head backwards along the player's facing (5 units) is free.
bool CameraRayFree(const Level* level, BaseActor* victim, float playerYaw)
{
    // Without a collision tracer the view counts as free, so the cameras are still used. A victim
    // without a head bone is measured from 18 units above its node.
    ITraceCollision* trace = melee::TraceOf(level);
    if (trace == nullptr)
        return true;
    Vector3 head;
    if (!victim->GetHeadBonePosition(head))
        head = victim->GetModelNode().m_Position + Vector3(0.0f, 18.0f, 0.0f);
    TraceResult result{};
    return !trace->TraceRay(head, melee::Forward(playerYaw) * -1.0f, 5.0f, 3, result, nullptr, nullptr);
}

} // namespace

const BaseActorTemplate::TakedownWeaponAnim* TakedownHoldWeaponAnim()
{
    // Static, because its address goes into a weapon animation slot and must still be valid in
    // later frames, long after the call that set it.
    static const BaseActorTemplate::TakedownWeaponAnim hold{1.0f, 1.001f, 0.1f, 1.0f, 1.001f, 0u};
    return &hold;
}

// ---- choosing and starting ---------------------------------------------------------------------

bool ActorControl::StartTakedown(BaseActor* victim, int32_t code)
{
    return StartTakedown(victim, code, false);
}

// Picks a record, starts both animations, seizes the victim and sets up the blend that brings the
// pair together. The code packs the request: the high 16 bits are the takedown type, bit 0 means
// from the front, bit 1 means in a chair. 0x00020001 is thus type 2, from the front, no chair. A
// false result can come after the streak or repeat counters have advanced, or after cover and
// sniper mode have been left.
bool ActorControl::StartTakedown(BaseActor* victimActor, int32_t code, bool attractNear)
{
    BaseCombatActor* self = m_ControlActor;
    auto* victim = dynamic_cast<BaseCombatActor*>(victimActor);
    if (self == nullptr || victim == nullptr || code < 0)
        return false;
    const uint32_t type = uint32_t(code) >> 16;
    // The type indexes m_TakedownAnims directly, so this bound must stay ahead of the lookup. A
    // control still flagged for a chair takedown refuses to start another.
    if (type >= BaseActorTemplate::ANIM_TAKEDOWN_NUM || (m_Flags2 & F2_TAKEDOWNCHAIR) != 0)
        return false;
    TakedownInfo& info = BaseActorTemplate::m_TakedownAnims[type];
    const bool front = (code & 1) != 0;
    const bool chair = (code & 2) != 0;

    // The choice: a block, the chair, or a weighted draw among the side's animations.
    const TakedownAnim* a = nullptr;
    bool block = false;
    // A block needs a willing victim that is not in a chair and a block record that fits both the
    // near-attract request and the side. If one of these fails, the streak counters below stay as
    // they are.
    if (victim->HasFlag(BaseActor::F_BLOCKTAKEDOWN) && !chair && info.m_Block != nullptr &&
        AttractMatches(info.m_Block, attractNear) &&
        ((info.m_Block->m_Flags & BaseActorTemplate::F_FRONTFACE) != 0) == front)
    {
        block = true;
        // Without the second flag the block is certain. With it the outcome is a coin toss bounded
        // by streaks: three refusals in a row force a block, and four blocks in a row force a
        // refusal. After four blocks the next toss is skipped, the refusal counter becomes 1 and
        // the block counter returns to 0.
        if (victim->HasFlag(BaseActor::F_BLOCKTAKEDOWN2))
        {
            if (s_NoBlocksInRow > 2)
                block = true;
            else if (s_BlocksInRow >= 4)
                block = false;
            else
                block = (Rand() & 1) == 0;
        }
        if (block)
        {
            // The sum is capped before the cast to eight bits. Unbounded, 255 + 1 would wrap to 0
            // and the streak would look new.
            s_BlocksInRow = uint8_t(std::min(255, s_BlocksInRow + 1));
            s_NoBlocksInRow = 0;
        }
        else
        {
            s_NoBlocksInRow = uint8_t(std::min(255, s_NoBlocksInRow + 1));
            s_BlocksInRow = 0;
        }
    }
    if (block)
    {
        // The block and both of its outcomes are resolved before the fight may begin. Once it
        // runs, PlayBlockResult needs one of the result pairs to end it, and by then it is too
        // late to pick another takedown.
        if (info.m_Block == nullptr || info.BlockWin == nullptr || info.BlockLoose == nullptr)
            return false;
        int32_t p = -1, b = -1;
        for (const TakedownAnim* r : {info.m_Block, info.BlockWin, info.BlockLoose})
            if (!ResolvePair(self, victim, r, p, b))
                return false;
        a = info.m_Block;
        // The baseline for UpdateBlockFight, which gives the fight up when more than 16 health has
        // been lost since this moment.
        m_TakedownHealth = self->m_Health;
    }
    else if (chair)
    {
        // A chair takedown exists from behind only. If the type has no chair record, the null
        // check after the choice refuses it.
        if (front)
            return false;
        a = info.m_ChairBack;
    }
    else
    {
        TakedownAnim* const* list = front ? info.FrontAnims : info.BackAnims;
        const uint32_t count = front ? info.m_NumFront : info.m_NumBack;
        TakedownAnim* candidates[kMaxChoice] = {};
        int32_t n = 0;
        // Null entries and records of the other attract group are dropped here, so the draw below
        // works on a dense array and its index refers to candidates, not to the record list.
        for (uint32_t i = 0; list != nullptr && i < count && n < kMaxChoice; ++i)
            if (list[i] != nullptr && AttractMatches(list[i], attractNear))
                candidates[n++] = list[i];
        if (n == 0)
            return false;
        int32_t pick = 0;
        // A lone candidate skips the draw and its repeat counter, so it can play any number of
        // times in a row.
        if (n > 1)
        {
            float weights[kMaxChoice] = {};
            // A record that has reached its repeat limit gets weight 0. With a limit of 2 it can
            // win twice running, is then shut out of the next draw, and returns once another
            // candidate has won, since the loop below resets the counters of the losers.
            for (int32_t i = 0; i < n; ++i)
                weights[i] = candidates[i]->m_Repeats < candidates[i]->m_MaxRepeats ? candidates[i]->m_Probability : 0.0f;
            pick = PickWeightedEntry(weights, n);
            for (int32_t i = 0; i < n; ++i)
                if (i != pick)
                    candidates[i]->m_Repeats = 0;
            // Stops counting at 0xFFFF, so a very long streak cannot wrap round to 0 and lift the
            // limit.
            if (candidates[pick]->m_Repeats < 0xFFFF)
                ++candidates[pick]->m_Repeats;
        }
        a = candidates[pick];
    }
    if (a == nullptr)
        return false;

    // 1.
    if ((m_Flags & F_WALLSNAP) != 0)
        LeaveCover(false);
    if ((m_Flags2 & F2_SNIPERMODE) != 0)
        SetSniperMode(false);
    // 3. A record this pair of characters lacks is skipped; the shared tables keep it.
    int32_t playerId = -1, botId = -1;
    // The ids found here belong to these two characters alone and are used for this takedown, not
    // stored in the shared record.
    if (!ResolvePair(self, victim, a, playerId, botId))
        return false;
    // 4.
    const float playerLength = LengthOf(self, playerId);
    // The last step that can refuse. The victim has not been touched yet, so a failure leaves it
    // free; from here on the function runs through to its true result.
    if (!self->StartCustomAnimation(playerId, 0.1f, -1, false, 1, 0.2f, false, 0))
        return false;
    // 5.
    m_WeaponAnim[0] = m_WeaponAnim[1] = nullptr;
    if (a->WeaponAnim != nullptr && self->m_CurrentWeapon != nullptr)
    {
        // The weapon is held still and fades into the takedown's own animation; the slots are
        // used from the first on, so the hold comes first.
        SetWeaponAnim(0, TakedownHoldWeaponAnim(), 1.0f);
        // Starts at weight 0 while the hold has 1, and the fade time of 0.1 s set next governs the
        // change from one to the other.
        SetWeaponAnim(1, a->WeaponAnim, 0.0f);
        m_WeaponAnimFade = m_WeaponAnimFadeTime = 0.1f;
        if (self->m_CurrentWeapon->HasModel())
            self->m_CurrentWeapon->m_VmfNode.GetModel().Animate(1.0f);
    }
    // 6.
    victim->m_NextMove = MOVE_IDLE;
    // Played with the id from the victim's own animator. The result is not checked, since the
    // player's half is already running.
    victim->StartCustomAnimation(botId, 0.1f, -1, false, 1, 0.025f, false, 0);
    // 7. The chair from the victim's AI job.
    m_Flags2 &= ~F2_TAKEDOWNCHAIR;
    Vector3 chairAnchor(0.0f, 0.0f, 0.0f);
    // The flag is set only if the victim's AI really reports a used object. Otherwise the chair
    // record plays with ordinary placement, and later code asks the flag rather than the code that
    // was passed in.
    if (chair && victim->m_AIActor != nullptr && victim->m_AIActor->GetUsedObjectId() >= 0)
    {
        chairAnchor = victim->m_AIActor->GetUsedObjectPosition();
        m_Flags2 |= F2_TAKEDOWNCHAIR;
    }
    // 8. The victim is seized.
    if (ai::ILevelAI* ai = AIOf(m_Level))
    {
        // The AI lets go of the victim here. On a lost fight FinishTakedownBlend gives it back
        // with the opposite flag and message, so the two places must stay a matching pair.
        ai->SetActorFlagOn(victim);
        ai->PostMessage(ai::MSG_DISABLE_ACTOR, victim, nullptr);
    }
    victim->m_MoveController.m_Motion = Vector3(0.0f, 0.0f, 0.0f);
    victim->SetFlag(BaseActor::F_INUSE, true);
    // Look-at is switched off for characters with a head bone; the release after a lost fight
    // switches it on again under the same condition.
    if (victim->GetActorTemplate() != nullptr && victim->GetActorTemplate()->m_HeadBone >= 0)
        victim->SetFlag(BaseActor::F_LOOKAT, false);
    victim->SetFlag(BaseActor::F_WEAPONUP, false);
    victim->SetFlag(BaseActor::F_BLOCKTAKEDOWN, false);
    // Nothing else may hurt or redirect the victim while the pair plays. FinishTakedownBlend has
    // to clear both flags before it deals the final damage.
    victim->SetFlag(BaseActor::F_NODAMAGE | BaseActor::F_ACTIONLOCK, true);
    if (victim->m_PickupItem != nullptr)
        victim->DropPickupItemAnimated(nullptr, false, true);
    // Protects the player for the length of the takedown; FinishTakedownBlend makes him killable
    // again for both outcomes.
    self->SetKillable(false);
    // 9. Where the pair meets.
    VmfNode& me = self->GetModelNode();
    const Vector3 victimAt = victim->GetModelNode().m_Position;
    // The victim's root bone in his own pose (the skeleton's bone matrices are those of whichever
    // character was posed last).
    Vector3 o(0.0f, 0.0f, 0.0f);
    Matrix4 rootPose;
    // Bone 0 counts only if it is a true root, without a parent, and has a matrix of the victim's
    // own. Otherwise the offset stays zero and the victim's node position is used as it is.
    if (Skeleton* skeleton = victim->GetPoseSkeleton())
        if (const Skeleton::Bone* root = skeleton->GetBone(0);
            root != nullptr && root->m_Parent == nullptr && victim->GetOwnBoneMatrix(0, rootPose))
            o = Vector3(rootPose.GetTranslation().x, 0.0f, rootPose.GetTranslation().z);
    // The defaults keep the player where he stands. They hold if there is no tracer, or if the
    // sweeps below find no usable place.
    Vector3 target = me.m_Position;
    float endYaw = self->m_Angle;
    float victimEndYaw = victim->m_Angle;
    if ((m_Flags2 & F2_TAKEDOWNCHAIR) != 0)
    {
        target = chairAnchor + o;
        // The player is not put below the victim's own height, even if the chair's anchor lies
        // lower.
        target.y = std::max(target.y, victimAt.y);
        const float toChair = std::atan2(chairAnchor.x - me.m_Position.x, chairAnchor.z - me.m_Position.z);
        // The end yaw is written as start plus wrapped difference, so the blend turns the short
        // way. From 3.0 to -3.0 radians the plain difference is -6.0; wrapped it is about 0.28,
        // and the end becomes 3.28 instead of a near full turn back.
        endYaw = self->m_Angle + motion::WrapAngle(toChair - self->m_Angle);
        victimEndYaw = victim->m_Angle + motion::WrapAngle(toChair - victim->m_Angle);
    }
    else
    {
        const float c = std::cos(self->m_Angle), s = std::sin(self->m_Angle);
        // Turns the root bone's offset from the victim's model space into the world by the
        // player's yaw. At yaw 0 it stays as it is; at a quarter turn (x, z) becomes (z, -x). A
        // face-to-face victim looks the other way, half a turn further, which is the same as
        // negating the result.
        m_TakedownOffset = Vector3(o.x * c + o.z * s, 0.0f, -o.x * s + o.z * c);
        if ((a->m_Flags & BaseActorTemplate::F_FRONTFACE) != 0)
            m_TakedownOffset = m_TakedownOffset * -1.0f;
        // The common origin that puts the victim's root bone over the spot where its node stands
        // now.
        const Vector3 wanted = victimAt - m_TakedownOffset;
        // The player's own collision sphere is swept towards that origin, so he is not pulled
        // through a wall: he ends where the sweep got to. A move of 0.3 units or less is not worth
        // making and leaves him in place.
        if (ITraceCollision* trace = melee::TraceOf(m_Level))
        {
            const BaseActorTemplate* t = self->GetActorTemplate();
            const int32_t shape = self->m_StandType == STAND_CROUCH ? int32_t(BaseActorTemplate::SHAPE_CROUCHED) : 0;
            const Vector3 offset = t != nullptr ? t->m_Collision[shape].m_Offset : Vector3(0.0f, 9.0f, 0.0f);
            const float radius = t != nullptr ? t->m_Collision[shape].m_DynRadius : 5.5f;
            Vector3 reached;
            if (trace->CheckSphere(radius, me.m_Position + offset, wanted + offset, &reached, 3, nullptr, nullptr) &&
                (reached - (me.m_Position + offset)).GetLength() > 0.3f)
            {
                Vector3 ground;
                // A second sweep, from 5 units above to 1 below the reached point, finds the floor
                // there. If it finds none, the target remains the player's present position.
                if (trace->CheckSphere(radius, reached + Vector3(0.0f, 5.0f, 0.0f), reached - Vector3(0.0f, 1.0f, 0.0f),
                                       &ground, 3, nullptr, nullptr))
                    target = ground - offset + Vector3(0.0f, 0.001f, 0.0f);
            }
        }
        if ((a->m_Flags & BaseActorTemplate::F_FRONTFACE) != 0)
        {
            // It ends facing the player.
            const float back = self->m_Angle + motion::kPi;
            victimEndYaw = victim->m_Angle + motion::WrapAngle(back - victim->m_Angle);
        }
        else
            victimEndYaw = victim->m_Angle + motion::WrapAngle(self->m_Angle - victim->m_Angle);
    }
    // 10. The blend: 0.1 s to the target, then held for the victim's animation.
    const float victimLength = LengthOf(victim, botId);
    ClimbBlend& blend = m_ClimbBlend;
    blend.Keys[0].Start = me.m_Position;
    blend.Keys[0].End = target;
    blend.Keys[0].StartYaw = self->m_Angle;
    blend.Keys[0].EndYaw = endYaw;
    blend.Keys[0].Rate = 10.0f;
    blend.Keys[1].Start = target;
    blend.Keys[1].End = target;
    blend.Keys[1].StartYaw = endYaw;
    blend.Keys[1].EndYaw = endYaw;
    // The second key follows the 0.1 s approach and lasts 0.2 s less than the victim's animation,
    // so the blend ends 0.1 s before the animation does. For 2.2 s the rate is 1 / 2.0 = 0.5, and
    // the blend is over after 2.1 s. Lengths of 0.2 s or less would give a zero or negative
    // divisor and use the fixed rate of 10.
    blend.Keys[1].Rate = victimLength > 0.2f ? 1.0f / (victimLength - 0.2f) : 10.0f;
    blend.Victim.Start = victimAt;
    // Both characters end on the same target: the two animations are authored around one shared
    // origin, and the spacing between the bodies comes from the animations.
    blend.Victim.End = target;
    blend.Victim.StartYaw = victim->m_Angle;
    blend.Victim.EndYaw = victimEndYaw;
    blend.Victim.Rate = blend.Keys[1].Rate;
    blend.NumKeys = 2;
    blend.CurrentKey = 0;
    blend.Progress = 0.0f;
    // 11.
    m_TakedownActor = victim;
    // Kept for a lost fight, which puts the victim back on this spot.
    m_TakedownVictimStart = victimAt;
    m_TakedownPlayerStart = me.m_Position;
    m_TakedownWeapon = self->m_CurrentWeapon;
    m_TakedownAnimPtr = const_cast<TakedownAnim*>(a);
    m_ClimbCancelAnim = playerId;
    // In a block record m_Probability is not a draw weight but the part of the animation that runs
    // before the fight opens. At 2 s and 0.75 the time is 1.5 s, and UpdateBlockFight does nothing
    // until that time has dropped below zero.
    m_TakedownTime = block ? playerLength * a->m_Probability : playerLength;
    // Non-null means that a block is still undecided. FinishTakedownBlend stops early on it, and
    // PlayBlockResult clears it once the result pair runs.
    m_TakedownBlock = block ? &info : nullptr;
    m_BlockFightBalance = 0.0f;
    m_BlockFightSound = -1;
    m_ClimbKind = 3;
    m_CurrentMoveCommand = m_NextMoveCommand = MOVE_CLIMB;
    m_Flags |= F_CLIMBBLENDPOS | F_BLENDVICTIM | F_TAKEDOWNACTION;
    // Cleared here and possibly set again in the camera step below, so the two must keep this
    // order.
    m_Flags &= ~(F_TAKEDOWNCAMBLOCKED | F_SPECIALMOVE);
    m_Flags2 &= ~F2_TAKEDOWNNOTIFY;
    m_RaiseTarget = nullptr;
    m_CurrentItem = nullptr;
    m_TurnKind = 0;
    m_TurnEndDelay = -1.0f;
    ClearActions();
    m_TakedownCandidate = nullptr;
    m_TakedownCandidateType = -1;
    // 12.
    const bool wasMoving = self->m_Move != MOVE_IDLE;
    self->SetFlag(BaseActor::F_SWITCHBUSY | BaseActor::F_PERFORMINGTAKEDOWN | BaseActor::F_BUSY, true);
    if ((m_Flags & F_WALLSNAP) == 0)
        self->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
    self->StopIdle();
    if (wasMoving)
    {
        self->SetFlag(BaseActor::F_RESPEED, true);
        self->m_NextMove = MOVE_IDLE;
    }
    // Removes the prompts on the buttons, which would otherwise go on offering actions during the
    // takedown.
    for (int32_t button : {0, 2, 1})
        ControlHud().SetActionButton(button, nullptr, 0, -1, false);
    // 13. The camera.
    const bool rayFree = CameraRayFree(m_Level, victim, self->m_Angle);
    if (block)
    {
        // A block opens without an action camera. The blocked view is only noted here, and
        // StartBlockFight reads the flag when it picks its camera.
        if (!rayFree)
            m_Flags |= F_TAKEDOWNCAMBLOCKED;
    }
    else if (a->m_NumCameras > 0 && rayFree)
    {
        // With one camera the index is 0 and no random number is drawn.
        const uint32_t index = a->m_NumCameras >= 2 ? uint32_t(Rand()) % a->m_NumCameras : 0;
        StartActionCamera(&a->m_Cameras[index], m_TakedownTime, false);
    }
    // 14. A chloroform cloth spends a charge. Empty hands bring the needle from the inventory: it
    // shows once a third of the takedown has run.
    if (BaseCombatWeapon* held = self->m_CurrentWeapon;
        held != nullptr && held->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_CHLOROFORM &&
        held->GetCount() > 0)
        held->SetCount(held->GetCount() - 1);
    m_Flags2 &= ~F2_NEEDLEPENDING;
    // With empty hands the weapon step above left both animation slots null, which the assertion
    // checks. The fade timer is therefore free to serve as the needle's delay: in a 3 s takedown
    // it is set to 0.9 s.
    if (a->Type == 5 && self->m_CurrentWeapon == nullptr)
    {
        if (BaseCombatWeapon* needle = self->FindInventoryWeapon(BaseCombatWeaponTemplate::CLASS_KNIFE,
                                                                 kNeedleCode, nullptr, false, false))
        {
            VESK_ASSERT_TEXT(m_WeaponAnim[0] == nullptr, "m_WeaponAnim[0]==NULL");
            m_Flags2 |= F2_NEEDLEPENDING;
            m_WeaponAnimFade = m_TakedownTime * 0.3f;
            // Replaces the empty weapon recorded above, so that FinishTakedownBlend can find the
            // needle and hide it again.
            m_TakedownWeapon = needle;
        }
    }
    // 15.
    SetInstinctMode(false);
    // 16. The depth of field (its type and its three distances and strength, kept to be put
    // back) and the rotational blur.
    if (IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr)
    {
        float saved[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The old values must be read before the calls below overwrite them. Of the four floats
        // returned for the type only the first is kept.
        world->GetParam(6, saved);
        m_SavedDofType = int32_t(saved[0]);
        for (float& v : m_SavedDofValues)
            v = 0.0f;
        world->GetParam(7, m_SavedDofValues);
        static const float kTakedownDof[4] = {0.0f, 40.0f, 60.0f, 1.0f};
        world->SetParam(6, 1.0f);
        world->SetParamPointer(7, kTakedownDof);
        // Half strength for the takedown itself; StartBlockFight raises it to 1, and a won or
        // released fight sets it to 0.
        world->SetParam(12, 0.5f);
    }
    // 17.
    const BaseActorTemplate* vt = victim->GetActorTemplate();
    const bool female = vt != nullptr && (vt->m_Flags & BaseActorTemplate::AF_FEMALE) != 0;
    PlayEffectId(female ? a->m_SoundFemale : a->m_SoundMale, me.m_Position + Vector3(0.0f, 16.0f, 0.0f));
    return true;
}

// ---- the block fight ----------------------------------------------------------------------------

void ActorControl::StartBlockFight()
{
    // Opens the mashing phase after the block animation's first part: camera, blur, rim light,
    // prompt, counters and sound are set together here, and UpdateBlockFight then advances the
    // fight frame by frame. Without a running takedown it does nothing.
    BaseCombatActor* self = m_ControlActor;
    const TakedownAnim* a = m_TakedownAnimPtr;
    if (self == nullptr || a == nullptr || m_TakedownActor == nullptr)
        return;
    // 1.
    if (a->m_NumCameras > 0)
    {
        uint32_t index = a->m_NumCameras >= 2 ? uint32_t(Rand()) % a->m_NumCameras : 0;
        // When the view behind the victim was obstructed at the start, the draw is overridden and
        // the record's last camera is taken. The flag is spent by this.
        if ((m_Flags & F_TAKEDOWNCAMBLOCKED) != 0)
        {
            index = a->m_NumCameras - 1;
            m_Flags &= ~F_TAKEDOWNCAMBLOCKED;
        }
        StartActionCamera(&a->m_Cameras[index], 1.0f, true);
    }
    // 2.
    SetInstinctMode(false);
    SetWorldParam(m_Level, 12, 1.0f);
    m_Flags |= F_BLOCKFIGHT;
    // A zero time step places the camera in this same frame without advancing its animation.
    if (m_ActionCameraAnim != nullptr)
        UpdateActionCamera(0.0f);
    // 3.
    motion::WriteRimLight(kRimLightBlockFight);
    // A negative time stands for "no press yet". UpdateBlockFight replaces it with the level's
    // time in its first active frame, so the wait before the fight does not count as a slow press.
    s_BlockFightLastPress = -1.0f;
    s_BlockFightMisses = 0;
    s_TakedownRandomButton = InputXPad::BUTTON_A;
    ControlHud().SetActionButtonPad(0, 'A');
    // 4.
    m_TakedownActor->HideWeapon();
    if (ai::ILevelAI* ai = AIOf(m_Level))
        ai->PostMessage(ai::MSG_BEGIN_TAKEDOWN_BLOCK, self, m_TakedownActor);
    // The handle is kept in the control because the sound has to be stopped by PlayBlockResult
    // when the fight is decided.
    PlayAt("block_fight", self->GetModelNode().m_Position + Vector3(0.0f, 15.0f, 0.0f), &m_BlockFightSound);
}

// The presses of this frame: the pad's fight button released, or the key bound to the action
// (each such key event is taken out of the key buffer). Wrong presses count into the misses.
// The keyboard's press is the action key wherever the player bound it, not a fixed E key: the
// prompt asks for the action, and the won fight hands that same key to the action camera.
static int32_t CountBlockFightPresses(ActorControl& c)
{
    int32_t presses = 0;
    if (InputXPad* pad = GetPlayerPad())
    {
        // Release events are counted, so holding the button down gains nothing, and a pad yields
        // at most one press a frame. While a pad is present the keyboard is not read at all.
        if ((pad->m_Released & ActorControl::s_TakedownRandomButton) != 0)
            ++presses;
        if ((pad->m_Released & InputXPad::BUTTON_B) != 0 && ActorControl::s_BlockFightMisses < 255)
            ++ActorControl::s_BlockFightMisses;
        return presses;
    }
    InputServer* input = g_sgInputServer;
    if (input == nullptr || c.m_Config == nullptr)
        return 0;
    const uint16_t action = c.m_Config->m_KeysConfig.Action;
    int32_t kept = 0;
    // Compacts the queue in place: the action key is counted and dropped, other keys move up in
    // their order. The queue X, action, Y, action becomes X, Y with two presses.
    for (int32_t i = 0; i < input->m_nNumKeys; ++i)
    {
        const uint16_t key = input->m_KeyQueue[i];
        if (key == action)
            ++presses;
        else
            input->m_KeyQueue[kept++] = key;
    }
    input->m_nNumKeys = kept;
    // Of the keys that stay, just the last is compared with the pick-up key, so one frame adds at
    // most one miss however many are queued.
    if (kept > 0 && input->m_KeyQueue[kept - 1] == c.m_Config->m_KeysConfig.PickUp &&
        ActorControl::s_BlockFightMisses < 255)
        ++ActorControl::s_BlockFightMisses;
    return presses;
}

// The newest queued key, or INPUT_NO_KEY when the queue is empty or a pad is in use.
static uint16_t LastKeyEvent()
{
    const InputServer* input = g_sgInputServer;
    if (input == nullptr || input->m_nNumKeys <= 0 || GetPlayerPad() != nullptr)
        return INPUT_NO_KEY;
    return input->m_KeyQueue[input->m_nNumKeys - 1];
}

// One frame of the fight. The balance runs from -1 (lost) to 1 (won): time pulls it down, presses
// push it up, and the same value drives the prompt, the blend of the two poses and the vibration.
// It does nothing until the block's opening time has run out.
void ActorControl::UpdateBlockFight(float dt)
{
    BaseCombatActor* self = m_ControlActor;
    if (self == nullptr || m_TakedownTime >= 0.0f || m_TakedownBlock == nullptr || m_TakedownActor == nullptr)
        return;
    static float s_ShakeValue = 1.0f, s_ShakeTarget = 1.0f, s_ShakeTime = 0.0f;
    static float s_BlinkTime = 0.0f;
    static bool s_BlinkVisible = true;
    // 1. The screen's shake.
    s_ShakeTime -= dt;
    // Every 0.025 s a new target is drawn, from 1.0 up to 1.5 when Rand gives 32767. The value
    // follows at 6 per second, at most 0.1 in a frame of 1/60 s, so the shake stays continuous
    // instead of jumping.
    if (s_ShakeTime < 0.0f)
    {
        s_ShakeTime = 0.025f;
        s_ShakeTarget = float(Rand()) / 32767.0f * 0.5f + 1.0f;
    }
    s_ShakeValue = motion::MoveTowards(s_ShakeValue, s_ShakeTarget, 6.0f * dt);
    SetWorldParam(m_Level, 13, s_ShakeValue);
    // 2. The fight drifts towards the victim.
    m_BlockFightBalance -= dt / 6.0f;
    // 3. Presses.
    const uint16_t lastKey = LastKeyEvent();
    // The last key has to be read before this call, which takes the action keys out of the queue.
    // Otherwise an Escape followed by a press would appear as the newest event. Escape matters
    // once more than a second has passed without a press: it then adds two misses a frame.
    const int32_t presses = CountBlockFightPresses(*this);
    // 4. Quick presses count most.
    const float now = m_Level != nullptr ? m_Level->m_Time : 0.0f;
    if (s_BlockFightLastPress < 0.0f)
        s_BlockFightLastPress = now;
    float t = now - s_BlockFightLastPress;
    if (presses > 0)
    {
        // Presses taken in one frame came one after the other within it: the time since the last
        // counted press is theirs to share (a frame longer than the player's pace would otherwise
        // make every press a slow one).
        t = std::clamp(t / float(presses), 0.1f, 0.4f);
        // One press is worth 0.1 at a pace of 0.1 s or faster and nothing at 0.4 s or slower. Two
        // presses 0.5 s after the last one share that time: t is 0.25, the factor 0.5, and the
        // balance gains 0.1. The added dt / 6 cancels this frame's drift, so a frame with a press
        // does not lose ground.
        m_BlockFightBalance += 0.1f * (1.0f - (t - 0.1f) / 0.3f) * float(presses) + dt / 6.0f;
        s_BlockFightLastPress = now;
        // A frame with presses takes back one miss, however many presses it held.
        if (s_BlockFightMisses > 0)
            --s_BlockFightMisses;
    }
    else if (t > 1.0f && lastKey == DIK_ESCAPE)
        s_BlockFightMisses = uint8_t(std::min(255, s_BlockFightMisses + 2));
    // 5. Losing: four misses, or more than 16 health lost during the fight.
    if (m_TakedownHealth > 0 && int32_t(m_TakedownHealth) - int32_t(self->m_Health) > 16)
        s_BlockFightMisses = 4;
    // Lost health is turned into four misses, so both ways of losing meet here. Falling from 100
    // to 84 is still allowed, to 83 is not. The value -1.1 lies beyond the lower limit, which
    // decides the fight in this same frame whatever was pressed.
    if (s_BlockFightMisses >= 4)
        m_BlockFightBalance = -1.1f;
    // 6. The prompt.
    const float b = std::clamp(m_BlockFightBalance, -1.0f, 1.0f);
    // Three misses fill the display, since the fourth ends the fight.
    const float d = std::clamp(float(s_BlockFightMisses) / 3.0f, 0.0f, 1.0f);
    const char* label = ControlHud().GetHudString(kHudStringBlockFightPress);
    ControlHud().SetActionButton(0, &label, 1, 0, false);
    if (s_BlockFightMisses > 0)
    {
        const char* missed = ControlHud().GetHudString(kHudStringBlockFightMissed);
        ControlHud().SetActionButton(1, &missed, 1, 0, false);
        ControlHud().SetActionButtonValue(1, d, 0.0f);
    }
    else
        ControlHud().SetActionButton(1, nullptr, 0, -1, false);
    // Near the middle the prompt stays steady. Further out it blinks, faster as the decision
    // nears: the interval is 0.2 s at half way and 0.1 s at either end.
    if (std::fabs(b) > 0.05f)
    {
        s_BlinkTime -= dt;
        if (s_BlinkTime < 0.0f)
        {
            s_BlinkVisible = !s_BlinkVisible;
            s_BlinkTime = 0.3f - std::fabs(b) * 0.2f;
        }
    }
    else
        s_BlinkVisible = true;
    // Misses fade the prompt, to 0.4 at three of them. The second value maps the balance from
    // -1..1 to 0..1, so an even fight shows as 0.5.
    ControlHud().SetActionButtonValue(0, s_BlinkVisible ? 1.0f - 0.6f * d : 0.0f, b * 0.5f + 0.5f);
    // 7. Decided.
    BaseCombatActor* victim = m_TakedownActor;
    // Either loop may be absent from a model; the id is then -1 and the blending below is skipped,
    // while the fight itself still runs to a decision.
    const int32_t loop = FindIn(self, (std::string(m_TakedownAnimPtr->m_Name) + "_Loop").c_str());
    const int32_t victimLoop = FindIn(victim, (std::string(m_TakedownAnimPtr->m_Name) + "_Loop_Bot").c_str());
    VmfAnimator::Context& mine = self->GetAnimContext().m_AnimatorContext;
    VmfAnimator::Context& theirs = victim->GetAnimContext().m_AnimatorContext;
    // Tests the balance itself and not b, which is clamped to the limits and could not pass them.
    if (m_BlockFightBalance < -1.0f || m_BlockFightBalance > 1.0f)
    {
        if (loop >= 0)
            for (int32_t i = 0; i < mine.GetNumBlenders(); ++i)
                mine.StopAnimation(i, loop, 0.05f, 0);
        if (victimLoop >= 0)
            for (int32_t i = 0; i < theirs.GetNumBlenders(); ++i)
                theirs.StopAnimation(i, victimLoop, 0.05f, 0);
        // The blending below had lowered the custom animations' weights. They go back to full
        // before the result pair takes over from them.
        if (self->m_CustomAnimId >= 0)
            mine.SetAnimationWeight(self->m_CustomAnimId, 1.0f);
        if (victim->m_CustomAnimId >= 0)
            theirs.SetAnimationWeight(victim->m_CustomAnimId, 1.0f);
        m_WeaponAnim[1] = nullptr;
        if (m_BlockFightBalance < -1.0f)
            LoseBlockFight();
        else
            WinBlockFight();
        // The result has already replaced the record and the blend, so the ids and names gathered
        // above no longer describe what is playing.
        return;
    }
    // 8. The loops carry the balance.
    if (loop >= 0 && victimLoop >= 0)
    {
        // Blender 1 is asked on behalf of the others: if the loop is not running there, it is
        // started on each of them.
        if (mine.GetNumBlenders() > 1 && !mine.IsAnimationPlaying(1, loop))
            for (int32_t i = 0; i < mine.GetNumBlenders(); ++i)
                mine.PlayAnimation(i, loop, 0.05f, 2, 1.0f);
        if (theirs.GetNumBlenders() > 1 && !theirs.IsAnimationPlaying(1, victimLoop))
            for (int32_t i = 0; i < theirs.GetNumBlenders(); ++i)
                theirs.PlayAnimation(i, victimLoop, 0.05f, 2, 1.0f);
        // The loop's weight and that of the custom animation add up to 1. An even fight gives 0.5
        // each, a balance of -0.5 gives the loop 0.25. The two characters and the weapon slots use
        // the same share, which keeps hands, weapon and bodies in step.
        const float w = std::clamp((b + 1.0f) / 2.0f, 0.0f, 1.0f);
        mine.SetAnimationWeight(loop, w);
        theirs.SetAnimationWeight(victimLoop, w);
        if (self->m_CustomAnimId >= 0)
            mine.SetAnimationWeight(self->m_CustomAnimId, 1.0f - w);
        if (victim->m_CustomAnimId >= 0)
            theirs.SetAnimationWeight(victim->m_CustomAnimId, 1.0f - w);
        m_WeaponAnimWeight[0] = 1.0f - w;
        m_WeaponAnimWeight[1] = w;
    }
    // 9. A victim on a lift stays on the player.
    if (victim->HasFlag(BaseActor::F_ONLIFT))
    {
        // The lift may carry the victim, so its height is left alone and just the horizontal place
        // and the yaw are taken from the player.
        const bool faceToFace = (m_TakedownAnimPtr->m_Flags & BaseActorTemplate::F_FRONTFACE) != 0;
        const float yaw = self->m_Angle + (faceToFace ? motion::kPi : 0.0f);
        VmfNode& at = victim->GetModelNode();
        const Vector3 mePos = self->GetModelNode().m_Position;
        if (std::fabs(victim->m_Angle - yaw) > 0.0001f || std::fabs(at.m_Position.x - mePos.x) > 0.0001f ||
            std::fabs(at.m_Position.z - mePos.z) > 0.0001f)
        {
            victim->m_Angle = victim->m_TargetAngle = yaw;
            at.m_Position = Vector3(mePos.x, at.m_Position.y, mePos.z);
        }
        // Keeps the stored start height with the lift. If the victim is off the lift when it is
        // released, it gets this last height rather than the one from the beginning.
        m_TakedownVictimStart.y = at.m_Position.y;
    }
    // 10.
    if (InputXPad* pad = GetPlayerPad())
    {
        // The left motor grows as the player falls behind: 0.1 when even or ahead, 0.38 at -0.5,
        // and 0.5 from -0.8 down. The right one is at 0.3 up to the middle and fades to 0 at a
        // win.
        const float left = std::min(1.0f, m_BlockFightBalance < 0.0f ? 0.2f - m_BlockFightBalance : 0.0f) * 0.4f + 0.1f;
        const float right = (1.0f - std::clamp(m_BlockFightBalance, 0.0f, 1.0f)) * 0.3f;
        pad->SetVibration(left, right);
    }
}

// The result pair of a decided fight: BlockWin or BlockLoose.
static bool PlayBlockResult(ActorControl& c, bool win)
{
    // Switches from the fight to its result pair and rebuilds the blend, so the takedown then ends
    // through FinishTakedownBlend like one without a block. The checks come first: a false result
    // has changed nothing.
    BaseCombatActor* self = c.m_ControlActor;
    BaseCombatActor* victim = c.m_TakedownActor;
    ActorControl::TakedownInfo* info = c.m_TakedownBlock;
    if (self == nullptr || victim == nullptr || info == nullptr)
        return false;
    const TakedownAnim* pair = win ? info->BlockWin : info->BlockLoose;
    int32_t playerId = -1, botId = -1;
    if (pair == nullptr || !ResolvePair(self, victim, pair, playerId, botId))
        return false;
    // 1.
    if (InputXPad* pad = GetPlayerPad())
        pad->SetVibration(0.0f, 0.0f);
    if (c.m_BlockFightSound >= 0 && g_sgSoundMgr != nullptr)
        g_sgSoundMgr->StopEffect(SoundEffectHandle(c.m_BlockFightSound));
    c.m_BlockFightSound = -1;
    // 2.
    self->StartCustomAnimation(playerId, 0.1f, -1, false, 1, 0.2f, false, 0);
    victim->StartCustomAnimation(botId, 0.1f, -1, false, 1, 0.025f, false, 0);
    // 3.
    if (c.m_WeaponAnim[0] != nullptr)
    {
        // The weapon animations of the fight are dropped together. If the result record has its
        // own and a weapon is held, that one starts at full weight, without a fade.
        c.m_WeaponAnim[0] = c.m_WeaponAnim[1] = nullptr;
        if (self->m_CurrentWeapon != nullptr && pair->WeaponAnim != nullptr)
        {
            c.m_WeaponAnim[0] = pair->WeaponAnim;
            c.m_WeaponAnimWeight[0] = 1.0f;
        }
    }
    // 4. One key that holds the player where he is.
    const float botLength = LengthOf(victim, botId);
    const Vector3 at = self->GetModelNode().m_Position;
    ActorControl::ClimbKey& key = c.m_ClimbBlend.Keys[0];
    key.Start = key.End = at;
    key.StartYaw = key.EndYaw = self->m_Angle;
    // The hold ends 0.1 s before the victim's animation does: 1.1 s gives a rate of 1, thus one
    // second. Lengths up to 0.1 s use 10 to avoid a zero or negative divisor.
    key.Rate = botLength > 0.1f ? 1.0f / (botLength - 0.1f) : 10.0f;
    ActorControl::ClimbKey& v = c.m_ClimbBlend.Victim;
    v.Start = v.End = at;
    // Start and end are equal, so no turn is interpolated here and the yaw needs no wrapping.
    v.StartYaw = v.EndYaw = self->m_Angle + ((pair->m_Flags & BaseActorTemplate::F_FRONTFACE) != 0 ? motion::kPi : 0.0f);
    v.Rate = key.Rate;
    c.m_TakedownAnimPtr = const_cast<TakedownAnim*>(pair);
    c.m_TakedownTime = LengthOf(self, playerId);
    // The fight is decided. With this null, FinishTakedownBlend no longer returns early and
    // carries out the outcome.
    c.m_TakedownBlock = nullptr;
    c.m_ClimbCancelAnim = playerId;
    c.m_ClimbKind = 3;
    c.m_ClimbBlend.NumKeys = 1;
    c.m_ClimbBlend.CurrentKey = 0;
    c.m_ClimbBlend.Progress = 0.0f;
    c.m_Flags |= ActorControl::F_CLIMBBLENDPOS | ActorControl::F_BLENDVICTIM;
    // This flag alone tells FinishTakedownBlend to let the victim go instead of taking it down.
    if (!win)
        c.m_Flags |= ActorControl::F_TAKEDOWNRELEASE;
    // Asks FinishTakedownBlend to tell the AI that the block is over, whichever side won.
    c.m_Flags2 |= ActorControl::F2_TAKEDOWNNOTIFY;
    c.m_CurrentMoveCommand = c.m_NextMoveCommand = ActorControl::MOVE_CLIMB;
    // 5. The camera; the angles from before the fight come back at its end.
    const float savedYaw = c.m_ActionCameraAnim != nullptr ? c.m_ActionCameraSavedYaw : c.m_CameraYaw;
    const float savedPitch = c.m_ActionCameraAnim != nullptr ? c.m_ActionCameraSavedPitch : c.m_CameraPitch;
    if (win)
    {
        // A win ends the blur at once. After a loss it stays until the victim is released.
        SetWorldParam(c.m_Level, 12, 0.0f);
        c.m_Flags &= ~ActorControl::F_ACTIONCAMHOLD;
        // The winning camera is skipped if the view is obstructed. The losing one is used without
        // that test, and a losing record without cameras gets a fade instead.
        if (pair->m_NumCameras > 0 && CameraRayFree(c.m_Level, victim, self->m_Angle))
            c.StartActionCamera(&pair->m_Cameras[pair->m_NumCameras >= 2 ? uint32_t(Rand()) % pair->m_NumCameras : 0],
                                c.m_TakedownTime, false);
    }
    else if (pair->m_NumCameras > 0)
        c.StartActionCamera(&pair->m_Cameras[pair->m_NumCameras >= 2 ? uint32_t(Rand()) % pair->m_NumCameras : 0],
                            1.0f, false);
    else
        ControlHud().StartFadeIn(kFadeColour, nullptr, 0.25f);
    c.m_ActionCameraSavedYaw = savedYaw;
    c.m_ActionCameraSavedPitch = savedPitch;
    // 6.
    SetWorldParam(c.m_Level, 13, 1.0f);
    for (int32_t button : {0, 1})
    {
        ControlHud().SetActionButton(button, nullptr, 0, -1, false);
        ControlHud().SetActionButtonValue(button, 1.0f, 0.0f);
    }
    ControlHud().SetActionButtonPad(0, 'A');
    if (win)
    {
        if (GetPlayerPad() != nullptr)
            c.m_ActionCameraStartKey = ActorControl::s_TakedownRandomButton;
        else if (c.m_Config != nullptr)
            c.m_ActionCameraStartKey = c.m_Config->m_KeysConfig.Action;
    }
    // 7.
    const BaseActorTemplate* vt = victim->GetActorTemplate();
    const bool female = vt != nullptr && (vt->m_Flags & BaseActorTemplate::AF_FEMALE) != 0;
    PlayEffectId(female ? pair->m_SoundFemale : pair->m_SoundMale, at + Vector3(0.0f, 16.0f, 0.0f));
    return true;
}

void ActorControl::WinBlockFight()
{
    PlayBlockResult(*this, true);
}

void ActorControl::LoseBlockFight()
{
    PlayBlockResult(*this, false);
}

// ---- the end of the victim's part ----------------------------------------------------------------

void ActorControl::FinishTakedownBlend()
{
    // Runs when the victim's part of the blend is over. In an undecided block that is merely the
    // end of the opening: the victim's blend stops, but it stays seized and the fight goes on.
    m_Flags &= ~F_BLENDVICTIM;
    if (m_TakedownBlock != nullptr)
        return;
    BaseCombatActor* self = m_ControlActor;
    BaseCombatActor* victim = m_TakedownActor;
    if (victim != nullptr && self != nullptr)
    {
        // 1.
        victim->SetFlag(BaseActor::F_ACTIONLOCK | BaseActor::F_NODAMAGE, false);
        self->SetKillable(true);
        if ((m_Flags & F_TAKEDOWNRELEASE) != 0)
        {
            // 2. A lost fight lets the victim go where it stood.
            m_RaiseTarget = nullptr;
            if (ai::ILevelAI* ai = AIOf(m_Level))
            {
                // Undoes the seizure from StartTakedown: the AI gets its actor back, and the
                // raised weapon, look-at and use flags return to normal.
                ai->SetActorFlagOff(victim);
                ai->PostMessage(ai::MSG_ENABLE_ACTOR, victim, nullptr);
            }
            victim->SetFlag(BaseActor::F_WEAPONUP, true);
            if (victim->GetActorTemplate() != nullptr && victim->GetActorTemplate()->m_HeadBone >= 0)
                victim->SetFlag(BaseActor::F_LOOKAT, true);
            VmfNode& at = victim->GetModelNode();
            // On a lift the present height is right, because the floor has moved since the start;
            // elsewhere the stored height is.
            const float height = victim->HasFlag(BaseActor::F_ONLIFT) ? at.m_Position.y : m_TakedownVictimStart.y;
            at.m_Position = Vector3(m_TakedownVictimStart.x, height, m_TakedownVictimStart.z);
            victim->SetFlag(BaseActor::F_INUSE, false);
            // Stopped with no fade time in the same step that moves the victim back, so the paired
            // pose does not carry on at the old spot.
            victim->StopCustomAnimation(0.0f);
            m_Flags &= ~(F_TAKEDOWNRELEASE | F_ACTIONCAMHOLD);
            SetWorldParam(m_Level, 12, 0.0f);
            motion::WriteRimLight(kRimLightPower);
        }
        else
        {
            // 3. The victim is taken down where it can lie.
            const bool inChair = (m_Flags2 & F2_TAKEDOWNCHAIR) != 0;
            if (!inChair)
            {
                VmfNode& at = victim->GetModelNode();
                const Vector3 me = self->GetModelNode().m_Position;
                Vector3 target;
                // The torso shows where the body really lies, which the animation may have moved
                // well away from the node. Without that bone the node plus the takedown's offset
                // stands in.
                if (!victim->GetTorsoBonePosition(target))
                    target = at.m_Position + m_TakedownOffset;
                target.y += 6.0f;
                // The sweep starts 2 units behind the player and 6 above his feet, so it begins on
                // ground he has already occupied and passes over low unevenness.
                const Vector3 from = me + Vector3(0.0f, 6.0f, 0.0f) - melee::Forward(self->m_Angle) * 2.0f;
                if (ITraceCollision* trace = melee::TraceOf(m_Level))
                {
                    Vector3 reached = target;
                    const bool moved = trace->CheckSphere(4.5f, from, target, &reached, 3, nullptr, nullptr);
                    const float whole = (target - from).GetLength();
                    // A sweep that covers at least 90 percent leaves the body alone. Stopped at 8
                    // of 10 units, the body is shifted by the part it could not cover, about 2
                    // units back towards the player, and its new height is not taken below his
                    // feet.
                    if (moved && (reached - from).GetLength() < 0.9f * whole)
                    {
                        Vector3 lowered = reached - Vector3(0.0f, 6.0f, 0.0f);
                        lowered.y = std::max(lowered.y, me.y);
                        at.m_Position = at.m_Position + (lowered - (target - Vector3(0.0f, 6.0f, 0.0f)));
                    }
                    else if (!moved)
                    {
                        // The sweep could not move at all, so the body is brought to the player
                        // himself: one unit ahead of him after a face-to-face takedown, one unit
                        // behind him otherwise.
                        const float side = (m_TakedownAnimPtr != nullptr &&
                                            (m_TakedownAnimPtr->m_Flags & BaseActorTemplate::F_FRONTFACE) != 0)
                                               ? 1.0f
                                               : -1.0f;
                        at.m_Position = at.m_Position + (me - target) + melee::Forward(self->m_Angle) * side;
                    }
                }
            }
            // 4.
            victim->SetFlag(BaseActor::F_INUSE, false);
            int32_t hitFlags = 0x14;
            if (inChair)
            {
                // Slumped in the chair: the dying animation is the chair's own.
                hitFlags = 0x94;
                const VmfAnimator* animator = AnimatorOf(victim);
                const int32_t dying = FindIn(victim, kChairDyingAnim);
                // The animator is dereferenced only with a valid id, and FindIn returns -1 when
                // there is none, so the pointer needs no check of its own.
                victim->m_DyingAnim = dying >= 0 ? &animator->GetAnimation(dying) : nullptr;
            }
            else
                victim->SetFlag2(BaseActor::F2_QUIETIMPACT, true);
            const bool stun = m_TakedownAnimPtr != nullptr && (m_TakedownAnimPtr->m_Flags & BaseActorTemplate::F_STUN) != 0;
            // The record alone decides between stunning and killing, through the second argument;
            // the amount is the same for both.
            victim->Damage(ActorCode('H', 'E', 'A', 'D'), stun ? 8u : 0u, 1.0f, 6000.0f, nullptr, nullptr, hitFlags);
            if (m_Level != nullptr && m_Level->GetPlayer() == self)
            {
                const char* state = "standing";
                // Health is tested first, so a victim that is dead and also flagged as disabled is
                // reported as dead.
                if (victim->m_Health == 0)
                    state = "dead";
                else if (victim->HasFlag(BaseActor::F_DISABLED))
                    state = "knocked out";
                LogPrintf("Player: the takedown <%s> leaves <%s> %s (health %d)",
                          m_TakedownAnimPtr != nullptr ? m_TakedownAnimPtr->m_Name : "", victim->GetName(),
                          state, int32_t(victim->m_Health));
            }
            // 5. Counted apart while the player wears the clothes he started the level in.
            if (m_Level != nullptr)
            {
                // A negative initial form means that none is known, and the takedown then counts
                // in the other-clothes column.
                const bool ownForm = m_Level->m_PlayerInitialForm >= 0 &&
                                     int32_t(self->m_WearFormId) == m_Level->m_PlayerInitialForm;
                ++m_Level->m_Statistics.values[ownForm ? kStatTakedownsOwnForm : kStatTakedowns];
            }
            // 6.
            m_RaiseTarget = victim;
            // Goes by the record's type, so it applies to a needle held in the hand as well as to
            // one brought from the inventory.
            if (m_TakedownAnimPtr != nullptr && m_TakedownAnimPtr->Type == 5)
                m_Flags2 |= F2_NEEDLEUSED;
        }
        // 7.
        if ((m_Flags2 & F2_TAKEDOWNNOTIFY) != 0)
        {
            // Sent before m_TakedownActor is cleared and after the victim's state is final, so the
            // AI receives the message with the outcome already applied.
            if (ai::ILevelAI* ai = AIOf(m_Level))
                ai->PostMessage(ai::MSG_END_TAKEDOWN_BLOCK, self, victim);
            m_Flags2 &= ~F2_TAKEDOWNNOTIFY;
        }
        m_Flags &= ~F_BLOCKFIGHT;
        m_TakedownActor = nullptr;
    }
    // 8. A needle brought from the inventory (no slot of the player's holds it) goes out of sight.
    if (self != nullptr)
    {
        self->SetFlag(BaseActor::F_PERFORMINGTAKEDOWN, false);
        BaseCombatWeapon* needle = m_TakedownWeapon;
        // Three conditions limit this to a needle brought out for the takedown: there is a weapon,
        // it carries the needle's code, and none of the player's slots holds it. A needle he
        // carries in a slot stays visible.
        const BaseCombatWeaponTemplate* t = needle != nullptr ? needle->GetWeaponTemplate() : nullptr;
        if (t != nullptr && t->m_WeaponId == kNeedleCode &&
            std::find(std::begin(self->m_WeaponSlots), std::end(self->m_WeaponSlots), needle) ==
                std::end(self->m_WeaponSlots))
        {
            needle->m_VmfNode.DetachTagNode();
            needle->m_VmfNode.SetHidden(true);
        }
    }
    // The current command is reset only if it is still the climb that the takedown set; another
    // one that has taken its place is kept. This part runs even when there was no victim, so the
    // control does not stay stuck in the climb.
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CLIMB)
        m_CurrentMoveCommand = MOVE_NONE;
    m_NextMoveCommand = MOVE_NONE;
    m_ClimbKind = 0;
    m_ClimbCancelAnim = -1;
}

} // namespace Vesk::kavrel
