// Any text as a tactical query of a guard standing among a few waypoints. A text that parses is
// queued, evaluated by the service's pass and delivered, and answered at once on the shared
// field; one that does not leaves nothing queued and the field free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"
#include "support/WayPointChunkWriter.h"

#include "../EngineGlobals.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

struct QueryLevel
{
    QueryLevel()
    {
        SetAITime(100.0f);
        manager = std::make_unique<Manager>();
        manager->GetComponent<ConditionsSystem>()->Initialize();
        manager->GetComponent<TaskSystemManager>()->Initialize();
        manager->GetComponent<Space>()->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
        guard = dynamic_cast<Actor*>(manager->CreateActor(&client, nullptr));
        client.m_AIActor = guard;
        namespace wc = waypointchunk;
        wc::Graph g;
        const int a = g.Add(0, {0, 0, 0}, 20.0f);
        const int b = g.Add(0, {30, 0, 0}, 20.0f);
        const int c = g.Add(0, {30, 0, 30}, 20.0f);
        g.Both(a, b);
        g.Both(b, c);
        test::MemoryLoad body(wc::Body(g.Build()));
        manager->LoadWayPoints(&body, nullptr);
        service = dynamic_cast<TacticalService*>(GetComponentAt(manager.get(), COMPONENT_TACTICAL_SERVICE));
        field = dynamic_cast<TacticalField*>(GetComponentAt(manager.get(), COMPONENT_TACTICAL_FIELD));
    }

    BaseCombatActor client;
    std::unique_ptr<Manager> manager;
    Actor* guard = nullptr;
    TacticalService* service = nullptr;
    TacticalField* field = nullptr;
};

// Fields whose sources this level cannot give (conversations, fire points, the player, the
// world's traces) stay out: the target is the text, not the potentials.
constexpr uint32_t KEPT_FIELDS = (1u << TacticalField::FIELD_DISTANCE_EMPIRIC) |
                                 (1u << TacticalField::FIELD_ROOMS_LIMIT);

// Takes the answers of the queued queries.
struct Receiver : ITargetReceiver
{
    int calls = 0;
    void OnTarget(uint32_t, const void*) override { ++calls; }
    int32_t GetReceiverType() override { return TR_CLASS_ANALYZER; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 2048)
        return 0;
    // The actors' logics resolve their file names through the root paths.
    static RootServer* root = new RootServer();
    (void)root;
    static QueryLevel* level = new QueryLevel();
    if (level->guard == nullptr || level->service == nullptr || level->field == nullptr)
        std::abort();
    const std::string text(reinterpret_cast<const char*>(data), size);
    TacticalService::ServiceQuery q;
    char error[160];
    const bool parsed = level->service->ParseQuery(level->guard, Vector3(5, 0, 5), text.c_str(), q, error,
                                                   sizeof(error));
    if (level->field->IsLocked())
        std::abort(); // the shared field is always left as it was
    if (!parsed)
    {
        if (error[0] == 0)
            std::abort(); // a refusal says why
        return 0;
    }
    // Bound the work of one input: the candidate searches are bounded by their capacities, the
    // field by the fields it may use here.
    q.TacticalState.m_Fields &= KEPT_FIELDS;
    Receiver receiver;
    q.receiver = &receiver;
    level->service->Enqueue(q);
    level->service->UpdateService();
    level->service->DeliverResults();
    if (level->service->GetNumQueries() != 0 || receiver.calls != 1)
        std::abort();
    TacticalField::LockScope scope(level->field, level->guard, q.TacticalState.m_Region, q.TacticalState.m_Fields);
    level->field->SetState(q.TacticalState);
    (void)level->service->RunQuery(q, level->field);
    return 0;
}
