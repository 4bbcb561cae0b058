/*
 * Fills the manager's component factory with one creator function for each tactics component slot,
 * so that the manager can build these components from their slot ids. Components that need nothing
 * beyond the manager share the CreateComponentOf template, while two with an extra constructor
 * argument have small creators of their own. The same call then adds the folder's script functions
 * and runs the registrations for level data, anchor scripts, network fire points and tactical
 * data.
 */
#include "AI/tactics/AI_TacticsLevelAI.h"

#include <new>

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/tactics/AI_AnchorScripts.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/tactics/AI_GrenadeAnalyzer.h"
#include "AI/tactics/AI_NetworkFirePoints.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "AI/tactics/AI_TacticalDataKeeper.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tactics/AI_TacticsLevelData.h"
#include "AI/tactics/AI_TacticalService.h"

namespace Vesk::kavrel::ai
{

namespace
{
IComponent* CreateSafetyAnalizer(Manager* manager)
{
    // With std::nothrow a failed allocation skips the constructor and gives null instead of
    // throwing, so whoever calls a creator can receive a null component.
    return new (std::nothrow) SafetyAnalizer(manager, SafetyAnalizer::DEFAULT_SCALE);
}

// The manager's own field (the tactical service keeps another).
IComponent* CreateTacticalField(Manager* manager)
{
    return new (std::nothrow) TacticalField(manager, false);
}
} // namespace

void RegisterTacticsLevelAI()
{
    ComponentCreators& creators = ComponentCreators::Get();
    creators.Register(COMPONENT_TACTICAL_LEVEL, &CreateComponentOf<TacticalLevel>);
    creators.Register(COMPONENT_FIRE_POSITION_ANALYZER, &CreateComponentOf<FirePositionAnalyzer>);
    creators.Register(COMPONENT_ANCHOR_MANAGER, &CreateComponentOf<AnchorManager>);
    creators.Register(COMPONENT_SAFETY_ANALIZER, &CreateSafetyAnalizer);
    creators.Register(COMPONENT_RISK_LEVEL_ANALYZER, &CreateComponentOf<RiskLevelAnalyzer>);
    creators.Register(COMPONENT_GRENADE_ANALYZER, &CreateComponentOf<GrenadeAnalyzer>);
    creators.Register(COMPONENT_TACTICAL_FIELD, &CreateTacticalField);
    creators.Register(COMPONENT_TACTICAL_SERVICE, &CreateComponentOf<TacticalService>);
    AddManagerScriptFunctions(GetTacticsScriptFunctions());
    RegisterTacticsLevelData();
    RegisterAnchorScriptCache();
    RegisterNetworkFirePoints();
    RegisterTacticalDataKeeper();
}

} // namespace Vesk::kavrel::ai
