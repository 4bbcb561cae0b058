// The headless run's round trip through save slot 0.
#include "game/tests/showcase/DemoSaveGame.h"

#include <string>

#include "Audio/AudioServer.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/SaveSlotInfo.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel
{

namespace
{

// The script's "DemoState()" as text.
std::string ScriptState()
{
    // Tested before the lock and the calls below, which need the script manager.
    if (g_ScriptMgr == nullptr)
        return "no scripts";
    ScriptLock lock;
    // The chunk leaves its result in the global DemoSaveText, from where the code below fetches
    // it. tostring comes first because ".." raises an error on nil and booleans.
    g_ScriptMgr->RunString("local a, b, c, d, e = DemoState() "
                           "DemoSaveText = tostring(a)..', '..tostring(b)..', '..tostring(c)..', '..tostring(d)"
                           "..', '..tostring(e)",
                           false);
    lua_State* L = g_ScriptMgr->GetState();
    lua_pushstring(L, "DemoSaveText");
    lua_gettable(L, LUA_GLOBALSINDEX);
    const char* text = lua_tostring(L, -1);
    // lua_tostring points into memory owned by Lua, so the text is copied before the value is
    // popped. The pop balances the stack after each call.
    const std::string state = text != nullptr ? text : "nil";
    lua_pop(L, 1);
    return state;
}

} // namespace

// A small state machine that takes at most one step a call: save and change, ask for the load,
// then report on the level that replaced the saved one. Without the headless flag or an active
// level it does nothing.
void DemoSaveGame::Frame()
{
    if (!m_Enabled || m_Step == kDone)
        return;
    Level* level = m_Process.GetActiveLevel();
    if (level == nullptr)
        return;
    switch (m_Step)
    {
    case kWaitForLevel:
    {
        // The test is a lower bound, so the save still happens if frame 20 itself passed without
        // an active level.
        if (m_Process.GetFrameCount() < kSaveFrame)
            return;
        LogPrintf("Saved game: before the save: %s", ScriptState().c_str());
        LogSounds(*level);
        LogAI(*level, "before the save");
        const int32_t result = m_Process.PostCommand(MainProcess::CMD_SAVE, 0);
        LogPrintf("Saved game: slot 0 %s (%d)", result == 0 ? "written" : "not written", result);
        // A failed save ends the round trip before anything is changed, and no load is asked for.
        if (result != 0)
        {
            m_Step = kDone;
            return;
        }
        // The game goes on changed: the saved game must bring back what was saved.
        if (g_ScriptMgr != nullptr)
        {
            ScriptLock lock;
            g_ScriptMgr->RunString("demo.ticks = -1 demo.note = 'changed'", false);
        }
        // The timer and the task are taken out so that Report can show whether the load brings
        // them back.
        level->RemoveTimer(StringToFourCC("TICK"));
        level->RemoveMissionTask(StringToFourCC("GATE"));
        // Remembered so that kReport can tell the loaded level from this one.
        m_Saved = level;
        m_Step = kLoad;
        return;
    }
    case kLoad:
        LogPrintf("Saved game: changed: %s", ScriptState().c_str());
        m_Process.PostCommand(MainProcess::CMD_LOAD, 0); // at the end of this frame
        m_Step = kReport;
        return;
    case kReport:
        // As long as the saved level is still the active one, the load has not taken effect and
        // the step waits.
        if (level == m_Saved)
            return;
        Report(*level);
        LogSounds(*level);
        LogAI(*level, "after the load");
        m_Step = kDone;
        return;
    default:
        return;
    }
}

void DemoSaveGame::LogSounds(Level& level)
{
    for (int32_t i = 0; i < level.m_NumSounds; ++i)
        LogPrintf("Level sound: <%s> %s", level.m_Sounds[i].name,
                  level.IsLevelSoundPlaying(level.m_Sounds[i]) ? "plays" : "is silent");
    int32_t custom = 0;
    // The list is walked just to count its entries.
    for (const ListStruct* l = level.m_PlayingCustomSounds.BeginIt; l != nullptr; l = l->NextIt)
        ++custom;
    LogPrintf("Level sounds: the alarm is %s, %d custom sound(s) play, the next custom id is %d",
              (level.m_Flags & Level::FLAG_ALARM_SOUNDS) != 0 ? "on" : "off", custom, level.m_CustomSoundId);
    if (level.m_AudioStream != nullptr)
        LogPrintf("Music: <%s> plays in mood %d at volume %.2f", level.m_AudioStream->m_Name.Get(), level.m_MusicMood,
                  double(level.m_AudioStream->m_Volume));
    else
        LogPrintf("Music: none plays");
}

void DemoSaveGame::Report(Level& level)
{
    for (const Level::TimerHandler& timer : level.m_Timers)
    {
        char id[8];
        // Timer ids are four-character codes such as 'TICK'; the buffer has room for the
        // characters and a terminator.
        FourCCToString(uint32_t(timer.id), id, sizeof(id));
        // The last value is the level time since the timer's start: a time of 12.5 with a start of
        // 12.0 shows as 0.50 s run.
        LogPrintf("Saved game: restored timer '%s' -> %s every %.2f s (%.2f s run)", id, timer.function.Get(),
                  timer.interval, level.m_Time - timer.start);
    }
    for (int32_t i = 0; i < level.m_NumMissionTasks; ++i)
        LogPrintf("Saved game: restored task '%s': %s", level.m_MissionTasks[i].name.Get(),
                  level.m_MissionTasks[i].text.Get());
    LogPrintf("Saved game: restored script values: %s", ScriptState().c_str());
    SaveSlotInfo infos[kMaxSaveSlots];
    // The enumeration's result feeds the second call, which gets the array's capacity. Only the
    // first "count" entries are read afterwards.
    const int32_t count = SaveGame_HasEnumerateResults(m_Process.GetProfilesFolder(),
                                                       SaveGame_Enumerate(m_Process.GetProfilesFolder()), infos,
                                                       kMaxSaveSlots);
    for (int32_t i = 0; i < count; ++i)
        LogPrintf("Saved game: slot %02d <%s> %04u-%02u-%02u %02u:%02u", infos[i].slot, infos[i].text,
                  unsigned(infos[i].time.year), unsigned(infos[i].time.month), unsigned(infos[i].time.day),
                  unsigned(infos[i].time.hour), unsigned(infos[i].time.minute));
}

} // namespace Vesk::kavrel
