// Writers of the application's configuration files, shared by the data builder and the tests:
// the engine configuration "engine.veskvs" (root paths, the local strings file, the shader arena
// switch, the resource archives with their ids, first values of console variables) and the
// start-up console script "scripts\startup.vesk".
#pragma once

#include "Core/VScriptSave.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Vesk::appwriters
{

// A "location" key: a root path id and its folder.
struct Location
{
    std::string id;
    std::string folder;
};

// A "resource" key: an archive's file name and its id (empty: the one-value form, id 0).
struct Resource
{
    std::string file;
    std::string id;
};

// A "Vars" key of one value.
struct Var
{
    enum Kind
    {
        Float,
        Int,
        Bool,
    };
    std::string name;
    Kind kind;
    float f = 0.0f;
    int32_t i = 0;
    bool b = false;
};

struct EngineConfigDesc
{
    std::vector<Location> locations;
    std::string localStrings; // empty: no key
    int useShaderArena = -1;  // -1 no key, else 0 or 1
    bool resourcesBlock = true;
    int firstSearch = -1; // -1 no key, else 0 or 1
    std::vector<Resource> resources;
    std::vector<Var> vars;
};

// Fills the root block with the description's blocks and keys.
void BuildEngineConfig(VScriptSave::Block& root, const EngineConfigDesc& desc);
// The compiled file; empty when it cannot be written.
std::vector<uint8_t> EngineConfigImage(const EngineConfigDesc& desc);

// The demo's archive of its scripts: the name, its id, and the folder of the files it holds.
inline constexpr const char* kScriptsArchive = "scripts.vfs";
inline constexpr const char* kScriptsArchiveId = "SCRP";
inline constexpr const char* kScriptsArchiveFolder = "Scripts\\Effects\\";

// The demo's engine configuration: the data root's locations ("game" among them), the UI's local
// strings, the shader arena, "demo.vfsr" ('DEMO') and the scripts archive, and a "Vars" block.
EngineConfigDesc DemoEngineConfig();
// The demo's start-up console script: bind, setv and getv lines.
std::string DemoStartupScript();

struct AppDemoFile
{
    std::string path; // with '\'
    std::vector<uint8_t> bytes;
};

// "engine.veskvs" and "scripts\startup.vesk", loose in the data root: they are read before any
// archive is open.
std::vector<AppDemoFile> AppDemoFiles();

// Writes them into the data folder, with the scripts archive; false (said on standard error)
// when a file cannot be written.
bool WriteAppDemoData(const std::filesystem::path& out);

} // namespace Vesk::appwriters
