// The networks' fire points: the level chunk's array, each fire point's placement, run-time state
// and target records, as the fire point's own code does them.
#include "AI/tactics/AI_NetworkFirePoints.h"

#include <new>

#include "AI/navigation/AI_FirePoint.h"
#include "AI/navigation/AI_NetworkFirePoints.h"

namespace Vesk::kavrel::ai
{

namespace
{
class NetworkFirePoints final : public INetworkFirePoints
{
public:
    FirePoint* NewFirePoints(uint32_t count) override { return new (std::nothrow) FirePoint[count]; }
    void DeleteFirePoints(FirePoint* points) override { delete[] points; }
    const uint8_t* LoadPlacement(FirePoint& point, const uint8_t* record, IManager* manager) override
    {
        return point.Load(record, manager);
    }
    void SaveState(const FirePoint& point, utility::SerializerEx& pass) override { point.SaveState(pass); }
    void LoadState(FirePoint& point, utility::SerializerEx& pass) override { point.LoadState(pass); }
    void RemoveAllTargetData(FirePoint& point) override { point.RemoveAllTargetData(); }
    void Tally(const FirePoint* points, uint32_t count, uint32_t& withClass, uint32_t& bound) const override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            withClass += points[i].GetFirePointClass() != nullptr ? 1 : 0;
            bound += points[i].GetWayPoint() != nullptr ? 1 : 0;
        }
    }
};

NetworkFirePoints g_NetworkFirePoints;
} // namespace

void RegisterNetworkFirePoints()
{
    INetworkFirePoints::Register(&g_NetworkFirePoints);
}

} // namespace Vesk::kavrel::ai
