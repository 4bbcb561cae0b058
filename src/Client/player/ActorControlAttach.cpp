// Attaching the control to a character, putting it back to its defaults, releasing it for a
// player switch, restoring it after a load, locking the player's input; the rim light, the
// keyhole start and the idle variations of animation tasks.
#include <cmath>
#include <cstring>

#include "Client/player/ActorControl.h"
#include "Client/player/LookDoorControl.h"
#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "RenderSystem/ShaderParameters.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kCombatActorClass = 0x00014143u; // 'AC' with sub-class 1

float YawOf(const Matrix4& m)
{
    // The node's forward axis is its third row.
    return std::atan2(m.m[2][0], m.m[2][2]);
}

} // namespace

// ---- the rim light ---------------------------------------------------------------------------

void motion::WriteRimLight(float value)
{
    static bool reported = false;
    Shader::Parameters* table = Shader::g_pShaderParameters;
    const int32_t index = ActorControl::s_RimLightParam;
    const char* fault = nullptr;
    if (table == nullptr)
        fault = "g_pShaderParameters != NULL";
    else if (index >= 0 && uint32_t(index) >= table->GetNumFloats())
        fault = "index < Size()";
    if (fault != nullptr)
    {
        if (!reported)
            LogPrintf("Assertion failed! (%s) -> File ( %s ), Line ( %d )", fault, __FILE__, __LINE__);
        reported = true;
        return;
    }
    reported = false;
    if (index >= 0)
        table->GetFloat(uint32_t(index)).Value = value;
}


void ActorControl::LookUpRimLight()
{
    if (s_RimLightParam != -1 || Shader::g_pShaderParameters == nullptr)
        return;
    const int32_t index = Shader::g_pShaderParameters->FindFloatIndex("RimLightPower");
    if (index < 0)
        return;
    s_RimLightParam = index;
    Shader::g_pShaderParameters->GetFloat(uint32_t(index)).Value = kRimLightPower;
}

// ---- resets ----------------------------------------------------------------------------------

void ActorControl::ResetTransientState()
{
    m_LookYawDelta = 0.0f;
    m_LookPitchDelta = 0.0f;
    m_QuickSelect = false;
    m_QuickSelectGroup = QUICKSELECT_NONE;
    m_NumLastTimeUseActions = 0;
    m_NumLastTimePickupActions = 0;
    m_LastTimeUseActionsId = -1;
    m_LastTimePickupActionsId = -1;
    m_LastTimeActorActionId = 0;
    m_ActionsTimer = 10000.0f;
    m_QuickItemFlags = false;
    m_TakedownCandidate = nullptr;
    m_TakedownCandidateType = -1;
    ResetSniperSway(0.25f, 0.4f);
    m_ActionCameraStartKey = 0;
    m_WhistleSound = -1;
    LookUpRimLight();
}

void ActorControl::ResetControlState()
{
    ResetTransientState();
    m_CameraDipWeight = 0.7f;
    m_CameraDipRate = 0.25f;
    m_CameraHeight = m_CameraTargetHeight = 18.0f;
    m_CameraPitch = m_PitchReturnStart = kDefaultPitch;
    m_SwayRoll = 0.0034906585f;
    m_FallDelay = kFallDelay;
    m_Flags = m_Flags2 = 0;
    m_LastActorMove = MOVE_IDLE;
    m_ClimbModeMove = MOVE_IDLE;
    m_PendingStandType = m_PendingWeaponSlot = m_TurnAnim = m_ClimbCancelAnim = -1;
    m_TurnEndDelay = m_TurnRephaseDelay = m_LastRunEndTime = m_WalkStartDelay = m_StopDelay = -1.0f;
    m_FireRunDelay = m_FireRetryDelay = m_LowerWeaponCooldown = m_KnifeTargetCheckTime = -1.0f;
    m_ClimbCameraTime = m_TakedownTime = m_WeaponAnimFade = m_WeaponRaiseTime = -1.0f;
    m_BlockFightSound = m_SavedDofType = m_AnimationTaskScriptId = m_InstinctSound = -1;
    m_ActionCameraDistance = m_CoverStepSign = m_CameraHeightRate = -1.0f;
    m_InstinctEnergy = kInstinctFull;
    m_CameraLift = m_AnimationTaskCameraHeight = 11.5f;
    m_TurnRate = m_ZoomDistanceScale = m_IntroBlend = m_ActionCameraDuration = 1.0f;

    m_ActiveRaiseItem = nullptr;
    m_AutoTarget = nullptr;
    m_RaiseTarget = nullptr;
    m_TakedownActor = nullptr;
    m_TakedownAnimPtr = nullptr;
    m_TakedownBlock = nullptr;
    m_TakedownWeapon = nullptr;
    m_ActionCameraAnim = nullptr;
    m_ClimbObject = m_LastClimbObject = nullptr;
    m_SnapObject = nullptr;
    m_AttractActor = nullptr;
    m_AnimationTask = nullptr;
    m_ChooseGadget = m_ControlDecoy = m_ThrowKnife = nullptr;
    m_BoxingActor = nullptr;
    m_BoxingWeapon = nullptr;
    m_WeaponAnim[0] = m_WeaponAnim[1] = nullptr;
    m_WeaponAnimObject = nullptr;

    m_IdleTime = 0.0f;
    m_ActionsTimer = 0.0f;
    m_AimZoom = m_WeaponViewBlend = m_StanceChangeTime = m_LeanAngle = m_InPlaceTurn = 0.0f;
    m_WeaponHoldCheckTime = m_SwayAmount = m_SwayPhase = 0.0f;
    m_SwayPositive = false;
    m_OnStairs = false;
    m_StairSlope = 0.0f;
    m_TurnKind = 0;
    m_TurnStartDelay = m_TurnProgress = m_TurnAngle = m_TurnRemain = m_TurnMoveAngle = m_TurnCameraYaw = 0.0f;
    m_TurnRephaseFrame = m_RunReverseTime = m_RunOffTime = 0.0f;
    m_CameraDip = m_CameraDipBlend = m_CoverViewBlend = m_PivotBoneBlend = 0.0f;
    m_PitchReturnTime = m_YawReturnTime = m_YawReturnStart = 0.0f;
    m_AimBlendY = 0.0f;
    m_FireRequest = false;
    m_BlockFightBalance = m_AttractTime = m_TaskIdleTime = 0.0f;
    m_TakedownHealth = 0;
    m_ActionCameraKey = 0;
    m_BoxingCurrentPunch = 0;
    m_ClimbKind = 0;
    m_ClimbDropNoise = 0;
    m_CrouchToggled = false;
    m_LeftCoverForAction = false;
    m_CoverWeaponSide = 0.0f;
    m_CurrentItem = nullptr;
    m_LastPosition = Vector3(0.0f, 0.0f, 0.0f);
    m_LastAimPoint = Vector3(0.0f, 0.0f, 0.0f);
    m_ScriptCamera.NumKeys = 0;
    m_Reserved = 0;

    s_LastStanceToggle = -1000.0f; // no toggle yet: the next one is not held back
    s_WeaponKeySlot = -1;
    s_WeaponKeyTime = 0.0f;
    if (m_Camera.m_PrevAngles.x != m_Camera.m_Angles.x)
        m_Camera.m_ViewDirty = true;
}

// ---- attaching -------------------------------------------------------------------------------

void ActorControl::LimitFieldOfView()
{
    // At most 45 degrees outdoors, at least 50 inside a room.
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    bool inRoom = false;
    if (world != nullptr && m_ControlActor != nullptr)
    {
        const WorldHandle room = world->GetPointArea(m_ControlActor->GetModelNode().m_Position);
        inRoom = room != AREA_NONE && room != AREA_OUTSIDE;
    }
    if (inRoom)
        m_CameraFov = std::max(m_CameraFov, kRoomFov);
    else
        m_CameraFov = std::min(m_CameraFov, kDefaultFov);
}

void ActorControl::SetControlActor(BaseActor* actor)
{
    // Null lets the character go (its slot lost its character, which may be gone already).
    if (actor == nullptr)
    {
        m_ControlActor = nullptr;
        return;
    }
    // Only a combat character can be controlled.
    if (!actor->IsClassID(ObjectClassID(kCombatActorClass)) || dynamic_cast<BaseCombatActor*>(actor) == nullptr)
    {
        LogWarning("WARNING: ActorControl can control only combat actors");
        return;
    }
    auto* character = static_cast<BaseCombatActor*>(actor);
    // A character the control held on a climb gets his body back.
    if (m_ControlActor != nullptr && m_ClimbHoldsBody)
        m_ControlActor->m_MoveController.m_Flags |= NodePhysicsFlags::Simulate;
    m_ClimbHoldsBody = false;
    // Back to the defaults, then bound to the character: its moves and messages come here.
    ResetControlState();
    m_ControlActor = character;
    character->SetMoveControllerLink(uintptr_t(-1));
    character->m_EventListener = this;
    character->SetRunning(false);
    // A head-look bone: the control turns the head, not the character's own look-at.
    if (character->m_Template != nullptr && character->m_Template->m_HeadBone >= 0)
        character->SetFlag(BaseActor::F_LOOKAT, false);
    // No move yet; the crouch toggle follows his stance.
    m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
    character->m_NextMove = MOVE_IDLE;
    m_CrouchToggled = character->m_StandType == STAND_CROUCH;
    // The camera behind the character, up to 15 degrees off either way.
    VmfNode& node = character->GetModelNode();
    const float facing = YawOf(node.GetWorldMatrix());
    const float offset = (float(Rand()) / 32767.0f - float(Rand()) / 32767.0f) * 0.2617994f;
    m_CameraYaw = facing + offset;
    m_CameraTarget = node.m_Position;
    character->m_TargetAngle = character->m_Angle = facing;
    LookUpRimLight();
    // The gadget bar, the last known place and the camera placed at the focus.
    UpdateGadgets(false);
    m_LastPosition = node.m_Position;
    m_AttachPosition = node.m_Position;
    m_Camera.m_Position = m_CameraTarget;
    if (m_Camera.m_FreeAxes == 0)
    {
        const Vector3 d = m_Camera.m_Target - m_Camera.m_Position;
        const float length = d.GetLength();
        if (length > 0.0f)
        {
            m_Camera.m_Direction = d / length;
            m_Camera.m_TargetDistance = length;
        }
    }
    m_Camera.m_ViewDirty = true;
    // The field of view of a room or of the outdoors.
    LimitFieldOfView();
}

void ActorControl::AttachActor()
{
    // The quick-item selection closes.
    m_QuickSelect = false;
    m_QuickSelectGroup = QUICKSELECT_NONE;
    if (m_ControlActor == nullptr)
        return;
    BaseCombatActor* character = m_ControlActor;
    SetControlActor(character);
    // Not running, and the crouch toggle read again.
    character->SetRunning(false);
    m_CrouchToggled = character->m_StandType == STAND_CROUCH;
}

bool ActorControl::ResetControl()
{
    BaseCombatActor* actor = m_ControlActor;
    // The actions, the HUD buttons and the takedown candidate go.
    ClearActions();
    ControlHud().ClearActionButtons();
    ControlHud().SetWeaponHint(-1);
    m_TakedownCandidate = nullptr;
    m_TakedownCandidateType = -1;
    if (actor == nullptr)
        return true;
    // A running turn ends.
    m_Flags &= ~F_SPECIALMOVE;
    m_TurnKind = 0;
    m_TurnEndDelay = -1.0f;
    if ((m_Flags & F_WALLSNAP) == 0)
        actor->SetFlag(BaseActor::F_WEAPONUP, false);
    if (m_TurnAnim != -1 && actor->m_CustomAnimId == m_TurnAnim)
        actor->StopCustomAnimation(0.1f);
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING)
    {
        actor->StopCustomAnimation(0.3f);
        EndBoxing();
    }
    // The move commands stop, except a fall, a climb and a custom animation.
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    if (command != MOVE_FALLING && command != MOVE_CLIMB && command != MOVE_CUSTOMANIM)
    {
        m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
        m_WalkStartDelay = -1.0f;
        m_StopDelay = -1.0f;
    }
    // A hang in motion keeps him switch-busy; the lean, the camera returns and sniper mode end.
    if (command == MOVE_CLIMB && m_ClimbKind == 2 && m_ClimbModeMove != MOVE_IDLE)
        actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
    if (m_LeanAngle != 0.0f)
    {
        m_LeanAngle = 0.0f;
        Matrix4 rotation;
        rotation.SetRotationY(actor->m_Angle);
        for (int r = 0; r < 3; ++r)
            actor->GetModelNode().m_LocalMatrix.SetRow(r, rotation.GetRow(r));
    }
    if ((m_Flags & F_CAMPITCHBLEND) != 0)
        m_CameraPitch = kDefaultPitch;
    if ((m_Flags & F_CAMYAWBLEND) != 0)
        m_CameraYaw = actor->m_Angle;
    if ((m_Flags2 & F2_SNIPERMODE) != 0)
        SetSniperMode(false);
    m_Flags2 &= ~F2_SNIPERMODE;
    m_CameraFov = kDefaultFov;
    // He stands and looks straight ahead.
    actor->m_NextMove = MOVE_IDLE;
    actor->m_AimYaw = actor->m_AimPitch = 0.0f;
    return true;
}

bool ActorControl::ReleaseControl()
{
    ResetControl();
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return true;
    // A step out of cover to the right ends; the weapon goes away, or he stays switch-busy.
    if ((m_Flags2 & F2_COVERSTEPRIGHT) != 0)
    {
        actor->SetRaiseRight(false, false);
        m_Flags2 &= ~F2_COVERSTEPRIGHT;
    }
    if (actor->m_CurrentWeapon != nullptr && (m_Flags & F_TAKEDOWNACTION) == 0 && !actor->HideWeaponNow())
    {
        actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
        m_Flags |= F_HOLSTERPENDING;
    }
    // A custom animation ends; a looping task plays its own animation again.
    m_Flags2 &= ~F2_CUSTOMANIMBREAK;
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CUSTOMANIM)
        m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
    m_CustomAnimScriptId = -1;
    m_AttractActor = nullptr;
    if ((m_Flags2 & F2_CADELAYEDANIM) != 0 && m_AnimationTask != nullptr)
    {
        const VmfAnimator* animator = actor->GetAnimContext().m_AnimatorContext.GetAnimator();
        const int32_t id = animator != nullptr ? animator->FindAnimation(m_AnimationTask->m_Anim) : -1;
        if (id >= 0)
            actor->StartCustomAnimation(id, 0.2f, -1, false, 1, 0.2f, false, 0);
        m_Flags2 &= ~F2_CADELAYEDANIM;
    }
    // The move commands stop and the crouch toggle goes, except in a fall or a climb.
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    if (command != MOVE_FALLING && command != MOVE_CLIMB)
    {
        m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
        m_CrouchToggled = false;
    }
    // He loses his speed and damage overrides, is killable and visible again, and stands.
    actor->SetFlag(BaseActor::F_RESPEED, false);
    actor->SetFlag(BaseActor::F_SMOOTHSPEED, false);
    actor->SetFlag(BaseActor::F_NODAMAGE, false);
    actor->SetKillable(true);
    actor->GetModelNode().SetHidden(false);
    actor->m_NextMove = MOVE_IDLE;
    m_AttachPosition = actor->GetModelNode().m_Position;
    m_PendingWeaponSlot = -1;
    m_ActionCameraAnim = nullptr;
    m_CurrentItem = nullptr;
    if ((m_Flags & F_SPYINSTINCT) != 0)
        SetInstinctMode(false);
    return true;
}

void ActorControl::RestoreControlState(bool keepFlags)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    // The head-look bone, and smooth speed changes; a load keeps everything else.
    if (actor->m_Template != nullptr && actor->m_Template->m_HeadBone >= 0)
        actor->SetFlag(BaseActor::F_LOOKAT, false);
    actor->SetFlag(BaseActor::F_SMOOTHSPEED, true);
    if (keepFlags)
        return;
    // The defaults of a fresh control.
    m_ActionsTimer = 10000.0f;
    m_CameraHeight = m_CameraTargetHeight = 18.0f;
    m_CameraDipWeight = 0.7f;
    m_CameraDipRate = 0.25f;
    m_SwayRoll = 0.0034906585f;
    m_CameraLift = m_AnimationTaskCameraHeight = 11.5f;
    m_PitchReturnStart = kDefaultPitch;
    m_NumLastTimeUseActions = m_NumLastTimePickupActions = 0;
    m_LastTimeUseActionsId = m_LastTimePickupActionsId = -1;
    m_LastTimeActorActionId = 0;
    m_TakedownCandidate = nullptr;
    m_TakedownCandidateType = -1;
    m_FallDelay = kFallDelay;
    m_TurnKind = 0;
    m_TurnEndDelay = m_TurnRephaseDelay = m_StopDelay = m_WalkStartDelay = -1.0f;
    m_PitchReturnTime = m_YawReturnTime = 0.0f;
    m_ChooseGadget = nullptr;
    m_QuickSelect = false;
    m_QuickSelectGroup = QUICKSELECT_NONE;
    const uint32_t oldFlags = m_Flags;
    m_Flags = 0;
    s_PadDirectionBits = 0;
    // Sniper mode, task transitions and loops are over; a right-hand raise is a right step.
    m_Flags2 &= ~(0x2u | 0x4u | 0x8u | 0x400u | 0x10000u);
    const bool raiseRight = actor->m_CurrentWeapon != nullptr && (actor->m_CombatFlags & COMBAT_RAISE_RIGHT) != 0;
    m_Flags2 = raiseRight ? (m_Flags2 | F2_COVERSTEPRIGHT) : (m_Flags2 & ~F2_COVERSTEPRIGHT);
    m_CoverStepSign = raiseRight ? 1.0f : -1.0f;
    // A character still at his wall keeps his cover bits.
    if (actor->IsSnapedToWall() != 0)
        m_Flags |= oldFlags & (F_WALLSNAP | F_COVERTURN | F_WALLSNAPCROUCH);
    // A switch-busy character keeps his running bits; any other starts afresh.
    bool resetCamera = false;
    if (actor->HasFlag(BaseActor::F_SWITCHBUSY))
    {
        m_Flags |= oldFlags & (0x10u | 0x20u | 0x8000u | 0x10000u | 0x20000u | 0x80000u | 0x20000000u);
        m_LastClimbObject = nullptr;
    }
    else
    {
        m_Flags |= oldFlags & 0x80000u;
        m_Flags |= F_CAMINTRO;
        actor->SetFlag(BaseActor::F_WEAPONUP, false);
        actor->m_AimYaw = actor->m_AimPitch = 0.0f;
        const Vector3 at = actor->GetModelNode().m_Position;
        resetCamera = std::fabs(at.x - m_AttachPosition.x) > 1.0f || std::fabs(at.y - m_AttachPosition.y) > 1.0f ||
                      std::fabs(at.z - m_AttachPosition.z) > 1.0f;
        actor->m_TargetAngle = actor->m_Angle = YawOf(actor->GetModelNode().GetWorldMatrix());
        // A character left on a ladder or hanging at a ledge (the release kept his climb) goes
        // on climbing it; a climb object that is neither ends the climb.
        const uint32_t command = MoveCommand(m_CurrentMoveCommand);
        GeomHelper* climb = command == MOVE_CLIMB ? m_ClimbObject : nullptr;
        if (climb != nullptr && climb->m_Record.kind != 2 && climb->m_Record.kind != 3)
        {
            LogWarning("WARNING: Client/ActorControl: the remembered climb object 0x%08x is no ladder and no "
                       "ledge: the climb ends",
                       climb->GetID());
            m_ClimbObject = nullptr;
            climb = nullptr;
        }
        if (climb != nullptr)
        {
            m_CurrentMoveCommand = m_NextMoveCommand = MOVE_CLIMB;
            m_ClimbKind = climb->m_Record.kind == 2 ? 1 : 2;
            m_ClimbModeMove = MOVE_IDLE;
            m_ClimbRate = 0.0f;
            m_LadderSlideLeft = 0.0f;
            m_LadderPauseTime = m_LadderSettleTime = -1.0f;
            m_HangStepTime = 0.0f;
            m_HangLeftDelay = m_HangRightDelay = m_HangUpDelay = m_HangIdleDelay = -1.0f;
        }
        else if (command != MOVE_NONE)
        {
            if (command != MOVE_CUSTOMANIM)
                resetCamera = true;
            m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
        }
    }
    // Bound to the character again; the camera resets when he moved or his move ended.
    if (actor->m_Template != nullptr && actor->m_Template->m_HeadBone >= 0)
        actor->SetFlag(BaseActor::F_LOOKAT, true);
    actor->SetMoveControllerLink(uintptr_t(-1));
    actor->m_EventListener = this;
    actor->m_NextMove = MOVE_IDLE;
    if (resetCamera)
    {
        m_CameraPitch = kDefaultPitch;
        m_CameraYaw = actor->m_Angle;
    }
    // In cover the weapon is up and he does not run; in the low wall crouch the camera stands at
    // once at the crouch's height, lower with a weapon that can shoot.
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        actor->SetFlag(BaseActor::F_WEAPONUP, true);
        actor->SetFlag(BaseActor::F_SMOOTHSPEED, false);
        actor->SetRunning(false);
        actor->SetFlag(BaseActor::F_NORUN, true);
        if (actor->HasFlag2(BaseActor::F2_WALLCROUCH))
        {
            const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
            const bool canShoot = weapon != nullptr && weapon->GetWeaponTemplate() != nullptr &&
                                  weapon->GetWeaponTemplate()->m_CanShoot;
            m_CameraTargetHeight = canShoot ? 4.0f : 8.0f;
        }
        m_CameraHeight = m_CameraTargetHeight;
    }
    // An attraction the AI player still holds goes on: started again when nothing plays,
    // otherwise taken over as it plays; the needle takedown is offered at once.
    BaseActor* attracted = nullptr;
    if (ai::IPlayer* player = AIPlayerOf(m_Level, actor))
        attracted = dynamic_cast<BaseActor*>(player->GetAttractActorEntity());
    if (attracted != nullptr)
    {
        if (actor->m_CustomAnimId == -1)
            AttractActor(attracted, false);
        else
        {
            m_AttractActor = attracted;
            m_CurrentMoveCommand = m_NextMoveCommand = MOVE_CUSTOMANIM;
            m_CustomAnimScriptId = -1;
            m_Flags2 |= F2_CUSTOMANIMBREAK;
        }
        m_AttractTime = (m_Level != nullptr ? m_Level->m_Time : 0.0f) - 2.0f;
    }
    else if (m_AnimationTask == nullptr && actor->m_CustomAnimId != -1)
        actor->StopCustomAnimation(0.2f);
    // A task whose animation is no longer the one he plays (its way out aside) ends where he
    // stands; a task that goes on is driven again: its move command, the pivot-bone camera at
    // its full blend and the task's camera height.
    if (m_AnimationTask != nullptr)
    {
        const VmfAnimator* animator = actor->GetAnimContext().m_AnimatorContext.GetAnimator();
        const int32_t taskAnim = animator != nullptr ? animator->FindAnimation(m_AnimationTask->m_Anim) : -1;
        const bool lost = actor->m_CustomAnimId == -1 ||
                          ((m_Flags2 & F2_CATRANSITION_OUT) == 0 && actor->m_CustomAnimId != taskAnim);
        if (lost)
        {
            m_TakedownVictimStart = actor->GetModelNode().m_Position;
            FinishAnimationTask(false);
        }
        else
        {
            m_CurrentMoveCommand = m_NextMoveCommand = MOVE_CUSTOMANIM;
            m_CustomAnimScriptId = -1;
            m_Flags |= F_PIVOTBONE;
            m_Flags2 |= F2_TASKCAMERA;
            m_PivotBoneBlend = 1.0f;
            m_AnimationTaskCameraHeight =
                m_AnimationTask->m_CameraHeight + (actor->m_StandType == STAND_CROUCH ? 2.0f : 0.0f);
        }
    }
    // The gadget bar keeps its selection; the HUD shows the instinct reserve and closes the
    // weapon choice.
    UpdateGadgets(true);
    ControlHud().SetStamina(m_InstinctEnergy / kInstinctFull);
    ControlHud().CloseWeaponChoice();
    m_LastPosition = actor->GetModelNode().m_Position;
    LimitFieldOfView();
}

void ActorControl::LockPlayer(bool lock)
{
    BaseCombatActor* actor = m_ControlActor;
    if (!lock)
    {
        m_Flags2 &= ~F2_INPUTLOCKED;
        if (actor != nullptr)
            actor->SetFlag(BaseActor::F_ACTIONLOCK, false);
        return;
    }
    if (actor != nullptr)
    {
        if (actor->m_PickupBody != nullptr)
            actor->DropBody(true);
        if ((m_Flags & F_WALLSNAP) != 0)
            SetCover(nullptr, true);
        if (actor->m_CurrentWeapon != nullptr)
        {
            actor->StopFiring();
            m_FireRequest = false;
            if (!HolsterWeapon())
                actor->HideWeaponNow();
        }
        m_CurrentItem = nullptr;
        if (MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING)
            EndBoxing();
        if (actor->m_Move != MOVE_IDLE || actor->m_NextMove != MOVE_IDLE)
        {
            actor->m_NextMove = MOVE_IDLE;
            if (MoveCommand(m_CurrentMoveCommand) == MOVE_WALK)
                m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
            actor->SelectMoveState(MOVE_IDLE);
        }
        CancelSpecialMove();
        actor->SetFlag(BaseActor::F_ACTIONLOCK, true);
    }
    ClearActions();
    ControlHud().ClearActionButtons();
    ControlHud().CloseWeaponChoice();
    m_Flags2 |= F2_INPUTLOCKED;
}

// ---- the keyhole and task idles ---------------------------------------------------------------

void ActorControl::StartLookThroughDoor(BaseDoor* door)
{
    BaseCombatActor* actor = m_ControlActor;
    if (door == nullptr || actor == nullptr || !door->CanLookThrough(actor) || actor->HasFlag(BaseActor::F_BUSY) ||
        actor->HasFlag2(BaseActor::F2_BLENDTRANSFORM) || actor->HasFlag(BaseActor::F_JUMP))
        return;
    if (actor->m_FirePrimary)
        actor->ReleaseTrigger();
    m_FireRequest = false;
    LeaveCover(false);
    m_CurrentItem = nullptr;
    SetSniperMode(false);
    LookDoorControl::Instance().Start(m_Level, door, false);
}

void ActorControl::PlayTaskIdle()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || m_AnimationTask == nullptr || m_AnimationTask->m_Idle1[0] == '\0' ||
        (m_Flags2 & (F2_CADELAYEDANIM | F2_CATRANSITION_IN | F2_CATRANSITION_OUT)) != 0)
        return;
    const int32_t variation = m_AnimationTask->m_Idle2[0] != '\0' ? Rand() % 2 : 0;
    char name[sizeof(m_AnimationTask->m_Anim) + sizeof(m_AnimationTask->m_Idle1) + 1];
    std::snprintf(name, sizeof(name), "%s%s", m_AnimationTask->m_Anim,
                  variation == 0 ? m_AnimationTask->m_Idle1 : m_AnimationTask->m_Idle2);
    const VmfAnimator* animator = actor->GetAnimContext().m_AnimatorContext.GetAnimator();
    const int32_t id = animator != nullptr ? animator->FindAnimation(name) : -1;
    if (id < 0 || !actor->StartCustomAnimation(id, 0.3f, -1, false, 1, 0.2f, false, 0))
        return;
    const VmfAnimator::Animation& anim = animator->GetAnimation(id);
    m_Flags2 |= F2_CADELAYEDANIM;
    m_TaskIdleTime = m_AnimationTaskTime = anim.m_FPS > 0.0f ? (anim.m_EndFrame - anim.m_StartFrame) / anim.m_FPS : 0.0f;
}

} // namespace Vesk::kavrel
