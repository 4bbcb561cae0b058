// The level's waypoint networks (component 17): every waypoint of the level, read from the
// world file's 'WAYP' chunk, with the links, link data, portal lists and fire point placements.
// Network 255 holds the portals; each portal also lists the ordinary networks it opens into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/navigation/AI_NetworkFirePoints.h"
#include "AI/npc/AI_WayPoint.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ILoad;
class ISave;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class ILevel;
class IField;

// One network: a run of the waypoint array and a run of the portal connector array.
class Network
{
public:
    // With a waypoint: whether it is one of the network's portals (by address); with null:
    // whether the network has any portal.
    bool IsPortal(const WayPoint* waypoint) const;
    uint32_t GetIndex() const { return m_Index; }

    WayPoint* m_WayPoints = nullptr;
    int32_t m_NumWayPoints = 0;
    WayPoint** m_Portals = nullptr; // sorted by address
    int32_t m_NumPortals = 0;
    Box3 m_Box{};
    uint32_t m_Index = 0;
};

class NetworkManager : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_NETWORK_MANAGER;
    static constexpr uint32_t MAX_NETWORKS = 256;
    static constexpr uint32_t PORTAL_NETWORK = 255;
    static constexpr uint32_t MIN_VERSION = 0x2000;
    static constexpr uint32_t SAVE_TAG = 0x4E574D47; // 'NWMG'
    // The dynamic-data slots of a fire point in the save.
    static constexpr uint32_t FIRE_POINT_SLOTS = 4;

    explicit NetworkManager(Manager* manager);
    ~NetworkManager() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "network manager"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // Always false: the old format is not read.
    bool LoadOld(ILoad* stream, uint32_t unused) { return (void)stream, (void)unused, false; }
    // Reads the body of the level's 'WAYP' chunk; false, with a warning, for a chunk that does
    // not hold together, and for a second chunk once the level's waypoints are in use.
    bool LoadNew(ILoad* stream, ILevel* level);
    // The same from the chunk's bytes.
    bool LoadFromBytes(const uint8_t* data, size_t size);

    WayPoint* GetFromUID_Safe(uint32_t uid) const;
    WayPoint* FindWayPointByUid(uint32_t guid) const;
    // The network of the smallest index both portals open into, or null.
    Network* GetCommonNetwork(const WayPoint* w1, const WayPoint* w2);
    // The portal of start's network through which a path to finish should leave it, or null.
    WayPoint* ChoosePortal(const WayPoint* start, const WayPoint* finish, IField* cost);

    Network* GetNetwork(uint32_t index) { return index < MAX_NETWORKS ? &m_Networks[index] : nullptr; }
    const Network* GetNetwork(uint32_t index) const { return index < MAX_NETWORKS ? &m_Networks[index] : nullptr; }
    WayPoint* GetWayPoints() { return m_WayPoints.data(); }
    uint32_t GetNumWayPoints() const { return uint32_t(m_WayPoints.size()); }
    uint32_t GetNumLinks() const { return uint32_t(m_Links.size()); }
    uint32_t GetNumPortals() const { return uint32_t(m_Connectors.size()); }
    // The chunk's fire points, in the order of its placement records.
    uint32_t GetNumFirePoints() const { return m_NumFirePointData; }
    FirePoint* GetFirePoint(uint32_t index) const
    {
        return index < m_NumFirePointData ? &m_FirePointData[index] : nullptr;
    }
    const Box3& GetBox() const { return m_Box; }
    // Whether the level's waypoints are loaded (a further chunk is refused).
    bool IsLoaded() const { return m_Loaded; }

private:
    void Clear();
    // What made the fire points (set while there are any).
    INetworkFirePoints* FirePoints() const { return m_FirePointData.get_deleter().maker; }

    Box3 m_Box{};
    Network m_Networks[MAX_NETWORKS];
    std::vector<WayPoint> m_WayPoints;
    std::vector<LinkData> m_LinkData;
    std::vector<WayPointLink> m_Links;
    std::unique_ptr<FirePoint[], FirePointsDeleter> m_FirePointData;
    uint32_t m_NumFirePointData = 0;
    std::vector<uint8_t> m_PortalConnections;
    std::vector<WayPoint*> m_Connectors;
    bool m_Loaded = false;
};

} // namespace Vesk::kavrel::ai
