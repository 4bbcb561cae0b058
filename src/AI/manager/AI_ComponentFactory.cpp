#include "AI/foundation/AI_ComponentFactory.h"

#include <new>

#include "AI/tactics/AI_AnchorManager.h"
#include "AI/manager/AI_ActionPipeManager.h"
#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/tactics/AI_GrenadeAnalyzer.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/perception/AI_WearFormManager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

const uint32_t priorityTable[NUM_COMPONENTS] = {5, 5, 5, 5, 5, 3, 3, 5, 4, 3, 3, 3, 3, 3, 3, 3, 4,
                                                0, 3, 3, 1, 4, 5, 5, 4, 3, 4, 4, 4, 4, 4, 2, 0};

namespace
{
const ComponentInfo g_Info[NUM_COMPONENTS] = {
    {"TacticalLevel", "tactical level", 5},
    {"SafetyAnalizer", "safety analyzer", 5},
    {"GrenadeAnalyzer", "grenade analyzer", 5},
    {"RoomAnalyzer", "room analyzer", 5},
    {"CamouflageAnalyzer", "global camouflage analyzer", 5},
    {"AnchorManager", "anchor manager", 3},
    {"ConferentionAnalyzer", "conferention analyzer", 3},
    {"RiskLevelAnalyzer", "risk level analyzer", 5},
    {"FirePositionAnalyzer", "fire position analyzer", 4},
    {"sound::SoundSystem", "sound system", 3},
    {"PathManager", "path manager", 3},
    {"ZoneManager", "zone manager", 3},
    {"WearFormManager", "wear form manager", 3},
    {"VisionAnalyzer", "vision analyzer", 3},
    {"AnimationConfigurator", "animation configurator", 3},
    {"ConditionsSystem", "conditions system", 3},
    {"KavrelMemoryManager", "memory manager", 4},
    {"NetworkManager", "network manager", 0},
    {"NavigateService", "navigate service", 3},
    {"SenseMachine", "sense machine", 3},
    {"Space", "space", 1},
    {"DynamicObstacleManager", "dynamic obstacles manager", 4},
    {"TacticalField", "tactical field", 5},
    {"TacticalService", "tactical service", 5},
    {"WorldWrapper", "world wrapper", 4},
    {"TaskSystemManager", "task system manager", 3},
    {"ActorPropertiesManager", "actor properties manager", 4},
    {"SoundTypeManager", "sound type manager", 4},
    {"EventScriptSystem", "event script system", 4},
    {"ActionPipeManager", "action pipe manager", 4},
    {"ActorManager", "actor manager", 4},
    {"ObjectsManager", "object manager", 2},
    {"ServiceThread", "service thread", 0},
};
const ComponentInfo g_Unknown = {"", "unknown", 0};
} // namespace

namespace
{
GlobalObjectWrapper<ComponentFactory, 7> g_Factory(GlobalObjectCategory{"AI"});
} // namespace

ComponentFactory* ComponentFactory::Get()
{
    return g_Factory.Get();
}

IComponent* ComponentFactory::CreateComponent(Manager* manager, uint32_t classId)
{
    VESK_MARK_ALLOCATION_SITE("ComponentFactory::CreateComponent");
    switch (classId)
    {
    case COMPONENT_CONDITIONS_SYSTEM:
        return new (std::nothrow) ConditionsSystem(manager);
    case COMPONENT_SERVICE_THREAD:
        return new (std::nothrow) ServiceThread(manager);
    case COMPONENT_EVENT_SCRIPT_SYSTEM:
        return new (std::nothrow) EventScriptSystem(manager);
    case COMPONENT_WORLD_WRAPPER:
        return new (std::nothrow) WorldWrapper(manager);
    case COMPONENT_OBJECTS_MANAGER:
        return new (std::nothrow) ObjectsManager(manager);
    case COMPONENT_NETWORK_MANAGER:
        return new (std::nothrow) NetworkManager(manager);
    case COMPONENT_SPACE:
        return new (std::nothrow) Space(manager);
    case COMPONENT_DYNAMIC_OBSTACLE_MANAGER:
        return new (std::nothrow) DynamicObstacleManager(manager);
    case COMPONENT_PATH_MANAGER:
        return new (std::nothrow) PathManager(manager);
    case COMPONENT_NAVIGATE_SERVICE:
        return new (std::nothrow) NavigateService(manager);
    case COMPONENT_ROOM_ANALYZER:
        return new (std::nothrow) RoomAnalyzer(manager);
    case COMPONENT_ANIMATION_CONFIGURATOR:
        return new (std::nothrow) AnimationConfigurator(manager);
    case COMPONENT_TASK_SYSTEM_MANAGER:
        return new (std::nothrow) TaskSystemManager(manager);
    case COMPONENT_MEMORY_MANAGER:
        return new (std::nothrow) KavrelMemoryManager(manager);
    case COMPONENT_ACTOR_PROPERTIES_MANAGER:
        return new (std::nothrow) ActorPropertiesManager(manager);
    case COMPONENT_ACTOR_MANAGER:
        return new (std::nothrow) ActorManager(manager);
    // The vision analyzer and the sound type manager.
    case COMPONENT_VISION_ANALYZER:
        return new (std::nothrow) VisionAnalyzer(manager);
    case COMPONENT_SOUND_TYPE_MANAGER:
        return new (std::nothrow) SoundTypeManager(manager);
    // The sound system (the guards' voices).
    case COMPONENT_SOUND_SYSTEM:
        return new (std::nothrow) sound::SoundSystem(manager);
    // The sense machine.
    case COMPONENT_SENSE_MACHINE:
        return new (std::nothrow) SenseMachine(manager);
    // The tactical level: the guards' groups and their exchange.
    case COMPONENT_TACTICAL_LEVEL:
        return new (std::nothrow) TacticalLevel(manager);
    // The zone manager and the wear form manager.
    case COMPONENT_ZONE_MANAGER:
        return new (std::nothrow) ZoneManager(manager);
    case COMPONENT_WEAR_FORM_MANAGER:
        return new (std::nothrow) WearFormManager(manager);
    // The camouflage analyzer.
    case CamouflageAnalyzer::CLASS_ID:
        return new (std::nothrow) CamouflageAnalyzer(manager);
    // The fire position analyzer: the fire point classes and the fire points' target records.
    case COMPONENT_FIRE_POSITION_ANALYZER:
        return new (std::nothrow) FirePositionAnalyzer(manager);
    // The anchor manager.
    case COMPONENT_ANCHOR_MANAGER:
        return new (std::nothrow) AnchorManager(manager);
    // Risk level and safety; the grenade analyzer.
    case COMPONENT_SAFETY_ANALIZER:
        return new (std::nothrow) SafetyAnalizer(manager, SafetyAnalizer::DEFAULT_SCALE);
    case COMPONENT_RISK_LEVEL_ANALYZER:
        return new (std::nothrow) RiskLevelAnalyzer(manager);
    case COMPONENT_GRENADE_ANALYZER:
        return new (std::nothrow) GrenadeAnalyzer(manager);
    // The action pipe manager.
    case COMPONENT_ACTION_PIPE_MANAGER:
        return new (std::nothrow) ActionPipeManager(manager);
    // The conference analyzer.
    case ConferentionAnalyzer::CLASS_ID:
        return new (std::nothrow) ConferentionAnalyzer(manager);
    // The tactical field.
    case COMPONENT_TACTICAL_FIELD:
        return new (std::nothrow) TacticalField(manager, false);
    // The tactical service: queued tactical questions on its own field.
    case COMPONENT_TACTICAL_SERVICE:
        return new (std::nothrow) TacticalService(manager);
    default:
        // Every id below NUM_COMPONENTS has its class above.
        VESK_ASSERT_TEXT(classId < NUM_COMPONENTS, "NULL");
        return nullptr;
    }
}

const ComponentInfo& ComponentFactory::GetInfo(uint32_t classId)
{
    return classId < NUM_COMPONENTS ? g_Info[classId] : g_Unknown;
}

uint32_t ComponentFactory::GetPriority(uint32_t classId)
{
    VESK_ASSERT_TEXT(classId < NUM_COMPONENTS, "id >= 0 && id < sizeof(priorityTable)/sizeof(DWORD)");
    return classId < NUM_COMPONENTS ? priorityTable[classId] : 0;
}

} // namespace Vesk::kavrel::ai
