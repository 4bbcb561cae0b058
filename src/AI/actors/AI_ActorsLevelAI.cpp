#include "AI/actors/AI_ActorsLevelAI.h"

#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"

namespace Vesk::kavrel::ai
{

void RegisterActorsLevelAI()
{
    ComponentCreators& creators = ComponentCreators::Get();
    creators.Register(COMPONENT_ACTOR_MANAGER, &CreateComponentOf<ActorManager>);
    creators.Register(COMPONENT_ACTOR_PROPERTIES_MANAGER, &CreateComponentOf<ActorPropertiesManager>);
    creators.Register(COMPONENT_OBJECTS_MANAGER, &CreateComponentOf<ObjectsManager>);
}

} // namespace Vesk::kavrel::ai
