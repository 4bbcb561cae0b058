// The render server of the fuzz targets that need one: made once on the headless device, with a
// 16 x 16 window of its own class, drawing on one thread.
#pragma once

#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"

namespace vfuzz
{

inline Vesk::RenderServer* MakeHeadlessServer(const char* windowClass)
{
    namespace w = Vesk::window;
    w::RegisterClassEx(windowClass, w::DefWindowProc);
    w::HWND hwnd = w::CreateWindow(windowClass, "fuzz", w::WS_CAPTION, 0, 0, 16, 16);
    auto* s = new Vesk::RenderServer(hwnd);
    const Vesk::DisplayModeRequest mode = {16, 16, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
    if (!s->Initialize(nullptr, -1) || !s->SetDisplayMode(&mode, hwnd, 0, Vesk::RenderServer::VF_WINDOWED))
        __builtin_trap();
    // The device draws on the calling thread alone: its drawing threads, waking and spinning for
    // every small draw, took more of a run than the input's own work, and left its order to chance.
    s->GetDevice()->SetRasterThreads(1);
    return s;
}

} // namespace vfuzz
