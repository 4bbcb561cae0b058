// The cheapest chain of links between two waypoints inside one network, or between two portals
// inside the portal network. One search at a time process-wide: the waypoints' search slots are
// shared, so a search holds the waypoint search lock, then the path manager's.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class Manager;
class Network;
class WayPoint;
class WayPointList;
class IField;

class IPathFinder
{
public:
    virtual WayPointList* FindPath(const WayPoint* start, const WayPoint* finish, IField* cost) = 0;

protected:
    ~IPathFinder() = default;
};

class DijkstraPathFinder : public IPathFinder
{
public:
    // A waypoint takes part when its flags hold every bit of the filter.
    DijkstraPathFinder(const Network* network, uint32_t filter, Manager* manager);

    // A new list from start to finish, or null when no chain of usable links joins them.
    WayPointList* FindPath(const WayPoint* start, const WayPoint* finish, IField* cost) override;

private:
    const Network* m_Network;
    uint32_t m_eFilter;
    Manager* m_Manager;
};

} // namespace Vesk::kavrel::ai
