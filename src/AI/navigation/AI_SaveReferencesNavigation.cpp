// The codecs of the save stream's references to paths and doors (see AI_SaveReferences.h and
// AI_SaveReferenceCodecs.h), registered with the waypoints' codec.
#include "AI/navigation/AI_SaveReferencesNavigation.h"

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_SaveReferenceCodecs.h"
#include "AI/foundation/AI_SaveReferenceParts.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_IManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/actors/AI_UC_Path.h"
#include "Client/characters/BaseDoor.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai::utility
{

using namespace saveparts;

namespace
{

// The stream gets a flag byte and, for a path, its index in the path manager; null is the single
// byte 0. ReadPath relies on this layout.
bool WritePath(ISave* save, char*, const IPath* path, IManager* manager, uint32_t)
{
    if (path == nullptr)
        return save->WriteChar(0);
    auto* paths = ComponentOf<PathManager>(manager, COMPONENT_PATH_MANAGER);
    const int32_t index = paths != nullptr ? paths->GetPathIndex(path) : -1;
    // Flag and index go out before the index is checked, so a path the manager does not know
    // leaves 1 and 0xFFFFFFFF in the stream although the call fails.
    if (!save->WriteChar(1) || !save->WriteDword(uint32_t(index)))
        return false;
    if (index < 0)
    {
        LogWarning("WARNING: Can't find path <0x%X> at path manager", uint32_t(index));
        return false;
    }
    return true;
}

bool ReadPath(ILoad* load, char*, IPath*& path, IManager* manager, uint32_t)
{
    uint8_t flag = 0;
    if (!ReadFlagByte(load, flag))
        return false;
    // Cleared only after the flag was read; a failed flag read leaves the caller's pointer as it
    // was.
    path = nullptr;
    if (flag == 0)
        return true;
    uint32_t index = 0;
    if (flag != 1 || !load->ReadDword(index))
        return false;
    auto* paths = ComponentOf<PathManager>(manager, COMPONENT_PATH_MANAGER);
    // The check runs on the unsigned index, so 0xFFFFFFFF, written for an unknown path, is refused
    // before the cast could make it -1.
    path = paths != nullptr && index < paths->GetPathCount() ? paths->GetPath(int32_t(index)) : nullptr;
    if (path == nullptr)
    {
        LogWarning("WARNING: Can't find path <0x%X> at path manager", index);
        return false;
    }
    return true;
}

// A slot that holds one reference of its path: the old one is released, the loaded one held.
bool ReadHeldPath(ILoad* l, char* e, IPath*& slot, IManager* manager, uint32_t options)
{
    // ReadPath nulls its target, so it gets a local; the slot's old pointer must last until
    // Release.
    IPath* loaded = nullptr;
    const bool ok = ReadPath(l, e, loaded, manager, options);
    IPath::Release(slot);
    // A failed read still gives up the old path and leaves the slot null.
    slot = ok ? loaded : nullptr;
    if (slot != nullptr)
        slot->AddRef();
    return ok;
}

// A door without its door object is written like null and reads back as null.
bool WriteDoor(ISave* save, char*, const Door* door, IManager*, uint32_t)
{
    if (door == nullptr || door->m_DoorObject == nullptr)
        return save->WriteChar(0);
    return save->WriteChar(1) && save->WriteDword(door->m_DoorObject->m_WorldObjectHandle);
}

bool ReadDoor(ILoad* load, char*, Door*& door, IManager* manager, uint32_t)
{
    uint8_t flag = 0;
    if (!ReadFlagByte(load, flag))
        return false;
    door = nullptr;
    if (flag == 0)
        return true;
    uint32_t handle = 0;
    if (!load->ReadDword(handle))
        return false;
    auto* rooms = ComponentOf<RoomAnalyzer>(manager, COMPONENT_ROOM_ANALYZER);
    // Unlike a missing path, an unknown handle is no failure: the door stays null and the stream
    // goes on behind the handle.
    door = rooms != nullptr ? rooms->FindDoorByHandle(handle) : nullptr;
    return true;
}

} // namespace

} // namespace Vesk::kavrel::ai::utility

namespace Vesk::kavrel::ai
{

void RegisterNavigationSaveReferences()
{
    utility::SaveReferenceCodecs& codecs = utility::SaveReferenceCodecs::Get();
    codecs.waypoint.Register(&utility::WriteWayPointReference, &utility::ReadWayPointReference);
    codecs.path.Register(&utility::WritePath, &utility::ReadPath);
    // Held paths share WritePath because the bytes are the same; only reading handles reference
    // counts.
    codecs.heldPath.Register(&utility::WritePath, &utility::ReadHeldPath);
    codecs.door.Register(&utility::WriteDoor, &utility::ReadDoor);
}

} // namespace Vesk::kavrel::ai
