// Characters: the saved state. The record follows the entity's part field by field; pointers are
// written as save ids and turned back into pointers once every object of the save has been read.
#include <cstring>
#include <strings.h>
#include <vector>

#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/Level.h"
#include "Client/objects/BaseItem.h"
#include "Client/characters/ClothAnimator.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "World/INodeRagdollController.h"

namespace Vesk::kavrel
{

namespace
{

// Writes a character into a save and rebuilds it in two phases. SaveState and LoadState walk one
// untagged stream in the same order, so a field added, dropped or moved on one side has to change
// on the other too. Animations, skins and the template travel by name, and tables and speed sets
// as small codes. References to other objects travel as save ids, which LoadState parks in
// m_LoadedIds and in the action queue's parameters. RestorePointers turns those ids into pointers
// and joins the node to the world, so it has to run after the whole save has been read.
constexpr uint8_t kRecordVersion = 1;
constexpr uint32_t kCustomAnimNotify = 0x43414E4D; // 'CANM'
// Tested before the table index on load, so it must stay outside the range of real indices:
// MOVE_NUM may not grow past 0x80.
constexpr uint8_t kFixedStepCode = 0x80;
// Stands for "no step table" and "no speed set" in the record. It is also the value the loader
// starts from.
constexpr uint8_t kNone = 0xFF;
// Compared with the class id stored in front of the ragdoll's data, to choose the mode passed to
// StartRagdoll.
constexpr int32_t kVirtualRagdollKind = 9;
enum : int32_t
{
    // These index m_LoadedIds and the found array in RestorePointers. LoadState fills them in two
    // runs, 0 to 2 and later 3 to 4, because the record keeps the inventory pair behind the
    // ragdoll; a new entry has to respect that split.
    ID_PICKUPBODY = 0,
    ID_BUSYOBJECT,
    ID_PICKUPITEM,
    ID_INVENTORY,
    ID_INVENTORYLAST,
};

// Kinds whose parameters are objects: which of the two are saved as ids.
void PointerParams(const DeferredAction& a, bool& first, bool& second)
{
    // Kind 5 carries two objects, kinds 4 and 10 only a first one, and kind 2 only a second one,
    // when its message is the finished reload. A kind added here also needs a branch in
    // RestorePointers, or its id would stay in the queue and be used as an address.
    first = a.Kind == 4 || a.Kind == 5 || a.Kind == 10;
    second = a.Kind == 5 || (a.Kind == 2 && a.Param1 == ACTOR_MSG_RELOAD_DONE);
}

template <class T> void* PointerOf(uint32_t id)
{
    // Id 0 means "no object" in the record, so it gives null without a lookup.
    return id != 0 ? ILoad::GetRegisteredPointer(id) : nullptr;
}

} // namespace

// Inverse of SpeedSetCode. Codes 1 and 2 have their own sets, and any other code except kNone
// falls back to the standing set: 0 and 7 both give m_StandWalk. It reads m_Template, so LoadState
// calls it only after the template is settled.
const void* BaseActor::SpeedSetOf(uint8_t code) const
{
    if (m_Template == nullptr || code == kNone)
        return nullptr;
    const BaseActorTemplate::MovementSpeeds& m = m_Template->m_Movement;
    switch (code)
    {
    case 1:
        return &m.m_CrouchWalk;
    case 2:
        return &m.m_BodyWalk;
    default:
        return &m.m_StandWalk;
    }
}

// The pointer leads into the template, so it is saved as the code whose set has the same address.
// A pointer that matches none of the codes 0 to 2 is saved as kNone and comes back as null.
uint8_t BaseActor::SpeedSetCode() const
{
    if (m_MoveSpeeds == nullptr)
        return kNone;
    for (uint8_t code = 0; code < 3; ++code)
        if (m_MoveSpeeds == SpeedSetOf(code))
            return code;
    return kNone;
}

// Returns false as soon as a nested part fails, which leaves a partly written record behind. The
// single writes are not checked one by one; an error in them shows in the GetError test at the
// end.
bool BaseActor::SaveState(ISave* save)
{
    if (!BaseEntity::SaveState(save))
        return false;
    // The template's name is what LoadState finds the character's data by, so a character without
    // one has no usable record.
    if (m_Template == nullptr)
    {
        LogWarning("WARNING: Actor <%s> without a template is not saved", GetName());
        return false;
    }
    save->WriteChar(kRecordVersion);
    save->WriteString(m_Template->GetName());
    if (!m_VmfNode.Save(save))
        return false;
    VmfModelContext& model = m_VmfNode.GetModel();
    save->WriteDword(uint32_t(model.m_Skin));
    save->WriteInt(int32_t(model.GetEnabledMask()));
    const auto* skin = static_cast<const BaseActorTemplate::ActorSkin*>(m_ActorSkin);
    // The nude skin is a member of its own in the template, not an entry of the skin list, so it
    // gets a fixed name that LoadState tests before searching the list. An empty string means no
    // skin.
    save->WriteString(skin == nullptr ? "" : (skin == &m_Template->m_NudeSkin ? "Nude" : skin->m_Name.Get()));
    save->WriteFloat(m_NodeAnimator.m_LookBlend);
    // Has to agree with the entry LoadState builds: same callback, same id and a count of one. The
    // user pointer is this object in both.
    VmfAnimator::Context::NotifyEntry notify;
    notify.m_Callback = &BaseActor::OnCustomAnimEnd;
    notify.m_User = this;
    notify.m_Id = kCustomAnimNotify;
    if (!m_AnimContext.SaveState(*save, &notify, 1))
        return false;

    save->WriteChar(m_Health);
    save->WriteInt(m_StandType);
    save->WriteInt(int32_t(m_Move));
    save->WriteInt(int32_t(m_NextMove));
    save->WriteShort(int16_t(m_EventBusy));
    save->WriteWord(uint16_t(m_IdleIndex));
    save->WriteDword(m_Flags);
    // The detached bit is worked out from the controller the node really has, in a copy, so saving
    // leaves m_Flags2 alone. RestorePointers reads the bit to decide whether the move controller
    // joins the node again.
    uint32_t flags2 = m_Flags2;
    flags2 = m_VmfNode.m_PhysicsController != &m_MoveController ? (flags2 | F2_PHYSDETACHED)
                                                                : (flags2 & ~F2_PHYSDETACHED);
    save->WriteDword(flags2);
    save->WriteChar(m_AimActive);
    save->WriteFloat(m_AimBlend);
    save->WriteFloat(m_AimYaw);
    save->WriteFloat(m_AimPitch);
    save->WriteVector3(m_TorsoOffset);
    save->WriteQuaternion(m_LookRotation);
    save->WriteVector3(m_HeadAxisA);
    save->WriteVector3(m_HeadAxisB);
    save->WriteVector3(m_HeadOffset);
    save->WriteFloat(m_TargetAngle);
    save->WriteFloat(m_Angle);
    save->WriteFloat(m_MoveStartBlend);
    save->WriteFloat(m_ActionLockTime);
    save->WriteFloat(m_FallStartHeight);
    save->WriteVector3(m_FixedVelocity);
    save->WriteFloat(m_Speed);
    save->WriteFloat(m_SpeedBlendFrom);
    save->WriteFloat(m_SpeedBlendTime);
    save->WriteInt(int32_t(m_SpeedBlendMove));
    save->WriteInt(int32_t(m_ActorTypeId));
    save->WriteShort(int16_t(m_WearFormId));
    save->WriteChar(m_BloodDecals);

    save->WriteFloat(m_BlendTime);
    save->WriteFloat(m_BlendSpeed);
    save->WriteMatrix4(m_BlendStore);
    save->WriteChar(m_BlendAction);
    // Only a pointer to the character's own store is recorded. A matrix borrowed from another
    // character is written as 0 and linked again in RestorePointers through the body or its
    // carrier.
    save->WriteChar(m_BlendMatrix == &m_BlendStore ? 1 : 0);
    save->WriteInt(m_SavedValue);
    save->WriteInt(m_StepVariant);
    save->WriteChar(m_StepSoundId);
    save->WriteFloat(m_StepTime);
    save->WriteChar(m_StepIndex);
    save->WriteChar(m_StepCount);
    // The step table is a pointer too: either to this object's fixed period or into the template.
    // It is saved as the fixed code, as the index of the matching move, or as kNone if nothing
    // matches.
    uint8_t table = kNone;
    if (m_StepTable == &m_FixedStepPeriod)
        table = kFixedStepCode;
    else
        for (uint8_t i = 0; i < BaseActorTemplate::MOVE_NUM; ++i)
            if (m_StepTable == m_Template->m_MoveSoundTimes[i].m_Times)
                table = i;
    save->WriteChar(table);
    save->WriteChar(SpeedSetCode());
    // These two floats are in the record only when the flag is set. LoadState tests the same bit
    // in the flags it has already read, so the flags must stay ahead of this block.
    if (HasFlag2(F2_FIXEDSPEED))
    {
        save->WriteFloat(m_FixedSpeed);
        save->WriteFloat(m_FixedStepPeriod);
    }
    save->WriteShort(m_CustomAnimRunning);
    save->WriteFloat(m_CustomAnimFadeOut);
    // The animation is saved by name and searched again in the loaded model's animator, so its
    // index need not be the same then.
    const VmfAnimator::Animation* custom =
        m_CustomAnimId >= 0 ? m_AnimContext.m_AnimatorContext.GetAnimationInfo(m_CustomAnimId) : nullptr;
    save->WriteString(custom != nullptr ? custom->m_Name : "");
    save->WriteInt(int32_t(SaveIdOf(save, m_PickupBody)));
    save->WriteInt(int32_t(SaveIdOf(save, m_BusyObject)));
    save->WriteInt(int32_t(SaveIdOf(save, m_PickupItem)));
    // The busy object (a body hide, or the door being opened) keeps a mark that a saved reference
    // points at it, so that its own record is written.
    if (auto* hide = dynamic_cast<BaseBodyHide*>(m_BusyObject))
        hide->MarkReferenced();
    else if (auto* door = dynamic_cast<BaseDoor*>(m_BusyObject))
        door->MarkReferenced();
    if (!m_MoveController.Save(*save))
        return false;

    save->WriteDword(uint32_t(m_ActionQueueCount));
    for (int32_t i = 0; i < m_ActionQueueCount; ++i)
    {
        // Entries are written from the oldest on, wrapping round the ring: with the head in the
        // last slot, the second entry comes from slot 0. LoadState puts them back from slot 0 with
        // the head at 0, so their order survives.
        const DeferredAction& a = m_ActionQueue[(m_ActionQueueHead + i) % ACTION_QUEUE_SIZE];
        bool first = false, second = false;
        PointerParams(a, first, second);
        save->WriteInt(a.Kind);
        // Both parameters take 32 bits in the record. An object goes out as its save id, and a
        // plain value as its low 32 bits.
        save->WriteInt(first ? int32_t(save->GetSaveId(reinterpret_cast<const void*>(a.Param1)))
                             : int32_t(uint32_t(a.Param1)));
        save->WriteInt(second ? int32_t(save->GetSaveId(reinterpret_cast<const void*>(a.Param2)))
                              : int32_t(uint32_t(a.Param2)));
    }
    save->WriteString(m_DyingAnim != nullptr ? m_DyingAnim->m_Name : "");
    save->WriteChar(m_Ragdoll != nullptr ? 1 : 0);
    if (m_Ragdoll != nullptr)
    {
        // The class id comes before the data because LoadState must start a ragdoll of the right
        // sort before that ragdoll can read its own part.
        save->WriteInt(m_Ragdoll->GetClassID());
        if (!m_Ragdoll->Save(*save))
            return false;
    }
    save->WriteInt(int32_t(SaveIdOf(save, m_Inventory)));
    save->WriteInt(int32_t(SaveIdOf(save, m_InventoryLast)));
    // The ladder or ledge being climbed is the player control's (its own record keeps it): the
    // character holds none.
    save->WriteInt(-1);
    save->WriteChar(m_ClothAnimator != nullptr ? 1 : 0);
    if (m_ClothAnimator != nullptr && !m_ClothAnimator->SaveState(save))
        return false;
    return !save->GetError(nullptr);
}

// Returns false when the stream can no longer be followed. Things merely not found, such as a
// skin, an animation or the climbed object, give a warning and loading goes on. The object may be
// half filled after a failure.
bool BaseActor::LoadState(ILoad* load)
{
    if (!BaseEntity::LoadState(load))
        return false;
    uint8_t version = 0;
    char name[64];
    if (!load->ReadChar(version) || version != kRecordVersion || load->ReadCString(name, sizeof(name)) != 0 ||
        name[0] == '\0')
        return false;
    // A template already set is kept when its name matches exactly, case included; otherwise it is
    // looked up by the saved name. Everything below reads m_Template, so a missing one ends the
    // load.
    if (m_Template == nullptr || std::strcmp(m_Template->GetName(), name) != 0)
    {
        // The manager of the 'AC' templates, as the level finds it.
        BaseTemplateManager* manager = BaseTemplateManager::FindByKeyword("Actor");
        if (manager == nullptr)
        {
            LogWarning("WARNING: Failed to find template manager for classID(0x%X)", m_ClassID.GetValue());
            return false;
        }
        ObjectClassID managerId;
        manager->GetClassIDByKeyword(managerId, "Actor");
        auto* tmpl = dynamic_cast<BaseActorTemplate*>(manager->FindTemplate(managerId, name));
        if (tmpl == nullptr)
        {
            LogWarning("WARNING: Failed to find template for object class <%s>", name);
            return false;
        }
        m_Template = tmpl;
    }
    if (!m_VmfNode.Load(load))
        return false;
    uint32_t meshSkin = 0;
    int32_t meshMask = -1;
    char skinName[64];
    if (!load->ReadDword(meshSkin) || !load->ReadInt(meshMask) ||
        load->ReadCString(skinName, sizeof(skinName)) != 0)
        return false;
    m_ActorSkin = nullptr;
    if (skinName[0] != '\0')
    {
        // Matched without regard to case, and only accepted when the template has a nude skin. Any
        // other name goes through FindSkin, whose index is checked against the list before it is
        // used.
        if (strcasecmp(skinName, "Nude") == 0)
            m_ActorSkin = m_Template->m_HasNudeSkin ? &m_Template->m_NudeSkin : nullptr;
        else
        {
            const int32_t index = m_Template->FindSkin(skinName);
            if (index >= 0 && index < int32_t(m_Template->m_Skins.size()))
                m_ActorSkin = &m_Template->m_Skins[size_t(index)];
        }
        if (m_ActorSkin == nullptr)
            LogWarning("WARNING: Failed to restore actor skin <%s> for actor <%s>..", skinName, GetName());
    }
    // The model is loaded again; the node keeps the boxes it was saved with.
    const Box3 box = m_VmfNode.m_WorldBox;
    const Box3 localBox = m_VmfNode.m_LocalBox;
    if (!InitModel(int32_t(meshSkin), true))
        LogWarning("WARNING: Actor <%s>: its model could not be loaded again", GetName());
    m_VmfNode.m_WorldBox = box;
    m_VmfNode.m_LocalBox = localBox;
    // The mask goes on after InitModel because it acts on the model just loaded.
    const uint32_t mask = uint32_t(meshMask);
    ApplyMeshMask(&m_VmfNode.GetModel(), &mask);
    // As at the character's set-up, the world runs the animator as the node's animation
    // controller when it draws the node, and marks it for the frame: without it a character
    // restored from a saved game is posed by nobody and never counts as drawn.
    m_NodeAnimator.m_Active = 1;
    m_VmfNode.SetController(1, &m_NodeAnimator, false);
    BindStateMachine();
    // The move controller is not set up here: its own record, read below, holds every value the
    // set-up gives it (template physics, collect mask, flags, the stand type's shape); its notify
    // link is the constructor's, and it joins the node again in RestorePointers.

    VmfAnimator::Context::NotifyEntry notify;
    notify.m_Callback = &BaseActor::OnCustomAnimEnd;
    notify.m_User = this;
    notify.m_Id = kCustomAnimNotify;
    float look = 0.0f;
    if (!load->ReadFloat(look) || !m_AnimContext.LoadState(*load, &notify, 1))
        return false;
    m_NodeAnimator.m_LookBlend = look;

    bool ok = true;
    // The read stands to the left of the && so that it runs even after an earlier failure, while
    // ok, once false, stays false. One test after a run of fields is then enough.
    auto f = [&](float& v) { ok = load->ReadFloat(v) && ok; };
    auto v3 = [&](Vector3& v)
    {
        f(v.x);
        f(v.y);
        f(v.z);
    };
    auto u8 = [&](uint8_t& v) { ok = load->ReadChar(v) && ok; };
    auto i32 = [&](int32_t& v) { ok = load->ReadInt(v) && ok; };
    auto u32 = [&](uint32_t& v) { ok = load->ReadDword(v) && ok; };
    int16_t s16 = 0;
    int32_t word = 0;
    u8(m_Health);
    i32(m_StandType);
    u32(m_Move);
    u32(m_NextMove);
    ok = load->ReadShort(s16) && ok;
    // The 16-bit fields change sign on the way: a busy value of 65535 is written as -1 and the
    // cast makes it 65535 again. The idle index goes the other way, -1 being written as 65535 and
    // read as -1.
    m_EventBusy = uint16_t(s16);
    ok = load->ReadShort(s16) && ok;
    m_IdleIndex = s16;
    u32(m_Flags);
    u32(m_Flags2);
    u8(m_AimActive);
    f(m_AimBlend);
    f(m_AimYaw);
    f(m_AimPitch);
    v3(m_TorsoOffset);
    f(m_LookRotation.x);
    f(m_LookRotation.y);
    f(m_LookRotation.z);
    f(m_LookRotation.w);
    v3(m_HeadAxisA);
    v3(m_HeadAxisB);
    v3(m_HeadOffset);
    f(m_TargetAngle);
    f(m_Angle);
    f(m_MoveStartBlend);
    f(m_ActionLockTime);
    f(m_FallStartHeight);
    v3(m_FixedVelocity);
    f(m_Speed);
    f(m_SpeedBlendFrom);
    f(m_SpeedBlendTime);
    u32(m_SpeedBlendMove);
    u32(m_ActorTypeId);
    ok = load->ReadShort(s16) && ok;
    m_WearFormId = uint16_t(s16);
    u8(m_BloodDecals);
    // Not in the record, so the decal timer starts from zero.
    m_BloodDecalTime = 0.0f;
    if (!ok)
        return false;
    // The collision shape of the stand type comes back with the move controller's record below.

    uint8_t blendMatrix = 0, table = kNone, speeds = kNone;
    f(m_BlendTime);
    f(m_BlendSpeed);
    for (auto& row : m_BlendStore.m)
        for (float& e : row)
            f(e);
    u8(m_BlendAction);
    u8(blendMatrix);
    i32(m_SavedValue);
    i32(m_StepVariant);
    u8(m_StepSoundId);
    f(m_StepTime);
    u8(m_StepIndex);
    u8(m_StepCount);
    u8(table);
    u8(speeds);
    if (!ok)
        return false;
    m_BlendMatrix = blendMatrix != 0 ? &m_BlendStore : nullptr;
    m_StepTable = nullptr;
    if (table == kFixedStepCode)
        m_StepTable = &m_FixedStepPeriod;
    else if (table < BaseActorTemplate::MOVE_NUM)
    {
        const BaseActorTemplate::MoveSoundTime& times = m_Template->m_MoveSoundTimes[table];
        m_StepTable = times.m_Times;
        // The step count is held to what the template's table offers, with three as the upper
        // limit. A saved 3 against a table of 2 becomes 2, and a table of 5 still allows only 3.
        // The value 255 is exempt and passes unchanged.
        const uint8_t count = uint8_t(times.m_Count < 3 ? times.m_Count : 3);
        if (m_StepCount != 255 && count < m_StepCount)
            m_StepCount = count;
    }
    m_MoveSpeeds = SpeedSetOf(speeds);
    if (HasFlag2(F2_FIXEDSPEED))
    {
        f(m_FixedSpeed);
        f(m_FixedStepPeriod);
    }
    ok = load->ReadShort(m_CustomAnimRunning) && ok;
    f(m_CustomAnimFadeOut);
    char anim[VmfAnimator::kMaxName + 32];
    if (!ok || load->ReadCString(anim, sizeof(anim)) != 0)
        return false;
    m_CustomAnimId = -1;
    if (anim[0] != '\0')
    {
        m_CustomAnimId = m_AnimContext.m_AnimatorContext.GetAnimator() != nullptr
                             ? m_AnimContext.m_AnimatorContext.GetAnimator()->FindAnimation(anim)
                             : -1;
        // With the animation gone, the character must not keep waiting for its end, so its box is
        // ended and the end flag cleared as well.
        if (m_CustomAnimId < 0)
        {
            LogWarning("WARNING: Failed to find baseactor serialized custom anim <%s,%s>", anim, GetName());
            EndCustomAnimBox();
            SetFlag2(F2_CUSTOMANIMEND, false);
        }
    }
    // Only the ids are stored here, since the objects they name may not have been read yet.
    for (int32_t i = ID_PICKUPBODY; i <= ID_PICKUPITEM; ++i)
    {
        i32(word);
        m_LoadedIds[i] = uint32_t(word);
    }
    if (!ok || !m_MoveController.Load(*load))
        return false;

    uint32_t n = 0;
    if (!load->ReadDword(n))
        return false;
    m_ActionQueueHead = m_ActionQueueCount = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        int32_t kind = 0, p1 = 0, p2 = 0;
        if (!load->ReadInt(kind) || !load->ReadInt(p1) || !load->ReadInt(p2))
            return false;
        // More than the queue holds are read and dropped, so the record stays in step.
        if (m_ActionQueueCount < ACTION_QUEUE_SIZE)
            m_ActionQueue[m_ActionQueueCount++] = {kind, uintptr_t(uint32_t(p1)), uintptr_t(uint32_t(p2))};
    }
    if (load->ReadCString(anim, sizeof(anim)) != 0)
        return false;
    m_DyingAnim = nullptr;
    if (anim[0] != '\0')
    {
        const VmfAnimator* animator = m_AnimContext.m_AnimatorContext.GetAnimator();
        const int32_t id = animator != nullptr ? animator->FindAnimation(anim) : -1;
        m_DyingAnim = id >= 0 ? m_AnimContext.m_AnimatorContext.GetAnimationInfo(id) : nullptr;
        if (m_DyingAnim == nullptr)
            LogWarning("WARNING: Failed to find serialized virtual ragdoll anim (%s)..", anim);
    }
    uint8_t hasRagdoll = 0;
    if (!load->ReadChar(hasRagdoll))
        return false;
    if (hasRagdoll != 0)
    {
        int32_t kind = 0;
        if (!load->ReadInt(kind))
            return false;
        // A node without a world borrows the level's world while the ragdoll is started and
        // loaded. Its own value is put back afterwards, because RestorePointers adds the node to
        // the world only when it has none.
        IWorld* own = m_VmfNode.m_World;
        if (own == nullptr && m_Level != nullptr)
            m_VmfNode.m_World = m_Level->GetWorld();
        StartRagdoll(kind == kVirtualRagdollKind ? 4 : 5, 1.0f, false);
        const bool restored = m_Ragdoll != nullptr && m_Ragdoll->Load(*load);
        if (m_Ragdoll != nullptr)
        {
            // The node takes over the ragdoll's place and is marked as moved, so its transform
            // agrees with the restored bodies.
            m_VmfNode.m_LocalMatrix = m_Ragdoll->GetRagdollTransform();
            m_VmfNode.m_Position = m_Ragdoll->GetRagdollPosition();
            m_VmfNode.m_Rotation = m_Ragdoll->GetRagdollOrientation();
            m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        }
        m_VmfNode.m_World = own;
        // If no ragdoll could be started, its data is still unread in the stream and nothing
        // behind it could be read in step, so the load ends here.
        if (!restored)
        {
            LogWarning("WARNING: Actor <%s>: its saved ragdoll could not be restored", GetName());
            return false;
        }
    }
    for (int32_t i = ID_INVENTORY; i <= ID_INVENTORYLAST; ++i)
    {
        if (!load->ReadInt(word))
            return false;
        m_LoadedIds[i] = uint32_t(word);
    }
    // SaveState writes -1 here, so any other value only leads to the warning below.
    int32_t climb = -1;
    uint8_t hasCloth = 0;
    if (!load->ReadInt(climb) || !load->ReadChar(hasCloth))
        return false;
    // A placement's job not yet handed to the AI is the saved AI's business now.
    ReleaseLoadJob();
    if (climb != -1)
        LogWarning("WARNING: Failed to restore climb object for actor <%s>..", GetName());
    if (hasCloth != 0)
    {
        if (m_ClothAnimator == nullptr)
            InitClothsPhysics();
        // Without a cloth of its own the record is read and passed over.
        ClothAnimator skip;
        if (!(m_ClothAnimator != nullptr ? m_ClothAnimator : &skip)->LoadState(load))
            return false;
    }
    return !load->GetError(nullptr);
}

// Second phase, meant to run once per load: it takes the queue's parameters as ids and sets the
// references from m_LoadedIds, which it empties. Run again, it would clear those references and
// treat pointers in the queue as ids.
void BaseActor::RestorePointers()
{
    if (m_Template == nullptr)
        return;
    // Without a model the node has nothing to restore, but the saved ids still become pointers:
    // left raw they would be taken for addresses.
    if (m_VmfNode.HasModel())
    {
        m_VmfNode.RestoreLinks();
        m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        m_VmfNode.TransformChanged(3);
        if (m_Level != nullptr && m_Level->GetWorld() != nullptr && m_VmfNode.GetWorld() == nullptr)
            m_Level->GetWorld()->AddNode(&m_VmfNode, 0);
        // The move controller joins only if the save did not mark it as detached and no ragdoll
        // drives the character. This follows AddNode above because the node must be in a world
        // first.
        if (!HasFlag2(F2_PHYSDETACHED) && m_Ragdoll == nullptr &&
            m_VmfNode.m_PhysicsController != &m_MoveController && m_VmfNode.GetWorld() != nullptr)
            m_VmfNode.SetController(0, &m_MoveController, true);
        if (m_VmfNode.GetWorld() != nullptr && m_VmfNode.GetWorld()->GetPhysicsManager() != nullptr)
            SetPhysicsTemplate(m_Ragdoll != nullptr ? "Ragdoll" : "Actor");
        m_NodeAnimator.Update(0.0f);
    }
    struct Named
    {
        int32_t id;
        const char* warning;
    };
    const Named named[] = {
        {ID_PICKUPBODY, "WARNING: Failed to restore pickupbody pointer for actor (%s).."},
        {ID_BUSYOBJECT, "WARNING: Failed to restore busyobject pointer for actor (%s).."},
        {ID_PICKUPITEM, "WARNING: Failed to restore pickupitem pointer for actor (%s).."},
        {ID_INVENTORY, "WARNING: Failed to restore actor inventory pointer <%s>"},
        {ID_INVENTORYLAST, "WARNING: Failed to restore actor inventory last pointer <%s>"},
    };
    // One slot for each ID_ value. Those without a saved id stay null, so the casts below also
    // clear a reference the character held before the load.
    ObjectClass* found[5] = {};
    for (const Named& n : named)
    {
        if (m_LoadedIds[n.id] == 0)
            continue;
        // Every one is a live entity of the level (the busy object a character, an item, a door or
        // a hiding place): anything else registered under the id is a damaged record's.
        found[n.id] = BaseEntity::RegisteredEntity(m_LoadedIds[n.id]);
        if (found[n.id] == nullptr)
            LogWarning(n.warning, GetName());
        m_LoadedIds[n.id] = 0;
    }
    // The casts check the type as well: an id that names an entity of another class leaves the
    // reference null. The busy object may be of several classes and is taken as found.
    m_PickupBody = dynamic_cast<BaseActor*>(found[ID_PICKUPBODY]);
    m_BusyObject = found[ID_BUSYOBJECT];
    m_PickupItem = dynamic_cast<BaseItem*>(found[ID_PICKUPITEM]);
    m_Inventory = dynamic_cast<BaseItem*>(found[ID_INVENTORY]);
    m_InventoryLast = dynamic_cast<BaseItem*>(found[ID_INVENTORYLAST]);
    // The carrying side links the body to its matrix here, and the body does the same further down
    // through its busy object. Whichever character is restored first, the link is in place once
    // both are done.
    if (m_PickupBody != nullptr && m_PickupBody->HasFlag2(F2_BLENDRAGDOLL))
        m_PickupBody->m_BlendMatrix = m_VmfNode.m_WorldMatrixPtr;

    for (int32_t i = 0; i < m_ActionQueueCount; ++i)
    {
        DeferredAction& a = m_ActionQueue[(m_ActionQueueHead + i) % ACTION_QUEUE_SIZE];
        bool failed = false;
        if (a.Kind == 4)
        {
            a.Param1 = reinterpret_cast<uintptr_t>(
                dynamic_cast<BaseActor*>(BaseEntity::RegisteredEntity(uint32_t(a.Param1))));
            a.Param2 = 0;
            failed = a.Param1 == 0;
        }
        else if (a.Kind == 5)
        {
            a.Param1 = reinterpret_cast<uintptr_t>(PointerOf<ObjectClass>(uint32_t(a.Param1)));
            a.Param2 = reinterpret_cast<uintptr_t>(PointerOf<ObjectClass>(uint32_t(a.Param2)));
            // Kind 5 counts as failed only when both objects are missing; with one of them found,
            // the entry is kept without a warning.
            failed = a.Param1 == 0 && a.Param2 == 0;
        }
        else if (a.Kind == 2 || a.Kind > 5)
            failed = RestoreDeferredAction(a);
        if (failed)
            LogWarning("WARNING: Failed to restore serialized event queue (%d) param..", a.Kind);
    }
    if (HasFlag2(F2_BLENDRAGDOLL) && m_BusyObject != nullptr)
        if (auto* carrier = dynamic_cast<BaseActor*>(m_BusyObject))
            m_BlendMatrix = carrier->m_VmfNode.m_WorldMatrixPtr;
    // The custom animation's sound is not saved: it starts again from the animation's place.
    StopCustomAnimSound(0.0f);
    if (m_CustomAnimId != -1 && m_CustomAnimRunning > 0)
    {
        // The animation's own position gives the sound its offset; a negative one is replaced by
        // 0, the start of the sound.
        const float elapsed = m_AnimContext.m_AnimatorContext.GetAnimationElapsed(0, m_CustomAnimId);
        m_CustomAnimSound = PlayCustomAnimSound(m_CustomAnimId, -1, elapsed > 0.0f ? elapsed : 0.0f);
    }
}

} // namespace Vesk::kavrel
