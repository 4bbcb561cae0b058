// Weapon templates: what every weapon of one kind shares (its class, the fire parameters, the
// frames of its model's animations, the model, sounds, physics, muzzle effects, HUD data and the
// values computer-controlled characters fire it with). Kept by the "Weapon" manager; weapons,
// characters, player control, the HUD and the level read the fields directly.
#pragma once

#include <cstdint>

#include "Client/app/WeaponClasses.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/objects/BulletTypes.h"
#include "Client/app/ObjectClass.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

namespace Vesk
{
class EffectInterface;
class Texture;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseCombatWeaponTemplate : public BaseClassTemplate
{
public:
    using WeaponClass = WeaponClasses::WeaponClass;
    using enum WeaponClasses::WeaponClass;

    // Weapon sound indices.
    enum : uint32_t
    {
        SND_FIRE = 0,
        SND_RELOAD,
        SND_RAISE,
        SND_HIDE,
        SND_NOAMMO,
        SND_RAMA,
        SND_LOADBULLET,
        SND_NUM_EFFECTS
    };

    // Bits of m_Flags.
    enum : uint32_t
    {
        WF_CAN_THROW = 0x02,
        WF_THROWER = 0x04,
        WF_NO_SELECT = 0x08,
        WF_HAS_COUNT = 0x10,
        WF_HAS_BULLET_ANIM = 0x20,
        WF_NO_DROP = 0x40,
    };

    static constexpr uint32_t kNumCollisionSounds = 32;
    static constexpr uint32_t kCustomAnimSize = 8;
    static constexpr uint8_t kWaveMeshUnknown = 128;

    BaseCombatWeaponTemplate();
    ~BaseCombatWeaponTemplate() override;

    // Reads "Properties", "Visual", "Sounds", "Physics", "Effects", "Hud" and "AI"; never fails.
    void Load(const VScriptBlock* block) override;
    const char* GetClassName() const override { return "Weapon"; }
    const ObjectClassID& GetClassID() const override { return m_ClassCode; }

    // The class of a name (case-insensitive), 0 for none.
    static int32_t FindWeaponClass(const char* name);
    // The nation value of a name (case-insensitive), 0 for none.
    static uint32_t FindNation(const char* name);

    // Looks the muzzle effects up in the effects manager once; an unknown id leaves its pointer
    // null.
    void ResolveEffects();
    // Takes the scope texture ("ui:<id>_scope.dds<mips=none>") or one more reference to it;
    // whether it exists.
    bool LoadScopeTexture();
    // Drops one reference to the scope texture: the references left plus one, 0 when none held.
    int32_t ReleaseScopeTexture();

    bool IsFirearm() const;

    int32_t m_Class = CLASS_NONE;
    char m_CustomReload[kCustomAnimSize] = {};
    char m_CustomPickup[kCustomAnimSize] = {};
    uint32_t m_WeaponId = 0xFFFFFFFFu;
    int32_t m_Sounds[SND_NUM_EFFECTS];

    uint8_t m_AnimFireLen = 15;
    uint8_t m_AnimFireEmpty = 8;
    uint8_t m_AnimFireFps = 180;
    uint8_t m_DropAnimFrame = 255;
    uint8_t m_AnimReloadStart = 0;
    uint8_t m_AnimReloadEnd = 0;
    uint8_t m_AnimReloadFps = 0;
    uint8_t m_AnimOneBulletStart = 0;
    uint8_t m_AnimOneBulletEnd = 0;
    uint8_t m_AnimOneBulletFps = 0;
    uint8_t m_WaveMesh = kWaveMeshUnknown;

    float m_ShootOfs[2] = {0.0f, 0.0f};
    BufString<32, 0> m_CollideTag;
    int32_t m_CollisionSounds[kNumCollisionSounds] = {};

    uint32_t m_Muzzle = 0xFFFFFFFFu;
    uint32_t m_MuzzlePlayer = 0xFFFFFFFFu;
    EffectInterface* m_MuzzleEffect = nullptr;
    EffectInterface* m_MuzzlePlayerEffect = nullptr;
    bool m_EffectsResolved = false;

    BufString<32, 0> m_Model;
    BufString<32, 0> m_ModelDetailed;
    uint32_t m_HudIconId = 0;
    BufString<32, 0> m_HudName;
    uint32_t m_SniperScoopId = 0xFFFFFFFFu;
    Texture* m_ScopeTexture = nullptr;
    uint32_t m_MagazineID = 0;
    BufString<32, 0> m_MagazineName;
    int16_t m_MaxCarryBullets = -1;
    PhysicsTemplateParams m_PhysicsParams;

    bool m_Automatic = false;
    bool m_CanReload = true;
    bool m_CanShoot = true;
    bool m_OneBulletReload = false;
    bool m_BulletDropSound = true;
    bool m_ExplodeGlass = false;
    // "DropableMag" for most classes, "AngularVel" for grenades and smoke grenades.
    union
    {
        bool m_DropableMag;
        bool m_AngularVel;
    };

    float m_HealthDamage = 1.0f;
    float m_ViewDistance = 0.0f;
    float m_Weight = 0.0f;
    float m_FireBackRandom = 0.2f;
    float m_FireBack = 0.2f;
    float m_StartAccuracy = 0.0f;
    float m_MaxInaccuracy = 0.0f;
    float m_AccuracyDivisor = 0.0f;
    float m_PenetrationPower = 1.0f;
    float m_MaxFireDistance = 1000.0f;
    float m_EffectiveFireDist = 1000.0f;
    float m_PlayerDistCheck = 0.0f;

    // Pairs of keys sharing one value; the later key read wins.
    union
    {
        float m_FireBackDec;
        float m_FuseTime;
    };
    union
    {
        float m_FireRate;
        float m_ExplosionRadius;
    };
    union
    {
        float m_FireIdle;
        float m_ExplosionDamage;
    };
    union
    {
        float m_ExpObjRadius;
        float m_SniperFov;
    };

    int32_t m_LoudnessRadius = 450;
    int32_t m_ClipSize = 0;
    int32_t m_PenetrationCount = 1;
    int32_t m_DamageForce = 1;
    int32_t m_TracerFreq = 1;
    bool m_Tracer = false;
    Vector3 m_TracerOffset{0.0f, 0.0f, 0.0f};

    const BulletType* m_BulletType = nullptr;
    uint32_t m_Nation = 0;
    uint32_t m_Flags = 0;

    float m_TirednessFactor = 0.0f;
    float m_TirednessValue = 0.0f;
    float m_FirePauseInterval = 0.0f;
    float m_FirePauseTime = 0.0f;
    float m_MaxShootDistance = 4000.0f;
    float m_AimCoeff = 1.0f;
    float m_AimYOffset = 0.0f;

    ObjectClassID m_ClassCode = BASEWEAPON_CLASS_ID;

private:
    void LoadProperties(const VScriptBlock* block);
    void LoadSounds(const VScriptBlock* block);
    void LoadEffects(const VScriptBlock* block);
};

using WeaponTemplateManager = SingleClassTemplateManager<BaseCombatWeaponTemplate>;

// The "Weapon" manager (a global object), or null before the global objects are built.
WeaponTemplateManager* GetWeaponTemplateManager();

} // namespace Vesk::kavrel
