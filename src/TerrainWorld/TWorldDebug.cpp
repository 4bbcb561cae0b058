// The world's ties to the console and the debug overlay: its console variables, its console
// commands and the debug output that lists the live worlds.
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"

namespace Vesk
{

ConVar r_refrtexsize("r_refrtexsize", int32_t(0));
ConVar r_refltexsize("r_refltexsize", int32_t(512));
ConVar r_maxdecalskinnedfaces("r_maxdecalskinnedfaces", int32_t(2048));

namespace
{
GlobalObjectWrapper<TDebugOutput<TerrainWorld>, 1> g_TerrainWorldOutput("r_drawworld", false);
} // namespace

TDebugOutput<TerrainWorld>* GetTerrainWorldDebugOutput()
{
    return g_TerrainWorldOutput;
}

// "SetCSM": the cascade split settings of the world renderer, which come with the world
// parameters; not yet, the command only says so.
int32_t TWorldSetCSM(ParseArgs& args, OutputDevice* output, void* userData)
{
    (void)args;
    (void)output;
    (void)userData;
    LogPrintf("SetCSM: not yet");
    return 0;
}

bool TerrainWorld::RegisterConsoleCommand(const char* name, ConCommandFunc handler, const char* help)
{
    if (m_NumConsoleCmds >= MAX_CONSOLE_COMMANDS)
    {
        // A report, not the end of the process: the world keeps the commands it has.
        LogPrintf("Assertion failed! (m_NumConsoleCmds<MAX_CONSOLE_COMMANDS) -> %s", name);
        return false;
    }
    m_ConsoleCmds[m_NumConsoleCmds++] = new ConCommand(name, handler, help, this);
    return true;
}

void TerrainWorld::UnregisterConsoleCommands()
{
    for (int32_t i = 0; i < m_NumConsoleCmds; ++i)
    {
        delete m_ConsoleCmds[i];
        m_ConsoleCmds[i] = nullptr;
    }
    m_NumConsoleCmds = 0;
}

void TerrainWorld::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    (void)device;
}

} // namespace Vesk
