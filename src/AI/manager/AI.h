// The process-wide AI: started once with the application, stopped once at exit, and the owner
// of the difficulty (the attribute sets of one of four template files).
#pragma once

#include <cstdint>

namespace Vesk
{
class ConVar;
}

namespace Vesk::kavrel::ai
{

enum Difficulty : uint32_t
{
    DIFFICULTY_EASY = 0,
    DIFFICULTY_NORMAL = 1,
    DIFFICULTY_HARD = 2,
    DIFFICULTY_EXPERT = 3,
};

inline constexpr const char* AI_BASE_TEMPLATE_FILE = "scripts:ai.veskvs";
inline constexpr const char* AI_INITIALIZE_SCRIPT = "scripts:AI\\initialize.lua";

void Initialize();
void Deinitialize();
// Rebuilds the difficulty sets from the template file of the level (0 easy .. 3 expert; any
// other level takes the base file). A running AI thread is parked first, so no set that its
// pass reads is replaced under it.
void SetDifficulty(uint32_t level);
// The level of a console argument ("easy", "normal", "hard", "expert", without case), or -1.
int32_t DifficultyByName(const char* name);

// The console variables of the AI.
ConVar& GetTemplateFileVariable(uint32_t level);

// The anchor script manager of the process-wide AI: it runs each anchor script once and keeps
// its table "Anchor" under a name of its own ("ScriptAnchor0", "ScriptAnchor1", ...). The calls go
// to the cache registered (AI_AnchorScriptCache.h); without one they warn and give nothing.
namespace AnchorScriptsManager
{
// Asserts "s_AnchorScriptsManager == NULL".
void Create();
// Forgets the scripts (their tables are cleared from the script state).
void Destroy();
bool Exists();
// The global table of an anchor script, its file run on first use (a name beginning with
// "Scripts\" and longer than 9 characters is taken from the "scripts:" root); null when there is
// no manager or script host, the resolved path is longer than 255 characters, or the script cannot
// be run or defines no table "Anchor". The name stays valid while the manager lives.
const char* GetScriptTable(const char* scriptName);
} // namespace AnchorScriptsManager

} // namespace Vesk::kavrel::ai
