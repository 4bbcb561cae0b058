// Characters: the notify marks of their animations, handed from the animator to the operations
// that must happen at that frame (the jump's lift-off, the door, the clothes, the level's script).
// A jump is told to the world's listener, as the level hears of characters jumping in water.
#include "Client/characters/BaseActor.h"

#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/Level.h"
#include "Core/BufString.h"
#include "Core/RootServer.h"
#include "World/IWorld.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel
{

namespace
{

// The template's notify table, from the "ThrowWeapon" notify on.
enum : uint32_t
{
    NT_JUMP = 3,
    NT_SCRIPT = 4,
    NT_DROPBODY = 6,
    NT_OPENDOOR = 7,
    NT_CHANGECLOTH = 8,
};

// The horizontal speed of a jump along the way the character moves.
constexpr float kJumpAlong = 45.0f;
// What the world tells its listener of a jump ('JUMP', the character).
constexpr uint32_t kJumpMessage = 0x4A554D50;

} // namespace

void BaseActor::OnAnimatorNotify(VmfAnimator::Context* context, int32_t id, int32_t blender, float framesPast,
                                 void* actor)
{
    (void)context;
    if (auto* self = static_cast<BaseActor*>(actor))
        self->OnAnimationNotify(id, blender, framesPast);
}

void BaseActor::OnAnimationNotify(int32_t notify, int32_t param, float time)
{
    (void)param;
    (void)time;
    if (m_Template == nullptr || notify < 0 || notify >= 255)
        return;
    const uint8_t* table = m_Template->m_Notifys;
    const auto is = [&](uint32_t i) { return table[i] != 255 && int32_t(table[i]) == notify; };
    if (is(NT_JUMP))
    {
        // The lift-off: up with the template's force, along the move at 45 units a second.
        const Matrix4& w = m_VmfNode.GetWorldMatrix();
        Vector3 forward = w.GetRow(2), side = w.GetRow(0);
        forward.y = side.y = 0.0f;
        Vector3 along(0.0f, 0.0f, 0.0f);
        if ((m_Move & MOVE_FORWARD) != 0)
            along = forward * -kJumpAlong;
        else if ((m_Move & MOVE_BACK) != 0)
            along = forward * kJumpAlong;
        else if ((m_Move & MOVE_LEFT) != 0)
            along = side * kJumpAlong;
        else if ((m_Move & MOVE_RIGHT) != 0)
            along = side * -kJumpAlong;
        along.y = m_Template->m_Movement.m_JumpForce;
        m_MoveController.StartPush(along, kJumpLiftTime);
        m_MoveController.m_FallFactor = m_MoveController.m_FallFactorStart;
        m_Airborne = false;
        m_JumpTime = 0.0f;
        SetFlag(F_JUMP, true);
        // The world tells its listener (the level) of the jump: one from the water splashes.
        if (IWorld* world = m_VmfNode.GetWorld(); world != nullptr && world->GetMessageListener() != nullptr)
            world->GetMessageListener()->OnMessage(kJumpMessage, this, 0);
    }
    else if (is(NT_OPENDOOR))
    {
        // The busy door moves at the mark: a closed or closing one opens, any other closes.
        if (auto* door = dynamic_cast<BaseDoor*>(m_BusyObject); door != nullptr && HasFlag(F_BUSY))
        {
            SetFlag(F_BUSY, false);
            m_BusyObject = nullptr;
            if (door->m_State == BaseDoor::STATE_CLOSED || door->m_State == BaseDoor::STATE_CLOSING)
                door->Open(this);
            else
                door->Close(this);
        }
    }
    else if (is(NT_CHANGECLOTH))
        FinishClothesChange();
    else if (is(NT_SCRIPT))
        OnAnimScriptNotify();
    else if (is(NT_DROPBODY))
    {
        // The carried body leaves the carrier at the mark: dropped as a ragdoll, or into the
        // hiding place the carrier is busy with.
        if (m_PickupBody != nullptr)
            FinishDropBody();
    }
}

void BaseActor::OnAnimScriptNotify()
{
    if (g_ScriptMgr == nullptr)
        return;
    char id[8] = {};
    FourCCToString(m_UniqueID, id, sizeof(id));
    const char* name = "";
    float at = 0.0f;
    VmfAnimator::Context& ac = m_AnimContext.m_AnimatorContext;
    for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
    {
        float frames = 0.0f;
        const int32_t anim = ac.GetTopAnimation(b, frames);
        if (const VmfAnimator::Animation* a = anim >= 0 ? ac.GetAnimationInfo(anim) : nullptr)
        {
            name = a->m_Name;
            at = a->m_FPS > 0.0f ? frames / a->m_FPS : 0.0f;
            break;
        }
    }
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    if (g_ScriptMgr->HasFunction("OnAnimScriptNotify"))
    {
        const ScriptValue args[3] = {ScriptValue::String(id), ScriptValue::String(name),
                                     ScriptValue::Float(at)};
        g_ScriptMgr->CallFunction("OnAnimScriptNotify", args, 3, nullptr, 0);
    }
    g_ScriptMgr->SetCurrentTable(nullptr);
}

} // namespace Vesk::kavrel
