// Weapon magazines: the template, the magazine (model, placement, cartridges, life time, save
// record) and the pooled factory.
#include "Client/objects/BaseWeaponMagazine.h"

#include <cmath>

#include "Client/objects/BulletTypes.h"
#include "Client/objects/ItemExParams.h"
#include "Client/objects/ItemFactories.h"
#include "Client/app/Level.h"
#include "Core/BufString.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// The magazines' factory, a global object of the program beside their code.
GlobalObjectWrapper<WeaponMagazineFactory, kObjectFactoryPriority>
    g_WeaponMagazineFactory(GlobalObjectCategory{"Client:ItemFactory"});

} // namespace

// ---- The template ------------------------------------------------------------------------------------

BaseWeaponMagazineTemplate::BaseWeaponMagazineTemplate() = default;

// Fills the template from up to four child blocks. A null block or an absent child block is
// skipped without an error, so the members it would have set keep the values they had.
void BaseWeaponMagazineTemplate::Load(const VScriptBlock* block)
{
    if (block == nullptr)
        return;
    if (const VScriptBlock* properties = block->GetChildBlock("Properties"))
    {
        // One buffer serves both text keys. Each lookup runs only when its own read succeeded, so
        // a failed BulletType read cannot turn the UniqueID text into a bullet type.
        BufString<32, 0> text;
        if (ReadString(properties, "UniqueID", text))
            m_UniqueId = StringToFourCC(text.Get());
        if (ReadString(properties, "BulletType", text))
            m_BulletType = FindBulletType(text.Get());
        ReadInt(properties, "ClipSize", m_ClipSize);
        ReadFloat(properties, "Weight", m_Weight);
        ReadInt(properties, "Capacity", m_Capacity);
    }
    if (const VScriptBlock* visual = block->GetChildBlock("Visual"))
        ReadString(visual, "Model", m_Model);
    if (const VScriptBlock* physics = block->GetChildBlock("Physics"))
        m_PhysicsParams.Load(physics);
    if (const VScriptBlock* hud = block->GetChildBlock("Hud"))
    {
        BufString<32, 0> icon;
        if (ReadString(hud, "iconId", icon))
            m_IconId = StringToFourCCZero(icon.Get());
        ReadString(hud, "name", m_DisplayName);
        ReadString(hud, "namepickup", m_PickupName);
    }
}

// ---- The magazine ---------------------------------------------------------------------------------------

BaseWeaponMagazine::BaseWeaponMagazine()
{
    m_ClassID = BASEMAGAZINE_CLASS_ID;
}

BaseWeaponMagazine::~BaseWeaponMagazine() = default;

BaseClassTemplate* BaseWeaponMagazine::GetTemplate() const
{
    return m_Template;
}

// Leaves m_Factory alone, because DeleteThis still needs it to find the pool the magazine belongs
// to.
void BaseWeaponMagazine::Reset()
{
    BaseItem::Reset();
    m_Template = nullptr;
    m_Ammo = 0;
    m_LifeTime = 0.0f;
}

// Prepares a pooled magazine for its next use: old state goes first, then the class id is built
// from the magazine super class and the given sub class, replacing the general id set by the
// constructor.
void BaseWeaponMagazine::ResetForAllocation(uint16_t subClass)
{
    Reset();
    m_ClassID = ObjectClassID(BASEMAGAZINE_SUPER_CLASSID, subClass);
}

// The magazine leaves the world, the physics and the level's update list while m_Level is still
// set, and only then are the node and the level pointer cleared. Release or delete comes last,
// since no member may be touched after it.
void BaseWeaponMagazine::DeleteThis()
{
    if (IsWorldAttached())
        BaseItem::DetachFromWorld();
    DisablePhysics();
    if (m_Level != nullptr)
        m_Level->RemoveUpdateObject(this);
    m_VmfNode.Reset();
    m_Node = &m_VmfNode;
    m_Level = nullptr;
    // Back to the pool it came from; one made otherwise is destroyed.
    if (m_Factory != nullptr)
        m_Factory->Release(this);
    else
        delete this;
}

uint32_t BaseWeaponMagazine::GetIconId() const
{
    return m_Template != nullptr ? m_Template->m_IconId : 0;
}

const char* BaseWeaponMagazine::GetDisplayName() const
{
    return m_Template != nullptr ? m_Template->m_DisplayName.Get() : "";
}

// Without a template (a pooled magazine not yet set up) the values are none rather than a fault.
float BaseWeaponMagazine::GetWeight() const
{
    return m_Template != nullptr ? m_Template->m_Weight : 0.0f;
}

int32_t BaseWeaponMagazine::GetCapacity() const
{
    return m_Template != nullptr ? m_Template->m_Capacity : 0;
}

// Points into the template, so magazines of one template share these parameters and a change made
// through the pointer reaches them all.
PhysicsTemplateParams* BaseWeaponMagazine::GetPhysicsParams() const
{
    return m_Template != nullptr ? &m_Template->m_PhysicsParams : nullptr;
}

// Limits the amount by the template's clip, so m_Template must be set first: without one the clip
// counts as 0 and the magazine ends up empty. With a clip of 30, 45 becomes 30 and -5 becomes 0.
void BaseWeaponMagazine::SetAmmo(int32_t amount)
{
    const int32_t clip = m_Template != nullptr ? m_Template->m_ClipSize : 0;
    if (amount < 0)
        amount = 0;
    if (amount > clip)
        amount = clip;
    // m_Ammo has 16 bits. With a clip of 70000, a request for 70000 is stored as 65535 instead of
    // wrapping round to 4464.
    if (amount > 0xFFFF)
        amount = 0xFFFF;
    m_Ammo = uint16_t(amount);
}

bool BaseWeaponMagazine::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    // The cast gives null for a null template or one of another kind, and the condition below
    // tests that before it calls through tmpl.
    auto* magazine = dynamic_cast<BaseWeaponMagazineTemplate*>(tmpl);
    // A magazine already in a level, or one given no level or no magazine template, is refused
    // rather than set up half: the level deletes it.
    if (m_Level != nullptr || level == nullptr || magazine == nullptr || params == nullptr ||
        !faststricmp(tmpl->GetClassName(), "WeaponMagazine"))
    {
        LogWarning("WARNING: Magazine <%s> needs a level and a magazine template", m_Name);
        return false;
    }
    m_Template = magazine;
    m_Level = level;
    // Magazines take no default id from their template: the record's "template default" is none.
    m_UniqueID = params->m_UniqueID != 0xFFFFFFFFu ? params->m_UniqueID : 0;
    // A full clip, unless the level designer gave the amount.
    SetAmmo(magazine->m_ClipSize);
    int32_t amount = 0;
    // The designer's amount passes through SetAmmo too, so 50 for a clip of 30 still gives 30.
    if (ExInt(params->m_ExParameters, "AmmoAmount", amount))
        SetAmmo(amount);
    // A magazine kept out of the world is complete without a model. AttachToWorld loads one later,
    // with skin 0 and not the skin in m_Value.
    if ((params->m_Flags & ITEMINIT_NO_WORLD) != 0)
        return true;
    // InitModel returns nothing, so HasModel is what tells whether the loading worked.
    InitModel(params->m_Value);
    if (!HasModel())
        return false;
    m_VmfNode.m_Position = params->m_Position;
    m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    m_VmfNode.m_Rotation = params->m_Rotation;
    CommitNodeTransform();
    if (IWorld* world = GetLevelWorld())
        world->AddNode(&m_VmfNode, 0);
    if ((params->m_Flags & ITEMINIT_PHYSICS_NOW) != 0)
        EnablePhysics();
    return true;
}

// Does nothing once a model is present, so a later call with another skin does not change the
// first choice.
void BaseWeaponMagazine::InitModel(int32_t skin)
{
    if (m_Template == nullptr || HasModel())
        return;
    if (m_Template->m_Model.Empty() || !m_VmfNode.LoadModel(m_Template->m_Model.Get(), 0))
        return;
    VmfModelContext& model = m_VmfNode.GetModel();
    // With 3 skins, a request for 7 gives 2. With no skins the upper limit yields -1, which the
    // second test lifts to 0, so the two tests must stay in this order.
    const int32_t skins = model.GetModel() != nullptr ? model.GetModel()->GetNumSkins() : 0;
    // Past the last skin is the last; a negative index (a damaged record) is the first.
    if (skin > skins - 1)
        skin = skins - 1;
    if (skin < 0)
        skin = 0;
    model.PrepareSkins();
    model.SetSkin(skin, VmfModelContext::SKIN_ACQUIRE); // its textures made now
    m_VmfNode.SetTypeMask(kMagazineTypeMask);
    m_VmfNode.m_VmfOwnerWord = 0;
    m_VmfNode.SetViewDistance(kMagazineViewDistance);
}

void BaseWeaponMagazine::AttachToWorld(const Vector3& position, const Vector3& velocity,
                                       const Quaternion* rotation, const Vector3* angularVelocity)
{
    IWorld* world = GetLevelWorld();
    if (world == nullptr)
        return;
    if (!HasModel())
        InitModel(0);
    // A second attach is refused here, before the placement is overwritten or the node added
    // again.
    if (IsWorldAttached())
    {
        LogWarning("WARNING: Magazine <%s> is in a world already (IsWorldAttached()==false)", m_Name);
        return;
    }
    m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    m_VmfNode.m_Position = position;
    // A null rotation means the identity quaternion.
    m_VmfNode.m_Rotation = rotation != nullptr ? *rotation : Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    CommitNodeTransform();
    m_VmfNode.SetViewDistance(kMagazineViewDistance);
    m_VmfNode.SetCastShadow(false);
    world->AddNode(&m_VmfNode, 0);
    SetVelocities(velocity, angularVelocity);
}

// Counts the life time down and removes the magazine once it falls below zero; exactly zero
// survives the frame. With 0.05 left and frames of 0.02 it goes on the third. Reset leaves 0, so a
// life time must be set before updates begin.
void BaseWeaponMagazine::Update(float frameTime)
{
    m_LifeTime -= frameTime;
    if (m_LifeTime >= 0.0f)
        return;
    if (IsWorldAttached())
        DetachFromWorld();
    if (m_Level != nullptr)
        m_Level->RemoveUpdateObject(this);
    // Has to stay the last statement, as the object may be pooled or destroyed by it.
    Delete();
}

// ---- Saving --------------------------------------------------------------------------------------------

// A full record: the item part, the template, the cartridges, the life time and the body.
bool BaseWeaponMagazine::SaveState(ISave* save)
{
    // Tested before anything is written, so a refused magazine leaves no partial record.
    if (m_Template == nullptr)
    {
        LogWarning("WARNING: Magazine <%s> without a template is not saved (m_Template)", m_Name);
        return false;
    }
    // LoadState reads the fields in this same order, so a change here needs the matching change
    // there.
    if (!BaseItem::SaveState(save) || !save->WriteString(m_Template->GetName()))
        return false;
    save->WriteWord(m_Ammo);
    save->WriteFloat(m_LifeTime);
    return SavePhysics(save) && !save->GetError(nullptr);
}

bool BaseWeaponMagazine::LoadState(ILoad* load)
{
    if (!BaseItem::LoadState(load))
        return false;
    char name[512];
    if (load->ReadCString(name, sizeof(name)) != 0 || name[0] == 0)
        return false;
    BaseTemplateManager* manager = BaseTemplateManager::FindByClassID(BASEMAGAZINE_CLASS_ID);
    if (manager == nullptr)
    {
        LogWarning("WARNING: Failed to find template manager for classID(0x%X)", m_ClassID.GetValue());
        return false;
    }
    // Set before the cartridges are read, because SetAmmo takes its limit from the template.
    m_Template =
        dynamic_cast<BaseWeaponMagazineTemplate*>(manager->FindTemplate(BASEMAGAZINE_CLASS_ID, name));
    if (m_Template == nullptr)
    {
        LogWarning("WARNING: Failed to find template for object class <%s>", name);
        return false;
    }
    int16_t ammo = 0;
    float life = 0.0f;
    // An infinite life time would never run out in Update, and a NaN would fail its comparison and
    // remove the magazine at once.
    if (!load->ReadShort(ammo) || !load->ReadFloat(life) || !std::isfinite(life))
        return false;
    // The word is read back signed: a saved 40000 arrives as -25536, which SetAmmo would turn into
    // 0. The cast to uint16_t restores it first.
    SetAmmo(int32_t(uint16_t(ammo)));
    m_LifeTime = life;
    return LoadPhysics(load) && !load->GetError(nullptr);
}

} // namespace Vesk::kavrel
