// The "Level" script functions of the level's placed sounds, custom sounds, the alarm set, the
// sound manager's active area and the mood music, and of its water zones.
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Client/app/SoundManager.h"
#include "Script/lua/lua.h"
#include "World/INode.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

// Lua bindings that let level scripts control sounds, music and water zones. Most functions find
// the level with LevelOf, check the argument form, read their arguments, act, clear the Lua stack
// and push any result. Placed sounds are addressed by index: FindSound turns a name into one and
// SoundArg turns it back into the entry. While m_SoundStartCountdown is not -1 the placed sounds
// have not started, so PlaySound and StopSound leave a request in the entry's flags instead of
// acting. The sound manager's calls go through the global g_sgSoundMgr, which is tested for null
// in several places because it may not exist.
constexpr uint32_t kSoundStartRequested = 0x400;
constexpr uint32_t kSoundStopRequested = 0x800;
constexpr uint32_t kMenuSoundCategory = 1;

// The level sound of the index argument, or null outside the list.
Level::LevelSound* SoundArg(lua_State* L, Level* level)
{
    // A null level ends here, so a non-null result also proves that the level exists; the callers
    // test only the sound before they use level.
    if (level == nullptr)
        return nullptr;
    const int32_t index = ArgInt(L, 1);
    // Indices count from 0: with 3 sounds, 0 to 2 are accepted, while 3 and -1 give null. A failed
    // name search can therefore be passed on by a script without harm to the list.
    return index >= 0 && index < level->m_NumSounds ? &level->m_Sounds[index] : nullptr;
}

int FindSound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindSound", "s");
    if (level == nullptr)
        return 0;
    // The search runs before the stack is cleared, since the name belongs to the Lua string on it.
    // PlayCustomSound takes a negative result to mean that no sound has this name.
    const int32_t index = level->FindLevelSound(ArgString(L, 1));
    lua_settop(L, 0);
    return PushInt(L, index);
}

int IsSoundPlaying(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.IsSoundPlaying", "n");
    Level::LevelSound* sound = SoundArg(L, level);
    // An index outside the list reads as not playing rather than as an error.
    const bool playing = sound != nullptr && level->IsLevelSoundPlaying(*sound);
    lua_settop(L, 0);
    return PushBool(L, playing);
}

int StopSound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.StopSound", "n");
    if (Level::LevelSound* sound = SoundArg(L, level))
    {
        // Three cases: a playing sound stops now, one still waiting for the countdown gets a stop
        // request, and one that is silent after the countdown needs nothing.
        if (level->IsLevelSoundPlaying(*sound))
            level->StopLevelSound(*sound);
        else if (level->m_SoundStartCountdown != -1)
        {
            // The sounds have not started yet: this one stays silent when they do.
            sound->flags |= kSoundStopRequested;
            // The two requests exclude each other, so the last call wins: flags 0x401 become 0xC01
            // on the line above and 0x801 here.
            sound->flags &= ~kSoundStartRequested;
        }
    }
    lua_settop(L, 0);
    return 0;
}

int PlaySound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.PlaySound", "n");
    Level::LevelSound* sound = SoundArg(L, level);
    bool result = false;
    // A sound that already plays is left alone and the script gets false, so true means that this
    // call started it or queued it.
    if (sound != nullptr && !level->IsLevelSoundPlaying(*sound))
    {
        if (level->m_SoundStartCountdown != -1)
        {
            // The mirror of StopSound: the start request replaces a stop request, so 0x801 ends as
            // 0x401. The result is true although nothing is heard yet.
            sound->flags |= kSoundStartRequested;
            sound->flags &= ~kSoundStopRequested;
            result = true;
        }
        else
            result = level->StartLevelSound(*sound, sound->volume, 0.0f);
    }
    lua_settop(L, 0);
    return PushBool(L, result);
}

int FadeInSound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FadeInSound", "nf");
    Level::LevelSound* sound = SoundArg(L, level);
    const float time = ArgFloat(L, 2);
    // The && chain keeps a missing or already playing sound from being started. A time of 0 or
    // less becomes 0.001, so the level still gets a positive fade time, where PlaySound passes 0.
    const bool result = sound != nullptr && !level->IsLevelSoundPlaying(*sound) &&
                        level->StartLevelSound(*sound, sound->volume, time > 0.0f ? time : 0.001f);
    lua_settop(L, 0);
    return PushBool(L, result);
}

int FadeOutSound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FadeOutSound", "nf");
    Level::LevelSound* sound = SoundArg(L, level);
    if (sound != nullptr && level->IsLevelSoundPlaying(*sound))
    {
        g_sgSoundMgr->FadeOutEffect(uint32_t(sound->handle), ArgFloat(L, 2));
        // The manager carries the fade on by itself; the entry lets go of the handle at once, so
        // the level no longer refers to the effect that is fading out.
        sound->handle = -1;
    }
    lua_settop(L, 0);
    return 0;
}

int FadeAllAmbientSounds(lua_State* L)
{
    // This goes straight to the manager and needs no level.
    CheckArgs(L, "Level.FadeAllAmbientSounds", "f");
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->FadeAllAmbientSounds(ArgFloat(L, 1));
    lua_settop(L, 0);
    return 0;
}

int ResetSoundActiveRoom(lua_State* L)
{
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->ResetListenerArea();
    lua_settop(L, 0);
    return 0;
}

int SetSoundActiveArea(lua_State* L)
{
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->SetActiveArea(ArgInt(L, 1));
    lua_settop(L, 0);
    return 0;
}

int SetSoundStartArea(lua_State* L)
{
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->SetStartArea(ArgInt(L, 1));
    lua_settop(L, 0);
    return 0;
}

int GetSoundActiveArea(lua_State* L)
{
    // Without a manager the script still gets a number, 0.
    const int32_t area = g_sgSoundMgr != nullptr ? g_sgSoundMgr->GetActiveArea() : 0;
    lua_settop(L, 0);
    return PushInt(L, area);
}

int PushSoundActiveArea(lua_State* L)
{
    // A full stack keeps what it holds (the manager warns).
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->PushActiveArea(ArgInt(L, 1));
    lua_settop(L, 0);
    return 0;
}

int PopSoundActiveArea(lua_State* L)
{
    // Scripts pair this with PushSoundActiveArea. The value comes from the manager's stack, or is
    // 0 when there is no manager.
    const int32_t area = g_sgSoundMgr != nullptr ? g_sgSoundMgr->PopActiveArea() : 0;
    lua_settop(L, 0);
    return PushInt(L, area);
}

int AddMusic(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "level.AddMusic", "ns");
    if (level == nullptr)
        return 0;
    // The name is handed over before lua_settop, while the Lua string is still held by the stack.
    level->AddMusic(ArgInt(L, 1), ArgString(L, 2));
    lua_settop(L, 0);
    return 0;
}

int SetMusic(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "level.SetMusic", "nf");
    if (level == nullptr)
        return 0;
    const int32_t mood = ArgInt(L, 1);
    const float fade = ArgFloat(L, 2);
    lua_settop(L, 0);
    // A mood outside 0 to NUM_MUSIC_MOODS - 1 is the way to turn the music off: SetMusic(-1, 2.0)
    // clears it, does not use the fade and returns no value, while a valid mood returns a boolean.
    if (mood < 0 || mood >= Level::NUM_MUSIC_MOODS)
    {
        level->ClearMusic();
        return 0;
    }
    return PushBool(L, level->SetMusic(mood, fade));
}

int SetDefaultMusicPause(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetDefaultMusicPause", "ffff");
    if (level == nullptr)
        return 0;
    // The four numbers are stored as given, in the order track minimum, track maximum, pause
    // minimum, pause maximum, so a script must keep to that order.
    level->m_MusicTrackMin = ArgFloat(L, 1);
    level->m_MusicTrackMax = ArgFloat(L, 2);
    level->m_MusicPauseMin = ArgFloat(L, 3);
    level->m_MusicPauseMax = ArgFloat(L, 4);
    lua_settop(L, 0);
    return 0;
}

int EnableMusicOutdoor(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableMusicOutdoor", "b");
    if (level == nullptr)
        return 0;
    level->m_MusicOutdoor = ArgBool(L, 1);
    lua_settop(L, 0);
    return 0;
}

int EnableAlarmSound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableAlarmSound", "b");
    if (level == nullptr)
        return 0;
    level->EnableAlarmSounds(ArgBool(L, 1));
    lua_settop(L, 0);
    return 0;
}

int PlayMenuSound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.PlayMenuSound", "s");
    if (level == nullptr || g_sgSoundMgr == nullptr)
        return 0;
    const char* name = ArgString(L, 1);
    // The menu category is tried first, so that a menu sound wins over one of the same name
    // elsewhere; only when it has none is the search repeated without naming a category.
    SoundEffectId id = g_sgSoundMgr->FindEffect(name, kMenuSoundCategory, uint32_t(-1));
    if (id == SOUND_EFFECT_NONE)
        id = g_sgSoundMgr->FindEffect(name, uint32_t(-1), uint32_t(-1));
    lua_settop(L, 0);
    if (id == SOUND_EFFECT_NONE)
        return 0;
    // The place is the player's model, else the active camera, else the origin, so the effect has
    // a position even before a player exists.
    Vector3 position(0.0f, 0.0f, 0.0f);
    if (const INode* node = level->PlayerModelNode())
        position = node->m_Position;
    else if (level->m_ActiveCamera != nullptr)
        level->m_ActiveCamera->GetPosition(position);
    g_sgSoundMgr->PlayEffect(id, &position);
    return 0;
}

int PlayCustomSound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.PlayCustomSound", "s|su|sfff");
    if (level == nullptr)
        return 0;
    const char* name = ArgString(L, 1);
    Vector3 position(0.0f, 0.0f, 0.0f);
    INode* node = nullptr;
    // The argument count picks the place: one uses the level sound of that name, two a character
    // or item, four explicit coordinates. An unknown name or entity leaves the origin and no node.
    const int args = lua_gettop(L);
    if (args == 1)
    {
        const int32_t index = level->FindLevelSound(name);
        if (index >= 0)
            position = level->m_Sounds[index].position;
    }
    else if (args == 2)
    {
        // Characters are tried before items. The cast gives null for a null item, so the test
        // below covers both failures.
        BaseEntity* entity = EntityOfCharacter(ActorArg(L, 2, level));
        if (entity == nullptr)
            entity = dynamic_cast<BaseEntity*>(ItemArg(L, 2, level));
        if (entity != nullptr)
            node = entity->m_Node;
    }
    else
        position = Vector3(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    const int32_t id = level->PlayCustomSound(name, &position, node, 0.0f);
    lua_settop(L, 0);
    // The manager-side failure value -1 reaches the script as nil; any other id can be given to
    // StopCustomSound and SetCustomSoundPos.
    return id == -1 ? PushNil(L) : PushInt(L, id);
}

int StopCustomSound(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.StopCustomSound", "n");
    if (level == nullptr)
        return 0;
    level->StopCustomSound(ArgInt(L, 1));
    lua_settop(L, 0);
    return 0;
}

int SetCustomSoundPos(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetCustomSoundPos", "nfff");
    if (level == nullptr)
        return 0;
    level->SetCustomSoundPosition(ArgInt(L, 1), Vector3(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4)));
    lua_settop(L, 0);
    return 0;
}

int AddWaterZone(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.AddWaterZone", "ffffff|ffffffn");
    if (level == nullptr)
        return 0;
    Box3 box;
    box.min = Vector3(ArgFloat(L, 1), ArgFloat(L, 2), ArgFloat(L, 3));
    box.max = Vector3(ArgFloat(L, 4), ArgFloat(L, 5), ArgFloat(L, 6));
    // The seventh argument is optional and defaults to 5. Only its low byte is kept, so 261 also
    // becomes 5.
    const uint8_t flags = lua_gettop(L) >= 7 ? uint8_t(ArgInt(L, 7)) : uint8_t(5);
    level->AddWaterZone(box, flags);
    lua_settop(L, 0);
    return 0;
}

// Pairs each script name with its function. The null pair marks the end, so new entries belong
// before it.
const ScriptFunctionList kSoundFunctions[] = {
    {"AddWaterZone", AddWaterZone},
    {"FindSound", FindSound},
    {"IsSoundPlaying", IsSoundPlaying},
    {"StopSound", StopSound},
    {"PlaySound", PlaySound},
    {"FadeInSound", FadeInSound},
    {"FadeOutSound", FadeOutSound},
    {"FadeAllAmbientSounds", FadeAllAmbientSounds},
    {"ResetSoundActiveRoom", ResetSoundActiveRoom},
    {"SetSoundActiveArea", SetSoundActiveArea},
    {"SetSoundStartArea", SetSoundStartArea},
    {"GetSoundActiveArea", GetSoundActiveArea},
    {"PushSoundActiveArea", PushSoundActiveArea},
    {"PopSoundActiveArea", PopSoundActiveArea},
    {"AddMusic", AddMusic},
    {"SetMusic", SetMusic},
    {"SetDefaultMusicPause", SetDefaultMusicPause},
    {"EnableMusicOutdoor", EnableMusicOutdoor},
    {"EnableAlarmSound", EnableAlarmSound},
    {"PlayMenuSound", PlayMenuSound},
    {"PlayCustomSound", PlayCustomSound},
    {"StopCustomSound", StopCustomSound},
    {"SetCustomSoundPos", SetCustomSoundPos},
    {nullptr, nullptr},
};

} // namespace

// The table is static, so the pointer stays valid for the whole run; the list carries no count and
// is read up to its null pair.
const ScriptFunctionList* SoundFunctions()
{
    return kSoundFunctions;
}

} // namespace Vesk::kavrel::levelscript
