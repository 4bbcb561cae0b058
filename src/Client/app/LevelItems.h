// The items, equipment and weapons as the level reaches them: what its explosions and fused
// weapons, its doors' traps, its saves, its world events and its script table ask of an item of
// the level. The objects' item code implements this (Client/objects/LevelItems.cpp) and the
// object model's start-up registers it; without it the level takes no object for an item (the
// script's item calls do nothing, nothing is kept out of saved games) nor for a weapon (none is
// lit, armed, fitted to a door or read back lit from a saved game, and an explosion shows no
// template's effect).
#pragma once

#include <cstdint>

#include "Client/app/WeaponClasses.h"
#include "Math/Vector3.h"

namespace Vesk
{
class INode;
class IWorld;
class Matrix4;
struct PhysicsCollisionInfo;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseClassTemplate;
class BaseCombatWeapon;
class BaseCombatWeaponTemplate;
class BaseEntity;
class BaseEquipment;
class BaseItem;
class BaseTemplateManager;
class Level;
class ObjectClass;
struct ItemInitParams;

// What a weapon of a template does when it goes off: its blast, the radius the AI hears it in,
// the sound it plays and how long its fuse (a smoke grenade's smoke) lasts.
struct WeaponBlast
{
    int32_t weaponClass = WeaponClasses::CLASS_NONE;
    float damage = 0.0f;
    float radius = 0.0f;
    int32_t loudness = 0;
    int32_t sound = -1;
    float fuseTime = 0.0f;
};

// The switches of an item that the level script sets.
enum class ItemSwitch
{
    Pickup,
    PickupDoorLock,
    NotifyPickup,
    NotifyDrop,
    PickupCheck,
    NotifyHitBullet,
};

class ILevelItems
{
public:
    virtual ~ILevelItems() = default;

    // ---- any item ----
    // The object as an item: null when it is none (or null).
    virtual BaseItem* ItemOf(ObjectClass* object) const = 0;
    // An item the level script keeps out of saved games; false for an object that is no item.
    virtual bool IsLeftOutOfSaves(const ObjectClass* object) const = 0;
    virtual void SetSwitch(BaseItem& item, ItemSwitch which, bool on) const = 0;
    // True while a character holds the item.
    virtual bool IsPickedUp(const BaseItem& item) const = 0;
    // The item's scene node and the node its model hangs on.
    virtual INode* NodeOf(BaseItem& item) const = 0;
    virtual INode* ModelNodeOf(BaseItem& item) const = 0;
    // The template a copy of the item is made of, and the copy's id, placement and skin in params;
    // null, params untouched, when the item has no template.
    virtual BaseClassTemplate* CopyParams(BaseItem& item, ItemInitParams& params) const = 0;
    // What the level script's "Explode" asks of the item.
    virtual void Explode(BaseItem& item) const = 0;
    // Whether the item a node shows breaks what it strikes: a throwable, or a weapon whose
    // template breaks glass. False for a node of no item.
    virtual bool BreaksWhatItStrikes(INode* node) const = 0;
    // The world's physics contacts as the level's items take them: a contact strong enough to be
    // an impact reaches the item of either node (its collision hook, then its collision message).
    virtual void DeliverContacts(Level& level, const PhysicsCollisionInfo* records, int32_t count) const = 0;

    // ---- equipment ----
    // The object as equipment: null when it is of another super-class (or no equipment).
    virtual BaseEquipment* EquipmentOf(ObjectClass* object) const = 0;
    // Moves the equipment's model node to the placement.
    virtual void PlaceModel(BaseEquipment& item, const Matrix4& at) const = 0;
    virtual void AttachWorldObject(BaseEquipment& item, uint32_t objectId) const = 0;
    virtual void DetachWorldObject(BaseEquipment& item) const = 0;
    // A custom item's weight, capacity and icon, a user item's name, a wear form's registration and
    // a help pointer's target: each does nothing to an object of another kind.
    virtual void SetCustomWeight(ObjectClass* object, float weight) const = 0;
    virtual void SetCustomCapacity(ObjectClass* object, int32_t capacity) const = 0;
    virtual void SetCustomIcon(ObjectClass* object, const char* icon) const = 0;
    virtual void SetUserName(ObjectClass* object, const char* name) const = 0;
    virtual void RegisterWearForm(ObjectClass* object, const char* name) const = 0;
    // The count of the wear forms made so far, which the level's saved state keeps.
    virtual uint16_t WearFormCounter() const = 0;
    virtual void SetWearFormCounter(uint16_t counter) const = 0;
    virtual void LinkHelpPointer(ObjectClass* object, INode* target, float height) const = 0;

    // ---- weapons ----
    // The object as a weapon: null when it is none (or null); and the weapon as an entity.
    virtual BaseCombatWeapon* WeaponOf(ObjectClass* object) const = 0;
    virtual BaseEntity* EntityOf(BaseCombatWeapon* weapon) const = 0;
    virtual int32_t ClassOf(const BaseCombatWeapon& weapon) const = 0;
    virtual int32_t ClipSizeOf(const BaseCombatWeapon& weapon) const = 0;
    virtual void SetCount(BaseCombatWeapon& weapon, int32_t count) const = 0;
    // True when the player threw, laid or lit the weapon.
    virtual bool IsByPlayer(const BaseCombatWeapon& weapon) const = 0;

    // The weapon template of the name in the "Weapon" manager; null when it has none.
    virtual BaseCombatWeaponTemplate* FindTemplate(const BaseTemplateManager& weapons, const char* name) const = 0;
    virtual BaseCombatWeaponTemplate* TemplateOf(const BaseCombatWeapon& weapon) const = 0;
    virtual WeaponBlast BlastOf(const BaseCombatWeaponTemplate& tmpl) const = 0;
    // The template's explosion effect (the one its weapons show when they go off) at the point.
    virtual void ShowBlast(IWorld* world, BaseCombatWeaponTemplate* tmpl, const Vector3& at) const = 0;

    // The fuse: lit, when it was lit (or an armed mine last looked) and how long it burns.
    virtual bool IsFused(const BaseCombatWeapon& weapon) const = 0;
    virtual void StartFuse(BaseCombatWeapon& weapon) const = 0;
    virtual float FuseStart(const BaseCombatWeapon& weapon) const = 0;
    virtual float FuseDelay(const BaseCombatWeapon& weapon) const = 0;
    virtual void SetFuseStart(BaseCombatWeapon& weapon, float start) const = 0;
    virtual void SetFuseDelay(BaseCombatWeapon& weapon, float delay) const = 0;
    // Tells whoever listens to the weapon's fuse (a door its trap went off on) the message.
    virtual void TellFuseListener(BaseCombatWeapon& weapon, uint32_t message) const = 0;
    virtual void RestoreTimeBase(BaseCombatWeapon& weapon, float time) const = 0;
    // A smoke grenade's smoke: going, fading out, started again.
    virtual bool HasSmoke(const BaseCombatWeapon& weapon) const = 0;
    virtual void FadeSmoke(BaseCombatWeapon& weapon, float fade) const = 0;
    virtual void StartSmoke(BaseCombatWeapon& weapon) const = 0;
    virtual void StopReloadSound(BaseCombatWeapon& weapon) const = 0;

    // The weapon in the world: whether it has a model, taken out of the world when it is in it,
    // laid unturned and still at a point, and whether a character may pick it up.
    virtual bool HasModel(const BaseCombatWeapon& weapon) const = 0;
    virtual void TakeOffWorld(BaseCombatWeapon& weapon) const = 0;
    virtual void PlaceInWorld(BaseCombatWeapon& weapon, const Vector3& at) const = 0;
    virtual void EnablePickup(BaseCombatWeapon& weapon, bool on) const = 0;
};

// The registered items; null before the object model's start-up registered them.
const ILevelItems* GetLevelItems();
void SetLevelItems(const ILevelItems* items);

} // namespace Vesk::kavrel
