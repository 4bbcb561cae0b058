// Weapons: the object, its pool, its place in the world and its saved record.
#include "Client/objects/BaseCombatWeapon.h"

#include "Client/app/BaseEntity.h"
#include "Client/app/ExParameters.h"
#include "Client/objects/ItemCharacters.h"
#include "Client/app/LevelHud.h"
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "Core/Types.h"
#include <cstring>
#include "MeshSystem/VmfModelRef.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kWeaponNodeCode = 0x5745504Eu; // 'WEPN'
constexpr uint32_t kModelLoadFlags = 0x1F8;
constexpr uint32_t kWeaponTypeMask = 8;
constexpr float kLodDistance = 20.0f;

// Each shot goes to the owner's bullet.
void OwnerFiresShot(BaseCombatActor* owner, float spread, const BulletType* bullet,
                    const BaseCombatWeaponTemplate* weaponTemplate)
{
    // With no owner or no registered characters interface the shot is dropped without a message.
    const IItemCharacters* characters = GetItemCharacters();
    if (owner != nullptr && characters != nullptr)
        characters->FireShot(*owner, spread, bullet, weaponTemplate);
}

const IItemCharacters* g_ItemCharacters = nullptr;

// The view distance and shadow a class gets; shadow: -1 left alone, 0 off, 1 on.
struct ClassView
{
    float distance;
    int32_t shadow;
};

// The view used by Initialize, which acts on shadow 0 alone. A grenade has no case here and gets
// the default of 800 with its shadow left as it is.
ClassView InitView(int32_t weaponClass)
{
    switch (weaponClass)
    {
    case BaseCombatWeaponTemplate::CLASS_PISTOL:
    case BaseCombatWeaponTemplate::CLASS_KNIFE:
        return {400.0f, -1};
    case BaseCombatWeaponTemplate::CLASS_EXPLOSIVE:
    case BaseCombatWeaponTemplate::CLASS_MINE:
    case BaseCombatWeaponTemplate::CLASS_ATTRACTOR:
        return {600.0f, 0};
    case BaseCombatWeaponTemplate::CLASS_CHLOROFORM:
        return {500.0f, 0};
    default:
        return {800.0f, -1};
    }
}

// The view used by AttachToWorld, which acts on shadow 1 alone. A rifle takes the default, 800
// with the shadow on; chloroform gets -1, so a shadow switched off by Initialize stays off.
ClassView AttachView(int32_t weaponClass)
{
    switch (weaponClass)
    {
    case BaseCombatWeaponTemplate::CLASS_PISTOL:
    case BaseCombatWeaponTemplate::CLASS_KNIFE:
        return {400.0f, -1};
    case BaseCombatWeaponTemplate::CLASS_GRENADE:
        return {800.0f, -1};
    case BaseCombatWeaponTemplate::CLASS_EXPLOSIVE:
    case BaseCombatWeaponTemplate::CLASS_MINE:
        return {600.0f, -1};
    case BaseCombatWeaponTemplate::CLASS_CHLOROFORM:
        return {500.0f, -1};
    default:
        return {800.0f, 1};
    }
}

// An integer entry of the extra parameters (a float one cut towards zero, kept in range).
bool ExInteger(const ExParameters* ex, const char* name, int32_t& out)
{
    const ExParameters::Entry* entry = nullptr;
    if (ex == nullptr || ex->Find(name, &entry) < 0 || entry == nullptr)
        return false;
    if (entry->Type == ExParameters::TYPE_FLOAT)
    {
        const float f = entry->Float;
        // NaN is the one value not equal to itself. It is refused because converting it to an
        // integer is undefined.
        if (!(f == f))
            return false;
        // 2147483520 is the largest float below 2^31, so anything from there up is pinned before
        // the cast could overflow. 3e9 gives INT32_MAX, and -2.7 gives -2.
        out = f >= 2147483520.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : int32_t(f);
        return true;
    }
    // These types hold no single integer; what remains is read from the Int member.
    if (ExParameters::IsStringType(entry->Type) || entry->Type == ExParameters::TYPE_VECTOR ||
        entry->Type == ExParameters::TYPE_FLOAT4 || entry->Type == ExParameters::TYPE_NONE)
        return false;
    out = entry->Int;
    return true;
}

// Whether an ex-parameter is there and not 0, whatever its number type.
bool ExNonZero(const ExParameters* ex, const char* name)
{
    const ExParameters::Entry* entry = nullptr;
    if (ex == nullptr || ex->Find(name, &entry) < 0 || entry == nullptr)
        return false;
    // Floats are tested before ExInteger can cut them: 0.5 would become 0 there and count as
    // unset.
    if (entry->Type == ExParameters::TYPE_FLOAT)
        return entry->Float != 0.0f;
    int32_t value = 0;
    return ExInteger(ex, name, value) && value != 0;
}

// The highlight of weapons the player may find: a warm white.
constexpr uint32_t kFlashColour = 0xDEC8AA;

} // namespace

BaseCombatWeapon::FireShotFn BaseCombatWeapon::s_FireWeaponShot = OwnerFiresShot;

const IItemCharacters* GetItemCharacters()
{
    return g_ItemCharacters;
}

// The pointer is stored, not owned: the object must outlive its use here or be replaced by null
// first. Null is allowed, since shots, the owner test and the restoring of a throw target each
// check for it.
void SetItemCharacters(const IItemCharacters* characters)
{
    g_ItemCharacters = characters;
}

// The actor must map to an entity whose class ID is exactly BASEACTOR_CLASS_ID; a null owner, no
// registered interface or no entity gives false.
bool BaseCombatWeapon::IsCombatOwner(const BaseCombatActor* owner)
{
    const BaseEntity* entity =
        owner != nullptr && g_ItemCharacters != nullptr ? g_ItemCharacters->EntityOf(owner) : nullptr;
    return entity != nullptr && entity->GetClassID() == BASEACTOR_CLASS_ID;
}

BaseCombatWeapon::BaseCombatWeapon()
{
    m_ClassID = ObjectClassID(kClassIdValue);
}

BaseCombatWeapon::~BaseCombatWeapon()
{
    VESK_ASSERT_TEXT(m_VmfNode.GetController(0) == nullptr, "m_VmfNode.GetController(0)==NULL");
}

// ---- pool ----

namespace
{

// The weapons' factory, a global object of the program beside their code.
GlobalObjectWrapper<WeaponFactory, kObjectFactoryPriority> g_WeaponFactory(GlobalObjectCategory{
    "Client:ItemFactory"});

} // namespace

WeaponFactory::~WeaponFactory() = default;

ObjectClass* WeaponFactory::Allocate(uint16_t subClass)
{
    // Sub-class 0 is the one this factory makes; others get null and take nothing from the pool.
    if (subClass != 0)
        return nullptr;
    BaseCombatWeapon* weapon = m_Pool.Take();
    weapon->ResetForAllocation(0);
    // This link makes DeleteThis hand the weapon back to the pool instead of deleting it.
    weapon->m_Factory = this;
    return weapon;
}

void BaseCombatWeapon::ResetForAllocation(uint16_t subClass)
{
    Reset();
    // The sub-class goes into the high 16 bits: sub-class 2 adds 0x20000 to kClassIdValue, and 0
    // leaves it unchanged.
    m_ClassID = ObjectClassID(uint32_t(subClass) * 0x10000u + kClassIdValue);
}

void BaseCombatWeapon::Reset()
{
    BaseItem::Reset();
    // The scope texture must be released before the flag and the template pointer are cleared
    // below, or nothing would remember that this weapon holds it.
    if ((m_Flags & F_SNIPERSCOOP) != 0 && m_Template != nullptr)
        m_Template->ReleaseScopeTexture();
    m_WeaponClass = 0;
    // This assignment drops every other flag, including F_SNIPERSCOOP, whose texture was released
    // above.
    m_Flags = F_CANRELOAD;
    m_Cartridges = 0;
    m_BurstCounter = 0;
    m_ThrowTarget = nullptr;
    m_PrevCartridges = 0;
    m_AnimCounter = 0;
    m_FireSoundHandle = -1;
    m_TimeA = 0.0f;
    m_TimeB = 0.0f;
    m_MuzzleEffect = nullptr;
    m_BulletType = nullptr;
    m_Spread = 0.0f;
    m_AccuracyScale = 1.0f;
    m_LastSoundHandle = -1;
    m_LastSoundTime = 0.0f;
    m_Cleared = 0;
    m_AnimFrame = 0.0f;
    m_StuckInObject = 0;
    m_Template = nullptr;
    m_SavedOnly = 0;
    m_LastTracePoint = Vector3(0.0f, 0.0f, 0.0f);
    m_SavedThrowTarget = 0;
    // -1 stands for "stuck in nothing", as in the saved record.
    m_SavedStuckIndex = -1;
    m_FuseListener = nullptr;
}

void BaseCombatWeapon::DeleteThis()
{
    if ((m_Flags & F_SNIPERSCOOP) != 0)
    {
        if (m_Template != nullptr)
            m_Template->ReleaseScopeTexture();
        // Clearing the flag keeps Reset from releasing the same texture again when the pooled
        // weapon is next allocated.
        m_Flags &= ~F_SNIPERSCOOP;
    }
    if (IsWorldAttached())
        DetachFromWorld();
    // The pooled node must not flash as the next weapon it is given to.
    StopFlash();
    m_VmfNode.Reset();
    // Either branch ends the caller's right to the weapon, so this comes last and no member may be
    // touched after it.
    if (m_Factory != nullptr)
        m_Factory->Release(this);
    else
        delete this;
}

// ---- accessors ----

bool BaseCombatWeapon::IsFirearm() const
{
    return m_WeaponClass == BaseCombatWeaponTemplate::CLASS_PISTOL ||
           m_WeaponClass == BaseCombatWeaponTemplate::CLASS_RIFLE ||
           m_WeaponClass == BaseCombatWeaponTemplate::CLASS_MACHINEGUN ||
           m_WeaponClass == BaseCombatWeaponTemplate::CLASS_SNIPERRIFLE;
}

bool BaseCombatWeapon::CanThrow() const
{
    return m_Template != nullptr && (m_Template->m_Flags & BaseCombatWeaponTemplate::WF_CAN_THROW) != 0;
}

uint32_t BaseCombatWeapon::GetIconId() const
{
    return m_Template != nullptr ? m_Template->m_HudIconId : 0;
}

const char* BaseCombatWeapon::GetDisplayName() const
{
    return m_Template != nullptr ? m_Template->m_HudName.Get() : "";
}

float BaseCombatWeapon::GetWeight() const
{
    return m_Template != nullptr ? m_Template->m_Weight : 0.0f;
}

PhysicsTemplateParams* BaseCombatWeapon::GetPhysicsParams() const
{
    return m_Template != nullptr ? &m_Template->m_PhysicsParams : nullptr;
}

// A weapon without a template may be dropped, whereas CanThrow answers false in that case.
bool BaseCombatWeapon::CanDrop() const
{
    return m_Template == nullptr || (m_Template->m_Flags & BaseCombatWeaponTemplate::WF_NO_DROP) == 0;
}

bool BaseCombatWeapon::ActivatePhysics()
{
    // A stuck weapon must not start to move by itself, so the request is refused. Initialize calls
    // EnablePhysics directly and does not pass this check.
    if ((m_Flags & F_STUCK) != 0)
        return false;
    return EnablePhysics();
}

// Impacts below 10 are silent. Above that the last argument rises linearly: 10 gives 0, 17.5 gives
// 0.5 and 25 gives 1. It is not capped here, so 40 passes 2.
void BaseCombatWeapon::OnCollision(const ItemContact* contact, float impactSpeed)
{
    if (contact == nullptr || impactSpeed < 10.0f || m_Template == nullptr)
        return;
    PlayCollisionSound(contact, m_Template->m_CollideTag.Get(), m_Template->m_CollisionSounds, 2,
                       (impactSpeed - 10.0f) / 15.0f);
}

// ---- creation and placing ----

bool BaseCombatWeapon::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    // Data hands templates of any class here: only a weapon template makes a weapon.
    if (m_Level != nullptr || level == nullptr || tmpl == nullptr || params == nullptr ||
        strcmp(tmpl->GetClassName(), "Weapon") != 0)
    {
        LogWarning("WARNING: BaseCombatWeapon::Initialize: needs a level, a record and a weapon template");
        return false;
    }
    auto* wt = static_cast<BaseCombatWeaponTemplate*>(tmpl);
    // A set m_Level is what makes a second Initialize fail. The fields from here on are filled
    // before the model is loaded, so they stay set even if that fails and false is returned.
    m_Level = level;
    m_Template = wt;
    m_BulletType = wt->m_BulletType;
    m_Cartridges = wt->m_ClipSize;
    m_UniqueID = params->m_UniqueID;
    m_WeaponClass = wt->m_Class;
    // Each of these three flags is set or cleared outright from the template, while the other
    // flags pass through unchanged.
    m_Flags = wt->m_Automatic ? (m_Flags | F_AUTOMATIC) : (m_Flags & ~F_AUTOMATIC);
    m_Flags = wt->m_CanReload ? (m_Flags | F_CANRELOAD) : (m_Flags & ~F_CANRELOAD);
    m_Flags = wt->m_CanShoot ? (m_Flags | F_CANSHOOT) : (m_Flags & ~F_CANSHOOT);

    if (const ExParameters* ex = params->m_ExParameters)
    {
        int32_t ammo = 0;
        // The amount is held between 0 and the clip size. With a clip of 30, 45 becomes 30, -5
        // becomes 0 and 12 stays; without the entry the clip starts full.
        if (ExInteger(ex, "AmmoAmount", ammo))
            m_Cartridges = ammo < 0 ? 0 : (ammo > wt->m_ClipSize ? wt->m_ClipSize : ammo);
        if (ExNonZero(ex, "FlashVision"))
            StartFlash();
    }

    // With ITEMINIT_NO_WORLD the node is left alone, and for most classes the model is not loaded
    // until AttachToWorld needs it.
    if ((params->m_Flags & ITEMINIT_NO_WORLD) == 0)
    {
        InitFromTemplate(0, false);
        // InitFromTemplate returns nothing, so a failed load shows only as a missing model.
        if (!HasModel())
            return false;
        m_VmfNode.m_Position = params->m_Position;
        m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
        m_VmfNode.m_Rotation = params->m_Rotation;
        CommitNodeTransform();
        const ClassView view = InitView(m_WeaponClass);
        m_VmfNode.SetViewDistance(view.distance);
        if (view.shadow == 0)
            m_VmfNode.SetCastShadow(false);
        // This must follow the class distance, because a template value above 0.1 replaces it. A
        // smaller value counts as not given.
        if (wt->m_ViewDistance > 0.1f)
            m_VmfNode.SetViewDistance(wt->m_ViewDistance);
        wt->ResolveEffects();
        if (IWorld* world = GetLevelWorld(); world != nullptr && !IsWorldAttached())
            world->AddNode(&m_VmfNode, 0);
        // Asked again after AddNode, so the physics template is set only for a node that really is
        // in the world.
        if (IsWorldAttached())
            SetPhysicsTemplate("Entity");
        if ((params->m_Flags & ITEMINIT_PHYSICS_NOW) != 0)
            EnablePhysics();
    }
    m_SavedOnly = 0;
    if (m_WeaponClass == CLASS_ATTRACTOR)
    {
        m_TimeA = wt->m_FuseTime;
        StartFlash();
        // An attractor gets its model even when it was created outside the world. A failed load
        // here does not make Initialize fail.
        if (!HasModel())
            InitFromTemplate(0, false);
    }
    return true;
}

void BaseCombatWeapon::StartFlash()
{
    // Listed once: a second entry would outlive the weapon when it is given back.
    m_VmfNode.m_HighlightColor = 0;
    if (levelhud::FindFlashObject(&m_VmfNode) < 0)
        levelhud::AddFlashObject(&m_VmfNode, kFlashColour, 0.0f);
}

void BaseCombatWeapon::StopFlash()
{
    if (levelhud::FindFlashObject(&m_VmfNode) < 0)
        return;
    // Reached only for a listed node, so the highlight of a weapon that was not flashing is left
    // as it was.
    levelhud::RemoveFlashObject(&m_VmfNode);
    m_VmfNode.m_HighlightColor = 0;
}

// Loads and prepares the model once; with a model present or no template it does nothing. Failures
// are silent, so callers that depend on the model must ask HasModel afterwards.
void BaseCombatWeapon::InitFromTemplate(int32_t skin, bool keepTypeMask)
{
    (void)keepTypeMask;
    if (m_Template == nullptr || HasModel())
        return;
    if (m_Template->m_Model.Empty() || !m_VmfNode.LoadModel(m_Template->m_Model.Get(), kModelLoadFlags))
        return;
    VmfModelContext& model = m_VmfNode.GetModel();
    const int32_t skins = model.GetModel() != nullptr ? model.GetModel()->GetNumSkins() : 0;
    // The upper limit comes first so the lower one can repair its result. With 3 skins a request
    // for 5 gives 2; with no skins the limit is -1, which the next test lifts to 0.
    if (skin > skins - 1)
        skin = skins - 1;
    if (skin < 0)
        skin = 0;
    model.PrepareSkins();
    model.SetSkin(skin, VmfModelContext::SKIN_ACQUIRE); // its textures made now
    m_VmfNode.SetLodDistance(kLodDistance);
    m_VmfNode.m_VmfOwnerWord = kWeaponNodeCode;
    // The flag stands for one successful LoadScopeTexture, which Reset or DeleteThis pays back
    // with one release. Testing it before the call prevents a second load that nothing would
    // release.
    if (m_WeaponClass == BaseCombatWeaponTemplate::CLASS_SNIPERRIFLE && (m_Flags & F_SNIPERSCOOP) == 0 &&
        m_Template->LoadScopeTexture())
        m_Flags |= F_SNIPERSCOOP;
    if ((m_Template->m_Flags & BaseCombatWeaponTemplate::WF_HAS_BULLET_ANIM) != 0)
        model.EnableMeshByName("bullet", false);
    m_VmfNode.m_TypeMask = kWeaponTypeMask;
    m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    if (m_WeaponClass == CLASS_ATTRACTOR && model.GetModel() != nullptr)
    {
        // The "wave" mesh starts hidden; RestorePointers shows it again for an attractor whose
        // fuse was lit.
        const int32_t wave = model.GetModel()->FindMesh("wave");
        if (wave >= 0)
            model.EnableMesh(wave, false);
        // The index is looked up once and kept in the template, shared by its weapons, in one byte
        // where 255 means no such mesh. Index 3 is stored as 3, while -1 or 300 becomes 255.
        if (m_Template->m_WaveMesh == BaseCombatWeaponTemplate::kWaveMeshUnknown)
            m_Template->m_WaveMesh = wave >= 0 && wave < 255 ? uint8_t(wave) : uint8_t(255);
    }
}

void BaseCombatWeapon::AttachToWorld(const Vector3& position, const Vector3& velocity,
                                     const Quaternion* rotation, const Vector3* angularVelocity)
{
    IWorld* world = GetLevelWorld();
    if (world == nullptr)
        return;
    // Weapons created without a world have no model yet, so it is loaded on first placing.
    if (!HasModel())
        InitFromTemplate(0, false);
    if (IsWorldAttached())
    {
        LogWarning("WARNING: BaseCombatWeapon::AttachToWorld: the weapon is in the world already");
        return;
    }
    m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    m_VmfNode.m_Position = position;
    // A null rotation means no rotation: the quaternion (0, 0, 0, 1) is the identity.
    m_VmfNode.m_Rotation = rotation != nullptr ? *rotation : Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    CommitNodeTransform();
    const ClassView view = AttachView(m_WeaponClass);
    m_VmfNode.SetViewDistance(view.distance);
    if (view.shadow == 1)
        m_VmfNode.SetCastShadow(true);
    if (m_Template != nullptr && m_Template->m_ViewDistance > 0.1f)
        m_VmfNode.SetViewDistance(m_Template->m_ViewDistance);
    // A weapon lying in the world shows the pose of its drop frame (255: the model's own pose).
    if (m_Template != nullptr && m_Template->m_DropAnimFrame != 255 && HasModel())
    {
        m_VmfNode.GetModel().Animate(float(m_Template->m_DropAnimFrame));
        // The tag nodes must be brought up to date after Animate has changed the pose, or they
        // would keep the places of the earlier one.
        m_VmfNode.UpdateTagNodes();
    }
    world->AddNode(&m_VmfNode, 0);
    SetPhysicsTemplate("Entity");
    SetVelocities(velocity, angularVelocity);
}

void BaseCombatWeapon::DetachFromWorld()
{
    // A stuck weapon hangs as a child under another object's node, so it is taken off that parent
    // before the base class removes it from the world. Clearing the ID also keeps a later save
    // from recording it as stuck.
    if (m_StuckInObject != 0)
    {
        if (m_VmfNode.GetParent() != nullptr)
            m_VmfNode.DetachFromParent();
        m_StuckInObject = 0;
    }
    BaseItem::DetachFromWorld();
}

// ---- saved games ----

namespace
{

// Level time is preferred; the global timer stands in for a weapon that has no level yet.
float ClockOf(const Level* level)
{
    return level != nullptr ? level->m_Time : GlobalTimer::GetTime();
}

} // namespace

// The order and width of these writes are the record's format, and LoadState reads them in the
// same sequence. A field added, removed or moved here needs the same change there.
bool BaseCombatWeapon::SaveState(ISave* save)
{
    if (!BaseItem::SaveState(save))
        return false;
    // The template is saved by name, since a pointer means nothing in a later session. LoadState
    // looks the name up again, so a renamed template makes older records fail to load.
    if (m_Template == nullptr || !save->WriteString(m_Template->GetName()))
        return false;
    save->WriteDword(uint32_t(m_WeaponClass));
    save->WriteDword(m_Flags);
    save->WriteInt(m_Cartridges);
    save->WriteInt(m_SavedOnly);
    save->WriteInt(int32_t(m_BurstCounter));
    save->WriteWord(m_PrevCartridges);
    save->WriteWord(m_AnimCounter);
    save->WriteFloat(m_TimeA);
    save->WriteFloat(m_TimeB - ClockOf(m_Level));
    save->WriteFloat(m_Spread);
    save->WriteFloat(m_AccuracyScale);
    save->WriteDword(m_Cleared);
    save->WriteFloat(m_AnimFrame);
    save->WriteVector3(m_LastTracePoint);
    // This value is present only for thrown weapons. m_Flags has been written before it, so the
    // loader knows whether to expect it.
    if ((m_Flags & F_THROWN) != 0)
        save->WriteDword(SaveIdOf(save, ObjectOfCharacter(m_ThrowTarget)));
    int32_t stuck = -1;
    IWorld* world = GetLevelWorld();
    if (m_StuckInObject != 0 && m_VmfNode.GetParent() != nullptr && world != nullptr)
    {
        const int32_t index = world->GetSaveID(world->NodeToObject(m_VmfNode.GetParent()));
        // A save ID of 0 means the object has none, and it is recorded as -1 like a weapon that is
        // not stuck.
        stuck = index != 0 ? index : -1;
    }
    save->WriteInt(stuck);
    // Results of the single writes above are not looked at; the stream's error state is asked
    // once, after the physics part.
    return SavePhysics(save) && !save->GetError(nullptr);
}

bool BaseCombatWeapon::LoadState(ILoad* load)
{
    if (!BaseItem::LoadState(load))
        return false;
    // Room for 256 characters and the closing zero.
    char name[257] = {};
    if (load->ReadCString(name, sizeof(name)) != 0 || name[0] == '\0')
        return false;
    BaseTemplateManager* manager =
        BaseTemplateManager::FindByClassID(ObjectClassID(BASEWEAPON_SUPER_CLASSID, 0));
    if (manager == nullptr)
    {
        LogWarning("WARNING: Failed to template manager for classID(0x%X)", m_ClassID.GetValue());
        return false;
    }
    // The downcast rests on the class ID passed with the name, which limits the search to weapon
    // templates.
    auto* tmpl = static_cast<BaseCombatWeaponTemplate*>(manager->FindTemplate(BASEWEAPON_CLASS_ID, name));
    if (tmpl == nullptr)
    {
        LogWarning("WARNING: Failed to find template for object class <%s>", name);
        return false;
    }
    m_Template = tmpl;
    m_BulletType = tmpl->m_BulletType;
    bool ok = true;
    m_WeaponClass = int32_t(load->GetDword(&ok));
    m_Flags = load->GetDword(&ok);
    m_Cartridges = load->GetInt(&ok);
    m_SavedOnly = load->GetInt(&ok);
    m_BurstCounter = uint32_t(load->GetInt(&ok));
    m_PrevCartridges = uint16_t(load->GetShort(&ok));
    m_AnimCounter = uint16_t(load->GetShort(&ok));
    m_TimeA = load->GetFloat(&ok);
    m_TimeB = load->GetFloat(&ok);
    m_Spread = load->GetFloat(&ok);
    m_AccuracyScale = load->GetFloat(&ok);
    m_Cleared = load->GetDword(&ok);
    m_AnimFrame = load->GetFloat(&ok);
    m_LastTracePoint.x = load->GetFloat(&ok);
    m_LastTracePoint.y = load->GetFloat(&ok);
    m_LastTracePoint.z = load->GetFloat(&ok);
    // The value is read only if the saved flags say it was written; reading it regardless would
    // shift every field after it. It stays an ID until RestorePointers can turn it into an actor.
    m_SavedThrowTarget = (m_Flags & F_THROWN) != 0 ? load->GetDword(&ok) : 0;
    m_SavedStuckIndex = load->GetInt(&ok);
    if (!ok || m_WeaponClass != tmpl->m_Class)
    {
        // A record whose class is not its template's is broken: nothing of it is kept.
        if (ok)
            LogWarning("WARNING: Weapon <%s>: saved class %d is not the template's", name, m_WeaponClass);
        return false;
    }
    // The counter is saved in 32 bits, but values above 65535 are taken as invalid and start again
    // at 0, not at the limit.
    if (m_BurstCounter > 0xFFFFu)
        m_BurstCounter = 0;
    return LoadPhysics(load) && !load->GetError(nullptr);
}

// Second step of loading, for links to other objects: LoadState leaves saved IDs, and this turns
// them into pointers once those objects can be looked up.
void BaseCombatWeapon::RestorePointers()
{
    // The flag came from the record, but this weapon has loaded no scope texture. Clearing it lets
    // InitFromTemplate load one and avoids a release without a matching load.
    m_Flags &= ~F_SNIPERSCOOP;
    BaseItem::RestorePointers();
    // An automatic weapon saved with its trigger held was in the middle of firing, so its muzzle
    // effect is started again.
    if ((m_Flags & F_TRIGGER_HELD) != 0 && (m_Flags & F_AUTOMATIC) != 0)
        StartMuzzleEffect(false);
    if ((m_Flags & F_THROWN) != 0)
    {
        auto* object = static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(m_SavedThrowTarget));
        m_ThrowTarget =
            object != nullptr && g_ItemCharacters != nullptr ? g_ItemCharacters->ActorOf(object) : nullptr;
        if (m_ThrowTarget == nullptr)
            LogWarning("WARNING: Failed to restore m_ThrowTarget pointer");
    }
    // Zero until the host object is really found, so a weapon whose host is gone counts as not
    // stuck.
    m_StuckInObject = 0;
    IWorld* world = GetLevelWorld();
    if (m_SavedStuckIndex != -1 && world != nullptr)
    {
        const WorldObject object = world->FindBySaveID(m_SavedStuckIndex);
        // Both 0 and VESK_INVALID_PTR stand for "not found" and must be ruled out before the node
        // is asked for.
        INode* node = object != 0 && object != VESK_INVALID_PTR ? world->ObjectToNode(object) : nullptr;
        if (node != nullptr)
        {
            // The node is taken off its present parent before it is attached to the one it was
            // stuck in.
            if (m_VmfNode.GetParent() != nullptr)
                m_VmfNode.DetachFromParent();
            node->AttachChild(&m_VmfNode, -1);
            m_VmfNode.TransformChanged(3);
            m_StuckInObject = world->GetObjectID(object);
        }
    }
    // The saved index is used up, so another call will not attach the weapon again.
    m_SavedStuckIndex = -1;
    // Sound handles belong to the session that opened them and are dropped, not restored.
    m_FireSoundHandle = -1;
    m_LastSoundHandle = -1;
    // InitFromTemplate hid the wave mesh, so an attractor with a burning fuse must show it again.
    // The test against 255 leaves out models that have no such mesh.
    if ((m_Flags & F_FUSE_LIT) != 0 && m_WeaponClass == CLASS_ATTRACTOR && HasModel() &&
        m_Template != nullptr && m_Template->m_WaveMesh < 255)
        m_VmfNode.GetModel().EnableMesh(m_Template->m_WaveMesh, true);
}

} // namespace Vesk::kavrel
