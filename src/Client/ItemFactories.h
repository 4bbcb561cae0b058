// The factories of the item families that are not weapons: equipment of seven kinds by sub-class,
// item packs and weapon magazines from pools that grow a block at a time.
#pragma once

#include "Client/ObjectClass.h"
#include "Core/ItemArray.h"

namespace Vesk::kavrel
{

class BaseItemContainer;
class BaseWeaponMagazine;

class EquipmentFactory : public ObjectClassFactory
{
public:
    EquipmentFactory() { Register(); }
    // A new object of the kind; null (with a warning) for a sub-class that names no kind.
    ObjectClass* Allocate(uint16_t subClass) override;
    uint16_t GetSuperClassID() const override { return BASEEQUIPMENT_SUPER_CLASSID; }
};

class ContainerFactory : public ObjectClassFactory
{
public:
    static constexpr int32_t kBlockSize = 64;

    ContainerFactory();
    ~ContainerFactory() override;
    // A pack from the pool (a block more when none is free); null for a sub-class other than 0.
    ObjectClass* Allocate(uint16_t subClass) override;
    uint16_t GetSuperClassID() const override { return BASECONTAINER_SUPER_CLASSID; }
    void Release(BaseItemContainer* pack);

    size_t GetNumUnused() const { return m_Pool.GetNumUnused(); }
    size_t GetNumBlocks() const { return m_Pool.GetNumBlocks(); }

private:
    ItemDynamicArray<BaseItemContainer> m_Pool{kBlockSize};
};

class WeaponMagazineFactory : public ObjectClassFactory
{
public:
    static constexpr int32_t kBlockSize = 384;

    WeaponMagazineFactory();
    ~WeaponMagazineFactory() override;
    ObjectClass* Allocate(uint16_t subClass) override;
    uint16_t GetSuperClassID() const override { return BASEMAGAZINE_SUPER_CLASSID; }
    void Release(BaseWeaponMagazine* magazine);

    size_t GetNumUnused() const { return m_Pool.GetNumUnused(); }
    size_t GetNumBlocks() const { return m_Pool.GetNumBlocks(); }

private:
    ItemDynamicArray<BaseWeaponMagazine> m_Pool{kBlockSize};
};

// The global factories (null before the global objects are built).
ContainerFactory* GetContainerFactory();
WeaponMagazineFactory* GetWeaponMagazineFactory();

} // namespace Vesk::kavrel
