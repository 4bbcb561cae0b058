// The navigation's codecs of the save stream's references (AI_SaveReferenceCodecs.h): waypoints,
// paths and doors.
#pragma once

#include <cstdint>

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{
class IManager;
class WayPoint;

// Registers the waypoint, path, held path and door codecs; RegisterLevelAI calls it.
void RegisterNavigationSaveReferences();

namespace utility
{
// The waypoint codec (AI_WayPointList.cpp), described with its item in AI_WayPointItem.h.
bool WriteWayPointReference(ISave* save, char* error, const WayPoint* waypoint, IManager* manager,
                            uint32_t options);
bool ReadWayPointReference(ILoad* load, char* error, const WayPoint*& waypoint, IManager* manager,
                           uint32_t options);
} // namespace utility

} // namespace Vesk::kavrel::ai
