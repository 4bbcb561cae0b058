// The fire points as the waypoint networks hold them: made as one array for the level's chunk,
// built from their placement records, saved and loaded with the networks' run-time state, and
// rid of their target records before they go. The tactics implement it
// (AI/tactics/AI_NetworkFirePoints.cpp) and register it when the program starts
// (RegisterLevelAI); without it the networks load a chunk without its fire points, with a warning.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class FirePoint;
class IManager;

namespace utility
{
class SerializerEx;
}

class INetworkFirePoints
{
public:
    // count fire points in one array, or null when there is no memory for them.
    virtual FirePoint* NewFirePoints(uint32_t count) = 0;
    // Lets an array made by NewFirePoints go.
    virtual void DeleteFirePoints(FirePoint* points) = 0;
    // Builds the fire point from its placement record (FirePoint::Load).
    virtual const uint8_t* LoadPlacement(FirePoint& point, const uint8_t* record, IManager* manager) = 0;
    virtual void SaveState(const FirePoint& point, utility::SerializerEx& pass) = 0;
    virtual void LoadState(FirePoint& point, utility::SerializerEx& pass) = 0;
    virtual void RemoveAllTargetData(FirePoint& point) = 0;
    // Of count fire points in one array, how many have their class and how many are bound to
    // their waypoints (what the level's log says of them once loaded).
    virtual void Tally(const FirePoint* points, uint32_t count, uint32_t& withClass, uint32_t& bound) const = 0;

    // The one the networks make their fire points with (null: none).
    static void Register(INetworkFirePoints* points);
    static INetworkFirePoints* Get();

protected:
    ~INetworkFirePoints() = default;
};

// Gives an array of fire points back to the one that made it.
struct FirePointsDeleter
{
    INetworkFirePoints* maker = nullptr;
    void operator()(FirePoint* points) const
    {
        if (maker != nullptr)
            maker->DeleteFirePoints(points);
    }
};

} // namespace Vesk::kavrel::ai
