// The level AI as the headless run's saved game shows it before the save and after the load: each
// actor's attention and its source, the kinds its memory holds, the alert groups that are on, the
// queued messages and the AI players.
#include <cstdio>
#include <string>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "game/tests/showcase/DemoSaveGame.h"

namespace Vesk::kavrel
{

// Writes one line for each slot of the actor list and then one summary line. The text in "when"
// goes into every line, so the output of the calls before the save and after the load can be told
// apart and compared.
void DemoSaveGame::LogAI(Level& level, const char* when)
{
    auto* manager = dynamic_cast<ai::Manager*>(level.GetAI());
    if (manager == nullptr)
    {
        LogPrintf("Saved game: AI %s: the level has no AI", when);
        return;
    }
    // Without an actor manager the actor lines are left out, but the groups, messages and players
    // are still logged.
    if (auto* actors = dynamic_cast<ai::ActorManager*>(manager->GetComponentSlot(ai::COMPONENT_ACTOR_MANAGER)))
        for (uint32_t i = 0; i < actors->NumActors(); ++i)
        {
            const ai::Actor* actor = actors->GetActor(i);
            // A null actor still gets its line, with an empty name, source 0 and memory "empty";
            // that is why each read below tests the pointer first.
            const BaseEntity* client = actor != nullptr ? static_cast<const BaseEntity*>(actor->GetClientActor()) : nullptr;
            std::string kinds;
            if (const ai::BaseMemory* memory = actor != nullptr ? actor->GetMemory() : nullptr)
                for (uint32_t reg = 0; reg < ai::MEMORY_KIND_NUMBER; ++reg)
                    if (memory->HasRegister(reg) && memory->GetRegister(reg).Size() > 0)
                    {
                        const char* name = ai::GetKavrelMemoryKindName(reg);
                        char entry[64];
                        // The separator goes before each entry but the first: sizes 2 and 1 for
                        // kinds A and B give "A x2, B x1". An entry is cut at 63 characters
                        // instead of running over the buffer.
                        std::snprintf(entry, sizeof(entry), "%s%s x%u", kinds.empty() ? "" : ", ",
                                      name != nullptr ? name : "?", memory->GetRegister(reg).Size());
                        kinds += entry;
                    }
            LogPrintf("Saved game: AI %s: actor <%s> attention %s, source 0x%X, memory: %s", when,
                      client != nullptr ? client->GetName() : "", actor != nullptr ? actor->GetAttentionName() : "",
                      actor != nullptr ? actor->GetAttentionSource() : 0u, kinds.empty() ? "empty" : kinds.c_str());
        }
    std::string groups;
    for (uint32_t group = 0; group < ai::MAX_ALERT_GROUPS; ++group)
        if (manager->IsAlertGroupOn(group))
        {
            // Groups 0 and 3 being on gives "0 3", without a space at either end.
            if (!groups.empty())
                groups += ' ';
            groups += std::to_string(group);
        }
    const ai::Player* active = manager->GetActivePlayer();
    LogPrintf("Saved game: AI %s: alert groups on: %s; %u queued message(s); %u AI player(s), the active one <%s>",
              when, groups.empty() ? "none" : groups.c_str(), manager->GetNumQueuedMessages(),
              manager->GetNumPlayers(),
              active != nullptr && active->GetActorEntity() != nullptr ? active->GetActorEntity()->GetName() : "");
}

} // namespace Vesk::kavrel
