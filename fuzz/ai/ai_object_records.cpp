// The saved records of the AI's objects: any bytes loaded as the objects manager's record (the
// dead bodies, the objects, the type table, then each object's own record). Four entities are
// known by the save ids 1 to 4; the manager has no level. What loads is saved again and loaded
// into a fresh manager, which must take it whole.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_ObjectsManager.h"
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

bool LoadInto(Manager& manager, const std::vector<uint8_t>& bytes)
{
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(bytes);
    const bool ok = manager.GetComponent<ObjectsManager>()->Load(&load);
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
    {
        Manager manager;
        if (!LoadInto(manager, bytes))
        {
            if (manager.GetComponent<ObjectsManager>()->GetNumObjects() != 0)
                __builtin_trap(); // a failed load leaves nothing behind
            return 0;
        }
        ObjectsManager& objects = *manager.GetComponent<ObjectsManager>();
        const uint32_t count = objects.GetNumObjects();
        const uint32_t bodies = objects.GetNumDeadBodies();
        IdSave save(entities);
        if (!objects.Save(&save))
            __builtin_trap();
        Manager again;
        if (!LoadInto(again, save.bytes))
            __builtin_trap();
        if (again.GetComponent<ObjectsManager>()->GetNumObjects() != count ||
            again.GetComponent<ObjectsManager>()->GetNumDeadBodies() != bodies)
            __builtin_trap();
    }
    return 0;
}
