// Custom animations and animation tasks of the player's character: a named animation outside
// normal locomotion (StartCustomAnim), a template-defined sequence at a given place with an
// in-animation, a loop and an out-animation (ExecuteTask, StopAnimationTask), their end
// (FinishAnimationTask) with the "Level" script callbacks, and attracting a guard (AttractActor),
// which is a custom animation with the attracted actor remembered.
#include "Client/player/ActorControl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Client/app/AIWeaponUser.h"
#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/player/MeleeGeometry.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Script/ScriptManager.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kAttractCommand = 0x50534841u; // 'PSHA'
constexpr float kAttractDistance = 8.0f;
constexpr float kTaskBlendRate = 100.0f;
constexpr float kCustomBlendOut = 0.2f;
constexpr uint32_t kTaskProjectX = 0x1;
constexpr uint32_t kTaskNoBlend = 0x2;

// A script code as the script's four-character string.
struct CodeText
{
    explicit CodeText(int32_t code) { FourCCToString(uint32_t(code), text, sizeof(text)); }
    char text[8];
};

// Calls the "Level" function under the script lock with the code and, when asked, the flag.
void CallLevelCode(const char* function, int32_t code, const bool* flag)
{
    if (g_ScriptMgr == nullptr)
        return;
    const CodeText text(code);
    ScriptValue args[2] = {ScriptValue::String(text.text), ScriptValue::Bool(flag != nullptr && *flag)};
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    if (g_ScriptMgr->HasFunction(function))
        g_ScriptMgr->CallFunction(function, args, flag != nullptr ? 2 : 1, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

const VmfAnimator* AnimatorOf(BaseActor* actor)
{
    return actor != nullptr ? actor->GetAnimContext().m_AnimatorContext.GetAnimator() : nullptr;
}

float LengthOf(const VmfAnimator::Animation& anim)
{
    return anim.m_FPS > 0.0f ? (anim.m_EndFrame - anim.m_StartFrame) / anim.m_FPS : 0.0f;
}

void PostAI(Level* level, uint32_t message, BaseActor* actor)
{
    if (level != nullptr && level->GetAI() != nullptr)
        level->GetAI()->PostMessage(message, actor, nullptr);
}

// The standing characters other than the player near the place: a standing one (no ragdoll)
// within the squared distance horizontally occupies it.
bool IsPlaceOccupied(const Level* level, const BaseActor* self, const Vector3& at, float distance2)
{
    ITraceCollision* trace = melee::TraceOf(level);
    if (trace == nullptr)
        return false;
    const Box3 box{at - Vector3(5.0f, 1.0f, 5.0f), at + Vector3(5.0f, 10.0f, 5.0f)};
    QTreeData* found[melee::kMaxCandidates] = {};
    const int32_t count = trace->CollectNodes(box, found, melee::kMaxCandidates, 4, 0, nullptr);
    for (int32_t i = 0; i < count && i < melee::kMaxCandidates; ++i)
    {
        if (found[i] == nullptr)
            continue;
        BaseActor* actor = level->FindActor(found[i]->m_Owner);
        if (actor == nullptr)
            for (ListStruct* l = level->m_Actors.BeginIt; l != nullptr && actor == nullptr; l = l->NextIt)
            {
                auto* a = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
                if (static_cast<void*>(a->m_Node) == found[i]->m_Owner ||
                    static_cast<void*>(&a->GetModelNode()) == found[i]->m_Owner)
                    actor = a;
            }
        if (actor == nullptr || actor == self || actor->m_Ragdoll != nullptr)
            continue;
        if (melee::HorizontalSquared(actor->GetModelNode().m_Position, at) <= distance2)
            return true;
    }
    return false;
}

} // namespace

ai::IPlayer* AIPlayerOf(const Level* level, const BaseActor* actor)
{
    if (level == nullptr || actor == nullptr)
        return nullptr;
    for (const AIPlayerLink& link : level->m_PlayerAILinks)
        if (link.GetActor() == actor && link.GetPlayer() != nullptr)
            return link.GetPlayer();
    return nullptr;
}

bool ActorControl::StartCustomAnim(const char* name, int32_t scriptId, bool loop, bool breakable, float blend)
{
    return StartCustomAnim(name, scriptId, true, breakable, false, loop, blend);
}

bool ActorControl::StartCustomAnim(const char* name, int32_t scriptId, bool putAwayItems, bool breakable,
                                   bool keepTask, bool hold, float blend)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || name == nullptr)
        return false;
    // Refused while the character cannot play one, or has no animation of that name.
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    if ((m_Flags & F_TAKEDOWNACTION) != 0 || actor->HasFlag(BaseActor::F_DISABLED) || actor->m_PickupBody != nullptr ||
        command == MOVE_CLIMB || command == MOVE_FALLING)
        return false;
    const VmfAnimator* animator = AnimatorOf(actor);
    const int32_t animId = animator != nullptr ? animator->FindAnimation(name) : -1;
    if (animId < 0)
        return false;
    // A held item is put down with its animation first; when it cannot be, nothing starts.
    if (putAwayItems && actor->m_PickupItem != nullptr &&
        !actor->DropPickupItemAnimated(nullptr, false, true))
        return false;
    if (putAwayItems && actor->m_CurrentWeapon != nullptr)
    {
        actor->StopFiring();
        m_FireRequest = false;
        HolsterWeapon();
        if (actor->m_CurrentWeapon != nullptr)
            actor->HideWeaponNow();
    }
    // Out of cover, boxing and any move; the use lists and the HUD's action selections go.
    if ((m_Flags & F_WALLSNAP) != 0)
        LeaveCover(false);
    m_CurrentItem = nullptr;
    if (command == MOVE_BOXING)
        EndBoxing();
    if (actor->m_Move != MOVE_IDLE || actor->m_NextMove != MOVE_IDLE)
    {
        actor->SetFlag(BaseActor::F_RESPEED, true);
        actor->m_NextMove = MOVE_IDLE;
        actor->SelectMoveState(MOVE_IDLE);
    }
    CancelSpecialMove();
    ClearActions();
    ControlHud().ClearActionButtons();
    // A custom animation or task already running ends first, unless it is kept.
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CUSTOMANIM && !keepTask)
        FinishAnimationTask(false);
    if (!actor->StartCustomAnimation(animId, blend, -1, hold, 1, kCustomBlendOut, false, 0))
        return false;
    ControlHud().CloseWeaponChoice();
    m_CurrentMoveCommand = MOVE_CUSTOMANIM;
    m_CustomAnimScriptId = scriptId;
    m_Flags2 = breakable ? (m_Flags2 | F2_CUSTOMANIMBREAK) : (m_Flags2 & ~F2_CUSTOMANIMBREAK);
    m_Flags2 &= ~(F2_CATRANSITION_IN | F2_CATRANSITION_OUT);
    return true;
}

bool ActorControl::ExecuteTask(const char* name, const Vector3* position, const Vector3* direction, int32_t scriptId)
{
    return ExecuteTask(name, position, direction, true, scriptId);
}

bool ActorControl::ExecuteTask(const char* name, const Vector3* position, const Vector3* direction,
                               bool useTransition, int32_t scriptId)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || name == nullptr || position == nullptr || direction == nullptr)
        return false;
    const AnimationTask* task = BaseActorTemplate::FindAnimationTask(name);
    if (task == nullptr || task->m_Anim[0] == '\0')
        return false;
    VmfNode& node = actor->GetModelNode();
    // The frame of the direction: its x axis is the horizontal perpendicular.
    Vector3 target = *position;
    Vector3 forward(direction->x, 0.0f, direction->z);
    const float forwardLength = forward.GetLength();
    if (forwardLength > 1e-6f)
        forward = forward * (1.0f / forwardLength);
    else
        forward = Vector3(0.0f, 0.0f, 1.0f);
    if ((task->m_Flags & kTaskProjectX) != 0)
    {
        const Vector3 side(forward.z, 0.0f, -forward.x);
        const Vector3 p = node.m_Position;
        const float along = (p - *position).Dot(side);
        target = *position + side * along;
    }
    // Another standing character at the place refuses the task.
    if (IsPlaceOccupied(m_Level, actor, target, task->m_TestDist2))
        return false;
    // The way in (the transition's "_inout"), or the task's own animation.
    const VmfAnimator* animator = AnimatorOf(actor);
    bool transition = false;
    if (task->m_Transition[0] != '\0' && useTransition)
    {
        char inout[sizeof(task->m_Transition) + 8];
        std::snprintf(inout, sizeof(inout), "%s_inout", task->m_Transition);
        if (!StartCustomAnim(inout, -1, true, true, false, false, 0.3f))
            return false;
        m_Flags2 |= F2_CATRANSITION_IN;
        const int32_t id = animator != nullptr ? animator->FindAnimation(inout) : -1;
        m_AnimationTaskTime = id >= 0 ? LengthOf(animator->GetAnimation(id)) : 0.0f;
        transition = true;
    }
    else if (!StartCustomAnim(task->m_Anim, -1, true, true, false, false, 0.3f))
        return false;
    VESK_ASSERT_TEXT(m_AnimationTask == nullptr, "m_AnimationTask==NULL");
    m_AnimationTask = task;
    m_AnimationTaskScriptId = scriptId;
    if (scriptId != -1)
        CallLevelCode("OnStartAnimationTask", scriptId, nullptr);
    // The AI waits; the camera follows the pivot bone, raised by the task's camera height.
    PostAI(m_Level, ai::MSG_BEGIN_WAIT, actor);
    m_Flags |= F_PIVOTBONE;
    m_Flags2 |= F2_TASKCAMERA;
    m_AnimationTaskCameraHeight = task->m_CameraHeight + (actor->m_StandType == STAND_CROUCH ? 2.0f : 0.0f);
    // Unless he already stands there facing that way, the camera turns to watch him go there.
    const float yaw = std::atan2(forward.x, forward.z) + task->m_Angle;
    const Vector3 at = node.m_Position;
    const bool inPlace = std::fabs(motion::WrapAngle(yaw - actor->m_Angle)) <= 0.001f &&
                         std::fabs(target.x - at.x) <= 0.01f && std::fabs(target.z - at.z) <= 0.01f;
    if (!inPlace)
    {
        const Vector3 eye = m_Camera.m_Position;
        Vector3 look(target.x - eye.x, 0.0f, target.z - eye.z);
        float cameraYaw = std::atan2(look.x, look.z);
        const Vector3 facing(std::sin(m_CameraYaw), 0.0f, std::cos(m_CameraYaw));
        if (look.Dot(facing) < 0.0f)
            cameraYaw = motion::WrapAngle(cameraYaw + float(M_PI));
        const float taskYaw = std::atan2(forward.x, forward.z);
        const float off = motion::WrapAngle(cameraYaw - taskYaw);
        constexpr float kQuarter = 0.7853982f;
        if (std::fabs(off) < kQuarter)
            cameraYaw = taskYaw + (off < 0.0f ? -kQuarter : kQuarter);
        SetCameraYaw(motion::WrapAngle(cameraYaw));
        const float spread = float(Rand()) / float(VESK_RAND_MAX) - float(Rand()) / float(VESK_RAND_MAX);
        m_CameraPitch = (20.0f + spread * 10.0f) * motion::kRadians;
    }
    // "NoBlend" places him at once on the ground (and remembers where he stood); otherwise he
    // blends there.
    if ((task->m_Flags & kTaskNoBlend) != 0)
    {
        m_TakedownVictimStart = at;
        actor->m_Angle = actor->m_TargetAngle = yaw;
        Vector3 placed = target;
        placed.y = at.y;
        if (ITraceCollision* trace = melee::TraceOf(m_Level))
        {
            TraceResult hit;
            if (trace->TraceRay(target + Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f), 10.0f, 1, hit, nullptr,
                                nullptr))
                placed.y = hit.Position.y + 0.001f;
        }
        actor->SetTransform(placed, &yaw);
    }
    else
    {
        actor->CancelBlendTransform(false);
        actor->BlendTransform(target, motion::WrapAngle(yaw - actor->m_Angle), kTaskBlendRate, true, false);
    }
    // Without a way in the place is his resting position from now on.
    if (!transition)
        m_AttachPosition = target;
    return true;
}

int32_t ActorControl::GetAnimationTaskState()
{
    if (m_AnimationTask == nullptr)
        return 0;
    return (m_Flags2 & F2_CATRANSITION_OUT) != 0 ? 2 : 1;
}

bool ActorControl::StopAnimationTask(bool smooth)
{
    if (m_AnimationTask == nullptr)
        return false;
    BaseCombatActor* actor = m_ControlActor;
    if (smooth && actor != nullptr && (m_Flags2 & F2_CATRANSITION_OUT) == 0)
    {
        char out[sizeof(m_AnimationTask->m_Anim) + 8];
        std::snprintf(out, sizeof(out), "%s_out", m_AnimationTask->m_Anim);
        const VmfAnimator* animator = AnimatorOf(actor);
        const int32_t id = animator != nullptr ? animator->FindAnimation(out) : -1;
        if (id >= 0)
        {
            m_AnimationTaskTime = LengthOf(animator->GetAnimation(id));
            // While the transition in still plays the out-animation does not start: the task
            // finishes at once.
            const bool started = (m_Flags2 & F2_CATRANSITION_IN) == 0 &&
                                 actor->StartCustomAnimation(id, 0.2f, -1, false, 1, 0.2f, false, 0);
            if (started)
            {
                m_Flags2 = (m_Flags2 & ~F2_CADELAYEDANIM) | F2_CATRANSITION_OUT;
                m_CurrentMoveCommand = MOVE_CUSTOMANIM;
                m_CustomAnimScriptId = -1;
                actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
                return true;
            }
        }
    }
    FinishAnimationTask(false);
    return true;
}

void ActorControl::StopCustomAnim(bool atOnce)
{
    if (MoveCommand(m_CurrentMoveCommand) != MOVE_CUSTOMANIM)
        return;
    if (atOnce || m_AnimationTask == nullptr)
        FinishAnimationTask(atOnce);
    else
        StopAnimationTask(true);
}

void ActorControl::FinishAnimationTask(bool notify)
{
    const bool interrupted = notify;
    BaseCombatActor* actor = m_ControlActor;
    if (actor != nullptr && actor->m_CustomAnimId != -1)
        actor->StopCustomAnimation(0.2f);
    if (m_CustomAnimScriptId != -1)
    {
        const int32_t code = m_CustomAnimScriptId;
        m_CustomAnimScriptId = -1;
        CallLevelCode("OnFinishPlayerCustomAnim", code, &interrupted);
    }
    m_Flags2 &= ~F2_CUSTOMANIMBREAK;
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CUSTOMANIM)
        m_CurrentMoveCommand = MOVE_NONE;
    if (MoveCommand(m_NextMoveCommand) == MOVE_CUSTOMANIM)
        m_NextMoveCommand = MOVE_NONE;
    m_CustomAnimScriptId = -1;
    // The attraction ends with the animation.
    if (m_AttractActor != nullptr)
    {
        if (ai::IPlayer* player = AIPlayerOf(m_Level, actor))
            player->SetAttractActor(nullptr);
        if (m_CommandAIPushed != nullptr && m_CommandAIPushed == m_AttractActor)
            SetAICommand(0x504F5041u, nullptr); // 'POPA': the command before the attraction again
        m_AttractActor = nullptr;
    }
    // The task's end.
    if (m_AnimationTask == nullptr)
        return;
    const AnimationTask* task = m_AnimationTask;
    m_Flags &= ~F_PIVOTBONE;
    if (actor != nullptr)
    {
        RestoreMoveControllerFlags();
        if ((m_Flags2 & F2_CATRANSITION_OUT) != 0)
            actor->SetFlag(BaseActor::F_SWITCHBUSY, false);
        if ((task->m_Flags & kTaskNoBlend) != 0)
        {
            const float yaw = actor->m_Angle;
            actor->SetTransform(m_TakedownVictimStart, &yaw);
        }
    }
    // The task's camera bit goes with the pivot bone it raises: it would only wait, unread, for
    // the next pivot-bone camera to clear it.
    m_Flags2 &= ~(F2_CATRANSITION_IN | F2_CATRANSITION_OUT | F2_CADELAYEDANIM | F2_TASKCAMERA);
    PostAI(m_Level, ai::MSG_END_WAIT, actor);
    m_AnimationTask = nullptr;
    if (m_AnimationTaskScriptId != -1)
    {
        const int32_t code = m_AnimationTaskScriptId;
        m_AnimationTaskScriptId = -1;
        CallLevelCode("OnFinishAnimationTask", code, &interrupted);
    }
}

bool ActorControl::AttractActor(BaseActor* actor, bool aiCommand)
{
    BaseCombatActor* self = m_ControlActor;
    if (actor == nullptr || self == nullptr || actor->HasFlag(BaseActor::F_DISABLED) ||
        self->HasFlag(BaseActor::F_DISABLED))
        return false;
    // The character's AI link decides whether the actor may be attracted now.
    ai::IWeaponUser* link = self->m_AIWeaponUser;
    if (link != nullptr && !link->CanAttract(actor))
        return false;
    // The AI player takes the attraction; only one he reports as attracted goes on.
    ai::IPlayer* player = AIPlayerOf(m_Level, self);
    if (player != nullptr)
    {
        player->SetAttractActor(actor);
        if (player->GetAttractActorEntity() != static_cast<BaseEntity*>(actor))
            return false;
    }
    if (!StartCustomAnim("Custom_CrossedHands", -1, true, true, false, false, 0.3f) ||
        MoveCommand(m_CurrentMoveCommand) != MOVE_CUSTOMANIM)
    {
        if (player != nullptr)
            player->SetAttractActor(nullptr);
        return false;
    }
    // He turns to the actor and, nearer than 8, steps back to 8.
    const Vector3 at = self->GetModelNode().m_Position;
    const Vector3 other = actor->GetModelNode().m_Position;
    Vector3 toward(other.x - at.x, 0.0f, other.z - at.z);
    const float distance = toward.GetLength();
    if (distance > 1e-4f)
    {
        const float turn = self->GetAngleToDirection(toward);
        self->CancelBlendTransform(false);
        if (distance < kAttractDistance)
        {
            const Vector3 back = other - toward * (kAttractDistance / distance);
            self->BlendTransform(Vector3(back.x, at.y, back.z), turn, 10.0f, true, false);
        }
        else
        {
            const float yaw = self->m_Angle + turn;
            self->m_TargetAngle = self->m_Angle = yaw;
        }
    }
    m_AttractActor = actor;
    m_AttractTime = m_Level != nullptr ? m_Level->m_Time : 0.0f;
    if (aiCommand)
        SetAICommand(kAttractCommand, actor);
    return true;
}

} // namespace Vesk::kavrel
