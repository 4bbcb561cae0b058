// The mission's task list, the script timers (and the level's own 'COMP' and 'PLRD'), the
// commands area triggers queue for the next update, and the world file's action lists.
#include <cstring>
#include <optional>
#include <strings.h>

#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelHud.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Client/app/LevelTimers.h"
#include "Client/app/SoundManager.h"
#include "Client/app/WorldObjects.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// Packs four characters into one number, the first in the highest byte: "COMP" becomes 0x434F4D50.
// The parameter is a reference to an array of five, so a literal of another length does not
// compile.
constexpr uint32_t Code(const char (&text)[5])
{
    // Each character goes through uint8_t first: where char is signed, one above 127 would
    // otherwise widen to a negative value and set all the bits above its own byte.
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// The longest function name a timer's "name:argument" text may hold before its ':'.
constexpr size_t kTimerFunctionName = 80;
// The world's object option an action list switches on and off.
constexpr int32_t kActionObjectOnOff = 1;

// The world object an action names by its identifier; 0 when the world has none.
WorldObject FindActionObject(IWorld* world, uint32_t id)
{
    if (world == nullptr)
        return 0;
    const WorldObject object = world->FindObjectByID(id);
    // Both failure values become 0, so a caller can test the result directly in an if. A null
    // world gives 0 as well, which is why the action list cases may use m_World after that test
    // without checking it.
    return object == VESK_INVALID || object == VESK_INVALID_PTR ? 0 : object;
}

} // namespace

// Both callbacks are static, so one pair serves every level. Either may stay null; FireTimer tests
// them before the call.
void (*Level::s_OnMissionComplete)() = nullptr;
void (*Level::s_OnMissionFailed)() = nullptr;

void Level::PlayLevelSound(const char* name, uint32_t group)
{
    if (g_sgSoundMgr == nullptr || name == nullptr)
        return;
    const SoundEffectId id = g_sgSoundMgr->FindEffect(name, group, uint32_t(-1));
    if (id != SOUND_EFFECT_NONE)
        g_sgSoundMgr->PlayEffect(id, nullptr);
}

// ---- mission tasks --------------------------------------------------------------------------

int32_t Level::AddMissionTask(const char* name, uint32_t id, const char* text, int32_t flags)
{
    // A full list refuses the task with -1. Otherwise the result is the task's index, the value
    // that CompleteMissionTask and FailMission take.
    if (m_NumMissionTasks >= MAX_MISSION_TASKS)
    {
        LogWarning("WARNING: More than %d mission tasks: <%s> is not added", MAX_MISSION_TASKS,
                   name != nullptr ? name : "");
        return -1;
    }
    const int32_t index = m_NumMissionTasks++;
    MissionTask& task = m_MissionTasks[index];
    task = MissionTask();
    task.id = int32_t(id);
    task.flags = flags;
    task.name = name != nullptr ? name : "";
    if (text != nullptr)
        task.text = text;
    m_TaskListChanged = true;
    // The announce flag works once: it is cleared even when the mission has ended and nothing was
    // shown.
    if ((task.flags & MissionTask::FLAG_ANNOUNCE) != 0)
    {
        if (!m_MissionEnded)
        {
            PlayLevelSound("task_complete", 1);
            levelhud::ShowObjectivePopup(1, index, nullptr);
        }
        task.flags &= ~MissionTask::FLAG_ANNOUNCE;
    }
    return index;
}

// Removal closes the gap, so an index obtained earlier for a later task no longer fits. Removing
// index 1 of 4 moves tasks 2 and 3 to 1 and 2, resets slot 3 and leaves a count of 3.
void Level::RemoveMissionTask(uint32_t id)
{
    const int32_t index = FindMissionTask(id);
    if (index < 0)
        return;
    for (int32_t i = index; i + 1 < m_NumMissionTasks; ++i)
        m_MissionTasks[i] = m_MissionTasks[i + 1];
    m_MissionTasks[--m_NumMissionTasks] = MissionTask();
    m_TaskListChanged = true;
}

// AddMissionTask does not refuse an id already in the list; with duplicates the first one is
// found.
int32_t Level::FindMissionTask(uint32_t id) const
{
    for (int32_t i = 0; i < m_NumMissionTasks; ++i)
        if (uint32_t(m_MissionTasks[i].id) == id)
            return i;
    return -1;
}

// Takes an index, not an id. Marking the last open task does not end the mission by itself: that
// takes a call to CheckMissionComplete.
void Level::CompleteMissionTask(int32_t index, bool announce)
{
    if (index < 0 || index >= m_NumMissionTasks)
    {
        LogWarning("WARNING: Mission task %d does not exist", index);
        return;
    }
    MissionTask& task = m_MissionTasks[index];
    // A task completed earlier returns here, so its sound, popup and energy refill are not
    // repeated.
    if (m_MissionEnded || (task.flags & MissionTask::FLAG_COMPLETED) != 0)
        return;
    task.flags |= MissionTask::FLAG_COMPLETED;
    if (announce)
    {
        PlayLevelSound("task_complete", 1);
        levelhud::ShowObjectivePopup(2, index, nullptr);
    }
    if (m_NumPlayers > 0)
        m_PlayerControls[m_CurrentControl].SetInstinctEnergy(1.0f);
}

// Secondary tasks do not hold up the end, and a list without open primary tasks, even an empty
// one, counts as done. True means the end is under way; m_MissionEnded is not set here.
bool Level::CheckMissionComplete()
{
    if (m_MissionEnded)
        return false;
    for (int32_t i = 0; i < m_NumMissionTasks; ++i)
        if ((m_MissionTasks[i].flags & (MissionTask::FLAG_COMPLETED | MissionTask::FLAG_SECONDARY)) == 0)
            return false;
    // The HUD says that every task is done, also when asked again while the end is under way.
    levelhud::ShowObjectivePopup(4, -1, nullptr);
    // AddTimer replaces a timer of the same id and restarts its wait. Without this search, each
    // repeated call would push the end back by another 3 s. The empty function tells the level's
    // own timer from a script's timer with the same id.
    for (const TimerHandler& timer : m_Timers)
        if (uint32_t(timer.id) == Code("COMP") && timer.function.Empty())
            return true; // the level's own end is under way
    PlayLevelSound("mission_finish", 1);
    AddTimer(Code("COMP"), nullptr, 3.0f, false, nullptr);
    return true;
}

// The index decides between two results. A valid one only reopens that task and the mission goes
// on; any other value fails the whole mission. With three tasks, 1 reopens the second task, while
// -1 or 3 ends the mission.
void Level::FailMission(int32_t taskIndex, const char* text)
{
    if (m_MissionEnded)
        return;
    if (taskIndex >= 0 && taskIndex < m_NumMissionTasks)
    {
        m_MissionTasks[taskIndex].flags &= ~MissionTask::FLAG_COMPLETED;
        levelhud::ShowObjectivePopup(3, taskIndex, nullptr);
        return;
    }
    if (text != nullptr)
    {
        PlayLevelSound("mission_failed", 1);
        levelhud::ShowObjectivePopup(5, -1, text);
    }
    // From here on tasks can no longer be completed, and a 'COMP' timer already running fires
    // without effect because FireTimer tests this flag.
    m_MissionEnded = true;
    // A living player's game ends in 4 s.
    if (m_Player != nullptr && !Characters().IsDisabled(*CharacterOf(m_Player)))
        AddTimer(Code("PLRD"), nullptr, 4.0f, false, nullptr);
}

// ---- timers ---------------------------------------------------------------------------------

Level::TimerHandler* Level::FindTimer(uint32_t id)
{
    // Timers marked as removed are found too, until UpdateTimers erases them. The pointer leads
    // into m_Timers, so use it before the array changes.
    for (TimerHandler& timer : m_Timers)
        if (uint32_t(timer.id) == id)
            return &timer;
    return nullptr;
}

// An id has at most one timer. Adding it again replaces the whole record, even when the list is
// full: a 3 s timer set at 10 and set again at 12 is due after 15, not 13.
void Level::AddTimer(uint32_t id, const char* function, float interval, bool repeat, const char* table)
{
    TimerHandler timer;
    timer.id = int32_t(id);
    timer.repeat = repeat;
    // Reads at most kMaxText characters, so longer text is cut; null gives length 0 and so an
    // empty string.
    const auto kept = [](const char* text)
    { return text != nullptr ? uint32_t(strnlen(text, TimerHandler::kMaxText)) : 0u; };
    timer.function.Assign(function != nullptr ? function : "", kept(function));
    timer.start = m_Time;
    timer.interval = interval;
    timer.table.Assign(table != nullptr ? table : "", kept(table));
    if (TimerHandler* existing = FindTimer(id))
        *existing = timer;
    else if (m_Timers.Size() >= MaxTimersFor(INLINE_TIMERS))
        LogWarning("WARNING: The level holds %u timers: timer 0x%X is not added", m_Timers.Size(), id);
    else
        m_Timers.PushBack(timer);
}

// Only marks the entry. UpdateTimers erases it at the start of a later pass, so a timer's function
// can remove timers while the firing loop is still walking the array.
void Level::RemoveTimer(uint32_t id)
{
    if (TimerHandler* timer = FindTimer(id))
        timer->removed = true;
}

// The order of the tests sets the meaning: a table calls a method on it, a function alone is
// called in "Level", and with neither the id selects one of the level's own timers.
void Level::FireTimer(const TimerHandler& timer)
{
    if (!timer.table.Empty())
    {
        if (g_ScriptMgr != nullptr)
            g_ScriptMgr->CallMethod(timer.table.Get(), timer.function.Get(), nullptr, 0, nullptr, 0);
        return;
    }
    if (!timer.function.Empty())
    {
        if (g_ScriptMgr == nullptr)
            return;
        // The first colon splits the text: "open:a:b" calls open with the string "a:b".
        const char* colon = std::strchr(timer.function.Get(), ':');
        g_ScriptMgr->SetCurrentTable("Level");
        if (colon != nullptr && colon[1] != 0)
        {
            const size_t length = size_t(colon - timer.function.Get());
            // A name that long is a broken script: refused rather than cut.
            if (length >= kTimerFunctionName)
            {
                LogWarning("WARNING: Timer function name of %u characters is refused", uint32_t(length));
                // The current table is put back to null on this early exit too, so that "Level"
                // does not stay selected for later script calls.
                g_ScriptMgr->SetCurrentTable(nullptr);
                return;
            }
            // At most 79 characters get here, which leaves the last byte for the terminator.
            char name[kTimerFunctionName];
            std::memcpy(name, timer.function.Get(), length);
            name[length] = 0;
            const ScriptValue argument = ScriptValue::String(colon + 1);
            g_ScriptMgr->CallFunction(name, &argument, 1, nullptr, 0);
        }
        else
        {
            g_ScriptMgr->CallFunction(timer.function.Get(), nullptr, 0, nullptr, 0);
        }
        g_ScriptMgr->SetCurrentTable(nullptr);
        return;
    }
    // The level's own timers.
    if (uint32_t(timer.id) == Code("COMP"))
    {
        // A dead player's mission is not completed.
        if (!m_MissionEnded && (m_Player == nullptr || !Characters().IsDisabled(*CharacterOf(m_Player))))
        {
            // The player's state is tested when the timer fires, not when it was set, because the
            // player may die during the 3 s between.
            if (s_OnMissionComplete != nullptr)
                s_OnMissionComplete();
            levelhud::ShowScoreMenu(true);
        }
    }
    else if (uint32_t(timer.id) == Code("PLRD"))
    {
        if (s_OnMissionFailed != nullptr)
            s_OnMissionFailed();
    }
}

void Level::UpdateTimers()
{
    if (m_Timers.Empty())
        return;
    // The scripts' calls run under the host's lock; the level's own timers need no host.
    std::optional<ScriptLock> lock;
    // The optional takes the lock only when there is a host, and then holds it through both loops
    // until the function returns.
    if (g_ScriptMgr != nullptr)
        lock.emplace();
    // Removed timers go, from the last to the first.
    for (int32_t i = int32_t(m_Timers.Size()) - 1; i >= 0; --i)
        if (m_Timers[uint32_t(i)].removed)
        {
            if (m_Timers.IsReserved())
                m_Timers.Erase(uint32_t(i));
            else
                m_Timers.EraseFast(uint32_t(i));
        }
    // Due timers fire, from the last to the first. A timer's function may add timers: the
    // entry is copied before the call and found again by its place afterwards.
    for (int32_t i = int32_t(m_Timers.Size()) - 1; i >= 0; --i)
    {
        // The size is read again on each turn because a fired function may change the array.
        // Timers it appends lie above i and wait for the next update.
        if (uint32_t(i) >= m_Timers.Size())
            continue;
        TimerHandler& timer = m_Timers[uint32_t(i)];
        if (timer.removed)
            continue;
        // A start near zero belongs to a timer added before the level's clock had moved, so its
        // wait counts from its first update. Added at 0 with 3 s and first updated at 5, it is due
        // after 8 instead of at once.
        if (!timer.started && timer.start < 0.001f)
            timer.start = m_Time;
        timer.started = true;
        if (m_Time - timer.start <= timer.interval)
            continue;
        // The entry is restarted or marked before the call. Done afterwards, it would undo a timer
        // that the function had just added again under the same id. A repeat counts from now, so
        // delay is not made up: a 1 s timer fired at 1.3 is next due after 2.3.
        const TimerHandler fired = timer;
        if (fired.repeat)
            timer.start = m_Time;
        else
            timer.removed = true;
        FireTimer(fired);
    }
}

// ---- trigger commands -----------------------------------------------------------------------

void Level::PushTriggerCommand(BaseTrigger* trigger, int32_t command, INode* node)
{
    // The record keeps a plain pointer to the trigger until the next update; ForgetTrigger blanks
    // it when the trigger goes away sooner.
    TriggerCommand record;
    record.trigger = trigger;
    record.value = command;
    record.node = node;
    m_TriggerCommands.Add(record);
}

// The count is fixed at the start, so a trigger that queues a command from its own command cannot
// keep this loop running. With three queued and one added meanwhile, three are removed and the new
// one ends up at index 0.
void Level::ExecuteTriggerCommands()
{
    const int32_t count = m_TriggerCommands.Size();
    if (count == 0)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        // Copied, because the command may queue others and so change the array under a reference.
        const TriggerCommand command = m_TriggerCommands[i];
        if (command.trigger != nullptr)
            command.trigger->ExecuteCommand(command.value, command.node);
    }
    // Commands queued meanwhile move to the front for the next update.
    for (int32_t i = 0; i < count; ++i)
        m_TriggerCommands.Remove(0);
}

// The name must match in case, unlike those of action lists; the first match wins.
BaseTrigger* Level::FindTrigger(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (int32_t i = 0; i < m_NumTriggers; ++i)
        if (m_Triggers[i] != nullptr && std::strcmp(m_Triggers[i]->m_Name, name) == 0)
            return m_Triggers[i];
    return nullptr;
}

void Level::UnregisterTrigger(BaseTrigger* trigger)
{
    if (trigger == nullptr)
        return;
    if (m_World != nullptr && trigger->GetWorldData() != nullptr)
        m_World->RemoveAreaTrigger(trigger);
    ForgetTrigger(trigger);
}

// Blanks the records instead of removing them, so the indexes and the count hold when this is
// called from within ExecuteTriggerCommands. Only the address is compared; the trigger itself is
// not read.
void Level::ForgetTrigger(const BaseTrigger* trigger)
{
    for (int32_t i = 0; i < m_TriggerCommands.Size(); ++i)
        if (m_TriggerCommands[i].trigger == trigger)
            m_TriggerCommands[i].trigger = nullptr;
}

// ---- action lists ---------------------------------------------------------------------------

void Level::ExecuteActionList(const char* name)
{
    if (name == nullptr)
        return;
    // The search goes on after a match, so every list with this name runs.
    for (int32_t l = 0; l < m_ActionLists.Size(); ++l)
    {
        if (strcasecmp(m_ActionLists[l].name, name) != 0)
            continue;
        // Set before the entries run, so a list whose own entry of kind 4 names it finishes with
        // state 0.
        m_ActionLists[l].state = 1;
        // A list is a range in the entry array shared by the lists, clipped at that array's end:
        // first 10 and count 5 with 12 entries in total runs only 10 and 11.
        const int32_t first = m_ActionLists[l].first;
        const int32_t count = m_ActionLists[l].count;
        for (int32_t e = first; e < first + count && e < m_NumActionListEntries; ++e)
        {
            const ActionListEntry& entry = m_ActionListData[e];
            switch (entry.type)
            {
            case 0:
                if (const WorldObject object = FindActionObject(m_World, entry.value))
                    levelscript::SetWorldObjectSkin(m_World, object, int32_t(entry.second));
                break;
            case 2:
                if (const WorldObject object = FindActionObject(m_World, entry.value))
                    m_World->SetObjectOption(object, kActionObjectOnOff, entry.second != 0 ? 1 : 0);
                break;
            case 1:
                if (m_World != nullptr)
                {
                    const WorldHandle light = m_World->FindLight(entry.value);
                    if (light != WorldHandle(-1))
                        m_World->EnableLight(light, entry.second != 0);
                }
                break;
            case 3:
                if (g_ScriptMgr != nullptr)
                {
                    // The lock covers this one call and is released before the next entry.
                    ScriptLock lock;
                    g_ScriptMgr->SetCurrentTable("Level");
                    g_ScriptMgr->CallFunction(entry.text, nullptr, 0, nullptr, 0);
                    g_ScriptMgr->SetCurrentTable(nullptr);
                }
                break;
            case 4:
                // Only resets the state of the lists named; it neither runs them nor undoes what
                // they did.
                for (int32_t other = 0; other < m_ActionLists.Size(); ++other)
                    if (strcasecmp(m_ActionLists[other].name, entry.text) == 0)
                        m_ActionLists[other].state = 0;
                break;
            default:
                break; // kinds of later versions
            }
        }
    }
}

} // namespace Vesk::kavrel
