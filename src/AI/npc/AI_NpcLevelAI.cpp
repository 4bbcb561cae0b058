#include "AI/npc/AI_NpcLevelAI.h"

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/npc/AI_AnimationConfigurator.h"

namespace Vesk::kavrel::ai
{

void RegisterNpcLevelAI()
{
    ComponentCreators::Get().Register(COMPONENT_ANIMATION_CONFIGURATOR, &CreateComponentOf<AnimationConfigurator>);
}

} // namespace Vesk::kavrel::ai
