// Any bytes: the header query and the full decode either refuse them or give a consistent image.
#include "Platform/d3dx/D3DXImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    D3DXIMAGE_INFO info;
    D3DXGetImageInfoFromFileInMemory(data, uint32_t(size), &info);
    Vesk::d3dx::Image img;
    if (Vesk::d3dx::DecodeImage(data, size, img))
    {
        for (const auto& face : img.faces)
            for (const auto& level : face)
            {
                size_t expect = Vesk::Gpu::LevelBytes(img.format, level.width, level.height) * level.depth;
                if (level.bits.size() != expect)
                    __builtin_trap();
            }
    }
    return 0;
}
