// The characters as items and weapons reach them (Client/objects/ItemCharacters.h).
#include "Client/objects/ItemCharacters.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/BaseCombatWeapon.h"

namespace Vesk::kavrel
{

namespace
{

// Serves item and weapon code that holds characters through the IItemCharacters interface, and
// passes its questions on to the character classes. Most methods are a single cast, field read or
// forwarded call; the throw hit is the one that builds its own damage call. The object keeps no
// state, so one shared const instance is enough. RegisterItemCharacters hands that instance over
// and has to run before the interface is used.
constexpr uint32_t kTorsoZone = 0x544F5253u; // 'TORS'

class ItemCharacters final : public IItemCharacters
{
public:
    const BaseEntity* EntityOf(const BaseCombatActor* actor) const override { return actor; }
    BaseActor* ActorOf(BaseCombatActor* actor) const override { return actor; }
    // The dynamic cast turns both a null object and an object that is no actor into null, so
    // callers can pass any object and test the result.
    BaseActor* ActorOf(ObjectClass* object) const override { return dynamic_cast<BaseActor*>(object); }
    BaseCombatActor* CombatActorOf(ObjectClass* object) const override
    {
        return dynamic_cast<BaseCombatActor*>(object);
    }
    BaseActor* ActorOfNode(Level* level, const INode* node) const override
    {
        // Without a level there is nothing to search, so the answer is null, the same as for no
        // actor found.
        return level != nullptr ? level->FindActorByNode(node) : nullptr;
    }

    VmfNode& ModelNodeOf(BaseActor& actor) const override { return actor.GetModelNode(); }
    const SurfaceDesc::Material* GroundOf(const BaseActor& actor) const override
    {
        return GroundSurfaceOf(actor.m_MoveController);
    }
    bool TorsoBonePosition(const BaseActor& actor, Vector3& out, Vector3* axis) const override
    {
        return actor.GetTorsoBonePosition(out, axis);
    }
    bool HeadBonePosition(const BaseActor& actor, Vector3& out) const override
    {
        return actor.GetHeadBonePosition(out);
    }
    bool NeckBonePosition(const BaseActor& actor, Vector3& out) const override
    {
        return actor.GetNeckBonePosition(out);
    }
    bool IsDisabled(const BaseActor& actor) const override { return actor.HasFlag(BaseActor::F_DISABLED); }
    bool IsDead(const BaseActor& actor) const override { return actor.HasFlag(BaseActor::F_DEAD); }
    int32_t HealthOf(const BaseActor& actor) const override { return actor.m_Health; }
    void PlayDeathSound(BaseActor& actor, const Vector3& at) const override
    {
        actor.PlayTemplateSound(BaseActorTemplate::ASND_DEATH, at);
    }
    int32_t WornFormOf(const BaseCombatActor& actor) const override { return int32_t(actor.m_WearFormId); }

    void FireShot(BaseCombatActor& owner, float spread, const BulletType* bullet,
                  const BaseCombatWeaponTemplate* weaponTemplate) const override
    {
        owner.FireBullet(spread, bullet, weaponTemplate);
    }
    // One blow of kind 4 in the torso, counted as the player's when he threw the blade.
    bool ThrowHit(BaseCombatWeapon& weapon, BaseActor& target, const Vector3& direction) const override
    {
        // The blade's own position serves as the point of the hit.
        const Vector3 at = weapon.GetModelNode().m_Position;
        // Bit 0x10 is added to the base value 6 for the player's throw: 6 | 0x10 = 0x16, against 6
        // for anyone else's.
        const int32_t flags = 6 | ((weapon.m_Flags & BaseCombatWeapon::F_BY_PLAYER) != 0 ? 0x10 : 0);
        return target.Damage(kTorsoZone, 4, 1.0f, 1000.0f, &direction, &at, flags);
    }
};

} // namespace

void RegisterItemCharacters()
{
    // The local static is built on the first call and lives until the program ends, so the
    // registered pointer stays valid; a second call registers the same object again.
    static const ItemCharacters characters;
    SetItemCharacters(&characters);
}

} // namespace Vesk::kavrel
