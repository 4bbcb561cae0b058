// Weapon magazines: an item that stands for a clip of ammunition. It lies in the world where the
// level designer put it, or is made straight into an item pack by the level script. Magazines
// come from a pool of the magazine factory, made from the "WeaponMagazine" templates, which name
// the clip size, the bullet type, the weight, the model and the names.
#pragma once

#include <cstdint>

#include "Client/app/BaseClassTemplate.h"
#include "Client/objects/BaseItem.h"
#include "Client/objects/ItemFactories.h"
#include "Core/BufString.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel
{

struct BulletType;

inline constexpr uint32_t kMagazineTypeMask = 0x10;
inline constexpr float kMagazineViewDistance = 200.0f;

class BaseWeaponMagazineTemplate : public BaseClassTemplate
{
public:
    BaseWeaponMagazineTemplate();
    ~BaseWeaponMagazineTemplate() override = default;

    void Load(const VScriptBlock* block) override;
    const char* GetClassName() const override { return "WeaponMagazine"; }
    const ObjectClassID& GetClassID() const override { return m_ClassID; }

    BufString<32, 0> m_Model;
    uint32_t m_IconId = 0;
    BufString<32, 0> m_DisplayName;
    BufString<32, 0> m_PickupName;
    uint32_t m_UniqueId = 0;
    int32_t m_ClipSize = 0;
    float m_Weight = 0.0f;
    int32_t m_Capacity = 3;
    const BulletType* m_BulletType = nullptr;
    PhysicsTemplateParams m_PhysicsParams;
    ObjectClassID m_ClassID = BASEMAGAZINE_CLASS_ID;
};

using WeaponMagazineTemplateManager = SingleClassTemplateManager<BaseWeaponMagazineTemplate>;

class BaseWeaponMagazine : public BaseItem
{
public:
    BaseWeaponMagazine();
    ~BaseWeaponMagazine() override;

    // Out of the world, the model cleared, back to the factory's pool.
    void DeleteThis() override;
    // The item part, the template's name, the cartridge count, the life time, the body state.
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    BaseClassTemplate* GetTemplate() const override;
    // Lowers the life time; an expired magazine leaves the world and the level.
    void Update(float frameTime) override;
    void Reset() override;
    void AttachToWorld(const Vector3& position, const Vector3& velocity, const Quaternion* rotation,
                       const Vector3* angularVelocity) override;
    uint32_t GetIconId() const override;
    const char* GetDisplayName() const override;
    float GetWeight() const override;
    int32_t GetCapacity() const override;
    PhysicsTemplateParams* GetPhysicsParams() const override;
    int32_t GetPhysicsCategory() const override { return ITEM_CATEGORY_MAGAZINE; }
    // A saved item that lay in the world loads its model again through this slot: it is the
    // family's own model loading.
    void InitFromTemplate(int32_t skin, bool keepTypeMask) override
    {
        (void)keepTypeMask;
        InitModel(skin);
    }
    virtual void InitModel(int32_t skin);
    virtual void ResetForAllocation(uint16_t subClass);

    // The cartridges the magazine holds: the clip size, or "AmmoAmount" kept within 0 .. clip.
    uint16_t GetAmmo() const { return m_Ammo; }
    void SetAmmo(int32_t amount);

    BaseWeaponMagazineTemplate* m_Template = nullptr;
    uint16_t m_Ammo = 0;
    float m_LifeTime = 0.0f;
    // The factory whose pool the magazine came from (null for one made otherwise).
    WeaponMagazineFactory* m_Factory = nullptr;
};

} // namespace Vesk::kavrel
