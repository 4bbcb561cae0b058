// The factories of the item families that are not weapons: equipment of seven kinds by sub-class,
// item packs and weapon magazines from pools that grow a block at a time.
#pragma once

#include "Client/app/ObjectClass.h"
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

// A family of one sub-class (0) whose objects come from a pool that grows a block at a time; the
// first factory of a kind built is the program's. `Item` gives each object it hands out its factory
// (`m_Factory`), to which the object returns itself.
template <class Item, uint16_t SuperClass, int32_t BlockSize>
class PooledItemFactory : public ObjectClassFactory
{
public:
    static constexpr int32_t kBlockSize = BlockSize;

    PooledItemFactory()
    {
        m_Pool.Grow();
        if (s_Program == nullptr)
            s_Program = this;
        Register();
    }
    ~PooledItemFactory() override
    {
        if (s_Program == this)
            s_Program = nullptr;
    }
    PooledItemFactory(const PooledItemFactory&) = delete;
    PooledItemFactory& operator=(const PooledItemFactory&) = delete;

    // An object from the pool (a block more when none is free); null for a sub-class other than 0.
    ObjectClass* Allocate(uint16_t subClass) override
    {
        if (subClass != 0)
            return nullptr;
        Item* item = m_Pool.Take();
        item->ResetForAllocation(subClass);
        item->m_Factory = this;
        return item;
    }
    uint16_t GetSuperClassID() const override { return SuperClass; }
    void Release(Item* item)
    {
        if (item != nullptr)
            m_Pool.Release(item);
    }

    size_t GetNumUnused() const { return m_Pool.GetNumUnused(); }
    size_t GetNumBlocks() const { return m_Pool.GetNumBlocks(); }

    // The program's factory (null before the global objects are built).
    static PooledItemFactory* Program() { return s_Program; }

private:
    static inline PooledItemFactory* s_Program = nullptr;
    ItemDynamicArray<Item> m_Pool{kBlockSize};
};

using ContainerFactory = PooledItemFactory<BaseItemContainer, BASECONTAINER_SUPER_CLASSID, 64>;
using WeaponMagazineFactory = PooledItemFactory<BaseWeaponMagazine, BASEMAGAZINE_SUPER_CLASSID, 384>;

inline ContainerFactory* GetContainerFactory()
{
    return ContainerFactory::Program();
}
inline WeaponMagazineFactory* GetWeaponMagazineFactory()
{
    return WeaponMagazineFactory::Program();
}

} // namespace Vesk::kavrel
