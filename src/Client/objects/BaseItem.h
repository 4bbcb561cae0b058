// Items: everything a character can pick up, carry, drop or throw (weapons, equipment, item packs,
// weapon magazines). An item owns its scene node and lives one of two lives: lying in the level's
// world, at rest or moved by a rigid body of the world's physics manager, or carried by a
// character, its node out of the world and the item linked into the carrier's inventory. The item
// also keeps the flags the level script sets, tells the level script of pickups, drops and bullet
// hits, plays collision sounds chosen by the touched surface, and writes and reads its part of a
// saved game, its body's state included.
#pragma once

#include <cstdint>

#include "Client/app/BaseEntity.h"
#include "Client/app/ItemInitParams.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "World/IPhysicsCallback.h"
#include "World/VmfNode.h"

namespace Vesk
{
class INode;
class INodeController;
class ISave;
class ILoad;
struct PhysicsCollisionInfo;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseCombatActor;
class BaseCombatWeaponTemplate;
struct BulletType;
struct PhysicsTemplateParams;

// The item's script-controlled flags (m_ItemFlags).
inline constexpr uint16_t ITEMFLAG_NOTIFY_PICKUP = 0x01;
inline constexpr uint16_t ITEMFLAG_NOT_SAVED = 0x02;
inline constexpr uint16_t ITEMFLAG_PICKUP_DISABLED = 0x04;
inline constexpr uint16_t ITEMFLAG_NOTIFY_HIT_BULLET = 0x08;
inline constexpr uint16_t ITEMFLAG_PICKUP_DOOR_LOCK = 0x10;
inline constexpr uint16_t ITEMFLAG_NOTIFY_DROP = 0x20;
inline constexpr uint16_t ITEMFLAG_PICKUP_CHECK = 0x40;

// The state word a save computes (m_StateFlags); the high byte keeps the saved skin.
inline constexpr uint16_t ITEMSTATE_IN_WORLD = 0x01;
inline constexpr uint16_t ITEMSTATE_HAS_PHYSICS = 0x02;
inline constexpr uint16_t ITEMSTATE_SKIN = 0x04;
inline constexpr uint16_t ITEMSTATE_NO_MODEL = 0x08;

// The collision categories items hand their bodies.
inline constexpr int32_t ITEM_CATEGORY_BASE = 0;
inline constexpr int32_t ITEM_CATEGORY_EQUIPMENT = 0x5003; // weapons and equipment in general
inline constexpr int32_t ITEM_CATEGORY_THROWABLE = 0x5005;
inline constexpr int32_t ITEM_CATEGORY_PICKUP_ANIM = 0x5007; // custom items with a pickup animation
inline constexpr int32_t ITEM_CATEGORY_CONTAINER = 0x5001;
inline constexpr int32_t ITEM_CATEGORY_MAGAZINE = 1;
inline constexpr int32_t ITEM_CATEGORY_STRUCK_ACTOR = 3; // a throwable that struck a character

// The number of surfaces collision sounds are named for, and the size of a template's sound cache.
inline constexpr uint32_t kNumItemSoundSurfaces = 22;
inline constexpr uint32_t kItemSoundCacheSize = 32;
// Collision sounds: at most one per item within this much level time, none farther than this
// from the controlled player.
inline constexpr float kCollisionSoundInterval = 0.5f;
inline constexpr float kCollisionSoundRange = 250.0f;

// The rigid-body controller's own description of its body: the box it was shaped from.
inline constexpr uint32_t kBodyInitDataSize = 6;

// A contact that may sound: where it touched and the index of the touched surface. The flag word
// comes first, so that a listener that takes only the contact's flags (a grenade) is handed the
// same record.
struct ItemContact
{
    uint32_t Flags = 0;
    Vector3 Position{0.0f, 0.0f, 0.0f};
    uint32_t SurfaceIndex = 0;
};

// The physics' collision filter of a node's owner: which nodes and segments the owner's body
// takes part in.
class INodeCollisionFilter
{
public:
    virtual bool AcceptNode(INode* node) = 0;
    // A segment from `from` to `end` against the node; the filter may shorten `end` and say
    // whether the node is to be skipped.
    virtual bool AcceptSegment(INode* node, uint32_t flags, const Vector3& from, Vector3& end,
                               bool* skip) = 0;
    virtual ~INodeCollisionFilter() = default;
};

class BaseItem : public BaseEntity, public INodeCollisionFilter, public IPhysicsCallback
{
public:
    BaseItem();
    ~BaseItem() override;

    // --- Object and entity operations ------------------------------------------------------
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void PrepareSave() override;
    void RestorePointers() override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    void Deinitialize() override;
    // A bullet hit: told to the level script when the item asks for it. The last argument is the
    // hit position.
    virtual void OnBulletHit(const BulletType* bullet, const BaseCombatWeaponTemplate* weaponTemplate,
                             BaseEntity* shooter, const Vector3& direction, float power, uint32_t hitData,
                             const Vector3& hitPosition);
    // A second hit notification (a blow or a push at a point); nothing for most items.
    virtual void OnHitNotify(const Vector3& position, float strength)
    {
        (void)position;
        (void)strength;
    }
    // What the level script's "Explode" asks of the item; nothing for most items.
    virtual void Explode() {}
    virtual void OnEntityNotify(int32_t value) { (void)value; }
    void Reset() override;

    // --- Item operations --------------------------------------------------------------------
    // Loads the template's model into the node; the families that have templates do it.
    virtual void InitFromTemplate(int32_t skin, bool keepTypeMask);
    virtual void AttachToWorld(const Vector3& position, const Vector3& velocity, const Quaternion* rotation,
                               const Vector3* angularVelocity);
    virtual void DetachFromWorld();
    virtual uint32_t GetIconId() const { return 0; }
    virtual const char* GetDisplayName() const { return ""; }
    virtual float GetWeight() const { return 0.0f; }
    virtual int32_t GetCapacity() const { return 0; }
    // The body state block: a present byte, then the body's init data, size and state.
    virtual bool SavePhysics(ISave* save);
    virtual bool LoadPhysics(ILoad* load);
    virtual PhysicsTemplateParams* GetPhysicsParams() const { return nullptr; }
    virtual bool CanDrop() const { return true; }
    // A contact of the item's body; the kinds that sound override it.
    virtual void OnCollision(const ItemContact* contact, float impactSpeed);
    virtual int32_t GetPhysicsCategory() const { return ITEM_CATEGORY_BASE; }

    // --- Physics callback and collision filter -------------------------------------------------
    // Wakes the body, or makes one when the item has physics parameters.
    bool EnablePhysics();
    // Releases the body to the world's physics manager.
    void DisablePhysics();
    bool ActivatePhysics() override { return EnablePhysics(); }
    void DeactivatePhysics() override { DisablePhysics(); }
    bool AcceptNode(INode* node) override;
    bool AcceptSegment(INode* node, uint32_t flags, const Vector3& from, Vector3& end, bool* skip) override;

    // --- Non-virtual operations ----------------------------------------------------------------
    // Through the level when the item has one (it unlinks it first), else DeleteThis.
    void Delete();
    void EnableNotifyPickup(bool on) { SetItemFlag(ITEMFLAG_NOTIFY_PICKUP, on); }
    void EnableNotifyDrop(bool on) { SetItemFlag(ITEMFLAG_NOTIFY_DROP, on); }
    void EnableNotifyHitBullet(bool on) { SetItemFlag(ITEMFLAG_NOTIFY_HIT_BULLET, on); }
    void EnablePickupCheck(bool on) { SetItemFlag(ITEMFLAG_PICKUP_CHECK, on); }
    void LockPickup(bool on) { SetItemFlag(ITEMFLAG_PICKUP_DOOR_LOCK, on); }
    void EnablePickup(bool enable) { SetItemFlag(ITEMFLAG_PICKUP_DISABLED, !enable); }
    void SetPhysicsCategory(int32_t category);
    void StopMotion();
    void SetVelocities(const Vector3& velocity, const Vector3* angularVelocity);
    bool CreatePhysicsController(const PhysicsTemplateParams* params, int32_t category,
                                 const float* bodyInitData);
    // Plays the sound "<tag>_col_<surface>" (else "<tag>_col_generic") of the contact's surface,
    // looked up once per cache entry.
    void PlayCollisionSound(const ItemContact* contact, const char* tag, int32_t* soundCache,
                            uint32_t channel, float volume);
    // The collision-sound name of a surface index; null past the table.
    static const char* GetSurfaceName(uint32_t index);
    void NotifyPickup(BaseCombatActor* actor);
    void NotifyDrop(BaseCombatActor* actor);
    bool CheckPickup(BaseCombatActor* actor);

    bool IsWorldAttached() const { return m_VmfNode.GetWorld() != nullptr; }
    bool HasModel() const { return m_VmfNode.HasModel(); }
    VmfNode& GetModelNode() { return m_VmfNode; }
    INodeController* GetPhysicsController() const { return m_PhysicsController; }
    BaseCombatActor* GetActorOwner() const { return m_ActorOwner; }
    uint16_t GetItemFlags() const { return m_ItemFlags; }
    bool HasItemFlag(uint16_t flag) const { return (m_ItemFlags & flag) != 0; }
    uint16_t GetStateFlags() const { return m_StateFlags; }
    // The node's user-data code (the families' own: 'EQPT' for equipment ...).
    uint32_t GetNodeCode() const { return m_VmfNode.m_VmfOwnerWord; }
    // The item whose node this is, or null: the physics and the level know items by their nodes.
    static BaseItem* FromNode(const INode* node);
    // The category the body was given (SetPhysicsCategory, CreatePhysicsController).
    int32_t GetBodyCategory() const { return m_BodyCategory; }

    VmfNode m_VmfNode;
    INodeController* m_PhysicsController = nullptr;
    float m_BodyInitData[kBodyInitDataSize] = {};
    BaseCombatActor* m_ActorOwner = nullptr;
    INode* m_IgnoreNode = nullptr;
    BaseItem* m_NextItem = nullptr;
    BaseItem* m_PrevItem = nullptr;
    uint16_t m_StateFlags = 0;
    uint16_t m_ItemFlags = 0;
    float m_LastCollisionSoundTime = -1.0f;

protected:
    // Turns the node's placement into its transform and tells the node it changed.
    void CommitNodeTransform();
    // The level's world, or null.
    IWorld* GetLevelWorld() const;

private:
    void SetItemFlag(uint16_t flag, bool on)
    {
        m_ItemFlags = on ? uint16_t(m_ItemFlags | flag) : uint16_t(m_ItemFlags & ~flag);
    }

    // The saved ids of the owner and the inventory links, until RestorePointers.
    uint32_t m_LoadedOwnerId = 0;
    uint32_t m_LoadedNextId = 0;
    uint32_t m_LoadedPrevId = 0;
    int32_t m_BodyCategory = ITEM_CATEGORY_BASE;
};

// Registers the items, equipment and weapons as the level reaches them (Client/app/LevelItems.h);
// the object model's start-up does it.
void RegisterLevelItems();
// The world's physics contacts at the level's items (ItemContacts.cpp), as the registered items
// hand them over.
void DeliverItemContacts(Level& level, const PhysicsCollisionInfo* records, int32_t count);

} // namespace Vesk::kavrel
