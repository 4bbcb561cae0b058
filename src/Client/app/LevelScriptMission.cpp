// The "Level" script functions of timers, triggers, action handlers and action lists, and of the
// mission's tasks, its end, the statistics and the level's switches.
#include <cstring>
#include <strings.h>

#include "Client/app/ConsoleCommands.h"
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/LevelHud.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Client/app/WorldObjects.h"
#include "Core/Log.h"
#include "Script/lua/lua.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

// A kind with this value sets a kill limit in AddActionHandler instead of registering a script
// function.
constexpr int32_t kKillLimitHandler = 0x4E4B494C; // 'NKIL'

// These kinds belong to the level as a whole, not to a character. AddActionHandler records them as
// a bit in the handler mask and stores no function name, and RemoveActionHandler clears the same
// bit. Kinds 10, 13 and 14 fall in the gaps and are refused.
bool IsLevelKind(int32_t kind)
{
    return kind == 8 || kind == 9 || kind == 11 || kind == 12 || kind == 15 || kind == 16 || kind == 17;
}

// ---- timers, triggers, handlers, action lists ----

int AddTimer(lua_State* L)
{
    Level* level = LevelOf(L);
    // The alternatives between bars are the accepted argument shapes. The check comes before the
    // level test, so a wrong call is examined even when there is no level.
    CheckArgs(L, "Level.AddTimer", "ssfb|ssfbs");
    if (level == nullptr)
        return 0;
    // The fifth argument is optional; with four arguments the timer gets a null table.
    const char* table = lua_gettop(L) >= 5 ? ArgString(L, 5) : nullptr;
    // The strings belong to Lua and are reachable through the stack, so the stack is cleared after
    // the call that reads them.
    level->AddTimer(ArgFourCC(L, 1), ArgString(L, 2), ArgFloat(L, 3), ArgBool(L, 4), table);
    lua_settop(L, 0);
    return 0;
}

int RemoveTimer(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.RemoveTimer", "s");
    if (level == nullptr)
        return 0;
    level->RemoveTimer(ArgFourCC(L, 1));
    lua_settop(L, 0);
    return 0;
}

// A trigger handle is taken back only when it is one of the level's triggers.
BaseTrigger* TriggerArg(lua_State* L, int index, Level* level)
{
    // The handle is compared by address and not dereferenced, so a pointer that matches no entry
    // of m_Triggers simply gives null.
    if (level == nullptr || !lua_islightuserdata(L, index))
        return nullptr;
    const void* handle = lua_touserdata(L, index);
    for (int32_t i = 0; i < level->m_NumTriggers; ++i)
        if (level->m_Triggers[i] == handle)
            return level->m_Triggers[i];
    return nullptr;
}

int FindTrigger(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindTrigger", "s");
    BaseTrigger* trigger = level != nullptr ? level->FindTrigger(ArgString(L, 1)) : nullptr;
    lua_settop(L, 0);
    // An unknown name returns no value, which the script sees as nil. The stack was emptied first,
    // so the handle is the sole result.
    return trigger != nullptr ? PushHandle(L, trigger) : 0;
}

int UnregisterTrigger(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.UnregisterTrigger", "u");
    BaseTrigger* trigger = TriggerArg(L, 1, level);
    lua_settop(L, 0);
    // This test covers a missing level too, since TriggerArg gives null for it; the call below
    // relies on that.
    if (trigger == nullptr)
        return 0;
    level->UnregisterTrigger(trigger);
    return 0;
}

int ExecuteActionList(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.ExecuteActionList", "s");
    if (level == nullptr)
        return 0;
    // The name is copied because the stack is cleared before the list runs, and Lua may then free
    // its own string. A null name becomes an empty one.
    const std::string name = ArgString(L, 1) != nullptr ? ArgString(L, 1) : "";
    lua_settop(L, 0);
    level->ExecuteActionList(name.c_str());
    return 0;
}

int SetActionListState(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetActionListState", "sb");
    if (level == nullptr)
        return 0;
    const char* name = ArgString(L, 1);
    const bool on = ArgBool(L, 2);
    // There is no break: every list with this exact, case-sensitive name is switched. A null name
    // skips the loop, and an unknown one changes nothing.
    for (int32_t i = 0; name != nullptr && i < level->m_ActionLists.Size(); ++i)
        if (std::strcmp(level->m_ActionLists[i].name, name) == 0)
            level->m_ActionLists[i].state = on ? 1 : 0;
    lua_settop(L, 0);
    return 0;
}

int GetActionListState(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetActionListState", "s");
    if (level == nullptr)
        return 0;
    const char* name = ArgString(L, 1);
    // The first list of that name decides. A name that is not found returns nothing, so a script
    // can tell nil (no such list) from false (list switched off).
    for (int32_t i = 0; name != nullptr && i < level->m_ActionLists.Size(); ++i)
        if (std::strcmp(level->m_ActionLists[i].name, name) == 0)
        {
            const bool on = level->m_ActionLists[i].state != 0;
            lua_settop(L, 0);
            return PushBool(L, on);
        }
    lua_settop(L, 0);
    return 0;
}

int AddActionHandler(lua_State* L)
{
    Level* level = LevelOf(L);
    // The kind is tested before CheckArgs because the expected argument shape depends on it: "isn"
    // for a kill limit, "iss" for a character's handler. lua_isnumber also accepts a string that
    // converts to a number.
    if (!lua_isnumber(L, 1) || level == nullptr)
    {
        if (level != nullptr)
            LogWarning("WARNING: Level.AddActionHandler: the kind is not a number (lua_isnumber( L, 1 ))");
        lua_settop(L, 0);
        return 0;
    }
    const int32_t kind = ArgInt(L, 1);
    if (IsLevelKind(kind))
    {
        // Setting the bit is all that is stored, so adding the same kind twice has the same effect
        // as adding it once.
        level->m_ActionHandlerMask |= Level::HandlerMaskBit(kind);
        lua_settop(L, 0);
        return PushBool(L, true);
    }
    if (kind == kKillLimitHandler)
    {
        CheckArgs(L, "Level.AddActionHandler", "isn");
        static const char* const kRanks[] = {"Civilian", "Soldier", "Officer", "Major"};
        const char* rank = ArgString(L, 2);
        // Slot 4 takes any rank outside the four names, a null one included. "Officer" ends in
        // slot 2, "General" stays in slot 4. The comparison is case-sensitive.
        int32_t slot = 4;
        for (int32_t i = 0; i < 4; ++i)
            if (rank != nullptr && std::strcmp(rank, kRanks[i]) == 0)
                slot = i;
        // The limit is kept in 16 bits, so it has to lie between 0 and 65535. A later call for the
        // same rank replaces the earlier limit.
        level->m_KillLimits[slot] = uint16_t(ArgInt(L, 3));
        lua_settop(L, 0);
        return PushBool(L, true);
    }
    // From here on a handler is tied to one target, and kinds 0, 1 and 4 are the ones that allow
    // it. Any other number returns nothing, where a successful add returns true.
    if (kind != 0 && kind != 1 && kind != 4)
    {
        lua_settop(L, 0);
        return 0;
    }
    CheckArgs(L, "Level.AddActionHandler", "iss");
    const uint32_t id = ArgFourCC(L, 2);
    BaseEntity* target = EntityOfCharacter(level->FindActorById(id));
    // Characters are searched first. Kind 4 alone may also name a general item, so the second
    // search runs just for it.
    if (target == nullptr && kind == 4)
        for (ListStruct* l = level->m_GeneralItems.BeginIt; l != nullptr; l = l->NextIt)
            if (auto* entity = dynamic_cast<BaseEntity*>(static_cast<ObjectClass*>(l)))
                if (entity->m_UniqueID == id)
                {
                    target = entity;
                    break;
                }
    if (target == nullptr)
    {
        lua_settop(L, 0);
        return 0;
    }
    Level::ActorActionHandler handler;
    handler.kind = kind;
    handler.actor = CharacterOfEntity(target);
    // The function name is copied into the handler's own array, bounded by its size, so the
    // handler does not depend on Lua's string after the stack is cleared.
    SafeStrCopy(handler.function, ArgString(L, 3) != nullptr ? ArgString(L, 3) : "", sizeof(handler.function));
    level->m_ActorHandlers.Add(handler);
    // The bit is set for the kind, not for the target: one bit stands for all handlers of that
    // kind. RemoveActionHandler must therefore look for remaining handlers before it clears the
    // bit.
    level->m_ActionHandlerMask |= Level::HandlerMaskBit(kind);
    lua_settop(L, 0);
    return PushBool(L, true);
}

int RemoveActionHandler(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.RemoveActionHandler", "i|is");
    if (level == nullptr)
        return 0;
    const int32_t kind = ArgInt(L, 1);
    // The number of arguments selects the form: a kind alone removes every handler of kind 4, a
    // kind with an identifier removes those of that one entity.
    const bool byId = lua_gettop(L) >= 2;
    const uint32_t id = byId ? ArgFourCC(L, 2) : kNone;
    lua_settop(L, 0);
    if (kind == 4)
    {
        bool left = false;
        // The walk goes from the end because RemoveFast changes the array: a removal at i leaves
        // the entries below i, which are still to be visited, in place.
        for (int32_t i = level->m_ActorHandlers.GetNumElements() - 1; i >= 0; --i)
        {
            const Level::ActorActionHandler& handler = level->m_ActorHandlers[i];
            if (handler.kind != 4)
                continue;
            const BaseEntity* entity = EntityOfCharacter(handler.actor);
            // With an identifier, a handler whose character no longer gives an entity cannot
            // match. It stays and counts as left.
            if (!byId || (entity != nullptr && entity->m_UniqueID == id))
                level->m_ActorHandlers.RemoveFast(i);
            else
                left = true;
        }
        // The bit may go once no handler of kind 4 remains. With handlers on two characters,
        // removing the first sets left through the second, and the bit stays.
        if (!left)
            level->m_ActionHandlerMask &= ~Level::HandlerMaskBit(4);
    }
    else if (IsLevelKind(kind))
        level->m_ActionHandlerMask &= ~Level::HandlerMaskBit(kind);
    else // the killed and knocked-out handlers and the kill limits stay for the level's life
        LogWarning("WARNING: Level.RemoveActionHandler cannot remove handlers of kind %d (0 && \"$TODO\")", kind);
    return 0;
}

// ---- missions ----

int AddMissionTask(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.AddMissionTask", "sss|sssb|sssbb");
    if (level == nullptr)
        return 0;
    const int n = lua_gettop(L);
    // A task starts as a primary one that is announced. A false fourth argument makes it
    // secondary, a false fifth one drops the announcement, so "sss" and "sssbb" with two true
    // values give the same flags.
    int32_t flags = Level::MissionTask::FLAG_ANNOUNCE;
    if (n >= 4 && !ArgBool(L, 4))
        flags |= Level::MissionTask::FLAG_SECONDARY;
    if (n >= 5 && !ArgBool(L, 5))
        flags &= ~Level::MissionTask::FLAG_ANNOUNCE;
    const char* name = ArgString(L, 1);
    const uint32_t id = ArgFourCC(L, 2);
    // A task without a name or a valid identifier is not added, and the script gets no sign of it.
    // A missing third text is passed as an empty one.
    if (name != nullptr && id != kNone)
        level->AddMissionTask(name, id, ArgString(L, 3) != nullptr ? ArgString(L, 3) : "", flags);
    lua_settop(L, 0);
    return 0;
}

int RemoveMissionTask(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.RemoveMissionTask", "s");
    if (level == nullptr)
        return 0;
    level->RemoveMissionTask(ArgFourCC(L, 1));
    lua_settop(L, 0);
    return 0;
}

int HasMissionTask(lua_State* L)
{
    Level* level = LevelOf(L);
    // A mismatch is reported and the lookup still made with what the stack holds.
    CheckArgs(L, "Level.HasMissionTask", "s");
    // FindMissionTask gives an index, negative when the task is unknown. Without a level the
    // answer is false, not nil.
    const bool has = level != nullptr && level->FindMissionTask(ArgFourCC(L, 1)) >= 0;
    lua_settop(L, 0);
    return PushBool(L, has);
}

int IsMissionTaskCompleted(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.IsMissionTaskCompleted", "s");
    // The -1 for a missing level also protects the read below: an index of 0 or more proves that
    // the level exists.
    const int32_t index = level != nullptr ? level->FindMissionTask(ArgFourCC(L, 1)) : -1;
    lua_settop(L, 0);
    return PushBool(L, index >= 0 &&
                           (level->m_MissionTasks[index].flags & Level::MissionTask::FLAG_COMPLETED) != 0);
}

int CompleteMissionTask(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.CompleteMissionTask", "s|sb|sbb");
    if (level == nullptr)
        return 0;
    const int n = lua_gettop(L);
    // The two optional flags have opposite defaults: left out, the end of the mission is not
    // checked, but the completion is notified.
    const bool checkEnd = n >= 2 && ArgBool(L, 2);
    const bool notify = n < 3 || ArgBool(L, 3);
    const int32_t index = level->FindMissionTask(ArgFourCC(L, 1));
    lua_settop(L, 0);
    if (index < 0)
        return 0;
    level->CompleteMissionTask(index, notify);
    // The check follows the completion so that the task just finished already counts towards the
    // mission's end.
    if (checkEnd)
        level->CheckMissionComplete();
    return 0;
}

int ResumeMissionTask(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.ResumeMissionTask", "s");
    if (level == nullptr)
        return 0;
    const int32_t index = level->FindMissionTask(ArgFourCC(L, 1));
    // Clearing the flag reopens the task in place; its other flags are kept. An unknown identifier
    // is ignored.
    if (index >= 0)
        level->m_MissionTasks[index].flags &= ~Level::MissionTask::FLAG_COMPLETED;
    lua_settop(L, 0);
    return 0;
}

int FailedMission(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FailedMission", "n|s");
    if (level == nullptr)
        return 0;
    // A number is passed on with no text, a text with -1 as its number. Since lua_isnumber accepts
    // numeric strings, "12" goes the way of the number 12.
    if (lua_isnumber(L, 1))
        level->FailMission(ArgInt(L, 1), nullptr);
    else
    {
        const std::string text = ArgString(L, 1) != nullptr ? ArgString(L, 1) : "";
        level->FailMission(-1, text.c_str());
    }
    lua_settop(L, 0);
    return 0;
}

int IsMissionFailed(lua_State* L)
{
    Level* level = LevelOf(L);
    lua_settop(L, 0);
    return PushBool(L, level != nullptr && level->m_MissionEnded);
}

// The counters scripts reach by name, with their places in the record.
struct StatName
{
    const char* name;
    // The position in Statistics::values. Place 4 has no name here, so scripts cannot reach it
    // through these names.
    int32_t index;
};
const StatName kStatNames[] = {
    {"NumEnemiesKilled", 0},    {"NumEnemiesStuned", 1}, {"NumCivilianStuned", 2},
    {"NumCivilianManKilled", 3}, {"NumBulletsFired", 5},  {"NumBulletsHited", 6},
};
// This place can be written by scripts but not read: StatIndex finds it just when writing is true.
constexpr int32_t kMissionTargets = 25;

// Gives the place in the record, or -1 for a null or unknown name. The names in the table match in
// any case, while "NumMissionTargets" must match exactly.
int32_t StatIndex(const char* name, bool writing)
{
    if (name == nullptr)
        return -1;
    for (const StatName& s : kStatNames)
        if (strcasecmp(s.name, name) == 0)
            return s.index;
    if (writing && std::strcmp(name, "NumMissionTargets") == 0)
        return kMissionTargets;
    return -1;
}

// A statistics record from a script: only the level's own.
Level::Statistics* StatisticsArg(lua_State* L, int index, Level* level)
{
    // The handle must be the address of this level's own record; any other pointer gives null, and
    // the callers then do nothing.
    if (level == nullptr || !lua_islightuserdata(L, index))
        return nullptr;
    return lua_touserdata(L, index) == &level->m_Statistics ? &level->m_Statistics : nullptr;
}

int GetLevelStats(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetLevelStats", "us");
    Level::Statistics* stats = StatisticsArg(L, 1, level);
    const int32_t index = StatIndex(ArgString(L, 2), false);
    lua_settop(L, 0);
    if (stats == nullptr || index < 0)
        return 0;
    // The counters are stored unsigned and handed to the script as signed numbers.
    return PushInt(L, int32_t(stats->values[index]));
}

int SetLevelStats(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetLevelStats", "sn|usn");
    if (level == nullptr)
        return 0;
    // With three arguments the record comes first and moves the name and the value one place up;
    // with two it is the level's own record.
    const bool record = lua_gettop(L) >= 3;
    // The level's own record is reached the way the game reads it, which counts its characters
    // first when they are not counted yet.
    Level::Statistics* stats = record ? StatisticsArg(L, 1, level) : &level->GetStatistics();
    const char* name = ArgString(L, record ? 2 : 1);
    int32_t value = ArgInt(L, record ? 3 : 2);
    const int32_t index = StatIndex(name, true);
    lua_settop(L, 0);
    if (stats == nullptr || index < 0)
        return 0;
    // Negative values become 0 except at place 6, "NumBulletsHited". There -1 is stored as
    // 4294967295, and GetLevelStats casts it back to -1.
    if (value < 0 && index != 6)
        value = 0;
    stats->values[index] = uint32_t(value);
    return 0;
}

// Characters keep no statistics of their own for scripts yet: both calls do nothing.
int GetAiStats(lua_State* L)
{
    CheckArgs(L, "Level.GetAiStats", "us");
    lua_settop(L, 0);
    return 0;
}

int SetAiStats(lua_State* L)
{
    CheckArgs(L, "Level.SetAiStats", "us");
    lua_settop(L, 0);
    return 0;
}

int Enable(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.Enable", "sb");
    if (level == nullptr)
        return 0;
    const char* name = ArgString(L, 1);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (name == nullptr)
        return 0;
    // The bit stays 0 for a name that is not known, and then neither branch at the end changes
    // m_Flags.
    uint32_t bit = 0;
    if (strcasecmp(name, "saving") == 0)
        bit = Level::FLAG_SAVING_DISABLED;
    else if (strcasecmp(name, "gamemenu") == 0)
        bit = Level::FLAG_GAMEMENU_DISABLED;
    else if (strcasecmp(name, "startmenu") == 0)
    {
        // The start menu has no flag in the level; it is shown or hidden at once.
        levelhud::ShowStartupMenu(on);
        return 0;
    }
    // The flags mean "disabled", so switching something on clears its bit and switching it off
    // sets it.
    if (on)
        level->m_Flags &= ~bit;
    else
        level->m_Flags |= bit;
    return 0;
}

// The pair of nulls marks the end of the list, so a new function has to go above it.
const ScriptFunctionList kTimerFunctions[] = {
    {"AddTimer", AddTimer},
    {"RemoveTimer", RemoveTimer},
    {"AddActionHandler", AddActionHandler},
    {"RemoveActionHandler", RemoveActionHandler},
    {"FindTrigger", FindTrigger},
    {"UnregisterTrigger", UnregisterTrigger},
    {"ExecuteActionList", ExecuteActionList},
    {"SetActionListState", SetActionListState},
    {"GetActionListState", GetActionListState},
    {nullptr, nullptr},
};

// A function is offered to scripts through its entry here, under the text on the left; the same
// end mark closes the list.
const ScriptFunctionList kMissionFunctions[] = {
    {"AddMissionTask", AddMissionTask},
    {"RemoveMissionTask", RemoveMissionTask},
    {"HasMissionTask", HasMissionTask},
    {"IsMissionTaskCompleted", IsMissionTaskCompleted},
    {"CompleteMissionTask", CompleteMissionTask},
    {"ResumeMissionTask", ResumeMissionTask},
    {"FailedMission", FailedMission},
    {"IsMissionFailed", IsMissionFailed},
    {"GetLevelStats", GetLevelStats},
    {"SetLevelStats", SetLevelStats},
    {"GetAiStats", GetAiStats},
    {"SetAiStats", SetAiStats},
    {"Enable", Enable},
    {nullptr, nullptr},
};

} // namespace

// The list is static, so the pointer stays valid for the whole run.
const ScriptFunctionList* TimerFunctions()
{
    return kTimerFunctions;
}

const ScriptFunctionList* MissionFunctions()
{
    return kMissionFunctions;
}

} // namespace Vesk::kavrel::levelscript
