// The render server's resources for the demo: the root paths of
// the shader programs, the textures and the shader cache, the check that decides whether the
// cache's programs are trusted, the texture options of the start-up and the textures of the
// data's list.
#pragma once

#include "Client/app/MainPC.h"

#include "Platform/gpu/GpuTypes.h"

#include <string>

namespace Vesk
{
class RenderServer;
}

namespace Vesk::kavrel
{

// The root paths "vs" and "ps" ("Shaders\"), "textures" ("textures\") and, with a user folder,
// "shadercache" (the user folder); with one, the shader cache is written and read. Normal maps
// are taken from their two-channel twins where the device has the format ("r_use3dc").
void SetRenderRootPaths(const std::string& userFolder);

// The shader cache's device identity is the application's (CheckShaderCacheDevice).
using ::CheckShaderCacheDevice;

// The start-up's texture options: formats kept, 32-bit textures, 4 mip levels, no second limit.
void SetStartupTextureOptions(RenderServer& server);

// Loads every name of "textures\list.txt" through the texture cache, logs what each became and
// gives them back; the count of those that loaded.
int LoadListedTextures(RenderServer& server);

} // namespace Vesk::kavrel
