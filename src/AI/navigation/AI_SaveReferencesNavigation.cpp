// The reference items of the AI save stream that name waypoints, paths and doors (see
// AI_SaveReferences.h).
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_SaveReferenceParts.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_IManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/manager/AI_WayPointItem.h"
#include "Client/characters/BaseDoor.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai::utility
{

using namespace saveparts;

bool WriteWayPointPayload(ISave* save, char* error, const WayPoint* waypoint, IManager* manager)
{
    return SerializeAdapterObject<WayPointItem>::Write(save, error, WayPointItem{&waypoint}, manager, 0);
}

bool ReadWayPointPayload(ILoad* load, char* error, const WayPoint*& waypoint, IManager* manager)
{
    WayPointItem item{&waypoint};
    return SerializeAdapterObject<WayPointItem>::Read(load, error, item, manager, 0);
}

bool WritePathPayload(ISave* save, char*, const IPath* path, IManager* manager)
{
    if (path == nullptr)
        return save->WriteChar(0);
    auto* paths = ComponentOf<PathManager>(manager, COMPONENT_PATH_MANAGER);
    const int32_t index = paths != nullptr ? paths->GetPathIndex(path) : -1;
    if (!save->WriteChar(1) || !save->WriteDword(uint32_t(index)))
        return false;
    if (index < 0)
    {
        LogWarning("WARNING: Can't find path <0x%X> at path manager", uint32_t(index));
        return false;
    }
    return true;
}

bool ReadPathPayload(ILoad* load, char*, IPath*& path, IManager* manager)
{
    uint8_t flag = 0;
    if (!ReadFlagByte(load, flag))
        return false;
    path = nullptr;
    if (flag == 0)
        return true;
    uint32_t index = 0;
    if (flag != 1 || !load->ReadDword(index))
        return false;
    auto* paths = ComponentOf<PathManager>(manager, COMPONENT_PATH_MANAGER);
    path = paths != nullptr && index < paths->GetPathCount() ? paths->GetPath(int32_t(index)) : nullptr;
    if (path == nullptr)
    {
        LogWarning("WARNING: Can't find path <0x%X> at path manager", index);
        return false;
    }
    return true;
}

bool SerializeAdapterObject<PathRef>::Write(ISave* s, char* e, const PathRef& v, IManager* manager, uint32_t)
{
    return WritePathPayload(s, e, *v.path, manager);
}
bool SerializeAdapterObject<PathRef>::Read(ILoad* l, char* e, PathRef& v, IManager* manager, uint32_t)
{
    IPath* loaded = nullptr;
    const bool ok = ReadPathPayload(l, e, loaded, manager);
    IPath::Release(*v.path);
    *v.path = ok ? loaded : nullptr;
    if (*v.path != nullptr)
        (*v.path)->AddRef();
    return ok;
}

bool WriteDoorPayload(ISave* save, char*, const Door* door, IManager*)
{
    if (door == nullptr || door->m_DoorObject == nullptr)
        return save->WriteChar(0);
    return save->WriteChar(1) && save->WriteDword(door->m_DoorObject->m_WorldObjectHandle);
}

bool ReadDoorPayload(ILoad* load, char*, Door*& door, IManager* manager)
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
    door = rooms != nullptr ? rooms->FindDoorByHandle(handle) : nullptr;
    return true;
}

bool SerializeAdapterObject<DoorRef>::Write(ISave* s, char* e, const DoorRef& v, IManager* manager, uint32_t)
{
    return WriteDoorPayload(s, e, *v.door, manager);
}
bool SerializeAdapterObject<DoorRef>::Read(ILoad* l, char* e, DoorRef& v, IManager* manager, uint32_t)
{
    return ReadDoorPayload(l, e, *v.door, manager);
}

} // namespace Vesk::kavrel::ai::utility
