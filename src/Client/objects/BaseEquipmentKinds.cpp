// The equipment kinds other than throwables: photo camera, wire cutter, usable gadget, help
// pointer, wear form and custom item.
#include <cmath>
#include <mutex>

#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/ExParameters.h"
#include "Client/objects/ItemExParams.h"
#include "Client/app/Level.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// The wear forms' identities (characters draw from the same counter).
uint16_t s_FormCounter = 0;

// ReadCString answers 0 on success while the other reads answer true; this turns it round so that
// names can stand in the same boolean tests.
bool ReadName(ILoad* load, char* buffer, uint32_t size)
{
    return load->ReadCString(buffer, size) == 0;
}

} // namespace

// ---- Photo camera, wire cutter, usable gadget ---------------------------------------------------------

BaseFotoCamera::BaseFotoCamera()
{
    m_ClassID = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_FOTOCAMERA);
}

bool BaseFotoCamera::SaveState(ISave* save)
{
    if (!BaseEquipment::SaveState(save))
        return false;
    return save->WriteInt(m_CameraCounter);
}

// Reads in the order SaveState writes, base part first. A failed base read leaves the counter as
// it was, since the && stops there.
bool BaseFotoCamera::LoadState(ILoad* load)
{
    return BaseEquipment::LoadState(load) && load->ReadInt(m_CameraCounter);
}

BaseWirecut::BaseWirecut()
{
    m_ClassID = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_WIRECUT);
}

BaseEquipmentUser::BaseEquipmentUser()
{
    m_ClassID = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_USER);
}

// An empty custom name means none, so SetCustomName with null or an empty text brings the base's
// name back.
const char* BaseEquipmentUser::GetDisplayName() const
{
    return m_CustomName.Empty() ? BaseEquipment::GetDisplayName() : m_CustomName.Get();
}

void BaseEquipmentUser::SetCustomName(const char* name)
{
    m_CustomName = name != nullptr ? name : "";
}

bool BaseEquipmentUser::SaveState(ISave* save)
{
    return BaseEquipment::SaveState(save) && save->WriteString(m_CustomName.Get());
}

bool BaseEquipmentUser::LoadState(ILoad* load)
{
    if (!BaseEquipment::LoadState(load))
        return false;
    char name[512];
    if (!ReadName(load, name, sizeof(name)))
        return false;
    m_CustomName = name;
    return true;
}

// ---- Help pointer -------------------------------------------------------------------------------------

BaseHelpPointer::Animator::Animator()
{
    m_ClassID = 0;
}

// Sets m_Position to the displaced point, has the transform rebuilt from it, then puts the base
// point back. With a link, the base is the target's world position, read anew at every step, so
// the pointer follows a moving target. That base also stays in m_Position: once unlinked, the
// pointer bobs where the target last was. Without a node the step does nothing, and the phase
// stands still too.
void BaseHelpPointer::Animator::Step(float dt)
{
    INode* node = m_Node;
    if (node == nullptr)
        return;
    // The phase is in radians: at 6 per second a full swing takes 2*pi/6, about 1.05 seconds,
    // whatever the frame rate.
    m_Phase += dt * kPhaseRate;
    Vector3 base = node->m_Position;
    if (m_LinkedNode != nullptr)
    {
        base = m_LinkedNode->GetWorldPosition();
        base.y += m_HeightOffset;
    }
    const Matrix4& world = node->GetWorldMatrix();
    // Row 1 of the world matrix is the node's up axis, so a tilted pointer bobs along its tilt,
    // while the height offset above goes along y. The row is not normalised: a scale held in the
    // matrix stretches the swing.
    const Vector3 up(world.m[1][0], world.m[1][1], world.m[1][2]);
    node->m_Position = base + up * (std::sin(m_Phase) * m_Amplitude);
    node->UpdateLocalTransform();
    node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node->TransformChanged(3);
    node->NotifyUpdate(1);
    // The offset lives in the transform only: the next step starts from the base point again.
    node->m_Position = base;
}

BaseHelpPointer::BaseHelpPointer()
{
    m_ClassID = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_HELPPOINTER);
    m_Animator.m_Owner = this;
}

BaseHelpPointer::~BaseHelpPointer()
{
    // The animator is a member here and the node belongs to a base class, so the animator dies
    // first; the node must let go of it before that. A controller that is not ours is left in
    // place.
    if (m_VmfNode.GetController(1) == &m_Animator)
        m_VmfNode.m_AnimationController = nullptr;
    if (m_Level != nullptr)
        m_Level->RemoveUpdateObject(this);
}

// Does the whole setup itself instead of calling BaseEquipment::Initialize. The template and level
// are set first because the model loading and the world lookup further down work from them.
bool BaseHelpPointer::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    auto* equipment = dynamic_cast<BaseEquipmentTemplate*>(tmpl);
    // A null tmpl makes the cast null as well, so equipment has to be tested before tmpl is read.
    if (equipment == nullptr || params == nullptr || !faststricmp(tmpl->GetClassName(), "Equipment"))
        return false;
    m_Template = equipment;
    m_Level = level;
    // 0xFFFFFFFF in the record stands for no id and is stored as 0.
    m_UniqueID = params->m_UniqueID != 0xFFFFFFFFu ? params->m_UniqueID : 0;
    // With ITEMINIT_NO_WORLD the pointer gets no model, no controller and no place in the update
    // list, yet initialization still succeeds.
    if ((params->m_Flags & ITEMINIT_NO_WORLD) == 0)
    {
        InitFromTemplate(params->m_Value, false);
        if (!HasModel())
            return false;
        m_VmfNode.m_Position = params->m_Position;
        m_VmfNode.m_Rotation = params->m_Rotation;
        CommitNodeTransform();
        // The amplitude starts at 0, which would hold the pointer still at its base point.
        m_Animator.m_Amplitude = kAmplitude;
        if (IWorld* world = GetLevelWorld())
        {
            world->AddNode(&m_VmfNode, 0);
            m_VmfNode.SetController(1, &m_Animator, true);
        }
        else
            m_VmfNode.SetController(1, &m_Animator, false);
        // The world has no animation pass of its own for items: the level's update steps it.
        if (m_Level != nullptr)
            m_Level->AddUpdateObject(this);
    }
    EnablePickup(false);
    return true;
}

void BaseHelpPointer::Update(float frameTime)
{
    // Steps only while our own animator sits in controller slot 1; if it is taken out or replaced,
    // the bobbing stops although the level goes on calling Update.
    if (m_VmfNode.GetController(1) == &m_Animator)
        m_Animator.Step(frameTime);
}

void BaseHelpPointer::Link(INode* target, float height)
{
    m_Animator.m_LinkedNode = target;
    m_Animator.m_HeightOffset = height;
    // A step of zero seconds moves the pointer to its new place at once, without advancing the
    // phase.
    m_Animator.Step(0.0f);
}

void BaseHelpPointer::DetachFromWorld()
{
    BaseEquipment::DetachFromWorld();
}

void BaseHelpPointer::PrepareSave()
{
    BaseEquipment::PrepareSave();
    // The linked node saves the id it is referred to by.
    if (m_Animator.m_LinkedNode != nullptr && INode::IsLiveNode(m_Animator.m_LinkedNode))
        m_Animator.m_LinkedNode->m_INodeFlags |= INode::SAVE_POINTER;
}

bool BaseHelpPointer::SaveState(ISave* save)
{
    if (!BaseEquipment::SaveState(save))
        return false;
    INode* linked = m_Animator.m_LinkedNode;
    // The link is a plain pointer that may outlast its node, so it is checked for life before an
    // id is asked for. Id 0 stands for no link.
    const uint32_t id = linked != nullptr && INode::IsLiveNode(linked) ? save->GetSaveId(linked) : 0;
    // The leading zero byte carries nothing, but LoadState reads it back as reserved, so it has to
    // stay for the fields after it to line up.
    return save->WriteChar(0) && save->WriteDword(id) && save->WriteFloat(m_Animator.m_HeightOffset);
}

bool BaseHelpPointer::LoadState(ILoad* load)
{
    if (!BaseEquipment::LoadState(load))
        return false;
    uint8_t reserved = 0;
    m_Animator.m_LinkedNode = nullptr;
    return load->ReadChar(reserved) && load->ReadDword(m_LoadedLinkId) &&
           load->ReadFloat(m_Animator.m_HeightOffset);
}

// Second half of loading: turns the id kept by LoadState into a node pointer, which works only
// once the target is registered. The id is used up here, so a second call would leave the pointer
// unlinked.
void BaseHelpPointer::RestorePointers()
{
    BaseEquipment::RestorePointers();
    m_Animator.m_LinkedNode = nullptr;
    if (m_LoadedLinkId != 0)
    {
        void* p = ILoad::GetRegisteredPointer(m_LoadedLinkId);
        if (p != nullptr && INode::IsLiveNode(p))
            m_Animator.m_LinkedNode = static_cast<INode*>(p);
        else
            LogWarning("WARNING: Failed to restore the linked node of help pointer <%s>; it bobs in place",
                       m_Name);
    }
    m_LoadedLinkId = 0;
    // The level's saved update list brings the pointer back into it.
    if (HasModel() && IsWorldAttached())
    {
        // Neither the amplitude nor the phase is written by SaveState; without this line a loaded
        // pointer would have no swing.
        m_Animator.m_Amplitude = kAmplitude;
        m_VmfNode.SetController(1, &m_Animator, true);
    }
}

// ---- Wear form ------------------------------------------------------------------------------------------

BaseWearForm::BaseWearForm()
{
    m_ClassID = BASEEQUIPMENT_CLASSID_WEARFORM;
}

// Returns the counter and then advances it: at 0xFFFE it gives 0xFFFE and leaves 0xFFFF, and the
// next call wraps to 0 and returns 0. Identities therefore repeat after 65535 draws.
uint16_t BaseWearForm::NextFormId()
{
    // 0xFFFF means none: the counter passes over it.
    if (s_FormCounter == kNoForm)
        s_FormCounter = 0;
    return s_FormCounter++;
}

uint16_t BaseWearForm::GetFormCounter()
{
    return s_FormCounter;
}

void BaseWearForm::SetFormCounter(uint16_t value)
{
    s_FormCounter = value;
}

bool BaseWearForm::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    if (!BaseEquipment::Initialize(level, params, tmpl))
        return false;
    const ExParameters* ex = params->m_ExParameters;
    // Forms not placed by the world file stop here: they keep kNoForm as their identity, and their
    // source can come from SetSource.
    if (ex == nullptr || (params->m_Flags & ITEMINIT_FROM_WORLD) == 0)
        return true;
    if (m_FormId == kNoForm)
        m_FormId = NextFormId();
    const char* playerTemplate = ExText(ex, "PlayerTemplate", "Player");
    const char* skinTemplate = ExText(ex, "SkinTemplate", nullptr);
    ActorTemplateManager* actors = GetActorTemplateManager();
    if (skinTemplate != nullptr && actors != nullptr)
    {
        m_SourceTemplate = actors->Find(playerTemplate);
        if (m_SourceTemplate != nullptr)
        {
            const int32_t skin = m_SourceTemplate->FindSkin(skinTemplate);
            // Index 255 is kNoSkin, so 254 is the highest skin that can be stored.
            if (skin >= 0 && skin < kNoSkin)
                m_SourceSkin = uint8_t(skin);
            else
                LogWarning("WARNING: Failed to find wear actor skin <%s>..", skinTemplate);
        }
        else
            LogWarning("WARNING: Failed to find wear from actor template <%s>..", playerTemplate);
        // The same text serves twice: above as a skin of the player template, here as the name of
        // an actor template. If no such template exists, m_ActorKind keeps its value of -1.
        if (BaseActorTemplate* kind = actors->Find(skinTemplate))
            m_ActorKind = int32_t(kind->m_TypeWord);
    }
    m_Skin = uint8_t(ExInt(ex, "Skin", 0, 0));
    m_MeshMask = uint32_t(ExInt(ex, "MeshEnable", 0, 0));
    const char* form = ExText(ex, "AI_Form", nullptr);
    if (form != nullptr && *form != 0 && m_Level != nullptr && m_Level->GetAI() != nullptr)
    {
        // The message lives on the stack and is gone after this block, so the receiver must copy
        // what it wants to keep.
        struct FormMessage
        {
            uint16_t id;
            const char* name;
        } message{m_FormId, form};
        m_Level->GetAI()->PostMessage(5, this, &message);
    }
    return true;
}

void BaseWearForm::InitFromTemplate(int32_t skin, bool keepTypeMask)
{
    BaseEquipment::InitFromTemplate(skin, keepTypeMask);
    if (!HasModel())
        return;
    m_VmfNode.SetViewDistance(kDefaultItemViewDistance);
    m_VmfNode.SetCastShadow(true);
}

void BaseWearForm::SetSource(BaseActorTemplate* source, uint8_t skin)
{
    m_SourceTemplate = source;
    m_SourceSkin = skin;
}

void BaseWearForm::RegisterWearForm(const char* name)
{
    // Forms are known to the AI by the identity the world file gives them; a name from a script
    // has no effect.
    LogWarning("WARNING: Wear form <%s>: registering it as <%s> does nothing", m_Name,
               name != nullptr ? name : "");
}

bool BaseWearForm::SaveState(ISave* save)
{
    if (!BaseEquipment::SaveState(save))
        return false;
    // Template and skin are saved by name, because a pointer means nothing in a later run and a
    // skin's index can shift when the template changes.
    const char* templateName = m_SourceTemplate != nullptr ? m_SourceTemplate->GetName() : "";
    const char* skinName = "";
    if (m_SourceTemplate != nullptr && m_SourceSkin != kNoSkin &&
        m_SourceSkin < m_SourceTemplate->m_Skins.size())
        skinName = m_SourceTemplate->m_Skins[m_SourceSkin].m_Name.Get();
    save->WriteInt(m_ActorKind);
    save->WriteDword(m_MeshMask);
    save->WriteChar(m_Skin);
    save->WriteChar(m_SourceSkin);
    save->WriteWord(m_FormId);
    save->WriteString(templateName);
    save->WriteString(skinName);
    return !save->GetError(nullptr);
}

bool BaseWearForm::LoadState(ILoad* load)
{
    if (!BaseEquipment::LoadState(load))
        return false;
    uint32_t mesh = 0;
    int16_t form = 0;
    if (!load->ReadInt(m_ActorKind) || !load->ReadDword(mesh) || !load->ReadChar(m_Skin) ||
        !load->ReadChar(m_SourceSkin) || !load->ReadShort(form))
        return false;
    m_MeshMask = mesh;
    // The word was read as signed, and the cast restores its bits: kNoForm is saved as 0xFFFF,
    // read as -1 and becomes 0xFFFF again.
    m_FormId = uint16_t(form);
    m_SourceTemplate = nullptr;
    char name[128];
    if (!ReadName(load, name, sizeof(name)))
        return false;
    ActorTemplateManager* actors = GetActorTemplateManager();
    if (name[0] != 0 && actors != nullptr)
    {
        m_SourceTemplate = actors->Find(name);
        if (m_SourceTemplate == nullptr)
            LogWarning("WARNING: Failed to find wear from base template <%s>..", name);
    }
    char skin[128];
    // Read even when the template was not found, or the next reader would start in the middle of
    // this record.
    if (!ReadName(load, skin, sizeof(skin)))
        return false;
    // The index found by name replaces the saved one. Without a template the skin becomes kNoSkin;
    // with a template but an empty skin name, the saved byte stands.
    if (skin[0] != 0 && m_SourceTemplate != nullptr)
    {
        const int32_t index = m_SourceTemplate->FindSkin(skin);
        if (index < 0 || index > 254)
        {
            LogWarning("WARNING: Failed to restore wear base skin <%s>..", skin);
            m_SourceSkin = kNoSkin;
        }
        else
            m_SourceSkin = uint8_t(index);
    }
    else if (m_SourceTemplate == nullptr)
        m_SourceSkin = kNoSkin;
    return !load->GetError(nullptr);
}

// ---- Custom item ----------------------------------------------------------------------------------------

BaseEquipmentCustom::BaseEquipmentCustom()
{
    m_ClassID = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_CUSTOM);
}

bool BaseEquipmentCustom::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    return BaseEquipment::Initialize(level, params, tmpl);
}

// Replaces the base version. An item that already has a model is left alone, so repeated calls
// change nothing.
void BaseEquipmentCustom::InitFromTemplate(int32_t skin, bool keepTypeMask)
{
    if (m_Template == nullptr || HasModel() || m_Template->m_Model.Empty())
        return;
    if (!LoadTemplateModel(skin))
        return;
    m_VmfNode.SetViewDistance(m_Template->m_ViewDist * 10.0f);
    m_VmfNode.SetCastShadow(false);
    if (!keepTypeMask)
    {
        // GetPhysicsCategory makes the same test on the pickup animation; keep the two in step so
        // that type mask and category agree.
        if (m_Template->m_PickupAnim[0] != 0)
        {
            m_VmfNode.SetTypeMask(0x4000);
            m_VmfNode.SetModelCollision(true);
        }
        else
            m_VmfNode.SetTypeMask(0x40);
        m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    }
}

int32_t BaseEquipmentCustom::GetPhysicsCategory() const
{
    return m_Template != nullptr && m_Template->m_PickupAnim[0] != 0 ? ITEM_CATEGORY_PICKUP_ANIM
                                                                     : ITEM_CATEGORY_EQUIPMENT;
}

void BaseEquipmentCustom::OnCollision(const ItemContact* contact, float impactSpeed)
{
    if (contact == nullptr || impactSpeed < 10.0f || m_Template == nullptr)
        return;
    // The strength rises from 0 at speed 10 through 0.5 at 17.5 to 1 at 25, and is not capped here
    // for harder impacts.
    PlayCollisionSound(contact, m_Template->m_CollideTag.Get(), m_Template->m_CollisionSounds, 4,
                       (impactSpeed - 10.0f) / 15.0f);
}

void BaseEquipmentCustom::SetCustomIcon(const char* icon)
{
    m_CustomIcon = icon != nullptr ? icon : "";
}

// The script's own values are part of the save: an item the script made heavier stays so.
bool BaseEquipmentCustom::SaveState(ISave* save)
{
    if (!BaseEquipment::SaveState(save))
        return false;
    save->WriteFloat(m_CustomWeight);
    save->WriteInt(m_CustomCapacity);
    save->WriteString(m_CustomIcon.Get());
    return !save->GetError(nullptr);
}

bool BaseEquipmentCustom::LoadState(ILoad* load)
{
    if (!BaseEquipment::LoadState(load))
        return false;
    float weight = 0.0f;
    int32_t capacity = 0;
    char icon[512];
    // Everything is read into locals first, so a failed read leaves the custom values untouched. A
    // weight that is infinite or not a number fails the load, since GetWeight would pass it on.
    if (!load->ReadFloat(weight) || !std::isfinite(weight) || !load->ReadInt(capacity) ||
        !ReadName(load, icon, sizeof(icon)))
        return false;
    m_CustomWeight = weight;
    m_CustomCapacity = capacity;
    m_CustomIcon = icon;
    return true;
}

} // namespace Vesk::kavrel
