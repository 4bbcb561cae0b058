// Characters: carrying bodies. The carrier walks up to the body with a short transform blend, both
// play paired events, the body's ragdoll blends into the carried pose and its node hangs from the
// carrier's; a drop lets it go as a ragdoll again, a hide stores it in a body hiding place.
#include <cmath>

#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "World/INodeRagdollController.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// The same message number is posted with the body as its subject when it is taken up and again
// when it is let go without being hidden.
constexpr uint32_t kAIMessageBody = 113;
constexpr int32_t kWorldMask = 0x5001;
// Passed to the ragdoll as the listener's speed by both the quick drop and the throw. An ordinary
// drop sets no listener.
constexpr float kImpactListenSpeed = 100.0f;
// Added to the carrier's height to give the height from which a released body counts its fall: a
// carrier standing at 40 makes the body fall from 58.
constexpr float kCarryHeight = 18.0f;
// The level's drop point is taken within this cone ahead of the carrier (the cosine).
constexpr float kDropPointCone = 0.7f;
// What a body taken up wakes round it: the world's physics objects of these kinds, of any template.
constexpr uint32_t kWakeKinds = 0x5607F;
constexpr uint32_t kWakeTemplates = 0xFFFFFFFFu;

// The value 255 stands for "no such event", and a null template gives the same answer, so callers
// test a single value. The index itself is not checked and must be one of the kEvent constants.
uint8_t EventOf(const BaseActorTemplate* t, uint32_t index)
{
    return t != nullptr ? t->m_Events[index] : 255;
}

// Flattens a vector to the ground plane and gives it unit length: (3, 9, 4) has the flat length 5
// and becomes (0.6, 0, 0.8). A vertical or tiny vector becomes zero instead of being divided by
// nearly nothing, so a result is either of length one or zero.
Vector3 Horizontal(Vector3 v)
{
    v.y = 0.0f;
    const float l = v.GetLength();
    return l > 1e-6f ? v * (1.0f / l) : Vector3(0.0f, 0.0f, 0.0f);
}

void PlaySoundAt(int32_t id, const Vector3& at)
{
    if (id >= 0 && g_sgSoundMgr != nullptr)
        g_sgSoundMgr->PlayEffect(SoundEffectId(id), &at);
}

// The caller's cache holds three states: -1 means the name was not looked up yet, -2 that the
// lookup gave nothing, and zero or more is the sound's id.
void PlayNamedSound(const char* name, int32_t& cache, const Vector3& at)
{
    if (cache == -1)
    {
        // Set before the search, so that a name that isn't found stays at -2 and is not searched
        // for again at every drop.
        cache = -2;
        if (g_sgSoundMgr != nullptr)
        {
            const SoundEffectId id = g_sgSoundMgr->FindEffect(name, uint32_t(-1), 5);
            if (id != SoundEffectId(-1))
                cache = int32_t(id);
        }
    }
    if (cache >= 0)
        PlaySoundAt(cache, at);
}

// Needs m_BlendStore to hold the body's world matrix already, since only its translation is
// replaced here. FinishDropBody therefore stores the matrix first and calls this before the
// ragdoll starts.
void PlaceAtLevelDropPoint(BaseActor& carrier, BaseActor& body)
{
    // The level script's drop point ("SetPlayerDropBodyPos"): taken when it lies ahead of the
    // carrier and nothing stands between him and it.
    if (carrier.m_Level == nullptr || !carrier.m_Level->m_DropBodyArmed)
        return;
    const Vector3 to = carrier.m_Level->m_DropBodyPosition;
    const Vector3 forward = Horizontal(-carrier.m_VmfNode.GetWorldMatrix().GetRow(2));
    // Both directions are flat unit vectors, so the dot product is the cosine of the angle between
    // them, and 0.7 allows about 45 degrees to either side. A point straight above or below the
    // carrier gives a zero vector, hence 0, and is refused.
    if (Horizontal(to - carrier.m_VmfNode.m_Position).Dot(forward) <= kDropPointCone)
        return;
    IWorld* world = carrier.m_VmfNode.GetWorld();
    if (ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr)
    {
        // The ray starts 10 units above the carrier's origin, which keeps it off the floor he
        // stands on. A point at the very start of the ray has no direction to trace and is
        // accepted without a test.
        const Vector3 from = carrier.m_VmfNode.m_Position + Vector3(0.0f, 10.0f, 0.0f);
        const Vector3 d = to - from;
        const float length = d.GetLength();
        TraceResult hit;
        if (length > 1e-6f &&
            trace->TraceRay(from, d * (1.0f / length), length, kWorldMask, hit, nullptr, nullptr))
            return;
    }
    VmfNode& node = body.m_VmfNode;
    // The place is written to the node's position, its local matrix and the blend store alike.
    // Leaving one of them at the old place would let the node and the matrix behind m_BlendMatrix
    // disagree when the ragdoll starts.
    node.m_Position = to;
    node.m_LocalMatrix.SetTranslationPart(to);
    body.m_BlendStore.SetTranslationPart(to);
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node.TransformChanged(3);
}

// The lookup caches for PlayNamedSound, shared by all actors. They must start at -1, or the names
// would never be looked up.
int32_t g_DropBodySound = -1;
int32_t g_DropFastBodySound = -1;

} // namespace

// ---- the transform blend ----

void BaseActor::BlendTransform(const Vector3& target, float yawChange, float speed, bool yawSet,
                               bool blendHeight)
{
    // The two blends share m_BlendTime, m_BlendSpeed and m_BlendStore, so starting a move here
    // would overwrite the state of a running ragdoll blend.
    if (HasFlag2(F2_BLENDRAGDOLL))
    {
        LogWarning("WARNING: Actor <%s>: no transform blend while its ragdoll blends", GetName());
        return;
    }
    m_BlendTime = 0.0f;
    m_BlendSpeed = speed;
    // The turn is kept in the first cell of m_BlendStore, which holds no matrix during a transform
    // blend. It is the whole change of angle over the blend, not a target angle. Speed is the part
    // of the blend done per second: 5 finishes in 0.2 seconds.
    m_BlendStore.m[0][0] = yawChange;
    m_BlendStart = m_VmfNode.m_Position;
    m_BlendTarget = target;
    SetFlag2(F2_BLENDTRANSFORM, true);
    SetFlag2(F2_BLENDKEEPHEIGHT, !blendHeight);
    SetFlag2(F2_BLENDANGLESET, yawSet);
}

// Advances the blend by one step. The end is handled on the call after the one that reaches 1, so
// the last motion given to the move controller can be carried out before the flags clear and the
// action runs.
void BaseActor::StepBlendTransform(float dt)
{
    if (!HasFlag2(F2_BLENDTRANSFORM))
        return;
    if (m_BlendTime >= 1.0f)
    {
        SetFlag2(F2_BLENDTRANSFORM, false);
        SetFlag2(F2_BLENDANGLESET, false);
        SetFlag2(F2_BLENDKEEPHEIGHT, false);
        if (m_BlendAction != 0)
            RunBlendAction();
        return;
    }
    float step = m_BlendSpeed * dt;
    m_BlendTime += step;
    if (m_BlendTime > 1.0f)
    {
        // Cuts the last step to what is left. At 0.9 with a step of 0.3 the time would be 1.2, so
        // the step becomes 0.1 and the time 1. The turn below uses the same step and so adds up to
        // the whole change without overshooting.
        step -= m_BlendTime - 1.0f;
        m_BlendTime = 1.0f;
    }
    Vector3 next = m_BlendStart + (m_BlendTarget - m_BlendStart) * m_BlendTime;
    // On a lift, or when the height is to be kept, the blend steers only x and z, and the height
    // stays with whatever else moves the actor.
    if (HasFlag(F_ONLIFT) || HasFlag2(F2_BLENDKEEPHEIGHT))
        next.y = m_VmfNode.m_Position.y;
    m_BlendVelocity = next - m_VmfNode.m_Position;
    // The motion is the way to go in this step, not a speed per second. It is measured from where
    // the actor really stands, so ground lost in one step is asked for again in the next.
    if (m_VmfNode.m_PhysicsController == &m_MoveController && m_VmfNode.GetWorld() != nullptr)
        m_MoveController.m_Motion = m_BlendVelocity;
    else
    {
        // Outside a world nothing steps the move controller: the node is placed directly.
        m_VmfNode.m_Position = next;
        m_VmfNode.UpdateLocalTransform();
    }
    // Current and target angle turn together, so the blend opens no gap between them for other
    // turning to close. With a change of 1.5 and two steps of 0.5, each step adds 0.75.
    const float yaw = m_BlendStore.m[0][0] * step;
    m_TargetAngle += yaw;
    m_Angle += yaw;
}

// Ends a blend before its time. With run set the waiting action is carried out from wherever the
// actor has got to; otherwise it is forgotten, so that it can't fire at the end of some later
// blend.
void BaseActor::CancelBlendTransform(bool run)
{
    if (!HasFlag2(F2_BLENDTRANSFORM))
        return;
    SetFlag2(F2_BLENDTRANSFORM, false);
    SetFlag2(F2_BLENDANGLESET, false);
    SetFlag2(F2_BLENDKEEPHEIGHT, false);
    if (m_BlendAction != 0 && run)
        RunBlendAction();
    else
        m_BlendAction = 0;
}

void BaseActor::RunBlendAction()
{
    const uint8_t action = m_BlendAction;
    // Cleared before the action runs, so the action runs once and anything set while it runs is
    // not wiped afterwards.
    m_BlendAction = 0;
    switch (action)
    {
    case 1:
        m_MoveController.m_Flags |= 4;
        break;
    case 2:
        m_MoveController.m_Flags |= 2 | 4;
        break;
    case 3:
    {
        // Compares the squared flat distance still to go with the squared whole distance. For a
        // walk of 10 units the limit is 0.2 * 100 = 20, so the carrier counts as stopped short
        // when more than about 4.5 units are left. Walks of one unit or less are never judged.
        const float dx = m_VmfNode.m_Position.x - m_BlendTarget.x,
                    dz = m_VmfNode.m_Position.z - m_BlendTarget.z;
        const float sx = m_BlendStart.x - m_BlendTarget.x, sz = m_BlendStart.z - m_BlendTarget.z;
        const float left = dx * dx + dz * dz, whole = sx * sx + sz * sz;
        if (m_PickupBody != nullptr && whole > 1.0f && left > 0.2f * whole)
            m_PickupBody->SetFlag2(F2_PICKUPMARK, true); // stopped short: taken up quickly
        AttachPickedBody();
        break;
    }
    default:
        break;
    }
}

// Puts the actor somewhere at once, with no blend. A null yaw leaves his heading as it is.
void BaseActor::SetTransform(const Vector3& position, const float* yaw)
{
    if (yaw != nullptr)
    {
        // Both angles are set, since a target left at the old heading would differ from the new
        // one.
        m_TargetAngle = m_Angle = *yaw;
        m_VmfNode.m_Rotation.SetAxisAngle(*yaw, Vector3(0.0f, 1.0f, 0.0f));
    }
    m_VmfNode.m_Position = position;
    m_VmfNode.UpdateLocalTransform();
    m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_VmfNode.TransformChanged(3);
    // The world files the node in the room of its new place at once: kept in the room it left,
    // its controller would collide it with that room's floors only, and a character stood in
    // another room or outdoors fell through the ground there.
    if (IWorld* world = m_VmfNode.GetWorld())
    {
        m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED | INode::MOVED;
        world->NodeChanged(&m_VmfNode, 2);
    }
    // The area triggers of the new place are found at the next step, also standing still.
    m_MoveController.m_Flags |= NodePhysicsFlags::TriggersDirty;
    if (HasFlag(F_PLAYER) && m_EventListener != nullptr)
        m_EventListener->OnActorEvent(ACTOR_MSG_PLACED, this, 0);
}

// ---- picking up ----

bool BaseActor::PickupBody(BaseActor* body)
{
    // All these refusals come before the first change of state, so a refused pickup leaves both
    // characters as they were. F_INUSE on the body keeps a second carrier from taking one that is
    // already claimed, and both templates must have their half of the paired events.
    if (body == nullptr || m_Template == nullptr || body->m_Template == nullptr ||
        m_AnimContext.GetNumRunningEvents() > 0 || HasFlag(F_BUSY | F_JUMP | F_DOWN) ||
        m_Ragdoll != nullptr || m_PickupBody != nullptr || EventOf(m_Template, kEventPickupBody) == 255 ||
        EventOf(body->m_Template, kEventBodyUp) == 255 || body->HasFlag(F_INUSE) ||
        IsSnapedToWall() != WALL_NONE)
        return false;
    m_NextMove = MOVE_IDLE;
    if (m_Move != MOVE_IDLE)
    {
        SelectMoveState(MOVE_IDLE);
        m_Move = MOVE_IDLE;
    }
    if (body->m_Ragdoll != nullptr)
    {
        // A lying ragdoll's animation is put back to standing idle, with its event lock released,
        // before the body's carry event is fired on it.
        body->m_AnimContext.ReleaseEventLock(false);
        body->m_AnimContext.ResetState(body->m_Template->m_StateGroups[BaseActorTemplate::SG_STAND],
                                       body->m_Template->m_States[BaseActorTemplate::ST_IDLE], true);
    }
    else if (body->m_CustomAnimId != -1)
        body->StopCustomAnimation(0.2f);
    // An empty type mask takes the body out of the world's queries while it is claimed. The mask 4
    // is put back when the pickup fails or the body is let go.
    body->m_VmfNode.SetTypeMask(0);
    SetFlag(F_WEAPONUP, false);
    SetFlag(F_BUSY, true);
    SetFlag(F_ACTIONLOCK, true);
    m_PickupBody = body;
    body->SetFlag(F_PICKINGUP, true);
    body->SetFlag(F_INUSE, true);
    // Without a world there is nothing to walk through, and a marked body is taken up quickly, so
    // both are attached at once. Otherwise the carrier first blends to his place, and action 3
    // attaches the body when that blend ends.
    if (body->m_VmfNode.GetWorld() == nullptr || body->HasFlag2(F2_PICKUPMARK))
    {
        // A body that cannot be attached is left where it lies, in every world query.
        if (AttachPickedBody() == nullptr)
            return false;
    }
    else
    {
        StartBodyPickupBlend(body);
        m_BlendAction = 3;
    }
    return true;
}

// Works out where the carrier has to stand and how far he has to turn for the paired animations to
// fit.
void BaseActor::StartBodyPickupBlend(BaseActor* body)
{
    if (body == nullptr || body->m_VmfNode.GetWorld() == nullptr)
        return;
    const Vector3 at = body->m_VmfNode.m_Position;
    Vector3 d(0.0f, 0.0f, 0.0f);
    Vector3 head;
    // The direction in which the body lies runs from its node to the ragdoll, or to the head when
    // there is no ragdoll.
    if (body->m_Ragdoll != nullptr)
        d = Horizontal(body->m_Ragdoll->GetRagdollPosition() - at);
    else if (body->GetHeadBonePosition(head))
        d = Horizontal(head - at);
    // Horizontal gives length one or zero, so this catches the case where no direction was found,
    // and the body's own forward direction is used.
    if (d.GetSquaredLength() < 0.5f)
        d = Horizontal(-body->m_VmfNode.GetWorldMatrix().GetRow(2));
    const float yaw = GetAngleToDirection(-d);
    // The carrier stands 4 units from the node on the side away from the head or ragdoll. The
    // height may rise by at most 1 and never sinks: standing at 10, a body at 14 gives 11 and a
    // body at 8 gives 10.
    Vector3 target = at - d * 4.0f;
    const float mine = m_VmfNode.m_Position.y;
    target.y = at.y;
    if (target.y < mine)
        target.y = mine;
    else if (target.y > mine + 1.0f)
        target.y = mine + 1.0f;
    BlendTransform(target, yaw, 5.0f, false, true);
}

// Joins carrier and body: fires both halves of the paired event, then changes stance and speeds
// and readies the body's blend. It returns the body, or null when either event could not be
// started, in which case the claim on the body is undone.
BaseActor* BaseActor::AttachPickedBody()
{
    BaseActor* body = m_PickupBody;
    if (body == nullptr)
        return nullptr;
    // Unlocked first, so a failure below leaves the carrier free to act. The flags are set again
    // once both events run.
    SetFlag(F_BUSY, false);
    SetFlag(F_ACTIONLOCK, false);
    auto release = [&]()
    {
        // The pickup failed: the body rejoins every world query and is left as it was.
        body->SetFlag(F_PICKINGUP, false);
        body->SetFlag(F_INUSE, false);
        body->m_VmfNode.SetTypeMask(4);
        m_PickupBody = nullptr;
        return body;
    };
    uint8_t carrierEvent = EventOf(m_Template, kEventPickupBody);
    // Skin number -2 selects the other pickup event, but only if the template has it; otherwise
    // the ordinary one stays.
    if (EventOf(m_Template, kEventPickupBodyNude) != 255 && body->GetSkinNumber() == -2)
        carrierEvent = EventOf(m_Template, kEventPickupBodyNude);
    if (carrierEvent == 255 || !m_AnimContext.FireEvent(carrierEvent, 1, EVENT_PCKA))
    {
        release();
        return nullptr;
    }
    const uint8_t up = EventOf(body->m_Template, kEventBodyUp);
    bool fired = up != 255 && body->m_AnimContext.FireEvent(up, 1, 0);
    // The body may still be playing an event that blocks the new one. It is released and the
    // firing tried once more.
    if (!fired && up != 255 && body->m_AnimContext.GetNumRunningEvents() > 0)
    {
        body->m_AnimContext.ReleaseEventLock(true);
        fired = body->m_AnimContext.FireEvent(up, 1, 0);
    }
    if (!fired)
    {
        // The carrier's half is already running, so it is stopped; otherwise he would lift
        // nothing.
        m_AnimContext.StopEvents(0.0f, EVENT_PCKA, false);
        release();
        return nullptr;
    }
    // A body held still (killed on a ladder) animates again in the arms.
    body->m_AnimContext.m_AnimatorContext.SetPaused(false);
    // A marked body (stopped short, or marked by the control) is taken up faster: both skip the
    // first four tenths of the carrier's pickup animation.
    if (body->HasFlag2(F2_PICKUPMARK))
    {
        VmfAnimator::Context& mine = m_AnimContext.m_AnimatorContext;
        const VmfAnimator* animator = mine.GetAnimator();
        const int32_t get = animator != nullptr ? animator->FindAnimation("Stand_Body_Get") : -1;
        if (get >= 0 && animator->GetAnimation(get).m_FPS > 0.0f)
        {
            const VmfAnimator::Animation& a = animator->GetAnimation(get);
            // Turns frames into seconds: 60 frames at 30 a second give 0.4 * 60 / 30 = 0.8
            // seconds. Both animators advance by the same time, which keeps the pair in step.
            const float skip = 0.4f * (a.m_EndFrame - a.m_StartFrame) / a.m_FPS;
            mine.Update(skip);
            body->m_AnimContext.m_AnimatorContext.Update(skip);
        }
    }
    SetFlag(F_BUSY, true);
    SetFlag(F_ACTIONLOCK, true);
    m_StandType = STAND_BODY;
    if (m_Template->m_StateGroups[BaseActorTemplate::SG_BODY] != 255)
        m_AnimContext.SetStateGroup(m_Template->m_StateGroups[BaseActorTemplate::SG_BODY],
                                    m_Template->m_States[BaseActorTemplate::ST_IDLE]);
    if (body->m_Ragdoll != nullptr)
    {
        body->SetFlag2(F2_BLENDRAGDOLL, true);
        body->SetFlag2(F2_BLENDTORAGDOLL, false);
        if (body->HasFlag2(F2_PICKUPMARK))
        {
            body->m_BlendTime = 0.001f;
            body->m_BlendSpeed = 1.0f;
            body->SetFlag2(F2_PICKUPMARK, false);
            body->SetFlag2(F2_VIRTUALRAGDOLL, false);
        }
        else
        {
            body->m_BlendTime = 1.35f;
            body->m_BlendSpeed = 1.5f;
        }
        body->m_Ragdoll->Enable(false);
        // A pointer to the carrier's world matrix, not a copy, so it shows where he is as he
        // moves. Whoever lets the body go must point it back at the body's own store, as
        // FinishDropBody and ThrowCarriedBody do.
        body->m_BlendMatrix = m_VmfNode.m_WorldMatrixPtr;
    }
    else
    {
        // With no ragdoll there is nothing to blend from, so the body takes the carrier's
        // transform at once and its bones are updated to match.
        body->m_VmfNode.m_LocalMatrix = m_VmfNode.GetWorldMatrix();
        body->m_VmfNode.m_Position = m_VmfNode.m_Position;
        body->m_VmfNode.m_Rotation = m_VmfNode.m_Rotation;
        body->m_VmfNode.GetModel().UpdateTransforms(body->m_VmfNode.m_LocalMatrix);
    }
    body->SetFlag(F_RUN, false);
    body->m_AimActive = 0;
    body->m_BusyObject = this;
    body->SetFlag(F_WEAPONUP, false);
    if (body->m_Template->m_HeadBone >= 0)
        body->SetFlag(F_LOOKAT, false);
    body->SetFlag(F_INWATER, false);
    body->SetFlag(F_NORUN, true);
    SetFlag(F_NORUN, true);
    // Points into the template, so the carrier walks at the body-carrying speeds until
    // FinishDropBody sets it back to null.
    m_MoveSpeeds = &m_Template->m_Movement.m_BodyWalk;
    PlaySoundAt(m_Template->m_Sounds[BaseActorTemplate::ASND_PICK_BODY], m_VmfNode.m_Position);
    if (m_EventListener != nullptr)
        m_EventListener->OnActorEvent(ACTOR_MSG_BODY_CARRIED, this, reinterpret_cast<uintptr_t>(body));
    if (ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr)
        aiManager->PostMessage(kAIMessageBody, body, nullptr);
    // What leant on the body or lay on it moves again this frame.
    if (IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr)
        world->QueryBox(body->m_VmfNode.m_WorldBox, kWakeKinds, kWakeTemplates);
    return body;
}

// ---- dropping ----

bool BaseActor::DropBody(bool fast)
{
    BaseActor* body = m_PickupBody;
    // A body that still has its ragdoll has not finished blending into the carried pose, and a
    // drop is refused until it has.
    if (body == nullptr || m_AnimContext.GetNumRunningEvents() > 0 || HasFlag(F_DOWN | F_BUSY) ||
        body->m_Ragdoll != nullptr || body->m_AnimContext.GetNumRunningEvents() > 0)
        return false;
    uint8_t mine = EventOf(m_Template, fast ? kEventDropBodyQuick : kEventDropBody);
    uint8_t theirs = EventOf(body->m_Template, fast ? kEventBodyDownQuick : kEventBodyDown);
    Vector3 offset(0.0f, 0.0f, 0.0f);
    bool stepBack = false;
    // Only the slow drop looks for room; a quick one goes ahead wherever the carrier stands.
    if (!fast)
    {
        IWorld* world = m_VmfNode.GetWorld();
        ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
        if (trace != nullptr)
        {
            const Matrix4& w = m_VmfNode.GetWorldMatrix();
            const Vector3 forward = Horizontal(-w.GetRow(2));
            const Vector3 side = Horizontal(w.GetRow(0));
            const Vector3 from = m_VmfNode.m_Position + Vector3(0.0f, 7.0f, 0.0f);
            Vector3 reached;
            // Sweeps a sphere of radius 5 over 12 units ahead. A false result asks for 6 units
            // back and a reach under 2 for 5.5. Only with more room ahead is the carrier's side
            // tried, with a smaller sphere and shorter steps.
            if (!trace->CheckSphere(5.0f, from, from + forward * 12.0f, &reached, kWorldMask, nullptr,
                                    nullptr))
                offset = forward * -6.0f;
            else if ((reached - from).GetLength() < 2.0f)
                offset = forward * -5.5f;
            else
            {
                Vector3 sideReached;
                if (!trace->CheckSphere(4.0f, from, from + side * 11.0f, &sideReached, kWorldMask, nullptr,
                                        nullptr))
                    offset = side * -5.0f;
                else if ((sideReached - from).GetLength() < 3.0f)
                    offset = side * -3.0f;
            }
            stepBack = offset.GetSquaredLength() > 0.0f;
        }
    }
    // Checked before anything is fired, so a template lacking an event or the drop notify refuses
    // cleanly.
    if (mine == 255 || theirs == 255 || m_Template->m_Notifys[kNotifyDropBody] == 255)
        return false;
    if (!m_AnimContext.FireEvent(mine, 1, EVENT_DRPA))
        return false;
    // Both events must run or neither: if the body's half fails, the carrier's is stopped and the
    // drop is refused.
    if (!body->m_AnimContext.FireEvent(theirs, 1, 0))
    {
        m_AnimContext.StopEvents(0.0f, EVENT_DRPA, false);
        return false;
    }
    SetFlag(F_BUSY, true);
    SetFlag(F_ACTIONLOCK, true);
    if (fast)
        SetFlag2(F2_DROPFAST, true);
    PlayNamedSound(fast ? "dropfast_body" : "drop_body", fast ? g_DropFastBodySound : g_DropBodySound,
                   m_VmfNode.m_Position);
    // The step away from the wall starts only once the drop is certain. At speed 1 it takes one
    // second, and it turns nothing.
    if (stepBack)
        BlendTransform(m_VmfNode.m_Position + offset, 0.0f, 1.0f, false, true);
    return true;
}

// Ends the drop begun by DropBody or HideCarriedBody, which leave F2_DROPFAST and F2_HIDEBODY
// behind to tell which one it was. Both flags are cleared here.
void BaseActor::FinishDropBody()
{
    BaseActor* body = m_PickupBody;
    if (body == nullptr)
        return;
    VmfNode& node = body->m_VmfNode;
    if (node.m_ParentNode != nullptr)
        node.DetachFromParent();
    if (body->m_Ragdoll != nullptr)
        body->ReleaseRagdoll(); // still blending: the drop starts a fresh one
    // Taken after detaching, so the body keeps its place in the world. The blend pointer leaves
    // the carrier's matrix for the body's own copy, which no longer follows him.
    body->m_BlendStore = node.GetWorldMatrix();
    body->m_BlendMatrix = &body->m_BlendStore;
    if (HasFlag(F_PLAYER) && !HasFlag2(F2_DROPFAST) && !HasFlag2(F2_HIDEBODY))
        PlaceAtLevelDropPoint(*this, *body);
    body->m_AnimContext.ReleaseEventLock(false);
    bool hidden = false;
    if (HasFlag2(F2_HIDEBODY))
    {
        SetFlag2(F2_HIDEBODY, false);
        if (auto* hide = dynamic_cast<BaseBodyHide*>(m_BusyObject))
        {
            // Whether the place took the body decides the rest. If it did not, or the busy object
            // is no hiding place, the body is let go as a ragdoll like any other.
            hidden = hide->HideBody(body);
            hide->SetInUse(false);
        }
        m_BusyObject = nullptr;
    }
    if (!hidden)
    {
        node.SetTypeMask(4);
        body->StartRagdoll(3, 0.5f, false);
        if (HasFlag(F_PLAYER))
            body->SetFlag2(F2_DROPPEDBYPLAYER, true);
        body->SetFlag(F_FALLING, true);
        body->m_FallStartHeight = m_VmfNode.m_Position.y + kCarryHeight;
    }
    if (HasFlag2(F2_DROPFAST))
    {
        SetFlag2(F2_DROPFAST, false);
        if (body->m_Ragdoll != nullptr)
        {
            // The quick drop throws the body up and towards the carrier's negative side axis.
            const Vector3 side = m_VmfNode.GetWorldMatrix().GetRow(0);
            body->m_Ragdoll->AddForce(Vector3(-750.0f * side.x, 900.0f, -750.0f * side.z));
            body->m_Ragdoll->SetCollisionListener(body, kImpactListenSpeed);
        }
    }
    if (m_EventListener != nullptr)
        m_EventListener->OnActorEvent(ACTOR_MSG_BODY_DROPPED, this, reinterpret_cast<uintptr_t>(body));
    if (!hidden)
        if (ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr)
            aiManager->PostMessage(kAIMessageBody, body, nullptr);
    body->SetFlag(F_INUSE, false);
    body->m_BusyObject = nullptr;
    m_PickupBody = nullptr;
    m_StandType = STAND_NONE;
    SetFlag(F_NORUN, false);
    m_MoveSpeeds = nullptr;
    // A carrier who is down must not be stood up again by letting go of the body.
    if (!HasFlag(F_DOWN))
        EnterStand(STAND_STAND);
    SelectMoveState(MOVE_IDLE);
    m_Move = m_NextMove = MOVE_IDLE;
    // The body left on a travelling lift rides with it.
    if (HasFlag(F_ONLIFT) && m_Level != nullptr)
        m_Level->CollectLiftRiders();
}

// Lets the body go at once, without drop events. Damage calls it when the carrier goes down,
// before his own ragdoll starts.
void BaseActor::ThrowCarriedBody()
{
    BaseActor* body = m_PickupBody;
    if (body == nullptr)
        return;
    VmfNode& node = body->m_VmfNode;
    if (node.m_ParentNode != nullptr)
        node.DetachFromParent();
    else
        body->DropHandItems();
    if (body->m_Ragdoll != nullptr)
        body->ReleaseRagdoll();
    body->m_BlendStore = node.GetWorldMatrix();
    body->m_BlendMatrix = &body->m_BlendStore;
    node.SetTypeMask(4);
    body->m_AnimContext.ReleaseEventLock(false);
    body->StartRagdoll(3, 0.5f, false);
    if (body->m_Ragdoll != nullptr)
    {
        // Row 2 points opposite to the forward direction used for the drop probe, so the body is
        // pushed behind the carrier and upwards.
        const Vector3 F = m_VmfNode.GetWorldMatrix().GetRow(2);
        body->m_Ragdoll->AddForce(Vector3(100.0f * F.x, 160.0f, 100.0f * F.z));
        body->m_Ragdoll->SetCollisionListener(body, kImpactListenSpeed);
    }
    if (HasFlag(F_PLAYER))
        body->SetFlag2(F2_DROPPEDBYPLAYER, true);
    body->SetFlag(F_FALLING, true);
    body->m_FallStartHeight = m_VmfNode.m_Position.y + kCarryHeight;
    if (m_EventListener != nullptr)
        m_EventListener->OnActorEvent(ACTOR_MSG_BODY_DROPPED, this, reinterpret_cast<uintptr_t>(body));
    body->SetFlag(F_INUSE, false);
    body->m_BusyObject = nullptr;
    m_PickupBody = nullptr;
}

// Starts putting the body into a hiding place. The storing itself waits for FinishDropBody, which
// finds the place through m_BusyObject and F2_HIDEBODY.
bool BaseActor::HideCarriedBody(BaseBodyHide* hide)
{
    BaseActor* body = m_PickupBody;
    if (hide == nullptr || body == nullptr || m_AnimContext.GetNumRunningEvents() > 0 ||
        HasFlag(F_DOWN | F_BUSY) || body->m_Ragdoll != nullptr ||
        body->m_AnimContext.GetNumRunningEvents() > 0)
        return false;
    const char* name = hide->GetEventName();
    if (name == nullptr || name[0] == '\0')
        return false;
    AnimationStateMachine* mine = m_AnimContext.m_StateMachine;
    AnimationStateMachine* theirs = body->m_AnimContext.m_StateMachine;
    // The hiding place names one event, which both state machines must know. Both are looked up
    // before either is fired, so a missing one leaves nothing half started.
    const int32_t myEvent = mine != nullptr ? mine->FindEvent(name) : -1;
    if (myEvent < 0)
    {
        LogWarning("WARNING: Failed to find actor event <%s>..", name);
        return false;
    }
    const int32_t bodyEvent = theirs != nullptr ? theirs->FindEvent(name) : -1;
    if (bodyEvent < 0)
    {
        LogWarning("WARNING: Failed to find body event <%s>..", name);
        return false;
    }
    if (!m_AnimContext.FireEvent(myEvent, 1, EVENT_DRPA))
        return false;
    if (!body->m_AnimContext.FireEvent(bodyEvent, 1, 0))
    {
        m_AnimContext.StopEvents(0.0f, EVENT_DRPA, false);
        return false;
    }
    PlaySoundAt(hide->GetPlaceBodySound(), m_VmfNode.m_Position);
    hide->PlayOpenAnimation();
    // Claims the place while the animation runs. FinishDropBody gives it back, and so does Damage
    // if the carrier is downed first.
    hide->SetInUse(true);
    SetFlag(F_BUSY, true);
    SetFlag(F_ACTIONLOCK, true);
    SetFlag2(F2_HIDEBODY, true);
    m_BusyObject = hide;
    m_Move = m_NextMove = MOVE_IDLE;
    return true;
}

} // namespace Vesk::kavrel
