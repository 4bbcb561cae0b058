// The AI player's save record: any bytes loaded as a player's record (the object's record, then
// the player's own: actions and their timer slots, rooms, the vision job in flight, following and
// attraction). Four entities are known by the save ids 1 to 4; the manager has no level. What
// loads is saved again and loaded into a fresh player, which must take it whole and end in the
// same state.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/app/BaseEntity.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"

#include "../QuietLog.h"
#include "SavedEntities.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

using Entities = vfuzz::SavedEntities;
using IdSave = vfuzz::EntityIdSave;

bool LoadInto(Player& player, const std::vector<uint8_t>& bytes)
{
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(bytes);
    const bool ok = player.Load(&load);
    utility::Timer::SyncConnectedTimers();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        GlobalObjectManager::Build();
        Vesk::kavrel::ai::RegisterLevelAI();
        return true;
    }();
    (void)started;
    if (size > 8192)
        return 0;
    static Entities entities;
    entities.Register();
    const std::vector<uint8_t> bytes(data, data + size);
    Manager manager;
    Player player(&entities.entity[0], &manager, 0);
    if (!LoadInto(player, bytes))
        return 0;
    IdSave save(entities);
    if (!player.Save(&save))
        __builtin_trap();
    entities.Register();
    Player again(&entities.entity[1], &manager, 0);
    if (!LoadInto(again, save.bytes))
        __builtin_trap();
    if (again.GetFlags() != player.GetFlags() || again.GetNumActions() != player.GetNumActions() ||
        again.GetStance() != player.GetStance() || again.GetFollowMode() != player.GetFollowMode())
        __builtin_trap();
    return 0;
}
