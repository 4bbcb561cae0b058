// The level's doors and lifts: made from the world objects' 'DOOR' and 'LIFT' parameters, bound
// once the world has loaded, saved and restored, and let go with the level.
#include <cstring>

#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Client/app/LevelItems.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// A four-character id as text, for the log.
void IdText(uint32_t id, char (&out)[5])
{
    out[0] = char(id >> 24), out[1] = char(id >> 16), out[2] = char(id >> 8), out[3] = char(id), out[4] = 0;
}

// Fits the grenades the world file names to their doors as traps, once the level's entities are
// read. A saved game brings its doors' traps with their states: the level file's are not set then.
void BindDataTraps(Level& level)
{
    // Only the registered items make weapons of the level's objects.
    const ILevelItems* items = GetLevelItems();
    for (int32_t i = 0; i < level.m_Doors.GetNumElements(); ++i)
    {
        BaseDoor* door = level.m_Doors[i];
        const uint32_t id = door->m_DataTrapId;
        door->m_DataTrapId = 0;
        if (id == 0 || level.IsRestoring())
            continue;
        BaseCombatWeapon* grenade = nullptr;
        for (ListStruct* l = level.m_WeaponItems.BeginIt;
             l != nullptr && grenade == nullptr && items != nullptr; l = l->NextIt)
        {
            BaseCombatWeapon* weapon = items->WeaponOf(static_cast<ObjectClass*>(l));
            if (weapon != nullptr && items->EntityOf(weapon)->m_UniqueID == id)
                grenade = weapon;
        }
        char doorName[5], trapName[5];
        IdText(door->m_UniqueID, doorName);
        IdText(id, trapName);
        if (grenade == nullptr || items->ClassOf(*grenade) != WeaponClasses::CLASS_GRENADE ||
            items->IsFused(*grenade))
        {
            LogWarning("WARNING: Door <%s>: its trap <%s> is no unlit grenade of the level", doorName,
                       trapName);
            continue;
        }
        // The grenade sits in the door, out of sight and out of reach, until the door lights it.
        items->TakeOffWorld(*grenade);
        items->EnablePickup(*grenade, false);
        door->SetDoorTrap(grenade);
    }
}

} // namespace

bool Level::LoadWorldObjectParams(IFileStream* stream, TWorldModel* brush, uint32_t kind)
{
    INode* leaf = brush;
    if (kind == Tag("DOOR"))
    {
        BaseDoor* door = nullptr;
        if (m_DoorPool.GetNumElements() > 0)
        {
            door = m_DoorPool[m_DoorPool.GetNumElements() - 1];
            m_DoorPool.Remove(m_DoorPool.GetNumElements() - 1);
        }
        else
            door = new BaseDoor();
        if (!door->LoadParams(this, stream, 0))
        {
            m_DoorPool.Add(door);
            return false;
        }
        door->m_LeafNode = leaf;
        m_Doors.Add(door);
        return true;
    }
    auto* lift = new BaseLift();
    if (!lift->LoadParams(this, stream, 0))
    {
        delete lift;
        return false;
    }
    lift->m_CabinNode = leaf;
    m_Lifts.Add(lift);
    return true;
}

void Level::InitWorldObjects()
{
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        m_Doors[i]->InitObject();
    BaseDoor::ClearSoundCaches();
    BindDataTraps(*this);
    // The AI keeps a record of every door (its place, state and the obstacle of a locked one).
    if (m_AI != nullptr)
        for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
            m_AI->AddDoor(m_Doors[i]);
    for (int32_t i = 0; i < m_Lifts.GetNumElements(); ++i)
        m_Lifts[i]->BindObjects();
    for (int32_t i = 0; i < m_NumGeomHelpers; ++i)
        if (m_World != nullptr && m_GeomHelpers[i]->m_HelperNode.GetWorld() == nullptr)
            m_World->AddNode(&m_GeomHelpers[i]->m_HelperNode, 0);
}

void Level::ReleaseDoorsAndLifts()
{
    for (int32_t i = 0; i < m_Lifts.GetNumElements(); ++i)
        delete m_Lifts[i];
    m_Lifts.Clear();
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        delete m_Doors[i];
    m_Doors.Clear();
    for (int32_t i = 0; i < m_DoorPool.GetNumElements(); ++i)
        delete m_DoorPool[i];
    m_DoorPool.Clear();
}

BaseDoor* Level::FindDoorByLeaf(WorldObject object) const
{
    if (object == 0)
        return nullptr;
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        if (m_Doors[i]->m_ObjectId == object)
            return m_Doors[i];
    return nullptr;
}

void Level::CollectLiftRiders()
{
    for (int32_t i = 0; i < m_Lifts.GetNumElements(); ++i)
        if (m_Lifts[i]->GetState() == BaseLift::STATE_MOVING)
            m_Lifts[i]->CollectRiders(true);
}

void Level::SaveDoors(ISave* save)
{
    uint32_t count = 0;
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        if (m_Doors[i]->NeedsSave())
            ++count;
    save->WriteDword(count);
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
    {
        BaseDoor* door = m_Doors[i];
        if (!door->NeedsSave())
            continue;
        save->WriteDword(uint32_t(door->m_SaveId));
        door->SaveState(save);
    }
}

bool Level::LoadDoors(ILoad* load)
{
    uint32_t count = 0;
    if (!load->ReadDword(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t saveId = 0;
        if (!load->ReadDword(saveId))
            return false;
        BaseDoor* door = nullptr;
        for (int32_t d = 0; d < m_Doors.GetNumElements() && door == nullptr; ++d)
            if (uint32_t(m_Doors[d]->m_SaveId) == saveId)
                door = m_Doors[d];
        if (door != nullptr)
        {
            if (!door->LoadState(load))
            {
                char name[8];
                const uint32_t id = door->m_UniqueID;
                name[0] = char(id >> 24), name[1] = char(id >> 16), name[2] = char(id >> 8), name[3] = char(id);
                name[4] = 0;
                LogWarning("WARNING: Failed to restore state for door <%s>", name);
                return true;
            }
            continue;
        }
        // A door the world does not have: its state is read and dropped.
        BaseDoor temporary;
        if (!temporary.LoadState(load))
        {
            LogWarning("WARNING: Failed to restore state for door");
            return true;
        }
    }
    return true;
}

void Level::RestoreDoorPointers()
{
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        if ((m_Doors[i]->m_Flags & BaseDoor::F_LOADSTATE) != 0)
            m_Doors[i]->RestorePointers();
}

} // namespace Vesk::kavrel
