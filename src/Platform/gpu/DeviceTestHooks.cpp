/*
 * Lets tests observe and steer the device layer through one shared Hooks object. Device calls
 * report in through EnterDeviceCall, RecordLock and RecordConstantUpload, which count them, hand
 * back queued failures and keep the last lock and the uploads covering a watched register.
 * Separately, a test can install a list of scripted adapters; the Scripted functions then answer
 * capability, mode and format queries from that list, and return an error or null when the index
 * has no entry. A script must be set before those queries, and setting or clearing it selects
 * device adapter 0 again.
 */
#include "Platform/gpu/DeviceTestHooks.h"

#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/PixelFormat.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>

namespace Vesk::Gpu
{

namespace
{

constexpr size_t kCalls = size_t(DeviceCall::Count);

// Indexed by the DeviceCall value, so the order here must follow the enum. Too many names fail to
// compile, but a missing one leaves a null at the end and shifts the names after the gap.
const char* const kNames[kCalls] = {
    "CreateDevice",
    "BeginScene",
    "EndScene",
    "Present",
    "Reset",
    "EvictManagedResources",
    "SetGammaRamp",
    "GetFrontBufferData",
    "SetRenderState",
    "GetRenderState",
    "SetSamplerState",
    "SetTextureStageState",
    "SetTransform",
    "SetMaterial",
    "SetViewport",
    "GetViewport",
    "SetTexture",
    "SetVertexDeclaration",
    "SetVertexShader",
    "SetPixelShader",
    "SetStreamSource",
    "SetIndices",
    "SetRenderTarget",
    "SetDepthStencilSurface",
    "DrawPrimitive",
    "DrawIndexedPrimitive",
    "Clear",
    "CreateVertexBuffer",
    "CreateIndexBuffer",
    "CreateVertexDeclaration",
    "CreateTexture",
    "CreateRenderTarget",
    "CreateDepthStencilSurface",
    "CreateOffscreenPlainSurface",
    "LockVertexBuffer",
    "LockIndexBuffer",
    "BeginStateBlock",
    "EndStateBlock",
    "ApplyStateBlock",
    "SetVertexShaderConstantF",
    "SetPixelShaderConstantF",
    "StretchRect",
};

// The per-call arrays are indexed by DeviceCall. Counters are atomics so that counting takes no
// lock, while the failure queues and lock records are used under the mutex.
struct Hooks
{
    std::array<std::atomic<uint32_t>, kCalls> counts{};
    // Set while failures may be queued, so that ordinary calls skip the mutex. Draining the queues
    // leaves it set; only ClearDeviceCallFailures lowers it.
    std::atomic<bool> anyFailure{false};
    std::mutex mutex;
    std::array<std::deque<HRESULT>, kCalls> failures;
    std::array<LockRecord, kCalls> locks{};
    // The watched constant register and its upload count, by kind (~0u: none watched).
    std::array<std::atomic<uint32_t>, kCalls> watched{};
    std::array<std::atomic<uint32_t>, kCalls> watchedUploads{};
    bool scripted = false;
    std::vector<ScriptedAdapter> adapters;
    uint32_t deviceAdapter = 0;
};

Hooks* MakeHooks()
{
    Hooks* hooks = new Hooks;
    // The array starts zeroed, and 0 is a register that can be watched, so "none" has to be stored
    // explicitly.
    for (auto& w : hooks->watched)
        w.store(~0u);
    return hooks;
}

Hooks& H()
{
    // Never deleted, so device calls made while other statics are being destroyed still find it
    // alive.
    static Hooks* hooks = MakeHooks(); // kept to the end of the process
    return *hooks;
}

} // namespace

const char* DeviceCallName(DeviceCall call)
{
    return size_t(call) < kCalls ? kNames[size_t(call)] : "?";
}

// Counts the call, then returns the oldest result queued for it, or D3D_OK when none is. A call
// that is made to fail is therefore counted too. The value of call must be below
// DeviceCall::Count, as it indexes the arrays directly.
HRESULT EnterDeviceCall(DeviceCall call)
{
    Hooks& h = H();
    h.counts[size_t(call)].fetch_add(1, std::memory_order_relaxed);
    if (!h.anyFailure.load(std::memory_order_relaxed))
        return D3D_OK;
    std::lock_guard<std::mutex> lock(h.mutex);
    std::deque<HRESULT>& queue = h.failures[size_t(call)];
    if (queue.empty())
        return D3D_OK;
    // Each queued result serves one call. Queuing D3D_OK and then D3DERR_INVALIDCALL lets the next
    // call through and fails the one after it.
    const HRESULT hr = queue.front();
    queue.pop_front();
    return hr;
}

uint32_t GetDeviceCallCount(DeviceCall call)
{
    return H().counts[size_t(call)].load(std::memory_order_relaxed);
}

// Clears the counts only: watched registers, queued failures and lock records stay as they are.
void ResetDeviceCallCounts()
{
    for (auto& c : H().counts)
        c.store(0, std::memory_order_relaxed);
    for (auto& c : H().watchedUploads)
        c.store(0, std::memory_order_relaxed);
}

// One register is watched per kind of call; a new one replaces the last and restarts its count.
// Passing ~0u stops the watching.
void WatchConstantRegister(DeviceCall call, uint32_t reg)
{
    Hooks& h = H();
    h.watched[size_t(call)].store(reg);
    h.watchedUploads[size_t(call)].store(0);
}

void RecordConstantUpload(DeviceCall call, uint32_t start, uint32_t count)
{
    Hooks& h = H();
    const uint32_t reg = h.watched[size_t(call)].load(std::memory_order_relaxed);
    // The upload covers start up to, but not including, start + count: with start 4 and count 4,
    // registers 4 to 7 match and 8 does not. The sum is taken in 64 bits so it can't wrap, and a
    // count of 0 matches nothing.
    if (reg != ~0u && reg >= start && uint64_t(reg) < uint64_t(start) + count)
        h.watchedUploads[size_t(call)].fetch_add(1, std::memory_order_relaxed);
}

uint32_t GetWatchedConstantUploads(DeviceCall call)
{
    return H().watchedUploads[size_t(call)].load(std::memory_order_relaxed);
}

void FailNextDeviceCall(DeviceCall call, HRESULT result)
{
    Hooks& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.failures[size_t(call)].push_back(result);
    // Raised after the push and under the mutex, so ClearDeviceCallFailures can't lower the flag
    // between the two and leave a queued result unseen.
    h.anyFailure.store(true);
}

void ClearDeviceCallFailures()
{
    Hooks& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (auto& q : h.failures)
        q.clear();
    h.anyFailure.store(false);
}

// Keeps only the latest lock of each kind, overwriting the one before.
void RecordLock(DeviceCall call, uint32_t offset, uint32_t size, uint32_t flags)
{
    Hooks& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.locks[size_t(call)] = {offset, size, flags};
}

LockRecord GetLastLock(DeviceCall call)
{
    Hooks& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.locks[size_t(call)];
}

void SetScriptedAdapters(std::vector<ScriptedAdapter> adapters)
{
    Hooks& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.adapters = std::move(adapters);
    // Kept apart from the list's size, so an empty script still counts as one: it has no adapters,
    // and every index is refused.
    h.scripted = true;
    h.deviceAdapter = 0;
}

void ClearScriptedAdapters()
{
    Hooks& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.adapters.clear();
    h.scripted = false;
    h.deviceAdapter = 0;
}

bool HasScriptedAdapters()
{
    return H().scripted;
}

uint32_t ScriptedAdapterCount()
{
    return uint32_t(H().adapters.size());
}

// The pointer leads into the stored vector, so it is good only until the script is next set or
// cleared. Null means no script or an index past its end.
const ScriptedAdapter* GetScriptedAdapter(uint32_t adapter)
{
    Hooks& h = H();
    return h.scripted && adapter < h.adapters.size() ? &h.adapters[adapter] : nullptr;
}

void SetScriptedDeviceAdapter(uint32_t adapter)
{
    H().deviceAdapter = adapter;
}

const ScriptedAdapter* GetScriptedDeviceAdapter()
{
    return GetScriptedAdapter(H().deviceAdapter);
}

// Type 0, no multisampling, is supported on any adapter with one quality level. Other types are
// looked up in the adapter's pairs of type and quality levels; a type not listed sets quality to 0
// and returns false. A null quality is allowed.
bool ScriptedMultisample(const ScriptedAdapter& adapter, uint32_t type, uint32_t* quality)
{
    if (type == 0)
    {
        if (quality != nullptr)
            *quality = 1;
        return true;
    }
    auto it = std::find_if(adapter.multisample.begin(), adapter.multisample.end(),
                           [&](const std::pair<uint32_t, uint32_t>& m) { return m.first == type; });
    if (quality != nullptr)
        *quality = it != adapter.multisample.end() ? it->second : 0;
    return it != adapter.multisample.end();
}

namespace
{
bool Contains(const std::vector<D3DFORMAT>& list, D3DFORMAT f)
{
    return std::find(list.begin(), list.end(), f) != list.end();
}

bool HasDisplayFormat(const ScriptedAdapter& a, D3DFORMAT f)
{
    return a.desktop.Format == f || std::any_of(a.modes.begin(), a.modes.end(),
                                                [&](const D3DDISPLAYMODE& m) { return m.Format == f; });
}

// Overrides only what the script names: zero filter caps, a false scriptShaderCaps and a negative
// clip plane count each keep the value already in caps. Scissor support can be taken away here but
// not added.
void ApplyCaps(const ScriptedAdapter& a, D3DCAPS9* caps)
{
    if (a.textureFilterCaps != 0)
        caps->TextureFilterCaps = a.textureFilterCaps;
    if (a.scriptShaderCaps)
    {
        caps->VertexShaderVersion = a.vertexShaderVersion;
        caps->PixelShaderVersion = a.pixelShaderVersion;
        caps->PS20Caps = a.ps20Caps;
    }
    if (a.maxUserClipPlanes >= 0)
        caps->MaxUserClipPlanes = uint32_t(a.maxUserClipPlanes);
    if (!a.scissorTest)
        caps->RasterCaps &= ~D3DPRASTERCAPS_SCISSORTEST;
}
} // namespace

uint32_t ScriptedModeCount(uint32_t adapter, D3DFORMAT format)
{
    const ScriptedAdapter* a = GetScriptedAdapter(adapter);
    if (a == nullptr)
        return 0;
    return uint32_t(std::count_if(a->modes.begin(), a->modes.end(),
                                  [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
}

HRESULT ScriptedEnumMode(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out)
{
    const ScriptedAdapter* a = GetScriptedAdapter(adapter);
    if (a == nullptr || out == nullptr)
        return D3DERR_INVALIDCALL;
    // The index counts only modes of the asked format, since mode is decremented only after the
    // format matched. With modes X, Y, X, index 1 of format X yields the third entry, and index 2
    // runs off the end and fails.
    for (const D3DDISPLAYMODE& m : a->modes)
        if (m.Format == format && mode-- == 0)
        {
            *out = m;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

HRESULT ScriptedDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode)
{
    const ScriptedAdapter* a = GetScriptedAdapter(adapter);
    if (a == nullptr || mode == nullptr)
        return D3DERR_INVALIDCALL;
    *mode = a->desktop;
    return D3D_OK;
}

HRESULT ScriptedCaps(uint32_t adapter, D3DCAPS9* caps)
{
    const ScriptedAdapter* a = GetScriptedAdapter(adapter);
    if (a == nullptr || caps == nullptr)
        return D3DERR_INVALIDCALL;
    // The base caps must be in place first, because ApplyCaps leaves unscripted fields alone and
    // clears the scissor bit from the existing value.
    FillCaps(caps);
    caps->AdapterOrdinal = adapter;
    ApplyCaps(*a, caps);
    return D3D_OK;
}

HRESULT ScriptedCheckDeviceType(uint32_t adapter, D3DFORMAT display, D3DFORMAT backBuffer)
{
    const ScriptedAdapter* a = GetScriptedAdapter(adapter);
    if (a == nullptr)
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = GetFormatInfo(backBuffer);
    // The display format must be the adapter's desktop format or appear among its modes, and the
    // back buffer format must be a known render target.
    return HasDisplayFormat(*a, display) && info != nullptr && info->renderTarget ? D3D_OK
                                                                                  : D3DERR_NOTAVAILABLE;
}

HRESULT ScriptedCheckDeviceFormat(uint32_t adapter, uint32_t usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    const ScriptedAdapter* a = GetScriptedAdapter(adapter);
    if (a == nullptr)
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = GetFormatInfo(format);
    if (info == nullptr)
        return D3DERR_NOTAVAILABLE;
    // Depth use is settled entirely here by the adapter's own depth list. A listed format is still
    // refused as a texture unless the script allows depth textures, and other resource types are
    // refused outright.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
    {
        const bool kind = type == D3DRTYPE_SURFACE || (type == D3DRTYPE_TEXTURE && a->depthTextures);
        return kind && Contains(a->depthFormats, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (format == D3DFMT_ATI2 && !a->blockNormalMaps)
        return D3DERR_NOTAVAILABLE;
    // Reached only without depth-stencil usage, so a depth format asked for as an ordinary
    // resource is refused.
    if (info->depth || ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT ScriptedCheckDepthStencilMatch(uint32_t adapter, D3DFORMAT target, D3DFORMAT depth)
{
    const ScriptedAdapter* a = GetScriptedAdapter(adapter);
    if (a == nullptr)
        return D3DERR_INVALIDCALL;
    const FormatInfo* t = GetFormatInfo(target);
    return t != nullptr && t->renderTarget && Contains(a->depthFormats, depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT ScriptedCheckMultiSampleType(uint32_t adapter, uint32_t type, uint32_t* quality)
{
    const ScriptedAdapter* a = GetScriptedAdapter(adapter);
    if (a == nullptr)
        return D3DERR_INVALIDCALL;
    return ScriptedMultisample(*a, type, quality) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Checks the index against the script, then rewrites it to 0, so scripted adapter 2 of 3 continues
// as adapter 0. Without a script the index is left as it is and accepted. Callers needing the
// scripted index must keep it before this call, for instance for SetScriptedDeviceAdapter.
bool MapScriptedAdapter(uint32_t& adapter)
{
    if (!HasScriptedAdapters())
        return true;
    if (GetScriptedAdapter(adapter) == nullptr)
        return false;
    adapter = 0;
    return true;
}

// Leaves caps untouched when no script is set or the chosen device adapter is not in it.
void ApplyScriptedDeviceCaps(D3DCAPS9* caps)
{
    if (const ScriptedAdapter* a = GetScriptedDeviceAdapter())
        ApplyCaps(*a, caps);
}

} // namespace Vesk::Gpu
