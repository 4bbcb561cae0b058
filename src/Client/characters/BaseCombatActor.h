// Combat characters: the class every character of a level is (class 'AC', sub-class 1, made by the
// actor factory). It adds five weapon slots, the weapon in the hands and its raise, hide, fire and
// reload state, the weapon animation events and notifies, pickups, drops and knife throws.
//
#pragma once

#include "Client/characters/BaseActor.h"
#include "Client/app/EquipmentPack.h"

namespace Vesk::kavrel
{

class BaseCombatWeapon;
class BaseCombatWeaponTemplate;
struct BulletType;
class EquipmentPack;

// Combat state bits (m_CombatFlags).
inline constexpr uint32_t COMBAT_RAISING = 0x1;
inline constexpr uint32_t COMBAT_RAISE_DROPS_BODY = 0x2;
inline constexpr uint32_t COMBAT_RAISE_PENDING = 0x4;
inline constexpr uint32_t COMBAT_FIRE_ON_RAISE = 0x8;
inline constexpr uint32_t COMBAT_KEEP_STANCE = 0x10;
inline constexpr uint32_t COMBAT_RELOADING = 0x20;
inline constexpr uint32_t COMBAT_KNIFE_THROW = 0x40;
inline constexpr uint32_t COMBAT_RAISE_RIGHT = 0x80;
inline constexpr uint32_t COMBAT_HAS_ATTRACTOR = 0x100;
inline constexpr uint32_t COMBAT_NO_SILENT_KILL = 0x200;

// Weapon slots.
inline constexpr int32_t WEAPON_SLOT_SHOULDER = 0;
inline constexpr int32_t WEAPON_SLOT_PISTOL = 1;
inline constexpr int32_t WEAPON_SLOT_KNIFE = 2;
inline constexpr int32_t WEAPON_SLOT_FIBERWIRE = 3;
inline constexpr int32_t WEAPON_SLOT_CHLOROFORM = 4;
inline constexpr int32_t WEAPON_MAX_SLOTS = 5;
inline constexpr int32_t WEAPON_SLOT_PICKUP = 6; // the item held in the hand

// Combat animation event codes.
inline constexpr uint32_t EVENT_FIRE = ActorCode('F', 'I', 'R', 'E');
inline constexpr uint32_t EVENT_RASW = ActorCode('R', 'A', 'S', 'W');
inline constexpr uint32_t EVENT_HIDW = ActorCode('H', 'I', 'D', 'W');
inline constexpr uint32_t EVENT_RELD = ActorCode('R', 'E', 'L', 'D');
inline constexpr uint32_t EVENT_SBYW = ActorCode('S', 'B', 'Y', 'W');
inline constexpr uint32_t EVENT_DWNW = ActorCode('D', 'W', 'N', 'W');
inline constexpr uint32_t EVENT_WPOS = ActorCode('W', 'P', 'O', 'S');
inline constexpr uint32_t EVENT_SWCM = ActorCode('S', 'W', 'C', 'M');
inline constexpr uint32_t EVENT_RBLT = ActorCode('R', 'B', 'L', 'T');
inline constexpr uint32_t EVENT_KTHR = ActorCode('K', 'T', 'H', 'R');
inline constexpr uint32_t EVENT_PICK = ActorCode('P', 'I', 'C', 'K');
inline constexpr uint32_t EVENT_DROP = ActorCode('D', 'R', 'O', 'P');
inline constexpr uint32_t EVENT_DRPI = ActorCode('D', 'R', 'P', 'I');
inline constexpr uint32_t EVENT_DOBJ = ActorCode('D', 'O', 'B', 'J');

// Deferred action kinds of the combat character.
inline constexpr int32_t DEFERRED_RAISE = 6;
inline constexpr int32_t DEFERRED_HIDE = 7;
inline constexpr int32_t DEFERRED_RELEASE_TRIGGER = 8;
inline constexpr int32_t DEFERRED_DROP_WEAPON = 9;
inline constexpr int32_t DEFERRED_PICKUP = 10;

class BaseCombatActor : public BaseActor
{
public:
    static constexpr int32_t kDefaultPosition = 0x7FFFFFFF;

    BaseCombatActor();
    ~BaseCombatActor() override;

    // ---- overrides of the character's operations ----
    void Update(float dt) override;
    int32_t StartRagdoll(int32_t kind, float time, bool keepAnim) override;
    bool PickUp(BaseItem* item) override;
    bool DropPickupItemAnimated(const Vector3* velocity, bool keepAnimation, bool animated) override;
    void DropHandItems() override;
    void OnAnimationEvent(uint32_t code, int32_t eventId, bool stopped) override;
    void RunDeferredAction(const DeferredAction& action) override;
    void OnSkinChanged() override { ReattachWeapons(); }
    bool RestoreDeferredAction(const DeferredAction& action) override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    bool RemoveItem(BaseItem* item) override;
    bool PickupBody(BaseActor* body) override;
    bool ChangeClothes(BaseActor* actor, BaseItem* wearItem) override;
    bool OpenDoor(BaseDoor* door) override;
    void OnAnimationNotify(int32_t notify, int32_t param, float time) override;
    // The combat record ('BCA1') after the character's; ids stay in the pointer members until
    // RestorePointers.
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void PrepareSave() override;
    void RestorePointers() override;

    // ---- weapons ----
    int32_t GetCurrentWeaponSlot() const;
    static uint32_t GetWeaponClassTag(uint32_t weaponClass);
    uint32_t GetSlotTag(uint32_t slot) const;
    bool IsWeaponActionBlocked() const;
    bool RaiseWeaponSlot(int32_t slot, int32_t position = kDefaultPosition);
    bool HideWeapon();
    bool HideWeaponNow();
    bool SetWeaponReady(bool ready);
    bool SetWeaponPosition(int32_t position, bool withEvent);
    bool SetRaiseRight(bool on, bool withEvent);
    uint8_t TryFireWeapon();
    void ReleaseTrigger();
    void StopFiring();
    bool ReloadWeapon(const int32_t* count, int32_t mode, bool notify);
    void ChamberRound();
    bool SetWeaponSlot(int32_t slot, BaseCombatWeapon* weapon);
    bool AttachToHolster(BaseCombatWeapon* weapon);
    void PlayWeaponSound(int32_t index);
    void ReattachWeapons();
    // One bullet from m_FireOrigin along m_FireDirection (CombatShots.cpp).
    void FireBullet(float spread, const BulletType* bullet, const BaseCombatWeaponTemplate* weaponTemplate);

    // ---- inventory, pickups and drops ----
    bool CanPickUp(BaseItem* item) const;
    void FinishPickup();
    bool DropItem(BaseItem* item, const Vector3* velocity);
    bool DropCurrentWeapon(const Vector3* velocity);
    void ThrowCurrentWeapon(const Vector3* velocity);
    bool DropItemAt(BaseItem* item, const Vector3* velocity, const Vector3* position, bool trace);
    void DropPickupItem(const Vector3* velocity, const Vector3* position);
    BaseCombatWeapon* FindNextWeapon(BaseCombatWeapon* current) const;
    BaseCombatWeapon* FindInventoryWeapon(uint32_t weaponClass, uint32_t weaponId, BaseItem* start,
                                          bool needAmmo, bool skipNoSelect) const;
    bool StartKnifeThrow(BaseCombatWeapon* knife, BaseActor* target);
    void ReleaseThrownKnife();
    // Equips the level's first pack of the list (a list of one pack in practice).
    bool EquipPack(const EquipmentPack* pack);
    bool EquipPack(const EquipmentPack::Pack* pack);

    uint32_t m_CombatFlags = 0;
    BaseCombatWeapon* m_CurrentWeapon = nullptr;
    const uint8_t* m_CurrentWeaponEvents = nullptr; // ten event indices of the weapon's kind
    BaseCombatWeapon* m_WeaponSlots[WEAPON_MAX_SLOTS] = {};
    uint8_t m_WeaponPosition = 0;
    bool m_WeaponReady = false;
    bool m_FirePrimary = false;
    bool m_StopFirePending = false;
    bool m_AutomaticFire = false;
    Vector3 m_FireDirection{0.0f, 0.0f, 0.0f};
    Vector3 m_FireOrigin{0.0f, 0.0f, 0.0f};
    INode* m_ShowWeaponNode = nullptr;
    INode* m_HideWeaponNode = nullptr;
    BaseItem* m_PickupObject = nullptr;
    BaseActor* m_ThrowTarget = nullptr;

    // ---- helpers of the weapon and inventory code ----
    // The event record of a weapon class (null for classes without one).
    const uint8_t* EventsOfClass(int32_t weaponClass) const;
    // Whether a weapon of that class is hidden while it sits in its holster.
    bool HidesInHolster(int32_t weaponClass) const;
    // Sends the event with the code (locking); false for a missing event or a refusal.
    bool FireWeaponEvent(uint8_t eventId, uint32_t code);
    bool IsEventRunning() const { return m_AnimContext.HasEventLock(); }
    bool IsPlayerCharacter() const { return IsLevelPlayer(); }
    void SendMessage(uint32_t message, uintptr_t param);
    // Plays the actor's animation ahead so that a started event completes at once.
    void FastForward(float seconds);
    // Hangs the item's node at the tag mesh of the actor's model (with that mesh shown).
    bool AttachAtTag(BaseItem* item, uint32_t tag);
    // The world matrix of a tag mesh of the actor's model (the node's without a posed mesh).
    void GetTagMatrix(uint32_t tag, Matrix4& out);
    // Stand type change because of a weapon action, told to the listener when it took effect.
    void ChangeStance(int32_t type);
};

// Registers the characters as items and weapons reach them (Client/objects/ItemCharacters.h).
void RegisterItemCharacters();

} // namespace Vesk::kavrel
