// The render server's resources for the demo, until the application exists: the root paths of
// the shader programs, the textures and the shader cache, the check that decides whether the
// cache's programs are trusted, the texture options of the start-up and the textures of the
// data's list.
#pragma once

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

// Whether "shadercache:Cache\device.id" names this adapter (its driver version halves and its
// device identifier). When it is missing or names another, it is written anew and the cache's
// programs are not read this run ("r_shaderusecache" off). False without a "shadercache" root.
bool CheckShaderCacheDevice(const D3DADAPTER_IDENTIFIER9& adapter);

// The start-up's texture options: formats kept, 32-bit textures, 4 mip levels, no second limit.
void SetStartupTextureOptions(RenderServer& server);

// Loads every name of "textures\list.txt" through the texture cache, logs what each became and
// gives them back; the count of those that loaded.
int LoadListedTextures(RenderServer& server);

} // namespace Vesk::kavrel
