// Drawing through something other than the software rasteriser.
//
// The device stays one class: it keeps every state and resource in memory as it always does, so
// locks, state blocks, queries, Reset, device loss and the frame capture are the same code
// whatever draws (a back-end counts the samples of the draws it takes for the queries, and may
// lose what it draws with, which the device reports as a lost device). A draw back-end installed
// on the device (SetDrawBackend) takes the work that makes pixels once the device has checked it:
// clears, draws and copies between surfaces. It mirrors the resources it reads into objects of its
// own, uploading a texture level again when its write version moved since the last upload, and
// keeps the surfaces it draws on (render targets, depth surfaces) on its side, marked
// kBackendWrites. Whatever wants their pixels in memory (a lock, Present, a copy on the CPU, a
// surface going away) goes through the surfaces' waiting accessors, which ask the back-end to read
// them back first (FinishDeviceWork). A draw the back-end cannot take (Draw returns false) is read
// back and drawn by the rasteriser instead, and the back-end is told the surfaces changed. Without
// a back-end nothing of this runs: the software device's code and pixels are untouched, at the
// cost of one pointer test per call.
#pragma once

#include "Platform/gpu/Device3D.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vesk::Gpu
{

// What one draw reads, as the device holds it at the call.
struct DrawInputs
{
    const DeviceStates* states = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    const std::array<IDirect3DBaseTexture9*, 20>* textures = nullptr; // 16..19: vertex samplers
    struct Stream
    {
        const IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t offset = 0, stride = 0;
    };
    std::array<Stream, 16> streams{};
    const IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    uint32_t primitiveCount = 0;
    // The source vertex of each vertex of the primitives, in order (indices and base vertex
    // applied), all within [firstVertex, lastVertex] and within their streams.
    const std::vector<uint32_t>* order = nullptr;
    uint32_t firstVertex = 0, lastVertex = 0;
    // The viewport cut by the target, the depth surface and the scissor; never empty.
    RECT clip{};
    // The occlusion queries counting the draw's samples (begun and not yet ended), or none.
    const std::vector<IDirect3DQuery9*>* queries = nullptr;
};

class IDrawBackend
{
public:
    virtual ~IDrawBackend() = default;
    // Clears `areas` (already cut by the viewport and the scissor) of the target and the depth
    // surface, as the device's Clear does; z is within [0, 1].
    virtual void Clear(IDirect3DSurface9* target, IDirect3DSurface9* depth, const std::vector<RECT>& areas,
                       uint32_t flags, D3DCOLOR color, float z, uint32_t stencil) = 0;
    // Draws, or returns false to leave the draw to the rasteriser.
    virtual bool Draw(const DrawInputs& in) = 0;
    // Copies between surfaces of the same kind (rectangles checked), or returns false to leave
    // the copy to the device's CPU path.
    virtual bool Copy(IDirect3DSurface9* src, const RECT& s, IDirect3DSurface9* dst, const RECT& d,
                      D3DTEXTUREFILTERTYPE filter) = 0;
    // Brings every surface it drew on back into memory and clears their kBackendWrites.
    virtual void ReadBack() = 0;
    // The same for one surface (nothing when it holds no newer pixels of it).
    virtual void ReadBack(IDirect3DSurface9* surface) = 0;
    // The rasteriser or the CPU wrote the surface's memory: what the back-end keeps of it is old.
    virtual void Written(IDirect3DSurface9* surface) = 0;
    // The caller is about to write every value of the surface's memory (texels, or depths and
    // stencil bytes): what the back-end drew there is not brought back first, and its
    // kBackendWrites is cleared.
    virtual void Discard(IDirect3DSurface9* surface) = 0;
    // The resource goes away: whatever the back-end made for it goes too.
    virtual void Forget(const IDirect3DResource9* resource) = 0;

    // Occlusion queries. The samples of the draws it takes are counted for DrawInputs::queries
    // on its side; the rasteriser counts the draws it declines. `restart`: the query's count
    // starts again (a begin, or an end without one), so what was counted for it before goes.
    virtual void QueryIssued(IDirect3DQuery9* query, bool restart) = 0;
    // Adds what it counted for the ended query to its m_Count; false, with nothing added, while
    // the driver has not got the count yet, unless `wait`. A back-end that goes away adds them.
    virtual bool CollectQuery(IDirect3DQuery9* query, bool wait) = 0;
    virtual void ForgetQuery(const IDirect3DQuery9* query) = 0;

    // Whether what it draws with was lost (a lost context): from then on it declines every draw
    // and copy, and what it held on its side is gone. The device then reports itself lost, and
    // at its reset calls Restart, which makes the back-end new (nothing of the old one is kept)
    // or returns false when it cannot draw any more, and the device takes it off.
    virtual bool Lost() const = 0;
    virtual bool Restart() = 0;

    // A back-end that draws in a window shows the frame there: the back buffer as it drew it, or
    // `argb` (its size, rows from the top) where the device made the frame in memory; `interval`
    // 0 shows it at once, 1 at the display's refresh. False when it shows nothing (it draws in no
    // window): the device gives the frame to the window layer.
    virtual bool Present(IDirect3DSurface9* backBuffer, const uint32_t* argb, int interval)
    {
        (void)backBuffer, (void)argb, (void)interval;
        return false;
    }
    // The frame last shown from the back buffer by Present, as ARGB words with alpha 0xFF, rows
    // from the top; false when it has none.
    virtual bool ReadShown(std::vector<uint32_t>* argb)
    {
        (void)argb;
        return false;
    }
};

} // namespace Vesk::Gpu
