/*
 * Queues script events and delayed script commands, and turns them into calls of script functions
 * in UpdateMain. PostEvent checks the global and per-object registrations and stores the events
 * that match; Invoke and InvokeFunction store commands with a timer. UpdateMain first takes out
 * and runs the commands that are due, then dispatches the events, so an event posted by a command
 * goes out in the same pass. Texts of queued events sit in a fixed cache that is emptied with the
 * queue, whereas commands own their texts and must free them. Save and Load carry all of this in
 * one fixed order.
 */
#include "AI/manager/AI_EventScriptSystem.h"

#include <cstdio>
#include <cstring>

#include "AI/manager/AI_ActorRoster.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/ai_common.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

namespace
{
// One row per event kind: the name scripts register under and the function called when a
// registration gives none.
struct KindInfo
{
    const char* name;
    const char* function;
};
// The row number is the kind and also its bit in the masks. A null function means no default: kind
// 3 registered without a function gets OnSeePlayer, kind 4 gets OnDefaultCallback from
// FunctionOrDefault.
const KindInfo g_Kinds[ESS_NUM_KINDS] = {
    {"EssStopMove", "OnStopMove"},
    {"EssSeeCustomObject", nullptr},
    {"EssSeeActor", nullptr},
    {"EssSeePlayer", "OnSeePlayer"},
    {"EssSeeBody", nullptr},
    {"EssRecieveBodyInfo", nullptr},
    {"EssDecamouflagePlayer", nullptr},
    {"EssTurnOffLight", "OnTurnOffLight"},
    {"EssSwitchLight", "OnTurnSwitchLight"},
    {"EssAttentionAlarm", nullptr},
    {"EssBodyClinic", nullptr},
    {"EssAttentionGuarder", nullptr},
};

// Bounds of the stored queues and lists: a count past them is a damaged record.
constexpr uint32_t MAX_STORED_ENTRIES = 4096;

// The object a manager event names (OBJECT or ACTOR; an actor's AI object is its first base).
Object* ObjectOf(const Variant& value)
{
    if (value.Type != Variant::VARIANT_TYPE_OBJECT && value.Type != Variant::VARIANT_TYPE_ACTOR)
        return nullptr;
    return static_cast<Object*>(value.GetPointer());
}

ScriptValue ObjectValue(Object* object)
{
    ScriptValue value;
    return Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, object).ToScriptValue(value, nullptr);
}

// Vectors are handed to scripts as tables, so g_ScriptMgr must exist here; RunCommand and
// UpdateMain test it before their calls lead to this point.
ScriptValue ArgumentValue(const Variant& argument)
{
    ScriptValue value;
    const bool vector =
        argument.Type == Variant::VARIANT_TYPE_VECTOR3 || argument.Type == Variant::VARIANT_TYPE_BOOL_VECTOR3;
    return argument.ToScriptValue(value, vector ? g_ScriptMgr->NewTempTable() : nullptr);
}

// ---- save items of this record ------------------------------------------------------------

// An event or command argument.
struct VariantItem
{
    // Points at the caller's argument, so the same item serves as the source when saving and as
    // the target when loading.
    Variant* value;
};

} // namespace

namespace utility
{

// Stores a type tag followed by a payload whose length depends on the tag. Write and Read must
// treat each type alike, or the rest of the record is read from the wrong place.
template <> struct SerializeAdapterObject<VariantItem> : PlainAdapterBase<VariantItem>
{
    static constexpr uint32_t kSize = Variant::SAVED_SIZE;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('v'); }
    static bool ReadFormat(ILoad* l, char* error) { return ReadItemMark(l, error, 'v'); }
    static bool Write(ISave* s, char* error, const VariantItem& v, IManager* manager, uint32_t options)
    {
        const Variant& value = *v.value;
        if (!s->WriteDword(uint32_t(value.Type)))
            return false;
        switch (value.Type)
        {
        case Variant::VARIANT_TYPE_DWORD:
        case Variant::VARIANT_TYPE_INT:
        case Variant::VARIANT_TYPE_FLOAT:
        case Variant::VARIANT_TYPE_BOOL:
            // The raw word is stored whatever the type, so a float keeps its exact bits and Read
            // takes it back with ReadFloat.
            return s->WriteDword(value.GetWord(0));
        case Variant::VARIANT_TYPE_DWORD2:
            return s->WriteDword(value.GetWord(0)) && s->WriteDword(value.GetWord(1));
        case Variant::VARIANT_TYPE_VECTOR3:
            return s->WriteDword(value.GetWord(0)) && s->WriteDword(value.GetWord(1)) &&
                   s->WriteDword(value.GetWord(2));
        case Variant::VARIANT_TYPE_STRING:
            // A null text is stored as an empty one and comes back as an owned empty string, no
            // longer null.
            return s->WriteString(value.GetString() != nullptr ? value.GetString() : "");
        case Variant::VARIANT_TYPE_OBJECT:
        case Variant::VARIANT_TYPE_ACTOR:
        {
            // An actor travels through the same object item. The tag written above is what tells
            // the two apart, and Read restores the pointer under that tag.
            Object* object = ObjectOf(value);
            ObjectItem item{&object};
            return SerializeAdapterObject<ObjectItem>::Write(s, error, item, manager, options);
        }
        default:
            // Script objects and the other pointer tags travel as nothing.
            return true;
        }
    }
    // On a failed read the target keeps its former value. A loaded text is an owned copy, which
    // the caller has to release with FreeString.
    static bool Read(ILoad* l, char* error, VariantItem& v, IManager* manager, uint32_t options)
    {
        uint32_t type = 0;
        if (!l->ReadDword(type))
            return false;
        uint32_t w[3] = {};
        switch (int32_t(type))
        {
        case Variant::VARIANT_TYPE_DWORD:
            if (!l->ReadDword(w[0]))
                return false;
            *v.value = Variant::MakeDWORD(w[0]);
            return true;
        case Variant::VARIANT_TYPE_INT:
            if (!l->ReadDword(w[0]))
                return false;
            *v.value = Variant::MakeInt(int32_t(w[0]));
            return true;
        case Variant::VARIANT_TYPE_FLOAT:
        {
            float f = 0.0f;
            if (!l->ReadFloat(f))
                return false;
            *v.value = Variant::MakeFloat(f);
            return true;
        }
        case Variant::VARIANT_TYPE_BOOL:
            // Just the low byte decides: a stored 0x101 gives true, 0x100 gives false.
            if (!l->ReadDword(w[0]))
                return false;
            *v.value = Variant::MakeBool((w[0] & 0xFF) != 0);
            return true;
        case Variant::VARIANT_TYPE_DWORD2:
            if (!l->ReadDword(w[0]) || !l->ReadDword(w[1]))
                return false;
            *v.value = Variant::MakeDWORD2(w[0], w[1]);
            return true;
        case Variant::VARIANT_TYPE_VECTOR3:
        {
            Vector3 p;
            if (!l->ReadFloat(p.x) || !l->ReadFloat(p.y) || !l->ReadFloat(p.z))
                return false;
            *v.value = Variant::MakeVector3(p);
            return true;
        }
        case Variant::VARIANT_TYPE_STRING:
        {
            // This buffer ends with the case block, so the variant needs its own copy of the text.
            BufString<32, 0> text;
            if (!l->ReadString(text))
                return false;
            *v.value = Variant::MakeOwnedString(text.Get());
            return true;
        }
        case Variant::VARIANT_TYPE_OBJECT:
        case Variant::VARIANT_TYPE_ACTOR:
        {
            Object* object = nullptr;
            ObjectItem item{&object};
            if (!SerializeAdapterObject<ObjectItem>::Read(l, error, item, manager, options))
                return false;
            *v.value = Variant::MakePointer(int32_t(type), object);
            return true;
        }
        // Takes no payload, matching the default of Write: such an argument comes back empty and
        // the stream stays aligned.
        default:
            *v.value = Variant();
            return true;
        }
    }
};
} // namespace utility

EventScriptSystem::EventScriptSystem(Manager* manager) : IComponent(manager)
{
    std::memset(m_StringCache, 0, sizeof(m_StringCache));
    std::memset(m_FourCC, 0, sizeof(m_FourCC));
}

// Commands still waiting own their argument texts. The texts of queued events lie in the member
// cache and need no release.
EventScriptSystem::~EventScriptSystem()
{
    for (uint32_t i = 0; i < m_Commands.Size(); ++i)
        FreeCommandArguments(m_Commands[i]);
}

bool EventScriptSystem::Initialize()
{
    // Stop-move events reach their global function from the start. Other kinds need a
    // registration, or a loaded record, to set their bit.
    m_GlobalMask = 1u << ESS_STOP_MOVE;
    m_CallbackNames[ESS_STOP_MOVE] = g_Kinds[ESS_STOP_MOVE].function;
    for (uint32_t k = 0; k < ESS_NUM_KINDS; ++k)
        m_EventNames[k] = g_Kinds[k].name;
    return true;
}

const char* EventScriptSystem::GetDefaultFunction(uint32_t kind)
{
    return kind < ESS_NUM_KINDS ? g_Kinds[kind].function : nullptr;
}

const char* EventScriptSystem::GetEventName(uint32_t index) const
{
    return index < MAX_KINDS ? m_EventNames[index].Get() : "";
}

int32_t EventScriptSystem::FindKind(const char* eventName) const
{
    // An empty name is refused up front because it would compare equal to any slot whose name is
    // still empty.
    if (eventName == nullptr || eventName[0] == '\0')
        return -1;
    for (uint32_t k = 0; k < MAX_KINDS; ++k)
        if (std::strcmp(m_EventNames[k].Get(), eventName) == 0)
            return int32_t(k);
    return -1;
}

const char* EventScriptSystem::GetCallbackName(uint32_t kind) const
{
    return kind < MAX_KINDS ? m_CallbackNames[kind].Get() : "";
}

bool EventScriptSystem::CheckKind(uint32_t kind, const char* what) const
{
    // A kind indexes the per-kind arrays and is the shift count for the masks, so it has to be
    // checked before either use.
    if (kind < MAX_KINDS)
        return true;
    LogWarning("WARNING: Script event kind <%u> is past the %u kinds, %s dropped", kind, MAX_KINDS, what);
    return false;
}

// ---- posting ------------------------------------------------------------------------------

const char* EventScriptSystem::CacheString(const char* text)
{
    // Entries are handed out in order and are not given back one by one; the fill count returns to
    // 0 when the whole queue is emptied. When the cache is full the event is dropped, so texts
    // that queued events point to are not overwritten.
    if (m_StringCacheFill >= STRING_CACHE_SIZE)
    {
        LogWarning("WARNING: Script event text <%.63s> dropped: %u texts are queued already", text != nullptr ? text : "",
                   STRING_CACHE_SIZE);
        return nullptr;
    }
    char* entry = m_StringCache[m_StringCacheFill++];
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // One place is kept for the terminator, so a text of exactly STRING_CACHE_LENGTH characters
    // already loses its last one.
    if (length >= STRING_CACHE_LENGTH)
        LogWarning("WARNING: Script event text <%.63s...> cut to %u characters", text, STRING_CACHE_LENGTH - 1);
    const size_t kept = length < STRING_CACHE_LENGTH ? length : STRING_CACHE_LENGTH - 1;
    if (kept > 0)
        std::memcpy(entry, text, kept);
    entry[kept] = '\0';
    return entry;
}

// Stores one event for UpdateMain. Returns false, with nothing queued, when its text finds no room
// in the cache.
bool EventScriptSystem::QueueAction(uint32_t kind, Object* sender, const Variant& argument, uint32_t global)
{
    Action action;
    action.kind = kind;
    action.sender = sender;
    action.argument = argument;
    action.global = global;
    // The event is dispatched later, when the caller's text may be gone, so the queued argument is
    // pointed at the cached copy.
    if (argument.Type == Variant::VARIANT_TYPE_STRING)
    {
        const char* copy = CacheString(argument.GetString());
        if (copy == nullptr)
            return false;
        action.argument = Variant::MakeString(copy);
    }
    m_Events.PushBack(action);
    return true;
}

void EventScriptSystem::PostEvent(uint32_t kind, const Variant& argument)
{
    PostEvent(kind, nullptr, argument);
}

// One post can queue two events: one for the global function of the kind and, after it, one for
// the function registered for this sender. A text argument then takes two cache entries.
void EventScriptSystem::PostEvent(uint32_t kind, Object* sender, const Variant& argument)
{
    if (!CheckKind(kind, "event"))
        return;
    if ((m_GlobalMask & (1u << kind)) != 0)
        QueueAction(kind, sender, argument, 1);
    // The mask bit spares the list search for kinds without any local registration. Without a
    // sender there is no local event at all.
    if (sender != nullptr && (m_LocalMask & (1u << kind)) != 0 && FindLocal(kind, sender) != nullptr)
        QueueAction(kind, sender, argument, 0);
}

// ---- registrations ------------------------------------------------------------------------

namespace
{
// Settles the function name at registration, in the order given name, default of the kind,
// OnDefaultCallback, so a stored name is not empty.
const char* FunctionOrDefault(uint32_t kind, const char* function)
{
    if (function != nullptr && function[0] != '\0')
        return function;
    if (const char* fallback = EventScriptSystem::GetDefaultFunction(kind))
        return fallback;
    LogWarning("WARNING: No callback string for script event kind <%u>, <OnDefaultCallback> taken", kind);
    return "OnDefaultCallback";
}
} // namespace

// Does no range check, so callers must have checked the kind. The pointer leads into the list and
// holds until the list is next changed.
EventScriptSystem::LocalNotification* EventScriptSystem::FindLocal(uint32_t kind, const Object* object)
{
    LocalList& list = m_Local[kind];
    for (uint32_t i = 0; i < list.Size(); ++i)
        if (list[i].sender == object)
            return &list[i];
    return nullptr;
}

// Null means that the object has no registration for the kind, and Dispatch then skips the event.
const char* EventScriptSystem::GetLocalFunction(uint32_t kind, const Object* object) const
{
    if (kind >= MAX_KINDS)
        return nullptr;
    const LocalList& list = m_Local[kind];
    for (uint32_t i = 0; i < list.Size(); ++i)
        if (list[i].sender == object)
            return list[i].function.Get();
    return nullptr;
}

uint32_t EventScriptSystem::NumLocalHandlers(uint32_t kind) const
{
    return kind < MAX_KINDS ? m_Local[kind].Size() : 0;
}

// Turns the event name into its kind and leaves the local part to RegisterLocal. An unknown or
// empty name is ignored without a message.
void EventScriptSystem::RegisterEventHandler(const char* eventName, Object* object, const char* function)
{
    const int32_t kind = FindKind(eventName);
    if (kind < 0)
        return;
    {
        // The inner block releases the lock before RegisterLocal takes it for itself.
        CriticalSectionGuard guard(m_Lock);
        if (object == nullptr)
        {
            m_GlobalMask |= 1u << uint32_t(kind);
            m_CallbackNames[kind] = FunctionOrDefault(uint32_t(kind), function);
        }
    }
    RegisterLocal(uint32_t(kind), object, function);
}

// Keeps one entry per object and kind: registering again replaces the function instead of adding a
// second call.
void EventScriptSystem::RegisterLocal(uint32_t kind, Object* object, const char* function)
{
    if (!CheckKind(kind, "registration"))
        return;
    CriticalSectionGuard guard(m_Lock);
    m_LocalMask |= 1u << kind;
    LocalNotification* node = FindLocal(kind, object);
    if (node == nullptr)
    {
        LocalNotification fresh;
        fresh.sender = object;
        m_Local[kind].PushBack(fresh);
        // The address is taken after PushBack, from the list itself, because fresh is a local that
        // ends with this block.
        node = &m_Local[kind][m_Local[kind].Size() - 1];
    }
    node->function = FunctionOrDefault(kind, function);
}

// Expects the caller to hold m_Lock and the kind to be in range. Objects without a registration
// are passed over, which lets OnEvent try every kind.
void EventScriptSystem::RemoveLocal(uint32_t kind, const Object* object)
{
    LocalList& list = m_Local[kind];
    for (uint32_t i = 0; i < list.Size(); ++i)
    {
        if (list[i].sender != object)
            continue;
        list.Erase(i);
        // The bit has to go with the last entry, since PostEvent reads a set bit as a reason to
        // search the list. For kind 3 this clears 0x8.
        if (list.Size() == 0)
        {
            m_LocalMask &= ~(1u << kind);
            list.Clear();
        }
        // Local events already queued for this pair go too, while global ones from the same sender
        // stay. Going backwards keeps the indexes still to be visited valid after an erase.
        for (uint32_t e = m_Events.Size(); e-- > 0;)
            if (m_Events[e].global == 0 && m_Events[e].kind == kind && m_Events[e].sender == object)
                m_Events.Erase(e);
        return;
    }
}

void EventScriptSystem::UnRegisterEventHandler(const char* eventName, Object* object)
{
    const int32_t kind = FindKind(eventName);
    if (kind < 0)
        return;
    CriticalSectionGuard guard(m_Lock);
    RemoveLocal(uint32_t(kind), object);
}

// Unlike RemoveLocal this drops the global events as well, because they hold the same sender
// pointer. The caller holds the lock.
void EventScriptSystem::RemoveEventsOf(const Object* object)
{
    for (uint32_t e = m_Events.Size(); e-- > 0;)
        if (m_Events[e].sender == object)
            m_Events.Erase(e);
}

bool EventScriptSystem::OnEvent(int32_t kind, Variant first, Variant /*second*/)
{
    // Both events mean that the object is leaving. Others are ignored, and the result is true in
    // each case.
    if (kind != AI_EVENT_OBJECT_DESTROYED && kind != AI_EVENT_ACTOR_KILLED)
        return true;
    Object* object = ObjectOf(first);
    if (object == nullptr)
        return true;
    CriticalSectionGuard guard(m_Lock);
    // The departing object's registrations would otherwise point at nothing.
    for (uint32_t k = 0; k < MAX_KINDS; ++k)
        RemoveLocal(k, object);
    RemoveEventsOf(object);
    return true;
}

// ---- delayed commands ---------------------------------------------------------------------

void EventScriptSystem::Invoke(const char* text, float delay)
{
    // This kind of command is run as a piece of script and not looked up as a function. A null
    // text becomes an empty one.
    SafeCommand command;
    command.text = text != nullptr ? text : "";
    command.kind = SafeCommand::KIND_TEXT;
    command.timer.Start();
    command.timer.SetLimit(delay);
    CriticalSectionGuard guard(m_Lock);
    m_Commands.PushBack(command);
}

// Queues a call of a function, in the given table or, when table is null or empty, with no table
// set. It passes the argument if that is not empty.
void EventScriptSystem::InvokeFunction(const char* table, const char* function, float delay, const Variant& argument)
{
    SafeCommand command;
    command.text = function != nullptr ? function : "";
    command.table = table != nullptr ? table : "";
    command.kind = SafeCommand::KIND_FUNCTION;
    // The command outlives the caller's text.
    command.first =
        argument.Type == Variant::VARIANT_TYPE_STRING ? Variant::MakeOwnedString(argument.GetString()) : argument;
    command.timer.Start();
    command.timer.SetLimit(delay);
    CriticalSectionGuard guard(m_Lock);
    m_Commands.PushBack(command);
}

// Must run once for each command that leaves m_Commands for good: when it is broken off, after it
// has run, or at destruction.
void EventScriptSystem::FreeCommandArguments(SafeCommand& command)
{
    command.first.FreeString();
    command.second.FreeString();
}

// Compares with the command's text, which is the function name for InvokeFunction but the entire
// script for Invoke. Each match is removed, not just the first.
void EventScriptSystem::BreakInvoke(const char* name)
{
    if (name == nullptr)
        return;
    CriticalSectionGuard guard(m_Lock);
    for (uint32_t i = m_Commands.Size(); i-- > 0;)
    {
        if (std::strcmp(m_Commands[i].text.Get(), name) != 0)
            continue;
        FreeCommandArguments(m_Commands[i]);
        m_Commands.Erase(i);
    }
}

// Does not free the arguments; UpdateMain does so afterwards, even when there is no script manager
// and nothing was run.
void EventScriptSystem::RunCommand(const SafeCommand& command)
{
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    if (command.kind == SafeCommand::KIND_TEXT)
    {
        g_ScriptMgr->RunString(command.text.Get(), false);
        return;
    }
    ScriptValue args[2];
    int32_t count = 0;
    // A filled second argument forces both to be passed, so it keeps its position even if the
    // first is empty.
    if (!command.second.IsEmpty())
    {
        args[0] = ArgumentValue(command.first);
        args[1] = ArgumentValue(command.second);
        count = 2;
    }
    else if (!command.first.IsEmpty())
    {
        args[0] = ArgumentValue(command.first);
        count = 1;
    }
    g_ScriptMgr->SetCurrentTable(command.table.Empty() ? nullptr : command.table.Get());
    g_ScriptMgr->CallFunction(command.text.Get(), args, count, nullptr, 0);
    // The current table is state of the script manager, so it is reset to keep later calls from
    // running against this command's table.
    g_ScriptMgr->SetCurrentTable(nullptr);
}

// ---- dispatch -----------------------------------------------------------------------------

namespace
{
// Whether a queued argument has the type its kind needs (a restored event may not).
bool HasType(const Variant& argument, int32_t type, uint32_t kind)
{
    if (argument.Type == type)
        return true;
    LogWarning("WARNING: Script event kind <%u> has an argument of type <%d>, <%d> wanted; not called", kind,
               argument.Type, type);
    return false;
}

// Calls a function of the level table and then resets the current table. The script manager must
// exist.
void CallLevel(const char* function, const ScriptValue* args, int32_t count)
{
    g_ScriptMgr->SetCurrentTable(EventScriptSystem::LEVEL_TABLE);
    g_ScriptMgr->CallFunction(function, args, count, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
}
} // namespace

namespace
{
// The name of the zone whose reaction stopped the player toward the sending guard ("" when
// there is none).
const char* StoppingZoneName(Manager* manager, Object* sender, const Variant& argument)
{
    // The slot may hold a component of another class, so the cast can give null even when the slot
    // is filled.
    const auto* zones =
        manager != nullptr ? dynamic_cast<IZones*>(GetComponentAt(manager, IZones::ClassId)) : nullptr;
    const auto* actors =
        manager != nullptr ? dynamic_cast<IActorRoster*>(GetComponentAt(manager, IActorRoster::ClassId)) : nullptr;
    // The name is looked up just for an NPC sender and an argument tagged as an object; anything
    // else gives the empty text, so the script still receives its fourth argument.
    if (zones == nullptr || actors == nullptr || sender == nullptr || argument.Type != Variant::VARIANT_TYPE_OBJECT ||
        !sender->IsNpc())
        return "";
    Player* player = Player::GetPlayer(argument);
    if (player == nullptr || player->GetZoneVisitor() == nullptr)
        return "";
    const int32_t zone = player->FindZoneReaction(actors->ActorOf(sender));
    const char* name = zone >= 0 ? zones->GetZoneName(zone) : nullptr;
    return name != nullptr ? name : "";
}
} // namespace

// Fills args for the event and returns their number, or -1 when the argument has the wrong type
// and the call must be left out. Texts placed in args can point into m_FourCC, so they are good
// until the next event of the same scope is built.
int32_t EventScriptSystem::BuildArguments(const Action& a, ScriptValue* args)
{
    // The four-character texts live in the component while the call runs.
    char* code = m_FourCC[a.global != 0 ? 0 : 1];
    const size_t codeSize = sizeof(m_FourCC[0]);
    int32_t n = 0;
    // Handles the kinds with an argument list of their own. A break here falls through to the
    // second switch, which is how local stop-move and light events get the general lists.
    switch (a.kind)
    {
    case ESS_STOP_MOVE:
        if (a.global != 0)
        {
            // This is the longest list: code text, sender, argument and zone name. It fills the
            // four places that Dispatch provides, so a fifth argument would need a larger array
            // there.
            args[n++] = ScriptValue::String(FourCCToString(a.sender != nullptr ? a.sender->GetEntityId() : 0, code, codeSize));
            args[n++] = ObjectValue(a.sender);
            args[n++] = ArgumentValue(a.argument);
            args[n++] = ScriptValue::String(StoppingZoneName(GetManager(), a.sender, a.argument));
            return n;
        }
        break;
    case ESS_SEE_CUSTOM_OBJECT:
        if (!HasType(a.argument, Variant::VARIANT_TYPE_DWORD, a.kind))
            return -1;
        args[n++] = ObjectValue(a.sender);
        args[n++] = ScriptValue::String(FourCCToString(a.argument.GetWord(0), code, codeSize));
        return n;
    case ESS_TURN_OFF_LIGHT:
    case ESS_SWITCH_LIGHT:
        if (a.global == 0)
            break;
        // The switch event carries two words, the code and the state, while the turn-off event
        // carries the code alone.
        if (!HasType(a.argument, a.kind == ESS_SWITCH_LIGHT ? Variant::VARIANT_TYPE_DWORD2 : Variant::VARIANT_TYPE_DWORD,
                     a.kind))
            return -1;
        args[n++] = ScriptValue::String(FourCCToString(a.argument.GetWord(0), code, codeSize));
        // A switch event with second word 1 gives the code text and true, so n is 2; a turn-off
        // event ends with n at 1.
        if (a.kind == ESS_SWITCH_LIGHT)
            args[n++] = ScriptValue::Bool(a.argument.GetWord(1) != 0);
        return n;
    default:
        break;
    }
    switch (a.kind)
    {
    case ESS_STOP_MOVE:
    case ESS_SEE_PLAYER:
    case ESS_RECIEVE_BODY_INFO:
    case ESS_BODY_CLINIC:
    case ESS_ATTENTION_ALARM:
    case ESS_ATTENTION_GUARDER:
        // The sender, then the player, body or attention source the argument names. The global
        // functions of kinds 5, 9 and 11 and the local function of kind 0 take these arguments
        // too: their argument is an object or a text, never a script object.
        args[n++] = ObjectValue(a.sender);
        args[n++] = ArgumentValue(a.argument);
        return n;
    default:
        // The sender (for the global function), then the script object of the argument.
        if (a.global != 0 && a.sender != nullptr)
            args[n++] = ObjectValue(a.sender);
        if (!a.argument.IsEmpty())
            args[n++] = ArgumentValue(a.argument);
        return n;
    }
}

// Finds the function for one queued event, builds its arguments and calls it. Kinds were checked
// when the event was queued or loaded, so they are used here as an index and shift without another
// test.
void EventScriptSystem::Dispatch(const Action& a)
{
    const char* function = nullptr;
    if (a.global != 0)
        function = (m_GlobalMask & (1u << a.kind)) != 0 ? m_CallbackNames[a.kind].Get() : nullptr;
    else if (a.sender != nullptr) // local events always come from a sender (Load drops the others)
        function = GetLocalFunction(a.kind, a.sender);
    // A registration may be gone by the time its event comes up; the event is then skipped.
    if (function == nullptr)
        return;
    ScriptValue args[4];
    const int32_t n = BuildArguments(a, args);
    // Zero arguments still make a call; just the -1 of a type mismatch prevents it.
    if (n >= 0)
        CallLevel(function, args, n);
}

void EventScriptSystem::UpdateMain()
{
    // 1. The commands that are due, newest first.
    BufArray<SafeCommand, 4> due;
    if (m_Commands.Size() != 0)
    {
        // Held while the list is searched and released before anything runs, so script functions
        // can call Invoke or BreakInvoke, which take this lock themselves.
        CriticalSectionGuard guard(m_Lock);
        const float now = GetAITime();
        // Walking backwards allows erasing on the way and gives the newest-first order: of A, B
        // and C with A and C due, C runs before A.
        for (uint32_t i = m_Commands.Size(); i-- > 0;)
        {
            const SafeCommand& c = m_Commands[i];
            // The limit must be exceeded, not just reached: a delay of 2 started at 10 is not due
            // at 12 but is at 12.5. A zero delay or an inactive timer is due at once.
            if (c.timer.GetLimit() == 0.0f || !c.timer.IsActive() || now - c.timer.GetStartTime() > c.timer.GetLimit())
            {
                // The copy in due takes over the argument texts, so the erased entry is not freed
                // here; that happens after the run.
                due.PushBack(c);
                m_Commands.Erase(i);
            }
        }
        if (m_Commands.Size() == 0)
            m_Commands.Clear();
    }
    // 2. Run them outside the lock.
    for (uint32_t i = 0; i < due.Size(); ++i)
    {
        RunCommand(due[i]);
        FreeCommandArguments(due[i]);
    }

    // 3. The events, including those the called functions post.
    if (m_Events.Size() == 0)
    {
        VESK_ASSERT_TEXT(m_StringCacheFill == 0, "m_StringCache.Size() == 0");
        m_StringCacheFill = 0;
        return;
    }
    if (g_ScriptMgr != nullptr)
    {
        ScriptLock lock;
        // The size is read anew on each round, so events posted by the called functions are
        // dispatched in this same pass.
        for (uint32_t i = 0; i < m_Events.Size(); ++i)
        {
            // Copied because a called function may post events, and the growing array can move its
            // entries while Dispatch is still using this one.
            const Action action = m_Events[i];
            Dispatch(action);
        }
    }
    // Without a script manager the events are dropped here rather than kept. The cache may be
    // reset just now, when no queued event points into it any longer.
    m_Events.Clear();
    m_StringCacheFill = 0;
}

// ---- save ---------------------------------------------------------------------------------

namespace
{
// One item of the record in the pass's direction.
template <class T> void Item(utility::SerializerEx& s, T item)
{
    s.Serialize(item);
}

// A stored count: within the limit, or the pass fails.
bool CheckCount(utility::SerializerEx& s, uint32_t count, uint32_t limit)
{
    // Applies to loading alone, where a damaged count could overrun an array or add entries
    // without end. The result also reports errors from earlier reads, so one test covers both.
    if (s.IsLoading() && count > limit)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Bad size of fix array. %u < %u", limit, count);
        s.SetError(text);
    }
    return !s.HasError();
}
} // namespace

// Writes the global mask and functions, the local mask and lists, the event names, the events and
// the commands. Load reads the same order with matching integer types, so the two must be changed
// together.
bool EventScriptSystem::Save(ISave* stream)
{
    utility::SerializerEx s(m_Manager);
    if (!s.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    CriticalSectionGuard guard(m_Lock);
    s.Save(m_GlobalMask);
    s.Save(int32_t(MAX_KINDS));
    for (Name& name : m_CallbackNames)
        s.Serialize(name);
    s.Save(m_LocalMask);
    s.Save(int32_t(MAX_KINDS));
    for (LocalList& list : m_Local)
    {
        // Each list is preceded by its length, as the number of registrations differs from kind to
        // kind.
        s.Save(uint32_t(list.Size()));
        for (uint32_t i = 0; i < list.Size(); ++i)
        {
            Item(s, utility::ObjectItem{&list[i].sender});
            s.Serialize(list[i].function);
        }
    }
    s.Save(uint32_t(MAX_KINDS));
    for (Name& name : m_EventNames)
        s.Serialize(name);
    s.Save(int32_t(m_Events.Size()));
    for (uint32_t i = 0; i < m_Events.Size(); ++i)
    {
        Action& a = m_Events[i];
        s.Save(a.kind);
        Item(s, utility::ObjectItem{&a.sender});
        Item(s, VariantItem{&a.argument});
        s.Save(int32_t(a.global));
    }
    s.Save(int32_t(m_Commands.Size()));
    for (uint32_t i = 0; i < m_Commands.Size(); ++i)
    {
        SafeCommand& c = m_Commands[i];
        s.Serialize(c.text);
        s.Serialize(c.table);
        s.Save(c.timer);
        Item(s, VariantItem{&c.first});
        Item(s, VariantItem{&c.second});
        s.Save(c.kind);
    }
    return !s.HasError();
}

// Reads the record in the order of Save and returns false at the first error or impossible count.
// Callbacks, lists and event names are read straight into the members.
bool EventScriptSystem::Load(ILoad* stream)
{
    utility::SerializerEx s(m_Manager);
    if (!s.Begin(stream, nullptr, AI_DATA_VERSION, 0))
        return false;
    CriticalSectionGuard guard(m_Lock);
    s.Load(m_GlobalMask);
    int32_t names = 0;
    s.Load(names);
    // The cast also catches negative counts: -1 becomes 4294967295, which is over the limit.
    if (!CheckCount(s, uint32_t(names), MAX_KINDS))
        return false;
    for (int32_t i = 0; i < names && !s.HasError(); ++i)
        s.Serialize(m_CallbackNames[i]);
    s.Load(m_LocalMask);
    int32_t lists = 0;
    s.Load(lists);
    if (!CheckCount(s, uint32_t(lists), MAX_KINDS))
        return false;
    for (int32_t k = 0; k < lists && !s.HasError(); ++k)
    {
        uint32_t nodes = 0;
        s.Load(nodes);
        if (!CheckCount(s, nodes, MAX_STORED_ENTRIES))
            return false;
        m_Local[k].Clear();
        for (uint32_t i = 0; i < nodes && !s.HasError(); ++i)
        {
            LocalNotification node;
            Item(s, utility::ObjectItem{&node.sender});
            s.Serialize(node.function);
            m_Local[k].PushBack(node);
        }
    }
    uint32_t eventNames = 0;
    s.Load(eventNames);
    if (!CheckCount(s, eventNames, MAX_KINDS))
        return false;
    for (uint32_t i = 0; i < eventNames && !s.HasError(); ++i)
        s.Serialize(m_EventNames[i]);
    int32_t events = 0;
    s.Load(events);
    if (!CheckCount(s, uint32_t(events), MAX_STORED_ENTRIES))
        return false;
    // The queue and the cache fill are reset together, since QueueAction fills both again below.
    m_Events.Clear();
    m_StringCacheFill = 0;
    for (int32_t i = 0; i < events && !s.HasError(); ++i)
    {
        Action a;
        int32_t global = 0;
        s.Load(a.kind);
        Item(s, utility::ObjectItem{&a.sender});
        Item(s, VariantItem{&a.argument});
        s.Load(global);
        if (s.HasError())
        {
            // The text may have been read before the error came, and a local Action that is not
            // queued has to release it here.
            a.argument.FreeString();
            break;
        }
        // Reduced to 0 or 1 whatever number was stored; RemoveLocal compares with 0 to find local
        // events.
        a.global = global != 0 ? 1 : 0;
        // Checked before queuing, because Dispatch and BuildArguments trust the kind of a queued
        // event.
        if (a.kind >= MAX_KINDS)
        {
            s.SetError("Bad script event kind");
            a.argument.FreeString();
            break;
        }
        // Keeps hold of the owned text. QueueAction puts its own copy in the cache, so this one is
        // released whether the event was queued or not.
        Variant loaded = a.argument;
        // A sender's own event whose sender did not come back has no function to reach.
        if (a.global != 0 || a.sender != nullptr)
            QueueAction(a.kind, a.sender, loaded, a.global);
        loaded.FreeString();
    }
    int32_t commands = 0;
    s.Load(commands);
    if (!CheckCount(s, uint32_t(commands), MAX_STORED_ENTRIES))
        return false;
    for (int32_t i = 0; i < commands && !s.HasError(); ++i)
    {
        SafeCommand c;
        s.Serialize(c.text);
        s.Serialize(c.table);
        s.Load(c.timer);
        Item(s, VariantItem{&c.first});
        Item(s, VariantItem{&c.second});
        s.Load(c.kind);
        if (s.HasError())
        {
            FreeCommandArguments(c);
            break;
        }
        // RunCommand treats whatever is not KIND_TEXT as a function call, so an unknown kind has
        // to be stopped here.
        if (c.kind > SafeCommand::KIND_FUNCTION)
        {
            s.SetError("Bad script command kind");
            FreeCommandArguments(c);
            break;
        }
        // The list takes over the argument texts, so they are not freed here as they are on the
        // error paths above.
        m_Commands.PushBack(c);
    }
    return !s.HasError();
}

} // namespace Vesk::kavrel::ai
