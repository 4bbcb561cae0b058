// The one place that knows which component class belongs to which class id: it creates the
// component of an id for a manager and gives each id its release priority (higher goes first).
#pragma once

#include <cstdint>

#include "AI/foundation/ai_common.h"

namespace Vesk::kavrel::ai
{

class IComponent;
class Manager;

// Component class ids (= slots of the manager's table).
enum ComponentId : uint32_t
{
    COMPONENT_TACTICAL_LEVEL = 0,
    COMPONENT_SAFETY_ANALIZER = 1,
    COMPONENT_GRENADE_ANALYZER = 2,
    COMPONENT_ROOM_ANALYZER = 3,
    COMPONENT_CAMOUFLAGE_ANALYZER = 4,
    COMPONENT_ANCHOR_MANAGER = 5,
    COMPONENT_CONFERENTION_ANALYZER = 6,
    COMPONENT_RISK_LEVEL_ANALYZER = 7,
    COMPONENT_FIRE_POSITION_ANALYZER = 8,
    COMPONENT_SOUND_SYSTEM = 9,
    COMPONENT_PATH_MANAGER = 10,
    COMPONENT_ZONE_MANAGER = 11,
    COMPONENT_WEAR_FORM_MANAGER = 12,
    COMPONENT_VISION_ANALYZER = 13,
    COMPONENT_ANIMATION_CONFIGURATOR = 14,
    COMPONENT_CONDITIONS_SYSTEM = 15,
    COMPONENT_MEMORY_MANAGER = 16,
    COMPONENT_NETWORK_MANAGER = 17,
    COMPONENT_NAVIGATE_SERVICE = 18,
    COMPONENT_SENSE_MACHINE = 19,
    COMPONENT_SPACE = 20,
    COMPONENT_DYNAMIC_OBSTACLE_MANAGER = 21,
    COMPONENT_TACTICAL_FIELD = 22,
    COMPONENT_TACTICAL_SERVICE = 23,
    COMPONENT_WORLD_WRAPPER = 24,
    COMPONENT_TASK_SYSTEM_MANAGER = 25,
    COMPONENT_ACTOR_PROPERTIES_MANAGER = 26,
    COMPONENT_SOUND_TYPE_MANAGER = 27,
    COMPONENT_EVENT_SCRIPT_SYSTEM = 28,
    COMPONENT_ACTION_PIPE_MANAGER = 29,
    COMPONENT_ACTOR_MANAGER = 30,
    COMPONENT_OBJECTS_MANAGER = 31,
    COMPONENT_SERVICE_THREAD = 32,
};

// What the factory knows of an id: the class's name, the text its GetName returns and its
// release priority.
struct ComponentInfo
{
    const char* className;
    const char* name;
    uint32_t priority;
};

class ComponentFactory
{
public:
    virtual ~ComponentFactory() = default;
    // A new component of the id for the manager (reference count 0; the manager owns it), or
    // null: an id past 32 is the assertion "NULL", and a failed allocation gives null too.
    virtual IComponent* CreateComponent(Manager* manager, uint32_t classId);
    // The release priority of an id ("id >= 0 && id < sizeof(priorityTable)/sizeof(DWORD)").
    virtual uint32_t GetPriority(uint32_t classId);

    // The factory global object (built at priority 7); null before the global objects are built.
    static ComponentFactory* Get();

    static const ComponentInfo& GetInfo(uint32_t classId);
};

// Release priorities indexed by class id.
extern const uint32_t priorityTable[NUM_COMPONENTS];

} // namespace Vesk::kavrel::ai
