// Any bytes as a level's world properties: the "Terrain" block (texture folder and landscape file
// name) and the "Sky" block (size, fog, transform, faces and flare settings) are read. Without a
// render server the sky keeps no textures or geometry, so only the block's reading is exercised.
#include <cstring>

#include "Core/VScript.h"
#include "Landscape/LandScape.h"
#include "Landscape/SkyDome.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    static const bool started = VFS_IsInit() != 0 || VFS_Init() != 0;
    (void)started;
    // A file begins with "VDVS"; the image read from memory begins after it.
    if (size >= 4 && std::memcmp(data, "VDVS", 4) == 0)
    {
        data += 4;
        size -= 4;
    }
    VScript script;
    const VScriptBlock* root = script.Load(data, uint32_t(size), "fuzz");
    if (root == nullptr)
        return 0;
    if (const VScriptBlock* terrain = root->GetChildBlock("Terrain"))
    {
        LandScape land;
        land.LoadProperties(*terrain, 0, LandScape::kNoFormatOverride);
    }
    if (const VScriptBlock* sky = root->GetChildBlock("Sky"))
    {
        SkyDome dome;
        dome.LoadProperties(*sky);
    }
    return 0;
}
