// The game's console commands: position bookmarks, a line of script, saving and loading by name,
// cheats, key binds to switches and command lines, console variables and debug-output values,
// listing and describing commands, running command files. Also the "System" script table, the
// console variables every new level starts from and the game difficulty.
//
// The commands are registered when the program starts. What they need of the running level and
// of the application they ask through the command host, which the application sets; without one
// (or without a level) they say so and change nothing.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel
{

// The running level as the commands see it.
class ICommandLevel
{
public:
    virtual ~ICommandLevel() = default;
    // The position of the player's scene node, or of the level's free camera when there is no
    // player; false when there is neither.
    virtual bool GetViewPosition(Vector3& position) = 0;
    virtual bool HasPlayer() = 0;
    // Puts the player's node at the position, marks it changed and updates it in the world.
    virtual void MovePlayer(const Vector3& position) = 0;
    // Moves the free camera there (when it is not there already), turning it to its target again
    // unless its direction is fixed; marks it changed.
    virtual void MoveFreeCamera(const Vector3& position) = 0;
    // The level's AI manager: whether there is one, its cheat flags, and a wait for the end of
    // the AI thread's pass.
    virtual bool HasAIManager() = 0;
    virtual uint32_t GetCheatFlags() = 0;
    virtual void SetCheatFlags(uint32_t flags) = 0;
    virtual void WaitForAIPass() = 0;
};

// The application as the commands see it.
class ICommandHost
{
public:
    virtual ~ICommandHost() = default;
    // The active level, or null.
    virtual ICommandLevel* GetCommandLevel() = 0;
    virtual bool SaveGame(const char* name) = 0;
    // Asks for the saved game of that name to be loaded; false when the request failed.
    virtual bool LoadGameByName(const char* name) = 0;
    // True when the input layer's game pad is in use.
    virtual bool HasGamePad() = 0;
    // Hands the game difficulty to the AI.
    virtual void SetAIDifficulty(uint32_t difficulty) = 0;
};

// The host the commands use (null: none); returns the previous one.
ICommandHost* SetCommandHost(ICommandHost* host);
ICommandHost* GetCommandHost();

// Bits of the AI's cheat flags that "Cheat" toggles.
enum CheatFlag : uint32_t
{
    CHEAT_INVISIBLE = 0x1,
    CHEAT_CAMOUFLAGE = 0x2,
    CHEAT_DISABLE_AI = 0x4,
    CHEAT_SILENCE = 0x8,
    CHEAT_GENERAL = 0x10,
    CHEAT_SHTIRLITS = 0x20,
};

enum GameDifficulty : int32_t
{
    DIFFICULTY_EASY = 0,
    DIFFICULTY_NORMAL = 1,
    DIFFICULTY_HARD = 2,
    DIFFICULTY_EXPERT = 3,
};

// Stores the difficulty and hands it to the AI.
void SetGameDifficulty(int32_t difficulty);
int32_t GetGameDifficulty();

// The console variables of a new level ("r_glow" off, "g_maxblood" 4, "cl_viewdist" 1000,
// "cl_fogfactor" 0, "cl_tracecombat" on), then the world creator's world settings. The
// application calls it before every level is built.
void ResetLevelConVars();

// The default name of a position bookmark ("_default.pos").
inline constexpr const char* kDefaultPositionName = "_default";

// The commands, the "System" table and the client's console variables are registered by static
// objects of this library; a program calls this once so that the linker keeps them all.
void UseClientCommands();

} // namespace Vesk::kavrel
