// Test seams of the software graphics device, so that the renderer's release, restore, fallback
// and caching paths can be shown on the real device:
// - counts of the device's calls by kind;
// - one-shot failures: the next call of a kind returns a given result instead of doing its work;
// - scripted adapters: the factory's adapters, their display modes, desktop mode, depth formats,
//   multisample answers, texture memory and filter capabilities, in place of the one built-in
//   software adapter.
// Nothing here changes what the device draws.
#pragma once

#include "Platform/gpu/GpuTypes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Vesk::Gpu
{

enum class DeviceCall : uint8_t
{
    // Factory
    CreateDevice,
    // Frame and reset
    BeginScene,
    EndScene,
    Present,
    Reset,
    EvictManagedResources,
    SetGammaRamp,
    GetFrontBufferData,
    // States
    SetRenderState,
    GetRenderState,
    SetSamplerState,
    SetTextureStageState,
    SetTransform,
    SetMaterial,
    SetViewport,
    GetViewport,
    // Binding and drawing
    SetTexture,
    SetVertexDeclaration,
    SetVertexShader,
    SetPixelShader,
    SetStreamSource,
    SetIndices,
    SetRenderTarget,
    SetDepthStencilSurface,
    DrawPrimitive,
    DrawIndexedPrimitive,
    Clear,
    // Creation
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateVertexDeclaration,
    CreateTexture,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    CreateOffscreenPlainSurface,
    // Locks
    LockVertexBuffer,
    LockIndexBuffer,
    // State blocks (a replay is one call)
    BeginStateBlock,
    EndStateBlock,
    ApplyStateBlock,
    // Float shader constants (a call of several vectors is one call)
    SetVertexShaderConstantF,
    SetPixelShaderConstantF,
    // Surface copies
    StretchRect,
    Count
};

const char* DeviceCallName(DeviceCall call);

// Counts the call and hands out a failure queued for its kind (D3D_OK when there is none). Every
// hooked device function starts with it.
HRESULT EnterDeviceCall(DeviceCall call);
// The first line of a hooked device function that returns a result.
#define VESK_GPU_CALL(kind)                                                                                  \
    if (HRESULT vesk_hook_result_ = ::Vesk::Gpu::EnterDeviceCall(::Vesk::Gpu::DeviceCall::kind);             \
        FAILED(vesk_hook_result_))                                                                           \
    return vesk_hook_result_
uint32_t GetDeviceCallCount(DeviceCall call);
void ResetDeviceCallCounts();

// Queues a failure: the next call of that kind returns the result. Several queued for one kind
// fail its next calls in turn.
void FailNextDeviceCall(DeviceCall call, HRESULT result);
void ClearDeviceCallFailures();

// The range and flags of the last buffer lock of a kind (LockVertexBuffer or LockIndexBuffer).
struct LockRecord
{
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};
void RecordLock(DeviceCall call, uint32_t offset, uint32_t size, uint32_t flags);
LockRecord GetLastLock(DeviceCall call);

// Float-constant uploads (SetVertexShaderConstantF or SetPixelShaderConstantF) that touch one
// watched register of their kind, counted from the watch on and reset with the call counts.
// WatchConstantRegister(kind, ~0u) stops watching.
void WatchConstantRegister(DeviceCall call, uint32_t reg);
void RecordConstantUpload(DeviceCall call, uint32_t start, uint32_t count);
uint32_t GetWatchedConstantUploads(DeviceCall call);

struct ScriptedAdapter
{
    D3DDISPLAYMODE desktop = {1280, 720, 60, D3DFMT_X8R8G8B8};
    // Full-screen modes in any of the display formats, in the order EnumAdapterModes lists them.
    std::vector<D3DDISPLAYMODE> modes;
    // Depth-stencil surface formats the adapter has.
    std::vector<D3DFORMAT> depthFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8};
    // Depth textures (hardware shadow maps) and the two-channel block format.
    bool depthTextures = true;
    bool blockNormalMaps = true;
    // Multisample types the adapter has, with their quality levels.
    std::vector<std::pair<uint32_t, uint32_t>> multisample;
    uint32_t textureMemory = 512u * 1024u * 1024u;
    // Replaces the texture-filter capabilities when not 0.
    uint32_t textureFilterCaps = 0;
    // With scriptShaderCaps, the shader versions and the ps_2_x capability bits the adapter
    // reports (the device still runs every program it is given).
    bool scriptShaderCaps = false;
    uint32_t vertexShaderVersion = 0xFFFE0300u;
    uint32_t pixelShaderVersion = 0xFFFF0300u;
    uint32_t ps20Caps = 0;
    // The user clip planes and the scissor test the adapter reports (-1: the device's own).
    int32_t maxUserClipPlanes = -1;
    bool scissorTest = true;
};

// Replaces the factory's adapters until ClearScriptedAdapters (an empty list: no adapter at all).
void SetScriptedAdapters(std::vector<ScriptedAdapter> adapters);
void ClearScriptedAdapters();
bool HasScriptedAdapters();
uint32_t ScriptedAdapterCount();
// The scripted adapter of an ordinal, or null (none scripted, or out of range).
const ScriptedAdapter* GetScriptedAdapter(uint32_t adapter);
// The ordinal the last device was created on; its adapter answers the device's own queries.
void SetScriptedDeviceAdapter(uint32_t adapter);
const ScriptedAdapter* GetScriptedDeviceAdapter();
// Whether a scripted adapter has the multisample type (type 0 always); the quality levels out.
bool ScriptedMultisample(const ScriptedAdapter& adapter, uint32_t type, uint32_t* quality);

// The factory's answers for scripted adapters (used while HasScriptedAdapters()).
uint32_t ScriptedModeCount(uint32_t adapter, D3DFORMAT format);
HRESULT ScriptedEnumMode(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out);
HRESULT ScriptedDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode);
HRESULT ScriptedCaps(uint32_t adapter, D3DCAPS9* caps);
HRESULT ScriptedCheckDeviceType(uint32_t adapter, D3DFORMAT display, D3DFORMAT backBuffer);
HRESULT ScriptedCheckDeviceFormat(uint32_t adapter, uint32_t usage, D3DRESOURCETYPE type, D3DFORMAT format);
HRESULT ScriptedCheckDepthStencilMatch(uint32_t adapter, D3DFORMAT target, D3DFORMAT depth);
HRESULT ScriptedCheckMultiSampleType(uint32_t adapter, uint32_t type, uint32_t* quality);
// The software adapter does the work of a scripted one: false for an ordinal that is no
// scripted adapter; else the ordinal becomes 0. Without scripted adapters nothing changes.
bool MapScriptedAdapter(uint32_t& adapter);
// The device's own queries on a scripted adapter.
void ApplyScriptedDeviceCaps(D3DCAPS9* caps);

} // namespace Vesk::Gpu
