// The world's physics contacts of items: a contact whose node belongs to an item of the level
// reaches the item's collision hook (collision sounds) and its collision message 'CLPH'
// (throwables shatter or sound, grenades break glass). The level hands them over through its
// registered items (Client/app/LevelItems.h).
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseItem.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "TerrainWorld/TWorldCollisionRecords.h"

#include <cstdint>

namespace Vesk::kavrel
{

namespace
{

// Contacts weaker than this are bodies resting or sliding on each other, not impacts; the
// level's impact sounds start at the same strength.
constexpr float kMinItemContactStrength = 5.0f;

// The touched surface's type, the index of the items' collision sounds: 0 (generic) for a node
// or a face without a surface of the game.
uint32_t SurfaceIndexOf(const void* surface)
{
    if (surface == nullptr)
        return 0;
    const int32_t type = static_cast<const SurfaceDesc::Material*>(surface)->m_SurfaceType;
    return type < 0 ? 0u : uint32_t(type);
}

} // namespace

void DeliverItemContacts(Level& level, const PhysicsCollisionInfo* records, int32_t count)
{
    if (records == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const PhysicsCollisionInfo& record = records[i];
        if (!(record.NormRelVelocity >= kMinItemContactStrength))
            continue;
        for (int32_t side = 0; side < 2; ++side)
        {
            BaseItem* item = BaseItem::FromNode(side == 0 ? record.Source : record.Dest);
            // An item shattered by an earlier record of this pass has left the level already.
            if (item == nullptr || item->m_Level != &level)
                continue;
            ItemContact contact;
            contact.Position = record.Position;
            contact.SurfaceIndex = SurfaceIndexOf(side == 0 ? record.DestSurface : record.SourceSurface);
            item->OnCollision(&contact, record.NormRelVelocity);
            if (item->m_Level == &level)
                item->OnMessage(kMessageCollision, &contact, contact.SurfaceIndex);
        }
    }
}

} // namespace Vesk::kavrel
