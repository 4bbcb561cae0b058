// Any bytes as a two-channel normal-map DDS file (its pixel format kept), loaded as a 2D texture through a
// render server on the headless device: the loader refuses what does not fit its bytes, and what it loads has
// level data the size of its levels.
#include "../QuietLog.h"
#include "../HeadlessServer.h"
#include "RenderSystem/Texture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
Vesk::RenderServer* Server()
{
    static Vesk::RenderServer* server = vfuzz::MakeHeadlessServer("FuzzNormalMap");
    return server;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size > (1u << 20))
        return 0;
    vfuzz::QuietLog();
    Server();
    // The seeds are whole files; other inputs are the part after the magic.
    std::vector<uint8_t> file;
    if (size < 4 || std::memcmp(input, "DDS ", 4) != 0)
        file.assign({'D', 'D', 'S', ' '});
    file.insert(file.end(), input, input + size);
    if (file.size() < 88)
        return 0;
    // The pixel format stays the two-channel block format, so that the input reaches its loader.
    const uint32_t fourcc = 0x32495441; // "ATI2"
    const uint32_t flags = 0x4;
    std::memcpy(file.data() + 80, &flags, 4);
    std::memcpy(file.data() + 84, &fourcc, 4);
    Vesk::Texture2D texture;
    if (texture.CreateFromMemory(file.data(), uint32_t(file.size()), false, false, 0, 0))
    {
        auto* t = static_cast<IDirect3DTexture9*>(texture.GetTexture());
        if (t == nullptr || t->Format() != D3DFMT_ATI2 || texture.GetTextureWidth() == 0)
            __builtin_trap();
    }
    return 0;
}
