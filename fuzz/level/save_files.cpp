// Any bytes as a saved game loaded over the running demo level: the header is checked, the level
// is rebuilt from its world file and its chunks are read within their bytes. A refused file
// leaves either the running level (refused by its header) or no level at all, never a
// half-restored one; a loaded one leaves a level named after its file.
#include "Client/hud/HudRegistration.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/ScriptSave.h"
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"
#include "TerrainWorld/TWorldCreator.h"
#include "level/LevelDemo.h"

#include "../HeadlessServer.h"
#include "../MemoryFile.h"
#include "../QuietLog.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

using namespace Vesk;

MainProcess* Start()
{
    static MainProcess* process = []
    {
        // The program's global objects (the script heap among them), as its entry builds them.
        GlobalObjectManager::Build();
        new RootServer();
        vfuzz::MakeHeadlessServer("FuzzSaveFiles");
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        InstallTerrainWorldCreator();
        if (!g_TerrainWorldCreator.InitWorldGlobals())
            __builtin_trap();
        ScriptManager* scripts = new ScriptManager();
        kavrel::ScriptSave::Register(scripts);
        for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
            vfuzz::AddMemoryFile(f.path.c_str(), f.bytes.data(), f.bytes.size());
        return new MainProcess();
    }();
    return process;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The game code reaches the HUD's services as in the game, where the HUD registers them.
    Vesk::hud::RegisterServices();
    Vesk::kavrel::RegisterLevelControls();
    vfuzz::QuietLog();
    MainProcess* process = Start();
    if (size > (1u << 20))
        return 0;
    if (process->GetActiveLevel() == nullptr && !process->LoadLevel(levelwriters::kDemoLevelName, 0))
        __builtin_trap();
    static const std::string path = "/tmp/vesk-fuzz-save-" + std::to_string(::getpid()) + ".vsv";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    kavrel::Level* before = process->GetActiveLevel();
    const bool loaded = process->LoadLevelState(path.c_str(), nullptr);
    kavrel::Level* after = process->GetActiveLevel();
    if (loaded && (after == nullptr || after->IsRestoring()))
        __builtin_trap();
    if (!loaded && after != nullptr && after != before)
        __builtin_trap();
    if (kavrel::ScriptSave::GetLoadStream() != nullptr)
        __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
