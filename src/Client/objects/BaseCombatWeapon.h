// Weapons: the item that stands for one firearm, blade, explosive or device of the level. A
// weapon keeps its template (what all weapons of its kind share), its cartridges and the state of
// its trigger, reload, throw and fuse. It lies in the world, is carried by a character, flies
// after a throw, sticks in a wall or a body, or burns its fuse. Weapons come from the weapon
// factory's pool and go back to it when the level deletes them.
//
// The weapon does not trace shots itself: each shot goes to its owner's fire operation with the
// current spread, the bullet type and the template.
#pragma once

#include <cstdint>

#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseItem.h"
#include "Core/ItemArray.h"
#include "Math/Vector3.h"
#include "World/ITraceCollision.h"

namespace Vesk
{
class IEffect;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;
class BaseCombatActor;
struct BulletType;

// A trace's result with room for its normal.
struct TraceHit
{
    TraceResult result;
    Vector3 normal{0.0f, 1.0f, 0.0f};
};

class BaseCombatWeapon : public BaseItem
{
public:
    using WeaponClass = BaseCombatWeaponTemplate::WeaponClass;
    static constexpr int32_t CLASS_KNIFE = BaseCombatWeaponTemplate::CLASS_KNIFE;
    static constexpr int32_t CLASS_GRENADE = BaseCombatWeaponTemplate::CLASS_GRENADE;
    static constexpr int32_t CLASS_EXPLOSIVE = BaseCombatWeaponTemplate::CLASS_EXPLOSIVE;
    static constexpr int32_t CLASS_MINE = BaseCombatWeaponTemplate::CLASS_MINE;
    static constexpr int32_t CLASS_SMOKEGRENADE = BaseCombatWeaponTemplate::CLASS_SMOKEGRENADE;
    static constexpr int32_t CLASS_ATTRACTOR = BaseCombatWeaponTemplate::CLASS_ATTRACTOR;

    // m_Flags.
    enum : uint32_t
    {
        F_AUTOMATIC = 0x1,
        F_CANRELOAD = 0x2,
        F_CANSHOOT = 0x4,
        F_TRIGGER_HELD = 0x8,
        F_SHOW_BULLET_ON_RELOAD = 0x10,
        F_EXPLOSIVE_FUSED = 0x80,
        F_BY_PLAYER = 0x100,
        F_ACCURACY_SCALE = 0x400,
        F_RELOAD_ANIM = 0x800,
        F_STUCK = 0x1000,
        F_FUSE_LIT = 0x4000,
        F_WAVE_HIDDEN = 0x8000,
        F_SNIPERSCOOP = 0x10000,
        F_ONE_BULLET_RELOAD = 0x20000,
        F_BULLET_WAITS = 0x40000,
        F_THROWN = 0x80000,
    };

    // Trigger phases of UpdateFire.
    enum : int32_t
    {
        FIRE_PRESS = 0,
        FIRE_RELEASE = 1,
        FIRE_HOLD = 2,
    };

    // The shell-drop sound of the ground under the owner (after the template's seven).
    static constexpr uint32_t SND_SHELL_DROP = 8;
    static constexpr uint32_t kClassIdValue = 0x5750;     // 'WP', sub-class 0
    static constexpr float kFlightSpeed = 250.0f;         // units a second
    static constexpr float kTraceStep = 2.0f;             // flight between two collision traces
    static constexpr float kCameraSoundRange2 = 62500.0f; // 250 units

    // The owner's shot: each shot of a weapon held by a combat character goes here. Characters
    // install their fire operation; by default it is the owner's FireBullet.
    using FireShotFn = void (*)(BaseCombatActor* owner, float spread, const BulletType* bullet,
                                const BaseCombatWeaponTemplate* weaponTemplate);
    static FireShotFn s_FireWeaponShot;
    // A thrown blade reaching its character: true when the blow took effect.
    static bool (*s_ThrowHit)(BaseCombatWeapon* weapon, BaseActor* target, const Vector3& direction);
    // Whether the character counts as a combat character (class 'AC' sub-class 1); tests that
    // make owners of their own need no real character.
    static bool IsCombatOwner(const BaseCombatActor* owner);

    BaseCombatWeapon();
    ~BaseCombatWeapon() override;

    // ---- object and item operations ----
    void DeleteThis() override;
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void RestorePointers() override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    BaseClassTemplate* GetTemplate() const override { return m_Template; }
    void Update(float dt) override;
    void Reset() override;
    void InitFromTemplate(int32_t skin, bool keepTypeMask) override;
    // Puts the weapon's node on the HUD's flash list, or takes it off.
    void StartFlash();
    void StopFlash();
    void AttachToWorld(const Vector3& position, const Vector3& velocity, const Quaternion* rotation,
                       const Vector3* angularVelocity) override;
    void DetachFromWorld() override;
    uint32_t GetIconId() const override;
    const char* GetDisplayName() const override;
    float GetWeight() const override;
    PhysicsTemplateParams* GetPhysicsParams() const override;
    bool CanDrop() const override;
    void OnCollision(const ItemContact* contact, float impactSpeed) override;
    int32_t GetPhysicsCategory() const override { return 0x5003; }
    // Refused while the weapon sticks in something.
    bool ActivatePhysics() override;
    void OnMessage(uint32_t message, void* param0, uint32_t param1) override;
    // Reset, then the class identifier of the sub-class.
    virtual void ResetForAllocation(uint16_t subClass);

    // ---- accessors ----
    BaseCombatWeaponTemplate* GetWeaponTemplate() const { return m_Template; }
    int32_t GetWeaponClassID() const { return m_WeaponClass; }
    bool IsExplosiveFused() const { return (m_Flags & F_EXPLOSIVE_FUSED) != 0; }
    bool IsFirearm() const;
    bool CanThrow() const;
    int32_t GetCount() const { return m_Cartridges; }
    // No bound check: callers cut the count to the clip themselves.
    void SetCount(int32_t count) { m_Cartridges = count; }

    // ---- firing, reload, sounds and the model's animation ----
    bool UpdateFire(int32_t phase, float value);
    bool IsInFireIdle(float time) const;
    int32_t PlaySound(uint32_t index, bool onNode, bool remember);
    int32_t GetSoundId(uint32_t index) const;
    void StopReloadSound(bool onlyIfRecent);
    void StartMuzzleEffect(bool keep);
    void StopMuzzleEffect(bool keep);
    void ReleaseMuzzleEffect(bool keep, float fade);
    bool HasMuzzleEffect(bool keep) const { return !keep && m_MuzzleEffect != nullptr; }
    void Reload(const int32_t* count, bool playSound, bool animate);
    void StartOneBulletReload();
    void StartReloadAnimation(int32_t offset);
    void FinishReload();
    void SetShowBulletOnReload(bool on);
    void AnimateWeapon(float dt);
    void RestartFireAnimation(bool force);
    bool IsShowingEmptyFrame() const;
    // n³ / divisor + start, in 64 bits for n³ (in 32 it overflows from n = 1291).
    static float AutomaticSpread(uint32_t burst, float startAccuracy, float divisor);

    // ---- throws, fuses and timers ----
    bool ThrowAt(BaseActor* target, uint32_t unused);
    void SetFuseLit(bool on, bool byPlayer, uint32_t unused);
    float GetFuseFraction() const;
    void StartExplosiveFuse();
    bool IsFuseBurnt(float time) const;
    void RestoreTimeBase(float time);
    BaseActor* GetThrowTarget() const { return (m_Flags & F_THROWN) != 0 ? m_ThrowTarget : nullptr; }
    // The point a thrown blade flies at: 4.7 along the torso bone's axis from that bone, else the
    // head bone, else the character's node position 16 above its feet.
    static Vector3 AimPointOf(BaseActor* actor);

    // ---- members, in order ----
private:
    void PlayFireSound();
    void ShowBulletMesh(bool on);
    void BeginReloadAnimation(float frame);
    // One step of a thrown blade's flight.
    void UpdateFlight(float dt);
    void UpdateAttractor(float dt);
    // The attractor's wave at its phase: its size, level placement and fade.
    void PlaceAttractorWave();
    // Where the flight ends on world geometry: lamps, glass, sticking or bouncing.
    float HalfLength();
    void MoveNode(const Vector3& position, const Quaternion& rotation);
    void ImpactWorld(const TraceHit& hit, const Vector3& direction, Vector3& point, bool& arrived,
                     int64_t& stuckCandidate);
    // A character the blade killed: the player's kill by a thrown weapon, and the death cry of one
    // that was not down before.
    void CountThrownKill(BaseActor& target, bool wasDown, const Vector3& at);

public:
    int32_t m_WeaponClass = 0;
    BaseCombatWeaponTemplate* m_Template = nullptr;
    uint32_t m_Flags = F_CANRELOAD;
    int32_t m_Cartridges = 0;
    int32_t m_SavedOnly = 0;
    // Firearms count the shots since the trigger was pressed; a thrown weapon keeps the
    // character it flies at. Each in a field of its own, saved apart.
    uint32_t m_BurstCounter = 0;
    BaseActor* m_ThrowTarget = nullptr;
    uint16_t m_PrevCartridges = 0;
    uint16_t m_AnimCounter = 0;
    int32_t m_FireSoundHandle = -1;
    float m_TimeA = 0.0f; // automatic-fire accumulator, attractor fuse left, explosive fuse delay
    float m_TimeB = 0.0f; // last trigger release, or the time the fuse was lit
    IEffect* m_MuzzleEffect = nullptr;
    const BulletType* m_BulletType = nullptr;
    float m_Spread = 0.0f; // or the distance flown since the last collision trace
    float m_AccuracyScale = 1.0f;
    int32_t m_LastSoundHandle = -1;
    float m_LastSoundTime = 0.0f;
    uint32_t m_Cleared = 0;
    float m_AnimFrame = 0.0f; // or the attractor wave's phase
    uint32_t m_StuckInObject = 0;
    Vector3 m_LastTracePoint{0.0f, 0.0f, 0.0f};

    // Saved ids between LoadState and RestorePointers.
    uint32_t m_SavedThrowTarget = 0;
    int32_t m_SavedStuckIndex = -1;
    // The listener told before a lit explosive goes off (message 0xAE000001), and the factory
    // whose pool the weapon goes back to.
    IMessageListener* m_FuseListener = nullptr;
    class WeaponFactory* m_Factory = nullptr;
};

// Weapons of sub-class 0 from a pool grown by blocks of 384.
class WeaponFactory : public ObjectClassFactory
{
public:
    static constexpr int32_t kBlockSize = 384;
    WeaponFactory() { Register(); }
    ~WeaponFactory() override;
    ObjectClass* Allocate(uint16_t subClass) override;
    uint16_t GetSuperClassID() const override { return BASEWEAPON_SUPER_CLASSID; }
    void Release(BaseCombatWeapon* weapon) { m_Pool.Release(weapon); }
    int32_t GetNumUnused() const { return int32_t(m_Pool.GetNumUnused()); }
    int32_t GetNumBlocks() const { return int32_t(m_Pool.GetNumBlocks()); }

private:
    ItemDynamicArray<BaseCombatWeapon> m_Pool{kBlockSize};
};

} // namespace Vesk::kavrel
