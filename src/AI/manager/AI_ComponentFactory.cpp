/*
 * Creates AI components by class id and answers questions about their names and priorities.
 * CreateComponent builds five kinds itself and passes the other valid ids to ComponentCreators, a
 * table of function pointers that Register fills and Find reads. A creator must therefore be
 * registered before a component of its id is asked for. The two static tables are indexed by the
 * same ids, and lookups past NUM_COMPONENTS yield fallbacks instead of reading outside them.
 */
#include "AI/foundation/AI_ComponentFactory.h"

#include <cstdio>
#include <new>

#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_ActionPipeManager.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

// Indexed by class id. The numbers repeat the third column of g_Info, so a changed priority has to
// be entered in both tables.
const uint32_t priorityTable[NUM_COMPONENTS] = {5, 5, 5, 5, 5, 3, 3, 5, 4, 3, 3, 3, 3, 3, 3, 3, 4,
                                                0, 3, 3, 1, 4, 5, 5, 4, 3, 4, 4, 4, 4, 4, 2, 0};

namespace
{
// The position of a row is its class id, so a new row must go where its enumerator stands, with
// priorityTable extended at the same place.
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
// GetInfo returns a reference, so an id out of range needs an object of static lifetime to refer
// to.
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

// Returns null when the allocation fails, when no creator is registered or when the id is out of
// range, so the result has to be tested before use.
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
    case COMPONENT_ACTION_PIPE_MANAGER:
        return new (std::nothrow) ActionPipeManager(manager);
    default:
        // The classes of the folders above the manager come from their registered creators.
        if (classId < NUM_COMPONENTS)
            return ComponentCreators::Get().Create(manager, classId);
        VESK_ASSERT_TEXT(false, "NULL");
        return nullptr;
    }
}

// Registering the same creator twice succeeds, while a different one for a taken id is refused and
// the first stays in place.
bool ComponentCreators::Register(uint32_t classId, ComponentCreator creator)
{
    if (classId >= NUM_COMPONENTS || creator == nullptr)
    {
        VESK_ASSERT_TEXT(false, "classId < NUM_COMPONENTS && creator != NULL");
        return false;
    }
    ComponentCreator expected = nullptr;
    // A failed exchange stores the present creator in expected, which is why the second test can
    // tell a repeated registration from a conflicting one.
    if (m_Creators[classId].compare_exchange_strong(expected, creator, std::memory_order_acq_rel) ||
        expected == creator)
        return true;
    char text[96];
    std::snprintf(text, sizeof(text), "a second creator for component %u (%s)", classId,
                  ComponentFactory::GetInfo(classId).className);
    VESK_ASSERT_TEXT(false, text);
    return false;
}

ComponentCreator ComponentCreators::Find(uint32_t classId) const
{
    // The acquire load pairs with the release half of the exchange in Register, so a thread that
    // sees the pointer also sees what was written before it.
    return classId < NUM_COMPONENTS ? m_Creators[classId].load(std::memory_order_acquire) : nullptr;
}

IComponent* ComponentCreators::Create(Manager* manager, uint32_t classId) const
{
    if (ComponentCreator creator = Find(classId); creator != nullptr)
        return creator(manager);
    char text[96];
    std::snprintf(text, sizeof(text), "no creator registered for component %u (%s)", classId,
                  ComponentFactory::GetInfo(classId).className);
    VESK_ASSERT_TEXT(false, text);
    return nullptr;
}

ComponentCreators& ComponentCreators::Get()
{
    // Built on the first call, which lets static initializers elsewhere register creators without
    // depending on the order of initialization.
    static ComponentCreators creators;
    return creators;
}

const ComponentInfo& ComponentFactory::GetInfo(uint32_t classId)
{
    return classId < NUM_COMPONENTS ? g_Info[classId] : g_Unknown;
}

uint32_t ComponentFactory::GetPriority(uint32_t classId)
{
    VESK_ASSERT_TEXT(classId < NUM_COMPONENTS, "id >= 0 && id < sizeof(priorityTable)/sizeof(DWORD)");
    // The fallback 0 is also a real priority, held by ids 17 and 32, so it cannot serve as an
    // error mark.
    return classId < NUM_COMPONENTS ? priorityTable[classId] : 0;
}

} // namespace Vesk::kavrel::ai
