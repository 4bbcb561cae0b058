// The level's doors and lifts: made from the world objects' 'DOOR' and 'LIFT' parameters, bound
// once the world has loaded, saved and restored, and let go with the level. The level reaches
// them through what the characters registered (Client/app/LevelDoors.h).
#include <cstring>

#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/LevelDoors.h"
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
void BindDataTraps(Level& level, ILevelDoors& doors)
{
    // Only the registered items make weapons of the level's objects.
    const ILevelItems* items = GetLevelItems();
    for (int32_t i = 0; i < level.m_Doors.GetNumElements(); ++i)
    {
        BaseDoor* door = level.m_Doors[i];
        const uint32_t id = doors.TakeDataTrap(door);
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
        IdText(doors.DoorId(door), doorName);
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
        doors.SetTrap(door, grenade);
    }
}

ILevelDoors* s_Doors = nullptr;

} // namespace

ILevelDoors* GetLevelDoors()
{
    return s_Doors;
}

void SetLevelDoors(ILevelDoors* doors)
{
    s_Doors = doors;
}

bool Level::LoadWorldObjectParams(IFileStream* stream, TWorldModel* brush, uint32_t kind)
{
    INode* leaf = brush;
    ILevelDoors* doors = GetLevelDoors();
    if (doors == nullptr)
        return false;
    if (kind == Tag("DOOR"))
    {
        BaseDoor* door = nullptr;
        if (m_DoorPool.GetNumElements() > 0)
        {
            door = m_DoorPool[m_DoorPool.GetNumElements() - 1];
            m_DoorPool.Remove(m_DoorPool.GetNumElements() - 1);
        }
        else
            door = doors->NewDoor();
        if (!doors->LoadDoor(door, this, stream, leaf))
        {
            m_DoorPool.Add(door);
            return false;
        }
        m_Doors.Add(door);
        return true;
    }
    BaseLift* lift = doors->LoadLift(this, stream, leaf);
    if (lift == nullptr)
        return false;
    m_Lifts.Add(lift);
    return true;
}

void Level::InitWorldObjects()
{
    // Without doors and lifts registered the level read none.
    if (ILevelDoors* doors = GetLevelDoors())
    {
        doors->InitDoors(m_Doors.GetNumElements() != 0 ? &m_Doors[0] : nullptr, m_Doors.GetNumElements());
        BindDataTraps(*this, *doors);
        // The AI keeps a record of every door (its place, state and the obstacle of a locked one).
        if (m_AI != nullptr)
            for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
                m_AI->AddDoor(m_Doors[i]);
        for (int32_t i = 0; i < m_Lifts.GetNumElements(); ++i)
            doors->BindLift(m_Lifts[i]);
    }
    for (int32_t i = 0; i < m_NumGeomHelpers; ++i)
        if (m_World != nullptr && m_GeomHelpers[i]->m_HelperNode.GetWorld() == nullptr)
            m_World->AddNode(&m_GeomHelpers[i]->m_HelperNode, 0);
}

void Level::ReleaseDoorsAndLifts()
{
    ILevelDoors* doors = GetLevelDoors();
    for (int32_t i = 0; i < m_Lifts.GetNumElements(); ++i)
        doors->DeleteLift(m_Lifts[i]);
    m_Lifts.Clear();
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        doors->DeleteDoor(m_Doors[i]);
    m_Doors.Clear();
    for (int32_t i = 0; i < m_DoorPool.GetNumElements(); ++i)
        doors->DeleteDoor(m_DoorPool[i]);
    m_DoorPool.Clear();
}

BaseDoor* Level::FindDoorByLeaf(WorldObject object) const
{
    if (object == 0)
        return nullptr;
    const ILevelDoors* doors = GetLevelDoors();
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        if (doors->DoorLeaf(m_Doors[i]) == object)
            return m_Doors[i];
    return nullptr;
}

void Level::CollectLiftRiders()
{
    ILevelDoors* doors = GetLevelDoors();
    for (int32_t i = 0; i < m_Lifts.GetNumElements(); ++i)
        doors->CollectRiders(m_Lifts[i]);
}

void Level::SaveDoors(ISave* save)
{
    ILevelDoors* doors = GetLevelDoors();
    uint32_t count = 0;
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        if (doors->NeedsSave(m_Doors[i]))
            ++count;
    save->WriteDword(count);
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
    {
        BaseDoor* door = m_Doors[i];
        if (!doors->NeedsSave(door))
            continue;
        save->WriteDword(uint32_t(doors->SaveId(door)));
        doors->SaveDoor(door, save);
    }
}

bool Level::LoadDoors(ILoad* load)
{
    ILevelDoors* doors = GetLevelDoors();
    uint32_t count = 0;
    if (!load->ReadDword(count))
        return false;
    if (doors == nullptr && count != 0)
    {
        // A level without doors cannot read their states; the rest of the save goes on.
        LogWarning("WARNING: Failed to restore state for door");
        return true;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t saveId = 0;
        if (!load->ReadDword(saveId))
            return false;
        BaseDoor* door = nullptr;
        for (int32_t d = 0; d < m_Doors.GetNumElements() && door == nullptr; ++d)
            if (uint32_t(doors->SaveId(m_Doors[d])) == saveId)
                door = m_Doors[d];
        if (door != nullptr)
        {
            if (!doors->LoadDoorState(door, load))
            {
                char name[8];
                const uint32_t id = doors->DoorId(door);
                name[0] = char(id >> 24), name[1] = char(id >> 16), name[2] = char(id >> 8), name[3] = char(id);
                name[4] = 0;
                LogWarning("WARNING: Failed to restore state for door <%s>", name);
                return true;
            }
            continue;
        }
        // A door the world does not have: its state is read and dropped.
        if (!doors->LoadDoorState(nullptr, load))
        {
            LogWarning("WARNING: Failed to restore state for door");
            return true;
        }
    }
    return true;
}

void Level::RestoreDoorPointers()
{
    ILevelDoors* doors = GetLevelDoors();
    for (int32_t i = 0; i < m_Doors.GetNumElements(); ++i)
        doors->RestoreDoor(m_Doors[i]);
}

} // namespace Vesk::kavrel
