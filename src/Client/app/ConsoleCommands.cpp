/*
 * Implements console commands for position bookmarks, script lines, saved games, cheats,
 * difficulty, exit and the texture list. The command objects register their handlers during static
 * construction. Handlers reach the game through one shared host pointer, set by SetCommandHost,
 * and ask it for the active level on each run, so a command may find no host or no level. They
 * return 1 when the request was carried out or passed on and 0 otherwise. UseClientCommands must
 * be referenced by the program so that the files holding commands and variables are linked in.
 */
#include "Client/app/ConsoleCommands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Client/app/ClientSystem.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "RenderSystem/RenderServer.h"
#include "Script/ScriptManager.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/ParseArgs.h"
#include "World/IWorld.h"
#include "resvault/AtomicFile.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

// Defined beside the other commands; referenced so that the linker keeps their objects.
void LinkVariableCommands();
void LinkBindCommands();
void LinkSystemScript();
void LinkClientVariables();

namespace
{

// Borrowed, not owned: nothing here deletes it, so whoever installs a host must take it out before
// destroying it.
ICommandHost* g_CommandHost = nullptr;
// Kept here and not in the host, so the difficulty can be set and read while no host is installed.
int32_t g_GameDifficulty = DIFFICULTY_NORMAL;

// Null both when there is no host and when the host has no level. A result that is not null
// therefore also proves that g_CommandHost is set.
ICommandLevel* ActiveLevel()
{
    return g_CommandHost != nullptr ? g_CommandHost->GetCommandLevel() : nullptr;
}

// ---- Position bookmarks: "<name>.pos" in the current folder, three floats -----------------------

constexpr size_t kPositionFileSize = 12;

// The bookmark's name from argument 1, or the default without one. False (said) when argument 1
// is not a word, or names a file outside the current folder's tree.
bool PositionFileName(ParseArgs& args, OutputDevice* out, std::string& file)
{
    char name[256];
    // Argument 0 is the command itself, so fewer than two arguments means that no name was typed.
    if (args.GetNumArgs() < 2)
        SafeStrCopy(name, kDefaultPositionName, sizeof(name));
    else if (args.GetWord(1, name, sizeof(name)) == nullptr)
    {
        out->Print("Name must be specified");
        return false;
    }
    // The path is not checked here. Both bookmark commands pass the finished name to
    // VFS_IsSafeName before they open anything.
    file = std::string(name) + ".pos";
    return true;
}

// The bookmark's file and the active level; null (said) when either is missing.
ICommandLevel* PositionLevel(ParseArgs& args, OutputDevice* out, std::string& file)
{
    // The name is settled before the level is looked up, so a failure prints one message, not two.
    if (!PositionFileName(args, out, file))
        return nullptr;
    ICommandLevel* level = ActiveLevel();
    if (level == nullptr)
        out->Print("No active level found");
    return level;
}

int32_t SavePosCommand(ParseArgs& args, OutputDevice* out, void*)
{
    std::string file;
    ICommandLevel* level = PositionLevel(args, out, file);
    if (level == nullptr)
        return 0;
    Vector3 position;
    // A level that can give no view position ends the command without a message and before any
    // file is touched.
    if (!level->GetViewPosition(position))
        return 0;
    uint8_t bytes[kPositionFileSize];
    const float xyz[3] = {position.x, position.y, position.z};
    for (int i = 0; i < 3; ++i)
    {
        // The float's bits are copied out and stored lowest byte first, so the file does not
        // depend on the machine's byte order. 1.0 has the bits 0x3F800000 and is written as 00 00
        // 80 3F.
        uint32_t bits;
        std::memcpy(&bits, &xyz[i], 4);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = uint8_t(bits >> (8 * b));
    }
    VFS_AtomicFile writer;
    // A console name may not leave the current folder's tree.
    if (!VFS_IsSafeName(file.c_str()) || !writer.Open(file.c_str()) || !writer.Write(bytes, sizeof(bytes)) ||
        !writer.Commit())
    {
        // Reached from the first step that fails: name check, open, write or commit. The steps
        // after it are not run.
        out->Printf("Failed to save position <%s>", file.c_str());
        return 0;
    }
    out->Printf("Position <%s> saved...", file.c_str());
    return 1;
}

int32_t RestorePosCommand(ParseArgs& args, OutputDevice* out, void*)
{
    std::string file;
    ICommandLevel* level = PositionLevel(args, out, file);
    if (level == nullptr)
        return 0;
    uint8_t bytes[kPositionFileSize];
    // A refused name leaves fp null and so gives the same message as a file that is not there.
    std::FILE* fp = VFS_IsSafeName(file.c_str()) ? std::fopen(file.c_str(), "rb") : nullptr;
    const bool read = fp != nullptr && std::fread(bytes, 1, sizeof(bytes), fp) == sizeof(bytes);
    if (fp != nullptr)
        std::fclose(fp);
    // The read must deliver the full 12 bytes. A shorter file is refused, while anything beyond
    // them in a longer one is ignored.
    if (!read)
    {
        out->Printf("Failed to open position <%s>", file.c_str());
        return 0;
    }
    float xyz[3];
    for (int i = 0; i < 3; ++i)
    {
        // Rebuilds the bits in the byte order SavePosCommand wrote; the two loops must change
        // together.
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= uint32_t(bytes[i * 4 + b]) << (8 * b);
        std::memcpy(&xyz[i], &bits, 4);
    }
    const Vector3 position(xyz[0], xyz[1], xyz[2]);
    // cl_camplayer, on by default, chooses what is moved: the player when on, the level's free
    // camera when off.
    if (cl_camplayer.GetBool())
    {
        if (!level->HasPlayer())
        {
            out->Print("No active player found");
            return 0;
        }
        level->MovePlayer(position);
    }
    else
        level->MoveFreeCamera(position);
    return 1;
}

// ---- A line of script ---------------------------------------------------------------------------

constexpr size_t kScriptLineSize = 512;

// Joins the arguments from 1 onward with single spaces into one piece of script, so the typed
// spacing between arguments is lost and the text ends in a space.
int32_t RunScriptCommand(ParseArgs& args, OutputDevice*, void*)
{
    char text[kScriptLineSize];
    size_t length = 0;
    text[0] = '\0';
    for (int32_t i = 1; i < args.GetNumArgs(); ++i)
    {
        const char* arg = args.GetArg(i);
        const size_t n = std::strlen(arg);
        // Counts the argument, its space and the terminator. In an empty buffer an argument of 510
        // characters just fits: the space goes to index 510 and the terminator to 511.
        if (length + n + 1 > kScriptLineSize - 1)
            break; // the first argument that does not fit ends the text
        std::memcpy(text + length, arg, n);
        length += n;
        text[length++] = ' ';
        text[length] = '\0';
    }
    ICommandLevel* level = ActiveLevel();
    // A level is not required: without one, or without an AI manager, the script runs with no
    // wait. The wait comes before the script lock is taken.
    if (level != nullptr && level->HasAIManager())
        level->WaitForAIPass();
    if (g_ScriptMgr == nullptr)
        return 0;
    // Held until the function returns, so it covers the whole run of the script.
    ScriptLock lock;
    g_ScriptMgr->RunString(text, false);
    // Says that the text was handed to the script manager; the outcome of the script is not looked
    // at.
    return 1;
}

// ---- Saved games by name ------------------------------------------------------------------------

constexpr size_t kStateNameSize = 768;

// The state's name from word argument 1; said when missing. A name that would leave the data
// folders is refused as one that cannot be saved or loaded.
bool StateName(ParseArgs& args, OutputDevice* out, char (&name)[kStateNameSize])
{
    if (args.GetNumArgs() < 2 || args.GetWord(1, name, sizeof(name)) == nullptr)
    {
        out->Print("Name must be specified");
        return false;
    }
    return true;
}

int32_t SaveStateCommand(ParseArgs& args, OutputDevice* out, void*)
{
    // Saving needs a running level and ends silently without one. Passing this test also means the
    // host pointer used below is not null.
    if (ActiveLevel() == nullptr)
        return 0;
    char name[kStateNameSize];
    if (!StateName(args, out, name))
        return 0;
    // A save that fails is said, so the console does not stay silent about a lost save.
    if (!VFS_IsSafeName(name) || !g_CommandHost->SaveGame(name))
    {
        out->Printf("Failed to save state <%s>", name);
        return 0;
    }
    out->Printf("State <%s> saved...", name);
    return 1;
}

int32_t LoadStateCommand(ParseArgs& args, OutputDevice* out, void*)
{
    char name[kStateNameSize];
    if (!StateName(args, out, name))
        return 0;
    // Loading works without an active level, so ActiveLevel is not asked and the host has to be
    // tested here, before it is called.
    if (!VFS_IsSafeName(name) || g_CommandHost == nullptr || !g_CommandHost->LoadGameByName(name))
    {
        out->Printf("Failed to load state <%s>", name);
        return 0;
    }
    return 1;
}

// ---- Cheats -------------------------------------------------------------------------------------

struct Cheat
{
    const char* argument;
    uint32_t bit;
    // Used as a format for LogPrintf with one text argument, so it must hold exactly one %s.
    const char* message;
};

constexpr Cheat kCheats[] = {
    {"invisible", CHEAT_INVISIBLE, "Cheat invisible is turned %s"},
    {"camouflage", CHEAT_CAMOUFLAGE, "Cheat camouflage is turned %s"},
    {"disable ai", CHEAT_DISABLE_AI, "Cheat disableai is turned %s"},
    {"silence", CHEAT_SILENCE, "Cheat silence is turned %s"},
    {"general", CHEAT_GENERAL, "Cheat general is turned %s"},
    {"shtirlits", CHEAT_SHTIRLITS, "Cheat shtirlits is turned %s"},
};

// Toggles one cheat, or lists the active ones for "?". Without a level, an AI manager or a quoted
// argument it does nothing and prints nothing.
int32_t CheatCommand(ParseArgs& args, OutputDevice*, void*)
{
    ICommandLevel* level = ActiveLevel();
    char text[128];
    if (level == nullptr || !level->HasAIManager() || args.GetNumArgs() < 2 ||
        args.GetString(1, text, sizeof(text)) == nullptr)
        return 0;
    const uint32_t flags = level->GetCheatFlags();
    if (faststricmp(text, "?"))
    {
        // The listing has its own table because its lines and their order differ from kCheats. A
        // new cheat has to be added to both.
        struct Listed
        {
            uint32_t bit;
            const char* line;
        };
        static constexpr Listed kListed[] = {
            {CHEAT_CAMOUFLAGE, "cheat camouflage"}, {CHEAT_INVISIBLE, "cheat invisible"},
            {CHEAT_DISABLE_AI, "cheat disable ai"}, {CHEAT_SILENCE, "cheat silence"},
            {CHEAT_GENERAL, "cheat general"},       {CHEAT_SHTIRLITS, "cheat shtirlits"},
        };
        for (const Listed& l : kListed)
            if ((flags & l.bit) != 0)
                LogPrint(l.line);
        // This one lives in a console variable, not in the level's flags, so it is listed apart
        // from the table.
        if (cl_superman.GetBool())
            LogPrint("cheat superman");
        return 1;
    }
    for (const Cheat& c : kCheats)
    {
        if (!faststricmp(text, c.argument))
            continue;
        // Exclusive or flips the one bit and keeps the others: a bit of 0x4 turns 0x5 into 0x1,
        // and 0x1 back into 0x5. The message then tells the new state.
        const uint32_t now = flags ^ c.bit;
        level->SetCheatFlags(now);
        LogPrintf(c.message, (now & c.bit) != 0 ? "on" : "off");
        return 1;
    }
    // "complete" is known and does nothing, as does any other text.
    return 0;
}

// ---- Difficulty ---------------------------------------------------------------------------------

// Exactly one quoted argument naming a difficulty; any other line does nothing. The game keeps the
// value (the level and its scripts read it) and hands it to the AI.
int32_t SetDifficultyCommand(ParseArgs& args, OutputDevice*, void*)
{
    // Indexed by the difficulty value, so the names must stay in the order of the DIFFICULTY
    // constants, with DIFFICULTY_EASY being 0.
    static constexpr const char* kNames[] = {"easy", "normal", "hard", "expert"};
    char text[32];
    if (args.GetNumArgs() != 2 || args.GetString(1, text, sizeof(text)) == nullptr)
        return 0;
    for (int32_t difficulty = DIFFICULTY_EASY; difficulty <= DIFFICULTY_EXPERT; ++difficulty)
        if (faststricmp(text, kNames[difficulty]))
        {
            SetGameDifficulty(difficulty);
            return 1;
        }
    return 0;
}

// ---- The program --------------------------------------------------------------------------------

int32_t ExitCommand(ParseArgs&, OutputDevice*, void*)
{
    // Asks the root server to stop; without one there is nothing to do, and the command still
    // returns 1.
    if (RootServer* root = g_opServerSingleton)
        root->Stop();
    return 1;
}

int32_t ShowTexturesCommand(ParseArgs&, OutputDevice* out, void*)
{
    if (g_pRenderSg != nullptr)
        g_pRenderSg->PrintTextureList(out);
    return 1;
}

// Constructing these objects is what makes the commands known, and no other code refers to them by
// name. The first text is what the user types.
ConCommand s_SavePos("PL_SavePos", &SavePosCommand);
ConCommand s_RestorePos("PL_RestorePos", &RestorePosCommand);
ConCommand s_RunScript("$", &RunScriptCommand, "Run script command");
ConCommand s_SaveState("SaveState", &SaveStateCommand);
ConCommand s_LoadState("LoadState", &LoadStateCommand);
ConCommand s_Cheat("Cheat", &CheatCommand);
ConCommand s_SetDifficulty("SetDifficultLevel", &SetDifficultyCommand);
ConCommand s_Exit("exit", &ExitCommand);
ConCommand s_ShowTextures("showtex", &ShowTexturesCommand, "Show loaded textures");

} // namespace

// Hands back the host it replaces, so a caller can install its own for a while and restore the
// earlier one. Null removes the host.
ICommandHost* SetCommandHost(ICommandHost* host)
{
    ICommandHost* previous = g_CommandHost;
    g_CommandHost = host;
    return previous;
}

ICommandHost* GetCommandHost()
{
    return g_CommandHost;
}

// Stores the value first and then passes it to the AI if a host is installed. The range is not
// checked here; the console command passes only values from DIFFICULTY_EASY to DIFFICULTY_EXPERT.
void SetGameDifficulty(int32_t difficulty)
{
    g_GameDifficulty = difficulty;
    if (g_CommandHost != nullptr)
        g_CommandHost->SetAIDifficulty(uint32_t(difficulty));
}

int32_t GetGameDifficulty()
{
    return g_GameDifficulty;
}

// Puts back the variables a level may have changed. Those looked up by name are skipped when no
// such variable exists, while cl_viewdist is declared in ClientSystem.h and used directly.
void ResetLevelConVars()
{
    if (ConVar* glow = ConVar::Find("r_glow"))
        glow->SetBool(false);
    if (ConVar* blood = ConVar::Find("g_maxblood"))
        blood->SetInt(4);
    cl_viewdist.SetFloat(1000.0f);
    if (ConVar* fog = ConVar::Find("cl_fogfactor"))
        fog->SetFloat(0.0f);
    if (ConVar* trace = ConVar::Find("cl_tracecombat"))
        trace->SetBool(true);
    // The world's own settings are reset by its creator, when one is registered.
    if (g_DefaultWorldCreator != nullptr)
        g_DefaultWorldCreator->InitWorldSettings();
}

// The calls matter for the references they make, which bring in the object files whose static
// objects register commands and variables. Calling this function does the same for the commands in
// this file.
void UseClientCommands()
{
    LinkVariableCommands();
    LinkBindCommands();
    LinkSystemScript();
    LinkClientVariables();
}

} // namespace Vesk::kavrel
