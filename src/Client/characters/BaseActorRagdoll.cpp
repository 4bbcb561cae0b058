// Characters: ragdolls and the physics messages. A knocked-out or killed character becomes a
// ragdoll; its impacts and its move controller's ground contacts turn into damage, blood, noise and
// sounds. The physics thread reports them: they are queued and handled on the main thread, in the
// character's update, so that health, flags and the level are only ever changed there.
#include <algorithm>
#include <cmath>

#include "Client/app/AI_IActor.h"
#include "Client/characters/AIActorChoices.h"
#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "MeshSystem/VmfModelContext.h"
#include "Script/ScriptManager.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/TWorldCollisionRecords.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "UI/ConVar.h"
#include "World/INodeRagdollController.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

extern ConVar g_bloodtime;

namespace
{

constexpr float kFallDamageHeight = 40.0f;
constexpr float kLandedHeight = 5.0f;
constexpr float kHardImpact = 225.0f;
constexpr float kBloodImpact = 625.0f;
constexpr float kReportedImpact = 2500.0f;
constexpr float kImpactNoiseRadius = 40.0f;
constexpr uint32_t kNoiseKind = 2;
constexpr float kBodyFallSoundDistance = 150.0f;
constexpr int32_t kHandlerKilled = 0;
// A dropped body's start: the thighs pushed sideways and the calves forward.
const Vector3 kThrowVelocities[RagdollInitializeState::MAX_VELOCITIES] = {
    {0.0f, 0.0f, 0.0f},  {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},  {5.0f, 0.0f, 0.0f},
    {15.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 30.0f}, {0.0f, 0.0f, 0.0f}};

IPhysicsManager* PhysicsOf(IWorld* world)
{
    return world != nullptr ? world->GetPhysicsManager() : nullptr;
}

} // namespace

// ---- messages ----

void BaseActor::PhysicsNotifyLink::OnPhysicsNotify(uint32_t code, uintptr_t argument, bool* result)
{
    if (m_Actor == nullptr)
        return;
    if (code == MSG_GROUND)
    {
        PhysicsMessage m;
        m.Code = code;
        m.Value = argument != 0 ? 1.0f : 0.0f;
        // The height is the one of this moment: the message is handled later.
        m.Position = m_Actor->m_VmfNode.m_Position;
        m_Actor->OnMessage(MSG_GROUND, &m, 0);
        return;
    }
    // The touch questions need their answer at once; they only read the character.
    m_Actor->HandleMessage(code, argument, result);
}

void BaseActor::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    (void)value;
    PhysicsMessage m;
    m.Code = message;
    switch (message)
    {
    case MSG_RAGDOLL_COLLISION:
        if (sender == nullptr)
            return;
        m.Value = static_cast<const RagdollCollisionEvent*>(sender)->SquaredSpeed;
        m.Position = static_cast<const RagdollCollisionEvent*>(sender)->Position;
        break;
    case MSG_GROUND:
        if (sender == nullptr)
            return;
        m.Value = static_cast<const PhysicsMessage*>(sender)->Value;
        m.Position = static_cast<const PhysicsMessage*>(sender)->Position;
        break;
    case MSG_VIRTUAL_RAGDOLL_DONE:
        break;
    default:
        return;
    }
    ScopedSpinLock guard(&m_PhysicsMessageLock);
    if (m_NumPhysicsMessages >= kMaxPhysicsMessages)
    {
        // A burst of impacts: the oldest goes, the newest (and every other kind) is kept.
        int32_t drop = 0;
        while (drop < m_NumPhysicsMessages && m_PhysicsMessages[drop].Code != MSG_RAGDOLL_COLLISION)
            ++drop;
        if (drop == m_NumPhysicsMessages)
            drop = 0;
        std::copy(m_PhysicsMessages + drop + 1, m_PhysicsMessages + m_NumPhysicsMessages,
                  m_PhysicsMessages + drop);
        --m_NumPhysicsMessages;
    }
    m_PhysicsMessages[m_NumPhysicsMessages++] = m;
}

void BaseActor::UpdateRagdollState()
{
    int32_t count = 0;
    {
        ScopedSpinLock guard(&m_PhysicsMessageLock);
        count = m_NumPhysicsMessages;
    }
    // Most frames bring no message: the copy's buffer is set up only for those that do.
    if (count > 0)
    {
        PhysicsMessage pending[kMaxPhysicsMessages];
        {
            ScopedSpinLock guard(&m_PhysicsMessageLock);
            count = std::clamp(m_NumPhysicsMessages, 0, kMaxPhysicsMessages);
            std::copy(m_PhysicsMessages, m_PhysicsMessages + count, pending);
            m_NumPhysicsMessages = 0;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            PhysicsMessage& m = pending[i];
            if (m.Code == MSG_RAGDOLL_COLLISION)
                HandleMessage(m.Code, reinterpret_cast<uintptr_t>(&m.Value), &m.Position);
            else
                HandleMessage(m.Code, m.Value != 0.0f ? 1u : 0u,
                              m.Code == MSG_GROUND ? &m.Position : nullptr);
        }
    }
    // The ragdoll's water state: "OnRagdollEnterWater" when it falls in.
    if (m_Ragdoll != nullptr)
    {
        const uint8_t inWater = m_Ragdoll->IsInWater() ? 1 : 0;
        if (inWater != m_RagdollInWater && inWater != 0 && g_ScriptMgr != nullptr)
        {
            const Vector3 root = m_Ragdoll->GetRagdollPosition();
            const Vector3* c = m_Ragdoll->GetCentre();
            const Vector3 centre = c != nullptr ? *c : root;
            ScriptLock lock;
            g_ScriptMgr->SetCurrentTable("Level");
            if (g_ScriptMgr->HasFunction("OnRagdollEnterWater"))
            {
                const ScriptValue args[6] = {ScriptValue::Float(root.x),   ScriptValue::Float(root.y),
                                             ScriptValue::Float(root.z),   ScriptValue::Float(centre.x),
                                             ScriptValue::Float(centre.y), ScriptValue::Float(centre.z)};
                g_ScriptMgr->CallFunction("OnRagdollEnterWater", args, 6, nullptr, 0);
            }
            g_ScriptMgr->SetCurrentTable(nullptr);
        }
        m_RagdollInWater = inWater;
    }
}

void BaseActor::HandleMessage(uint32_t code, uintptr_t param, void* data)
{
    ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr;
    switch (code)
    {
    case MSG_GROUND:
    {
        // data, when given, is the node's position as the message was sent.
        const float height = data != nullptr ? static_cast<const Vector3*>(data)->y : m_VmfNode.m_Position.y;
        if (param == 0)
        {
            // A jump that lifted off lands at the next ground contact.
            if (HasFlag(F_JUMP))
                m_Airborne = true;
            SetFlag(F_FALLING, true);
            m_FallStartHeight = height;
            return;
        }
        if (!HasFlag(F_FALLING))
            return;
        {
            float fall = m_FallStartHeight - height;
            if (fall > kFallDamageHeight)
            {
                const Vector3 down(0.0f, -1.0f, 0.0f);
                Damage(ActorCode('H', 'E', 'A', 'D'), 5, fall / 160.0f, 16000.0f, &down, nullptr, 0);
            }
            if (HasFlag2(F2_LANDED) || fall > kLandedHeight)
            {
                if (m_EventListener != nullptr)
                    m_EventListener->OnActorEvent(ACTOR_MSG_LANDED, this, reinterpret_cast<uintptr_t>(&fall));
                SetFlag2(F2_LANDED, false);
            }
            SetFlag(F_FALLING, false);
        }
        return;
    }

    case MSG_RAGDOLL_COLLISION:
    {
        if (m_Ragdoll == nullptr || param == 0)
            return;
        const float s = *reinterpret_cast<const float*>(param);
        const Vector3 contact =
            data != nullptr ? *static_cast<const Vector3*>(data) : m_Ragdoll->GetRagdollPosition();
        bool noise = s > kHardImpact;
        if (HasFlag(F_FALLING))
        {
            const float fall = m_FallStartHeight - m_Ragdoll->GetRagdollPosition().y;
            if (HasFlag(F_DEAD) || HasFlag2(F2_VIRTUALRAGDOLL) || s <= kHardImpact)
                noise = fall > 18.0f || s > kHardImpact;
            else
            {
                const float k = std::max(1.0f, std::sqrt(s) / 32.0f);
                if (fall > 14.0f)
                {
                    // In int and clamped: a hard fall must not wrap the 8-bit health.
                    const float loss = std::min(fall / 64.0f * 255.0f * k, 1e6f);
                    const int32_t health = int32_t(m_Health) - int32_t(loss);
                    if (health < 0)
                    {
                        m_Health = 0;
                        SetFlag(F_FALLING, false);
                        SetFlag(F_FALLKILLED, true);
                        if (m_Level != nullptr)
                            m_Level->DispatchActionHandler(kHandlerKilled, this, 5);
                    }
                    else
                        m_Health = ClampHealth(health);
                }
            }
            m_FallStartHeight = m_Ragdoll->GetRagdollPosition().y;
        }
        if (noise && aiManager != nullptr)
        {
            const Vector3* ref = m_Ragdoll->GetReferencePosition();
            aiManager->AddSoundEvent(ref != nullptr ? *ref : m_Ragdoll->GetRagdollPosition(),
                                     kImpactNoiseRadius, kNoiseKind);
        }
        if (m_Template != nullptr && m_Template->m_Blood.m_NumTextures > 0 && s > kBloodImpact)
        {
            IWorld* world = m_VmfNode.GetWorld();
            const BaseActorTemplate::Blood& blood = m_Template->m_Blood;
            if (world != nullptr)
            {
                WorldDecalParams decal;
                const uint32_t n =
                    std::min<uint32_t>(blood.m_NumTextures, BaseActorTemplate::kMaxBloodTextures);
                decal.DecalTexture = blood.m_Textures[uint32_t(Rand()) % n];
                decal.Width = decal.Height =
                    blood.m_DecalSize + blood.m_DecalRandomSize * (float(Rand()) / 32767.0f);
                decal.Position = m_Ragdoll->GetRagdollPosition();
                decal.Direction = Vector3(0.0f, 1.0f, 0.0f);
                decal.PlaneValue = 0.05f;
                decal.Flags = 0x80001;
                decal.Lifetime = g_bloodtime.GetFloat();
                world->CreateDecal(&decal, nullptr);
            }
        }
        if (SurfaceDesc::Material* surface = SurfaceDesc::GetDefaultSurface())
            if (surface->m_BodyFallSound != SOUND_EFFECT_NONE && g_sgSoundMgr != nullptr &&
                IsCameraCloserThan(contact, kBodyFallSoundDistance))
                g_sgSoundMgr->PlayEffect(surface->m_BodyFallSound, &contact);
        m_Ragdoll->SetCollisionListener(this, kReportedImpact);
        return;
    }

    case MSG_TOUCH:
    case MSG_TOUCH_BLOCKED:
    {
        if (data == nullptr || param == 0)
        {
            LogWarning("WARNING: Actor <%s>: a touch question without %s", GetName(),
                       data == nullptr ? "an answer" : "a node");
            return;
        }
        // The AI actor decides when it offers the choice; otherwise the sender's answer stands.
        bool* answer = static_cast<bool*>(data);
        if (auto* choices = dynamic_cast<ai::IActorChoices*>(m_AIActor))
            *answer =
                choices->DecideTouch(reinterpret_cast<INode*>(param), code == MSG_TOUCH_BLOCKED, *answer);
        return;
    }

    case MSG_VIRTUAL_RAGDOLL_DONE:
        if (m_Ragdoll != nullptr)
        {
            IPhysicsManager* pm = PhysicsOf(m_VmfNode.GetWorld());
            if (pm == nullptr)
            {
                LogWarning("WARNING: Actor <%s>: a virtual ragdoll ended outside a physics world", GetName());
                return;
            }
            ReleaseRagdoll();
        }
        StartRagdoll(1, 1.0f, true);
        return;

    default:
        return;
    }
}

void BaseActor::OnRagdollImpact(const PhysicsCollisionInfo* contact)
{
    if (m_Ragdoll == nullptr || contact == nullptr)
        return;
    const float speed = std::fabs(contact->NormRelVelocity);
    ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr;
    if (speed <= 25.0f || aiManager == nullptr)
        return;
    float radius = kImpactNoiseRadius;
    if (HasFlag2(F2_QUIETIMPACT))
    {
        radius = 20.0f;
        SetFlag2(F2_QUIETIMPACT, false);
    }
    const Vector3* ref = m_Ragdoll->GetReferencePosition();
    struct
    {
        int32_t kind;
        float value;
        int32_t extra;
    } record{2, 5.0f, 0};
    aiManager->AddSoundEventEx(ref != nullptr ? *ref : m_Ragdoll->GetRagdollPosition(), radius, kNoiseKind,
                               &record);
}

// ---- the ragdoll's life ----

bool BaseActor::ReleaseRagdoll()
{
    if (m_Ragdoll == nullptr)
        return false;
    if (m_VmfNode.m_PhysicsController == m_Ragdoll)
        m_VmfNode.SetController(0, nullptr, true);
    IPhysicsManager* pm = PhysicsOf(m_VmfNode.GetWorld());
    if (pm == nullptr && m_Level != nullptr)
        pm = PhysicsOf(m_Level->GetWorld());
    if (pm != nullptr)
        pm->QueueReleaseController(m_Ragdoll);
    else
        LogWarning("WARNING: Actor <%s>: its ragdoll has no physics manager to go back to", GetName());
    SetFlag2(F2_BLENDRAGDOLL, false);
    SetFlag2(F2_BLENDTORAGDOLL, false);
    m_Ragdoll = nullptr;
    return pm != nullptr;
}

int32_t BaseActor::StartRagdoll(int32_t kind, float time, bool keepAnim)
{
    (void)kind;
    (void)time;
    (void)keepAnim;
    return 0; // the combat character makes ragdolls
}

void BaseActor::BlendRagdollStep(float dt)
{
    if (m_Ragdoll == nullptr || m_BlendMatrix == nullptr)
    {
        SetFlag2(F2_BLENDRAGDOLL, false);
        return;
    }
    const Matrix4& root = m_Ragdoll->GetRagdollTransform();
    auto blended = [&](float f)
    {
        const Quaternion from = m_Ragdoll->GetRagdollOrientation();
        Quaternion to;
        to.SetFromMatrix(*m_BlendMatrix);
        Quaternion q;
        Slerp(q, from, to, f);
        Matrix4 m;
        q.ToMatrix(m);
        const Vector3 a = root.GetTranslation();
        const Vector3 b = m_BlendMatrix->GetTranslation();
        m.SetTranslationPart(a + (b - a) * f);
        return m;
    };
    auto apply = [&](const Matrix4& m)
    {
        Matrix4 inverse;
        m.GetInverse(inverse);
        m_Ragdoll->BlendSkeleton(&root, &m, &inverse, 1.0f);
        m_VmfNode.m_LocalMatrix = m;
        m_VmfNode.GetModel().UpdateTransforms(m_VmfNode.m_LocalMatrix);
    };
    if (HasFlag2(F2_BLENDTORAGDOLL))
    {
        m_BlendTime += m_BlendSpeed * dt;
        if (m_Ragdoll->IsDisabled())
            m_Ragdoll->Enable(true);
        if (m_BlendTime >= 1.0f)
        {
            m_Ragdoll->SyncSkeleton(false);
            SetFlag2(F2_BLENDRAGDOLL, false);
            SetFlag2(F2_BLENDTORAGDOLL, false);
            // The ragdoll has the body now: an animation held still (a ladder climb's) is let go,
            // so that the body animates again when it is taken up.
            m_AnimContext.m_AnimatorContext.SetPaused(false);
        }
        else
            apply(blended(1.0f - m_BlendTime));
        return;
    }
    m_BlendTime -= m_BlendSpeed * dt;
    if (m_BlendTime > 1.0f)
    {
        m_Ragdoll->SyncSkeleton(true);
        return;
    }
    if (m_BlendTime >= 0.0f)
    {
        apply(HasFlag(F_ONLIFT) ? root : blended(1.0f - m_BlendTime));
        return;
    }
    // The blend ends: the body hangs from its carrier.
    m_BlendTime = 0.0f;
    SetFlag2(F2_BLENDRAGDOLL, false);
    m_VmfNode.m_LocalMatrix = *m_BlendMatrix;
    m_VmfNode.GetModel().UpdateTransforms(m_VmfNode.m_LocalMatrix);
    auto* carrier = dynamic_cast<BaseActor*>(m_BusyObject);
    if (carrier == nullptr || m_VmfNode.m_ParentNode != nullptr)
    {
        LogWarning("WARNING: Actor <%s>: a carried body without its carrier", GetName());
        ReleaseRagdoll();
        return;
    }
    ReleaseRagdoll();
    m_VmfNode.SetController(0, nullptr, true);
    carrier->GetModelNode().AttachChild(&m_VmfNode, -1);
    RecalcAnimBox(-1, false, false);
    m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_VmfNode.TransformChanged(3);
    carrier->m_NodeAnimator.Update(0.0f);
}

// ---- the combat character's ragdoll start ----

int32_t BaseCombatActor::StartRagdoll(int32_t kind, float time, bool keepAnim)
{
    // The pose the ragdoll starts from is the one the animator left; keepAnim only matters to the
    // virtual ragdoll, which plays on from it.
    (void)keepAnim;
    if (m_Template == nullptr)
        return 0;
    if ((m_Template->m_Flags & BaseActorTemplate::AF_RAGDOLL) == 0 || m_Template->m_RagdollBones == nullptr)
        return 0;
    if (m_Ragdoll != nullptr && !m_Ragdoll->IsLoadState())
        return 1;
    if (!m_VmfNode.HasModel())
        return 0;
    IWorld* world = m_VmfNode.GetWorld() != nullptr ? m_VmfNode.GetWorld()
                                                    : (m_Level != nullptr ? m_Level->GetWorld() : nullptr);
    IPhysicsManager* pm = PhysicsOf(world);
    if (m_Ragdoll == nullptr && pm == nullptr)
    {
        LogWarning("WARNING: Actor <%s>: no physics world for its ragdoll", GetName());
        return 0;
    }
    if (m_VmfNode.m_PhysicsController == &m_MoveController)
    {
        m_VmfNode.SetController(0, nullptr, true);
        m_MoveControllerLink &= ~uintptr_t(1);
    }
    INodeRagdollController* ragdoll = m_Ragdoll;
    if (ragdoll == nullptr)
    {
        // Kind 4 plays a dying animation as a virtual ragdoll; every other kind simulates.
        ragdoll = static_cast<INodeRagdollController*>(pm->CreateController(
            kind == 4 ? NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL : NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL, 0,
            true));
        if (ragdoll == nullptr)
        {
            LogWarning("WARNING: Actor <%s>: the physics manager has no ragdoll left", GetName());
            return 0;
        }
    }
    m_Ragdoll = ragdoll;

    RagdollInitializeState state;
    VirtualRagdollAnimation dying{};
    bool playsDying = false;
    switch (kind)
    {
    case 4:
        state.Kind = RagdollInitializeState::KIND_AT_REST;
        if (m_DyingAnim != nullptr)
        {
            // The dying animation from its first frame to its last, blended in over the time.
            dying.StartTime = m_DyingAnim->m_StartFrame;
            dying.EndTime = m_DyingAnim->m_EndFrame;
            dying.Speed = m_DyingAnim->m_FPS;
            dying.LoopStart = m_DyingAnim->m_LoopStart;
            dying.LoopEnd = m_DyingAnim->m_LoopEnd;
            dying.NotifyTime = -1.0f;
            dying.BlendTime = time;
            dying.Flags = VirtualRagdollAnimation::F_SPEED;
            playsDying = true;
        }
        break;
    case 0:
        state.Kind = RagdollInitializeState::KIND_AT_REST;
        break;
    case 1:
        state.Kind = RagdollInitializeState::KIND_KNOCKED;
        break;
    case 2:
    case 3:
    {
        state.Kind = RagdollInitializeState::KIND_FRAME_RANGE;
        if (kind == 3)
        {
            state.Flags = 1;
            state.NumVelocities = RagdollInitializeState::MAX_VELOCITIES;
            state.Velocities = kThrowVelocities;
        }
        // The last two frames of the animation that plays.
        VmfAnimator::Context& ac = m_AnimContext.m_AnimatorContext;
        const int32_t anim = ac.GetAnimator() != nullptr ? ac.GetCurrentAnimation(0) : -1;
        const VmfAnimator::Animation* a = anim >= 0 ? ac.GetAnimationInfo(anim) : nullptr;
        if (a != nullptr)
        {
            const float frame = ac.GetCurrentFrame(0);
            state.Frame0 = frame - 2.0f;
            state.Frame1 = frame;
            state.Fps = a->m_FPS * time;
        }
        else
            state.Kind = RagdollInitializeState::KIND_KNOCKED;
        break;
    }
    default:
        state.Kind = RagdollInitializeState::KIND_KEEP;
        break;
    }

    if (m_RagdollInit == nullptr)
        m_RagdollInit = std::make_unique<Init_HumanRagdoll>();
    Init_HumanRagdoll& info = *m_RagdollInit;
    info = Init_HumanRagdoll{};
    const BaseActorTemplate::RagdollBones& bones = *m_Template->m_RagdollBones;
    info.m_RagdollInfo = bones.m_RagdollInfo;
    info.m_RagdollInfo.NumInterpolated =
        int32_t(std::min<uint32_t>(bones.NumInterpolated, Init_HumanRagdoll::MAX_INTERPOLATED));
    for (int32_t i = 0; i < Init_HumanRagdoll::NUM_BONE_LINKS; ++i)
        info.BoneLinks[i] = bones.m_BoneIndex[i];
    for (int32_t i = 0; i < info.m_RagdollInfo.NumInterpolated; ++i)
        info.Interpolated[i] = {bones.m_Interpolated[i].m_BoneIndex, bones.m_Interpolated[i].m_Factor};

    RagdollSetup setup;
    setup.TemplateName = "Ragdoll";
    setup.MaterialName = "Ragdoll";
    setup.Node = &m_VmfNode;
    setup.World = world;
    setup.Context = &m_VmfNode.GetModel();
    setup.Info = &info;
    setup.InitializeState = &state;
    setup.Animation = playsDying ? &dying : nullptr;
    if (!ragdoll->Initialize(setup))
    {
        LogWarning("WARNING: Actor <%s>: its ragdoll could not be set up", GetName());
        ReleaseRagdoll();
        return 0;
    }
    SetFlag(F_DOWN, true);
    m_VmfNode.SetController(0, ragdoll, true);
    m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_VmfNode.TransformChanged(3);
    return 1;
}

} // namespace Vesk::kavrel
