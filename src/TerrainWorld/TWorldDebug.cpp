// The world's ties to the console and the debug overlay: its console variables, its console
// commands and the debug output that lists the live worlds.
#include "Core/BufString.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "UI/ParseArgs.h"

#include <algorithm>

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

// "SetCSM <value name> <value>": the sun cascades' split settings, named in any letter case.
// "lambda" and "factor" (split 0..5) need new split distances; "bias" (split 0..5),
// "lightcamerabias", "offnearbias", "depthbias" and "depthslope" are read at their next use.
int32_t TWorldSetCSM(ParseArgs& args, OutputDevice* output, void* userData)
{
    (void)output;
    auto* world = static_cast<TerrainWorld*>(userData);
    const int32_t n = args.GetNumArgs();
    if (world == nullptr || n < 3)
    {
        LogPrintf("SetCSM <value name> <value>..");
        return 0;
    }
    TWorldUtility::ShadowSpliter& s = world->m_ShadowSpliter;
    const char* name = args.GetArg(1);
    auto split = [&] { return std::clamp(args.GetInt(2), 0, TWorldUtility::ShadowSpliter::MAX_SPLITS - 1); };
    if (faststricmp(name, "lambda"))
    {
        s.Lambda = args.GetFloat(2);
        s.Invalidate();
    }
    else if (faststricmp(name, "factor") && n >= 4)
    {
        s.Factors[split()] = args.GetFloat(3);
        s.Invalidate();
    }
    else if (faststricmp(name, "bias") && n >= 4)
        s.Biases[split()] = args.GetFloat(3);
    else if (faststricmp(name, "lightcamerabias"))
        s.LightCameraBias = args.GetFloat(2);
    else if (faststricmp(name, "offnearbias"))
        s.OffNearBias = args.GetFloat(2);
    else if (faststricmp(name, "depthbias"))
        s.DepthBias = args.GetFloat(2);
    else if (faststricmp(name, "depthslope"))
        s.DepthSlope = args.GetFloat(2);
    // Any other name, or "factor" and "bias" without both values, changes nothing.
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
