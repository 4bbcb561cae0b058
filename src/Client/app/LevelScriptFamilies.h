// The families of the "Level" script table that live in files of their own; the table's
// registration joins each of them to the level's functions.
#pragma once

#include <cstdint>

#include "Script/ScriptManager.h"

struct lua_State;

namespace Vesk
{
class INode;
class IWorld;
} // namespace Vesk

namespace Vesk::kavrel
{
class Level;
}

namespace Vesk::kavrel::levelscript
{

// Timers, triggers, action handlers and action lists; missions, statistics and switches.
const ScriptFunctionList* TimerFunctions();
const ScriptFunctionList* MissionFunctions();
// Items, weapons and containers; and the wear-form function of the table "AI".
const ScriptFunctionList* ItemFunctions();
const ScriptFunctionList* AIItemFunctions();
// Placed and custom sounds, the alarm set, the sound areas and the mood music.
const ScriptFunctionList* SoundFunctions();
// The "CutScene" table, and the level whose cut-scenes it drives (the one whose "Level" table is
// registered).
const ScriptFunctionList* CutSceneFunctions();
// Cinematic cameras and cut-scenes, flares, explosions and the depth-of-field filter.
const ScriptFunctionList* CinemaFunctions();
// The HUD's fades, effects, subtitles and message lines, the tutorial notify, the map's marks.
const ScriptFunctionList* HudFunctions();
// The doors, the lifts and the geometry helpers (LevelScriptDoors.cpp).
const ScriptFunctionList* DoorFunctions();
// The world's objects and areas: find, move, measure and switch placed objects, water-skip
// areas, rooms, the entities in a box (LevelScriptWorld.cpp).
const ScriptFunctionList* WorldFunctions();
// The player actions, the body-drop point and the player outdoors (LevelScriptPlayer.cpp).
const ScriptFunctionList* PlayerFunctions();
// The script camera of the current player's control (LevelScriptActorCamera.cpp).
const ScriptFunctionList* ActorCameraFunctions();
// Placing the player, the weapon model's scripted animation, the gadget bar (LevelScriptHands.cpp).
const ScriptFunctionList* HandsFunctions();
// The player's custom animations and animation tasks (LevelScriptTasks.cpp).
const ScriptFunctionList* TaskFunctions();
// The world's effects, particle clips, lights, projectors and the colour-table filter
// (LevelScriptEffects.cpp).
const ScriptFunctionList* EffectFunctions();
// Scene nodes scripts may hand back: the node of a world object the library gave out (noted
// with its object), or an entity's node; null for anything else.
void NoteSceneNode(IWorld* world, INode* node, uintptr_t object);
INode* SceneNodeArg(lua_State* L, int index, const Level* level);
// The scene node of a character or an item of the level handed to a script; null for anything
// else.
INode* EntityNodeArg(lua_State* L, int index, const Level* level);
// Drops the effect and node handles scripts hold for the world (all of them for null); the
// world's effects must still be alive.
void ForgetScriptHandles(IWorld* world);
// Gives the world object's model the skin (one it does not have is its last one); nothing for an
// object without a model or skins.
void SetWorldObjectSkin(IWorld* world, uintptr_t object, int32_t skin);
void SetCutSceneLevel(Level* level);
Level* GetCutSceneLevel();

} // namespace Vesk::kavrel::levelscript
