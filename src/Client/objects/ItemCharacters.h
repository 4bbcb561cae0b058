// The characters as items and weapons reach them: the item's owner as an entity of the level (its
// node, its id, its class), the character an object restored from a save is, and what a weapon
// asks of the character that fires it or that its thrown blade flies at. The characters' code
// implements this (Client/characters/ItemCharacters.cpp) and the object model's start-up
// registers it; before that an item knows no character (an owner saved is restored as none, a
// shot or a thrown blade reaches nobody).
#pragma once

#include <cstdint>

#include "Client/app/SurfaceMaterial.h"
#include "Math/Vector3.h"

namespace Vesk
{
class INode;
class VmfNode;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;
class BaseCombatActor;
class BaseCombatWeapon;
class BaseCombatWeaponTemplate;
class BaseEntity;
class Level;
class ObjectClass;
struct BulletType;

class IItemCharacters
{
public:
    virtual ~IItemCharacters() = default;

    // The character as an entity and as a character of any kind; null for null.
    virtual const BaseEntity* EntityOf(const BaseCombatActor* actor) const = 0;
    virtual BaseActor* ActorOf(BaseCombatActor* actor) const = 0;
    // The character an object is: null when it is none (or no combat character).
    virtual BaseActor* ActorOf(ObjectClass* object) const = 0;
    virtual BaseCombatActor* CombatActorOf(ObjectClass* object) const = 0;
    // The level's character whose scene node the node is: null for none (or no level).
    virtual BaseActor* ActorOfNode(Level* level, const INode* node) const = 0;

    virtual VmfNode& ModelNodeOf(BaseActor& actor) const = 0;
    // The surface under the collider the character walks with; null when it stands on none.
    virtual const SurfaceDesc::Material* GroundOf(const BaseActor& actor) const = 0;
    // The bones a blade aims at and ends in: false when the skeleton has no such bone.
    virtual bool TorsoBonePosition(const BaseActor& actor, Vector3& out, Vector3* axis) const = 0;
    virtual bool HeadBonePosition(const BaseActor& actor, Vector3& out) const = 0;
    virtual bool NeckBonePosition(const BaseActor& actor, Vector3& out) const = 0;
    // Down (knocked out or dead) and dead, and the health left.
    virtual bool IsDisabled(const BaseActor& actor) const = 0;
    virtual bool IsDead(const BaseActor& actor) const = 0;
    virtual int32_t HealthOf(const BaseActor& actor) const = 0;
    virtual void PlayDeathSound(BaseActor& actor, const Vector3& at) const = 0;
    // The form the character wears now.
    virtual int32_t WornFormOf(const BaseCombatActor& actor) const = 0;

    // One shot of the weapon the character holds, with the weapon's spread, bullet and template.
    virtual void FireShot(BaseCombatActor& owner, float spread, const BulletType* bullet,
                          const BaseCombatWeaponTemplate* weaponTemplate) const = 0;
    // A thrown blade reaching its character along direction: true when the blow took effect.
    virtual bool ThrowHit(BaseCombatWeapon& weapon, BaseActor& target, const Vector3& direction) const = 0;
};

// The registered characters; null before the object model's start-up registered them.
const IItemCharacters* GetItemCharacters();
void SetItemCharacters(const IItemCharacters* characters);

} // namespace Vesk::kavrel
