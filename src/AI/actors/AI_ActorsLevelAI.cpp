#include "AI/actors/AI_ActorsLevelAI.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ActorScript.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_LevelData.h"
#include "Client/app/BaseEntity.h"
#include "Script/ScriptBinding.h"

namespace Vesk::kavrel::ai
{

namespace
{
// An actor's job identifier is the four-character unique id of its entity.
uint32_t JobIdOf(const Actor* actor)
{
    return actor != nullptr ? actor->GetEntityId() : 0;
}

bool AssignJob(Actor* actor, const char* job, const utility::VariantTableParams* params, const char* jobLevel)
{
    if (actor == nullptr || job == nullptr || params == nullptr)
        return false;
    return actor->ExecuteJob(job, params, jobLevel) != nullptr;
}

const char* EntityName(const BaseEntity* entity)
{
    return entity != nullptr ? entity->GetName() : "";
}

// The actor table, registered by the script host with every other table. It sits beside the
// registration the program calls, so that it is linked wherever the actors are set up.
class ActorTableRegistrator : public IScriptRegistrator
{
public:
    const char* GetName() override { return "AI actor functions"; }
    void Register(ScriptManager* host) override { RegisterActorTable(host); }
    void Unregister(ScriptManager* host) override { UnregisterActorTable(host); }
};

ActorTableRegistrator g_ActorTableRegistrator;
} // namespace

void RegisterActorsLevelAI()
{
    LevelDataHooks hooks;
    hooks.jobIdOf = &JobIdOf;
    hooks.assignJob = &AssignJob;
    hooks.entityName = &EntityName;
    SetLevelDataHooks(hooks);

    ComponentCreators& creators = ComponentCreators::Get();
    creators.Register(COMPONENT_ACTOR_MANAGER, &CreateComponentOf<ActorManager>);
    creators.Register(COMPONENT_ACTOR_PROPERTIES_MANAGER, &CreateComponentOf<ActorPropertiesManager>);
    creators.Register(COMPONENT_OBJECTS_MANAGER, &CreateComponentOf<ObjectsManager>);
}

} // namespace Vesk::kavrel::ai
