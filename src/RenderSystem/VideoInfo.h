// Adapters and their display modes: what each adapter offers for full screen, with a
// depth-stencil format and a multisample quality per display format, and the filter through
// which the application narrows the choice.
#pragma once

#include "Platform/gpu/Device3D.h"

#include <cstdint>

namespace Vesk
{

// One full-screen mode of an adapter.
struct VideoMode
{
    uint32_t width;
    uint32_t height;
    D3DFORMAT format;
    uint32_t bpp;
    D3DFORMAT depthFormat;
    uint32_t refresh;
    uint32_t multisampleQuality = 0; // quality levels of the filter's multisample type
};

// Bits per pixel of a display format (0 for formats the mode lists do not count).
uint32_t FormatBitsPerPixel(D3DFORMAT format);

class VideoFilter
{
public:
    virtual ~VideoFilter() = default;

    void SetDepthStencilBits(uint32_t depthBits, uint32_t stencilBits)
    {
        m_DepthBits = depthBits;
        m_StencilBits = stencilBits;
    }

    // Whether the adapter is usable at all.
    virtual bool AcceptDevice(IDirect3D9* d3d, const D3DCAPS9* caps);
    // Whether a display format is wanted.
    virtual bool AcceptFormat(IDirect3D9* d3d, D3DFORMAT format);
    // Picks the depth-stencil format for a display format; false when none fits.
    virtual bool ChooseDepthStencil(IDirect3D9* d3d, uint32_t adapter, D3DFORMAT display, D3DFORMAT* depth);
    // True for multisample type 0; else whether the adapter has the type for both formats (the
    // quality levels of the last check are kept).
    virtual bool CheckMultisample(IDirect3D9* d3d, uint32_t adapter, D3DFORMAT color, D3DFORMAT depth);
    // Whether a display mode is offered.
    virtual bool AcceptMode(uint32_t width, uint32_t height, uint32_t refresh);

    uint32_t m_DepthBits = 16;
    uint32_t m_StencilBits = 0;
    uint32_t m_MultisampleType = 0;
    uint32_t m_MultisampleQuality = 0;
};

class VideoDriverInfo
{
public:
    VideoDriverInfo() = default;
    ~VideoDriverInfo();
    VideoDriverInfo(const VideoDriverInfo&) = delete;
    VideoDriverInfo& operator=(const VideoDriverInfo&) = delete;

    // Fills the records of one adapter (a second call rebuilds them).
    HRESULT GatherInfo(uint32_t adapter, IDirect3D9* d3d, VideoFilter* filter);
    // Index of a record of that size and depth, or -1: without highest the first one; with
    // highest the one with the highest refresh, except that an 85 or 100 Hz record above every
    // earlier match is taken at once.
    int32_t GetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, bool highest) const;
    // The matching record with the lowest refresh (a 60 Hz record at once), or -1.
    int32_t FindLowestRefresh(uint32_t width, uint32_t height, uint32_t bpp) const;
    bool HasMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh) const;
    // The first record of that size and format, or -1.
    int32_t FindMode(uint32_t width, uint32_t height, D3DFORMAT format) const;

    const VideoMode* GetMode(int32_t index) const
    {
        return index >= 0 && uint32_t(index) < m_NumModes ? &m_Modes[index] : nullptr;
    }
    uint32_t GetNumModes() const { return m_NumModes; }
    uint32_t GetAdapter() const { return m_Adapter; }
    bool IsWindowedCapable() const { return m_bWindowed; }
    const D3DDISPLAYMODE& GetDesktopMode() const { return m_DesktopMode; }
    const D3DCAPS9& GetCaps() const { return m_Caps; }

    D3DADAPTER_IDENTIFIER9 m_Identifier = {};
    uint32_t m_Adapter = 0;
    VideoMode* m_Modes = nullptr;
    uint32_t m_NumModes = 0;
    D3DCAPS9 m_Caps = {};
    bool m_bWindowed = false;
    D3DDISPLAYMODE m_DesktopMode = {};
};

} // namespace Vesk
