// The small headless device the benchmarks draw on: a windowed X8R8G8B8 back buffer of the given
// size, with a D24S8 depth surface when asked.
#pragma once

#include "Platform/gpu/Device3D.h"

#include <cstdint>

// The device made on `d3d`, or null (`d3d` may be null too: then none is made).
inline IDirect3DDevice9* CreateBenchDevice(IDirect3D9* d3d, uint32_t width, uint32_t height, bool depth)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = depth ? 1 : 0;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* dev = nullptr;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev) != D3D_OK)
        return nullptr;
    return dev;
}

// Presents the frame and waits for its pixels: a device with drawing threads draws a frame on
// behind its Present, while a reference that finishes its frame (glFinish, or plain code) has it
// drawn when it returns.
inline HRESULT PresentDrawn(IDirect3DDevice9* dev)
{
    const HRESULT hr = dev->Present(nullptr, nullptr, nullptr, nullptr);
    Vesk::Gpu::FinishDeferredDrawing(dev);
    return hr;
}
