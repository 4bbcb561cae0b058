// Ladders and ledges: climbing a ladder up in its loop, sliding down it in steps, the exit at its
// top; hanging from a ledge, moving along it, climbing up onto it; letting go of either.
#include "Client/player/ActorControl.h"

#include "Client/player/ActorControlClimbing.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseItem.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "World/ITraceCollision.h"

#include <cmath>

namespace Vesk::kavrel
{

using namespace motion;

namespace
{

// These are indices for GetLocomotionAnim, not animation ids. ClimbAnim turns them into ids that
// are checked against the character's animator, and StartCustom takes those ids.
constexpr int32_t kAnimLadderTop = 34;
constexpr int32_t kAnimLadderLoop = 35;
constexpr int32_t kAnimLadderSlide = 36;
constexpr int32_t kAnimLadderTopL = 38;
constexpr int32_t kAnimHangLeft = 40;
constexpr int32_t kAnimHangRight = 41;
constexpr int32_t kAnimHangUp = 42;
constexpr int32_t kAnimHangIdle = 43;
constexpr float kLadderStep = 3.7f;
// The height gained in one pass of the climb loop. UpdateLadder spreads it over the loop's own
// duration, so the climbing speed follows the animation's length and frame rate.
constexpr float kLadderClimbPerLoop = 7.399f;

// Class-wide: the last ledge direction and what it was computed from, the ladder's loop-sound
// volume and its camera-pitch blend.
uint32_t s_HangMask = MOVE_IDLE;
// The request that s_HangMask was computed for. UpdateHang classifies again when the request
// differs from this one.
uint32_t s_HangRequest = 0xFFFFFFFFu;
// Set to 0 when a move starts and raised by 3 a second while it runs, so the loop sound reaches
// full volume after a third of a second.
float s_LadderSoundVolume = 0.0f;
// Scales the pull on the camera pitch while he climbs or slides. It goes back to 0 when he stands
// still or leaves the ladder, so the pull sets in gently each time.
float s_LadderPitchBlend = 0.0f;

// Null without a level or a world. Callers test the result and have a fallback of their own for
// null.
ITraceCollision* TracerOf(const Level* level)
{
    return level != nullptr && level->GetWorld() != nullptr ? level->GetWorld()->GetTraceContext(0) : nullptr;
}

bool IsActive(const ActorControl& c)
{
    return c.m_Level != nullptr && c.m_Level->GetActiveCamera() == &c;
}

// The horizontal unit vector opposite to his facing: angle 0 faces +z, so this gives (0, 0, -1).
// On a ladder or ledge it points away from the wall.
Vector3 BackOf(const BaseActor* actor)
{
    return Vector3(-std::sin(actor->m_Angle), 0.0f, -std::cos(actor->m_Angle));
}

// The local transform is rebuilt from the new position before the node is marked as changed and
// queued for its update.
void MoveNodeTo(BaseCombatActor* actor, const Vector3& position)
{
    VmfNode& node = actor->GetModelNode();
    node.m_Position = position;
    node.UpdateLocalTransform();
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    // Queued once: the frame that moves him here may hand him to the position blend, which moves
    // and queues him again before the world's update.
    node.NotifyUpdate(1);
}

// The actor's flag and the animator's pause go together. A move that starts on the ladder has to
// undo both, or he would climb in a still pose.
void Freeze(BaseCombatActor* actor, bool on)
{
    actor->SetFlag2(BaseActor::F2_FROZEN, on);
    actor->GetAnimContext().m_AnimatorContext.SetPaused(on);
}

// Sets the same frame in each blender, so the pose is the same whichever of them contributes to
// it.
void HoldLoopAt(BaseCombatActor* actor, int32_t anim, float frame)
{
    VmfAnimator::Context& ac = actor->GetAnimContext().m_AnimatorContext;
    for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
        ac.SetAnimationTime(b, anim, frame, true);
}

// The ladder stops where it is: frozen, still, its loop sound paused.
void StopOnLadder(ActorControl& c)
{
    BaseCombatActor* actor = c.m_ControlActor;
    Freeze(actor, true);
    actor->SetFlag(BaseActor::F_SWITCHBUSY, false);
    c.m_ClimbModeMove = MOVE_IDLE;
    // The one-second limit that UpdateLadder allows for reaching a rung counts from zero again at
    // the next stop.
    c.m_StopWaitTime = 0.0f;
    actor->ControlLoopSound(0, 0.0f);
}

// The phase of the climb loop that plays on the custom channel; -1 without one.
float LoopPhase(BaseCombatActor* actor, const VmfAnimator::Animation** playing = nullptr)
{
    float time = 0.0f;
    // With two or more blenders the custom channel is read from the second one, otherwise from the
    // first.
    const VmfAnimator::Animation* a =
        actor->GetAnimContext().m_AnimatorContext.GetNumBlenders() > 1
            ? actor->GetAnimContext().m_AnimatorContext.GetChannelAnimationInfo(1, 2, time)
            : actor->GetAnimContext().m_AnimatorContext.GetChannelAnimationInfo(0, 2, time);
    // Handed out before the loop range is checked, so the caller can tell "nothing plays" (null)
    // from "plays, but has no loop range" (set, with a phase of -1).
    if (playing != nullptr)
        *playing = a;
    // The negated comparison also turns away an empty or reversed loop range, which would
    // otherwise be the divisor below.
    if (a == nullptr || !(a->m_LoopEnd - a->m_LoopStart > 0.0f))
        return -1.0f;
    // With a loop from 10 to 40 and a time of 25 the phase is 15 / 30 = 0.5.
    return (time - a->m_LoopStart) / (a->m_LoopEnd - a->m_LoopStart);
}

bool StartCustom(BaseCombatActor* actor, int32_t anim, float fadeIn, float fadeOut)
{
    // A negative id is refused here, so the -1 of ClimbAnim can be passed straight in and simply
    // gives false.
    return anim >= 0 && actor->StartCustomAnimation(anim, fadeIn, -1, false, 1, fadeOut, false, 0);
}

// The side and up delays start again with the idle; an idle that the character lacks leaves them.
void PlayHangIdle(ActorControl& c)
{
    if (StartCustom(c.m_ControlActor, ClimbAnim(c, kAnimHangIdle, nullptr), 0.05f, 0.2f))
        c.m_HangLeftDelay = c.m_HangRightDelay = c.m_HangUpDelay = -1.0f;
}

// The let-go request of this frame, or the let-go key.
bool LetGoWanted(const ActorControl& c, bool request)
{
    if (request)
        return true;
    // The devices are read for the active camera's control alone, and not while another HUD screen
    // is up. A request from the movement code has already been granted above.
    if (!IsActive(c) || ControlHud().Screen() != HudScreen::Idle)
        return false;
    // When a pad is present its button decides alone and the keyboard is not asked.
    if (const InputXPad* pad = GetPlayerPad())
        return (pad->m_State.Gamepad.wButtons & InputXPad::BUTTON_B) != 0;
    const InputServer* input = g_sgInputServer;
    if (input == nullptr || c.m_Config == nullptr || input->m_nNumKeys <= 0)
        return false;
    // Just the last key in the input server's list is compared with the configured one. The check
    // for an empty list above keeps the index from becoming -1.
    return input->GetKey(input->m_nNumKeys - 1) == c.m_Config->m_KeysConfig.PickUp;
}

// The distance the template's box moved; -1 without a world to ask. A sweep that could not be
// made leaves the box where it started (it moved 0), one that was stopped where it stopped.
float SweepQuad(const ActorControl& c, const Vector3& from, const Vector3& to, Vector3& out)
{
    const BaseActorTemplate* tmpl = c.m_ControlActor->GetActorTemplate();
    const BaseActorTemplate::CollisionShape shape =
        tmpl != nullptr ? tmpl->m_Collision[BaseActorTemplate::SHAPE_DEFAULT] : BaseActorTemplate::CollisionShape{};
    // Set first, so that without a world the caller gets the full way as its end point along with
    // the -1.
    out = to;
    ITraceCollision* tracer = TracerOf(c.m_Level);
    if (tracer == nullptr)
        return -1.0f;
    // The sweep runs on the box's centre, so the template's offset is added to both ends here and
    // taken off the result again.
    Vector3 stop = to + shape.m_Offset;
    tracer->CheckQuad(shape.m_Radius, from + shape.m_Offset, to + shape.m_Offset, &stop, 1, 0, nullptr);
    // `to` is not read after this write, so `out` may be the same variable as `to`, as it is at
    // the ladder's top. `from` is still needed for the length and must be a different one.
    out = stop - shape.m_Offset;
    return (out - from).GetLength();
}

} // namespace

// With 0 remembered as the last request, the next nonzero request counts as a change, and
// UpdateHang classifies it afresh for the new ledge.
void ResetHangDirection()
{
    s_HangMask = MOVE_IDLE;
    s_HangRequest = 0;
}

// Takes the angle in radians, already brought into 0 to two pi: 90 degrees gives MOVE_RIGHT, 180
// MOVE_BACK, 270 MOVE_LEFT. A negative angle would not wrap; -90 degrees would fall through to
// MOVE_FORWARD.
uint32_t HangDirectionClass(float h)
{
    // Where two ranges meet, 150 degrees is already away from the wall and 210 degrees already to
    // the side.
    const float d = h * kDegrees;
    if (d >= 210.0f && d <= 315.0f)
        return MOVE_LEFT;
    if (d >= 45.0f && d < 150.0f)
        return MOVE_RIGHT;
    if (d >= 150.0f && d < 210.0f)
        return MOVE_BACK;
    // What remains is the sector around the wall: above 315 degrees, or below 45.
    return MOVE_FORWARD;
}

// Two stretches of the climb loop in which he may stop. The phase of -1 that LoopPhase gives
// without a loop lies in neither, so then the time limit in UpdateLadder ends the climb.
bool IsLadderRungWindow(float phase)
{
    return (phase >= 0.1f && phase <= 0.225f) || (phase >= 0.65f && phase <= 0.775f);
}

// Chooses between the two exit animations by the loop's phase: 0.5 leads to kAnimLadderTop, while
// 0.9, and also -1 for no loop, leads to kAnimLadderTopL.
bool IsLadderTopRight(float phase)
{
    return phase >= 0.374f && phase <= 0.875f;
}

// Tests the place he is about to move to, not where he is. With him at height 0 and the next slide
// step ending at -3.7, a player at -20 is 16.3 away and blocks it.
bool OtherPlayerInTheWay(const ActorControl& c, const Vector3& at)
{
    const Level* level = c.m_Level;
    // A control that is not the active camera gets "free" here, so others do not hold up its
    // moves.
    if (level == nullptr || level->m_NumPlayers <= 1 || level->GetActiveCamera() != &c)
        return false;
    for (int32_t i = 0; i < level->m_NumPlayers && i < Level::MAX_PLAYERS; ++i)
    {
        const BaseCombatActor* other = level->m_PlayerControls[i].GetActor();
        if (other == nullptr || other == c.m_ControlActor)
            continue;
        const Vector3 p = const_cast<BaseCombatActor*>(other)->GetModelNode().m_Position;
        if (std::fabs(p.x - at.x) < 6.0f && std::fabs(p.z - at.z) < 6.0f && std::fabs(p.y - at.y) < 18.0f)
            return true;
    }
    return false;
}

// Unlike OtherPlayerInTheWay this answers for an inactive control too, has a narrower box whose
// borders count as inside, and looks from the point up to 18 units above it but not below.
bool OtherPlayerAtClimbPoint(const ActorControl& c, const Vector3& at)
{
    const Level* level = c.m_Level;
    if (level == nullptr || level->m_NumPlayers <= 1)
        return false;
    for (int32_t i = 0; i < level->m_NumPlayers && i < Level::MAX_PLAYERS; ++i)
    {
        const BaseCombatActor* other = level->m_PlayerControls[i].GetActor();
        if (other == nullptr || other == c.m_ControlActor)
            continue;
        const Vector3 p = const_cast<BaseCombatActor*>(other)->GetModelNode().m_Position;
        if (std::fabs(p.x - at.x) <= 3.0f && std::fabs(p.z - at.z) <= 3.0f && p.y >= at.y && p.y <= at.y + 18.0f)
            return true;
    }
    return false;
}

int32_t ClimbAnim(ActorControl& c, int32_t index, const VmfAnimator::Animation** info)
{
    // Cleared before the checks, so a result of -1 comes with a null info. PlayableFps accepts
    // that null.
    if (info != nullptr)
        *info = nullptr;
    const int32_t anim = c.GetLocomotionAnim(index);
    const VmfAnimator* animator = c.m_ControlActor != nullptr
                                      ? c.m_ControlActor->GetAnimContext().m_AnimatorContext.GetAnimator()
                                      : nullptr;
    // The id must also lie within the animator's own list, because it is used as an index just
    // below.
    if (anim < 0 || animator == nullptr || anim >= animator->GetNumAnims())
        return -1;
    if (info != nullptr)
        *info = &animator->GetAnimation(anim);
    return anim;
}

// Gives 0 for a missing animation or a rate near zero. Callers test for more than 0 before they
// divide by it.
float PlayableFps(const VmfAnimator::Animation* info)
{
    return info != nullptr && info->m_FPS >= 0.001f ? info->m_FPS : 0.0f;
}

// Needs a control actor; the callers have checked for one. It starts a short position blend, ends
// the climb's state and sets up the fall. m_ClimbObject itself is left set.
void LetGoOfClimb(ActorControl& c, bool ladder)
{
    BaseCombatActor* actor = c.m_ControlActor;
    const Vector3 position = actor->GetModelNode().m_Position;
    // Where a sphere from behind him stops.
    const Vector3 back = BackOf(actor);
    // The sphere starts 7 units behind him and moves towards the wall: up to his own position at a
    // ledge, up to 7 units past it at a ladder. Without a tracer he ends at this starting point.
    const Vector3 from = position + back * 7.0f;
    const Vector3 to = ladder ? position - back * 7.0f : position;
    Vector3 landing = from;
    if (ITraceCollision* tracer = TracerOf(c.m_Level))
    {
        Vector3 stop = to;
        tracer->CheckSphere(6.0f, from, to, &stop, 1, nullptr, nullptr);
        landing = stop;
    }
    // A tenth of a second's blend there.
    ActorControl::ClimbKey& key = c.m_ClimbBlend.Keys[0];
    key.Start = position;
    key.End = landing;
    key.StartYaw = key.EndYaw = actor->m_Angle;
    key.Rate = 10.0f;
    c.m_ClimbBlend.NumKeys = 1;
    c.m_ClimbBlend.CurrentKey = 0;
    c.m_ClimbBlend.Progress = 0.0f;
    c.m_Flags |= ActorControl::F_CLIMBBLENDPOS;
    if (ladder)
    {
        c.m_Flags |= ActorControl::F_CAMPITCHBLEND;
        // The pitch blend starts from the present pitch, because the ladder has been pulling the
        // camera up or down.
        c.m_PitchReturnStart = c.m_CameraPitch;
        c.m_PitchReturnTime = 0.0f;
    }
    else
        c.m_Flags &= ~(ActorControl::F_SPECIALMOVE | ActorControl::F_SLOWDIP);
    c.m_ClimbKind = 0;
    c.m_LastClimbObject = c.m_ClimbObject;
    s_LadderPitchBlend = 0.0f;
    // The climb's animation and sound end.
    actor->StopCustomAnimation(ladder ? 0.3f : 0.2f);
    // He may have been standing still, and therefore frozen, on the ladder. Without this the
    // animator would stay paused during the fall.
    Freeze(actor, false);
    if (ladder)
        actor->ControlLoopSound(2, 0.3f);
    // He falls: off the ground, downwards at 30 units a second.
    actor->m_MoveController.m_Flags &= ~(0x4000u | 0x8u);
    actor->m_MoveController.m_Motion = Vector3(0.0f, -30.0f / 60.0f, 0.0f);
    actor->SetFlag(BaseActor::F_FALLING, true);
    // The fall is measured from the height at which he let go.
    actor->m_FallStartHeight = position.y;
    actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
    // The carried item is shown again; it may have no node.
    if (actor->m_PickupItem != nullptr && actor->m_PickupItem->m_Node != nullptr)
        actor->m_PickupItem->m_Node->m_INodeFlags &= ~INode::HIDDEN;
}

void ActorControl::UpdateHang(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    GeomHelper* helper = m_ClimbObject;
    if (actor == nullptr || helper == nullptr)
        return;
    bool letGo = false;
    // The direction asked for, against the wall.
    const uint32_t request = MoveCommand(m_NextMoveCommand) == MOVE_WALK ? MoveDirections(m_NextMoveCommand) : MOVE_IDLE;
    // The class is kept while the request stays the same, so turning the camera with the direction
    // held does not change his way along the ledge. The move angle is also set to zero after its
    // use below, so it must not be read for the same request again.
    if (request != s_HangRequest)
    {
        s_HangRequest = request;
        s_HangMask = MOVE_IDLE;
        if (request != MOVE_IDLE && request != 0)
        {
            float wanted = m_CameraYaw + m_MoveAngle, yaw = actor->m_Angle;
            NormalizeYawPair(wanted, yaw);
            // std::fmod keeps the sign, so a difference of -90 degrees stays negative and the next
            // lines make it 270, which is MOVE_LEFT.
            float h = std::fmod(wanted - yaw, kTwoPi);
            if (h < 0.0f)
                h += kTwoPi;
            m_MoveAngle = 0.0f;
            s_HangMask = HangDirectionClass(h);
        }
    }
    // The limits below act on a copy, so the remembered class survives a frame in which it may not
    // be used.
    uint32_t mask = s_HangMask;
    // Bit 0x2 of the helper's record rules out moving sideways, and bit 0x4 rules out climbing up
    // onto the ledge.
    if ((helper->m_Record.flags & 0x2) != 0 && (mask == MOVE_LEFT || mask == MOVE_RIGHT))
        mask = MOVE_IDLE;
    if ((helper->m_Record.flags & 0x4) != 0 && mask == MOVE_FORWARD)
        mask = MOVE_IDLE;
    if (actor->HasFlag(BaseActor::F_SWITCHBUSY) && !IsActive(*this))
        mask = MOVE_IDLE;
    // The cool-down after a step.
    if (m_HangStepTime > 0.0f)
    {
        m_HangStepTime -= dt;
        // A sideways step sets F_SPECIALMOVE, and then the time just decides when that flag drops
        // while the update goes on. Without the flag the update stops here until the time is up,
        // and then the move is cleared.
        if ((m_Flags & F_SPECIALMOVE) != 0)
        {
            if (m_HangStepTime < 0.0f)
                m_Flags &= ~F_SPECIALMOVE;
        }
        else if (m_HangStepTime >= 0.0f)
            return;
        else
            m_ClimbModeMove = MOVE_IDLE;
    }
    const Vector3 position = actor->GetModelNode().m_Position;
    if (m_ClimbModeMove == MOVE_IDLE)
    {
        // Still: the idle comes back when its delay runs out.
        if (m_HangIdleDelay > 0.0f)
        {
            m_HangIdleDelay -= dt;
            if (m_HangIdleDelay < 0.0f)
                PlayHangIdle(*this);
        }
    }
    else
    {
        // Along the ledge.
        ClimbKey& key = m_ClimbBlend.Keys[0];
        m_ClimbBlend.Progress += key.Rate * dt;
        if (m_ClimbBlend.Progress > 1.0f)
        {
            // Clamped so that the interpolation below ends exactly on the key's end point even
            // after a long frame.
            m_ClimbBlend.Progress = 1.0f;
            m_ClimbModeMove = MOVE_IDLE;
            // If the delay is still positive, the rest of the step's animation plays first and the
            // branch above brings the idle.
            if (m_HangIdleDelay < 0.0f && request == MOVE_IDLE)
                PlayHangIdle(*this);
        }
        const float t = m_ClimbBlend.Progress;
        MoveNodeTo(actor, key.Start * (1.0f - t) + key.End * t);
    }
    // A new move.
    if (mask != m_ClimbModeMove)
    {
        if (mask == MOVE_FORWARD)
        {
            const VmfAnimator::Animation* info = nullptr;
            const int32_t anim = ClimbAnim(*this, kAnimHangUp, &info);
            const float fps = PlayableFps(info);
            const float top = helper->ToWorld(0.0f, helper->m_Size.y * 0.5f, 0.0f).y;
            const Vector3 forward(std::sin(actor->m_Angle), 0.0f, std::cos(actor->m_Angle));
            const Vector3 over(position.x, top + 2.0f, position.z);
            Vector3 ahead, down;
            // The order matters: each test needs the result of the one before, and the animation
            // starts last, after the way is known to be free. The box must get at least 3 of the
            // 3.4 units over the top, then it is lowered by up to 3 to find the landing.
            if (anim >= 0 && fps > 0.0f && SweepQuad(*this, over, over + forward * 3.4f, ahead) >= 3.0f &&
                SweepQuad(*this, ahead, ahead - Vector3(0.0f, 3.0f, 0.0f), down) >= 0.0f &&
                !OtherPlayerInTheWay(*this, down) && StartCustom(actor, anim, 0.1f, 0.2f))
            {
                ClimbKey& key = m_ClimbBlend.Keys[0];
                key.Start = position;
                key.End = down;
                key.StartYaw = key.EndYaw = actor->m_Angle;
                // The blend takes as long as the animation: 60 frames at 30 a second give a rate
                // of 0.5, so two seconds. An animation without a length gets a tenth of a second.
                key.Rate = info->m_EndFrame > info->m_StartFrame ? fps / (info->m_EndFrame - info->m_StartFrame) : 10.0f;
                m_ClimbBlend.NumKeys = 1;
                m_ClimbBlend.CurrentKey = 0;
                m_ClimbBlend.Progress = 0.0f;
                m_Flags2 |= F2_CLIMBEXIT;
                m_ClimbKind = 0;
                m_Flags &= ~(F_SPECIALMOVE | F_SLOWDIP);
                m_Flags |= F_CLIMBBLENDPOS;
                actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
                actor->PlayMoveSound(3, 1.0f);
                // Leaving here skips the let-go test, so a key held in this frame cannot drop him
                // out of the exit just begun.
                return;
            }
        }
        else if ((mask == MOVE_LEFT || mask == MOVE_RIGHT) && m_ClimbModeMove == MOVE_IDLE)
        {
            // MOVE_RIGHT is the helper's positive x axis, and it goes with m_HangLeftDelay and
            // kAnimHangLeft. The delays, the animation and the sign of the distance all depend on
            // this one flag and must change together.
            const bool positive = mask == MOVE_RIGHT;
            float& delay = positive ? m_HangLeftDelay : m_HangRightDelay;
            float& other = positive ? m_HangRightDelay : m_HangLeftDelay;
            bool wait = false;
            // Counts down while the direction is held and no step is running, so a repeated step
            // on the same side waits for it.
            if (delay > 0.0f)
            {
                delay -= dt;
                wait = delay > 0.0f;
            }
            const VmfAnimator::Animation* info = nullptr;
            const int32_t anim = ClimbAnim(*this, positive ? kAnimHangLeft : kAnimHangRight, &info);
            const float fps = PlayableFps(info);
            if (!wait && anim >= 0 && fps > 0.0f)
            {
                const float x = helper->ToLocal(position).x;
                const float room = helper->m_Size.x * 0.5f - 4.0f;
                // A step is 4.875 units, cut short to stay 4 units from the ledge's end. On a
                // ledge 40 wide the limit is 16, so from x = 13 a step to the right is 3 units.
                float d = positive ? (x + 4.875f > room ? room - x : 4.875f) : (x - 4.875f < -room ? x + room : 4.875f);
                // The difference of two transformed points leaves the helper's position out and
                // gives the direction of its x axis in the world.
                const Vector3 axis = helper->ToWorld(1.0f, 0.0f, 0.0f) - helper->ToWorld(0.0f, 0.0f, 0.0f);
                const Vector3 target = position + axis * (positive ? d : -d);
                if (d < 0.5f)
                {
                    // At the end of the ledge no step starts. The tiny positive delay lets the
                    // countdown above cross zero on a coming frame and play the idle, unless it
                    // already plays or is pending.
                    if (actor->m_CustomAnimId != ClimbAnim(*this, kAnimHangIdle, nullptr) && m_HangIdleDelay < 0.0f)
                        m_HangIdleDelay = 0.00001f;
                    return;
                }
                if (!OtherPlayerInTheWay(*this, target))
                {
                    ClimbKey& key = m_ClimbBlend.Keys[0];
                    key.Start = position;
                    key.End = target;
                    // He travels during 14 frames of the animation, at 28 frames a second half a
                    // second.
                    key.Rate = fps / 14.0f;
                    actor->StopCustomAnimation(0.25f);
                    StartCustom(actor, anim, 0.2f, 0.2f);
                    actor->PlayMoveSound(4, 1.0f); // "par_loop"
                    m_ClimbBlend.Progress = 0.0f;
                    // Used for a step to either side; the tests here just need to see that a step
                    // is running. The side itself is in the key's end point.
                    m_ClimbModeMove = MOVE_LEFT;
                    // What is left of the animation after the 14 frames of travel: with 24 frames
                    // at 30 a second, a third of a second. A shorter animation gives a negative
                    // value, and the idle then starts on arrival if nothing is requested.
                    m_HangIdleDelay = (info->m_EndFrame - info->m_StartFrame - 14.0f) / fps;
                    // The same side waits 8 frames of the animation's time before its next step,
                    // while the other side is freed at once.
                    delay = 8.0f / fps;
                    other = -1.0f;
                    m_Flags &= ~F_RUNREVERSE;
                    m_Flags |= F_SPECIALMOVE | F_SLOWDIP;
                    m_CameraDipWeight = -1.0f;
                    m_CameraDipRate = 0.15f;
                    m_CameraDipBlend = 0.0f;
                    m_HangStepTime = 0.2f;
                }
            }
        }
        else if (mask == MOVE_BACK)
            letGo = true;
    }
    // Letting go.
    if (LetGoWanted(*this, letGo))
        LetGoOfClimb(*this, false);
}

void ActorControl::UpdateLadder(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    GeomHelper* helper = m_ClimbObject;
    if (actor == nullptr || helper == nullptr)
        return;
    bool letGo = false;
    // Two direction bits are masked out, and a request with nothing else left in it counts as idle
    // below.
    uint32_t request = MoveCommand(m_NextMoveCommand) == MOVE_WALK ? MoveDirections(m_NextMoveCommand) & ~0x18u : MOVE_IDLE;
    if (request == 0)
        request = MOVE_IDLE;
    if (actor->HasFlag(BaseActor::F_SWITCHBUSY) && !IsActive(*this))
        request = MOVE_IDLE;
    const VmfAnimator::Animation* loopInfo = nullptr;
    const int32_t loop = ClimbAnim(*this, kAnimLadderLoop, &loopInfo);
    VmfNode& node = actor->GetModelNode();

    // Settling onto the ladder.
    if (m_LadderSettleTime > 0.0f)
    {
        m_LadderSettleTime -= dt;
        // Holds the pose on each frame of the settling, so the animation does not run on while he
        // is being moved.
        if (loop >= 0)
            HoldLoopAt(actor, loop, 7.0f);
        const ClimbKey& key = m_ClimbBlend.Keys[0];
        // The settling lasts 0.05 seconds: with 0.02 left, t is 0.6. The inner limit makes the
        // last frame, where the time is below zero, land exactly on the end point.
        const float t = std::fmin(1.0f, 1.0f - std::fmax(m_LadderSettleTime, 0.0f) / 0.05f);
        MoveNodeTo(actor, key.Start + (key.End - key.Start) * t);
        if (m_LadderSettleTime < 0.0f)
        {
            Freeze(actor, true);
            actor->SetFlag(BaseActor::F_SWITCHBUSY, false);
            actor->ControlLoopSound(0, 0.0f);
        }
        // Until he has settled, neither a move nor letting go is looked at.
        return;
    }

    // A new move from standing still.
    const bool moving = m_ClimbModeMove != MOVE_IDLE;
    // A running move does not turn round directly. The other direction counts as a stop, and the
    // new move starts once he stands still.
    if (request != MOVE_IDLE && moving && request != m_ClimbModeMove)
        request = MOVE_IDLE;
    if (request != MOVE_IDLE && !moving)
    {
        bool start = false;
        if (request == MOVE_BACK)
        {
            if (!OtherPlayerInTheWay(*this, node.m_Position - Vector3(0.0f, kLadderStep, 0.0f)))
            {
                // Each slide begins with a whole step to go, and a negative pause time means that
                // no pause is running.
                m_LadderSlideLeft = kLadderStep;
                m_LadderPauseTime = -1.0f;
                float time = 0.0f;
                const VmfAnimator::Animation* playing =
                    actor->GetAnimContext().m_AnimatorContext.GetChannelAnimationInfo(1, 2, time);
                // Remembered before the slide animation takes the channel, so that the pause after
                // the slide can put him back into the pose he left.
                m_LadderLoopFrame = playing != nullptr ? time - playing->m_LoopStart : 0.0f;
                const int32_t slide = ClimbAnim(*this, kAnimLadderSlide, nullptr);
                // Without a slide animation he still goes down: just the move is set, and the
                // animator stays paused and the loop sound is not started.
                if (StartCustom(actor, slide, 0.1f, 0.2f))
                {
                    actor->PlayMoveSound(6, 1.0f);
                    start = true;
                }
                else
                    m_ClimbModeMove = MOVE_BACK;
            }
        }
        else if (request == MOVE_FORWARD)
            start = true;
        if (start)
        {
            // Standing on the ladder is a frozen state, so it has to end before the animation can
            // be seen.
            Freeze(actor, false);
            actor->ControlLoopSound(1, 0.0f);
            s_LadderSoundVolume = 0.0f;
            m_ClimbModeMove = uint16_t(request);
        }
    }
    // Stopping: up only with the hands on a rung, or after a second.
    else if (moving && request == MOVE_IDLE && m_ClimbModeMove != MOVE_BACK)
    {
        const VmfAnimator::Animation* playing = nullptr;
        const float phase = LoopPhase(actor, &playing);
        // With no animation on the channel, or with m_ClimbKind other than 1, there is no rung to
        // wait for and he stops at once.
        bool stop = playing == nullptr || m_ClimbKind != 1;
        if (!stop && m_ClimbModeMove == MOVE_FORWARD)
        {
            m_StopWaitTime += dt;
            stop = IsLadderRungWindow(phase) || m_StopWaitTime > 1.0f;
        }
        if (stop)
            StopOnLadder(*this);
    }

    // Moving.
    float dy = 0.0f;
    if (m_ClimbModeMove == MOVE_IDLE)
        s_LadderPitchBlend = 0.0f;
    else
    {
        s_LadderSoundVolume = std::fmin(1.0f, s_LadderSoundVolume + 3.0f * dt);
        if (g_sgSoundMgr != nullptr && actor->m_LoopSound != -1)
            g_sgSoundMgr->SetEffectVolume(SoundEffectHandle(actor->m_LoopSound), s_LadderSoundVolume);
        const float top = helper->ToWorld(0.0f, helper->m_Size.y * 0.5f, 0.0f).y;
        const float bottom = helper->ToWorld(0.0f, -helper->m_Size.y * 0.5f, 0.0f).y;
        if (m_ClimbModeMove == MOVE_FORWARD)
        {
            const float fps = PlayableFps(loopInfo);
            const float animTime = fps > 0.0f ? (loopInfo->m_LoopEnd - loopInfo->m_LoopStart) / fps : 0.0f;
            // Without a usable length the division is skipped and dy stays 0, so he hangs in place
            // rather than jumping.
            if (!(animTime > 0.0f))
                LogWarning("WARNING: Client/ActorControl: animTime>0.0f");
            else
                dy = kLadderClimbPerLoop * dt / animTime;
            // Looks a whole loop ahead, so he stops before he climbs into another player, and
            // stands frozen as after an ordinary stop.
            if (OtherPlayerInTheWay(*this, node.m_Position + Vector3(0.0f, kLadderClimbPerLoop, 0.0f)))
            {
                dy = 0.0f;
                Freeze(actor, true);
                m_ClimbModeMove = MOVE_IDLE;
                actor->ControlLoopSound(0, 0.0f);
            }
            else
            {
                // Pulls the view up towards -40 degrees, at up to 90 degrees a second once the
                // blend is full. The smaller of the two values keeps it from passing that angle.
                if (m_CameraPitch > -0.6981317f)
                {
                    s_LadderPitchBlend = std::fmin(1.0f, s_LadderPitchBlend + 1.5f * dt);
                    m_LookPitchDelta -= std::fmin(kPi * 0.5f * dt, m_CameraPitch + 0.6981317f) * s_LadderPitchBlend;
                }
                // This frame's climb is counted in. On true the position blend of the exit, or a
                // stop, has taken over, and moving him further here would disturb it.
                if (node.m_Position.y + dy > top - 18.5f && ClimbOutAtLadderTop())
                    return;
                // A refused exit has stopped him below the top, no longer busy; otherwise he is
                // busy while he climbs.
                if (m_ClimbModeMove == MOVE_IDLE)
                    dy = 0.0f;
                else
                    actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
            }
        }
        else if (m_ClimbModeMove == MOVE_BACK)
        {
            // The short rest after the last step: no movement, the remembered pose held, then the
            // ordinary stop.
            if (m_LadderPauseTime > 0.0f)
            {
                m_LadderPauseTime -= dt;
                if (m_LadderPauseTime < 0.0f)
                    StopOnLadder(*this);
                if (loop >= 0)
                    HoldLoopAt(actor, loop, m_LadderLoopFrame);
            }
            else
            {
                dy = -60.0f * dt;
                // dy is negative, so this counts the step down, and a value below zero is how far
                // the frame went past its end.
                m_LadderSlideLeft += dy;
                actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
                if (m_LadderSlideLeft < 0.0f)
                {
                    const bool more = request == MOVE_BACK &&
                                      !OtherPlayerInTheWay(*this, node.m_Position - Vector3(0.0f, kLadderStep, 0.0f));
                    if (!more)
                    {
                        // The loop animation returns here so that the pause has it to hold at the
                        // remembered frame.
                        StartCustom(actor, loop, 0.1f, 0.2f);
                        actor->ControlLoopSound(2, 0.2f);
                        actor->PlayMoveSound(5, 1.0f);
                        m_LadderPauseTime = 0.1f;
                        // With 0.5 left and dy at -1 the remainder is -0.5, and dy becomes -0.5,
                        // so he stops exactly at the step's end.
                        dy -= m_LadderSlideLeft; // only the rest of the finished step
                    }
                    // When he slides on, the overshoot is carried into the next step: -0.5 becomes
                    // 3.2. After a last step the value is set anew at the next start.
                    m_LadderSlideLeft += kLadderStep;
                    // The ground below: too close, and he lets go.
                    const Vector3 probe = node.m_Position + BackOf(actor) * 2.0f + Vector3(0.0f, dy, 0.0f);
                    ITraceCollision* tracer = TracerOf(m_Level);
                    Vector3 stop = probe;
                    if (tracer == nullptr)
                        letGo = true;
                    else
                    {
                        tracer->CheckSphere(2.0f, probe, probe - Vector3(0.0f, kLadderStep, 0.0f), &stop, 1, nullptr,
                                            nullptr);
                        // The sphere was to sink 3.7 units; if it got less than 3.33 there is no
                        // room for another step. The comparison has to stay a little below the
                        // full step, or free air would count as ground.
                        if (probe.y - stop.y < 3.33f)
                            letGo = true;
                    }
                }
                // Near the foot he lets go, from no lower than that: a long frame's slide would
                // otherwise take him past it into the floor.
                if (node.m_Position.y + dy < bottom + 10.0f)
                {
                    letGo = true;
                    // With the foot at 0, a height of 10.4 and dy at -1, dy becomes -0.4 and he
                    // ends at 10. If he is already lower, the inner limit gives 0, so he is not
                    // lifted.
                    dy = std::fmax(dy, std::fmin(0.0f, bottom + 10.0f - node.m_Position.y));
                }
                // The counterpart of the climb: the view is pulled down towards 65 degrees, at up
                // to a full turn a second.
                if (m_CameraPitch < 1.134464f)
                {
                    s_LadderPitchBlend = std::fmin(1.0f, s_LadderPitchBlend + 3.0f * dt);
                    m_LookPitchDelta += std::fmin(kTwoPi * dt, 1.134464f - m_CameraPitch) * s_LadderPitchBlend;
                }
            }
        }
        if (dy != 0.0f)
            MoveNodeTo(actor, node.m_Position + Vector3(0.0f, dy, 0.0f));
    }
    // Letting go.
    if (LetGoWanted(*this, letGo))
        LetGoOfClimb(*this, true);
}

// The exit at the ladder's top; false when it is refused (the climb then stops).
bool ActorControl::ClimbOutAtLadderTop()
{
    // Called from UpdateLadder, which has checked both the actor and the helper; they are used
    // here without a test.
    BaseCombatActor* actor = m_ControlActor;
    GeomHelper* helper = m_ClimbObject;
    const Vector3 position = actor->GetModelNode().m_Position;
    const float top = helper->ToWorld(0.0f, helper->m_Size.y * 0.5f, 0.0f).y;
    // The exit of the loop's phase.
    const float phase = LoopPhase(actor);
    const VmfAnimator::Animation* info = nullptr;
    const int32_t anim = ClimbAnim(*this, IsLadderTopRight(phase) ? kAnimLadderTop : kAnimLadderTopL, &info);
    const float fps = PlayableFps(info);
    if (anim < 0 || fps <= 0.0f)
    {
        LogWarning("WARNING: Client/ActorControl: 0");
        StopOnLadder(*this);
        // True although no exit began: he has been stopped, and the caller must end its update
        // just as after a started exit.
        return true;
    }
    // The landing point ahead over the top.
    const Vector3 forward(std::sin(actor->m_Angle), 0.0f, std::cos(actor->m_Angle));
    // The sweep starts 3 units above the top, about 6.5 ahead of him, and goes down 5, so the
    // landing lies between 3 above and 2 below the ladder's top.
    const Vector3 over(position.x + forward.x * 6.493f, top + 3.0f, position.z + forward.z * 6.493f);
    Vector3 landing = over - Vector3(0.0f, 5.0f, 0.0f);
    if (SweepQuad(*this, over, landing, landing) < 0.0f)
        landing = over - Vector3(0.0f, 5.0f, 0.0f);
    bool room = true;
    if (ITraceCollision* tracer = TracerOf(m_Level))
    {
        const Vector3 from = landing + Vector3(0.0f, 6.0f, 0.0f);
        const Vector3 to = from + forward * 2.5f;
        // The answer's stop point says how far the sphere got, whether the way was free or not.
        Vector3 stop = to;
        tracer->CheckSphere(5.0f, from, to, &stop, 1, nullptr, nullptr);
        // A sphere standing on the landing must get at least half a unit further forward; less
        // means that something blocks the way. Without a tracer the room is assumed.
        room = (stop - from).GetLength() >= 0.5f;
    }
    if (!room || OtherPlayerInTheWay(*this, landing))
    {
        // This clears the running move, and the caller recognises the refusal by that and does not
        // move him.
        StopOnLadder(*this);
        return false;
    }
    // The exit starts.
    actor->ControlLoopSound(2, 0.0f);
    StartCustom(actor, anim, 0.1f, 0.2f);
    landing.y += 0.0001f;
    // Up the last rungs, then over onto the landing.
    const float frames = info->m_EndFrame - info->m_StartFrame;
    ClimbKey& first = m_ClimbBlend.Keys[0];
    ClimbKey& second = m_ClimbBlend.Keys[1];
    first.Start = position;
    first.End = Vector3(position.x, top - 16.4f, position.z);
    // The rise takes 15 frames of the animation, half a second at 30 frames a second.
    first.Rate = fps / 15.0f;
    // The second key begins where the first ends, so there is no jump between them.
    second.Start = first.End;
    second.End = landing;
    // The rest of the animation belongs to the way over the top: 60 frames at 30 a second leave
    // 45, so 1.5 seconds, and both keys together last as long as the animation. With 15 frames or
    // fewer the second key takes one frame's time.
    second.Rate = frames > 15.0f ? fps / (frames - 15.0f) : fps;
    first.StartYaw = first.EndYaw = second.StartYaw = second.EndYaw = actor->m_Angle;
    m_ClimbBlend.NumKeys = 2;
    m_ClimbBlend.CurrentKey = 0;
    m_ClimbBlend.Progress = 0.0f;
    m_Flags |= F_CLIMBBLENDPOS | F_CAMPITCHBLEND;
    m_PitchReturnStart = m_CameraPitch;
    m_PitchReturnTime = 0.0f;
    m_Flags2 |= F2_CLIMBEXIT;
    // The ladder state ends here; from now on the two keys and the flags above describe his
    // movement.
    m_ClimbKind = 0;
    m_LastClimbObject = m_ClimbObject;
    s_LadderPitchBlend = 0.0f;
    Freeze(actor, false);
    actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
    actor->PlayMoveSound(7, 1.0f);
    return true;
}

} // namespace Vesk::kavrel
