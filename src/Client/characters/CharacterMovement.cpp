// Characters: the move controller's set-up and collision shapes, landing after a jump, step and
// movement sounds, the loop sound of stairs, and snapping to a wall and away from it.
#include "Client/characters/BaseActor.h"

#include <cmath>

#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

// Prepares a character's move controller from its template, ends its jumps, and keeps its movement
// sounds and wall state in step with its flags. InitMoveController copies the template's values
// and then calls SetCollisionShape, which needs the same template. PlayMoveSound takes an index
// and picks a jump, step or named sound; a looping one leaves its handle in m_LoopSound, which
// ControlLoopSound later pauses, resumes or ends. SetWallSnap moves the character on and off the
// wall, and TurnAwayFromWall builds on it. The step counter is shared by all characters; the code
// here raises it but does not reset it.
int32_t BaseActor::s_StepSoundsThisFrame = 0;

namespace
{

using T = BaseActorTemplate;
using F = NodePhysicsFlags;

constexpr uint32_t kMoveFilter = 0x1100F;
constexpr uint32_t kPlayerFilter = 0x4000;
// Step sounds of others are heard up to 80 units away, the other movement sounds up to 120.
constexpr float kStepHearing = 80.0f;
constexpr float kMoveHearing = 120.0f;
// The controller's new shape is checked only while it moves slower than this (squared speed).
constexpr float kShapeCheckSpeed2 = 0.1f;

bool IsRunKind(int32_t kind)
{
    return kind == T::ST_RUN || kind == T::ST_RUN_RIGHT || kind == T::ST_RUN_BACK;
}

// The movement sounds by index (kind 5 presets), looked up once each; a name that is not there
// is remembered as missing.
constexpr const char* kMoveSoundNames[14] = {nullptr,          "man_climb",    "par_jump",       "par_over",
                                             "par_loop",       "stair_uploop", "stair_downloop", "stair_over",
                                             "stair_fromdown", "stair_fromup", nullptr,          "towall_sit",
                                             "towall_stand",   "towall_out"};

SoundEffectId MoveSoundId(int32_t index)
{
    // The cache is shared by all characters. A slot is marked as looked up only when a sound
    // manager exists, so a call made before that does not record the name as missing.
    static SoundEffectId s_Ids[14];
    static bool s_Looked[14] = {};
    if (index < 0 || index >= 14 || kMoveSoundNames[index] == nullptr || g_sgSoundMgr == nullptr)
        return SOUND_EFFECT_NONE;
    if (!s_Looked[index])
    {
        s_Looked[index] = true;
        s_Ids[index] = g_sgSoundMgr->FindEffect(kMoveSoundNames[index], 0xFFFFFFFFu, 5);
    }
    return s_Ids[index];
}

// Takes the jump sound of the surface underfoot. When there is no surface, or it has no such
// sound, the default surface's sound is used, and that may itself be none.
SoundEffectId JumpSound(const NodePhysicsController& collider)
{
    const SurfaceDesc::Material* s = GroundSurfaceOf(collider);
    if (s != nullptr && s->m_PlayerJumpSound != SOUND_EFFECT_NONE)
        return s->m_PlayerJumpSound;
    s = SurfaceDesc::GetDefaultSurface();
    return s != nullptr ? s->m_PlayerJumpSound : SOUND_EFFECT_NONE;
}

// The listener's place: the active camera's, else (for steps) the level's player's; false when
// the level has neither (the character is then taken as its own listener).
bool ListenerPosition(const BaseActor& actor, bool stepSound, Vector3& out)
{
    Level* level = actor.m_Level;
    if (level == nullptr)
        return false;
    if (CameraObject* camera = level->GetActiveCamera(); camera != nullptr && camera->GetPosition(out))
        return true;
    if (stepSound)
        if (BaseCombatActor* player = level->GetPlayer())
        {
            out = static_cast<BaseActor*>(player)->GetModelNode().GetWorldPosition();
            return true;
        }
    return false;
}

} // namespace

bool BaseActor::IsLevelPlayer() const
{
    // Any one of three signs is enough: the flag, the same bit in m_StateFlags, or being the
    // object the level names as its player.
    return HasFlag(F_PLAYER) || (m_StateFlags & F_PLAYER) != 0 ||
           (m_Level != nullptr && static_cast<const BaseActor*>(m_Level->GetPlayer()) == this);
}

bool BaseActor::IsNearListener(float distance, bool stepSound) const
{
    Vector3 listener;
    if (!ListenerPosition(*this, stepSound, listener))
        return true; // no listener elsewhere: the character hears itself
    const Vector3 d = m_VmfNode.GetWorldPosition() - listener;
    // Squared lengths are compared, so no root is taken and the limit itself still counts as near:
    // for 80 units the limit is 6400.
    return d.GetSquaredLength() <= distance * distance;
}

// Can be called again: the controller is put into slot 0 only if it is not there yet. Without a
// template nothing is set up. The shape is chosen before the controller is attached, from the
// stand the character has at that moment.
void BaseActor::InitMoveController()
{
    if (m_Template == nullptr)
        return;
    NodePhysicsController& c = m_MoveController;
    c.m_FallFactor = c.m_FallFactorStart = m_Template->m_Gravity;
    c.m_StepHeight = m_Template->m_Stepness;
    c.m_FallFactorMax = m_Template->m_GravityMax;
    c.m_FallAccel = m_Template->m_GravityAcceleration;
    c.m_StandSlopeLimit = 0.8f;
    c.m_CollectMask = kMoveFilter | (IsLevelPlayer() ? kPlayerFilter : 0u);
    m_PhysicsNotify.m_Actor = this;
    c.m_NotifyClient = &m_PhysicsNotify;
    c.m_Flags |= F::Simulate;
    c.m_Motion = Vector3(0.0f, 0.0f, 0.0f);
    c.m_RotationDelta = Vector3(0.0f, 0.0f, 0.0f);
    SetCollisionShape(m_StandType == STAND_CROUCH ? 1 : 0);
    // With a world the controller goes into the node's slot 0. Without one it is only told its
    // node, and a later call, made once the node has a world, does the attaching.
    if (m_VmfNode.GetWorld() != nullptr && m_VmfNode.GetController(0) != &c)
        m_VmfNode.SetController(0, &c, true);
    else if (m_VmfNode.GetWorld() == nullptr)
        c.SetNode(&m_VmfNode);
}

// Shapes 0 to 2 index the template's collision table, 1 being the crouched one. A negative value
// clears the node's type mask and leaves the controller's size as it was; a value above 2 is
// ignored.
void BaseActor::SetCollisionShape(int32_t shape)
{
    if (shape > 2 || m_Template == nullptr)
        return;
    if (shape < 0)
    {
        m_VmfNode.SetTypeMask(0);
        return;
    }
    const T::CollisionShape& s = m_Template->m_Collision[shape];
    NodePhysicsController& c = m_MoveController;
    // A moving controller takes the shape as it is; a slow one only once it fits. The first
    // shape has nothing to fit against.
    const Vector3 motion = c.m_FrameMotion;
    // The limit is a squared length, so 0.1 stands for a motion of about 0.32. A motion of 0.5
    // gives 0.25 and counts as fast.
    const bool fast = motion.GetSquaredLength() > kShapeCheckSpeed2;
    const bool first = c.m_Extents.GetSquaredLength() == 0.0f;
    c.SetSize(s.m_Radius, s.m_DynRadius, &s.m_Offset, fast || first || m_VmfNode.GetWorld() == nullptr);
    c.SetExTestSphere(s.m_ExSphereOfs, s.m_ExSphereRad);
    m_VmfNode.SetTypeMask(4);
}

// Ends the jump: clears the lock and jump flags, fires the landing event, stands the character up
// and plays the surface's jump sound if the listener is within 100 units. The old event lock is
// released first, because the landing event is fired with a lock of its own.
void BaseActor::OnLanded()
{
    SetFlag(F_ACTIONLOCK, false);
    SetFlag(F_JUMP, false);
    SetFlag2(F2_LANDED, true);
    m_Airborne = false;
    m_AnimContext.ReleaseEventLock(false);
    m_Move = 0;
    if (m_Template != nullptr && m_Template->m_Events[6] != 255 && m_AnimContext.m_StateMachine != nullptr)
        m_AnimContext.FireEvent(m_Template->m_Events[6], ASM_EVENT_LOCK, 0);
    // The stand is cleared before EnterStand is asked for the upright one. A character that has a
    // pickup body or is down skips that call and keeps STAND_NONE.
    m_StandType = STAND_NONE;
    if (m_PickupBody == nullptr && !HasFlag(F_DOWN))
        EnterStand(STAND_STAND);
    m_MoveController.m_Flags &= ~F::Impulse;
    if (g_sgSoundMgr != nullptr && IsNearListener(100.0f, false))
    {
        const SoundEffectId id = JumpSound(m_MoveController);
        if (id != SOUND_EFFECT_NONE)
        {
            const Vector3 at = m_VmfNode.GetWorldPosition();
            g_sgSoundMgr->PlayEffect(id, &at);
        }
    }
}

// For random from 0 to 1 the base is 0.7 to 0.85. An upright walk scales it to 0.28 to 0.34 and a
// crouched walk to 0.14 to 0.17, while an upright run keeps it whole. A crouched run gives a flat
// 0.1 and drops the random part and the fixed-speed factor.
float BaseActor::GetStepVolume(float random) const
{
    float volume = 0.7f + 0.15f * random;
    if (HasFlag2(F2_FIXEDSPEED))
        volume *= 0.2f;
    const bool running = HasFlag(F_RUN) && !HasFlag(F_NORUN) && IsRunKind(m_MoveStateKind);
    const bool crouched = m_StandType == STAND_CROUCH;
    if (!running)
        volume *= crouched ? 0.2f : 0.4f;
    else if (crouched)
        volume = 0.1f;
    return volume;
}

// Returns the sound's handle, or -1 when nothing is played: the character is off the ground, there
// is no surface, the surface has no sound for this step, or the limits for other characters are
// reached.
int32_t BaseActor::PlayStepSound()
{
    if ((m_MoveController.m_Flags & F::StandingGround) == 0 || m_Template == nullptr)
        return -1;
    SoundManager* sounds = g_sgSoundMgr;
    const SurfaceDesc::Material* surface = GroundSurfaceOf(m_MoveController);
    if (sounds == nullptr || surface == nullptr)
        return -1;
    const int32_t kind = m_StepSoundId < H_NUM_STEPS ? m_StepSoundId : 0;
    const SoundEffectId id = surface->m_StepSounds[kind];
    if (id == SOUND_EFFECT_NONE)
        return -1;
    if (!IsLevelPlayer())
    {
        // The player's own steps neither use up the frame's budget nor are held back by it. The
        // budget is tested before the distance, and a step out of hearing does not count against
        // it.
        if (s_StepSoundsThisFrame >= kMaxStepSoundsPerFrame || !IsNearListener(kStepHearing, true))
            return -1;
        ++s_StepSoundsThisFrame;
    }
    Vector3 at = m_VmfNode.GetWorldPosition();
    at.y += m_Template->m_StepSoundOffset;
    SoundPlayParams params;
    params.Volume = GetStepVolume(float(Rand()) / float(VESK_RAND_MAX + 1));
    return int32_t(sounds->PlayEffectEx(id, &at, params));
}

// Index 0 is the jump sound of the surface, 10 a footstep, and the rest are names from the table.
// Returns the handle or -1. A footstep works out its own volume and ignores the one passed in.
int32_t BaseActor::PlayMoveSound(int32_t index, float volume)
{
    SoundManager* sounds = g_sgSoundMgr;
    if (sounds == nullptr || index < 0 || index > 13)
        return -1;
    // Sounds 11 to 13, those of the wall, are played at any distance. A footstep passes this 120
    // unit test and then, for anyone but the player, the narrower one in PlayStepSound.
    if ((index < 11 || index > 13) && !IsNearListener(kMoveHearing, false))
        return -1;
    if (index == 10)
        return PlayStepSound();
    const SoundEffectId id = index == 0 ? JumpSound(m_MoveController) : MoveSoundId(index);
    if (id == SOUND_EFFECT_NONE)
        return -1;
    Vector3 at = m_VmfNode.GetWorldPosition();
    // Raised sounds are placed at a fixed point two units above the node and stay there, while the
    // others are played on the node itself.
    const bool raised = index == 0 || index >= 11;
    if (raised)
        at.y += 2.0f;
    SoundPlayParams params;
    params.Volume = volume > 0.99f ? 1.0f : volume;
    const bool loop = index == 5 || index == 6;
    // Both stair loops share the one handle, so the running loop is stopped before the new handle
    // replaces it. Otherwise nothing here could stop it any more.
    if (loop && m_LoopSound != -1)
    {
        sounds->StopEffect(SoundEffectHandle(m_LoopSound));
        m_LoopSound = -1;
    }
    const SoundEffectHandle handle = raised ? sounds->PlayEffectEx(id, &at, params)
                                            : sounds->PlayEffectOnNode(id, &m_VmfNode, nullptr, params);
    if (loop && handle != SOUND_EFFECT_NONE)
    {
        m_LoopSound = int32_t(handle);
        // The owner mark lets ControlLoopSound check that the stored handle still belongs to this
        // character before it acts on it.
        sounds->SetEffectOwner(handle, reinterpret_cast<uintptr_t>(this));
        SetFlag2(F2_LOOPSOUNDPAUSED, false);
    }
    return handle == SOUND_EFFECT_NONE ? -1 : int32_t(handle);
}

// Mode 0 pauses, 1 resumes and 2 ends the loop, fading it out when fade is at least 0.01. Other
// modes do nothing while the sound is still owned.
void BaseActor::ControlLoopSound(int32_t mode, float fade)
{
    if (m_LoopSound == -1)
        return;
    SoundManager* sounds = g_sgSoundMgr;
    const SoundEffectHandle handle = SoundEffectHandle(m_LoopSound);
    if (sounds != nullptr && sounds->IsEffectOwnedBy(handle, reinterpret_cast<uintptr_t>(this)))
    {
        if (mode == 0)
        {
            if (!HasFlag2(F2_LOOPSOUNDPAUSED))
            {
                sounds->PauseEffect(handle);
                SetFlag2(F2_LOOPSOUNDPAUSED, true);
            }
            return;
        }
        if (mode == 1)
        {
            if (HasFlag2(F2_LOOPSOUNDPAUSED))
            {
                sounds->ResumeEffect(handle);
                SetFlag2(F2_LOOPSOUNDPAUSED, false);
            }
            return;
        }
        if (mode != 2)
            return;
        if (fade < 0.01f)
            sounds->StopEffect(handle);
        else
            sounds->FadeOutEffect(handle, fade);
    }
    // Reached when the loop was ended, and in any mode when the sound is no longer this
    // character's or there is no manager. The handle is then forgotten.
    SetFlag2(F2_LOOPSOUNDPAUSED, false);
    m_LoopSound = -1;
}

// Mode 0 leaves the wall. Otherwise bit 0x2 means the right side, 0x4 crouched and 0x8 a renewed
// idle state, so 6 is crouched on the right. From off the wall an animation event must be accepted
// first; at the wall, side and crouch change directly without an event.
bool BaseActor::SetWallSnap(int32_t mode, bool animate, int32_t side)
{
    if (m_Template == nullptr)
        return false;
    AnimationStateMachine* sm = m_AnimContext.m_StateMachine;
    auto standIdle = [&]()
    {
        const uint8_t idle = m_Template->m_States[T::ST_IDLE];
        const uint8_t stand = m_Template->m_StateGroups[T::SG_STAND];
        if (sm != nullptr && stand != 255)
            m_AnimContext.SetStateGroup(stand, idle != 255 ? int32_t(idle) : -1);
        m_MoveStateKind = T::ST_IDLE;
    };
    auto stop = [&]()
    {
        m_Move = m_NextMove = MOVE_IDLE;
        const uint8_t idle = m_Template->m_States[T::ST_IDLE];
        if (sm != nullptr && idle != 255)
            m_AnimContext.SetState(idle, false);
        m_MoveStateKind = T::ST_IDLE;
    };
    if (mode == 0)
    {
        if (!HasFlag2(F2_WALL))
            return true;
        stop();
        if (animate)
        {
            // Side 2 forces the right and 0 keeps the side stored at the wall; other values mean
            // the left.
            const bool right = side == 2 || (side == 0 && HasFlag2(F2_WALLRIGHT));
            const bool crouched = HasFlag2(F2_WALLCROUCH);
            const uint8_t event =
                m_Template->m_WallEvents[crouched ? (right ? T::WALL_CROUCH_RIGHT : T::WALL_CROUCH_LEFT)
                                                  : (right ? T::WALL_RIGHT : T::WALL_LEFT)];
            // When the event is refused the wall flags stay set, so the character still counts as
            // being at the wall, although its move has already been stopped.
            if (event == 255 || sm == nullptr || !m_AnimContext.FireEvent(event, ASM_EVENT_LOCK, EVENT_WALL))
                return false;
        }
        else
            standIdle();
        PlayMoveSound(13, 1.0f);
        SetFlag2(F2_WALL | F2_WALLRIGHT | F2_WALLCROUCH, false);
        return true;
    }
    const bool right = (mode & 0x2) != 0, crouched = (mode & 0x4) != 0;
    if (!HasFlag2(F2_WALL))
    {
        if (m_PickupBody != nullptr)
            return false;
        const uint8_t event =
            m_Template->m_WallEvents[crouched ? (right ? T::WALL_CROUCH_RIGHT : T::WALL_CROUCH_LEFT)
                                              : (right ? T::WALL_RIGHT : T::WALL_LEFT)];
        stop();
        if (event == 255 || sm == nullptr || !m_AnimContext.FireEvent(event, ASM_EVENT_LOCK, EVENT_WALL))
            return false;
        SetFlag2(F2_WALL, true);
        SetFlag2(F2_WALLRIGHT, right);
        SetFlag2(F2_WALLCROUCH, crouched);
        PlayMoveSound(crouched ? 11 : 12, 1.0f);
        return true;
    }
    SetFlag2(F2_WALLRIGHT, right);
    // The idle state is renewed only while the character is not moving, so a walk along the wall
    // is not cut off.
    if ((mode & 0x8) != 0 && m_Move <= MOVE_IDLE && sm != nullptr)
    {
        const uint8_t idle = m_Template->m_States[right ? T::ST_IDLE_RIGHT : T::ST_IDLE];
        if (idle != 255)
            m_AnimContext.SetState(idle, false);
        m_MoveStateKind = right ? T::ST_IDLE_RIGHT : T::ST_IDLE;
    }
    if (crouched)
    {
        if (!HasFlag2(F2_WALLCROUCH))
        {
            // A state machine without this group keeps its present one; the crouch flag is set all
            // the same.
            const int32_t group = sm != nullptr ? sm->FindStateGroup("WallCrouch") : -1;
            if (group >= 0)
                m_AnimContext.SetStateGroup(group, -1);
            SetFlag2(F2_WALLCROUCH, true);
        }
    }
    else
    {
        const int32_t group = sm != nullptr ? sm->FindStateGroup("Wall") : -1;
        if (group >= 0)
            m_AnimContext.SetStateGroup(group, -1);
        SetFlag2(F2_WALLCROUCH, false);
    }
    return true;
}

// Leaves the wall without an animation event and turns the character a quarter circle at once.
// Succeeds without doing anything when it is not at the wall.
bool BaseActor::TurnAwayFromWall()
{
    if (!HasFlag2(F2_WALL))
        return true;
    const bool right = HasFlag2(F2_WALLRIGHT);
    // Leaving the wall stops the character: whether it moved is asked before.
    const bool moving = m_Move > MOVE_IDLE;
    if (!SetWallSnap(0, false, 0))
        return false;
    SetFlag2(F2_FIXEDVELOCITY, false);
    SetFlag(F_NORUN, false);
    SetFlag(F_SMOOTHSPEED, true);
    if (moving)
    {
        SetFlag(F_RESPEED, true);
        m_NextMove = MOVE_IDLE;
    }
    if (m_AnimContext.m_StateMachine != nullptr && m_AnimContext.m_AnimatorContext.GetAnimator() != nullptr)
    {
        m_AnimContext.m_AnimatorContext.Update(1.0f);
        m_AnimContext.m_AnimatorContext.Update(0.0f);
    }
    m_NodeAnimator.Update(1.0f);
    constexpr float kQuarter = 1.57079633f;
    // Target and present angle are set together, so no gradual turn is left over. From angle 0 the
    // right side gives about 1.571 and the left about -1.571.
    m_TargetAngle = m_Angle = m_Angle + (right ? kQuarter : -kQuarter);
    m_VmfNode.m_Rotation.SetEulerAngles(Vector3(0.0f, m_Angle, 0.0f));
    m_VmfNode.UpdateLocalTransform();
    return true;
}

} // namespace Vesk::kavrel
