/*
 * Hands the level AI the address of one creator function per navigation component class, keyed by
 * component id, then the folder's script functions and its level data readers, without itself
 * constructing any component.
 */
#include "AI/navigation/AI_NavigationLevelAI.h"

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_NavigationLevelData.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/navigation/AI_Space.h"

namespace Vesk::kavrel::ai
{

void RegisterNavigationLevelAI()
{
    ComponentCreators& creators = ComponentCreators::Get();
    // A component class added to this folder needs its own id and its own line here, or this
    // function gives the manager no creator for it.
    creators.Register(COMPONENT_NETWORK_MANAGER, &CreateComponentOf<NetworkManager>);
    creators.Register(COMPONENT_SPACE, &CreateComponentOf<Space>);
    creators.Register(COMPONENT_DYNAMIC_OBSTACLE_MANAGER, &CreateComponentOf<DynamicObstacleManager>);
    creators.Register(COMPONENT_PATH_MANAGER, &CreateComponentOf<PathManager>);
    creators.Register(COMPONENT_NAVIGATE_SERVICE, &CreateComponentOf<NavigateService>);
    creators.Register(COMPONENT_ROOM_ANALYZER, &CreateComponentOf<RoomAnalyzer>);
    AddManagerScriptFunctions(GetNavigationScriptFunctions());
    RegisterNavigationLevelData();
}

} // namespace Vesk::kavrel::ai
