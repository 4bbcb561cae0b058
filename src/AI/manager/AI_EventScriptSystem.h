// The component that carries AI happenings to the level's script: a guard sees the player, an
// attention rises, a light is switched. Each happening is a script event of one of twelve kinds;
// the level script picks the kinds it wants, for every sender (a global function of the table
// "Level") or for one AI object (a local function), and the component calls them on the main
// thread during the synchronous AI step. It also keeps the scripts' delayed commands: script
// text to run, or a script function to call, after a delay of AI time.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Script/ScriptValue.h"

namespace Vesk::kavrel::ai
{

class Object;

// Script event kinds (the names scripts pass are those of EventScriptSystem::GetEventName).
enum EventScriptKind : uint32_t
{
    ESS_STOP_MOVE = 0,             // "EssStopMove": sender the NPC, argument the player
    ESS_SEE_CUSTOM_OBJECT = 1,     // "EssSeeCustomObject": argument a DWORD four-character code
    ESS_SEE_ACTOR = 2,             // "EssSeeActor"
    ESS_SEE_PLAYER = 3,            // "EssSeePlayer": argument the player
    ESS_SEE_BODY = 4,              // "EssSeeBody"
    ESS_RECIEVE_BODY_INFO = 5,     // "EssRecieveBodyInfo": argument the body
    ESS_DECAMOUFLAGE_PLAYER = 6,   // "EssDecamouflagePlayer"
    ESS_TURN_OFF_LIGHT = 7,        // "EssTurnOffLight": no sender, argument the light's DWORD id
    ESS_SWITCH_LIGHT = 8,          // "EssSwitchLight": no sender, argument DWORD2 (id, on)
    ESS_ATTENTION_ALARM = 9,       // "EssAttentionAlarm": argument the attention source's name
    ESS_BODY_CLINIC = 10,          // "EssBodyClinic": sender the NPC, argument the body
    ESS_ATTENTION_GUARDER = 11,    // "EssAttentionGuarder": argument the attention source's name
    ESS_NUM_KINDS = 12,
};

class EventScriptSystem : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_EVENT_SCRIPT_SYSTEM;
    // Entries of the fixed tables (callback names, handler lists, event names).
    static constexpr uint32_t MAX_KINDS = 32;
    // Texts of queued events between two UpdateMain calls, and characters of each (terminator
    // included).
    static constexpr uint32_t STRING_CACHE_SIZE = 64;
    static constexpr uint32_t STRING_CACHE_LENGTH = 64;
    // The table the event functions live in.
    static constexpr const char* LEVEL_TABLE = "Level";

    using Name = BufString<32, 0>;

    // One queued event.
    struct Action
    {
        uint32_t kind = 0;
        Object* sender = nullptr; // null for events without one
        utility::Variant argument;
        uint32_t global = 0; // 1 the kind's global function, 0 the sender's own function
    };

    // One delayed script command.
    struct SafeCommand
    {
        enum : uint32_t
        {
            KIND_TEXT = 0,     // run the text as script
            KIND_FUNCTION = 1, // call the function named by the text in the table
        };
        Name text;
        Name table;
        utility::LimitedTimer timer;
        utility::Variant first;
        utility::Variant second;
        uint32_t kind = KIND_TEXT;
    };

    // One local registration: the object and its function.
    struct LocalNotification
    {
        Object* sender = nullptr;
        Name function;
    };

    explicit EventScriptSystem(Manager* manager);
    ~EventScriptSystem() override;

    // IComponent
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "event script system"; }
    bool Initialize() override;
    void UpdateMain() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // Kind 1 (an actor was killed) drops the actor's local registrations with their queued
    // events; kinds 0 and 1 drop every event the departing object queued. Returns true.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // Posting (AI thread during the asynchronous step, or the main thread's message handling).
    void PostEvent(uint32_t kind, const utility::Variant& argument);
    void PostEvent(uint32_t kind, Object* sender, const utility::Variant& argument);

    // Registrations. An unknown event name does nothing. Without an object the kind gets its
    // global function (the given name or the kind's default); a local registration for the
    // object (or for no object) is made in every case.
    void RegisterEventHandler(const char* eventName, Object* object, const char* function);
    void RegisterLocal(uint32_t kind, Object* object, const char* function);
    void UnRegisterEventHandler(const char* eventName, Object* object);

    // Delayed commands.
    void Invoke(const char* text, float delay);
    void InvokeFunction(const char* table, const char* function, float delay, const utility::Variant& argument);
    // Removes every queued command whose text is the name (case-sensitive), whatever its kind.
    void BreakInvoke(const char* name);

    // Event names by index (0..31; past 11 empty), and the kind of a name (-1 when unknown).
    const char* GetEventName(uint32_t index) const;
    int32_t FindKind(const char* eventName) const;
    // The default function of a kind, or null when it has none.
    static const char* GetDefaultFunction(uint32_t kind);

    // State, for the script table, the save and tests.
    uint32_t GetGlobalMask() const { return m_GlobalMask; }
    uint32_t GetLocalMask() const { return m_LocalMask; }
    const char* GetCallbackName(uint32_t kind) const;
    // The object's local function for the kind, or null.
    const char* GetLocalFunction(uint32_t kind, const Object* object) const;
    uint32_t NumLocalHandlers(uint32_t kind) const;
    uint32_t NumQueuedEvents() const { return m_Events.Size(); }
    const Action& GetQueuedEvent(uint32_t index) const { return m_Events[index]; }
    uint32_t NumQueuedCommands() const { return m_Commands.Size(); }
    const SafeCommand& GetQueuedCommand(uint32_t index) const { return m_Commands[index]; }
    uint32_t NumCachedStrings() const { return m_StringCacheFill; }

private:
    using LocalList = BufArray<LocalNotification, 2>;

    // Queues one action; a text argument takes a string-cache entry. False when dropped.
    bool QueueAction(uint32_t kind, Object* sender, const utility::Variant& argument, uint32_t global);
    // Copies a text into the next string-cache entry (cut at 63 characters with a warning);
    // null when the cache is full (with a warning).
    const char* CacheString(const char* text);
    LocalNotification* FindLocal(uint32_t kind, const Object* object);
    // Removes the object's local entry of the kind and its queued local events.
    void RemoveLocal(uint32_t kind, const Object* object);
    // Removes every queued event the object sent.
    void RemoveEventsOf(const Object* object);
    void RunCommand(const SafeCommand& command);
    // Calls the action's function in the table "Level" (the kind's global one, or the sender's).
    void Dispatch(const Action& action);
    // The arguments of the action's function by its kind and rule; -1 when its argument has the
    // wrong type.
    int32_t BuildArguments(const Action& action, ScriptValue* args);
    bool CheckKind(uint32_t kind, const char* what) const;
    void FreeCommandArguments(SafeCommand& command);

    Name m_CallbackNames[MAX_KINDS];
    uint32_t m_GlobalMask = 0;
    LocalList m_Local[MAX_KINDS];
    uint32_t m_LocalMask = 0;
    Name m_EventNames[MAX_KINDS];
    char m_StringCache[STRING_CACHE_SIZE][STRING_CACHE_LENGTH];
    uint32_t m_StringCacheFill = 0;
    BufArray<Action, 8> m_Events;
    BufArray<SafeCommand, 16> m_Commands;
    CriticalSection m_Lock;
    char m_FourCC[2][8];
};

} // namespace Vesk::kavrel::ai
