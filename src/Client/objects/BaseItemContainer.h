// Item packs: an item that lists other items (a box, a bag, a cache) with its own model and body.
// A pack does not own what it lists: every listed item stays an item of the level with its own
// life, and the pack keeps an ordered list of pointers that the level script fills and reads
// through the "ItemPack" table. Packs come from a pool of the container factory, made from the
// "Container" templates.
#pragma once

#include <cstdint>
#include <vector>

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


// The node user-data code of packs ('CONT').
inline constexpr uint32_t kContainerNodeCode = 0x434F4E54;
inline constexpr uint32_t kContainerTypeMask = 0x20;
inline constexpr float kContainerViewDistance = 600.0f;

class BaseItemContainerTemplate : public BaseClassTemplate
{
public:
    BaseItemContainerTemplate();
    ~BaseItemContainerTemplate() override = default;

    void Load(const VScriptBlock* block) override;
    const char* GetClassName() const override { return "Container"; }
    const ObjectClassID& GetClassID() const override { return m_ClassID; }

    BufString<32, 0> m_Model;
    float m_Weight = 0.0f;
    int32_t m_Capacity = 100;
    uint32_t m_IconId = 0;
    BufString<32, 0> m_DisplayName;
    BufString<32, 0> m_PickupName;
    PhysicsTemplateParams m_PhysicsParams;
    uint32_t m_Nation = 0x10000;
    ObjectClassID m_ClassID = BASECONTAINER_CLASS_ID;
};

using ContainerTemplateManager = SingleClassTemplateManager<BaseItemContainerTemplate>;

class BaseItemContainer : public BaseItem
{
public:
    BaseItemContainer();
    ~BaseItemContainer() override;

    // Out of the world, the list emptied (the listed items are neither deleted nor told), back to
    // the factory's pool.
    void DeleteThis() override;
    // The item part, the template's name, the listed items' save ids, the body state block.
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void RestorePointers() override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    BaseClassTemplate* GetTemplate() const override;
    void Reset() override;
    void AttachToWorld(const Vector3& position, const Vector3& velocity, const Quaternion* rotation,
                       const Vector3* angularVelocity) override;
    uint32_t GetIconId() const override;
    const char* GetDisplayName() const override;
    // The template's weight and that of everything listed.
    float GetWeight() const override;
    PhysicsTemplateParams* GetPhysicsParams() const override;
    int32_t GetPhysicsCategory() const override { return ITEM_CATEGORY_CONTAINER; }
    // A saved item that lay in the world loads its model again through this slot: it is the
    // family's own model loading.
    void InitFromTemplate(int32_t skin, bool keepTypeMask) override
    {
        (void)keepTypeMask;
        InitModel(skin);
    }
    virtual void InitModel(int32_t skin);
    virtual void ResetForAllocation(uint16_t subClass);

    // Appends the item; refused (false) for null, and for a pack that is this one or that lists
    // this one, directly or through other packs.
    bool AddItem(BaseItem* item);
    int32_t GetNumItems() const
    {
        Prune();
        return int32_t(m_Items.size());
    }
    BaseItem* GetItem(int32_t index) const;
    // True when the pack lists the item, directly or through the packs it lists.
    bool Contains(const BaseItem* item) const;
    // Drops every entry of the item (it is going away).
    void RemoveItem(const BaseItem* item);

    // Drops the entries whose item the level no longer has (deleted or released).
    void Prune() const;

    BaseItemContainerTemplate* m_Template = nullptr;
    // Pruned on use, also from the const look-ups.
    mutable std::vector<BaseItem*> m_Items;

    // The factory whose pool the pack came from (null for one made otherwise).
    ContainerFactory* m_Factory = nullptr;

private:
    std::vector<uint32_t> m_LoadedItemIds; // the listed items' save ids, until RestorePointers
};

// Drops the item from every pack of the level's item lists (the level deletes it).
void ForgetItemInContainers(Level* level, const BaseItem* item);

// Registers the "ItemPack" script table.
void RegisterItemPackScript();

} // namespace Vesk::kavrel
