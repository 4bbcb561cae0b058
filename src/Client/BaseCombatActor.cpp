// Combat characters: the class of every character. Not yet: the weapon and inventory operations
// refuse and change nothing until the weapons are built.
#include "Client/BaseCombatActor.h"

namespace Vesk::kavrel
{

// ActorControl::SetActor asks for this class id and refuses a character without it, so a player
// can control only characters that carry it.
BaseCombatActor::BaseCombatActor()
{
    m_ClassID = BASEACTOR_CLASS_ID;
}

BaseCombatActor::~BaseCombatActor() = default;

void BaseCombatActor::Update(float dt)
{
    BaseActor::Update(dt);
}

// False tells the caller that the item was not taken; neither the item nor the character has
// changed.
bool BaseCombatActor::PickUp(BaseItem* item)
{
    (void)item;
    return false;
}

bool BaseCombatActor::DropPickupItemAnimated(const Vector3* velocity, bool keepAnimation, bool animated)
{
    (void)velocity;
    (void)keepAnimation;
    (void)animated;
    return false;
}

void BaseCombatActor::DropHandItems() {}

// The event goes on to the base class unchanged, so its handling there still runs for combat
// characters.
void BaseCombatActor::OnAnimationEvent(uint32_t code, int32_t eventId, bool stopped)
{
    BaseActor::OnAnimationEvent(code, eventId, stopped);
}

void BaseCombatActor::RunDeferredAction(const DeferredAction& action)
{
    (void)action;
}

bool BaseCombatActor::RestoreDeferredAction(const DeferredAction& action)
{
    (void)action;
    return false;
}

// -1 means no slot. Callers must test for it before they use the result as an index.
int32_t BaseCombatActor::GetCurrentWeaponSlot() const
{
    return -1;
}

uint32_t BaseCombatActor::GetWeaponClassTag(uint32_t weaponClass)
{
    (void)weaponClass;
    return 255;
}

uint32_t BaseCombatActor::GetSlotTag(uint32_t slot) const
{
    (void)slot;
    return 255;
}

// One of the three groups is enough to block: the movement and disabled flags, the second flag
// word, or a weapon still being raised in m_CombatFlags. The test changes nothing, so it can be
// asked at any time.
bool BaseCombatActor::IsWeaponActionBlocked() const
{
    return HasFlag(F_JUMP | F_DISABLED | F_DOWN) || HasFlag2(F2_FROZEN | F2_BLENDTRANSFORM) ||
           (m_CombatFlags & COMBAT_RAISING) != 0;
}

bool BaseCombatActor::RaiseWeaponSlot(int32_t slot, int32_t position)
{
    (void)slot;
    (void)position;
    return false;
}

bool BaseCombatActor::HideWeapon()
{
    return false;
}

bool BaseCombatActor::HideWeaponNow()
{
    return false;
}

// The result is the state the character is in, not whether the request was met: asked for true
// while m_WeaponReady is false, it returns false and leaves the field alone.
bool BaseCombatActor::SetWeaponReady(bool ready)
{
    (void)ready;
    return m_WeaponReady;
}

bool BaseCombatActor::SetWeaponPosition(int32_t position, bool withEvent)
{
    (void)position;
    (void)withEvent;
    return false;
}

// Only the COMBAT_RAISE_RIGHT bit changes; the other combat flags, such as COMBAT_RAISING, keep
// their values. The result is true even when the bit already had the wanted value.
bool BaseCombatActor::SetRaiseRight(bool on, bool withEvent)
{
    (void)withEvent;
    m_CombatFlags = on ? (m_CombatFlags | COMBAT_RAISE_RIGHT) : (m_CombatFlags & ~COMBAT_RAISE_RIGHT);
    return true;
}

uint8_t BaseCombatActor::TryFireWeapon()
{
    return 0;
}

// Clears the request to fire and nothing else, so calling it with no shot under way does no harm.
// StopFiring has the same effect.
void BaseCombatActor::ReleaseTrigger()
{
    m_FirePrimary = false;
}

void BaseCombatActor::StopFiring()
{
    m_FirePrimary = false;
}

bool BaseCombatActor::ReloadWeapon(const int32_t* count, int32_t mode, bool notify)
{
    (void)count;
    (void)mode;
    (void)notify;
    return false;
}

void BaseCombatActor::ChamberRound() {}

bool BaseCombatActor::SetWeaponSlot(int32_t slot, BaseCombatWeapon* weapon)
{
    (void)slot;
    (void)weapon;
    return false;
}

bool BaseCombatActor::AttachToHolster(BaseCombatWeapon* weapon)
{
    (void)weapon;
    return false;
}

void BaseCombatActor::PlayWeaponSound(int32_t index)
{
    (void)index;
}

void BaseCombatActor::ReattachWeapons() {}

bool BaseCombatActor::CanPickUp(BaseItem* item) const
{
    (void)item;
    return false;
}

void BaseCombatActor::FinishPickup() {}

// The item is neither detached nor moved, and false says so. A caller must not treat it as lying
// in the world afterwards.
bool BaseCombatActor::DropItem(BaseItem* item, const Vector3* velocity)
{
    (void)item;
    (void)velocity;
    return false;
}

bool BaseCombatActor::DropCurrentWeapon(const Vector3* velocity)
{
    (void)velocity;
    return false;
}

void BaseCombatActor::ThrowCurrentWeapon(const Vector3* velocity)
{
    (void)velocity;
}

bool BaseCombatActor::DropItemAt(BaseItem* item, const Vector3* velocity, const Vector3* position, bool trace)
{
    (void)item;
    (void)velocity;
    (void)position;
    (void)trace;
    return false;
}

void BaseCombatActor::DropPickupItem(const Vector3* velocity, const Vector3* position)
{
    (void)velocity;
    (void)position;
}

BaseCombatWeapon* BaseCombatActor::FindNextWeapon(BaseCombatWeapon* current) const
{
    (void)current;
    return nullptr;
}

// Null is the answer for any filter, so callers need a path for having no weapon. The start item
// is not read and may be null.
BaseCombatWeapon* BaseCombatActor::FindInventoryWeapon(uint32_t weaponClass, uint32_t weaponId,
                                                       BaseItem* start, bool needAmmo,
                                                       bool skipNoSelect) const
{
    (void)weaponClass;
    (void)weaponId;
    (void)start;
    (void)needAmmo;
    (void)skipNoSelect;
    return nullptr;
}

bool BaseCombatActor::StartKnifeThrow(BaseCombatWeapon* knife, BaseActor* target)
{
    (void)knife;
    (void)target;
    return false;
}

void BaseCombatActor::ReleaseThrownKnife() {}

// Unlike the refusing operations around it, this reports success though nothing is equipped, and a
// null pack gets the same answer. True is therefore no proof that the character holds the pack's
// items.
bool BaseCombatActor::EquipPack(const EquipmentPack* pack)
{
    (void)pack;
    return true;
}

} // namespace Vesk::kavrel
