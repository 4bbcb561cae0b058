// The actor's set-up: the components it works through (task system, memory, condition
// registers, properties with their logic), its view cones, and the character's "AI_" parameters;
// the re-binding to another properties record; and the release of all of it.
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_AnchorRegistry.h"
#include "AI/manager/AI_AttributesSence.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/actors/AI_ITaskSystem.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

// The eye set's default cone: field of view (radians) and distance.
void ActorEyeDefaultCone(float* fov, float* distance);

namespace
{

// The component of a slot when it is of the class wanted; a slot that a factory of another kind
// filled with another class answers null, so the actor reports the missing part instead of using it.
template <class T> T* Find(const Manager* manager, uint32_t classId)
{
    // A failed cast gives null, so callers test the result once for both a wrong class and an
    // absent component.
    return dynamic_cast<T*>(GetComponentAt(manager, classId));
}

// A key that is missing and a key whose value has another type both answer null, so an integer
// given for a float key counts as not given. The pointer leads into the table's own node and holds
// only as long as that node does.
const utility::Variant* Value(const utility::VariantTableParams* params, const char* key, int32_t type)
{
    const utility::VariantTableParams::Node* node = params->Find(key);
    if (node == nullptr || node->value.Type != type)
        return nullptr;
    return &node->value;
}

// An integer key also takes a DWORD value.
const utility::Variant* IntegerValue(const utility::VariantTableParams* params, const char* key)
{
    const utility::VariantTableParams::Node* node = params->Find(key);
    if (node == nullptr)
        return nullptr;
    const int32_t type = node->value.Type;
    return type == utility::Variant::VARIANT_TYPE_INT || type == utility::Variant::VARIANT_TYPE_DWORD
               ? &node->value
               : nullptr;
}

// Meant for values IntegerValue has accepted, because anything that is not an INT is read as a
// DWORD. A DWORD of 0xFFFFFFFF becomes -1, which the accuracy grade's range check then refuses.
int32_t IntegerOf(const utility::Variant& value)
{
    return value.Type == utility::Variant::VARIANT_TYPE_INT ? value.GetInt() : int32_t(value.GetDWORD());
}

// A key with default false sets its bit only when present and true; one with default true clears
// it only when present and false.
uint32_t ApplyBool(const utility::VariantTableParams* params, const char* key, uint32_t word, uint32_t bit,
                   bool byDefault)
{
    // The bit is written in either case, so what the word held for it before does not survive: a
    // missing key, or one of another type, puts the bit back to the default.
    const utility::Variant* v = Value(params, key, utility::Variant::VARIANT_TYPE_BOOL);
    const bool on = v != nullptr ? v->GetBool() : byDefault;
    return on ? (word | bit) : (word & ~bit);
}

// The default properties record while no properties manager is in its slot.
const ActorProperties& FallbackProperties()
{
    // Built at the first call and kept until the program ends, so an actor may hold its address in
    // m_Properties without owning it. Actors without a properties manager share this one record.
    static const ActorProperties record;
    return record;
}

} // namespace

// Builds the actor's parts in the order of their needs: task system, memory, conditions, then the
// properties that join them to a logic, then the cones and parameters. A missing task system,
// memory or set of condition registers ends it with false; what was obtained until then stays in
// the members, where Detach releases it.
bool Actor::Initialize(const utility::VariantTableParams* params)
{
    VESK_ASSERT_TEXT(m_Manager != nullptr, "m_Manager != NULL");
    ApplyParameters(params);

    // The default task system is a starting value. SetProperties below replaces it when the
    // record's task file is found and otherwise leaves it in use.
    ITaskSystems* tasks = Find<ITaskSystems>(m_Manager, COMPONENT_TASK_SYSTEM_MANAGER);
    m_TaskSystem = tasks != nullptr ? tasks->GetDefaultTaskSystem() : nullptr;
    if (m_TaskSystem == nullptr)
    {
        LogWarning("WARNING: No task system for actor <%s>", GetLogName());
        return false;
    }

    MemoryKinds* memories = Find<MemoryKinds>(m_Manager, COMPONENT_MEMORY_MANAGER);
    m_Memory = memories != nullptr ? memories->NewMemory() : nullptr;
    if (m_Memory == nullptr)
    {
        LogWarning("WARNING: No memory for actor <%s>", GetLogName());
        return false;
    }
    // The memory gets this actor through two of its interfaces. The listener is passed as an
    // IMemoryListener, the type OnMemoryChanged later casts back from when another actor's memory
    // names its receiver.
    m_Memory->SetDebugDraw(static_cast<IDebugDrawCheck*>(this));
    m_Memory->SetListener(static_cast<IMemoryListener*>(this));

    ConditionsSystem* conditions = Find<ConditionsSystem>(m_Manager, ConditionsSystem::ClassId);
    m_Conditions =
        conditions != nullptr ? conditions->NewConditions(ConditionsSystem::ACTOR_CONDITIONS) : nullptr;
    if (m_Conditions == nullptr)
    {
        LogWarning("WARNING: No condition registers for actor <%s>", GetLogName());
        return false;
    }
    // The map is built on the address of the condition registers' bool cache, so the conditions
    // have to exist first.
    m_MemoryConditionsMap = utility::new_static<RegsMap>(&m_Conditions->GetCache()->GetBoolCache());
    VESK_ASSERT_TEXT(m_MemoryConditionsMap != nullptr, "m_MemoryConditionsMap != NULL");

    ActorPropertiesManager* properties =
        Find<ActorPropertiesManager>(m_Manager, ActorPropertiesManager::ClassId);
    // Has to come after the conditions are made, since SetProperties loads a logic only with both
    // a task system and conditions present. The record set here stays unless the parameters carry
    // an AI_Logic key.
    SetProperties(properties != nullptr ? &properties->GetDefault() : &FallbackProperties());

    SetAccuracy(0.5f);
    // The voice template of the character's template.
    SetupVoiceTemplate(nullptr);

    float fov = 0.0f;
    float distance = 0.0f;
    ActorEyeDefaultCone(&fov, &distance);
    // The cones get the default before the parameters are read, because InitializeCustomParams
    // takes cone 0's values for a vision key that is not given.
    for (uint32_t i = 0; i < Sense::NUM_CONES; ++i)
    {
        Sense::Cone& cone = m_Sense.GetCone(i);
        cone.m_fFov = fov;
        cone.m_fRange = distance;
        cone.m_fNearRange = distance * 0.5f;
    }

    // Cleared before the custom parameters are read: they set F_PROTECT_AUTO_ENABLE and
    // F_WATCH_ACTORS in this word, and clearing it later would lose both.
    m_ActorFlags = 0;
    if (params != nullptr)
    {
        if (!InitializeCustomParams(params))
            LogWarning("WARNING: Can't initialize custom params for actor <%s>", GetLogName());
        const utility::Variant* friendPlayer =
            Value(params, "AI_FriendPlayer", utility::Variant::VARIANT_TYPE_OBJECT);
        if (friendPlayer != nullptr && friendPlayer->GetPointer() != nullptr)
        {
            // The pointer is taken as an Object first and narrowed to Player only after IsPlayer
            // agrees. Any other object leaves m_FriendPlayer as it was.
            Object* object = static_cast<Object*>(friendPlayer->GetPointer());
            if (object->IsPlayer())
                m_FriendPlayer = static_cast<Player*>(object);
        }
    }

    // The transformers start from cone 0 only now, after the parameters, so that they take over a
    // radius or field of view the character sets for himself.
    for (ViewconeTransformer& transformer : m_Viewcones)
        transformer.Initialize(m_Sense.GetCone(0));

    // A weapon carried, raised or on the shoulder.
    m_Conditions->SetBool("ACTOR_HAS_WEAPON", VESK_INVALID, GetFire().m_ActiveWeapon != nullptr);
    return true;
}

// Looks the anchor up by its code and takes it only when it has a class. A missing name, an
// unusable code or an unknown anchor leaves m_AlertAnchor unchanged, while an anchor without a
// class clears it.
void Actor::SetupAlertAnchor(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return;
    // The code serves as the registry's key; 0 and VESK_INVALID stand for no usable id and end the
    // search without a warning.
    const uint32_t code = StringToFourCC(name);
    if (code == 0 || code == VESK_INVALID)
        return;
    IAnchorRegistry* anchors = ComponentInSlot<IAnchorRegistry>(m_Manager);
    Anchor* anchor = anchors != nullptr ? anchors->FindAnchor(code) : nullptr;
    if (anchor == nullptr)
    {
        // Four characters of the code and the closing zero.
        char text[5];
        LogWarning("WARNING: there are no alert anchor[%s] for actor %s", FourCCToString(code, text, sizeof(text)),
                   GetLogName());
        return;
    }
    // An anchor without a class has nothing to do when used.
    if (anchor->GetAnchorClass() == nullptr)
    {
        LogWarning("WARNING: Bad anchor action identifier for anchor[%X] for actor %s", code, GetLogName());
        m_AlertAnchor = nullptr;
        return;
    }
    m_AlertAnchor = anchor;
}

// Reads the character's keys over what Initialize has already set, so it relies on the cones, the
// conditions and a first properties record being there. Keys of the wrong type count as missing,
// and null parameters change nothing.
bool Actor::InitializeCustomParams(const utility::VariantTableParams* params)
{
    if (params == nullptr)
        return true;

    // The actor's form and his body's form (the clothes he wears; his form when not given or
    // not known).
    if (auto* zones = dynamic_cast<IZones*>(GetComponentAt(m_Manager, IZones::ClassId)))
    {
        const auto nameOf = [&](const char* key) -> const char* {
            const utility::Variant* v = Value(params, key, utility::Variant::VARIANT_TYPE_STRING);
            return v != nullptr ? v->GetString() : nullptr;
        };
        if (const char* name = nameOf("AI_Form"))
        {
            // The body form follows the form at first, even when the form is unknown and both
            // become -1. A body form given below then overrides it.
            m_Form = zones->GetFormId(name);
            if (m_Form == -1)
                LogWarning("WARNING: Can't find form %s. Actor <%s>", name, GetLogName());
            m_BodyForm = m_Form;
        }
        if (const char* name = nameOf("AI_BodyForm"))
        {
            m_BodyForm = zones->GetFormId(name);
            if (m_BodyForm == -1)
            {
                // An empty body form is an accepted way to ask for the actor's own form, so only a
                // name that was really given is reported. With AI_Form found as 3 and an unknown
                // AI_BodyForm, the body form ends as 3.
                if (name[0] != '\0')
                    LogWarning("WARNING: Can't find body form %s. Actor <%s>", name, GetLogName());
                m_BodyForm = m_Form;
            }
        }
        else if (m_BodyForm == -1)
            m_BodyForm = m_Form;
    }

    if (const utility::Variant* logic = Value(params, "AI_Logic", utility::Variant::VARIANT_TYPE_STRING))
    {
        ActorPropertiesManager* manager =
            Find<ActorPropertiesManager>(m_Manager, ActorPropertiesManager::ClassId);
        const char* name = logic->GetString();
        const ActorProperties* record = manager != nullptr && name != nullptr && name[0] != '\0'
                                            ? manager->GetActorProperties(name)
                                            : nullptr;
        // An empty or unknown logic name ends at the manager's default record, or at the fallback
        // record without a manager, so SetProperties gets a valid record on each of these ways.
        if (record == nullptr)
            record = manager != nullptr ? &manager->GetDefault() : &FallbackProperties();
        SetProperties(record);
    }

    // The bits are gathered in a copy that starts from the present word, so configuration bits
    // without a key here keep their value, while those with a key are set anew from the key or its
    // default.
    uint32_t config = m_Config;
    config = ApplyBool(params, "AI_Subordinate", config, CONFIG_SUBORDINATE, false);
    config = ApplyBool(params, "AI_CanGoAside", config, CONFIG_CAN_GO_ASIDE, true);
    config = ApplyBool(params, "AI_CanLookPlayer", config, CONFIG_CAN_LOOK_PLAYER, true);
    config = ApplyBool(params, "AI_CanLookAround", config, CONFIG_CAN_LOOK_AROUND, true);
    config = ApplyBool(params, "AI_CanCallAlert", config, CONFIG_CAN_CALL_ALERT, true);
    config = ApplyBool(params, "AI_EnableAlways", config, CONFIG_ENABLE_ALWAYS, false);
    config = ApplyBool(params, "AI_DontWalkGuarder", config, CONFIG_DONT_WALK_GUARDER, false);
    config = ApplyBool(params, "AI_CanMoveBody", config, CONFIG_CAN_MOVE_BODY, false);
    config = ApplyBool(params, "AI_CanPickupDecoy", config, CONFIG_CAN_PICKUP_DECOY, true);
    config = ApplyBool(params, "AI_IgnoreLightSwitch", config, CONFIG_IGNORE_LIGHT_SWITCH, false);
    m_Config = config;
    m_ActorFlags = ApplyBool(params, "AI_ProtectAutoEnable", m_ActorFlags, F_PROTECT_AUTO_ENABLE, false);
    m_ActorFlags = ApplyBool(params, "AI_WatchActors", m_ActorFlags, F_WATCH_ACTORS, false);
    const utility::Variant* cantOpen =
        Value(params, "AI_CantOpenLockedDoor", utility::Variant::VARIANT_TYPE_BOOL);
    SetMode(MODE_CAN_OPEN_LOCK_DOOR, cantOpen != nullptr && cantOpen->GetBool());
    // The voice template the parameters name.
    if (const utility::Variant* voice = Value(params, "AI_VoiceTemlate", utility::Variant::VARIANT_TYPE_STRING))
        SetupVoiceTemplate(voice->GetString());

    // The actor's own alarm anchor, by its four-character id.
    if (const utility::Variant* alert = Value(params, "AI_AlertAnchor", utility::Variant::VARIANT_TYPE_STRING))
        SetupAlertAnchor(alert->GetString());

    // Accuracy by the key's grade; a grade outside 1 to 4 is a data error that keeps 0.5.
    static const float accuracyMap[] = {0.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    // Grade 2 is the default and maps to 0.5, so a missing key gives 0.5 without a warning. Grade
    // 1 gives 0.75, grade 3 gives 0.25 and grade 4 gives 0; the entry at 0 only fills the index,
    // since the test below asks for more than 0.
    int32_t grade = 2;
    if (const utility::Variant* v = IntegerValue(params, "AI_FireAccurancy"))
        grade = IntegerOf(*v);
    if (grade > 0 && grade < int32_t(sizeof(accuracyMap) / sizeof(accuracyMap[0])))
        SetAccuracy(accuracyMap[grade]);
    else
    {
        LogWarning("WARNING: Fire accuracy %d of actor <%s> is outside 1 to 4; 0.5 is kept", grade,
                   GetLogName());
        SetAccuracy(0.5f);
    }

    const utility::Variant* group = IntegerValue(params, "AI_AlertGroup");
    // Only the low byte is kept, without a warning: 300 becomes group 44 and -1 becomes 255. A
    // missing key gives group 0, so an earlier group does not stay. The two groups below follow
    // the same rule.
    m_AlertGroup = uint8_t(group != nullptr ? uint32_t(IntegerOf(*group)) & 0xFFu : 0u);
    group = IntegerValue(params, "AI_IdleGroup");
    m_IdleGroup = uint8_t(group != nullptr ? uint32_t(IntegerOf(*group)) & 0xFFu : 0u);
    group = IntegerValue(params, "AI_DisableGroup");
    m_DisableGroup = uint8_t(group != nullptr ? uint32_t(IntegerOf(*group)) & 0xFFu : 0u);

    Sense::Cone& own = m_Sense.GetCone(0);
    float radius = own.m_fRange;
    if (const utility::Variant* v = Value(params, "AI_VisionRadius", utility::Variant::VARIANT_TYPE_FLOAT))
        radius = v->GetFloat();
    // The key is in degrees and the cone in radians. The default is turned into degrees first so
    // that both cases pass through the one conversion back.
    float fovDegrees = own.m_fFov * EyeAttributes::RAD_TO_DEG;
    if (const utility::Variant* v = Value(params, "AI_VisionFOV", utility::Variant::VARIANT_TYPE_FLOAT))
        fovDegrees = v->GetFloat();
    const float fov = fovDegrees * EyeAttributes::DEG_TO_RAD;
    // Every cone gets the same values, so differences between cones do not outlive this loop. An
    // AI_VisionRadius of 30 gives a range of 30 and a near range of 15.
    for (uint32_t i = 0; i < Sense::NUM_CONES; ++i)
    {
        Sense::Cone& cone = m_Sense.GetCone(i);
        cone.m_fFov = fov;
        cone.m_fRange = radius;
        cone.m_fNearRange = radius * 0.5f;
    }

    // A radius of -1 means the character sets none, and the value already in the tactical data
    // stays.
    if (const utility::Variant* v = Value(params, "AI_GroupRadius", utility::Variant::VARIANT_TYPE_FLOAT))
        if (v->GetFloat() != -1.0f && m_TacticalData != nullptr)
            m_TacticalData->m_GroupRadius = v->GetFloat();

    // Script events the character names get this actor as a local sender.
    if (EventScriptSystem* events = Find<EventScriptSystem>(m_Manager, EventScriptSystem::ClassId))
        for (uint32_t kind = 0; kind < 32; ++kind)
        {
            // The event names are expected without gaps: the first null or empty one ends the
            // search, and kinds behind it get no handler even if the character names one.
            const char* eventName = events->GetEventName(kind);
            if (eventName == nullptr || eventName[0] == '\0')
                break;
            // The event's name is itself the parameter key, and the key's string is the handler
            // registered for this actor.
            const utility::Variant* handler = Value(params, eventName, utility::Variant::VARIANT_TYPE_STRING);
            if (handler != nullptr && handler->GetString() != nullptr && handler->GetString()[0] != '\0')
                events->RegisterLocal(kind, this, handler->GetString());
        }
    return true;
}

// Binds the actor to a record in a fixed order: the task system first, then the logic, which needs
// that system's state registers, and last the special tasks, whose numbers are registers of the
// same system. It may run again on a living actor, as it does when AI_Logic is given.
void Actor::SetProperties(const ActorProperties* properties)
{
    VESK_ASSERT_TEXT(properties != nullptr, "properties != NULL");
    if (properties == nullptr)
        return;
    // Only the address is kept, so the record must live as long as the actor refers to it.
    m_Properties = properties;
    ITaskSystems* tasks = Find<ITaskSystems>(m_Manager, COMPONENT_TASK_SYSTEM_MANAGER);
    ITaskSystem* system = tasks != nullptr ? tasks->GetTaskSystem(properties->m_TaskFile.Get()) : nullptr;
    // A task file that is not found keeps the task system in use before, and the logic and special
    // tasks below are then bound to that one.
    if (system == nullptr)
        LogWarning("WARNING: Can't find task system <%s> for actor <%s>", properties->m_TaskFile.Get(),
                   GetLogName());
    else
        m_TaskSystem = system;

    if (m_Logic != nullptr)
        m_Logic->Release();
    // Cleared at once, so that a failed load or a missing part below leaves no logic rather than a
    // pointer to the released one.
    m_Logic = nullptr;
    if (m_TaskSystem != nullptr && m_Conditions != nullptr)
    {
        // The logic is asked for with the state registers of the task system and the condition
        // registers of this actor. A change of task system therefore needs the logic fetched anew.
        logic::LogicCache cache;
        cache.pStateRegCache = m_TaskSystem->GetRegCache();
        cache.pCondRegCache = m_Conditions->GetCache();
        m_Logic = logic::LogicManager::GetSg().GetLogic(properties->m_LogicFile.Get(), cache, 0);
        if (m_Logic == nullptr)
            LogWarning("WARNING: Can't load logic <%s> for actor <%s>", properties->m_LogicFile.Get(),
                       GetLogName());
    }

    const StateRegCache* registers = m_TaskSystem != nullptr ? m_TaskSystem->GetRegCache() : nullptr;
    for (uint32_t i = 0; i < NUM_SPECIAL_TASKS; ++i)
    {
        const uint32_t reg =
            registers != nullptr ? registers->GetCache().Find(SPECIAL_TASK_NAMES[i]) : VESK_INVALID;
        // -1 marks a special task that the task system has no register for; without a task system
        // each of them is -1.
        m_SpecialTasks[i] = reg == VESK_INVALID ? -1 : int32_t(reg);
    }
}

// Gives the parts back and clears each pointer afterwards, so a second call finds none of them to
// release again. Work that still needs the memory or the conditions has to stand before their
// release.
void Actor::Detach()
{
    // The enemy records are forgotten (and the current enemy's conditions written) while the
    // conditions are still there.
    enemyinfo::ForgetAllPlayers(this);
    if (m_Memory != nullptr)
    {
        MemoryKinds* memories = Find<MemoryKinds>(m_Manager, COMPONENT_MEMORY_MANAGER);
        if (memories != nullptr)
            memories->ReleaseMemory(m_Memory);
        // The null pointer is also what makes OnMemoryChanged, HasRiskPoint and Synchronize leave
        // this actor's memory alone from here on.
        m_Memory = nullptr;
    }
    // The task system belongs to its manager, so the actor only drops the pointer.
    m_TaskSystem = nullptr;
    if (m_Conditions != nullptr)
    {
        // The destructor is called by hand while the pointer is still good, before lgc_delete
        // takes it; the two lines belong together in this order.
        m_Conditions->~Conditions();
        logic::lgc_delete(m_Conditions);
        m_Conditions = nullptr;
    }
    if (m_MemoryConditionsMap != nullptr)
    {
        // The map was made with new_static and has to go back through the matching delete_static.
        utility::delete_static(m_MemoryConditionsMap);
        m_MemoryConditionsMap = nullptr;
    }
    if (m_Logic != nullptr)
    {
        m_Logic->Release();
        m_Logic = nullptr;
    }
    // The decamouflage states (the analyzer drops them too).
    ReleaseDecamouflageStates();
    // Only the pointer is dropped: it must not outlive the records forgotten at the start.
    m_CurrentEnemyInfo = nullptr;
    if (m_EnemyMark != nullptr)
    {
        utility::delete_dynamic(m_EnemyMark);
        m_EnemyMark = nullptr;
    }
}

} // namespace Vesk::kavrel::ai
