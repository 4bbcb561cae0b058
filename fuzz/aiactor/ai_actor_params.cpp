// Any bytes as a character's AI creation parameters: an actor on the real manager takes them,
// drives its view cones and steps once.
#include <cstddef>
#include <cstdint>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_ActorParamsImage.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"

#include "../EngineGlobals.h"

using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 4096)
        return 0;
    // Built once, after the level AI's classes are registered, and kept for all inputs. Its event
    // script system is initialized here because the event sent below goes through it.
    static Manager* manager = []
    {
        auto* m = new Manager();
        m->GetComponent<EventScriptSystem>()->Initialize();
        return m;
    }();
    static BaseCombatActor entity;
    SetAITime(100.0f);
    SetAITimeStep(0.05f);
    utility::VariantTableParams params;
    testkit::DecodeActorParams(data, size, params);
    // The actor is new for each input, while the manager and the character it points to are static
    // and outlive it.
    Actor actor(manager, &entity);
    actor.InitializeCustomParams(&params);
    // Every view cone starts from the actor's first sense cone, before the step and the update
    // that use them.
    for (uint32_t i = 0; i < Actor::NUM_VIEWCONES; ++i)
        actor.GetViewcone(i).Initialize(actor.GetSense().GetCone(0));
    actor.Step();
    actor.GetViewcone(0).Update(actor.GetSense().GetCone(0), &actor, nullptr);
    // The cast to Object comes first, since the variant holds a bare pointer tagged as an object.
    manager->GetComponent<EventScriptSystem>()->OnEvent(
        0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(&actor)), {});
    // Detached while the actor still exists, as the manager lives on after it is destroyed on
    // return.
    actor.Detach();
    return 0;
}
