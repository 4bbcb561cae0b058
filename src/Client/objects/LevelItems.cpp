// The items, equipment and weapons as the level reaches them.
#include "Client/app/LevelItems.h"

#include "Client/app/ItemInitParams.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseEquipment.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/IEffect.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// The node code a weapon's model node carries ('WEPN').
constexpr uint32_t kWeaponNodeCode = 0x5745504E;

// The level's calls are turned into calls on the concrete item classes here. The object holds no
// state of its own and every method is const, so one shared instance serves all levels. Methods
// that take an ObjectClass pointer find the real class with a cast and do nothing, or answer null
// or false, when the object is of another class; methods that take a reference expect a live item.
class LevelItems final : public ILevelItems
{
public:
    BaseItem* ItemOf(ObjectClass* object) const override
    {
        return object != nullptr ? dynamic_cast<BaseItem*>(object) : nullptr;
    }
    // A null or an object that is no item casts to null and gives false, so this test alone keeps
    // nothing but flagged items out of a save.
    bool IsLeftOutOfSaves(const ObjectClass* object) const override
    {
        const auto* item = dynamic_cast<const BaseItem*>(object);
        return item != nullptr && item->HasItemFlag(ITEMFLAG_NOT_SAVED);
    }
    // The sense of `on` differs by switch: for Pickup it allows taking the item, for
    // PickupDoorLock it locks the pickup. A value outside the six cases changes nothing.
    void SetSwitch(BaseItem& item, ItemSwitch which, bool on) const override
    {
        switch (which)
        {
        case ItemSwitch::Pickup:
            item.EnablePickup(on);
            return;
        case ItemSwitch::PickupDoorLock:
            item.LockPickup(on);
            return;
        case ItemSwitch::NotifyPickup:
            item.EnableNotifyPickup(on);
            return;
        case ItemSwitch::NotifyDrop:
            item.EnableNotifyDrop(on);
            return;
        case ItemSwitch::PickupCheck:
            item.EnablePickupCheck(on);
            return;
        case ItemSwitch::NotifyHitBullet:
            item.EnableNotifyHitBullet(on);
            return;
        }
    }
    // Being picked up is not a flag: an item counts as picked up for as long as it has an owner.
    bool IsPickedUp(const BaseItem& item) const override { return item.m_ActorOwner != nullptr; }
    INode* NodeOf(BaseItem& item) const override { return item.m_Node; }
    // The model node is a member of the item, so this is never null, unlike NodeOf, and the
    // pointer is good only while the item lives.
    INode* ModelNodeOf(BaseItem& item) const override { return &item.m_VmfNode; }
    // Fills what is needed to make a like item and returns its template. Without a template it
    // returns null and leaves params as they were, so callers must test the result before using
    // them.
    BaseClassTemplate* CopyParams(BaseItem& item, ItemInitParams& params) const override
    {
        BaseClassTemplate* tmpl = item.GetTemplate();
        if (tmpl == nullptr)
            return nullptr;
        params.m_UniqueID = item.m_UniqueID;
        params.m_Position = item.m_VmfNode.m_Position;
        params.m_Rotation = item.m_VmfNode.m_Rotation;
        // The value carries the model's skin. An item without a model gives 0, and a negative skin
        // is raised to 0: a skin of -1 is stored as 0, a skin of 2 stays 2.
        params.m_Value = item.HasModel() ? item.m_VmfNode.GetModel().m_Skin : 0;
        if (params.m_Value < 0)
            params.m_Value = 0;
        return tmpl;
    }
    void Explode(BaseItem& item) const override { item.Explode(); }
    // The node is traced back to its item, and the item's node code picks the rule. A node without
    // an item, or with any other code, breaks nothing.
    bool BreaksWhatItStrikes(INode* node) const override
    {
        BaseItem* item = BaseItem::FromNode(node);
        if (item == nullptr)
            return false;
        switch (item->GetNodeCode())
        {
        case kEquipmentNodeCode:
            // Of the equipment kinds only the throwable one qualifies; the whole class id is
            // compared, super class and sub-class together.
            return item->GetClassID() == ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE);
        case kWeaponNodeCode:
        {
            // For a weapon the template decides, so one whose template is not set breaks nothing.
            const auto* weapon = dynamic_cast<const BaseCombatWeapon*>(item);
            return weapon != nullptr && weapon->m_Template != nullptr && weapon->m_Template->m_ExplodeGlass;
        }
        default:
            return false;
        }
    }
    void DeliverContacts(Level& level, const PhysicsCollisionInfo* records, int32_t count) const override
    {
        DeliverItemContacts(level, records, count);
    }

    // The super class is compared first, so an object of another family is turned away without the
    // dynamic cast.
    BaseEquipment* EquipmentOf(ObjectClass* object) const override
    {
        return object != nullptr && object->GetClassID().SuperClassID() == BASEEQUIPMENT_SUPER_CLASSID
                   ? dynamic_cast<BaseEquipment*>(object)
                   : nullptr;
    }
    // Position and rotation are both written before the local transform is refreshed, and the
    // change is announced last; announcing it earlier would pass on the old placement.
    void PlaceModel(BaseEquipment& item, const Matrix4& at) const override
    {
        item.m_VmfNode.m_Position = at.GetTranslation();
        item.m_VmfNode.m_Rotation.SetFromMatrix(at);
        item.m_VmfNode.UpdateLocalTransform();
        item.m_VmfNode.TransformChanged(3);
    }
    void AttachWorldObject(BaseEquipment& item, uint32_t objectId) const override
    {
        item.AttachWorldObject(objectId);
    }
    void DetachWorldObject(BaseEquipment& item) const override { item.DetachWorldObject(); }
    // The dynamic cast yields null both for a null object and for one of another class, so this
    // call and the similar setters below need no separate null test and quietly skip such objects.
    void SetCustomWeight(ObjectClass* object, float weight) const override
    {
        if (auto* item = dynamic_cast<BaseEquipmentCustom*>(object))
            item->SetCustomWeight(weight);
    }
    void SetCustomCapacity(ObjectClass* object, int32_t capacity) const override
    {
        if (auto* item = dynamic_cast<BaseEquipmentCustom*>(object))
            item->SetCustomCapacity(capacity);
    }
    void SetCustomIcon(ObjectClass* object, const char* icon) const override
    {
        if (auto* item = dynamic_cast<BaseEquipmentCustom*>(object))
            item->SetCustomIcon(icon);
    }
    void SetUserName(ObjectClass* object, const char* name) const override
    {
        if (auto* user = dynamic_cast<BaseEquipmentUser*>(object))
            user->SetCustomName(name);
    }
    void RegisterWearForm(ObjectClass* object, const char* name) const override
    {
        if (auto* form = dynamic_cast<BaseWearForm*>(object))
            form->RegisterWearForm(name);
    }
    // The counter is reached through the class, not through one form, so reading or setting it
    // concerns all wear forms at once.
    uint16_t WearFormCounter() const override { return BaseWearForm::GetFormCounter(); }
    void SetWearFormCounter(uint16_t counter) const override { BaseWearForm::SetFormCounter(counter); }
    void LinkHelpPointer(ObjectClass* object, INode* target, float height) const override
    {
        if (auto* pointer = dynamic_cast<BaseHelpPointer*>(object))
            pointer->Link(target, height);
    }

    BaseCombatWeapon* WeaponOf(ObjectClass* object) const override
    {
        return object != nullptr ? dynamic_cast<BaseCombatWeapon*>(object) : nullptr;
    }
    // A plain conversion to the base class; a null weapon stays null.
    BaseEntity* EntityOf(BaseCombatWeapon* weapon) const override { return weapon; }
    int32_t ClassOf(const BaseCombatWeapon& weapon) const override { return weapon.GetWeaponClassID(); }
    // A weapon without a template reports a clip of 0, so a caller that divides by the clip size
    // must allow for zero.
    int32_t ClipSizeOf(const BaseCombatWeapon& weapon) const override
    {
        return weapon.m_Template != nullptr ? weapon.m_Template->m_ClipSize : 0;
    }
    void SetCount(BaseCombatWeapon& weapon, int32_t count) const override { weapon.SetCount(count); }
    bool IsByPlayer(const BaseCombatWeapon& weapon) const override
    {
        return (weapon.m_Flags & BaseCombatWeapon::F_BY_PLAYER) != 0;
    }

    // The cast is unchecked: it relies on the manager answering BASEWEAPON_CLASS_ID with weapon
    // templates only. A name that is not found comes back as null.
    BaseCombatWeaponTemplate* FindTemplate(const BaseTemplateManager& weapons, const char* name) const override
    {
        return static_cast<BaseCombatWeaponTemplate*>(weapons.FindTemplate(BASEWEAPON_CLASS_ID, name));
    }
    BaseCombatWeaponTemplate* TemplateOf(const BaseCombatWeapon& weapon) const override
    {
        return weapon.m_Template;
    }
    // Gathers the blast's values from the template into a struct returned by value, so later
    // changes to the template's numbers do not reach a blast already taken. The sound is the
    // template's firing sound.
    WeaponBlast BlastOf(const BaseCombatWeaponTemplate& tmpl) const override
    {
        WeaponBlast blast;
        blast.weaponClass = tmpl.m_Class;
        blast.damage = tmpl.m_ExplosionDamage;
        blast.radius = tmpl.m_ExplosionRadius;
        blast.loudness = tmpl.m_LoudnessRadius;
        blast.sound = tmpl.m_Sounds[BaseCombatWeaponTemplate::SND_FIRE];
        blast.fuseTime = tmpl.m_FuseTime;
        return blast;
    }
    void ShowBlast(IWorld* world, BaseCombatWeaponTemplate* tmpl, const Vector3& at) const override
    {
        if (world == nullptr || tmpl == nullptr)
            return;
        // Effects are resolved before m_MuzzleEffect is read; without this step the pointer could
        // still be null for a template whose effects had not been needed yet.
        tmpl->ResolveEffects();
        if (tmpl->m_MuzzleEffect == nullptr)
            return;
        // The effect is placed at the point without any turn: an identity matrix with only its
        // translation set. CreateEffect may give null, and then nothing is added to the world.
        Matrix4 place = Matrix4::IDENTITY;
        place.SetTranslationPart(at);
        if (IEffect* effect = tmpl->m_MuzzleEffect->CreateEffect(&place, nullptr))
            world->AddEffect(effect, 0);
    }

    bool IsFused(const BaseCombatWeapon& weapon) const override { return weapon.IsExplosiveFused(); }
    void StartFuse(BaseCombatWeapon& weapon) const override { weapon.StartExplosiveFuse(); }
    // A weapon's fuse keeps its start in m_TimeB and its delay in m_TimeA. The two getters and the
    // two setters below must stay paired on these fields, or the start would be read as the delay.
    float FuseStart(const BaseCombatWeapon& weapon) const override { return weapon.m_TimeB; }
    float FuseDelay(const BaseCombatWeapon& weapon) const override { return weapon.m_TimeA; }
    void SetFuseStart(BaseCombatWeapon& weapon, float start) const override { weapon.m_TimeB = start; }
    void SetFuseDelay(BaseCombatWeapon& weapon, float delay) const override { weapon.m_TimeA = delay; }
    // The listener is optional. It receives the message with the weapon as the first argument and
    // 0 as the second.
    void TellFuseListener(BaseCombatWeapon& weapon, uint32_t message) const override
    {
        if (weapon.m_FuseListener != nullptr)
            weapon.m_FuseListener->OnMessage(message, &weapon, 0);
    }
    void RestoreTimeBase(BaseCombatWeapon& weapon, float time) const override
    {
        weapon.RestoreTimeBase(time);
    }
    // The false argument must be the same here, in FadeSmoke and in StartSmoke, so that all three
    // speak of the same muzzle effect.
    bool HasSmoke(const BaseCombatWeapon& weapon) const override { return weapon.HasMuzzleEffect(false); }
    void FadeSmoke(BaseCombatWeapon& weapon, float fade) const override
    {
        weapon.ReleaseMuzzleEffect(false, fade);
    }
    void StartSmoke(BaseCombatWeapon& weapon) const override { weapon.StartMuzzleEffect(false); }
    void StopReloadSound(BaseCombatWeapon& weapon) const override { weapon.StopReloadSound(false); }

    bool HasModel(const BaseCombatWeapon& weapon) const override { return weapon.m_VmfNode.HasModel(); }
    // A weapon that is not attached is left alone, so callers need not know its state.
    void TakeOffWorld(BaseCombatWeapon& weapon) const override
    {
        if (weapon.IsWorldAttached())
            weapon.DetachFromWorld();
    }
    void PlaceInWorld(BaseCombatWeapon& weapon, const Vector3& at) const override
    {
        // The identity rotation, with w last, so the weapon is placed unturned.
        const Quaternion none(0.0f, 0.0f, 0.0f, 1.0f);
        weapon.AttachToWorld(at, Vector3(0.0f, 0.0f, 0.0f), &none, nullptr);
    }
    void EnablePickup(BaseCombatWeapon& weapon, bool on) const override { weapon.EnablePickup(on); }
};

} // namespace

void RegisterLevelItems()
{
    // Built on the first call and kept until the program ends, so the registered pointer stays
    // valid during play; calling again registers the same object.
    static const LevelItems items;
    SetLevelItems(&items);
}

} // namespace Vesk::kavrel
