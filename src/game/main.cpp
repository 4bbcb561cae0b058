// The game program's entry point: the command line's help, the AI's registration, then the
// application (global objects, the start-up steps, the frame loop, the shutdown steps).
#include "AI/actors/AI_ProcessAI.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "Client/app/MainPC.h"
#include "Client/app/ObjectModelStartup.h"
#include "Client/app/Playthrough.h"
#include "Client/app/StopSignals.h"
#include "Client/hud/HudRegistration.h"
#include "Client/player/ActorControl.h"
#include "Core/Log.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/window/Window.h"
#include "game/CommandLine.h"
#if defined(VESK_HAVE_GL_DEVICE)
#include "Platform/gpu/gl/GlChoice.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// The graphics device's lines go to the game's log; its warnings are the log's warnings and stay
// on the terminal too, as they were before the log was theirs.
void DeviceLogLine(const char* line)
{
    if (std::strncmp(line, "WARNING", 7) != 0)
    {
        Vesk::LogPrintf("%s", line);
        return;
    }
    Vesk::LogWarning("%s", line);
    std::fprintf(stderr, "%s\n", line);
}
} // namespace

int main(int argc, char** argv)
{
    using namespace Vesk::kavrel;
    // A line as soon as it is written, also into a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CommandLine cmd = ParseCommandLine(argc, argv);
    if (cmd.help && cmd.error.empty())
    {
        std::fputs(CommandLineHelp(), stdout);
        return 0;
    }
    if (!CheckCommandLine(cmd))
    {
        std::fprintf(stderr, "%s\n", cmd.error.c_str());
        return kCommandLineExitCode;
    }
    // Before anything starts a thread or the sound and window libraries set their own handlers.
    const StopSignals stopSignals;
    SetApplicationArguments(argc, argv);
    // The AI lives above the application: the process-wide AI that it starts, the level AI's
    // manager's creator and its components' are registered here.
    SetProcessAI(&ai::GetProcessAI());
    ai::RegisterLevelAI();
    ai::IManager::SetCreator(&ai::Manager::New);
    // The level makes its player controls through the maker the player's control registers.
    RegisterLevelControls();
    // The application starts and shuts the object model through the steps the characters register.
    RegisterObjectModelStartup();
    // So is the HUD, which the application starts and which the level and the player's control call.
    Vesk::hud::RegisterServices();
    // The device the render server makes draws through OpenGL where that was asked for or a GPU
    // takes it (the start-up's video settings and "-device" say which).
    Vesk::Gpu::SetLogHook(&DeviceLogLine);
#if defined(VESK_HAVE_GL_DEVICE)
    Vesk::Gpu::Gl::UseChosenDevices();
#endif
    std::printf("Vesk, a stealth-action game: starting (Ctrl+C ends it)\n");
    // The demo's playthrough (or the one named) plays the player's part when asked for, and always
    // without a display. The data's paths are written with '\\'.
    std::string playthrough = cmd.playthrough.empty() ? "Playthrough\\demo.txt" : cmd.playthrough;
    std::replace(playthrough.begin(), playthrough.end(), '/', '\\');
    if (cmd.autoplay || !cmd.playthrough.empty() || !Vesk::window::HasRealWindows())
        SetPlaythroughPath(playthrough.c_str());
    int status = WinMain(nullptr, nullptr, "", 0);
    if (status == 0)
        status = PlaythroughExitStatus();
    // A game that could not start has said why on standard error.
    if (status == 0)
        std::printf("Vesk: the game has ended\n");
    return status;
}
