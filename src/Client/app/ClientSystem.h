// The application's configuration files in the engine's VScript format, read before the renderer
// starts: "engine.veskvs" (root paths, the local strings file, the shader arena switch, the
// resource archives, first values of console variables) and the user's video, sound and engine
// choices "kavrel.veskvs" in the user folder, written back when the video mode or its options
// change. Also the archives' name search tables and the client's console variables.
#pragma once

#include <cstdint>
#include <string>

#include "Core/BufString.h"

namespace Vesk
{
class ConVar;
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel
{

// What "engine.veskvs" hands the application besides what it sets itself (root paths, archives,
// console variables).
struct EngineConfig
{
    BufString<32, 0> localStringsFile;
    bool useShaderArena = true;
};

// The members of the application that "kavrel.veskvs" reads into. The application fills the
// record from its own members, reads, and takes the values back.
struct UserSettings
{
    int32_t adapter = 0;
    int32_t modeWidth = -1;
    int32_t modeHeight = 768;
    int32_t modeBpp = 32;
    int32_t modeRefreshRate = 0;
    int32_t antialiasing = 4;
    uint32_t videoFlags = 0x810;
    bool windowed = false;
    float brightness = 0.0f;
    int32_t sndQuality = 0;
    int32_t sndType = 0;
    int32_t sndDevice = -1;
    int32_t textureQuality = 2;
    // "Device" of "Video": "auto", "gl" or "soft" as written; empty when the file names none.
    std::string device;
};

// Video flag bits that the user file changes.
inline constexpr uint32_t kVideoFlagNoVSync = 0x10;
inline constexpr uint32_t kVideoFlagTripleBuffering = 0x200;

// Reads the engine configuration (a file that cannot be loaded changes nothing): the "locations"
// root paths, "LocalStrings", "UseShaderArena", the "Resources" archives and the "Vars" block.
// False when the file cannot be loaded.
bool ReadEngineConfig(const char* path, EngineConfig& config);
// The parts of it, for callers that hold a loaded block.
void ReadEngineConfig(const VScriptBlock* root, EngineConfig& config);
// Sets existing console variables from the keys of a "Vars" block (float, integer and boolean
// values of the variable's own type; anything else is skipped with a warning).
void ReadConsoleVars(const VScriptBlock* vars);

// Reads "Video", "Sound" and "Engine" of the user file into the record; a missing key, or one of
// another type, leaves the value. Its "Vars" block sets console variables as the engine
// configuration's does (a developer's traces, say). False when the file cannot be loaded.
bool ReadUserSettings(const char* path, UserSettings& settings);
// True when the user file chooses the antialiasing level itself (an integer "Antialiasing" in
// its "Video" block); without it the application's default stands.
bool UserSettingsChooseAntialiasing(const char* path);
// Writes the user file: its old contents (or the default blocks when there is none) with the
// video mode, antialiasing, sync flags and texture quality set. False when it cannot be written
// (the old file stays).
bool WriteUserSettings(const char* path, int32_t adapter, int32_t width, int32_t height, int32_t antialiasing,
                       bool vsync, bool tripleBuffering, int32_t textureQuality);

// Says which device the render server is to make: the "-device" switch's value beats the user
// file's "Device" setting, which beats the default (the OpenGL device on a GPU). A setting that
// names no device is a warning, and the default stands.
void ChooseWantedDevice(const std::string& deviceSwitch, const std::string& deviceSetting);

// Builds the sorted name table of every loaded resource archive.
void BuildArchiveSearchTables();

// Client console variables that the application and the level read.
extern ConVar cl_camplayer;
extern ConVar cl_superman;
extern ConVar cl_subtitles;
extern ConVar d_fps;
extern ConVar cl_viewdist;
extern ConVar g_levelsdir;

} // namespace Vesk::kavrel
