// Any bytes as a vertex and as a pixel shader cache file: the reader refuses them or gives code
// that lies within the bytes and ends in the end token, with the kind's register count; the
// device then makes a program of it or refuses it, without reading past it.
#include "../QuietLog.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/ShaderBuild.h"

#include <cstddef>
#include <cstdint>

namespace
{
IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = []
    {
        Vesk::Gpu::InstallShaderMachine();
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 4;
        pp.BackBufferHeight = 4;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        IDirect3DDevice9* d = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &d);
        d3d->Release();
        return d;
    }();
    return device;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size > (1u << 18))
        return 0;
    vfuzz::QuietLog();
    Vesk::Gpu::SetLogHook([](const char*) {});
    using namespace Vesk;
    const struct
    {
        uint32_t magic, registers;
    } kinds[] = {{kVertexCacheMagic, 26}, {kPixelCacheMagic, 8}};
    for (const auto& kind : kinds)
    {
        // The bytes as they are, and with the kind's header in front.
        ShaderCacheImage image;
        if (!ParseShaderCache(input, size, kind.magic, kind.registers, image))
            continue;
        if (image.registers.size() != kind.registers || image.code.empty() || image.code.size() * 4 > size ||
            image.code.back() != 0x0000FFFFu)
            __builtin_trap();
        if (kind.magic == kVertexCacheMagic)
        {
            IDirect3DVertexShader9* vs = nullptr;
            if (SUCCEEDED(Device()->CreateVertexShader(image.code.data(), &vs)))
                vs->Release();
        }
        else
        {
            IDirect3DPixelShader9* ps = nullptr;
            if (SUCCEEDED(Device()->CreatePixelShader(image.code.data(), &ps)))
                ps->Release();
        }
    }
    return 0;
}
