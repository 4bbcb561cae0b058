/*
 * Lists the full-screen modes of an adapter that pass the device's checks and answers lookups in
 * that list. GatherInfo reads the adapter's data, sorts the enumerated modes, tests each distinct
 * display format once together with a depth-stencil format, and keeps the modes whose format
 * passed. A VideoFilter, when given, can refuse the adapter, a format or a mode, and supplies the
 * depth format and multisample quality. The lookups scan the finished list, whose sort order
 * decides which match comes first.
 */
#include "RenderSystem/VideoInfo.h"

#include "Core/AssertText.h"
#include "Core/Log.h"

#include <algorithm>
#include <vector>

namespace Vesk
{

namespace
{

// The display formats whose modes are gathered, in this order.
const D3DFORMAT kDisplayFormats[] = {D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                                     D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10};

constexpr uint32_t kMaxFormats = 19;

// Two questions are needed: whether the depth format exists for this display format at all, and
// whether it works with a render target of the display's own format.
bool DepthUsable(IDirect3D9* d3d, uint32_t adapter, D3DFORMAT display, D3DFORMAT depth)
{
    return SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, display, D3DUSAGE_DEPTHSTENCIL,
                                            D3DRTYPE_SURFACE, depth)) &&
           SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, display, display, depth));
}

} // namespace

// Counts the whole pixel, alpha and unused bits included: D3DFMT_X8R8G8B8 gives 32, not 24.
uint32_t FormatBitsPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2R10G10B10:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

// The base filter refuses nothing here; a derived filter can override this to judge the adapter by
// its capabilities.
bool VideoFilter::AcceptDevice(IDirect3D9*, const D3DCAPS9*)
{
    return true;
}

bool VideoFilter::AcceptFormat(IDirect3D9*, D3DFORMAT)
{
    return true;
}

bool VideoFilter::ChooseDepthStencil(IDirect3D9* d3d, uint32_t adapter, D3DFORMAT display, D3DFORMAT* depth)
{
    auto pick = [&](D3DFORMAT f)
    {
        if (!DepthUsable(d3d, adapter, display, f))
            return false;
        *depth = f;
        return true;
    };
    // The candidates in order, each where the bits asked for allow it; one the adapter lacks
    // passes the choice on to the next, so that an adapter without D16 still gets a deeper format.
    const uint32_t d = m_DepthBits, s = m_StencilBits;
    // With the default 16 depth and 0 stencil bits the order is D16, D24X8, D24S8, D24X4S4, D32.
    // Asking for 24 and 8 leaves D24S8 alone, and 32 with any stencil bits leaves nothing, so the
    // result is false and *depth is untouched.
    return (d <= 16 && s == 0 && pick(D3DFMT_D16)) || (d <= 15 && s <= 1 && pick(D3DFMT_D15S1)) ||
           (d <= 24 && s == 0 && pick(D3DFMT_D24X8)) || (d <= 24 && s <= 8 && pick(D3DFMT_D24S8)) ||
           (d <= 24 && s <= 4 && pick(D3DFMT_D24X4S4)) || (d <= 32 && s == 0 && pick(D3DFMT_D32));
}

bool VideoFilter::CheckMultisample(IDirect3D9* d3d, uint32_t adapter, D3DFORMAT color, D3DFORMAT depth)
{
    // Type 0 asks the device nothing and leaves the stored quality as it was.
    if (m_MultisampleType == 0)
        return true;
    const auto type = D3DMULTISAMPLE_TYPE(m_MultisampleType);
    // The zero asks about full-screen use. Both calls write the same member, so after success it
    // holds the levels of the depth format.
    return SUCCEEDED(d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, color, 0, type,
                                                     &m_MultisampleQuality)) &&
           SUCCEEDED(d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, depth, 0, type,
                                                     &m_MultisampleQuality));
}

bool VideoFilter::AcceptMode(uint32_t, uint32_t, uint32_t)
{
    return true;
}

VideoDriverInfo::~VideoDriverInfo()
{
    delete[] m_Modes;
}

HRESULT VideoDriverInfo::GatherInfo(uint32_t adapter, IDirect3D9* d3d, VideoFilter* filter)
{
    // Without a factory nothing is gathered: a failure (a success code here would have the
    // server keep an adapter with no modes).
    if (d3d == nullptr)
        return D3DERR_INVALIDCALL;
    // Old records go before the first query: a gather that fails further down leaves an empty
    // list, not the previous adapter's modes.
    delete[] m_Modes;
    m_Modes = nullptr;
    m_NumModes = 0;
    m_bWindowed = false;
    m_Adapter = adapter;

    HRESULT hr = d3d->GetAdapterIdentifier(adapter, 0, &m_Identifier);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: GetAdapterIdentifier failed, code (0x%X)", uint32_t(hr));
        return hr;
    }
    hr = d3d->GetAdapterDisplayMode(adapter, &m_DesktopMode);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: GetAdapterDisplayMode failed, code (0x%X)", uint32_t(hr));
        return hr;
    }
    hr = d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &m_Caps);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: GetDeviceCaps failed, code (0x%X)", uint32_t(hr));
        return hr;
    }
    if (filter != nullptr && !filter->AcceptDevice(d3d, &m_Caps))
        return D3DERR_NOTAVAILABLE;

    std::vector<D3DDISPLAYMODE> modes;
    for (D3DFORMAT f : kDisplayFormats)
    {
        const uint32_t count = d3d->GetAdapterModeCount(adapter, f);
        for (uint32_t i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE m = {};
            // A mode that cannot be read stays in the list under an unknown format, which the
            // format check below drops.
            if (FAILED(d3d->EnumAdapterModes(adapter, f, i, &m)))
                m.Format = D3DFMT_UNKNOWN;
            modes.push_back(m);
        }
    }
    if (modes.empty())
    {
        LogPrintf("WARNING: No display modes found..");
        return D3DERR_NOTAVAILABLE;
    }
    // Equal formats must end up adjacent, since the loop below finds a new format by comparing
    // neighbours. Within one format and size the refresh rates rise, so the first match is the
    // slowest.
    std::stable_sort(modes.begin(), modes.end(),
                     [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
                     {
                         if (a.Format != b.Format)
                             return a.Format < b.Format;
                         if (a.Width != b.Width)
                             return a.Width < b.Width;
                         if (a.Height != b.Height)
                             return a.Height < b.Height;
                         return a.RefreshRate < b.RefreshRate;
                     });

    struct Accepted
    {
        D3DFORMAT format;
        D3DFORMAT depth;
        uint32_t quality;
    };
    std::vector<Accepted> accepted;
    uint32_t numFormats = 0;
    for (size_t i = 0; i < modes.size(); ++i)
    {
        const D3DFORMAT f = modes[i].Format;
        if (i > 0 && modes[i - 1].Format == f)
            continue;
        VESK_ASSERT_TEXT(numFormats < kMaxFormats, "dwNumFormats < 20");
        ++numFormats;
        if (f == D3DFMT_UNKNOWN || FAILED(d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, f, f, 0)))
            continue;
        // Without a filter there is no choice of depth: the display format works with D16 or is
        // dropped.
        D3DFORMAT depth = D3DFMT_D16;
        uint32_t quality = 0;
        if (filter != nullptr)
        {
            // The order matters: ChooseDepthStencil sets the depth format that CheckMultisample
            // then tests.
            if (!filter->AcceptFormat(d3d, f) || !filter->ChooseDepthStencil(d3d, adapter, f, &depth) ||
                !filter->CheckMultisample(d3d, adapter, f, depth))
                continue;
            // Read at once, because the next format's check can overwrite it.
            quality = filter->m_MultisampleQuality;
        }
        else if (!DepthUsable(d3d, adapter, f, D3DFMT_D16))
            continue;
        accepted.push_back({f, depth, quality});
    }

    std::vector<VideoMode> records;
    for (const D3DDISPLAYMODE& m : modes)
    {
        auto it = std::find_if(accepted.begin(), accepted.end(),
                               [&](const Accepted& a) { return a.format == m.Format; });
        if (it == accepted.end() ||
            (filter != nullptr && !filter->AcceptMode(m.Width, m.Height, m.RefreshRate)))
            continue;
        records.push_back({m.Width, m.Height, m.Format, FormatBitsPerPixel(m.Format), it->depth,
                           m.RefreshRate, it->quality});
    }
    if (records.empty())
    {
        LogPrintf("WARNING: No supported display modes after filter found..");
        return D3DERR_NOTAVAILABLE;
    }
    m_NumModes = uint32_t(records.size());
    m_Modes = new VideoMode[m_NumModes];
    std::copy(records.begin(), records.end(), m_Modes);
    // Looks at accepted formats, not at records, so the desktop format counts even when AcceptMode
    // refused its modes.
    m_bWindowed = std::any_of(accepted.begin(), accepted.end(),
                              [&](const Accepted& a) { return a.format == m_DesktopMode.Format; });
    return D3D_OK;
}

int32_t VideoDriverInfo::GetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, bool highest) const
{
    if (m_NumModes == 0)
        return -1;
    LogPrintf("GetDisplayMode: %d x %d x %d (%d)", width, height, bpp, highest ? 1 : 0);
    int32_t best = -1;
    for (uint32_t i = 0; i < m_NumModes; ++i)
    {
        const VideoMode& m = m_Modes[i];
        if (m.width != width || m.height != height || m.bpp != bpp)
            continue;
        if (!highest)
            return int32_t(i);
        // With one format offering 60, 75, 85 and 100 Hz, 85 is returned and 100 is never reached;
        // 60, 75 and 120 give 120. Equal rates keep the earlier record.
        const bool aboveAll = best < 0 || m.refresh > m_Modes[best].refresh;
        if ((m.refresh == 85 || m.refresh == 100) && aboveAll)
            return int32_t(i);
        if (aboveAll)
            best = int32_t(i);
    }
    if (best < 0 && highest)
    {
        LogPrintf("WARNING: Mode not found..");
        for (uint32_t i = 0; i < m_NumModes; ++i)
            LogPrintf("%d. %d x %d x %d [%d]", i + 1, m_Modes[i].width, m_Modes[i].height, m_Modes[i].bpp,
                      m_Modes[i].refresh);
        LogPrintf("GetDisplayMode: %d x %d x %d (%d)", width, height, bpp, 1);
    }
    return best;
}

int32_t VideoDriverInfo::FindLowestRefresh(uint32_t width, uint32_t height, uint32_t bpp) const
{
    int32_t best = -1;
    for (uint32_t i = 0; i < m_NumModes; ++i)
    {
        const VideoMode& m = m_Modes[i];
        if (m.width != width || m.height != height || m.bpp != bpp)
            continue;
        // 60 Hz wins even over a lower rate: 50 and 60 give 60.
        if (m.refresh == 60)
            return int32_t(i);
        if (best < 0 || m.refresh < m_Modes[best].refresh)
            best = int32_t(i);
    }
    return best;
}

bool VideoDriverInfo::HasMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh) const
{
    // The format is not compared, so a record of another format with the same bits per pixel also
    // matches.
    for (uint32_t i = 0; i < m_NumModes; ++i)
    {
        const VideoMode& m = m_Modes[i];
        if (m.width == width && m.height == height && m.bpp == bpp && m.refresh == refresh)
            return true;
    }
    return false;
}

int32_t VideoDriverInfo::FindMode(uint32_t width, uint32_t height, D3DFORMAT format) const
{
    // Refresh is ignored; thanks to the sort the first match has the lowest rate of that size and
    // format.
    for (uint32_t i = 0; i < m_NumModes; ++i)
        if (m_Modes[i].width == width && m_Modes[i].height == height && m_Modes[i].format == format)
            return int32_t(i);
    return -1;
}

} // namespace Vesk
