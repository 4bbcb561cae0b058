// Characters: construction, the template binding, the placement's job, the frame update, the
// state machine binding with its event callbacks, and the deferred action queue.
#include "Client/app/AI_IActor.h"
#include "Client/characters/BaseActor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/characters/BaseDoor.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/ItemInitParams.h"
#include "Client/app/Level.h"
#include "Client/app/LevelActorNodes.h"
#include "Client/app/SoundManager.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Math/Angle.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

// Where the AI hears a character's footsteps: five units above his feet, and never above half
// his head's height, so that a character smaller than the units make him (a world built in
// metres) makes his steps' noise in the room he walks in, not above its ceiling, where the
// rooms' sound walk finds nobody.
constexpr float kFootstepNoiseHeight = 5.0f;
Vector3 FootstepNoisePoint(const BaseActor& actor)
{
    const Vector3 feet = actor.m_VmfNode.GetWorldPosition();
    float height = kFootstepNoiseHeight;
    Vector3 head;
    if (actor.GetHeadBonePosition(head) && head.y > feet.y)
        height = std::min(height, 0.5f * (head.y - feet.y));
    return feet + Vector3(0.0f, height, 0.0f);
}

Quaternion Inverse(const Quaternion& q)
{
    return Quaternion(-q.x, -q.y, -q.z, q.w);
}

// Moves a weight toward its bound by rate x dt, reporting whether it reached the bound this frame.
float StepWeight(float weight, bool rise, float rate, float dt)
{
    weight += rise ? rate * dt : -rate * dt;
    return weight > 1.0f ? 1.0f : (weight < 0.0f ? 0.0f : weight);
}

} // namespace

bool BaseActor::StepAim(float dt)
{
    if (!HasFlag(F_WEAPONUP) && m_AimActive == 0)
        return false;
    m_AimBlend = StepWeight(m_AimBlend, HasFlag(F_WEAPONUP), 3.0f, dt);
    if (m_AimBlend >= 1.0f)
        m_AimActive = 1;
    else if (m_AimBlend <= 0.0f)
        m_AimActive = 0;
    return true;
}

Skeleton* BaseActor::GetPoseSkeleton()
{
    VmfModelContext& model = m_VmfNode.GetModel();
    if (model.GetNumSkelContexts() <= 0)
        return nullptr;
    return model.GetSkelContext(0).m_Skeleton;
}

void BaseActor::Animator::Update(float dt)
{
    BaseActor* actor = m_Actor;
    if (actor == nullptr)
        return;
    // A ragdoll that is not blending back alone poses the body; the tag nodes and the cloth
    // follow it as they follow the animated pose.
    if (actor->m_Ragdoll != nullptr && !actor->HasFlag2(F2_BLENDRAGDOLL))
    {
        actor->m_Ragdoll->SyncSkeleton(false);
        FinishPose();
        return;
    }
    VmfModelContext& model = actor->m_VmfNode.GetModel();
    VmfAnimator::Context& ac = actor->m_AnimContext.m_AnimatorContext;
    const bool blendRagdoll = actor->HasFlag2(F2_BLENDRAGDOLL);
    // Whether the animated pose is built once, after the aim and the look have turned their
    // bones. The ragdoll blend reads and changes the built pose, so under it the pose is built
    // first and once more after the overlays.
    bool buildAfter = false;
    if (model.GetModel() != nullptr && ac.GetAnimator() != nullptr && actor->m_BlenderContainers != nullptr)
    {
        model.ResetTrackState();
        ac.Apply(actor->m_BlenderContainers.get(), model.GetModel());
        if (blendRagdoll)
            model.SetRestPose();
        else
            buildAfter = true;
    }
    if (blendRagdoll)
        actor->BlendRagdollStep(dt);
    Skeleton* skeleton = actor->GetPoseSkeleton();
    const BaseActorTemplate* tmpl = actor->m_Template;
    bool posed = false;

    // The torso follows a raised weapon's aim, turned in its parent's frame.
    if (actor->StepAim(dt) && skeleton != nullptr && tmpl != nullptr)
    {
        Skeleton::Bone* torso = skeleton->GetBone(tmpl->m_TorsoBone);
        if (torso != nullptr && torso->m_Parent != nullptr)
        {
            Quaternion aim;
            aim.SetAxisAngle(actor->m_AimYaw * actor->m_AimBlend, Vector3(1.0f, 0.0f, 0.0f));
            if (std::fabs(actor->m_AimPitch) > 0.001f)
            {
                Quaternion pitch;
                pitch.SetAxisAngle(actor->m_AimPitch * actor->m_AimBlend, Vector3(0.0f, 1.0f, 0.0f));
                aim = aim * pitch;
            }
            // The parent's frame of this pose, ahead of the whole pass.
            if (buildAfter)
                model.GetSkelContext(0).BuildBoneAndAncestors(torso->m_ParentID);
            Quaternion parent;
            parent.SetFromMatrix(torso->m_Parent->m_Matrix);
            torso->m_Rotation = Inverse(parent) * aim * parent * torso->m_Rotation;
            posed = true;
        }
    }

    // The head turns toward what the character looks at, and back when it stops looking.
    const bool look = actor->HasFlag(F_LOOKAT);
    if (look || m_LookBlend > 0.0f)
    {
        const float before = m_LookBlend;
        m_LookBlend = StepWeight(m_LookBlend, look, 4.0f, dt);
        Skeleton::Bone* head =
            skeleton != nullptr && tmpl != nullptr ? skeleton->GetBone(tmpl->m_HeadBone) : nullptr;
        if (head != nullptr)
        {
            const Quaternion target = head->m_RestRotation * actor->m_LookRotation;
            Skeleton::Bone* neck = head->m_Parent;
            if (look && before >= 1.0f)
            {
                head->m_Rotation = target;
                if (neck != nullptr)
                    neck->m_Rotation = neck->m_RestRotation;
            }
            else
            {
                Slerp(head->m_Rotation, head->m_Rotation, target, m_LookBlend);
                if (neck != nullptr)
                    Slerp(neck->m_Rotation, neck->m_Rotation, neck->m_RestRotation, m_LookBlend);
            }
            posed = true;
        }
    }
    if (buildAfter)
        model.SetRestPose();
    else if (posed && model.GetNumSkelContexts() > 0)
        model.GetSkelContext(0).UpdateFromCurrentPose();

    // Reference points for the AI, turned into world orientation (the player needs none).
    if (skeleton != nullptr && tmpl != nullptr && !actor->HasFlag(F_PLAYER))
    {
        const Matrix4& world = actor->m_VmfNode.GetWorldMatrix();
        if (const Skeleton::Bone* head = skeleton->GetBone(tmpl->m_HeadBone))
        {
            Vector3 a = actor->m_HeadRestAxisA, b = actor->m_HeadRestAxisB;
            if (head->m_Parent != nullptr && head->m_Parent->m_Parent != nullptr)
            {
                a = head->m_Parent->m_Parent->m_Matrix.TransformVector(a);
                b = head->m_Parent->m_Parent->m_Matrix.TransformVector(b);
            }
            actor->m_HeadAxisA = world.TransformVector(a);
            actor->m_HeadAxisB = world.TransformVector(b);
            actor->m_HeadOffset = world.TransformVector(head->m_Matrix.GetTranslation());
        }
        if (const Skeleton::Bone* torso = skeleton->GetBone(tmpl->m_TorsoBone))
            actor->m_TorsoOffset = world.TransformVector(torso->m_Matrix.GetTranslation());
    }
    FinishPose();
}

void BaseActor::Animator::FinishPose()
{
    m_Actor->m_VmfNode.UpdateTagNodes();
    if (m_Actor->m_ClothAnimator != nullptr)
        m_Actor->SyncCloth();
}

BaseActor::BaseActor()
{
    // Whoever holds a character may ask the level's questions of it.
    RegisterLevelCharacters();
    m_Node = &m_VmfNode;
    m_NodeAnimator.m_Actor = this;
    m_PhysicsNotify.m_Actor = this;
    m_MoveController.m_NotifyClient = &m_PhysicsNotify;
}

void StopActorRunSound(BaseActor& actor);
void StopActorRunSound(BaseActor& actor)
{
    if (actor.m_RunSound == -1)
        return;
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->StopEffect(SoundEffectHandle(actor.m_RunSound));
    actor.m_RunSound = -1;
}

BaseActor::~BaseActor()
{
    StopCustomAnimSound(0.0f);
    StopActorRunSound(*this);
    ReleaseClothAnimator();
    ReleaseLoadJob();
}

bool BaseActor::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    if (tmpl == nullptr || std::strcmp(tmpl->GetClassName(), "Actor") != 0)
    {
        LogWarning("WARNING: Actor <%s>: no actor template given", GetName());
        return false;
    }
    m_Level = level;
    m_Template = static_cast<BaseActorTemplate*>(tmpl);
    // A character the level named (by its code or the world file's name) keeps that name.
    if (GetName()[0] == '\0')
        SetName(m_Template->GetName());
    if (params != nullptr)
        m_UniqueID = params->m_UniqueID == 0xFFFFFFFFu ? m_Template->m_UniqueId : params->m_UniqueID;
    const float yaw = params != nullptr ? params->m_Angles.y : 0.0f;
    m_TargetAngle = m_Angle = yaw;
    m_EventBusy = 0;
    m_BloodDecals = 0;
    m_ActorTypeId = m_Template->m_TypeWord;
    m_StepSoundId = m_Template->m_StepSound;
    m_Health = 255;
    m_WearFormId = BaseWearForm::NextFormId();
    m_NumTurnSteps = 0;
    m_IdleIndex =
        m_Template->m_NumIdleEvents > 0 ? int16_t(Rand() % int32_t(m_Template->m_NumIdleEvents)) : -1;
    if (params != nullptr)
    {
        SetFlag2(F2_NOCAST, (params->m_Flags & 0x40) != 0);
        SetFlag2(F2_NOTAGDRAW, (params->m_Flags & 0x80) != 0);
    }
    if (!InitModel(params != nullptr ? params->m_Value : -1, false))
        return false;
    // The world runs the animator as the node's animation controller when it draws the node.
    m_NodeAnimator.m_Active = 1;
    m_VmfNode.SetController(1, &m_NodeAnimator, false);
    // The node stands at the placement, in the level's world, before the move controller joins it.
    if (params != nullptr)
        PlaceActorInWorld(m_VmfNode, *params, level != nullptr ? level->GetWorld() : nullptr);
    BindStateMachine();
    if (m_PickupBody == nullptr && !HasFlag(F_DOWN))
        EnterStand(STAND_STAND);
    if (m_AnimContext.m_StateMachine != nullptr && m_Template->m_States[BaseActorTemplate::ST_IDLE] != 255)
    {
        m_AnimContext.SetState(m_Template->m_States[BaseActorTemplate::ST_IDLE], false);
        m_MoveStateKind = BaseActorTemplate::ST_IDLE;
    }
    InitMoveController();
    // A character of the world file thinks: the level's AI makes his actor from his placement's
    // keys. One he has already (a saved game or a script gave him one) is kept.
    if (params != nullptr && (params->m_Flags & ITEMINIT_FROM_WORLD) != 0 && level != nullptr &&
        level->GetAI() != nullptr && m_AIActor == nullptr)
    {
        std::vector<ai::utility::ExParameterView> views;
        if (params->m_ExParameters != nullptr)
            views = ExParameterViewsForAI(*params->m_ExParameters);
        const ai::utility::ExParameterList keys{views.data(), uint32_t(views.size())};
        m_AIActor = level->GetAI()->CreateActorFromKeys(this, params->m_ExParameters != nullptr ? &keys : nullptr);
        if (m_AIActor == nullptr)
            LogWarning("WARNING: Can't add %s to ai manager", GetName());
    }
    if (m_AnimContext.m_StateMachine != nullptr && m_AnimContext.m_AnimatorContext.GetAnimator() != nullptr)
        m_AnimContext.m_AnimatorContext.Update(1.0f);
    m_NodeAnimator.Update(1.0f);
    if (params != nullptr && params->m_ExParameters != nullptr)
    {
        const ExParameters::Entry* entry = nullptr;
        if (params->m_ExParameters->Find("BlockTakedown", &entry) >= 0 && entry != nullptr &&
            !ExParameters::IsStringType(entry->Type) && entry->Type != ExParameters::TYPE_FLOAT &&
            entry->Type != ExParameters::TYPE_NONE && entry->Type != ExParameters::TYPE_VECTOR &&
            entry->Type != ExParameters::TYPE_FLOAT4)
        {
            SetFlag(F_BLOCKTAKEDOWN, entry->Int >= 1);
            SetFlag(F_BLOCKTAKEDOWN2, entry->Int > 1);
        }
    }
    return true;
}

void BaseActor::Deinitialize()
{
    ReleaseClothAnimator();
    // A ragdoll still held goes back to the world's physics manager while the world is there (the
    // manager's pool must be whole when it goes).
    if (m_Ragdoll != nullptr)
        ReleaseRagdoll();
    TakeActorFromWorld(m_VmfNode);
}

BaseClassTemplate* BaseActor::GetTemplate() const
{
    return m_Template;
}

bool BaseActor::LoadExParameters(IFileStream* stream)
{
    if (stream == nullptr)
        return false;
    // A placement with nothing after it has no job; one cut inside its job is refused.
    if (stream->Tell() >= stream->GetSize())
        return true;
    uint16_t length = 0;
    if (stream->Read(&length, sizeof(length)) != 1)
        return false;
    // The name as written (terminator included); what does not fit the job record is skipped.
    char name[ActorLoadJob::kMaxName + 1] = {};
    uint32_t keep = length > 0 ? uint32_t(length) - 1 : 0;
    if (keep > ActorLoadJob::kMaxName)
        keep = ActorLoadJob::kMaxName;
    if (keep > 0 && stream->Read(name, keep) != 1)
        return false;
    for (uint32_t rest = length > keep ? uint32_t(length) - keep : 0; rest > 0;)
    {
        char skip[64];
        const uint32_t n = rest < sizeof(skip) ? rest : uint32_t(sizeof(skip));
        if (stream->Read(skip, n) != 1)
            return false;
        rest -= n;
    }
    name[keep] = '\0';
    uint32_t magic = 0;
    if (stream->Read(&magic, sizeof(magic)) != 1)
        return false;
    if (magic != kJobMagic)
        return true;
    VESK_MARK_ALLOCATION_SITE("BaseActor::LoadExParameters");
    auto* job = new (std::nothrow) ActorLoadJob();
    if (job == nullptr)
    {
        LogWarning("WARNING: Can't allocate memory for actor job");
        return false;
    }
    SafeStrCopy(job->Name, name, sizeof(job->Name));
    if (!job->Params.Load(stream))
        LogWarning("WARNING: Failed to load job <%s> params..", job->Name);
    ReleaseLoadJob();
    m_LoadJob = job;
    return true;
}

std::vector<ai::utility::ExParameterView> ExParameterViewsForAI(const ExParameters& ex)
{
    std::vector<ai::utility::ExParameterView> views(ex.GetNumParams());
    for (uint32_t i = 0; i < ex.GetNumParams(); ++i)
    {
        const ExParameters::Entry* e = ex.GetEntry(i);
        ai::utility::ExParameterView& v = views[i];
        v.kind = int32_t(e->Type);
        v.name = e->Name;
        v.words[0] = v.words[1] = v.words[2] = v.words[3] = 0;
        v.text = nullptr;
        if (e->Type == ExParameters::TYPE_STRING_INT)
        {
            v.text = e->StringInt.Text;
            v.words[0] = uint32_t(e->StringInt.Number);
        }
        else if (ExParameters::IsStringType(e->Type))
            v.text = e->String;
        else
            std::memcpy(v.words, e->Floats, sizeof(v.words));
    }
    return views;
}

void BaseActor::ReleaseLoadJob()
{
    delete static_cast<ActorLoadJob*>(m_LoadJob);
    m_LoadJob = nullptr;
}

void BaseActor::Update(float dt)
{
    if (HasFlag2(F2_FROZEN))
        return;
    // The move controller's link value is the set of area triggers the character sets off: all
    // of them for the player's control, none by default (the script's "EnableTrigger").
    m_MoveController.m_TriggerMask = uint32_t(m_MoveControllerLink);
    UpdateRagdollState();
    // A body blending out of its ragdoll into a carrier's arms is posed here when the world did
    // not run its animator in its last frame (the blend, and with it the attach, would wait for a
    // drawing that never comes).
    if (HasFlag2(F2_BLENDRAGDOLL) && !IsWorldMarked())
        m_NodeAnimator.Update(dt);
    if (m_Ragdoll != nullptr && !HasFlag2(F2_BLENDRAGDOLL))
    {
        // The ragdoll drives the body; its node goes with it each frame, since the use actions, the
        // AI and the carry read where the body lies from the node. A drawn body's animator does it.
        if (!IsWorldMarked())
            m_Ragdoll->SyncSkeleton(false);
        return;
    }
    if (HasFlag2(F2_TIMEDLOCK))
    {
        m_ActionLockTime -= dt;
        if (m_ActionLockTime < 0.0f)
        {
            SetFlag(F_ACTIONLOCK, false);
            SetFlag2(F2_TIMEDLOCK, false);
        }
    }
    m_MoveController.m_Motion = Vector3(0.0f, 0.0f, 0.0f);
    m_MoveController.m_RotationDelta = Vector3(0.0f, 0.0f, 0.0f);
    UpdateMovement(dt);
    if (HasFlag(F_JUMP))
    {
        // A jump lands at the first ground contact after it lifted off; in the air the character
        // asks for no motion of its own.
        // A jump too weak to lift off ends when its lift has faded, on the ground it never left
        // (it kept the character frozen in its jump).
        const bool ground = (m_MoveController.m_Flags & NodePhysicsFlags::StandingGround) != 0;
        m_JumpTime += dt;
        if (!ground)
            m_Airborne = true;
        else if (m_Airborne || m_JumpTime > kJumpLiftTime)
            OnLanded();
        if (HasFlag(F_JUMP))
            m_MoveController.m_Motion = Vector3(0.0f, 0.0f, 0.0f);
    }
    if (m_TargetAngle != m_Angle)
    {
        // The move controller turns the node by the difference at its next step.
        m_MoveController.m_RotationDelta.y = m_TargetAngle - m_Angle;
        m_Angle = m_TargetAngle;
    }
    if (HasFlag2(F2_BLENDTRANSFORM))
        StepBlendTransform(dt);
    // A ragdoll the steps above started (a blend's end action, a landing) drives the body from
    // now on: its animation does not run on under it.
    if (m_Ragdoll != nullptr && !HasFlag2(F2_BLENDRAGDOLL))
        return;
    // A controller that fell asleep while the character stood wakes when it is asked to move.
    if (m_MoveController.m_Motion.GetSquaredLength() > 0.0f || m_MoveController.m_RotationDelta.y != 0.0f)
        m_MoveController.ActivatePhysics();
    if (HasFlag2(F2_CUSTOMANIMEND) && m_CustomAnimId != -1)
    {
        // A custom animation that does not loop stops itself m_CustomAnimFadeOut before its end.
        VmfAnimator::Context& ac = m_AnimContext.m_AnimatorContext;
        const VmfAnimator::Animation* a = ac.GetAnimationInfo(m_CustomAnimId);
        if (a != nullptr && ac.GetRemainingFrames(0, m_CustomAnimId) < a->m_FPS * m_CustomAnimFadeOut)
            StopCustomAnimation(m_CustomAnimFadeOut);
    }
    if (m_AnimContext.m_StateMachine != nullptr && m_AnimContext.m_AnimatorContext.GetAnimator() != nullptr)
        m_AnimContext.m_AnimatorContext.Update(dt);
    for (int32_t i = 0; i < m_NumTurnSteps;)
    {
        m_TurnSteps[i] -= dt;
        if (m_TurnSteps[i] < 0.0f)
        {
            if (IsNearListener(120.0f, false))
                PlayStepSound();
            m_TurnSteps[i] = m_TurnSteps[--m_NumTurnSteps];
        }
        else
            ++i;
    }
}

void BaseActor::Reset()
{
    BaseEntity::Reset();
    m_Node = &m_VmfNode;
    m_Template = nullptr;
    m_Health = 255;
    m_StateFlags = 0;
    m_Flags = m_Flags2 = 0;
}

// ---- state machine binding and events ----

bool BaseActor::BindStateMachine()
{
    if (m_Template == nullptr || m_Template->m_StateMachine == nullptr)
        return true;
    AnimationStateMachine* sm = m_Template->m_StateMachine;
    // The machine's blenders are mapped onto this model's meshes and bones, so its animations
    // pose the skeleton.
    VmfAnimator& animator = sm->m_Animator;
    VmfModelRef* model = m_VmfNode.GetModel().GetModel();
    m_BlenderContainers.reset();
    if (model != nullptr && animator.GetNumBlenders() > 0)
    {
        m_BlenderContainers =
            std::make_unique<VmfAnimator::BlenderContainer[]>(size_t(animator.GetNumBlenders()));
        for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
            if (animator.GetBlender(b).InitContainers(m_BlenderContainers[size_t(b)]))
                animator.GetBlender(b).SetupContainer(model, m_BlenderContainers[size_t(b)]);
    }
    sm->InitContext(m_AnimContext, m_BlenderContainers.get(), m_BlenderContainers != nullptr);
    m_AnimContext.m_EventCallback = &OnAnimationEventEnd;
    m_AnimContext.m_EventCallbackData = this;
    // The animations' notify marks reach the character.
    m_AnimContext.m_AnimatorContext.SetEventCallback(&OnAnimatorNotify, this);
    const uint8_t group = m_Template->m_StateGroups[BaseActorTemplate::SG_STAND];
    if (group != 255)
        m_AnimContext.SetStateGroup(group, -1);
    return true;
}

void BaseActor::OnAnimationEventEnd(AnimationStateMachine::Context* context, int32_t eventId, uint32_t code,
                                    bool stopped, void* actor)
{
    (void)context;
    auto* self = static_cast<BaseActor*>(actor);
    if (self == nullptr)
        return;
    switch (code)
    {
    case EVENT_IDLE:
        self->m_EventBusy = uint16_t(self->m_EventBusy & ~EVENTBUSY_IDLE);
        break;
    case EVENT_TURN:
        self->m_EventBusy = uint16_t(self->m_EventBusy & ~EVENTBUSY_TURN);
        break;
    case EVENT_OPEN:
        // The door still kept (its notify never came) opens now.
        if (auto* door = dynamic_cast<BaseDoor*>(self->m_BusyObject))
            door->Open(self);
        self->SetFlag(F_BUSY, false);
        self->m_BusyObject = nullptr;
        break;
    case EVENT_CHGS:
        // The change is made at the animation's "ChangeCloth" notify; an animation without one
        // makes it when it ends.
        self->FinishClothesChange();
        break;
    case EVENT_DRPA:
        self->SetFlag(F_BUSY, false);
        self->SetFlag(F_ACTIONLOCK, false);
        // The drop's "DropBody" notify lets the body go; an animation without it lets it go here.
        if (self->m_PickupBody != nullptr)
            self->FinishDropBody();
        break;
    case EVENT_PCKA:
        self->SetFlag(F_BUSY, false);
        self->SetFlag(F_ACTIONLOCK, false);
        if (self->m_PickupBody != nullptr)
            self->m_PickupBody->SetFlag(F_PICKINGUP, false);
        if (self->m_EventListener != nullptr)
            self->m_EventListener->OnActorEvent(ACTOR_MSG_BODY_PICKED, self,
                                                reinterpret_cast<uintptr_t>(self->m_PickupBody));
        break;
    case 0xFFFFFFFFu:
        break;
    default:
        self->OnAnimationEvent(code, eventId, stopped);
        break;
    }
    self->RunDeferredActions();
}

bool BaseActor::PushDeferredAction(uint32_t param)
{
    return QueueDeferredAction(1, param, 0);
}

bool BaseActor::QueueDeferredAction(int32_t kind, uintptr_t param1, uintptr_t param2)
{
    if (m_ActionQueueCount >= ACTION_QUEUE_SIZE)
    {
        LogWarning("WARNING: Actor <%s>: deferred action queue full; action %d dropped", GetName(), kind);
        return false;
    }
    DeferredAction& a = m_ActionQueue[(m_ActionQueueHead + m_ActionQueueCount) % ACTION_QUEUE_SIZE];
    a.Kind = kind;
    a.Param1 = param1;
    a.Param2 = param2;
    ++m_ActionQueueCount;
    return true;
}

void BaseActor::RunDeferredActions()
{
    // Oldest first, each taken off before it runs; one that starts a new event leaves the rest
    // for that event's end.
    while (m_ActionQueueCount > 0)
    {
        const DeferredAction a = m_ActionQueue[m_ActionQueueHead];
        m_ActionQueueHead = (m_ActionQueueHead + 1) % ACTION_QUEUE_SIZE;
        --m_ActionQueueCount;
        const int32_t running = m_AnimContext.GetNumRunningEvents();
        switch (a.Kind)
        {
        case 0:
            SetFlag(F_ACTIONLOCK, a.Param1 == 0);
            break;
        case 1:
            if (m_EventListener != nullptr)
                m_EventListener->OnActorEvent(ACTOR_MSG_DEFERRED, this, a.Param1);
            break;
        case 2:
            if (m_EventListener != nullptr)
                m_EventListener->OnActorEvent(uint32_t(a.Param1), this, a.Param2);
            break;
        case 3:
            SetFlag(F_NOIDLE, a.Param1 == 0);
            break;
        case 4:
            PickupBody(reinterpret_cast<BaseActor*>(a.Param1));
            break;
        case 5:
            SetFlag(F_ACTIONLOCK, false);
            ChangeClothes(reinterpret_cast<BaseActor*>(a.Param1), reinterpret_cast<BaseItem*>(a.Param2));
            break;
        default:
            RunDeferredAction(a);
            break;
        }
        if (m_AnimContext.GetNumRunningEvents() > running)
            break;
    }
}

void BaseActor::PlayIdle(int32_t index)
{
    using T = BaseActorTemplate;
    if (m_Template == nullptr || m_AnimContext.m_StateMachine == nullptr)
        return;
    const int32_t state = m_AnimContext.GetStateID();
    const bool idleState = state >= 0 && (state == m_Template->m_States[T::ST_IDLE] ||
                                          state == m_Template->m_States[T::ST_IDLE_RIGHT]);
    if (!idleState || m_AnimContext.GetNumRunningEvents() > 0 || m_EventBusy != 0 || m_CustomAnimId != -1 ||
        HasFlag(F_NOIDLE | F_BUSY))
        return;
    const int32_t count = int32_t(m_Template->m_NumIdleEvents);
    if (count == 0)
        return;
    if (index < 0)
    {
        // A random idle other than the last; the first three only at a wall, crouched or carrying.
        int32_t pool = count;
        if ((HasFlag2(F2_WALL) || m_StandType != STAND_STAND || m_PickupBody != nullptr) && pool > 3)
            pool = 3;
        if (pool < 2)
            index = 0;
        else
        {
            const bool lastInPool = m_IdleIndex >= 0 && m_IdleIndex < pool;
            const int32_t pick = Rand() % (lastInPool ? pool - 1 : pool);
            index = lastInPool && pick >= m_IdleIndex ? pick + 1 : pick;
        }
    }
    if (index >= count)
        return;
    const uint8_t event = m_Template->m_IdleEvents[index];
    if (event == 255)
        return;
    if (m_AnimContext.FireEvent(event, ASM_EVENT_BREAKABLE | ASM_EVENT_INTERRUPTIBLE, EVENT_IDLE))
    {
        m_IdleIndex = int16_t(index);
        // An idle that ended at once (it started nothing) does not keep the busy bit.
        if (m_AnimContext.GetNumRunningEvents() > 0)
            m_EventBusy = uint16_t(m_EventBusy | EVENTBUSY_IDLE);
        // The carried body goes with it: the idle of the same index, or its last one when it has
        // fewer. It fires the event itself (a body in the arms is in no idle state of its own).
        if (BaseActor* body = m_PickupBody; body != nullptr && body->m_Template != nullptr &&
                                             body->m_AnimContext.m_StateMachine != nullptr)
        {
            const int32_t bodyCount = int32_t(body->m_Template->m_NumIdleEvents);
            const int32_t bodyIndex = index < bodyCount ? index : bodyCount - 1;
            if (bodyIndex >= 0 && body->m_Template->m_IdleEvents[bodyIndex] != 255)
                body->m_AnimContext.FireEvent(body->m_Template->m_IdleEvents[bodyIndex],
                                              ASM_EVENT_BREAKABLE | ASM_EVENT_INTERRUPTIBLE, EVENT_IDLE);
        }
    }
}

void BaseActor::StopIdle()
{
    if ((m_EventBusy & EVENTBUSY_IDLE) != 0)
        m_AnimContext.StopEvents(0.2f, EVENT_IDLE, false);
}

// ---- operations that later work fills in ----

bool BaseActor::RemoveItem(BaseItem* item)
{
    if (item == nullptr || static_cast<BaseActor*>(item->m_ActorOwner) != this)
        return false;
    return UnlinkItem(item);
}

bool BaseActor::UnlinkItem(BaseItem* item)
{
    if (item == nullptr || static_cast<BaseActor*>(item->m_ActorOwner) != this)
        return false;
    // A list that does not hold together is left as it is: the item stays where it was.
    const bool single = m_Inventory == m_InventoryLast;
    if ((single && item != m_Inventory) || (item != m_Inventory && item != m_InventoryLast &&
                                            (item->m_NextItem == nullptr || item->m_PrevItem == nullptr)))
    {
        LogWarning("WARNING: Actor <%s>: item <%s> is not in its item list", GetName(), item->GetName());
        return false;
    }
    if (item->m_PrevItem != nullptr)
        item->m_PrevItem->m_NextItem = item->m_NextItem;
    else
        m_Inventory = item->m_NextItem;
    if (item->m_NextItem != nullptr)
        item->m_NextItem->m_PrevItem = item->m_PrevItem;
    else
        m_InventoryLast = item->m_PrevItem;
    item->m_NextItem = item->m_PrevItem = nullptr;
    item->m_ActorOwner = nullptr;
    OnItemRemoved(item);
    return true;
}

bool BaseActor::ChangeClothes(BaseActor* actor, BaseItem* wearItem)
{
    if (m_Template == nullptr || (actor == nullptr && wearItem == nullptr) || m_PickupBody != nullptr ||
        m_AnimContext.GetNumRunningEvents() > 0 || HasFlag(F_BUSY) || HasFlag(F_JUMP) || HasFlag(F_DOWN) ||
        m_Ragdoll != nullptr)
        return false;
    const uint8_t start = m_Template->m_Events[kEventClothStart];
    if (start == 255 || m_AnimContext.m_StateMachine == nullptr)
        return ApplyClothesChange(actor, wearItem);
    m_NextMove = MOVE_IDLE;
    if (!m_AnimContext.FireEvent(start, 1, EVENT_CHGS))
        return false;
    SetFlag(F_BUSY, true);
    SetFlag(F_ACTIONLOCK, true);
    SetFlag(F_CHANGINGCLOTHES, true);
    if (actor != nullptr)
    {
        m_BusyObject = actor;
        actor->SetFlag(F_INUSE, true);
    }
    else
        m_BusyObject = wearItem;
    if (IsLevelPlayer())
        PlayTemplateSound(BaseActorTemplate::ASND_CHANGE_CLOTH,
                          m_VmfNode.m_Position + Vector3(0.0f, 13.0f, 0.0f));
    if (m_EventListener != nullptr)
        m_EventListener->OnActorEvent(ACTOR_MSG_CLOTHES_START, this, 0);
    // The AI sees the player change (its guards notice one who undresses in their sight).
    if (ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr)
        aiManager->PostMessage(ai::MSG_BEGIN_CHANGE_CLOTH, this, nullptr);
    return true;
}

void BaseActor::FinishClothesChange()
{
    if (!HasFlag(F_CHANGINGCLOTHES))
        return;
    bool done = false;
    if (auto* source = dynamic_cast<BaseActor*>(m_BusyObject))
    {
        done = ApplyClothesChange(source, nullptr);
        source->SetFlag(F_INUSE, false);
    }
    else if (auto* item = dynamic_cast<BaseItem*>(m_BusyObject))
        done = ApplyClothesChange(nullptr, item);
    SetFlag(F_BUSY, false);
    SetFlag(F_ACTIONLOCK, false);
    SetFlag(F_CHANGINGCLOTHES, false);
    m_BusyObject = nullptr;
    // Made at the notify, the change ends the undressing animation early for the dressing one.
    if (done && m_AnimContext.GetNumRunningEvents() > 0)
        m_AnimContext.StopEvents(0.01f, EVENT_CHGS, true);
    if (done && m_Template != nullptr && m_Template->m_Events[kEventClothFinish] != 255 &&
        m_AnimContext.FireEvent(m_Template->m_Events[kEventClothFinish], 14, EVENT_IDLE))
        m_EventBusy = uint16_t(m_EventBusy | EVENTBUSY_IDLE);
    if (m_EventListener != nullptr)
        m_EventListener->OnActorEvent(ACTOR_MSG_CLOTHES_DONE, this, done ? 1 : 0);
    if (ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr)
    {
        aiManager->PostMessage(ai::MSG_END_CHANGE_CLOTH, this, nullptr);
        aiManager->PostMessage(ai::MSG_PLAYER_SET_WEAR_FORM, this,
                               reinterpret_cast<const void*>(uintptr_t(m_WearFormId)));
    }
}

bool BaseActor::OpenDoor(BaseDoor* door)
{
    if (door == nullptr || HasFlag(F_JUMP) || m_Template == nullptr)
        return false;
    // Busy, blending, holding an item or at a wall: the door opens at once.
    if (HasFlag2(F2_BLENDTRANSFORM) || m_BusyObject != nullptr || m_PickupItem != nullptr ||
        IsSnapedToWall() != WALL_NONE)
        return door->Open(this);
    constexpr uint32_t kEventOpenDoor = 10, kNotifyOpenDoor = 7;
    const uint8_t event = m_Template->m_Events[kEventOpenDoor];
    if (event == 255 || m_Template->m_Notifys[kNotifyOpenDoor] == 255 ||
        !m_AnimContext.FireEvent(event, 1, EVENT_OPEN))
        return door->Open(this);
    // The body's door animation is an action of its own (locked, flags 1) like the carrier's: it
    // must not be broken off by the body's idles while the carrier goes through the door.
    if (m_PickupBody != nullptr && m_PickupBody->m_Template != nullptr &&
        m_PickupBody->m_Template->m_Events[kEventOpenDoor] != 255)
        m_PickupBody->m_AnimContext.FireEvent(m_PickupBody->m_Template->m_Events[kEventOpenDoor], 1,
                                              EVENT_PIKO);
    // Running through: the animation plays on while the door already moves.
    if (m_Move != MOVE_IDLE && HasFlag(F_RUN) && !HasFlag(F_NORUN))
        return door->Open(this);
    SetFlag(F_BUSY, true);
    m_BusyObject = door;
    return true;
}

bool BaseActor::CloseDoor(BaseDoor* door)
{
    return door != nullptr && door->Close(this);
}

bool BaseActor::PickUp(BaseItem* item)
{
    (void)item;
    return false;
}

bool BaseActor::DropPickupItemAnimated(const Vector3* velocity, bool keepAnimation, bool animated)
{
    (void)velocity;
    (void)keepAnimation;
    (void)animated;
    return false;
}

namespace
{

// The level's player carries a weapon more or less: the level hears of it.
void TellWeaponInventory(BaseActor& actor, const BaseItem* item)
{
    if (item != nullptr && item->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID &&
        actor.HasFlag(BaseActor::F_PLAYER) && actor.m_Level != nullptr)
        actor.m_Level->DispatchActionHandler(17, &actor, 0);
}

} // namespace

bool BaseActor::CanAddItem(BaseItem* item)
{
    TellWeaponInventory(*this, item);
    return true;
}

void BaseActor::OnItemRemoved(BaseItem* item)
{
    TellWeaponInventory(*this, item);
}

void BaseActor::OnAnimationEvent(uint32_t code, int32_t eventId, bool stopped)
{
    (void)code;
    (void)eventId;
    (void)stopped;
}

void BaseActor::RunDeferredAction(const DeferredAction& action)
{
    (void)action;
}

bool BaseActor::RestoreDeferredAction(const DeferredAction& action)
{
    (void)action;
    return false;
}

bool BaseActor::IsFree() const
{
    return m_AnimContext.GetNumRunningEvents() == 0 && !HasFlag(F_BUSY | F_JUMP | F_DOWN) &&
           m_Ragdoll == nullptr;
}

bool BaseActor::IsWorldMarked() const
{
    // The level's world, or for a character outside a level the world its node is in; the
    // world stamps the node animator with its frame when it draws the character and runs it.
    const IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : m_VmfNode.GetWorld();
    return world != nullptr && m_NodeAnimator.IsStamped(world->GetFrameCounter());
}

int32_t BaseActor::IsSnapedToWall() const
{
    if (!HasFlag2(F2_WALL))
        return WALL_NONE;
    return HasFlag2(F2_WALLRIGHT) ? WALL_RIGHT : WALL_LEFT;
}

int32_t BaseActor::GetAnimationTaskState() const
{
    if (!HasFlag(F_PLAYER) || m_EventListener == nullptr)
        return 0;
    return m_EventListener->GetAnimationTaskState();
}

bool BaseActor::StopAnimationTask(bool smooth)
{
    if (!HasFlag(F_PLAYER) || m_EventListener == nullptr)
        return false;
    return m_EventListener->StopAnimationTask(smooth);
}

bool BaseActor::IsBoxing() const
{
    return HasFlag(F_PLAYER) && m_EventListener != nullptr && m_EventListener->IsBoxing();
}

bool BaseActor::GetAIBodyHeading(float& heading) const
{
    const auto* body = dynamic_cast<const ai::IBodyHeading*>(m_AIActor);
    if (body == nullptr)
        return false;
    heading = body->GetBodyHeading();
    return true;
}

bool BaseActor::AddItem(BaseItem* item)
{
    // Items belong to combat characters (every character of a level is one).
    auto* self = dynamic_cast<BaseCombatActor*>(this);
    if (item == nullptr || self == nullptr)
        return false;
    if (!CanAddItem(item))
        return false;
    if (BaseCombatActor* other = item->m_ActorOwner; other != nullptr && other != self)
        static_cast<BaseActor*>(other)->UnlinkItem(item);
    if (item->m_ActorOwner != nullptr || item->m_NextItem != nullptr || item->m_PrevItem != nullptr)
    {
        LogWarning("WARNING: Actor <%s>: item <%s> is held in another list", GetName(), item->GetName());
        return false;
    }
    if ((m_Inventory == nullptr) != (m_InventoryLast == nullptr))
        return false;
    item->m_PrevItem = m_InventoryLast;
    if (m_InventoryLast != nullptr)
        m_InventoryLast->m_NextItem = item;
    else
        m_Inventory = item;
    m_InventoryLast = item;
    item->m_ActorOwner = self;
    return true;
}

float BaseActor::GetTurnDuration(int32_t turn) const
{
    if (m_Template == nullptr || turn < 0 || turn >= TURNEVENT_NUM)
        return 0.6f;
    const uint8_t event = m_Template->m_Events[turn];
    if (event == 255 || m_AnimContext.m_StateMachine == nullptr)
        return 0.6f;
    const VmfAnimator::Animation* a = m_AnimContext.GetEventAnimation(event, m_Template->m_BlenderLegs);
    if (a == nullptr || !(a->m_FPS > 0.0f))
        return 0.6f;
    return (a->m_EndFrame - a->m_StartFrame) / a->m_FPS;
}

bool BaseActor::PlayTurnEvent(int32_t turn, float speed)
{
    if (m_Template == nullptr || HasFlag(F_NOIDLE) || m_CustomAnimId != -1 ||
        m_AnimContext.m_StateMachine == nullptr)
        return false;
    if ((m_EventBusy & EVENTBUSY_TURN) != 0)
        return true;
    if (turn < 0 || turn >= TURNEVENT_NUM || !(speed > 0.0f))
        return false;
    const uint8_t event = m_Template->m_Events[turn];
    if (event == 255)
        return false;
    const uint32_t mask = m_AnimContext.GetNumRunningEvents() > 0 && m_Template->m_BlenderTorso < 32
                              ? 1u << m_Template->m_BlenderTorso
                              : 0u;
    VmfAnimator::Context& animator = m_AnimContext.m_AnimatorContext;
    const float before = animator.GetSpeed();
    animator.SetSpeed(speed);
    const bool fired = m_AnimContext.FireEvent(
        event, ASM_EVENT_BREAKABLE | ASM_EVENT_INTERRUPTIBLE | ASM_EVENT_IGNORE_LOCK, EVENT_TURN, mask);
    animator.SetSpeed(before);
    if (!fired)
        return false;
    if (m_AnimContext.GetNumRunningEvents() > 0)
        m_EventBusy = uint16_t(m_EventBusy | EVENTBUSY_TURN);
    if (m_PickupBody != nullptr)
        m_PickupBody->PlayTurnEvent(turn, speed);
    if (!IsLevelPlayer())
    {
        if (!IsNearListener(130.0f, true))
            return true;
        const float first = turn == 2 ? 0.85f : 0.44f, second = turn == 2 ? 1.3f : (turn == 3 ? 1.3f : 1.0f);
        PushTurnStep((turn == 3 ? 1.0f : first) / speed);
        PushTurnStep(second / speed);
    }
    else if (IsNearListener(120.0f, false))
        PlayStepSound();
    return true;
}

bool BaseActor::StartCustomAnimation(int32_t animId, float fadeIn, int32_t soundParam, bool loop,
                                     int32_t playOption, float fadeOut, bool recomputeBox, int32_t playParam)
{
    (void)playParam;
    (void)loop; // whether an animation loops is the animator's, per animation
    VmfAnimator::Context& ac = m_AnimContext.m_AnimatorContext;
    const VmfAnimator* animator = ac.GetAnimator();
    if (m_Ragdoll != nullptr || animator == nullptr || animId < 0 || animId >= animator->GetNumAnims() ||
        !(fadeIn >= 0.0f) || ac.GetNumBlenders() == 0)
        return false;
    m_AnimContext.StopEvents(0.2f, EVENT_IDLE, false);
    m_AnimContext.StopEvents(0.2f, EVENT_TURN, false);
    if (!animator->GetAnimation(animId).IsLooped())
        SetFlag2(F2_CUSTOMANIMEND, true);
    if (ac.GetChannelAnimation(0, 2) >= 0)
        for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
            ac.StopChannel(b, fadeIn, 2, true);
    StopCustomAnimSound(fadeIn);
    ac.SetNotifyCallback(1, &OnCustomAnimEnd, this, 0);
    m_CustomAnimRunning = 0;
    // The callers' play option 1 is the animation's own speed, not the animator's reverse flag
    // (whose bit it shares): taken as that flag, every fall, landing, punch, climb and takedown
    // played backwards.
    const int32_t flags = playOption < 0 ? VmfAnimator::Context::PLAY_REVERSE : 0;
    for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
        if (ac.PlayAnimation(b, animId, fadeIn, flags, 1.0f, 2, 0.0f, 0.0f))
            ++m_CustomAnimRunning;
    ac.SetNotifyCallback(1, nullptr, nullptr, 0);
    if (m_CustomAnimRunning == 0)
    {
        SetFlag2(F2_CUSTOMANIMEND, false);
        return false;
    }
    m_CustomAnimId = animId;
    m_CustomAnimFadeOut = fadeOut + 0.01f;
    m_CustomAnimSound = PlayCustomAnimSound(animId, soundParam, 0.0f);
    // An animation that leaves the standing figure's box (asked for, or marked so in the
    // animator) gives the node its own box while it plays.
    if (recomputeBox || (animator->GetAnimation(animId).m_Flags & VmfAnimator::ANIM_RECALC_BOX) != 0)
    {
        RecalcAnimBox(animId, true, true);
        m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        SetFlag2(F2_CUSTOMANIMBOX, true);
    }
    return true;
}

int32_t BaseActor::PlayCustomAnimSound(int32_t animId, int32_t soundParam, float start)
{
    SoundManager* sounds = g_sgSoundMgr;
    const VmfAnimator::Animation* a = m_AnimContext.m_AnimatorContext.GetAnimationInfo(animId);
    if (sounds == nullptr || a == nullptr)
        return -1;
    AnimationParams& params = AnimationParams::Instance();
    const int32_t index = params.FindAnimation(a->m_Name);
    if (index < 0)
        return -1;
    const int32_t handle = params.PlaySound(index, &m_VmfNode, soundParam, start);
    if (handle != -1)
        sounds->SetEffectOwner(SoundEffectHandle(handle), reinterpret_cast<uintptr_t>(this));
    return handle;
}

void BaseActor::StopCustomAnimSound(float fade)
{
    if (m_CustomAnimSound == -1)
        return;
    const SoundEffectHandle handle = SoundEffectHandle(m_CustomAnimSound);
    m_CustomAnimSound = -1;
    // A sound that ended by itself may have handed its handle on; only the actor's own is stopped.
    SoundManager* sounds = g_sgSoundMgr;
    if (sounds == nullptr || !sounds->IsEffectOwnedBy(handle, reinterpret_cast<uintptr_t>(this)))
        return;
    if (fade >= 0.001f)
        sounds->FadeOutEffect(handle, fade);
    else
        sounds->StopEffect(handle);
}

void BaseActor::OnCustomAnimEnd(VmfAnimator::Context* context, int32_t animation, void* actor, int32_t param)
{
    (void)context;
    (void)param;
    auto* self = static_cast<BaseActor*>(actor);
    // The end of an earlier custom animation (fading out under the one that replaced it) is not
    // the end of this one.
    if (self == nullptr || self->m_CustomAnimRunning <= 0 || animation != self->m_CustomAnimId)
        return;
    if (--self->m_CustomAnimRunning == 0)
    {
        self->m_CustomAnimId = -1;
        self->StopCustomAnimSound(0.0f);
    }
}

void BaseActor::StopCustomAnimation(float fadeOut)
{
    if (m_CustomAnimRunning <= 0 || m_CustomAnimId == -1)
        return;
    EndCustomAnimBox();
    SetFlag2(F2_CUSTOMANIMEND, false);
    VmfAnimator::Context& ac = m_AnimContext.m_AnimatorContext;
    for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
        if (ac.GetBlenderContext(b).m_Active && ac.IsAnimationPlaying(b, m_CustomAnimId))
            ac.StopAnimation(b, m_CustomAnimId, fadeOut, 2);
    m_CustomAnimId = -1;
    m_CustomAnimRunning = 0;
    StopCustomAnimSound(fadeOut);
}

void BaseActor::EndCustomAnimBox()
{
    if (!HasFlag2(F2_CUSTOMANIMBOX))
        return;
    RecalcAnimBox(-1, false, false);
    m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    SetFlag2(F2_CUSTOMANIMBOX, false);
}

Box3 BaseActor::FallbackBox()
{
    // A figure 18.5 units tall. A model of another scale brings its own box: the standard one
    // would put the box's centre (by which the world files a node into its room) above the rooms
    // such a figure stands in.
    static const Box3 kStandardBox{{-4.8f, 0.0f, -4.8f}, {4.8f, 18.5f, 4.8f}};
    const VmfModelRef* model = m_VmfNode.GetModel().GetModel();
    if (model == nullptr)
        return kStandardBox;
    float b[6];
    model->GetBoundingBox(0.0f, b, nullptr);
    if (!(b[3] > b[0] && b[4] > b[1] && b[5] > b[2]))
        return kStandardBox;
    return Box3{{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
}

void BaseActor::RecalcAnimBox(int32_t animId, bool useAnim, bool repose)
{
    const Box3 kStandardBox = FallbackBox();
    VmfAnimator::Context& ac = m_AnimContext.m_AnimatorContext;
    VmfAnimator* animator = const_cast<VmfAnimator*>(ac.GetAnimator());
    Skeleton* skeleton = GetPoseSkeleton();
    if (animId < 0 || animator == nullptr || skeleton == nullptr || animId >= animator->GetNumAnims())
    {
        m_VmfNode.SetLocalBox(&kStandardBox);
        return;
    }
    if (useAnim)
    {
        if (const Box3* cached = animator->GetCachedBox(animId))
        {
            m_VmfNode.SetLocalBox(cached);
            return;
        }
        // Posed at the animation's middle frame (the animation table keeps no box frame).
        const VmfAnimator::Animation& a = animator->GetAnimation(animId);
        const float frame = (a.m_StartFrame + a.m_EndFrame) * 0.5f;
        m_VmfNode.GetModel().Animate(frame / (a.m_FPS > 0.0f ? a.m_FPS : 25.0f));
    }
    else
        repose = false;
    Box3 box{{1.0e7f, 1.0e7f, 1.0e7f}, {-1.0e7f, -1.0e7f, -1.0e7f}};
    bool any = false;
    for (int32_t i = 0; i < skeleton->GetNumBones(); ++i)
    {
        const Skeleton::Bone* bone = skeleton->GetBone(i);
        if (bone->m_Flag == 0)
            continue;
        const Vector3 p = bone->m_Matrix.GetTranslation();
        box.min = Vector3(std::fmin(box.min.x, p.x - 2.5f), std::fmin(box.min.y, p.y - 2.5f),
                          std::fmin(box.min.z, p.z - 2.5f));
        box.max = Vector3(std::fmax(box.max.x, p.x + 2.5f), std::fmax(box.max.y, p.y + 2.5f),
                          std::fmax(box.max.z, p.z + 2.5f));
        any = true;
    }
    if (!any)
        box = kStandardBox;
    if (useAnim)
        animator->SetRecalcBoxCached(animId, box);
    m_VmfNode.SetLocalBox(&box);
    if (repose)
        m_NodeAnimator.Update(0.0f);
}

namespace
{

// A bone's model matrix in the character's own pose. The skeleton is the mesh's, shared by every
// character of that model: its bones hold the pose of whichever character was posed last. The
// character's own pose is its skeleton context's skinning matrices (the inverse rest matrix times
// the pose), so the rest matrix times the skinning matrix gives the bone back. A context without
// matrices for the bone (never posed) gives the rest pose. False when there is no such bone.
bool OwnBoneMatrix(VmfModelContext& model, int32_t index, Matrix4& out)
{
    if (model.GetNumSkelContexts() <= 0)
        return false;
    const SkeletonContext& context = model.GetSkelContext(0);
    const Skeleton::Bone* bone = context.m_Skeleton != nullptr ? context.m_Skeleton->GetBone(index) : nullptr;
    if (bone == nullptr)
        return false;
    if (context.m_BonesTM == nullptr || index >= context.GetNumMatrices())
        out = bone->m_RestMatrix;
    else
        bone->m_RestMatrix.Multiply(context.m_BonesTM[index], out);
    return true;
}

} // namespace

bool BaseActor::GetOwnBoneMatrix(int32_t bone, Matrix4& out) const
{
    return OwnBoneMatrix(const_cast<BaseActor*>(this)->m_VmfNode.GetModel(), bone, out);
}

bool BaseActor::GetTorsoBonePosition(Vector3& out, Vector3* axis) const
{
    Matrix4 torso;
    if (m_Template == nullptr ||
        !OwnBoneMatrix(const_cast<BaseActor*>(this)->m_VmfNode.GetModel(), m_Template->m_TorsoBone, torso))
        return false;
    const Matrix4& world = m_VmfNode.GetWorldMatrix();
    out = world.TransformPoint(torso.GetTranslation());
    if (axis != nullptr)
        *axis = world.TransformVector(Vector3(torso.m[0][0], torso.m[0][1], torso.m[0][2]));
    return true;
}

bool BaseActor::GetHeadBonePosition(Vector3& out) const
{
    Matrix4 head;
    if (m_Template == nullptr ||
        !OwnBoneMatrix(const_cast<BaseActor*>(this)->m_VmfNode.GetModel(), m_Template->m_HeadBone, head))
        return false;
    out = m_VmfNode.GetWorldMatrix().TransformPoint(head.GetTranslation());
    return true;
}

bool BaseActor::GetNeckBonePosition(Vector3& out) const
{
    Skeleton* skeleton = const_cast<BaseActor*>(this)->GetPoseSkeleton();
    Matrix4 neck;
    if (skeleton == nullptr || !OwnBoneMatrix(const_cast<BaseActor*>(this)->m_VmfNode.GetModel(),
                                              skeleton->FindBone("hgbip_Neck1"), neck))
        return false;
    out = m_VmfNode.GetWorldMatrix().TransformPoint(neck.GetTranslation());
    return true;
}

float BaseActor::GetAngleToActor(const BaseActor* other) const
{
    if (other == nullptr)
        return 0.0f;
    // The turn from the other's facing to this one's (where the other stands does not count):
    // each facing is the node's reversed third axis.
    const Vector3 mine = m_VmfNode.GetWorldMatrix().GetRow(2);
    const Vector3 theirs = other->m_VmfNode.GetWorldMatrix().GetRow(2);
    return WrapAnglePi(std::atan2(-mine.x, mine.z) - std::atan2(-theirs.x, theirs.z));
}

float BaseActor::GetAngleToDirection(const Vector3& direction) const
{
    if (direction.x == 0.0f && direction.z == 0.0f)
        return 0.0f;
    return WrapAnglePi(std::atan2(direction.x, direction.z) - m_Angle);
}

void BaseActor::EnterStand(int32_t type)
{
    if (m_Template == nullptr)
        return;
    const uint8_t group = m_Template->m_StateGroups[type == STAND_CROUCH ? BaseActorTemplate::SG_CROUCH
                                                                         : BaseActorTemplate::SG_STAND];
    m_StandType = type;
    const uint8_t run = m_Template->m_States[BaseActorTemplate::ST_RUN];
    const AnimationStateMachine* sm = m_AnimContext.m_StateMachine;
    const bool canRun = run != 255 && sm != nullptr && group != 255 && sm->HasState(group, run);
    SetFlag(F_NORUN, !canRun);
    int32_t state = -1;
    if (HasFlag(F_RUN))
    {
        using T = BaseActorTemplate;
        const int32_t kind = m_MoveStateKind;
        int32_t next = -1;
        if (!canRun)
            next = kind == T::ST_RUN || kind == T::ST_RUN_RIGHT ? int32_t(T::ST_WALK)
                   : kind == T::ST_RUN_BACK                     ? int32_t(T::ST_WALK_BACK)
                                                                : -1;
        else
        {
            next = kind == T::ST_WALK || kind == T::ST_WALK_RIGHT ? int32_t(T::ST_RUN) : -1;
            if (kind == T::ST_WALK_BACK && m_Template->m_States[T::ST_RUN_BACK] != 255)
                next = T::ST_RUN_BACK;
            if (next >= 0)
                m_MoveStartBlend = 0.0f;
        }
        if (next >= 0 && m_Template->m_States[next] != 255)
        {
            m_MoveStateKind = next;
            state = m_Template->m_States[next];
        }
    }
    if (sm != nullptr && group != 255)
        m_AnimContext.SetStateGroup(group, state);
}

namespace
{

// Whether the item being picked up is equipment whose template does not allow the move (its
// template lacks the flag).
bool PickupForbids(const BaseActor& actor, uint32_t flag)
{
    BaseItem* item = actor.m_PickupItem;
    if (item == nullptr || item->GetClassID().SuperClassID() != BASEEQUIPMENT_SUPER_CLASSID)
        return false;
    const auto* t = static_cast<const BaseEquipmentTemplate*>(item->GetTemplate());
    return t == nullptr || (t->m_Flags & flag) == 0;
}

} // namespace

int32_t BaseActor::SetStandType(int32_t type)
{
    if (m_Template == nullptr || type == m_StandType || m_PickupBody != nullptr || HasFlag(F_DOWN) ||
        (type == STAND_CROUCH && PickupForbids(*this, BaseEquipmentTemplate::EQF_PICKUP_CAN_CROUCH)))
        return type;
    if (type == STAND_STAND || type == STAND_CROUCH)
    {
        if (type == STAND_STAND && m_StandType == STAND_CROUCH && m_Move == MOVE_IDLE && HasFlag(F_PLAYER))
        {
            SetFlag(F_ACTIONLOCK, true);
            SetFlag2(F2_TIMEDLOCK, true);
            m_ActionLockTime = 0.75f;
        }
        EnterStand(type);
        return type;
    }
    const uint8_t group = m_Template->m_StateGroups[BaseActorTemplate::SG_STAND];
    if (m_AnimContext.m_StateMachine != nullptr && group != 255)
        m_AnimContext.SetStateGroup(group, -1);
    m_StandType = type;
    return type;
}

void BaseActor::SetRunning(bool run)
{
    if (run)
    {
        if (HasFlag(F_RUN) || HasFlag(F_INWATER) ||
            PickupForbids(*this, BaseEquipmentTemplate::EQF_PICKUP_CAN_RUN))
            return;
        SetFlag(F_RUN, true);
        m_MoveStartBlend = 0.0f;
    }
    else
    {
        if (!HasFlag(F_RUN))
            return;
        SetFlag(F_RUN, false);
    }
    // In the air the state waits for the landing, which picks it anew.
    if ((m_MoveController.m_Flags & NodePhysicsFlags::StandingGround) != 0 && !HasFlag(F_ACTIONLOCK | F_JUMP))
        SelectMoveState(m_Move);
    if (HasFlag(F_SMOOTHSPEED))
    {
        m_SpeedBlendFrom = m_Speed;
        m_SpeedBlendTime = 0.0f;
        SetFlag2(F2_SPEEDBLEND, true);
        m_SpeedBlendMove = m_Move >= 2 ? m_Move : m_NextMove;
    }
}

namespace
{

using T = BaseActorTemplate;

// The template's looping run sound, on the node while a run state plays.
void StartRunSound(BaseActor& actor)
{
    SoundManager* sounds = g_sgSoundMgr;
    int32_t& id = actor.m_Template->m_Sounds[BaseActorTemplate::ASND_RUN];
    if (sounds == nullptr || id < 0)
        return;
    if (actor.m_RunSound != -1 && sounds->IsEffectValid(SoundEffectHandle(actor.m_RunSound)))
        return;
    const SoundPlayParams params;
    const SoundEffectHandle handle =
        sounds->PlayEffectOnNode(SoundEffectId(id), &actor.GetModelNode(), nullptr, params);
    actor.m_RunSound = handle == SOUND_EFFECT_NONE ? -1 : int32_t(handle);
    // A run sound that cannot be played is not tried again, for any character of the template.
    if (handle == SOUND_EFFECT_NONE)
        id = -2;
}

bool IsRunKind(int32_t kind)
{
    return kind == T::ST_RUN || kind == T::ST_RUN_RIGHT || kind == T::ST_RUN_BACK;
}

} // namespace

float BaseActor::GetStateSpeed(int32_t kind) const
{
    if (m_Template == nullptr)
        return 0.0f;
    const T::MovementSpeeds& m = m_Template->m_Movement;
    if (m_StandType == STAND_BODY)
    {
        switch (kind)
        {
        case T::ST_IDLE:
        case T::ST_IDLE_RIGHT:
            return 0.0f;
        case T::ST_WALK_BACK:
            return m.m_BodyWalkBack;
        case T::ST_STAIR_UP:
            return m.m_BodyWalkUp;
        case T::ST_STAIR_DOWN:
            return m.m_BodyWalkDown;
        default:
            return kind < 0 ? 0.0f : m.m_BodyWalk;
        }
    }
    const bool crouch = m_StandType == STAND_CROUCH;
    switch (kind)
    {
    case T::ST_RUN:
    case T::ST_RUN_RIGHT:
    case T::ST_RUN_BACK:
        return crouch ? m.m_CrouchRun : m.m_StandRun;
    case T::ST_WALK:
    case T::ST_WALK_RIGHT:
        return crouch ? m.m_CrouchWalk : m.m_StandWalk;
    case T::ST_STAIR_UP:
        return crouch ? m.m_CrouchWalkUp : m.m_StandWalkUp;
    case T::ST_STAIR_DOWN:
        return crouch ? m.m_CrouchWalkDown : m.m_StandWalkDown;
    case T::ST_STRAFE_LEFT_FAST:
    case T::ST_STRAFE_RIGHT_FAST:
        return crouch ? m.m_CrouchStrafeRun : m.m_StandStrafeRun;
    case T::ST_WALK_BACK:
        return crouch ? m.m_CrouchWalkBack : m.m_StandWalkBack;
    case T::ST_STRAFE_LEFT:
    case T::ST_STRAFE_RIGHT:
        return crouch ? m.m_CrouchStrafe : m.m_StandStrafe;
    default:
        return 0.0f;
    }
}

void BaseActor::SelectMoveState(uint32_t move)
{
    if (HasFlag(F_JUMP) || m_Template == nullptr)
        return;
    int32_t kind = -1;
    if (move == MOVE_IDLE)
        kind = HasFlag2(F2_WALL) && HasFlag2(F2_WALLRIGHT) ? T::ST_IDLE_RIGHT : T::ST_IDLE;
    else
    {
        const bool walking = !HasFlag(F_RUN) || HasFlag(F_NORUN);
        if ((move & MOVE_LEFT) != 0)
            kind = walking ? T::ST_STRAFE_LEFT : T::ST_STRAFE_LEFT_FAST;
        else if ((move & MOVE_RIGHT) != 0)
            kind = walking ? T::ST_STRAFE_RIGHT : T::ST_STRAFE_RIGHT_FAST;
        else if ((move & MOVE_FORWARD) != 0)
        {
            if (walking)
                kind = (move & 0x40) != 0   ? T::ST_STAIR_UP
                       : (move & 0x80) != 0 ? T::ST_STAIR_DOWN
                       : (move & 0x20) != 0 ? T::ST_WALK_RIGHT
                                            : T::ST_WALK;
            else
                kind = (move & 0x20) != 0 ? T::ST_RUN_RIGHT : T::ST_RUN;
        }
        else if ((move & MOVE_BACK) != 0)
            kind = !walking && m_Template->m_States[T::ST_RUN_BACK] != 255 ? T::ST_RUN_BACK : T::ST_WALK_BACK;
        else
            return;
    }
    const uint8_t state = m_Template->m_States[kind];
    if (state == 255)
        return;
    const int32_t current = m_MoveStateKind;
    const bool sync = (move & MOVE_FORWARD) != 0 &&
                      (current == T::ST_RUN_RIGHT || current == T::ST_RUN || current == T::ST_STAIR_DOWN ||
                       current == T::ST_STAIR_UP || current == T::ST_WALK_RIGHT || current == T::ST_WALK);
    if (m_AnimContext.m_StateMachine != nullptr)
        m_AnimContext.SetState(state, sync);
    m_MoveStateKind = kind;

    // The step table of the new state.
    m_StepTable = nullptr;
    m_StepCount = 255;
    m_StepIndex = 0;
    m_StepTime = 0.0f;
    if (kind == T::ST_IDLE || kind == T::ST_IDLE_RIGHT)
        return;
    if (HasFlag2(F2_FIXEDSPEED) && m_FixedStepPeriod > 0.0f)
    {
        m_StepTable = &m_FixedStepPeriod;
        m_StepCount = 1;
        return;
    }
    int32_t table = T::MOVE_WALK;
    if (IsRunKind(kind))
        table = m_StandType == STAND_CROUCH ? T::MOVE_CROUCH_RUN : T::MOVE_RUN;
    else if (kind == T::ST_STAIR_UP || kind == T::ST_STAIR_DOWN)
        table = T::MOVE_STAIR;
    else if (kind == T::ST_STRAFE_LEFT_FAST || kind == T::ST_STRAFE_RIGHT_FAST)
        table = T::MOVE_STRAFE_RUN;
    else if (kind == T::ST_STRAFE_LEFT || kind == T::ST_STRAFE_RIGHT)
        table = T::MOVE_STRAFE_WALK;
    const T::MoveSoundTime& times = m_Template->m_MoveSoundTimes[table];
    const uint32_t count = times.m_Count < 3 ? times.m_Count : 3;
    if (count == 0)
        return;
    m_StepTable = times.m_Times;
    m_StepCount = uint8_t(count);
    m_StepTime = times.m_Times[0];
    if (sync && m_Template->m_BlenderLegs != 255 && m_AnimContext.m_StateMachine != nullptr &&
        m_Template->m_BlenderLegs < m_AnimContext.m_AnimatorContext.GetNumBlenders())
    {
        // The steps go on where the walk is.
        const float t = m_AnimContext.m_AnimatorContext.GetChannelElapsed(m_Template->m_BlenderLegs, 0);
        if (t > 0.01f)
        {
            float sum = 0.0f;
            uint32_t i = 0;
            for (;;)
            {
                if (m_StepTable[i] <= 0.0f)
                    break; // a table that does not advance cannot be caught up with
                sum += m_StepTable[i];
                if (t < sum || sum > 1000.0f)
                    break;
                if (i + 1 < count)
                    ++i;
            }
            m_StepIndex = uint8_t(i);
            m_StepTime = sum - t;
        }
    }
}

void BaseActor::UpdateMovement(float dt)
{
    if (HasFlag(F_ACTIONLOCK) || m_Template == nullptr)
        return;
    if (m_NextMove != m_Move)
    {
        if (HasFlag(F_SMOOTHSPEED))
        {
            m_SpeedBlendFrom = m_Speed;
            m_SpeedBlendTime = 0.0f;
            SetFlag2(F2_SPEEDBLEND, true);
            m_SpeedBlendMove = m_Move >= 2 ? m_Move : m_NextMove;
        }
        SelectMoveState(m_NextMove);
        if (m_Move == MOVE_IDLE)
            m_MoveStartBlend = 0.0f;
        m_Move = m_NextMove;
        if (m_Move == MOVE_IDLE)
            StopActorRunSound(*this);
        if (HasFlag(F_RESPEED))
        {
            SetFlag(F_RESPEED, false);
            SetFlag2(F2_SPEEDBLEND, false);
            m_Speed = m_Move >= 2 ? (HasFlag2(F2_FIXEDSPEED) ? m_FixedSpeed : GetStateSpeed(m_MoveStateKind))
                                  : 0.0f;
        }
    }
    if (m_Move <= MOVE_IDLE && !HasFlag2(F2_SPEEDBLEND))
        return;
    // A long frame moves as far as 0.4 s would.
    const float b = dt < 0.4f ? dt : 0.4f;
    float speed = HasFlag2(F2_FIXEDSPEED) ? m_FixedSpeed : GetStateSpeed(m_MoveStateKind);
    if (IsRunKind(m_MoveStateKind))
        StartRunSound(*this);
    if (HasFlag2(F2_SPEEDBLEND))
    {
        m_SpeedBlendTime += 3.3f * dt;
        if (m_SpeedBlendTime >= 1.0f)
        {
            m_SpeedBlendTime = 1.0f;
            SetFlag2(F2_SPEEDBLEND, false);
        }
        speed = m_SpeedBlendFrom + (speed - m_SpeedBlendFrom) * m_SpeedBlendTime;
        m_Speed = speed;
    }
    else if (!HasFlag(F_SMOOTHSPEED) && !HasFlag2(F2_WALL) && m_MoveStartBlend < 1.0f)
    {
        m_MoveStartBlend += 1.5f * b;
        if (m_MoveStartBlend > 1.0f)
            m_MoveStartBlend = 1.0f;
        speed *= m_MoveStartBlend;
    }
    const float g = speed * b;
    Vector3 motion(0.0f, 0.0f, 0.0f);
    if (HasFlag2(F2_FIXEDVELOCITY))
        motion = m_FixedVelocity * g;
    else
    {
        const uint32_t mask = HasFlag2(F2_SPEEDBLEND) ? m_SpeedBlendMove : m_Move;
        const Matrix4& w = m_VmfNode.GetWorldMatrix();
        Vector3 forward = w.GetRow(2), side = w.GetRow(0);
        forward.y = 0.0f;
        side.y = 0.0f;
        if ((mask & MOVE_FORWARD) != 0)
            motion = motion - forward * g;
        else if ((mask & MOVE_BACK) != 0)
            motion = motion + forward * g;
        if ((mask & MOVE_LEFT) != 0)
            motion = motion + side * g;
        else if ((mask & MOVE_RIGHT) != 0)
            motion = motion - side * g;
    }
    m_MoveController.m_Motion = motion;
    // Footsteps are noise the AI hears, unless the character sneaks crouched or along a wall.
    if (m_AIWeaponUser != nullptr && m_StandType != STAND_CROUCH && !HasFlag2(F2_WALL) && m_Level != nullptr)
        if (ai::ILevelAI* aiManager = m_Level->GetAI())
        {
            const struct
            {
                uint32_t kind;
                float value;
                uint32_t running;
            } noise{18, 0.25f, HasFlag(F_RUN) && !HasFlag(F_NORUN) ? 1u : 0u};
            aiManager->AddSoundEventEx(FootstepNoisePoint(*this), -1.0f, 1, &noise);
        }

    if (HasFlag(F_SILENTSTEPS) || m_StepTable == nullptr || HasFlag2(F2_WALL) ||
        !(m_StandType == STAND_STAND || (m_StandType == STAND_CROUCH && HasFlag(F_RUN))))
        return;
    m_StepTime -= b;
    if (m_StepTime >= 0.0f)
        return;
    ++m_StepsTaken;
    PlayStepSound();
    if (m_StepCount == 255)
    {
        m_StepTable = nullptr;
        return;
    }
    if (m_StepIndex + 1 < m_StepCount)
        ++m_StepIndex;
    const float next = m_StepTable[m_StepIndex];
    if (next <= 0.0f)
    {
        // A table that ends in no time would step every frame for ever: the steps end here.
        m_StepTable = nullptr;
        m_StepCount = 255;
        return;
    }
    m_StepTime += next;
    if (m_StepTime < 0.0f)
        m_StepTime = next;
}

void BaseActor::SetFixedSpeed(const float* speed, float stepPeriod)
{
    if (speed != nullptr)
    {
        SetFlag2(F2_FIXEDSPEED, true);
        m_FixedSpeed = *speed;
        if (stepPeriod > 0.0f)
        {
            m_FixedStepPeriod = stepPeriod;
            if (m_StepTable != &m_FixedStepPeriod)
            {
                m_StepTable = &m_FixedStepPeriod;
                m_StepCount = 1;
                m_StepIndex = 0;
                m_StepTime = 0.0f;
            }
        }
        else
        {
            m_StepTable = nullptr;
            m_StepCount = 255;
            m_FixedStepPeriod = -1.0f;
        }
        return;
    }
    SetFlag2(F2_FIXEDSPEED, false);
    if (m_StepTable == &m_FixedStepPeriod || m_StepTable == nullptr)
    {
        // The template's table of the current state again.
        const int32_t kind = m_MoveStateKind;
        m_MoveStateKind = -1;
        if (kind >= 0 && m_Template != nullptr && m_Template->m_States[kind] != 255)
        {
            const uint32_t mask = m_Move;
            SelectMoveState(mask);
        }
        m_MoveStateKind = m_MoveStateKind < 0 ? kind : m_MoveStateKind;
    }
}

void BaseActor::ClearActionLock()
{
    SetFlag(F_ACTIONLOCK, false);
    SetFlag2(F2_TIMEDLOCK, false);
    m_ActionLockTime = -1.0f;
}

void BaseActor::PushTurnStep(float seconds)
{
    if (m_NumTurnSteps < 3)
        m_TurnSteps[m_NumTurnSteps++] = seconds;
}

namespace
{

// The node of a character: its colour value while alive, how far it is drawn and from where its
// lower detail is drawn.
constexpr uint32_t kAliveColor = 0xFFD26657u;
constexpr float kViewDistance = 2000.0f;
constexpr float kDetailDistance = 300.0f;
// The world's threads a model swap waits for: its culling and its physics.
constexpr uint32_t kWorldThreads = 3;

} // namespace

bool BaseActor::InitModel(int32_t meshSkin, bool reload)
{
    if (m_VmfNode.HasModel() && !reload)
        return true;
    const auto* skin = static_cast<const BaseActorTemplate::ActorSkin*>(m_ActorSkin);
    const char* name = skin != nullptr ? skin->m_Model.Get() : m_Template->m_Model.Get();
    if (!m_VmfNode.LoadModel(name, 0))
    {
        LogWarning("WARNING: Actor <%s>: can't load model <%s>", GetName(), name);
        return false;
    }
    VmfModelContext& model = m_VmfNode.GetModel();
    // The template binds its bones (tags, torso and head, the ragdoll's parts) to the first model
    // loaded for it.
    if (m_Template != nullptr && !m_Template->IsModelPrepared(&model))
        m_Template->PrepareModel(&model);
    if (!reload)
    {
        const Box3 fallback = FallbackBox();
        m_VmfNode.SetLocalBox(&fallback);
    }
    // A negative mesh skin picks one of the model's at random; one past the last is the last.
    const int32_t count = model.GetModel()->GetNumSkins();
    if (meshSkin < 0)
        meshSkin = count > 0 ? int32_t(Rand() % count) : 0;
    // A reloaded node keeps the shadow, distances and colour its saved record gave it.
    if (!reload)
        m_VmfNode.SetCastShadow(!HasFlag(F_INWATER) && !HasFlag2(F2_NOCAST));
    model.PrepareSkins();
    if (count > 0)
        model.SetSkin(meshSkin >= count ? count - 1 : meshSkin, VmfModelContext::SKIN_ACQUIRE);
    if (!reload)
    {
        // The colour value says alive (knocked out and killed set their own); it is the
        // character's, so the world does not tint it with the light it stands in.
        m_VmfNode.m_LightColor = m_VmfNode.m_TargetLightColor = kAliveColor;
        m_VmfNode.m_VmfNodeFlags &= ~uint32_t(VmfNode::VMFNODE_SAMPLE_LIGHT);
        m_VmfNode.SetViewDistance(kViewDistance);
        m_VmfNode.SetLodDistance(kDetailDistance);
        m_VmfNode.SetAutoDrawTagNodes(!HasFlag2(F2_NOTAGDRAW));
    }
    // Shots and touches test the bones' shapes of the model. (The node names no owner of its
    // own: the level finds the character of a node among its characters, FindActorByNode.)
    if (m_SkeletonCollision.Init(&model, 0))
        m_VmfNode.SetController(2, &m_SkeletonCollision, false);
    else
        LogWarning("WARNING: Failed to initialize skeleton collision for actor <%s>", GetName());
    return true;
}

namespace
{

using ActorSkin = BaseActorTemplate::ActorSkin;

// The skin record a skin number names: null for the template's model (-1), the nude skin (-2),
// else an actor skin; false when there is no such skin.
bool ResolveSkin(const BaseActorTemplate& tmpl, int32_t skin, const ActorSkin*& out)
{
    out = nullptr;
    if (skin == -1)
        return true;
    if (skin == -2)
    {
        out = tmpl.m_HasNudeSkin ? &tmpl.m_NudeSkin : nullptr;
        return out != nullptr;
    }
    if (skin < 0 || size_t(skin) >= tmpl.m_Skins.size())
        return false;
    out = &tmpl.m_Skins[size_t(skin)];
    return true;
}

int32_t ClampMeshSkin(const VmfModelContext& model, int32_t matSkin)
{
    const int32_t count = model.GetModel() != nullptr ? model.GetModel()->GetNumSkins() : 0;
    if (matSkin >= count)
        matSkin = count - 1;
    return matSkin < 0 ? 0 : matSkin;
}

// A mesh that may be switched on and off: one with geometry that is not moved as a whole.
bool IsSwitchableMesh(const VmfModelContext& model, int32_t i)
{
    return (model.GetTransformedMask() & (1u << uint32_t(i))) == 0 &&
           model.GetModel()->GetMesh(0, i)->GetNumVertices() > 0;
}

} // namespace

int32_t BaseActor::GetSkinNumber() const
{
    if (m_ActorSkin == nullptr || m_Template == nullptr)
        return -1;
    if (m_ActorSkin == &m_Template->m_NudeSkin)
        return -2;
    return m_Template->GetSkinIndex(static_cast<const ActorSkin*>(m_ActorSkin));
}

bool BaseActor::SetSkin(int32_t skin, int32_t matSkin, const uint32_t* meshMask, const VmfModelContext* wear,
                        bool pauseWorld)
{
    if (m_Template == nullptr)
        return false;
    const ActorSkin* target = nullptr;
    if (matSkin < -int32_t(BaseActorTemplate::kMaxSkinRemap) || !ResolveSkin(*m_Template, skin, target))
    {
        LogWarning("WARNING: Actor <%s>: no skin %d (mesh skin %d) in template <%s>", GetName(), skin,
                   matSkin, m_Template->GetName());
        return false;
    }
    // A mesh skin -n is entry n - 1 of the skin's remap table (the template's model has none).
    if (matSkin < 0)
        matSkin = target != nullptr ? int32_t(target->m_SkinRemap[-matSkin - 1]) : 0;
    VmfModelContext& model = m_VmfNode.GetModel();
    auto applyLook = [&]()
    {
        if (wear != nullptr)
            CopyMeshVisibility(&model, wear);
        else
            ApplyMeshMask(&model, meshMask);
        model.SetSkin(ClampMeshSkin(model, matSkin), VmfModelContext::SKIN_ACQUIRE);
    };
    if (target == m_ActorSkin && model.GetModel() != nullptr)
    {
        applyLook();
        return true;
    }
    const char* name = target != nullptr ? target->m_Model.Get() : m_Template->m_Model.Get();
    if (name[0] == '\0')
        return false;
    // The new model must load before the old look is given up.
    VmfModelRef* ref = VmfModelRef::Load(name, 0);
    if (ref == nullptr)
    {
        LogWarning("WARNING: Actor <%s>: can't load model <%s>", GetName(), name);
        return false;
    }
    m_NodeAnimator.Update(0.0f);
    // The world's worker threads and the AI read the characters' models from their own threads:
    // they wait while the model is swapped. A level without a world or an AI has none.
    IWorld* world = pauseWorld && m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (world != nullptr)
        world->SuspendThreads(kWorldThreads);
    ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr;
    const bool locked = pauseWorld && aiManager != nullptr;
    if (locked)
        aiManager->LockComponents(true);
    // The context takes the new model over, with the reference.
    const bool subclass = model.GetModel() != nullptr;
    const bool loaded = subclass ? model.SubclassModel(ref) : model.Bind(ref, 0);
    if (!loaded)
    {
        LogWarning("WARNING: Failed to subclass model <%s>..", name);
        if (subclass)
            ref->Release(); // binding gives the reference back itself when it fails
    }
    else
    {
        const Box3 fallback = FallbackBox();
        m_VmfNode.SetLocalBox(&fallback);
        model.PrepareSkins();
        applyLook();
        m_VmfNode.UpdateTagNodes();
        // The bones' shapes are the new model's.
        if (m_SkeletonCollision.Init(&model, 0))
            m_VmfNode.SetController(2, &m_SkeletonCollision, false);
        else
            LogWarning("WARNING: Failed to initialize skeleton collision..");
        m_ActorSkin = target;
    }
    if (locked)
        aiManager->LockComponents(false);
    if (world != nullptr)
        world->ResumeThreads(kWorldThreads);
    if (!loaded)
        return false;
    // The machine is bound to the new model and starts again from its idle.
    const int32_t stand = m_StandType;
    m_AnimContext.StopEvents(0.0f, 0, true);
    BindStateMachine();
    EnterStand(stand == STAND_CROUCH ? STAND_CROUCH : STAND_STAND);
    if (m_AnimContext.m_StateMachine != nullptr && m_Template->m_States[BaseActorTemplate::ST_IDLE] != 255)
    {
        m_AnimContext.SetState(m_Template->m_States[BaseActorTemplate::ST_IDLE], false);
        m_MoveStateKind = BaseActorTemplate::ST_IDLE;
    }
    m_Move = m_NextMove = MOVE_IDLE;
    m_StepSoundId = target != nullptr ? target->m_StepSound : m_Template->m_StepSound;
    if (m_Ragdoll != nullptr)
    {
        // The ragdoll was made on the old model's skeleton: it starts again on the new one, a
        // virtual ragdoll from where it lies, a simulated one keeping the pose it has.
        const bool virtualRagdoll = HasFlag2(F2_VIRTUALRAGDOLL);
        ReleaseRagdoll();
        if (virtualRagdoll)
            StartRagdoll(4, 0.0f, false);
        else
            StartRagdoll(0, 1.0f, true);
    }
    else
    {
        if (m_AnimContext.m_StateMachine != nullptr &&
            m_AnimContext.m_AnimatorContext.GetAnimator() != nullptr)
            m_AnimContext.m_AnimatorContext.Update(1.0f);
        m_NodeAnimator.Update(0.0f);
    }
    InitClothsPhysics();
    OnSkinChanged();
    return true;
}

bool BaseActor::GetWearSkin(const BaseActor* actor, const BaseItem* wearItem, int32_t& skin,
                            int32_t& meshSkin) const
{
    skin = -1;
    meshSkin = -1;
    if (m_Template == nullptr)
        return false;
    if (actor != nullptr)
    {
        if (actor->m_Template == nullptr)
            return false;
        skin = m_Template->FindSkin(actor->m_Template->GetName());
        if (skin < 0)
            return false;
        const int32_t current = actor->m_VmfNode.m_Model.m_Skin;
        meshSkin = current < 0 ? 0 : (current > 7 ? 7 : current);
        return true;
    }
    const auto* form = dynamic_cast<const BaseWearForm*>(wearItem);
    if (form == nullptr)
        return false;
    if (form->m_SourceSkin != BaseWearForm::kNoSkin &&
        size_t(form->m_SourceSkin) >= m_Template->m_Skins.size())
        return false;
    skin = form->m_SourceSkin == BaseWearForm::kNoSkin ? -1 : int32_t(form->m_SourceSkin);
    meshSkin = form->m_Skin;
    return true;
}

bool BaseActor::CanTakeClothesFrom(const BaseActor* actor) const
{
    if (actor == nullptr || actor->m_Template == nullptr || m_Template == nullptr)
        return false;
    if ((actor->m_Template->m_HasNudeSkin && actor->m_ActorSkin == &actor->m_Template->m_NudeSkin) ||
        actor->HasFlag(F_USECLOTH))
        return false;
    int32_t skin = -1, meshSkin = -1;
    if (!GetWearSkin(actor, nullptr, skin, meshSkin))
        return false;
    if (&m_Template->m_Skins[size_t(skin)] != m_ActorSkin)
        return true;
    const int32_t remapped = m_Template->m_Skins[size_t(skin)].m_SkinRemap[meshSkin];
    return ClampMeshSkin(m_VmfNode.m_Model, remapped) != m_VmfNode.m_Model.m_Skin;
}

bool BaseActor::IsWearFormDifferent(const BaseItem* wearItem) const
{
    const auto* form = dynamic_cast<const BaseWearForm*>(wearItem);
    if (form == nullptr || m_Template == nullptr || form->m_SourceTemplate != m_Template)
        return false;
    if (form->m_SourceSkin != BaseWearForm::kNoSkin &&
        size_t(form->m_SourceSkin) >= m_Template->m_Skins.size())
        return false;
    const void* skin =
        form->m_SourceSkin == BaseWearForm::kNoSkin ? nullptr : &m_Template->m_Skins[form->m_SourceSkin];
    if (skin != m_ActorSkin)
        return true;
    return ClampMeshSkin(m_VmfNode.m_Model, form->m_Skin) != m_VmfNode.m_Model.m_Skin;
}

namespace
{

// The level's action handler code of a player's clothes change.
constexpr int32_t kHandlerChangeCloth = 12;

} // namespace

bool BaseActor::ApplyClothesChange(BaseActor* actor, BaseItem* wearItem)
{
    if (m_Template == nullptr)
        return false;
    VmfModelContext& model = m_VmfNode.GetModel();
    // The look worn now: it is what the exchanged or dropped wear form describes afterwards.
    const uint32_t oldMask = model.GetEnabledMask();
    const int32_t oldMeshSkin = model.m_Skin < 0 ? 0 : model.m_Skin;
    const int32_t oldSkin = GetSkinNumber();
    const uint16_t oldFormId = m_WearFormId;
    const uint32_t oldType = m_ActorTypeId;
    BaseWearForm* form = nullptr;
    if (actor != nullptr)
    {
        int32_t skin = -1, meshSkin = -1;
        if (actor->m_Template == nullptr || !GetWearSkin(actor, nullptr, skin, meshSkin))
            return false;
        // Both models change under one pause of the world's threads and the AI.
        IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
        if (world != nullptr)
            world->SuspendThreads(kWorldThreads);
        ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr;
        if (aiManager != nullptr)
            aiManager->LockComponents(true);
        bool done = SetSkin(skin, -(meshSkin + 1), nullptr, &actor->m_VmfNode.m_Model, false);
        const int32_t sourceMesh = actor->m_VmfNode.m_Model.m_Skin < 0 ? 0 : actor->m_VmfNode.m_Model.m_Skin;
        if (done && !actor->SetSkin(-2, -(sourceMesh > 7 ? 8 : sourceMesh + 1), nullptr, nullptr, false))
        {
            // The source keeps its clothes, so the taker goes back to its own: no clothes are doubled.
            LogWarning("WARNING: Actor <%s>: <%s> can't be left in the nude skin; the clothes stay",
                       GetName(), actor->GetName());
            SetSkin(oldSkin, oldMeshSkin, &oldMask, nullptr, false);
            done = false;
        }
        // The AI's body of the source is one without clothes now.
        if (done && aiManager != nullptr)
            aiManager->PostMessage(ai::MSG_SET_BODY_NO_CLOTHES, actor, nullptr);
        if (aiManager != nullptr)
            aiManager->LockComponents(false);
        if (world != nullptr)
            world->ResumeThreads(kWorldThreads);
        if (!done)
            return false;
        form = dynamic_cast<BaseWearForm*>(DropWearForm(nullptr));
        m_WearFormId = actor->m_WearFormId;
        m_ActorTypeId = actor->m_ActorTypeId;
    }
    else if (wearItem != nullptr)
    {
        form = dynamic_cast<BaseWearForm*>(wearItem);
        if (form == nullptr || form->m_SourceTemplate != m_Template)
            return false;
        if (form->m_SourceSkin != BaseWearForm::kNoSkin &&
            size_t(form->m_SourceSkin) >= m_Template->m_Skins.size())
            return false;
        const int32_t skin = form->m_SourceSkin == BaseWearForm::kNoSkin ? -1 : int32_t(form->m_SourceSkin);
        if (!SetSkin(skin, form->m_Skin, &form->m_MeshMask, nullptr, true))
            return false;
        m_WearFormId = form->m_FormId;
        m_ActorTypeId = uint32_t(form->m_ActorKind);
    }
    else
    {
        // Back to the template's own clothes with nothing exchanged: no item to describe them and
        // no wear form to tell the AI or the level of.
        return SetSkin(-1, 0, nullptr, nullptr, true);
    }
    if (form != nullptr)
    {
        form->m_SourceTemplate = m_Template;
        form->m_SourceSkin = oldSkin >= 0 ? uint8_t(oldSkin) : BaseWearForm::kNoSkin;
        form->m_MeshMask = oldMask;
        form->m_Skin = uint8_t(oldMeshSkin);
        form->m_ActorKind = int32_t(oldType);
        form->m_FormId = oldFormId;
    }
    // The AI learns the clothes now worn; the level hears that the player changed.
    if (ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr)
        aiManager->PostMessage(ai::MSG_PLAYER_SET_WEAR_FORM, this,
                               reinterpret_cast<const void*>(uintptr_t(m_WearFormId)));
    if (IsLevelPlayer() && m_Level != nullptr)
        m_Level->DispatchActionHandler(kHandlerChangeCloth, this, 0);
    return true;
}

namespace
{

constexpr int32_t kDropMask = 0x5001;

// Whether a ray finds anything within its length.
bool RayHits(ITraceCollision* trace, const Vector3& from, const Vector3& to, float length, Vector3* hit)
{
    Vector3 d = to - from;
    const float n = d.GetLength();
    if (trace == nullptr || !(n > 0.0f))
        return false;
    d = d * (1.0f / n);
    TraceResult result;
    if (!trace->TraceRay(from, d, length, kDropMask, result, nullptr, nullptr))
        return false;
    if (hit != nullptr)
        *hit = result.Position;
    return true;
}

} // namespace

BaseItem* BaseActor::DropWearForm(const Vector3* position)
{
    if (m_Template == nullptr || m_Level == nullptr || m_Template->m_Wearform.Get()[0] == '\0')
        return nullptr;
    const Matrix4& w = m_VmfNode.GetWorldMatrix();
    Vector3 ahead = w.GetRow(2);
    ahead.y = 0.0f;
    Vector3 at;
    if (position != nullptr)
        at = *position;
    else
    {
        // Beside the character where the way there is free, else where it stands; then down to
        // the floor below.
        IWorld* world = m_VmfNode.GetWorld() != nullptr ? m_VmfNode.GetWorld() : m_Level->GetWorld();
        ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
        const Vector3 start = m_VmfNode.GetWorldPosition() + Vector3(0.0f, 5.0f, 0.0f);
        const Vector3 side = w.GetRow(0);
        const float aheadLength = ahead.GetLength();
        const Vector3 candidates[3] = {start + side * 5.0f, start - side * 5.0f,
                                       start + (aheadLength > 0.0f ? ahead * (10.0f / aheadLength) : ahead)};
        at = start;
        for (const Vector3& c : candidates)
            if (!RayHits(trace, start, c, 2.0f * (c - start).GetLength(), nullptr))
            {
                at = c;
                break;
            }
        Vector3 floor;
        if (RayHits(trace, at, at - Vector3(0.0f, 1.0f, 0.0f), 20.0f, &floor))
            at = floor;
        else
            at.y -= 5.0f;
    }
    ItemInitParams params;
    params.m_Position = at;
    params.m_Angles.y = ahead.x == 0.0f && ahead.z == 0.0f ? m_Angle : std::atan2(ahead.x, ahead.z);
    ObjectClass* made = m_Level->CreateItemFromTemplate(m_Template->m_Wearform.Get(), "Equipment", &params);
    auto* form = dynamic_cast<BaseWearForm*>(made);
    if (made != nullptr && form == nullptr)
        LogWarning("WARNING: Actor <%s>: <%s> is no wear form; the old clothes are not left", GetName(),
                   m_Template->m_Wearform.Get());
    // Clothes dropped on a travelling lift ride with it.
    if (made != nullptr)
        m_Level->CollectLiftRiders();
    return form;
}

void BaseActor::ApplyMeshMask(VmfModelContext* model, const uint32_t* mask)
{
    if (model == nullptr || mask == nullptr || model->GetModel() == nullptr)
        return;
    for (int32_t i = 0; i < model->GetModel()->GetNumMeshes() && i < 32; ++i)
        if (IsSwitchableMesh(*model, i))
            model->EnableMesh(i, (*mask & (1u << uint32_t(i))) != 0);
}

void BaseActor::CopyMeshVisibility(VmfModelContext* model, const VmfModelContext* other)
{
    if (model == nullptr || other == nullptr || model->GetModel() == nullptr || other->GetModel() == nullptr)
        return;
    const VmfModelRef* from = other->GetModel();
    for (int32_t i = 0; i < model->GetModel()->GetNumMeshes() && i < 32; ++i)
    {
        if (!IsSwitchableMesh(*model, i))
            continue;
        bool on = false;
        const char* name = model->GetModel()->GetMesh(0, i)->GetName();
        for (int32_t j = 0; j < from->GetNumMeshes() && j < 32 && !on; ++j)
            on = faststricmp(from->GetMesh(0, j)->GetName(), name) &&
                 (other->GetEnabledMask() & (1u << uint32_t(j))) != 0;
        model->EnableMesh(i, on);
    }
}

} // namespace Vesk::kavrel
