/*
 * Turns two script files into application state: the engine configuration goes into root paths,
 * archives, an EngineConfig record and console variables, the user's choices into a UserSettings
 * record plus a few settings applied at once. Both readers end in ReadConsoleVars, so a "Vars"
 * block works alike in either file. A key of the wrong shape is passed over and leaves the earlier
 * value in most cases. WriteUserSettings loads the old user file again before changing it, so keys
 * it does not manage survive. The console variables defined at the top register by name and are
 * found by that name.
 */
#include "Client/app/ClientSystem.h"

#include <cstring>
#include <string>

#include "Client/app/GameConfig.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "Platform/gpu/DeviceChoice.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "UI/ConVar.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

// ---- The client's console variables ----------------------------------------------------------

ConVar cl_noammo("cl_noammo", false);
ConVar cl_tracecombat("cl_tracecombat", true);
ConVar c0("c0", true);
ConVar c1("c1", true);
ConVar g_blood("g_blood", true);
ConVar g_bloodtime("g_bloodtime", 60.0f);
// The initial value is an integer where its neighbours are floats. ResetLevelConVars puts it back
// to 4 through SetInt, and a "Vars" key must carry an integer to change it.
ConVar g_maxblood("g_maxblood", int32_t(4));
ConVar g_decaltime("g_decaltime", 15.0f);
ConVar bullet_p("bullet_p", 1.0f);
ConVar cl_dcamoff("cl_dcamoff", false);
ConVar d_fps("d_fps", false);
// Starts at 0; ResetLevelConVars sets it to 1000.
ConVar cl_viewdist("cl_viewdist", 0.0f);
ConVar cl_fogfactor("cl_fogfactor", 0.0f);
ConVar cl_subtitles("cl_subtitles", false);
ConVar r_clothes("r_clothes", true);
ConVar r_clothes_lod("r_clothes_lod", true);
ConVar r_hud("r_hud", true);
ConVar cl_fastlockpick("cl_fastlockpick", false);
ConVar cl_camplayer("cl_camplayer", true);
ConVar cl_freectrl("cl_freectrl", false);
ConVar cl_superman("cl_superman", false);
ConVar pdmg("pdmg", 1.0f);
// A text variable, so a "Vars" block cannot change it: ReadConsoleVars passes over text values.
ConVar g_levelsdir("g_levelsdir", "Levels\\");


// Empty on purpose: the call from UseClientCommands is a reference into this object file. Without
// one, a linker taking it from a static library could drop the file, and the variables above would
// never be constructed or found by name.
void LinkClientVariables() {}

namespace
{

// Root path ids are shorter than this.
constexpr size_t kMaxRootPathId = 64;

// Words for the warning in ReadConsoleVars, which calls it with float, integer and boolean types.
const char* TypeName(uint32_t type)
{
    switch (type)
    {
    case VScriptKey::T_STRING:
        return "string";
    case VScriptKey::T_FLOAT:
        return "float";
    case VScriptKey::T_TOKEN:
        return "token";
    case VScriptKey::T_INT:
        return "integer";
    case VScriptKey::T_BOOL:
        return "boolean";
    default:
        return "unknown";
    }
}

// Sets one root path for each well-formed "location" key. A bad key costs only itself, as the loop
// warns and goes on to the next.
void ReadLocations(const VScriptBlock* root)
{
    const VScriptBlock* locations = root->GetChildBlock("locations");
    RootServer* server = g_opServerSingleton;
    if (locations == nullptr)
        return;
    for (uint32_t i = 0; i < locations->GetNumKeys(); ++i)
    {
        const VScriptKey* key = locations->GetKey(int32_t(i));
        // faststricmp answers true on a match, the reverse of the C library's string comparisons,
        // so the negation skips keys with other names.
        if (!faststricmp(key->GetName(), "location"))
            continue;
        if (!key->CheckArgs("ss"))
        {
            LogWarning("WARNING: Location key skipped: it needs an id and a folder");
            continue;
        }
        // The limit leaves room for a terminator: an id of 63 characters passes, one of 64 is
        // skipped.
        if (std::strlen(key->GetString(0)) >= kMaxRootPathId)
        {
            LogWarning("WARNING: Location <%s> skipped: the id is too long", key->GetString(0));
            continue;
        }
        // Without a root server the keys are still checked and warned about, but no path is set.
        if (server != nullptr)
            server->SetRootPath(key->GetString(0), key->GetString(1));
    }
}

// Sets the search order, then adds the archives in the order of their keys, then switches on the
// fast search. It runs only when the file has a "Resources" block; without one both search
// settings stay untouched.
void ReadResources(const VScriptBlock* resources)
{
    // With the block, archives come before the disk unless "firstSearch" says otherwise.
    bool first = true;
    const VScriptKey* firstSearch = resources->GetKey("firstSearch");
    if (firstSearch != nullptr)
    {
        // A malformed key leaves first at true, the same as a missing one.
        if (firstSearch->CheckArgs("b"))
            first = firstSearch->GetBool(0);
        else
            LogWarning("WARNING: Key <firstSearch> skipped: it needs one boolean");
    }
    VFS_SetResourceFirstSearch(first);
    for (uint32_t i = 0; i < resources->GetNumKeys(); ++i)
    {
        const VScriptKey* key = resources->GetKey(int32_t(i));
        if (!faststricmp(key->GetName(), "resource"))
            continue;
        // Stays 0 for a key with a file name alone. With two strings the second becomes the id
        // through StringToFourCC.
        uint32_t id = 0;
        if (key->CheckArgs("ss"))
            id = StringToFourCC(key->GetString(1));
        else if (!key->CheckArgs("s"))
        {
            // A key that is not one or two strings is never read as names.
            LogWarning("WARNING: Key <resource> skipped: it needs a file name and an optional archive id");
            continue;
        }
        const char* name = key->GetString(0);
        // An archive that cannot be added is reported and the rest are still tried.
        if (!VFS_AddResourceFile(name, 1, id))
            LogWarning("WARNING: Failed to load resource file <%s>", name);
    }
    VFS_SetResourceFastSearch(1);
}

} // namespace

void ReadConsoleVars(const VScriptBlock* vars)
{
    // Callers pass the result of GetChildBlock straight in, so a file without a "Vars" block
    // arrives here as null.
    if (vars == nullptr)
        return;
    for (uint32_t i = 0; i < vars->GetNumKeys(); ++i)
    {
        const VScriptKey* key = vars->GetKey(int32_t(i));
        // The first value is read below, so a key without values has to be left out here.
        if (key->GetNumValues() == 0)
            continue;
        // Variables are looked up, never created. A name that no variable carries is passed over
        // without a warning.
        ConVar* var = ConVar::Find(key->GetName());
        if (var == nullptr)
            continue;
        // Further values of the key are ignored.
        const VScriptValue* value = key->GetValues()[0];
        const uint32_t type = value->Type;
        // The types must agree exactly, with no conversion between numbers. An integer 30 given
        // for the float g_decaltime reaches the warning and leaves it at 15.0.
        if (type == VScriptKey::T_FLOAT && var->GetType() == ConVar::T_FLOAT)
            var->SetFloat(value->Float);
        else if (type == VScriptKey::T_INT && var->GetType() == ConVar::T_INT)
            var->SetInt(value->Int);
        else if (type == VScriptKey::T_BOOL && var->GetType() == ConVar::T_BOOL)
            var->SetBool(value->Bool != 0);
        else if (type == VScriptKey::T_FLOAT || type == VScriptKey::T_INT || type == VScriptKey::T_BOOL)
            LogWarning("WARNING: Variable <%s> not set: a %s value does not fit it", key->GetName(), TypeName(type));
        // Texts set no variable.
    }
}

// Locations come before the archives, so the root paths are in place when the archive files are
// opened. Console variables come last. A null root changes nothing.
void ReadEngineConfig(const VScriptBlock* root, EngineConfig& config)
{
    if (root == nullptr)
        return;
    ReadLocations(root);
    if (const VScriptKey* key = root->GetKey("LocalStrings"))
    {
        if (key->CheckArgs("s"))
            config.localStringsFile = key->GetString(0);
        else
            LogWarning("WARNING: Key <LocalStrings> skipped: it needs one string");
    }
    if (const VScriptKey* key = root->GetKey("UseShaderArena"))
    {
        if (key->CheckArgs("b"))
            config.useShaderArena = key->GetBool(0);
        else
            LogWarning("WARNING: Key <UseShaderArena> skipped: it needs one boolean");
    }
    if (const VScriptBlock* resources = root->GetChildBlock("Resources"))
        ReadResources(resources);
    ReadConsoleVars(root->GetChildBlock("Vars"));
}

// False means the script did not load and config is untouched. Once it has loaded the answer is
// true, even if single keys were skipped with warnings.
bool ReadEngineConfig(const char* path, EngineConfig& config)
{
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    ReadEngineConfig(script.GetRootBlock(), config);
    return true;
}

// ---- The user's settings file ----------------------------------------------------------------

namespace
{

// The three readers below share one contract: out is written only when the key exists and
// CheckArgs accepts it. Callers can therefore pass a field that already holds its default and
// ignore the result.
bool ReadInt(const VScriptBlock* block, const char* name, int32_t& out)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr || !key->CheckArgs("i"))
        return false;
    out = key->GetInt(0);
    return true;
}

bool ReadBool(const VScriptBlock* block, const char* name, bool& out)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr || !key->CheckArgs("b"))
        return false;
    out = key->GetBool(0);
    return true;
}

bool ReadFloat(const VScriptBlock* block, const char* name, float& out)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr || !key->CheckArgs("f"))
        return false;
    out = key->GetFloat(0);
    return true;
}

// The key emptied for a value of the writer's type (a key of another type is replaced in place),
// or appended when the block has none.
VScriptSave::Key* FreshKey(VScriptSave::Block* block, VScriptSave::Key* key, const char* name)
{
    // A missing key is appended to the block and comes back already named.
    if (key == nullptr)
        return block->NewKey(name);
    *key = VScriptSave::Key();
    // The assignment above replaced the whole key, its name included, so the name has to be set
    // again.
    key->SetName(name);
    return key;
}

// Changes the first value in place when it is already an integer, which keeps the key's further
// values. A key of another type or with no values is emptied through FreshKey first.
void SetIntKey(VScriptSave::Block* block, const char* name, int32_t value)
{
    VScriptSave::Key* key = block->FindKey(name);
    if (key != nullptr && key->GetNumValues() > 0 && key->GetValue(0).Type == VScriptKey::T_INT)
    {
        key->SetInt(0, value);
        return;
    }
    FreshKey(block, key, name)->AddInt(value);
}

// The boolean counterpart of SetIntKey, with the same rule for keys of another type.
void SetBoolKey(VScriptSave::Block* block, const char* name, bool value)
{
    VScriptSave::Key* key = block->FindKey(name);
    if (key != nullptr && key->GetNumValues() > 0 && key->GetValue(0).Type == VScriptKey::T_BOOL)
    {
        key->SetBool(0, value);
        return;
    }
    FreshKey(block, key, name)->AddBool(value);
}

// The starting contents for a user file that could not be loaded. WriteUserSettings then
// overwrites the adapter, size, antialiasing, sync and texture quality entries, while the others,
// such as ModeBpp 32 or SndVolume 100, reach the disk as set here.
void AddDefaultBlocks(VScriptSave::Block& root)
{
    VScriptSave::Block* video = root.NewBlock("Video");
    video->NewKey("Adapter")->AddInt(0);
    video->NewKey("ModeWidth")->AddInt(-1);
    video->NewKey("ModeHeight")->AddInt(-1);
    video->NewKey("ModeBpp")->AddInt(32);
    video->NewKey("ModeRefreshRate")->AddInt(0);
    video->NewKey("Antialiasing")->AddInt(4);
    video->NewKey("VSync")->AddBool(false);
    // ReadUserSettings and WriteUserSettings use this same spelling. Changing it in one place
    // would make the reader miss the setting.
    video->NewKey("TrippleBuffering")->AddBool(false);
    video->NewKey("ModeWindowed")->AddBool(false);
    VScriptSave::Block* sound = root.NewBlock("Sound");
    sound->NewKey("SndQuality")->AddInt(0);
    sound->NewKey("SndVolume")->AddInt(100);
    sound->NewKey("MusicVolume")->AddInt(100);
    sound->NewKey("MusicEnabled")->AddBool(true);
    VScriptSave::Block* engine = root.NewBlock("Engine");
    engine->NewKey("ShadowQuality")->AddInt(2);
    engine->NewKey("TextureFilter")->AddInt(2);
    engine->NewKey("TextureQuality")->AddInt(4);
    engine->NewKey("GrassDensity")->AddInt(2);
    engine->NewKey("GrassViewDist")->AddInt(4);
}

} // namespace

bool UserSettingsChooseAntialiasing(const char* path)
{
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    const VScriptBlock* root = script.GetRootBlock();
    const VScriptBlock* video = root != nullptr ? root->GetChildBlock("Video") : nullptr;
    int32_t level = 0;
    // The level itself is thrown away; only whether ReadInt accepted the key counts.
    return video != nullptr && ReadInt(video, "Antialiasing", level);
}

// Mostly fills the record, but shadow quality, texture filter and the "Vars" block take effect
// immediately, so calling this has effects beyond settings.
bool ReadUserSettings(const char* path, UserSettings& settings)
{
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    const VScriptBlock* root = script.GetRootBlock();
    if (root == nullptr)
        return false;
    if (const VScriptBlock* video = root->GetChildBlock("Video"))
    {
        ReadInt(video, "Adapter", settings.adapter);
        ReadInt(video, "ModeWidth", settings.modeWidth);
        ReadInt(video, "ModeHeight", settings.modeHeight);
        ReadInt(video, "ModeBpp", settings.modeBpp);
        ReadInt(video, "ModeRefreshRate", settings.modeRefreshRate);
        ReadInt(video, "Antialiasing", settings.antialiasing);
        bool on = false;
        // The flag has the opposite sense of the key, so VSync on clears it. From the default
        // 0x810, VSync true gives 0x800, and triple buffering true then gives 0xA00. A false or
        // missing key leaves the flag as the caller set it.
        if (ReadBool(video, "VSync", on) && on)
            settings.videoFlags &= ~kVideoFlagNoVSync;
        on = false;
        if (ReadBool(video, "TrippleBuffering", on) && on)
            settings.videoFlags |= kVideoFlagTripleBuffering;
        ReadBool(video, "ModeWindowed", settings.windowed);
        ReadFloat(video, "Brightness", settings.brightness);
        if (const VScriptKey* key = video->GetKey("Device"))
        {
            // The word may be written quoted or bare. It is not checked against the device names
            // here; ChooseWantedDevice does that.
            if (key->CheckArgs("s") || key->CheckArgs("t"))
                settings.device = key->GetText(0);
            else
                LogWarning("WARNING: Key <Device> of the video settings skipped: it needs one word, auto, gl or soft");
        }
    }
    if (const VScriptBlock* sound = root->GetChildBlock("Sound"))
    {
        int32_t quality = 0;
        if (!ReadInt(sound, "SndQuality", quality))
            quality = 0;
        // 0 and -1 pass unchanged and other values move up by one: 1 becomes 2, 2 becomes 3.
        // Unlike the other keys, a missing SndQuality in an existing "Sound" block sets 0 instead
        // of keeping the record's value.
        settings.sndQuality = (quality != 0 && quality != -1) ? quality + 1 : quality;
        ReadInt(sound, "SndType", settings.sndType);
        ReadInt(sound, "SndDevice", settings.sndDevice);
    }
    if (const VScriptBlock* engine = root->GetChildBlock("Engine"))
    {
        int32_t value = 0;
        // The file counts one lower than Config does: the default 2 in the file is set as 3.
        if (ReadInt(engine, "ShadowQuality", value))
            Config::SetShadowQuality(value + 1);
        if (ReadInt(engine, "TextureFilter", value))
            r_tex_filter.SetInt(value);
        ReadInt(engine, "TextureQuality", settings.textureQuality);
    }
    ReadConsoleVars(root->GetChildBlock("Vars"));
    return true;
}

bool WriteUserSettings(const char* path, int32_t adapter, int32_t width, int32_t height, int32_t antialiasing,
                       bool vsync, bool tripleBuffering, int32_t textureQuality)
{
    if (path == nullptr)
        return false;
    VScriptSave::Block root(VScriptSave::Block::Root{});
    VScript script;
    // Copying the old file keeps what is not set below, such as the sound levels and the "Vars"
    // block.
    if (script.Load(path) && script.GetRootBlock() != nullptr)
        root.CopyFrom(script.GetRootBlock());
    else
        AddDefaultBlocks(root);
    if (VScriptSave::Block* video = root.FindBlock("Video"))
    {
        SetIntKey(video, "Adapter", adapter);
        SetIntKey(video, "ModeWidth", width);
        SetIntKey(video, "ModeHeight", height);
        SetIntKey(video, "Antialiasing", antialiasing);
        SetBoolKey(video, "VSync", vsync);
        SetBoolKey(video, "TrippleBuffering", tripleBuffering);
    }
    if (VScriptSave::Block* engine = root.FindBlock("Engine"))
        SetIntKey(engine, "TextureQuality", textureQuality);
    // The file system's names use '\'; the writer wants the disk's.
    std::string disk = path;
    for (char& c : disk)
        if (c == '\\')
            c = '/';
    if (!root.Save(disk.c_str()))
    {
        LogWarning("WARNING: Can't write user settings <%s>", path);
        return false;
    }
    return true;
}

// Tries the switch, then the setting, then the default, and passes on a text saying which one
// decided. A switch that names no device falls through to the setting without a warning.
void ChooseWantedDevice(const std::string& deviceSwitch, const std::string& deviceSetting)
{
    Gpu::DeviceKind kind = Gpu::DeviceKind::Automatic;
    if (!deviceSwitch.empty() && Gpu::ParseDeviceKind(deviceSwitch, &kind))
    {
        Gpu::SetWantedDevice(kind, "the switch -device " + deviceSwitch);
        return;
    }
    if (!deviceSetting.empty())
    {
        if (Gpu::ParseDeviceKind(deviceSetting, &kind))
        {
            Gpu::SetWantedDevice(kind, "the video setting Device " + deviceSetting);
            return;
        }
        LogWarning("WARNING: the video setting Device <%s> is none of auto, gl and soft; the device is chosen as "
                   "by default",
                   deviceSetting.c_str());
    }
    // Reached when neither source named a device. Automatic is passed outright instead of kind,
    // which the parse attempts above were given to write to.
    Gpu::SetWantedDevice(Gpu::DeviceKind::Automatic, "the default");
}

// Covers the archives loaded at the moment of the call, so it belongs after the configuration has
// added them.
void BuildArchiveSearchTables()
{
    const uint32_t count = VFS_GetNumResourceFiles();
    for (uint32_t i = 0; i < count; ++i)
    {
        IResourceFile* pR = VFS_GetResourceFile(int(i));
        VESK_ASSERT(pR);
        if (pR != nullptr)
            pR->BuildBinarySearchTable();
    }
}

} // namespace Vesk::kavrel
