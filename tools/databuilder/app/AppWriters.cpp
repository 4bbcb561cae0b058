/*
 * Turns a description of the engine's settings into a VScriptSave tree and that into file bytes,
 * and supplies the demo's settings and start-up script. DemoEngineConfig fills the description,
 * BuildEngineConfig adds its blocks and keys to a root, and EngineConfigImage makes the image of
 * that root. AppDemoFiles pairs the results with their paths and leaves the writing to disk to its
 * caller.
 */
#include "app/AppWriters.h"

#include "objects/SurfaceWriters.h"

namespace Vesk::appwriters
{

// Unset parts get no key instead of a default, so absent and false stay distinct: useShaderArena
// -1 writes no key, 0 writes false and 1 writes true. Nothing in root is cleared first, so give it
// a fresh block.
void BuildEngineConfig(VScriptSave::Block& root, const EngineConfigDesc& desc)
{
    if (!desc.locations.empty())
    {
        VScriptSave::Block* locations = root.NewBlock("locations");
        for (const Location& l : desc.locations)
        {
            VScriptSave::Key* key = locations->NewKey("location");
            key->AddString(l.id.c_str());
            key->AddString(l.folder.c_str());
        }
    }
    if (!desc.localStrings.empty())
        root.NewKey("LocalStrings")->AddString(desc.localStrings.c_str());
    if (desc.useShaderArena >= 0)
        root.NewKey("UseShaderArena")->AddBool(desc.useShaderArena == 1);
    // firstSearch and resources live inside this block, so both are dropped when resourcesBlock is
    // false, even if they are set.
    if (desc.resourcesBlock)
    {
        VScriptSave::Block* resources = root.NewBlock("Resources");
        if (desc.firstSearch >= 0)
            resources->NewKey("firstSearch")->AddBool(desc.firstSearch == 1);
        for (const Resource& r : desc.resources)
        {
            VScriptSave::Key* key = resources->NewKey("resource");
            key->AddString(r.file.c_str());
            if (!r.id.empty())
                key->AddString(r.id.c_str());
        }
    }
    if (!desc.vars.empty())
    {
        VScriptSave::Block* vars = root.NewBlock("Vars");
        for (const Var& v : desc.vars)
        {
            VScriptSave::Key* key = vars->NewKey(v.name.c_str());
            if (v.kind == Var::Float)
                key->AddFloat(v.f);
            else if (v.kind == Var::Int)
                key->AddInt(v.i);
            else
                key->AddBool(v.b);
        }
    }
}

std::vector<uint8_t> EngineConfigImage(const EngineConfigDesc& desc)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    BuildEngineConfig(root, desc);
    return objwriters::VScriptImage(root);
}

EngineConfigDesc DemoEngineConfig()
{
    EngineConfigDesc desc;
    // Root paths relative to the data root: "game" is the data root itself.
    desc.locations = {{"game", ""}, {"scripts", "scripts\\"}, {"textures", "textures\\"},
                      {"ui", "ui\\"},
                      // The vertex and pixel shader programs' sources.
                      {"vs", "Shaders\\"}, {"ps", "Shaders\\"},
                      // The HUD's lock-picking models ("models:Helpers\...").
                      {"models", "models\\"}};
    desc.localStrings = "UI\\strings.veskvs";
    desc.useShaderArena = 1;
    desc.firstSearch = 1;
    desc.resources = {{"demo.vfsr", "DEMO"}, {kScriptsArchive, kScriptsArchiveId}};
    // The kind decides which of f, i and b gets written, so each variable must set the field that
    // matches its kind; a value in another field is ignored.
    Var farclip{"r_farclip", Var::Float};
    farclip.f = 4000.0f;
    Var blood{"g_maxblood", Var::Int};
    blood.i = 4;
    Var fps{"d_fps", Var::Bool};
    fps.b = false;
    // The normal maps have two-channel twins, taken where the device has the format; compiled
    // shaders are kept in the cache of the user folder.
    Var use3dc{"r_use3dc", Var::Bool};
    use3dc.b = true;
    Var cache{"r_shadercache", Var::Bool};
    cache.b = true;
    Var useCache{"r_shaderusecache", Var::Bool};
    useCache.b = true;
    desc.vars = {farclip, blood, fps, use3dc, cache, useCache};
    return desc;
}

// The escapes hide the real text: the g_levelsdir line ends in "Levels\" with one backslash before
// the closing quote. The folder is set before L_LoadLevel, which stays last.
std::string DemoStartupScript()
{
    return "// The demo's start-up commands: run line by line after the application has started.\n"
           "; Lines beginning with ';' or '//' are skipped.\n"
           "bind keyboard:F9 switch d_fps\n"
           "bind F8 command \"getv d_fps\"\n"
           "setv cl_viewdist 1000\n"
           "setv g_levelsdir \"Levels\\\"\n"
           "getv g_levelsdir\n"
           "getv cl_camplayer\n"
           "L_LoadLevel gamemenu\n";
}

std::vector<AppDemoFile> AppDemoFiles()
{
    std::vector<AppDemoFile> files;
    files.push_back({"engine.veskvs", EngineConfigImage(DemoEngineConfig())});
    // Kept in a named string because begin and end must belong to the same object; two calls would
    // give iterators into two strings.
    const std::string script = DemoStartupScript();
    // Names compare without case: on disk it joins the folder of the demo's other scripts.
    files.push_back({"Scripts\\startup.vesk", std::vector<uint8_t>(script.begin(), script.end())});
    return files;
}

} // namespace Vesk::appwriters
