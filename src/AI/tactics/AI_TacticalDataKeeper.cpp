// The actors' tactical data, as the record's own code makes, empties, saves, loads and frees it.
#include "AI/tactics/AI_TacticalDataKeeper.h"

#include "AI/actors/AI_TacticalData.h"

namespace Vesk::kavrel::ai
{

namespace
{
class TacticalDataKeeper final : public ITacticalDataKeeper
{
public:
    TacticalData* New(Actor* parent) override { return TacticalData::New(parent); }
    void Release(TacticalData* data) override { TacticalData::Release(data); }
    void Clear(TacticalData& data) override { data.Clear(); }
    bool Save(TacticalData& data, ISave* stream, Manager* manager) override { return data.Save(stream, manager); }
    bool Load(TacticalData& data, ILoad* stream, Manager* manager) override { return data.Load(stream, manager); }
};

TacticalDataKeeper g_TacticalDataKeeper;
} // namespace

void RegisterTacticalDataKeeper()
{
    ITacticalDataKeeper::Register(&g_TacticalDataKeeper);
}

} // namespace Vesk::kavrel::ai
