/*
 * Prepares asset lookup for the demo and exercises texture loading. SetRenderRootPaths maps root
 * names to folders through the global root server and switches on the console variables that go
 * with them. The other two functions work on the render server passed in: one sets its texture
 * options, the other reads a name list and creates a texture for each line that is not empty.
 */
#include "game/tests/showcase/DemoResources.h"

#include "Core/Log.h"
#include "Core/RootServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "UI/ConVar.h"
#include "resvault/AtomicFile.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

void SetVar(const char* name, bool value)
{
    // An unknown variable is passed over silently, so callers need not check that it is
    // registered.
    if (ConVar* v = ConVar::Find(name))
        v->SetBool(value);
}

std::string ReadText(const char* name)
{
    std::string text;
    if (IFileStream* f = VFS_OpenFile(name, VFS_OPEN_EXISTING))
    {
        text.resize(f->GetSize());
        // An empty file and a failed read both end as an empty string, just like a file that does
        // not open; callers cannot tell the three apart.
        if (text.empty() || !f->Read(text.data(), uint32_t(text.size())))
            text.clear();
        VFS_CloseFile(f);
    }
    return text;
}

} // namespace

void SetRenderRootPaths(const std::string& userFolder)
{
    RootServer* root = g_opServerSingleton;
    if (root == nullptr)
        return;
    root->SetRootPath("vs", "Shaders\\");
    root->SetRootPath("ps", "Shaders\\");
    root->SetRootPath("textures", "textures\\");
    root->SetRootPath("ui", "UI\\"); // the scope overlays
    // The demo's normal maps have two-channel twins, taken where the device has the format.
    SetVar("r_use3dc", true);
    // Without a user folder the "shadercache" root and both cache variables stay as they were.
    if (userFolder.empty())
        return;
    std::string folder = userFolder;
    if (folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    root->SetRootPath("shadercache", folder.c_str());
    SetVar("r_shadercache", true);
    SetVar("r_shaderusecache", true);
}

void SetStartupTextureOptions(RenderServer& server)
{
    server.SetTextureOption(RenderServer::TO_KEEP_FORMATS, 1);
    server.SetTextureOption(RenderServer::TO_KEEP_32BIT, 1);
    server.SetTextureOption(RenderServer::TO_MIP_LEVELS, 4);
    server.SetTextureOption(RenderServer::TO_SCALE_LIMIT, 0);
}

int LoadListedTextures(RenderServer& server)
{
    const std::string list = ReadText("textures\\list.txt");
    std::vector<Texture*> loaded;
    size_t pos = 0;
    while (pos < list.size())
    {
        size_t end = list.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(pos, end - pos);
        // For "a\r\nb" the passes give "a", then an empty name between the two line-end
        // characters, which is skipped, then "b".
        pos = end + 1;
        if (name.empty())
            continue;
        Texture* t = server.CreateTexture(name.c_str());
        if (t == nullptr)
        {
            LogPrintf("WARNING: Texture %s did not load", name.c_str());
            continue;
        }
        IDirect3DBaseTexture9* d3d = t->GetTexture();
        LogPrintf("Texture %s: kind %d, %d x %d, format %d, %u levels", name.c_str(),
                  int32_t(t->GetTextureType()), int32_t(t->GetTextureWidth()), int32_t(t->GetTextureHeight()),
                  d3d != nullptr ? int32_t(d3d->Format()) : 0, d3d != nullptr ? d3d->GetLevelCount() : 0u);
        loaded.push_back(t);
    }
    // The references are held until the whole list has been walked. A name listed twice counts
    // twice in the result.
    for (Texture* t : loaded)
        t->Release();
    return int(loaded.size());
}

} // namespace Vesk::kavrel
